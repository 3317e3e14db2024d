#pragma once
// Services that the data layer needs from a person or the machine. The kit
// implements them over Qt; tests replace them with fakes.
#include <string>
#include <string_view>

namespace wb {

class MessageService {
 public:
  virtual ~MessageService() = default;
  virtual void info(const std::string& text, const std::string& title) = 0;   // one OK button
  virtual void alert(const std::string& text, const std::string& title) = 0;  // warning icon
  virtual bool yesNo(const std::string& text, const std::string& title) = 0;  // No is the default
};

// The sign that the program is waiting for another station (the busy
// cursor). The data layer shows it once a wait has lasted half a second and
// takes it away when the wait ends, before any message about the wait.
class BusySign {
 public:
  virtual ~BusySign() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
};

// Captions and messages by label variable name (e.g. "MMESS_OPENERR"); the
// English default is used while no label set is loaded.
class LabelSource {
 public:
  virtual ~LabelSource() = default;
  virtual std::string label(std::string_view name, std::string_view englishDefault) const = 0;
};

}  // namespace wb
