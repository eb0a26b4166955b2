// Candidate customer sets for set branching in a branch-and-price tree.
//
// A set S whose boundary value x(delta(S)) lies strictly between 2 and 4 is
// crossed by a fractional number of routes; branching on x(delta(S)) = 2
// versus x(delta(S)) >= 4 cuts off the current solution. The search grows
// sets greedily on the shrunk support graph towards a target boundary
// value, keeps those whose inside value shows they are "almost one route"
// (|S| - 2 < x(E(S)) < |S| - 1), adds every fractional customer edge as a
// two-customer set, and ranks them by closeness to the target per unit of
// demand, heavy sets first.
#pragma once

#include <cstdint>

namespace vorlan {

struct CutPool;

// Branching-set candidates for one truck capacity.
//
// n customers with demands[1..n] and capacity Q; m support edges
// tails[1..m] - heads[1..m] (customers 1..n or the depot n + 1) with
// values[1..m]; earlierCuts (read only, may be null) holds earlier capacity
// cuts whose tight sets are shrunk. newSets (created by the caller) is
// emptied and receives, best first, at most maxSets records of type 0,
// key 0, node list = the set's customers, right-hand side = its boundary
// value x(delta(S)). A capacity that is not positive gives no sets.
void BRSET_Separate(std::int32_t n, const double* demands, double capacity, std::int32_t m,
                    const std::int32_t* tails, const std::int32_t* heads, const double* values,
                    const CutPool* earlierCuts, double boundaryTarget, std::int32_t maxSets, CutPool* newSets);

}  // namespace vorlan
