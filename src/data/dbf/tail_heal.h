#pragma once
// Healing what a dead station left at the end of a table.
//
// A station that dies between appending a row and writing its keys leaves a
// counted row that no index knows. While it is the last row, readers allow
// for it; once another row follows it, every index would disagree with the
// table. So before each append the appending station looks at the last rows
// (up to a few, back to the rows it already knows to be keyed) and, for each
// row whose keys are missing and whose lock nobody holds (a living station
// keys its row before it lets go of the lock; a dead one's locks are gone),
// it takes that row's lock and
// - keys the row in every index that lacks it, and
// - when the row is still blank (the station died before writing it), first
//   marks it deleted, so that no reader takes it for data.
// It then raises one warning naming the file.
// A row found held by a living station is looked at again by the next look,
// however many rows have come after it: should that station die before it
// keys its row, the row would otherwise be left behind the window for good,
// and the index would disagree with the table in its middle.
//
// Guarantees:
// - Two stations never heal one row twice: each looks again under the row's
//   lock; a row whose lock another station holds is left to that station.
// - The area's position and record image are as they were afterwards.
// - What it knows (the rows keyed so far) is of one open of one file: the
//   area forgets it on every open and lowers it after a pack.
#include <algorithm>

#include "data/dbf/cursor.h"
#include "data/dbf/order_set.h"

namespace wb::dbf {

class RecordFile;
class SharingProtocol;

class TailHeal {
 public:
  TailHeal(RecordFile& file, SharingProtocol& sharing, OrderSet& orders, Cursor& cursor, Cursor::Host& area);
  TailHeal(const TailHeal&) = delete;
  TailHeal& operator=(const TailHeal&) = delete;

  // Before an append: keys the last rows a dead station left without keys.
  // False when it stopped on a damaged index or a failed write (the caller
  // then looks at its orders: a damaged one refuses the append).
  bool run();
  // A new open: nothing is known yet of the file's rows.
  void forget() {
    keyedUpTo_ = 0;
    heldAbove_ = false;
  }
  // After a pack that kept `rows` rows.
  void keepAtMost(long rows) {
    keyedUpTo_ = std::min(keyedUpTo_, rows);
    heldAbove_ = false;
  }
  // Row `rec`, appended by this open, has all its keys now: when every row
  // before it is known to be keyed, so is it, and the next append need not
  // look at it again (a lock, a read and an unlock saved per append).
  void keyed(long rec) {
    if (keyedUpTo_ == rec - 1) keyedUpTo_ = rec;
  }

 private:
  RecordFile& file_;
  SharingProtocol& sharing_;
  OrderSet& orders_;
  Cursor& cur_;
  Cursor::Host& area_;   // the key of the current record in an order
  long keyedUpTo_ = 0;  // rows up to here are known to have all their keys
  // The row after keyedUpTo_ was held by a living station at the last look:
  // the next look goes back to it, not only over the last few rows.
  bool heldAbove_ = false;
};

}  // namespace wb::dbf
