// The cheapest place to insert a value (or a pair of values) into one of a
// set of candidate lists, and the insertion itself. The cost of inserting
// v between prev and next is d(prev, v) + d(v, next) - d(prev, next) under
// the distance of the first candidate list (0 without a distance); when the
// lists carry route dimensions the evaluator can also weigh the dimension
// cost an insertion causes (mode 1 to 4). Packing limits are checked before
// any position is tried, through one CollectionPackingChecker per list.
//
// Built on the stack for one use: construction with the first list, more
// lists with addList, then evaluations, each with its own
// BestInsertionState. Works on the Dag's tentative state inside the current
// move and never commits. The fixed list ends are never touched: a list of
// n values with fixed prefix P and suffix S offers the positions P .. n - S.
//
// The hooks let a move restrict positions, filter costs and stop early.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class DistanceFixedFields;
class HeuristicPulsar;
class ListBestInsertion;
class ListMoveStructure;
class RandomGenerator;

struct InsertionCandidate {
  static constexpr std::uint32_t kNoList = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t list = kNoList;  // ordinal among the evaluator's lists
  std::uint32_t position = 0;    // the value's index after insertion
  double cost = std::numeric_limits<double>::quiet_NaN();
  std::optional<double> dimensionCost = 0.0;
};

struct BestInsertionState {
  explicit BestInsertionState(ListBestInsertion& owner, HeuristicPulsar* pulsar = nullptr)
      : owner(&owner), pulsar(pulsar) {}
  // Counts a poll; pulses the pulsar every 50 polls (its interruption passes
  // through); asks the owner's shouldStop.
  bool poll(NodeIndex list);
  // Keeps the candidate when it is strictly better than the best.
  void offer(const InsertionCandidate& candidate, std::uint32_t value);

  ListBestInsertion* owner;
  HeuristicPulsar* pulsar;
  InsertionCandidate best;
  std::uint32_t pollCount = 0;
  bool stopped = false;
};

// A group of two values to insert together; `ordered`: the second after the
// first.
struct InsertionGroup {
  std::vector<std::int64_t> values;
  bool ordered = false;
};

class ListBestInsertion {
public:
  static constexpr std::uint32_t kNoLevelLimit = std::numeric_limits<std::uint32_t>::max();

  // `mode` 0 to 4 (0: distance only); `maxCostLevels` bounds the cost levels
  // the dimension path examines.
  ListBestInsertion(ListMoveStructure& structure, NodeIndex firstList, std::uint32_t mode = 0,
                    std::uint32_t maxCostLevels = kNoLevelLimit, bool packingChecksDisabled = false);
  virtual ~ListBestInsertion() = default;
  ListBestInsertion(const ListBestInsertion&) = delete;
  ListBestInsertion& operator=(const ListBestInsertion&) = delete;

  // Hooks.
  virtual void prepare(std::uint32_t /*value*/) {}
  virtual bool isInsertionAllowed(NodeIndex /*list*/, std::uint32_t /*position*/, std::uint32_t /*value*/) {
    return true;
  }
  virtual bool acceptInsertion(NodeIndex /*list*/, std::uint32_t /*position*/, std::uint32_t /*value*/,
                               double /*cost*/) {
    return true;
  }
  virtual bool acceptPairInsertion(NodeIndex /*list*/, std::uint32_t /*p*/, std::uint32_t /*a*/, std::uint32_t /*q*/,
                                   std::uint32_t /*b*/, double /*cost*/) {
    return true;
  }
  // false stops the evaluation.
  virtual bool onBestCandidate(NodeIndex /*list*/, std::uint32_t /*position*/, std::uint32_t /*value*/,
                               double /*cost*/) {
    return true;
  }
  virtual void onInserted(NodeIndex /*list*/, std::uint32_t /*position*/, std::uint32_t /*value*/, double /*cost*/) {}
  virtual bool shouldStop(NodeIndex /*list*/) { return false; }

  void addList(NodeIndex list);
  // Inserts the value at its best place; false (nothing changed) when no
  // place is found.
  bool evaluate(std::uint32_t value, BestInsertionState& state);
  bool evaluatePair(const InsertionGroup& group, BestInsertionState& state);
  bool insertGroups(const std::vector<InsertionGroup>& groups, HeuristicPulsar* pulsar);

  double dimensionCost(NodeIndex list);
  double insertionCost(NodeIndex list, std::uint32_t position, std::uint32_t value);
  // a at p, then b at q of the list enlarged by a.
  double pairInsertionCost(NodeIndex list, std::uint32_t p, std::uint32_t a, std::uint32_t q, std::uint32_t b);

  const std::vector<NodeIndex>& lists() const noexcept { return lists_; }
  std::int32_t evaluationCount() const noexcept { return evaluationCount_; }
  std::int32_t dimensionEvaluationCount() const noexcept { return dimensionEvaluationCount_; }
  std::uint32_t mode() const noexcept { return mode_; }
  const DistanceFixedFields* distance() const noexcept { return distance_; }
  ListMoveStructure& structure() const noexcept { return *structure_; }

private:
  // The position scans of one list (by ordinal) for one value.
  void distanceScan(std::uint32_t ordinal, std::uint32_t value, BestInsertionState& state);
  void dimensionScan(std::uint32_t ordinal, std::uint32_t value, BestInsertionState& state);
  // The list's dimension cost with a at p and b at q inserted tentatively
  // (both removed again); 0 without dimensions to evaluate.
  double pairDimensionCost(NodeIndex list, std::uint32_t p, std::uint32_t a, std::uint32_t q, std::uint32_t b);

  ListMoveStructure* structure_;
  std::vector<NodeIndex> lists_;
  std::int32_t evaluationCount_ = 0;
  std::int32_t dimensionEvaluationCount_ = 0;
  std::uint32_t mode_;
  std::uint32_t maxCostLevels_;
  bool packingChecksDisabled_;
  const DistanceFixedFields* distance_ = nullptr;
  std::vector<CollectionPackingChecker> checkers_;
  RandomGenerator* rng_ = nullptr;
};

}  // namespace vorlan
