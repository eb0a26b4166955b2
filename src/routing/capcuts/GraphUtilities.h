// Graph and set utilities shared by the capacity-cut separation routines.
//
// Graphs are `NodeListTable`s whose primary lists are adjacency lists. The
// separation entries start from a fractional solution given as an edge list
// over customers 1..n and the depot n + 1, and turn it into a support graph
// (symmetric lists, in input order) plus a dense support matrix X. On top of
// that sit the component and block decompositions, whose row and member
// orders the separation heuristics rely on for their tie-breaks, the
// measures of the rounded capacity inequality x(E(S)) <= |S| - k(S), small
// in-place sorts and the permutation swap.
//
// All arrays are 1-based (element 0 unused).
#pragma once

#include <cstdint>

namespace vorlan {

struct NodeListTable;

// ---------------------------------------------------------------------------
// Support graph.

// Builds the support graph of m edges over nodes 1..n + 1 (customers 1..n,
// depot n + 1): *graph gets a table of n + 1 rows where, for each edge i in
// order, heads[i] is appended to row tails[i] and tails[i] to row heads[i];
// *matrix gets an (n + 2) x (n + 2) matrix (MemGetDoubleMatrix) that is 0 on
// rows and columns 1..n + 1 except X[tail][head] = X[head][tail] = value (a
// repeated edge keeps its last value and is listed twice). Throws
// std::invalid_argument for an edge end outside 1..n + 1. The caller frees
// both: LTAB_Free(graph) and MemReleaseMatrix(*matrix, n + 2).
void GRAPH_SupportGraph(std::int32_t n, std::int32_t m, const std::int32_t* tails, const std::int32_t* heads,
                        const double* values, NodeListTable** graph, double*** matrix);

// ---------------------------------------------------------------------------
// Decompositions.

// Strongly connected components of the graph over nodes 1..n (Tarjan: roots
// in node order, neighbours in list order). Each component, completed when a
// node's low link equals its number, becomes the primary list of the next
// row of `components` (rows 1, 2, ... in completion order; the table grows
// when it has too few rows), its nodes in the order they are popped from the
// node stack. Neighbours outside 1..n are ignored. On symmetric lists the
// components are the connected components. The work arrays (n + 1 elements
// each: on-stack flags, depth-first numbers, low links, node stack) are the
// caller's; any of them may be null, and is then allocated inside. Returns
// the number of components, also stored in *count when count is not null.
std::int32_t GRAPH_Components(const NodeListTable* graph, NodeListTable* components, std::int32_t* count,
                              std::int32_t n, unsigned char* onStack, std::int32_t* number, std::int32_t* low,
                              std::int32_t* nodeStack);

// Blocks (biconnected components) of the undirected graph over nodes 1..n,
// by depth-first search from roots 1..n with an edge stack. A block is
// completed after returning from a child c of v with low(c) >= number(v);
// its members are the endpoints of the popped edges in pop order (tail
// before head), then v and c when not yet present, each node once. Blocks
// are the primary lists of rows 1, 2, ... of `blocks` in completion order
// (the table grows when needed). Isolated nodes form no block. Returns the
// number of blocks, also stored in *count when count is not null.
std::int32_t GRAPH_Blocks(const NodeListTable* graph, NodeListTable* blocks, std::int32_t n, std::int32_t* count);

// ---------------------------------------------------------------------------
// Set measures of a customer set S: either flags over nodes 1..n (flags[i]
// non-zero for i in S) or, when flags is null, the list list[1..size].

// k(S): 0 when the total demand d is exactly 0, otherwise the smallest k >= 1
// with d <= k Q, found by repeated addition of Q (so integral demands and
// capacity give the exact ceiling). Callers that need at least one vehicle
// for an empty-demand set take max(1, k). Throws std::invalid_argument when
// Q is not positive and finite and d is positive.
std::int32_t SET_VehicleCount(std::int32_t n, const unsigned char* flags, std::int32_t size, const std::int32_t* list,
                              const double* demands, double capacity);

// x(E(S)): the sum of X[i][j] over the support-graph pairs i < j of S with
// both ends in 1..n (with n = number of customers the depot never counts).
double SET_InsideX(const NodeListTable* graph, double* const* matrix, std::int32_t n, const unsigned char* flags,
                   std::int32_t size, const std::int32_t* list);

// x(E(S)) - (|S| - k(S)), the violation of the rounded capacity inequality;
// |S| is the number of set flags over 1..n or the list size.
double SET_Violation(const NodeListTable* graph, double* const* matrix, std::int32_t n, const unsigned char* flags,
                     std::int32_t size, const std::int32_t* list, const double* demands, double capacity);

// ---------------------------------------------------------------------------
// In-place sorts of positions 1..k (one non-recursive quicksort, first
// element as pivot, smaller part first; equal keys keep no particular order).

void SORT_IntsAscending(std::int32_t* values, std::int32_t k);
void SORT_DoublesAscending(double* values, std::int32_t k);
// Reorders index[1..k] so that key[index[.]] ascends (descends).
void SORT_IndexByKeyAscending(std::int32_t* index, const double* key, std::int32_t k);
void SORT_IndexByKeyDescending(std::int32_t* index, const double* key, std::int32_t k);

// Exchanges perm[p] and perm[r] (p != r) and keeps inverse[perm[x]] == x.
void PERM_Swap(std::int32_t* perm, std::int32_t* inverse, std::int32_t p, std::int32_t r);

}  // namespace vorlan
