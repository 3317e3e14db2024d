/*
 * Builds or upgrades a weighbridge installation in one folder. It writes the settings file, the
 * folders they name, the tables from codeTables() plus consec and the tables named by kWDataTable
 * and kDetailTable, library pictures, starting templates and a notes file. It then hands whatever
 * it created to a group. createInstallation works from inside the installation folder, because
 * stored paths are relative to it, and adds a readable line per action to InstallReport. Existing
 * tables are widened by addMissingFields rather than replaced, and setPassword rewrites one user's
 * password when a reset code is given.
 */
#include "installation.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "codes/code_tables.h"
#include "data/browse.h"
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

// One table to make: folderVar picks the configured folder that holds it, and keyText is the index
// key expression the runtime compiles.
struct TableDef {
  std::string folderVar;  // settings variable of its folder
  std::string name;
  std::vector<FieldDef> fields;
  std::string keyText;  // "" for no index
};

// Lists the code tables first, all in the CDRV1 folder keyed on "code". Then come consec (a single
// numeric CSNO field, no index) in CDRV1, and the kWDataTable and kDetailTable tables in CDRV2.
// createInstallation handles them in this order.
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
  // Every yes/no question gets the answer no, without waiting for input.
  bool yesNo(const std::string& text, const std::string& title) override {
    info(text, title);
    return false;
  }
};

// Binary mode keeps the CR LF line ends of the texts as written; checking fail() after close also
// catches a failed flush.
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
  // Stops at the first refused step; commit is reached only after all three fields were put.
  return a.append() && a.putChar(a.fieldIndex("CODE"), code) && a.putChar(a.fieldIndex("NAME"), name) &&
         a.putChar(a.fieldIndex("REMARKS"), remarks) && a.commit();
}

// The starting templates, by file name below the table folder.
std::vector<std::pair<std::string, std::string>> startingTemplates() {
  return {{"TICKET.txt", ticketTemplate(kTicketLines)},
          {"PRINT.txt", ticketTemplate(kPrintLines)},
          {"Ticket.Bar", serialTemplate()},
          {std::string(kDailyReportCode) + ".txt", dailyReportTemplate()}};
}

// Gives "a, b, c" for the report lines, and "" for an empty list.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Every file and folder below `root`, as paths relative to it.
std::set<fs::path> entriesBelow(const fs::path& root) {
  // Stops quietly at the first iteration error and returns what was gathered so far. Paths are
  // relative to root, so "./BACKUP" becomes "BACKUP".
  std::set<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    out.insert(fs::relative(it->path(), root, ec));
  return out;
}

// Gives the paths to the group: folders 2770 (what is made in them later
// takes the group), files 0660.
bool shareWithGroup(const std::vector<fs::path>& paths, gid_t group) {
  bool ok = true;
  for (const fs::path& p : paths) {
    struct stat st;
    // Paths that cannot be read and symbolic links are skipped, so no link passes the change on to
    // its target.
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    // A uid of -1 leaves the owner as it is, and chown is skipped when the group already matches;
    // the mode is set every time.
    if (st.st_gid != group && ::chown(p.c_str(), static_cast<uid_t>(-1), group) != 0) ok = false;
    if (::chmod(p.c_str(), S_ISDIR(st.st_mode) ? 02770 : 0660) != 0) ok = false;
  }
  return ok;
}

