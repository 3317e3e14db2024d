// The lists as the operator sees them: searching in the code-table picker
// and in the ticket search, the colour of marked tickets, and grids whose
// columns use the whole width.
#include <QHeaderView>
#include <QImage>
#include <QTableView>

#include "codes/qt_codes_ui.h"
#include "weighing_screen.h"

namespace optest {
namespace {

using wb::weighing::TicketSearchDialog;

class ListsTest : public WeighingStation {
 protected:
  // The grid's highlighted row (0-based), from its model's current row or
  // its selection.
  static int highlighted(QTableView* view) {
    if (auto* m = dynamic_cast<wb::kit::BrowseModel*>(view->model())) return m->currentRow();
    return view->currentIndex().row();
  }

  // The red of the ink a row's text is drawn in, as the operator sees it on
  // the screen: both inks in question (black and dark red) have no green,
  // so a pixel's green against the row's ground tells how much ink covers
  // it, and its red then tells the ink's red. Mean over well covered pixels.
  static int inkRed(QTableView* view, int row) {
    const QImage img = view->viewport()->grab().toImage();
    QRect r;
    for (int c = 0; c < view->model()->columnCount(); ++c) r |= view->visualRect(view->model()->index(row, c));
    r = r.adjusted(2, 2, -2, -2) & img.rect();
    std::map<QRgb, int> count;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) ++count[img.pixel(x, y)];
    QRgb ground = 0;
    for (auto& [rgb, n] : count)
      if (n > count[ground]) ground = rgb;
    const double gr = qRed(ground), gg = qGreen(ground);
    double sum = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb p = img.pixel(x, y);
        const double cover = gg > 0 ? 1.0 - qGreen(p) / gg : 0;
        if (cover < 0.6) continue;
        sum += (qRed(p) - (1.0 - cover) * gr) / cover;
        ++n;
      }
    return n > 0 ? static_cast<int>(sum / n) : -1;
  }

  // Columns as the operator sees them: their widths, whether they use the
  // whole grid, and whether each shown text fits its column.
  struct Columns {
    std::vector<int> widths;
    int viewport = 0;
    std::vector<std::string> cut;  // texts wider than their column
  };
  static Columns columns(QTableView* view) {
    Columns c;
    c.viewport = view->viewport()->width();
    const QFontMetrics fm(view->font());
    for (int col = 0; col < view->model()->columnCount(); ++col) {
      c.widths.push_back(view->columnWidth(col));
      for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QString t = view->model()->index(row, col).data().toString().trimmed();
        // The item's own margins take a few pixels on each side.
        if (fm.horizontalAdvance(t) + 8 > view->columnWidth(col)) c.cut.push_back(str(t));
      }
    }
    return c;
  }
  static int sum(const std::vector<int>& v) {
    int s = 0;
    for (int x : v) s += x;
    return s;
  }
};

// Search in the picker finds the next row with the text and highlights it;
// the not-found box comes only when there is no further match.
TEST_F(ListsTest, PickerSearchHighlightsTheMatchWithoutANotFoundBox) {
  install();
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    menu(op, main, {"Code Table", "Cartype Code"});
    QPointer<wb::codes::PickerDialog> picker = op.dialog<wb::codes::PickerDialog>();
    QPointer<QWidget> pickerWindow(picker.data());
    auto row = [&] { return op.look([&] { return picker ? highlighted(picker->browseView()) : -2; }); };
    auto code = [&] {
      return op.look([&] {
        return picker ? trimmed(picker->browseView()->browseModel()->textAt(highlighted(picker->browseView()), 0))
                      : std::string();
      });
    };
    ASSERT_EQ(code(), "10W");
    op.click(op.look([&] { return QPointer<QWidget>(picker->searchEdit()); }));
    op.type("truck");
    op.press(pickerWindow, "Search");
    EXPECT_TRUE(op.inFront(pickerWindow)) << "a box came up although the search found a row";
    if (!op.inFront(pickerWindow)) op.acknowledge();
    EXPECT_EQ(code(), "6W");
    const int found = row();

    // No further truck: one not-found box, and the match stays highlighted.
    op.press(pickerWindow, "Search");
    const Message m = op.acknowledge();
    EXPECT_EQ(m.text, "File Not Found");
    EXPECT_EQ(m.title, "Code Table");
    EXPECT_TRUE(op.inFront(pickerWindow));
    EXPECT_EQ(row(), found);
    EXPECT_EQ(code(), "6W");
    op.key(Qt::Key_Escape);
    op.gone(pickerWindow);
    leave(op, main);
  });
}

