// The table engine over real files: values, navigation, seek, orders,
// relations, bulk operations and damaged input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbf/engine_fixture.h"

using namespace wb::dbf;
using wbtest::EngineTest;

namespace {
// Rows with these QTY values, indexed on QTY (width 10, 3 decimals), walk in value order.
void expectSortedThroughAnIndex(EngineTest& t, const std::vector<double>& values) {
  // Each value gets its own appended row in an exclusive open, and the index is built only after
  // all of them are in, so the walk shows what the build produced; sorting a copy of the input
  // gives the order the walk must match.
  t.makeItems();
  ASSERT_TRUE(t.ws.open(t.dir.file("items"), "", true));
  Area& a = t.ws.current();
  for (double q : values) {
    ASSERT_TRUE(a.append());
    a.putNum(a.fieldIndex("QTY"), q);
  }
  // The walk below goes through this new index, so it controls the order without a separate open.
  ASSERT_TRUE(a.orders().create(t.dir.file("items_qty"), "QTY", wbtest::numKey(t.ws, "QTY", 10, 3)));
  std::vector<double> got;
  for (a.goTop(); !a.eof(); a.skip(1)) got.push_back(a.getNum(a.fieldIndex("QTY")));
  std::vector<double> want = values;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}
}  // namespace

TEST_F(EngineTest, FieldValuesRoundTripThroughTheFile) {
  std::string p = dir.file("vals.dbf");
  // The fields cover each type the engine writes: two character widths, one of them 400, numerics
  // with and without decimals, a date and a logical.
  ASSERT_TRUE(ws.createTable(p, {{"NAME", 'C', 12, 0}, {"WIDE", 'C', 400, 0}, {"QTY", 'N', 10, 3},
                                 {"CNT", 'N', 3, 0}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}}));
  ASSERT_TRUE(ws.open(dir.file("VALS"), "", true));  // default extension, case ignored
  Area& a = ws.current();
  ASSERT_EQ(a.fields().size(), 6u);
  EXPECT_EQ(a.fields()[1].width, 400);
  EXPECT_EQ(a.fieldIndex("qty"), 2);
  EXPECT_EQ(a.fieldIndex("nope"), -1);
  ASSERT_TRUE(a.append());
  // The field is 12 wide and counts bytes, not characters, so on reading back it comes padded with
  // three spaces.
  EXPECT_TRUE(a.putChar(0, "ไทย"));  // bytes, 9 of them
  // 500 bytes into a 400-wide field: the value is cut to the width, and the call still succeeds.
  EXPECT_TRUE(a.putChar(1, std::string(500, 'w')));
  // Rounded to the field's 3 decimals and right-aligned in 10 bytes, this is stored as "
  // -1234.568".
  EXPECT_TRUE(a.putNum(2, -1234.5678));
  // With no decimals -0.2 rounds to zero, and the stored text is "  0" without a sign.
  EXPECT_TRUE(a.putNum(3, -0.2));
  EXPECT_TRUE(a.putDate(4, "20170712"));
  EXPECT_TRUE(a.putLogical(5, true));
  ASSERT_TRUE(a.append());  // second row stays blank
  ws.close();

  // The shared reopen by full path reads the bytes the first open wrote.
  ASSERT_TRUE(ws.open(p, "v"));
  Area& b = ws.current();
  EXPECT_EQ(b.recCount(), 2);
  EXPECT_EQ(b.getChar(0), "ไทย   ");
  EXPECT_EQ(b.getChar(1), std::string(400, 'w'));
  EXPECT_EQ(b.raw(2), " -1234.568");
  EXPECT_DOUBLE_EQ(b.getNum(2), -1234.568);
  EXPECT_EQ(b.raw(3), "  0");  // no "-0"
  EXPECT_EQ(b.getDate(4), "20170712");
  EXPECT_TRUE(b.getLogical(5));
  b.skip(1);
  // A blank row reads as an empty date, a false logical and the number zero.
  EXPECT_EQ(b.getDate(4), "");
  EXPECT_FALSE(b.getLogical(5));
  EXPECT_EQ(b.getNum(2), 0);
  EXPECT_TRUE(handler.faults.empty());
}

