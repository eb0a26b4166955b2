// The augmented-Lagrangian model over a light DFF: its sparse Lagrangian
// Hessian against the dense form and against central differences of the
// Lagrangian's gradient, the normal system's sparse values against the
// dense augmented-Lagrangian Hessian, on the Hock-Schittkowski graphs and on
// small random graphs; a graph with a max node keeps the dense form; the
// objective's bounds follow its node in the minimised orientation.
#include "nonlinear/al/NLPALDFFModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/al/AlModelTestSupport.h"
#include "nonlinear/al/AugmentedLagrangian.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/IpmDffModel.h"
#include "../dff/DffTestBuilder.h"
#include "../oracles/HockSchittkowski.h"

namespace vorlan::nlpal_dff_model_test {

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;

// Members are destroyed in reverse order, so the solution goes before the graph it was built over.
// Moving a Graph moves only the two pointers, so both objects keep their addresses while graphs()
// grows its vector.
struct Graph {
  std::string name;
  std::unique_ptr<LightDff> dff;
  std::unique_ptr<DffSolution> solution;
  std::vector<double> lower, upper;  // where the test points are drawn
};

// A random graph over n variables in [0.5, 2]: an objective and, per row, a
// weighted sum of products, exponentials, quotients, square roots of
// products and logarithms of sums; one equality and one inequality.
Graph randomGraph(std::mt19937_64& rng, int n, bool withMax) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int> pick(0, n - 1);
  DffTestBuilder b;
  std::vector<std::uint64_t> x;
  for (int i = 0; i < n; ++i) x.push_back(b.floatVar(0.5, 2.0));
  std::ostringstream name;
  name << "random n " << n << ":";
  const auto term = [&]() {
    const std::uint64_t a = x[static_cast<std::size_t>(pick(rng))];
    // Both operands are drawn independently, so a and c can be the same variable, which makes a
    // product a square. The second draw happens even for the exponential, which ignores it.
    const std::uint64_t c = x[static_cast<std::size_t>(pick(rng))];
    // Truncation maps [0, 1) to the kinds 0 to 4: a draw of 0.37 gives 1.85, hence kind 1, the
    // exponential.
    const int kind = static_cast<int>(u(rng) * 5.0);
    name << ' ' << kind << '(' << a << ',' << c << ')';
    // With every variable at least 0.5, a divisor is at least 0.5, a product under the root at
    // least 0.25 and a sum under the logarithm at least 1, so each term is smooth over the box.
    switch (kind) {
      case 0: return b.add(N::Prod, {a, c}, {1.0});
      case 1: return b.add(N::Exp, {a});
      case 2: return b.add(N::Div, {a, c});
      case 3: return b.add(N::Sqrt, {b.add(N::Prod, {a, c}, {1.0})});
      default: return b.add(N::Log, {b.add(N::Sum, {a, c}, {0.0})});
    }
  };
  const auto weightedSum = [&](int count) {
    std::vector<std::uint64_t> operands;
    std::vector<double> coefs;
    for (int k = 0; k < count; ++k) {
      operands.push_back(term());
      // Weights lie in [-1, 1), so terms enter with either sign and the sums are in general not
      // convex.
      coefs.push_back(2.0 * u(rng) - 1.0);
    }
    // The coefficient list is one longer than the operand list: three operands come with four
    // coefficients, the last of them zero.
    coefs.push_back(0.0);
    return b.add(N::SSum, operands, coefs);
  };
  std::uint64_t objective = weightedSum(4);
  // The extra term() call consumes random numbers before the rows are built, so the same seed
  // gives different rows with and without the max node.
  if (withMax) objective = b.add(N::Max, {objective, term()}, {-1e30});
  b.objective(objective, true);
  b.constraint(b.add(N::Eq, {weightedSum(3), b.constant(0.3)}));
  b.constraint(b.add(N::Leq, {weightedSum(3), b.constant(1.0)}));
  Graph g;
  g.name = name.str();
  g.dff = b.build();
  g.solution = std::make_unique<DffSolution>(*g.dff);
  // This box repeats the bounds given to floatVar above; change the two together.
  g.lower.assign(static_cast<std::size_t>(n), 0.5);
  g.upper.assign(static_cast<std::size_t>(n), 2.0);
  return g;
}

