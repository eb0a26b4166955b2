/*
 * Maintains xor nodes by counting true operands instead of folding all the children at each move.
 * init sets a committed and a tentative count; childModified steps the tentative one, evaluate
 * turns it into a parity, and then commit copies it to the committed count or rollback restores it
 * from there. A NaN tValue sends evaluate through the full fold, while the count keeps following
 * the children. The decision finders use no count.
 */
#include "localsearch/nary/NodeXorTemplate.h"

#include <cmath>
#include <ostream>
#include <string>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

// ---- Family base ----

void NodeXor::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  if (kernel.nbChildren(node) == 0) throwChildError(kernel, node, "Node ", " must contain at least one child.");
  const auto children = kernel.childrenOf(node);
  for (std::uint32_t i = 0; i < children.size(); ++i) {
    if (!isBooleanScalar(kernel, children[i])) {
      throw KernelError("Child #" + std::to_string(i) + " of " + kernel.describeNode(node) +
                        " must have a boolean domain.");
    }
  }
}

void NodeXor::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeXor::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerNaryStep(kernel, node, compiler);
}

bool NodeXor::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  const double v = dag.value(node);
  if (std::isnan(v) || v == 0) return false;
  // Changing the truth of one operand flips the parity whatever the others are, so a random child
  // serves for lowering as well as for raising and no candidate set is kept.
  return dag.findDecisionViaRandomChild(node, decision, randomState);
}

bool NodeXor::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  const double v = dag.value(node);
  if (std::isnan(v) || v == 1) return false;
  return dag.findDecisionViaRandomChild(node, decision, randomState);
}

bool NodeXor::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  // The committed value is not looked at here, so a node at NaN also gets a random child.
  return dag.findDecisionViaRandomChild(node, decision, randomState);
}

// ---- The template ----

template <typename S, typename C>
double NodeXorTemplate<S, C>::computeTValue(Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const double constant = C::constant(kernel, node);
  if (std::isnan(constant)) return numeric_constants::kNaN;
  // The constant starts the parity as the first operand. With constant 1 and children 1, 0, 1 the
  // flag goes true, false, false, true, and the result is 1 for three true operands.
  bool odd = constant != 0;
  for (NodeIndex c : kernel.childrenOf(node)) {
    const double t = dag.tValue(c);
    if (std::isnan(t)) return numeric_constants::kNaN;
    if (t != 0) odd = !odd;
  }
  return odd ? 1 : 0;
}

template <typename S, typename C>
std::uint32_t NodeXorTemplate<S, C>::computeTTruesCount(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  // The constant enters the count only here; childModified steps it for children alone.
  std::uint32_t count = isTrue(C::constant(kernel, node)) ? 1 : 0;
  for (NodeIndex c : kernel.childrenOf(node)) count += isTrue(dag.tValue(c)) ? 1 : 0;
  return count;
}

template <typename S, typename C>
void NodeXorTemplate<S, C>::evaluate(Dag& dag, NodeIndex node) {
  double& t = dag.values(node).tValue;
  // The count records a NaN operand as false, so its parity would be a number even where the node
  // is undefined. That is why NaN goes to the fold, which finds out whether every operand is
  // defined again.
  t = std::isnan(t) ? computeTValue(dag, node) : static_cast<double>(tTruesCount_ % 2);
}

template <typename S, typename C>
void NodeXorTemplate<S, C>::childModified(Dag& dag, NodeIndex node, std::uint32_t, NodeIndex child) {
  const double after = dag.tValue(child);
  // There is no return here: the count has to follow the child even while the node is NaN, or it
  // would be wrong once the node is defined again.
  if (std::isnan(after)) dag.values(node).tValue = numeric_constants::kNaN;
  // Truth is compared with the committed value, so one call per changed position is expected in a
  // move. A child going from 1 to NaN takes one off; from 0 to NaN it changes nothing.
  const bool was = isTrue(dag.value(child));
  const bool is = isTrue(after);
  if (was && !is) {
    --tTruesCount_;
  } else if (is && !was) {
    ++tTruesCount_;
  }
}

template <typename S, typename C>
void NodeXorTemplate<S, C>::commit(Dag& dag, NodeIndex node) {
  NodeBoolean::commit(dag, node);
  truesCount_ = tTruesCount_;
}

template <typename S, typename C>
void NodeXorTemplate<S, C>::rollback(Dag& dag, NodeIndex node) {
  NodeBoolean::rollback(dag, node);
  // Without this, the steps of the abandoned move would stay in the count and could flip the
  // parity of the next one.
  tTruesCount_ = truesCount_;
}

template <typename S, typename C>
bool NodeXorTemplate<S, C>::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  // The recount reads the children's tValues, so the test means something only when no move is
  // pending.
  return NodeBoolean::isCorrectlyCommitted(dag, node) && tTruesCount_ == truesCount_ &&
         tTruesCount_ == computeTTruesCount(dag, node);
}

template <typename S, typename C>
void NodeXorTemplate<S, C>::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  NodeBoolean::writeDump(dag, node, os);
  os << "truesCount=" << truesCount_ << '\n';
  os.flush();
  os << "tTruesCount=" << tTruesCount_ << '\n';
  os.flush();
  os << "computeTTruesCount=" << computeTTruesCount(dag, node) << '\n';
  os.flush();
}

template <typename S, typename C>
void NodeXorTemplate<S, C>::init(Dag& dag, NodeIndex node) {
  // The recount needs the children's tValues to be set already. Starting both counts equal lets a
  // rollback before the first commit return to this state.
  truesCount_ = tTruesCount_ = computeTTruesCount(dag, node);
  NodeBoolean::init(dag, node);
}

#define VORLAN_XOR_INSTANTIATE(S) template class NodeXorTemplate<S, ConstantSelector>;
VORLAN_XOR_INSTANTIATE(SubsetMask<unsigned char>)
VORLAN_XOR_INSTANTIATE(SubsetMask<unsigned short>)
VORLAN_XOR_INSTANTIATE(SubsetMask<unsigned int>)
VORLAN_XOR_INSTANTIATE(SubsetMask<unsigned long long>)
VORLAN_XOR_INSTANTIATE(SubsetBits<2>)
VORLAN_XOR_INSTANTIATE(SubsetBits<4>)
VORLAN_XOR_INSTANTIATE(SubsetBits<8>)
VORLAN_XOR_INSTANTIATE(SubsetBits<16>)
VORLAN_XOR_INSTANTIATE(Subset<unsigned short>)
VORLAN_XOR_INSTANTIATE(Subset<unsigned int>)
#undef VORLAN_XOR_INSTANTIATE

namespace {

// Leaves S as the only parameter, the form emplaceOverSubset is given.
template <typename S>
using XorOf = NodeXorTemplate<S, ConstantSelector>;

}  // namespace

Node& createXorTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<XorOf>(dag, node); }

}  // namespace vorlan
