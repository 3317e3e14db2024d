#pragma once
// A print service whose jobs draw nothing and are counted: for tests of what
// happens around printing (saves, busy signs, failures), not of what is printed.
#include <memory>
#include <string>

#include "kit/printing.h"

namespace wbtest {

struct CountingPrints : wb::kit::PrintService {
  struct Job : wb::kit::PrintJob {
    Job() : PrintJob(180, 180, 1440, 1980) {}
    bool hasPrinter() const override { return true; }
    void end() override {}
  };
  int begun = 0;
  std::unique_ptr<wb::kit::PrintJob> begin(const std::string&, bool, const std::string&) override {
    ++begun;
    return std::make_unique<Job>();
  }
};

}  // namespace wbtest