TEST_F(EngineTest, ValuesThatDoNotFitAreFaultsAndLeaveTheFieldAlone) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items"), "", true));
  Area& a = ws.current();
  ASSERT_TRUE(a.append());
  ASSERT_TRUE(a.putNum(a.fieldIndex("QTY"), 999999.999));
  // The first putNum filled all ten bytes ("999999.999"); 1000000 and -100000 both need eleven at
  // three decimals, and 1e300 far more, so each is refused with one DataWidth fault and the old
  // text kept.
  struct Case { double v; } cases[] = {{1000000.0}, {-100000.0}, {1e300}};
  for (auto c : cases) {
    handler.faults.clear();
    EXPECT_FALSE(a.putNum(a.fieldIndex("QTY"), c.v));
    ASSERT_EQ(handler.faults.size(), 1u);
    EXPECT_EQ(handler.faults[0].genCode, wb::gencode::DataWidth);
    EXPECT_EQ(a.raw(a.fieldIndex("QTY")), "999999.999");
  }
  // CODE is a character field and DAY takes only YYYYMMDD text, so both puts are refused.
  EXPECT_FALSE(a.putNum(a.fieldIndex("CODE"), 1));
  EXPECT_FALSE(a.putDate(a.fieldIndex("DAY"), "2017-07-12"));
}

TEST_F(EngineTest, PhantomRecordBofEofAndNaturalOrder) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items"), "", true));
  Area& a = ws.current();
  a.goTop();
  // In an empty table the top is the phantom record 1, and both BOF and EOF are set.
  EXPECT_TRUE(a.bof());
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.recNo(), 1);
  addCodes({"A", "B", "C"});
  a.goTop();
  EXPECT_FALSE(a.bof());
  EXPECT_EQ(a.recNo(), 1);
  a.skip(-1);
  EXPECT_TRUE(a.bof());
  EXPECT_EQ(a.recNo(), 1);
  a.skip(5);
  EXPECT_TRUE(a.eof());
  // Skipping past the last of 3 rows leaves the pointer on the phantom, numbered one past the
  // count.
  EXPECT_EQ(a.recNo(), 4);
  EXPECT_EQ(a.getChar(0), "      ");  // the phantom reads blank
  EXPECT_FALSE(a.putChar(0, "X"));   // and takes no value
  a.skip(-1);
  EXPECT_EQ(a.recNo(), 3);
  a.goTo(2);
  EXPECT_EQ(a.getChar(0), "B     ");
  a.goTo(99);
  EXPECT_TRUE(a.eof());
  a.goBottom();
  EXPECT_EQ(a.recNo(), 3);
  // With no index the key position is the record's place in natural order.
  EXPECT_EQ(a.keyPosition(), 3);
  // A backward skip that lands exactly on the first record is not past it;
  // only one that would go before it sets BOF.
  struct Case { long from, n, at; bool bof; } cases[] = {
      {2, -1, 1, false}, {3, -2, 1, false}, {3, -1, 2, false}, {2, -2, 1, true}, {3, -9, 1, true}, {1, -1, 1, true},
  };
  for (const Case& c : cases) {
    a.goTo(c.from);
    a.skip(c.n);
    EXPECT_EQ(a.recNo(), c.at) << "from " << c.from << " skip " << c.n;
    EXPECT_EQ(a.bof(), c.bof) << "from " << c.from << " skip " << c.n;
    EXPECT_FALSE(a.eof()) << "from " << c.from << " skip " << c.n;
  }
}

