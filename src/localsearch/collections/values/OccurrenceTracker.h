// Which collections gained or lost each value during the move being
// applied, and how many collections of each family hold each value now, so
// that a propagation over the move's changes can ask "does c hold v now"
// and "how many members of F hold v now" before anything is evaluated.
//
// The tracker listens to the context's collection edits only while it is
// registered: a move resets it, appends it to the context's collection
// listeners, applies its changes and erases it again on every way out.
//
// Net toggles: recording that x joins list P with opposite list Q removes x
// from Q when it is there (a cancellation: last element moved into its
// place), else appends x to P. Reset costs what was touched since the last
// reset; family counts are computed lazily, only when asked.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class Dag;

class OccurrenceTracker final : public CollectionModificationListener {
public:
  // Both must outlive the tracker. Starts empty: call reset before use.
  OccurrenceTracker(const CollectionVarFixedFields& fixedFields, Dag& dag) : fixedFields_(&fixedFields), dag_(&dag) {}

  void elementAdded(NodeIndex collection, std::int64_t value) override;
  void elementRemoved(NodeIndex collection, std::int64_t value) override;
  // Sizes the tables to the largest value count of the model's collection
  // decisions and clears what the last move touched.
  void reset();

  // Whether c holds v now: the recorded change when c was modified in the
  // current move and v is in one of its lists, else c's tentative value.
  bool containsNow(NodeIndex collection, std::uint32_t value) const;
  // The number of members of family F (a collection-family node) holding v
  // now: the family's committed count plus the net changes.
  std::uint32_t occurrenceCount(NodeIndex family, std::uint32_t value);
  // Up to occurrenceCount(F, v) collections of F that hold v now.
  std::vector<NodeIndex> holdersNow(NodeIndex family, std::uint32_t value);

  struct Changes {
    std::vector<std::uint32_t> added;
    std::vector<std::uint32_t> removed;
  };
  const Changes& collectionChanges(std::uint32_t value) const noexcept { return collectionChanges_[value]; }
  const Changes& familyChanges(std::uint32_t value) const noexcept { return familyChanges_[value]; }

private:
  // The net record of one toggle of value in the collection: an addition
  // when `added`, else a removal.
  void recordToggle(NodeIndex collection, std::int64_t value, bool added);

  const CollectionVarFixedFields* fixedFields_;
  Dag* dag_;
  std::vector<Changes> collectionChanges_;       // by value
  std::vector<Changes> familyChanges_;           // by value: family node ids
  std::vector<std::vector<std::int32_t>> familyCounts_;  // by value, by family position; -1 not computed
  std::vector<std::uint64_t> touchedValues_;
};

}  // namespace vorlan
