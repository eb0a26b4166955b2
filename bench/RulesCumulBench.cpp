// The cost of interval shifts under a cumulative resource limit repaired by
// the rules network. A plain program that prints one table.
//
// The kernel model: n interval decisions (500 by default) of lengths 1 to
// 20 and heights 1 to 4, all members of one cumul (a constant membership),
// on a resource of capacity 10 over the window [0, H), and the objective
// minimize max(end(i)). The committed state places each interval, in
// order, at the earliest start where it fits; H is twice the latest end
// of that schedule, and every interval may start anywhere in [0, H - its
// length].
//
// A move shifts one random interval by -10 to 10 (within its bounds),
// evaluates and is rolled back. With the network, the cumul rule its
// detection finds shifts other intervals, or the moved one further, until
// the area the move changed is within the capacity or the rule gives up.
// Without it the limit is simply violated.
//
// Reported per run: the rules detected, moves per second, the rule
// propagations per move, the intervals the rules changed per propagation
// (the mean shifts of a propagation; an interval shifted twice counts
// once), and the share of moves whose propagation failed; the best of
// three runs of `seconds` each. The exit status is 1 when the detection
// did not find exactly the cumul rule, or when the committed schedule
// breaks the limit.
//
// Usage: rules_cumul_bench [seconds per run, default 1 [n]].

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArray.h"
#include "presolve/datasets/StructureDataSets.h"

#include "RulesBenchKernel.h"
#include "RulesBenchNetwork.h"

namespace vorlan {
namespace rules_cumul_bench {

using Builder = rules_bench_kernel::KernelModelBuilder;

constexpr int kRuns = 3;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kCapacity = 10;
constexpr std::uint8_t kB = KernelDag::kBooleanType;
constexpr std::uint8_t kI = KernelDag::kIntegerType;

struct CumulModel {
  std::uint32_t n = 0;
  std::vector<double> lengths;
  std::vector<double> heights;
  std::vector<double> starts;  // the committed schedule
  double horizon = 0;
  NodeIndex constraint = 0;
  std::unique_ptr<KernelDag> kernel;
  // Interval i is node i.
  static NodeIndex interval(std::uint32_t i) { return i; }
};

// Earliest-fit placement on a load array that grows as needed.
void schedule(CumulModel& m) {
  std::vector<std::int64_t> load;
  for (std::uint32_t i = 0; i < m.n; ++i) {
    const auto length = static_cast<std::size_t>(m.lengths[i]);
    const auto h = static_cast<std::int64_t>(m.heights[i]);
    std::size_t start = 0;
    while (true) {
      if (load.size() < start + length) load.resize(start + length, 0);
      std::size_t t = start;
      while (t < start + length && load[t] + h <= kCapacity) ++t;
      if (t == start + length) break;
      start = t + 1;
    }
    for (std::size_t t = start; t < start + length; ++t) load[t] += h;
    m.starts.push_back(static_cast<double>(start));
    m.horizon = std::max(m.horizon, static_cast<double>(start + length));
  }
  m.horizon *= 2;
}

CumulModel cumulModel(std::uint32_t n) {
  CumulModel m;
  m.n = n;
  RandomGenerator random(3);
  for (std::uint32_t i = 0; i < n; ++i) {
    m.lengths.push_back(1 + random.below(20));
    m.heights.push_back(1 + random.below(4));
  }
  schedule(m);
  Builder b;
  std::vector<NodeIndex> intervals;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto domain = std::make_unique<NodeIntervalStructure>();
    domain->start = {0, m.horizon - m.lengths[i]};
    domain->end = {m.lengths[i], m.horizon};
    domain->length = {m.lengths[i], m.lengths[i]};
    domain->presenceMode = NodeIntervalStructure::kAlwaysPresent;
    intervals.push_back(b.add(kind::kInterval, kI, {}, -kInf, kInf, {}, 0, std::move(domain)));
  }
  const NodeIndex range = b.add(kind::kRange, kI, {b.constant(0), b.constant(m.horizon)});
  const NodeIndex arg = b.add(kind::kFunArg, kI, {});
  const NodeIndex function = b.add(kind::kFunction, kI, {arg, b.constant(1)});
  const NodeIndex bound = b.constant(0);
  std::vector<double> positions;
  for (std::uint32_t i = 0; i < n; ++i) positions.push_back(i);
  const NodeIndex members = b.add(kind::kConstArray, kI, {}, -kInf, kInf, positions);
  std::vector<NodeIndex> children = {range, members};
  children.insert(children.end(), intervals.begin(), intervals.end());
  IntervalCumulDataSet cumulData;
  cumulData.values = m.heights;
  cumulData.kind = kind::kContains;
  cumulData.firstGroupSize = n;
  const NodeIndex cumul = b.add(kind::kIntervalCumul, kI, children, -kInf, kInf, {}, 0,
                                std::make_unique<NodeIntervalCumulStructure>(cumulData));
  CumulativeDataSet data;
  const std::vector<std::int64_t> capacity = {kCapacity};
  data.profile = CompactArray<std::int64_t>::fromValues(capacity);
  data.secondFlag = kind::kLeq;
  m.constraint = b.add(kind::kFunCumulative, kB, {range, function, bound, cumul}, 0, 1, {}, 0,
                       std::make_unique<NodeFunCumulativeStructure>(data));
  b.addConstraint(m.constraint);
  std::vector<NodeIndex> ends;
  for (const NodeIndex i : intervals) ends.push_back(b.add(kind::kEnd, kI, {i}));
  m.kernel = b.build(b.add(kind::kMax, kI, ends));
  return m;
}

std::unique_ptr<Dag> committedContext(const CumulModel& m) {
  auto dag = std::make_unique<Dag>(*m.kernel, nullptr, DagSettings{});
  for (std::uint32_t i = 0; i < m.n; ++i) {
    dag->setIntervalValue(CumulModel::interval(i), m.starts[i], m.starts[i] + m.lengths[i], true);
  }
  dag->evaluateUpToLevel({m.kernel->nbPriorities, false});
  dag->commit();
  return dag;
}

RulesNetworkParameters cumulParameters() {
  RulesNetworkParameters p;
  p.rulesSize = 4;
  p.ruleLeqEnabled = true;
  p.ruleCumulEnabled = true;
  return p;
}

struct Rate {
  double movesPerSecond = 0;
  double rulesPerMove = 0;
  double shiftsPerPropagation = 0;
  double failuresPerMove = 0;
  std::string ruleNames;
};

void move(const CumulModel& m, Dag& dag, RandomGenerator& random) {
  const std::uint32_t i = random.below(m.n);
  const double shift = static_cast<double>(random.inRange(-10, 10));
  const double committed = m.starts[i];
  const double to = std::clamp(committed + shift, 0.0, m.horizon - m.lengths[i]);
  dag.setIntervalValue(CumulModel::interval(i), to, to + m.lengths[i], true);
}

Rate runOnce(const CumulModel& m, bool withRules, double seconds) {
  std::unique_ptr<Dag> dag = committedContext(m);
  RandomGenerator random(7);
  const rules_bench_network::NetworkRun run = rules_bench_network::timeNetworkMoves(
      *m.kernel, *dag, cumulParameters(), withRules, seconds, [&] { move(m, *dag, random); });
  Rate rate;
  rate.ruleNames = run.ruleNames;
  const auto moves = static_cast<double>(run.timed.moves);
  if (withRules) {
    const auto propagations = static_cast<double>(run.propagatedRules);
    rate.rulesPerMove = propagations / moves;
    rate.shiftsPerPropagation = propagations > 0 ? static_cast<double>(run.propagatedVariables) / propagations : 0;
    rate.failuresPerMove = static_cast<double>(run.failures) / moves;
  }
  rate.movesPerSecond = moves / run.timed.seconds;
  return rate;
}

Rate bestOf(const CumulModel& m, bool withRules, double seconds) {
  return rules_bench_network::fastestOf(kRuns, [&] { return runOnce(m, withRules, seconds); });
}

}  // namespace rules_cumul_bench
}  // namespace vorlan

