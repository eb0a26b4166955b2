// Arc admissibility and summary measures of the routing model, shared by
// the routing consumers: the tests forbid arcs and labels to a truck type,
// the measures steer the engine choice and size the labelling and the cuts.
//
// The admissibility tests read the fixed-neighbour tables, so they answer
// for a finalized model.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "core/NumericHelpers.h"
#include "core/UnionFind.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace {

constexpr double kMeasureTolerance = 1e-6;

// Rounding may push a sum just above the capacity: demands 0.1 and 0.2 add up to
// 0.30000000000000004 in doubles and must still fit a capacity of 0.3.
bool runningSumFits(double sum, double capacity) noexcept {
  return sum <= capacity || approxEqual(sum, capacity, kMeasureTolerance);
}

// ceil(x) that does not count a rounding residue above an integer as one
// more truck.
double tolerantCeil(double x) noexcept {
  // The nearest integer wins when x is close enough to it: 2.0000000001 gives 2, where a bare ceil
  // would give 3, while 2.3 still gives 3.
  const double r = std::round(x);
  if (approxEqual(x, r, kMeasureTolerance)) return r;
  return std::ceil(x);
}

}  // namespace

// All four tables are needed, because an inner customer of a fixed piece has no fixedFirst or
// fixedLast entry: with a fixed start 4, 7 of type 1, customer 7 is tied to type 1 only through
// its predecessor entry.
bool VrpModel::canServe(std::uint32_t t, std::uint32_t c) const {
  if (fixedFirst[c] && *fixedFirst[c] != t) return false;
  if (fixedLast[c] && *fixedLast[c] != t) return false;
  if (fixedPredecessor[c] && fixedPredecessor[c]->truckType != t) return false;
  if (fixedSuccessor[c] && fixedSuccessor[c]->truckType != t) return false;
  return !truckTypes[t].incompatibleCustomers.contains(c);
}

bool VrpModel::isArcForbidden(std::uint32_t t, std::uint32_t i, std::uint32_t j, std::int32_t timeTest) const {
  const std::uint32_t n = nbCustomers_;
  // The depot cases leave first, since the per-customer tables below have no entry for n. At most
  // one of i and j may be the depot.
  if (i == n) return isFirstArcForbidden(t, j, timeTest);
  if (j == n) return isLastArcForbidden(t, i, timeTest);
  if (!canServe(t, i) || !canServe(t, j)) return true;
  if (successors[j].test(i)) return true;               // j must come before i
  // Only the recorded pairs are in the rows, not their chains. With b before c and c before d
  // recorded, the arc from b to d is caught here because c is in both rows.
  if (successors[i].intersects(predecessors[j])) return true;  // someone must come between
  // A fixed first customer is entered from the depot and a fixed last one leaves to it, so neither
  // arc can join two customers.
  if (fixedFirst[j] || fixedLast[i]) return true;
  if (fixedSuccessor[i] && fixedSuccessor[i]->customer != j) return true;
  if (fixedPredecessor[j] && fixedPredecessor[j]->customer != i) return true;
  if (timeTest != 1) return false;
  const TimeWindow& wi = timeWindows[i];
  const TimeWindow& wj = timeWindows[j];
  // The due time bounds the end of service, so the latest start at j is due minus service. Ready
  // 10, service 5 and travel 8 reach j at 23: allowed when j is due at 30 with service 6 (start by
  // 24), forbidden with service 8 (start by 22).
  return wi.readyTime + wi.serviceTime + travelTime(i, j) > wj.dueTime - wj.serviceTime;
}

bool VrpModel::isFirstArcForbidden(std::uint32_t t, std::uint32_t j, std::int32_t timeTest) const {
  if (!canServe(t, j)) return true;
  if (predecessors[j].any() || fixedPredecessor[j]) return true;
  const TruckType& type = truckTypes[t];
  // When the fixed starts are as many as the trucks, every route of the type already has its first
  // customer. With two fixed starts and three trucks, the third route may still begin anywhere.
  if (type.nbTrucks == type.fixedStarts.size() && !fixedFirst[j]) return true;
  if (timeTest == 1) return travelTime(nbCustomers_, j) > timeWindows[j].dueTime - timeWindows[j].serviceTime;
  return false;
}

bool VrpModel::isLastArcForbidden(std::uint32_t t, std::uint32_t i, std::int32_t timeTest) const {
  if (!canServe(t, i)) return true;
  if (successors[i].any() || fixedSuccessor[i]) return true;
  const TruckType& type = truckTypes[t];
  if (type.nbTrucks == type.fixedEnds.size() && !fixedLast[i]) return true;
  if (timeTest == 1) {
    const TimeWindow& wi = timeWindows[i];
    // The return is counted from the earliest service at i. An infinite horizon never forbids it.
    return wi.readyTime + wi.serviceTime + travelTime(i, nbCustomers_) > horizon;
  }
  return false;
}

