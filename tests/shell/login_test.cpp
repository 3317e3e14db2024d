/*
 * Tests the user check Login::USERCHK, the LoginController, PASSWC, and the LoginDialog against an
 * in-memory user directory. The tests also cover readNotesFile, versionStamp, mainPicturePosition
 * and the call-stack frame. MemoryUsers keeps rows in a map keyed by code, so lower_bound gives
 * the first code at or after the one sought. The prefix check then accepts it only if the stored
 * code begins with the sought one. Results are read from the MapVars entries CUSER, CLOGIN and
 * CTRUSTEE, which a successful check writes.
 */
#include "shell/login.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>

#include "kit/fakes.h"
#include "shell/labels.h"
#include "shell/login_dialogs.h"
#include "shell/password.h"
#include "shell_fixtures.h"
#include "support/modal_watchdog.h"

namespace wb {
namespace {

// Rows in code order; find() applies the prefix seek of an index.
class MemoryUsers : public UserDirectory {
 public:
  // With an empty password the row keeps six spaces in passW and an empty passH. Otherwise both
  // come from makeStoredPassword at the minimal hash cost.
  void add(std::string code, std::string name, std::string password, std::string trustee) {
    UserRow row{std::move(code), std::move(name), std::string(6, ' '), "", std::move(trustee)};
    if (!password.empty()) {
      auto stored = makeStoredPassword(password, HashCost::Minimal);
      row.passW = stored->passW;
      row.passH = stored->passH;
    }
    // A second add with the same code replaces the first row.
    rows[row.code] = row;
  }
  UserLookup find(std::string_view code) override {
    // The call is counted and onFind runs before any result is chosen, so a hook sees state while
    // USERCHK is still running.
    ++lookups;
    if (onFind) onFind();
    if (failOpen) return {LookupStatus::OpenFailed, {}};
    auto it = rows.lower_bound(std::string(code));
    // For example, "ABCDEF" lands on "ABCDEFG   ", which starts with it, so it is found, while
    // "ZZ" runs past the end. An empty code would match the first row here, so the empty-code case
    // relies on USERCHK refusing it.
    if (it == rows.end() || it->first.compare(0, code.size(), code) != 0) return {LookupStatus::NotFound, {}};
    return {LookupStatus::Found, it->second};
  }
  std::map<std::string, UserRow> rows;
  bool failOpen = false;
  int lookups = 0;
  std::function<void()> onFind;
};

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Codes are padded to ten characters. The name has outer spaces and the permission string has
    // trailing ones, so the tests can tell what USERCHK trims and what it keeps.
    users.add("AB        ", "  Anna Berg  ", "pw", "6666  ");
    users.add("ABCDEFG   ", "Gus", "gus", "1");
    users.add("NOPASS    ", "Nobody", "", "6");
    vars.setText("CUSER", "");
  }
  MemoryUsers users;
  MapVars vars;
  Login login{users, vars};
};

// Going by the cases, the code and password are matched case-insensitively and trailing blanks do
// not count ("PW" matches "pw    ").
TEST_F(LoginTest, UserCheckCases) {
  struct Case {
    std::string code, password;
    bool ok;
    std::string user;
  } cases[] = {
      {"ab    ", "pw    ", true, "AB"},                // lower case, six characters as from the dialog
      {"ab    ", "PW", true, "AB"},
      {"abcdef", "gus   ", true, "ABCDEFG"},         // six characters find the longer code
      {"ab    ", "gus   ", false, ""},               // another user's password
      {"zz    ", "pw    ", false, ""},               // unknown code
      {"nopass", "      ", false, ""},               // blank stored password never matches
      {"nopass", "", false, ""},
      {"", "pw", false, ""},                           // an empty code finds nobody
  };
  for (const Case& c : cases) {
    // CUSER is cleared before each case. value_or("?") makes a missing variable fail, unlike an
    // empty one.
    vars.setText("CUSER", "");
    EXPECT_EQ(login.USERCHK(c.code, c.password), c.ok) << c.code << "/" << c.password;
    EXPECT_EQ(vars.text("CUSER").value_or("?"), c.user) << c.code;
  }
}

