// Set moves for bin-packing-like models: set decisions are bins, their
// values items with weights, and each bin has a capacity (a packing weight
// function, kept current by the packing utilities of the task's
// CollectionPackingStructure). Both moves make full bins fuller and try to
// empty light ones.
//
// - MoveSetPacking: a non-empty bin and a second bin chosen by a targeter
//   exchange a few items; the fuller of the two gives giveCount items and
//   takes takeCount, and the exchange is kept only when the fuller bin
//   gains weight within its free room.
// - MoveSetPackingChain: a group of bins around a random non-empty one
//   moves items along an ejection chain, or by greedy relocation, until the
//   least loaded bin can be emptied into another.
//
// Both work on the first packing utility of the structure's set utilities
// (family groups 0 to 5) and run integer or double arithmetic by its
// weight type. Integer weights saturate at the infinity codes and an
// undefined result counts as fitting; double weights keep a bound when
// within it or approximately equal to it (relative tolerance 1e-6). Free
// room is capacity minus load. An item may leave a bin unless it is
// required there and enter one unless it is excluded there; with value
// groups the members of its group that the bin holds move with it.
//
// A failed pick or draw returns false. The chain searches may already have
// moved items when they fail: the search then rolls them back. apply never
// commits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class AbstractCollectionPackingUtils;
class CollectionPackingStructure;
class CollectionPackingTargeter;
class KernelDag;
template <class T>
class CollectionPackingUtils;

class MoveSetPacking final : public Move {
public:
  // `packing` and `targeter` must outlive the move; the targeter chooses
  // the second bin.
  MoveSetPacking(std::string name, int weight, std::int32_t giveCount, std::int32_t takeCount,
                 CollectionPackingStructure& packing, CollectionPackingTargeter& targeter);
  bool apply(HeuristicPulsar* pulsar) override;
  // The net gain of the fuller bin in the last exchange apply made (the
  // weight it took minus the weight it gave), 0 before any.
  double lastGain() const noexcept { return lastGain_; }

private:
  template <class T>
  bool exchange(CollectionPackingUtils<T>& utils, std::uint32_t first, std::uint32_t second);

  std::int32_t giveCount_;
  std::int32_t takeCount_;
  CollectionPackingStructure* packing_;
  CollectionPackingTargeter* targeter_;
  std::vector<std::uint32_t> giveDraw_;
  std::vector<std::uint32_t> takeDraw_;
  std::vector<std::uint32_t> given_;
  std::vector<std::uint32_t> taken_;
  double lastGain_ = 0;
};

class MoveSetPackingChain final : public Move {
public:
  // Named "<groupSize>-<baseName>-ej" for the ejection chain (relocate 0)
  // or "-hr" for the relocation search, followed by "-pp" in window mode,
  // where the group is a window of the family's order record.
  MoveSetPackingChain(const std::string& baseName, int weight, CollectionPackingStructure& packing,
                      std::int32_t maxSteps, std::int32_t groupSize, std::int32_t relocate, std::int32_t windowMode);
  bool apply(HeuristicPulsar* pulsar) override;

  // Whether the move applies to the structure's model: window mode 0 or a
  // precedence packing in the move structure, a packing structure ready
  // for the packing moves, at least 2 linked variable-size sets, a
  // partition or disjoint node, at least 2 set decisions, a packing weight
  // function, and `force` or a model that counts its used collections.
  static bool isApplicable(const CollectionPackingStructure& packing, bool force, std::int32_t windowMode);
  // The model has an objective and compares the count of a set or list
  // decision with 0 or 1 to tell whether the collection is used (count = 0,
  // count > 0, count >= 1, count <= 0, count < 1, or the same with the
  // operands swapped), by an integer comparison.
  static bool countsUsedCollections(const KernelDag& kernel);

private:
  template <class T>
  bool run(CollectionPackingUtils<T>& utils);
  // Builds the group around member b; false when it has fewer than two
  // members.
  template <class T>
  bool growGroup(CollectionPackingUtils<T>& utils, std::uint32_t b);
  template <class T>
  bool ejectionChain(CollectionPackingUtils<T>& utils);
  template <class T>
  bool relocation(CollectionPackingUtils<T>& utils);

  // Member positions of the group.
  template <class T>
  T loadAt(std::uint32_t member) const;
  template <class T>
  T roomAt(CollectionPackingUtils<T>& utils, std::uint32_t member) const;
  template <class T>
  void appendMember(CollectionPackingUtils<T>& utils, std::uint32_t index);
  template <class T>
  void rankLeastLoaded();
  // The item with the members of its group that the bin holds, into
  // `groupScratch_`; returns their total weight.
  template <class T>
  T itemWeight(CollectionPackingUtils<T>& utils, std::uint32_t member, std::uint32_t item);
  // Whether the item (with its group) may leave member `from` and enter
  // member `to`.
  bool mayMove(const AbstractCollectionPackingUtils& utils, std::uint32_t from, std::uint32_t to,
               std::uint32_t item) const;
  template <class T>
  void transfer(CollectionPackingUtils<T>& utils, std::uint32_t from, std::uint32_t to, std::uint32_t item);
  // Moves every item of `from` into `to`, in reverse order of its item
  // list, when every item may move and `to` has room for them all.
  template <class T>
  bool emptyInto(CollectionPackingUtils<T>& utils, std::uint32_t from, std::uint32_t to);

  static constexpr std::int32_t kNone = -1;

  CollectionPackingStructure* packing_;
  std::int32_t maxSteps_;
  std::int32_t groupSize_;
  std::int32_t relocate_;
  std::int32_t windowMode_;
  std::vector<std::uint32_t> members_;  // indices in the utility
  // The members' loads, parallel to members_, in the utility's weight type
  // (one of the two vectors is used per apply).
  std::vector<double> loads_;
  std::vector<long long> intLoads_;
  std::vector<NodeIndex> excludedFromPicks_;
  std::vector<std::vector<std::uint32_t>> memberItems_;
  std::int32_t leastLoaded_ = kNone;
  std::int32_t secondLeastLoaded_ = kNone;
  std::vector<std::uint32_t> groupScratch_;
  std::vector<std::uint32_t> moving_;
};

}  // namespace vorlan
