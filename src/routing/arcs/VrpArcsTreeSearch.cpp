// Depth-first branch and cut of the arc bounder; see the header for what
// it prunes, what it leaves and why it proves nothing.
#include "routing/arcs/VrpArcsTreeSearch.h"

#include <cmath>
#include <optional>

#include "routing/arcs/VrpArcsBounderEngine.h"
#include "routing/arcs/VrpArcsLpSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

void VrpArcsTreeSearch::searchNode() {
  constexpr double kTolerance = VrpArcsBounderEngine::kTolerance;
  if (bounder_.isStopped()) return;
  ++nodes_;
  const double bound = bounder_.cutAndPrice(true);
  VrpArcsLpSolver& lp = *bounder_.lp();
  if (bounder_.isStopped() || bound + kTolerance >= bounder_.upperBound() || !lp.isOptimal()) return;
  if (lp.isIntegral()) {
    offerRoutes();
    return;
  }
  // The largest fractional arc: at 1 it leads towards routes soonest.
  std::int32_t chosen = -1;
  double largest = 0;
  for (std::int32_t c = 0; c < lp.columnCount(); ++c) {
    const double v = lp.columnValue(c);
    if (v > kTolerance && v < 1.0 - kTolerance && v > largest && !lp.isFixed(lp.columnArc(c))) {
      chosen = c;
      largest = v;
    }
  }
  if (chosen < 0) return;
  const VrpArcEntry& arc = lp.arcs()[lp.columnArc(chosen)];
  const std::uint32_t tail = arc.tail;
  const std::uint32_t head = arc.head;
  for (const double value : {1.0, 0.0}) {
    lp.fixArc(tail, head, value);
    searchNode();
    lp.unfixArc(tail, head);
    if (bounder_.isStopped()) return;
  }
}

void VrpArcsTreeSearch::offerRoutes() {
  const std::optional<VrpSolution> solution = bounder_.lp()->extractSolution();
  if (!solution || !bounder_.model().isFeasible(*solution)) return;
  ++solutions_;
  bounder_.newSolution(*solution);
}

}  // namespace vorlan
