// Domains of array-valued nodes: arrays built from operands, arrays computed
// by a function over a range, sorted arrays, arrays of arrays, arrays of
// intervals, and the sub-arrays that `at` nodes pick from them.
//
// Every array domain knows whether an element of the array may fail
// (failable_sub_child). True carries no information; the flag only goes
// from true to false, after which reads from the array are known safe.
// CountableArrayDomain adds the range of the number of elements;
// the multi-dimension domains add a lower bound on the number of elements
// at each nesting depth (min_ranges, depth 0 the array itself, missing
// depths counting 0), and IntervalArrayDomain one IntervalBounds record that
// holds for every element.
//
// Conversions carry the flag to array targets, the sizes to every target
// that has a size (collections, intervals, countable and multi-dimension
// arrays), and report what the target cannot express as lost: an upper
// limit of a count into min_ranges, minimum sizes below depth 0 into a
// flat size, and the element record of an interval array anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/PDomain.h"

namespace vorlan {

// True for the classes derived from ArrayDomain.
constexpr bool isArrayDomainKind(PDomainKind kind) noexcept {
  return kind == PDomainKind::ArrayOfArrays || kind == PDomainKind::ValueArray ||
         kind == PDomainKind::CountableArray || kind == PDomainKind::IntervalArray;
}

// True for the classes derived from MultiDimensionArrayDomain.
constexpr bool isMultiDimensionArrayDomainKind(PDomainKind kind) noexcept {
  return kind == PDomainKind::ArrayOfArrays || kind == PDomainKind::IntervalArray;
}

class ArrayDomain : public PDomain {
public:
  bool failableSubChild() const noexcept { return failableSubChild_; }
  // Records that no element can fail; notifies the listeners with `node`
  // when the flag was still set.
  void clearFailableSubChild(PNode node);
  // Carries "no element can fail" onto `targetDomain` of `target`: an array
  // target has its flag cleared; interval and collection targets have no
  // failable elements to speak of. Returns true when the information is
  // lost (any other target); false when this flag is set, as there is
  // nothing to carry.
  bool transferFailableSubChild(PNode target, PDomain& targetDomain) const;

protected:
  explicit ArrayDomain(PDomainManager& manager) noexcept : PDomain(manager) {}
  ArrayDomain(const ArrayDomain&) = default;
  ArrayDomain& operator=(const ArrayDomain&) = default;

  // "failable_sub_child = true|false".
  std::string flagText() const;
  // False when this flag is clear and other's set.
  bool flagIncludes(const ArrayDomain& other) const noexcept { return failableSubChild_ || !other.failableSubChild_; }
  // Clears the flag when other's is clear; returns whether it changed.
  bool intersectFlag(const ArrayDomain& other) noexcept;
  void resetFlag() noexcept { failableSubChild_ = true; }

private:
  bool failableSubChild_ = true;
};

class MultiDimensionArrayDomain : public ArrayDomain {
public:
  const std::vector<std::int64_t>& minRanges() const noexcept { return minRanges_; }
  // Raises min_ranges entry by entry to `ranges` (lengthening it with zeros
  // as needed); notifies the listeners with `node` when an entry grew.
  void raiseMinRanges(PNode node, const std::vector<std::int64_t>& ranges);

protected:
  explicit MultiDimensionArrayDomain(PDomainManager& manager) noexcept : ArrayDomain(manager) {}
  MultiDimensionArrayDomain(const MultiDimensionArrayDomain&) = default;
  MultiDimensionArrayDomain& operator=(const MultiDimensionArrayDomain&) = default;

  // "failable_sub_child = F, min_ranges = [a, b, ...".
  std::string flagAndRangesText() const;
  // Every padded entry of other's min_ranges is at least this one's.
  bool minRangesCover(const MultiDimensionArrayDomain& other) const noexcept;
  bool minRangesEqual(const MultiDimensionArrayDomain& other) const noexcept;
  // raiseMinRanges without notification; returns whether an entry grew.
  bool raiseMinRangesSilently(const std::vector<std::int64_t>& ranges);
  // The shared conversion of both classes: the flag, then the minimum
  // sizes when one is positive.
  bool convertMultiDimension(PNode target, PDomain& targetDomain) const;
  void clearMinRanges() noexcept { minRanges_.clear(); }

private:
  bool transferMinimumSizes(PNode target, PDomain& targetDomain) const;

  std::vector<std::int64_t> minRanges_;  // entry d: least number of elements at depth d
};

// The domain of array, at_scalar_array and at_fun_array nodes: the flag
// only.
class ValueArrayDomain final : public ArrayDomain {
public:
  explicit ValueArrayDomain(PDomainManager& manager) noexcept : ArrayDomain(manager) {}
  ValueArrayDomain(const ValueArrayDomain&) = default;
  ValueArrayDomain& operator=(const ValueArrayDomain&) = default;

