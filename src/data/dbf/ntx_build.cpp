// Building a whole NTX index at once: sort the keys, fill leaves and the
// levels above them bottom up, write the file beside its target and rename
// it into place (or hand it over to be replaced together with its table).
#include "data/dbf/ntx.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <numeric>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "data/dbf/file_system.h"
#include "data/dbf/key.h"
#include "data/dbf/map_guard.h"
#include "data/dbf/ntx_internal.h"

namespace wb::dbf {

using namespace ntxfmt;

bool NtxIndex::build(const std::string& path, const std::string& keyText, int keySize, int keyDec,
                     std::vector<IndexEntry>& entries, std::string& error, bool retireOld,
                     std::unique_ptr<TempFile>* unrenamed) {
  if (keySize < 1 || keySize > 250) {
    error = path + ": key size " + std::to_string(keySize) + " out of range";
    return false;
  }
  const std::size_t ks = static_cast<std::size_t>(keySize);
  KeyBytes keys;
  keys.reserve(entries.size() * keyRoom(keySize));
  keys.resize(entries.size() * ks);
  RecordNumbers recs(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t c = std::min(ks, entries[i].key.size());
    std::memcpy(keys.data() + i * ks, entries[i].key.data(), c);
    std::memset(keys.data() + i * ks + c, ' ', ks - c);
    recs[i] = entries[i].rec;
  }
  return buildFromKeys(path, keyText, keySize, keyDec, keys, recs, error, retireOld, unrenamed);
}

namespace {
// Keys of up to this size are held whole in their sort items of 32 bytes.
constexpr std::size_t kWholeKey = 28;
constexpr std::size_t kItemSize = 32;

std::uint64_t bigEndian8(const char* p, std::size_t avail) {
  if (avail >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i)
    v = (v << 8) | (i < avail ? static_cast<unsigned char>(p[i]) : 0u);
  return v;
}

// Sorting on helper threads. The order is total, so the sorted items are
// the same however the work is cut: the range is split at a sampled pivot
// (std::partition) and the two sides are sorted side by side, down to a few
// pieces, each by std::sort. Every helper is joined before the sort returns,
// and a fork waits until no sort has helpers running (a thread that is
// ending may hold the allocator's locks, which a child would inherit held);
// the child starts with none.
struct SortHelpers {
  std::mutex m;
  std::condition_variable done;
  int running = 0;  // sorts with helpers under way
  SortHelpers() {
    ::pthread_atfork([] { the().holdForFork(); }, [] { the().m.unlock(); },
                     [] {
                       the().running = 0;
                       the().m.unlock();
                     });
  }
  // Waits until no sort has helpers, then keeps `m` (for the fork).
  void holdForFork() {
    std::unique_lock<std::mutex> l(m);
    done.wait(l, [this] { return running == 0; });
    l.release();
  }
  static SortHelpers& the() {
    static SortHelpers* s = new SortHelpers;  // lives as long as the process
    return *s;
  }
};

// Marks a sort with helpers under way for as long as it lives.
class SortWithHelpers {
 public:
  SortWithHelpers() {
    std::lock_guard<std::mutex> g(SortHelpers::the().m);
    ++SortHelpers::the().running;
  }
  ~SortWithHelpers() {
    SortHelpers& h = SortHelpers::the();
    std::lock_guard<std::mutex> g(h.m);
    --h.running;
    h.done.notify_all();
  }
  SortWithHelpers(const SortWithHelpers&) = delete;
  SortWithHelpers& operator=(const SortWithHelpers&) = delete;
};

template <class It, class Less>
void sortSideBySide(It first, It last, Less less, int depth) {
  const std::ptrdiff_t n = last - first;
  if (depth <= 0 || n < (std::ptrdiff_t{1} << 15)) {
    std::sort(first, last, less);
    return;
  }
  // The median of nine items spread over the range as the pivot.
  std::array<typename std::iterator_traits<It>::value_type, 9> sample;
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = first[n / 9 * static_cast<std::ptrdiff_t>(i)];
  std::nth_element(sample.begin(), sample.begin() + 4, sample.end(), less);
  const auto pivot = sample[4];
  It mid = std::partition(first, last, [&](const auto& x) { return less(x, pivot); });
  std::thread helper;
  try {
    helper = std::thread([=] { sortSideBySide(first, mid, less, depth - 1); });
  } catch (const std::system_error&) {  // no thread to be had: sort this side here
    sortSideBySide(first, mid, less, depth - 1);
  }
  sortSideBySide(mid, last, less, depth - 1);
  if (helper.joinable()) helper.join();
}

}  // namespace

std::size_t NtxIndex::keyRoom(int keySize) {
  const std::size_t ks = static_cast<std::size_t>(std::max(keySize, 1));
  return ks <= kWholeKey ? kItemSize : ks;
}

bool NtxIndex::buildFromKeys(const std::string& path, const std::string& keyText, int keySize, int keyDec,
                             KeyBytes& keys, const RecordNumbers& recs,
                             std::string& error, bool retireOld, std::unique_ptr<TempFile>* unrenamed,
                             bool* replaced) {
  if (replaced) *replaced = false;
  if (keySize < 1 || keySize > 250) {
    error = path + ": key size " + std::to_string(keySize) + " out of range";
    return false;
  }
  const std::size_t ks = static_cast<std::size_t>(keySize);
  // Sorted by (key, record) through small items: the first 24 key bytes as
  // three big-endian words (zeros past the key's end) decide almost every
  // comparison without touching the keys. A key of up to 28 bytes is held
  // whole in its item (bytes 24 to 27 in `at`); a longer one is found
  // through `at`, its place in `keys`. No two items have the same record, so
  // the order is total and any sort gives the same file.
  struct Item {
    std::uint64_t head[3];
    std::uint32_t rec, at;
  };
  static_assert(sizeof(Item) == kItemSize);
  const bool whole = ks <= kWholeKey;
  auto word = [ks](const char* k, std::size_t from) {
    return from < ks ? bigEndian8(k + from, ks - from) : std::uint64_t{0};
  };
  const std::size_t count = recs.empty() ? keys.size() / ks : recs.size();
  auto itemOf = [&](std::size_t i) {
    const char* k = keys.data() + i * ks;
    const std::uint32_t rec = recs.empty() ? static_cast<std::uint32_t>(i + 1) : recs[i];
    const std::uint32_t at = whole ? static_cast<std::uint32_t>(word(k, 24) >> 32) : static_cast<std::uint32_t>(i);
    return Item{{word(k, 0), word(k, 8), word(k, 16)}, rec, at};
  };
  // Items of whole keys take the place of the keys when the buffer has the
  // room: made from the last to the first, item i covers only keys from i on,
  // which are read by then.
  BigArray<Item> own;
  Item* items = nullptr;
  if (whole && keys.capacity() >= count * sizeof(Item) &&
      reinterpret_cast<std::uintptr_t>(keys.data()) % alignof(Item) == 0) {
    items = reinterpret_cast<Item*>(keys.data());
    for (std::size_t i = count; i-- > 0;) {
      const Item item = itemOf(i);
      ::new (static_cast<void*>(keys.data() + i * sizeof(Item))) Item(item);
    }
  } else {
    own.resize(count);
    items = own.data();
    for (std::size_t i = 0; i < count; ++i) items[i] = itemOf(i);
  }
  const std::size_t tail = ks > 24 ? ks - 24 : 0;
  // Four pieces side by side at most, on a machine other work shares.
  std::optional<SortWithHelpers> helpers(std::in_place);
  sortSideBySide(items, items + count, [&keys, ks, tail, whole](const Item& a, const Item& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    if (a.head[2] != b.head[2]) return a.head[2] < b.head[2];
    if (whole) {
      if (a.at != b.at) return a.at < b.at;
    } else if (tail) {
      int c = std::memcmp(keys.data() + std::size_t{a.at} * ks + 24, keys.data() + std::size_t{b.at} * ks + 24, tail);
      if (c != 0) return c < 0;
    }
    return a.rec < b.rec;
  }, 2);
  helpers.reset();
  // The key of the i-th item in order, written to `out`.
  auto putKey = [&](char* out, long i) {
    const Item& item = items[static_cast<std::size_t>(i)];
    if (!whole) {
      std::memcpy(out, keys.data() + std::size_t{item.at} * ks, ks);
      return;
    }
    char b[32];
    for (int w = 0; w < 3; ++w) {
      std::uint64_t v = item.head[w];
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
      std::memcpy(b + 8 * w, &v, 8);
    }
    std::uint32_t t = item.at;
    if constexpr (std::endian::native == std::endian::little) t = __builtin_bswap32(t);
    std::memcpy(b + 24, &t, 4);
    std::memcpy(out, b, ks);
  };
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
  auto tmp = std::make_unique<TempFile>(path);
  if (!tmp->ok()) {
    error = path + ": cannot create index file: " + tmp->error();
    return false;
  }
  // Pages are made in file order into a small window that goes out to the
  // file whenever it is full and is then used again: the file's image is
  // never held whole (fresh memory costs more than the writes, and the
  // window stays in the processor's cache). The header page comes first in
  // the file and is written last, once the root is known; a small index
  // goes out in one write.
  constexpr std::size_t kWindow = std::size_t{512} << 10;
  const std::size_t halfFullPages = 2 + count / static_cast<std::size_t>(std::max<long>(1, M / 2));
  KeyBytes window(std::min(kWindow, kPageSize * halfFullPages));
  std::memset(window.data(), 0, kPageSize);  // the header's place until the header is made
  std::size_t windowAt = 0;      // file offset of the window's first byte
  std::size_t used = kPageSize;  // file offset of the next page
  bool writeOk = true;
  const long total = static_cast<long>(count);
  auto page = [&](int count, auto&& child, auto&& entry) -> std::uint32_t {
    if (used + kPageSize - windowAt > window.size()) {
      errno = 0;
      writeOk = writeOk && writeAt(tmp->fd(), window.data(), used - windowAt, static_cast<std::int64_t>(windowAt));
      windowAt = used;
    }
    char* pg = window.data() + (used - windowAt);
    std::memcpy(pg, slots.data(), base);
    put16(pg, static_cast<unsigned>(count));
    char* it = pg + base;
    for (int j = 0; j < count; ++j, it += itemSize) {
      put32(it, child(j));
      const long e = entry(j);
      // Keys apart from their items are read in sorted order, scattered over
      // the buffer: ask for the ones a few items ahead early.
      if (!whole && e + 8 < total)
        __builtin_prefetch(keys.data() + std::size_t{items[static_cast<std::size_t>(e + 8)].at} * ks);
      put32(it + 4, items[static_cast<std::size_t>(e)].rec);
      putKey(it + 8, e);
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
  long n = static_cast<long>(count);
  int h = 1;
  while (capacity(h) < static_cast<double>(n)) ++h;
  std::uint32_t root = make(0, n, h);
  if (writeOk && windowAt == 0) {
    makeHeader(window.data(), keyText, keySize, keyDec, root, 0, 1);
    writeOk = writeAt(tmp->fd(), window.data(), used, 0);
  } else if (writeOk) {
    writeOk = writeAt(tmp->fd(), window.data(), used - windowAt, static_cast<std::int64_t>(windowAt));
    char header[kPageSize];
    makeHeader(header, keyText, keySize, keyDec, root, 0, 1);
    writeOk = writeOk && writeAt(tmp->fd(), header, kPageSize, 0);
  }
  if (!writeOk || fileSystem().fdatasync(tmp->fd()) != 0) {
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
  const bool done = tmp->replaceTarget();
  const int err = errno;
  if (done || tmp->placed()) {  // the new file is the one at the path, durable or not
    if (replaced) *replaced = true;
    if (old.valid()) {
      char zero[2] = {0, 0};
      writeAt(old.get(), zero, 2, 0);
    }
  }
  if (!done) {
    error = path + ": cannot replace index file: " + tmp->error();
    errno = err;
  }
  return done;
}

}  // namespace wb::dbf
