/*
 * Checks the presolver's index refresh and its domain restrictions on small models, calling the
 * methods directly instead of running a presolve sequence. Each test fills the model, calls
 * start() to build the presolver over it, calls the method under test, then reads the results from
 * the model, the validity flags or the postsolve stack that the two share. The index tests compare
 * occurrence lists as text. The restriction tests walk tables of cases and, where rows are added,
 * evaluate them at chosen points to confirm which values they admit.
 */
#include "nonlinear/minlp/presolve/Presolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"

#include "PresolveTestSupport.h"

namespace vorlan::PresolverTest {

constexpr double kInf = std::numeric_limits<double>::infinity();

using State = presolve_test_support::PresolveState;

using Lists = std::vector<std::vector<FactoredModel::RowOccurrence>>;

// Writes one line per variable, also for an empty list, so two indexes of different length or with
// occurrences in another order give different texts and a failure prints both in readable form.
std::string describe(const Lists& lists) {
  std::ostringstream out;
  for (std::size_t v = 0; v < lists.size(); ++v) {
    out << 'x' << v << ':';
    for (const auto& [i, j] : lists[v]) out << " (" << i << ',' << j << ')';
    out << '\n';
  }
  return out.str();
}

// Random models of linear and quadratic rows: the indexes the refresh
// rebuilds equal those of the model's own builders, list by list, with
// the only-linear bits.
TEST(PresolverTest, RefreshedIndexesMatchTheModelBuilders) {
  // The fixed seed makes the models repeat from run to run, so a failing trial can be found again
  // by the number in its message.
  RandomGenerator rng(20261220);
  for (int trial = 0; trial < 60; ++trial) {
    State s;
    const std::uint64_t n = 2 + rng.below(6);
    for (std::uint64_t v = 0; v < n; ++v) s.model.addFloatVariable(-5.0, 5.0);
    std::ostringstream instance;
    instance << "trial " << trial << ", " << n << " variables\n";
    // Draws are independent, so one row can name the same variable more than once; the indexes
    // have to agree on such rows too.
    const auto term = [&] { return rng.below(static_cast<std::uint32_t>(n)); };
    // The parity of r picks the kind: row 0 is an equality, row 1 an inequality. Every trial
    // therefore has a linear equality, while one with a single row has an empty inequality index.
    for (int r = 0, rows = 1 + static_cast<int>(rng.below(4)); r < rows; ++r) {
      LinearExpression e{{}, -1.0};
      // The coefficients 1, 2, 3 are all positive, so a variable drawn twice cannot cancel out of
      // the row: x2 + 2 x2 is still 3 x2.
      for (int k = 0, terms = 1 + static_cast<int>(rng.below(3)); k < terms; ++k) e.terms.push_back({term(), 1.0 + k});
      instance << (r % 2 ? "ineq" : "eq") << ':';
      for (const auto& t : e.terms) instance << " x" << t.variable;
      instance << '\n';
      if (r % 2) {
        s.model.addLinearIneq(e);
      } else {
        s.model.addLinearEq(e);
      }
    }
    // May draw zero rows, which covers the refresh of quadratic indexes without any quadratic row.
    for (int r = 0, rows = static_cast<int>(rng.below(4)); r < rows; ++r) {
      QuadraticExpression q;
      q.constant = -2.0;
      const std::uint64_t a = term();
      const std::uint64_t b = term();
      const std::uint64_t c = term();
      // The pair is stored with the smaller index first; a equal to b gives a square. When c
      // equals a or b the variable is both linear and quadratic in the row, the situation the
      // only-linear bits have to tell apart.
      q.quadraticTerms = {{std::min(a, b), std::max(a, b), 1.5}};
      q.linearTerms = {{c, 2.0}};
      instance << "quadratic " << (r % 2 ? "ineq" : "eq") << ": x" << a << "*x" << b << " + x" << c << '\n';
      if (r % 2) {
        s.model.addQuadraticIneq(q, false);
      } else {
        s.model.addQuadraticEq(q);
      }
    }
    s.model.prepareQuadraticFunctions();
    s.model.buildLinearOccurrences();
    s.model.buildQuadraticOccurrences();
    // These are copies, not references: the model's own lists are overwritten below, and a
    // reference would compare the refresh with itself.
    const Lists eq = s.model.linearEqOccurrences;
    const Lists ineq = s.model.linearIneqOccurrences;
    const Lists qeq = s.model.quadraticEqOccurrences;
    const Lists qineq = s.model.quadraticIneqOccurrences;
    const std::vector<bool> qeqLinear = s.model.linearInQuadraticEqs;
    const std::vector<bool> qineqLinear = s.model.linearInQuadraticIneqs;
    // Stale contents the refresh must replace.
    for (Lists* lists : {&s.model.linearEqOccurrences, &s.model.linearIneqOccurrences,
                         &s.model.quadraticEqOccurrences, &s.model.quadraticIneqOccurrences}) {
      // Wrong in size and in content: one list where the model has at least two variables, naming
      // a row 9 that no trial has. A refresh that appended to the old lists would keep the entry
      // and fail.
      lists->assign(1, {{9, 9}});
    }
    // The bit vectors are left too short and empty, so the refresh must resize them as well as set
    // the bits.
    s.model.linearInQuadraticEqs.assign(1, false);
    s.model.linearInQuadraticIneqs.clear();
    s.start();
    Presolver& p = *s.presolver;
    // Cleared after start(), since the flags belong to the new presolver and the refresh passes
    // over an index whose flag is set.
    p.linearEqualityIndexValid = p.linearInequalityIndexValid = false;
    p.quadraticEqualityIndexValid = p.quadraticInequalityIndexValid = false;
    p.refreshIndexes();
    EXPECT_EQ(describe(s.model.linearEqOccurrences), describe(eq)) << instance.str();
    EXPECT_EQ(describe(s.model.linearIneqOccurrences), describe(ineq)) << instance.str();
    EXPECT_EQ(describe(s.model.quadraticEqOccurrences), describe(qeq)) << instance.str();
    EXPECT_EQ(describe(s.model.quadraticIneqOccurrences), describe(qineq)) << instance.str();
    EXPECT_EQ(s.model.linearInQuadraticEqs, qeqLinear) << instance.str();
    EXPECT_EQ(s.model.linearInQuadraticIneqs, qineqLinear) << instance.str();
    EXPECT_TRUE(p.linearEqualityIndexValid && p.linearInequalityIndexValid && p.quadraticEqualityIndexValid &&
                p.quadraticInequalityIndexValid);
  }
}

// Only the indexes whose flag is clear are rebuilt.
TEST(PresolverTest, RefreshRebuildsOnlyInvalidIndexes) {
  State s;
  for (int v = 0; v < 3; ++v) s.model.addFloatVariable(0.0, 1.0);
  s.model.addLinearEq(LinearExpression{{{0, 1.0}, {2, 1.0}}, -1.0});
  s.model.addLinearIneq(LinearExpression{{{1, 1.0}}, -1.0});
  // Both lists are emptied but only the equality flag is cleared below, so an inequality list that
  // is still empty afterwards shows that its rebuild was skipped.
  s.model.linearEqOccurrences.clear();
  s.model.linearIneqOccurrences.clear();
  s.start();
  s.presolver->linearEqualityIndexValid = false;
  s.presolver->refreshIndexes();
  // Each pair is (row, position in the row): x2 is the second term of row 0, hence (0,1), and x1
  // keeps an empty list of its own.
  EXPECT_EQ(describe(s.model.linearEqOccurrences), "x0: (0,0)\nx1:\nx2: (0,1)\n");
  EXPECT_TRUE(s.model.linearIneqOccurrences.empty());
}

// A variable is unused when nothing names it: the objective, the four row
// kinds and the relations, each alone.
TEST(PresolverTest, UnusedVariables) {
  State s;
  // x0 to x5 are each named in exactly one place, in the order objective, linear equality, linear
  // inequality, quadratic equality, quadratic inequality, relation; x6 is named nowhere.
  for (int v = 0; v < 7; ++v) s.model.addFloatVariable(-1.0, 1.0);
  QuadraticExpression objective;
  objective.linearTerms = {{0, 1.0}};
  s.model.objective = SparseQuadraticFunction(objective);
  s.model.addLinearEq(LinearExpression{{{1, 1.0}}, -0.5});
  s.model.addLinearIneq(LinearExpression{{{2, 1.0}}, -0.5});
  QuadraticExpression square;
  square.constant = -1.0;
  square.quadraticTerms = {{3, 3, 1.0}};
  s.model.addQuadraticEq(square);
  square.quadraticTerms = {{4, 4, 1.0}};
  s.model.addQuadraticIneq(square, false);
  s.model.prepareQuadraticFunctions();
  s.model.indexObjectiveTerms();
  s.model.indexRelations();
  // The model holds no relation, so the occurrence is entered by hand, after indexRelations() has
  // set up the lists. It is the only thing that names x5.
  s.model.relationOccurrences[5].push_back({3, 0});
  s.model.buildLinearOccurrences();
  s.model.buildQuadraticOccurrences();
  s.start();
  s.presolver->refreshIndexes();
  for (std::uint64_t v = 0; v < 7; ++v) EXPECT_EQ(s.presolver->isVariableUnused(v), v == 6) << "x" << v;
}

// lo, hi and integer describe x before the call, a and b are the two values, and the fields ending
// in 1 are the state expected afterwards.
struct TwoValueCase {
  const char* name;
  double lo, hi;
  bool integer;
  double a, b;
  double lo1, hi1;
  bool integer1, implied1, consistent1;
  // 1 when the binary z is created, else 0; the same number is expected of new variables,
  // postsolve records and equality rows.
  std::uint64_t added;
};

// Restricting to two values: one value fixes, two values inside add a
// binary z with x + (a - b) z - a == 0, none inside is infeasible.
TEST(PresolverTest, RestrictToTwoValues) {
  // In the reversed case a = 7 and b = -3 give x + 10 z - 7 == 0: z = 0 yields 7 and z = 1 yields
  // -3, while the bounds become [-3, 7] whatever the order of the values. x is implied integer
  // there because both values are integral; with 0.5 and 2 it is not.
  const TwoValueCase cases[] = {
      {"equal values fix", 0.0, 5.0, false, 2.0, 2.0, 2.0, 2.0, false, false, true, 0},
      {"binary values inside", 0.0, 1.0, false, 0.0, 1.0, 0.0, 1.0, true, true, true, 1},
      {"integer values inside, reversed", -4.0, 9.0, false, 7.0, -3.0, -3.0, 7.0, true, true, true, 1},
      {"fractional values inside", -4.0, 9.0, false, 0.5, 2.0, 0.5, 2.0, false, false, true, 1},
      {"only a inside, fractional", 0.0, 5.0, false, 1.5, 7.0, 1.5, 1.5, false, false, true, 0},
      {"only b inside, integral", 0.0, 5.0, false, 9.0, 3.0, 3.0, 3.0, true, false, true, 0},
      {"neither inside", 0.0, 5.0, false, 8.0, -2.0, 0.0, 5.0, true, false, false, 0},
      {"an infinite bound", -kInf, kInf, false, -1.0, 1.0, -1.0, 1.0, true, true, true, 1},
  };
  for (const TwoValueCase& c : cases) {
    State s;
    // An uninvolved variable at index 0, so that x is x1 and the added binary becomes x2.
    s.model.addFloatVariable(-1.0, 1.0);
    s.model.addFloatVariable(c.lo, c.hi);
    s.model.domain.integer[1] = c.integer;
    s.start();
    s.presolver->restrictToTwoValues(1, c.a, c.b);
    const FactoredDomain& d = s.model.domain;
    EXPECT_EQ(d.consistent, c.consistent1) << c.name;
    EXPECT_EQ(s.model.nbVariables, 2 + c.added) << c.name;
    EXPECT_EQ(s.postsolve.size(), c.added) << c.name;
    EXPECT_EQ(s.model.linearEqs.size(), c.added) << c.name;
    // An inconsistent model ends the case here, so the bounds and integer fields of such a table
    // entry are not compared.
    if (!c.consistent1) continue;
    EXPECT_EQ(d.lowerBounds[1], c.lo1) << c.name;
    EXPECT_EQ(d.upperBounds[1], c.hi1) << c.name;
    EXPECT_EQ(static_cast<bool>(d.integer[1]), c.integer1) << c.name;
    EXPECT_EQ(static_cast<bool>(s.model.impliedInteger[1]), c.implied1) << c.name;
    // A new equality row makes the equality index stale, so its flag must be cleared; when x is
    // merely fixed the index stays valid.
    EXPECT_EQ(s.presolver->linearEqualityIndexValid, c.added == 0) << c.name;
    if (c.added == 0) continue;
    EXPECT_TRUE(d.isBinary(2)) << c.name;
    EXPECT_EQ(s.presolver->determined.size(), 1u) << c.name;
    ASSERT_NE(dynamic_cast<const NewVariableCleaner*>(&s.postsolve[0]), nullptr) << c.name;
    EXPECT_EQ(dynamic_cast<const NewVariableCleaner&>(s.postsolve[0]).oldCount, 2u) << c.name;
    // z = 0 gives x = a and z = 1 gives x = b; other pairs violate the row.
    SparseLinearEq& row = s.model.linearEqs[0];
    // The two mismatched pairs guard against a row with the roles of a and b swapped: for a = 7, b
    // = -3, the pair x = -3, z = 0 leaves -10 instead of 0.
    for (const auto& [x, z, zero] : {std::tuple{c.a, 0.0, true}, std::tuple{c.b, 1.0, true},
                                     std::tuple{c.b, 0.0, false}, std::tuple{c.a, 1.0, false}}) {
      const double residual = row.evaluate({0.0, x, z});
      EXPECT_EQ(std::abs(residual) < 1e-12, zero) << c.name << " x=" << x << " z=" << z << " residual " << residual;
    }
  }
}

// The expected results agree with reading kind 0 as >=, kind 1 as <= and kind 2 as ==; kind 7
// restricts nothing, yet its relation is deleted too.
struct SelfComparisonCase {
  std::uint16_t kind;
  double v;
  bool consistent;
  double lo, hi;  // the boolean's bounds after
};

// z = (z op v) over z in {0, 1}: the value that satisfies it is fixed,
// none makes the model inconsistent; the relation ends deleted.
TEST(PresolverTest, ResolveSelfComparison) {
  // For kind 1 and v = 0.5, z = 0 makes the comparison true and z = 1 makes it false, so neither
  // value equals its own result and the model is inconsistent. For kind 0 and v = 0.5 both values
  // agree, and z stays free.
  const SelfComparisonCase cases[] = {
      {0, 1.5, true, 0.0, 0.0},  {0, 0.0, true, 1.0, 1.0},   {0, -2.0, true, 1.0, 1.0}, {0, 0.5, true, 0.0, 1.0},
      {0, 1.0, true, 0.0, 1.0},  {1, 1.0, true, 1.0, 1.0},   {1, 3.0, true, 1.0, 1.0},  {1, -0.5, true, 0.0, 0.0},
      {1, 0.5, false, 0.0, 1.0}, {1, 0.0, false, 0.0, 1.0},  {2, 0.0, false, 0.0, 1.0}, {2, 1.0, true, 0.0, 1.0},
      {2, 0.5, true, 0.0, 0.0},  {2, -1.0, true, 0.0, 0.0},  {7, 1.0, true, 0.0, 1.0},
  };
  for (const SelfComparisonCase& c : cases) {
    State s;
    s.model.addIntVariable(0.0, 1.0);
    s.model.addIntVariable(0.0, 1.0);
    // A second relation on the same boolean, with another operand; it must survive when relation 1
    // is resolved.
    s.model.addComparisonRelation(1, 0, 0, 0.5);
    s.model.addComparisonRelation(1, 1, c.kind, c.v);  // operand replaced by the boolean
    s.start();
    s.presolver->resolveSelfComparison(1);
    const std::string name = "kind " + std::to_string(c.kind) + " v " + std::to_string(c.v);
    EXPECT_EQ(s.model.domain.consistent, c.consistent) << name;
    // Deletion marks the entry in place, so the other relations keep their positions.
    EXPECT_EQ(s.model.comparisonRelations[1].argument, kDeletedIndex) << name;
    EXPECT_EQ(s.model.comparisonRelations[1].result, kDeletedIndex) << name;
    EXPECT_EQ(s.model.comparisonRelations[0].argument, 0u) << name;
    if (!c.consistent) continue;
    EXPECT_EQ(s.model.domain.lowerBounds[1], c.lo) << name;
    EXPECT_EQ(s.model.domain.upperBounds[1], c.hi) << name;
  }
}

// added counts the new booleans, one for each of the two equalities; it is 0 when at most one
// value lies in its domain, since fixing a variable or reporting inconsistency then needs no
// boolean.
struct DisjunctionCase {
  const char* name;
  double x, y;
  std::uint64_t added;
  bool consistent;
  double iLo, iHi, jLo, jHi;
};

// i == x or j == y over i in [0, 3] and j in [-2, 2], both integer.
TEST(PresolverTest, ValueDisjunction) {
  const DisjunctionCase cases[] = {
      {"both inside", 1.0, -1.0, 2, true, 0.0, 3.0, -2.0, 2.0},
      {"only y inside", 5.0, 2.0, 0, true, 0.0, 3.0, 2.0, 2.0},
      {"only x inside", 3.0, 7.0, 0, true, 3.0, 3.0, -2.0, 2.0},
      {"neither inside", -1.0, 3.0, 0, false, 0.0, 3.0, -2.0, 2.0},
  };
  for (const DisjunctionCase& c : cases) {
    State s;
    s.model.addIntVariable(0.0, 3.0);
    s.model.addIntVariable(-2.0, 2.0);
    s.start();
    s.presolver->addValueDisjunction(0, c.x, 1, c.y);
    const FactoredDomain& d = s.model.domain;
    EXPECT_EQ(d.consistent, c.consistent) << c.name;
    EXPECT_EQ(s.model.nbVariables, 2 + c.added) << c.name;
    EXPECT_EQ(s.postsolve.size(), c.added) << c.name;
    EXPECT_EQ(s.model.comparisonRelations.size(), c.added) << c.name;
    // The two booleans share a single inequality, so 2 added variables mean 1 row.
    EXPECT_EQ(s.model.linearIneqs.size(), c.added / 2) << c.name;
    // Unlike in the tables above, bounds are compared for the inconsistent case too: they must be
    // left as they were.
    EXPECT_EQ(d.lowerBounds[0], c.iLo) << c.name;
    EXPECT_EQ(d.upperBounds[0], c.iHi) << c.name;
    EXPECT_EQ(d.lowerBounds[1], c.jLo) << c.name;
    EXPECT_EQ(d.upperBounds[1], c.jHi) << c.name;
    if (c.added == 0) continue;
    EXPECT_FALSE(s.presolver->relationIndexValid || s.presolver->linearInequalityIndexValid) << c.name;
    // Enumeration: (i, j) extends to a point satisfying every added item
    // exactly when i == x or j == y.
    for (int i = 0; i <= 3; ++i) {
      for (int j = -2; j <= 2; ++j) {
        bool extends = false;
        // r and t are the added booleans, x2 and x3. All four settings are tried, and the point
        // counts as extendable if one of them meets the inequality and both relations.
        for (int r = 0; r <= 1; ++r) {
          for (int t = 0; t <= 1; ++t) {
            const std::vector<double> point = {double(i), double(j), double(r), double(t)};
            bool satisfied = s.model.linearIneqs[0].evaluate(point) <= 0.0;
            for (auto& relation : s.model.comparisonRelations) satisfied = satisfied && relation.evaluate(point) == 0.0;
            extends = extends || satisfied;
          }
        }
        // Checks both directions: no wanted point is cut off and no other is let in. With x = 1
        // and y = -1, 8 of the 20 points must extend: 5 with i = 1, 4 with j = -1, less the one
        // they share.
        EXPECT_EQ(extends, i == c.x || j == c.y) << c.name << " i=" << i << " j=" << j;
      }
    }
  }
}

}  // namespace vorlan::PresolverTest
