// An NTX index as a file shared between stations: open and close, the page
// cache and its coherence with other stations (the header's update counter),
// and writing changed pages back in an order a crash cannot break.
// (The cache's own keeping of pages and blocks is in ntx_page_cache.cpp,
// the page codec in ntx_codec.cpp, the tree in ntx_tree.cpp and
// ntx_walk.cpp, the bulk builder in ntx_build.cpp.)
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

NtxIndex::NtxIndex() = default;
NtxIndex::~NtxIndex() { close(); }

void NtxIndex::setDamaged(const std::string& why) {
  if (!damaged_) damageText_ = path_ + ": " + why;
  damaged_ = true;
}

// A read call that failed says nothing of what the file holds: it is kept
// apart from damage (see readError).
void NtxIndex::readFailed(const std::string& what, int err) {
  if (!damaged_ && readErrno_ == 0) damageText_ = path_ + ": " + what + ": " + std::strerror(err);
  readErrno_ = err;
  readSticky_ = readSticky_ || writing_;
  ++readFailures_;
}

void NtxIndex::forgetReadFailure() {
  if (readErrno_ == 0) return;
  readErrno_ = 0;
  readSticky_ = false;
  if (!damaged_) damageText_.clear();
}

void NtxIndex::keepReadFailureAsDamage() {
  if (readErrno_ != 0 && !damaged_) damaged_ = judged_ = true;
  readErrno_ = 0;
  readSticky_ = false;
}

bool NtxIndex::open(const std::string& path, bool shared, std::string& error, bool network) {
  close();
  network_ = shared && network;
  int fd = fileSystem().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    openErrno_ = errno ? errno : EIO;
    error = path + ": " + std::strerror(openErrno_);
    return false;
  }
  fd_.reset(fd);
  path_ = path;
  shared_ = shared;
  header_.assign(kPageSize, 0);
  // A size or header that cannot be read is told as such: nothing is judged
  // of the file then.
  errno = 0;
  const std::int64_t size = fileSize(fd);
  const bool read = size >= kPageSize && readAt(fd, header_.data(), kPageSize, 0);
  if (!read) {
    const int err = errno;
    close();
    if (err != 0) {
      readErrno_ = err;
      error = path + ": " + (size < 0 ? "cannot learn the file's size: " : "cannot read the index header: ") +
              std::strerror(err);
    } else {
      error = path + ": not an NTX index (file too short)";
    }
    return false;
  }
  const char* h = header_.data();
  int sig = get16(h);
  keySize_ = get16(h + 14);
  keyDec_ = get16(h + 16);
  maxItems_ = get16(h + 18);
  int itemSize = get16(h + 12);
  if ((sig != kSignature && sig != 3) || keySize_ < 1 || keySize_ > 256 || itemSize != keySize_ + 8 ||
      maxItems_ < 2 || 2 + (maxItems_ + 1) * (itemSize + 2) > kPageSize) {
    error = path + ": not an NTX index or its header is damaged";
    close();
    return false;
  }
  half_ = maxItems_ / 2;
  cache_.setShape(maxItems_ + 1, keySize_);
  const char* ke = h + 22;
  keyText_.assign(ke, strnlen(ke, 256));
  while (!keyText_.empty() && keyText_.back() == ' ') keyText_.pop_back();
  counter_ = ~0u;  // forces the first refresh to load the rest
  fileEnd_ = 0;
  mapHeader();
  if (refresh() != kFresh) {
    error = damageText_.empty() ? path + ": damaged index header" : damageText_;
    const int err = readError();
    close();
    readErrno_ = err;
    return false;
  }
  return true;
}

void NtxIndex::close() {
  if (fd_.valid()) writeBack();
  unmapHeader();
  fd_.reset();
  height_ = -1;
  cache_.release();
  dirty_.clear();
  fresh_.clear();
  damaged_ = false;
  judged_ = false;
  writeErrno_ = 0;
  readErrno_ = 0;
  openErrno_ = 0;
  readSticky_ = false;
  damageText_.clear();
}

bool NtxIndex::reopen() {
  int fd = fileSystem().open(path_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    setDamaged(std::string("cannot reopen: ") + std::strerror(errno));
    return false;
  }
  fd_.reset(fd);
  mapHeader();
  counter_ = ~0u;
  judged_ = false;  // a new file: what was judged of the old one is gone
  damaged_ = false;
  writeErrno_ = 0;
  forgetReadFailure();
  return true;
}

void NtxIndex::mapHeader() {
  unmapHeader();
  if (!shared_ || network_) return;
  map_ = mapGuarded(fd_.get(), kPageSize);
}

void NtxIndex::unmapHeader() {
  unmapGuarded(map_, kPageSize);
  map_ = nullptr;
}

