// A cheap lower bound on the routing cost, computed before the root of the
// branch-cut-price tree: a Lagrangian relaxation of the routing problem to
// a K-forest problem.
//
// A solution with K routes uses K arcs leaving the depot, K arcs entering
// it and n - K customer arcs forming a spanning forest of K trees over the
// customers. Dropping everything else (degrees, capacities) leaves a
// problem that Kruskal's algorithm solves exactly for every K at once: the
// forest of K trees is the prefix of the scan at which K components remain,
// completed by the K cheapest departure and the K cheapest return arcs.
// The constraints "every customer entered once and left once" and "a set S
// needing k(S) trucks is entered and left at least k(S) times" are priced
// into the arc costs with multipliers, adjusted by subgradient steps on the
// Volgenant-Jonker schedule (Volgenant and Jonker, "A branch and bound
// algorithm for the symmetric traveling salesman problem based on the
// 1-tree relaxation", EJOR 9, 1982). Capacity sets are the forest's
// components that the depot arcs do not serve often enough. Every
// evaluation with any multipliers is a valid bound (the capacity
// multipliers are kept non-positive); the best one is returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vorlan {

class VrpModel;
class VrpCallback;

// The arc costs the bound relaxes: nodes 0..n-1 are the customers, n the
// depot; +infinity for an arc no route can use.
class VrpArcCostOracle {
public:
  virtual ~VrpArcCostOracle() = default;
  virtual double arcCostWithLateness(std::uint32_t from, std::uint32_t to) const = 0;
};

struct ForestArc {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  double cost = 0.0;
};

struct ForestSolution {
  // Every customer arc the scan took; the first arcCount form the forest of
  // the recorded number of trees.
  std::vector<ForestArc> arcs;
  double value = 0.0;
  std::uint32_t arcCount = 0;
  std::uint32_t vehicles = 0;
};

// A view of a vector of arcs in increasing (cost, to, from) order that
// sorts the vector in place only as far as the ranks asked for: an
// incremental quicksort whose pending right parts wait on a stack. Ranks
// must be asked in increasing order 0, 1, 2, ...; the order is total on
// distinct arcs, so what at() returns does not depend on the pivots.
class LazySortedArcs {
public:
  explicit LazySortedArcs(std::vector<ForestArc>& arcs);
  // The arc of rank j (j below the vector's size, j not below the last
  // rank asked).
  const ForestArc& at(std::size_t j);

private:
  std::uint32_t nextRandom() noexcept;
  std::vector<ForestArc>& arcs_;
  // Ends (exclusive) of the unsorted parts above the sorted prefix, the
  // nearest on top; the sorted prefix ends at sortedEnd_.
  std::vector<std::size_t> pending_;
  std::size_t sortedEnd_ = 0;
  std::uint32_t seed_ = 1;
};

class VrpLagrangianBound {
public:
  // nodeCount = n + 1; depot = n. minVehicles and maxVehicles bound the K
  // tried. Builds the arc lists (costs are re-read at every evaluation).
  VrpLagrangianBound(const VrpArcCostOracle& owner, const VrpModel& model, std::uint32_t nodeCount,
                     std::uint32_t minVehicles, std::uint32_t maxVehicles);

  // The best bound over the subgradient iterations; -infinity when the
  // first evaluation fails (stopped), the first evaluation's value when a
  // later one is stopped; +infinity when no forest of at most maxVehicles
  // trees avoids the +infinity arcs.
  double run();

  void buildArcs();
  void resetMultipliers();
  void resetGroups();
  // (Lagrangian value, ok): ok is false when the forest solve was stopped.
  std::pair<double, bool> evaluate();
  // The cheapest K-forest for the best K in [minVehicles, maxVehicles]
  // (K = maxVehicles preferred at equal value), under the current costs.
  std::pair<ForestSolution, bool> solveForest();

  const VrpArcCostOracle& owner;
  const VrpModel& model;
  std::uint32_t nodeCount = 0;
  std::uint32_t depot = 0;
  std::uint32_t minVehicles = 0;
  std::uint32_t maxVehicles = 0;
  std::uint32_t maxIterations = 45;
  bool stopRequested = false;
  // Polled during the forest solve; a callback may set stopRequested.
  std::vector<VrpCallback*> tickCallbacks;
  std::vector<ForestArc> customerArcs;   // every ordered customer pair
  std::vector<ForestArc> departureArcs;  // depot -> every customer
  std::vector<ForestArc> returnArcs;     // every customer -> depot
  std::vector<double> inMultipliers;     // per node; the depot's stays 0
  std::vector<double> outMultipliers;
  std::vector<std::int32_t> inDegree;
  std::vector<std::int32_t> outDegree;
  std::vector<std::int32_t> previousInDegree;
  std::vector<std::int32_t> previousOutDegree;
  // Per capacity group g (a customer set S_g): k(S_g), the counts of the
  // arcs entering and leaving S_g in the last and the previous evaluation,
  // and its multipliers (never positive).
  std::vector<std::int32_t> groupTarget;
  std::vector<std::int32_t> enterCount;
  std::vector<std::int32_t> leaveCount;
  std::vector<std::int32_t> previousEnterCount;
  std::vector<std::int32_t> previousLeaveCount;
  std::vector<double> enterMultiplier;
  std::vector<double> leaveMultiplier;
  // arcGroups[a * nodeCount + b]: the groups g with a in S_g and b outside.
  std::vector<std::vector<std::uint32_t>> arcGroups;

  // The multiplier-adjusted cost of arc (a, b) for the arc cost `cost`.
  double lagrangianCost(std::uint32_t a, std::uint32_t b, double cost) const;

private:
  // The owner's cost of every arc (a * nodeCount + b), read once: the arc
  // lists are reordered by the sorts and their costs rewritten at every
  // evaluation.
  std::vector<double> baseCost_;
};

}  // namespace vorlan
