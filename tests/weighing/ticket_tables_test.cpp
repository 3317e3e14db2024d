// Ticket tables on real files: creation, the ticket key and its index, line
// keys in the Detail index, the N(10,3) range check against what the table
// really stores, and the sums of a ticket's lines.
#include "weighing/ticket_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "weighing/fixture.h"

using namespace wb;
namespace fs = std::filesystem;

namespace {

// The 26-byte ticket key is an 8-byte date, an 8-byte time and a 10-byte ticket number. The tests
// below build every other key from this layout.
const std::string kKey123 = "2017071214:05:090000000123";

class TicketTablesTest : public wbtest::WeighingFixture {
 protected:
  // The tables are created first and then opened, Detail before WData, each with its own key
  // expression. A failed ASSERT here only returns from this helper, so callers that need a stop
  // after a failure wrap it in ASSERT_NO_FATAL_FAILURE.
  void openTables() {
    ASSERT_TRUE(createTicketTables(rt.tables(), folder));
    ASSERT_TRUE(rt.access().OPEN(folder, kDetailTable, kDetailKeyText, false, kDetailTable, kDetailTable));
    ASSERT_TRUE(rt.access().OPEN(folder, kWDataTable, kWDataKeyText, false, kWDataTable, kWDataTable));
  }
  dbf::Area& wdata() { return *rt.tables().area(kWDataAlias); }
  dbf::Area& detail() { return *rt.tables().area(kDetailAlias); }

