#include "data/dbf/ntx.h"

#include "data/dbf/map_guard.h"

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

namespace wb::dbf {

namespace {
constexpr int kSignature = 6;
constexpr int kMaxDepth = 48;  // far above any real tree; stops loops in a damaged file
constexpr std::int64_t kCounterAt = 1016;

std::uint16_t get16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
std::uint32_t get32(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24);
}
void put16(char* p, unsigned v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The update counter: our full 32-bit copy when it agrees with the classic
// 16-bit one, else (a file changed by another tool) the 16-bit one marked.
std::uint32_t headerCounter(const char* h) {
  std::uint32_t counter = get32(h + kCounterAt);
  if ((counter & 0xFFFF) != get16(h + 2)) counter = get16(h + 2) | 0x80000000u;
  return counter;
}

int maxItemsFor(int keySize) {
  int m = (NtxIndex::kPageSize - 2) / (keySize + 10) - 1;
  if (m & 1) --m;
  return m;
}

void makeHeader(char* h, const std::string& keyText, int keySize, int keyDec, std::uint32_t root,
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
}  // namespace

struct NtxIndex::Page {
  std::uint32_t off = 0;
  int n = 0;
  std::vector<std::uint32_t> child;  // n + 1
  std::vector<std::uint32_t> rec;    // n
  std::vector<char> keys;            // n * keySize
  bool dirty = false;
  std::uint64_t countGen = 0;
  long countMemo = 0;
  bool leaf() const { return child[0] == 0; }
};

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
    locked_ = x_.shared_ && mode != ReadOptimistic;
    for (int tries = 0;; ++tries) {
      if (locked_) waitLock(x_.fd_.get(), kIndexByte, 1, mode == Write ? LockKind::Write : LockKind::Read);
      x_.optimistic_ = x_.shared_ && !locked_;
      x_.raced_ = false;
      int r = x_.refresh();
      if (r == kBusy) {  // a writer is at work: wait for it under the lock
        locked_ = true;
        continue;
      }
      if (r != kReplaced || tries >= 3) {
        ok_ = r == kFresh;
        if (!ok_ && !x_.damaged_) x_.setDamaged("the index cannot be read");
        break;
      }
      // Another station rebuilt the index: follow the file now at the path.
      if (locked_) unlock(x_.fd_.get(), kIndexByte, 1);
      if (!x_.reopen()) break;
    }
  }
  ~Guard() {
    if (mode_ == Write && ok_) x_.writeBack();
    if (locked_) unlock(x_.fd_.get(), kIndexByte, 1);
    x_.optimistic_ = false;
  }
  bool ok() const { return ok_; }
  // For a lock-free reader: false when it needed a page it did not have.
  bool consistent() const { return !x_.optimistic_ || !x_.raced_; }

