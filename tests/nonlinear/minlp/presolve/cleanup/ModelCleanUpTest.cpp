#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/cleanup/InactiveConstraintsRemover.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan::ModelCleanUpTest {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using State = presolve_test_support::PresolveState;

QuadraticExpression quadratic(double constant, std::vector<QuadraticExpression::LinearTerm> linear,
                              std::vector<QuadraticExpression::QuadraticTerm> terms) {
  QuadraticExpression q;
  q.constant = constant;
  q.linearTerms = std::move(linear);
  q.quadraticTerms = std::move(terms);
  return q;
}

// The model with every index built, then the pass.
Presolver& cleanUp(State& s) {
  s.model.rebuildIndices();
  Presolver& p = s.start();
  p.cleanUpModel();
  return p;
}

struct EqualityRewriteCase {
  const char* name;
  QuadraticExpression row;  // over x0, x1, x2 in [-3, 3]
  std::size_t quadratic, unary, bilinear, product, linear;
  std::string relation;  // toString of the one relation made, if any
};

// Quadratic equalities that state a relation exactly become that relation.
TEST(ModelCleanUpTest, QuadraticEqualitiesBecomeRelations) {
  const EqualityRewriteCase cases[] = {
      {"x*x - y = 0 is y = x^2", quadratic(0.0, {{1, -1.0}}, {{0, 0, 1.0}}), 0, 1, 0, 0, 0, ""},
      {"0.5 x*y - 0.5 w = 0 is w = x*y", quadratic(0.0, {{2, -0.5}}, {{0, 1, 0.5}}), 0, 0, 1, 0, 0, ""},
      {"2 x*y - 6 = 0 is x*y = 3", quadratic(-6.0, {}, {{0, 1, 2.0}}), 0, 0, 0, 1, 0, ""},
      {"x*x - x = 0 stays", quadratic(0.0, {{0, -1.0}}, {{0, 0, 1.0}}), 1, 0, 0, 0, 0, ""},
      {"x*y - x = 0 stays", quadratic(0.0, {{0, -1.0}}, {{0, 1, 1.0}}), 1, 0, 0, 0, 0, ""},
      {"x*x - 2 y = 0 stays", quadratic(0.0, {{1, -2.0}}, {{0, 0, 1.0}}), 1, 0, 0, 0, 0, ""},
      {"x*y - w + 1 = 0 stays", quadratic(1.0, {{2, -1.0}}, {{0, 1, 1.0}}), 1, 0, 0, 0, 0, ""},
      {"2 x*x - 8 = 0 stays", quadratic(-8.0, {}, {{0, 0, 2.0}}), 1, 0, 0, 0, 0, ""},
      {"no quadratic term: a linear equality", quadratic(-1.0, {{0, 1.0}, {2, 2.0}}, {}), 0, 0, 0, 0, 1, ""},
  };
  for (const EqualityRewriteCase& c : cases) {
    State s;
    for (int v = 0; v < 3; ++v) s.model.addFloatVariable(-3.0, 3.0);
    s.model.quadraticEqs.emplace_back(c.row);
    Presolver& p = cleanUp(s);
    EXPECT_EQ(s.model.quadraticEqs.size(), c.quadratic) << c.name;
    EXPECT_EQ(s.model.unaryRelations.size(), c.unary) << c.name;
    EXPECT_EQ(s.model.bilinearRelations.size(), c.bilinear) << c.name;
    EXPECT_EQ(s.model.productRelations.size(), c.product) << c.name;
    EXPECT_EQ(s.model.linearEqs.size(), c.linear) << c.name;
    EXPECT_EQ(p.changed, c.quadratic == 0) << c.name;
    EXPECT_TRUE(p.relationIndexValid && p.quadraticEqualityIndexValid && p.linearEqualityIndexValid) << c.name;
  }
  // The relations' operands.
  State s;
  for (int v = 0; v < 3; ++v) s.model.addFloatVariable(-3.0, 3.0);
  s.model.quadraticEqs.emplace_back(quadratic(0.0, {{1, -1.0}}, {{0, 0, 1.0}}));
  s.model.quadraticEqs.emplace_back(quadratic(0.0, {{2, -0.5}}, {{0, 1, 0.5}}));
  s.model.quadraticEqs.emplace_back(quadratic(-6.0, {}, {{0, 1, 2.0}}));
  cleanUp(s);
  ASSERT_EQ(s.model.unaryRelations.size(), 1u);
  EXPECT_EQ(s.model.unaryRelations[0].result, 1u);
  EXPECT_EQ(s.model.unaryRelations[0].argument, 0u);
  EXPECT_EQ(s.model.unaryRelations[0].kind, static_cast<std::int16_t>(UnaryKind::Square));
  ASSERT_EQ(s.model.bilinearRelations.size(), 1u);
  EXPECT_EQ(s.model.bilinearRelations[0].result, 2u);
  EXPECT_EQ(s.model.bilinearRelations[0].factor1, 0u);
  EXPECT_EQ(s.model.bilinearRelations[0].factor2, 1u);
  ASSERT_EQ(s.model.productRelations.size(), 1u);
  EXPECT_EQ(s.model.productRelations[0].argument, 0u);
  EXPECT_EQ(s.model.productRelations[0].result, 1u);
  EXPECT_EQ(s.model.productRelations[0].constant, 3.0);
  EXPECT_EQ(s.model.relationOccurrences[0].size(), 3u);
}

