// The integer conditional. Every propagation weighs the three states of the
// condition the domains still allow: absent (the result is absent), 1 (the
// result is the then-branch, presence and value) and 0 (the else-branch).
// A state that no longer fits the result and its branch is removed from
// the condition; the result keeps the union of what the states allow; a
// branch is narrowed to the result only when its state is the only one
// left, since in the others it is free.
#include "scheduling/expressions/integer/SIntegerIfExpr.h"

#include <algorithm>
#include <memory>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sintegerif {

// What one state of the condition allows, given its branch and the result.
struct Branch {
  bool possible = false;
  bool present = false;  // the branch (and the result) present with a common value
  bool absent = false;   // the branch and the result absent
  SIntRange common;      // the common values when present
};

Branch weigh(const SIntegerVar* branch, const SIntegerVar* r) {
  Branch out;
  out.absent = !branch->isPresent() && !r->isPresent();
  if (!branch->isAbsent() && !r->isAbsent()) {
    const std::int64_t lo = std::max(branch->getMin(), r->getMin());
    const std::int64_t hi = std::min(branch->getMax(), r->getMax());
    if (lo <= hi) {
      out.present = true;
      out.common = {lo, hi};
    }
  }
  out.possible = out.present || out.absent;
  return out;
}

// The branch narrowed to the result when its state is the only one left.
bool follow(SIntegerVar* branch, const Branch& w) {
  bool changed = false;
  if (!w.present) return branch->setAbsent();
  if (!w.absent) changed |= branch->setPresent();
  changed |= branch->setRange(w.common.min, w.common.max);
  return changed;
}

}  // namespace sintegerif

SIntegerIfExpr::SIntegerIfExpr(SModel& model, SIntegerVar* c, SIntegerVar* a, SIntegerVar* b)
    : SIntegerRangeExpr(model), condition(c), thenBranch(a), elseBranch(b) {
  // The hull of the branches' ranges; an absent branch adds nothing.
  SIntRange hull;
  for (const SIntegerVar* branch : {a, b}) {
    if (branch->isAbsent()) continue;
    const SIntRange r = branch->getRange();
    if (r.empty()) continue;
    hull = hull.empty() ? r : SIntRange{std::min(hull.min, r.min), std::max(hull.max, r.max)};
  }
  if (!hull.empty()) result->setRange(hull.min, hull.max);
  if (c->isAbsent() || (a->isAbsent() && b->isAbsent())) {
    result->setAbsent();
  } else if (c->isPresent() && a->isPresent() && b->isPresent()) {
    result->setPresent();
  }
}

std::string SIntegerIfExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = " + condition->print(false) + " ? " + thenBranch->print(false) + " : " + elseBranch->print(false);
}

void SIntegerIfExpr::attach() {
  SModel& m = *model;
  auto* all = m.addListener(std::make_unique<SListenerB0<SIntegerIfExpr>>(this, &SIntegerIfExpr::propagateAll, "propagateAll"));
  for (SIntegerVar* v : {condition, thenBranch, elseBranch, static_cast<SIntegerVar*>(result)}) {
    if (v->isFixed()) continue;
    v->addPresenceListener(all);
    v->addBoundsListener(all);
    v->addFixedListener(all);
    v->addLazyListener(all);
  }
}

bool SIntegerIfExpr::propagateAll() {
  using sintegerif::Branch;
  bool changed = pullResult();
  SIntegerVar* c = condition;
  SIntegerVar* r = result;
  const bool absentState = !c->isPresent() && !r->isPresent();
  const bool cPossible = !c->isAbsent();
  Branch whenOne, whenZero;
  if (cPossible && c->getMax() >= 1) whenOne = sintegerif::weigh(thenBranch, r);
  if (cPossible && c->getMin() <= 0) whenZero = sintegerif::weigh(elseBranch, r);
  if (!whenOne.possible && !whenZero.possible) {
    // No state fits: both become absent, a conflict when either is present.
    changed |= c->setAbsent();
    changed |= r->setAbsent();
    return changed;
  }
  // The condition: present unless its absence fits, and only the values
  // whose branch fits.
  if (!absentState) changed |= c->setPresent();
  if (!whenOne.possible) changed |= c->setMax(0);
  if (!whenZero.possible) changed |= c->setMin(1);
  // The result: the union of what the states allow.
  const bool canBePresent = whenOne.present || whenZero.present;
  const bool canBeAbsent = absentState || whenOne.absent || whenZero.absent;
  if (!canBePresent) {
    changed |= r->setAbsent();
  } else {
    if (!canBeAbsent) changed |= r->setPresent();
    SIntRange hull;
    for (const Branch* w : {&whenOne, &whenZero}) {
      if (!w->present) continue;
      hull = hull.empty() ? w->common : SIntRange{std::min(hull.min, w->common.min), std::max(hull.max, w->common.max)};
    }
    changed |= r->setRange(hull.min, hull.max);
  }
  // A branch follows the result only when its state is the only one left.
  if (!absentState && !whenZero.possible) changed |= sintegerif::follow(thenBranch, whenOne);
  if (!absentState && !whenOne.possible) changed |= sintegerif::follow(elseBranch, whenZero);
  return changed;
}

}  // namespace vorlan
