// Reading constant tables through indexing nodes.
//
// An indexing node `at`(A, x1, ..., xk) reads an element of the array A.
// Some indices are terms: nodes that stand for a running value, such as the
// argument of a lambda or a list element selected by it. The caller names
// the terms; an index that computes the same value as a term (a copy of
// the element read again, computeSameValue) is that term; every other
// index must evaluate to a fixed non-negative integer (through the
// caller's index-value function).
//
// SumTermsMatch lists the values the node takes while one term runs over
// its range and the other terms are held at the start of theirs (the first
// term whose range holds more than one value runs; the last one when none
// does). Over a compact array it takes a whole run per lookup.
//
// AtSumMatch checks that the indices are built from the terms, each used
// exactly once, possibly through nested lookups into constant tables, and
// then evaluates the node for any values of the terms: to an integer
// element (T = std::int64_t) or to the element node itself (T = PNode, for
// arrays of decisions, expressions or intervals).
//
// Nothing is thrown: construction reports through valid(), a match through
// its result, an evaluation through INT64_MIN or the empty PNode. No index
// is used before it is tested against the array it selects from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/datasets/CompactArray.h"

namespace vorlan {

// An integer step function over the times 0, 1, 2, ...: runs of equal
// values with their running sums and value range.
using ValueSetState = CompactArray<std::int64_t>;

// A term and the values [begin, end) it runs over. Kept in its own namespace:
// the local search's rule chains have a record of the same name, and two
// classes of one qualified name in one library would share their inline
// members' symbols.
namespace pattern {
struct TermRange {
  PNode term;
  std::int64_t begin = 0;
  std::int64_t end = 0;
};
}  // namespace pattern
using pattern::TermRange;

// The value of an index leaf that is no term; negative means "no value". An
// empty function gives no value.
using IndexValueFunction = std::function<std::int64_t(PNode)>;

// --- Leaf functions ---
// The value of a bool or int constant, saturated to the int64 value space;
// INT64_MIN for a NaN constant and for any other node.
std::int64_t intConstantValue(PNode node) noexcept;
// The value of a constant node as a double; NaN for any other node.
double floatConstantValue(PNode node) noexcept;
// The node is array-valued with bool or int elements and `index` lies within
// it: below the number of values of a const_array or compact_array, below
// the operand count of any other array.
bool indexWithinArray(PNode node, std::int64_t index) noexcept;
// The node itself (the element transform of the finders).
PNode identityNode(PNode node) noexcept;

template <class T>
class SumTermsMatch {
public:
  // T is std::int64_t (the node must be an `at` of bool or int values) or
  // double (an `at` of any value type).
  SumTermsMatch(PNode node, std::vector<PNode> terms, IndexValueFunction indexValue);

  bool valid() const noexcept { return valid_; }

  // The node's values, one per value of the free term in increasing order.
  // `ranges` is parallel to the terms. True on success. On an early end the
  // int64 form with acceptPartial returns true with the values gathered so
  // far; otherwise (and always for double) false with `values` empty.
  bool match(std::span<const TermRange> ranges, bool acceptPartial, std::vector<T>& values);

  // The same values as a step profile (int64 form only); a compact array at
  // the innermost level is copied or sliced, never expanded. No profile on
  // failure; an empty one when a leading fixed index falls outside its
  // array and acceptPartial is set.
  std::optional<ValueSetState> matchProfile(std::span<const TermRange> ranges, bool acceptPartial)
    requires std::is_same_v<T, std::int64_t>;

private:
  void chooseFreeTerm(std::span<const TermRange> ranges);

  PNode node_;
  std::vector<PNode> terms_;
  std::vector<std::int64_t> fixedIndices_;  // per index operand; INT64_MIN unset / free
  std::vector<std::int32_t> termPositions_;  // per index operand; -1 when no term
  bool valid_ = false;
};

template <class T>
class AtSumMatch {
public:
  using ElementFunction = T (*)(PNode);

  // For T = std::int64_t the node must be an `at` of bool or int values;
  // for T = PNode an `at`, `at_scalar_array` or `at_interval`. Only the
  // `term` field of each range is read; the ranges are carried for the
  // caller. A null function pointer gives an empty function.
  AtSumMatch(PNode node, std::vector<TermRange> terms, IndexValueFunction indexValue, ElementFunction elementValue);

  bool valid() const noexcept { return valid_; }
  const std::vector<TermRange>& terms() const noexcept { return terms_; }

  // The element for these term values (parallel to the terms): an integer
  // (INT64_MIN when there is none) for std::int64_t; for PNode the element
  // node after the element function (empty when there is none; constant
  // tables have no element nodes).
  T evaluate(std::span<const std::int64_t> termValues) const;
  // The value of one index expression: a term gives its value, a nested
  // lookup the element of the integer constant array its own evaluated
  // indices select, any other leaf the index-value function's result.
  // Negative when it has none.
  std::int64_t evaluateIndex(PNode e, std::span<const std::int64_t> termValues) const;

private:
  PNode node_;
  std::vector<TermRange> terms_;
  IndexValueFunction indexValue_;
  ElementFunction elementValue_;
  bool valid_ = false;
};

extern template class SumTermsMatch<std::int64_t>;
extern template class SumTermsMatch<double>;
extern template class AtSumMatch<std::int64_t>;
extern template class AtSumMatch<PNode>;

}  // namespace vorlan
