// The integer cumul function: accounting of the operands' contributions in
// the internal function, the pushes of the operands against F's profiles,
// and the checks and pulls of lazy mode.
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "presolve/Interval.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/RoomCursors.h"

namespace vorlan {

namespace integer_cumul {

constexpr std::int64_t kMinusInf = SkipList::kMinusInfinity;
constexpr std::int64_t kPlusInf = SkipList::kPlusInfinity;
constexpr std::int64_t kInternalLowest = std::numeric_limits<std::int64_t>::min() + 2;
constexpr std::int64_t kInternalHighest = std::numeric_limits<std::int64_t>::max() - 1;

using State = SFunctionIntegerCumulExpr::State;
using Step = SFunctionIntegerCumulExpr::Step;

State current(const SIntegerVar& v) { return State{v.isPresent(), v.isAbsent(), v.getMin(), v.getMax()}; }
State last(const SIntegerVar& v) { return State{v.wasPresent(), v.wasAbsent(), v.getLastMin(), v.getLastMax()}; }
State saved(const SIntegerVar& v) {
  return State{v.wasSavedPresent(), v.wasSavedAbsent(), v.getSavedMin(), v.getSavedMax()};
}
// The presence now with the range of the last notification: a presence
// listener accounts for the presence only, the range listener that follows
// for the range.
State presenceNowRangeLast(const SIntegerVar& v) {
  return State{v.isPresent(), v.isAbsent(), v.getLastMin(), v.getLastMax()};
}

bool isInfinite(std::int64_t v) { return v <= kMinusInf || v == kPlusInf; }

std::int64_t clampLevel(__int128 v) {
  if (v >= static_cast<__int128>(kPlusInf)) return kPlusInf;
  if (v <= static_cast<__int128>(kMinusInf)) return kMinusInf;
  return static_cast<std::int64_t>(v);
}

// A walk over the segments of a signed sum of up to three profiles, plus a
// level v from position ws on. A segment is a maximal stretch on which every
// term is constant. An undefined sum reads as the neutral value.
class ProfileWalk {
 public:
  struct Term {
    const SkipList* list;
    int sign;
  };

  ProfileWalk(std::initializer_list<Term> terms, std::int64_t ws, std::int64_t v, std::int64_t neutral, std::int64_t p)
      : ws_(ws), v_(v), neutral_(neutral), cur_(std::max(p, kMinusInf)) {
    for (const Term& t : terms) {
      terms_[count_] = t;
      its_[count_] = t.list->pieceAt(cur_);
      ++count_;
    }
    settle();
  }

  bool exhausted() const { return done_; }
  std::int64_t start() const { return start_; }
  std::int64_t end() const { return end_; }
  std::int64_t value() const { return value_; }
  void advance() {
    if (end_ == kPlusInf) {
      done_ = true;
      return;
    }
    cur_ = end_;
    for (int k = 0; k < count_; ++k) {
      while ((*its_[k]).end <= cur_) ++its_[k];
    }
    settle();
  }

 private:
  void settle() {
    start_ = cur_ >= ws_ ? ws_ : kMinusInf;
    end_ = cur_ < ws_ ? ws_ : kPlusInf;
    std::int64_t sum = 0;
    for (int k = 0; k < count_; ++k) {
      const SkipList::Piece piece = *its_[k];
      start_ = std::max(start_, piece.key);
      end_ = std::min(end_, piece.end);
      sum = terms_[k].sign > 0 ? saturatingAdd(sum, piece.value) : saturatingSub(sum, piece.value);
    }
    if (cur_ >= ws_) sum = saturatingAdd(sum, v_);
    value_ = sum == kIntUndefined ? neutral_ : sum;
  }

