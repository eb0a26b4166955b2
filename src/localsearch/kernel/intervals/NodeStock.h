// The handler of stock nodes: an inventory whose level moves by its
// children, the movements c_0 .. c_(m-1) in time order. Every running total
// P_k = c_0 + ... + c_k must lie between the lower and the upper level of
// step k (the node's NodeStockStructure); the value is the final total
// when all do, else NaN, and the violation amount measures how far the
// levels are broken.
//
// A change of one movement costs O(log m): the handler keeps an implicit
// binary tree over the movements (children of position j at 2j + 1 and
// 2j + 2, movements on the leaves in time order) whose every position
// holds three aggregates of its segment, with t_k the running total from
// the segment's start:
//   S  the sum of the movements,
//   L  min over the segment of upperLevels[k] - t_k (room below the upper level),
//   U  max over the segment of lowerLevels[k] - t_k (shortfall under the lower level).
// A changed movement rewrites its leaf and the path to the root. The trees
// always describe the tentative state; between moves it equals the
// committed one. The fresh computation (computeTValue) and the incremental
// trees use the same formulas, so equal inputs give equal bits.
//
// Inside a compiled function body the stock's step builds the trees afresh
// from its operands, as computeTValue does, and keeps no state.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

class NodeStockStructure;

class NodeStock final : public NodeValue<double> {
public:
  // A movement changed in the current move and its committed value.
  struct PendingChange {
    std::uint32_t position = 0;
    double committedValue = 0;
  };

  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void childModified(Dag& dag, NodeIndex parent, std::uint32_t position, NodeIndex child) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // The leaves match the children's tentative values, every inner position
  // its children (same bits, sign of zero included), and the value its
  // recomputation.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  // The scalar dump, then "Leaves are init : " and "Inner nodes are init : "
  // each followed by the test's outcome as 1 or 0.
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;
  // The committed amount, through intViolation for boolean and integer
  // scalars and through doubleViolation for the others.
  double intViolation(const Dag& dag, NodeIndex node) const override;
  double doubleViolation(const Dag& dag, NodeIndex node) const override;
  // The amount of the current trees, split the same way.
  double intTentativeViolation(const Dag& dag, NodeIndex node) const override;
  double doubleTentativeViolation(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& builder) override;
  // Builds the trees from the children's tentative values. Throws
  // KernelError "Node <description> has no stock levels." when the node
  // has no child, no stock structure, or levels and tree that do not fit
  // its children.
  void init(Dag& dag, NodeIndex node) override;
  // The value of trees built afresh from the children's tentative values.
  double computeTValue(Dag& dag, NodeIndex node) override;

  const std::vector<PendingChange>& pendingChanges() const noexcept { return pendingChanges_; }
  // The aggregates per tree position (treeSize entries).
  const std::vector<double>& sums() const noexcept { return sums_; }
  const std::vector<double>& upperMargins() const noexcept { return upperMargins_; }
  const std::vector<double>& lowerMargins() const noexcept { return lowerMargins_; }

  // The tree position of movement i in a tree of `treeSize` positions
  // whose deepest level starts at `firstLeaf`.
  static std::uint32_t leafPosition(std::int32_t treeSize, std::int32_t firstLeaf, std::uint32_t i) noexcept;

private:
  void setLeaf(std::uint32_t i, double v) noexcept;
  void updatePath(std::uint32_t position) noexcept;
  double currentValue() const noexcept;
  double currentViolation() const noexcept;
  double splitAmount(const Dag& dag, NodeIndex node, bool integerSlot, double amount) const noexcept;
  bool leavesHold(const Dag& dag, NodeIndex node) const noexcept;
  bool innerNodesHold() const noexcept;

  const NodeStockStructure* structure_ = nullptr;
  std::vector<double> lowerMargins_;
  std::vector<double> upperMargins_;
  std::vector<double> sums_;
  double committedViolation_ = 0;
  std::vector<PendingChange> pendingChanges_;  // empty between moves
};

}  // namespace vorlan