struct LinearCase {
  const char* name;
  bool equality;
  std::vector<double> coefficients;  // on x0, x1, ...
  double constant;
  std::vector<double> lo, hi;  // the variables' bounds
  bool integer;
  bool kept;
  double lo0, hi0;  // x0 afterwards
  bool consistent;
};

TEST(ModelCleanUpTest, LinearRowsTable) {
  const LinearCase cases[] = {
      {"2 x - 4 <= 0 is x <= 2", false, {2.0}, -4.0, {-5.0}, {5.0}, false, false, -5.0, 2.0, true},
      {"-2 x + 4 <= 0 is x >= 2", false, {-2.0}, 4.0, {-5.0}, {5.0}, false, false, 2.0, 5.0, true},
      {"3 x - 4 <= 0 on an integer is x <= 1", false, {3.0}, -4.0, {-5.0}, {5.0}, true, false, -5.0, 1.0, true},
      {"3 x - 1 <= 0: x <= 1/3 outward", false, {3.0}, -1.0, {-5.0}, {5.0}, false, false, -5.0, 1.0 / 3.0, true},
      {"x + 6 <= 0 crosses the bounds", false, {1.0}, 6.0, {-5.0}, {5.0}, false, false, -5.0, 5.0, false},
      {"fixed equality of value 1e-9 goes", true, {1.0, 1.0}, -3.000000001, {1.0, 2.0}, {1.0, 2.0}, false, false,
       1.0, 1.0, true},
      {"fixed equality of value 1 stays", true, {1.0, 1.0}, -2.0, {1.0, 2.0}, {1.0, 2.0}, false, true, 1.0, 1.0,
       true},
      {"nearly fixed equality, 0 at the lower bounds, stays", true, {1.0}, -1e6, {1e6}, {1e6 + 5e-4}, false, true,
       1e6, 1e6 + 5e-4, true},
      {"nearly fixed inequality, satisfied at the lower bounds, stays", false, {1.0, -1.0}, -1e6, {1e6, 0.0},
       {1e6 + 5e-4, 0.0}, false, true, 1e6, 1e6 + 5e-4, true},
      {"fixed inequality of value -1 goes", false, {1.0, 1.0}, -4.0, {1.0, 2.0}, {1.0, 2.0}, false, false, 1.0, 1.0,
       true},
      {"fixed inequality of value 1 stays", false, {1.0, 1.0}, -2.0, {1.0, 2.0}, {1.0, 2.0}, false, true, 1.0, 1.0,
       true},
      {"fixed inequality of value 5e-6 goes", false, {1.0, 1.0}, -2.999995, {1.0, 2.0}, {1.0, 2.0}, false, false, 1.0,
       1.0, true},
      {"free inequality stays", false, {1.0, 1.0}, -2.0, {0.0, 0.0}, {3.0, 3.0}, false, true, 0.0, 3.0, true},
      {"empty equality of constant 5e-6 goes", true, {}, 5e-6, {0.0}, {1.0}, false, false, 0.0, 1.0, true},
      {"empty equality of constant 1 stays", true, {}, 1.0, {0.0}, {1.0}, false, true, 0.0, 1.0, true},
      {"empty inequality of constant -3 goes", false, {}, -3.0, {0.0}, {1.0}, false, false, 0.0, 1.0, true},
      {"empty inequality of constant 1 stays", false, {}, 1.0, {0.0}, {1.0}, false, true, 0.0, 1.0, true},
  };
  for (const LinearCase& c : cases) {
    State s;
    for (std::size_t v = 0; v < c.lo.size(); ++v) {
      s.model.addFloatVariable(c.lo[v], c.hi[v]);
      s.model.domain.integer[v] = c.integer;
    }
    SparseLinearFunction f;
    f.constant = c.constant;
    for (std::size_t v = 0; v < c.coefficients.size(); ++v) f.addTerm(v, c.coefficients[v]);
    if (c.equality) {
      s.model.linearEqs.emplace_back(f);
    } else {
      s.model.linearIneqs.emplace_back(f);
    }
    cleanUp(s);
    EXPECT_EQ((c.equality ? s.model.linearEqs.size() : s.model.linearIneqs.size()), c.kept ? 1u : 0u) << c.name;
    EXPECT_EQ(s.model.domain.consistent, c.consistent) << c.name;
    if (!c.consistent) continue;
    EXPECT_EQ(s.model.domain.lowerBounds[0], c.lo0) << c.name;
    if (c.hi0 == 1.0 / 3.0 && !c.integer) {
      EXPECT_GE(s.model.domain.upperBounds[0], 1.0 / 3.0) << c.name;
      EXPECT_LE(s.model.domain.upperBounds[0], std::nextafter(1.0 / 3.0, 1.0)) << c.name;
    } else {
      EXPECT_EQ(s.model.domain.upperBounds[0], c.hi0) << c.name;
    }
  }
}

