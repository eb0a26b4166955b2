// Set-valued expressions over collections: the union and the intersection
// of two collections, of a collection with the values of a constant array,
// and the set of distinct values a constant array takes over a collection.
//
// A collection is a set variable or a list variable; only its membership
// (required, excluded or undecided per element) counts, never a list's
// order. The result is a set variable defined by the expression and left
// out of the search's decisions. Membership is narrowed element by
// element, both ways; when the result and an operand already carry count
// variables at attach, their counts are bounded against each other too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

template <class T>
class SConstantArray;
class SIntegerVar;
class SListVar;
class SSetVar;

// The base of the expressions whose result is a set variable over n
// elements.
class SSetExpr : public SExpr {
 public:
  SSetExpr(SModel& model, std::uint32_t n);

  SExprType exprType() const override { return SExprType::Set; }
  SVar* resultVar() const override;

  SSetVar* result;
};

// R = P union Q (Union) or R = P inter Q. R ranges over the larger (union)
// or the smaller (intersection) of the two universes; an element outside an
// operand's universe is one that operand cannot contain.
template <class C1, class C2, bool Union>
class SSetCollectionsExpr final : public SSetExpr {
 public:
  SSetCollectionsExpr(SModel& model, C1* p, C2* q);

  int exprKind() const override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  void propagateResult();
  void propagateVar1();
  void propagateVar2();
  void propagateResultCount();
  void propagateVar1Count();
  void propagateVar2Count();

  C1* first;
  C2* second;
  SIntegerVar* resultCount = nullptr;
  SIntegerVar* firstCount = nullptr;
  SIntegerVar* secondCount = nullptr;

 private:
  void elementRule(std::uint32_t e);
};

template <class C1, class C2>
using SSetUnionCollectionsExpr = SSetCollectionsExpr<C1, C2, true>;
template <class C1, class C2>
using SSetIntersectionCollectionsExpr = SSetCollectionsExpr<C1, C2, false>;

// R = X union S (Union) or R = X inter S, S the set of the non-negative
// values of a constant array A.
template <class C, bool Union>
class SSetCollectionConstantArrayExpr final : public SSetExpr {
 public:
  SSetCollectionConstantArrayExpr(SModel& model, C* x, SConstantArray<long long>* a);

  int exprKind() const override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  void propagateResult();
  void propagateVar();
  void propagateResultCount();
  void propagateVarCount();

  // Whether e is a value of A (and lies inside R's universe).
  bool inValues(std::uint32_t e) const noexcept;

  C* collection;
  std::vector<std::uint64_t> valueMask;
  std::uint64_t valueMaskSize = 0;
  SConstantArray<long long>* values;
  SIntegerVar* resultCount = nullptr;
  SIntegerVar* collectionCount = nullptr;

 private:
  void elementRule(std::uint32_t e);
};

template <class C>
using SSetUnionCollectionConstantArrayExpr = SSetCollectionConstantArrayExpr<C, true>;
template <class C>
using SSetIntersectionCollectionConstantArrayExpr = SSetCollectionConstantArrayExpr<C, false>;

// R = { A[i] : i in X }: R ranges over the values 0 .. max(A). The values of
// A must not be negative (the constructor refuses the array with SError).
// For every value it keeps how many elements of X can still produce it, or
// -1 once one of them is required.
template <class C>
class SSetDistinctExpr final : public SSetExpr {
 public:
  SSetDistinctExpr(SModel& model, C* x, SConstantArray<long long>* a);

  int exprKind() const override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;

  void propagateResult();
  void propagateOperand();
  void propagateResultCount();
  void propagateOperandCount();

  C* collection;
  SIntegerVar* collectionCount = nullptr;
  SIntegerVar* resultCount = nullptr;
  std::int64_t maxGroupSize = 0;
  SConstantArray<long long>* values;
  // The entries of A holding the value v are those at sorted positions
  // groupStart[v] .. groupStart[v + 1] - 1 of A's sorted index.
  std::vector<std::uint32_t> groupStart;
  std::vector<std::int32_t> support;
  std::vector<std::int32_t> savedSupport;

 private:
  // Whether X cannot hold element i (excluded, or outside its universe).
  bool cannotHold(std::uint32_t i) const noexcept;
  void requireLastPossible(std::uint32_t v);
  void excludeGroup(std::uint32_t v);
  void recountAll();
};

extern template class SSetCollectionsExpr<SSetVar, SSetVar, true>;
extern template class SSetCollectionsExpr<SListVar, SListVar, true>;
extern template class SSetCollectionsExpr<SListVar, SSetVar, true>;
extern template class SSetCollectionsExpr<SSetVar, SSetVar, false>;
extern template class SSetCollectionsExpr<SListVar, SListVar, false>;
extern template class SSetCollectionsExpr<SListVar, SSetVar, false>;
extern template class SSetCollectionConstantArrayExpr<SSetVar, true>;
extern template class SSetCollectionConstantArrayExpr<SListVar, true>;
extern template class SSetCollectionConstantArrayExpr<SSetVar, false>;
extern template class SSetCollectionConstantArrayExpr<SListVar, false>;
extern template class SSetDistinctExpr<SSetVar>;
extern template class SSetDistinctExpr<SListVar>;

}  // namespace vorlan
