#include "shell/user_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "data/dbf/paths.h"
#include "kit/fakes.h"
#include "shell/labels.h"
#include "shell/memvars_sink.h"
#include "shell/password.h"
#include "shell_fixtures.h"

namespace wb {
namespace {

// A Userlist table in a temporary table folder, filled row by row.
class UserTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars.setText("CDRV1", dir.folder());
    vars.setText("CUSER", "");
  }
  void makeTable() {
    ASSERT_TRUE(ws.createTable(dir.folder() + "Userlist", {{"CODE", 'C', 10, 0},
                                                          {"NAME", 'C', 30, 0},
                                                          {"PASS_W", 'C', 6, 0},
                                                          {"TRUSTEE", 'C', 42, 0},
                                                          {"PASS_H", 'C', kPassHashWidth, 0}}));
  }
  void addUser(const std::string& code, const std::string& name, const std::string& password,
               const std::string& trustee, bool deleted = false, HashCost cost = HashCost::Minimal) {
    ws.select(0);
    ASSERT_TRUE(ws.open(dir.folder() + "Userlist", "U", false));
    dbf::Area& a = ws.current();
    ASSERT_TRUE(a.append());
    a.putChar(a.fieldIndex("CODE"), code);
    a.putChar(a.fieldIndex("NAME"), name);
    a.putChar(a.fieldIndex("TRUSTEE"), trustee);
    if (!password.empty()) {
      auto stored = makeStoredPassword(password, cost);
      a.putChar(a.fieldIndex("PASS_W"), stored->passW);
      a.putChar(a.fieldIndex("PASS_H"), stored->passH);
    }
    if (deleted) a.setDeleted(true);
    a.commit();
    a.unlock();
    ws.close();
  }
  shelltest::TempDir dir;
  kit::FakeMessageService messages;
  Runtime rt{messages};
  dbf::Workspace& ws = rt.tables();
  MemVarsSink vars{rt.vars()};
  VarLabelSource labels{vars};
  TableUserDirectory users{rt};
  Login login{users, vars};
};

TEST_F(UserTableTest, LoginCasesOnARealUserTable) {
  makeTable();
  addUser("ABCDEFG", "Gus Grey", "gus", "111111");
  addUser("AB", "  Anna Berg ", "pw", std::string(42, '6'));
  addUser("NOPASS", "Nobody", "", "6");
  addUser("GONE", "Deleted", "gone", "1", /*deleted=*/true);
  struct Case {
    std::string code, password;
    bool ok;
    std::string user;
  } cases[] = {
      {"ab    ", "pw    ", true, "AB"},        // lower case typed, sought in upper case
      {"abcdef", "GUS   ", true, "ABCDEFG"},   // six characters find the longer code
      {"ab    ", "gus   ", false, ""},         // someone else's password
      {"abc   ", "gus   ", false, ""},         // "ABC   " begins no code
      {"nopass", "      ", false, ""},         // blank stored password
      {"gone  ", "gone  ", true, "GONE"},      // a deleted row logs in
  };
  for (const Case& c : cases) {
    vars.setText("CUSER", "");
    EXPECT_EQ(login.USERCHK(c.code, c.password), c.ok) << c.code;
    EXPECT_EQ(vars.text("CUSER").value_or("?"), c.user) << c.code;
  }
  ASSERT_TRUE(login.USERCHK("ab    ", "pw    "));
  EXPECT_EQ(vars.text("CLOGIN"), "Anna Berg");
  EXPECT_EQ(vars.text("CTRUSTEE"), std::string(42, '6'));
  EXPECT_TRUE(messages.shown.empty());
  // The table is closed after every check, and its index was built on the way.
  EXPECT_TRUE(ws.describe().empty());
  EXPECT_TRUE(std::filesystem::exists(resolvePath(dir.folder() + "userlist.ntx")));
}

TEST_F(UserTableTest, WrongThenRightPasswordThroughTheController) {
  makeTable();
  addUser("AB", "Anna", "pw", "1");
  LoginController controller(login, messages, labels);
  controller.code = "AB    ";
  controller.password = "PX    ";
  EXPECT_FALSE(controller.ok());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Incompleted Data Entry!");
  controller.password = "PW    ";
  EXPECT_TRUE(controller.ok());
  EXPECT_EQ(vars.text("CUSER"), "AB");
}

