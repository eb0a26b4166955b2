// The cost of list moves under a chain of start constraints, with and
// without the rules network. A plain program that prints one table.
//
// The kernel model: a list decision L over n tasks, one integer start
// decision s[e] in [0, H] per task, constant durations d[e] in 1 .. 9, the
// constraint
//   and(i in [0, n - 1)) s[L[i]] + d[L[i]] <= s[L[i + 1]]
// and the objective minimize sum_e s[e]. The committed state is the list
// 0 .. n - 1 with every task starting when its predecessor ends; H is twice
// the sum of the durations, so a swapped list can always be scheduled.
//
// A move swaps two random positions of the list, evaluates and is rolled
// back. With the network, the rules are the ones the detection of the
// fixed fields finds on that model (the leq chain over the list); before
// the evaluation the chain repairs the broken terms, by exchanging elements
// or by moving starts later. Without it the constraint is simply violated.
//
// Reported per n (100 and 1000 by default): the rules detected, the rule
// propagations (propagate calls) and the decisions the rules changed per
// move, the share of moves whose propagation failed (a rule that cannot
// repair its term, or the network's budget of 100 calls per rule spent),
// moves per second, the best of three runs of `seconds` each. Before the
// timing, two moves checked by hand (checkMoves). The exit status is 1
// when a check fails or when the detection did not find exactly the
// integer leq chain.
//
// Usage: rules_chain [seconds per run, default 1 [n]].

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"

#include "RulesBenchKernel.h"
#include "RulesBenchNetwork.h"

namespace vorlan {
namespace rules_chain_bench {

using Builder = rules_bench_kernel::KernelModelBuilder;

constexpr int kRuns = 3;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The model and where its parts are.
struct ChainModel {
  static constexpr NodeIndex kList = 0;
  static NodeIndex start(std::uint32_t e) { return e + 1; }

