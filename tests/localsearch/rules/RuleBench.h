// A kernel model of a few decisions, a Dag over it brought to a committed
// state, and a rules network holding the rules under test, for the tests of
// single rules. The committed state is made by a move and a commit before
// the network exists, so the rules play no part in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"

namespace vorlan::testing_rule_bench {

struct RuleBench {
  // `rows` is the model (the objective is its last row); the decisions
  // take `committed` (one value per decision, in row order from 0). A node
  // whose value may lie outside its bounds without a constraint saying so
  // (a sum whose bounds a rule keeps) is listed in `failable`, which keeps
  // the commit's consistency check from counting it.
  RuleBench(std::vector<testing_engine::ModelRow> rows, const std::vector<double>& committed,
            bool floatsAllowed = true, const std::vector<NodeIndex>& failable = {})
      : kernel(testing_engine::buildKernel(rows, {{static_cast<NodeIndex>(rows.size() - 1), 0}}, 1, failable)),
        dag(kernel, nullptr, DagSettings{}),
        floatsAllowed_(floatsAllowed) {
    for (std::size_t i = 0; i < committed.size(); ++i) dag.setScalarValue(static_cast<NodeIndex>(i), committed[i]);
    commitTentative();
  }
  // A model that rows do not describe (one with collections): `setUp`
  // gives the Dag the tentative values that the commit makes committed;
  // the generator starts from `seed`.
  RuleBench(KernelDagBuilder&& model, const std::function<void(Dag&)>& setUp, bool floatsAllowed,
            std::uint32_t seed)
      : kernel(std::move(model)), dag(kernel, nullptr, DagSettings{}), random(seed), floatsAllowed_(floatsAllowed) {
    setUp(dag);
    commitTentative();
  }

  // Hands the rules to fixed fields and builds the network on them.
  void start(std::vector<std::unique_ptr<Rule>> rules) {
    DetectedRules detected;
    for (auto& rule : rules) detected.rules.push_back(std::move(rule));
    startDetected(std::move(detected));
  }
  // The same over a detection's whole record (rules and matrices).
  void startDetected(DetectedRules detected) {
    fixedFields = std::make_unique<RulesNetworkFixedFields>(kernel, parameters, std::move(detected));
    network = std::make_unique<RulesNetwork>(*fixedFields, dag, random, floatsAllowed_);
  }
  const Rule& rule(std::size_t i) const { return *fixedFields->rules()[i]; }

  // The current move sets the decision's tentative value, without
  // evaluation (so without propagation).
  void move(NodeIndex node, double x) { dag.setScalarValue(node, x); }
  double t(NodeIndex node) const { return dag.tValue(node); }
  double committed(NodeIndex node) const { return dag.values(node).value; }

  const KernelDag kernel;
  Dag dag;
  RandomGenerator random{11};
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  std::unique_ptr<RulesNetwork> network;

private:
  void commitTentative() {
    dag.evaluateUpToLevel({kernel.nbPriorities, false});
    dag.commit();
  }

  bool floatsAllowed_;
};

}  // namespace vorlan::testing_rule_bench
