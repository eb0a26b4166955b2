#include "presolve/actions/rewriters/NormalFormRewriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <ostream>
#include <unordered_map>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

namespace {

using Term = NormalFormRewriter::Term;

bool isIntComparison(NodeKind k) noexcept {
  return k == kind::kLeq || k == kind::kLt || k == kind::kGeq || k == kind::kGt || k == kind::kEq || k == kind::kNeq;
}

bool isDoubleComparison(NodeKind k) noexcept {
  return k == kind::kDoubleLeq || k == kind::kDoubleLt || k == kind::kDoubleGeq || k == kind::kDoubleGt ||
         k == kind::kDoubleEq || k == kind::kDoubleNeq;
}

bool isComparison(NodeKind k) noexcept { return isIntComparison(k) || isDoubleComparison(k); }

// The comparison that holds exactly when `k` does not.
NodeKind oppositeComparison(NodeKind k) noexcept {
  switch (k) {
    case kind::kLeq: return kind::kGt;
    case kind::kLt: return kind::kGeq;
    case kind::kGeq: return kind::kLt;
    case kind::kGt: return kind::kLeq;
    case kind::kEq: return kind::kNeq;
    case kind::kNeq: return kind::kEq;
    case kind::kDoubleLeq: return kind::kDoubleGt;
    case kind::kDoubleLt: return kind::kDoubleGeq;
    case kind::kDoubleGeq: return kind::kDoubleLt;
    case kind::kDoubleGt: return kind::kDoubleLeq;
    case kind::kDoubleEq: return kind::kDoubleNeq;
    default: return kind::kDoubleEq;  // kDoubleNeq
  }
}

// The comparison read with its sides swapped: a <= b is b >= a.
NodeKind reversedComparison(NodeKind k) noexcept {
  switch (k) {
    case kind::kLeq: return kind::kGeq;
    case kind::kLt: return kind::kGt;
    case kind::kGeq: return kind::kLeq;
    case kind::kGt: return kind::kLt;
    case kind::kDoubleLeq: return kind::kDoubleGeq;
    case kind::kDoubleLt: return kind::kDoubleGt;
    case kind::kDoubleGeq: return kind::kDoubleLeq;
    case kind::kDoubleGt: return kind::kDoubleLt;
    default: return k;  // the equalities
  }
}

bool isGreater(NodeKind k) noexcept {
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}
bool isStrict(NodeKind k) noexcept {
  return k == kind::kLt || k == kind::kGt || k == kind::kDoubleLt || k == kind::kDoubleGt;
}
bool isEquality(NodeKind k) noexcept {
  return k == kind::kEq || k == kind::kNeq || k == kind::kDoubleEq || k == kind::kDoubleNeq;
}

// A scaled read of one operand: scalar sums with a negative weight, or a
// product of one operand by a negative constant.
bool hasNegativeWeight(PNode n) {
  if (n.type() == kind::kScalarSum) {
    for (const double c : n.coefficients()) {
      if (c < 0.0) return true;
    }
    return false;
  }
  return n.type() == kind::kProduct && n.operandCount() == 1 && n.value() < 0.0;
}

bool isIntegralNumber(double x) noexcept { return std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 0x1p53; }

// A side that may carry a factor common to its terms: a product of one
// operand by a constant, or a scalar sum none of whose weights is 1 or -1
// (2a + 4b, 0.5 * x).
bool mayBeScaled(PNode n) {
  if (n.type() == kind::kProduct) return n.operandCount() == 1;
  if (n.type() != kind::kScalarSum || n.coefficientCount() == 0) return false;
  return std::none_of(n.coefficients().begin(), n.coefficients().end(),
                      [](double c) { return std::fabs(c) == 1.0; });
}

// A sum holding a start or an end of an interval: one side of a delay.
bool shiftsTimePoint(PNode n) {
  if (n.type() != kind::kSum && n.type() != kind::kScalarSum) return false;
  return std::any_of(n.operands().begin(), n.operands().end(), [](PNode o) {
    return (o.type() == kind::kStart || o.type() == kind::kEnd) && o.operandCount() == 1;
  });
}

// The operands a product by a constant is read through: the linear sides.
bool isLinearShape(PNode n) {
  switch (n.type()) {
    case kind::kSum:
    case kind::kConstant:
      return true;
    case kind::kScalarSum:
      return n.coefficientCount() == n.operandCount();
    case kind::kProduct:
      return n.operandCount() == 1;
    default:
      return false;
  }
}

// a * b when the double holds it exactly; none when it rounds (or falls
// below the normal range, where the residual test cannot tell).
std::optional<double> exactProduct(double a, double b) noexcept {
  const double p = a * b;
  if (!std::isfinite(p)) return std::nullopt;
  if (p != 0.0 && std::fabs(p) < std::numeric_limits<double>::min()) return std::nullopt;
  if (std::fma(a, b, -p) != 0.0) return std::nullopt;
  return p;
}

// One side of a comparison read as weighted terms plus constants, through
// products by constants (2 * (c - load) is 2c - 2 load). `integral` holds
// when each weight and constant, and each partial sum of the constants, is
// an integer every double holds exactly (below 2^53): only then is the
// gathered constant the exact one. A constant past 2^53 is a rounded
// double of the integer the model states, and sums of such doubles drift
// (1e17 + 1 is 1e17).
struct Side {
  std::vector<Term> terms;
  std::vector<double> constants;  // the nonzero constants read, in order
  double constant = 0.0;
  bool integral = true;
  bool rounded = false;     // a factor times a weight or constant rounds
  bool throughProduct = false;  // read through a product by a constant

  void addConstant(double v) {
    if (v == 0.0) return;
    if (!isIntegralNumber(v)) integral = false;
    constants.push_back(v);
    constant += v;
    if (!isIntegralNumber(constant)) integral = false;
  }
  void addTerm(PNode node, double weight) {
    if (!isIntegralNumber(weight)) integral = false;
    terms.push_back({node, weight});
  }
};

Side readSide(PNode node) {
  Side side;
  double factor = 1.0;
  const auto scaled = [&side, &factor](double v) {
    const std::optional<double> p = exactProduct(factor, v);
    if (!p) side.rounded = true;
    return p ? *p : factor * v;
  };
  PNode n = node;
  while (n.type() == kind::kProduct && n.operandCount() == 1 && isLinearShape(n.operand(0))) {
    factor = scaled(n.value());
    side.throughProduct = true;
    n = n.operand(0);
  }
  switch (n.type()) {
    case kind::kScalarSum:
      if (n.coefficientCount() != n.operandCount()) break;
      side.addConstant(scaled(n.value()));
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) side.addTerm(n.operand(i), scaled(n.coefficient(i)));
      return side;
    case kind::kSum:
      side.addConstant(scaled(n.value()));
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) side.addTerm(n.operand(i), factor);
      return side;
    case kind::kConstant:
      side.addConstant(scaled(n.value()));
      return side;
    case kind::kProduct:
      if (n.operandCount() != 1) break;
      side.addTerm(n.operand(0), scaled(n.value()));
      return side;
    default:
      break;
  }
  side.addTerm(n, factor);
  return side;
}

