/*
 * Tests MainWindow built from MainWindowDeps, whose fakes and counting callbacks record what its
 * entries do. The callbacks cover exit confirmation, printer set-up and notepad. The tests also
 * cover the free pieces the window uses: readLockLights, KeyIndicators, MainPicture and
 * findNotePad. make() captures the fixture, so the counters and finishAnswer are shared between a
 * test and its window. Each test sets the variables it needs before calling make(), so the window
 * is built with them.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolButton>

#include "kit/fakes.h"
#include "shell/labels.h"
#include "shell/login.h"
#include "shell_fixtures.h"

namespace wb {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shelltest::qtApp();
    shelltest::registerRecorders(registry, calls);
    // CHLINE appears in the title and CDRV1 is the folder the picture is loaded from. A CTRUSTEE
    // of "3" grants level 3 at position 1 and nothing further.
    vars.setText("CHLINE", "ACME Quarry");
    vars.setText("CDRV1", dir.folder());
    vars.setText("CTRUSTEE", "3");
  }
  std::unique_ptr<MainWindow> make() {
    MainWindowDeps deps{vars,
                        labels,
                        permissions,
                        registry,
                        messages,
                        [this] {
                          // Each exit request is counted and answered with finishAnswer; false
                          // stands for Cancel.
                          ++finishAsked;
                          return finishAnswer;
                        },
                        [this] { ++printer; },
                        [this] { ++notepad; },
                        QSize(1024, 768)};
    return std::make_unique<MainWindow>(std::move(deps));
  }
  shelltest::TempDir dir;
  MapVars vars;
  kit::FakeMessageService messages;
  VarLabelSource labels{vars};
  PermissionCheck permissions{vars, messages, labels};
  EntryRegistry registry;
  std::vector<shelltest::RecordedCall> calls;
  int finishAsked = 0, printer = 0, notepad = 0;
  bool finishAnswer = false;
};

TEST_F(MainWindowTest, TitleToolBarAndPicturePlacement) {
  auto w = make();
  EXPECT_EQ(w->windowTitle(), "KOVRA SOFTWARE : ACME Quarry");
  ASSERT_EQ(w->toolButtons().size(), 6u);
  const char* tips[] = {"Weighing Process", "Report Section", "Maintenance", "Variable Setting", "Printer SetUp",
                        "Exit From Program"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(w->toolButtons()[i]->size(), QSize(106, 68));
    EXPECT_EQ(w->toolButtons()[i]->toolTip(), tips[i]);
    // The tool tip and status tip of each of the six 106 by 68 buttons carry the same label.
    EXPECT_EQ(w->toolButtons()[i]->statusTip(), tips[i]);
  }
  EXPECT_EQ(w->picture()->pos(), QPoint(212, 122));
  EXPECT_EQ(w->picture()->size(), QSize(600, 400));
  // With no library/main.bmp in CDRV1, there is no image and no error message.
  EXPECT_FALSE(w->picture()->hasImage());  // no bitmap installed: no image, no message
  EXPECT_TRUE(messages.shown.empty());
}

// The message bar's Num, Caps and Ins show the keyboard's state: each its
// name while on, blank while off; the lock keys and Insert switch them
// wherever in the program they are pressed.
TEST_F(MainWindowTest, KeyboardIndicatorsShowTheKeysState) {
  auto w = make();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->activateWindow();
  // The window must be shown, exposed and focused for the key clicks to reach the indicators.
  w->setFocus();
  auto texts = [&] {
    std::vector<std::string> out;
    for (QLabel* l : w->keyIndicators()) out.push_back(l->text().toStdString());
    return out;
  };
  ASSERT_EQ(w->keyIndicators().size(), 3u);
  // The lock states are read at the start, not assumed, because they depend on the host keyboard.
  const KeyStates start = w->keyStates().states();
  auto expect = [&](bool num, bool caps, bool ins) {
    return std::vector<std::string>{num ? "Num" : "", caps ? "Caps" : "", ins ? "Ins" : ""};
  };
  EXPECT_EQ(texts(), expect(start.num, start.caps, true));  // typing starts in insert mode
  // Keys go to whichever widget has focus, to show the indicators react wherever the key is
  // pressed.
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w.get();
  QTest::keyClick(target, Qt::Key_Insert);
  EXPECT_EQ(texts(), expect(start.num, start.caps, false));
  QTest::keyClick(target, Qt::Key_CapsLock);
  QTest::keyClick(target, Qt::Key_NumLock);
  // CapsLock and NumLock each flip their indicator, while Ins stays as the earlier Insert left it.
  EXPECT_EQ(texts(), expect(!start.num, !start.caps, false));
  QTest::keyClick(target, Qt::Key_Insert);
  EXPECT_EQ(texts(), expect(!start.num, !start.caps, true));
}

TEST(KeyIndicators, LightsOfTheSystemAndKeyPresses) {
  shelltest::TempDir dir;
  auto light = [&](const std::string& name, int level) {
    std::filesystem::create_directories(dir.path() + "/" + name);
    // Each light is a folder named after its device and lock, holding a brightness file.
    std::ofstream(dir.path() + "/" + name + "/brightness") << level << "\n";
  };
  light("input3::numlock", 1);
  light("input3::capslock", 0);
  light("input7::capslock", 0);
  LockLights l = readLockLights(dir.path());
  // numlock at 1 reads as on. Both capslock lights at 0 read as off.
  EXPECT_EQ(l.num, std::optional<bool>(true));
  EXPECT_EQ(l.caps, std::optional<bool>(false));
  // A missing folder gives no reading at all, not "off".
  EXPECT_EQ(readLockLights(dir.path() + "/none").num, std::nullopt);

  LockLights shown{true, std::nullopt};
  // The lambda is polled for lights, so changing shown and calling refresh() imitates the system
  // light changing.
  KeyIndicators k([&] { return shown; });
  EXPECT_EQ(k.states(), (KeyStates{true, false, true}));
  // With no caps light reported, the key press alone toggles caps from off to on.
  k.keyPressed(Qt::Key_CapsLock);  // no light for it: the key press decides
  k.keyPressed(Qt::Key_Insert);
  EXPECT_EQ(k.states(), (KeyStates{true, true, false}));
  shown.num = false;  // the light went out
  k.refresh();
  // Num follows the light after refresh(), while caps and Ins keep their key-driven states.
  EXPECT_EQ(k.states(), (KeyStates{false, true, false}));
  // A state that is off shows as an empty text, so the join reads "|Caps|".
  EXPECT_EQ(k.numText() + "|" + k.capsText() + "|" + k.insText(), "|Caps|");
}

TEST_F(MainWindowTest, MenuBarHoldsTheWholeTreeInOrder) {
  auto w = make();
  std::vector<std::string> seen;
  // Separators are recorded as "-" and submenus get a trailing ">". Each level of nesting adds two
  // spaces of indent.
  std::function<void(const QList<QAction*>&, const std::string&)> walk = [&](const QList<QAction*>& actions,
                                                                            const std::string& prefix) {
    for (QAction* a : actions) {
      if (a->isSeparator()) {
        seen.push_back(prefix + "-");
      } else if (a->menu()) {
        seen.push_back(prefix + a->text().toStdString() + ">");
        walk(a->menu()->actions(), prefix + "  ");
      } else {
        seen.push_back(prefix + a->text().toStdString());
      }
    }
  };
  walk(w->menuBar()->actions(), "");
  const std::vector<std::string> expected = {
      "Weighing Process", "Report Section", "Code Table>", "  Cartype Code", "  Company Code", "  Product Code",
      "  Transport Code", "  -", "  User Code", "  -", "  Report Code", "File Section>", "  Maintenance", "  -",
      "  BackUp Section>", "    Weight BackUp", "    -", "    Table BackUp", "  Delete Weight Data",
      "  Restore Section>", "    Weight Restore", "    -", "    Table Restore", "System Setting>",
      "  Variable Setting", "  -", "  Printer SetUp", "  -", "  System Font", "  -", "  Report Font#1",
      "  Report Font#2", "  Report Font#3", "  -", "  Ticket Font#1", "  Ticket Font#2", "  Ticket Font#3", "  -",
      "  NotePad", "Exit From Program"};
  EXPECT_EQ(seen, expected);
}

TEST_F(MainWindowTest, ThaiLabelsGiveThePromptsAndMessages) {
  vars.setText("MMENU_PROCESS", "ส่วนบันทึกการชั่ง");
  auto w = make();
  // One label variable changes the menu text, the status tip and the matching tool tip at once.
  EXPECT_EQ(w->menuBar()->actions()[0]->text(), QString::fromUtf8("ส่วนบันทึกการชั่ง"));
  EXPECT_EQ(w->menuBar()->actions()[0]->statusTip(), QString::fromUtf8("ส่วนบันทึกการชั่ง"));
  EXPECT_EQ(w->toolButtons()[0]->toolTip(), QString::fromUtf8("ส่วนบันทึกการชั่ง"));
}

TEST_F(MainWindowTest, MessageBarShowsTheEntryUnderTheMouseThenItsRestingText) {
  auto w = make();
  QStatusTipEvent over("Report Section");
  // A status tip event writes its text to the message bar.
  QApplication::sendEvent(w.get(), &over);
  EXPECT_EQ(w->messageBar()->text(), "Report Section");
  QStatusTipEvent away("");
  // An empty tip puts back the window's resting text, not a blank bar.
  QApplication::sendEvent(w.get(), &away);
  EXPECT_EQ(w->messageBar()->text().toStdString(), w->restingText());
}

TEST_F(MainWindowTest, EntriesRunThroughThePermissionCheck) {
  auto w = make();
  // With CTRUSTEE "3", the weighing entry runs and hands level 3 to TRPROC.
  w->menuBar()->actions()[0]->trigger();  // Weighing Process with level 3
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(describeCall(calls[0].name, calls[0].args), "TRPROC(1, 3)");
  // The string "3" has nothing at position 9, so the check refuses with a PERMISSION message and
  // makes no call.
  QTest::mouseClick(w->toolButtons()[2], Qt::LeftButton);  // Maintenance needs 6 at position 9
  EXPECT_EQ(calls.size(), 1u);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].title, "PERMISSION");
  QTest::mouseClick(w->toolButtons()[4], Qt::LeftButton);  // printer set-up, unguarded
  EXPECT_EQ(printer, 1);
  // NotePad is the last action of the submenu found by the object name MMENU_SYSTEM.
  auto* system = w->menuBar()->findChild<QMenu*>("MMENU_SYSTEM");
  ASSERT_NE(system, nullptr);
  system->actions().last()->trigger();  // NotePad
  EXPECT_EQ(notepad, 1);
}

TEST_F(MainWindowTest, ExitThenCancelKeepsTheWindowAndOkClosesIt) {
  auto w = make();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  // Each of the three exit paths (button, menu entry, close box) asks once and stays open on
  // Cancel.
  QTest::mouseClick(w->toolButtons()[5], Qt::LeftButton);  // Exit button, Cancel
  EXPECT_EQ(finishAsked, 1);
  EXPECT_TRUE(w->isVisible());
  w->menuBar()->actions().last()->trigger();  // Exit From Program, Cancel
  EXPECT_EQ(finishAsked, 2);
  EXPECT_TRUE(w->isVisible());
  w->close();  // the close box, Cancel
  EXPECT_EQ(finishAsked, 3);
  EXPECT_TRUE(w->isVisible());
  finishAnswer = true;
  // With the answer now OK, the fourth request hides the window.
  QTest::mouseClick(w->toolButtons()[5], Qt::LeftButton);  // OK
  EXPECT_EQ(finishAsked, 4);
  EXPECT_FALSE(w->isVisible());
}

bool hasStampColour(const QImage& img) {
  // Only the lower-right area from (430, 370) is searched, for the exact colour (200, 0, 200).
  for (int y = 370; y < img.height(); ++y)
    for (int x = 430; x < img.width(); ++x)
      if (img.pixelColor(x, y) == QColor(200, 0, 200)) return true;
  return false;
}

TEST_F(MainWindowTest, VersionStampDrawnUnlessTheTrackCodeIsSet) {
  for (const std::string& track : {std::string(), std::string("other"), std::string(kTrackCode) + "1"}) {
    // With an empty picture path, only the stamp can put that colour on the white image.
    MainPicture pic("", track);
    QImage img(600, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    pic.render(&img);
    // rfind at position 0 is a starts-with test, so the stamp is expected unless the track begins
    // with kTrackCode.
    EXPECT_EQ(hasStampColour(img), track.rfind(std::string(kTrackCode), 0) != 0) << track;
  }
}

TEST_F(MainWindowTest, PictureIsDrawnAtItsOwnSize) {
  QImage small(50, 40, QImage::Format_RGB32);
  small.fill(QColor(0, 0, 255));
  // Writing a placeholder file creates the library folder first, so the bitmap can be saved into
  // it.
  dir.write("library/.keep", "");
  ASSERT_TRUE(small.save(QString::fromStdString(dir.path() + "/library/main.bmp"), "BMP"));
  auto w = make();
  ASSERT_TRUE(w->picture()->hasImage());
  QImage img(600, 400, QImage::Format_RGB32);
  img.fill(Qt::white);
  w->picture()->render(&img);
  EXPECT_EQ(img.pixelColor(10, 10), QColor(0, 0, 255));
  // (60, 50) lies outside the 50 by 40 bitmap, so blue there would mean the picture was stretched.
  EXPECT_NE(img.pixelColor(60, 50), QColor(0, 0, 255));  // not stretched
}

TEST(NotePad, TakesTheFirstEditorFoundOrNothing) {
  auto only = [](std::string name) {
    // The lookup returns a path only for the one name given and an empty string otherwise.
    return [name](const std::string& n) { return n == name ? "/usr/bin/" + n : std::string(); };
  };
  EXPECT_EQ(findNotePad(only("mousepad")), "/usr/bin/mousepad");
  // Mousepad is among the editors findNotePad tries and vi is not, so vi alone gives no editor.
  EXPECT_EQ(findNotePad(only("vi")), std::nullopt);
}

}  // namespace
}  // namespace wb
