/*
 * Turns step texts into Step values, expands each step into encoded weight frames, and writes
 * those frames through a write function the caller supplies, pausing after each and watching an
 * optional stop flag. parseStep checks the text alone. framesFor relies on encodeFrame for the
 * bytes. writeSteps joins the two with pause. openPseudoTerminal and writeAll provide the
 * pseudo-terminal side that main wraps into its write function.
 */
#include "sim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>

namespace wb::indicator::sim {

namespace {

// Splits at every colon and keeps empty pieces. "drift:100:-5:20" gives four parts, and
// "steady:5:" gives "steady", "5" and an empty part that number() then refuses.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    auto colon = text.find(':');
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return parts;
    text.remove_prefix(colon + 1);
  }
}

// from_chars accepts a leading minus but no plus sign or blanks, and the whole view must be
// consumed: "-5" gives -5, while "+5" and "5kg" are refused.
std::optional<long> number(std::string_view s) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Sleeps in slices of at most 10 ms, so a stop flag that is set ends the wait within about one
// slice; an ms of 0 returns at once.
void pause(int ms, const std::atomic<bool>* stop) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (stop && stop->load()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
  }
}

}  // namespace

std::optional<Step> parseStep(std::string_view text, std::string& error) {
  auto parts = split(text);
  Step step;
  std::vector<long> nums;
  // Every part after the kind must be a whole number, and this is checked before the kind is
  // known.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto n = number(parts[i]);
    if (!n) {
      error = "not a whole number: \"" + std::string(parts[i]) + "\" in \"" + std::string(text) + "\"";
      return std::nullopt;
    }
    nums.push_back(*n);
  }
  auto bad = [&](const char* form) {
    error = "expected " + std::string(form) + ", got \"" + std::string(text) + "\"";
    return std::nullopt;
  };
  // Overrides the default of 10 only when a count is present at index at; a negative count rejects
  // the step.
  auto frames = [&](std::size_t at) {
    if (nums.size() > at) step.frames = static_cast<int>(nums[at]);
    return step.frames >= 0;
  };
  const std::string_view kind = parts[0];
  if (kind == "steady") {
    if (nums.empty() || nums.size() > 2 || !frames(1)) return bad("steady:WEIGHT[:FRAMES]");
    step.kind = Step::Kind::Steady;
    step.weight = nums[0];
  } else if (kind == "drift") {
    if (nums.size() < 2 || nums.size() > 3 || !frames(2)) return bad("drift:WEIGHT:CHANGE[:FRAMES]");
    step.kind = Step::Kind::Drift;
    step.weight = nums[0];
    step.delta = nums[1];
  } else if (kind == "negative") {
    if (nums.empty() || nums.size() > 2 || !frames(1)) return bad("negative:WEIGHT[:FRAMES]");
    step.kind = Step::Kind::Negative;
    // Any positive weight is turned negative, so "negative:500" and "negative:-500" both give
    // -500.
    step.weight = nums[0] > 0 ? -nums[0] : nums[0];
  } else if (kind == "garbled") {
    if (nums.size() > 1 || !frames(0)) return bad("garbled[:FRAMES]");
    step.kind = Step::Kind::Garbled;
  } else if (kind == "silent") {
    // silent takes exactly one non-negative count and sends no frames.
    if (nums.size() != 1 || nums[0] < 0) return bad("silent:MILLISECONDS");
    step.kind = Step::Kind::Silent;
    step.frames = 0;
    step.silentMs = static_cast<int>(nums[0]);
  } else {
    return bad("steady, drift, negative, garbled or silent");
  }
  return step;
}

std::vector<std::string> framesFor(const Step& step, const FrameOptions& o) {
  std::vector<std::string> out;
  if (step.kind == Step::Kind::Silent) return out;
  for (int i = 0; i < step.frames; ++i) {
    if (step.kind == Step::Kind::Garbled) {
      // A frame whose end is not CR LF, then stray bytes without an STX.
      auto good = encodeFrame(weightField(1000 + i), o.key, o.status, o.layout);
      // Garbled frames carry the weights 1000+i. When encodeFrame refuses one, a frame-sized run
      // of '?' is used instead. The byte at index 11 is then overwritten with a value from 0x80 to
      // 0xFE that varies with i, and CR LF plus a DEL byte follow.
      std::string broken = good ? *good : std::string(kFrameBytes, '?');
      broken[11] = static_cast<char>(0x80 + (i % 0x7F));
      broken += "\r\n\x7F";
      out.push_back(broken);
      continue;
    }
    // Drift adds delta once for each frame before this one: "drift:100:-5" gives 100, 95, 90, and
    // the fourth frame is 85.
    long w = step.weight + (step.kind == Step::Kind::Drift ? step.delta * i : 0);
    // A weight that encodeFrame refuses yields no frame, so a step can produce fewer frames than
    // it asks for.
    if (auto f = encodeFrame(weightField(w), o.key, o.status, o.layout)) out.push_back(*f);
  }
  return out;
}

bool writeSteps(const std::vector<Step>& steps, const FrameOptions& options, int intervalMs,
                const std::function<bool(std::string_view)>& write, const std::atomic<bool>* stop) {
  for (const Step& step : steps) {
    if (step.kind == Step::Kind::Silent) {
      pause(step.silentMs, stop);
      continue;
    }
    for (const std::string& frame : framesFor(step, options)) {
      // The flag is checked before each write, so a stop never leaves half a frame, and a stop
      // returns success rather than failure.
      if (stop && stop->load()) return true;
      if (!write(frame)) return false;
      pause(intervalMs, stop);
    }
  }
  return true;
}

int openPseudoTerminal(std::string& slavePath, int& slaveFd) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  termios raw{};
  ::cfmakeraw(&raw);
  // CLOCAL ignores the modem control lines and CREAD enables the receiver, as on a local serial
  // line.
  raw.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&raw, B9600);
  ::cfsetospeed(&raw, B9600);
  // openpty applies the raw settings to the slave and writes its path into name.
  if (::openpty(&master, &slave, name, &raw, nullptr) != 0) return -1;
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  slavePath = name;
  slaveFd = slave;
  return master;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace wb::indicator::sim