// With i the depot only canServe decides: the first-arc rules on predecessors and fixed starts are
// not applied, so a caller that needs them has to test them itself.
bool VrpModel::canAppend(std::uint32_t t, std::uint32_t i, std::uint32_t j) const {
  if (!canServe(t, j)) return false;
  return i == nbCustomers_ || !isArcForbidden(t, i, j, 0);
}

// The largest share of a truck that an average customer takes, at least 1/n. A total demand of 100
// over 20 customers with capacity 25 gives 5/25 = 0.2, about five customers per truck.
double VrpModel::capacityTightness() const {
  const double n = nbCustomers_;
  double tightness = 1 / n;
  for (const CapacityConstraint& cc : capacityConstraints) {
    if (!(cc.truckCapacity > 0)) continue;
    const double ratio = (cc.totalDemand / n) / cc.truckCapacity;
    // A NaN ratio is taken on purpose by the second test and then stays, since no later comparison
    // with it is true.
    if (ratio > tightness || std::isnan(ratio)) tightness = ratio;
  }
  return tightness;
}

double VrpModel::timeWindowTightness() const {
  const double n = nbCustomers_;
  if (!hasTimeWindows_) return 1 / n;
  const double s = horizonStart();
  const double e = horizonEnd();
  if (s < e && !approxEqual(e, s, kMeasureTolerance)) return meanSuccessorTime() / (e - s);
  return 1 / n;
}

double VrpModel::meanSuccessorTime() const {
  const std::uint32_t n = nbCustomers_;
  // A customer has at most n - 1 successors and two depot legs, n + 1 values in all, of which the
  // ten smallest at most are averaged.
  const std::size_t m = std::min<std::uint32_t>(n + 1, 10);
  double result = 0;
  std::vector<double> values;
  for (std::uint32_t r = 0; r < n; ++r) {
    values.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i == r) continue;
      if (noLatenessMode && !canFollowInTime(r, i)) continue;
      values.push_back(arcDuration(r, i));
    }
    values.push_back(travelTime(n, r) + timeWindows[r].serviceTime);
    values.push_back(timeWindows[r].serviceTime + travelTime(r, n));
    const std::size_t k = std::min(m, values.size());
    if (k == 0) continue;
    std::partial_sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    // Dividing by both k and n adds up the mean over the customers of each one's own mean, so a
    // customer with few compatible successors weighs as much as the others.
    for (std::size_t v = 0; v < k; ++v) result += values[v] / (static_cast<double>(n) * static_cast<double>(k));
  }
  return result;
}

std::uint64_t VrpModel::nbTwoWayCompatiblePairs() const {
  const std::uint32_t n = nbCustomers_;
  // The windows are tested here whatever the mode, whereas canFollowInTime accepts every pair
  // outside the no-lateness mode.
  const auto passes = [&](std::uint32_t i, std::uint32_t j) {
    const TimeWindow& wi = timeWindows[i];
    const TimeWindow& wj = timeWindows[j];
    const double end = wi.readyTime + wi.serviceTime + travelTime(i, j) + wj.serviceTime;
    return end <= wj.dueTime || approxEqual(end, wj.dueTime, kMeasureTolerance);
  };
  std::uint64_t count = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = i + 1; j < n; ++j)
      if (passes(i, j) && passes(j, i)) ++count;
  return count;
}

double VrpModel::timeCompatibleArcRatio() const {
  const std::uint32_t n = nbCustomers_;
  // With fewer than two customers there is no arc to be incompatible.
  if (!hasTimeWindows_ || n < 2) return 1;
  std::uint64_t count = 0;
  for (std::uint32_t k = 0; k < n; ++k)
    for (std::uint32_t i = 0; i < n; ++i)
      if (k != i && canFollowInTime(k, i)) ++count;
  // The divisor counts ordered pairs: with 4 customers there are 12 arcs, and 9 compatible ones
  // give 0.75.
  return static_cast<double>(count) / (static_cast<double>(n) * static_cast<double>(n - 1));
}

