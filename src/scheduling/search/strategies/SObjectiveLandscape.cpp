// The objective landscape: the aspects of the open decision variables,
// sampled while the bound on one objective term is tightened, first by a
// geometric sweep toward the best level propagation still allows, then by
// a linear sweep over the part of the range where the domains moved.
#include "scheduling/search/strategies/SObjectiveLandscape.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"

namespace vorlan::scheduling {

namespace {

// Turns the shrinking ranges of open variable aspects into curves that map an aspect value to an
// objective level. In build(), collectItems() picks the aspects, sample() appends a range per item
// at a posted level, and finalize() has compress() reduce the samples to points and drops the
// items that never moved. The sweeps tighten the model itself, so the order in which levels are
// posted and the root is restored matters. level() and rangeAtLevel() read only points and bottom,
// so they have a curve to read only after compress().
constexpr double kLandscapeInf = std::numeric_limits<double>::infinity();
// Empty is encoded as first > second, so callers test first <= second instead of comparing with
// this pair.
const std::pair<double, double> kLandscapeEmpty{1.0, -1.0};

std::pair<double, double> landscapeIntRange(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) return kLandscapeEmpty;
  return {int64ToDouble(lo), int64ToDouble(hi)};
}

// Presence becomes a range within 0 to 1: open gives [0, 1], present [1, 1], absent [0, 0]. Both
// flags set give [1, 0], which reads as empty.
std::pair<double, double> landscapePresence(bool present, bool absent) {
  return {present ? 1.0 : 0.0, absent ? 0.0 : 1.0};
}

// The three points bend when the triangle they span is not flat: twice its
// signed area against 1% of the box of the outer two.
bool isBend(double x1, double y1, double x2, double y2, double x3, double y3) {
  const double a = (y3 - y1) * x2 + (y2 - y3) * x1 + (y1 - y2) * x3;
  const double b = (x1 - x3) * (y1 - y3);
  // The absolute 1e-6 keeps rounding noise from counting as a bend when the box has no area. For
  // (0,0), (5,10), (10,10) the area term is -50 and the box 100, so 50 > 1 is a bend; for (0,0),
  // (1,1), (2,2) it is 0.
  return std::fabs(a) > 0.01 * std::fabs(b) + 1e-6;
}

// Whether sample j of the sorted samples is a breakpoint of the curve whose
// values value(s) reads.
template <class Value>
bool landscapeKeeps(const std::vector<SLandscapeItem::Sample>& s, std::size_t j, Value value) {
  const std::size_t n = s.size();
  // The sample at the lowest level is kept unconditionally, which guarantees each curve at least
  // one point.
  if (j + 1 == n) return true;
  // Of a run of equal values only the last sample, the one at the lowest level, can survive. Lows
  // 0, 0, 3, 6, 6 at levels 10, 9, 8, 7, 6 keep just 0 at 9 and 6 at 6: the 3 lies on a straight
  // line.
  if (!(value(s[j]) != value(s[j + 1]))) return false;
  if (j == 0) return true;
  if (value(s[j]) == value(s[j - 1])) return true;
  return isBend(value(s[j - 1]), s[j - 1].level, value(s[j]), s[j].level, value(s[j + 1]), s[j + 1].level);
}

// The value at level y on the segment from q to p (p nearer the end of the
// walk).
double landscapeValueAt(const SLandscapeItem::Point& p, const SLandscapeItem::Point& q, double y) {
  // Returning early for equal values keeps the exact value, free of rounding. Otherwise callers
  // pass p.level <= y < q.level, so the divisor below is positive.
  if (p.level == y || p.value == q.value) return p.value;
  return q.value + (p.value - q.value) * (q.level - y) / (q.level - p.level);
}

double landscapeInterpolate(const SLandscapeItem::Point& a, const SLandscapeItem::Point& b, double x) {
  // The two values must differ. level() ensures it by passing points whose values lie strictly on
  // either side of x.
  return a.level + (x - a.value) * (b.level - a.level) / (b.value - a.value);
}

// A level rounded down for an integer term; the sentinel -2^63 when the
// result is no signed 64-bit integer.
double landscapeIntegerLevel(double t) {
  // The small offset keeps a level that rounding left just under an integer: 6.9999999 yields 7,
  // not 6.
  const double r = std::floor(t + 1e-6);
  constexpr double kTwo63 = 9223372036854775808.0;
  // The upper test is >= because 2^63 itself is one past the largest signed 64-bit integer, while
  // -2^63 is representable.
  if (std::isnan(r) || r < -kTwo63 || r >= kTwo63) return -kTwo63;
  // Rounding toward minus infinity may floor a small positive value to -0.
  return r == 0.0 ? 0.0 : r;
}

}  // namespace

