#pragma once
// Serial ports for the weighing indicator and the serial ticket output.
//
// A port is named by its setting: "COM" + n or a bare number n names
// /dev/ttyS(n-1); a value beginning with "/" is a device path used as it is
// (USB adapters, pseudo-terminals). Ports are opened raw: no echo, no CR/LF
// translation, no flow control, eight clean bits. Reception runs on a
// background thread into a ring buffer from the moment the port is open, so
// read() never waits. Bytes are bytes: nothing here passes through QString.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

// Line settings in the "9600,N,8,1" form: speed, parity (N, E, O), data bits
// (5 to 8), stop bits (1 or 2).
struct LineSettings {
  int baud = 1200;
  char parity = 'N';
  int dataBits = 8;
  int stopBits = 1;

  // Parses a mode text such as "1200,N,8,1"; blanks around the parts are
  // allowed, and parity may be in either case. Missing trailing parts keep
  // the defaults above, and so do empty parts. Returns nothing for an unknown
  // speed or a bad part.
  static std::optional<LineSettings> parse(std::string_view mode);
  bool operator==(const LineSettings&) const = default;
};

// The host device for a port setting, or "" when the setting names none
// (empty, "COM0", "COMx", "0", a relative path...).
std::string serialDeviceName(std::string_view portSetting);

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the port named by the setting (see serialDeviceName) in raw mode
  // and starts reception. False when the device does not exist, is busy, or
  // is not a terminal; the port is then closed.
  virtual bool open(std::string_view portSetting) = 0;
  // Applies speed, parity, data and stop bits. False when the port is not
  // open or rejects them; the port stays open (the caller decides).
  virtual bool setLine(const LineSettings& line) = 0;
  // Bytes received since the previous read, oldest first, at most maxBytes.
  // Never waits; "" when nothing has arrived or the port is closed.
  virtual std::string read(std::size_t maxBytes) = 0;
  // Hands all bytes to the device, waiting while it is not ready to take
  // them. False when the port is closed or the device takes nothing for 10
  // seconds.
  virtual bool write(std::string_view bytes) = 0;
  // Stops reception and releases the device. Safe to call when closed.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // The host device of the open port (for messages), "" when closed.
  virtual std::string deviceName() const = 0;
};

// The real port over POSIX termios.
std::unique_ptr<SerialPort> makePosixSerialPort(std::size_t ringBytes = 4096);

// A port for tests: bytes are fed in by the test and read back by the code
// under test; writes are recorded. beforeRead, when set, runs at the start of
// every read (tests use it to advance a clock and feed the next chunk).
class FakeSerialPort : public SerialPort {
 public:
  bool open(std::string_view portSetting) override;
  bool setLine(const LineSettings& line) override;
  std::string read(std::size_t maxBytes) override;
  bool write(std::string_view bytes) override;
  void close() override;
  bool isOpen() const override { return open_; }
  std::string deviceName() const override { return open_ ? device_ : std::string(); }

  void feed(std::string_view bytes) { pending_.append(bytes); }
  std::size_t pendingBytes() const { return pending_.size(); }

  bool failOpen = false;     // open() fails
  bool failSetLine = false;  // setLine() fails
  std::function<void()> beforeRead;
  std::string written;
  std::optional<LineSettings> line;  // last applied
  std::string openedWith;            // last port setting passed to open()
  int opens = 0;
  int closes = 0;
  int reads = 0;

 private:
  bool open_ = false;
  std::string device_;
  std::string pending_;
};

}  // namespace wb
