// The fixed-variable remover: detection of the fixed variables, their
// substitution into the objective and the rows, and one handler per
// relation kind. Runs under the presolve's upward rounding.
#include "nonlinear/minlp/presolve/cleanup/FixedVariablesRemover.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/FloatInterval.h"
#include "nonlinear/minlp/presolve/Presolver.h"
#include "presolve/Interval.h"

namespace vorlan {

namespace {

constexpr double kVfixNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kVfixInfinity = std::numeric_limits<double>::infinity();
// Bounds this close (relative) make a variable a candidate: 10 ulps of 1,
// doubled.
constexpr double kVfixCandidateTolerance = 2.23e-16 * 10 * 2;
constexpr double kVfixTwoPi = 6.283185307179586;
constexpr double kVfixPi = 3.141592653589793;
// Comparison relations hold within approxEqual at this tolerance.
constexpr double kVfixComparisonTolerance = 1e-6;

// floor(x + 0.5 + 1e-6) as a 64-bit integer; -2^63 when NaN or out of range.
double vfixRoundedInteger(double x) noexcept {
  const double r = std::floor(x + 0.5 + 1e-6);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return -9223372036854775808.0;
  return static_cast<double>(static_cast<std::int64_t>(r));
}

// The largest factor by which a reader scales a change of each variable:
// |a| for a linear term a x, |q| times the other factor's largest magnitude
// for a quadratic term or a product relation, 1 for abs, min and max, and
// +infinity for the relations whose slope is not bounded here. A span that
// is negligible beside 1 is negligible in the model only when no reader
// scales it past 1.
//
// The factors carry along the chains that read a variable through
// others: an operand of min, max or abs is read at the scale of the
// result, a factor of a bilinear term at the result's scale times the
// other factor's magnitude, and a term of a linear row at its coefficient
// times the scale of a unit of the row's activity, as each other term of
// the row moves with it. In maximize -1.69e15 min(b0, z) with z = b1 /
// -9.2e18, the span of z, 1.08e-19, is read at 1.69e15 through the min:
// 1.8e-4 in the objective, which the fix of z at 0 took out of the
// model's bound (the bound 1e-6 where b1 = 1 reaches 1.8e-4).
class VfixReadingScales {
public:
  VfixReadingScales(const FactoredModel& model, std::uint64_t n)
      : domain_(model.domain), scales_(n, 0.0), readBesideObjective_(n, false) {
    readQuadratic(model.objective);
    besideObjective_ = true;
    for (const SparseLinearEq& row : model.linearEqs) readLinear(row);
    for (const SparseLinearIneq& row : model.linearIneqs) readLinear(row);
    for (const SparseQuadraticEq& row : model.quadraticEqs) readRow(row);
    for (const SparseQuadraticIneq& row : model.quadraticIneqs) readRow(row);
    for (const BilinearRelation& r : model.bilinearRelations) {
      read(r.result, 1.0);
      read(r.factor1, magnitude(r.factor2));
      read(r.factor2, magnitude(r.factor1));
    }
    for (const ProductRelation& r : model.productRelations) {
      read(r.argument, magnitude(r.result));
      read(r.result, magnitude(r.argument));
    }
    const auto unit = [this](const auto& r) {
      read(r.result, 1.0);
      read(r.argument, 1.0);
    };
    for (const AbsRelation& r : model.absRelations) unit(r);
    const auto extremum = [this](const auto& r) {
      read(r.result, 1.0);
      for (std::uint64_t v : r.operands) read(v, 1.0);
    };
    for (const MinRelation& r : model.minRelations) extremum(r);
    for (const MaxRelation& r : model.maxRelations) extremum(r);
    const auto unbounded = [this](const auto& r) {
      read(r.result, 1.0);
      read(r.argument, kVfixInfinity);
    };
    for (const UnaryRelation& r : model.unaryRelations) unbounded(r);
    for (const OddPowerRelation& r : model.oddPowerRelations) unbounded(r);
    for (const TrigoRelation& r : model.trigoRelations) unbounded(r);
    for (const PiecewiseRelation& r : model.piecewiseRelations) unbounded(r);
    for (const ComparisonRelation& r : model.comparisonRelations) unbounded(r);
    propagateAlongReaders(model);
  }

  double operator[](std::uint64_t v) const noexcept { return scales_[v]; }
  // Whether a row or a relation reads v, beside the objective.
  bool readBesideObjective(std::uint64_t v) const noexcept { return readBesideObjective_[v]; }

private:
  double magnitude(std::uint64_t v) const noexcept {
    if (v >= scales_.size()) return kVfixInfinity;
    return std::max(std::fabs(domain_.lowerBounds[v]), std::fabs(domain_.upperBounds[v]));
  }
  void read(std::uint64_t v, double scale) noexcept {
    if (v >= scales_.size()) return;
    // NaN (an infinite bound times 0) reads as unbounded.
    scales_[v] = std::isnan(scale) ? kVfixInfinity : std::max(scales_[v], scale);
    if (besideObjective_) readBesideObjective_[v] = true;
  }
  void readLinear(const SparseLinearFunction& row) noexcept {
    if (std::isnan(row.constant)) return;
    for (std::uint64_t t = 0; t < row.nbTerms; ++t) read(row.indices[t], std::fabs(row.coefficients[t]));
  }
  template <class Row>
  void readRow(const Row& row) noexcept {
    if (!std::isnan(row.constant)) readQuadratic(row);
  }
  void readQuadratic(const SparseQuadraticFunction& f) noexcept {
    for (std::uint64_t t = 0; t < f.nbLinear; ++t) read(f.linearVariables[t], std::fabs(f.linearCoefficients[t]));
    for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
      const std::uint64_t i = f.quadFirst[t];
      const std::uint64_t j = f.quadSecond[t];
      const double q = std::fabs(f.quadCoefficients[t]);
      read(i, q * magnitude(j) * (i == j ? 2.0 : 1.0));
      if (i != j) read(j, q * magnitude(i));
    }
  }

