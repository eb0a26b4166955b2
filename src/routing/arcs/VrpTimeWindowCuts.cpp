/*
 * Three searches look for customer sets or sequences that the LP point serves with too little flow
 * for their time windows, and add violated cuts to the host's pool. The first grows small sets and
 * proves by enumeration that no single order is on time; the second extends paths backwards until
 * they are late. The third relies on the bounds of a node-set evaluation, first on components of
 * strong arcs and then on predecessor chains. The searches check the host's stop flag between
 * start points, so a stopped run keeps the cuts already added.
 */
#include "routing/arcs/VrpTimeWindowCuts.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

#include "routing/arcs/VrpArcCutPool.h"
#include "routing/arcs/VrpCutSeparator.h"
#include "routing/arcs/VrpCuts.h"
#include "routing/arcs/VrpSupportGraph.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace vrp_time_window_cuts {

constexpr double kLateTolerance = 1e-6;
constexpr double kViolation = 1e-6;
constexpr double kInsideStop = 2.0;       // LP flow inside a grown set that ends the growth
// With the start customer a set reaches at most 7 members, which limits the enumeration to 7! =
// 5040 orders.
constexpr std::uint32_t kMaxGrowthSteps = 6;
constexpr std::uint32_t kMaxPathLength = 7;
constexpr double kStrongArc = 0.45;

// The LP value of the arcs (u, v) with both ends in `members`.
double insideValue(const VrpSupportGraph& graph, const std::vector<std::uint32_t>& members,
                   const std::vector<bool>& inSet) {
  // The flags cover customers only, so the depot fails the size test and its arcs are not counted
  // as inside.
  double value = 0;
  for (std::uint32_t v : members)
    for (const VrpSupportPair& p : graph.incoming(v))
      if (p.node < inSet.size() && inSet[p.node]) value += p.value;
  return value;
}

double entering(const VrpSupportGraph& graph, const std::vector<std::uint32_t>& members,
                const std::vector<bool>& inSet) {
  // The complement of insideValue: here the depot, beyond the flags, counts as outside.
  double value = 0;
  for (std::uint32_t v : members)
    for (const VrpSupportPair& p : graph.incoming(v))
      if (p.node >= inSet.size() || !inSet[p.node]) value += p.value;
  return value;
}

double arcValue(const VrpSupportGraph& graph, std::uint32_t i, std::uint32_t j) {
  for (const VrpSupportPair& p : graph.incoming(j))
    if (p.node == i) return p.value;
  // The graph stores no arc below its minimum value, so a missing arc counts as zero.
  return 0.0;
}

}  // namespace vrp_time_window_cuts

double pathLateness(const VrpModel& model, const std::vector<std::uint32_t>& path) {
  if (path.size() <= 1) return 0.0;
  const std::uint32_t n = model.nbCustomers();
  double t = 0;
  // A customer at the front is taken as served from its ready time on, the earliest possible
  // start; its own due time is not tested.
  if (path[0] != n) t = model.timeWindows[path[0]].readyTime + model.timeWindows[path[0]].serviceTime;
  double lateness = 0;
  for (std::size_t k = 1; k < path.size(); ++k) {
    const std::uint32_t v = path[k];
    t += model.travelTime(path[k - 1], v);
    double late = 0;
    if (v == n) {
      late = t - model.horizon;
    } else {
      const TimeWindow& w = model.timeWindows[v];
      // An early vehicle waits for the ready time, and a delay is carried on to the later nodes.
      // Arriving at 12 with ready time 10, service 5 and due time 15 ends at 17, which is 2 late.
      t = std::max(w.readyTime, t) + w.serviceTime;
      late = t - w.dueTime;
    }
    if (late > 0) lateness += late;
  }
  return lateness;
}

// The legs from and to the depot are not counted, so true is optimistic. The cost can reach |S|!
// sequences, so callers must keep the set small.
bool isOneRouteFeasible(const VrpModel& model, std::vector<std::uint32_t> set) {
  using vrp_time_window_cuts::kLateTolerance;
  if (set.size() < 2) return true;
  // next_permutation reaches every order only when it starts from the sorted one.
  std::sort(set.begin(), set.end());
  if (pathLateness(model, set) < kLateTolerance) return true;
  // Quick rejection: any order serves every member and drives |S| - 1 arcs
  // between them, all between the earliest ready time and the latest due
  // time.
  double earliest = std::numeric_limits<double>::infinity();
  double latest = -std::numeric_limits<double>::infinity();
  double service = 0;
  std::vector<double> travel;
  for (std::uint32_t a : set) {
    const TimeWindow& w = model.timeWindows[a];
    earliest = std::min(earliest, w.readyTime);
    latest = std::max(latest, w.dueTime);
    service += w.serviceTime;
    for (std::uint32_t b : set)
      if (a != b) travel.push_back(model.travelTime(a, b));
  }
  // The |S| - 1 cheapest arcs are a lower bound on the travel of any order. With service 30, arcs
  // 5 + 5 and windows spanning 35, 40 > 35 rejects the set without trying an order.
  std::sort(travel.begin(), travel.end());
  double shortest = 0;
  for (std::size_t k = 0; k + 1 < set.size(); ++k) shortest += travel[k];
  if (service + shortest > latest - earliest + kLateTolerance) return false;
  // Advances before the first test, as the sorted order was already tried above.
  while (std::next_permutation(set.begin(), set.end()))
    if (pathLateness(model, set) < kLateTolerance) return true;
  return false;
}

