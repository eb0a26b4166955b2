// The balance run of a reservoir: horizon and level bounds, the marking of
// the events, their classification against the precedence network, the
// level checks and the time-bound rules.
#include "scheduling/constraints/cumulative/SReservoirBalancePropagator.h"

#include <algorithm>
#include <limits>

#include "presolve/Interval.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"

namespace vorlan {

namespace reservoir_balance {

constexpr std::int64_t kMinusInf = kIntMinusInfinity;
constexpr std::int64_t kPlusInf = kIntPlusInfinity;

// Class numbers as plain ints, indexing the sums and the event sets alike; the arrays of six
// depend on the enum values running from 0 to 5.
constexpr int kS = static_cast<int>(SBalanceClass::Simultaneous);
constexpr int kB = static_cast<int>(SBalanceClass::Before);
constexpr int kBS = static_cast<int>(SBalanceClass::BeforeOrSimultaneous);
constexpr int kA = static_cast<int>(SBalanceClass::After);
constexpr int kAS = static_cast<int>(SBalanceClass::AfterOrSimultaneous);
constexpr int kU = static_cast<int>(SBalanceClass::Unranked);

std::int64_t add(std::int64_t a, std::int64_t b) { return saturatingAdd(a, b); }
std::int64_t sub(std::int64_t a, std::int64_t b) { return saturatingSub(a, b); }

}  // namespace reservoir_balance


// The four sums of every set around one event, and the final level bounds.
struct SReservoirBalancePropagator::Sums {
  // max[c] adds up what can make the total of class c largest: present events and optional
  // producers. min[c] takes present events and optional consumers. An optional producer of 3 adds
  // 3 to max and nothing to min; an optional consumer of -2 adds -2 to min and nothing to max.
  std::int64_t max[6] = {0, 0, 0, 0, 0, 0};
  std::int64_t min[6] = {0, 0, 0, 0, 0, 0};
  // The producers' share of max and the consumers' share of min, for classes whose side of x is
  // still open: a bound may assume only the half that pushes it outwards.
  std::int64_t maxP[6] = {0, 0, 0, 0, 0, 0};
  std::int64_t minC[6] = {0, 0, 0, 0, 0, 0};
  std::int64_t fmax = 0;
  std::int64_t fmin = 0;

