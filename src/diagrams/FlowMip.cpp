/*
 * Passes the solver's ticks and new dual bounds on to stored functions, and writes bounds to the
 * trace.
 */
#include "diagrams/FlowMip.h"

#include "core/TraceContext.h"

#include <cstdio>
#include <ostream>

namespace vorlan {

void MipFlowTickCallback::tick(mipsolver::MipSolver*, int32_t) { function_(); }

void MipFlowBoundCallback::newDualBound(mipsolver::MipSolver*, int32_t, double bound) { function_(bound); }

void traceMipFlowBound(int32_t channel, double bound) {
  std::ostream* out = nullptr;
  if (channel == 0) {
    out = trace(TraceChannel::Vrp, 2);
  } else if (channel == 1) {
    out = trace(TraceChannel::Scheduling, 5);
  }
  // Also the way out for the default channel -1, which selects no stream.
  if (out == nullptr) return;
  char text[64];
  // Six decimals whatever the stream's format: 12.5 becomes 12.500000; huge values are cut at 63
  // characters.
  std::snprintf(text, sizeof text, "%f", bound);
  *out << "Column elimination: " << "Sending MIP bound: " << text << std::endl;
}

}  // namespace vorlan
