/*
 * Tests drive the exit, notes and login dialogs offscreen, on the Qt application that
 * shelltest::qtApp provides. Each modal test arms a zero-delay QTimer before calling run(), so the
 * scripted clicks and keys run inside the dialog's own event loop. A ModalWatchdog guards each
 * such wait in case the dialog never closes. Every dialog gets a DialogContext built from a label
 * source over MapVars and a temporary folder.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "shell/labels.h"
#include "shell/login_dialogs.h"
#include "shell_fixtures.h"
#include "support/modal_watchdog.h"

namespace wb {
namespace {

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { shelltest::qtApp(); }
  // Labels read from vars, so a variable set before a dialog is built changes that dialog's texts.
  DialogContext ctx() { return DialogContext{labels, dir.folder(), nullptr}; }
  shelltest::TempDir dir;
  MapVars vars;
  VarLabelSource labels{vars};
};

TEST_F(DialogsTest, OnlyOkOfTheExitDialogConfirms) {
  // 0: OK, 1: Cancel, 2: Escape, 3: close box
  for (int how = 0; how < 4; ++how) {
    FinishDialog dlg(ctx());
    wbtest::ModalWatchdog watchdog("the dialog to close");
    // The lambda runs once run() has entered its loop, and run() returns only after the dialog
    // closes.
    QTimer::singleShot(0, &dlg, [&] {
      if (how == 0) QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
      if (how == 1) QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
      if (how == 2) QTest::keyClick(&dlg, Qt::Key_Escape);
      if (how == 3) dlg.close();
    });
    dlg.run();
    // Streaming how names the failing way of closing in the test output.
    EXPECT_EQ(dlg.confirmed(), how == 0) << how;
  }
}

TEST_F(DialogsTest, ExitDialogTakesItsTextsFromTheLabels) {
  vars.setText("MMENU_EXIT", "ออกจากโปรแกรม");
  FinishDialog dlg(ctx());
  EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("ออกจากโปรแกรม"));
  // The exit dialog has a fixed size of 270 by 230, whatever its labels say.
  EXPECT_EQ(dlg.size(), QSize(270, 230));
}

TEST_F(DialogsTest, NotesAreShownAndEditsAreNotWrittenBack) {
  // WELMESS returns false when the folder holds no docfile.txt.
  EXPECT_FALSE(WELMESS(ctx()));  // no notes file: nothing shown, nothing asked
  dir.write("docfile.txt", "Call the office first.");
  NotesDialog dlg(*readNotesFile(dir.folder()), ctx());
  auto* box = dlg.findChild<QPlainTextEdit*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->toPlainText(), "Call the office first.");
  wbtest::ModalWatchdog watchdog("the dialog to close");
  QTimer::singleShot(0, &dlg, [&] {
    // Escape after the edit must leave the file byte for byte as it was.
    box->setPlainText("changed");
    QTest::keyClick(&dlg, Qt::Key_Escape);
  });
  dlg.run();
  std::ifstream in(dir.path() + "/docfile.txt");
  // The whole file is read back through stream iterators, so any write-back at all would show.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Call the office first.");
}

TEST_F(DialogsTest, ClickOnTheWelcomePictureShowsTheNotes) {
  // The mixed-case file name checks that the login dialog's picture click finds the notes
  // regardless of case.
  dir.write("DocFile.txt", "hello");
  struct NoUsers : UserDirectory {
    // No user is ever found; the test only clicks the picture and never checks a user.
    UserLookup find(std::string_view) override { return {}; }
  } users;
  Login login(users, vars);
  struct Silent : MessageService {
    void info(const std::string&, const std::string&) override {}
    void alert(const std::string&, const std::string&) override {}
    // yesNo answers no, so no prompt can block the run.
    bool yesNo(const std::string&, const std::string&) override { return false; }
  } messages;
  LoginController controller(login, messages, labels);
  LoginDialog dlg(controller, ctx());
  bool notesShown = false;
  wbtest::ModalWatchdog watchdog("the dialog to close");
  // The inner timer is armed before the click because the click does not return until the modal
  // notes dialog closes, and that dialog's loop is what runs the timer.
  QTimer::singleShot(0, &dlg, [&] {
    // The notes dialog is modal on top of the login; close it once it shows.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* notes = dynamic_cast<NotesDialog*>(w); notes && notes->isVisible()) {
          // notesShown is set only if a visible NotesDialog shows the file's text.
          notesShown = notes->findChild<QPlainTextEdit*>()->toPlainText() == "hello";
          notes->reject();
        }
    });
    QTest::mouseClick(dlg.picture(), Qt::LeftButton);
    dlg.reject();
  });
  dlg.run();
  EXPECT_TRUE(notesShown);
}

}  // namespace
}  // namespace wb