struct QuadraticFixedCase {
  const char* name;
  bool equality;
  QuadraticExpression row;  // over x0 = 2 and x1 = 3
  bool kept;
};

// Quadratic rows whose variables are all fixed go only when they hold;
// quadratic inequalities without a quadratic term move to the linear rows.
TEST(ModelCleanUpTest, QuadraticRowsTable) {
  const QuadraticFixedCase cases[] = {
      {"fixed equality that holds", true, quadratic(-11.0, {{1, 1.0}}, {{0, 0, 0.5}, {0, 1, 1.0}}), false},
      {"fixed equality off by 1", true, quadratic(-10.0, {{1, 1.0}}, {{0, 0, 0.5}, {0, 1, 1.0}}), true},
      {"fixed inequality that holds", false, quadratic(-7.0, {}, {{0, 1, 1.0}}), false},
      {"fixed inequality violated by 1", false, quadratic(-5.0, {}, {{0, 1, 1.0}}), true},
      {"empty inequality of constant -1 goes", false, quadratic(-1.0, {}, {}), false},
      {"empty inequality of constant 1 stays", false, quadratic(1.0, {}, {}), true},
      {"empty equality of constant 1 stays", true, quadratic(1.0, {}, {}), true},
      {"empty equality of constant 2e-6 goes", true, quadratic(2e-6, {}, {}), false},
  };
  for (const QuadraticFixedCase& c : cases) {
    State s;
    s.model.addFloatVariable(2.0, 2.0);
    s.model.addFloatVariable(3.0, 3.0);
    if (c.equality) {
      s.model.quadraticEqs.emplace_back(c.row);
    } else {
      s.model.quadraticIneqs.emplace_back(c.row);
    }
    cleanUp(s);
    EXPECT_EQ(c.equality ? s.model.quadraticEqs.size() : s.model.quadraticIneqs.size(), c.kept ? 1u : 0u)
        << c.name;
    EXPECT_TRUE(s.model.linearEqs.empty() && s.model.linearIneqs.empty()) << c.name;
    EXPECT_TRUE(s.model.domain.consistent) << c.name;
  }
  // Fixed up to a relative width of 1e-9, 0 at the lower bounds but 5e-4
  // at the upper ones: the equality stays.
  {
    State s;
    s.model.addFloatVariable(1e6, 1e6 + 5e-4);
    s.model.addFloatVariable(1.0, 1.0);
    s.model.quadraticEqs.emplace_back(quadratic(-1e6 - 1.0, {}, {{0, 1, 1.0}, {1, 1, 1.0}}));
    cleanUp(s);
    EXPECT_EQ(s.model.quadraticEqs.size(), 1u);
  }
  // Linear part only: appended as a linear inequality that keeps the
  // objective-bound mark.
  State s;
  s.model.addFloatVariable(-1.0, 1.0);
  s.model.addFloatVariable(-1.0, 1.0);
  s.model.quadraticIneqs.emplace_back(quadratic(-1.0, {{0, 1.0}, {1, -2.0}}, {}));
  s.model.quadraticIneqs.back().isObjectiveBound = true;
  Presolver& p = cleanUp(s);
  EXPECT_TRUE(s.model.quadraticIneqs.empty());
  ASSERT_EQ(s.model.linearIneqs.size(), 1u);
  EXPECT_EQ(s.model.linearIneqs[0].constant, -1.0);
  EXPECT_EQ(s.model.linearIneqs[0].indices, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(s.model.linearIneqs[0].coefficients, (std::vector<double>{1.0, -2.0}));
  EXPECT_TRUE(s.model.linearIneqs[0].isObjectiveBound);
  EXPECT_TRUE(p.changed);
  EXPECT_EQ(s.model.linearIneqOccurrences[1].size(), 1u);
}

// Compacting removes the marked items, keeps the others' order, and only a
// shrinking vector touches its flag and the changed flag.
TEST(ModelCleanUpTest, CompactionFamily) {
  State s;
  for (int v = 0; v < 4; ++v) s.model.addFloatVariable(-2.0, 2.0);
  s.model.addLinearEq2(1.0, 0, 1.0, 1, -1.0);
  s.model.addLinearEq2(1.0, 0, 1.0, 2, -1.0);
  s.model.addLinearEq2(1.0, 0, 1.0, 3, -1.0);
  Presolver& p = s.start();
  p.removeDeletedLinearEqualities(s.model.linearEqs, p.linearEqualityIndexValid);
  EXPECT_EQ(s.model.linearEqs.size(), 3u);
  EXPECT_TRUE(p.linearEqualityIndexValid);
  EXPECT_FALSE(p.changed);
  s.model.linearEqs[1].constant = kNaN;
  p.removeDeletedLinearEqualities(s.model.linearEqs, p.linearEqualityIndexValid);
  ASSERT_EQ(s.model.linearEqs.size(), 2u);
  EXPECT_EQ(s.model.linearEqs[0].indices[1], 1u);
  EXPECT_EQ(s.model.linearEqs[1].indices[1], 3u);
  EXPECT_FALSE(p.linearEqualityIndexValid);
  EXPECT_TRUE(p.changed);

  // Trivially empty rows go as well.
  p.changed = false;
  s.model.linearIneqs.emplace_back(LinearExpression{{}, 1e-7});
  s.model.linearIneqs.emplace_back(LinearExpression{{}, 1.0});
  s.model.quadraticEqs.emplace_back(quadratic(1e-10, {}, {}));
  s.model.quadraticIneqs.emplace_back(quadratic(1e-8, {}, {}));
  p.removeDeletedLinearInequalities(s.model.linearIneqs, p.linearInequalityIndexValid);
  p.removeDeletedQuadraticEqualities(s.model.quadraticEqs, p.quadraticEqualityIndexValid);
  p.removeDeletedQuadraticInequalities(s.model.quadraticIneqs, p.quadraticInequalityIndexValid);
  EXPECT_EQ(s.model.linearIneqs.size(), 1u);
  EXPECT_TRUE(s.model.quadraticEqs.empty());
  EXPECT_EQ(s.model.quadraticIneqs.size(), 1u);
  EXPECT_FALSE(p.linearInequalityIndexValid);
  EXPECT_FALSE(p.quadraticEqualityIndexValid);
  EXPECT_TRUE(p.quadraticInequalityIndexValid);
  EXPECT_TRUE(p.changed);

  // Relations: every kind, one deleted of two, order kept.
  EXPECT_FALSE(s.model.removeDeletedRelations());
  s.model.addAbsRelation(0, 1);
  s.model.addAbsRelation(0, 2);
  s.model.addAbsRelation(0, 3);
  s.model.addBilinearRelation(0, 1, 2);
  s.model.addBilinearRelation(3, 1, 2);
  s.model.addComparisonRelation(0, 1, ComparisonRelation::kLessEqual, 1.0);
  s.model.addComparisonRelation(0, 2, ComparisonRelation::kLessEqual, 1.0);
  EXPECT_FALSE(s.model.removeDeletedRelations());
  s.model.absRelations[1].argument = kDeletedIndex;
  s.model.bilinearRelations[0].factor1 = kDeletedIndex;
  s.model.comparisonRelations[0].result = kDeletedIndex;
  EXPECT_TRUE(s.model.removeDeletedRelations());
  ASSERT_EQ(s.model.absRelations.size(), 2u);
  EXPECT_EQ(s.model.absRelations[0].argument, 1u);
  EXPECT_EQ(s.model.absRelations[1].argument, 3u);
  ASSERT_EQ(s.model.bilinearRelations.size(), 1u);
  EXPECT_EQ(s.model.bilinearRelations[0].result, 3u);
  ASSERT_EQ(s.model.comparisonRelations.size(), 1u);
  EXPECT_EQ(s.model.comparisonRelations[0].argument, 2u);
}

struct EmptyMinMaxCase {
  const char* name;
  bool isMin;
  double constant;
  double lo, hi;  // of the result x0
  bool consistent;
};

// A min or max relation without operands still says z = c: the result is
// fixed before the relation goes.
TEST(ModelCleanUpTest, MinMaxWithoutOperands) {
  const EmptyMinMaxCase cases[] = {
      {"min with constant 1.5", true, 1.5, -2.0, 2.0, true},
      {"max with constant -1", false, -1.0, -2.0, 2.0, true},
      {"min with a constant beyond the result's bounds", true, 3.0, -2.0, 2.0, false},
      {"min without constant", true, kInf, -2.0, 2.0, false},
      {"max without constant", false, -kInf, -2.0, 2.0, false},
  };
  for (const EmptyMinMaxCase& c : cases) {
    State s;
    s.model.addFloatVariable(c.lo, c.hi);
    s.model.addFloatVariable(-2.0, 2.0);
    if (c.isMin) {
      MinRelation r(0, {}, c.constant);
      s.model.addMinRelation(r);
      MinRelation kept(0, {1});
      s.model.addMinRelation(kept);
    } else {
      MaxRelation r(0, {}, c.constant);
      s.model.addMaxRelation(r);
      MaxRelation kept(0, {1});
      s.model.addMaxRelation(kept);
    }
    cleanUp(s);
    EXPECT_EQ(s.model.minRelations.size() + s.model.maxRelations.size(), 1u) << c.name;
    EXPECT_EQ(s.model.domain.consistent, c.consistent) << c.name;
    if (!c.consistent) continue;
    EXPECT_EQ(s.model.domain.lowerBounds[0], c.constant) << c.name;
    EXPECT_EQ(s.model.domain.upperBounds[0], c.constant) << c.name;
  }
}

struct NormalizeCase {
  const char* name;
  double lo, hi;
  bool nonzero;
  double lo1, hi1;
  bool consistent;
};

// Integer bounds become whole numbers, never widened beyond the
// feasibility tolerance, off 0 for a nonzero variable, within 1e15.
TEST(ModelCleanUpTest, NormalizeIntegerBounds) {
  const NormalizeCase cases[] = {
      {"whole bounds stay", -3.0, 4.0, false, -3.0, 4.0, true},
      {"near-whole bounds are rounded", 0.9999995, 3.0000004, false, 1.0, 3.0, true},
      {"fractional bounds round inward", 0.3, 2.7, false, 1.0, 2.0, true},
      {"no integer inside", 0.6, 0.7, false, 0.0, 0.0, false},
      {"nonzero off 0 from below", 0.0, 3.0, true, 1.0, 3.0, true},
      {"nonzero off 0 from above", -4.0, 0.0, true, -4.0, -1.0, true},
      {"nonzero fixed at 0", 0.0, 0.0, true, 0.0, 0.0, false},
      {"infinite bounds clamped", -kInf, kInf, false, -1e15, 1e15, true},
  };
  for (const NormalizeCase& c : cases) {
    State s;
    s.model.addIntVariable(0.0, 1.0);
    s.model.addFloatVariable(0.25, 0.75);
    s.model.domain.lowerBounds[0] = c.lo;
    s.model.domain.upperBounds[0] = c.hi;
    s.model.domain.nonzero[0] = c.nonzero;
    s.model.normalize();
    EXPECT_EQ(s.model.domain.consistent, c.consistent) << c.name;
    EXPECT_EQ(s.model.domain.lowerBounds[1], 0.25) << c.name;
    EXPECT_EQ(s.model.domain.upperBounds[1], 0.75) << c.name;
    if (!c.consistent) continue;
    EXPECT_EQ(s.model.domain.lowerBounds[0], c.lo1) << c.name;
    EXPECT_EQ(s.model.domain.upperBounds[0], c.hi1) << c.name;
  }
  // The counts follow the bounds.
  State s;
  s.model.addIntVariable(0.0, 1.0);
  s.model.addIntVariable(-0.0000001, 1.0000001);
  s.model.addIntVariable(0.0, 5.0);
  s.model.addFloatVariable(0.0, 1.0);
  s.model.addLinearEq2(1.0, 0, 1.0, 3, -1.0);
  s.model.normalize();
  EXPECT_EQ(s.model.nbBinaries, 2u);
  EXPECT_EQ(s.model.nbGeneralIntegers, 1u);
  EXPECT_EQ(s.model.nbContinuous, 1);
  EXPECT_EQ(s.model.size, 3u + 3u * 4u + 1u);
}

// The pass drops both cached indexes and leaves every flag set.
TEST(ModelCleanUpTest, PassDropsCachedIndexes) {
  State s;
  s.model.addIntVariable(0.0, 1.0);
  s.model.addIntVariable(0.0, 1.0);
  s.model.addLinearIneq2(1.0, 0, 1.0, 1, -1.0);
  s.model.finalize();
  ASSERT_NE(s.model.binaryRowIndex, nullptr);
  ASSERT_NE(s.model.implicationTable, nullptr);
  Presolver& p = s.start();
  p.relationIndexValid = p.linearEqualityIndexValid = p.quadraticInequalityIndexValid = false;
  p.cleanUpModel();
  EXPECT_EQ(s.model.binaryRowIndex, nullptr);
  EXPECT_EQ(s.model.implicationTable, nullptr);
  EXPECT_TRUE(p.objectivePositionsValid && p.relationIndexValid && p.linearEqualityIndexValid &&
              p.linearInequalityIndexValid && p.quadraticEqualityIndexValid && p.quadraticInequalityIndexValid);
  EXPECT_FALSE(p.changed);
  EXPECT_EQ(s.model.linearIneqs.size(), 1u);
}

// ---------------------------------------------------------------------------
// Oracle: on random small integer models, the pass followed by the remover
// (and the pass again) keeps the set of feasible integer points of the
// original box, and leaves indexes equal to those of a fresh copy.

constexpr double kPointTolerance = 1e-9;

template <class Relation>
bool isDeleted(const Relation& r) {
  if constexpr (std::is_same_v<Relation, MinRelation> || std::is_same_v<Relation, MaxRelation>) {
    return r.result == kDeletedIndex;
  } else if constexpr (std::is_same_v<Relation, BilinearRelation>) {
    return r.factor1 == kDeletedIndex || r.factor2 == kDeletedIndex || r.result == kDeletedIndex;
  } else {
    return r.argument == kDeletedIndex || r.result == kDeletedIndex;
  }
}

bool feasible(FactoredModel& m, const std::vector<double>& x) {
  for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
    if (x[v] < m.domain.lowerBounds[v] || x[v] > m.domain.upperBounds[v]) return false;
  }
  for (auto& row : m.linearEqs) {
    if (!std::isnan(row.constant) && !(std::fabs(row.evaluate(x)) <= kPointTolerance)) return false;
  }
  for (auto& row : m.linearIneqs) {
    if (!std::isnan(row.constant) && !(row.evaluate(x) <= kPointTolerance)) return false;
  }
  for (auto& row : m.quadraticEqs) {
    if (!std::isnan(row.constant) && !(std::fabs(row.evaluate(x)) <= kPointTolerance)) return false;
  }
  for (auto& row : m.quadraticIneqs) {
    if (!std::isnan(row.constant) && !(row.evaluate(x) <= kPointTolerance)) return false;
  }
  bool ok = true;
  m.visitRelationKinds([&](auto& relations) {
    for (auto& r : relations) {
      if (ok && !isDeleted(r) && !(std::fabs(r.evaluate(x)) <= kPointTolerance)) ok = false;
    }
  });
  return ok;
}