// A table made by an older program gets the fields of `t` that it lacks,
// appended after its own; every row keeps its bytes and its deleted mark,
// and the file keeps its owner, group and mode. The table is opened
// exclusively, so no station may have it open meanwhile.
bool addMissingFields(dbf::Workspace& ws, const std::string& host, const TableDef& t, InstallReport& r) {
  ws.select(0);
  if (!ws.open(host, t.name, true)) {
    r.lines.push_back("error: cannot open " + t.name + " alone to check its fields; close the program at every station");
    return false;
  }
  dbf::Area& old = ws.current();
  std::vector<FieldDef> fields;
  // The new layout starts with every existing field in its old order, so each old record's raw
  // bytes still line up at the front of a new record.
  for (const dbf::Field& f : old.fields()) fields.push_back(f);
  std::vector<std::string> added;
  for (const FieldDef& f : t.fields) {
    if (old.fieldIndex(f.name) >= 0) continue;
    fields.push_back(f);
    added.push_back(f.name);
  }
  // With nothing to add, the table is closed and left untouched.
  if (added.empty()) {
    ws.close();
    r.lines.push_back("kept " + t.name);
    return true;
  }
  struct stat st {};
  ::stat(host.c_str(), &st);
  // The copy goes beside the table under a "~" name, for example ~consec.dbf.
  const std::string temp = (fs::path(host).parent_path() / ("~" + t.name + ".dbf")).string();
  bool ok = ws.createTable(temp, fields);
  const long count = old.recCount();
  dbf::Area* upgraded = nullptr;
  if (ok) {
    ws.select(0);
    ok = ws.open(temp, "UPGRADE", true);
    if (ok) upgraded = &ws.current();
  }
  // Copies record numbers 1..count, deleted ones included, by joining the raw bytes of each field;
  // the loop ends at the first failure.
  for (long rec = 1; ok && rec <= count; ++rec) {
    old.goTo(rec);
    std::string bytes;
    for (int f = 0; f < static_cast<int>(old.fields().size()); ++f) bytes += old.raw(f);
    ok = upgraded->append() && upgraded->putRecordBytes(bytes) && (!old.deleted() || upgraded->setDeleted(true)) &&
         upgraded->commit(false);
  }
  // The copy must hold exactly as many rows as the original before its final commit(true).
  ok = ok && upgraded->recCount() == count && upgraded->commit(true);
  ws.close();  // the copy
  // The original's area is selected by its number and closed, so neither file is open when
  // copyFile runs.
  if (ws.select(old.number())) ws.close();
  // The copy replaces the table unless a station has opened it meanwhile.
  ok = ok && ws.copyFile(temp, host);
  std::error_code ec;
  // The temporary file is removed whether or not the copy succeeded.
  fs::remove(temp, ec);
  if (!ok) {
    r.lines.push_back("error: cannot add the fields " + joined(added) + " to " + t.name + "; it is left as it was");
    return false;
  }
  // Only the permission bits of the old mode are restored. A failure here is reported only as a
  // note, and the fields still count as added.
  if (::chown(host.c_str(), st.st_uid, st.st_gid) != 0 || ::chmod(host.c_str(), st.st_mode & 07777) != 0)
    r.lines.push_back("note: " + t.name + " could not keep its owner or mode");
  r.lines.push_back("added the fields " + joined(added) + " to " + t.name + ", keeping its " + std::to_string(count) +
                    " rows");
  return true;
}

// Sets the password of the user `code` (upper-cased, blanks ignored).
bool setPassword(dbf::Workspace& ws, const std::string& host, const std::string& code, const std::string& password,
                 InstallReport& r) {
  const std::string wanted = trimBlanks(kit::asciiUpper(code));
  ws.select(0);
  if (!ws.open(host, "Userlist", false)) {
    r.lines.push_back("error: cannot open Userlist");
    return false;
  }
  dbf::Area& a = ws.current();
  const int codeField = a.fieldIndex("CODE"), passW = a.fieldIndex("PASS_W"), passH = a.fieldIndex("PASS_H");
  // The first row of that code that is not marked deleted, else the first marked one.
  long row = 0;
  // With rows 3 (deleted) and 7 (not deleted) of that code, row becomes 3, then 7, and the scan
  // stops. When every matching row is deleted, the first of them is used.
  for (a.goTop(); !a.eof(); a.skip(1)) {
    if (trimBlanks(a.getChar(codeField)) != wanted) continue;
    if (row == 0 || !a.deleted()) row = a.recNo();
    if (!a.deleted()) break;
  }
  // A user that is found is still refused when either password field is absent from the table.
  bool ok = row != 0 && passW >= 0 && passH >= 0;
  if (!ok) {
    ws.close();
    r.lines.push_back(row == 0 ? "error: there is no user " + wanted + " in Userlist"
                               : "error: Userlist has no password fields");
    return false;
  }
  const std::optional<StoredPassword> fresh = makeStoredPassword(password);
  a.goTo(row);
  // Both halves come from one makeStoredPassword call and are written under a record lock; unlock
  // and close run whether or not this succeeded.
  ok = fresh && a.lockRecord() && a.putChar(passW, fresh->passW) && a.putChar(passH, fresh->passH) && a.commit();
  a.unlock();
  ws.close();
  r.lines.push_back(ok ? "set the password of " + wanted : "error: cannot write the password of " + wanted);
  return ok;
}

}  // namespace

