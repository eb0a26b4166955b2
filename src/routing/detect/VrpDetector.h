// The routing structure detector: finds, in the presolve graph of a closed
// model, the vehicle-routing and travelling-salesman structures the routing
// engine solves, as VrpCandidate records.
//
// Detection runs in passes over the whole graph. Each pass binds a fresh
// immediate matcher, registers its rules, runs it once so that the
// callbacks only collect match records, then visits the candidates in order
// and the records in match order, writing only into the candidates. Two
// passes create candidates (families of routes tied by a partition or
// disjoint constraint, and single lists that hold every customer); the
// later ones complete or drop them. A shape that does not fit is simply not
// recorded. The passes may rewrite nodes in place (flattening the totals
// into one weighted sum, splitting the detected terms out of an objective
// sum), always keeping every node's value.
//
// The caller holds the rounding mode toward -inf while detect() runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "routing/detect/NodeOrderedMap.h"
#include "routing/detect/VrpCandidate.h"

namespace vorlan {

class ConstantArrayStore;
class PDag;
class PDagLevels;

class VrpDetector {
public:
  // The detector of `dag` (not owned) with the limit `maxSize` on the
  // number of customers of a route family; the route records point into
  // the tables of `arrayStore` (not owned), which must outlive every
  // record and every model built from them. A null store gives the
  // detector a store of its own, whose tables die with the detector.
  VrpDetector(PDag& dag, ConstantArrayStore* arrayStore, std::uint32_t maxSize);
  ~VrpDetector();

  // Runs every pass from an empty candidate list; the outcome is
  // candidates(), in the order the routing models are built from them.
  void detect();

  const std::vector<VrpCandidate>& candidates() const noexcept { return candidates_; }
  std::vector<VrpCandidate>& candidates() noexcept { return candidates_; }
  PDag& dag() const noexcept { return *dag_; }
  ConstantArrayStore& arrayStore() const noexcept { return *arrayStore_; }
  std::uint32_t maxSize() const noexcept { return maxSize_; }

  // --- Passes, in the order detect() runs them ---
  // Reads of tables at shifted customer indices, a matrix M with the depot
  // as row and column 0 read at M[L[i - 1] + 1][L[i] + 1] along a route
  // and Y[L[p] + c], M[L[p] + c][k] or M[k][L[p] + c] at a route's ends
  // (c >= 0, c > 0 for an array), are rewritten in place as reads at
  // L[i - 1], L[i] or L[p] of tables of the detector's own (n values a
  // row), their values kept.
  void unshiftTableReads();
  // Route distances over range(0, m - 1) and reads of L[m - 1] of a list
  // whose count the presolve fixed to m, rewritten over count(L) - 1.
  void restoreFixedCounts();
  // Families of at least two lists tied by partition or disjoint, with a
  // total node adding the route distance of every list; the totals are
  // flattened into one scalar_sum each.
  void findRouteFamilies();
  // Lists that hold all their values, with a fixed-length route distance.
  void findSingleTours();
  // Single open lists whose total also adds the arc from the last element
  // back to the first become closed tours; their totals without that arc
  // are dropped.
  void findClosedTours();
  // Per route, the limit on its customers stated on count(route), kept for
  // every route when each one is tighter than the customers and the
  // capacities allow anyway.
  void findVisitLimits();
  // Per-customer arrays read at the first or last element of a route (depot
  // legs) and route-used indicators, as operands of a total.
  void findEndElementTerms();
  // count(route) operands of a sum, with their coefficients.
  void findCountTerms();
  // Sums of one per-customer array over each route, as operands of a sum.
  void findElementSumTerms();
  // The lateness of the visits along the routes (travel, ready, service and
  // due times) that the model minimizes or forces to zero, and the return
  // to the depot under its due time.
  void findTimeWindows();
  // Customers that must come before others on the same route, closed under
  // transitivity: orders over the family together with same-route
  // constraints, or orders stated on every route.
  void findPrecedences();
  // Per route, the customers its domain or not(contains(route, c))
  // constraints exclude.
  void findForbiddenCustomers();
  // Per route, the customers fixed at its first positions and at its last
  // positions, as long as the positions are contiguous.
  void findFixedRouteEnds();
  // For every candidate that is not a closed tour, splits the count of its
  // used routes out of the sum that counts them, into rewrittenNode.
  void extractUsedCounts();
  // Capacity constraints sum(x, v => w[v]) <= C with C > 0 and weights
  // w >= 0 (also sum(x, v => K), K >= 0 per customer, and the loads over
  // every customer of demand times contains), collected into
  // capacityBounds().
  void findSumCapacities();
  // Capacity constraints on the running load along a list, cum[k] <= C for
  // every position k, where cum is the array of prefix sums of weights w
  // over the list; also n per-position bounds cum[k] <= U, one for each
  // position, with the same U. Collected into capacityBounds().
  void findRunningLoadCapacities();
  // Attaches the collected bounds to every candidate that is not a closed
  // tour: one dimension per weights array that bounds every list (the
  // smallest capacity of a list wins); `runningLoad` 0 files them under
  // capacityDimensions, 1 under runningLoadCapacityDimensions.
  void attachCapacities(std::uint32_t runningLoad);
  // Keeps per candidate the total feeding the most important objective,
  // written as a sum to minimize with the signed weight of every term;
  // removes the candidates left without one.
  void selectObjectiveTotals();
  // One RouteRecord and one RouteValueRecord per route of every candidate
  // (cost tables and weights of the selected total, capacities, visit
  // limit, forbidden customers), and the value tables of the time-window
  // data. Runs after the objective selection.
  void buildRouteRecords();
  // Stable sort by objective index.
  void sortCandidates();

  // A list with its route distance sum over a distance matrix. Open: the
  // distance of the route whatever its length; fixed-length: the sum over
  // the n - 1 consecutive pairs of a list that holds all n values.
  struct RouteDistanceMatch {
    PNode routeSum;
    PNode list;
    PNode matrix;
    bool open = false;
  };
  // A capacity found for one list: the load of the list, weighted by the
  // constant array `weights` indexed by element value, is at most
  // `capacity`.
  struct CapacityBound {
    PNode list;
    double capacity = 0.0;
    PNode weights;
  };
  const std::vector<CapacityBound>& capacityBounds() const noexcept { return capacityBounds_; }

  // A partition or disjoint constraint over a collection family of lists.
  struct FamilyMatch {
    PNode constraint;
    PNode family;
    std::vector<PNode> lists;
  };

  // The lowest sum and scalar_sum nodes reachable upward, through sums
  // only, from a route distance of every list of the match (byList: the
  // open route distances of each list).
  std::vector<PNode> findTotalNodes(const FamilyMatch& match,
                                    const std::unordered_map<std::uint32_t, std::vector<RouteDistanceMatch>>& byList,
                                    const PDagLevels& levels) const;

private:
  PDag* dag_;
  std::unique_ptr<ConstantArrayStore> ownStore_;  // only when no store was given
  ConstantArrayStore* arrayStore_;
  std::uint32_t maxSize_;
  std::vector<CapacityBound> capacityBounds_;  // scratch of a collecting pass and the attaching pass after it
  std::vector<VrpCandidate> candidates_;
};

// Rewrites the sum or scalar_sum `total` in place as one flat scalar_sum:
// nested sums and scalar sums are inlined with their coefficients and
// constant parts (they stay in the graph for their other parents). The
// node's value is unchanged.
void flattenSum(PNode total);

// The distance matrix `matrix` has at least n rows of at least n constant
// values each.
bool isSquareConstantMatrix(PNode matrix, std::uint32_t n);

}  // namespace vorlan
