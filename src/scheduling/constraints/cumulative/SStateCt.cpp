#include "scheduling/constraints/cumulative/SStateCt.h"

#include <algorithm>
#include <memory>
#include <string>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace state_detail {

// t + d as an earliest time: an infinite lower operand keeps the sum at
// minus infinity, so the bound never excludes a feasible time.
inline std::int64_t after(std::int64_t t, std::int64_t d) noexcept {
  if (t <= kSMinusInf || d <= kSMinusInf) return kSMinusInf;
  return addInt64Saturated(t, d);
}

// t - d as a latest time, the mirror image.
inline std::int64_t before(std::int64_t t, std::int64_t d) noexcept {
  if (t >= kSPlusInf || d <= kSMinusInf) return kSPlusInf;
  if (d >= kSPlusInf) return kSMinusInf;
  return addInt64Saturated(t, -d);
}

// The work of the calendar over [a, b), positions outside its domain
// counting nothing.
inline std::int64_t calendarWork(const SConstantFunction& f, std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t first = std::max<std::int64_t>(0, f.breakpoints.front().first);
  const std::int64_t lo = std::max(a, first);
  const std::int64_t hi = std::min(b, f.horizon());
  if (hi <= lo) return 0;
  const std::int64_t w = f.integral(lo, hi);
  return w == kSUndefined ? 0 : w;
}

inline bool integerImplies(const SModel& m, const SIntegerVar& a, const SIntegerVar& b) {
  return m.logNet->presenceImplies(a.isPresent(), a.isAbsent(), a.logNetNode(), b.isPresent(), b.isAbsent(),
                                   b.logNetNode());
}

}  // namespace state_detail

SStateCt::SStateCt(SModel& owner, const std::vector<SIntervalVar*>& intervals, const std::vector<SIntegerVar*>& states,
                   SConstantMatrix* matrixIn, SConstantFunction* calendarIn)
    : SConstraint(owner), matrix(matrixIn), calendar(calendarIn) {
  // Work counted on a negative calendar would shrink as the gap grows.
  if (calendar != nullptr && calendar->minValue < 0) throw SError("A state calendar must not be negative.");
  for (std::size_t i = 0; i < intervals.size() && i < states.size(); ++i) {
    if (intervals[i]->isAbsent() || states[i]->isAbsent()) continue;
    entries.push_back({intervals[i], states[i]});
    SIntegerVar* s = states[i];
    if (!s->isPresent() || !s->isFixed()) allStatesFixed = false;
    if (entries.size() == 1) {
      stateLo = s->getMin();
      stateHi = s->getMax();
    } else {
      stateLo = std::min(stateLo, s->getMin());
      stateHi = std::max(stateHi, s->getMax());
    }
  }
}

std::string SStateCt::print(bool verbose) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this) + "state([";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ", ";
    text += entries[i].interval->print(false) + ":" + entries[i].state->print(false);
  }
  text += "]";
  if (matrix != nullptr) text += ", " + matrix->print(false);
  if (calendar != nullptr) text += ", " + calendar->print(false);
  return text + ")";
}

void SStateCt::attach() {
  SModel& m = *model;
  using V1 = SListenerV1<SStateCt, unsigned int>;
  using B1 = SListenerB1<SStateCt, unsigned int>;
  const auto count = static_cast<unsigned int>(entries.size());
  for (unsigned int e = 0; e < count; ++e) {
    SIntervalVar* a = entries[e].interval;
    if (!a->isPresenceFixed()) a->addPresenceListener(m.addListener(std::make_unique<V1>(this, &SStateCt::onChange, "propagateItvPres", e)));
    if (a->isFixed()) continue;
    a->addBoundsListener(m.addListener(std::make_unique<V1>(this, &SStateCt::onChange, "propagateItvRange", e)));
    a->addFixedListener(m.addListener(std::make_unique<V1>(this, &SStateCt::push, "push", e)));
    a->addLazyListener(m.addListener(std::make_unique<B1>(this, &SStateCt::pull, "pullItv", e)));
  }
  if (allStatesFixed) return;
  for (unsigned int e = 0; e < count; ++e) {
    SIntegerVar* s = entries[e].state;
    if (!s->isPresenceFixed()) {
      s->addPresenceListener(m.addListener(std::make_unique<V1>(this, &SStateCt::onChange, "propagateStatePres", e)));
    }
    if (s->isFixed()) continue;
    s->addBoundsListener(m.addListener(std::make_unique<V1>(this, &SStateCt::onChange, "propagateStateRange", e)));
    s->addFixedListener(m.addListener(std::make_unique<V1>(this, &SStateCt::push, "push", e)));
    s->addLazyListener(m.addListener(std::make_unique<B1>(this, &SStateCt::pull, "pullState", e)));
  }
}

