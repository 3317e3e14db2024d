// What a new installation holds beside its tables: the starting templates,
// the daily report in the report list, and with --demo a few code rows.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "data/browse.h"
#include "install_fixture.h"
#include "shell/font_dialog.h"
#include "shell/settings_dialog.h"

using namespace wb;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Code and name of every row of a code table.
std::vector<std::pair<std::string, std::string>> rowsOf(Runtime& rt, const std::string& folder, const char* table) {
  std::vector<std::pair<std::string, std::string>> rows;
  rt.tables().select(0);
  EXPECT_TRUE(rt.access().OPEN(folder, table, "code", false, table, table));
  dbf::Area& a = rt.tables().current();
  for (a.goTop(); !a.eof(); a.skip(1))
    rows.emplace_back(trimBlanks(a.getChar(a.fieldIndex("CODE"))), trimBlanks(a.getChar(a.fieldIndex("NAME"))));
  rt.tables().closeAll();
  return rows;
}

class NewInstallation : public wbtest::InstallationTest {};

TEST_F(NewInstallation, WritesTheStartingTemplatesAndListsTheDailyReport) {
  install(false);
  for (const char* file : {"TICKET.txt", "PRINT.txt", "Ticket.Bar", "DAILY.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(folder + file)) << file;
    // Template lines are loaded into 400-byte (serial: 200-byte) work fields.
    std::istringstream lines(readFile(folder + file));
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 200u) << file << ": " << l;
  }
  const auto reports = rowsOf(rt, folder, "RepList");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, "DAILY");
  // Without --demo the other code tables stay empty.
  for (const char* t : {"Cartype", "Company", "Product", "Subcon"}) EXPECT_TRUE(rowsOf(rt, folder, t).empty()) << t;
}

TEST_F(NewInstallation, DemoFillsTheCodeTablesInCodeOrder) {
  install(true);
  const struct {
    const char* table;
    const char* code;
    const char* nameHas;
  } cases[] = {
      {"Cartype", "6W", "6-wheel"},
      {"Company", "C001", "บริษัท"},
      {"Product", "P01", "Paddy rice"},
      {"Subcon", "S01", "ขนส่ง"},
  };
  for (const auto& c : cases) {
    const auto rows = rowsOf(rt, folder, c.table);
    ASSERT_GE(rows.size(), 2u) << c.table;
    bool found = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) {
        EXPECT_LT(rows[i - 1].first, rows[i].first) << c.table << " index order";
      }
      if (rows[i].first == c.code) found = rows[i].second.find(c.nameHas) != std::string::npos;
    }
    EXPECT_TRUE(found) << c.table << " " << c.code;
  }
}

// A second run keeps the station's own templates and rows.
TEST_F(NewInstallation, NeverWritesOverWhatIsThere) {
  install(true);
  std::ofstream(folder + "TICKET.txt", std::ios::binary) << "H SAYR1    10    10 'own'\r\n";
  std::filesystem::remove(folder + "DAILY.txt");
  setup::InstallOptions o;
  o.folder = dir.str();
  o.password = "secret";
  o.demo = true;
  const setup::InstallReport again = setup::createInstallation(o);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(readFile(folder + "TICKET.txt"), "H SAYR1    10    10 'own'\r\n");
  EXPECT_TRUE(std::filesystem::exists(folder + "DAILY.txt"));  // a missing one comes back
  EXPECT_EQ(rowsOf(rt, folder, "RepList").size(), 1u);
  EXPECT_EQ(rowsOf(rt, folder, "Product").size(), 4u);
}

// The tool as run.sh runs it for its demo installation.
TEST(SetUpTool, DemoOptionFillsTheCodeTables) {
  const std::string tool = std::string(WB_TEST_BIN_DIR) + "/tools/setup/wb-setup";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "wb-setup not built";
  wbtest::TempDir dir;
  const std::string site = dir.str() + "/demo";
  const auto run = [&](const std::string& args) {
    return std::system(("'" + tool + "' '" + site + "' " + args + " >/dev/null 2>&1").c_str());
  };
  EXPECT_NE(run("--password pw --demo --bogus"), 0);  // an unknown option makes nothing
  EXPECT_FALSE(std::filesystem::exists(site));
  ASSERT_EQ(run("--admin ADMIN --password pw --demo"), 0);
  for (const char* file : {"TICKET.txt", "PRINT.txt", "Ticket.Bar", "DAILY.txt"})
    EXPECT_TRUE(std::filesystem::exists(site + "/" + file)) << file;
  wbtest::RecordingMessages messages;
  Runtime rt(messages);
  EXPECT_EQ(rowsOf(rt, site + "/", "Cartype").size(), 4u);
  EXPECT_EQ(rowsOf(rt, site + "/", "Subcon").size(), 2u);
  EXPECT_EQ(rowsOf(rt, site + "/", "RepList").size(), 1u);
}

// The settings the set-up tool writes are the ones the program keeps: the
// settings dialog closed untouched, and the font dialog cancelled, leave the
// file byte for byte as it was made (no font height raised to its minimum,
// no value rewritten in another form).
TEST_F(NewInstallation, FirstSaveKeepsTheSettingsAsMade) {
  install(false);
  const std::string ini = folder + "KOVRA.INI";
  const std::string made = readFile(ini);
  // The starting fonts are above their minimums.
  for (const char* key : {"Height1", "Height2", "Height3", "Height4", "Height5", "Height6"})
    EXPECT_EQ(IniFile(settingsFileHostPath(ini)).read("Font", key).value_or("").rfind('-', 0), std::string::npos)
        << key;
  // The program runs in the installation, whose stored folders are relative to it.
  struct InFolder {
    char before[4096];
    explicit InFolder(const std::string& to) {
      if (!getcwd(before, sizeof before)) before[0] = 0;
      EXPECT_EQ(chdir(to.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(chdir(before), 0); }
  } inFolder(folder);
  MapVars vars;
  loadSettings("KOVRA.INI", vars);
  EXPECT_EQ(readFile(ini), made) << "starting the program changed the settings file";
  struct Untouched : SettingsView {
    int shown = 0;
    void show(SettingsDialogController&) override { ++shown; }
  } view;
  VARSET(rt, vars, view);
  EXPECT_EQ(view.shown, 1);
  EXPECT_EQ(readFile(ini), made) << "the first Save of the settings dialog changed the settings file";
  struct Cancel : FontChooser {
    std::optional<kit::FontSpec> choose(const kit::FontSpec&) override { return std::nullopt; }
  } cancel;
  for (int slot = 0; slot <= 6; ++slot) FONTSEL(slot, vars, cancel);
  EXPECT_EQ(readFile(ini), made) << "a cancelled font dialog changed the settings file";
}

}  // namespace
