#pragma once
// The message bar's keyboard indicators "Num", "Caps" and "Ins": each shows
// its text while its state is on and is blank while it is off. Num Lock and
// Caps Lock are read from the keyboard's lock lights where the system shows
// them (/sys/class/leds) and follow the lock keys as they are pressed; Ins is
// the typing mode, insert at the start, switched by the Insert key.
#include <functional>
#include <optional>
#include <string>

namespace wb {

struct KeyStates {
  bool num = false;
  bool caps = false;
  bool ins = true;
  bool operator==(const KeyStates&) const = default;
};

// The lock lights as the system shows them; nothing for a light it does not
// show (no keyboard with that light, or no access).
struct LockLights {
  std::optional<bool> num;
  std::optional<bool> caps;
};

// Reads the lights of /sys/class/leds (any "*::numlock" and "*::capslock"
// entry that is lit counts).
LockLights readLockLights(const std::string& ledsFolder = "/sys/class/leds");

class KeyIndicators {
 public:
  explicit KeyIndicators(std::function<LockLights()> lights = [] { return readLockLights(); })
      : lights_(std::move(lights)) {
    refresh();
  }

  // Takes the lights afresh; a state whose light is not shown keeps what the
  // key presses made of it.
  void refresh();
  // A key was pressed anywhere in the program (Qt key codes).
  void keyPressed(int qtKey);

  const KeyStates& states() const { return states_; }
  // The texts the three indicators show: the name while on, "" while off.
  std::string numText() const { return states_.num ? "Num" : ""; }
  std::string capsText() const { return states_.caps ? "Caps" : ""; }
  std::string insText() const { return states_.ins ? "Ins" : ""; }

 private:
  std::function<LockLights()> lights_;
  KeyStates states_;
};

}  // namespace wb
