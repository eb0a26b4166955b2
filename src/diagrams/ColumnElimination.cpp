/*
 * Holds the non-template helpers of the elimination loop: they map its state, solver kind and
 * trace channel to a name, a solver choice and a stream, and format bounds for trace lines. None
 * of them keeps state between calls.
 */
#include "diagrams/ColumnElimination.h"

#include <cstdio>

namespace vorlan {

const char* loopStateName(LoopState state) noexcept {
  switch (state) {
    case LoopState::Initial: return "initial";
    case LoopState::Refined: return "refined";
    case LoopState::Unsettled: return "unsettled";
    case LoopState::Optimal: return "optimal";
    case LoopState::Infeasible: return "infeasible";
    case LoopState::Stopped: return "stopped";
  }
  return "?";
}

FlowSolverChoice chooseFlowSolver(int32_t flowSolverKind, unsigned nbArcs) noexcept {
  using Method = FlowSolverChoice::Method;
  const FlowSolverChoice subgradient{Method::Subgradient, false, false};
  const FlowSolverChoice integerMip{Method::Mip, true, false};
  switch (flowSolverKind) {
    case 0:
      return subgradient;
    case 1:
      return integerMip;
    case 2:
      return {Method::Mip, false, false};
    case 3:
      return {Method::Mip, false, true};
    case 4:
      // The comparison is strict: 10,000 arcs still get the integer MIP, 10,001 the subgradient
      // method.
      return nbArcs > kRoutingMipFlowArcLimit ? subgradient : integerMip;
    case 5:
      return nbArcs > kPackingMipFlowArcLimit ? subgradient : integerMip;
    default:
      // The default choice has Method::None, which makes createFlowSolver fail and the loop end
      // Stopped.
      return {};
  }
}

namespace column_elimination {

std::ostream* traceLine(int32_t traceChannel, int32_t vrpLevel) {
  if (traceChannel == 0) return trace(TraceChannel::Vrp, vrpLevel);
  // A level 2 line is thus asked for at level 5 here.
  if (traceChannel == 1) return trace(TraceChannel::Scheduling, vrpLevel + 3);
  return nullptr;
}

std::string fixedSix(double value) {
  // This call only measures, since "%f" of a huge double can need over 300 characters.
  const int length = std::snprintf(nullptr, 0, "%f", value);
  if (length <= 0) return {};
  // One extra character takes the terminating null: 1.5 gives length 8, a buffer of 9, then
  // "1.500000" after the final resize.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%f", value);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace column_elimination

}  // namespace vorlan
