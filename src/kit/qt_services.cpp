/*
 * Implements the program's services over Qt and the POSIX clock: message boxes widened to fit
 * their bold title, a translator that supplies the texts of Qt's standard buttons, a busy cursor,
 * beeps, a modal wait box around one step, and a system clock. The button-word translator lives in
 * one static slot, so each call to useStandardButtonWords replaces the previous set. The clock
 * reads local time through localNow and writes it back through setLocal, which lets mktime turn
 * the edited fields into seconds.
 */
#include "kit/qt_services.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <ctime>

namespace wb::kit {

namespace {
// Pixels of a title bar besides the title: the window's icon, its buttons
// and the margins.
constexpr int kTitleBarAllowance = 140;

// Passing the size keeps embedded zero bytes and needs no terminator.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Fills the local broken-down time and the fraction of the current second; false when the clock or
// the conversion fails. For example, tv_nsec 250000000 gives a fraction of 0.25.
bool localNow(std::tm& out, double& fraction) {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
  time_t secs = ts.tv_sec;
  if (!localtime_r(&secs, &out)) return false;
  fraction = static_cast<double>(ts.tv_nsec) / 1e9;
  return true;
}

bool setLocal(std::tm tm) {
  // -1 lets mktime work out daylight saving for the edited date rather than keep the flag of the
  // time it was read at.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return false;
  // Only whole seconds are set; the fraction of the current second is lost.
  timespec ts{t, 0};
  return clock_settime(CLOCK_REALTIME, &ts) == 0;
}
}  // namespace

namespace {

// Answers Qt's requests for the texts of its standard buttons.
class ButtonWords final : public QTranslator {
 public:
  explicit ButtonWords(StandardButtonWords words) : words_(std::move(words)) {}
  // No file is ever loaded, so this answers false itself instead of relying on the base class.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    // Only the standard-button context is answered; an empty result means no translation, so Qt
    // keeps its own text.
    if (qstrcmp(context, "QPlatformTheme") != 0 || !source) return {};
    const std::string* word = nullptr;
    if (qstrcmp(source, "OK") == 0) word = &words_.ok;
    if (qstrcmp(source, "Cancel") == 0) word = &words_.cancel;
    if (qstrcmp(source, "&Yes") == 0) word = &words_.yes;
    if (qstrcmp(source, "&No") == 0) word = &words_.no;
    // An empty word counts as no translation, leaving that button's default text.
    return word && !word->empty() ? qs(*word) : QString();
  }

 private:
  StandardButtonWords words_;
};

// Qt keeps only a pointer to an installed translator, so this static slot owns it for the rest of
// the program.
std::unique_ptr<ButtonWords>& installedWords() {
  static std::unique_ptr<ButtonWords> words;
  return words;
}

// The title bar draws the title in a bold face beside the window's icon and
// buttons: the box is made wide enough for all of them.
void fitTitle(QMessageBox& box) {
  QFont bold = box.font();
  bold.setBold(true);
  // A title 200 pixels wide in bold needs 340 pixels.
  const int need = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kTitleBarAllowance;
  // A zero-height spacer spanning every column in a new bottom row widens the box without adding
  // height; a box without a grid layout is left as it is.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  std::max(1, grid->columnCount()));
}

}  // namespace

void useStandardButtonWords(const StandardButtonWords& words) {
  std::unique_ptr<ButtonWords>& installed = installedWords();
  // The old translator is removed before the assignment below destroys it, so Qt never holds a
  // dangling pointer.
  if (installed) QCoreApplication::removeTranslator(installed.get());
  installed = std::make_unique<ButtonWords>(words);
  QCoreApplication::installTranslator(installed.get());
}

void QtMessageService::info(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Information, qs(title), qs(text), QMessageBox::Ok, parent_);
  fitTitle(box);
  box.exec();
}

void QtMessageService::alert(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Warning, qs(title), qs(text), QMessageBox::Ok, parent_);
  fitTitle(box);
  box.exec();
}

bool QtMessageService::yesNo(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Question, qs(title), qs(text), QMessageBox::Yes | QMessageBox::No, parent_);
  fitTitle(box);
  // No is both the default and the escape button, so Enter or Escape answers false.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void QtBusyCursor::show() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void QtBusyCursor::hide() { QApplication::restoreOverrideCursor(); }

void QtBeeper::beep() { QApplication::beep(); }
void QtBeeper::tone(int, double) { QApplication::beep(); }

void QtWaitWindow::run(const std::string& title, const std::string& caption, const std::function<void()>& step) {
  QDialog box(parent_);
  box.setWindowTitle(qs(title));
  box.setModal(true);
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(new QLabel(qs(caption), &box));
  box.show();
  // Paint the box before the step takes the thread.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Events are not processed while the step runs, so the box stays as last painted.
  step();
  box.hide();
}

CivilDate SystemClock::today() const {
  std::tm tm{};
  double f = 0;
  if (!localNow(tm, f)) return {};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

TimeOfDay SystemClock::now() const {
  std::tm tm{};
  double f = 0;
  if (!localNow(tm, f)) return {};
  return {tm.tm_hour, tm.tm_min, tm.tm_sec};
}

double SystemClock::secondsSinceMidnight() const {
  std::tm tm{};
  double f = 0;
  if (!localNow(tm, f)) return 0;
  // At 13:05:09 with a fraction of 0.5 this gives 47109.5.
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + f;
}

bool SystemClock::setDate(const CivilDate& date) {
  if (!validDate(date)) return false;
  std::tm tm{};
  double f = 0;
  // The current time supplies the fields the new date leaves alone, so the time of day is kept.
  if (!localNow(tm, f)) return false;
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  return setLocal(tm);
}

bool SystemClock::setTime(const TimeOfDay& time) {
  if (!validTime(time)) return false;
  std::tm tm{};
  double f = 0;
  if (!localNow(tm, f)) return false;
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  tm.tm_sec = time.second;
  return setLocal(tm);
}

}  // namespace wb::kit
