// Changing the NTX tree: insert with page splits, remove with borrowing and
// merging, and the checked step from a page to its child that every descent
// takes (loops, depth and key order are judged there).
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

NtxIndex::Bound NtxIndex::boundAt(const Page* p, int i, Bound up) const {
  if (i < p->n) return {p->keys.data() + static_cast<std::size_t>(i) * keySize_, p->rec[static_cast<std::size_t>(i)]};
  return up;
}

// The page under item i of p (whose own bound is `up`), checked against p:
// its first entry must lie between the two entries of p around it, and the
// descent must stay within a sane depth (a page that points back up the tree
// is a loop). Entries at or above the bound are dropped from the cached page:
// they are the old upper half of a split whose station died after writing
// the parent and before writing this page truncated (that half lives on in
// the split's new page), or an entry that a borrow or a merge moved into
// this page while its station died before writing the parent. A first entry
// equal to the parent's entry left of it is dropped likewise (a borrow cut
// short before the parent). So every reader and writer sees each key once.
// With long keys (one item to half a page) such a page may be left empty:
// its entries are then all in the pages around it.
NtxIndex::Page* NtxIndex::child(const Page* p, int i, int depth, Bound up) {
  // (A page met again below itself may have lost items meanwhile: a loop.)
  if (depth > kMaxDepth || i > p->n) {
    setDamaged("loop between index pages");
    return nullptr;
  }
  const std::uint32_t off = p->child[static_cast<std::size_t>(i)];
  if (off == p->off) {
    setDamaged("loop between index pages at offset " + std::to_string(off));
    return nullptr;
  }
  const Bound hi = boundAt(p, i, up);
  Page* c = load(off);
  if (!c || c->n == 0) return c;
  if (i > 0 &&
      cmpEntry(p, i - 1, std::string_view(c->keys.data(), static_cast<std::size_t>(keySize_)), c->rec.front()) == 0)
    dropStaleHead(c);
  // A first entry at the bound itself is the parent's entry, moved down by a
  // borrow from the right or a merge whose station died before the parent.
  if (c->n > 0) {
    const std::string_view first(c->keys.data(), static_cast<std::size_t>(keySize_));
    if ((i > 0 && cmpEntry(p, i - 1, first, c->rec.front()) >= 0) ||
        (i < p->n && cmpEntry(p, i, first, c->rec.front()) < 0)) {
      setDamaged("keys out of order in the page at offset " + std::to_string(off));
      return nullptr;
    }
    dropStaleTail(c, hi);
  }
  if (writing_ && c->stale) stale_.push_back(c->off);
  return c;
}

// A first entry equal to the parent's entry left of the page was moved down
// by a borrow whose station died before it wrote the parent: the parent
// still holds it, so the page's copy (and the page left of it, which came
// along from the sibling and is still there too) is not read.
void NtxIndex::dropStaleHead(Page* c) {
  c->keys.erase(c->keys.begin(), c->keys.begin() + keySize_);
  c->rec.erase(c->rec.begin());
  c->child.erase(c->child.begin());
  --c->n;
  c->stale = !c->dirty;
  ++gen_;
}

void NtxIndex::dropStaleTail(Page* c, Bound hi) {
  if (!hi.key) return;
  const std::string_view bound(hi.key, static_cast<std::size_t>(keySize_));
  if (cmpEntry(c, c->n - 1, bound, hi.rec) < 0) return;
  const int keep = lb(c, bound, hi.rec);
  c->n = keep;
  c->keys.resize(static_cast<std::size_t>(keep) * keySize_);
  c->rec.resize(static_cast<std::size_t>(keep));
  c->child.resize(static_cast<std::size_t>(keep) + 1);
  c->stale = !c->dirty;
  ++gen_;  // counts and the walk's cursor taken over the old tail are void
}

// A write finishes the splits and removals a dead station left on the pages
// it passed: each such page is written as the cache holds it, without the
// entries that nobody reads. Any order of these writes is safe, since what each
// page shows to a reader stays the same.
void NtxIndex::finishSplits() {
  for (std::uint32_t off : stale_) {
    Page* p = cached(off);
    if (p && p->stale && !damaged_) markDirty(p);
  }
  stale_.clear();
}

// Every leaf lies at the same depth; the first descent after a refresh learns it.
bool NtxIndex::atLeaf(const Page* p, int depth) {
  (void)p;
  if (height_ < 0) {
    height_ = depth;
    return true;
  }
  if (height_ == depth) return true;
  setDamaged("index leaves at different depths");
  return false;
}

static void eraseAt(std::vector<char>& keys, int i, int ks) {
  keys.erase(keys.begin() + static_cast<long>(i) * ks, keys.begin() + static_cast<long>(i + 1) * ks);
}
static void insertAt(std::vector<char>& keys, int i, int ks, const char* k) {
  keys.insert(keys.begin() + static_cast<long>(i) * ks, k, k + ks);
}