  // Upper bound on the level just before x. From the start, what surely precedes counts in full
  // and the open classes give only producers; from the end, the open classes give only consumers,
  // since a consumer still to come means a higher level now. With a producer of 5 before x, x
  // itself producing 2, unranked steps of 3 and -4, all present, and a final level of at most 4,
  // the start gives 5 + 3 = 8, the end 4 - (2 - 4) = 6, and 6 is kept.
  std::int64_t maxBefore() const {
    using namespace reservoir_balance;
    const std::int64_t fromStart = add(add(max[kB], maxP[kBS]), maxP[kU]);
    const std::int64_t fromEnd = sub(fmax, add(add(add(add(min[kA], min[kAS]), min[kS]), minC[kBS]), minC[kU]));
    return std::min(fromStart, fromEnd);
  }
  // Same reading just after x: events at or before x and x's own class now count in full, and the
  // open classes are AfterOrSimultaneous and Unranked.
  std::int64_t maxAfter() const {
    using namespace reservoir_balance;
    const std::int64_t fromStart = add(add(add(add(max[kB], max[kBS]), max[kS]), maxP[kAS]), maxP[kU]);
    const std::int64_t fromEnd = sub(fmax, add(add(min[kA], minC[kAS]), minC[kU]));
    return std::min(fromStart, fromEnd);
  }
  // Lower bounds mirror the upper ones: consumers are assumed early, producers late, and the
  // larger of the two estimates is the tighter.
  std::int64_t minBefore() const {
    using namespace reservoir_balance;
    const std::int64_t fromStart = add(add(min[kB], minC[kBS]), minC[kU]);
    const std::int64_t fromEnd = sub(fmin, add(add(add(add(max[kA], max[kAS]), max[kS]), maxP[kBS]), maxP[kU]));
    return std::max(fromStart, fromEnd);
  }
  std::int64_t minAfter() const {
    using namespace reservoir_balance;
    const std::int64_t fromStart = add(add(add(add(min[kB], min[kBS]), min[kS]), minC[kAS]), minC[kU]);
    const std::int64_t fromEnd = sub(fmin, add(add(max[kA], maxP[kAS]), maxP[kU]));
    return std::max(fromStart, fromEnd);
  }
};

SReservoirBalancePropagator::SReservoirBalancePropagator(SModel& model, SFunctionIntegerCumulExpr* owner)
    : SReservoirPropagator(model, owner), cumul(owner) {}

SReservoirBalancePropagator::~SReservoirBalancePropagator() = default;

std::string SReservoirBalancePropagator::print(bool verbose) const {
  std::string text = "Balance" + std::to_string(id);
  if (verbose) text += "(" + ownerText() + ")";
  return text;
}

// The windows decide first, as disjoint windows settle the order without any path. Path distances
// come next, and touching windows are tried last, when the paths leave the order open.
void SReservoirBalancePropagator::classifyAgainst(Stn<std::int64_t>& network, const Stn<std::int64_t>::Node& x,
                                                  std::vector<SBalanceClass>& classes) {
  using namespace reservoir_balance;
  const std::vector<Stn<std::int64_t>::Node*>& nodes = network.nodes();
  network.orderComponents();
  // back[e] bounds t(e) - t(x) from above, fwd[e] from below.
  std::vector<std::int64_t> back(nodes.size(), kPlusInf);
  std::vector<std::int64_t> fwd(nodes.size(), kMinusInf);
  back[x.index()] = 0;
  fwd[x.index()] = 0;
  // Both sweeps go by component number, away from x, so the components must be ordered beforehand.
  // The counter is signed so that the countdown can pass 0 and stop.
  for (std::int64_t c = x.component(); c >= 0; --c) network.propagateComponentBackward(static_cast<std::uint32_t>(c), back);
  for (std::int32_t c = static_cast<std::int32_t>(x.component()); c < network.nbComponents(); ++c) {
    network.propagateComponent(static_cast<std::uint32_t>(c), fwd);
  }
  const std::int64_t b = x.lowerBound();
  const std::int64_t h = x.upperBound();
  classes.assign(nodes.size(), SBalanceClass::Unranked);
  for (const Stn<std::int64_t>::Node* node : nodes) {
    const std::int64_t f = node->lowerBound();
    const std::int64_t g = node->upperBound();
    const std::int64_t be = back[node->index()];
    const std::int64_t fe = fwd[node->index()];
    SBalanceClass c;
    if (g < b) {
      c = SBalanceClass::Before;
    } else if (h < f) {
      c = SBalanceClass::After;
    } else if (b == h && h == f && f == g) {
      c = SBalanceClass::Simultaneous;
    } else if (be < 0) {
      // The node lies at most be after x, so a negative value puts it strictly earlier whatever
      // the windows say.
      c = SBalanceClass::Before;
    } else if (be > 0) {
      if (fe > 0) {
        c = SBalanceClass::After;
      } else if (fe == 0) {
        c = SBalanceClass::AfterOrSimultaneous;
      } else if (b == g) {
        // No path settles the order here, but windows that touch at one point still do. For x in
        // [3, 8], a node in [0, 3] can at best coincide with x and one in [8, 12] can at best
        // coincide too, from the other side; one in [5, 6] stays unranked.
        c = SBalanceClass::BeforeOrSimultaneous;
      } else {
        c = f != h ? SBalanceClass::Unranked : SBalanceClass::AfterOrSimultaneous;
      }
    } else {
      // The node cannot be later than x. A distance of 0 both ways pins it to x's time, which is
      // also how x classifies itself when its window is not a single point.
      c = fe != 0 ? SBalanceClass::BeforeOrSimultaneous : SBalanceClass::Simultaneous;
    }
    classes[node->index()] = c;
  }
}

void SReservoirBalancePropagator::propagate() {
  using namespace reservoir_balance;
  if (isEntailed()) return;
  SModel& m = *model;
  const std::vector<SIntegerVar*>& positions = cumul->positions;
  const std::vector<SIntegerVar*>& quantities = cumul->heights;
  const SFunctionVar& f = *cumul->result;
  const std::size_t n = positions.size();

  // 1. Horizon and level bounds. The function variable's levels of "no
  // bound" count as the infinities.
  horizonLo = 1;
  horizonHi = -1;
  bool any = false;
  for (SIntegerVar* x : positions) {
    if (x->isAbsent()) continue;
    const std::int64_t lo = reservoir_balance::sub(x->getMin(), 1);
    const std::int64_t hi = reservoir_balance::add(x->getMax(), 1);
    horizonLo = any ? std::min(horizonLo, lo) : lo;
    horizonHi = any ? std::max(horizonHi, hi) : hi;
    any = true;
  }
  if (horizonLo < horizonHi) {
    // The loosest value of each bound over the horizon, so that one constant can stand for a
    // varying bound without excluding a level the function allows: a lower bound of 2 on one
    // stretch and 0 on another gives 0.
    minLevel = f.lower.minOver(horizonLo, horizonHi);
    maxLevel = f.upper.maxOver(horizonLo, horizonHi);
    if (minLevel <= SFunctionVar::kNoRaise) minLevel = kMinusInf;
    if (maxLevel >= SFunctionVar::kNoLowering) maxLevel = kPlusInf;
  } else {
    minLevel = kMinusInf;
    maxLevel = kPlusInf;
  }

  // 2. Marking: every event needs a node and a fixed, present quantity.
  Stn<std::int64_t>& network = m.precNet->network;
  for (std::size_t k = 0; k < n; ++k) {
    const SIntegerVar& y = *quantities[k];
    // Leaving before the flag is set keeps the constraint open, so a later run tries again once
    // quantities are fixed.
    if (positions[k]->precNetNode() == nullptr || !y.isFixed() || !y.isPresent()) return;
  }
  // Entailment is assumed here and withdrawn by each check below that cannot prove its bound; the
  // flag outlives the run only if none does.
  balanceFlags |= kEntailed;
  const auto nodeOf = [&](std::size_t k) { return positions[k]->precNetNode(); };
  // A quantity of 0 counts as a producer; select splits the candidates by the same test, and the
  // two must agree.
  const auto isProducer = [&](std::size_t k) { return quantities[k]->getMax() >= 0; };

  // 3. Every event against the others.
  events_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    SBalanceEvent& event = events_[k];
    SIntegerVar* x = positions[k];
    event.position = x;
    // New bounds are gathered in the record and applied after the loop, because select reads the
    // current windows of the other positions while the rules run.
    event.newMin = x->getMin();
    event.newMax = x->getMax();
    for (auto& set : event.sets) set.clear();
    // An absent event has no time to reason about.
    if (x->isAbsent()) continue;
    classifyAgainst(network, *nodeOf(k), classes_);
    // The steps in the network's node order.
    candidates_.resize(n);
    // The candidate list is scratch space shared with select, which overwrites it, so it is
    // rebuilt for each event and fully read before the rules start.
    for (std::uint32_t j = 0; j < n; ++j) candidates_[j] = j;
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return nodeOf(a)->index() < nodeOf(b)->index(); });
    Sums s;
    for (std::uint32_t j : candidates_) {
      const int c = static_cast<int>(classes_[nodeOf(j)->index()]);
      // Absent steps enter the sets as well, but they add nothing to the sums and select skips
      // them.
      event.sets[c].push_back(j);
      const SIntegerVar& xj = *positions[j];
      const std::int64_t q = quantities[j]->getMin();
      const bool producer = isProducer(j);
      if (xj.isPresent() || (producer && !xj.isAbsent())) {
        s.max[c] = reservoir_balance::add(s.max[c], q);
        if (producer) s.maxP[c] = reservoir_balance::add(s.maxP[c], q);
      }
      if (xj.isPresent() || (!producer && !xj.isAbsent())) {
        s.min[c] = reservoir_balance::add(s.min[c], q);
        if (!producer) s.minC[c] = reservoir_balance::add(s.minC[c], q);
      }
    }
    // Each step falls in exactly one class, x included, so the six totals together bound the level
    // once all events have happened, counted from 0.
    std::int64_t allMax = 0;
    std::int64_t allMin = 0;
    for (int c = 0; c < 6; ++c) {
      allMax = reservoir_balance::add(allMax, s.max[c]);
      allMin = reservoir_balance::add(allMin, s.min[c]);
    }
    // An undefined total is replaced by the infinity that claims nothing, so the bounds taken from
    // the end cannot prune because of it.
    if (allMax == kIntUndefined) allMax = kPlusInf;
    if (allMin == kIntUndefined) allMin = kMinusInf;
    s.fmax = allMax;
    s.fmin = allMin;
    // The sums alone, before the final bounds of the function narrow them:
    // entailment must not lean on the bounds it is meant to prove.
    const Sums raw = s;
    if (horizonHi < kPlusInf) {
      // After the last event the level no longer changes, so it must meet the tightest bound found
      // there: the minimum of the upper bounds, unlike the loosest value taken over the horizon.
      // With a largest total of 7 and a final upper bound of 5, fmax becomes 5 and entailment is
      // dropped, since the events alone do not guarantee 5.
      const std::int64_t finalUpper = f.upper.minOver(horizonHi, kPlusInf);
      const std::int64_t finalLower = f.lower.maxOver(horizonHi, kPlusInf);
      if (finalUpper < SFunctionVar::kNoLowering) {
        s.fmax = std::min(s.fmax, finalUpper);
        if (allMax > finalUpper) balanceFlags &= ~kEntailed;
      }
      if (finalLower > SFunctionVar::kNoRaise) {
        s.fmin = std::max(s.fmin, finalLower);
        if (allMin < finalLower) balanceFlags &= ~kEntailed;
      }
    }
    if (minLevel > kMinusInf && !checkLowerLevel(static_cast<std::uint32_t>(k), s, raw)) {
      balanceFlags &= ~kEntailed;
    }
    // A false answer covers both a failed check and a merely unproven one; the model's conflict
    // tells them apart, and the second check is skipped once there is one.
    if (m.conflict == nullptr && maxLevel < kPlusInf && !checkUpperLevel(static_cast<std::uint32_t>(k), s, raw)) {
      balanceFlags &= ~kEntailed;
    }
    if (m.conflict != nullptr) return;
    // A check has just removed x. Events later in the loop see it as absent; no rule is applied to
    // it, and the last step passes over it.
    if (x->isAbsent()) {
      event.newMin = x->getMin();
      event.newMax = x->getMax();
      continue;
    }
    applyRules(event, s);
  }

  // 4. The time bounds.
  for (std::size_t k = 0; k < n && m.conflict == nullptr; ++k) {
    SBalanceEvent& event = events_[k];
    if (event.position->isAbsent()) continue;
    event.position->setMin(event.newMin);
    event.position->setMax(event.newMax);
  }
}

