/*
 * Builds each folder's name from the process id, a counter shared by all instances in the process,
 * and a random value, so two instances never share a name. The constructor creates the folder and
 * the destructor deletes it with everything inside. Copying is disabled so that only one owner
 * removes it.
 */
#pragma once
// A fresh folder under the system temp folder for one test, removed afterwards.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

namespace wbtest {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> seq{0};
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("wbtest_" + std::to_string(::getpid()) + "_" + std::to_string(seq++) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing, so a folder that cannot be
    // removed never throws out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace wbtest
