// The interior-point repair of the floats on small facility models: sites
// that open (integer variables), flows to clients with a convex quadratic
// cost, demand rows and capacity rows. With the open sites fixed the repair
// must reach Ipopt's optimum of the same graph with the sites fixed by their
// bounds; an infeasible set of open sites, a stopped solve and the models
// it does not take leave the point untouched.
#include "nonlinear/floatsrepair/IpmFloatsRepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffTestBuilder.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/oracles/IpoptDffOracle.h"

namespace vorlan {
namespace ipm_floats_repair_test {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::nodesText;
using N = DffNodeType;
using Node = std::uint64_t;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Instance {
  int sites = 0, clients = 0;
  std::vector<double> fixedCost, capacity, demand;
  std::vector<double> linear, quadratic;  // [site * clients + client]
  std::string text() const {
    std::ostringstream out;
    out.precision(17);
    out << sites << " sites, " << clients << " clients\n";
    for (int i = 0; i < sites; ++i) out << "F " << fixedCost[i] << " C " << capacity[i] << '\n';
    for (int j = 0; j < clients; ++j) out << "d " << demand[j] << '\n';
    for (std::size_t k = 0; k < linear.size(); ++k) out << "a " << linear[k] << " q " << quadratic[k] << '\n';
    return out.str();
  }
};

Instance randomInstance(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Instance in;
  in.sites = 3;
  in.clients = 4;
  double total = 0.0;
  for (int j = 0; j < in.clients; ++j) {
    in.demand.push_back(1.0 + 4.0 * unit(rng));
    total += in.demand.back();
  }
  for (int i = 0; i < in.sites; ++i) {
    in.fixedCost.push_back(5.0 + 10.0 * unit(rng));
    in.capacity.push_back(total * (0.4 + 0.5 * unit(rng)));
  }
  for (int k = 0; k < in.sites * in.clients; ++k) {
    in.linear.push_back(1.0 + 4.0 * unit(rng));
    in.quadratic.push_back(0.1 + 0.5 * unit(rng));
  }
  return in;
}

// The graph of an instance: site i is the integer variable open[i], flow
// (i, j) the float flow[i * clients + j] of [0, d_j]. `fixedOpen`, when not
// empty, fixes the sites by their bounds (the oracle's graph).
struct Graph {
  std::unique_ptr<LightDff> dff;
  std::vector<Node> open, flow;
  Node objective = 0;
};

Graph buildGraph(const Instance& in, const std::vector<int>& fixedOpen = {}) {
  DffTestBuilder b;
  Graph g;
  for (int i = 0; i < in.sites; ++i) {
    const double lo = fixedOpen.empty() ? 0.0 : fixedOpen[i];
    const double hi = fixedOpen.empty() ? 1.0 : fixedOpen[i];
    g.open.push_back(b.intVar(lo, hi));
  }
  for (int i = 0; i < in.sites; ++i) {
    for (int j = 0; j < in.clients; ++j) g.flow.push_back(b.floatVar(0.0, in.demand[j]));
  }
  const Node two = b.constant(2.0);
  std::vector<Node> terms;
  std::vector<double> coefs;
  for (int i = 0; i < in.sites; ++i) {
    terms.push_back(g.open[i]);
    coefs.push_back(in.fixedCost[i]);
  }
  for (std::size_t k = 0; k < g.flow.size(); ++k) {
    terms.push_back(g.flow[k]);
    coefs.push_back(in.linear[k]);
    terms.push_back(b.add(N::Pow, {g.flow[k], two}));
    coefs.push_back(in.quadratic[k]);
  }
  coefs.push_back(0.0);
  g.objective = b.add(N::SSum, terms, coefs);
  b.objective(g.objective, true);
  for (int j = 0; j < in.clients; ++j) {
    std::vector<Node> in_;
    for (int i = 0; i < in.sites; ++i) in_.push_back(g.flow[static_cast<std::size_t>(i * in.clients + j)]);
    const Node total = b.add(N::Sum, in_, {0.0});
    b.constraint(b.add(N::Eq, {total, b.constant(in.demand[j])}));
  }
  for (int i = 0; i < in.sites; ++i) {
    std::vector<Node> out;
    std::vector<double> c;
    for (int j = 0; j < in.clients; ++j) {
      out.push_back(g.flow[static_cast<std::size_t>(i * in.clients + j)]);
      c.push_back(1.0);
    }
    out.push_back(g.open[i]);
    c.push_back(-in.capacity[i]);
    c.push_back(0.0);
    b.constraint(b.add(N::Leq, {b.add(N::SSum, out, c), b.constant(0.0)}));
  }
  g.dff = b.build();
  return g;
}

std::vector<DffBoundPropagator::Entry> fixingsOf(const Graph& g, const std::vector<int>& open) {
  std::vector<DffBoundPropagator::Entry> fixings;
  for (std::size_t i = 0; i < open.size(); ++i) fixings.emplace_back(g.open[i], open[i]);
  return fixings;
}

std::vector<int> sitesOf(unsigned pattern, int sites) {
  std::vector<int> open;
  for (int i = 0; i < sites; ++i) open.push_back((pattern >> i & 1U) != 0 ? 1 : 0);
  return open;
}

double capacityOf(const Instance& in, const std::vector<int>& open) {
  double c = 0.0;
  for (int i = 0; i < in.sites; ++i) c += open[i] * in.capacity[i];
  return c;
}

double totalDemand(const Instance& in) {
  double d = 0.0;
  for (const double x : in.demand) d += x;
  return d;
}

// Ipopt's optimum of the graph with the sites fixed by their bounds.
ipopt_dff_oracle::IpoptDffResult oracle(const Instance& in, const std::vector<int>& open) {
  const Graph fixed = buildGraph(in, open);
  std::vector<double> start(fixed.dff->nbVariables, 0.0);
  for (std::size_t i = 0; i < open.size(); ++i) start[fixed.dff->variableOfNode[fixed.open[i]]] = open[i];
  return ipopt_dff_oracle::solveWithIpopt(*fixed.dff, start);
}

// The solver ends optimal within a relative gap of ipmGapTol (1e-4 by
// default); the checks here are to 1e-6, so the repairs ask for 1e-10, as
// the local search's repairer does.
class IpmFloatsRepairTest : public ::testing::Test {
protected:
  IpmFloatsRepairTest() { parameters_.ipmGapTol = 1e-10; }
  NlpParameters parameters_;
};

// Every set of open sites that covers the demand, one after the other with
// one context (its cached parts reused, the copy's bounds rewritten each
// time), against Ipopt: the objective within 1e-6 relative, the flows (the
// cost is strictly convex in them) within 1e-4.
TEST_F(IpmFloatsRepairTest, RepairedFlowsAreIpoptsOptimumOfTheFixedSites) {
  int solved = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const Instance in = randomInstance(seed);
    SCOPED_TRACE(in.text());
    const Graph g = buildGraph(in);
    DffSolution point(*g.dff);
    FloatsRepairContext context(parameters_);
    for (unsigned pattern = 0; pattern < (1U << in.sites); ++pattern) {
      const std::vector<int> open = sitesOf(pattern, in.sites);
      if (capacityOf(in, open) < totalDemand(in) + 1e-3) continue;
      SCOPED_TRACE("open pattern " + std::to_string(pattern));
      const ipopt_dff_oracle::IpoptDffResult reference = oracle(in, open);
      ASSERT_EQ(reference.status, ipopt_dff_oracle::IpoptDffStatus::Optimal) << reference.detail;
      const int result = repairFloatsWithIpm(context, fixingsOf(g, open), point, -kInf, kInf);
      ASSERT_EQ(result, kIpmRepairOptimal);
      ++solved;
      EXPECT_NEAR(point.values[g.objective], reference.objective,
                  1e-6 * std::max(1.0, std::abs(reference.objective)));
      for (std::size_t i = 0; i < open.size(); ++i) EXPECT_EQ(point.values[g.open[i]], open[i]);
      for (const Node f : g.flow) EXPECT_NEAR(point.values[f], reference.x[g.dff->variableOfNode[f]], 1e-4);
    }
    EXPECT_NE(context.boundCalculator, nullptr);
    EXPECT_NE(context.dffCopy, nullptr);
  }
  EXPECT_GT(solved, 12);
}

// An objective range that holds the optimum changes nothing; one below it
// is infeasible and leaves the point.
TEST_F(IpmFloatsRepairTest, TheObjectiveRangeBoundsTheRepair) {
  const Instance in = randomInstance(3);
  SCOPED_TRACE(in.text());
  const Graph g = buildGraph(in);
  const std::vector<int> open(static_cast<std::size_t>(in.sites), 1);
  const ipopt_dff_oracle::IpoptDffResult reference = oracle(in, open);
  ASSERT_EQ(reference.status, ipopt_dff_oracle::IpoptDffStatus::Optimal) << reference.detail;
  DffSolution point(*g.dff);
  FloatsRepairContext context(parameters_);
  const double optimum = reference.objective;
  ASSERT_EQ(repairFloatsWithIpm(context, fixingsOf(g, open), point, -kInf, optimum + 1.0), kIpmRepairOptimal);
  EXPECT_NEAR(point.values[g.objective], optimum, 1e-6 * std::max(1.0, std::abs(optimum)));
  const std::vector<double> before = point.values;
  EXPECT_EQ(repairFloatsWithIpm(context, fixingsOf(g, open), point, -kInf, optimum - 1.0), kIpmRepairInfeasible);
  EXPECT_EQ(point.values, before);
}

// Sites whose capacities fall short of the demand: no flows exist; the
// repair says infeasible and writes nothing.
TEST_F(IpmFloatsRepairTest, AnInfeasibleSetOfOpenSitesIsResultTwoAndLeavesThePoint) {
  int checked = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const Instance in = randomInstance(seed);
    SCOPED_TRACE(in.text());
    const Graph g = buildGraph(in);
    DffSolution point(*g.dff);
    for (std::size_t k = 0; k < point.values.size(); ++k) point.values[k] = 0.25 * static_cast<double>(k % 7);
    FloatsRepairContext context(parameters_);
    for (unsigned pattern = 0; pattern < (1U << in.sites); ++pattern) {
      const std::vector<int> open = sitesOf(pattern, in.sites);
      if (capacityOf(in, open) > totalDemand(in) - 1e-3) continue;
      SCOPED_TRACE("open pattern " + std::to_string(pattern));
      const std::vector<double> before = point.values;
      EXPECT_EQ(repairFloatsWithIpm(context, fixingsOf(g, open), point, -kInf, kInf), kIpmRepairInfeasible);
      EXPECT_EQ(point.values, before);
      ++checked;
    }
  }
  EXPECT_GT(checked, 6);
}

