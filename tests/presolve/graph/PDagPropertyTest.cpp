// Random graphs put through random sequences of edits, with the graph's
// invariant check after every step. A listener gives every node an
// identity of its own (kept in the model-index column) and translates its
// table at every renumbering notice, so a notice missed or seen twice shows
// as a node whose identity moved. Each edit is one entry of the edit table;
// an edit that would close a cycle is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace p_dag_property_test {

// Keeps a second record of where each node went. The graph moves its model-index column by itself,
// while this table moves only through notices, so the two agree only if the notices describe the
// real moves.
class IdentityListener final : public NodeListener {
public:
  void added(PNode node) override {
    // The push relies on a new node getting the next free index, so that ids stays parallel to the
    // nodes. Identities are handed out by a growing counter and are not reused after a removal.
    ids.push_back(nextId);
    node.dag->setModelIndex(node.index, nextId++);
  }
  // The table is left alone here; the entry disappears when the renumbering notice arrives.
  void removed(PNode) override { ++removedNotices; }
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override { ++replacedNotices; }
  // The argument maps old index to new, with kNoNode for a dropped node. With ids {7, 8, 9} and
  // the map {kNoNode, 0, 1}, kept is 2 and the table becomes {8, 9}.
  void renumbered(const std::vector<std::uint32_t>& renumbering) override {
    ++renumberedNotices;
    std::uint32_t kept = 0;
    for (std::uint32_t to : renumbering) kept += to != kNoNode ? 1 : 0;
    std::vector<std::uint32_t> moved(kept, kNoNode);
    // The limits on i and on the target keep a malformed map from reading or writing outside the
    // two vectors; an unfilled place stays kNoNode and shows up as a changed identity.
    for (std::size_t i = 0; i < renumbering.size() && i < ids.size(); ++i)
      if (renumbering[i] != kNoNode && renumbering[i] < kept) moved[renumbering[i]] = ids[i];
    if (renumbering.size() != ids.size()) moved.clear();  // the check below reports it
    ids.swap(moved);
  }

  std::vector<std::uint32_t> ids;  // identity of each node index
  std::uint32_t nextId = 0;
  std::uint64_t renumberedNotices = 0;
  std::uint64_t replacedNotices = 0;
  std::uint64_t removedNotices = 0;
};

// The state one random run hands from edit to edit. An edit raises the expected counters itself
// when it should cause a notice, and the main loop compares them with what the listener heard.
struct Context {
  PDag dag;
  IdentityListener listener;
  // The constant seed makes a run repeatable with the same standard library; the distributions may
  // draw differently in another one.
  std::mt19937_64 rng{20240615};
  std::uint64_t expectedRenumberings = 0;
  std::uint64_t expectedReplacements = 0;

  Context() { dag.addListener(&listener); }
  // The listener is declared after the graph and is therefore destroyed first, so it is detached
  // while both still exist.
  ~Context() { dag.removeListener(&listener); }

  // Draws from 0 to n - 1. n must be at least 1: with 0 the unsigned n - 1 wraps to the largest
  // value. anyNode therefore needs a graph that has nodes.
  std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); }
  std::uint32_t anyNode() { return pick(dag.nodeCount()); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

  // Whether `to` is reachable from `from` along operands (from itself
  // included), by an explicit stack.
  bool reaches(std::uint32_t from, std::uint32_t to) const {
    // A node may be pushed several times through shared operands, but it is expanded once, which
    // bounds the work on graphs with many paths.
    std::vector<bool> seen(dag.nodeCount(), false);
    std::vector<std::uint32_t> stack{from};
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      if (i == to) return true;
      if (seen[i]) continue;
      seen[i] = true;
      for (std::uint32_t child : dag.operands(i)) stack.push_back(child);
    }
    return false;
  }
};

using Edit = std::function<void(Context&)>;

// Lists, sets and intervals carry domains and sums do not, so edits meet nodes with and without an
// entry in the optional columns.
const NodeKind kTypes[] = {kind::kInteger, kind::kBoolean, kind::kSum, kind::kAbs, kind::kMax,
                           kind::kList,    kind::kSet,     kind::kInterval, kind::kScalarSum};

