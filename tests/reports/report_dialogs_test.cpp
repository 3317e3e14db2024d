// The chooser and the range dialog on the offscreen platform: Enter chooses
// from any control, Cancel runs nothing, OK hands the entries to the
// variables (through the code look-up) and runs the report.
#include "reports/report_dialogs.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "kit/browse.h"
#include "kit/form_dialog.h"
#include "kit/qt_app.h"
#include "reports/fixture.h"

using namespace wb;
using namespace wb::reports;

namespace {

// Finds the first button whose caption matches the text exactly, and gives nullptr when none does.
QPushButton* button(QWidget* dialog, const char* text) {
  for (auto* b : dialog->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Gives the n-th picture entry in the order findChildren returns them, and nullptr past the end;
// the tests count on that order (0 is the search or lowest-ticket entry, 2 the lowest vehicle
// type).
kit::PictureEdit* entry(QWidget* dialog, int n) {
  auto all = dialog->findChildren<kit::PictureEdit*>();
  return n < all.size() ? all[n] : nullptr;
}

// Records each look-up as "table variable alias" and always answers "T9" with success, so a test
// can see which variables went through the look-up and that the answer came back into them.
struct UpperLookup : CodeLookup {
  std::vector<std::string> calls;
  bool lookup(int table, std::string& value, const std::string& variable, const std::string& alias) override {
    calls.push_back(std::to_string(table) + " " + variable + " " + alias);
    value = "T9";
    return true;
  }
};

// Gives ReportCommand a user interface that chooses record 0 and shows no ranges, so only the
// QtReportUi under test opens dialogs.
struct NoUi : ReportUi {
  long chooseReport(ReportChooser&) override { return 0; }
  void showRanges(ReportCommand&, int) override {}
};

class DialogTest : public wbtest::ReportFixture {
 protected:
  // Makes sure the Qt application exists before any dialog widget is built.
  DialogTest() { kit::testing::qtApp(); }
};

TEST_F(DialogTest, EnterInTheSearchEntryChoosesTheCurrentRow) {
  addCode("RepList", "COD01", "Vehicle types");
  addCode("RepList", "DAILY", "Daily", true);
  ASSERT_TRUE(rt.access().OPEN(folder, "Replist", "code", false, "Replist", "Replist", "Replist"));
  ReportChooser chooser(rt, rt.tables().current());
  QtReportUi ui(rt, nullptr, {});
  ui.onShown = [](QWidget* w) {
    auto* view = w->findChild<kit::BrowseView*>("browse");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->rowCount(), 2);
    // DAILY was added marked, so the second row is drawn in the marked colour.
    EXPECT_EQ(view->model()->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(80, 0, 0));  // marked
    QTest::mouseClick(button(w, "Bottom"), Qt::LeftButton);
    // The window is made active so the focused search entry receives the typed keys and Return.
    w->activateWindow();
    QApplication::setActiveWindow(w);
    auto* search = entry(w, 0);
    search->setFocus();
    QTest::keyClicks(search, "veh");
    QTest::keyClick(search, Qt::Key_Return);
  };
  // Bottom moved to the last row, and Return chose that row instead of searching for "veh", so the
  // result is the second row's record number.
  const long second = chooser.rows()[1].recNo;
  EXPECT_EQ(ui.chooseReport(chooser), second);  // the search did not run: still the bottom row
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DialogTest, SearchButtonAndOk) {
  addCode("RepList", "COD01", "Vehicle types");
  addCode("RepList", "DAILY", "Daily");
  addCode("RepList", "MONTH", "Monthly");
  ASSERT_TRUE(rt.access().OPEN(folder, "Replist", "code", false, "Replist", "Replist", "Replist"));
  ReportChooser chooser(rt, rt.tables().current());
  QtReportUi ui(rt, nullptr, {});
  ui.onShown = [](QWidget* w) {
    // Search finds MONTH, the third row, and OK returns its record number.
    entry(w, 0)->setValue("MONTH");
    QTest::mouseClick(button(w, "Search"), Qt::LeftButton);
    QTest::mouseClick(button(w, "OK"), Qt::LeftButton);
  };
  EXPECT_EQ(ui.chooseReport(chooser), chooser.rows()[2].recNo);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DialogTest, RangeDialogOkTakesTheEntriesThroughTheLookup) {
  setWideRanges();
  rt.vars().set("CCARBEG", Value(wbtest::pad("T1", 40)));
  UpperLookup lookup;
  QtReportUi ui(rt, &lookup, {});
  NoUi none;
  ReportCommand command(rt, none, print);
  ui.onShown = [](QWidget* w) {
    // Form 2 shows sixteen entries.
    EXPECT_EQ(w->findChildren<kit::PictureEdit*>().size(), 16);
    entry(w, 0)->setValue("0000000005");
    w->activateWindow();
    QApplication::setActiveWindow(w);
    // Focus leaves this entry when OK is clicked, which sends CCARBEG through the look-up as "1
    // CCARBEG detail".
    entry(w, 2)->setFocus();  // lowest vehicle type: its check runs before OK acts
    QApplication::processEvents();
    QTest::mouseClick(button(w, "OK"), Qt::LeftButton);
  };
  ui.showRanges(command, 2);
  EXPECT_EQ(rt.vars().text("CTICBEG"), "0000000005");
  // Only the first two characters are compared, so any padding written with the look-up's answer
  // does not matter.
  EXPECT_EQ(rt.vars().text("CCARBEG").substr(0, 2), "T9");
  ASSERT_FALSE(lookup.calls.empty());
  EXPECT_EQ(lookup.calls[0], "1 CCARBEG detail");
  EXPECT_EQ(rt.vars().get("CDAYBEG").date(), stod("20260101"));  // the date entry round trip
  // The report ran: no ticket tables were open, so the opener said so and nothing printed.
  EXPECT_EQ(print.jobs, 0);
}

TEST_F(DialogTest, RangeDialogCancelRunsNothing) {
  rt.vars().set("CREPCODE", Value("COD02"));
  rt.vars().set("CFILE", Value("COMPANY"));
  rt.vars().set("CCODBEG", Value("C1"));
  rt.vars().set("CCODEND", Value("C9"));
  UpperLookup lookup;
  QtReportUi ui(rt, &lookup, {});
  NoUi none;
  ReportCommand command(rt, none, print);
  ui.onShown = [](QWidget* w) {
    // The code-listing form shows just the two code-range entries.
    EXPECT_EQ(w->findChildren<kit::PictureEdit*>().size(), 2);
    QTest::mouseClick(button(w, "Cancel"), Qt::LeftButton);
  };
  // Cancel closes the dialog before any entry is looked up or any report runs.
  ui.showRanges(command, 1);
  EXPECT_TRUE(lookup.calls.empty());
  EXPECT_EQ(print.jobs, 0);
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