// ---------------------------------------------------------------------------

VrpFindExactTwCapacityCuts::VrpFindExactTwCapacityCuts(VrpCutSeparatorHost& host, const VrpModel& model)
    : host_(host), model_(model), covered_(model.nbCustomers(), false) {}

std::uint32_t VrpFindExactTwCapacityCuts::separate(const VrpSupportGraph& graph) {
  using namespace vrp_time_window_cuts;
  if (host_.isStopped()) return 0;
  const std::uint32_t n = model_.nbCustomers();
  std::uint32_t count = 0;
  std::vector<bool> inSet(n, false);
  for (std::uint32_t a = 0; a < n; ++a) {
    if (covered_[a]) continue;
    if (host_.isStopped()) break;
    std::vector<std::uint32_t> s{a};
    // inSet mirrors s throughout the growth and is shared by all start points, so it has to be
    // cleared after each of them.
    inSet[a] = true;
    std::uint32_t b = a;
    std::unordered_map<std::uint32_t, double> weight;
    for (std::uint32_t f = 1;; ++f) {
      // Pairs are not tested; from three members on, growth ends as soon as one route no longer
      // suffices.
      if (s.size() >= 3 && !isOneRouteFeasible(model_, s)) break;
      if (f > kMaxGrowthSteps) break;
      if (insideValue(graph, s, inSet) >= kInsideStop) break;
      // Only the arcs into the newest member are added, so weight sums up the flow from each
      // candidate into the set.
      for (const VrpSupportPair& p : graph.incoming(b))
        if (p.node != n && !covered_[p.node]) weight[p.node] += p.value;
      std::uint32_t best = n;
      double bestWeight = -std::numeric_limits<double>::infinity();
      for (const auto& [u, w] : weight) {
        if (inSet[u]) continue;
        // The iteration order of the hash map is unspecified; preferring the smaller number on
        // equal weights keeps the choice independent of it.
        if (best == n || w > bestWeight || (w == bestWeight && u < best)) {
          best = u;
          bestWeight = w;
        }
      }
      if (best != n) {
        b = best;
        s.push_back(b);
        inSet[b] = true;
      }
    }
    // Growth may also have ended at a limit with a set one route can serve, so the reason is
    // tested again.
    if (s.size() >= 3 && !isOneRouteFeasible(model_, s)) {
      const double inflow = entering(graph, s, inSet);
      const std::uint32_t k = model_.minTrucksForSubset(s, false);
      // The enumeration proved that one route is not enough, so the bound is 2 even when the truck
      // count says 1; a count of 3 or more replaces it.
      const double bound = k >= 3 ? static_cast<double>(k) : 2.0;
      if (bound > inflow + kViolation) {
        // Covered only when a cut is added; members of a set without a violated cut can be used
        // again. The flags persist between calls.
        for (std::uint32_t c : s) covered_[c] = true;
        host_.cutPool().add(std::make_unique<VrpCapacityCut>(model_, VrpCutOrigin::TimeWindows, s, bound));
        ++count;
      }
    }
    for (std::uint32_t c : s) inSet[c] = false;
  }
  return count;
}

// ---------------------------------------------------------------------------

std::uint32_t VrpFindImpossibleSequenceCuts::separate(const VrpSupportGraph& graph) {
  using namespace vrp_time_window_cuts;
  const std::uint32_t n = model_.nbCustomers();
  std::uint32_t count = 0;
  for (std::uint32_t a = 0; a < n; ++a) {
    if (host_.isStopped()) break;
    std::vector<std::uint32_t> path{a};
    for (;;) {
      std::uint32_t best = n;
      double bestValue = 0;
      for (const VrpSupportPair& p : graph.incoming(path.front())) {
        if (p.node == n || std::find(path.begin(), path.end(), p.node) != path.end()) continue;
        // The lists are sorted by tail and the comparison is strict, so the lowest-numbered
        // customer wins a tie.
        if (p.value > bestValue) {
          best = p.node;
          bestValue = p.value;
        }
      }
      if (best == n) break;
      path.insert(path.begin(), best);
      if (pathLateness(model_, path) >= kLateTolerance) {
        // Sums the arcs from each node to every later one, not just the consecutive ones.
        double forward = 0;
        for (std::size_t i = 0; i < path.size(); ++i)
          for (std::size_t j = i + 1; j < path.size(); ++j) forward += arcValue(graph, path[i], path[j]);
        // A route driving the whole path would use size - 1 of these arcs, so at most size - 2 are
        // allowed. Three nodes with arcs of 0.7 and 0.6 give 1.3 > 1, a violation.
        if (forward > static_cast<double>(path.size()) - 2.0 + kViolation) {
          host_.cutPool().add(std::make_unique<VrpTournamentCut>(path));
          ++count;
        }
        // The path is late already, so it is not extended further, whether or not a cut came out
        // of it.
        break;
      }
      if (path.size() >= kMaxPathLength) break;
    }
  }
  return count;
}