void SStateCt::initialPropagation() {
  for (std::uint32_t e = 0; e < entries.size(); ++e) {
    if (model->conflict != nullptr) return;
    propagateEntry(e);
  }
}

int SStateCt::status(std::uint32_t e) const {
  const Entry& x = entries[e];
  if (x.interval->isAbsent() || x.state->isAbsent()) return -1;
  return x.interval->isPresent() && x.state->isPresent() ? 1 : 0;
}

bool SStateCt::canShareState(std::uint32_t i, std::uint32_t j) const {
  const Entry& a = entries[i];
  const Entry& b = entries[j];
  if (allStatesFixed) return a.state->getMin() == b.state->getMin();
  if (!a.interval->isPresent() || !b.interval->isPresent() || !a.state->isPresent() || !b.state->isPresent()) {
    return true;
  }
  return a.state->getMax() >= b.state->getMin() && b.state->getMax() >= a.state->getMin();
}

bool SStateCt::listValues(std::uint32_t e, std::vector<std::int64_t>& out) const {
  out.clear();
  const SIntegerVar* s = entries[e].state;
  if (s->isAbsent()) return true;
  std::int64_t lo = s->getMin();
  std::int64_t hi = s->getMax();
  if (matrix != nullptr) {
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, matrix->size() - 1);
  }
  if (hi < lo) return true;
  if (static_cast<std::uint64_t>(hi - lo) >= kMaxListedValues) return false;
  for (std::int64_t v = lo; v <= hi; ++v) out.push_back(v);
  return true;
}

std::int64_t SStateCt::entryAt(std::int64_t from, std::int64_t to, bool forMax) const {
  if (matrix == nullptr) return 0;
  const std::int64_t n = matrix->size();
  if (from < 0 || from >= n || to < 0 || to >= n) return forMax ? kSPlusInf : 0;
  const std::int64_t v = matrix->at(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to));
  if (v == kSUndefined) return forMax ? kSPlusInf : 0;
  return v;
}

std::int64_t SStateCt::minTransition(std::uint32_t x, std::uint32_t y) const {
  if (matrix == nullptr) return 0;
  if (allStatesFixed) return entryAt(entries[x].state->getMin(), entries[y].state->getMin(), false);
  std::vector<std::int64_t> vx;
  std::vector<std::int64_t> vy;
  const bool listedX = listValues(x, vx);
  const bool listedY = listValues(y, vy);
  const SIntegerVar* sx = entries[x].state;
  const SIntegerVar* sy = entries[y].state;
  // A value outside the matrix has no transition to rely on.
  const bool outside = sx->getMin() < 0 || sy->getMin() < 0 || sx->getMax() >= matrix->size() ||
                       sy->getMax() >= matrix->size();
  if (!listedX || !listedY || outside || vx.empty() || vy.empty()) {
    const SIntRange hull = matrix->valueHull;
    return hull.empty() ? 0 : std::min<std::int64_t>(0, hull.min);
  }
  std::int64_t best = kSPlusInf;
  for (std::int64_t a : vx) {
    for (std::int64_t b : vy) {
      if (a == b) continue;
      best = std::min(best, entryAt(a, b, false));
    }
  }
  return best == kSPlusInf ? 0 : best;
}

std::int64_t SStateCt::maxTransition(std::uint32_t x, std::uint32_t y) const {
  if (matrix == nullptr) return 0;
  if (allStatesFixed) return entryAt(entries[x].state->getMin(), entries[y].state->getMin(), true);
  std::vector<std::int64_t> vx;
  std::vector<std::int64_t> vy;
  if (!listValues(x, vx) || !listValues(y, vy)) return kSPlusInf;
  std::int64_t best = kSMinusInf;
  for (std::int64_t a : vx) {
    for (std::int64_t b : vy) best = std::max(best, entryAt(a, b, true));
  }
  return best == kSMinusInf ? kSPlusInf : best;
}

