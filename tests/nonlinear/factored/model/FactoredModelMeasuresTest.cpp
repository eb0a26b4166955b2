/*
 * Checks the number countQuadraticStructures returns for models made of quadratic objectives,
 * quadratic rows and relations. Model supplies the variables and one linear row, and its count
 * method prepares the functions and computes the curvatures before it asks for the number. The
 * first test runs a table of such models through it. The second leaves the computation out and
 * writes the smallest eigenvalue by hand, which shows that the count relies on the stored value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

namespace vorlan {
namespace factored_model_measures_test {

using Terms = std::vector<QuadraticExpression::QuadraticTerm>;

// The constant and the linear term on x3 are the same in each expression, and no term list in
// these tests uses x3, so the cases differ in their quadratic terms alone.
QuadraticExpression quadraticPart(Terms terms) {
  QuadraticExpression e;
  e.constant = -1.0;
  e.linearTerms = {{3, 1.0}};
  e.quadraticTerms = std::move(terms);
  return e;
}

// Five float variables in [-2, 2] and a linear row; each case adds its
// parts, then the curvatures are computed as the search computes them.
struct Model {
  // Declared before the model, because members are initialised in declaration order and the model
  // is constructed from these parameters.
  NlpParameters parameters;
  FactoredModel model{parameters};
  Model() {
    for (int v = 0; v < 5; ++v) model.addFloatVariable(-2.0, 2.0);
    model.addLinearIneq(LinearExpression{{{0, 1.0}, {4, 2.0}}, -4.0});
  }
  void objective(Terms terms) { model.objective = SparseQuadraticFunction(quadraticPart(std::move(terms))); }
  // The count reads the stored eigenvalue, so computeCurvatures has to run before it; otherwise
  // convexity would be judged on whatever value was there.
  std::uint64_t count() {
    model.prepareQuadraticFunctions();
    model.computeCurvatures();
    return model.countQuadraticStructures();
  }
};

// The three-variable quadratic part with every term: -x0^2 - x1^2 - x2^2 +
// x0 x1 + x0 x2 + x1 x2 (not convex, two terms per variable).
Terms denseNonconvex() { return {{0, 0, -1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {1, 1, -1.0}, {1, 2, 1.0}, {2, 2, -1.0}}; }
// The same without x1 x2: five terms on three variables.
Terms sparseNonconvex() { return {{0, 0, -1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {1, 1, -1.0}, {2, 2, -1.0}}; }

// In these cases an objective or inequality counts when it is convex or has at least two quadratic
// terms per variable: six terms on three variables give 2 and count, five give 5/3 and do not. An
// equality needs no convexity: one square of negative sign counts, as do two products, but a
// single product does not.
TEST(FactoredModelMeasuresTest, QuadraticStructureTable) {
  struct Case {
    const char* name;
    std::function<void(Model&)> build;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"linear model", [](Model&) {}, 0},
      {"objective: one positive square", [](Model& m) { m.objective({{1, 1, 2.0}}); }, 1},
      {"objective: one negative square", [](Model& m) { m.objective({{1, 1, -2.0}}); }, 0},
      {"objective: one product", [](Model& m) { m.objective({{0, 1, 1.0}}); }, 0},
      {"objective: two convex squares", [](Model& m) { m.objective({{0, 0, 1.0}, {1, 1, 3.0}}); }, 1},
      {"objective: two products, not convex, sparse", [](Model& m) { m.objective({{0, 1, 1.0}, {1, 2, 1.0}}); }, 0},
      {"objective: dense, not convex", [](Model& m) { m.objective(denseNonconvex()); }, 1},
      {"objective: below two terms per variable", [](Model& m) { m.objective(sparseNonconvex()); }, 0},
      {"inequality: one positive square",
       [](Model& m) { m.model.addQuadraticIneq(quadraticPart({{2, 2, 1.0}}), false); }, 1},
      {"inequality: one negative square",
       [](Model& m) { m.model.addQuadraticIneq(quadraticPart({{2, 2, -1.0}}), false); }, 0},
      {"inequality: convex pair",
       [](Model& m) { m.model.addQuadraticIneq(quadraticPart({{0, 0, 1.0}, {0, 1, 0.5}, {1, 1, 1.0}}), false); }, 1},
      {"inequality: dense, not convex",
       [](Model& m) { m.model.addQuadraticIneq(quadraticPart(denseNonconvex()), false); }, 1},
      {"inequality: sparse, not convex",
       [](Model& m) { m.model.addQuadraticIneq(quadraticPart(sparseNonconvex()), false); }, 0},
      {"equality: one square, any sign", [](Model& m) { m.model.addQuadraticEq(quadraticPart({{2, 2, -1.0}})); }, 1},
      {"equality: one product", [](Model& m) { m.model.addQuadraticEq(quadraticPart({{0, 2, 1.0}})); }, 0},
      {"equality: two products",
       [](Model& m) { m.model.addQuadraticEq(quadraticPart({{0, 2, 1.0}, {1, 2, -1.0}})); }, 1},
      {"unary relation", [](Model& m) { m.model.addUnaryRelation(4, 0, UnaryKind::Exp); }, 1},
      {"odd-power relation", [](Model& m) { m.model.addOddPowerRelation(4, 0, 1); }, 1},
      {"product relation", [](Model& m) { m.model.addProductRelation(0, 1, 2.0); }, 1},
      {"bilinear relation", [](Model& m) { m.model.addBilinearRelation(4, 0, 1); }, 0},
      {"abs relation", [](Model& m) { m.model.addAbsRelation(4, 0); }, 0},
      {"everything at once",
       [](Model& m) {
         // The sum is 1 for the dense objective, 1 for the positive square, 0 for the row with the
         // single product x0 x1, 1 for the equality, 1 for the unary relation, 1 for the bilinear
         // relation with equal factors, 1 for the odd power and 2 for the products: 8.
         m.objective(denseNonconvex());
         m.model.addQuadraticIneq(quadraticPart({{2, 2, 1.0}}), false);
         m.model.addQuadraticIneq(quadraticPart({{0, 1, 1.0}}), false);
         m.model.addQuadraticEq(quadraticPart({{0, 2, 1.0}, {1, 2, -1.0}}));
         m.model.addUnaryRelation(4, 0, UnaryKind::Sqrt);
         m.model.addBilinearRelation(4, 1, 1);  // a square: a unary relation
         m.model.addOddPowerRelation(4, 2, 2);
         m.model.addProductRelation(1, 3, 1.0);
         m.model.addProductRelation(0, 2, 3.0);
       },
       8},
  };
  for (const Case& c : cases) {
    Model m;
    c.build(m);
    EXPECT_EQ(m.count(), c.count) << c.name;
  }
}

// The convexity test reads the stored curvature: an unknown or NaN smallest
// eigenvalue does not make a pair of terms convex.
TEST(FactoredModelMeasuresTest, StoredCurvatureDecidesConvexity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The tolerance lies between the second and third case: -1.5e-8 still passes as convex, -2e-8
  // does not.
  const struct {
    double eigenvalue;
    bool known;
    std::uint64_t count;
  } cases[] = {{0.0, true, 1}, {-1.5e-8, true, 1}, {-2e-8, true, 0}, {nan, true, 0}, {1.0, false, 0}};
  for (const auto& c : cases) {
    Model m;
    // Two terms on three variables are too sparse to count by density, so a result of 1 can come
    // from the convexity test alone.
    m.objective({{0, 1, 1.0}, {1, 2, 1.0}});
    m.model.prepareQuadraticFunctions();
    m.model.objective.minEigenvalue = c.eigenvalue;
    m.model.objective.eigenvaluesKnown = c.known;
    EXPECT_EQ(m.model.countQuadraticStructures(), c.count) << c.eigenvalue << " known " << c.known;
  }
}

}  // namespace factored_model_measures_test
}  // namespace vorlan
