// The ejection chain over the routes of one collection family: one value
// leaves its list and goes into a neighbouring list; when that list has no
// room, the value takes its cheapest place there and pushes out another
// value, which moves on in turn, until a value finds a list with room or
// the chain closes back into the list it started from.
//
// The chain is planned completely on the current lists before anything is
// changed: every step records its list, the value it receives and where,
// the position it gives up and the chain's total distance change up to and
// including it (removal deltas and insertion costs under the start list's
// distance, -1 standing for the route ends). On a feasible solution only
// chains whose running total stays at or below 0 at every step are kept;
// a cycle of total exactly 0 closes on a fair coin. Each list appears at
// most once in a chain, except the start list, which a cycle re-enters
// through the first step. The chain holds at most `maxChainLength` steps
// that eject (the first one only removes) followed by at most one step that
// only inserts. Planning stops after 100000 planning calls.
//
// Positions wrap around only on a single tour without route ends (the
// family's only list and a distance without route-end terms); every other
// route is a path between its ends. Fixed list ends are never touched.
//
// apply writes the planned steps through the Dag's list edits and never
// commits; when it returns false nothing was changed.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CandidateLists;
class CollectionCandidatePicker;
class Dag;
class DistanceFixedFields;
class ListMoveStructure;
class NodeCollectionFamily;
class RoutingStructure;

// One planned step: `list` receives `value` before position `insertAt`
// (kNone: no insertion) and gives up the element at `removeAt` (kNone: no
// removal); positions refer to the list's content before the chain.
struct ListChainStep {
  static constexpr std::int64_t kNone = -1;
  static constexpr std::int64_t kNoValue = std::numeric_limits<std::int64_t>::min();

  NodeIndex list = 0;
  std::int64_t value = kNoValue;
  std::int64_t insertAt = kNone;
  std::int64_t removeAt = kNone;
  double cumulative = 0.0;
};

class MoveListEjectionChain final : public Move {
public:
  static constexpr std::uint32_t kMaxPlanningCalls = 100000;
  static constexpr std::uint32_t kMaxFailedLists = 3;
  static constexpr std::uint32_t kEjectionSamples = 5;

  // `structure` must outlive the move; the Dag and the generator are those
  // of its collection move structure. `targetingRate`: percent chance that
  // the start list is a targeted one; `maxChainLength`: the number of
  // ejecting steps (4 as registered).
  MoveListEjectionChain(std::string name, int weight, std::uint32_t targetingRate, std::uint32_t maxChainLength,
                        ListMoveStructure& structure);

  bool apply(HeuristicPulsar* pulsar) override;
  double ratio() const override { return 2.0; }
  double bonus() const override { return 2.5; }
  std::uint64_t minAttemptsToDecrease() const override { return 1200; }

  // At the optimized priority level a list decision and a function node,
  // and some distance in the routing structure.
  static bool isApplicable(const Dag& dag, const RoutingStructure& routing);

  // The chain of the last apply (meaningful once it returned true).
  const std::vector<ListChainStep>& chain() const noexcept { return chain_; }
  NodeIndex startList() const noexcept { return start_; }
  std::uint32_t planningCalls() const noexcept { return calls_; }
  std::uint32_t targetingRate() const noexcept { return rate_; }
  std::uint32_t maxChainLength() const noexcept { return maxLength_; }

private:
  // The content of a list before the chain, read once per attempt.
  const std::vector<std::int64_t>& content(NodeIndex list);
  std::uint32_t childOf(NodeIndex list) const;
  // The element next to position p of the list's content (-1 past a route
  // end; the other end on a closed tour).
  std::int64_t elementAt(const std::vector<std::int64_t>& items, std::int64_t p) const;
  double dist(std::int64_t a, std::int64_t b) const;
  double removalDelta(NodeIndex list, std::int64_t p);
  double insertionCost(NodeIndex list, std::int64_t value, std::int64_t q, std::int64_t r, double cap);
  void appendStep(NodeIndex list, std::int64_t value, std::int64_t q, std::int64_t r);
  bool improving() const noexcept;
  bool packingFits(NodeIndex list, std::int64_t in, std::int64_t out);
  bool hasRoom(NodeIndex list);
  bool admissiblePlace(NodeIndex list, std::int64_t value, std::int64_t q);
  bool isCandidate(std::int64_t from, std::int64_t to) const;
  bool inChain(NodeIndex list) const;
  bool exhausted();

  bool planEjection(NodeIndex list, std::int64_t position, std::int64_t value, std::int64_t at);
  bool closeCycle(NodeIndex list, std::int64_t value);
  bool insertWithoutEjection(NodeIndex list, std::int64_t value);
  bool insertWithEjection(NodeIndex list, std::int64_t value);
  void carryOut();
  void replace(const ListChainStep& step);

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::uint32_t rate_;
  std::uint32_t maxLength_;
  CollectionPackingChecker checker_;
  HeuristicPulsar* pulsar_ = nullptr;

  // Attempt state.
  const DistanceFixedFields* distance_ = nullptr;
  const CandidateLists* candidates_ = nullptr;
  std::int64_t family_ = -1;
  const NodeCollectionFamily* familyHandler_ = nullptr;
  std::vector<NodeIndex> children_;
  NodeIndex start_ = 0;
  std::vector<ListChainStep> chain_;
  bool feasible_ = false;
  bool closed_ = false;
  std::uint32_t calls_ = 0;
  std::vector<std::vector<std::int64_t>> contents_;  // by child, read lazily
  std::vector<std::uint8_t> contentRead_;
  std::vector<std::vector<std::uint8_t>> visited_;  // by planning depth, over the children
};

// The ejection chain with the factory's arguments in its constructor's
// order.
std::unique_ptr<MoveListEjectionChain> buildMoveListEjectionChain(std::string name, int weight,
                                                                  std::uint32_t targetingRate,
                                                                  std::uint32_t maxChainLength,
                                                                  ListMoveStructure& structure);

}  // namespace vorlan