// ---------------------------------------------------------------------------

bool VrpFindApproximateTwCapacityCuts::testSet(const VrpNodeSet& set, const VrpNodeSetEvaluation& evaluation) {
  using namespace vrp_time_window_cuts;
  const std::uint32_t n = model_.nbCustomers();
  if (set.size() <= 2 || set.members().empty() || set.size() == n + 1) return true;
  const std::uint32_t k = std::max(evaluation.vehiclesByTimeWindows(), evaluation.vehiclesByCapacity());
  if (k <= 1) return true;
  if (static_cast<double>(k) > evaluation.inflow() + kViolation) {
    host_.cutPool().add(
        std::make_unique<VrpCapacityCut>(model_, VrpCutOrigin::TimeWindows, VrpNodeSet(set), static_cast<double>(k)));
    ++count_;
  }
  // Ends the growth even when the inflow covers the bound and no cut was added.
  return false;
}

void VrpFindApproximateTwCapacityCuts::componentPass(const VrpSupportGraph& graph) {
  using namespace vrp_time_window_cuts;
  const std::uint32_t n = model_.nbCustomers();
  // Holds customers only; joining through the depot would merge otherwise separate components.
  UnionFind components(n);
  for (std::uint32_t i = 0; i < n; ++i)
    for (const VrpSupportPair& p : graph.incoming(i))
      if (p.node != n && p.value >= kStrongArc) components.unite(i, p.node);
  std::vector<std::vector<std::uint32_t>> byRoot(n);
  for (std::uint32_t c = 0; c < n; ++c) byRoot[components.find(c)].push_back(c);
  for (const std::vector<std::uint32_t>& members : byRoot) {
    if (members.empty()) continue;
    if (host_.isStopped()) return;
    VrpNodeSet set(n);
    for (std::uint32_t c : members) set.add(c);
    // Built after the set is complete, so the constructor computes the figures in one go; declared
    // after the set, it is also destroyed before it.
    VrpNodeSetEvaluation evaluation(set, graph, model_, true);
    testSet(set, evaluation);
  }
}

void VrpFindApproximateTwCapacityCuts::chainPass(const VrpSupportGraph& graph) {
  const std::uint32_t n = model_.nbCustomers();
  std::vector<bool> visited(n, false);
  std::vector<bool> inSet(n, false);
  for (std::uint32_t i = 0; i < n; ++i) {
    // The limit of two incoming arcs includes one from the depot. Customers reached by an earlier
    // chain are not used as starts.
    if (graph.incoming(i).size() > 2 || visited[i]) continue;
    if (host_.isStopped()) return;
    VrpNodeSet set(n);
    set.add(i);
    visited[i] = true;
    inSet[i] = true;
    std::deque<std::pair<std::uint32_t, std::uint32_t>> queue;
    for (const VrpSupportPair& p : graph.incoming(i)) {
      if (p.node == n) continue;
      queue.emplace_back(p.node, i);
      visited[p.node] = true;
    }
    // Observes the set, so each later set.add updates the figures testSet reads.
    VrpNodeSetEvaluation evaluation(set, graph, model_, true);
    bool failed = false;
    while (!queue.empty()) {
      if (!testSet(set, evaluation)) {
        failed = true;
        break;
      }
      const auto [c, from] = queue.front();
      queue.pop_front();
      visited[c] = true;
      const std::vector<VrpSupportPair>& in = graph.incoming(c);
      bool skip = false;
      if (in.empty() || in.size() >= 3) {
        skip = true;
      } else if (in.size() == 1) {
        const std::uint32_t u = in[0].node;
        if (u == n) {
          skip = true;
        } else if (!inSet[u]) {
          queue.emplace_back(u, c);
        }
      } else {
        // n + 1 is no node and marks that the chain did not come from either predecessor. With
        // predecessors 4 and 9 and a chain coming from 9, the search goes on to 4.
        std::uint32_t next = n + 1;
        if (in[0].node == from) next = in[1].node;
        else if (in[1].node == from) next = in[0].node;
        if (next == n + 1 || next == n) {
          skip = true;
        } else if (!inSet[next]) {
          queue.emplace_back(next, c);
        }
      }
      if (!skip && !inSet[c]) {
        set.add(c);
        inSet[c] = true;
      }
    }
    // The loop tests before it adds, so the last customer added has not been tested yet.
    if (!failed) testSet(set, evaluation);
    for (std::uint32_t c : set.members()) inSet[c] = false;
  }
}

std::uint32_t VrpFindApproximateTwCapacityCuts::separate(const VrpSupportGraph& graph) {
  // testSet counts into this member during both passes, so it has to restart with each call.
  count_ = 0;
  if (!host_.isStopped()) componentPass(graph);
  if (!host_.isStopped()) chainPass(graph);
  return count_;
}

}  // namespace vorlan
