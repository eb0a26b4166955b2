// Moves for routes in which consecutive values of a list share one
// location: the list's distance between them is zero (approximately, to
// 1e-6). A run is a stretch of at least two consecutive positions whose
// neighbouring values are all colocated; such a run should travel as one
// block.
//
// - MoveListColocatedSwap exchanges two runs (of one list in mode 0, of two
//   lists in mode 1) when the exchange shortens the routes.
// - MoveListColocatedSlide moves one run to a cheaper place of its list
//   (mode 0) or of another list (mode 1).
// - MoveListColocatedRelocate takes a value that stands beside no value of
//   its location and puts it next to one, in its list (mode 0) or, with
//   its group, in another list of its family (mode 1).
//
// Swap and slide reject candidates with distance deltas before touching a list, and
// change lists only through the list move structure's insertion helper.
// Every search is bounded by the number of lists examined (the list limit,
// plus one) and by the positions tried in one apply (the position limit).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CandidateLists;
class CollectionCandidatePicker;
class DistanceFixedFields;
class ListMoveStructure;

// The run search shared by the moves: walks the runs of one list under one
// distance, cyclically from a random run start, counting every position it
// examines against the apply's position budget.
class ColocatedRunScanner {
public:
  // `tried` and `limit`: the apply's positions-tried count and its limit.
  ColocatedRunScanner(ListMoveStructure& structure, NodeIndex list, const DistanceFixedFields& distance,
                      std::int32_t& tried, std::int32_t limit);

  // Whether the two values (-1: a route end) are at distance 0.
  bool colocated(std::int64_t a, std::int64_t b) const;
  // The value at the position, -1 before the list or at its end.
  std::int64_t valueAt(std::int64_t position) const;
  // Draws a position of [0, size - 2] and moves it back to the start of the
  // run holding it; sets the scan's origin and cursor there.
  void randomStart();
  // Starts the scan at the given position instead.
  void startAt(std::uint32_t position);
  // The next run from the cursor; none when the scan came back to its
  // origin or the position budget is spent.
  std::optional<ListSegment> nextRun();

  NodeIndex list() const noexcept { return list_; }
  std::uint32_t size() const noexcept { return size_; }
  const DistanceFixedFields& distance() const noexcept { return *distance_; }

private:
  // The candidate-list filters: whether the value may have a colocated
  // predecessor (successor); always true when the lists do not restrict.
  bool mayHavePredecessor(std::int64_t v) const;
  bool mayHaveSuccessor(std::int64_t v) const;

  ListMoveStructure* structure_;
  NodeIndex list_;
  const DistanceFixedFields* distance_;
  const CandidateLists* candidates_;
  bool restricts_;
  std::int32_t* tried_;
  std::int32_t limit_;
  std::uint32_t size_;
  std::uint32_t origin_ = 0;
  std::uint32_t cursor_ = 0;
  bool finished_ = false;
};

// What the three moves share: the list move structure and its candidate
// picker, the targeting rate, the mode and the two search budgets, and the
// positions tried in the last apply.
class ColocatedMove : public Move {
public:
  // `mode` 0 intra-list, 1 inter-list; `targetingRate` in percent;
  // `listLimit` "colocatedMaxNbListsSelected", `positionLimit`
  // "colocatedMaxNbPositionsTried".
  ColocatedMove(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                std::int32_t mode, std::int32_t listLimit, std::int32_t positionLimit);

  std::int32_t mode() const noexcept { return mode_; }
  std::int32_t positionsTried() const noexcept { return tried_; }

protected:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::uint32_t rate_;
  std::int32_t mode_;
  std::int32_t listLimit_;
  std::int32_t tried_ = 0;
  std::int32_t positionLimit_;
};

class MoveListColocatedSwap final : public ColocatedMove {
public:
  using ColocatedMove::ColocatedMove;
  ~MoveListColocatedSwap() override;
  bool apply(HeuristicPulsar* pulsar) override;

  // The runs of the last successful apply, as they were before it.
  const ListSegment& firstRun() const noexcept { return lastFirst_; }
  const ListSegment& secondRun() const noexcept { return lastSecond_; }

