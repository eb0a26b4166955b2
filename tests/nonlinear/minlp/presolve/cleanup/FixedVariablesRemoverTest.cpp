/*
 * Checks the presolve step that substitutes fixed variables out of a factored model, first on
 * small hand-built models and then on random ones. A test fills the model held by State, calls run
 * and reads the bounds, rows and relations that remain. Variables get indexes in the order they
 * are added, so expected texts such as " - x3 - x4" and literal indexes depend on that order. The
 * random part builds a model with Generator, solves it by enumeration, runs the remover until
 * nothing more is reduced, and solves the result again. Both solutions must agree on the feasible
 * integer assignments and on the optimum.
 */
#include "nonlinear/minlp/presolve/cleanup/FixedVariablesRemover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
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
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan {
namespace fixed_variables_remover_test {

// Serves as a missing bound, as the neutral constant of a min (negated for a max), and as the
// optimum of a model without a feasible point.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Joins the model and statistics of the base with one remover. The remover is a member, so tests
// that call run several times reuse the same object on a model that earlier runs have changed.
struct State : presolve_test_support::PresolveState {
  // A presolver whose indexes are all to be rebuilt.
  Presolver& start() {
    Presolver& p = PresolveState::start();
    // Tests push rows and relations straight into the model's vectors, between start calls as well
    // as before the first, so an index kept from earlier could miss them. Clearing the flags makes
    // the presolver treat each index as out of date.
    p.objectivePositionsValid = p.relationIndexValid = p.linearEqualityIndexValid = false;
    p.linearInequalityIndexValid = p.quadraticEqualityIndexValid = p.quadraticInequalityIndexValid = false;
    // Sized again on each start because a run can append variables: binaries, turn counters of a
    // cosine, segment positions of a piecewise function.
    p.determined.assign(model.nbVariables, false);
    return p;
  }
  // One execution of a fresh remover; returns its reductions.
  std::uint64_t run() {
    Presolver& p = start();
    action.execute(p);
    return action.reductions;
  }
  // Every listed variable in the objective with coefficient 1, so that none
  // counts as unused.
  void useInObjective(const std::vector<std::uint64_t>& variables) {
    // Replaces the whole objective, so a second call drops the variables of the first. The prepare
    // call has to follow the assignment, since it works on the functions stored in the model.
    QuadraticExpression e;
    for (const std::uint64_t v : variables) e.linearTerms.push_back({v, 1.0});
    model.objective = SparseQuadraticFunction(e);
    model.prepareQuadraticFunctions();
  }
  FixedVariablesRemover action;
};

// Compares exactly, without a tolerance: several tests tell neighbouring doubles apart, such as lo
// and its successor at 2.2e11.
bool fixedAt(const FactoredModel& m, std::uint64_t v, double value) {
  return m.domain.lowerBounds[v] == value && m.domain.upperBounds[v] == value;
}

// ---------------------------------------------------------------- fixing

struct CandidateCase {
  bool integer;
  double lower, upper;
  // Whether one run should collapse the domain to a point and move the variable out of the
  // objective.
  bool fixed;
  // Read when fixed is true; the 0 in the other rows is a filler.
  double value;
};

TEST(FixedVariablesRemoverTest, CandidatesAndTheirValues) {
  // In the narrow rows the expected value is the end nearer to 0: the lower end for 3 and 1e20,
  // the upper end for -0.4. Width counts relative to magnitude: 1e20 * 4e-15 is 4e5 wide and still
  // fixed, while 1e-13 beside 3 is a relative 3.3e-14 and stays free.
  const std::vector<CandidateCase> cases = {
      {false, 3, 3 + 1e-15, true, 3},
      {false, -0.4, -0.4 + 1e-16, true, -0.4 + 1e-16},
      {false, 2.5, 2.5, true, 2.5},
      {true, 4, 4, true, 4},
      {false, 0.3, 0.3 + 1e-16, true, 0.3},
      {false, 1e20, 1e20 * (1 + 4e-15), true, 1e20},
      {false, 3, 3 + 1e-13, false, 0},
      {false, 0, 1, false, 0},
      {false, -kInf, kInf, false, 0},
  };
  for (const CandidateCase& c : cases) {
    State s;
    const std::uint64_t v = c.integer ? s.model.addIntVariable(c.lower, c.upper) : s.model.addFloatVariable(c.lower, c.upper);
    s.useInObjective({v});
    const std::uint64_t reductions = s.run();
    // One reduction stands for the one variable fixed; the model has no relation that could add
    // another.
    EXPECT_EQ(reductions, c.fixed ? 1u : 0u) << "[" << c.lower << ", " << c.upper << "]";
    if (c.fixed) {
      EXPECT_TRUE(fixedAt(s.model, v, c.value)) << "[" << c.lower << ", " << c.upper << "] -> "
                                                << s.model.domain.lowerBounds[v];
      EXPECT_EQ(s.model.objective.nbLinear, 0u);
      // The coefficient is 1, so substituting the variable moves exactly its value into the
      // constant, and the linear term count falls to 0.
      EXPECT_EQ(s.model.objective.constant, c.value);
      EXPECT_EQ(s.statistics.presolve.nfix, 1);
    }
    EXPECT_TRUE(s.model.domain.consistent);
  }
}

TEST(FixedVariablesRemoverTest, UnusedVariablesAreLeftToTheCleaner) {
  State s;
  const std::uint64_t used = s.model.addFloatVariable(2, 2);
  const std::uint64_t unused = s.model.addFloatVariable(5, 5);
  s.useInObjective({used});
  EXPECT_EQ(s.run(), 1u);
  // NaN in values marks a variable for which no value was substituted. The domain [5, 5] is a
  // point, but nothing in the model reads this variable, so the run leaves it alone.
  EXPECT_TRUE(std::isnan(s.action.values[unused]));
  EXPECT_EQ(s.action.values[used], 2.0);
  EXPECT_EQ(s.action.variableCount, 2u);
}

// A span two doubles wide at 2.2e11 is narrow beside its magnitude, not
// beside the small term of a row that reads it: fixed at either double, the
// row x1 + x2 == 218795867728 moved the fixed x1 by 1.8e-5, past its window,
// and the presolve called a feasible model inconsistent. Read by the
// objective alone, whose value is judged at its own magnitude, the same span
// is fixed.
TEST(FixedVariablesRemoverTest, ASpanNarrowOnlyBesideItsMagnitudeIsKeptWhereARowReadsIt) {
  const double c = 218795867728.0;
  const double x1Value = 6.124981624999999;
  // Doubles here are 2^-15, about 3.05e-5, apart. The row asks for x2 = c - x1 = lo + 1.8375e-5,
  // strictly between lo and hi: lo leaves a residual of -1.84e-5 and hi one of +1.21e-5. Neither
  // end satisfies the row exactly, so the freedom between them has to stay.
  const double lo = 218795867721.875;
  const double hi = std::nextafter(lo, kInf);
  for (const bool inRow : {true, false}) {
    State s;
    const std::uint64_t x1 = s.model.addFloatVariable(x1Value, x1Value);
    const std::uint64_t x2 = s.model.addFloatVariable(lo, hi);
    s.useInObjective({x1, x2});
    // A row is stored as its terms plus a constant compared with 0, hence -c for x1 + x2 == c.
    if (inRow) s.model.linearEqs.emplace_back(LinearExpression{{{x1, 1.0}, {x2, 1.0}}, -c});
    s.run();
    EXPECT_EQ(fixedAt(s.model, x2, lo), !inRow) << (inRow ? "in a row" : "in the objective alone");
    // Being unequal to lo is not enough in the row case: the upper end must still be hi, so the
    // domain was neither fixed at hi nor narrowed.
    EXPECT_FALSE(inRow && s.model.domain.upperBounds[x2] != hi);
    EXPECT_TRUE(fixedAt(s.model, x1, x1Value));
    EXPECT_TRUE(s.model.domain.consistent);
  }
}

// A span narrow beside 1 read through a chain whose end the objective
// scales: maximize -1.69e15 min(b0, z) with z = b1 / -9.2e18 left z in
// [-1.08e-19, 0], fixed at 0 where the min reads it at 1 and the objective
// at 1.69e15 the min's result, so that the bound lost the optimum 1.8e-4
// at b1 = 1. Through a min, a max, an abs, a row and a bilinear factor,
// each the chain to an objective coefficient k: z stays free at k =
// 1.69e15 and is fixed at k = 1, where 1.08e-19 is negligible everywhere.
TEST(FixedVariablesRemoverTest, ASpanReadThroughAChainIsJudgedAtTheChainsScale) {
  enum class Chain { Min, Max, Abs, Row, RowThenMin, Bilinear };
  struct Case {
    const char* text;
    Chain chain;
  };
  const Case cases[] = {{"w = min(b, z)", Chain::Min},         {"w = max(-b, z)", Chain::Max},
                        {"w = abs(z)", Chain::Abs},            {"w - z = 0", Chain::Row},
                        {"u - z = 0, w = min(b, u)", Chain::RowThenMin}, {"w = z y, y in [1, 2]", Chain::Bilinear}};
  // This is -1 / 9.2e18, the value of z at b1 = 1, while the upper end 0 belongs to b1 = 0.
  // Multiplied by the coefficient 1.69e15 the width is worth about 1.8e-4 in the objective.
  const double lo = -1.0842021724855044e-19;
  for (const Case& c : cases) {
    for (const double k : {1.6872279647482048e15, 1.0}) {
      State s;
      const std::uint64_t z = s.model.addFloatVariable(lo, 0.0);
      const std::uint64_t b = s.model.addFloatVariable(0.0, 1.0);
      const std::uint64_t w = s.model.addFloatVariable(-kInf, kInf);
      switch (c.chain) {
        case Chain::Min: {
          MinRelation r(w, {b, z});
          s.model.addMinRelation(r);
          break;
        }
        case Chain::Max: {
          // Mirrors the min case: with -b in [-1, 0] the max is again decided between z and an
          // operand whose domain touches 0.
          const std::uint64_t minusB = s.model.addFloatVariable(-1.0, 0.0);
          MaxRelation r(w, {minusB, z});
          s.model.addMaxRelation(r);
          break;
        }
        case Chain::Abs: s.model.addAbsRelation(w, z); break;
        case Chain::Row: s.model.linearEqs.emplace_back(LinearExpression{{{w, 1.0}, {z, -1.0}}, 0.0}); break;
        // Two links in a row: z reaches the min through u alone, so the scale of w has to travel
        // back through the min and then through the equality row.
        case Chain::RowThenMin: {
          const std::uint64_t u = s.model.addFloatVariable(-kInf, kInf);
          s.model.linearEqs.emplace_back(LinearExpression{{{u, 1.0}, {z, -1.0}}, 0.0});
          MinRelation r(w, {b, u});
          s.model.addMinRelation(r);
          break;
        }
        case Chain::Bilinear: {
          // With y between 1 and 2 a change in z reaches w at least undiminished and at most
          // doubled, so the objective coefficient decides the outcome.
          const std::uint64_t y = s.model.addFloatVariable(1.0, 2.0);
          s.model.addBilinearRelation(w, z, y);
          break;
        }
      }
      QuadraticExpression e;
      e.linearTerms.push_back({w, k});
      s.model.objective = SparseQuadraticFunction(e);
      s.model.prepareQuadraticFunctions();
      s.run();
      // Compares the two bounds with each other and not with a value, because this test leaves
      // open which end z is fixed at.
      const bool fixed = s.model.domain.lowerBounds[z] == s.model.domain.upperBounds[z];
      EXPECT_EQ(fixed, k == 1.0) << c.text << ", objective coefficient " << k;
      if (!fixed) {
        // A kept variable must keep both ends exactly; tightening it partway would lose points
        // just as fixing does.
        EXPECT_EQ(s.model.domain.lowerBounds[z], lo) << c.text;
        EXPECT_EQ(s.model.domain.upperBounds[z], 0.0) << c.text;
      }
      EXPECT_TRUE(s.model.domain.consistent) << c.text;
    }
  }
}

struct FixCase {
  bool integer;
  double lower, upper, value;
  bool fixed;
  // Value of both bounds after success; an integer is rounded to it, as 3.0000001 to 3, and a
  // float just past its bound is pulled back, as 1 + 1e-7 to 1.
  double stored;
  // Expected statistics.errors.presolveFix. The numbers equal the larger distance from the value
  // to an old bound, each relative to the larger magnitude of the pair. For 4.5 in [0, 10] these
  // are 4.5 / 4.5 = 1 and 5.5 / 10 = 0.55, giving 1; for -5 against [5, 5] it is 10 / 5 = 2.
  double error;
};

TEST(FixedVariablesRemoverTest, FixVariableChecksTheDomain) {
  const std::vector<FixCase> cases = {
      {false, 0, 10, 4.5, true, 4.5, 1.0},
      {false, 2, 2, 2, true, 2, 0.0},
      {true, 0, 10, 3.0000001, true, 3, 1.0},
      {false, 0, 1, 1 + 1e-7, true, 1, 1.0},
      // Outside the former domain beyond the tolerance: inconsistent.
      {false, 0, 1, 2, false, 0, 1.0},
      {false, 5, 5, -5, false, 0, 2.0},
      {true, 0, 10, 2.5, false, 0, 1.0},
      {false, 0, 1, std::nan(""), false, 0, std::nan("")},
  };
  for (const FixCase& c : cases) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    MinlpStatistics statistics;
    const std::uint64_t v = c.integer ? model.addIntVariable(c.lower, c.upper) : model.addFloatVariable(c.lower, c.upper);
    // Called directly, without a presolver or remover, so the result depends just on the domain,
    // the value and the statistics.
    const bool fixed = fixVariable(model, v, c.value, statistics);
    EXPECT_EQ(fixed, c.fixed) << c.value;
    // A refused value has to do both: return false and mark the domain inconsistent. A caller that
    // looks at one of the two signals still learns of the refusal.
    EXPECT_EQ(model.domain.consistent, c.fixed) << c.value;
    if (c.fixed) {
      EXPECT_TRUE(fixedAt(model, v, c.stored)) << c.value;
    } else {
      // On refusal the old bounds stay as they were, so the impossible value is not written into
      // the domain.
      EXPECT_TRUE(model.domain.lowerBounds[v] == c.lower && model.domain.upperBounds[v] == c.upper) << c.value;
    }
    // NaN needs its own branch, since a difference with NaN is NaN and EXPECT_NEAR would fail even
    // when both sides are NaN.
    if (std::isnan(c.error)) {
      EXPECT_TRUE(std::isnan(statistics.errors.presolveFix));
    } else {
      EXPECT_NEAR(statistics.errors.presolveFix, c.error, 1e-6) << c.value;
    }
  }
}

// ---------------------------------------------------------------- handlers

TEST(FixedVariablesRemoverTest, MinWithOneFixedOperandFoldsIntoTheConstant) {
  State s;
  const std::uint64_t y = s.model.addFloatVariable(-10, 10);
  const std::uint64_t x1 = s.model.addFloatVariable(5, 5);
  const std::uint64_t x2 = s.model.addFloatVariable(-10, 10);
  MinRelation r(y, {x1, x2});
  s.model.addMinRelation(r);
  // y keeps its domain [-10, 10], so the relation survives in a smaller form, and folding an
  // operand away is not counted as a reduction.
  EXPECT_EQ(s.run(), 1u);  // the fixing only
  const MinRelation& m = s.model.minRelations[0];
  // y = min(5, x2): the fixed operand lives on as the constant. Dropping it without that would let
  // y rise above 5 together with x2.
  EXPECT_EQ(m.constant, 5.0);
  EXPECT_EQ(m.operands, std::vector<std::uint64_t>{x2});
  EXPECT_EQ(m.result, y);
}

TEST(FixedVariablesRemoverTest, MinFixedAtItsConstantAddsNoInequality) {
  State s;
  const std::uint64_t y = s.model.addFloatVariable(7, 7);
  const std::uint64_t x1 = s.model.addFloatVariable(0, 10);
  const std::uint64_t x2 = s.model.addIntVariable(0, 10);
  MinRelation r(y, {x1, x2}, 7.0);
  s.model.addMinRelation(r);
  // One reduction for fixing y and one for replacing the relation; the raised lower bounds and the
  // added comparisons do not count.
  EXPECT_EQ(s.run(), 2u);
  EXPECT_EQ(s.model.minRelations[0].result, kDeletedIndex);
  // If the min is 7, no operand may lie below 7, so both domains shrink from [0, 10] to [7, 10].
  EXPECT_EQ(s.model.domain.lowerBounds[x1], 7.0);
  EXPECT_EQ(s.model.domain.lowerBounds[x2], 7.0);
  ASSERT_EQ(s.model.comparisonRelations.size(), 2u);
  EXPECT_EQ(s.model.comparisonRelations[0].argument, x1);
  EXPECT_EQ(s.model.comparisonRelations[0].kind, ComparisonRelation::kEqual);
  EXPECT_EQ(s.model.comparisonRelations[1].threshold, 7.0);
  // y, x1 and x2 take indexes 0 to 2, and the two comparison results follow as binaries 3 and 4.
  EXPECT_EQ(s.model.nbVariables, 5u);
  EXPECT_TRUE(s.model.isBinary(3) && s.model.isBinary(4));
  // The constant 7 attains the minimum by itself, so no operand has to equal 7 and no row forces
  // one to. With the constant 100 in AttainingComparisonsKeepTheRelationsTolerance that row is
  // needed.
  EXPECT_TRUE(s.model.linearIneqs.empty());
}

TEST(FixedVariablesRemoverTest, MaxFixedAboveItsConstantNeedsOneOperand) {
  State s;
  const std::uint64_t y = s.model.addFloatVariable(4, 4);
  const std::uint64_t x1 = s.model.addIntVariable(0, 10);
  const std::uint64_t x2 = s.model.addIntVariable(0, 10);
  MaxRelation r(y, {x1, x2}, 1.0);
  s.model.addMaxRelation(r);
  EXPECT_EQ(s.run(), 2u);
  EXPECT_EQ(s.model.domain.upperBounds[x1], 4.0);
  EXPECT_EQ(s.model.domain.upperBounds[x2], 4.0);
  // The constant 1 lies below 4, so an operand has to reach 4. Binaries x3 and x4 tell whether x1
  // and x2 do, and 1 - x3 - x4 <= 0 asks for at least one of them.
  ASSERT_EQ(s.model.linearIneqs.size(), 1u);
  EXPECT_EQ(s.model.linearIneqs[0].constant, 1.0);
  EXPECT_EQ(s.model.linearIneqs[0].termsToString(), " - x3 - x4");
}

// y = min(x1, x2, 100) with y fixed at 7 and continuous operands: the
// comparison that tells an operand attains 7 accepts it only where the
// relation itself still holds within its tolerance (1e-6 relative), not
// within the comparison's own, twice as wide, window.
TEST(FixedVariablesRemoverTest, AttainingComparisonsKeepTheRelationsTolerance) {
  State s;
  const std::uint64_t y = s.model.addFloatVariable(7, 7);
  const std::uint64_t x1 = s.model.addFloatVariable(0, 10);
  const std::uint64_t x2 = s.model.addFloatVariable(0, 10);
  MinRelation r(y, {x1, x2}, 100.0);
  s.model.addMinRelation(r);
  EXPECT_EQ(s.run(), 2u);
  ASSERT_EQ(s.model.comparisonRelations.size(), 2u);
  ASSERT_EQ(s.model.linearIneqs.size(), 1u);
  for (const ComparisonRelation& c : s.model.comparisonRelations) {
    EXPECT_EQ(c.kind, ComparisonRelation::kEqual);
    // The threshold is read from the relation because it need not be 7. A window twice the
    // relation's, centred on 7, would reach 7 + 1.4e-5 and accept 7 + 8e-6, which the last check
    // rejects; so the threshold has to sit below 7, yet near enough to accept 7 itself.
    EXPECT_EQ(evaluateComparison(c.kind, 7.0, c.threshold), 1.0);
    EXPECT_EQ(evaluateComparison(c.kind, 7.0 + 3e-6, c.threshold), 1.0);  // the relation holds: 3e-6 <= 7e-6
    EXPECT_EQ(evaluateComparison(c.kind, 7.0 + 8e-6, c.threshold), 0.0);  // it would not: 8e-6 > 7e-6
  }
}

TEST(FixedVariablesRemoverTest, CosineFamilies) {
  struct Case {
    double value;
    std::uint64_t terms;
  };
  for (const Case c : {Case{1.0, 2}, Case{0.5, 3}}) {
    State s;
    const std::uint64_t x = s.model.addFloatVariable(-100, 100);
    const std::uint64_t y = s.model.addFloatVariable(c.value, c.value);
    s.model.addTrigoRelation(y, x, TrigoRelation::kCos);
    // One reduction for fixing y, one for replacing the cosine by a linear row.
    EXPECT_EQ(s.run(), 2u);
    EXPECT_EQ(s.model.trigoRelations[0].argument, kDeletedIndex);
    ASSERT_EQ(s.model.linearEqs.size(), 1u);
    SparseLinearEq& row = s.model.linearEqs[0];
    // At cos x = 1 the angle f = acos(1) is 0 and the branches +f and -f coincide, so x and the
    // turn counter suffice. At 0.5, f = pi / 3 and a binary has to choose the branch, which makes
    // the third term.
    EXPECT_EQ(row.nbTerms, c.terms) << c.value;
    // x = 2 pi k (+ 2 f r - f): k = 1 and r = 1 give x = 2 pi + f.
    std::vector<double> point(s.model.nbVariables, 1.0);
    const double f = std::acos(c.value);
    point[x] = 2 * 3.141592653589793 + (c.terms == 3 ? f : 0.0);
    point[y] = c.value;
    EXPECT_NEAR(row.evaluate(point), 0.0, 1e-12);
    // Variable 2 is the turn counter, the first one added after x and y. It has to be an integer,
    // or the row would admit any x.
    EXPECT_TRUE(s.model.domain.integer[2] && s.model.domain.lowerBounds[2] == -1e15);
  }
}

TEST(FixedVariablesRemoverTest, ComparisonEqualFixedFalseSplitsTheDomain) {
  State s;
  const std::uint64_t x = s.model.addIntVariable(0, 10);
  const std::uint64_t b = s.model.addIntVariable(0, 0);
  s.model.addComparisonRelation(b, x, ComparisonRelation::kEqual, 3.0);
  EXPECT_EQ(s.run(), 2u);
  // Slot 0 still holds the deleted original: relations are marked and not erased, so indexes into
  // the vector stay valid and the new ones start at 1.
  ASSERT_EQ(s.model.comparisonRelations.size(), 3u);
  const ComparisonRelation& r = s.model.comparisonRelations[1];
  const ComparisonRelation& q = s.model.comparisonRelations[2];
  EXPECT_EQ(s.model.comparisonRelations[0].argument, kDeletedIndex);
  EXPECT_EQ(r.result, 2u);
  EXPECT_EQ(r.argument, x);
  EXPECT_EQ(r.kind, ComparisonRelation::kLessEqual);
  // x is an integer, so excluding 3 leaves x <= 2 or x >= 4, each with its own binary.
  EXPECT_EQ(r.threshold, 2.0);
  EXPECT_EQ(q.result, 3u);
  EXPECT_EQ(q.kind, ComparisonRelation::kGreaterEqual);
  EXPECT_EQ(q.threshold, 4.0);
  ASSERT_EQ(s.model.linearEqs.size(), 1u);
  // x2 + x3 = 1 makes exactly one side hold. Since x cannot be at most 2 and at least 4 at once,
  // demanding equality cuts off no point.
  EXPECT_EQ(s.model.linearEqs[0].constant, -1.0);
  EXPECT_EQ(s.model.linearEqs[0].termsToString(), " + x2 + x3");
}

// The double where `holds` turns true between lo (false) and hi (true),
// `holds` monotone between them.
template <class Holds>
double turningPoint(Holds holds, double lo, double hi) {
  // Bisection that keeps holds false at lo and true at hi. It works downwards too, with lo above
  // hi, because nextafter steps towards hi and the halved difference keeps its sign. It ends once
  // the two are neighbouring doubles, so hi is then the first point on the true side.
  while (std::nextafter(lo, hi) != hi) {
    const double mid = lo + (hi - lo) / 2;
    // Between close doubles the midpoint can round onto an end; without this exit the interval
    // would stop shrinking and the loop would not end.
    if (mid == lo || mid == hi) break;
    (holds(mid) ? hi : lo) = mid;
  }
  return hi;
}

// A float compared with a threshold that the presolve settles into a bound
// at the band's edge: the bound lies on the side x must take, a few
// doubles inside from the side's first point (the two ends of a band
// differ in width away from 0: x <= 2 holds up to 2 + 4.000008e-6, and a
// bound at 2 + 4e-6 cut 8e-12 of the model's points off, 18,000 doubles).
// The model keeps how many band widths the value reaches from the
// threshold, and the comparison, for the claims gate; an integer's bound is
// a whole step and is not noted.
TEST(FixedVariablesRemoverTest, ABandSettledIntoABoundKeepsTheValuesReach) {
  struct Case {
    const char* name;
    bool integer;
    double lower, upper;
    std::uint16_t kind;
    // The value at which the comparison's result b is fixed: 1 means it must hold, 0 that it must
    // not.
    double threshold, truth;
    // Distance from the threshold to the far end of the domain that remains, divided by the band's
    // width at the threshold. For x <= 2 over [-3, 8] what remains runs down to -3, a distance of
    // 5; for x >= 1.2e6 false over [1e6, 2e6] it is 1.2e6 - 1e6 = 0.2e6.
    double reach;  // in band widths, 0 when not noted
  };
  const double band = toleranceSlack(1e-6, 1e-6);
  const Case cases[] = {
      {"x != 1e-6 over [0, 5]: the low side is out of reach", false, 0.0, 5.0, ComparisonRelation::kEqual, 1e-6, 0.0,
       (5.0 - 1e-6) / band},
      {"x >= 1e-6 true over [-2, 5]", false, -2.0, 5.0, ComparisonRelation::kGreaterEqual, 1e-6, 1.0,
       (5.0 - 1e-6) / band},
      {"x <= 2 true over [-3, 8]", false, -3.0, 8.0, ComparisonRelation::kLessEqual, 2.0, 1.0,
       5.0 / toleranceSlack(2.0, 1e-6)},
      {"x >= 1.2e6 false over [1e6, 2e6]", false, 1e6, 2e6, ComparisonRelation::kGreaterEqual, 1.2e6, 0.0,
       0.2e6 / toleranceSlack(1.2e6, 1e-6)},
      {"x >= -1.2e6 true over [-2e6, -1e6]", false, -2e6, -1e6, ComparisonRelation::kGreaterEqual, -1.2e6, 1.0,
       0.2e6 / toleranceSlack(-1.2e6, 1e-6)},
      {"x != -1.2e6 over [-2e6, -1.2e6]: the high side is out of reach", false, -2e6, -1.2e6,
       ComparisonRelation::kEqual, -1.2e6, 0.0, 0.8e6 / toleranceSlack(-1.2e6, 1e-6)},
      {"an integer x != 0 over [0, 5]", true, 0.0, 5.0, ComparisonRelation::kEqual, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    const std::uint64_t x = c.integer ? s.model.addIntVariable(c.lower, c.upper) : s.model.addFloatVariable(c.lower, c.upper);
    const std::uint64_t b = s.model.addIntVariable(c.truth, c.truth);
    s.model.addComparisonRelation(b, x, c.kind, c.threshold);
    s.run();
    EXPECT_EQ(s.model.comparisonRelations[0].argument, kDeletedIndex);
    // The side x must take, above the threshold (a new lower bound) or
    // below it (a new upper bound).
    const bool above = c.kind == ComparisonRelation::kEqual ? c.lower >= c.threshold - 1.0
                                                             : (c.kind == ComparisonRelation::kGreaterEqual) == (c.truth == 1.0);
    const double bound = above ? s.model.domain.lowerBounds[x] : s.model.domain.upperBounds[x];
    if (c.integer) {
      // The integer domain [0, 5] without 0 starts at 1, exactly.
      EXPECT_EQ(bound, 1.0);
    } else {
      const auto required = [&](double v) {
        const double e = evaluateComparison(c.kind == ComparisonRelation::kEqual ? ComparisonRelation::kEqual : c.kind,
                                            v, c.threshold);
        return c.kind == ComparisonRelation::kEqual ? e == 0.0 : e == c.truth;
      };
      // The last point outside the side and the first inside it.
      const double first = above ? turningPoint(required, c.lower, c.upper)
                                 : turningPoint(required, c.upper, c.lower);
      EXPECT_TRUE(required(bound)) << std::setprecision(17) << bound << " outside the side from " << first;
      double reach = first;
      // Walks from the first allowed double further into the side, by twice the inset. The bound
      // must lie between the two: outside first it would admit a forbidden point, beyond reach it
      // would cut off more of the model than the inset explains. The value 1e300 just gives the
      // direction.
      for (int k = 0; k < 2 * kBandEndInset; ++k) reach = std::nextafter(reach, above ? 1e300 : -1e300);
      EXPECT_TRUE(above ? bound <= reach : bound >= reach) << std::setprecision(17) << bound << " far from " << first;
    }
    // The tolerance is relative to the expected reach, so for the integer case it is 0 and the
    // stored value must be exactly 0.
    EXPECT_NEAR(s.model.settledBandReach, c.reach, 1e-9 * c.reach);
    // The relation's text and the reach are noted together or not at all.
    EXPECT_EQ(s.model.settledBandRelation.empty(), c.reach == 0.0) << s.model.settledBandRelation;
  }
}

TEST(FixedVariablesRemoverTest, AVariableFixedByAHandlerKeepsItsRowsUntilTheNextRun) {
  State s;
  const std::uint64_t x = s.model.addFloatVariable(2, 2);
  const std::uint64_t y = s.model.addFloatVariable(0, 100);
  s.model.addUnaryRelation(y, x, UnaryKind::Square);
  s.model.addLinearIneq2(1.0, y, 1.0, x, -10.0);
  EXPECT_EQ(s.run(), 2u);
  EXPECT_TRUE(fixedAt(s.model, y, 4.0));
  // x = 2 has gone into the constant, -10 + 2 = -8, but y is fixed by the square's handler after
  // the rows were treated, so its term is still there.
  EXPECT_EQ(s.model.linearIneqs[0].termsToString(), " + x1");
  EXPECT_EQ(s.model.linearIneqs[0].constant, -8.0);
  // The second run has just y left to fix: the relation went in the first run, so a single
  // reduction remains.
  EXPECT_EQ(s.run(), 1u);
  EXPECT_EQ(s.model.linearIneqs[0].nbTerms, 0u);
  // -8 + 4 = -4. The row is now empty but keeps its place, and -4 <= 0 holds.
  EXPECT_EQ(s.model.linearIneqs[0].constant, -4.0);
}

// A relation whose fixed operands cannot hold it: the model turns
// inconsistent instead of losing the relation; and a relation whose free
// operand the fixed ones restrict: its domain shrinks before the relation
// goes.
struct FaultCase {
  std::string name;
  std::function<void(FactoredModel&)> build;
  bool consistent;
  std::uint64_t variable;  // checked when consistent
  double lower, upper;
};

// Adds the argument before the result, so the argument is variable 0, the index whose bounds the
// table checks.
void addExpOf(FactoredModel& m, double xl, double xu, double y) {
  const std::uint64_t x = m.addFloatVariable(xl, xu);
  const std::uint64_t r = m.addFloatVariable(y, y);
  m.addUnaryRelation(r, x, UnaryKind::Exp);
}

TEST(FixedVariablesRemoverTest, HandlersKeepWhatTheyDrop) {
  // Each case that stays consistent adds the variable to be checked first, so its index is 0. An
  // exponential fixed at 0 has no exact solution; it counts as 0 up to 1e-6, which bounds the
  // argument by log(1e-6), about -13.8.
  const std::vector<FaultCase> cases = {
      {"exp fixed at a negative value",
       [](FactoredModel& m) { addExpOf(m, -5, 5, -1.0); }, false, 0, 0, 0},
      {"exp fixed at 0 bounds the argument",
       [](FactoredModel& m) { addExpOf(m, -50, 5, 0.0); }, true, 0, -50, std::log(1e-6)},
      {"product with a zero factor and k != 0",
       [](FactoredModel& m) {
         // 0 * y is 0 for any y, so the product cannot be 2.
         const std::uint64_t x = m.addFloatVariable(0, 0);
         const std::uint64_t y = m.addFloatVariable(-5, 5);
         m.addProductRelation(x, y, 2.0);
       },
       false, 0, 0, 0},
      {"product whose quotient lies outside the domain",
       [](FactoredModel& m) {
         // y = 0.5 asks for x = 2 / 0.5 = 4, outside [-1, 1].
         const std::uint64_t x = m.addFloatVariable(-1, 1);
         const std::uint64_t y = m.addFloatVariable(0.5, 0.5);
         m.addProductRelation(x, y, 2.0);
       },
       false, 0, 0, 0},
      {"product of two fixed factors off its constant",
       [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(2, 2);
         const std::uint64_t y = m.addFloatVariable(3, 3);
         m.addProductRelation(x, y, 5.0);
       },
       false, 0, 0, 0},
      {"bilinear with x = 0 and z fixed away from 0",
       [](FactoredModel& m) {
         const std::uint64_t z = m.addFloatVariable(3, 3);
         const std::uint64_t x = m.addFloatVariable(0, 0);
         const std::uint64_t y = m.addFloatVariable(-5, 5);
         m.addBilinearRelation(z, x, y);
       },
       false, 0, 0, 0},
      {"bilinear with both factors fixed and z fixed elsewhere",
       [](FactoredModel& m) {
         const std::uint64_t z = m.addFloatVariable(7, 7);
         const std::uint64_t x = m.addFloatVariable(2, 2);
         const std::uint64_t y = m.addFloatVariable(3, 3);
         m.addBilinearRelation(z, x, y);
       },
       false, 0, 0, 0},
      {"bilinear with both factors fixed sets z",
       [](FactoredModel& m) {
         const std::uint64_t z = m.addFloatVariable(0, 10);
         const std::uint64_t x = m.addFloatVariable(2, 2);
         const std::uint64_t y = m.addFloatVariable(3, 3);
         m.addBilinearRelation(z, x, y);
       },
       true, 0, 6, 6},
      {"comparison x >= 2 fixed true",
       [](FactoredModel& m) {
         const std::uint64_t x = m.addIntVariable(0, 5);
         const std::uint64_t b = m.addIntVariable(1, 1);
         m.addComparisonRelation(b, x, ComparisonRelation::kGreaterEqual, 2.0);
       },
       true, 0, 2, 5},
      {"comparison x <= 2 fixed false",
       [](FactoredModel& m) {
         // For integers the opposite of x <= 2 is x >= 3, a full step past the threshold.
         const std::uint64_t x = m.addIntVariable(0, 5);
         const std::uint64_t b = m.addIntVariable(0, 0);
         m.addComparisonRelation(b, x, ComparisonRelation::kLessEqual, 2.0);
       },
       true, 0, 3, 5},
      {"comparison x == 3 fixed true",
       [](FactoredModel& m) {
         const std::uint64_t x = m.addIntVariable(0, 5);
         const std::uint64_t b = m.addIntVariable(1, 1);
         m.addComparisonRelation(b, x, ComparisonRelation::kEqual, 3.0);
       },
       true, 0, 3, 3},
      {"comparison x == 0 fixed false at the domain's end",
       [](FactoredModel& m) {
         // No integer of the domain lies below 0, so one side is left and a new lower bound of 1
         // is enough, without a binary.
         const std::uint64_t x = m.addIntVariable(0, 5);
         const std::uint64_t b = m.addIntVariable(0, 0);
         m.addComparisonRelation(b, x, ComparisonRelation::kEqual, 0.0);
       },
       true, 0, 1, 5},
      {"comparison x == 0 fixed false on a point domain",
       [](FactoredModel& m) {
         // Every point of x's domain is approximately 0.
         const std::uint64_t b = m.addIntVariable(0, 0);
         const std::uint64_t x = m.addFloatVariable(-1e-7, 1e-7);
         m.addComparisonRelation(b, x, ComparisonRelation::kEqual, 0.0);
       },
       false, 0, 0, 0},
      {"min fixed above a fixed operand",
       [](FactoredModel& m) {
         // The fixed operand 2 keeps the min at 2 or below, so 4 is out of reach whatever x2 is.
         const std::uint64_t y = m.addFloatVariable(4, 4);
         const std::uint64_t x1 = m.addFloatVariable(2, 2);
         const std::uint64_t x2 = m.addFloatVariable(0, 10);
         MinRelation r(y, {x1, x2});
         m.addMinRelation(r);
       },
       false, 0, 0, 0},
      {"max fixed below its constant",
       [](FactoredModel& m) {
         // The constant 6 keeps the max at 6 or above, so it cannot be 4.
         const std::uint64_t y = m.addFloatVariable(4, 4);
         const std::uint64_t x = m.addFloatVariable(0, 10);
         MaxRelation r(y, {x}, 6.0);
         m.addMaxRelation(r);
       },
       false, 0, 0, 0},
      {"min of fixed operands outside the result's domain",
       [](FactoredModel& m) {
         // Both ends are checked: the operand gives y = 3, which the domain [0, 1] refuses.
         const std::uint64_t y = m.addFloatVariable(0, 1);
         const std::uint64_t x = m.addFloatVariable(3, 3);
         MinRelation r(y, {x});
         m.addMinRelation(r);
       },
       false, 0, 0, 0},
      {"abs fixed at a negative value",
       [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(-5, 5);
         const std::uint64_t y = m.addFloatVariable(-2, -2);
         m.addAbsRelation(y, x);
       },
       false, 0, 0, 0},
      {"sqrt fixed at a negative value",
       [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(0, 5);
         const std::uint64_t y = m.addFloatVariable(-2, -2);
         m.addUnaryRelation(y, x, UnaryKind::Sqrt);
       },
       false, 0, 0, 0},
      {"odd cube fixed has one root",
       [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(-5, 5);
         const std::uint64_t y = m.addFloatVariable(-8, -8);
         m.addPowerRelation(y, x, 3.0);
       },
       true, 0, -2, -2},
      {"cosine fixed beyond 1",
       [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(-5, 5);
         const std::uint64_t y = m.addFloatVariable(2, 2);
         m.addTrigoRelation(y, x, TrigoRelation::kCos);
       },
       false, 0, 0, 0},
      {"piecewise fixed at a value it never takes",
       [](FactoredModel& m) {
         // The function rises from 0 to 1 and falls back to 0, so the value 5 has no argument.
         const std::uint64_t x = m.addFloatVariable(0, 2);
         const std::uint64_t y = m.addFloatVariable(5, 5);
         m.piecewiseRelations.emplace_back(y, x, std::vector<double>{0, 1, 2}, std::vector<double>{0, 1, 0});
       },
       false, 0, 0, 0},
      {"piecewise argument outside the breakpoints",
       [](FactoredModel& m) {
         // The breakpoints end at 2 and the function is not continued past them, so x = 3 has no
         // value even though y is free.
         const std::uint64_t x = m.addFloatVariable(3, 3);
         const std::uint64_t y = m.addFloatVariable(-5, 5);
         m.piecewiseRelations.emplace_back(y, x, std::vector<double>{0, 1, 2}, std::vector<double>{0, 1, 0});
       },
       false, 0, 0, 0},
      {"log argument fixed by its result",
       [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(0.5, 5);
         const std::uint64_t y = m.addFloatVariable(0, 0);
         m.addUnaryRelation(y, x, UnaryKind::Log);
       },
       true, 0, 1, 1},
  };
  for (const FaultCase& c : cases) {
    State s;
    c.build(s.model);
    s.run();
    EXPECT_EQ(s.model.domain.consistent, c.consistent) << c.name;
    if (c.consistent) {
      // The tolerance leaves room for the rounding of logarithms, roots and quotients.
      EXPECT_NEAR(s.model.domain.lowerBounds[c.variable], c.lower, 1e-12) << c.name;
      EXPECT_NEAR(s.model.domain.upperBounds[c.variable], c.upper, 1e-12) << c.name;
    }
  }
}

// y = x^p with y fixed at c and x free in [-5, 5].
struct PowerCase {
  double p, c;
  bool consistent;
  double lower, upper;         // of x afterwards
  std::uint64_t comparisons;   // comparison relations added
  std::uint64_t newVariables;  // variables added
};

TEST(FixedVariablesRemoverTest, PowerResultsFixed) {
  // x^-2 counts as 0 once it is at most 1e-6, that is for |x| >= 1000.
  const double k = 1000.0;  // 1e-6^(-1/2)
  // An even power has two roots, expressed by one binary that selects -2 or 2, so the domain
  // becomes [-2, 2]. For x^-2 = 0 the two sides x <= -1000 and x >= 1000 need a comparison each; x
  // keeps [-5, 5] in this run although neither side meets it.
  const std::vector<PowerCase> cases = {
      {2.0, 4.0, true, -2, 2, 0, 1},     // x = -2 or x = 2 through one binary
      {4.0, 16.0, true, -2, 2, 0, 1},
      {3.0, -8.0, true, -2, -2, 0, 0},   // odd: one root
      {4.0, -1.0, false, 0, 0, 0, 0},    // an even power is never negative
      {0.5, 2.0, true, 4, 4, 0, 0},
      {0.5, 0.0, true, -5, 0, 0, 0},     // 0 for every x <= 0
      {0.5, -1.0, false, 0, 0, 0, 0},
      {-2.0, 0.25, true, -2, 2, 0, 1},
      {-2.0, 0.0, true, -5, 5, 2, 2},    // |x| >= 1000, out of reach later
      {-1.0, -0.5, true, -2, -2, 0, 0},
  };
  for (const PowerCase& c : cases) {
    State s;
    const std::uint64_t x = s.model.addFloatVariable(-5, 5);
    const std::uint64_t y = s.model.addFloatVariable(c.c, c.c);
    s.model.addPowerRelation(y, x, c.p);
    s.run();
    const std::string name = "x^" + std::to_string(c.p) + " = " + std::to_string(c.c);
    EXPECT_EQ(s.model.domain.consistent, c.consistent) << name;
    // Once the model is inconsistent its bounds and relations carry no meaning, so nothing further
    // is compared.
    if (!c.consistent) continue;
    EXPECT_NEAR(s.model.domain.lowerBounds[x], c.lower, 1e-12) << name;
    EXPECT_NEAR(s.model.domain.upperBounds[x], c.upper, 1e-12) << name;
    EXPECT_EQ(s.model.comparisonRelations.size(), c.comparisons) << name;
    // The 2 are x and y, which the test itself added.
    EXPECT_EQ(s.model.nbVariables - 2, c.newVariables) << name;
    if (c.comparisons == 2) {
      EXPECT_NEAR(s.model.comparisonRelations[0].threshold, -k, 1e-9) << name;
      EXPECT_NEAR(s.model.comparisonRelations[1].threshold, k, 1e-9) << name;
      // The row demands that at least one of the two comparisons holds; without it x could take a
      // value between the thresholds.
      EXPECT_EQ(s.model.linearIneqs.size(), 1u) << name;
    }
    // An empty list passes as well, so the check also covers a power that is not stored among the
    // unary relations.
    const bool deleted = s.model.unaryRelations.empty() || s.model.unaryRelations[0].argument == kDeletedIndex;
    EXPECT_TRUE(deleted) << name;
  }
}

// f = 1 on [0, 1) and -2 from the jump at 1 on: y fixed at 1 must not let
// x reach 1, which a closed flat segment [0, 1] would; y and its relation
// stay. With x fixed too, both go.
TEST(FixedVariablesRemoverTest, PiecewiseResultFixedWithAJumpKeepsTheRelation) {
  for (const bool argumentFixed : {false, true}) {
    SCOPED_TRACE(argumentFixed);
    State s;
    const std::uint64_t x = argumentFixed ? s.model.addFloatVariable(0.5, 0.5) : s.model.addFloatVariable(0, 2);
    const std::uint64_t y = s.model.addFloatVariable(1, 1);
    s.model.piecewiseRelations.emplace_back(y, x, std::vector<double>{0, 1, 1, 2},
                                            std::vector<double>{1, 1, -2, -2});
    const std::uint64_t reductions = s.run();
    // With x fixed there are three reductions: x, y and the relation. Otherwise there are none:
    // although y's domain is the point 1, y is not counted as fixed while its relation stays.
    EXPECT_EQ(reductions, argumentFixed ? 3u : 0u);
    EXPECT_EQ(s.model.piecewiseRelations[0].argument == kDeletedIndex, argumentFixed);
    EXPECT_EQ(s.model.nbVariables, 2u);
    // Choosing among segments would add a quadratic row, as in the next test. Its absence, with
    // the variable count still 2, shows that no such choice was built.
    EXPECT_TRUE(s.model.quadraticEqs.empty());
    EXPECT_TRUE(s.model.domain.consistent);
  }
}

TEST(FixedVariablesRemoverTest, PiecewiseResultFixedChoosesASegment) {
  State s;
  const std::uint64_t x = s.model.addFloatVariable(0, 3);
  const std::uint64_t y = s.model.addFloatVariable(1, 1);
  s.model.piecewiseRelations.emplace_back(y, x, std::vector<double>{0, 1, 2, 3}, std::vector<double>{0, 1, 1, 0});
  EXPECT_EQ(s.run(), 2u);
  EXPECT_EQ(s.model.piecewiseRelations[0].argument, kDeletedIndex);
  // Segment 1 crosses 1 at x = 1, segment 2 is flat at 1 (x = w in [1, 2]),
  // segment 3 crosses at x = 2.
  ASSERT_EQ(s.model.nbVariables, 6u);
  // Layout after the run: 0 is x, 1 is y, 2 and 3 are the binaries of segments 1 and 2, 4 is the
  // position w inside the flat segment, and 5 is the binary of segment 3.
  const std::uint64_t w = 4;
  EXPECT_FALSE(s.model.domain.integer[w]);
  EXPECT_EQ(s.model.domain.lowerBounds[w], 1.0);
  EXPECT_EQ(s.model.domain.upperBounds[w], 2.0);
  ASSERT_EQ(s.model.quadraticEqs.size(), 1u);
  ASSERT_EQ(s.model.linearEqs.size(), 1u);
  // Exactly one segment is chosen, so w is missing here. At x = 1 and x = 2 two segments touch and
  // either choice describes the same x.
  EXPECT_EQ(s.model.linearEqs[0].termsToString(), " + x2 + x3 + x5");
  EXPECT_EQ(s.model.linearEqs[0].constant, -1.0);
  // The flat segment with w = 1.5 holds x = 1.5, the last crossing x = 2;
  // x = 2.5 is on neither.
  std::vector<double> point = {1.5, 1.0, 0.0, 1.0, 1.5, 0.0};
  EXPECT_NEAR(s.model.quadraticEqs[0].evaluate(point), 0.0, 1e-12);
  // With its binary at 0 the position w drops out of the row, so any value in [1, 2] would do.
  point = {2.0, 1.0, 0.0, 0.0, 1.0, 1.0};
  EXPECT_NEAR(s.model.quadraticEqs[0].evaluate(point), 0.0, 1e-12);
  point[0] = 2.5;
  // The chosen crossing gives 2 while x is 2.5, hence 2 - 2.5 = -0.5.
  EXPECT_NEAR(s.model.quadraticEqs[0].evaluate(point), -0.5, 1e-12);
}

TEST(FixedVariablesRemoverTest, CloneKeepsTheRunState) {
  State s;
  const std::uint64_t v = s.model.addFloatVariable(2, 2);
  s.useInObjective({v});
  s.run();
  const std::unique_ptr<PresolveAction> copy = s.action.clone();
  // The cast to a reference throws when the copy has another type, so a clone that returned some
  // other action would fail here.
  const auto& remover = dynamic_cast<const FixedVariablesRemover&>(*copy);
  EXPECT_EQ(remover.code, "VFIX");
  // The comparison works because the one variable has been given a value; an entry left at NaN
  // would differ from its own copy.
  EXPECT_EQ(remover.values, s.action.values);
  EXPECT_EQ(remover.variableCount, 1u);
  EXPECT_EQ(remover.executions, 1u);
  EXPECT_FALSE(remover.repeat);
}

// ---------------------------------------------------------------- oracle
//
// Random small models: integer variables over a few values (some fixed),
// every relation kind over integer arguments, results continuous (free, so
// that the relation defines them, or fixed), a linear row and a linear
// objective. The brute force enumerates every integer variable (the
// binaries the remover creates included) and completes the continuous
// ones through the relations and equality rows that define them.

constexpr double kTolerance = 1e-6;

// The field that carries the deletion mark depends on the relation's kind: the result for kinds
// with operands, factor1 for those with factors, the argument for the rest. The branches are
// chosen at compile time, so a kind need not have the other fields.
bool isDeleted(const auto& r) {
  if constexpr (requires { r.operands; }) {
    return r.result == kDeletedIndex;
  } else if constexpr (requires { r.factor1; }) {
    return r.factor1 == kDeletedIndex;
  } else {
    return r.argument == kDeletedIndex;
  }
}

// The defined value of `unknown` through an equality row linear in it,
// other unknowns at `fill`: NaN when the row does not depend on it.
template <class Row>
double solveRow(Row& row, std::vector<double>& point, std::uint64_t unknown) {
  // Evaluating writes the trial value into point, which is why the row and the point are not
  // const.
  const auto value = [&](double t) {
    point[unknown] = t;
    return row.evaluate(point);
  };
  const double g0 = value(0.0), g1 = value(1.0);
  // Puts the unknown back to NaN, so the caller still sees it as open and decides itself whether
  // to store the result.
  point[unknown] = std::nan("");
  if (!std::isfinite(g0) || !std::isfinite(g1) || g1 == g0) return std::nan("");
  // A linear row is g0 + (g1 - g0) t, which is 0 at this t. For 2 t - 6 the probes give -6 and -4,
  // so t = 6 / 2 = 3. Other unknowns still at NaN make the probes NaN and are refused above.
  return -g0 / (g1 - g0);
}

std::vector<std::uint64_t> rowVariables(const SparseLinearFunction& f) { return f.indices; }
std::vector<std::uint64_t> rowVariables(const SparseQuadraticFunction& f) {
  // Takes the first nbLinear entries as the linear part. A variable can come up several times, in
  // the linear part and in products, so callers have to drop duplicates.
  std::vector<std::uint64_t> v(f.linearVariables.begin(), f.linearVariables.begin() + f.nbLinear);
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    v.push_back(f.quadFirst[t]);
    v.push_back(f.quadSecond[t]);
  }
  return v;
}

// Fills the continuous variables of `point` (NaN on entry).
void complete(FactoredModel& m, std::vector<double>& point) {
  // Reads point by reference, so a value set earlier in the same pass already counts as known for
  // the relations and rows that follow.
  const auto known = [&](std::uint64_t v) { return !std::isnan(point[v]); };
  for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
    if (!known(v) && m.domain.lowerBounds[v] == m.domain.upperBounds[v]) point[v] = m.domain.lowerBounds[v];
  }
  // A value that comes out NaN stays unknown: the passes are bounded.
  for (std::uint64_t pass = 0, progress = 1; progress != 0 && pass <= m.nbVariables; ++pass) {
    progress = 0;
    m.visitRelationKinds([&](auto& relations) {
      for (auto& r : relations) {
        if (isDeleted(r)) continue;
        if constexpr (requires { r.operands; }) {
          // A result that already has a value is not recomputed. Whether it agrees with the
          // operands is left to feasible, which would otherwise have nothing to test.
          if (!known(r.result) && std::all_of(r.operands.begin(), r.operands.end(), known)) {
            r.computeValue(point, r.result, m.domain);
            progress = 1;
          }
        } else if constexpr (requires { r.factor1; }) {
          if (!known(r.result) && known(r.factor1) && known(r.factor2)) {
            r.computeValue(point, r.result, m.domain);
            progress = 1;
          }
        } else {
          if (!known(r.result) && known(r.argument)) {
            r.computeValue(point, r.result, m.domain);
            progress = 1;
          }
        }
      }
    });
    const auto solveRows = [&](auto& rows) {
      for (auto& row : rows) {
        // A NaN constant marks a removed row, here and in feasible.
        if (std::isnan(row.constant)) continue;
        std::vector<std::uint64_t> unknowns;
        for (const std::uint64_t v : rowVariables(row)) {
          if (!known(v) && std::find(unknowns.begin(), unknowns.end(), v) == unknowns.end()) unknowns.push_back(v);
        }
        if (unknowns.empty()) continue;
        // Unknowns the row does not depend on at this point take their
        // lower bound; one that it does is solved for.
        std::vector<std::uint64_t> active;
        for (const std::uint64_t u : unknowns) {
          // Probes one unknown with the others at their lower bounds. In the row x2 + x4 x3 + 2 x5
          // - x of the segment test, with x3 = 0, the position x4 has no influence and is sorted
          // out this way.
          for (const std::uint64_t w : unknowns) point[w] = w == u ? std::nan("") : m.domain.lowerBounds[w];
          if (!std::isnan(solveRow(row, point, u))) active.push_back(u);
        }
        // The probes left lower bounds behind; they must go before the next decision, or unknowns
        // that were not settled would look known.
        for (const std::uint64_t w : unknowns) point[w] = std::nan("");
        // One equation cannot settle two values, so the row waits until another relation or row
        // has determined one of them.
        if (active.size() > 1) continue;
        for (const std::uint64_t w : unknowns) {
          if (std::find(active.begin(), active.end(), w) == active.end()) point[w] = m.domain.lowerBounds[w];
        }
        // Runs after the inactive unknowns have been filled in, since the row evaluates to NaN
        // while one of them is open. The solution may lie outside its domain; feasible rejects it
        // then.
        if (active.size() == 1) point[active[0]] = solveRow(row, point, active[0]);
        progress = 1;
      }
    };
    // Equality rows define values, inequalities do not; the latter are just checked in feasible.
    solveRows(m.linearEqs);
    solveRows(m.quadraticEqs);
  }
}

