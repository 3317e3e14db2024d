/*
 * Drives the Qt error dialog and its helpers through a shared QApplication and a fake editor
 * opener, checking what the operator sees and what the dialog reports back. Each ErrorDialog is
 * built from the ErrorDialogModel that model() returns. Its buttons, text, list and label are
 * compared against positions from unitRect, and clicks and keys sent with QTest are read back
 * through choice(). The See button goes to the TextEditorOpener first and falls back to a log
 * window inside the process when the opener reports no start. QtErrorDialogService, chooseEditor,
 * and the message-loop and running-task queries are each checked on their own.
 */
#include "errors/error_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "support/qt_app.h"
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "errors/editor_opener.h"
#include "support/temp_folder.h"
#include <QPlainTextEdit>
#include "errors/errorsys.h"
#include "support/modal_watchdog.h"

using namespace wb;

namespace {

// Called from SetUp so the QApplication from wbtest::qtApp exists before any dialog is
// constructed.
void ensureApp() { wbtest::qtApp(); }

// Stands in for the real opener: it records each path asked for and answers with started, so a
// test can make the editor launch seem to fail and reach the fallback log window.
class FakeOpener : public TextEditorOpener {
 public:
  bool open(const std::string& path) override {
    opened.push_back(path);
    return started;
  }
  // Paths in the order open was called; started is what every call returns, true unless a test
  // clears it.
  std::vector<std::string> opened;
  bool started = true;
};

// The model every dialog test starts from. The error line ends in CR LF and holds an ampersand and
// non-ASCII text, so the tests can see the line end stripped and the text shown literally. The log
// path contains a space, so See must pass it on unsplit.
ErrorDialogModel model(bool canRetry, bool canDefault) {
  ErrorDialogModel m;
  m.errorLine = "   Error description: Error BASE/1081  Argument error: A & B ชั่ง\r\n";
  m.stackLines = {"   Called from: process.cpp => SAVE( 40 )", "   Called from: kovra.cpp => MAIN( 9 )"};
  m.canRetry = canRetry;
  m.canDefault = canDefault;
  m.logName = "error.log";
  m.logPath = "/tmp/some folder/error.log";
  return m;
}

class ErrorDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApp(); }
  FakeOpener opener;
};

}  // namespace

// Each case gives each button's column in dialog units, -1 when absent, and all buttons share row
// 158 and size 30 by 11. With Retry and Default both absent or both present, Quit sits at column
// 97 and is the default button; with only one of them, Quit moves to column 41 and is not default.
TEST_F(ErrorDialogTest, ButtonsFollowTheFaultFlags) {
  struct Case {
    bool retry, def;
    int retryCol, quitCol, defaultCol;  // -1: not shown
    bool quitDefault;
  } cases[] = {
      {false, false, -1, 97, -1, true},
      {true, false, 153, 41, -1, false},
      {false, true, -1, 41, 150, false},
      {true, true, 22, 97, 172, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.retry) + std::to_string(c.def));
    ErrorDialog d(model(c.retry, c.def), opener);
    auto check = [&](QPushButton* b, int col, const char* caption) {
      if (col < 0) {
        EXPECT_EQ(b, nullptr);
        return;
      }
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->text(), QString::fromLatin1(caption));
      EXPECT_EQ(b->geometry(), d.unitRect(158, col, 30, 11));
    };
    check(d.retryButton(), c.retryCol, "&Retry");
    check(d.quitButton(), c.quitCol, "&Quit");
    check(d.defaultButton(), c.defaultCol, "&Default");
    EXPECT_EQ(d.quitButton()->isDefault(), c.quitDefault);
    // Quit and See are always present and Retry and Default add one each, so both flags set gives
    // 4.
    EXPECT_EQ(d.findChildren<QPushButton*>().size(), 2 + int(c.retry) + int(c.def));  // with See
  }
}