  // The smallest magnitude of v over its bounds: 0 when they hold 0.
  double smallestMagnitude(std::uint64_t v) const noexcept {
    if (v >= scales_.size()) return 0.0;
    const double lo = domain_.lowerBounds[v];
    const double hi = domain_.upperBounds[v];
    if (lo <= 0.0 && hi >= 0.0) return 0.0;
    return std::min(std::fabs(lo), std::fabs(hi));
  }
  double scaleOf(std::uint64_t v) const noexcept { return v < scales_.size() ? scales_[v] : kVfixInfinity; }
  // Raises v's scale to `base` times `slope` (an unbounded slope, NaN
  // included, to +infinity) when the reader's own scale `base` is read at
  // all; whether it grew.
  bool raise(std::uint64_t v, double base, double slope = 1.0) noexcept {
    if (v >= scales_.size() || !(base > 0.0)) return false;
    double scale = base * slope;
    if (std::isnan(scale)) scale = kVfixInfinity;
    if (!(scale > scales_[v])) return false;
    scales_[v] = scale;
    return true;
  }
  // Each term of the row at its coefficient times the largest scale of a
  // unit of activity among the other terms (the two largest kept, so that
  // a term is not read through itself).
  bool propagateRow(const SparseLinearFunction& row) noexcept {
    if (std::isnan(row.constant) || row.nbTerms < 2) return false;
    double first = 0.0, second = 0.0;
    std::uint64_t firstTerm = row.nbTerms;
    for (std::uint64_t t = 0; t < row.nbTerms; ++t) {
      const double a = std::fabs(row.coefficients[t]);
      const double unit = a > 0.0 ? scaleOf(row.indices[t]) / a : 0.0;
      if (unit > first || std::isnan(unit)) {
        second = first;
        first = std::isnan(unit) ? kVfixInfinity : unit;
        firstTerm = t;
      } else if (unit > second) {
        second = unit;
      }
    }
    bool grew = false;
    for (std::uint64_t t = 0; t < row.nbTerms; ++t) {
      const double unit = t == firstTerm ? second : first;
      if (unit > 1.0) grew = raise(row.indices[t], unit, std::fabs(row.coefficients[t])) || grew;
    }
    return grew;
  }
  // The chains of readers, pass by pass, until no scale grows (a scale
  // that still grows after the last pass, around a cycle of rows, is
  // taken as unbounded).
  void propagateAlongReaders(const FactoredModel& model) noexcept {
    constexpr int kPasses = 16;
    bool grew = true;
    for (int pass = 0; pass < kPasses && grew; ++pass) {
      grew = false;
      const auto operandsOf = [this, &grew](const auto& r) {
        if (r.result >= scales_.size()) return;
        for (std::uint64_t v : r.operands) grew = raise(v, scales_[r.result]) || grew;
      };
      for (const MinRelation& r : model.minRelations) operandsOf(r);
      for (const MaxRelation& r : model.maxRelations) operandsOf(r);
      for (const AbsRelation& r : model.absRelations) {
        if (r.result < scales_.size()) grew = raise(r.argument, scales_[r.result]) || grew;
      }
      for (const BilinearRelation& r : model.bilinearRelations) {
        if (r.result >= scales_.size()) continue;
        grew = raise(r.factor1, scales_[r.result], magnitude(r.factor2)) || grew;
        grew = raise(r.factor2, scales_[r.result], magnitude(r.factor1)) || grew;
      }
      // x y = c: a change of x moves y by up to |y| / |x| times as much.
      for (const ProductRelation& r : model.productRelations) {
        if (r.argument >= scales_.size() || r.result >= scales_.size()) continue;
        const double argumentSlope = magnitude(r.result) / smallestMagnitude(r.argument);
        const double resultSlope = magnitude(r.argument) / smallestMagnitude(r.result);
        grew = raise(r.argument, scales_[r.result], argumentSlope) || grew;
        grew = raise(r.result, scales_[r.argument], resultSlope) || grew;
      }
      for (const SparseLinearEq& row : model.linearEqs) grew = propagateRow(row) || grew;
      for (const SparseLinearIneq& row : model.linearIneqs) grew = propagateRow(row) || grew;
    }
    if (!grew) return;
    // Still growing: every scale past 1 is taken as unbounded.
    for (double& s : scales_) {
      if (s > 1.0) s = kVfixInfinity;
    }
  }

