/*
 * Supplies the number handling and the search loop behind the propagation heuristics. Rounding and
 * truncation check the 64-bit range before any cast, and the draws build on them. The pair search
 * works on state held in the heuristic: its target vector, its variable lists and the model's
 * domain. A success leaves that domain fixed, while a failure of every pair ends with the root
 * domain restored.
 */
#include "nonlinear/minlp/heuristics/PropagationPatterns.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RandomGenerator.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

namespace propagation_patterns {

constexpr double kTwoTo63 = 9223372036854775808.0;

}  // namespace propagation_patterns

double roundToInteger64(double x, double offset) noexcept {
  const double r = std::floor(x + offset);
  // The upper test includes 2^63 because the largest signed value is 2^63 - 1, while -2^63 itself
  // is representable.
  if (std::isnan(r) || r < -propagation_patterns::kTwoTo63 || r >= propagation_patterns::kTwoTo63) {
    return static_cast<double>(std::numeric_limits<std::int64_t>::min());
  }
  return r;
}

std::int64_t truncateToInteger64(double x) noexcept {
  if (std::isnan(x)) return 0;
  // Casting a double outside the target range is undefined behaviour, so both ends are handled
  // before the cast.
  if (x <= -propagation_patterns::kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  if (x >= propagation_patterns::kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(x);
}

double uniformInteger(RandomGenerator& random, double lower, double upper) {
  const std::int64_t l = truncateToInteger64(lower);
  const std::int64_t u = truncateToInteger64(upper);
  if (l >= u) return static_cast<double>(l);
  // The span is counted modulo 2^32, as the generator draws 32-bit counts.
  const std::uint64_t span = static_cast<std::uint64_t>(u) - static_cast<std::uint64_t>(l) + 1;
  const auto count = static_cast<std::uint32_t>(span);
  return static_cast<double>(l + static_cast<std::int64_t>(random.below(count)));
}

double uniformDouble(RandomGenerator& random, double lower, double upper) {
  double a = lower;
  double b = upper;
  if (std::isinf(a)) a = std::isinf(b) ? -kUniformReach : b - kUniformReach;
  // With both ends infinite, a is already -1e6 and b becomes -1e6 + 2e6 = 1e6. For [3, inf) b
  // becomes 1000003.
  if (std::isinf(b)) b = a + (std::isinf(upper) && std::isinf(lower) ? 2.0 * kUniformReach : kUniformReach);
  if (std::isnan(a) || std::isnan(b) || a > b) return std::numeric_limits<double>::quiet_NaN();
  return random.uniform(a, b);
}

double clampNaN(double x, double lower, double upper) noexcept {
  // The bounds need their own test: std::min and std::max compare with <, which is false on NaN,
  // so a NaN bound would silently be ignored.
  if (std::isnan(x) || std::isnan(lower) || std::isnan(upper)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(std::min(x, upper), lower);
}


bool isLargeForPropagation(const PrimalHeuristic& heuristic) {
  const FactoredModel& model = *heuristic.model;
  std::uint64_t constraints = 0;
  model.countConstraints(constraints);
  std::uint64_t nonzeros = 0;
  model.countConstraintTerms(nonzeros);
  return model.domain.nbVariables() > 10000 || constraints > 10000 || nonzeros > 50000;
}

bool runPatternPairs(PrimalHeuristic& heuristic, const std::vector<int>& binaryPatterns,
                     const std::vector<int>& otherPatterns,
                     const std::function<double(int, std::size_t)>& binaryTarget,
                     const std::function<bool(int)>& fixOthers) {
  FactoredModel& model = *heuristic.model;
  const std::vector<std::uint64_t>& binaries = heuristic.binaryVariables;
  for (const int b : binaryPatterns) {
    heuristic.targets.resize(binaries.size());
    // Refilled for each pattern, since fixOthers may use the same vector for its own targets.
    for (std::size_t i = 0; i < binaries.size(); ++i) heuristic.targets[i] = binaryTarget(b, i);
    if (heuristic.fixAll(binaries, heuristic.targets)) {
      heuristic.saveDomain();
      for (const int o : otherPatterns) {
        if (fixOthers(o)) {
          const std::vector<double>& lower = model.domain.lowerBounds;
          heuristic.solution.values.assign(lower.begin(), lower.end());
          return true;
        }
        heuristic.restoreSavedDomain();
      }
    }
    // Also reached when fixing the binaries failed partway, so the next binary pattern does not
    // inherit those fixings.
    heuristic.restoreRootDomain();
  }
  return false;
}

}  // namespace vorlan
