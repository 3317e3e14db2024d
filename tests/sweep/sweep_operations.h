// The operations the I/O fault sweep runs: each brings a station to the
// moment before an operator's or supervisor's action, makes the action, and
// for a save tells whether what was typed stayed and makes the save again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sweep_station.h"

namespace wbtest {

struct Operation {
  const char* name;
  // Brings the station to the moment before the operation (not counted).
  std::function<void(Station&)> prepare;
  // The operation itself, made under the fault plan.
  std::function<void(Station&)> act;
  // For a save: whether what was typed is still on the screen, and the save
  // made again once the fault is gone. Empty for other operations.
  std::function<bool(Station&)> entryKept;
  std::function<void(Station&)> saveAgain;
};

// Opens the daily report's tables with their indexes, as the report command
// does, and declares every one of its ranges open.
void openDailyReport(Runtime& rt, const std::string& folder);

// Every operation the sweep runs, in a fixed order (the test's parameter).
std::vector<Operation> operations();

}  // namespace wbtest
