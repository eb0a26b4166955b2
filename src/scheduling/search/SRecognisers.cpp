/*
 * Identifies engine objects by their category, type and kind codes, and casts statically once the
 * codes match. The small helpers in srecognise do the checking; the public as... functions wrap
 * them with one fixed code each. On top of these, the shape recognisers look through views and
 * defining expressions to reduce a variable to an interval and, for lateness and tardiness, a
 * threshold k on its end. Nothing is stored between calls: a match is reported by the return
 * value, and details go to the output arguments.
 */
#include "scheduling/search/SRecognisers.h"

#include <cmath>
#include <limits>

#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/bool/SBoolBinaryExprs.h"
#include "scheduling/expressions/bool/SBoolExprs.h"
#include "scheduling/expressions/float/SFloatSetExprs.h"
#include "scheduling/expressions/integer/SIntegerMinMaxExprs.h"
#include "scheduling/expressions/integer/SIntegerSetMinMaxExprs.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan::scheduling {

// Expression kind codes within their result type.
namespace srecognise {
// A code is meaningful only together with its result type: 11 is both kIntegerMaxCst here and
// kBoolIntegerLt below, so exprType has to be compared as well. The static casts depend on these
// values agreeing with the engine's classes; a wrong one would cast to an unrelated type.
inline constexpr int kIntegerMaxCst = 11;
inline constexpr int kIntegerSetMax = 16;
inline constexpr int kIntegerSetSum = 17;
inline constexpr int kFloatSetMax = 24;
inline constexpr int kFloatSetSum = 25;
inline constexpr int kBoolIntegerGeCst = 4;
inline constexpr int kBoolIntegerLe = 10;
inline constexpr int kBoolIntegerLt = 11;

// Integer view kinds.
inline constexpr int kViewIntervalStart = 3;
inline constexpr int kViewIntervalEnd = 4;
inline constexpr int kViewCstPlus = 7;
inline constexpr int kViewCstMinus = 8;
inline constexpr int kViewPosCstTimes = 9;

// Float view kinds.
inline constexpr int kFloatViewCastInteger = 0;
// Float views are numbered separately from integer views: adding a constant is 1 here but 7 above,
// so a code must go to the helper of its own family.
inline constexpr int kFloatViewCstPlus = 1;
inline constexpr int kFloatViewMinus = 2;
inline constexpr int kFloatViewPosCstTimes = 3;

// The category is tested before the cast because type() can be asked only of an object that really
// is a variable.
SVar* asVarOfType(SObject* object, SVarType type) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  SVar* v = static_cast<SVar*>(object);
  return v->type() == type ? v : nullptr;
}

// The expression an object is (expressions are the constraints of class
// code 0), else null.
SExpr* asExpr(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Constraint) return nullptr;
  SConstraint* c = static_cast<SConstraint*>(object);
  return c->classCode() == 0 ? static_cast<SExpr*>(c) : nullptr;
}

SIntegerVarProxy* integerViewOfKind(SObject* object, int kind) {
  SIntegerVar* v = asIntegerVar(object);
  // Only views are proxies, so this test has to precede the cast that makes proxyKind() readable.
  if (v == nullptr || v->kind() != SIntegerKind::View) return nullptr;
  SIntegerVarProxy* p = static_cast<SIntegerVarProxy*>(v);
  return p->proxyKind() == kind ? p : nullptr;
}

SFloatVarProxy* floatViewOfKind(SObject* object, int kind) {
  SFloatVar* v = asFloatVar(object);
  if (v == nullptr || v->kind() != SFloatKind::View) return nullptr;
  SFloatVarProxy* p = static_cast<SFloatVarProxy*>(v);
  return p->proxyKind() == kind ? p : nullptr;
}

// The defining expression of v when it has the result type and kind given.
SExpr* definedBy(SVar* v, SExprType type, int kind) {
  // Null is accepted, as is a variable without a defining expression; both simply fail to match.
  if (v == nullptr) return nullptr;
  SExpr* e = v->definingExpression();
  if (e == nullptr || e->exprType() != type || e->exprKind() != kind) return nullptr;
  return e;
}

