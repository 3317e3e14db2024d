// The runtime wires the engine, the evaluator and table access together:
// index keys compiled from their texts, fields read and written by alias from
// expressions, table functions callable from expressions, settings in the
// variable store.
#include "data/runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/memvars_sink.h"
#include "shell/settings.h"
#include "support/recorders.h"

namespace fs = std::filesystem;
using namespace wb;

namespace {

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("wbrt_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    folder = dir.string() + "/";
    rt.vars().declarePublic("CDRV1", Value(folder));
  }
  void TearDown() override {
    rt.tables().closeAll();
    fs::remove_all(dir);
  }
  Value eval(const std::string& text) {
    EvalResult r = rt.eval().eval(text);
    EXPECT_TRUE(r.ok) << text;
    return r.value;
  }
  void makeTickets() {
    ASSERT_TRUE(rt.tables().createTable(folder + "WData", {{"TICKET", 'C', 10, 0},
                                                           {"DATE", 'D', 8, 0},
                                                           {"TIME", 'C', 8, 0},
                                                           {"GROSS", 'N', 10, 3}}));
  }

  wbtest::RecordingMessages messages;
  Runtime rt{messages};
  fs::path dir;
  std::string folder;
};

TEST_F(RuntimeTest, IndexKeyFromTextOrdersRowsAndExpressionsReachFields) {
  makeTickets();
  ASSERT_TRUE(rt.access().OPEN(folder, "WData", "dtos(date)+time+ticket", false, "WData", "WData"));
  struct Row { const char* ticket; const char* date; const char* time; double gross; } rows[] = {
      {"0000000003", "20170712", "14:05:09", 3}, {"0000000001", "20160101", "08:00:00", 1},
      {"0000000002", "20170712", "09:00:00", 2}};
  for (const Row& r : rows) {
    ASSERT_TRUE(rt.access().ADD_REC(0));
    dbf::Area& a = rt.tables().current();
    a.putChar(a.fieldIndex("TICKET"), r.ticket);
    a.putDate(a.fieldIndex("DATE"), r.date);
    a.putChar(a.fieldIndex("TIME"), r.time);
    a.putNum(a.fieldIndex("GROSS"), r.gross);
    a.commit();
    a.unlock();
  }
  rt.tables().current().goTop();
  std::string order;
  while (!rt.tables().current().eof()) {
    order += eval("wdata->ticket").str().substr(9);
    rt.tables().current().skip();
  }
  EXPECT_EQ(order, "123");

  // Seek on the key made by the same text; fields read by alias, assigned by alias.
  rt.tables().current().seekBytes("2017071214:05:09");
  ASSERT_TRUE(rt.tables().current().found());
  EXPECT_EQ(eval("wdata->gross").n(), 3);
  ASSERT_TRUE(rt.access().REC_LOCK(0));
  eval("wdata->gross := 12.5");
  rt.tables().current().unlock();
  EXPECT_EQ(eval("str(wdata->gross, 10, 3)").str(), "    12.500");
  EXPECT_EQ(eval("dtoc(wdata->date)").str(), "12/07/2017");
}

TEST_F(RuntimeTest, TableFunctionsAreCallableFromExpressions) {
  ASSERT_TRUE(rt.tables().createTable(folder + "consec", {{"CSNO", 'N', 12, 0}}));
  rt.tables().select(0);
  ASSERT_TRUE(rt.tables().open(folder + "consec"));
  ASSERT_TRUE(rt.tables().current().append());
  rt.tables().current().putNum(0, 41);
  rt.tables().current().commit();
  rt.tables().closeAll();
  makeTickets();
  ASSERT_TRUE(eval("OPEN(CDRV1, \"WData\", \"dtos(date)+time+ticket\", .F., \"WData\", \"WData\")").log());
  EXPECT_EQ(eval("CONSEC()").str(), "0000000041");
  EXPECT_EQ(eval("CONSEC()").str(), "0000000042");
  EXPECT_EQ(eval("alias()").str(), "WData");
}

TEST_F(RuntimeTest, MissingTableShowsTheLabelledMessage) {
  rt.vars().declarePublic("MMESS_NOTFOUND", Value("ไม่พบแฟ้ม"));
  EXPECT_FALSE(rt.access().OPEN(folder, "Nothing", "code", false, "Nothing", "Nothing"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], "File Section|Nothing : ไม่พบแฟ้ม");
}

TEST_F(RuntimeTest, SettingsLandInTheVariableStore) {
  MemVarsSink sink(rt.vars());
  std::string ini = folder + "KOVRA.INI";
  loadSettings(ini, sink);
  EXPECT_TRUE(fs::exists(ini));
  EXPECT_TRUE(rt.vars().find("CLANG")->isNum());
  // The built-in language is Thai.
  EXPECT_EQ(eval("MMENU_FILE").str(), "ส่วนจัดการแฟ้มข้อมูล");
  EXPECT_EQ(rt.labels().label("MMENU_FILE", "x"), "ส่วนจัดการแฟ้มข้อมูล");
}

}  // namespace

