// Keeps the decisions that only time a route (departure and waiting times,
// the extra scalar of a sub-DAG dimension) in step with list moves: just
// before the commit engine evaluates a change of some list whose
// dimensions own such decisions, the dimensions re-time them, so that the
// re-timing is committed or rolled back with the move. Re-timing runs with
// probability 1/2, or 1/100 while re-timed moves are kept less often than
// plain ones.
//
// Registered on the Dag by the list move structure only when the routing
// dimensions hold a list entry. Runs on the task's thread.
#pragma once

#include <cstdint>

#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/evaluation/EvalListener.h"
#include "localsearch/kernel/evaluation/RollbackListener.h"

namespace vorlan {

class Dag;
class RandomGenerator;
class RoutingDimensions;

class DimensionsEvalListener final : public EvalListener, public CommitListener, public RollbackListener {
public:
  // The three must outlive the listener.
  DimensionsEvalListener(Dag& dag, RoutingDimensions& dimensions, RandomGenerator& random)
      : dag_(&dag), dimensions_(&dimensions), rng_(&random) {}

  void beforeEvaluation(Dag& dag, std::uint32_t level) override;
  void afterEvaluation(Dag& /*dag*/, std::uint32_t /*level*/) override {}
  void beforeCommit(Dag& dag) override;
  void afterCommit(Dag& /*dag*/) override {}
  void beforeRollback(Dag& dag) override;
  void afterRollback(Dag& /*dag*/) override {}

  Dag& dag() const noexcept { return *dag_; }
  bool evaluatedThisMove() const noexcept { return evaluatedThisMove_; }
  bool adjusted() const noexcept { return adjusted_; }
  bool watched() const noexcept { return watched_; }
  std::uint64_t adjustedCommits() const noexcept { return adjustedCommits_; }
  std::uint64_t adjustedRollbacks() const noexcept { return adjustedRollbacks_; }
  std::uint64_t plainCommits() const noexcept { return plainCommits_; }
  std::uint64_t plainRollbacks() const noexcept { return plainRollbacks_; }

private:
  Dag* dag_;
  RoutingDimensions* dimensions_;
  RandomGenerator* rng_;
  bool evaluatedThisMove_ = false;
  bool adjusted_ = false;
  bool watched_ = false;
  std::uint64_t adjustedCommits_ = 0;
  std::uint64_t adjustedRollbacks_ = 0;
  std::uint64_t plainCommits_ = 0;
  std::uint64_t plainRollbacks_ = 0;
};

}  // namespace vorlan
