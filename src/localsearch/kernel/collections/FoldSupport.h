// Helpers shared by the nodes that fold the elements of one collection
// child (the aggregates and the folds of a function over a collection):
// which children can be folded, how an alias is followed to the view it
// designates, when a collection has no finite list of elements, when the
// changes of a move can be folded in instead of the whole collection, and
// the violation of an and or an or fold.
#pragma once

#include <cstdint>
#include <type_traits>

#include "localsearch/kernel/collections/Cumulators.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

template <class T>
class CollectionData;

namespace fold_support {

// The value class of a set, list, interval or array.
bool isIterableClass(std::uint8_t valueClass) noexcept;

// The view an alias designates in one state, followed to the end; null
// when a cell is empty.
const CollectionData<double>* resolveAliases(const CollectionData<double>* view, bool committed) noexcept;

// A present interval with a bound that is not finite: its elements could
// not be walked to an end. (An absent one, start above end, holds none.)
bool hasEndlessRange(const CollectionData<double>& view, bool committed) noexcept;

// No view, an undefined value, or an endless interval in the current state.
bool isCurrentlyUndefined(const CollectionData<double>* view) noexcept;

// The view can list what entered and left it since its defined committed
// value.
bool admitsIncrementalFold(const CollectionData<double>& view) noexcept;

// The changes of a move can be folded into a record started from the
// committed one: there is a view, the record is trusted and the view lists
// its changes.
template <class Cumulator>
bool mayFoldChanges(const CollectionData<double>* view, const Cumulator& record) noexcept {
  return view != nullptr && record.isTrusted() && admitsIncrementalFold(*view);
}

// The fold is a conjunction or a disjunction, whose violation counts the
// elements that break it (see logicalAndViolation and logicalOrViolation).
template <class Cumulator>
inline constexpr bool kIsLogicalFold =
    std::is_same_v<Cumulator, AndCumulator> || std::is_same_v<Cumulator, OrCumulator>;

// The violation of an and or an or fold of value x over the record c.
template <class Cumulator>
double logicalFoldViolation(const KernelDag& kernel, NodeIndex node, double x, const Cumulator& c) noexcept {
  static_assert(kIsLogicalFold<Cumulator>);
  if constexpr (std::is_same_v<Cumulator, AndCumulator>) {
    return logicalAndViolation(kernel, node, x, c);
  } else {
    return logicalOrViolation(kernel, node, x, c);
  }
}

}  // namespace fold_support

}  // namespace vorlan
