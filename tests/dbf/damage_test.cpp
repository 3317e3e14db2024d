// Damaged, cut, deleted and replaced files, failing writes and error numbers:
// every case ends in a fault that names the file, never in rows shown as
// missing, rows overwritten, a crash or an endless retry.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "data/dbf/default_fault_handler.h"
#include "dbf/engine_fixture.h"

using namespace wb::dbf;
using wbtest::EngineTest;

namespace {

struct DamageTest : EngineTest {
  DamageTest() {
    ws.setKeyCompiler([this](const std::string& text) { return wbtest::charKey(ws, text); });
  }
  // A table of `n` rows with keys K10000.. in a scattered order, and its index
  // grown by inserts (not bulk built), closed.
  void makeGrownTable(int n) {
    std::string p = makeItems("grown");
    ASSERT_TRUE(ws.open(p));
    ASSERT_TRUE(ws.current().orders().create(dir.file("grown"), "CODE", wbtest::charKey(ws, "CODE")));
    std::vector<std::string> codes;
    for (int i = 0; i < n; ++i) codes.push_back("K" + std::to_string(10000 + (i * 7919) % n));
    addCodes(codes);
    ws.closeAll();
  }
  void openGrown(bool exclusive = false) {
    ASSERT_TRUE(ws.open(dir.file("grown"), "", exclusive));
    ASSERT_TRUE(ws.current().orders().open({dir.file("grown.ntx")}));
  }
  bool faultNames(const std::string& file, int gen = wb::gencode::Corruption) const {
    for (auto& f : handler.faults)
      if (f.genCode == gen && f.fileName == file && f.description.find(file) != std::string::npos) return true;
    return false;
  }
  std::uint32_t headerCount(const std::string& path) {
    std::string b = wbtest::readBytes(path);
    std::uint32_t h = 0;
    std::memcpy(&h, &b[4], 4);
    return h;
  }
};

}  // namespace

TEST_F(DamageTest, AnIndexCutBelowItsRootIsReportedNotShownAsNoRows) {
  makeGrownTable(400);
  std::string ntx = dir.file("grown.ntx");
  std::string bytes = wbtest::readBytes(ntx);
  std::uint32_t root = 0;
  std::memcpy(&root, &bytes[4], 4);
  ASSERT_GT(root, 1024u);
  // Keep the header and the root page; every page below the root is gone.
  std::string cut = bytes.substr(0, 1024);
  cut += std::string(root - 1024, '\0');
  cut += bytes.substr(root, 1024);
  wbtest::writeBytes(ntx, cut);
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    handler.faults.clear();
    openGrown(exclusive);
    Area& a = ws.current();
    a.goTop();
    EXPECT_TRUE(faultNames(ntx)) << "GO TOP";
    EXPECT_TRUE(a.eof());
    handler.faults.clear();
    EXPECT_FALSE(a.seek(KeyValue::character("K10007")));
    EXPECT_TRUE(faultNames(ntx)) << "SEEK";
    handler.faults.clear();
    long before = a.recCount();
    EXPECT_FALSE(a.append());  // nothing is written through a damaged index
    EXPECT_TRUE(faultNames(ntx)) << "APPEND";
    EXPECT_EQ(a.recCount(), before);
    ws.closeAll();
  }
  // Rebuilding the index is the way out.
  ASSERT_TRUE(ws.open(dir.file("grown"), "", true));
  ASSERT_TRUE(ws.current().orders().create(dir.file("grown"), "CODE", wbtest::charKey(ws, "CODE")));
  EXPECT_EQ(codesInOrder().size(), 400u);
}

