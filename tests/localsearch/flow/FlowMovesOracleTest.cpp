// On seeded random fixed-charge transports, every flow move that makes a
// change leaves a flow whose arc cost is the LP optimum (through the MIP
// facade) of the same transport with the arcs of the booleans the move left
// at 0 closed; the written values stay within their bounds, keep every
// supply and demand row and switch on every boolean whose arc carries flow
// (the variants that optimise other costs are checked for that only).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/RandomGenerator.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/flow/FlowDetector.h"
#include "localsearch/flow/FlowModels.h"
#include "localsearch/flow/FlowMoves.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace flow_moves_oracle_test {

using namespace testing_flow;
using mipsolver::BoundKind;
using mipsolver::MipSolver;

constexpr double kArcBound = 10;

struct TransportArc {
  std::uint32_t source;
  std::uint32_t sink;
  double cost;
  double capacity;  // the switch's bound when the arc has a boolean
  NodeIndex x;
  bool switched;
  NodeIndex y;
  double fixedCost;
};

// Sources with supplies (at most), sinks with demands (at least), an arc x
// in [0, 10] from every source to every sink, half of them switched by a
// boolean y (x <= m y), and sometimes a bound on the number of booleans at
// 1. Every demand fits on any single arc and the supplies cover the
// demands, so the transport with every arc open has a solution.
struct RandomTransport {
  std::vector<double> supplies;
  std::vector<double> demands;
  std::vector<TransportArc> arcs;
  bool hasGroup = false;
  double groupCapacity = 0;
  FlowModelBuilder builder;
  NodeIndex objective = 0;
  std::string text;
};

// The constraint a <= b, violated when it does not hold.
void atMost(FlowModelBuilder& b, NodeIndex a, NodeIndex c) {
  b.add({kind::kDoubleLeq, kBoolType, 1, 1, {a, c}, {}, 0, true});
}

RandomTransport randomTransport(RandomGenerator& g) {
  RandomTransport t;
  const std::uint32_t nbSources = 2 + g.below(2);
  const std::uint32_t nbSinks = 2 + g.below(2);
  double totalDemand = 0;
  for (std::uint32_t j = 0; j < nbSinks; ++j) {
    t.demands.push_back(1 + g.below(4));
    totalDemand += t.demands.back();
  }
  double totalSupply = 0;
  for (std::uint32_t i = 0; i < nbSources; ++i) {
    t.supplies.push_back(3 + g.below(6));
    totalSupply += t.supplies.back();
  }
  if (totalSupply < totalDemand) t.supplies[0] += totalDemand - totalSupply;
  std::ostringstream text;
  std::vector<NodeIndex> terms;
  std::vector<double> costs;
  std::vector<NodeIndex> switches;
  for (std::uint32_t i = 0; i < nbSources; ++i) {
    for (std::uint32_t j = 0; j < nbSinks; ++j) {
      TransportArc arc{i, j, static_cast<double>(g.below(10)), kArcBound, 0, false, 0, 0};
      arc.x = t.builder.floatVar(0, kArcBound);
      // The first arc always has a boolean: detection needs one.
      arc.switched = t.arcs.empty() || g.below(2) == 0;
      text << "x" << arc.x << ": " << i << " -> " << j << " cost " << arc.cost;
      if (arc.switched) {
        arc.y = t.builder.boolVar();
        arc.capacity = 4 + g.below(7);
        arc.fixedCost = 1 + g.below(20);
        const NodeIndex bound = t.builder.product(arc.y, arc.capacity, 0, arc.capacity);
        atMost(t.builder, arc.x, bound);
        text << ", <= " << arc.capacity << " y" << arc.y << " of cost " << arc.fixedCost;
        switches.push_back(arc.y);
      }
      text << "\n";
      terms.push_back(arc.x);
      costs.push_back(arc.cost);
      if (arc.switched) {
        terms.push_back(arc.y);
        costs.push_back(arc.fixedCost);
      }
      t.arcs.push_back(arc);
    }
  }
  for (std::uint32_t i = 0; i < nbSources; ++i) {
    std::vector<NodeIndex> out;
    for (const TransportArc& arc : t.arcs) {
      if (arc.source == i) out.push_back(arc.x);
    }
    t.builder.sum(out, -kInf, t.supplies[i], true);
    text << "supply " << i << " <= " << t.supplies[i] << "\n";
  }
  for (std::uint32_t j = 0; j < nbSinks; ++j) {
    std::vector<NodeIndex> in;
    for (const TransportArc& arc : t.arcs) {
      if (arc.sink == j) in.push_back(arc.x);
    }
    t.builder.sum(in, t.demands[j], kInf, true);
    text << "demand " << j << " >= " << t.demands[j] << "\n";
  }
  if (switches.size() >= 2 && g.below(2) == 0) {
    t.hasGroup = true;
    t.groupCapacity = 1 + g.below(static_cast<std::uint32_t>(switches.size()));
    const NodeIndex count = t.builder.sum(switches, 0, static_cast<double>(switches.size()), false, kIntType);
    atMost(t.builder, count, t.builder.constant(t.groupCapacity));
    text << "at most " << t.groupCapacity << " booleans at 1\n";
  }
  t.objective = t.builder.scalarSum(terms, costs);
  t.text = text.str();
  return t;
}

