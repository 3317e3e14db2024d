// Files written by the engine read by DBF/NTX readers that no one here wrote,
// and a table written by one of them read by the engine.
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "dbf/engine_fixture.h"
#include "support/test_seed.h"

using namespace wb::dbf;
using wbtest::EngineTest;

namespace {

// The interpreter path is fixed; each Python test first checks that its module imports there and
// skips otherwise.
constexpr const char* kPython = "/usr/bin/python3";

// Reads the command's whole standard output in 4096-byte chunks; if popen fails it returns an
// empty string and leaves *status untouched, so callers start it at -1.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives a wait status, so 0 means the command exited with code 0.
  int st = ::pclose(p);
  if (status) *status = st;
  return out;
}

// Output is discarded; a missing interpreter and a missing module both give a nonzero status, and
// so false.
bool has(const std::string& check) {
  int st = -1;
  run(check + " >/dev/null 2>&1", &st);
  return st == 0;
}

// A final newline yields no trailing empty line, so the line count equals the number of printed
// lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

TEST_F(EngineTest, DbfreadReadsEveryFieldTheEngineWrote) {
  if (!has(std::string(kPython) + " -c 'import dbfread'")) GTEST_SKIP() << "python3-dbfread is not installed";
  std::string p = dir.file("written.dbf");
  // The second row sets only TICKET and GROSS and is marked deleted, so its date, PRINT and PAID
  // stay blank and the reader must give None for them.
  ASSERT_TRUE(ws.createTable(p, {{"TICKET", 'C', 10, 0}, {"DATE", 'D', 8, 0}, {"REMARK1", 'C', 400, 0},
                                 {"GROSS", 'N', 10, 3}, {"PRINT", 'N', 2, 0}, {"PAID", 'L', 1, 0}}));
  ASSERT_TRUE(ws.open(p));
  Area& a = ws.current();
  ASSERT_TRUE(a.append());
  a.putChar(0, "0000000123");
  a.putDate(1, "20170712");
  a.putChar(2, "ไทย " + std::string(390, 'r'));
  a.putNum(3, 12345.678);
  a.putNum(4, 99);
  a.putLogical(5, true);
  ASSERT_TRUE(a.append());
  a.putChar(0, "0000000124");
  a.putNum(3, -0.5);
  a.setDeleted(true);
  ws.closeAll();
  std::string script = dir.file("read.py");
  // The script prints the field list, then live records followed by deleted ones, so exactly three
  // lines are expected: fields, row 1, deleted row 2.
  wbtest::writeBytes(script,
                     "import sys, dbfread\n"
                     "t = dbfread.DBF(sys.argv[1], encoding='utf-8', char_decode_errors='strict', load=True)\n"
                     "print('fields', [(f.name, f.type, f.length, f.decimal_count) for f in t.fields])\n"
                     "for r in list(t.records) + list(t.deleted):\n"
                     "    print(repr([r[k] for k in r]))\n");
  int st = -1;
  // Standard error is merged in, so a Python traceback's last line is what the failed assertion
  // shows.
  auto out = lines(run(std::string(kPython) + " " + script + " " + p + " 2>&1", &st));
  ASSERT_EQ(st, 0) << (out.empty() ? "" : out.back());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "fields [('TICKET', 'C', 10, 0), ('DATE', 'D', 8, 0), ('REMARK1', 'C', 400, 0), "
                    "('GROSS', 'N', 10, 3), ('PRINT', 'N', 2, 0), ('PAID', 'L', 1, 0)]");
  EXPECT_EQ(out[1], "['0000000123', datetime.date(2017, 7, 12), 'ไทย " + std::string(390, 'r') +
                        "', 12345.678, 99, True]");
  EXPECT_EQ(out[2], "['0000000124', None, '', -0.5, None, None]");
}

