// Index expressions over a small collection: the services the scheduling
// detections share to turn per-task data, written as array accesses whose
// index depends on an element of a list or set, into one node or one number
// per task.
//
// Vocabulary:
//   - the current collection C: a `list` or `set` node, or the empty
//     handle. Within a collection family, a `find` over that family is
//     taken to designate C (it evaluates to C's position in the family);
//   - the anchor a: the node whose value v runs over 0 .. n-1 (a lambda
//     argument running over C's values, or the list element itself);
//   - an access: an `at` node, operand 0 the array, operands 1 .. m the
//     index operands, outermost first. Operand k of an array node is its
//     k-th element (a row of an `array_of_arrays`);
//   - a constant integer array: a `const_array` or `compact_array` of sub
//     value type bool or int. It has no element nodes; its values are read
//     by position.
//
// Every operation reports failure by its result (false, std::nullopt or an
// empty optional) and throws nothing: the caller drops the match it was
// validating. An index below 0 or not below the operand count (or the
// array's length) is a failure, never clamped. Constants, a sum's constant
// part and array values are read with the saturating conversion (NaN gives
// INT64_MIN, beyond the range the extremes).
//
// Unrolling walks the access once per anchor value and evaluates every
// index expression again each time; constant arrays are read in place, no
// node is created.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

// --- Pattern building blocks ---------------------------------------------
// "Integer" below takes sub value type bool or int.

// An access into an array whose index terms are matched one to one by
// `required` and every other term by `free`. The node is an `at`,
// `at_interval` or `at_scalar_array`; its index terms are its index
// operands, an index operand that is itself an integer lookup into an
// `array_of_arrays`, `const_array`, `compact_array` or `interval_array`
// contributing that lookup's own index terms instead (recursively). With
// two required patterns or more the array must be an `array_of_arrays`.
// `element` (may be null) must hold for every element node of the
// innermost arrays, `innermost` (may be null) for each innermost array
// itself. Several pairings are tried depth first, each on its own copy of
// the context: only the captures of the pairing that succeeds remain.
class IndexedAccessPattern final : public PPattern {
public:
  IndexedAccessPattern(PPatternPtr element, PPatternPtr free, std::vector<PPatternPtr> required,
                       PPatternPtr innermost = nullptr);

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;

private:
  PPatternPtr element_;
  PPatternPtr free_;
  std::vector<PPatternPtr> required_;
  PPatternPtr innermost_;
};

// A boolean or integer decision, or else an integer constant.
POrPattern indexDecisionPattern();
// A free index term, the first that matches of: an integer constant; a
// `find` whose operands are a family matching `family` (null: any
// `collection_family`) and an integer constant; an integer `sum` whose
// single operand is such a `find`.
POrPattern freeIndexTermPattern(const PPatternPtr& family = nullptr);
// An element of a constant integer array chosen by free index terms only.
IndexedAccessPattern constantTableEntryPattern(const PPatternPtr& family = nullptr);
// An index term, the first that matches of: indexDecisionPattern; an
// integer `sum` whose single operand matches it; constantTableEntryPattern;
// an integer `sum` whose single operand matches that; an integer `sum` of
// exactly one operand of each, in either order. A sum with a single operand
// stands for that operand plus the sum's constant part.
POrPattern indexTermPattern(const PPatternPtr& family = nullptr);

// A list or set node whose DomainSizeDataSet holds a domain size below
// `maxCollectionSize`.
bool isSmallCollection(PNode node, std::uint32_t maxCollectionSize);
// The same for a list node only.
bool isSmallList(PNode node, std::uint32_t maxCollectionSize);

// A `const_array` or `compact_array` of sub value type bool or int.
bool isConstantIntArray(PNode node);

// The integer an index expression evaluates to, given the current
// collection (possibly empty): a constant, an access into constant arrays
// with determined indices, a sum of such (plus its constant part), or a
// `find` over a family holding C (C's position among the family's
// operands). Nullopt (undetermined) for an empty node, a float node and
// every other expression.
std::optional<std::int64_t> indexValue(PNode e, PNode collection);
// indexValue with the anchor taking value v: a sum operand that is the
// anchor adds v, and an integer access may also be resolved through the
// anchor (constantArrayValueAt, then the element node elementNodeAt
// designates, evaluated in turn).
std::optional<std::int64_t> indexValueAt(PNode e, PNode collection, PNode anchor, std::int64_t v);

