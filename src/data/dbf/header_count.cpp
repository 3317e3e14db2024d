#include "data/dbf/header_count.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include "data/dbf/io.h"
#include "data/dbf/map_guard.h"
#include "data/dbf/table_file.h"

namespace wb::dbf {

namespace {
// The header count is little-endian on disk.
std::uint32_t littleEndian(std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(v);
  return v;
}
std::atomic_ref<std::uint32_t> mappedCount(char* header) {
  // Offset 4 of a page-aligned mapping: aligned for one 4-byte access.
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(header + 4));
}
}  // namespace

void HeaderCount::attach(int fd, bool network) {
  detach();
  if (network) return;  // mapped pages are not coherent between machines
  header_ = static_cast<char*>(mapGuarded(fd, 32));
}

void HeaderCount::detach() {
  unmapGuarded(header_, 32);
  header_ = nullptr;
}

long HeaderCount::read(int fd) const {
  if (header_) {
    // One aligned load of a count that is stored with one aligned store: it
    // is never seen half written (a count read with its low byte new and its
    // high bytes old named a slot far below the end, and two stations then
    // wrote one record).
    const auto count = littleEndian(mappedCount(header_).load(std::memory_order_acquire));
    if (!mapCutOff(header_)) return static_cast<long>(count);
    errno = EIO;  // the file was cut below its header after the size was looked at
    return -1;
  }
  unsigned char b[4];
  if (!readAt(fd, b, 4, 4)) return -1;
  return static_cast<long>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}

bool HeaderCount::write(int fd, long count, bool syncing) {
  char h[7];
  stampHeader(h, static_cast<std::uint32_t>(count));
  if (header_ && !syncing) {
    std::memcpy(header_ + 1, h, 3);  // the date of the last change
    mappedCount(header_).store(littleEndian(static_cast<std::uint32_t>(count)), std::memory_order_release);
    if (!mapCutOff(header_)) return true;
    errno = EIO;
    return false;
  }
  return writeAt(fd, h, 7, 1);
}

}  // namespace wb::dbf