struct LpResult {
  bool optimal = false;
  double value = 0;
  std::vector<double> x;
};

// The transport as an LP over the arcs, an open arc within [0, capacity]
// and a closed one fixed at 0, for the arc costs `costs`.
LpResult solveTransport(const RandomTransport& t, const std::vector<bool>& closed, const std::vector<double>& costs) {
  MipSolver lp;
  const auto n = static_cast<std::int32_t>(t.arcs.size());
  lp.addVariables(n);
  for (std::int32_t a = 0; a < n; ++a) {
    const TransportArc& arc = t.arcs[static_cast<std::size_t>(a)];
    lp.setVariableLower(a, 0);
    lp.setVariableUpper(a, closed[static_cast<std::size_t>(a)] ? 0 : arc.capacity);
    lp.setVariableKind(a, BoundKind::Ranged);
    lp.setObjectiveCoefficient(a, costs[static_cast<std::size_t>(a)]);
  }
  const auto addRow = [&](bool bySource, std::uint32_t end, BoundKind kind, double lower, double upper) {
    std::vector<std::int32_t> columns;
    std::vector<double> ones;
    for (std::int32_t a = 0; a < n; ++a) {
      const TransportArc& arc = t.arcs[static_cast<std::size_t>(a)];
      if ((bySource ? arc.source : arc.sink) != end) continue;
      columns.push_back(a);
      ones.push_back(1);
    }
    lp.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), ones.data(), kind, lower, upper);
  };
  for (std::uint32_t i = 0; i < t.supplies.size(); ++i) addRow(true, i, BoundKind::Upper, -kInf, t.supplies[i]);
  for (std::uint32_t j = 0; j < t.demands.size(); ++j) addRow(false, j, BoundKind::Lower, t.demands[j], kInf);
  lp.Optimize();
  LpResult result;
  result.optimal = lp.getStatus() == mipsolver::SolveStatus::Optimal;
  if (!result.optimal) return result;
  result.value = lp.getObjectiveValue();
  for (std::int32_t a = 0; a < n; ++a) result.x.push_back(lp.getVariableValue(a));
  return result;
}

std::vector<double> arcCosts(const RandomTransport& t) {
  std::vector<double> costs;
  for (const TransportArc& arc : t.arcs) costs.push_back(arc.cost);
  return costs;
}

// The written solution: bounds, links, rows and (optionally) the group.
void expectSoundTransport(const RandomTransport& t, const Dag& dag, bool group) {
  std::vector<double> out(t.supplies.size(), 0);
  std::vector<double> in(t.demands.size(), 0);
  double on = 0;
  for (const TransportArc& arc : t.arcs) {
    const double x = dag.tValue(arc.x);
    EXPECT_GE(x, 0) << "x" << arc.x;
    EXPECT_LE(x, kArcBound) << "x" << arc.x;
    if (arc.switched) {
      const double y = dag.tValue(arc.y);
      EXPECT_TRUE(y == 0 || y == 1) << "y" << arc.y;
      EXPECT_LE(x, arc.capacity * y + 1e-9) << "x" << arc.x;
      on += y;
    }
    out[arc.source] += x;
    in[arc.sink] += x;
  }
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_LE(out[i], t.supplies[i] + 1e-6) << "supply " << i;
  for (std::size_t j = 0; j < in.size(); ++j) EXPECT_GE(in[j], t.demands[j] - 1e-6) << "demand " << j;
  if (group && t.hasGroup) {
    EXPECT_LE(on, t.groupCapacity + 1e-9);
  }
}

// The arc cost of the written flow against the LP with the arcs of the
// booleans written as 0 closed.
void expectOptimalCost(const RandomTransport& t, const Dag& dag) {
  std::vector<bool> closed;
  double cost = 0;
  for (const TransportArc& arc : t.arcs) {
    closed.push_back(arc.switched && dag.tValue(arc.y) == 0);
    cost += arc.cost * dag.tValue(arc.x);
  }
  const LpResult lp = solveTransport(t, closed, arcCosts(t));
  ASSERT_TRUE(lp.optimal);
  EXPECT_NEAR(cost, lp.value, 1e-6 * std::max(1.0, std::fabs(lp.value)));
}