// The interval whose end view v is.
SIntervalVar* endViewInterval(SVar* v) {
  SIntegerVarProxy* p = integerViewOfKind(v, kViewIntervalEnd);
  return p == nullptr ? nullptr : &static_cast<SIntegerVarProxyIntervalEnd*>(p)->interval();
}

SIntervalVar* startViewInterval(SVar* v) {
  SIntegerVarProxy* p = integerViewOfKind(v, kViewIntervalStart);
  return p == nullptr ? nullptr : &static_cast<SIntegerVarProxyIntervalStart*>(p)->interval();
}

// A constant truncated to a 64-bit integer, the infinities kept as the
// engine's infinities. The undefined value (NaN) has no integer: false.
bool constantAsInteger(SVar* v, std::int64_t& out) {
  double c = 0.0;
  if (!constantValue(v, c) || std::isnan(c)) return false;
  // The limit is 2^63, one past the largest 64-bit integer. Casting a double at or beyond it would
  // be undefined behaviour, so such values, the infinities included, are caught before the cast.
  if (c >= 9.2233720368547758e18) {
    out = kSPlusInf;
  } else if (c <= -9.2233720368547758e18) {
    out = kSMinusInf;
  } else {
    out = static_cast<std::int64_t>(c);
  }
  return true;
}

// a - 1 in the engine's value space: minus infinity (and below) stays
// minus infinity instead of reaching the undefined value.
std::int64_t minusOne(std::int64_t a) { return a <= kSMinusInf ? kSMinusInf : a - 1; }
}  // namespace srecognise

// Matches an integer variable of whatever kind, be it constant, boolean, enumerated or view;
// callers that need one kind test kind() afterwards.
SIntegerVar* asIntegerVar(SObject* object) {
  return static_cast<SIntegerVar*>(srecognise::asVarOfType(object, SVarType::Integer));
}

SFloatVar* asFloatVar(SObject* object) {
  return static_cast<SFloatVar*>(srecognise::asVarOfType(object, SVarType::Float));
}

SIntervalVar* asIntervalVar(SObject* object) {
  return static_cast<SIntervalVar*>(srecognise::asVarOfType(object, SVarType::Interval));
}

SIntegerBoolVar* asIntegerBoolVar(SObject* object) {
  SIntegerVar* v = asIntegerVar(object);
  return v != nullptr && v->kind() == SIntegerKind::Bool ? static_cast<SIntegerBoolVar*>(v) : nullptr;
}

SIntegerEnumVar* asIntegerEnumVar(SObject* object) {
  SIntegerVar* v = asIntegerVar(object);
  return v != nullptr && v->kind() == SIntegerKind::Enumerated ? static_cast<SIntegerEnumVar*>(v) : nullptr;
}

SIntegerVarProxyPosCstTimes* asIntegerVarProxyPosCstTimes(SObject* object) {
  return static_cast<SIntegerVarProxyPosCstTimes*>(srecognise::integerViewOfKind(object, srecognise::kViewPosCstTimes));
}

SIntegerVarProxyCstMinus* asIntegerVarProxyCstMinus(SObject* object) {
  return static_cast<SIntegerVarProxyCstMinus*>(srecognise::integerViewOfKind(object, srecognise::kViewCstMinus));
}

SFloatVarProxyPosCstTimes* asFloatVarProxyPosCstTimes(SObject* object) {
  return static_cast<SFloatVarProxyPosCstTimes*>(
      srecognise::floatViewOfKind(object, srecognise::kFloatViewPosCstTimes));
}

SFloatVarProxyMinus* asFloatVarProxyMinus(SObject* object) {
  return static_cast<SFloatVarProxyMinus*>(srecognise::floatViewOfKind(object, srecognise::kFloatViewMinus));
}

SIntegerSetSumExpr* asIntegerSetSumExpr(SObject* object) {
  SExpr* e = srecognise::asExpr(object);
  if (e == nullptr || e->exprType() != SExprType::Integer || e->exprKind() != srecognise::kIntegerSetSum) {
    return nullptr;
  }
  return static_cast<SIntegerSetSumExpr*>(e);
}

