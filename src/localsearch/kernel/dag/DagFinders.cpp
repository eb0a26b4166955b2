// The decision finders of the evaluation context.
//
// A node asked for a decision passes the question to one of its children,
// so a search is a chain of nested calls through the handlers. The chain is
// cut after kMaxFinderDepth nested calls, which bounds the stack on deep
// models. Float decisions are never reported: the moves served by the
// finders change integral values only.
#include "localsearch/kernel/dag/Dag.h"

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/DifferenceFinders.h"
#include "localsearch/kernel/dag/Node.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using Finder = bool (Node::*)(Dag&, std::uint32_t&, NodeIndex&, NodeIndex);

bool isFloatScalarNode(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Scalar) &&
         kernel.valueType[node] == KernelDag::kFloatType;
}

// Restores the depth on every exit, exceptions included.
class DepthGuard {
public:
  explicit DepthGuard(std::uint32_t& depth) noexcept : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

private:
  std::uint32_t& depth_;
};

bool callFinder(Dag& dag, std::uint32_t& depth, Finder finder, NodeIndex node, NodeIndex& decision,
                std::uint32_t& randomState) {
  if (depth > Dag::kMaxFinderDepth) return false;
  bool found;
  {
    DepthGuard guard(depth);
    found = (dag.handler(node).*finder)(dag, randomState, decision, node);
  }
  return found && !isFloatScalarNode(dag.kernel(), decision);
}

}  // namespace

bool Dag::findIncreasingDecision(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState) {
  return callFinder(*this, finderDepth_, &Node::findIncreasingDecision, node, decision, randomState);
}

bool Dag::findDecreasingDecision(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState) {
  return callFinder(*this, finderDepth_, &Node::findDecreasingDecision, node, decision, randomState);
}

bool Dag::findChangingDecision(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState) {
  return callFinder(*this, finderDepth_, &Node::findChangingDecision, node, decision, randomState);
}

bool Dag::findDecisionViaRandomChild(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState) {
  const KernelDag& k = *kernel_;
  const std::uint32_t count = k.nbChildren(node);
  if (count == 0) return false;
  RandomGenerator rng(randomState);
  const std::uint32_t position = count >= 2 ? rng.below(count) : 0;
  const NodeIndex child = k.child(node, position);
  const bool downward = (rng.next() >> 31) != 0;
  randomState = rng.state();
  if (downward || isAtUpperBound(*this, child)) return findDecreasingDecision(child, decision, randomState);
  return findIncreasingDecision(child, decision, randomState);
}

}  // namespace vorlan
