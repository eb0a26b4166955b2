// The type tests scan their short lists linearly: a node's type, type key,
// value class or sub value type against a handful of entries is cheaper to
// compare one by one than to look up in any set.
#include "presolve/patterns/PatternTypes.h"

#include <algorithm>

#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

template <class T, class U>
bool listed(const std::vector<T>& list, U x) noexcept {
  return std::find(list.begin(), list.end(), static_cast<T>(x)) != list.end();
}

}  // namespace

bool PTypePattern::match(const PNode& node, PMatcherContext&) const { return listed(types_, node.type()); }

bool PTypePattern::canOccur(const PDagTypeCounts& counts) const {
  return std::any_of(types_.begin(), types_.end(), [&](NodeKind t) { return counts.typeCount(t) > 0; });
}

bool PNotTypePattern::match(const PNode& node, PMatcherContext&) const { return !listed(types_, node.type()); }

bool PNotTypePattern::canOccur(const PDagTypeCounts&) const { return true; }

bool PTypeAndSubValueTypePattern::match(const PNode& node, PMatcherContext&) const {
  return listed(typeKeys_, typeKeyOf(node.type(), node.subValueType()));
}

bool PTypeAndSubValueTypePattern::canOccur(const PDagTypeCounts& counts) const {
  return std::any_of(typeKeys_.begin(), typeKeys_.end(), [&](std::uint16_t k) { return counts.typeKeyCount(k) > 0; });
}

bool PValueTypePattern::match(const PNode& node, PMatcherContext&) const {
  return listed(valueTypes_, nodeValueTypeOf(node.type()));
}

bool PValueTypePattern::canOccur(const PDagTypeCounts& counts) const {
  return std::any_of(valueTypes_.begin(), valueTypes_.end(),
                     [&](NodeValueType v) { return counts.valueTypeCount(static_cast<unsigned>(v)) > 0; });
}

bool PSubValueTypePattern::match(const PNode& node, PMatcherContext&) const {
  return listed(subValueTypes_, node.subValueType());
}

bool PSubValueTypePattern::canOccur(const PDagTypeCounts& counts) const {
  return std::any_of(subValueTypes_.begin(), subValueTypes_.end(),
                     [&](SubValueType s) { return counts.subValueTypeCount(s) > 0; });
}

}  // namespace vorlan
