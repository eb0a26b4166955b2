// The operations that shrink the domain of the node being processed, or
// close it: the cutoff from the incumbent, the tightening after a
// branching, the acceptance of a relaxation result, and the duality-based
// tightening from the relaxation's multipliers.
//
// Every operation acts on the domain installed in the factored model (the
// node's bounds swapped in, see NodeProcessor). A node is closed only
// through the domain's consistency flag, and only on a proof: a proven
// relaxation bound above the cutoff, a proven infeasible relaxation, or a
// propagation that empties a domain beyond the feasibility tolerance, or
// an objective whose range over the node's box lies past the cutoff. A
// relaxation whose solve failed, or whose value is not a proven bound,
// never closes a node and never raises its bound.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "nonlinear/minlp/search/BbContext.h"

namespace vorlan {

struct BbNode;
struct SolverSolution;
class DualTighteningStructure;
class FactoredModel;
class SBBTStructure;

class NodeTightener {
public:
  // The context's model (with its parameters and propagation engine) is
  // required: std::invalid_argument without it.
  explicit NodeTightener(const BbContext& context);
  NodeTightener(const NodeTightener&) = delete;
  NodeTightener& operator=(const NodeTightener&) = delete;
  ~NodeTightener();

  // Lowers the node's upper bound (its cutoff) to the incumbent, rounded
  // down to the next integer below it for a proven integral objective
  // (not below at the root); closes the node when that falls below its
  // lower bound. Returns the node's lower bound. Works on the node record
  // (before it is installed).
  double applyCutoff(BbNode& node);
  // The cutoff applyCutoff gives a node other than the root.
  double childCutoff() const;
  // With the node installed: the bounds of the node's branching decision,
  // propagated, then dual fixing and probing as the parameters ask.
  void tightenAfterBranching(BbNode& node);
  // With the node installed and `solution` the relaxation solve just
  // made: the node closed when the objective's least value over the box
  // (outward rounding) exceeds the cutoff by more than the gap limit,
  // whatever the solve gave; else the node's relaxation record filled from
  // the solve, the objective lower bound raised to the proven bound, the
  // node closed when the relaxation is proven infeasible or its proven
  // bound exceeds the cutoff, the point handed to the solution handler.
  void acceptRelaxationResult(BbNode& node, const SolverSolution& solution);
  // With the node installed: duality-based tightening from the last
  // relaxation solve's multipliers.
  void runSbbt(BbNode& node, const SolverSolution& solution);

  // Whether every feasible point gives the objective an integral value:
  // at least one term, an integral constant, integral coefficients, and
  // integer variables only (the model's own flag is not relied on, since
  // the objective may have changed since it was set).
  static bool hasProvenIntegralObjective(const FactoredModel& model);

  // The duality-based tightening structure.
  SBBTStructure* sbbt() const noexcept { return sbbt_.get(); }

  // The least objective bound of the boxes a branching narrowed to a single
  // value of a float (+inf when none): such a child holds one point of its
  // box, what the float defines through the rows (and the model's
  // roundings) may differ over the rest, which is never searched, so the
  // tree's bound may not pass that box's bound.
  double abandonedBound() const noexcept { return abandonedBound_; }

private:
  BbContext context_;
  double abandonedBound_ = std::numeric_limits<double>::infinity();
  std::unique_ptr<SBBTStructure> sbbt_;
  std::unique_ptr<DualTighteningStructure> dbbt_;
};

}  // namespace vorlan
