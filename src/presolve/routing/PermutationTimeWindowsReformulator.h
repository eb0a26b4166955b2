// The time windows of a permutation: start times tied to the arcs, and the
// lateness expressions matched over the list rewritten over them.
//
// For each time-window record the linearization has prepared float start
// times t[0..n-1], t[i] in [e_i, L_i], and with a return to the depot the
// return time t[n] in [H, max(H, L_n)] (PermutationVariables, keyed by the
// record id). With x the arc variables (index n the depot), the rows are,
// for every value i:
//  - for every other value j: the arc i -> j is fixed to 0 when even the
//    earliest departure from i arrives after L_j; no row when the arc can
//    never bind (e_j >= L_i + s_i + d_ij); else, with M = L_i - e_j,
//    t_i - t_j + (d_ij + s_i + M) x[i][j] + c2 x[j][i] <= M, the last term
//    only when c2 = min(e_j - e_i, -d_ji - s_j) + M is positive;
//  - with a return: t_i - t_n + w_i x[i][n] <= -s_i;
//  - the start-time row -t_i + sum_k a_k x[k][i] + a_n x[n][i] <= -e_i,
//    with a_k = max(0, e_k - e_i + d_ki + s_k) and a_n = max(0, m - e_i +
//    f_i), every one of its n + 1 terms present.
// The lateness of i becomes max(0, t_i + s_i - D_i), the return lateness
// the offset t_n - H (never negative, by the bounds of t_n). The matched
// lateness sum is reset in place to the sum of the lateness nodes; a
// matched return lateness max(c, ...) keeps its operator and constant and
// gets the offset as its only operand, one of another operator (the
// guarded if(count(L) > 0, max(0, ...), 0), whose guard a permutation
// always passes) is reset in place to the sum of the offset. A record whose lateness sum and return
// lateness are one node is reset once, to the sum of the lateness nodes and
// the offset. The former operands, with what becomes unused below them, are
// handed back for removal.
#pragma once

#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"
#include "presolve/routing/PermutationDetection.h"
#include "presolve/routing/PermutationVariables.h"

namespace vorlan {

class PermutationTimeWindowsReformulator final : public Reformulator {
public:
  PermutationTimeWindowsReformulator(Preprocessor& preprocessor, PDag& dag) noexcept : Reformulator(preprocessor, dag) {}

  std::string name() const override { return "PermutationTimeWindowsReformulator"; }

  // Processes every time-window record of the match in order and fills
  // `out` with the nodes the rewrites left unused, in the cleaner's order.
  // The start times are looked up by record id: a missing id throws
  // std::out_of_range.
  void run(std::vector<PNode>& out, const PermutationMatch& match, const PermutationVariables& variables);

  // The rows above for one record.
  void addTimeRows(const PermutationMatch& match, const PermutationVariables& variables,
                   const TimeWindowRecord& record);
  // The lateness node of every value (with a lateness sum) and the return
  // offset (with a return) of one record.
  void addLatenessNodes(const PermutationMatch& match, const PermutationVariables& variables,
                        const TimeWindowRecord& record);
  // Resets `node` in place to the float sum of the lateness nodes.
  void rewriteLatenessSum(PNode node);

  // What the last addLatenessNodes made.
  const std::vector<PNode>& latenessNodes() const noexcept { return latenessNodes_; }
  PNode returnOffset() const noexcept { return returnOffset_; }

private:
  std::vector<PNode> latenessNodes_;
  PNode returnOffset_;
};

}  // namespace vorlan
