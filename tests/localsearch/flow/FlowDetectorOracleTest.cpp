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
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/NetworkSimplex.h"
#include "algorithms/mipsolver/MipSolver.h"
#include "core/RandomGenerator.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/flow/FlowDetector.h"
#include "localsearch/flow/FlowModels.h"
#include "localsearch/kernel/dag/Dag.h"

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
  // Maps a node index to its LP column. Nodes that are not arcs keep -1, and the rows below must
  // name arc nodes only.
  std::vector<std::int32_t> columnOf(m.builder.rows.size(), -1);
  for (std::int32_t a = 0; a < n; ++a) {
    const RandomFlowModel::Arc& arc = m.arcs[static_cast<std::size_t>(a)];
    columnOf[arc.node] = a;
    lp.setVariableLower(a, arc.lower);
    lp.setVariableUpper(a, arc.upper);
    lp.setVariableKind(a, BoundKind::Ranged);
    // arc.cost is a cost to be minimised, so a maximised model takes its negation: cost 3 becomes
    // coefficient -3. The optimum is then on the same scale as the model's own objective, with
    // which the caller compares it.
    lp.setObjectiveCoefficient(a, m.direction == 1 ? -arc.cost : arc.cost);
  }
  lp.setMaximize(m.direction == 1);
  for (const RandomFlowModel::Row& row : m.constraints) {
    std::vector<std::int32_t> columns;
    for (NodeIndex node : row.arcs) columns.push_back(columnOf[node]);
    const bool hasLower = std::isfinite(row.lower);
    const bool hasUpper = std::isfinite(row.upper);
    // A row is expected to have at least one finite bound, as the last branch takes whatever has
    // no lower bound to be an upper limit.
    const BoundKind kind = hasLower && hasUpper ? (row.lower == row.upper ? BoundKind::Fixed : BoundKind::Ranged)
                           : hasLower           ? BoundKind::Lower
                                                : BoundKind::Upper;
    lp.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), row.coefficients.data(), kind,
                     row.lower, row.upper);
  }
  lp.Optimize();
  // EXPECT and not ASSERT, because the fatal form can only be used in functions returning void;
  // the callers stop on the recorded failure.
  EXPECT_EQ(lp.getStatus(), mipsolver::SolveStatus::Optimal);
  ModelOptimum result;
  result.value = lp.getObjectiveValue();
  for (std::int32_t a = 0; a < n; ++a) result.decisions.push_back(lp.getVariableValue(a));
  return result;
}

// Detects the network of `m`, solves it by the network simplex and checks
// its optimum against the LP of the model's rows: the flows, written back
// over the LP's solution, satisfy the model at the LP's optimum, and read
// back at the same cost.
// False when nothing was detected: a model whose every node has a single
// arc has no network, and the reduction of a decision shared by three sums
// may miss the one embedding that works.
bool checkNetworkAgainstLp(const RandomFlowModel& m) {
  const KernelDag kernel = m.builder.build(m.objective, m.direction);
  // A null result is no failure here. It is reported to the caller, which counts the networks
  // found and checks the total.
  const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &kernel);
  if (flow == nullptr) return false;
  SCOPED_TRACE(flow->toString());

  // Nodes and arcs are added in the order of the record, so simplex.flow(a) is the flow of the
  // record's arc a and can be handed to writeBack unchanged.
  NetworkSimplex::Problem problem(flow->nbNodes(), flow->nbArcs());
  for (double d : flow->demands) problem.addNode(d);
  for (std::uint32_t a = 0; a < flow->nbArcs(); ++a) {
    problem.addArc(static_cast<std::uint32_t>(flow->arcSource[a]), static_cast<std::uint32_t>(flow->arcTarget[a]), 0,
                   flow->arcCapacity[a], flow->arcCost[a]);
  }
  NetworkSimplex simplex(problem);
  EXPECT_EQ(simplex.run(nullptr), NetworkSimplex::Status::Optimal);
  // Returns true because a network was detected; the failed expectation above is what ends the
  // caller's loop.
  if (simplex.status() != NetworkSimplex::Status::Optimal) return true;
  std::vector<double> flows;
  for (std::uint32_t a = 0; a < flow->nbArcs(); ++a) flows.push_back(simplex.flow(a));

  const ModelOptimum optimum = solveModel(m);
  Dag dag(kernel, nullptr, DagSettings{});
  // Decisions that no record of the network covers keep these LP values when the flows are written
  // back, so the objective can still be compared with the full optimum.
  for (std::size_t a = 0; a < m.arcs.size(); ++a) dag.setScalarValue(m.arcs[a].node, optimum.decisions[a]);
  dag.commit();
  // Checked before the flows are written, so that a violation found afterwards comes from the
  // flows and not from the LP solution.
  EXPECT_EQ(dag.commitEngine().nbViolatedConstraints(), 0u);
  // With each boolean free, its value is derived from the flow on its arcs.
  const std::vector<std::int32_t> states(flow->nbBools(), kFlowBoolFree);
  flow->writeBack(flows, states, dag);
  dag.commit();
  EXPECT_EQ(dag.commitEngine().nbViolatedConstraints(), 0u);
  // The tolerance is relative for large values and absolute for small ones: 2e-4 at an optimum of
  // 200, 1e-6 at 0.5.
  EXPECT_NEAR(dag.value(m.objective), optimum.value, 1e-6 * std::max(1.0, std::fabs(optimum.value)));
  std::vector<double> read;
  EXPECT_TRUE(flow->computeDagFlow(dag, read));
  double cost = 0;
  double expected = 0;
  for (std::uint32_t a = 0; a < flow->nbArcs(); ++a) {
    cost += flow->arcCost[a] * read[a];
    expected += flow->arcCost[a] * flows[a];
  }
  // Costs are compared and not single flows, since arcs of equal cost can share the same amount in
  // several ways. A value of 5 over two such arcs of capacity 4 and 6 may come from the simplex as
  // 0 + 5 and be read back as 4 + 1.
  EXPECT_NEAR(cost, expected, 1e-6);
  return true;
}

