// The nonlinear variable changes: single-relation variables pivoted out.
#include "nonlinear/minlp/presolve/substitution/NonlinearVariableChangeFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/reformulations/MinMaxAbsPresolver.h"
#include "nonlinear/minlp/presolve/reformulations/PiecewisePresolver.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"
#include "presolve/Interval.h"

namespace vorlan {

namespace nonlinear_changes {

// Walks the variables once and removes those whose value can be recomputed from the other members
// of their single relation. The loop reads occurrence lists refreshed once at its start and hands
// the relation to the pivot method for its kind. A pivot method first rejects a relation already
// marked deleted, then checks, and for several kinds first tightens, the bounds; on success it
// pushes a postsolve record, overwrites the relation's indices with the deleted mark and calls
// markPivoted. The record must be built before the indices are overwritten, since it is made from
// them. Bounds tightened along the way stay tightened even when the method returns false.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The decimal ending in 793 lies just below pi and the one ending in 794 just above, so this pair
// encloses pi / 2 from both sides.
constexpr double kHalfPiDown = 3.141592653589793 / 2;
constexpr double kHalfPiUp = 3.141592653589794 / 2;
constexpr double kPi = 3.141592653589793;

DoubleInterval boundsOf(const FactoredDomain& d, std::uint64_t v) { return {d.lowerBounds[v], d.upperBounds[v]}; }

// [lo, hi] within v's bounds; NaN and empty ranges fail.
bool within(DoubleInterval range, const FactoredDomain& d, std::uint64_t v) {
  return range.lo >= d.lowerBounds[v] && range.hi <= d.upperBounds[v];
}

// Intersects v's bounds with the range, leaving a NaN end alone.
void restrict(FactoredDomain& d, std::uint64_t v, DoubleInterval range) {
  // Once the domain is inconsistent it is left as it is, so callers can chain several restrictions
  // and test d.consistent once at the end.
  if (!d.consistent) return;
  if (range.isEmpty() && !std::isnan(range.lo) && !std::isnan(range.hi)) {
    d.tighten(v, range.lo, range.hi);  // no value left
    return;
  }
  // A NaN end carries no information, so it becomes the infinite bound on its side and cuts
  // nothing.
  const double lo = std::isnan(range.lo) ? -kInf : range.lo;
  const double hi = std::isnan(range.hi) ? kInf : range.hi;
  d.tighten(v, lo, hi);
}

// Infinities and NaN count as not integral, so -2.0 passes while 2.5 and infinity fail.
bool isIntegral(double c) { return std::isfinite(c) && c == std::floor(c); }

// Whether v, the result of the minimum or maximum r (`pick` folding two
// values into the extremum), may be pivoted out: it is none of the
// operands, integral whenever the operands and the constant (when there is
// one) are, and its bounds hold every value the extremum reaches, from the
// extremum of the lower bounds to that of the upper bounds, the constant
// included.
template <class Relation, class Pick>
bool extremumPivots(const FactoredDomain& d, const Relation& r, std::uint64_t v, Pick pick) {
  if (r.result != v || std::isnan(r.constant) || r.operands.empty()) return false;
  // If v were also an operand, the postsolve would need v's value to compute v.
  if (std::find(r.operands.begin(), r.operands.end(), v) != r.operands.end()) return false;
  if (d.integer[v]) {
    for (const std::uint64_t x : r.operands) {
      if (!d.integer[x]) return false;
    }
    if (!(isIntegral(r.constant) || !r.hasConstant())) return false;
  }
  // The fold starts from the constant even when hasConstant() is false, so the stored value must
  // then be neutral for pick, as +infinity is for a minimum. For a minimum with constant 5 and
  // operands in [1, 4] and [2, 3], lo ends at min(5, 1, 2) = 1 and hi at min(5, 4, 3) = 3, so v's
  // bounds must hold [1, 3].
  double lo = r.constant;
  double hi = r.constant;
  for (const std::uint64_t x : r.operands) {
    // std::min and std::max keep their first argument when the second is NaN, so a NaN bound would
    // vanish in the fold and has to be caught here.
    if (std::isnan(d.lowerBounds[x]) || std::isnan(d.upperBounds[x])) return false;
    lo = pick(lo, d.lowerBounds[x]);
    hi = pick(hi, d.upperBounds[x]);
  }
  return lo >= d.lowerBounds[v] && hi <= d.upperBounds[v];
}

// |X|.
DoubleInterval absImage(DoubleInterval x) {
  // A range on one side of 0 is kept or mirrored; one across 0 starts at 0 and reaches the larger
  // magnitude, so [-3, 2] becomes [0, 3].
  if (x.lo >= 0.0) return x;
  if (x.hi <= 0.0) return {-x.hi, -x.lo};
  return {0.0, std::max(-x.lo, x.hi)};
}

// The x with |x| in Y, on the side the sign of X allows.
DoubleInterval absPreimage(DoubleInterval y, DoubleInterval x) {
  if (x.lo >= 0.0) return y;
  if (x.hi <= 0.0) return {-y.hi, -y.lo};
  // With both signs possible the result is the hull of two pieces: Y = [2, 5] gives [-5, 5],
  // although values between -2 and 2 have their magnitude outside Y. y.lo cannot be used, because
  // one interval cannot express the gap.
  return {-y.hi, y.hi};
}

// Encloses c / x for x in the given range as c times the reciprocal range; c = 6 over [2, 3] gives
// about [2, 3].
DoubleInterval scaledInverse(double c, DoubleInterval x) {
  return DoubleInterval::multiply(pointDoubleInterval(c), DoubleInterval::inverse(x));
}

// Both tests are strict, so a range that merely touches 0, such as [0, 1], does not qualify, and
// neither does one with NaN ends.
bool excludesZero(DoubleInterval x) { return x.lo > 0.0 || x.hi < 0.0; }

// The forward image and the backward range of a unary relation y = f(x);
// false when the kind is not handled.
bool unaryRanges(const UnaryRelation& r, DoubleInterval x, DoubleInterval y, DoubleInterval& forward,
                 DoubleInterval& backward) {
  // Both results come from the ranges passed in: forward does not take y into account, and the
  // caller does the intersecting. When false is returned the outputs are not set and must not be
  // read.
  switch (static_cast<UnaryKind>(r.kind)) {
    case UnaryKind::Exp:
      forward = DoubleInterval::exp(x);
      backward = DoubleInterval::log(y);
      return true;
    case UnaryKind::Log:
      // Written as a negated comparison so that a NaN lower bound is rejected as well, as in the
      // other domain tests of this function.
      if (!(x.lo > 0.0)) return false;
      forward = DoubleInterval::log(x);
      backward = DoubleInterval::exp(y);
      return true;
    case UnaryKind::Sqrt:
      if (!(x.lo >= 0.0)) return false;
      forward = DoubleInterval::powReal(x, 0.5);
      // A square root is never negative, so the negative part of Y is dropped before squaring: Y =
      // [-2, 3] gives [0, 9], and a wholly negative Y leaves no x at all.
      backward = y.hi < 0.0 ? DoubleInterval::empty() : DoubleInterval::square({std::max(0.0, y.lo), y.hi});
      return true;
    case UnaryKind::Square:
      forward = DoubleInterval::square(x);
      // An even power has two roots of opposite sign, so the range of x is passed along with y;
      // the odd powers below have one real root and need only y.
      backward = DoubleInterval::rootEven(y, x, 2.0);
      return true;
    case UnaryKind::Power: {
      const double p = r.exponent;
      if (!(p > 0.0)) return false;
      if (!UnaryRelation::isIntegerExponent(p)) {
        // x <= 0 maps to 0 there: only a nonnegative x is invertible.
        if (!(x.lo >= 0.0)) return false;
        forward = DoubleInterval::powReal(x, p);
        backward = DoubleInterval::rootReal(y, p);
        return true;
      }
      if (p > 1e15) return false;
      // The parity of the integer exponent picks the rule: 4 leaves remainder 0 and folds both
      // signs of x together, while 3 keeps the sign.
      if (std::fmod(p, 2.0) == 0.0) {
        forward = DoubleInterval::powEven(x, p);
        backward = DoubleInterval::rootEven(y, x, p);
      } else {
        forward = DoubleInterval::powOdd(x, p);
        backward = DoubleInterval::rootOdd(y, p);
      }
      return true;
    }
  }
  return false;
}

// The image of a sine or cosine argument range (cos t = sin(t + pi / 2)).
DoubleInterval trigoImage(std::int16_t kind, DoubleInterval x) {
  if (kind == TrigoRelation::kTan) return DoubleInterval::tan(x);
  // The low end is shifted by the smaller and the high end by the larger value of pi / 2, so
  // replacing the cosine by a sine does not narrow the argument range through the constant. Kinds
  // other than tangent and cosine are taken as sine, so the caller has to filter them first.
  if (kind == TrigoRelation::kCos) x = {x.lo + kHalfPiDown, x.hi + kHalfPiUp};
  return DoubleInterval::sin(x);
}

DoubleInterval trigoPreimage(std::int16_t kind, DoubleInterval x, DoubleInterval y) {
  // The whole line means no tightening: a tangent's bounds are not carried back to its argument.
  if (kind == TrigoRelation::kTan) return {-kInf, kInf};
  if (kind == TrigoRelation::kCos) return DoubleInterval::tightenCosPreimage(x, y);
  return DoubleInterval::tightenSinPreimage(x, y);
}

}  // namespace nonlinear_changes

// Adds to the counter instead of setting it, so counts already gathered there are kept.
void NonlinearVariableChangeFinder::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.nchg += static_cast<std::int64_t>(reductions);
}

