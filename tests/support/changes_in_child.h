#pragma once
// A station's operation run in a forked child under the engine's file-system
// seam: either counted (how many of its calls change a file) or killed just
// before its k-th such call, as a power cut or a killed station would stop it.
//
// Guarantees:
// - The wait for the child is bounded (runForked): a child that hangs fails
//   the test naming `what`.
// - Only a kill by the seam counts as killed; a child that ends in any other
//   way than a normal exit (an abort, a sanitizer's report) fails the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "data/dbf/io_faults.h"
#include "support/forked_run.h"

namespace wbtest {

// The calls that changed a file, as the seam counted them.
inline long fileChangesCounted(const wb::dbf::IoFaults& seam) {
  long n = 0;
  for (int c = 0; c < wb::dbf::kIoCallKinds; ++c) {
    const auto call = static_cast<wb::dbf::IoCall>(c);
    if (wb::dbf::changesFiles(call)) n += seam.count(call);
  }
  return n;
}

constexpr long kKilledInChild = -1;    // the seam killed the child before its k-th change
constexpr long kChildFailed = -2;      // the child ended abnormally (a failure is added)
constexpr long kWorkNotWhole = -3;     // `work` said it did not end as it should

// In a forked child, `prepare` runs outside the seam, then `work` under it;
// with k > 0 the child is killed just before its k-th call that changes a
// file. Gives the number of such calls `work` made when it ran to its end,
// or one of the values above.
inline long changesInChild(long k, const std::string& what, const std::function<void()>& prepare,
                           const std::function<bool()>& work) {
  const ForkedRun r = runForked(
      [&](int out) {
        if (prepare) prepare();
        long changes = 0;
        bool whole = false;
        {
          std::vector<wb::dbf::IoFault> plans;
          if (k > 0) plans.push_back(wb::dbf::killAtAnyChange(k));
          wb::dbf::IoFaults seam(plans);
          whole = work();
          changes = fileChangesCounted(seam);
        }
        writeAll(out, std::to_string(whole ? changes : kWorkNotWhole));
      },
      k > 0 ? what + ", killed before its change " + std::to_string(k) : what + ", counting its changes");
  if (!r.timedOut && WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGKILL) return kKilledInChild;
  if (!r.exitedZero() || r.output.empty()) {
    ADD_FAILURE() << what << ": the station ended abnormally (status " << r.status << ")";
    return kChildFailed;
  }
  return std::strtol(r.output.c_str(), nullptr, 10);
}

}  // namespace wbtest
