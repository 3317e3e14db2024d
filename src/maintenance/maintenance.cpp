#include "maintenance/maintenance.h"

#include <unistd.h>

#include <cerrno>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "data/dbf/file_system.h"
#include "data/dbf/paths.h"
#include "data/runtime.h"
#include "maintenance/fault_watch.h"
#include "maintenance/maintenance_files.h"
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

std::string boxName(int box) { return "LTRUS" + std::to_string(box); }

// Removes the file `stored` names, in whatever case its name has on disk
// (every such file: a station sees them as one). True once none is left;
// false when the folder could not be listed or a file could not be removed,
// since the old file may then still be there.
bool eraseFile(const std::string& stored) {
  const std::string host = resolvePath(stored);
  const std::size_t slash = host.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  dbf::FileSystem& fs = dbf::fileSystem();
  std::vector<std::string> names;
  if (fs.listFolder(dir.c_str(), names) != 0) return false;
  bool gone = true;
  for (const std::string& n : names)
    if (equalsIgnoringAsciiCase(n, name) && fs.unlink((dir + "/" + n).c_str()) != 0 && errno != ENOENT) gone = false;
  return gone;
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
  // A table that cannot be written (a full disk, a read-only folder) ends the
  // rebuild: the tables after it would fail the same way, each with its fault.
  for (const IndexedTable& t : kIndexedTables)
    if (!FINDEX(rt_.vars().logical(boxName(t.box), false), folder(t.folder), t.table, t.index, t.table, t.keyText))
      break;
}

