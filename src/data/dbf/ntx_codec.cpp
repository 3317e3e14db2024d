// The NTX page codec: a cached page to its 1024 bytes and back, with the
// checks that turn a damaged page into damage rather than wrong answers, and
// the order of entries within a page (key bytes, then record number).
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

}  // namespace wb::dbf
