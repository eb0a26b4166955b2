/*
 * Ties the presence of optional variables to the literals of a 2-SAT graph and answers which
 * presences imply or equal which others. The nodes of variables store no truth value: they read
 * and set the variable itself, so a value given to a node takes effect on the variable at once.
 * Use has a fixed order: nodes are created and relations posted while the graph is unsolved, and
 * once it is solved posting throws, while notifyPresence and print start to have an effect. The
 * queries look at decided presences first where they have them, and turn to the graph for the
 * rest.
 */
#include "scheduling/constraints/networks/SLogNet.h"

#include <utility>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

std::string SLogNetFixedNode::toString() const { return value ? "true" : "false"; }

// The presence view a variable has made, else null.
static const SIntegerVar* sLogNetPresenceView(const SIntegerVar& var) {
  // The kind selects the cast, so each case must name the class that reports that kind; other
  // kinds fall through to the "p_" name in the caller.
  switch (var.kind()) {
    case SIntegerKind::Range: return static_cast<const SIntegerRangeVar&>(var).presenceView;
    case SIntegerKind::Bool: return static_cast<const SIntegerBoolVar&>(var).presenceView;
    case SIntegerKind::Enumerated: return static_cast<const SIntegerEnumVar&>(var).presenceView;
    default: return nullptr;
  }
}

std::string SLogNetIntegerNode::toString() const {
  const SIntegerVar* view = sLogNetPresenceView(*var);
  return view != nullptr ? view->print(false) : "p_" + var->print(false);
}

std::string SLogNetFloatNode::toString() const {
  const SIntegerVar* view = nullptr;
  // Only range variables are asked for a view, and the query returns one that exists already, so
  // printing does not create it.
  if (var->kind() == SFloatKind::Range) view = static_cast<const SFloatRangeVar*>(var)->presenceViewIfMade();
  return view != nullptr ? view->print(false) : "p_" + var->print(false);
}

bool SLogNetIntegerNode::isTrue() const { return var->isPresent(); }
bool SLogNetIntegerNode::isFalse() const { return var->isAbsent(); }
// Makes var present (v) or absent; whether it is not failed afterwards.
template <class Var>
static bool sLogNetSetPresence(Var& var, bool v) {
  // The results of the two setters are not used: success is read from the failed state afterwards,
  // the same way for integer, float and interval variables.
  if (v) {
    var.setPresent();
  } else {
    var.setAbsent();
  }
  return !var.isFailed();
}

bool SLogNetIntegerNode::setValue(bool v) { return sLogNetSetPresence(*var, v); }

std::string SLogNetIntervalNode::toString() const {
  if (var->presenceView != nullptr) return var->presenceView->print(false);
  return "p_" + var->print(false);
}

bool SLogNetIntervalNode::isTrue() const { return var->isPresent(); }
bool SLogNetIntervalNode::isFalse() const { return var->isAbsent(); }
bool SLogNetIntervalNode::setValue(bool v) { return sLogNetSetPresence(*var, v); }

bool SLogNetFloatNode::isTrue() const { return var->isPresent(); }
bool SLogNetFloatNode::isFalse() const { return var->isAbsent(); }
bool SLogNetFloatNode::setValue(bool v) { return sLogNetSetPresence(*var, v); }

SLogNet::SLogNet(SModel& owner) : SConstraint(owner) {
  auto fixedTrue = std::make_unique<SLogNetFixedNode>(true);
  auto fixedFalse = std::make_unique<SLogNetFixedNode>(false);
  // The raw pointers are taken before the moves below, which leave both unique_ptrs null.
  trueNode = fixedTrue.get();
  falseNode = fixedFalse.get();
  nodes.push_back(std::move(fixedTrue));
  nodes.push_back(std::move(fixedFalse));
  graph.addNode(trueNode);
  graph.addNode(falseNode);
}

std::string SLogNet::print(bool verbose) const {
  const std::string name = "c" + std::to_string(id);
  if (!verbose) return name;
  std::string text;
  if (!graph.solved()) return text;
  std::vector<Sat2::Lit*> from;
  std::vector<Sat2::Lit*> to;
  std::vector<bool> equivalence;
  // Fills three parallel lists: entry k of each describes the same relation.
  graph.collectRelations(from, to, equivalence);
  const std::string head = name + sPrintPadding(*model, id);
  for (std::size_t k = 0; k < from.size(); ++k) {
    if (k > 0) text += "\n L ";
    text += head;
    text += from[k]->toString();
    text += equivalence[k] ? " == " : " => ";
    text += to[k]->toString();
  }
  return text;
}

