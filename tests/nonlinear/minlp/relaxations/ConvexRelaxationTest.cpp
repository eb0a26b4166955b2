/*
 * Checks the convex relaxation of a factored model against points that are feasible by
 * construction. Instance holds a random model together with a formula for each of its defined
 * variables, so draw can compute a full point from a few independent coordinates, and violatedRow
 * then evaluates the relaxation's rows and objective there. The random tests build a relaxation
 * once, shrink the model's box, update the relaxation from the domain it shares with the model,
 * and draw again. The remaining tests compare the lists, signs, counts and statistics with values
 * worked out separately. Counters at the end of the random tests make sure that enough points were
 * really checked.
 */
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"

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
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/relaxations/CutManager.h"
#include "nonlinear/models/IpmDualModel.h"
#include "nonlinear/models/LpMipDualModels.h"

namespace vorlan {
namespace convex_relaxation_test {

using Rng = std::mt19937_64;
// The distribution is built anew at each call, so the generator holds all the random state and a
// seed fixes the whole run. It needs a <= b; equal ends are allowed and give that value, which
// draw relies on for variables fixed by subBox.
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
  // The model is constructed from the parameters, so that member has to be declared, and thereby
  // initialised, before the model.
  explicit Instance(std::uint64_t seed) : model(parameters), rng(seed) {}

  // Pushes an empty definition, which is how draw, boundDefined and subBox recognise an
  // independent variable. The three vectors are indexed by the model's variable number, so each
  // variable added here extends all of them by one entry.
  std::uint64_t independent(double lo, double hi, bool integer = false) {
    const std::uint64_t v = integer ? model.addIntVariable(lo, hi) : model.addFloatVariable(lo, hi);
    definitions.emplace_back();
    wideLower.push_back(lo);
    wideUpper.push_back(hi);
    return v;
  }
  // The bounds of -1e9 and 1e9 are provisional: randomInstance replaces them by sampled ones once
  // the model is complete. A definition may read independent variables and defined ones of a lower
  // index, because draw computes the definitions in index order.
  std::uint64_t dependent(Definition f) {
    const std::uint64_t v = model.addFloatVariable(-1e9, 1e9);
    definitions.push_back(std::move(f));
    wideLower.push_back(-1e9);
    wideUpper.push_back(1e9);
    return v;
  }
  // As dependent, but for an integer variable of [0, 1]: the definition has to return exactly 0 or
  // 1, as draw stores the value without rounding.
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
    // The defined entries are 0 until their formulas run below, so a formula reading a later
    // defined variable would silently see 0.
    x.assign(n, 0.0);
    for (std::uint64_t v = 0; v < n; ++v) {
      if (definitions[v]) continue;
      if (model.domain.integer[v]) {
        // Flooring a uniform value of [lo, hi + 1) gives the integers of the range equal chances:
        // for [0, 1] the value lies in [0, 2) and becomes 0 or 1, for the fixed [1, 1] it becomes
        // 1.
        x[v] = std::floor(uniform(rng, lo[v], hi[v] + 1.0));
        // Rounding can make the distribution return its upper end, which would floor to hi + 1, so
        // the value is cut back to hi.
        x[v] = std::min(x[v], hi[v]);
      } else if (chance(rng, 0.1)) {
        // One draw in ten goes to an end of the interval, where envelopes and secants tend to be
        // tight and a wrong coefficient shows first. A uniform draw alone would hardly hit the
        // ends.
        x[v] = chance(rng, 0.5) ? lo[v] : hi[v];
      } else {
        x[v] = uniform(rng, lo[v], hi[v]);
      }
    }
    // The formulas run after all independent variables are set. From here on x is complete,
    // whatever the checks below return, and boundDefined uses it even after a false.
    for (std::uint64_t v = 0; v < n; ++v)
      if (definitions[v]) x[v] = definitions[v](x);
    // Written as a negated conjunction so that a NaN from a formula fails too; x < lo || x > hi
    // would let it pass.
    for (std::uint64_t v = 0; v < n; ++v)
      if (!(x[v] >= lo[v] && x[v] <= hi[v])) return false;
    // The equalities and relations hold because the formulas solve them, so the quadratic
    // inequalities remain to be tested. Linear inequalities are not looked at: randomInstance adds
    // none, and an instance with some would need a check here.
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
  // Adds the absolute values of the terms instead of taking |q(x)|, since rounding grows with the
  // terms and not with their sum. For 1e6 - 1e6 the value is 0 but the magnitude 2e6 + 1, so a
  // relative tolerance of 1e-9 allows about 2e-3.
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
    auto& lo = model.domain.lowerBounds;
    auto& hi = model.domain.upperBounds;
    const std::uint64_t n = model.nbVariables;
    // An empty hull: a starts at +infinity and b at -infinity. The second vector reads a[0], so a
    // has to be declared first and the model needs at least one variable.
    std::vector<double> a(n, std::numeric_limits<double>::infinity()), b(n, -a[0]);
    for (std::uint64_t v = 0; v < n; ++v)
      if (definitions[v]) lo[v] = -1e9, hi[v] = 1e9;
    Point x;
    for (int s = 0; s < samples; ++s) {
      // The result is ignored on purpose. A point outside the inequalities still shows which
      // values the formulas take over the box, and the hull may be larger than the feasible set
      // but should not be tailored to it.
      draw(x);
      // Values that are not finite are left out, such as k / x at x = 0, as one of them would make
      // the hull infinite.
      for (std::uint64_t v = 0; v < n; ++v)
        if (definitions[v] && std::isfinite(x[v])) a[v] = std::min(a[v], x[v]), b[v] = std::max(b[v], x[v]);
    }
    for (std::uint64_t v = 0; v < n; ++v) {
      if (!definitions[v]) continue;
      if (model.domain.integer[v]) {
        // A binary is not grown, as it has to keep integer ends. If all samples gave 1, a = b = 1
        // and the range becomes [1, 1]. Without a sample the infinities turn into lo = 1 and hi =
        // 0, which the next test detects and replaces by the full range.
        lo[v] = std::max(floor[v], std::min(a[v], 1.0));
        hi[v] = std::min(ceiling[v], std::max(b[v], 0.0));
        if (lo[v] > hi[v]) lo[v] = floor[v], hi[v] = ceiling[v];
        continue;
      }
      // A hull of [0, 2] grows by 0.01 * 2 + 0.001 = 0.021 on both sides, to [-0.021, 2.021]. The
      // constant part keeps some width when all samples agree, so rounding in a formula does not
      // push the value out of its bounds.
      const double grow = 0.01 * (b[v] - a[v]) + 1e-3;
      lo[v] = std::max(floor[v], a[v] - grow);
      hi[v] = std::min(ceiling[v], b[v] + grow);
      // Catches an empty hull, where a - grow is +infinity and b + grow is -infinity, and a NaN,
      // since the comparison is negated. Both fall back to [floor, ceiling].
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
        // Three equally likely outcomes for a variable taken to be binary: 0 leaves [0, 1], 1
        // fixes it at 0 and 2 fixes it at 1.
        const int pick = static_cast<int>(uniform(rng, 0.0, 3.0));
        lo[v] = pick == 2 ? 1.0 : 0.0;
        hi[v] = pick == 1 ? 0.0 : 1.0;
        continue;
      }
      const double w = wideUpper[v] - wideLower[v];
      // The lower end stays in the first nine tenths of the wide range, so some room is left above
      // it. For a wide range of [-2, 3] and a draw of 0.5 it is -2 + 0.5 * 5 = 0.5.
      const double l = wideLower[v] + uniform(rng, 0.0, 0.9) * w;
      // In one case of ten the variable is fixed, which tests rows over an interval of width 0.
      // Otherwise the upper end takes 5% to 100% of the room left: from 0.5 with a draw of 0.4 and
      // a wide end of 3 it is 0.5 + 0.4 * 2.5 = 1.5.
      const double h = chance(rng, 0.1) ? l : l + uniform(rng, 0.05, 1.0) * (wideUpper[v] - l);
      lo[v] = l;
      hi[v] = h;
    }
    // Has to come last, because it samples the box just chosen. With the wide bounds as floor and
    // ceiling, a defined variable's new range cannot leave the one found for the whole model. A
    // hull that the samples underestimate costs some points, which draw rejects, but not the
    // validity of the test.
    boundDefined(300, wideLower, wideUpper);
  }

  // Prints 17 significant digits, enough to restore the same doubles, so the box of a failed
  // assertion can be rebuilt exactly.
  std::string boxText() const {
    std::ostringstream out;
    out.precision(17);
    for (std::uint64_t v = 0; v < model.nbVariables; ++v)
      out << " x" << v << " in [" << model.domain.lowerBounds[v] << ", " << model.domain.upperBounds[v] << "]";
    return out.str();
  }

  NlpParameters parameters;
  FactoredModel model;
  Rng rng;
  std::vector<Definition> definitions;  // empty for an independent variable
  // For a defined variable these hold the provisional bounds until the end of randomInstance, and
  // its sampled range afterwards.
  std::vector<double> wideLower, wideUpper;
};