void addNode(Context& c) {
  const NodeKind type = kTypes[c.pick(std::size(kTypes))];
  const PNode n = c.dag.addNode(type, static_cast<SubValueType>(c.pick(3)));
  // The first node has no older node to use, and pick(0) below would draw an index that does not
  // exist.
  if (c.dag.nodeCount() == 1) return;
  // Zero to four operands, possibly the same node more than once, so repeated slots are common in
  // the graph.
  std::vector<std::uint32_t> operands(c.pick(5));
  for (std::uint32_t& o : operands) o = c.pick(n.index);  // older nodes: no cycle
  n.appendOperands(operands);
  const double coefficients[] = {1.5, -2.0, 3.0};
  // Takes the first zero to three coefficients; their number is drawn independently of the operand
  // count.
  n.appendCoefficients(std::span<const double>(coefficients, c.pick(4)));
}

void addConstant(Context& c) {
  if (c.chance(0.5)) {
    // Gives -2 to 2, which covers the Boolean constants 0 and 1 as well as plain integers on both
    // sides.
    c.dag.addIntConstant(static_cast<std::int64_t>(c.pick(5)) - 2);
  } else {
    c.dag.addFloatConstant(c.pick(100) / 8.0);
  }
}

// A clone starts without operands, so it cannot close a cycle and needs no check.
void cloneNode(Context& c) { c.dag.cloneNode(c.dag.node(c.anyNode())); }

void appendOperand(Context& c) {
  const std::uint32_t parent = c.anyNode();
  const std::uint32_t child = c.anyNode();
  // The new edge from parent to child closes a cycle exactly when child already reaches parent. A
  // node picked as both is caught too, since a node reaches itself.
  if (c.reaches(child, parent)) return;
  const std::uint32_t one[] = {child};
  c.dag.node(parent).appendOperands(one);
}

// This leaves stale parent lists behind, which later edits then have to cope with.
void clearOperands(Context& c) { c.dag.node(c.anyNode()).clearOperands(); }

// The nodes are drawn without regard to their present roles, so adding an existing constraint, or
// removing or moving one that is none, also occurs and must leave the graph consistent.
void changeRoles(Context& c) {
  const PNode a = c.dag.node(c.anyNode());
  const PNode b = c.dag.node(c.anyNode());
  switch (c.pick(4)) {
    case 0: c.dag.addConstraint(a); break;
    case 1: c.dag.removeConstraint(a); break;
    case 2: c.dag.moveConstraint(a, b); break;
    default: c.dag.addObjective(a, static_cast<std::int32_t>(c.pick(2))); break;
  }
}

void transferParents(Context& c) {
  const std::uint32_t from = c.anyNode();
  const std::uint32_t to = c.anyNode();
  const PNodeList& parents = c.dag.parents(from);
  // Each parent p of from is about to use to instead, which closes a cycle if to already reaches
  // p.
  for (std::uint32_t p : parents)
    if (c.reaches(to, p)) return;
  // Counted before the call, because the transfer brings the parent count of from down to 0. A
  // transfer to itself or without parents sends no notice.
  if (from != to && c.dag.parentCount(from) > 0) ++c.expectedReplacements;
  c.dag.transferParents(c.dag.node(from), c.dag.node(to));
}

// Marks a random node and all its ancestors, so no kept node loses an
// operand, then compacts.
void removeAndCompact(Context& c) {
  std::vector<std::uint32_t> stack{c.anyNode()};
  // The node count does not change inside the loop, so a graph of 40 nodes or fewer gets no mark
  // at all and the compaction keeps everything.
  while (!stack.empty() && c.dag.nodeCount() > 40) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    // A marked node has already pushed its parents; skipping it keeps shared ancestors from being
    // walked again.
    if (c.dag.testFlag(i, PNodeFlag::MarkedForRemoval)) continue;
    c.dag.setFlag(i, PNodeFlag::MarkedForRemoval);
    for (std::uint32_t p : c.dag.parents(i)) stack.push_back(p);
  }
  // Raised even when nothing was marked, since a compaction announces its renumbering in that case
  // too.
  ++c.expectedRenumberings;
  c.dag.compact();
}

