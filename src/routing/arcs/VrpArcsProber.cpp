// Probing of the arc bounder by limited branching on arc pairs and cut
// rows; see the header for the rules that keep its bounds and fixings
// valid.
#include "routing/arcs/VrpArcsProber.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

#include "core/TraceContext.h"
#include "routing/arcs/VrpArcsBounderEngine.h"
#include "routing/arcs/VrpArcsLpSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace vrp_arcs_prober {

// As a bound, +infinity marks a branch that holds no solution and -infinity means nothing was
// proven, so taking the minimum over the branches treats both correctly.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kTolerance = 1e-6;

// The two branches of a cut row: its value at its lower bound, or above.
struct CutBranch {
  double bound;
  double lower;
  double upper;
};

}  // namespace vrp_arcs_prober

VrpArcsProber::VrpArcsProber(VrpArcsBounderEngine& bounder, std::uint32_t seed) : bounder_(bounder), rng_(seed) {}

// Forward Fisher-Yates: position k takes one of the items from k on.
template <class T>
void VrpArcsProber::shuffle(std::vector<T>& items) {
  // Writing the test as k + 1 < size keeps an empty list from wrapping around below zero. With
  // three items, k = 0 draws among three and k = 1 among two, and the last item needs no draw.
  for (std::size_t k = 0; k + 1 < items.size(); ++k) {
    const std::size_t r = rng_.below(static_cast<std::uint32_t>(items.size() - k));
    std::swap(items[k], items[k + r]);
  }
}

// Recurses through branchOnArcs and branchOnCuts, which call back with d + 1 for each branch they
// try. Both start from this node's bounds because each restores what it changed before it returns.
double VrpArcsProber::probeNode(std::uint32_t d, std::uint32_t maxDepth) {
  using namespace vrp_arcs_prober;
  if (bounder_.isStopped()) return -kInfinity;
  double c = 0;
  if (d == 0) {
    c = bounder_.cutAndPrice(false);
  } else {
    c = bounder_.solveAndPrice();
    if (bounder_.isStopped()) return -kInfinity;
    // No optimum: +infinity when proven infeasible, else no bound at all.
    if (!bounder_.lp()->isOptimal()) return c;
    // An integral point leaves no fractional arc to branch on, so a deeper node runs the costlier
    // cut loop only in this case.
    if (bounder_.lp()->isIntegral()) c = bounder_.cutAndPrice(true);
  }
  // A node that reaches the upper bound is already pruned, and one at maxDepth is a leaf; neither
  // branches further.
  if (c + kTolerance >= bounder_.upperBound() || bounder_.isStopped() || d == maxDepth) return c;
  c = std::max(c, branchOnArcs(d, maxDepth));
  if (bounder_.isStopped()) return c;
  return std::max(c, branchOnCuts(d, maxDepth));
}

bool VrpArcsProber::symmetryAllowsOmission(std::uint32_t i, std::uint32_t j) const {
  const VrpModel& model = bounder_.model();
  if (!model.symmetricCosts) return false;
  if (fixed_.empty()) return true;
  const std::uint32_t n = model.nbCustomers();
  for (const VrpArc& arc : fixed_) {
    // The depot counts as a touch too: when i or j is the depot, a fixed arc into or out of it is
    // enough to keep the branch.
    if (arc.tail == i || arc.tail == j || arc.head == i || arc.head == j) return false;
    // Distinct customers only, the depot dropped: with n = 10, the pair (2, 10) and the fixed arc
    // (5, 7) give {2, 5, 7}.
    std::vector<std::uint32_t> members;
    for (const std::uint32_t v : {i, j, arc.tail, arc.head})
      if (v < n && std::find(members.begin(), members.end(), v) == members.end()) members.push_back(v);
    // A fixed arc that may share a route with i and j: reversing that
    // route could break its fixing.
    if (model.minTrucksForSubset(members, false) == 1) return false;
  }
  return true;
}