SFloatSetSumExpr* asFloatSetSumExpr(SObject* object) {
  SExpr* e = srecognise::asExpr(object);
  if (e == nullptr || e->exprType() != SExprType::Float || e->exprKind() != srecognise::kFloatSetSum) return nullptr;
  return static_cast<SFloatSetSumExpr*>(e);
}

SIntegerVarProxyCstPlus* asIntegerVarProxyCstPlus(SObject* object) {
  return static_cast<SIntegerVarProxyCstPlus*>(srecognise::integerViewOfKind(object, srecognise::kViewCstPlus));
}

SFloatVarProxyCastInteger* asFloatVarProxyCastInteger(SObject* object) {
  return static_cast<SFloatVarProxyCastInteger*>(
      srecognise::floatViewOfKind(object, srecognise::kFloatViewCastInteger));
}

SFloatVarProxyCstPlus* asFloatVarProxyCstPlus(SObject* object) {
  return static_cast<SFloatVarProxyCstPlus*>(srecognise::floatViewOfKind(object, srecognise::kFloatViewCstPlus));
}

SIntegerVarProxyIntervalStart* asIntegerVarProxyIntervalStart(SObject* object) {
  return static_cast<SIntegerVarProxyIntervalStart*>(
      srecognise::integerViewOfKind(object, srecognise::kViewIntervalStart));
}

SIntegerVarProxyIntervalEnd* asIntegerVarProxyIntervalEnd(SObject* object) {
  return static_cast<SIntegerVarProxyIntervalEnd*>(srecognise::integerViewOfKind(object, srecognise::kViewIntervalEnd));
}

// On a match the previous contents of out are replaced; otherwise out is left untouched. The
// operands are copied as SVar pointers, in member order.
bool integerMaxOperands(SVar* v, std::vector<SVar*>& out) {
  SExpr* e = srecognise::definedBy(v, SExprType::Integer, srecognise::kIntegerSetMax);
  if (e == nullptr) return false;
  const std::vector<SIntegerVar*>& members = static_cast<SIntegerSetMaxExpr*>(e)->members;
  out.assign(members.begin(), members.end());
  return true;
}

bool floatMaxOperands(SVar* v, std::vector<SVar*>& out) {
  SExpr* e = srecognise::definedBy(v, SExprType::Float, srecognise::kFloatSetMax);
  if (e == nullptr) return false;
  const std::vector<SFloatVar*>& members = static_cast<SFloatSetMaxExpr*>(e)->members;
  out.assign(members.begin(), members.end());
  return true;
}

bool completionInterval(SVar* v, SIntervalVar*& out) {
  if (SIntervalVar* a = srecognise::endViewInterval(v)) {
    out = a;
    return true;
  }
  // With lengthMax 0 the start and the end coincide, so the start serves as completion. out is
  // written even when the length test then fails, so it means something only if the answer is
  // true.
  if (SIntervalVar* a = srecognise::startViewInterval(v)) {
    out = a;
    return a->domain.lengthMax == 0;
  }
  return false;
}

// Integer sentinels are translated rather than converted as numbers: the two infinities become
// float infinities and the undefined value becomes NaN. NaN still answers true, so a caller that
// needs a usable number has to test for it, as constantAsInteger does. A variable that is not of
// constant kind answers false.
bool constantValue(SVar* v, double& out) {
  if (SIntegerVar* x = asIntegerVar(v)) {
    if (x->kind() != SIntegerKind::Constant) return false;
    const std::int64_t c = static_cast<SIntegerConstantVar*>(x)->value;
    if (c == kSPlusInf) {
      out = kSInf;
    } else if (c == kSMinusInf) {
      out = -kSInf;
    } else if (c == kSUndefined) {
      out = std::numeric_limits<double>::quiet_NaN();
    } else {
      out = static_cast<double>(c);
    }
    return true;
  }
  if (SFloatVar* x = asFloatVar(v)) {
    if (x->kind() != SFloatKind::Constant) return false;
    out = static_cast<SFloatConstantVar*>(x)->value;
    return true;
  }
  return false;
}

