// Membership constraints: an integer takes one of the values of a constant
// array; an element belongs to a collection exactly when a variable is
// present; every element belongs to a collection exactly when its boolean
// is 1.
//
// The array form keeps two support positions in the array's sorted order,
// the smallest allowed value at or above x's minimum and the largest at or
// below its maximum; they only move inward during a descent and are
// rebuilt from x's restored range. An enumerated x is filtered once at
// closing and needs nothing more. The collection forms keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

template <class T>
class SConstantArray;
class SIntegerEnumVar;
class SIntegerVar;
class SIntervalVar;
class SListVar;
class SSetVar;

class SArrayContainsCt final : public SConstraint {
 public:
  static constexpr std::int32_t kNoSupport = 2147483647;

  // Prepares the array's sorted order.
  SArrayContainsCt(SModel& owner, SConstantArray<long long>* a, SIntegerVar* x);

  int classCode() const override { return 22; }
  bool isDynamic() const override { return true; }
  // An enumerated x loses the values the array lacks, and the constraint
  // becomes inactive.
  void finishConstruction() override;
  void restore() override;
  // "c" + id; verbose: the padding, then "contains(<array>, {<x>})".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  // The support positions from x's current bounds; a position not found
  // keeps its value.
  void computeSupport();
  bool propagateIntegerRangeVar();

  SConstantArray<long long>* array;
  SIntegerVar* x;
  std::int32_t supportLow = kNoSupport;
  std::int32_t supportHigh = kNoSupport;
  // x itself when it is enumerated, else null.
  SIntegerEnumVar* enumVar = nullptr;

 private:
  long long valueAt(std::int32_t k) const;
};

// e in the collection exactly when v is present. C is SSetVar or SListVar,
// V is SIntervalVar or SIntegerVar.
template <class C, class V>
class SCollectionContainsPresenceCt final : public SConstraint {
 public:
  SCollectionContainsPresenceCt(SModel& owner, C* collection, std::uint32_t element, V* v);

  int classCode() const override;
  // "c" + id; verbose: the padding, then "contains(<c>, <e>) == p_<v>".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  // v's presence from the element's state.
  bool propagateCollection();
  // The element's state from v's presence.
  bool propagateVariable();

  C* collection;
  std::uint32_t element;
  V* v;
};

// For every element i of the collection, booleans[i] == 1 exactly when i
// belongs to it. C is SSetVar or SListVar.
template <class C>
class SCollectionContainsCt final : public SConstraint {
 public:
  SCollectionContainsCt(SModel& owner, C* collection, const std::vector<SIntegerVar*>& booleans);

  int classCode() const override;
  // "c" + id; verbose: the padding, then "contains(<c>, {<b0>, <b1>, ...})".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  // The booleans of the elements the collection's last notification
  // excluded or required.
  void propagateCollectionPresence();
  // Element i from its boolean b.
  void propagateInteger(SIntegerVar* b, unsigned i);

  C* collection;
  std::vector<SIntegerVar*> booleans;
};

extern template class SCollectionContainsPresenceCt<SSetVar, SIntervalVar>;
extern template class SCollectionContainsPresenceCt<SListVar, SIntervalVar>;
extern template class SCollectionContainsPresenceCt<SSetVar, SIntegerVar>;
extern template class SCollectionContainsPresenceCt<SListVar, SIntegerVar>;
extern template class SCollectionContainsCt<SSetVar>;
extern template class SCollectionContainsCt<SListVar>;

}  // namespace vorlan