bool NonlinearVariableChangeFinder::isCandidate(const FactoredModel& model, std::uint64_t v) const {
  // A variable past the end of a row list counts as absent from it, whereas one past the end of
  // relationOccurrences is refused below.
  const auto empty = [v](const auto& lists) { return v >= lists.size() || lists[v].empty(); };
  if (v >= model.relationOccurrences.size() || model.relationOccurrences[v].size() != 1) return false;
  if (!empty(model.linearEqOccurrences) || !empty(model.linearIneqOccurrences)) return false;
  if (!empty(model.quadraticEqOccurrences) || !empty(model.quadraticIneqOccurrences)) return false;
  // inObjective_ is filled by apply. Before that it is empty, and an objective variable would not
  // be recognised here.
  return !(v < inObjective_.size() && inObjective_[v]);
}

void NonlinearVariableChangeFinder::apply(Presolver& presolver, int) {
  presolver.refreshIndexes();
  FactoredModel& model = presolver.model;
  inObjective_ = objectiveVariables(model);
  for (current = 0; current < model.nbVariables; ++current) {
    // Consistency is tested for each variable, but the stop check runs only once in 1024 steps,
    // first at index 1023 and then at 2047.
    if (!model.domain.consistent || ((current & 1023) == 1023 && model.checkStop())) break;
    const std::uint64_t v = current;
    if (!isCandidate(model, v)) continue;
    // The loop does not refresh the lists after a deletion. When both variables of y = f(x) are
    // candidates, the second is still sent to the relation that the first one deleted, and only
    // the deleted mark in it prevents a second pivot.
    const auto [kind, index] = model.relationOccurrences[v].front();
    switch (static_cast<RelationKind>(kind)) {
      case RelationKind::Unary: pivotUnary(presolver, model.unaryRelations[index], v); break;
      case RelationKind::Trigo: pivotTrigo(presolver, model.trigoRelations[index], v); break;
      case RelationKind::OddPower: pivotOddPower(presolver, model.oddPowerRelations[index], v); break;
      case RelationKind::Bilinear: pivotBilinear(presolver, model.bilinearRelations[index], v); break;
      case RelationKind::Min: pivotMin(presolver, model.minRelations[index], v); break;
      case RelationKind::Max: pivotMax(presolver, model.maxRelations[index], v); break;
      case RelationKind::Piecewise: pivotPiecewise(presolver, model.piecewiseRelations[index], v); break;
      case RelationKind::Abs: pivotAbs(presolver, model.absRelations[index], v); break;
      case RelationKind::Product: pivotProduct(presolver, model.productRelations[index], v); break;
      case RelationKind::Comparison: pivotComparison(presolver, model.comparisonRelations[index], v); break;
    }
  }
}

