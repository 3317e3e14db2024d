#pragma once
// Shared pieces of the table engine tests: a workspace over a temp folder and
// a fault handler that records faults and keeps the silent cases silent.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/dbf/default_fault_handler.h"
#include "data/dbf/io.h"
#include "data/dbf/ntx.h"
#include "data/dbf/workspace.h"
#include "dbf/tmpdir.h"

namespace wbtest {

class RecordingHandler : public wb::FaultHandler {
 public:
  explicit RecordingHandler(wb::dbf::Workspace&) {}
  wb::FaultAnswer handle(const wb::FaultRecord& f) override {
    faults.push_back(f);
    return wb::FaultAnswer::Default;
  }
  bool saw(int genCode) const {
    for (auto& f : faults)
      if (f.genCode == genCode) return true;
    return false;
  }
  std::vector<wb::FaultRecord> faults;
};

// A key callback on one character field of the current area.
inline wb::dbf::KeyFn charKey(wb::dbf::Workspace& ws, std::string field) {
  return [&ws, field] {
    auto& a = ws.current();
    return wb::dbf::KeyValue::character(a.getChar(a.fieldIndex(field)));
  };
}

inline wb::dbf::KeyFn numKey(wb::dbf::Workspace& ws, std::string field, int width, int dec) {
  return [&ws, field, width, dec] {
    auto& a = ws.current();
    return wb::dbf::KeyValue::numeric(a.getNum(a.fieldIndex(field)), width, dec);
  };
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct EngineTest : ::testing::Test {
  TempDir dir;
  wb::dbf::Workspace ws;
  RecordingHandler handler{ws};
  EngineTest() { ws.setFaultHandler(&handler); }

  // CODE C(6), NAME C(20), QTY N(10,3), DAY D, OK L
  std::string makeItems(const std::string& name = "items") {
    std::string p = dir.file(name + ".dbf");
    EXPECT_TRUE(ws.createTable(p, {{"CODE", 'C', 6, 0}, {"NAME", 'C', 20, 0}, {"QTY", 'N', 10, 3},
                                   {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}}));
    return p;
  }
  // Appends rows with the given codes into the current area.
  void addCodes(const std::vector<std::string>& codes) {
    auto& a = ws.current();
    for (auto& c : codes) {
      ASSERT_TRUE(a.append());
      ASSERT_TRUE(a.putChar(a.fieldIndex("CODE"), c));
    }
    ws.unlockAll();
  }
  std::vector<std::string> codesInOrder() {
    std::vector<std::string> out;
    auto& a = ws.current();
    for (a.goTop(); !a.eof(); a.skip(1)) {
      std::string c = a.getChar(a.fieldIndex("CODE"));
      out.push_back(c.substr(0, c.find_last_not_of(' ') + 1));
    }
    return out;
  }
};

}  // namespace wbtest