// A stop polled inside the solve ends it: nothing is written.
TEST_F(IpmFloatsRepairTest, AStopDuringTheSolveIsResultThreeAndLeavesThePoint) {
  const Instance in = randomInstance(2);
  const Graph g = buildGraph(in);
  const std::vector<int> open(static_cast<std::size_t>(in.sites), 1);
  int polls = 0;
  {
    DffSolution point(*g.dff);
    FloatsRepairContext context(parameters_);
    context.stop = [&polls] {
      ++polls;
      return false;
    };
    ASSERT_EQ(repairFloatsWithIpm(context, fixingsOf(g, open), point, -kInf, kInf), kIpmRepairOptimal);
  }
  ASSERT_GT(polls, 4) << "the solve does not poll";
  for (const int stopAt : {polls / 2, polls - 1}) {
    SCOPED_TRACE("stop at poll " + std::to_string(stopAt));
    DffSolution point(*g.dff);
    const std::vector<double> before = point.values;
    FloatsRepairContext context(parameters_);
    int seen = 0;
    context.stop = [&seen, stopAt] { return ++seen >= stopAt; };
    EXPECT_EQ(repairFloatsWithIpm(context, fixingsOf(g, open), point, -kInf, kInf), kIpmRepairNotDone);
    EXPECT_EQ(point.values, before);
    EXPECT_GE(seen, stopAt);
  }
}

