/*
 * Builds a point by giving every variable a target from a numbered pattern and fixing the
 * variables under bound propagation. run() chooses the pattern lists and hands them to
 * runPatternPairs with two callables, one giving a binary variable's target and one fixing all
 * other variables through fixOtherVariables and otherTarget. Effort is limited twice, by an
 * estimate before the first pattern and by the ticks spent between patterns.
 */
#include "nonlinear/minlp/heuristics/ZeroPropagation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/heuristics/PropagationPatterns.h"

namespace vorlan {

namespace zero_propagation {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace zero_propagation

ZeroPropagation::ZeroPropagation(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                                 MinlpStatistics& statistics)
    : PrimalHeuristic(dffSolution, model, random, statistics) {
  name = "ZeroPropagation";
}

bool ZeroPropagation::isEnabled() { return parameters->minlpZeroPropagation && fbbt != nullptr; }

double* ZeroPropagation::bestValueStatistic() { return &statistics->primal.zeroPropag; }

double ZeroPropagation::otherTarget(int pattern, bool integer, double lower, double upper, double nbContinuous) {
  switch (pattern) {
    // The value nearest to 0 within the bounds: [2, 5] gives 2, [-4, -1] gives -1 and [-3, 7]
    // gives 0.
    case 0: return std::max(std::min(upper, 0.0), lower);
    case 1: return upper;
    case 2: return lower;
    case 3: return random->below(2) == 1 ? lower : upper;
    case 4: return integer ? uniformInteger(*random, lower, upper) : uniformDouble(*random, lower, upper);
    case 5:
      if (integer) {
        // Integers stay next to the bound nearest to 0, so [3, 9] draws from 3 and 4; bounds on
        // both sides of 0 draw from -1, 0 and 1.
        if (lower >= 0.0) return uniformInteger(*random, lower, lower + 1.0);
        if (upper <= 0.0) return uniformInteger(*random, upper - 1.0, upper);
        return static_cast<double>(random->below(3)) - 1.0;
      }
      // A small step off the bound nearest to 0, shrinking with the number
      // of continuous variables so that sums of them stay small.
      if (lower >= 0.0) return lower + uniformDouble(*random, 0.0, upper - lower) / nbContinuous;
      if (upper <= 0.0) return upper - uniformDouble(*random, 0.0, upper - lower) / nbContinuous;
      // With 100 continuous variables, bounds [-10, 10] give a target within [-0.1, 0.1].
      return uniformDouble(*random, lower, upper) / nbContinuous;
    default: return zero_propagation::kNaN;
  }
}

bool ZeroPropagation::fixOtherVariables(int pattern) {
  const FactoredDomain& domain = model->domain;
  std::uint64_t continuous = 0;
  for (std::uint64_t v = 0; v < domain.nbVariables(); ++v) continuous += domain.integer[v] ? 0 : 1;
  // At least 1, since pattern 5 divides by it.
  const double n = static_cast<double>(std::max<std::uint64_t>(continuous, 1));
  targets.resize(otherVariables.size());
  // All targets are computed before the first fixing, so they come from the bounds at entry and
  // not from those tightened by fixAll.
  for (std::size_t i = 0; i < otherVariables.size(); ++i) {
    const std::uint64_t v = otherVariables[i];
    targets[i] = otherTarget(pattern, domain.integer[v], domain.lowerBounds[v], domain.upperBounds[v], n);
  }
  return fixAll(otherVariables, targets);
}

bool ZeroPropagation::run() {
  ScopedTimer timer(statistics->time.zeropropag);
  ++statistics->primal.zeroPropagRuns;
  // The ticks spent, whichever way the run ends.
  struct CountTicks {
    // A reference, so that the destructor reads the ticks as they stand when run() returns.
    const std::uint64_t& ticks;
    std::int64_t& total;
    ~CountTicks() { total += static_cast<std::int64_t>(ticks); }
  } countTicks{ticks, statistics->primal.zeroPropagTicks};
  std::uint64_t work = 0;
  model->propagationWorkEstimate(work);
  if (work > kMaxPropagationWork) return false;
  const bool large = isLargeForPropagation(*this);
  // With no variables of a kind, a single placeholder pattern keeps the pair list from being
  // empty.
  std::vector<int> binaryPatterns{3};
  if (!binaryVariables.empty()) binaryPatterns = large ? std::vector<int>{2} : std::vector<int>{2, 0, 1};
  std::vector<int> otherPatterns{6};
  if (!otherVariables.empty()) {
    // A small model with both kinds of variables has up to 3 * 6 = 18 pairs, a large one just the
    // random pair (2, 4).
    otherPatterns = large ? std::vector<int>{4} : std::vector<int>{4, 0, 1, 2, 3, 5};
  }
  const auto binaryTarget = [this](int pattern, std::size_t) {
    if (pattern == 0) return 1.0;
    if (pattern == 1) return 0.0;
    return static_cast<double>(random->below(2));
  };
  return runPatternPairs(*this, binaryPatterns, otherPatterns, binaryTarget,
                         [this, tried = 0](int pattern) mutable {
                           // The counter lives in the closure and spans the calls. After the first
                           // one, 50 million prior ticks plus 15 million of this run exceed the
                           // budget of 60 million, and the pattern fails without fixing anything.
                           if (tried++ > 0 && priorTicks + ticks > kPatternWorkBudget) return false;
                           return fixOtherVariables(pattern);
                         });
}

}  // namespace vorlan