TEST_F(EngineTest, SeekFindsPrefixesAndSoftSeekStopsOnTheNextKey) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items"), "", false));
  addCodes({"AC1", "AB2", "AA1", "AB1"});
  Area& a = ws.current();
  ASSERT_TRUE(a.orders().create(dir.file("items_code"), "CODE", wbtest::charKey(ws, "CODE")));
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"AA1", "AB1", "AB2", "AC1"}));
  // An empty key matches the first row, a shorter key matches as a prefix, and trailing spaces are
  // ignored; a soft seek that misses reports not found yet stops on the next higher key, while a
  // hard miss lands on EOF.
  struct Case { const char* key; bool soft; bool found; const char* at; } cases[] = {
      {"AB", false, true, "AB1"},  {"AB2", false, true, "AB2"}, {"AD", false, false, nullptr},
      {"AB3", true, false, "AC1"}, {"", false, true, "AA1"},    {"AB2   ", false, true, "AB2"},
      {"AB2    EXTRA", false, true, "AB2"},  // longer than the key: cut to the key size
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(a.seek(KeyValue::character(c.key), c.soft), c.found);
    EXPECT_EQ(a.found(), c.found);
    if (c.at) {
      ASSERT_FALSE(a.eof());
      EXPECT_EQ(a.getChar(0).substr(0, 3), c.at);
    } else {
      EXPECT_TRUE(a.eof());
    }
  }
  a.seek(KeyValue::character("AB1"));
  // AB1 is second in key order (AA1, AB1, AB2, AC1); after the skip it is third, and found() is
  // cleared because the move was not a seek.
  EXPECT_EQ(a.keyPosition(), 2);
  a.skip(1);
  EXPECT_FALSE(a.found());
  EXPECT_EQ(a.keyPosition(), 3);
  // seekPast lands on the first key after every key that starts with the prefix: past "AB" that is
  // AC1, and past "AC" there is nothing, so EOF with key position 0.
  a.seekPast("AB");
  EXPECT_EQ(a.getChar(0).substr(0, 3), "AC1");
  a.seekPast("AC");
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.keyPosition(), 0);
  // Skipping back from EOF returns to the last key.
  a.skip(-1);
  EXPECT_EQ(a.getChar(0).substr(0, 3), "AC1");
}

TEST_F(EngineTest, IndexFollowsChangesAppendsAndDeletedMarks) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items"), "", false));
  Area& a = ws.current();
  ASSERT_TRUE(a.orders().create(dir.file("items_code"), "CODE", wbtest::charKey(ws, "CODE")));
  addCodes({"M", "C", "X"});
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"C", "M", "X"}));
  // The index is current before the edit; changing the key to A must move the row from the middle
  // to the front.
  ASSERT_TRUE(a.seek(KeyValue::character("M")));
  ASSERT_TRUE(a.lockRecord());
  ASSERT_TRUE(a.putChar(0, "A"));
  ASSERT_TRUE(a.setDeleted(true));
  a.unlock();
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"A", "C", "X"}));
  EXPECT_FALSE(a.seek(KeyValue::character("M")));
  ASSERT_TRUE(a.seek(KeyValue::character("A")));
  EXPECT_TRUE(a.deleted());  // marked rows stay visible and counted
  EXPECT_EQ(a.recCount(), 3);
  // Reopened with the key compiler hook, the index file has kept every change.
  ws.close();
  // The stored index keeps only its key text, so before the reopen the test gives the workspace a
  // compiler that turns that text back into a key function.
  ws.setKeyCompiler([&](const std::string& text) { return wbtest::charKey(ws, text); });
  ASSERT_TRUE(ws.open(dir.file("items"), "", true));
  ASSERT_TRUE(ws.current().orders().open({dir.file("items_code")}));
  EXPECT_EQ(ws.current().orders().controllingIndex()->keyText(), "CODE");
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"A", "C", "X"}));
}

