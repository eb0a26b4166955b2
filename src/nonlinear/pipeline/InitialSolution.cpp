/*
 * Builds start points for continuous solves from the user's values and from defaults derived from
 * the bounds. computeStartPoint picks the policy and hands mode 1 to projectStartPoint; both fall
 * back to defaultStartValue for a variable without a given value and sum up the outcome in a code
 * that startPointMessage puts into words. randomStartValue stands apart and draws from a window
 * near 0.
 */
#include "nonlinear/pipeline/InitialSolution.h"

#include <algorithm>

#include "core/RandomGenerator.h"

namespace vorlan {

double defaultStartValue(double lower, double upper) noexcept {
  // At most a fifth of the width goes at each end, so the shrunk ends cannot cross: [-3, -2.5]
  // gives g = 0.1 and the start -2.6. A fixed variable has g = 0 and starts at its value.
  const double g = std::min(1.0, 0.2 * (upper - lower));
  return std::max(std::min(upper - g, 0.0), lower + g);
}

double randomStartValue(double lower, double upper, RandomGenerator& random) {
  double a;
  double b;
  if (lower >= 1.0) {
    a = lower;
    b = std::min(lower + 1.0, upper);
  } else if (upper <= -1.0) {
    a = std::max(upper - 1.0, lower);
    b = upper;
  } else {
    // Here lower < 1 and upper > -1, so the window is not reversed and infinite bounds are cut to
    // -1 and 1.
    a = std::max(-1.0, lower);
    b = std::min(1.0, upper);
  }
  const double x = random.uniform(a, b);
  return std::min(std::max(x, a), b);
}

const char* startPointMessage(int code) noexcept {
  switch (code) {
    case kStartDefault: return "Using default initialization";
    case kStartUserGiven: return "Using user-provided initial solution";
    case kStartUserShifted: return "Using user initial solution, shifted to fit in the bounds (with tolerance)";
    case kStartPartial:
      return "Using user initial solution for provided variables, default initialization for other variables";
    case kStartPartialShifted:
      return "Using user initial solution for provided variables shifted to fit in the bounds (with tolerance), "
             "default initialization for other variables";
    default: return "error";
  }
}

int InitialSolution::computeStartPoint(const std::vector<double>& lower, const std::vector<double>& upper,
                                       double margin, int mode, std::vector<double>& start) const {
  const std::size_t n = lower.size();
  // Tested before the mode, so without a present solution the mode has no effect.
  if (!present) {
    start.resize(n);
    for (std::size_t i = 0; i < n; ++i) start[i] = defaultStartValue(lower[i], upper[i]);
    return kStartDefault;
  }
  if (mode == 1) return projectStartPoint(lower, upper, start);
  if (mode != 0) return kStartDefault;
  start.resize(n);
  bool defaults = false;
  bool moved = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double l = lower[i];
    const double u = upper[i];
    if (!isGiven(i)) {
      start[i] = defaultStartValue(l, u);
      defaults = true;
      continue;
    }
    double v = values[i];
    if (v < l + margin) {
      // The midpoint caps the move where the interval is narrower than two margins: on [0, 0.01]
      // with margin 0.01, the value 0 becomes 0.005, not the upper bound.
      v = std::min((l + u) / 2.0, l + margin);
      moved = true;
    } else if (v > u - margin) {
      v = std::max((l + u) / 2.0, u - margin);
      moved = true;
    }
    start[i] = v;
  }
  if (!defaults) return moved ? kStartUserShifted : kStartUserGiven;
  return moved ? kStartPartialShifted : kStartPartial;
}

int InitialSolution::projectStartPoint(const std::vector<double>& lower, const std::vector<double>& upper,
                                       std::vector<double>& start) const {
  const std::size_t n = lower.size();
  start.resize(n);
  bool anyGiven = false;
  bool anyDefault = false;
  for (std::size_t i = 0; i < n; ++i) {
    // Checks present itself, as callers can reach this method without computeStartPoint.
    if (present && isGiven(i)) {
      start[i] = std::min(std::max(values[i], lower[i]), upper[i]);
      anyGiven = true;
    } else {
      start[i] = defaultStartValue(lower[i], upper[i]);
      anyDefault = true;
    }
  }
  // One given value is enough for this code, even when other variables took defaults.
  if (anyGiven) return kStartUserGiven;
  return anyDefault ? kStartPartialShifted : kStartDefault;
}

}  // namespace vorlan
