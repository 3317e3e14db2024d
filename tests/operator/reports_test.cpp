// The report chooser and the range dialog as the operator uses them.
#include "kit/form_dialog.h"
#include "weighing_screen.h"

namespace optest {
namespace {

class ReportsTest : public Station {
 protected:
  void SetUp() override {
    install();
    // COD01 and MONTH have no template: running one says which report ran.
    addCodes("RepList", {{"COD01", "Vehicle types"}, {"MONTH", "Monthly weighing"}});
  }
  // Opens the chooser from the tool bar's Report button.
  QPointer<QWidget> openChooser(Operator& op, const QPointer<QWidget>& main) {
    QPointer<QWidget> report = op.look([&]() -> QPointer<QWidget> {
      int n = 0;
      for (QToolButton* b : main->findChildren<QToolButton*>())
        if (b->width() == 106 && ++n == 2) return b;
      return nullptr;
    });
    op.click(report);
    return op.window("^Please Select The Following List!$");
  }
  static int highlighted(const QPointer<QWidget>& chooser) {
    auto* view = chooser ? chooser->findChild<wb::kit::BrowseView*>("browse") : nullptr;
    return view ? view->browseModel()->currentRow() : -2;
  }
  static QPointer<QWidget> searchEntry(const QPointer<QWidget>& chooser) {
    return chooser ? chooser->findChild<wb::kit::PictureEdit*>() : nullptr;
  }
};

// The chooser searches as every searchable list does: a blank text is never
// found, a miss says "File Not Found" titled "DATA SEARCHING ...", and OK
// runs the highlighted report, also with the focus in the search entry.
TEST_F(ReportsTest, ChooserSearchesLikeTheOtherListsAndOkRunsTheHighlightedReport) {
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    QPointer<QWidget> chooser = openChooser(op, main);
    EXPECT_EQ(op.look([&] { return highlighted(chooser); }), 0);  // COD01
    // Code 100 wide, the title column over the rest of the grid.
    const std::vector<int> widths = op.look([&] {
      auto* view = chooser->findChild<wb::kit::BrowseView*>("browse");
      return std::vector<int>{view->columnWidth(0), view->columnWidth(1), view->viewport()->width()};
    });
    EXPECT_EQ(widths[0], 100);
    EXPECT_EQ(widths[0] + widths[1], widths[2]);
    op.click(op.look([&] { return searchEntry(chooser); }));
    op.press(chooser, "OK");
    Message m = op.acknowledge();
    EXPECT_EQ(m.text, "COD01 : File Not Found") << "not the highlighted report";
    EXPECT_EQ(m.title, "Report Section");
    op.gone(chooser);
    if (op.look([&] { return QApplication::activeModalWidget() != nullptr; })) op.key(Qt::Key_Escape);

    chooser = openChooser(op, main);
    op.click(op.look([&] { return searchEntry(chooser); }));
    op.press(chooser, "Search");  // a blank text
    m = op.acknowledge();
    EXPECT_EQ(m.text, "File Not Found");
    EXPECT_EQ(m.title, "DATA SEARCHING ...");
    EXPECT_EQ(op.look([&] { return highlighted(chooser); }), 0);

    // The search gave the list the focus: back into the entry.
    op.click(op.look([&] { return searchEntry(chooser); }));
    op.type("month");
    op.press(chooser, "Search");
    EXPECT_TRUE(op.inFront(chooser)) << "a box came up although the search found a report";
    if (!op.inFront(chooser)) op.acknowledge();
    EXPECT_EQ(op.look([&] { return highlighted(chooser); }), 2);  // MONTH
    op.press(chooser, "Search");
    m = op.acknowledge();
    EXPECT_EQ(m.text, "File Not Found");
    EXPECT_EQ(m.title, "DATA SEARCHING ...");
    EXPECT_EQ(op.look([&] { return highlighted(chooser); }), 2);
    op.key(Qt::Key_Escape);
    op.gone(chooser);
    leave(op, main);
  });
}

// The range dialog's dates take digits in the date picture, and a date that
// does not exist is refused where it is typed.
TEST_F(ReportsTest, RangeDialogDatesTakeTheDatePictureAndRefuseAnInvalidDate) {
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    QPointer<QWidget> chooser = openChooser(op, main);
    op.click(op.look([&] { return searchEntry(chooser); }));
    op.type("daily");
    op.key(Qt::Key_Tab);  // leaving the search entry searches
    EXPECT_EQ(op.look([&] { return highlighted(chooser); }), 1);
    op.key(Qt::Key_Return);
    QPointer<QWidget> ranges = op.window("^Report Section$");
    QPointer<QWidget> lowestDate = op.look([&]() -> QPointer<QWidget> {
      auto entries = ranges->findChildren<wb::kit::PictureEdit*>();
      return entries.size() == 16 ? entries[12] : nullptr;
    });
    ASSERT_TRUE(lowestDate);
    op.click(lowestDate);
    op.key(Qt::Key_Home);
    op.type("31x022026");
    EXPECT_EQ(op.focusedText(), "31/02/2026");
    op.key(Qt::Key_Tab);
    EXPECT_EQ(op.focused(), lowestDate) << "an invalid date was taken";
    op.key(Qt::Key_Home);
    op.type("28022026");
    op.key(Qt::Key_Tab);
    EXPECT_NE(op.focused(), lowestDate);
    op.press(ranges, "Cancel");
    op.gone(ranges);
    leave(op, main);
  });
}

}  // namespace
}  // namespace optest
