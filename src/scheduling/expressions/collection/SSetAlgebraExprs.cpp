// Set algebra over collections. Each listener works on the elements the
// changed variable required and excluded in its running notification; a
// call from outside a notification (the lazy lists) has no such batch and
// goes over every element instead, which reaches the same fix-point.
#include "scheduling/expressions/collection/SSetAlgebraExprs.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace ssetalg {

// What the expressions read and ask of each collection class.
template <class C>
struct Access;

// Both specialisations offer the same static calls, so the expression templates below are written
// once for sets and lists. Numbers outside the universe are accepted by the two queries and by
// exclude, because operands of different sizes meet in one expression.
template <>
struct Access<SSetVar> {
  static std::uint32_t size(const SSetVar& s) { return s.universeSize(); }
  // The range test comes first and shields isRequired from a number the set does not have.
  static bool required(const SSetVar& s, std::uint32_t e) { return e < s.universeSize() && s.isRequired(e); }
  // Excluded, or outside the universe.
  static bool cannot(const SSetVar& s, std::uint32_t e) { return e >= s.universeSize() || s.isExcluded(e); }
  // There is no range test here: the rules below ask this only for an element inside the
  // collection's universe.
  static void require(SSetVar& s, std::uint32_t e) { s.require(e); }
  static void exclude(SSetVar& s, std::uint32_t e) {
    // An element outside the universe can never be a member, so its exclusion already holds and
    // the request is dropped.
    if (e < s.universeSize()) s.exclude(e);
  }
  static void subscribe(SSetVar& s, SListener* listener) {
    s.subscribe(listener);
    s.subscribeLazy(listener);
  }
  // This may be null, and the attach methods then set up no count relation for the collection.
  static SIntegerVar* count(const SSetVar& s) { return s.countResult; }
  static const std::vector<std::uint32_t>& requiredDelta(const SSetVar& s) { return s.requiredDelta; }
  static const std::vector<std::uint32_t>& excludedDelta(const SSetVar& s) { return s.excludedDelta; }
};

// Only membership matters to set algebra, so a list is followed through its presence listeners,
// not through its head or order. Its size variable plays the part of the set's count.
template <>
struct Access<SListVar> {
  static std::uint32_t size(const SListVar& l) { return l.domain.size(); }
  static bool required(const SListVar& l, std::uint32_t e) { return e < l.domain.size() && l.domain.isRequired(e); }
  static bool cannot(const SListVar& l, std::uint32_t e) { return e >= l.domain.size() || l.domain.isExcluded(e); }
  static void require(SListVar& l, std::uint32_t e) { l.require(e); }
  static void exclude(SListVar& l, std::uint32_t e) {
    if (e < l.domain.size()) l.exclude(e);
  }
  static void subscribe(SListVar& l, SListener* listener) {
    l.presenceListeners.push_back(listener);
    l.lazyPresenceListeners.push_back(listener);
  }
  static SIntegerVar* count(const SListVar& l) { return l.sizeVar; }
  static const std::vector<std::uint32_t>& requiredDelta(const SListVar& l) { return l.requiredDelta; }
  static const std::vector<std::uint32_t>& excludedDelta(const SListVar& l) { return l.excludedDelta; }
};

// Calls f on the elements the variable required, then excluded, in its
// running notification; on every element of [0, n) outside one.
template <class C, class F>
void forChanged(const C& var, std::uint32_t n, F&& f) {
  if (var.isNotifying()) {
    // The batch may grow while f runs (a listener's own requests land in
    // the next notification), so it is read by index.
    const auto& req = Access<C>::requiredDelta(var);
    for (std::size_t i = 0; i < req.size(); ++i) f(req[i]);
    const auto& exc = Access<C>::excludedDelta(var);
    for (std::size_t i = 0; i < exc.size(); ++i) f(exc[i]);
  } else {
    // Here n bounds the walk. The batches above are passed on unfiltered, so f has to cope with
    // elements of n or more.
    for (std::uint32_t e = 0; e < n; ++e) f(e);
  }
}

// ceil(a / b) for a >= 0, b >= 1.
std::int64_t ceilDivide(std::int64_t a, std::int64_t b) noexcept {
  if (a <= 0) return 0;
  // Infinity is returned before the sum below is formed, as adding b - 1 to it is not meaningful.
  // An ordinary case is 7 over 3: (7 + 2) / 3 = 3.
  if (a >= kSPlusInf) return kSPlusInf;
  return (a + b - 1) / b;
}