TEST(FlowDetectorOracleTest, NetworkOptimumIsTheModelOptimum) {
  // The fixed seed makes each trial repeatable, so the trial number in a failure message
  // identifies the model.
  RandomGenerator g(72140);
  int withNetwork = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const RandomFlowModel m = randomFlowModel(g);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << "\n" << m.text);
    withNetwork += checkNetworkAgainstLp(m) ? 1 : 0;
    // Stops at the first failing model, whose text is in the trace, instead of adding the output
    // of the remaining trials.
    if (::testing::Test::HasFailure()) return;
  }
  // Trials without a network check nothing, so without this count a detector that finds none at
  // all would pass.
  EXPECT_GT(withNetwork, 250);
}

// s = x + y read by two constrained sums, s + u and s + v: the sum's
// variable sits in three equations and is replaced by x + y in the first
// (a fixed x or y then enters that equation's constant).
RandomFlowModel sharedSumModel(RandomGenerator& g) {
  RandomFlowModel m;
  std::ostringstream text;
  double start[4];
  for (int a = 0; a < 4; ++a) {
    RandomFlowModel::Arc arc{};
    arc.lower = static_cast<double>(g.below(2));
    arc.upper = arc.lower + g.below(6);  // sometimes fixed
    arc.cost = static_cast<double>(g.below(11)) - 5;
    arc.node = m.builder.floatVar(arc.lower, arc.upper);
    // Picks a whole-number point inside the bounds: for [1, 4] the draw is below 4, so the start
    // lies in 1 to 4. A fixed arc starts at its only value. The rows are later built around these
    // points, which makes each model feasible.
    start[a] = arc.lower + g.below(static_cast<std::uint32_t>(arc.upper - arc.lower) + 1);
    text << "x" << arc.node << " in [" << arc.lower << ", " << arc.upper << "] cost " << arc.cost << "\n";
    m.arcs.push_back(arc);
  }
  const NodeIndex s = m.builder.sum({m.arcs[0].node, m.arcs[1].node});
  for (int other = 2; other < 4; ++other) {
    RandomFlowModel::Row row;
    // The kernel row reads the node s, while the row kept for the LP spells out x0 + x1, as the LP
    // has columns for arcs only.
    row.arcs = {m.arcs[0].node, m.arcs[1].node, m.arcs[other].node};
    row.coefficients = {1, 1, 1};
    const double value = start[0] + start[1] + start[other];
    // The start value always lies within the row. A value of 6 gives an upper bound of 6 to 8 and
    // a lower bound of 4 to 6, or none.
    row.lower = g.below(2) == 0 ? value - g.below(3) : -kInf;
    row.upper = value + g.below(3);
    m.builder.sum({s, m.arcs[other].node}, row.lower, row.upper, true);
    text << "x0 + x1 + x" << other << " in [" << row.lower << ", " << row.upper << "]\n";
    m.constraints.push_back(std::move(row));
  }
  m.builder.boolVar();
  // The literals are the node indices of the four floats, which holds because they are the first
  // nodes put into the builder; a node added before them would shift the indices.
  m.objective = m.builder.scalarSum({0, 1, 2, 3}, {m.arcs[0].cost, m.arcs[1].cost, m.arcs[2].cost, m.arcs[3].cost});
  m.text = text.str();
  return m;
}

