// Moves for list decisions bound by a cover over a collection family: every
// value must appear in at least one list, possibly in several, and a value
// may carry, per list, a quantity decision (the share of its demand that
// list serves) under a capacity per list (the collection quantity table).
//
// - MoveListCoverSwap exchanges one value between two lists of a cover
//   family, puts one of the two values back into its old list as well, so
//   that it is now served by both, and splits its quantity between them.
// - MoveListCoverDispatch takes one value out of a list and hands its
//   demand to the lists serving its neighbours: each receiving list gets the
//   value at its cheapest place and, with quantities, as much of the demand
//   as its remaining capacity and the bounds of its quantity allow.
//
// Both change lists through the list move structure's insertion helper and
// quantities through the Dag; the search evaluates the tentative change and
// keeps it or rolls it back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CandidateLists;
class CollectionCandidatePicker;
class DistanceFixedFields;
class ListMoveStructure;

// The quantity decision of `value` in `list` under the model's quantity
// table: a scalar decision node, or -1 when the value has none there (no
// table, no match for the list, or a constant quantity).
std::int64_t listQuantityDecision(const ListMoveStructure& structure, NodeIndex list, std::uint32_t value);

class MoveListCoverSwap final : public Move {
public:
  // `segmentKind`: where the two exchanged positions are drawn
  // (SegmentRequest::kInner anywhere, kTail at the tail, kHead at the
  // head).
  MoveListCoverSwap(std::string name, int weight, ListMoveStructure& structure, std::uint32_t segmentKind);
  ~MoveListCoverSwap() override;

  bool apply(HeuristicPulsar* pulsar) override;
  // The weight factor of the adaptive selector: 4 for positions drawn
  // anywhere, 3 at the head or the tail, 2 otherwise.
  double bonus() const override;

  const SegmentRequest& segment() const noexcept { return segment_; }
  // The last successful apply's lists (A first) and the value served by
  // both lists afterwards.
  NodeIndex firstList() const noexcept { return lists_[0]; }
  NodeIndex secondList() const noexcept { return lists_[1]; }
  std::uint32_t sharedValue() const noexcept { return shared_; }
  // The value taken from the first list (x) and the one from the second (y).
  std::uint32_t valueFromFirst() const noexcept { return x_; }
  std::uint32_t valueFromSecond() const noexcept { return y_; }

private:
  // Inserts v next to position p of `list`, before or after the value now
  // there, on the cheaper side under the list's distance (a fair coin
  // without one).
  void reinsertNextTo(std::uint32_t p, std::uint32_t v, NodeIndex list);
  // The cost of inserting v at p of the list's current content under
  // `distance_`; without route-end terms the list is a cycle.
  double insertionCost(NodeIndex list, std::uint32_t v, std::uint32_t p) const;
  // The quantity of v in the list, +infinity without a quantity decision.
  double amountOf(NodeIndex list, std::uint32_t v) const;
  // Writes x as v's quantity in the list; nothing without a quantity
  // decision or when x lies outside the decision's bounds.
  void setAmount(NodeIndex list, std::uint32_t v, double x);

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  const DistanceFixedFields* distance_ = nullptr;
  SegmentRequest segment_;
  NodeIndex lists_[2] = {0, 0};
  std::uint32_t shared_ = 0;
  std::uint32_t x_ = 0;
  std::uint32_t y_ = 0;
};

class MoveListCoverDispatch final : public Move {
public:
  // `maxDispatch`: the most receiving lists drawn for a value without a
  // quantity decision (the factory passes 4; below 2 reads as 2).
  MoveListCoverDispatch(std::string name, int weight, ListMoveStructure& structure, std::uint32_t maxDispatch);
  ~MoveListCoverDispatch() override;

  bool apply(HeuristicPulsar* pulsar) override;

  std::uint32_t maxDispatch() const noexcept { return maxDispatch_; }
  // The last successful apply's source list and value.
  NodeIndex sourceList() const noexcept { return source_; }
  std::uint32_t dispatchedValue() const noexcept { return value_; }

private:
  // The list's capacity left over the quantities of its current values;
  // +infinity when the table has no bound for it.
  double remainingCapacity(NodeIndex list) const;

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  const CandidateLists* candidateLists_ = nullptr;
  std::uint32_t maxDispatch_;
  NodeIndex source_ = 0;
  std::uint32_t value_ = 0;
};

// A cover node in the kernel model.
bool isListCoverMoveApplicable(const KernelDag& kernel);

std::unique_ptr<MoveListCoverSwap> buildMoveListCoverSwap(std::string name, int weight, ListMoveStructure& structure,
                                                          std::uint32_t segmentKind);
std::unique_ptr<MoveListCoverDispatch> buildMoveListCoverDispatch(std::string name, int weight,
                                                                  ListMoveStructure& structure,
                                                                  std::uint32_t maxDispatch);

}  // namespace vorlan