void permute(Context& c) {
  std::vector<std::uint32_t> order(c.dag.nodeCount());
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), c.rng);
  ++c.expectedRenumberings;
  c.dag.permute(order);
}

void rebuildParents(Context& c) { c.dag.rebuildParents(); }

void setBounds(Context& c) {
  const double lo = c.pick(20) - 10.0;
  // The width runs from 0 to 3 in steps of a third, so upper ends are often fractional and the
  // typed intersection has to round them on integer nodes. Repeated draws can also leave a node
  // with empty bounds.
  c.dag.node(c.anyNode()).intersectBoundsTyped({lo, lo + c.pick(10) / 3.0});
}

void copyGraph(Context& c) {
  // A copy starts without listeners, so making and dropping it adds nothing to the counted
  // notices.
  const PDag copy(c.dag);
  copy.checkInvariants();
  for (std::uint32_t i = 0; i < copy.nodeCount(); ++i)
    if (!(copy.operands(i) == c.dag.operands(i)) || copy.modelIndex(i) != c.dag.modelIndex(i))
      throw std::logic_error("the copy differs at node " + std::to_string(i));
}

// --- Node editing, removal and replacement ---

void editNode(Context& c) {
  const PNode n = c.dag.node(c.anyNode());
  // No case raises an expected counter: these edits change a node in place, and a renumbering or
  // replacement notice from one of them fails the step.
  switch (c.pick(5)) {
    case 0: {
      const PNode child = c.dag.node(c.anyNode());
      // The coefficient lies between -3 and 3, zero included.
      if (!c.reaches(child.index, n.index)) n.addOperandWithIntCoefficient(child, static_cast<std::int64_t>(c.pick(7)) - 3);
      break;
    }
    case 1:
      resetNodeContent(n, kTypes[c.pick(std::size(kTypes))], static_cast<SubValueType>(c.pick(3)), c.pick(4));
      break;
    case 2: n.resetToFloatConstant(static_cast<SubValueType>(c.pick(3)), c.pick(16) / 4.0); break;
    case 3: (void)n.mergeInto(c.dag.node(c.anyNode())); break;
    default: {
      const double lo = c.pick(20) - 10.0;
      n.setBoundsRounded({lo, lo + c.pick(10) / 3.0});
      c.dag.setRestrictionMarks(n.index, n.finalize(n.restrictionMarks()));
      break;
    }
  }
}

// One replacement; in mode 0 often by a fresh copy of some node, which the
// replaced node then takes over.
void replaceOne(Context& c) {
  const PNode old = c.dag.node(c.anyNode());
  const unsigned mode = c.pick(3);
  PNode replacement = c.dag.node(c.anyNode());
  if (mode == kReplaceMergeAndDrop && c.chance(0.5)) {
    const PNode source = c.dag.node(c.anyNode());
    replacement = c.dag.cloneNode(source);
    // The operands are copied out first, so the append does not read from the graph's own lists
    // while it changes the graph.
    const std::vector<std::uint32_t> operands(c.dag.operands(source.index).begin(), c.dag.operands(source.index).end());
    replacement.appendOperands(operands);
  }
  // If replacement reached a parent of old, it would reach old as well, so this test rules out
  // cycles among the redirected slots. It also rejects old itself. A clone made above then simply
  // stays in the graph.
  if (c.reaches(replacement.index, old.index)) return;
  // Read before the call, which may take the parents away from old.
  const bool parentsMove = c.dag.parentCount(old.index) > 0;
  if (replaceNode(old, replacement, mode) == replacement && parentsMove) ++c.expectedReplacements;
}