  const FactoredDomain& domain_;
  std::vector<double> scales_;
  std::vector<bool> readBesideObjective_;
  bool besideObjective_ = false;
};

// The threshold t of the relation x >= t (side +1) or x <= t (side -1)
// that stands for one side of x != c over a float x. The relation is
// tolerant itself: it reads true from the last point within its band on
// the side facing c. That point, as its rows take it (a few doubles in),
// is put at the first point where the model reads x != c, past c's band
// on that side (a few doubles in too), so that the relation keeps
// every point the model accepts there and leaves out those within the
// model's window, which a threshold at c +- the gap would read as true
// again.
double sideThreshold(double c, double side) noexcept {
  const double edge = pointBeyondBy(c, side, kVfixComparisonTolerance, kBandEndInset);
  const auto start = [side](double t) {
    return pointWithinBy(t, -side, kVfixComparisonTolerance, kBandEndInset);
  };
  double t = edge;
  for (int k = 0; k < 3; ++k) t = edge + side * toleranceGapOn(t, -side, kVfixComparisonTolerance);
  // The relation's true side must reach the edge: step t back until it does.
  for (int k = 0; k < 64 && side * (start(t) - edge) > 0; ++k) {
    t = std::nextafter(t, side > 0 ? -kVfixInfinity : kVfixInfinity);
  }
  return t;
}

template <class R>
void vfixDropPair(R& r) noexcept {
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
}

template <class R>
void vfixDropMinMax(R& r) noexcept {
  r.result = kDeletedIndex;
  for (std::uint64_t& x : r.operands) x = kDeletedIndex;
  r.constant = kVfixNaN;
}

// The threshold of the comparison g = (x == t) that tells an operand x of
// a min (max) relation whose result is fixed at b, x already moved to b's
// side, attains b. A continuous x is accepted within toleranceGap of t,
// twice the relation's own tolerance around b; so that a point the
// comparison accepts keeps the relation within its tolerance, t moves
// away from b's side until the accepted window on that side is half the
// relation's tolerance. An integer x, and an operand whose comparison
// decides nothing (b is attained already), keep t = b.
double vfixAttainingThreshold(double b, bool isMin, bool attained, bool integer) noexcept {
  if (attained || integer || !std::isfinite(b)) return b;
  const double half = 0.5 * kVfixComparisonTolerance * std::max(1.0, std::fabs(b));
  const double shift = toleranceGap(b, kVfixComparisonTolerance) - half;
  if (!(shift > 0)) return b;
  return isMin ? b - shift : b + shift;
}

// The image of [lo, hi] differs from c by more than 1e-9 at an end.
bool vfixImageDiffers(DoubleInterval image, double c) noexcept {
  return image.isEmpty() || !(std::fabs(image.lo - c) <= 1e-9) || !(std::fabs(image.hi - c) <= 1e-9);
}

// One run's handlers over the presolver's model.
class VfixRun {
public:
  VfixRun(Presolver& presolver, std::vector<double>& values, std::uint64_t& reductions)
      : presolver_(presolver),
        model_(presolver.model),
        values_(values),
        reductions_(reductions),
        tolerance_(presolver.model.parameters->epsilonFeas) {}

  void handleRelations();

private:
  double valueOf(std::uint64_t v) const noexcept { return v < values_.size() ? values_[v] : kVfixNaN; }
  bool fix(std::uint64_t v, double value) { return fixVariable(model_, v, value, presolver_.statistics); }
  bool consistent() const noexcept { return model_.domain.consistent; }
  void markInconsistent() noexcept { model_.domain.consistent = false; }
  // |a - b| beyond the feasibility tolerance, relative above magnitude 1.
  bool differs(double a, double b) const noexcept { return !(relativeAbsDifference(a, b) <= tolerance_); }
  double lower(std::uint64_t v) const noexcept { return model_.domain.lowerBounds[v]; }
  double upper(std::uint64_t v) const noexcept { return model_.domain.upperBounds[v]; }

  template <bool isMin, class R>
  void minMax(R& r);
  void piecewise(PiecewiseRelation& r);
  void comparison(std::uint64_t index);
  void restrictByComparison(std::uint64_t x, std::uint16_t kind, double v, bool truth);
  // Records the reach of a continuous x whose comparison with v was just
  // settled into a bound at the edge of its band.
  void noteSettledBand(const ComparisonRelation& r);
  void abs(AbsRelation& r);
  void unary(UnaryRelation& r);
  // y = x^p fixed at c, x free.
  void unaryPower(std::uint64_t x, double c, double p);
  // |x| >= k through two comparisons.
  void farFromZero(std::uint64_t x, double k);
  void trigo(TrigoRelation& r);
  void oddPower(OddPowerRelation& r);
  void product(ProductRelation& r);
  void bilinear(std::uint64_t index);

