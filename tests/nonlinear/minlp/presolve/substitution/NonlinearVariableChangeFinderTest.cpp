// The nonlinear variable changes: the described cases, and an oracle over
// random single-relation models of every kind, where every presolved point
// must map back to a feasible original point and every original feasible
// point must stay within the presolved model.
#include "nonlinear/minlp/presolve/substitution/NonlinearVariableChangeFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"

#include "../PresolveTestSupport.h"

namespace vorlan::NonlinearVariableChangeFinderTest {

using presolve_test_support::PresolveState;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A loose row that keeps v out of the candidates.
void useInRow(FactoredModel& model, std::uint64_t v) { model.addLinearIneq(LinearExpression{{{v, 1.0}}, -1e6}); }

// y = exp(x), x only here, x free, y in [0, 10]: x becomes [-inf, log 10]
// and is pivoted out, inverted.
TEST(NonlinearVariableChangeFinderTest, ExpArgumentPivotedOut) {
  // The loose row on y leaves x as the only variable that occurs in nothing but the relation, so a
  // pivot can only remove x.
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(-kInf, kInf);
  const std::uint64_t y = s.model.addFloatVariable(0.5, 10);
  s.model.addUnaryRelation(y, x, UnaryKind::Exp);
  useInRow(s.model, y);
  s.model.finalize();
  NonlinearVariableChangeFinder action;
  action.apply(s.start(), 0);
  // Apply is called directly on the started presolver, so the count covers this single pass and
  // nothing else.
  EXPECT_EQ(action.reductions, 1u);
  // A pivoted relation stays in its vector and is marked by kDeletedIndex in its result field,
  // which is why front() can still be read here.
  EXPECT_EQ(s.model.unaryRelations.front().result, kDeletedIndex);
  // The bound comes from inverting exp at y = 10, hence a tolerance for the rounding of the
  // logarithm rather than an exact comparison.
  EXPECT_NEAR(s.model.domain.upperBounds[x], std::log(10.0), 1e-12);
  ASSERT_EQ(s.postsolve.size(), 1u);
  // The cast gives null when the record has another type, and the assertion below stops the test
  // before the pointer is read.
  const auto* record = dynamic_cast<const PivotUnary*>(&s.postsolve[0]);
  ASSERT_NE(record, nullptr);
  // The removed variable is the argument, so the record has to recover x = log(y) from y instead
  // of computing y from x.
  EXPECT_TRUE(record->inverted);
  EXPECT_TRUE(s.presolver->determined[x]);
}

// y = exp(x), y only here, y in [0, 1], x in [0, 5]: y becomes [1, 1], x
// [0, 0]; y's bounds do not hold the image [1, e^5] of x's old range.
TEST(NonlinearVariableChangeFinderTest, ExpResultNotPivotedWhenItsBoundsCut) {
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(0, 5);
  const std::uint64_t y = s.model.addFloatVariable(0, 1);
  s.model.addUnaryRelation(y, x, UnaryKind::Exp);
  // Here the row holds x, which makes y the only candidate.
  useInRow(s.model, x);
  s.model.finalize();
  NonlinearVariableChangeFinder action;
  action.apply(s.start(), 0);
  // Tightening bounds is not counted as a reduction. Pivoting y out would lose the limit y <= 1: x
  // = 2 would then be allowed although exp(2) is about 7.39.
  EXPECT_EQ(action.reductions, 0u);
  EXPECT_NE(s.model.unaryRelations.front().result, kDeletedIndex);
  // Exact comparisons work because the new bounds sit where the function is exact: log(1) = 0 and
  // exp(0) = 1.
  EXPECT_EQ(s.model.domain.upperBounds[x], 0.0);
  EXPECT_EQ(s.model.domain.lowerBounds[y], 1.0);
}

// Runs v * w = c with v as the only candidate. In the last case w in [1, 2] gives 4 / w in [2, 4],
// which lies inside v's range [-10, 10], so v can go without losing a bound. In the middle case w
// may be 0, where 4 / w has no value.
TEST(NonlinearVariableChangeFinderTest, ProductsWithAConstant) {
  struct Case {
    const char* name;
    // The product's constant, then the starting ranges of v and w.
    double c, vLo, vHi, wLo, wHi;
    std::uint64_t reductions;
    // Whether a postsolve record is expected. Fixing w to 0 counts as a reduction but needs no
    // record, while v = 4 / w has to be computed again from w.
    bool record;
    double wAfterLo, wAfterHi;
  };
  const Case cases[] = {
      {"x1 x2 = 0 with v away from 0: w = 0", 0, 1, 3, -2, 2, 1, false, 0, 0},
      {"x1 x2 = 4 with both ranges over 0: nothing", 4, -1, 3, -2, 2, 0, false, -2, 2},
      {"x1 x2 = 4 with w in [1, 2]: v = 4 / w", 4, -10, 10, 1, 2, 1, true, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    const std::uint64_t v = s.model.addFloatVariable(c.vLo, c.vHi);
    const std::uint64_t w = s.model.addFloatVariable(c.wLo, c.wHi);
    s.model.addProductRelation(v, w, c.c);
    useInRow(s.model, w);
    s.model.finalize();
    NonlinearVariableChangeFinder action;
    action.apply(s.start(), 0);
    EXPECT_EQ(action.reductions, c.reductions);
    EXPECT_EQ(s.postsolve.size(), c.record ? 1u : 0u);
    EXPECT_EQ(s.model.domain.lowerBounds[w], c.wAfterLo);
    EXPECT_EQ(s.model.domain.upperBounds[w], c.wAfterHi);
  }
}

// b = (x >= 3) with x only here: x in [3, 10] keeps both outcomes out of
// reach (x >= 3 always), x in [0, 10] is pivoted out.
TEST(NonlinearVariableChangeFinderTest, ComparisonArgument) {
  // With lo = 3 no x gives b = 0, so a model without the relation would allow a b that maps back
  // to no x. With lo = 0 both outcomes have a witness, for example x = 1 for b = 0 and x = 5 for b
  // = 1.
  for (const double lo : {3.0, 0.0}) {
    SCOPED_TRACE(lo);
    PresolveState s;
    const std::uint64_t x = s.model.addFloatVariable(lo, 10);
    const std::uint64_t b = s.model.addIntVariable(0, 1);
    s.model.addComparisonRelation(b, x, ComparisonRelation::kGreaterEqual, 3);
    // The row on b leaves x as the only candidate.
    useInRow(s.model, b);
    s.model.finalize();
    NonlinearVariableChangeFinder action;
    action.apply(s.start(), 0);
    EXPECT_EQ(action.reductions, lo == 0.0 ? 1u : 0u);
  }
}

// The range [-5, 5] of z holds every possible minimum, so the bounds do not stop the pivot. The
// integrality of z does: x1 = 3 and x2 = 1.5 give 1.5, which the relation forbids for an integer z
// and which would become feasible once the relation is dropped.
TEST(NonlinearVariableChangeFinderTest, IntegerMinOfContinuousOperandStays) {
  PresolveState s;
  const std::uint64_t x1 = s.model.addIntVariable(0, 3);
  const std::uint64_t x2 = s.model.addFloatVariable(0, 3);
  const std::uint64_t z = s.model.addIntVariable(-5, 5);
  MinRelation r(z, {x1, x2});
  s.model.addMinRelation(r);
  useInRow(s.model, x1);
  useInRow(s.model, x2);
  s.model.finalize();
  NonlinearVariableChangeFinder action;
  action.apply(s.start(), 0);
  EXPECT_EQ(action.reductions, 0u);
}

// A variable in the objective or in a row as well is left alone.
TEST(NonlinearVariableChangeFinderTest, VariablesUsedElsewhereStay) {
  // The range [-100, 100] of y holds the image [0, 2] of |x| and both variables are continuous, so
  // the second use of y is the only thing that keeps it.
  for (const bool objective : {false, true}) {
    PresolveState s;
    const std::uint64_t x = s.model.addFloatVariable(-2, 2);
    const std::uint64_t y = s.model.addFloatVariable(-100, 100);
    s.model.addAbsRelation(y, x);
    useInRow(s.model, x);
    if (objective) {
      QuadraticExpression e;
      e.addTerm(y, 1.0);
      s.model.objective.assign(e);
    } else {
      useInRow(s.model, y);
    }
    s.model.finalize();
    NonlinearVariableChangeFinder action;
    action.apply(s.start(), 0);
    EXPECT_EQ(action.reductions, 0u);
  }
}

// --- Oracle ------------------------------------------------------------------

struct Trial {
  // Describes the drawn model in the failure trace, so a failing trial can be understood from its
  // output.
  std::string text;
  // Computes the dependent variable of an original point from the others.
  std::function<void(std::vector<double>&)> complete;
  std::vector<std::uint64_t> inputs;  // enumerated in the original
};

// Point k of `steps` + 1 evenly spaced points from lo to hi, both ends exact.
double grid(double lo, double hi, int k, int steps) { return k == steps ? hi : lo + (hi - lo) * k / steps; }

// Builds a random single-relation model into s; v occurs only in the
// relation, every other variable in a loose row.
Trial buildTrial(PresolveState& s, std::mt19937_64& rng) {
  FactoredModel& m = s.model;
  // Gives 0 to n - 1, so n must be positive. It takes the engine's output directly, so the value
  // of a draw does not depend on a library's distribution class.
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  // Kinds 0 to 7 are functions of one variable, 8 is a product with a constant, 9 bilinear, 10 a
  // comparison, 11 a minimum, 12 a maximum, 13 piecewise linear and 14 to 16 trigonometric.
  const int kind = pick(17);
  // lo runs from -3 to 1 in steps of 0.5 and the width from 1 to 4, so many ranges have 0 inside,
  // where abs and square are not monotone.
  double lo = pick(9) * 0.5 - 3;
  double hi = lo + 1 + pick(7) * 0.5;
  // Log, sqrt and the power 1.5 need a nonnegative argument, and log one away from 0. With kind 2,
  // lo = -3 becomes 0.5 and hi lies between 1.5 and 4.5. The comma keeps both assignments under
  // the condition.
  if (kind == 2 || kind == 3 || kind == 5) lo = std::max(lo, 0.0) + (kind == 2 ? 0.5 : 0.0), hi = lo + 1 + pick(4);
  // The wide range seldom cuts the values the relation can take, though exp(5) = 148 still exceeds
  // it. The narrow one often does, which exercises the cases where a pivot would lose a bound.
  const bool wideResult = pick(2) == 0;
  const double rLo = wideResult ? -100 : pick(9) * 0.5 - 3;
  const double rHi = wideResult ? 100 : rLo + 1 + pick(9) * 0.5;
  Trial t;
  std::ostringstream text;
  text << "kind " << kind << " x in [" << lo << ", " << hi << "], result in [" << rLo << ", " << rHi << "]";
  const bool resultOnly = pick(2) == 0;  // v is the result, else an argument
  std::vector<std::uint64_t> all;
  // One argument and one result: f computes the result with plain arithmetic, independently of the
  // presolve code under test.
  if (kind <= 7 || kind >= 13) {
    const std::uint64_t x = m.addFloatVariable(lo, hi);
    const std::uint64_t y = m.addFloatVariable(rLo, rHi);
    all = {x, y};
    std::function<double(double)> f;
    switch (kind) {
      case 0: m.addAbsRelation(y, x); f = [](double a) { return std::fabs(a); }; break;
      case 1: m.addUnaryRelation(y, x, UnaryKind::Exp); f = [](double a) { return std::exp(a); }; break;
      case 2: m.addUnaryRelation(y, x, UnaryKind::Log); f = [](double a) { return std::log(a); }; break;
      case 3: m.addUnaryRelation(y, x, UnaryKind::Sqrt); f = [](double a) { return std::sqrt(a); }; break;
      case 4: m.addUnaryRelation(y, x, UnaryKind::Square); f = [](double a) { return a * a; }; break;
      case 5: m.addPowerRelation(y, x, 1.5); f = [](double a) { return std::pow(a, 1.5); }; break;
      case 6: m.addPowerRelation(y, x, 3.0); f = [](double a) { return a * a * a; }; break;
      case 7: m.addOddPowerRelation(y, x, 1); f = [](double a) { return a * a * a; }; break;
      case 13: {
        // The outer breakpoints lie beyond [lo, hi], so g is never evaluated outside them, and hi
        // >= lo + 1 keeps the three strictly increasing.
        const std::vector<double> breakpoints{lo - 1, lo + 0.5, hi + 1};
        // Drawn from -2 to 2, so neighbouring values can be equal and give a flat piece, on which
        // the argument cannot be recovered uniquely from the result.
        const std::vector<double> values{static_cast<double>(pick(5) - 2), static_cast<double>(pick(5) - 2),
                                         static_cast<double>(pick(5) - 2)};
        m.piecewiseRelations.emplace_back(y, x, breakpoints, values);
        // The relation was put straight into the vector, so the model's size count is raised by
        // hand.
        m.size += 2;
        const PiecewiseLinearFunction g(breakpoints, values);
        // g is captured by value because the function outlives this block.
        f = [g](double a) { return g.evaluate(a); };
        break;
      }
      case 14: m.addTrigoRelation(y, x, TrigoRelation::kSin); f = [](double a) { return std::sin(a); }; break;
      case 15: m.addTrigoRelation(y, x, TrigoRelation::kCos); f = [](double a) { return std::cos(a); }; break;
      // Kind 16. The range of x may hold a pole such as pi / 2; points whose tangent leaves the
      // result range are dropped later as infeasible.
      default: m.addTrigoRelation(y, x, TrigoRelation::kTan); f = [](double a) { return std::tan(a); }; break;
    }
    t.inputs = {x};
    t.complete = [f, x, y](std::vector<double>& p) { p[y] = f(p[x]); };
  } else if (kind == 8) {
    const std::uint64_t x1 = m.addFloatVariable(lo, hi);
    const std::uint64_t x2 = m.addFloatVariable(rLo, rHi);
    // From -3 to 3, so c = 0 occurs, where one factor has to be 0 instead of being a quotient.
    const double c = static_cast<double>(pick(7) - 3);
    text << ", product " << c;
    m.addProductRelation(x1, x2, c);
    all = {x1, x2};
    t.inputs = {x1};
    // At x1 = 0 the quotient has no value and 0 is filled in. That solves the relation for c = 0;
    // for any other c the point is infeasible and the oracle discards it.
    t.complete = [x1, x2, c](std::vector<double>& p) { p[x2] = p[x1] == 0.0 ? 0.0 : c / p[x1]; };
  } else if (kind == 9) {
    const std::uint64_t x = m.addFloatVariable(lo, hi);
    // The range of y always has 0 in its interior, so z / y is not defined over all of it when x
    // is the candidate.
    const std::uint64_t y = m.addFloatVariable(-1 - pick(2), 1 + pick(3));
    const std::uint64_t z = m.addFloatVariable(rLo, rHi);
    m.addBilinearRelation(z, x, y);
    all = {x, y, z};
    t.inputs = {x, y};
    t.complete = [x, y, z](std::vector<double>& p) { p[z] = p[x] * p[y]; };
  } else if (kind == 10) {
    const std::uint64_t x = m.addFloatVariable(lo, hi);
    const std::uint64_t b = m.addIntVariable(0, 1);
    const auto op = static_cast<std::uint16_t>(pick(3));
    // c lies on a grid of 0.5 from lo to hi, both ends included: a width of 1 gives lo, lo + 0.5
    // or lo + 1. At an end, one outcome may hold at a single point or nowhere.
    const double c = lo + pick(static_cast<int>((hi - lo) * 2) + 1) * 0.5;
    text << ", comparison " << op << " " << c;
    m.addComparisonRelation(b, x, op, c);
    all = {x, b};
    t.inputs = {x};
    t.complete = [x, b, op, c](std::vector<double>& p) { p[b] = evaluateComparison(op, p[x], c); };
  } else {
    const std::uint64_t x1 = m.addFloatVariable(lo, hi);
    // The lower end is lo - 1, lo or lo + 1 and the upper end hi or hi + 1. For hi = lo + 1 this
    // can leave a single point, which fixes x2.
    const std::uint64_t x2 = m.addFloatVariable(lo - 1 + pick(3), hi + pick(2));
    const std::uint64_t z = m.addFloatVariable(rLo, rHi);
    const bool lowest = kind == 11;
    // An infinite constant is neutral, plus infinity for a minimum and minus infinity for a
    // maximum, so the relation then depends on its operands alone.
    const double constant = pick(2) == 0 ? (lowest ? kInf : -kInf) : static_cast<double>(pick(5) - 2);
    text << (lowest ? ", min" : ", max") << " constant " << constant;
    if (lowest) {
      MinRelation r(z, {x1, x2}, constant);
      m.addMinRelation(r);
    } else {
      MaxRelation r(z, {x1, x2}, constant);
      m.addMaxRelation(r);
    }
    all = {x1, x2, z};
    t.inputs = {x1, x2};
    t.complete = [x1, x2, z, lowest, constant](std::vector<double>& p) {
      p[z] = lowest ? std::min({constant, p[x1], p[x2]}) : std::max({constant, p[x1], p[x2]});
    };
  }
  // v: the last variable (the result) or the first (an argument).
  const std::uint64_t v = resultOnly ? all.back() : all.front();
  text << ", pivot candidate x" << v;
  // Every variable but v gets a second use, so v is the only candidate.
  for (const std::uint64_t u : all) {
    if (u != v) useInRow(m, u);
  }
  m.finalize();
  t.text = text.str();
  return t;
}

TEST(NonlinearVariableChangeFinderTest, OracleOnRandomSingleRelations) {
  std::mt19937_64 rng(2027);
  int pivoted = 0;
  for (int trial = 0; trial < 600; ++trial) {
    PresolveState s;
    const Trial t = buildTrial(s, rng);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ": " << t.text);
    // Copied before the action runs, because the action rewrites s.model in place and both checks
    // need the model as it was.
    const auto original = s.model.clone([] { return false; });
    NonlinearVariableChangeFinder action;
    action.apply(s.start(), 0);
    // The drawn ranges can contradict the relation, as |x| with a result in [-3, -2]. Such a trial
    // has no points to compare.
    if (!s.model.domain.consistent) continue;
    s.presolver->cleanUpModel();
    // Counts trials, not reductions.
    pivoted += action.reductions > 0 ? 1 : 0;
    const std::uint64_t n = s.model.nbVariables;
    // Points are indexed alike in both models, so a pivoted variable has to keep its place in the
    // numbering.
    ASSERT_EQ(n, original->nbVariables);
    // (1) Every original feasible point stays within the presolved model.
    const int steps = 24;
    // One grid position per input, counted like an odometer: 25 points for one input, 625 for two.
    std::vector<int> digit(t.inputs.size(), 0);
    std::vector<std::vector<double>> originalPoints;
    while (true) {
      std::vector<double> point(n, 0.0);
      for (std::size_t k = 0; k < t.inputs.size(); ++k) {
        const std::uint64_t u = t.inputs[k];
        point[u] = grid(original->domain.lowerBounds[u], original->domain.upperBounds[u], digit[k], steps);
      }
      t.complete(point);
      // The original model is held to the tighter tolerance and the presolved one to 1e-7, so
      // rounding in a tightened bound does not count as a lost point.
      if (isFeasiblePoint(*original, point, 1e-9)) {
        originalPoints.push_back(point);
        if (!isFeasiblePoint(s.model, point, 1e-7)) {
          ADD_FAILURE() << "an original point is lost: x0 = " << point[0] << ", x1 = " << point[1];
          break;
        }
      }
      // Raises the first digit and carries when it passes the last step: (24, 0) becomes (0, 1).
      // When all digits roll over, k reaches the size and the enumeration ends.
      std::size_t k = 0;
      while (k < digit.size() && ++digit[k] > steps) digit[k++] = 0;
      if (k == digit.size()) break;
    }
    // (2) Every presolved point maps back: the original points with every
    // variable moved over its presolved range in turn (one failure shown).
    bool failed = false;
    for (const std::vector<double>& base : originalPoints) {
      for (std::uint64_t u = 0; u < n && !failed; ++u) {
        for (int k = 0; k <= 6 && !failed; ++k) {
          std::vector<double> point = base;
          point[u] = grid(s.model.domain.lowerBounds[u], s.model.domain.upperBounds[u], k, 6);
          // A move that breaks the presolved model says nothing about the mapping. Once a relation
          // is pivoted out its other variables move freely, and the record has to recompute the
          // removed one.
          if (!isFeasiblePoint(s.model, point, 1e-9)) continue;
          // Postsolve changes its argument in place, so it works on a copy and the message can
          // still show the point before mapping.
          std::vector<double> mapped = point;
          if (!s.postsolve.postsolveChecked(s.model, *original, mapped, 1e-7)) {
            failed = true;
            ADD_FAILURE() << "x" << u << " = " << point[u] << " maps back to an infeasible point; point x0 = "
                          << point[0] << ", x1 = " << point[1] << "; mapped x0 = " << mapped[0]
                          << ", x1 = " << mapped[1];
          }
        }
      }
    }
  }
  // Without pivots both checks would pass trivially, so at least 151 of the 600 trials must
  // contain a reduction.
  EXPECT_GT(pivoted, 150);
}

}  // namespace vorlan::NonlinearVariableChangeFinderTest
