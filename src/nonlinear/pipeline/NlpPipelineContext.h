// The run context of a pipeline of continuous solves over one light DFF:
// the stop rule, the two incumbents (the one found by this run and one
// handed in from outside), the bound of the objective node, and the trace
// fan-out to the owner's callbacks.
//
// Values are kept in the objective's own sense; s = +1 when objective 0 is
// minimised, -1 when maximised, and s * v is the minimisation form. A run
// stops once asked from outside (reason 2) or once the better incumbent is
// within gapLimit of the objective bound (reason 1); the first reason
// recorded stays.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/pipeline/InitialSolution.h"

namespace vorlan {

class ContinuousCallback;
class LightDff;

// What a run hands back besides its solutions.
struct NlpPipelineResult {
  std::int32_t seed = 0;  // the random seed the run used
};

class NlpPipelineContext {
public:
  // The graph (with at least one objective), the record and the result
  // record must outlive the context. Writes minlpSeed into the result.
  NlpPipelineContext(const LightDff& dff, const NlpParameters& parameters, NlpPipelineResult* result,
                     const InitialSolution& initialSolution);
  NlpPipelineContext(const NlpPipelineContext&) = delete;
  NlpPipelineContext& operator=(const NlpPipelineContext&) = delete;

  void addCallback(ContinuousCallback* callback) { callbacks_.push_back(callback); }
  void setLogging(bool logging) noexcept { logging_ = logging; }

  // Ticks every callback, then applies the stop rule.
  bool shouldStop();
  // Keeps the first reason (traced when logging) and marks the run stopped.
  void recordStop(std::uint16_t reason);
  // Thread-safe.
  void requestExternalStop() noexcept { externalStop_.store(true, std::memory_order_relaxed); }
  // The better incumbent in minimisation form (+inf with neither).
  double bestObjective();
  void broadcastTrace(const std::string& text);

  // New incumbent values, in the objective's sense; the better one is
  // chosen again at the next read.
  void setOwnIncumbent(double value) noexcept;
  void setExternalIncumbent(double value) noexcept;

  double sign() const noexcept { return sign_; }
  double objectiveBound() const noexcept { return objectiveBound_; }
  double ownIncumbent() const noexcept { return ownIncumbent_; }
  double externalIncumbent() const noexcept { return externalIncumbent_; }
  bool stopped() const noexcept { return stopped_; }
  bool hasStopReason() const noexcept { return reasonRecorded_; }
  std::uint16_t stopReason() const noexcept { return stopReason_; }
  bool logging() const noexcept { return logging_; }
  const InitialSolution& initialSolution() const noexcept { return initialSolution_; }
  const ObjectiveLevel& objectiveLevel() const noexcept { return objectiveLevel_; }
  DffSolution& bestSolution() noexcept { return bestSolution_; }
  std::string& statusText() noexcept { return statusText_; }

private:
  const double* betterIncumbent();

  const NlpParameters* parameters_;
  const LightDff* dff_;
  ObjectiveLevel objectiveLevel_;
  DffSolution bestSolution_;
  NlpPipelineResult* result_;
  InitialSolution initialSolution_;
  std::atomic<bool> externalStop_{false};
  bool stopped_ = false;
  bool reasonRecorded_ = false;
  std::uint16_t stopReason_ = 0;
  std::string statusText_;
  double sign_;
  double objectiveBound_;
  double ownIncumbent_;
  double externalIncumbent_;
  const double* better_ = nullptr;
  bool selectionDone_ = false;
  std::vector<ContinuousCallback*> callbacks_;
  bool logging_ = false;
};

}  // namespace vorlan
