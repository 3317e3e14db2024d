/*
 * The dialog places a date entry, a time entry, a Save button and a status line. Each entry's
 * check copies the entry's value into the controller's text, runs the matching controller check,
 * which sets the clock, and shows the controller's status.
 */
#include "shell/date_dialog_qt.h"

namespace wb {

namespace {
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

DateTimeDialog::DateTimeDialog(DateTimeController& controller, QWidget* parent)
    : kit::FormDialog(controller.title(), kit::DialogGeometry().extent(0, 0, 140, 260), kit::DialogGeometry(),
                      parent),
      c_(controller) {
  addText(c_.label("MPROC_DATE", "Date"), 10, 20, 40, 12);
  kit::EditBuffer dateBuffer(kit::Picture::parse("99/99/9999"));
  dateBuffer.setValue(c_.dateText());
  date_ = addEntry("date", 10, 50, 60, 12, std::move(dateBuffer),
                   [this] { return check(date_, c_.dateText(), &DateTimeController::checkDate); });
  addText(c_.label("MPROC_TIME", "Time"), 25, 20, 40, 12);
  kit::EditBuffer timeBuffer(kit::Picture::parse("99:99:99"));
  timeBuffer.setValue(c_.timeText());
  time_ = addEntry("time", 25, 50, 60, 12, std::move(timeBuffer),
                   [this] { return check(time_, c_.timeText(), &DateTimeController::checkTime); });
  // Save only closes the dialog, because the entries' checks have already set the clock.
  save_ = addButton("save", c_.label("MBUTT_SAVE", "Save"), 45, 50, 30, 12,
                    [this] { end(kit::FormResult::Accepted); });
  status_ = addText("", 58, 5, 120, 12);
  status_->setWordWrap(true);
  status_->setStyleSheet(QStringLiteral("color: #a00000"));
}

// The value is copied before the call because the controller checks its own text. An empty status
// after a pass clears the earlier message.
bool DateTimeDialog::check(kit::PictureEdit* entry, std::string& text, bool (DateTimeController::*fn)()) {
  text = entry->value();
  bool ok = (c_.*fn)();
  status_->setText(qs(c_.status()));
  return ok;
}

void QtDateTimeView::show(DateTimeController& controller) {
  DateTimeDialog dlg(controller, parent_);
  dlg.run();
}

}  // namespace wb
