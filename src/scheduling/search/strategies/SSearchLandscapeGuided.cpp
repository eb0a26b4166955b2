// The landscape-guided search: one constructive dive per run, like the
// lexicographic evaluation, over a short catalogue whose every list steers
// the start times by the guide the objective landscape left in the master's
// third guide table. It waits for that landscape: until the master holds
// one, the search is canceled.
#include "scheduling/search/strategies/SSearchLexEval.h"

#include <memory>

#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/strategies/SObjectiveLandscape.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {

SSearchLandscapeGuided::SSearchLandscapeGuided(const SSearchArgs& args)
    : SSearch(args), executor(createExecutor(*args.model)) {
  diveContext.model = model;
  diveContext.search = this;
}

bool SSearchLandscapeGuided::isCanceled() { return master == nullptr || master->landscape == nullptr; }

void SSearchLandscapeGuided::buildCatalogue() {
  SGuideTable* guide = master != nullptr ? master->guide(2) : nullptr;
  if (guide == nullptr) {
    // No landscape guide: an empty table, which guides nothing.
    if (ownGuide_ == nullptr) ownGuide_ = std::make_unique<SGuideTable>(model, 2);
    guide = ownGuide_.get();
  }
  builtGuide_ = guide;
  const SRuleKit kit(hasOption(SSearchArgs::kLazyPropagation), guide);
  kit.addLists(selectors, {"smin gs lmin", "smin gs rand", "smin gs did", "lmin gs"});
  if ((model->rootFlags & SModel::kHasOptionalIntervals) != 0) {
    kit.addLists(selectors, {"smin pslk gs", "emin gs did", "rigidity gs"});
  }
  if (model->decGraph != nullptr && model->decGraph->hasValueDecisions()) {
    kit.addLists(selectors, {"-isValue smin gs lmin", "-isValue gs rand", "isValue smin ge"});
  }
}

bool SSearchLandscapeGuided::run() {
  // The guided rules hold the table they read; when the master has replaced
  // its third table since, the old one is gone and the catalogue is made
  // again over the new one (same lists, the run order kept).
  const SGuideTable* current = master != nullptr ? master->guide(2) : nullptr;
  if (!selectors.empty() && current != nullptr && current != builtGuide_) selectors.clear();
  if (selectors.empty()) buildCatalogue();
  if (nextSelector >= selectors.size()) return false;
  noteDiveResult(*this, runDive(diveContext, *selectors[nextSelector], *executor, solutionStore, true));
  ++nextSelector;
  return nextSelector < selectors.size();
}

}  // namespace vorlan::scheduling
