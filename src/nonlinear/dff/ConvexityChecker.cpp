/*
 * Labels each node of a graph with a curvature code and reads off the constraint and objective
 * labels whether the problem is proven convex. check() walks the graph's order and writes into
 * labels_, which the rules then read for operands, so operands must come before the nodes that use
 * them. Constraint nodes go through constraintLabel; other nodes go through nodeLabel, which
 * settles the cases common to all types before typeLabel dispatches to one rule per type. The
 * rules combine operand labels with the node bounds stored in the graph, so a proof holds only as
 * far as those bounds do. Whatever no rule covers ends as Undetermined.
 */
#include "nonlinear/dff/ConvexityChecker.h"

#include <cmath>
#include <limits>

#include "nonlinear/dff/LightDff.h"

namespace vorlan {

namespace {

using T = DffNodeType;

// These codes equal the values of the Curvature enum, which curvature() casts to. Their order
// matters too: check() rejects a constraint label above Convex, and sumLabel tests for "constant
// or affine" with <= Affine.
constexpr std::int32_t kLabelConstant = 0;
constexpr std::int32_t kLabelAffine = 1;
constexpr std::int32_t kLabelConvex = 2;
constexpr std::int32_t kLabelDiscontinuous = 3;
constexpr std::int32_t kLabelConcave = 4;
constexpr std::int32_t kLabelUndetermined = 5;
constexpr std::int32_t kLabelUnset = 6;

// Also stands for "no constant term" in minLabel and, negated, in maxLabel: min(x, +inf) is just
// x.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// The label of -g given that of g. Negation leaves constant and affine functions in their class,
// and a jump or an unknown curvature as it was.
std::int32_t swappedLabel(std::int32_t label) {
  if (label == kLabelConvex) return kLabelConcave;
  if (label == kLabelConcave) return kLabelConvex;
  return label;
}

bool isConstantOrAffineLabel(std::int32_t label) { return label == kLabelConstant || label == kLabelAffine; }

// +1, 0 or -1; 0 for NaN.
int signOrZero(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// The number of operands the rule of a type reads.
std::uint64_t operandsRead(T type) {
  switch (type) {
    case T::Sqrt:
    case T::Exp:
    case T::Log:
    case T::Abs:
      return 1;
    case T::Div:
    case T::Pow:
      return 2;
    case T::Pw:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

const char* convexityName(int result) noexcept {
  switch (result) {
    case 0:
      return "convex";
    case 1:
      return "inconclusive";
    default:
      return "XXXXXXXXXXX";
  }
}

ConvexityChecker::ConvexityChecker(const LightDff& dff, bool integersFixed)
    : dff_(&dff), labels_(dff.nbNodes, kLabelUnset), integersFixed_(integersFixed ? 1 : 0) {}

int ConvexityChecker::check() {
  const LightDff& d = *dff_;
  // Starting from Unset lets check() run again on the same checker. A node that the order does not
  // reach stays Unset, which is neither a convex nor a concave label, so it cannot help a proof.
  labels_.assign(d.nbNodes, kLabelUnset);
  for (std::uint64_t node : d.order) {
    labels_[node] = d.isConstraint[node] ? constraintLabel(node) : nodeLabel(node);
  }
  for (std::uint64_t k = 0; k < d.nbConstraints; ++k) {
    // Relies on the numeric codes: Constant, Affine and Convex pass, anything above fails. For a
    // constraint, Convex means that its feasible set is convex, not that the node's 0/1 value is a
    // convex function.
    if (label(d.constraints[k]) > kLabelConvex) return 1;
  }
  for (std::uint64_t k = 0; k < d.nbObjectives; ++k) {
    const std::int32_t l = label(d.objectives[k]);
    if (d.minimizeObjective[k] ? !isConvexLabel(l) : !isConcaveLabel(l)) return 1;
  }
  return 0;
}

// Works on the operand labels alone, without bounds. Comparison types other than Leq, Geq and Eq
// get no proof.
std::int32_t ConvexityChecker::constraintLabel(std::uint64_t node) const {
  const LightDff& d = *dff_;
  const auto type = static_cast<T>(d.types[node]);
  if ((type != T::Leq && type != T::Geq && type != T::Eq) || d.nbOperands(node) < 2) return kLabelUndetermined;
  const std::int32_t a = label(d.firstOperand(node));
  const std::int32_t b = label(d.secondOperand(node));
  if (a == kLabelConstant && b == kLabelConstant) return kLabelConstant;
  // The only way for an Eq with a varying side to pass: x + y = 3 gives a convex set, while x^2 =
  // 4 holds at two separate points and stays Undetermined.
  if (isConstantOrAffineLabel(a) && isConstantOrAffineLabel(b)) return kLabelAffine;
  if (type == T::Leq && isConvexLabel(a) && isConcaveLabel(b)) return kLabelConvex;
  if (type == T::Geq && isConcaveLabel(a) && isConvexLabel(b)) return kLabelConvex;
  return kLabelUndetermined;
}

std::int32_t ConvexityChecker::nodeLabel(std::uint64_t node) const {
  const LightDff& d = *dff_;
  const std::uint64_t n = d.nbOperands(node);
  bool undetermined = false;
  bool discontinuous = false;
  // False for a leaf, which has no operands to judge by and must get its label from its type.
  bool allConstant = n > 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::int32_t l = label(d.operand(node, k));
    undetermined = undetermined || l == kLabelUndetermined;
    discontinuous = discontinuous || l == kLabelDiscontinuous;
    allConstant = allConstant && l == kLabelConstant;
  }
  // The order sets the precedence: Undetermined hides Discontinuous, and both hide Constant. The
  // constant case comes before the type rules, so a function of constants is Constant even for a
  // type without a rule of its own.
  if (undetermined) return kLabelUndetermined;
  if (discontinuous) return kLabelDiscontinuous;
  if (allConstant) return kLabelConstant;
  const std::int32_t l = typeLabel(node);
  return l == kLabelUnset ? kLabelUndetermined : l;
}

std::int32_t ConvexityChecker::typeLabel(std::uint64_t node) const {
  const LightDff& d = *dff_;
  const auto type = static_cast<T>(d.types[node]);
  // A malformed node, short of the operands its rule reads, proves nothing.
  if (d.nbOperands(node) < operandsRead(type)) return kLabelUndetermined;
  switch (type) {
    case T::Float:
      return kLabelAffine;
    case T::Int:
      // An integer counted as constant keeps its bounds, for example [0, 5]. Rules that need a
      // constant's sign therefore read it from the bounds rather than from a single value.
      return integersFixed_ ? kLabelConstant : kLabelAffine;
    case T::Cte:
    case T::CteA:
    case T::CompA:
      return kLabelConstant;
    case T::Sum:
      return sumLabel(node, false);
    case T::SSum:
      return sumLabel(node, true);
    case T::Prod:
      return productLabel(node);
    case T::Div:
      return divisionLabel(node);
    case T::Pow:
      return powerLabel(node);
    case T::Sqrt: {
      const std::uint64_t a = d.firstOperand(node);
      // The root is concave and nondecreasing, so it keeps the concavity of its argument. The
      // lower bound must show that the argument stays in the root's domain.
      return isConcaveLabel(label(a)) && d.lower[a] >= 0 ? kLabelConcave : kLabelUndetermined;
    }
    case T::Exp:
      // exp is convex and nondecreasing, so a convex argument gives a convex result; exp of a
      // concave argument could be either.
      return isConvexLabel(label(d.firstOperand(node))) ? kLabelConvex : kLabelUndetermined;
    case T::Log:
      return isConcaveLabel(label(d.firstOperand(node))) ? kLabelConcave : kLabelUndetermined;
    case T::Abs:
      return absLabel(node);
    case T::Min:
      return minLabel(node, false);
    case T::SMin:
      return minLabel(node, true);
    case T::Max:
      return maxLabel(node, false);
    case T::SMax:
      return maxLabel(node, true);
    case T::Pw:
      return piecewiseLabel(node);
    default:
      return kLabelUndetermined;
  }
}

std::int32_t ConvexityChecker::termLabel(std::uint64_t node, std::uint64_t k, bool scaled) const {
  const std::int32_t l = label(dff_->operand(node, k));
  return scaled && dff_->coef(node, k) < 0 ? swappedLabel(l) : l;
}

double ConvexityChecker::termLower(std::uint64_t node, std::uint64_t k, bool scaled) const {
  const std::uint64_t x = dff_->operand(node, k);
  if (!scaled) return dff_->lower[x];
  const double c = dff_->coef(node, k);
  // Returned before multiplying, because 0 times an infinite bound would be NaN.
  if (c == 0) return 0;
  // A negative coefficient exchanges the ends: with c = -2 and x in [1, 3] the term lies in [-6,
  // -2], so its lower end comes from the upper bound of x. termUpper does the reverse.
  const double v = c > 0 ? c * dff_->lower[x] : c * dff_->upper[x];
  return std::isnan(c) ? -kUnbounded : v;
}

double ConvexityChecker::termUpper(std::uint64_t node, std::uint64_t k, bool scaled) const {
  const std::uint64_t x = dff_->operand(node, k);
  if (!scaled) return dff_->upper[x];
  const double c = dff_->coef(node, k);
  if (c == 0) return 0;
  const double v = c > 0 ? c * dff_->upper[x] : c * dff_->lower[x];
  return std::isnan(c) ? kUnbounded : v;
}

// Folds the terms from Constant, the neutral start, so an empty sum is Constant. Affine moves to
// Convex or Concave at the first curved term, and mixing the two ends the fold. For x^2 - sqrt(y)
// + 3 as a scaled sum, the coefficient -1 turns the concave root convex, and the result is Convex.
std::int32_t ConvexityChecker::sumLabel(std::uint64_t node, bool scaled) const {
  std::int32_t r = kLabelConstant;
  for (std::uint64_t k = 0; k < dff_->nbOperands(node); ++k) {
    const std::int32_t t = termLabel(node, k, scaled);
    if (r == kLabelConstant) {
      r = t;
    } else if (r == kLabelAffine && t <= kLabelAffine) {
      r = kLabelAffine;
    } else if ((r == kLabelAffine || r == kLabelConvex) && isConvexLabel(t)) {
      r = kLabelConvex;
    } else if ((r == kLabelAffine || r == kLabelConcave) && isConcaveLabel(t)) {
      r = kLabelConcave;
    } else {
      return kLabelUndetermined;
    }
  }
  return r;
}

namespace {

// The constant term of a Min, Max, SMin or SMax node (the last constant of
// a scaled node); `absent` when it has none.
double extremumConstantTerm(const LightDff& d, std::uint64_t node, bool scaled, double absent) {
  if (scaled) return d.nbCoefs(node) > d.nbOperands(node) ? *d.lastCoef(node) : absent;
  return d.nbCoefs(node) > 0 ? d.coef(node, 0) : absent;
}

}  // namespace

// A minimum is concave when every term is concave (a constant or affine
// term counts as concave), or lies at or above the node's upper bound and so
// never attains it below that bound (where a tie at the bound leaves the
// value min(others, bound), concave too). A lone term, without a constant,
// keeps its own label. Nothing else is proven: a constant term, like any
// other, makes the minimum a kink (min(0, x) is concave, not affine), and a
// convex term that can attain the minimum leaves it undetermined.
std::int32_t ConvexityChecker::minLabel(std::uint64_t node, bool scaled) const {
  const LightDff& d = *dff_;
  const bool constantTerm = extremumConstantTerm(d, node, scaled, kUnbounded) != kUnbounded;
  const std::uint64_t n = d.nbOperands(node);
  // Without operands only the constant term can be left. nodeLabel does not catch this case, since
  // it calls a node constant only when it has operands.
  if (n == 0) return kLabelConstant;
  if (n == 1 && !constantTerm) return termLabel(node, 0, scaled);
  for (std::uint64_t k = 0; k < n; ++k) {
    if (isConcaveLabel(termLabel(node, k, scaled))) continue;
    // In min(x, y^2 + 3) with a node upper bound of 3, the convex term has lower bound 3 and is
    // skipped, so x alone decides and the result is Concave.
    if (termLower(node, k, scaled) >= d.upper[node]) continue;  // the term never attains the minimum
    return kLabelUndetermined;
  }
  return kLabelConcave;
}

// The mirror of minLabel: convex terms, or terms at or below the node's
// lower bound, make a convex maximum.
std::int32_t ConvexityChecker::maxLabel(std::uint64_t node, bool scaled) const {
  const LightDff& d = *dff_;
  const bool constantTerm = extremumConstantTerm(d, node, scaled, -kUnbounded) != -kUnbounded;
  const std::uint64_t n = d.nbOperands(node);
  if (n == 0) return kLabelConstant;
  if (n == 1 && !constantTerm) return termLabel(node, 0, scaled);
  for (std::uint64_t k = 0; k < n; ++k) {
    if (isConvexLabel(termLabel(node, k, scaled))) continue;
    // In max(x, sqrt(y)) with sqrt(y) at most 2 and a node lower bound of 2, the concave term is
    // skipped and the result is Convex.
    if (d.lower[node] >= termUpper(node, k, scaled)) continue;  // the term never attains the maximum
    return kLabelUndetermined;
  }
  return kLabelConvex;
}

// Proves a product with at most one varying operand, or the square of an affine one. s collects
// the sign of the leading factor and of the constant operands; a negative sign swaps convex and
// concave at the end.
std::int32_t ConvexityChecker::productLabel(std::uint64_t node) const {
  const LightDff& d = *dff_;
  const double factor = d.nbCoefs(node) > 0 ? d.coef(node, 0) : 1.0;
  if (factor == 0) return kLabelConstant;
  int s = factor > 0 ? 1 : -1;
  const std::uint64_t n = d.nbOperands(node);
  // Recognises a square only when both operands are the same node. It must come before the loop,
  // which refuses a second varying operand: 2*x*x is Convex, while x*y is Undetermined.
  if (n == 2 && d.firstOperand(node) == d.secondOperand(node) && label(d.firstOperand(node)) == kLabelAffine) {
    return s >= 0 ? kLabelConvex : kLabelConcave;
  }
  std::int32_t r = kLabelConstant;
  bool varying = false;
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t x = d.operand(node, k);
    const std::int32_t l = label(x);
    if (l == kLabelConstant) {
      // Constant operands may have wide bounds. [-1, 2] gives -2 here, so the sign is unknown; [0,
      // 4] passes and its midpoint 2 gives +1.
      if (d.lower[x] * d.upper[x] < 0) return kLabelUndetermined;
      s *= signOrZero((d.lower[x] + d.upper[x]) / 2);
      continue;
    }
    if (varying || (l != kLabelAffine && l != kLabelConvex && l != kLabelConcave)) return kLabelUndetermined;
    varying = true;
    r = l;
  }
  // An affine operand stays affine under scaling by either sign, so s matters only for the curved
  // labels below.
  if (r == kLabelConstant || r == kLabelAffine) return r;
  if (s == 0) return kLabelUndetermined;
  if (r == kLabelConvex) return s > 0 ? kLabelConvex : kLabelConcave;
  return s > 0 ? kLabelConcave : kLabelConvex;
}

std::int32_t ConvexityChecker::divisionLabel(std::uint64_t node) const {
  const LightDff& d = *dff_;
  const std::uint64_t a = d.firstOperand(node);
  const std::uint64_t b = d.secondOperand(node);
  const bool aConvex = isConvexLabel(label(a));
  const bool aConcave = isConcaveLabel(label(a));
  const bool bConvex = isConvexLabel(label(b));
  const bool bConcave = isConcaveLabel(label(b));
  // Dividing by a constant is scaling by its reciprocal, so only the divisor's sign counts, and
  // bounds that include 0 prove nothing.
  if (label(b) == kLabelConstant) {
    if (aConvex && d.lower[b] > 0) return kLabelConvex;
    if (aConcave && d.upper[b] < 0) return kLabelConvex;
    if (aConvex && d.upper[b] < 0) return kLabelConcave;
    if (aConcave && d.lower[b] > 0) return kLabelConcave;
    return kLabelUndetermined;
  }
  if (label(a) != kLabelConstant) return kLabelUndetermined;
  // The reciprocal of a positive concave function is convex, and that of a negative convex
  // function is concave; the sign of the numerator then keeps or swaps this. An affine divisor
  // qualifies both ways: 1/x with x in [1, 10] is Convex.
  if (bConcave && d.lower[b] > 0 && d.lower[a] >= 0) return kLabelConvex;
  if (bConvex && d.upper[b] < 0 && d.upper[a] <= 0) return kLabelConvex;
  if (bConvex && d.upper[b] < 0 && d.lower[a] >= 0) return kLabelConcave;
  if (bConcave && d.lower[b] > 0 && d.upper[a] <= 0) return kLabelConcave;
  return kLabelUndetermined;
}

namespace {

// The rule of an integer exponent p over a base of label l and bounds
// [lb, ub]; Unset when none applies.
std::int32_t integerPowerLabel(std::int64_t p, std::int32_t l, double lb, double ub) {
  // Both flags hold for a constant or affine base, so the branches below that use them cover such
  // bases too.
  const bool convex = ConvexityChecker::isConvexLabel(l);
  const bool concave = ConvexityChecker::isConcaveLabel(l);
  if (p == 0) return kLabelConstant;
  const bool even = p % 2 == 0;
  if (even && p > 0) {
    if (l == kLabelConstant) return kLabelConstant;
    // An even power of an affine base needs no sign, whereas a curved base must stay on the side
    // where the power is monotone: g^2 with g convex and g >= 0 is convex, but (x^2 - 1)^2 is not.
    if (l == kLabelAffine) return kLabelConvex;
    if (l == kLabelConvex && lb >= 0) return kLabelConvex;
    if (l == kLabelConcave && ub <= 0) return kLabelConvex;
  } else if (even) {
    if ((convex && ub <= 0) || (concave && lb >= 0)) return kLabelConvex;
  } else if (p > 0) {
    if (p == 1) return l;
    if (convex && lb >= 0) return kLabelConvex;
    if (concave && ub <= 0) return kLabelConcave;
  } else {
    // On positive values t^-1 is convex and decreasing, so a concave base gives a convex result.
    // On negative values it is concave and decreasing, so a convex base gives a concave one.
    if (concave && lb >= 0) return kLabelConvex;
    if (convex && ub <= 0) return kLabelConcave;
  }
  return kLabelUnset;
}

}  // namespace

std::int32_t ConvexityChecker::powerLabel(std::uint64_t node) const {
  const LightDff& d = *dff_;
  const std::uint64_t a = d.firstOperand(node);
  const std::uint64_t e = d.secondOperand(node);
  const auto isCte = [&d](std::uint64_t x) { return d.types[x] == dffCode(T::Cte) && d.nbCoefs(x) > 0; };
  const std::int32_t la = label(a);
  if (isCte(e) && d.isInteger[e]) {
    // Rounds to the nearest integer with a small upward tolerance: 2 gives floor(2.500001) = 2,
    // and -3 gives floor(-2.499999) = -3.
    const double rounded = std::floor(d.coef(e, 0) + 0.5 + 1e-6);
    // Beyond 2^62 every double is even; the range also keeps the
    // conversion defined.
    if (!(std::fabs(rounded) < 4.6e18)) return kLabelUndetermined;
    const std::int32_t l = integerPowerLabel(static_cast<std::int64_t>(rounded), la, d.lower[a], d.upper[a]);
    if (l != kLabelUnset) return l;
  }
  // Also reached by an integer exponent for which no integer rule applied. On a non-negative base
  // the power is convex increasing above 1, convex decreasing below 0 and concave increasing
  // between 0 and 1, hence the label asked of the base in each case.
  if (isCte(e) && d.lower[a] >= 0) {
    const double v = d.coef(e, 0);
    if (v > 1 && isConvexLabel(la)) return kLabelConvex;
    if (v < 0 && isConcaveLabel(la)) return kLabelConvex;
    if (v > 0 && v < 1 && isConcaveLabel(la)) return kLabelConcave;
  }
  // With a constant base, v^e equals exp(e * ln v). For v < 1 the logarithm is negative and flips
  // the exponent's curvature, so a concave exponent is needed; for v >= 1 a convex one.
  if (isCte(a)) {
    const double v = d.coef(a, 0);
    const std::int32_t le = label(e);
    if (!(v > 0)) return kLabelUndetermined;
    if (v < 1 && isConcaveLabel(le)) return kLabelConvex;
    if (v >= 1 && isConvexLabel(le)) return kLabelConvex;
  }
  return kLabelUndetermined;
}

// A known sign turns |g| into g or -g, which keeps or swaps the label. An affine g in [-3, 5]
// bends at 0 and gives Convex; a curved g that may change sign proves nothing.
std::int32_t ConvexityChecker::absLabel(std::uint64_t node) const {
  const LightDff& d = *dff_;
  const std::uint64_t a = d.firstOperand(node);
  const double lb = d.lower[a];
  const double ub = d.upper[a];
  switch (label(a)) {
    case kLabelAffine:
      return lb >= 0 || ub <= 0 ? kLabelAffine : kLabelConvex;
    case kLabelConvex:
      return lb >= 0 ? kLabelConvex : (ub <= 0 ? kLabelConcave : kLabelUndetermined);
    case kLabelConcave:
      return ub <= 0 ? kLabelConvex : (lb >= 0 ? kLabelConcave : kLabelUndetermined);
    default:
      return kLabelUndetermined;
  }
}

// The coefficients of the first operand are the breakpoints, those of the second their values, and
// the third operand is the argument. Curvature follows from the order of the segment slopes.
std::int32_t ConvexityChecker::piecewiseLabel(std::uint64_t node) const {
  const LightDff& d = *dff_;
  const std::uint64_t xs = d.firstOperand(node);
  const std::uint64_t ys = d.secondOperand(node);
  const std::int32_t argument = label(d.thirdOperand(node));
  const std::uint64_t m = d.nbCoefs(xs);
  if (m == 0 || d.nbCoefs(ys) < m) return kLabelUndetermined;
  if (m == 1) return isConstantOrAffineLabel(argument) ? kLabelConvex : kLabelUndetermined;
  const double* x = d.firstCoef(xs);
  const double* y = d.firstCoef(ys);
  bool convexOrder = true;
  bool concaveOrder = true;
  double largest = -kUnbounded;
  double smallest = kUnbounded;
  for (std::uint64_t i = 0; i + 1 < m; ++i) {
    // A repeated breakpoint has no slope. With equal values it is a duplicate and is skipped,
    // which also avoids dividing by 0; with different values it is a jump.
    if (x[i] == x[i + 1]) {
      if (!(y[i] == y[i + 1])) return kLabelDiscontinuous;
      continue;
    }
    const double slope = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
    // Points (0,0), (1,1), (2,3) have slopes 1 and 2: nondecreasing, so the function is convex,
    // while 2 <= 1 fails and rules out concave. The infinite starting values let the first slope
    // pass both tests.
    convexOrder = convexOrder && slope >= largest;
    concaveOrder = concaveOrder && slope <= smallest;
    if (slope > largest) largest = slope;
    if (slope < smallest) smallest = slope;
  }
  // Tested after the loop, so a jump is reported as Discontinuous whatever the argument's label.
  if (!isConstantOrAffineLabel(argument)) return kLabelUndetermined;
  // A straight line passes both order tests and is labelled Convex, as this one comes first.
  if (convexOrder) return kLabelConvex;
  if (concaveOrder) return kLabelConcave;
  return kLabelUndetermined;
}

}  // namespace vorlan
