/*
 * Tells folding nodes whether a collection can be folded, and whether incrementally. Aliases are
 * followed first, on the committed or the tentative side, so that the range test sees the bounds
 * of the final target.
 */
#include "localsearch/kernel/collections/FoldSupport.h"

#include <cmath>

#include "localsearch/kernel/collections/CollectionData.h"
#include "model/NodeKinds.h"

namespace vorlan::fold_support {

bool isIterableClass(std::uint8_t valueClass) noexcept {
  return valueClass == static_cast<std::uint8_t>(NodeValueType::Set) ||
         valueClass == static_cast<std::uint8_t>(NodeValueType::List) ||
         valueClass == static_cast<std::uint8_t>(NodeValueType::Interval) ||
         valueClass == static_cast<std::uint8_t>(NodeValueType::Array);
}

const CollectionData<double>* resolveAliases(const CollectionData<double>* view, bool committed) noexcept {
  // An alias may lead to another alias, and its two sides may differ during a move, so each hop
  // reads the requested side. The chain must not loop; a null target ends it and is returned.
  while (view != nullptr && view->representation() == CollectionRepresentation::Alias) {
    const AliasFields& a = view->aliasFields();
    view = asNumberView(committed ? *a.committedTarget : *a.tentativeTarget);
  }
  return view;
}

bool hasEndlessRange(const CollectionData<double>& view, bool committed) noexcept {
  const CollectionData<double>* target = resolveAliases(&view, committed);
  // A chain ending in null counts as not endless.
  if (target == nullptr || target->representation() != CollectionRepresentation::Range) return false;
  const RangeFields& r = target->rangeFields();
  // Bounds matter only while the range is present: an absent one with a NaN start gives false.
  if (committed) return *r.committedPresent && (!std::isfinite(*r.committedStart) || !std::isfinite(*r.committedEnd));
  return *r.tentativePresent && (!std::isfinite(*r.tentativeStart) || !std::isfinite(*r.tentativeEnd));
}

bool isCurrentlyUndefined(const CollectionData<double>* view) noexcept {
  return view == nullptr || view->isUndefined() || hasEndlessRange(*view, false);
}

bool admitsIncrementalFold(const CollectionData<double>& view) noexcept {
  // This tests the committed range, the state an incremental update starts from, whereas
  // isCurrentlyUndefined tests the tentative one.
  return view.isTrackable() && !view.hasUndefined() && !hasEndlessRange(view, true);
}

}  // namespace vorlan::fold_support