// Every relation kind, a linear and a quadratic equality, two quadratic
// inequalities and a nonconvex objective with a penalisable equality.
std::unique_ptr<Instance> randomInstance(std::uint64_t seed) {
  // The instance lives on the heap and is returned by pointer, so the addresses of its model and
  // parameters stay the same for the relaxation built on them. The definitions capture indices and
  // constants by value and therefore outlive this function's locals.
  auto in = std::make_unique<Instance>(seed);
  Instance& I = *in;
  Rng& rng = I.rng;
  FactoredModel& m = I.model;
  // The ranges keep the formulas defined: t stays within 1.2 of 0, inside (-pi/2, pi/2) where tan
  // is finite, and p is at least 0.2, as log, sqrt and the power 2.5 need. The range of a reaches
  // below and above 0, which brings out both branches of abs and the odd powers.
  const std::uint64_t a = I.independent(uniform(rng, -3.0, 0.0), uniform(rng, 0.5, 3.0));
  const std::uint64_t t = I.independent(uniform(rng, -1.2, -0.2), uniform(rng, 0.2, 1.2));
  const std::uint64_t p = I.independent(uniform(rng, 0.2, 1.0), uniform(rng, 1.5, 4.0));
  // The factor f of the product relation is positive, negative or of both signs. In the third case
  // [-1, 2] contains 0 and the relation has no fixed orientation until subBox cuts the interval to
  // one side.
  const int side = static_cast<int>(uniform(rng, 0.0, 3.0));
  const std::uint64_t f = side == 0   ? I.independent(0.5, 3.0)
                          : side == 1 ? I.independent(-3.0, -0.5)
                                      : I.independent(-1.0, 2.0);
  const std::uint64_t b1 = I.independent(0.0, 1.0, true);
  const std::uint64_t b2 = I.independent(0.0, 1.0, true);

  // The minimum takes a constant as a third operand and the maximum below takes none, so relations
  // with and without a constant are both tested.
  const double cMin = uniform(rng, -1.0, 2.0);
  const std::uint64_t zMin = I.dependent([=](const Point& x) { return std::min({cMin, x[a], x[t]}); });
  MinRelation minRelation(zMin, {a, t}, cMin);
  m.addMinRelation(minRelation);
  const std::uint64_t zMax = I.dependent([=](const Point& x) { return std::max(x[a], x[t]); });
  MaxRelation maxRelation(zMax, {a, t});
  m.addMaxRelation(maxRelation);
  // The outer breakpoints lie beyond the range of a, which stays within [-3, 3], so the function
  // is not evaluated outside its pieces. The inner two come from either side of 0, which keeps the
  // list increasing.
  const std::vector<double> breaks{-3.5, uniform(rng, -2.0, 0.0), uniform(rng, 0.0, 2.0), 3.5};
  const std::vector<double> values{uniform(rng, -2, 2), uniform(rng, -2, 2), uniform(rng, -2, 2), uniform(rng, -2, 2)};
  const PiecewiseLinearFunction piecewise(breaks, values);
  const std::uint64_t zPw = I.dependent([=](const Point& x) { return piecewise.evaluate(x[a]); });
  m.piecewiseRelations.emplace_back(zPw, a, breaks, values);
  // The cast cuts [0, 2) down to 0 or 1. The definition below calls evaluateComparison with the
  // same number as the relation gets, so the two cannot disagree about its meaning.
  const std::uint16_t compareKind = static_cast<std::uint16_t>(uniform(rng, 0.0, 2.0));
  const double cCompare = uniform(rng, -1.0, 1.0);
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
  // The last argument is the half exponent h of the power 2h + 1: 1 gives the cube here, and 2 the
  // fifth power below.
  m.addOddPowerRelation(zCube, a, 1);
  const std::uint64_t zFifth = I.dependent([=](const Point& x) { return std::pow(x[t], 5.0); });
  m.addOddPowerRelation(zFifth, t, 2);
  // A random sign with a size of at least 0.3, so k is not 0 and the curve x y = k is a true
  // hyperbola.
  const double k = (chance(rng, 0.5) ? 1.0 : -1.0) * uniform(rng, 0.3, 2.0);
  // Solves x[f] * z = k for z. With f near 0 the value becomes huge or infinite; boundDefined
  // leaves out the infinite ones, and draw rejects what lies outside the bounds.
  const std::uint64_t zProd = I.dependent([=](const Point& x) { return k / x[f]; });
  m.addProductRelation(f, zProd, k);
  const std::uint64_t zBil = I.dependent([=](const Point& x) { return x[a] * x[t]; });
  m.addBilinearRelation(zBil, a, t);
  // Three kinds of bilinear relation are covered: two floats above, two binaries here, and a
  // binary with a float below.
  const std::uint64_t zBin = I.dependent([=](const Point& x) { return x[b1] * x[b2]; });
  m.addBilinearRelation(zBin, b1, b2);
  const std::uint64_t zMix = I.dependent([=](const Point& x) { return x[b1] * x[a]; });
  m.addBilinearRelation(zMix, b1, a);

  // w = a + t, and z = q(a, t, p) by a quadratic equality.
  const std::uint64_t w = I.dependent([=](const Point& x) { return x[a] + x[t]; });
  // Written as a + t - w = 0. Its three variables all occur in quadratic terms of the objective
  // below, which is what makes this equality usable as a penalty.
  LinearExpression eq;
  eq.terms = {{a, 1.0}, {t, 1.0}, {w, -1.0}};
  m.addLinearEq(eq);
  const double q1 = uniform(rng, -2, 2), q2 = uniform(rng, -2, 2), q3 = uniform(rng, -2, 2);
  const std::uint64_t zq = I.dependent([=](const Point& x) { return q1 * x[a] * x[t] + q2 * x[t] * x[t] + q3 * x[a] * x[p]; });
  QuadraticExpression qe;
  qe.quadraticTerms = {{a, t, q1}, {t, t, q2}, {a, p, q3}};
  // Moves zq to the left side: q(a, t, p) - zq = 0, which the definition above satisfies up to
  // rounding.
  qe.linearTerms = {{zq, -1.0}};
  m.addQuadraticEq(qe);

  // Two quadratic inequalities that hold on part of the box.
  for (int r = 0; r < 2; ++r) {
    QuadraticExpression qi;
    // The last term and the exponential below use defined variables, so these rows also depend on
    // ranges that boundDefined sampled.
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
  // Comes after the last quadratic row and the objective. ListsFollowTheRowOrder calls it again
  // because it adds another quadratic equality to a finished instance.
  m.prepareQuadraticFunctions();

  // Nothing is known about the defined ranges yet, so the floor and ceiling are the provisional
  // bounds. This first box gets 2000 samples instead of the 300 of subBox, because its result
  // limits all later boxes.
  I.boundDefined(2000, std::vector<double>(m.nbVariables, -1e9), std::vector<double>(m.nbVariables, 1e9));
  for (std::uint64_t v = 0; v < m.nbVariables; ++v)
    if (I.definitions[v]) I.wideLower[v] = m.domain.lowerBounds[v], I.wideUpper[v] = m.domain.upperBounds[v];
  return in;
}

// The largest term of the row, and at least 1, as the scale of the tolerance. A row with terms
// near 1e6 may thus be off by 1e-3 under a factor of 1e-9, while a row of tiny terms keeps an
// absolute tolerance.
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
  // Returns true and writes the message when the row fails. A NaN value fails the comparison and
  // is reported as a violation instead of passing unnoticed.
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
  for (std::size_t i = 0; i < R.oddPowerOver.size(); ++i) {
    OddPowerOver& r = R.oddPowerOver[i];
    // The power is the row's largest term for an argument above 1 in size, so it has to enter the
    // scale: at x = 3 and exponent 5 it is 243.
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
  const auto& lo = *R.objective.relaxation.lower;
  const auto& hi = *R.objective.relaxation.upper;
  // The size of the added terms w (x - lo)(x - hi). With w >= 0 such a term is at most 0 inside
  // the box, so it lowers the function: w = 2 on [0, 1] at 0.5 adds -0.5. Entry i belongs to
  // function->variables[i], not to variable i of the model.
  const auto perturbationMagnitude = [&](const SparseQuadraticRelaxation& q) {
    double s = 0.0;
    for (std::size_t i = 0; i < q.perturbation.size(); ++i) {
      const std::uint64_t v = q.function->variables[i];
      s += std::fabs(q.perturbation[i] * (x[v] - lo[v]) * (x[v] - hi[v]));
    }
    return s;
  };
  for (std::size_t i = 0; i < R.quadraticRelaxations.size(); ++i) {
    const SparseQuadraticRelaxation& q = R.quadraticRelaxations[i];
    // The scale covers the function and its perturbation together, since large weights can cancel
    // against large quadratic terms.
    const double mag = Instance::quadraticMagnitude(*q.function, x) + perturbationMagnitude(q);
    if (check("quadraticRelaxations", i, q.evaluate(x), mag)) return out.str();
  }
  // The relaxed objective (constant left out) against the objective.
  const SparseQuadraticFunction& f = *R.objective.relaxation.function;
  const CompensatedPair relaxed = R.objective.value(x);
  // The relaxed objective has to stay at or below the true one at a feasible point, so a positive
  // gap is a violation. The constant is added back because quadraticValue includes it.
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
  // The static lists have no such counters to compare. A bound row that an update skipped would
  // keep the coefficients of the previous box and could cut off points of the new one.
  return L.boundRelax2Count == L.boundRelax2.size() && L.boundRelax3Count == L.boundRelax3.size();
}

// The main soundness test: a relaxation may be loose, but no feasible point may violate one of its
// rows. Bounds are updated in place from box to box, so a value left over from an earlier box
// shows up as well.
TEST(ConvexRelaxationTest, EveryRowHoldsAtFeasiblePointsOfRandomBoxes) {
  std::uint64_t points = 0, boxes = 0, activeProducts = 0, activePowers = 0, weighted = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    auto instance = randomInstance(seed);
    Instance& I = *instance;
    // Every fourth model linear-only: the relations add their tangent rows.
    ConvexRelaxation R(I.model, I.parameters, seed % 4 == 0);
    // Built once for the wide box. The eight rounds below then go through updateForBounds, the
    // first on the wide box itself and the others on random sub-boxes of it.
    R.build();
    for (int b = 0; b < 8; ++b) {
      if (b > 0) I.subBox();
      R.updateForBounds();
      ++boxes;
      ASSERT_TRUE(allRowsWritten(R.linear)) << "seed " << seed;
      // These counts show whether the rows are in force at all; an inactive product or power row
      // would make the point check say little about its kind.
      for (const auto& r : R.productRelaxations) activeProducts += r.isValid() ? 1 : 0;
      for (const auto& r : R.oddPowerOver) activePowers += r.isValid() ? 1 : 0;
      for (const auto& q : R.quadraticRelaxations)
        for (double w : q.perturbation) weighted += w > 0.0 ? 1 : 0;
      // The weights make every relaxed form convex on the box.
      if (!R.linearOnly) {
        // The rows have no penalty, hence the null pointer; the objective is checked together with
        // its own. The certified value may fall below 0 by the convexifier's tolerance but no
        // further.
        for (auto& q : R.quadraticRelaxations)
          EXPECT_GE(R.convexifier.certifiedSmallestEigenvalue(q, nullptr), -Convexifier::kConvexTolerance)
              << "seed " << seed << " box " << b;
        EXPECT_GE(R.convexifier.certifiedSmallestEigenvalue(R.objective.relaxation, &R.objective.penalty),
                  -Convexifier::kConvexTolerance)
            << "seed " << seed << " box " << b;
      }
      Point x;
      for (int s = 0; s < 400; ++s) {
        // A rejected draw proves nothing, since a relaxation may cut off infeasible points. Of the
        // 320 * 400 = 128000 tries, more than 20000 have to be kept.
        if (!I.draw(x)) continue;
        ++points;
        const std::string violated = violatedRow(R, x);
        ASSERT_EQ(violated, "") << "seed " << seed << " box " << b << " at" << pointText(x) << "\n box" << I.boxText();
      }
    }
  }
  // The oracle must have had something to check.
  EXPECT_GT(points, 20000u);
  // 40 seeds with 8 boxes each.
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
      // Tries a second time if the first point is infeasible, and then goes on with whatever was
      // drawn. Feasibility of the centre is not required: it steers the weights, and the rows must
      // hold at the box's points wherever it lies.
      if (!I.draw(centre)) I.draw(centre);
      R.updateAtPoint(centre);
      ASSERT_TRUE(allRowsWritten(R.linear));
      for (auto& q : R.quadraticRelaxations)
        EXPECT_GE(R.convexifier.certifiedSmallestEigenvalue(q, nullptr), -Convexifier::kConvexTolerance)
            << "seed " << seed << " box " << b;
      EXPECT_GE(R.convexifier.certifiedSmallestEigenvalue(R.objective.relaxation, &R.objective.penalty),
                -Convexifier::kConvexTolerance)
          << "seed " << seed << " box " << b;
      Point x;
      for (int s = 0; s < 300; ++s) {
        if (!I.draw(x)) continue;
        // Counts feasible points apart from the centre, which is not checked itself. At most 15 *
        // 5 * 300 = 22500 are possible.
        ++points;
        const std::string violated = violatedRow(R, x);
        ASSERT_EQ(violated, "") << "seed " << seed << " box " << b << " at" << pointText(x) << "\n box" << I.boxText();
      }
    }
  }
  EXPECT_GT(points, 5000u);
}