TEST_F(UserTableTest, MissingTableShowsTheOpenMessageAndTheLoginFails) {
  LoginController controller(login, messages, labels);
  controller.code = "AB    ";
  controller.password = "PW    ";
  EXPECT_FALSE(controller.ok());
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[0].text, "Userlist : File Not Found");
  EXPECT_EQ(messages.shown[0].title, "File Section");
  EXPECT_EQ(messages.shown[1].text, "Incompleted Data Entry!");
  EXPECT_EQ(vars.text("CUSER"), "");
}

TEST_F(UserTableTest, AnOldTableWithoutTheHashFieldLetsNobodyIn) {
  ASSERT_TRUE(ws.createTable(dir.folder() + "Userlist",
                             {{"CODE", 'C', 10, 0}, {"NAME", 'C', 30, 0}, {"PASS_W", 'C', 6, 0}, {"TRUSTEE", 'C', 42, 0}}));
  ws.select(0);
  ASSERT_TRUE(ws.open(dir.folder() + "Userlist", "U", false));
  dbf::Area& a = ws.current();
  ASSERT_TRUE(a.append());
  a.putChar(a.fieldIndex("CODE"), "AB");
  a.putChar(a.fieldIndex("PASS_W"), "x9!k2Q");  // an old enciphered password
  a.commit();
  a.unlock();
  ws.close();
  EXPECT_FALSE(login.USERCHK("AB    ", "PW    "));
  EXPECT_TRUE(login.tableNeedsUpgrade());

  // The login says what to run rather than only "incomplete", whether or not the code exists.
  for (const char* code : {"AB    ", "ZZ    "}) {
    messages.shown.clear();
    LoginController controller(login, messages, labels, dir.folder());
    controller.code = code;
    controller.password = "PW    ";
    EXPECT_FALSE(controller.ok());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, upgradeMessage(dir.folder()));
    EXPECT_NE(messages.shown[0].text.find("wb-setup <installation folder> --reset-password <user code>"),
              std::string::npos);
  }
  EXPECT_EQ(vars.text("CUSER"), "");
}

// Nothing in the answer tells whether a code exists: refusing an unknown
// code, a user without a password, an empty code or a wrong password runs
// the same work, one password verification against a hash of
// the program's own cost. Counted through the verification seam, not timed:
// the time it takes is a figure of bench/shell_bench.
TEST_F(UserTableTest, EveryRefusalRunsOnePasswordCheckOfTheProgramsCost) {
  makeTable();
  addUser("AB", "Anna", "pw", "1", false, HashCost::Interactive);
  addUser("NOPW", "No password", "", "1");
  addUser("OLD", "Gone", "pw", "1", true, HashCost::Interactive);
  // The work of a login that succeeds sets the cost every refusal must match.
  VerificationTally before = verificationsSoFar();
  ASSERT_TRUE(login.USERCHK("AB    ", "PW    "));
  VerificationTally after = verificationsSoFar();
  ASSERT_EQ(after.count - before.count, 1);
  const std::string cost = after.lastCost;
  EXPECT_EQ(cost.rfind("$argon2id$", 0), 0u) << cost;
  vars.setText("CUSER", "");
  struct Case {
    const char* code;
    const char* password;
    const char* why;
  } cases[] = {
      {"AB    ", "WRONG ", "a known code with a wrong password"},
      {"ZZ    ", "WRONG ", "a code that does not exist"},
      {"NOPW  ", "WRONG ", "a user without a password"},
      {"NOPW  ", "      ", "a user without a password, nothing typed"},
      {"OLD   ", "WRONG ", "a deleted user (who logs in like any other) with a wrong password"},
      {"", "WRONG ", "an empty code"},
  };
  for (const Case& c : cases) {
    before = verificationsSoFar();
    EXPECT_FALSE(login.USERCHK(c.code, c.password)) << c.why;
    after = verificationsSoFar();
    EXPECT_EQ(after.count - before.count, 1) << c.why;
    EXPECT_EQ(after.lastCost, cost) << c.why;
  }
  EXPECT_EQ(vars.text("CUSER"), "");
}

}  // namespace
}  // namespace wb