// A failed check on a present event is a conflict; an optional event whose
// levels cannot be met cannot happen.
bool SReservoirBalancePropagator::checkLowerLevel(std::uint32_t x, const Sums& s, const Sums& raw) {
  SIntegerVar* position = cumul->positions[x];
  // Failure needs the most favourable levels to be too low, while entailment needs the least
  // favourable ones to be high enough. With a minimum of 0 and a level before x between -2 and 4,
  // neither holds: x stays and the answer is false.
  const std::int64_t before = s.maxBefore();
  const std::int64_t after = s.maxAfter();
  if (before < minLevel || after < minLevel) {
    if (position->isPresent()) {
      position->fail();
    } else {
      position->setAbsent();
    }
    return false;
  }
  return raw.minBefore() >= minLevel && raw.minAfter() >= minLevel;
}

// Mirror of the lower check: the smallest possible levels decide failure and the largest ones,
// from the raw sums, decide entailment.
bool SReservoirBalancePropagator::checkUpperLevel(std::uint32_t x, const Sums& s, const Sums& raw) {
  SIntegerVar* position = cumul->positions[x];
  const std::int64_t before = s.minBefore();
  const std::int64_t after = s.minAfter();
  if (before > maxLevel || after > maxLevel) {
    if (position->isPresent()) {
      position->fail();
    } else {
      position->setAbsent();
    }
    return false;
  }
  return raw.maxBefore() <= maxLevel && raw.maxAfter() <= maxLevel;
}

