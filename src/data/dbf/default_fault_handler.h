#pragma once
// The handler used until the program installs its own: the silent cases (an
// open refused for sharing or access, a failed append lock) answer Default
// with nothing shown (the engine's call answers Busy, outcome.h); anything
// else is reported on stderr and answered Default.

#include "data/dbf/fault.h"

namespace wb::dbf {

// True for the faults that another station's hold causes: settled silently.
bool isSilentNetFault(const FaultRecord& fault);

class DefaultFaultHandler : public FaultHandler {
 public:
  FaultAnswer handle(const FaultRecord& fault) override;
};

}  // namespace wb::dbf