  // Each append selects the table's area, appends a row, writes the fields, then commits before
  // unlocking.
  void addTicket(const char* date, const char* time, const char* ticket) {
    dbf::Area& a = wdata();
    rt.tables().select(a.number());
    ASSERT_TRUE(rt.access().ADD_REC(0));
    a.putDate(a.fieldIndex("DATE"), date);
    a.putChar(a.fieldIndex("TIME"), time);
    a.putChar(a.fieldIndex("TICKET"), ticket);
    a.commit();
    a.unlock();
  }
  // lineKey(...).value() throws std::bad_optional_access when n is outside 1..9999, so only valid
  // line numbers can be stored. A marked line gets its deleted flag before the commit, so it is
  // written already marked.
  void addLine(const std::string& key, long n, double gross, double tare, bool marked = false) {
    dbf::Area& a = detail();
    rt.tables().select(a.number());
    ASSERT_TRUE(rt.access().ADD_REC(0));
    a.putChar(a.fieldIndex("INDENT"), lineKey(key, n).value());
    a.putNum(a.fieldIndex("GROSS"), gross);
    a.putNum(a.fieldIndex("TARE"), tare);
    if (marked) a.setDeleted(true);
    a.commit();
    a.unlock();
  }
};

// Each part is padded with blanks or cut to its width. An empty date gives 8 blanks, "14:05" gives
// "14:05   ", "14:05:09:99" is cut to "14:05:09", and "000000012345" is cut to "0000000123".
TEST(TicketKey, BuiltFromItsParts) {
  const struct {
    std::string key;
    std::string want;
  } cases[] = {
      {ticketKey(dateFromYmd(2017, 7, 12), "14:05:09", "0000000123"), kKey123},
      {ticketKey("20170712", "14:05:09", "0000000123"), kKey123},
      {ticketKey(Date{}, "14:05:09", "0000000123"), "        14:05:090000000123"},
      {ticketKey("", "14:05:09", "0000000123"), "        14:05:090000000123"},
      {ticketKey("20170712", "14:05", "123"), "2017071214:05   123       "},
      {ticketKey("20170712", "14:05:09:99", "000000012345"), "2017071214:05:090000000123"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key, c.want);
}

// A line key is the ticket key plus 4 digits, 30 bytes in all. lineKey refuses a key shorter than
// 26 bytes. lineNumberOf gives 0 when the last four bytes are not digits or there is no suffix.
TEST(LineKey, NumbersOneTo9999Only) {
  EXPECT_EQ(lineKey(kKey123, 1), kKey123 + "0001");
  EXPECT_EQ(lineKey(kKey123, 9999), kKey123 + "9999");
  EXPECT_EQ(lineKey(kKey123, 0), std::nullopt);
  EXPECT_EQ(lineKey(kKey123, 10000), std::nullopt);  // would wrap to "0000"
  EXPECT_EQ(lineKey(kKey123, -1), std::nullopt);
  EXPECT_EQ(lineKey("2017071214:05:09", 1), std::nullopt);
  EXPECT_EQ(lineNumberOf(kKey123 + "0042"), 42);
  EXPECT_EQ(lineNumberOf(kKey123 + "00x2"), 0);
  EXPECT_EQ(lineNumberOf(kKey123), 0);
  EXPECT_TRUE(lineBelongsTo(kKey123 + "0042", kKey123));
  EXPECT_FALSE(lineBelongsTo("2017071214:05:090000000124" "0042", kKey123));
}

// The next count is the stored one plus one, held within 1..99. So 98 gives 99, 250 gives 99, -3
// gives 1 and 2.7 gives 3. Once MMESS_HARDCOPY is declared, its text replaces the "Print" label.
TEST_F(TicketTablesTest, PrintCounterStopsAt99) {
  const struct {
    double stored;
    int next;
  } cases[] = {{0, 1}, {1, 2}, {98, 99}, {99, 99}, {250, 99}, {-3, 1}, {2.7, 3}};
  for (const auto& c : cases) EXPECT_EQ(raisedPrintCount(c.stored), c.next) << c.stored;
  EXPECT_EQ(printCountText(rt.labels(), 2), "Print=2");
  rt.vars().declarePublic("MMESS_HARDCOPY", Value("พิมพ์"));
  EXPECT_EQ(printCountText(rt.labels(), 99), "พิมพ์=99");
}

TEST_F(TicketTablesTest, TicketKeyOfTheStoredRowSeeksInTheIndex) {
  openTables();
  addTicket("20170712", "14:05:09", "0000000123");
  addTicket("", "08:00:00", "0000000000");
  addTicket("20160101", "23:59:59", "0000000009");

  wdata().goTop();
  std::vector<std::string> keys;
  // The keys come back in index order. A blank date sorts first because a space sorts before any
  // digit.
  for (; !wdata().eof(); wdata().skip()) keys.push_back(ticketKeyOf(wdata()));
  EXPECT_EQ(keys, (std::vector<std::string>{"        08:00:000000000000", "2016010123:59:590000000009", kKey123}));

  ASSERT_TRUE(wdata().seekBytes(kKey123));
  EXPECT_EQ(ticketKeyOf(wdata()), kKey123);
  wdata().goBottom();
  wdata().skip();
  // After skipping past the last row there is no current ticket, so the key read is all blanks.
  EXPECT_EQ(ticketKeyOf(wdata()), std::string(26, ' '));  // no current ticket
}

// The lines are added out of order. The index orders them by ticket key, then by the zero-padded
// number, so "0010" comes after "0003". A seek on the 26-byte ticket key lands on that ticket's
// first line, and the loop stops at the next ticket's lines.
TEST_F(TicketTablesTest, LinesOrderByNumberWithinTheirTicket) {
  openTables();
  const std::string earlier = "2017071209:00:000000000122";
  const std::string later = "2017071215:00:000000000124";
  addLine(later, 1, 1, 0);
  addLine(kKey123, 3, 30, 3);
  addLine(earlier, 2, 1, 0);
  addLine(kKey123, 1, 10, 1);
  addLine(kKey123, 10, 100, 10);
  addLine(kKey123, 2, 20, 2, /*marked=*/true);

  dbf::Area& d = detail();
  const int indent = d.fieldIndex("INDENT");
  ASSERT_TRUE(d.seekBytes(kKey123));
  std::vector<int> numbers;
  for (; !d.eof() && lineBelongsTo(d.getChar(indent), kKey123); d.skip()) numbers.push_back(lineNumberOf(d.getChar(indent)));
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 10}));
  // The scope text of the line list reads the same ticket key.
  ASSERT_TRUE(d.seekBytes(kKey123));
  EXPECT_EQ(rt.eval().eval(kLineScopeText).value.textOr(), kKey123);

  // The marked line counts in lines (4) but not in unmarked or the sums. Gross is 10+30+100=140
  // and tare is 1+3+10=14.
  const TicketSums sums = sumTicketLines(d, kKey123);
  EXPECT_EQ(sums.lines, 4);
  EXPECT_EQ(sums.unmarked, 3);
  EXPECT_EQ(sums.gross, 140);  // the marked line 2 does not count
  EXPECT_EQ(sums.tare, 14);
  EXPECT_TRUE(sums.fits());
  EXPECT_EQ(sumTicketLines(d, std::string(26, ' ')).lines, 0);
}