  // "{ failable_sub_child = F }".
  std::string toString() const override;
  bool isEmpty() const override { return false; }
  PDomainKind kind() const override { return PDomainKind::ValueArray; }
  bool includes(const PDomain& other) const override;
  bool equals(const PDomain& other) const override;
  void intersectWith(PNode node, const PDomain& other) override;
  // The flag transfer.
  bool convertInto(PNode target, PDomain& targetDomain) override;

  // createFull is the default state.
  void makeFull(const ValueArrayDomain&) noexcept { resetFlag(); }
};

// The domain of fun_array, pure_fun_array, array_fun_array and sort nodes:
// the flag and the range of the number of elements.
class CountableArrayDomain final : public ArrayDomain {
public:
  // count [0, +inf].
  explicit CountableArrayDomain(PDomainManager& manager) noexcept;
  CountableArrayDomain(const CountableArrayDomain&) = default;
  CountableArrayDomain& operator=(const CountableArrayDomain&) = default;

  // "{ failable_sub_child = F, count = C }".
  std::string toString() const override;
  bool isEmpty() const override { return count_.isEmpty(); }
  PDomainKind kind() const override { return PDomainKind::CountableArray; }
  bool includes(const PDomain& other) const override;
  bool equals(const PDomain& other) const override;
  void intersectWith(PNode node, const PDomain& other) override;
  // The flag transfer, then, unless count is exactly [0, +inf], the count:
  // into a collection or interval as its count, into a multi-dimension
  // array as the least size at depth 0 (an upper limit is lost).
  bool convertInto(PNode target, PDomain& targetDomain) override;

  DoubleInterval count() const noexcept { return count_; }
  // count = count ∩ x; notifies the listeners with `node` when an end
  // moved. An empty count stays as it is.
  void restrictCount(PNode node, DoubleInterval x);

  // createFull is the default state.
  void makeFull(const CountableArrayDomain&) noexcept;

private:
  bool transferCount(PNode target, PDomain& targetDomain) const;

  DoubleInterval count_;
};

// The domain of array_of_arrays and at_array_of_arrays nodes.
class ArrayOfArraysDomain final : public MultiDimensionArrayDomain {
public:
  explicit ArrayOfArraysDomain(PDomainManager& manager) noexcept : MultiDimensionArrayDomain(manager) {}
  ArrayOfArraysDomain(const ArrayOfArraysDomain&) = default;
  ArrayOfArraysDomain& operator=(const ArrayOfArraysDomain&) = default;

  // "{ failable_sub_child = F, min_ranges = [a, b] }".
  std::string toString() const override;
  bool isEmpty() const override { return false; }
  PDomainKind kind() const override { return PDomainKind::ArrayOfArrays; }
  bool includes(const PDomain& other) const override;
  bool equals(const PDomain& other) const override;
  void intersectWith(PNode node, const PDomain& other) override;
  bool convertInto(PNode target, PDomain& targetDomain) override { return convertMultiDimension(target, targetDomain); }

  // createFull is the default state.
  void makeFull(const ArrayOfArraysDomain&) noexcept;
};

// The domain of interval_array and at_interval_array nodes: min_ranges and
// one record that holds for every element.
class IntervalArrayDomain final : public MultiDimensionArrayDomain {
public:
  // Element record full.
  explicit IntervalArrayDomain(PDomainManager& manager) noexcept
      : MultiDimensionArrayDomain(manager), elementBounds_(IntervalBounds::full()) {}
  IntervalArrayDomain(const IntervalArrayDomain&) = default;
  IntervalArrayDomain& operator=(const IntervalArrayDomain&) = default;

  // "{ failable_sub_child = F, min_ranges = [a, b], start = S, end = E,
  // length = L, count = C, void = V }".
  std::string toString() const override;
  bool isEmpty() const override { return elementBounds_.isEmpty(); }
  PDomainKind kind() const override { return PDomainKind::IntervalArray; }
  bool includes(const PDomain& other) const override;
  bool equals(const PDomain& other) const override;
  void intersectWith(PNode node, const PDomain& other) override;
  // The multi-dimension conversion; the element record has no counterpart
  // in any other kind, so the result is always true (lost).
  bool convertInto(PNode target, PDomain& targetDomain) override;

  const IntervalBounds& elementBounds() const noexcept { return elementBounds_; }
  // Intersects the element record with `bounds` (IntervalBounds::empty()
  // empties it); notifies the listeners with `node` when it changed.
  void restrictElementBounds(PNode node, const IntervalBounds& bounds);

  // createFull is the default state.
  void makeFull(const IntervalArrayDomain&) noexcept;

private:
  IntervalBounds elementBounds_;
};

using ValueArrayDomainManager = TypedDomainManager<ValueArrayDomain>;
using CountableArrayDomainManager = TypedDomainManager<CountableArrayDomain>;
using ArrayOfArraysDomainManager = TypedDomainManager<ArrayOfArraysDomain>;
using IntervalArrayDomainManager = TypedDomainManager<IntervalArrayDomain>;

}  // namespace vorlan