TEST_F(DamageTest, LoopsBetweenPagesAreDamageNotTheEndOfTheRows) {
  makeGrownTable(400);
  std::string ntx = dir.file("grown.ntx");
  const std::string good = wbtest::readBytes(ntx);
  std::uint32_t root = 0;
  std::memcpy(&root, &good[4], 4);
  auto itemAt = [&](const std::string& b, std::uint32_t page, int j) {
    return page + (static_cast<unsigned char>(b[page + 2 + 2 * j]) | (static_cast<unsigned char>(b[page + 3 + 2 * j]) << 8));
  };
  auto childOf = [&](const std::string& b, std::uint32_t page, int j) {
    std::uint32_t c = 0;
    std::memcpy(&c, &b[itemAt(b, page, j)], 4);
    return c;
  };
  int rootItems = static_cast<unsigned char>(good[root]) | (static_cast<unsigned char>(good[root + 1]) << 8);
  ASSERT_GE(rootItems, 1);
  std::uint32_t left = childOf(good, root, 0), right = childOf(good, root, rootItems);
  struct Case {
    const char* name;
    std::uint32_t page;
    int item;
    std::uint32_t target;
  } cases[] = {
      {"root's last child is the root", root, rootItems, root},
      {"root's first child is the root", root, 0, root},
      {"a leaf-level page points back to the root", left, 0, root},
      {"two pages point at each other", right, 0, left},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = good;
    std::memcpy(&b[itemAt(b, c.page, c.item)], &c.target, 4);
    // A leaf gets left pages on every item, so the page still decodes.
    if (childOf(good, c.page, 0) == 0) {
      int n = static_cast<unsigned char>(b[c.page]) | (static_cast<unsigned char>(b[c.page + 1]) << 8);
      for (int j = 0; j <= n; ++j) std::memcpy(&b[itemAt(b, c.page, j)], &c.target, 4);
    }
    wbtest::writeBytes(ntx, b);
    handler.faults.clear();
    openGrown();
    Area& a = ws.current();
    long rows = 0;
    for (a.goTop(); !a.eof() && rows < 1000; a.skip(1)) ++rows;
    a.goBottom();
    for (long i = 0; i < 1000 && !a.bof() && !a.eof(); ++i) a.skip(-1);
    a.seek(KeyValue::character("K10399"));
    a.seek(KeyValue::character("K10000"));
    EXPECT_TRUE(faultNames(ntx)) << rows << " rows walked";
    ws.closeAll();
  }
}

// A bit flip in the header's record count must never make an append write
// over a saved record: the append takes the larger of the header's count and
// the file's, and reports the disagreement.
TEST_F(DamageTest, AHeaderCountBelowTheFileNeverLetsAnAppendOverwrite) {
  std::string p = makeItems();
  ASSERT_TRUE(ws.open(p, "", true));
  std::vector<std::string> codes;
  for (int i = 0; i < 300; ++i) codes.push_back("R" + std::to_string(1000 + i));
  addCodes(codes);
  ws.closeAll();
  const std::string good = wbtest::readBytes(p);
  const std::size_t headerLen = static_cast<unsigned char>(good[8]) | (static_cast<unsigned char>(good[9]) << 8);
  const std::size_t recLen = static_cast<unsigned char>(good[10]) | (static_cast<unsigned char>(good[11]) << 8);
  const std::size_t records = 300u * recLen;  // every record's bytes, checked unchanged after the append
  for (int bit = 0; bit < 32; ++bit) {
    for (bool exclusive : {false, true}) {
      SCOPED_TRACE("bit " + std::to_string(bit) + (exclusive ? " exclusive" : " shared"));
      std::string b = good;
      b[4 + bit / 8] = static_cast<char>(b[4 + bit / 8] ^ (1 << (bit % 8)));
      std::uint32_t flipped = 0;
      std::memcpy(&flipped, &b[4], 4);
      wbtest::writeBytes(p, b);
      handler.faults.clear();
      ASSERT_TRUE(ws.open(p, "", exclusive));
      Area& a = ws.current();
      const bool added = static_cast<bool>(a.append());
      if (added) {
        EXPECT_EQ(a.recNo(), 301);
        a.putChar(0, "NEW");
        a.unlock();
      }
      ws.closeAll();
      std::string after = wbtest::readBytes(p);
      ASSERT_GE(after.size(), headerLen + records);
      EXPECT_EQ(after.compare(headerLen, records, good, headerLen, records), 0) << "a saved record was overwritten";
      if (flipped < 300) {
        EXPECT_TRUE(added);
        EXPECT_TRUE(faultNames(p)) << "the disagreement is reported";
        EXPECT_EQ(headerCount(p), 301u);
      } else {
        EXPECT_FALSE(added);  // a header beyond the file is damage: nothing is written
        EXPECT_TRUE(faultNames(p));
      }
    }
  }
}