TEST(FlowDetectorOracleTest, SumInThreeEquationsIsSubstituted) {
  RandomGenerator g(72141);
  int withNetwork = 0;
  for (int trial = 0; trial < 100; ++trial) {
    const RandomFlowModel m = sharedSumModel(g);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << "\n" << m.text);
    withNetwork += checkNetworkAgainstLp(m) ? 1 : 0;
    if (::testing::Test::HasFailure()) return;
  }
  // Same guard as in the test above: the comparison only counts if nearly all of these models give
  // a network.
  EXPECT_GT(withNetwork, 90);
}

// A random fixed-charge transport: arcs x_ij in [0, u_ij], each opened by a
// boolean (x_ij <= u_ij y_ij), supplies at most s_i, demands at least (or
// exactly) d_j, sometimes at most K open arcs; unit and opening costs.
struct FixedChargeModel {
  FlowModelBuilder builder;
  std::uint32_t nbSources = 0;
  std::uint32_t nbSinks = 0;
  // The per-arc vectors, from x to openCost, share the index a = i * nbSinks + j: with 3 sinks,
  // the arc from source 1 to sink 2 is number 5. supply is indexed by source, demand and
  // exactDemand by sink.
  std::vector<NodeIndex> x;
  std::vector<NodeIndex> y;
  std::vector<double> capacity;
  std::vector<double> unitCost;
  std::vector<double> openCost;
  std::vector<double> supply;
  std::vector<double> demand;
  std::vector<bool> exactDemand;
  double cardinality = -1;  // none when negative
  NodeIndex objective = 0;
  std::string text;
};

// Draws a hidden solution in `start` first and then sets supplies, demands and the limit on open
// arcs so that this solution fits them. Each model is therefore feasible, which the solvers'
// Optimal checks rely on.
FixedChargeModel fixedChargeModel(RandomGenerator& g) {
  FixedChargeModel m;
  m.nbSources = 2;
  m.nbSinks = 2 + g.below(2);
  const std::uint32_t n = m.nbSources * m.nbSinks;
  std::vector<double> start(n);
  std::uint32_t used = 0;
  std::ostringstream text;
  for (std::uint32_t a = 0; a < n; ++a) {
    m.capacity.push_back(3 + g.below(6));
    m.unitCost.push_back(1 + g.below(6));
    m.openCost.push_back(g.below(12));
    // Either closed or carrying a whole amount from 1 up to the capacity, so the start also
    // respects x <= u y with y = 1 wherever it is positive.
    start[a] = g.below(2) == 0 ? 0.0 : 1.0 + g.below(static_cast<std::uint32_t>(m.capacity[a]));
    used += start[a] > 0 ? 1 : 0;
    // The bound 10 is above the largest capacity drawn, 8, so the real limit of the arc comes from
    // the row that ties it to its boolean.
    m.x.push_back(m.builder.floatVar(0, 10));
    text << "arc " << a << " cap " << m.capacity[a] << " cost " << m.unitCost[a] << " + " << m.openCost[a]
         << "\n";
  }
  for (std::uint32_t a = 0; a < n; ++a) {
    m.y.push_back(m.builder.boolVar());
    // Two ways of writing the same u * y, chosen at random, so that detection has to recognise
    // both forms.
    const NodeIndex open = g.below(2) == 0 ? m.builder.product(m.y[a], m.capacity[a], 0, m.capacity[a])
                                           : m.builder.scalarSum({m.y[a]}, {m.capacity[a]});
    m.builder.compare(kind::kDoubleLeq, m.x[a], open);
  }
  for (std::uint32_t i = 0; i < m.nbSources; ++i) {
    std::vector<NodeIndex> arcs;
    double out = 0;
    for (std::uint32_t j = 0; j < m.nbSinks; ++j) {
      arcs.push_back(m.x[i * m.nbSinks + j]);
      out += start[i * m.nbSinks + j];
    }
    // At least what the start sends out of this source, with 0 to 2 units of slack.
    m.supply.push_back(out + g.below(3));
    m.builder.sum(arcs, -kInf, m.supply.back(), true);
    text << "supply " << i << " <= " << m.supply.back() << "\n";
  }
  for (std::uint32_t j = 0; j < m.nbSinks; ++j) {
    std::vector<NodeIndex> arcs;
    double in = 0;
    for (std::uint32_t i = 0; i < m.nbSources; ++i) {
      arcs.push_back(m.x[i * m.nbSinks + j]);
      in += start[i * m.nbSinks + j];
    }
    m.demand.push_back(in);
    m.exactDemand.push_back(g.below(2) == 0);
    // The start meets the demand exactly, so both the equality and the lower-bound form admit it.
    m.builder.sum(arcs, in, m.exactDemand.back() ? in : kInf, true);
    text << "demand " << j << (m.exactDemand.back() ? " = " : " >= ") << in << "\n";
  }
  if (g.below(2) == 0) {
    // The limit is the number of arcs open in the start or one more, never less. It can be 0 when
    // the start uses no arc, and that is still a limit.
    m.cardinality = used + g.below(2);
    m.builder.compare(kind::kLeq, m.builder.sum(m.y, 0, n, false, kIntType), m.builder.constant(m.cardinality, kIntType));
    text << "at most " << m.cardinality << " open\n";
  }
  // The terms are all x followed by all y, and the costs are joined in the same order to stay
  // aligned.
  std::vector<NodeIndex> terms = m.x;
  std::vector<double> costs = m.unitCost;
  terms.insert(terms.end(), m.y.begin(), m.y.end());
  costs.insert(costs.end(), m.openCost.begin(), m.openCost.end());
  m.objective = m.builder.scalarSum(terms, costs);
  m.text = text.str();
  return m;
}

