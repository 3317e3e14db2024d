/*
 * Checks the error log text and the file it is written to. buildErrorLog turns a FaultRecord and a
 * LogInputs bundle of machine figures, times, call frames, tables and classes into one CR LF
 * string. That string is compared whole against a golden file and in parts for masked values,
 * optional sections and number formats. stackCallLines, ERRORMESSAGE and errorDescriptionLine are
 * tested on their own, as are writeLogFile's file rights and failures and the /proc and
 * kernel-release parsers with this machine's real figures.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "errors/error_log.h"
#include "errors/machine_info.h"
#include "support.h"

using namespace wb;
using wbtest::readFile;
using wbtest::TempDir;

namespace {

// An open fault carrying arguments of the type letters C, N, A, L and U, so the Args part shows
// each form.
FaultRecord openFault() {
  FaultRecord f;
  f.genCode = gencode::Open;
  f.osCode = oscode::FileNotFound;
  f.subCode = 1001;
  f.description = "Open error";
  f.fileName = "WDATA.DBF";
  f.operation = "USE";
  f.args = std::vector<FaultArg>{{'C', "WDATA", 0}, {'N', "2", 0}, {'A', "", 3}, {'L', ".T.", 0}, {'U', "", 0}};
  f.canRetry = true;
  f.canDefault = true;
  return f;
}

// Inputs for the golden comparison. The frames hold secret values, an empty function name and
// non-ASCII text. The areas come out of number order and include area 256 with alias NEVER, so the
// log's handling of each is fixed in the golden text.
LogInputs sampleInputs() {
  LogInputs in;
  MachineInfo& m = in.machine;
  m.programPath = "/opt/wb/weighbridge";
  m.bits = 64;
  m.programSize = 1234567;
  m.compilerVersion = "GCC 12.2.0 (C++20)";
  m.kitVersion = "wbkit 0.1 (Qt 6.4.2)";
  m.osMajor = 6;
  m.osMinor = 1;
  m.osBuild = 0;
  m.servicePack = "Linux 6.1.0-18-amd64 x86_64";
  m.cpuName = "Example CPU";
  m.cpuMhz = 2400;
  m.totalMemory = 8589934592ULL;
  m.tasks = {"Weighbridge : ACME, weighbridge", "Another window, other"};
  m.memoryInUse = 52428800;
  m.memoryHighest = 73400320;
  in.secondsFromStart = 3725;
  in.dateText = "14/12/2026";
  in.timeText = "14:01:09";

  CallFrame open{"OPEN", "data.cpp", 120, {}, {}};
  open.params = {{{'C', "WData", 0}, false}, {{'L', ".T.", 0}, false}, {{'N', "10", 0}, false}};
  open.locals = {{{'N', "0", 0}, false}};
  CallFrame login{"USERCHECK", "kovra.cpp", 88, {}, {}};
  // The second param and first local are marked secret; PasswordValuesAreMasked finds them printed
  // as six asterisks.
  login.params = {{{'C', "ADMIN", 0}, false}, {{'C', "", 0}, true}};
  login.locals = {{{'C', "", 0}, true}, {{'A', "", 2}, false}, {{'O', "TBrowse", 0}, false},
                  {{'C', "ชั่งน้ำหนัก", 0}, false}, {{'B', "", 0}, false}};
  CallFrame unnamed{"", "anon.cpp", 1, {}, {}};
  CallFrame main{"MAIN", "kovra.cpp", 12, {}, {}};
  in.frames = {open, login, unnamed, main};

  in.tableDrivers = {"DBFNTX", "ARRAYRDD"};
  AreaInfo rep;
  rep.area = 3;
  rep.alias = "REPDATA";
  rep.driver = "ARRAYRDD";
  rep.recNo = 1;
  rep.recCount = 0;
  rep.bof = rep.eof = true;
  rep.indexes = {{"CODE", "REP1", true}};  // never listed for this driver
  AreaInfo wdata;
  wdata.area = 1;
  wdata.alias = "WDATA";
  wdata.current = true;
  wdata.recNo = 5;
  wdata.recCount = 120;
  wdata.indexes = {{"DTOS(DATE)+TIME", "WDATA1", true}, {"TICKET", "WDATA2", false}, {"", "NOKEY", false}};
  wdata.relations = {{"CARTYPE", "CARTYPE"}, {"COMPANY", ""}, {"SUBCON", "SUBCON"}};
  AreaInfo cartype;
  cartype.area = 2;
  cartype.alias = "CARTYPE";
  cartype.recNo = 1;
  cartype.recCount = 0;
  cartype.bof = cartype.eof = true;
  cartype.indexes = {{"CODE", "CARTYPE", true}};
  AreaInfo outOfRange;
  outOfRange.area = 256;
  outOfRange.alias = "NEVER";
  in.areas = {rep, wdata, cartype, outOfRange};
  in.classes = {"TWINDOW", "TDIALOG", "", "TAFTERGAP"};
  in.staticVariables = 42;
  return in;
}

// A non-empty WB_SOURCE_DIR overrides the compiled-in WB_ERRORS_SOURCE_DIR when locating the
// golden file.
std::string goldenPath() {
  const char* src = std::getenv("WB_SOURCE_DIR");
  return std::string(src && *src ? src : WB_ERRORS_SOURCE_DIR) + "/tests/errors/golden_error.log";
}

}  // namespace

// Any change to the log's layout must be matched in the golden file; the assert first makes sure
// the file was found and read.
TEST(ErrorLog, MatchesGoldenFileByteForByte) {
  std::string text = buildErrorLog(openFault(), sampleInputs());
  std::string golden = readFile(goldenPath());
  ASSERT_FALSE(golden.empty()) << goldenPath();
  EXPECT_EQ(text, golden);
}

TEST(ErrorLog, PasswordValuesAreMasked) {
  std::string text = buildErrorLog(openFault(), sampleInputs());
  EXPECT_NE(text.find("     Param   2:    C    ******\r\n"), std::string::npos);
  EXPECT_NE(text.find("     Local   1:    C    ******\r\n"), std::string::npos);
}

// Every LF must have a CR before it, and the text ends with CR LF and then the 0x1A end-of-file
// byte.
TEST(ErrorLog, EveryLineEndsWithCrLfAndTheFileWithEof) {
  std::string text = buildErrorLog(openFault(), sampleInputs());
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 3), "\r\n\x1A");
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_EQ(text[i - 1], '\r') << "bare LF at " << i;
    }
  }
}

// With args reset the Args part disappears, and with no areas the databases section is empty and
// Classes follows at once. bits prints as 32, and a zero size is right-aligned in a nine-character
// field. A size that needs more room, such as 123,456,789 at eleven characters, is printed in
// full.
TEST(ErrorLog, OptionalPartsAndShortForms) {
  FaultRecord f = openFault();
  f.args.reset();
  LogInputs in = sampleInputs();
  in.areas.clear();
  in.machine.bits = 32;
  in.machine.programSize = 0;
  std::string text = buildErrorLog(f, in);
  EXPECT_EQ(text.find("Args:"), std::string::npos);
  EXPECT_NE(text.find("\r\nDataBases in use\r\n================\r\n\r\nClasses in use:\r\n"), std::string::npos);
  EXPECT_NE(text.find("   Path and name: /opt/wb/weighbridge (32 bits)\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nSystem\r\n======\r\n   CPU type: Example CPU 2400 Mhz\r\n"), std::string::npos);
  EXPECT_NE(text.find("   Size:         0 bytes\r\n"), std::string::npos);
  // A program larger than the nine-character field keeps all its digits.
  in.machine.programSize = 123456789;
  EXPECT_NE(buildErrorLog(f, in).find("   Size: 123,456,789 bytes\r\n"), std::string::npos);
  // Resource figures, where a system has them, in percent.
  in.machine.systemResources = 71;
  in.machine.gdiResources = 80;
  in.machine.userResources = 65;
  EXPECT_NE(buildErrorLog(f, in).find("   Free System resources: 71 %\r\n        GDI    resources: 80 %\r\n"
                                      "        User   resources: 65 %\r\n"),
            std::string::npos);
}

// Frames 0, 10 and so on up to 70 have empty names, leaving exactly 72 named frames. The first
// line is frame 1, so unnamed frame 0 is skipped.
TEST(ErrorLog, StackIsLimitedTo72NamedLevels) {
  std::vector<CallFrame> frames;
  for (int i = 0; i < 80; ++i) frames.push_back(CallFrame{i % 10 == 0 ? "" : "F" + std::to_string(i), "f.cpp", i, {}, {}});
  auto lines = stackCallLines(frames);
  ASSERT_EQ(lines.size(), 72u);
  EXPECT_EQ(lines.front(), "   Called from: f.cpp => F1( 1 )");
}

// The message opens with Error for severity 2 or Warning for 1, or with the OS error in
// parentheses when osCode is non-zero. Subsystem and sub code follow, then two spaces and the
// description. A colon and the file name come last, or the operation when no file name is set.
TEST(ErrorLog, ErrorMessageForms) {
  struct Case {
    int os, severity;
    std::string subsystem;
    int sub;
    std::string desc, file, op, expect;
  } cases[] = {
      {0, 2, "BASE", 1081, "Argument error", "", "+", "Error BASE/1081  Argument error: +"},
      {0, 1, "BASE", 1, "Note", "", "", "Warning BASE/1  Note"},
      {2, 2, "DBFNTX", 1001, "Open error", "WDATA.DBF", "USE", "(DOS Error 2) DBFNTX/1001  Open error: WDATA.DBF"},
      {0, 2, "TERM", 3, "ข้อความ & more", "", "", "Error TERM/3  ข้อความ & more"},
  };
  for (const auto& c : cases) {
    FaultRecord f;
    f.osCode = c.os;
    f.severity = c.severity;
    f.subsystem = c.subsystem;
    f.subCode = c.sub;
    f.description = c.desc;
    f.fileName = c.file;
    f.operation = c.op;
    EXPECT_EQ(ERRORMESSAGE(f), c.expect);
    // The description line is the same message after a three-space indent and label, ending in CR
    // LF.
    EXPECT_EQ(errorDescriptionLine(f), "   Error description: " + c.expect + "\r\n");
  }
}

// The log follows the installation's rights: a new one is made as every new
// file of the station (umask, the folder's group), a replaced one keeps the
// mode and group of the log it replaces, whoever wrote that one.
TEST(ErrorLogFile, ReplacesTheFileKeepingItsRightsAndLeavesNoTemporary) {
  // Under umask 027 a new log gets mode 0640. The file is then given another group and mode 0660,
  // and rewriting it keeps both. The folder then holds only the log, so no temporary file is left
  // behind.
  TempDir dir;
  std::string path = dir.folder() + "error.log";
  const mode_t mask = ::umask(027);
  const bool first = writeLogFile(path, "first");
  ::umask(mask);
  ASSERT_TRUE(first);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Another station's log, open to the installation's group.
  const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
  ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
  ASSERT_TRUE(writeLogFile(path, "second\r\n\x1A"));
  EXPECT_EQ(readFile(path), "second\r\n\x1A");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, group);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) { (void)e; ++entries; }
  EXPECT_EQ(entries, 1);
}

// Each failure returns false: a missing folder, a path naming the folder itself, and, when not
// root, a read-only folder, which also leaves no file behind.
TEST(ErrorLogFile, UnwritableOrMissingFolderFailsQuietly) {
  TempDir dir;
  EXPECT_FALSE(writeLogFile(dir.folder() + "missing/error.log", "x"));
  EXPECT_FALSE(writeLogFile(dir.folder(), "x"));  // no file name
  if (::geteuid() != 0) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(writeLogFile(dir.folder() + "error.log", "x"));
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "error.log"));
  }
}

// procKilobytes returns the number after a key in meminfo form, or -1 when the key is absent.
// procField returns the text after the colon and whitespace. parseKernelRelease sets missing parts
// to zero, and an empty string gives figures summing to zero.
TEST(MachineInfo, ParsesProcAndKernelTexts) {
  std::string meminfo = "MemTotal:       16318204 kB\nMemFree:  1 kB\n";
  EXPECT_EQ(procKilobytes(meminfo, "MemTotal"), 16318204);
  EXPECT_EQ(procKilobytes(meminfo, "Missing"), -1);
  EXPECT_EQ(procField("model name\t: Intel(R) Xeon(R)\ncpu MHz\t\t: 2200.000\n", "cpu MHz"), "2200.000");
  int major, minor;
  long build;
  parseKernelRelease("6.1.0-18-amd64", major, minor, build);
  EXPECT_EQ(major, 6);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(build, 0);
  parseKernelRelease("5.15", major, minor, build);
  EXPECT_EQ(major * 100 + minor, 515);
  EXPECT_EQ(build, 0);
  parseKernelRelease("", major, minor, build);
  EXPECT_EQ(major + minor + build, 0);

  // This machine's own figures; the Windows resource figures it does not
  // have are said to be not available rather than made up.
  MachineInfo m = linuxMachineInfo("kit 1");
  EXPECT_FALSE(m.programPath.empty());
  EXPECT_GT(m.programSize, 0u);
  EXPECT_GT(m.totalMemory, 0u);
  EXPECT_GT(m.memoryHighest, 0u);
  EXPECT_FALSE(m.systemResources || m.gdiResources || m.userResources);
  LogInputs in;
  in.machine = m;
  const std::string text = buildErrorLog(openFault(), in);
  EXPECT_NE(text.find("   Free System resources: not available\r\n        GDI    resources: not available\r\n"
                      "        User   resources: not available\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find(" %\r\n"), std::string::npos);
  // Hardware memory is totalMemory in whole megabytes plus one, so 8589934592 bytes would print
  // 8193 megs.
  EXPECT_NE(text.find("   Hardware memory: " + std::to_string(m.totalMemory / 1048576 + 1) + " megs\r\n"),
            std::string::npos);
}