// Finds when enough quantity can be gathered on one side of x. Candidates are the producers or the
// consumers of firstSet and of the unranked class, taken by earliest minimum or by latest maximum.
// For a need of 5 and producers of 3 with minimums 4 and 7, the sums run 3, 6 and t is 7. When
// need is out of reach t is left alone and the caller moves nothing.
bool SReservoirBalancePropagator::select(const SBalanceEvent& event, int firstSet, bool producers, bool earliest,
                                         std::int64_t need, std::int64_t& t) {
  using namespace reservoir_balance;
  const std::vector<SIntegerVar*>& positions = cumul->positions;
  const std::vector<SIntegerVar*>& quantities = cumul->heights;
  candidates_.clear();
  for (int set : {firstSet, kU}) {
    for (std::uint32_t j : event.sets[set]) {
      if ((quantities[j]->getMax() >= 0) == producers) candidates_.push_back(j);
    }
  }
  if (earliest) {
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return positions[a]->getMin() < positions[b]->getMin(); });
  } else {
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return positions[a]->getMax() > positions[b]->getMax(); });
  }
  std::int64_t sum = 0;
  for (std::uint32_t j : candidates_) {
    if (positions[j]->isAbsent()) continue;
    // Producers count their maximum, consumers their minimum: with fixed
    // quantities both are the quantity.
    sum = reservoir_balance::add(sum, producers ? quantities[j]->getMax() : quantities[j]->getMin());
    // The need carries the sign of the kind asked for: positive for producers, whose sum climbs to
    // it, negative for consumers, whose sum descends to it.
    if (producers ? sum >= need : sum <= need) {
      t = earliest ? positions[j]->getMin() : positions[j]->getMax();
      return true;
    }
  }
  return false;
}

