/*
 * Evaluates routes given as customer lists, reading the model and the cuts without changing them.
 * The reduced cost is put together from the arcs, the lateness found by a forward pass in time,
 * and one counting pass per cut. Customers are shifted by 2 wherever a pricing matrix or a cut is
 * read, while the model is indexed by plain customer numbers with the depot after the last one.
 * The remaining functions find repeated customers and take minima with a defined result for
 * missing or NaN values.
 */
#include "routing/colgen/RouteFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "routing/vrp/VrpModel.h"

namespace vorlan {

double routeReducedCost(const std::vector<std::uint32_t>& customers, const VrpModel& model, RcspCostMatrix rc,
                        const PricingCutTables& cuts, double latenessWeight) {
  double cost = 0;
  if (!customers.empty()) {
    // Customers 4 and 7 give rc[0][6] + rc[6][9] + rc[9][1]. An empty route has no arcs and does
    // not pay for a depot-to-depot one.
    cost = rc[0][customers.front() + 2];
    for (std::size_t k = 0; k + 1 < customers.size(); ++k) cost += rc[customers[k] + 2][customers[k + 1] + 2];
    cost += rc[customers.back() + 2][1];
  }
  // The lateness row is an at-most row: its dual is not positive and the
  // route pays -dual per unit of lateness, as the labels do.
  // Qualified: the solution checks of the routing model keep a file-local
  // function of the same name.
  if (model.hasTimeWindows()) cost -= vorlan::routeLateness(customers, model) * latenessWeight;
  for (std::size_t c = 0; c < cuts.rankOneCuts.size(); ++c)
    cost += cuts.rankOnePenalties[c] * rankOneCount(customers, *cuts.rankOneCuts[c]);
  for (std::size_t s = 0; s < cuts.subsetRowCuts.size(); ++s)
    cost += cuts.subsetRowPenalties[s] * rankOneCount(customers, *cuts.subsetRowCuts[s]);
  return cost;
}

std::int32_t rankOneCount(const std::vector<std::uint32_t>& customers, const VrpColgenRankOneCut& cut) {
  std::int32_t state = 0;
  std::int32_t count = 0;
  for (const std::uint32_t c : customers) {
    const std::uint32_t v = c + 2;
    // Leaving the memory forgets the partial sum but keeps what was counted. With denominator 2
    // and numerators 1, members A, B count 1, while A, an outside vertex, B count 0.
    if (!cut.memory.test(v)) {
      state = 0;
      continue;
    }
    const auto member = std::find(cut.members.begin(), cut.members.end(), v);
    if (member == cut.members.end()) continue;
    const std::int32_t numerator = cut.numerator(static_cast<std::size_t>(member - cut.members.begin()));
    if (numerator < 1) continue;
    state += numerator;
    // The remainder carries over to later members. One subtraction is enough as long as no
    // numerator exceeds the denominator.
    if (state >= cut.denominator()) {
      state -= cut.denominator();
      ++count;
    }
  }
  return count;
}

double routeLateness(const std::vector<std::uint32_t>& customers, const VrpModel& model) {
  if (customers.empty()) return 0.0;
  const std::uint32_t depot = model.nbCustomers();
  double time = 0;
  double lateness = 0;
  std::uint32_t previous = depot;
  for (const std::uint32_t c : customers) {
    const TimeWindow& w = model.timeWindows[c];
    const double arrival = time + model.travelTime(previous, c);
    // Early arrival waits for the ready time. Arriving at 10 with ready time 12, service 5 and due
    // time 15 ends at 17, 2 late, and the next leg starts at 17, so a delay carries on down the
    // route.
    const double end = std::max(arrival, w.readyTime) + w.serviceTime;
    if (end > w.dueTime) lateness += end - w.dueTime;
    time = end;
    previous = c;
  }
  const double back = time + model.travelTime(previous, depot);
  const double latest = model.latestReturn();
  if (back > latest) lateness += back - latest;
  return lateness;
}

std::vector<std::pair<std::int32_t, std::int32_t>> routeCycles(const std::vector<std::uint32_t>& customers,
                                                                const VrpModel& model) {
  std::vector<std::int32_t> last(model.nbCustomers(), -1);
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  for (std::size_t i = 0; i < customers.size(); ++i) {
    const auto position = static_cast<std::int32_t>(i);
    std::int32_t& seen = last[customers[i]];
    // Pairs link neighbouring occurrences only: a, b, a, c, a gives (0, 2) and (2, 4), not (0, 4).
    if (seen >= 0) pairs.emplace_back(seen, position);
    seen = position;
  }
  if (pairs.empty()) return pairs;
  std::vector<std::pair<std::int32_t, std::int32_t>> shortPairs;
  for (const auto& p : pairs)
    if (p.second - p.first <= 5) shortPairs.push_back(p);
  if (!shortPairs.empty()) return shortPairs;
  auto shortest = pairs.begin();
  for (auto it = pairs.begin(); it != pairs.end(); ++it)
    if (it->second - it->first < shortest->second - shortest->first) shortest = it;
  return {*shortest};
}

double minDepartureCost(const VrpModel& model, std::uint32_t c) {
  // Stays infinite when the model has no truck types.
  double best = std::numeric_limits<double>::infinity();
  for (std::uint32_t t = 0; t < model.nbTruckTypes(); ++t) best = std::min(best, model.depotArcCost(t, c));
  return best;
}

double minOfThree(double a, double b, double c) {
  // Comparisons with NaN are false, so min alone would return a result that depends on the
  // argument order.
  if (std::isnan(a) || std::isnan(b) || std::isnan(c)) return std::numeric_limits<double>::quiet_NaN();
  return std::min({a, b, c});
}

}  // namespace vorlan