// Models the repair does not take: two objectives (refused before anything
// is built), a piecewise node (refused by the bound calculation).
TEST_F(IpmFloatsRepairTest, TwoObjectivesOrAPiecewiseNodeAreResultThree) {
  {
    DffTestBuilder b;
    const Node x = b.floatVar(0, 1);
    const Node y = b.floatVar(0, 1);
    b.objective(b.add(N::Sum, {x, y}, {0.0}), true);
    b.objective(b.add(N::Prod, {x, y}, {1.0}), false);
    const auto dff = b.build();
    DffSolution point(*dff);
    FloatsRepairContext context(parameters_);
    EXPECT_EQ(repairFloatsWithIpm(context, {}, point, -kInf, kInf), kIpmRepairNotDone);
    EXPECT_EQ(context.boundCalculator, nullptr);
    EXPECT_EQ(context.dffCopy, nullptr);
  }
  {
    DffTestBuilder b;
    const Node xs = b.add(N::CteA, {}, {0, 1});
    const Node ys = b.add(N::CteA, {}, {0, 2});
    b.dff().lower[xs] = b.dff().lower[ys] = 0;
    const Node x = b.floatVar(0, 1);
    b.objective(b.add(N::Pw, {xs, ys, x}), true);
    const auto dff = b.build();
    SCOPED_TRACE(nodesText(*dff));
    DffSolution point(*dff);
    const std::vector<double> before = point.values;
    FloatsRepairContext context(parameters_);
    EXPECT_EQ(repairFloatsWithIpm(context, {}, point, -kInf, kInf), kIpmRepairNotDone);
    EXPECT_NE(context.boundCalculator, nullptr);
    EXPECT_EQ(context.dffCopy, nullptr);
    EXPECT_EQ(point.values, before);
  }
}