// Merges the terms of one node (the same read twice) and drops zero weights;
// the order of first appearance is kept. Linear in the terms: a load over
// 10^6 items is one comparison. `droppedFailable` is set when a term whose
// evaluation may fail cancelled out: without it the comparison would hold
// where the user's fails.
std::vector<Term> mergeTerms(const std::vector<Term>& terms, bool& merged, bool& droppedFailable) {
  std::vector<Term> result;
  std::unordered_map<std::uint32_t, std::size_t> position;
  position.reserve(terms.size());
  merged = false;
  droppedFailable = false;
  for (const Term& t : terms) {
    const auto [it, added] = position.try_emplace(t.node.index, result.size());
    if (added) {
      result.push_back(t);
    } else {
      result[it->second].weight += t.weight;
      merged = true;
    }
  }
  for (const Term& t : result) {
    if (t.weight == 0.0 && t.node.isFailable()) droppedFailable = true;
  }
  std::erase_if(result, [](const Term& t) { return t.weight == 0.0; });
  return result;
}

bool isIntegralTerm(const Term& t) {
  const SubValueType s = t.node.subValueType();
  return (s == subvalue::kInt || s == subvalue::kBool) && isIntegralNumber(t.weight);
}

// --- Magnitudes of integer terms ---
//
// Integer arithmetic saturates: a sum or a weighted term past the finite
// integers is an infinity. Moving terms across a comparison builds new
// sums, whose partial sums may pass the finite integers where the written
// sides did not (-x + C >= y + x with x near 2^63 read as 2x + y <= C makes
// 2x an infinity): such a comparison is left as written.

using Wide = __int128;

constexpr Wide kLargestFinite = (Wide{1} << 63) - 2;
// Magnitudes are kept exact up to here, which is far past the finite
// integers; beyond it they only need to be known too large.
constexpr Wide kMagnitudeCap = Wide{1} << 100;
// The operand nodes a magnitude may read below a term.
constexpr int kMagnitudeBudget = 32;

Wide cappedSum(Wide a, Wide b) noexcept { return std::min(a + b, kMagnitudeCap); }

Wide cappedProduct(Wide a, Wide b) noexcept {
  Wide r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return kMagnitudeCap;
  return std::min(r, kMagnitudeCap);
}

// |x| for an integral double (2^63, an end rounded outward, counts as that
// number); false for an infinity or a NaN.
bool magnitudeOfNumber(double x, Wide& m) noexcept {
  if (!std::isfinite(x)) return false;
  const double a = std::ceil(std::fabs(x));
  m = a >= 0x1p100 ? kMagnitudeCap : static_cast<Wide>(a);
  return true;
}

// The largest magnitude the values of integer node `n` can have: from its
// bounds when both are finite; else, for a sum, scalar sum, product, min,
// max, abs, dist or iif, from its operands' (at most `budget` nodes down);
// else from the range its operands' bounds give it. False when none of
// them bounds it.
bool integerMagnitude(PNode n, int& budget, Wide& m) {
  const DoubleInterval b = n.getBounds();
  Wide lo = 0;
  Wide hi = 0;
  if (!b.isEmpty() && magnitudeOfNumber(b.lo, lo) && magnitudeOfNumber(b.hi, hi)) {
    m = std::max(lo, hi);
    return true;
  }
  if (--budget < 0) return false;
  const NodeKind k = n.type();
  Wide constant = 0;
  if (kindHasValueAttribute(k) && !magnitudeOfNumber(n.value(), constant)) return false;
  switch (k) {
    case kind::kSum:
    case kind::kScalarSum: {
      const bool weighted = k == kind::kScalarSum;
      if (weighted && n.coefficientCount() != n.operandCount()) return false;
      m = constant;
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
        Wide t = 0;
        Wide w = 1;
        if (!integerMagnitude(n.operand(i), budget, t)) return false;
        if (weighted && !magnitudeOfNumber(n.coefficient(i), w)) return false;
        m = cappedSum(m, cappedProduct(w, t));
      }
      return true;
    }
    case kind::kProduct: {
      m = constant;
      for (const PNode x : n.operands()) {
        Wide t = 0;
        if (!integerMagnitude(x, budget, t)) return false;
        m = cappedProduct(m, t);
      }
      return true;
    }
    case kind::kMin:
    case kind::kMax:
    case kind::kAbs:
    case kind::kDistance:
    case kind::kIf: {
      // The largest operand bounds a min, max, abs or choice; a distance
      // is at most the sum of its operands' magnitudes.
      m = k == kind::kMin || k == kind::kMax ? constant : 0;
      const std::uint32_t first = k == kind::kIf ? 1 : 0;
      for (std::uint32_t i = first; i < n.operandCount(); ++i) {
        Wide t = 0;
        if (!integerMagnitude(n.operand(i), budget, t)) return false;
        m = k == kind::kDistance ? cappedSum(m, t) : std::max(m, t);
      }
      return true;
    }
    default: {
      RoundingModeGuard downward(RoundingModeGuard::kDownward);
      const DoubleInterval r = n.computeFloatBounds();
      if (r.isEmpty() || !magnitudeOfNumber(r.lo, lo) || !magnitudeOfNumber(r.hi, hi)) return false;
      m = std::max(lo, hi);
      return true;
    }
  }
}

