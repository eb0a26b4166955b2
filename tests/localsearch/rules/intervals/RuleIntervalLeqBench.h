// Kernel models of interval decisions for the tests of the interval leq
// rules and chains: n interval decisions (nodes 0 .. n - 1) with their
// domains, optionally a list decision over 0 .. n - 1 (node n) and a step
// function (a compact array and a compact-array sum over it, whose first
// operand is interval 0), and a constant objective. The Dag is brought to a
// committed placement of the intervals and the list by a move and a commit
// before the network exists; the network attaches the chains to the
// intervals of the list's elements through the Dag's own list contents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/ProfileModel.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "localsearch/rules/collections/DagCollectionContents.h"
#include "localsearch/rules/scalar/RuleChainRule.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"

namespace vorlan::testing_interval_leq {

using testing_interval::Domain;
using testing_interval::kInf;
using testing_interval::Row;
using testing_interval::Spec;

struct Placement {
  double start = 0;
  double end = 0;
  bool present = true;
};

inline std::string text(const Placement& p) {
  std::ostringstream os;
  os << '[' << p.start << ", " << p.end << ')' << (p.present ? "" : " absent");
  return os.str();
}

// An interval of fixed length within [lo, hi], always present.
inline Domain fixedLength(double lo, double hi, double length) {
  Domain d;
  d.start = {lo, hi - length};
  d.end = {lo + length, hi};
  d.length = {length, length};
  d.presenceMode = NodeIntervalStructure::kOptional;
  return d;
}

struct ModelSpec {
  explicit ModelSpec(std::vector<Domain> i, bool list = false, std::vector<std::int64_t> steps = {})
      : intervals(std::move(i)), withList(list), stepFunction(std::move(steps)) {}

  std::vector<Domain> intervals;
  bool withList;
  // The step function's values at 0, 1, ...; empty: none.
  std::vector<std::int64_t> stepFunction;
};

// The order fields of a chain over `list` of capacity n, without element
// constants or matrix; `rows` and `columns` are its matrix positions.
inline RuleChainFields orderFields(NodeIndex list, std::uint32_t n, std::vector<std::uint32_t> rows = {},
                                   std::vector<std::uint32_t> columns = {}) {
  RuleChainFields f;
  f.listId = list;
  f.domainSize = n;
  f.indicesData2D0 = std::move(rows);
  f.indicesData2D1 = std::move(columns);
  return f;
}

struct Bench {
  // Node numbers of the model.
  NodeIndex list() const { return static_cast<NodeIndex>(nbIntervals); }
  NodeIndex stepSum() const { return static_cast<NodeIndex>(nbIntervals + (withList ? 1 : 0) + 2); }

  Bench(const ModelSpec& model, const std::vector<Placement>& committed, const std::vector<std::int64_t>& order = {},
        std::uint32_t seed = 7)
      : nbIntervals(model.intervals.size()),
        withList(model.withList),
        kernel(kernelOf(model)),
        dag(*kernel, nullptr, DagSettings{}),
        random(seed),
        contents(dag) {
    for (std::size_t i = 0; i < committed.size(); ++i) place(static_cast<NodeIndex>(i), committed[i]);
    if (withList) setList(order);
    dag.evaluateUpToLevel({kernel->nbPriorities, false});
    dag.commit();
  }

  void start(std::vector<std::unique_ptr<Rule>> rules) {
    DetectedRules detected;
    for (auto& rule : rules) detected.rules.push_back(std::move(rule));
    startDetected(std::move(detected));
  }
  void startDetected(DetectedRules detected) {
    fixedFields = std::make_unique<RulesNetworkFixedFields>(*kernel, parameters, std::move(detected));
    network = std::make_unique<RulesNetwork>(*fixedFields, dag, random, false, &contents);
  }
  const Rule& rule(std::size_t i = 0) const { return *fixedFields->rules()[i]; }

  // Moves of the test: the tentative interval or list, without evaluation.
  void place(NodeIndex node, const Placement& p) { (void)dag.setIntervalValue(node, p.start, p.end, p.present); }
  void setList(const std::vector<std::int64_t>& order) {
    dag.truncateList(list(), static_cast<std::uint32_t>(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
      dag.setListElement(list(), static_cast<std::uint32_t>(i), static_cast<double>(order[i]));
    }
  }
  // The evaluation of the move, which runs the propagation first.
  void evaluate() { dag.evaluateUpToLevel({kernel->nbPriorities, false}); }

  Placement tentative(NodeIndex node) const {
    const auto& h = static_cast<const NodeInterval&>(dag.handler(node));
    return {h.tentativeStart(), h.tentativeEnd(), h.tentativePresent()};
  }
  Placement committedOf(NodeIndex node) const {
    const auto& h = static_cast<const NodeInterval&>(dag.handler(node));
    return {h.committedStart(), h.committedEnd(), h.committedPresent()};
  }
  std::vector<std::int64_t> tentativeList() const {
    std::vector<std::int64_t> out;
    const CollectionData<double>* v = collectionDataOf<double>(dag, list());
    for (std::int64_t p = 0; p < ValueSource::size(*v); ++p) out.push_back(v->elementAt(p));
    return out;
  }

  std::size_t nbIntervals;
  bool withList;
  std::unique_ptr<KernelDag> kernel;
  Dag dag;
  RandomGenerator random;
  DagCollectionContents contents;
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  std::unique_ptr<RulesNetwork> network;

private:
  static std::unique_ptr<KernelDag> kernelOf(const ModelSpec& model) {
    Spec spec;
    const auto n = static_cast<NodeIndex>(model.intervals.size());
    for (NodeIndex i = 0; i < n; ++i) {
      spec.rows.push_back(Row{kind::kInterval});
      spec.domains[i] = model.intervals[i];
    }
    testing_interval::Structures extra(n + 8);
    if (model.withList) {
      extra[spec.rows.size()] = testing_profile::collectionOf<NodeListStructure>(n, n);
      spec.rows.push_back(Row{kind::kList, {}, testing_interval::kInt, 0, 0});
    }
    if (!model.stepFunction.empty()) {
      const auto array = static_cast<NodeIndex>(spec.rows.size());
      extra[array] = testing_profile::compactOf(model.stepFunction);
      spec.rows.push_back(Row{kind::kCompactArray, {}, testing_interval::kInt});
      spec.rows.push_back(testing_interval::constant(0));
      spec.rows.push_back(Row{kind::kCompactArraySum, {0, array + 1, array}});
    }
    spec.objective = static_cast<NodeIndex>(spec.rows.size());
    spec.rows.push_back(testing_interval::constant(0));
    extra.resize(spec.rows.size());
    return testing_interval::kernelOf(testing_interval::allFailable(std::move(spec)), std::move(extra));
  }
};

}  // namespace vorlan::testing_interval_leq
