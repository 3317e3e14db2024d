// seek_floor: what an exact seek costs at the least on this machine, for the
// table engine_bench leaves in a folder (WData.dbf with WData.ntx).
//
//     seek_floor folder [seeks] [index]
//
// It seeks the same keys as engine_bench's seek_exact (row i * 104729 mod n,
// 100,000 of them), each the way no engine can beat on a local disk: the index
// file mapped (its pages straight from the page cache, nothing copied, nothing
// decoded), the tree walked with a binary search in the raw pages, then the
// record read with one pread. The engine is not used at all. Timing it at
// 1x and 16x rows gives the ratio the hardware itself sets between the two
// sizes; the engine's own ratio is to be read against it.
//
// Prints: rows, seeks, milliseconds for all seeks, microseconds per seek, and
// the same for a second pass over the same keys (everything mapped by then).
// With "index" the records are not read: the walk of the mapped index alone.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Table {
  int fd = -1;
  long rows = 0;
  int headerLen = 0, recLen = 0;
  // Where the key's fields lie in a record: DATE, TIME, TICKET in that order.
  int date = -1, time = -1, ticket = -1;

  bool open(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY);
    unsigned char h[32];
    if (fd < 0 || ::pread(fd, h, 32, 0) != 32) return false;
    rows = static_cast<long>(get32(h + 4));
    headerLen = get16(h + 8);
    recLen = get16(h + 10);
    int at = 1;  // the deletion mark comes first
    for (int off = 32; off + 32 <= headerLen; off += 32) {
      unsigned char d[32];
      if (::pread(fd, d, 32, off) != 32 || d[0] == 0x0D) break;
      const std::string name(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
      if (name == "DATE") date = at;
      if (name == "TIME") time = at;
      if (name == "TICKET") ticket = at;
      at += d[16];
    }
    return date > 0 && time > 0 && ticket > 0;
  }
  bool read(long rec, char* buf) const {
    return ::pread(fd, buf, static_cast<std::size_t>(recLen),
                   headerLen + static_cast<off_t>(rec - 1) * recLen) == recLen;
  }
  std::string key(const char* r) const {
    return std::string(r + date, 8).append(r + time, 8).append(r + ticket, 10);
  }
};

struct Index {
  const unsigned char* map = nullptr;
  std::size_t len = 0;
  std::uint32_t root = 0;
  int keySize = 0;

  bool open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 1024) return false;
    len = static_cast<std::size_t>(st.st_size);
    void* m = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) return false;
    map = static_cast<const unsigned char*>(m);
    root = get32(map + 4);
    keySize = get16(map + 14);
    return keySize > 0 && root >= 1024 && root + 1024 <= len;
  }
  // The record number of the first key equal to `k`, or 0.
  long seek(const std::string& k) const {
    long found = 0;
    std::uint32_t page = root;
    for (int depth = 0; page != 0 && depth < 48; ++depth) {
      if (page + 1024 > len) return 0;
      const unsigned char* p = map + page;
      const int n = get16(p);
      auto item = [p](int i) { return p + get16(p + 2 + 2 * i); };
      int lo = 0, hi = n;  // the first item whose key is not below k
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (std::memcmp(item(mid) + 8, k.data(), static_cast<std::size_t>(keySize)) < 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      if (lo < n && std::memcmp(item(lo) + 8, k.data(), static_cast<std::size_t>(keySize)) == 0)
        found = static_cast<long>(get32(item(lo) + 4));  // an equal key further left may still come
      page = get32(item(lo));
    }
    return found;
  }
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: seek_floor folder [seeks]\n");
    return 1;
  }
  const std::string dir = argv[1];
  const long seeks = argc > 2 ? std::atol(argv[2]) : 100000;
  const bool indexOnly = argc > 3 && std::strcmp(argv[3], "index") == 0;
  Table t;
  Index x;
  if (!t.open(dir + "/WData.dbf") || !x.open(dir + "/WData.ntx")) {
    std::fprintf(stderr, "seek_floor: %s holds no table and index of engine_bench\n", dir.c_str());
    return 1;
  }
  if (x.keySize != 26) {
    std::fprintf(stderr, "seek_floor: the index's key is %d bytes, not DATE+TIME+TICKET\n", x.keySize);
    return 1;
  }
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(seeks));
  std::vector<char> rec(static_cast<std::size_t>(t.recLen));
  for (long i = 1; i <= seeks; ++i) {
    const long r = static_cast<long>((static_cast<long long>(i) * 104729) % t.rows) + 1;
    if (!t.read(r, rec.data())) return 2;
    keys.push_back(t.key(rec.data()));
  }
  for (int pass = 1; pass <= 2; ++pass) {
    long hits = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& k : keys) {
      const long r = x.seek(k);
      if (r > 0 && (indexOnly || (t.read(r, rec.data()) && t.key(rec.data()) == k))) ++hits;
    }
    const double ms = msSince(t0);
    std::printf("pass %d: rows %ld seeks %ld found %ld: %.0f ms, %.2f us per seek\n", pass, t.rows, seeks, hits, ms,
                1000.0 * ms / static_cast<double>(seeks));
  }
  return 0;
}
