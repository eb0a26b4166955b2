// The stock finder: folds chains of nested sums into stock nodes.
//
// A stock is a balance written level by level: level k is level k-1 plus an
// increment, as an inventory carried from one period to the next,
//
//   sum(sum(sum(a, b), c), d)      levels sum(a, b), +c, +d.
//
// A link of a chain is an operand o of a sum or scalar_sum p that is itself
// a sum or scalar_sum, neither failable, objective nor constraint, used by p
// alone (parent count at most 1) and, in a scalar_sum, weighted exactly 1.
// The depth of a node is the length of the longest chain ending at it. Every
// node of depth 3 or more whose sub-DAG holds no list or set is a top; the
// chain below it (always the first link of the next smaller depth) becomes
//
//   stock(c(n-1), ..., c1, c0)     innermost level first,
//
// where each former level keeps only its increment (its other operands and
// its constant; a level left without operands becomes that constant), so
// that level j of the stock is the sum of its first j+1 operands and the
// stock's value is the former top's. The StockDataSet records, per level in
// the same order, the bounds the level had; the levels themselves are
// relaxed to (-inf, +inf), since they now hold increments. The uses, roles
// and bounds of the top move to the stock node.
//
// The per-node tables are sized to the graph at the start of a run; nodes
// added during the run are never candidates. A stock is neither a sum nor a
// scalar_sum, so it ends any chain that reaches it and is never folded again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;
class PDagLevels;

class StockFinder final : public PAction<void> {
public:
  explicit StockFinder(PDag& dag) : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "StockFinder"; }

private:
  // Fills depth_ and collectionFree_ for every node, operands first.
  void computeDepths(const PDagLevels& levels);
  // 1 + the largest depth among the node's links (1 when it has none).
  std::uint32_t sumDepth(PNode node) const;
  // The same for a scalar_sum, whose links are weighted 1.
  std::uint32_t weightedSumDepth(PNode node) const;
  // Whether operand slot i of the sum or scalar_sum `parent` is a link.
  bool isLink(PNode parent, std::uint32_t i) const;
  // Fills chain_ from `top` down to a level of depth 1.
  void collectChain(PNode top);
  // Rewrites chain_ into one stock node.
  void buildStock();

  PDag* dag_;  // not owned
  // Per node at the start of the run: the length of the longest chain
  // ending at it (0 for a node that cannot be a level).
  std::vector<std::uint32_t> depth_;
  // Per node at the start of the run: no list or set node at or below it.
  std::vector<bool> collectionFree_;
  // The chain being folded, top first.
  std::vector<PNode> chain_;
};

}  // namespace vorlan
