#pragma once
// Test doubles for the weight dialog and the indicator link.
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "data/services.h"
#include "indicator/indicator_link.h"
#include "indicator/weight_dialog_controller.h"
#include "kit/serial_port.h"

namespace wb::indicator::testing {

// A layout that scrambles hard: weight bytes spread over the frame in a
// mixed order, offsets that put control codes (CR, XON, XOFF, STX), DEL and
// bytes above 0x7F into the weight bytes, and the key digit last. Every
// weight text of blanks, "-" and digits fits it with key 0.
inline constexpr FrameLayout kScrambled{9, {3, 5, 7, 2, 4, 6, 8}, {-19, -15, -30, 77, 77, 189, -46}};

// A clock that moves only when told to.
class FakeClock : public Clock {
 public:
  time_point now() override { return t; }
  void idle() override {}
  void advance(std::chrono::milliseconds ms) { t += ms; }
  time_point t{};
};

// One scripted read result: the bytes a read returns once `afterMs` of
// nothing-arriving has passed since the previous chunk.
struct Chunk {
  int afterMs = 0;
  std::string bytes;
};

// Binds a FakeSerialPort to a FakeClock: every read takes 10 ms, and the
// script's chunks arrive on their time; after the script nothing arrives,
// unless `endless` is set, which then arrives again on every read.
class ScriptedLine {
 public:
  ScriptedLine(FakeSerialPort& port, FakeClock& clock) : port_(port), clock_(clock) {
    port_.beforeRead = [this] { step(); };
  }
  void add(int afterMs, std::string bytes) { script_.push_back({afterMs, std::move(bytes)}); }
  std::string endless;

 private:
  void step() {
    clock_.advance(std::chrono::milliseconds(10));
    waited_ += 10;
    if (!script_.empty() && waited_ > script_.front().afterMs) {
      port_.feed(script_.front().bytes);
      script_.pop_front();
      waited_ = 0;
    } else if (script_.empty() && !endless.empty()) {
      port_.feed(endless);
    }
  }
  FakeSerialPort& port_;
  FakeClock& clock_;
  std::deque<Chunk> script_;
  int waited_ = 0;
};

class FakeLabels : public LabelSource {
 public:
  std::string label(std::string_view, std::string_view englishDefault) const override {
    return std::string(englishDefault);
  }
};

// Records everything in one event list, so tests can check the order.
struct EventLog {
  std::vector<std::string> events;
  bool has(const std::string& e) const {
    for (const auto& x : events)
      if (x == e) return true;
    return false;
  }
  int indexOf(const std::string& prefix) const {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  }
};

class FakeMessages : public MessageService {
 public:
  explicit FakeMessages(EventLog& log) : log_(log) {}
  void info(const std::string& text, const std::string& title) override {
    log_.events.push_back("info:" + title + ":" + text);
    texts.push_back(text);
  }
  void alert(const std::string& text, const std::string& title) override {
    log_.events.push_back("alert:" + title + ":" + text);
  }
  bool yesNo(const std::string& text, const std::string& title) override { return false; }
  std::vector<std::string> texts;

 private:
  EventLog& log_;
};

class FakeReceiver : public WeightReceiver {
 public:
  explicit FakeReceiver(EventLog& log) : log_(log) {}
  double CDGROSS() const override { return gross; }
  double CDTARE() const override { return tare; }
  void storeGross(double g, double n) override { gross = g, net = n, log_.events.push_back("storeGross"); }
  void storeTare(double t, double n) override { tare = t, net = n, log_.events.push_back("storeTare"); }
  void focusTare() override { log_.events.push_back("focusTare"); }
  void focusSave() override { log_.events.push_back("focusSave"); }
  void enableSave() override { log_.events.push_back("enableSave"); }
  void enableCancel() override { log_.events.push_back("enableCancel"); }
  void setWeightRead() override { LWEI = true; }
  double gross = 0, tare = 0, net = 0;
  bool LWEI = false;

 private:
  EventLog& log_;
};

class FakeView : public WeightView {
 public:
  explicit FakeView(EventLog& log) : log_(log) {}
  void showWeight(const std::string& t, Look l) override { text = t, look = l; }
  void setOkEnabled(bool e) override { okEnabled = e; }
  void closeDialog() override { log_.events.push_back("close"); }
  void startPolling(int ms) override { polling = true, interval = ms, log_.events.push_back("start"); }
  void stopPolling() override { polling = false, log_.events.push_back("stop"); }
  std::string text;
  Look look = Look::Opening;
  bool okEnabled = true;
  bool polling = false;
  int interval = -1;

 private:
  EventLog& log_;
};

}  // namespace wb::indicator::testing