Graph hsGraph(const std::string& name) {
  hock_schittkowski::HsProblem p = hock_schittkowski::makeProblem(name);
  Graph g;
  g.name = name;
  g.dff = std::move(p.dff);
  g.solution = std::move(p.solution);
  // p.dff is null after the move, so the loop reads the bounds through g.dff. For a start of 0.5
  // and a lower bound of 0, lo is max(0, -0.5) = 0.
  for (std::size_t j = 0; j < p.start.size(); ++j) {
    // Points near the collection's start, inside the variable's box.
    const double lo = std::max(g.dff->lower[g.dff->variables[j]], p.start[j] - 1.0);
    const double hi = std::min(g.dff->upper[g.dff->variables[j]], p.start[j] + 1.0);
    g.lower.push_back(lo);
    g.upper.push_back(hi);
  }
  return g;
}

std::vector<Graph> graphs() {
  std::vector<Graph> all;
  for (const std::string& name : hock_schittkowski::problemNames()) all.push_back(hsGraph(name));
  // One generator with a fixed seed serves all the random graphs, so an added draw in randomGraph
  // changes every later graph as well.
  std::mt19937_64 rng(2027);
  // The sizes cycle through 2 to 6 variables: trial 7 gives 2 + 7 % 5 = 4.
  for (int trial = 0; trial < 12; ++trial) all.push_back(randomGraph(rng, 2 + trial % 5, false));
  return all;
}

// The model is built over g's solution and the caller's params. Callers declare both before the
// model, so that it is destroyed first.
std::unique_ptr<NLPALDFFModel> makeModel(Graph& g, NlpParameters& params) {
  return std::make_unique<NLPALDFFModel>(makeIpmDffModel(*g.solution, params, 1, DffModelContext{}), &params, true);
}

// The point lies in the box but need not satisfy the rows; the tests compare derivatives, which
// does not require feasibility.
std::vector<double> drawPoint(std::mt19937_64& rng, const Graph& g) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x;
  for (std::size_t j = 0; j < g.lower.size(); ++j) x.push_back(g.lower[j] + (g.upper[j] - g.lower[j]) * u(rng));
  return x;
}

std::string pointText(const std::vector<double>& x) {
  std::ostringstream out;
  // Seventeen significant digits identify a double exactly, so a failing point can be reproduced
  // from the trace.
  out.precision(17);
  for (double v : x) out << v << ' ';
  return out.str();
}

using al_model_test_support::lagrangianGradient;

