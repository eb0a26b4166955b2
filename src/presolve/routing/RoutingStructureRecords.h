// The records a routing structure keeps of the constraints and costs the
// model attaches to its fleet: truck loads, cumulated loads along a route,
// distances between customers and to and from the depot, time windows and
// the number of trucks used. They are built from the matches of the
// routing structure rules, one record per group of matches (the grouping
// and the acceptance tests are the gathering's), and read by the fleet
// formulations of the linearization.
//
// A truck is identified by the model expression index of its list. Values
// that may differ from truck to truck are kept in a TruckTable: one entry
// under key 0 when every truck has the same value, one entry per truck
// otherwise.
//
// Also here: the readers of constant arrays (a compact_array through its
// data set, any other node through its coefficient list) and the checks by
// which the gathering accepts an array, a matrix or a per-customer term.
// Nothing here changes the graph; the records hold node handles, valid
// until the graph is rewritten.
#pragma once

#include <cstdint>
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

// n x n values, row r being the values from customer r.
using DoubleMatrix = std::vector<std::vector<double>>;

// The values of each truck, or one shared value under key 0 (`uniform`).
template <class T>
struct TruckTable {
  std::map<std::int32_t, T> entries;
  bool uniform = false;
};

// The value at customer i of a vector table (at (i, j) of a matrix table):
// the entry under key 0 of a uniform table, else the largest value over
// all trucks (-inf for a table without entries). A uniform table without
// an entry under key 0 throws std::out_of_range "invalid map<K, T> key".
double tableValue(const TruckTable<std::vector<double>>& table, std::uint32_t i);
double tableValue(const TruckTable<DoubleMatrix>& table, std::uint32_t i, std::uint32_t j);

// The load of each truck under one demand array.
struct CapacityInfo {
  std::uint32_t index = 0;  // node index of the demand array
  std::vector<PNode> truckConstraints;  // the load sum of each list, in match order
  std::vector<double> demands;
  TruckTable<double> capacity;  // upper bounds of the load sums
  TruckTable<double> minLoad;   // lower bounds of the load sums
};

// A bound on the running load along each route (signed load changes: a
// pickup adds, a delivery removes).
struct IncrementalCapacityInfo {
  std::uint32_t index = 0;
  std::vector<PNode> truckConstraints;
  std::vector<double> deltas;
  double maxLoad = 0.0;
  double minLoad = 0.0;
};

// A sum of the distances travelled between customers by each truck.
struct CustomerDistanceInfo {
  PNode node;
  std::vector<PNode> truckTerms;  // the list_adj_sum of each truck
  TruckTable<DoubleMatrix> distances;
};

// A sum of the legs from and to the depot of each truck.
struct DepotDistanceInfo {
  PNode node;
  std::vector<PNode> truckTerms;
  TruckTable<std::vector<double>> fromDepot;
  TruckTable<std::vector<double>> toDepot;
};

// A sum of the lateness of the trucks' visits and returns.
struct TimeWindowInfo {
  std::uint32_t index = 0;
  PNode node;
  std::vector<PNode> truckTerms;   // the customer lateness sum of each truck
  std::vector<PNode> returnTerms;  // the return lateness of each truck
  double startTime = 0.0;          // routes leave the depot then
  double depotDueTime = 0.0;
  std::vector<double> readyTimes;
  std::vector<double> dueTimes;
  std::vector<double> serviceTimes;
  TruckTable<DoubleMatrix> travelTimes;
  TruckTable<std::vector<double>> toDepotTimes;
  TruckTable<std::vector<double>> fromDepotTimes;
  bool hasDepotDue = false;
  bool hasLateness = false;
  bool hardDueTimes = false;  // the sum is fixed to 0 and holds every term
  // The latest service start of each customer, then the latest return.
  std::vector<double> latestStarts;
};

// Constraints on pairs of customers (same truck, or precedences): the
// constraint nodes and the customer pairs, in pair order.
struct CustomerPairConstraints {
  std::vector<PNode> constraints;
  std::set<std::pair<std::int64_t, std::int64_t>> pairs;
};

// The position of a customer in its route.
struct PositionExpr {
  PNode expression;
  std::int64_t customer = 0;
};

