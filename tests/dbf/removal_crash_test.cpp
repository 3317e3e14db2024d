// A station that dies in the middle of removing keys from an index (a
// removal that borrows an entry from the left or the right sibling through
// the parent, that merges two pages, that replaces an entry of an inner page
// by its neighbour from a leaf, or that takes a level off the tree) must not
// lose a key it did not remove, nor show one twice: whatever page write it
// dies after, every reader meets each remaining key once, and the next
// writer leaves a sound tree. Pages that merges freed and splits take again
// never leave the free list naming a page in use. Long keys (one item to half
// a page) are in the table too: there a borrow or merge cut short may leave a
// page that reads as empty.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/dbf/io_faults.h"
#include "data/dbf/ntx.h"
#include "dbf/engine_fixture.h"
#include "support/bounded_wait.h"

using namespace wb::dbf;

namespace {

// A key of 100 bytes: 8 items to a page (4 at least), so a few hundred keys
// make a tree of three levels. A key of 220 bytes: 2 items to a page (1 at
// least), so a page left without its one item borrows or merges.
constexpr int kWide = 100, kLong = 220;
std::string wideKey(long n, int width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "K%06ld", n);
  return std::string(digits) + std::string(static_cast<std::size_t>(width) - 7, 'x');
}

// Each key's record number is its number: every entry is told apart by either.
IndexEntry entryOf(long n, int width) { return IndexEntry{wideKey(n, width), static_cast<std::uint32_t>(n + 1)}; }

struct RemovalCase {
  const char* name;
  long keys;                 // keys 0..keys-1 bulk-built (every page full)
  std::vector<long> thinned;  // removed before the station that dies starts
  std::vector<long> removed;  // removed one by one by the station that dies (a key added: see added)
  int width = kWide;          // the key's size
};

// A step of the station that dies which adds key n back.
long added(long n) { return -n - 1; }
long keyOfStep(long step) { return step < 0 ? -step - 1 : step; }

std::vector<long> addedBack(long from, long to) {
  std::vector<long> v;
  for (long n = from; n < to; ++n) v.push_back(added(n));
  return v;
}

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

std::vector<long> range(long from, long to, long step = 1) {
  std::vector<long> v;
  for (long n = from; step > 0 ? n < to : n > to; n += step) v.push_back(n);
  return v;
}

// A tree whose pages are about half full: removals soon merge pages, and
// merges soon take a page from the level above.
std::vector<long> everyOther(long keys) { return range(1, keys, 2); }

std::vector<RemovalCase> removalCases() {
  return {
      // The rightmost leaf has only a left sibling: it borrows from it until
      // that one is at half, then they merge; its inner entries are replaced
      // by their left neighbours on the way down.
      {"FromTheTopBorrowingLeft", 728, {}, range(727, 713, -1)},
      // The leftmost leaf has only a right sibling.
      {"FromTheBottomBorrowingRight", 728, {}, range(0, 14)},
      // Inner entries (in a full tree every ninth key is one: 71 and 80 are
      // right of the leaves 63..70 and 72..79) taken out once their leaf is
      // at half: the entry is replaced by the leaf's last key, and the leaf
      // then borrows through that same parent page.
      {"InnerEntriesAfterTheirLeaves", 728, {}, {63, 64, 65, 66, 71, 72, 73, 74, 75, 80, 62, 61, 53}},
      // A half-full tree: removals merge at once, and merges of inner pages follow.
      {"MergesUpToTheRoot", 728, everyOther(728), range(420, 360, -2)},
      // A tree of two levels that loses its root level.
      {"TheTreeLosesALevel", 90, {}, range(0, 16)},
      // Merges put pages on the free list; keys added back split pages that
      // are taken from it again.
      {"FreedPagesTakenAgain", 728, range(100, 400), addedBack(100, 150)},
      // Long keys: a leaf left empty borrows its sibling's one spare entry, from
      // the left or the right, or merges; a full tree of four levels holds 80.
      {"LongKeysBorrowingLeft", 80, {}, range(79, 65, -1), kLong},
      {"LongKeysBorrowingRight", 80, {}, range(0, 14), kLong},
      {"LongKeysMergingUpToTheRoot", 80, everyOther(80), range(40, 20, -2), kLong},
  };
}

// In a child process: removes `removed` one by one, writing each number to
// `out` once its removal is written whole; ends as if killed after `budget`
// writes to the index file. A station that hangs ends itself (SIGALRM).
[[noreturn]] void removeUntilKilled(const std::string& path, const std::vector<long>& removed, int width, long budget,
                                    int out) {
  ::alarm(120);
  IoFault f = killAfter(IoCall::Write, budget);
  f.pathSuffix = ".ntx";
  IoFaults dying({f});
  NtxIndex x;
  std::string error;
  if (!x.open(path, true, error)) ::_exit(2);
  for (long step : removed) {
    const IndexEntry e = entryOf(keyOfStep(step), width);
    if (step < 0)
      x.insert(e.key, e.rec);
    else if (!x.remove(e.key, e.rec))
      ::_exit(3);
    if (x.damaged()) ::_exit(3);
    const std::string line = std::to_string(step) + "\n";
    if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
  }
  ::_exit(0);
}

