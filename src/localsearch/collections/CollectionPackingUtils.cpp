/*
 * Ties the packing structure to the move context it is built on: the dag, the fixed fields and the
 * random generator are all read through that context rather than stored again. Utilities are
 * handed out as views, by collection position or for level zero, and an empty view means there is
 * nothing to visit.
 */
#include "localsearch/collections/CollectionPackingUtils.h"

#include "localsearch/collections/CollectionVarFixedFields.h"
#include "localsearch/collections/CollectionVarMoveStructure.h"

namespace vorlan {

// Keeps only the addresses of its three arguments, so the dag, the fields and the weight function
// must outlive the utility.
AbstractCollectionPackingUtils::AbstractCollectionPackingUtils(Dag& dag, const CollectionVarFixedFields& fields,
                                                               const PackingWeightFunction& function)
    : dag_(&dag), fixedFields_(&fields), function_(&function) {}

AbstractCollectionPackingUtils::~AbstractCollectionPackingUtils() = default;

// `*this` reaches the targets and the listener before construction is finished, so their
// constructors must not call back into members that are not initialized yet. The context is held
// by address and must outlive the structure.
CollectionPackingStructure::CollectionPackingStructure(CollectionVarMoveStructure& context,
                                                       std::int32_t recomputationThreshold)
    : context_(&context),
      targets_(context.random(), *this, context.fixedFields()),
      listener_(*this, recomputationThreshold) {}

CollectionPackingStructure::~CollectionPackingStructure() = default;

Dag& CollectionPackingStructure::dag() const noexcept { return context_->dag(); }

const CollectionVarFixedFields& CollectionPackingStructure::fixedFields() const noexcept {
  return context_->fixedFields();
}

RandomGenerator& CollectionPackingStructure::random() const noexcept { return context_->random(); }

// The utilities are not built yet: the structure holds none.
void CollectionPackingStructure::build() {}

void CollectionPackingStructure::Listener::beforeCommit(Dag& /*dag*/) {
  if (owner_ == nullptr || threshold_ < 0) return;
}

std::span<AbstractCollectionPackingUtils* const> CollectionPackingStructure::levelZeroSetRange() const noexcept {
  return {};
}

// A position beyond the table gives an empty view instead of an out-of-range read.
std::span<AbstractCollectionPackingUtils* const> CollectionPackingStructure::utilitiesOf(
    std::uint32_t position) const noexcept {
  if (position >= byCollection_.size()) return {};
  return byCollection_[position];
}

}  // namespace vorlan