  Presolver& presolver_;
  FactoredModel& model_;
  std::vector<double>& values_;
  std::uint64_t& reductions_;
  double tolerance_;
};

void VfixRun::handleRelations() {
  // Handlers append rows, variables and relations of other kinds (the
  // comparison and bilinear handlers append to vectors being walked, so
  // those go by index).
  for (std::uint64_t i = 0; i < model_.minRelations.size() && consistent(); ++i) {
    minMax<true>(model_.minRelations[i]);
  }
  for (std::uint64_t i = 0; i < model_.maxRelations.size() && consistent(); ++i) {
    minMax<false>(model_.maxRelations[i]);
  }
  for (std::uint64_t i = 0; i < model_.piecewiseRelations.size() && consistent(); ++i) {
    piecewise(model_.piecewiseRelations[i]);
  }
  for (std::uint64_t i = 0; i < model_.comparisonRelations.size() && consistent(); ++i) comparison(i);
  for (std::uint64_t i = 0; i < model_.absRelations.size() && consistent(); ++i) abs(model_.absRelations[i]);
  for (std::uint64_t i = 0; i < model_.unaryRelations.size() && consistent(); ++i) unary(model_.unaryRelations[i]);
  for (std::uint64_t i = 0; i < model_.trigoRelations.size() && consistent(); ++i) trigo(model_.trigoRelations[i]);
  for (std::uint64_t i = 0; i < model_.oddPowerRelations.size() && consistent(); ++i) {
    oddPower(model_.oddPowerRelations[i]);
  }
  for (std::uint64_t i = 0; i < model_.productRelations.size() && consistent(); ++i) {
    product(model_.productRelations[i]);
  }
  for (std::uint64_t i = 0; i < model_.bilinearRelations.size() && consistent(); ++i) bilinear(i);
}

template <bool isMin, class R>
void VfixRun::minMax(R& r) {
  if (r.result == kDeletedIndex || std::isnan(r.constant)) return;
  const auto better = [](double a, double b) { return isMin ? std::min(a, b) : std::max(a, b); };
  if (r.operands.empty()) {
    fix(r.result, r.constant);
    vfixDropMinMax(r);
    ++reductions_;
    return;
  }
  bool allFixed = true;
  bool anyFixed = false;
  double folded = r.constant;
  for (const std::uint64_t x : r.operands) {
    const double v = valueOf(x);
    if (std::isnan(v)) {
      allFixed = false;
    } else {
      anyFixed = true;
      folded = better(folded, v);
    }
  }
  if (allFixed) {
    fix(r.result, folded);
    vfixDropMinMax(r);
    ++reductions_;
    return;
  }
  const double b = valueOf(r.result);
  if (std::isnan(b)) {
    if (!anyFixed) return;
    // The fixed operands fold into the constant; the relation stays.
    r.constant = folded;
    std::erase_if(r.operands, [this](std::uint64_t x) { return !std::isnan(valueOf(x)); });
    r.sortOperands();
    return;
  }
  // y fixed at b: every free operand lies on b's side and one of the
  // operands or the constant equals b.
  bool attained = relativeAbsDifference(r.constant, b) <= 1e-9;
  std::vector<std::uint64_t> free;
  for (const std::uint64_t x : r.operands) {
    const double f = valueOf(x);
    if (std::isnan(f)) {
      free.push_back(x);
    } else if (std::isfinite(f) && std::isfinite(b) &&
               std::fabs(f - b) / std::max(1.0, std::max(std::fabs(f), std::fabs(b))) <= 1e-9) {
      attained = true;
    }
  }
  // min(c, fixed operands) below b (max: above) beyond the tolerance: no
  // assignment of the free operands reaches b.
  const bool beyond = isMin ? folded < b : folded > b;
  if (beyond && differs(folded, b)) {
    markInconsistent();
    return;
  }
  LinearExpression atLeastOne;
  atLeastOne.constant = 1.0;
  for (const std::uint64_t x : free) {
    model_.domain.restrictBounds(x, isMin ? b : -kVfixInfinity, isMin ? kVfixInfinity : b);
    const std::uint64_t g = presolver_.addBinaryVariable();
    presolver_.addComparisonRelation(g, x, ComparisonRelation::kEqual,
                                    vfixAttainingThreshold(b, isMin, attained, model_.domain.integer[x]));
    atLeastOne.terms.push_back({g, -1.0});
  }
  if (!attained) {
    model_.addLinearIneq(atLeastOne);
    presolver_.linearInequalityIndexValid = false;
  }
  vfixDropMinMax(r);
  ++reductions_;
}

void VfixRun::piecewise(PiecewiseRelation& r) {
  if (r.argument == kDeletedIndex) return;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  const double vx = valueOf(x);
  if (!std::isnan(vx)) {
    // An argument just outside the breakpoints, within the tolerance, reads
    // as the end breakpoint.
    double t = vx;
    const double first = r.breakpoints.front(), last = r.breakpoints.back();
    if (t < first && !differs(t, first)) t = first;
    if (t > last && !differs(t, last)) t = last;
    fix(y, r.PiecewiseLinearFunction::evaluate(t));
    vfixDropPair(r);
    ++reductions_;
    return;
  }
  const double e = valueOf(y);
  if (std::isnan(e)) return;
  // x is one of the crossing points p_j of the segments through e, or lies
  // on a segment flat at e: -x + sum p_j z_j + sum z_j w_j = 0, sum z_j = 1.
  const double maxBound = model_.parameters->factoredMaxBound;
  const double m2 = maxBound * maxBound;
  QuadraticExpression position;
  position.addTerm(x, -1.0);
  std::vector<std::uint64_t> choices;
  const std::vector<double> X = r.breakpoints;
  const std::vector<double> Y = r.values;
  for (std::size_t j = 1; j < X.size(); ++j) {
    if (Y[j - 1] == e && Y[j] == e) {
      const std::uint64_t z = presolver_.addBinaryVariable();
      presolver_.prepareNewVariable();
      const std::uint64_t w = model_.addFloatVariable(std::max(-m2, X[j - 1]), std::min(m2, X[j]));
      position.addQuadraticTerm(1.0, z, w);
      choices.push_back(z);
    } else if (X[j - 1] != X[j] && std::min(Y[j - 1], Y[j]) <= e && e <= std::max(Y[j - 1], Y[j])) {
      const double s = (Y[j] - Y[j - 1]) / (X[j] - X[j - 1]);
      const double p = (e - (Y[j] - X[j] * s)) / s;
      const std::uint64_t z = presolver_.addBinaryVariable();
      position.addTerm(z, p);
      choices.push_back(z);
    }
  }
  if (choices.empty()) {
    // No segment reaches e.
    markInconsistent();
    return;
  }
  model_.addQuadraticEq(position);
  model_.addLinearEq(-1.0, std::vector<double>(choices.size(), 1.0), choices);
  presolver_.quadraticEqualityIndexValid = false;
  presolver_.linearEqualityIndexValid = false;
  vfixDropPair(r);
  ++reductions_;
}

void VfixRun::restrictByComparison(std::uint64_t x, std::uint16_t kind, double v, bool truth) {
  // Where the comparison must hold, x keeps the whole band on each side,
  // up to its last point there; where it must fail, x keeps every point
  // from the first one past the band; both a few doubles inside
  // (pointWithinBy). A band's two sides differ in width at large
  // magnitudes (toleranceSlackOn), and either one taken for the other cuts
  // the model's own points.
  const auto within = [v](double side) {
    return pointWithinBy(v, side, kVfixComparisonTolerance, kBandEndInset);
  };
  const auto beyond = [v](double side) {
    return pointBeyondBy(v, side, kVfixComparisonTolerance, kBandEndInset);
  };
  FactoredDomain& domain = model_.domain;
  switch (kind) {
    case ComparisonRelation::kGreaterEqual:
      if (truth) {
        domain.restrictBounds(x, within(-1.0), kVfixInfinity);
      } else {
        domain.restrictBounds(x, -kVfixInfinity, beyond(-1.0));
      }
      break;
    case ComparisonRelation::kLessEqual:
      if (truth) {
        domain.restrictBounds(x, -kVfixInfinity, within(1.0));
      } else {
        domain.restrictBounds(x, beyond(1.0), kVfixInfinity);
      }
      break;
    default:
      domain.restrictBounds(x, within(-1.0), within(1.0));
      break;
  }
}

void VfixRun::noteSettledBand(const ComparisonRelation& r) {
  const std::uint64_t x = r.argument;
  if (!consistent() || model_.domain.integer[x]) return;
  const double distance = std::max(std::fabs(lower(x) - r.threshold), std::fabs(upper(x) - r.threshold));
  const double reach = distance / toleranceSlack(r.threshold, kVfixComparisonTolerance);
  if (!std::isfinite(reach) || reach <= model_.settledBandReach) return;
  model_.settledBandReach = reach;
  model_.settledBandRelation = r.toString();
}

void VfixRun::comparison(std::uint64_t index) {
  const ComparisonRelation& r = model_.comparisonRelations[index];
  if (r.argument == kDeletedIndex) return;
  const std::uint64_t x = r.argument;
  const std::uint64_t b = r.result;
  const std::uint16_t kind = r.kind;
  const double v = r.threshold;
  const bool integralThreshold = r.integralThreshold;
  const double vx = valueOf(x);
  // An integer x at an integral threshold is read exactly, as the
  // relation's own propagation reads it: the band, 2e-6 of the magnitude,
  // would take x5 = 18222003005 for >= 18222003006 and keep x5 <= 18222003006
  // - 36445 for its negation.
  const bool exactInteger = model_.domain.integer[x] && integralThreshold;
  if (!std::isnan(vx)) {
    fix(b, exactInteger ? (kind == ComparisonRelation::kGreaterEqual ? (vx >= v ? 1.0 : 0.0)
                          : kind == ComparisonRelation::kLessEqual  ? (vx <= v ? 1.0 : 0.0)
                                                                    : (vx == v ? 1.0 : 0.0))
                        : evaluateComparison(kind, vx, v));
    vfixDropPair(model_.comparisonRelations[index]);
    ++reductions_;
    return;
  }
  const double beta = valueOf(b);
  if (std::isnan(beta)) return;
  const bool integer = model_.domain.integer[x];
  if (kind == ComparisonRelation::kEqual && beta != 1.0) {
    // x differs from v: x at or below `below`, or at or above `above`.
    double center = v;
    bool reachable = true;
    if (integer && !integralThreshold) {
      // Only the integer nearest to v can be approximately equal to it.
      center = vfixRoundedInteger(v);
      reachable = evaluateComparison(ComparisonRelation::kEqual, center, v) == 1.0;
    }
    if (reachable) {
      // The first points that differ from the center on each side.
      const double below =
          integer ? center - 1.0 : pointBeyondBy(center, -1.0, kVfixComparisonTolerance, kBandEndInset);
      const double above =
          integer ? center + 1.0 : pointBeyondBy(center, 1.0, kVfixComparisonTolerance, kBandEndInset);
      const double lx = lower(x), ux = upper(x);
      if (lx <= below && ux >= above) {
        const std::uint64_t isBelow = presolver_.addBinaryVariable();
        const std::uint64_t isAbove = presolver_.addBinaryVariable();
        vfixDropPair(model_.comparisonRelations[index]);
        ++reductions_;
        presolver_.addComparisonRelation(isBelow, x, ComparisonRelation::kLessEqual,
                                         integer ? below : sideThreshold(center, -1.0));
        presolver_.addComparisonRelation(isAbove, x, ComparisonRelation::kGreaterEqual,
                                         integer ? above : sideThreshold(center, 1.0));
        model_.addLinearEq2(1.0, isBelow, 1.0, isAbove, -1.0);
        presolver_.linearEqualityIndexValid = false;
        return;
      }
      // One side is out of reach: x lies on the other.
      if (lx > below) model_.domain.restrictBounds(x, above, kVfixInfinity);
      if (ux < above) model_.domain.restrictBounds(x, -kVfixInfinity, below);
    }
  } else if (exactInteger && kind == ComparisonRelation::kEqual) {
    model_.domain.restrictBounds(x, v, v);
  } else if (exactInteger) {
    const bool truth = beta == 1.0;
    const bool above = (kind == ComparisonRelation::kGreaterEqual) == truth;
    if (above) {
      model_.domain.restrictBounds(x, truth ? v : v + 1.0, kVfixInfinity);
    } else {
      model_.domain.restrictBounds(x, -kVfixInfinity, truth ? v : v - 1.0);
    }
  } else {
    restrictByComparison(x, kind, v, beta == 1.0);
  }
  noteSettledBand(model_.comparisonRelations[index]);
  vfixDropPair(model_.comparisonRelations[index]);
  ++reductions_;
}

void VfixRun::abs(AbsRelation& r) {
  if (r.argument == kDeletedIndex) return;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  const double vx = valueOf(x);
  if (!std::isnan(vx)) {
    fix(y, std::fabs(vx));
    vfixDropPair(r);
    ++reductions_;
    return;
  }
  const double d = valueOf(y);
  if (std::isnan(d)) return;
  if (d < 0.0 && differs(d, 0.0)) {
    markInconsistent();
    return;
  }
  const double magnitude = std::max(d, 0.0);
  presolver_.restrictToTwoValues(x, -magnitude, magnitude);
  vfixDropPair(r);
  ++reductions_;
}

void VfixRun::farFromZero(std::uint64_t x, double k) {
  // x <= -k or x >= k.
  const std::uint64_t below = presolver_.addBinaryVariable();
  const std::uint64_t above = presolver_.addBinaryVariable();
  presolver_.addComparisonRelation(below, x, ComparisonRelation::kLessEqual, -k);
  presolver_.addComparisonRelation(above, x, ComparisonRelation::kGreaterEqual, k);
  model_.addLinearIneq2(-1.0, below, -1.0, above, 1.0);
  presolver_.linearInequalityIndexValid = false;
}

void VfixRun::unaryPower(std::uint64_t x, double c, double p) {
  const DoubleInterval box{lower(x), upper(x)};
  if (c < 0.0 && differs(c, 0.0) && !(UnaryRelation::isIntegerExponent(p) && std::fmod(vfixRoundedInteger(p), 2.0) != 0.0)) {
    // An even or a real power never goes below 0.
    markInconsistent();
    return;
  }
  if (UnaryRelation::isIntegerExponent(p)) {
    const double n = vfixRoundedInteger(p);
    const bool even = std::fmod(n, 2.0) == 0.0;
    if (n == 0.0) {
      // x^0 = 1 everywhere.
      if (differs(c, 1.0)) markInconsistent();
      return;
    }
    if (n < 0.0 && !differs(c, 0.0)) {
      // x^n within the tolerance of 0: |x| at least tolerance^(1/n).
      farFromZero(x, std::pow(tolerance_, 1.0 / n));
      return;
    }
    if (even) {
      const double q = std::pow(std::max(c, 0.0), 1.0 / n);
      if (n < 0.0 || vfixImageDiffers(DoubleInterval::powEven(box, n), c)) presolver_.restrictToTwoValues(x, -q, q);
      return;
    }
    // An odd power is one-to-one.
    const double root = std::copysign(std::pow(std::fabs(c), 1.0 / n), c);
    if (n < 0.0 || vfixImageDiffers(DoubleInterval::powOdd(box, n), c)) fix(x, root);
    return;
  }
  // A real power: 0 for every x <= 0, x^p > 0 above.
  if (!(c > 0.0)) {
    model_.domain.restrictBounds(x, -kVfixInfinity, 0.0);
    return;
  }
  if (p < 0.0 || vfixImageDiffers(DoubleInterval::powReal(box, p), c)) fix(x, std::pow(c, 1.0 / p));
}

void VfixRun::unary(UnaryRelation& r) {
  if (r.argument == kDeletedIndex) return;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  const double vx = valueOf(x);
  if (!std::isnan(vx)) {
    fix(y, UnaryRelation::forwardValue(r.kind, vx, r.exponent));
    vfixDropPair(r);
    ++reductions_;
    return;
  }
  const double c = valueOf(y);
  if (std::isnan(c)) return;
  switch (static_cast<UnaryKind>(r.kind)) {
    case UnaryKind::Exp:
      if (c > 0.0) {
        if (vfixImageDiffers(DoubleInterval::exp({lower(x), upper(x)}), c)) fix(x, std::log(c));
      } else if (c + tolerance_ > 0.0) {
        // exp(x) <= c + tolerance.
        model_.domain.restrictBounds(x, -kVfixInfinity, std::log(c + tolerance_));
      } else {
        markInconsistent();
        return;
      }
      break;
    case UnaryKind::Log:
      fix(x, guardedExp(c));
      break;
    case UnaryKind::Sqrt:
      if (c < 0.0 && differs(c, 0.0)) {
        markInconsistent();
        return;
      }
      fix(x, std::max(c, 0.0) * std::max(c, 0.0));
      break;
    case UnaryKind::Square: {
      if (c < 0.0 && differs(c, 0.0)) {
        markInconsistent();
        return;
      }
      const double q = std::sqrt(std::max(c, 0.0));
      presolver_.restrictToTwoValues(x, -q, q);
      break;
    }
    case UnaryKind::Power:
      unaryPower(x, c, r.exponent);
      break;
    default:
      return;
  }
  vfixDropPair(r);
  ++reductions_;
}

void VfixRun::trigo(TrigoRelation& r) {
  if (r.argument == kDeletedIndex) return;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  const double vx = valueOf(x);
  if (!std::isnan(vx)) {
    fix(y, TrigoRelation::forwardValue(r.kind, vx));
    vfixDropPair(r);
    ++reductions_;
    return;
  }
  double d = valueOf(y);
  if (std::isnan(d)) return;
  if (r.kind != TrigoRelation::kTan) {
    // cos and sin stay within [-1, 1].
    if (d < -1.0 && differs(d, -1.0)) {
      markInconsistent();
      return;
    }
    if (d > 1.0 && differs(d, 1.0)) {
      markInconsistent();
      return;
    }
    d = std::clamp(d, -1.0, 1.0);
  }
  const std::int16_t kind = r.kind;
  const std::uint64_t k = presolver_.addIntegerVariable();
  const std::uint64_t choice = presolver_.addBinaryVariable();
  if (kind == TrigoRelation::kCos) {
    // x = -f or x = f modulo 2 pi.
    const double f = fpControlledAcos(d);
    if (f == 0.0 || std::fabs(f) < 2.23e-16) {
      model_.addLinearEq2(1.0, x, -kVfixTwoPi, k, 0.0);
    } else {
      model_.addLinearEq3(1.0, x, -kVfixTwoPi, k, -2.0 * f, choice, f);
    }
  } else if (kind == TrigoRelation::kSin) {
    // x = pi - f or x = f modulo 2 pi.
    const double f = fpControlledAsin(d);
    const double g = kVfixPi - 2.0 * f;
    if (g == 0.0 || std::fabs(g) < 2.23e-16) {
      model_.addLinearEq2(1.0, x, -kVfixTwoPi, k, f - kVfixPi);
    } else {
      model_.addLinearEq3(1.0, x, -kVfixTwoPi, k, g, choice, f - kVfixPi);
    }
  } else {
    model_.addLinearEq2(1.0, x, -kVfixPi, k, -fpControlledAtan(d));
  }
  presolver_.linearEqualityIndexValid = false;
  vfixDropPair(r);
  ++reductions_;
}

void VfixRun::oddPower(OddPowerRelation& r) {
  if (r.argument == kDeletedIndex) return;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  const double vx = valueOf(x);
  const double vy = valueOf(y);
  if (!std::isnan(vx)) {
    double power = vx;
    const double square = vx * vx;
    for (std::uint64_t i = 0; i < r.halfExponent; ++i) power *= square;
    fix(y, power);
  } else if (!std::isnan(vy)) {
    const double root = vy == 0.0 ? 0.0 : std::copysign(std::pow(std::fabs(vy), 1.0 / r.oddExponent()), vy);
    fix(x, root);
  } else {
    return;
  }
  vfixDropPair(r);
  ++reductions_;
}

void VfixRun::product(ProductRelation& r) {
  if (r.argument == kDeletedIndex) return;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  const double k = r.constant;
  const double vx = valueOf(x);
  const double vy = valueOf(y);
  if (!std::isnan(vx) && !std::isnan(vy)) {
    const double error = relativeAbsDifference(k, vx * vy);
    double& largest = presolver_.statistics.errors.presolveFix;
    if (std::isnan(error) || error > largest) largest = error;
    if (!(error <= tolerance_)) {
      markInconsistent();
      return;
    }
  } else if (!std::isnan(vx) || !std::isnan(vy)) {
    const bool xFixed = !std::isnan(vx);
    const double factor = xFixed ? vx : vy;
    if (factor != 0.0) {
      fix(xFixed ? y : x, k / factor);
    } else if (differs(k, 0.0)) {
      // 0 * t = k has no solution.
      markInconsistent();
      return;
    }
  } else {
    return;
  }
  vfixDropPair(r);
  ++reductions_;
}

void VfixRun::bilinear(std::uint64_t index) {
  BilinearRelation& r = model_.bilinearRelations[index];
  if (r.factor1 == kDeletedIndex) return;
  const std::uint64_t x = r.factor1;
  const std::uint64_t y = r.factor2;
  const std::uint64_t z = r.result;
  const double a = valueOf(x);
  const double b = valueOf(y);
  const double c = valueOf(z);
  const bool xFixed = !std::isnan(a), yFixed = !std::isnan(b), zFixed = !std::isnan(c);
  if (xFixed && yFixed) {
    // Both factors' bounds hold their fixed values by now.
    fix(z, lower(x) * lower(y));
  } else if ((xFixed || yFixed) && zFixed) {
    const double factor = xFixed ? a : b;
    const std::uint64_t other = xFixed ? y : x;
    if (factor != 0.0) {
      const double g = std::max(1.0, std::fabs(c));
      const double spread =
          std::max(std::fabs(c - factor * lower(other)), std::fabs(c - factor * upper(other))) / g;
      if (!(spread <= 1e-9)) fix(other, c / factor);
    } else if (differs(c, 0.0)) {
      // 0 * t = z with z fixed away from 0.
      markInconsistent();
      return;
    }
  } else if (xFixed || yFixed) {
    const double factor = xFixed ? a : b;
    const std::uint64_t other = xFixed ? y : x;
    if (factor != 0.0) {
      model_.addLinearEq2(1.0, z, -factor, other, 0.0);
      presolver_.linearEqualityIndexValid = false;
    } else {
      fix(z, 0.0);
    }
  } else if (zFixed) {
    model_.addProductRelation(x, y, lower(z));
    presolver_.relationIndexValid = false;
  } else {
    return;
  }
  BilinearRelation& relation = model_.bilinearRelations[index];
  relation.factor1 = kDeletedIndex;
  relation.factor2 = kDeletedIndex;
  relation.result = kDeletedIndex;
  ++reductions_;
}

}  // namespace

