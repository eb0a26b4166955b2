// Replacing nodes of the presolve graph by equivalent ones.
//
// replaceNode replaces one node at once. BatchReplacerUtils collects many
// replacements as a union-find forest over node indices while an action
// scans the graph and applies them in one pass: one rewrite of the operand
// lists and one parent rebuild however many nodes are replaced, and chains
// (a by b, b by c) resolve without any ordering. Both carry the replaced
// node's information over to its replacement (PNode::mergeInto), move the
// constraint and objective roles and tell the NodeListeners.
//
// Precondition of both: a replacement does not depend on the node it
// replaces (that would close a cycle).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/graph/NodeListener.h"

namespace vorlan {

class PDag;

// Replacement modes.
inline constexpr unsigned kReplaceMergeAndDrop = 0;  // merge; the replaced node may be dropped
inline constexpr unsigned kReplaceMerge = 1;         // merge; the replaced node stays
inline constexpr unsigned kReplaceOnly = 2;          // no merge (any higher mode too)

// Replaces oldNode by newNode and returns the node that now stands for the
// old one. Modes 0 and 1 first merge oldNode's information into newNode.
// In mode 0, when the merge succeeded and newNode has no parent, oldNode
// takes over newNode's content in place (type, operands, coefficients of
// the coefficient kinds, value, data set, domain, marks) and is returned;
// parents of oldNode are untouched, its constraint and objective roles go
// to newNode, no replaced notice is sent. Otherwise every operand slot
// holding oldNode holds newNode (replaced(old, new) is sent when oldNode had
// a parent), the roles move to newNode, and newNode is returned. oldNode is
// never removed here. Replacing a node by itself changes nothing.
PNode replaceNode(PNode oldNode, PNode newNode, unsigned mode);

// The model's ==, <= and >= of doubles read a window of 2e-6 max(1, s, |a|,
// |b|), s the largest constant written in a sum operand; the graph reads s
// as a sum operand's folded constant. Appends to `out` the comparisons
// reading node `slot` whose window would widen past the plain one if
// `slot` became a node of kind `k` with folded constant `value`
// (replaceNode's check: iif(true, sum(x, x, 2), x) <= 1 folded to sum(x, x,
// 2) <= 1 would read 4e-6 where the model reads 2e-6).
void collectWidenedComparisons(PDag& dag, std::uint32_t slot, NodeKind k, double value,
                               std::vector<std::uint32_t>& out);
// For a node rewritten in place as kind `k` with folded constant `value`
// (a sum folding fixed terms or nested sums into its constant): appends to
// `widened` the comparisons reading it whose plain window would widen, and
// returns false when a comparison reading a constant's window past 1 would
// read another one (sum(4, z) >= sum(x, f) with f fixed at -6.25, which the
// fold would read at 6.25 where the model reads 4; a sum's constant of 3.5
// cancelled to 0), which no rewrite of the comparison keeps: the node is
// then to be left as it is. A comparison the model only requires true may
// read a wider window, which relaxes it (an LP row whose fixed column of
// 2.4e13 folds into its constant), not a narrower one.
bool collectRewrittenWindows(PDag& dag, std::uint32_t slot, NodeKind k, double value,
                             std::vector<std::uint32_t>& widened);
// Rewrites each comparison, in place, as the negation of its complement,
// which the model and the graph read at the plain window; one listed twice,
// or no longer a comparison, is left as it is.
void keepPlainWindows(PDag& dag, std::span<const std::uint32_t> comparisons);

// For every operand slot of the graph holding an index x below the table's
// length with table[x] != x, writes table[x] into the slot and moves one
// parent count from x to table[x]. When a slot changed, rebuilds the parent
// lists and then sends replaced(x, table[x]) for every x with table[x] != x,
// in index order; otherwise sends nothing.
void applyRedirection(PDag& dag, std::span<const std::uint32_t> table);

// Collects replacements for one batch. While attached it listens to the
// graph to give each new node its own table entry.
//
// Invariant while attached: the table has one entry per node; entry i is
// the node replacing node i, or i itself; following entries from any node
// ends at a root (an entry naming itself).
class BatchReplacerUtils final : public NodeListener {
public:
  BatchReplacerUtils() = default;
  BatchReplacerUtils(const BatchReplacerUtils&) = delete;
  BatchReplacerUtils& operator=(const BatchReplacerUtils&) = delete;
  ~BatchReplacerUtils() override { detach(); }

  // Joins the graph's listeners with an identity table, no pending
  // replacement and no extra removal.
  void attach(PDag& dag);
  // Leaves the graph's listeners and releases the table and the extra
  // removals; nothing when detached.
  void detach() noexcept;
  PDag* graph() const noexcept { return dag_; }

  // The root of the node's tree; every entry on the way is set to the root.
  PNode find(PNode node);
  // Records that `replaced` is replaced by `replacement` (both resolved to
  // their roots first; nothing when they share one) and sets pending.
  void record(PNode replaced, PNode replacement);
  bool pending() const noexcept { return pending_; }
  void setPending(bool pending) noexcept { pending_ = pending; }
  // A further node to remove with the replaced ones in mode 0.
  void addExtraRemoval(PNode node) { extraRemovals_.push_back(node); }
  const std::vector<std::uint32_t>& table() const noexcept { return table_; }

  // Applies every recorded replacement in one pass (outside the graph's
  // listener list for the duration): merges each replaced node into its
  // root (modes 0 and 1), redirects the operands (applyRedirection), moves
  // the objective entries and constraint roles to the roots (the
  // constraint list comes out in index order; a root becomes non-failable
  // when the node it stands for was) and, in mode 0, removes the
  // merged nodes and the extra removals that the cascade cleaner lets go.
  // The table, pending and the extra removals are left as they are; after
  // a removal the table refers to the graph before compaction, so detach
  // after applying.
  void replaceBatch(unsigned mode);

  void added(PNode node) override { table_.push_back(node.index); }
  void removed(PNode) override {}
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override {}
  void renumbered(const std::vector<std::uint32_t>&) override {}

private:
  std::uint32_t findIndex(std::uint32_t i);
  void redirectObjectives();
  void redirectConstraints();

  PDag* dag_ = nullptr;                    // null when detached
  bool pending_ = false;                   // a replacement was recorded
  std::vector<std::uint32_t> table_;       // the union-find forest
  std::vector<PNode> extraRemovals_;       // removed with the replaced nodes in mode 0
};

}  // namespace vorlan