// The feasible points of the box [lo, hi] (integers) as one string.
std::string feasiblePoints(FactoredModel& m, const std::vector<double>& lo, const std::vector<double>& hi) {
  if (!m.domain.consistent) return "";
  std::ostringstream out;
  std::vector<double> x(lo);
  while (true) {
    if (feasible(m, x)) {
      for (const double value : x) out << value << ' ';
      out << '\n';
    }
    std::size_t v = 0;
    while (v < x.size() && x[v] == hi[v]) {
      x[v] = lo[v];
      ++v;
    }
    if (v == x.size()) break;
    x[v] += 1.0;
  }
  return out.str();
}

template <class Entry>
std::string listsOf(const std::vector<std::vector<Entry>>& lists) {
  std::ostringstream out;
  for (std::size_t v = 0; v < lists.size(); ++v) {
    out << 'x' << v << ':';
    for (const auto& [a, b] : lists[v]) out << " (" << a << ',' << b << ')';
    out << '\n';
  }
  return out.str();
}

std::string bitsOf(const std::vector<bool>& bits) {
  std::string text;
  for (const bool b : bits) text += b ? '1' : '0';
  return text;
}

// Every index and count the model derives, as text.
std::string indexesOf(const FactoredModel& m) {
  std::ostringstream out;
  out << "eq\n" << listsOf(m.linearEqOccurrences) << "ineq\n" << listsOf(m.linearIneqOccurrences);
  out << "qeq\n" << listsOf(m.quadraticEqOccurrences) << "qineq\n" << listsOf(m.quadraticIneqOccurrences);
  out << "relations\n" << listsOf(m.relationOccurrences);
  out << "linear-only " << bitsOf(m.linearInQuadraticEqs) << ' ' << bitsOf(m.linearInQuadraticIneqs) << '\n';
  out << "integral " << bitsOf(m.integralLinearEqs) << ' ' << bitsOf(m.integralLinearIneqs) << ' '
      << bitsOf(m.integralQuadraticEqs) << ' ' << bitsOf(m.integralQuadraticIneqs) << '\n';
  out << "objective";
  for (const auto position : m.objectiveTermIndex) out << ' ' << position;
  out << "\nkinds " << m.nbBinaries << ' ' << m.nbGeneralIntegers << ' ' << m.nbContinuous << " size " << m.size
      << '\n';
  return out.str();
}

