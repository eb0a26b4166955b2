/*
 * Checks how LinearBlockSolver treats linear equalities that share the same two variables, by a
 * table of small systems and by random pairs built around a known solution. A regular pair fixes
 * both variables through their bounds and deletes both rows; a proportional pair loses one row and
 * may show the model inconsistent; a nearly singular pair is left as it is. Results are read from
 * the model's domain and rows after apply().
 */
#include "nonlinear/minlp/presolve/substitution/LinearBlockSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan::LinearBlockSolverTest {

using State = presolve_test_support::PresolveState;

// t + g x0 + m x1 = 0 (a term with coefficient 0 on x2 instead when
// `other` is set).
struct Equality {
  double t, g, m;
  bool other = false;
};

struct BlockCase {
  const char* name;
  std::vector<Equality> rows;
  // Equals the number of rows deleted in each case of the table.
  std::uint64_t reductions;
  std::vector<bool> deleted;
  bool consistent;
  // Expected block2x2 statistic. A nearly singular pair still counts as 1 although nothing is
  // reduced, while rows on different pairs give 0.
  std::int64_t blocks;
  // NaN marks a case where nothing is fixed; the test then expects the original bounds.
  double x0 = NAN, x1 = NAN;  // fixed values, when solved
};

// Over x0, x1, x2 in [-10, 10].
void build(State& s, const std::vector<Equality>& rows) {
  for (int v = 0; v < 3; ++v) s.model.addFloatVariable(-10.0, 10.0);
  for (const Equality& e : rows) {
    // With other set, m goes to x2, so {-1, 1, -1, true} reads x0 - x2 - 1 = 0 and shares only x0
    // with a row on x0 and x1.
    s.model.linearEqs.emplace_back(LinearExpression{{{0, e.g}, {e.other ? 2u : 1u, e.m}}, e.t});
  }
  s.model.finalize();
}

TEST(LinearBlockSolverTest, PairsTable) {
  // The regular pair is x0 + x1 = 3 and x0 - x1 = 1, hence (2, 1). Doubling the first row needs
  // constant -6 to agree, so -7 contradicts it.
  const BlockCase cases[] = {
      {"regular pair", {{-3, 1, 1}, {-1, 1, -1}}, 2, {true, true}, true, 1, 2.0, 1.0},
      {"proportional and consistent", {{-3, 1, 1}, {-6, 2, 2}}, 1, {true, false}, true, 1},
      {"proportional and inconsistent", {{-3, 1, 1}, {-7, 2, 2}}, 1, {true, false}, false, 1},
      {"three rows, the first two regular", {{-3, 1, 1}, {-1, 1, -1}, {-5, 2, 3}}, 2, {true, true, false}, true, 1,
       2.0, 1.0},
      // Nearly singular: the determinant is small beside the entries.
      {"entries of size 1e-9", {{-3, 1e-9, 2e-9}, {-1, 3e-9, 1e-9}}, 0, {false, false}, true, 1},
      {"determinant 1 beside entries 1e4", {{-3, 1e4, 1e4}, {-1, 1e4, 1e4 + 1e-4}}, 0, {false, false}, true, 1},
      {"rows on different pairs", {{-3, 1, 1}, {-1, 1, -1, true}}, 0, {false, false}, true, 0},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    build(s, c.rows);
    Presolver& p = s.start();
    LinearBlockSolver solver;
    solver.apply(p, 0);
    EXPECT_EQ(solver.reductions, c.reductions);
    EXPECT_EQ(s.model.domain.consistent, c.consistent);
    EXPECT_EQ(s.statistics.presolve.block2x2, c.blocks);
    for (std::size_t r = 0; r < c.deleted.size(); ++r) {
      // A deleted row is recognised by its NaN constant; the row keeps its place, so the indices
      // still match the table.
      EXPECT_EQ(std::isnan(s.model.linearEqs[r].constant), c.deleted[r]) << "row " << r;
    }
    if (!std::isnan(c.x0)) {
      EXPECT_DOUBLE_EQ(s.model.domain.lowerBounds[0], c.x0);
      EXPECT_DOUBLE_EQ(s.model.domain.upperBounds[0], c.x0);
      EXPECT_DOUBLE_EQ(s.model.domain.lowerBounds[1], c.x1);
      EXPECT_DOUBLE_EQ(s.model.domain.upperBounds[1], c.x1);
    } else {
      EXPECT_EQ(s.model.domain.lowerBounds[0], -10.0);
      EXPECT_EQ(s.model.domain.upperBounds[1], 10.0);
    }
  }
}

// Random regular pairs with a solution inside the box: both variables are
// fixed at values that satisfy both rows.
TEST(LinearBlockSolverTest, SolvedPairsSatisfyBothRows) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coefficient(-5.0, 5.0);
  std::uniform_real_distribution<double> value(-9.0, 9.0);
  int solved = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const double x0 = value(rng);
    const double x1 = value(rng);
    const double g = coefficient(rng), m = coefficient(rng), l = coefficient(rng), o = coefficient(rng);
    std::ostringstream instance;
    instance.precision(17);
    instance << g << " x0 + " << m << " x1 and " << l << " x0 + " << o << " x1 at (" << x0 << ", " << x1 << ")";
    SCOPED_TRACE(instance.str());
    State s;
    // Each constant is minus the row's value at the drawn point, so that point solves both rows up
    // to rounding.
    build(s, {{-(g * x0 + m * x1), g, m}, {-(l * x0 + o * x1), l, o}});
    Presolver& p = s.start();
    LinearBlockSolver solver;
    solver.apply(p, 0);
    ASSERT_TRUE(s.model.domain.consistent);
    if (solver.reductions == 0) continue;  // nearly singular: left alone
    ASSERT_EQ(solver.reductions, 2u);
    ++solved;
    const std::vector<double> point{s.model.domain.lowerBounds[0], s.model.domain.lowerBounds[1], 0.0};
    // The coordinates get a looser tolerance than the row values below, because a poorly
    // conditioned pair magnifies rounding in the solution.
    EXPECT_NEAR(point[0], x0, 1e-6 * (1 + std::fabs(x0)));
    EXPECT_NEAR(point[1], x1, 1e-6 * (1 + std::fabs(x1)));
    EXPECT_NEAR(g * point[0] + m * point[1], g * x0 + m * x1, 1e-9);
    EXPECT_NEAR(l * point[0] + o * point[1], l * x0 + o * x1, 1e-9);
  }
  // Keeps the skip above from emptying the test: at most 49 of the 300 pairs may be left alone.
  EXPECT_GT(solved, 250);
}

}  // namespace vorlan::LinearBlockSolverTest