void NonlinearVariableChangeFinder::markPivoted(Presolver& presolver, std::uint64_t v) {
  markDetermined(presolver, v);
  // The lists still name the deleted relation, so the index is marked stale to be rebuilt at a
  // later refresh.
  presolver.relationIndexValid = false;
  ++reductions;
}

void NonlinearVariableChangeFinder::clearImpliedThrough(FactoredModel& model, std::uint64_t v, std::uint64_t other) {
  if (!model.domain.integer[v]) return;
  // An integer v that was itself implied imposed nothing of its own, so the mark on the other
  // variable can stay. Otherwise v's integrality leaves with it and the other variable has to be
  // held integral explicitly. A v past the end of the list counts as not implied.
  if (v < model.impliedInteger.size() && model.impliedInteger[v]) return;
  if (other < model.impliedInteger.size()) model.impliedInteger[other] = false;
}

bool NonlinearVariableChangeFinder::pivotAbs(Presolver& presolver, AbsRelation& r, std::uint64_t v) {
  FactoredModel& model = presolver.model;
  FactoredDomain& d = model.domain;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  if (x == kDeletedIndex || y == kDeletedIndex || x == y) return false;
  const std::uint64_t other = v == x ? y : x;
  // The magnitude of an integer, or either sign of it, is an integer, so an integer v is
  // recomputed correctly only from an integer partner.
  if (d.integer[v] && !d.integer[other]) return false;
  const DoubleInterval before = nonlinear_changes::boundsOf(d, x);
  nonlinear_changes::restrict(d, y, nonlinear_changes::absImage(before));
  // Uses y's bounds after the line above, so the two restrictions must stay in this order. The
  // side of 0 is taken from x's range before tightening.
  nonlinear_changes::restrict(d, x, nonlinear_changes::absPreimage(nonlinear_changes::boundsOf(d, y), before));
  if (!d.consistent) return false;
  // For v = x across 0 both roots have to fit, not just one. With x in [-3, 5] and y in [0, 5] the
  // preimage is [-5, 5], which passes -3, so x is kept although the positive root would do.
  const bool eliminated =
      v == x ? nonlinear_changes::within(nonlinear_changes::absPreimage(nonlinear_changes::boundsOf(d, y), before),
                                         d, x)
             : nonlinear_changes::within(nonlinear_changes::absImage(nonlinear_changes::boundsOf(d, x)), d, y);
  if (!eliminated) return false;
  presolver.postsolve.push(
      std::make_unique<PivotAbs>(x, y, v == x, d.lowerBounds[v], d.upperBounds[v], d.integer[v]));
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
  markPivoted(presolver, v);
  clearImpliedThrough(model, v, other);
  return true;
}

