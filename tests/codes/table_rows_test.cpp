// The engine's work area as the browse grid's row source: moves stay within
// the rows, deleted rows take part, and the kit's key scope works over it.
#include "codes_fixture.h"
#include "kit/table_rows.h"

namespace wbtest {
namespace {

class TableRowsTest : public CodesTest {
 protected:
  void SetUp() override {
    fill(3, {{"P3", "three"}, {"P1", "one"}, {"Q1", "q one", true}, {"P2", "two"}, {"R1", "r one"}});
    open(3);
  }
  kit::TableRows rows{rt.tables(), "product", {{"Code", "CODE"}, {"Name", "NAME"}}};
};

TEST_F(TableRowsTest, MovesStayWithinTheRowsInKeyOrder) {
  rows.goTop();
  EXPECT_EQ(trimBlanks(rows.cellText(0)), "P1");
  EXPECT_EQ(rows.skip(-3), 0) << "never before the first row";
  EXPECT_EQ(rows.skip(3), 3);
  EXPECT_EQ(trimBlanks(rows.cellText(0)), "Q1");
  EXPECT_TRUE(rows.deleted());
  EXPECT_EQ(rows.skip(5), 1) << "never past the last row";
  EXPECT_EQ(trimBlanks(rows.cellText(1)), "r one");
  EXPECT_FALSE(rows.atEnd());
  EXPECT_EQ(rows.header(1), "Name");
  EXPECT_TRUE(rows.seek("P2"));
  EXPECT_EQ(trimBlanks(rows.key()), "P2");
  EXPECT_FALSE(rows.seek("Z")) << "past every key";
  EXPECT_TRUE(rows.atEnd());
  EXPECT_EQ(rows.recNo(), 0u);
}

TEST_F(TableRowsTest, ScopeAndBrowseModelOverTheTable) {
  kit::ScopedRowSource scoped(rows);
  ASSERT_TRUE(scoped.setScope("P", "P"));
  std::vector<std::string> seen;
  scoped.goTop();
  do seen.push_back(trimBlanks(scoped.cellText(0)));
  while (scoped.skip(1) == 1 && seen.size() < 100);  // a scope that never ends fails below
  EXPECT_EQ(seen, (std::vector<std::string>{"P1", "P2", "P3"}));

  // The model follows the table both ways.
  rows.goTop();
  kit::BrowseModel model(rows, 3);
  kit::ModelBrowse browse(model);
  model.moveBy(2);
  EXPECT_EQ(code(*rt.tables().area("product")), "P3");
  ASSERT_TRUE(rt.tables().area("product")->seekBytes("R1"));
  browse.refresh();
  EXPECT_EQ(trimBlanks(model.textAt(model.currentRow(), 0)), "R1");
  EXPECT_TRUE(model.deletedAt(model.currentRow() - 1)) << "Q1 above it, marked";
  EXPECT_EQ(browse.visibleRows(), 3);
}

}  // namespace
}  // namespace wbtest
