/*
 * Exercises the Qt-backed services for message boxes, the wait window, the clock and the preview
 * window. A message box blocks in its own event loop, so each test arms pressInNextBox before the
 * call that opens the box. wbtest::driveModal then acts on that box, records its text and icon,
 * and presses a key to close it. The clock tests check the date and time rules through validDate,
 * validTime, FakeClock and SystemClock.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPrinter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "kit/fakes.h"
#include "kit/printing.h"
#include "kit/qt_services.h"
#include "qt_app.h"
#include "support/modal_watchdog.h"

namespace wb::kit {
namespace {

// Presses a key in the message box that is open when the event loop next runs.
void pressInNextBox(Qt::Key key, QString* seenText = nullptr, QMessageBox::Icon* seenIcon = nullptr) {
  // The lambda copies the pointers, so the strings and icon they point to must outlive the box.
  // This holds because the caller's variables stay in scope across the modal call.
  wbtest::driveModal<QMessageBox>("message box", [=](QMessageBox& box) {
    if (seenText) *seenText = box.text();
    if (seenIcon) *seenIcon = box.icon();
    QTest::keyClick(&box, key);
  });
}

// Return and Escape both answer No, and only the Y key answers Yes. The first box also shows the
// question text unchanged.
TEST(QtMessageService, YesNoDefaultsToNo) {
  testing::qtApp();
  QtMessageService messages;
  QString text;
  pressInNextBox(Qt::Key_Return, &text);
  EXPECT_FALSE(messages.yesNo("OVERWRITE FILE : a.dbf ?", "Restore"));
  EXPECT_EQ(text, QString("OVERWRITE FILE : a.dbf ?"));
  pressInNextBox(Qt::Key_Escape);
  EXPECT_FALSE(messages.yesNo("Sure?", "Exit"));
  pressInNextBox(Qt::Key_Y);
  EXPECT_TRUE(messages.yesNo("Sure?", "Exit"));
}

TEST(QtMessageService, InformationAndAlertShowTheirIcons) {
  testing::qtApp();
  QtMessageService messages;
  QString text;
  QMessageBox::Icon icon{};
  pressInNextBox(Qt::Key_Return, &text, &icon);
  messages.info("ไฟล์ : File Not Found", "File Section");
  EXPECT_EQ(text, QString::fromUtf8("ไฟล์ : File Not Found"));
  EXPECT_EQ(icon, QMessageBox::Information);
  pressInNextBox(Qt::Key_Return, &text, &icon);
  messages.alert("Incompleted Data Entry!", "Password");
  EXPECT_EQ(icon, QMessageBox::Warning);
}

// While the step runs, the wait window is a visible top-level widget carrying the title. After run
// returns, no visible top-level widget has that title.
TEST(QtWaitWindow, ShowsWhileTheStepRuns) {
  testing::qtApp();
  QtWaitWindow wait;
  bool ran = false;
  QString titleDuringStep;
  wait.run("Table BackUp", "Cartype Code", [&] {
    ran = true;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Table BackUp") titleDuringStep = w->windowTitle();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(titleDuringStep, QString("Table BackUp"));
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible() && w->windowTitle() == "Table BackUp");
}

// 2024 and 2000 are leap years, 2023 and 1900 are not, and month 13, April 31 and year 0 are
// rejected. timeText zero-pads each field, so 7:05:00 becomes "07:05:00".
TEST(Clock, DatesAndTimesAreChecked) {
  struct Case {
    CivilDate date;
    bool valid;
  };
  const Case cases[] = {
      {{2017, 12, 31}, true}, {{2024, 2, 29}, true}, {{2023, 2, 29}, false}, {{1900, 2, 29}, false},
      {{2000, 2, 29}, true},  {{2024, 13, 1}, false}, {{2024, 4, 31}, false}, {{0, 1, 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(validDate(c.date), c.valid) << c.date.year << "-" << c.date.month << "-" << c.date.day;
  EXPECT_TRUE(validTime({7, 5, 0}));
  EXPECT_FALSE(validTime({24, 0, 0}));
  EXPECT_EQ(timeText({7, 5, 0}), "07:05:00");
}

// setDate refuses February 30. With refuse set, setTime fails and now() keeps 07:05:00, which is
// 7*3600 + 5*60 = 25500 seconds since midnight.
TEST(Clock, FakeIsSettableAndCanRefuse) {
  FakeClock clock;
  EXPECT_TRUE(clock.setDate({2017, 12, 31}));
  EXPECT_TRUE(clock.setTime({7, 5, 0}));
  EXPECT_EQ(clock.today(), (CivilDate{2017, 12, 31}));
  EXPECT_DOUBLE_EQ(clock.secondsSinceMidnight(), 7 * 3600 + 5 * 60);
  EXPECT_FALSE(clock.setDate({2017, 2, 30}));
  clock.refuse = true;
  EXPECT_FALSE(clock.setTime({8, 0, 0}));
  EXPECT_EQ(clock.now(), (TimeOfDay{7, 5, 0}));
}

// The seconds bound sits one second past a full day, 86400.
TEST(Clock, SystemClockReadsAgree) {
  SystemClock clock;
  EXPECT_TRUE(validDate(clock.today()));
  TimeOfDay t = clock.now();
  EXPECT_TRUE(validTime(t));
  double s = clock.secondsSinceMidnight();
  EXPECT_GE(s, 0.0);
  EXPECT_LT(s, 86401.0);
  EXPECT_FALSE(clock.setDate({2023, 2, 29}));  // an impossible date never reaches the system
}

// openPreview takes ownership of the printer and returns a window that is not modal and is
// maximized. Closing it queues its deletion, and once deferred deletes are sent the QPointer reads
// null.
TEST(PreviewWindow, OpensNonModalAndOwnsItsPages) {
  testing::qtApp();
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  RecordingCanvas pages(printer->resolution(), printer->resolution(), printer->width(), printer->height());
  pages.beginPage();
  pages.setFont({"Angsana New", 0, -80});
  pages.text(100, 100, "ทดสอบ", TextAlign::Left);
  pages.endPage();
  QPointer<QWidget> window = openPreview(std::move(printer), pages, "Report Section");
  ASSERT_TRUE(window);
  QApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
  window->close();  // deletes itself and its printer
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace wb::kit
