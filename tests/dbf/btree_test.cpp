// The NTX B-tree against an ordered set over many random inserts and deletes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "data/dbf/ntx.h"
#include "dbf/tmpdir.h"
#include "support/test_seed.h"

using wb::dbf::IndexEntry;
using wb::dbf::NtxIndex;

namespace {

using Model = std::set<std::pair<std::string, std::uint32_t>>;

// Returns a key exactly `size` characters long. Its first `used` characters (1 to size) are drawn
// from 'A' to 'F', and the rest stay blank. For example, size 12 with used 3 gives three letters
// followed by nine blanks.
std::string randomKey(std::mt19937& rng, int size) {
  // Few distinct prefixes, so duplicates and shared prefixes are common.
  std::string k(static_cast<std::size_t>(size), ' ');
  int used = std::uniform_int_distribution<int>(1, size)(rng);
  for (int i = 0; i < used; ++i) k[static_cast<std::size_t>(i)] = static_cast<char>('A' + std::uniform_int_distribution<int>(0, 5)(rng));
  return k;
}

// Compares the index with the model. check() must report no fault, and the entry count it gives
// through n must match both count() and the model's size. The first and last entries must match
// too. Then each probe tests lowerBound, next, prev and position against the model.
void expectAgrees(NtxIndex& x, const Model& m, std::mt19937& rng, int probes) {
  long n = -1;
  ASSERT_EQ(x.check(&n), "");
  ASSERT_EQ(n, static_cast<long>(m.size()));
  ASSERT_EQ(x.count(), static_cast<long>(m.size()));
  IndexEntry e;
  if (m.empty()) {
    EXPECT_FALSE(x.first(e));
    return;
  }
  ASSERT_TRUE(x.first(e));
  EXPECT_EQ(std::make_pair(e.key, e.rec), *m.begin());
  ASSERT_TRUE(x.last(e));
  EXPECT_EQ(std::make_pair(e.key, e.rec), *m.rbegin());
  for (int p = 0; p < probes; ++p) {
    // lower bound on a random prefix
    std::string probe = randomKey(rng, x.keySize()).substr(0, std::uniform_int_distribution<std::size_t>(1, 4)(rng));
    // The model's answer for lowerBound is the first entry, in (key, record) order, whose leading
    // probe.size() characters are not below the probe.
    auto it = std::find_if(m.lower_bound({probe, 0}), m.end(), [&](auto& v) { return v.first.compare(0, probe.size(), probe) >= 0; });
    bool got = x.lowerBound(probe, e);
    ASSERT_EQ(got, it != m.end()) << probe;
    if (got) {
      EXPECT_EQ(std::make_pair(e.key, e.rec), *it);
    }
    // neighbours and position of a random existing entry
    auto at = m.begin();
    // Picks a random existing entry, so that next and prev start from a pair that is really in the
    // tree.
    std::advance(at, std::uniform_int_distribution<std::size_t>(0, m.size() - 1)(rng));
    IndexEntry cur{at->first, at->second};
    auto nx = std::next(at);
    ASSERT_EQ(x.next(cur, e), nx != m.end());
    if (nx != m.end()) {
      EXPECT_EQ(std::make_pair(e.key, e.rec), *nx);
    }
    ASSERT_EQ(x.prev(cur, e), at != m.begin());
    if (at != m.begin()) {
      EXPECT_EQ(std::make_pair(e.key, e.rec), *std::prev(at));
    }
    // Only every eighth probe checks position. The position is counted from 1, so the first entry
    // is 1.
    if (p % 8 == 0) {
      EXPECT_EQ(x.position(cur), std::distance(m.begin(), at) + 1);
    }
  }
}

}  // namespace

