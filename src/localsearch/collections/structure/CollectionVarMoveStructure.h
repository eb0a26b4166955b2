// The shared helper of every local-search move on collection decisions (set
// and list decisions) of one task.
//
// 1. For 18 classes of collections (nine of sets, nine of lists) it keeps
//    which ones are non-empty, following every commit and every change of
//    the optimized priority level, so that moves draw a non-empty (or an
//    empty) collection of a class in constant time. Between two commits a
//    collection is active in its slots exactly when its committed value is
//    not empty.
// 2. It offers the sampling, group and exclusion operations with which moves
//    choose the values to add, remove or transfer, honouring the fixed
//    values, value groups and exclusions of the collection structure record.
// 3. It owns the helpers several move families share: the candidate picker,
//    the group counters, the cover families, the repartitioner, the
//    super-group implications and the closed-collection mask of the
//    collection-decreasing strategy.
//
// Slot index = 3 * linkClass + sizeClass, the same for sets and lists:
// linkClass 0 any, 1 linked, 2 standalone; sizeClass 0 any, 1 variable
// size, 2 fixed size (the categories of CollectionVarFixedFields: all,
// variable, fixed, linked, linked variable, linked fixed, standalone,
// standalone variable, standalone fixed).
//
// Built once per task when the model has a set or list decision; registers
// with the context's commit and priority listeners and erases itself from
// both when destroyed. The context, the record and the generator must
// outlive it. Not shared between threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionFamilyHelpers.h"
#include "localsearch/collections/editing/CollectionRepartitioner.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/groups/SuperGroupContext.h"
#include "localsearch/kernel/evaluation/ChangedPriorityListener.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class Dag;
class DimensionsEvalListener;
class ListMoveStructure;
class OccurrenceTracker;
class PrecedencePacking;
class TargetingManager;

// The blocks chosen by a bounded subset-sum search and their total weight.
struct SubsetSumChoice {
  std::vector<std::uint32_t> indices;  // block indices, in selection order
  std::uint64_t total = 0;
};
// Blocks of the given weights whose total approaches `target` from below:
// an exact search over the last `exactLevels` blocks that fit (taking a
// block whenever that does not lower the total), then a greedy pass from
// the next block down to the first. Exact when at most exactLevels + 1
// blocks fit the target.
SubsetSumChoice searchSubsetSum(std::span<const std::uint32_t> weights, std::uint64_t target,
                                std::uint32_t exactLevels);

class CollectionVarMoveStructure final : public CommitListener, public ChangedPriorityListener {
public:
  static constexpr std::uint32_t kNoFocus = 0xFFFFFFFF;
  static constexpr std::uint32_t kMinWindow = 5;

  // `targeting` may be null (targeted picks then find nothing).
  CollectionVarMoveStructure(Dag& dag, const CollectionVarFixedFields& fixedFields, OccurrenceTracker& tracker,
                             TargetingManager* targeting, RandomGenerator& random);
  ~CollectionVarMoveStructure() override;
  CollectionVarMoveStructure(const CollectionVarMoveStructure&) = delete;
  CollectionVarMoveStructure& operator=(const CollectionVarMoveStructure&) = delete;

  Dag& dag() const noexcept { return *dag_; }
  const CollectionVarFixedFields& fixedFields() const noexcept { return *fixedFields_; }
  RandomGenerator& random() const noexcept { return *random_; }
  TargetingManager* targeting() const noexcept { return targeting_; }
  OccurrenceTracker& tracker() const noexcept { return *tracker_; }
  CollectionCandidatePicker& picker() noexcept { return picker_; }
  CollectionGroupCounters& groupCounters() noexcept { return groupCounters_; }
  CollectionCoverFamilies& coverFamilies() noexcept { return coverFamilies_; }
  CollectionRepartitioner& repartitioner() noexcept { return repartitioner_; }
  SuperGroupContext& superGroupCheck() noexcept { return superGroups_; }

  const CandidateSlot& setSlot(std::uint32_t index) const noexcept { return setSlots_[index]; }
  const CandidateSlot& listSlot(std::uint32_t index) const noexcept { return listSlots_[index]; }

  // The routing moves' dimensions listener, null until it is built.
  DimensionsEvalListener* dimensionsListener = nullptr;
  // The task's list move structure, null until it is built (it sets this).
  ListMoveStructure* listMoveStructure = nullptr;
  std::uint32_t minWindow = kMinWindow;

  // Commit listener: updates the slots of every modified collection whose
  // emptiness changes (called before the values commit, so committed and
  // tentative values are both readable).
  void beforeCommit(Dag& dag) override;
  void afterCommit(Dag& /*dag*/) override {}
  // Refreshes the 18 slots at the new level.
  void priorityChanged(std::uint32_t priority) override;