TEST(NLPALDFFModelTest, SparseLagrangianHessianMatchesTheDenseFormAndCentralDifferences) {
  std::mt19937_64 rng(20270102);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int compared = 0;
  for (Graph& g : graphs()) {
    NlpParameters params;
    std::unique_ptr<NLPALDFFModel> model = makeModel(g, params);
    ASSERT_NE(model, nullptr) << g.name;
    ASSERT_TRUE(model->hasSparseLagrangianHessian()) << g.name;
    const std::size_t n = static_cast<std::size_t>(model->nbVariables());
    const std::size_t m = static_cast<std::size_t>(model->nbEqualities() + model->nbInequalities());
    AlSmoothModel::PositionList positions;
    // The positions are fetched once per model and reused at all three points, so the structure
    // must not depend on x or on the weights.
    model->lagrangianHessianPositions(positions);
    for (int point = 0; point < 3; ++point) {
      const std::vector<double> x = drawPoint(rng, g);
      // The last point uses a negative objective weight, so a form that assumes a positive one
      // would fail here.
      const double w0 = point == 2 ? -1.0 : 0.5 + u(rng);
      std::vector<double> w(m);
      for (double& v : w) v = 2.0 * u(rng) - 1.0;
      SCOPED_TRACE(g.name + "\nx = " + pointText(x) + "\nw0 = " +
                   std::to_string(w0) + " w = " + pointText(w));
      std::vector<double> values(positions.size());
      model->lagrangianHessianValues(x.data(), w0, w.data(), values.data());
      std::vector<double> fromPositions(n * n, 0.0);
      for (std::size_t p = 0; p < positions.size(); ++p) {
        const auto [i, j] = positions[p];
        ASSERT_LE(i, j);
        fromPositions[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)] += values[p];
        // Positions cover the triangle i <= j, so an off-diagonal value is mirrored while a
        // diagonal one is added once. Adding rather than assigning lets a repeated position sum
        // up.
        if (i != j) fromPositions[static_cast<std::size_t>(j) * n + static_cast<std::size_t>(i)] += values[p];
      }
      std::vector<double> dense(n * n, 0.0);
      model->lagrangianHessianDense(x.data(), w0, w.data(), dense.data());
      // Central differences of the Lagrangian's gradient, column by column.
      constexpr double h = 1e-5;
      for (std::size_t j = 0; j < n; ++j) {
        std::vector<double> plus = x, minus = x;
        plus[j] += h, minus[j] -= h;
        const std::vector<double> gp = lagrangianGradient(*model, plus, w0, w);
        const std::vector<double> gm = lagrangianGradient(*model, minus, w0, w);
        for (std::size_t i = 0; i < n; ++i) {
          const double a = fromPositions[i * n + j];
          // The tolerance is absolute for entries up to 1 and relative above: an entry of 200 may
          // differ by 2e-10.
          EXPECT_NEAR(a, dense[i * n + j], 1e-12 * std::max(1.0, std::fabs(a))) << i << ',' << j;
          const double fd = (gp[i] - gm[i]) / (2.0 * h);
          EXPECT_NEAR(a, fd, 1e-5 * std::max(1.0, std::fabs(a))) << i << ',' << j;
        }
      }
      ++compared;
    }
    EXPECT_EQ(model->missedEntries(), 0u) << g.name;
  }
  // The count shows that no graph or point was skipped. The 12 is the number of random trials in
  // graphs() and must change with it.
  EXPECT_EQ(compared, 3 * (static_cast<int>(hock_schittkowski::problemNames().size()) + 12));
}

// The values of the normal system (diagonal halved) are the dense
// augmented-Lagrangian Hessian: objective, rows' curvature weighted by
// their first-order factors, and the rows' rank-one penalty terms.
TEST(NLPALDFFModelTest, NormalSystemValuesEqualTheDenseAugmentedLagrangianHessian) {
  std::mt19937_64 rng(20270103);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (Graph& g : graphs()) {
    NlpParameters params;
    std::unique_ptr<NLPALDFFModel> model = makeModel(g, params);
    ASSERT_NE(model, nullptr);
    const std::size_t n = static_cast<std::size_t>(model->nbVariables());
    AL al(model.get());
    EXPECT_NE(model->hessianSize(), kAlNoHessianSize) << g.name;
    // Penalties lie in [0.5, 10.5). Inequality multipliers are drawn nonnegative, equality
    // multipliers with either sign. They are set before the point is re-evaluated, because the
    // rows' first-order factors depend on them.
    for (AlConstraintRecord& r : model->records()) {
      r.penalty = 0.5 + 10.0 * u(rng);
      r.multiplier = r.isInequality ? 0.5 * u(rng) : u(rng) - 0.5;
    }
    const std::vector<double> x = drawPoint(rng, g);
    SCOPED_TRACE(g.name + "\nx = " + pointText(x));
    IterData& data = al.iterData();
    data.current.x = x;
    data.reevaluateCurrentPoint();
    SparsityPattern pattern(n);
    model->hessianPattern(&pattern);
    pattern.finalize();
    // One slot per pattern entry, so the pattern has to be finalized first; values[e] belongs to
    // the pair entryLower()[e], entryUpper()[e].
    std::vector<double> values(pattern.nbEntries(), 0.0);
    // The sparse and the dense evaluation both run between this call and releaseHessian(), so they
    // see the same prepared state.
    model->prepareHessian();
    model->sparseHessian(values.data());
    std::vector<double> dense(n * n, 0.0);
    model->denseHessian(dense.data());
    model->releaseHessian();
    std::vector<double> sparse(n * n, 0.0);
    for (std::size_t e = 0; e < values.size(); ++e) {
      const std::size_t i = pattern.entryLower()[e], j = pattern.entryUpper()[e];
      sparse[i * n + j] += values[e];
      // There is no i != j guard here, unlike in the test above: a diagonal entry is added twice,
      // which undoes the halving. A stored 1.5 becomes 3.
      sparse[j * n + i] += values[e];
    }
    for (std::size_t k = 0; k < n * n; ++k) {
      EXPECT_NEAR(sparse[k], dense[k], 1e-10 * std::max(1.0, std::fabs(dense[k]))) << k / n << ',' << k % n;
    }
  }
}