struct RandomModel {
  RandomModel(RandomGenerator& random, State& state, std::uint64_t count) : rng(random), s(state), n(count) {}

  RandomGenerator& rng;
  State& s;
  std::uint64_t n;
  std::vector<double> witness;  // a point of the box
  std::ostringstream log;

  std::uint64_t var() { return rng.below(static_cast<std::uint32_t>(n)); }
  double coefficient() {
    const double a = static_cast<double>(rng.below(3)) + 1.0;
    return rng.below(2) ? a : -a;
  }
  double constant() { return static_cast<double>(rng.below(9)) - 4.0; }

  // Most rows hold at the witness point, so that many models keep points
  // and a row dropped wrongly shows in the point set.
  double constantFor(double termsValue, bool equality) {
    if (rng.below(4) == 0) return constant();
    return -termsValue - (equality ? 0.0 : static_cast<double>(rng.below(3)));
  }

  static double termsValue(const QuadraticExpression& q, const std::vector<double>& x) {
    double value = 0.0;
    for (const auto& t : q.linearTerms) value += t.coefficient * x[t.variable];
    for (const auto& t : q.quadraticTerms) value += t.coefficient * x[t.i] * x[t.j];
    return value;
  }

  void addLinear() {
    SparseLinearFunction f;
    const bool equality = rng.below(5) == 0;
    const std::uint32_t terms = rng.below(4);
    for (std::uint32_t k = 0; k < terms; ++k) f.addTerm(var(), coefficient());
    f.canonicalize(0.0);
    f.constant = constantFor(f.dot(witness), equality);
    log << (equality ? "eq  " : "ineq") << ' ' << f.constant << f.termsToString() << '\n';
    if (equality) {
      s.model.linearEqs.emplace_back(f);
    } else {
      s.model.linearIneqs.emplace_back(f);
    }
  }