// Reads the live domains, so the result changes with each propagation. An absent variable still
// has a Presence range, but its other aspects are empty.
std::pair<double, double> SLandscapeItem::currentRange() const {
  if (variable == nullptr) return kLandscapeEmpty;
  const SVarType type = variable->type();
  if (type == SVarType::Interval) {
    const auto* a = static_cast<const SIntervalVar*>(variable);
    const SIntervalDomain& d = a->domain;
    switch (aspect) {
      case SVarAspect::Presence:
        return landscapePresence(a->isPresent(), a->isAbsent());
      case SVarAspect::Start:
        return a->isAbsent() ? kLandscapeEmpty : landscapeIntRange(d.startMin, d.startMax);
      case SVarAspect::End:
        return a->isAbsent() ? kLandscapeEmpty : landscapeIntRange(d.endMin, d.endMax);
      case SVarAspect::Length:
        return a->isAbsent() ? kLandscapeEmpty : landscapeIntRange(d.lengthMin, d.lengthMax);
      default:
        return kLandscapeEmpty;
    }
  }
  if (type == SVarType::Integer) {
    const auto* x = static_cast<const SIntegerVar*>(variable);
    if (aspect == SVarAspect::Presence) return landscapePresence(x->isPresent(), x->isAbsent());
    if (aspect == SVarAspect::Value) return x->isAbsent() ? kLandscapeEmpty : landscapeIntRange(x->getMin(), x->getMax());
    return kLandscapeEmpty;
  }
  if (type == SVarType::Float) {
    const auto* x = static_cast<const SFloatVar*>(variable);
    if (aspect == SVarAspect::Presence) return landscapePresence(x->isPresent(), x->isAbsent());
    if (aspect == SVarAspect::Value) {
      // The negated comparison also rejects a NaN bound, which a test for min > max would let
      // through.
      if (x->isAbsent() || !(x->getMin() <= x->getMax())) return kLandscapeEmpty;
      return {x->getMin(), x->getMax()};
    }
    return kLandscapeEmpty;
  }
  return kLandscapeEmpty;
}