// a * b for b >= 1, kept inside the engine's infinities.
std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) noexcept {
  if (a >= kSPlusInf) return kSPlusInf;
  // The product is formed in 128 bits, where two 64-bit factors cannot overflow, and only then
  // compared with the infinities.
  const __int128 v = static_cast<__int128>(a) * b;
  if (v >= static_cast<__int128>(kSPlusInf)) return kSPlusInf;
  if (v <= static_cast<__int128>(kSMinusInf)) return kSMinusInf;
  return static_cast<std::int64_t>(v);
}

void intersectRange(SIntegerVar* var, std::int64_t lo, std::int64_t hi) {
  if (hi < lo) {
    // Crossed bounds such as lo = 5 and hi = 3 are passed on as the fixed empty range [1, -1], so
    // the variable reports the contradiction itself.
    var->setRange(1, -1);
  } else {
    var->setRange(lo, hi);
  }
}

SSetVar* adoptResult(SSetVar* result, SExpr* expression) {
  // Runs while the expression is still being constructed, so the pointer is only stored here and
  // not used.
  result->definingExpr = expression;
  result->clearFlag(sflag::kDecision);
  return result;
}

}  // namespace ssetalg

SSetExpr::SSetExpr(SModel& model, std::uint32_t n)
    : SExpr(model), result(ssetalg::adoptResult(model.createSetVar(n), this)) {}

SVar* SSetExpr::resultVar() const { return result; }

// --- two collections -------------------------------------------------------------------------

template <class C1, class C2, bool Union>
SSetCollectionsExpr<C1, C2, Union>::SSetCollectionsExpr(SModel& model, C1* p, C2* q)
    : SSetExpr(model, Union ? std::max(ssetalg::Access<C1>::size(*p), ssetalg::Access<C2>::size(*q))
                            : std::min(ssetalg::Access<C1>::size(*p), ssetalg::Access<C2>::size(*q))),
      first(p),
      second(q) {}

template <class C1, class C2, bool Union>
int SSetCollectionsExpr<C1, C2, Union>::exprKind() const {
  // Testing C1 alone is enough for offset 0, since a set as first operand is instantiated only
  // with a second set. Intersections thus get 2 (two sets), 3 (two lists) and 4 (a list and a
  // set), unions 5, 6 and 7 in the same order.
  constexpr int offset = std::is_same_v<C1, SSetVar> ? 0 : std::is_same_v<C2, SListVar> ? 1 : 2;
  return (Union ? 5 : 2) + offset;
}

template <class C1, class C2, bool Union>
std::string SSetCollectionsExpr<C1, C2, Union>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + (Union ? " = union(" : " = intersection(") + first->print(false) + ", " + second->print(false) + ")";
}

template <class C1, class C2, bool Union>
void SSetCollectionsExpr<C1, C2, Union>::attach() {
  using Self = SSetCollectionsExpr<C1, C2, Union>;
  using ssetalg::Access;
  SModel& m = *model;
  // A variable that is already fixed has no further changes to report, so no listener is made for
  // it; initialPropagation reads its state once.
  if (!result->isFixed()) {
    Access<SSetVar>::subscribe(
        *result, m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateResult, "propagateResult")));
  }
  if (!first->isFixed()) {
    Access<C1>::subscribe(
        *first, m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateVar1, "propagateVar1")));
  }
  if (!second->isFixed()) {
    Access<C2>::subscribe(
        *second, m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateVar2, "propagateVar2")));
  }
  SIntegerVar* rc = Access<SSetVar>::count(*result);
  SIntegerVar* pc = Access<C1>::count(*first);
  SIntegerVar* qc = Access<C2>::count(*second);
  // A count rule links the result's count with an operand's, so it needs the first and at least
  // one of the others.
  if (rc == nullptr || (pc == nullptr && qc == nullptr)) return;
  auto subscribeCount = [&](SIntegerVar* var, void (Self::*member)(), const char* name) {
    // A fixed count gets no listener, but its pointer is still stored by the code around the
    // calls, because the rules started by the other counts read it.
    if (var->isFixed()) return;
    SListener* listener = m.addListener(std::make_unique<SListenerV0<Self>>(this, member, name));
    var->addBoundsListener(listener);
    var->addFixedListener(listener);
  };
  resultCount = rc;
  subscribeCount(rc, &Self::propagateResultCount, "propagateResultCount");
  if (pc != nullptr) {
    firstCount = pc;
    subscribeCount(pc, &Self::propagateVar1Count, "propagateVar1Count");
  }
  if (qc != nullptr) {
    secondCount = qc;
    subscribeCount(qc, &Self::propagateVar2Count, "propagateVar2Count");
  }
}

