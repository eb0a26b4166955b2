// The records a routing problem keeps of the constraints and costs the
// model attaches to its routes: sums of per-item arrays (loads), cumulated
// loads along a route, distances between items and to and from the depot,
// time windows, the used-route count, same-route pairs, precedences and
// positions. The descriptors are built from the matches of the routing
// rules, one per group of matches (the grouping and the acceptance tests
// are the collectors' of RoutingDetection), and read by the fleet
// formulations of the linearization.
//
// A route is identified by the model expression index of its list. Data
// that may differ from route to route are kept in a FleetData: one entry
// under key 0 when every route has the same data, one entry per route
// otherwise.
//
// Also here: the readers of constant arrays (a compact_array through its
// data set, any other node through its coefficient list) and the checks by
// which the collectors accept an array, a matrix or a per-item term.
// Nothing here changes the graph; the records hold node handles, valid
// until the graph is rewritten.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/routing/LatenessRules.h"
#include "presolve/routing/PermutationRules.h"
#include "presolve/routing/RoutingStructureRules.h"

namespace vorlan {

class RoutingNodeWalk;

// n x n values, row r being the values from item r.
using DoubleMatrix = std::vector<std::vector<double>>;

// Per-route data: the data of each route under the model expression index
// of its list, or, when every route has the same data, that data once
// under key 0 (`uniform`).
template <class T>
struct FleetData {
  std::map<std::uint32_t, T> entries;
  bool uniform = false;
};

// The least (largest) value at item i of the routes' arrays (at (row,
// column) of their matrices): the entry under key 0 of uniform data, else
// the minimum (maximum) over all entries, +inf (-inf) without entries; a
// NaN entry never replaces the running value. Uniform data without an
// entry under key 0 throws std::out_of_range "invalid map<K, T> key".
double minOverRouteClasses(const FleetData<std::vector<double>>& data, std::uint32_t i);
double maxOverRouteClasses(const FleetData<std::vector<double>>& data, std::uint32_t i);
double minOverRouteClasses(const FleetData<DoubleMatrix>& data, std::uint32_t row, std::uint32_t column);
double maxOverRouteClasses(const FleetData<DoubleMatrix>& data, std::uint32_t row, std::uint32_t column);

// The sums over the routes of one constant per-item array (the load of a
// route): one sum node per route, their bounds as the route's limits.
struct ItemSumDescriptor {
  std::uint32_t arrayIndex = 0;       // node index of the array
  std::vector<PNode> sumNodes;         // in match order
  std::vector<std::uint32_t> routeKeys;  // the list's model expression index, per sum node
  std::vector<double> itemValues;      // the first n values of the array
  FleetData<double> upperBounds;
  FleetData<double> lowerBounds;
};

// A bound on the running load along each route (signed load changes: a
// pickup adds, a delivery removes).
struct IncrementalCapacityRecord {
  std::uint32_t demandsIndex = 0;  // node index of the demand array
  std::vector<PNode> constraintNodes;
  std::vector<double> deltas;
  double maxLoad = 0.0;
  double minLoad = 0.0;
};

// A sum of the distances travelled between consecutive items of every
// route.
struct ArcDistanceDescriptor {
  PNode sumNode;
  std::vector<PNode> terms;  // the list_adj_sum of each route
  FleetData<DoubleMatrix> distances;
};

// A sum of the legs from and to the depot of every route.
struct DepotDistanceDescriptor {
  PNode sumNode;
  std::vector<PNode> terms;
  FleetData<std::vector<double>> fromDepot;
  FleetData<std::vector<double>> toDepot;
};

// A sum of the lateness of the routes' visits and returns.
struct TimeWindowDescriptor {
  PNode sumNode;
  std::vector<PNode> latenessTerms;  // the item lateness sum of each route
  std::vector<PNode> returnTerms;    // the return lateness of each route
  double startTime = 0.0;            // routes leave the depot then
  double depotDueTime = 0.0;
  std::vector<double> readyTimes;
  std::vector<double> dueTimes;
  std::vector<double> serviceTimes;
  FleetData<DoubleMatrix> travelTimes;
  FleetData<std::vector<double>> toDepotTimes;
  FleetData<std::vector<double>> fromDepotTimes;
  bool hasDepotDue = false;
  bool hasLateness = false;
  bool hardDueTimes = false;  // the sum is fixed to 0 and holds every term
  // The latest service start of each item, then the latest return.
  std::vector<double> latestStarts;
};

// The position of an item in its route.
struct PositionRecord {
  PNode position;  // the index_of node
  std::int64_t item = 0;
};

// One routing problem: the K lists of a collection family that a partition
// spreads over n items, one list per route, with what the model attaches
// to it.
struct RoutingProblemData {
  std::uint32_t id = 0;
  std::vector<ItemSumDescriptor> itemSums;
  std::vector<ArcDistanceDescriptor> arcDistances;
  std::vector<DepotDistanceDescriptor> depotDistances;
  std::vector<TimeWindowDescriptor> timeWindows;
  std::vector<IncrementalCapacityRecord> incrementalCapacities;
  std::vector<PNode> sameRouteConstraints;
  std::set<std::pair<std::int64_t, std::int64_t>> sameRoutePairs;  // (min, max)
  std::vector<PNode> precedenceConstraints;
  std::set<std::pair<std::int64_t, std::int64_t>> precedencePairs;  // (before, after)
  std::vector<PositionRecord> positions;
  std::uint32_t nbRoutes = 0;  // K
  std::vector<std::int32_t> listExpressionIndices;  // per list, in family order
  std::map<std::uint32_t, std::uint32_t> listPositions;  // list node index -> position in the family
  // The used-route term: a sum of the indicators that a route is not
  // empty, each with coefficient usedRouteCoef.
  PNode usedRouteSum;
  std::vector<PNode> usedRouteIndicators;
  double usedRouteCoef = std::numeric_limits<double>::quiet_NaN();
  std::vector<Int64Interval> positionIntervals;  // per item; empty: no position possible
  Int64Interval countRange = Int64Interval::empty();  // the range of the list sizes
  PNode rootNode;  // the partition
  std::vector<PNode> lists;
  std::uint32_t nbItems = 0;  // n
  bool hasUsedRouteTerm = false;

