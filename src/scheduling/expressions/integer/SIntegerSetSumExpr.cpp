/*
 * Keeps a result equal to the sum of its members, an absent member adding 0. One set of state
 * serves event propagation: sumLo and sumHi hold the total of the contributions, member events
 * shift them by differences and narrow the result, and a delayed pass then narrows the members
 * from the result. The other serves the lazy push and pull calls: fixedSum for the present fixed
 * members, openLo and openHi for the rest as they stood at the last save. save rebuilds the lazy
 * set before copying both, so it has to run before pushMember and pullMember can rely on it.
 */
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

#include <memory>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/collection/SSetExprListeners.h"

namespace vorlan {

namespace ssum {

// The smallest 128-bit value: no width found yet.
constexpr __int128 kNoWidth = -(static_cast<__int128>(1) << 126) - (static_cast<__int128>(1) << 126);

// Held in 128 bits so that totals over many members with extreme bounds do not overflow.
struct Contribution {
  __int128 lo = 0;
  __int128 hi = 0;
};

// What a member adds to the sum with bounds (lo, hi): those bounds when
// present, the hull with 0 while its presence is open, 0 when absent.
inline Contribution contribution(bool present, bool absent, std::int64_t lo, std::int64_t hi) {
  if (absent) return {};
  if (present) return {lo, hi};
  // An open member in [3, 7] gives [0, 7], one in [-4, -1] gives [-4, 0].
  return {lo < 0 ? lo : 0, hi > 0 ? hi : 0};
}

inline Contribution currentContribution(const SIntegerVar* m) {
  return contribution(m->isPresent(), m->isAbsent(), m->getMin(), m->getMax());
}

// The contribution as of the last save; 0 for a member saved absent or
// saved present and fixed (those are counted elsewhere or not at all).
inline Contribution savedContribution(const SIntegerVar* m) {
  if (m->wasSavedAbsent()) return {};
  if (m->wasSavedPresent()) {
    // lazyRecount has already moved such a member into fixedSum, so openLo and openHi hold nothing
    // of it to take out.
    if (m->getSavedMin() == m->getSavedMax()) return {};
    return {m->getSavedMin(), m->getSavedMax()};
  }
  return contribution(false, false, m->getSavedMin(), m->getSavedMax());
}

}  // namespace ssum

// A total beyond either limit becomes the infinite bound of that side instead of wrapping around.
std::int64_t clampToInt64(__int128 value) {
  if (value > kSPlusInf) return kSPlusInf;
  if (value < kSMinusInf) return kSMinusInf;
  return static_cast<std::int64_t>(value);
}

SIntegerSetSumExpr::SIntegerSetSumExpr(SModel& model, const std::vector<SIntegerVar*>& members_)
    : SIntegerRangeExpr(model),
      members(members_),
      activeMembers(members_),
      maxWidth(ssum::kNoWidth),
      savedMaxWidth(ssum::kNoWidth) {
  savedActiveMembers.reserve(members.size());
  __int128 lo = 0, hi = 0;
  for (const SIntegerVar* m : members) {
    const ssum::Contribution c = ssum::currentContribution(m);
    lo += c.lo;
    hi += c.hi;
  }
  // The sum exists even when every member is absent, and is then 0; this is why
  // propagateResultPres has nothing to do.
  result->setPresent();
  if (lo > hi) {
    result->setRange(1, -1);
  } else {
    result->setRange(clampToInt64(lo), clampToInt64(hi));
  }
}

SIntegerSetSumExpr::~SIntegerSetSumExpr() = default;

std::string SIntegerSetSumExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = sum([" + joinObjects(asObjects(members), ", ") + "])";
  return text;
}

void SIntegerSetSumExpr::attach() {
  ssetexpr::attachResultAndMembers(*this, [this](SModel& m) {
    if (!result->isFixed()) {
      result->addLazyListener(m.addListener(
          std::make_unique<SListenerB0<SIntegerRangeExpr>>(this, &SIntegerRangeExpr::pullResult, "pullResult")));
    }
  });
}

void SIntegerSetSumExpr::narrowResultFromSums() {
  result->setMin(clampToInt64(sumLo));
  result->setMax(clampToInt64(sumHi));
}

void SIntegerSetSumExpr::initialPropagation() {
  sumLo = 0;
  sumHi = 0;
  maxWidth = ssum::kNoWidth;
  for (std::size_t i = 0; i < activeMembers.size();) {
    SIntegerVar* m = activeMembers[i];
    if (m->isAbsent()) {
      // Removal by swapping in the last member: i stays put so that the moved one is examined
      // next. The order of activeMembers carries no meaning.
      activeMembers[i] = activeMembers.back();
      activeMembers.pop_back();
      continue;
    }
    // The sums start from the last bounds because propagateMemberRange adds the step from last to
    // current bounds; starting from the current ones would count a pending change twice.
    const std::int64_t lo = m->getLastMin();
    const std::int64_t hi = m->getLastMax();
    const ssum::Contribution c = ssum::contribution(m->isPresent(), false, lo, hi);
    sumLo += c.lo;
    sumHi += c.hi;
    if (c.hi - c.lo > maxWidth) maxWidth = c.hi - c.lo;
    if (m->isPresent() && lo == hi) {
      // Only the narrowing passes skip it from now on; its value stays in sumLo and sumHi.
      activeMembers[i] = activeMembers.back();
      activeMembers.pop_back();
      continue;
    }
    ++i;
  }
  narrowResultFromSums();
  narrowMembersFromMin();
  narrowMembersFromMax();
}

