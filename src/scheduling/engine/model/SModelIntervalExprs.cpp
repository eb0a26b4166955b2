// The interval factories: containment of a time point, an integer or an
// interval; separation of two intervals; the overlap of two intervals or of
// an interval and a fixed window; the intersection and the hull; and the
// value of a constant step function over an interval's hull.
//
// An interval occupies the half-open span [start, end), and so does a
// window [s, e]. Decided answers are preferred to propagators: a decided
// containment or separation is a constant, an interval that lies inside the
// other operand (or the window) is its length view or itself, and a fixed
// interval turns a two-interval form into a window form. The separation of
// two intervals builds no expression at all: its boolean is the pair's
// literal in the disjunction network.
//
// Bounds, delays and window ends live in the saturating value space: every
// bound + delay sum and every window length goes through the saturating
// helpers, a test whose sum is undefined (+oo + -oo) decides nothing, and a
// reversed or undefined window is a modelling error.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "presolve/Interval.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelIntervalQueries.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/interval/SIntervalBoolExprs.h"
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"
#include "scheduling/expressions/interval/SIntervalCstFunctionExprs.h"
#include "scheduling/expressions/interval/SIntervalHullExpr.h"
#include "scheduling/expressions/interval/SIntervalIntersectionExprs.h"
#include "scheduling/expressions/interval/SIntervalOverlapExprs.h"

namespace vorlan {

namespace {

// bound + delay <= limit, false when the sum is undefined.
bool itvSumAtMost(std::int64_t bound, std::int64_t delay, std::int64_t limit) {
  const std::int64_t sum = saturatingAdd(bound, delay);
  return sum != kSUndefined && sum <= limit;
}

// bound + delay > limit, false when the sum is undefined.
bool itvSumAbove(std::int64_t bound, std::int64_t delay, std::int64_t limit) {
  const std::int64_t sum = saturatingAdd(bound, delay);
  return sum != kSUndefined && sum > limit;
}

void itvRequireDelay(std::int64_t d) {
  if (d == kSUndefined) throw SError("The delay of a disjunction of two intervals is undefined.");
}

void itvRequireWindow(std::int64_t s, std::int64_t e) {
  if (s == kSUndefined || e == kSUndefined)
    throw SError("The window [" + std::to_string(s) + ", " + std::to_string(e) + "] has an undefined end.");
  if (s > e)
    throw SError("The window [" + std::to_string(s) + ", " + std::to_string(e) +
                 "] is reversed: its start lies after its end.");
}

bool itvBothPresent(const SIntervalVar* a, const SIntervalVar* b) { return a->isPresent() && b->isPresent(); }

}  // namespace

SIntegerVar* SModel::createIntervalContainsConstant(SIntervalVar* a, std::int64_t t) {
  const SIntervalDomain& d = a->domain;
  if (a->isAbsent()) return getIntegerConstant(0);
  if (t >= d.endMax || t < d.startMin) return getIntegerConstant(0);
  if (d.startMax <= t && t < d.endMin) return a->isPresent() ? getIntegerConstant(1) : a->presenceVar();
  return static_cast<SIntegerVar*>(addExpression(create<SBoolIntervalContainsCstExpr>(a, t)));
}

SIntegerVar* SModel::createIntervalContainsInteger(SIntervalVar* a, SIntegerVar* y) {
  if (y->isAbsent()) return absentInteger;
  if (a->isAbsent() && y->isPresent()) return getIntegerConstant(0);
  const SIntervalDomain& d = a->domain;
  const SIntRange r = y->getRange();
  if (a->isPresent() && y->isPresent()) {
    if (d.startMax <= r.min && r.max < d.endMin) return getIntegerConstant(1);
    if (d.endMax <= r.min) return getIntegerConstant(0);
    if (r.max < d.startMin) return getIntegerConstant(0);
  }
  if (y->isPresent() && r.min == r.max) return createIntervalContainsConstant(a, r.min);
  return static_cast<SIntegerVar*>(addExpression(create<SBoolIntervalContainsIntegerExpr>(a, y)));
}

SIntegerVar* SModel::createIntervalContainsInterval(SIntervalVar* a, SIntervalVar* b) {
  if (b->isAbsent()) return absentInteger;
  if (a->isAbsent() && b->isPresent()) return getIntegerConstant(0);
  if (itvBothPresent(a, b)) {
    const SIntervalDomain& da = a->domain;
    const SIntervalDomain& db = b->domain;
    if (da.startMax <= db.startMin && db.endMax <= da.endMin) return getIntegerConstant(1);
    if (da.endMax < db.startMin) return getIntegerConstant(0);
    if (db.endMax < da.startMin) return getIntegerConstant(0);
    if (db.lengthMin > da.lengthMax) return getIntegerConstant(0);
  }
  return static_cast<SIntegerVar*>(addExpression(create<SBoolIntervalContainsIntervalExpr>(a, b)));
}

SIntegerVar* SModel::createDisjointPair(SIntervalVar* a, SIntervalVar* b, std::int64_t da, std::int64_t db) {
  itvRequireDelay(da);
  itvRequireDelay(db);
  if (a->isAbsent() || b->isAbsent()) return absentInteger;
  const SIntervalDomain& x = a->domain;
  const SIntervalDomain& y = b->domain;
  if (itvBothPresent(a, b)) {
    if (itvSumAtMost(x.endMax, da, y.startMin)) return getIntegerConstant(1);
    if (itvSumAtMost(y.endMax, db, x.startMin)) return getIntegerConstant(1);
    if (itvSumAbove(x.endMin, da, y.startMax) && itvSumAbove(y.endMin, db, x.startMax)) return getIntegerConstant(0);
  }
  if (a == b) {
    // One interval apart from itself: its length must make room for the
    // larger delay, length <= -max(da, db). Delays are defined, so the
    // negation never wraps.
    return createLessOrEqualConstant(createIntervalLength(a), -std::max(da, db));
  }
  SIntegerBoolVar* literal = createBoolVar(!itvBothPresent(a, b), 0, 1);
  literal->clearFlag(sflag::kDecision);
  addDisjointPair(a, b, da, db, literal);
  return literal;
}

SIntegerVar* SModel::createOverlap(SIntervalVar* a, SIntervalVar* b) {
  if (a == b) return createIntervalLength(a);
  const SIntervalDomain& da = a->domain;
  const SIntervalDomain& db = b->domain;
  if (itvBothPresent(a, b)) {
    if (da.lengthMax == 0 || db.lengthMax == 0) return getIntegerConstant(0);
    if (da.endMax <= db.startMin) return getIntegerConstant(0);
    if (db.endMax <= da.startMin) return getIntegerConstant(0);
    if (db.startMax <= da.startMin && da.endMax <= db.endMin) return createIntervalLength(a);
    if (da.startMax <= db.startMin && db.endMax <= da.endMin) return createIntervalLength(b);
  }
  // A fixed interval is a window over the other one. A present fixed
  // interval has start <= end, so its hull is never reversed; an empty hull
  // (an inconsistent domain) overlaps nothing.
  for (int side = 0; side < 2; ++side) {
    SIntervalVar* fixed = side == 0 ? a : b;
    SIntervalVar* other = side == 0 ? b : a;
    if (!fixed->isFixed()) continue;
    if (fixed->isAbsent()) return absentInteger;
    const SIntervalDomain& f = fixed->domain;
    if (f.startMin > f.endMax) return createOptionalConstantOfInterval(other, 0);
    return createOverlapConstant(other, f.startMin, f.endMax);
  }
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerIntervalOverlapExpr>(a, b)));
}