bool feasible(FactoredModel& m, std::vector<double>& point) {
  for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
    const double x = point[v];
    const double scale = std::max(1.0, std::fabs(x));
    // A variable that complete could not determine is NaN and makes the point infeasible. The
    // slack grows with the value: at 50 it is 5e-5, below magnitude 1 it stays 1e-6.
    if (std::isnan(x) || x < m.domain.lowerBounds[v] - kTolerance * scale ||
        x > m.domain.upperBounds[v] + kTolerance * scale) {
      return false;
    }
  }
  // The checks run inside callbacks, which cannot return from this function, so the outcome is
  // gathered here.
  bool ok = true;
  m.visitRelationKinds([&](auto& relations) {
    for (auto& r : relations) {
      if (!ok || isDeleted(r)) continue;
      const double residual = r.evaluate(point);
      // Written as a negated comparison so that a NaN residual counts as a violation; with > it
      // would slip through.
      if (!(std::fabs(residual) <= 1e-5)) ok = false;
    }
  });
  const auto check = [&](auto& rows, bool equality) {
    for (auto& row : rows) {
      if (std::isnan(row.constant)) continue;
      const double g = row.evaluate(point);
      if (!(equality ? std::fabs(g) <= 1e-5 : g <= 1e-5)) ok = false;
    }
  };
  check(m.linearEqs, true);
  check(m.linearIneqs, false);
  check(m.quadraticEqs, true);
  check(m.quadraticIneqs, false);
  return ok;
}

