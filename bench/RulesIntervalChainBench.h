// The precedence-chain part of the interval rules bench: list moves under a
// chain of interval precedences, with and without the rules network.
//
// The kernel model: a list decision L over n tasks (node 0), one interval
// decision T[e] per task (node e + 1) of fixed length d[e] in 1 .. 9 with
// its start in [0, H], and the objective minimize the sum of the ends. The
// rule is the interval chain the chain pass records for
//   and(i in [0, n - 1)) end(T[L[i]]) <= start(T[L[i + 1]])
// built as its handler builds it. The committed state is the list 0 .. n - 1
// with each task starting when its predecessor ends; H is twice the sum of
// the lengths, so a swapped list can always be scheduled.
//
// A move swaps two random positions of the list, evaluates and is rolled
// back. With the network, the chain repairs the broken terms before the
// evaluation, by exchanging elements or by shifting intervals later. The
// network attaches the chain to the intervals of the listed tasks through
// the Dag's list contents.
//
// Reported per n: rule propagations and decisions changed per move, the
// share of failed propagations, evaluations per second (one per move) and
// moves per second, the best of three runs of `seconds` each. Before the
// timing one move is checked by hand: positions n - 3 and n - 1 exchanged,
// which the chain puts right; the rollback brings the committed state back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "localsearch/rules/collections/DagCollectionContents.h"
#include "localsearch/rules/scalar/RuleChainRule.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/intervals/RuleIntervalLeqChain.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"

#include "RulesBenchTiming.h"

