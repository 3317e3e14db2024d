// Thousands of damaged copies of a table and of its indexes (one built in
// bulk, one grown by inserts): bytes flipped, files truncated, ranges cut out
// or zeroed, pages copied over others, page loops, garbage appended. Each copy
// is opened shared or exclusive, walked from the top to the end, every key
// is sought, and a row is appended. Every copy must give a fault that names
// the table or the index, or exactly the rows the file holds; never a crash, a
// hang, a row silently missing, or a saved row overwritten. Eight shards of
// the same run, so ctest spreads them over the processors.
#include <cstring>
#include <random>
#include <set>
#include <sstream>

#include "dbf/engine_fixture.h"
#include "support/test_seed.h"

using namespace wb::dbf;

namespace {

constexpr int kRows = 150;
constexpr int kShards = 8;
constexpr int kVariantsPerShard = 600;

std::uint32_t get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, &b[at], 4);
  return v;
}
unsigned get16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

// The pages of a sound index with their depth and the offsets above them.
struct PageInfo {
  std::uint32_t off;
  std::vector<std::uint32_t> ancestors;
  bool leaf;
  int items;
};

std::vector<PageInfo> pagesOf(const std::string& ntx) {
  std::vector<PageInfo> out;
  std::vector<PageInfo> todo{{get32(ntx, 4), {}, false, 0}};
  while (!todo.empty()) {
    PageInfo p = todo.back();
    todo.pop_back();
    p.items = static_cast<int>(get16(ntx, p.off));
    std::uint32_t first = get32(ntx, p.off + get16(ntx, p.off + 2));
    p.leaf = first == 0;
    if (!p.leaf)
      for (int j = 0; j <= p.items; ++j) {
        PageInfo c{get32(ntx, p.off + get16(ntx, p.off + 2 + 2 * j)), p.ancestors, false, 0};
        c.ancestors.push_back(p.off);
        todo.push_back(c);
      }
    out.push_back(p);
  }
  return out;
}

struct Sources {
  wbtest::TempDir dir;
  std::string dbf, bulk, grown;
  std::vector<std::string> keys;  // keys[i] is the key of record i + 1
  std::size_t headerLen = 0, recLen = 0;
  Sources() {
    Workspace ws;
    ws.setKeyCompiler([&ws](const std::string& t) { return wbtest::charKey(ws, t); });
    std::string p = dir.file("t.dbf");
    if (!ws.createTable(p, {{"KEY", 'C', 8, 0}, {"NAME", 'C', 20, 0}, {"QTY", 'N', 8, 2}})) return;
    ws.open(p, "", true);
    Area& a = ws.current();
    a.orders().create(dir.file("grown"), "KEY");
    for (int i = 0; i < kRows; ++i) {
      std::string k = "K" + std::to_string(1000 + (i * 37) % kRows);
      keys.push_back(k + std::string(8 - k.size(), ' '));
      a.append();
      a.putChar(0, k);
      a.putChar(1, "name of " + k);
      a.putNum(2, i * 1.25);
    }
    a.commit();
    a.orders().create(dir.file("bulk"), "KEY");
    ws.closeAll();
    dbf = wbtest::readBytes(p);
    bulk = wbtest::readBytes(dir.file("bulk.ntx"));
    grown = wbtest::readBytes(dir.file("grown.ntx"));
    headerLen = get16(dbf, 8);
    recLen = get16(dbf, 10);
  }
};

Sources& sources() {
  static Sources s;
  return s;
}

// One way of damaging a file, described for the failure message.
std::string damage(std::string& b, bool index, std::mt19937& rng, std::string& what) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::ostringstream w;
  int kind = static_cast<int>(pick(index ? 8 : 6));
  switch (kind) {
    case 0:
    case 1: {  // flip bits in a few bytes (twice as likely as the rest)
      std::size_t n = 1 + pick(3);
      w << "flip";
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t at = pick(b.size());
        auto mask = static_cast<char>(1 + pick(255));
        b[at] = static_cast<char>(b[at] ^ mask);
        w << " @" << at << "^" << (static_cast<int>(mask) & 0xFF);
      }
      break;
    }
    case 2: {
      std::size_t to = pick(b.size());
      w << "truncate to " << to;
      b.resize(to);
      break;
    }
    case 3: {
      std::size_t from = pick(b.size()), len = 1 + pick(std::min<std::size_t>(3000, b.size() - from));
      w << "cut " << len << " bytes at " << from;
      b.erase(from, len);
      break;
    }
    case 4: {
      std::size_t from = pick(b.size()), len = 1 + pick(std::min<std::size_t>(1500, b.size() - from));
      w << "zero " << len << " bytes at " << from;
      std::memset(&b[from], 0, len);
      break;
    }
    case 5: {
      std::size_t len = 1 + pick(2000);
      w << "append " << len << " garbage bytes";
      for (std::size_t i = 0; i < len; ++i) b.push_back(static_cast<char>(pick(256)));
      break;
    }
    case 6: {  // one page copied over another
      std::size_t pages = b.size() / 1024;
      std::size_t from = 1 + pick(pages - 1), to = 1 + pick(pages - 1);
      w << "page " << from << " copied over page " << to;
      std::memcpy(&b[to * 1024], &b[from * 1024], 1024);
      break;
    }
    default: {  // a loop: a child pointer aimed at the page itself or a page above it
      std::vector<PageInfo> pages = pagesOf(b);
      const PageInfo& p = pages[pick(pages.size())];
      std::vector<std::uint32_t> targets = p.ancestors;
      targets.push_back(p.off);
      std::uint32_t target = targets[pick(targets.size())];
      if (p.leaf) {  // every item of a leaf gets the left page, so the page still decodes
        for (int j = 0; j <= p.items; ++j) std::memcpy(&b[p.off + get16(b, p.off + 2 + 2 * j)], &target, 4);
        w << "leaf " << p.off << " points at " << target;
      } else {
        int j = static_cast<int>(pick(static_cast<std::size_t>(p.items) + 1));
        std::memcpy(&b[p.off + get16(b, p.off + 2 + 2 * j)], &target, 4);
        w << "page " << p.off << " item " << j << " points at " << target;
      }
      break;
    }
  }
  what = w.str();
  return what;
}