std::int64_t SStateCt::after(std::int64_t t, std::int64_t d) const noexcept {
  if (calendar == nullptr) return state_detail::after(t, d);
  if (d <= 0 || t <= kSMinusInf) return t;
  if (t >= kSPlusInf) return kSPlusInf;
  const SConstantFunction& f = *calendar;
  const std::int64_t horizon = f.horizon();
  if (t >= horizon || state_detail::calendarWork(f, t, horizon) < d) return kSPlusInf;
  // The least end e in (t, horizon] with work(t, e) >= d.
  // Nothing accumulates before the calendar's first position.
  std::int64_t lo = std::max<std::int64_t>(t, std::max<std::int64_t>(0, f.breakpoints.front().first) - 1);
  std::int64_t hi = horizon;
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (state_detail::calendarWork(f, t, mid) >= d) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

std::int64_t SStateCt::before(std::int64_t t, std::int64_t d) const noexcept {
  if (calendar == nullptr) return state_detail::before(t, d);
  if (d <= 0 || t >= kSPlusInf) return t;
  if (t <= kSMinusInf) return kSMinusInf;
  const SConstantFunction& f = *calendar;
  const std::int64_t first = std::max<std::int64_t>(0, f.breakpoints.front().first);
  if (t <= first || state_detail::calendarWork(f, first, t) < d) return kSMinusInf;
  // The greatest start s in [first, t) with work(s, t) >= d.
  std::int64_t lo = first;
  std::int64_t hi = std::min(t, f.horizon() + 1);
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (state_detail::calendarWork(f, mid, t) >= d) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool SStateCt::presenceBinds(std::uint32_t x, std::uint32_t y) const {
  const Entry& ex = entries[x];
  const Entry& ey = entries[y];
  if (!SIntervalVar::presenceImplies(*ex.interval, *ex.state)) return false;
  const int sy = status(y);
  if (sy == 1) return true;
  if (sy == -1) return false;
  return SIntervalVar::presenceImplies(*ex.interval, *ey.interval) &&
         SIntervalVar::presenceImplies(*ex.interval, *ey.state);
}

bool SStateCt::presenceForces(std::uint32_t x, std::uint32_t y) const {
  const int sx = status(x);
  const int sy = status(y);
  if (sx == 1 && sy == 1) return true;
  if (sx == -1 || sy == -1) return false;
  const Entry& ex = entries[x];
  const Entry& ey = entries[y];
  return SIntervalVar::presenceImpliedBy(*ex.state, *ex.interval) &&
         SIntervalVar::presenceImpliedBy(*ex.state, *ey.interval) &&
         state_detail::integerImplies(*model, *ex.state, *ey.state);
}

void SStateCt::orderPair(std::uint32_t i, std::uint32_t j) {
  SIntervalVar* a = entries[i].interval;
  SIntervalVar* b = entries[j].interval;
  const std::int64_t tij = minTransition(i, j);
  const std::int64_t tji = minTransition(j, i);
  const SIntervalDomain& da = a->domain;
  const SIntervalDomain& db = b->domain;
  const bool jCannotFollow = db.startMax < after(da.endMin, tij);
  const bool iCannotFollow = da.startMax < after(db.endMin, tji);
  if (!jCannotFollow && !iCannotFollow) return;
  const bool bindJ = presenceBinds(j, i);
  const bool bindI = presenceBinds(i, j);
  // Read every bound before writing: a write may wake other reactions.
  const std::int64_t aStartMax = da.startMax, aEndMin = da.endMin;
  const std::int64_t bStartMax = db.startMax, bEndMin = db.endMin;
  if (jCannotFollow) {  // j before i
    if (bindJ) b->setEndMax(before(aStartMax, tji));
    if (bindI) a->setStartMin(after(bEndMin, tji));
  }
  if (iCannotFollow) {  // i before j
    if (bindJ) b->setStartMin(after(aEndMin, tij));
    if (bindI) a->setEndMax(before(bStartMax, tij));
  }
}

bool SStateCt::removeValues(std::uint32_t x, const std::vector<std::int64_t>& values) {
  if (values.empty()) return false;
  SIntegerVar* s = entries[x].state;
  std::int64_t lo = s->getMin();
  std::int64_t hi = s->getMax();
  for (std::int64_t v : values) {
    if (v == lo) ++lo;
  }
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (*it == hi) --hi;
  }
  return s->setRange(lo, hi);
}

void SStateCt::filterStates(std::uint32_t i, std::uint32_t j) {
  const Entry& ei = entries[i];
  const Entry& ej = entries[j];
  const SIntervalDomain& di = ei.interval->domain;
  const SIntervalDomain& dj = ej.interval->domain;
  const bool overlap = di.startMax < dj.endMin && dj.startMax < di.endMin;
  bool cannot = overlap;
  if (!cannot && matrix != nullptr) {
    cannot = di.startMax < after(dj.endMin, maxTransition(j, i)) &&
             dj.startMax < after(di.endMin, maxTransition(i, j));
  }
  if (!cannot) return;
  const bool c = presenceForces(i, j);
  const bool e = presenceForces(j, i);
  if (!c && !e) return;
  if (matrix == nullptr) {
    const std::int64_t iLo = ei.state->getMin(), iHi = ei.state->getMax();
    const std::int64_t jLo = ej.state->getMin(), jHi = ej.state->getMax();
    if (c) ei.state->setRange(std::max(iLo, jLo), std::min(iHi, jHi));
    if (e) ej.state->setRange(std::max(iLo, jLo), std::min(iHi, jHi));
    return;
  }
  if (!listValues(i, valuesA_) || !listValues(j, valuesB_)) return;
  // Each side's values that keep no partner value: not shared with the
  // partner and separated from every partner value in both orders.
  const auto infeasible = [&](std::int64_t g, std::int64_t o) {
    return di.startMax < after(dj.endMin, entryAt(o, g, false)) &&
           dj.startMax < after(di.endMin, entryAt(g, o, false));
  };
  const std::int64_t iLo = ei.state->getMin(), iHi = ei.state->getMax();
  const std::int64_t jLo = ej.state->getMin(), jHi = ej.state->getMax();
  std::vector<std::int64_t> removeI;
  std::vector<std::int64_t> removeJ;
  if (c) {
    for (std::int64_t g : valuesA_) {
      if (g >= jLo && g <= jHi) continue;
      if (std::all_of(valuesB_.begin(), valuesB_.end(), [&](std::int64_t o) { return infeasible(g, o); })) {
        removeI.push_back(g);
      }
    }
  }
  if (e) {
    for (std::int64_t o : valuesB_) {
      if (o >= iLo && o <= iHi) continue;
      if (std::all_of(valuesA_.begin(), valuesA_.end(), [&](std::int64_t g) { return infeasible(g, o); })) {
        removeJ.push_back(o);
      }
    }
  }
  removeValues(i, removeI);
  removeValues(j, removeJ);
}

void SStateCt::propagateEntry(std::uint32_t e) {
  if (status(e) == -1) return;
  for (std::uint32_t j = 0; j < entries.size(); ++j) {
    if (j == e || status(j) == -1) continue;
    if (model->conflict != nullptr || status(e) == -1) return;
    if (!allStatesFixed) filterStates(e, j);
    if (canShareState(e, j)) continue;
    orderPair(e, j);
  }
}

void SStateCt::onChange(std::uint32_t e) { propagateEntry(e); }

void SStateCt::push(std::uint32_t e) { propagateEntry(e); }

bool SStateCt::pull(std::uint32_t e) {
  const Entry& x = entries[e];
  if (status(e) == -1 || x.interval->isFixed()) return false;
  std::vector<std::int64_t> candidates;
  if (!listValues(e, candidates) || candidates.empty()) return false;
  std::int64_t bestValue = candidates.front();
  std::int64_t bestStart = kSPlusInf;
  for (std::int64_t c : candidates) {
    std::int64_t start = kSMinusInf;
    for (std::uint32_t j = 0; j < entries.size(); ++j) {
      if (j == e) continue;
      const Entry& y = entries[j];
      if (!y.interval->isPresent() || !y.interval->isFixed() || !y.state->isPresent() || !y.state->isFixed()) continue;
      const std::int64_t u = y.state->getMin();
      if (u == c) continue;
      start = std::max(start, after(y.interval->domain.endMax, entryAt(u, c, false)));
    }
    if (start < bestStart) {
      bestStart = start;
      bestValue = c;
    }
  }
  const bool moved = x.interval->setStartMin(bestStart);
  const bool fixed = x.state->setRange(bestValue, bestValue);
  return moved || fixed;
}

}  // namespace vorlan
