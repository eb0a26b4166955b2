/*
 * Tests by sampling that a convex relaxation never cuts off a feasible point of its model and
 * never overestimates the objective. randomInstance builds a model whose dependent variables are
 * computed from a few independent ones, so feasible points come from drawing and rejecting rather
 * than from a solver. For each box the bounds are set first, then the relaxation is updated, then
 * violatedRow evaluates its rows at the drawn points. The generator inside an instance drives its
 * construction, its boxes and its points, so inserting a draw anywhere changes what follows.
 */
#include "nonlinear/minlp/ConvexRelaxation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/AbsRelation.h"
#include "nonlinear/factored/BilinearRelation.h"
#include "nonlinear/factored/ComparisonRelation.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/factored/LinearExpression.h"
#include "nonlinear/factored/MinMaxRelation.h"
#include "nonlinear/factored/OddPowerRelation.h"
#include "nonlinear/factored/PiecewiseRelation.h"
#include "nonlinear/factored/ProductRelation.h"
#include "nonlinear/factored/QuadraticExpression.h"
#include "nonlinear/factored/SparseLinearConstraint.h"
#include "nonlinear/factored/SparseQuadraticConstraint.h"
#include "nonlinear/factored/TrigoRelation.h"
#include "nonlinear/factored/UnaryRelation.h"

