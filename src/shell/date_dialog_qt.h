#pragma once
// The Qt face of the date and time dialog: a date and a time entry whose
// checks set the clock, a Save button that only closes, and a status line
// that says plainly why an entry was refused.
#include <QLabel>

#include "kit/form_dialog.h"
#include "shell/date_dialog.h"

namespace wb {

class DateTimeDialog : public kit::FormDialog {
  Q_OBJECT
 public:
  explicit DateTimeDialog(DateTimeController& controller, QWidget* parent = nullptr);
  kit::PictureEdit* dateEntry() const { return date_; }
  kit::PictureEdit* timeEntry() const { return time_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* statusLine() const { return status_; }

 private:
  bool check(kit::PictureEdit* entry, std::string& text, bool (DateTimeController::*fn)());

  DateTimeController& c_;
  kit::PictureEdit* date_ = nullptr;
  kit::PictureEdit* time_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* status_ = nullptr;
};

class QtDateTimeView final : public DateTimeView {
 public:
  explicit QtDateTimeView(QWidget* parent = nullptr) : parent_(parent) {}
  void show(DateTimeController& controller) override;

 private:
  QWidget* parent_;
};

}  // namespace wb
