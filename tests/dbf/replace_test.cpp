// Files the engine makes and replaces in a folder that other stations share:
// temporary files never follow a link that someone planted, a replaced file
// keeps its rights and its name, new files follow one naming rule, and a
// table replaced together with its indexes stays whole whatever step of the
// replacement the station dies at.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "data/dbf/file_replace.h"
#include "data/dbf/io_faults.h"
#include "data/dbf/ntx.h"
#include "dbf/engine_fixture.h"
#include "support/bounded_wait.h"

using namespace wb::dbf;
namespace fs = std::filesystem;

namespace {

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

struct ReplaceTest : wbtest::EngineTest {
  // A table of `rows` rows (every third one marked) with indexes on CODE and NAME.
  void makeIndexed(int rows) {
    makeItems();
    ASSERT_TRUE(ws.open(dir.file("items"), "", true));
    Area& a = ws.current();
    for (int i = 0; i < rows; ++i) {
      ASSERT_TRUE(a.append());
      a.putChar(a.fieldIndex("CODE"), "C" + std::to_string(100000 + (i * 7919) % 100000).substr(1));
      a.putChar(a.fieldIndex("NAME"), "N" + std::to_string(i % 37));
      if (i % 3 == 1) a.setDeleted(true);
    }
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(a.orders().create(dir.file("items.ntx"), "CODE", wbtest::charKey(ws, "CODE")));
    ASSERT_TRUE(a.orders().create(dir.file("names.ntx"), "NAME", wbtest::charKey(ws, "NAME")));
    ws.close();
  }
  // Opens the table with both indexes (exclusive or shared).
  bool openIndexed(bool exclusive) {
    ws.setKeyCompiler([this](const std::string& k) { return wbtest::charKey(ws, k); });
    return ws.open(dir.file("items"), "", exclusive) &&
           ws.current().orders().open({dir.file("items.ntx"), dir.file("names.ntx")});
  }
};

// ---------------------------------------------------------------- links

TEST_F(ReplaceTest, TemporaryFilesNeverFollowAPlantedLink) {
  // Someone who can write the shared folder plants links to a file outside it
  // under every name a temporary file used to get (the target's name, ".tmp",
  // the process number and a running number).
  wbtest::TempDir outside;
  const std::string victim = outside.file("victim");
  wbtest::writeBytes(victim, "keep me");
  makeIndexed(50);
  const std::string pid = std::to_string(::getpid());
  for (const char* target : {"items.dbf", "items.ntx", "names.ntx", "copy.dbf", "made.dbf", "file.dbf"})
    for (int seq = 0; seq < 3000; ++seq)
      fs::create_symlink(victim, dir.file(std::string(target) + ".tmp" + pid + "_" + std::to_string(seq)));

  ws.select(3);
  ASSERT_TRUE(ws.createTable(dir.file("made"), {{"X", 'C', 4, 0}}));
  ASSERT_TRUE(ws.open(dir.file("items"), "copier"));
  EXPECT_EQ(ws.current().bulk().copyTo(dir.file("copy"), {}), 50);
  ws.close();
  ASSERT_TRUE(ws.copyFile(dir.file("items.dbf"), dir.file("file.dbf")));
  ASSERT_TRUE(openIndexed(true));
  ASSERT_TRUE(ws.current().bulk().pack());
  ASSERT_TRUE(ws.current().orders().create(dir.file("items.ntx"), "CODE", wbtest::charKey(ws, "CODE")));
  ws.close();

  EXPECT_TRUE(wbtest::readBytes(victim) == "keep me") << "the file outside the folder was overwritten";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(victim)));
  EXPECT_TRUE(handler.faults.empty()) << handler.faults.front().description;
  // Every temporary file is gone; only the planted links are left.
  for (const std::string& n : namesIn(dir.str()))
    EXPECT_TRUE(!isTempName(n) && !n.ends_with(".wbtmp")) << n;
}

TEST(TempFile, NamesCannotBeGuessedAndAreNeverReused) {
  wbtest::TempDir dir;
  const std::string target = dir.file("items.dbf");
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    TempFile t(target);
    ASSERT_TRUE(t.ok()) << t.error();
    const std::string name = fs::path(t.path()).filename().string();
    // The target's name, twelve random letters or digits, our suffix.
    ASSERT_EQ(name.size(), std::string("items.dbf.").size() + 12 + std::string(".wbtmp").size()) << name;
    EXPECT_EQ(name.find(std::to_string(::getpid())), std::string::npos) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);
  EXPECT_TRUE(namesIn(dir.str()).empty());  // each one removed when dropped
}

