// The weighing restore: a backup set merged into the live ticket tables by
// key, while other stations go on working (see maintenance.h).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/runtime.h"
#include "maintenance/fault_watch.h"
#include "maintenance/maintenance.h"
#include "maintenance/maintenance_files.h"
#include "maintenance/tail_leftovers.h"

namespace wb::maint {

namespace {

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

// False when a value could not be stored (a fault has been raised).
bool copyFields(dbf::Area& from, dbf::Area& to, const std::vector<std::pair<int, int>>& pairs) {
  bool ok = true;
  for (auto [i, j] : pairs) {
    switch (to.fields()[static_cast<std::size_t>(i)].type) {
      case 'C':
        ok = to.putChar(i, from.raw(j)) && ok;
        break;
      case 'N':
        ok = to.putNum(i, from.getNum(j)) && ok;
        break;
      case 'D':
        ok = to.putDate(i, from.getDate(j)) && ok;
        break;
      case 'L':
        ok = to.putLogical(i, from.getLogical(j)) && ok;
        break;
      default:
        break;
    }
  }
  return ok;
}

}  // namespace

void Maintenance::restoreWeighing() {
  RangeForm form;
  if (!dialogs_.restoreDialog(form)) return;
  if (!RangeForm::setNameOk(form.setName)) return;
  const std::string name = RangeForm::cleanSetName(form.setName);
  const std::string title = label("MSUB2_PROCREST", "Weight Restore");
  Step headers = Step::Done;
  wait_.run(title, label("MSUB1_WEIGHT", "Weighing Data"),
            [&] { headers = restoreStep("wdata", name + "1", "dtos(date)+time+ticket"); });
  if (headers == Step::Failed) return;
  wait_.run(title, label("MSUB1_DETAIL", "Weighing Detail"), [&] { restoreStep("detail", name + "2", "Indent"); });
}

bool Maintenance::RESTLOOP(const std::string& table, const std::string& backupName, const std::string& keyText) {
  return restoreStep(table, backupName, keyText) == Step::Done;
}

Maintenance::Step Maintenance::restoreStep(const std::string& table, const std::string& backupName,
                                           const std::string& keyText) {
  dbf::Workspace& ws = rt_.tables();
  MessageService& msg = rt_.messages();
  TableAccess& access = rt_.access();
  const std::string title = label("MSUB2_PROCREST", "Weight Restore");
  const std::string backupPath = folder("CDRV3") + backupName;
  const std::string program = folder("CDRV2");
  if (!detail::fileExists(backupPath + ".dbf") || !detail::fileExists(program + table + ".dbf")) {
    msg.info(backupName + ".DBF : " + label("MMESS_NOTFOUND", "File Not Found"), title);
    return Step::Skipped;
  }
  ws.closeAll();
  FaultWatch watch(ws);
  if (!access.OPEN(program, table, keyText, false, table, table, "Target")) {
    ws.closeAll();
    return watch.failed() ? Step::Failed : Step::Skipped;  // OPEN has told why
  }
  // An open that met a failed read or a damaged index has told it (its
  // fault): nothing more is tried, so the same failure is not told again.
  if (watch.failed()) {
    ws.closeAll();
    return Step::Failed;
  }
  dbf::Area& target = ws.current();
  ws.select(0);
  if (!access.NET_USE(backupPath, false, detail::kMaintenanceWait, "Source") || watch.failed()) {
    ws.closeAll();
    if (watch.failed()) return Step::Failed;
    msg.info(backupName + ".DBF : " + label("MMESS_OPENERR", "File Open Error"), title);
    return Step::Skipped;
  }
  dbf::Area& source = ws.current();
  const dbf::KeyFn key = rt_.compileKey(keyText);
  const std::vector<std::pair<int, int>> fields = sameNamedFields(source, target);

  // A run of this restore (or any station) that died may have left rows
  // without their keys at the end of the table: they are keyed first, so
  // that the merge finds them instead of storing them twice.
  TailSettlement tail = settleTail(ws, target, key);
  if (!tail.damage.empty()) {
    ws.closeAll();
    if (!watch.failed()) msg.info(table + " : " + tail.damage, title);  // else the engine has told it
    return Step::Failed;
  }
  std::size_t nextSpare = 0;
  // A slot for a row the live table lacks: a blank row a dead run left, else a
  // new one. Another station's lock on the new slot is waited out for a while.
  auto takeSlot = [&] {
    while (nextSpare < tail.spare.size()) {
      target.goTo(tail.spare[nextSpare++]);
      if (target.lockRecord() && recordIsBlank(target)) return true;
      target.unlock();
    }
    return access.ADD_REC(kMergeWait);
  };

  // A commit that failed without a fault of its own (a sync the system
  // refused) is told here, naming the table, as the engine tells a write
  // that failed: the watch sees it and shows it once.
  auto committed = [&](bool durable) {
    const int errorsBefore = watch.errors();
    if (target.commit(durable)) return true;
    if (watch.errors() == errorsBefore)
      ws.raise(FaultRecord{gencode::Write, 0, 2, "DBFNTX", 0,
                           "Write error: " + target.path() + " could not be written to the disk", target.path(),
                           "RESTORE", std::nullopt, false, true});
    return false;
  };

  // Each merged row reaches the table before its lock goes; the sync to disk
  // comes once a batch and at the end, since a restore that was cut short can
  // be run again: it skips the rows already there.
  constexpr long kRowsPerSync = 1000;
  long unsynced = 0;
  auto merged = [&] {
    if (++unsynced < kRowsPerSync) return true;
    unsynced = 0;
    return committed(true);
  };
  bool ok = !watch.failed();
  const long sourceRecords = source.recCount();
  long lastMet = 0;
  // A read that failed (a backup row, or the live table's index or row met
  // by the seek) ends the merge at once: the row it hid is not judged, so it
  // is neither added a second time nor reported twice.
  for (source.goTop(); ok && !watch.failed() && !source.eof(); source.skip(1)) {
    lastMet = source.recNo();
    if (source.deleted()) continue;
    const dbf::KeyValue k = ws.withCurrent(source, key);
    ws.select(target.number());
    const bool found = target.seek(k);
    if (watch.failed()) {
      ok = false;
    } else if (!found) {
      ok = takeSlot() && copyFields(source, target, fields);
      target.unlock();
    } else if (target.deleted()) {
      // The mark is judged again on the row as it stands under the lock:
      // another station may have recalled it meanwhile.
      ok = access.REC_LOCK(kMergeWait) && (!target.deleted() || target.setDeleted(false));
      target.unlock();
    }
    ok = ok && !watch.failed() && merged();
    ws.select(source.number());
  }
  // A backup row that could not be read would be missing without a word.
  // A read that failed on the way has been told by the engine already.
  ok = ok && !watch.failed() && detail::walkedToEnd(ws, source, lastMet, sourceRecords, "RESTORE");
  // Blank rows of a dead run that this run did not fill are marked, so that
  // no screen shows them; they keep their keys, and the next pack removes them.
  // One that cannot be marked now (its lock is taken, or the write fails)
  // stays a spare for the next run: this run has then not ended whole.
  const bool told = watch.failed();
  watch.setQuiet(!ok);  // after a failure, one message is enough
  bool spares = true;
  for (; nextSpare < tail.spare.size(); ++nextSpare) {
    target.goTo(tail.spare[nextSpare]);
    if (!target.lockRecord()) {
      spares = false;
      continue;
    }
    if (recordIsBlank(target)) spares = target.setDeleted(true) && spares;
    target.unlock();
  }
  // The last rows reach the disk before the restore is called complete.
  const bool synced = committed(true);
  ws.closeAll();
  if (!ok || !spares || !synced || watch.failed()) {
    // A lock held longer than the wait raised no fault: say why the restore
    // stopped (once: after it the watch was quiet). A run again goes on where
    // this one stopped.
    if (!told && (!ok || !watch.failed())) msg.info(backupName + ".DBF : " + label("MMESS_LOCKED", "Record In Use"), title);
    return Step::Failed;
  }
  msg.info(label("MMESS_SUCCESS", "Process Completed!"), title);
  return Step::Done;
}

}  // namespace wb::maint
