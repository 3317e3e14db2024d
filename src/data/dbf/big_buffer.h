#pragma once
// Scratch memory for building a whole index at once: buffers of megabytes
// (keys, sort items, the file image) that are filled once and dropped.
//
// Fresh memory costs one page fault per 4 KiB page on first touch, and on a
// virtual machine those faults were most of an index build's time. Blocks of
// 1 MiB and more are therefore taken straight from the kernel, aligned to
// 2 MiB and marked for transparent huge pages: one fault per 2 MiB where the
// kernel allows it, else as before. Smaller blocks come from operator new.
//
// Allocation failure throws std::bad_alloc, as operator new does.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace wb::dbf {

namespace bigmem {
inline constexpr std::size_t kHuge = std::size_t{2} << 20;
inline constexpr std::size_t kDirect = std::size_t{1} << 20;  // from here on, straight from the kernel

inline std::size_t rounded(std::size_t bytes) { return (bytes + kHuge - 1) & ~(kHuge - 1); }

inline void* take(std::size_t bytes) {
  if (bytes < kDirect) return ::operator new(bytes);
  const std::size_t len = rounded(bytes);
  // Over-map by one huge page so that an aligned start can be cut out of it.
  void* raw = ::mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (begin + kHuge - 1) & ~(kHuge - 1);
  if (aligned > begin) ::munmap(raw, aligned - begin);
  const std::uintptr_t end = begin + len + kHuge;
  if (end > aligned + len) ::munmap(reinterpret_cast<void*>(aligned + len), end - (aligned + len));
  void* p = reinterpret_cast<void*>(aligned);
  (void)::madvise(p, len, MADV_HUGEPAGE);  // a hint: without it the block still works
  return p;
}

inline void give(void* p, std::size_t bytes) {
  if (!p) return;
  if (bytes < kDirect)
    ::operator delete(p);
  else
    ::munmap(p, rounded(bytes));
}
}  // namespace bigmem

// A growable array of trivially copyable elements in such memory. New
// elements are not initialised: every user writes each element before
// reading it.
template <class T>
class BigArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  BigArray() = default;
  explicit BigArray(std::size_t n) { resize(n); }
  ~BigArray() { bigmem::give(data_, cap_ * sizeof(T)); }
  BigArray(BigArray&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)) {}
  BigArray& operator=(BigArray&& o) noexcept {
    if (this != &o) {
      bigmem::give(data_, cap_ * sizeof(T));
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      cap_ = std::exchange(o.cap_, 0);
    }
    return *this;
  }
  BigArray(const BigArray&) = delete;
  BigArray& operator=(const BigArray&) = delete;

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return cap_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  void reserve(std::size_t n) {
    if (n > cap_) regrow(n);
  }
  // Growing past the room doubles it at least; shrinking keeps the room.
  void resize(std::size_t n) {
    if (n > cap_) regrow(std::max(n, 2 * cap_));
    size_ = n;
  }
  void push_back(const T& v) {
    if (size_ == cap_) regrow(std::max<std::size_t>(64, 2 * cap_));
    data_[size_++] = v;
  }
  void clear() { size_ = 0; }

 private:
  void regrow(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    T* fresh = static_cast<T*>(bigmem::take(n * sizeof(T)));
    if (size_) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
    bigmem::give(data_, cap_ * sizeof(T));
    data_ = fresh;
    cap_ = n;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

// Key bytes laid end to end, and their record numbers, as an index build takes them.
using KeyBytes = BigArray<char>;
using RecordNumbers = BigArray<std::uint32_t>;

}  // namespace wb::dbf