VrpArcBranchSet VrpArcsProber::arcBranchSet(std::uint32_t i, std::uint32_t j, std::uint32_t d) {
  using namespace vrp_arcs_prober;
  VrpArcsLpSolver& lp = *bounder_.lp();
  const std::uint32_t depot = lp.depot();
  lp.ensureArc(j, i);
  const std::size_t reverse = lp.arcIndex(j, i);
  VrpArcBranchSet set;
  set.depth = d;
  set.i = i;
  set.j = j;
  // A forbidden reverse arc that stays outside the LP reads as fixed here, and as fixed to 0
  // because isFixedTo needs a column. That rules out every branch with x(j, i) = 1.
  set.reverseFixed = lp.isFixed(reverse);
  set.reverseValue = lp.isFixedTo(reverse, 1.0) ? 1.0 : 0.0;
  const bool reverseAtOne = set.reverseFixed && set.reverseValue == 1.0;
  const bool reverseAtZero = set.reverseFixed && set.reverseValue == 0.0;
  const bool viaDepot = i == depot || j == depot;
  // Two customers no truck can carry together: neither arc is ever used.
  if (!viaDepot && bounder_.model().minTrucksForSubset({i, j}, false) > 1) {
    set.branches.push_back({kInfinity, 0, 0});
    return set;
  }
  // For two customers with a free reverse arc, a deeper node gets (0, 0), (1, 0) and (0, 1); the
  // root gets only the first two when symmetry allows. A pair with the depot also gets (1, 1).
  if (!reverseAtOne) set.branches.push_back({kInfinity, 0, 0});
  if (!reverseAtOne) set.branches.push_back({kInfinity, 1, 0});
  // Below the root this branch may not be left out for symmetry: the decisions of the tree are not
  // recorded in fixed_, so the symmetry test could not see them.
  if (!reverseAtZero && (d > 0 || !symmetryAllowsOmission(i, j))) set.branches.push_back({kInfinity, 0, 1});
  // Both directions at once is a route of one customer; between two
  // customers it is a 2-cycle, which no route set holds.
  if (viaDepot && !reverseAtZero) set.branches.push_back({kInfinity, 1, 1});
  return set;
}

double VrpArcsProber::branchOnArcs(std::uint32_t d, std::uint32_t maxDepth) {
  using namespace vrp_arcs_prober;
  if (bounder_.isStopped()) return -kInfinity;
  // The candidates are read from the LP point, so the LP must be solved under this node's own
  // bounds first.
  double g = bounder_.solveAndPrice();
  if (bounder_.isStopped() || g + kTolerance >= bounder_.upperBound()) return g;
  VrpArcsLpSolver& lp = *bounder_.lp();
  if (!lp.isOptimal()) return g;
  if (d == 0) g = std::max(g, bounder_.bound());

  // Collected before any branching, because the solves of the children replace the point these
  // values come from.
  std::vector<VrpArc> candidates;
  for (const VrpArcEntry& arc : lp.arcs()) {
    if (!arc.inLp) continue;
    const double v = lp.columnValue(arc.column);
    if (v >= kTolerance && v <= 1.0 - kTolerance) candidates.push_back({arc.tail, arc.head});
  }
  shuffle(candidates);
  const bool complete = static_cast<std::size_t>(lp.columnCount()) == lp.arcs().size();

  for (const VrpArc& candidate : candidates) {
    if (bounder_.isStopped()) break;
    const std::uint32_t i = candidate.tail;
    const std::uint32_t j = candidate.head;
    const std::size_t forward = lp.arcIndex(i, j);
    const std::size_t backward = lp.arcIndex(j, i);
    if (!complete && lp.arcs()[forward].inInitialSolution && lp.arcs()[backward].inInitialSolution) continue;
    // Tested again for each candidate, since the results of an earlier one may have fixed this arc
    // at the root.
    if (lp.isFixed(forward) || lp.arcs()[forward].forbidden || lp.arcs()[backward].forbidden) continue;

    const double before = g;
    VrpArcBranchSet set = arcBranchSet(i, j, d);
    shuffle(set.branches);
    bool cutShort = false;
    for (VrpArcBranchSet::Branch& branch : set.branches) {
      // Each branch overwrites the fixings of the one before, so nothing is released between
      // branches.
      lp.fixArc(i, j, branch.forward);
      lp.fixArc(j, i, branch.backward);
      branch.bound = probeNode(d + 1, maxDepth);
      if (bounder_.isStopped()) break;
      // One child no better than the node already holds the minimum down, so the other branches
      // cannot help. The root tries them all, because their separate bounds decide what gets
      // fixed.
      if (d > 0 && branch.bound <= before + kTolerance) {
        cutShort = true;
        break;
      }
    }
    // The forward arc was free before branching, so only the reverse arc can have a fixing to put
    // back. This must come before applyArcResults, or it would release the arcs fixed there.
    lp.unfixArc(i, j);
    lp.unfixArc(j, i);
    if (set.reverseFixed) lp.fixArc(j, i, set.reverseValue);
    if (bounder_.isStopped()) return -kInfinity;

    // Branches left untried are bounded by the node's own bound only.
    double f = cutShort ? before : kInfinity;
    // With before = 100 and child bounds 104 and 107, g becomes 104. If a deeper node stops at a
    // child of 100, f is capped at 100 and the untried branches, still at +infinity, do not raise
    // it.
    for (const VrpArcBranchSet::Branch& branch : set.branches) f = std::min(f, branch.bound);
    g = std::max(f, before);
    if (d == 0) {
      // Only at the root does g bound the whole problem; deeper it holds just under the branch
      // decisions in force.
      bounder_.reportDistanceBound(g);
      applyArcResults(set);
      g = std::max(g, bounder_.bound());
    }
    if (g + kTolerance >= bounder_.upperBound()) break;
  }
  return g;
}

