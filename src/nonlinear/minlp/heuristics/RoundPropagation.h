// RoundPropagation: round the relaxation solution it starts from, binaries
// first (in decreasing order of their relaxation values, so that the
// variables the relaxation likes most are fixed while the domain is still
// wide), with bound propagation after each single fixing; random patterns
// are the fallback. Runs at the root and periodically in the tree.
#pragma once

#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

class RoundPropagation final : public PrimalHeuristic {
public:
  RoundPropagation(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                   MinlpStatistics& statistics);

  // "minlpRoundPropagation" and a model with its propagation engine.
  bool isEnabled() override;
  bool reportsFactoredSolution() const override { return true; }
  bool run() override;
  double* bestValueStatistic() override;

  // Fills `targets` for `otherVariables` by `pattern` from the start values
  // and fixes them all.
  bool fixOtherVariables(int pattern);
  // The target of one non-binary variable with start value x.
  double otherTarget(int pattern, bool integer, double x, double lower, double upper);
  // The target of a binary with start value x.
  double binaryTarget(int pattern, double x);

private:
  double startValue(std::uint64_t v) const;
};

}  // namespace vorlan
