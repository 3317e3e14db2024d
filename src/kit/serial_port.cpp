/*
 * Parses port and line settings, and implements serial ports over POSIX termios and as a recording
 * fake. The POSIX port opens the device non-blocking and raw, and takes an exclusive lock on it.
 * It then starts a reader thread that polls the device and a wake pipe, copying received bytes
 * into a ring buffer under a mutex; read() only drains that ring. close() signals the pipe and
 * joins the thread before it releases the descriptors, and the destructor calls it.
 */
#include "kit/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <mutex>
#include <thread>

namespace wb {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts only a decimal number that fills the whole trimmed text, so "12x" and "" give nothing.
// from_chars takes a leading minus but not a plus, so "-3" parses and "+3" does not.
std::optional<long> wholeNumber(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct Speed {
  int baud;
  speed_t code;
};
// These are the only speeds that parse and setLine accept; any other baud is refused, not rounded.
constexpr Speed kSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> speedCode(int baud) {
  for (const auto& s : kSpeeds)
    if (s.baud == baud) return s.code;
  return std::nullopt;
}

}  // namespace

std::optional<LineSettings> LineSettings::parse(std::string_view mode) {
  LineSettings out;
  std::vector<std::string_view> parts;
  // Splits at every comma. "9600,,7" gives an empty parity part, which keeps 'N'.
  while (true) {
    auto comma = mode.find(',');
    parts.push_back(trim(mode.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    mode.remove_prefix(comma + 1);
  }
  if (parts.size() > 4) return std::nullopt;
  auto baud = wholeNumber(parts[0]);
  // An empty first part fails here, because the speed has no default: ",N,8,1" is refused.
  if (!baud || !speedCode(static_cast<int>(*baud))) return std::nullopt;
  out.baud = static_cast<int>(*baud);
  // An empty part keeps its default, so a text cut after a comma
  // ("19200,N,8,") still names its line.
  if (parts.size() > 1 && !parts[1].empty()) {
    if (parts[1].size() != 1) return std::nullopt;
    char p = parts[1][0];
    if (p >= 'a' && p <= 'z') p = static_cast<char>(p - 'a' + 'A');
    if (p != 'N' && p != 'E' && p != 'O') return std::nullopt;
    out.parity = p;
  }
  if (parts.size() > 2 && !parts[2].empty()) {
    auto bits = wholeNumber(parts[2]);
    if (!bits || *bits < 5 || *bits > 8) return std::nullopt;
    out.dataBits = static_cast<int>(*bits);
  }
  if (parts.size() > 3 && !parts[3].empty()) {
    auto stop = wholeNumber(parts[3]);
    if (!stop || (*stop != 1 && *stop != 2)) return std::nullopt;
    out.stopBits = static_cast<int>(*stop);
  }
  return out;
}

std::string serialDeviceName(std::string_view setting) {
  setting = trim(setting);
  if (!setting.empty() && setting.front() == '/') return std::string(setting);
  // A COM prefix in any case is dropped, so "com3" and "3" both name /dev/ttyS2.
  if (setting.size() >= 3 && (setting[0] == 'C' || setting[0] == 'c') &&
      (setting[1] == 'O' || setting[1] == 'o') && (setting[2] == 'M' || setting[2] == 'm'))
    setting.remove_prefix(3);
  auto n = wholeNumber(setting);
  // Numbers 1 to 256 map to ttyS0 to ttyS255. wholeNumber trims, so a blank after COM is allowed:
  // "COM 3" also gives /dev/ttyS2.
  if (!n || *n < 1 || *n > 256 || setting.front() == '+' || setting.front() == '-') return {};
  return "/dev/ttyS" + std::to_string(*n - 1);
}

// ---------------------------------------------------------------------------
// POSIX port

namespace {

class PosixSerialPort : public SerialPort {
 public:
  // The ring holds at least 16 bytes, so a requested size of zero never makes the modulo
  // arithmetic divide by zero.
  explicit PosixSerialPort(std::size_t ringBytes) : ring_(std::max<std::size_t>(ringBytes, 16)) {}
  ~PosixSerialPort() override { close(); }

  bool open(std::string_view portSetting) override {
    close();
    std::string device = serialDeviceName(portSetting);
    if (device.empty()) return false;
    // O_NONBLOCK lets write poll instead of block. O_NOCTTY keeps the port from becoming the
    // process's controlling terminal.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // One user of a port at a time among our processes, as a COM port is
    // exclusive on the system the settings come from.
    termios tio{};
    // tcgetattr fails on a device that is not a terminal. Either failure closes the descriptor
    // before returning.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::tcgetattr(fd, &tio) != 0) {
      ::close(fd);
      return false;
    }
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    // With VMIN and VTIME at 0, each read returns at once with whatever is there, which the reader
    // thread needs after poll wakes it.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    int wake[2];
    if (::tcsetattr(fd, TCSANOW, &tio) != 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      ::close(fd);
      return false;
    }
    ::tcflush(fd, TCIFLUSH);
    fd_ = fd;
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    device_ = device;
    {
      std::lock_guard lock(mutex_);
      head_ = size_ = 0;
    }
    // The thread starts last because receive() reads fd_ and wakeRead_ without a lock.
    reader_ = std::thread([this] { receive(); });
    return true;
  }

  bool setLine(const LineSettings& line) override {
    if (fd_ < 0) return false;
    auto speed = speedCode(line.baud);
    // The data-bit range is checked here because it indexes sizes below, so 4 or 9 never reads
    // outside that table.
    if (!speed || line.dataBits < 5 || line.dataBits > 8) return false;
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return false;
    if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0) return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= sizes[line.dataBits - 5];
    if (line.parity == 'E') tio.c_cflag |= PARENB;
    else if (line.parity == 'O') tio.c_cflag |= PARENB | PARODD;
    else if (line.parity != 'N') return false;
    if (line.stopBits == 2) tio.c_cflag |= CSTOPB;
    else if (line.stopBits != 1) return false;
    return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
  }

  std::string read(std::size_t maxBytes) override {
    std::lock_guard lock(mutex_);
    // Example: with 10 bytes stored and maxBytes 4, the four oldest bytes are returned, and head_
    // moves on by 4, wrapping at the ring's size.
    std::size_t n = std::min(maxBytes, size_);
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(ring_[(head_ + i) % ring_.size()]);
    head_ = (head_ + n) % ring_.size();
    size_ -= n;
    return out;
  }

  bool write(std::string_view bytes) override {
    if (fd_ < 0) return false;
    using clock = std::chrono::steady_clock;
    auto lastProgress = clock::now();
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        lastProgress = clock::now();
        continue;
      }
      // EAGAIN and EINTR mean the device is busy, not broken; any other error ends the write at
      // once.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      // A device that takes nothing for this long is not going to.
      if (clock::now() - lastProgress > std::chrono::seconds(10)) return false;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
    // The bytes are with the driver now; like the output queue of a COM
    // port, they go out while the caller carries on.
    return true;
  }

  void close() override {
    if (fd_ < 0) return;
    // Any byte in the wake pipe makes the reader thread return. The thread must be joined before
    // fd_ is closed, or it could poll a closed or reused descriptor.
    char c = 'x';
    [[maybe_unused]] auto w = ::write(wakeWrite_, &c, 1);
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    fd_ = wakeRead_ = wakeWrite_ = -1;
    device_.clear();
    std::lock_guard lock(mutex_);
    head_ = size_ = 0;
  }

  bool isOpen() const override { return fd_ >= 0; }
  std::string deviceName() const override { return device_; }

 private:
  void receive() {
    char buf[512];
    // A value of -1 means normal waiting with no timeout. A value of 20 means a hang-up was seen,
    // so the next poll watches only the wake pipe for 20 ms.
    int hangupWaitMs = -1;
    while (true) {
      pollfd p[2] = {{wakeRead_, POLLIN, 0}, {fd_, POLLIN, 0}};
      // After a hang-up the device reports itself readable without end; look
      // again only now and then instead of spinning.
      int nfds = hangupWaitMs < 0 ? 2 : 1;
      int r = ::poll(p, nfds, hangupWaitMs);
      // A poll error other than an interrupt ends the thread, and reception stops until the port
      // is reopened.
      if (r < 0 && errno != EINTR) return;
      if (p[0].revents & POLLIN) return;
      if (nfds == 1) {
        hangupWaitMs = -1;
        continue;
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
          store(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          hangupWaitMs = 20;
        }
      }
      // POLLNVAL means fd_ is not a valid descriptor, so polling it again would only spin.
      if (p[1].revents & POLLNVAL) return;
    }
  }

  void store(const char* data, std::size_t n) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < n; ++i) {
      if (size_ == ring_.size()) {  // full: the oldest byte gives way
        head_ = (head_ + 1) % ring_.size();
        --size_;
      }
      // Example: in a ring of 16 with head_ 14 and size_ 3, the new byte goes to index 1.
      ring_[(head_ + size_) % ring_.size()] = data[i];
      ++size_;
    }
  }

  int fd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::string device_;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<char> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

