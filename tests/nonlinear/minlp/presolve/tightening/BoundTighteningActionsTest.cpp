#include "nonlinear/minlp/presolve/tightening/BoundTighteningActions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../../SmallModelEnumeration.h"
#include "../PresolveTestSupport.h"

namespace vorlan::BoundTighteningActionsTest {

namespace enumeration = small_model_enumeration;
using State = presolve_test_support::PresolveState;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// BIGB

struct BigBoundCase {
  std::string name;
  double lower;
  double upper;
  bool used;
  double expectedLower;
  double expectedUpper;
  std::uint64_t reductions;
};

TEST(BoundTighteningActionsTest, BigBoundsAreClampedOnlyWhenTheyReachBeyond) {
  const std::vector<BigBoundCase> cases = {
      {"upper beyond", 0.0, 1e40, true, 0.0, 1e32, 1},
      {"wholly above", 2e32, 3e32, true, 2e32, 3e32, 0},
      {"wholly below", -3e32, -2e32, true, -3e32, -2e32, 0},
      {"both ends beyond", -1e40, 1e40, true, -1e32, 1e32, 1},
      {"lower beyond", -1e40, 5.0, true, -1e32, 5.0, 1},
      {"within", -1e32, 1e32, true, -1e32, 1e32, 0},
      {"unused variable", 0.0, 1e40, false, 0.0, 1e40, 0},
  };
  for (const BigBoundCase& c : cases) {
    State s;
    s.model.addFloatVariable(c.lower, c.upper);
    s.model.addFloatVariable(-1.0, 1.0);
    // Used in a row that bounds nothing further.
    if (c.used) s.model.addLinearIneq2(1e-40, 0, 1.0, 1, -2.0);
    s.model.finalize();
    Presolver& presolver = s.start();
    BigBoundCleaner action;
    action.apply(presolver, 0);
    EXPECT_EQ(action.reductions, c.reductions) << c.name;
    EXPECT_EQ(s.model.domain.lowerBounds[0], c.expectedLower) << c.name;
    EXPECT_EQ(s.model.domain.upperBounds[0], c.expectedUpper) << c.name;
    EXPECT_TRUE(s.model.domain.consistent) << c.name;
  }
}

// Random models with some bounds pushed beyond factoredMaxBound: the
// cleaner only clamps (every bound it changes becomes +-M, nothing else
// moves before its propagation).
TEST(BoundTighteningActionsTest, BigBoundCleanerOnlyClamps) {
  std::mt19937 rng(41);
  for (int trial = 0; trial < 100; ++trial) {
    State s;
    const int n = 2 + static_cast<int>(rng() % 4);
    std::vector<double> lower;
    std::vector<double> upper;
    for (int v = 0; v < n; ++v) {
      const double choices[] = {-1e40, -5e32, -3.0, 0.0, 2.0, 4e32, 1e40};
      double lo = choices[rng() % 7];
      double hi = choices[rng() % 7];
      if (lo > hi) std::swap(lo, hi);
      s.model.addFloatVariable(lo, hi);
      lower.push_back(lo);
      upper.push_back(hi);
    }
    for (int v = 0; v + 1 < n; ++v) s.model.addLinearIneq2(1e-60, v, 1e-60, v + 1, -1.0);
    s.model.finalize();
    Presolver& presolver = s.start();
    BigBoundCleaner action;
    action.apply(presolver, 0);
    const double M = s.parameters.factoredMaxBound;
    std::uint64_t clamped = 0;
    for (int v = 0; v < n; ++v) {
      const bool reaches = lower[v] < -M || upper[v] > M;
      const bool inside = lower[v] < M && upper[v] > -M;
      const double lo = s.model.domain.lowerBounds[v];
      const double hi = s.model.domain.upperBounds[v];
      if (reaches && inside) {
        ++clamped;
        EXPECT_EQ(lo, std::max(lower[v], -M)) << "trial " << trial << " x" << v;
        EXPECT_EQ(hi, std::min(upper[v], M)) << "trial " << trial << " x" << v;
      } else {
        EXPECT_EQ(lo, lower[v]) << "trial " << trial << " x" << v;
        EXPECT_EQ(hi, upper[v]) << "trial " << trial << " x" << v;
      }
    }
    EXPECT_EQ(action.reductions, clamped) << "trial " << trial;
  }
}

// The clamp withholds the model's claims where a clamped bound follows from
// finite bounds (whatever its size, also past the free variables' stand-in
// at factoredMaxBound squared), until a reached value shows every point as
// good within the clamp (none here: the models have no objective), and not
// where it only carries a free variable's stand-in bound through a row or a
// product. Every model is propagated first, as the presolve does before the
// cleaner runs.
TEST(BoundTighteningActionsTest, TheClampRestrictsTheModelOnlyWhereFiniteBoundsReachPastIt) {
  struct RestrictionCase {
    std::string name;
    std::function<void(FactoredModel&)> build;
    bool restricted;
  };
  const std::vector<RestrictionCase> cases = {
      {"a free variable through an equality", [](FactoredModel& m) {
         const std::uint64_t y = m.addFloatVariable(-kInf, kInf);
         const std::uint64_t z = m.addFloatVariable(-kInf, kInf);
         m.addLinearEq2(1.0, y, 3.0, z, -4.0);
       }, false},
      {"a free factor of a product", [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(0.0, 2.0);
         const std::uint64_t y = m.addFloatVariable(-kInf, kInf);
         const std::uint64_t w = m.addFloatVariable(-kInf, kInf);
         m.addBilinearRelation(w, x, y);
       }, false},
      {"a bounded variable scaled past the clamp", [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(0.0, 1e20);
         const std::uint64_t t = m.addFloatVariable(-kInf, kInf);
         m.addLinearEq2(1.0, t, -1e15, x, 0.0);
       }, true},
      {"a bounded variable scaled past the free stand-in", [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(0.0, 1e31);
         const std::uint64_t t = m.addFloatVariable(-kInf, kInf);
         m.addLinearEq2(1.0, t, -1e40, x, 0.0);
       }, true},
      // The propagation carries no bound past 1e30 forward: x keeps [0,
      // inf] where x >= 9e32 holds, and the clamp of both bounds y below
      // 1.7e18, past its own 1.5e19.
      {"a variable bounded below, scaled past the clamp through a row", [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(0.0, kInf);
         const std::uint64_t y = m.addFloatVariable(1.5e19, kInf);
         const std::uint64_t b = m.addIntVariable(0.0, 1.0);
         m.addLinearIneq3(-1.0, x, 6e13, y, 1.0, b, 0.0);
       }, true},
      {"a product of bounded variables", [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(-1e20, 1e20);
         const std::uint64_t y = m.addFloatVariable(0.0, 1e20);
         const std::uint64_t w = m.addFloatVariable(-kInf, kInf);
         m.addBilinearRelation(w, x, y);
       }, true},
  };
  for (const RestrictionCase& c : cases) {
    State s;
    c.build(s.model);
    s.model.finalize();
    Presolver& presolver = s.start();
    s.model.fbbt->propagate();
    ASSERT_TRUE(s.model.domain.consistent) << c.name;
    BigBoundCleaner action;
    action.apply(presolver, 0);
    EXPECT_GT(action.reductions, 0u) << c.name;
    const auto noValue = [] { return kInf; };
    EXPECT_EQ(!s.model.claimsHold(noValue), c.restricted) << c.name;
    // A second clamp of what the first propagated judges nothing anew.
    BigBoundCleaner again;
    again.apply(presolver, 0);
    EXPECT_EQ(!s.model.claimsHold(noValue), c.restricted) << c.name;
    const double M = s.parameters.factoredMaxBound;
    for (std::uint64_t v = 0; v < s.model.nbVariables; ++v) {
      EXPECT_GE(s.model.domain.lowerBounds[v], -M) << c.name << " x" << v;
      EXPECT_LE(s.model.domain.upperBounds[v], M) << c.name << " x" << v;
    }
  }
}

// A clamp the rows alone leave cutting waits for a reached value: the
// value's cutoff bounds the clamped columns through the objective and the
// rows, or it does not. Minimise 5 x + 3 y + e over 2 x + y >= 7 and the
// overtime row x + 3 y - e <= 4, x and y integers up to 1e20 (clamped to
// 1e15, where doubles stop holding every integer), e >= 0: at the reached
// value 20 every point as good has x <= 4, y <= 6, e <= 20. With e's cost
// negative nothing bounds them, whatever the value.
TEST(BoundTighteningActionsTest, AReachedValueShowsAClampHarmlessWhereItBoundsEveryClampedColumn) {
  struct ValueCase {
    std::string name;
    double overtimeCost;
    double reached;
    bool holds;
  };
  const std::vector<ValueCase> cases = {
      {"no value reached", 1.0, kInf, false},
      {"the value 20 bounds every column", 1.0, 20.0, true},
      {"a priced-down overtime stays unbounded", -1.0, 20.0, false},
  };
  for (const ValueCase& c : cases) {
    State s;
    FactoredModel& m = s.model;
    const std::uint64_t x = m.addIntVariable(0.0, 1e20);
    const std::uint64_t y = m.addIntVariable(0.0, 1e20);
    const std::uint64_t e = m.addFloatVariable(0.0, kInf);
    // 7 - 2 x - y <= 0, x + 3 y - e - 4 <= 0.
    m.addLinearIneq2(-2.0, x, -1.0, y, 7.0);
    m.addLinearIneq(LinearExpression{{{x, 1.0}, {y, 3.0}, {e, -1.0}}, -4.0});
    QuadraticExpression cost;
    cost.linearTerms = {{x, 5.0}, {y, 3.0}, {e, c.overtimeCost}};
    m.objective.assign(cost);
    m.finalize();
    m.clampIntegerBounds();
    EXPECT_EQ(m.domain.upperBounds[x], FactoredModel::kIntegerBoundLimit) << c.name;
    EXPECT_FALSE(m.restricted) << c.name;
    ASSERT_EQ(m.pendingClamps.size(), 1u) << c.name;
    EXPECT_EQ(m.claimsHold([&] { return c.reached; }), c.holds) << c.name;
    // A copy shares the verdict.
    const std::unique_ptr<FactoredModel> copy = m.clone(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->claimsHold([&] { return c.reached; }), c.holds) << c.name;
  }
}

// The free column of a QP (maximise 3.5 x - 2.5 z + 1.5 w + x y / 2 -
// x^2 / 2 over x + y + z <= 8, x - y >= -1, x + w <= 5, y + 4 z = 3, x in
// [0, 10], y free, z, w >= 0; the optimum 13.625) is clamped the same way
// whatever value some solution reached before the clamp: one at the
// optimum, or past it, leaves no better point, and the clamped copy ends
// empty under it whatever the clamp does. The clamp was held pending in
// the runs where another engine's optimum came first, and no reached value
// releases a clamp under a quadratic objective: the search kept the root's
// bound to its time limit. The engine's two models of the QP: the first
// with its quadratic objective (the slacks of the rows as columns), the
// linearised one with the product and the square as relations.
TEST(BoundTighteningActionsTest, AValueReachedBeforeTheClampLeavesItsJudgmentAsItIs) {
  for (const bool linearised : {false, true}) {
    for (const double reached : {kInf, -10.0, -13.625, -20.0}) {
      SCOPED_TRACE(::testing::Message() << (linearised ? "the linearised model" : "the quadratic objective")
                                        << ", reached " << reached);
      State s;
      FactoredModel& m = s.model;
      QuadraticExpression cost;
      if (!linearised) {
        const std::uint64_t z = m.addFloatVariable(0.0, kInf);
        const std::uint64_t y = m.addFloatVariable(-kInf, 6.0);
        const std::uint64_t w = m.addFloatVariable(0.0, 5.0);
        const std::uint64_t x = m.addFloatVariable(0.0, 5.0);
        const std::uint64_t s2 = m.addFloatVariable(-1.0, kInf);
        const std::uint64_t s3 = m.addFloatVariable(0.0, 5.0);
        const std::uint64_t s4 = m.addFloatVariable(-5.89e-6, 5.9e-6);
        m.addLinearEq(LinearExpression{{{y, -1.0}, {x, 1.0}, {s2, -1.0}}, 0.0});
        m.addLinearEq(LinearExpression{{{w, 1.0}, {x, 1.0}, {s3, -1.0}}, 0.0});
        m.addLinearEq(LinearExpression{{{z, 4.0}, {y, 1.0}, {s4, 1.0}}, -3.0});
        m.addLinearIneq(LinearExpression{{{z, 1.0}, {y, 1.0}, {x, 1.0}}, -8.0});
        cost.linearTerms = {{z, 2.5}, {w, -1.5}, {x, -3.5}};
        cost.quadraticTerms = {{y, x, -0.5}, {x, x, 0.5}};
      } else {
        const std::uint64_t z = m.addFloatVariable(0.0, kInf);
        const std::uint64_t y = m.addFloatVariable(-kInf, 6.0);
        const std::uint64_t x = m.addFloatVariable(0.0, 5.0);
        const std::uint64_t u = m.addFloatVariable(-1.0, kInf);
        const std::uint64_t s4 = m.addFloatVariable(-5.89e-6, 5.9e-6);
        const std::uint64_t square = m.addFloatVariable(0.0, 9.0);
        const std::uint64_t shifted = m.addFloatVariable(-3.0, 2.0);
        const std::uint64_t product = m.addFloatVariable(-kInf, 30.0);
        m.addLinearEq(LinearExpression{{{y, -1.0}, {x, -1.0}, {u, -1.0}}, 5.0});
        m.addLinearEq(LinearExpression{{{z, 4.0}, {y, 1.0}, {s4, 1.0}}, -3.0});
        m.addLinearEq2(-1.0, x, 1.0, shifted, 3.0);
        m.addLinearIneq(LinearExpression{{{z, 1.0}, {y, 1.0}, {x, -1.0}}, -3.0});
        m.addPowerRelation(square, shifted, 2.0);
        m.addBilinearRelation(product, y, x);
        cost.constant = -9.5;
        cost.linearTerms = {{z, 2.5}, {y, -2.5}, {square, 0.5}, {product, 0.5}};
      }
      m.objective.assign(cost);
      m.finalize();
      Presolver& presolver = s.start();
      m.fbbt->propagate();
      ASSERT_TRUE(m.domain.consistent);
      if (reached < kInf) m.setObjectiveUpperBound(reached);
      BigBoundCleaner action;
      action.apply(presolver, 0);
      EXPECT_GT(action.reductions, 0u);
      EXPECT_TRUE(m.claimsHold([] { return kInf; }));
      EXPECT_TRUE(m.pendingClamps.empty());
    }
  }
}

// ---------------------------------------------------------------------------
// FBBT

// The objective bound moves from 100 to the variable's lower bound: a gain
// of 4 <= 101 * 0.05 stops after one pass, a gain of 6 takes a second one
// (one "[FBBT]" line per pass).
TEST(BoundTighteningActionsTest, CycleStopsWhenTheObjectiveBoundGainsLittle) {
  struct Gain {
    double start;
    std::size_t passes;
  };
  for (const Gain g : {Gain{104.0, 1}, Gain{106.0, 2}}) {
    State s;
    s.model.addFloatVariable(g.start, 200.0);
    QuadraticExpression objective;
    objective.linearTerms = {{0, 1.0}};
    s.model.objective.assign(objective);
    s.model.finalize();
    s.model.domain.objectiveLowerBound = 100.0;
    s.model.setTraceLevel(6);
    presolve_test_support::TraceLog log(s.model);
    Presolver& presolver = s.start();
    FBBTCycle action;
    action.apply(presolver, 0);
    std::size_t lines = 0;
    for (const std::string& text : log.texts) lines += text.rfind("[FBBT] ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(lines, g.passes) << "start " << g.start;
    EXPECT_EQ(s.model.domain.objectiveLowerBound, g.start);
    EXPECT_EQ(action.reductions, 0u);
  }
}

// Reductions are the tightenings of the passes that go on; an action run
// more than 10 times does nothing.
TEST(BoundTighteningActionsTest, CycleCountsTighteningsAndStopsAfterTenRuns) {
  for (const std::uint64_t executions : {0u, 10u, 11u}) {
    State s;
    // A chain x0 <= x1 - 1 <= ... halves the volume on its first pass.
    for (int v = 0; v < 4; ++v) s.model.addIntVariable(0.0, 3.0);
    for (int v = 0; v < 3; ++v) s.model.addLinearIneq2(1.0, v, -1.0, v + 1, 1.0);
    s.model.finalize();
    Presolver& presolver = s.start();
    FBBTCycle action;
    action.executions = executions;
    const std::uint64_t tighteningsBefore = s.model.fbbt->tightenings;
    action.apply(presolver, 0);
    if (executions > 10) {
      EXPECT_EQ(action.reductions, 0u);
      EXPECT_EQ(s.model.domain.upperBounds[0], 3.0);
    } else {
      // The first pass fixes the chain; the second finds nothing and adds
      // nothing.
      EXPECT_EQ(action.reductions, s.model.fbbt->tightenings - tighteningsBefore) << executions;
      EXPECT_GE(action.reductions, 6u) << executions;
      for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(s.model.domain.lowerBounds[v], v);
        EXPECT_EQ(s.model.domain.upperBounds[v], v);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// COEF

struct CoefficientCase {
  std::string name;
  std::vector<std::tuple<double, double, bool>> variables;  // lower, upper, integer
  std::vector<double> coefficients;                          // one per variable, in order
  double constant;
  std::uint64_t reductions;
  std::vector<double> expectedCoefficients;
  double expectedConstant;  // NaN: deleted
  std::vector<std::pair<double, double>> expectedBounds;
};

TEST(BoundTighteningActionsTest, CoefficientStrengtheningCases) {
  const std::vector<CoefficientCase> cases = {
      {"x3 fixed at 0", {{0, 1, true}, {0, 1, true}, {0, 1, true}}, {1, 1, 5}, -1, 1, {1, 1, 5}, -1,
       {{0, 1}, {0, 1}, {0, 0}}},
      {"-2 becomes -1", {{0, 1, true}, {0, 1, false}}, {-2, 1}, 0, 1, {-1, 1}, 0, {{0, 1}, {0, 1}}},
      {"never violated: deleted", {{0, 1, true}, {0, 1, true}}, {3, 1}, -5, 1, {3, 1}, kNaN, {{0, 1}, {0, 1}}},
      {"big-M row left", {{0, 1e6, false}, {0, 1, true}}, {1, -1e6}, 0, 0, {1, -1e6}, 0, {{0, 1e6}, {0, 1}}},
      {"big-M row within the margin left", {{0, 1e6 - 0.5, false}, {0, 1, true}}, {1, -1e6}, 0, 0, {1, -1e6}, 0,
       {{0, 1e6 - 0.5}, {0, 1}}},
      {"big-M row strengthened", {{0, 999998, false}, {0, 1, true}}, {1, -1e6}, 0, 1, {1, -999998}, 0,
       {{0, 999998}, {0, 1}}},
      {"largest on a general integer: left", {{0, 3, true}, {0, 1, true}}, {5, 1}, -1, 0, {5, 1}, -1,
       {{0, 3}, {0, 1}}},
      {"positive coefficient: constant and coefficient move", {{0, 1, true}, {-3, 1, true}}, {6, 1}, -5, 1, {2, 1},
       -1, {{0, 1}, {-3, 1}}},
      // x0 = 1 violates the row, so x0 is fixed at 0; the rewrite of the
      // slack x0 = 0 side would need a coefficient that c' + a' = c + a
      // cannot hold in double precision, so the row stays as it is.
      {"fixed at 0, exact rewrite not representable", {{0, 1, true}, {0, 0.0351841630196595, false}},
       {12345.678, 1}, -4.771974966790632, 1, {12345.678, 1}, -4.771974966790632,
       {{0, 0}, {0, 0.0351841630196595}}},
      {"both values violate: inconsistent", {{0, 1, true}, {2, 3, true}}, {5, 1}, 1, 2, {5, 1}, 1,
       {{0, 1}, {2, 3}}},
  };
  for (const CoefficientCase& c : cases) {
    State s;
    for (const auto& [lo, hi, integer] : c.variables) {
      if (integer) {
        s.model.addIntVariable(lo, hi);
      } else {
        s.model.addFloatVariable(lo, hi);
      }
    }
    SparseLinearFunction f;
    f.constant = c.constant;
    for (std::size_t v = 0; v < c.coefficients.size(); ++v) f.addTerm(v, c.coefficients[v]);
    s.model.addLinearIneq(f);
    s.model.finalize();
    Presolver& presolver = s.start();
    CoefficientStrengthener action;
    EXPECT_TRUE(action.repeat);
    action.apply(presolver, 0);
    EXPECT_EQ(action.reductions, c.reductions) << c.name;
    const SparseLinearIneq& row = s.model.linearIneqs[0];
    if (std::isnan(c.expectedConstant)) {
      EXPECT_TRUE(std::isnan(row.constant)) << c.name;
      continue;
    }
    if (c.name == "both values violate: inconsistent") {
      EXPECT_FALSE(s.model.domain.consistent) << c.name;
      continue;
    }
    EXPECT_TRUE(s.model.domain.consistent) << c.name;
    EXPECT_EQ(row.constant, c.expectedConstant) << c.name;
    EXPECT_EQ(row.coefficients, c.expectedCoefficients) << c.name;
    for (std::size_t v = 0; v < c.expectedBounds.size(); ++v) {
      EXPECT_EQ(s.model.domain.lowerBounds[v], c.expectedBounds[v].first) << c.name << " x" << v;
      EXPECT_EQ(s.model.domain.upperBounds[v], c.expectedBounds[v].second) << c.name << " x" << v;
    }
  }
}

// Exact arithmetic on doubles that are multiples of 2^-40 below 2^62 in
// that unit: the sign of c + sum a_k x_k without rounding.
__int128 scaled(double v) {
  const double s = std::ldexp(v, 40);
  EXPECT_EQ(s, std::floor(s)) << v << " is not a multiple of 2^-40";
  EXPECT_LT(std::fabs(s), std::ldexp(1.0, 62)) << v << " is too large";
  return static_cast<__int128>(s);
}

bool holdsExactly(const SparseLinearFunction& row, const std::vector<double>& x) {
  __int128 total = scaled(row.constant) * scaled(1.0);
  for (std::size_t t = 0; t < row.indices.size(); ++t) total += scaled(row.coefficients[t]) * scaled(x[row.indices[t]]);
  return total <= 0;
}

// x + y - 1e6 b <= 0 with x in [0, 999000], y in [0, 2^-35] continuous and
// b binary: the rest's largest value 999000 + 2^-35 rounds to 999000 at
// round to nearest, and the coefficient -999000 would cut the optimum
// (b = 1, x and y at their upper bounds). The strengthened row keeps the
// feasible set exactly on a grid through every extreme point.
TEST(BoundTighteningActionsTest, BigMRowKeepsItsOptimumWhereRoundingWouldCutIt) {
  State s;
  const double tiny = std::ldexp(1.0, -35);
  s.model.addFloatVariable(0.0, 999000.0);
  s.model.addFloatVariable(0.0, tiny);
  s.model.addIntVariable(0.0, 1.0);
  s.model.addLinearIneq3(1.0, 0, 1.0, 1, -1e6, 2, 0.0);
  s.model.finalize();
  const SparseLinearFunction original = s.model.linearIneqs[0];
  Presolver& presolver = s.start();
  CoefficientStrengthener action;
  action.apply(presolver, 0);
  ASSERT_EQ(action.reductions, 1u);
  const SparseLinearFunction& strengthened = s.model.linearIneqs[0];
  EXPECT_GE(-strengthened.coefficients[2], 999000.0 + tiny);

  // What the rounded rest would give, and the optimum it cuts.
  SparseLinearFunction naive = original;
  naive.coefficients[2] = -(999000.0 + tiny);
  ASSERT_EQ(naive.coefficients[2], -999000.0);
  const std::vector<double> optimum = {999000.0, tiny, 1.0};
  EXPECT_FALSE(holdsExactly(naive, optimum));

  const double xs[] = {0.0, 998999.0, std::nextafter(999000.0, 0.0), 999000.0};
  const double ys[] = {0.0, tiny / 2, tiny};
  int feasible = 0;
  for (const double b : {0.0, 1.0}) {
    for (const double x : xs) {
      for (const double y : ys) {
        const std::vector<double> point = {x, y, b};
        const bool before = holdsExactly(original, point);
        EXPECT_EQ(holdsExactly(strengthened, point), before) << enumeration::pointText(point);
        feasible += before ? 1 : 0;
      }
    }
  }
  EXPECT_TRUE(holdsExactly(strengthened, optimum));
  EXPECT_EQ(feasible, 13);
}

// Random rows over binaries and small integers with large binary
// coefficients: the set of feasible integer points is kept exactly.
TEST(BoundTighteningActionsTest, CoefficientStrengtheningKeepsTheFeasibleSet) {
  std::mt19937 rng(1132);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int strengthened = 0;
  for (int trial = 0; trial < 300; ++trial) {
    State s;
    std::ostringstream instance;
    const int n = pick(2, 5);
    for (int v = 0; v < n; ++v) {
      if (pick(0, 1) == 0) {
        s.model.addIntVariable(0.0, 1.0);
        instance << "x" << v << " binary\n";
      } else {
        const double lo = pick(-2, 0);
        const double hi = pick(0, 3);
        s.model.addIntVariable(lo, hi);
        instance << "x" << v << " in [" << lo << ", " << hi << "]\n";
      }
    }
    for (int r = 0, rows = pick(1, 3); r < rows; ++r) {
      SparseLinearFunction f;
      f.constant = pick(-8, 8) / 2.0;
      for (int v = 0; v < n; ++v) {
        if (pick(0, 3) == 0) continue;
        const bool big = s.model.isBinary(v) && pick(0, 1) == 0;
        double a = big ? pick(3, 12) : pick(1, 3);
        if (pick(0, 1) == 0) a = -a;
        if (pick(0, 3) == 0) a += 0.5;
        f.addTerm(v, a);
      }
      instance << "row: " << f.constant << f.termsToString() << " <= 0\n";
      s.model.addLinearIneq(f);
    }
    s.model.finalize();
    const std::vector<double> lower = s.model.domain.lowerBounds;
    const std::vector<double> upper = s.model.domain.upperBounds;
    const auto before = enumeration::feasiblePoints(s.model, lower, upper);
    Presolver& presolver = s.start();
    CoefficientStrengthener action;
    action.apply(presolver, 0);
    if (action.reductions > 0) ++strengthened;
    const auto after = enumeration::feasiblePoints(s.model, lower, upper);
    EXPECT_EQ(after, before) << "trial " << trial << ", " << before.size() << " feasible points before, "
                             << after.size() << " after\n"
                             << instance.str();
  }
  EXPECT_GT(strengthened, 60);
}

// ---------------------------------------------------------------------------
// DBBT

struct DualCase {
  std::string name;
  std::function<void(FactoredModel&)> build;  // variable 0 is the one watched
  std::int32_t dbbtLevel;
  double expectedLower;
  double expectedUpper;
};

TEST(BoundTighteningActionsTest, DualTighteningCases) {
  const auto objective = [](FactoredModel& m, std::vector<QuadraticExpression::LinearTerm> linear,
                            std::vector<QuadraticExpression::QuadraticTerm> quadratic) {
    QuadraticExpression e;
    e.linearTerms = std::move(linear);
    e.quadraticTerms = std::move(quadratic);
    m.objective.assign(e);
  };
  const std::vector<DualCase> cases = {
      {"positive row and objective: lower bound",
       [&](FactoredModel& m) {
         m.addIntVariable(1, 5);
         m.addIntVariable(0, 9);
         m.addLinearIneq2(1, 0, -1, 1, 0);
         objective(m, {{0, 1}}, {});
       },
       2, 1, 1},
      {"negative row, no objective: upper bound",
       [&](FactoredModel& m) {
         m.addIntVariable(1, 5);
         m.addIntVariable(0, 9);
         m.addLinearIneq2(-1, 0, 1, 1, -20);
       },
       2, 5, 5},
      {"rows disagree: left",
       [&](FactoredModel& m) {
         m.addIntVariable(1, 5);
         m.addIntVariable(0, 9);
         m.addLinearIneq2(1, 0, 1, 1, -12);
         m.addLinearIneq2(-1, 0, 1, 1, -12);
       },
       2, 1, 5},
      {"objective disagrees with the row: left",
       [&](FactoredModel& m) {
         m.addIntVariable(1, 5);
         m.addIntVariable(0, 9);
         m.addLinearIneq2(1, 0, 1, 1, -12);
         objective(m, {{0, -1}}, {});
       },
       2, 1, 5},
      {"equality: left",
       [&](FactoredModel& m) {
         m.addIntVariable(1, 5);
         m.addIntVariable(0, 9);
         m.addLinearEq2(1, 0, -1, 1, 0);
         objective(m, {{0, 1}}, {});
       },
       2, 1, 5},
      {"relation: left",
       [&](FactoredModel& m) {
         m.addIntVariable(1, 5);
         m.addIntVariable(0, 9);
         m.addAbsRelation(1, 0);
         objective(m, {{0, 1}}, {});
       },
       2, 1, 5},
      {"quadratic term of a quadratic row: left",
       [&](FactoredModel& m) {
         m.addIntVariable(1, 5);
         m.addIntVariable(0, 9);
         QuadraticExpression q;
         q.constant = -50;
         q.quadraticTerms = {{0, 1, 1.0}};
         m.addQuadraticIneq(q, false);
         objective(m, {{0, 1}}, {});
       },
       2, 1, 5},
      {"linear term of a quadratic row: fixed",
       [&](FactoredModel& m) {
         m.addIntVariable(1, 5);
         m.addIntVariable(0, 9);
         QuadraticExpression q;
         q.constant = -50;
         q.linearTerms = {{0, 1.0}};
         q.quadraticTerms = {{1, 1, 1.0}};
         m.addQuadraticIneq(q, false);
         objective(m, {{0, 1}}, {});
       },
       2, 1, 1},
      {"objective derivative changes sign: left",
       [&](FactoredModel& m) {
         m.addIntVariable(-2, 2);
         objective(m, {}, {{0, 0, 1.0}});
       },
       2, -2, 2},
      {"objective derivative positive over the box: lower bound",
       [&](FactoredModel& m) {
         m.addIntVariable(1, 4);
         objective(m, {}, {{0, 0, 1.0}});
       },
       2, 1, 1},
      {"unbounded below (the model stores -1e64): left",
       [&](FactoredModel& m) {
         m.addFloatVariable(-kInf, 5);
         objective(m, {{0, 1}}, {});
       },
       2, -(1e32 * 1e32), 5},
      {"bound of 5e15 at level 2: left",
       [&](FactoredModel& m) {
         m.addFloatVariable(-5e15, 5);
         objective(m, {{0, 1}}, {});
       },
       2, -5e15, 5},
      {"bound of 5e15 at level 3: fixed",
       [&](FactoredModel& m) {
         m.addFloatVariable(-5e15, 5);
         objective(m, {{0, 1}}, {});
       },
       3, -5e15, -5e15},
  };
  for (const DualCase& c : cases) {
    State s;
    s.parameters.dbbtLevel = c.dbbtLevel;
    c.build(s.model);
    s.model.finalize();
    Presolver& presolver = s.start();
    DualBoundTightener action;
    action.apply(presolver, 0);
    EXPECT_TRUE(s.model.domain.consistent) << c.name;
    EXPECT_EQ(s.model.domain.lowerBounds[0], c.expectedLower) << c.name;
    EXPECT_EQ(s.model.domain.upperBounds[0], c.expectedUpper) << c.name;
  }
}

// The count of fixed variables is the reductions.
TEST(BoundTighteningActionsTest, DualTighteningCountsFixedVariables) {
  State s;
  s.model.addIntVariable(1, 5);
  s.model.addIntVariable(0, 9);
  s.model.addIntVariable(0, 9);
  s.model.addLinearIneq2(1, 0, -1, 1, 0);
  s.model.addLinearEq2(1, 2, -1, 1, 0);
  QuadraticExpression e;
  e.linearTerms = {{0, 1.0}};
  s.model.objective.assign(e);
  s.model.finalize();
  Presolver& presolver = s.start();
  DualBoundTightener action;
  action.apply(presolver, 0);
  EXPECT_EQ(action.reductions, 1u);  // x1 and x2 sit in an equality
  EXPECT_EQ(s.model.domain.upperBounds[0], 1.0);
}

// Random models of linear and quadratic rows, relations and a quadratic
// objective over integer boxes: the brute-force optimum is the same after
// dual tightening (and a feasible model stays feasible).
TEST(BoundTighteningActionsTest, DualTighteningKeepsTheOptimalValue) {
  std::mt19937 rng(4242);
  enumeration::Shape shape;
  shape.maxVariables = 5;
  shape.quadraticRows = true;
  shape.relations = true;
  shape.objective = true;
  int fixedSomething = 0;
  for (int trial = 0; trial < 300; ++trial) {
    State s;
    const std::string instance = enumeration::generate(rng, shape, s.model);
    const std::vector<double> lower = s.model.domain.lowerBounds;
    const std::vector<double> upper = s.model.domain.upperBounds;
    const double before = enumeration::bestValue(s.model, enumeration::feasiblePoints(s.model, lower, upper));
    Presolver& presolver = s.start();
    DualBoundTightener action;
    action.apply(presolver, 0);
    if (action.reductions > 0) ++fixedSomething;
    const double after = enumeration::bestValue(s.model, enumeration::feasiblePoints(s.model, lower, upper));
    EXPECT_EQ(after, before) << "trial " << trial << ", box after:" << enumeration::boxText(s.model.domain) << "\n"
                             << instance;
  }
  EXPECT_GT(fixedSomething, 60);
}

// The propagation cycle never removes a feasible integer point.
TEST(BoundTighteningActionsTest, CycleKeepsEveryFeasiblePoint) {
  std::mt19937 rng(99);
  enumeration::Shape shape;
  shape.maxVariables = 5;
  shape.quadraticRows = true;
  shape.relations = true;
  for (int trial = 0; trial < 300; ++trial) {
    State s;
    const std::string instance = enumeration::generate(rng, shape, s.model);
    const std::vector<double> lower = s.model.domain.lowerBounds;
    const std::vector<double> upper = s.model.domain.upperBounds;
    const auto before = enumeration::feasiblePoints(s.model, lower, upper);
    Presolver& presolver = s.start();
    FBBTCycle action;
    action.apply(presolver, 0);
    const auto after = enumeration::feasiblePoints(s.model, lower, upper);
    EXPECT_EQ(after, before) << "trial " << trial << "\n" << instance;
  }
}

}  // namespace vorlan::BoundTighteningActionsTest