// A key compiled from its text gives the bytes the evaluator gives for the
// same text, for keys read straight from the record (fields and DTOS of
// date fields, also stored dates that are no valid date) and for every
// other key, on each table it meets.
TEST_F(RuntimeTest, CompiledKeysGiveTheEvaluatorsBytes) {
  ASSERT_TRUE(rt.tables().createTable(folder + "T1", {{"TICKET", 'C', 10, 0},
                                                      {"DATE", 'D', 8, 0},
                                                      {"TIME", 'C', 8, 0},
                                                      {"GROSS", 'N', 10, 3},
                                                      {"CODE", 'C', 5, 0}}));
  ASSERT_TRUE(rt.tables().createTable(folder + "T2", {{"TICKET", 'C', 12, 0}, {"DATE", 'C', 8, 0}}));
  auto& ws = rt.tables();
  ws.select(1);
  ASSERT_TRUE(ws.open(folder + "T1", "", true));
  dbf::Area& a = ws.current();
  const char* dates[] = {"20170712", "", "2017ab01", "20170230", "00000000", "99991231", "1999 1 1", "20241301"};
  long n = 0;
  for (const char* d : dates) {
    ASSERT_TRUE(a.append());
    a.putChar(a.fieldIndex("TICKET"), "T" + std::to_string(++n));
    a.putChar(a.fieldIndex("DATE"), d);  // the bytes as stored, valid or not
    a.putChar(a.fieldIndex("TIME"), "0" + std::to_string(n) + ":00:00");
    a.putNum(a.fieldIndex("GROSS"), 10.5 * static_cast<double>(n));
    a.putChar(a.fieldIndex("CODE"), n % 2 ? "AB" : "");
  }
  a.commit();
  ws.select(2);
  ASSERT_TRUE(ws.open(folder + "T2", "", true));
  ASSERT_TRUE(ws.current().append());
  ws.current().putChar(0, "OTHER");
  ws.current().putChar(1, "20170712");
  rt.vars().declarePublic("CODE", Value("VAR"));

  auto evaluated = [&](const std::string& text) {
    EvalResult r = rt.eval().eval(text);
    if (!r.ok) return std::string("C");  // a key that cannot be evaluated is empty
    switch (r.value.type()) {
      case ValueType::Character: return "C" + r.value.str();
      case ValueType::Date: return "D" + dtos(r.value.date());
      case ValueType::Numeric: return "N" + dbf::keyBytes(dbf::KeyValue::numeric(r.value.n(), r.value.num().width > 0 ? r.value.num().width : 10, r.value.num().decimals));
      case ValueType::Logical: return std::string("C") + (r.value.log() ? "T" : "F");
      default: return std::string("C");
    }
  };
  auto compiled = [&](dbf::KeyFn& fn) {
    dbf::KeyValue k = fn();
    const char kind = k.kind == dbf::KeyValue::Kind::Character ? 'C' : k.kind == dbf::KeyValue::Kind::Date ? 'D' : 'N';
    return kind + dbf::keyBytes(k);
  };
  const char* keys[] = {"dtos(date)+time+ticket", " DTOS( date ) +TIME", "ticket", "code+ticket", "dtos(date)", "date",
                        "gross", "upper(code)", "ticket+gross", "ticket+nil", "time+code"};
  for (const char* text : keys) {
    dbf::KeyFn fn = rt.compileKey(text);
    for (int area : {1, 2, 1}) {
      ws.select(area);
      dbf::Area& t = ws.current();
      for (t.goTop(); !t.eof(); t.skip(1))
        EXPECT_EQ(compiled(fn), evaluated(text)) << text << " in area " << area << ", record " << t.recNo();
    }
  }
  rt.installFaultHandler(nullptr);
}

