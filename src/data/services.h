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

// Captions and messages by label variable name (e.g. "MMESS_OPENERR"); the
// English default is used while no label set is loaded.
class LabelSource {
 public:
  virtual ~LabelSource() = default;
  virtual std::string label(std::string_view name, std::string_view englishDefault) const = 0;
};

}  // namespace wb
