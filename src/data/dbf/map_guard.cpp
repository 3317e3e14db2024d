#include "data/dbf/map_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "data/dbf/file_system.h"

namespace wb::dbf {
namespace {

// The signal handler may only look at lock-free atomics.
struct Slot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::size_t> len{0};
  std::atomic<bool> cut{false};
};
constexpr int kSlots = 1024;
constexpr std::uintptr_t kTaken = 1;  // a slot being filled: no mapping yet
Slot slots[kSlots];
std::atomic<unsigned> cutEvents{0};  // mappings found cut off, ever
struct sigaction previous;
std::once_flag installed;

void onBus(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& s : slots) {
    const std::uintptr_t b = s.begin.load(std::memory_order_acquire);
    if (b <= kTaken || at < b || at >= b + s.len.load(std::memory_order_acquire)) continue;
    // Put private zero pages where the file has gone; the access is retried
    // on them when the handler returns.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(b & ~(page - 1));
    const std::size_t span = ((b + s.len.load() - reinterpret_cast<std::uintptr_t>(start)) + page - 1) & ~(page - 1);
    s.cut.store(true, std::memory_order_release);
    cutEvents.fetch_add(1, std::memory_order_release);
    if (::mmap(start, span, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED)
      return;
    break;
  }
  // Not one of ours: whoever handled it before us, else the default (which
  // ends the process when the access is retried).
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) return previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    return previous.sa_handler(sig);
  }
  ::signal(SIGBUS, SIG_DFL);
}

void install() {
  struct sigaction act {};
  act.sa_sigaction = onBus;
  act.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&act.sa_mask);
  ::sigaction(SIGBUS, &act, &previous);
}

Slot* slotOf(const void* base) {
  const auto b = reinterpret_cast<std::uintptr_t>(base);
  for (Slot& s : slots)
    if (s.begin.load(std::memory_order_relaxed) == b) return &s;
  return nullptr;
}

}  // namespace

void* mapGuarded(int fd, std::size_t len) {
  std::call_once(installed, install);
  void* m = fileSystem().mmap(len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) return nullptr;
  for (Slot& s : slots) {
    std::uintptr_t empty = 0;
    if (!s.begin.compare_exchange_strong(empty, kTaken, std::memory_order_acq_rel)) continue;
    s.len.store(len, std::memory_order_relaxed);
    s.cut.store(false, std::memory_order_relaxed);
    s.begin.store(reinterpret_cast<std::uintptr_t>(m), std::memory_order_release);
    return m;
  }
  fileSystem().munmap(m, len);
  return nullptr;
}

void unmapGuarded(void* base, std::size_t len) {
  if (!base) return;
  Slot* s = slotOf(base);
  fileSystem().munmap(base, len);
  if (s) s->begin.store(0, std::memory_order_release);
}

bool mapCutOff(const void* base) {
  // The common case costs one load: no mapping was ever cut off.
  if (!base || cutEvents.load(std::memory_order_acquire) == 0) return false;
  const Slot* s = slotOf(base);
  return s && s->cut.load(std::memory_order_acquire);
}

}  // namespace wb::dbf