  // The cost test of the second run S against the first run P, kept by
  // the move as `firstCost` (its two boundary arcs): whether exchanging
  // them shortens the routes. `dp` and `ds` are the distances of P's and
  // S's lists; within one list the shared arc of adjacent runs is counted
  // once on each side.
  static bool exchangeShortens(ListMoveStructure& structure, const ListSegment& p, const DistanceFixedFields& dp,
                               double firstCost, const ListSegment& s, const DistanceFixedFields& ds);

private:
  std::optional<ListSegment> findRun(bool second);
  bool pairs(const ListSegment& s) const;

  std::optional<ListSegment> first_;
  const DistanceFixedFields* firstDistance_ = nullptr;
  double firstCost_ = 0.0;
  ListSegment lastFirst_;
  ListSegment lastSecond_;
};

class MoveListColocatedSlide final : public ColocatedMove {
public:
  using ColocatedMove::ColocatedMove;
  ~MoveListColocatedSlide() override;
  bool apply(HeuristicPulsar* pulsar) override;

  // The run moved by the last successful apply (as it was), its removal
  // gain and the target list and insertion position.
  const ListSegment& movedRun() const noexcept { return lastRun_; }
  double removalGain() const noexcept { return gain_; }
  NodeIndex targetList() const noexcept { return target_; }
  std::uint32_t targetPosition() const noexcept { return position_; }

private:
  // Whether every value of the run may stand at q of the list under the
  // order of its ordered group.
  bool ordersAllow(NodeIndex list, std::uint32_t q) const;

  std::optional<ListSegment> run_;
  double gain_ = 0.0;
  ListSegment lastRun_;
  NodeIndex target_ = 0;
  std::uint32_t position_ = 0;
};

class MoveListColocatedRelocate final : public ColocatedMove {
public:
  using ColocatedMove::ColocatedMove;
  ~MoveListColocatedRelocate() override;
  bool apply(HeuristicPulsar* pulsar) override;

  // The values the last successful apply moved and the list that got them.
  const std::vector<std::uint32_t>& movedValues() const noexcept { return values_; }
  NodeIndex targetList() const noexcept { return target_; }

private:
  // Whether some examined member of v's group (v alone in mode 0) sits
  // beside a colocated value that is not of the group.
  bool besideColocated(NodeIndex list, std::uint32_t v) const;
  // Puts the values (in increasing order of their old positions) into the
  // list next to colocated partners; on failure removes what it inserted.
  bool reinsert(NodeIndex list, bool ordered);
  // The inter-list target: a list of the source's family that may take
  // every value, tried in candidate or cyclic order.
  bool relocateToFamily(NodeIndex source, bool ordered);

  const DistanceFixedFields* distance_ = nullptr;
  std::vector<std::uint32_t> values_;
  NodeIndex target_ = 0;
};

// A list decision and a distance; in mode 1 two list decisions or more.
bool isColocatedMoveApplicable(const KernelDag& kernel, const ListMoveStructure& structure, std::int32_t mode);

std::unique_ptr<MoveListColocatedSwap> buildMoveListColocatedSwap(std::string name, int weight,
                                                                  std::uint32_t targetingRate,
                                                                  ListMoveStructure& structure, std::int32_t mode,
                                                                  std::int32_t listLimit, std::int32_t positionLimit);
std::unique_ptr<MoveListColocatedSlide> buildMoveListColocatedSlide(std::string name, int weight,
                                                                    std::uint32_t targetingRate,
                                                                    ListMoveStructure& structure, std::int32_t mode,
                                                                    std::int32_t listLimit,
                                                                    std::int32_t positionLimit);
std::unique_ptr<MoveListColocatedRelocate> buildMoveListColocatedRelocate(std::string name, int weight,
                                                                          std::uint32_t targetingRate,
                                                                          ListMoveStructure& structure,
                                                                          std::int32_t mode, std::int32_t listLimit,
                                                                          std::int32_t positionLimit);

}  // namespace vorlan