// Member events only adjust the sums and the result, at constant cost, and leave this scan of the
// members for later.
void SIntegerSetSumExpr::delayedPropagation() {
  narrowMembersFromMin();
  narrowMembersFromMax();
}

bool SIntegerSetSumExpr::narrowMembersFromMin() {
  const __int128 a = result->getMin();
  // No member can move when even the widest one, at its lowest, leaves the
  // others enough room to reach a.
  if (activeMembers.empty() || sumHi - a >= maxWidth) return false;
  bool changed = false;
  // Rebuilt from widths read before each member is narrowed. Since narrowing only shrinks them,
  // the value remains an upper bound, which is what the early exit here and in
  // narrowMembersFromMax needs.
  maxWidth = ssum::kNoWidth;
  for (std::size_t i = 0; i < activeMembers.size();) {
    SIntegerVar* m = activeMembers[i];
    if (m->isAbsent()) {
      activeMembers[i] = activeMembers.back();
      activeMembers.pop_back();
      continue;
    }
    const ssum::Contribution c = ssum::currentContribution(m);
    const bool fixedPresent = m->isPresent() && m->getMin() == m->getMax();
    if (c.hi - c.lo > maxWidth) maxWidth = c.hi - c.lo;
    // What m must add when all the others are at their highest. With x in [0, 5], y in [0, 3] and
    // a = 6, sumHi is 8, so x needs at least 5 - 2 = 3 and y at least 1. A positive t also rules
    // out absence, which would add 0.
    const __int128 t = c.hi + (a - sumHi);
    if (t > 0) changed |= m->setPresent();
    changed |= m->setMin(clampToInt64(t));
    if (fixedPresent) {
      activeMembers[i] = activeMembers.back();
      activeMembers.pop_back();
      continue;
    }
    ++i;
  }
  return changed;
}

bool SIntegerSetSumExpr::narrowMembersFromMax() {
  const __int128 b = result->getMax();
  // Even the widest member at its highest, with the others at their lowest, stays within b.
  if (activeMembers.empty() || sumLo + maxWidth <= b) return false;
  bool changed = false;
  maxWidth = ssum::kNoWidth;
  for (std::size_t i = 0; i < activeMembers.size();) {
    SIntegerVar* m = activeMembers[i];
    if (m->isAbsent()) {
      activeMembers[i] = activeMembers.back();
      activeMembers.pop_back();
      continue;
    }
    const ssum::Contribution c = ssum::currentContribution(m);
    const bool fixedPresent = m->isPresent() && m->getMin() == m->getMax();
    if (c.hi - c.lo > maxWidth) maxWidth = c.hi - c.lo;
    // The most m may add when the others are at their lowest. An open m in [-5, 2] beside others
    // totalling at least 4 gives sumLo = -1; with b = 1, t is -5 + 2 = -3, so m must be present
    // and at most -3.
    const __int128 t = c.lo + (b - sumLo);
    if (t < 0) changed |= m->setPresent();
    changed |= m->setMax(clampToInt64(t));
    if (fixedPresent) {
      activeMembers[i] = activeMembers.back();
      activeMembers.pop_back();
      continue;
    }
    ++i;
  }
  return changed;
}

void SIntegerSetSumExpr::propagateResultPres() {}

void SIntegerSetSumExpr::propagateResultRange() {
  if (result->minChanged()) narrowMembersFromMin();
  if (result->maxChanged()) narrowMembersFromMax();
}

void SIntegerSetSumExpr::propagateMemberPres(SIntegerVar* m) {
  const std::int64_t lo = m->getLastMin();
  const std::int64_t hi = m->getLastMax();
  // The member was open until this event. For last bounds [3, 7] it counted as [0, 7]: presence
  // raises sumLo by 3, absence lowers sumHi by 7.
  const ssum::Contribution before = ssum::contribution(false, false, lo, hi);
  const ssum::Contribution after = ssum::contribution(m->isPresent(), m->isAbsent(), lo, hi);
  sumLo += after.lo - before.lo;
  sumHi += after.hi - before.hi;
  narrowResultFromSums();
  model->scheduleDelayed(this);
}