// The model's optimum by the MIP facade: x then y columns.
double solveFixedCharge(const FixedChargeModel& m) {
  MipSolver mip;
  const auto n = static_cast<std::int32_t>(m.x.size());
  // Column a is the amount on arc a and column n + a its opening boolean.
  mip.addVariables(2 * n);
  for (std::int32_t a = 0; a < n; ++a) {
    mip.setVariableLower(a, 0);
    mip.setVariableUpper(a, 10);
    mip.setVariableKind(a, BoundKind::Ranged);
    mip.setObjectiveCoefficient(a, m.unitCost[static_cast<std::size_t>(a)]);
    mip.setVariableIntegrality(n + a, mipsolver::Integrality::Binary);
    mip.setVariableKind(n + a, BoundKind::Ranged);
    mip.setObjectiveCoefficient(n + a, m.openCost[static_cast<std::size_t>(a)]);
    const std::int32_t columns[] = {a, n + a};
    // States x - u y <= 0: with u = 5, y = 0 forces x to 0 and y = 1 lets it reach 5.
    const double values[] = {1, -m.capacity[static_cast<std::size_t>(a)]};
    mip.addConstraint(2, columns, values, BoundKind::Upper, -kInf, 0);
  }
  const auto sinks = static_cast<std::int32_t>(m.nbSinks);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(m.nbSources); ++i) {
    std::vector<std::int32_t> columns;
    for (std::int32_t j = 0; j < sinks; ++j) columns.push_back(i * sinks + j);
    const std::vector<double> ones(columns.size(), 1);
    mip.addConstraint(sinks, columns.data(), ones.data(), BoundKind::Upper, -kInf,
                      m.supply[static_cast<std::size_t>(i)]);
  }
  for (std::int32_t j = 0; j < sinks; ++j) {
    std::vector<std::int32_t> columns;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(m.nbSources); ++i) columns.push_back(i * sinks + j);
    const std::vector<double> ones(columns.size(), 1);
    const double d = m.demand[static_cast<std::size_t>(j)];
    const bool exact = m.exactDemand[static_cast<std::size_t>(j)];
    // An exact demand gets d as both bounds; otherwise d is the lower bound and the upper one
    // stays open.
    mip.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), ones.data(),
                      exact ? BoundKind::Fixed : BoundKind::Lower, d, exact ? d : kInf);
  }
  // Zero is a valid limit meaning that nothing may open, so only a negative value skips the row.
  if (m.cardinality >= 0) {
    std::vector<std::int32_t> columns;
    for (std::int32_t a = 0; a < n; ++a) columns.push_back(n + a);
    const std::vector<double> ones(columns.size(), 1);
    mip.addConstraint(n, columns.data(), ones.data(), BoundKind::Upper, -kInf, m.cardinality);
  }
  mip.Optimize();
  EXPECT_EQ(mip.getStatus(), mipsolver::SolveStatus::Optimal);
  return mip.getObjectiveValue();
}

