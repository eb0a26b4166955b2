// The cost of a full cascade through the rules network. A plain program
// that prints one table.
//
// The kernel model has n + 1 integer decisions x_0 .. x_n in [0, n], all
// committed at 0, n constraints x_i <= x_{i+1} and the objective
// minimize sum_i x_i. The network is built by the detection of the fixed
// fields on that model, so each constraint gets its less-or-equal rule. A
// move raises x_0 to 1 and evaluates: before the evaluation the rules carry
// the 1 along the whole chain (each rule raises the next decision, which
// queues the next rule), then the move is rolled back. Beside it, the same
// move on the same model without a rules network (x_0 alone changes, the
// first constraint is violated).
//
// Reported per n (10^3 and 10^4 by default): the rules detected, the rules
// propagated and the decisions they changed per move, propagations per
// second and microseconds per move, the best of three runs of `seconds`
// each. The exit status is 1 when the cascade did not reach x_n.
//
// Usage: rules_scalar [seconds per run, default 1 [n]].

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"

#include "RulesBenchTiming.h"

namespace vorlan {
namespace rules_scalar_bench {

constexpr int kRuns = 3;

// Nodes 0 .. n the decisions, n + 1 .. 2n the constraints x_i <= x_{i+1},
// 2n + 1 the objective.
KernelDag chainKernel(std::uint32_t n) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  KernelDagBuilder b;
  const auto add = [&b](NodeKind kind, std::uint8_t type, double lo, double hi, std::vector<NodeIndex> children,
                        bool constraint) {
    const auto index = static_cast<NodeIndex>(b.kinds.size());
    b.kinds.push_back(kind);
    b.valueTypes.push_back(type);
    b.lowerBounds.push_back(lo);
    b.upperBounds.push_back(hi);
    b.children.emplace_back();
    for (const NodeIndex c : children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    b.constantValues.push_back(0);
    b.keepMarks.push_back(constraint ? 1 : 0);
    if (constraint) b.constraints.push_back(index);
    return index;
  };
  for (std::uint32_t i = 0; i <= n; ++i) add(kind::kInteger, KernelDag::kIntegerType, 0, n, {}, false);
  for (std::uint32_t i = 0; i < n; ++i) add(kind::kLeq, KernelDag::kBooleanType, 0, 1, {i, i + 1}, true);
  std::vector<NodeIndex> all(n + 1);
  for (std::uint32_t i = 0; i <= n; ++i) all[i] = i;
  const NodeIndex objective = add(kind::kSum, KernelDag::kIntegerType, -kInf, kInf, all, false);
  b.objectives.push_back(objective);
  b.objectiveDirections.push_back(0);
  b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

RulesNetworkParameters leqParameters() {
  RulesNetworkParameters p;
  p.rulesSize = 4;
  p.ruleLeqEnabled = true;
  return p;
}

struct Rate {
  double microsecondsPerMove = 0;
  double propagationsPerSecond = 0;
  double rulesPerMove = 0;
  double changedPerMove = 0;  // decisions the rules changed
  std::size_t rules = 0;
  bool fullCascade = false;
};

// One run: moves for `seconds`, each rolled back.
Rate runOnce(std::uint32_t n, bool withRules, double seconds) {
  const KernelDag kernel = chainKernel(n);
  Dag dag(kernel, nullptr, DagSettings{});
  dag.evaluateUpToLevel({kernel.nbPriorities, false});
  dag.commit();
  const RulesNetworkParameters parameters = leqParameters();
  RandomGenerator random(5);
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  std::unique_ptr<RulesNetwork> network;
  if (withRules) {
    fixedFields = std::make_unique<RulesNetworkFixedFields>(kernel, parameters, DetectedRules{});
    network = std::make_unique<RulesNetwork>(*fixedFields, dag, random, false);
  }
  Rate rate;
  rate.rules = fixedFields ? fixedFields->rules().size() : 0;
  // The first move, checked: with the rules the last decision follows.
  dag.setScalarValue(0, 1);
  dag.evaluateUpToLevel({kernel.nbPriorities, false});
  rate.fullCascade = dag.tValue(n) == 1;
  dag.rollback();
  const std::int64_t propagatedBefore = network ? network->totalNbPropagatedRules() : 0;
  const std::int64_t changedBefore = network ? network->totalNbPropagatedVariables() : 0;
  const rules_bench_timing::TimedMoves timed = rules_bench_timing::timeMoves(seconds, [&] {
    dag.setScalarValue(0, 1);
    dag.evaluateUpToLevel({kernel.nbPriorities, false});
    dag.rollback();
  });
  const std::uint64_t moves = timed.moves;
  const std::int64_t propagated = network ? network->totalNbPropagatedRules() - propagatedBefore : 0;
  const std::int64_t changed = network ? network->totalNbPropagatedVariables() - changedBefore : 0;
  rate.changedPerMove = static_cast<double>(changed) / static_cast<double>(moves);
  rate.microsecondsPerMove = 1e6 * timed.seconds / static_cast<double>(moves);
  rate.propagationsPerSecond = static_cast<double>(propagated) / timed.seconds;
  rate.rulesPerMove = static_cast<double>(propagated) / static_cast<double>(moves);
  return rate;
}

Rate bestOf(std::uint32_t n, bool withRules, double seconds) {
  return rules_bench_timing::bestOfRuns(
      kRuns, [&] { return runOnce(n, withRules, seconds); },
      [](const Rate& a, const Rate& b) { return a.microsecondsPerMove < b.microsecondsPerMove; });
}

}  // namespace rules_scalar_bench
}  // namespace vorlan

using namespace vorlan::rules_scalar_bench;

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 1.0;
  std::vector<std::uint32_t> sizes = {1000, 10000};
  if (argc > 2) sizes = {static_cast<std::uint32_t>(std::max(1L, std::atol(argv[2])))};
  std::printf("Cascade of x_i <= x_{i+1}: raise x_0 to 1, evaluate, roll back; best of %d runs of %.1f s\n", kRuns,
              seconds);
  std::printf("  %8s %-8s %8s %12s %14s %16s %12s %s\n", "n", "network", "rules", "rules/move", "changed/move",
              "propagations/s", "us/move", "cascade");
  int status = 0;
  for (const std::uint32_t n : sizes) {
    for (const bool withRules : {false, true}) {
      const Rate r = bestOf(n, withRules, seconds);
      std::printf("  %8u %-8s %8zu %12.0f %14.0f %16.0f %12.2f %s\n", n, withRules ? "rules" : "none", r.rules,
                  r.rulesPerMove, r.changedPerMove, r.propagationsPerSecond, r.microsecondsPerMove,
                  withRules ? (r.fullCascade ? "x_n = 1" : "incomplete") : "-");
      if (withRules && !r.fullCascade) status = 1;
    }
  }
  return status;
}