bool NonlinearVariableChangeFinder::pivotTrigo(Presolver& presolver, TrigoRelation& r, std::uint64_t v) {
  FactoredDomain& d = presolver.model.domain;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  // Sines, tangents and their inverses are in general not integral, so an integer v is refused
  // whichever side it is on.
  if (x == kDeletedIndex || y == kDeletedIndex || x == y || d.integer[v]) return false;
  const std::int16_t kind = r.kind;
  if (kind != TrigoRelation::kSin && kind != TrigoRelation::kCos && kind != TrigoRelation::kTan) return false;
  const DoubleInterval before = nonlinear_changes::boundsOf(d, x);
  // A sine or cosine lies in [-1, 1] (the outward image may pass it).
  if (kind != TrigoRelation::kTan) d.restrictBounds(y, -1.0, 1.0);
  nonlinear_changes::restrict(d, y, nonlinear_changes::trigoImage(kind, before));
  nonlinear_changes::restrict(d, x, nonlinear_changes::trigoPreimage(kind, before, nonlinear_changes::boundsOf(d, y)));
  if (!d.consistent) return false;
  // The bounds are read again because the image below must belong to the tightened argument, not
  // to the one in before.
  const DoubleInterval xRange = nonlinear_changes::boundsOf(d, x);
  const DoubleInterval image = nonlinear_changes::trigoImage(kind, xRange);
  bool eliminated = false;
  if (v == x) {
    // Every y left needs an argument within x's bounds: the image of a
    // range is an interval of values all reached; across a pole of the
    // tangent only a range of a period or more reaches them all.
    const DoubleInterval yRange = nonlinear_changes::boundsOf(d, y);
    eliminated = image.lo <= yRange.lo && yRange.hi <= image.hi;
    // An infinite image end shows that the range may cross a pole, where the image is no longer
    // gap-free. For x in [0, 2] the tangent takes values from 0 up and values below about -2.18,
    // but never -1, so y = -1 would have no argument.
    if (kind == TrigoRelation::kTan && std::isinf(image.lo) && !(xRange.hi - xRange.lo >= nonlinear_changes::kPi)) {
      eliminated = false;
    }
  } else {
    // y's bounds were already cut to an image of x, so this holds only if y's own bounds do not
    // exclude any value that x still produces.
    eliminated = nonlinear_changes::within(image, d, y);
  }
  if (!eliminated) return false;
  presolver.postsolve.push(
      std::make_unique<PivotTrigo>(x, y, v == x, kind, d.lowerBounds[v], d.upperBounds[v]));
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
  markPivoted(presolver, v);
  return true;
}

