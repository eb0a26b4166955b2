#include "localsearch/rules/collections/RuleCollectionDetection.h"

#include <cstdint>

#include "localsearch/kernel/scalar/Comparisons.h"
#include "localsearch/kernel/dag/KernelNodeTests.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace collection_detection {

bool isConstant(const KernelDag& k, NodeIndex node) { return k.kind[node] == kind::kConstant; }
bool isCollectionDecision(const KernelDag& k, NodeIndex node) {
  return k.kind[node] == kind::kList || k.kind[node] == kind::kSet;
}
bool isFunctionArgument(const KernelDag& k, NodeIndex node) {
  return k.kind[node] == kind::kFunArg || k.kind[node] == kind::kArrayFunArg;
}

// Which sides of the sum a comparison of the sum with a constant bounds.
struct Sides {
  bool lower = false;
  bool upper = false;
};

// The comparison kinds that say the first operand is at most the second
// (or equal to it), and those that say it is at least the second.
bool firstAtMost(NodeKind k) {
  return k == kind::kEq || k == kind::kDoubleEq || k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq ||
         k == kind::kDoubleLt;
}
bool firstAtLeast(NodeKind k) {
  return k == kind::kEq || k == kind::kDoubleEq || k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq ||
         k == kind::kDoubleGt;
}

// The sum among the two operands of a comparison with a constant, the
// constant first then the constant second, that passes `test`, and the
// sides the comparison bounds; Rule::kNoNode when there is none.
template <class Test>
NodeIndex boundedSum(const KernelDag& k, NodeIndex node, Test test, Sides& sides) {
  const NodeKind kd = k.kind[node];
  if (!isOrderingComparison(kd) || k.nbChildren(node) != 2) return Rule::kNoNode;
  const NodeIndex a = k.child(node, 0);
  const NodeIndex b = k.child(node, 1);
  if (isConstant(k, a) && test(b)) {
    sides = {firstAtMost(kd), firstAtLeast(kd)};
    return b;
  }
  if (isConstant(k, b) && test(a)) {
    sides = {firstAtLeast(kd), firstAtMost(kd)};
    return a;
  }
  return Rule::kNoNode;
}

// contains(C, v) with C a list or set decision and v a boolean or integer
// constant.
bool isContainsOfConstant(const KernelDag& k, NodeIndex node) {
  if (k.kind[node] != kind::kContains || k.nbChildren(node) != 2) return false;
  const NodeIndex value = k.child(node, 1);
  return isCollectionDecision(k, k.child(node, 0)) && isConstant(k, value) &&
         k.valueType[value] != KernelDag::kFloatType;
}

bool isContainsSum(const KernelDag& k, NodeIndex s) {
  if (k.kind[s] != kind::kSum && k.kind[s] != kind::kScalarSum) return false;
  for (const NodeIndex term : k.childrenOf(s)) {
    if (k.kind[term] != kind::kProduct || k.nbChildren(term) != 2) return false;
    const NodeIndex u = k.child(term, 0);
    const NodeIndex v = k.child(term, 1);
    const bool fits = (isContainsOfConstant(k, u) && isScalarDecisionNode(k, v)) ||
                      (isContainsOfConstant(k, v) && isScalarDecisionNode(k, u));
    if (!fits) return false;
  }
  return true;
}

// sum(C, i => A[i]) as the model holds it: the collection, a function of
// one argument whose body reads the array at the argument, and an array of
// constants and decisions covering the collection's domain.
bool isVariadicSum(const KernelDag& k, NodeIndex s, NodeIndex& array) {
  if (k.kind[s] != kind::kFunSum || k.nbChildren(s) != 2) return false;
  const NodeIndex function = k.child(s, 1);
  if (k.kind[function] != kind::kFunction || k.nbChildren(function) != 2 ||
      !isFunctionArgument(k, k.child(function, 0))) {
    return false;
  }
  const NodeIndex collection = k.child(s, 0);
  if (!isCollectionDecision(k, collection)) return false;
  const std::uint32_t n = collectionDomainSize(k, collection);
  const NodeIndex body = k.child(function, 1);
  if (k.kind[body] != kind::kAt || k.nbChildren(body) < 2 || !isFunctionArgument(k, k.child(body, 1))) return false;
  const NodeIndex a = k.child(body, 0);
  if (!isArrayNode(k, a) || isConstantArrayNode(k, a) || k.nbChildren(a) < n) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const NodeIndex element = k.child(a, i);
    if (!isConstant(k, element) && !isScalarDecisionNode(k, element)) return false;
  }
  array = a;
  return true;
}

}  // namespace collection_detection

using namespace collection_detection;

std::unique_ptr<RuleFactory> detectMixedContainsSum(const KernelDag& kernel, NodeIndex node) {
  Sides sides;
  const NodeIndex sum = boundedSum(kernel, node, [&](NodeIndex s) { return isContainsSum(kernel, s); }, sides);
  if (sum == Rule::kNoNode) return nullptr;
  return std::make_unique<RuleMixedContainsSumFactory>(sum, sides.lower, sides.upper);
}

std::unique_ptr<RuleFactory> detectVariadicCollectionSum(const KernelDag& kernel, NodeIndex node) {
  Sides sides;
  NodeIndex array = Rule::kNoNode;
  const NodeIndex sum =
      boundedSum(kernel, node, [&](NodeIndex s) { return isVariadicSum(kernel, s, array); }, sides);
  if (sum == Rule::kNoNode) return nullptr;
  return std::make_unique<RuleVariadicCollectionSumFactory>(sum, kernel.child(sum, 0), array, sides.lower,
                                                            sides.upper);
}

}  // namespace vorlan
