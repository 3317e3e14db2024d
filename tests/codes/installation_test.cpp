// The tables the set-up tool makes are the tables the code screens expect,
// and the password editor's hash is the one the login verifies.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "codes_fixture.h"
#include "shell/memvars_sink.h"
#include "shell/user_table.h"
#include "support/bounded_wait.h"

// The spawned tool inherits this process's environment through `environ`.
extern char** environ;

namespace wbtest {
namespace {

// Runs `args[0]` with `args` as argv and stdout sent to /dev/null, waiting up to two minutes;
// returns the exit status, or -1 if the spawn failed or the child did not exit normally.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The `data()` pointers stay valid because `args` is this function's own copy and lives until it
  // returns.
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  const int st = waitForChild(pid, args[0] + " to end", std::chrono::minutes(2));
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(Installation, SetUpToolTablesMatchAndThePasswordEditorFeedsTheLogin) {
  const std::string tool = std::string(WB_TEST_BIN_DIR) + "/tools/setup/wb-setup";
  // The test is skipped, not failed, when the set-up tool has not been built.
  if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "wb-setup not built";
  TempDir dir;
  const std::string site = dir.str() + "/site";
  // Creates the site with administrator "boss" and password "first".
  ASSERT_EQ(run({tool, site, "--admin", "boss", "--password", "first"}), 0);

  kit::FakeMessageService messages;
  kit::FakeBeeper beeper;
  Runtime rt(messages);
  // CDRV1 carries a trailing slash; CTRUSTEE is 42 characters of '6'.
  rt.vars().declarePublic("CDRV1", Value(site + "/"));
  rt.vars().declarePublic("CTRUSTEE", Value(std::string(42, '6')));
  ScriptedUi ui;
  Codes codes(rt, ui, beeper, HashCost::Minimal);
  // Each code table must match its definition field by field, in order: name, type and width.
  for (const CodeTableDef& def : codeTables()) {
    ASSERT_TRUE(rt.access().OPEN(site + "/", def.openName, "code", false, def.openName, def.openName)) << def.table;
    const auto& fields = rt.tables().current().fields();
    ASSERT_EQ(fields.size(), def.fields.size()) << def.table;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].name, def.fields[i].name) << def.table;
      EXPECT_EQ(fields[i].type, def.fields[i].type) << def.table;
      EXPECT_EQ(fields[i].width, def.fields[i].width) << def.table << " " << fields[i].name;
    }
  }

  // The administrator changes the password with the editor.
  ASSERT_TRUE(rt.tables().select("Userlist"));
  // The administrator is sought in upper case although it was created as "boss".
  ASSERT_TRUE(rt.tables().current().seekBytes("BOSS"));
  PasswordController p(codes);
  EXPECT_TRUE(p.passwordStored());
  // The old password is accepted in a different letter case from the one given at set-up.
  p.oldPassword = "FIRST";
  p.newPassword = p.confirm = "second";
  ASSERT_FALSE(p.save().has_value());
  EXPECT_EQ(p.finish(), PasswordController::Outcome::Stored);
  // Tables are closed so the login opens the user table itself.
  rt.tables().closeAll();

  MemVarsSink vars(rt.vars());
  TableUserDirectory users(rt);
  Login login(users, vars);
  // The first password no longer works, and the user code matches in lower case.
  EXPECT_FALSE(login.USERCHK("BOSS", "FIRST"));
  EXPECT_TRUE(login.USERCHK("boss", "second"));
}

}  // namespace
}  // namespace wbtest
