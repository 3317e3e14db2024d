// Number, text, date and amount helpers: the examples they are known by, both
// rounding modes, and the edges that used to go wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "data/baht.h"
#include "data/dates.h"
#include "data/functions.h"
#include "data/numtext.h"
#include "expr/env.h"

namespace wbtest {
namespace {

TEST(Xround, BothModes) {
  struct Case {
    double v;
    int d;
    double up, down;
  };
  const Case cases[] = {
      {2.5, 0, 3, 2},       {-2.5, 0, -3, -2},  {1.005, 2, 1.01, 1.00}, {1.125, 2, 1.13, 1.12},
      {2.4, 0, 2, 2},       {2.6, 0, 3, 3},     {-1.005, 2, -1.01, -1}, {0, 2, 0, 0},
      {1234.5678, 2, 1234.57, 1234.57},         {125, -1, 130, 120},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(wb::XROUND(c.v, c.d, true), c.up) << c.v << "," << c.d;
    EXPECT_DOUBLE_EQ(wb::XROUND(c.v, c.d, false), c.down) << c.v << "," << c.d;
  }
}

TEST(Zero, Widths) {
  struct Case {
    double v;
    int w;
    const char* out;
  };
  const Case cases[] = {{7, 4, "0007"}, {12345, 4, "2345"}, {3.9, 2, "03"}, {-5, 4, "00-5"},
                        {0, 3, "000"},  {-0.5, 2, "00"},    {5, 0, ""}};
  for (const Case& c : cases) EXPECT_EQ(wb::ZERO(c.v, c.w), c.out) << c.v;
}

TEST(Split, ItemsAndNumbers) {
  EXPECT_EQ(wb::SPLIT("A,B,C", 2), "B");
  EXPECT_EQ(wb::SPLIT("A,B,C", 3), "C");
  EXPECT_EQ(wb::SPLIT("A,B,C", 4), "");
  EXPECT_EQ(wb::SPLIT("a,b,", 3), "");
  EXPECT_EQ(wb::SPLIT(" a ; b ", 2, ';'), " b ");
  // Item numbers that are not whole numbers of at least 1 give the empty item.
  for (double n : {0.0, -1.0, 1.5, std::nan("")}) EXPECT_EQ(wb::SPLIT("A,B,C", n), "") << n;
  EXPECT_DOUBLE_EQ(wb::splitNumber(wb::SPLIT("x 12.5 kg", 1)), 12.5);
  EXPECT_DOUBLE_EQ(wb::splitNumber(wb::SPLIT("", 1)), 0);
  EXPECT_DOUBLE_EQ(wb::splitNumber("-3,5"), -35);
}

TEST(Stang, Quarters) {
  struct Case {
    double v, out;
  };
  const Case cases[] = {{10.125, 10.00}, {10.13, 10.25}, {10.9, 11.00}, {10.5, 10.5},
                        {10.6, 10.5},    {10.7, 10.75},  {10, 10},      {-1.3, -1.3}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(wb::STANG(c.v), c.out) << c.v;
}

TEST(Stang, EachLimitBelongsToTheQuarterBelowIt) {
  // Every limit is exact in binary, so each must fall on its lower side; a
  // value just above it goes to the next quarter.
  struct Case {
    double v, out;
  };
  const Case cases[] = {{10.375, 10.25},    {10.625, 10.5},     {10.875, 10.75},  {0.375, 0.25},
                        {0.625, 0.5},       {0.875, 0.75},      {10.3750001, 10.5}, {10.6250001, 10.75},
                        {10.8750001, 11.0}, {123456.875, 123456.75}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(wb::STANG(c.v), c.out) << c.v;
}

TEST(Disc, DiscountTexts) {
  struct Case {
    const char* text;
    double out;
  };
  const Case cases[] = {{"10%", 10}, {"10%+5", 15}, {"10%5%", 14.5}, {"5-3", 8}, {"", 0}, {" 7 ", 7}, {"x", 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(wb::DISC(100, c.text), c.out) << c.text;
  // Percentage steps rounded to the price decimals when CDISCFIX is "Y".
  EXPECT_DOUBLE_EQ(wb::DISC(33.33, "10%", true, 2), 3.33);
  EXPECT_NEAR(wb::DISC(33.33, "10%", false, 2), 3.333, 1e-12);
}

TEST(Disc, SettingsFromVariables) {
  wb::MemVars v;
  // CDISCFIX missing behaves as "N" without a fault.
  EXPECT_NEAR(wb::DISC(v, 33.33, "10%"), 3.333, 1e-12);
  v.setText("CDISCFIX", "Y");
  v.setNumber("CPRCDEC", 1);
  EXPECT_DOUBLE_EQ(wb::DISC(v, 33.33, "10%"), 3.3);
}

TEST(Eqcheck, ShowsTheMessageOnlyWhenDifferent) {
  FakeMessages m;
  EXPECT_TRUE(wb::EQCHECK("m", 1.004, 1.0, false, &m));
  EXPECT_TRUE(wb::EQCHECK("m", 1, 2, true, &m));
  EXPECT_TRUE(m.shown.empty());
  EXPECT_FALSE(wb::EQCHECK("Net differs", 1, 2, false, &m));
  ASSERT_EQ(m.shown.size(), 1u);
  EXPECT_EQ(m.shown[0], "CALCULATION CHECK|Net differs");
}

TEST(Bits, BothWays) {
  EXPECT_EQ(wb::BIN2DEC("101"), 5);
  EXPECT_EQ(wb::BIN2DEC(" 11111111 "), 255);
  EXPECT_EQ(wb::BIN2DEC("1000000001"), 1);
  EXPECT_EQ(wb::BIN2DEC("1x1"), 5);
  EXPECT_EQ(wb::DEC2BIN(5), "00000101");
  EXPECT_EQ(wb::DEC2BIN(255), "11111111");
  EXPECT_EQ(wb::DEC2BIN(1000), "11111111");
  EXPECT_EQ(wb::DEC2BIN(-3), "00000000");
  EXPECT_EQ(wb::DEC2BIN(2.9), "00000010");
}

TEST(U2a, ThaiToSingleBytes) {
  EXPECT_EQ(wb::U2A("\xE0\xB8\x81\xE0\xB8\x82"), "\xA1\xA2");
  EXPECT_EQ(wb::U2A("plain text"), "plain text");
  EXPECT_EQ(wb::U2A("\xE0\xB9\x99"), "\xF9");  // Thai digit nine
  EXPECT_EQ(wb::U2A("a\xE0\xB9\xA0" "b"), "ab");  // U+0E60 dropped
  EXPECT_EQ(wb::U2A("x\xE0\xB8"), "x\xE0\xB8");  // short tail kept
}

TEST(Tdelay, WaitsOnTheClockAsleep) {
  // The clock moves only while TDELAY sleeps: it must sleep until the time has
  // passed, in a few steps rather than by reading the clock over and over.
  FakeClock clock;
  wb::TDELAY(0.05, clock);
  EXPECT_GE(clock.slept, 0.05);
  EXPECT_LT(clock.slept, 0.05 + 1e-9);
  EXPECT_LE(clock.reads, 4);
  clock.reads = 0;
  clock.slept = 0;
  wb::TDELAY(-1, clock);
  wb::TDELAY(0, clock);
  EXPECT_EQ(clock.reads, 0);
  EXPECT_EQ(clock.slept, 0);
}

TEST(Tdelay, AWaitAcrossMidnightEndsWhenTheClockTurnsOver) {
  // A long wait is slept in short steps, so that it still ends when the clock
  // turns over at midnight, as the wait on the clock always has.
  struct Midnight : wb::Clock {
    wb::Date today() const override { return wb::dateFromYmd(2017, 7, 24); }
    double secondsSinceMidnight() const override { return std::fmod(t, 86400.0); }
    void sleep(double s) const override { t += s; }
    mutable double t = 86399.0;
  } clock;
  wb::TDELAY(3600, clock);
  EXPECT_LT(clock.t, 86400.2);
}

TEST(Tdelay, LeavesTheProcessorFreeOnTheRealClock) {
  wb::SystemClock clock;
  std::clock_t cpu = std::clock();
  const auto start = std::chrono::steady_clock::now();
  wb::TDELAY(0.3, clock);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double used = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  EXPECT_GE(wall, 0.29);
  // Spinning would use the whole 0.3 seconds of processor time.
  EXPECT_LT(used, 0.1) << "TDELAY used " << used << " s of processor time in " << wall << " s";
}

TEST(Indent, SkipsKeysAlreadyTaken) {
  FakeClock clock;
  clock.seconds = 100.5;
  clock.step = 0.004;
  MemoryData data;
  const int wdata = data.open("wdata", {{"TICKET", 'C', 10, 0}});
  const int detail = data.open("detail", {{"INDENT", 'C', 15, 0}});
  data.append(detail, {MemoryData::c("201707240010050")});
  data.append(detail, {MemoryData::c("x")});
  const std::string key = wb::INDENT(&data, clock);
  EXPECT_EQ(key.size(), 15u);
  EXPECT_EQ(key.substr(0, 13), "2017072400100");
  EXPECT_NE(key, "201707240010050");
  EXPECT_EQ(data.recNo(detail), 2);  // back on the remembered record
  EXPECT_EQ(data.currentArea(), wdata);
}

TEST(Dates, MonthNamesAndEras) {
  const std::string en = "January,February,March,April,May,June,July,August,September,October,November,December";
  const wb::Date d = wb::dateFromYmd(2017, 7, 24);
  EXPECT_EQ(wb::MONTHNAME(d, en), "July");
  EXPECT_EQ(wb::MONTHNAME(wb::dateFromYmd(2017, 12, 31), en), "December");
  EXPECT_EQ(wb::MONTHNAME(wb::Date{}, en), "");
  EXPECT_EQ(wb::MONTHNAME(d, "a, b, c, d, e, f,  July  "), "July");
  EXPECT_EQ(wb::BBYEAR(d, en), "July  24 , 2017");
  EXPECT_EQ(wb::BCYEAR(d, en), "24  July  2560");
  EXPECT_EQ(wb::BDYEAR(d), "24/07/2560");
  EXPECT_EQ(wb::BDYEAR(wb::dateFromYmd(2017, 1, 1)), "01/01/2560");
  EXPECT_EQ(wb::FIRSTDAY(d), wb::dateFromYmd(2017, 7, 1));
  EXPECT_EQ(wb::LASTDAY(wb::dateFromYmd(2016, 2, 15)), wb::dateFromYmd(2016, 2, 29));
  EXPECT_EQ(wb::LASTDAY(wb::dateFromYmd(2017, 12, 31)), wb::dateFromYmd(2017, 12, 31));
  EXPECT_EQ(wb::LASTDAY(wb::dateFromYmd(2017, 2, 3)), wb::dateFromYmd(2017, 2, 28));
  EXPECT_TRUE(wb::LASTDAY(wb::Date{}).empty());
}

TEST(Dates, ListChosenByLanguage) {
  wb::MemVars v;
  v.setText("MMESS_MONTH1", "en");
  v.setText("MMESS_MONTH2", "th");
  v.setText("MMESS_MONTH3", "x3");
  const std::pair<double, const char*> cases[] = {{1, "en"}, {2, "th"}, {3, "x3"}, {4, "en"}, {0, "en"}};
  for (const auto& [lang, list] : cases) {
    v.setNumber("CLANG", lang);
    EXPECT_EQ(wb::monthList(v), list) << lang;
  }
}

TEST(Baht, Places) {
  struct Case {
    double amount;
    const char* words;
  };
  const Case cases[] = {
      {1, "(หนึ่งบาทถ้วน)"},
      {21.21, "(ยี่สิบเอ็ดบาทยี่สิบเอ็ดสตางค์)"},
      {101, "(หนึ่งร้อยหนึ่งบาทถ้วน)"},
      {0.50, "(ห้าสิบสตางค์)"},
      {11000000, "(สิบเอ็ดล้านบาทถ้วน)"},
      {-5, "(ห้าบาทถ้วน)"},
      {1000001.01, "(หนึ่งล้านหนึ่งบาทหนึ่งสตางค์)"},
      {200001, "(สองแสนหนึ่งบาทถ้วน)"},
      {987654321.99, "(เก้าร้อยแปดสิบเจ็ดล้านหกแสนห้าหมื่นสี่พันสามร้อยยี่สิบเอ็ดบาทเก้าสิบเก้าสตางค์)"},
      {21000000, "(ยี่สิบเอ็ดล้านบาทถ้วน)"},
      {1000000, "(หนึ่งล้านบาทถ้วน)"},
      {10, "(สิบบาทถ้วน)"},
      {0.01, "(หนึ่งสตางค์)"},
      {0.11, "(สิบเอ็ดสตางค์)"},
      {0, ""},
      // Rounding carries across 1 or down to nothing.
      {0.996, "(หนึ่งบาทถ้วน)"},
      {0.004, ""},
      {1.999, "(สองบาทถ้วน)"},
      // A thousand million and more repeat the million grouping.
      {1000000000, "(หนึ่งพันล้านบาทถ้วน)"},
      {1000000000000.0, "(หนึ่งล้านล้านบาทถ้วน)"},
      {21000001000000.0, "(ยี่สิบเอ็ดล้านหนึ่งล้านบาทถ้วน)"},
  };
  for (const Case& c : cases) EXPECT_EQ(wb::BAHT(c.amount), c.words) << c.amount;
  EXPECT_EQ(wb::BAHT(std::nan("")), "");
}

// Amounts whose words would be made up are refused: the largest that fits
// still reads right, the first that does not (and the ones whose satang
// overflow to no number at all, 1e307 on) give nothing rather than
// "(บาทสตางค์)".
TEST(Baht, RefusesAmountsTooLargeToWrite) {
  EXPECT_TRUE(wb::bahtAmountFits(90071992547409.91));
  EXPECT_EQ(wb::BAHT(90071992547409.0), "(เก้าสิบล้านเจ็ดหมื่นหนึ่งพันเก้าร้อยเก้าสิบสองล้านห้าแสนสี่หมื่นเจ็ดพันสี่ร้อยเก้าบาทถ้วน)");
  for (double big : {90071992547409.92, 1e15, 1e300, 1e307, -1e307, 1.7e308, HUGE_VAL}) {
    EXPECT_FALSE(wb::bahtAmountFits(big)) << big;
    EXPECT_EQ(wb::BAHT(big), "") << big;
  }
}

class HelperFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    wb::registerHelperFunctions(env.functions);
    env.vars.setText("MMESS_MONTH1", "January,February,March,April,May,June,July,August,September,October,November,December");
    env.vars.setNumber("CLANG", 1);
    env.vars.set("D1", wb::Value(wb::dateFromYmd(2017, 7, 24)));
  }
  ExprEnv env;
};

TEST_F(HelperFunctions, CallableFromExpressions) {
  const std::pair<const char*, const char*> cases[] = {
      {"xround(1.005, 2)", "N:1.01"},
      {"zero(7, 4)", "C:0007"},
      {"split(\"A,B,C\", 2, \",\", \"C\")", "C:B"},
      {"split(\"x 12.5 kg\", 1)", "N:12.5"},
      {"split(\"a;b\", 2, \";\", \"c\")", "C:b"},
      {"stang(10.13)", "N:10.25"},
      {"disc(100, \"10%+5\")", "N:15.00"},
      {"eqcheck(\"m\", 1, 1, .F.)", "L:.T."},
      {"bin2dec(\"101\")", "N:5"},
      {"dec2bin(5)", "C:00000101"},
      {"u2a(\"abc\")", "C:abc"},
      {"monthname(D1)", "C:July"},
      {"bbyear(D1)", "C:July  24 , 2017"},
      {"bcyear(D1)", "C:24  July  2560"},
      {"bdyear(D1)", "C:24/07/2560"},
      {"dtoc(firstday(D1))", "C:01/07/2017"},
      {"dtoc(lastday(D1))", "C:31/07/2017"},
      {"baht(1)", "C:(หนึ่งบาทถ้วน)"},
      {"len(indent())", "N:15"},
      {"valtype(tdelay(0))", "C:U"},
      {"xround(\"a\", 2)", "FAULT:1"},
      {"baht(\"1\")", "FAULT:1"},
      {"baht(10^307)", "FAULT:1"},  // too large to write: refused, not "(บาทสตางค์)"
      {"baht(10^15)", "FAULT:1"},
      {"monthname(1)", "FAULT:1"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(env.run(text), expected) << text;
}

TEST_F(HelperFunctions, RoundingModeComesFromTheSetting) {
  env.vars.setText("CDECCOR", "N");
  EXPECT_EQ(env.run("xround(2.5, 0)"), "N:2");
  env.vars.setText("CDECCOR", "Y");
  EXPECT_EQ(env.run("xround(2.5, 0)"), "N:3");
}

}  // namespace
}  // namespace wbtest