// What every reader must agree on: the walk forward and back, the place of
// each entry, a seek of each key and the count each meet the expected keys
// once, where `maybe` (the removal the station died in) may or may not be.
void expectKeysOnce(NtxIndex& x, const std::set<long>& expected, long maybe, int width, const std::string& when) {
  std::vector<long> forward, backward;
  IndexEntry e;
  for (bool more = x.first(e); more && forward.size() <= expected.size() + 1; more = x.next(IndexEntry(e), e))
    forward.push_back(static_cast<long>(e.rec) - 1);
  for (bool more = x.last(e); more && backward.size() <= expected.size() + 1; more = x.prev(IndexEntry(e), e))
    backward.push_back(static_cast<long>(e.rec) - 1);
  ASSERT_FALSE(x.damaged()) << when << ": " << x.damageText();
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward) << when << ": the walks disagree";
  std::set<long> met(forward.begin(), forward.end());
  EXPECT_EQ(met.size(), forward.size()) << when << ": a key met twice";
  EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end())) << when;
  met.erase(maybe);
  std::set<long> want = expected;
  want.erase(maybe);
  std::vector<long> lost, extra;
  std::set_difference(want.begin(), want.end(), met.begin(), met.end(), std::back_inserter(lost));
  std::set_difference(met.begin(), met.end(), want.begin(), want.end(), std::back_inserter(extra));
  EXPECT_TRUE(lost.empty()) << when << ": " << lost.size() << " keys lost, first " << lost.front();
  EXPECT_TRUE(extra.empty()) << when << ": " << extra.size() << " removed keys back, first " << extra.front();
  EXPECT_EQ(x.count(), static_cast<long>(forward.size())) << when;
  for (std::size_t i = 0; i < forward.size(); ++i) {
    const IndexEntry at = entryOf(forward[i], width);
    ASSERT_EQ(x.position(at), static_cast<long>(i) + 1) << when << ": key " << forward[i];
    IndexEntry found;
    ASSERT_TRUE(x.lowerBound(at.key, found)) << when << ": key " << forward[i];
    EXPECT_EQ(found.rec, at.rec) << when;
  }
}

class RemovalCrash : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(RemovalCrash, DyingAfterAnyPageWriteLosesNoKeyAndTheNextWriterLeavesASoundTree) {
  const RemovalCase& c = GetParam();
  wbtest::TempDir made;
  const std::string base = made.file("base.ntx");
  {
    std::vector<IndexEntry> all;
    for (long n = 0; n < c.keys; ++n) all.push_back(entryOf(n, c.width));
    std::string error;
    ASSERT_TRUE(NtxIndex::build(base, "KEY", c.width, 0, all, error)) << error;
    NtxIndex x;
    ASSERT_TRUE(x.open(base, true, error)) << error;
    for (long n : c.thinned) ASSERT_TRUE(x.remove(entryOf(n, c.width).key, entryOf(n, c.width).rec));
    ASSERT_EQ(x.check(), "");
  }
  std::set<long> start;
  for (long n = 0; n < c.keys; ++n) start.insert(n);
  for (long n : c.thinned) start.erase(n);

  bool completed = false;
  long budget = 1;
  for (; !completed && budget < 600; ++budget) {
    const std::string when = std::string(c.name) + ", killed after index write " + std::to_string(budget);
    wbtest::TempDir dir;
    std::filesystem::copy_file(base, dir.file("data.ntx"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      removeUntilKilled(dir.file("data.ntx"), c.removed, c.width, budget, fds[1]);
    }
    ::close(fds[1]);
    std::set<long> expected = start;
    FILE* in = ::fdopen(fds[0], "r");
    char buf[32];
    std::size_t done = 0;
    while (std::fgets(buf, sizeof buf, in)) {
      const long step = std::stol(buf);
      if (step < 0)
        expected.insert(keyOfStep(step));
      else
        expected.erase(step);
      ++done;
    }
    std::fclose(in);
    const int status = wbtest::waitForChild(pid, when + ": the removing station to end");
    ASSERT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        << when << ": the station ended with status " << status;
    completed = WIFEXITED(status);
    const long maybe = done < c.removed.size() ? keyOfStep(c.removed[done]) : -1;

    NtxIndex x;
    std::string error;
    ASSERT_TRUE(x.open(dir.file("data.ntx"), true, error)) << when << ": " << error;
    expectKeysOnce(x, expected, maybe, c.width, when);
    // The next writer passes the pages the dead station left and writes a
    // sound tree: one more removal, then the tree is checked whole.
    const long next = *expected.rbegin() == maybe ? *expected.begin() : *expected.rbegin();
    ASSERT_TRUE(x.remove(entryOf(next, c.width).key, entryOf(next, c.width).rec)) << when;
    expected.erase(next);
    expectKeysOnce(x, expected, maybe, c.width, when + ", then one removal");
    long entries = -1;
    EXPECT_EQ(x.check(&entries), "") << when;
    EXPECT_EQ(entries, x.count()) << when;
    if (HasFailure()) break;
  }
  EXPECT_TRUE(completed);
  std::printf("%s: a station killed after each of %ld index writes\n", c.name, budget - 2);
}

INSTANTIATE_TEST_SUITE_P(IndexCrash, RemovalCrash, ::testing::ValuesIn(removalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
