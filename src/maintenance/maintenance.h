#pragma once
// Data maintenance: index rebuilding (FGINDEX), backup of weighing data and
// code tables (FGBACKUP), deletion of weighing data by date range (FGDELETE)
// and restore (FGRESTORE). The controller does the table work and asks for
// dialogs through MaintenanceDialogs, so tests drive it without a display.
//
// Guarantees:
// - Index rebuilding and deletion need the table to themselves: an exclusive
//   open retried for 5 seconds; a table another station keeps open is left
//   exactly as it was and reported.
// - Nothing is half-written: packs, index builds and file copies go through a
//   temporary file that is renamed into place; a deletion whose pack fails
//   clears again the marks it set.
// - A step is judged by every fault the engine raised while it ran (see
//   fault_watch.h), not only by its last call. A step that fails is reported
//   once (the engine's fault, or one message of ours when the engine raised
//   none), never followed by "Process Completed!", and it ends the operation:
//   a rebuild stops at the first table it cannot write, a backup, deletion or
//   restore does not go on to the line table, the code-table copies stop.
//   A step that is merely not possible (a missing file, a table in use, the
//   answer No) is reported as before and the next step runs, except that a
//   deletion whose header table stays untouched leaves the line table alone
//   too, so no ticket ever loses its lines while it stays.
// - Killed at any moment and run again, a rebuild, deletion or restore ends as
//   if it had run once: packs replace the table and its index together (the
//   deletion erases the index before it marks anything), the deletion's
//   marks are the ones the rerun sets again, and a restore first
//   settles the rows its dead run left without their keys (tail_leftovers.h),
//   so it never stores a row twice.
// - A restore waits for a lock another station holds at most kMergeWait
//   seconds, then stops with one message; run again it goes on where it stopped.
// - Backup set names are one plain file-name component (isSafeName).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/expr/date.h"
#include "kit/services.h"

namespace wb {

class Runtime;
class EntryRegistry;

namespace maint {

// The weighing backup dialog's values (delete uses the dates only).
struct RangeForm {
  Date begin;
  Date end;
  std::string setName = std::string(8, ' ');  // as typed, picture "@!"

  // Entry checks: a date may not be empty; a set name may not be empty, may
  // not hold "." and must be a plain file-name component.
  static bool dateOk(Date d) { return !d.empty(); }
  static bool setNameOk(std::string_view typed);
  // The set name in use: blanks at both ends removed, ASCII letters upper case.
  static std::string cleanSetName(std::string_view typed);
};

// The index dialog's check boxes live in the public variables LTRUS1..LTRUS7
// and its status text in CSAY; onStatus repaints the status line.
struct IndexDialogHooks {
  std::function<void(const std::string&)> onStatus;
};

class MaintenanceDialogs {
 public:
  virtual ~MaintenanceDialogs() = default;
  // Shows the index dialog; `ok` runs the rebuild (the dialog closes after it).
  virtual void indexDialog(IndexDialogHooks& hooks, const std::function<void()>& ok) = 0;
  // The weighing backup dialog (dates and set name); true when left by OK.
  virtual bool backupDialog(RangeForm& form) = 0;
  // The delete dialog (dates only); true when left by OK.
  virtual bool deleteDialog(RangeForm& form) = 0;
  // The restore dialog (set name only); true when left by OK.
  virtual bool restoreDialog(RangeForm& form) = 0;
};

// What BACKLOOP copies: header rows of a date range, line rows of a date range, or the whole file.
enum class CopyMode { Headers = 1, Lines = 2, WholeFile = 4 };

class Maintenance {
 public:
  Maintenance(Runtime& rt, kit::Beeper& beeper, kit::WaitWindow& wait, MaintenanceDialogs& dialogs,
              const kit::Clock& clock);

  // ---- Index rebuilding ----
  void FGINDEX();
  // The OK action: rebuilds the eight tables whose boxes are ticked.
  void FGINDEX2();
  // Packs one table and builds its index anew. `ticked` false does nothing.
  // False when the table could not be written: the rebuild stops there.
  bool FINDEX(bool ticked, const std::string& folder, const std::string& table, const std::string& index,
              const std::string& caption, const std::string& keyText);

  // ---- Backup ----
  // 1: weighing data of a date range; 2: the six code-table files.
  void FGBACKUP(int n);
  // Copies one table; true when the target was written. A whole-file copy
  // removes the files of `dropWith` together with the replacement.
  bool BACKLOOP(const std::string& source, const std::string& target, CopyMode mode, Date begin = {}, Date end = {},
                const std::vector<std::string>& dropWith = {});

  // Seconds a restore waits for a lock that another station holds.
  static constexpr double kMergeWait = 60;

  // ---- Deleting weighing data ----
  void FGDELETE(int n = 1);
  // Removes the rows of the range (mode 1 headers, 2 lines) and every marked
  // row from one table, erasing its index (the next OPEN builds it); `path`
  // is folder and table name without extension. True when done.
  bool DELLOOP(const std::string& path, int mode, Date begin, Date end);

  // ---- Restore ----
  // 1: merge a weighing backup set; 2: copy the six code-table files back.
  void FGRESTORE(int n);
  // Merges one backup table into the live table by key; true when merged.
  bool RESTLOOP(const std::string& table, const std::string& backupName, const std::string& keyText);

 private:
  // How a step of several ended: done, not possible (reported; the next step
  // runs), or failed part-way (reported once; the operation stops).
  enum class Step { Done, Skipped, Failed };
  Step backupStep(const std::string& source, const std::string& target, CopyMode mode, Date begin, Date end,
                  const std::vector<std::string>& dropWith, bool announce);
  Step deleteStep(const std::string& path, int mode, Date begin, Date end);
  void restoreWeighing();
  Step restoreStep(const std::string& table, const std::string& backupName, const std::string& keyText);
  Step restoreCodeTable(const std::string& file, const std::string& base);
  std::string label(const char* name, const char* english) const;
  std::string folder(const char* var) const;
  // Builds a table's index anew in an exclusive open: Done, Skipped when the
  // table is in use (its next OPEN builds the index), Failed after a fault.
  Step rebuildIndexOnly(const std::string& folder, const std::string& table, const std::string& keyText);
  Date today() const;
  void showStatus(const std::string& text);

  Runtime& rt_;
  kit::Beeper& beeper_;
  kit::WaitWindow& wait_;
  MaintenanceDialogs& dialogs_;
  const kit::Clock& clock_;
  IndexDialogHooks* hooks_ = nullptr;  // while the index dialog is open
};

// The menu's "FGINDEX", "FGBACKUP", "FGDELETE" and "FGRESTORE" entries. The
// services must outlive the registry's use.
void registerMaintenanceEntries(EntryRegistry& registry, Runtime& rt, kit::Beeper& beeper, kit::WaitWindow& wait,
                                MaintenanceDialogs& dialogs, const kit::Clock& clock);

}  // namespace maint
}  // namespace wb
