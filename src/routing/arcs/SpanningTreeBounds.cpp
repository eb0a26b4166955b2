// The 1-tree and forest distance bounds of the arc-flow bounder. Both work
// on copies of their arc lists, with the penalties and multipliers folded
// into the costs, so that the lists themselves keep the row-major order a
// caller uses to find an arc; the customer edges are sorted lazily, since
// the scan usually ends long before the last of the n(n - 1) edges.
//
// The forest bound values a route count r as the forest built so far plus
// the r cheapest departures and the r cheapest returns. It reads the depot
// parts from prefix sums of the sorted depot lists instead of adding and
// removing costs from one running total: the value is the same, but no
// subtraction of large costs can leave a rounding excess in a lower bound.
#include "routing/arcs/SpanningTreeBounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/UnionFind.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace spanning_tree_bounds {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

void checkModel(const VrpModel& model, std::uint32_t nodeCount) {
  if (model.truckTypes.empty()) {
    throw std::invalid_argument("A spanning-tree distance bound needs a routing model with a truck type.");
  }
  if (static_cast<std::uint64_t>(nodeCount) != static_cast<std::uint64_t>(model.nbCustomers()) + 1) {
    throw std::invalid_argument("A spanning-tree distance bound over " + std::to_string(nodeCount) +
                                " nodes does not match a routing model of " + std::to_string(model.nbCustomers()) +
                                " customers and its depot.");
  }
}

void checkArc(std::uint32_t nodeCount, std::uint32_t tail, std::uint32_t head) {
  if (tail >= nodeCount || head >= nodeCount || tail == head) {
    throw std::invalid_argument("Only an arc between two distinct nodes of the " + std::to_string(nodeCount) +
                                "-node graph can be forbidden, not (" + std::to_string(tail) + ", " +
                                std::to_string(head) + ").");
  }
}

void checkPenalties(const std::vector<double>& in, const std::vector<double>& out, std::uint32_t nodeCount) {
  if (in.size() != nodeCount || out.size() != nodeCount) {
    throw std::invalid_argument("The node penalties of a spanning-tree distance bound need one entry per node.");
  }
}

// Row-major position of (tail, head) among the ordered pairs of distinct
// elements of a set of `size` elements.
std::size_t pairIndex(std::uint32_t size, std::uint32_t tail, std::uint32_t head) noexcept {
  return static_cast<std::size_t>(tail) * (size - 1) + head - (head > tail ? 1 : 0);
}

// What the costs seen so far allow: a NaN cost leaves no meaningful bound,
// a -infinity cost only the trivial one.
struct CostFlags {
  bool nan = false;
  bool minusInfinity = false;
  void note(double cost) noexcept {
    nan = nan || std::isnan(cost);
    minusInfinity = minusInfinity || cost == -kInfinity;
  }
};

// Kruskal's scan over `edges` (a working copy, reordered): every edge, in
// increasing cost order, whose ends lie in different components merges them
// and is passed to `join`, which answers whether the scan goes on. At the
// first edge and every ceil(m / 20)-th one after it, every callback runs and
// a set stop flag ends the scan. False when stopped.
template <class Join>
bool kruskalScan(std::vector<ForestArc>& edges, std::uint32_t nodeCount,
                 const std::vector<std::function<void()>>& callbacks, const bool& stopRequested, Join join) {
  LazySortedArcs sorted(edges);
  const std::size_t m = edges.size();
  const std::size_t every = std::max<std::size_t>(1, (m + 19) / 20);
  UnionFind components(nodeCount);
  for (std::size_t j = 0; j < m; ++j) {
    if (j % every == 0) {
      for (const std::function<void()>& callback : callbacks) callback();
      if (stopRequested) return false;  // set by a callback just now
    }
    const ForestArc& edge = sorted.at(j);
    const std::uint32_t a = components.find(edge.from);
    const std::uint32_t b = components.find(edge.to);
    if (a == b) continue;
    components.unite(a, b);
    if (!join(edge)) break;
  }
  return true;
}

