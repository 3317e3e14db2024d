#pragma once
// The handler used until the program installs its own: the silent cases (an
// open refused for sharing or access, a failed append lock) set the
// network-error flag and answer Default; anything else is reported on stderr
// and answered Default.
#include <functional>

#include "data/dbf/fault.h"

namespace wb::dbf {

// True for the faults that only set the network-error flag.
bool isSilentNetFault(const FaultRecord& fault);

class DefaultFaultHandler : public FaultHandler {
 public:
  explicit DefaultFaultHandler(std::function<void(bool)> setNetErr) : setNetErr_(std::move(setNetErr)) {}
  FaultAnswer handle(const FaultRecord& fault) override;

 private:
  std::function<void(bool)> setNetErr_;
};

}  // namespace wb::dbf
