#pragma once
// Qt and POSIX implementations of the person/machine services.
#include <string>

#include "data/services.h"
#include "kit/services.h"

class QWidget;

namespace wb::kit {

// The words of the standard buttons (OK, Cancel, Yes, No) of the message
// boxes and of Qt's own dialogs, in the program's language: Qt brings no
// Thai words of its own. An empty word keeps Qt's.
struct StandardButtonWords {
  std::string ok, cancel, yes, no;
};
// Takes effect for every button made afterwards; replaces earlier words.
void useStandardButtonWords(const StandardButtonWords& words);

// Message boxes: information (one OK), alert (warning icon), yes/no (No is
// the default button, so a stray Enter never confirms). A box is at least
// as wide as its title needs, so the title bar shows the whole title.
class QtMessageService : public wb::MessageService {
 public:
  explicit QtMessageService(QWidget* parent = nullptr) : parent_(parent) {}
  void info(const std::string& text, const std::string& title) override;
  void alert(const std::string& text, const std::string& title) override;
  bool yesNo(const std::string& text, const std::string& title) override;

 private:
  QWidget* parent_;
};

// The busy cursor over every window of the program while the data layer
// waits for another station. The cursor changes at once, without the event
// loop running (the wait does not service the screens).
class QtBusyCursor : public wb::BusySign {
 public:
  void show() override;
  void hide() override;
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
