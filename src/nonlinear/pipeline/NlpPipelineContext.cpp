/*
 * Decides when a run of continuous solves ends. The setters store an incumbent and drop the cached
 * choice, and the next read through bestObjective compares the two again. shouldStop polls the
 * callbacks, then the outside request, then the gap, and recordStop latches the outcome, so that
 * later calls keep answering true.
 */
#include "nonlinear/pipeline/NlpPipelineContext.h"

#include <limits>

#include "model/ObjectiveComparator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/pipeline/ContinuousCallback.h"
#include "nonlinear/pipeline/NlpPipeline.h"

namespace vorlan {

NlpPipelineContext::NlpPipelineContext(const LightDff& dff, const NlpParameters& parameters,
                                       NlpPipelineResult* result, const InitialSolution& initialSolution)
    : parameters_(&parameters), dff_(&dff), objectiveLevel_(dff, 0), bestSolution_(dff), result_(result),
      initialSolution_(initialSolution) {
  const bool minimize = dff.minimizeObjective[0];
  sign_ = minimize ? 1.0 : -1.0;
  const std::uint64_t node = dff.objectives[0];
  objectiveBound_ = minimize ? dff.lower[node] : dff.upper[node];
  // The worst value in the objective's sense: +inf when minimising, -inf when maximising. sign_
  // times it is +inf both ways, which shouldStop reads as no incumbent.
  ownIncumbent_ = externalIncumbent_ = sign_ * std::numeric_limits<double>::infinity();
  if (result_ != nullptr) result_->seed = parameters.minlpSeed;
}

const double* NlpPipelineContext::betterIncumbent() {
  if (!selectionDone_) {
    // Compared in minimisation form, and a tie keeps the own value. Maximising with own 10 and
    // external 12 compares -12 < -10 and takes the external one.
    better_ = sign_ * externalIncumbent_ < sign_ * ownIncumbent_ ? &externalIncumbent_ : &ownIncumbent_;
    selectionDone_ = true;
  }
  return better_;
}

double NlpPipelineContext::bestObjective() { return sign_ * *betterIncumbent(); }

void NlpPipelineContext::setOwnIncumbent(double value) noexcept {
  ownIncumbent_ = value;
  selectionDone_ = false;
}

void NlpPipelineContext::setExternalIncumbent(double value) noexcept {
  externalIncumbent_ = value;
  selectionDone_ = false;
}

bool NlpPipelineContext::shouldStop() {
  // Ticks come first, so a stop or an incumbent set by a callback counts in this same call.
  for (ContinuousCallback* callback : callbacks_) callback->onTick();
  if (externalStop_.load(std::memory_order_relaxed)) {
    recordStop(kPipelineTime);
    return true;
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (!(sign_ * ownIncumbent_ < kInf) && !(sign_ * externalIncumbent_ < kInf)) return stopped_;
  const double gap = relativeDifference(bestObjective(), sign_ * objectiveBound_);
  if (parameters_->gapLimit >= gap) {
    recordStop(kPipelineOptimal);
    return true;
  }
  return stopped_;
}

void NlpPipelineContext::recordStop(std::uint16_t reason) {
  if (!reasonRecorded_) {
    reasonRecorded_ = true;
    stopReason_ = reason;
    if (logging_) broadcastTrace(std::string("Internal stop received (") + pipelineStatusName(reason) + ")\n");
  }
  stopped_ = true;
}

void NlpPipelineContext::broadcastTrace(const std::string& text) {
  for (ContinuousCallback* callback : callbacks_) callback->onMessage(text);
}

}  // namespace vorlan
