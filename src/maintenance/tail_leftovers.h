#pragma once
// What a station that died left at the end of a shared table, settled before
// a merge looks rows up by their keys.
//
// A station writes a new row in three steps: it appends a blank record (the
// header count raised, the slot's lock held), writes the record, then inserts
// its keys and lets the lock go. Killed between them it leaves, as one of the
// last rows, a row the index does not hold: a whole row without its key, or a
// blank counted row. A merge that seeks such a row's key does not find it and
// adds the row a second time; the index then holds one entry too few for a row
// that is no longer last, which is damage for every station.
//
// settleTail looks at the last rows of an area opened shared with its
// controlling order, and for each row without its entry whose lock is free
// (its station is gone; a live station holds the lock of a row it is writing):
// - a whole row gets its key, so the merge finds it;
// - a blank counted row gets its (blank) key too, so the index agrees with the
//   table, and is handed back as a spare slot: the merge fills it before it
//   appends anything, and marks as deleted whatever it did not fill. A blank
//   unmarked row with its key and a free lock (a spare that a run which then
//   died had keyed) is handed back the same way: no station saves blank rows.
// A blank record beyond the header count is not a row yet: the append
// protocol gives that slot out again, so it is left alone.
// Every key is inserted under the row's lock.
#include <string>
#include <vector>

#include "data/dbf/key.h"
#include "data/dbf/workspace.h"

namespace wb::maint {

struct TailSettlement {
  std::vector<long> spare;  // blank rows, keyed, to be filled or marked by the caller
  int keyed = 0;            // whole rows that got their key
  std::string damage;       // the index was found damaged (its own text), nothing settled
};

// Looks at the last `look` rows of `a` (current order: the index of `key`).
TailSettlement settleTail(dbf::Workspace& ws, dbf::Area& a, const dbf::KeyFn& key, long look = 8);

// True when the current record of `a` holds blanks only and no deleted mark.
bool recordIsBlank(const dbf::Area& a);

}  // namespace wb::maint
