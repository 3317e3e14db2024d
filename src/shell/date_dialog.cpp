/*
 * DTSET and DTSET2 set the machine's clock in two ways. DTSET asks a picker for a day, starting
 * from today, and alerts when the clock refuses it. DateTimeController reads the clock once, when
 * it is built, into the "dd/mm/yyyy" and "hh:mm:ss" texts. Its checks then read those texts back
 * at fixed positions, validate them, and set the clock, leaving the reason for a failure in
 * status_. DTSET2 only builds a controller and hands it to a view.
 */
#include "shell/date_dialog.h"

#include <QCalendarWidget>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>
#include <cstdio>

namespace wb {

namespace {

// Reads `count` characters from `from` as a number, skipping blanks, so the month part " 3" of
// "07/ 3/2024" gives 3. A text too short for the part gives nothing.
std::optional<int> digitsAt(std::string_view s, std::size_t from, std::size_t count) {
  if (s.size() < from + count) return std::nullopt;
  int v = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    char c = s[i];
    if (c == ' ') continue;  // "7 " or " 7" as an entry may hold it
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  // A part made only of blanks gives nothing rather than 0.
  if (s.substr(from, count).find_first_not_of(' ') == std::string_view::npos) return std::nullopt;
  return v;
}

}  // namespace

void DTSET(kit::Clock& clock, DatePicker& picker, MessageService& messages, const LabelSource& labels) {
  auto picked = picker.pick(clock.today());
  if (picked) {
    if (!clock.setDate(*picked)) messages.alert(kClockRefused, labels.label("MPROC_DATE", "Date"));
    return;
  }
  // Today as it is now, so a picker left open over midnight never turns the
  // date back; nothing was asked, so a refusal here is not worth a message.
  clock.setDate(clock.today());
}

DateTimeController::DateTimeController(kit::Clock& clock, const LabelSource& labels)
    : clock_(clock), labels_(labels) {
  kit::CivilDate d = clock_.today();
  char buf[32];
  // The zero-padded fields sit at offsets 0, 3 and 6, the same positions parseDate reads back.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
  date_ = buf;
  time_ = kit::timeText(clock_.now());
}

std::optional<kit::CivilDate> DateTimeController::parseDate(std::string_view text) {
  // The separators at offsets 2 and 5 are never read, so any character may stand there.
  auto d = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), y = digitsAt(text, 6, 4);
  if (!d || !m || !y) return std::nullopt;
  return kit::CivilDate{*y, *m, *d};
}

std::optional<kit::TimeOfDay> DateTimeController::parseTime(std::string_view text) {
  auto h = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), s = digitsAt(text, 6, 2);
  if (!h || !m || !s) return std::nullopt;
  return kit::TimeOfDay{*h, *m, *s};
}

bool DateTimeController::checkDate() {
  status_.clear();
  // Blanks and slashes alone are the empty date mask, such as "  /  /    ".
  bool empty = date_.find_first_not_of(" /") == std::string::npos;
  if (empty) {
    status_ = "Please enter a date.";
    return false;
  }
  auto d = parseDate(date_);
  if (!d || !kit::validDate(*d)) {
    status_ = "This is not a valid date.";
    return false;
  }
  // The clock is set inside the check itself, so a passing check has already changed the machine's
  // date.
  if (!clock_.setDate(*d)) {
    status_ = kClockRefused;
    return false;
  }
  return true;
}

bool DateTimeController::checkTime() {
  status_.clear();
  auto t = parseTime(time_);
  if (!t || !kit::validTime(*t)) {
    status_ = "This is not a valid time.";
    return false;
  }
  if (!clock_.setTime(*t)) {
    status_ = kClockRefused;
    return false;
  }
  return true;
}

void DTSET2(kit::Clock& clock, const LabelSource& labels, DateTimeView& view) {
  DateTimeController controller(clock, labels);
  view.show(controller);
}

std::optional<kit::CivilDate> QtDatePicker::pick(const kit::CivilDate& initial) {
  QDialog dlg(parent_);
  dlg.setWindowTitle(QStringLiteral("Calendar"));
  dlg.setModal(true);
  auto* layout = new QVBoxLayout(&dlg);
  auto* cal = new QCalendarWidget(&dlg);
  cal->setSelectedDate(QDate(initial.year, initial.month, initial.day));
  layout->addWidget(cal);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  layout->addWidget(buttons);
  // Activating a day, by a double click or Enter, accepts the dialog just as OK does.
  QObject::connect(cal, &QCalendarWidget::activated, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  QDate d = cal->selectedDate();
  return kit::CivilDate{d.year(), d.month(), d.day()};
}

}  // namespace wb
