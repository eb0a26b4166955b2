/*
 * Builds candidate points by fixing variables near the values of a starting solution, one pattern
 * of targets after another. A run sorts the binaries by start value, picks the pattern lists by
 * model size, and hands two callbacks to the shared pair search, which asks for binary targets
 * first and for the others once the binaries are fixed. The start values stay readable through all
 * attempts because the search overwrites the solution just before it returns success.
 */
#include "nonlinear/minlp/heuristics/RoundPropagation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/heuristics/PropagationPatterns.h"

namespace vorlan {

namespace round_propagation {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Rounds a value a hair below one half up: relaxation values come with
// solver noise of that order.
constexpr double kRoundingSlack = 1e-6;

}  // namespace round_propagation

RoundPropagation::RoundPropagation(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                                   MinlpStatistics& statistics)
    : PrimalHeuristic(dffSolution, model, random, statistics) {
  name = "RoundPropagation";
}

bool RoundPropagation::isEnabled() { return parameters->minlpRoundPropagation && fbbt != nullptr; }

double* RoundPropagation::bestValueStatistic() { return &statistics->primal.roundPropag; }

// An index past the end of the starting solution reads as NaN, which the sort and the targets
// below have to cope with.
double RoundPropagation::startValue(std::uint64_t v) const {
  return v < solution.values.size() ? solution.values[v] : round_propagation::kNaN;
}

double RoundPropagation::binaryTarget(int pattern, double x) {
  using round_propagation::kRoundingSlack;
  // The offset is 0.500001, so 0.4999995 gives floor(1.0000005) = 1, while 0.4 gives 0.
  if (pattern == 0) return roundToInteger64(x, 0.5 + kRoundingSlack);
  if (pattern == 1) return static_cast<double>(random->below(2));
  // Pattern 2 sets the binaries to 1. Pattern 3 stands for an empty list and is not asked for a
  // target.
  return 1.0;
}

double RoundPropagation::otherTarget(int pattern, bool integer, double x, double lower, double upper) {
  using round_propagation::kRoundingSlack;
  switch (pattern) {
    case 0:
      // A NaN start value of an integer variable rounds to the smallest 64-bit integer and is
      // clamped up to the lower bound; a continuous one keeps NaN as its target.
      return integer ? clampNaN(roundToInteger64(x, 0.5 + kRoundingSlack), lower, upper) : clampNaN(x, lower, upper);
    case 1: return integer ? uniformInteger(*random, lower, upper) : uniformDouble(*random, lower, upper);
    case 2: {
      if (integer) {
        // Rounds toward zero, with the slack pointing away from it: 2.7 gives 2 and -2.7 gives -2,
        // but 2.9999995 gives 3.
        const double toward = x >= 0.0 ? std::floor(x + kRoundingSlack) : std::ceil(x - kRoundingSlack);
        return clampNaN(toward, lower, upper);
      }
      // Between the relaxation value and 0: a point the rounding of pattern
      // 0 does not reach when the relaxation value itself is infeasible.
      const double cx = clampNaN(x, lower, upper);
      const double c0 = clampNaN(0.0, lower, upper);
      if (std::isnan(cx) || std::isnan(c0)) return round_propagation::kNaN;
      // Clamping keeps order, so the sign of x tells which end is lower. With x = 4 in [1, 10], c0
      // is 1 and cx is 4, giving a draw in [1, 4].
      return x >= 0.0 ? uniformDouble(*random, c0, cx) : uniformDouble(*random, cx, c0);
    }
    default: return round_propagation::kNaN;
  }
}

bool RoundPropagation::fixOtherVariables(int pattern) {
  const FactoredDomain& domain = model->domain;
  targets.resize(otherVariables.size());
  for (std::size_t i = 0; i < otherVariables.size(); ++i) {
    const std::uint64_t v = otherVariables[i];
    // The bounds read here are those left by fixing the binaries, and the whole vector is computed
    // before the first of these variables is fixed.
    targets[i] = otherTarget(pattern, domain.integer[v], startValue(v), domain.lowerBounds[v], domain.upperBounds[v]);
  }
  return fixAll(otherVariables, targets);
}

bool RoundPropagation::run() {
  ScopedTimer timer(statistics->time.roundpropag);
  // NaN start values go last, so the order stays a strict weak one.
  const auto key = [this](std::uint64_t v) {
    const double x = startValue(v);
    return std::isnan(x) ? -std::numeric_limits<double>::infinity() : x;
  };
  // Sorts the member list itself, so the positions passed to the target callback below refer to
  // the new order. Equal start values keep their previous order.
  std::stable_sort(binaryVariables.begin(), binaryVariables.end(),
                   [&key](std::uint64_t a, std::uint64_t b) { return key(a) > key(b); });
  const bool large = isLargeForPropagation(*this);
  std::vector<int> binaryPatterns{3};
  // A small model with both kinds of variables tries up to 3 x 3 = 9 pairs. For an empty list the
  // single placeholder 3 still lets the loop over the other kind run.
  if (!binaryVariables.empty()) binaryPatterns = large ? std::vector<int>{0} : std::vector<int>{0, 1, 2};
  std::vector<int> otherPatterns{3};
  if (!otherVariables.empty()) otherPatterns = large ? std::vector<int>{0} : std::vector<int>{0, 1, 2};
  const auto target = [this](int pattern, std::size_t i) { return binaryTarget(pattern, startValue(binaryVariables[i])); };
  return runPatternPairs(*this, binaryPatterns, otherPatterns, target,
                         [this](int pattern) { return fixOtherVariables(pattern); });
}

}  // namespace vorlan
