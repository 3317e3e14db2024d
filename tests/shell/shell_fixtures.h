#pragma once
// Shared helpers of the shell tests: one offscreen QApplication, a unique
// temporary folder, and a registry that records calls.
#include <QApplication>

#include "support/qt_app.h"
#include "support/temp_folder.h"
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/entry_registry.h"

namespace wb::shelltest {

inline QApplication& qtApp() { return wbtest::qtApp(); }

using TempDir = wbtest::TempFolder;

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
