// Clustering by a cut minimum spanning tree (single linkage, Zahn's
// inconsistent-edge rule with a global threshold), then splitting of the
// groups too large to branch on usefully and attaching of the customers
// left alone, so that every cluster but the one of a lone customer holds at
// least two customers.
#include "routing/bcp/CustomerClustering.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/UnionFind.h"
#include "routing/colgen/RouteUtilities.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace customer_clustering_detail {

constexpr std::uint32_t kNoCustomer = std::numeric_limits<std::uint32_t>::max();

// The sets of `sets` over customers 0..n-1, each in increasing order, listed
// in the order of their smallest member.
std::vector<std::vector<std::uint32_t>> groupsOf(UnionFind& sets, std::uint32_t n) {
  std::vector<std::vector<std::uint32_t>> groups;
  std::vector<std::uint32_t> groupOfRoot(n, kNoCustomer);
  for (std::uint32_t c = 0; c < n; ++c) {
    const std::uint32_t r = sets.find(c);
    if (groupOfRoot[r] == kNoCustomer) {
      groupOfRoot[r] = static_cast<std::uint32_t>(groups.size());
      groups.emplace_back();
    }
    groups[groupOfRoot[r]].push_back(c);
  }
  return groups;
}

UnionFind unitedBy(const std::vector<CustomerClustering::Edge>& edges, std::uint32_t n) {
  UnionFind sets(n);
  for (const CustomerClustering::Edge& e : edges) sets.unite(e.from, e.to);
  return sets;
}

}  // namespace customer_clustering_detail

void CustomerClustering::build(const VrpModel& model) {
  using customer_clustering_detail::kNoCustomer;
  const std::uint32_t n = model.nbCustomers();
  customerCount = n;
  clusterOf.assign(n, -1);
  clusters.clear();

  // Undirected edges from the cheaper direction of every pair.
  std::vector<Edge> edges;
  edges.reserve(static_cast<std::size_t>(n) * (n > 0 ? n - 1 : 0) / 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = i + 1; j < n; ++j) {
      const double a = minArcCost(model, i, j);
      const double b = minArcCost(model, j, i);
      if (a <= b)
        edges.push_back({i, j, a});
      else
        edges.push_back({j, i, b});
    }
  }

  const Edge noEdge{kNoCustomer, kNoCustomer, std::numeric_limits<double>::infinity()};
  std::vector<Edge> nearest(n, noEdge);
  for (const Edge& e : edges) {
    if (e.weight < nearest[e.from].weight) nearest[e.from] = e;
    if (e.weight < nearest[e.to].weight) nearest[e.to] = e;
  }

  // Kruskal.
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.weight < y.weight; });
  std::vector<Edge> tree;
  UnionFind sets(n);
  for (const Edge& e : edges) {
    if (n == 0 || tree.size() + 1 >= n) break;
    if (sets.find(e.from) == sets.find(e.to)) continue;
    tree.push_back(e);
    sets.unite(e.from, e.to);
  }

  // Cut the edges much heavier than the tree's mean.
  std::vector<Edge> shortEdges;
  if (!tree.empty()) {
    const double m = static_cast<double>(tree.size());
    double sum = 0.0;
    double sumSquares = 0.0;
    for (const Edge& e : tree) {
      sum += e.weight;
      sumSquares += e.weight * e.weight;
    }
    const double mean = sum / m;
    const double variance = sumSquares / m - mean * mean;
    // Equal weights can give a variance rounded below zero (its square
    // root NaN) or a mean rounded below the weights: either would cut
    // every edge, though none is longer than the others.
    const double threshold =
        variance > 0.0 ? mean + 1.5 * std::sqrt(variance) : std::numeric_limits<double>::infinity();
    for (const Edge& e : tree)
      if (e.weight <= threshold) shortEdges.push_back(e);
  }
  refine(shortEdges, nearest);
}

void CustomerClustering::refine(const std::vector<Edge>& edges, const std::vector<Edge>& nearest) {
  using customer_clustering_detail::groupsOf;
  using customer_clustering_detail::kNoCustomer;
  using customer_clustering_detail::unitedBy;
  const std::uint32_t n = customerCount;
  UnionFind sets = unitedBy(edges, n);
  std::vector<std::vector<std::uint32_t>> groups = groupsOf(sets, n);

  // ceil(0.4 n) on integers.
  const std::uint32_t limit = static_cast<std::uint32_t>((4ull * n + 9) / 10);
  const bool anyLarge = std::any_of(groups.begin(), groups.end(),
                                    [limit](const std::vector<std::uint32_t>& g) { return g.size() >= limit; });
  if (anyLarge && limit > 0) {
    std::vector<char> kept(edges.size(), 1);
    std::vector<std::uint32_t> groupOf(n, 0);
    for (std::uint32_t g = 0; g < groups.size(); ++g)
      for (const std::uint32_t c : groups[g]) groupOf[c] = g;
    for (std::uint32_t g = 0; g < groups.size(); ++g) {
      if (groups[g].size() < limit) continue;
      std::vector<std::size_t> inside;
      for (std::size_t k = 0; k < edges.size(); ++k)
        if (groupOf[edges[k].from] == g && groupOf[edges[k].to] == g) inside.push_back(k);
      const std::size_t removed = std::min<std::size_t>(groups[g].size() / limit, inside.size());
      std::stable_sort(inside.begin(), inside.end(),
                       [&edges](std::size_t x, std::size_t y) { return edges[x].weight > edges[y].weight; });
      for (std::size_t k = 0; k < removed; ++k) kept[inside[k]] = 0;
    }
    std::vector<Edge> remaining;
    for (std::size_t k = 0; k < edges.size(); ++k)
      if (kept[k] != 0) remaining.push_back(edges[k]);
    sets = unitedBy(remaining, n);
    groups = groupsOf(sets, n);
  }

  // A lone customer joins the group of its nearest neighbour.
  for (const std::vector<std::uint32_t>& g : groups) {
    if (g.size() != 1) continue;
    const Edge& e = nearest[g.front()];
    if (e.from != kNoCustomer && e.to != kNoCustomer) sets.unite(e.from, e.to);
  }

  clusters = groupsOf(sets, n);
  clusterOf.assign(n, -1);
  for (std::size_t k = 0; k < clusters.size(); ++k)
    for (const std::uint32_t c : clusters[k]) clusterOf[c] = static_cast<std::int32_t>(k);
}

}  // namespace vorlan