template <class C1, class C2, bool Union>
void SSetCollectionsExpr<C1, C2, Union>::elementRule(std::uint32_t e) {
  using ssetalg::Access;
  const std::uint32_t n = result->universeSize();
  // An operand may be larger than the result. In an intersection of universes 10 and 6 the result
  // has 6 elements, and a change of element 8 in the first operand has no bearing on it. In a
  // union the result is as large as the larger operand.
  if (e >= n) return;
  const bool pReq = Access<C1>::required(*first, e);
  const bool qReq = Access<C2>::required(*second, e);
  const bool pCannot = Access<C1>::cannot(*first, e);
  const bool qCannot = Access<C2>::cannot(*second, e);
  if constexpr (Union) {
    // The result's exclusion is looked at first. If an operand already requires e, the
    // contradiction comes out of the exclude request below, with no separate test.
    if (result->isExcluded(e)) {
      Access<C1>::exclude(*first, e);
      Access<C2>::exclude(*second, e);
    } else if (pReq || qReq) {
      // One operand holding the element is enough for a union.
      result->require(e);
    } else if (pCannot && qCannot) {
      // This branch stands before the one for a required result: when the result requires e but
      // neither operand can hold it, this request is what exposes the contradiction.
      result->exclude(e);
    } else if (result->isRequired(e)) {
      // The result needs e from somewhere. If 3 is required and the first operand cannot hold 3,
      // the second must. While both could still hold it, nothing is concluded.
      if (pCannot) {
        Access<C2>::require(*second, e);
      } else if (qCannot) {
        Access<C1>::require(*first, e);
      }
    }
  } else {
    if (result->isRequired(e)) {
      // Membership in an intersection binds both operands at once.
      Access<C1>::require(*first, e);
      Access<C2>::require(*second, e);
    } else if (pReq && qReq) {
      result->require(e);
    } else if (pCannot || qCannot) {
      result->exclude(e);
    } else if (result->isExcluded(e)) {
      // The result lacks e, so the operands may not both hold it: once one requires it, the other
      // must give it up. With neither required, either may still take it.
      if (pReq) {
        Access<C2>::exclude(*second, e);
      } else if (qReq) {
        Access<C1>::exclude(*first, e);
      }
    }
  }
}

template <class C1, class C2, bool Union>
void SSetCollectionsExpr<C1, C2, Union>::initialPropagation() {
  const std::uint32_t n = result->universeSize();
  // The elements come before the counts, and the walk stops at the first conflict, since bounds
  // drawn from a failed state would be of no use.
  for (std::uint32_t e = 0; e < n && model->conflict == nullptr; ++e) elementRule(e);
  if (model->conflict != nullptr) return;
  if (resultCount != nullptr) propagateResultCount();
  if (firstCount != nullptr) propagateVar1Count();
  if (secondCount != nullptr) propagateVar2Count();
}

template <class C1, class C2, bool Union>
void SSetCollectionsExpr<C1, C2, Union>::propagateResult() {
  // The callback tests for a conflict on each element because forChanged itself has no way to stop
  // early.
  ssetalg::forChanged(*result, result->universeSize(), [this](std::uint32_t e) {
    if (model->conflict == nullptr) elementRule(e);
  });
}

template <class C1, class C2, bool Union>
void SSetCollectionsExpr<C1, C2, Union>::propagateVar1() {
  // The bound is the result's universe even though the first operand is walked, because
  // elementRule ignores anything beyond it.
  ssetalg::forChanged(*first, result->universeSize(), [this](std::uint32_t e) {
    if (model->conflict == nullptr) elementRule(e);
  });
}

template <class C1, class C2, bool Union>
void SSetCollectionsExpr<C1, C2, Union>::propagateVar2() {
  // The element is judged afresh from all three variables, so it makes no difference which of them
  // changed or whether it was required or excluded.
  ssetalg::forChanged(*second, result->universeSize(), [this](std::uint32_t e) {
    if (model->conflict == nullptr) elementRule(e);
  });
}

