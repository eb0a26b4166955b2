// Kernel models with interval decisions for the tests of the interval
// rules: rows and interval domains as in the interval kernel tests, set
// decisions over 0 .. n - 1, a Dag brought to a committed state by a set-up
// move and a commit (before any rule exists), and a rules network over the
// rules under test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"

namespace vorlan::testing_interval_rules {

using testing_interval::Domain;
using testing_interval::kInf;
using testing_interval::kNaN;
using testing_interval::Row;
using testing_interval::Spec;

// The descriptor of a set decision over 0 .. n - 1 of any size.
inline std::unique_ptr<NodeStructure> setStructure(NodeIndex node, std::uint32_t n) {
  auto s = std::make_unique<NodeSetStructure>();
  s->node = node;
  s->domainSize = n;
  s->minSize = 0;
  s->maxSize = n;
  return s;
}

struct IntervalBench {
  // `sets` gives the domain size of each set decision of the rows, by node;
  // the network's generator starts from `seed`.
  IntervalBench(const Spec& spec, const std::vector<std::pair<NodeIndex, std::uint32_t>>& sets,
                const std::function<void(Dag&)>& setUp, std::uint32_t seed = 7)
      : kernel(testing_interval::kernelOf(spec, structuresOf(spec, sets))),
        dag(*kernel, nullptr, DagSettings{}),
        random(seed) {
    setUp(dag);
    dag.evaluateUpToLevel({kernel->nbPriorities, false});
    dag.commit();
  }

  void start(std::vector<std::unique_ptr<Rule>> rules) {
    DetectedRules detected;
    for (auto& rule : rules) detected.rules.push_back(std::move(rule));
    fixedFields = std::make_unique<RulesNetworkFixedFields>(*kernel, parameters, std::move(detected));
    network = std::make_unique<RulesNetwork>(*fixedFields, dag, random, false);
  }
  const Rule& rule(std::size_t i) const { return *fixedFields->rules()[i]; }
  // The evaluation of the move, which runs the propagation first.
  void evaluate() { dag.evaluateUpToLevel({kernel->nbPriorities, false}); }

  const NodeInterval& handler(NodeIndex node) const { return static_cast<const NodeInterval&>(dag.handler(node)); }
  IntervalCell tentative(NodeIndex node) const {
    const NodeInterval& h = handler(node);
    return {h.tentativeStart(), h.tentativeEnd(), h.tentativePresent()};
  }
  IntervalCell committed(NodeIndex node) const {
    const NodeInterval& h = handler(node);
    return {h.committedStart(), h.committedEnd(), h.committedPresent()};
  }

  std::unique_ptr<KernelDag> kernel;
  Dag dag;
  RandomGenerator random;
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  std::unique_ptr<RulesNetwork> network;

private:
  static testing_interval::Structures structuresOf(const Spec& spec,
                                                   const std::vector<std::pair<NodeIndex, std::uint32_t>>& sets) {
    testing_interval::Structures extra(spec.rows.size());
    for (const auto& [node, n] : sets) extra[node] = setStructure(node, n);
    return extra;
  }
};

inline std::string text(const IntervalCell& c) {
  std::ostringstream os;
  os << '[' << c.start << ", " << c.end << ')' << (c.present ? "" : " absent");
  return os.str();
}

inline bool sameCell(const IntervalCell& a, const IntervalCell& b) {
  return testing_interval::sameNumber(a.start, b.start) && testing_interval::sameNumber(a.end, b.end) &&
         a.present == b.present;
}

}  // namespace vorlan::testing_interval_rules
