// Groups the customers of a routing model into clusters: the sets on which
// the branch-cut-price tree adds its first capacity cuts and on which it
// branches over the flow inside a cluster and between clusters.
//
// A minimum spanning tree of the customers (edge weight: the cheaper
// direction of the cheapest arc over the truck types) is cut at its long
// edges (heavier than mean + 1.5 standard deviations of the tree's
// weights). Groups of at least ceil(0.4 n) customers are split further by
// removing |G| / limit of their heaviest internal edges, and every customer
// left alone is attached to its nearest neighbour, so a cluster of one
// customer exists only when n is 1.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class VrpModel;

class CustomerClustering {
public:
  // An undirected customer pair with its weight; from = to = -1 (as
  // uint32) and weight +infinity for "no edge".
  struct Edge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    double weight = 0.0;
  };

  // Fills every field from the model's customers 0..n-1 (costs read through
  // the cheapest arc over the truck types).
  void build(const VrpModel& model);

  // The clusters of the graph over customerCount customers made of
  // `edges`, with large groups split and singletons attached through
  // nearest[c] (the lightest edge touching c, or the "no edge" record).
  // customerCount must be set first. Fills clusters and clusterOf.
  void refine(const std::vector<Edge>& edges, const std::vector<Edge>& nearest);

  // n, the model's customer count.
  std::uint32_t customerCount = 0;
  // The cluster index of each customer; -1 until built.
  std::vector<std::int32_t> clusterOf;
  // Member lists, each increasing; the clusters are numbered in the order
  // of their smallest member, so the cluster of customer 0 is cluster 0.
  std::vector<std::vector<std::uint32_t>> clusters;
};

}  // namespace vorlan