template <class C1, class C2, bool Union>
void SSetCollectionsExpr<C1, C2, Union>::propagateResultCount() {
  // Either pointer may be null when only one operand has a count, and the first request may
  // already have raised a conflict.
  for (SIntegerVar* operand : {firstCount, secondCount}) {
    if (operand == nullptr || model->conflict != nullptr) continue;
    if constexpr (Union) {
      // An operand is a subset of the union: a result of at most 5 elements leaves neither operand
      // more than 5.
      operand->setMax(resultCount->getMax());
    } else {
      // The intersection is a subset of both operands: a result of at least 2 elements needs at
      // least 2 in each.
      operand->setMin(resultCount->getMin());
    }
  }
}

template <class C1, class C2, bool Union>
void SSetCollectionsExpr<C1, C2, Union>::propagateVar1Count() {
  if constexpr (Union) {
    // The same inclusion read the other way: a first operand with at least 4 elements gives a
    // union of at least 4. Only this one bound follows from a single operand.
    resultCount->setMin(firstCount->getMin());
  } else {
    resultCount->setMax(firstCount->getMax());
  }
}

template <class C1, class C2, bool Union>
void SSetCollectionsExpr<C1, C2, Union>::propagateVar2Count() {
  if constexpr (Union) {
    resultCount->setMin(secondCount->getMin());
  } else {
    // An intersection cannot outgrow its second operand.
    resultCount->setMax(secondCount->getMax());
  }
}

// --- a collection and a constant array ----------------------------------------------------------

namespace ssetalg {

// c: one more than the greatest value when it is at least 1, else 1.
std::uint32_t valueUniverse(const SConstantArray<long long>& a) {
  // Values 2 and 5 give 6, the elements 0 to 5. An empty array, or one without a value of 1 or
  // more, still gives a universe of one element.
  if (a.size() == 0 || a.maxValue < 1) return 1;
  // The value is tested before the cast, as max + 1 must fit in 32 bits without wrapping to 0.
  if (a.maxValue >= static_cast<long long>(UINT32_MAX)) {
    throw SError("The values of a set operand do not fit a set universe.");
  }
  return static_cast<std::uint32_t>(a.maxValue) + 1;
}

}  // namespace ssetalg

template <class C, bool Union>
SSetCollectionConstantArrayExpr<C, Union>::SSetCollectionConstantArrayExpr(SModel& model, C* x,
                                                                           SConstantArray<long long>* a)
    : SSetExpr(model, Union ? std::max(ssetalg::valueUniverse(*a), ssetalg::Access<C>::size(*x))
                            : std::min(ssetalg::valueUniverse(*a), ssetalg::Access<C>::size(*x))),
      collection(x),
      values(a) {
  valueMaskSize = result->universeSize();
  // One bit for each element of the result, rounded up to whole 64-bit words: 70 elements take 2
  // words.
  valueMask.assign((valueMaskSize + 63) / 64, 0);
  for (std::int32_t i = 0; i < a->size(); ++i) {
    const long long v = a->at(i);
    // Negative values and those outside the result's universe get no bit. The sign has to be
    // tested first, because the cast would turn a negative value into a huge one.
    if (v < 0 || static_cast<std::uint64_t>(v) >= valueMaskSize) continue;
    // The upper part of the value picks the word and its low six bits pick the bit: 70 is bit 6 of
    // word 1. A repeated value sets the same bit again.
    valueMask[static_cast<std::uint64_t>(v) >> 6] |= std::uint64_t{1} << (static_cast<std::uint64_t>(v) & 63);
  }
}

template <class C, bool Union>
bool SSetCollectionConstantArrayExpr<C, Union>::inValues(std::uint32_t e) const noexcept {
  // The range test must precede the shift and lookup, which would otherwise read past the mask.
  return e < valueMaskSize && ((valueMask[e >> 6] >> (e & 63)) & 1u) != 0;
}

template <class C, bool Union>
int SSetCollectionConstantArrayExpr<C, Union>::exprKind() const {
  // This gives 8 and 9 for the intersection with a set and with a list, 10 and 11 for the union.
  return (Union ? 10 : 8) + (std::is_same_v<C, SSetVar> ? 0 : 1);
}

template <class C, bool Union>
std::string SSetCollectionConstantArrayExpr<C, Union>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + (Union ? " = union(" : " = intersection(") + collection->print(false) + ", " + values->print(false) +
         ")";
}

