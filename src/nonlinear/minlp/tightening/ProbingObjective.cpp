// Objective probing: the objective bounds shrink by slices of 5% of their
// range, from above while the top slice is proven to hold no point of the
// box, then from below likewise.
#include <cmath>

#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/tightening/ProbingStructure.h"

namespace vorlan {

namespace probing_objective {

// The slice of the range a probe tries: the top (or bottom) 5%.
constexpr double kKeptShare = 0.95;
constexpr double kSliceShare = 1.0 - kKeptShare;
// The tightening tolerance of the objective runs.
constexpr double kObjectiveTolerance = 1e-9;

}  // namespace probing_objective

void ProbingStructure::probeObjective(ProbingCounters* counters) {
  FactoredModel& model = *model_;
  EntryFrame frame(*this, probing_objective::kObjectiveTolerance, true);
  if (stopRequested() || !model.domain.consistent || model.nbVariables == 0) return;
  snapshot();
  if (!savedConsistent()) return;
  shrinkObjective(counters);
}

void ProbingStructure::shrinkObjective(ProbingCounters* counters) {
  const std::int64_t start = statisticsClockMicroseconds();
  shrinkObjectiveSide(true, counters);
  if (savedConsistent() && !model_->stopped()) shrinkObjectiveSide(false, counters);
  if (MinlpStatistics* s = statisticsRecord()) s->time.abbtObj += statisticsClockMicroseconds() - start;
}

void ProbingStructure::shrinkObjectiveSide(bool fromAbove, ProbingCounters* counters) {
  using probing_objective::kKeptShare;
  using probing_objective::kSliceShare;
  FactoredModel& model = *model_;
  FBBTStructure& fbbt = *model.fbbt;
  const double gapLimit = model.parameters->gapLimit;
  while (savedConsistent()) {
    const double lo = startObjectiveLowerBound;
    const double hi = startObjectiveUpperBound;
    // A slice of an infinite range is no slice.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    if (!(relativeDifference(hi, lo) > gapLimit)) return;
    const double m = fromAbove ? kSliceShare * lo + kKeptShare * hi : kSliceShare * hi + kKeptShare * lo;
    ++probes;
    if (fromAbove) {
      fbbt.runWithObjectiveBounds(m, hi);
    } else {
      fbbt.runWithObjectiveBounds(lo, m);
    }
    const bool infeasible = !model.domain.consistent;
    const std::uint64_t probeWork = fbbt.work;
    undo();
    addProbeWork(probeWork, infeasible, counters);
    if (!infeasible) return;
    // No point of the box has its objective in the slice.
    countTightening(counters);
    if (fromAbove) {
      fbbt.runWithObjectiveBounds(lo, m);
    } else {
      fbbt.runWithObjectiveBounds(m, hi);
    }
    const std::uint64_t applyWork = fbbt.work;
    commit();
    addApplyWork(applyWork, counters);
    if (stopRequested()) return;
    // A range the propagation would not shrink (a change below its
    // tolerance) would be probed forever.
    const bool shrunk = fromAbove ? startObjectiveUpperBound < hi : startObjectiveLowerBound > lo;
    if (!shrunk) return;
  }
}

}  // namespace vorlan