// Two lines of 600000 sum to 1200000, which is above the N(10,3) limit of 999999.999. The one
// message names the ticket number and shows the sum with three decimals.
TEST_F(TicketTablesTest, OverflowingSumsAreReported) {
  openTables();
  addLine(kKey123, 1, 600000, 0);
  addLine(kKey123, 2, 600000, 0);
  const TicketSums sums = sumTicketLines(detail(), kKey123);
  EXPECT_EQ(sums.gross, 1200000);
  EXPECT_FALSE(sums.fits());
  EXPECT_FALSE(checkTicketSums(sums, "0000000123", messages, rt.labels()));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_NE(messages.shown[0].find("0000000123"), std::string::npos) << messages.shown[0];
  EXPECT_NE(messages.shown[0].find("1200000.000"), std::string::npos) << messages.shown[0];
  EXPECT_TRUE(checkTicketSums(TicketSums{999999.999, 0, 1, 1}, "1", messages, rt.labels()));
}

// fitsWeightField must agree with what an N(10,3) field really accepts.
TEST_F(TicketTablesTest, WeightRangeMatchesTheField) {
  // For each value, three things are checked to agree: the range test, what putNum accepts (with a
  // fault logged on refusal), and the single message checkWeightField shows. A width of 10 with 3
  // decimals holds 999999.999, and -99999.999 also fills all ten places with its sign. 999999.9995
  // rounds up to 11 characters, so it does not fit.
  openTables();
  const struct {
    double value;
    bool fits;
  } cases[] = {
      {0, true},
      {999999.999, true},
      {999999.9994, true},
      {999999.9995, false},  // rounds to 1000000.000
      {1000000, false},
      {-99999.999, true},
      {-99999.9995, false},
      {-100000, false},
      {-0.0004, true},  // written as 0.000
      {1e300, false},
      {std::numeric_limits<double>::infinity(), false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  dbf::Area& d = detail();
  rt.tables().select(d.number());
  ASSERT_TRUE(rt.access().ADD_REC(0));
  const int gross = d.fieldIndex("GROSS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(fitsWeightField(c.value), c.fits);
    faults.faults.clear();
    EXPECT_EQ(d.putNum(gross, c.value), c.fits);
    EXPECT_EQ(faults.faults.empty(), c.fits);
    messages.shown.clear();
    EXPECT_EQ(checkWeightField(c.value, "Adj.Weight", messages, rt.labels()), c.fits);
    EXPECT_EQ(messages.shown.size(), c.fits ? 0u : 1u);
  }
  // messages.shown is cleared at the start of each case, so only the last case's message is left.
  // That case is NaN, and its message prints it as "nan".
  d.unlock();
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].rfind("Weighing Process|Adj.Weight : nan does not fit", 0), 0u) << messages.shown[0];
}

// A stale wdata.ntx is removed when the tables are created. Creating them a second time, on a
// folder without a trailing separator, keeps the stored row and the full field list.
TEST_F(TicketTablesTest, CreationKeepsExistingTablesAndDropsStaleIndexes) {
  { std::ofstream(folder + "wdata.ntx") << "not an index"; }
  ASSERT_TRUE(createTicketTables(rt.tables(), folder));
  EXPECT_FALSE(fs::exists(folder + "wdata.ntx"));
  openTables();
  addTicket("20170712", "14:05:09", "0000000123");
  const std::vector<dbf::Field> fields = wdata().fields();
  rt.tables().closeAll();

  ASSERT_TRUE(createTicketTables(rt.tables(), dir.str()));  // no trailing separator
  openTables();
  EXPECT_EQ(wdata().recCount(), 1);
  ASSERT_EQ(wdata().fields().size(), wdataFields().size());
  for (const char* name : {"TICKET", "DATE", "TIME", "IDCODE", "GROSS", "TARE", "ADJ_W", "ADJ_M", "PRICE", "PRINT"})
    EXPECT_GE(wdata().fieldIndex(name), 0) << name;
  EXPECT_EQ(detail().fields()[static_cast<std::size_t>(detail().fieldIndex("INDENT"))].width, kLineKeyWidth);
  EXPECT_TRUE(faults.faults.empty());
}

}  // namespace
