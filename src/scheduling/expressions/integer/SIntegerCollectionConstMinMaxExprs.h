// The minimum and the maximum of constant values over the elements of a
// collection: R = min (or max) of A[e] over the elements e of a set or a
// list variable. R is optional, present exactly when the collection is not
// empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

template <class T>
class SConstantArray;
class SListVar;
class SSetVar;

// Max false: the minimum; true: the maximum. The collection's universe
// must not exceed the array (every element has its value).
template <class C, bool Max>
class SIntegerCollectionConstExtremumExpr final : public SIntegerRangeExpr {
 public:
  SIntegerCollectionConstExtremumExpr(SModel& model, C* collection, SConstantArray<long long>* array);

  int exprKind() const override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override { propagateAll(); }
  // The whole propagation from the collection's states and R's domain.
  void propagateAll();

  C* collection;
  SConstantArray<long long>* array;

 private:
  std::uint32_t elementCount() const;
  bool required(std::uint32_t e) const;
  bool excluded(std::uint32_t e) const;
};

template <class C>
using SIntegerMinCollectionConstExpr = SIntegerCollectionConstExtremumExpr<C, false>;
template <class C>
using SIntegerMaxCollectionConstExpr = SIntegerCollectionConstExtremumExpr<C, true>;

extern template class SIntegerCollectionConstExtremumExpr<SSetVar, false>;
extern template class SIntegerCollectionConstExtremumExpr<SListVar, false>;
extern template class SIntegerCollectionConstExtremumExpr<SSetVar, true>;
extern template class SIntegerCollectionConstExtremumExpr<SListVar, true>;

}  // namespace vorlan