// The rows of every relation, written by its own hooks into lists of its
// own and appended in the visiting order: min, max, piecewise, comparison,
// abs, unary, trigo, power, product, bilinear.
RelaxationRowLists rowsInVisitingOrder(FactoredModel& m, const NlpParameters& parameters, bool tangents) {
  // An independent rebuild of the row lists, to compare with the ones the relaxation fills through
  // its shared lists. The tangents flag has to equal the relaxation's linearOnly, as the hooks
  // read it from the lists they write to.
  RelaxationRowLists all(&parameters);
  all.tangentRows = tangents;
  const auto append = [&](FactoredConstraint& r) {
    // Fresh lists for each relation, so a hook that miscounts its fill position cannot overwrite
    // the rows of its neighbours here, while it would in the shared lists.
    RelaxationRowLists own(&parameters);
    own.tangentRows = tangents;
    // Space is reserved first, then the static rows and the bound rows are written, and the bound
    // rows are scaled last, once their coefficients are final. The static rows are appended as the
    // hook left them.
    r.reserveRelaxation(own, m.domain);
    r.addRelaxationRows(own, m.domain);
    r.addBoundRelaxationRows(own, m.domain);
    for (Relax2& row : own.boundRelax2) row.normalizeRow(own, m.domain.lowerBounds, m.domain.upperBounds);
    for (Relax3& row : own.boundRelax3) row.normalizeRow(own, m.domain.lowerBounds, m.domain.upperBounds);
    all.staticRelax2.insert(all.staticRelax2.end(), own.staticRelax2.begin(), own.staticRelax2.end());
    all.boundRelax2.insert(all.boundRelax2.end(), own.boundRelax2.begin(), own.boundRelax2.end());
    all.staticRelax3.insert(all.staticRelax3.end(), own.staticRelax3.begin(), own.staticRelax3.end());
    all.boundRelax3.insert(all.boundRelax3.end(), own.boundRelax3.begin(), own.boundRelax3.end());
  };
  for (auto& r : m.minRelations) append(r);
  for (auto& r : m.maxRelations) append(r);
  for (auto& r : m.piecewiseRelations) append(r);
  for (auto& r : m.comparisonRelations) append(r);
  for (auto& r : m.absRelations) append(r);
  for (auto& r : m.unaryRelations) append(r);
  for (auto& r : m.trigoRelations) append(r);
  for (auto& r : m.oddPowerRelations) append(r);
  for (auto& r : m.productRelations) append(r);
  for (auto& r : m.bilinearRelations) append(r);
  return all;
}

