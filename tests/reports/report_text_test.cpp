// Directive lines, layout-line columns and the text comparisons of ranges,
// groups and blocks.
#include "reports/report_text.h"

#include <gtest/gtest.h>

#include "reports/fixture.h"

using namespace wb::reports;
using wbtest::directive;

// Directive lines are picked out from comments, layout lines and blanks, and their values are
// trimmed and upper-cased; INDEX is given twice, so the later value replaces the earlier one.
TEST(Directives, ReadAsWrittenWithTheLastLineWinning) {
  const std::vector<std::string> lines = {
      "* a comment line",
      directive("i,files", "  wdata  "),
      directive("I,FORMS", "2"),
      directive("I,INDEX", "company"),
      "H,LF,SAYR1,00100,\"Title\"",
      directive("I,INDEX", "dtos(date)+ticket"),
      directive("I,GROUP", "company"),
      directive("I,BLOCK", "company+ticket"),
      directive("I,CONDI", "remark1 = \"abc\""),
      directive("I,LEFTM", "150"),
      directive("I,STYLE", "-1"),
      directive("I,EJECT", "yes"),
      "",
  };
  const Directives d = readDirectives(lines);
  EXPECT_EQ(d.files, "WDATA");
  EXPECT_EQ(d.forms, "2");
  EXPECT_EQ(d.index, "DTOS(DATE)+TICKET");
  EXPECT_EQ(d.group, "COMPANY");
  EXPECT_EQ(d.block, "COMPANY+TICKET");
  EXPECT_EQ(d.cond, "REMARK1 = \"ABC\"");
  // LEFTM is read in hundredths of an inch, so 150 becomes 1.5.
  EXPECT_DOUBLE_EQ(d.leftMarginInches, 1.5);
  EXPECT_FALSE(d.portrait());
  EXPECT_EQ(d.eject, "yes");
  EXPECT_FALSE(d.ejects());  // only a capital Y ejects
  // With FILES, INDEX, GROUP, BLOCK and CONDI all given, the set counts as complete.
  EXPECT_TRUE(d.complete());
}

TEST(Directives, DefaultsAndMissingOnes) {
  // A BLOCK of spaces counts as missing once trimmed, so the set is not complete.
  const Directives none = readDirectives({directive("I,FILES", "x"), directive("I,BLOCK", "   ")});
  EXPECT_FALSE(none.complete());
  EXPECT_TRUE(none.portrait());
  // Without their directives, eject defaults to "N" and the margin to 0.
  EXPECT_EQ(none.eject, "N");
  EXPECT_DOUBLE_EQ(none.leftMarginInches, 0);
  EXPECT_TRUE(readDirectives({directive("I,EJECT", "YES")}).ejects());
  // Only a missing STYLE leaves portrait: "-1", "0" and a non-number all turn it off.
  EXPECT_FALSE(readDirectives({directive("I,STYLE", "0")}).portrait());
  EXPECT_FALSE(readDirectives({directive("I,STYLE", "abc")}).portrait());
}

TEST(LayoutLines, ColumnsAndValues) {
  // The section, command and action are upper-cased, "00150" becomes 1.5 inches, and the
  // expression loses its trailing spaces but keeps its case.
  auto l = parseLayoutLine("d,lf,sayc2,00150,trim(tdata->ticket)   ");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->section, 'D');
  EXPECT_EQ(l->command, "LF");
  EXPECT_EQ(l->action, "SAYC2");
  EXPECT_DOUBLE_EQ(l->value1, 1.5);
  EXPECT_EQ(l->expression, "trim(tdata->ticket)");

  auto lo = parseLayoutLine("H,LO,SAYR1,00050,00300,\"x\"");
  ASSERT_TRUE(lo);
  EXPECT_DOUBLE_EQ(lo->value1, 0.5);
  EXPECT_DOUBLE_EQ(lo->value2, 3);
  EXPECT_EQ(lo->expression, "\"x\"");

  // An LX line carries three numbers, and its last, "00500", becomes 5.
  auto lx = parseLayoutLine("E,LX,LINE1,00100,00300,00500");
  ASSERT_TRUE(lx);
  EXPECT_DOUBLE_EQ(lx->value3, 5);
  // A blank action column is accepted, and a space-padded "  100" still reads as 1.
  auto blanks = parseLayoutLine("E,SM,     ,  100,x");
  ASSERT_TRUE(blanks);
  EXPECT_DOUBLE_EQ(blanks->value1, 1);

  for (const char* other : {"", "I,FILES x", "* comment", "X,LF,SAYR1,00100,\"a\""})
    EXPECT_FALSE(parseLayoutLine(other)) << other;
}

// A value is compared only over the bound's length, so a longer value that begins with the bound
// counts as equal to it.
TEST(TextComparison, BoundsGroupsAndBlocks) {
  struct Case {
    const char *value, *bound;
    int sign;
  } cases[] = {
      {"ABC", "AB", 0},      // begins with the bound
      {"A", "AB", -1},       // a shorter beginning is below
      {"B", "AB", 1},        // a later byte
      {"AB      ", "AB  ", 0},  // a wider field against a narrower bound
      {"", "", 0},
      {"\xE0\xB9\x98", "\xE0\xB9\x99", -1},
  };
  for (const Case& c : cases) {
    const int got = compareToBound(c.value, c.bound);
    // Only the sign of the result is checked, so any magnitude is folded to -1, 0 or 1.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.value << " / " << c.bound;
  }
  EXPECT_TRUE(inRange("C02", "C01", "C02"));
  EXPECT_FALSE(inRange("C03", "C01", "C02"));
  EXPECT_FALSE(inRange("C01", "C02", "C01"));  // bounds the wrong way round take nothing
  // A bound of 100 spaces and the 60-byte high sentinel together take in any code.
  EXPECT_TRUE(inRange("ID99", std::string(100, ' '), highSentinel()));
  EXPECT_FALSE(differs("AB", "A"));  // the new value is a beginning of the kept one
  EXPECT_TRUE(differs("A", "AB"));
  // An empty kept value never differs from a new one.
  EXPECT_FALSE(differs("anything", ""));
  EXPECT_EQ(highSentinel().size(), 60u);
}
