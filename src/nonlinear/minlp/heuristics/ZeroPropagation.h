// ZeroPropagation: fix every variable to a value of a fixed pattern (zeros,
// ones, bounds, random values), binaries first, with bound propagation
// after each single fixing, and keep the first pattern pair whose fixings
// all leave the domain consistent. The start point is ignored, so the
// heuristic runs before any relaxation exists: in the solve
// configurations, ahead of the branch and bound.
#pragma once

#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

class ZeroPropagation final : public PrimalHeuristic {
public:
  // Beyond this propagation work estimate (the sum of the squared
  // constraint sizes) the fixings would cost too much: the run fails.
  static constexpr std::uint64_t kMaxPropagationWork = 1000000000;
  // The propagation work (ticks) past which no further pattern is tried:
  // every pattern fixes each variable and propagates after it, so that a
  // large model's run pays one full pass per pattern (on facilityvnm_5,
  // 5,564 columns, 18 patterns failed over 2.8e8 ticks, 1.1 s, twice per
  // solve). A first pattern always runs; a small model never reaches it.
  // The work of earlier runs on the same model counts (priorTicks): the
  // solve configurations run the heuristic before and after the probing
  // presolve, and the second run, on much the same domain, gets what the
  // first left.
  static constexpr std::uint64_t kPatternWorkBudget = 60000000;

  ZeroPropagation(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                  MinlpStatistics& statistics);

  // "minlpZeroPropagation" and a model with its propagation engine.
  bool isEnabled() override;
  bool reportsFactoredSolution() const override { return true; }
  bool run() override;
  double* bestValueStatistic() override;

  // Fills `targets` for `otherVariables` by `pattern` and fixes them all;
  // an unknown pattern gives NaN targets, for which the fixing falls back
  // to the bounds and 0.
  bool fixOtherVariables(int pattern);
  // The target of one non-binary variable under `pattern` in its current
  // bounds; `nbContinuous` scales pattern 5 of continuous variables.
  double otherTarget(int pattern, bool integer, double lower, double upper, double nbContinuous);
};

}  // namespace vorlan