void VrpArcsProber::applyArcResults(const VrpArcBranchSet& set) {
  using namespace vrp_arcs_prober;
  const double upper = bounder_.fixingUpperBound();
  bool a0 = false, a1 = false, b0 = false, b1 = false, s0 = false, s1 = false, s2 = false;
  // The a flags record the surviving values of x(i, j), the b flags those of x(j, i), the s flags
  // their sums. With upper = 200 and bounds 204 for (0, 0), 198 for (1, 0) and 201 for (0, 1),
  // only a1, b0 and s1 are set: x(i, j) is fixed to 1, then x(j, i) to 0. When no branch survives,
  // no flag is set and nothing is fixed.
  for (const VrpArcBranchSet::Branch& branch : set.branches) {
    if (!(branch.bound < upper + kTolerance)) continue;
    (branch.forward == 1.0 ? a1 : a0) = true;
    (branch.backward == 1.0 ? b1 : b0) = true;
    const double sum = branch.forward + branch.backward;
    (sum == 0.0 ? s0 : sum == 1.0 ? s1 : s2) = true;
  }
  const std::uint32_t i = set.i;
  const std::uint32_t j = set.j;
  if (s0 && !s1 && !s2) {
    fixAtRoot(i, j, 0);
    if (!set.reverseFixed) fixAtRoot(j, i, 0);
    return;
  }
  // Either direction may still carry the single use, so neither arc can be fixed alone, but their
  // sum can.
  if (!s0 && s1 && !s2 && a1 && b1) {
    if (auto* os = trace(TraceChannel::Vrp, 2))
      *os << "Adding constraint x(" << i << ", " << j << ") + x(" << j << " " << i << " == 1" << std::endl;
    (void)bounder_.lp()->addPairRow(i, j, 1, 1);
  }
  if (a0 && !a1) fixAtRoot(i, j, 0);
  if (!a0 && a1) fixAtRoot(i, j, 1);
  if (b0 && b1) return;
  if (b0) {
    if (!fixed_.empty() && !set.reverseFixed) fixAtRoot(j, i, 0);
  } else if (b1) {
    if (!set.reverseFixed) fixAtRoot(j, i, 1);
  }
}