// ---------------------------------------------------------------- rights

// A group other than our own that we may give a file: any group for root, a
// supplementary one otherwise; none when there is no such group.
std::optional<gid_t> otherGroup() {
  if (::geteuid() == 0) {
    const group* g = ::getgrnam("users");
    return g ? g->gr_gid : gid_t(100);
  }
  gid_t groups[64];
  int n = ::getgroups(64, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] != ::getegid()) return groups[i];
  return std::nullopt;
}

struct Rights {
  mode_t mode;
  gid_t group;
  bool operator==(const Rights&) const = default;
};
Rights rightsOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_mode & 07777, st.st_gid};
}
std::ostream& operator<<(std::ostream& o, const Rights& r) { return o << std::oct << r.mode << std::dec << ":" << r.group; }

TEST_F(ReplaceTest, ReplacedFilesKeepTheirModeAndGroup) {
  // Shared as 0664 with the stations' group: a rebuild must not take the
  // other stations' write access away.
  const auto group = otherGroup();
  const gid_t gid = group.value_or(::getegid());
  makeIndexed(30);
  ASSERT_TRUE(ws.createTable(dir.file("copy"), {{"CODE", 'C', 6, 0}}));
  auto share = [&](const std::string& file, mode_t mode) {
    ASSERT_EQ(::chown(dir.file(file).c_str(), static_cast<uid_t>(-1), gid), 0) << file;
    ASSERT_EQ(::chmod(dir.file(file).c_str(), mode), 0) << file;
  };
  share("items.dbf", 0664);
  share("items.ntx", 0660);
  share("names.ntx", 0640);
  share("copy.dbf", 0606);
  const Rights table{0664, gid}, codes{0660, gid}, names{0640, gid}, copy{0606, gid};

  ASSERT_TRUE(openIndexed(true));
  ASSERT_TRUE(ws.current().bulk().pack());
  EXPECT_EQ(rightsOf(dir.file("items.dbf")), table) << "pack";
  EXPECT_EQ(rightsOf(dir.file("items.ntx")), codes) << "pack";
  EXPECT_EQ(rightsOf(dir.file("names.ntx")), names) << "pack";
  ASSERT_TRUE(ws.current().orders().create(dir.file("items.ntx"), "CODE", wbtest::charKey(ws, "CODE")));
  EXPECT_EQ(rightsOf(dir.file("items.ntx")), codes) << "index rebuild";
  EXPECT_EQ(ws.current().bulk().copyTo(dir.file("copy"), {}), 20);
  EXPECT_EQ(rightsOf(dir.file("copy.dbf")), copy) << "copy to";
  ws.close();
  ASSERT_TRUE(ws.copyFile(dir.file("copy.dbf"), dir.file("items.dbf")));
  EXPECT_EQ(rightsOf(dir.file("items.dbf")), table) << "copy over";
  ASSERT_TRUE(ws.createTable(dir.file("items"), {{"CODE", 'C', 6, 0}}));
  EXPECT_EQ(rightsOf(dir.file("items.dbf")), table) << "create over";
  // A new index takes the rights of its table.
  fs::remove(dir.file("items.ntx"));
  ASSERT_TRUE(ws.open(dir.file("items")));
  ASSERT_TRUE(ws.current().orders().openOrBuild(dir.file("items.ntx"), "CODE", wbtest::charKey(ws, "CODE"), false));
  EXPECT_EQ(rightsOf(dir.file("items.ntx")), table) << "new index";
  EXPECT_TRUE(handler.faults.empty());
  if (!group) GTEST_SKIP() << "no second group to check the group with; the modes were checked";
}

// ---------------------------------------------------------------- names

