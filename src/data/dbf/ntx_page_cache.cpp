// The page cache of one open NTX index: recycled page objects, raw blocks
// read ahead, and the eviction clock (see ntx_page_cache.h).
#include "data/dbf/ntx_page_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/dbf/file_system.h"

namespace wb::dbf {

void PageCache::setShape(int items, int keySize) {
  roomItems_ = static_cast<std::size_t>(items > 0 ? items : 0);
  roomKeys_ = roomItems_ * static_cast<std::size_t>(keySize > 0 ? keySize : 0);
}

std::unique_ptr<IndexPage> PageCache::blank() {
  std::unique_ptr<IndexPage> p;
  if (!spare_.empty()) {
    p = std::move(spare_.back());
    spare_.pop_back();
  } else {
    p = std::make_unique<IndexPage>();
    p->child.reserve(roomItems_ + 1);
    p->rec.reserve(roomItems_);
    p->keys.reserve(roomKeys_);
  }
  p->off = 0;
  p->n = 0;
  p->child.clear();
  p->rec.clear();
  p->keys.clear();
  p->dirty = p->stale = p->used = false;
  p->countGen = 0;
  p->countMemo = 0;
  return p;
}

IndexPage* PageCache::put(std::unique_ptr<IndexPage> p) {
  const std::size_t i = p->off / kPageSize;
  if (i >= pages_.size()) pages_.resize(i + 1 + i / 4);
  if (pages_[i]) {
    giveBack(std::move(pages_[i]));
    --decoded_;
  }
  pages_[i] = std::move(p);
  ++decoded_;
  return pages_[i].get();
}

void PageCache::giveBack(std::unique_ptr<IndexPage> p) {
  if (p && spare_.size() < keep_) spare_.push_back(std::move(p));
}

// On a local disk, once a cache has missed a few pages, a page that is not
// cached comes with the pages around it, in one read of a block: seeks over a
// large index then soon find every page they need read already, and a walk
// reads a block at a time (an update that needs a few pages after another
// station's change still reads just those). A block that ends early (the
// last one, or pages allocated but not yet written) serves the pages it
// holds whole. Blocks live in 2 MiB arenas kept over drops.
const char* PageCache::readBlock(int fd, std::uint32_t off, std::int64_t fileEnd) {
  const std::size_t b = off / kBlock;
  const std::int64_t start = static_cast<std::int64_t>(b * kBlock);
  if (fileEnd <= start) return nullptr;
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, fileEnd - start));
  if (arenas_.empty() || arenaUsed_ + kBlock > kArena) {
    if (!arenas_.empty()) ++arenaAt_;
    if (arenaAt_ >= arenas_.size()) arenas_.emplace_back(kArena);
    arenaUsed_ = 0;
  }
  char* at = arenas_[arenaAt_].data() + arenaUsed_;
  Block block{at, 0};
  while (block.len < want) {
    const ssize_t r = fileSystem().pread(fd, at + block.len, want - block.len,
                                         start + static_cast<std::int64_t>(block.len));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    block.len += static_cast<std::size_t>(r);
  }
  if (off % kBlock + kPageSize > block.len) return nullptr;
  arenaUsed_ += kBlock;
  if (b >= blocks_.size()) blocks_.resize(b + 1 + b / 4);
  blocks_[b] = block;
  return block.bytes + off % kBlock;
}

void PageCache::wrote(std::uint32_t off, const char* bytes) {
  const std::size_t b = off / kBlock;
  if (b >= blocks_.size() || !blocks_[b].bytes) return;
  Block& block = blocks_[b];
  const std::size_t at = off % kBlock;
  // A block that ended at the file's end grows with the pages written there
  // in turn (its room is kBlock); one that ends before a gap stays short.
  if (at > block.len) return;
  std::memcpy(block.bytes + at, bytes, kPageSize);
  block.len = std::max(block.len, at + kPageSize);
}

void PageCache::drop() {
  for (auto& p : pages_)
    if (p) giveBack(std::move(p));
  pages_.clear();
  decoded_ = 0;
  resting_ = 0;
  hand_ = 0;
  blocks_.clear();
  arenaAt_ = 0;
  arenaUsed_ = 0;
  misses_ = 0;
}

// A clock: a page looked up since the hand last passed it is spared once.
// Eviction stops at three quarters of the stock, so that it runs seldom.
// When pages that cannot go (not yet written back, or holding a dead
// split's old tail) fill the stock, the hand
// has gone round twice for nothing: it rests until a quarter of the stock
// more has been decoded, so that the clock costs little per page decoded.
void PageCache::trim() {
  if (decoded_ <= keep_ || decoded_ <= resting_ || pages_.empty()) return;
  const std::size_t target = keep_ / 4 * 3;
  for (std::size_t steps = 2 * pages_.size(); steps > 0 && decoded_ > target; --steps) {
    if (hand_ >= pages_.size()) hand_ = 0;
    std::unique_ptr<IndexPage>& p = pages_[hand_++];
    if (!p) continue;
    if (p->used) {
      p->used = false;
      continue;
    }
    if (p->dirty || p->stale || !raw(p->off)) continue;
    giveBack(std::move(p));
    --decoded_;
  }
  resting_ = decoded_ > target ? decoded_ + keep_ / 4 : 0;
}

void PageCache::release() {
  drop();
  std::vector<std::unique_ptr<IndexPage>>().swap(pages_);
  std::vector<std::unique_ptr<IndexPage>>().swap(spare_);
  std::vector<Block>().swap(blocks_);
  arenas_.clear();
}

}  // namespace wb::dbf
