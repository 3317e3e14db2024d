/*
 * Answers Default to every fault, printing nothing for an open refused for sharing or access or
 * for a failed append lock.
 */
#include "data/dbf/default_fault_handler.h"

#include <cstdio>

namespace wb::dbf {

bool isSilentNetFault(const FaultRecord& f) {
  if (f.genCode == gencode::Open && (f.osCode == oscode::SharingViolation || f.osCode == oscode::AccessDenied))
    return true;
  return f.genCode == gencode::AppendLock;
}

FaultAnswer DefaultFaultHandler::handle(const FaultRecord& f) {
  if (isSilentNetFault(f)) return FaultAnswer::Default;  // the call answers Busy
  // One stderr line: subsystem/general code, operation, description, then the file name in
  // parentheses.
  std::fprintf(stderr, "%s/%d %s: %s (%s)\n", f.subsystem.c_str(), f.genCode, f.operation.c_str(),
               f.description.c_str(), f.fileName.c_str());
  return FaultAnswer::Default;
}

}  // namespace wb::dbf