void SReservoirBalancePropagator::applyRules(SBalanceEvent& event, const Sums& s) {
  using namespace reservoir_balance;
  std::int64_t t = 0;
  // Rule helpers: a bound on the level before or after x that a needs to
  // reach moves x after producers (earliest) or before consumers (latest).
  const auto raiseMin = [&](std::int64_t v) { event.newMin = std::max(event.newMin, v); };
  // Several rules can bear on the same x; each helper keeps the tightest bound, and nothing
  // reaches the position before the end of the run.
  const auto lowerMax = [&](std::int64_t v) { event.newMax = std::min(event.newMax, v); };
  // Each rule reads the level just before or just after x in one scenario
  // (the unranked events all on one side of x). A rule against the lower
  // bound needs an upper bound on that level (maximal sums before x, the
  // largest final level minus minimal sums after x) to prove that the
  // scenario falls short; a rule against the upper bound needs a lower
  // bound. An optional event counts only where its absence cannot make the
  // bound wrong.
  if (minLevel > kMinusInf) {
    // l1 to l4 count from the start, l5 to l8 from the final level. In each group the first two
    // concern the level before x and the last two the level after it; within a pair, the first
    // leaves the open events after x and the second puts them before.
    const std::int64_t l1 = s.max[kB];
    const std::int64_t l2 = add(add(s.max[kB], s.max[kBS]), s.max[kU]);
    const std::int64_t l3 = add(add(s.max[kB], s.max[kBS]), s.max[kS]);
    const std::int64_t l4 = add(add(add(add(s.max[kB], s.max[kBS]), s.max[kS]), s.max[kAS]), s.max[kU]);
    const std::int64_t l5 = sub(s.fmax, add(add(add(add(s.min[kA], s.min[kAS]), s.min[kS]), s.min[kBS]), s.min[kU]));
    const std::int64_t l6 = sub(s.fmax, add(add(s.min[kA], s.min[kAS]), s.min[kS]));
    const std::int64_t l7 = sub(s.fmax, add(add(s.min[kA], s.min[kAS]), s.min[kU]));
    const std::int64_t l8 = sub(s.fmax, s.min[kA]);
    // Too little precedes x, so producers must come strictly before it, hence the extra 1. With a
    // minimum of 2 and l1 = -1 the need is 3; producers of 2 with minimums 4 and 6 reach it at 6,
    // and x starts no earlier than 7.
    if (l1 < minLevel && select(event, kBS, true, true, sub(minLevel, l1), t)) raiseMin(add(t, 1));
    // With all open events before x the level is too low, so enough consumers must wait until x or
    // later. With l2 = -3 and a minimum of 0, consumers of -2 with maximums 9 and 7 reach -3 at
    // the second one, and x is at most 7.
    if (l2 < minLevel && select(event, kBS, false, false, sub(l2, minLevel), t)) lowerMax(t);
    // The level after x includes steps at x's own time, so producers may coincide with x and no 1
    // is added; for the same reason the consumers of the next rule must come strictly later, which
    // takes 1 off.
    if (l3 < minLevel && select(event, kAS, true, true, sub(minLevel, l3), t)) raiseMin(t);
    if (l4 < minLevel && select(event, kAS, false, false, sub(l4, minLevel), t)) lowerMax(sub(t, 1));
    if (l5 < minLevel && select(event, kBS, true, true, sub(minLevel, l5), t)) raiseMin(add(t, 1));
    if (l6 < minLevel && select(event, kBS, false, false, sub(l6, minLevel), t)) lowerMax(t);
    if (l7 < minLevel && select(event, kAS, true, true, sub(minLevel, l7), t)) raiseMin(t);
    if (l8 < minLevel && select(event, kAS, false, false, sub(l8, minLevel), t)) lowerMax(sub(t, 1));
  }
  if (maxLevel < kPlusInf) {
    // The same eight scenarios against the upper bound, with the roles swapped: a level that is
    // too high needs consumers before x or producers after it. The needs change sign accordingly:
    // with a maximum of 10 and u1 = 13, consumers totalling -3 must come strictly before x.
    const std::int64_t u1 = s.min[kB];
    const std::int64_t u2 = add(add(s.min[kB], s.min[kBS]), s.min[kU]);
    const std::int64_t u3 = add(add(s.min[kB], s.min[kBS]), s.min[kS]);
    const std::int64_t u4 = add(add(add(add(s.min[kB], s.min[kBS]), s.min[kS]), s.min[kAS]), s.min[kU]);
    const std::int64_t u5 = sub(s.fmin, add(add(add(add(s.max[kA], s.max[kAS]), s.max[kS]), s.max[kBS]), s.max[kU]));
    const std::int64_t u6 = sub(s.fmin, add(add(s.max[kA], s.max[kAS]), s.max[kS]));
    const std::int64_t u7 = sub(s.fmin, add(add(s.max[kA], s.max[kAS]), s.max[kU]));
    const std::int64_t u8 = sub(s.fmin, s.max[kA]);
    if (maxLevel < u1 && select(event, kBS, false, true, sub(maxLevel, u1), t)) raiseMin(add(t, 1));
    if (maxLevel < u2 && select(event, kBS, true, false, sub(u2, maxLevel), t)) lowerMax(t);
    if (maxLevel < u3 && select(event, kAS, false, true, sub(maxLevel, u3), t)) raiseMin(t);
    if (maxLevel < u4 && select(event, kAS, true, false, sub(u4, maxLevel), t)) lowerMax(sub(t, 1));
    if (maxLevel < u5 && select(event, kBS, false, true, sub(maxLevel, u5), t)) raiseMin(add(t, 1));
    if (maxLevel < u6 && select(event, kBS, true, false, sub(u6, maxLevel), t)) lowerMax(t);
    if (maxLevel < u7 && select(event, kAS, false, true, sub(maxLevel, u7), t)) raiseMin(t);
    if (maxLevel < u8 && select(event, kAS, true, false, sub(u8, maxLevel), t)) lowerMax(sub(t, 1));
  }
}

}  // namespace vorlan
