// The bounded stock of decoded index pages: over an index of many more pages
// than the cache keeps decoded (a small stock; keys of 250 bytes: two
// entries a page, a deep tree), pages are evicted and decoded again from the blocks read ahead, and
// no page that this open changed, nor one another open changed, is ever
// served from an old image: every walk, seek and count agrees with an
// ordered set.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "data/dbf/ntx.h"
#include "dbf/tmpdir.h"
#include "support/test_seed.h"

using wb::dbf::IndexEntry;
using wb::dbf::NtxIndex;

namespace {

constexpr int kKeySize = 250;
using Model = std::set<std::pair<std::string, std::uint32_t>>;

std::string keyOf(std::mt19937& rng) {
  std::string k(kKeySize, ' ');
  for (int i = 0; i < 6; ++i) k[static_cast<std::size_t>(i)] = static_cast<char>('A' + rng() % 26);
  k[kKeySize - 1] = static_cast<char>('a' + rng() % 26);  // the last byte counts too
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
  EXPECT_EQ(x.count(), static_cast<long>(m.size()));
  EXPECT_FALSE(x.damaged()) << x.damageText();
}

void expectSeeksAgree(NtxIndex& x, const Model& m, std::mt19937& rng, int n) {
  for (int i = 0; i < n; ++i) {
    const std::string probe = keyOf(rng);
    auto it = m.lower_bound({probe, 0});
    IndexEntry e;
    ASSERT_EQ(x.lowerBound(probe, e), it != m.end()) << "seek " << i;
    if (it != m.end()) { ASSERT_EQ(std::make_pair(e.key, e.rec), *it) << "seek " << i; }
  }
}

}  // namespace

TEST(NtxPageStock, EvictedPagesComeBackAsTheyStandAfterEitherOpensChanges) {
  wbtest::TempDir dir;
  const unsigned seed = wbtest::testSeed(250u, "keys");
  SCOPED_TRACE(wbtest::seedTrace(seed));
  std::mt19937 rng(seed);
  std::vector<IndexEntry> es;
  Model m;
  std::uint32_t rec = 0;
  // Two entries a page: about 1,500 leaves, 24 times what stays decoded.
  constexpr std::size_t kStock = 64;
  const int entries = 3000;
  for (int i = 0; i < entries; ++i) {
    es.push_back({keyOf(rng), ++rec});
    m.insert({es.back().key, rec});
  }
  const std::string path = dir.file("deep.ntx");
  std::string err;
  ASSERT_TRUE(NtxIndex::build(path, "KEY", kKeySize, 0, es, err)) << err;
  NtxIndex a, b;
  ASSERT_TRUE(a.open(path, true, err)) << err;
  ASSERT_TRUE(b.open(path, true, err)) << err;
  a.keepDecodedPages(kStock);
  b.keepDecodedPages(kStock);
  ASSERT_EQ(a.maxItems(), 2);
  expectWalkIs(a, m);  // every page decoded once; the stock is trimmed as it goes
  // Between operations the stock stays near its size (what one operation
  // decoded on top: a descent of a deep tree).
  EXPECT_LE(a.decodedPages(), kStock + 32);
  expectSeeksAgree(a, m, rng, 1000);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // This open changes pages all over the tree, reading others between its
    // changes, so that the stock is trimmed while it holds changed pages.
    for (int i = 0; i < 600; ++i) {
      std::string k = keyOf(rng);
      a.insert(k, ++rec);
      m.insert({k, rec});
      if (i % 3 == 0) {
        auto it = m.lower_bound({keyOf(rng), 0});
        if (it != m.end()) {
          ASSERT_TRUE(a.remove(it->first, it->second));
          m.erase(it);
        }
      }
      if (i % 200 == 199) expectWalkIs(a, m);
    }
    expectSeeksAgree(a, m, rng, 1000);
    expectWalkIs(a, m);
    // Then the other open changes the file: every page and block is dropped.
    for (int i = 0; i < 300; ++i) {
      std::string k = keyOf(rng);
      b.insert(k, ++rec);
      m.insert({k, rec});
    }
    expectWalkIs(a, m);
    expectSeeksAgree(a, m, rng, 1000);
  }
  EXPECT_EQ(a.check(), "");
  expectWalkIs(b, m);
  // The writer keeps the pages it added past the end of its blocks decoded
  // until another open's change drops them; still far fewer than the index has.
  EXPECT_LE(b.decodedPages(), 3 * kStock);
}
