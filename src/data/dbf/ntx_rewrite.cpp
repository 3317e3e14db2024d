// Notes of key rewrites under way, kept in the index's header page.
//
// A record whose key changes gets its new entry before the record is
// written, and loses its old one after (area_rewrite.cpp). A station that
// dies in between leaves two entries for the record, one of which its
// record no longer holds: readers pass that one, and the next writer that
// can take the record's lock removes it. To find it, the header names the
// record and both keys from before the new entry is inserted until the old
// one is gone.
//
// Layout: from offset 560 up to the full update counter at 1016, slots of
// record number (4 bytes, 0 for a free slot), the key before and the key
// after (key size each). An index with keys too wide for one slot keeps no
// notes. The notes are read into this open's copy of the header under every
// lock (ntx.cpp, refresh) and go out with every header write.
//
// Guarantees: a note is written (with a new update counter) before any page
// of its rewrite, and taken out only after the last one; a full header only
// means the rewrite goes on without a note.
#include <cstring>

#include "data/dbf/map_guard.h"
#include "data/dbf/ntx.h"
#include "data/dbf/ntx_internal.h"

namespace wb::dbf {

using namespace ntxfmt;

int NtxIndex::noteSlots() const {
  return static_cast<int>((kCounterAt - kNotesAt) / (4 + 2 * static_cast<std::int64_t>(keySize_)));
}

char* NtxIndex::noteSlot(char* header, int slot) const {
  return header + kNotesAt + static_cast<std::int64_t>(slot) * (4 + 2 * keySize_);
}

bool NtxIndex::noteRewrite(std::uint32_t rec, std::string_view from, std::string_view to) {
  bool noted = false;
  {
    Guard g(*this, Guard::Write);
    if (!g.ok()) return false;
    const std::size_t ks = static_cast<std::size_t>(keySize_);
    for (int j = 0; j < noteSlots() && !noted; ++j) {
      char* s = noteSlot(header_.data(), j);
      if (get32(s) != 0) continue;
      put32(s, rec);
      std::memset(s + 4, ' ', 2 * ks);
      std::memcpy(s + 4, from.data(), std::min(ks, from.size()));
      std::memcpy(s + 4 + ks, to.data(), std::min(ks, to.size()));
      headerDirty_ = true;
      noted = true;
    }
  }
  return noted && writeErrno_ == 0;
}

void NtxIndex::dropRewriteNote(std::uint32_t rec) {
  Guard g(*this, Guard::Write);
  if (!g.ok()) return;
  for (int j = 0; j < noteSlots(); ++j) {
    char* s = noteSlot(header_.data(), j);
    if (get32(s) != rec) continue;
    std::memset(s, 0, 4 + 2 * static_cast<std::size_t>(keySize_));
    headerDirty_ = true;
  }
}

std::vector<NtxIndex::RewriteNote> NtxIndex::rewriteNotes() {
  std::vector<RewriteNote> notes;
  if (!fd_.valid() || noteSlots() == 0) return notes;
  if (map_ && !mapCutOff(map_)) {
    // A look through the mapping: most of the time there is no note at all.
    bool any = false;
    for (int j = 0; j < noteSlots() && !any; ++j)
      any = get32(noteSlot(static_cast<char*>(map_), j)) != 0;
    if (!any) return notes;
  }
  Guard g(*this, Guard::ReadLocked);
  if (!g.ok()) return notes;
  const std::size_t ks = static_cast<std::size_t>(keySize_);
  for (int j = 0; j < noteSlots(); ++j) {
    const char* s = noteSlot(header_.data(), j);
    if (get32(s) == 0) continue;
    notes.push_back(RewriteNote{get32(s), std::string(s + 4, ks), std::string(s + 4 + ks, ks)});
  }
  return notes;
}

}  // namespace wb::dbf