// For e = at(array, x1 .. xm) with every index determined (indexValue):
// the element of the constant integer array reached.
std::optional<std::int64_t> constantArrayValue(PNode e, PNode collection);
// For an access where the anchor is one of the index operands: the element
// of the constant integer array reached when the anchor takes value v (the
// other indices by indexValue).
std::optional<std::int64_t> constantArrayValueAt(PNode e, PNode collection, PNode anchor, std::int64_t v);
// The same walk as constantArrayValueAt, ending in an array that is not a
// constant integer array: its element node at the final index.
std::optional<PNode> elementNodeAt(PNode e, PNode collection, PNode anchor, std::int64_t v);

// Whether e evaluates to an integer for every anchor value 0 .. n-1: a
// constant, a sum of the anchor and resolvable terms, a `find` over a
// family holding C, or an integer access that is constant, unrolls to
// constants, or unrolls to resolvable element nodes.
bool isResolvableIndex(PNode e, PNode collection, PNode anchor, std::int64_t n);

// The element node of access e for each anchor value 0 .. n-1, in order.
// The anchor must be an index operand of e; the indices before it and
// after it are evaluated with indexValueAt. With `restricted`, every
// element must be a boolean or integer decision or an integer constant.
// Fails (nullopt) on a constant integer array (it has no element nodes).
std::optional<std::vector<PNode>> unrollElementNodes(PNode e, PNode collection, PNode anchor, std::int64_t n,
                                                     bool restricted);
// The value of access e for each anchor value 0 .. n-1: read from a
// constant integer array, or indexValue of the element node reached.
std::optional<std::vector<std::int64_t>> unrollConstantValues(PNode e, PNode collection, PNode anchor,
                                                              std::int64_t n);

// Whether a task whose start is `start` and end `end` can be taken to end
// no earlier than it starts, from the shapes of the two nodes alone (an
// end decision, a constant end at least the start's lower bound, a sum
// holding the start or whose constant part is at least a constant start,
// an access whose lower bound is at least a constant start).
bool endNotBeforeStart(PNode end, PNode start);
// The duration end - start read from the shapes: 0 for an end decision,
// the constant part of end = start + k, the difference of constants, or of
// a determined access and the start's value. Nullopt when undetermined.
std::optional<std::int64_t> endMinusStart(PNode end, PNode start, PNode collection);

// Tabulates an integer access over ranges of the index operands that vary
// (transition matrices): every other index operand is fixed once by
// indexValue.
class ArrayAccessReader {
public:
  // A varying node is matched by identity among the access's index
  // operands; an operand that is none of them must be determined.
  ArrayAccessReader(PNode access, std::vector<PNode> varying, PNode collection);

  // Every varying node was found among the index operands and every other
  // index operand is determined.
  bool complete() const noexcept { return complete_; }

  // One varying node over [lo, hi): the values of the access for lo .. hi-1
  // in that order. Empty when incomplete, when the reader has not exactly
  // one varying node, or when an index leaves its array.
  std::optional<std::vector<std::int64_t>> readRange(std::int64_t lo, std::int64_t hi) const;
  // Two varying nodes, the first fixed to `first`, the second over
  // [lo, hi): the values along the second. Empty as readRange.
  std::optional<std::vector<std::int64_t>> readRow(std::int64_t first, std::int64_t lo, std::int64_t hi) const;

private:
  // The access's value with varying node k taking values[k].
  std::optional<std::int64_t> valueWith(const std::vector<std::int64_t>& values) const;
  std::optional<std::vector<std::int64_t>> readAlong(std::vector<std::int64_t> values, std::size_t varying,
                                                     std::int64_t lo, std::int64_t hi) const;

  PNode access_;
  PNode collection_;
  std::size_t nbVarying_ = 0;
  // Per index operand: (number of the varying node, -1) or (-1, its value).
  std::vector<std::pair<std::int64_t, std::int64_t>> indices_;
  bool complete_ = false;
};

// Both empty, or the same node, or two integer constants of the same value.
bool sameNodeOrEqualConstant(PNode a, PNode b);

}  // namespace vorlan