// With 17 digits, equal texts mean equal doubles, so the comparison is exact. Unlike ==, it also
// treats two NaN coefficients as equal, and it tells -0 from 0.
std::string rowText(const Relax2& r) {
  std::ostringstream out;
  out.precision(17);
  out << r.firstVar << " " << r.secondVar << " " << r.firstCoef << " " << r.secondCoef << " " << r.constant << " "
      << r.scale;
  return out.str();
}
std::string rowText(const Relax3& r) {
  std::ostringstream out;
  out.precision(17);
  out << r.firstVar << " " << r.secondVar << " " << r.thirdVar << " " << r.firstCoef << " " << r.secondCoef << " "
      << r.thirdCoef << " " << r.constant << " " << r.scale;
  return out.str();
}
template <class Row>
std::vector<std::string> texts(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(rowText(r));
  return out;
}

// Order matters here, not just content: the expected lists are appended relation by relation and
// compared position by position, for a full and for a linear-only relaxation.
TEST(ConvexRelaxationTest, ListsFollowTheRowOrder) {
  for (const bool linearOnly : {false, true}) {
    for (std::uint64_t seed = 201; seed <= 206; ++seed) {
      auto instance = randomInstance(seed);
      Instance& I = *instance;
      FactoredModel& m = I.model;
      // A second power and product relation, and a second quadratic
      // equality, to see the pairing.
      const std::uint64_t y = m.addFloatVariable(-30.0, 30.0);
      // Index 1 is t, the second variable randomInstance adds, so this states y = t^3; the
      // quadratic equality below states x0 * x1 = y with the same y.
      m.addOddPowerRelation(y, 1, 1);
      const std::uint64_t u = m.addFloatVariable(0.5, 2.0), v = m.addFloatVariable(1.0, 4.0);
      m.addProductRelation(u, v, 2.0);
      QuadraticExpression qe;
      qe.quadraticTerms = {{0, 1, 1.0}};
      qe.linearTerms = {{y, -1.0}};
      m.addQuadraticEq(qe);
      m.prepareQuadraticFunctions();
      // Gives the variables added directly to the model empty definitions. The wide bounds are not
      // extended, so subBox must not run on this instance afterwards; this test draws no points
      // and needs neither.
      I.definitions.resize(m.nbVariables);

      ConvexRelaxation R(m, I.parameters, linearOnly);
      R.build();
      R.updateForBounds();
      const RelaxationRowLists expected = rowsInVisitingOrder(m, I.parameters, linearOnly);
      EXPECT_EQ(texts(R.linear.staticRelax2), texts(expected.staticRelax2)) << "seed " << seed;
      EXPECT_EQ(texts(R.linear.boundRelax2), texts(expected.boundRelax2)) << "seed " << seed;
      EXPECT_EQ(texts(R.linear.staticRelax3), texts(expected.staticRelax3)) << "seed " << seed;
      EXPECT_EQ(texts(R.linear.boundRelax3), texts(expected.boundRelax3)) << "seed " << seed;
      EXPECT_FALSE(R.linear.staticRelax3.empty());  // the two binary factors
      EXPECT_FALSE(R.linear.boundRelax3.empty());

      if (linearOnly) {
        EXPECT_TRUE(R.oddPowerOver.empty() && R.oddPowerUnder.empty() && R.productRelaxations.empty() &&
                    R.quadraticRelaxations.empty());
        // The objective is still weighted: the LP model reads its tangent
        // rows.
        EXPECT_EQ(R.objective.tangents.empty(), m.objective.nbQuadratic == 0) << "seed " << seed;
      } else {
        ASSERT_EQ(R.oddPowerOver.size(), m.oddPowerRelations.size());
        ASSERT_EQ(R.oddPowerUnder.size(), m.oddPowerRelations.size());
        for (std::size_t i = 0; i < m.oddPowerRelations.size(); ++i) {
          const OddPowerRelation& r = m.oddPowerRelations[i];
          // The two halves have different types, so they are cast to their common base to be
          // checked in one loop. Both must describe the same relation, at the same index as in the
          // model.
          for (const OddPowerRelaxation* row :
               {static_cast<const OddPowerRelaxation*>(&R.oddPowerUnder[i]),
                static_cast<const OddPowerRelaxation*>(&R.oddPowerOver[i])}) {
            EXPECT_EQ(row->argument, r.argument);
            EXPECT_EQ(row->result, r.result);
            EXPECT_EQ(row->halfExponent, r.halfExponent);
          }
        }
        ASSERT_EQ(R.productRelaxations.size(), m.productRelations.size());
        for (std::size_t i = 0; i < m.productRelations.size(); ++i) {
          EXPECT_EQ(R.productRelaxations[i].argument, m.productRelations[i].argument);
          EXPECT_EQ(R.productRelaxations[i].result, m.productRelations[i].result);
          EXPECT_EQ(R.productRelaxations[i].constant, m.productRelations[i].constant);
        }
        // One per inequality, then two per equality, the second negated.
        ASSERT_EQ(R.quadraticRelaxations.size(), m.quadraticIneqs.size() + 2 * m.quadraticEqs.size());
        // Runs through the whole list. With two inequalities and two equalities, entries 0 and 1
        // are the inequalities, 2 and 3 the first equality, 4 and 5 the second. An equality q = 0
        // becomes q <= 0 and -q <= 0 over one shared function, so the pointer is the same and the
        // flag differs.
        std::size_t k = 0;
        for (auto& row : m.quadraticIneqs) {
          EXPECT_EQ(R.quadraticRelaxations[k].function, static_cast<SparseQuadraticFunction*>(&row));
          EXPECT_FALSE(R.quadraticRelaxations[k++].negated);
        }
        for (auto& row : m.quadraticEqs) {
          EXPECT_EQ(R.quadraticRelaxations[k].function, static_cast<SparseQuadraticFunction*>(&row));
          EXPECT_FALSE(R.quadraticRelaxations[k++].negated);
          EXPECT_EQ(R.quadraticRelaxations[k].function, static_cast<SparseQuadraticFunction*>(&row));
          EXPECT_TRUE(R.quadraticRelaxations[k++].negated);
        }
      }
      // Groups 1 to 12, and 2 to 12, of the numbering.
      R.cutRows.resize(3);
      // The final 3 stands for the cut rows resized above. The linear equalities are left out, as
      // countInequalities must not include them.
      const std::uint64_t inequalities = m.linearIneqs.size() + m.unaryRelations.size() + R.linearRelaxationSize() +
                                         R.oddPowerOver.size() + R.oddPowerUnder.size() +
                                         R.productRelaxations.size() + R.quadraticRelaxations.size() + 3;
      // Starting at 5 and 7 instead of 0 shows that the counting methods add to their argument and
      // do not overwrite it.
      std::uint64_t rows = 5, ineqs = 7;
      R.countRows(rows);
      R.countInequalities(ineqs);
      EXPECT_EQ(rows, 5 + m.linearEqs.size() + inequalities);
      EXPECT_EQ(ineqs, 7 + inequalities);
    }
  }
}

