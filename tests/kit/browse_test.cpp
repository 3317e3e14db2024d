#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "kit/browse.h"
#include "kit/memory_row_source.h"
#include "qt_app.h"

namespace wb::kit {
namespace {

// Twenty rows, codes C01..C20 in key order; record numbers in reverse so that
// a mix-up of row index and record number shows.
MemoryRowSource makeSource(int n = 20) {
  std::vector<MemoryRowSource::Row> rows;
  for (int i = 1; i <= n; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "C%02d", i);
    rows.push_back({static_cast<std::uint32_t>(100 - i), code, {code, "name " + std::string(code)}, i % 5 == 0});
  }
  return MemoryRowSource({"Code", "Name"}, rows);
}

std::uint32_t recOf(int i) { return static_cast<std::uint32_t>(100 - i); }

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtApp(); }
  MemoryRowSource source = makeSource();
};

TEST_F(BrowseTest, WindowShowsRowsFromTheCurrentOne) {
  BrowseModel model(source, 5);
  ASSERT_EQ(model.rowCount(), 5);
  EXPECT_EQ(model.currentRow(), 0);
  EXPECT_EQ(model.textAt(0, 0), "C01");
  EXPECT_EQ(model.textAt(4, 1), "name C05");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Name"));
  EXPECT_EQ(source.recNo(), recOf(1));  // reading the window leaves the table where it was
}

TEST_F(BrowseTest, TableFollowsTheBrowse) {
  BrowseModel model(source, 5);
  int changes = 0;
  QObject::connect(&model, &BrowseModel::currentRecordChanged, [&] { ++changes; });
  EXPECT_TRUE(model.setCurrentRow(3));
  EXPECT_EQ(source.recNo(), recOf(4));
  EXPECT_EQ(model.moveBy(4), 4);  // past the window's end: the window scrolls
  EXPECT_EQ(source.recNo(), recOf(8));
  EXPECT_EQ(model.currentRow(), 4);
  EXPECT_EQ(model.textAt(4, 0), "C08");
  EXPECT_EQ(model.moveBy(100), 12);  // stops on the last row
  EXPECT_EQ(source.recNo(), recOf(20));
  model.goTop();
  EXPECT_EQ(source.recNo(), recOf(1));
  model.goBottom();
  EXPECT_EQ(model.currentRow(), 4);
  EXPECT_EQ(model.textAt(0, 0), "C16");
  EXPECT_GE(changes, 5);
}

TEST_F(BrowseTest, BrowseFollowsTheTable) {
  BrowseModel model(source, 5);
  model.setCurrentRow(2);
  source.goTo(recOf(4));  // inside the window: only the highlight moves
  model.followSource();
  EXPECT_EQ(model.currentRow(), 3);
  EXPECT_EQ(model.textAt(0, 0), "C01");
  source.goTo(recOf(15));  // outside: shown at the same screen row
  model.followSource();
  EXPECT_EQ(model.currentRow(), 3);
  EXPECT_EQ(model.textAt(3, 0), "C15");
  EXPECT_EQ(model.textAt(0, 0), "C12");
  source.goTo(recOf(2));  // near the top: the rows above decide
  model.followSource();
  EXPECT_EQ(model.textAt(model.currentRow(), 0), "C02");
  EXPECT_EQ(model.currentRow(), 1);
}

TEST_F(BrowseTest, RowPositionAfterAChange) {
  BrowseModel model(source, 10);
  source.goTo(recOf(5));
  model.setRowPosition(5);
  EXPECT_EQ(model.currentRow(), 4);
  EXPECT_EQ(model.textAt(0, 0), "C01");
  source.goTo(recOf(3));
  model.setRowPosition(10);  // fewer rows above than asked for
  EXPECT_EQ(model.currentRow(), 2);
  EXPECT_EQ(source.recNo(), recOf(3));
}

