/*
 * Polls the weighing indicator through an injected SerialPort and Clock. COPEN opens and
 * configures the port, and each RCOMM tick reads until silence or the tick limit. RCOMM decodes
 * the first complete good frame, and applyReading updates the stability state the dialog shows.
 * reset() derives the starting state from the settings and runs at construction.
 */
#include "indicator/indicator_link.h"

#include <thread>

namespace wb::indicator {

namespace {

class SteadyClock : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void idle() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
};

}  // namespace

Clock& steadyClock() {
  // One shared clock for the whole program.
  static SteadyClock clock;
  return clock;
}

bool beginsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

IndicatorLink::IndicatorLink(SerialPort& port, Clock& clock, LinkSettings settings,
                             const FrameLayout& layout)
    : port_(port), clock_(clock), settings_(std::move(settings)), layout_(layout) {
  reset();
}

void IndicatorLink::reset() {
  state_ = LinkState{};
  // A prefix test, so CZEROW "10" also starts in the waiting state.
  state_.NZEROW = beginsWith(settings_.CZEROW, "1") ? kWaiting : kUnstable;
}

bool IndicatorLink::COPEN() {
  if (!port_.open(settings_.CCPORT)) return false;
  auto line = LineSettings::parse(settings_.CBAUD + ",N,8,1");
  if (!line || !port_.setLine(*line)) {
    // Opened but unusable: release it now, nobody else will.
    port_.close();
    return false;
  }
  return true;
}

TickResult IndicatorLink::RCOMM() {
  std::string frame;
  const auto start = clock_.now();
  auto lastByte = start;
  while (true) {
    const auto now = clock_.now();
    // Silence is checked before the tick limit, so a tick that goes quiet ends as Silence or
    // LostFrame, not Garbage.
    if (now - lastByte >= kSilenceLimit) break;
    if (now - start >= kTickLimit) return TickResult::Garbage;
    const std::string chunk = port_.read(kReadBytes);
    if (chunk.empty()) {
      clock_.idle();
      continue;
    }
    lastByte = clock_.now();  // every byte, wanted or not, restarts the silence
    for (char byte : chunk) {
      // Bytes before an STX are ignored until a frame has begun.
      if (byte == STX || !frame.empty()) frame.push_back(byte);
      if (frame.size() < kFrameBytes) continue;
      if (frame[10] == CR && frame[11] == LF) {
        // The first good frame only; the rest of this read is dropped.
        applyReading(decodeWeight(frame, layout_));
        return TickResult::Frame;
      }
      // Twelve bytes without CR LF at the end are dropped whole, and assembly waits for the next
      // STX after them.
      frame.clear();
    }
  }
  return frame.empty() ? TickResult::Silence : TickResult::LostFrame;
}

void IndicatorLink::applyReading(double weight) {
  // With S = 4, five equal readings in a row give repeat counts 0, 1, 2, 3, 4, and the fifth is
  // stable. S = 0 makes every non-negative reading stable.
  const double S = readNumber(settings_.CSTABLE);  // converted each time it is used
  auto& s = state_;
  s.NWEI = weight;
  if (s.NWEI == s.NOLDWEI) {
    if (s.NCHKW < S) s.NCHKW += 1;
  } else {
    s.NOLDWEI = s.NWEI;
    s.NCHKW = 0;
  }
  // A negative reading is never stable.
  const bool stable = s.NCHKW >= S && s.NWEI >= 0;
  // The waiting state is left only on the first stable reading, and then passes through unstable.
  // Any state above waiting, kReadError included, is recomputed from this reading.
  if (s.NZEROW == kWaiting && stable) s.NZEROW = kUnstable;
  if (s.NZEROW > kWaiting) s.NZEROW = stable ? kStable : kUnstable;
}

}  // namespace wb::indicator