// One fleet: the lists of a partition, one per truck, over n customers,
// with what the model attaches to it.
struct RoutingProblemData {
  std::int32_t index = -1;
  std::uint32_t nbCustomers = 0;
  std::uint32_t nbTrucks = 0;
  std::vector<PNode> lists;
  PNode partitionNode;
  std::vector<Int64Interval> customerPositionRanges;
  Int64Interval listSizeRange;
  std::vector<CapacityInfo> capacityConstraints;
  std::vector<IncrementalCapacityInfo> incrementalCapacities;
  std::vector<TimeWindowInfo> timeWindows;
  std::vector<CustomerDistanceInfo> customerDistances;
  std::vector<DepotDistanceInfo> depotDistances;
  CustomerPairConstraints sameTruckPairs;
  CustomerPairConstraints precedences;
  std::vector<PositionExpr> positionExprs;
  bool hasNbTrucksUsed = false;
  PNode nbTrucksUsedSum;
  std::vector<PNode> nbTrucksUsedTerms;
  double nbTrucksUsedCoef = 0.0;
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

// --- Per-customer terms ---
// constant + array[i] for i < n, or n copies of the constant.
std::vector<double> expandTerm(const ConstantOrArrayTerm& term, std::uint32_t n);
// Exactly one has an array, or the constants differ (NaN differs from
// everything), or the arrays are different nodes.
bool termsDiffer(const ConstantOrArrayTerm& a, const ConstantOrArrayTerm& b);
// An array of at least n values (or none), the constant and the first n
// array values finite, and every value of the term non-negative (the
// constant alone without array).
bool isValidTerm(const ConstantOrArrayTerm& term, std::uint32_t n);

// --- Per-truck tables; keys[m] is the list model index of match m ---
// A later match of a key replaces an earlier one in a non-uniform table.
//
// Uniform when every value equals the first (a NaN never does).
TruckTable<double> doubleTable(std::span<const double> values, std::span<const std::int32_t> keys);
// Uniform when every node is the same node.
TruckTable<std::vector<double>> arrayTable(std::span<const PNode> arrayNodes, std::span<const std::int32_t> keys,
                                           std::uint32_t n);
TruckTable<DoubleMatrix> matrixTable(std::span<const PNode> matrixNodes, std::span<const std::int32_t> keys,
                                     std::uint32_t n);
// Uniform when no term differs from the first.
TruckTable<std::vector<double>> termTable(std::span<const ConstantOrArrayTerm> terms,
                                          std::span<const std::int32_t> keys, std::uint32_t n);

// --- Builders: one record per group of matches ---
// n is the domain size of the first match's list. A call without matches
// appends nothing.
void buildCapacityInfo(RoutingProblemData& structure, std::uint32_t demandArrayIndex,
                       std::span<const CapacityMatch> capacityMatches);
// Replaces the number-of-trucks-used fields: the sum, the count tests of
// the matches in order and the coefficient of each test in the sum.
void setNbTrucksUsed(RoutingProblemData& structure, PNode sumNode, double coefficient,
                     std::span<const NbTrucksUsedMatch> nbTrucksUsedMatches);
void buildCustomerDistanceInfo(RoutingProblemData& structure, PNode sumNode,
                               std::span<const CustomerDistanceMatch> distanceMatches);
// An absent leg gives zeros.
void buildDepotDistanceInfo(RoutingProblemData& structure, PNode sumNode,
                            std::span<const DepotDistanceMatch> depotMatches);
// Either group may be empty: the ready, service, travel and from-depot
// times come from the customer lateness matches when there are any.
void buildTimeWindowInfo(RoutingProblemData& structure, PNode timeWindowNode,
                         std::span<const CustomerLatenessMatch> customerLatenessMatches,
                         std::span<const ReturnLatenessMatch> returnLatenessMatches);

// The least running load of a route with load changes `deltas`: a pickup
// u and its later delivery v (a precedence pair, visited in pair order)
// cancel out as far as they can, then the remaining negative changes are
// summed; never below `lowerLimit` (-inf when the constraint has none).
// Pairs naming a customer outside the deltas are skipped.
double incrementalMinLoad(std::span<const double> deltas,
                          const std::set<std::pair<std::int64_t, std::int64_t>>& precedencePairs, double lowerLimit);

// A bound on the running load along each route: `index` is the low 32
// bits of `key`, the load changes the first n values of the first match's
// demand array, the upper limit its capacity; the least load is
// incrementalMinLoad of the changes under the structure's precedences and
// the first match's lower limit.
void buildIncrementalCapacityInfo(RoutingProblemData& structure, std::uint64_t key,
                                  std::span<const IncrementalCapacityMatch> incrementalCapacityMatches);

// The latest service start of each customer and, last, the latest return
// to the depot, from the horizon that no route can exceed: the latest
// first start B, plus every service time, plus the longest leg out of
// every customer. Under hard due times a customer's start is also capped
// by its due time less its service, the return by the depot due time.
std::vector<double> latestStartTimes(const TimeWindowInfo& info, std::uint32_t n);

}  // namespace vorlan