  void addQuadratic() {
    QuadraticExpression q;
    const std::uint64_t x = var(), y = var(), w = var();
    const double a = coefficient();
    const bool equality = rng.below(3) == 0;
    const std::uint32_t shape = rng.below(5);
    switch (shape) {
      case 0: q = quadratic(0.0, {{w, -a}}, {{x, x, a}}); break;  // a square relation, when w != x
      case 1: q = quadratic(0.0, {{w, -a}}, {{std::min(x, y), std::max(x, y), a}}); break;
      case 2: q = quadratic(0.0, {}, {{std::min(x, y), std::max(x, y), a}}); break;
      case 3: q = quadratic(0.0, {{w, coefficient()}}, {{std::min(x, y), std::max(x, y), a}}); break;
      default: q = quadratic(0.0, {{std::min(x, w), coefficient()}}, {}); break;
    }
    q.normalize();
    if (shape >= 2) q.constant = constantFor(termsValue(q, witness), equality);
    if (equality) {
      s.model.quadraticEqs.emplace_back(q);
      log << "qeq  " << s.model.quadraticEqs.back().toString() << '\n';
    } else {
      s.model.quadraticIneqs.emplace_back(q);
      log << "qineq " << s.model.quadraticIneqs.back().toString() << '\n';
    }
  }