double VrpModel::meanWindowSlack() const {
  if (!hasTimeWindows_) return 1;
  const double span = horizonEnd() - horizonStart();
  double sum = 0;
  for (std::uint32_t i = 0; i < nbCustomers_; ++i) {
    const TimeWindow& w = timeWindows[i];
    // An empty window adds nothing but its customer still counts in the mean. A window from 10 to
    // 40 with service 6 over a span of 48 adds 24/48 = 0.5.
    if (w.dueTime >= w.readyTime + w.serviceTime) sum += (w.dueTime - w.readyTime - w.serviceTime) / span;
  }
  return sum / nbCustomers_;
}

// Takes the smallest demands first, which gives the most customers a truck can hold, and adds one
// for the depot. Demands 5, 2, 4, 3 with capacity 9 take 2 + 3 + 4, so the answer is 4.
std::uint32_t VrpModel::maxRouteLengthByCapacity() const {
  const std::uint32_t n = nbCustomers_;
  if (capacityConstraints.empty()) return n + 1;
  std::vector<std::vector<double>> sorted;
  for (const CapacityConstraint& cc : capacityConstraints) {
    sorted.push_back(cc.demands);
    std::sort(sorted.back().begin(), sorted.back().end());
  }
  std::uint32_t result = 0;
  for (const TruckType& type : truckTypes) {
    std::uint32_t m = n + 1;
    // kNoFormat is above every index, so a type without a format ends up with a null pointer here.
    const TruckFormat* format = type.formatIndex < truckFormats.size() ? &truckFormats[type.formatIndex] : nullptr;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      // Without a known capacity nothing limits the route.
      const double capacity = format != nullptr && i < format->capacities.size()
                                  ? format->capacities[i]
                                  : std::numeric_limits<double>::infinity();
      std::uint32_t k = 0;
      double sum = 0;
      while (k < n && runningSumFits(sum + sorted[i][k], capacity)) sum += sorted[i][k++];
      // A route must respect every constraint, hence the minimum here; the longest route may use
      // any truck type, hence the maximum below.
      m = std::min(m, k);
    }
    result = std::max(result, m + 1);
  }
  return result;
}

std::uint32_t VrpModel::maxRouteLengthByTime() const {
  const std::uint32_t n = nbCustomers_;
  if (!hasTimeWindows_ || !noLatenessMode) return n + 1;
  double firstEnd = std::numeric_limits<double>::infinity();
  double lastLeg = std::numeric_limits<double>::infinity();
  for (std::uint32_t i = 0; i < n; ++i) {
    // The earliest end of service that any first customer allows, waiting for its ready time
    // included.
    firstEnd = std::min(firstEnd, std::max(travelTime(n, i), timeWindows[i].readyTime) + timeWindows[i].serviceTime);
    lastLeg = std::min(lastLeg, travelTime(i, n));
  }
  std::vector<std::tuple<double, std::uint32_t, std::uint32_t>> pairs;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      if (i != j && canFollowInTime(i, j)) pairs.emplace_back(arcDuration(i, j), i, j);
  // Equal durations are ordered by i, then j, so the result does not depend on the sort.
  std::sort(pairs.begin(), pairs.end());
  UnionFind components(n);
  // The depot and the first customer are counted from the start. Each arc accepted below adds one
  // customer: with a first end at 10, arcs 5, 6, 9 and an end at 25, the totals 15 and 21 pass, 30
  // stops, and the count is 4.
  std::uint32_t count = 2;
  double total = firstEnd;
  const double end = horizonEnd();
  for (const auto& pair : pairs) {
    const std::uint32_t i = std::get<1>(pair);
    const std::uint32_t j = std::get<2>(pair);
    // A route never closes a cycle among its customers, so its arcs last at least as long as the
    // same number of cheapest cycle-free arcs, which is what makes the count an upper bound.
    if (components.find(i) == components.find(j)) continue;
    total += std::get<0>(pair);
    // Later pairs are no shorter, so the first one that does not fit ends the search.
    if (total > end || total + lastLeg > horizon) break;
    components.unite(i, j);
    ++count;
  }
  return count;
}

std::uint32_t VrpModel::minTrucksForSubset(const std::vector<std::uint32_t>& members, bool hasDepot) const {
  if (members.empty() && !hasDepot) return 0;
  double trucks = 1;
  for (const CapacityConstraint& cc : capacityConstraints) {
    double demand = 0;
    for (const std::uint32_t c : members)
      if (c < nbCustomers_) demand += cc.demands[c];
    const double needed = tolerantCeil(demand / cc.truckCapacity);
    if (needed > trucks) trucks = needed;
  }
  // Converting a double beyond the integer's range is undefined, and a positive demand over a zero
  // capacity gives infinity, so large values are clamped first.
  if (trucks >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(trucks);
}

}  // namespace vorlan