bool NtxIndex::insertRec(Page* p, Bound hi, std::string_view key, std::uint32_t rec, int depth, std::string& upKey,
                         std::uint32_t& upRec, std::uint32_t& upRight) {
  if (depth > kMaxDepth) {
    setDamaged("index tree too deep");
    return false;
  }
  if (!p) return false;
  int i = lb(p, key, rec);
  std::string k;
  std::uint32_t r = 0, right = 0;
  if (p->leaf()) {
    if (!atLeaf(p, depth)) return false;
    k.assign(key.data(), static_cast<std::size_t>(keySize_));
    r = rec;
  } else {
    Page* c = child(p, i, depth + 1, hi);
    if (!c) return false;
    if (!insertRec(c, boundAt(p, i, hi), key, rec, depth + 1, k, r, right)) return false;
  }
  insertAt(p->keys, i, keySize_, k.data());
  p->rec.insert(p->rec.begin() + i, r);
  p->child.insert(p->child.begin() + i + 1, right);
  ++p->n;
  markDirty(p);
  if (p->n <= maxItems_) return false;
  // Split: the middle item goes up, the upper half moves to a new page.
  Page* q = alloc();
  if (!q) return false;
  int mid = p->n / 2;
  q->n = p->n - mid - 1;
  q->keys.assign(p->keys.begin() + static_cast<long>(mid + 1) * keySize_, p->keys.end());
  q->rec.assign(p->rec.begin() + mid + 1, p->rec.end());
  q->child.assign(p->child.begin() + mid + 1, p->child.end());
  upKey.assign(p->keys.data() + static_cast<std::size_t>(mid) * keySize_, static_cast<std::size_t>(keySize_));
  upRec = p->rec[static_cast<std::size_t>(mid)];
  upRight = q->off;
  p->n = mid;
  p->keys.resize(static_cast<std::size_t>(mid) * keySize_);
  p->rec.resize(static_cast<std::size_t>(mid));
  p->child.resize(static_cast<std::size_t>(mid) + 1);
  markDirty(p);
  return true;
}

void NtxIndex::insert(std::string_view keyIn, std::uint32_t rec) {
  Guard g(*this, Guard::Write);
  if (!g.ok()) return;
  std::string key(keyIn.substr(0, static_cast<std::size_t>(keySize_)));
  key.resize(static_cast<std::size_t>(keySize_), ' ');
  std::string upKey;
  std::uint32_t upRec = 0, upRight = 0;
  if (insertRec(load(root_), Bound{}, key, rec, 0, upKey, upRec, upRight)) {
    Page* nr = alloc();
    if (!nr) return;
    nr->n = 1;
    nr->keys.assign(upKey.begin(), upKey.end());
    nr->rec.assign(1, upRec);
    nr->child = {root_, upRight};
    root_ = nr->off;
    height_ = -1;
    headerDirty_ = true;
  }
}

// Refills child i of p when a removal left it under half: it borrows an
// entry through p from the sibling on its left or its right, or merges with
// one of them. The three pages go out at once, the page that gains entries
// first, then p, then the page that gives them (or, after a merge, is
// freed): a station that dies between two of these writes leaves a moved
// entry on two pages, never on none, and readers take the copy that p's
// entries bound (see child). Before this step every page below p that the
// removal changed is on disk, so each step starts from a sound tree.
void NtxIndex::fixChild(Page* p, int i, Bound hi) {
  Page* c = child(p, i, 1, hi);
  if (!c || c->n >= half_) return;
  const std::size_t ks = static_cast<std::size_t>(keySize_);
  Page* left = i > 0 ? child(p, i - 1, 1, hi) : nullptr;
  Page* right = i < p->n ? child(p, i + 1, 1, hi) : nullptr;
  if (left && left->n > half_) {
    // Borrow through the parent from the left sibling.
    insertAt(c->keys, 0, keySize_, p->keys.data() + (i - 1) * ks);
    c->rec.insert(c->rec.begin(), p->rec[static_cast<std::size_t>(i - 1)]);
    c->child.insert(c->child.begin(), left->child.back());
    ++c->n;
    std::memcpy(p->keys.data() + (i - 1) * ks, left->keys.data() + (left->n - 1) * ks, ks);
    p->rec[static_cast<std::size_t>(i - 1)] = left->rec.back();
    left->keys.resize((left->n - 1) * ks);
    left->rec.pop_back();
    left->child.pop_back();
    --left->n;
    markDirty(left);
    markDirty(c);
    markDirty(p);
    writeNow({c, p, left});
  } else if (right && right->n > half_) {
    insertAt(c->keys, c->n, keySize_, p->keys.data() + i * ks);
    c->rec.push_back(p->rec[static_cast<std::size_t>(i)]);
    c->child.push_back(right->child.front());
    ++c->n;
    std::memcpy(p->keys.data() + i * ks, right->keys.data(), ks);
    p->rec[static_cast<std::size_t>(i)] = right->rec.front();
    eraseAt(right->keys, 0, keySize_);
    right->rec.erase(right->rec.begin());
    right->child.erase(right->child.begin());
    --right->n;
    markDirty(right);
    markDirty(c);
    markDirty(p);
    writeNow({c, p, right});
  } else {
    // Merge the pair around separator s into the left page of the pair.
    int s = left ? i - 1 : i;
    Page* a = left ? left : c;
    Page* b = left ? c : right;
    if (!b) return;
    insertAt(a->keys, a->n, keySize_, p->keys.data() + s * ks);
    a->rec.push_back(p->rec[static_cast<std::size_t>(s)]);
    a->keys.insert(a->keys.end(), b->keys.begin(), b->keys.end());
    a->rec.insert(a->rec.end(), b->rec.begin(), b->rec.end());
    a->child.insert(a->child.end(), b->child.begin(), b->child.end());
    a->n += 1 + b->n;
    eraseAt(p->keys, s, keySize_);
    p->rec.erase(p->rec.begin() + s);
    p->child.erase(p->child.begin() + s + 1);
    --p->n;
    markDirty(a);
    markDirty(p);
    freePage(b);
    writeNow({a, p, b});
  }
}

