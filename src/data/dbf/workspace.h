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
//   record_file.h     the record file: header, field layout, the record buffer, field reads and writes
//   record_image.h    the copy of a small table kept by an exclusive open
//   area_record.cpp   the area over it: open and close, record loads, changes and their flush with keys
//   sharing_protocol.h the share mode, the locks, the header count, the slot claim of an append
//   header_count.h    the shared record count in the header (mapped or read under locks)
//   area_sharing.cpp  the area's locks, appends and commits over the sharing protocol
//   area_heal.cpp     what a dead station left at the end of a table
//   area_cursor.cpp   moves and seeks over the controlling order, and its damage judgments
//   cursor.h          the position and the walk in key order that those judgments use
//   area_orders.cpp   orders (index builds, opens) and relations, over the order set (order_set.h)
//   area_bulk.cpp     pack, copy, evaluation over rows, text import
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
#include "data/dbf/cursor.h"
#include "data/dbf/fault.h"
#include "data/dbf/field_layout.h"
#include "data/dbf/file_handle.h"
#include "data/dbf/index_entry.h"
#include "data/dbf/key.h"
#include "data/dbf/order_set.h"
#include "data/dbf/outcome.h"
#include "data/dbf/record_file.h"
#include "data/dbf/sharing_protocol.h"

// Results the program's own code must look at (a write or lock that failed
// is never taken for done). The program's libraries are built with
// WB_CHECK_RESULTS, so a dropped result is a warning there; tests and tools
// that write fixtures may drop them.
#ifdef WB_CHECK_RESULTS
#define WB_CHECKED [[nodiscard]]
#else
#define WB_CHECKED
#endif

namespace wb::dbf {

class NtxIndex;  // ntx.h: the B-tree stays out of the headers most of the program includes
class TempFile;
class Workspace;

class Area {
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

  // Structure.
  const std::vector<Field>& fields() const { return file_.fields(); }
  int fieldIndex(std::string_view name) const { return file_.fieldIndex(name); }  // -1 when absent; ignores case
  int recordLength() const { return file_.recordLength(); }

  // Values of the current record (the phantom record at end of file reads blank).
  std::string_view raw(int field) const { return file_.raw(field); }
  std::string getChar(int field) const { return file_.getChar(field); }  // padded to the width
  double getNum(int field) const { return file_.getNum(field); }
  std::string getDate(int field) const { return file_.getDate(field); }  // "YYYYMMDD", "" for an empty date
  bool getLogical(int field) const { return file_.getLogical(field); }
  // Writes need a lock on the record (or the file) in a shared open.
  WB_CHECKED bool putChar(int field, std::string_view bytes);  // padded with blanks or cut
  WB_CHECKED bool putNum(int field, double value);             // a value that does not fit is a fault
  WB_CHECKED bool putDate(int field, std::string_view yyyymmdd);
  WB_CHECKED bool putLogical(int field, bool value);
  // Whole record data after the deleted mark (text import, copying).
  WB_CHECKED bool putRecordBytes(std::string_view bytes);

  // Position.
  long recNo() const { return cur_.at.rec; }
  long recCount() { return file_.count(); }  // every row, marked ones included
  bool bof() const { return cur_.at.bof; }
  bool eof() const { return cur_.at.eof; }
  bool found() const { return cur_.at.found; }
  bool deleted() const;
  WB_CHECKED bool setDeleted(bool mark);
  void goTo(long rec);
  void goTop();
  void goBottom();
  void skip(long n = 1);
  // Seek in the controlling order; a shorter key finds the first key that begins with it.
  bool seek(const KeyValue& key, bool soft = false);
  bool seekBytes(std::string_view key, bool soft = false);
  // Positions on the first key that is above every key beginning with `prefix` (or EOF).
  void seekPast(std::string_view prefix);
  long keyPosition();  // 1-based place in the controlling order; 0 at EOF

  // Locks.
  WB_CHECKED bool lockRecord();  // current record; releases the area's other locks
  WB_CHECKED bool lockRecord(long rec);
  WB_CHECKED bool lockFile();
  WB_CHECKED bool append();  // blank record, locked and current
  void unlock();
  bool isRecordLocked(long rec) const { return sharing_.isRecordLocked(rec); }
  // The same calls with one answer each (outcome.h): Busy when another
  // station holds the record, the table or the append's slot.
  Outcome claimRecord() { return answer(lockRecord()); }
  Outcome claimRecord(long rec) { return answer(lockRecord(rec)); }
  Outcome claimFile() { return answer(lockFile()); }
  Outcome addRecord() { return answer(append()); }
  bool fileLocked() const { return sharing_.fileLocked(); }
  // Writes pending changes; `durable` also syncs the files to disk.
  WB_CHECKED bool commit(bool durable = true);
  // Writes the pending changes of every area given and syncs all their files
  // side by side: one wait for the disk, not one per area.
  WB_CHECKED static bool commitTogether(const std::vector<Area*>& areas);