// Mirrors currentRange() for a stored snapshot, finding the entry by the variable's index in the
// array for its kind. An index beyond that array gives the empty range.
std::pair<double, double> SLandscapeItem::solutionRange(const SSolution& snapshot) const {
  if (variable == nullptr) return kLandscapeEmpty;
  const SVarType type = variable->type();
  if (type == SVarType::Interval) {
    const auto* a = static_cast<const SIntervalVar*>(variable);
    if (a->intervalIndex >= snapshot.intervals.size()) return kLandscapeEmpty;
    const SIntervalDomain& d = snapshot.intervals[a->intervalIndex];
    if (aspect == SVarAspect::Presence) return landscapePresence(d.present != 0, d.absent != 0);
    // Presence comes from the snapshot, but absence is asked of the live variable, so the result
    // for the other aspects also depends on the model's current state.
    if (a->isAbsent()) return kLandscapeEmpty;
    if (aspect == SVarAspect::Start) return landscapeIntRange(d.startMin, d.startMax);
    if (aspect == SVarAspect::End) return landscapeIntRange(d.endMin, d.endMax);
    if (aspect == SVarAspect::Length) return landscapeIntRange(d.lengthMin, d.lengthMax);
    return kLandscapeEmpty;
  }
  if (type == SVarType::Integer) {
    const auto* x = static_cast<const SIntegerVar*>(variable);
    const bool absentNow = x->isAbsent();
    switch (x->kind()) {
      case SIntegerKind::Range: {
        const auto* r = static_cast<const SIntegerRangeVar*>(x);
        if (r->integerIndex >= snapshot.integers.size()) return kLandscapeEmpty;
        const SSolution::IntegerEntry& e = snapshot.integers[r->integerIndex];
        if (aspect == SVarAspect::Presence) return landscapePresence(e.present != 0, e.absent != 0);
        if (aspect != SVarAspect::Value || absentNow) return kLandscapeEmpty;
        return landscapeIntRange(e.min, e.max);
      }
      case SIntegerKind::Bool: {
        const auto* b = static_cast<const SIntegerBoolVar*>(x);
        if (b->boolIndex >= snapshot.booleans.size()) return kLandscapeEmpty;
        const SSolution::BoolEntry& e = snapshot.booleans[b->boolIndex];
        if (aspect == SVarAspect::Presence) return landscapePresence(e.present != 0, e.absent != 0);
        if (aspect != SVarAspect::Value || absentNow) return kLandscapeEmpty;
        if (e.trueFlag != 0 && e.falseFlag != 0) return kLandscapeEmpty;
        // Each flag fixes one end: trueFlag alone gives [1, 1], falseFlag alone [0, 0], neither
        // [0, 1]. Both together were turned away above.
        return {e.trueFlag != 0 ? 1.0 : 0.0, e.falseFlag != 0 ? 0.0 : 1.0};
      }
      case SIntegerKind::Enumerated: {
        const auto* v = static_cast<const SIntegerEnumVar*>(x);
        if (v->enumIndex >= snapshot.enums.size()) return kLandscapeEmpty;
        const SSolution::EnumEntry& e = snapshot.enums[v->enumIndex];
        if (aspect == SVarAspect::Presence) return landscapePresence(e.present != 0, e.absent != 0);
        if (aspect != SVarAspect::Value || absentNow) return kLandscapeEmpty;
        // Only the outer bounds are reported; holes in the enumerated domain do not show.
        return landscapeIntRange(e.domain.min, e.domain.max);
      }
      default:
        return kLandscapeEmpty;
    }
  }
  if (type == SVarType::Float) {
    const auto* x = static_cast<const SFloatVar*>(variable);
    if (x->kind() != SFloatKind::Range) return kLandscapeEmpty;
    const auto* r = static_cast<const SFloatRangeVar*>(x);
    if (r->floatIndex >= snapshot.floats.size()) return kLandscapeEmpty;
    const SSolution::FloatEntry& e = snapshot.floats[r->floatIndex];
    if (aspect == SVarAspect::Presence) return landscapePresence(e.present != 0, e.absent != 0);
    if (aspect != SVarAspect::Value || x->isAbsent() || !(e.min <= e.max)) return kLandscapeEmpty;
    return {e.min, e.max};
  }
  return kLandscapeEmpty;
}

// Points run by rising value: levels fall to points[bottom], stay flat to points[bottom + 1], then
// rise. With (0,9), (6,6), (8,6), (12,10) and bottom 1, x = 7 gives 6, x = 3 interpolates on the
// left to 7.5 and x = 10 on the right to 8.
double SLandscapeItem::level(double x) const {
  const std::size_t m = points.size();
  if (m == 0) return kLandscapeInf;
  if (x < points[0].value || x > points[m - 1].value) return kLandscapeInf;
  const std::size_t b = bottom;
  if (b + 1 >= m) return points[b < m ? b : m - 1].level;
  if (points[b].value <= x && x <= points[b + 1].value) return points[b].level;
  if (x > points[b + 1].value) {
    // The search starts past bottom + 1 because x is already known to exceed that value, so
    // points[j - 1] lies strictly below x.
    std::size_t j = b + 2;
    while (j < m && points[j].value < x) ++j;
    if (j >= m) return kLandscapeInf;
    if (points[j].value == x) return points[j].level;
    return landscapeInterpolate(points[j - 1], points[j], x);
  }
  // Here x is below the flat part. The walk goes left to the first value not above x, and the
  // range check at the top ensures there is one.
  std::size_t i = b;
  while (i > 0 && x < points[i].value) --i;
  if (points[i].value == x) return points[i].level;
  return landscapeInterpolate(points[i], points[i + 1], x);
}