bool NonlinearVariableChangeFinder::pivotUnary(Presolver& presolver, UnaryRelation& r, std::uint64_t v) {
  FactoredModel& model = presolver.model;
  FactoredDomain& d = model.domain;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  if (x == kDeletedIndex || y == kDeletedIndex || x == y) return false;
  const auto kind = static_cast<UnaryKind>(r.kind);
  if (d.integer[v]) {
    // The recomputed value must be integral.
    const bool integerPower =
        kind == UnaryKind::Square || (kind == UnaryKind::Power && UnaryRelation::isIntegerExponent(r.exponent));
    // Going back through a square root squares an integer y, so y = 3 gives x = 9; going forward
    // needs an integer x under an integer power. For the other kinds an integer v would not be
    // sure to come out integral.
    const bool allowed = v == x ? (d.integer[y] && kind == UnaryKind::Sqrt) : (d.integer[x] && integerPower);
    if (!allowed) return false;
  }
  const DoubleInterval xBefore = nonlinear_changes::boundsOf(d, x);
  DoubleInterval forward;
  DoubleInterval backward;
  if (!nonlinear_changes::unaryRanges(r, xBefore, nonlinear_changes::boundsOf(d, y), forward, backward)) return false;
  nonlinear_changes::restrict(d, y, forward);
  nonlinear_changes::restrict(d, x, backward);
  if (!d.consistent) return false;
  bool eliminated = false;
  if (v == x) {
    // The inverse of a power takes the nonnegative root, that of exp the
    // logarithm of a positive value.
    if (kind == UnaryKind::Power && !(d.lowerBounds[x] >= 0.0)) return false;
    if (kind == UnaryKind::Exp && !(d.lowerBounds[y] > 0.0)) return false;
    // x has been tightened since forward was computed, so its image is taken afresh; the backward
    // range of this second call is not needed.
    DoubleInterval image;
    DoubleInterval unused;
    if (!nonlinear_changes::unaryRanges(r, nonlinear_changes::boundsOf(d, x), nonlinear_changes::boundsOf(d, y),
                                        image, unused)) {
      return false;
    }
    // The containment is turned round compared with the forward case: here each remaining y must
    // be reached by some x within bounds, or the inverse would leave them.
    eliminated = image.lo <= d.lowerBounds[y] && d.upperBounds[y] <= image.hi;
  } else {
    // forward belongs to x before tightening. With y = x squared, x in [0, 3] and y in [0, 4], x
    // is cut to [0, 2] but forward is still [0, 9], so this call does not pivot; the tighter
    // bounds remain for a later one.
    eliminated = nonlinear_changes::within(forward, d, y);
  }
  if (!eliminated) return false;
  presolver.postsolve.push(std::make_unique<PivotUnary>(x, y, v == x, r.kind, d.lowerBounds[v], d.upperBounds[v],
                                                        r.exponent, d.integer[v]));
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
  markPivoted(presolver, v);
  clearImpliedThrough(model, v, v == x ? y : x);
  return true;
}