// The presence node of var: a fixed node once its presence is decided,
// else a new Node owned by the network and added to its graph.
template <class Node, class Var>
static SLogNetNode* sLogNetCreateNode(SLogNet& net, Var& var) {
  // Decided variables share the two fixed nodes. There is no lookup of an earlier node, so a
  // second call for the same undecided variable makes a second one.
  if (var.isPresent()) return net.trueNode;
  if (var.isAbsent()) return net.falseNode;
  auto node = std::make_unique<Node>(var);
  SLogNetNode* raw = node.get();
  // The network takes ownership before the graph receives the raw pointer, so the graph does not
  // hold a node without an owner.
  net.nodes.push_back(std::move(node));
  net.graph.addNode(raw);
  return raw;
}

SLogNetNode* SLogNet::createIntegerNode(SIntegerVar& var) { return sLogNetCreateNode<SLogNetIntegerNode>(*this, var); }

SLogNetNode* SLogNet::createFloatNode(SFloatVar& var) { return sLogNetCreateNode<SLogNetFloatNode>(*this, var); }

SLogNetNode* SLogNet::createIntervalNode(SIntervalVar& var) {
  return sLogNetCreateNode<SLogNetIntervalNode>(*this, var);
}

bool SLogNet::notifyPresence(SLogNetNode* node) {
  if (node == nullptr || !graph.solved() || node->positive == nullptr) return true;
  // The node's own value is not tested here: both literals are handed to the graph in turn, and a
  // refusal of the first skips the second.
  if (!Sat2::propagate(node->positive)) return false;
  return Sat2::propagate(node->negative);
}

bool SLogNet::addImplication(Sat2::Lit* a, Sat2::Lit* b) {
  // Tested before the comparison of a and b, so even a relation of a literal with itself throws
  // once the graph is solved.
  if (graph.solved()) throw SError("The logical network is solved: no implication can be added to it.");
  if (a == b) return false;
  graph.addImplication(a, b);
  // Counts postings, not distinct relations: the same pair posted twice counts twice.
  ++model->logicalImplyCount;
  return true;
}

bool SLogNet::addEquivalence(Sat2::Lit* a, Sat2::Lit* b) {
  if (graph.solved()) throw SError("The logical network is solved: no equivalence can be added to it.");
  if (a == b) return false;
  // Goes to the graph directly rather than through the method above, so that the two halves do not
  // also count as implications.
  graph.addImplication(a, b);
  graph.addImplication(b, a);
  ++model->logicalEquivCount;
  return true;
}

// The order of the tests matters. With both absent, the second one answers true; with b absent and
// a undecided it answers false without asking the graph. From the third test on, b is known to be
// undecided.
bool SLogNet::presenceImplies(bool aPresent, bool aAbsent, const SLogNetNode* aNode, bool bPresent, bool bAbsent,
                             const SLogNetNode* bNode) const {
  if (bPresent) return true;
  if (bAbsent) return aAbsent;
  if (aAbsent) return true;
  // b is still undecided here, so a present a gives false even when the graph links the two nodes.
  if (aPresent) return false;
  if (aNode == nullptr || bNode == nullptr || aNode->positive == nullptr || bNode->positive == nullptr) return false;
  return graph.implies(aNode->positive, bNode->positive);
}

bool SLogNet::implies(const SIntegerVar& a, const SIntegerVar& b) const {
  return presenceImplies(a.isPresent(), a.isAbsent(), a.logNetNode(), b.isPresent(), b.isAbsent(), b.logNetNode());
}

bool SLogNet::nodeImplies(const SLogNetNode* a, const SLogNetNode* b) const {
  // A null node yields false for both states and so reads as undecided; the answer can still be
  // true when the other node is decided the right way.
  return presenceImplies(a != nullptr && a->isTrue(), a != nullptr && a->isFalse(), a, b != nullptr && b->isTrue(),
                         b != nullptr && b->isFalse(), b);
}

bool SLogNet::equivalent(const SIntegerVar& a, const SIntegerVar& b) const {
  // As soon as one side is decided, only equal decisions count: a present and b undecided gives
  // false.
  if (a.isPresenceFixed() || b.isPresenceFixed()) {
    return (a.isPresent() && b.isPresent()) || (a.isAbsent() && b.isAbsent());
  }
  const SLogNetNode* na = a.logNetNode();
  const SLogNetNode* nb = b.logNetNode();
  if (na == nullptr || nb == nullptr) return false;
  return graph.equivalent(na->positive, nb->positive);
}

// Goes by the graph alone: unlike equivalent, it does not look at decided presences.
bool SLogNet::nodesEquivalent(const SLogNetNode* a, const SLogNetNode* b) const {
  if (a == nullptr || b == nullptr) return false;
  return graph.equivalent(a->positive, b->positive);
}

void SLogNet::compact() {
  // Only the owning pointers may move; the nodes keep their addresses, so trueNode, falseNode and
  // the graph's pointers stay valid.
  nodes.shrink_to_fit();
  if (graph.solved()) graph.shrinkToFit();
}

}  // namespace vorlan