struct BruteForce {
  // Sorted by the set, so two models can be compared whatever order their points were found in.
  std::set<std::vector<double>> projections;  // onto the first `original` integer variables
  double optimum = kInf;
  // Set when the enumeration would be too large; projections and optimum then say nothing about
  // the model.
  bool skipped = false;
};

// Enumerates the integer variables; the projection keeps the integer
// variables below `original`.
BruteForce solve(FactoredModel& m, std::uint64_t original) {
  BruteForce result;
  std::vector<std::uint64_t> integers;
  // Kept as a double, because a turn counter with bounds near 1e15 would overflow an integer
  // product at once.
  double combinations = 1;
  for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
    if (!m.domain.integer[v]) continue;
    integers.push_back(v);
    // A domain [lo, hi] holds hi - lo + 1 integers, so [-2, 1] counts 4.
    combinations *= m.domain.upperBounds[v] - m.domain.lowerBounds[v] + 1;
  }
  if (combinations > 40000) {
    result.skipped = true;
    return result;
  }
  // Continuous variables stay NaN here, which is how complete recognises what it has to fill in.
  std::vector<double> assignment(m.nbVariables, std::nan(""));
  std::function<void(std::size_t)> descend = [&](std::size_t k) {
    if (k == integers.size()) {
      // A copy, because complete writes continuous values that must not leak into the next
      // assignment.
      std::vector<double> point = assignment;
      complete(m, point);
      if (!feasible(m, point)) return;
      std::vector<double> projection;
      for (const std::uint64_t v : integers) {
        // The integers are visited by rising index and those added by the remover come after the
        // original ones, so the same position means the same variable before and after the runs.
        if (v < original) projection.push_back(point[v]);
      }
      result.projections.insert(projection);
      result.optimum = std::min(result.optimum, m.objective.constant + m.objective.evaluate(point).sum);
      return;
    }
    const std::uint64_t v = integers[k];
    // Steps of 1 from the lower bound assume that the bounds of an integer variable are themselves
    // integers.
    for (double x = m.domain.lowerBounds[v]; x <= m.domain.upperBounds[v]; ++x) {
      assignment[v] = x;
      descend(k + 1);
    }
    assignment[v] = std::nan("");
  };
  descend(0);
  return result;
}