// A feasible start: a vertex of the transport for random costs, each
// switched arc with flow on and the others on one time in three.
void loadRandomStart(const RandomTransport& t, RandomGenerator& g, Dag& dag) {
  std::vector<double> costs;
  for (std::size_t a = 0; a < t.arcs.size(); ++a) costs.push_back(static_cast<double>(g.below(10)));
  const LpResult start = solveTransport(t, std::vector<bool>(t.arcs.size(), false), costs);
  ASSERT_TRUE(start.optimal);
  for (std::size_t a = 0; a < t.arcs.size(); ++a) {
    const TransportArc& arc = t.arcs[a];
    dag.setScalarValue(arc.x, start.x[a]);
    if (arc.switched) dag.setScalarValue(arc.y, start.x[a] > 1e-9 || g.below(3) == 0 ? 1 : 0);
  }
  dag.commit();
}

TEST(FlowMovesOracleTest, MovesReachTheLpOptimumOfTheTransportTheyLeave) {
  RandomGenerator g(72141);
  std::vector<std::unique_ptr<Move>> moves;
  std::vector<std::uint32_t> successes;
  std::uint32_t feasibleStarts = 0;
  for (int trial = 0; trial < 80; ++trial) {
    RandomTransport t = randomTransport(g);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << "\n" << t.text);
    const KernelDag kernel = t.builder.build(t.objective);
    const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &kernel);
    ASSERT_NE(flow, nullptr);
    SCOPED_TRACE(flow->toString());
    const BasicMoveFixedFields fields(kernel);
    Dag dag(kernel, nullptr, DagSettings{});
    RandomGenerator random(static_cast<std::uint32_t>(trial) + 1);
    MoveStructures structures(dag, fields, random);
    FlowMoveStructure flowStructure(*flow);

    moves.clear();
    moves.push_back(std::make_unique<MoveFlowResidual>(1, dag, random, flowStructure, 0, 0, 10));
    moves.push_back(std::make_unique<MoveFlowResidual>(1, dag, random, flowStructure, 0, 1, 10));
    for (std::int32_t mode = 0; mode < 4; ++mode) {
      moves.push_back(std::make_unique<MoveFlowRelaxed>(mode < 2 ? 1 : 8, 1, 0, structures.basicMoveStructure,
                                                        structures.targeting, 10, flowStructure, 0, mode));
    }
    for (const bool mostViolated : {false, true}) {
      for (const bool cheapestFirst : {false, true}) {
        moves.push_back(
            std::make_unique<MoveFlowDiving>(1, dag, random, flowStructure, 0, mostViolated, cheapestFirst, 30));
      }
    }
    // The variants that optimise other costs: only their soundness is
    // checked.
    const std::size_t costed = moves.size();
    for (std::int32_t cost = 1; cost <= 4; ++cost) {
      moves.push_back(std::make_unique<MoveFlowResidual>(1, dag, random, flowStructure, cost, 1, 10));
    }
    for (std::int32_t cost = 1; cost <= 3; ++cost) {
      moves.push_back(std::make_unique<MoveFlowRelaxed>(8, 1, 0, structures.basicMoveStructure, structures.targeting,
                                                        10, flowStructure, cost, 2));
    }
    for (std::int32_t cost = 1; cost <= 2; ++cost) {
      moves.push_back(std::make_unique<MoveFlowDiving>(1, dag, random, flowStructure, cost, true, false, 30));
    }
    successes.resize(moves.size(), 0);

    ASSERT_NO_FATAL_FAILURE(loadRandomStart(t, g, dag));
    const bool feasible = dag.commitEngine().nbViolatedConstraints() == 0;
    // Only the group can be violated by the start.
    if (!feasible) {
      ASSERT_TRUE(t.hasGroup);
    }
    feasibleStarts += feasible ? 1 : 0;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      Move& move = *moves[i];
      SCOPED_TRACE(move.name());
      const bool residual = i < 2 || (i >= costed && i < costed + 4);
      const bool diving = (i >= 6 && i < costed) || i >= costed + 7;
      const bool applied = move.apply(nullptr);
      // From a feasible start the residual moves always find the optimal
      // circulation; from an infeasible one they make no move.
      if (residual) {
        EXPECT_EQ(applied, feasible);
      }
      if (applied) {
        ++successes[i];
        ASSERT_NO_FATAL_FAILURE(expectSoundTransport(t, dag, diving));
        if (i < costed) {
          ASSERT_NO_FATAL_FAILURE(expectOptimalCost(t, dag));
        }
      }
      move.onOutcome(MoveOutcome::Rejected, false);
    }
  }
  EXPECT_GT(feasibleStarts, 40u);
  for (std::size_t i = 0; i < moves.size(); ++i) EXPECT_GT(successes[i], 10u) << moves[i]->name();
}

}  // namespace flow_moves_oracle_test
}  // namespace vorlan
