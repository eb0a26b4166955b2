// Branching candidates of a fractional node of the branch-cut-price tree.
//
// Each candidate is a pair of complementary decisions over one quantity of
// the master solution and the fractional value that produced it. The
// solver's generators (generate*Candidates) read the master solution and
// hand it to the functions below, which only see plain numbers, so that
// every family can be checked on a solution written by hand.
//
// Flow matrices x are (n + 1) x (n + 1): index 0 is the depot, index c + 1
// customer c, x[a][b] the flow on the arc from a to b. Customer-truck flows
// f are n x T: f[c][t] the visits of customer c by routes of truck type t.
//
// Scalar families keep the objects whose value v has its fractional part
// frac(v) = v - floor(v) strictly inside the family's window; when more than
// `count` are kept, the stable order by |frac(v) - 0.5| (the most
// fractional first, ties in enumeration order) decides which stay. Group
// families (GUB) keep the customers whose largest incoming, outgoing or
// truck-type value is below 0.3, the smallest maxima first, and split the
// group greedily so that the chosen side covers about half of the flow.
//
// Every function appends at most `count` candidates (none for count <= 0).
#pragma once

#include <cstdint>
#include <vector>

#include "routing/bcp/BcpNode.h"

namespace vorlan {

using BcpFlowMatrix = std::vector<std::vector<double>>;

// v - floor(v).
double bcpFractionalPart(double v) noexcept;

// Arcs between customers i != j: the arc forced, then forbidden.
void appendArcCandidates(const BcpFlowMatrix& x, std::int32_t n, std::int32_t count,
                         std::vector<BranchingCandidate>& out);
// The arcs entering, then leaving, each customer: the chosen neighbours
// only (depot excluded), then the others and the depot.
void appendGubArcCandidates(const BcpFlowMatrix& x, std::int32_t n, std::int32_t count,
                            std::vector<BranchingCandidate>& out);
// Edges {i, j}, i < j, both directions summed: forced, then forbidden.
void appendEdgeCandidates(const BcpFlowMatrix& x, std::int32_t n, std::int32_t count,
                          std::vector<BranchingCandidate>& out);
// Trucks of each type (truckValues[t] the master value of its column): at
// least ceil(v), then at most floor(v).
void appendTruckCandidates(const std::vector<double>& truckValues, std::int32_t count,
                           std::vector<BranchingCandidate>& out);
// Customer c served by truck type t (t ascending, then c): forced, then
// forbidden.
void appendCustomerTruckCandidates(const BcpFlowMatrix& f, std::int32_t nbTruckTypes, std::int32_t count,
                                   std::vector<BranchingCandidate>& out);
// The truck types allowed to serve a customer: the chosen group, then the
// others.
void appendGubCustomerTruckCandidates(const BcpFlowMatrix& f, std::int32_t nbTruckTypes, std::int32_t count,
                                      std::vector<BranchingCandidate>& out);
// The flow inside each cluster, window (0.1, 0.9): at most floor(v), then
// at least ceil(v), written over the cluster's subset.
void appendClusterCandidates(const BcpFlowMatrix& x, const std::vector<std::vector<std::uint32_t>>& clusters,
                             std::int32_t n, std::int32_t count, std::vector<BranchingCandidate>& out);
// The flow between two clusters (window (0.1, 0.9)) and between a cluster
// and the depot (the usual window): at most floor(v), then at least ceil(v).
void appendBetweenClustersCandidates(const BcpFlowMatrix& x,
                                     const std::vector<std::vector<std::uint32_t>>& clusters, std::int32_t n,
                                     std::int32_t count, std::vector<BranchingCandidate>& out);

}  // namespace vorlan
