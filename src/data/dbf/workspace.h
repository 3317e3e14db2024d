#pragma once
// The table engine's face: work areas 1..255 holding open DBF tables with
// their NTX orders, relations and locks, reached by number or alias.
//
// Guarantees:
// - The engine never throws. A failure fills a FaultRecord and goes to the
//   fault handler; Retry repeats the operation, Default returns failure.
// - A failed shared/exclusive open (sharing violation) and a failed append
//   lock are raised as silent-case faults (the handler shows nothing), and
//   the calls that may meet another station answer with one Outcome
//   (outcome.h): Busy for exactly those, so a caller never looks at a flag.
// - Shared opens are coherent between processes: a read, seek or skip sees
//   what another station committed; a changed record and its index keys are
//   written before its lock is released.
// - Pack and index builds write a temporary file and rename it into place; a
//   pack replaces the table and its indexes together (file_replace.h).
// - Locks are open-file-description byte locks far beyond the data: one byte
//   for the share mode (read lock: shared open, write lock: exclusive), one
//   per record, the whole record range for a file lock. An append claims the
//   slot after the header count by locking that record's byte.
//
// Where the work area's parts live (each file opens with what it is for):
//   record_layout.h   the header and field layout of the open table
//   record_buffer.h   the current record and its field reads (the area's read face)
//   record_file.h     the record file: the open, record reads and writes, the record count
//   record_image.h    the copy of a small table kept by an exclusive open
//   record_change.h   the change of the current record: field writes, the flush with keys,
//                     a new record taken back (record_change.cpp, the key rewrite: area_rewrite.cpp)
//   area_record.cpp   the area made of its parts: open and close, the current record's keys
//   sharing_protocol.h the share mode, the locks, the header count, the slot claim of an append
//   header_count.h    the shared record count in the header (mapped or read under locks)
//   area_sharing.cpp  the area's locks, appends and commits over the sharing protocol
//   tail_heal.h       what a dead station left at the end of a table
//   cursor.h          the position, moves and seeks over the controlling order, and its damage judgments
//   area_orders.h     `area.orders()`: choosing orders and relations, over the order set (order_set.h)
//   order_files.h     opening and building index files
//   bulk_work.h       `area.bulk()`: pack, copy, evaluation over rows, text import
//   outcome.h         the one answer of a call that may meet another station
//   workspace.cpp     the workspace: areas, opening, creating and copying tables
// The B-tree itself (ntx.h) is not included here: most of the program reaches
// the engine through this header and never needs it.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf/area_info.h"
#include "data/dbf/area_orders.h"
#include "data/dbf/bulk_work.h"
#include "data/dbf/cursor.h"
#include "data/dbf/fault.h"
#include "data/dbf/field_layout.h"
#include "data/dbf/file_handle.h"
#include "data/dbf/index_entry.h"
#include "data/dbf/key.h"
#include "data/dbf/order_files.h"
#include "data/dbf/order_set.h"
#include "data/dbf/outcome.h"
#include "data/dbf/record_change.h"
#include "data/dbf/record_file.h"
#include "data/dbf/sharing_protocol.h"
#include "data/dbf/tail_heal.h"

namespace wb::dbf {

class NtxIndex;  // ntx.h: the B-tree stays out of the headers most of the program includes
class Workspace;

// The work area is a thin face over its parts. Its field reads are its
// current record's (record_buffer.h), its position and moves its cursor's
// (cursor.h), its field writes its record change's (record_change.h);
// orders and relations are reached through `orders()` (area_orders.h) and
// the bulk work through `bulk()` (bulk_work.h). What stays here is the open
// table itself, its locks, appends and commits.
class Area : public RecordBuffer, public Cursor, public RecordChange, private Cursor::Host {
 public:
  Area(Workspace& ws, int number);
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  ~Area();

  int number() const { return number_; }
  bool isOpen() const { return file_.isOpen(); }
  const std::string& alias() const { return alias_; }
  const std::string& path() const { return file_.path(); }
  bool exclusive() const { return file_.exclusive(); }
  // True when the table is shared through the network-safe path (see io.h).
  bool networkPath() const { return sharing_.networkPath(); }

  long recCount() { return file_.count(); }  // every row, marked ones included

  // Locks: Done, or Busy when another station holds the record, the table
  // or the append's slot, or Failed (reported). Field writes need a lock on
  // the record (or the file) in a shared open.
  WB_CHECKED Outcome lockRecord();  // current record; releases the area's other locks
  WB_CHECKED Outcome lockRecord(long rec);
  WB_CHECKED Outcome lockFile();
  WB_CHECKED Outcome append();  // blank record, locked and current
  void unlock();
  bool isRecordLocked(long rec) const { return sharing_.isRecordLocked(rec); }
  bool fileLocked() const { return sharing_.fileLocked(); }
  // Writes pending changes; `durable` also syncs the files to disk.
  WB_CHECKED bool commit(bool durable = true);
  // Writes the pending changes of every area given and syncs all their files
  // side by side: one wait for the disk, not one per area.
  WB_CHECKED static bool commitTogether(const std::vector<Area*>& areas);

