// The task of the continuous nonlinear engine: runs the continuous pipeline
// once over its environment's DFF and bridges it to the message bus. Every
// better solution of the pipeline is published with its primal bound, every
// better dual bound of the pipeline (the pipeline only proves them on
// convex or linear models) is announced as the task's dual bounds, and the
// run's statistics are kept for the statistics action.
//
// Algorithm codes: 1 augmented Lagrangian, 2 interior point, 3 SLEQP, any
// other code lets the task choose (interior point beyond two constraints);
// on a linear DFF the code selects the LP mode (code - 1 for 1 to 5, else 0).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "model/BObjectiveBounds.h"
#include "nonlinear/pipeline/InitialSolution.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/tasks/NlpTask.h"

namespace vorlan {

class BDecisions;
class NlpEnvironment;
class NlpPipeline;
class RandomGenerator;
struct MinlpContext;

class NlpSearchTask final : public NlpTask {
public:
  NlpSearchTask(NlpEnvironment& environment, std::int32_t algorithm);
  ~NlpSearchTask() override;

  void run() override;
  void stop() override;

  // Takes the user's values of the decisions that have a DFF variable; only
  // the first solution counts, and only one given before `run`.
  void receiveInitialSolution(BSolution& solution) override;
  void receiveSolution(const BDecisions&, const BPrimalBounds&) override {}
  void publishSolution() override;
  BAttributes& statistics() override { return statistics_; }

  std::int32_t algorithm() const noexcept { return algorithm_; }
  const InitialSolution& initialSolution() const noexcept { return initialSolution_; }
  bool stopRequested() const noexcept { return stopRequested_.load(); }
  // Null before `run`.
  const MinlpContext* context() const noexcept { return context_.get(); }
  const NlpPipeline* pipeline() const noexcept { return pipeline_.get(); }
  // The dual bounds last announced (at infinity before any).
  const BDualBounds& announcedDualBounds() const noexcept { return publishedDual_; }

  // The primal bounds of a best value x: objective 0 as a double for a
  // float objective, else floor(x + 1e-6) when minimised, ceil(x - 1e-6)
  // when maximised; infeasibility 0 when x is finite, else no solution.
  BPrimalBounds primalBoundsOf(double x) const;
  // The dual bounds of a bound x: as a double for a float objective, else
  // ceil(x - 1e-6) when minimised, floor(x + 1e-6) when maximised.
  BDualBounds dualBoundsOf(double x) const;

private:
  class PipelineListener;

  void announceDualBound();
  void writeDecisions(BDecisions& decisions) const;
  void writeStatistics();

  NlpEnvironment& environment_;
  std::int32_t algorithm_;
  std::unique_ptr<MinlpContext> context_;
  std::unique_ptr<RandomGenerator> random_;
  std::unique_ptr<PipelineListener> listener_;
  std::unique_ptr<NlpPipeline> pipeline_;
  BMapAttributes statistics_;
  BDualBounds publishedDual_;
  InitialSolution initialSolution_;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace vorlan
