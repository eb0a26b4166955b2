/*
 * Applies InversePivot to small three-variable models and checks that, once x0 * x1 = 6 is
 * declared, a quadratic term on that pair turns into a constant, in the objective and in a
 * quadratic equality alike. Each table entry holds the starting terms and the counts and constants
 * expected afterwards. The model is filled and finalized before start() supplies the presolver
 * that the pivot works on, and the final checks read the same model back.
 */
#include "nonlinear/minlp/presolve/substitution/InversePivot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan::InversePivotTest {

using State = presolve_test_support::PresolveState;

struct PivotCase {
  const char* name;
  bool product;                                            // the relation x0 * x1 = 6
  std::vector<QuadraticExpression::QuadraticTerm> terms;   // of the objective
  std::vector<QuadraticExpression::QuadraticTerm> rowTerms;  // of a quadratic equality
  std::uint64_t reductions;
  // The objective starts with constant 0 and gains 6 times the coefficient of a replaced term, so
  // 2 x0 x1 gives 12.
  double objectiveConstant;
  std::uint64_t objectiveTermsLeft;
  std::uint64_t rowTermsLeft;
  // The row starts at -1, so 3 x0 x1 leaves 3 * 6 - 1 = 17. Not compared when rowTerms is empty,
  // since no row is built then.
  double rowConstant;
};

TEST(InversePivotTest, ProductTermsTable) {
  const PivotCase cases[] = {
      {"2 x0 x1 + x2 becomes 12 + x2", true, {{0, 1, 2.0}}, {}, 1, 12.0, 0, 0, -1.0},
      {"a row's term and the objective's", true, {{0, 1, -1.0}}, {{0, 1, 3.0}, {2, 2, 1.0}}, 2, -6.0, 0, 1, 17.0},
      {"squares are never replaced", true, {{0, 0, 1.0}}, {{1, 1, 1.0}}, 0, 0.0, 1, 1, -1.0},
      {"other pairs are kept", true, {{0, 2, 1.0}}, {{1, 2, 1.0}}, 0, 0.0, 1, 1, -1.0},
      {"no product relation", false, {{0, 1, 2.0}}, {{0, 1, 1.0}}, 0, 0.0, 1, 1, -1.0},
  };
  for (const PivotCase& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    for (int v = 0; v < 3; ++v) s.model.addFloatVariable(1.0, 6.0);
    if (c.product) s.model.addProductRelation(0, 1, 6.0);
    QuadraticExpression objective;
    objective.quadraticTerms = c.terms;
    // This linear term on x2 must survive in each case, which the nbLinear check confirms.
    objective.addTerm(2, 1.0);
    s.model.objective = SparseQuadraticFunction(objective);
    if (!c.rowTerms.empty()) {
      QuadraticExpression row;
      row.quadraticTerms = c.rowTerms;
      row.constant = -1.0;
      s.model.quadraticEqs.emplace_back(row);
    }
    s.model.finalize();
    Presolver& p = s.start();
    InversePivot pivot;
    pivot.apply(p, 0);
    EXPECT_EQ(pivot.reductions, c.reductions);
    EXPECT_DOUBLE_EQ(s.model.objective.constant, c.objectiveConstant);
    EXPECT_EQ(s.model.objective.nbQuadratic, c.objectiveTermsLeft);
    EXPECT_EQ(s.model.objective.nbLinear, 1u);
    if (!c.rowTerms.empty()) {
      EXPECT_EQ(s.model.quadraticEqs[0].nbQuadratic, c.rowTermsLeft);
      EXPECT_DOUBLE_EQ(s.model.quadraticEqs[0].constant, c.rowConstant);
    }
    // The relation stays; the quadratic indexes are stale only after a
    // replacement.
    EXPECT_EQ(s.model.productRelations.size(), c.product ? 1u : 0u);
    EXPECT_EQ(p.objectivePositionsValid, c.reductions == 0);
    EXPECT_EQ(p.quadraticEqualityIndexValid, c.reductions == 0);
    EXPECT_TRUE(p.linearEqualityIndexValid);
  }
}

}  // namespace vorlan::InversePivotTest
