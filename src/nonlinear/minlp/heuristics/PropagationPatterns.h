// The value draws the fix-and-propagate heuristics (ZeroPropagation,
// RoundPropagation) share: rounding to a 64-bit integer with a defined
// answer for NaN and overflow, and uniform draws in a variable's box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vorlan {

class PrimalHeuristic;
class RandomGenerator;

// floor(x + offset) as a 64-bit integer value; NaN or a result outside the
// signed 64-bit range gives the smallest 64-bit integer, which a clamp into
// the variable's bounds then turns into its lower bound.
double roundToInteger64(double x, double offset) noexcept;
// A value truncated toward zero into the 64-bit range (infinite bounds
// saturate instead of overflowing).
std::int64_t truncateToInteger64(double x) noexcept;
// An integer of [l, u] with l and u truncated to 64-bit integers: l plus a
// draw in [0, u - l + 1), the count taken as a 32-bit unsigned number; l
// when l is not below u.
double uniformInteger(RandomGenerator& random, double lower, double upper);
// A double of [lower, upper]; an infinite end is first pulled in to
// +-kUniformReach so that the draw stays a finite number.
double uniformDouble(RandomGenerator& random, double lower, double upper);
// min with upper, then max with lower; a NaN operand gives NaN.
double clampNaN(double x, double lower, double upper) noexcept;

// How far a uniform draw reaches into an unbounded side of a box.
inline constexpr double kUniformReach = 1e6;


// The model counts as large for the propagation heuristics: more than
// 10,000 variables, 10,000 constraints or 50,000 nonzeros. A large model
// tries only the first pattern of each list.
bool isLargeForPropagation(const PrimalHeuristic& heuristic);

// The shared frame of the fix-and-propagate heuristics: for each binary
// pattern, the binaries are fixed to `binaryTarget`(pattern, position) with
// propagation after each fixing; on success the domain is saved and each
// other-variable pattern is tried by `fixOthers`, the saved domain put
// back after a failure. The first pair that fixes everything leaves the
// lower-bound vector in the heuristic's solution; true then.
bool runPatternPairs(PrimalHeuristic& heuristic, const std::vector<int>& binaryPatterns,
                     const std::vector<int>& otherPatterns,
                     const std::function<double(int, std::size_t)>& binaryTarget,
                     const std::function<bool(int)>& fixOthers);

}  // namespace vorlan