  std::uint32_t n = 0;
  std::vector<double> durations;
  NodeIndex constraint = 0;
  std::unique_ptr<KernelDag> kernel;
};

ChainModel chainModel(std::uint32_t n) {
  constexpr std::uint8_t kB = KernelDag::kBooleanType;
  constexpr std::uint8_t kI = KernelDag::kIntegerType;
  ChainModel m;
  m.n = n;
  RandomGenerator random(3);
  double total = 0;
  for (std::uint32_t e = 0; e < n; ++e) {
    m.durations.push_back(1 + random.below(9));
    total += m.durations.back();
  }
  Builder b;
  auto list = std::make_unique<NodeListStructure>();
  list->node = ChainModel::kList;
  list->domainSize = n;
  list->minSize = 0;
  list->maxSize = n;
  b.add(kind::kList, kI, {}, 0, 0, {}, 0, std::move(list));
  std::vector<NodeIndex> starts;
  for (std::uint32_t e = 0; e < n; ++e) starts.push_back(b.add(kind::kInteger, kI, {}, 0, 2 * total));
  const NodeIndex s = b.add(kind::kArray, kI, starts);
  const NodeIndex d = b.add(kind::kConstArray, kI, {}, -kInf, kInf, m.durations);
  const NodeIndex i = b.add(kind::kFunArg, kI, {});
  const NodeIndex next = b.add(kind::kSum, kI, {i}, -kInf, kInf, {}, 1);
  const NodeIndex li = b.add(kind::kAt, kI, {ChainModel::kList, i});
  const NodeIndex lnext = b.add(kind::kAt, kI, {ChainModel::kList, next});
  const NodeIndex end = b.add(kind::kSum, kI, {b.add(kind::kAt, kI, {s, li}), b.add(kind::kAt, kI, {d, li})});
  const NodeIndex body = b.add(kind::kLeq, kB, {end, b.add(kind::kAt, kI, {s, lnext})}, 0, 1);
  const NodeIndex function = b.add(kind::kFunction, kB, {i, body});
  const NodeIndex range = b.add(kind::kRange, kI, {b.constant(0), b.constant(n - 1)});
  m.constraint = b.add(kind::kFunAnd, kB, {range, function}, 0, 1);
  b.addConstraint(m.constraint);
  const NodeIndex objective = b.add(kind::kSum, kI, starts);
  m.kernel = b.build(objective);
  return m;
}

RulesNetworkParameters chainParameters() {
  RulesNetworkParameters p;
  p.rulesSize = 4;
  p.ruleLeqEnabled = true;
  p.ruleChainEnabled = true;
  return p;
}

// The tentative list, element by element.
std::vector<std::int64_t> tentativeList(const Dag& dag) {
  std::vector<std::int64_t> out;
  collectionDataOf<double>(dag, ChainModel::kList)->forEachTentative(
      [&out](double x) { out.push_back(static_cast<std::int64_t>(x)); });
  return out;
}

// The chain on the tentative state, term by term; the first broken term
// is printed.
bool chainHolds(const ChainModel& m, const Dag& dag) {
  const std::vector<std::int64_t> list = tentativeList(dag);
  if (list.size() != m.n) {
    std::printf("  the list holds %zu elements, not %u\n", list.size(), m.n);
    return false;
  }
  for (std::size_t t = 0; t + 1 < list.size(); ++t) {
    const auto a = static_cast<std::uint32_t>(list[t]);
    const auto b = static_cast<std::uint32_t>(list[t + 1]);
    const double end = dag.tValue(ChainModel::start(a)) + m.durations[a];
    if (end > dag.tValue(ChainModel::start(b))) {
      std::printf("  term %zu broken: task %u ends at %g, task %u starts at %g\n", t, a, end, b,
                  dag.tValue(ChainModel::start(b)));
      return false;
    }
  }
  return dag.tValue(m.constraint) == 1;
}

// The committed state: the list 0 .. n - 1, each task starting when the one
// before it ends.
std::unique_ptr<Dag> committedContext(const ChainModel& m) {
  auto dag = std::make_unique<Dag>(*m.kernel, nullptr, DagSettings{});
  double at = 0;
  for (std::uint32_t e = 0; e < m.n; ++e) {
    dag->appendListElement(ChainModel::kList, e);
    dag->setScalarValue(ChainModel::start(e), at);
    at += m.durations[e];
  }
  dag->evaluateUpToLevel({m.kernel->nbPriorities, false});
  dag->commit();
  return dag;
}

// The fixed fields over the rules their detection finds on the model.
std::unique_ptr<RulesNetworkFixedFields> fixedFieldsOf(const ChainModel& m, const RulesNetworkParameters& p) {
  return std::make_unique<RulesNetworkFixedFields>(*m.kernel, p, DetectedRules{});
}

// Two moves checked by hand, each from the committed state: (a) positions
// n - 3 and n - 1 exchanged, which the chain puts right by exchanging
// elements back; (b) the task at position n - 4 starting 10 later, which
// the chain puts right by exchanging it with the task after it or by
// moving starts later (never by moving that start back before the moved
// value: the move raised it). After each, the propagation has not failed, some rule propagated
// and the chain holds; the rollback brings back the committed list and
// starts.
bool checkMoves(const ChainModel& m) {
  if (m.n < 4) return true;
  std::unique_ptr<Dag> dag = committedContext(m);
  const RulesNetworkParameters parameters = chainParameters();
  const std::unique_ptr<RulesNetworkFixedFields> fixedFields = fixedFieldsOf(m, parameters);
  RandomGenerator random(5);
  RulesNetwork network(*fixedFields, *dag, random, false);
  const std::vector<std::int64_t> committedList = tentativeList(*dag);
  const auto raised = static_cast<std::uint32_t>(committedList[m.n - 4]);
  const double raisedStart = dag->tValue(ChainModel::start(raised)) + 10;
  bool ok = true;
  const auto fail = [&ok, &m](const char* what, const char* move) {
    std::printf("  n = %u, move %s: %s\n", m.n, move, what);
    ok = false;
  };
  for (const char* move : {"(a)", "(b)"}) {
    const std::int64_t failures = network.totalNbFailures();
    const std::int64_t propagated = network.totalNbPropagatedRules();
    if (move[1] == 'a') {
      dag->swapListElements(ChainModel::kList, m.n - 3, m.n - 1);
    } else {
      dag->setScalarValue(ChainModel::start(raised), raisedStart);
    }
    dag->evaluateUpToLevel({m.kernel->nbPriorities, false});
    if (network.totalNbFailures() != failures) fail("the propagation failed", move);
    if (network.totalNbPropagatedRules() == propagated) fail("no rule propagated", move);
    if (!chainHolds(m, *dag)) fail("the chain does not hold", move);
    if (move[1] == 'b' && dag->tValue(ChainModel::start(raised)) < raisedStart) {
      fail("the raised start moved back", move);
    }
    dag->rollback();
    if (tentativeList(*dag) != committedList || !chainHolds(m, *dag)) fail("the rollback left another state", move);
  }
  return ok;
}

struct Rate {
  double movesPerSecond = 0;
  double rulesPerMove = 0;
  double changedPerMove = 0;  // decisions the rules changed
  double failuresPerMove = 0;
  std::size_t rules = 0;
  std::string ruleNames;
};

void move(Dag& dag, RandomGenerator& random, std::uint32_t n) {
  const std::uint32_t a = random.below(n);
  const std::uint32_t b = random.other(n, a);
  dag.swapListElements(ChainModel::kList, a, b);
}

// One run: moves for `seconds`, each rolled back.
Rate runOnce(const ChainModel& m, bool withRules, double seconds) {
  std::unique_ptr<Dag> dag = committedContext(m);
  RandomGenerator random(7);
  const rules_bench_network::NetworkRun run = rules_bench_network::timeNetworkMoves(
      *m.kernel, *dag, chainParameters(), withRules, seconds, [&] { move(*dag, random, m.n); });
  Rate rate;
  rate.rules = run.rules;
  rate.ruleNames = run.ruleNames;
  const std::uint64_t moves = run.timed.moves;
  const auto perMove = [moves](std::int64_t count) {
    return static_cast<double>(count) / static_cast<double>(moves);
  };
  if (withRules) {
    rate.rulesPerMove = perMove(run.propagatedRules);
    rate.changedPerMove = perMove(run.propagatedVariables);
    rate.failuresPerMove = perMove(run.failures);
  }
  rate.movesPerSecond = static_cast<double>(moves) / run.timed.seconds;
  return rate;
}

Rate bestOf(const ChainModel& m, bool withRules, double seconds) {
  return rules_bench_network::fastestOf(kRuns, [&] { return runOnce(m, withRules, seconds); });
}

}  // namespace rules_chain_bench
}  // namespace vorlan