// The solver's lines reach every receiver, in order, only with the switch
// on.
TEST_F(IpmFloatsRepairTest, LogLinesReachTheReceiversOnlyWhenLoggingIsOn) {
  const Instance in = randomInstance(4);
  const Graph g = buildGraph(in);
  const std::vector<int> open(static_cast<std::size_t>(in.sites), 1);
  parameters_.solverVerbosity = 2;
  for (const bool logging : {false, true}) {
    SCOPED_TRACE(logging ? "logging on" : "logging off");
    DffSolution point(*g.dff);
    FloatsRepairContext context(parameters_);
    context.logging = logging;
    std::vector<std::string> order;
    context.logReceivers.emplace_back([&order](const std::string& line) { order.push_back("a:" + line); });
    context.logReceivers.emplace_back([&order](const std::string& line) { order.push_back("b:" + line); });
    ASSERT_EQ(repairFloatsWithIpm(context, fixingsOf(g, open), point, -kInf, kInf), kIpmRepairOptimal);
    if (!logging) {
      EXPECT_TRUE(order.empty());
      continue;
    }
    ASSERT_FALSE(order.empty());
    ASSERT_EQ(order.size() % 2, 0U);
    for (std::size_t k = 0; k < order.size(); k += 2) {
      EXPECT_EQ(order[k].substr(0, 2), "a:");
      EXPECT_EQ(order[k + 1], "b:" + order[k].substr(2));
    }
  }
}

// Stopped by its iteration limit short of the optimum, the solve ends
// feasible: the point is written only when "feasAcceptLevel" is nonzero,
// and the result says feasible either way.
TEST_F(IpmFloatsRepairTest, AFeasibleEndIsWrittenOnlyWhenAccepted) {
  const Instance in = randomInstance(2);
  SCOPED_TRACE(in.text());
  const Graph g = buildGraph(in);
  const std::vector<int> open(static_cast<std::size_t>(in.sites), 1);
  const ipopt_dff_oracle::IpoptDffResult reference = oracle(in, open);
  ASSERT_EQ(reference.status, ipopt_dff_oracle::IpoptDffStatus::Optimal) << reference.detail;
  // Four iterations reach a feasible point of this instance, not the
  // optimum (six do).
  parameters_.ipmPrimalMaxIter = 4;
  for (const int accept : {0, 1}) {
    SCOPED_TRACE("feasAcceptLevel " + std::to_string(accept));
    parameters_.feasAcceptLevel = accept;
    DffSolution point(*g.dff);
    const std::vector<double> before = point.values;
    FloatsRepairContext context(parameters_);
    ASSERT_EQ(repairFloatsWithIpm(context, fixingsOf(g, open), point, -kInf, kInf), kIpmRepairFeasible);
    if (accept == 0) {
      EXPECT_EQ(point.values, before);
      continue;
    }
    EXPECT_GT(point.values[g.objective], reference.objective);
    for (int j = 0; j < in.clients; ++j) {
      double total = 0.0;
      for (int i = 0; i < in.sites; ++i) total += point.values[g.flow[static_cast<std::size_t>(i * in.clients + j)]];
      EXPECT_NEAR(total, in.demand[j], 1e-5);
    }
  }
}

}  // namespace ipm_floats_repair_test
}  // namespace vorlan
