// Capacity moves on set decisions that form a bin-packing structure: the
// sets are bins, their values items, and every packing weight function of
// the packing structure gives each item a weight and each bin a capacity.
//
// Shared conventions. A group is a packing utility of the structure's
// level-zero set range, named by its position there (its group index);
// null positions are skipped. The covering group is the first group of the
// range, in range order, whose collection count equals the number of set
// decisions at the optimized priority level: its capacities and loads are
// the ones the moves keep. Loads, element counts and the elements by weight
// are the committed ones (the utilities follow commits, not the tentative
// edits of an apply). Integer weights combine with saturating 64-bit
// arithmetic, so that an infinite capacity stays infinite; doubles with
// plain arithmetic; comparisons are exact.
//
// - MoveKLCapacitySetExchange: empties up to closeCount collections of a
//   group and opens up to openCount empty ones, each item going to the
//   collection of another group where it weighs least, within the covering
//   capacity. Only on a feasible solution.
// - MoveKLCapacityInterSet: two packed collections of one family exchange
//   a few light items, the first one staying strictly within its covering
//   capacity.
// - MoveCapacityTargetRelocate: one item of a packed collection goes to the
//   collection of another group where it weighs less and which has room for
//   it. Only on a feasible solution.
//
// Each move builds its candidate groups on the first apply that finds one
// and keeps them; the moves own nothing and the packing structure outlives
// them. A false apply may leave tentative edits for the caller's rollback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class AbstractCollectionPackingUtils;
class CollectionPackingStructure;

class MoveKLCapacitySetExchange final : public Move {
public:
  MoveKLCapacitySetExchange(std::string name, int weight, CollectionPackingStructure& structure,
                            std::uint32_t closeCount, std::uint32_t openCount);
  bool apply(HeuristicPulsar* pulsar) override;

  // One collection chosen for closing or opening.
  struct Pick {
    std::uint32_t group = 0;  // group index
    AbstractCollectionPackingUtils* utils = nullptr;
    NodeIndex collection = 0;
  };

private:
  template <class T1, class T2>
  bool exchange(AbstractCollectionPackingUtils& source, AbstractCollectionPackingUtils& covering);
  template <class T1>
  bool drawPicks(AbstractCollectionPackingUtils& source, AbstractCollectionPackingUtils& covering,
                 std::uint32_t lightest, std::uint32_t heaviest);
  template <class T1, class T2>
  bool fillOpened(AbstractCollectionPackingUtils& source, AbstractCollectionPackingUtils& covering);
  template <class T1, class T2>
  bool emptyClosed(AbstractCollectionPackingUtils& source, AbstractCollectionPackingUtils& covering);

  CollectionPackingStructure* structure_;
  std::vector<std::uint32_t> candidateGroups_;
  std::uint32_t closeCount_;
  std::uint32_t openCount_;
  // State of one apply.
  AbstractCollectionPackingUtils* covering_ = nullptr;
  std::vector<Pick> closing_;
  std::vector<Pick> opening_;
  // By collection index of the covering group: covering weight moved in
  // (positive) or out (negative) during this apply.
  std::vector<double> floatDelta_;
  std::vector<long long> intDelta_;
  std::vector<std::uint32_t> items_;
};

class MoveKLCapacityInterSet final : public Move {
public:
  MoveKLCapacityInterSet(std::string name, int weight, std::uint32_t firstCount, std::uint32_t secondCount,
                         CollectionPackingStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  template <class T1, class T2>
  bool exchange(AbstractCollectionPackingUtils& first, AbstractCollectionPackingUtils& second,
                AbstractCollectionPackingUtils& covering);

  CollectionPackingStructure* structure_;
  std::vector<std::uint32_t> candidateGroups_;
  std::uint32_t firstCount_;
  std::uint32_t secondCount_;
  AbstractCollectionPackingUtils* covering_ = nullptr;
  std::vector<std::uint32_t> outgoing_;
  std::vector<std::uint32_t> incoming_;
  std::vector<std::uint32_t> taken_;
};

class MoveCapacityTargetRelocate final : public Move {
public:
  MoveCapacityTargetRelocate(int weight, CollectionPackingStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  template <class T1, class T2>
  bool relocate(AbstractCollectionPackingUtils& source, AbstractCollectionPackingUtils& covering);

  CollectionPackingStructure* structure_;
  std::vector<std::uint32_t> candidateGroups_;
  AbstractCollectionPackingUtils* covering_ = nullptr;
};

}  // namespace vorlan