bool lateIndicator(SVar* b, SIntervalVar*& interval, std::int64_t& k) {
  if (b == nullptr) return false;
  SExpr* e = b->definingExpression();
  if (e == nullptr || e->exprType() != SExprType::Boolean) return false;
  switch (e->exprKind()) {
    case srecognise::kBoolIntegerGeCst: {
      auto* ge = static_cast<SBoolIntegerGeCstExpr*>(e);
      SIntervalVar* a = srecognise::endViewInterval(ge->x);
      if (a == nullptr) return false;
      interval = a;
      // Ends are integers, so end >= c is the same as end > c - 1: with c = 10 the threshold k is
      // 9.
      k = srecognise::minusOne(ge->c);
      return true;
    }
    case srecognise::kBoolIntegerLe:
    case srecognise::kBoolIntegerLt: {
      // Both binary forms share their operand layout.
      auto* cmp = static_cast<SIntegerBoolBinaryExpr<SIntegerVar, SIntegerVar>*>(e);
      std::int64_t c = 0;
      // Only the form with the constant on the left matches, constant <= end or constant < end.
      // Both operands are checked before interval and k are written, so a failed match leaves them
      // alone.
      if (!srecognise::constantAsInteger(cmp->x, c)) return false;
      SIntervalVar* a = srecognise::endViewInterval(cmp->y);
      if (a == nullptr) return false;
      interval = a;
      // For the constant 10, 10 <= end gives k = 9, while 10 < end is already end > 10 and gives k
      // = 10.
      k = e->exprKind() == srecognise::kBoolIntegerLe ? srecognise::minusOne(c) : c;
      return true;
    }
    default: return false;
  }
}

// Peels v from the outside in: an optional max with 0, then an optional constant shift, then the
// end or start view of an interval. For max(0, end - 10) the shift a is -10 and k becomes 10.
bool tardinessTerm(SVar* v, SIntervalVar*& interval, std::int64_t& k) {
  if (v == nullptr) return false;
  bool clamped = false;
  SVar* x = v;
  if (SExpr* e = srecognise::definedBy(v, SExprType::Integer, srecognise::kIntegerMaxCst)) {
    auto* mx = static_cast<SIntegerMaxCstExpr*>(e);
    // A maximum with another constant has a different floor than tardiness, so it is refused
    // rather than treated as a plain term.
    if (mx->c != 0) return false;
    clamped = true;
    x = mx->x;
  }
  // Shift a, negated without wrapping (the smallest value negates to the
  // largest).
  std::int64_t a = 0;
  if (SIntegerVarProxy* p = srecognise::integerViewOfKind(x, srecognise::kViewCstPlus)) {
    a = static_cast<SIntegerVarProxyCstPlus*>(p)->constant();
    x = p->underlying();
  }
  // Computed in 128 bits because negating the shift, or adding a length to it, can leave the
  // 64-bit range.
  const __int128 minusA = -static_cast<__int128>(a);
  __int128 kk = 0;
  SIntervalVar* found = srecognise::endViewInterval(x);
  if (found != nullptr) {
    kk = minusA;
  } else {
    found = srecognise::startViewInterval(x);
    // A start can replace the end only when the length is fixed, since then start = end - length.
    // With length 5, start - 10 equals end - 15, so k is 15; a variable length would leave no
    // single k.
    if (found == nullptr || found->domain.lengthMin != found->domain.lengthMax) return false;
    kk = static_cast<__int128>(found->domain.lengthMin) + minusA;
  }
  interval = found;
  k = clampToInt64(kk);
  // Without the max, the term qualifies only if the end can never fall below the threshold: for
  // end - 10, an endMin of 12 passes and 8 does not. The comparison uses the wide kk, not the
  // clamped k. interval and k are already set at this point, even if the answer is false.
  return clamped || static_cast<__int128>(found->domain.endMin) >= kk;
}

}  // namespace vorlan::scheduling
