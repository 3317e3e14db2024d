#pragma once
// The link to the weighing indicator: opening its port (COPEN), one polling
// tick (RCOMM) that assembles the first good frame of what has arrived,
// decodes the weight and applies the stability rule, and the link state the
// weight dialog shows. No widgets here: the port and the clock are injected,
// so tests script both.
#include <chrono>
#include <string>

#include "indicator/frame.h"
#include "kit/serial_port.h"

namespace wb::indicator {

// Elapsed time for the tick. idle() is called when a read returned nothing;
// the real clock pauses a millisecond there so a tick waiting for the
// indicator does not spin a core (the ring buffer keeps every byte meanwhile).
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void idle() = 0;
};

Clock& steadyClock();

// A tick ends when the indicator has been silent this long.
inline constexpr std::chrono::milliseconds kSilenceLimit{4000};
// A tick that keeps receiving bytes without ever completing a good frame
// (for instance at the wrong speed) ends after this long, as a read error.
inline constexpr std::chrono::milliseconds kTickLimit{10000};
// Most bytes taken from the port by one read.
inline constexpr std::size_t kReadBytes = 1024;

// The settings the link reads, as the settings texts (converted where used).
struct LinkSettings {
  std::string CCPORT = "1";     // Comm/Default: port number or device path
  std::string CBAUD = "1200";   // Comm/BaudRate
  std::string CSTABLE = "4";    // Comm/Stable: equal readings in a row for stable
  std::string CZEROW = "0";     // Comm/Zero: "1" starts in the waiting state
};

// Stability states.
enum : int { kWaiting = 0, kUnstable = 1, kStable = 2, kReadError = 3 };

struct LinkState {
  double NWEI = 0;     // last decoded reading
  double NOLDWEI = 0;  // the reading the repeat count refers to
  double NCHKW = 0;    // repeats of NOLDWEI in a row, at most the stability count
  int NZEROW = kUnstable;
  int OLDZEROW = 0;    // the state the dialog showed last
};

enum class TickResult {
  Frame,      // one good frame decoded; the state was updated
  Silence,    // 4 seconds without a byte and nothing begun: read error
  LostFrame,  // 4 seconds of silence with a frame begun: dropped, no message
  Garbage,    // bytes kept coming but no good frame within kTickLimit: read error
};

// True when a settings text begins with the given text (the system's
// non-exact comparison of switches).
bool beginsWith(std::string_view text, std::string_view prefix);

class IndicatorLink {
 public:
  IndicatorLink(SerialPort& port, Clock& clock, LinkSettings settings,
                const FrameLayout& layout = kIndicatorLayout);

  // Start values: state 0 when CZEROW begins with "1", else 1; the rest 0.
  void reset();

  // Opens the port and applies CBAUD,N,8,1. On failure the port is left
  // closed (also when it opened but refused the settings) and false returned.
  bool COPEN();

  // One tick's reading: from the oldest unread byte, the first good frame is
  // decoded and the stability rule applied; the rest of that read is dropped.
  // Timer, colours and closing belong to the dialog.
  TickResult RCOMM();

  // The stability rule for one decoded reading.
  void applyReading(double weight);

  const LinkState& state() const { return state_; }
  LinkState& state() { return state_; }
  const LinkSettings& settings() const { return settings_; }
  SerialPort& port() { return port_; }

 private:
  SerialPort& port_;
  Clock& clock_;
  LinkSettings settings_;
  FrameLayout layout_;
  LinkState state_;
};

}  // namespace wb::indicator
