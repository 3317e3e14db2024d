#pragma once
// A runtime over a fresh temp folder, with recording message and fault
// services, for the weighing tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/runtime.h"
#include "dbf/tmpdir.h"

namespace wbtest {

struct RecordingMessages : wb::MessageService {
  std::vector<std::string> shown;  // "title|text"
  void info(const std::string& t, const std::string& title) override { shown.push_back(title + "|" + t); }
  void alert(const std::string& t, const std::string& title) override { shown.push_back(title + "|" + t); }
  bool yesNo(const std::string&, const std::string&) override { return false; }
};

// Records every fault and answers Default, as the operator choosing Default would.
struct RecordingFaults : wb::FaultHandler {
  std::vector<wb::FaultRecord> faults;
  wb::FaultAnswer handle(const wb::FaultRecord& f) override {
    faults.push_back(f);
    return wb::FaultAnswer::Default;
  }
};

class WeighingFixture : public ::testing::Test {
 protected:
  WeighingFixture() {
    folder = dir.str() + "/";
    rt.installFaultHandler(&faults);
    rt.vars().declarePublic("CDRV1", wb::Value(folder));
  }
  ~WeighingFixture() override {
    rt.tables().closeAll();
    rt.installFaultHandler(nullptr);
  }

  TempDir dir;
  std::string folder;
  RecordingMessages messages;
  RecordingFaults faults;
  wb::Runtime rt{messages};
};

}  // namespace wbtest
