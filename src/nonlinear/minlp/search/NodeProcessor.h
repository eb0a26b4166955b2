// Processing one node of the mixed-integer search: its domain installed in
// the factored model, tightened, the relaxation brought to the node's box
// and refined at the relaxation point with rounds of cuts and of
// duality-based tightening, and solved by the dual solver; the heuristics
// called at the root and periodically at nodes. Without solvers a node
// gets a point built by a simple rule, submitted as a candidate solution.
//
// The node's bounds are exchanged with the model's by swapping vectors, in
// pairs (install, work, uninstall): afterwards the node holds the tightened
// domain and the model its previous one.
#pragma once

#include <cstdint>

#include "nonlinear/minlp/search/BbContext.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

class BranchingScores;
class NodeTightener;
struct BbNode;

class NodeProcessor {
public:
  // The tightener and the scores are borrowed; the scores may be null (no
  // pseudo-cost updates then).
  NodeProcessor(const BbContext& context, NodeTightener& tightener, BranchingScores* scores);
  NodeProcessor(const NodeProcessor&) = delete;
  NodeProcessor& operator=(const NodeProcessor&) = delete;

  // Exchanges the node's objective bounds, open flag and bound vectors with
  // the model domain's objective bounds, consistency flag and bound vectors.
  void swapDomain(BbNode& node);
  // The root: cutoff, install, rebuild and full solve of the relaxation,
  // duality-based tightening, uninstall.
  void processRoot(BbNode& node);
  // A child: cutoff, install, tightening, relaxation loop (or a sampled
  // point without solvers), node heuristics, uninstall; then the
  // pseudo-cost update of a child of a variable branching when `scores`
  // is given.
  void processNode(BbNode& node, const BranchingScores* scores);
  // With the node installed: tightening after branching, then the loop of
  // refining, separating, re-solving and duality-based tightening.
  void solveRelaxation(BbNode& node);
  // With the node installed: one round of cut separation when the node's
  // depth and round count allow it; true when cuts were added.
  bool separateRound(BbNode& node);
  // With the node installed: the point of the node's rule, submitted.
  void sampleWithoutSolver(BbNode& node);
  void runRootHeuristics(BbNode& node);
  void runNodeHeuristics(BbNode& node);

  // The last relaxation solve's record (its duals feed the tightening).
  const SolverSolution& lastSolution() const noexcept { return solution_; }
  // Relaxation solver iterations of every solve of this processor.
  std::int64_t iterations() const noexcept { return iterations_; }

private:
  // One relaxation solve into solution_ (a full solve the first time, a
  // re-solve afterwards), then acceptRelaxationResult.
  void solveOnce(BbNode& node, bool full);

  BbContext context_;
  NodeTightener* tightener_;
  BranchingScores* scores_;
  SolverSolution solution_;
  bool solvedOnce_ = false;
  std::int64_t iterations_ = 0;
};

}  // namespace vorlan