// Text of the whole model for failure messages, rows in their stored form with the constant first.
// It has to be taken before a run to show the original, since the remover changes the model in
// place.
std::string describe(FactoredModel& m) {
  std::ostringstream out;
  for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
    out << "x" << v << (m.domain.integer[v] ? " int [" : " float [") << m.domain.lowerBounds[v] << ", "
        << m.domain.upperBounds[v] << "]\n";
  }
  m.writeRelations(out);
  out << "\n";
  for (const SparseLinearIneq& row : m.linearIneqs) out << row.constant << row.termsToString() << " <= 0\n";
  for (const SparseLinearEq& row : m.linearEqs) out << row.constant << row.termsToString() << " = 0\n";
  const auto quadratic = [&](const SparseQuadraticFunction& f, const char* sense) {
    out << f.constant;
    for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
      out << " + " << f.quadCoefficients[t] << " x" << f.quadFirst[t] << " x" << f.quadSecond[t];
    }
    for (std::uint64_t k = 0; k < f.nbLinear; ++k) out << " + " << f.linearCoefficients[k] << " x" << f.linearVariables[k];
    out << sense << "\n";
  };
  for (const SparseQuadraticEq& row : m.quadraticEqs) quadratic(row, " = 0");
  for (const SparseQuadraticIneq& row : m.quadraticIneqs) quadratic(row, " <= 0");
  out << "objective " << m.objective.constant;
  for (std::uint64_t k = 0; k < m.objective.nbLinear; ++k) {
    out << " + " << m.objective.linearCoefficients[k] << " x" << m.objective.linearVariables[k];
  }
  return out.str();
}