int NtxIndex::refresh() {
  if (!fd_.valid()) return kFailed;
  if (!shared_ && counter_ != ~0u) return damaged_ ? kFailed : kFresh;
  // With the header page mapped, a look at the counter costs no system call.
  char buf[kPageSize];
  const char* h = static_cast<const char*>(map_);
  if (h) {
    // A file cut below its header page reads as zeros through the mapping;
    // the header is then read with a system call, which tells the truth.
    (void)*static_cast<const volatile char*>(map_);
    if (mapCutOff(map_)) {
      unmapHeader();
      h = nullptr;
    }
  }
  if (!h) {
    errno = 0;
    if (!readAt(fd_.get(), buf, kPageSize, 0)) {
      // On a network folder the handle of a file replaced by another station goes stale.
      if (shared_ && errno == ESTALE) return kReplaced;
      if (errno != 0)
        readFailed("cannot read the index header", errno);
      else
        setDamaged("the index file is shorter than its header");
      return kFailed;
    }
    h = buf;
  }
  if (get16(h) == 0 && shared_) return kReplaced;
  // Under the lock, the key rewrites noted by every station (ntx_rewrite.cpp).
  if (!optimistic_ && h != header_.data()) std::memcpy(header_.data() + kNotesAt, h + kNotesAt, kCounterAt - kNotesAt);
  std::uint32_t counter = headerCounter(h);
  if (optimistic_ && (counter != counter_ || get32(h + 4) != root_ || get32(h + 8) != freeHead_)) return kBusy;
  std::uint32_t root = get32(h + 4), freeHead = get32(h + 8);
  if (counter != counter_ || root != root_ || freeHead != freeHead_) {
    errno = 0;
    std::int64_t size = fileSize(fd_.get());
    if (size < 0) {  // learnt again by the next refresh: nothing below is taken over yet
      readFailed("cannot learn the file's size", errno ? errno : EIO);
      return kFailed;
    }
    dropPages();
    dirty_.clear();
    fresh_.clear();
    ++gen_;
    height_ = -1;
    counter_ = counter;
    root_ = diskRoot_ = root;
    freeHead_ = freeHead;
    reusedFree_ = false;
    fileEnd_ = size - size % kPageSize;
    damaged_ = judged_;
    if (root_ % kPageSize != 0 || root_ == 0 || static_cast<std::int64_t>(root_) >= fileEnd_ ||
        freeHead_ % kPageSize != 0 || static_cast<std::int64_t>(freeHead_) >= fileEnd_) {
      setDamaged("index header points outside the file");
      return kFailed;
    }
  }
  return damaged_ ? kFailed : kFresh;
}

NtxIndex::Page* NtxIndex::load(std::uint32_t off) {
  if (Page* p = cache_.use(off)) return p;
  if (off == 0 || off % kPageSize != 0 || static_cast<std::int64_t>(off) >= fileEnd_) {
    if (optimistic_)
      raced_ = true;
    else
      setDamaged("page reference outside the file");
    return nullptr;
  }
  // A page read ahead with its neighbours is as current as the cache: it was
  // read under the lock, under the update counter the cache holds.
  const char* raw = cache_.raw(off);
  if (!raw && optimistic_) {  // pages are read only under the lock
    raced_ = true;
    return nullptr;
  }
  char buf[kPageSize];
  int err = 0;
  if (!raw && (network_ || !cache_.missReadsBlock())) {
    errno = 0;
    if (readAt(fd_.get(), buf, kPageSize, off))
      raw = buf;
    else
      err = errno;
  } else if (!raw) {
    errno = 0;
    raw = cache_.readBlock(fd_.get(), off, fileEnd_);
    if (!raw) err = errno;
  }
  if (!raw && err != 0) {  // nothing is cached: the next operation reads it again
    readFailed("cannot read the page at offset " + std::to_string(off), err);
    return nullptr;
  }
  std::unique_ptr<Page> p = cache_.blank();
  if (!raw || !decode(off, raw, *p)) {
    cache_.giveBack(std::move(p));
    setDamaged("damaged page at offset " + std::to_string(off));
    return nullptr;
  }
  p->used = true;
  return cache_.put(std::move(p));
}

NtxIndex::Page* NtxIndex::cached(std::uint32_t off) const { return cache_.find(off); }

void NtxIndex::dropPages() { cache_.drop(); }

void NtxIndex::markDirty(Page* p) {
  if (!p->dirty) {
    p->dirty = true;
    dirty_.push_back(p->off);
  }
  p->stale = false;  // it goes out as the cache holds it
  ++gen_;
}

NtxIndex::Page* NtxIndex::alloc() {
  Page* p = nullptr;
  if (freeHead_ != 0) {
    p = load(freeHead_);
    if (!p) return nullptr;
    freeHead_ = p->child[0];
    reusedFree_ = true;
  } else {
    std::unique_ptr<Page> fresh = cache_.blank();
    fresh->off = static_cast<std::uint32_t>(fileEnd_);
    fileEnd_ += kPageSize;
    p = cache_.put(std::move(fresh));
  }
  p->n = 0;
  p->child.assign(1, 0);
  p->rec.clear();
  p->keys.clear();
  headerDirty_ = true;
  markDirty(p);
  fresh_.push_back(p->off);
  return p;
}

void NtxIndex::freePage(Page* p) {
  p->n = 0;
  p->child.assign(1, freeHead_);
  p->rec.clear();
  p->keys.clear();
  freeHead_ = p->off;
  headerDirty_ = true;
  markDirty(p);
}