// The height of every node (longest operand path down to a node without
// operands), computed in a parents-first order by an explicit queue.
std::vector<std::uint32_t> heights(const PDag& dag) {
  // The graph must be acyclic: a node on a cycle never reaches a remaining count of 0 and would be
  // missing from the order.
  const std::uint32_t n = dag.nodeCount();
  std::vector<std::uint64_t> remaining(n);
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < n; ++i)
    if ((remaining[i] = dag.parentCount(i)) == 0) order.push_back(i);
  // Parent counts are per slot, and the loop subtracts once per slot, so sum(x, x) gives x a count
  // of 2 and both visits are needed to release it.
  for (std::size_t k = 0; k < order.size(); ++k)
    for (std::uint32_t child : dag.operands(order[k]))
      if (--remaining[child] == 0) order.push_back(child);
  std::vector<std::uint32_t> height(n, 0);
  // Backwards, operands come before their users and have their final height. For s = sum(x, x) and
  // a = abs(s) the order is a, s, x, and the heights become x 0, s 1, a 2.
  for (auto i = order.rbegin(); i != order.rend(); ++i)
    for (std::uint32_t child : dag.operands(*i)) height[*i] = std::max(height[*i], height[child] + 1);
  return height;
}

// A batch of replacements, each root replaced by a lower root: every
// redirected slot then points lower than before, so no cycle can form.
void replaceBatch(Context& c) {
  // Taken once, before the batch. The recorded pairs do not touch the graph until replaceBatch
  // runs, so the heights stay valid while recording.
  const std::vector<std::uint32_t> height = heights(c.dag);
  BatchReplacerUtils batch;
  batch.attach(c.dag);
  for (std::uint32_t k = c.pick(20); k > 0; --k) {
    // Both nodes are first taken to their current roots, so records chain through earlier ones.
    // The strict comparison below also drops the case where both have the same root.
    const PNode x = batch.find(c.dag.node(c.anyNode()));
    const PNode y = batch.find(c.dag.node(c.anyNode()));
    if (height[y.index] < height[x.index]) batch.record(x, y);
  }
  std::uint64_t redirected = 0;
  bool slotsMove = false;
  // Counts the nodes whose root is another node, and notes whether at least one of them is in use.
  for (std::uint32_t i = 0; i < c.dag.nodeCount(); ++i) {
    if (batch.find(c.dag.node(i)).index == i) continue;
    ++redirected;
    slotsMove = slotsMove || c.dag.parentCount(i) > 0;
  }
  // Notices come for the whole batch or not at all: with three redirected nodes of which one has
  // parents, three are expected; if none has parents, zero.
  if (slotsMove) c.expectedReplacements += redirected;
  const std::uint32_t before = c.dag.nodeCount();
  batch.replaceBatch(c.pick(3));
  // Whether nodes are dropped depends on the drawn mode, so the expected renumbering is read off
  // the node count.
  if (c.dag.nodeCount() < before) ++c.expectedRenumberings;
}

void collectRemovable(Context& c) {
  std::vector<PNode> seeds;
  for (std::uint32_t k = c.pick(4) + 1; k > 0; --k) seeds.push_back(c.dag.node(c.anyNode()));
  PDagCleaner cleaner;
  (void)cleaner.collectRemovable(c.dag, seeds);
  // The counter runs over the whole test, so the notices of this removal are the difference from
  // here.
  const std::uint64_t heard = c.listener.removedNotices;
  removeNodes(c.dag, cleaner.output());
  if (c.listener.removedNotices - heard != cleaner.output().size())
    throw std::logic_error("removal notices differ from the removed nodes");
  if (!cleaner.output().empty()) ++c.expectedRenumberings;
}

// Removing a used node alone is refused before anybody hears of it.
void refuseRemoval(Context& c) {
  const PNode n = c.dag.node(c.anyNode());
  if (c.dag.parentCount(n.index) == 0) return;
  // The first entry may happen to be n itself or one of its parents.
  const PNode listed[] = {c.dag.node(c.anyNode()), n};
  const std::uint64_t heard = c.listener.removedNotices;
  try {
    removeNodes(c.dag, listed);
  } catch (const PreprocessorError&) {
    if (c.listener.removedNotices != heard) throw std::logic_error("a refused removal was announced");
    return;
  }
  // The other listed node was a parent of n, and n its only parent.
  ++c.expectedRenumberings;
}

