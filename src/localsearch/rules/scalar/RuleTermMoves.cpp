#include "localsearch/rules/scalar/RuleTermMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/RulesNetwork.h"

namespace vorlan {

namespace term_moves_detail {

// Both operands as saturated integers, or false when one is undefined.
bool truncatedPair(double a, double b, std::int64_t& ia, std::int64_t& ib) noexcept {
  ia = toInt64Saturated(a);
  ib = toInt64Saturated(b);
  return ia != kIntUndefined && ib != kIntUndefined;
}

// A uniform fraction of [0, 1] rounded to single precision.
double fraction(RandomGenerator& random) { return static_cast<double>(static_cast<float>(random.uniform(0, 1))); }

// 1 + a draw in [0, n - 1) when n - 1 > 1, else 1, for n = trunc(x) - drop.
double oneAndDraw(RandomGenerator& random, double x, std::int64_t drop) {
  const std::int64_t t = toInt64Saturated(x);
  if (t == kIntUndefined) return 1;
  // t >= INT64_MIN + 1 and drop is 1 or 2: no overflow.
  const std::int64_t n = t - drop;
  if (n <= 1) return 1;
  return static_cast<double>(1 + drawBelow(random, static_cast<std::uint64_t>(n)));
}

}  // namespace term_moves_detail

using term_moves_detail::fraction;
using term_moves_detail::oneAndDraw;
using term_moves_detail::truncatedPair;

bool lessOrEqualInt64(double a, double b) noexcept {
  std::int64_t ia = 0, ib = 0;
  return truncatedPair(a, b, ia, ib) && ia <= ib;
}

bool lessInt64(double a, double b) noexcept {
  std::int64_t ia = 0, ib = 0;
  return truncatedPair(a, b, ia, ib) && ia < ib;
}

bool greaterInt64(double a, double b) noexcept {
  std::int64_t ia = 0, ib = 0;
  return truncatedPair(a, b, ia, ib) && ia > ib;
}

double termSlack(const RulesNetwork& network, NodeIndex n, double coef) noexcept {
  const KernelDag& kernel = network.dag().kernel();
  const double v = network.dag().tValue(n);
  if (coef > 0) return RulesNetwork::canDecrease(network, n) ? (v - kernel.minBound[n]) * coef : 0;
  if (coef < 0) return RulesNetwork::canIncrease(network, n) ? (v - kernel.maxBound[n]) * coef : 0;
  return 0;
}

double roundAndClamp(const KernelDag& kernel, NodeIndex n, double coef, double target) noexcept {
  constexpr double kUndefinedValue = std::numeric_limits<double>::quiet_NaN();
  if (std::isnan(target)) return kUndefinedValue;
  double value = target;
  const bool integral = n >= kernel.valueType.size() || kernel.valueType[n] != KernelDag::kFloatType;
  if (integral) {
    value = coef > 0 ? std::floor(target + 1e-6) : std::ceil(target - 1e-6);
    if (value >= numeric_detail::kTwoPow63 || value <= -numeric_detail::kTwoPow63) return kUndefinedValue;
  }
  value = std::max(value, kernel.minBound[n]);
  return std::min(value, kernel.maxBound[n]);
}

bool assignRounded(RulesNetwork& network, NodeIndex n, double coef, double target) {
  const double value = roundAndClamp(network.dag().kernel(), n, coef, target);
  if (std::isnan(value)) return false;
  return network.dag().assignValue(n, value);
}

bool pushToBound(RulesNetwork& network, NodeIndex n, double coef) {
  const KernelDag& kernel = network.dag().kernel();
  return network.dag().assignValue(n, coef > 0 ? kernel.minBound[n] : kernel.maxBound[n]);
}

bool shiftTerm(RulesNetwork& network, NodeIndex n, double coef, double share) {
  return assignRounded(network, n, coef, network.dag().tValue(n) - share / coef);
}

std::uint64_t drawBelow(RandomGenerator& random, std::uint64_t n) {
  if (n <= std::numeric_limits<std::uint32_t>::max()) return random.below(static_cast<std::uint32_t>(n));
  // Two steps make 64 bits; the modulo bias is below 2^-1 for such ranges
  // and does not matter for a share.
  const std::uint64_t high = random.next();
  const std::uint64_t bits = (high << 32) | random.next();
  return bits % n;
}

double splitHalf(double e) noexcept {
  const std::int64_t h = floorToInt64Checked(e / 2 + 0.5);
  return h == kIntUndefined ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(h);
}

double splitRandom(RandomGenerator& random, double e) { return oneAndDraw(random, e, 1); }

namespace term_moves_detail {

// The parts of an excess e that the splits share out, for each arithmetic:
// an integer arithmetic rounds its halves and thirds and draws integer
// shares, a double one divides and draws fractions of e.
template <class T>
struct SplitParts;

template <>
struct SplitParts<long long> {
  static double half(double e) noexcept { return splitHalf(e); }
  static double third(double e) noexcept {
    const std::int64_t t = floorToInt64Checked(e / 3 + 0.5);
    return t == kIntUndefined ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(t);
  }
  static double drawn(RandomGenerator& random, double e) { return splitRandom(random, e); }
  // Two drawn shares, then the rest. The draws give at least 1 each: an
  // excess below 2 cannot pay both, and a negative rest would move its term
  // against the relation, so each share keeps to what is left of the excess.
  static std::array<double, 3> drawnThree(RandomGenerator& random, double e) {
    const double r1 = std::min(oneAndDraw(random, e, 2), e);
    const double r2 = std::min(oneAndDraw(random, e - r1, 1), e - r1);
    return {r1, r2, e - r1 - r2};
  }
};

template <>
struct SplitParts<double> {
  static double half(double e) noexcept { return e / 2; }
  static double third(double e) noexcept { return e / 3; }
  static double drawn(RandomGenerator& random, double e) { return fraction(random) * e; }
  static std::array<double, 3> drawnThree(RandomGenerator& random, double e) {
    const double f1 = fraction(random) * e;
    const double f2 = fraction(random) * (e - f1);
    return {f1, f2, std::max(0.0, e - f1 - f2)};
  }
};

}  // namespace term_moves_detail

using term_moves_detail::SplitParts;

template <class T>
std::pair<double, double> splitInTwo(RandomGenerator& random, double e) {
  switch (random.below(4)) {
    case 0:
      return {e, 0};
    case 1:
      return {0, e};
    case 2: {
      const double h = SplitParts<T>::half(e);
      return {h, e - h};
    }
    default: {
      const double r = SplitParts<T>::drawn(random, e);
      return {r, e - r};
    }
  }
}

// Ways 0 to 2 put all of e on one term; 3 to 5 share halves and 6 to 8 a
// drawn part with the rest between two terms, (first, second), (second,
// third), (third, first); 9 shares thirds; 10 to 12 share two drawn parts
// and the rest among the three, rotated.
template <class T>
std::array<double, 3> splitInThreeWay(RandomGenerator& random, double e, std::uint32_t way) {
  using P = SplitParts<T>;
  if (way < 3) {
    std::array<double, 3> shares{0, 0, 0};
    shares[way] = e;
    return shares;
  }
  if (way < 9) {
    const double part = way < 6 ? P::half(e) : P::drawn(random, e);
    switch (way % 3) {
      case 0:
        return {part, e - part, 0};
      case 1:
        return {0, part, e - part};
      default:
        return {e - part, 0, part};
    }
  }
  if (way == 9) {
    const double third = P::third(e);
    return {third, third, e - 2 * third};
  }
  const std::array<double, 3> p = P::drawnThree(random, e);
  if (way == 10) return p;
  if (way == 11) return {p[2], p[0], p[1]};
  return {p[1], p[2], p[0]};
}

template <class T>
std::array<double, 3> splitInThree(RandomGenerator& random, double e) {
  const std::uint32_t way = random.below(13);
  return splitInThreeWay<T>(random, e, way);
}

template std::array<double, 3> splitInThree<long long>(RandomGenerator&, double);
template std::array<double, 3> splitInThree<double>(RandomGenerator&, double);
template std::pair<double, double> splitInTwo<long long>(RandomGenerator&, double);
template std::pair<double, double> splitInTwo<double>(RandomGenerator&, double);
template std::array<double, 3> splitInThreeWay<long long>(RandomGenerator&, double, std::uint32_t);
template std::array<double, 3> splitInThreeWay<double>(RandomGenerator&, double, std::uint32_t);

}  // namespace vorlan
