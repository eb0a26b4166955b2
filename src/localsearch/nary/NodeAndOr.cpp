/*
 * Keeps a logical and or a logical or over boolean children up to date by tracking the children
 * that decide the result: the false ones of an and, the true ones of an or. init fills members_
 * with their positions; during a move childModified shifts tCount_ for each changed child and
 * evaluate turns the count into the node's value without visiting the children. The move ends
 * either with childCommitted bringing members_ in line position by position, or with rollback
 * resetting tCount_ from members_. The decision finders and candidate queries draw from members_,
 * so they see committed state and not a move in progress.
 */
#include "localsearch/nary/NodeAndOr.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;

// NaN at the first NaN value; otherwise `absorbed` when some value is the
// absorbing one (0 for the and, anything else for the or).
template <bool kAnd>
double logicFold(std::span<const double> values) noexcept {
  bool absorbed = false;
  for (double x : values) {
    if (std::isnan(x)) return kNaN;
    // The scan goes on after an absorbing value because a later NaN must still win: for the and,
    // {0, 1} gives 0 but {0, NaN} gives NaN.
    if (kAnd ? x == 0 : x != 0) absorbed = true;
  }
  return kAnd ? (absorbed ? 0 : 1) : (absorbed ? 1 : 0);
}

// The same fold over the children's tentative values, without copying them.
template <bool kAnd>
double logicOfChildren(const Dag& dag, NodeIndex node) noexcept {
  // Must agree with logicFold on the same values, or the node's value would depend on which of the
  // two computed it.
  bool absorbed = false;
  for (NodeIndex c : dag.kernel().childrenOf(node)) {
    const double x = dag.tValue(c);
    if (std::isnan(x)) return kNaN;
    if (kAnd ? x == 0 : x != 0) absorbed = true;
  }
  return kAnd ? (absorbed ? 0 : 1) : (absorbed ? 1 : 0);
}

// Throws KernelError-style failures at the first offending child. The rest of the code relies on
// both checks: the draws need at least one position, and counting members decides the result only
// when a child is either false or true.
void checkBooleanChildren(const KernelDag& kernel, NodeIndex node) {
  if (kernel.nbChildren(node) == 0) throwChildError(kernel, node, "Node ", " must contain at least one child.");
  const auto children = kernel.childrenOf(node);
  for (std::uint32_t i = 0; i < children.size(); ++i) {
    if (!isBooleanScalar(kernel, children[i])) {
      throw KernelError("Child #" + std::to_string(i) + " of " + kernel.describeNode(node) +
                        " must have a boolean domain.");
    }
  }
}

// A draw in [0, m) on the caller's state: no step below 2.
std::uint32_t drawBelow(std::uint32_t& randomState, std::uint32_t m) {
  RandomGenerator rng(randomState);
  const std::uint32_t k = rng.below(m);
  // The generator works on its own copy of the state, so without this write-back the caller's next
  // draw would repeat this one.
  randomState = rng.state();
  return k;
}

}  // namespace

// With no values nothing absorbs, so the and gives 1 and the or gives 0.
double andStep(std::span<const double> values) noexcept { return logicFold<true>(values); }
double orStep(std::span<const double> values) noexcept { return logicFold<false>(values); }

// ---- Family bases ----

void NodeAnd::checkChildren(const Dag& dag, NodeIndex node) const { checkBooleanChildren(dag.kernel(), node); }
void NodeAnd::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeAnd::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerNaryStep(kernel, node, compiler);
}
// A full pass over the children that ignores tCount_; evaluate falls back on it when the count
// alone cannot give the value.
double NodeAnd::computeTValue(Dag& dag, NodeIndex node) { return logicOfChildren<true>(dag, node); }

void NodeOr::checkChildren(const Dag& dag, NodeIndex node) const { checkBooleanChildren(dag.kernel(), node); }
void NodeOr::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeOr::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerNaryStep(kernel, node, compiler);
}
double NodeOr::computeTValue(Dag& dag, NodeIndex node) { return logicOfChildren<false>(dag, node); }

// ---- The template ----

template <typename Family, typename S>
NodeLogicTemplate<Family, S>::NodeLogicTemplate(std::uint32_t n) {
  // Only sizes the set and leaves it empty; membership is right once init has run.
  members_.init(n);
}

// A NaN already in tValue means the count cannot be trusted to decide: either childModified put it
// there for a child that became NaN, or it was left from before the move. The full fold then
// settles whether some child is still NaN. Otherwise the count suffices: an and with tCount_ 0 has
// no false child and is 1, an or with tCount_ 2 is 1.
template <typename Family, typename S>
void NodeLogicTemplate<Family, S>::evaluate(Dag& dag, NodeIndex node) {
  double& t = dag.values(node).tValue;
  if (std::isnan(t)) {
    t = this->computeTValue(dag, node);
  } else if (Family::kIsAnd) {
    t = tCount_ == 0 ? 1 : 0;
  } else {
    t = tCount_ > 0 ? 1 : 0;
  }
}