bool NonlinearVariableChangeFinder::pivotOddPower(Presolver& presolver, OddPowerRelation& r, std::uint64_t v) {
  FactoredModel& model = presolver.model;
  FactoredDomain& d = model.domain;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  if (x == kDeletedIndex || y == kDeletedIndex || x == y) return false;
  // An odd root of an integer is in general not an integer, so an integer x is never recovered
  // from y, while an integer y only needs an integer x.
  if (v == x ? d.integer[x] : (d.integer[y] && !d.integer[x])) return false;
  // halfExponent 1 stands for the cube, 2 for the fifth power.
  const double n = static_cast<double>(2 * r.halfExponent + 1);
  // An odd power is one-to-one over the reals, so matching the ranges both ways replaces the
  // containment test used for other kinds. For a cube with x in [-2, 3] and y in [-1, 100], y
  // becomes [-1, 27] and then x becomes [-1, 3].
  nonlinear_changes::restrict(d, y, DoubleInterval::powOdd(nonlinear_changes::boundsOf(d, x), n));
  nonlinear_changes::restrict(d, x, DoubleInterval::rootOdd(nonlinear_changes::boundsOf(d, y), n));
  if (!d.consistent) return false;
  presolver.postsolve.push(std::make_unique<PivotPower>(x, y, r.halfExponent, v == x));
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
  markPivoted(presolver, v);
  clearImpliedThrough(model, v, v == x ? y : x);
  return true;
}

bool NonlinearVariableChangeFinder::pivotProduct(Presolver& presolver, ProductRelation& r, std::uint64_t v) {
  FactoredDomain& d = presolver.model.domain;
  const std::uint64_t x1 = r.argument;
  const std::uint64_t x2 = r.result;
  if (x1 == kDeletedIndex || x2 == kDeletedIndex || x1 == x2 || d.integer[v]) return false;
  const std::uint64_t w = v == x1 ? x2 : x1;
  const double c = r.constant;
  if (std::isnan(c)) return false;
  if (c != 0.0) {
    const DoubleInterval b1 = nonlinear_changes::boundsOf(d, x1);
    const DoubleInterval b2 = nonlinear_changes::boundsOf(d, x2);
    // If both ranges hold 0, neither reciprocal is bounded and nothing useful can be derived; one
    // range away from 0 is enough to go on.
    if (b1.lo <= 0.0 && 0.0 <= b1.hi && b2.lo <= 0.0 && 0.0 <= b2.hi) return false;
    nonlinear_changes::restrict(d, x1, nonlinear_changes::scaledInverse(c, b2));
    nonlinear_changes::restrict(d, x2, nonlinear_changes::scaledInverse(c, nonlinear_changes::boundsOf(d, x1)));
    if (!d.consistent) return false;
    // v = c / w must be defined and within v's bounds for every w left.
    const DoubleInterval wRange = nonlinear_changes::boundsOf(d, w);
    if (!nonlinear_changes::excludesZero(wRange)) return false;
    const DoubleInterval values = nonlinear_changes::scaledInverse(c, wRange);
    // The two reciprocals and products round, so exact containment could fail by a hair after
    // tightening. The allowance grows with v's bounds and is at least 1e-9; for v in [2, 3] it is
    // 3e-9.
    const double slack = 1e-9 * std::max({1.0, std::fabs(d.lowerBounds[v]), std::fabs(d.upperBounds[v])});
    if (!(values.lo >= d.lowerBounds[v] - slack && values.hi <= d.upperBounds[v] + slack)) return false;
  } else {
    if (d.lowerBounds[v] > 0.0 || d.upperBounds[v] < 0.0) {
      // v stays away from 0: the other factor is 0.
      d.tighten(w, 0.0, 0.0);
      // The relation is satisfied once w is 0, so it goes, but v is not determined: it keeps its
      // own bounds and gets no postsolve record. This is why false is returned although a
      // reduction is counted.
      r.argument = kDeletedIndex;
      r.result = kDeletedIndex;
      presolver.relationIndexValid = false;
      ++reductions;
      return false;
    }
    // v = 0 unless w = 0, where it takes the middle of its bounds.
    if (!std::isfinite(d.lowerBounds[v]) || !std::isfinite(d.upperBounds[v])) return false;
  }
  presolver.postsolve.push(std::make_unique<PivotProduct>(w, v, c, d.lowerBounds[v], d.upperBounds[v]));
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
  markPivoted(presolver, v);
  return true;
}