TEST_F(EngineTest, PackRemovesMarkedRowsAndRebuildsOrders) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items"), "", false));
  Area& a = ws.current();
  // Rows go in as D, B, E, A, C, so after B and C are packed away the natural order is D, E, A.
  addCodes({"D", "B", "E", "A", "C"});
  handler.faults.clear();
  EXPECT_FALSE(a.bulk().pack());  // shared: refused
  EXPECT_TRUE(handler.saw(wb::gencode::Shared));
  ws.close();
  ASSERT_TRUE(ws.open(dir.file("items"), "", true));
  Area& b = ws.current();
  ASSERT_TRUE(b.orders().create(dir.file("items_code"), "CODE", wbtest::charKey(ws, "CODE")));
  // The open is exclusive, and the deletes are marked without taking a record lock.
  for (const char* k : {"B", "C"}) {
    ASSERT_TRUE(b.seek(KeyValue::character(k)));
    b.setDeleted(true);
  }
  ASSERT_TRUE(b.bulk().pack());
  // Both marked rows are gone, and the index was rebuilt to match the three that remain.
  EXPECT_EQ(b.recCount(), 3);
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"A", "D", "E"}));
  ws.close();
  ASSERT_TRUE(ws.open(dir.file("items"), "", false));
  EXPECT_EQ(ws.current().recCount(), 3);
  // With no index opened, the reopened table walks in record order.
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"D", "E", "A"}));
}

TEST_F(EngineTest, NumericAndDateKeysSortByValue) {
  // Negatives, zero and fractions are mixed so that a plain byte order of the printed numbers
  // would put them in the wrong order.
  std::vector<double> qty = {5, -2.5, 0, 100, -100, 3.25, -0.001};
  expectSortedThroughAnIndex(*this, qty);
  Area& a = ws.current();
  EXPECT_TRUE(a.seek(KeyValue::numeric(-2.5)));
  EXPECT_DOUBLE_EQ(a.getNum(a.fieldIndex("QTY")), -2.5);
  // An empty date key is eight spaces, and it sorts below any real date.
  EXPECT_EQ(keyBytes(KeyValue::date("")), "        ");
  EXPECT_LT(keyBytes(KeyValue::date("")), keyBytes(KeyValue::date("19991231")));
  EXPECT_LT(keyBytes(KeyValue::date("19991231")), keyBytes(KeyValue::date("20000101")));
}

TEST_F(EngineTest, RelationsReseekTheChildAfterEveryMove) {
  std::string parent = dir.file("parent.dbf");
  ASSERT_TRUE(ws.createTable(parent, {{"CODE", 'C', 6, 0}}));
  makeItems("child");
  // The child table gets area 2, and its index file takes the table's own name.
  ws.select(2);
  ASSERT_TRUE(ws.open(dir.file("child"), "", true));
  addCodes({"K1", "K2"});
  ws.current().putChar(1, "");
  ASSERT_TRUE(ws.current().orders().create(dir.file("child"), "CODE", wbtest::charKey(ws, "CODE")));
  ws.current().goTo(2);
  ws.current().lockRecord();
  // Row 2 holds K2, so a parent row with K2 must bring up this "second" value.
  ws.current().putChar(1, "second");
  ws.select(1);
  ASSERT_TRUE(ws.open(parent, "", true));
  addCodes({"K2", "K9", "K1"});
  // The relation names the child by its alias, matched in upper case, and reseeks it on CODE at
  // each parent move.
  ASSERT_TRUE(ws.current().orders().relate("CHILD", wbtest::charKey(ws, "CODE"), "CODE"));
  Area& p = ws.current();
  Area& c = *ws.area("child");
  p.goTop();
  EXPECT_EQ(c.getChar(0), "K2    ");
  EXPECT_EQ(c.getChar(1).substr(0, 6), "second");
  // Parent rows are K2, K9, K1; the K9 miss leaves the child on EOF.
  p.skip(1);  // K9: no child row, fields read blank
  EXPECT_TRUE(c.eof());
  EXPECT_EQ(c.getChar(0), "      ");
  p.skip(1);
  EXPECT_EQ(c.getChar(0), "K1    ");
  // Moves in the parent reseek the child without changing the selected area.
  EXPECT_EQ(ws.selected(), 1);
  auto info = ws.describe();
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].relations.at(0).childAlias, "CHILD");
  EXPECT_EQ(info[1].indexes.at(0).keyText, "CODE");
}