// Finite cost sums of the k cheapest entries of a list sorted by cost, for
// k = 0..size; `finite` is how many entries are finite (they come first).
struct PrefixCosts {
  explicit PrefixCosts(const std::vector<ForestArc>& sorted) : sums(1, 0.0) {
    for (const ForestArc& arc : sorted) {
      if (arc.cost == kInfinity) break;
      sums.push_back(sums.back() + arc.cost);
    }
    finite = sums.size() - 1;
  }
  std::vector<double> sums;
  std::size_t finite = 0;
};

}  // namespace spanning_tree_bounds

// ---------------------------------------------------------------------------
// 1-tree bound.

VrpOneTreeBound::VrpOneTreeBound(const VrpModel& model, std::uint32_t nodeCount_)
    : nodeCount(nodeCount_), depot(nodeCount_ - 1) {
  spanning_tree_bounds::checkModel(model, nodeCount);
  inPenalties.assign(nodeCount, 0.0);
  outPenalties.assign(nodeCount, 0.0);
  arcs.reserve(static_cast<std::size_t>(nodeCount) * (nodeCount - 1));
  for (std::uint32_t i = 0; i < nodeCount; ++i)
    for (std::uint32_t j = 0; j < nodeCount; ++j)
      if (i != j) arcs.push_back({i, j, model.arcCost(0, i, j)});
}

std::size_t VrpOneTreeBound::arcIndex(std::uint32_t tail, std::uint32_t head) const noexcept {
  return spanning_tree_bounds::pairIndex(nodeCount, tail, head);
}

void VrpOneTreeBound::forbid(std::uint32_t tail, std::uint32_t head) {
  spanning_tree_bounds::checkArc(nodeCount, tail, head);
  arcs[arcIndex(tail, head)].cost = spanning_tree_bounds::kInfinity;
}

double VrpOneTreeBound::compute() {
  namespace stb = spanning_tree_bounds;
  stb::checkPenalties(inPenalties, outPenalties, nodeCount);
  const std::uint32_t n = depot;
  if (n == 0) return 0.0;  // no customer: the empty tour
  std::vector<ForestArc> edges;
  edges.reserve(static_cast<std::size_t>(n) * (n - 1));
  double leastOut = stb::kInfinity;
  double leastIn = stb::kInfinity;
  stb::CostFlags flags;
  for (const ForestArc& arc : arcs) {
    const double cost = arc.cost + outPenalties[arc.from] + inPenalties[arc.to];
    flags.note(cost);
    if (arc.from == depot)
      leastOut = std::min(leastOut, cost);
    else if (arc.to == depot)
      leastIn = std::min(leastIn, cost);
    else
      edges.push_back({arc.from, arc.to, cost});
  }
  if (flags.nan) return std::numeric_limits<double>::quiet_NaN();
  if (flags.minusInfinity) return -stb::kInfinity;

  double tree = 0.0;
  std::uint32_t joined = 0;
  const bool finished = stb::kruskalScan(edges, nodeCount, stopCallbacks, stopRequested, [&](const ForestArc& edge) {
    tree += edge.cost;
    return ++joined < n - 1;
  });
  if (!finished) return -stb::kInfinity;
  return tree + leastOut + leastIn;
}

// ---------------------------------------------------------------------------
// Forest bound.

VrpForestBound::VrpForestBound(const VrpModel& model, std::uint32_t nodeCount_, std::int32_t minNbTrucks_,
                               std::uint32_t nbTrucks_)
    : nodeCount(nodeCount_), depot(nodeCount_ - 1), minNbTrucks(minNbTrucks_), nbTrucks(nbTrucks_) {
  spanning_tree_bounds::checkModel(model, nodeCount);
  inPenalties.assign(nodeCount, 0.0);
  outPenalties.assign(nodeCount, 0.0);
  const std::uint32_t n = depot;
  depotOutArcs.reserve(n);
  depotInArcs.reserve(n);
  for (std::uint32_t j = 0; j < n; ++j) depotOutArcs.push_back({depot, j, model.arcCost(0, depot, j)});
  for (std::uint32_t i = 0; i < n; ++i) depotInArcs.push_back({i, depot, model.arcCost(0, i, depot)});
  if (n > 1) customerArcs.reserve(static_cast<std::size_t>(n) * (n - 1));
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      if (i != j) customerArcs.push_back({i, j, model.arcCost(0, i, j)});
}

