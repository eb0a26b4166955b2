// The augmented-Lagrangian tree of the continuous pipeline: the model over
// the graph (with second derivatives when the graph calls no external
// function), then the restart loop with the augmented-Lagrangian solver.
#include <memory>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/al/NLPALDFFModel.h"
#include "nonlinear/al/NLPALSolver.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/pipeline/AlStageState.h"
#include "nonlinear/pipeline/NlpPipeline.h"

namespace vorlan {

PipelineStage* NlpPipeline::buildAlTree(PipelineRunner& runner, AlStageState& state) {
  const DffModelContext context{[this] { return shouldStop(); }};
  auto* create = runner.addStage("Create AL model", [this, &state, context]() -> std::uint16_t {
    const bool secondDerivatives = dff_->externalFunctions.empty();
    std::unique_ptr<IpmDffModel> source = makeIpmDffModel(point_, *parameters_, secondDerivatives ? 1 : 0, context);
    if (shouldStop()) return kStageStopped;
    if (!source) return kStageFailure;
    state.model = std::make_unique<NLPALDFFModel>(std::move(source), parameters_, secondDerivatives);
    state.randomState = static_cast<std::uint32_t>(parameters_->seed);
    return kStageSuccess;
  });
  auto* multistartStage = runner.addStage("Perform multistart with AL", [this, &state]() -> std::uint16_t {
    NLPALSolver solver(state.model.get(), &state.randomState);
    solver.setRandomStartSource([this] { return randInit_; });
    return multistart(solver, *state.model, state.model->isConvex(), 0);
  });
  create->onSuccess = multistartStage;
  return create;
}

}  // namespace vorlan
