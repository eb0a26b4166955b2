#include "nonlinear/factored/SparseQuadraticFunction.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorlan {
namespace sparse_quadratic_function_test {

TEST(SparseQuadraticFunctionTest, TermDensityOfAQuadraticFunction) {
  SparseQuadraticFunction f;
  EXPECT_EQ(f.termDensity(), 0.0);
  f.variables = {0, 1, 2};
  for (std::uint64_t i = 0; i < 3; ++i) {
    f.quadraticTerms.push_back({i, i, 1.0});
    f.quadraticTerms.push_back({i, (i + 1) % 3, -2.0});
  }
  EXPECT_EQ(f.termDensity(), 2.0);
  f.variables.push_back(3);
  EXPECT_EQ(f.termDensity(), 1.5);
  SparseQuadraticFunction terms;  // terms but no variable list: still 0
  terms.quadraticTerms.push_back({0, 0, 1.0});
  EXPECT_EQ(terms.termDensity(), 0.0);
}

}  // namespace sparse_quadratic_function_test
}  // namespace vorlan
