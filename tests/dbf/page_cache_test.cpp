// The index page cache over a large index shared by two opens: pages read
// ahead in blocks never outlive a change by the other open, nor a change by
// the same open, and every walk and seek agrees with an ordered set.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "data/dbf/ntx.h"
#include "dbf/tmpdir.h"
#include "support/test_seed.h"

using wb::dbf::IndexEntry;
using wb::dbf::NtxIndex;

namespace {

using Model = std::set<std::pair<std::string, std::uint32_t>>;

std::string keyOf(std::mt19937& rng) {
  std::string k(12, ' ');
  for (char& c : k) c = static_cast<char>('A' + rng() % 20);
  return k;
}

void expectWalkIs(NtxIndex& x, const Model& m) {
  IndexEntry e;
  auto it = m.begin();
  long walked = 0;
  for (bool ok = x.first(e); ok; ok = x.next(e, e), ++it, ++walked) {
    ASSERT_NE(it, m.end()) << "more entries than the model";
    ASSERT_EQ(std::make_pair(e.key, e.rec), *it) << "at " << walked;
  }
  EXPECT_EQ(it, m.end()) << "walked " << walked << " of " << m.size();
  EXPECT_FALSE(x.damaged()) << x.damageText();
}

}  // namespace

TEST(NtxPageCache, PagesReadAheadFollowEveryChangeOfEitherOpen) {
  wbtest::TempDir dir;
  const unsigned seed = wbtest::testSeed(64u, "keys");
  SCOPED_TRACE(wbtest::seedTrace(seed));
  std::mt19937 rng(seed);
  std::vector<IndexEntry> es;
  Model m;
  std::uint32_t rec = 0;
  for (int i = 0; i < 20000; ++i) {
    es.push_back({keyOf(rng), ++rec});
    m.insert({es.back().key, rec});
  }
  const std::string path = dir.file("big.ntx");
  std::string err;
  ASSERT_TRUE(NtxIndex::build(path, "KEY", 12, 0, es, err)) << err;
  NtxIndex a, b;
  ASSERT_TRUE(a.open(path, true, err)) << err;
  ASSERT_TRUE(b.open(path, true, err)) << err;
  expectWalkIs(a, m);  // a now holds every page, most of them read in blocks
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The other open splits and empties pages all over the tree.
    for (int i = 0; i < 1500; ++i) {
      std::string k = keyOf(rng);
      b.insert(k, ++rec);
      m.insert({k, rec});
    }
    for (int i = 0; i < 700; ++i) {
      auto it = m.lower_bound({keyOf(rng), 0});
      if (it == m.end()) continue;
      ASSERT_TRUE(b.remove(it->first, it->second));
      m.erase(it);
    }
    expectWalkIs(a, m);
    // Then this open changes pages it holds, and reads others around them.
    for (int i = 0; i < 300; ++i) {
      std::string k = keyOf(rng);
      a.insert(k, ++rec);
      m.insert({k, rec});
      IndexEntry e;
      std::string probe = keyOf(rng);
      auto it = m.lower_bound({probe, 0});
      ASSERT_EQ(a.lowerBound(probe, e), it != m.end());
      if (it != m.end()) { EXPECT_EQ(std::make_pair(e.key, e.rec), *it); }
    }
    expectWalkIs(a, m);
    expectWalkIs(b, m);
    EXPECT_EQ(a.check(), "");
  }
}