// Every partial sum of `terms` plus `constant`, in any order, stays within
// the finite integers: the sum of the terms' largest magnitudes does. A
// term nothing bounds yet (the start of an interval read from an array,
// before the bounds are computed) may be anything the model computes; it
// is taken as such only beside ordinary magnitudes, below 2^53, and the
// comparison is left as written where it meets larger ones.
bool sumStaysFinite(const std::vector<Term>& terms, double constant) {
  constexpr Wide kOrdinary = Wide{1} << 53;
  Wide total = 0;
  bool unbounded = false;
  if (!magnitudeOfNumber(constant, total)) return false;
  for (const Term& t : terms) {
    Wide w = 0;
    Wide x = 0;
    int budget = kMagnitudeBudget;
    if (!magnitudeOfNumber(t.weight, w)) return false;
    if (!integerMagnitude(t.node, budget, x)) {
      unbounded = true;
      continue;
    }
    total = cappedSum(total, cappedProduct(w, x));
  }
  return total <= (unbounded ? kOrdinary : kLargestFinite);
}

void traceLeftForItsMagnitudes(PNode comparison) {
  if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
    *os << "Normal form: " << comparison.toShortString()
        << " left as written: its terms moved to one side could pass the finite integers" << std::endl;
  }
}

// The integer comparison of the same sense.
NodeKind integerComparison(NodeKind k) noexcept {
  switch (k) {
    case kind::kDoubleLeq: return kind::kLeq;
    case kind::kDoubleLt: return kind::kLt;
    case kind::kDoubleGeq: return kind::kGeq;
    case kind::kDoubleGt: return kind::kGt;
    case kind::kDoubleEq: return kind::kEq;
    case kind::kDoubleNeq: return kind::kNeq;
    default: return k;
  }
}

// The integer inequality of the same direction, strict or not.
NodeKind withStrictness(NodeKind k, bool strict) noexcept {
  if (isEquality(k)) return k;
  return isGreater(k) ? (strict ? kind::kGt : kind::kGeq) : (strict ? kind::kLt : kind::kLeq);
}

// The number of binary digits x has after the point: the least s >= 0
// with x * 2^s an integer (x finite).
int fractionBits(double x) {
  if (x == 0.0) return 0;
  int e = 0;
  const double m = std::frexp(std::fabs(x), &e);  // x = m 2^e, m in [0.5, 1)
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 53));
  const int zeros = std::countr_zero(mantissa);
  return std::max(0, 53 - e - zeros);
}

std::int64_t floorDivision(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t ceilDivision(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) == (b < 0)) ? q + 1 : q;
}

// The largest |value| of an integer or boolean term, or none when the term
// is no such node or its bounds are not finite below 2^53.
std::optional<double> integerReach(PNode n) {
  const SubValueType s = n.subValueType();
  if (s != subvalue::kInt && s != subvalue::kBool) return std::nullopt;
  const double r = std::max(std::fabs(n.lower()), std::fabs(n.upper()));
  if (!(r < 0x1p53)) return std::nullopt;
  return r;
}

// Reads a comparison over integer terms whose weights and constants are
// doubles on a common lattice (multiples of 2^-s: 50.5 is 101 / 2) as the
// integer comparison of the same values times 2^s, when every value either
// side can take, and each of its terms and constants, is a multiple of 2^-s
// below 2^53 * 2^-s: then the doubles compute both sides exactly, so the
// two comparisons agree at every point. `bits` is s.
bool readOnLattice(Side& a, Side& b, int& bits) {
  bits = 0;
  for (const Side* side : {&a, &b}) {
    if (side->rounded) return false;
    for (const Term& t : side->terms) {
      if (!std::isfinite(t.weight) || !integerReach(t.node)) return false;
      bits = std::max(bits, fractionBits(t.weight));
    }
    for (const double c : side->constants) {
      if (!std::isfinite(c)) return false;
      bits = std::max(bits, fractionBits(c));
    }
  }
  if (bits > 60) return false;
  // Each side's values: the sum of |weight| * reach and of |constant|, on
  // the lattice, in 128 bits (a weight and a reach each below 2^53).
  for (const Side* side : {&a, &b}) {
    unsigned __int128 reach = 0;
    for (const Term& t : side->terms) {
      const double w = std::ldexp(std::fabs(t.weight), bits);
      if (!(w < 0x1p53)) return false;
      reach += static_cast<unsigned __int128>(static_cast<std::uint64_t>(w)) *
               static_cast<std::uint64_t>(*integerReach(t.node));
    }
    for (const double c : side->constants) {
      const double v = std::ldexp(std::fabs(c), bits);
      if (!(v < 0x1p53)) return false;
      reach += static_cast<std::uint64_t>(v);
    }
    if (reach >= (static_cast<unsigned __int128>(1) << 53)) return false;
  }
  for (Side* side : {&a, &b}) {
    for (Term& t : side->terms) t.weight = std::ldexp(t.weight, bits);
    for (double& c : side->constants) c = std::ldexp(c, bits);
    side->constant = std::ldexp(side->constant, bits);
    side->integral = true;
  }
  return true;
}

// Whether the model's window of a float comparison read on its lattice
// (readOnLattice, sides in units of 2^-bits) holds no value of the
// lattice's difference but the threshold: the exact integer comparison
// then agrees with the tolerant one at every point. The model accepts a
// float comparison within 2e-6 max(1, s, |a|, |b|) of its threshold (s a
// sum's constant), which past magnitudes of 0.5 / 2e-6 or on lattices
// finer than the window holds whole steps of the difference: the ranged
// row -0.2 x in [2.2 - 2, 2.2], its lower end 0.20000000000000018 in
// doubles, holds at x = -1 (0.2 within 1.8e-16 of it), which the exact
// reading on the lattice of 2^-55 cut off. Within the window the two sides
// stay within it of each other, so that its width is that of the side of
// least reach (a constant side's own magnitude), taken twice over for the
// width the window adds and for the rounding of the model's test.
bool latticeKeepsWindow(PNode comparison, const Side& a, const Side& b, int bits) {
  std::int64_t g = 0;
  double reach = std::numeric_limits<double>::infinity();
  for (const Side* side : {&a, &b}) {
    double sideReach = 0.0;
    for (const Term& t : side->terms) {
      g = std::gcd(g, static_cast<std::int64_t>(std::fabs(t.weight)));
      sideReach += std::fabs(t.weight) * *integerReach(t.node);
    }
    for (const double c : side->constants) sideReach += std::fabs(c);
    reach = std::min(reach, sideReach);
  }
  if (g == 0) return true;
  const double unit = std::ldexp(1.0, bits);
  const double scale = std::max(comparisonScaleBound(comparison), 1.0) * unit;
  const double window = std::floor(4e-6 * std::max(scale, reach));
  if (!(window < 0x1p60)) return false;
  const auto w = static_cast<std::int64_t>(window);
  const auto d = static_cast<std::int64_t>(b.constant) - static_cast<std::int64_t>(a.constant);
  // The multiples of g within [d - w, d + w]: none, or d alone.
  const std::int64_t first = ceilDivision(d - w, g);
  const std::int64_t last = floorDivision(d + w, g);
  return last < first || (first == last && first * g == d);
}