using namespace vorlan::rules_cumul_bench;

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 1.0;
  const auto n = static_cast<std::uint32_t>(argc > 2 ? std::max(2L, std::atol(argv[2])) : 500L);
  const CumulModel m = cumulModel(n);
  std::printf("Cumulative limit of capacity %lld over %u intervals of lengths 1 to 20: shift one interval by -10 "
              "to 10, evaluate, roll back; best of %d runs of %.1f s\n",
              static_cast<long long>(kCapacity), n, kRuns, seconds);
  int status = 0;
  {
    const std::unique_ptr<vorlan::Dag> dag = committedContext(m);
    if (dag->value(m.constraint) != 1) {
      std::printf("  the committed schedule breaks the limit\n");
      status = 1;
    }
  }
  std::printf("  %-8s %-22s %12s %14s %16s %14s\n", "network", "rules", "moves/s", "rules/move", "shifts/propag.",
              "failures/move");
  for (const bool withRules : {false, true}) {
    const Rate r = bestOf(m, withRules, seconds);
    std::printf("  %-8s %-22s %12.0f %14.2f %16.2f %14.3f\n", withRules ? "rules" : "none",
                withRules ? (r.ruleNames.empty() ? "(none)" : r.ruleNames.c_str()) : "-", r.movesPerSecond,
                r.rulesPerMove, r.shiftsPerPropagation, r.failuresPerMove);
    if (withRules && r.ruleNames != "rule_interval_cumul") status = 1;
  }
  return status;
}