namespace vorlan::rules_interval_chain_bench {

constexpr int kRuns = 3;
constexpr NodeIndex kList = 0;
inline NodeIndex interval(std::uint32_t e) { return e + 1; }

struct ChainModel {
  std::uint32_t n = 0;
  std::vector<double> lengths;
  std::unique_ptr<KernelDag> kernel;
};

inline ChainModel chainModel(std::uint32_t n) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  ChainModel m;
  m.n = n;
  RandomGenerator random(3);
  double total = 0;
  for (std::uint32_t e = 0; e < n; ++e) {
    m.lengths.push_back(1 + random.below(9));
    total += m.lengths.back();
  }
  KernelDagBuilder b;
  const auto add = [&b](NodeKind k, std::vector<NodeIndex> children, double lo, double hi,
                        std::unique_ptr<NodeStructure> structure) {
    const auto index = static_cast<NodeIndex>(b.kinds.size());
    b.kinds.push_back(k);
    b.valueTypes.push_back(KernelDag::kIntegerType);
    b.lowerBounds.push_back(lo);
    b.upperBounds.push_back(hi);
    b.children.emplace_back();
    for (const NodeIndex c : children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    b.constantValues.push_back(0);
    b.keepMarks.push_back(0);
    b.structures.push_back(std::move(structure));
    return index;
  };
  auto list = std::make_unique<NodeListStructure>();
  list->node = kList;
  list->domainSize = n;
  list->minSize = 0;
  list->maxSize = n;
  add(kind::kList, {}, 0, 0, std::move(list));
  for (std::uint32_t e = 0; e < n; ++e) {
    auto d = std::make_unique<NodeIntervalStructure>();
    d->start = {0, 2 * total};
    d->end = {m.lengths[e], 2 * total + m.lengths[e]};
    d->length = {m.lengths[e], m.lengths[e]};
    d->presenceMode = NodeIntervalStructure::kAlwaysPresent;
    add(kind::kInterval, {}, -kInf, kInf, std::move(d));
  }
  std::vector<NodeIndex> ends;
  for (std::uint32_t e = 0; e < n; ++e) ends.push_back(add(kind::kEnd, {interval(e)}, -kInf, kInf, nullptr));
  const NodeIndex objective = add(kind::kSum, ends, -kInf, kInf, nullptr);
  b.objectives.push_back(objective);
  b.objectiveDirections.push_back(0);
  b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
  b.nbPriorities = 1;
  m.kernel = std::make_unique<KernelDag>(std::move(b));
  return m;
}

// The chain the handler of the chain pass builds on that model.
inline DetectedRules chainRules(const ChainModel& m) {
  std::vector<NodeIndex> decisions;
  std::vector<std::uint32_t> prev;
  std::vector<std::uint32_t> next;
  for (std::uint32_t e = 0; e < m.n; ++e) decisions.push_back(interval(e));
  for (std::uint32_t t = 0; t + 1 < m.n; ++t) {
    prev.push_back(t);
    next.push_back(t + 1);
  }
  RuleChainFields fields;
  fields.listId = kList;
  fields.domainSize = m.n;
  DetectedRules detected;
  detected.rules.push_back(std::make_unique<RuleIntervalLeqChain>(std::move(decisions), std::move(prev),
                                                                  std::move(next), kind::kEnd, kind::kStart,
                                                                  std::move(fields), 0, true));
  return detected;
}

inline std::unique_ptr<Dag> committedContext(const ChainModel& m) {
  auto dag = std::make_unique<Dag>(*m.kernel, nullptr, DagSettings{});
  double at = 0;
  for (std::uint32_t e = 0; e < m.n; ++e) {
    dag->appendListElement(kList, e);
    (void)dag->setIntervalValue(interval(e), at, at + m.lengths[e], true);
    at += m.lengths[e];
  }
  dag->evaluateUpToLevel({m.kernel->nbPriorities, false});
  dag->commit();
  return dag;
}

inline RulesNetworkParameters chainParameters() {
  RulesNetworkParameters p;
  p.rulesSize = 4;
  p.ruleLeqEnabled = true;
  p.ruleChainEnabled = true;
  return p;
}

// Every precedence of the tentative list holds.
inline bool chainHolds(const ChainModel& m, const Dag& dag) {
  const CollectionData<double>& v = *collectionDataOf<double>(dag, kList);
  if (ValueSource::size(v) != m.n) return false;
  for (std::int64_t p = 0; p + 1 < ValueSource::size(v); ++p) {
    const auto& a = static_cast<const NodeInterval&>(dag.handler(interval(static_cast<std::uint32_t>(v.elementAt(p)))));
    const auto& b =
        static_cast<const NodeInterval&>(dag.handler(interval(static_cast<std::uint32_t>(v.elementAt(p + 1)))));
    if (a.tentativeEnd() > b.tentativeStart()) return false;
  }
  return true;
}

// A network over the chain on a committed context.
struct Context {
  explicit Context(const ChainModel& m, bool withRules)
      : dag(committedContext(m)), contents(*dag), parameters(chainParameters()) {
    if (!withRules) return;
    fixedFields = std::make_unique<RulesNetworkFixedFields>(*m.kernel, parameters, chainRules(m));
    network = std::make_unique<RulesNetwork>(*fixedFields, *dag, networkRandom, false, &contents);
  }
  std::unique_ptr<Dag> dag;
  DagCollectionContents contents;
  RulesNetworkParameters parameters;
  RandomGenerator networkRandom{5};
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  std::unique_ptr<RulesNetwork> network;
};

inline bool checkMove(const ChainModel& m) {
  if (m.n < 4) return true;
  Context c(m, true);
  c.dag->swapListElements(kList, m.n - 3, m.n - 1);
  c.dag->evaluateUpToLevel({m.kernel->nbPriorities, false});
  const bool repaired = c.network->totalNbFailures() == 0 && c.network->totalNbPropagatedRules() > 0 &&
                        chainHolds(m, *c.dag);
  c.dag->rollback();
  return repaired && chainHolds(m, *c.dag);
}

struct Rate {
  double movesPerSecond = 0;
  double rulesPerMove = 0;
  double changedPerMove = 0;
  double failuresPerMove = 0;
};

inline Rate runOnce(const ChainModel& m, bool withRules, double seconds) {
  Context c(m, withRules);
  RandomGenerator random(7);
  const rules_bench_timing::TimedMoves timed = rules_bench_timing::timeMoves(seconds, [&] {
    const std::uint32_t a = random.below(m.n);
    const std::uint32_t b = random.other(m.n, a);
    c.dag->swapListElements(kList, a, b);
    c.dag->evaluateUpToLevel({m.kernel->nbPriorities, false});
    c.dag->rollback();
  });
  Rate r;
  r.movesPerSecond = static_cast<double>(timed.moves) / timed.seconds;
  if (c.network) {
    const auto perMove = [&timed](std::int64_t x) {
      return static_cast<double>(x) / static_cast<double>(timed.moves);
    };
    r.rulesPerMove = perMove(c.network->totalNbPropagatedRules());
    r.changedPerMove = perMove(c.network->totalNbPropagatedVariables());
    r.failuresPerMove = perMove(c.network->totalNbFailures());
  }
  return r;
}

// Prints the section's table; 1 when the checked move fails.
inline int intervalChainSection(double seconds, const std::vector<std::uint32_t>& sizes) {
  std::printf("Interval chain end(T[L[i]]) <= start(T[L[i + 1]]): swap two list positions, evaluate, roll back; "
              "best of %d runs of %.1f s\n",
              kRuns, seconds);
  std::printf("  %6s %-8s %12s %14s %14s %12s %12s %s\n", "n", "network", "rules/move", "changed/move",
              "failures/move", "evals/s", "moves/s", "checked move");
  int status = 0;
  for (const std::uint32_t n : sizes) {
    const ChainModel m = chainModel(n);
    const bool checked = checkMove(m);
    for (const bool withRules : {false, true}) {
      const Rate best = rules_bench_timing::bestOfRuns(
          kRuns, [&] { return runOnce(m, withRules, seconds); },
          [](const Rate& a, const Rate& b) { return a.movesPerSecond > b.movesPerSecond; });
      // One evaluation per move: the two rates agree.
      std::printf("  %6u %-8s %12.1f %14.1f %14.3f %12.0f %12.0f %s\n", n, withRules ? "rules" : "none",
                  best.rulesPerMove, best.changedPerMove, best.failuresPerMove, best.movesPerSecond,
                  best.movesPerSecond, withRules ? (checked ? "chain holds" : "FAILED") : "-");
      if (withRules && !checked) status = 1;
    }
  }
  return status;
}

}  // namespace vorlan::rules_interval_chain_bench