// The integral factor common to the two sides' weights, divided out:
// A op B with every weight a multiple of g reads (A - B) / g op D / g,
// where an inequality rounds D / g to the side the integers allow
// (2a <= 2b + 3 is a <= b + 1, 2a < 2b + 4 is a < b + 2) and an equality
// needs g to divide D. The constant D' goes on the side that held one
// (the right one when both did). `k` becomes the integer comparison.
bool divideIntegerFactor(NodeKind& k, Side& a, Side& b, bool lattice, PNode comparison) {
  // Past 2^53 a double no longer holds every integer: a weight or a
  // constant there is kept as written, which the reading of large integers
  // handles exactly, and no quotient is rounded into a double.
  const auto exact = [](double x) { return std::fabs(x) < 0x1p53; };
  bool small = exact(a.constant) && exact(b.constant) && exact(b.constant - a.constant);
  for (const Side* side : {&a, &b}) {
    for (const Term& t : side->terms) small = small && exact(t.weight);
  }
  // A side whose partial sums may pass the finite integers saturates as
  // written, where its quotient would not: such a comparison keeps its
  // factor.
  if (!small || !sumStaysFinite(a.terms, a.constant) || !sumStaysFinite(b.terms, b.constant)) return false;
  std::int64_t g = 0;
  for (const Side* side : {&a, &b}) {
    for (const Term& t : side->terms) g = std::gcd(g, static_cast<std::int64_t>(std::fabs(t.weight)));
  }
  if (g == 0 || (g == 1 && !lattice)) return false;
  const auto d = static_cast<std::int64_t>(b.constant) - static_cast<std::int64_t>(a.constant);
  const bool divides = d % g == 0;
  const NodeKind integer = integerComparison(k);
  std::int64_t bound = 0;
  bool strict = isStrict(integer);
  if (isEquality(integer)) {
    if (!divides) {
      if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
        *os << "Normal form: " << comparison.toShortString() << " keeps its factor " << g
            << ": it does not divide the constant " << d << std::endl;
      }
      return false;
    }
    bound = d / g;
  } else if (!isGreater(integer)) {
    bound = floorDivision(d, g);
    strict = strict && divides;
  } else {
    bound = ceilDivision(d, g);
    strict = strict && divides;
  }
  for (Side* side : {&a, &b}) {
    for (Term& t : side->terms) t.weight /= static_cast<double>(g);
  }
  const bool onLeft = b.constant == 0.0 && a.constant != 0.0;
  a.constant = onLeft ? static_cast<double>(-bound) : 0.0;
  b.constant = onLeft ? 0.0 : static_cast<double>(bound);
  a.constants.assign(a.constant != 0.0 ? 1 : 0, a.constant);
  b.constants.assign(b.constant != 0.0 ? 1 : 0, b.constant);
  k = withStrictness(integer, strict);
  return true;
}

// Whether the equality A == B of integer terms holds at no point the
// model can evaluate: every weight an integer, its terms' values
// integers, so that A - B is a multiple of the weights' gcd g at every
// point where it is computed exactly, while the constant D that the
// terms must reach is not (2x + 4y - 2z == 7: g = 2, D = 7). The doubles
// compute the sides exactly where each side's reach stays below 2^53;
// the model's window of a float equality then holds no multiple of g
// round D (latticeKeepsWindow). Past that reach only the power of two 2^j
// in g survives the roundings: a product of an integer by a multiple of
// 2^j, and a sum of such multiples, round to multiples of 2^j (the
// doubles past 2^(53 + j) are multiples of 2^(j + 1)), so that a side of
// terms against a constant side reads a multiple of 2^j or an infinity
// (3x + 3y + 3z == 7 holds in doubles at x = (2^53 + 7) / 3, y = -(2^53 +
// 4) / 3, z = 1, where 3x rounds by one). Integer sides are exact until
// they saturate to an infinity, which no finite constant equals.
bool equalityHasNoIntegerPoint(NodeKind k, const Side& a, const Side& b, PNode comparison) {
  if (k != kind::kEq && k != kind::kDoubleEq) return false;
  if (a.rounded || b.rounded || !a.integral || !b.integral) return false;
  if (a.terms.empty() && b.terms.empty()) return false;
  std::int64_t g = 0;
  for (const Side* side : {&a, &b}) {
    for (const Term& t : side->terms) {
      // A term whose evaluation fails leaves the comparison undefined,
      // not false. A decision always holds a value (its flag may still be
      // the graph's first guess when the rewrite runs).
      const bool decision = t.node.type() == kind::kBoolean || t.node.type() == kind::kInteger;
      if (!isIntegralTerm(t) || (!decision && t.node.isFailable()) || !(std::fabs(t.weight) < 0x1p53)) return false;
      g = std::gcd(g, static_cast<std::int64_t>(std::fabs(t.weight)));
    }
  }
  const double difference = b.constant - a.constant;
  if (g <= 1 || !isIntegralNumber(difference)) return false;
  const auto d = static_cast<std::int64_t>(difference);
  if (d % g == 0) return false;
  int bits = 0;
  Side exactA = a;
  Side exactB = b;
  if (readOnLattice(exactA, exactB, bits) && bits == 0) {
    return k == kind::kEq || latticeKeepsWindow(comparison, a, b, 0);
  }
  const Side& terms = a.terms.empty() ? b : a;
  const Side& constant = a.terms.empty() ? a : b;
  if (k == kind::kEq) {
    if (!constant.terms.empty()) return sumStaysFinite(a.terms, a.constant) && sumStaysFinite(b.terms, b.constant);
    return true;
  }
  if (!constant.terms.empty() || !terms.constants.empty() || terms.throughProduct) return false;
  const std::int64_t power = g & -g;
  if (d % power == 0) return false;
  // |A - D| >= 1 at every point; the window 2e-6 max(1, s, |A|, |D|)
  // stays below 1 wherever |A| < 2 |D| + 2, and below |A - D| elsewhere.
  const double scale = std::max({1.0, comparisonScaleBound(comparison), 2 * std::fabs(difference) + 2});
  return 2e-6 * scale < 1.0;
}

