#include "shell/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "settings/settings_test_util.h"

namespace {

using wb::IniFile;
using wbtest::readFile;
using wbtest::TempDir;
using wbtest::writeFile;

const std::string kThaiTitle = "KOVRA SOFTWARE,โปรแกรมเครื่องชั่ง";
const std::string kThaiExit = "Exit From Program,ออกจากโปรแกรม";
const std::string kLong(5000, 'x');

enum class Op { Read, Get, Write };

struct IniCase {
  const char* name;
  std::optional<std::string> before;  // nothing: no file
  Op op;
  std::string section, key, value;  // value: default of Get, text of Write
  std::optional<std::string> result;  // Read/Get: text returned (nothing: missing); Write: "ok"/"refused"
  std::optional<std::string> after;   // nothing: the file keeps its bytes (and is not rewritten)
};

std::vector<IniCase> iniCases() {
  return {
      {"names in another case are found", "[Main]\r\nLanguage=1\r\n", Op::Read, "main", "LANGUAGE", "",
       "1", std::nullopt},
      {"blanks around key and value are dropped", "[Main]\r\n  Name \t=  \tACME  Co \t\r\n", Op::Read,
       "Main", "Name", "", "ACME  Co", std::nullopt},
      {"a long value is cut to 4094 bytes", "[Cond]\r\nQty=" + kLong + "\r\n", Op::Read, "Cond", "Qty", "",
       std::string(4094, 'x'), std::nullopt},
      {"lines without a key or behind a comment never match", "[Main]\r\n;Name=A\r\nName\r\n=B\r\n",
       Op::Read, "Main", "Name", "", std::nullopt, std::nullopt},
      {"a key of another section is not found", "[Font]\r\nName=A\r\n[Main]\r\n", Op::Read, "Main", "Name",
       "", std::nullopt, std::nullopt},
      {"the first of repeated sections and keys wins", "[Main]\r\nName=A\r\nName=B\r\n[main]\r\nName=C\r\n",
       Op::Read, "Main", "Name", "", "A", std::nullopt},
      {"a byte-order mark is tolerated", "\xEF\xBB\xBF[Main]\r\nName=A\r\n", Op::Read, "Main", "Name", "",
       "A", std::nullopt},
      {"Thai is read byte for byte", "[mMenu]\r\nTitle=" + kThaiTitle + "\r\n", Op::Read, "mMenu", "Title",
       "", kThaiTitle, std::nullopt},
      {"lines ending in LF only are read", "[Main]\nName=A\nTax ID=9\n", Op::Read, "Main", "Tax ID", "",
       "9", std::nullopt},

      {"present but empty stays empty and is not written", "[Main]\r\nLanguage=\r\n", Op::Get, "Main",
       "Language", "2", "", std::nullopt},
      {"a missing key gives the default and is added", "[Main]\r\nName=A\r\n", Op::Get, "Main", "Language",
       "2", "2", "[Main]\r\nName=A\r\nLanguage=2\r\n"},
      {"a key holding its default keeps its bytes", "[main]\n  language =  2 \n", Op::Get, "Main",
       "Language", "2", "2", std::nullopt},
      {"a key holding another value is left alone", "[Main]\r\nLanguage=1\r\n", Op::Get, "Main", "Language",
       "2", "1", std::nullopt},
      {"an empty default is written for a missing key", "[Main]\r\n", Op::Get, "Main", "Name", "", "",
       "[Main]\r\nName=\r\n"},
      {"a missing file is created by the first write", std::nullopt, Op::Get, "Main", "Name", "", "",
       "[Main]\r\nName=\r\n"},

      {"a changed key is replaced in place", "[Main]\nName=A\nlanguage =1\n; note\n[Font]\nFont0=X\n",
       Op::Write, "Main", "Language", "2", "ok", "[Main]\nName=A\nlanguage =2\r\n; note\n[Font]\nFont0=X\n"},
      {"a new key goes after its section's last key",
       "[Main]\r\nName=A\r\n\r\n; comment\r\n[Font]\r\nFont0=X\r\n", Op::Write, "Main", "Tax ID", "1", "ok",
       "[Main]\r\nName=A\r\nTax ID=1\r\n\r\n; comment\r\n[Font]\r\nFont0=X\r\n"},
      {"a new key of a section without keys follows its header", "[Main]\r\n\r\n[Font]\r\n", Op::Write,
       "Main", "Name", "A", "ok", "[Main]\r\nName=A\r\n\r\n[Font]\r\n"},
      {"a new section is appended at the end", "[Main]\r\nName=A", Op::Write, "Font", "Font0", "X", "ok",
       "[Main]\r\nName=A\r\n[Font]\r\nFont0=X\r\n"},
      {"a write into a missing file creates it", std::nullopt, Op::Write, "Main", "Name", "A", "ok",
       "[Main]\r\nName=A\r\n"},
      {"a write that changes nothing leaves the bytes", "[Main]\nName =  A  \n", Op::Write, "Main", "Name",
       "A", "ok", std::nullopt},
      {"only the first of repeated keys is replaced", "[Main]\r\nName=A\r\nName=B\r\n", Op::Write, "Main",
       "Name", "D", "ok", "[Main]\r\nName=D\r\nName=B\r\n"},
      {"Thai is written byte for byte and other lines keep theirs", "[mMenu]\r\nTitle=" + kThaiTitle + "\r\n",
       Op::Write, "mMenu", "Exit", kThaiExit, "ok",
       "[mMenu]\r\nTitle=" + kThaiTitle + "\r\nExit=" + kThaiExit + "\r\n"},
      {"a byte-order mark is not written back", "\xEF\xBB\xBF[Main]\r\nName=A\r\n", Op::Write, "Main",
       "Name", "B", "ok", "[Main]\r\nName=B\r\n"},
      {"a line break cannot smuggle lines into the file", "[Main]\r\nName=A\r\n", Op::Write, "Main", "Name",
       "B\r\n[Evil]\r\nx=1", "ok", "[Main]\r\nName=B\r\n"},
      {"a section name with a bracket is refused", "[Main]\r\n", Op::Write, "Ma]in", "Name", "A", "refused",
       std::nullopt},
      {"a key name with an equals sign is refused", "[Main]\r\n", Op::Write, "Main", "Na=me", "A", "refused",
       std::nullopt},
  };
}

TEST(IniFile, Cases) {
  for (const IniCase& c : iniCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir / "KOVRA.INI";
    if (c.before) writeFile(path, *c.before);
    ino_t inodeBefore = c.before ? wbtest::inodeOf(path) : 0;
    IniFile ini(path);

    std::optional<std::string> got;
    switch (c.op) {
      case Op::Read:
        got = ini.read(c.section, c.key);
        break;
      case Op::Get:
        got = ini.get(c.section, c.key, c.value);
        break;
      case Op::Write:
        got = ini.write(c.section, c.key, c.value) ? "ok" : "refused";
        break;
    }
    EXPECT_EQ(got, c.result);

    if (c.after) {
      EXPECT_EQ(readFile(path), c.after);
    } else {
      EXPECT_EQ(readFile(path), c.before);
      if (c.before) {
        EXPECT_EQ(wbtest::inodeOf(path), inodeBefore) << "file was rewritten";
      }
    }
    EXPECT_EQ(wbtest::entriesIn(dir.path()), readFile(path) ? 1u : 0u) << "a temporary file was left";
  }
}

TEST(IniFile, KeepsPermissionsAndFollowsLinks) {
  TempDir dir;
  std::string real = dir / "real.ini";
  writeFile(real, "[Main]\r\nName=A\r\n");
  ::chmod(real.c_str(), 0640);
  std::string link = dir / "KOVRA.INI";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

  ASSERT_TRUE(IniFile(link).write("Main", "Name", "B"));
  struct stat st{};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(real), "[Main]\r\nName=B\r\n");
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A folder and file that cannot be written lose nothing: reads still work,
// writes report failure, the file keeps its bytes and no stray file appears.
TEST(IniFile, ReadOnlyFolderLosesNothing) {
  TempDir dir;
  const std::string content = "[Main]\r\nName=A\r\n";
  std::string path = dir / "KOVRA.INI";
  writeFile(path, content);
  ::chmod(path.c_str(), 0444);
  ::chmod(dir.path().c_str(), 0555);

  int rc = wbtest::runUnprivileged([&] {
    IniFile ini(path);
    int fails = 0;
    auto expect = [&](bool ok, const char* what) {
      if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++fails;
      }
    };
    expect(ini.read("Main", "Name") == "A", "read");
    expect(!ini.write("Main", "Name", "B"), "changing write fails");
    expect(ini.write("Main", "Name", "A"), "write that changes nothing succeeds");
    expect(ini.get("Main", "Language", "2") == "2", "get of a missing key gives the default");
    expect(!IniFile(dir / "OTHER.INI").write("Main", "Name", "A"), "new file cannot be made");
    return fails;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readFile(path), content);
  EXPECT_EQ(wbtest::entriesIn(dir.path()), 1u);
}

TEST(IniFile, UnusablePathsFailQuietly) {
  TempDir dir;
  std::string plainFile = dir / "file";
  writeFile(plainFile, "data");
  // A folder in the path is a file.
  IniFile underFile(plainFile + "/KOVRA.INI");
  EXPECT_FALSE(underFile.write("Main", "Name", "A"));
  EXPECT_EQ(underFile.get("Main", "Name", "x"), "x");
  // The settings path names a folder: it is neither read nor replaced.
  std::string folder = dir / "KOVRA.INI";
  std::filesystem::create_directory(folder);
  EXPECT_FALSE(IniFile(folder).write("Main", "Name", "A"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(readFile(plainFile), "data");
}

// A file that exists but cannot be read is never replaced by a file holding
// only the key being written.
TEST(IniFile, UnreadableFileIsNotReplaced) {
  TempDir dir;
  std::string path = dir / "KOVRA.INI";
  writeFile(path, "[Main]\r\nName=A\r\n");
  ::chmod(path.c_str(), 0200);
  ::chmod(dir.path().c_str(), 0777);
  int rc = wbtest::runUnprivileged([&] {
    // Runs as the owner when not root; as "nobody" the file is not ours, so
    // give the child its own unreadable file then.
    std::string own = path;
    if (::getuid() == 65534) {
      own = dir / "OWN.INI";
      wbtest::writeFile(own, "[Main]\r\nName=A\r\n");
      ::chmod(own.c_str(), 0200);
    }
    bool refused = !IniFile(own).write("Main", "Name", "B");
    ::chmod(own.c_str(), 0600);
    bool kept = wbtest::readFile(own) == std::optional<std::string>("[Main]\r\nName=A\r\n");
    if (!refused) std::fprintf(stderr, "write into an unreadable file succeeded\n");
    if (!kept) std::fprintf(stderr, "unreadable file was changed\n");
    return refused && kept ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}

struct FileState {
  std::optional<std::string> bytes;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  ino_t inode = 0;
};

FileState stateOf(const std::string& path) {
  FileState f;
  f.bytes = readFile(path);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    f.owner = st.st_uid;
    f.group = st.st_gid;
    f.mode = st.st_mode & 07777;
    f.inode = st.st_ino;
  }
  return f;
}

// Whether a write is made follows the rights on the file itself, never the
// folder's: a read-only file in a writable folder is left exactly as it was,
// and a file this user may write takes the change even in a read-only folder
// or when it belongs to another user. Either way the file keeps its owner,
// group and mode. Run as "nobody" in a child when the tests run as root (in
// CI), else as the tester with a file of its own.
TEST(IniFile, WritesFollowTheFilesRightsAndKeepOwnerAndMode) {
  const bool root = ::geteuid() == 0;
  const uid_t nobody = 65534;
  const std::string before = "[Main]\r\nName=A\r\n";
  const std::string changed = "[Main]\r\nName=B\r\n";
  struct Case {
    const char* name;
    mode_t folderMode, fileMode;
    bool fileOfNobody;  // as root: the file belongs to the unprivileged user
    bool onlyAsRoot;    // needs a file of another user
    bool taken;
  } cases[] = {
      {"read-only file of another user, writable folder", 0777, 0644, false, true, false},
      {"read-only file of one's own, writable folder", 0777, 0444, true, false, false},
      {"writable file, read-only folder", 0555, 0640, true, false, true},
      {"file of another user that all may write, writable folder", 0777, 0666, false, true, true},
      {"file of another user that all may write, read-only folder", 0555, 0666, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.onlyAsRoot && !root) continue;
    TempDir dir;
    const std::string path = dir / "KOVRA.INI";
    writeFile(path, before);
    ::chmod(path.c_str(), c.fileMode);
    if (root && c.fileOfNobody) {
      ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    }
    ::chmod(dir.path().c_str(), c.folderMode);
    const FileState was = stateOf(path);

    int rc = wbtest::runUnprivileged([&] {
      bool written = IniFile(path).write("Main", "Name", "B");
      IniFile batch(path);
      batch.beginBatch();
      batch.get("Main", "Language", "2");  // a missing key, written back by a start
      batch.write("Main", "Name", "B");
      bool committed = batch.commit();
      if (written != c.taken || committed != c.taken) {
        std::fprintf(stderr, "write gave %d, batch %d\n", written, committed);
        return 1;
      }
      return 0;
    });
    EXPECT_EQ(rc, 0);
    const FileState now = stateOf(path);
    EXPECT_EQ(now.bytes, c.taken ? changed + "Language=2\r\n" : before);
    EXPECT_EQ(now.owner, was.owner);
    EXPECT_EQ(now.group, was.group);
    EXPECT_EQ(now.mode, was.mode);
    EXPECT_EQ(now.inode, was.inode);
    EXPECT_EQ(wbtest::entriesIn(dir.path()), 1u) << "a temporary file was left";
  }
}

// A batch leaves byte for byte what the same writes one by one leave, writes
// the file once, and lays its writes over what another writer put in the
// file meanwhile.
TEST(IniFile, BatchWritesOnceWhatSingleWritesWouldLeave) {
  TempDir dir;
  const std::string start = "[Main]\nName=A\n; note\n[Font]\r\nFont0=X";
  struct W {
    const char* section;
    const char* key;
    const char* value;
  } writes[] = {{"Main", "Language", "2"}, {"main", "NAME", "B"}, {"Path", "Table", ".\\"},
                {"Font", "Font0", "X"},    {"Main", "Tax ID", ""},  {"Path", "Exe", ".\\"}};
  const std::string single = dir / "single.ini";
  const std::string batched = dir / "batched.ini";
  writeFile(single, start);
  writeFile(batched, start);
  for (const W& w : writes) ASSERT_TRUE(IniFile(single).write(w.section, w.key, w.value));

  IniFile ini(batched);
  ini.beginBatch();
  for (const W& w : writes) ASSERT_TRUE(ini.write(w.section, w.key, w.value));
  EXPECT_EQ(ini.read("main", "name"), "B") << "reads see the batch's writes";
  EXPECT_EQ(readFile(batched), start) << "nothing is written before the commit";
  const ino_t before = wbtest::inodeOf(batched);
  ASSERT_TRUE(ini.commit());
  EXPECT_EQ(readFile(batched), readFile(single));
  EXPECT_NE(wbtest::inodeOf(batched), before);

  // Another station's write between the reading and the commit survives.
  writeFile(batched, start);
  ini.beginBatch();
  ini.write("Main", "Name", "C");
  IniFile(batched).write("Comm", "Default", "3");
  ASSERT_TRUE(ini.commit());
  EXPECT_EQ(readFile(batched), "[Main]\nName=C\r\n; note\n[Font]\r\nFont0=X\r\n[Comm]\r\nDefault=3\r\n");

  // A batch that changes nothing leaves the file alone.
  const ino_t kept = wbtest::inodeOf(batched);
  ini.beginBatch();
  ini.write("Main", "Name", "C");
  EXPECT_EQ(ini.get("Comm", "Default", "1"), "3");
  ASSERT_TRUE(ini.commit());
  EXPECT_EQ(wbtest::inodeOf(batched), kept);
}

}  // namespace