// What the relaxation's parameters are after an update: the bound rows,
// the envelopes, the signs and the weights.
std::string snapshot(const ConvexRelaxation& R) {
  // Holds what an update may change and leaves out the static rows. The text is exact to the
  // double, so equal snapshots mean that no parameter moved.
  std::ostringstream out;
  out.precision(17);
  for (const auto& t : texts(R.linear.boundRelax2)) out << t << ";";
  for (const auto& t : texts(R.linear.boundRelax3)) out << t << ";";
  for (const auto& r : R.oddPowerOver) out << r.threshold << " " << r.slope << " " << r.intercept << ";";
  for (const auto& r : R.oddPowerUnder) out << r.threshold << " " << r.slope << " " << r.intercept << ";";
  for (const auto& r : R.productRelaxations) out << r.signX << " " << r.signY << ";";
  for (const auto& q : R.quadraticRelaxations)
    for (double w : q.perturbation) out << w << " ";
  for (double w : R.objective.relaxation.perturbation) out << w << " ";
  out << R.objective.penalty.rho;
  return out.str();
}

// The three conditions under which an update has to return without touching the relaxation.
enum class Guard { Stop, Inconsistent, SolversOff };

TEST(ConvexRelaxationTest, GuardedUpdatesLeaveTheRelaxationAlone) {
  const struct {
    Guard guard;
    const char* name;
  } cases[] = {{Guard::Stop, "stop"}, {Guard::Inconsistent, "inconsistent domain"}, {Guard::SolversOff, "bbUseSolvers off"}};
  for (const auto& c : cases) {
    // Rebuilt from the same seed in each round, because the guards change the model or its
    // parameters for good.
    auto instance = randomInstance(301);
    Instance& I = *instance;
    ConvexRelaxation R(I.model, I.parameters, false);
    R.build();
    R.updateForBounds();
    const std::string before = snapshot(R);
    I.subBox();
    // The sub-box changes the relaxation when nothing guards it.
    {
      // Proves that the test can fail: a relaxation built on the sub-box differs from the old one.
      // It has to run before the guard is set, or the fresh relaxation would be blocked too.
      ConvexRelaxation fresh(I.model, I.parameters, false);
      fresh.build();
      fresh.updateForBounds();
      ASSERT_NE(snapshot(fresh), before) << c.name;
    }
    switch (c.guard) {
      case Guard::Stop: I.model.requestStop(); break;
      case Guard::Inconsistent: I.model.domain.consistent = false; break;
      case Guard::SolversOff: I.parameters.bbUseSolvers = false; break;
    }
    R.updateForBounds();
    EXPECT_EQ(snapshot(R), before) << c.name;
    // The point need not lie in the box, since a guarded update is expected to leave before using
    // it.
    Point x(I.model.nbVariables, 0.5);
    R.updateAtPoint(x);
    EXPECT_EQ(snapshot(R), before) << c.name;
  }
  // Without the solvers nothing is built.
  auto instance = randomInstance(302);
  // Switched off before build this time, so the lists must stay empty, not just unchanged.
  instance->parameters.bbUseSolvers = false;
  ConvexRelaxation R(instance->model, instance->parameters, false);
  R.build();
  R.updateForBounds();
  EXPECT_EQ(R.linearRelaxationSize(), 0u);
  EXPECT_TRUE(R.oddPowerOver.empty() && R.oddPowerUnder.empty() && R.productRelaxations.empty() &&
              R.quadraticRelaxations.empty());
}

