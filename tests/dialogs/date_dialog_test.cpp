/*
 * Tests the date and time setting code. DTSET opens a DatePicker at the clock's date and writes
 * the picked day into the clock. DateTimeController edits date and time as text and checks each
 * entry into the clock. DateTimeDialog puts that controller on screen, and QtDatePicker shows a
 * calendar. The fixture gives each test a fake clock, message service, label source and picker; a
 * test sets the clock, runs the code, then reads the clock and the messages shown. The Qt tests
 * post their actions on a timer so that they run inside the dialog's modal loop.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QTest>
#include <QTimer>

#include "dialog_fixtures.h"
#include "kit/fakes.h"
#include "shell/date_dialog.h"
#include "shell/date_dialog_qt.h"
#include "support/modal_watchdog.h"

namespace wb {
namespace {

// Gives back the English text for every key, so messages can be searched for English words such as
// "administrator".
class EnglishLabels : public LabelSource {
 public:
  std::string label(std::string_view, std::string_view english) const override { return std::string(english); }
};

// Records the date each pick is opened at and returns answer, where an empty answer stands for
// closing without a pick. beforeAnswer runs in between, so a test can change the clock while the
// picker is open.
class FakePicker : public DatePicker {
 public:
  std::optional<kit::CivilDate> pick(const kit::CivilDate& initial) override {
    opened.push_back(initial);
    if (beforeAnswer) beforeAnswer();
    return answer;
  }
  std::vector<kit::CivilDate> opened;
  std::optional<kit::CivilDate> answer;
  std::function<void()> beforeAnswer;
};

struct DateTest : ::testing::Test {
  kit::FakeClock clock;
  kit::FakeMessageService messages;
  EnglishLabels labels;
  FakePicker picker;
};

TEST_F(DateTest, TheCalendarSetsThePickedDayAndKeepsTheTime) {
  clock.date = {2024, 3, 5};
  clock.time = {9, 30, 15};
  picker.answer = kit::CivilDate{2017, 12, 31};
  // Traced: the picker opens at 2024-03-05 and returns 2017-12-31, so the clock takes the new day
  // while its time of 09:30:15 stays.
  DTSET(clock, picker, messages, labels);
  ASSERT_EQ(picker.opened.size(), 1u);
  EXPECT_EQ(picker.opened[0], (kit::CivilDate{2024, 3, 5}));
  EXPECT_EQ(clock.date, (kit::CivilDate{2017, 12, 31}));
  EXPECT_EQ(clock.time, (kit::TimeOfDay{9, 30, 15}));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DateTest, ClosingTheCalendarWithoutAPickKeepsTodayEvenOverMidnight) {
  clock.date = {2024, 3, 5};
  picker.beforeAnswer = [&] { clock.date = {2024, 3, 6}; };  // midnight passes while it is open
  DTSET(clock, picker, messages, labels);
  // With no pick the clock keeps the date it shows when the picker closes, 2024-03-06, not the
  // 2024-03-05 that was read when the picker opened.
  EXPECT_EQ(clock.date, (kit::CivilDate{2024, 3, 6}));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DateTest, ARefusedDateIsSaidPlainly) {
  clock.refuse = true;
  picker.answer = kit::CivilDate{2017, 12, 31};
  DTSET(clock, picker, messages, labels);
  // The clock was never set, so 2024-01-01 is the fake's starting date, left as it was because the
  // clock refused the change.
  EXPECT_EQ(clock.date, (kit::CivilDate{2024, 1, 1}));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, "alert");
  EXPECT_NE(messages.shown[0].text.find("administrator"), std::string::npos);
}

TEST_F(DateTest, TheEntriesStartAtTheClockAndTheirChecksSetIt) {
  clock.date = {2024, 3, 5};
  clock.time = {7, 8, 9};
  DateTimeController c(clock, labels);
  // Dates read day/month/year and times hh:mm:ss, each field two digits wide (the year four).
  EXPECT_EQ(c.dateText(), "05/03/2024");
  EXPECT_EQ(c.timeText(), "07:08:09");
  // dateText() returns a modifiable string, so assigning to it stands in for typing into the date
  // entry.
  c.dateText() = "31/12/2017";
  EXPECT_TRUE(c.checkDate());
  EXPECT_EQ(clock.date, (kit::CivilDate{2017, 12, 31}));
  c.timeText() = "07:05:00";
  EXPECT_TRUE(c.checkTime());
  EXPECT_EQ(clock.time, (kit::TimeOfDay{7, 5, 0}));
  EXPECT_EQ(clock.date, (kit::CivilDate{2017, 12, 31}));
  EXPECT_TRUE(c.status().empty());
}

TEST_F(DateTest, EntriesThatCannotBeSetKeepTheFocus) {
  DateTimeController c(clock, labels);
  struct Case {
    const char* date;
    bool refuse;
  } cases[] = {{"  /  /    ", false}, {"31/02/2017", false}, {"ab/12/2017", false}, {"31/12/2017", true}};
  for (auto& k : cases) {
    clock.refuse = k.refuse;
    c.dateText() = k.date;
    EXPECT_FALSE(c.checkDate()) << k.date;
    EXPECT_FALSE(c.status().empty()) << k.date;
    EXPECT_EQ(clock.date, (kit::CivilDate{2024, 1, 1}));
  }
  clock.refuse = false;
  // An hour of 25, a blank entry and a minute of 60 are all refused before they reach the clock.
  for (const char* t : {"25:00:00", "  :  :  ", "12:60:00"}) {
    c.timeText() = t;
    EXPECT_FALSE(c.checkTime()) << t;
  }
  clock.refuse = true;
  c.timeText() = "08:00:00";
  EXPECT_FALSE(c.checkTime());
  EXPECT_NE(c.status().find("administrator"), std::string::npos);
  // 12:00:00 is the fake clock's starting time, untouched by every failed time check.
  EXPECT_EQ(clock.time, (kit::TimeOfDay{12, 0, 0}));
}

TEST_F(DateTest, TheDialogSetsTheClockWhenAnEntryIsLeft) {
  dialogtest::qtApp();
  DateTimeController c(clock, labels);
  DateTimeDialog dlg(c);
  EXPECT_EQ(dlg.windowTitle(), "  CALENDA SETTING");
  EXPECT_EQ(dlg.size(), QSize(260, 140));
  wbtest::ModalWatchdog watchdog("the dialog to close");
  // Posted with zero delay, so the actions run only once dlg.run() has entered its modal loop.
  QTimer::singleShot(0, &dlg, [&] {
    dlg.dateEntry()->setValue("31/12/2017");
    QTest::keyClick(&dlg, Qt::Key_Tab);  // leaves the date entry
    EXPECT_EQ(clock.date, (kit::CivilDate{2017, 12, 31}));
    EXPECT_EQ(dlg.form().focused(), dlg.form().find("time"));
    clock.refuse = true;
    dlg.timeEntry()->setValue("07:05:00");
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);  // the time check fails first
    EXPECT_EQ(dlg.form().focused(), dlg.form().find("time"));
    EXPECT_FALSE(dlg.statusLine()->text().isEmpty());
    // The refused time keeps the form open. The second click, made after refuse is cleared, ends
    // it as Accepted.
    EXPECT_FALSE(dlg.form().ended());
    clock.refuse = false;
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  });
  dlg.run();
  EXPECT_EQ(dlg.form().result(), kit::FormResult::Accepted);
  EXPECT_EQ(clock.time, (kit::TimeOfDay{7, 5, 0}));
}

TEST_F(DateTest, TheCalendarPickerGivesBackTheSelectedDay) {
  dialogtest::qtApp();
  QtDatePicker qtPicker;
  // driveModal runs the lambda on the calendar dialog that pick opens. The lambda checks that the
  // calendar starts at the initial date, then accepts a new selection.
  wbtest::driveModal<QDialog>("calendar dialog", [](QDialog& w) {
    auto* cal = w.findChild<QCalendarWidget*>();
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->selectedDate(), QDate(2024, 3, 5));
    cal->setSelectedDate(QDate(2017, 12, 31));
    w.accept();
  });
  auto d = qtPicker.pick({2024, 3, 5});
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, (kit::CivilDate{2017, 12, 31}));
}

}  // namespace
}  // namespace wb
