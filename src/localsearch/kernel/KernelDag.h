// The flat, read-only model of the expression graph on which the local
// search evaluates moves. Every per-node field is a column indexed by the
// node index; children are compressed rows.
//
// This holds the columns the node handlers read: kinds, value types and
// classes, bounds, the failable set, the extra word, the constraint index,
// the children rows and the former decisions. The columns are public and
// filled by whoever builds the model; once built they are never modified
// while an evaluation context uses the model.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorlan {

using NodeIndex = std::uint32_t;

// A set of node indices over 32-bit words: bit i in word i / 32 at position
// i mod 32. Invariant: words.size() == (bitCount + 31) / 32.
struct KernelBitset {
  std::vector<std::uint32_t> words;
  std::uint32_t bitCount = 0;

  void resize(std::uint32_t n) {
    words.assign((static_cast<std::size_t>(n) + 31) / 32, 0);
    bitCount = n;
  }
  bool test(std::uint32_t i) const noexcept { return (words[i >> 5] >> (i & 31)) & 1u; }
  void set(std::uint32_t i) noexcept { words[i >> 5] |= 1u << (i & 31); }
  void reset(std::uint32_t i) noexcept { words[i >> 5] &= ~(1u << (i & 31)); }
};

class KernelDag {
public:
  // Value types of scalar nodes.
  static constexpr std::uint8_t kBooleanType = 0;
  static constexpr std::uint8_t kIntegerType = 1;
  static constexpr std::uint8_t kFloatType = 2;

  std::uint32_t nbNodes = 0;
  std::vector<NodeIndex> formerDecisions;  // scalar decisions that became expressions in presolve
  std::vector<std::int32_t> constraintIndex;  // position in the constraint list, or -1
  std::vector<double> minBound;
  std::vector<double> maxBound;
  KernelBitset failable;                  // may be undefined (NaN) without being violated
  std::vector<std::uint8_t> valueClass;   // NodeValueType of the kind: 0 scalar, ...
  std::vector<std::uint8_t> valueType;    // 0 boolean, 1 integer, 2 float
  std::vector<std::uint64_t> extra;       // a constant's double, or a structure pointer
  std::vector<std::uint8_t> kind;
  std::vector<std::uint32_t> childStart;  // n + 1 entries; row i is [childStart[i], childStart[i+1])
  std::vector<NodeIndex> children;

  std::span<const NodeIndex> childrenOf(NodeIndex node) const noexcept {
    return {children.data() + childStart[node], children.data() + childStart[node + 1]};
  }
  std::uint32_t nbChildren(NodeIndex node) const noexcept { return childStart[node + 1] - childStart[node]; }
  NodeIndex child(NodeIndex node, std::uint32_t position) const noexcept {
    return children[childStart[node] + position];
  }
  bool isFailable(NodeIndex node) const noexcept { return failable.test(node); }
  // The extra word of a constant (or of an n-ary node's constant term).
  double extraAsDouble(NodeIndex node) const noexcept;

  // Membership in the category of former decisions. The set is rebuilt from
  // `formerDecisions` by indexFormerDecisions().
  bool isFormerDecision(NodeIndex node) const noexcept { return formerDecisionSet_.test(node); }
  void indexFormerDecisions();

  // "Constraint:" when the node is a constraint, the kind name, and for a
  // scalar node " [bounds: lo, hi]" with default stream formatting:
  // "integer [bounds: 0, 10]".
  std::string describeNode(NodeIndex node) const;

private:
  KernelBitset formerDecisionSet_;
};

}  // namespace vorlan
