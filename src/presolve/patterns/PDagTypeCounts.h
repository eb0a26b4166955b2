// Statistics of one presolve graph that decide, before any node is visited,
// which rules and pattern branches can match at all: how many nodes there
// are of each type, value class, sub value type and type key, and the
// largest operand and parent counts.
//
// The counts describe the graph at the moment they were taken; a caller may
// take them once and hand copies to several matchers of the same graph.
#pragma once

#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/domains/PDataSetManagerTable.h"  // SubValueType

namespace vorlan {

class PDag;

// The key of a (type, sub value type) pair: the sub value type in the high
// byte, the type in the low byte.
inline constexpr std::uint16_t typeKeyOf(NodeKind type, SubValueType subValueType) noexcept {
  return static_cast<std::uint16_t>((static_cast<unsigned>(subValueType) << 8) | type);
}

struct PDagTypeCounts {
  // Invariant: each vector is as long as its largest index present + 1, so
  // a graph without nodes has four empty vectors. An index at or past the
  // end counts zero nodes.
  std::vector<std::int32_t> perType;          // by node type
  std::vector<std::int32_t> perValueType;     // by NodeValueType of the type
  std::vector<std::int32_t> perSubValueType;  // by sub value type
  std::vector<std::int32_t> perTypeKey;       // by typeKeyOf
  std::uint32_t maxOperandCount = 0;
  std::uint32_t maxParentCount = 0;  // saturated at UINT32_MAX

  // The counts of a graph without nodes.
  PDagTypeCounts() = default;
  // Counts every node of the graph.
  explicit PDagTypeCounts(const PDag& dag);

  std::int32_t typeCount(unsigned type) const noexcept { return at(perType, type); }
  std::int32_t valueTypeCount(unsigned valueType) const noexcept { return at(perValueType, valueType); }
  std::int32_t subValueTypeCount(unsigned subValueType) const noexcept { return at(perSubValueType, subValueType); }
  std::int32_t typeKeyCount(unsigned key) const noexcept { return at(perTypeKey, key); }

 private:
  static std::int32_t at(const std::vector<std::int32_t>& v, unsigned i) noexcept { return i < v.size() ? v[i] : 0; }
};

}  // namespace vorlan
