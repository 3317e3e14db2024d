#pragma once
// The cursor of a work area over its table in the controlling order (or in
// natural order when there is none): where the area stands, and the moves
// that change it: go to a record, go top and bottom, skip, seek, key
// position.
//
// `Position` is the current record, the BOF/EOF/found flags and the index
// entry the area was moved to (so that the next step of a walk needs no key
// evaluation). `KeyWalk` counts the steps of a walk from the top in key
// order, with the index's change counter and the record count when it began.
// `Cursor::Keeper` puts a position back after a look at other rows (the heal
// and the tail check read rows without moving the area).
//
// The work area is a cursor (workspace.h): the position queries and the
// moves below are the area's own, and the program calls them on the area.
// The cursor reads records through the area's record file (record_file.h)
// and asks the area (its Host) to write a change under way before it moves,
// for the key of the current record, to move related areas after it, and to
// report a damaged index.
//
// Guarantees:
// - Every move first writes the change under way, and ends with the related
//   areas moved.
// - An index that disagrees with its table is judged damaged, never shown
//   as rows twice or lost: an entry that points past the last record or to a
//   record whose key differs (unless another station is changing that record
//   right now), and a walk from the top that met more or fewer entries than
//   there are records (judged only when it ran from the top without another
//   kind of move in between, while no station can change a row, and allowing
//   for the unkeyed last rows a dead station left). A move that meets damage
//   reports it and ends at the phantom record.
// - A read that fails is told once as a read fault and is never taken for
//   the end of the table or for damage.
// - A kept position comes back whole, record image included.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf/index_entry.h"
#include "data/dbf/key.h"
#include "data/dbf/order_set.h"

namespace wb::dbf {

class NtxIndex;
class RecordFile;
class SharingProtocol;

struct Position {
  long rec = 0;
  bool bof = false;
  bool eof = true;
  bool found = false;
  IndexEntry entry;          // the entry the area was moved to, when entryValid
  bool entryValid = false;
};

class KeyWalk {
 public:
  // A walk begins at the top (none when the order is empty).
  void begin(bool empty, std::uint32_t counter, long records) {
    steps_ = empty ? -1 : 1;
    counter_ = counter;
    records_ = records;
  }
  void stop() { steps_ = -1; }
  bool underWay() const { return steps_ >= 0; }
  void step() {
    if (steps_ >= 0) ++steps_;
  }
  // The steps taken (-1: no walk was under way); the walk is over.
  long finish() {
    const long steps = steps_;
    steps_ = -1;
    return steps;
  }
  std::uint32_t counter() const { return counter_; }
  long records() const { return records_; }
  // True when neither the index nor the table changed since the walk began.
  bool undisturbed(std::uint32_t counter, long records) const { return counter == counter_ && records == records_; }

 private:
  long steps_ = -1;
  std::uint32_t counter_ = 0;
  long records_ = 0;
};

class Cursor {
 public:
  // What the cursor asks of the work area it moves (workspace.h).
  class Host {
   public:
    // Writes the change under way; false when it could not be written.
    virtual bool flush() = 0;
    // True while a change of the current record is not yet written.
    virtual bool changePending() const = 0;
    // The current record's key in order `o`, as the index holds keys.
    virtual std::string keyOf(OrderSet::Order& o) = 0;
    // Moves the related areas after a move of this one.
    virtual void afterMove() = 0;
    // Raises the fault of a damaged index, once, for operation `op`.
    virtual void reportIndexDamage(NtxIndex* x, const char* op) = 0;
    // Entries of `x` that key rewrites left behind and no writer removed yet.
    virtual long leftoverEntries(NtxIndex* x) = 0;

   protected:
    ~Host() = default;
  };

  Cursor(Host& host, RecordFile& file, SharingProtocol& sharing, OrderSet& orders);
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Where the area stands (the phantom record after the last one is at EOF).
  long recNo() const { return at.rec; }
  bool bof() const { return at.bof; }
  bool eof() const { return at.eof; }
  bool found() const { return at.found; }  // the last seek met its key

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

 private:
  // The area's parts that move it without the face above: they set the
  // position directly and keep it over a look at other rows.
  friend class Area;
  friend class AreaOrders;
  friend class BulkWork;
  friend class OrderFiles;
  friend class RecordChange;
  friend class TailHeal;

  Position at;
  KeyWalk walk;

  // Record `rec` read into the record buffer and made current; past the last
  // record (or after a failed read, told as a fault) the phantom record.
  bool load(long rec);
  // The phantom record after the last one: blank, at EOF.
  void toPhantom();
  // The current record read again unless a change of it is under way.
  void reloadIfClean();
  // No table: no record, at EOF, no walk.
  void reset();

  // Keeps a position and the record image over a look at other rows, and
  // puts them back when it ends.
  class Keeper {
   public:
    Keeper(Cursor& c, std::vector<char>& record, const char*& view)
        : c_(c), record_(record), view_(view), at_(c.at), savedRecord_(record), savedView_(view) {}
    ~Keeper() {
      c_.at = std::move(at_);
      record_ = std::move(savedRecord_);
      view_ = savedView_;
    }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

   private:
    Cursor& c_;
    std::vector<char>& record_;
    const char*& view_;
    Position at_;
    std::vector<char> savedRecord_;
    const char* savedView_;
  };

  // Moves to the record of entry `e` (when `ok`), passing entries that a key
  // rewrite left behind in direction `dir` (1 forward, -1 back); `e` ends as
  // the entry moved to.
  bool positionFromEntry(bool ok, IndexEntry& e, int dir = 1);
  bool currentEntry(IndexEntry& e);
  enum class EntryFit { Match, Passed, Wrong };
  EntryFit entryFits(const IndexEntry& e);
  bool indexSound(NtxIndex* x, const char* op);
  void checkWalkEnd(NtxIndex* x);
  void judgeEntryCount(NtxIndex* x, long seen);
  long trailingUnkeyed(NtxIndex* x, long records, long most);

  Host& host_;
  RecordFile& file_;
  SharingProtocol& sharing_;
  OrderSet& orders_;
  IndexEntry scratchCur_, scratchNext_;  // kept so that moves reuse their buffers
};

}  // namespace wb::dbf
