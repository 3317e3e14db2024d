#include "installation.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "codes/code_tables.h"
#include "data/dbf/paths.h"
#include "data/runtime.h"
#include "kit/utf8.h"
#include "pictures.h"
#include "templates.h"
#include "shell/ini.h"
#include "shell/password.h"
#include "shell/permission.h"
#include "shell/settings.h"
#include "shell/var_sink.h"
#include "weighing/ticket_tables.h"

namespace wb::setup {

namespace fs = std::filesystem;
using dbf::FieldDef;

namespace {

struct TableDef {
  std::string folderVar;  // settings variable of its folder
  std::string name;
  std::vector<FieldDef> fields;
  std::string keyText;  // "" for no index
};

std::vector<TableDef> tables() {
  std::vector<TableDef> all;
  // The six code tables (Userlist among them) as the code-table screens define them.
  for (const codes::CodeTableDef& c : codes::codeTables()) all.push_back({"CDRV1", c.table, c.fields, "code"});
  std::vector<TableDef> rest = {
      {"CDRV1", "consec", {{"CSNO", 'N', 12, 0}}, ""},
      {"CDRV2", kWDataTable, wdataFields(), kWDataKeyText},
      {"CDRV2", kDetailTable, detailFields(), kDetailKeyText},
  };
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// Messages of the table layer go to standard error: the tool has no windows.
class StderrMessages final : public MessageService {
 public:
  void info(const std::string& text, const std::string& title) override { std::cerr << title << ": " << text << "\n"; }
  void alert(const std::string& text, const std::string& title) override { info(text, title); }
  bool yesNo(const std::string& text, const std::string& title) override {
    info(text, title);
    return false;
  }
};

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return !out.fail();
}

const char* kNotes =
    "Weighbridge station\r\n"
    "\r\n"
    "This installation was made by wb-setup. Add vehicle types, companies,\r\n"
    "products and transport contractors under Code Table before the first\r\n"
    "weighing. Users and their permissions are kept under Code Table, User Code.\r\n"
    "\r\n"
    "The printed ticket is laid out by TICKET.txt (left click on Print) and\r\n"
    "PRINT.txt (right click), the serial ticket by Ticket.Bar, and the daily\r\n"
    "report by DAILY.txt, all in this folder. Edit them to suit the station.\r\n";

// Appends one code-table row; false when the engine refuses.
bool appendRow(dbf::Area& a, const std::string& code, const std::string& name, const std::string& remarks) {
  return a.append() && a.putChar(a.fieldIndex("CODE"), code) && a.putChar(a.fieldIndex("NAME"), name) &&
         a.putChar(a.fieldIndex("REMARKS"), remarks) && a.commit();
}

// The starting templates, by file name below the table folder.
std::vector<std::pair<std::string, std::string>> startingTemplates() {
  return {{"TICKET.txt", ticketTemplate(kHalfPageLines)},
          {"PRINT.txt", ticketTemplate(kFullPageLines)},
          {"Ticket.Bar", serialTemplate()},
          {std::string(kDailyReportCode) + ".txt", dailyReportTemplate()}};
}

}  // namespace

std::string checkAdmin(const std::string& code, const std::string& password) {
  if (code.empty() || code.size() > 10) return "the administrator's code must be 1 to 10 characters";
  for (unsigned char c : code)
    if (c <= ' ' || c >= 0x7f) return "the administrator's code may hold only letters, digits and signs, no blanks";
  if (password.empty()) return "a password is needed";
  if (password.size() > static_cast<std::size_t>(kPasswordLength))
    return "the password can be at most 6 bytes long (the login takes six characters)";
  for (unsigned char c : password)
    if (c < ' ' || c == 0x7f) return "the password may not hold control characters";
  if (kit::utf8Truncate(password, password.size()) != password) return "the password is not valid UTF-8 text";
  return "";
}

InstallReport createInstallation(const InstallOptions& o) {
  InstallReport r;
  const std::string problem = checkAdmin(kit::asciiUpper(o.adminCode), o.password);
  if (!problem.empty()) {
    r.lines.push_back("error: " + problem);
    return r;
  }
  std::error_code ec;
  fs::create_directories(o.folder, ec);
  if (ec || !fs::is_directory(o.folder)) {
    r.lines.push_back("error: cannot create the folder " + o.folder);
    return r;
  }
  // Every stored path of the settings is relative to the installation folder.
  const fs::path before = fs::current_path();
  fs::current_path(o.folder, ec);
  if (ec) {
    r.lines.push_back("error: cannot enter the folder " + o.folder);
    return r;
  }
  struct Back {
    fs::path to;
    ~Back() {
      std::error_code e;
      fs::current_path(to, e);
    }
  } back{before};

  // The settings file with every key; the backup folder is a folder of the
  // installation rather than a floppy drive.
  const bool hadSettings = fs::exists("KOVRA.INI");
  MapVars vars;
  if (!hadSettings) {
    IniFile ini(settingsFileHostPath("KOVRA.INI"));
    ini.write("Path", "BackUp", ".\\BACKUP\\");
  }
  loadSettings("KOVRA.INI", vars);
  if (!fs::exists(settingsFileHostPath("KOVRA.INI"))) {
    r.lines.push_back("error: cannot write the settings file KOVRA.INI");
    return r;
  }
  r.lines.push_back(hadSettings ? "kept KOVRA.INI" : "made KOVRA.INI");
  for (const char* var : {"CDRV1", "CDRV2", "CDRV3", "CDRV4"}) {
    const std::string dir = resolvePath(vars.text(var).value_or(".\\"));
    fs::create_directories(dir, ec);
  }

  StderrMessages messages;
  Runtime rt(messages);
  dbf::Workspace& ws = rt.tables();
  bool ok = true;
  for (const TableDef& t : tables()) {
    const std::string stored = vars.text(t.folderVar).value_or(".\\") + t.name;
    const std::string host = resolvePath(stored + ".dbf");
    if (fs::exists(host)) {
      r.lines.push_back("kept " + t.name);
      continue;
    }
    ws.select(0);
    if (!ws.createTable(resolvePath(stored), t.fields) || !ws.open(resolvePath(stored), t.name, true)) {
      r.lines.push_back("error: cannot create table " + t.name);
      ok = false;
      continue;
    }
    dbf::Area& a = ws.current();
    if (!t.keyText.empty() && !a.createIndex(resolvePath(stored + ".ntx"), t.keyText, rt.compileKey(t.keyText))) {
      r.lines.push_back("error: cannot create the index of " + t.name);
      ok = false;
    }
    if (t.name == "consec") {
      ok = a.append() && a.putNum(a.fieldIndex("CSNO"), 1) && a.commit() && ok;
    } else if (t.name == "RepList") {
      // The report list of a new installation offers the daily report.
      if (appendRow(a, kDailyReportCode, kDailyReportName, "")) {
        r.lines.push_back(std::string("made report ") + kDailyReportCode);
      } else {
        r.lines.push_back(std::string("error: cannot write the report ") + kDailyReportCode);
        ok = false;
      }
    } else if (o.demo && !demoRows(t.name).empty()) {
      bool written = true;
      for (const DemoRow& row : demoRows(t.name)) written = appendRow(a, row.code, row.name, row.remarks) && written;
      if (written) {
        r.lines.push_back("filled " + t.name + " with demo rows");
      } else {
        r.lines.push_back("error: cannot write the demo rows of " + t.name);
        ok = false;
      }
    } else if (t.name == "Userlist") {
      auto stored = makeStoredPassword(o.password);
      if (!stored || !a.append() || !a.putChar(a.fieldIndex("CODE"), kit::asciiUpper(o.adminCode)) ||
          !a.putChar(a.fieldIndex("NAME"), o.adminName) || !a.putChar(a.fieldIndex("PASS_W"), stored->passW) ||
          !a.putChar(a.fieldIndex("PASS_H"), stored->passH) ||
          !a.putChar(a.fieldIndex("TRUSTEE"), std::string(kPermissionPositions, '6')) || !a.commit()) {
        r.lines.push_back("error: cannot write the administrator");
        ok = false;
      } else {
        r.lines.push_back("made user " + kit::asciiUpper(o.adminCode) + " with full permissions");
      }
    }
    a.unlock();
    ws.close();
    r.lines.push_back("made " + t.name);
  }

  const std::string library = resolvePath(vars.text("CDRV1").value_or(".\\") + "library\\");
  fs::create_directories(library, ec);
  int count = 0;
  const PictureSpec* pictures = libraryPictures(count);
  for (int i = 0; i < count; ++i) {
    const std::string path = resolvePath(vars.text("CDRV1").value_or(".\\") + "library\\" + pictures[i].file);
    if (fs::exists(path)) continue;
    if (!drawPicture(pictures[i], path)) {
      r.lines.push_back(std::string("error: cannot write picture ") + pictures[i].file);
      ok = false;
    }
  }
  // Starting templates; a template already there is the station's own.
  for (const auto& [file, text] : startingTemplates()) {
    const std::string path = resolvePath(vars.text("CDRV1").value_or(".\\") + file);
    if (fs::exists(path)) {
      r.lines.push_back("kept " + file);
    } else if (writeText(path, text)) {
      r.lines.push_back("made " + file);
    } else {
      r.lines.push_back("error: cannot write " + file);
      ok = false;
    }
  }
  const std::string notes = resolvePath(vars.text("CDRV1").value_or(".\\") + "DocFile.txt");
  if (!fs::exists(notes)) writeText(notes, kNotes);
  r.ok = ok;
  return r;
}

}  // namespace wb::setup