 private:
  NtxIndex& x_;
  Mode mode_;
  bool locked_ = false;
  bool ok_ = false;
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


NtxIndex::NtxIndex() = default;
NtxIndex::~NtxIndex() { close(); }

void NtxIndex::setDamaged(const std::string& why) {
  if (!damaged_) damageText_ = path_ + ": " + why;
  damaged_ = true;
}

void NtxIndex::encode(const Page& p, char* out) const {
  std::memset(out, 0, kPageSize);
  const int itemSize = keySize_ + 8;
  const int base = 2 + 2 * (maxItems_ + 1);
  put16(out, static_cast<unsigned>(p.n));
  for (int j = 0; j <= maxItems_; ++j) put16(out + 2 + 2 * j, static_cast<unsigned>(base + j * itemSize));
  for (int j = 0; j <= p.n; ++j) {
    char* it = out + base + j * itemSize;
    put32(it, p.child[static_cast<std::size_t>(j)]);
    if (j < p.n) {
      put32(it + 4, p.rec[static_cast<std::size_t>(j)]);
      std::memcpy(it + 8, p.keys.data() + static_cast<std::size_t>(j) * keySize_, static_cast<std::size_t>(keySize_));
    } else {
      std::memset(it + 8, ' ', static_cast<std::size_t>(keySize_));
    }
  }
}

bool NtxIndex::decode(std::uint32_t off, const char* in, Page& p) const {
  const int itemSize = keySize_ + 8;
  p.off = off;
  p.n = get16(in);
  if (p.n > maxItems_) return false;
  p.child.assign(static_cast<std::size_t>(p.n) + 1, 0);
  p.rec.assign(static_cast<std::size_t>(p.n), 0);
  p.keys.assign(static_cast<std::size_t>(p.n) * keySize_, ' ');
  for (int j = 0; j <= p.n; ++j) {
    int at = get16(in + 2 + 2 * j);
    if (at < 2 || at + itemSize > kPageSize) return false;
    const char* it = in + at;
    std::uint32_t c = get32(it);
    if (c % kPageSize != 0 || static_cast<std::int64_t>(c) >= fileEnd_) return false;
    p.child[static_cast<std::size_t>(j)] = c;
    if (j < p.n) {
      p.rec[static_cast<std::size_t>(j)] = get32(it + 4);
      std::memcpy(p.keys.data() + static_cast<std::size_t>(j) * keySize_, it + 8, static_cast<std::size_t>(keySize_));
    }
  }
  // Either every item has a left page or none has.
  for (int j = 1; j <= p.n; ++j)
    if ((p.child[static_cast<std::size_t>(j)] == 0) != (p.child[0] == 0)) return false;
  // Entries ascend by key and then by record number.
  for (int j = 1; j < p.n; ++j) {
    const std::string_view k(p.keys.data() + static_cast<std::size_t>(j) * keySize_, static_cast<std::size_t>(keySize_));
    if (cmpEntry(&p, j - 1, k, p.rec[static_cast<std::size_t>(j)]) >= 0) return false;
  }
  return true;
}

bool NtxIndex::open(const std::string& path, bool shared, std::string& error, bool network) {
  close();
  network_ = shared && network;
  int fd = fileSystem().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  fd_.reset(fd);
  path_ = path;
  shared_ = shared;
  header_.assign(kPageSize, 0);
  if (fileSize(fd) < kPageSize || !readAt(fd, header_.data(), kPageSize, 0)) {
    error = path + ": not an NTX index (file too short)";
    close();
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
  const char* ke = h + 22;
  keyText_.assign(ke, strnlen(ke, 256));
  while (!keyText_.empty() && keyText_.back() == ' ') keyText_.pop_back();
  counter_ = ~0u;  // forces the first refresh to load the rest
  fileEnd_ = 0;
  mapHeader();
  if (refresh() != kFresh) {
    error = damageText_.empty() ? path + ": damaged index header" : damageText_;
    close();
    return false;
  }
  return true;
}

void NtxIndex::close() {
  if (fd_.valid()) writeBack();
  unmapHeader();
  fd_.reset();
  height_ = -1;
  pages_.clear();
  dirty_.clear();
  fresh_.clear();
  damaged_ = false;
  judged_ = false;
  writeErrno_ = 0;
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
      setDamaged("cannot read the index header");
      return kFailed;
    }
    h = buf;
  }
  if (get16(h) == 0 && shared_) return kReplaced;
  std::uint32_t counter = headerCounter(h);
  if (optimistic_ && (counter != counter_ || get32(h + 4) != root_ || get32(h + 8) != freeHead_)) return kBusy;
  std::uint32_t root = get32(h + 4), freeHead = get32(h + 8);
  if (counter != counter_ || root != root_ || freeHead != freeHead_) {
    pages_.clear();
    dirty_.clear();
    fresh_.clear();
    ++gen_;
    height_ = -1;
    counter_ = counter;
    root_ = root;
    freeHead_ = freeHead;
    fileEnd_ = fileSize(fd_.get());
    fileEnd_ -= fileEnd_ % kPageSize;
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
  std::size_t idx = off / kPageSize;
  if (idx < pages_.size() && pages_[idx]) return pages_[idx].get();
  if (off == 0 || off % kPageSize != 0 || static_cast<std::int64_t>(off) >= fileEnd_) {
    if (optimistic_)
      raced_ = true;
    else
      setDamaged("page reference outside the file");
    return nullptr;
  }
  if (optimistic_) {  // pages are read only under the lock
    raced_ = true;
    return nullptr;
  }
  char buf[kPageSize];
  auto p = std::make_unique<Page>();
  if (!readAt(fd_.get(), buf, kPageSize, off) || !decode(off, buf, *p)) {
    setDamaged("damaged page at offset " + std::to_string(off));
    return nullptr;
  }
  if (idx >= pages_.size()) pages_.resize(idx + 1 + idx / 4);
  pages_[idx] = std::move(p);
  return pages_[idx].get();
}

void NtxIndex::markDirty(Page* p) {
  if (!p->dirty) {
    p->dirty = true;
    dirty_.push_back(p->off);
  }
  ++gen_;
}

NtxIndex::Page* NtxIndex::alloc() {
  Page* p = nullptr;
  if (freeHead_ != 0) {
    p = load(freeHead_);
    if (!p) return nullptr;
    freeHead_ = p->child[0];
  } else {
    std::uint32_t off = static_cast<std::uint32_t>(fileEnd_);
    fileEnd_ += kPageSize;
    std::size_t idx = off / kPageSize;
    if (idx >= pages_.size()) pages_.resize(idx + 1 + idx / 4);
    pages_[idx] = std::make_unique<Page>();
    p = pages_[idx].get();
    p->off = off;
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
  // A store into the mapped page saves a system call; once the index has been
  // synced, a store into a page just synced waits in the file system, so from
  // then on the header is written with a system call.
  if (map_ && !syncing_) {
    char* m = static_cast<char*>(map_);
    std::memcpy(m + kCounterAt, h + kCounterAt, 4);
    std::memcpy(m + 4, h + 4, 8);
    std::memcpy(m + 2, h + 2, 2);
    if (mapCutOff(map_)) setDamaged("the index file was cut while open");
    return true;
  }
  return writeAt(fd_.get(), h, kPageSize, 0);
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
// A write that fails stops the write-back there and marks the index damaged,
// so the change is never taken for done.
bool NtxIndex::writeBack() {
  if (dirty_.empty() && !headerDirty_) return true;
  if (writeErrno_ != 0) return false;
  unsynced_ = true;
  char buf[kPageSize];
  auto put = [&](std::uint32_t off) {
    Page* p = pages_[off / kPageSize].get();
    if (!p || !p->dirty) return true;
    encode(*p, buf);
    errno = 0;
    if (!writeAt(fd_.get(), buf, kPageSize, off)) {
      writeFailed(off);
      return false;
    }
    p->dirty = false;
    return true;
  };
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

int NtxIndex::prepareSync() {
  if (!fd_.valid()) return -1;
  syncing_ = true;
  if (!writeBack()) return -1;
  return unsynced_ ? fd_.get() : -1;
}

int NtxIndex::cmpEntry(const Page* p, int i, std::string_view key, std::uint32_t rec) const {
  int c = std::memcmp(p->keys.data() + static_cast<std::size_t>(i) * keySize_, key.data(), static_cast<std::size_t>(keySize_));
  if (c != 0) return c;
  std::uint32_t r = p->rec[static_cast<std::size_t>(i)];
  return r < rec ? -1 : (r > rec ? 1 : 0);
}

// First item i with (key_i, rec_i) >= (key, rec).
int NtxIndex::lb(const Page* p, std::string_view key, std::uint32_t rec) const {
  int lo = 0, hi = p->n;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (cmpEntry(p, mid, key, rec) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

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

static void takeEntry(const std::vector<char>& keys, const std::vector<std::uint32_t>& recs, int i, int ks,
                      IndexEntry& out) {
  out.key.assign(keys.data() + static_cast<std::size_t>(i) * ks, static_cast<std::size_t>(ks));
  out.rec = recs[static_cast<std::size_t>(i)];
}

bool NtxIndex::first(IndexEntry& out) {
  return readOp([&]() -> bool {
    cursorItem_ = -1;
    Page* p = load(root_);
    int d = 0;
    for (; p && !p->leaf(); ++d) p = child(p, 0, d + 1);
    if (!p || !atLeaf(p, d) || p->n == 0) return false;
    takeEntry(p->keys, p->rec, 0, keySize_, out);
    setCursor(p, 0);
    return true;
  });
}

void NtxIndex::setCursor(const Page* leaf, int item) {
  cursorPage_ = leaf->off;
  cursorItem_ = item;
  cursorGen_ = gen_;
}

bool NtxIndex::stepFromCursor(const IndexEntry& cur, IndexEntry& out) {
  if (cursorItem_ < 0 || cursorGen_ != gen_) return false;
  const std::size_t idx = cursorPage_ / kPageSize;
  const Page* p = idx < pages_.size() ? pages_[idx].get() : nullptr;
  if (!p || !p->leaf() || cursorItem_ + 1 >= p->n || cur.key.size() != static_cast<std::size_t>(keySize_) ||
      cmpEntry(p, cursorItem_, cur.key, cur.rec) != 0)
    return false;
  takeEntry(p->keys, p->rec, cursorItem_ + 1, keySize_, out);
  ++cursorItem_;
  return true;
}

bool NtxIndex::last(IndexEntry& out) {
  return readOp([&]() -> bool {
    Page* p = load(root_);
    int d = 0;
    for (; p && !p->leaf(); ++d) p = child(p, p->n, d + 1);
    if (!p || !atLeaf(p, d) || p->n == 0) return false;
    takeEntry(p->keys, p->rec, p->n - 1, keySize_, out);
    return true;
  });
}

// One descent from the root: at each page `pick` gives the item index whose
// entry is a candidate (when below n) and whose left page is followed.
template <class Pick>
bool NtxIndex::descend(IndexEntry& out, Pick pick) {
  bool found = false;
  cursorItem_ = -1;
  Page* p = load(root_);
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
    p = child(p, i, d + 1);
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
    for (int d = 0; p; ++d) {
      int i = lb(p, cur.key, cur.rec);
      if (i > 0) {
        takeEntry(p->keys, p->rec, i - 1, keySize_, out);
        found = true;
      }
      if (p->leaf()) return atLeaf(p, d) && found;
      p = child(p, i, d + 1);
    }
    return false;
  });
  if (found) result = std::move(out);
  return found;
}

bool NtxIndex::lowerBound(std::string_view prefix, IndexEntry& out) {
  return readOp([&]() -> bool {
    std::size_t len = std::min<std::size_t>(prefix.size(), static_cast<std::size_t>(keySize_));
    return descend(out, [&](const Page* p) {
      int lo = 0, hi = p->n;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (std::memcmp(p->keys.data() + static_cast<std::size_t>(mid) * keySize_, prefix.data(), len) < 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      return lo;
    });
  });
}

bool NtxIndex::upperBound(std::string_view prefix, IndexEntry& out) {
  return readOp([&]() -> bool {
    std::size_t len = std::min<std::size_t>(prefix.size(), static_cast<std::size_t>(keySize_));
    return descend(out, [&](const Page* p) {
      int lo = 0, hi = p->n;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (std::memcmp(p->keys.data() + static_cast<std::size_t>(mid) * keySize_, prefix.data(), len) <= 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      return lo;
    });
  });
}

long NtxIndex::countRec(std::uint32_t off, int depth) {
  if (off == 0) return 0;
  if (depth > kMaxDepth) {
    setDamaged("loop between index pages");
    return 0;
  }
  Page* p = load(off);
  if (!p) return 0;
  if (p->countGen == gen_) return p->countMemo;
  long n = p->n;
  if (!p->leaf()) {
    std::vector<std::uint32_t> kids = p->child;
    for (std::uint32_t c : kids) n += countRec(c, depth + 1);
    p = load(off);
    if (!p) return n;
  }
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
  return countRec(root_, 0);
  });
}

bool NtxIndex::contains(const IndexEntry& cur) {
  return readOp([&]() -> bool {
    std::string key = fitKey(cur.key, static_cast<std::size_t>(keySize_));
    Page* p = load(root_);
    for (int d = 0; p; ++d) {
      int i = lb(p, key, cur.rec);
      if (i < p->n && cmpEntry(p, i, key, cur.rec) == 0) return true;
      if (p->leaf()) return false;
      p = child(p, i, d + 1);
    }
    return false;
  });
}

long NtxIndex::position(const IndexEntry& cur) {
  return readOp([&]() -> long {
    std::string key = fitKey(cur.key, static_cast<std::size_t>(keySize_));
    long before = 0;
    Page* p = load(root_);
    for (int d = 0; p; ++d) {
      int i = lb(p, key, cur.rec);
      bool here = i < p->n && cmpEntry(p, i, key, cur.rec) == 0;
      before += i;
      for (int j = 0; j < i; ++j) before += countRec(p->child[static_cast<std::size_t>(j)], d + 1);
      if (here) return before + countRec(p->child[static_cast<std::size_t>(i)], d + 1) + 1;
      if (p->leaf()) return 0;
      p = child(p, i, d + 1);
    }
    return 0;
  });
}

std::string NtxIndex::checkRec(std::uint32_t off, int depth, int& leafDepth, const IndexEntry* lo,
                               const IndexEntry* hi, long& n, bool isRoot) {
  if (depth > kMaxDepth) return "tree too deep";
  Page* p = load(off);
  if (!p) return damageText_;
  if (!isRoot && p->n < half_) return "page " + std::to_string(off) + " under-filled: " + std::to_string(p->n);
  if (p->n > maxItems_) return "page over-filled";
  // Copy what we need: loading children may move nothing, but keep it simple.
  std::vector<char> keys = p->keys;
  std::vector<std::uint32_t> recs = p->rec, kids = p->child;
  int cnt = p->n;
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
  if (kids[0] == 0) {
    if (leafDepth < 0) leafDepth = depth;
    if (leafDepth != depth) return "leaves at different depths";
    return "";
  }
  for (int i = 0; i <= cnt; ++i) {
    IndexEntry l, h;
    if (i > 0) l = entryAt(i - 1);
    if (i < cnt) h = entryAt(i);
    std::string r = checkRec(kids[static_cast<std::size_t>(i)], depth + 1, leafDepth, i > 0 ? &l : lo,
                             i < cnt ? &h : hi, n, false);
    if (!r.empty()) return r;
  }
  return "";
}

std::string NtxIndex::check(long* entries) {
  Guard g(*this, Guard::ReadLocked);
  if (!g.ok()) return damageText_.empty() ? "index not readable" : damageText_;
  int leafDepth = -1;
  long n = 0;
  std::string r = checkRec(root_, 0, leafDepth, nullptr, nullptr, n, true);
  if (r.empty() && countRec(root_, 0) != n) r = "entry count mismatch";
  if (entries) *entries = n;
  return r;
}

bool NtxIndex::build(const std::string& path, const std::string& keyText, int keySize, int keyDec,
                     std::vector<IndexEntry>& entries, std::string& error, bool retireOld,
                     std::unique_ptr<TempFile>* unrenamed) {
  if (keySize < 1 || keySize > 250) {
    error = path + ": key size " + std::to_string(keySize) + " out of range";
    return false;
  }
  const std::size_t ks = static_cast<std::size_t>(keySize);
  std::vector<char> keys(entries.size() * ks, ' ');
  std::vector<std::uint32_t> recs(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(keys.data() + i * ks, entries[i].key.data(), std::min(ks, entries[i].key.size()));
    recs[i] = entries[i].rec;
  }
  return buildFromKeys(path, keyText, keySize, keyDec, keys, recs, error, retireOld, unrenamed);
}

namespace {
std::uint64_t bigEndian8(const char* p, std::size_t avail) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i)
    v = (v << 8) | (i < avail ? static_cast<unsigned char>(p[i]) : 0u);
  return v;
}
}  // namespace

bool NtxIndex::buildFromKeys(const std::string& path, const std::string& keyText, int keySize, int keyDec,
                             const std::vector<char>& keys, const std::vector<std::uint32_t>& recs,
                             std::string& error, bool retireOld, std::unique_ptr<TempFile>* unrenamed) {
  if (keySize < 1 || keySize > 250) {
    error = path + ": key size " + std::to_string(keySize) + " out of range";
    return false;
  }
  const std::size_t ks = static_cast<std::size_t>(keySize);
  // Sorted by (key, record) through small items: the first 16 key bytes as two
  // big-endian words decide almost every comparison without touching the keys.
  struct Item {
    std::uint64_t head, head2;
    std::uint32_t rec, at;
  };
  std::vector<Item> items(recs.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const char* k = keys.data() + i * ks;
    items[i] = Item{bigEndian8(k, ks), bigEndian8(k + std::min<std::size_t>(8, ks), ks > 8 ? ks - 8 : 0), recs[i],
                    static_cast<std::uint32_t>(i)};
  }
  const std::size_t tail = ks > 16 ? ks - 16 : 0;
  std::sort(items.begin(), items.end(), [&keys, ks, tail](const Item& a, const Item& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.head2 != b.head2) return a.head2 < b.head2;
    if (tail) {
      int c = std::memcmp(keys.data() + a.at * ks + 16, keys.data() + b.at * ks + 16, tail);
      if (c != 0) return c < 0;
    }
    return a.rec < b.rec;
  });
  auto keyOfItem = [&](long i) { return keys.data() + items[static_cast<std::size_t>(i)].at * ks; };
  const long M = maxItemsFor(keySize);
  const std::size_t itemSize = ks + 8;
  const std::size_t base = 2 + 2 * static_cast<std::size_t>(M + 1);
  auto capacity = [&](int h) {  // entries a tree of height h can hold
    double c = 1;
    for (int i = 0; i < h; ++i) c *= static_cast<double>(M + 1);
    return c - 1;
  };
  // The file image, page after page, each written once: the count, the table
  // of item offsets (the same in every page), the items (left page, record
  // number, key), the one after the last with a blank key, zeros after it.
  std::vector<char> slots(base);
  for (long j = 0; j <= M; ++j) put16(slots.data() + 2 + 2 * j, static_cast<unsigned>(base + j * itemSize));
  std::size_t capacityBytes = kPageSize * (2 + items.size() / static_cast<std::size_t>(std::max<long>(1, M / 2)));
  auto image = std::make_unique_for_overwrite<char[]>(capacityBytes);
  std::size_t used = kPageSize;  // the header page comes first
  auto page = [&](int count, auto&& child, auto&& entry) -> std::uint32_t {
    if (used + kPageSize > capacityBytes) {
      auto bigger = std::make_unique_for_overwrite<char[]>(capacityBytes * 2);
      std::memcpy(bigger.get(), image.get(), used);
      image = std::move(bigger);
      capacityBytes *= 2;
    }
    char* pg = image.get() + used;
    std::memcpy(pg, slots.data(), base);
    put16(pg, static_cast<unsigned>(count));
    char* it = pg + base;
    for (int j = 0; j < count; ++j, it += itemSize) {
      put32(it, child(j));
      const long e = entry(j);
      put32(it + 4, items[static_cast<std::size_t>(e)].rec);
      std::memcpy(it + 8, keyOfItem(e), ks);
    }
    put32(it, child(count));
    std::memset(it + 4, 0, 4);
    std::memset(it + 8, ' ', ks);
    it += itemSize;
    std::memset(it, 0, static_cast<std::size_t>(pg + kPageSize - it));
    const std::size_t off = used;
    used += kPageSize;
    return static_cast<std::uint32_t>(off);
  };
  // Builds the subtree over entries [lo, hi) with exactly height h; returns its page offset.
  std::function<std::uint32_t(long, long, int)> make = [&](long lo, long hi, int h) -> std::uint32_t {
    long n = hi - lo;
    if (h == 1)
      return page(static_cast<int>(n), [](int) { return 0u; }, [lo](int j) { return lo + j; });
    double sub = capacity(h - 1) + 1;
    long c = static_cast<long>((static_cast<double>(n) + 1 + sub - 1) / sub);
    if (c < 2) c = 2;
    long body = n - (c - 1);
    long at = lo;
    std::vector<std::uint32_t> children;
    std::vector<long> separators;
    for (long j = 0; j < c; ++j) {
      long take = body / c + (j < body % c ? 1 : 0);
      children.push_back(make(at, at + take, h - 1));
      at += take;
      if (j + 1 < c) separators.push_back(at++);
    }
    return page(static_cast<int>(c - 1), [&](int j) { return children[static_cast<std::size_t>(j)]; },
                [&](int j) { return separators[static_cast<std::size_t>(j)]; });
  };
  long n = static_cast<long>(items.size());
  int h = 1;
  while (capacity(h) < static_cast<double>(n)) ++h;
  std::uint32_t root = make(0, n, h);
  makeHeader(image.get(), keyText, keySize, keyDec, root, 0, 1);

  auto tmp = std::make_unique<TempFile>(path);
  if (!tmp->ok()) {
    error = path + ": cannot create index file: " + tmp->error();
    return false;
  }
  if (!writeAt(tmp->fd(), image.get(), used, 0) || fileSystem().fdatasync(tmp->fd()) != 0) {
    error = path + ": cannot write index file: " + std::strerror(errno);
    return false;
  }
  if (unrenamed) {
    *unrenamed = std::move(tmp);
    return true;
  }
  // Stations that still have the old file open are told to follow the new one:
  // the old file's signature is cleared under its write lock after the rename.
  FileHandle old;
  if (retireOld) {
    old.reset(fileSystem().open(path.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (old.valid()) waitLock(old.get(), kIndexByte, 1, LockKind::Write);
  }
  if (!tmp->replaceTarget()) {
    error = path + ": cannot replace index file: " + tmp->error();
    return false;
  }
  if (old.valid()) {
    char zero[2] = {0, 0};
    writeAt(old.get(), zero, 2, 0);
  }
  return true;
}

}  // namespace wb::dbf
