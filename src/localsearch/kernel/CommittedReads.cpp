#include "localsearch/kernel/CommittedReads.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/NumericHelpers.h"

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

// The committed element of a list decision (the list's own intVectorValueAt
// reads it the same way); i is not negative.
double committedListElement(const std::vector<std::int64_t>& committed, std::int64_t i) noexcept {
  return static_cast<std::uint64_t>(i) < committed.size() ? int64ToDouble(committed[static_cast<std::size_t>(i)]) : kNaN;
}

// Element i of a run table: the value of the last run starting at or
// before i; NaN at or beyond the closing entry. i is not negative.
double runElement(const std::vector<NodeCompactArrayStructure::Run>& runs, std::int64_t i) noexcept {
  if (runs.empty() || i >= runs.back().start) return kNaN;
  const auto after = std::upper_bound(runs.begin(), runs.end(), i,
                                      [](std::int64_t p, const NodeCompactArrayStructure::Run& r) { return p < r.start; });
  return std::prev(after)->value;
}

// The first position of the integer value v in a constant array. With an
// integer domain the domain rejects what it does not hold, and the
// elements compare exactly in the integer value space (a domain kept as a
// bitset alone has no positions: the elements give them). A float array
// compares within 1e-6, as its membership does.
std::int64_t constArrayPosition(const ConstArrayFields<double>& array, std::int64_t v) noexcept {
  if (array.domain != nullptr) {
    if (!array.domain->contains(v)) return -1;
    for (std::int64_t i = 0; i < array.count; ++i) {
      if (toInt64Saturated(array.first[i]) == v) return i;
    }
    return -1;
  }
  const double x = int64ToDouble(v);
  for (std::int64_t i = 0; i < array.count; ++i) {
    if (approxEqual(array.first[i], x, 1e-6)) return i;
  }
  return -1;
}

// The start of the first run holding v: exactly for integer-valued arrays,
// within 1e-6 for float arrays.
std::int64_t compactArrayPosition(const CompactArrayFields& array, std::int64_t v) noexcept {
  const std::vector<NodeCompactArrayStructure::Run>& runs = *array.runs;
  const double x = int64ToDouble(v);
  for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
    if (runs[r].start >= runs[r + 1].start) continue;  // an empty run holds no position
    if (array.integerValued ? runs[r].value == x : approxEqual(runs[r].value, x, 1e-6)) return runs[r].start;
  }
  return -1;
}

std::int64_t vectorPosition(const std::vector<double>& values, std::int64_t v) noexcept {
  const double x = int64ToDouble(v);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == x) return static_cast<std::int64_t>(i);
  }
  return -1;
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
    case Rep::ListDecision: return committedListElement(*view.listFields().committed, i);
    case Rep::VectorPair: return elementOf(*view.vectorPairFields().committed, i);
    case Rep::PointerArray: {
      const PointerArrayFields& array = view.pointerArrayFields();
      return i < array.count ? *array.committed[i] : kNaN;
    }
    case Rep::ConstArray: {
      const ConstArrayFields<double>& array = view.constArrayFields();
      return i < array.count ? array.first[i] : kNaN;
    }
    case Rep::CompactArray: return runElement(*view.compactArrayFields().runs, i);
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
    case Rep::ConstArray: return constArrayPosition(view.constArrayFields(), v);
    case Rep::CompactArray: return compactArrayPosition(view.compactArrayFields(), v);
    case Rep::Vector: return vectorPosition(view.vectorFields().vector->values, v);
    case Rep::Alias: {
      const CollectionData<double>* target = committedTargetOf(view.aliasFields());
      return target != nullptr ? committedPositionOf(*target, throughDouble(v)) : kIntUndefined;
    }
    default: return kIntUndefined;
  }
}

}  // namespace vorlan
