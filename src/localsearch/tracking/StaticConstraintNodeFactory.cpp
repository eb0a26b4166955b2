/*
 * Maps a kernel node to the function that builds its static tracking node. The lookup switches on
 * the node's kind; booleans must also belong to the decision category, and the two sum kinds
 * choose their class by value type. Creation runs the same lookup and calls the result, so whether
 * a node has a tracker and how it is built come from one switch. A kind without a tracker gives a
 * null maker and hence a null node.
 */
#include "localsearch/tracking/StaticConstraintNodeFactory.h"

#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/tracking/AndOrTrackers.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "localsearch/tracking/DoubleSumTrackers.h"
#include "localsearch/tracking/SumTrackers.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The node must be a member of the boolean-decision category, because its position there is passed
// to the constructor. boolMaker hands out this function only after testing that membership.
std::unique_ptr<StaticConstraintNode> makeBoolNode(const KernelDag& kernel, NodeIndex node, std::uint32_t index) {
  const std::uint32_t decision = kernel.category(KernelCategory::BooleanDecisions).indexOf(node);
  return std::make_unique<StaticConstraintNodeBool>(index, node, decision);
}

// Only the members of the boolean-decision category are flipped.
StaticConstraintNodeMaker boolMaker(const KernelDag& kernel, NodeIndex node) {
  return kernel.category(KernelCategory::BooleanDecisions).containsNode(node) ? &makeBoolNode : nullptr;
}

// A sum or scalar sum of value type double gets the double tracker.
StaticConstraintNodeMaker sumMaker(const KernelDag& kernel, NodeIndex node) {
  return kernel.valueType[node] == KernelDag::kFloatType ? &makeStaticConstraintNode<StaticConstraintNodeDoubleSum>
                                                         : &makeStaticConstraintNode<StaticConstraintNodeSum>;
}
StaticConstraintNodeMaker scalarSumMaker(const KernelDag& kernel, NodeIndex node) {
  return kernel.valueType[node] == KernelDag::kFloatType
             ? &makeStaticConstraintNode<StaticConstraintNodeDoubleScalarSum>
             : &makeStaticConstraintNode<StaticConstraintNodeScalarSum>;
}

}  // namespace

StaticConstraintNodeMaker staticConstraintNodeMaker(const KernelDag& kernel, NodeIndex node) {
  switch (kernel.kind[node]) {
    // A boolean outside the decision category gets null here, just like an unlisted kind.
    case kind::kBoolean: return boolMaker(kernel, node);
    case kind::kAnd: return &makeStaticConstraintNode<StaticConstraintNodeAnd>;
    case kind::kEq: return &makeStaticConstraintNode<StaticConstraintNodeEq>;
    case kind::kGeq: return &makeStaticConstraintNode<StaticConstraintNodeGeq>;
    case kind::kLeq: return &makeStaticConstraintNode<StaticConstraintNodeLeq>;
    // Double comparisons have kinds of their own, so no value-type test is needed, unlike the sums
    // below.
    case kind::kDoubleEq: return &makeStaticConstraintNode<StaticConstraintNodeDoubleEq>;
    case kind::kDoubleGeq: return &makeStaticConstraintNode<StaticConstraintNodeDoubleGeq>;
    case kind::kDoubleLeq: return &makeStaticConstraintNode<StaticConstraintNodeDoubleLeq>;
    case kind::kOr: return &makeStaticConstraintNode<StaticConstraintNodeOr>;
    case kind::kScalarSum: return scalarSumMaker(kernel, node);
    case kind::kSum: return sumMaker(kernel, node);
    default: return nullptr;
  }
}

std::unique_ptr<StaticConstraintNode> createStaticConstraintNode(const KernelDag& kernel, NodeIndex node,
                                                                 std::uint32_t index) {
  const StaticConstraintNodeMaker maker = staticConstraintNodeMaker(kernel, node);
  // The null test must come first, since calling a null function pointer is undefined.
  return maker == nullptr ? nullptr : maker(kernel, node, index);
}

}  // namespace vorlan