TEST_F(EngineTest, CopyRowsEvaluateForRowsAndFileCopy) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items"), "", true));
  addCodes({"A1", "B1", "A2"});
  Area& a = ws.current();
  auto startsWithA = [&] { return a.getChar(0)[0] == 'A'; };
  // Two of the three codes start with A, so both copyTo and evalFor report 2.
  EXPECT_EQ(a.bulk().copyTo(dir.file("copy"), startsWithA), 2);
  int seen = 0;
  EXPECT_EQ(a.bulk().evalFor([&] { ++seen; }, startsWithA), 2);
  EXPECT_EQ(seen, 2);
  // copyFile copies the table file as it stands, all three rows.
  ASSERT_TRUE(ws.copyFile(dir.file("items.dbf"), dir.file("items2.dbf")));
  ws.select(2);
  ASSERT_TRUE(ws.open(dir.file("copy")));
  // The copy keeps the source's five fields, but only the rows that met the condition.
  EXPECT_EQ(ws.current().fields().size(), 5u);
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"A1", "A2"}));
  ws.select(3);
  ASSERT_TRUE(ws.open(dir.file("items2")));
  EXPECT_EQ(ws.current().recCount(), 3);
}

TEST_F(EngineTest, TextImportMakesOneRecordPerLine) {
  // LF, CRLF, LFCR and CR each end a line once; empty lines still make rows; EOF mark bytes are
  // dropped wherever they stand; text longer than the 10-wide field is cut.
  struct Case { const char* name; std::string text; std::vector<std::string> rows; } cases[] = {
      {"lf", "one\ntwo\n", {"one", "two"}},
      {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
      {"lfcr pair", "one\n\rtwo", {"one", "two"}},
      {"cr", "one\rtwo\r", {"one", "two"}},
      {"blank lines kept", "a\n\nb\r\n\r\nc", {"a", "", "b", "", "c"}},
      {"eof marks dropped", "x\x1Ay\n\x1A", {"xy"}},
      {"cut at width", "0123456789ABCDEF\n", {"0123456789"}},
      {"empty file", "", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string t = dir.file("tmpl.dbf");
    ASSERT_TRUE(ws.createTable(t, {{"Code", 'C', 10, 0}}));
    wbtest::writeBytes(dir.file("in.txt"), c.text);
    ASSERT_TRUE(ws.open(t, "", true));
    EXPECT_EQ(ws.current().bulk().importText(dir.file("in.txt")), static_cast<long>(c.rows.size()));
    std::vector<std::string> got;
    for (ws.current().goTop(); !ws.current().eof(); ws.current().skip(1)) {
      std::string v = ws.current().getChar(0);
      // For a blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the trimmed
      // value is empty.
      got.push_back(v.substr(0, v.find_last_not_of(' ') + 1));
    }
    EXPECT_EQ(got, c.rows);
    ws.close();
  }
}

TEST_F(EngineTest, WorkAreasAliasesAndSelectZero) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items"), "Stock"));
  EXPECT_EQ(ws.selected(), 1);
  // Selecting 0 moves to the first unused area, here 2, because area 1 holds Stock.
  EXPECT_TRUE(ws.select(0));
  EXPECT_EQ(ws.selected(), 2);
  EXPECT_TRUE(ws.select("STOCK"));
  EXPECT_EQ(ws.selected(), 1);
  EXPECT_FALSE(ws.select("nothing"));
  ws.select(2);
  handler.faults.clear();
  // Aliases are matched without regard to case, so "stock" clashes with the open "Stock" and
  // yields exactly one fault.
  EXPECT_EQ(ws.openTable(dir.file("items"), "stock"), Outcome::Failed);  // alias in use
  EXPECT_EQ(handler.faults.size(), 1u);
  ASSERT_TRUE(ws.open(dir.file("items")));  // alias "items"
  EXPECT_EQ(ws.current().alias(), "items");
  ASSERT_TRUE(ws.open(dir.file("items"), "again"));  // reopening the current area closes it first
  // The area that held "items" was closed for the reopen under "again", so that alias no longer
  // resolves.
  EXPECT_EQ(ws.area("items"), nullptr);
  ws.closeAll();
  EXPECT_TRUE(ws.describe().empty());
}

TEST_F(EngineTest, MissingAndDamagedFilesAreNamedFaultsNotCrashes) {
  handler.faults.clear();
  // A missing file gives one Open fault that carries the system's not-found code, not a crash.
  EXPECT_EQ(ws.openTable(dir.file("absent")), Outcome::Failed);
  ASSERT_EQ(handler.faults.size(), 1u);
  EXPECT_EQ(handler.faults[0].genCode, wb::gencode::Open);
  EXPECT_EQ(handler.faults[0].osCode, wb::oscode::FileNotFound);

  std::string good = makeItems("good");
  std::string bytes = wbtest::readBytes(good);
  // Each damaged file must fail with exactly one Corruption fault that names the path, and leave
  // the area closed.
  struct Case { const char* name; std::string content; } cases[] = {
      {"empty", ""},
      {"short", bytes.substr(0, 20)},
      {"text", std::string(600, 'x')},
      {"header cut", bytes.substr(0, 100)},
      {"bad record length", [&] { std::string b = bytes; b[10] = 1; b[11] = 0; return b; }()},
      {"no terminator", [&] { std::string b = bytes; b[8] = static_cast<char>(0xFF); b[9] = 0x7F; return b; }()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = dir.file(std::string("bad_") + c.name + ".dbf");
    wbtest::writeBytes(p, c.content);
    handler.faults.clear();
    EXPECT_FALSE(ws.open(p));
    ASSERT_EQ(handler.faults.size(), 1u);
    EXPECT_EQ(handler.faults[0].genCode, wb::gencode::Corruption);
    EXPECT_NE(handler.faults[0].description.find(p), std::string::npos);
    EXPECT_FALSE(ws.current().isOpen());
  }
  // A damaged index: reported when opened, and a garbage page deep inside does not hang.
  ASSERT_TRUE(ws.open(good, "", true));
  addCodes({"A", "B"});
  // 3000 bytes of one repeated value stand in for an index header, and the open refuses them.
  wbtest::writeBytes(dir.file("bad.ntx"), std::string(3000, '\x07'));
  handler.faults.clear();
  EXPECT_FALSE(ws.current().orders().open({dir.file("bad.ntx")}));
  EXPECT_TRUE(handler.saw(wb::gencode::Corruption));
}

TEST_F(EngineTest, DamagedIndexPagesEndNavigationCleanly) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items"), "", true));
  std::vector<std::string> many;
  // 500 keys are enough to give the root more than one child to rewrite.
  for (int i = 0; i < 500; ++i) many.push_back(std::to_string(100000 + i));
  addCodes(many);
  ASSERT_TRUE(ws.current().orders().create(dir.file("items"), "CODE", wbtest::charKey(ws, "CODE")));
  ws.close();
  // Point every child of the root at the root itself: a loop in the tree.
  std::string ntx = wbtest::readBytes(dir.file("items.ntx"));
  // The root page offset is read from the two header bytes at offset 4, low byte first.
  std::uint32_t root = static_cast<unsigned char>(ntx[4]) | (static_cast<unsigned char>(ntx[5]) << 8);
  for (int j = 0; j < 30; ++j) {
    // Each of the root's first 30 entry offsets is read from the page, and the root's own offset
    // is written into the 4 bytes at that entry.
    int at = static_cast<unsigned char>(ntx[root + 2 + 2 * j]) | (static_cast<unsigned char>(ntx[root + 3 + 2 * j]) << 8);
    std::memcpy(&ntx[root + at], &root, 4);
  }
  wbtest::writeBytes(dir.file("items.ntx"), ntx);
  ws.setKeyCompiler([this](const std::string& text) { return wbtest::charKey(ws, text); });
  ASSERT_TRUE(ws.open(dir.file("items"), "", true));
  Area& a = ws.current();
  handler.faults.clear();
  // A walk either way ends on the phantom record, with the damage reported
  // as a corruption of the index file, long before it could have visited
  // every row twice; so does a seek.
  struct Walk { const char* name; long step; } walks[] = {{"forward", 1}, {"backward", -1}};
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.name);
    handler.faults.clear();
    ASSERT_TRUE(a.orders().open({dir.file("items.ntx")})) << "the damage lies below the root: the open takes the file";
    ASSERT_NE(a.orders().controllingIndex(), nullptr);
    if (w.step > 0) a.goTop(); else a.goBottom();
    int steps = 0;
    // 1000 steps is twice the 500 rows, so a walk that reaches the cap is taken to be looping.
    while (!a.eof() && !a.bof() && steps < 1000) {
      a.skip(w.step);
      ++steps;
    }
    EXPECT_LT(steps, 1000) << "the walk did not end";
    EXPECT_TRUE(a.eof()) << "ended at record " << a.recNo() << " after " << steps << " steps";
    EXPECT_TRUE(handler.saw(wb::gencode::Corruption));
    bool named = false;
    for (const auto& f : handler.faults) named = named || f.description.find("items.ntx") != std::string::npos;
    EXPECT_TRUE(named) << "the fault names the index file";
  }
  handler.faults.clear();
  // The index is opened again so the seek starts fresh after the walks.
  a.orders().open({dir.file("items.ntx")});
  EXPECT_FALSE(a.seek(KeyValue::character("1002")));
  EXPECT_TRUE(a.eof());
  EXPECT_TRUE(handler.saw(wb::gencode::Corruption));
}

