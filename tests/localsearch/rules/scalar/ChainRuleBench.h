// A bench for the chain rules over a list: node 0 is a list decision over
// the elements 0 .. n - 1, nodes 1 .. k are scalar decisions (integer, or
// float when asked) with the given bounds, node k + 1 an integer objective.
// The bench commits a list and decision values, then builds the fixed
// fields and the network over the rules a factory makes (the factory gets
// the matrix store, to register the matrices its chains read).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/ConstantMatrix.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/scalar/RuleChainBase.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_chain_rules {

using Ints = std::vector<std::int64_t>;

struct DecisionSpec {
  double lo = 0;
  double hi = 100;
  bool isFloat = false;
};

// With `constantOrder`, node 0 is a constant array of those element
// numbers instead of a list decision.
inline KernelDag chainRuleKernel(std::uint32_t n, const std::vector<DecisionSpec>& decisions,
                                 const std::vector<double>* constantOrder = nullptr) {
  KernelDagBuilder b;
  b.kinds.push_back(constantOrder ? kind::kConstArray : kind::kList);
  b.valueTypes.push_back(KernelDag::kIntegerType);
  b.lowerBounds.push_back(0);
  b.upperBounds.push_back(0);
  for (const DecisionSpec& d : decisions) {
    b.kinds.push_back(d.isFloat ? kind::kFloat : kind::kInteger);
    b.valueTypes.push_back(d.isFloat ? KernelDag::kFloatType : KernelDag::kIntegerType);
    b.lowerBounds.push_back(d.lo);
    b.upperBounds.push_back(d.hi);
  }
  b.kinds.push_back(kind::kInteger);
  b.valueTypes.push_back(KernelDag::kIntegerType);
  b.lowerBounds.push_back(0);
  b.upperBounds.push_back(0);
  const auto nbNodes = static_cast<std::uint32_t>(decisions.size()) + 2;
  b.children.resize(nbNodes);
  b.objectives = {nbNodes - 1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(nbNodes);
  if (constantOrder) {
    b.coefficients.resize(nbNodes);
    for (double e : *constantOrder) b.coefficients[0].push_back(e);
    return KernelDag(std::move(b));
  }
  auto structure = std::make_unique<NodeListStructure>();
  structure->node = 0;
  structure->domainSize = n;
  structure->minSize = 0;
  structure->maxSize = n;
  b.structures.push_back(std::move(structure));
  return KernelDag(std::move(b));
}

struct ChainRuleBench {
  static constexpr NodeIndex kList = 0;
  using Factory = std::function<std::vector<std::unique_ptr<Rule>>(RuleMatrixStore&)>;

  // With `constantOrder`, the order is that constant array and `list` is
  // ignored.
  ChainRuleBench(std::uint32_t n, const std::vector<DecisionSpec>& decisions, const Ints& list,
                 const std::vector<double>& values, const Factory& make, std::uint64_t seed = 17,
                 const std::vector<double>* constantOrder = nullptr)
      : kernel(chainRuleKernel(n, decisions, constantOrder)), dag(kernel, nullptr, DagSettings{}), random(seed) {
    if (constantOrder == nullptr) setList(list);
    for (std::size_t i = 0; i < values.size(); ++i) dag.setScalarValue(decision(i), values[i]);
    evaluate();
    dag.commit();
    DetectedRules detected;
    detected.rules = make(*detected.matrices);
    fixedFields = std::make_unique<RulesNetworkFixedFields>(kernel, parameters, std::move(detected));
    network = std::make_unique<RulesNetwork>(*fixedFields, dag, random, true);
  }

  // The node of the i-th decision.
  static NodeIndex decision(std::size_t i) { return static_cast<NodeIndex>(i + 1); }
  const Rule& rule(std::size_t i = 0) const { return *fixedFields->rules()[i]; }

  // The move makes the tentative list `list`.
  void setList(const Ints& list) {
    dag.truncateList(kList, static_cast<std::uint32_t>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
      dag.setListElement(kList, static_cast<std::uint32_t>(i), static_cast<double>(list[i]));
    }
  }
  Ints tentativeList() const {
    const auto& l = static_cast<const NodeListVar&>(dag.handler(kList));
    Ints out;
    for (std::uint32_t p = 0; p < l.tentativeLength(); ++p) out.push_back(static_cast<std::int64_t>(l.tentativeElementAt(p)));
    return out;
  }
  Ints committedList() const {
    const auto& l = static_cast<const NodeListVar&>(dag.handler(kList));
    Ints out;
    for (std::uint32_t p = 0; p < l.committedLength(); ++p) out.push_back(static_cast<std::int64_t>(l.committedElementAt(p)));
    return out;
  }
  std::vector<double> tentativeValues(std::size_t k) const {
    std::vector<double> out;
    for (std::size_t i = 0; i < k; ++i) out.push_back(dag.tValue(decision(i)));
    return out;
  }
  std::vector<double> committedValues(std::size_t k) const {
    std::vector<double> out;
    for (std::size_t i = 0; i < k; ++i) out.push_back(dag.values(decision(i)).value);
    return out;
  }
  // Evaluation: the network propagates the move first.
  void evaluate() { dag.evaluateUpToLevel({kernel.nbPriorities, false}); }

  const KernelDag kernel;
  Dag dag;
  RandomGenerator random;
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  std::unique_ptr<RulesNetwork> network;
};

// Decisions 0 .. k - 1 of the bench as nodes.
inline std::vector<NodeIndex> decisionNodes(std::size_t from, std::size_t count) {
  std::vector<NodeIndex> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(ChainRuleBench::decision(from + i));
  return out;
}

// Consecutive positions: prev t, next t + 1 for t < n - 1.
inline std::vector<std::uint32_t> positionsFrom(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t t = 0; t < count; ++t) out.push_back(first + t);
  return out;
}

}  // namespace vorlan::testing_chain_rules
