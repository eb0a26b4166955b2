// The Lagrangian K-forest bound. Why it is a lower bound: a routing
// solution with K trucks is K paths over the customers (a spanning forest
// with K trees, n - K arcs), K arcs leaving the depot to distinct customers
// and K arcs returning from distinct customers. For fixed multipliers the
// cheapest such structure is Kruskal's forest stopped at K components (the
// greedy algorithm is exact on the truncated graphic matroid, for any sign
// of the costs) plus the K cheapest depot arcs of each direction, and one
// Kruskal scan yields every K between minVehicles and n as a prefix. The
// multiplier terms vanish or are non-positive on every routing solution:
// the degree constraints are equalities, the capacity constraints
// x(delta(S)) >= k(S) carry multipliers <= 0. So every evaluation bounds
// the optimum from below, whatever the steps did.
#include "routing/bcp/LagrangianBound.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/UnionFind.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace lagrangian_bound_detail {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Increasing cost, then increasing to, then increasing from.
bool arcBefore(const ForestArc& x, const ForestArc& y) noexcept {
  if (x.cost != y.cost) return x.cost < y.cost;
  if (x.to != y.to) return x.to < y.to;
  return x.from < y.from;
}

void insertionSort(std::vector<ForestArc>& arcs, std::size_t lo, std::size_t end) {
  for (std::size_t k = lo + 1; k < end; ++k) {
    const ForestArc arc = arcs[k];
    std::size_t i = k;
    for (; i > lo && arcBefore(arc, arcs[i - 1]); --i) arcs[i] = arcs[i - 1];
    arcs[i] = arc;
  }
}

}  // namespace lagrangian_bound_detail

LazySortedArcs::LazySortedArcs(std::vector<ForestArc>& arcs) : arcs_(arcs) {
  if (!arcs_.empty()) pending_.push_back(arcs_.size());
}

std::uint32_t LazySortedArcs::nextRandom() noexcept {
  seed_ = seed_ * 1664525u + 1013904223u;
  return seed_;
}

const ForestArc& LazySortedArcs::at(std::size_t j) {
  using lagrangian_bound_detail::arcBefore;
  constexpr std::size_t kSmall = 16;
  while (sortedEnd_ <= j && !pending_.empty()) {
    const std::size_t lo = sortedEnd_;
    const std::size_t end = pending_.back();
    if (end - lo <= kSmall) {
      lagrangian_bound_detail::insertionSort(arcs_, lo, end);
      sortedEnd_ = end;
      pending_.pop_back();
      continue;
    }
    // Lomuto partition around a random pivot; the pivot lands at p, its
    // final rank.
    const std::size_t pick = lo + nextRandom() % (end - lo);
    std::swap(arcs_[pick], arcs_[end - 1]);
    const ForestArc pivot = arcs_[end - 1];
    std::size_t p = lo;
    for (std::size_t k = lo; k + 1 < end; ++k)
      if (arcBefore(arcs_[k], pivot)) std::swap(arcs_[p++], arcs_[k]);
    std::swap(arcs_[p], arcs_[end - 1]);
    pending_.pop_back();
    if (p + 1 < end) pending_.push_back(end);
    pending_.push_back(p + 1);  // the pivot alone, already in place
    if (lo < p) pending_.push_back(p);
  }
  return arcs_[j];
}

VrpLagrangianBound::VrpLagrangianBound(const VrpArcCostOracle& owner_, const VrpModel& model_,
                                       std::uint32_t nodeCount_, std::uint32_t minVehicles_,
                                       std::uint32_t maxVehicles_)
    : owner(owner_),
      model(model_),
      nodeCount(nodeCount_),
      depot(nodeCount_ - 1),
      minVehicles(minVehicles_),
      maxVehicles(maxVehicles_),
      inMultipliers(nodeCount_, 0.0),
      outMultipliers(nodeCount_, 0.0),
      inDegree(nodeCount_, 0),
      outDegree(nodeCount_, 0),
      previousInDegree(nodeCount_, 0),
      previousOutDegree(nodeCount_, 0),
      arcGroups(static_cast<std::size_t>(nodeCount_) * nodeCount_) {
  buildArcs();
}