// The orientations of the factors of x * y = k. A factor whose interval
// ends at 0 keeps one sign and gets the orientation of that sign.
TEST(ConvexRelaxationTest, ProductSignsFollowTheFactorsIntervals) {
  // Stands in the table for a factor without orientation. Both signs are expected to be NaN as
  // soon as one factor's interval has 0 in its interior, even if the other keeps one sign, and
  // also when k is 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double lx, ux, ly, uy, k;
    double signX, signY;
  } cases[] = {
      {-1.0, 2.0, 1.0, 3.0, 2.0, nan, nan},  {1.0, 2.0, -3.0, -1.0, -2.0, 1.0, -1.0},
      {-2.0, -1.0, -3.0, -1.0, 2.0, -1.0, -1.0}, {0.0, 2.0, 1.0, 3.0, 2.0, 1.0, 1.0},
      {-2.0, 0.0, 1.0, 3.0, -2.0, -1.0, 1.0}, {1.0, 2.0, 0.0, 3.0, 2.0, 1.0, 1.0},
      {1.0, 2.0, -3.0, 1.0, 2.0, nan, nan},  {1.0, 2.0, 1.0, 3.0, 0.0, nan, nan},
  };
  for (const auto& c : cases) {
    NlpParameters parameters;
    FactoredModel m(parameters);
    const std::uint64_t x = m.addFloatVariable(c.lx, c.ux), y = m.addFloatVariable(c.ly, c.uy);
    m.addProductRelation(x, y, c.k);
    m.prepareQuadraticFunctions();
    ConvexRelaxation R(m, parameters, false);
    R.build();
    R.updateForBounds();
    ASSERT_EQ(R.productRelaxations.size(), 1u);
    const ProductRelaxation& p = R.productRelaxations[0];
    const std::string box = "x in [" + std::to_string(c.lx) + ", " + std::to_string(c.ux) + "], y in [" +
                            std::to_string(c.ly) + ", " + std::to_string(c.uy) + "], k " + std::to_string(c.k);
    // True for NaN alone. The case needs its own branch, because EXPECT_EQ fails on two NaNs.
    if (c.signX != c.signX) {
      EXPECT_TRUE(p.signX != p.signX && p.signY != p.signY) << box;
      EXPECT_FALSE(p.isValid()) << box;
      continue;
    }
    EXPECT_EQ(p.signX, c.signX) << box;
    EXPECT_EQ(p.signY, c.signY) << box;
    // The cone holds on the curve inside the box.
    ProductRelaxation row = p;
    // Walks along the curve y = k / x in steps of 1% of the x interval and keeps the points inside
    // the y interval. For x in [0, 2], y in [1, 3] and k = 2, x = 0 is skipped, 0.66 gives y =
    // 3.03 and is dropped, and 0.68 gives 2.94 and is checked.
    for (int i = 0; i <= 100; ++i) {
      const double px = c.lx + (c.ux - c.lx) * i / 100.0;
      if (px == 0.0) continue;
      const double py = c.k / px;
      if (py < c.ly || py > c.uy) continue;
      std::vector<double> point{px, py};
      EXPECT_LE(row.evaluate(point), 1e-12 * std::max({1.0, std::fabs(px), std::fabs(py)})) << box << " at x " << px;
    }
  }
}