// Whether the model's window of the float comparison stays the same once
// its sides are divided by 2^j: the window is 2e-6 max(1, |a|, |b|) (and a
// written sum's constant for ==, <= and >=), so that in the sides' old
// units the divided one reads 2e-6 max(2^j, |a|, |b|), wider where both
// sides stay below 2^j in magnitude. The two agree where a side keeps at
// least 2^j in magnitude over its whole range (a constant side among
// them), or a sum's constant of that size widens both.
bool keepsWindowDivided(PNode comparison, int j) {
  const double power = std::ldexp(1.0, j);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const PNode side = comparison.operand(i);
    if (side.lower() >= power || side.upper() <= -power) return true;
  }
  const NodeKind k = comparison.type();
  if (k != kind::kDoubleEq && k != kind::kDoubleLeq && k != kind::kDoubleGeq) return false;
  return sumConstantScale(comparison.operand(0)) >= power || sumConstantScale(comparison.operand(1)) >= power;
}

// The power of two 2^j (j >= 1) that is the smallest |weight| of a float
// comparison, divided out of every weight and constant when each division
// is exact, neither side can overflow and the model's window reads the
// same (keepsWindowDivided): every double the user's sides compute is then
// exactly 2^j times the one the divided sides compute, so both compare
// alike. Any other factor rounds and stays.
bool dividePowerOfTwo(Side& a, Side& b, PNode comparison) {
  double smallest = std::numeric_limits<double>::infinity();
  for (const Side* side : {&a, &b}) {
    if (side->rounded) return false;
    for (const Term& t : side->terms) smallest = std::min(smallest, std::fabs(t.weight));
  }
  if (!(smallest > 1.0) || !std::isfinite(smallest)) return false;
  int e = 0;
  const bool power = std::frexp(smallest, &e) == 0.5;
  const auto declined = [&](const char* why) {
    if (!a.throughProduct && !b.throughProduct) return false;
    if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
      *os << "Normal form: " << comparison.toShortString() << " keeps its factor " << smallest << ": " << why
          << std::endl;
    }
    return false;
  };
  if (!power) return declined("dividing float weights by it rounds");
  const int j = e - 1;
  if (!keepsWindowDivided(comparison, j)) return declined("its sides stay below it, where the tolerance is absolute");
  const auto divisible = [j](double x) {
    const double q = std::ldexp(x, -j);
    return q == 0.0 || (std::fabs(q) >= std::numeric_limits<double>::min() && std::ldexp(q, j) == x);
  };
  double reach = 0.0;
  for (const Side* side : {&a, &b}) {
    for (const Term& t : side->terms) {
      const double r = std::max(std::fabs(t.node.lower()), std::fabs(t.node.upper()));
      if (!divisible(t.weight) || !std::isfinite(r)) return declined("a term is unbounded");
      reach += std::fabs(t.weight) * r;
    }
    for (const double c : side->constants) {
      if (!divisible(c)) return declined("a constant does not divide exactly");
      reach += std::fabs(c);
    }
  }
  if (!(reach < std::numeric_limits<double>::max() / 4)) return declined("a side may overflow");
  for (Side* side : {&a, &b}) {
    for (Term& t : side->terms) t.weight = std::ldexp(t.weight, -j);
    for (double& c : side->constants) c = std::ldexp(c, -j);
    side->constant = std::ldexp(side->constant, -j);
  }
  return true;
}

// A start or end of an interval: the time points of a precedence.
bool isTimePoint(PNode n) { return (n.type() == kind::kStart || n.type() == kind::kEnd) && n.operandCount() == 1; }

// Two time points of weights 1 and -1: the terms of a precedence.
bool isDelayShape(const std::vector<Term>& terms) {
  return terms.size() == 2 && std::fabs(terms[0].weight) == 1.0 && terms[0].weight == -terms[1].weight &&
         isTimePoint(terms[0].node) && isTimePoint(terms[1].node);
}

// A precedence the readers of precedences take as written: a time point
// shifted by a constant (alone or in a sum of one operand) below a time
// point, p + c <= q, q >= p + c, or an equality of them either way round.
bool isReadablePrecedence(PNode comparison) {
  if (comparison.operandCount() != 2) return false;
  const auto shifted = [](PNode n) {
    return isTimePoint(n) || (n.type() == kind::kSum && n.operandCount() == 1 && isTimePoint(n.operand(0)));
  };
  const PNode a = comparison.operand(0);
  const PNode b = comparison.operand(1);
  switch (comparison.type()) {
    case kind::kLeq: case kind::kLt: return shifted(a) && isTimePoint(b);
    case kind::kGeq: case kind::kGt: return shifted(b) && isTimePoint(a);
    case kind::kEq: return (shifted(a) && isTimePoint(b)) || (shifted(b) && isTimePoint(a));
    default: return false;
  }
}

// The node a boolean reads and whether it negates it: b, !b, 1 - b and
// iif(b, 0, 1) read b (the last three negated).
struct Literal {
  PNode base;
  bool negated = false;
};

std::optional<Literal> literalOf(PNode n) {
  const auto isBool = [](PNode x) { return x.subValueType() == subvalue::kBool; };
  if (n.type() == kind::kNot && n.operandCount() == 1 && isBool(n.operand(0))) return Literal{n.operand(0), true};
  if (n.type() == kind::kScalarSum && n.operandCount() == 1 && n.coefficientCount() == 1 && n.coefficient(0) == -1.0 &&
      n.value() == 1.0 && isBool(n.operand(0))) {
    return Literal{n.operand(0), true};
  }
  if (n.type() == kind::kIf && n.operandCount() == 3 && isBool(n.operand(0)) &&
      n.operand(1).type() == kind::kConstant && n.operand(2).type() == kind::kConstant) {
    const double x = n.operand(1).value();
    const double y = n.operand(2).value();
    if (x == 0.0 && y == 1.0) return Literal{n.operand(0), true};
    if (x == 1.0 && y == 0.0) return Literal{n.operand(0), false};
    return std::nullopt;
  }
  if (isBool(n)) return Literal{n, false};
  return std::nullopt;
}

// A new node's bounds from its operands, and its failability by kind. Its
// restriction marks stay those of a new node: bounds it receives later
// (a conjunct known true) are its own, to be kept.
void finishNode(PNode n) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  n.refreshFloatBounds();
  n.updateFailableByKind();
}

}  // namespace