void VrpLagrangianBound::buildArcs() {
  const std::uint32_t N = nodeCount;
  baseCost_.assign(static_cast<std::size_t>(N) * N, 0.0);
  customerArcs.clear();
  departureArcs.clear();
  returnArcs.clear();
  for (std::uint32_t a = 0; a < N; ++a) {
    for (std::uint32_t b = 0; b < N; ++b) {
      if (b == a) continue;
      const double cost = owner.arcCostWithLateness(a, b);
      baseCost_[static_cast<std::size_t>(a) * N + b] = cost;
      if (a == depot)
        departureArcs.push_back({a, b, cost});
      else if (b == depot)
        returnArcs.push_back({a, b, cost});
      else
        customerArcs.push_back({a, b, cost});
    }
  }
}

void VrpLagrangianBound::resetMultipliers() {
  std::fill(inMultipliers.begin(), inMultipliers.end(), 0.0);
  std::fill(outMultipliers.begin(), outMultipliers.end(), 0.0);
  std::fill(inDegree.begin(), inDegree.end(), 0);
  std::fill(outDegree.begin(), outDegree.end(), 0);
  std::fill(previousInDegree.begin(), previousInDegree.end(), 0);
  std::fill(previousOutDegree.begin(), previousOutDegree.end(), 0);
  resetGroups();
}

void VrpLagrangianBound::resetGroups() {
  groupTarget.clear();
  enterCount.clear();
  leaveCount.clear();
  previousEnterCount.clear();
  previousLeaveCount.clear();
  enterMultiplier.clear();
  leaveMultiplier.clear();
  for (std::vector<std::uint32_t>& list : arcGroups) list.clear();
}

double VrpLagrangianBound::lagrangianCost(std::uint32_t a, std::uint32_t b, double cost) const {
  const std::size_t N = nodeCount;
  double c = cost + inMultipliers[b] + outMultipliers[a];
  for (const std::uint32_t g : arcGroups[a * N + b]) c += leaveMultiplier[g];
  for (const std::uint32_t g : arcGroups[b * N + a]) c += enterMultiplier[g];
  return c;
}

std::pair<ForestSolution, bool> VrpLagrangianBound::solveForest() {
  using lagrangian_bound_detail::arcBefore;
  using lagrangian_bound_detail::kInfinity;
  const std::size_t N = nodeCount;
  for (std::vector<ForestArc>* list : {&departureArcs, &returnArcs}) {
    for (ForestArc& arc : *list) arc.cost = lagrangianCost(arc.from, arc.to, baseCost_[arc.from * N + arc.to]);
    std::sort(list->begin(), list->end(), arcBefore);
  }

  ForestSolution solution;
  solution.vehicles = maxVehicles;
  // The depot arcs of the current K, their finite costs summed and the
  // infinite ones counted.
  double total = 0.0;
  std::uint32_t infinite = 0;
  for (const std::vector<ForestArc>* list : {&departureArcs, &returnArcs}) {
    for (const ForestArc& arc : *list) {
      if (arc.cost == kInfinity)
        ++infinite;
      else
        total += arc.cost;
    }
  }
  std::uint32_t K = depot;  // every customer its own route
  double best = kInfinity;
  if (K <= maxVehicles) {
    solution.vehicles = K;
    best = infinite == 0 ? total : kInfinity;
  }

  const auto dropOrAdd = [&total, &infinite](double cost, bool add) {
    if (cost == kInfinity)
      infinite = add ? infinite + 1 : infinite - 1;
    else
      total += add ? cost : -cost;
  };

  LazySortedArcs sorted(customerArcs);
  const std::size_t count = customerArcs.size();
  const std::size_t tickEvery = std::max<std::size_t>(1, (count + 19) / 20);
  UnionFind components(nodeCount);
  std::uint32_t used = 0;
  for (std::size_t j = 0; j < count && K != minVehicles; ++j) {
    if (j % tickEvery == 0) {
      for (VrpCallback* callback : tickCallbacks) callback->tick();
      if (stopRequested) {
        solution.value = 0.0;
        return {std::move(solution), false};
      }
    }
    const ForestArc arc = sorted.at(j);
    if (arc.from == depot || arc.to == depot) continue;
    if (components.find(arc.from) == components.find(arc.to)) continue;
    solution.arcs.push_back(arc);
    --K;
    dropOrAdd(departureArcs[K].cost, false);
    dropOrAdd(returnArcs[K].cost, false);
    dropOrAdd(arc.cost, true);
    components.unite(arc.from, arc.to);
    ++used;
    const double value = infinite == 0 ? total : kInfinity;
    if (K == maxVehicles || (K < maxVehicles && K >= minVehicles && value < best)) {
      best = value;
      solution.vehicles = K;
      solution.arcCount = used;
    }
  }
  solution.value = best;
  return {std::move(solution), true};
}

