/*
 * Checks that termDensity divides the number of quadratic terms by the number of variables, 6 / 3
 * = 2 and 6 / 4 = 1.5, and gives 0 when there is no variable.
 */
#include "nonlinear/factored/SparseQuadraticFunction.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorlan {
namespace sparse_quadratic_function_test {

TEST(SparseQuadraticFunctionTest, TermDensityOfAQuadraticFunction) {
  SparseQuadraticFunction f;
  EXPECT_EQ(f.termDensity(), 0.0);
  f.nbVariables = 3;
  f.nbQuadratic = 6;
  EXPECT_EQ(f.termDensity(), 2.0);
  f.nbVariables = 4;
  EXPECT_EQ(f.termDensity(), 1.5);
  SparseQuadraticFunction terms;  // terms but no variable: still 0
  terms.nbQuadratic = 1;
  EXPECT_EQ(terms.termDensity(), 0.0);
}

}  // namespace sparse_quadratic_function_test
}  // namespace vorlan
