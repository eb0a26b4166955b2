// Factories of the expressions over set and list variables, and the tie
// between an element's membership and an interval's presence.
//
// A factory answers from the state of one constant element when that state
// decides the value (a decided membership is a constant), and never folds
// the collection itself. The position booleans (first, last, next) are the
// exception: their results are optional, absent when an element is not a
// member, so they are always built for elements inside the universe. The
// other expression classes that follow a collection while it is still open
// are not provided by this engine yet: asking for one is refused with SError.
#include <cstdint>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/bool/SBoolContainsExprs.h"
#include "scheduling/expressions/bool/SBoolListPositionExprs.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/integer/SIntegerCollectionConstMinMaxExprs.h"
#include "scheduling/expressions/integer/SIntegerSumBoolConstExpr.h"
#include "scheduling/expressions/collection/SListElementExprs.h"
#include "scheduling/expressions/collection/SSetAlgebraExprs.h"

namespace vorlan {

// --- membership and presence ------------------------------------------------------

bool SSetVar::syncMembershipWithPresence(std::uint32_t e, SIntervalVar& a) {
  if (e < universeSize() && isRequired(e)) {
    a.setPresent();
  } else if (e >= universeSize() || isExcluded(e)) {
    a.setAbsent();
  } else if (a.isPresent()) {
    require(e);
  } else if (a.isAbsent()) {
    exclude(e);
  } else {
    return false;
  }
  return true;
}

bool SListVar::syncMembershipWithPresence(std::uint32_t e, SIntervalVar& a) {
  if (e < domain.size() && domain.isRequired(e)) {
    a.setPresent();
  } else if (e >= domain.size() || domain.isExcluded(e)) {
    a.setAbsent();
  } else if (a.isPresent()) {
    require(e);
  } else if (a.isAbsent()) {
    exclude(e);
  } else {
    return false;
  }
  return true;
}

// --- membership of a constant element ------------------------------------------------

SIntegerVar* SModel::createListContains(SListVar* l, std::int64_t e) {
  if (e < 0 || e >= static_cast<std::int64_t>(l->domain.size())) return getIntegerConstant(0);
  const auto element = static_cast<std::uint32_t>(e);
  if (l->domain.isRequired(element)) return getIntegerConstant(1);
  if (l->domain.isExcluded(element)) return getIntegerConstant(0);
  return static_cast<SIntegerVar*>(addExpression(create<SBoolCollectionContainsExp<SListVar>>(l, element)));
}

SIntegerVar* SModel::createSetContains(SSetVar* s, std::int64_t e) {
  if (e < 0 || e >= static_cast<std::int64_t>(s->universeSize())) return getIntegerConstant(0);
  const auto element = static_cast<std::uint32_t>(e);
  if (s->isRequired(element)) return getIntegerConstant(1);
  if (s->isExcluded(element)) return getIntegerConstant(0);
  return static_cast<SIntegerVar*>(addExpression(create<SBoolCollectionContainsExp<SSetVar>>(s, element)));
}

SIntegerVar* SModel::createArrayContains(SConstantArray<long long>* a, SIntegerVar* x) {
  if (a == nullptr) throw SError("The values of a membership in a constant array are missing.");
  return static_cast<SIntegerVar*>(addExpression(create<SBoolCstArrayContainsIntegerExpr>(a, x)));
}

// An element outside the universe never belongs to the list, so it is
// neither its first nor its last element: reading its state would run past
// the list's arrays. An element inside it always gets its expression, even
// when its membership is decided: the result's presence follows the
// membership, and a constant could not stand for an absent result.
SIntegerVar* SModel::createIsFirst(SListVar* l, std::int64_t e) {
  if (e < 0 || e >= static_cast<std::int64_t>(l->domain.size())) return getIntegerConstant(0);
  auto* expression = create<SBoolFirstListExpr>(l, static_cast<std::uint32_t>(e));
  return static_cast<SIntegerVar*>(addExpression(expression));
}

SIntegerVar* SModel::createIsLast(SListVar* l, std::int64_t e) {
  if (e < 0 || e >= static_cast<std::int64_t>(l->domain.size())) return getIntegerConstant(0);
  auto* expression = create<SBoolLastListExpr>(l, static_cast<std::uint32_t>(e));
  return static_cast<SIntegerVar*>(addExpression(expression));
}

SIntegerVar* SModel::createIsNext(SListVar* l, std::int64_t a, std::int64_t b) {
  const auto n = static_cast<std::int64_t>(l->domain.size());
  if (a < 0 || a >= n || b < 0 || b >= n) return getIntegerConstant(0);
  auto* expression = create<SBoolNextListExpr>(l, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
  return static_cast<SIntegerVar*>(addExpression(expression));
}

// --- positions of a list --------------------------------------------------------------

SIntegerVar* SModel::createListAt(SListVar* l, SIntegerVar* i) {
  SIntegerVar* c = l->countVar();
  auto* expression = create<SIntegerEnumListAtExpr>(l, i, c);
  return static_cast<SIntegerVar*>(addExpression(expression));
}

SIntegerVar* SModel::createListFirst(SListVar* l) {
  SIntegerVar* c = l->countVar();
  auto* expression = create<SIntegerEnumListFirstExpr>(l, c);
  return static_cast<SIntegerVar*>(addExpression(expression));
}

SIntegerVar* SModel::createListLast(SListVar* l) {
  SIntegerVar* c = l->countVar();
  auto* expression = create<SIntegerEnumListLastExpr>(l, c);
  return static_cast<SIntegerVar*>(addExpression(expression));
}

// --- intersections and unions ------------------------------------------------------------

SSetVar* SModel::createCollectionIntersection(SListVar* l, SSetVar* s) {
  auto* expression = create<SSetIntersectionCollectionsExpr<SListVar, SSetVar>>(l, s);
  return static_cast<SSetVar*>(addExpression(expression));
}

SSetVar* SModel::createCollectionUnion(SListVar* l, SSetVar* s) {
  auto* expression = create<SSetUnionCollectionsExpr<SListVar, SSetVar>>(l, s);
  return static_cast<SSetVar*>(addExpression(expression));
}

SSetVar* SModel::createSetIntersectionWithArray(SSetVar* s, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The values of an intersection with a set are missing.");
  return static_cast<SSetVar*>(addExpression(create<SSetIntersectionCollectionConstantArrayExpr<SSetVar>>(s, a)));
}

SSetVar* SModel::createListIntersectionWithArray(SListVar* l, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The values of an intersection with a list are missing.");
  return static_cast<SSetVar*>(addExpression(create<SSetIntersectionCollectionConstantArrayExpr<SListVar>>(l, a)));
}

SSetVar* SModel::createSetUnionWithArray(SSetVar* s, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The values of a union with a set are missing.");
  return static_cast<SSetVar*>(addExpression(create<SSetUnionCollectionConstantArrayExpr<SSetVar>>(s, a)));
}

SSetVar* SModel::createListUnionWithArray(SListVar* l, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The values of a union with a list are missing.");
  return static_cast<SSetVar*>(addExpression(create<SSetUnionCollectionConstantArrayExpr<SListVar>>(l, a)));
}

// --- distinct values ------------------------------------------------------------------------

// The result ranges over the values 0 .. max(a): an array with a negative
// value is refused (SError) before anything is built.
SSetVar* SModel::createSetDistinct(SSetVar* s, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The values of a distinct expression are missing.");
  if (a->size() > 0 && a->minValue < 0) throw SError("The values of a distinct expression must not be negative.");
  return static_cast<SSetVar*>(addExpression(create<SSetDistinctExpr<SSetVar>>(s, a)));
}

SSetVar* SModel::createListDistinct(SListVar* l, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The values of a distinct expression are missing.");
  if (a->size() > 0 && a->minValue < 0) throw SError("The values of a distinct expression must not be negative.");
  return static_cast<SSetVar*>(addExpression(create<SSetDistinctExpr<SListVar>>(l, a)));
}

// --- sums and extrema of constant values over the elements ---------------------------------

SIntegerVar* SModel::createSetSum(SSetVar* s, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The weights of a sum over a set are missing.");
  ++s->userCount;
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerSumBoolSetExpr>(s, a, nullptr)));
}

SIntegerVar* SModel::createListSum(SListVar* l, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The weights of a sum over a list are missing.");
  ++l->userCount;
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerSumBoolListExpr>(l, a, nullptr)));
}

SIntegerVar* SModel::createSetMin(SSetVar* s, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The values of a minimum over a set are missing.");
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerMinCollectionConstExpr<SSetVar>>(s, a)));
}

SIntegerVar* SModel::createListMin(SListVar* l, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The values of a minimum over a list are missing.");
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerMinCollectionConstExpr<SListVar>>(l, a)));
}

SIntegerVar* SModel::createSetMax(SSetVar* s, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The values of a maximum over a set are missing.");
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerMaxCollectionConstExpr<SSetVar>>(s, a)));
}

SIntegerVar* SModel::createListMax(SListVar* l, SConstantArray<long long>* a) {
  if (a == nullptr) throw SError("The values of a maximum over a list are missing.");
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerMaxCollectionConstExpr<SListVar>>(l, a)));
}

}  // namespace vorlan
