// Browse helpers on a real code table: where BROWADJ puts the highlighted
// row, and SACTION's search from the row after the current one.
#include "codes_fixture.h"

namespace wbtest {
namespace {

class BrowseHelpers : public CodesTest {
 protected:
  void SetUp() override {
    std::vector<Row> rows;
    for (int i = 1; i <= 20; ++i) {
      char c[8];
      std::snprintf(c, sizeof c, "C%02d", i);
      rows.push_back({c, i == 7 ? "hidden gem" : "name " + std::to_string(i), i == 7});
    }
    fill(1, rows);
    a = &open(1);
  }
  void goCode(const std::string& c) { ASSERT_TRUE(a->seekBytes(c)); }
  dbf::Area* a = nullptr;
  FakeBrowse browse;
};

TEST_F(BrowseHelpers, BrowadjPlacesTheRowAsLowAsTheRowsAboveAllow) {
  struct Case {
    const char* code;
    const char* key;
    int rows;
    int position;
  } cases[] = {
      {"C05", "", 10, 5},    // fifth record of ten visible rows
      {"C15", "", 10, 10},   // never below the last visible row
      {"C01", "", 10, 1},    // the first row stays on top
      {"C15", "C1", 10, 6},  // only rows whose key begins with the key count: C10..C15
      {"C15", "X", 10, 0},   // the current row itself does not match
      {"C03", "", 2, 2},
  };
  for (const Case& c : cases) {
    goCode(c.code);
    browse.rows = c.rows;
    BROWADJ(rt, browse, "cartype->code", c.key);
    EXPECT_EQ(browse.position, c.position) << c.code << " key " << c.key;
    EXPECT_EQ(code(*a), c.code) << "the current record is kept";
  }
}

TEST_F(BrowseHelpers, SactionSearchesForwardWithoutWrapping) {
  const std::string expr = "Cartype->code+Cartype->name";
  goCode("C03");
  EXPECT_TRUE(SACTION(rt, browse, 3, "  name 1", expr));  // trimmed, upper-cased both sides
  EXPECT_EQ(code(*a), "C10");
  SACTION(rt, browse, 3, "name 1", expr);
  EXPECT_EQ(code(*a), "C11");
  EXPECT_TRUE(messages.shown.empty());

  // Deleted rows are searched like the others.
  goCode("C01");
  SACTION(rt, browse, 3, "GEM", expr);
  EXPECT_EQ(code(*a), "C07");

  // No wrap: from C08 the text of C07 is not found; the row stays.
  goCode("C08");
  SACTION(rt, browse, 3, "gem", expr);
  EXPECT_EQ(code(*a), "C08");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, "info");
  EXPECT_EQ(messages.shown[0].text, "File Not Found");
  EXPECT_EQ(messages.shown[0].title, "DATA SEARCHING ...");
}

TEST_F(BrowseHelpers, SactionEdgeCases) {
  const std::string expr = "Cartype->code+Cartype->name";
  struct Case {
    const char* start;
    int action;
    const char* text;
    const char* stays;
    bool message;
  } cases[] = {
      {"C04", 3, "", "C04", true},     // an empty text is never contained
      {"C04", 3, "   ", "C04", true},  // nor an all-blank one
      {"C20", 3, "C", "C20", true},    // from the last record: not found at once
      {"C04", 9, "C05", "C04", false}, // unknown action: only refresh and focus
  };
  for (const Case& c : cases) {
    messages.shown.clear();
    browse = FakeBrowse{};
    goCode(c.start);
    EXPECT_TRUE(SACTION(rt, browse, c.action, c.text, expr));
    EXPECT_EQ(code(*a), c.stays) << c.start << " " << c.text;
    EXPECT_EQ(!messages.shown.empty(), c.message) << c.start << " " << c.text;
    EXPECT_EQ(browse.refreshes, 1);
    EXPECT_EQ(browse.focuses, 1);
  }
  browse = FakeBrowse{};
  SACTION(rt, browse, 1, "", expr);
  SACTION(rt, browse, 2, "", expr);
  EXPECT_EQ(browse.tops, 1);
  EXPECT_EQ(browse.bottoms, 1);
}

TEST_F(BrowseHelpers, ColoursAndExpressionCalls) {
  EXPECT_EQ(SELCOLOR(true), 80u);
  EXPECT_EQ(SELCOLOR(false), 0u);
  EXPECT_EQ(SELCOLOR2(true), 255u);
  EXPECT_EQ(SELCOLOR2(false), 16777215u);
  registerCodeFunctions(codes);
  EXPECT_EQ(rt.eval().eval("SELCOLOR(.T.)").value.n(), 80);
  EXPECT_EQ(rt.eval().eval("SELCOLOR2(.F.)").value.n(), 16777215);
  // A browse handed to an expression as a handle.
  auto handle = std::make_shared<BrowseHandle>(browse);
  rt.vars().declarePublic("OBROW", Value(ObjectPtr(handle)));
  goCode("C05");
  rt.eval().eval("BROWADJ(OBROW, 'cartype->code', '')");
  EXPECT_EQ(browse.position, 5);
  EXPECT_TRUE(rt.eval().eval("SACTION(OBROW, 3, 'name 6', 'cartype->name')").value.log());
  EXPECT_EQ(code(*a), "C06");
}

}  // namespace
}  // namespace wbtest