bool fixVariable(FactoredModel& model, std::uint64_t i, double value, MinlpStatistics& statistics) {
  FactoredDomain& domain = model.domain;
  const double lo = domain.lowerBounds[i];
  const double hi = domain.upperBounds[i];
  const double width = relativeAbsDifference(hi, lo);
  const double above = relativeDifference(value, hi);
  const double below = relativeDifference(lo, value);
  double error = kVfixNaN;
  if (!std::isnan(width) && !std::isnan(above) && !std::isnan(below)) {
    error = std::max({width, above, below, 0.0});
  }
  double& largest = statistics.errors.presolveFix;
  if (std::isnan(error) || error > largest) largest = error;

  const double tolerance = model.parameters->epsilonFeas;
  if (!std::isfinite(value)) {
    domain.consistent = false;
    return false;
  }
  const double scale = std::max(1.0, std::fabs(value));
  if (domain.integer[i]) {
    const double rounded = vfixRoundedInteger(value);
    if (!(std::fabs(rounded - value) <= tolerance * scale)) {
      domain.consistent = false;
      return false;
    }
    value = rounded;
  }
  if (value < lo) {
    if (lo - value > tolerance * scale) {
      domain.consistent = false;
      return false;
    }
    value = lo;
  }
  if (value > hi) {
    if (value - hi > tolerance * scale) {
      domain.consistent = false;
      return false;
    }
    value = hi;
  }
  domain.lowerBounds[i] = value;
  domain.upperBounds[i] = value;
  return true;
}