bool NtxIndex::writeHeader() {
  char* h = header_.data();
  put16(h + 2, counter_ & 0xFFFF);
  put32(h + 4, root_);
  put32(h + 8, freeHead_);
  put32(h + kCounterAt, counter_);
  diskRoot_ = root_;
  // A store into the mapped page saves a system call; once the index has been
  // synced, a store into a page just synced waits in the file system, so from
  // then on the header is written with a system call.
  if (map_ && !syncing_) {
    char* m = static_cast<char*>(map_);
    std::memcpy(m + kNotesAt, h + kNotesAt, kCounterAt - kNotesAt);
    std::memcpy(m + kCounterAt, h + kCounterAt, 4);
    std::memcpy(m + 4, h + 4, 8);
    std::memcpy(m + 2, h + 2, 2);
    if (mapCutOff(map_)) setDamaged("the index file was cut while open");
    return true;
  }
  return writeAt(fd_.get(), h, kPageSize, 0);
}

void NtxIndex::dropFailedWrite() {
  if (writeErrno_ == 0) return;
  writeErrno_ = 0;
  damaged_ = judged_ = false;
  damageText_.clear();
  dropChange();
}

// The change under way is forgotten with the cache: the next operation reads
// the header and every page again, as the file holds them.
void NtxIndex::dropChange() {
  dropPages();
  dirty_.clear();
  fresh_.clear();
  stale_.clear();
  headerDirty_ = false;
  reusedFree_ = false;
  height_ = -1;
  ++gen_;
  counter_ = ~0u;  // the next operation reads the header and every page again
}

void NtxIndex::writeFailed(std::int64_t off) {
  writeErrno_ = errno ? errno : EIO;
  // What is on disk is now a prefix of the ordered write-back, as a station
  // that died here leaves it; this open writes nothing more through it.
  markDamaged("cannot write the page at offset " + std::to_string(off) + ": " + std::strerror(writeErrno_));
}

// Pages go out in an order that keeps every key reachable if the station
// dies half-way: first the pages allocated since the last write-back (nothing
// on disk points at them yet), then the header when the root may have
// changed, then the older pages with parents before the children they were
// split from. A split thus never leaves a truncated page whose upper half is
// not yet on disk; at worst some keys are found twice until the next write.
// (A removal writes the pages it moves entries between itself, step by
// step, as it goes: see fixChild.)
// A write that fails stops the write-back there and marks the index damaged,
// so the change is never taken for done.
bool NtxIndex::writeBack() {
  if (dirty_.empty() && !headerDirty_) return true;
  if (writeErrno_ != 0) return false;
  unsynced_ = true;
  auto put = [this](std::uint32_t off) { return putPage(off); };
  if (reusedFree_) {
    // Pages taken from the free list leave it on disk before they are
    // written: otherwise a death here leaves the header's free list starting
    // at a page in use, which the next split would take a second time. The
    // root stays the one on disk until the new pages are written.
    const std::uint32_t root = root_;
    root_ = diskRoot_;
    errno = 0;
    const bool ok = writeHeader();
    root_ = root;
    if (!ok) {
      writeFailed(0);
      return false;
    }
    reusedFree_ = false;
  }
  for (std::uint32_t off : fresh_)
    if (!put(off)) return false;
  errno = 0;
  if (!fresh_.empty() && headerDirty_ && !writeHeader()) {
    writeFailed(0);
    return false;
  }
  for (auto it = dirty_.rbegin(); it != dirty_.rend(); ++it)
    if (!put(*it)) return false;
  dirty_.clear();
  fresh_.clear();
  headerDirty_ = false;
  counter_ = (counter_ + 1) & 0x7FFFFFFFu;
  errno = 0;
  if (!writeHeader()) {
    writeFailed(0);
    return false;
  }
  return true;
}

// Writes the page at `off` when the cache holds a change to it.
bool NtxIndex::putPage(std::uint32_t off) {
  Page* p = cache_.find(off);
  if (!p || !p->dirty) return true;
  char buf[kPageSize];
  encode(*p, buf);
  errno = 0;
  if (!writeAt(fd_.get(), buf, kPageSize, off)) {
    writeFailed(off);
    return false;
  }
  cache_.wrote(off, buf);  // a block read ahead holds what the file now holds
  p->dirty = false;
  return true;
}

// A step of a removal that moves entries between pages writes them at once,
// in the order given (see fixChild); they stay listed as changed, so the
// header still goes out with a new counter when the operation ends.
void NtxIndex::writeNow(std::initializer_list<Page*> pages) {
  if (writeErrno_ != 0) return;
  unsynced_ = true;
  for (Page* p : pages)
    if (p && !putPage(p->off)) return;
}

// The header as it stands, under the counter of the change not yet ended.
void NtxIndex::writeHeaderNow() {
  if (writeErrno_ != 0) return;
  unsynced_ = true;
  errno = 0;
  if (!writeHeader()) writeFailed(0);
}

int NtxIndex::prepareSync() {
  if (!fd_.valid()) return -1;
  syncing_ = true;
  if (!writeBack()) return -1;
  return unsynced_ ? fd_.get() : -1;
}

}  // namespace wb::dbf
