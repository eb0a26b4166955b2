// Moves between two routes that keep linked values together:
//
// - MoveListCoupleExchange: two couples (pairs of values the routing
//   structure records as belonging together, each in one list of a
//   collection family) trade places value for value;
// - MoveListBlockExchange: the blocks the two couples span (from the
//   earlier to the later of their two positions) are exchanged, within one
//   list (blocks that share a position are refused) or between two lists
//   (their lengths may differ);
// - MoveListCrossExchange: two lists of one family are cut at random
//   positions and exchange their tails; a linked pair (an ordered group of
//   two values holding in both lists) that a cut separates is taken out of
//   both lists and put back by best insertion into either of them. Before
//   anything is written, the new contents must leave the lists' route
//   dimensions without violation. A cut that separates no linked pair is
//   refused: the exchange exists to move pick-up and delivery pairs whole.
//
// Couples are drawn with the list move structure's generator. Every
// refusal returns false with the lists as they were: a cross exchange whose
// reinsertion finds no place for some pair writes both lists back before
// it refuses (they stay marked modified until the caller's rollback).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionCandidatePicker;
class Dag;
class ListMoveStructure;
class NodeCollectionFamily;

// The two lists holding two drawn couples, each couple within one list.
struct CoupleDraw {
  std::pair<std::uint32_t, std::uint32_t> first;
  std::pair<std::uint32_t, std::uint32_t> second;
  NodeIndex firstList = 0;
  NodeIndex secondList = 0;
};

// Shared by the couple and block exchanges.
class CoupleMoveBase : public Move {
public:
  // A partition, disjoint or cover node at the optimized priority level and
  // at least two couples recorded.
  static bool isApplicable(const Dag& dag, ListMoveStructure& structure);

protected:
  CoupleMoveBase(std::string name, int weight, ListMoveStructure& structure);

  // The common steps: two distinct couples, a family, each couple inside
  // one of its lists (the four values distinct); the lists are activated in
  // the candidate picker.
  bool drawCouples(CoupleDraw& draw);

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
};

class MoveListCoupleExchange final : public CoupleMoveBase {
public:
  MoveListCoupleExchange(std::string name, int weight, ListMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

class MoveListBlockExchange final : public CoupleMoveBase {
public:
  MoveListBlockExchange(std::string name, int weight, ListMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

class MoveListCrossExchange final : public Move {
public:
  static constexpr double kViolationTolerance = 1e-6;
  static constexpr std::uint32_t kMinLength = 4;
  static constexpr int kPickTries = 5;

  MoveListCrossExchange(std::string name, int weight, ListMoveStructure& structure);
  ~MoveListCrossExchange() override;

  bool apply(HeuristicPulsar* pulsar) override;

  // At the optimized priority level two list decisions, a collection
  // family, a partition, disjoint or cover node; a distance in the routing
  // structure and at least two couples recorded.
  static bool isApplicable(const Dag& dag, ListMoveStructure& structure);

  // The state of the last apply.
  const std::vector<std::int64_t>& newFirst() const noexcept { return newFirst_; }
  const std::vector<std::int64_t>& newSecond() const noexcept { return newSecond_; }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairsToReinsert() const noexcept { return pairs_; }
  // Whether the last apply reached the reinsertion.
  bool reinsertionTried() const noexcept { return reinsertionTried_; }

private:
  bool pickList(NodeIndex family, NodeIndex& list);
  // The linked pair of a value in `list`, also holding in `other`; false
  // when it has none.
  bool linkedPair(std::uint32_t value, NodeIndex list, NodeIndex other,
                  std::pair<std::uint32_t, std::uint32_t>& pair) const;
  // Appends the values of [from, to) of `items` to `out`, leaving out those
  // whose linked partner lies in the list on the other side of `cut`.
  void keepSide(const std::vector<std::int64_t>& items, std::size_t from, std::size_t to, std::size_t cut,
                const std::map<std::int64_t, std::uint32_t>& positions, NodeIndex list, NodeIndex other,
                std::vector<std::int64_t>& out);
  double dimensionViolation(NodeIndex list, const std::vector<std::int64_t>& content) const;
  void write(NodeIndex list, const std::vector<std::int64_t>& content);

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::vector<std::int64_t> newFirst_;
  std::vector<std::int64_t> newSecond_;
  std::map<std::int64_t, std::uint32_t> positionsFirst_;
  std::map<std::int64_t, std::uint32_t> positionsSecond_;
  std::set<std::pair<std::uint32_t, std::uint32_t>> pairSet_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
  bool reinsertionTried_ = false;
};

std::unique_ptr<MoveListCoupleExchange> buildMoveListCoupleExchange(std::string name, int weight,
                                                                    ListMoveStructure& structure);
std::unique_ptr<MoveListBlockExchange> buildMoveListBlockExchange(std::string name, int weight,
                                                                  ListMoveStructure& structure);
std::unique_ptr<MoveListCrossExchange> buildMoveListCrossExchange(std::string name, int weight,
                                                                  ListMoveStructure& structure);

}  // namespace vorlan