std::unique_ptr<SerialPort> makePosixSerialPort(std::size_t ringBytes) {
  return std::make_unique<PosixSerialPort>(ringBytes);
}

// ---------------------------------------------------------------------------
// Fake

bool FakeSerialPort::open(std::string_view portSetting) {
  // The setting is recorded and the call counted even when the open then fails.
  openedWith = std::string(portSetting);
  ++opens;
  std::string device = serialDeviceName(portSetting);
  if (failOpen || device.empty()) return false;
  open_ = true;
  device_ = device;
  return true;
}

bool FakeSerialPort::setLine(const LineSettings& l) {
  if (!open_ || failSetLine) return false;
  line = l;
  return true;
}

std::string FakeSerialPort::read(std::size_t maxBytes) {
  ++reads;
  // beforeRead runs even on a closed port, so the hook sees every call.
  if (beforeRead) beforeRead();
  if (!open_) return {};
  std::string out = pending_.substr(0, maxBytes);
  pending_.erase(0, out.size());
  return out;
}

bool FakeSerialPort::write(std::string_view bytes) {
  if (!open_) return false;
  written.append(bytes);
  return true;
}

void FakeSerialPort::close() {
  if (!open_) return;
  open_ = false;
  device_.clear();
  ++closes;
}

}  // namespace wb