namespace vorlan {
namespace convex_relaxation_test {

using Rng = std::mt19937_64;
double uniform(Rng& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

using Point = std::vector<double>;
using Definition = std::function<double(const Point&)>;

// A random small mixed-integer model whose every relation, and every linear
// and quadratic equality, defines one variable from the independent ones:
// a feasible point is drawn by drawing the independent variables in the box
// and computing the others, then keeping it when every variable lies in its
// bounds and the quadratic inequalities hold.
struct Instance {
  explicit Instance(std::uint64_t seed) : model(parameters), rng(seed) {}

  // The returned index is also used for definitions, wideLower and wideUpper, so those arrays stay
  // aligned only if variables are added solely through these three helpers and the model numbers
  // them consecutively from 0. The empty definition marks the variable as independent.
  std::uint64_t independent(double lo, double hi, bool integer = false) {
    const std::uint64_t v = integer ? model.addIntVariable(lo, hi) : model.addFloatVariable(lo, hi);
    definitions.emplace_back();
    wideLower.push_back(lo);
    wideUpper.push_back(hi);
    return v;
  }
  std::uint64_t dependent(Definition f) {
    // The range of 1e9 either way is a placeholder; boundDefined replaces it once the whole model
    // exists and values can be sampled.
    const std::uint64_t v = model.addFloatVariable(-1e9, 1e9);
    definitions.push_back(std::move(f));
    wideLower.push_back(-1e9);
    wideUpper.push_back(1e9);
    return v;
  }
  std::uint64_t dependentBinary(Definition f) {
    const std::uint64_t v = model.addIntVariable(0.0, 1.0);
    definitions.push_back(std::move(f));
    wideLower.push_back(0.0);
    wideUpper.push_back(1.0);
    return v;
  }

  // A point of the model's current box with the defined variables computed;
  // false when it is not feasible.
  bool draw(Point& x) {
    const auto& lo = model.domain.lowerBounds;
    const auto& hi = model.domain.upperBounds;
    const std::uint64_t n = model.nbVariables;
    x.assign(n, 0.0);
    for (std::uint64_t v = 0; v < n; ++v) {
      if (definitions[v]) continue;
      if (model.domain.integer[v]) {
        // Drawing up to hi + 1 and rounding down gives each integer the same chance: for [0, 1]
        // the draw lies between 0 and 2 and yields 0 or 1. The min on the next line guards the
        // rare draw that rounds up to hi + 1 itself.
        x[v] = std::floor(uniform(rng, lo[v], hi[v] + 1.0));
        x[v] = std::min(x[v], hi[v]);
      } else if (chance(rng, 0.1)) {
        // One draw in ten sits exactly on a bound, a place that plain uniform sampling would
        // almost never hit.
        x[v] = chance(rng, 0.5) ? lo[v] : hi[v];
      } else {
        x[v] = uniform(rng, lo[v], hi[v]);
      }
    }
    // The definitions run in index order after the independent values are set, so a definition may
    // read independent variables and dependent ones of lower index, but none that come later.
    for (std::uint64_t v = 0; v < n; ++v)
      if (definitions[v]) x[v] = definitions[v](x);
    // The negated test also rejects NaN, which a plain comparison for being out of bounds would
    // let through. The equalities and relations are not tested here because the definitions
    // satisfy them up to rounding.
    for (std::uint64_t v = 0; v < n; ++v)
      if (!(x[v] >= lo[v] && x[v] <= hi[v])) return false;
    for (const auto& row : model.quadraticIneqs)
      if (!(quadraticValue(row, x) <= 0.0)) return false;
    return true;
  }

  // q(x), constant included, in long double.
  static double quadraticValue(const SparseQuadraticFunction& q, const Point& x) {
    long double s = q.constant;
    for (std::uint64_t t = 0; t < q.nbLinear; ++t)
      s += static_cast<long double>(q.linearCoefficients[t]) * x[q.linearVariables[t]];
    for (std::uint64_t t = 0; t < q.nbQuadratic; ++t)
      s += static_cast<long double>(q.quadCoefficients[t]) * x[q.quadFirst[t]] * x[q.quadSecond[t]];
    return static_cast<double>(s);
  }
  // Sum of the absolute terms plus one, used to scale tolerances: a row whose large terms cancel
  // to nearly zero still carries the rounding error of those terms.
  static double quadraticMagnitude(const SparseQuadraticFunction& q, const Point& x) {
    double s = 1.0 + std::fabs(q.constant);
    for (std::uint64_t t = 0; t < q.nbLinear; ++t) s += std::fabs(q.linearCoefficients[t] * x[q.linearVariables[t]]);
    for (std::uint64_t t = 0; t < q.nbQuadratic; ++t)
      s += std::fabs(q.quadCoefficients[t] * x[q.quadFirst[t]] * x[q.quadSecond[t]]);
    return s;
  }

  // Sets the bounds of the defined variables to the hull of the values at
  // `samples` points of the box of the independent ones, grown by 1%, cut to
  // [floor, ceiling].
  void boundDefined(int samples, const std::vector<double>& floor, const std::vector<double>& ceiling) {
    // The hull comes from samples, so a true value can lie slightly outside it. That does no harm:
    // the result is simply a bound of the model, and draw rejects the points that break it.
    auto& lo = model.domain.lowerBounds;
    auto& hi = model.domain.upperBounds;
    const std::uint64_t n = model.nbVariables;
    std::vector<double> a(n, std::numeric_limits<double>::infinity()), b(n, -a[0]);
    for (std::uint64_t v = 0; v < n; ++v)
      if (definitions[v]) lo[v] = -1e9, hi[v] = 1e9;
    Point x;
    for (int s = 0; s < samples; ++s) {
      // The result is ignored on purpose. draw computes every coordinate before its first check,
      // so a rejected point still has usable values; only non-finite ones, such as a quotient by
      // zero, are left out.
      draw(x);
      for (std::uint64_t v = 0; v < n; ++v)
        if (definitions[v] && std::isfinite(x[v])) a[v] = std::min(a[v], x[v]), b[v] = std::max(b[v], x[v]);
    }
    for (std::uint64_t v = 0; v < n; ++v) {
      if (!definitions[v]) continue;
      if (model.domain.integer[v]) {
        // Binary values need no margin. If only 0 was sampled the bounds become [0, 0], if only 1
        // then [1, 1]. Without any finite sample a is infinite and b minus infinite, which gives
        // lo = 1 and hi = 0, and the next check falls back to the full range.
        lo[v] = std::max(floor[v], std::min(a[v], 1.0));
        hi[v] = std::min(ceiling[v], std::max(b[v], 0.0));
        if (lo[v] > hi[v]) lo[v] = floor[v], hi[v] = ceiling[v];
        continue;
      }
      // The fixed 1e-3 keeps some width when the samples coincide, as they do when the inputs are
      // fixed. Samples between 0 and 2 give a margin of 0.021 and the bounds [-0.021, 2.021].
      const double grow = 0.01 * (b[v] - a[v]) + 1e-3;
      lo[v] = std::max(floor[v], a[v] - grow);
      hi[v] = std::min(ceiling[v], b[v] + grow);
      // Written as a negation so that crossed bounds and NaN both lead to the fallback; this
      // covers a variable for which no finite sample came.
      if (!(lo[v] <= hi[v])) lo[v] = floor[v], hi[v] = ceiling[v];
    }
  }

  // A random sub-box of the wide box for the independent variables.
  void subBox() {
    auto& lo = model.domain.lowerBounds;
    auto& hi = model.domain.upperBounds;
    for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
      if (definitions[v]) continue;
      if (model.domain.integer[v]) {
        // Integer variables are taken to be binary: pick 0 leaves [0, 1], pick 1 fixes the
        // variable at 0 and pick 2 fixes it at 1.
        const int pick = static_cast<int>(uniform(rng, 0.0, 3.0));
        lo[v] = pick == 2 ? 1.0 : 0.0;
        hi[v] = pick == 1 ? 0.0 : 1.0;
        continue;
      }
      const double w = wideUpper[v] - wideLower[v];
      // The lower end stays within the first 90% of the wide range, so there is room above it. For
      // a wide box [-2, 2] a draw of 0.5 gives l = 0, and h then lies between 0.1 and 2. One box
      // in ten collapses to a single point, which exercises relaxations on a zero width.
      const double l = wideLower[v] + uniform(rng, 0.0, 0.9) * w;
      const double h = chance(rng, 0.1) ? l : l + uniform(rng, 0.05, 1.0) * (wideUpper[v] - l);
      lo[v] = l;
      hi[v] = h;
    }
    // This must come last, because draw samples the independent variables from the bounds just
    // set. Passing the wide bounds keeps the dependent variables inside the first box.
    boundDefined(300, wideLower, wideUpper);
  }

  std::string boxText() const {
    std::ostringstream out;
    // Seventeen significant digits identify a double uniquely, so a reported box can be rebuilt
    // exactly.
    out.precision(17);
    for (std::uint64_t v = 0; v < model.nbVariables; ++v)
      out << " x" << v << " in [" << model.domain.lowerBounds[v] << ", " << model.domain.upperBounds[v] << "]";
    return out.str();
  }

  // Must stay declared before model: members are constructed in declaration order, and the model's
  // constructor receives this object.
  NlpParameters parameters;
  FactoredModel model;
  Rng rng;
  std::vector<Definition> definitions;  // empty for an independent variable
  // For dependent variables these hold the placeholder range until randomInstance overwrites them
  // with the sampled hull.
  std::vector<double> wideLower, wideUpper;
};

// Every relation kind, a linear and a quadratic equality, two quadratic
// inequalities and a nonconvex objective with a penalisable equality.
std::unique_ptr<Instance> randomInstance(std::uint64_t seed) {
  auto in = std::make_unique<Instance>(seed);
  Instance& I = *in;
  Rng& rng = I.rng;
  FactoredModel& m = I.model;
  // The ranges keep the functions below defined: a stays within [-3, 3] and so inside the
  // breakpoints at -3.5 and 3.5, t stays within [-1.2, 1.2] and so short of the poles of tan at
  // about 1.57 either way, and p is at least 0.2, as log needs a positive argument.
  const std::uint64_t a = I.independent(uniform(rng, -3.0, 0.0), uniform(rng, 0.5, 3.0));
  const std::uint64_t t = I.independent(uniform(rng, -1.2, -0.2), uniform(rng, 0.2, 1.2));
  const std::uint64_t p = I.independent(uniform(rng, 0.2, 1.0), uniform(rng, 1.5, 4.0));
  // f is the divisor of zProd, and the three cases make it wholly positive, wholly negative or of
  // both signs. In the last case the quotient has a pole inside the box.
  const int side = static_cast<int>(uniform(rng, 0.0, 3.0));
  const std::uint64_t f = side == 0   ? I.independent(0.5, 3.0)
                          : side == 1 ? I.independent(-3.0, -0.5)
                                      : I.independent(-1.0, 2.0);
  const std::uint64_t b1 = I.independent(0.0, 1.0, true);
  const std::uint64_t b2 = I.independent(0.0, 1.0, true);

  const double cMin = uniform(rng, -1.0, 2.0);
  // The definitions capture by value because they are stored in the instance and run long after
  // the local indices and constants of this function are gone.
  const std::uint64_t zMin = I.dependent([=](const Point& x) { return std::min({cMin, x[a], x[t]}); });
  MinRelation minRelation(zMin, {a, t}, cMin);
  m.addMinRelation(minRelation);
  const std::uint64_t zMax = I.dependent([=](const Point& x) { return std::max(x[a], x[t]); });
  MaxRelation maxRelation(zMax, {a, t});
  m.addMaxRelation(maxRelation);
  // The four breakpoints ascend by construction, as the inner two are drawn on either side of
  // zero.
  const std::vector<double> breaks{-3.5, uniform(rng, -2.0, 0.0), uniform(rng, 0.0, 2.0), 3.5};
  const std::vector<double> values{uniform(rng, -2, 2), uniform(rng, -2, 2), uniform(rng, -2, 2), uniform(rng, -2, 2)};
  const PiecewiseLinearFunction piecewise(breaks, values);
  const std::uint64_t zPw = I.dependent([=](const Point& x) { return piecewise.evaluate(x[a]); });
  m.piecewiseRelations.emplace_back(zPw, a, breaks, values);
  const std::uint16_t compareKind = static_cast<std::uint16_t>(uniform(rng, 0.0, 2.0));
  const double cCompare = uniform(rng, -1.0, 1.0);
  // The definition and the relation share the kind and constant drawn above; drawing them
  // separately would make computed points break the relation.
  const std::uint64_t zCmp =
      I.dependentBinary([=](const Point& x) { return evaluateComparison(compareKind, x[a], cCompare); });
  m.addComparisonRelation(zCmp, a, compareKind, cCompare);
  const std::uint64_t zAbs = I.dependent([=](const Point& x) { return std::fabs(x[a]); });
  m.addAbsRelation(zAbs, a);
  const std::uint64_t zExp = I.dependent([=](const Point& x) { return std::exp(x[a]); });
  m.addUnaryRelation(zExp, a, UnaryKind::Exp);
  const std::uint64_t zLog = I.dependent([=](const Point& x) { return std::log(x[p]); });
  m.addUnaryRelation(zLog, p, UnaryKind::Log);
  const std::uint64_t zSqrt = I.dependent([=](const Point& x) { return std::sqrt(x[p]); });
  m.addUnaryRelation(zSqrt, p, UnaryKind::Sqrt);
  const std::uint64_t zSq = I.dependent([=](const Point& x) { return x[t] * x[t]; });
  m.addUnaryRelation(zSq, t, UnaryKind::Square);
  const std::uint64_t zPow = I.dependent([=](const Point& x) { return std::pow(x[p], 2.5); });
  m.addPowerRelation(zPow, p, 2.5);
  const std::uint64_t zCos = I.dependent([=](const Point& x) { return std::cos(x[a]); });
  m.addTrigoRelation(zCos, a, TrigoRelation::kCos);
  const std::uint64_t zSin = I.dependent([=](const Point& x) { return std::sin(x[a]); });
  m.addTrigoRelation(zSin, a, TrigoRelation::kSin);
  const std::uint64_t zTan = I.dependent([=](const Point& x) { return std::tan(x[t]); });
  m.addTrigoRelation(zTan, t, TrigoRelation::kTan);
  const std::uint64_t zCube = I.dependent([=](const Point& x) { return x[a] * x[a] * x[a]; });
  // The last argument m stands for the exponent 2m + 1: 1 gives the cube here and 2 gives the
  // fifth power below.
  m.addOddPowerRelation(zCube, a, 1);
  const std::uint64_t zFifth = I.dependent([=](const Point& x) { return std::pow(x[t], 5.0); });
  m.addOddPowerRelation(zFifth, t, 2);
  // The magnitude is at least 0.3, so the product f * zProd = k never degenerates to a zero right
  // side.
  const double k = (chance(rng, 0.5) ? 1.0 : -1.0) * uniform(rng, 0.3, 2.0);
  const std::uint64_t zProd = I.dependent([=](const Point& x) { return k / x[f]; });
  m.addProductRelation(f, zProd, k);
  const std::uint64_t zBil = I.dependent([=](const Point& x) { return x[a] * x[t]; });
  // The three bilinear relations cover continuous times continuous, binary times binary and binary
  // times continuous.
  m.addBilinearRelation(zBil, a, t);
  const std::uint64_t zBin = I.dependent([=](const Point& x) { return x[b1] * x[b2]; });
  m.addBilinearRelation(zBin, b1, b2);
  const std::uint64_t zMix = I.dependent([=](const Point& x) { return x[b1] * x[a]; });
  m.addBilinearRelation(zMix, b1, a);

  // w = a + t, and z = q(a, t, p) by a quadratic equality.
  const std::uint64_t w = I.dependent([=](const Point& x) { return x[a] + x[t]; });
  LinearExpression eq;
  eq.terms = {{a, 1.0}, {t, 1.0}, {w, -1.0}};
  m.addLinearEq(eq);
  const double q1 = uniform(rng, -2, 2), q2 = uniform(rng, -2, 2), q3 = uniform(rng, -2, 2);
  const std::uint64_t zq = I.dependent([=](const Point& x) { return q1 * x[a] * x[t] + q2 * x[t] * x[t] + q3 * x[a] * x[p]; });
  QuadraticExpression qe;
  // The square term is written once with its full coefficient: {t, t, q2} means q2 * t * t,
  // matching the definition of zq. Putting zq on the left with -1 turns the definition into an
  // equality with zero.
  qe.quadraticTerms = {{a, t, q1}, {t, t, q2}, {a, p, q3}};
  qe.linearTerms = {{zq, -1.0}};
  m.addQuadraticEq(qe);

  // Two quadratic inequalities that hold on part of the box.
  for (int r = 0; r < 2; ++r) {
    QuadraticExpression qi;
    qi.quadraticTerms = {{a, a, uniform(rng, -2, 2)}, {a, t, uniform(rng, -2, 2)}, {p, zSq, uniform(rng, -1, 1)}};
    qi.linearTerms = {{t, uniform(rng, -1, 1)}, {zExp, uniform(rng, -0.5, 0.5)}};
    qi.constant = uniform(rng, -1.0, 0.5);
    m.addQuadraticIneq(qi, false);
  }
  // A nonconvex objective over a, t and w.
  QuadraticExpression objective;
  objective.quadraticTerms = {{a, t, uniform(rng, -3, 3)}, {w, w, uniform(rng, -2, 1)}, {a, a, uniform(rng, -1, 1)}};
  objective.linearTerms = {{p, uniform(rng, -1, 1)}, {zProd, uniform(rng, -0.1, 0.1)}};
  objective.constant = uniform(rng, -5, 5);
  m.objective = SparseQuadraticFunction(objective);
  m.prepareQuadraticFunctions();

  // At this stage only the wide 1e9 limits apply. The hull found here is then stored as the wide
  // box, which later sub-boxes may shrink but not leave.
  I.boundDefined(2000, std::vector<double>(m.nbVariables, -1e9), std::vector<double>(m.nbVariables, 1e9));
  for (std::uint64_t v = 0; v < m.nbVariables; ++v)
    if (I.definitions[v]) I.wideLower[v] = m.domain.lowerBounds[v], I.wideUpper[v] = m.domain.upperBounds[v];
  return in;
}

// The largest absolute term, but at least 1, so that the tolerance is relative for large rows and
// absolute for small ones.
double rowMagnitude(const Relax2& r, const Point& x) {
  return std::max({1.0, std::fabs(r.firstCoef * x[r.firstVar]), std::fabs(r.secondCoef * x[r.secondVar]),
                   std::fabs(r.constant)});
}
double rowMagnitude(const Relax3& r, const Point& x) {
  return std::max({1.0, std::fabs(r.firstCoef * x[r.firstVar]), std::fabs(r.secondCoef * x[r.secondVar]),
                   std::fabs(r.thirdCoef * x[r.thirdVar]), std::fabs(r.constant)});
}

// The first violated row of the relaxation at x ("" when all hold).
std::string violatedRow(ConvexRelaxation& R, const Point& x) {
  constexpr double kTol = 1e-9;
  std::ostringstream out;
  out.precision(17);
  // A row holds when its value is at most zero, up to the tolerance: with a largest term of 4e6 a
  // value up to 4e-3 passes. A NaN value fails the comparison and is therefore reported as a
  // violation.
  const auto check = [&](const char* list, std::size_t i, double value, double magnitude) {
    if (value <= kTol * magnitude) return false;
    out << list << "[" << i << "] = " << value;
    return true;
  };
  const RelaxationRowLists& L = R.linear;
  for (std::size_t i = 0; i < L.staticRelax2.size(); ++i)
    if (check("staticRelax2", i, L.staticRelax2[i].evaluate(x), rowMagnitude(L.staticRelax2[i], x))) return out.str();
  for (std::size_t i = 0; i < L.boundRelax2.size(); ++i)
    if (check("boundRelax2", i, L.boundRelax2[i].evaluate(x), rowMagnitude(L.boundRelax2[i], x))) return out.str();
  for (std::size_t i = 0; i < L.staticRelax3.size(); ++i)
    if (check("staticRelax3", i, L.staticRelax3[i].evaluate(x), rowMagnitude(L.staticRelax3[i], x))) return out.str();
  for (std::size_t i = 0; i < L.boundRelax3.size(); ++i)
    if (check("boundRelax3", i, L.boundRelax3[i].evaluate(x), rowMagnitude(L.boundRelax3[i], x))) return out.str();
  // These relaxations are evaluated whether or not they are valid for the box, so an inactive one
  // must also return a value within the tolerance.
  for (std::size_t i = 0; i < R.oddPowerOver.size(); ++i) {
    OddPowerOver& r = R.oddPowerOver[i];
    const double mag = std::max({1.0, std::fabs(x[r.result]), std::pow(std::fabs(x[r.argument]), r.exponent())});
    if (check("oddPowerOver", i, r.evaluate(x), mag)) return out.str();
  }
  for (std::size_t i = 0; i < R.oddPowerUnder.size(); ++i) {
    OddPowerUnder& r = R.oddPowerUnder[i];
    const double mag = std::max({1.0, std::fabs(x[r.result]), std::pow(std::fabs(x[r.argument]), r.exponent())});
    if (check("oddPowerUnder", i, r.evaluate(x), mag)) return out.str();
  }
  for (std::size_t i = 0; i < R.productRelaxations.size(); ++i) {
    ProductRelaxation& r = R.productRelaxations[i];
    const double mag = std::max({1.0, std::fabs(x[r.argument]), std::fabs(x[r.result])});
    if (check("productRelaxations", i, r.evaluate(x), mag)) return out.str();
  }
  // The objective's bound arrays serve for the quadratic rows as well, which presumes that both
  // relaxations use the same box.
  const auto& lo = *R.objective.relaxation.lower;
  const auto& hi = *R.objective.relaxation.upper;
  const auto perturbationMagnitude = [&](const SparseQuadraticRelaxation& q) {
    double s = 0.0;
    for (std::size_t i = 0; i < q.perturbation.size(); ++i) {
      // perturbation runs parallel to the function's own variable list, so i has to be mapped to a
      // model index. With weight 2, box [0, 4] and x = 1 the term is 2 * 1 * -3 = -6: not positive
      // anywhere in the box and zero at its ends. Its size is added to the tolerance because it
      // can far exceed the function's own terms.
      const std::uint64_t v = q.function->variables[i];
      s += std::fabs(q.perturbation[i] * (x[v] - lo[v]) * (x[v] - hi[v]));
    }
    return s;
  };
  for (std::size_t i = 0; i < R.quadraticRelaxations.size(); ++i) {
    const SparseQuadraticRelaxation& q = R.quadraticRelaxations[i];
    const double mag = Instance::quadraticMagnitude(*q.function, x) + perturbationMagnitude(q);
    if (check("quadraticRelaxations", i, q.evaluate(x), mag)) return out.str();
  }
  // The relaxed objective (constant left out) against the objective.
  const SparseQuadraticFunction& f = *R.objective.relaxation.function;
  // The value comes as a sum with a separate error part, and both are needed for full accuracy. A
  // positive gap means that the relaxed objective lies above the true one, so it would not be a
  // lower bound.
  const CompensatedPair relaxed = R.objective.value(x);
  const double gap = (relaxed.sum + relaxed.error + f.constant) - Instance::quadraticValue(f, x);
  if (check("objective", 0, gap, Instance::quadraticMagnitude(f, x) + perturbationMagnitude(R.objective.relaxation)))
    return out.str();
  return "";
}

std::string pointText(const Point& x) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t v = 0; v < x.size(); ++v) out << " x" << v << "=" << x[v];
  return out.str();
}

