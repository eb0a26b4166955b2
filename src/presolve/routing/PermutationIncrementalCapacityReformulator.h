// The running loads of a permutation: a load that starts empty at the
// depot, changes by d_j when value j is visited and must stay within
// [Lo, Hi] at every step.
//
// For each capacity record the linearization has prepared float loads
// u[0..n-1] (PermutationVariables, keyed by the record id), u_j the load
// right after j. With LB_j = max(Lo, Lo + d_j), UB_j = min(Hi, Hi + d_j)
// and S the sum of the demands (an infinite limit taken as the least or
// the largest load any order reaches: the sum of the negative or of the
// positive demands), this reformulator bounds u_j to
// [LB_j, UB_j] and, with x the arc variables (index n the depot), for every
// value j:
//  - for every other value k: the arc j -> k is fixed to 0 when no load
//    after j allows a load after k (LB_j + d_k > UB_k or LB_k > UB_j + d_k);
//    else, with M = UB_j - LB_k, u_j - u_k + (M + d_k) x[j][k] +
//    (M - d_j) x[k][j] <= M, the last term only when M - d_j is positive;
//  - j first: x[n][j] is fixed to 0 when d_j lies outside [LB_j, UB_j],
//    else u_j + (LB_j - d_j) x[n][j] >= LB_j and
//    u_j + (UB_j - d_j) x[n][j] <= UB_j (u_j = d_j when j is first);
//  - j last: likewise with S and x[j][n] (u_j = S when j is last).
// Nothing is rewritten: the matched load constraints, now implied by the
// rows, are handed back for removal when nothing else holds them.
#pragma once

#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"
#include "presolve/routing/PermutationDetection.h"
#include "presolve/routing/PermutationVariables.h"

namespace vorlan {

class PermutationIncrementalCapacityReformulator final : public Reformulator {
public:
  PermutationIncrementalCapacityReformulator(Preprocessor& preprocessor, PDag& dag) noexcept
      : Reformulator(preprocessor, dag) {}

  std::string name() const override { return "PermutationIncrementalCapacityReformulator"; }

  // Processes every capacity record of the match in order and fills `out`
  // with the matched constraint nodes (and what becomes unused below them)
  // that can go, in the cleaner's order. The loads are looked up by record
  // id: a missing id throws std::out_of_range.
  void run(std::vector<PNode>& out, const PermutationMatch& match, const PermutationVariables& variables);

  // The bounds and rows above for one record.
  void addLoadRows(const PermutationMatch& match, const PermutationVariables& variables,
                   const CapacityRecord& record);
};

}  // namespace vorlan