void SIntegerSetSumExpr::propagateMemberRange(SIntegerVar* m) {
  // propagateMemberPres takes out the whole contribution of an absent member, based on its last
  // bounds, so a range step here would be counted on top of it.
  if (m->isAbsent()) return;
  const bool present = m->isPresent();
  const ssum::Contribution before = ssum::contribution(present, false, m->getLastMin(), m->getLastMax());
  const ssum::Contribution after = ssum::contribution(present, false, m->getMin(), m->getMax());
  sumLo += after.lo - before.lo;
  sumHi += after.hi - before.hi;
  narrowResultFromSums();
  model->scheduleDelayed(this);
}

void SIntegerSetSumExpr::pushMember(SIntegerVar* m) {
  const bool changedNow = m->presenceChanged() || m->minChanged() || m->maxChanged();
  bool counted = true;
  if (m->isPresent()) {
    const bool savedFixed = m->wasSavedPresent() && m->getSavedMin() == m->getSavedMax();
    // A member saved as present and fixed is in fixedSum since the save; adding it again would
    // count it twice.
    if (savedFixed || !m->isFixed() || !changedNow) {
      counted = false;
    } else {
      nbFixedPresent += 1;
      fixedSum += m->getMin();
    }
  } else if (m->isAbsent()) {
    nbNonAbsent -= 1;
  } else {
    counted = false;
  }
  if (counted) {
    // The member leaves the open part with exactly what the save put there, not with its current
    // bounds, which may have shrunk since.
    const ssum::Contribution saved = ssum::savedContribution(m);
    openLo -= saved.lo;
    openHi -= saved.hi;
    if (nbFixedPresent == nbNonAbsent) result->setMax(clampToInt64(fixedSum));
  }
  result->setMin(clampToInt64(fixedSum + openLo));
  result->setMax(clampToInt64(fixedSum + openHi));
}

bool SIntegerSetSumExpr::pullMember(SIntegerVar* m) {
  bool changed = false;
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  if (m->isFixed()) return changed;
  __int128 lo, hi;
  // m is the only member not yet fixed, so it must make up precisely what the result lacks over
  // fixedSum.
  if (nbFixedPresent + 1 == nbNonAbsent) {
    lo = static_cast<__int128>(result->getMin()) - fixedSum;
    hi = static_cast<__int128>(result->getMax()) - fixedSum;
  } else {
    const ssum::Contribution saved = ssum::savedContribution(m);
    // openHi still includes the saved share of m, which is added back to leave the others. With
    // fixedSum 4, openHi 10 of which 6 from m, and a result min of 12, m needs at least 12 - 4 -
    // 10 + 6 = 4.
    lo = static_cast<__int128>(result->getMin()) - fixedSum - openHi + saved.hi;
    hi = static_cast<__int128>(result->getMax()) - fixedSum - openLo + saved.lo;
  }
  if (lo > 0) changed |= m->setPresent();
  changed |= m->setMin(clampToInt64(lo));
  if (hi < 0) changed |= m->setPresent();
  changed |= m->setMax(clampToInt64(hi));
  return changed;
}

void SIntegerSetSumExpr::lazyRecount() {
  nbNonAbsent = 0;
  nbFixedPresent = 0;
  fixedSum = 0;
  openLo = 0;
  openHi = 0;
  for (const SIntegerVar* m : members) {
    if (m->isAbsent()) continue;
    nbNonAbsent += 1;
    const ssum::Contribution c = ssum::currentContribution(m);
    openLo += c.lo;
    openHi += c.hi;
    if (m->isPresent() && m->getMin() == m->getMax()) {
      nbFixedPresent += 1;
      fixedSum += m->getMin();
    }
  }
  // The loop added fixed members to both open totals too; each gave its value to either side, so
  // one subtraction of fixedSum leaves the open members alone.
  openLo -= fixedSum;
  openHi -= fixedSum;
}

void SIntegerSetSumExpr::save() {
  savedActiveMembers.assign(activeMembers.begin(), activeMembers.end());
  savedSumLo = sumLo;
  savedSumHi = sumHi;
  savedMaxWidth = maxWidth;
  // Recounted from the current members before the copies below, so that the open totals agree with
  // the saved bounds savedContribution reads later.
  lazyRecount();
  savedNbNonAbsent = nbNonAbsent;
  savedNbFixedPresent = nbFixedPresent;
  savedFixedSum = fixedSum;
  savedOpenLo = openLo;
  savedOpenHi = openHi;
}

void SIntegerSetSumExpr::restore() {
  // Brings back the members dropped since the save, which may be open again.
  activeMembers.assign(savedActiveMembers.begin(), savedActiveMembers.end());
  sumLo = savedSumLo;
  sumHi = savedSumHi;
  maxWidth = savedMaxWidth;
  nbNonAbsent = savedNbNonAbsent;
  nbFixedPresent = savedNbFixedPresent;
  fixedSum = savedFixedSum;
  openLo = savedOpenLo;
  openHi = savedOpenHi;
}

}  // namespace vorlan