TEST_F(BrowseTest, RowColoursFollowTheDeletedMark) {
  BrowseModel model(source, 5);
  BrowseColors colors;
  colors.text = [](bool deleted) { return deleted ? fromWindowsColor(255) : fromWindowsColor(16777215); };
  colors.currentGround = fromWindowsColor(0x005000);
  model.setColors(colors);
  EXPECT_TRUE(model.deletedAt(4));  // C05 carries the mark
  EXPECT_EQ(model.data(model.index(4, 0), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
  EXPECT_EQ(model.data(model.index(3, 0), Qt::ForegroundRole).value<QColor>(), QColor(255, 255, 255));
  EXPECT_EQ(model.data(model.index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(0, 80, 0));
  EXPECT_EQ(model.data(model.index(1, 0), Qt::BackgroundRole).value<QColor>(), colors.ground);
}

MemoryRowSource ticketLines() {
  return MemoryRowSource({"Item"}, {{1, "T1-0001", {"0001"}, false},
                                    {2, "T1-0002", {"0002"}, true},
                                    {3, "T2-0001", {"0001"}, false},
                                    {4, "T2-0002", {"0002"}, false},
                                    {5, "T2-0003", {"0003"}, false},
                                    {6, "T3-0001", {"0001"}, false}});
}

TEST(ScopedRowSource, ScopeBoundsNavigation) {
  struct Case {
    std::string low, high;
    std::uint32_t top, bottom;  // 0: empty scope
    long span;                  // rows skipped from top to bottom
  };
  const Case cases[] = {
      {"T1", "T1", 1, 2, 1},  // at the start of the table
      {"T2", "T2", 3, 5, 2},  // in the middle
      {"T3", "T3", 6, 6, 0},  // at the end
      {"T1", "T2", 1, 5, 4},  // a range of keys
      {"T2-0002", "T2-0002", 4, 4, 0},
      {"T0", "T0", 0, 0, 0},  // below every key
      {"T15", "T15", 0, 0, 0},  // between keys
      {"T9", "T9", 0, 0, 0},  // above every key
  };
  for (const auto& c : cases) {
    MemoryRowSource lines = ticketLines();
    ScopedRowSource scoped(lines);
    ASSERT_TRUE(scoped.setScope(c.low, c.high));
    EXPECT_EQ(scoped.recNo(), c.top) << c.low;  // setting the scope moves to its first row
    EXPECT_EQ(scoped.atEnd(), c.top == 0) << c.low;
    // An empty scope leaves the source past its end, not on a row outside it.
    EXPECT_EQ(lines.atEnd(), c.top == 0) << c.low;
    scoped.goBottom();
    EXPECT_EQ(scoped.recNo(), c.bottom) << c.low;
    EXPECT_EQ(lines.atEnd(), c.bottom == 0) << c.low;
    EXPECT_EQ(scoped.skip(1), 0) << c.low;  // never past the last row of the scope
    EXPECT_EQ(scoped.skip(-100), -c.span) << c.low;
    EXPECT_EQ(scoped.recNo(), c.top) << c.low;
  }
}

TEST_F(BrowseTest, BrowseOverAScope) {
  MemoryRowSource lines = ticketLines();
  ScopedRowSource scoped(lines);
  scoped.setScope("T2", "T2");
  BrowseModel model(scoped, 10);
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.moveBy(5), 2);
  EXPECT_EQ(lines.recNo(), 5u);  // the table itself follows
  model.goTop();
  EXPECT_EQ(lines.recNo(), 3u);
  scoped.setScope("T1", "T1");
  model.followSource();
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_TRUE(model.deletedAt(1));
  scoped.setScope("T9", "T9");  // an empty scope shows no rows
  model.followSource();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.currentRow(), -1);
  EXPECT_EQ(model.moveBy(1), 0);
  scoped.clearScope();
  model.goTop();
  EXPECT_EQ(model.rowCount(), 6);
}

TEST_F(BrowseTest, ThaiTextIsShownAsUnicode) {
  MemoryRowSource thai({"Name"}, {{1, "A", {"\xE0\xB8\x97\xE0\xB8\x94"}, false}});
  BrowseModel model(thai, 3);
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QString::fromUtf8("ทด"));
}

TEST_F(BrowseTest, ViewTurnsKeysAndClicksIntoMoves) {
  BrowseModel model(source, 5);
  BrowseView view(&model);
  view.resize(300, 200);
  view.show();
  int activated = 0;
  QObject::connect(&view, &BrowseView::activatedRow, [&] { ++activated; });
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(source.recNo(), recOf(3));
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(source.recNo(), recOf(20));
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(activated, 1);
  QRect r = view.visualRect(model.index(0, 0));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(source.recNo(), model.recordAt(0));
}

}  // namespace
}  // namespace wb::kit