// After an update every bound-dependent row was rewritten (the fill
// positions of the two bound lists reached their ends).
bool allRowsWritten(const RelaxationRowLists& L) {
  // If a position stopped short, the rows behind it would still describe an earlier box, and a
  // violation found there would say nothing about the current update.
  return L.boundRelax2Count == L.boundRelax2.size() && L.boundRelax3Count == L.boundRelax3.size();
}

TEST(ConvexRelaxationTest, EveryRowHoldsAtFeasiblePointsOfRandomBoxes) {
  std::uint64_t points = 0, boxes = 0, activeProducts = 0, activePowers = 0, weighted = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    auto instance = randomInstance(seed);
    Instance& I = *instance;
    ConvexRelaxation R(I.model, I.parameters, false);
    R.build();
    for (int b = 0; b < 8; ++b) {
      // Box 0 is the wide box left by randomInstance and the other seven are random sub-boxes. The
      // relaxation is built once and only updated afterwards, so this also tests that nothing from
      // a previous box survives.
      if (b > 0) I.subBox();
      R.updateForBounds();
      ++boxes;
      ASSERT_TRUE(allRowsWritten(R.linear)) << "seed " << seed;
      // The counters record how often the conditional parts were active; without them the test
      // could pass because no such relaxation was ever valid.
      for (const auto& r : R.productRelaxations) activeProducts += r.isValid() ? 1 : 0;
      for (const auto& r : R.oddPowerOver) activePowers += r.isValid() ? 1 : 0;
      for (const auto& q : R.quadraticRelaxations)
        for (double w : q.perturbation) weighted += w > 0.0 ? 1 : 0;
      Point x;
      for (int s = 0; s < 400; ++s) {
        // A point outside the bounds or breaking a quadratic inequality proves nothing, since the
        // relaxation may cut it off.
        if (!I.draw(x)) continue;
        ++points;
        const std::string violated = violatedRow(R, x);
        ASSERT_EQ(violated, "") << "seed " << seed << " box " << b << " at" << pointText(x) << "\n box" << I.boxText();
      }
    }
  }
  // The oracle must have had something to check.
  EXPECT_GT(points, 20000u);
  // 40 seeds with 8 boxes each make 320 boxes and at most 128000 draws, so the check above asks
  // that roughly one draw in six is feasible.
  EXPECT_EQ(boxes, 320u);
  EXPECT_GT(activeProducts, 100u);
  EXPECT_GT(activePowers, 100u);
  EXPECT_GT(weighted, 100u);
}

