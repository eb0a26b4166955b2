// The per-search state of the moves on the sums that stock nodes read: the
// search's context, targeting and generator beside one of the model's
// stock-sum indexes, a bitset of the nodes the current move has marked and
// the stock it is working on, and the services every stock move shares.
//
// Vocabulary of the stock moves: the flows of a stock are its children in
// order; the level of step i is the sum of the committed values of flows 0
// to i and must stay within the stock's bounds of step i; a term of a flow
// is one of its children. A pure flow is a sum of the index's sum bitset.
//
// A search builds one over each stock-sum index of its model. The index,
// the context, the targeting manager and the generator must outlive it.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
class Move;
class NodeStockStructure;
class RandomGenerator;
class StockSumIndex;
class TargetingManager;

// What a targeting walk from a node down to a decision found: the decision
// (or shortcut node), the sensitivity of the node to it (the product of the
// linear factors along the walk) and the values of the decision that bring
// the node to the target.
struct StockTarget {
  NodeIndex decision = 0;
  double sensitivity = 1;
  double low = 0;
  double high = 0;
};

class StockMoveStructure {
public:
  // The relative tolerance of every "approximately equal" of the moves.
  static constexpr double kTolerance = 1e-6;

  // Starts with every mark clear, an empty path and no current stock.
  StockMoveStructure(Dag& dag, const StockSumIndex& index, TargetingManager& targeting, RandomGenerator& random);
  StockMoveStructure(const StockMoveStructure&) = delete;
  StockMoveStructure& operator=(const StockMoveStructure&) = delete;

  Dag& dag() const noexcept { return *dag_; }
  const KernelDag& kernel() const noexcept;
  const StockSumIndex& index() const noexcept { return *index_; }
  TargetingManager& targeting() const noexcept { return *targeting_; }
  RandomGenerator& random() const noexcept { return *random_; }
  // One bit per kernel node; the bits past the node count are clear.
  const KernelBitset& marks() const noexcept { return marks_; }
  // -1 while no stock is being worked on.
  std::int32_t currentStock() const noexcept { return currentStock_; }

  // Random draws shared by the moves. coin: a draw in [0, 2). A uniform
  // fraction: one draw r turned into ((r * 2147483647) >> 32) / 2147483647,
  // rounded to single precision.
  bool coin();
  double uniformFraction();
  // A stock of the index, by a draw over them (none when there is one).
  // Requires at least one stock.
  NodeIndex pickStock();

  std::uint32_t nbFlows(NodeIndex stock) const noexcept;
  NodeIndex flow(NodeIndex stock, std::uint32_t position) const noexcept;
  // The level bounds of a stock, null when its structure does not describe
  // one level pair per flow.
  const NodeStockStructure* levelBounds(NodeIndex stock) const noexcept;
  // levels[i] = sum of the committed values of flows 0 to i.
  void computeLevels(NodeIndex stock, std::vector<double>& levels) const;
  // The number of terms of a pure flow, 0 for any other node.
  std::uint32_t pureTermCount(NodeIndex node) const noexcept;
  // The smallest pureTermCount of flows [first, last] of a stock.
  std::uint32_t smallestTermCount(NodeIndex stock, std::uint32_t first, std::uint32_t last) const noexcept;
  // A boolean, integer or float decision.
  bool isScalarDecision(NodeIndex node) const noexcept;
  // A decision of any kind, or a node the targeting index marks.
  bool isSettable(NodeIndex node) const noexcept;
  // The current (tentative) value of a node and its bounds.
  double current(NodeIndex node) const noexcept;
  double lower(NodeIndex node) const noexcept;
  double upper(NodeIndex node) const noexcept;
  // Whether a settable node can still move up (or down): always for a node
  // that is not scalar; for a boolean or integer below its upper bound
  // (above its lower one); for a float also not approximately at it.
  bool canMove(NodeIndex node, bool up) const noexcept;

  // Asks the targeting walk (committed values) for a decision whose change
  // brings `node` to t, stopping at the targeting index's shortcut nodes
  // while the stock-move flag is set. False when the walk fails (a NaN
  // target, a node it cannot steer, a decision the current move already
  // changed...). The sensitivity is the walk's product of linear factors.
  bool targetValue(NodeIndex node, double t, StockTarget& out);
  // A value for the decision in the found range: the nearer end when its
  // tentative value lies outside, else one of the ends by a coin.
  double chooseValue(const StockTarget& target);
  // Sets a scalar decision to x through the move, or gives a shortcut node
  // the value x through its children; true when the node's tentative value
  // changed by more than the tolerance. Other nodes are left alone (false).
  bool applyValue(Move& move, NodeIndex node, double x);

  // The stock-move flag: the targeting context's shortcut switch, set
  // while a targeting-based stock move runs (see StockMoveFlag).
  bool stockMoveActive() const noexcept;
  void setStockMoveActive(bool active) noexcept;

  // The path of the path move: nodes, their relative changes, in order.
  const std::vector<NodeIndex>& pathNodes() const noexcept { return pathNodes_; }
  const std::vector<double>& pathSteps() const noexcept { return pathSteps_; }
  // Clears the marks of the path's nodes and empties it.
  void clearPath();
  // Builds a path of compensating changes starting with relative change
  // `step` and at most `length` rounds: a term of a random flow of a random
  // stock; then, in each round, the same term position in another flow of
  // that stock compensates the flow total, another term of that flow
  // compensates within it, and the walk jumps to another stock that reads
  // the last node. Every node is a movable term and appears once (marked).
  void buildPath(double step, std::uint32_t length);

private:
  // The first flow term position from a random start, rotating, that can
  // move so that its flow's total goes up (or down); -1 when none.
  std::int32_t findTerm(NodeIndex flow, bool totalUp);
  // The term at `position` of `flow` is movable: inside the flow, not
  // marked, settable, with a coefficient not approximately 0, and able to
  // move the way that takes the flow's total up (or down).
  bool isMovableTerm(NodeIndex flow, std::uint32_t position, bool totalUp) const;
  void pushPathNode(NodeIndex node, double step);
  // Where the path builder stands.
  void setCursor(std::int32_t stock, std::uint32_t flowPosition, std::uint32_t termPosition, double step) noexcept;

  Dag* dag_;
  const StockSumIndex* index_;
  TargetingManager* targeting_;
  RandomGenerator* random_;
  KernelBitset marks_;
  std::int32_t currentStock_ = -1;
  std::vector<NodeIndex> pathNodes_;
  std::vector<double> pathSteps_;
  double step_ = 0;
  std::uint32_t flowPosition_ = 0;
  std::uint32_t termPosition_ = 0;
};

// Sets the stock-move flag of a structure for its lifetime.
class StockMoveFlag {
public:
  explicit StockMoveFlag(StockMoveStructure& structure) noexcept : structure_(structure) {
    structure_.setStockMoveActive(true);
  }
  ~StockMoveFlag() { structure_.setStockMoveActive(false); }
  StockMoveFlag(const StockMoveFlag&) = delete;
  StockMoveFlag& operator=(const StockMoveFlag&) = delete;

private:
  StockMoveStructure& structure_;
};

}  // namespace vorlan
