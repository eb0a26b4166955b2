// The list moves of pick-up and delivery (dial-a-ride) routing models.
// Each proposes one change of whole requests per call, so that every
// pick-up stays before its delivery in the same route, and keeps loads,
// time windows and ride times feasible with the cached tables and the
// exact checks of the list move structure's DarpStructure:
// - relocate: one request of a route goes to its best place in another
//   route;
// - exchange: a request of a route and a request of another route swap;
//   the incoming request takes the outgoing one's exact positions, the
//   outgoing one goes into the first route at its best place;
// - 4-opt (R4-opt): three consecutive values of a route are reordered;
// - 2-opt*: two routes exchange their tails after points where both
//   vehicles are empty, so that no request is split.
//
// A move proposes the best change it found even when that change makes
// the travel longer; the search then judges it on the Dag. A call that
// finds nothing returns false and leaves the lists as they were. No move
// commits; each edits the lists only through the list move structure's
// insertion helper.
//
// After an apply that returned true, lastDelta() is the change of the
// summed route travel (DarpData::travel, route start and end included)
// that the move computed for its proposal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/DarpStructure.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionCandidatePicker;
class DarpData;
class ListMoveStructure;

// What the dial-a-ride moves share: the structures, the route selection
// and the last proposal's travel change.
class DarpMove : public Move {
public:
  // The adaptive selector weighs these moves at a tenth of a plain move.
  double ratio() const override { return 0.1; }
  double lastDelta() const noexcept { return lastDelta_; }

protected:
  // `structure` must outlive the move; the Dag and the generator are those
  // of its collection move structure.
  DarpMove(std::string name, int weight, ListMoveStructure& structure);

  // Resets the picker and asks it for a non-empty list of the current
  // group slot: the route, -1 when none.
  std::int64_t selectRoute();
  DarpStructure& darp() const noexcept;
  const DarpData& data() const noexcept;
  const NodeListVar& route(NodeIndex list) const;
  // The value at position p of the list, -1 outside it.
  std::int64_t valueAt(NodeIndex list, std::int64_t p) const;
  // The travel saved by taking out of `list` the request whose pick-up is
  // at position i and whose delivery is at position g >= i.
  double requestRemovalGain(NodeIndex list, std::int64_t i, std::int64_t g) const;
  // The list decisions of the optimized priority level.
  std::uint32_t levelListCount() const;
  NodeIndex levelList(std::uint32_t i) const;

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  double lastDelta_ = 0.0;
};

class MoveListDarpRelocate final : public DarpMove {
public:
  MoveListDarpRelocate(std::string name, int weight, ListMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  // The last proposal: the request and the route it left.
  NodeIndex lastSource() const noexcept { return source_; }
  const DarpInsertion& lastInsertion() const noexcept { return chosen_; }

private:
  DarpPairInsertion insertion_;
  NodeIndex source_ = 0;
  DarpInsertion chosen_;
};

class MoveListDarpExchange final : public DarpMove {
public:
  MoveListDarpExchange(std::string name, int weight, ListMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  // The last proposal: the first route and the request (pick-up, delivery)
  // that left it; the other route, the request that left it and where it
  // stood; the insertion of that request into the first route.
  struct Proposal {
    NodeIndex first = 0;
    NodeIndex other = 0;
    std::uint32_t firstPickupPosition = 0;
    std::uint32_t firstDeliveryPosition = 0;
    std::uint32_t otherPickupPosition = 0;
    std::uint32_t otherDeliveryPosition = 0;
    std::int64_t outgoingPickup = -1;  // left the first route, entered the other
    std::int64_t outgoingDelivery = -1;
    DarpInsertion insertion;  // the other route's request into the first route
  };
  const Proposal& lastProposal() const noexcept { return chosen_; }

private:
  // Scans the other routes for the request of the first route at
  // (i, d), which is out of the first route meanwhile.
  void scanOtherRoutes(NodeIndex first, std::uint32_t i, std::uint32_t d, std::int64_t b, std::int64_t c,
                       double gainR, double& best);

  DarpPairInsertion insertion_;
  std::vector<std::int64_t> working_;  // the other route, with the incoming request in place
  bool firstRefreshed_ = false;
  bool found_ = false;
  Proposal chosen_;
};

class MoveListDarp2OptStar final : public DarpMove {
public:
  MoveListDarp2OptStar(std::string name, int weight, ListMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  // The last proposal: the routes and the first position of each tail.
  NodeIndex lastFirstRoute() const noexcept { return ra_; }
  NodeIndex lastSecondRoute() const noexcept { return rb_; }
  std::uint32_t lastFirstTail() const noexcept { return ta_; }
  std::uint32_t lastSecondTail() const noexcept { return tb_; }

private:
  // The list of `family` holding v, -1 when none does.
  std::int64_t routeOf(NodeIndex family, std::uint32_t v) const;

  NodeIndex ra_ = 0;
  NodeIndex rb_ = 0;
  std::uint32_t ta_ = 0;
  std::uint32_t tb_ = 0;
  std::vector<std::uint32_t> tailA_;
  std::vector<std::uint32_t> tailB_;
};

class MoveListDarpR4Opt final : public DarpMove {
public:
  // The reorderings of a window of three values, tried in this order.
  static constexpr std::array<std::array<std::uint8_t, 3>, 5> kPermutations = {
      {{0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
  // The ordered position pairs of the precedence test.
  static constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 3> kPrecedencePairs = {
      {{0, 1}, {0, 2}, {1, 2}}};

  MoveListDarpR4Opt(std::string name, int weight, ListMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  // The last proposal: the route, the window's first position and the
  // window's values in their new order.
  NodeIndex lastRoute() const noexcept { return route_; }
  std::uint32_t lastWindow() const noexcept { return window_; }
  const std::vector<std::uint32_t>& lastOrder() const noexcept { return order_; }

private:
  // travel(before, w0) + ... + travel(w2, S[g + 3]) of the working sequence.
  double windowCost(std::uint32_t g) const;
  // The constant-time tests of the reordered window at g: precedence,
  // load from the cached load before the window, times against the cached
  // earliest start before and latest start after it.
  bool quickTest(std::uint32_t g) const;

  std::vector<std::int64_t> working_;
  NodeIndex route_ = 0;
  std::uint32_t window_ = 0;
  std::vector<std::uint32_t> order_;
};

}  // namespace vorlan