// Geometry is compared through d.unitRect, so the checks hold whatever pixel size a dialog unit
// maps to; the stack list starts on its first row and the label is its keyboard buddy.
TEST_F(ErrorDialogTest, ShowsTheTextAndStackAndLayout) {
  ErrorDialog d(model(true, true), opener);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("QORM Windows Application"));
  EXPECT_EQ(d.size(), d.unitRect(0, 0, 225, 175).size());
  EXPECT_EQ(d.errorText()->textFormat(), Qt::PlainText);
  EXPECT_EQ(d.errorText()->text(),
            QString::fromUtf8("   Error description: Error BASE/1081  Argument error: A & B ชั่ง"));
  EXPECT_EQ(d.errorText()->geometry(), d.unitRect(3, 52, 116, 22));
  ASSERT_EQ(d.stackList()->count(), 2);
  EXPECT_EQ(d.stackList()->currentRow(), 0);
  EXPECT_EQ(d.stackList()->item(1)->text(), QStringLiteral("   Called from: kovra.cpp => MAIN( 9 )"));
  EXPECT_EQ(d.stackList()->geometry(), d.unitRect(33, 3, 220, 123));
  auto* label = d.findChild<QLabel*>("stackLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("&Stack List"));
  EXPECT_EQ(label->buddy(), d.stackList());
  EXPECT_EQ(d.seeButton()->text(), QStringLiteral("See error.log file"));
  EXPECT_EQ(d.seeButton()->geometry(), d.unitRect(21, 175, 46, 10));
}

// Each case uses a fresh dialog. A button click hides it with the matching choice, while Escape
// and the close box both hide it with DialogChoice::None.
TEST_F(ErrorDialogTest, ChoicesEscAndClose) {
  struct Case {
    const char* how;
    DialogChoice expect;
  } cases[] = {{"retry", DialogChoice::Retry}, {"quit", DialogChoice::Quit}, {"default", DialogChoice::Default},
               {"esc", DialogChoice::None},    {"close", DialogChoice::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ErrorDialog d(model(true, true), opener);
    d.show();
    std::string how = c.how;
    if (how == "retry") QTest::mouseClick(d.retryButton(), Qt::LeftButton);
    if (how == "quit") QTest::mouseClick(d.quitButton(), Qt::LeftButton);
    if (how == "default") QTest::mouseClick(d.defaultButton(), Qt::LeftButton);
    if (how == "esc") QTest::keyClick(&d, Qt::Key_Escape);
    if (how == "close") d.close();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.choice(), c.expect);
  }
}

// The log written here has CR LF endings and a trailing 0x1A end-of-file byte. With the opener
// reporting no start, the dialog's own window must show the text with plain LF endings and without
// the 0x1A.
TEST_F(ErrorDialogTest, WithoutAnEditorTheLogOpensInAWindowOfOurOwn) {
  wbtest::TempFolder dir;
  dir.write("error.log", "Application\r\n===========\r\n   Error description: ชั่ง\r\n\x1a");
  ErrorDialogModel m = model(false, false);
  m.logPath = dir.path() + "/error.log";
  opener.started = false;
  ErrorDialog d(m, opener);
  d.show();
  QTest::mouseClick(d.seeButton(), Qt::LeftButton);
  ASSERT_NE(d.logWindow(), nullptr);
  EXPECT_TRUE(d.logWindow()->isVisible());
  auto* text = d.logWindow()->findChild<QPlainTextEdit*>("logText");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->toPlainText(), QString::fromUtf8("Application\n===========\n   Error description: ชั่ง\n"));
  EXPECT_TRUE(d.isVisible());  // the error dialog stays open
}

// See hands the exact model path to the opener once and leaves the dialog open with no choice
// made.
TEST_F(ErrorDialogTest, SeeOpensTheExactPathAndTheDialogStaysOpen) {
  ErrorDialog d(model(false, false), opener);
  d.show();
  QTest::mouseClick(d.seeButton(), Qt::LeftButton);
  EXPECT_EQ(opener.opened, std::vector<std::string>{"/tmp/some folder/error.log"});
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.choice(), DialogChoice::None);
  // Enter pushes Quit, the default button when it stands alone.
  QTest::keyClick(d.stackList(), Qt::Key_Return);
  EXPECT_EQ(d.choice(), DialogChoice::Quit);
}