std::string checkPassword(const std::string& password) {
  if (password.empty()) return "a password is needed";
  // Length counts bytes, so a multi-byte UTF-8 letter uses more than one of the allowed places.
  if (password.size() > static_cast<std::size_t>(kPasswordLength))
    return "the password can be at most 6 bytes long (the login takes six characters)";
  for (unsigned char c : password)
    if (c < ' ' || c == 0x7f) return "the password may not hold control characters";
  // utf8Truncate at the full length changes the text only when it is not valid UTF-8, so any
  // difference means invalid input.
  if (kit::utf8Truncate(password, password.size()) != password) return "the password is not valid UTF-8 text";
  return "";
}

std::string checkAdmin(const std::string& code, const std::string& password) {
  // Counts bytes, and every byte must be a printable ASCII character other than space: "ADMIN-1"
  // passes, "JO HN" fails.
  if (code.empty() || code.size() > 10) return "the administrator's code must be 1 to 10 characters";
  for (unsigned char c : code)
    if (c <= ' ' || c >= 0x7f) return "the administrator's code may hold only letters, digits and signs, no blanks";
  return checkPassword(password);
}

bool needsPassword(const InstallOptions& o) {
  if (!o.resetCode.empty()) return true;
  // The table folder as the settings name it (relative to the installation).
  std::string table = ".\\";
  const std::string ini = (fs::path(o.folder) / "KOVRA.INI").string();
  // The Table entry of KOVRA.INI, when present, replaces the default of the installation folder
  // itself.
  if (auto stored = IniFile(settingsFileHostPath(ini)).read("Path", "Table")) table = *stored;
  std::error_code ec;
  // A folder that does not exist yet has no Userlist, so a password is needed.
  if (!fs::is_directory(o.folder, ec)) return true;
  // Stored folders are relative to the installation, where the program runs.
  const fs::path before = fs::current_path(ec);
  // The working directory of the whole process changes briefly, so resolvePath reads the stored
  // relative path as the program would; it is put back before returning.
  fs::current_path(o.folder, ec);
  if (ec) return true;
  const bool users = fs::exists(resolvePath(table + "Userlist.dbf"));
  fs::current_path(before, ec);
  return !users;
}