TEST_F(EngineTest, RecordCountFollowsTheRecordsThatAreThere) {
  std::string p = makeItems();
  ASSERT_TRUE(ws.open(p, "", true));
  addCodes({"A", "B", "C"});
  ws.close();
  std::string bytes = wbtest::readBytes(p);
  // The count in the header, the 4 bytes at offset 4, is overwritten; the count that opens is the
  // number of whole records in the file, so 1 and 9 both give 3, and cutting 20 bytes off the end
  // drops the last record, leaving 2.
  struct Case { const char* name; std::uint32_t header; std::size_t cut; long want; } cases[] = {
      {"header says fewer", 1, 0, 3},
      {"header says more", 9, 0, 3},
      {"last record cut short", 3, 20, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = bytes.substr(0, bytes.size() - c.cut);
    std::memcpy(&b[4], &c.header, 4);
    wbtest::writeBytes(p, b);
    // Each case writes its bytes over the same file, so one case's change never carries into the
    // next.
    ASSERT_TRUE(ws.open(p));
    EXPECT_EQ(ws.current().recCount(), c.want);
    EXPECT_EQ(codesInOrder().size(), static_cast<std::size_t>(c.want));
    ws.close();
  }
}

TEST(DefaultFaultHandler, SilentCasesShowNothingOthersAreReported) {
  DefaultFaultHandler h;
  // Sharing violation, access denied and append-lock faults are silent; a missing file and
  // corruption are not.
  struct Case { int gen, os; bool silent; } cases[] = {
      {wb::gencode::Open, wb::oscode::SharingViolation, true}, {wb::gencode::Open, wb::oscode::AccessDenied, true},
      {wb::gencode::AppendLock, 0, true},                      {wb::gencode::Open, wb::oscode::FileNotFound, false},
      {wb::gencode::Corruption, 0, false},
  };
  for (auto& c : cases) {
    wb::FaultRecord f;
    f.genCode = c.gen;
    f.osCode = c.os;
    EXPECT_EQ(isSilentNetFault(f), c.silent) << c.gen << "/" << c.os;
    ::testing::internal::CaptureStderr();
    // Every fault is answered Default, and only the non-silent ones write to stderr.
    EXPECT_EQ(h.handle(f), wb::FaultAnswer::Default);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().empty(), c.silent) << c.gen << "/" << c.os;
  }
}