  void addRelation() {
    const std::uint64_t x = var(), y = var(), z = var();
    switch (rng.below(5)) {
      case 0:
        if (x != y && y != z && x != z) s.model.addBilinearRelation(z, x, y);
        break;
      case 1:
        if (x != z) s.model.addAbsRelation(z, x);
        break;
      case 2:
        if (x != y) s.model.addProductRelation(x, y, static_cast<double>(rng.below(3)) - 1.0);
        break;
      case 3: {
        std::vector<std::uint64_t> operands;
        if (rng.below(3) && x != z) operands.push_back(x);
        if (rng.below(2) && y != z) operands.push_back(y);
        MinRelation r(z, operands, rng.below(2) ? constant() : kInf);
        s.model.addMinRelation(r);
        break;
      }
      default:
        if (x != z) s.model.addComparisonRelation(z, x, static_cast<std::uint16_t>(rng.below(3)), constant());
        break;
    }
  }

  // Marks a few items deleted, as the actions do.
  void markSome() {
    for (auto& row : s.model.linearIneqs) {
      if (rng.below(6) == 0) row.constant = kNaN;
    }
    for (auto& row : s.model.quadraticEqs) {
      if (rng.below(6) == 0) row.constant = kNaN;
    }
    for (auto& r : s.model.absRelations) {
      if (rng.below(4) == 0) r.argument = r.result = kDeletedIndex;
    }
    for (auto& r : s.model.minRelations) {
      if (rng.below(4) == 0) r.result = kDeletedIndex;
    }
  }
};