using namespace vorlan::rules_chain_bench;

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 1.0;
  std::vector<std::uint32_t> sizes = {100, 1000};
  if (argc > 2) sizes = {static_cast<std::uint32_t>(std::max(2L, std::atol(argv[2])))};
  std::printf("Task chain s[L[i]] + d[L[i]] <= s[L[i + 1]]: swap two list positions, evaluate, roll back; "
              "best of %d runs of %.1f s\n",
              kRuns, seconds);
  std::printf("  %6s %-8s %-22s %12s %14s %14s %12s %s\n", "n", "network", "rules", "rules/move", "changed/move",
              "failures/move", "moves/s", "checked moves");
  int status = 0;
  for (const std::uint32_t n : sizes) {
    const ChainModel m = chainModel(n);
    const bool checked = checkMoves(m);
    for (const bool withRules : {false, true}) {
      const Rate r = bestOf(m, withRules, seconds);
      const bool detected = r.ruleNames == "rule_leq_chain_int";
      std::printf("  %6u %-8s %-22s %12.1f %14.1f %14.3f %12.0f %s\n", n, withRules ? "rules" : "none",
                  withRules ? (r.ruleNames.empty() ? "(none)" : r.ruleNames.c_str()) : "-", r.rulesPerMove,
                  r.changedPerMove, r.failuresPerMove, r.movesPerSecond,
                  withRules ? (checked ? "chain holds" : "FAILED") : "-");
      if (withRules && (!checked || !detected)) status = 1;
    }
  }
  return status;
}
