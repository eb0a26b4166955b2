// The run the rules benches time: moves over a committed context, each
// evaluated and rolled back, with the rules network its detection finds on
// the model or without one, and what the network did meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"

#include "RulesBenchTiming.h"

namespace vorlan::rules_bench_network {

struct NetworkRun {
  rules_bench_timing::TimedMoves timed;
  // The rules of the network, and their type names joined by commas.
  std::size_t rules = 0;
  std::string ruleNames;
  // Over the timed moves: rules propagated, decisions they changed, failed
  // propagations (0 without the network).
  std::int64_t propagatedRules = 0;
  std::int64_t propagatedVariables = 0;
  std::int64_t failures = 0;
};

// Makes moves for `seconds` on `dag`, a committed context of `kernel`:
// `move` changes the context, which is then evaluated and rolled back.
template <class Move>
NetworkRun timeNetworkMoves(const KernelDag& kernel, Dag& dag, const RulesNetworkParameters& parameters,
                            bool withRules, double seconds, Move move) {
  RandomGenerator networkRandom(5);
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  std::unique_ptr<RulesNetwork> network;
  if (withRules) {
    fixedFields = std::make_unique<RulesNetworkFixedFields>(kernel, parameters, DetectedRules{});
    network = std::make_unique<RulesNetwork>(*fixedFields, dag, networkRandom, false);
  }
  NetworkRun run;
  if (fixedFields) {
    run.rules = fixedFields->rules().size();
    for (const auto& rule : fixedFields->rules()) {
      if (!run.ruleNames.empty()) run.ruleNames += ",";
      run.ruleNames += ruleTypeName(static_cast<std::uint32_t>(rule->type()));
    }
  }
  const std::int64_t propagatedBefore = network ? network->totalNbPropagatedRules() : 0;
  const std::int64_t changedBefore = network ? network->totalNbPropagatedVariables() : 0;
  const std::int64_t failuresBefore = network ? network->totalNbFailures() : 0;
  run.timed = rules_bench_timing::timeMoves(seconds, [&] {
    move();
    dag.evaluateUpToLevel({kernel.nbPriorities, false});
    dag.rollback();
  });
  if (network) {
    run.propagatedRules = network->totalNbPropagatedRules() - propagatedBefore;
    run.propagatedVariables = network->totalNbPropagatedVariables() - changedBefore;
    run.failures = network->totalNbFailures() - failuresBefore;
  }
  return run;
}

// The run of most moves per second among `runs` runs.
template <class Run>
auto fastestOf(int runs, Run run) {
  return rules_bench_timing::bestOfRuns(runs, run, [](const auto& a, const auto& b) {
    return a.movesPerSecond > b.movesPerSecond;
  });
}

}  // namespace vorlan::rules_bench_network
