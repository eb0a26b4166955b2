// The objective counts as a quadratic structure when it is convex on the
// linear equalities over its quadratic variables, as after presolve has
// introduced shifted copies w = x - a of the factors: the form
// w0^2 + w1^2 + x y + 3 z^2 is indefinite in the full space (smallest
// eigenvalue -1/2) and convex once w0 = x - 2.3 and w1 = y - 3.7 hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"

namespace vorlan {
namespace objective_subspace_convexity_test {

using Terms = std::vector<QuadraticExpression::QuadraticTerm>;

// Variables x = 0, y = 1, z = 2, w0 = 3, w1 = 4, v = 5, floats in [-10, 10].
struct Model {
  NlpParameters parameters;
  FactoredModel model{parameters};
  Model() {
    for (int v = 0; v < 6; ++v) model.addFloatVariable(-10.0, 10.0);
    model.addLinearIneq(LinearExpression{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, -6.5});
  }
  void objective(Terms terms) {
    QuadraticExpression e;
    e.quadraticTerms = std::move(terms);
    model.objective = SparseQuadraticFunction(e);
  }
  // w0 - x = -2.3 and w1 - y = -3.7 (as rows w0 - x + 2.3 = 0).
  void shifts() {
    model.addLinearEq(LinearExpression{{{3, 1.0}, {0, -1.0}}, 2.3});
    model.addLinearEq(LinearExpression{{{4, 1.0}, {1, -1.0}}, 3.7});
  }
  std::uint64_t count() {
    model.prepareQuadraticFunctions();
    model.computeCurvatures();
    return model.countQuadraticStructures();
  }
};

Terms liftedMiqp() { return {{3, 3, 1.0}, {4, 4, 1.0}, {0, 1, 1.0}, {2, 2, 3.0}}; }

TEST(ObjectiveSubspaceConvexityTest, ConvexOnTheEqualitiesCounts) {
  struct Case {
    const char* name;
    std::function<void(Model&)> build;
    std::uint64_t count;
    bool fullSpaceConvex;
  };
  const Case cases[] = {
      {"lifted convex objective with its shift rows",
       [](Model& m) {
         m.objective(liftedMiqp());
         m.shifts();
       },
       1, false},
      {"lifted objective without the rows", [](Model& m) { m.objective(liftedMiqp()); }, 0, false},
      // x^2 + y^2 + 3 x y on the rows: eigenvalues 5/2 and -1/2.
      {"not convex on the rows either",
       [](Model& m) {
         m.objective({{3, 3, 1.0}, {4, 4, 1.0}, {0, 1, 3.0}, {2, 2, 3.0}});
         m.shifts();
       },
       0, false},
      // A row through a variable outside the objective's quadratic part
      // constrains nothing the form sees.
      {"rows through another variable",
       [](Model& m) {
         m.objective(liftedMiqp());
         m.model.addLinearEq(LinearExpression{{{3, 1.0}, {0, -1.0}, {5, 1.0}}, 2.3});
         m.model.addLinearEq(LinearExpression{{{4, 1.0}, {1, -1.0}, {5, 1.0}}, 3.7});
       },
       0, false},
      // Only w0 = x - 2.3: on (x, y) the form is x^2 + x y, whose block
      // [[1, 1/2], [1/2, 0]] has a negative determinant.
      {"one shift row only",
       [](Model& m) {
         m.objective(liftedMiqp());
         m.model.addLinearEq(LinearExpression{{{3, 1.0}, {0, -1.0}}, 2.3});
       },
       0, false},
      {"convex in the full space", [](Model& m) { m.objective({{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}}); }, 1, true},
  };
  for (const Case& c : cases) {
    Model m;
    c.build(m);
    EXPECT_EQ(m.count(), c.count) << c.name;
    EXPECT_EQ(m.model.objective.minEigenvalue >= -1.5e-8, c.fullSpaceConvex) << c.name;
  }
}

}  // namespace objective_subspace_convexity_test
}  // namespace vorlan
