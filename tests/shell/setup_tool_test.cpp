// The set-up tool as a program: what it makes is read back by Debian's
// independent DBF reader and by the login itself.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "data/dbf/paths.h"
#include "kit/fakes.h"
#include "process_helpers.h"
#include "shell/memvars_sink.h"
#include "shell/user_table.h"
#include "shell_fixtures.h"

namespace wb {
namespace {

using shelltest::runProgram;

const char* kDump = R"PY(
import sys, dbfread
for name in ["Cartype", "Company", "Product", "Subcon", "RepList", "Userlist", "consec", "WData", "Detail"]:
    t = dbfread.DBF(sys.argv[1] + "/" + name + ".dbf", encoding="utf-8", char_decode_errors="strict")
    fields = ",".join("%s %s %d %d" % (f.name, f.type, f.length, f.decimal_count) for f in t.fields)
    print(name + ": " + fields)
    for row in t:
        print("  " + "|".join(str(v) for v in row.values()))
)PY";

class SetupToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shelltest::qtApp();
    tool = shelltest::binPath("tools/setup/wb-setup");
    if (!shelltest::executable(tool)) GTEST_SKIP() << "wb-setup not built";
  }
  std::string dump(const std::string& folder) {
    if (!shelltest::executable("/usr/bin/python3")) return "";
    std::ofstream(dir.path() + "/dump.py") << kDump;
    auto r = runProgram("/usr/bin/python3", {dir.path() + "/dump.py", folder});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  // Logs in against the installation in `folder` the way the program does.
  // Logs in against the installation in `folder` the way the program does;
  // the permission string of the user, or nothing when the login fails.
  std::optional<std::string> logIn(const std::string& folder, const std::string& code, const std::string& password) {
    kit::FakeMessageService messages;
    Runtime rt(messages);
    MemVarsSink vars(rt.vars());
    vars.setText("CDRV1", folder + "/");
    TableUserDirectory users(rt);
    Login login(users, vars);
    if (!login.USERCHK(code, password)) return std::nullopt;
    EXPECT_TRUE(messages.shown.empty());
    return vars.text("CTRUSTEE");
  }
  shelltest::TempDir dir;
  std::string tool;
};

TEST_F(SetupToolTest, MakesEveryTableTheProgramOpensAndAnAdministratorWhoCanLogIn) {
  const std::string site = dir.path() + "/site";
  auto r = runProgram(tool, {site, "--admin", "boss", "--password", "s3cret"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  const std::string tables = dump(site);
  if (tables.empty()) GTEST_SKIP() << "Debian's python3 is missing";
  EXPECT_NE(tables.find("Cartype: CODE C 40 0,NAME C 120 0,REMARKS C 200 0\n"), std::string::npos) << tables;
  EXPECT_NE(tables.find("Company: CODE C 40 0,NAME C 120 0,ADDR1 C 120 0,ADDR2 C 120 0,PLACE1 C 120 0,"
                        "PLACE2 C 120 0,REMARKS C 200 0\n"),
            std::string::npos);
  EXPECT_NE(tables.find("RepList: CODE C 40 0,"), std::string::npos);
  EXPECT_NE(tables.find("Userlist: CODE C 10 0,NAME C 60 0,PASS_W C 6 0,TRUSTEE C 42 0,PASS_H C 128 0\n"
                        "  BOSS|Administrator|*HASH*|" + std::string(42, '6') + "|$argon2id$"),
            std::string::npos)
      << tables;
  EXPECT_NE(tables.find("consec: CSNO N 12 0\n  1\n"), std::string::npos);
  EXPECT_NE(tables.find("WData: TICKET C 10 0,DATE D 8 0,TIME C 8 0,IDCODE C 40 0,CARTYPE C 40 0,COMPANY C 40 0,"
                        "SUBCON C 40 0,REMARK1 C 200 0,REMARK2 C 200 0,GROSS N 10 3,TARE N 10 3,ADJ_W N 10 3,"
                        "ADJ_M N 10 3,PRICE N 10 3,PRINT N 2 0,STAFF C 40 0\n"),
            std::string::npos);
  EXPECT_NE(tables.find("Detail: INDENT C 30 0,PRODUCT C 40 0,REMARK3 C 200 0,GROSS N 10 3,TARE N 10 3,"
                        "ADJUST N 10 3\n"),
            std::string::npos);
  EXPECT_EQ(tables.find("s3cret"), std::string::npos);
  EXPECT_EQ(tables.find("S3CRET"), std::string::npos);

  EXPECT_FALSE(logIn(site, "BOSS  ", "wrong "));
  EXPECT_EQ(logIn(site, "boss  ", "s3cret"), std::string(42, '6'));

  // The settings file, the folders it names and the pictures.
  EXPECT_TRUE(std::filesystem::exists(site + "/KOVRA.INI"));
  EXPECT_TRUE(std::filesystem::is_directory(site + "/WORK"));
  EXPECT_TRUE(std::filesystem::is_directory(site + "/BACKUP"));
  EXPECT_EQ(QImage(QString::fromStdString(resolvePath(site + "/LIBRARY/MAIN.BMP"))).size(), QSize(600, 400));
  for (const char* bmp : {"welcome.bmp", "goodbye.bmp", "Process.bmp", "Report.bmp", "Index.bmp", "Varia.bmp",
                          "Printer.bmp", "Exit.bmp"})
    EXPECT_FALSE(QImage(QString::fromStdString(site + "/library/" + bmp)).isNull()) << bmp;
}

TEST_F(SetupToolTest, ReadsThePasswordFromStandardInput) {
  const std::string site = dir.path() + "/site";
  auto r = runProgram(tool, {site}, "pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(logIn(site, "ADMIN ", "PW    "));
}

TEST_F(SetupToolTest, RefusesPasswordsTheLoginCouldNeverTakeAndMakesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"--password", "seven77"}, ""},  // the login takes six characters
      {{}, ""},                         // no password at all
      {{"--admin", "TWO WORDS", "--password", "pw"}, ""},
  };
  for (const Case& c : cases) {
    const std::string site = dir.path() + "/refused";
    std::vector<std::string> args = {site};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runProgram(tool, args, c.input);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_FALSE(std::filesystem::exists(site + "/Userlist.dbf"));
  }
}

TEST_F(SetupToolTest, KeepsWhatAnInstallationAlreadyHolds) {
  const std::string site = dir.path() + "/site";
  ASSERT_EQ(runProgram(tool, {site, "--password", "first"}).exitCode, 0);
  std::ofstream(site + "/library/Main.bmp", std::ios::trunc) << "own picture";
  auto again = runProgram(tool, {site, "--password", "second"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("kept Userlist"), std::string::npos);
  EXPECT_TRUE(logIn(site, "ADMIN ", "FIRST "));
  EXPECT_FALSE(logIn(site, "ADMIN ", "SECOND"));
  std::ifstream in(site + "/library/Main.bmp");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "own picture");
}

}  // namespace
}  // namespace wb
