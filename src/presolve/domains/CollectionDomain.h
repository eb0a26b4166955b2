// Domains of collection-valued nodes: lists, sets, the collection picked
// from an array or family of collections, and computed sets (unions,
// intersections, distinct values).
//
// A collection holds element values taken from 0 .. n - 1. CollectionDomain
// is the interface every collection domain answers: the range of its number
// of elements (count) and, for the decision collections (ListDomain,
// SetDomain), which values are certainly in, certainly out, and at which
// list positions. Its defaults are the answers of a class that knows only
// the count: nothing is in, out or positioned, and information about values
// cannot be recorded (the recording operations then return true).
//
// Two classes know only the count: AtCollectionDomain (a collection picked
// from an array of collections, which still knows the size n of its value
// space) and CountableSetDomain (a computed set, which does not).
//
// Conversion into another kind (convertInto) is shared by every collection
// class: the count goes to any target that has a size (collections,
// intervals, countable arrays), the value statuses and positions to
// collection targets only; whatever a target cannot hold is reported lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/domains/PDomain.h"

namespace vorlan {

// A list value known to stand at a position.
struct ValuePosition {
  std::int64_t value = 0;
  std::int64_t position = 0;

  friend bool operator==(const ValuePosition&, const ValuePosition&) = default;
};

// True for the classes derived from CollectionDomain.
constexpr bool isCollectionDomainKind(PDomainKind kind) noexcept {
  return kind == PDomainKind::List || kind == PDomainKind::Set || kind == PDomainKind::AtCollection ||
         kind == PDomainKind::CountableSet;
}

class CollectionDomain : public PDomain {
public:
  using PDomain::PDomain;

  // count = count ∩ x; notifies the listeners with `node` when it changed.
  virtual void restrictCount(PNode node, DoubleInterval x) = 0;
  // The possible numbers of elements.
  virtual DoubleInterval count() const = 0;
  // Every value 0 .. n - 1 is certainly in.
  virtual bool certainlyContainsAll() const = 0;
  // Value v was both required and excluded.
  virtual bool isInvalid(std::int64_t) const { return false; }
  // Nothing is recorded about value v.
  virtual bool isUndecided(std::int64_t v) const = 0;

  // The recording operations narrow the domain of `node` and notify its
  // listeners once when they changed it. They return true when this class
  // cannot record such information at all (never because the collection
  // became inconsistent, which shows through isEmpty).
  virtual bool addInAll(PNode, const std::vector<std::int64_t>&) { return true; }
  virtual bool addIn(PNode, std::int64_t) { return true; }
  virtual bool setPositions(PNode, const std::vector<ValuePosition>&) { return true; }
  virtual bool setPosition(PNode, std::int64_t, std::int64_t) { return true; }
  virtual bool addOutAll(PNode, const std::vector<std::int64_t>&) { return true; }
  virtual bool addOut(PNode, std::int64_t) { return true; }

  // The values certainly in and certainly out; either pointer may be null.
  virtual void inOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const = 0;
  // The same, each list ascending.
  virtual void sortedInOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const = 0;
  // The values whose list position is known (the classes without positions
  // leave the vector untouched).
  virtual void positionedValues(std::vector<ValuePosition>&) const {}
  // When the value at position p is known, stores it in v and returns true.
  virtual bool valueAtPosition(std::int64_t, std::int64_t&) const { return false; }
  // count says more than the full count range of the class.
  virtual bool countIsRestricted() const = 0;
  // Per-value knowledge has been recorded.
  virtual bool hasValueStatuses() const { return false; }
  // Some value is certainly in.
  virtual bool hasIn() const { return false; }
  // List positions have been recorded.
  virtual bool hasPositions() const { return false; }
  virtual bool isIn(std::int64_t) const { return false; }
  virtual bool isOut(std::int64_t) const { return false; }
  // The positions value v may occupy.
  virtual DoubleInterval positionRange(std::int64_t v) const;

  // The conversion described in the file comment.
  bool convertInto(PNode target, PDomain& targetDomain) override;

