// Set-finding heuristics of rounded capacity separation, run on the shrunk
// support graph (see RCC_Shrink in CapacityCutSeparation.h).
//
// The shrunk graph G has rows 1..C + 1: the customer super nodes 1..C and
// the depot's super node C + 1. Y is the shrunk matrix (Y[v][v] the value
// inside v, Y[u][v] the value between u and v). Per super node v: w[v] its
// demand, b[v] its number of customers and d[v] = Y[v][v]. Sets are stored
// as table rows whose secondary list is a signature: either the single sum
// of the member numbers or the running sums in order of addition, so that
// repeated sets are recognised with one integer comparison per stored set.
//
// For a super-node set S, k(S) is 1 raised by whole capacities while
// demand(S) exceeds the running multiple (1 also for zero demand), and S is
// estimated violated when inside(S) - (size(S) - k(S)) >= 0.01. The caller
// checks every returned set exactly on the unshrunk graph, so these
// estimates only steer the search. The caller hands in demands and capacity
// in exact units (whole numbers whenever the data allow it), which keeps
// the repeated additions free of rounding.
//
// All arrays are 1-based (element 0 unused).
#pragma once

#include <cstdint>

namespace vorlan {

struct CutPool;
struct NodeListTable;

// Seeded minimum-cut search. A flow network over the super nodes, a source
// and a sink encodes x(delta(S)) - 2 demand(S) / Q with integral
// capacities (Q scaled by powers of ten to at least 1000); each query
// forces a seed to the sink side and nodes of earlier seed sets to the
// source side, takes the minimum cut's sink side as S, completes it with
// RCC_BestNeighbour while the next vehicle is cheap to reach, and keeps it
// when estimated violated. Runs `rounds` rounds over the seeds (a seed whose
// cut is only itself is widened by its strongest neighbour) and stops once
// `limit` sets are found. Out: *count found sets in rows 1..count of
// `found` (created by the caller with at least max(limit, 1) rows), their
// secondary lists left to the caller.
void RCC_FlowSearch(NodeListTable* shrunkGraph, std::int32_t superNodeCount, const double* superDemands,
                    double capacity, const std::int32_t* memberCounts, double** shrunkMatrix, std::int32_t limit,
                    std::int32_t rounds, std::int32_t* count, NodeListTable* found);

// The neighbour v <= C of the set marked by memberFlags (1 = member), not a
// member and not forbidden, whose addition needs a further vehicle and that
// has the largest value to the set; 0 when there is none.
std::int32_t RCC_BestNeighbour(NodeListTable* shrunkGraph, std::int32_t superNodeCount, const double* superDemands,
                               double capacity, double** shrunkMatrix, const unsigned char* memberFlags,
                               const unsigned char* forbiddenFlags);

// Greedy growth from every super node (C down to 1) that is not already a
// one-member sequence among the first *sequenceCount rows of `sequences`:
// adds the neighbour with the best estimated violation, preferring single
// customers that already violate, and stores every estimated violated set
// as a found row (rows *foundCount + 1 onward, up to `limit` in all),
// members in order of addition with running-sum signatures. Each seed's
// whole growth sequence becomes the next row of `sequences`; a growth never
// repeats a prefix of a stored sequence. Both counts are updated.
void RCC_GreedyGrow(NodeListTable* shrunkGraph, std::int32_t superNodeCount, const double* superDemands,
                    double capacity, const std::int32_t* memberCounts, const double* insideValues,
                    double** shrunkMatrix, std::int32_t* foundCount, std::int32_t* sequenceCount,
                    NodeListTable* found, NodeListTable* sequences, std::int32_t limit);

// Improvement of the sets of earlier capacity cuts: each rounded-capacity
// record of earlierCuts is mapped to super nodes, loses members weakly tied
// to it while it keeps its vehicle count, then gains, loses or swaps super
// nodes while that raises its value. Sets violated by at least
// violationTolerance are appended as customer sets (ascending, single-sum
// signature) to rows *count + 1 onward of customerSets unless already
// there, up to `limit` rows in all. Does nothing when one super node alone
// exceeds the capacity.
void RCC_PoolSetSearch(NodeListTable* shrunkGraph, std::int32_t n, std::int32_t superNodeCount,
                       const double* superDemands, double capacity, const std::int32_t* memberCounts,
                       const double* insideValues, NodeListTable* members, double** shrunkMatrix,
                       double violationTolerance, const CutPool* earlierCuts, std::int32_t* count,
                       std::int32_t limit, NodeListTable* customerSets);

}  // namespace vorlan
