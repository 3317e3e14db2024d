#pragma once
// Shared helpers of the error-handler tests: a unique temp folder per test,
// file reading, and fakes of the services the handler uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "errors/error_handler.h"

namespace wbtest {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("wb_errors_") + std::to_string(::getpid()) + "_" +
                       std::to_string(counter++) + "_" + (info ? info->name() : "x");
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = fs::temp_directory_path() / name;
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string folder() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns a scripted choice and keeps what it was shown; `onShow` runs while
// the dialog is "open".
class FakeDialog : public wb::ErrorDialogService {
 public:
  explicit FakeDialog(wb::DialogChoice choice = wb::DialogChoice::Quit) : choice(choice) {}
  wb::DialogChoice show(const wb::ErrorDialogModel& model) override {
    shown.push_back(model);
    if (onShow) onShow(model);
    return choice;
  }
  wb::DialogChoice choice;
  std::vector<wb::ErrorDialogModel> shown;
  std::function<void(const wb::ErrorDialogModel&)> onShow;
};

}  // namespace wbtest