TEST(ModelCleanUpTest, OracleKeepsFeasiblePointsAndIndexes) {
  RandomGenerator rng(20261220);
  for (int trial = 0; trial < 200; ++trial) {
    State s;
    RandomModel g{rng, s, 2 + rng.below(3)};
    std::vector<double> lo, hi;
    for (std::uint64_t v = 0; v < g.n; ++v) {
      const double l = static_cast<double>(rng.below(3)) - 2.0;
      // Fixed variables often, for the rows over fixed variables.
      const double u = l + static_cast<double>(std::max(1u, rng.below(5)) - 1);
      lo.push_back(l);
      hi.push_back(u);
      s.model.addIntVariable(l, u);
      g.witness.push_back(l + static_cast<double>(rng.below(static_cast<std::uint32_t>(u - l) + 1)));
      g.log << 'x' << v << " in [" << l << ", " << u << "]\n";
    }
    QuadraticExpression objective;
    objective.linearTerms = {{g.var(), 1.0}};
    s.model.objective = SparseQuadraticFunction(objective);
    for (std::uint32_t k = 0, rows = 1 + rng.below(4); k < rows; ++k) g.addLinear();
    for (std::uint32_t k = 0, rows = rng.below(3); k < rows; ++k) g.addQuadratic();
    for (std::uint32_t k = 0, relations = rng.below(4); k < relations; ++k) g.addRelation();
    s.model.rebuildIndices();
    g.markSome();
    g.log << "relations:" << s.model.relationsReport() << '\n';
    const std::string before = feasiblePoints(s.model, lo, hi);

    Presolver& p = s.start();
    p.cleanUpModel();
    const std::string afterPass = feasiblePoints(s.model, lo, hi);
    ASSERT_EQ(afterPass, before) << "trial " << trial << " after the pass\n" << g.log.str();
    if (s.model.domain.consistent) {
      auto copy = s.model.clone([] { return false; });
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(indexesOf(s.model), indexesOf(*copy)) << "trial " << trial << '\n' << g.log.str();
    }

    InactiveConstraintsRemover remover;
    remover.apply(p, 0);
    p.cleanUpModel();
    const std::string after = feasiblePoints(s.model, lo, hi);
    ASSERT_EQ(after, before) << "trial " << trial << " after the remover\n" << g.log.str();
    if (s.model.domain.consistent) {
      auto copy = s.model.clone([] { return false; });
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(indexesOf(s.model), indexesOf(*copy)) << "trial " << trial << '\n' << g.log.str();
    }
  }
}

}  // namespace vorlan::ModelCleanUpTest