SIntegerVar* SModel::createOverlapConstant(SIntervalVar* a, std::int64_t s, std::int64_t e) {
  itvRequireWindow(s, e);
  if (a->isAbsent()) return absentInteger;
  const SIntervalDomain& d = a->domain;
  if (!(d.lengthMax != 0 && s != e && s < d.endMax && d.startMin < e)) return createOptionalConstantOfInterval(a, 0);
  if (d.startMin >= s && e >= d.endMax) return createIntervalLength(a);
  if (s >= d.startMax && d.endMin >= e) return createOptionalConstantOfInterval(a, saturatingSub(e, s));
  if (d.startMin == d.startMax && d.endMin == d.endMax) {
    const std::int64_t lo = std::max(s, d.startMin);
    const std::int64_t hi = std::min(e, d.endMax);
    if (lo > hi) return createOptionalConstantOfInterval(a, 0);
    return createOptionalConstantOfInterval(a, saturatingSub(hi, lo));
  }
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerIntervalOverlapCstExpr>(a, s, e)));
}

SIntervalVar* SModel::createIntersectionConstant(SIntervalVar* a, std::int64_t s, std::int64_t e) {
  itvRequireWindow(s, e);
  if (a->isAbsent()) return absentInterval;
  const SIntervalDomain& d = a->domain;
  // The window over the hull of a; an empty hull leaves nothing.
  if (d.startMin > d.endMax) return absentInterval;
  const std::int64_t lo = std::max(s, d.startMin);
  const std::int64_t hi = std::min(e, d.endMax);
  if (lo > hi) return absentInterval;
  if (s <= d.startMin && d.endMax <= e) return a;
  if (a->isPresent() && a->isFixed()) {
    const std::int64_t len = saturatingSub(hi, lo);
    return createIntervalVar(false, lo, lo, hi, hi, len, len);
  }
  if (a->isPresent() && d.startMax <= s && e <= d.endMin) {
    const std::int64_t len = saturatingSub(e, s);
    return createIntervalVar(false, s, s, e, e, len, len);
  }
  return static_cast<SIntervalVar*>(addExpression(create<SIntervalIntersectionCstExpr>(a, s, e)));
}