TEST_F(ReplaceTest, FilesKeepTheirNameWhateverTheCaseAndNewFilesFollowOneRule) {
  ASSERT_TRUE(ws.createTable(dir.file("Company.dbf"), {{"CODE", 'C', 6, 0}}));
  ASSERT_TRUE(ws.open(dir.file("Company"), "", true));
  addCodes({"B", "A", "C"});
  ASSERT_TRUE(ws.current().orders().create(dir.file("Company.ntx"), "CODE", wbtest::charKey(ws, "CODE")));
  // Rebuilt and replaced under other spellings: still one file of each name.
  ASSERT_TRUE(ws.current().bulk().packWithIndex(dir.file("COMPANY.NTX"), "CODE", wbtest::charKey(ws, "CODE")));
  ASSERT_TRUE(ws.current().orders().create(dir.file("COMPANY.NTX"), "CODE", wbtest::charKey(ws, "CODE")));
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"A", "B", "C"}));
  ws.close();
  ASSERT_TRUE(ws.copyFile(dir.file("Company.dbf"), dir.file("copy.dbf")));
  ASSERT_TRUE(ws.copyFile(dir.file("copy.dbf"), dir.file("COMPANY.DBF")));
  ASSERT_TRUE(ws.createTable(dir.file("company"), {{"CODE", 'C', 6, 0}}));
  EXPECT_EQ(namesIn(dir.str()), (std::set<std::string>{"Company.dbf", "Company.ntx", "copy.dbf"}));

  // New files: the base name as written, the extension in lower case; an
  // index beside its table takes the table's spelling.
  ASSERT_TRUE(ws.createTable(dir.file("DAY11"), {{"CODE", 'C', 6, 0}}));
  ASSERT_TRUE(ws.createTable(dir.file("WData.DBF"), {{"CODE", 'C', 6, 0}}));
  ASSERT_TRUE(ws.open(dir.file("wdata")));
  ASSERT_TRUE(ws.current().orders().openOrBuild(dir.file("WDATA.NTX"), "CODE", wbtest::charKey(ws, "CODE"), false));
  ws.close();
  ASSERT_TRUE(ws.open(dir.file("DAY11")));
  EXPECT_EQ(ws.current().bulk().copyTo(dir.file("Day12.DBF"), {}), 0);
  ws.close();
  EXPECT_EQ(namesIn(dir.str()), (std::set<std::string>{"Company.dbf", "Company.ntx", "copy.dbf", "DAY11.dbf",
                                                       "Day12.dbf", "WData.dbf", "WData.ntx"}));
  EXPECT_EQ(pathForWrite(dir.file("company.NTX")), dir.file("Company.ntx"));
  EXPECT_EQ(pathForWrite(dir.file("day11.cdx")), dir.file("DAY11.cdx"));
  EXPECT_EQ(pathForWrite(dir.file("New.TXT")), dir.file("New.txt"));
}

// ---------------------------------------------------------------- dying

// The table's rows as (code, marked) in record order, read without an index.
std::vector<std::pair<std::string, bool>> rowsOf(Workspace& ws, const std::string& table) {
  std::vector<std::pair<std::string, bool>> out;
  ws.select(9);
  if (!ws.open(table, "peek")) return out;
  Area& a = ws.current();
  for (a.goTop(); !a.eof(); a.skip(1)) out.push_back({a.getChar(a.fieldIndex("CODE")), a.deleted()});
  ws.close();
  return out;
}

// Every index of the open table holds each record once, in key order, under
// the record's own key, and a seek of each record's key finds it.
void expectIndexesMatch(Workspace& ws, const std::vector<std::string>& fields, const std::string& when) {
  Area& a = ws.current();
  const long n = a.recCount();
  for (int o = 1; o <= static_cast<int>(fields.size()); ++o) {
    ASSERT_TRUE(a.orders().choose(o));
    const int f = a.fieldIndex(fields[static_cast<std::size_t>(o - 1)]);
    long entries = 0;
    EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "") << when;
    EXPECT_EQ(entries, n) << when << ": index " << o << " holds " << entries << " keys for " << n << " records";
    std::vector<long> seen;
    std::string previous;
    for (a.goTop(); !a.eof(); a.skip(1)) {
      const std::string k = a.getChar(f);
      EXPECT_LE(previous, k) << when;
      previous = k;
      seen.push_back(a.recNo());
    }
    std::sort(seen.begin(), seen.end());
    std::vector<long> all(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) all[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(seen, all) << when << ": index " << o;
    long missed = 0;
    std::string first;
    for (long r = 1; r <= n; ++r) {
      a.goTo(r);
      const std::string k = a.getChar(f);
      if (a.seekBytes(k) && a.getChar(f) == k) continue;
      if (missed++ == 0) first = k;
    }
    EXPECT_EQ(missed, 0) << when << ": index " << o << " finds no row under " << missed << " keys, first '" << first << "'";
  }
}