struct WeightedEdit {
  const char* name;
  Edit edit;
  int weight;
};

// The weights add up to 110, so addNode is drawn in 30 of 110 rolls. A new entry that renumbers or
// replaces nodes must raise the matching expected counter, or the step that draws it fails.
const WeightedEdit kEdits[] = {
    {"addNode", addNode, 30},          {"addConstant", addConstant, 4},     {"cloneNode", cloneNode, 4},
    {"appendOperand", appendOperand, 10}, {"clearOperands", clearOperands, 6}, {"changeRoles", changeRoles, 8},
    {"transferParents", transferParents, 8}, {"removeAndCompact", removeAndCompact, 3}, {"permute", permute, 3},
    {"rebuildParents", rebuildParents, 2}, {"setBounds", setBounds, 4},   {"copyGraph", copyGraph, 1},
    {"editNode", editNode, 10},        {"replaceOne", replaceOne, 8},       {"replaceBatch", replaceBatch, 3},
    {"collectRemovable", collectRemovable, 4}, {"refuseRemoval", refuseRemoval, 2},
};

std::string describe(const PDag& dag) {
  std::ostringstream out;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    out << "#" << i << " " << kernelKindName(dag.type(i)) << " flags " << int{dag.flags(i)} << " (";
    for (std::uint32_t o : dag.operands(i)) out << " " << o;
    out << " )\n";
  }
  return out.str();
}

TEST(PDagPropertyTest, RandomEditsKeepEveryInvariant) {
  Context c;
  while (c.dag.nodeCount() < 300) addNode(c);
  int total = 0;
  for (const WeightedEdit& e : kEdits) total += e.weight;
  for (int step = 0; step < 3000; ++step) {
    int roll = static_cast<int>(c.pick(static_cast<std::uint32_t>(total)));
    const WeightedEdit* chosen = &kEdits[0];
    // Walks the table, taking off each weight passed. A roll of 33 passes addNode with its 30,
    // leaves 3, and stops at addConstant, whose weight is 4.
    for (const WeightedEdit& e : kEdits) {
      if (roll < e.weight) {
        chosen = &e;
        break;
      }
      roll -= e.weight;
    }
    // Replaces the drawn edit while the graph is small, so removals cannot empty it for long and
    // the picks keep finding nodes.
    if (c.dag.nodeCount() < 100) chosen = &kEdits[0];
    try {
      chosen->edit(c);
      c.dag.checkInvariants();
      // Checked before the loop below, which indexes ids by node.
      if (c.listener.ids.size() != c.dag.nodeCount()) throw std::logic_error("the listener lost count of the nodes");
      for (std::uint32_t i = 0; i < c.dag.nodeCount(); ++i)
        if (c.listener.ids[i] != c.dag.modelIndex(i))
          throw std::logic_error("node " + std::to_string(i) + " changed identity");
      // The totals are compared after every step, so a missing or doubled notice is reported with
      // the edit that caused it, not at the end.
      if (c.listener.renumberedNotices != c.expectedRenumberings)
        throw std::logic_error("renumbering notices: " + std::to_string(c.listener.renumberedNotices));
      if (c.listener.replacedNotices != c.expectedReplacements)
        throw std::logic_error("replacement notices: " + std::to_string(c.listener.replacedNotices));
    } catch (const std::exception& e) {
      FAIL() << "step " << step << " (" << chosen->name << "): " << e.what() << "\n" << describe(c.dag);
    }
  }
  // Keeps the run from passing without having exercised renumbering and removal.
  EXPECT_GT(c.listener.renumberedNotices, 50u);
  EXPECT_GT(c.listener.removedNotices, 50u);
}

}  // namespace
}  // namespace vorlan