// The penalty rows of the objective and the figures of the relaxation.
TEST(ConvexRelaxationTest, PenaltyRowsAndFigures) {
  // The form x0^2 + c x0 x1 + x1^2 is convex for |c| <= 2. With c = 3 it is 1 - 3 + 1 = -1 along
  // (1, -1), a direction the equality x0 - x1 = 0 excludes, so penalising that equality can help.
  // A convex objective, or objPen off, must yield no penalty row.
  const struct {
    bool objPen;
    double cross;  // coefficient of x0 x1 in x0^2 + cross x0 x1 + x1^2
    std::uint64_t penaltyRows;
  } cases[] = {{true, 3.0, 1}, {true, 1.0, 0}, {false, 3.0, 0}};
  for (const auto& c : cases) {
    NlpParameters parameters;
    parameters.objPen = c.objPen;
    FactoredModel m(parameters);
    for (int v = 0; v < 4; ++v) m.addFloatVariable(-1.0, 1.0);
    LinearExpression inside, outside;
    inside.terms = {{0, 1.0}, {1, -1.0}};  // over the objective's quadratic variables
    outside.terms = {{0, 1.0}, {2, 1.0}};  // x2 is only linear in the objective
    m.addLinearEq(inside);
    m.addLinearEq(outside);
    QuadraticExpression objective;
    objective.quadraticTerms = {{0, 0, 1.0}, {0, 1, c.cross}, {1, 1, 1.0}};
    objective.linearTerms = {{2, 1.0}};
    m.objective = SparseQuadraticFunction(objective);
    QuadraticExpression row;
    row.quadraticTerms = {{2, 3, 1.0}};
    row.constant = -0.5;
    m.addQuadraticIneq(row, false);
    m.prepareQuadraticFunctions();
    MinlpStatistics statistics;
    ConvexRelaxation R(m, parameters, false);
    // Attached before build, because the counts and the objective's figures are read before the
    // first update.
    R.statistics = &statistics;
    R.build();
    const std::string what = "objPen " + std::to_string(c.objPen) + ", cross " + std::to_string(c.cross);
    ASSERT_EQ(R.objective.penalty.penaltyRows.size(), c.penaltyRows) << what;
    if (c.penaltyRows == 1) {
      // The entry points into the model's own list, so linearEqs must not be resized while the
      // relaxation is in use.
      EXPECT_EQ(R.objective.penalty.penaltyRows[0], &m.linearEqs[0]) << what;
    }
    EXPECT_EQ(statistics.conv.npen, static_cast<std::int64_t>(c.penaltyRows)) << what;
    // Two in all three cases, as many as there are quadratic forms here, the row x2 x3 and the
    // objective, whether or not the objective is convex.
    EXPECT_EQ(statistics.conv.nconv, 2) << what;
    // 3 quadratic terms over 3 variables.
    EXPECT_DOUBLE_EQ(statistics.model.objdens, 1.0) << what;
    // Eigenvalues of [[1, c/2], [c/2, 1]]: 1 - c/2 is the smallest.
    EXPECT_NEAR(statistics.model.objlmin, 1.0 - c.cross / 2.0, 1e-9) << what;
    R.updateForBounds();
    EXPECT_GE(statistics.time.relax, 0) << what;
    EXPECT_GE(statistics.time.conv, 0) << what;
    // A nonconvex objective gets weights or a penalty, a convex one neither.
    double weights = R.objective.penalty.rho;
    for (double w : R.objective.relaxation.perturbation) weights += w;
    if (c.cross > 2.0) {
      EXPECT_GT(weights, 0.0) << what;
    } else {
      EXPECT_EQ(weights, 0.0) << what;
    }
  }
}