bool NonlinearVariableChangeFinder::pivotBilinear(Presolver& presolver, BilinearRelation& r, std::uint64_t v) {
  FactoredDomain& d = presolver.model.domain;
  const std::uint64_t x = r.factor1;
  const std::uint64_t y = r.factor2;
  const std::uint64_t z = r.result;
  if (x == kDeletedIndex || y == kDeletedIndex || z == kDeletedIndex || x == y || x == z || y == z) return false;
  const DoubleInterval xRange = nonlinear_changes::boundsOf(d, x);
  const DoubleInterval yRange = nonlinear_changes::boundsOf(d, y);
  const DoubleInterval zRange = nonlinear_changes::boundsOf(d, z);
  if (v == z) {
    if (d.integer[z] && !(d.integer[x] && d.integer[y])) return false;
    // No bounds are tightened for this kind, so the product must fit as the ranges stand: x in [1,
    // 2] and y in [3, 4] give [3, 8], which fits z in [0, 10].
    if (!nonlinear_changes::within(DoubleInterval::multiply(xRange, yRange), d, z)) return false;
    presolver.postsolve.push(std::make_unique<PivotBilinear>(z, x, y, false));
  } else {
    // A quotient of integers need not be an integer.
    if (d.integer[v]) return false;
    const std::uint64_t other = v == x ? y : x;
    const DoubleInterval divisor = v == x ? yRange : xRange;
    // v = z / other needs other away from 0.
    if (!nonlinear_changes::excludesZero(divisor)) return false;
    // With z in [4, 8] and the divisor in [2, 4], the reciprocal is [0.25, 0.5] and the quotient
    // [1, 4], which v's bounds must hold entirely.
    const DoubleInterval quotient = DoubleInterval::multiplySafe(DoubleInterval::inverse(divisor), zRange);
    if (!nonlinear_changes::within(quotient, d, v)) return false;
    presolver.postsolve.push(std::make_unique<PivotBilinear>(v, z, other, true));
  }
  r.factor1 = kDeletedIndex;
  r.factor2 = kDeletedIndex;
  r.result = kDeletedIndex;
  markPivoted(presolver, v);
  return true;
}

