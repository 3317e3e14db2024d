#pragma once
// The page cache of one open NTX index: pages decoded for the tree, by file
// offset, and on a local disk the raw pages read ahead in 64 KiB blocks.
//
// Guarantees:
// - Page objects are recycled, never freed while the cache lives (up to a
//   spare stock): a page dropped or evicted keeps the room of its arrays and
//   is handed out again, so that decoding a page allocates nothing once the
//   cache has warmed up. Fresh memory is what a page costs most on a virtual
//   machine, more than reading it.
// - Raw blocks are valid exactly as long as the decoded pages are: both are
//   dropped together (drop()) when another open's change is seen. A page
//   this open writes is written into its block too (wrote()), so that a
//   block always holds what the file holds under the cache's update counter.
// - trim() evicts only decoded pages that are clean (written back), free of
//   a dead split's old tail, and whose bytes are in a block: decoding
//   them again gives the same page, with no system call and no lock. It runs
//   at the end of an operation only, when no caller holds a page.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/dbf/big_buffer.h"

namespace wb::dbf {

// A page as the tree works on it: item i is "child[i], rec[i], key i"
// (keys laid end to end), and child[n] is the rightmost left page.
struct IndexPage {
  std::uint32_t off = 0;
  int n = 0;
  std::vector<std::uint32_t> child;  // n + 1
  std::vector<std::uint32_t> rec;    // n
  std::vector<char> keys;            // n * keySize
  bool dirty = false;
  // Its image on disk still holds the upper half that a split moved away (a
  // station died before writing this page truncated); the cache holds it
  // without that half.
  bool stale = false;
  // Looked up since the eviction clock last passed it.
  bool used = false;
  std::uint64_t countGen = 0;
  long countMemo = 0;
  bool leaf() const { return child[0] == 0; }
};

class PageCache {
 public:
  static constexpr int kPageSize = 1024;
  // Decoded pages kept over operations when their bytes can be had again
  // from a block, unless set otherwise (about 18 MiB with the largest keys
  // of a ticket table).
  static constexpr std::size_t kKeepPages = 16384;
  static constexpr std::size_t kBlock = 64 * 1024;
  static constexpr int kMissesBeforeBlocks = 16;

  PageCache() = default;
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The room new page objects get for `items` entries of `keySize` bytes
  // (one more than a page holds: an insert overfills a page before its split).
  void setShape(int items, int keySize);
  // How many decoded pages trim() keeps (at least 8).
  void setKeep(std::size_t pages) { keep_ = pages < 8 ? 8 : pages; }

  // The decoded page at `off`, or null.
  IndexPage* find(std::uint32_t off) const {
    const std::size_t i = off / kPageSize;
    return i < pages_.size() ? pages_[i].get() : nullptr;
  }
  // The same, marked as used (the eviction clock spares it once).
  IndexPage* use(std::uint32_t off) {
    IndexPage* p = find(off);
    if (p) p->used = true;
    return p;
  }
  // An empty page object (no items, every mark cleared) for the caller to
  // fill and then put() or give back().
  std::unique_ptr<IndexPage> blank();
  IndexPage* put(std::unique_ptr<IndexPage> p);
  void giveBack(std::unique_ptr<IndexPage> p);
  std::size_t decoded() const { return decoded_; }

  // The raw bytes of the page at `off` read ahead in a block, or null.
  const char* raw(std::uint32_t off) const {
    const std::size_t b = off / kBlock;
    if (b >= blocks_.size() || !blocks_[b].bytes) return nullptr;
    const std::size_t at = off % kBlock;
    return at + kPageSize <= blocks_[b].len ? blocks_[b].bytes + at : nullptr;
  }
  // Counts a page that is not cached: true once a few have been read one by
  // one since the last drop, when the rest are better read in blocks.
  bool missReadsBlock() { return ++misses_ > kMissesBeforeBlocks; }
  // Reads the block holding `off` (a file of `fileEnd` bytes) through the
  // engine's file system; the page's bytes, or null when the read failed or
  // the block ends before the page.
  const char* readBlock(int fd, std::uint32_t off, std::int64_t fileEnd);
  // This open wrote `bytes` as the page at `off`: its block, if any, follows.
  void wrote(std::uint32_t off, const char* bytes);

  // Forgets every decoded page and block (keeping their memory).
  void drop();
  // Evicts pages, as said above, while more than the stock to keep are decoded.
  void trim();
  // Forgets everything and gives the memory back.
  void release();

 private:
  std::vector<std::unique_ptr<IndexPage>> pages_;  // by offset / kPageSize
  std::vector<std::unique_ptr<IndexPage>> spare_;
  std::size_t decoded_ = 0;
  std::size_t keep_ = kKeepPages;
  std::size_t hand_ = 0;  // the eviction clock, over pages_
  std::size_t resting_ = 0;  // no eviction until more than this many pages are decoded
  std::size_t roomItems_ = 0, roomKeys_ = 0;

  struct Block {
    char* bytes = nullptr;
    std::size_t len = 0;  // bytes read: the block may end early
  };
  static constexpr std::size_t kArena = std::size_t{2} << 20;
  std::vector<Block> blocks_;
  std::vector<BigArray<char>> arenas_;  // where the blocks are, kept over drops
  std::size_t arenaAt_ = 0;             // the arena being filled
  std::size_t arenaUsed_ = 0;
  int misses_ = 0;  // pages read one by one since the last drop
};

}  // namespace wb::dbf