void NormalFormRewriter::foldEnds(std::vector<Term>& side) {
  // The length terms by the interval they read and their weight, each
  // taken by at most one start of the same interval and weight.
  const auto key = [](const Term& t) { return std::pair{t.node.operand(0).index, std::bit_cast<std::uint64_t>(t.weight)}; };
  std::map<std::pair<std::uint32_t, std::uint64_t>, std::vector<std::size_t>> lengths;
  for (std::size_t i = 0; i < side.size(); ++i) {
    const PNode n = side[i].node;
    if (n.type() == kind::kLength && n.operandCount() == 1) lengths[key(side[i])].push_back(i);
  }
  if (lengths.empty()) return;
  for (auto& [k, positions] : lengths) std::reverse(positions.begin(), positions.end());  // first one first
  std::vector<bool> folded(side.size(), false);
  for (std::size_t i = 0; i < side.size(); ++i) {
    const PNode s = side[i].node;
    if (s.type() != kind::kStart || s.operandCount() != 1) continue;
    const auto found = lengths.find(key(side[i]));
    if (found == lengths.end() || found->second.empty()) continue;
    folded[found->second.back()] = true;
    found->second.pop_back();
    const PNode end = dag_->addNode(kind::kEnd, s.subValueType());
    end.addOperand(s.operand(0));
    finishNode(end);
    side[i].node = end;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < side.size(); ++i) {
    if (!folded[i]) side[kept++] = side[i];
  }
  side.resize(kept);
}

PNode NormalFormRewriter::buildSide(const std::vector<Term>& terms, double constant, bool integral) {
  if (terms.empty()) {
    return integral ? dag_->addIntConstant(static_cast<std::int64_t>(constant)) : dag_->addFloatConstant(constant);
  }
  if (terms.size() == 1 && terms[0].weight == 1.0 && constant == 0.0) return terms[0].node;
  const bool unit = std::all_of(terms.begin(), terms.end(), [](const Term& t) { return t.weight == 1.0; });
  const SubValueType sub = integral ? subvalue::kInt : subvalue::kFloat;
  const PNode side = dag_->addNode(unit ? kind::kSum : kind::kScalarSum, sub);
  for (const Term& t : terms) side.addOperand(t.node);
  if (!unit) {
    for (const Term& t : terms) side.addCoefficient(t.weight);
  }
  dag_->setValue(side.index, constant);
  finishNode(side);
  return side;
}

void NormalFormRewriter::rewriteComparison(PNode comparison, NodeKind k, PNode lhs, PNode rhs) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  resetNodeWith(comparison, k, subvalue::kBool, [&] {
    comparison.addOperand(lhs);
    comparison.addOperand(rhs);
  });
}