template <class C, bool Union>
void SSetCollectionConstantArrayExpr<C, Union>::attach() {
  using Self = SSetCollectionConstantArrayExpr<C, Union>;
  using ssetalg::Access;
  SModel& m = *model;
  if (!result->isFixed()) {
    Access<SSetVar>::subscribe(
        *result, m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateResult, "propagateResult")));
  }
  if (!collection->isFixed()) {
    Access<C>::subscribe(*collection,
                         m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateVar, "propagateVar")));
  }
  SIntegerVar* rc = Access<SSetVar>::count(*result);
  SIntegerVar* xc = Access<C>::count(*collection);
  // The array has no count variable, so both counts are needed for a relation: either both members
  // are set below or neither is.
  if (rc == nullptr || xc == nullptr) return;
  auto subscribeCount = [&](SIntegerVar* var, void (Self::*member)(), const char* name) {
    if (var->isFixed()) return;
    SListener* listener = m.addListener(std::make_unique<SListenerV0<Self>>(this, member, name));
    var->addBoundsListener(listener);
    var->addFixedListener(listener);
  };
  resultCount = rc;
  subscribeCount(rc, &Self::propagateResultCount, "propagateResultCount");
  collectionCount = xc;
  subscribeCount(xc, &Self::propagateVarCount, "propagateVarCount");
}

template <class C, bool Union>
void SSetCollectionConstantArrayExpr<C, Union>::elementRule(std::uint32_t e) {
  using ssetalg::Access;
  // The collection may be larger than the result, as in an intersection with an array of small
  // values, and then reports elements the result does not have.
  if (e >= result->universeSize()) return;
  const bool inS = inValues(e);
  if constexpr (Union) {
    if (result->isExcluded(e)) {
      if (inS) {
        // The array cannot give up a value, so a union that excludes one has no solution. No
        // request to a variable would show this, hence the explicit failure.
        result->fail();
        return;
      }
      Access<C>::exclude(*collection, e);
    } else if (inS || Access<C>::required(*collection, e)) {
      result->require(e);
    } else if (Access<C>::cannot(*collection, e)) {
      result->exclude(e);
    } else if (result->isRequired(e)) {
      // By now e is known not to be among the values, so the collection is the only one that can
      // supply it.
      Access<C>::require(*collection, e);
    }
  } else {
    if (result->isRequired(e)) {
      if (!inS) {
        // The intersection demands an element the constant array does not contain, and no change
        // of the collection can mend that.
        result->fail();
        return;
      }
      Access<C>::require(*collection, e);
    } else if (inS && Access<C>::required(*collection, e)) {
      result->require(e);
    } else if (inS && !Access<C>::cannot(*collection, e)) {
      // The value is in the array and the collection is still undecided on it, so membership in
      // the result and in the collection are the same question. An exclusion is passed on, and an
      // open result leaves both open.
      if (result->isExcluded(e)) Access<C>::exclude(*collection, e);
    } else {
      // The element is missing from the array or ruled out of the collection, and one missing side
      // is enough to keep it out of the intersection.
      result->exclude(e);
    }
  }
}

template <class C, bool Union>
void SSetCollectionConstantArrayExpr<C, Union>::initialPropagation() {
  const std::uint32_t n = result->universeSize();
  for (std::uint32_t e = 0; e < n && model->conflict == nullptr; ++e) elementRule(e);
  if (model->conflict != nullptr) return;
  // Testing one pointer is enough, as attach sets the two count members together.
  if (resultCount != nullptr) propagateResultCount();
  if (collectionCount != nullptr && model->conflict == nullptr) propagateVarCount();
}

template <class C, bool Union>
void SSetCollectionConstantArrayExpr<C, Union>::propagateResult() {
  // As with two collections, the batch is used inside a notification and the whole universe
  // outside one.
  ssetalg::forChanged(*result, result->universeSize(), [this](std::uint32_t e) {
    if (model->conflict == nullptr) elementRule(e);
  });
}

template <class C, bool Union>
void SSetCollectionConstantArrayExpr<C, Union>::propagateVar() {
  // Elements of the collection at or beyond the result's universe are dropped by elementRule.
  ssetalg::forChanged(*collection, result->universeSize(), [this](std::uint32_t e) {
    if (model->conflict == nullptr) elementRule(e);
  });
}

template <class C, bool Union>
void SSetCollectionConstantArrayExpr<C, Union>::propagateResultCount() {
  if constexpr (Union) {
    // The collection is contained in the union, so it cannot have more elements than the result
    // may have.
    collectionCount->setMax(resultCount->getMax());
  } else {
    // The collection contains the intersection, so it needs at least as many elements as the
    // result.
    collectionCount->setMin(resultCount->getMin());
  }
}