// Over every choice of open arcs the cardinality groups allow, the network
// with the other arcs closed, solved and written back, is a solution of the
// model; the best of them reaches the MIP optimum.
TEST(FlowDetectorOracleTest, FixedChargeNetworksOverOpenArcChoicesReachTheMipOptimum) {
  RandomGenerator g(72143);
  for (int trial = 0; trial < 40; ++trial) {
    const FixedChargeModel m = fixedChargeModel(g);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << "\n" << m.text);
    const KernelDag kernel = m.builder.build(m.objective);
    const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &kernel);
    // Unlike in checkNetworkAgainstLp, these models must all yield a network, so null ends the
    // test.
    ASSERT_NE(flow, nullptr);
    SCOPED_TRACE(flow->toString());
    const std::uint32_t nbBools = flow->nbBools();
    // Each opening boolean has to appear in the network, or the masks below would not cover all
    // choices. With 4 or 6 arcs there are 16 or 64 masks.
    ASSERT_EQ(nbBools, m.y.size());
    // One group when the model limits the open arcs, none otherwise.
    ASSERT_EQ(flow->sumBoolCapacity.size(), m.cardinality >= 0 ? 1u : 0u);
    NetworkSimplex::Problem problem(flow->nbNodes(), flow->nbArcs());
    for (double d : flow->demands) problem.addNode(d);
    for (std::uint32_t a = 0; a < flow->nbArcs(); ++a) {
      problem.addArc(static_cast<std::uint32_t>(flow->arcSource[a]), static_cast<std::uint32_t>(flow->arcTarget[a]),
                     0, flow->arcCapacity[a], flow->arcCost[a]);
    }
    double best = kInf;
    for (std::uint32_t mask = 0; mask < (1u << nbBools); ++mask) {
      std::vector<std::int32_t> states(nbBools);
      // Bit b stands for the record's boolean b: mask 5 over four booleans switches on 0 and 2.
      for (std::uint32_t b = 0; b < nbBools; ++b) states[b] = (mask >> b & 1u) != 0 ? kFlowBoolOn : kFlowBoolOff;
      bool allowed = true;
      for (std::size_t k = 0; k < flow->sumBoolCapacity.size(); ++k) {
        double on = 0;
        for (std::int32_t b : flow->sumBoolMembers[k]) on += states[static_cast<std::size_t>(b)] == kFlowBoolOn ? 1 : 0;
        // The count is checked here because the network problem built above has arcs and demands
        // but nothing that limits the number of open arcs.
        allowed = allowed && on <= flow->sumBoolCapacity[k] + 1e-6;
      }
      if (!allowed) continue;
      NetworkSimplex simplex(problem);
      for (std::uint32_t b = 0; b < nbBools; ++b) {
        if (states[b] != kFlowBoolOff) continue;
        // A closed arc stays in the problem with both bounds at 0, so arc numbers still match the
        // record when the flows are read.
        for (std::int32_t a : flow->boolArcs[b]) simplex.problem().setBounds(static_cast<std::uint32_t>(a), 0, 0);
      }
      // Many choices cannot meet the demands, for instance all arcs closed with a positive demand,
      // so a failed solve is just skipped. If none succeeds, best stays infinite and the final
      // comparison fails.
      if (simplex.run(nullptr) != NetworkSimplex::Status::Optimal) continue;
      std::vector<double> flows;
      for (std::uint32_t a = 0; a < flow->nbArcs(); ++a) flows.push_back(simplex.flow(a));
      Dag dag(kernel, nullptr, DagSettings{});
      // No other solution is loaded into the Dag first, so the flows and states must yield a
      // feasible one by themselves. A boolean that is on is set to 1 even without flow.
      flow->writeBack(flows, states, dag);
      dag.commit();
      EXPECT_EQ(dag.commitEngine().nbViolatedConstraints(), 0u) << "mask " << mask;
      // The simplex minimises the arc costs only. Opening costs are fixed once the mask is chosen,
      // and reading the model's objective adds them. A mask that opens an idle arc costs no less
      // than the one without it, so the minimum is not affected.
      best = std::min(best, dag.value(m.objective));
    }
    // Equality checks both directions: a network looser than the model would go below the MIP
    // optimum or violate a constraint, and one that is too tight would stay above it.
    EXPECT_NEAR(best, solveFixedCharge(m), 1e-6);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace flow_detector_oracle_test
}  // namespace vorlan