  std::array<Term, 3> terms_{};
  std::array<SkipList::PieceIterator, 3> its_{};
  int count_ = 0;
  std::int64_t ws_;
  std::int64_t v_;
  std::int64_t neutral_;
  std::int64_t cur_;
  std::int64_t start_ = kMinusInf;
  std::int64_t end_ = kPlusInf;
  std::int64_t value_ = 0;
  bool done_ = false;
};

// Adds range b to range a, saturating; an empty range stays empty.
SIntRange addIntRanges(SIntRange a, SIntRange b) {
  if (a.empty() || b.empty()) return SIntRange{1, -1};
  return SIntRange{saturatingAdd(a.min, b.min), saturatingAdd(a.max, b.max)};
}

SFunctionVar* makeInternal(SModel& model, std::size_t n) {
  SFunctionVar* internal = model.createFunctionVar(kInternalLowest, kInternalHighest, 2 * n + 1);
  internal->clearFlag(sflag::kDecision);
  return internal;
}

bool sameRoot(SIntegerVar* x, SIntegerVar* y) { return SVar::rootVar(x) == SVar::rootVar(y); }

}  // namespace integer_cumul


SFunctionIntegerCumulExpr::SFunctionIntegerCumulExpr(SModel& model, const std::vector<SIntegerVar*>& xs,
                                                     const std::vector<SIntegerVar*>& ys)
    : SFunctionExpr(model, xs.size()),
      positions(xs),
      heights(ys),
      internalVar(integer_cumul::makeInternal(model, xs.size())),
      minAccounted(xs.size()),
      maxAccounted(xs.size()),
      fixedPositive(model.randomA.stateWord(), 0, xs.size() + 1),
      fixedNegative(model.randomA.stateWord(), 0, xs.size() + 1) {
  internalVar->definingExpr = this;
  active.reset(operandCount);
  active.setTop(operandCount);
  if (model.precNet != nullptr) {
    for (SIntegerVar* x : positions) {
      if (x->kind() == SIntegerKind::Range) static_cast<SIntegerRangeVar*>(x)->ensurePrecNetNode();
    }
  }
}

SFunctionIntegerCumulExpr::~SFunctionIntegerCumulExpr() = default;

void SFunctionIntegerCumulExpr::finishConstruction() {
  internal = internalVar;
  SFunctionExpr::finishConstruction();
}

std::string SFunctionIntegerCumulExpr::print(bool verbose) const {
  return printSum(printOperandPairs(positions, heights, ", "), verbose);
}

// --- contributions ------------------------------------------------------------

SFunctionIntegerCumulExpr::Step SFunctionIntegerCumulExpr::minContributionOf(const State& x, const State& y) {
  if (!x.absent && !y.absent && y.min < 0) return Step{x.min, integer_cumul::kPlusInf, y.min};
  if (x.present && y.present) return Step{x.max, integer_cumul::kPlusInf, y.min};
  return Step{};
}

SFunctionIntegerCumulExpr::Step SFunctionIntegerCumulExpr::maxContributionOf(const State& x, const State& y) {
  if (!x.absent && !y.absent && y.max > 0) return Step{x.min, integer_cumul::kPlusInf, y.max};
  if (x.present && y.present) return Step{x.max, integer_cumul::kPlusInf, y.max};
  return Step{};
}

SFunctionIntegerCumulExpr::Step SFunctionIntegerCumulExpr::minContribution(std::uint32_t i) const {
  return minContributionOf(integer_cumul::current(*positions[i]), integer_cumul::current(*heights[i]));
}

SFunctionIntegerCumulExpr::Step SFunctionIntegerCumulExpr::maxContribution(std::uint32_t i) const {
  return maxContributionOf(integer_cumul::current(*positions[i]), integer_cumul::current(*heights[i]));
}

bool SFunctionIntegerCumulExpr::account(std::uint32_t i, bool lowerSide, const Step& next) {
  Step& old = lowerSide ? minAccounted[i] : maxAccounted[i];
  if (old == next) return false;
  // delta(t) = next(t) - old(t), as at most three pieces. An infinite level
  // already absorbed into the profile is not taken out again: the profile
  // keeps the weaker infinite bound there.
  const bool removeOld = old.level != 0 && !integer_cumul::isInfinite(old.level) && old.position < integer_cumul::kPlusInf;
  const bool addNext = next.level != 0 && next.position < integer_cumul::kPlusInf;
  std::array<std::int64_t, 3> cuts{};
  int cutCount = 0;
  if (removeOld) cuts[cutCount++] = old.position;
  if (addNext) cuts[cutCount++] = next.position;
  std::sort(cuts.begin(), cuts.begin() + cutCount);
  cuts[cutCount] = integer_cumul::kPlusInf;
  bool added = false;
  for (int k = 0; k < cutCount; ++k) {
    const std::int64_t a = cuts[k];
    const std::int64_t b = cuts[k + 1];
    if (a >= b) continue;
    __int128 d = 0;
    if (removeOld && old.position <= a) d -= old.level;
    if (addNext && next.position <= a) d += next.level;
    if (d == 0) continue;
    const std::int64_t level = integer_cumul::clampLevel(d);
    if (lowerSide) {
      added |= internalVar->addToMin(a, b, level);
      lowerSpanLo = lowerSpanLo > lowerSpanHi ? a : std::min(lowerSpanLo, a);
      lowerSpanHi = std::max(lowerSpanHi, b);
    } else {
      added |= internalVar->subtractFromMax(a, b, integer_cumul::clampLevel(-static_cast<__int128>(level)));
      upperSpanLo = upperSpanLo > upperSpanHi ? a : std::min(upperSpanLo, a);
      upperSpanHi = std::max(upperSpanHi, b);
    }
  }
  old = next;
  return added;
}

void SFunctionIntegerCumulExpr::accountBoth(std::uint32_t i, const State& x, const State& y, bool& lowerAdded,
                                            bool& upperAdded) {
  lowerAdded = result->hasUpperBound() && account(i, true, minContributionOf(x, y));
  upperAdded = result->hasLowerBound() && account(i, false, maxContributionOf(x, y));
}

void SFunctionIntegerCumulExpr::recomputeAccounted() {
  for (std::uint32_t i = 0; i < operandCount; ++i) {
    minAccounted[i] = result->hasUpperBound() ? minContribution(i) : Step{};
    maxAccounted[i] = result->hasLowerBound() ? maxContribution(i) : Step{};
  }
  lowerSpanLo = upperSpanLo = 1;
  lowerSpanHi = upperSpanHi = -1;
}

SIntRange SFunctionIntegerCumulExpr::finalLevelRange() const {
  SIntRange sum{0, 0};
  for (std::uint32_t i = 0; i < operandCount; ++i) {
    const SIntegerVar& x = *positions[i];
    const SIntegerVar& y = *heights[i];
    if (x.isAbsent() || y.isAbsent()) continue;
    const SIntRange h = y.getRange();
    if (x.isPresent() && y.isPresent()) {
      sum = integer_cumul::addIntRanges(sum, h);
    } else if (!h.empty()) {
      sum = integer_cumul::addIntRanges(sum, SIntRange{std::min<std::int64_t>(0, h.min), std::max<std::int64_t>(0, h.max)});
    }
  }
  return sum;
}

bool SFunctionIntegerCumulExpr::contributesWithin(SIntervalVar* x, bool startNonStrict, bool endNonStrict) const {
  SPrecNet& net = *model->precNet;
  const bool afterStart = startNonStrict ? net.allValuesNotBefore(*x, positions) : net.allValuesAfter(*x, positions);
  if (!afterStart) return false;
  return endNonStrict ? net.allValuesNotAfter(*x, positions) : net.allValuesBefore(*x, positions);
}

// --- attach and initial propagation ----------------------------------------------

void SFunctionIntegerCumulExpr::attach() {
  using E = SFunctionIntegerCumulExpr;
  using V2 = SListenerV2<E, SIntegerVar*, unsigned int>;
  using B1 = SListenerB1<E, unsigned int>;
  using V0 = SListenerV0<E>;
  SModel& m = *model;
  const bool bounded = result->hasUpperBound() || result->hasLowerBound();
  for (std::uint32_t i = 0; i < operandCount; ++i) {
    SIntegerVar* x = positions[i];
    SIntegerVar* y = heights[i];
    const bool shared = integer_cumul::sameRoot(x, y);
    if (!x->isPresenceFixed()) {
      x->addPresenceListener(m.addListener(std::make_unique<V2>(this, &E::propagateXPres, "propagateXPres", x, i)));
    }
    if (!x->isFixed()) {
      x->addBoundsListener(m.addListener(std::make_unique<V2>(this, &E::propagateXRange, "propagateXRange", x, i)));
    }
    if (shared) {
      if (!y->isPresenceFixed()) {
        y->addPresenceListener(m.addListener(
            std::make_unique<V2>(this, &E::propagateYPres<true>, "propagateYPres<USE_CURR_X=true>", y, i)));
      }
      if (!y->isFixed()) {
        y->addBoundsListener(m.addListener(
            std::make_unique<V2>(this, &E::propagateYRange<true>, "propagateYRange<USE_CURR_X=true>", y, i)));
      }
      if (!x->isFixed()) {
        x->addFixedListener(m.addListener(std::make_unique<V2>(this, &E::pushXY, "pushXY", x, i)));
      } else if (!y->isFixed()) {
        y->addFixedListener(m.addListener(std::make_unique<V2>(this, &E::pushXY, "pushXY", y, i)));
      }
    } else {
      if (!y->isPresenceFixed()) {
        y->addPresenceListener(m.addListener(
            std::make_unique<V2>(this, &E::propagateYPres<false>, "propagateYPres<USE_CURR_X=false>", y, i)));
      }
      if (!y->isFixed()) {
        y->addBoundsListener(m.addListener(
            std::make_unique<V2>(this, &E::propagateYRange<false>, "propagateYRange<USE_CURR_X=false>", y, i)));
        y->addFixedListener(m.addListener(std::make_unique<V2>(this, &E::pushY, "pushY", y, i)));
      }
      if (!x->isFixed()) {
        x->addFixedListener(m.addListener(std::make_unique<V2>(this, &E::pushX, "pushX", x, i)));
      }
    }
    if (bounded && (!x->isFixed() || !y->isFixed())) {
      B1* pullListener = m.addListener(std::make_unique<B1>(this, &E::pull, "pull", i));
      if (!x->isFixed()) x->addLazyListener(pullListener);
      if (!y->isFixed()) y->addLazyListener(pullListener);
    }
  }
  if (result->hasUpperBound()) {
    internalVar->addMinProfileListener(
        m.addListener(std::make_unique<V0>(this, &E::propagateInternalMin, "propagateInternalMin")));
    result->addMaxProfileListener(
        m.addListener(std::make_unique<V0>(this, &E::propagateResultMax, "propagateResultMax")));
  }
  if (result->hasLowerBound()) {
    internalVar->addMaxProfileListener(
        m.addListener(std::make_unique<V0>(this, &E::propagateInternalMax, "propagateInternalMax")));
    result->addMinProfileListener(
        m.addListener(std::make_unique<V0>(this, &E::propagateResultMin, "propagateResultMin")));
  }
}

void SFunctionIntegerCumulExpr::initialPropagation() {
  const bool upper = result->hasUpperBound();
  const bool lower = result->hasLowerBound();
  for (int side = 0; side < 2; ++side) {
    const bool lowerSide = side == 0;
    if (lowerSide ? !upper : !lower) continue;
    SkipList sum(model->randomA.stateWord(), 0, 2 * operandCount + 1);
    for (std::uint32_t i = 0; i < operandCount; ++i) {
      const Step s = lowerSide ? minContribution(i) : maxContribution(i);
      (lowerSide ? minAccounted[i] : maxAccounted[i]) = s;
      if (s.level != 0 && s.position < integer_cumul::kPlusInf) sum.add(s.position, integer_cumul::kPlusInf, s.level);
    }
    (lowerSide ? internalVar->lower : internalVar->upper).copyFrom(sum);
    for (const SkipList::Piece piece : sum) {
      if (lowerSide) {
        result->raiseMin(piece.key, piece.end, piece.value);
      } else {
        result->lowerMax(piece.key, piece.end, piece.value);
      }
    }
  }
  lowerSpanLo = upperSpanLo = 1;
  lowerSpanHi = upperSpanHi = -1;
  for (std::uint32_t i = 0; i < operandCount && model->conflict == nullptr; ++i) {
    if (upper) pushAgainst<true>(i, true, true, integer_cumul::kMinusInf, integer_cumul::kPlusInf);
    if (lower && model->conflict == nullptr) pushAgainst<false>(i, true, true, integer_cumul::kMinusInf, integer_cumul::kPlusInf);
  }
}

void SFunctionIntegerCumulExpr::restore() {
  if (model->isLazyMode()) {
    lazyRebuild();
    return;
  }
  active.setTop(active.size());
  for (std::uint32_t i = 0; i < operandCount; ++i) {
    const SIntegerVar& x = *positions[i];
    const SIntegerVar& y = *heights[i];
    if (x.isAbsent() || y.isAbsent() || (x.isFixed() && y.isFixed())) active.remove(i);
  }
  recomputeAccounted();
}

// --- operand listeners (outside lazy mode) -----------------------------------------

void SFunctionIntegerCumulExpr::propagateXPres(SIntegerVar* x, unsigned int i) {
  if (model->isLazyMode() || !active.contains(i)) return;
  SIntegerVar* y = heights[i];
  bool lowerAdded = false;
  bool upperAdded = false;
  accountBoth(i, integer_cumul::presenceNowRangeLast(*x), integer_cumul::last(*y), lowerAdded, upperAdded);
  if (x->isAbsent() || (!x->minChanged() && !x->maxChanged() && x->isFixed() && y->wasFixed())) active.remove(i);
  wakeDependents();
}

void SFunctionIntegerCumulExpr::propagateXRange(SIntegerVar* x, unsigned int i) {
  if (model->isLazyMode() || !active.contains(i)) return;
  SIntegerVar* y = heights[i];
  bool lowerAdded = false;
  bool upperAdded = false;
  accountBoth(i, integer_cumul::current(*x), integer_cumul::last(*y), lowerAdded, upperAdded);
  if (x->isFixed() && y->wasFixed()) {
    active.remove(i);
  } else {
    const bool doMin = x->minChanged();
    const bool doMax = x->maxChanged();
    if (result->hasUpperBound() && !lowerAdded) pushAgainst<true>(i, doMin, doMax, integer_cumul::kMinusInf, integer_cumul::kPlusInf);
    if (result->hasLowerBound() && !upperAdded && model->conflict == nullptr) {
      pushAgainst<false>(i, doMin, doMax, integer_cumul::kMinusInf, integer_cumul::kPlusInf);
    }
  }
  wakeDependents();
}

template <bool useCurrentX>
void SFunctionIntegerCumulExpr::propagateYPres(SIntegerVar* y, unsigned int i) {
  if (model->isLazyMode() || !active.contains(i)) return;
  SIntegerVar* x = positions[i];
  const integer_cumul::State xs = useCurrentX ? integer_cumul::current(*x) : integer_cumul::last(*x);
  bool lowerAdded = false;
  bool upperAdded = false;
  accountBoth(i, xs, integer_cumul::presenceNowRangeLast(*y), lowerAdded, upperAdded);
  const bool rangeUnchanged = !y->minChanged() && !y->maxChanged();
  const bool xFixed = useCurrentX ? x->isFixed() : x->wasFixed();
  if (y->isAbsent() || (rangeUnchanged && y->isFixed() && xFixed)) {
    active.remove(i);
  } else if (rangeUnchanged) {
    if (result->hasUpperBound() && !lowerAdded) pushAgainst<true>(i, true, true, integer_cumul::kMinusInf, integer_cumul::kPlusInf);
    if (result->hasLowerBound() && !upperAdded && model->conflict == nullptr) {
      pushAgainst<false>(i, true, true, integer_cumul::kMinusInf, integer_cumul::kPlusInf);
    }
  }
  wakeDependents();
}

template <bool useCurrentX>
void SFunctionIntegerCumulExpr::propagateYRange(SIntegerVar* y, unsigned int i) {
  if (model->isLazyMode() || !active.contains(i)) return;
  SIntegerVar* x = positions[i];
  const integer_cumul::State xs = useCurrentX ? integer_cumul::current(*x) : integer_cumul::last(*x);
  bool lowerAdded = false;
  bool upperAdded = false;
  accountBoth(i, xs, integer_cumul::current(*y), lowerAdded, upperAdded);
  const bool xFixed = useCurrentX ? x->isFixed() : x->wasFixed();
  if (y->isFixed() && xFixed) {
    active.remove(i);
  } else {
    if (result->hasUpperBound() && y->minChanged() && !lowerAdded) {
      pushAgainst<true>(i, true, true, integer_cumul::kMinusInf, integer_cumul::kPlusInf);
    }
    if (result->hasLowerBound() && y->maxChanged() && !upperAdded && model->conflict == nullptr) {
      pushAgainst<false>(i, true, true, integer_cumul::kMinusInf, integer_cumul::kPlusInf);
    }
  }
  wakeDependents();
}

template void SFunctionIntegerCumulExpr::propagateYPres<true>(SIntegerVar*, unsigned int);
template void SFunctionIntegerCumulExpr::propagateYPres<false>(SIntegerVar*, unsigned int);
template void SFunctionIntegerCumulExpr::propagateYRange<true>(SIntegerVar*, unsigned int);
template void SFunctionIntegerCumulExpr::propagateYRange<false>(SIntegerVar*, unsigned int);

// --- profile listeners ---------------------------------------------------------------

// I's lower profile raises F's (kLower), its upper one lowers F's, over the
// span added since the last notification; then, outside lazy mode, every
// active operand is pushed against the profile of F this bounds.
template <bool kLower>
void SFunctionIntegerCumulExpr::propagateInternal() {
  const bool lazy = model->isLazyMode();
  std::int64_t& spanLo = kLower ? lowerSpanLo : upperSpanLo;
  std::int64_t& spanHi = kLower ? lowerSpanHi : upperSpanHi;
  const std::int64_t wa = spanLo;
  const std::int64_t wb = spanHi;
  spanLo = 1;
  spanHi = -1;
  if ((lazy && !result->needsFixing()) || wa > wb) return;
  const SkipList& profile = kLower ? internalVar->lower : internalVar->upper;
  for (auto it = profile.pieceAt(wa); it != profile.end(); ++it) {
    const SkipList::Piece piece = *it;
    if (piece.key >= wb) break;
    if constexpr (kLower) {
      result->raiseMin(piece.key, piece.end, piece.value);
    } else {
      result->lowerMax(piece.key, piece.end, piece.value);
    }
  }
  if (lazy) return;
  pushActive<kLower>(wa, wb);
}

void SFunctionIntegerCumulExpr::propagateInternalMin() { propagateInternal<true>(); }

void SFunctionIntegerCumulExpr::propagateInternalMax() { propagateInternal<false>(); }

// Every active operand is pushed over the whole time line, whatever the
// span of the result's change: an operand listener that adds to the
// internal function leaves its own pushes to the internal profile
// listeners, which only look where the contribution changed, although a
// new height extreme also moves what the operand's position may be
// elsewhere. The whole-line pushes here make up for that, so limiting them
// to the span would weaken the propagation.
void SFunctionIntegerCumulExpr::propagateResultMax() {
  pushActive<true>(integer_cumul::kMinusInf, integer_cumul::kPlusInf);
}

void SFunctionIntegerCumulExpr::propagateResultMin() {
  pushActive<false>(integer_cumul::kMinusInf, integer_cumul::kPlusInf);
}

// --- pushes ---------------------------------------------------------------------------

// The upper side pushes against the room of F's upper profile above I's
// lower one, the lower side against the deficit of F's lower profile under
// I's upper one: the same walk with every comparison turned round.
template <bool kUpper>
void SFunctionIntegerCumulExpr::pushAgainst(std::uint32_t i, bool doMin, bool doMax, std::int64_t wa,
                                            std::int64_t wb) {
  SIntegerVar* x = positions[i];
  SIntegerVar* y = heights[i];
  const SLogNet& logic = *model->logNet;
  if (x->isFixed() || !logic.implies(*x, *y)) return;
  // a is tighter than b: below it for a room, above it for a deficit.
  const auto tighter = [](std::int64_t a, std::int64_t b) { return kUpper ? a < b : a > b; };
  // Caps the height by a room (upper) or raises it to a deficit (lower).
  const auto limitHeight = [y](std::int64_t v) {
    if constexpr (kUpper) {
      y->setMax(v);
    } else {
      y->setMin(v);
    }
  };
  // What blocks nothing: no room limit, or no deficit.
  constexpr std::int64_t kNeutral = kUpper ? integer_cumul::kPlusInf : integer_cumul::kMinusInf;
  // The height nearest zero on the side pushed.
  const std::int64_t e = kUpper ? y->getMin() : y->getMax();
  const Step own = kUpper ? minContribution(i) : maxContribution(i);
  const SkipList& bounding = kUpper ? result->upper : result->lower;
  const SkipList& others = kUpper ? internalVar->lower : internalVar->upper;
  // The room (deficit) over time, the operand's own certain (possible)
  // contribution given back; an undefined one is neutral.
  auto cursorAt = [&](std::int64_t p) {
    return WindowedRoomCursor(bounding, others, p, own.position, integer_cumul::kPlusInf, own.level);
  };
  auto roomOf = [](const WindowedRoomCursor& c) { return c.room() == kIntUndefined ? kNeutral : c.room(); };
  // 1. The earliest position. The step counts at every time from its
  // position on, so a segment anywhere after the minimum with too little
  // room (too large a deficit) for the height nearest zero moves it past
  // that segment, and a negative room (positive deficit) needs the operand
  // there: present, at the segment at the latest, its height within the
  // tightest such room. The walk only reads; the domains change after it.
  if (doMin && wa <= x->getMin() && x->getMin() <= wb) {
    const std::int64_t from = x->getMin();
    std::int64_t p = from;
    std::int64_t neededAt = integer_cumul::kPlusInf;
    std::int64_t neededRoom = kNeutral;
    for (WindowedRoomCursor c = cursorAt(from); !c.exhausted(); c.advance()) {
      const std::int64_t room = roomOf(c);
      if (tighter(0, e) && tighter(room, e)) p = std::max(p, c.segmentEnd());
      if (tighter(room, 0)) {
        neededAt = std::min(neededAt, std::max(from, c.segmentStart()));
        if (tighter(room, neededRoom)) neededRoom = room;
      }
    }
    if (neededAt < integer_cumul::kPlusInf) {
      x->setPresent();
      limitHeight(neededRoom);
      x->setMax(neededAt);
    }
    x->setMin(p);
    if (model->conflict != nullptr || x->isAbsent()) return;
  }
  // 2. The latest position, against the segment that holds it.
  if (doMax && wa <= x->getMax() && x->getMax() <= wb) {
    std::int64_t q = x->getMax();
    const WindowedRoomCursor c = cursorAt(q);
    const std::int64_t room = roomOf(c);
    if (tighter(room, 0)) {
      x->setPresent();
      limitHeight(room);
      if (model->conflict != nullptr) return;
      q = c.segmentStart();
    }
    if (tighter(0, e) && tighter(room, e)) x->setMin(q);
    x->setMax(q);
    if (model->conflict != nullptr || x->isAbsent()) return;
  }
  // 3. The height fits the tightest room from the latest position on, where
  // the step surely counts.
  if (!y->isFixed() && model->conflict == nullptr && logic.implies(*y, *x) && x->getMax() < integer_cumul::kPlusInf) {
    std::int64_t tightest = kNeutral;
    for (WindowedRoomCursor c = cursorAt(x->getMax()); !c.exhausted(); c.advance()) {
      const std::int64_t room = roomOf(c);
      if (tighter(room, tightest)) tightest = room;
    }
    limitHeight(tightest);
  }
}

template <bool kUpper>
void SFunctionIntegerCumulExpr::pushActive(std::int64_t wa, std::int64_t wb) {
  const std::uint32_t top = active.top();
  for (std::uint32_t k = 0; k < top && model->conflict == nullptr; ++k) {
    pushAgainst<kUpper>(active.items()[k], true, true, wa, wb);
  }
}

// --- lazy mode -------------------------------------------------------------------------

bool SFunctionIntegerCumulExpr::failResult() {
  result->fail();
  return false;
}

void SFunctionIntegerCumulExpr::lazyRebuild() {
  latestPositivePos = integer_cumul::kMinusInf;
  latestNegativePos = integer_cumul::kMinusInf;
  totalPositive = 0;
  totalNegative = 0;
  fixedPositive.reset(0);
  fixedNegative.reset(0);
  possiblePositiveCount = 0;
  possibleNegativeCount = 0;
  for (std::uint32_t i = 0; i < operandCount; ++i) {
    const SIntegerVar& x = *positions[i];
    const SIntegerVar& y = *heights[i];
    if (x.isAbsent() || y.isAbsent()) continue;
    if (!x.isFixed() || !y.isFixed()) {
      if (y.getMax() > 0) ++possiblePositiveCount;
      if (y.getMin() < 0) ++possibleNegativeCount;
      continue;
    }
    const std::int64_t p = x.getMin();
    const std::int64_t c = y.getMin();
    if (c > 0) {
      fixedPositive.add(p, integer_cumul::kPlusInf, c);
      totalPositive = saturatingAdd(totalPositive, c);
      latestPositivePos = std::max(latestPositivePos, p);
    } else if (c < 0) {
      fixedNegative.add(p, integer_cumul::kPlusInf, c);
      totalNegative = saturatingAdd(totalNegative, c);
      latestNegativePos = std::max(latestNegativePos, p);
    }
  }
  // Before the latest negative step every negative step is known and
  // positive ones can only add: F is at least the fixed sum there. Before the
  // latest positive step, F is at most the fixed sum.
  for (integer_cumul::ProfileWalk w({{&result->upper, 1}, {&fixedPositive, -1}, {&fixedNegative, -1}}, integer_cumul::kPlusInf, 0, integer_cumul::kPlusInf,
                     integer_cumul::kMinusInf);
       !w.exhausted() && w.start() < latestNegativePos; w.advance()) {
    if (w.value() < 0) {
      failResult();
      return;
    }
  }
  for (integer_cumul::ProfileWalk w({{&result->lower, 1}, {&fixedPositive, -1}, {&fixedNegative, -1}}, integer_cumul::kPlusInf, 0, integer_cumul::kMinusInf,
                     integer_cumul::kMinusInf);
       !w.exhausted() && w.start() < latestPositivePos; w.advance()) {
    if (w.value() > 0) {
      failResult();
      return;
    }
  }
}

void SFunctionIntegerCumulExpr::pushX(SIntegerVar* x, unsigned int i) {
  SIntegerVar* y = heights[i];
  if (!x->isFixed() || y->wasAbsent()) return;
  if (y->wasFixed() || x->isAbsent()) settle(i);
}

void SFunctionIntegerCumulExpr::pushY(SIntegerVar* y, unsigned int i) {
  SIntegerVar* x = positions[i];
  if (!y->isFixed() || x->wasAbsent()) return;
  if (x->wasFixed() || y->isAbsent()) settle(i);
}

void SFunctionIntegerCumulExpr::pushXY(SIntegerVar* /*x*/, unsigned int i) {
  if (positions[i]->isFixed() && heights[i]->isFixed()) settle(i);
}

void SFunctionIntegerCumulExpr::settle(std::uint32_t i) {
  SIntegerVar* x = positions[i];
  SIntegerVar* y = heights[i];
  if (y->getSavedMax() > 0) --possiblePositiveCount;
  if (y->getSavedMin() < 0) --possibleNegativeCount;
  const bool counts = x->isPresent() && y->isPresent();
  const std::int64_t p = x->getMin();
  const std::int64_t c = y->getMin();
  if (counts && c < 0) settleNegative(p, c);
  if (counts && c > 0) settlePositive(p, c);
  if (model->conflict != nullptr) return;
  if (result->needsFixing()) {
    // The exact step replaces what the operand could contribute at the last
    // save, which is what I holds for it.
    const integer_cumul::State xs = integer_cumul::saved(*x);
    const integer_cumul::State ys = integer_cumul::saved(*y);
    const Step exact = counts ? Step{p, integer_cumul::kPlusInf, c} : Step{};
    if (result->hasUpperBound()) {
      minAccounted[i] = minContributionOf(xs, ys);
      account(i, true, exact);
    }
    if (result->hasLowerBound()) {
      maxAccounted[i] = maxContributionOf(xs, ys);
      account(i, false, exact);
    }
  }
  if (possiblePositiveCount == 0 && latestPositivePos != integer_cumul::kPlusInf) closePositiveSide();
  if (model->conflict == nullptr && possibleNegativeCount == 0 && latestNegativePos != integer_cumul::kPlusInf) closeNegativeSide();
}

template <bool kPositive>
bool SFunctionIntegerCumulExpr::fixedSideFits(std::int64_t to) const {
  const SkipList& profile = kPositive ? result->lower : result->upper;
  const SkipList& others = kPositive ? fixedNegative : fixedPositive;
  const std::int64_t total = kPositive ? totalPositive : totalNegative;
  const std::int64_t from = kPositive ? latestPositivePos : latestNegativePos;
  constexpr std::int64_t kNeutral = kPositive ? integer_cumul::kMinusInf : integer_cumul::kPlusInf;
  for (integer_cumul::ProfileWalk w({{&profile, 1}, {&others, -1}}, integer_cumul::kPlusInf, 0, kNeutral, from);
       !w.exhausted() && w.start() < to; w.advance()) {
    if (kPositive ? total < w.value() : total > w.value()) return false;
  }
  return true;
}

void SFunctionIntegerCumulExpr::settleNegative(std::int64_t p, std::int64_t c) {
  if (p < latestNegativePos) {
    failResult();
    return;
  }
  // Between the latest negative step and p the negative total is known
  // and positive steps can only add.
  if (latestNegativePos < p && !fixedSideFits<false>(p)) {
    failResult();
    return;
  }
  totalNegative = saturatingAdd(totalNegative, c);
  latestNegativePos = p;
  fixedNegative.add(p, integer_cumul::kPlusInf, c);
  if (!fixedStepsFit<false>(p, latestPositivePos)) failResult();
}

void SFunctionIntegerCumulExpr::settlePositive(std::int64_t p, std::int64_t c) {
  if (p < latestPositivePos) {
    failResult();
    return;
  }
  if (latestPositivePos < p && !fixedSideFits<true>(p)) {
    failResult();
    return;
  }
  totalPositive = saturatingAdd(totalPositive, c);
  latestPositivePos = p;
  fixedPositive.add(p, integer_cumul::kPlusInf, c);
  if (!fixedStepsFit<true>(p, latestNegativePos)) failResult();
}

// Before the latest step of the other side every step of that side is
// known and the steps still to come can only move F this side's way: the
// fixed steps bound F there, and a new step moves that bound from its
// position on, so the whole stretch up to the other side's latest step is
// checked again, not the step's position alone.
template <bool kPositive>
bool SFunctionIntegerCumulExpr::fixedStepsFit(std::int64_t from, std::int64_t to) const {
  if (from >= to) return true;
  const SkipList& profile = kPositive ? result->upper : result->lower;
  constexpr std::int64_t kNeutral = kPositive ? integer_cumul::kPlusInf : integer_cumul::kMinusInf;
  for (integer_cumul::ProfileWalk w({{&profile, 1}, {&fixedPositive, -1}, {&fixedNegative, -1}}, integer_cumul::kPlusInf,
                                    0, kNeutral, from);
       !w.exhausted() && w.start() < to; w.advance()) {
    if (kPositive ? w.value() < 0 : w.value() > 0) return false;
  }
  return true;
}

void SFunctionIntegerCumulExpr::closePositiveSide() {
  // No positive step can come any more: from the latest one on, F is at
  // most the fixed positive total plus the negative steps fixed so far.
  if (!fixedSideFits<true>(integer_cumul::kPlusInf)) {
    failResult();
    return;
  }
  latestPositivePos = integer_cumul::kPlusInf;
}

void SFunctionIntegerCumulExpr::closeNegativeSide() {
  if (!fixedSideFits<false>(integer_cumul::kPlusInf)) {
    failResult();
    return;
  }
  latestNegativePos = integer_cumul::kPlusInf;
}

bool SFunctionIntegerCumulExpr::pull(unsigned int i) {
  SIntegerVar* x = positions[i];
  SIntegerVar* y = heights[i];
  if (x->isAbsent() || y->isAbsent() || (x->isFixed() && y->isFixed())) return false;
  const std::int64_t ymin = y->getMin();
  const std::int64_t ymax = y->getMax();
  bool negative = false;
  if (ymin < 0) {
    negative = ymax <= 0 || latestPositivePos > latestNegativePos ||
               (latestPositivePos == latestNegativePos && totalPositive > totalNegative) ||
               (latestPositivePos == latestNegativePos && totalPositive == totalNegative && ymax < -ymin);
  }
  bool changed = false;
  if (!negative) {
    std::int64_t h = std::max(x->getMin(), latestPositivePos);
    if (latestPositivePos < latestNegativePos) {
      const std::int64_t need = saturatingAdd(std::max<std::int64_t>(ymin, 0), totalPositive);
      for (integer_cumul::ProfileWalk w({{&result->upper, 1}, {&fixedNegative, -1}}, integer_cumul::kPlusInf, 0, integer_cumul::kPlusInf, h);
           !w.exhausted() && w.start() < latestNegativePos; w.advance()) {
        if (w.value() < need) h = std::min(w.end(), latestNegativePos);
      }
    }
    changed |= x->setMin(h);
    if (model->conflict == nullptr && !y->isAbsent() && !y->isFixed()) {
      const std::int64_t room =
          saturatingSub(saturatingSub(result->upper.valueAt(h), totalPositive), fixedNegative.valueAt(h));
      const std::int64_t v = std::min(ymax, room);
      changed |= y->setRange(v, v);
    }
  } else {
    std::int64_t l = std::max(x->getMin(), latestNegativePos);
    if (latestNegativePos < latestPositivePos) {
      const std::int64_t need = saturatingAdd(std::min<std::int64_t>(ymax, 0), totalNegative);
      for (integer_cumul::ProfileWalk w({{&result->lower, 1}, {&fixedPositive, -1}}, integer_cumul::kPlusInf, 0, integer_cumul::kMinusInf, l);
           !w.exhausted() && w.start() < latestPositivePos; w.advance()) {
        if (w.value() > need) l = std::min(w.end(), latestPositivePos);
      }
    }
    changed |= x->setMin(l);
    if (model->conflict == nullptr && !y->isAbsent() && !y->isFixed()) {
      const std::int64_t deficit =
          saturatingSub(saturatingSub(result->lower.valueAt(l), totalNegative), fixedPositive.valueAt(l));
      const std::int64_t v = std::max(ymin, deficit);
      changed |= y->setRange(v, v);
    }
  }
  return changed;
}

// --- bound hooks (lazy checks of the fixed steps) ------------------------------------------

// Before the latest step that could still move F the other way, the fixed
// steps alone tell F's level: a level past c there fails.
template <bool kUpper>
void SFunctionIntegerCumulExpr::checkFixedSteps(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (!model->isLazyMode()) return;
  const std::int64_t hi = std::min(b, kUpper ? latestNegativePos : latestPositivePos);
  constexpr std::int64_t kBefore = kUpper ? integer_cumul::kMinusInf : integer_cumul::kPlusInf;
  for (integer_cumul::ProfileWalk w({{&fixedPositive, 1}, {&fixedNegative, 1}}, integer_cumul::kPlusInf, 0, kBefore, a);
       !w.exhausted() && w.start() < hi; w.advance()) {
    if (kUpper ? w.value() > c : w.value() < c) {
      failResult();
      return;
    }
  }
}

template <bool kUpper>
void SFunctionIntegerCumulExpr::checkFixedStepsAgainst(std::int64_t a, std::int64_t b, const SConstantFunction& f) {
  const auto& points = f.breakpoints;
  for (std::size_t k = 0; k + 1 < points.size() && model->conflict == nullptr; ++k) {
    const std::int64_t lo = std::max(a, points[k].first);
    const std::int64_t hi = std::min(b, points[k + 1].first);
    if (lo < hi) checkFixedSteps<kUpper>(lo, hi, points[k].second);
  }
}

void SFunctionIntegerCumulExpr::applyUpperBound(std::int64_t a, std::int64_t b, std::int64_t c) {
  checkFixedSteps<true>(a, b, c);
}

void SFunctionIntegerCumulExpr::applyLowerBound(std::int64_t a, std::int64_t b, std::int64_t c) {
  checkFixedSteps<false>(a, b, c);
}

void SFunctionIntegerCumulExpr::applyUpperBoundFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f) {
  checkFixedStepsAgainst<true>(a, b, f);
}

void SFunctionIntegerCumulExpr::applyLowerBoundFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f) {
  checkFixedStepsAgainst<false>(a, b, f);
}

}  // namespace vorlan
