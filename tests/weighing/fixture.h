#pragma once
// A runtime over a fresh temp folder, with recording message and fault
// services, for the weighing tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/runtime.h"
#include "dbf/tmpdir.h"
#include "support/recorders.h"

namespace wbtest {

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