// An index built from a key of fields takes the keys straight from the
// records, and only rows whose stored date is not its own DTOS (and the
// first row, whose key gives the key size) go through the key function: the
// file is byte for byte the one the function alone builds, for dates valid,
// blank and broken, Thai and high bytes, blank texts, a field at the
// record's end, and a first row of either kind. Keys that are not fields of
// their kind go through the function row by row.
TEST_F(RuntimeTest, IndexBuiltStraightFromFieldsIsTheKeyFunctionsIndex) {
  struct DateCase {
    const char* stored;
    bool itsOwnDtos;
  };
  const DateCase dates[] = {{"20170712", true},  {"", false},         {"2017ab01", false}, {"20170230", false},
                            {"00000000", false}, {"99991231", true},  {"1999 1 1", false}, {"20240229", true},
                            {"20230229", false}, {"00010101", true},  {"20241301", false}, {"2024123 ", false},
                            {"19000229", false}, {"20000229", true},  {"20241131", false}, {"20241130", true}};
  const char* names[] = {"\xC3\xB6\xBA\xC3\xC3\xB7\xD8\xA1", "", "ABC", "\xE0\xB8\xA3\xE0\xB8\x96", "\xFF\x80 z",
                         "abc"};
  struct KeyCase {
    const char* text;
    bool straight;  // fields of their kind: keys taken from the records
    bool dated;     // with a DTOS() term
  };
  const KeyCase keys[] = {{"dtos(date)+time+ticket", true, true}, {"ticket", true, false},
                          {"code+name+ticket", true, false},      {"DTOS( date ) + NAME", true, true},
                          {"time+code", true, false},             {"dtos(date)", true, true},
                          {"date", false, false},                 {"gross", false, false},
                          {"upper(name)+ticket", false, false}};
  const long n = 101;
  for (int firstPlain : {1, 0}) {
    SCOPED_TRACE(firstPlain ? "first date valid" : "first date blank");
    auto& ws = rt.tables();
    ws.closeAll();
    const std::string table = folder + "K" + std::to_string(firstPlain);
    // TICKET is the last field: its bytes end the record.
    ASSERT_TRUE(ws.createTable(table, {{"CODE", 'C', 5, 0},
                                       {"DATE", 'D', 8, 0},
                                       {"TIME", 'C', 8, 0},
                                       {"GROSS", 'N', 10, 3},
                                       {"NAME", 'C', 12, 0},
                                       {"TICKET", 'C', 10, 0}}));
    ws.select(1);
    ASSERT_TRUE(ws.open(table, "", true));
    dbf::Area& a = ws.current();
    long fallbacks = 0;  // rows after the first whose date is not its own DTOS
    for (long i = 0; i < n; ++i) {
      const DateCase& d = dates[static_cast<std::size_t>(i + (firstPlain ? 0 : 1)) % std::size(dates)];
      ASSERT_TRUE(a.append());
      a.putChar(a.fieldIndex("CODE"), i % 3 ? "C" + std::to_string(i % 7) : "");
      a.putChar(a.fieldIndex("DATE"), d.stored);  // the bytes as stored, valid or not
      a.putChar(a.fieldIndex("TIME"), i % 5 ? "1" + std::to_string(i % 4) + ":00:00" : "");
      a.putNum(a.fieldIndex("GROSS"), (i % 2 ? -10.25 : 10.5) * static_cast<double>(i % 9));
      a.putChar(a.fieldIndex("NAME"), names[static_cast<std::size_t>(i) % std::size(names)]);
      a.putChar(a.fieldIndex("TICKET"), std::to_string(1000 - i % 50));
      if (i > 0 && !d.itsOwnDtos) ++fallbacks;
    }
    ASSERT_TRUE(a.commit());
    auto bytesOf = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const KeyCase& k : keys) {
      SCOPED_TRACE(k.text);
      const dbf::KeyFn compiled = rt.compileKey(k.text);
      if (k.straight) ASSERT_NE(compiled.fields(), nullptr);
      const auto described = compiled.fields() ? std::make_shared<dbf::FieldKey>(*compiled.fields()) : nullptr;
      // The calls of the two builds differ by the rows taken straight (the
      // open after a build may call the function as well, alike for both).
      long calls = 0, plainCalls = 0;
      const dbf::KeyFn counted([&] { ++calls; return compiled(); }, described);
      const dbf::KeyFn plain = [&] { ++plainCalls; return compiled(); };
      ASSERT_TRUE(a.orders().create(folder + "S.ntx", k.text, counted));
      ASSERT_TRUE(a.orders().create(folder + "P.ntx", k.text, plain));
      const std::string built = bytesOf(folder + "S.ntx");
      EXPECT_GT(built.size(), 1024u);
      EXPECT_EQ(built, bytesOf(folder + "P.ntx"));
      EXPECT_GE(plainCalls, n);
      EXPECT_EQ(plainCalls - calls, !k.straight ? 0 : k.dated ? n - 1 - fallbacks : n - 1);
    }
  }
}

namespace {

// Faults of the table driver carry the driver's number for their kind, so
// the error text reads "DBFNTX/1001 Open error", not "DBFNTX/0".
TEST_F(RuntimeTest, EngineFaultsCarryTheDriversSubCodes) {
  wbtest::RecordingFaults faults;
  rt.installFaultHandler(&faults);
  makeTickets();
  rt.tables().select(0);
  EXPECT_FALSE(rt.tables().open(folder + "Missing"));
  rt.tables().select(0);
  EXPECT_FALSE(rt.access().REC_LOCK(1));  // no table in the area
  ASSERT_TRUE(rt.access().OPEN(folder, "WData", "ticket", false, "WData", "WData"));
  dbf::Area& w = rt.tables().current();
  ASSERT_TRUE(rt.access().ADD_REC(0));
  w.unlock();
  EXPECT_FALSE(w.putNum(w.fieldIndex("GROSS"), 1));  // a write without the record's lock
  rt.installFaultHandler(nullptr);
  ASSERT_EQ(faults.faults.size(), 3u);
  const int want[] = {1001, 2001, 1022};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(faults.faults[i].subsystem, "DBFNTX") << i;
    EXPECT_EQ(faults.faults[i].subCode, want[i]) << faults.faults[i].description;
  }
}

}  // namespace