// Counts the step from the child's committed value to its tentative one, so it must run at most
// once per position and move; a second call would count the same step twice. For an and over 1, 0,
// 1 the count is 1; when the middle child goes from 0 to 1 it drops to 0 and evaluate gives 1.
// members_ stays untouched so that rollback can recover the old count.
template <typename Family, typename S>
void NodeLogicTemplate<Family, S>::childModified(Dag& dag, NodeIndex node, std::uint32_t, NodeIndex child) {
  const double before = dag.value(child);
  const double after = dag.tValue(child);
  if (std::isnan(after)) dag.values(node).tValue = kNaN;
  const bool wasMember = Family::isMember(before);
  const bool isMember = Family::isMember(after);
  if (wasMember && !isMember) --tCount_;
  if (isMember && !wasMember) ++tCount_;
}

// Leaves tCount_ alone, since childModified has already moved it. The two agree again once every
// changed position has been through here.
template <typename Family, typename S>
void NodeLogicTemplate<Family, S>::childCommitted(Dag& dag, NodeIndex, std::uint32_t position, NodeIndex child) {
  if (Family::isMember(dag.tValue(child))) {
    members_.promote(position);
  } else {
    members_.demote(position);
  }
}

template <typename Family, typename S>
void NodeLogicTemplate<Family, S>::rollback(Dag& dag, NodeIndex node) {
  // members_ changes only in init and at commit, so its size is still the count from before the
  // move.
  tCount_ = members_.count();
  NodeBoolean::rollback(dag, node);
}

template <typename Family, typename S>
bool NodeLogicTemplate<Family, S>::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  if (!NodeBoolean::isCorrectlyCommitted(dag, node)) return false;
  const KernelDag& kernel = dag.kernel();
  const bool match = positionsMatch(members_, kernel.nbChildren(node), [&](std::uint32_t p) {
    return Family::isMember(dag.tValue(kernel.child(node, p)));
  });
  // Matching positions are not enough: a tCount_ out of step with the set would make the next
  // evaluate wrong.
  return match && members_.count() == tCount_;
}

template <typename Family, typename S>
void NodeLogicTemplate<Family, S>::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  NodeBoolean::writeDump(dag, node, os);
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t n = kernel.nbChildren(node);
  const bool match = positionsMatch(members_, n, [&](std::uint32_t p) {
    return Family::isMember(dag.tValue(kernel.child(node, p)));
  });
  // The set's size is the committed count and tCount_ the tentative one, so the two printed counts
  // can differ in the middle of a move.
  if (Family::kIsAnd) {
    os << "falsePositionsCorrectlyCommitted= " << (match ? 1 : 0) << "\n";
    printPositions(os, "falsePositions=", members_, n);
    os << "falsesCount= " << members_.count() << "\n";
    os << "tFalsesCount= " << tCount_ << "\n";
  } else {
    os << "truePositionsCorrectlyCommitted= " << (match ? 1 : 0) << "\n";
    printPositions(os, "truePositions=", members_, n);
    os << "truesCount= " << members_.count() << "\n";
    os << "tTruesCount=" << tCount_ << "\n";
  }
}

template <typename Family, typename S>
std::uint32_t NodeLogicTemplate<Family, S>::randomMember(std::uint32_t& randomState, std::uint32_t n) const {
  return drawCandidate(members_, randomState, n);
}

// Uniform over the positions outside the set. With n = 5 and 2 members, m is 3 and a draw of 1
// reads entry 3 of the order, the second non-member. The empty case returns first, so drawBelow
// gets at least 1.
template <typename Family, typename S>
std::uint32_t NodeLogicTemplate<Family, S>::randomNonMember(std::uint32_t& randomState, std::uint32_t n) const {
  const std::uint32_t c = members_.count();
  const std::uint32_t m = n - c;
  if (m == 0) return Node::kNoCandidate;
  // The non-members follow the members in the set's order.
  return members_.at(c + drawBelow(randomState, m), n);
}

template <typename Family, typename S>
bool NodeLogicTemplate<Family, S>::movePath(Dag& dag, std::uint32_t& randomState, NodeIndex& decision,
                                             NodeIndex node, bool up) {
  const std::uint32_t n = dag.kernel().nbChildren(node);
  // Raising an and lifts a false child, raising an or a child that is not
  // true; lowering mirrors both.
  const bool fromMembers = up == Family::kIsAnd;
  const std::uint32_t p = fromMembers ? randomMember(randomState, n) : randomNonMember(randomState, n);
  if (p == Node::kNoCandidate) return false;
  const NodeIndex child = dag.kernel().child(node, p);
  // The result is that of the chosen child's own search; when it fails, no other position is tried
  // here.
  return up ? dag.findIncreasingDecision(child, decision, randomState)
            : dag.findDecreasingDecision(child, decision, randomState);
}