// Inverts level() by cutting both slopes at height y. On (0,9), (6,6), (8,6), (12,10) with bottom
// 1, y = 8 meets the left slope at 2 and the right one at 10, giving [2, 10].
std::pair<double, double> SLandscapeItem::rangeAtLevel(double y) const {
  const std::size_t m = points.size();
  const std::size_t b = bottom;
  if (m < 2 || b + 1 >= m) return kLandscapeEmpty;
  // Below the bottom level no value of the curve qualifies.
  if (y < points[b].level) return kLandscapeEmpty;
  if (y == points[b].level) return {points[b].value, points[b + 1].value};
  double lo = 0.0;
  if (y >= points[0].level) {
    lo = points[0].value;
  } else {
    // Index 0 is already ruled out, as its level is above y. The walk stops at bottom at the
    // latest, since y is above the bottom level.
    std::size_t i = 1;
    while (i + 1 < m && y < points[i].level) ++i;
    lo = landscapeValueAt(points[i], points[i - 1], y);
  }
  double hi = 0.0;
  if (y >= points[m - 1].level) {
    hi = points[m - 1].value;
  } else {
    // The same walk from the right end, stopping at bottom + 1 at the latest because both points
    // share the lowest level.
    std::size_t i = m - 2;
    while (i > 0 && y < points[i].level) --i;
    hi = landscapeValueAt(points[i], points[i + 1], y);
  }
  if (!(lo <= hi)) return kLandscapeEmpty;
  return {lo, hi};
}

// Call it once per set of samples: they are consumed here, and a second call would find none and
// clear the curve.
void SLandscapeItem::compress() {
  // The two sweeps overlap in level, so their samples must be merged into one falling order before
  // neighbours can be compared.
  std::stable_sort(samples.begin(), samples.end(),
                   [](const Sample& a, const Sample& b) { return a.level > b.level; });
  points.clear();
  const std::size_t n = samples.size();
  bottom = 0;
  if (n == 0) return;
  const auto lo = [](const Sample& s) { return s.lo; };
  const auto hi = [](const Sample& s) { return s.hi; };
  for (std::size_t j = 0; j < n; ++j) {
    if (landscapeKeeps(samples, j, lo)) points.push_back({samples[j].lo, samples[j].level});
  }
  // The lower curve was written first and ends at the lowest level, so its last point is the
  // bottom. The upper curve follows in reverse, starting at that same level, which makes
  // points[bottom + 1] its partner.
  bottom = static_cast<std::uint32_t>(points.size() - 1);
  for (std::size_t k = n; k-- > 0;) {
    if (landscapeKeeps(samples, k, hi)) points.push_back({samples[k].hi, samples[k].level});
  }
  samples.clear();
  samples.shrink_to_fit();
}

// Appends without clearing, so a second call would duplicate the items. It must run before any
// level is posted, because it selects by the domains as they stand.
void SObjectiveLandscape::collectItems() {
  const auto addItem = [this](SVar* var, SVarAspect aspect) {
    items.push_back(std::make_unique<SLandscapeItem>(var, aspect));
  };
  const auto collectInteger = [&](SIntegerVar* x) {
    if (!x->hasFlag(sflag::kDecision)) return;
    if (!x->isPresent() && !x->isAbsent()) addItem(x, SVarAspect::Presence);
    if (!x->isAbsent() && x->getMin() < x->getMax()) addItem(x, SVarAspect::Value);
  };
  for (SIntegerRangeVar* x : model->integerVars) collectInteger(x);
  for (SIntegerBoolVar* x : model->boolVars) collectInteger(x);
  for (SIntegerEnumVar* x : model->enumVars) collectInteger(x);
  for (SFloatRangeVar* x : model->floatVars) {
    if (!x->hasFlag(sflag::kDecision)) continue;
    if (!x->isPresent() && !x->isAbsent()) addItem(x, SVarAspect::Presence);
    if (!x->isAbsent() && x->getMin() != x->getMax()) addItem(x, SVarAspect::Value);
  }
  for (SIntervalVar* a : model->intervalVars) {
    if (!a->hasFlag(sflag::kDecision) || a->isAbsent()) continue;
    const bool open = !a->isPresenceFixed();
    const SIntervalDomain& d = a->domain;
    if (open) addItem(a, SVarAspect::Presence);
    // An interval of open presence gets all its aspects even when a range is a single value; a
    // present one gets only those with room left.
    if (open || d.startMin < d.startMax) addItem(a, SVarAspect::Start);
    if (open || d.endMin < d.endMax) addItem(a, SVarAspect::End);
    if (open || d.lengthMin < d.lengthMax) addItem(a, SVarAspect::Length);
  }
}

