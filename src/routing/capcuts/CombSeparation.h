// Separation of comb inequalities on the support graph of a fractional
// vehicle-routing solution.
//
// A comb is a customer set H (the handle) and an odd number t >= 3 of teeth
// T_1..T_t crossing it; every feasible set of routes satisfies
//   x(delta(H)) + sum_j x(delta(T_j)) >= 1 + sum_j (k(T_j cap H) + k(T_j \ H) + k(T_j))
// when the sum on the right is odd (see CombTeeth.h for why). The search
// shrinks the support graph, takes handle candidates from its structure
// (merging by values near one half, and blocks), picks two-node teeth along
// the handle's boundary, grows every tooth greedily and estimates the
// violation on the shrunk graph; a comb that looks violated is checked
// exactly on the customers. Only when that finds nothing do handles and
// teeth come from a blossom search over a Gomory-Hu tree.
//
// All arrays are 1-based (element 0 unused); every call allocates and frees
// its own working memory.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

struct CutPool;
struct NodeListTable;

// Comb separation for one truck capacity.
//
// n customers with demands[1..n] and capacity Q; minimumRouteLoad is the
// least load a route can carry (the total demand minus (v - 1) Q for a
// model of v vehicles, the total demand when v is 0); m support edges
// tails[1..m] - heads[1..m] (customers 1..n or the depot n + 1) with
// values[1..m]. Appends at most maxCuts violated combs to newCuts, each a
// record (107, t, |H|, handle customers, extension size, extension, rhs):
// positions 1..t of the extension list give where tooth j's nodes begin in
// that list, the teeth follow (the depot n + 1 may be in a tooth), and rhs
// is the right-hand side of x(delta(H)) + sum x(delta(T)) >= rhs. Every
// record is violated by more than `tolerance`; *largestViolation is the
// largest violation found (0 when none). A capacity that is not positive
// separates nothing; negative or non-finite demands and edge values throw
// std::invalid_argument.
void COMB_Separate(std::int32_t n, const double* demands, double capacity, double minimumRouteLoad, std::int32_t m,
                   const std::int32_t* tails, const std::int32_t* heads, const double* values, std::int32_t maxCuts,
                   double tolerance, double* largestViolation, CutPool* newCuts);

// The comb search on a support graph and matrix (GRAPH_SupportGraph) with
// demands and capacity in the units the vehicle counts are exact in.
void COMB_Search(const NodeListTable* supportGraph, std::int32_t n, double capacity, const double* demands,
                 double minimumRouteLoad, double* const* supportMatrix, std::int32_t maxCuts, double tolerance,
                 double* largestViolation, CutPool* newCuts);

// The shrunk graph of the comb search: super nodes 1..S, the last (S) the
// depot alone.
struct CombShrinkResult {
  std::int32_t superNodes = 0;                     // S
  std::vector<std::int32_t> superNodeOf;           // 1..n + 1
  std::vector<double> demands;                     // w[1..S], 0 for the depot
  std::vector<double> boundary;                    // x(delta(v)), 1..S
  std::vector<std::vector<double>> shrunk;         // Y[v][u] between, Y[v][v] inside, 1..S
  std::vector<std::vector<std::int32_t>> members;  // 1..S; members[S] = {n + 1}
};

// Shrinks customers, round after round, by two rules on the components of
// a merge graph: the first pair of components of value one between them
// whose sum to some third component l is one, and otherwise the first
// triangle of value two whose sum to some fourth component l is one. The
// depot never joins; it may be l only when it is tight (depotTight) and the
// merged demand is below minimumRouteLoad. Values are compared within
// `tolerance`.
void COMB_Shrink(const NodeListTable* supportGraph, std::int32_t n, const double* demands, double minimumRouteLoad,
                 bool depotTight, double* const* supportMatrix, double tolerance, CombShrinkResult* result);

// Handle candidates over customer super nodes 1..s: the super-graph edges
// between them ordered by |Y - 1/2| ascending; a merging pass gives every
// group of more than two nodes formed by joining the ends of the next edge
// (in node order), then a block pass adds each edge to a growing graph and
// takes its first block of more than two nodes holding both ends, unless
// that set was stored already. Rows 1..*count of `handles` (created by the
// caller with at least `limit` rows) get the sets, each with the sum of its
// members as signature; at most `limit` are stored.
void COMB_Handles(const NodeListTable* superGraph, std::int32_t s, const double* const* shrunk, NodeListTable* handles,
                  std::int32_t limit, std::int32_t* count);

}  // namespace vorlan