bool NormalFormRewriter::gatherComparison(PNode comparison) {
  if (comparison.operandCount() != 2) return false;
  const PNode a = comparison.operand(0);
  const PNode b = comparison.operand(1);
  NodeKind k = comparison.type();
  const bool negative = hasNegativeWeight(a) || hasNegativeWeight(b);
  if (!negative && !mayBeScaled(a) && !mayBeScaled(b) && !isDoubleComparison(k) && !shiftsTimePoint(a) &&
      !shiftsTimePoint(b)) {
    return false;
  }
  Side left = readSide(a);
  Side right = readSide(b);

  // First the factor common to both sides: the comparison divided by it
  // is the one the user would have written without it.
  bool scaled = false;
  bool integral = isIntComparison(k) && left.integral && right.integral &&
                  std::all_of(left.terms.begin(), left.terms.end(), isIntegralTerm) &&
                  std::all_of(right.terms.begin(), right.terms.end(), isIntegralTerm) &&
                  isIntegralNumber(right.constant - left.constant);
  if (left.rounded || right.rounded) {
    if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
      *os << "Normal form: " << comparison.toShortString()
          << " left as written: a factor times a weight or constant rounds" << std::endl;
    }
    return false;
  }
  if (equalityHasNoIntegerPoint(k, left, right, comparison)) {
    if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
      *os << "Normal form: " << comparison.toShortString()
          << " is false: the gcd of its integer weights does not divide its constant" << std::endl;
    }
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    comparison.resetToFloatConstant(subvalue::kBool, 0);
    return true;
  }
  if (integral) {
    scaled = divideIntegerFactor(k, left, right, false, comparison);
  } else if (int bits = 0; readOnLattice(left, right, bits)) {
    if (isDoubleComparison(k) && !latticeKeepsWindow(comparison, left, right, bits)) {
      if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
        *os << "Normal form: " << comparison.toShortString()
            << " left as written: its window holds values of its lattice past its threshold" << std::endl;
      }
      return false;
    }
    integral = true;
    scaled = divideIntegerFactor(k, left, right, true, comparison);
    if (!scaled) return false;  // an equality the factor does not divide
    if (auto* os = trace(TraceChannel::Preprocessing, 3)) {
      *os << "Normal form: " << comparison.toShortString() << " reads as integers on its lattice" << std::endl;
    }
  } else if (isDoubleComparison(k)) {
    scaled = dividePowerOfTwo(left, right, comparison);
  }
  const auto writeScaled = [&]() {
    if (!scaled) return false;
    if (auto* os = trace(TraceChannel::Preprocessing, 3)) {
      *os << "Normal form: " << comparison.toShortString() << " reads without its common factor" << std::endl;
    }
    const PNode lhs = buildSide(left.terms, left.constant, integral);
    const PNode rhs = buildSide(right.terms, right.constant, integral);
    rewriteComparison(comparison, k, lhs, rhs);
    return true;
  };
  const auto hasNegative = [](const Side& s) {
    return std::any_of(s.terms.begin(), s.terms.end(), [](const Term& t) { return t.weight < 0.0; });
  };
  const bool negativeTerms = hasNegative(left) || hasNegative(right);
  if (!negativeTerms && !integral) return writeScaled();

  // e = a - b, read as e op 0; the greater forms as (b - a) op' 0.
  const double sign = isGreater(k) ? -1.0 : 1.0;
  std::vector<Term> gathered;
  gathered.reserve(left.terms.size() + right.terms.size());
  for (const Term& t : left.terms) gathered.push_back({t.node, sign * t.weight});
  for (const Term& t : right.terms) gathered.push_back({t.node, -sign * t.weight});
  bool merged = false;
  bool droppedFailable = false;
  const std::vector<Term> terms = mergeTerms(gathered, merged, droppedFailable);
  if (terms.empty() || droppedFailable) return writeScaled();
  double constant = sign * (left.constant - right.constant) + 0.0;
  if (!negativeTerms) {
    // Without a negated term only a delay between two time points is
    // read again, when its constant stands where the precedence readers
    // do not look (start(b) - 2 >= end(a), end(a) <= start(b) - 2).
    if (!isDelayShape(terms) || constant == 0.0 || (!scaled && isReadablePrecedence(comparison))) {
      return writeScaled();
    }
  }
  bool strict = isStrict(k);
  if (!integral) {
    // Doubles: only the moves that round alike, two operands in all (two
    // terms, or one term and one constant) of weights 1 and -1, none read
    // twice: x - y op 0 and x op y agree for every pair of doubles, while
    // x - y + c op c does not (x - y is rounded away by c).
    if (!isDoubleComparison(k) && !isIntComparison(k)) return writeScaled();
    const bool unitWeights =
        std::all_of(terms.begin(), terms.end(), [](const Term& t) { return std::fabs(t.weight) == 1.0; });
    const std::size_t nbConstants = left.constants.size() + right.constants.size();
    const bool exact = unitWeights && !merged && nbConstants <= 1 &&
                       ((terms.size() == 1) ||
                        (terms.size() == 2 && nbConstants == 0 && terms[0].weight == -terms[1].weight));
    // The model's window reads the sides' magnitudes, 2e-6 max(1, |a|, |b|):
    // x - y against 0 is read within 2e-6 where x and y meet, x against y
    // within 2e-6 max(1, |x|), so that the two agree only where the terms
    // and the constant stay within 1 in magnitude.
    const bool sameWindow =
        std::fabs(left.constant) <= 1.0 && std::fabs(right.constant) <= 1.0 &&
        std::all_of(terms.begin(), terms.end(), [](const Term& t) { return t.node.lower() >= -1.0 && t.node.upper() <= 1.0; });
    if (exact && isDoubleComparison(k) && !sameWindow) {
      if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
        *os << "Normal form: " << comparison.toShortString()
            << " left as written: its window reads magnitudes past 1 that a move changes" << std::endl;
      }
      return writeScaled();
    }
    if (!exact || isIntComparison(k)) {
      // A recogniser matching the gathered form will not see this one.
      if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
        *os << "Normal form: " << comparison.toShortString()
            << " left as written: its terms round apart once moved (float weights other than 1 and -1, or a "
               "constant beside two terms)"
            << std::endl;
      }
      return writeScaled();
    }
  }
  // e < 0 is e + 1 <= 0 on integers: taken when it leaves no constant
  // (load - cap < 1 is load <= cap); t - end(T) < 0 stays t < end(T).
  if (integral && strict && !isEquality(k) && constant == -1.0) {
    constant = 0.0;
    strict = false;
  }
  NodeKind result;
  if (isEquality(k)) {
    result = k;
  } else if (isIntComparison(k)) {
    result = strict ? kind::kLt : kind::kLeq;
  } else {
    result = strict ? kind::kDoubleLt : kind::kDoubleLeq;
  }
  std::vector<Term> positive;
  std::vector<Term> negated;
  for (const Term& t : terms) {
    if (t.weight > 0.0) {
      positive.push_back(t);
    } else {
      negated.push_back({t.node, -t.weight});
    }
  }
  PNode lhs;
  PNode rhs;
  if (constant == 0.0 && !positive.empty() && !negated.empty()) {
    // A difference against 0: each term on the side of its sign.
    if (integral && (!sumStaysFinite(positive, 0.0) || !sumStaysFinite(negated, 0.0))) {
      traceLeftForItsMagnitudes(comparison);
      return writeScaled();
    }
    foldEnds(positive);
    foldEnds(negated);
    lhs = buildSide(positive, 0.0, integral);
    rhs = buildSide(negated, 0.0, integral);
  } else if (integral && result != kind::kNeq && positive.size() == 1 && negated.size() == 1 &&
             positive[0].weight == 1.0 && negated[0].weight == 1.0 && isTimePoint(positive[0].node) &&
             isTimePoint(negated[0].node)) {
    // A delay between two time points, p - q + c op 0: read as the
    // precedence p + c <= q, its delay beside the earlier point
    // (start(b) - end(a) - 2 >= 0 is end(a) + 2 <= start(b)); an equality
    // keeps its delay positive, a strict one is one more, and a delay of 1
    // is p < q, the form of the difference without constant.
    PNode before = positive[0].node;
    PNode after = negated[0].node;
    double delay = constant;
    if (result == kind::kLt) {
      delay += 1.0;
      result = kind::kLeq;
    }
    if (result == kind::kEq && delay < 0.0) {
      std::swap(before, after);
      delay = -delay;
    }
    if (result == kind::kLeq && delay == 1.0) {
      result = kind::kLt;
      delay = 0.0;
    }
    if (!sumStaysFinite({{before, 1.0}}, delay)) {
      traceLeftForItsMagnitudes(comparison);
      return writeScaled();
    }
    lhs = buildSide({{before, 1.0}}, delay, true);
    rhs = after;
  } else {
    // Terms against a constant: one linear side, the constant on the
    // right, read from the orientation where most weights are positive
    // (the first term's sign breaks a tie).
    std::vector<Term> side = terms;
    const auto negatives = std::count_if(side.begin(), side.end(), [](const Term& t) { return t.weight < 0.0; });
    const auto positives = static_cast<std::ptrdiff_t>(side.size()) - negatives;
    if (negatives > positives || (negatives == positives && side.front().weight < 0.0)) {
      for (Term& t : side) t.weight = -t.weight;
      constant = -constant;
      result = reversedComparison(result);
    }
    const double bound = -constant + 0.0;  // no -0
    // Only a sum of two or more negated terms against a constant is
    // gathered (a load against a constant capacity, 6 - a - b >= 0). Mixed signs, or terms
    // on both sides, are the forms the linear rules, the precedences with
    // delays and the bounds of a term read (x + 2y - z <= 4, c - s >= 3,
    // length(x) >= 6 - y): left as written, like a form already gathered.
    const bool constantSide = left.terms.empty() || right.terms.empty();
    const bool allPositive = std::all_of(side.begin(), side.end(), [](const Term& t) { return t.weight > 0.0; });
    // One negated term against a constant is a bound (t - start(x) < 3,
    // the elapsed time of a pulse at instant t): left as written.
    if (!constantSide || !allPositive || side.size() < 2) return writeScaled();
    if (!scaled && result == k && b.type() == kind::kConstant && b.value() == bound) return false;
    if (integral && !sumStaysFinite(side, 0.0)) {
      traceLeftForItsMagnitudes(comparison);
      return writeScaled();
    }
    foldEnds(side);
    lhs = buildSide(side, 0.0, integral);
    rhs = buildSide({}, bound, integral);
  }
  if (auto* os = trace(TraceChannel::Preprocessing, 3)) {
    *os << "Normal form: " << comparison.toShortString() << " reads its terms on one side" << std::endl;
  }
  rewriteComparison(comparison, result, lhs, rhs);
  return true;
}

