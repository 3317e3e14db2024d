/*
 * Tests the focus-and-check rules of a form, first on FormController alone and then through
 * FormDialog's widgets offscreen, plus the dialog-unit geometry the widgets are placed with. An
 * entry's check runs when the focus tries to leave it; a failing check keeps the focus there and
 * stops a button's action. Cancel-role buttons, Escape and the close box end the form without
 * running any check, though a closing check, once set, is asked before every end. Enter moves to
 * the next control, presses a focused button, or presses a Default-role button after the focused
 * check passes.
 */
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "kit/form.h"
#include "kit/form_dialog.h"
#include "kit/geometry.h"
#include "qt_app.h"
#include "support/modal_watchdog.h"

namespace wb::kit {
namespace {

// A login-like form: two entries with checks, OK and Cancel.
struct LoginForm {
  FormController form;
  // The value the user entry's check returns; tests set it false to make the check fail.
  bool userOk = true;
  int userChecks = 0, okPressed = 0, cancelPressed = 0;
  // Control ids returned by addEntry and addButton, used to focus, click or disable them.
  int user, pass, ok, cancel;

  // Controls are added as user, pass, ok, cancel, and Enter and focusNext follow that order; after
  // start() the focus is on user, the only entry with a check.
  explicit LoginForm(ButtonRole okRole = ButtonRole::Normal) {
    user = form.addEntry("user", [this] { ++userChecks; return userOk; });
    pass = form.addEntry("pass");
    // okRole lets a test make OK the Default button, which changes what Enter does.
    ok = form.addButton("ok", [this] { ++okPressed; form.requestEnd(FormResult::Accepted); }, okRole);
    cancel = form.addButton("cancel", [this] { ++cancelPressed; form.requestEnd(FormResult::Cancelled); },
                            ButtonRole::Cancel);
    form.start();
  }
};

TEST(FormController, FailingCheckKeepsTheFocus) {
  LoginForm f;
  ASSERT_EQ(f.form.focused(), f.user);
  f.userOk = false;
  EXPECT_FALSE(f.form.requestFocus(f.pass));
  EXPECT_EQ(f.form.focused(), f.user);
  f.userOk = true;
  EXPECT_TRUE(f.form.requestFocus(f.pass));
  EXPECT_EQ(f.form.focused(), f.pass);
  // Two focus requests ran the check twice: once failing, once passing.
  EXPECT_EQ(f.userChecks, 2);
}

TEST(FormController, ButtonActsOnlyAfterTheFocusedCheckPasses) {
  LoginForm f;
  f.userOk = false;
  // click returns false and skips the action while the focused entry's check fails.
  EXPECT_FALSE(f.form.click(f.ok));
  EXPECT_EQ(f.okPressed, 0);
  EXPECT_FALSE(f.form.ended());
  f.userOk = true;
  EXPECT_TRUE(f.form.click(f.ok));
  EXPECT_EQ(f.okPressed, 1);
  EXPECT_EQ(f.form.result(), FormResult::Accepted);
}

// A Cancel-role click ends the form even though the user check would fail.
TEST(FormController, CancelButtonRunsNoCheck) {
  LoginForm f;
  f.userOk = false;
  EXPECT_TRUE(f.form.click(f.cancel));
  EXPECT_EQ(f.userChecks, 0);
  EXPECT_EQ(f.form.result(), FormResult::Cancelled);
  // The closing window moves the focus about; that runs no check either.
  EXPECT_TRUE(f.form.requestFocus(f.pass));
  EXPECT_EQ(f.userChecks, 0);
}

// A Search button beside its entry does the entry's work itself: clicked
// from that entry it runs no check of it; from any other entry it does.
TEST(FormController, AButtonActingForAnEntrySkipsOnlyThatEntrysCheck) {
  FormController form;
  int codeChecks = 0, searchChecks = 0, searches = 0;
  const int code = form.addEntry("code", [&] { ++codeChecks; return true; });
  const int text = form.addEntry("text", [&] { ++searchChecks; return true; });
  const int search = form.addButton("search", [&] { ++searches; });
  // From now on, clicking search skips the check of text only.
  form.setActsForEntry(search, text);
  form.start();
  ASSERT_EQ(form.focused(), code);
  // Clicked from code, code's check still runs first.
  EXPECT_TRUE(form.click(search));
  EXPECT_EQ(codeChecks, 1);
  ASSERT_TRUE(form.requestFocus(text));
  // Leaving code for text runs code's check a second time.
  EXPECT_EQ(codeChecks, 2);
  EXPECT_TRUE(form.click(search));
  EXPECT_TRUE(form.click(search));
  // Two clicks from text: its check never ran, yet every click reached the action.
  EXPECT_EQ(searchChecks, 0);
  EXPECT_EQ(searches, 3);
}

// With no Default button, Enter walks user, pass, ok, and on a button it presses that button.
TEST(FormController, EnterMovesToNextControlWithoutDefaultButton) {
  LoginForm f;
  f.form.enter();
  EXPECT_EQ(f.form.focused(), f.pass);
  f.form.enter();
  EXPECT_EQ(f.form.focused(), f.ok);
  f.form.enter();  // Enter on a button presses it
  EXPECT_EQ(f.okPressed, 1);
}

// With OK as the Default button, Enter from user runs user's check; a failing check leaves the
// focus on user and OK unpressed.
TEST(FormController, EnterPressesTheDefaultButtonAfterTheCheck) {
  LoginForm f(ButtonRole::Default);
  f.userOk = false;
  f.form.enter();
  EXPECT_EQ(f.okPressed, 0);
  EXPECT_EQ(f.form.focused(), f.user);
  f.userOk = true;
  f.form.enter();
  EXPECT_EQ(f.okPressed, 1);
}

TEST(FormController, EscapeAndCloseBoxEndWithoutChecks) {
  for (bool viaCloseBox : {false, true}) {
    LoginForm f;
    f.userOk = false;
    // Both ways out must cancel without a single run of the failing check.
    viaCloseBox ? f.form.closeBox() : f.form.escape();
    EXPECT_EQ(f.form.result(), FormResult::Cancelled);
    EXPECT_EQ(f.userChecks, 0);
  }
}

// The closing check is asked for Escape and for the close box alike; returning false keeps the
// form open.
TEST(FormController, ClosingCheckDecidesEveryEnd) {
  LoginForm f;
  bool allow = false;
  int asked = 0;
  f.form.setClosingCheck([&] { ++asked; return allow; });
  f.form.escape();
  EXPECT_FALSE(f.form.ended());
  allow = true;
  f.form.closeBox();
  EXPECT_TRUE(f.form.ended());
  EXPECT_EQ(asked, 2);
}

TEST(FormController, DisabledControlsAreSkipped) {
  LoginForm f;
  f.form.setEnabled(f.pass, false);
  f.form.focusNext();
  EXPECT_EQ(f.form.focused(), f.ok);
  EXPECT_FALSE(f.form.requestFocus(f.pass));
  // Disabling the focused control moves the focus to the next enabled one.
  f.form.setEnabled(f.ok, false);  // the focused control is disabled: focus moves on
  EXPECT_EQ(f.form.focused(), f.cancel);
}

TEST(FormController, CheckThatReentersDoesNotRecurse) {
  FormController form;
  int runs = 0;
  int a = 0;
  int b = form.addEntry("b");
  a = form.addEntry("a", [&] {
    ++runs;
    // A message box in a check moves the focus; that must not run the check again.
    EXPECT_FALSE(form.requestFocus(b));
    return true;
  });
  // The focus is put on a so that leaving it runs a's check.
  form.requestFocus(a);
  EXPECT_TRUE(form.requestFocus(b));
  // The request made inside the check returned false and did not start the check again.
  EXPECT_EQ(runs, 1);
}

// control(145, 50, 30, 12) gives x 100 = 2 × 50, y 290 = 2 × 145, width 60 and height 24;
// extent(0, 0, 330, 370) gives a 370 by 330 rectangle as passed.
TEST(DialogGeometry, ControlsAreTwoDialogPixelsPerUnit) {
  DialogGeometry g;
  EXPECT_EQ(g.extent(0, 0, 330, 370), (PixelRect{0, 0, 370, 330}));
  EXPECT_EQ(g.control(145, 50, 30, 12), (PixelRect{100, 290, 60, 24}));
  DialogGeometry big(1.5);
  // Adjacent controls stay adjacent after scaling.
  PixelRect left = big.control(5, 5, 33, 12), right = big.control(5, 38, 33, 12);
  EXPECT_EQ(left.x + left.width, right.x);
  // size scales only by the factor: 606 × 1.5 = 909 and 490 × 1.5 = 735.
  EXPECT_EQ(big.size(606, 490), (PixelRect{0, 0, 909, 735}));
}

// The same rules through the real widgets, offscreen.
class FormDialogTest : public ::testing::Test {
 protected:
  // Both entries use picture "@!" with six bytes, so typing is upper-cased and cut at six bytes;
  // the window is made active and events are processed so that keys and focus changes reach the
  // widgets.
  void SetUp() override {
    testing::qtApp();
    DialogGeometry g;
    dlg = std::make_unique<FormDialog>("Login", g.extent(0, 0, 330, 370), g);
    dlg->addText("Username", 110, 40);
    user = dlg->addEntry("user", 110, 100, 50, 12, EditBuffer(Picture::parse("@!"), 6), [this] {
      ++userChecks;
      return userOk;
    });
    pass = dlg->addEntry("pass", 125, 100, 50, 12, EditBuffer(Picture::parse("@!"), 6));
    pass->setMasked(true);
    ok = dlg->addButton("ok", "OK", 145, 50, 30, 12, [this] {
      ++okPressed;
      dlg->end(FormResult::Accepted);
    });
    cancel = dlg->addButton("cancel", "Cancel", 145, 110, 30, 12, [this] { dlg->end(FormResult::Cancelled); }, ButtonRole::Cancel);
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    QApplication::processEvents();
  }
  std::unique_ptr<FormDialog> dlg;
  PictureEdit *user = nullptr, *pass = nullptr;
  QPushButton *ok = nullptr, *cancel = nullptr;
  bool userOk = true;
  int userChecks = 0, okPressed = 0;
};

TEST_F(FormDialogTest, TypingGoesThroughThePicture) {
  EXPECT_TRUE(user->hasFocus());
  QTest::keyClicks(user, "abcdefgh");
  // Eight letters typed; six are kept and upper-cased.
  EXPECT_EQ(user->value(), "ABCDEF");
  EXPECT_EQ(user->text(), QString("ABCDEF"));
  EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
  // The dialog has the extent's size, and the OK button has the rectangle computed by
  // DialogGeometry::control.
  EXPECT_EQ(dlg->size(), QSize(370, 330));
  EXPECT_EQ(ok->geometry(), QRect(100, 290, 60, 24));
}

TEST_F(FormDialogTest, FailingCheckKeepsTheFocusOnTabAndClick) {
  userOk = false;
  // Tab from a failing entry leaves the focus where it was.
  QTest::keyClick(user, Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(user->hasFocus());
  pass->setFocus(Qt::MouseFocusReason);  // as a mouse click on the other entry would
  QApplication::processEvents();
  EXPECT_TRUE(user->hasFocus());
  EXPECT_EQ(dlg->form().focused(), dlg->idOf(user));
  userOk = true;
  QTest::keyClick(user, Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(pass->hasFocus());
}

TEST_F(FormDialogTest, OkWaitsForTheCheckCancelDoesNot) {
  userOk = false;
  // A click on OK while the check fails neither runs its action nor closes the dialog.
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(okPressed, 0);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(user->hasFocus());
  int checksBefore = userChecks;
  // Cancel runs no further check and hides the dialog.
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(userChecks, checksBefore);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->form().result(), FormResult::Cancelled);
}

TEST_F(FormDialogTest, EnterMovesOnAndPressesAFocusedButton) {
  QTest::keyClicks(user, "ab");
  QTest::keyClick(user, Qt::Key_Return);
  EXPECT_TRUE(pass->hasFocus());
  QTest::keyClick(pass, Qt::Key_Return);
  EXPECT_TRUE(ok->hasFocus());
  QTest::keyClick(ok, Qt::Key_Return);
  EXPECT_EQ(okPressed, 1);
  EXPECT_EQ(dlg->form().result(), FormResult::Accepted);
  // The value is padded with spaces to the entry's six bytes.
  EXPECT_EQ(user->value(), "AB    ");
}

TEST_F(FormDialogTest, EscapeAndCloseBoxRunNoCheck) {
  userOk = false;
  QTest::keyClick(user, Qt::Key_Escape);
  EXPECT_EQ(userChecks, 0);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->form().result(), FormResult::Cancelled);
}

TEST_F(FormDialogTest, CloseBoxRunsNoCheck) {
  userOk = false;
  dlg->close();
  EXPECT_EQ(userChecks, 0);
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(FormDialogTest, InputMethodAndPasteGoThroughTheByteLimit) {
  // Thai arrives from the input method as committed text: six bytes hold two
  // Thai characters, and a third is refused whole.
  QInputMethodEvent commit;
  // Three Thai characters take nine bytes, three more than the entry holds.
  commit.setCommitString(QString::fromUtf8("ทดส"));
  QApplication::sendEvent(user, &commit);
  EXPECT_EQ(user->value(), "ทด");
  EXPECT_EQ(user->text(), QString::fromUtf8("ทด"));
  user->setValue("");
  QApplication::clipboard()->setText("ab\ncd");
  QTest::keySequence(user, QKeySequence::Paste);
  EXPECT_EQ(user->value(), "ABCD  ");  // the line break is refused, letters upper-cased
  QTest::keyClick(user, Qt::Key_Home);
  QTest::keyClick(user, Qt::Key_Delete);
  // Home then Delete drops the first letter, and the value is padded back to six bytes.
  EXPECT_EQ(user->value(), "BCD   ");
}

TEST(FormDialogRun, RunReturnsHowTheDialogEnded) {
  testing::qtApp();
  DialogGeometry g;
  FormDialog dlg("Exit", g.extent(0, 0, 230, 270), g);
  dlg.addButton("ok", "OK", 90, 25, 30, 12, [&] { dlg.end(FormResult::Accepted); });
  dlg.addButton("cancel", "Cancel", 90, 75, 30, 12, [&] { dlg.end(FormResult::Cancelled); }, ButtonRole::Cancel);
  wbtest::ModalWatchdog watchdog("the dialog to close");
  // The click is queued with a zero timer so that it fires inside run's modal loop; run then
  // returns the result OK's action set.
  QTimer::singleShot(0, &dlg, [&] { dlg.form().click(dlg.form().find("ok")); });
  EXPECT_EQ(dlg.run(), FormResult::Accepted);
}

}  // namespace
}  // namespace wb::kit
