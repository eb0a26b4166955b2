// The min, max and abs presolver on small models whose outcome is known,
// and the postsolve of its relaxations.
#include "nonlinear/minlp/presolve/reformulations/MinMaxAbsPresolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"

#include "../PresolveTestSupport.h"

namespace vorlan::MinMaxAbsPresolverTest {

using presolve_test_support::PresolveState;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool absDeleted(const FactoredModel& m) { return m.absRelations.front().result == kDeletedIndex; }

// y = |x| with x in [lo, hi], y in [yLo, 10]; y in the row y <= 8 (free to
// decrease), and in the objective (minimised) with coefficient `cost`.
struct AbsCase {
  const char* name;
  double lo, hi, yLo;
  double cost;
  bool deleted;
  std::size_t equalities, inequalities;
};

TEST(MinMaxAbsPresolverTest, AbsRelations) {
  const AbsCase cases[] = {
      {"x >= 0: y = x", 2, 5, 0, 0, true, 1, 1},
      {"x <= 0: y = -x", -3, 0, 0, 0, true, 1, 1},
      {"mixed sign, y free to decrease: y >= x, y >= -x", -1, 1, 0, 0, true, 0, 3},
      {"mixed sign, lo(y) above 0: kept", -1, 1, 0.5, 0, false, 0, 1},
      {"mixed sign, y minimised: y >= x, y >= -x", -1, 1, 0, 1, true, 0, 3},
      {"mixed sign, y minimised, lo(y) above 0: kept", -1, 1, 0.5, 1, false, 0, 1},
      {"mixed sign, y maximised: kept", -1, 1, 0, -1, false, 0, 1},
  };
  for (const AbsCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    const std::uint64_t x = s.model.addFloatVariable(c.lo, c.hi);
    const std::uint64_t y = s.model.addFloatVariable(c.yLo, 10);
    s.model.addAbsRelation(y, x);
    s.model.addLinearIneq(LinearExpression{{{y, 1.0}}, -8});
    if (c.cost != 0) {
      QuadraticExpression objective;
      objective.addTerm(y, c.cost);
      s.model.objective.assign(objective);
    }
    s.model.finalize();
    MinMaxAbsPresolver action;
    action.apply(s.start(), 0);
    EXPECT_EQ(absDeleted(s.model), c.deleted);
    EXPECT_EQ(action.reductions, c.deleted ? 1u : 0u);
    EXPECT_EQ(s.model.linearEqs.size(), c.equalities);
    EXPECT_EQ(s.model.linearIneqs.size(), c.inequalities);
  }
}

// The objective is a direction like any row: a min result the objective
// pushes up, a max or abs result it pushes down, is relaxed; the other
// direction, a quadratic term or a second row pushing the other way keeps
// the relation. z = op(x1, x2) (or z = |x1|) with x1 in [-2, 3], x2 in
// [-1, 4], z in [-10, 10] (abs: [0, 10]), the objective `cost` z plus
// `square` z^2, and for `againstRow` a row pushing z against the relaxation.
TEST(MinMaxAbsPresolverTest, ObjectiveDirectionDecidesTheRelaxation) {
  enum class Op { kMin, kMax, kAbs };
  struct Case {
    const char* name;
    Op op;
    double cost, square;
    bool againstRow;
    bool relaxed;
  };
  const Case cases[] = {
      {"min maximised", Op::kMin, -1, 0, false, true},
      {"min minimised", Op::kMin, 1, 0, false, false},
      {"max minimised", Op::kMax, 1, 0, false, true},
      {"max maximised", Op::kMax, -1, 0, false, false},
      {"abs minimised", Op::kAbs, 2, 0, false, true},
      {"abs maximised", Op::kAbs, -2, 0, false, false},
      {"max minimised, squared too", Op::kMax, 1, 1, false, false},
      {"max minimised, a row pushing it up", Op::kMax, 1, 0, true, false},
      {"min maximised, a row pushing it down", Op::kMin, -1, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    const std::uint64_t x1 = s.model.addFloatVariable(-2, 3);
    const std::uint64_t x2 = s.model.addFloatVariable(-1, 4);
    const std::uint64_t z = s.model.addFloatVariable(c.op == Op::kAbs ? 0 : -10, 10);
    if (c.op == Op::kMin) {
      MinRelation r(z, {x1, x2});
      s.model.addMinRelation(r);
    } else if (c.op == Op::kMax) {
      MaxRelation r(z, {x1, x2});
      s.model.addMaxRelation(r);
    } else {
      s.model.addAbsRelation(z, x1);
    }
    // A min result relaxed to z <= x_i must not be pushed down by a row:
    // -z - 5 <= 0 is; the others must not be pushed up: z - 5 <= 0 is.
    if (c.againstRow) s.model.addLinearIneq(LinearExpression{{{z, c.op == Op::kMin ? 1.0 : -1.0}}, -5});
    QuadraticExpression objective;
    objective.addTerm(z, c.cost);
    if (c.square != 0) objective.addQuadraticTerm(c.square, z, z);
    s.model.objective.assign(objective);
    s.model.finalize();
    MinMaxAbsPresolver action;
    action.apply(s.start(), 0);
    const bool deleted = c.op == Op::kMin   ? s.model.minRelations.front().result == kDeletedIndex
                         : c.op == Op::kMax ? s.model.maxRelations.front().result == kDeletedIndex
                                            : absDeleted(s.model);
    EXPECT_EQ(deleted, c.relaxed);
    EXPECT_EQ(s.postsolve.size(), c.relaxed ? 1u : 0u);
  }
}

// A floor of the objective that its known lower bound states (the graph's
// presolve writes the bound it learns of the objective's expression as a
// constraint: total >= 0 under the spread P (max(load) - min(load))) locks
// nothing more than the bound does: z = op(x1, x2) with x1 in [-2, 3], x2
// in [-1, 4], z in [-10, 10], the objective cost z + x1 and the floor
// -(cost z + x1) + L <= 0. Relaxed where the domain's objective lower bound
// is L or above, kept where the floor passes it or another row pushes z
// against the relaxation.
TEST(MinMaxAbsPresolverTest, AFloorTheObjectivesBoundStatesLocksNothing) {
  struct Case {
    const char* name;
    bool isMin;
    double floor, known;
    bool againstRow;
    bool relaxed;
  };
  const Case cases[] = {
      {"min maximised beside its stated floor", true, -12, -12, false, true},
      {"max minimised beside its stated floor", false, -7, -3, false, true},
      {"min maximised beside a floor above its bound", true, -12, -13, false, false},
      {"min maximised beside a floor and an unbounded objective", true, -12, -kInf, false, false},
      {"max minimised beside its stated floor and a row pushing it up", false, -7, -3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    const std::uint64_t x1 = s.model.addFloatVariable(-2, 3);
    const std::uint64_t x2 = s.model.addFloatVariable(-1, 4);
    const std::uint64_t z = s.model.addFloatVariable(-10, 10);
    const double cost = c.isMin ? -1.0 : 1.0;
    if (c.isMin) {
      MinRelation r(z, {x1, x2});
      s.model.addMinRelation(r);
    } else {
      MaxRelation r(z, {x1, x2});
      s.model.addMaxRelation(r);
    }
    s.model.addLinearIneq(LinearExpression{{{x1, -1.0}, {z, -cost}}, c.floor});
    if (c.againstRow) s.model.addLinearIneq(LinearExpression{{{z, c.isMin ? 1.0 : -1.0}}, -5});
    QuadraticExpression objective;
    objective.addTerm(x1, 1.0);
    objective.addTerm(z, cost);
    s.model.objective.assign(objective);
    s.model.finalize();
    s.model.domain.objectiveLowerBound = c.known;
    MinMaxAbsPresolver action;
    action.apply(s.start(), 0);
    const bool deleted = c.isMin ? s.model.minRelations.front().result == kDeletedIndex
                                 : s.model.maxRelations.front().result == kDeletedIndex;
    EXPECT_EQ(deleted, c.relaxed);
    EXPECT_EQ(s.postsolve.size(), c.relaxed ? 1u : 0u);
  }
}

// The relaxation maps back: a point of the rows y >= x, y >= -x with y
// above |x| returns with y = |x|, feasible on the original.
TEST(MinMaxAbsPresolverTest, RelaxedAbsIsRecomputed) {
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(-1, 1);
  const std::uint64_t y = s.model.addFloatVariable(0, 10);
  s.model.addAbsRelation(y, x);
  s.model.addLinearIneq(LinearExpression{{{y, 1.0}}, -8});
  s.model.finalize();
  const auto original = s.model.clone([] { return false; });
  MinMaxAbsPresolver action;
  action.apply(s.start(), 0);
  ASSERT_TRUE(absDeleted(s.model));
  s.presolver->cleanUpModel();
  std::vector<double> point{-0.5, 6.0};
  ASSERT_TRUE(isFeasiblePoint(s.model, point, 1e-9));
  ASSERT_TRUE(s.postsolve.postsolveChecked(s.model, *original, point, 1e-9));
  EXPECT_EQ(point[y], 0.5);
  EXPECT_EQ(point[x], -0.5);
}

// A relaxed result the objective reads maps back onto its relation: a
// point of the rows with z above max(x1, x2) returns with z at the maximum,
// whose objective value is never worse.
TEST(MinMaxAbsPresolverTest, RelaxedMinimisedMaxIsRecomputed) {
  PresolveState s;
  const std::uint64_t x1 = s.model.addFloatVariable(-2, 3);
  const std::uint64_t x2 = s.model.addFloatVariable(-1, 4);
  const std::uint64_t z = s.model.addFloatVariable(-10, 10);
  MaxRelation r(z, {x1, x2});
  s.model.addMaxRelation(r);
  QuadraticExpression objective;
  objective.addTerm(z, 1.0);
  s.model.objective.assign(objective);
  s.model.finalize();
  const auto original = s.model.clone([] { return false; });
  MinMaxAbsPresolver action;
  action.apply(s.start(), 0);
  ASSERT_EQ(s.model.maxRelations.front().result, kDeletedIndex);
  s.presolver->cleanUpModel();
  std::vector<double> point{1.5, -0.5, 7.0};
  ASSERT_TRUE(isFeasiblePoint(s.model, point, 1e-9));
  ASSERT_TRUE(s.postsolve.postsolveChecked(s.model, *original, point, 1e-9));
  EXPECT_EQ(point[z], 1.5);
}

// A max of affine terms t1 = x + 1, t2 = 2 - x, t3 = x / 2 - 4 over x in
// [0, 2]: t3 (at most -3) never reaches t1 (at least 1) and is dropped;
// with z used elsewhere only in z <= 2.5 the relation is relaxed instead.
TEST(MinMaxAbsPresolverTest, MaxOfAffineTermsIsSimplified) {
  for (const bool relaxable : {false, true}) {
    SCOPED_TRACE(relaxable);
    PresolveState s;
    const std::uint64_t x = s.model.addFloatVariable(0, 2);
    const std::uint64_t t1 = s.model.addFloatVariable(1, 3);
    const std::uint64_t t2 = s.model.addFloatVariable(0, 2);
    const std::uint64_t t3 = s.model.addFloatVariable(-4, -3);
    const std::uint64_t z = s.model.addFloatVariable(-10, 10);
    s.model.addLinearEq2(1, t1, -1, x, -1);
    s.model.addLinearEq2(1, t2, 1, x, -2);
    s.model.addLinearEq2(1, t3, -0.5, x, 4);
    s.model.addLinearIneq(LinearExpression{{{z, 1.0}}, -2.5});
    if (!relaxable) s.model.addAbsRelation(s.model.addFloatVariable(0, 10), z);  // z in a second relation
    MaxRelation r(z, {t1, t2, t3});
    s.model.addMaxRelation(r);
    s.model.finalize();
    MinMaxAbsPresolver action;
    action.apply(s.start(), 0);
    const MaxRelation& after = s.model.maxRelations.front();
    if (relaxable) {
      EXPECT_EQ(after.result, kDeletedIndex);
      EXPECT_EQ(action.reductions, 1u);
      EXPECT_EQ(s.model.linearIneqs.size(), 4u);  // t_i - z <= 0 for the three terms
      EXPECT_EQ(s.postsolve.size(), 1u);
    } else {
      EXPECT_EQ(after.result, z);
      EXPECT_EQ(after.operands, (std::vector<std::uint64_t>{t1, t2}));
      EXPECT_EQ(action.reductions, 1u);
    }
  }
}

TEST(MinMaxAbsPresolverTest, MinArgumentsAndConstants) {
  struct Case {
    const char* name;
    double x1Lo, x1Hi, x2Lo, x2Hi;
    bool twoOperands;
    double constant;
    // Afterwards:
    bool deleted;
    std::size_t operands;
    bool constantKept;
    std::size_t equalities;
    double zLo, zHi;
  };
  // z = min(x1[, x2][, c]), z in [-10, 10] and in a second relation.
  const Case cases[] = {
      {"constant above an upper bound is dropped; x2 above it too", 0, 3, 4, 6, true, 7, true, 1, false, 1, -10, 10},
      {"one argument below the constant: z = x", 0, 4, 0, 0, false, 5, true, 0, false, 1, -10, 10},
      {"argument above the constant: z = c", 6, 8, 0, 0, false, 5, true, 0, false, 0, 5, 5},
      {"nothing to drop", 0, 4, 1, 5, true, kInf, false, 2, false, 0, -10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    const std::uint64_t x1 = s.model.addFloatVariable(c.x1Lo, c.x1Hi);
    const std::uint64_t x2 = s.model.addFloatVariable(c.x2Lo, c.x2Hi);
    const std::uint64_t z = s.model.addFloatVariable(-10, 10);
    s.model.addAbsRelation(s.model.addFloatVariable(0, 10), z);
    std::vector<std::uint64_t> operands{x1};
    if (c.twoOperands) operands.push_back(x2);
    MinRelation r(z, operands, c.constant);
    s.model.addMinRelation(r);
    s.model.finalize();
    MinMaxAbsPresolver action;
    action.apply(s.start(), 0);
    const MinRelation& after = s.model.minRelations.front();
    EXPECT_EQ(after.result == kDeletedIndex, c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(after.operands.size(), c.operands);
      EXPECT_EQ(after.hasConstant(), c.constantKept);
    }
    EXPECT_EQ(s.model.linearEqs.size(), c.equalities);
    EXPECT_EQ(s.model.domain.lowerBounds[z], c.zLo);
    EXPECT_EQ(s.model.domain.upperBounds[z], c.zHi);
  }
}

// z = max(z, x) says x <= z, whatever the locks.
TEST(MinMaxAbsPresolverTest, SelfOperandBecomesInequality) {
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(0, 4);
  const std::uint64_t z = s.model.addFloatVariable(-10, 10);
  s.model.addLinearEq2(1, z, 1, x, -3);  // locks z both ways
  MaxRelation r(z, {x, z});
  s.model.addMaxRelation(r);
  s.model.finalize();
  MinMaxAbsPresolver action;
  action.apply(s.start(), 0);
  EXPECT_EQ(s.model.maxRelations.front().result, kDeletedIndex);
  ASSERT_EQ(s.model.linearIneqs.size(), 1u);
  const SparseLinearIneq& row = s.model.linearIneqs.front();
  // x - z <= 0.
  EXPECT_EQ(row.indices, (std::vector<std::uint64_t>{x, z}));
  EXPECT_EQ(row.coefficients, (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(s.postsolve.size(), 0u);
}

TEST(MinMaxAbsPresolverTest, ReportsItsReductions) {
  MinlpStatistics statistics;
  MinMaxAbsPresolver action;
  action.reductions = 2;
  action.reportStatistics(statistics.presolve);
  EXPECT_EQ(statistics.presolve.nmma, 2);
}

}  // namespace vorlan::MinMaxAbsPresolverTest