bool NormalFormRewriter::gatherEquivalence(PNode comparison) {
  const NodeKind k = comparison.type();
  if ((k != kind::kEq && k != kind::kNeq) || comparison.operandCount() != 2) return false;
  const std::optional<Literal> x = literalOf(comparison.operand(0));
  const std::optional<Literal> y = literalOf(comparison.operand(1));
  if (!x || !y || x->base.index == y->base.index) return false;
  const bool decisionX = x->base.type() == kind::kBoolean;
  const bool decisionY = y->base.type() == kind::kBoolean;
  // Between two other tests (two presences, say) the sums and negations
  // keep the forms their own rules read.
  if (!decisionX && !decisionY) return false;
  if (!x->negated && !y->negated && k == kind::kEq) return false;
  // x == y, its parity flipped by each negation and by !=.
  const bool opposite = x->negated != y->negated ? k == kind::kEq : k == kind::kNeq;
  PNode lhs = x->base;
  PNode rhs = y->base;
  if (opposite) {
    // u == !v, v the boolean decision (the later one of two).
    const bool negateX = decisionX && (!decisionY || x->base.index > y->base.index);
    PNode u = negateX ? y->base : x->base;
    PNode v = negateX ? x->base : y->base;
    const PNode second = comparison.operand(1);
    if (k == kind::kEq && comparison.operand(0) == u && second.type() == kind::kNot && second.operandCount() == 1 &&
        second.operand(0) == v) {
      return false;
    }
    lhs = u;
    rhs = dag_->addNode(kind::kNot, subvalue::kBool);
    rhs.addOperand(v);
    finishNode(rhs);
  }
  if (auto* os = trace(TraceChannel::Preprocessing, 3)) {
    *os << "Normal form: " << comparison.toShortString() << " reads as an equivalence of its booleans" << std::endl;
  }
  rewriteComparison(comparison, kind::kEq, lhs, rhs);
  return true;
}

PNode NormalFormRewriter::negated(PNode operand) {
  if (operand.type() == kind::kNot && operand.operandCount() == 1 && operand.operand(0).subValueType() == subvalue::kBool) {
    return operand.operand(0);
  }
  const bool comparison = isComparison(operand.type()) && operand.operandCount() == 2 && !widensBySumConstant(operand);
  const PNode node = dag_->addNode(comparison ? oppositeComparison(operand.type()) : kind::kNot, subvalue::kBool);
  if (comparison) {
    node.addOperand(operand.operand(0));
    node.addOperand(operand.operand(1));
  } else {
    node.addOperand(operand);
  }
  finishNode(node);
  return node;
}

bool NormalFormRewriter::pushNegation(PNode negation) {
  if (negation.operandCount() != 1) return false;
  const PNode o = negation.operand(0);
  const NodeKind k = o.type();
  if (isComparison(k) && o.operandCount() == 2 && !widensBySumConstant(o)) {
    const PNode x = o.operand(0);
    const PNode y = o.operand(1);
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    resetNodeWith(negation, oppositeComparison(k), subvalue::kBool, [&] {
      negation.addOperand(x);
      negation.addOperand(y);
    });
    return true;
  }
  // !(a || b) is !a && !b; !(a && b) stays the nand it reads as.
  if (k == kind::kOr && o.operandCount() > 0) {
    // Copied first: a negation made below adds nodes, which may move the
    // operand storage a range reads.
    std::vector<PNode> parts(o.operands().begin(), o.operands().end());
    for (PNode& p : parts) p = negated(p);
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    resetNodeWith(negation, kind::kAnd, subvalue::kBool, [&] { negation.addOperands(parts); });
    return true;
  }
  if (k == kind::kNot && o.operandCount() == 1 && o.operand(0).subValueType() == subvalue::kBool &&
      o.operand(0).index != negation.index) {
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    replaceNode(negation, o.operand(0), kReplaceMerge);
    return true;
  }
  return false;
}

bool NormalFormRewriter::gatherNegations(PNode disjunction) {
  if (disjunction.operandCount() < 2) return false;
  for (const PNode p : disjunction.operands()) {
    if (p.type() != kind::kNot || p.operandCount() != 1 || p.operand(0).subValueType() != subvalue::kBool) return false;
  }
  // !a || !b is !(a && b).
  std::vector<PNode> inner;
  for (const PNode p : disjunction.operands()) inner.push_back(p.operand(0));
  const PNode conjunction = dag_->addNode(kind::kAnd, subvalue::kBool);
  conjunction.addOperands(inner);
  finishNode(conjunction);
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  resetNodeWith(disjunction, kind::kNot, subvalue::kBool, [&] { disjunction.addOperand(conjunction); });
  return true;
}

void NormalFormRewriter::run() {
  nbRewritten_ = 0;
  // Nodes added on the way (negations pushed one level down) are visited
  // too: the loop reads the node count afresh.
  for (std::uint32_t i = 0; i < dag_->nodeCount(); ++i) {
    const PNode n = dag_->node(i);
    if (n.isMarkedForRemoval()) continue;
    bool changed = false;
    if (n.type() == kind::kNot) changed = pushNegation(n);
    if (n.type() == kind::kOr) changed = gatherNegations(n);
    if (isComparison(n.type())) changed = gatherEquivalence(n) || gatherComparison(n) || changed;
    if (changed) ++nbRewritten_;
  }
  if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
    if (nbRewritten_ > 0) *os << "Normal form: " << nbRewritten_ << " nodes rewritten" << std::endl;
  }
}

}  // namespace vorlan