bool NtxIndex::removeRec(Page* p, Bound hi, std::string_view key, std::uint32_t rec, int depth) {
  if (depth > kMaxDepth) {
    setDamaged("index tree too deep");
    return false;
  }
  if (!p) return false;
  int i = lb(p, key, rec);
  if (i < p->n && cmpEntry(p, i, key, rec) == 0) {
    if (p->leaf()) {
      eraseAt(p->keys, i, keySize_);
      p->rec.erase(p->rec.begin() + i);
      p->child.erase(p->child.begin() + i + 1);
      --p->n;
      markDirty(p);
      return true;
    }
    // Replace by the largest entry of the left subtree, then remove that one.
    // The subtree is bounded by the entry being replaced, kept here, since
    // the page's own item changes meanwhile. This page goes out first: until
    // the leaf is written without it, the leaf's copy of the entry lies at
    // this page's bound and is not read.
    // (A leaf that a dead borrow left empty holds none: the largest entry is
    // then the last of the nearest page above it that has entries.)
    const std::string oldKey(p->keys.data() + static_cast<std::size_t>(i) * keySize_,
                             static_cast<std::size_t>(keySize_));
    const Bound old{oldKey.data(), p->rec[static_cast<std::size_t>(i)]};
    Page* c = child(p, i, depth + 1, hi);
    std::string pk;
    std::uint32_t pr = 0;
    Page* q = c;
    for (int d = depth + 1; q; ++d) {
      if (q->n > 0) {
        pk.assign(q->keys.data() + static_cast<std::size_t>(q->n - 1) * keySize_, static_cast<std::size_t>(keySize_));
        pr = q->rec.back();
      }
      if (q->leaf()) break;
      q = child(q, q->n, d + 1, old);
    }
    if (!q || pk.empty()) {
      if (!damaged()) setDamaged("empty leaf page");
      return false;
    }
    std::memcpy(p->keys.data() + static_cast<std::size_t>(i) * keySize_, pk.data(), static_cast<std::size_t>(keySize_));
    p->rec[static_cast<std::size_t>(i)] = pr;
    markDirty(p);
    writeNow({p});
    removeRec(c, old, pk, pr, depth + 1);
    fixChild(p, i, hi);
    return true;
  }
  if (p->leaf()) return false;
  Page* c = child(p, i, depth + 1, hi);
  if (!c) return false;
  if (!removeRec(c, boundAt(p, i, hi), key, rec, depth + 1)) return false;
  fixChild(p, i, hi);
  return true;
}

bool NtxIndex::remove(std::string_view keyIn, std::uint32_t rec) {
  Guard g(*this, Guard::Write);
  if (!g.ok()) return false;
  std::string key(keyIn.substr(0, static_cast<std::size_t>(keySize_)));
  key.resize(static_cast<std::size_t>(keySize_), ' ');
  bool found = removeRec(load(root_), Bound{}, key, rec, 0);
  Page* r = load(root_);
  if (r && r->n == 0 && !r->leaf()) {
    // The header leaves the old root before it is written as a free page,
    // and names it as the head of the free list only after.
    root_ = r->child[0];
    height_ = -1;
    writeHeaderNow();
    headerDirty_ = true;
    freePage(r);
  }
  return found;
}

}  // namespace wb::dbf