  // Whether the homogeneous formulation may take the problem: the data of
  // every descriptor are uniform, an item sum is a free-standing node
  // (no parent, neither constraint nor objective), and the walks from the
  // recorded terms and from the operands of the recorded constraints meet
  // no node the routing does not imply (RoutingHomogeneity.h). The lists
  // stop the walks.
  bool fitsHomogeneousReformulation(RoutingNodeWalk& walk) const;
};

// --- Readers and checks of constant arrays ---
// Values 0 to n - 1 of the node (n zeros for the null node; positions past
// the node's values read as 0).
std::vector<double> arrayValues(PNode node, std::uint32_t n);
// Row r is arrayValues of operand r (zeros for the null node and for rows
// past the node's operands).
DoubleMatrix matrixValues(PNode node, std::uint32_t n);
// The node holds at least n values and its first n are finite (the null
// node holds none).
bool isFiniteArray(PNode node, std::uint32_t n);
// As isFiniteArray, and none of the first n values is negative.
bool isNonNegativeArray(PNode node, std::uint32_t n);
// At least n rows, each of the first n passing isNonNegativeArray(row, n).
bool isNonNegativeMatrix(PNode node, std::uint32_t n);

// --- Per-item terms ---
// constant + array[i] for i < n, or n copies of the constant.
std::vector<double> expandTerm(const ItemValueTerm& term, std::uint32_t n);
// Exactly one has an array, or the constants differ (NaN differs from
// everything), or the arrays do not compute the same values.
bool termsDiffer(const ItemValueTerm& a, const ItemValueTerm& b);
// An array of at least n values (or none), the constant and the first n
// array values finite, and every value of the term non-negative (the
// constant alone without array).
bool isValidTerm(const ItemValueTerm& term, std::uint32_t n);

// --- Per-route data; keys[m] is the list model expression index of match m ---
// A later match of a key replaces an earlier one in non-uniform data.
//
// Uniform when every value equals the first (a NaN never does).
FleetData<double> doubleTable(std::span<const double> values, std::span<const std::uint32_t> keys);
// Uniform when every node is the same node.
FleetData<std::vector<double>> arrayTable(std::span<const PNode> arrayNodes, std::span<const std::uint32_t> keys,
                                          std::uint32_t n);
FleetData<DoubleMatrix> matrixTable(std::span<const PNode> matrixNodes, std::span<const std::uint32_t> keys,
                                    std::uint32_t n);
// Uniform when no term differs from the first.
FleetData<std::vector<double>> termTable(std::span<const ItemValueTerm> terms, std::span<const std::uint32_t> keys,
                                         std::uint32_t n);

// --- Descriptor builders: one descriptor per accepted group of matches ---
// n is the domain size of the first match's list. A call without matches
// appends nothing.
//
// The sums of one array over the lists (their bounds the routes' limits).
void addItemSumDescriptor(RoutingProblemData& problem, std::uint32_t arrayIndex,
                          std::span<const CapacityMatch> itemSumMatches);
// Replaces the used-route term: the sum, the indicators of the matches in
// order and the coefficient of each indicator in the sum.
void setUsedRouteTerm(RoutingProblemData& problem, PNode sumNode, double coefficient,
                      std::span<const NbTrucksUsedMatch> usedRouteMatches);
void addArcDistanceDescriptor(RoutingProblemData& problem, PNode sumNode,
                              std::span<const CustomerDistanceMatch> arcDistanceMatches);
// An absent leg gives zeros.
void addDepotDistanceDescriptor(RoutingProblemData& problem, PNode sumNode,
                                std::span<const DepotDistanceMatch> depotMatches);
// Either group may be empty: the ready, service, travel and from-depot
// times come from the lateness-sum matches when there are any.
void addTimeWindowDescriptor(RoutingProblemData& problem, PNode sumNode,
                             std::span<const CustomerLatenessMatch> latenessSumMatches,
                             std::span<const ReturnLatenessMatch> returnLatenessMatches);

// The least running load of a route with load changes `deltas`: a pickup
// u and its later delivery v (a precedence pair, visited in pair order)
// cancel out as far as they can, then the remaining negative changes are
// summed; never below `lowerLimit` (-inf when the constraint has none).
// Pairs naming an item outside the deltas are skipped.
double incrementalMinLoad(std::span<const double> deltas,
                          const std::set<std::pair<std::int64_t, std::int64_t>>& precedencePairs, double lowerLimit);

// A bound on the running load along each route: the load changes are the
// first n values of the first match's demand array, the upper limit its
// capacity; the least load is incrementalMinLoad of the changes under the
// problem's precedences and the first match's lower limit.
void buildIncrementalCapacity(RoutingProblemData& problem, std::uint32_t demandsIndex,
                              std::span<const IncrementalCapacityMatch> incrementalCapacityMatches);

// The latest service start of each item and, last, the latest return to
// the depot, from the horizon that no route can exceed: the latest first
// start B, plus every service time, plus the longest leg out of every
// item. Under hard due times an item's start is also capped by its due
// time less its service, the return by the depot due time.
std::vector<double> latestStartTimes(const TimeWindowDescriptor& info, std::uint32_t n);

}  // namespace vorlan
