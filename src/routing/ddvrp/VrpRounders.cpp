// How coarse the initial relaxation of the routing dynamic program is: which
// resource a model with both capacities and time windows leaves out, the
// rounders of loads and times, and the closed-form estimates of the
// diagram's size that tune them towards ten million arcs. The estimates
// never build a diagram: they are sums over customers, customer pairs and
// families.
//
// Rounding only ever lowers a load or a time (VrpDynamicProgram.cpp), so a
// coarser rounder gives a smaller and weaker diagram, never an invalid one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/NumericHelpers.h"
#include "routing/ddvrp/VrpDynamicProgram.h"

namespace vorlan {

namespace vrp_rounders {

constexpr double kTolerance = 1e-6;
constexpr std::int64_t kTargetArcs = 10'000'000;
constexpr std::int64_t kMaxArcs = 80'000'000;
constexpr int kTuningRounds = 5;

// floor(y + 0.5 + 1e-6) as a 64-bit integer; the smallest one for a NaN or
// out-of-range y.
std::int64_t roundHalfUp(double y) {
  const double r = std::floor(y + 0.5 + 0.000001);
  if (!(r >= -9.2e18 && r <= 9.2e18)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// These three treat values within kTolerance of a threshold as equal to it, so above(0.8, 0.8)
// stays false even if the last bits of the two differ.
bool atLeast(double x, double v) { return x >= v || approxEqual(x, v, kTolerance); }
bool atMost(double x, double v) { return x <= v || approxEqual(x, v, kTolerance); }
bool above(double x, double v) { return x > v && !approxEqual(x, v, kTolerance); }

// Truncates toward zero and gives 0 for a NaN or a value out of range. Zero leaves a running
// std::gcd unchanged, so such a demand does not disturb demandGcd.
std::int32_t toInt32(double x) {
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return 0;
  return static_cast<std::int32_t>(x);
}

// The smallest integer marks a NaN or a value out of range. The rounders discard it through a
// std::max with a positive bound, and estimateSizeByQuantity tests for it explicitly.
std::int64_t toInt64(double x) {
  if (!(x >= -9.2e18 && x <= 9.2e18)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// Whether c can follow j within the windows, and the duration of the arc.
bool timeCompatible(const VrpModel& m, std::uint32_t j, std::uint32_t i) { return m.canFollowInTime(j, i); }

}  // namespace vrp_rounders

// A tenth of the spread of the absolute demands, but at least their gcd. Demands from 5 to 205
// with gcd 5 give 5 * (41 - 1) / 10 = 20. Besides returning the rounder, which it does not store,
// the call sets demandGcd, which tuneRelaxation uses as the finest useful step.
std::int32_t VrpDynamicProgram::initialQuantityRounder() {
  namespace r = vrp_rounders;
  const std::uint32_t d = demandView.trackedDimension;
  if (!hasCapacities() || !demandView.isPlain(d) || n_ == 0) return 1;
  double lo = std::numeric_limits<double>::infinity();
  double hi = 0;
  std::int64_t gcd = 0;
  for (std::uint32_t c = 0; c < n_; ++c) {
    const double x = std::fabs(demandView.demand(d, c));
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    gcd = std::gcd(gcd, static_cast<std::int64_t>(r::toInt32(x)));
  }
  // The gcd is 0 when every demand truncates to 0; it becomes 1 because it is a divisor here and
  // in tuneRelaxation.
  demandGcd = gcd < 1 || gcd > std::numeric_limits<std::int32_t>::max() ? 1 : static_cast<std::int32_t>(gcd);
  const double g = demandGcd;
  return std::max<std::int32_t>(1, r::toInt32(g * std::max(1.0, (hi / g - lo / g) / 10)));
}

// A tenth of the spread of the durations between compatible customers, never below minServiceTime,
// which is set here as a side effect. Durations from 20 to 320 and a smallest service time of 10
// give 30.
std::int64_t VrpDynamicProgram::initialTimeRounder() {
  namespace r = vrp_rounders;
  if (!hasTimeWindows() || n_ == 0) return 1;
  const VrpModel& m = *model_;
  double smallest = std::numeric_limits<double>::infinity();
  for (std::uint32_t c = 0; c < n_; ++c) smallest = std::min(smallest, m.timeWindows[c].serviceTime);
  minServiceTime = std::max<std::int64_t>(1, r::toInt64(smallest));
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (std::uint32_t j = 0; j < n_; ++j)
    for (std::uint32_t i = 0; i < n_; ++i) {
      if (i == j || !r::timeCompatible(m, j, i)) continue;
      const double duration = m.arcDuration(j, i);
      if (std::isnan(duration)) continue;
      lo = std::min(lo, duration);
      hi = std::max(hi, duration);
    }
  // Without a compatible pair lo and hi keep their infinite start values, and their difference
  // would mean nothing.
  if (!(hi >= lo)) return minServiceTime;
  return std::max(minServiceTime, r::toInt64((hi - lo) / 10));
}

// Demands count as equal when they truncate to the same integer: 100 customers with demands 10, 20
// and 30 give 0.03.
double VrpDynamicProgram::distinctDemandFraction() const {
  if (!hasCapacities() || n_ == 0) return 0;
  const std::uint32_t d = demandView.trackedDimension;
  std::set<std::int32_t> values;
  for (std::uint32_t c = 0; c < n_; ++c) values.insert(vrp_rounders::toInt32(demandView.demand(d, c)));
  return static_cast<double>(values.size()) / n_;
}

// Starts from the rounders, demandGcd and minServiceTime as they stand, so these must be
// initialised first. With both resources present exactly one is dropped; otherwise the ignore
// flags stay as they were.
void VrpDynamicProgram::tuneRelaxation() {
  namespace r = vrp_rounders;
  const VrpModel& m = *model_;
  if (hasCapacities() && hasTimeWindows()) {
    // Rounded to one decimal. A ratio that is NaN or out of range becomes a huge negative number
    // and so takes the branch for a below 0.5.
    const double a = static_cast<double>(r::roundHalfUp(m.timeWindowTightness() * 10 / m.capacityTightness())) / 10;
    const double c = static_cast<double>(r::roundHalfUp(distinctDemandFraction() * 100)) / 100;
    const double w = static_cast<double>(r::roundHalfUp(m.meanWindowSlack() * 10)) / 10;
    const double p = static_cast<double>(r::roundHalfUp(m.timeCompatibleArcRatio() * 10)) / 10;
    bool dropCapacity = false;
    if (r::atLeast(a, 0.5)) {
      dropCapacity = r::above(a, 0.8) || r::above(c, 0.03);
    } else {
      dropCapacity = r::atMost(w, 0.1) && r::atLeast(p, 0.5);
    }
    ignoreCapacity = dropCapacity;
    ignoreTime = !dropCapacity;
  }

  const std::uint32_t d = demandView.trackedDimension;
  if (!ignoreCapacity && hasCapacities() && demandView.isPlain(d)) {
    for (int round = 0; round < r::kTuningRounds; ++round) {
      const std::int32_t q = quantityRounder;
      const std::int32_t g = std::max(1, demandGcd);
      // At or below the target the rounder is refined without a trial, so a later round may find
      // the estimate above the target. It then coarsens only beyond kMaxArcs; between the two
      // limits a rounder that gains nothing from halving stays.
      const std::int64_t arcs = estimateSizeByQuantity(q).second;
      if (arcs > r::kTargetArcs) {
        bool kept = false;
        if (q / g > 1) {
          // Halving in units of the gcd keeps the rounder a multiple of it: with g = 10, 40
          // becomes 20 and 30 becomes 10. The guard q / g > 1 means the result is at least g.
          const std::int32_t halved = std::max(1, (q / (2 * g)) * g);
          quantityRounder = halved;
          // A finer rounder can lower the estimate, since fewer demands then lie below one step
          // and the extra states they cause disappear. Hence the trial before any doubling.
          if (estimateSizeByQuantity(halved).second > arcs) {
            quantityRounder = q;
          } else {
            kept = true;
          }
        }
        if (arcs > r::kMaxArcs && !kept && quantityRounder <= std::numeric_limits<std::int32_t>::max() / 2)
          quantityRounder *= 2;
      } else if (q / g > 1) {
        quantityRounder = std::max(1, (q / (2 * g)) * g);
      }
    }
  }
  if (!ignoreTime && hasTimeWindows()) {
    for (int round = 0; round < r::kTuningRounds; ++round) {
      const std::int64_t t = timeRounder;
      const std::int64_t ms = minServiceTime;
      const std::int64_t arcs = estimateSizeByTime(t).second;
      if (arcs > r::kTargetArcs) {
        bool kept = false;
        if (ms < t) {
          // Same scheme as for quantities, with minServiceTime as the floor: 30 with a floor of 10
          // goes to 15, then to 10.
          const std::int64_t halved = std::max(ms, t / 2);
          timeRounder = halved;
          if (estimateSizeByTime(halved).second > arcs) {
            timeRounder = t;
          } else {
            kept = true;
          }
        }
        if (arcs > r::kMaxArcs && !kept && timeRounder <= std::numeric_limits<std::int64_t>::max() / 2)
          timeRounder *= 2;
      } else if (ms < t) {
        timeRounder = std::max(ms, t / 2);
      }
    }
  }
}

// Counts load levels per customer and family, plus extra states for demands below q. Such a visit
// can leave the rounded load unchanged (20 + 3 is still 20 for q = 10), and the state then keeps
// its visited set.
VrpDynamicProgram::SizeEstimate VrpDynamicProgram::estimateSizeByQuantity(std::int32_t q) const {
  namespace r = vrp_rounders;
  const std::uint32_t d = demandView.trackedDimension;
  if (!hasCapacities()) return {static_cast<std::int64_t>(n_), 0};
  q = std::max(1, q);
  std::int64_t s = 0;
  std::int64_t b = 0;
  if (demandView.isPlain(d)) {
    std::unordered_map<std::int32_t, std::pair<std::int64_t, std::int64_t>> byValue;  // count, cap
    for (std::uint32_t c = 0; c < n_; ++c) {
      const std::int32_t e = r::toInt32(demandView.demand(d, c));
      if (e >= q) continue;
      auto& entry = byValue[e];
      ++entry.first;
      // How many visits of demand e stay strictly below one step. The 0.1 excludes an exact fit:
      // for q = 10, e = 5 gives 1, not 2, and e = 3 gives 3.
      entry.second = r::toInt64(std::floor(q / (e + 0.1)));
      ++s;
    }
    std::int64_t sum = 0;
    for (const auto& [value, entry] : byValue) sum += std::min(entry.first, entry.second);
    b = std::min<std::int64_t>(q - 1, sum);
  }
  const double largest = demandMaxima[d].first;
  const double second = demandMaxima[d].second;
  std::int64_t nodes = 0;
  std::int64_t sumA = 0;
  std::int64_t sumB = 0;
  for (std::uint32_t c = 0; c < n_; ++c) {
    const double dem = demandView.demand(d, c);
    for (const TruckDistanceFamily& family : families) {
      const std::uint32_t length = std::min(maxRouteLengthByTime, family.maxCustomers + 1);
      // A route holds length - 1 customers: this one and length - 2 others, alternating between
      // the two largest demands. Length 5 gives l1 = 2 and l2 = 1. The guards prevent unsigned
      // wrap-around.
      const std::uint32_t l2 = length >= 2 ? (length - 2) / 2 : 0;
      const std::uint32_t l1 = length >= 1 ? (length - 1) / 2 : 0;
      const double top = l2 * second + l1 * largest + dem;
      // Multiples of q from the customer's own demand up to the largest reachable load. With
      // capacity 100, top 130, demand 15 and q = 10 this is 10 - 1 + 1 = 10. The 0.001 absorbs
      // division error just below a whole number.
      const double levels = std::floor(std::min(family.maxCapacity[d], top) / q + 0.001) -
                            std::floor(std::max(0.0, dem) / q + 0.001) + 1;
      const std::int64_t v = r::toInt64(levels);
      // A capacity of minus infinity leaves no level to count, and adding the sentinel would ruin
      // the sums.
      if (v == std::numeric_limits<std::int64_t>::min()) continue;
      const std::int64_t w = (dem < q ? b : 0) * std::max<std::int64_t>(1, v - 1);
      nodes += v + w;
      sumA += v;
      sumB += w;
    }
  }
  // Ordinary states may lead to the n - 1 other customers, the extra ones only to the s customers
  // with small demands.
  const double arcs = static_cast<double>(static_cast<std::int64_t>(n_ > 0 ? n_ - 1 : 0) * sumA + s * sumB) *
                      timeCompatibleFraction;
  return {nodes, r::toInt64(arcs)};
}

VrpDynamicProgram::SizeEstimate VrpDynamicProgram::estimateSizeByTime(std::int64_t t) const {
  namespace r = vrp_rounders;
  const VrpModel& m = *model_;
  t = std::max<std::int64_t>(1, t);
  std::int64_t nodes = 0;
  std::int64_t sumA = 0;
  std::int64_t sumB = 0;
  const std::int64_t nbFamilies = static_cast<std::int64_t>(families.size());
  std::set<std::int32_t> distinct;
  for (std::uint32_t i = 0; i < n_; ++i) {
    if (!hasTimeWindows()) {
      ++nodes;
      continue;
    }
    const TimeWindow& w = m.timeWindows[i];
    // Service can end between ready time plus service time and the due time; an empty range adds
    // no state.
    const std::int64_t lo = r::toInt64(w.readyTime + w.serviceTime);
    const std::int64_t hi = r::toInt64(w.dueTime);
    if (lo > hi) continue;
    distinct.clear();
    std::int64_t k = 0;
    for (std::uint32_t j = 0; j < n_; ++j) {
      if (j == i || !r::timeCompatible(m, j, i)) continue;
      const std::int32_t duration = r::toInt32(m.arcDuration(j, i));
      // Only arcs shorter than t can leave the rounded time unchanged, so only they lead to extra
      // states.
      if (duration >= t) continue;
      ++k;
      distinct.insert(duration);
    }
    // Steps of t crossed by the range: from 110 to 240 with t = 30 it is 8 - 3 = 5, hence 6 time
    // levels per family.
    const std::int64_t g = hi / t - lo / t;
    const std::int64_t a = (g + 1) * nbFamilies;
    const std::int64_t e = nbFamilies * static_cast<std::int64_t>(distinct.size()) * std::max<std::int64_t>(1, g);
    nodes += a + e;
    sumA += a;
    sumB += e * k;
  }
  const std::int64_t base = static_cast<std::int64_t>(n_ > 0 ? n_ - 1 : 0) * sumA;
  // Only base is scaled by the compatible fraction, because k in sumB already counts compatible
  // predecessors alone.
  return {nodes, r::toInt64(static_cast<double>(base) * timeCompatibleFraction + static_cast<double>(sumB))};
}

VrpDynamicProgram::SizeEstimate VrpDynamicProgram::sizeEstimate() const {
  // A model with neither capacities nor windows falls through to the time estimate, which then
  // gives n nodes and no arcs.
  if (!ignoreCapacity && hasCapacities()) return estimateSizeByQuantity(quantityRounder);
  return estimateSizeByTime(timeRounder);
}

}  // namespace vorlan