struct DamageFuzz : ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(DamageFuzz, EveryDamagedCopyIsReportedOrReadCorrectly) {
  Sources& src = sources();
  ASSERT_EQ(src.keys.size(), static_cast<std::size_t>(kRows));
  // Each shard has its own seed; WB_TEST_SEED replaces the base 7919.
  const unsigned base = wbtest::testSeed(7919u, "damage");
  SCOPED_TRACE(wbtest::seedTrace(base));
  std::mt19937 rng(base * static_cast<unsigned>(GetParam() + 1));
  wbtest::TempDir dir;
  const std::string dbfPath = dir.file("t.dbf"), bulkPath = dir.file("bulk.ntx"), grownPath = dir.file("grown.ntx");
  int reported = 0, clean = 0;
  for (int v = 0; v < kVariantsPerShard; ++v) {
    const int target = static_cast<int>(std::uniform_int_distribution<int>(0, 2)(rng));  // dbf, bulk, grown
    const bool exclusive = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
    std::string dbf = src.dbf, bulk = src.bulk, grown = src.grown, what;
    std::string& victim = target == 0 ? dbf : (target == 1 ? bulk : grown);
    damage(victim, target != 0, rng, what);
    const std::string damagedPath = target == 0 ? dbfPath : (target == 1 ? bulkPath : grownPath);
    const std::string orderPath = target == 2 ? grownPath : (target == 1 ? bulkPath : (v % 2 ? bulkPath : grownPath));
    SCOPED_TRACE("shard " + std::to_string(GetParam()) + " variant " + std::to_string(v) + ": " +
                 (target == 0 ? "table " : target == 1 ? "bulk index " : "grown index ") + what +
                 (exclusive ? " (exclusive)" : " (shared)"));
    wbtest::writeBytes(dbfPath, dbf);
    wbtest::writeBytes(bulkPath, bulk);
    wbtest::writeBytes(grownPath, grown);

    Workspace ws;
    wbtest::RecordingHandler handler(ws);
    ws.setFaultHandler(&handler);
    ws.setKeyCompiler([&ws](const std::string& t) { return wbtest::charKey(ws, t); });
    std::vector<std::pair<long, std::string>> walked;  // record number and record bytes
    std::vector<long> soughtAt(kRows, -2);
    bool walkEnded = true;
    if (ws.open(dbfPath, "", exclusive)) {
      Area& a = ws.current();
      a.orders().open({orderPath});
      long steps = 0;
      for (a.goTop(); !a.eof(); a.skip(1)) {
        if (++steps > 3 * kRows + 10) {
          walkEnded = false;
          break;
        }
        std::string rec;
        for (int f = 0; f < 3; ++f) rec += a.getChar(f);
        walked.push_back({a.recNo(), rec});
      }
      for (int i = 0; i < kRows; ++i) soughtAt[static_cast<std::size_t>(i)] = a.seek(KeyValue::character(src.keys[i])) ? a.recNo() : -1;
      if (a.append()) {
        a.putChar(0, "NEWKEY");
        a.unlock();
      }
    }
    ws.closeAll();
    ASSERT_TRUE(walkEnded) << "the walk did not end";

    bool isReported = false;
    for (auto& f : handler.faults)
      if (f.fileName == damagedPath || f.fileName == dbfPath || f.fileName == orderPath ||
          f.description.find(damagedPath) != std::string::npos)
        isReported = true;
    // No saved row is ever overwritten, whether the damage was reported or not.
    std::string after = wbtest::readBytes(dbfPath);
    if (dbf.size() >= src.headerLen) {
      std::size_t whole = src.headerLen + (dbf.size() - src.headerLen) / src.recLen * src.recLen;
      ASSERT_GE(after.size(), whole);
      EXPECT_EQ(after.compare(8, whole - 8, dbf, 8, whole - 8), 0) << "saved bytes were overwritten";
      EXPECT_EQ(after.compare(0, 1, dbf, 0, 1), 0);
    }
    if (isReported) {
      ++reported;
      continue;
    }
    ++clean;
    // Not reported: exactly the rows the file holds, each once in key order,
    // and every key found on its own record.
    std::set<long> seen;
    std::string prevKey;
    for (auto& [rec, bytes] : walked) {
      EXPECT_TRUE(seen.insert(rec).second) << "record " << rec << " walked twice";
      ASSERT_GE(rec, 1);
      std::size_t at = src.headerLen + static_cast<std::size_t>(rec - 1) * src.recLen + 1;
      ASSERT_LE(at + bytes.size(), dbf.size());
      EXPECT_EQ(bytes, dbf.substr(at, bytes.size())) << "record " << rec << " read wrongly";
      EXPECT_LE(prevKey, bytes.substr(0, 8)) << "out of key order at record " << rec;
      prevKey = bytes.substr(0, 8);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRows)) << "rows silently missing";
    for (int i = 0; i < kRows; ++i) EXPECT_EQ(soughtAt[static_cast<std::size_t>(i)], i + 1) << "key " << src.keys[i];
    if (HasFailure()) return;
  }
  RecordProperty("reported", reported);
  RecordProperty("clean", clean);
  EXPECT_GT(reported, kVariantsPerShard / 4);
}

INSTANTIATE_TEST_SUITE_P(Shards, DamageFuzz, ::testing::Range(0, kShards));
