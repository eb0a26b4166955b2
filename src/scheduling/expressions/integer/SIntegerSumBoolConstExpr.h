// Weighted sums of booleans and of collection elements: the result is the
// sum of constant weights over the true elements (a boolean at 1, an
// element required in a set or list), and a cardinality k, the number of
// true elements, bounds how many can be true and is narrowed in return.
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

template <class C>
class SIntegerSumBoolConstExpr final : public SIntegerRangeExpr {
 public:
  // k may be null for the set and list forms: the collection's size
  // variable, when it has one at attach, takes its place.
  SIntegerSumBoolConstExpr(SModel& model, C elements, SConstantArray<long long>* weights, SIntegerVar* k);

  int exprKind() const override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override { propagateAll(); }
  // The whole propagation, from the elements' states, k and the result's
  // range; its listeners' answers are not used.
  void propagateAll();

  C elements;
  SConstantArray<long long>* weights;
  SIntegerVar* cardinality;

 private:
  // 0 open, 1 true, 2 false.
  int stateOf(std::uint32_t i) const;
  void forceTrue(std::uint32_t i);
  void forceFalse(std::uint32_t i);
  std::int64_t weightOf(std::uint32_t i) const;
  std::uint32_t elementCount() const;
  // The element indices by ascending weight, equal weights by index.
  std::vector<std::uint32_t> order;
  // Scratch of propagateAll, kept so that a propagation allocates nothing
  // once the vectors have grown: the open elements' weights ascending and
  // descending, their ids, and the prefix sums of both orders.
  std::vector<std::int64_t> ascending;
  std::vector<std::int64_t> descending;
  std::vector<std::uint32_t> openIds;
  std::vector<__int128> prefixUp;
  std::vector<__int128> prefixDown;
};

using SIntegerSumBoolVectorExpr = SIntegerSumBoolConstExpr<std::vector<SIntegerVar*>>;
using SIntegerSumBoolSetExpr = SIntegerSumBoolConstExpr<SSetVar*>;
using SIntegerSumBoolListExpr = SIntegerSumBoolConstExpr<SListVar*>;
extern template class SIntegerSumBoolConstExpr<std::vector<SIntegerVar*>>;
extern template class SIntegerSumBoolConstExpr<SSetVar*>;
extern template class SIntegerSumBoolConstExpr<SListVar*>;

}  // namespace vorlan
