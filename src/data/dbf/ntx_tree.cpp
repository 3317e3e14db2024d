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

// The page under item i of p, checked against p: its keys must begin between
// the two entries of p around it, and the descent must stay within a sane
// depth (a page that points back up the tree is a loop).
NtxIndex::Page* NtxIndex::child(const Page* p, int i, int depth) {
  if (depth > kMaxDepth) {
    setDamaged("loop between index pages");
    return nullptr;
  }
  const std::uint32_t off = p->child[static_cast<std::size_t>(i)];
  if (off == p->off) {
    setDamaged("loop between index pages at offset " + std::to_string(off));
    return nullptr;
  }
  Page* c = load(off);
  if (!c || c->n == 0) return c;
  // Only the child's first entry is held to both bounds: a station that died
  // between writing a split's parent and its truncated left page leaves that
  // page with its old upper half above the new separator (found twice, never
  // lost), so its last entry may lie beyond.
  const std::string_view first(c->keys.data(), static_cast<std::size_t>(keySize_));
  if ((i > 0 && cmpEntry(p, i - 1, first, c->rec.front()) >= 0) ||
      (i < p->n && cmpEntry(p, i, first, c->rec.front()) <= 0)) {
    setDamaged("keys out of order in the page at offset " + std::to_string(off));
    return nullptr;
  }
  return c;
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

bool NtxIndex::insertRec(std::uint32_t off, std::string_view key, std::uint32_t rec, int depth, std::string& upKey,
                         std::uint32_t& upRec, std::uint32_t& upRight) {
  if (depth > kMaxDepth) {
    setDamaged("index tree too deep");
    return false;
  }
  Page* p = load(off);
  if (!p) return false;
  int i = lb(p, key, rec);
  std::string k;
  std::uint32_t r = 0, right = 0;
  if (p->leaf()) {
    if (!atLeaf(p, depth)) return false;
    k.assign(key.data(), static_cast<std::size_t>(keySize_));
    r = rec;
  } else {
    if (!child(p, i, depth + 1)) return false;
    if (!insertRec(p->child[static_cast<std::size_t>(i)], key, rec, depth + 1, k, r, right)) return false;
    p = load(off);  // the cache may have grown
    if (!p) return false;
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
  p = load(off);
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
  if (insertRec(root_, key, rec, 0, upKey, upRec, upRight)) {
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

void NtxIndex::fixChild(Page* p, int i) {
  const std::uint32_t pOff = p->off;
  Page* c = load(p->child[static_cast<std::size_t>(i)]);
  if (!c || c->n >= half_) return;
  p = load(pOff);
  const std::size_t ks = static_cast<std::size_t>(keySize_);
  Page* left = i > 0 ? load(p->child[static_cast<std::size_t>(i - 1)]) : nullptr;
  Page* right = i < p->n ? load(p->child[static_cast<std::size_t>(i + 1)]) : nullptr;
  p = load(pOff);
  c = load(p->child[static_cast<std::size_t>(i)]);
  if (!p || !c) return;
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
  }
}

bool NtxIndex::removeRec(std::uint32_t off, std::string_view key, std::uint32_t rec, int depth) {
  if (depth > kMaxDepth) {
    setDamaged("index tree too deep");
    return false;
  }
  Page* p = load(off);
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
    std::uint32_t c = p->child[static_cast<std::size_t>(i)];
    Page* q = load(c);
    for (int d = 0; q && !q->leaf() && d < kMaxDepth; ++d) q = load(q->child[static_cast<std::size_t>(q->n)]);
    if (!q || q->n == 0) {
      setDamaged("empty leaf page");
      return false;
    }
    std::string pk(q->keys.data() + static_cast<std::size_t>(q->n - 1) * keySize_, static_cast<std::size_t>(keySize_));
    std::uint32_t pr = q->rec.back();
    p = load(off);
    std::memcpy(p->keys.data() + static_cast<std::size_t>(i) * keySize_, pk.data(), static_cast<std::size_t>(keySize_));
    p->rec[static_cast<std::size_t>(i)] = pr;
    markDirty(p);
    removeRec(c, pk, pr, depth + 1);
    p = load(off);
    if (p) fixChild(p, i);
    return true;
  }
  if (p->leaf()) return false;
  if (!child(p, i, depth + 1)) return false;
  if (!removeRec(p->child[static_cast<std::size_t>(i)], key, rec, depth + 1)) return false;
  p = load(off);
  if (p) fixChild(p, i);
  return true;
}

bool NtxIndex::remove(std::string_view keyIn, std::uint32_t rec) {
  Guard g(*this, Guard::Write);
  if (!g.ok()) return false;
  std::string key(keyIn.substr(0, static_cast<std::size_t>(keySize_)));
  key.resize(static_cast<std::size_t>(keySize_), ' ');
  bool found = removeRec(root_, key, rec, 0);
  Page* r = load(root_);
  if (r && r->n == 0 && !r->leaf()) {
    root_ = r->child[0];
    height_ = -1;
    headerDirty_ = true;
    freePage(r);
  }
  return found;
}

}  // namespace wb::dbf