  // certainlyContainsAll() or isIn(v).
  bool certainlyContains(std::int64_t v) const;
  // The collection is certainly empty, or isOut(v).
  bool certainlyExcludes(std::int64_t v) const;
  // The domain says something about individual values.
  bool hasValueInformation() const;
  // The values the index of v in the collection can take, -1 meaning
  // absent.
  DoubleInterval indexRange(std::int64_t v) const;

protected:
  CollectionDomain(const CollectionDomain&) = default;
  CollectionDomain& operator=(const CollectionDomain&) = default;
};

// The domain of at_list and at_set nodes: the count of a collection whose
// values come from 0 .. domainSize - 1.
class AtCollectionDomain final : public CollectionDomain {
public:
  // domainSize 0, count [0, 0].
  explicit AtCollectionDomain(PDomainManager& manager) noexcept : CollectionDomain(manager) {}
  AtCollectionDomain(const AtCollectionDomain&) = default;
  AtCollectionDomain& operator=(const AtCollectionDomain&) = default;

  // "{ count = C }".
  std::string toString() const override;
  bool isEmpty() const override { return count_.isEmpty(); }
  PDomainKind kind() const override { return PDomainKind::AtCollection; }
  // Compares the counts only.
  bool includes(const PDomain& other) const override;
  bool equals(const PDomain& other) const override;
  void intersectWith(PNode node, const PDomain& other) override;

  void restrictCount(PNode node, DoubleInterval x) override;
  DoubleInterval count() const override { return count_; }
  // count is non-empty and its lower end reaches domainSize.
  bool certainlyContainsAll() const override;
  bool isUndecided(std::int64_t) const override { return false; }
  // All values in when certainlyContainsAll, all out when the count is at
  // most 0, else none.
  void inOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const override;
  void sortedInOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const override;
  // count differs from [0, domainSize] ([1, -1] when domainSize < 0).
  bool countIsRestricted() const override;

  // Empties the count and notifies the listeners with `node` when it was
  // not empty yet.
  void makeEmpty(PNode node);

  // The full domain over `domainSize` values: count [0, domainSize], or
  // [1, -1] when domainSize < 0.
  void init(std::int64_t domainSize) noexcept;
  // createFull: init with like's size.
  void makeFull(const AtCollectionDomain& like) noexcept { init(like.domainSize_); }

  std::int64_t domainSize() const noexcept { return domainSize_; }

private:
  std::int64_t domainSize_ = 0;  // n: the values are 0 .. n - 1
  DoubleInterval count_{0, 0};
};

// The domain of intersection, union, distinct and fun_distinct nodes: only
// the count of a computed set, which lists no values.
class CountableSetDomain final : public CollectionDomain {
public:
  // count [0, +inf].
  explicit CountableSetDomain(PDomainManager& manager) noexcept;
  CountableSetDomain(const CountableSetDomain&) = default;
  CountableSetDomain& operator=(const CountableSetDomain&) = default;

  // "{ count = C }".
  std::string toString() const override;
  bool isEmpty() const override { return count_.isEmpty(); }
  PDomainKind kind() const override { return PDomainKind::CountableSet; }
  bool includes(const PDomain& other) const override;
  bool equals(const PDomain& other) const override;
  void intersectWith(PNode node, const PDomain& other) override;

  void restrictCount(PNode node, DoubleInterval x) override;
  DoubleInterval count() const override { return count_; }
  bool certainlyContainsAll() const override { return false; }
  bool isUndecided(std::int64_t) const override { return true; }
  // Lists nothing: both vectors are left as they are.
  void inOutValues(std::vector<std::int64_t>*, std::vector<std::int64_t>*) const override {}
  void sortedInOutValues(std::vector<std::int64_t>*, std::vector<std::int64_t>*) const override {}
  // count does not contain [0, +inf].
  bool countIsRestricted() const override;

  // createFull is the default state.
  void makeFull(const CountableSetDomain&) noexcept;

private:
  DoubleInterval count_;
};

using AtCollectionDomainManager = TypedDomainManager<AtCollectionDomain>;
using CountableSetDomainManager = TypedDomainManager<CountableSetDomain>;

namespace collection_detail {

// r = r ∩ x, an empty result written [1, -1] (so an empty r stays as it
// is); returns whether an end moved.
bool intersectCount(DoubleInterval& r, DoubleInterval x) noexcept;

// Whether a non-empty count interval can hold `domainSize` elements or
// more; a size given as the undefined code never is.
bool countReachesSize(DoubleInterval count, std::int64_t domainSize) noexcept;

// [0, n] as doubles, [1, -1] when n < 0.
DoubleInterval fullCount(std::int64_t domainSize) noexcept;

// "{ count = C }".
std::string countText(DoubleInterval count);

}  // namespace collection_detail

}  // namespace vorlan
