// Posting of the function bounds and of the membership relations between a
// collection and the presences of intervals, integers or booleans.
//
// A membership relation is settled at once on every element whose state or
// whose partner's presence is decided; a constraint keeps the rest in step.
#include <cstdint>
#include <vector>

#include "scheduling/constraints/intervals/SContainsCts.h"
#include "scheduling/constraints/intervals/SIntervalFunctionConstantBoundCts.h"
#include "scheduling/constraints/intervals/SIntervalFunctionIntCts.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

// --- function bounds ------------------------------------------------------------
//
// A bound over an absent window, or by an absent variable, is never created;
// a bound by a fixed variable is the bound by its value. Every upper bound
// marks the function as bounded above, every lower bound as bounded below,
// and a bound by a variable as one that must become exactly known.

void SModel::postFunctionLeqValue(SFunctionVar* f, std::int64_t v) {
  addConstraint(create<SIntervalFunctionLeqValueCt>(nullptr, f, v));
  f->upperNeeded = 1;
}

void SModel::postFunctionLeqInt(SFunctionVar* f, SIntegerVar* y) {
  if (y->isAbsent()) return;
  if (y->isFixed()) return postFunctionLeqValue(f, y->getMin());
  addConstraint(create<SIntervalFunctionLeqIntCt>(nullptr, f, y));
  f->upperNeeded = 1;
  f->variableBounded = 1;
}

void SModel::postFunctionLeqValueOver(SIntervalVar* a, SFunctionVar* f, std::int64_t v) {
  if (a->isAbsent()) return;
  addConstraint(create<SIntervalFunctionLeqValueCt>(a, f, v));
  f->upperNeeded = 1;
}

void SModel::postFunctionLeqIntOver(SIntervalVar* a, SFunctionVar* f, SIntegerVar* y) {
  if (a->isAbsent() || y->isAbsent()) return;
  if (y->isFixed()) return postFunctionLeqValueOver(a, f, y->getMin());
  addConstraint(create<SIntervalFunctionLeqIntCt>(a, f, y));
  f->upperNeeded = 1;
  f->variableBounded = 1;
}

void SModel::postFunctionLeqFunctionOver(SIntervalVar* a, SFunctionVar* f, SConstantFunction* g) {
  if (a->isAbsent()) return;
  addConstraint(create<SIntervalFunctionLeqCFunctionCt>(a, f, g));
  f->upperNeeded = 1;
}

void SModel::postFunctionGeqValue(SFunctionVar* f, std::int64_t v) {
  addConstraint(create<SIntervalFunctionGeqValueCt>(nullptr, f, v));
  f->lowerNeeded = 1;
}

void SModel::postFunctionGeqInt(SFunctionVar* f, SIntegerVar* y) {
  if (y->isAbsent()) return;
  if (y->isFixed()) return postFunctionGeqValue(f, y->getMin());
  addConstraint(create<SIntervalFunctionGeqIntCt>(nullptr, f, y));
  f->lowerNeeded = 1;
  f->variableBounded = 1;
}

void SModel::postFunctionGeqValueOver(SIntervalVar* a, SFunctionVar* f, std::int64_t v) {
  if (a->isAbsent()) return;
  addConstraint(create<SIntervalFunctionGeqValueCt>(a, f, v));
  f->lowerNeeded = 1;
}

void SModel::postFunctionGeqIntOver(SIntervalVar* a, SFunctionVar* f, SIntegerVar* y) {
  if (a->isAbsent() || y->isAbsent()) return;
  if (y->isFixed()) return postFunctionGeqValueOver(a, f, y->getMin());
  addConstraint(create<SIntervalFunctionGeqIntCt>(a, f, y));
  f->lowerNeeded = 1;
  f->variableBounded = 1;
}

void SModel::postFunctionGeqFunctionOver(SIntervalVar* a, SFunctionVar* f, SConstantFunction* g) {
  if (a->isAbsent()) return;
  addConstraint(create<SIntervalFunctionGeqCFunctionCt>(a, f, g));
  f->lowerNeeded = 1;
}

// --- memberships ------------------------------------------------------------------

