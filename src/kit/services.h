#pragma once
// Services that need a person or the machine, beside wb::MessageService
// (data/services.h). Each has a Qt/POSIX implementation (kit/qt_services.h)
// and a fake for tests (kit/fakes.h).
#include <functional>
#include <string>

namespace wb::kit {

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void beep() = 0;
  // A tone of frequency hz for a number of clock ticks (1/18.2 second each).
  virtual void tone(int hz, double ticks) = 0;
};

// A small window with a title and a caption, shown while one step of work runs.
class WaitWindow {
 public:
  virtual ~WaitWindow() = default;
  virtual void run(const std::string& title, const std::string& caption, const std::function<void()>& step) = 0;
};

struct CivilDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const CivilDate&) const = default;
};

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0;
  bool operator==(const TimeOfDay&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CivilDate today() const = 0;
  virtual TimeOfDay now() const = 0;
  virtual double secondsSinceMidnight() const = 0;  // with fractions
  // Setting the machine's clock; false when the system refuses.
  virtual bool setDate(const CivilDate& date) = 0;  // keeps the time of day
  virtual bool setTime(const TimeOfDay& time) = 0;  // keeps the date
};

// "hh:mm:ss" of a time of day.
std::string timeText(const TimeOfDay& t);
// Whether a civil date exists (1 to 9999, months and leap days checked).
bool validDate(const CivilDate& d);
bool validTime(const TimeOfDay& t);

}  // namespace wb::kit
