/*
 * Checks that resolvePath turns backslashes into slashes and takes the on-disk letter case of each
 * part that exists, that isSafeName refuses empty names, dot names and separators, and that the
 * test run sets the WB_SOURCE_DIR and WB_BIN_DIR environment variables.
 */
#include "data/dbf/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(Paths, ResolvesBackslashesAndCase) {
  // The process id keeps parallel runs from sharing one folder.
  fs::path root = fs::temp_directory_path() / ("wbpaths_" + std::to_string(::getpid()));
  fs::create_directories(root / "Library");
  std::ofstream(root / "Library" / "Main.bmp") << "x";
  std::string base = root.string() + "/";
  EXPECT_EQ(wb::resolvePath(base + "LIBRARY\\MAIN.BMP"), base + "Library/Main.bmp");
  EXPECT_EQ(wb::resolvePath(base + "library\\Main.bmp"), base + "Library/Main.bmp");
  // A missing file keeps its name; a matched folder before it is still resolved.
  EXPECT_EQ(wb::resolvePath(base + "library\\New.txt"), base + "Library/New.txt");
  EXPECT_EQ(wb::resolvePath(base + "LIBRARY\\"), base + "Library/");
  // A relative path keeps its own letters and only has its separators turned.
  EXPECT_EQ(wb::resolvePath(".\\WORK\\"), "./WORK/");
  fs::remove_all(root);
}

TEST(Paths, SafeNames) {
  // "..x" is safe: only "." and ".." exactly are refused.
  struct Case { const char* name; bool safe; } cases[] = {
      {"ADMIN", true}, {"D_01", true}, {"ไทย", true}, {"", false}, {".", false}, {"..", false},
      {"a/b", false}, {"a\\b", false}, {"a\nb", false}, {"..x", true},
  };
  for (auto& c : cases) EXPECT_EQ(wb::isSafeName(c.name), c.safe) << c.name;
}

TEST(TestEnvironment, SourceAndBuildFoldersAreKnown) {
  // Asserted first, because building a path from a null pointer would be undefined.
  ASSERT_NE(std::getenv("WB_SOURCE_DIR"), nullptr);
  EXPECT_TRUE(fs::exists(fs::path(std::getenv("WB_SOURCE_DIR")) / "CMakeLists.txt"));
  ASSERT_NE(std::getenv("WB_BIN_DIR"), nullptr);
}