// Negative numbers are stored digit by digit below every positive key; the
// digit 9 has the lowest byte of all, so -9 and -19.5 are where a wrong
// mapping of that one digit shows.
TEST_F(EngineTest, NegativeNumericKeysWithTheDigitNineSortByValue) {
  const std::vector<double> values = {-19.5, -9, 9, -90, -10, -8.99, 0, -1, 19.5, -0.9, -99.9, 0.9, -18.5, -19.4, -29};
  for (int dec : {0, 1, 2}) {
    SCOPED_TRACE("decimals " + std::to_string(dec));
    std::vector<std::pair<std::string, double>> keyed;
    // Only the key bytes are sorted; the value travels with them so the order can be checked.
    for (double v : values) keyed.push_back({keyBytes(KeyValue::numeric(v, 8, dec)), v});
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 1; i < keyed.size(); ++i) {
      // Values are compared as they round at the key's decimals, so two that round to the same
      // number may come in either order: at 0 decimals -8.99 and -9 both become -9.
      double a = std::round(keyed[i - 1].second * std::pow(10, dec)), b = std::round(keyed[i].second * std::pow(10, dec));
      EXPECT_LE(a, b) << keyed[i - 1].second << " sorts after " << keyed[i].second;
    }
  }
  // The same through an index over a table.
  expectSortedThroughAnIndex(*this, values);
  Area& a = ws.current();
  for (double q : {-9.0, -19.5, -99.9}) {
    EXPECT_TRUE(a.seek(KeyValue::numeric(q))) << q;
    EXPECT_DOUBLE_EQ(a.getNum(a.fieldIndex("QTY")), q);
  }
}