// The same in the ticket search of the weighing screen; a marked ticket is
// drawn in dark red there, like in every searchable list.
TEST_F(ListsTest, TicketSearchHighlightsTheMatchAndDrawsMarkedTicketsDarkRed) {
  install();
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.weighIn("FIRST-1", "P01", 1000);
    s.weighIn("SECOND-2", "P02", 2000);
    s.weighIn("THIRD-3", "P03", 3000);
    // Mark the second ticket deleted.
    s.press(btn::kBack);
    ASSERT_EQ(s.text("CIDCODE"), "SECOND-2");
    s.press(btn::kDelete);
    op.acknowledge("Yes");
    s.press(btn::kTop);
    ASSERT_EQ(s.text("CIDCODE"), "FIRST-1");

    s.press(btn::kSearch);
    QPointer<TicketSearchDialog> search = op.dialog<TicketSearchDialog>();
    QPointer<QWidget> searchWindow(search.data());
    EXPECT_EQ(op.look([&] { return str(search->windowTitle()); }), "Please Select The Following List!");
    EXPECT_EQ(op.look([&] { return highlighted(search->list()); }), 0);
    // Marked: dark red ink RGB(80,0,0), on the highlighted row too; the
    // others black.
    EXPECT_NEAR(op.look([&] { return inkRed(search->list(), 1); }), 80, 25) << "the marked ticket is not dark red";
    EXPECT_NEAR(op.look([&] { return inkRed(search->list(), 2); }), 0, 25);
    EXPECT_NEAR(op.look([&] { return inkRed(search->list(), 0); }), 0, 25);
    op.key(Qt::Key_Down);
    ASSERT_EQ(op.look([&] { return highlighted(search->list()); }), 1);
    EXPECT_NEAR(op.look([&] { return inkRed(search->list(), 1); }), 80, 25) << "the highlighted marked ticket";
    op.key(Qt::Key_Up);

    op.click(op.look([&] { return QPointer<QWidget>(search->text()); }));
    op.type("third");
    op.press(searchWindow, "Search");
    EXPECT_TRUE(op.inFront(searchWindow)) << "a box came up although the search found a ticket";
    if (!op.inFront(searchWindow)) op.acknowledge();
    EXPECT_EQ(op.look([&] { return highlighted(search->list()); }), 2);

    op.press(searchWindow, "Search");
    const Message m = op.acknowledge();
    EXPECT_EQ(m.text, "File Not Found");
    EXPECT_EQ(m.title, "DATA SEARCHING ...");
    EXPECT_EQ(op.look([&] { return highlighted(search->list()); }), 2);

    op.press(searchWindow, "Select");
    op.gone(searchWindow);
    EXPECT_EQ(s.text("CIDCODE"), "THIRD-3");
  });
}

// Grids give their columns the widths the screens state and the last
// column the rest, so names are not cut while the grid has room.
TEST_F(ListsTest, GridsUseTheirWholeWidthAndShowNamesWhole) {
  install();
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    menu(op, main, {"Code Table", "Company Code"});
    QPointer<wb::codes::PickerDialog> picker = op.dialog<wb::codes::PickerDialog>();
    const Columns p = op.look([&] { return columns(picker->browseView()); });
    EXPECT_EQ(p.widths.front(), 150);
    EXPECT_EQ(sum(p.widths), p.viewport);
    EXPECT_TRUE(p.cut.empty()) << ::testing::PrintToString(p.cut);
    op.key(Qt::Key_Escape);
    op.gone(QPointer<QWidget>(picker.data()));

    WeighingScreenAtHand s = WeighingScreenAtHand::open(op, main);
    s.weighIn("GRID-1", "P02", 1000);
    const Columns lines = op.look([&] { return columns(s.lineList()); });
    EXPECT_EQ(std::vector<int>(lines.widths.begin(), lines.widths.end() - 1),
              (std::vector<int>{100, 180, 200, 100, 100}));
    EXPECT_EQ(sum(lines.widths), lines.viewport);
    s.press(btn::kSearch);
    QPointer<TicketSearchDialog> search = op.dialog<TicketSearchDialog>();
    const Columns t = op.look([&] { return columns(search->list()); });
    EXPECT_EQ(std::vector<int>(t.widths.begin(), t.widths.end() - 1), (std::vector<int>{110, 110, 110, 110}));
    EXPECT_EQ(sum(t.widths), t.viewport);
    op.key(Qt::Key_Escape);
    op.gone(QPointer<QWidget>(search.data()));
    s.close();
    leave(op, main);
  });
}

}  // namespace
}  // namespace optest
