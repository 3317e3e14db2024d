#include "maintenance/tail_leftovers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "data/dbf/ntx.h"

namespace wb::maint {

namespace {

// The record count in the table's header (4 bytes at offset 4, little-endian),
// read from the file as it stands; -1 when it cannot be read.
long headerCount(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  unsigned char b[4];
  const bool ok = ::pread(fd, b, 4, 4) == 4;
  ::close(fd);
  if (!ok) return -1;
  return static_cast<long>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}

// The current row's key as the index stores it.
std::string indexKey(dbf::Workspace& ws, dbf::Area& a, const dbf::KeyFn& key, const dbf::NtxIndex& x) {
  dbf::KeyValue v = ws.withCurrent(a, key);
  if (v.kind == dbf::KeyValue::Kind::Number) {
    v.width = x.keySize();
    v.decimals = x.keyDecimals();
  }
  return dbf::fitKey(dbf::keyBytes(v), static_cast<std::size_t>(x.keySize()));
}

}  // namespace

bool recordIsBlank(const dbf::Area& a) {
  if (a.eof() || a.deleted()) return false;
  for (int f = 0; f < static_cast<int>(a.fields().size()); ++f) {
    const std::string_view r = a.raw(f);
    if (r.find_first_not_of(' ') != std::string_view::npos) return false;
  }
  return true;
}

TailSettlement settleTail(dbf::Workspace& ws, dbf::Area& a, const dbf::KeyFn& key, long look) {
  TailSettlement s;
  dbf::NtxIndex* x = a.orders().controllingIndex();
  if (!x || !key) return s;
  const long n = a.recCount();
  const long counted = headerCount(a.path());
  for (long r = std::max<long>(1, n - look + 1); r <= n; ++r) {
    a.goTo(r);
    if (a.eof()) continue;
    const bool keyedBefore = x->position({indexKey(ws, a, key, *x), static_cast<std::uint32_t>(r)}) > 0;
    if (x->damaged()) break;
    if (keyedBefore && !recordIsBlank(a)) continue;
    // A row whose lock another station holds is being written by it now.
    if (!a.lockRecord()) continue;
    // Under the lock the row is as its last writer left it.
    const std::string k = indexKey(ws, a, key, *x);
    const bool keyed = x->position({k, static_cast<std::uint32_t>(r)}) > 0;
    const bool blank = recordIsBlank(a);
    if (x->damaged() || (keyed && !blank) || (blank && (counted < 0 || r > counted))) {
      a.unlock();
      continue;
    }
    if (!keyed) x->insert(k, static_cast<std::uint32_t>(r));
    a.unlock();
    if (x->damaged()) break;
    if (blank)
      s.spare.push_back(r);
    else
      ++s.keyed;
  }
  if (x->damaged()) {
    s.damage = x->damageText();
    s.spare.clear();
  }
  a.goTop();
  return s;
}

}  // namespace wb::maint