bool Maintenance::FINDEX(bool ticked, const std::string& dir, const std::string& table, const std::string& index,
                         const std::string& /*caption*/, const std::string& keyText) {
  dbf::Workspace& ws = rt_.tables();
  ws.closeAll();
  ws.select(1);
  if (!ticked) return true;
  showStatus("File: " + table);
  const std::string title = label("MSUB1_INDEX", "Maintenance");
  bool written = true;
  if (!detail::fileExists(dir + table + ".DBF")) {
    rt_.messages().alert(table + " : " + label("MMESS_NOTFOUND", "File Not Found"), title);
  } else {
    ws.select(0);
    FaultWatch watch(ws);
    if (!rt_.access().NET_USE(dir + table, true, detail::kMaintenanceWait)) {
      // In use by another station, or refused with a fault that was shown.
      if (!watch.failed()) rt_.messages().alert(table + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    } else {
      // The packed table and its new index replace the old files together
      // (the new index takes the old file's name and rights), so a station
      // dying meanwhile leaves either both old or both new. A pack that fails
      // leaves both old files in place (or, when the replacement was cut
      // short, both new once the next open finishes it).
      dbf::Area& a = ws.current();
      written = a.bulk().packWithIndex(dir + index + ".NTX", keyText, rt_.compileKey(keyText)) && !watch.failed();
      ws.unlockAll();
      ws.close();
      if (!written && !watch.failed())
        rt_.messages().alert(table + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    }
  }
  ws.closeAll();
  ws.select(1);
  beeper_.tone(800, 1);
  return written;
}

Maintenance::Step Maintenance::rebuildIndexOnly(const std::string& dir, const std::string& table,
                                                const std::string& keyText) {
  dbf::Workspace& ws = rt_.tables();
  ws.closeAll();
  ws.select(0);
  FaultWatch watch(ws);
  Step step = Step::Skipped;
  if (rt_.access().NET_USE(dir + table, true, detail::kMaintenanceWait)) {
    const bool built = ws.current().orders().create(dir + table + ".NTX", keyText, rt_.compileKey(keyText));
    ws.close();
    step = built && !watch.failed() ? Step::Done : Step::Failed;
  } else if (watch.failed()) {
    step = Step::Failed;
  }
  ws.closeAll();
  ws.select(1);
  return step;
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
    Step headers = Step::Done;
    wait_.run(title, label("MSUB1_WEIGHT", "Weighing Data"), [&] {
      headers = backupStep(program + "wdata.dbf", backup + name + "1.dbf", CopyMode::Headers, form.begin, form.end,
                           {}, true);
    });
    if (headers == Step::Failed) return;
    wait_.run(title, label("MSUB1_DETAIL", "Weighing Detail"), [&] {
      backupStep(program + "detail.dbf", backup + name + "2.dbf", CopyMode::Lines, form.begin, form.end, {}, true);
    });
    return;
  }
  if (n == 2) {
    const std::string title = label("MSUB2_TABLBACK", "Table BackUp");
    const std::string tables = folder("CDRV1"), backup = folder("CDRV3");
    for (const detail::CodeFile& c : detail::kCodeFiles) {
      Step step = Step::Done;
      wait_.run(title, label(c.label, c.english), [&] {
        step = backupStep(tables + c.file, backup + c.file, CopyMode::WholeFile, {}, {}, {}, true);
      });
      if (step == Step::Failed) return;
    }
  }
}

bool Maintenance::BACKLOOP(const std::string& source, const std::string& target, CopyMode mode, Date begin, Date end,
                           const std::vector<std::string>& dropWith) {
  return backupStep(source, target, mode, begin, end, dropWith, true) == Step::Done;
}

Maintenance::Step Maintenance::backupStep(const std::string& source, const std::string& target, CopyMode mode,
                                          Date begin, Date end, const std::vector<std::string>& dropWith,
                                          bool announce) {
  dbf::Workspace& ws = rt_.tables();
  MessageService& msg = rt_.messages();
  ws.closeAll();
  const std::string title = label("MSUB1_BACKUP", "BackUp Section");
  if (!detail::fileExists(source)) {
    msg.info(source + " : " + label("MMESS_NOTFOUND", "File Not Found"), title);
    return Step::Skipped;
  }
  if (detail::fileExists(target) && !msg.yesNo("OVERWRITE FILE : " + target + " ?", title)) return Step::Skipped;
  FaultWatch watch(ws);
  // A copy that failed has been reported by the engine; ours is only for a
  // failure that raised nothing.
  auto failed = [&] {
    ws.closeAll();
    if (!watch.failed()) msg.info(target + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    return Step::Failed;
  };
  auto done = [&] {
    if (announce) msg.info(target + " : " + label("MMESS_SUCCESS", "Process Completed!"), title);
    return Step::Done;
  };

  if (mode == CopyMode::WholeFile) {
    if (ws.copyFile(source, target, dropWith) && !watch.failed()) return done();
    if (watch.failed()) return failed();
    // Refused because another station has the target open: the target is as
    // it was, and the next file is copied.
    msg.info(target + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    return Step::Skipped;
  }

  ws.select(0);
  if (!rt_.access().NET_USE(source, false, detail::kMaintenanceWait, "Source")) {
    ws.closeAll();
    if (watch.failed()) return Step::Failed;
    msg.info(source + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    return Step::Skipped;
  }
  if (watch.failed()) {  // the source opened, but its first read failed (told): no copy from it
    ws.closeAll();
    return Step::Failed;
  }
  dbf::Area& src = ws.current();
  const int m = static_cast<int>(mode);
  const int field = src.fieldIndex(m == 1 ? "DATE" : "INDENT");
  if (field < 0) {  // not a ticket table: nothing to select rows by
    ws.closeAll();
    msg.info(source + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    return Step::Skipped;
  }
  const std::string lo = dtos(begin), hi = dtos(end);
  const long copied =
      src.bulk().copyTo(target, [&] { return !src.deleted() && inRange(rowDate(src, field, m), lo, hi); });
  ws.closeAll();
  if (watch.failed() || (copied < 0 && !watch.inUse())) return failed();
  if (copied < 0) {  // the backup file is open at another station: it stays as it was
    msg.info(target + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    return Step::Skipped;
  }
  return done();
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
  // The lines of a range go only after their tickets have gone: a ticket that
  // stays keeps its lines (lines whose ticket is gone are seen by no screen,
  // and the next deletion of the range removes them).
  Step headers = Step::Done;
  wait_.run(label("MSUB1_WEIGHT", "Weighing Data"), procDel,
            [&] { headers = deleteStep(program + "wdata", 1, form.begin, form.end); });
  if (headers != Step::Done) return;
  wait_.run(label("MSUB1_DETAIL", "Weighing Detail"), procDel,
            [&] { deleteStep(program + "detail", 2, form.begin, form.end); });
}

bool Maintenance::DELLOOP(const std::string& path, int mode, Date begin, Date end) {
  return deleteStep(path, mode, begin, end) == Step::Done;
}

Maintenance::Step Maintenance::deleteStep(const std::string& path, int mode, Date begin, Date end) {
  dbf::Workspace& ws = rt_.tables();
  MessageService& msg = rt_.messages();
  const std::string title = label("MSUB2_PROCDEL", "Delete Weight Data");
  const std::string openError = path + " : " + label("MMESS_OPENERR", "File Open Error");
  ws.closeAll();
  ws.select(0);
  FaultWatch watch(ws);
  if (!rt_.access().NET_USE(path, true, detail::kMaintenanceWait, "Source")) {
    ws.closeAll();
    if (watch.failed()) return Step::Failed;
    msg.info(openError, title);
    return Step::Skipped;
  }
  dbf::Area& a = ws.current();
  const int field = a.fieldIndex(mode == 1 ? "DATE" : "INDENT");
  if (field < 0) {  // not the ticket table it should be: leave it alone
    ws.closeAll();
    msg.info(openError, title);
    return Step::Skipped;
  }
  // The old index would no longer match the packed table; the next OPEN
  // builds a new one. It goes first: a station dying after the pack must not
  // leave the packed table beside the old index.
  if (!eraseFile(path + ".ntx")) {
    // Packing beside the old index would leave keys of rows that are gone.
    ws.closeAll();
    if (watch.failed()) return Step::Failed;
    msg.info(path + ".ntx : " + label("MMESS_OPENERR", "File Open Error"), title);
    return Step::Failed;
  }
  const std::string lo = dtos(begin), hi = dtos(end);
  std::vector<long> marked;
  bool ok = true;
  // A mark reaches the file when the next move writes it; a write that fails
  // is raised there, and the marking stops at once.
  const long records = a.recCount();
  long lastMet = 0;
  for (a.goTop(); !a.eof() && !watch.failed(); a.skip(1)) {
    lastMet = a.recNo();
    if (!a.deleted() && inRange(rowDate(a, field, mode), lo, hi)) {
      if (!a.setDeleted(true)) {
        ok = false;
        break;
      }
      marked.push_back(a.recNo());
    }
  }
  // A row of the range that could not be read would stay without a word.
  ok = ok && !watch.failed() && detail::walkedToEnd(ws, a, lastMet, records, "DELETE");
  ok = ok && a.commit(false) && !watch.failed();
  ok = ok && a.bulk().pack() && !watch.failed();
  if (!ok && a.isOpen()) {
    // The old table is still in place: give the rows of the range their
    // unmarked state back, so a failed deletion deletes nothing. The failure
    // has been reported; a rollback that fails as well says so once more,
    // since the range then stays marked until the deletion is run again.
    watch.setQuiet(true);
    // The results of these writes are judged by the file itself below: a
    // write cut short may still have put the mark byte back, and one that
    // reported success is looked at again.
    for (long rec : marked) {
      a.goTo(rec);  // read from the file: a mark whose write failed is not there
      if (a.deleted()) (void)a.setDeleted(false);
    }
    (void)a.commit();
    long stayed = 0;
    for (long rec : marked) {
      a.goTo(rec);
      stayed += a.deleted() ? 1 : 0;
    }
    if (stayed > 0) msg.info(path + " : " + label("MMESS_MARKED", "Marked rows stay marked"), title);
  }
  ws.closeAll();
  if (!ok) {
    if (!watch.failed()) msg.info(openError, title);
    return Step::Failed;
  }
  msg.info(path + " : " + label("MMESS_SUCCESS", "Process Completed!"), title);
  return Step::Done;
}

// ---- Restore of the code tables (the weighing restore is in restore.cpp)

void Maintenance::FGRESTORE(int n) {
  rt_.tables().closeAll();
  if (n == 1) {
    restoreWeighing();
    return;
  }
  if (n == 2) {
    const std::string title = label("MSUB2_TABLREST", "Table Restore");
    for (const detail::CodeFile& c : detail::kCodeFiles) {
      Step step = Step::Done;
      wait_.run(title, label(c.label, c.english), [&] { step = restoreCodeTable(c.file, c.base); });
      if (step == Step::Failed) return;
    }
  }
}

Maintenance::Step Maintenance::restoreCodeTable(const std::string& file, const std::string& base) {
  const std::string tables = folder("CDRV1"), backup = folder("CDRV3");
  // A restored table no longer matches its old index: the index goes with the
  // copy (a station dying between them leaves a table that OPEN indexes anew)
  // and is built again while nobody has the table open. The copy counts as
  // done once its index is built, or left to the next OPEN because another
  // station opened the table meanwhile (and built it then).
  const Step copied =
      backupStep(backup + file, tables + file, CopyMode::WholeFile, {}, {}, {tables + base + ".ntx"}, false);
  if (copied != Step::Done) return copied;
  if (rebuildIndexOnly(tables, base, "CODE") == Step::Failed) return Step::Failed;
  rt_.messages().info(tables + file + " : " + label("MMESS_SUCCESS", "Process Completed!"),
                      label("MSUB1_BACKUP", "BackUp Section"));
  return Step::Done;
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