template <typename Family, typename S>
bool NodeLogicTemplate<Family, S>::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision,
                                                           NodeIndex node) {
  const double v = dag.value(node);
  // An and or or at 0 cannot go lower, and a NaN value gives no direction to move in.
  if (std::isnan(v) || v == 0) return false;
  return movePath(dag, randomState, decision, node, false);
}

template <typename Family, typename S>
bool NodeLogicTemplate<Family, S>::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision,
                                                           NodeIndex node) {
  const double v = dag.value(node);
  if (std::isnan(v) || v == 1) return false;
  return movePath(dag, randomState, decision, node, true);
}

template <typename Family, typename S>
bool NodeLogicTemplate<Family, S>::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision,
                                                         NodeIndex node) {
  const double v = dag.value(node);
  if (std::isnan(v)) return dag.findDecisionViaRandomChild(node, decision, randomState);
  // A boolean node has one way to change: from 0 it goes up, from 1 it goes down.
  return movePath(dag, randomState, decision, node, v != 1);
}

// Must stay equal to the number of positions randomIncreaseCandidate draws from: the false
// children for an and, all n positions for an or. The or's range is wider than that of movePath,
// which raises it through non-members only.
template <typename Family, typename S>
std::uint32_t NodeLogicTemplate<Family, S>::nbIncreaseCandidates(const Dag& dag, NodeIndex node) const {
  return Family::kIsAnd ? members_.count() : dag.kernel().nbChildren(node);
}

template <typename Family, typename S>
std::uint32_t NodeLogicTemplate<Family, S>::nbDecreaseCandidates(const Dag& dag, NodeIndex node) const {
  return Family::kIsAnd ? dag.kernel().nbChildren(node) : members_.count();
}

template <typename Family, typename S>
std::uint32_t NodeLogicTemplate<Family, S>::randomIncreaseCandidate(const Dag& dag, std::uint32_t& randomState,
                                                                    NodeIndex node) const {
  const std::uint32_t n = dag.kernel().nbChildren(node);
  return Family::kIsAnd ? randomMember(randomState, n) : drawBelow(randomState, n);
}

// Mirrors randomIncreaseCandidate: an and draws from all positions, an or from its true children.
// An or without a true child yields kNoCandidate, while the and's draw relies on n being at least
// 1.
template <typename Family, typename S>
std::uint32_t NodeLogicTemplate<Family, S>::randomDecreaseCandidate(const Dag& dag, std::uint32_t& randomState,
                                                                    NodeIndex node) const {
  const std::uint32_t n = dag.kernel().nbChildren(node);
  return Family::kIsAnd ? drawBelow(randomState, n) : randomMember(randomState, n);
}

template <typename Family, typename S>
void NodeLogicTemplate<Family, S>::init(Dag& dag, NodeIndex node) {
  NodeBoolean::init(dag, node);
  const KernelDag& kernel = dag.kernel();
  // Membership is read from the children's tentative values, so they must be set before this node
  // is initialized.
  fillPositions(members_, kernel.nbChildren(node),
                [&](std::uint32_t p) { return Family::isMember(dag.tValue(kernel.child(node, p))); });
  tCount_ = members_.count();
}

// The template's members are defined in this source file, so other translation units can link only
// to the instantiations made here, one per family for each representation.
#define VORLAN_LOGIC_INSTANTIATE(S)                \
  template class NodeLogicTemplate<NodeAnd, S>;    \
  template class NodeLogicTemplate<NodeOr, S>;
VORLAN_LOGIC_INSTANTIATE(SubsetMask<unsigned char>)
VORLAN_LOGIC_INSTANTIATE(SubsetMask<unsigned short>)
VORLAN_LOGIC_INSTANTIATE(SubsetMask<unsigned int>)
VORLAN_LOGIC_INSTANTIATE(SubsetMask<unsigned long long>)
VORLAN_LOGIC_INSTANTIATE(SubsetBits<2>)
VORLAN_LOGIC_INSTANTIATE(SubsetBits<4>)
VORLAN_LOGIC_INSTANTIATE(SubsetBits<8>)
VORLAN_LOGIC_INSTANTIATE(SubsetBits<16>)
VORLAN_LOGIC_INSTANTIATE(Subset<unsigned short>)
VORLAN_LOGIC_INSTANTIATE(Subset<unsigned int>)
#undef VORLAN_LOGIC_INSTANTIATE

// ---- Factories ----

Node& createAndTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<NodeAndTemplate>(dag, node); }
Node& createOrTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<NodeOrTemplate>(dag, node); }

}  // namespace vorlan