  // Orders.
  bool createIndex(const std::string& file, const std::string& keyText, KeyFn fn = {});
  // Opens an existing index, or builds it when missing or `rebuild`; in a
  // shared open the build happens under a lock so two stations never build one file.
  bool openOrBuildIndex(const std::string& file, const std::string& keyText, KeyFn fn, bool rebuild);
  bool setOrders(const std::vector<std::string>& files);
  void clearOrders();
  int orderCount() const { return static_cast<int>(orders_.size()); }
  bool setOrder(int n);  // 0: natural order
  int order() const { return orders_.controllingNumber(); }
  NtxIndex* controllingIndex();

  // Relations: after every move the child is sought by the key's value.
  bool setRelation(const std::string& childAlias, KeyFn key, const std::string& keyText = "");
  void clearRelations();

  // Bulk operations.
  bool pack();  // exclusive open only
  // Pack that also builds `file` anew from `keyText` (whatever state the old
  // file is in); the table and all its indexes replace the old files together.
  bool packWithIndex(const std::string& file, const std::string& keyText, KeyFn fn = {});
  long copyTo(const std::string& file, const std::function<bool()>& condition);  // -1 on failure
  long evalFor(const std::function<void()>& action, const std::function<bool()>& condition);
  long importText(const std::string& file);  // -1 on failure

  AreaInfo info() const;

 private:
  friend class Workspace;
  using Order = OrderSet::Order;

  Outcome answer(bool done) const { return done ? Outcome::Done : sharing_.busy() ? Outcome::Busy : Outcome::Failed; }
  bool openFile(const std::string& path, const std::string& alias, bool exclusive, FaultRecord& fault);
  void closeFile();
  bool flush();
  bool load(long rec);
  void toPhantom();
  void afterMove();
  bool writable(const char* op);
  void beginChange();
  std::string keyOf(Order& o);
  void reloadIfClean();
  // Moves to the record of entry `e` (when `ok`), passing entries that a key
  // rewrite left behind in direction `dir` (1 forward, -1 back); `e` ends as
  // the entry moved to.
  bool positionFromEntry(bool ok, IndexEntry& e, int dir = 1);
  bool currentEntry(IndexEntry& e);
  bool buildIndexFile(const std::string& path, const std::string& keyText, KeyFn& fn, bool retire, int& keySize,
                      std::unique_ptr<TempFile>* unrenamed = nullptr);
  struct IndexPlan {
    std::string path;
    std::string keyText;
    KeyFn fn;
  };
  bool packAll(std::vector<IndexPlan> extra);
  bool openIndex(const std::string& path, KeyFn fn);
  // The key function of `keyText` (compiled when not given), or false after a fault.
  bool keyFnFor(KeyFn& fn, const std::string& keyText, const std::string& path, const char* op);
  // False after a fault naming the index when its key names a field the table lacks.
  bool keyFieldsThere(const std::string& keyText, const std::string& path, const char* op);
  // A new record that could not be written whole taken back (area_sharing.cpp).
  bool withdrawAppend();
  void takeBackNewRecord(const std::vector<NtxIndex*>& failed);
  bool ordersSound(const char* op);
  void reportIndexDamage(NtxIndex* x, const char* op);
  bool indexSound(NtxIndex* x, const char* op);
  enum class EntryFit { Match, Passed, Wrong };
  EntryFit entryFits(const IndexEntry& e);
  void checkWalkEnd(NtxIndex* x);
  void judgeEntryCount(NtxIndex* x, long seen);
  long trailingUnkeyed(NtxIndex* x, long records, long most);
  // Keys the last rows a dead station left without keys (area_heal.cpp).
  bool healLeftovers();
  // The keys of a stored row rewritten in an order that a death or a failed
  // write anywhere leaves readable, and the leftovers of rewrites that
  // dead stations did not finish removed (area_rewrite.cpp).
  bool keysMove();
  bool rewriteKeys();
  bool healRewrites(const char* op);
  long leftoverEntries(NtxIndex* x);

  Workspace& ws_;
  int number_;
  RecordFile file_;  // the header, the field layout, the record buffer (record_file.h)
  SharingProtocol sharing_;  // the locks, the header count, the slot claim (sharing_protocol.h)
  std::string alias_;
  bool dirty_ = false, isNew_ = false;
  std::vector<std::string> oldKeys_;
  OrderSet orders_;  // the indexes, the controlling one and the relations (order_set.h)
  Cursor cur_;  // the position, the walk in key order under way (cursor.h)
  long keyedUpTo_ = 0;  // rows up to here are known to have all their keys (healLeftovers)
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
