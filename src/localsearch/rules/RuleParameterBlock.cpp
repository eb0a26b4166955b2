#include "localsearch/rules/RuleParameterBlock.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// A position read from a double: -1 when undefined, negative or not below
// `size` (the comparison is made before truncation, so huge values never
// reach a cast).
std::int64_t positionIn(double x, std::size_t size) noexcept {
  if (std::isnan(x) || x < 0 || !(x < static_cast<double>(size))) return -1;
  return static_cast<std::int64_t>(x);
}

// The index operand's value: a decision's tentative value. Find-based
// indices are not evaluated here (NaN).
double indexValue(const Dag& dag, NodeIndex operand) noexcept {
  const NodeKind k = dag.kernel().kind[operand];
  if (k == kind::kBoolean || k == kind::kInteger) return dag.tValue(operand);
  return kUndefined;
}

}  // namespace

double evaluateSimpleAt(const Dag& dag, NodeIndex node) noexcept {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t count = kernel.nbChildren(node);
  if (count < 2) return kUndefined;
  NodeIndex current = kernel.child(node, 0);
  for (std::uint32_t j = 1; j < count; ++j) {
    const NodeIndex operand = kernel.child(node, j);
    double selector;
    if (j == 1) {
      selector = indexValue(dag, operand);
    } else if (kernel.kind[operand] == kind::kConstant) {
      selector = kernel.extraAsDouble(operand);
    } else {
      return kUndefined;
    }
    const NodeKind k = kernel.kind[current];
    if (j + 1 == count) {
      if (k != kind::kConstArray) return kUndefined;
      const std::span<const double> elements = kernel.coefficientsOf(current);
      const std::int64_t i = positionIn(selector, elements.size());
      return i < 0 ? kUndefined : elements[static_cast<std::size_t>(i)];
    }
    if (k != kind::kArrayOfArrays) return kUndefined;
    const std::int64_t i = positionIn(selector, kernel.nbChildren(current));
    if (i < 0) return kUndefined;
    current = kernel.child(current, static_cast<std::uint32_t>(i));
  }
  return kUndefined;
}

double RuleParameterBlock::value(const Dag& dag) const noexcept {
  if (general) return kUndefined;
  double total = 0;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const NodeIndex p = parameters[i];
    const double v = dag.kernel().kind[p] == kind::kBoolean ? dag.tValue(p) : evaluateSimpleAt(dag, p);
    if (std::isnan(v)) return kUndefined;
    total += coefficients[i] * v;
  }
  return total;
}

double RuleParameterBlock::value(const RulesNetwork& network) const noexcept { return value(network.dag()); }

std::unique_ptr<RuleParameterBlock> makeRuleParameterBlock(bool general, const std::vector<double>& coefficients,
                                                           const std::vector<NodeIndex>& parameters,
                                                           const std::vector<NodeIndex>& leaves) {
  auto block = std::make_unique<RuleParameterBlock>();
  block->general = general;
  block->coefficients = coefficients;
  block->parameters = parameters;
  block->leaves = leaves;
  return block;
}

}  // namespace vorlan