void VrpForestBound::forbid(std::uint32_t tail, std::uint32_t head) {
  namespace stb = spanning_tree_bounds;
  stb::checkArc(nodeCount, tail, head);
  if (tail == depot)
    depotOutArcs[head].cost = stb::kInfinity;
  else if (head == depot)
    depotInArcs[tail].cost = stb::kInfinity;
  else
    customerArcs[stb::pairIndex(depot, tail, head)].cost = stb::kInfinity;
}

double VrpForestBound::adjustedCost(const ForestArc& arc) const {
  spanning_tree_bounds::checkPenalties(inPenalties, outPenalties, nodeCount);
  double cost = arc.cost + outPenalties[arc.from] + inPenalties[arc.to];
  if (multiplierLists.empty()) return cost;
  const std::size_t N = nodeCount;
  if (multiplierLists.size() != N * N) {
    throw std::invalid_argument("The multiplier lists of a forest bound need one list per ordered pair of nodes.");
  }
  const auto add = [&cost](const std::vector<std::uint32_t>& list, const std::vector<double>& multipliers) {
    for (const std::uint32_t k : list) {
      if (k >= multipliers.size()) {
        throw std::invalid_argument("A multiplier list of a forest bound names multiplier " + std::to_string(k) +
                                    " of " + std::to_string(multipliers.size()) + ".");
      }
      cost += multipliers[k];
    }
  };
  add(multiplierLists[arc.from * N + arc.to], forwardMultipliers);
  add(multiplierLists[arc.to * N + arc.from], reverseMultipliers);
  return cost;
}

double VrpForestBound::compute() {
  namespace stb = spanning_tree_bounds;
  result_ = VrpForestBoundResult{};
  const std::uint32_t n = depot;
  stb::CostFlags flags;
  const auto adjusted = [&](const std::vector<ForestArc>& list) {
    std::vector<ForestArc> copy = list;
    for (ForestArc& arc : copy) {
      arc.cost = adjustedCost(arc);
      flags.note(arc.cost);
    }
    return copy;
  };
  std::vector<ForestArc> out = adjusted(depotOutArcs);
  std::vector<ForestArc> in = adjusted(depotInArcs);
  std::vector<ForestArc> edges = adjusted(customerArcs);
  if (flags.nan || flags.minusInfinity) {
    result_.bound = flags.nan ? std::numeric_limits<double>::quiet_NaN() : -stb::kInfinity;
    return *result_.bound;
  }
  const auto byCost = [](const ForestArc& a, const ForestArc& b) { return a.cost < b.cost; };
  std::stable_sort(out.begin(), out.end(), byCost);
  std::stable_sort(in.begin(), in.end(), byCost);
  const stb::PrefixCosts outCosts(out);
  const stb::PrefixCosts inCosts(in);

  // Every customer starts on a route of its own: r = n routes, no edge.
  std::int64_t routes = n;
  double forest = 0.0;
  bool forestInfinite = false;
  const auto value = [&]() {
    const auto r = static_cast<std::size_t>(routes);
    if (forestInfinite || r > outCosts.finite || r > inCosts.finite) return stb::kInfinity;
    return forest + outCosts.sums[r] + inCosts.sums[r];
  };
  double best = stb::kInfinity;
  if (nbTrucks >= n) {
    best = value();
    result_.nbRoutes = n;
  }
  const auto join = [&](const ForestArc& edge) {
    result_.forestEdges.push_back(edge);
    --routes;
    if (edge.cost == stb::kInfinity)
      forestInfinite = true;
    else
      forest += edge.cost;
    const double v = value();
    // More routes than trucks were never counted, so the first count that
    // fits the fleet takes the place of +infinity whatever its value.
    if (routes == nbTrucks || (routes < nbTrucks && routes >= minNbTrucks && v < best)) {
      best = v;
      result_.nbRoutes = static_cast<std::uint32_t>(routes);
      result_.nbForestEdges = static_cast<std::uint32_t>(result_.forestEdges.size());
    }
    return routes > minNbTrucks;
  };
  if (routes > minNbTrucks && !stb::kruskalScan(edges, nodeCount, stopCallbacks, stopRequested, join)) {
    result_ = VrpForestBoundResult{};
    return -stb::kInfinity;
  }
  result_.bound = best;
  return best;
}

}  // namespace vorlan
