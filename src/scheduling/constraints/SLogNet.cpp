/*
 * Links the presence of integer, float and interval variables through a Sat2 graph. The create
 * methods map a variable to a node, which reads presence from the variable and writes it back
 * through setValue, so the variable stays the one place where presence is stored. Once the graph
 * is solved, notifyPresence propagates from a node's literals and the verbose print lists the
 * relations found.
 */
#include "scheduling/constraints/SLogNet.h"

#include <utility>

#include "scheduling/engine/SFloatVar.h"
#include "scheduling/engine/SIntegerVar.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"

namespace vorlan {

std::string SLogNetFixedNode::toString() const { return value ? "true" : "false"; }

std::string SLogNetIntegerNode::toString() const { return "p_" + var->print(false); }

std::string SLogNetFloatNode::toString() const { return "p_" + var->print(false); }

bool SLogNetIntegerNode::isTrue() const { return var->isPresent(); }
bool SLogNetIntegerNode::isFalse() const { return var->isAbsent(); }
bool SLogNetIntegerNode::setValue(bool v) {
  if (v) {
    var->setPresent();
  } else {
    var->setAbsent();
  }
  // Failure is read back from the variable, so false means that the requested presence could not
  // be taken.
  return !var->isFailed();
}

std::string SLogNetIntervalNode::toString() const { return "p_" + var->print(false); }

bool SLogNetIntervalNode::isTrue() const { return var->isPresent(); }
bool SLogNetIntervalNode::isFalse() const { return var->isAbsent(); }
bool SLogNetIntervalNode::setValue(bool v) {
  if (v) {
    // The present flag is written straight into the domain below, so the clash with an absent
    // interval has to be caught here and turned into a failure.
    if (var->isAbsent()) {
      var->fail();
    } else {
      var->domain.present = 1;
    }
  } else {
    var->setAbsent();
  }
  return !var->isFailed();
}

bool SLogNetFloatNode::isTrue() const { return var->isPresent(); }
bool SLogNetFloatNode::isFalse() const { return var->isAbsent(); }
bool SLogNetFloatNode::setValue(bool v) {
  if (v) {
    var->setPresent();
  } else {
    var->setAbsent();
  }
  return !var->isFailed();
}

SLogNet::SLogNet(SModel& owner) : SConstraint(owner) {
  auto fixedTrue = std::make_unique<SLogNetFixedNode>(true);
  auto fixedFalse = std::make_unique<SLogNetFixedNode>(false);
  // The raw pointers are taken before the moves, which leave the unique_ptrs empty. They stay
  // valid when nodes grows, as only the owning pointers are relocated, not the nodes.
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
  // Relations are available only from a solved graph; until then the verbose text is empty,
  // without even the name.
  if (!graph.solved()) return text;
  std::vector<Sat2::Lit*> from;
  std::vector<Sat2::Lit*> to;
  std::vector<bool> equivalence;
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

SLogNetNode* SLogNet::createIntegerNode(SIntegerVar& var) {
  // A variable whose presence is already decided shares a fixed node. An open one gets a new node
  // on every call, so the caller must keep the returned pointer to have a single node per
  // variable.
  if (var.isPresent()) return trueNode;
  if (var.isAbsent()) return falseNode;
  auto node = std::make_unique<SLogNetIntegerNode>(var);
  SLogNetNode* raw = node.get();
  nodes.push_back(std::move(node));
  graph.addNode(raw);
  return raw;
}

SLogNetNode* SLogNet::createFloatNode(SFloatVar& var) {
  if (var.isPresent()) return trueNode;
  if (var.isAbsent()) return falseNode;
  auto node = std::make_unique<SLogNetFloatNode>(var);
  SLogNetNode* raw = node.get();
  nodes.push_back(std::move(node));
  graph.addNode(raw);
  return raw;
}

SLogNetNode* SLogNet::createIntervalNode(SIntervalVar& var) {
  if (var.isPresent()) return trueNode;
  if (var.isAbsent()) return falseNode;
  auto node = std::make_unique<SLogNetIntervalNode>(var);
  SLogNetNode* raw = node.get();
  nodes.push_back(std::move(node));
  graph.addNode(raw);
  return raw;
}

bool SLogNet::notifyPresence(SLogNetNode* node) {
  // Having nothing to propagate counts as success: no node, a graph not yet solved, or a node
  // without literals.
  if (node == nullptr || !graph.solved() || node->positive == nullptr) return true;
  // A false here returns at once, and the negative literal is then not propagated.
  if (!Sat2::propagate(node->positive)) return false;
  return Sat2::propagate(node->negative);
}

}  // namespace vorlan
