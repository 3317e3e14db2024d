#pragma once
// Fakes of the person/machine services for tests of every layer: they record
// what was asked and answer from a script.
#include <deque>
#include <string>
#include <vector>

#include "data/services.h"
#include "kit/services.h"

namespace wb::kit {

class FakeMessageService : public wb::MessageService {
 public:
  struct Shown {
    std::string kind;  // "info", "alert", "yesno"
    std::string text;
    std::string title;
  };
  void info(const std::string& text, const std::string& title) override { shown.push_back({"info", text, title}); }
  void alert(const std::string& text, const std::string& title) override { shown.push_back({"alert", text, title}); }
  // Answers from the queue; an empty queue answers No, the default button.
  bool yesNo(const std::string& text, const std::string& title) override;

  std::vector<Shown> shown;
  std::deque<bool> answers;
};

class FakeBeeper : public Beeper {
 public:
  struct Tone {
    int hz;
    double ticks;
  };
  void beep() override { ++beeps; }
  void tone(int hz, double ticks) override { tones.push_back({hz, ticks}); }
  int beeps = 0;
  std::vector<Tone> tones;
};

class FakeWaitWindow : public WaitWindow {
 public:
  void run(const std::string& title, const std::string& caption, const std::function<void()>& step) override {
    shown.push_back({title, caption});
    if (step) step();
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

class FakeClock : public Clock {
 public:
  CivilDate today() const override { return date; }
  TimeOfDay now() const override { return time; }
  double secondsSinceMidnight() const override {
    return time.hour * 3600.0 + time.minute * 60.0 + time.second + fraction;
  }
  bool setDate(const CivilDate& d) override {
    if (refuse || !validDate(d)) return false;
    date = d;
    return true;
  }
  bool setTime(const TimeOfDay& t) override {
    if (refuse || !validTime(t)) return false;
    time = t;
    return true;
  }
  CivilDate date{2024, 1, 1};
  TimeOfDay time{12, 0, 0};
  double fraction = 0;
  bool refuse = false;  // acts like a user without the right to set the clock
};

}  // namespace wb::kit
