/*
 * Reads the current value of a collection view by switching on its element type and representation
 * tag, then casting to the matching typed view. A pair of vectors is read on the side its flag
 * selects, and an alias is followed in a loop until a view that can answer is reached. A request
 * that cannot be met gives an undefined marker or raises a KernelError, depending on the tag.
 */
#include "localsearch/kernel/solution/ValueSource.h"

#include <cmath>

#include "core/Errors.h"
#include "core/NumericHelpers.h"

namespace vorlan {

void raiseUnsupportedCvType() { throw KernelError("This collection implementation does not support this cvtype."); }

std::int64_t ValueSource::size(const CollectionData<double>& view) { return view.size(); }

// The typed views have no common undefinedness test to call here, so the element type picks the
// cast. Each static_cast is valid only because elementType() was checked first.
bool ValueSource::isUndefined(const CollectionDataBase& view) noexcept {
  switch (view.elementType()) {
    case CollectionElementType::Numbers: return static_cast<const CollectionData<double>&>(view).isUndefined();
    case CollectionElementType::NodeIds: return static_cast<const CollectionData<NodeId>&>(view).isUndefined();
    case CollectionElementType::Vectors:
      return static_cast<const CollectionData<UndefinableVector<double>>&>(view).isUndefined();
  }
  return false;
}

double ValueSource::doubleAt(const CollectionData<double>& view, std::uint32_t i) noexcept { return view.valueAt(i); }

std::int64_t ValueSource::intAt(const ListDecisionFields& list, std::int64_t i) noexcept {
  return collection_data_detail::listElementAt(list, i);
}

double ValueSource::doubleAtInt(const ListDecisionFields& list, std::int64_t i) noexcept {
  return int64ToDouble(intAt(list, i));
}

void ValueSource::collectAll(const CollectionData<double>& view, std::vector<std::int64_t>& out) {
  if (view.representation() == CollectionRepresentation::IndexedSubset) {
    // The table's doubles in the integer value space (NaN stays undefined).
    const IndexedSubsetFields& s = view.indexedSubsetFields();
    // The set bits of the tentative bitset are indexes into the table, not values. With bits 0 and
    // 2 set and a table of 10, 20, 30, the integers appended are 10 and 30.
    collection_data_detail::forEachSetBit(*s.tentative, nullptr,
                                          [&](std::uint64_t p) { out.push_back(toInt64Saturated(s.table->values[p])); });
    return;
  }
  view.forEachTentative([&](double x) { out.push_back(toInt64Saturated(x)); });
}

namespace {

template <class T>
std::int64_t vectorReadSize(const CollectionData<T>& view) {
  const VectorPairFields<T>& v = view.vectorPairFields();
  // The flag is read through a pointer at each call, so the answer follows the owner's state. With
  // 3 committed and 4 tentative elements the size is 4 while the flag is set, and 3 otherwise.
  return static_cast<std::int64_t>((*v.tentativeDiffers ? *v.tentative : *v.committed).size());
}

std::int64_t vectorPairSize(const CollectionDataBase& view) {
  switch (view.elementType()) {
    case CollectionElementType::Numbers: return vectorReadSize(static_cast<const CollectionData<double>&>(view));
    case CollectionElementType::NodeIds: return vectorReadSize(static_cast<const CollectionData<NodeId>&>(view));
    case CollectionElementType::Vectors:
      return vectorReadSize(static_cast<const CollectionData<UndefinableVector<double>>&>(view));
  }
  return kIntUndefined;
}

template <class T>
std::int64_t constArrayCount(const CollectionDataBase& view) {
  return static_cast<const CollectionData<T>&>(view).constArrayFields().count;
}

// The alias fields of any element type (they do not depend on it).
const AliasFields& aliasOf(const CollectionDataBase& view) {
  switch (view.elementType()) {
    case CollectionElementType::NodeIds: return static_cast<const CollectionData<NodeId>&>(view).aliasFields();
    case CollectionElementType::Vectors:
      return static_cast<const CollectionData<UndefinableVector<double>>&>(view).aliasFields();
    // Numbers leave the switch for the shared return below, which also gives the function a result
    // on every path.
    case CollectionElementType::Numbers: break;
  }
  return static_cast<const CollectionData<double>&>(view).aliasFields();
}

}  // namespace

// Each turn of the loop either returns, raises or moves to an alias's target, so a chain of
// aliases must not form a cycle.
std::int64_t ValueSource::collectionSize(const CollectionDataBase& start) {
  const CollectionDataBase* view = &start;
  for (;;) {
    switch (view->representation()) {
      case CollectionRepresentation::VectorPair: return vectorPairSize(*view);
      case CollectionRepresentation::ConstArray:
        switch (view->elementType()) {
          case CollectionElementType::Numbers: return constArrayCount<double>(*view);
          case CollectionElementType::NodeIds: return constArrayCount<NodeId>(*view);
          case CollectionElementType::Vectors: return constArrayCount<UndefinableVector<double>>(*view);
        }
        return kIntUndefined;
      case CollectionRepresentation::Alias: {
        const CollectionDataBase* target = *aliasOf(*view).tentativeTarget;
        if (target == nullptr) return kIntUndefined;
        // A target of numbers ends the walk and its own size() answers, whatever its
        // representation. A target of node identifiers or vectors goes round the loop again and is
        // held to the cases of this switch.
        if (target->elementType() == CollectionElementType::Numbers) {
          return static_cast<const CollectionData<double>*>(target)->size();
        }
        view = target;
        break;
      }
      case CollectionRepresentation::Empty: return kIntUndefined;
      default:
        // Tags outside 0 to 14 count as having no size, while a tag inside that range that no case
        // above handles is a caller's error and raises.
        if (static_cast<std::int32_t>(view->representation()) < 0 ||
            static_cast<std::int32_t>(view->representation()) > 14) {
          return kIntUndefined;
        }
        raiseUnsupportedCvType();
    }
  }
}

NodeId ValueSource::indexRange(const CollectionDataBase& start, std::int64_t i) {
  const CollectionDataBase* view = &start;
  for (;;) {
    const CollectionRepresentation tag = view->representation();
    if (tag == CollectionRepresentation::Alias) {
      const CollectionDataBase* target = *aliasOf(*view).tentativeTarget;
      if (target == nullptr) return kNoNodeId;
      // The position passes through a double at each alias. That is exact up to 2^53 in magnitude,
      // while 2^53 + 1 would round to 2^53.
      i = toInt64Saturated(static_cast<double>(i));
      view = target;
      continue;
    }
    switch (tag) {
      case CollectionRepresentation::VectorPair:
      case CollectionRepresentation::ConstArray:
        // The element type is checked before the position, so a view of the wrong type raises even
        // when i is negative. The check also makes the cast to a view of node identifiers below
        // valid.
        if (view->elementType() != CollectionElementType::NodeIds) raiseUnsupportedCvType();
        break;
      case CollectionRepresentation::Range:
      case CollectionRepresentation::ListDecision:
      case CollectionRepresentation::PointerArray:
      case CollectionRepresentation::CompactArray:
      case CollectionRepresentation::Vector:
      case CollectionRepresentation::ChildrenArray:
      case CollectionRepresentation::UndefinableVectorPair: raiseUnsupportedCvType();
      default: return kNoNodeId;  // sets and stores have no positions
    }
    // Both reads below rely on this test: the vector branch compares i as unsigned, and the
    // constant array branch checks only the upper bound. With 3 elements, positions 0 to 2 give an
    // identifier, and -1 and 3 give kNoNodeId.
    if (i < 0) return kNoNodeId;
    const auto& nodes = static_cast<const CollectionData<NodeId>&>(*view);
    if (tag == CollectionRepresentation::VectorPair) {
      const VectorPairFields<NodeId>& v = nodes.vectorPairFields();
      const std::vector<NodeId>& read = *v.tentativeDiffers ? *v.tentative : *v.committed;
      return static_cast<std::uint64_t>(i) < read.size() ? read[static_cast<std::size_t>(i)] : kNoNodeId;
    }
    const ConstArrayFields<NodeId>& a = nodes.constArrayFields();
    return i < a.count ? a.first[i] : kNoNodeId;
  }
}

NodeId ValueSource::indexRangeAtDouble(const CollectionDataBase& view, double p) {
  // NaN names no position, so it is answered before the conversion to an integer.
  if (std::isnan(p)) return kNoNodeId;
  return indexRange(view, toInt64Saturated(p));
}

}  // namespace vorlan