TEST(NtxBTree, RandomInsertsAndDeletesMatchOrderedSet) {
  wbtest::TempDir dir;
  std::string path = dir.file("rand.ntx");
  std::vector<IndexEntry> none;
  std::string err;
  const int ks = 12;
  ASSERT_TRUE(NtxIndex::build(path, "KEY", ks, 0, none, err)) << err;
  NtxIndex x;
  ASSERT_TRUE(x.open(path, false, err)) << err;
  const unsigned seed = wbtest::testSeed(20261214u, "keys");
  SCOPED_TRACE(wbtest::seedTrace(seed));
  std::mt19937 rng(seed);
  Model m;
  std::uint32_t nextRec = 1;
  // Grow to 100,000 keys with some deletes mixed in, then shrink to empty.
  const int target = 100000;
  int step = 0;
  while (static_cast<int>(m.size()) < target) {
    // While the set is not empty, three draws in ten delete an entry and the rest insert one.
    bool del = !m.empty() && std::uniform_int_distribution<int>(0, 9)(rng) < 3;
    if (del) {
      // Takes the entry at or after a random key, or the first entry when the key is past the end.
      // The removed pair always exists, so remove must succeed.
      auto it = m.lower_bound({randomKey(rng, ks), 0});
      if (it == m.end()) it = m.begin();
      ASSERT_TRUE(x.remove(it->first, it->second));
      m.erase(it);
    } else {
      std::string k = randomKey(rng, ks);
      // Record numbers rise from 1, so equal keys still form distinct pairs in both the tree and
      // the model.
      x.insert(k, nextRec);
      m.insert({k, nextRec++});
    }
    if (++step % 20000 == 0) expectAgrees(x, m, rng, 200);
  }
  expectAgrees(x, m, rng, 500);
  // A walk in key order gives exactly the model.
  IndexEntry e;
  auto it = m.begin();
  // next reads its start from e and writes the following entry back into e.
  for (bool ok = x.first(e); ok; ok = x.next(e, e), ++it) {
    ASSERT_NE(it, m.end());
    ASSERT_EQ(std::make_pair(e.key, e.rec), *it);
  }
  EXPECT_EQ(it, m.end());
  // Removing an absent entry changes nothing.
  EXPECT_FALSE(x.remove(std::string(ks, 'Z'), 1));
  // Reopen from disk and compare again.
  x.close();
  ASSERT_TRUE(x.open(path, true, err)) << err;
  expectAgrees(x, m, rng, 200);
  step = 0;
  while (!m.empty()) {
    auto at = m.begin();
    // Even steps remove one of the first 51 entries, or of fewer when fewer remain; odd steps
    // remove the last entry. Either way the shrinking works on both ends of the tree.
    std::advance(at, std::uniform_int_distribution<std::size_t>(0, std::min<std::size_t>(m.size() - 1, 50))(rng) % m.size());
    if (step % 2) at = std::prev(m.end());
    ASSERT_TRUE(x.remove(at->first, at->second));
    m.erase(at);
    if (++step % 25000 == 0) expectAgrees(x, m, rng, 100);
  }
  expectAgrees(x, m, rng, 0);
}

TEST(NtxBTree, BulkBuildIsAValidTreeForEverySize) {
  wbtest::TempDir dir;
  const unsigned seed = wbtest::testSeed(7u, "keys");
  SCOPED_TRACE(wbtest::seedTrace(seed));
  std::mt19937 rng(seed);
  // Each size is bulk-built into its own file, with 26-character keys and records numbered 1 to n
  // in input order. The sizes run from an empty index up to 20000 entries.
  for (int n : {0, 1, 2, 25, 26, 27, 100, 701, 702, 703, 5000, 20000}) {
    std::string path = dir.file("b" + std::to_string(n) + ".ntx");
    std::vector<IndexEntry> es;
    Model m;
    for (int i = 0; i < n; ++i) {
      std::string k = randomKey(rng, 26);
      es.push_back({k, static_cast<std::uint32_t>(i + 1)});
      m.insert({k, i + 1});
    }
    std::string err;
    ASSERT_TRUE(NtxIndex::build(path, "KEY", 26, 0, es, err)) << err;
    NtxIndex x;
    ASSERT_TRUE(x.open(path, false, err)) << err;
    SCOPED_TRACE(n);
    expectAgrees(x, m, rng, 50);
  }
}
