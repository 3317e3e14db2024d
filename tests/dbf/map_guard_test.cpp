// Header mappings of files that another process cuts: reads give zeros and a
// flag instead of a bus error, and a bus error elsewhere still ends the process.
#include "data/dbf/map_guard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dbf/engine_fixture.h"
#include "dbf/tmpdir.h"
#include "support/bounded_wait.h"

namespace {

int openFile(const std::string& path, std::size_t size) {
  wbtest::writeBytes(path, std::string(size, 'x'));
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

}  // namespace

TEST(MapGuard, ACutFileReadsAsZerosAndIsFlaggedOnlyForItsOwnMapping) {
  wbtest::TempDir dir;
  int cut = openFile(dir.file("cut"), 64), kept = openFile(dir.file("kept"), 64);
  char* a = static_cast<char*>(wb::dbf::mapGuarded(cut, 32));
  char* b = static_cast<char*>(wb::dbf::mapGuarded(kept, 32));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a[4], 'x');
  EXPECT_FALSE(wb::dbf::mapCutOff(a));
  ASSERT_EQ(::ftruncate(cut, 0), 0);
  EXPECT_EQ(*static_cast<volatile char*>(a + 4), 0);
  EXPECT_TRUE(wb::dbf::mapCutOff(a));
  a[5] = 'y';  // a store goes nowhere, and nothing dies
  EXPECT_FALSE(wb::dbf::mapCutOff(b));
  EXPECT_EQ(b[4], 'x');
  wb::dbf::unmapGuarded(a, 32);
  wb::dbf::unmapGuarded(b, 32);
  // The slot is free again: a new mapping starts unflagged.
  char* c = static_cast<char*>(wb::dbf::mapGuarded(kept, 32));
  EXPECT_FALSE(wb::dbf::mapCutOff(c));
  wb::dbf::unmapGuarded(c, 32);
  ::close(cut);
  ::close(kept);
}

TEST(MapGuard, ABusErrorOutsideTheGuardedMappingsStillEndsTheProcess) {
  wbtest::TempDir dir;
  int fd = openFile(dir.file("plain"), 64);
  void* guarded = wb::dbf::mapGuarded(fd, 32);  // the handler is installed
  ASSERT_NE(guarded, nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int other = ::open(dir.file("other").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    void* m = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, other, 0);  // an empty file: no page behind it
    volatile char c = *static_cast<volatile char*>(m);
    (void)c;
    ::_exit(0);
  }
  const int status = wbtest::waitForChild(pid, "the child reading an unbacked page to end");
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  wb::dbf::unmapGuarded(guarded, 32);
  ::close(fd);
}
