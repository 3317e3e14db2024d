#pragma once
// What the program would show while a retry loop waits for another station:
// the program's silent cases settle without a dialog, every other
// fault is recorded (each would open the error dialog), and the clock of the
// retry loops moves half a second at each look, counted as one try.
#include <functional>

#include "data/runtime.h"
#include "support/recorders.h"

namespace wbtest {

class DialogWatch {
 public:
  // `previous` is the handler installed again at the end.
  DialogWatch(wb::Runtime& rt, wb::FaultHandler* previous)
      : rt_(rt), previous_(previous) {
    rt.installFaultHandler(&faults);
    rt.access().setClock([this] {
      ++tries;
      if (onTry) onTry();
      return now_ += 0.5;
    });
  }
  ~DialogWatch() { rt_.installFaultHandler(previous_); }
  DialogWatch(const DialogWatch&) = delete;
  DialogWatch& operator=(const DialogWatch&) = delete;

 private:
  wb::Runtime& rt_;
  wb::FaultHandler* previous_;
  double now_ = 0;

 public:
  DialogFaults faults;
  int tries = 0;
  std::function<void()> onTry;  // at each look at the clock
};

}  // namespace wbtest
