#pragma once
// The inside of an NTX index, shared by its files (never included outside
// src/data/dbf): the on-disk page and header layout, and the guard every
// operation on the file runs under (a page as the cache holds it is in
// ntx_page_cache.h).
//
// Layout (little-endian): the header page holds the signature, the classic
// 16-bit update counter, the root and free-list offsets, the item and key
// sizes, the key's decimals, the items per page and half of them, the key
// text at 22 and our full 32-bit counter at 1016. A page holds its item
// count, one 2-byte offset per item slot, then items "left page, record
// number, key"; the item after the last carries only the rightmost left page.
//
// Guarantees: encode(decode(page)) gives back the same bytes for every page
// this engine writes; decode refuses a page whose offsets, children or key
// order break the rules, so damage is seen where it is read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/dbf/file_replace.h"
#include "data/dbf/io.h"
#include "data/dbf/ntx.h"

namespace wb::dbf {

namespace ntxfmt {
inline constexpr int kSignature = 6;
inline constexpr int kMaxDepth = 48;  // far above any real tree; stops loops in a damaged file
inline constexpr std::int64_t kCounterAt = 1016;
// Notes of key rewrites under way (ntx_rewrite.cpp), up to the counter; other
// programs keep their own fields below this.
inline constexpr std::int64_t kNotesAt = 560;

inline std::uint16_t get16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
inline std::uint32_t get32(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24);
}
inline void put16(char* p, unsigned v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The update counter: our full 32-bit copy when it agrees with the classic
// 16-bit one, else (a file changed by another tool) the 16-bit one marked.
inline std::uint32_t headerCounter(const char* h) {
  std::uint32_t counter = get32(h + kCounterAt);
  if ((counter & 0xFFFF) != get16(h + 2)) counter = get16(h + 2) | 0x80000000u;
  return counter;
}

inline int maxItemsFor(int keySize) {
  int m = (NtxIndex::kPageSize - 2) / (keySize + 10) - 1;
  if (m & 1) --m;
  return m;
}

inline void makeHeader(char* h, const std::string& keyText, int keySize, int keyDec, std::uint32_t root,
                std::uint32_t freeHead, std::uint32_t counter) {
  std::memset(h, 0, NtxIndex::kPageSize);
  int maxItems = maxItemsFor(keySize);
  put16(h + 0, kSignature);
  put16(h + 2, counter & 0xFFFF);
  put32(h + 4, root);
  put32(h + 8, freeHead);
  put16(h + 12, static_cast<unsigned>(keySize + 8));
  put16(h + 14, static_cast<unsigned>(keySize));
  put16(h + 16, static_cast<unsigned>(keyDec));
  put16(h + 18, static_cast<unsigned>(maxItems));
  put16(h + 20, static_cast<unsigned>(maxItems / 2));
  std::memcpy(h + 22, keyText.data(), std::min<std::size_t>(keyText.size(), 255));
  put32(h + kCounterAt, counter);
}
}  // namespace ntxfmt

// One operation on the index. Writers hold the write lock, bring the cache up
// to date and write changed pages, then the header with a new update counter,
// on exit. Readers in a shared open first try without a lock: when the header's
// counter is the one the cache was loaded under, and every page needed is in
// the cache, they see a state that was complete (pages are only loaded under
// the lock). Otherwise they repeat the operation under the read lock.
class NtxIndex::Guard {
 public:
  enum Mode { Write, ReadLocked, ReadOptimistic };
  Guard(NtxIndex& x, Mode mode) : x_(x), mode_(mode) {
    // A read operation's failed read is over when the next operation begins.
    if (x_.ops_ == 0 && !x_.readSticky_) x_.forgetReadFailure();
    readFailures_ = x_.readFailures_;
    ++x_.ops_;
    locked_ = x_.shared_ && mode != ReadOptimistic;
    for (int tries = 0;; ++tries) {
      if (locked_) waitLock(x_.fd_.get(), kIndexByte, 1, mode == Write ? LockKind::Write : LockKind::Read);
      x_.optimistic_ = x_.shared_ && !locked_;
      x_.writing_ = mode == Write;
      x_.stale_.clear();
      x_.raced_ = false;
      int r = x_.refresh();
      if (r == kBusy) {  // a writer is at work: wait for it under the lock
        locked_ = true;
        continue;
      }
      if (r != kReplaced || tries >= 3) {
        ok_ = r == kFresh;
        if (!ok_ && !x_.damaged()) x_.setDamaged("the index cannot be read");
        break;
      }
      // Another station rebuilt the index: follow the file now at the path.
      if (locked_) unlock(x_.fd_.get(), kIndexByte, 1);
      if (!x_.reopen()) break;
    }
  }
  ~Guard() {
    if (mode_ == Write && ok_) {
      if (x_.readFailures_ != readFailures_) {  // cut short: nothing more goes out
        x_.dropChange();
      } else {
        x_.finishSplits();
        x_.writeBack();
      }
    }
    x_.writing_ = false;
    if (locked_) unlock(x_.fd_.get(), kIndexByte, 1);
    x_.optimistic_ = false;
    // After the operation no page is held: the cache may evict.
    if (--x_.ops_ == 0) x_.cache_.trim();
  }
  bool ok() const { return ok_; }
  // For a lock-free reader: false when it needed a page it did not have.
  bool consistent() const { return !x_.optimistic_ || !x_.raced_; }

 private:
  NtxIndex& x_;
  Mode mode_;
  bool locked_ = false;
  bool ok_ = false;
  long readFailures_ = 0;  // the index's count of failed reads when this operation began
};

template <class Body>
auto NtxIndex::readOp(Body body) {
  for (int attempt = 0;; ++attempt) {
    Guard g(*this, attempt == 0 && !network_ ? Guard::ReadOptimistic : Guard::ReadLocked);
    if (!g.ok()) return decltype(body()){};
    auto r = body();
    if (g.consistent()) return r;
  }
}

}  // namespace wb::dbf
