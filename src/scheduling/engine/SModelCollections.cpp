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

#include "scheduling/engine/SError.h"
#include "scheduling/engine/SIntegerVar.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SListVar.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SSetVar.h"
#include "scheduling/expressions/SBoolListPositionExprs.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/SIntegerSumBoolConstExpr.h"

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
  refuseUnavailableExpression("SBoolCollectionContainsExp<SListVar>");
}

SIntegerVar* SModel::createSetContains(SSetVar* s, std::int64_t e) {
  if (e < 0 || e >= static_cast<std::int64_t>(s->universeSize())) return getIntegerConstant(0);
  const auto element = static_cast<std::uint32_t>(e);
  if (s->isRequired(element)) return getIntegerConstant(1);
  if (s->isExcluded(element)) return getIntegerConstant(0);
  refuseUnavailableExpression("SBoolCollectionContainsExp<SSetVar>");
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

SIntegerVar* SModel::createListAt(SListVar* /*l*/, SIntegerVar* /*i*/) {
  refuseUnavailableExpression("SIntegerEnumListAtExpr");
}

SIntegerVar* SModel::createListFirst(SListVar* /*l*/) { refuseUnavailableExpression("SIntegerEnumListFirstExpr"); }

SIntegerVar* SModel::createListLast(SListVar* /*l*/) { refuseUnavailableExpression("SIntegerEnumListLastExpr"); }

// --- intersections and unions ------------------------------------------------------------

SSetVar* SModel::createCollectionIntersection(SListVar* /*l*/, SSetVar* /*s*/) {
  refuseUnavailableExpression("SSetIntersectionCollectionsExpr<SListVar, SSetVar>");
}

SSetVar* SModel::createCollectionUnion(SListVar* /*l*/, SSetVar* /*s*/) {
  refuseUnavailableExpression("SSetUnionCollectionsExpr<SListVar, SSetVar>");
}

SSetVar* SModel::createSetIntersectionWithArray(SSetVar* /*s*/, SConstantArray<long long>* /*a*/) {
  refuseUnavailableExpression("SSetIntersectionCollectionConstantArrayExpr<SSetVar>");
}

SSetVar* SModel::createListIntersectionWithArray(SListVar* /*l*/, SConstantArray<long long>* /*a*/) {
  refuseUnavailableExpression("SSetIntersectionCollectionConstantArrayExpr<SListVar>");
}

SSetVar* SModel::createSetUnionWithArray(SSetVar* /*s*/, SConstantArray<long long>* /*a*/) {
  refuseUnavailableExpression("SSetUnionCollectionConstantArrayExpr<SSetVar>");
}

SSetVar* SModel::createListUnionWithArray(SListVar* /*l*/, SConstantArray<long long>* /*a*/) {
  refuseUnavailableExpression("SSetUnionCollectionConstantArrayExpr<SListVar>");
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

SIntegerVar* SModel::createSetMin(SSetVar* /*s*/, SConstantArray<long long>* /*a*/) {
  refuseUnavailableExpression("SIntegerMinCollectionConstExpr<SSetVar>");
}

SIntegerVar* SModel::createListMin(SListVar* /*l*/, SConstantArray<long long>* /*a*/) {
  refuseUnavailableExpression("SIntegerMinCollectionConstExpr<SListVar>");
}

SIntegerVar* SModel::createSetMax(SSetVar* /*s*/, SConstantArray<long long>* /*a*/) {
  refuseUnavailableExpression("SIntegerMaxCollectionConstExpr<SSetVar>");
}

SIntegerVar* SModel::createListMax(SListVar* /*l*/, SConstantArray<long long>* /*a*/) {
  refuseUnavailableExpression("SIntegerMaxCollectionConstExpr<SListVar>");
}

}  // namespace vorlan