TEST(NLPALDFFModelTest, AGraphWithAMaxNodeKeepsTheDenseForm) {
  std::mt19937_64 rng(7);
  Graph g = randomGraph(rng, 3, true);
  NlpParameters params;
  std::unique_ptr<NLPALDFFModel> model = makeModel(g, params);
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->hasSparseLagrangianHessian());
  EXPECT_EQ(model->hessianSize(), kAlNoHessianSize);
  AlSmoothModel::PositionList positions;
  // Positions are still delivered without the sparse form: 3 diagonal and 3 off-diagonal pairs,
  // although hessianSize() reports none.
  model->lagrangianHessianPositions(positions);
  EXPECT_EQ(positions.size(), 6u);  // the full triangle of 3 variables
}

// The objective node's bounds, negated and exchanged for a maximised
// objective; a graph without bounds on it gives -inf and +inf.
TEST(NLPALDFFModelTest, ObjectiveBoundsFollowTheObjectiveNode) {
  struct Case {
    bool minimize;
    double lo, up;
    double expectedLower, expectedUpper;
  };
  // Maximising f in [-3, 7] is minimising -f in [-7, 3], so each expected bound is the opposite
  // one negated. With only a lower bound of 2, the minimised side has only the upper bound -2.
  const Case cases[] = {{true, -3.0, 7.0, -3.0, 7.0},
                        {false, -3.0, 7.0, -7.0, 3.0},
                        {true, -dff_test_builder::kInf, dff_test_builder::kInf, -INFINITY, INFINITY},
                        {false, 2.0, dff_test_builder::kInf, -INFINITY, -2.0}};
  for (const Case& c : cases) {
    DffTestBuilder b;
    const std::uint64_t x = b.floatVar(-1.0, 1.0);
    const std::uint64_t y = b.floatVar(-1.0, 1.0);
    const std::uint64_t f = b.add(N::Prod, {x, y}, {1.0});
    b.objective(f, c.minimize);
    b.constraint(b.add(N::Eq, {b.add(N::Sum, {x, y}, {0.0}), b.constant(0.5)}));
    std::unique_ptr<LightDff> dff = b.build();
    // The bounds are written after the build and before the solution and model are made from the
    // graph. They differ from the product's own range [-1, 1], so the expected values can only
    // come from the node.
    dff->lower[f] = c.lo;
    dff->upper[f] = c.up;
    DffSolution solution(*dff);
    NlpParameters params;
    NLPALDFFModel model(makeIpmDffModel(solution, params, 1, DffModelContext{}), &params, true);
    // Exact comparison is intended: negation does not round, and equal infinities compare equal,
    // whereas their difference would be NaN in a tolerance check.
    EXPECT_EQ(model.objectiveLowerBound(), c.expectedLower) << c.minimize << ' ' << c.lo << ' ' << c.up;
    EXPECT_EQ(model.objectiveUpperBound(), c.expectedUpper) << c.minimize << ' ' << c.lo << ' ' << c.up;
  }
}

}  // namespace vorlan::nlpal_dff_model_test
