#include "localsearch/kernel/evaluation/CommittedReads.h"

#include <limits>
#include <stdexcept>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/NodeListVar.h"

namespace vorlan {

namespace {

using Rep = CollectionRepresentation;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An alias hands positions on through a double, as every position that
// travels through the Dag does.
std::int64_t throughDouble(std::int64_t i) noexcept { return toInt64Saturated(static_cast<double>(i)); }

// Element i of a vector, NaN beyond its end; i is not negative.
template <class V>
double elementOf(const V& values, std::int64_t i) noexcept {
  return static_cast<std::uint64_t>(i) < values.size() ? values[static_cast<std::size_t>(i)] : kNaN;
}

double committedRangeElement(const RangeFields& range, std::int64_t i) noexcept {
  if (!*range.committedPresent) return kNaN;
  // An undefined bound makes the length kIntUndefined: no element.
  const std::int64_t length = toInt64Saturated(*range.committedEnd - *range.committedStart);
  return i < length ? *range.committedStart + static_cast<double>(i) : kNaN;
}

// The view in an alias cell as a view of numbers; null for an empty cell.
const CollectionData<double>* committedTargetOf(const AliasFields& alias) noexcept {
  return alias.committedTarget != nullptr ? asNumberView(*alias.committedTarget) : nullptr;
}

}  // namespace

double listDataValueAt(const CollectionData<double>& view, std::int64_t i) noexcept {
  if (i < 0) return kNaN;
  switch (view.representation()) {
    case Rep::Range: return committedRangeElement(view.rangeFields(), i);
    case Rep::ListDecision: return intVectorValueAt(*view.listFields().committed, i);
    case Rep::VectorPair: return elementOf(*view.vectorPairFields().committed, i);
    case Rep::PointerArray: {
      const PointerArrayFields& array = view.pointerArrayFields();
      return i < array.count ? *array.committed[i] : kNaN;
    }
    case Rep::ConstArray: {
      const ConstArrayFields<double>& array = view.constArrayFields();
      return i < array.count ? array.first[i] : kNaN;
    }
    // One value for both sides; NaN at and beyond the length.
    case Rep::CompactArray: return view.valueAt(i);
    case Rep::Vector: return elementOf(view.vectorFields().vector->values, i);
    case Rep::Alias: {
      const CollectionData<double>* target = committedTargetOf(view.aliasFields());
      return target != nullptr ? listDataValueAt(*target, throughDouble(i)) : kNaN;
    }
    case Rep::UndefinableVectorPair: return elementOf(view.undefinableVectorPairFields().committed->values, i);
    // Sets have no positions; function-body children are read by the body.
    default: return kNaN;
  }
}

double listDataValueAtB(const CollectionData<double>& view, std::uint32_t i) noexcept {
  return listDataValueAt(view, static_cast<std::int64_t>(i));
}

std::int64_t committedPositionOf(const CollectionData<double>& view, std::int64_t v) {
  if (v == kIntUndefined) return kIntUndefined;
  switch (view.representation()) {
    case Rep::ListDecision: {
      const ListDecisionFields& list = view.listFields();
      if (v < 0 || v >= static_cast<std::int64_t>(*list.domainSize)) return -1;
      const auto value = static_cast<std::uint32_t>(v);
      if (value >= list.committedMembers->bitCount || !list.committedMembers->test(value)) return -1;
      const auto found = list.committedPosition->find(value);
      if (found == list.committedPosition->end()) throw std::out_of_range("invalid unordered_map<K, T> key");
      return found->second;
    }
    // One value for both sides: exact in integer-valued constant and
    // compact arrays, within 1e-6 in float ones, exact in a vector.
    case Rep::ConstArray:
    case Rep::CompactArray:
    case Rep::Vector: return view.positionOf(v);
    case Rep::Alias: {
      const CollectionData<double>* target = committedTargetOf(view.aliasFields());
      return target != nullptr ? committedPositionOf(*target, throughDouble(v)) : kIntUndefined;
    }
    default: return kIntUndefined;
  }
}

}  // namespace vorlan
