// Reading the NTX tree: first, last, next and previous entry, seeks by key
// prefix, counts and positions, and the whole-tree check. Readers run under
// readOp: lock-free while the cache is current, else under the read lock.
#include "data/dbf/ntx.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <numeric>

#include "data/dbf/file_system.h"
#include "data/dbf/key.h"
#include "data/dbf/map_guard.h"
#include "data/dbf/ntx_internal.h"

namespace wb::dbf {

using namespace ntxfmt;

static void takeEntry(const std::vector<char>& keys, const std::vector<std::uint32_t>& recs, int i, int ks,
                      IndexEntry& out) {
  out.key.assign(keys.data() + static_cast<std::size_t>(i) * ks, static_cast<std::size_t>(ks));
  out.rec = recs[static_cast<std::size_t>(i)];
}

// The leftmost entry met on the way down the left spine (a leaf that a dead
// borrow left empty leaves it to the page above).
bool NtxIndex::first(IndexEntry& out) {
  return readOp([&]() -> bool { return descend(out, [](const Page*) { return 0; }); });
}

void NtxIndex::setCursor(const Page* leaf, int item) {
  cursorPage_ = leaf->off;
  cursorItem_ = item;
  cursorGen_ = gen_;
}

bool NtxIndex::stepFromCursor(const IndexEntry& cur, IndexEntry& out) {
  if (cursorItem_ < 0 || cursorGen_ != gen_) return false;
  const Page* p = cached(cursorPage_);
  if (!p || !p->leaf() || cursorItem_ + 1 >= p->n || cur.key.size() != static_cast<std::size_t>(keySize_) ||
      cmpEntry(p, cursorItem_, cur.key, cur.rec) != 0)
    return false;
  takeEntry(p->keys, p->rec, cursorItem_ + 1, keySize_, out);
  ++cursorItem_;
  return true;
}

// The rightmost entry met on the way down the right spine, which has no bound.
bool NtxIndex::last(IndexEntry& out) {
  return readOp([&]() -> bool {
    bool found = false;
    Page* p = load(root_);
    for (int d = 0; p; ++d) {
      if (p->n > 0) {
        takeEntry(p->keys, p->rec, p->n - 1, keySize_, out);
        found = true;
      }
      if (p->leaf()) return atLeaf(p, d) && found;
      p = child(p, p->n, d + 1, Bound{});
    }
    return false;
  });
}

// One descent from the root: at each page `pick` gives the item index whose
// entry is a candidate (when below n) and whose left page is followed.
template <class Pick>
bool NtxIndex::descend(IndexEntry& out, Pick pick) {
  bool found = false;
  cursorItem_ = -1;
  Page* p = load(root_);
  Bound hi;
  for (int d = 0; p; ++d) {
    int i = pick(p);
    if (i < p->n) {
      takeEntry(p->keys, p->rec, i, keySize_, out);
      found = true;
    }
    if (p->leaf()) {
      if (i < p->n) setCursor(p, i);
      return atLeaf(p, d) && found;
    }
    const Bound up = hi;
    hi = boundAt(p, i, up);
    p = child(p, i, d + 1, up);
  }
  return false;
}

bool NtxIndex::next(const IndexEntry& cur, IndexEntry& result) {
  IndexEntry own;  // result may be cur itself
  IndexEntry& out = &result == &cur ? own : result;
  bool found = readOp([&]() -> bool {
    // The next entry of the same leaf, when the last entry given was cur.
    if (stepFromCursor(cur, out)) return true;
    return descend(out, [&](const Page* p) {  // first item strictly above cur
      int lo = 0, hi = p->n;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (cmpEntry(p, mid, cur.key, cur.rec) <= 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      return lo;
    });
  });
  if (found && &out != &result) result = std::move(out);
  return found;
}

bool NtxIndex::prev(const IndexEntry& cur, IndexEntry& result) {
  IndexEntry out;  // result may be cur itself
  bool found = readOp([&]() -> bool {
    bool found = false;
    Page* p = load(root_);
    Bound hi;
    for (int d = 0; p; ++d) {
      int i = lb(p, cur.key, cur.rec);
      if (i > 0) {
        takeEntry(p->keys, p->rec, i - 1, keySize_, out);
        found = true;
      }
      if (p->leaf()) return atLeaf(p, d) && found;
      const Bound up = hi;
      hi = boundAt(p, i, up);
      p = child(p, i, d + 1, up);
    }
    return false;
  });
  if (found) result = std::move(out);
  return found;
}

// The first entry whose key's first bytes compare above `prefix` (past
// equal ones too when `pastEqual`), as a binary search on each page.
bool NtxIndex::prefixBound(std::string_view prefix, bool pastEqual, IndexEntry& out) {
  return readOp([&]() -> bool {
    std::size_t len = std::min<std::size_t>(prefix.size(), static_cast<std::size_t>(keySize_));
    return descend(out, [&](const Page* p) {
      int lo = 0, hi = p->n;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        const int c = std::memcmp(p->keys.data() + static_cast<std::size_t>(mid) * keySize_, prefix.data(), len);
        if (c < 0 || (pastEqual && c == 0))
          lo = mid + 1;
        else
          hi = mid;
      }
      return lo;
    });
  });
}

bool NtxIndex::lowerBound(std::string_view prefix, IndexEntry& out) { return prefixBound(prefix, false, out); }

bool NtxIndex::upperBound(std::string_view prefix, IndexEntry& out) { return prefixBound(prefix, true, out); }

// Entries of the subtree under p, whose own bound is `hi`.
long NtxIndex::countRec(Page* p, int depth, Bound hi) {
  if (!p) return 0;
  if (depth > kMaxDepth) {
    setDamaged("loop between index pages");
    return 0;
  }
  if (p->countGen == gen_) return p->countMemo;
  long n = p->n;
  if (!p->leaf())
    for (int i = 0; i <= p->n; ++i) n += countRec(child(p, i, depth + 1, hi), depth + 1, boundAt(p, i, hi));
  if (optimistic_ && raced_) return n;  // a page was missing: this sum is not to be kept
  p->countGen = gen_;
  p->countMemo = n;
  return n;
}

std::uint32_t NtxIndex::freshChangeCount() {
  Guard g(*this, Guard::ReadLocked);
  return counter_;
}

long NtxIndex::count() {
  return readOp([&]() -> long {
    return countRec(load(root_), 0, Bound{});
  });
}

bool NtxIndex::contains(const IndexEntry& cur) {
  return readOp([&]() -> bool {
    std::string key = fitKey(cur.key, static_cast<std::size_t>(keySize_));
    Page* p = load(root_);
    Bound hi;
    for (int d = 0; p; ++d) {
      int i = lb(p, key, cur.rec);
      if (i < p->n && cmpEntry(p, i, key, cur.rec) == 0) return true;
      if (p->leaf()) return false;
      const Bound up = hi;
      hi = boundAt(p, i, up);
      p = child(p, i, d + 1, up);
    }
    return false;
  });
}

long NtxIndex::position(const IndexEntry& cur) {
  return readOp([&]() -> long {
    std::string key = fitKey(cur.key, static_cast<std::size_t>(keySize_));
    long before = 0;
    Page* p = load(root_);
    Bound hi;
    for (int d = 0; p; ++d) {
      int i = lb(p, key, cur.rec);
      bool here = i < p->n && cmpEntry(p, i, key, cur.rec) == 0;
      before += i;
      if (!p->leaf()) {
        for (int j = 0; j < i; ++j) before += countRec(child(p, j, d + 1, hi), d + 1, boundAt(p, j, hi));
        if (here) return before + countRec(child(p, i, d + 1, hi), d + 1, boundAt(p, i, hi)) + 1;
      } else if (here) {
        return before + 1;
      }
      if (p->leaf()) return 0;
      const Bound up = hi;
      hi = boundAt(p, i, up);
      p = child(p, i, d + 1, up);
    }
    return 0;
  });
}

std::string NtxIndex::checkRec(Page* p, Bound bound, int depth, int& leafDepth, const IndexEntry* lo,
                               const IndexEntry* hi, long& n, bool isRoot) {
  if (depth > kMaxDepth) return "tree too deep";
  if (!p) return damageText_.empty() ? "index page not readable" : damageText_;
  const std::uint32_t off = p->off;
  // A page truncated after a dead split may hold one item less than half:
  // the item the dead station was inserting.
  if (!isRoot && p->n < half_ - 1) return "page " + std::to_string(off) + " under-filled: " + std::to_string(p->n);
  if (p->n > maxItems_) return "page over-filled";
  // Copies: a damaged tree may lead back to this page below it.
  const int cnt = p->n;
  const std::vector<char> keys = p->keys;
  const std::vector<std::uint32_t> recs = p->rec;
  auto entryAt = [&](int i) {
    IndexEntry e;
    takeEntry(keys, recs, i, keySize_, e);
    return e;
  };
  auto less = [](const IndexEntry& a, const IndexEntry& b) {
    int c = a.key.compare(b.key);
    return c < 0 || (c == 0 && a.rec < b.rec);
  };
  for (int i = 0; i < cnt; ++i) {
    IndexEntry e = entryAt(i);
    if (lo && !less(*lo, e)) return "order broken at page " + std::to_string(off);
    if (hi && !less(e, *hi)) return "order broken at page " + std::to_string(off);
    if (i > 0 && !less(entryAt(i - 1), e)) return "order broken inside page " + std::to_string(off);
  }
  n += cnt;
  if (p->leaf()) {
    if (leafDepth < 0) leafDepth = depth;
    if (leafDepth != depth) return "leaves at different depths";
    return "";
  }
  for (int i = 0; i <= cnt; ++i) {
    if (p->n != cnt) return "loop between index pages";
    IndexEntry l, h;
    if (i > 0) l = entryAt(i - 1);
    if (i < cnt) h = entryAt(i);
    std::string r = checkRec(child(p, i, depth + 1, bound), boundAt(p, i, bound), depth + 1, leafDepth,
                             i > 0 ? &l : lo, i < cnt ? &h : hi, n, false);
    if (!r.empty()) return r;
  }
  return "";
}

std::string NtxIndex::check(long* entries) {
  Guard g(*this, Guard::ReadLocked);
  if (!g.ok()) return damageText_.empty() ? "index not readable" : damageText_;
  int leafDepth = -1;
  long n = 0;
  Page* root = load(root_);
  std::string r = checkRec(root, Bound{}, 0, leafDepth, nullptr, nullptr, n, true);
  if (r.empty() && countRec(root, 0, Bound{}) != n) r = "entry count mismatch";
  if (r.empty()) r = checkFreeList(root);
  if (entries) *entries = n;
  return r;
}

// The free list ends, and holds only empty pages that the tree does not use.
std::string NtxIndex::checkFreeList(Page* root) {
  std::vector<bool> inTree(static_cast<std::size_t>(fileEnd_ / kPageSize) + 1, false);
  std::function<void(Page*, int, Bound)> mark = [&](Page* p, int depth, Bound bound) {
    if (!p || depth > kMaxDepth) return;
    inTree[p->off / kPageSize] = true;
    if (p->leaf()) return;
    for (int i = 0; i <= p->n; ++i) mark(child(p, i, depth + 1, bound), depth + 1, boundAt(p, i, bound));
  };
  mark(root, 0, Bound{});
  std::size_t steps = 0;
  for (std::uint32_t f = freeHead_; f != 0;) {
    if (++steps > inTree.size()) return "loop in the free list";
    if (f / kPageSize >= inTree.size()) return "free list page outside the file";
    if (inTree[f / kPageSize]) return "page " + std::to_string(f) + " is both in the tree and on the free list";
    Page* p = load(f);
    if (!p) return "free list page " + std::to_string(f) + " not readable";
    if (p->n != 0) return "page " + std::to_string(f) + " on the free list holds entries";
    f = p->child[0];
  }
  return "";
}

}  // namespace wb::dbf
