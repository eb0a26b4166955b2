// Domain of a family of collections (lists or sets) over the element values
// 0 .. n - 1, the operand of the partition, disjoint and cover constraints.
//
// Three counting ranges and a flag summarise how the values spread over the
// collections:
//   G, global occurrence: for every value, how many collections hold it;
//   T, total occurrence: the sum of the collection sizes;
//   V, number of in-values: how many values lie in at least one collection;
//   certainly_non_unique_values: some value lies in two or more collections.
// A small set of counting rules keeps them mutually consistent; it runs up
// to five times after every narrowing by restrictXxx (init included) and
// never inside intersectWith. The domain is empty when G, T or V is; the
// empty state is then flag false and G, T, V all [1, -1].
#pragma once

#include <cstdint>
#include <string>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/domains/PDomain.h"

namespace vorlan {

class CollectionFamilyDomain final : public PDomain {
public:
  // n 0, flag false, G, T and V [0, +inf], no normalisation.
  explicit CollectionFamilyDomain(PDomainManager& manager) noexcept;
  CollectionFamilyDomain(const CollectionFamilyDomain&) = default;
  CollectionFamilyDomain& operator=(const CollectionFamilyDomain&) = default;

  std::string toString() const override;
  bool isEmpty() const override;
  PDomainKind kind() const override { return PDomainKind::CollectionFamily; }
  // False when only this flag is set; else G, T and V each contain other's
  // (where other's is non-empty). max_nb_forbidden_collections is ignored.
  bool includes(const PDomain& other) const override;
  // Same flag and the same ends of G, T and V.
  bool equals(const PDomain& other) const override;
  // Takes other's flag and narrows the non-empty ones of G, T and V by
  // other's; notifies once on change. Does not normalise.
  void intersectWith(PNode node, const PDomain& other) override;
  // A family domain cannot be expressed in another kind: the target is left
  // alone and the loss reported.
  bool convertInto(PNode target, PDomain& targetDomain) override;

  // n values, flag false, G and T [0, +inf], V [0, n] ([1, -1] when n < 0),
  // normalised, max_nb_forbidden_collections 0.
  void init(std::int64_t domainSize);
  // createFull: init with like's size.
  void makeFull(const CollectionFamilyDomain& like) { init(like.domainSize_); }

  // Narrow G, T or V by x. Nothing happens when the range is already empty;
  // when an end moved, the domain is normalised and the listeners notified
  // with `node`. Return whether an end moved.
  bool restrictGlobalOccurrence(PNode node, DoubleInterval x);
  bool restrictTotalOccurrence(PNode node, DoubleInterval x);
  bool restrictNbInValues(PNode node, DoubleInterval x);
  // Records that some value lies in two or more collections. Nothing
  // happens when the flag is set already or the domain is empty; otherwise
  // the domain is normalised and the listeners notified with `node`.
  // Returns whether the flag was set.
  bool requireNonUniqueValues(PNode node);

  // No counting range forbids every value from being in at most one
  // collection.
  bool canBeDisjoint() const noexcept;
  // No counting range forbids every value from being in some collection.
  bool canCoverAll() const noexcept;
  // Every value is in exactly one collection: G is within [1, 1].
  bool isCertainPartition() const noexcept;
  // x lies within 0 .. n - 1 (or is empty) and every value is certainly in
  // some collection.
  bool certainlyCoversValues(DoubleInterval x) const noexcept;
  // No value of x within 0 .. n - 1 can be in any collection.
  bool certainlyExcludesValues(DoubleInterval x) const noexcept;

  std::int64_t domainSize() const noexcept { return domainSize_; }
  bool certainlyNonUniqueValues() const noexcept { return certainlyNonUniqueValues_; }
  DoubleInterval globalOccurrence() const noexcept { return globalOccurrence_; }
  DoubleInterval totalOccurrence() const noexcept { return totalOccurrence_; }
  DoubleInterval nbInValues() const noexcept { return nbInValues_; }
  // Computed and stored by the bound propagation; the domain only keeps it.
  std::int32_t maxNbForbiddenCollections() const noexcept { return maxNbForbiddenCollections_; }
  void setMaxNbForbiddenCollections(std::int32_t count) noexcept { maxNbForbiddenCollections_ = count; }

  // One run of the counting rules; returns whether it changed anything
  // (setting the flag counts).
  bool normalize() noexcept;

private:
  void makeEmptyState() noexcept;
  // normalize() while it reports a change, at most five runs.
  void normalizeRepeatedly() noexcept;
  bool restrictRange(PNode node, DoubleInterval& range, DoubleInterval x);

  std::int64_t domainSize_ = 0;                    // n
  bool certainlyNonUniqueValues_ = false;          // once set, stays set
  DoubleInterval globalOccurrence_;                // G
  DoubleInterval totalOccurrence_;                 // T
  DoubleInterval nbInValues_;                      // V
  std::int32_t maxNbForbiddenCollections_ = 0;
};

using CollectionFamilyDomainManager = TypedDomainManager<CollectionFamilyDomain>;

}  // namespace vorlan