void VrpArcsProber::fixAtRoot(std::uint32_t i, std::uint32_t j, double value) {
  if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "arc " << i << " " << j << " fixed to " << value << std::endl;
  VrpArcsLpSolver& lp = *bounder_.lp();
  lp.fixArc(i, j, value);
  fixed_.push_back({i, j});
  ++bounder_.statistics().fixedArcs;
  if (value != 1.0) return;
  // i has no other successor, j no other predecessor.
  const std::uint32_t depot = lp.depot();
  // Skipping k == i and k == j avoids self-loops and the arc itself; the reverse arc (j, i) is
  // left to the caller.
  for (std::uint32_t k = 0; k <= depot; ++k) {
    if (k == i || k == j) continue;
    // The depot may start and end several routes, so fixing an arc from it to customer 4 clears
    // the other arcs into 4 but none leaving the depot.
    if (i != depot) {
      const std::size_t out = lp.arcIndex(i, k);
      if (lp.arcs()[out].inLp && !lp.isFixed(out)) lp.fixColumn(out, 0.0);
    }
    if (j != depot) {
      const std::size_t in = lp.arcIndex(k, j);
      if (lp.arcs()[in].inLp && !lp.isFixed(in)) lp.fixColumn(in, 0.0);
    }
  }
}

double VrpArcsProber::branchOnCuts(std::uint32_t d, std::uint32_t maxDepth) {
  using namespace vrp_arcs_prober;
  if (bounder_.isStopped()) return -kInfinity;
  // After branchOnArcs the last LP point may belong to one of its children, so the node is solved
  // again before the cut values are read.
  double e = bounder_.solveAndPrice();
  if (bounder_.isStopped() || e + kTolerance >= bounder_.upperBound()) return e;
  VrpArcsLpSolver& lp = *bounder_.lp();
  if (!lp.isOptimal()) return e;
  if (d == 0) e = std::max(e, bounder_.bound());

  // Row numbers are kept, not references: rows are only appended, so a number stays valid while
  // deeper nodes extend the LP.
  std::vector<std::int32_t> candidates;
  for (const VrpCutRow& row : lp.cutRows())
    if (!lp.isCutRowIntegral(row)) candidates.push_back(row.row);
  shuffle(candidates);

  for (const std::int32_t row : candidates) {
    if (bounder_.isStopped()) break;
    // These may already be narrowed by a node above or by an earlier root result, and exactly
    // these values are restored afterwards.
    const double lower = lp.lp().getConstraintLower(row);
    const double upper = lp.lp().getConstraintUpper(row);
    // A row in [2, 5] splits into [2, 2] and [3, 5]. A value of 2.4 is cut off by both, while 3.4
    // stays possible in the second.
    std::vector<CutBranch> branches{{kInfinity, lower, lower}, {kInfinity, lower + 1, upper}};
    shuffle(branches);
    const double before = e;
    bool cutShort = false;
    for (CutBranch& branch : branches) {
      // A value above the upper bound: the branch holds no solution.
      if (branch.lower > branch.upper) continue;
      lp.setCutRowBounds(row, branch.lower, branch.upper);
      branch.bound = probeNode(d + 1, maxDepth);
      if (bounder_.isStopped()) break;
      if (d > 0 && before >= branch.bound + kTolerance) {
        cutShort = true;
        break;
      }
    }
    lp.setCutRowBounds(row, lower, upper);
    if (bounder_.isStopped()) return -kInfinity;

    double f = cutShort ? before : kInfinity;
    for (const CutBranch& branch : branches) f = std::min(f, branch.bound);
    e = std::max(f, before);
    if (d == 0) {
      bounder_.reportDistanceBound(e);
      const double upperBound = bounder_.fixingUpperBound();
      const CutBranch* survivor = nullptr;
      int survivors = 0;
      for (const CutBranch& branch : branches) {
        if (branch.bound <= upperBound + kTolerance) {
          survivor = &branch;
          ++survivors;
        }
      }
      // For the row in [2, 5] with upper bound 200 and branch bounds 203 and 197, the row stays at
      // [3, 5] for good. Two survivors decide nothing.
      if (survivors == 1) {
        if (auto* os = trace(TraceChannel::Vrp, 2))
          *os << "Fixing cut " << row << " in " << survivor->lower << ", " << survivor->upper << std::endl;
        lp.setCutRowBounds(row, survivor->lower, survivor->upper);
        ++bounder_.statistics().fixedCuts;
      }
      e = std::max(e, bounder_.bound());
    }
    if (e + kTolerance >= bounder_.upperBound()) break;
  }
  return e;
}

}  // namespace vorlan
