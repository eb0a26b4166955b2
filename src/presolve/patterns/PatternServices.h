// Services the recognisers of higher layers share on top of the pattern
// framework: the comparison builders not covered by PatternBuilders.h, the
// integer value of a constant leaf, the compact form of a value list, and
// two readers of element reads whose indices are affine in running terms.
//
// The affine readers differ from the table matchers of TableMatchers.h in
// what an index may be: there every index operand is a term itself or a
// fixed value; here an index is any linear combination of the terms with
// integer coefficients and a constant (sums, scalar sums and one-operand
// products of terms, constants and resolved leaves), possibly looking a
// value up in an integer constant array. Every computed index is tested
// against the array it selects from before it is used, and arithmetic that
// leaves int64 ends the reading instead of wrapping.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/datasets/CompactArray.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/TableMatchers.h"

namespace vorlan {

// --- Comparison builders ---

// a <= b written either way round: leq or double_leq over (a, b), or geq or
// double_geq over (b, a); the direct form is tried first.
POrPattern eitherOrientationPattern11(const PAndPattern& a, const PAndPattern& b);
// a > b written either way round: gt or double_gt over (a, b), or lt or
// double_lt over (b, a); the direct form is tried first.
POrPattern eitherOrientationPattern9(const PAndPattern& a, const PAndPattern& b);
// a != b with the operands in either order: neq or double_neq whose operands
// match (a, b) or, failing that, (b, a).
PAndPattern eitherOrderPattern16(const PAndPattern& a, const PAndPattern& b);

// --- Values ---

// The value of a constant node of bool or int type; INT64_MIN for any other
// node (and for a NaN constant).
std::int64_t intConstantValueOf(PNode node) noexcept;
// The step form of these values: one run per maximal block of equal
// neighbours, the sentinel (length, 0), the prefix sums and the value range.
CompactArray<std::int64_t> compactArrayFromValues(std::span<const std::int64_t> values);

// --- Linear index expressions ---

// An index read as sum(coefficients[t] * term t) + constant.
struct LinearIndex {
  std::vector<std::int64_t> coefficients;  // parallel to the terms
  std::int64_t constant = 0;
};

// The integer value of a node that is neither a term nor an integer
// constant; INT64_MIN (or an empty function) means it has none.
using NodeIntValue = std::function<std::int64_t(PNode)>;

// The element node of an array node at a non-negative index; the empty node
// when there is none (the function checks the bound). An empty function
// selects operand `index` of the array when it exists.
using ElementNodeFunction = std::function<PNode(PNode array, std::int64_t index)>;

// Reads `e` as a linear combination of `terms`. A nested lookup into an
// integer constant array is not linear and is refused here (the readers
// below evaluate it instead). nullopt when e uses another leaf without a
// value, a non-integral coefficient or a value that does not fit int64.
std::optional<LinearIndex> readLinearIndex(PNode e, std::span<const PNode> terms, const NodeIntValue& resolve);

// The values of a bool or int element read while one index term runs over
// a range and the other terms are held at the start of theirs.
class AffineSumTermsMatch {
public:
  // `at` is an `at` node of bool or int values; `terms` names the running
  // nodes with their ranges [begin, end); `resolve` gives the value of every
  // other index leaf. Every index operand must be read as a linear index of
  // the terms, and every term must be used by some index.
  AffineSumTermsMatch(PNode at, std::vector<TermRange> terms, NodeIntValue resolve);

  bool valid() const noexcept { return valid_; }
  const std::vector<LinearIndex>& indices() const noexcept { return indices_; }

  // The element values, one per value of the free term (the first whose
  // range holds other than exactly one value; the last term when all are
  // singletons) over its range, in order. False with `values` empty when an
  // element is not an integer constant or an index leaves its array.
  bool match(std::vector<std::int64_t>& values) const;
  // The element value for these term values (parallel to the terms);
  // INT64_MIN when there is none.
  std::int64_t valueAt(std::span<const std::int64_t> termValues) const;
  // The element read as a step function of term `running` over [0, horizon)
  // with every other term held at the start of its range; nullopt when a
  // value cannot be read.
  std::optional<CompactArray<std::int64_t>> stepFunction(std::size_t running, std::int64_t horizon) const;

private:
  PNode at_;
  std::vector<TermRange> terms_;
  NodeIntValue resolve_;
  std::vector<LinearIndex> indices_;  // one per index operand
  bool valid_ = false;
};

// The elements of an element read whose indices are affine expressions of a
// single function argument, for given values of the argument. An index may
// look a value up in an integer constant array (a chain of element reads),
// and several indices select through an array of arrays.
class AffineAtSumMatch {
public:
  // Integer reading: `at` is an `at` of bool or int values. `intValue`
  // gives the value of an element node of a non-constant array and of an
  // index leaf that is neither the argument nor an integer constant;
  // `elementNode` the element node of an array at an index.
  AffineAtSumMatch(PNode at, PNode argument, NodeIntValue intValue, ElementNodeFunction elementNode);
  // Node reading: `at` is an `at`, `at_scalar_array` or `at_interval` over
  // an array of nodes (decisions, expressions or intervals).
  static AffineAtSumMatch forElementNodes(PNode at, PNode argument, NodeIntValue intValue,
                                          ElementNodeFunction elementNode);

  bool valid() const noexcept { return valid_; }

  // The element value when the argument equals i: the constant element of a
  // constant table, else the integer value of the element node; INT64_MIN
  // when it cannot be read (or for a reader built for element nodes).
  std::int64_t collectTerms(std::int64_t i) const;
  // The element node the read designates when the argument equals i; the
  // empty node when it cannot be resolved (constant tables have no element
  // nodes).
  PNode buildNode(std::int64_t i) const;

private:
  AffineAtSumMatch() = default;
  bool prepare(bool integerReading);
  // The value of an index expression for argument value i; INT64_MIN when
  // it has none.
  std::int64_t indexValue(PNode e, std::int64_t i) const;
  PNode elementOf(PNode array, std::int64_t index) const;

  PNode at_;
  PNode argument_;
  NodeIntValue intValue_;
  ElementNodeFunction elementNode_;
  bool valid_ = false;
};

}  // namespace vorlan