TEST_F(ReplaceTest, DyingAtAnyStepOfAPackLeavesTheOldFilesOrTheNewOnes) {
  makeIndexed(300);
  const auto before = rowsOf(ws, dir.file("items"));
  std::vector<std::pair<std::string, bool>> packed;
  for (const auto& r : before)
    if (!r.second) packed.push_back(r);
  const std::string saved = dir.str() + "_saved";
  fs::copy(dir.str(), saved, fs::copy_options::recursive);
  bool completed = false;
  // Every call of the pack that changes a file in turn, until one run completes.
  for (long step = 1; !completed && step < 3000; ++step) {
    fs::remove_all(dir.str());
    fs::copy(saved, dir.str(), fs::copy_options::recursive);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Workspace child;
      child.setKeyCompiler([&child](const std::string& k) { return wbtest::charKey(child, k); });
      if (!child.open(dir.file("items"), "", true) ||
          !child.current().orders().open({dir.file("items.ntx"), dir.file("names.ntx")}))
        ::_exit(2);
      IoFaults dying({killAtAnyChange(step)});
      ::_exit(child.current().bulk().pack() ? 0 : 3);
    }
    const int status = wbtest::waitForChild(pid, "the station packing the table to end");
    const std::string when = "dying before change " + std::to_string(step);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << when;
      completed = true;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when;
    }
    // Another station opens the table as it was left: the old table with its
    // old indexes, or the packed one with new indexes, never a mix.
    ASSERT_TRUE(openIndexed(false)) << when;
    expectIndexesMatch(ws, {"CODE", "NAME"}, when);
    ws.close();
    const auto now = rowsOf(ws, dir.file("items"));
    EXPECT_TRUE(now == before || now == packed) << when << ": " << now.size() << " rows";
    // The next exclusive open leaves no temporary file behind.
    ASSERT_TRUE(openIndexed(true)) << when;
    ws.close();
    for (const std::string& n : namesIn(dir.str())) EXPECT_FALSE(isTempName(n)) << when << ": " << n << " left";
    EXPECT_TRUE(handler.faults.empty()) << when << ": " << handler.faults.front().description;
    handler.faults.clear();
  }
  EXPECT_TRUE(completed);
  fs::remove_all(saved);
}

TEST_F(ReplaceTest, AReplacementInProgressKeepsOtherStationsOut) {
  // A journal held by a living station: an open is refused as a table in use
  // (silently, so that it is retried) and the files are left alone.
  makeIndexed(10);
  const std::string journal = dir.file("items.dbf.wbjournal");
  wbtest::writeBytes(journal, "wb-replace 1\nR\titems.dbf.aaaaaaaaaaaa.wbtmp\titems.dbf\n");
  wbtest::writeBytes(dir.file("items.dbf.aaaaaaaaaaaa.wbtmp"), "not a table");
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {  // holds the journal's lock until the test lets go of it
    ::close(up[0]);
    ::close(down[1]);
    int fd = ::open(journal.c_str(), O_RDWR);
    if (fd < 0 || !tryLock(fd, kShareByte, 1, LockKind::Write)) ::_exit(2);
    char c = 'x';
    (void)!::write(up[1], &c, 1);
    while (::read(down[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  char c = 0;
  const bool locked = wbtest::readByteWithin(up[0], c, "the other station to lock the journal");
  if (locked) {
    EXPECT_EQ(ws.openTable(dir.file("items")), Outcome::Busy);
    EXPECT_TRUE(fs::exists(journal));
  }
  ::kill(pid, SIGKILL);
  ::close(down[1]);
  ::close(up[0]);
  wbtest::waitForChild(pid, "the station holding the journal to end");
  ASSERT_TRUE(locked);
  // The station has died: the next open finishes its journal (here a table
  // that is no table, which the open then reports as damaged).
  handler.faults.clear();
  EXPECT_FALSE(ws.open(dir.file("items")));
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_TRUE(handler.saw(wb::gencode::Corruption));
}

}  // namespace
