#pragma once
// Where a work area stands in its table, and the walk in key order under way.
//
// `Position` is the current record, the BOF/EOF/found flags and the index
// entry the area was moved to (so that the next step of a walk needs no key
// evaluation). `KeyWalk` counts the steps of a walk from the top in key
// order, with the index's change counter and the record count when it began:
// at its end, a walk that no other station disturbed must have met as many
// entries as there are records, or the index is judged damaged
// (area_cursor.cpp). `Cursor` holds both, and `Cursor::Keeper` puts a
// position back after a look at other rows (the heal and the tail check read
// rows without moving the area).
//
// Guarantees: a walk is judged only when it ran from the top without another
// kind of move in between (any other move stops it); a kept position comes
// back whole, record image included.
#include <cstdint>
#include <vector>

#include "data/dbf/index_entry.h"

namespace wb::dbf {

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

struct Cursor {
  Position at;
  KeyWalk walk;
  IndexEntry scratchCur, scratchNext;  // kept so that moves reuse their buffers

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
};

}  // namespace wb::dbf
