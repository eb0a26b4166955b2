// The float minimum, maximum and sums over members.
//
// The extremum rules are written for the minimum; the maximum runs them on
// negated values (exact). The sums round outward: every lower end is
// computed under rounding toward minus infinity, every upper end as the
// negation of a computation on negated operands under the same mode. This
// file is compiled with -frounding-math so that the compiler keeps those
// negations and the operations where they are written.
#include "scheduling/expressions/float/SFloatSetExprs.h"

#include <cmath>
#include <limits>
#include <memory>

#include "presolve/IntervalArithmetic.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/collection/SSetExprListeners.h"

namespace vorlan {

namespace sfloatset {

constexpr double kInf = std::numeric_limits<double>::infinity();

// --- rounding (the mode is downward wherever these run) ----------------------------

inline double addDown(double a, double b) noexcept { return a + b; }
// Valid only while the mode is downward: (-a) - b is then at or below the exact value, so its
// negation is at or above a + b. Folding this to a + b would round the upper end the wrong way.
inline double addUp(double a, double b) noexcept { return -((-a) - b); }
inline double subDown(double a, double b) noexcept { return a - b; }
// The operands are swapped because b - a rounded down and then negated bounds a - b from above.
inline double subUp(double a, double b) noexcept { return -(b - a); }

// A running sum that met an undefined step stops bounding anything.
inline double lowerOrOpen(double v) noexcept { return std::isnan(v) ? -kInf : v; }
// Infinities of opposite sign added together give NaN, and a NaN end fails each ordered
// comparison; it is replaced by the infinity that leaves that end open.
inline double upperOrOpen(double v) noexcept { return std::isnan(v) ? kInf : v; }

// --- extremum side ---------------------------------------------------------------------

template <bool Max>
struct Side {
  // For the maximum each range is mirrored: a member in [2, 5] reads as lo = -5 and hi = -2, so
  // its real upper end plays the lower end of a minimum. The setters mirror back, and the change
  // tests swap min and max in the same way.
  static double lo(const SFloatVar* v) { return Max ? -v->getMax() : v->getMin(); }
  static double hi(const SFloatVar* v) { return Max ? -v->getMin() : v->getMax(); }
  static double lastLo(const SFloatVar* v) { return Max ? -v->getLastMax() : v->getLastMin(); }
  static bool loChanged(const SFloatVar* v) { return Max ? v->maxChanged() : v->minChanged(); }
  static bool hiChanged(const SFloatVar* v) { return Max ? v->minChanged() : v->maxChanged(); }
  static bool setLo(SFloatVar* v, double a) { return Max ? v->setMax(-a) : v->setMin(a); }
  static bool setHi(SFloatVar* v, double a) { return Max ? v->setMin(-a) : v->setMax(a); }
  static bool setRange(SFloatVar* v, double a, double b) {
    // The negated test also catches a NaN end. A reversed pair is handed on as 1..-1, an empty
    // range that reads the same for both sides.
    if (!(a <= b)) return v->setRange(1.0, -1.0);
    return Max ? v->setRange(-b, -a) : v->setRange(a, b);
  }
  // fixedBest is kept as a real value; rel gives it on the minimum's side.
  static double rel(double real) { return Max ? -real : real; }
  static double real(double rel) { return Max ? -rel : rel; }
};

// Constant-time removal that does not keep the order: the last entry moves into slot i. A loop
// calling this must look at index i again instead of advancing.
template <class V>
void removeAt(std::vector<V*>& list, std::size_t i) {
  list[i] = list.back();
  list.pop_back();
}

// --- sum contributions -----------------------------------------------------------------

struct Contribution {
  // The zero defaults matter: a value-initialised Contribution is what an absent member adds.
  double lo = 0;
  double hi = 0;
};

// What a member adds: its bounds when present, their hull with 0 while its
// presence is open, 0 when absent.
inline Contribution contribution(bool present, bool absent, double lo, double hi) noexcept {
  if (absent) return {};
  if (present) return {lo, hi};
  // A member whose presence is open may still add 0, so [2, 5] counts as [0, 5] and [-3, -1] as
  // [-3, 0]; a range that already holds 0 is unchanged.
  return {lo < 0 ? lo : 0.0, hi > 0 ? hi : 0.0};
}

inline Contribution currentContribution(const SFloatVar* m) {
  return contribution(m->isPresent(), m->isAbsent(), m->getMin(), m->getMax());
}

inline bool isFixedPresent(const SFloatVar* m) { return m->isPresent() && m->isFixed(); }

// The member was fixed (absent, or present within the tolerance) at its
// last notification.
inline bool wasFixed(const SFloatVar* m) {
  // Compared with isFixed(), this detects the step from unfixed to fixed, so that the counters of
  // the sums take each member once.
  return m->wasAbsent() || (m->wasPresent() && isFloatRangeFixed(m->getLastMin(), m->getLastMax()));
}

inline bool changedNow(const SFloatVar* m) { return m->presenceChanged() || m->minChanged() || m->maxChanged(); }

// The contribution as of the last save; none for a member saved absent or
// saved present and fixed (the latter is counted among the fixed ones).
inline Contribution savedContribution(const SFloatVar* m) {
  // pushMember and pullMember take this share off openLo and openHi, so it must equal what save()
  // put there. A member saved as present and fixed went into fixedLo and fixedHi instead and has
  // no open share.
  if (m->wasSavedAbsent()) return {};
  if (m->wasSavedPresent()) {
    if (isFloatRangeFixed(m->getSavedMin(), m->getSavedMax())) return {};
    return {m->getSavedMin(), m->getSavedMax()};
  }
  return contribution(false, false, m->getSavedMin(), m->getSavedMax());
}

inline bool wasSavedFixedPresent(const SFloatVar* m) {
  return m->wasSavedPresent() && isFloatRangeFixed(m->getSavedMin(), m->getSavedMax());
}

template <class E>
std::string membersText(const E& e, const char* keyword, bool verbose) {
  // The keyword brings the opening "([" and this function adds the closing "])", so the two must
  // be kept in step.
  std::string text = exprPrintHead(e, *e.result, verbose);
  if (!verbose) return text;
  return text + keyword + joinObjects(asObjects(e.members), ", ") + "])";
}

// The listeners of a float minimum, maximum or sum over members: the
// shared set wiring, with pushResult on the result's fixing and the
// result's pull as its lazy listener while the result can still move.
template <class E>
void attachMembers(E& e) {
  ssetexpr::attachResultAndMembers(e, [&e](SModel& m) {
    // A result that is already fixed gets neither listener. Both listeners hold a plain pointer to
    // e, which must therefore outlive them.
    if (e.result->isFixed()) return;
    e.result->addFixedListener(m.addListener(std::make_unique<SListenerV0<E>>(&e, &E::pushResult, "pushResult")));
    e.result->addLazyListener(
        m.addListener(std::make_unique<SListenerB0<SFloatExpr>>(&e, &SFloatExpr::pullResult, "pullResult")));
  });
}

}  // namespace sfloatset

// Solves r = m + s for m: the lowest m pairs r.lo with s.hi, the highest pairs r.hi with s.lo. For
// r = [3, 10] and s = [1, 2] this gives [1, 9]. An empty operand gives an empty answer.
DoubleInterval subtractFloatRanges(DoubleInterval r, DoubleInterval s) noexcept {
  if (r.isEmpty() || s.isEmpty()) return DoubleInterval::empty();
  const sfloatexpr::DownwardScope rounding;
  // Equal infinities would subtract to NaN. Since r.lo then says nothing about m, the end is
  // opened instead.
  const double lo = (std::isinf(r.lo) && r.lo == s.hi) ? -sfloatset::kInf : sfloatset::subDown(r.lo, s.hi);
  const double hi = (std::isinf(r.hi) && r.hi == s.lo) ? sfloatset::kInf : sfloatset::subUp(r.hi, s.lo);
  return makeDoubleInterval(lo, hi);
}

// --- minimum and maximum over members -----------------------------------------------------

template <bool Max>
SFloatSetExtremumExpr<Max>::SFloatSetExtremumExpr(SModel& model, const std::vector<SFloatVar*>& vars)
    : SFloatExpr(model),
      members(vars),
      nbCandidates(static_cast<std::int32_t>(vars.size())),
      fixedBest(Max ? -sfloatset::kInf : sfloatset::kInf) {
  // The extremum lies in the hull of the member ranges, and a present member also caps it. For a
  // minimum over a present [2, 5] and an open [1, 9], the hull [1, 9] and the cap 5 leave [1, 5].
  DoubleInterval hull = DoubleInterval::empty();
  for (SFloatVar* m : members) {
    if (m->isPresent()) {
      result->setPresent();
      sfloatset::Side<Max>::setHi(result, sfloatset::Side<Max>::hi(m));
    }
    const DoubleInterval range = sfloatexpr::rangeOf(m);
    if (range.isEmpty()) continue;
    hull = hull.isEmpty() ? range : DoubleInterval{std::min(hull.lo, range.lo), std::max(hull.hi, range.hi)};
  }
  sfloatexpr::applyRange(result, hull);
}

template <bool Max>
std::string SFloatSetExtremumExpr<Max>::print(bool verbose) const {
  return sfloatset::membersText(*this, Max ? " = max([" : " = min([", verbose);
}

template <bool Max>
void SFloatSetExtremumExpr<Max>::save() {
  // Only the list is kept, because scans shrink and reorder it. The supports, counters and
  // fixedBest are derived from it, and restore() rebuilds them through recompute().
  savedMembers = members;
}

template <bool Max>
void SFloatSetExtremumExpr<Max>::restore() {
  members = savedMembers;
  recompute();
}

template <bool Max>
void SFloatSetExtremumExpr<Max>::attach() {
  sfloatset::attachMembers(*this);
}

template <bool Max>
void SFloatSetExtremumExpr<Max>::initialPropagation() {
  // Absent members leave before the scan so that an empty list can be told apart: with no member
  // left there is no extremum and the result is absent. One present member is enough to make the
  // result present.
  for (std::size_t i = 0; i < members.size();) {
    SFloatVar* m = members[i];
    if (m->isAbsent()) {
      sfloatset::removeAt(members, i);
      continue;
    }
    if (m->isPresent()) result->setPresent();
    ++i;
  }
  if (members.empty()) {
    result->setAbsent();
  } else {
    recompute();
  }
}

// Full rescan that rebuilds the supports, counters and fixedBest and then narrows the result. The
// listeners below avoid it where a single bound can be passed on directly, and call it when a
// support or the number of possible givers may have changed.
template <bool Max>
void SFloatSetExtremumExpr<Max>::recompute() {
  using S = sfloatset::Side<Max>;
  SFloatVar* r = result;
  // The result's range is read once before the scan, so that each member is tested against the
  // same bounds.
  const double rLo = S::lo(r);
  const double rHi = S::hi(r);
  double best = sfloatset::kInf;
  hasPresent = false;
  singleCandidate = false;
  nbCandidates = 0;
  nbFixedPresent = 0;
  upperSupport = nullptr;
  lowerSupport = nullptr;
  double lo = sfloatset::kInf;
  double presentHi = sfloatset::kInf;
  double openHi = -sfloatset::kInf;
  SFloatVar* candidate = nullptr;
  // Counts the members whose range meets the result's, the ones that could still give its value.
  // This differs from nbCandidates, which counts all members that are not absent.
  int candidates = 0;
  for (std::size_t i = 0; i < members.size();) {
    SFloatVar* m = members[i];
    if (m->isAbsent()) {
      sfloatset::removeAt(members, i);
      continue;
    }
    ++i;
    ++nbCandidates;
    const double mLo = S::lo(m);
    const double mHi = S::hi(m);
    if (mLo <= rHi && mHi >= rLo) {
      ++candidates;
      candidate = m;
    }
    if (m->isPresent()) {
      hasPresent = true;
      if (m->isFixed()) {
        ++nbFixedPresent;
        if (mLo < best) best = mLo;
      }
      // The smallest upper end among the present members caps the minimum, whatever the open ones
      // do. A present member whose end is below infinity takes upperSupport over from an open
      // member scanned earlier.
      if (mHi < presentHi) {
        presentHi = mHi;
        upperSupport = m;
      }
    } else if (!hasPresent && mHi > openHi) {
      // Used only until a present member is met: whichever open member turns out to be present may
      // be the only one, so the minimum can reach as high as their largest upper end.
      openHi = mHi;
      upperSupport = m;
    }
    // Open members count here as well, since each may turn out present and give the minimum. When
    // this support rises or goes absent, the lower end has to be searched again.
    if (mLo < lo) {
      lo = mLo;
      lowerSupport = m;
    }
  }
  // The scan works on mirrored values for a maximum, while the field holds the real one; readers
  // convert it back with rel.
  fixedBest = S::real(best);
  // Members whose bounds sit at the infinities reach no strict extreme:
  // one still stands as a support, so that its absence is seen.
  if (lowerSupport == nullptr && !members.empty()) lowerSupport = members.front();
  if (members.empty()) {
    r->setAbsent();
    return;
  }
  if (candidates == 0) {
    // No member can give a value in the result's range.
    r->setAbsent();
    return;
  }
  // A lone candidate must be the one that gives the result, so upper ends are shared both ways,
  // and a present result makes it present. With a result in [0, 4] and members [3, 9] and [5, 8],
  // only the first can give the value and its upper end drops to 4.
  if (candidates == 1) {
    upperSupport = candidate;
    singleCandidate = true;
    S::setHi(r, S::hi(candidate));
    S::setHi(candidate, S::hi(r));
    if (r->isPresent()) candidate->setPresent();
  }
  // With a present [2, 6] and an open [1, 9] the range is [1, 6]; were both open, the upper end
  // would be 9, as the first might be absent.
  S::setRange(r, lo, hasPresent ? presentHi : openHi);
}

template <bool Max>
void SFloatSetExtremumExpr<Max>::propagateResultPres() {
  // An extremum is absent only if no member is present, so an absent result makes all members
  // absent, and the emptied list leaves later calls nothing to do.
  if (result->isAbsent()) {
    for (SFloatVar* m : members) m->setAbsent();
    members.clear();
  } else if (result->isPresent()) {
    // Drops the members found absent meanwhile and makes a lone candidate
    // present.
    recompute();
  }
}

template <bool Max>
void SFloatSetExtremumExpr<Max>::propagateResultRange() {
  using S = sfloatset::Side<Max>;
  SFloatVar* r = result;
  if (r->isAbsent()) return;
  if (S::loChanged(r)) {
    // A present member is never below the minimum.
    const double rLo = S::lo(r);
    // This holds for open members too: if one is present in the end, it cannot lie below the
    // minimum.
    for (SFloatVar* m : members) S::setLo(m, rLo);
  }
  if (S::hiChanged(r)) {
    // A known lone candidate takes the new upper end directly. Otherwise the lower upper end may
    // have pushed members out of reach, and only a scan can tell whether one candidate is left.
    if (singleCandidate && upperSupport != nullptr) {
      S::setHi(upperSupport, S::hi(r));
    } else {
      recompute();
    }
  }
}

template <bool Max>
void SFloatSetExtremumExpr<Max>::propagateMemberPres(SFloatVar* m) {
  using S = sfloatset::Side<Max>;
  if (m->isPresent()) {
    result->setPresent();
    // The first present member changes the rule for the upper end, from the largest of the open
    // ones to the smallest of the present ones, so the support must be searched anew. Later
    // present members can only lower the cap, which is done in place.
    if (!hasPresent) {
      recompute();
      return;
    }
    // Every present member bounds the minimum from above.
    S::setHi(result, S::hi(m));
    if (upperSupport == nullptr || !upperSupport->isPresent() || S::hi(m) < S::hi(upperSupport)) upperSupport = m;
    return;
  }
  // Losing a support may move an end of the result. Another absent member stays in the list until
  // the next scan drops it.
  if (m->isAbsent() && (m == upperSupport || m == lowerSupport)) recompute();
}

template <bool Max>
void SFloatSetExtremumExpr<Max>::propagateMemberRange(SFloatVar* m) {
  using S = sfloatset::Side<Max>;
  if (m->isAbsent()) return;
  bool due = false;
  if (S::hiChanged(m)) {
    if (m->isPresent()) {
      S::setHi(result, S::hi(m));
    } else if (m == upperSupport) {
      // A lone candidate passes its upper end straight on. Among several open members another may
      // now have the largest upper end, so the support must be searched again.
      if (singleCandidate) {
        S::setHi(result, S::hi(m));
      } else {
        due = true;
      }
    }
  }
  // A rescan is due when the member that held the lower end rises, or when a member moves above
  // the result's upper end and stops being a candidate, which may leave a single one.
  if (S::loChanged(m) && (m == lowerSupport || S::lo(m) > S::hi(result))) due = true;
  if (due) recompute();
}

template <bool Max>
void SFloatSetExtremumExpr<Max>::pushMember(SFloatVar* m) {
  using S = sfloatset::Side<Max>;
  SFloatVar* r = result;
  if (m->isPresent()) {
    r->setPresent();
    // A present but unfixed member tells only that the result is present; its bounds are not used
    // here.
    if (!m->isFixed()) return;
    if (S::lo(m) < S::rel(fixedBest)) {
      fixedBest = S::real(S::lo(m));
      S::setHi(r, S::hi(m));
    }
    ++nbFixedPresent;
  } else if (m->isAbsent()) {
    --nbCandidates;
  }
  if (nbCandidates <= 0) {
    r->setAbsent();
  } else if (nbFixedPresent == nbCandidates) {
    // Every member that is not absent is now present and fixed, so the extremum is known and the
    // other end closes on fixedBest. Before that, an open member could still go beyond it.
    S::setLo(r, S::rel(fixedBest));
  }
}

template <bool Max>
bool SFloatSetExtremumExpr<Max>::pullMember(SFloatVar* m) {
  using S = sfloatset::Side<Max>;
  bool changed = pullResult();
  if (m->isAbsent()) return changed;
  // Every other candidate is fixed beyond the result: m gives it.
  if (!m->isFixed() && nbCandidates == nbFixedPresent + 1 && S::rel(fixedBest) > S::hi(result)) {
    changed |= S::setHi(m, S::hi(result));
  }
  changed |= S::setLo(m, S::lo(result));
  return changed;
}

// The template bodies are defined in this source file, so both forms are instantiated here for
// other sources to link against.
template class SFloatSetExtremumExpr<false>;
template class SFloatSetExtremumExpr<true>;

// --- sum -------------------------------------------------------------------------------------

SFloatSetSumExpr::SFloatSetSumExpr(SModel& model, const std::vector<SFloatVar*>& vars)
    : SFloatExpr(model),
      members(vars),
      activeMembers(vars),
      maxWidth(-sfloatset::kInf),
      savedMaxWidth(-sfloatset::kInf) {
  // The active list is a subset of the members, so the assign in save() fits this capacity and
  // need not allocate.
  savedActiveMembers.reserve(members.size());
  // A sum is present even when all members are absent: it is then 0.
  result->setPresent();
  const sfloatexpr::DownwardScope rounding;
  DoubleInterval sum{0.0, 0.0};
  for (const SFloatVar* m : members) {
    if (m->isAbsent()) continue;
    const sfloatset::Contribution c = sfloatset::currentContribution(m);
    sum = addDoubleIntervals(sum, makeDoubleInterval(c.lo, c.hi));
  }
  sfloatexpr::applyRange(result, sum);
}

std::string SFloatSetSumExpr::print(bool verbose) const { return sfloatset::membersText(*this, " = sum([", verbose); }

void SFloatSetSumExpr::attach() { sfloatset::attachMembers(*this); }

bool SFloatSetSumExpr::narrowResultFromSums() {
  // The opened end is stored back, so later increments start from an infinity and not from NaN.
  sumLo = sfloatset::lowerOrOpen(sumLo);
  sumHi = sfloatset::upperOrOpen(sumHi);
  bool changed = result->setMin(sumLo);
  changed |= result->setMax(sumHi);
  return changed;
}

void SFloatSetSumExpr::initialPropagation() {
  const sfloatexpr::DownwardScope rounding;
  sumLo = 0;
  sumHi = 0;
  // An infinite width lets the first narrowing past its early exit when the sums are finite; the
  // scan then stores the real widest width.
  maxWidth = sfloatset::kInf;
  // Every member counts as of its last notification, so that the member
  // listeners, which move the sums from those bounds, stay exact; only
  // the list of members to narrow follows the current state.
  activeMembers.clear();
  nbUnfixed = 0;
  for (SFloatVar* m : members) {
    if (!sfloatset::wasFixed(m)) ++nbUnfixed;
    if (m->wasAbsent()) continue;
    const double lo = m->getLastMin();
    const double hi = m->getLastMax();
    const sfloatset::Contribution c = sfloatset::contribution(m->wasPresent(), false, lo, hi);
    sumLo = sfloatset::addDown(sumLo, c.lo);
    sumHi = sfloatset::addUp(sumHi, c.hi);
    if (m->isAbsent() || sfloatset::isFixedPresent(m)) continue;
    activeMembers.push_back(m);
  }
  narrowResultFromSums();
  if (nbUnfixed == 0) narrowResultToFixedSum();
  narrowMembersFromMin();
  narrowMembersFromMax();
}

bool SFloatSetSumExpr::narrowResultToFixedSum() {
  // Sums the members afresh. The running sums round outward at every increment and slowly widen,
  // so the last fixing is the moment to replace them with a tighter bound.
  const sfloatexpr::DownwardScope rounding;
  double lo = 0;
  double hi = 0;
  for (const SFloatVar* m : members) {
    if (!m->isPresent()) continue;
    lo = sfloatset::addDown(lo, m->getMin());
    hi = sfloatset::addUp(hi, m->getMax());
  }
  bool changed = result->setMin(lo);
  changed |= result->setMax(hi);
  return changed;
}

void SFloatSetSumExpr::countFixed(SFloatVar* m) {
  // Only the step from unfixed to fixed counts. A member that was fixed at its last notification
  // is already missing from nbUnfixed, and taking it off twice would reach 0 too early.
  if (!m->isFixed() || sfloatset::wasFixed(m)) return;
  if (--nbUnfixed == 0) narrowResultToFixedSum();
}

void SFloatSetSumExpr::delayedPropagation() {
  const sfloatexpr::DownwardScope rounding;
  // Member notifications only update the sums and schedule this call, so one pass over the active
  // members can serve several changes.
  narrowMembersFromMin();
  narrowMembersFromMax();
}

bool SFloatSetSumExpr::narrowMembersFromMin() {
  const sfloatexpr::DownwardScope rounding;
  const double a = result->getMin();
  // No member can be raised when even the widest one, at its lowest,
  // leaves the others room enough to reach a.
  if (activeMembers.empty() || !(a > sfloatset::subDown(sumHi, maxWidth))) return false;
  bool changed = false;
  maxWidth = -sfloatset::kInf;
  // A member must reach a less the most the others can add, which is gap + c.hi. With a = 10 and
  // present members [0, 6] and [0, 8], sumHi is 14 and gap is -4, so they rise to 2 and 4.
  const double gap = sfloatset::subDown(a, sumHi);
  for (std::size_t i = 0; i < activeMembers.size();) {
    SFloatVar* m = activeMembers[i];
    if (m->isAbsent()) {
      sfloatset::removeAt(activeMembers, i);
      continue;
    }
    // This share is current while sumHi dates from the last notifications. As ranges only tighten
    // between them, c.hi is at most the share inside sumHi, and low errs on the loose side.
    const sfloatset::Contribution c = sfloatset::currentContribution(m);
    const bool fixedPresent = sfloatset::isFixedPresent(m);
    const double width = sfloatset::subUp(c.hi, c.lo);
    if (width > maxWidth) maxWidth = width;
    const double low = sfloatset::addDown(gap, c.hi);
    // An absent member would add 0.
    if (low > 0) changed |= m->setPresent();
    changed |= m->setMin(low);
    // A fixed member is still checked against low once before it leaves the list, so a value out
    // of reach is noticed.
    if (fixedPresent) {
      sfloatset::removeAt(activeMembers, i);
      continue;
    }
    ++i;
  }
  return changed;
}

bool SFloatSetSumExpr::narrowMembersFromMax() {
  const sfloatexpr::DownwardScope rounding;
  const double b = result->getMax();
  if (activeMembers.empty() || !(sfloatset::addUp(sumLo, maxWidth) > b)) return false;
  bool changed = false;
  maxWidth = -sfloatset::kInf;
  // The mirror of the lower case: a member may take at most b less the least the others add. With
  // b = 5 and present members [1, 9] and [2, 7], sumLo is 3 and gap is 2, so they drop to 3 and 4.
  const double gap = sfloatset::subUp(b, sumLo);
  for (std::size_t i = 0; i < activeMembers.size();) {
    SFloatVar* m = activeMembers[i];
    if (m->isAbsent()) {
      sfloatset::removeAt(activeMembers, i);
      continue;
    }
    const sfloatset::Contribution c = sfloatset::currentContribution(m);
    const bool fixedPresent = sfloatset::isFixedPresent(m);
    const double width = sfloatset::subUp(c.hi, c.lo);
    if (width > maxWidth) maxWidth = width;
    const double high = sfloatset::addUp(gap, c.lo);
    // The others exceed b even at their lowest, so m has to be there to bring the sum down. An
    // open m in [-5, -1] beside a fixed 0 and b = -2 gives high = -2.
    if (high < 0) changed |= m->setPresent();
    changed |= m->setMax(high);
    if (fixedPresent) {
      sfloatset::removeAt(activeMembers, i);
      continue;
    }
    ++i;
  }
  return changed;
}

void SFloatSetSumExpr::propagateResultRange() {
  if (result->minChanged()) narrowMembersFromMin();
  if (result->maxChanged()) narrowMembersFromMax();
}

void SFloatSetSumExpr::propagateMemberPres(SFloatVar* m) {
  const sfloatexpr::DownwardScope rounding;
  const double lo = m->getLastMin();
  const double hi = m->getLastMax();
  // Both shares use the last notified bounds, so only the change of presence is counted here. An
  // open [2, 5] counted as [0, 5]: becoming present adds 2 to sumLo, becoming absent takes 5 off
  // sumHi. Moved bounds are left to propagateMemberRange.
  const sfloatset::Contribution before = sfloatset::contribution(false, false, lo, hi);
  const sfloatset::Contribution after = sfloatset::contribution(m->isPresent(), m->isAbsent(), lo, hi);
  sumLo = sfloatset::addDown(sumLo, sfloatset::subDown(after.lo, before.lo));
  sumHi = sfloatset::addUp(sumHi, sfloatset::subUp(after.hi, before.hi));
  narrowResultFromSums();
  // A presence that came with moved bounds is counted by the bounds
  // listener, called in the same notification.
  if (m->isAbsent() || (!m->minChanged() && !m->maxChanged())) countFixed(m);
  model->scheduleDelayed(this);
}

void SFloatSetSumExpr::propagateMemberRange(SFloatVar* m) {
  if (m->isAbsent()) return;
  const sfloatexpr::DownwardScope rounding;
  // The present state serves for both shares, because propagateMemberPres has already moved the
  // sums for a change of presence.
  const bool present = m->isPresent();
  const sfloatset::Contribution before = sfloatset::contribution(present, false, m->getLastMin(), m->getLastMax());
  const sfloatset::Contribution after = sfloatset::contribution(present, false, m->getMin(), m->getMax());
  sumLo = sfloatset::addDown(sumLo, sfloatset::subDown(after.lo, before.lo));
  sumHi = sfloatset::addUp(sumHi, sfloatset::subUp(after.hi, before.hi));
  narrowResultFromSums();
  countFixed(m);
  model->scheduleDelayed(this);
}

void SFloatSetSumExpr::pushMember(SFloatVar* m) {
  const sfloatexpr::DownwardScope rounding;
  bool counted = false;
  if (m->isPresent()) {
    // A member fixed at the last save is already in the fixed sums, and one without a change in
    // this notification must not be added again.
    if (!sfloatset::wasSavedFixedPresent(m) && m->isFixed() && sfloatset::changedNow(m)) {
      counted = true;
      nbFixedPresent += 1;
      fixedLo = sfloatset::addDown(fixedLo, m->getMin());
      fixedHi = sfloatset::addUp(fixedHi, m->getMax());
    }
  } else if (m->isAbsent()) {
    counted = true;
    nbNonAbsent -= 1;
  }
  if (counted) {
    const sfloatset::Contribution saved = sfloatset::savedContribution(m);
    // The saved share is taken off, not the current one, because openLo and openHi still hold what
    // save() added. A member saved open in [2, 5] and now fixed at 4 takes [0, 5] out of the open
    // part and puts 4 into the fixed part.
    openLo = sfloatset::subDown(openLo, saved.lo);
    openHi = sfloatset::subUp(openHi, saved.hi);
    if (nbFixedPresent == nbNonAbsent) {
      // Nothing open is left: the fixed sum, free of the drift of openLo.
      result->setMax(fixedHi);
      result->setMin(fixedLo);
    }
  }
  // Members still open count with their saved shares, which are at least as wide as their current
  // ones. Taking an infinite share off an infinite sum gives NaN, which opens that end.
  result->setMin(sfloatset::lowerOrOpen(sfloatset::addDown(openLo, fixedLo)));
  result->setMax(sfloatset::upperOrOpen(sfloatset::addUp(openHi, fixedHi)));
}

bool SFloatSetSumExpr::pullMember(SFloatVar* m) {
  bool changed = pullResult();
  if (m->isFixed()) return changed;
  const sfloatexpr::DownwardScope rounding;
  double low = 0;
  double high = 0;
  // If m is the only member left open, the others add exactly the fixed sum, and the rounding left
  // in openLo and openHi is avoided.
  if (nbNonAbsent == nbFixedPresent + 1) {
    low = sfloatset::subDown(result->getMin(), fixedHi);
    high = sfloatset::subUp(result->getMax(), fixedLo);
  } else {
    const sfloatset::Contribution saved = sfloatset::savedContribution(m);
    // What the others add at most is the total less m's own saved share. With a fixed part of 3,
    // openHi = 9 of which m holds 5, and a result of at least 10, the others reach 7 and m must be
    // at least 3.
    const double othersHi = sfloatset::subUp(sfloatset::addUp(fixedHi, openHi), saved.hi);
    const double othersLo = sfloatset::subDown(sfloatset::addDown(fixedLo, openLo), saved.lo);
    low = sfloatset::subDown(result->getMin(), othersHi);
    high = sfloatset::subUp(result->getMax(), othersLo);
  }
  if (low > 0) changed |= m->setPresent();
  changed |= m->setMin(low);
  if (high < 0) changed |= m->setPresent();
  changed |= m->setMax(high);
  return changed;
}

void SFloatSetSumExpr::save() {
  savedActiveMembers.assign(activeMembers.begin(), activeMembers.end());
  savedSumLo = sumLo;
  savedSumHi = sumHi;
  savedMaxWidth = maxWidth;
  const sfloatexpr::DownwardScope rounding;
  // The counters used by pushMember and pullMember are rebuilt from the current bounds, which also
  // clears rounding gathered by earlier increments. Members present and fixed go to the fixed
  // sums, the rest to the open ones; savedContribution relies on this same split.
  nbNonAbsent = 0;
  nbFixedPresent = 0;
  fixedLo = 0;
  fixedHi = 0;
  openLo = 0;
  openHi = 0;
  for (const SFloatVar* m : members) {
    if (m->isAbsent()) continue;
    nbNonAbsent += 1;
    if (sfloatset::isFixedPresent(m)) {
      nbFixedPresent += 1;
      fixedLo = sfloatset::addDown(fixedLo, m->getMin());
      fixedHi = sfloatset::addUp(fixedHi, m->getMax());
      continue;
    }
    const sfloatset::Contribution c = sfloatset::currentContribution(m);
    openLo = sfloatset::addDown(openLo, c.lo);
    openHi = sfloatset::addUp(openHi, c.hi);
  }
  // Copies of the fresh counters, so that restore() can undo the increments of pushMember without
  // walking the members.
  savedNbNonAbsent = nbNonAbsent;
  savedNbFixedPresent = nbFixedPresent;
  savedFixedLo = fixedLo;
  savedFixedHi = fixedHi;
  savedOpenLo = openLo;
  savedOpenHi = openHi;
  savedNbUnfixed = nbUnfixed;
}

void SFloatSetSumExpr::restore() {
  activeMembers.assign(savedActiveMembers.begin(), savedActiveMembers.end());
  sumLo = savedSumLo;
  sumHi = savedSumHi;
  maxWidth = savedMaxWidth;
  nbNonAbsent = savedNbNonAbsent;
  nbFixedPresent = savedNbFixedPresent;
  fixedLo = savedFixedLo;
  fixedHi = savedFixedHi;
  openLo = savedOpenLo;
  openHi = savedOpenHi;
  nbUnfixed = savedNbUnfixed;
}

// --- safe sum ---------------------------------------------------------------------------------

SFloatSetSumSafeExpr::SFloatSetSumSafeExpr(SModel& model, const std::vector<SFloatVar*>& vars)
    : SFloatExpr(model), members(vars) {
  result->setPresent();
}

std::string SFloatSetSumSafeExpr::print(bool verbose) const {
  return sfloatset::membersText(*this, " = safeSum([", verbose);
}

void SFloatSetSumSafeExpr::attach() {
  SModel& m = *model;
  using V0 = SListenerV0<SFloatSetSumSafeExpr>;
  using V1 = SListenerV1<SFloatSetSumSafeExpr, SFloatVar*>;
  SListener* onResult =
      m.addListener(std::make_unique<V0>(this, &SFloatSetSumSafeExpr::propagateResult, "propagateResult"));
  result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  result->addFixedListener(onResult);
  for (SFloatVar* member : members) {
    // Fixed members need no listener: initialPropagation puts them into fixedSum.
    if (member->isFixed()) continue;
    member->addPresenceListener(m.addListener(
        std::make_unique<V1>(this, &SFloatSetSumSafeExpr::propagateMemberPres, "propagateMemberPres", member)));
    SListener* onRange = m.addListener(
        std::make_unique<V1>(this, &SFloatSetSumSafeExpr::propagateMemberRange, "propagateMemberRange", member));
    member->addBoundsListener(onRange);
    member->addFixedListener(onRange);
    member->addLazyListener(onResult);
  }
}

void SFloatSetSumSafeExpr::initialPropagation() {
  const sfloatexpr::DownwardScope rounding;
  nbOpen = 0;
  fixedSum = DoubleInterval{0.0, 0.0};
  for (const SFloatVar* m : members) {
    if (!m->isFixed()) {
      // A fixed member that is not present is absent: it adds nothing and does not count as open.
      ++nbOpen;
    } else if (m->isPresent()) {
      fixedSum = addDoubleIntervals(fixedSum, sfloatexpr::rangeOf(m));
    }
  }
  narrowLastOpen();
  if (nbOpen == 0) sfloatexpr::applyRange(result, fixedSum);
}

void SFloatSetSumSafeExpr::narrowLastOpen() {
  // With two or more open members nothing is narrowed. With one, a result in [10, 12] and a fixed
  // sum of 3 put it in [7, 9]. If that member is fixed but not yet notified, the loop finds none
  // and changes nothing.
  if (nbOpen != 1) return;
  for (SFloatVar* m : members) {
    if (m->isFixed()) continue;
    // r = m + fixedSum: m lies in r - fixedSum, an infinity less the same
    // infinity leaving its end open.
    sfloatexpr::applyRange(m, subtractFloatRanges(sfloatexpr::rangeOf(result), fixedSum));
    return;
  }
}

void SFloatSetSumSafeExpr::memberFixed(SFloatVar* m) {
  // Counted once: when it becomes fixed, not again when a fixed member's
  // bounds move within the tolerance.
  if (!m->isFixed() || !sfloatset::changedNow(m) || sfloatset::wasFixed(m)) return;
  if (m->isPresent()) {
    const sfloatexpr::DownwardScope rounding;
    fixedSum = addDoubleIntervals(fixedSum, sfloatexpr::rangeOf(m));
  }
  // The sum and the count must both be up to date before narrowLastOpen(), which tests nbOpen and
  // subtracts fixedSum.
  --nbOpen;
  narrowLastOpen();
  if (nbOpen == 0) sfloatexpr::applyRange(result, fixedSum);
}

void SFloatSetSumSafeExpr::propagateMemberPres(SFloatVar* m) {
  // When bounds moved together with the presence, the count is left to propagateMemberRange, so
  // that the member is not added twice.
  if (m->isAbsent() || (m->isPresent() && !m->minChanged() && !m->maxChanged())) memberFixed(m);
}

void SFloatSetSumSafeExpr::propagateMemberRange(SFloatVar* m) { memberFixed(m); }

void SFloatSetSumSafeExpr::save() {
  // memberFixed() changes these two values step by step, so they are stored as they are and put
  // back without a new pass over the members.
  savedNbOpen = nbOpen;
  savedFixedSum = fixedSum;
}

void SFloatSetSumSafeExpr::restore() {
  nbOpen = savedNbOpen;
  fixedSum = savedFixedSum;
}

}  // namespace vorlan
