/*
 * Hands out search decisions in the partial order of their nodes and rewinds that progress between
 * dives. collectInitial seeds readyStack, collectReady works it off, and markTaken feeds a node
 * back once its last open decision is taken. A new dive needs restore first, as it resets the
 * counters these methods share. The final node stays at the back of nodes, which addNode and
 * restore preserve by swapping.
 */
#include "scheduling/search/decisions/SDecGraph.h"

#include <algorithm>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling {

SDecGraph::SDecGraph(SModel& owner) : SObject(owner) {}

SDecGraph::~SDecGraph() = default;

void SDecGraph::save() {
  for (const auto& node : nodes) {
    node->savedPredecessorCount = static_cast<std::int32_t>(node->predecessors.size());
    node->savedSuccessorCount = static_cast<std::int32_t>(node->successors.size());
  }
  savedNodeCount = static_cast<std::int32_t>(nodes.size());
}

void SDecGraph::restoreNode(SDecNode& node) {
  for (SDec* decision : node.decisions) decision->reset();
  // Arcs added after the save were appended, so cutting to the saved length drops just those; -1
  // means nothing was saved and leaves the list alone.
  if (node.savedPredecessorCount != -1) node.predecessors.resize(static_cast<std::size_t>(node.savedPredecessorCount));
  if (node.savedSuccessorCount != -1) node.successors.resize(static_cast<std::size_t>(node.savedSuccessorCount));
  node.openCount = static_cast<std::uint32_t>(node.decisions.size());
  node.waitingCount = static_cast<std::uint32_t>(node.predecessors.size());
}

void SDecGraph::restore() {
  for (const auto& node : nodes) restoreNode(*node);
  if (savedNodeCount != -1 && !nodes.empty()) {
    const auto keep = static_cast<std::size_t>(savedNodeCount);
    if (keep > 0 && keep < nodes.size()) {
      // Later nodes sit just before the final one. With keep 3 and a, b, x, y, final, the swap
      // gives a, b, final, y, x, and the cut leaves a, b, final.
      std::swap(nodes.back(), nodes[keep - 1]);
      nodes.resize(keep);
    }
  }
  // The final node waits for all others whether or not arcs lead to it, so this replaces the count
  // that restoreNode took from its predecessors.
  if (!nodes.empty()) nodes.back()->waitingCount = static_cast<std::uint32_t>(nodes.size() - 1);
  readyStack.clear();
  examinedCount = 0;
  decidedCount = 0;
}

void SDecGraph::collectInitial(std::vector<SDec*>& out) {
  for (const auto& node : nodes) {
    if (node->waitingCount == 0) readyStack.push_back(node.get());
  }
  collectReady(out);
}

void SDecGraph::collectReady(std::vector<SDec*>& out) {
  SDecNode* const last = finalNode();
  for (;;) {
    if (readyStack.empty()) {
      // Unequal counts mean that decisions handed out are still to be taken; markTaken resumes the
      // work.
      if (decidedCount != examinedCount || decidedCount >= decisions.size()) return;
      // Every decision looked at is settled, yet some remain and no node is
      // ready: the remaining nodes wait on each other. Break the wait at the
      // first waiting node of the smallest level.
      SDecNode* forced = nullptr;
      for (const auto& node : nodes) {
        if (node->waitingCount == 0) continue;
        if (forced == nullptr || node->level < forced->level) forced = node.get();
      }
      if (forced == nullptr) return;
      // The zero also shields the node when its predecessors complete later: the countdown below
      // skips it, so it is not made ready twice.
      forced->waitingCount = 0;
      readyStack.push_back(forced);
      continue;
    }
    SDecNode* node = readyStack.back();
    readyStack.pop_back();
    bool complete = true;
    // A node pushed by markTaken has openCount 0 and goes straight to its successors, without its
    // decisions being examined again.
    if (node->openCount != 0) {
      for (SDec* decision : node->decisions) {
        ++examinedCount;
        if (decision->isFixed()) {
          ++decidedCount;
          --node->openCount;
          decision->setDone();
        } else {
          out.push_back(decision);
          complete = false;
        }
      }
    }
    if (!complete) continue;
    for (SDecNode* next : node->successors) {
      if (next->waitingCount != 0 && --next->waitingCount == 0) readyStack.push_back(next);
    }
    if (last != nullptr && last->waitingCount != 0 && --last->waitingCount == 0) readyStack.push_back(last);
  }
}

