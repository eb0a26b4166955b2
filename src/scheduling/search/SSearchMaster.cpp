#include "scheduling/search/SSearchMaster.h"

#include "scheduling/engine/SModel.h"
#include "scheduling/search/SObjectiveLandscape.h"
#include "scheduling/search/SSearchComposite.h"

namespace vorlan::scheduling {

namespace {

SSearchArgs searchMasterArgs(SModel& model, SSolution* store, SObjectiveValues* bounds, std::uint8_t options) {
  SSearchArgs args;
  args.model = &model;
  args.rng = &model.randomB;
  args.solutionStore = store;
  args.bounds = bounds;
  args.options = options;
  return args;
}

}  // namespace

SSearchMaster::SSearchMaster(SModel& model, SSolution* initial, SSolution* store, SObjectiveValues* taskBounds,
                             const SSearchSettings& taskSettings)
    : SSearch(searchMasterArgs(model, store, taskBounds, SSearchArgs::kLazyPropagation | SSearchArgs::kObjectiveCut)),
      settings(taskSettings),
      initialSolution(initial) {
  if (settings.taskMode > 2) settings.taskMode = 0;
  master = this;
  setStatus(kQuiet);
  composite = std::make_unique<SSearchComposite>(searchMasterArgs(model, store, taskBounds, SSearchArgs::kObjectiveCut),
                                                 this);
}

SSearchMaster::~SSearchMaster() {
  // The portfolio may read the shared tables while it goes.
  composite.reset();
  landscape.reset();
  for (auto& g : guides) g.reset();
}

SGuideTable* SSearchMaster::resetGuide(std::uint32_t index) {
  guides[index] = std::make_unique<SGuideTable>(model, index);
  return guides[index].get();
}

bool SSearchMaster::run() {
  model->tick();
  if (model->stopRequested != 0) return false;
  const bool more = composite->execute();
  if (composite->hasStatus(kInfeasible)) setStatus(kInfeasible);
  if (composite->hasStatus(kImprovedSolution)) setStatus(kImprovedSolution | kHasSolution);
  if (composite->hasStatus(kImprovedBounds)) setStatus(kImprovedBounds);
  if (composite->hasStatus(kOptimal)) {
    setStatus(kOptimal);
    closeBounds();
  }
  return more;
}

}  // namespace vorlan::scheduling
