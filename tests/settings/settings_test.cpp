/*
 * Exercises the settings start-up: loadSettings reads the settings file, or creates it from the
 * golden first-start text, and fills a MapVars with texts and numbers as the key table directs.
 * SAVEINI and saveFontSettings then write chosen keys back through IniFile. Most tests build their
 * file in a TempDir, often with startFile, which copies the golden text and applies hand edits;
 * they then check the variables in memory and the file's bytes, inode and folder entries. Checks
 * that need restricted rights run inside runUnprivileged, and the count of failures becomes the
 * child's result.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "shell/ini.h"
#include "shell/labels.h"
#include "settings/settings_test_util.h"

namespace {

using wb::IniFile;
using wb::MapVars;
using wbtest::readFile;
using wbtest::TempDir;
using wbtest::writeFile;

std::string golden() {
  // WB_SOURCE_DIR, when set, overrides the folder compiled in as WB_SETTINGS_TEST_DIR, so the
  // tests can find the golden file from another working tree.
  const char* src = std::getenv("WB_SOURCE_DIR");
  std::string folder = src ? std::string(src) + "/tests/settings" : std::string(WB_SETTINGS_TEST_DIR);
  std::optional<std::string> g = readFile(folder + "/first-start.ini");
  // A missing golden file is recorded as a failure and gives an empty string, so later comparisons
  // fail instead of dereferencing an empty optional.
  EXPECT_TRUE(g) << "golden first-start file not found in " << folder;
  return g.value_or("");
}

// One hand change (section, key, new text) applied to the file before a start.
struct Edit {
  std::string section, key, value;
};

// A settings file as a first start writes it, with some keys changed by hand.
std::string startFile(const TempDir& dir, const std::vector<Edit>& edits) {
  std::string path = dir / "KOVRA.INI";
  writeFile(path, golden());
  // Each edit opens its own IniFile, so every edit is a separate single write; a refused write is
  // recorded but the remaining edits still run.
  for (const Edit& e : edits) EXPECT_TRUE(IniFile(path).write(e.section, e.key, e.value));
  return path;
}

// The marker makes a missing variable fail visibly against an expected empty string instead of
// comparing equal to it.
std::string textOf(const MapVars& v, const char* name) { return v.text(name).value_or("<no text>"); }

TEST(SettingsTable, HoldsEveryKeyOnceInFileOrder) {
  auto keys = wb::settingKeys();
  EXPECT_EQ(keys.size(), 192u);
  std::vector<std::string_view> sections;
  std::set<std::string_view> variables;
  size_t labels = 0, months = 0, saveini = 0, fonts = 0;
  for (const wb::KeyDef& k : keys) {
    // A section is added only when it differs from the previous key's, so a section split across
    // the table would appear twice and break the order check below.
    if (sections.empty() || sections.back() != k.section) sections.push_back(k.section);
    // insert reports false for a name already in the set, so a variable used by two keys fails
    // here.
    EXPECT_TRUE(variables.insert(k.variable).second) << k.variable;
    labels += k.kind == wb::KeyKind::Label;
    months += k.kind == wb::KeyKind::MonthList;
    saveini += (k.writeBack & wb::kSaveIni) != 0;
    fonts += (k.writeBack & wb::kFontSelection) != 0;
    if (k.kind == wb::KeyKind::Label) {
      // Exactly one comma means every built-in label carries two language items.
      EXPECT_EQ(std::count(k.builtin.begin(), k.builtin.end(), ','), 1) << k.variable;
    }
  }
  EXPECT_EQ(sections, (std::vector<std::string_view>{"Main", "Font", "Path", "Comm", "Misc", "Cond", "Check",
                                                     "Format", "mMenu", "mSub1", "mSub2", "mProc", "mButt",
                                                     "mMess", "mDial", "mRepo"}));
  // Labels and month lists together cover 115 of the 192 keys; the write-back counts test bits of
  // a mask, so one key may count in both saveini and fonts.
  EXPECT_EQ(labels + months, 115u);
  EXPECT_EQ(months, 3u);
  EXPECT_EQ(saveini, 42u);
  EXPECT_EQ(fonts, 21u);
}

TEST(SettingsPath, FirstArgumentOrDefaultWithIniRule) {
  const char* none[] = {"weighbridge"};
  const char* one[] = {"weighbridge", "D:\\SITE\\STATION2"};
  // With no argument the default is a relative path in backslash form; a given first argument is
  // returned unchanged.
  EXPECT_EQ(wb::settingsPathFromArgs(1, none), ".\\KOVRA.INI");
  EXPECT_EQ(wb::settingsPathFromArgs(2, one), "D:\\SITE\\STATION2");

  TempDir dir;
  // An existing lowercase file lets the third case show that a backslash path with other letter
  // case resolves to it.
  writeFile(dir / "kovra.ini", "");
  struct Case {
    std::string varfile, host;
  } cases[] = {
      {dir / "site", dir / "site.ini"},                // no dot at all: ".ini" appended
      {dir / "site.cfg", dir / "site.cfg"},            // a dot: used as it is
      {dir.path() + "\\KOVRA.INI", dir / "kovra.ini"},  // "\" and case resolved
  };
  for (const Case& c : cases) EXPECT_EQ(wb::settingsFileHostPath(c.varfile), c.host) << c.varfile;
  // A relative default keeps its dot (".\"), so nothing is appended to it.
  EXPECT_EQ(wb::settingsFileHostPath(".\\KOVRA"), "./KOVRA");
}

TEST(SettingsPath, PathWithoutDotReadsAndWritesWithIni) {
  TempDir dir;
  MapVars vars;
  // A path without a dot: VARFILE keeps the name as given, while the file itself is created with
  // ".ini" appended and nothing appears under the bare name.
  wb::loadSettings(dir / "station", vars);
  EXPECT_EQ(textOf(vars, "VARFILE"), dir / "station");
  EXPECT_EQ(readFile(dir / "station.ini"), golden());
  EXPECT_FALSE(readFile(dir / "station"));
}

// Counts the files of a folder that were written and closed, and the files
// renamed into it, from the moment it is made.
class FolderWrites {
 public:
  // Only events after construction are seen, so the watcher must exist before loadSettings runs;
  // if inotify_init1 fails, fd_ stays negative and count's read fails at once, giving 0.
  explicit FolderWrites(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  }
  ~FolderWrites() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Events since the last call.
  int count() {
    int n = 0;
    alignas(inotify_event) char buf[16384];
    // With IN_NONBLOCK, read returns -1 once the queue is empty, which ends the loop instead of
    // blocking.
    for (ssize_t got; (got = ::read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) ++n;
    return n;
  }

 private:
  int fd_;
};

// A first start writes the whole file in one go (one temporary file written,
// one rename), byte for byte the golden file; a second start writes nothing.
TEST(FirstStart, WritesTheGoldenFileOnceAndASecondStartChangesNothing) {
  TempDir dir;
  std::string path = dir / "KOVRA.INI";
  FolderWrites writes(dir.path());
  MapVars first;
  wb::loadSettings(path, first);
  ASSERT_EQ(readFile(path), golden());
  EXPECT_EQ(wbtest::entriesIn(dir.path()), 1u);
  // Closing the written temporary file gives one event and renaming it over the target gives the
  // other; any extra write or rename raises the count.
  EXPECT_EQ(writes.count(), 2) << "one file written and one rename";

  // The inode is taken so that a second start replacing the file by rename is caught even when the
  // new bytes are identical.
  ino_t inode = wbtest::inodeOf(path);
  MapVars second;
  wb::loadSettings(path, second);
  EXPECT_EQ(readFile(path), golden());
  EXPECT_EQ(wbtest::inodeOf(path), inode) << "the second start rewrote the file";
  EXPECT_EQ(writes.count(), 0);
}

TEST(FirstStart, VariablesHoldThaiLabelsAndConvertedNumbers) {
  TempDir dir;
  MapVars vars;
  wb::loadSettings(dir / "KOVRA.INI", vars);
  // 204 is the 192 table keys, plus VARFILE, plus the eleven messages checked below.
  EXPECT_EQ(vars.size(), 204u);  // every key, VARFILE and the program's own eleven messages
  // The program's own messages come in the station's language (Thai by default).
  EXPECT_EQ(vars.text("MMESS_NOTAVAIL"), "ฟังก์ชันนี้ไม่มีในโปรแกรมรุ่นนี้");
  EXPECT_EQ(vars.text("MMESS_NOEDITOR"), "ไม่พบโปรแกรมแก้ไขข้อความในเครื่องนี้");
  // Those of a write that failed, too.
  EXPECT_EQ(vars.text("MMESS_NOTSAVED"), "ไม่ได้บันทึก! ข้อมูลยังอยู่บนหน้าจอ: บันทึกอีกครั้งเมื่อแก้ไขสาเหตุแล้ว");
  EXPECT_EQ(vars.text("MMESS_NOTWRITTEN"), "ไม่ได้เขียนข้อมูล! ตารางยังคงเหมือนเดิม");
  EXPECT_EQ(vars.text("MMESS_ROWSKEPT"), "ไม่ได้เขียนข้อมูล! ข้อมูลยังคงเหมือนที่แสดงไว้");
  EXPECT_EQ(vars.text("MMESS_NOTSTORED"), "ไม่ได้จัดเก็บ! ข้อมูลผู้ใช้ยังคงเหมือนเดิม");
  EXPECT_EQ(vars.text("MMESS_REPWRITE"), "เขียนข้อมูลไม่ได้ จึงไม่พิมพ์รายงาน");
  EXPECT_EQ(vars.text("MMESS_JNLBUSY"), "สถานีอื่นกำลังแก้ไขตั๋วที่บันทึกไว้และยังทำไม่เสร็จ");
  EXPECT_EQ(vars.text("MMESS_REPBUSY"), "สถานีอื่นกำลังบันทึกตั๋วอยู่ จึงไม่พิมพ์รายงาน โปรดลองอีกครั้งในอีกสักครู่");
  EXPECT_EQ(vars.text("MMESS_REPHALF"), "ไม่สามารถคืนสภาพตั๋วที่สถานีอื่นบันทึกค้างไว้ได้ จึงไม่พิมพ์รายงาน");
  EXPECT_EQ(vars.text("MMESS_INIWRITE"), "ไม่ได้เขียนแฟ้ม! ค่าที่ตั้งไว้ใช้ได้จนกว่าจะปิดโปรแกรม");

  struct Text {
    const char* var;
    std::string value;
  } texts[] = {
      {"MMENU_PROCESS", "ส่วนบันทึกการชั่ง"},
      {"MMENU_TITLE", "โปรแกรมเครื่องชั่ง"},
      {"MSUB1_NOTE", "NotePad"},
      {"MPROC_IDCODE", "รหัสข้อมูล"},
      {"MREPO_TOT", "ยอดรวมทั้งหมด"},
      {"MMESS_MONTH2",
       "มกราคม,กุมภาพันธ์,มีนาคม,เมษายน,พฤษภาคม,มิถุนายน,กรกฏาคม,สิงหาคม,กันยายน,ตุลาคม,พฤศจิกายน,ธันวาคม"},
      {"MMESS_MONTH1", "January,Febuary,March,April,May,June,July,August,September,October,November,December"},
      {"CHEIGHT0", "-10"},  // no minimum
      {"CHEIGHT1", "-16"},  // raised in memory; the file keeps "-10"
      {"CHEIGHT3", "-16"},
      {"CHEIGHT4", "30"},  // passes, keeps its sign
      {"CHLINE", ""},
      {"CHADDR1", "DORVEX CO.,LTD."},
      {"CDRV4", ".\\WORK\\"},
      {"CBARCODE", "1,9600,N,8,1"},
      {"FMPRICE", "999,999,999.99"},
  };
  // Each text must match exactly; a missing variable shows up as the marker from textOf.
  for (const Text& t : texts) EXPECT_EQ(textOf(vars, t.var), t.value) << t.var;

  struct Number {
    const char* var;
    double value;
    int decimals;
  } numbers[] = {
      {"CLANG", 2, 0}, {"CAMTDEC", 2, 0}, {"CPRCDEC", 2, 0}, {"NFONTRATIO", 1, 0}, {"CPRNFAC", 2, 1},
  };
  for (const Number& n : numbers) {
    std::optional<wb::NumberVar> got = vars.number(n.var);
    ASSERT_TRUE(got) << n.var;
    // Exact comparison of doubles holds here because every expected value is a whole number.
    EXPECT_EQ(got->value, n.value) << n.var;
    EXPECT_EQ(got->decimals, n.decimals) << n.var;
  }
  // The file keeps the stored Height1 of -10 while CHEIGHT1 above reads -16, so the minimum is
  // applied only in memory.
  EXPECT_NE(readFile(dir / "KOVRA.INI")->find("\r\nHeight1=-10\r\n"), std::string::npos);
}

// Language chooses an item of a comma-separated label: 1 the first, 2 the second, 3 a third. A
// label lacking that item gives an empty caption; with Language 1 a value without a comma is used
// whole. Month lists are never cut.
TEST(Start, LanguageCutsLabelsAndKeepsMonthLists) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::vector<std::pair<const char*, std::string>> expected;
  } cases[] = {
      {"English", {{"Main", "Language", "1"}},
       {{"MMENU_PROCESS", "Weighing Process"}, {"MMENU_TITLE", "KOVRA SOFTWARE"}, {"MSUB1_NOTE", "NotePad"}}},
      {"Thai", {{"Main", "Language", "2"}}, {{"MMENU_PROCESS", "ส่วนบันทึกการชั่ง"}, {"MSUB1_NOTE", "NotePad"}}},
      {"a third language with two items is empty",
       {{"Main", "Language", "3"}, {"mMenu", "Title", "KOVRA,โปรแกรม,Waage"}},
       {{"MMENU_PROCESS", ""}, {"MMENU_TITLE", "Waage"}}},
      {"a value without a comma",
       {{"Main", "Language", "2"}, {"mMenu", "Title", "ONLY ENGLISH"}},
       {{"MMENU_TITLE", ""}}},
      {"a value without a comma, English", {{"Main", "Language", "1"}, {"mMenu", "Title", "ONLY ENGLISH"}},
       {{"MMENU_TITLE", "ONLY ENGLISH"}}},
      {"a blank after the comma stays", {{"Main", "Language", "2"}, {"mMenu", "Title", "Title, ชื่อ "}},
       {{"MMENU_TITLE", " ชื่อ"}}},  // the reader drops the blank at the end of the line only
      {"a language that is not whole gives empty captions", {{"Main", "Language", "1.5"}},
       {{"MMENU_PROCESS", ""}}},
      {"month lists stay whole in any language", {{"Main", "Language", "1"}},
       {{"MMESS_MONTH3", "January,Febuary,March,April,May,June,July,August,September,October,November,December"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MapVars vars;
    wb::loadSettings(startFile(dir, c.edits), vars);
    for (const auto& [var, value] : c.expected) EXPECT_EQ(textOf(vars, var), value) << var;
    wb::VarLabelSource labels(vars);
    // For a variable that exists, VarLabelSource must give that variable's text rather than the
    // fallback "Exit".
    EXPECT_EQ(labels.label("MMENU_EXIT", "Exit"), textOf(vars, "MMENU_EXIT"));
  }
}

TEST(Start, EmptyLanguageStaysEmptyAndEmptiesCaptions) {
  TempDir dir;
  std::string path = startFile(dir, {{"Main", "Language", ""}});
  std::string before = *readFile(path);
  MapVars vars;
  wb::loadSettings(path, vars);
  // An empty Language is neither filled in nor rewritten by the start, yet reads as the number 0,
  // which empties every label while month lists keep their text.
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(vars.number("CLANG")->value, 0);
  EXPECT_EQ(textOf(vars, "MMENU_PROCESS"), "");
  EXPECT_EQ(textOf(vars, "MBUTT_OK"), "");
  EXPECT_NE(textOf(vars, "MMESS_MONTH1"), "");
}

TEST(Start, NumericConversions) {
  struct Case {
    Edit edit;
    const char* var;
    double value;
    int decimals;
  } cases[] = {
      {{"Font", "Ratio", "5"}, "NFONTRATIO", 2, 0},
      {{"Font", "Ratio", "0.5"}, "NFONTRATIO", 1, 0},
      {{"Font", "Ratio", "-1.5"}, "NFONTRATIO", 1.5, 1},
      {{"Font", "Ratio", "wide"}, "NFONTRATIO", 1, 0},
      {{"Misc", "Factor", "0.5"}, "CPRNFAC", 1, 0},
      {{"Misc", "Factor", "2.50"}, "CPRNFAC", 2.5, 2},
      {{"Misc", "Factor", "3"}, "CPRNFAC", 3, 0},
      {{"Misc", "Factor", "x"}, "CPRNFAC", 1, 0},
      {{"Format", "AmtDec", "x"}, "CAMTDEC", 0, 0},
      {{"Format", "PrcDec", "3 digits"}, "CPRCDEC", 3, 0},
      {{"Main", "Language", "1"}, "CLANG", 1, 0},
      {{"Main", "Language", "-2"}, "CLANG", -2, 0},
      {{"Main", "Language", "English"}, "CLANG", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit.key + "=" + c.edit.value);
    TempDir dir;
    MapVars vars;
    wb::loadSettings(startFile(dir, {c.edit}), vars);
    std::optional<wb::NumberVar> n = vars.number(c.var);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->value, c.value);
    EXPECT_EQ(n->decimals, c.decimals);
  }
}

// A height that is smaller than its key's minimum, or not a number, becomes the negative minimum
// (Height4=12 gives -30, Height2=-15 gives -16). One at or past the minimum keeps its sign
// (Height4=30, Height1=16), and Height0 has no minimum (2 stays 2).
TEST(Start, FontHeightMinimums) {
  struct Case {
    const char* key;
    const char* stored;
    const char* var;
    const char* expected;
  } cases[] = {
      {"Height4", "12", "CHEIGHT4", "-30"},    {"Height4", "-45", "CHEIGHT4", "-45"},
      {"Height4", "30", "CHEIGHT4", "30"},     {"Height6", "-29.9", "CHEIGHT6", "-30"},
      {"Height1", "big", "CHEIGHT1", "-16"},   {"Height1", "16", "CHEIGHT1", "16"},
      {"Height2", "-15", "CHEIGHT2", "-16"},   {"Height0", "2", "CHEIGHT0", "2"},
      {"Height3", "", "CHEIGHT3", "-16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    TempDir dir;
    std::string path = startFile(dir, {{"Font", c.key, c.stored}});
    MapVars vars;
    wb::loadSettings(path, vars);
    EXPECT_EQ(textOf(vars, c.var), c.expected);
    // Each stored height must read back unchanged, proving the start never writes a raised height.
    EXPECT_EQ(IniFile(path).read("Font", c.key), c.stored) << "start-up wrote a raised height";
  }
}

// Neither a read-only folder nor a path through a file stops the start: every
// setting keeps its default in memory and nothing is written or lost.
TEST(Start, UnwritableFolderKeepsDefaultsAndLosesNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "empty");
  std::filesystem::create_directory(dir / "edited");
  std::string edited = dir / "edited/KOVRA.INI";
  const std::string handEdited = "[Main]\r\nLanguage=1\r\n";
  writeFile(edited, handEdited);
  ::chmod(edited.c_str(), 0444);
  ::chmod((dir / "empty").c_str(), 0555);
  ::chmod((dir / "edited").c_str(), 0555);
  ::chmod(dir.path().c_str(), 0755);

  // The child runs without root rights so that the read-only modes set above actually bind, and
  // its failure count becomes its exit status.
  int rc = wbtest::runUnprivileged([&] {
    int fails = 0;
    auto expect = [&](bool ok, const char* what) {
      if (!ok) std::fprintf(stderr, "failed: %s\n", what), ++fails;
    };
    MapVars fresh;
    // A start in an empty read-only folder still fills every default and creates no file.
    wb::loadSettings(dir / "empty/KOVRA.INI", fresh);
    expect(fresh.text("MMENU_PROCESS") == "ส่วนบันทึกการชั่ง", "Thai default label");
    expect(fresh.text("CHEIGHT1") == "-16", "font minimum");
    expect(fresh.number("CPRNFAC")->decimals == 1, "factor");
    expect(wbtest::entriesIn(dir / "empty") == 0, "nothing created");

    MapVars kept;
    // A read-only hand-edited file is used as it stands: its Language 1 picks English labels, and
    // nothing is added to it.
    wb::loadSettings(edited, kept);
    expect(kept.text("MMENU_PROCESS") == "Weighing Process", "stored language used");
    expect(readFile(edited) == handEdited, "file unchanged");
    expect(wbtest::entriesIn(dir / "edited") == 1, "no stray file");
    return fails;
  });
  EXPECT_EQ(rc, 0);

  // A path through a plain file cannot be created; the start falls back to defaults, such as
  // CDRV1, and the blocking file keeps its byte.
  writeFile(dir / "plain", "x");
  MapVars vars;
  wb::loadSettings(dir / "plain/KOVRA.INI", vars);
  EXPECT_EQ(textOf(vars, "CDRV1"), ".\\");
  EXPECT_EQ(readFile(dir / "plain"), "x");
}

// What SAVEINI writes into a file that does not exist shows exactly its keys,
// their order and their formats.
TEST(Saveini, WritesExactlyItsKeys) {
  TempDir dir;
  MapVars vars;
  wb::loadSettings(dir / "KOVRA.INI", vars);
  // SAVEINI writes to the file named by VARFILE, so redirecting it shows exactly what SAVEINI
  // itself emits into a file that does not exist.
  vars.setText("VARFILE", dir / "NEW.INI");
  wb::SAVEINI(vars);
  // The lines count 6 Main, 24 Font (seven font, width and height triples plus three pens), 4
  // Path, 2 Comm and 6 Misc: the 42 kSaveIni keys. Heights 1 to 3 appear as -16 because the values
  // held in memory, already raised, are written.
  EXPECT_EQ(readFile(dir / "NEW.INI"),
            "[Main]\r\nName=\r\nAddress1=DORVEX CO.,LTD.\r\nAddress2=VELANTA\r\nAddress3=THAILAND\r\n"
            "Tax ID=12345678\r\nLanguage=2\r\n"
            "[Font]\r\nFont0=MS Sans Serif\r\nWidth0=0\r\nHeight0=-10\r\n"
            "Font1=EucrosiaUPC\r\nWidth1=0\r\nHeight1=-16\r\n"
            "Font2=EucrosiaUPC\r\nWidth2=0\r\nHeight2=-16\r\n"
            "Font3=EucrosiaUPC\r\nWidth3=0\r\nHeight3=-16\r\n"
            "Font4=EucrosiaUPC\r\nWidth4=8\r\nHeight4=30\r\n"
            "Font5=EucrosiaUPC\r\nWidth5=16\r\nHeight5=50\r\n"
            "Font6=EucrosiaUPC\r\nWidth6=24\r\nHeight6=80\r\n"
            "Pen1=1\r\nPen2=3\r\nPen3=6\r\n"
            "[Path]\r\nTable=.\\\r\nExe=.\\\r\nBackUp=A:\\\r\nWork=.\\WORK\\\r\n"
            "[Comm]\r\nDefault=1\r\nBaudRate=1200\r\n"
            "[Misc]\r\nPageL=60\r\nPrinter=Y\r\nCarry=N\r\nFactor=2.0\r\nTicket=NY\r\nFeed=5\r\n");
}

TEST(Saveini, LanguageAsOneDigitAndFactorWithItsDecimals) {
  struct Case {
    const char* key;
    const char* stored;
    const char* written;
  } cases[] = {
      {"Language", "1", "1"},   {"Language", "", "0"},       {"Language", "Thai", "0"},
      {"Language", "03", "3"},  {"Language", "12", "12"},    {"Language", "-1", "-1"},
      {"Language", "2.5", "2.5"},
      {"Factor", "2.0", "2.0"}, {"Factor", "3", "3"},        {"Factor", "0.5", "1"},
      {"Factor", "2.50", "2.50"}, {"Factor", "x", "1"},      {"Factor", "02.5", "2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    TempDir dir;
    // Language lives in Main and Factor in Misc.
    const char* section = std::string_view(c.key) == "Language" ? "Main" : "Misc";
    std::string path = startFile(dir, {{section, c.key, c.stored}});
    MapVars vars;
    wb::loadSettings(path, vars);
    wb::SAVEINI(vars);
    // Language is written as a whole number when it is one ("03" gives "3", empty or text gives
    // "0"), otherwise in its own form ("2.5"). Factor keeps the decimals counted at loading
    // ("2.50"), "02.5" becomes "2.5", and values loaded as 1 are written as "1".
    EXPECT_EQ(IniFile(path).read(section, c.key), c.written);
  }
}

// SAVEINI replaces only the lines of its own keys whose value changed; every
// other byte of a hand-edited file stays, LF line ends and comments included.
TEST(Saveini, KeepsHandEditedKeysItDoesNotOwn) {
  TempDir dir;
  std::string path = dir / "KOVRA.INI";
  std::string handEdited = golden();
  auto replace = [](std::string& s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    // ASSERT inside the lambda leaves only the lambda, so a missing pattern fails the test but the
    // following steps still run.
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
  };
  replace(handEdited, "[Cond]\r\nCarType=\r\n", "; station 2\n[Cond]\nCarType = IIF(CGROSS>0,\"A\",\"B\")  \n");
  replace(handEdited, "Process=Weighing Process,ส่วนบันทึกการชั่ง\r\n", "Process=Weigh,ชั่ง,Wiegen\n");
  replace(handEdited, "Stable=4\r\n", "Stable = 6\n");
  replace(handEdited, "Default=1\r\n", "default = 1\n");
  handEdited += "[Local]\nNote=ข้อความ\n";
  writeFile(path, handEdited);

  MapVars vars;
  wb::loadSettings(path, vars);
  // A start on a file that already holds every key writes nothing, even with LF endings and extra
  // sections.
  ASSERT_EQ(readFile(path), handEdited) << "start-up changed a hand-edited file";

  vars.setText("CHLINE", "บริษัท ตัวอย่าง จำกัด");
  vars.setText("CCPORT", "2");
  vars.setNumber("CLANG", 1, 0);
  wb::SAVEINI(vars);

  // Only owned keys whose values changed are rewritten, and each gets CRLF whatever its old ending
  // was. "default = 1" keeps its key text and the blank before "=" but takes the new value, while
  // Stable, Process and CarType stay as hand-edited.
  std::string expected = handEdited;
  replace(expected, "Name=\r\n", "Name=บริษัท ตัวอย่าง จำกัด\r\n");
  replace(expected, "Language=2\r\n", "Language=1\r\n");
  replace(expected, "default = 1\n", "default =2\r\n");
  for (const char* h : {"Height1", "Height2", "Height3"})
    replace(expected, std::string(h) + "=-10\r\n", std::string(h) + "=-16\r\n");
  EXPECT_EQ(readFile(path), expected);
}

// saveFontSettings writes the font-selection keys from memory: Font4 takes its new name, and
// Height5 set to 12 is stored as -30 after the minimum. Height1 becomes the raised -16, while the
// changed pen and Name are left as they were.
TEST(FontSelection, WritesOnlyTheFontKeys) {
  TempDir dir;
  std::string path = dir / "KOVRA.INI";
  MapVars vars;
  wb::loadSettings(path, vars);
  vars.setText("CFONT4", "Tahoma");
  vars.setText("CHEIGHT5", "12");
  vars.setText("CPEN1", "9");
  vars.setText("CHLINE", "X");
  wb::saveFontSettings(vars);
  IniFile ini(path);
  EXPECT_EQ(ini.read("Font", "Font4"), "Tahoma");
  EXPECT_EQ(ini.read("Font", "Height5"), "-30");
  EXPECT_EQ(ini.read("Font", "Height1"), "-16");
  EXPECT_EQ(ini.read("Font", "Pen1"), "1");
  EXPECT_EQ(ini.read("Main", "Name"), "");
}

}  // namespace
