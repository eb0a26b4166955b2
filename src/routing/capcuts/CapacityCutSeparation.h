// Separation of rounded capacity inequalities on the support graph of a
// fractional vehicle-routing solution.
//
// For a customer set S with vehicle count k(S) (the number of trucks of
// capacity Q its demand needs, see SET_VehicleCount), every feasible set of
// routes satisfies x(E(S)) <= |S| - k(S). Given the support values x on
// undirected edges between customers 1..n and the depot n + 1, the
// separation first cuts off overloaded connected components; when there are
// none it checks integrality, shrinks the support graph (edges of value
// one, pairs, triangles and tight earlier cuts become super nodes) and runs
// the set heuristics of CapacitySetHeuristics.h on the shrunk graph. Every
// set they return is checked exactly on the unshrunk graph before it
// becomes a cut.
//
// All arrays are 1-based (element 0 unused); every call allocates and frees
// its own working memory.
#pragma once

#include <cstdint>

namespace vorlan {

struct CutPool;
struct NodeListTable;

// Rounded capacity separation for one truck capacity.
//
// n customers with demands[1..n] and capacity Q; m support edges
// tails[1..m] - heads[1..m] (customers 1..n or the depot n + 1) with
// values[1..m]. earlierCuts (read only, may be null) holds cuts found
// before; its rounded-capacity records seed the shrinking and the pool-set
// search. At most about maxCuts sets are examined by the heuristics.
//
// Appends to newCuts (created by the caller) a record of type 103, key 0,
// node list = the customers of S ascending, right-hand side |S| - k(S) for
// every violated set found (violation at least violationTolerance for the
// heuristic sets, at least 0.01 for the component cuts). On return
// *integralAndFeasible is 1 when every support value is integral within
// integralityTolerance and no component is overloaded (the solution is a
// set of capacity-feasible routes), 0 otherwise; *largestViolation is the
// largest violation of a checked set, never below 0. A capacity that is not
// positive admits no vehicle count: nothing is separated and the flag stays
// 0.
void RCC_Separate(std::int32_t n, const double* demands, double capacity, std::int32_t m,
                  const std::int32_t* tails, const std::int32_t* heads, const double* values,
                  const CutPool* earlierCuts, std::int32_t maxCuts, double integralityTolerance,
                  double violationTolerance, unsigned char* integralAndFeasible, double* largestViolation,
                  CutPool* newCuts);

// Cuts from the connected components of the customers (the support graph
// without the depot): an overloaded component, the complement of a
// component, and the union of the components not attached to the depot.
// Appends them to newCuts and returns their number. The depot's list of the
// support graph is emptied during the call and restored.
std::int32_t RCC_ComponentCuts(NodeListTable* supportGraph, std::int32_t n, const double* demands,
                               double capacity, double** supportMatrix, CutPool* newCuts);

// Shrinks the support graph: customers joined by edges of value about one,
// open super-node pairs of value about one, the first open triangle of
// value about two and tight earlier sets (tightSets rows 1..tightCount, may
// be null with count 0) are merged, round after round, until no rule
// applies. Out: *superNodeCount = C customer super nodes; shrunkMatrix
// (rows and columns 1..C + 1, allocated by the caller with n + 2 of each)
// with Y[c][c] the value inside c and Y[c][e] the value between c and e;
// shrunkGraph rows 1..C + 1 (C + 1 the depot) listing the neighbours of
// value at least 0.0001 ascending; members rows 1..C the customers of each
// super node and row C + 1 the depot n + 1. Both out tables are created by
// the caller with n + 1 rows.
void RCC_Shrink(NodeListTable* supportGraph, std::int32_t n, double** supportMatrix, double** shrunkMatrix,
                NodeListTable* tightSets, std::int32_t tightCount, NodeListTable* shrunkGraph,
                NodeListTable* members, std::int32_t* superNodeCount);

}  // namespace vorlan