template <class C, bool Union>
void SSetCollectionConstantArrayExpr<C, Union>::propagateVarCount() {
  if constexpr (Union) {
    // The size of the array is not used: the bounds rest only on the inclusion between the
    // collection and the result.
    resultCount->setMin(collectionCount->getMin());
  } else {
    resultCount->setMax(collectionCount->getMax());
  }
}

// --- distinct values -------------------------------------------------------------------------------

namespace ssetalg {

// The number of values of a distinct result: max(A) + 1, 0 for an empty
// array. A negative value has no place in the result, so the array is
// refused rather than read with it.
std::uint32_t distinctUniverse(const SConstantArray<long long>& a) {
  if (a.size() == 0) return 0;
  if (a.minValue < 0) throw SError("The values of a distinct expression must not be negative.");
  // The limit also leaves room for one more than the universe size, which is the length of the
  // group table built from it.
  if (a.maxValue >= static_cast<long long>(UINT32_MAX) - 1) {
    throw SError("The values of a distinct expression do not fit a set universe.");
  }
  return static_cast<std::uint32_t>(a.maxValue) + 1;
}

}  // namespace ssetalg

template <class C>
SSetDistinctExpr<C>::SSetDistinctExpr(SModel& model, C* x, SConstantArray<long long>* a)
    : SSetExpr(model, ssetalg::distinctUniverse(*a)), collection(x), values(a) {
  // The sorted values and the sorted index are read below and in the group walks, so they have to
  // be prepared first.
  a->prepareSortedIndex();
  ++collection->userCount;
  const std::uint32_t m = result->universeSize();
  const auto n = static_cast<std::uint32_t>(a->size());
  // The group of value v is the range [groupStart[v], groupStart[v + 1]) of the sorted array. For
  // the values 2, 0, 2, 3 the sorted order is 0, 2, 2, 3 and the table becomes 0, 1, 1, 3, 4:
  // value 1 has an empty group and value 2 has positions 1 and 2.
  groupStart.assign(static_cast<std::size_t>(m) + 1, 0);
  groupStart[m] = n;
  // Every value from last + 1 up to the value met starts at the position
  // where that value first appears.
  long long last = 0;
  for (std::uint32_t j = 0; j < n; ++j) {
    const long long v = a->sortedValues[j];
    // A value that repeats does not enter the loop, so the start found at its first appearance is
    // kept. Values skipped over get the same start as the value met, which makes their groups
    // empty.
    for (; last < v; ++last) groupStart[static_cast<std::size_t>(last) + 1] = j;
  }
}

template <class C>
int SSetDistinctExpr<C>::exprKind() const {
  return std::is_same_v<C, SSetVar> ? 0 : 1;
}

template <class C>
std::string SSetDistinctExpr<C>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = distinct(" + collection->print(false) + ", " + values->print(false) + ")";
}

template <class C>
bool SSetDistinctExpr<C>::cannotHold(std::uint32_t i) const noexcept {
  return ssetalg::Access<C>::cannot(*collection, i);
}

template <class C>
void SSetDistinctExpr<C>::attach() {
  using Self = SSetDistinctExpr<C>;
  using ssetalg::Access;
  SModel& m = *model;
  SIntegerVar* rc = Access<SSetVar>::count(*result);
  SIntegerVar* xc = Access<C>::count(*collection);
  // An element of X without an entry of A produces no value, and would
  // break the bound of R's count from X's: no count relation then.
  if (rc != nullptr && xc != nullptr && Access<C>::size(*collection) <= static_cast<std::uint32_t>(values->size())) {
    maxGroupSize = 0;
    // The longest group tells how many elements can share one value. With the table 0, 1, 1, 3, 4
    // it is 2, and both count rules use it as their factor.
    for (std::size_t v = 0; v + 1 < groupStart.size(); ++v) {
      maxGroupSize = std::max<std::int64_t>(maxGroupSize, groupStart[v + 1] - groupStart[v]);
    }
    auto subscribeCount = [&](SIntegerVar* var, void (Self::*member)(), const char* name) {
      if (var->isFixed()) return;
      SListener* listener = m.addListener(std::make_unique<SListenerV0<Self>>(this, member, name));
      var->addBoundsListener(listener);
      var->addFixedListener(listener);
    };
    resultCount = rc;
    subscribeCount(rc, &Self::propagateResultCount, "propagateResultCount");
    collectionCount = xc;
    subscribeCount(xc, &Self::propagateOperandCount, "propagateOperandCount");
  }
  if (!result->isFixed()) {
    Access<SSetVar>::subscribe(
        *result, m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateResult, "propagateResult")));
  }
  if (!collection->isFixed()) {
    Access<C>::subscribe(*collection, m.addListener(std::make_unique<SListenerV0<Self>>(
                                          this, &Self::propagateOperand, "propagateOperand")));
  }
}

