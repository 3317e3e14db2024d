#pragma once
// The change of a work area's current record: the field writes that make
// it, and its write to the table with the record's keys in every open
// index, when the area flushes it (before any move, lock change or commit).
//
// A change begins with the first write into a record: the record's keys in
// each order are kept then, so that the flush knows which entries move. A
// new record (an append) has no old keys: the flush inserts them all.
//
// Guarantees:
// - A write is refused (false) unless the table is open, the area is on a
//   record, and in a shared open that record (or the table) is locked; a
//   value that does not fit its field is a fault and changes nothing.
// - Nothing goes through a damaged index: a flush while one is damaged
//   reports it, drops the change and reads the record again, so that what is
//   shown is what the file holds.
// - A stored row whose keys move is rewritten in the order that leaves
//   every index readable after a death or a failed write at any step, and
//   the leftovers of such rewrites that dead stations left are removed by
//   the next writer (area_rewrite.cpp).
// - A new record that cannot be written whole (the row, or a key in any
//   index) is taken back while it is still the last row: no row is left
//   that nobody saved, and one fault tells it.
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf/cursor.h"
#include "data/dbf/order_set.h"
#include "data/dbf/outcome.h"
#include "data/dbf/record_buffer.h"

namespace wb::dbf {

class NtxIndex;
class RecordFile;
class SharingProtocol;
class TailHeal;
class Workspace;

class RecordChange {
 public:
  RecordChange(Workspace& ws, RecordBuffer& record, RecordFile& file, SharingProtocol& sharing, OrderSet& orders,
               Cursor& cur, Cursor::Host& area, TailHeal& heal)
      : ws_(ws), rec_(record), file_(file), sharing_(sharing), orders_(orders), cur_(cur), area_(area), heal_(heal) {}
  RecordChange(const RecordChange&) = delete;
  RecordChange& operator=(const RecordChange&) = delete;

  // Writes into the current record (the field's number, as in fields()).
  WB_CHECKED bool putChar(int field, std::string_view bytes);  // padded with blanks or cut
  WB_CHECKED bool putNum(int field, double value);             // a value that does not fit is a fault
  WB_CHECKED bool putDate(int field, std::string_view yyyymmdd);
  WB_CHECKED bool putLogical(int field, bool value);
  // Whole record data after the deleted mark (text import, copying).
  WB_CHECKED bool putRecordBytes(std::string_view bytes);
  bool deleted() const;
  WB_CHECKED bool setDeleted(bool mark);

 protected:
  // For the work area that owns the change (workspace.h).
  bool pending() const { return dirty_; }
  // A new record made current by an append: a change with no old keys.
  void startNew();
  // No change: the table was opened or closed.
  void forget() { dirty_ = isNew_ = false; }
  // Writes the change with its keys; false after a fault.
  bool flush();
  // False after the fault of the first damaged order, for operation `op`.
  bool ordersSound(const char* op);
  // Raises the fault of a damaged index: a write, read or damage fault.
  void reportIndexDamage(NtxIndex* x, const char* op);
  // Removes what key rewrites of dead stations left (area_rewrite.cpp);
  // false after a fault.
  bool healRewrites(const char* op);
  // Entries of the controlling index `x` that rewrites left behind.
  long leftoverEntries(NtxIndex* x);

 private:
  bool writable(const char* op);
  // The text of `value` for numeric field `field`, right-aligned to its
  // width; false after a fault when the field is not numeric or the value
  // does not fit.
  bool numberText(int field, double value, std::string& text);
  // False after a fault when `yyyymmdd` is neither blank nor eight digits.
  bool dateFits(std::string_view yyyymmdd);
  void beginChange();
  bool keysMove();
  bool rewriteKeys();
  bool withdrawAppend();
  void takeBackNewRecord(const std::vector<NtxIndex*>& failed);

  Workspace& ws_;
  RecordBuffer& rec_;  // the current record's bytes (record_buffer.h)
  RecordFile& file_;
  SharingProtocol& sharing_;
  OrderSet& orders_;
  Cursor& cur_;
  Cursor::Host& area_;  // the current record's key in an order
  TailHeal& heal_;  // told when a new row has all its keys (tail_heal.h)
  bool dirty_ = false, isNew_ = false;
  std::vector<std::string> oldKeys_;  // the keys of a stored record when its change began
};

}  // namespace wb::dbf