void SObjectiveLandscape::sample(double t) {
  for (const auto& item : items) {
    const std::pair<double, double> r = item->currentRange();
    // Empty ranges are skipped, so items may hold different numbers of samples and an index does
    // not identify the same level across them.
    if (r.first <= r.second) item->samples.push_back({t, r.first, r.second});
  }
}

void SObjectiveLandscape::finalize() {
  for (const auto& item : items) item->compress();
  std::erase_if(items, [](const std::unique_ptr<SLandscapeItem>& item) {
    const auto& p = item->points;
    // Two points mean one per curve, so neither end of the range ever moved and the item says
    // nothing about the objective.
    return p.empty() || (p.size() == 2 && p[0].level == p[1].level);
  });
}

// Returns false without sampling when no term has a gap, nothing is open or the term is neither
// integer nor float. After the sweeps the model may still carry the last posted level, so the
// caller has to propagate from scratch, as SSearchBuildLandscape::run does.
bool SObjectiveLandscape::build(SSearch& search) {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  SObjective* objective = model->objective;
  SObjectiveCut* cut = model->objectiveCut;
  if (objective == nullptr || cut == nullptr || search.bounds == nullptr) return false;

  // The first term the known bounds leave room on.
  std::size_t term = objective->terms.size();
  for (std::size_t i = 0; i < objective->terms.size(); ++i) {
    if (cut->termGap(i, *search.bounds) > 1e-6) {
      term = i;
      break;
    }
  }
  if (term == objective->terms.size()) return false;

  collectItems();
  if (items.empty()) return false;

  // The term's range on the scale where smaller is better.
  const SVar* var = objective->terms[term];
  const bool maximize = objective->directions[term] != 0;
  const bool integer = var->type() == SVarType::Integer;
  double lowest = 0.0;
  double highest = 0.0;
  if (integer) {
    const auto* x = static_cast<const SIntegerVar*>(var);
    lowest = int64ToDouble(x->getMin());
    highest = int64ToDouble(x->getMax());
  } else if (var->type() == SVarType::Float) {
    const auto* x = static_cast<const SFloatVar*>(var);
    lowest = x->getMin();
    highest = x->getMax();
  } else {
    items.clear();
    return false;
  }
  // A negated zero would show as -0 in the curves.
  const double c = maximize ? (lowest == 0.0 ? 0.0 : -lowest) : highest;
  // Negation swaps the ends: a maximised term in [3, 10] becomes [-10, -3], with d = -10 as the
  // best level and c = -3 as the loosest.
  const double d = maximize ? (highest == 0.0 ? 0.0 : -highest) : lowest;

  // The resolution: how many levels each sweep may post and how fast the
  // first one closes the gap.
  const std::size_t n = items.size();
  double e = 64.0;
  double f = 2.0;
  if (n >= 1000000) {
    e = 8.0;
    f = 256.0;
  } else if (n >= 1000) {
    // More items get fewer levels but larger steps, keeping e times log2(f) at 64. For 10000 items
    // e is about 32 and f about 4.
    e = std::ceil(std::exp2(9.0 - std::log10(static_cast<double>(n))));
    f = std::exp2(64.0 / e);
  }

  constexpr double kTwo128 = 340282366920938463463374607431768211456.0;
  // Clamping makes infinite bounds finite; otherwise h - l and the levels derived from it would be
  // infinite or NaN.
  double h = std::min(kTwo128, c);
  double l = std::max(-kTwo128, d);
  // The step budget grows slowly with the width: for l = 0, h = 255 and e = 64, log2(256) / 128 +
  // 1 is 1.0625, which gives 68 steps.
  const double stepCount = std::ceil((std::log2(h + 1.0 - l) / 128.0 + 1.0) * e);
  std::int64_t steps = std::isnan(stepCount) ? 0 : static_cast<std::int64_t>(std::min(stepCount, 1e18));

  // This baseline, taken before any tightening, is what the knee is measured against.
  sample(h);

  // Geometric sweep: the gap between the best level still feasible (h) and
  // the last one proven infeasible (l) shrinks by f at each level.
  while (steps > 0 && l < h) {
    // With l = 0, h = 100 and f = 2, an integer term tries 50, then 25. If 25 conflicts, l becomes
    // 26 and the next try is 38.
    double t = l + (h - l) / f;
    if (integer) t = landscapeIntegerLevel(t);
    cut->restrictTermTo(term, t);
    if (model->conflict != nullptr) {
      // The next level lies above the refuted one, so the domains must be rebuilt from the root.
      // After a success no restart is needed, as the next level is lower and only tightens
      // further.
      model->propagateFromScratch(true);
      l = integer ? t + 1.0 : t + 1e-6;
    } else {
      sample(t);
      h = t;
    }
    --steps;
  }

  // The knee: the highest level at which some aspect still had its first
  // measured range.
  double knee = -kLandscapeInf;
  for (const auto& item : items) {
    double u = -kLandscapeInf;
    const auto& s = item->samples;
    if (!s.empty()) {
      // Samples are still in measuring order, which here means falling levels, so the scan finds
      // the first move as the bound tightens. An item that never moves contributes its lowest
      // level.
      std::size_t k = 1;
      while (k < s.size() && !(s[k].lo > s[0].lo || s[k].hi < s[0].hi)) ++k;
      u = s[k - 1].level;
    }
    knee = std::max(knee, u);
  }

  // The linear sweep starts above the levels already posted, so the bound has to be loosened to
  // the root first.
  model->propagateFromScratch(true);

  // Linear sweep over the part of the range below the knee.
  const double w = (knee - l) / (e + 2.0);
  // One spacing is left out at either end, as the geometric sweep covered the ends. A knee of 70
  // with l = 4 and e = 64 gives w = 1 and levels from 69 down to 5.
  const double top = knee - w;
  const double low = l + w;
  // Also false when no item has a sample: the knee is then minus infinity and top is NaN.
  if (top > low) {
    const int count = static_cast<int>(e);
    double previous = kLandscapeInf;
    for (int a = 0; a < count; ++a) {
      // The divisor is never zero, because e is at least 8 in every case above.
      const double ratio = static_cast<double>(a) / static_cast<double>(count - 1);
      const double t = a == 0 ? top : (1.0 - ratio) * top + ratio * low;
      // On a very narrow range rounding can repeat a level; skipping it keeps the posted levels
      // strictly falling.
      if (!(t < previous)) continue;
      previous = t;
      cut->restrictTermTo(term, t);
      if (model->conflict != nullptr) {
        model->propagateFromScratch(true);
        // All remaining levels are lower still, so the sweep ends at the first conflict.
        break;
      }
      sample(t);
    }
  }

  finalize();
  return !items.empty();
}

// Writes one block per item: a quoted title, one line of value and level per point, then two blank
// lines.
std::string SObjectiveLandscape::toString() const {
  // The text does not depend on the caller's rounding mode: digits are
  // rounded to nearest as usual.
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::ostringstream out;
  for (const auto& item : items) {
    out << '"' << varAspectName(static_cast<std::uint8_t>(item->aspect)) << '(' << item->variable->print(false)
        << ")\"\n";
    for (const SLandscapeItem::Point& p : item->points) out << p.value << ' ' << p.level << '\n';
    out << "\n\n";
  }
  return out.str();
}

}  // namespace vorlan::scheduling
