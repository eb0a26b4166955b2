// Probing of the arc bounder: a branching tree of small depth over the arc
// LP, whose bound strengthens the root and whose pruned branches fix arcs,
// add pair rows and restrict cut rows there.
//
// A node branches on the arc pair of a fractional arc (i, j) and its
// reverse, (x(i, j), x(j, i)) in {(0, 0), (1, 0), (0, 1), (1, 1)} less the
// combinations no route set takes, and on the value of a fractional cut row
// (its lower bound L exactly, or at least L + 1). A node's bound is the
// least bound of its children, never below its own LP bound; a child whose
// LP gives no bound (a limit, a failure) counts as unbounded below, and
// only a child whose LP is proven infeasible counts as +infinity. At the
// root the results stay: an arc whose every surviving branch agrees on its
// value is fixed to it, where a branch survives unless its bound reaches
// the distance upper bound. Everything else is undone before the next
// candidate.
//
// With symmetric costs a route and its reverse cost the same, so the root
// may leave out the branch (0, 1) of a pair: the reverse of a solution in
// it lies in (1, 0). This holds as long as reversing the route of i and j
// keeps every fixing made before, which the symmetry test checks: no arc
// fixed so far may touch i or j or share a route with them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "routing/arcs/VrpCuts.h"

namespace vorlan {

class VrpArcsBounderEngine;

// The branches of one arc pair.
struct VrpArcBranchSet {
  struct Branch {
    double bound;
    double forward;   // x(i, j)
    double backward;  // x(j, i)
  };
  std::uint32_t depth = 0;
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  bool reverseFixed = false;  // x(j, i) was fixed before branching
  double reverseValue = 0;    // and to this value
  std::vector<Branch> branches;
};

class VrpArcsProber {
public:
  // The bounder is not owned and must outlive the prober; its LP must
  // exist whenever the prober is called.
  VrpArcsProber(VrpArcsBounderEngine& bounder, std::uint32_t seed);

  // The bound of the current node at depth d of a tree of depth at most
  // maxDepth; the bounder calls it with d = 0 (the root, where results
  // are kept). -infinity when stopped.
  double probeNode(std::uint32_t d, std::uint32_t maxDepth);
  double branchOnArcs(std::uint32_t d, std::uint32_t maxDepth);
  double branchOnCuts(std::uint32_t d, std::uint32_t maxDepth);

  // The branches a candidate (i, j) gets at depth d, in trial order before
  // the shuffle; makes (j, i) an LP column when it is absent (respecting
  // the forbidden marks).
  VrpArcBranchSet arcBranchSet(std::uint32_t i, std::uint32_t j, std::uint32_t d);
  // Whether the root may leave out the branch (0, 1) of (i, j).
  bool symmetryAllowsOmission(std::uint32_t i, std::uint32_t j) const;

  // The arcs fixed at the root, in fixing order (not their follow-ups).
  const std::vector<VrpArc>& fixedArcs() const noexcept { return fixed_; }

private:
  void applyArcResults(const VrpArcBranchSet& set);
  void fixAtRoot(std::uint32_t i, std::uint32_t j, double value);
  template <class T>
  void shuffle(std::vector<T>& items);

  VrpArcsBounderEngine& bounder_;
  RandomGenerator rng_;
  std::vector<VrpArc> fixed_;
};

}  // namespace vorlan