std::pair<double, bool> VrpLagrangianBound::evaluate() {
  const std::uint32_t N = nodeCount;
  const std::uint32_t n = depot;
  for (ForestArc& arc : customerArcs)
    arc.cost = lagrangianCost(arc.from, arc.to, baseCost_[static_cast<std::size_t>(arc.from) * N + arc.to]);

  auto [solution, ok] = solveForest();
  if (stopRequested || !ok) return {solution.value, ok};
  solution.arcs.resize(solution.arcCount);

  UnionFind forest(N);
  const auto countCrossings = [this, N](std::uint32_t a, std::uint32_t b) {
    for (const std::uint32_t g : arcGroups[static_cast<std::size_t>(a) * N + b]) ++leaveCount[g];
    for (const std::uint32_t g : arcGroups[static_cast<std::size_t>(b) * N + a]) ++enterCount[g];
  };
  for (const ForestArc& arc : solution.arcs) {
    ++inDegree[arc.to];
    ++outDegree[arc.from];
    forest.unite(arc.from, arc.to);
    countCrossings(arc.from, arc.to);
  }

  // The forest's trees in increasing order of their root, with the depot
  // arcs that serve each.
  std::vector<std::vector<std::uint32_t>> membersOfRoot(n);
  for (std::uint32_t c = 0; c < n; ++c) membersOfRoot[forest.find(c)].push_back(c);
  std::vector<std::uint32_t> departures(n, 0);
  std::vector<std::uint32_t> returns(n, 0);
  const std::size_t used = std::min<std::size_t>(solution.vehicles, departureArcs.size());
  for (std::size_t k = 0; k < used; ++k) {
    const ForestArc& out = departureArcs[k];
    ++inDegree[out.to];
    ++departures[forest.find(out.to)];
    countCrossings(depot, out.to);
    const ForestArc& back = returnArcs[k];
    ++outDegree[back.from];
    ++returns[forest.find(back.from)];
    countCrossings(back.from, depot);
  }

  double value = solution.value;
  for (std::uint32_t i = 0; i < N; ++i) value -= inMultipliers[i] + outMultipliers[i];
  for (std::size_t g = 0; g < groupTarget.size(); ++g)
    value -= (leaveMultiplier[g] + enterMultiplier[g]) * groupTarget[g];

  // Trees that the depot arcs enter or leave fewer times than their demand
  // needs trucks become capacity groups, the most violated first.
  struct Violated {
    std::uint32_t root;
    std::int32_t violation;
  };
  std::vector<Violated> violated;
  for (std::uint32_t r = 0; r < n; ++r) {
    if (membersOfRoot[r].empty()) continue;
    const auto k = static_cast<std::int64_t>(model.minTrucksForSubset(membersOfRoot[r], false));
    const std::int64_t v = std::max<std::int64_t>(0, k - departures[r]) + std::max<std::int64_t>(0, k - returns[r]);
    if (v > 0) violated.push_back({r, static_cast<std::int32_t>(std::min<std::int64_t>(v, INT32_MAX))});
  }
  std::stable_sort(violated.begin(), violated.end(),
                   [](const Violated& x, const Violated& y) { return x.violation > y.violation; });
  if (violated.size() > 5) violated.resize(5);

  for (const Violated& entry : violated) {
    const std::vector<std::uint32_t>& members = membersOfRoot[entry.root];
    const auto k = static_cast<std::int32_t>(
        std::min<std::uint32_t>(model.minTrucksForSubset(members, false), INT32_MAX));
    const auto g = static_cast<std::uint32_t>(groupTarget.size());
    groupTarget.push_back(k);
    enterCount.push_back(static_cast<std::int32_t>(departures[entry.root]));
    leaveCount.push_back(static_cast<std::int32_t>(returns[entry.root]));
    previousEnterCount.push_back(k);
    previousLeaveCount.push_back(k);
    enterMultiplier.push_back(0.0);
    leaveMultiplier.push_back(0.0);
    for (const std::uint32_t u : members) {
      arcGroups[static_cast<std::size_t>(u) * N + depot].push_back(g);
      for (std::uint32_t v = 0; v < n; ++v)
        if (forest.find(v) != entry.root) arcGroups[static_cast<std::size_t>(u) * N + v].push_back(g);
    }
  }
  return {value, true};
}

