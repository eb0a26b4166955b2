/*
 * Runs reduction rules over a shared Presolver, one at a time or in rounds up to a fixed point. A
 * run leaves its result in two places: the action's own `reductions`, which decides whether it
 * repeats at once, and the presolver's `changed`, which decides whether the sequence starts
 * another round. Both are cleared before the work they count, so nothing carries over from an
 * earlier run or round.
 */
#include "nonlinear/minlp/presolve/PresolveAction.h"

#include <algorithm>

#include "core/RoundingModeGuard.h"

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/FactoredModelReport.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace {

// Removes every occurrence of `action` from the running list when the run
// ends, an exception included.
class RunningEntry {
public:
  RunningEntry(std::vector<PresolveAction*>& running, PresolveAction* action) : running_(running), action_(action) {
    running_.push_back(action_);
  }
  ~RunningEntry() { std::erase(running_, action_); }
  RunningEntry(const RunningEntry&) = delete;
  RunningEntry& operator=(const RunningEntry&) = delete;

private:
  std::vector<PresolveAction*>& running_;
  PresolveAction* action_;
};

}  // namespace

void PresolveAction::onNewVariable(FactoredModel&) {}

void PresolveAction::reportStatistics(MinlpStatistics::Presolve&) {}

void PresolveAction::execute(Presolver& presolver) {
  // Cleared before the early return, so that a skipped run reports 0 and ends the repeat loop in
  // PresolveSequence::run instead of keeping it going on the previous run's count.
  reductions = 0;
  FactoredModel& model = presolver.model;
  if (model.checkStop() || !model.domain.consistent) return;
  {
    RunningEntry entry(presolver.running, this);
    model.setObjectiveUpperBound(model.minTrackedValue());
    model.notifyObjectiveLowerBound(model.domain.objectiveLowerBound);
    // Taken after the cutoff was tightened: a comparison with the snapshots then shows what
    // changed since apply() began, not the tightening itself.
    objectiveLowerSnapshot = model.domain.objectiveLowerBound;
    objectiveUpperSnapshot = model.domain.objectiveUpperBound;
    consistentSnapshot = model.domain.consistent;
    apply(presolver, 0);
    if (reductions > 0) {
      presolver.changed = true;
      model.notifyObjectiveLowerBound(model.domain.objectiveLowerBound);
      reportStatistics(presolver.statistics.presolve);
      presolver.cleanUp();
      if (model.traceLevel() >= 6) {
        // The rows run under the presolve's upward rounding, which the
        // decimal conversion would honour (0.1 printing as 0.100001).
        RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
        model.traceDomainSummary(code, true);
      }
    }
  }
  ++executions;
}

PresolveSequence::~PresolveSequence() {
  // The explicit resets fix the front-to-back order, which the vector's own destructor does not
  // promise.
  for (auto& action : actions) action.reset();
}

std::unique_ptr<PresolveSequence> PresolveSequence::clone() const {
  auto copy = std::make_unique<PresolveSequence>();
  copy->actions.reserve(actions.size());
  for (const auto& action : actions) copy->actions.push_back(action->clone());
  return copy;
}

void PresolveSequence::run(Presolver& presolver) {
  FactoredModel& model = presolver.model;
  if (!model.parameters->minlpPresolveActions || !model.domain.consistent) return;
  while (true) {
    presolver.changed = false;
    ++presolver.statistics.presolve.npass;
    for (auto& action : actions) {
      bool stopped = false;
      do {
        if (model.checkStop()) {
          stopped = true;
          break;
        }
        action->execute(presolver);
      } while (action->repeat && action->reductions > 0);
      // A stop leaves only the action loop; the indexes are still refreshed before the return.
      if (stopped) break;
    }
    presolver.refreshIndexes();
    if (!presolver.changed) return;
    if (model.checkStop()) return;
    // Without a registered VREM the rounds simply go on without this step.
    const auto cleaner = presolver.factories.actions.find("VREM");
    if (cleaner != presolver.factories.actions.end()) {
      std::unique_ptr<PresolveAction> remover = cleaner->second(*model.parameters);
      remover->execute(presolver);
    }
    if (!model.domain.consistent) return;
  }
}

}  // namespace vorlan
