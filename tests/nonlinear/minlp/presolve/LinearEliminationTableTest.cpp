// The reduction table of the linear eliminations: one small model per
// action, presolved by the driver's main sequence with that action alone
// (the clean-up pass and the variable cleaner between rounds), and the
// reduction it must make.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "PresolveTestSupport.h"

namespace vorlan::LinearEliminationTableTest {

using State = presolve_test_support::PresolveState;

// Replaces the whole objective, so it is called once per row, after the variables it refers to
// have been added. A term is {variable, coefficient} and a product is {variable, variable,
// coefficient}.
void setObjective(FactoredModel& model, std::vector<QuadraticExpression::LinearTerm> terms,
                  std::vector<QuadraticExpression::QuadraticTerm> products = {}, double constant = 0.0) {
  QuadraticExpression e;
  e.linearTerms = std::move(terms);
  e.quadraticTerms = std::move(products);
  e.constant = constant;
  // Must run before the conversion below, which builds the model's objective from the expression
  // as it stands at that moment.
  e.normalize();
  model.objective = SparseQuadraticFunction(e);
}

// The objective's linear terms and constant as a readable text.
std::string objectiveText(const FactoredModel& model) { return model.objective.toString(); }

// The two counts are compared for each row; check then looks at what counts cannot show, such as
// coefficients, bounds and the records left on the postsolve stack.
struct TableRow {
  const char* reduction;
  const char* code;
  std::function<void(FactoredModel&)> build;
  std::uint64_t variables;  // after the presolve
  std::uint64_t equalities;
  std::function<void(const FactoredModel&, const PostsolveStack&)> check;
};

// A row's action runs without the other eliminations, so the reduction can be traced to it rather
// than to another action that would reach the same model.
TEST(LinearEliminationTableTest, EachActionMakesItsReduction) {
  const TableRow rows[] = {
      {"an aggregated equality", "AGGR",
       [](FactoredModel& m) {
         m.addFloatVariable(0, 10);  // x0 = 5 - x1, implied in [0, 5]
         m.addIntVariable(0, 5);
         m.addIntVariable(0, 3);
         m.addLinearEq2(1, 0, 1, 1, -5);
         m.addLinearIneq3(1, 0, 1, 2, 0.5, 1, -7);  // x0's one other place
         setObjective(m, {{1, 1.0}, {2, 1.0}});
       },
       2, 0,
       [](const FactoredModel& m, const PostsolveStack& postsolve) {
         // x0 + x2 + 0.5 x1 - 7 <= 0 became -0.5 x1 + x2 - 2 <= 0.
         ASSERT_EQ(m.linearIneqs.size(), 1u);
         // The size assertion above returns from this lambda alone, which is enough to keep the
         // index from running past an empty list.
         EXPECT_EQ(m.linearIneqs[0].coefficients, (std::vector<double>{-0.5, 1.0}));
         EXPECT_DOUBLE_EQ(m.linearIneqs[0].constant, -2.0);
         // The record must hold the equality, since x0 is gone from the model and postsolve has to
         // compute it as 5 - x1.
         EXPECT_NE(dynamic_cast<const PivotQuadratic*>(&postsolve[0]), nullptr);
       }},
      {"merged proportional columns", "AXBY",
       [](FactoredModel& m) {
         m.addFloatVariable(0, 1);
         m.addFloatVariable(-1, 3);
         m.addIntVariable(0, 4);
         m.addLinearEq3(1, 0, 2, 1, 1, 2, -2);
         // The column of x1 is twice that of x0 in the equality (1 and 2), here (-3 and -6) and in
         // the objective (1 and 2). One differing ratio would rule out the merge.
         m.addLinearIneq3(-3, 0, -6, 1, 1, 2, 0);
         setObjective(m, {{0, 1.0}, {1, 2.0}, {2, 1.0}});
       },
       2, 1,
       [](const FactoredModel& m, const PostsolveStack& postsolve) {
         // x0 + 2 x1 is one variable y in [-2, 7].
         bool split = false;
         // Searches the whole stack, because other records may lie before or after the one that
         // splits y back into x0 and x1.
         for (std::size_t r = 0; r < postsolve.size(); ++r) {
           split = split || dynamic_cast<const SubSumDesaggregator*>(&postsolve[r]) != nullptr;
         }
         EXPECT_TRUE(split);
         // What remains is y + x2 - 2 = 0.
         EXPECT_EQ(m.linearEqs[0].nbTerms, 2u);
         EXPECT_EQ(m.objective.nbLinear, 2u);
       }},
      {"an affine substitution", "AFFI",
       [](FactoredModel& m) {
         m.addFloatVariable(-10, 10);
         m.addFloatVariable(0, 3);
         m.addFloatVariable(0, 1);
         m.addLinearEq2(2, 0, 4, 1, -8);  // x1 = -0.5 x0 + 2, so x0 in [-2, 4]
         m.addLinearIneq3(1, 0, 1, 1, 1, 2, -5);
         setObjective(m, {{1, 1.0}, {2, -1.0}});
       },
       2, 0,
       [](const FactoredModel& m, const PostsolveStack&) {
         // x1 >= 0 gives x0 <= 4 and x1 <= 3 gives x0 >= -2, so the bounds of the eliminated
         // variable survive as tighter bounds on x0.
         EXPECT_DOUBLE_EQ(m.domain.lowerBounds[0], -2.0);
         EXPECT_DOUBLE_EQ(m.domain.upperBounds[0], 4.0);
         // The objective x1 - x2 turns into -0.5 x0 - x2 + 2.
         EXPECT_DOUBLE_EQ(m.objective.constant, 2.0);
       }},
      {"a solved 2x2 block", "L2X2",
       [](FactoredModel& m) {
         m.addFloatVariable(-10, 10);
         m.addFloatVariable(-10, 10);
         m.addFloatVariable(0, 4);
         m.addLinearEq2(1, 0, 1, 1, -3);
         // Adding the two equalities gives 2 x0 = 4, and then x1 = 3 - 2 = 1. Both variables stay
         // in the model, so the row still counts three.
         m.addLinearEq2(1, 0, -1, 1, -1);
         m.addLinearIneq3(1, 0, 1, 1, 1, 2, -6);
         setObjective(m, {{2, -1.0}});
       },
       3, 0,
       [](const FactoredModel& m, const PostsolveStack&) {
         // x0 = 2 and x1 = 1, fixed (the fixed-variable remover takes them
         // out of the inequality).
         EXPECT_EQ(m.domain.lowerBounds[0], 2.0);
         EXPECT_EQ(m.domain.upperBounds[0], 2.0);
         EXPECT_EQ(m.domain.lowerBounds[1], 1.0);
         EXPECT_EQ(m.domain.upperBounds[1], 1.0);
       }},
      {"an inverse pivot", "INVP",
       [](FactoredModel& m) {
         m.addFloatVariable(1, 6);
         m.addFloatVariable(1, 6);
         m.addFloatVariable(0, 1);
         m.addProductRelation(0, 1, 6.0);
         setObjective(m, {{2, 1.0}}, {{0, 1, 2.0}});
       },
       3, 0,
       [](const FactoredModel& m, const PostsolveStack&) {
         // With x0 x1 = 6 the term 2 x0 x1 is the constant 12. The relation itself has to stay, as
         // it still ties x0 to x1.
         EXPECT_EQ(m.objective.nbQuadratic, 0u);
         EXPECT_DOUBLE_EQ(m.objective.constant, 12.0);
         EXPECT_EQ(m.productRelations.size(), 1u);
       }},
      {"an objective pivot", "OBJV",
       [](FactoredModel& m) {
         m.addFloatVariable(-1e6, 1e6);
         m.addFloatVariable(0, 10);
         m.addFloatVariable(0, 10);
         m.addLinearEq3(1, 0, -1, 1, -1, 2, 0);
         m.addLinearIneq2(1, 1, 1, 2, -12);  // keeps x1 and x2 in a row
         // The equality gives x0 = x1 + x2, which lies in [0, 20] and well inside the wide bounds
         // of x0, so the objective can take the sum in its place.
         setObjective(m, {{0, 1.0}});
       },
       2, 0,
       [](const FactoredModel& m, const PostsolveStack&) {
         EXPECT_EQ(m.objective.nbLinear, 2u);
         EXPECT_EQ(m.objective.linearCoefficients, (std::vector<double>{1.0, 1.0}));
       }},
  };
  const PresolveActionFactories& standard = standardPresolveActions();
  for (const TableRow& row : rows) {
    SCOPED_TRACE(row.reduction);
    // A fresh state for each row, so no model, record or action carries over to the next.
    State s;
    // Looking the code up with at() throws for an unknown one instead of quietly adding an empty
    // factory.
    s.factories.actions[row.code] = standard.actions.at(row.code);
    s.factories.actions["VREM"] = standard.actions.at("VREM");
    s.factories.cleanUp = standard.cleanUp;
    row.build(s.model);
    // The model has to be complete before the presolver is started on it.
    s.model.finalize();
    Presolver& p = s.start();
    p.selectMainSequence();
    p.run();
    // A failure here ends the whole test, so the later rows are not run.
    ASSERT_TRUE(s.model.domain.consistent);
    EXPECT_EQ(s.model.nbVariables, row.variables) << objectiveText(s.model);
    EXPECT_EQ(s.model.linearEqs.size(), row.equalities);
    row.check(s.model, s.postsolve);
  }
}

}  // namespace vorlan::LinearEliminationTableTest