  // max(minWindow, a / 50), a = the active count of the variable-size set
  // slot, scaled by (the node's child count / the slot's size) when the two
  // differ; minWindow when that slot is empty while the node has children.
  std::uint32_t packingWindow(NodeIndex node) const noexcept;
  // The neighbourhood radius of a family (its packing window).
  std::uint32_t familyRadius(NodeIndex family) const noexcept { return packingWindow(family); }
  // The order record of a family (its collections in order), null when it
  // has none: a precedence-packing family orders its collections.
  const std::vector<NodeIndex>* familyOrder(NodeIndex family) const noexcept;
  // Some collection family is a precedence-packing family; some of them
  // has allocation costs.
  bool hasPrecedencePacking() const noexcept { return hasPrecedencePacking_; }
  bool hasAllocationCosts() const noexcept { return hasAllocationCosts_; }
  // The precedence-packing structure of a collection-family node, null
  // when the node is none.
  PrecedencePacking* precedencePacking(NodeIndex family) const noexcept;

  // Closed collections (collection-decreasing strategy).
  void setClosedCollections(std::span<const NodeIndex> collections);
  bool isClosed(std::uint32_t position) const noexcept;
  bool isClosedCollection(NodeIndex collection) const noexcept;
  std::uint32_t closedCount() const noexcept { return closedCount_; }
  // The node whose open children are the candidates (kNoFocus when none).
  std::uint32_t focusNode = kNoFocus;
  const std::vector<NodeIndex>& openCandidates() const noexcept { return openCandidates_; }
  void refreshOpenCandidates();

  // Sampling: results are values of the collection's universe 0 .. n - 1;
  // `out` is sized by the caller (k = out.size()) and overwritten. False
  // when k values cannot be found (out partly overwritten).
  //
  // A random member that may leave the collection, -1 when none.
  std::int64_t pickRemovableMember(NodeIndex collection);
  bool sampleAddableValues(NodeIndex collection, std::vector<std::uint32_t>& out);
  bool sampleRemovableMembers(NodeIndex collection, std::vector<std::uint32_t>& out);
  bool sampleTransferableMembers(NodeIndex collection, NodeIndex target, std::vector<std::uint32_t>& out);
  bool sampleAddableValuesProbe(NodeIndex collection, std::vector<std::uint32_t>& out);

  // Groups and exclusions (appending to `out`).
  void appendGroupMembers(NodeIndex collection, std::uint32_t value, std::vector<std::uint32_t>& out) const;
  void expandPresentGroups(NodeIndex collection, std::span<const std::uint32_t> values,
                           std::vector<std::uint32_t>& out) const;
  void expandAbsentGroups(NodeIndex collection, std::span<const std::uint32_t> values,
                          std::vector<std::uint32_t>& out) const;
  void collectExcludedMembers(NodeIndex collection, std::span<const std::uint32_t> values,
                              std::vector<std::uint32_t>& out) const;
  // Drops, in place and keeping order, every value excluded by an earlier
  // kept value: mode 0 per-collection lists, 1 global lists, 2 both.
  void filterCompatible(NodeIndex collection, std::vector<std::uint32_t>& values, int mode) const;
  bool pickGroupsOfSize(NodeIndex collection, std::uint32_t size, std::uint32_t maxGroups,
                        std::vector<std::uint32_t>& out);
  // Exclusions apply to a move: the record has exclusions and the solution
  // is infeasible or the exclusion flag is clear. Mode 2 when infeasible,
  // else 0.
  bool exclusionsApply() const;
  int exclusionFilterMode() const;

  // Whether the collection's tentative value holds v.
  bool holds(NodeIndex collection, std::uint32_t value) const;
  // Adds (removes) v through the context's set or list edits; false when
  // nothing changed.
  bool addValue(NodeIndex collection, std::uint32_t value);
  bool removeValue(NodeIndex collection, std::uint32_t value);

  // The values 0 .. n - 1 of the array's collections (n their value count)
  // held by none of them, as the active prefix of `out`, shuffled.
  void freeValueSet(NodeIndex array, IndexedPermutation& out);
  // Puts the collection's required values it lacks into it (taking them out
  // of the exclusive families' other collections first), settling them in
  // `pending` (may be null).
  void placeForcedValues(NodeIndex collection, IndexedPermutation* pending);

private:
  // One structure per precedence-packing family, by family position.
  void buildPrecedencePackings();

  Dag* dag_;
  const CollectionVarFixedFields* fixedFields_;
  OccurrenceTracker* tracker_;
  TargetingManager* targeting_;
  RandomGenerator* random_;
  CollectionCandidatePicker picker_;
  CollectionGroupCounters groupCounters_;
  CollectionCoverFamilies coverFamilies_;
  CollectionRepartitioner repartitioner_;
  SuperGroupContext superGroups_;
  std::array<CandidateSlot, 9> setSlots_;
  std::array<CandidateSlot, 9> listSlots_;
  std::uint32_t closedCount_ = 0;
  std::vector<std::uint32_t> closedMask_;  // one bit per collection position
  std::vector<NodeIndex> openCandidates_;
  // By position in the kernel model's collection-family category.
  std::vector<std::unique_ptr<PrecedencePacking>> precedencePackings_;
  bool hasPrecedencePacking_ = false;
  bool hasAllocationCosts_ = false;
};

}  // namespace vorlan