// The same at points given to updateAtPoint: the adapted weights keep
// every row valid in the box.
TEST(ConvexRelaxationTest, RowsHoldAfterAnUpdateAtAPoint) {
  std::uint64_t points = 0;
  for (std::uint64_t seed = 101; seed <= 115; ++seed) {
    auto instance = randomInstance(seed);
    Instance& I = *instance;
    ConvexRelaxation R(I.model, I.parameters, false);
    R.build();
    for (int b = 0; b < 5; ++b) {
      I.subBox();
      Point centre;
      if (!I.draw(centre)) I.draw(centre);
      // The centre only steers how the relaxation is adapted. Validity is then tested at points
      // drawn independently of it, because the rows have to hold in the whole box and not just
      // near the centre.
      R.updateAtPoint(centre);
      ASSERT_TRUE(allRowsWritten(R.linear));
      Point x;
      for (int s = 0; s < 300; ++s) {
        if (!I.draw(x)) continue;
        ++points;
        const std::string violated = violatedRow(R, x);
        ASSERT_EQ(violated, "") << "seed " << seed << " box " << b << " at" << pointText(x) << "\n box" << I.boxText();
      }
    }
  }
  // 15 seeds, 5 boxes and 300 draws give at most 22500 points, of which more than 5000 must be
  // feasible for the test to count.
  EXPECT_GT(points, 5000u);
}

}  // namespace convex_relaxation_test
}  // namespace vorlan