TEST_F(LoginTest, SuccessTrimsCodeAndNameButKeepsThePermissionStringAsStored) {
  ASSERT_TRUE(login.USERCHK("AB    ", "PW    "));
  EXPECT_EQ(vars.text("CUSER"), "AB");
  EXPECT_EQ(vars.text("CLOGIN"), "Anna Berg");
  EXPECT_EQ(vars.text("CTRUSTEE"), "6666  ");
}

TEST_F(LoginTest, FailureLeavesTheCurrentUserAsItWas) {
  ASSERT_TRUE(login.USERCHK("AB    ", "PW    "));
  // After a wrong password, and again after the directory fails to open, the earlier user's
  // variables must stay in place.
  EXPECT_FALSE(login.USERCHK("ABCDEF", "wrong "));
  EXPECT_EQ(vars.text("CUSER"), "AB");
  users.failOpen = true;
  EXPECT_FALSE(login.USERCHK("AB    ", "PW    "));
  EXPECT_EQ(vars.text("CTRUSTEE"), "6666  ");
}

TEST_F(LoginTest, ControllerShowsOneMessageOnFailureAndKeepsTheEntries) {
  kit::FakeMessageService messages;
  VarLabelSource labels(vars);
  LoginController controller(login, messages, labels);
  controller.code = "AB    ";
  controller.password = "XX    ";
  // A failed ok() shows exactly one message, with this text and title, and leaves both entries
  // unchanged for retyping.
  EXPECT_FALSE(controller.ok());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Incompleted Data Entry!");
  EXPECT_EQ(messages.shown[0].title, "Password");
  EXPECT_EQ(controller.code, "AB    ");
  EXPECT_EQ(controller.password, "XX    ");
  controller.password = "PW    ";
  EXPECT_TRUE(controller.ok());
  // The successful retry adds no second message.
  EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(LoginTest, PasswcClosesTablesAndTellsWhetherAUserIsIn) {
  int closed = 0;
  // PASSWC runs the first callback, then the closing callback, and returns whether a user is now
  // in. closed reaching 2 shows the closing callback runs on both outcomes.
  EXPECT_FALSE(PASSWC([] {}, [&] { ++closed; }, vars));
  EXPECT_TRUE(PASSWC([&] { login.USERCHK("ab", "pw"); }, [&] { ++closed; }, vars));
  EXPECT_EQ(closed, 2);
}

// The real dialog, driven offscreen.
class LoginDialogTest : public LoginTest {
 protected:
  void SetUp() override {
    // The base SetUp fills the users before the Qt application is made ready for the dialog.
    LoginTest::SetUp();
    shelltest::qtApp();
  }
  kit::FakeMessageService messages;
  VarLabelSource labels{vars};
  LoginController controller{login, messages, labels};
  shelltest::TempDir dir;
};

TEST_F(LoginDialogTest, WrongThenRightPasswordClosesTheDialogWithTheUserIn) {
  LoginDialog dlg(controller, DialogContext{labels, dir.folder(), nullptr});
  wbtest::ModalWatchdog watchdog("the dialog to close");
  QTimer::singleShot(0, &dlg, [&] {
    QTest::keyClicks(dlg.codeEdit(), "ab");
    // Typed "ab" reads back as "AB    ", upper case and padded to six.
    dlg.codeEdit()->clearFocus();
    QTest::keyClicks(dlg.passwordEdit(), "xx");
    EXPECT_EQ(dlg.codeEdit()->value(), "AB    ");  // upper case as typed
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    // A wrong password keeps the dialog open with one message and the password entry still filled.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(dlg.passwordEdit()->value(), "XX    ");  // kept
    dlg.passwordEdit()->setValue("");
    QTest::keyClicks(dlg.passwordEdit(), "pw");
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
  });
  // The second OK, with "pw", closes the dialog as Accepted and sets CUSER.
  EXPECT_EQ(dlg.run(), kit::FormResult::Accepted);
  EXPECT_EQ(vars.text("CUSER"), "AB");
}

TEST_F(LoginDialogTest, CancelEscapeAndCloseBoxEndWithoutAUser) {
  for (int how = 0; how < 3; ++how) {
    LoginDialog dlg(controller, DialogContext{labels, dir.folder(), nullptr});
    wbtest::ModalWatchdog watchdog("the dialog to close");
    QTimer::singleShot(0, &dlg, [&] {
      QTest::keyClicks(dlg.codeEdit(), "ab");
      QTest::keyClicks(dlg.passwordEdit(), "pw");
      if (how == 0) QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
      if (how == 1) QTest::keyClick(&dlg, Qt::Key_Escape);
      if (how == 2) dlg.close();
    });
    // PASSWC is given an empty closing callback here. Whichever way the dialog ends, no user may
    // be in.
    const bool in = PASSWC([&] { dlg.run(); }, {}, vars);
    EXPECT_FALSE(in) << how;
  }
  // Because every dialog was cancelled, no lookup ran and no message was shown.
  EXPECT_EQ(users.lookups, 0);  // no check ran
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LoginDialogTest, PasswordIsMaskedAndEntriesTakeSixCharacters) {
  LoginDialog dlg(controller, DialogContext{labels, dir.folder(), nullptr});
  dlg.show();
  // Of eight typed characters only the first six are kept, in upper case.
  QTest::keyClicks(dlg.codeEdit(), "abcdefgh");
  EXPECT_EQ(dlg.codeEdit()->value(), "ABCDEF");
  EXPECT_EQ(dlg.passwordEdit()->echoMode(), QLineEdit::Password);
  dlg.hide();
}

TEST(Notes, ReadsTheNotesFileWhateverItsCase) {
  shelltest::TempDir dir;
  EXPECT_FALSE(readNotesFile(dir.folder()));
  dir.write("DOCFILE.TXT", "hello\r\nโลก");
  // The upper-case file name is found, and the contents come back as stored, CRLF included.
  EXPECT_EQ(readNotesFile(dir.folder()), "hello\r\nโลก");
}

TEST(VersionStamp, HiddenOnlyWhenTheTrackBeginsWithTheCode) {
  // A track that does not begin with kTrackCode, even an empty one, gets the stamp text.
  // kTrackCode alone or with a suffix gets none.
  EXPECT_EQ(versionStamp(""), "UPDATE 12/07/2017");
  EXPECT_EQ(versionStamp("710"), "UPDATE 12/07/2017");
  EXPECT_EQ(versionStamp(std::string(kTrackCode)), std::nullopt);
  EXPECT_EQ(versionStamp(std::string(kTrackCode) + "-site"), std::nullopt);
}

TEST(MainPicture, PlacedInTheUpperMiddleOfTheScreen) {
  // The expected points fit x = (width - 600) / 2 and y = (height - 400) / 3 with truncation: 1024
  // by 768 gives 212 and 122, and 601 by 401 gives 0 and 0.
  EXPECT_EQ(mainPicturePosition(1024, 768), (Point{212, 122}));
  EXPECT_EQ(mainPicturePosition(1920, 1080), (Point{660, 226}));
  EXPECT_EQ(mainPicturePosition(601, 401), (Point{0, 0}));  // fractions dropped
}

// A fault while the user is checked (the table cannot be read) shows USERCHK
// in the error log with the code, and the password only masked.
TEST(LoginStack, UserCheckIsOnTheCallStackWithItsPasswordMasked) {
  MemoryUsers users;
  users.add("AB", "Anna", "pw", "1");
  MapVars vars;
  CallStack stack;
  std::vector<CallFrame> seen;
  // The snapshot is taken inside the lookup, while USERCHK's frame is still on the stack.
  users.onFind = [&] { seen = stack.snapshot(); };
  Login login(users, vars, &stack);
  // "S3CRET" is wrong, so the check fails after the lookup has run.
  EXPECT_FALSE(login.USERCHK("AB    ", "S3CRET"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].function, "USERCHK");
  ASSERT_EQ(seen[0].params.size(), 2u);
  EXPECT_EQ(seen[0].params[0].value.text, "AB    ");
  EXPECT_TRUE(seen[0].params[1].secret);
  // The password parameter is flagged secret and holds no text, while the code is kept in the
  // clear.
  EXPECT_EQ(seen[0].params[1].value.text, "");
  EXPECT_TRUE(stack.empty()) << "the frame goes when the check returns";
}

}  // namespace
}  // namespace wb