namespace posting_membership_detail {

// Element states of the two collection kinds; an element outside the
// universe is never in the collection.
bool postingRequired(const SSetVar& c, std::uint32_t e) { return e < c.universeSize() && c.isRequired(e); }
bool postingExcluded(const SSetVar& c, std::uint32_t e) { return e >= c.universeSize() || c.isExcluded(e); }
bool postingRequired(const SListVar& c, std::uint32_t e) { return e < c.domain.size() && c.domain.isRequired(e); }
bool postingExcluded(const SListVar& c, std::uint32_t e) { return e >= c.domain.size() || c.domain.isExcluded(e); }

// The membership of e tied to the presence of an integer variable, as the
// collections' own syncMembershipWithPresence does for intervals.
template <class C>
bool postingSyncInteger(C& c, std::uint32_t e, SIntegerVar& v) {
  if (postingRequired(c, e)) {
    v.setPresent();
  } else if (postingExcluded(c, e)) {
    v.setAbsent();
  } else if (v.isPresent()) {
    c.require(e);
  } else if (v.isAbsent()) {
    c.exclude(e);
  } else {
    return false;
  }
  return true;
}

// Settles the pairs in order up to the first one that neither side
// decides; the constraint over every pair follows the rest.
template <class C>
void postingContainsBooleans(SModel& m, C& c, const std::vector<SIntegerVar*>& bs) {
  for (std::size_t i = 0; i < bs.size(); ++i) {
    const auto e = static_cast<std::uint32_t>(i);
    SIntegerVar* b = bs[i];
    if (postingRequired(c, e)) {
      b->setMin(1);
    } else if (postingExcluded(c, e)) {
      b->setMax(0);
    } else if (b->getMin() >= 1) {
      c.require(e);
    } else if (b->getMax() <= 0) {
      c.exclude(e);
    } else {
      ++c.userCount;
      m.addConstraint(m.create<SCollectionContainsCt<C>>(&c, bs));
      return;
    }
  }
}

template <class C>
void postingContainsIntervals(SModel& m, C& c, const std::vector<SIntervalVar*>& as) {
  for (std::size_t i = 0; i < as.size(); ++i) {
    if (c.syncMembershipWithPresence(static_cast<std::uint32_t>(i), *as[i])) continue;
    std::vector<SIntegerVar*> presences;
    presences.reserve(as.size());
    for (SIntervalVar* a : as) {
      if (a->isPresent()) {
        presences.push_back(m.getIntegerConstant(1));
      } else if (a->isAbsent()) {
        presences.push_back(m.getIntegerConstant(0));
      } else {
        presences.push_back(a->makePresenceVar());
      }
    }
    ++c.userCount;
    m.addConstraint(m.create<SCollectionContainsCt<C>>(&c, presences));
    return;
  }
}

template <class C, class V>
void postingPresenceConstraint(SModel& m, C& c, std::uint32_t e, V& v) {
  ++c.userCount;
  m.addConstraint(m.create<SCollectionContainsPresenceCt<C, V>>(&c, e, &v));
}

}  // namespace posting_membership_detail

void SModel::postContainsPresence(SSetVar* c, std::uint32_t e, SIntervalVar* v) {
  if (!c->syncMembershipWithPresence(e, *v)) posting_membership_detail::postingPresenceConstraint(*this, *c, e, *v);
}

void SModel::postContainsPresence(SListVar* c, std::uint32_t e, SIntervalVar* v) {
  if (!c->syncMembershipWithPresence(e, *v)) posting_membership_detail::postingPresenceConstraint(*this, *c, e, *v);
}

void SModel::postContainsPresence(SSetVar* c, std::uint32_t e, SIntegerVar* v) {
  namespace d = posting_membership_detail;
  if (!d::postingSyncInteger(*c, e, *v)) d::postingPresenceConstraint(*this, *c, e, *v);
}

void SModel::postContainsPresence(SListVar* c, std::uint32_t e, SIntegerVar* v) {
  namespace d = posting_membership_detail;
  if (!d::postingSyncInteger(*c, e, *v)) d::postingPresenceConstraint(*this, *c, e, *v);
}

void SModel::postContainsBooleans(SSetVar* c, const std::vector<SIntegerVar*>& bs) {
  posting_membership_detail::postingContainsBooleans(*this, *c, bs);
}

void SModel::postContainsBooleans(SListVar* c, const std::vector<SIntegerVar*>& bs) {
  posting_membership_detail::postingContainsBooleans(*this, *c, bs);
}

void SModel::postContainsIntervals(SSetVar* c, const std::vector<SIntervalVar*>& as) {
  posting_membership_detail::postingContainsIntervals(*this, *c, as);
}

void SModel::postContainsIntervals(SListVar* c, const std::vector<SIntervalVar*>& as) {
  posting_membership_detail::postingContainsIntervals(*this, *c, as);
}

}  // namespace vorlan