InstallReport createInstallation(const InstallOptions& o) {
  InstallReport r;
  // Only the folder is passed on, so a reset code cannot make this true; makeUsers tells whether
  // the Userlist will be created now.
  const bool makeUsers = needsPassword(InstallOptions{o.folder, "", "", "", "", "", "", false});
  // A reset checks only the new password. A Userlist about to be made checks the upper-cased
  // administrator code and the password. Otherwise no check is done.
  const std::string problem = !o.resetCode.empty() ? checkPassword(o.password)
                              : makeUsers          ? checkAdmin(kit::asciiUpper(o.adminCode), o.password)
                                                   : std::string();
  if (!problem.empty()) {
    r.lines.push_back("error: " + problem);
    return r;
  }
  // When o.group is empty, the effective group of the process is used.
  gid_t group = ::getegid();
  if (!o.group.empty()) {
    const struct group* g = ::getgrnam(o.group.c_str());
    if (!g) {
      r.lines.push_back("error: there is no group " + o.group);
      return r;
    }
    group = g->gr_gid;
  }

  // Everything made here is for the group only: new files 0660, folders 0770.
  struct Umask {
    // The umask is replaced on construction and restored when createInstallation returns by any
    // path.
    mode_t saved = ::umask(007);
    ~Umask() { ::umask(saved); }
  } umaskGuard;

  std::error_code ec;
  // Recorded before creating, so at the end the folder itself is shared only when this call made
  // it or it was empty.
  const bool newFolder = !fs::exists(o.folder, ec);
  fs::create_directories(o.folder, ec);
  if (ec || !fs::is_directory(o.folder)) {
    r.lines.push_back("error: cannot create the folder " + o.folder);
    return r;
  }
  // Every stored path of the settings is relative to the installation folder.
  const fs::path before = fs::current_path();
  // Relative paths such as "KOVRA.INI" and the results of resolvePath are taken from the
  // installation from here on, and Back restores the previous directory on every later return.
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
  // This snapshot of what was already there decides the end: only entries absent from it get the
  // group rights.
  const std::set<fs::path> existing = entriesBelow(".");

  // The settings file with every key; the backup folder is a folder of the
  // installation rather than a floppy drive.
  const bool hadSettings = fs::exists("KOVRA.INI");
  MapVars vars;
  {
    IniFile ini(settingsFileHostPath("KOVRA.INI"));
    // Only a new settings file gets the backup path and the starting settings, written as one
    // batch; an existing file keeps its values.
    if (!hadSettings) {
      ini.beginBatch();
      ini.write("Path", "BackUp", ".\\BACKUP\\");
      // Fonts and report page that the starting templates are laid out for.
      for (const StartingSetting& k : startingSettings()) ini.write(k.section, k.key, k.value);
      ini.commit();
    }
    // The company name is written on every run that gives one, into an existing file too.
    if (!o.company.empty() && !ini.write("Main", "Name", o.company)) {
      r.lines.push_back("error: cannot write the company name into KOVRA.INI");
      return r;
    }
  }
  loadSettings("KOVRA.INI", vars);
  if (!fs::exists(settingsFileHostPath("KOVRA.INI"))) {
    r.lines.push_back("error: cannot write the settings file KOVRA.INI");
    return r;
  }
  r.lines.push_back(hadSettings ? "kept KOVRA.INI" : "made KOVRA.INI");
  if (!o.company.empty()) r.lines.push_back("company name: " + o.company);
  // An unset folder variable means the installation folder. Errors in creating these folders are
  // ignored here and show up later when a table cannot be made.
  for (const char* var : {"CDRV1", "CDRV2", "CDRV3", "CDRV4"}) {
    const std::string dir = resolvePath(vars.text(var).value_or(".\\"));
    fs::create_directories(dir, ec);
  }

  StderrMessages messages;
  Runtime rt(messages);
  dbf::Workspace& ws = rt.tables();
  bool ok = true;
  // ok is combined after each call, so a failing table does not stop the others from being tried.
  for (const TableDef& t : tables()) {
    const std::string stored = vars.text(t.folderVar).value_or(".\\") + t.name;
    const std::string host = resolvePath(stored + ".dbf");
    if (fs::exists(host)) {
      ok = addMissingFields(ws, host, t, r) && ok;
      continue;
    }
    ws.select(0);
    // The table is created by its stored path without extension, then opened exclusively under its
    // own name for the seeding below.
    if (!ws.createTable(resolvePath(stored), t.fields) || !ws.open(resolvePath(stored), t.name, true)) {
      r.lines.push_back("error: cannot create table " + t.name);
      ok = false;
      continue;
    }
    dbf::Area& a = ws.current();
    if (!t.keyText.empty() && !a.orders().create(resolvePath(stored + ".ntx"), t.keyText, rt.compileKey(t.keyText))) {
      r.lines.push_back("error: cannot create the index of " + t.name);
      ok = false;
    }
    // The branches are tried in order, so a table gets one kind of starting row at most. consec
    // starts at 1, RepList gets the daily report, tables with demo rows get them when demo is set,
    // and otherwise Userlist gets the administrator.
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
      // The administrator's code is upper-cased, and TRUSTEE holds '6' in every one of its
      // kPermissionPositions places.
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
    // The table is reported as made even when seeding or indexing failed; an error line before it
    // tells of that.
    r.lines.push_back("made " + t.name);
  }

  // The reset runs only if every table step succeeded, and it works on the Userlist in the CDRV1
  // folder.
  if (ok && !o.resetCode.empty())
    ok = setPassword(ws, resolvePath(vars.text("CDRV1").value_or(".\\") + "Userlist.dbf"), o.resetCode, o.password, r);

  const std::string library = resolvePath(vars.text("CDRV1").value_or(".\\") + "library\\");
  fs::create_directories(library, ec);
  int count = 0;
  const PictureSpec* pictures = libraryPictures(count);
  for (int i = 0; i < count; ++i) {
    const std::string path = resolvePath(vars.text("CDRV1").value_or(".\\") + "library\\" + pictures[i].file);
    // Pictures already present are kept; only absent ones are drawn.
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
  // The notes are written only when absent, and a failed write does not change ok.
  if (!fs::exists(notes)) writeText(notes, kNotes);

  // What was made now goes to the group; what was there keeps its rights.
  std::vector<fs::path> made;
  for (const fs::path& p : entriesBelow("."))
    if (!existing.count(p)) made.push_back(p);
  // The folder itself joins the list only when it was new or empty before, so an existing
  // installation folder keeps its rights.
  if (newFolder || existing.empty()) made.push_back(".");
  if (!shareWithGroup(made, group)) {
    r.lines.push_back("error: cannot give what was made to the group" + (o.group.empty() ? "" : " " + o.group));
    ok = false;
  }
  r.ok = ok;
  return r;
}

}  // namespace wb::setup