// driveModal is given the action to take on the ErrorDialog the service opens; here it presses
// Default, which show must then return.
TEST_F(ErrorDialogTest, ServiceRunsTheDialogModally) {
  auto fake = std::make_shared<FakeOpener>();
  QtErrorDialogService service(fake);
  wbtest::driveModal<ErrorDialog>("error dialog", [](ErrorDialog& d) { d.defaultButton()->click(); });
  EXPECT_EQ(service.show(model(true, true)), DialogChoice::Default);
}

// The environment and the program finder are faked per case. find turns an installed name into
// /usr/bin/name and returns an empty string for anything else, and an empty expected program means
// no command is chosen.
TEST(EditorChoice, PrefersTheUsersEditorThenXdgOpenThenAKnownEditor) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::vector<std::string> installed;
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {{{"VISUAL", "code --wait"}, {"EDITOR", "vi"}}, {"code", "vi", "xdg-open"}, "/usr/bin/code", {"--wait", "/x/error.log"}},
      // A terminal editor runs in a terminal window, or is passed over without one.
      {{{"EDITOR", "vi"}}, {"vi", "xdg-open", "xterm"}, "/usr/bin/xterm", {"-e", "/usr/bin/vi", "/x/error.log"}},
      {{{"EDITOR", "nano -w"}}, {"nano", "gnome-terminal"}, "/usr/bin/gnome-terminal",
       {"--", "/usr/bin/nano", "-w", "/x/error.log"}},
      {{{"EDITOR", "vi"}}, {"vi", "xdg-open"}, "/usr/bin/xdg-open", {"/x/error.log"}},
      {{{"EDITOR", "vi"}}, {"vi"}, "", {}},
      {{{"VISUAL", "missing-editor"}}, {"xdg-open"}, "/usr/bin/xdg-open", {"/x/error.log"}},
      {{}, {"mousepad", "gedit"}, "/usr/bin/gedit", {"/x/error.log"}},
      {{}, {}, "", {}},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    auto find = [&](const std::string& name) {
      for (const auto& i : c.installed)
        if (i == name) return "/usr/bin/" + name;
      return std::string();
    };
    // The cases give this order: VISUAL over EDITOR, split into program and arguments. A terminal
    // editor runs under xterm or gnome-terminal, each with its own separator. Failing those comes
    // xdg-open, then a known graphical editor such as gedit, and otherwise no command.
    auto cmd = chooseEditor("/x/error.log", env, find);
    if (c.program.empty()) {
      EXPECT_FALSE(cmd.has_value());
      continue;
    }
    ASSERT_TRUE(cmd.has_value());
    EXPECT_EQ(cmd->program, c.program);
    EXPECT_EQ(cmd->args, c.args);
  }
}

// qtMessageLoopRunning is false in plain test code and true inside a callback run by
// QCoreApplication::exec. The zero-delay timer runs inside the loop and then exits it.
// qtRunningTasks lists each shown top-level window as its title, a comma and the program name.
TEST_F(ErrorDialogTest, MessageLoopAndRunningTasks) {
  EXPECT_FALSE(qtMessageLoopRunning());
  bool inLoop = false;
  QTimer::singleShot(0, [&] {
    inLoop = qtMessageLoopRunning();
    QCoreApplication::exit(0);
  });
  QCoreApplication::exec();
  EXPECT_TRUE(inLoop);

  EXPECT_TRUE(qtRunningTasks().empty());
  QWidget main;
  main.setWindowTitle(QStringLiteral("Weighbridge : ACME"));
  main.show();
  EXPECT_EQ(qtRunningTasks(), std::vector<std::string>{"Weighbridge : ACME, test_errors"});
}
