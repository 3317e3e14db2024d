#include "maintenance/maintenance.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "data/dbf/paths.h"
#include "data/runtime.h"
#include "shell/entry_registry.h"

namespace wb::maint {

namespace {

// The tables that index rebuilding packs and re-indexes, in their order.
struct IndexedTable {
  int box;             // LTRUS<box>
  const char* folder;  // CDRV1 or CDRV2
  const char* table;
  const char* index;
  const char* keyText;
};
constexpr std::array<IndexedTable, 8> kIndexedTables{{
    {1, "CDRV2", "WData", "WData", "dtos(date)+time+ticket"},
    {1, "CDRV2", "Detail", "Detail", "indent"},
    {2, "CDRV1", "Cartype", "Cartype", "CODE"},
    {3, "CDRV1", "COMPANY", "COMPANY", "CODE"},
    {4, "CDRV1", "PRODUCT", "PRODUCT", "CODE"},
    {5, "CDRV1", "Subcon", "Subcon", "CODE"},
    {6, "CDRV1", "Userlist", "Userlist", "CODE"},
    {7, "CDRV1", "REPLIST", "REPLIST", "CODE"},
}};
constexpr int kIndexBoxes = 7;

// The six code-table files that the table backup and restore copy whole.
struct CodeFile {
  const char* label;
  const char* english;
  const char* file;
  const char* base;
};
constexpr std::array<CodeFile, 6> kCodeFiles{{
    {"MSUB1_CARTYPE", "Cartype Code", "cartype.dbf", "cartype"},
    {"MSUB1_COMPANY", "Company Code", "company.dbf", "company"},
    {"MSUB1_PRODUCT", "Product Code", "product.dbf", "product"},
    {"MSUB1_SUBCON", "Transport Code", "subcon.dbf", "subcon"},
    {"MSUB1_USER", "User Code", "Userlist.dbf", "Userlist"},
    {"MSUB1_REPORT", "Report Code", "replist.dbf", "replist"},
}};

constexpr double kMaintenanceWait = 5;  // seconds an open of data maintenance is retried

std::string boxName(int box) { return "LTRUS" + std::to_string(box); }

// Whether a stored path names an existing file (letter case ignored).
bool fileExists(const std::string& stored) { return ::access(resolvePath(stored).c_str(), F_OK) == 0; }

void eraseFile(const std::string& stored) {
  const std::string host = resolvePath(stored);
  if (::access(host.c_str(), F_OK) == 0) std::remove(host.c_str());
}

std::string trimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// A row's date in the range, both ends included; dates compare as "YYYYMMDD".
bool inRange(const std::string& yyyymmdd, const std::string& lo, const std::string& hi) {
  return yyyymmdd.size() == 8 && yyyymmdd != "        " && yyyymmdd >= lo && yyyymmdd <= hi;
}

// The date a row belongs to: a header's DATE, or a line key's first eight bytes.
std::string rowDate(dbf::Area& a, int field, int mode) {
  if (mode == 1) return a.getDate(field);
  return a.getChar(field).substr(0, 8);
}

// The fields of `to` with a field of the same name and type in `from`, as
// pairs (field of `to`, field of `from`); fields the source lacks, or holds
// with another type, stay blank.
std::vector<std::pair<int, int>> sameNamedFields(dbf::Area& from, dbf::Area& to) {
  std::vector<std::pair<int, int>> pairs;
  const auto& fields = to.fields();
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    const int j = from.fieldIndex(fields[static_cast<std::size_t>(i)].name);
    if (j >= 0 && from.fields()[static_cast<std::size_t>(j)].type == fields[static_cast<std::size_t>(i)].type)
      pairs.emplace_back(i, j);
  }
  return pairs;
}

void copyFields(dbf::Area& from, dbf::Area& to, const std::vector<std::pair<int, int>>& pairs) {
  for (auto [i, j] : pairs) {
    switch (to.fields()[static_cast<std::size_t>(i)].type) {
      case 'C':
        to.putChar(i, from.raw(j));
        break;
      case 'N':
        to.putNum(i, from.getNum(j));
        break;
      case 'D':
        to.putDate(i, from.getDate(j));
        break;
      case 'L':
        to.putLogical(i, from.getLogical(j));
        break;
      default:
        break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- form rules

std::string RangeForm::cleanSetName(std::string_view typed) {
  std::string s = trimBlanks(typed);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool RangeForm::setNameOk(std::string_view typed) {
  const std::string s = cleanSetName(typed);
  return !s.empty() && s.size() <= 8 && s.find('.') == std::string::npos && isSafeName(s);
}

// ---------------------------------------------------------------- controller

Maintenance::Maintenance(Runtime& rt, kit::Beeper& beeper, kit::WaitWindow& wait, MaintenanceDialogs& dialogs,
                         const kit::Clock& clock)
    : rt_(rt), beeper_(beeper), wait_(wait), dialogs_(dialogs), clock_(clock) {}

std::string Maintenance::label(const char* name, const char* english) const { return rt_.labels().label(name, english); }

std::string Maintenance::folder(const char* var) const { return rt_.vars().text(var, ".\\"); }

Date Maintenance::today() const {
  const kit::CivilDate d = clock_.today();
  return dateFromYmd(d.year, d.month, d.day);
}

void Maintenance::showStatus(const std::string& text) {
  rt_.vars().setText("CSAY", text);
  if (hooks_ && hooks_->onStatus) hooks_->onStatus(text);
}

// ---- Index rebuilding

void Maintenance::FGINDEX() {
  dbf::Workspace& ws = rt_.tables();
  ws.closeAll();
  ws.select(1);
  MemVars& vars = rt_.vars();
  for (int i = 1; i <= kIndexBoxes; ++i) vars.declarePublic(boxName(i), Value::logical(true));
  vars.declarePublic("CSAY", Value(label("MSUB1_INDEX", "Maintenance")));
  // The dialog and its status line, as formulas see them: by their class.
  vars.declarePublic("ODLG", Value(ObjectPtr(std::make_shared<NamedObject>("TDIALOG"))));
  vars.declarePublic("OSAY", Value(ObjectPtr(std::make_shared<NamedObject>("TSAY"))));
  IndexDialogHooks hooks;
  hooks_ = &hooks;
  dialogs_.indexDialog(hooks, [this] { FGINDEX2(); });
  hooks_ = nullptr;
  for (int i = 1; i <= kIndexBoxes; ++i) vars.release(boxName(i));
  for (const char* n : {"CSAY", "ODLG", "OSAY"}) vars.release(n);
}

void Maintenance::FGINDEX2() {
  for (const IndexedTable& t : kIndexedTables)
    FINDEX(rt_.vars().logical(boxName(t.box), false), folder(t.folder), t.table, t.index, t.table, t.keyText);
}

void Maintenance::FINDEX(bool ticked, const std::string& dir, const std::string& table, const std::string& index,
                         const std::string& /*caption*/, const std::string& keyText) {
  dbf::Workspace& ws = rt_.tables();
  ws.closeAll();
  ws.select(1);
  if (!ticked) return;
  showStatus("File: " + table);
  const std::string title = label("MSUB1_INDEX", "Maintenance");
  if (!fileExists(dir + table + ".DBF")) {
    rt_.messages().alert(table + " : " + label("MMESS_NOTFOUND", "File Not Found"), title);
  } else {
    ws.select(0);
    if (!rt_.access().NET_USE(dir + table, true, kMaintenanceWait)) {
      rt_.messages().alert(table + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    } else {
      dbf::Area& a = ws.current();
      // The packed table and its new index replace the old files together
      // (the new index takes the old file's name and rights), so a station
      // dying meanwhile leaves either both old or both new. A pack that fails
      // leaves the old table in place; its index alone is then rebuilt so
      // that it matches the table.
      const std::string indexFile = dir + index + ".NTX";
      if (!a.packWithIndex(indexFile, keyText, rt_.compileKey(keyText)) && a.isOpen())
        a.createIndex(indexFile, keyText, rt_.compileKey(keyText));
      ws.unlockAll();
      ws.close();
    }
  }
  ws.closeAll();
  ws.select(1);
  beeper_.tone(800, 1);
}

bool Maintenance::rebuildIndexOnly(const std::string& dir, const std::string& table, const std::string& keyText) {
  dbf::Workspace& ws = rt_.tables();
  ws.closeAll();
  ws.select(0);
  bool ok = false;
  if (rt_.access().NET_USE(dir + table, true, kMaintenanceWait)) {
    ok = ws.current().createIndex(dir + table + ".NTX", keyText, rt_.compileKey(keyText));
    ws.close();
  }
  ws.closeAll();
  ws.select(1);
  return ok;
}

// ---- Backup

void Maintenance::FGBACKUP(int n) {
  rt_.tables().closeAll();
  if (n == 1) {
    RangeForm form;
    form.begin = form.end = today();
    if (!dialogs_.backupDialog(form)) return;
    if (!RangeForm::dateOk(form.begin) || !RangeForm::dateOk(form.end) || !RangeForm::setNameOk(form.setName)) return;
    const std::string name = RangeForm::cleanSetName(form.setName);
    const std::string title = label("MSUB2_PROCBACK", "Weight BackUp");
    const std::string backup = folder("CDRV3"), program = folder("CDRV2");
    wait_.run(title, label("MSUB1_WEIGHT", "Weighing Data"), [&] {
      BACKLOOP(program + "wdata.dbf", backup + name + "1.dbf", CopyMode::Headers, form.begin, form.end);
    });
    wait_.run(title, label("MSUB1_DETAIL", "Weighing Detail"), [&] {
      BACKLOOP(program + "detail.dbf", backup + name + "2.dbf", CopyMode::Lines, form.begin, form.end);
    });
    return;
  }
  if (n == 2) {
    const std::string title = label("MSUB2_TABLBACK", "Table BackUp");
    const std::string tables = folder("CDRV1"), backup = folder("CDRV3");
    for (const CodeFile& c : kCodeFiles)
      wait_.run(title, label(c.label, c.english),
                [&] { BACKLOOP(tables + c.file, backup + c.file, CopyMode::WholeFile); });
  }
}

bool Maintenance::BACKLOOP(const std::string& source, const std::string& target, CopyMode mode, Date begin, Date end,
                           const std::vector<std::string>& dropWith) {
  dbf::Workspace& ws = rt_.tables();
  MessageService& msg = rt_.messages();
  ws.closeAll();
  const std::string title = label("MSUB1_BACKUP", "BackUp Section");
  if (!fileExists(source)) {
    msg.info(source + " : " + label("MMESS_NOTFOUND", "File Not Found"), title);
    return false;
  }
  if (fileExists(target) && !msg.yesNo("OVERWRITE FILE : " + target + " ?", title)) return false;
  const std::string failed = target + " : " + label("MMESS_OPENERR", "File Open Error");

  if (mode == CopyMode::WholeFile) {
    if (!ws.copyFile(source, target, dropWith)) {
      msg.info(failed, title);
      return false;
    }
    msg.info(target + " : " + label("MMESS_SUCCESS", "Process Completed!"), title);
    return true;
  }

  ws.select(0);
  if (!rt_.access().NET_USE(source, false, kMaintenanceWait, "Source")) {
    ws.closeAll();
    msg.info(source + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    return false;
  }
  dbf::Area& src = ws.current();
  const int m = static_cast<int>(mode);
  const int field = src.fieldIndex(m == 1 ? "DATE" : "INDENT");
  if (field < 0) {  // not a ticket table: nothing to select rows by
    ws.closeAll();
    msg.info(source + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    return false;
  }
  const std::string lo = dtos(begin), hi = dtos(end);
  const long copied =
      src.copyTo(target, [&] { return !src.deleted() && inRange(rowDate(src, field, m), lo, hi); });
  ws.closeAll();
  if (copied < 0) {
    msg.info(failed, title);
    return false;
  }
  msg.info(target + " : " + label("MMESS_SUCCESS", "Process Completed!"), title);
  return true;
}

// ---- Deleting weighing data

void Maintenance::FGDELETE(int /*n*/) {
  rt_.tables().closeAll();
  MessageService& msg = rt_.messages();
  const std::string confirm = label("MMESS_CONFIRM", "Confirm To Process!");
  if (!msg.yesNo(confirm, label("MSUB1_DELETE", "Delete Section"))) return;
  RangeForm form;
  form.begin = form.end = today();
  if (!dialogs_.deleteDialog(form)) return;
  if (!RangeForm::dateOk(form.begin) || !RangeForm::dateOk(form.end)) return;
  const std::string procDel = label("MSUB2_PROCDEL", "Delete Weight Data");
  if (!msg.yesNo(confirm, procDel)) return;
  const std::string program = folder("CDRV2");
  wait_.run(label("MSUB1_WEIGHT", "Weighing Data"), procDel,
            [&] { DELLOOP(program + "wdata", 1, form.begin, form.end); });
  wait_.run(label("MSUB1_DETAIL", "Weighing Detail"), procDel,
            [&] { DELLOOP(program + "detail", 2, form.begin, form.end); });
}

bool Maintenance::DELLOOP(const std::string& path, int mode, Date begin, Date end) {
  dbf::Workspace& ws = rt_.tables();
  MessageService& msg = rt_.messages();
  const std::string title = label("MSUB2_PROCDEL", "Delete Weight Data");
  const std::string openError = path + " : " + label("MMESS_OPENERR", "File Open Error");
  ws.closeAll();
  ws.select(0);
  if (!rt_.access().NET_USE(path, true, kMaintenanceWait, "Source")) {
    ws.closeAll();
    msg.info(openError, title);
    return false;
  }
  dbf::Area& a = ws.current();
  const int field = a.fieldIndex(mode == 1 ? "DATE" : "INDENT");
  if (field < 0) {  // not the ticket table it should be: leave it alone
    ws.closeAll();
    msg.info(openError, title);
    return false;
  }
  // The old index would no longer match the packed table; the next OPEN
  // builds a new one.
  eraseFile(path + ".ntx");
  const std::string lo = dtos(begin), hi = dtos(end);
  std::vector<long> marked;
  for (a.goTop(); !a.eof(); a.skip(1)) {
    if (!a.deleted() && inRange(rowDate(a, field, mode), lo, hi)) {
      if (a.setDeleted(true)) marked.push_back(a.recNo());
    }
  }
  if (!a.pack()) {
    // The pack left the old table in place: give back the rows of the range
    // their unmarked state, so a failed deletion deletes nothing.
    for (long rec : marked) {
      a.goTo(rec);
      a.setDeleted(false);
    }
    a.commit();
    ws.closeAll();
    return false;
  }
  ws.closeAll();
  msg.info(path + " : " + label("MMESS_SUCCESS", "Process Completed!"), title);
  return true;
}

// ---- Restore

void Maintenance::FGRESTORE(int n) {
  rt_.tables().closeAll();
  if (n == 1) {
    RangeForm form;
    if (!dialogs_.restoreDialog(form)) return;
    if (!RangeForm::setNameOk(form.setName)) return;
    const std::string name = RangeForm::cleanSetName(form.setName);
    const std::string title = label("MSUB2_PROCREST", "Weight Restore");
    wait_.run(title, label("MSUB1_WEIGHT", "Weighing Data"),
              [&] { RESTLOOP("wdata", name + "1", "dtos(date)+time+ticket"); });
    wait_.run(title, label("MSUB1_DETAIL", "Weighing Detail"), [&] { RESTLOOP("detail", name + "2", "Indent"); });
    return;
  }
  if (n == 2) {
    const std::string title = label("MSUB2_TABLREST", "Table Restore");
    const std::string tables = folder("CDRV1"), backup = folder("CDRV3");
    for (const CodeFile& c : kCodeFiles) {
      wait_.run(title, label(c.label, c.english), [&] {
        // A restored table no longer matches its old index: the index goes
        // with the copy (a station dying between them leaves a table that
        // OPEN indexes anew) and is built again while nobody has the table open.
        if (BACKLOOP(backup + c.file, tables + c.file, CopyMode::WholeFile, {}, {}, {tables + c.base + ".ntx"}) &&
            !rebuildIndexOnly(tables, c.base, "CODE"))
          rt_.messages().alert(std::string(c.base) + " : " + label("MMESS_OPENERR", "File Open Error"),
                               label("MSUB1_INDEX", "Maintenance"));
      });
    }
  }
}

bool Maintenance::RESTLOOP(const std::string& table, const std::string& backupName, const std::string& keyText) {
  dbf::Workspace& ws = rt_.tables();
  MessageService& msg = rt_.messages();
  TableAccess& access = rt_.access();
  const std::string title = label("MSUB2_PROCREST", "Weight Restore");
  const std::string backupPath = folder("CDRV3") + backupName;
  const std::string program = folder("CDRV2");
  if (!fileExists(backupPath + ".dbf") || !fileExists(program + table + ".dbf")) {
    msg.info(backupName + ".DBF : " + label("MMESS_NOTFOUND", "File Not Found"), title);
    return false;
  }
  ws.closeAll();
  if (!access.OPEN(program, table, keyText, false, table, table, "Target")) {
    ws.closeAll();
    return false;
  }
  dbf::Area& target = ws.current();
  ws.select(0);
  if (!access.NET_USE(backupPath, false, kMaintenanceWait, "Source")) {
    ws.closeAll();
    msg.info(backupName + ".DBF : " + label("MMESS_OPENERR", "File Open Error"), title);
    return false;
  }
  dbf::Area& source = ws.current();
  const dbf::KeyFn key = rt_.compileKey(keyText);
  const std::vector<std::pair<int, int>> fields = sameNamedFields(source, target);
  // Each merged row reaches the table before its lock goes; the sync to disk
  // comes once a batch and at the end, since a restore that was cut short can
  // be run again: it skips the rows already there.
  constexpr long kRowsPerSync = 1000;
  long unsynced = 0;
  auto merged = [&] {
    if (++unsynced < kRowsPerSync) return;
    target.commit();
    unsynced = 0;
  };
  bool ok = true;
  for (source.goTop(); ok && !source.eof(); source.skip(1)) {
    if (source.deleted()) continue;
    const dbf::KeyValue k = ws.withCurrent(source, key);
    ws.select(target.number());
    if (!target.seek(k)) {
      // Another station's lock on the new slot is waited out; an append that
      // fails for any other reason ends the merge instead of looping.
      for (;;) {
        if (target.append() && !ws.netErr()) break;
        if (!ws.netErr()) {
          ok = false;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (ok) {
        copyFields(source, target, fields);
        target.unlock();
        merged();
      }
    } else if (target.deleted()) {
      access.REC_LOCK(0);
      target.setDeleted(false);
      target.unlock();
      merged();
    }
    ws.select(source.number());
  }
  if (unsynced > 0) target.commit();
  ws.closeAll();
  if (!ok) return false;  // the fault handler has told why
  msg.info(label("MMESS_SUCCESS", "Process Completed!"), title);
  return true;
}

// ---------------------------------------------------------------- entries

void registerMaintenanceEntries(EntryRegistry& registry, Runtime& rt, kit::Beeper& beeper, kit::WaitWindow& wait,
                                MaintenanceDialogs& dialogs, const kit::Clock& clock) {
  auto m = std::make_shared<Maintenance>(rt, beeper, wait, dialogs, clock);
  auto firstNumber = [](const EntryArgs& args) {
    if (!args.empty())
      if (const double* d = std::get_if<double>(&args.front())) return static_cast<int>(*d);
    return 1;
  };
  registry.add("FGINDEX", [m](const EntryArgs&) { m->FGINDEX(); });
  registry.add("FGBACKUP", [m, firstNumber](const EntryArgs& a) { m->FGBACKUP(firstNumber(a)); });
  registry.add("FGDELETE", [m, firstNumber](const EntryArgs& a) { m->FGDELETE(firstNumber(a)); });
  registry.add("FGRESTORE", [m, firstNumber](const EntryArgs& a) { m->FGRESTORE(firstNumber(a)); });
}

}  // namespace wb::maint