TEST_F(DamageTest, ATableCutWhileOpenIsAFaultNotABusError) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    std::string p = makeItems();
    ASSERT_TRUE(ws.open(p, "", exclusive));
    addCodes({"A", "B"});
    Area& a = ws.current();
    ASSERT_EQ(::truncate(p.c_str(), 0), 0);
    handler.faults.clear();
    EXPECT_FALSE(a.append());
    EXPECT_TRUE(faultNames(p));
    a.goTop();
    a.skip(1);
    EXPECT_TRUE(a.eof());
    ws.closeAll();
  }
}

// The header page of a shared index is mapped; another process cutting the
// file below it must give a fault naming the index, not a bus error.
TEST_F(DamageTest, AnIndexCutWhileOpenIsAFaultNotABusError) {
  for (std::int64_t keep : {0, 512}) {
    SCOPED_TRACE(keep);
    makeGrownTable(50);
    openGrown();
    Area& a = ws.current();
    const std::string ntx = dir.file("grown.ntx");
    ASSERT_EQ(::truncate(ntx.c_str(), keep), 0);
    handler.faults.clear();
    a.goTop();
    EXPECT_TRUE(a.eof());
    EXPECT_TRUE(faultNames(ntx)) << "GO TOP";
    handler.faults.clear();
    EXPECT_FALSE(a.seek(KeyValue::character("K10007")));
    EXPECT_TRUE(faultNames(ntx)) << "SEEK";
    handler.faults.clear();
    EXPECT_FALSE(a.append());
    ws.closeAll();
    std::filesystem::remove(ntx);
    std::filesystem::remove(dir.file("grown.dbf"));
  }
}

TEST_F(DamageTest, ATableDeletedOrReplacedWhileOpenRefusesAppends) {
  struct Case {
    const char* name;
    void (*change)(const std::string& path, const std::string& other);
  } cases[] = {
      {"deleted", [](const std::string& p, const std::string&) { ::unlink(p.c_str()); }},
      {"replaced", [](const std::string& p, const std::string& other) { ::rename(other.c_str(), p.c_str()); }},
      {"renamed away", [](const std::string& p, const std::string&) { ::rename(p.c_str(), (p + ".gone").c_str()); }},
      {"renamed away and replaced",
       [](const std::string& p, const std::string& other) {
         ::rename(p.c_str(), (p + ".gone").c_str());
         ::rename(other.c_str(), p.c_str());
       }},
  };
  for (bool network : {false, true})
  for (auto& c : cases) {
    ::setenv("WB_NETWORK_SAFE", network ? "1" : "0", 1);
    SCOPED_TRACE(std::string(c.name) + (network ? " (network path)" : " (local path)"));
    std::string p = makeItems();
    std::string other = makeItems("other");
    ASSERT_TRUE(ws.open(p));
    addCodes({"A"});
    c.change(p, other);
    handler.faults.clear();
    EXPECT_EQ(ws.current().append(), Outcome::Failed);
    EXPECT_TRUE(faultNames(p, wb::gencode::Write));
    ws.closeAll();
    std::filesystem::remove(p);
    std::filesystem::remove(p + ".gone");
    ::unsetenv("WB_NETWORK_SAFE");
  }
}