void FixedVariablesRemover::onNewVariable(FactoredModel&) { values.push_back(kVfixNaN); }

void FixedVariablesRemover::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.nfix += static_cast<std::int64_t>(reductions);
}

void FixedVariablesRemover::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  variableCount = model.nbVariables;
  presolver.refreshIndexes();
  values.assign(variableCount, kVfixNaN);

  const FactoredDomain& domain = model.domain;
  // An integer whose range holds two values is never fixed: the relative
  // width of the tolerance spans whole units from 2.3e14 on.
  const auto isNarrow = [&domain](std::uint64_t i) {
    const double l = domain.lowerBounds[i];
    const double u = domain.upperBounds[i];
    if (l == u) return true;
    if (domain.integer[i] && !(u - l < 0.5)) return false;
    return std::fabs(l - u) / std::max(1.0, std::max(std::fabs(l), std::fabs(u))) <= kVfixCandidateTolerance;
  };
  // A span narrow beside 1 but not beside the variable's own magnitude is
  // read by the model at the scale of its readers: 1e-15 in the objective
  // at a coefficient of 1e15, or as the factor of a product with a value
  // of 1e15, is a whole unit. The objective is judged relative to its
  // value, so a span narrow beside the scaled magnitude is narrow there. A
  // row or a relation is not: its other terms may be small, and it must
  // hold within the window of those. x2 = 218795867728 - x1, x1 fixed at
  // 6.124981624999999, leaves x2 between two doubles 3e-5 apart, and x2
  // fixed at either one moved x1 by 1.8e-5, past the window of the model's
  // x1 == 6.124981624999999, which the presolve then called inconsistent.
  // A span a row or a relation reads is fixed only where it is narrow beside
  // 1 as each reader scales it.
  std::unique_ptr<VfixReadingScales> scales;
  const auto isCandidate = [&](std::uint64_t i) {
    if (!isNarrow(i)) return false;
    const double l = domain.lowerBounds[i];
    const double u = domain.upperBounds[i];
    if (l == u) return true;
    if (scales == nullptr) scales = std::make_unique<VfixReadingScales>(model, variableCount);
    const double s = std::max(1.0, (*scales)[i]);
    if (scales->readBesideObjective(i)) return std::fabs(l - u) * s <= kVfixCandidateTolerance;
    const double m = std::max(std::fabs(l), std::fabs(u));
    return std::fabs(l - u) * s <= kVfixCandidateTolerance * std::max(1.0, s * m);
  };
  // The result of a piecewise function with a jump stays while its argument
  // is free: at a jump f takes the value after it, which the segment
  // disjunction of the handler would not tell from the value before.
  std::vector<bool> kept(variableCount, false);
  for (const PiecewiseRelation& r : model.piecewiseRelations) {
    if (r.argument == kDeletedIndex || r.result >= variableCount || isCandidate(r.argument)) continue;
    for (std::size_t j = 1; j < r.breakpoints.size(); ++j) {
      if (r.breakpoints[j] == r.breakpoints[j - 1]) kept[r.result] = true;
    }
  }
  for (std::uint64_t i = 0; i < variableCount; ++i) {
    const double l = domain.lowerBounds[i];
    const double u = domain.upperBounds[i];
    if (!isCandidate(i) || kept[i] || presolver.isVariableUnused(i)) continue;
    if (l == u) {
      values[i] = l;
      continue;
    }
    const double m = vfixRoundedInteger((l + u) / 2);
    values[i] = l <= m && m <= u ? m : (l >= 0 ? l : std::min(u, 0.0));
  }
  std::uint64_t fixed = 0;
  for (std::uint64_t i = 0; i < variableCount; ++i) {
    if (std::isnan(values[i])) continue;
    fixVariable(model, i, values[i], presolver.statistics);
    ++fixed;
  }
  reductions += fixed;
  if (fixed == 0) return;

  model.objective.substituteFixedValues(values);
  VfixRun(presolver, values, reductions).handleRelations();
  // Rows mention the variables the handlers created.
  values.resize(model.nbVariables, kVfixNaN);
  if (model.domain.consistent) {
    for (SparseLinearEq& row : model.linearEqs) {
      if (std::isnan(row.constant) || (row.nbTerms == 0 && std::fabs(row.constant) <= 1e-6)) continue;
      row.fixVariables(values);
    }
    for (SparseLinearIneq& row : model.linearIneqs) {
      if (std::isnan(row.constant) || (row.nbTerms == 0 && std::fabs(row.constant) <= 1e-6)) continue;
      row.fixVariables(values);
    }
    const auto substitute = [this](auto& rows) {
      for (auto& row : rows) {
        if (std::isnan(row.constant) ||
            (row.nbLinear == 0 && row.nbQuadratic == 0 && std::fabs(row.constant) <= 1e-9)) {
          continue;
        }
        row.substituteFixedValues(values);
      }
    };
    substitute(model.quadraticEqs);
    substitute(model.quadraticIneqs);
  }
  // The substitutions leave the quadratic functions' derived data stale.
  model.prepareQuadraticFunctions();
  presolver.objectivePositionsValid = false;
  presolver.relationIndexValid = false;
  presolver.linearEqualityIndexValid = false;
  presolver.linearInequalityIndexValid = false;
  presolver.quadraticEqualityIndexValid = false;
  presolver.quadraticInequalityIndexValid = false;
}

}  // namespace vorlan
