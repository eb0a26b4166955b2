// The applicability checks of the packing moves. They read the collection
// counts of the optimized priority level and the utilities of the set
// families of groups 0 to 5 (the level-zero set range).
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"

namespace vorlan {

namespace {

// Some partition, disjoint or cover node, at least two set decisions and a
// packing weight function: without them no packing move has a bin to move
// an item into.
bool packingModel(const CollectionVarFixedFields& fields) noexcept {
  return fields.kernel().aggregate(KernelAggregate::CollectionConstraints).count() > 0 &&
         fields.allSets.count() >= 2 && fields.hasWeightFunctions();
}

}  // namespace

bool CollectionPackingStructure::canTarget() const noexcept {
  const CollectionVarFixedFields& fields = fixedFields();
  return levelZeroSetRange().size() >= 2 && bucketed_.size() >= fields.allSets.count() && packingModel(fields);
}

bool CollectionPackingStructure::hasCoveringGroup() const noexcept {
  return hasCoveringGroupFor(0, 0);
}

bool CollectionPackingStructure::hasCoveringGroupFor(std::int32_t give, std::int32_t take) const noexcept {
  const CollectionVarFixedFields& fields = fixedFields();
  const std::uint32_t nbSets = fields.allSets.count();
  const std::span<AbstractCollectionPackingUtils* const> range = levelZeroSetRange();
  // A utility of the range that holds every set.
  bool covering = false;
  for (const AbstractCollectionPackingUtils* u : range) {
    if (u != nullptr && u->nbCollections() == nbSets) {
      covering = true;
      break;
    }
  }
  if (!covering || range.size() < 2) return false;
  if (give != take && fields.linkedVariableSets.count() < 2) return false;
  return packingModel(fields);
}

bool CollectionPackingStructure::canSplit() const noexcept {
  return canShare(0, 1);
}

bool CollectionPackingStructure::canShare(std::int32_t give, std::int32_t take) const noexcept {
  const CollectionVarFixedFields& fields = fixedFields();
  if (multiCollectionCount_ == 0 || levelZeroSetRange().empty()) return false;
  if (give != take && fields.linkedVariableSets.count() < 2) return false;
  return packingModel(fields);
}

}  // namespace vorlan