struct Generator {
  std::mt19937_64 random;
  // The standard fixes the sequence of mt19937_64 for a given seed, so the seed printed with a
  // failure brings the instance back.
  explicit Generator(std::uint64_t seed) : random(seed) {}
  // Returns 0 to n - 1 and needs n > 0. The plain remainder avoids the standard distributions,
  // whose results differ between libraries.
  int below(int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  // Builds one instance into m.
  void build(FactoredModel& m) {
    std::vector<std::uint64_t> ints;
    // Two to four integers of at most four values each and at most four comparison binaries give
    // no more than 4^4 * 2^4 = 4096 assignments, under solve's limit of 40000. Larger counts come
    // from integers the remover adds.
    const int nInt = 2 + below(3);
    for (int i = 0; i < nInt; ++i) {
      const double lo = -2 + below(3);
      const double hi = lo + below(4);
      if (chance(35)) {
        const double v = lo + below(static_cast<int>(hi - lo) + 1);
        ints.push_back(m.addIntVariable(v, v));
      } else {
        ints.push_back(m.addIntVariable(lo, hi));
      }
    }
    const auto anyInt = [&] { return ints[below(static_cast<int>(ints.size()))]; };
    // A sample value of x from its domain.
    const auto sample = [&](std::uint64_t x) {
      // Draws an integer between the bounds, both included; a fixed variable gives below(1) = 0
      // and so its own value.
      return m.domain.lowerBounds[x] + below(static_cast<int>(m.domain.upperBounds[x] - m.domain.lowerBounds[x]) + 1);
    };
    // A free continuous result, or one fixed at `value` (sometimes moved
    // off it).
    const auto result = [&](double value, bool mayFix) {
      // The value was computed from sampled arguments, so fixing at it can usually be met, while
      // the shift by 1 in a fifth of the cases also yields instances without a solution. Values
      // that are not finite or reach 50 in magnitude, such as 3^4 = 81, leave the result free.
      if (mayFix && chance(40) && std::isfinite(value) && std::fabs(value) < 50) {
        const double v = chance(20) ? value + 1 : value;
        return m.addFloatVariable(v, v);
      }
      return m.addFloatVariable(-50, 50);
    };
    std::vector<std::uint64_t> used = ints;
    const int nRel = 2 + below(3);
    for (int k = 0; k < nRel; ++k) {
      const std::uint64_t x = anyInt();
      // One point of x from which the result's value is derived. Each relation samples anew, so
      // fixed results of two relations may contradict each other even without the shift.
      const double x0 = sample(x);
      switch (below(10)) {
        case 0:
        case 1: {
          const bool isMin = below(2) == 0;
          std::vector<std::uint64_t> operands;
          for (int j = 1 + below(3); j > 0; --j) operands.push_back(anyInt());
          std::sort(operands.begin(), operands.end());
          // unique removes neighbours that are equal, so the sort has to come first; repeated
          // draws could otherwise list an operand twice.
          operands.erase(std::unique(operands.begin(), operands.end()), operands.end());
          // In half the cases the constant is neutral, infinite on the side that cannot win;
          // otherwise it lies in -1 to 2 and may decide the result.
          const double c = chance(50) ? (isMin ? kInf : -kInf) : -1 + below(4);
          double v = c;
          for (const std::uint64_t o : operands) v = isMin ? std::min(v, sample(o)) : std::max(v, sample(o));
          const std::uint64_t y = result(v, true);
          used.push_back(y);
          if (isMin) {
            MinRelation r(y, operands, c);
            m.addMinRelation(r);
          } else {
            MaxRelation r(y, operands, c);
            m.addMaxRelation(r);
          }
          break;
        }
        case 2: {
          // The integers stay within -2 to 3, so the breakpoints from -3 to 3 cover each argument;
          // equal neighbouring heights in Y give flat segments.
          std::vector<double> X = {-3, -1, 0, 2, 3};
          std::vector<double> Y;
          for (int j = 0; j < 5; ++j) Y.push_back(-2 + below(5));
          PiecewiseLinearFunction f(X, Y);
          const std::uint64_t y = result(f.evaluate(x0), true);
          used.push_back(y);
          m.piecewiseRelations.emplace_back(y, x, X, Y);
          break;
        }
        case 3: {
          const double fixedAt = below(2);
          const std::uint64_t b = chance(40) ? m.addIntVariable(fixedAt, fixedAt) : m.addIntVariable(0, 1);
          // The threshold 0.5 lies between integers: x == 0.5 is then false for each x, and x <=
          // 0.5 means x <= 0.
          const double v = chance(20) ? 0.5 : -2 + below(5);
          m.addComparisonRelation(b, x, static_cast<std::uint16_t>(below(3)), v);
          used.push_back(b);
          break;
        }
        case 4: {
          const std::uint64_t y = result(std::fabs(x0), true);
          m.addAbsRelation(y, x);
          used.push_back(y);
          break;
        }
        case 5: {
          const std::vector<double> exponents = {2.0, 3.0, 0.5, 4.0};
          const int which = below(5);
          if (which == 4) {
            const double p = exponents[below(4)];
            // Here 4 selects the power in forwardValue and p is its exponent; the branch below
            // passes 0 in that place.
            const std::uint64_t y = result(UnaryRelation::forwardValue(4, x0, p), true);
            m.addPowerRelation(y, x, p);
            used.push_back(y);
          } else {
            const auto kind = static_cast<UnaryKind>(which);
            const std::uint64_t y = result(UnaryRelation::forwardValue(static_cast<std::int16_t>(which), x0, 0), true);
            m.addUnaryRelation(y, x, kind);
            used.push_back(y);
          }
          break;
        }
        case 6: {
          // Trigonometric results start out free, so the 0 is unused. They can still become fixed
          // during the runs when x is.
          const std::uint64_t y = result(0, false);
          m.addTrigoRelation(y, x, static_cast<std::int16_t>(below(3)));
          used.push_back(y);
          break;
        }
        case 7: {
          const std::uint64_t y = result(x0 * x0 * x0, true);
          m.addOddPowerRelation(y, x, 1);
          used.push_back(y);
          break;
        }
        case 8: {
          const double c = -2 + below(5);
          // y = c / x0 satisfies x y = c at the sample; at x0 = 0 the quotient does not exist and
          // 1 takes its place.
          const std::uint64_t y = result(x0 != 0 ? c / x0 : 1.0, true);
          m.addProductRelation(x, y, c);
          used.push_back(y);
          break;
        }
        default: {
          const std::uint64_t w = anyInt();
          // Skips the round instead of building a square through the bilinear relation, so a model
          // can have fewer than nRel relations.
          if (w == x) break;
          const std::uint64_t z = result(x0 * sample(w), true);
          m.addBilinearRelation(z, x, w);
          used.push_back(z);
          break;
        }
      }
    }
    if (chance(50)) {
      const std::uint64_t a = used[below(static_cast<int>(used.size()))];
      const std::uint64_t b = used[below(static_cast<int>(used.size()))];
      if (a != b) m.addLinearIneq2(-2 + below(5), a, -2 + below(5), b, -below(4));
    }
    if (chance(30)) {
      // a b + c d + e <= 0 over any of the variables.
      QuadraticExpression row;
      const auto any = [&] { return used[below(static_cast<int>(used.size()))]; };
      // The two draws may hit the same variable, which gives a square term.
      row.addQuadraticTerm(-2 + below(5), any(), any());
      row.addLinearTerm(-2 + below(5), any());
      row.constant = -below(6);
      m.addQuadraticIneq(row, false);
    }
    QuadraticExpression objective;
    // Lists each integer and each result once, with a coefficient from -3 to 3; 0 can occur as
    // well. A wrongly fixed continuous result thus tends to show in the optimum, which the
    // projections alone would miss.
    for (const std::uint64_t v : used) objective.linearTerms.push_back({v, static_cast<double>(-3 + below(7))});
    m.objective = SparseQuadraticFunction(objective);
    // Comes last, once the quadratic row and the objective are both in place.
    m.prepareQuadraticFunctions();
  }
};

TEST(FixedVariablesRemoverTest, OracleKeepsTheFeasibleSetAndTheOptimum) {
  int compared = 0, infeasible = 0, skipped = 0, inconsistent = 0, grown = 0, reduced = 0;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    State s;
    Generator(seed).build(s.model);
    const std::uint64_t original = s.model.nbVariables;
    const std::string before = describe(s.model);
    // Has to be computed before the first run, which alters bounds, rows and relations of this
    // same model.
    const BruteForce expected = solve(s.model, original);
    // Fixed values reach the rows in the next run; two runs leave nothing
    // fixed behind.
    // Values fixed by a handler reach the rows in the next run; the runs
    // come to a point where nothing is left to fix.
    reduced += s.run() > 0;
    int runs = 1;
    while (s.model.domain.consistent && runs < 10 && s.run() > 0) ++runs;
    EXPECT_LT(runs, 10) << "seed " << seed << " never settles:\n" << before;
    grown += s.model.nbVariables > original;
    if (expected.skipped) {
      ++skipped;
      continue;
    }
    if (!s.model.domain.consistent) {
      ++inconsistent;
      // Declaring the model inconsistent is right just when the enumeration found no feasible
      // point.
      EXPECT_TRUE(expected.projections.empty()) << "seed " << seed << " made inconsistent:\n" << before;
      continue;
    }
    const BruteForce got = solve(s.model, original);
    // Added integers can push the reduced model over the limit even though the original was under
    // it.
    if (got.skipped) {
      ++skipped;
      continue;
    }
    ++compared;
    // Counts models without a solution whose inconsistency the runs did not notice; the equality
    // below then requires the reduced model to have none either.
    if (expected.projections.empty()) ++infeasible;
    // The sets can be compared exactly: projections hold enumerated integers, without rounding
    // from the continuous part.
    EXPECT_EQ(got.projections, expected.projections) << "seed " << seed << "\nbefore:\n" << before << "\nafter:\n"
                                                     << describe(s.model);
    if (!expected.projections.empty()) {
      // Without a feasible point both optima are infinite and their difference is NaN, which the
      // check would refuse; hence the condition.
      EXPECT_NEAR(got.optimum, expected.optimum, 1e-6) << "seed " << seed << "\n" << before;
    }
  }
  // The instances reach the handlers: fixings in almost all, new
  // variables in a good share.
  EXPECT_GE(reduced, 250);
  // These floors keep the oracle meaningful: if the generated models stopped reaching the
  // handlers, the comparisons above would pass without testing much.
  EXPECT_GE(grown, 30);
  EXPECT_GE(compared, 200);
  EXPECT_GE(infeasible + inconsistent, 10);
  EXPECT_LE(skipped, 15);
}

}  // namespace fixed_variables_remover_test
}  // namespace vorlan
