// The stock moves that push flow between the steps of a stock so that its
// levels stay within their bounds, or come back into them: change one flow
// or a consecutive pair within the room the later levels leave, or move an
// amount from one flow (or pair) to another one.
//
// Every move picks a stock of its structure, finds the decisions to change
// by walking from the flows down (StockMoveStructure::targetValue) and
// writes them with applyValue; apply answers whether something changed and
// leaves judging the change to the search. A stock too short for a move
// fails it before any draw on its flows. These moves set the structure's
// stock-move flag while they run.
//
// The targeted variants take a targeting rate (a percentage): when the
// stock is violated and a draw in [0, 100) is at most the rate, they aim at
// the violated levels and move no more than the largest violation.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/moves/Move.h"

namespace vorlan {

class StockMoveStructure;

// The base of every stock move: weight as the initial rate, the
// structure's context and generator, base flag 0.
class StockMove : public Move {
public:
  StockMove(int weight, StockMoveStructure& structure);

protected:
  StockMoveStructure& structure() const noexcept { return *structure_; }

private:
  StockMoveStructure* structure_;
};

// "MoveStockChange": moves one flow by a random part of the room that the
// levels from its step on leave up (or down).
class MoveFloatStockChange final : public StockMove {
public:
  MoveFloatStockChange(int weight, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::vector<double> levels_;
};

// "MoveStockConsChange": raises or lowers two consecutive flows together,
// giving the two decisions found one common value.
class MoveFloatStockConsecutiveChange final : public StockMove {
public:
  MoveFloatStockConsecutiveChange(int weight, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool shiftPair(NodeIndex a, NodeIndex b, double x, bool raise);
  std::vector<double> levels_;
};

// "MoveStockMoveLeft" (raise an earlier flow and lower a later one by the
// same amount: fixes levels below their lower bounds) and
// "MoveStockMoveRight" (the mirror: fixes levels above their upper bounds).
// Only the levels between the two flows change.
class MoveFloatStockMoveLeft final : public StockMove {
public:
  MoveFloatStockMoveLeft(int weight, std::int32_t targetingRate, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::int32_t targetingRate_;
  std::vector<double> levels_;
};

class MoveFloatStockMoveRight final : public StockMove {
public:
  MoveFloatStockMoveRight(int weight, std::int32_t targetingRate, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::int32_t targetingRate_;
  std::vector<double> levels_;
};

// "MoveStockConsMoveLeft" and "MoveStockConsMoveRight": the same with two
// consecutive pairs of flows, each pair's decisions levelled to one value.
class MoveFloatStockConsecutiveMoveLeft final : public StockMove {
public:
  MoveFloatStockConsecutiveMoveLeft(int weight, std::int32_t targetingRate, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::int32_t targetingRate_;
  std::vector<double> levels_;
};

class MoveFloatStockConsecutiveMoveRight final : public StockMove {
public:
  MoveFloatStockConsecutiveMoveRight(int weight, std::int32_t targetingRate, StockMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::int32_t targetingRate_;
  std::vector<double> levels_;
};

}  // namespace vorlan
