// On seeded random min-cost-flow models written as float decisions and
// sums, the detected network solved by the network simplex reaches the
// optimum the LP/MIP facade finds for the model's own rows, and its flows
// written back into the decisions make a solution the model accepts at
// that value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/NetworkSimplex.h"
#include "algorithms/mipsolver/MipSolver.h"
#include "core/RandomGenerator.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/flow/FlowDetector.h"
#include "localsearch/flow/FlowModels.h"
#include "localsearch/kernel/Dag.h"

namespace vorlan {
namespace flow_detector_oracle_test {

using namespace testing_flow;
using mipsolver::BoundKind;
using mipsolver::MipSolver;

struct ModelOptimum {
  double value = 0;
  std::vector<double> decisions;  // per arc
};

// The model's rows and objective solved as an LP.
ModelOptimum solveModel(const RandomFlowModel& m) {
  MipSolver lp;
  const auto n = static_cast<std::int32_t>(m.arcs.size());
  lp.addVariables(n);
  std::vector<std::int32_t> columnOf(m.builder.rows.size(), -1);
  for (std::int32_t a = 0; a < n; ++a) {
    const RandomFlowModel::Arc& arc = m.arcs[static_cast<std::size_t>(a)];
    columnOf[arc.node] = a;
    lp.setVariableLower(a, arc.lower);
    lp.setVariableUpper(a, arc.upper);
    lp.setVariableKind(a, BoundKind::Ranged);
    lp.setObjectiveCoefficient(a, m.direction == 1 ? -arc.cost : arc.cost);
  }
  lp.setMaximize(m.direction == 1);
  for (const RandomFlowModel::Row& row : m.constraints) {
    std::vector<std::int32_t> columns;
    for (NodeIndex node : row.arcs) columns.push_back(columnOf[node]);
    const bool hasLower = std::isfinite(row.lower);
    const bool hasUpper = std::isfinite(row.upper);
    const BoundKind kind = hasLower && hasUpper ? (row.lower == row.upper ? BoundKind::Fixed : BoundKind::Ranged)
                           : hasLower           ? BoundKind::Lower
                                                : BoundKind::Upper;
    lp.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), row.coefficients.data(), kind,
                     row.lower, row.upper);
  }
  lp.Optimize();
  EXPECT_EQ(lp.getStatus(), mipsolver::SolveStatus::Optimal);
  ModelOptimum result;
  result.value = lp.getObjectiveValue();
  for (std::int32_t a = 0; a < n; ++a) result.decisions.push_back(lp.getVariableValue(a));
  return result;
}

TEST(FlowDetectorOracleTest, NetworkOptimumIsTheModelOptimum) {
  RandomGenerator g(72140);
  for (int trial = 0; trial < 150; ++trial) {
    RandomFlowModel m = randomFlowModel(g);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << "\n" << m.text);
    const KernelDag kernel = m.builder.build(m.objective, m.direction);
    const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &kernel);
    ASSERT_NE(flow, nullptr);
    SCOPED_TRACE(flow->toString());

    NetworkSimplex::Problem problem(flow->nbNodes(), flow->nbArcs());
    for (double d : flow->demands) problem.addNode(d);
    for (std::uint32_t a = 0; a < flow->nbArcs(); ++a) {
      problem.addArc(static_cast<std::uint32_t>(flow->arcSource[a]), static_cast<std::uint32_t>(flow->arcTarget[a]),
                     0, flow->arcCapacity[a], flow->arcCost[a]);
    }
    NetworkSimplex simplex(problem);
    ASSERT_EQ(simplex.run(nullptr), NetworkSimplex::Status::Optimal);
    std::vector<double> flows;
    for (std::uint32_t a = 0; a < flow->nbArcs(); ++a) flows.push_back(simplex.flow(a));

    const ModelOptimum optimum = solveModel(m);
    // From the LP's solution, the network's flows written back.
    Dag dag(kernel, nullptr, DagSettings{});
    for (std::size_t a = 0; a < m.arcs.size(); ++a) dag.setScalarValue(m.arcs[a].node, optimum.decisions[a]);
    dag.commit();
    ASSERT_EQ(dag.commitEngine().nbViolatedConstraints(), 0u);
    const std::vector<std::int32_t> states(flow->nbBools(), kFlowBoolFree);
    flow->writeBack(flows, states, dag);
    dag.commit();
    EXPECT_EQ(dag.commitEngine().nbViolatedConstraints(), 0u);
    EXPECT_NEAR(dag.value(m.objective), optimum.value, 1e-6 * std::max(1.0, std::fabs(optimum.value)));
    // The record reads the written solution back as the same flows.
    std::vector<double> read;
    ASSERT_TRUE(flow->computeDagFlow(dag, read));
    double cost = 0;
    double expected = 0;
    for (std::uint32_t a = 0; a < flow->nbArcs(); ++a) {
      cost += flow->arcCost[a] * read[a];
      expected += flow->arcCost[a] * flows[a];
    }
    EXPECT_NEAR(cost, expected, 1e-6);
  }
}

}  // namespace flow_detector_oracle_test
}  // namespace vorlan
