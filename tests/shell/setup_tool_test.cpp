// The set-up tool as a program: what it makes is read back by Debian's
// independent DBF reader and by the login itself.
#include <gtest/gtest.h>

#include <QImage>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/dbf/paths.h"
#include "kit/fakes.h"
#include "process_helpers.h"
#include "shell/ini.h"
#include "shell/memvars_sink.h"
#include "shell/password.h"
#include "shell/settings.h"
#include "shell/user_table.h"
#include "shell_fixtures.h"

namespace wb {
namespace {

using shelltest::runProgram;

// Prints each table's fields as "name type length decimals" and then each row's values joined by
// "|"; strict UTF-8 decoding makes any badly encoded byte fail the script.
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
  // Returns "" when python3 is absent so the caller can skip; a failing script is a test failure.
  std::string dump(const std::string& folder) {
    if (!shelltest::executable("/usr/bin/python3")) return "";
    std::ofstream(dir.path() + "/dump.py") << kDump;
    auto r = runProgram("/usr/bin/python3", {dir.path() + "/dump.py", folder});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  // Logs in against the installation in `folder` the way the program does;
  // the permission string of the user, or nothing when the login fails.
  // `needsUpgrade` tells whether the user table lacked the password field.
  std::optional<std::string> logIn(const std::string& folder, const std::string& code, const std::string& password,
                                   bool* needsUpgrade = nullptr) {
    // A fresh runtime per login, with CDRV1 naming the folder with a trailing slash as the table
    // folder, so each call reads the files as they are on disk.
    kit::FakeMessageService messages;
    Runtime rt(messages);
    MemVarsSink vars(rt.vars());
    vars.setText("CDRV1", folder + "/");
    TableUserDirectory users(rt);
    Login login(users, vars);
    const bool ok = login.USERCHK(code, password);
    // The upgrade flag is read before the result is checked, so it is filled in on a failed login
    // too.
    if (needsUpgrade) *needsUpgrade = login.tableNeedsUpgrade();
    if (!ok) return std::nullopt;
    // A successful login must not have shown any message.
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
  // The administrator row carries the marker "*HASH*" in PASS_W, 42 sixes as permissions and an
  // Argon2id hash in PASS_H.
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
  // Neither the typed nor the upper-case form of the password may appear anywhere in the tables.
  EXPECT_EQ(tables.find("s3cret"), std::string::npos);
  EXPECT_EQ(tables.find("S3CRET"), std::string::npos);

  EXPECT_FALSE(logIn(site, "BOSS  ", "wrong "));
  // The code is matched regardless of case and trailing blanks: "boss  " finds BOSS.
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

// Each tool-bar button shows its own function: above the caption, every two
// of the six pictures differ in a good part of their pixels.
TEST_F(SetupToolTest, EachToolBarPictureShowsItsOwnFunction) {
  const std::string site = dir.path() + "/site";
  ASSERT_EQ(runProgram(tool, {site, "--password", "pw"}).exitCode, 0);
  const char* files[] = {"Process.bmp", "Report.bmp", "Index.bmp", "Varia.bmp", "Printer.bmp", "Exit.bmp"};
  std::vector<QImage> art;
  for (const char* f : files) {
    QImage img(QString::fromStdString(site + "/library/" + f));
    ASSERT_FALSE(img.isNull()) << f;
    // Only the top 60 % of each picture is compared, leaving out the caption, and all are
    // converted to RGB32 so pixel values compare alike.
    art.push_back(img.copy(0, 0, img.width(), img.height() * 6 / 10).convertToFormat(QImage::Format_RGB32));
  }
  for (std::size_t i = 0; i < art.size(); ++i)
    for (std::size_t j = i + 1; j < art.size(); ++j) {
      ASSERT_EQ(art[i].size(), art[j].size());
      long differ = 0;
      for (int y = 0; y < art[i].height(); ++y)
        for (int x = 0; x < art[i].width(); ++x) differ += art[i].pixel(x, y) != art[j].pixel(x, y);
      // More than a tenth of the pixels must differ: a 100 x 60 crop has 6000 pixels, so over 600.
      EXPECT_GT(differ, art[i].width() * art[i].height() / 10) << files[i] << " and " << files[j] << " look alike";
    }
}

// Everything the tool makes belongs to one group and no one else may read
// it: folders 2770, files 0660. The default group is the user's own; an
// unknown group makes nothing.
TEST_F(SetupToolTest, TheInstallationBelongsToOneGroupOnly) {
  // The default run must give the effective group; as root "nogroup" is tried when it exists,
  // otherwise the user's own group by name.
  std::vector<std::pair<std::string, gid_t>> groups;  // "" for the default
  groups.push_back({"", ::getegid()});
  if (::geteuid() == 0) {
    if (const struct group* g = ::getgrnam("nogroup")) groups.push_back({"nogroup", g->gr_gid});
  } else if (const struct group* g = ::getgrgid(::getegid())) {
    groups.push_back({g->gr_name, g->gr_gid});
  }
  int n = 0;
  for (const auto& [name, gid] : groups) {
    SCOPED_TRACE("group " + (name.empty() ? std::string("(default)") : name));
    // Each group gets its own folder, site0, site1 and so on.
    const std::string site = dir.path() + "/site" + std::to_string(n++);
    std::vector<std::string> args = {site, "--password", "pw"};
    if (!name.empty()) args.insert(args.end(), {"--group", name});
    auto r = runProgram(tool, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::filesystem::path> all = {site};
    for (const auto& e : std::filesystem::recursive_directory_iterator(site)) all.push_back(e.path());
    // More than 30 entries shows the walk really covered a whole installation.
    EXPECT_GT(all.size(), 30u);
    for (const auto& p : all) {
      struct stat st {};
      // lstat judges a symbolic link itself rather than its target.
      ASSERT_EQ(::lstat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_gid, gid) << p;
      if (S_ISDIR(st.st_mode))
        EXPECT_EQ(st.st_mode & 07777, 02770u) << p;
      else
        EXPECT_EQ(st.st_mode & 07777, 0660u) << p;
    }
  }
  // An unknown group must end with exit code 1, name the group in the error and create no folder
  // at all.
  const std::string refused = dir.path() + "/refused";
  auto r = runProgram(tool, {refused, "--password", "pw", "--group", "no-such-group-here"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("there is no group no-such-group-here"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(refused));
}

// The company name goes to Main/Name, the end of the window title; on an
// existing installation it replaces the name and nothing else.
TEST_F(SetupToolTest, CompanyNameOptionSetsTheNameOfTheTitle) {
  const std::string site = dir.path() + "/site";
  ASSERT_EQ(runProgram(tool, {site, "--password", "pw", "--company", "บริษัท ตัวอย่าง จำกัด"}).exitCode, 0);
  IniFile ini(settingsFileHostPath(site + "/KOVRA.INI"));
  EXPECT_EQ(ini.read("Main", "Name"), "บริษัท ตัวอย่าง จำกัด");
  // A second run on an existing site needs no password and changes only the name.
  ASSERT_EQ(runProgram(tool, {site, "--company", "ACME Weighing"}).exitCode, 0);
  EXPECT_EQ(ini.read("Main", "Name"), "ACME Weighing");
  MapVars vars;
  // Loading the settings maps Main/Name to CHLINE and keeps the backup folder in the backslash
  // form.
  loadSettings(site + "/KOVRA.INI", vars);
  EXPECT_EQ(vars.text("CHLINE"), "ACME Weighing");
  EXPECT_EQ(vars.text("CDRV3"), ".\\BACKUP\\");
}

// Prints live records with a leading blank and deleted ones with a leading "*".
const char* kUserDump = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding="utf-8", char_decode_errors="strict")
print(",".join("%s %s %d" % (f.name, f.type, f.length) for f in t.fields))
for deleted, rows in ((" ", t.records), ("*", t.deleted)):
    for row in rows:
        print(deleted + "|".join(str(v) for v in row.values()))
)PY";

// A user table of an older program holds only the fields of the login's
// table (CODE, NAME, PASS_W enciphered, TRUSTEE) and no PASS_H: nobody can
// log in. The tool adds the missing field keeping every row, value and
// deleted mark (read back by Debian's independent reader) and the file's
// rights, and --reset-password gives one user a password to log in with.
TEST_F(SetupToolTest, UpgradesAnOlderUserTableKeepingEveryRowAndResetsAPassword) {
  const std::string site = dir.path() + "/site";
  ASSERT_EQ(runProgram(tool, {site, "--password", "first"}).exitCode, 0);
  const std::string table = site + "/Userlist.dbf";
  // Rows are written as fixed-width fields, CODE 10, NAME 30, PASS_W 6 and TRUSTEE 42, with "|"
  // only for reading; the bars are dropped before writing.
  const std::string boss = "BOSS      |The Boss                      |x9!k2Q|" + std::string(42, '6');
  // The Thai name is 28 bytes in UTF-8, nine three-byte letters and a blank, so two blanks fill
  // NAME's 30; 14 ones and 28 zeros fill TRUSTEE's 42.
  const std::string clerk = "CLERK     |สมชาย ใจดี" + std::string(30 - 28, ' ') + "|a1b2c3|" + std::string(14, '1') +
                            std::string(28, '0');
  const std::string gone = "GONE      |Left the firm                 |zzzzzz|" + std::string(42, '2');
  {
    kit::FakeMessageService messages;
    Runtime rt(messages);
    dbf::Workspace& ws = rt.tables();
    std::filesystem::remove(site + "/Userlist.ntx");
    // The table is made with only the four older fields and no PASS_H.
    ASSERT_TRUE(ws.createTable(table, {{"CODE", 'C', 10, 0}, {"NAME", 'C', 30, 0}, {"PASS_W", 'C', 6, 0},
                                       {"TRUSTEE", 'C', 42, 0}}));
    ASSERT_TRUE(ws.open(table, "U", true));
    dbf::Area& a = ws.current();
    for (const std::string& row : {boss, clerk, gone}) {
      std::string bytes;
      for (char c : row)
        if (c != '|') bytes += c;
      ASSERT_TRUE(a.append());
      // The record bytes go in as they are, without field conversion.
      ASSERT_TRUE(a.putRecordBytes(bytes));
      // The deleted mark is set before commit so it is written with the row.
      if (row == gone) a.setDeleted(true);
      ASSERT_TRUE(a.commit());
    }
    ws.close();
  }
  // A mode of 0640, unlike the tool's 0660, makes it visible whether the rewrite keeps the file's
  // rights.
  ASSERT_EQ(::chmod(table.c_str(), 0640), 0);
  struct stat before {};
  ::stat(table.c_str(), &before);

  bool needsUpgrade = false;
  // Without PASS_H the login fails and reports that the table needs the upgrade.
  EXPECT_FALSE(logIn(site, "BOSS", "FIRST", &needsUpgrade));
  EXPECT_TRUE(needsUpgrade);

  // The new password "new1" comes from standard input.
  auto r = runProgram(tool, {site, "--reset-password", "boss"}, "new1\n");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("added the fields PASS_H to Userlist, keeping its 3 rows"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("set the password of BOSS"), std::string::npos) << r.out;

  std::ofstream(dir.path() + "/users.py") << kUserDump;
  auto dumped = runProgram("/usr/bin/python3", {dir.path() + "/users.py", table});
  ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
  std::istringstream lines(dumped.out);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  // One header line and three rows, the deleted one included.
  ASSERT_EQ(got.size(), 4u) << dumped.out;
  EXPECT_EQ(got[0], "CODE C 10,NAME C 30,PASS_W C 6,TRUSTEE C 42,PASS_H C 128");
  // Rebuilds an expected row as dbfread prints it, with trailing blanks cut from every field.
  auto trimmedRow = [](const std::string& row) {
    // dbfread drops the blanks at the end of each value.
    std::string out;
    std::istringstream in(row);
    for (std::string v; std::getline(in, v, '|');) {
      while (!v.empty() && v.back() == ' ') v.pop_back();
      out += (out.empty() ? "" : "|") + v;
    }
    return out;
  };
  EXPECT_EQ(got[1].substr(0, got[1].find("*HASH*")), " BOSS|The Boss|");
  EXPECT_NE(got[1].find("|" + std::string(42, '6') + "|$argon2id$"), std::string::npos) << got[1];
  // The trailing "|" is the empty PASS_H added to a row that had no hash.
  EXPECT_EQ(got[2], " " + trimmedRow(clerk) + "|");
  EXPECT_EQ(got[3], "*" + trimmedRow(gone) + "|");

  struct stat after {};
  ::stat(table.c_str(), &after);
  // Mode, owner and group must survive the rewrite, and no temporary copy may be left behind.
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_FALSE(std::filesystem::exists(site + "/~Userlist.dbf"));

  EXPECT_EQ(logIn(site, "boss", "new1"), std::string(42, '6'));
  // Neither the old password nor the clerk's enciphered PASS_W value lets anyone in after the
  // upgrade.
  EXPECT_FALSE(logIn(site, "boss", "first"));
  EXPECT_FALSE(logIn(site, "clerk", "a1b2c3"));

  // A second run finds nothing to add, and an unknown user is refused.
  auto again = runProgram(tool, {site, "--reset-password", "nobody1", "--password", "pw"});
  // The unknown user makes the run fail, yet the table check still reports it kept Userlist.
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.out.find("kept Userlist"), std::string::npos) << again.out;
  EXPECT_NE(again.err.find("there is no user NOBODY1"), std::string::npos) << again.err;
}

TEST_F(SetupToolTest, ReadsThePasswordFromStandardInput) {
  const std::string site = dir.path() + "/site";
  // With only the folder given, the password is read from standard input and the administrator
  // code is ADMIN.
  auto r = runProgram(tool, {site}, "pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(logIn(site, "ADMIN ", "PW    "));
}

// Each case must end with exit code 1 and no user table: a seven-character password, no password
// with empty input, and a code with a blank in it.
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

// A second run keeps the first password, the existing user table and a picture the site has
// replaced.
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
