#pragma once
// DTSET and DTSET2: setting the machine's date and time of day through the
// kit's Clock service. Setting the clock needs the right to do so; when the
// system refuses, DTSET says so in a message box and the date and time
// dialog of DTSET2 says so in its own status line, and keeps the focus in the
// entry that was refused. No shell command is ever run.
#include <optional>
#include <string>
#include <string_view>

#include "data/services.h"
#include "kit/services.h"

class QWidget;

namespace wb {

// The kit's calendar picker: a day, or nothing when closed without a pick.
class DatePicker {
 public:
  virtual ~DatePicker() = default;
  virtual std::optional<kit::CivilDate> pick(const kit::CivilDate& initial) = 0;
};

class QtDatePicker final : public DatePicker {
 public:
  explicit QtDatePicker(QWidget* parent = nullptr) : parent_(parent) {}
  std::optional<kit::CivilDate> pick(const kit::CivilDate& initial) override;

 private:
  QWidget* parent_;
};

inline constexpr const char* kClockRefused =
    "The system did not accept the new date or time. Setting the clock needs administrator rights.";

// Sets the date to the picked day. Closed without a pick, the date is set to
// today's date as it is then (the time of day never changes).
void DTSET(kit::Clock& clock, DatePicker& picker, MessageService& messages, const LabelSource& labels);

// The controller of the date and time dialog: each entry's check sets the
// clock, and passes only when the system accepted the change.
class DateTimeController {
 public:
  DateTimeController(kit::Clock& clock, const LabelSource& labels);

  // "dd/mm/yyyy" and "hh:mm:ss" as the entries hold them.
  std::string& dateText() { return date_; }
  std::string& timeText() { return time_; }
  // Why the last check failed, empty when it passed; shown in the dialog.
  const std::string& status() const { return status_; }

  bool checkDate();
  bool checkTime();

  std::string title() const { return "  CALENDA SETTING"; }
  std::string label(std::string_view name, std::string_view english) const { return labels_.label(name, english); }

  // Day, month and year from "dd/mm/yyyy"; nothing when a part is not digits.
  static std::optional<kit::CivilDate> parseDate(std::string_view text);
  static std::optional<kit::TimeOfDay> parseTime(std::string_view text);

 private:
  kit::Clock& clock_;
  const LabelSource& labels_;
  std::string date_, time_, status_;
};

class DateTimeView {
 public:
  virtual ~DateTimeView() = default;
  virtual void show(DateTimeController& controller) = 0;
};

void DTSET2(kit::Clock& clock, const LabelSource& labels, DateTimeView& view);

}  // namespace wb
