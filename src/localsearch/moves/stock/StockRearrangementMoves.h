// The stock moves that rearrange flow rather than push levels: move the
// value of one term of a flow onto another (keeping the flow), mirror,
// rotate or swap the term values of whole flows between steps, transfer
// units between consecutive flows, and follow a path of compensating
// changes through several stocks.
//
// They work on the terms of pure flows (sums of decisions) and write them
// with StockMoveStructure::applyValue; apply answers whether the move
// changed what it set out to change (a partial change answers false and
// is rolled back by the search). A stock too short for a move fails it
// before any draw on its flows. These moves leave the stock-move flag
// alone.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/moves/stock/StockLevelMoves.h"

namespace vorlan {

// "<k>-MoveStockZeroSumSwap" (k = 1 to 3): in k consecutive flows, term a
// takes the value 0 and term b absorbs its contribution, so every flow
// keeps its value. Refused when 0 or the absorbing value lies outside a
// decision's bounds (or is not integral for an integer decision).
class MoveFloatStockZeroSumSwap final : public StockMove {
public:
  MoveFloatStockZeroSumSwap(int weight, std::uint32_t length, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool fits(NodeIndex decision, double x) const;

  std::uint32_t length_;
  std::vector<NodeIndex> flows_;
  std::vector<std::uint32_t> terms_;
  std::vector<double> values_;
};

// "<L>-MoveStockPath" (L = 2 or 10): builds the structure's path and moves
// every node of it by its relative change times the largest step its
// bounds allow. Paths of fewer than three nodes are refused.
class MoveFloatStockPath final : public StockMove {
public:
  MoveFloatStockPath(int weight, std::uint32_t length, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t length_;
};

// "MoveStockMirror": reverses the term values of flows i to j (two random
// positions): i with j, i + 1 with j - 1, and so on, over the first m
// terms, m the smallest term count of those flows.
class MoveFloatStockMirror final : public StockMove {
public:
  MoveFloatStockMirror(int weight, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
  // The same on the given positions i < j of `stock`, without draws.
  bool mirror(NodeIndex stock, std::uint32_t i, std::uint32_t j);

private:
  std::vector<std::uint32_t> positions_;
};

// "MoveStockLeftShift" and "MoveStockRightShift": rotate the term values
// of flows i to j by one flow, toward i (left) or toward j (right).
class MoveFloatStockShift : public StockMove {
public:
  bool apply(HeuristicPulsar* pulsar) override;
  // The same on the given positions i < j of `stock`, without draws.
  bool shift(NodeIndex stock, std::uint32_t i, std::uint32_t j);

protected:
  MoveFloatStockShift(int weight, StockMoveStructure& structure, bool towardFirst, const char* name);

private:
  bool towardFirst_;
  std::vector<std::uint32_t> positions_;
  std::vector<double> saved_;
};

class MoveFloatStockLeftShift final : public MoveFloatStockShift {
public:
  MoveFloatStockLeftShift(int weight, StockMoveStructure& structure)
      : MoveFloatStockShift(weight, structure, true, "MoveStockLeftShift") {}
};

class MoveFloatStockRightShift final : public MoveFloatStockShift {
public:
  MoveFloatStockRightShift(int weight, StockMoveStructure& structure)
      : MoveFloatStockShift(weight, structure, false, "MoveStockRightShift") {}
};

// "<k>-MoveStockConsecutiveSwap" (k = 1 to 3): exchanges the term values
// of two blocks of k consecutive flows that do not overlap.
class MoveFloatStockConsecutiveSwap final : public StockMove {
public:
  MoveFloatStockConsecutiveSwap(int weight, std::uint32_t length, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t length_;
  std::vector<std::uint32_t> positions_;
};

// "MoveStockConsTransfert": moves one unit of term u of two consecutive
// flows one way and one unit of term v of two consecutive flows of the
// same range the other way.
class MoveFloatStockConsecutiveTransfert final : public StockMove {
public:
  MoveFloatStockConsecutiveTransfert(int weight, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool canMoveUnit(NodeIndex flow, std::uint32_t term, bool up) const;
  bool moveUnit(NodeIndex flow, std::uint32_t term, bool up);

  std::int32_t stock_ = -1;
  std::vector<std::uint32_t> positions_;
  std::vector<std::uint32_t> terms_;
};

}  // namespace vorlan