// A negative value that shows as zero at the key's decimals (a tiny amount,
// or the noise of a computed value) is zero for the index: it gets the zero
// key, sorts with 0 and is found by SEEK 0, never a "negative zero" apart.
TEST_F(EngineTest, NegativeValuesThatRoundToZeroGetTheZeroKey) {
  // In doubles 0.3 - 0.1 - 0.2 comes out a tiny amount below zero, as the assertion checks.
  const double noise = 0.3 - 0.1 - 0.2;  // a little below zero
  ASSERT_LT(noise, 0);
  struct Case { double value; int width, dec; } cases[] = {
      {-0.001, 8, 2}, {-0.004, 10, 2}, {-0.4, 6, 0}, {noise, 10, 3}, {-0.0004, 10, 3}, {-0.0, 8, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyBytes(KeyValue::numeric(c.value, c.width, c.dec)), keyBytes(KeyValue::numeric(0, c.width, c.dec)))
        << c.value << " at " << c.width << "," << c.dec;
  }
  // Through an index of two decimals: the rounded-away rows sit between -1 and 1
  // with the true zero, in record order, and SEEK 0 lands on the first of them.
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items"), "", true));
  Area& a = ws.current();
  const int qty = a.fieldIndex("QTY");
  // Records 1 to 5 hold 1, -0.004, -1, 0 and the noise; at two decimals records 2, 4 and 5 share
  // the zero key.
  for (double q : {1.0, -0.004, -1.0, 0.0, noise}) {
    ASSERT_TRUE(a.append());
    a.putNum(qty, q);
  }
  ASSERT_TRUE(a.orders().create(dir.file("items_qty"), "QTY", wbtest::numKey(ws, "QTY", 10, 2)));
  std::vector<long> order;
  for (a.goTop(); !a.eof(); a.skip(1)) order.push_back(a.recNo());
  // -1 (record 3) first, the three zero keys in record order, then 1 (record 1).
  EXPECT_EQ(order, (std::vector<long>{3, 2, 4, 5, 1}));
  ASSERT_TRUE(a.seek(KeyValue::numeric(0, 10, 2)));
  // A seek on 0 stops on the first zero key in the index, record 2, whose stored value is still
  // -0.004.
  EXPECT_EQ(a.recNo(), 2);
  EXPECT_DOUBLE_EQ(a.getNum(qty), -0.004);
}

// In a shared open pages are read without a lock while they are cached; a
// count that met a page not yet cached is redone under the lock, and the
// partial sums of the first try must not be kept.
