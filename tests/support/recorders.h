#pragma once
// Message and fault services that record what reached them, for tests that
// run the program's code without a person at the screen.
#include <functional>
#include <string>
#include <vector>

#include "data/dbf/default_fault_handler.h"
#include "data/dbf/fault.h"
#include "data/services.h"

namespace wbtest {

// Every message as "title|text"; questions are answered No.
struct RecordingMessages : wb::MessageService {
  std::vector<std::string> shown;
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

// Settles the silent cases as the program's handler does (no dialog: the
// engine's call answers Busy) and records every other fault: each of those
// would open the error dialog. Answers Default.
struct DialogFaults : wb::FaultHandler {
  std::vector<wb::FaultRecord> faults;
  int silent = 0;  // silent cases settled
  wb::FaultAnswer handle(const wb::FaultRecord& f) override {
    if (wb::dbf::isSilentNetFault(f) && f.canDefault)
      ++silent;
    else
      faults.push_back(f);
    return wb::FaultAnswer::Default;
  }
};

}  // namespace wbtest
