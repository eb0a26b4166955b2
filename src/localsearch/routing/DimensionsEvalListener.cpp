#include "localsearch/routing/DimensionsEvalListener.h"

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {

namespace {

// The share of kept moves; 1.0 before any move was counted.
double keepRate(std::uint64_t commits, std::uint64_t rollbacks) {
  const std::uint64_t total = commits + rollbacks;
  return total == 0 ? 1.0 : static_cast<double>(commits) / static_cast<double>(total);
}

}  // namespace

void DimensionsEvalListener::beforeEvaluation(Dag& dag, std::uint32_t /*level*/) {
  if (evaluatedThisMove_) return;
  evaluatedThisMove_ = true;
  const KernelDag& kernel = dag.kernel();
  const std::vector<NodeIndex>& modified = dag.commitEngine().modifiedDecisions();
  watched_ = false;
  for (const NodeIndex node : modified) {
    if (kernel.kind[node] == kind::kList && dimensions_->listHasExtraVariables(node)) {
      watched_ = true;
      break;
    }
  }
  if (!watched_) return;
  // Re-timing that gets rolled back more often than plain moves is rarely
  // worth its evaluation: then it runs once in a hundred moves.
  const double adjustedRate = keepRate(adjustedCommits_, adjustedRollbacks_);
  const double plainRate = keepRate(plainCommits_, plainRollbacks_);
  const bool proceed = adjustedRate < plainRate ? rng_->below(100) == 0 : rng_->below(2) == 0;
  if (!proceed) return;
  bool any = false;
  for (const NodeIndex node : modified) {
    if (kernel.kind[node] == kind::kList) any = dimensions_->adjustList(dag, *rng_, node) || any;
  }
  adjusted_ = any;
}

void DimensionsEvalListener::beforeCommit(Dag& /*dag*/) {
  if (watched_) ++(adjusted_ ? adjustedCommits_ : plainCommits_);
  evaluatedThisMove_ = adjusted_ = watched_ = false;
}

void DimensionsEvalListener::beforeRollback(Dag& /*dag*/) {
  if (watched_) ++(adjusted_ ? adjustedRollbacks_ : plainRollbacks_);
  evaluatedThisMove_ = adjusted_ = watched_ = false;
}

}  // namespace vorlan