TEST_F(EngineTest, EngineReadsATableWrittenByPythonDbf) {
  if (!has(std::string(kPython) + " -c 'import dbf'")) GTEST_SKIP() << "python3-dbf is not installed";
  std::string p = dir.file("foreign.dbf");
  std::string script = dir.file("write.py");
  wbtest::writeBytes(script,
                     "import sys, dbf, datetime\n"
                     "t = dbf.Table(sys.argv[1], 'name C(10); qty N(10,3); day D; ok L', codepage='utf8')\n"
                     "t.open(dbf.READ_WRITE)\n"
                     "t.append(('abc', 1.5, datetime.date(2017, 7, 12), True))\n"
                     "t.append(('ไทย', -2.25, None, False))\n"
                     "t.append(('gone', 0, None, None))\n"
                     "dbf.delete(t[2])\n"
                     "t.close()\n");
  int st = -1;
  std::string out = run(std::string(kPython) + " " + script + " " + p + " 2>&1", &st);
  ASSERT_EQ(st, 0) << out;
  // The table is opened by an upper-case name without extension, and the field lookup below is
  // checked with mixed case.
  ASSERT_TRUE(ws.open(dir.file("FOREIGN")));
  Area& a = ws.current();
  ASSERT_EQ(a.fields().size(), 4u);
  EXPECT_EQ(a.fieldIndex("Qty"), 1);
  EXPECT_EQ(a.recCount(), 3);
  a.goTop();
  EXPECT_EQ(a.getChar(0), "abc       ");
  EXPECT_DOUBLE_EQ(a.getNum(1), 1.5);
  EXPECT_EQ(a.getDate(2), "20170712");
  EXPECT_TRUE(a.getLogical(3));
  EXPECT_FALSE(a.deleted());
  a.skip(1);
  // The three Thai characters take 9 bytes in UTF-8, so the 10-byte field holds them plus one pad
  // space.
  EXPECT_EQ(a.getChar(0), "ไทย ");
  EXPECT_DOUBLE_EQ(a.getNum(1), -2.25);
  // A date the writer left as None reads as an empty string, and a None logical reads as false.
  EXPECT_EQ(a.getDate(2), "");
  EXPECT_FALSE(a.getLogical(3));
  a.skip(1);
  EXPECT_TRUE(a.deleted());
  // The engine can go on writing it.
  ASSERT_TRUE(ws.current().append());
  ASSERT_TRUE(ws.current().putChar(0, "new"));
  ws.closeAll();
  ASSERT_TRUE(ws.open(p));
  // Three foreign rows, the deleted one included, plus the appended one make 4.
  EXPECT_EQ(ws.current().recCount(), 4);
}

TEST_F(EngineTest, XBaseIndexWalksTheEnginesNtxInKeyOrder) {
  if (!has("perl -MXBase::Index -e 1")) GTEST_SKIP() << "libdbd-xbase-perl is not installed";
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items")));
  Area& a = ws.current();
  ASSERT_TRUE(a.orders().create(dir.file("items"), "CODE", wbtest::charKey(ws, "CODE")));
  // The seed goes into the trace so a failing walk can be repeated with the same codes.
  const unsigned seed = wbtest::testSeed(3u, "codes");
  SCOPED_TRACE(wbtest::seedTrace(seed));
  std::mt19937 rng(seed);
  std::multimap<std::string, long> want;
  // Random six-digit codes can repeat, so the expected keys are a multimap from code to record
  // number.
  for (long i = 1; i <= 3000; ++i) {
    std::string code = std::to_string(std::uniform_int_distribution<int>(100000, 999999)(rng));
    ASSERT_TRUE(a.append());
    a.putChar(0, code);
    want.insert({code, i});
  }
  // Some deletes and changes, so the tree has been rebalanced too.
  for (int i = 0; i < 300; ++i) {
    // A record may be picked more than once; its current code is always the one last put into
    // want.
    long rec = std::uniform_int_distribution<long>(1, 3000)(rng);
    a.goTo(rec);
    ASSERT_TRUE(a.lockRecord());
    // The first six characters are the stored code without its padding, which is how it was keyed
    // in want.
    std::string old = a.getChar(0).substr(0, 6);
    std::string code = std::to_string(std::uniform_int_distribution<int>(100000, 999999)(rng));
    a.putChar(0, code);
    // lower_bound lands on the first entry with the old code; scanning on finds the one for this
    // record among equal codes.
    for (auto it = want.lower_bound(old); it != want.end(); ++it)
      if (it->second == rec) {
        want.erase(it);
        break;
      }
    want.insert({code, rec});
  }
  ws.closeAll();
  std::string script = dir.file("walk.pl");
  wbtest::writeBytes(script,
                     "use XBase::Index;\n"
                     "my $i = XBase::Index->new($ARGV[0], type => 'char') or die XBase::Index->errstr;\n"
                     "$i->prepare_select;\n"
                     "while (my ($key, $val) = $i->fetch) { print \"$val $key\\n\"; }\n");
  int st = -1;
  auto out = lines(run("perl " + script + " " + dir.file("items.ntx") + " 2>&1", &st));
  ASSERT_EQ(st, 0) << (out.empty() ? "" : out.back());
  // The reader repeats a few entries; the first occurrence of each record must be in key order.
  std::set<long> seen;
  std::vector<std::pair<std::string, long>> walk;
  for (auto& l : out) {
    std::istringstream in(l);
    long rec;
    std::string key;
    in >> rec >> key;
    // Only the first line for each record is kept, because the reader prints some entries twice.
    if (seen.insert(rec).second) walk.push_back({key, rec});
  }
  // 3000 kept records means every row appeared in the walk.
  ASSERT_EQ(walk.size(), want.size());
  // Equal codes must come in record-number order, matching how the pairs are compared.
  EXPECT_TRUE(std::is_sorted(walk.begin(), walk.end(),
                             [](auto& x, auto& y) { return x.first < y.first || (x.first == y.first && x.second < y.second); }));
  std::multimap<std::string, long> got(walk.begin(), walk.end());
  // Comparing multimaps checks the same code-record pairs regardless of the walk's order.
  EXPECT_EQ(got, want);
}