template <class C>
void SSetDistinctExpr<C>::requireLastPossible(std::uint32_t v) {
  for (std::uint32_t j = groupStart[v]; j < groupStart[v + 1]; ++j) {
    const auto i = static_cast<std::uint32_t>(values->sortedIndex[j]);
    // Takes the first element of the group that is not ruled out. Callers come here when the
    // support is down to one, so there is no choice to make; if none is left, nothing is
    // requested.
    if (cannotHold(i)) continue;
    ssetalg::Access<C>::require(*collection, i);
    return;
  }
}

template <class C>
void SSetDistinctExpr<C>::excludeGroup(std::uint32_t v) {
  for (std::uint32_t j = groupStart[v]; j < groupStart[v + 1]; ++j) {
    // The sorted index leads back to the element's own number. One beyond the collection's
    // universe is ignored by the exclude request.
    ssetalg::Access<C>::exclude(*collection, static_cast<std::uint32_t>(values->sortedIndex[j]));
  }
}

template <class C>
void SSetDistinctExpr<C>::recountAll() {
  const std::uint32_t m = result->universeSize();
  // For each value, support holds the number of elements that could still produce it, or -1 once a
  // required element produces it.
  support.assign(m, 0);
  // An element counts only if it has an entry in the array and a place in the collection, hence
  // the smaller of the two sizes.
  const auto n = std::min(static_cast<std::uint32_t>(values->size()), ssetalg::Access<C>::size(*collection));
  for (std::uint32_t i = 0; i < n; ++i) {
    if (cannotHold(i)) continue;
    const auto v = static_cast<std::size_t>(values->at(static_cast<std::int32_t>(i)));
    if (ssetalg::Access<C>::required(*collection, i)) {
      // The mark -1 is final within the count, whatever other elements share the value. With
      // values 2, 0, 2, 3, element 0 excluded and element 3 required, the supports of 0 to 3 are
      // 1, 0, 1 and -1.
      support[v] = -1;
    } else if (support[v] != -1) {
      ++support[v];
    }
  }
}

template <class C>
void SSetDistinctExpr<C>::initialPropagation() {
  // The supports are rebuilt from the current state, which is why the two listeners can fall back
  // on this method whenever they have no batch.
  recountAll();
  const std::uint32_t m = result->universeSize();
  for (std::uint32_t v = 0; v < m; ++v) {
    if (model->conflict != nullptr) return;
    std::int32_t& s = support[v];
    if (result->isRequired(v)) {
      // The result demands a value that no element can produce any more.
      if (s == 0) {
        result->fail();
        return;
      }
      if (s == 1) {
        // The last possible element is about to be required, so the value is marked as settled
        // beforehand.
        s = -1;
        requireLastPossible(v);
      }
    } else if (result->isExcluded(v)) {
      // A required element produces a value that the result excludes.
      if (s == -1) {
        result->fail();
        return;
      }
      // No producer is required yet, so the value is kept out by excluding all its possible
      // producers.
      if (s > 0) excludeGroup(v);
    } else if (s == 0) {
      result->exclude(v);
    } else if (s == -1) {
      result->require(v);
    }
  }
  if (collectionCount != nullptr && model->conflict == nullptr) {
    propagateResultCount();
    if (model->conflict == nullptr) propagateOperandCount();
  }
}

