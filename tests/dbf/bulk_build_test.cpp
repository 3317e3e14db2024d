// The bulk index build orders keys byte by byte as unsigned bytes, then by
// record number, for every key size: short keys, keys that end at or just
// past a multiple of 8 bytes, long ones; bytes above 0x7F and zeros; equal
// keys given in any record order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <set>

#include "data/dbf/io_faults.h"
#include "data/dbf/ntx.h"
#include "dbf/tmpdir.h"
#include "support/test_seed.h"

using wb::dbf::IndexEntry;
using wb::dbf::NtxIndex;

TEST(NtxBulkBuild, OrdersByUnsignedBytesThenRecordForEveryKeySize) {
  wbtest::TempDir dir;
  const unsigned seed = wbtest::testSeed(25u, "keys");
  SCOPED_TRACE(wbtest::seedTrace(seed));
  std::mt19937 rng(seed);
  // Few byte values, so that keys share long prefixes and many are equal.
  const char bytes[] = {'\0', ' ', '0', 'A', '\x7F', '\x80', '\xE0', '\xFF'};
  for (int ks : {1, 3, 7, 8, 9, 15, 16, 17, 23, 24, 25, 26, 31, 33, 64, 250}) {
    SCOPED_TRACE(ks);
    const int n = 3000;
    std::vector<IndexEntry> es;
    std::set<std::pair<std::string, std::uint32_t>> model;  // std::string compares bytes as unsigned
    std::vector<std::uint32_t> recs(n);
    for (int i = 0; i < n; ++i) recs[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i + 1);
    std::shuffle(recs.begin(), recs.end(), rng);
    for (int i = 0; i < n; ++i) {
      std::string k(static_cast<std::size_t>(ks), ' ');
      // Most keys differ only near their end, some only before it.
      const int from = std::uniform_int_distribution<int>(0, 1)(rng) ? std::max(0, ks - 3) : 0;
      for (int j = from; j < ks; ++j)
        k[static_cast<std::size_t>(j)] = bytes[std::uniform_int_distribution<int>(0, 7)(rng)];
      es.push_back({k, recs[static_cast<std::size_t>(i)]});
      model.insert({k, recs[static_cast<std::size_t>(i)]});
    }
    const std::string path = dir.file("k" + std::to_string(ks) + ".ntx");
    std::string err;
    ASSERT_TRUE(NtxIndex::build(path, "KEY", ks, 0, es, err)) << err;
    NtxIndex x;
    ASSERT_TRUE(x.open(path, false, err)) << err;
    EXPECT_EQ(x.check(), "");
    IndexEntry e;
    auto it = model.begin();
    long walked = 0;
    for (bool ok = x.first(e); ok; ok = x.next(e, e), ++it, ++walked) {
      ASSERT_NE(it, model.end());
      ASSERT_EQ(std::make_pair(e.key, e.rec), *it) << "at " << walked;
    }
    EXPECT_EQ(walked, n);
  }
}

// Many keys are sorted in pieces side by side: keys held whole in their sort
// items and longer ones, with long runs of equal keys (equal keys given in
// any record order), come out in (key, record) order all the same.
TEST(NtxBulkBuild, ManyKeysSortedInPiecesComeOutInOrder) {
  wbtest::TempDir dir;
  const unsigned seed = wbtest::testSeed(70u, "keys");
  SCOPED_TRACE(wbtest::seedTrace(seed));
  std::mt19937 rng(seed);
  const char bytes[] = {' ', '0', '9', 'A', '\x80', '\xFF'};
  for (int ks : {12, 30}) {
    SCOPED_TRACE(ks);
    const int n = 70000;  // cut in four pieces
    std::vector<IndexEntry> es;
    std::vector<std::pair<std::string, std::uint32_t>> model;
    std::vector<std::uint32_t> recs(n);
    for (int i = 0; i < n; ++i) recs[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i + 1);
    std::shuffle(recs.begin(), recs.end(), rng);
    for (int i = 0; i < n; ++i) {
      std::string k(static_cast<std::size_t>(ks), ' ');
      // Differences at the start, past the first 24 bytes and at the end.
      for (int j : {0, 5, ks - 3, ks - 1})
        k[static_cast<std::size_t>(j)] = bytes[std::uniform_int_distribution<int>(0, 5)(rng)];
      es.push_back({k, recs[static_cast<std::size_t>(i)]});
      model.emplace_back(k, recs[static_cast<std::size_t>(i)]);
    }
    std::sort(model.begin(), model.end());
    const std::string path = dir.file("m" + std::to_string(ks) + ".ntx");
    std::string err;
    ASSERT_TRUE(NtxIndex::build(path, "KEY", ks, 0, es, err)) << err;
    NtxIndex x;
    ASSERT_TRUE(x.open(path, false, err)) << err;
    IndexEntry e;
    std::size_t walked = 0;
    for (bool ok = x.first(e); ok; ok = x.next(e, e), ++walked) {
      ASSERT_LT(walked, model.size());
      ASSERT_EQ(std::make_pair(e.key, e.rec), model[walked]) << "at " << walked;
    }
    EXPECT_EQ(walked, model.size());
  }
}

// An index of megabytes is made and written in pieces, the header
// last: it walks like the model, and a failed write leaves no file.
TEST(NtxBulkBuild, ALargeIndexWrittenInPiecesIsWholeOrAbsent) {
  wbtest::TempDir dir;
  const unsigned seed = wbtest::testSeed(2025u, "keys");
  SCOPED_TRACE(wbtest::seedTrace(seed));
  std::mt19937 rng(seed);
  const int ks = 250;  // two keys a page: many pages from few keys
  const int n = 14000;
  std::vector<IndexEntry> es;
  std::set<std::pair<std::string, std::uint32_t>> model;
  for (int i = 0; i < n; ++i) {
    std::string k(static_cast<std::size_t>(ks), ' ');
    for (int j = 0; j < 6; ++j) k[static_cast<std::size_t>(ks - 6 + j)] = static_cast<char>('A' + rng() % 4);
    es.push_back({k, static_cast<std::uint32_t>(n - i)});
    model.insert({k, static_cast<std::uint32_t>(n - i)});
  }
  const std::string path = dir.file("big.ntx");
  std::string err;
  long writes = 0;
  {
    wb::dbf::IoFaults counting;
    ASSERT_TRUE(NtxIndex::build(path, "KEY", ks, 0, es, err)) << err;
    writes = counting.count(wb::dbf::IoCall::Write);
  }
  EXPECT_GT(std::filesystem::file_size(path), std::uintmax_t{8} << 20);
  NtxIndex x;
  ASSERT_TRUE(x.open(path, false, err)) << err;
  EXPECT_EQ(x.check(), "");
  IndexEntry e;
  auto it = model.begin();
  long walked = 0;
  for (bool ok = x.first(e); ok; ok = x.next(e, e), ++it, ++walked) {
    ASSERT_NE(it, model.end());
    ASSERT_EQ(std::make_pair(e.key, e.rec), *it) << "at " << walked;
  }
  EXPECT_EQ(walked, n);
  x.close();
  // The first write, one in the middle, the last piece, the header.
  for (long k : {1L, writes / 2, writes - 1, writes}) {
    SCOPED_TRACE(k);
    const std::string other = dir.file("fail" + std::to_string(k) + ".ntx");
    wb::dbf::IoFaults f({wb::dbf::failAt(wb::dbf::IoCall::Write, k, ENOSPC)});
    EXPECT_FALSE(NtxIndex::build(other, "KEY", ks, 0, es, err));
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(other));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.str()), {}), 1);  // no temporary left
}