// Pass in each decision from out just once per dive, since both counters move with the call and
// openCount is unsigned.
void SDecGraph::markTaken(std::vector<SDec*>& out, SDec* decision) {
  SDecNode* node = decision->node;
  --node->openCount;
  ++decidedCount;
  if (node == finalNode() || node->openCount != 0) return;
  readyStack.push_back(node);
  collectReady(out);
}

SDecNode* SDecGraph::addNode() {
  auto node = std::make_unique<SDecNode>();
  node->index = static_cast<std::uint32_t>(nodes.size());
  node->savedPredecessorCount = 0;
  node->savedSuccessorCount = 0;
  restoreNode(*node);
  SDecNode* added = node.get();
  nodes.push_back(std::move(node));
  if (nodes.size() >= 2) {
    // The new node trades places with the final node, which then waits for one more. Its index is
    // the old node count, so it no longer matches its position.
    std::swap(nodes[nodes.size() - 1], nodes[nodes.size() - 2]);
    ++nodes.back()->waitingCount;
  }
  return added;
}

void SDecGraph::addEdge(SDecNode* from, SDecNode* to) {
  from->successors.push_back(to);
  to->predecessors.push_back(from);
  // The completion of from takes this count down again, so from must not have completed yet in the
  // current dive.
  ++to->waitingCount;
}

void SDecGraph::compact() {
  decisions.shrink_to_fit();
  nodes.shrink_to_fit();
  // Only the owning pointers move, so the node and decision addresses kept in these lists stay
  // valid.
  for (const auto& node : nodes) {
    node->decisions.shrink_to_fit();
    node->predecessors.shrink_to_fit();
    node->successors.shrink_to_fit();
  }
}

double SDecGraph::fixedVariableRatio() const {
  std::uint64_t counted = 0;
  std::uint64_t fixed = 0;
  auto visit = [&](const auto& vars) {
    for (const auto* var : vars) {
      if (!var->hasFlag(sflag::kDecision)) continue;
      ++counted;
      if (var->isFixed()) ++fixed;
    }
  };
  const SModel& owner = *model;
  visit(owner.intervalVars);
  visit(owner.integerVars);
  visit(owner.boolVars);
  visit(owner.enumVars);
  visit(owner.floatVars);
  visit(owner.listVars);
  // Without decision variables this avoids 0 / 0; otherwise 3 fixed out of 4 give 0.75.
  if (counted == 0) return 1.0;
  return static_cast<double>(fixed) / static_cast<double>(counted);
}

std::string SDecGraph::print(bool) const { return toString(); }

std::string SDecGraph::toString() const {
  std::string text = "Decisions:\n";
  const auto count = static_cast<std::uint32_t>(decisions.size());
  for (const auto& decision : decisions) text += "   " + decision->toString(true, count) + "\n";
  for (const auto& node : nodes) text += " D " + nodeToString(*node, true) + "\n";
  for (const auto& node : nodes) {
    for (const SDecNode* next : node->successors) {
      text += " D \tn" + std::to_string(node->index) + " --> n" + std::to_string(next->index) + "\n";
    }
  }
  return text;
}

std::string SDecGraph::nodeToString(const SDecNode& node, bool detail) const {
  std::string text = "n" + std::to_string(node.index);
  if (!detail) return text;
  text += "\t{";
  const auto count = static_cast<std::uint32_t>(decisions.size());
  for (std::size_t k = 0; k < node.decisions.size(); ++k) {
    if (k > 0) text += ", ";
    text += node.decisions[k]->toString(false, count);
  }
  return text + "}";
}

}  // namespace vorlan::scheduling