// A layout that does not hold is damage, refused with a fault naming the
// file, never read as rows (a width changed by one flipped byte would shift
// every later field and show wrong values). ITEMS: CODE C6 NAME C20 QTY
// N10.3 DAY D OK L; descriptor i starts at 32 + 32 * i.
TEST_F(DamageTest, FieldLayoutsThatDoNotHoldAreRefusedNamingTheFile) {
  struct Case {
    const char* name;
    int at;  // byte offset in the header
    char value;
  } cases[] = {
      {"widths that do not add up", 32 + 32 * 1 + 16, 8},   // NAME 20 -> 8
      {"a zero width", 32 + 32 * 0 + 16, 0},                // CODE 6 -> 0, NAME 20 -> 26 keeps the sum
      {"decimals above the width", 32 + 32 * 2 + 17, 12},  // QTY N10.3 -> N10.12
      {"a field without a name", 32 + 32 * 3 + 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = makeItems();
    std::string bytes = wbtest::readBytes(p);
    bytes[static_cast<std::size_t>(c.at)] = c.value;
    if (std::string(c.name) == "a zero width") bytes[32 + 32 * 1 + 16] = 26;
    wbtest::writeBytes(p, bytes);
    handler.faults.clear();
    EXPECT_FALSE(ws.open(p));
    EXPECT_TRUE(faultNames(p)) << (handler.faults.empty() ? "no fault" : handler.faults.front().description);
    ws.closeAll();
  }
}

// An index whose key names a field the table does not have (a field renamed
// by damage) is refused when it is opened, with a fault naming the index.
TEST_F(DamageTest, AKeyNamingAFieldThatIsNotThereIsRefusedNamingTheFile) {
  makeGrownTable(10);
  std::string bytes = wbtest::readBytes(dir.file("grown.dbf"));
  ASSERT_EQ(bytes.substr(32, 4), "CODE");
  bytes[35] = 'X';  // CODE -> CODX
  wbtest::writeBytes(dir.file("grown.dbf"), bytes);
  handler.faults.clear();
  ASSERT_TRUE(ws.open(dir.file("grown")));
  EXPECT_FALSE(ws.current().orders().open({dir.file("grown.ntx")}));
  EXPECT_TRUE(faultNames(dir.file("grown.ntx"))) << (handler.faults.empty() ? "no fault" : handler.faults.front().description);
  EXPECT_EQ(ws.current().orders().count(), 0);
  // Keys of other shapes are read as they should: functions, text constants, aliases.
  std::vector<Field> fields(2);
  fields[0].name = "DATE";
  fields[1].name = "TICKET";
  EXPECT_EQ(unknownKeyField("dtos(date)+ticket", fields), "");
  EXPECT_EQ(unknownKeyField("UPPER( Ticket ) + 'X Y' + \"Z\" + STR(12.5) + M->NAME", fields), "");
  EXPECT_EQ(unknownKeyField("dtos(date)+time+ticket", fields), "time");
}

// Error numbers the engine passes on are ones the handler knows; none of the
// I/O errors can pass for "access denied" (a silent, retried case).
TEST(OsCodes, EveryErrorNumberMapsToAKnownKind) {
  const std::set<int> known = {0,  wb::oscode::FileNotFound, wb::oscode::PathNotFound, wb::oscode::TooManyOpenFiles,
                               wb::oscode::AccessDenied, wb::oscode::InvalidHandle, wb::oscode::NotEnoughMemory,
                               wb::oscode::WriteFault, wb::oscode::ReadFault, wb::oscode::LockViolation,
                               wb::oscode::NetNameDeleted, wb::oscode::FileExists, wb::oscode::DiskFull,
                               wb::oscode::InvalidName};
  for (int e = 0; e < 200; ++e)
    for (bool w : {false, true}) EXPECT_EQ(known.count(osCodeFor(e, w)), 1u) << "errno " << e;
  EXPECT_EQ(osCodeFor(EIO, false), wb::oscode::ReadFault);
  EXPECT_EQ(osCodeFor(EIO, true), wb::oscode::WriteFault);
  EXPECT_EQ(osCodeFor(ENOSPC, true), wb::oscode::DiskFull);
  EXPECT_EQ(osCodeFor(EACCES), wb::oscode::AccessDenied);
  EXPECT_EQ(osCodeFor(ENOENT), wb::oscode::FileNotFound);
  wb::FaultRecord f;
  f.genCode = wb::gencode::Open;
  f.canDefault = true;
  f.osCode = osCodeFor(EIO);
  EXPECT_FALSE(isSilentNetFault(f));
}