bool NonlinearVariableChangeFinder::pivotComparison(Presolver& presolver, ComparisonRelation& r, std::uint64_t v) {
  FactoredModel& model = presolver.model;
  FactoredDomain& d = model.domain;
  const std::uint64_t x = r.argument;
  const std::uint64_t b = r.result;
  if (x == kDeletedIndex || b == kDeletedIndex || x == b) return false;
  // A comparison with either side fixed is left alone here.
  if (isFixedInterval(d.lowerBounds[x], d.upperBounds[x]) || isFixedInterval(d.lowerBounds[b], d.upperBounds[b])) {
    return false;
  }
  const double c = r.threshold;
  const double lo = d.lowerBounds[x];
  const double hi = d.upperBounds[x];
  if (v == b) {
    // b takes the value of the comparison, 0 or 1.
    if (!(d.lowerBounds[b] <= 0.0 && d.upperBounds[b] >= 1.0)) return false;
    presolver.postsolve.push(std::make_unique<PivotComparison>(x, b, r.kind, c, false, 0.0, 1.0));
  } else {
    // x is about to be chosen from the value of b, so both outcomes must be attainable. The
    // threshold has to lie in x's range, and the tests below turn down cases where the comparison
    // could not be made to fail.
    if (!(lo <= c && c <= hi)) return false;
    // For x in [0, 5] and x <= 5 the comparison holds for all x, so b = 0 would have no matching
    // x.
    if (r.kind == ComparisonRelation::kLessEqual && hi == c) return false;
    if (r.kind == ComparisonRelation::kGreaterEqual && lo == c) return false;
    // An equality fails only at some distance from c, so x's range has to reach further than a
    // relative 1e-6 from it on at least one side.
    if (r.kind == ComparisonRelation::kEqual && std::max(c - lo, hi - c) <= 1e-6 * std::max(1.0, std::fabs(c))) {
      return false;
    }
    if (r.kind > ComparisonRelation::kEqual) return false;
    // x = c when the comparison holds: c must be a value x may take.
    if (d.integer[x] && !nonlinear_changes::isIntegral(c)) return false;
    // The bounds of x go into the record, since x is deleted from the model's relations and its
    // value is left to the postsolve.
    presolver.postsolve.push(std::make_unique<PivotComparison>(x, b, r.kind, c, true, lo, hi));
    // The comparison that tied b to a truth value is being deleted, so b may no longer count as
    // integral by implication.
    if (b < model.impliedInteger.size()) model.impliedInteger[b] = false;
  }
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
  markPivoted(presolver, v);
  return true;
}

template <class Pivot, class Relation, class Pick>
bool NonlinearVariableChangeFinder::pivotExtremum(Presolver& presolver, Relation& r, std::uint64_t v, Pick pick) {
  // Only the result of the extremum can leave: extremumPivots refuses an operand, as its value is
  // not determined by the others.
  if (!nonlinear_changes::extremumPivots(presolver.model.domain, r, v, pick)) return false;
  presolver.postsolve.push(std::make_unique<Pivot>(r));
  r.result = kDeletedIndex;
  // Marks the relation as deleted together with the index; extremumPivots turns down a NaN
  // constant, so the relation cannot be pivoted twice. The operands are left in place.
  r.constant = std::nan("");
  markPivoted(presolver, v);
  return true;
}

bool NonlinearVariableChangeFinder::pivotMin(Presolver& presolver, MinRelation& r, std::uint64_t v) {
  return pivotExtremum<PivotMin>(presolver, r, v, [](double a, double b) { return std::min(a, b); });
}

bool NonlinearVariableChangeFinder::pivotMax(Presolver& presolver, MaxRelation& r, std::uint64_t v) {
  return pivotExtremum<PivotMax>(presolver, r, v, [](double a, double b) { return std::max(a, b); });
}

bool NonlinearVariableChangeFinder::pivotPiecewise(Presolver& presolver, PiecewiseRelation& r, std::uint64_t v) {
  const FactoredDomain& d = presolver.model.domain;
  const std::uint64_t x = r.argument;
  // Only the forward direction is handled, so v must be the result. An integer v is refused
  // because the function's values need not be integral.
  if (x == kDeletedIndex || r.result != v || x == v || d.integer[v] || r.breakpoints.size() < 2) return false;
  const double lo = d.lowerBounds[x];
  const double hi = d.upperBounds[x];
  // f must be defined on all of x's range.
  if (!(lo >= r.breakpoints.front() && hi <= r.breakpoints.back())) return false;
  // The shape is analysed on x's current range, and has to be before linearOnDomain is read for
  // it.
  analyzeShape(r, lo, hi);
  if (!r.linearOnDomain) return false;
  const DoubleInterval range = r.computeRange(lo, hi);
  // No tightening of v takes place here, so v's present bounds must already hold everything the
  // function yields over [lo, hi].
  if (!nonlinear_changes::within(range, d, v)) return false;
  presolver.postsolve.push(std::make_unique<PivotPiecewise>(r));
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
  markPivoted(presolver, v);
  return true;
}

}  // namespace vorlan
