// The user's initial solution of a continuous model and the start points
// built from it.
//
// A start point has one value per variable of the model, within the
// model's bounds [lower, upper]. A variable the user gave a value for
// starts there (moved inside or clamped into its bounds); any other starts
// at its default, the point of the interval shrunk by
// g = min(1, 0.2 * (upper - lower)) at each end that is closest to 0 (0
// for a free variable, 6 for [5, +inf), 2.2 for [2, 3]).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {

class RandomGenerator;

// Start-point outcome codes (see startPointMessage).
inline constexpr int kStartDefault = 0;
inline constexpr int kStartUserGiven = 1;
inline constexpr int kStartUserShifted = 2;
inline constexpr int kStartPartial = 3;
inline constexpr int kStartPartialShifted = 4;

// The default start value of a variable with bounds [lower, upper].
double defaultStartValue(double lower, double upper) noexcept;

// A uniform draw from the sampling window of a variable with bounds
// [lower, upper]: [l, min(l + 1, u)] when l >= 1, [max(u - 1, l), u] when
// u <= -1, [max(-1, l), min(1, u)] otherwise; clamped into the window.
double randomStartValue(double lower, double upper, RandomGenerator& random);

// The line that reports an outcome code ("error" for an unknown code).
const char* startPointMessage(int code) noexcept;

struct InitialSolution {
  bool present = false;
  std::vector<double> values;  // one per variable
  std::vector<bool> given;     // one per variable: the user set a value
  std::uint64_t tag = 0;       // copied along, not read here

  // Fills `start` (resized to the bounds' size) and returns an outcome
  // code. Without a present solution every variable gets its default (0).
  // Mode 0 keeps a given value v unless it lies within `margin` of a bound
  // or beyond it: v < l + margin becomes min((l + u) / 2, l + margin),
  // v > u - margin becomes max((l + u) / 2, u - margin); the code is 1 (all
  // given, none moved), 2 (all given, some moved), 3 (some defaults, none
  // moved) or 4 (some defaults, some moved). Mode 1 is projectStartPoint.
  // Any other mode writes nothing and returns 0. Values and flags shorter
  // than the bounds count the missing variables as not given.
  int computeStartPoint(const std::vector<double>& lower, const std::vector<double>& upper, double margin,
                        int mode, std::vector<double>& start) const;
  // A given value clamped into its bounds, the others at their defaults:
  // 1 when some variable was given, else 4 when some default was used,
  // else 0.
  int projectStartPoint(const std::vector<double>& lower, const std::vector<double>& upper,
                        std::vector<double>& start) const;

  bool isGiven(std::size_t i) const noexcept { return i < given.size() && i < values.size() && given[i]; }
};

}  // namespace vorlan