SIntervalVar* SModel::createIntersection(const std::vector<SIntervalVar*>& as) {
  if (as.empty()) return absentInterval;
  if (as.size() == 1) return as.front();
  for (const SIntervalVar* a : as)
    if (a->isAbsent()) return absentInterval;
  if (as.size() == 2) {
    for (int side = 0; side < 2; ++side) {
      SIntervalVar* fixed = as[static_cast<std::size_t>(side)];
      SIntervalVar* other = as[static_cast<std::size_t>(1 - side)];
      if (!fixed->isPresent() || !fixed->isFixed()) continue;
      const SIntervalDomain& f = fixed->domain;
      // A present fixed interval has start <= end; an inconsistent one
      // meets nothing.
      if (f.startMin > f.endMax) return absentInterval;
      return createIntersectionConstant(other, f.startMin, f.endMax);
    }
  }
  return static_cast<SIntervalVar*>(addExpression(create<SIntervalIntersectionExpr>(as)));
}

SIntervalVar* SModel::createHull(const std::vector<SIntervalVar*>& as) {
  if (as.empty()) return absentInterval;
  if (as.size() == 1) return as.front();
  auto* hull = create<SIntervalHullExpr>(as);
  return static_cast<SIntervalVar*>(addExpression(hull));
}

std::vector<SIntervalVar*> SModel::createCoupling(const std::vector<SIntervalVar*>& as,
                                                  const std::vector<SSetVar*>& ss) {
  // The constructor refuses the undefined forms before it creates anything.
  auto* coupling = create<SIntervalCouplingExpr>(as, ss);
  addExpression(coupling);
  couplings.push_back(coupling);
  return coupling->results;
}

namespace sitvaggregate {

template <class E>
SIntegerVar* build(SModel& model, SIntervalVar* a, SConstantFunction* f) {
  if (a->isAbsent()) return model.absentInteger;
  return static_cast<SIntegerVar*>(model.addExpression(model.create<E>(a, f)));
}

}  // namespace sitvaggregate

SIntegerVar* SModel::createIntervalSum(SIntervalVar* a, SConstantFunction* f) {
  return sitvaggregate::build<SIntegerSumIntervalCstFunctionExpr>(*this, a, f);
}

SIntegerVar* SModel::createIntervalMin(SIntervalVar* a, SConstantFunction* f) {
  return sitvaggregate::build<SIntegerMinIntervalCstFunctionExpr>(*this, a, f);
}

SIntegerVar* SModel::createIntervalMax(SIntervalVar* a, SConstantFunction* f) {
  return sitvaggregate::build<SIntegerMaxIntervalCstFunctionExpr>(*this, a, f);
}

SIntegerVar* SModel::createIntervalAnd(SIntervalVar* a, SConstantFunction* f) {
  return sitvaggregate::build<SBoolAndIntervalCstFunctionExpr>(*this, a, f);
}

SIntegerVar* SModel::createIntervalOr(SIntervalVar* a, SConstantFunction* f) {
  return sitvaggregate::build<SBoolOrIntervalCstFunctionExpr>(*this, a, f);
}

std::pair<std::int64_t, bool> constantFunctionValueOver(const SIntervalVar& a, const SConstantFunction& f) {
  const SIntervalDomain& d = a.domain;
  // The queries answer no position for a span outside the function's
  // domain (or an empty one), which leaves the answer unknown.
  const SStepValue least = f.minOver(d.startMin, d.endMax);
  const SStepValue greatest = f.maxOver(d.startMin, d.endMax);
  if (least.position < 0 || greatest.position < 0) return {0, false};
  if (least.value == kSUndefined || greatest.value == kSUndefined || least.value != greatest.value) return {0, false};
  return {least.value, true};
}

}  // namespace vorlan
