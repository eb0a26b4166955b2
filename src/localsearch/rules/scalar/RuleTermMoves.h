// The arithmetic and the single-term moves shared by the linear rules (the
// two- and three-term inequalities and their chains).
//
// A term is coef * v(n) for a scalar decision n. The rules lower the terms
// of a violated relation by its excess e, sharing e among the terms at
// random: the splits give each term its share, and the moves bring one
// term down by its share, down to its bound, or to the value at which the
// relation is tight. Each move answers whether the tentative value changed;
// the calling rule then reports the change to the network.
//
// Two arithmetics: the integer one (T = long long) compares values after
// truncation to 64-bit integers and splits into integers; the double one
// (T = double) compares with a tolerance of 1e-6 and splits into reals.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class RandomGenerator;
class RulesNetwork;

// a <= b, a < b and a > b on the operands truncated toward zero (values at
// or beyond +-2^63 saturated); false when an operand is NaN.
bool lessOrEqualInt64(double a, double b) noexcept;
bool lessInt64(double a, double b) noexcept;
bool greaterInt64(double a, double b) noexcept;

// The comparisons of an arithmetic: leq is a <= b, less a < b, greater
// a > b in its sense.
template <class T>
struct RuleArithmetic;

template <>
struct RuleArithmetic<long long> {
  static bool leq(double a, double b) noexcept { return lessOrEqualInt64(a, b); }
  static bool less(double a, double b) noexcept { return lessInt64(a, b); }
  static bool greater(double a, double b) noexcept { return greaterInt64(a, b); }
};

template <>
struct RuleArithmetic<double> {
  static bool leq(double a, double b) noexcept { return a <= b || approxEqual(a, b, 1e-6); }
  static bool less(double a, double b) noexcept { return a < b && !approxEqual(a, b, 1e-6); }
  static bool greater(double a, double b) noexcept { return a > b && !approxEqual(a, b, 1e-6); }
};

// How much coef * v(n) may still fall: (v - lb) * coef when coef > 0 and n
// may decrease, (v - ub) * coef when coef < 0 and n may increase, else 0
// (a coefficient of 0 or NaN gives 0). Whether n may move is the network's
// answer: within bounds, not against the way the move took it, floats only
// when allowed.
double termSlack(const RulesNetwork& network, NodeIndex n, double coef) noexcept;

// The value of n nearest to `target` on the side that does not raise
// coef * v(n): a boolean or integer node takes floor(target + 1e-6) for
// coef > 0 and ceil(target - 1e-6) otherwise; then every node is clamped
// into its bounds. NaN (undefined) for a NaN target and for an integer
// rounding at or beyond +-2^63.
double roundAndClamp(const KernelDag& kernel, NodeIndex n, double coef, double target) noexcept;

// Stores roundAndClamp(n, coef, target) as the tentative value of n. An
// undefined result leaves n alone: a rule never makes a decision undefined.
bool assignRounded(RulesNetwork& network, NodeIndex n, double coef, double target);
// n takes its lower bound when coef > 0, its upper bound otherwise.
bool pushToBound(RulesNetwork& network, NodeIndex n, double coef);
// coef * v(n) falls by `share`: n takes roundAndClamp(v(n) - share / coef).
bool shiftTerm(RulesNetwork& network, NodeIndex n, double coef, double share);

// A draw in [0, n) for any n below 2^63; 0 without a step when n < 2.
std::uint64_t drawBelow(RandomGenerator& random, std::uint64_t n);

// The integer halves of e: h = floor(e / 2 + 0.5 + 1e-6), NaN when that is
// NaN or beyond +-2^63; the pair (h, e - h).
double splitHalf(double e) noexcept;
// An integer share of e drawn in [1, trunc(e) - 1] (1 when that range is
// empty); trunc(e) saturates at 2^63 - 1 for huge or infinite excesses.
double splitRandom(RandomGenerator& random, double e);

// e shared between two terms; the way is one draw in [0, 4): all to the
// first, all to the second, halves, random share.
template <class T>
std::pair<double, double> splitInTwo(RandomGenerator& random, double e);
// e shared between three terms; the way is one draw in [0, 13), and each
// random part a way uses takes one draw more. splitInThreeWay applies a
// given way (the generator serves its random parts only).
template <class T>
std::array<double, 3> splitInThree(RandomGenerator& random, double e);
template <class T>
std::array<double, 3> splitInThreeWay(RandomGenerator& random, double e, std::uint32_t way);

}  // namespace vorlan