  AreaOrders& orders() { return orderFace_; }  // orders and relations (area_orders.h)
  BulkWork& bulk() { return bulk_; }           // pack, copy, evaluation, import (bulk_work.h)

  AreaInfo info() const;

 private:
  friend class Workspace;
  friend class BulkWork;  // a pack cut short lets go of the table
  using Order = OrderSet::Order;

  bool openFile(const std::string& path, const std::string& alias, bool exclusive, FaultRecord& fault);
  void closeFile();
  // What the cursor and the parts ask of the area (cursor.h).
  bool flush() override { return RecordChange::flush(); }
  bool changePending() const override { return pending(); }
  std::string keyOf(Order& o) override;
  void afterMove() override { orderFace_.moveRelated(); }
  void reportIndexDamage(NtxIndex* x, const char* op) override { RecordChange::reportIndexDamage(x, op); }
  long leftoverEntries(NtxIndex* x) override { return RecordChange::leftoverEntries(x); }

  Workspace& ws_;
  int number_;
  RecordFile file_;  // the header, the field layout, record reads and writes (record_file.h)
  SharingProtocol sharing_;  // the locks, the header count, the slot claim (sharing_protocol.h)
  std::string alias_;
  OrderSet orders_;  // the indexes, the controlling one and the relations (order_set.h)
  TailHeal heal_;  // what a dead station left at the end of the table (tail_heal.h)
  OrderFiles indexes_;  // opening and building the index files (order_files.h)
  AreaOrders orderFace_;  // choosing orders and relations (area_orders.h)
  BulkWork bulk_;  // pack, copy, evaluation over rows, import (bulk_work.h)
};

class Workspace {
 public:
  static constexpr int kAreas = 255;

  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Selecting 0 makes the first free area current. False for a bad number or unknown alias.
  bool select(int n);
  bool select(std::string_view alias);
  int selected() const { return current_; }
  Area& current() { return *areas_[static_cast<std::size_t>(current_)]; }
  Area* area(int n);
  Area* area(std::string_view alias);  // open areas only; ignores case

  // Opens a table into the current area (closing it first). Default extension
  // ".dbf"; the name is matched without regard to case. Alias defaults to the base name.
  bool open(const std::string& file, const std::string& alias = "", bool exclusive = false);
  // The same with one answer (outcome.h): Busy when another station's open
  // refuses this one (the silent sharing violation).
  Outcome openTable(const std::string& file, const std::string& alias = "", bool exclusive = false);
  void close();
  void closeAll();
  void unlockAll();
  void commitAll(bool durable = true);

  void setFaultHandler(FaultHandler* handler) { handler_ = handler; }
  FaultHandler& faultHandler();
  // Faults of the driver that carry no number of their own get the driver's
  // number for their kind.
  FaultAnswer raise(const FaultRecord& fault) {
    if (fault.severity > 1) ++errorsRaised_;
    if (fault.subCode != 0 || fault.subsystem != "DBFNTX") return faultHandler().handle(fault);
    FaultRecord numbered = fault;
    numbered.subCode = dbfSubCode(fault.genCode, fault.fileName);
    return faultHandler().handle(numbered);
  }

  // Faults of error severity raised so far (an operation that must not end
  // as done after one compares it before and after).
  std::uint64_t errorsRaised() const { return errorsRaised_; }

  void setKeyCompiler(KeyCompiler compiler) { compiler_ = std::move(compiler); }
  const KeyCompiler& keyCompiler() const { return compiler_; }

  std::vector<AreaInfo> describe() const;

  // Changes whenever a table is opened or closed in any area, so that
  // callers may cache field positions while it stays the same.
  std::uint64_t layoutGeneration() const { return layoutGen_; }

  // Creates (overwrites) a table. While another station has it open it fails
  // as a refused open does: a silent sharing violation.
  bool createTable(const std::string& file, const std::vector<FieldDef>& fields);
  // The same with one answer: Busy while another station has the table open.
  Outcome makeTable(const std::string& file, const std::vector<FieldDef>& fields);
  // Copies a file byte for byte over `to` (refused while another station has
  // it open); the files of `dropWith` are removed together with the replacement.
  bool copyFile(const std::string& from, const std::string& to, const std::vector<std::string>& dropWith = {});

  // Calls fn with `area` current, restoring the selection afterwards.
  template <class F>
  auto withCurrent(Area& a, F&& fn) {
    struct Restore {
      Workspace& ws;
      int saved;
      ~Restore() { ws.current_ = saved; }
    } restore{*this, current_};
    current_ = a.number();
    return fn();
  }

 private:
  friend class Area;
  std::array<std::unique_ptr<Area>, kAreas + 1> areas_;
  int current_ = 1;
  bool refusedByOther_ = false;  // the last open or create met another station's open
  FaultHandler* handler_ = nullptr;
  std::unique_ptr<FaultHandler> defaultHandler_;
  KeyCompiler compiler_;
  std::uint64_t layoutGen_ = 0;
  std::uint64_t errorsRaised_ = 0;
};

// Path of a table or index: default extension added, matched without regard to case.
std::string tablePath(const std::string& file, const char* defaultExt);

}  // namespace wb::dbf
