#pragma once
// Shared helpers of the shell tests: one offscreen QApplication, a unique
// temporary folder, and a registry that records calls.
#include <QApplication>

#include "support/qt_app.h"
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/entry_registry.h"

namespace wb::shelltest {

inline QApplication& qtApp() { return wbtest::qtApp(); }

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "wb_shell_XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // Folder as the settings store it: with a trailing separator.
  std::string folder() const { return path_ + "/"; }
  void write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path_ + "/" + rel).parent_path());
    std::ofstream(path_ + "/" + rel, std::ios::binary) << text;
  }

 private:
  std::string path_;
};

struct RecordedCall {
  std::string name;
  EntryArgs args;
};

// Registers every function a menu entry can lead to, recording each call.
inline void registerRecorders(EntryRegistry& registry, std::vector<RecordedCall>& calls) {
  for (const char* fn : {"TRPROC", "REPORT", "POPCODE", "FGINDEX", "FGBACKUP", "FGDELETE", "FGRESTORE", "VARSET",
                         "FONTSEL"})
    registry.add(fn, [&calls, fn](const EntryArgs& args) { calls.push_back({fn, args}); });
}

}  // namespace wb::shelltest