double VrpLagrangianBound::run() {
  resetMultipliers();
  const auto [firstValue, firstOk] = evaluate();
  if (!firstOk) return -std::numeric_limits<double>::infinity();
  // No forest avoids the impossible arcs: no multipliers change that, and
  // steps from an infinite base would make them NaN.
  if (!std::isfinite(firstValue)) return firstValue;
  std::fill(inDegree.begin(), inDegree.end(), 0);
  std::fill(outDegree.begin(), outDegree.end(), 0);
  resetGroups();

  const std::uint32_t N = nodeCount;
  const double M = maxIterations;
  double best = firstValue;
  for (std::uint32_t iteration = 0; iteration < maxIterations; ++iteration) {
    const auto [v, ok] = evaluate();
    if (stopRequested || !ok) return firstValue;
    best = std::max(best, v);
    const double b = iteration;
    const double t = ((2 * M - 5) / (2 * (M - 1)) * (b - 1) - (b - 2) + (b - 1) * (b - 2) / ((M - 1) * (M - 2)) * 0.5) *
                     best;

    const double e = t / static_cast<double>(2u * N);
    for (std::uint32_t i = 0; i < N; ++i) {
      if (i == depot) continue;
      if (inDegree[i] != 1) {
        inMultipliers[i] += (inDegree[i] - 1) * 0.6 * e;
        inMultipliers[i] += (previousInDegree[i] - 1) * 0.4 * e;
      }
      if (outDegree[i] != 1) {
        outMultipliers[i] += (outDegree[i] - 1) * 0.6 * e;
        outMultipliers[i] += (previousOutDegree[i] - 1) * 0.4 * e;
      }
      previousInDegree[i] = inDegree[i];
      previousOutDegree[i] = outDegree[i];
      inDegree[i] = 0;
      outDegree[i] = 0;
    }

    for (std::size_t g = 0; g < groupTarget.size(); ++g) {
      const std::int32_t f = groupTarget[g];
      const double h = t / static_cast<double>(N * N * static_cast<std::uint32_t>(f));
      if (enterCount[g] < f) {
        enterMultiplier[g] += (enterCount[g] - f) * 0.6 * h;
        if (previousEnterCount[g] < f) enterMultiplier[g] += (previousEnterCount[g] - f) * 0.4 * h;
      }
      if (leaveCount[g] < f) {
        leaveMultiplier[g] += (leaveCount[g] - f) * 0.6 * h;
        if (previousLeaveCount[g] < f) leaveMultiplier[g] += (previousLeaveCount[g] - f) * 0.4 * h;
      }
      // A positive multiplier on an at-least row would void the bound (a
      // negative base value turns the step around).
      enterMultiplier[g] = std::min(0.0, enterMultiplier[g]);
      leaveMultiplier[g] = std::min(0.0, leaveMultiplier[g]);
      previousEnterCount[g] = enterCount[g];
      previousLeaveCount[g] = leaveCount[g];
      enterCount[g] = 0;
      leaveCount[g] = 0;
    }
  }
  return best;
}

}  // namespace vorlan