// The size the configuration choice compares is the row count of the
// solver-side model over the relaxation: the interior-point model's for a
// full relaxation, the LP model's for a linear-only one (without cuts).
TEST(ConvexRelaxationTest, RowCountIsTheSolverModelsRowCount) {
  for (const bool linearOnly : {false, true}) {
    for (std::uint64_t seed = 401; seed <= 404; ++seed) {
      auto instance = randomInstance(seed);
      ConvexRelaxation R(instance->model, instance->parameters, linearOnly);
      R.build();
      R.updateForBounds();
      // The reference count comes from the solver model itself, built over the same relaxation, so
      // a row group that one side counts and the other does not makes the numbers differ.
      std::uint64_t rows = 0;
      if (linearOnly) {
        LPDualModel lp(instance->parameters, R);
        rows = static_cast<std::uint64_t>(lp.nbEqualities() + lp.nbInequalities());
      } else {
        IpmDualModel ipm(instance->parameters, R);
        rows = static_cast<std::uint64_t>(ipm.nbEqualities() + ipm.nbInequalities());
      }
      EXPECT_EQ(R.relaxationRowCount(), rows) << "seed " << seed << (linearOnly ? " linear-only" : " full");
      // Guards against both sides agreeing on too little: the count has to exceed the model's
      // plain linear rows.
      EXPECT_GT(rows, instance->model.linearEqs.size() + instance->model.linearIneqs.size()) << "seed " << seed;
    }
  }
}

// A linear-only relaxation counts every cut its manager holds, selected or
// not; a full one counts the selected copies, as its interior-point model
// does.
TEST(ConvexRelaxationTest, RowCountOfTheCuts) {
  for (const bool linearOnly : {false, true}) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addFloatVariable(0, 2);
    model.addFloatVariable(0, 2);
    model.addFloatVariable(0, 4);
    model.addBilinearRelation(2, 0, 1);
    // The constant is the last member, so this is x1 - 1 = 0, and the next line is x0 + x1 - 3 <=
    // 0.
    model.addLinearEq(LinearExpression{{{1, 1.0}}, -1.0});
    model.addLinearIneq(LinearExpression{{{0, 1.0}, {1, 1.0}}, -3.0});
    model.finalize();
    CutManager manager(parameters, model);
    ConvexRelaxation R(model, parameters, linearOnly, &manager);
    R.build();
    R.updateForBounds();
    // Taken before any cut exists, as the base for the counts below.
    const std::uint64_t before = R.relaxationRowCount();
    // Two cuts at a point below the product (x2 < x0 x1), found at node 1.
    const std::uint64_t found = manager.separate({0.5, 1.5, 0.6}, 1);
    ASSERT_EQ(found, 2u);
    // At the point the product is 0.5 * 1.5 = 0.75, above the 0.6 of x2. The two cuts found are in
    // the manager but not yet in cutRows, so the linear-only count rises by 2 at once and the full
    // count stays.
    EXPECT_EQ(R.relaxationRowCount(), linearOnly ? before + found : before) << linearOnly;
    manager.selectCuts({1});
    // The relaxation does not fetch the selection itself; the caller copies it into cutRows after
    // selectCuts.
    R.cutRows.assign(manager.selectedCuts().begin(), manager.selectedCuts().end());
    // Both kinds now agree. The linear-only count must not add the copies to the manager's cuts:
    // it stays at 2 more than before, not 4.
    EXPECT_EQ(R.relaxationRowCount(), before + found) << linearOnly;
  }
}

}  // namespace convex_relaxation_test
}  // namespace vorlan
