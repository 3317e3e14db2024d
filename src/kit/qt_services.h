#pragma once
// Qt and POSIX implementations of the person/machine services.
#include "data/services.h"
#include "kit/services.h"

class QWidget;

namespace wb::kit {

// Message boxes: information (one OK), alert (warning icon), yes/no (No is
// the default button, so a stray Enter never confirms).
class QtMessageService : public wb::MessageService {
 public:
  explicit QtMessageService(QWidget* parent = nullptr) : parent_(parent) {}
  void info(const std::string& text, const std::string& title) override;
  void alert(const std::string& text, const std::string& title) override;
  bool yesNo(const std::string& text, const std::string& title) override;

 private:
  QWidget* parent_;
};

// The desktop has no tone generator of its own: every tone is the system bell.
class QtBeeper : public Beeper {
 public:
  void beep() override;
  void tone(int hz, double ticks) override;
};

class QtWaitWindow : public WaitWindow {
 public:
  explicit QtWaitWindow(QWidget* parent = nullptr) : parent_(parent) {}
  void run(const std::string& title, const std::string& caption, const std::function<void()>& step) override;

 private:
  QWidget* parent_;
};

// The machine's clock in local time. Setting it needs the right to do so
// (CAP_SYS_TIME); without it the set calls report refusal.
class SystemClock : public Clock {
 public:
  CivilDate today() const override;
  TimeOfDay now() const override;
  double secondsSinceMidnight() const override;
  bool setDate(const CivilDate& date) override;
  bool setTime(const TimeOfDay& time) override;
};

}  // namespace wb::kit