template <class C>
void SSetDistinctExpr<C>::propagateOperand() {
  if (model->conflict != nullptr) return;
  // Outside a notification there is no batch to follow the counts with.
  if (!collection->isNotifying()) {
    initialPropagation();
    return;
  }
  const auto n = static_cast<std::uint32_t>(values->size());
  const auto& req = ssetalg::Access<C>::requiredDelta(*collection);
  // Required elements are handled before excluded ones, so a value settled by this batch is
  // already marked -1 when an exclusion from its group comes up.
  for (std::size_t k = 0; k < req.size() && model->conflict == nullptr; ++k) {
    const std::uint32_t i = req[k];
    // An element without an entry in the array produces no value and has no support to update.
    if (i >= n) continue;
    const auto v = static_cast<std::uint32_t>(values->at(static_cast<std::int32_t>(i)));
    support[v] = -1;
    result->require(v);
  }
  const auto& exc = ssetalg::Access<C>::excludedDelta(*collection);
  for (std::size_t k = 0; k < exc.size() && model->conflict == nullptr; ++k) {
    const std::uint32_t i = exc[k];
    if (i >= n) continue;
    const auto v = static_cast<std::uint32_t>(values->at(static_cast<std::int32_t>(i)));
    std::int32_t& s = support[v];
    // A required element already secures the value, and its possible producers are no longer
    // counted.
    if (s == -1) continue;
    if (s > 0) --s;
    if (s == 0) {
      // The last producer is gone. If the result requires the value, this request runs into the
      // contradiction.
      result->exclude(v);
    } else if (s == 1 && result->isRequired(v)) {
      // One producer is left for a value the result needs. If 2 is required and comes from
      // elements 0 and 2, excluding element 0 lowers its support to 1 and element 2 becomes
      // required.
      requireLastPossible(v);
    }
  }
}

template <class C>
void SSetDistinctExpr<C>::propagateResult() {
  if (model->conflict != nullptr) return;
  if (!result->isNotifying()) {
    initialPropagation();
    return;
  }
  for (std::size_t k = 0; k < result->excludedDelta.size(); ++k) {
    const std::uint32_t v = result->excludedDelta[k];
    const std::int32_t s = support[v];
    // Excluded values come first. A support of -1 means a required element forces the value, which
    // cannot be reconciled with its exclusion.
    if (s == -1) {
      result->fail();
      return;
    }
    if (s > 0) excludeGroup(v);
    if (model->conflict != nullptr) return;
  }
  for (std::size_t k = 0; k < result->requiredDelta.size() && model->conflict == nullptr; ++k) {
    const std::uint32_t v = result->requiredDelta[k];
    // With two or more producers left, nothing is known about which one will be used, and with -1
    // the value is already secured.
    if (support[v] == 1) {
      support[v] = -1;
      requireLastPossible(v);
    }
  }
}

template <class C>
void SSetDistinctExpr<C>::propagateOperandCount() {
  // The factor is at least 1, which keeps the division defined when the array is empty and no
  // group exists.
  const std::int64_t g = std::max<std::int64_t>(maxGroupSize, 1);
  // At most g elements share a value, so the distinct values number at least the elements divided
  // by g, rounded up, and at most the elements themselves. For 5 to 8 elements and g = 2, the
  // result has 3 to 8 values.
  ssetalg::intersectRange(resultCount, ssetalg::ceilDivide(collectionCount->getMin(), g), collectionCount->getMax());
}

template <class C>
void SSetDistinctExpr<C>::propagateResultCount() {
  const std::int64_t g = std::max<std::int64_t>(maxGroupSize, 1);
  // The same relation solved for the collection: 2 to 3 distinct values with g = 2 need 2 to 6
  // elements. The product is saturated because the result's maximum may be infinite.
  ssetalg::intersectRange(collectionCount, resultCount->getMin(),
                          ssetalg::saturatingMultiply(resultCount->getMax(), g));
}

template <class C>
void SSetDistinctExpr<C>::save() {
  // The supports are updated step by step from the batches, so they have to be saved along with
  // the state they describe.
  savedSupport = support;
}

template <class C>
void SSetDistinctExpr<C>::restore() {
  // The supports must match the restored variables. Without this, exclusions that no longer hold
  // would stay subtracted, and a later one would bring a value to 0 too early.
  support = savedSupport;
  clearFlag(sflag::kFailed);
}

// The member templates are defined in this source file, so other sources can use only the
// combinations instantiated here. A set as first operand with a list as second is not among them,
// which exprKind relies on.
template class SSetCollectionsExpr<SSetVar, SSetVar, true>;
template class SSetCollectionsExpr<SListVar, SListVar, true>;
template class SSetCollectionsExpr<SListVar, SSetVar, true>;
template class SSetCollectionsExpr<SSetVar, SSetVar, false>;
template class SSetCollectionsExpr<SListVar, SListVar, false>;
template class SSetCollectionsExpr<SListVar, SSetVar, false>;
template class SSetCollectionConstantArrayExpr<SSetVar, true>;
template class SSetCollectionConstantArrayExpr<SListVar, true>;
template class SSetCollectionConstantArrayExpr<SSetVar, false>;
template class SSetCollectionConstantArrayExpr<SListVar, false>;
template class SSetDistinctExpr<SSetVar>;
template class SSetDistinctExpr<SListVar>;

}  // namespace vorlan
