// The initial-solution searches. The fixed search replays the user's
// solution once and classifies it; exactly one of the incomplete search and
// the partial-restore search then runs, as the classification says.
#include "scheduling/search/strategies/SSearchInitSol.h"

#include <ostream>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/strategies/SSearchLSPlan.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {

namespace init_sol {

// Null both without a master and when the master holds no initial solution; the callers treat the
// two cases alike.
const SSolution* initialOf(const SSearch& search) {
  return search.master != nullptr ? search.master->initialSolution : nullptr;
}

// A solution object that restricts nothing counts the same as none, so an empty one cancels the
// composite and the fixed search marks it done instead of replaying it.
bool setsNothing(const SSearch& search) {
  const SSolution* initial = initialOf(search);
  return initial == nullptr || !initial->hasRestrictions();
}

// Without a master the state reads as done. None of the searches here takes done as its cue to
// run, so each isCanceled then returns true.
std::uint32_t stateOf(const SSearch& search) {
  return search.master != nullptr ? search.master->initialSolutionState : SSearchMaster::kInitialSolutionDone;
}

// This state is how the searches hand over: the fixed one writes its verdict and the others
// compare it in isCanceled. Without a master the write is dropped, in line with what stateOf
// reports.
void setState(SSearch& search, std::uint32_t state) {
  if (search.master != nullptr) search.master->initialSolutionState = state;
}

void logProcessing(const SSearch& search, const char* what) {
  if (auto* os = trace(TraceChannel::Scheduling, 4)) {
    const std::uint32_t index = search.master != nullptr ? search.master->taskIndex() : 0;
    *os << "#" << index << " Processing " << what << " initial solution" << std::endl;
  }
}

// The choice follows the search's own option and not the model's lazy flag, because the fixed
// search clears that flag for its replay.
std::vector<std::unique_ptr<SSelector>> selectorsFor(const SSearch& search) {
  return search.hasOption(SSearchArgs::kLazyPropagation) ? makeInitialSelectorsLazy(*search.model)
                                                         : makeInitialSelectors(*search.model);
}

// A dive that stores a better solution is the only result that counts here:
// a failed completion of a user's solution proves nothing about the model.
void noteCompletion(SSearch& search, SDiveResult result) {
  if (result == SDiveResult::improved) search.setStatus(SSearch::kImprovedSolution | SSearch::kHasSolution);
}

}  // namespace init_sol

// The order of the lists matters: both users walk them by a rising nextSelector, so the earlier
// ones are dived first. A model gets nine rule lists, or ten when it has length sums; the pslk
// rules appear only for models with optional intervals.
std::vector<std::unique_ptr<SSelector>> makeInitialSelectors(const SModel& model) {
  std::vector<std::unique_ptr<SSelector>> selectors;
  const SRuleKit kit(false, nullptr);
  kit.addLists(selectors, {"smin emax lmin", "smin rand", "smin -smax lmin", "emin smin", "smin -lmin smax",
                           "smin ddpth emin", "smin smax"});
  if ((model.rootFlags & SModel::kHasOptionalIntervals) != 0) {
    kit.addLists(selectors, {"smin pslk lmin rand", "smin pslk emin"});
  } else {
    kit.addLists(selectors, {"smin emax", "smin lmin rand"});
  }
  if (!model.lengthSums.empty()) kit.addLists(selectors, {"emax lmax smin"});
  return selectors;
}

std::vector<std::unique_ptr<SSelector>> makeInitialSelectorsLazy(const SModel& model) {
  std::vector<std::unique_ptr<SSelector>> selectors;
  const SRuleKit kit(true, nullptr);
  kit.addLists(selectors, {"did", "-did", "smin rand", "emin smin", "smin smax rand", "-smin rand", "smax smin"});
  if ((model.rootFlags & SModel::kHasOptionalIntervals) != 0) {
    kit.addLists(selectors, {"smin pslk emax", "smin pslk lmin"});
  } else {
    kit.addLists(selectors, {"smin emax", "smin lmin"});
  }
  if (!model.lengthSums.empty()) kit.addLists(selectors, {"-lmax sslk"});
  // The purely random order comes last, after the lists that follow the domains have had their
  // dives.
  kit.addLists(selectors, {"rand"});
  return selectors;
}

// --- the composites --------------------------------------------------------------

SSearchInitSol::SSearchInitSol(SSearchMaster* owner, const SSearchArgs& args, std::uint64_t iterationLimit)
    : SSearchComposite(args, owner) {
  // The fixed search goes in first: the other two report themselves canceled until it has written
  // incomplete or infeasible to the master.
  enqueue(std::make_unique<SSearchInitSolFixed>(args));
  enqueue(std::make_unique<SSearchInitSolIncomplete>(args));
  enqueue(std::make_unique<SSearchInitSolInfeasible>(owner, args, iterationLimit));
}

bool SSearchInitSol::isCanceled() {
  return init_sol::setsNothing(*this) || init_sol::stateOf(*this) == SSearchMaster::kInitialSolutionDone;
}

SSearchInitSolInfeasible::SSearchInitSolInfeasible(SSearchMaster* owner, const SSearchArgs& args,
                                                   std::uint64_t iterationLimit)
    : SSearchComposite(args, owner) {
  enqueue(std::make_unique<SSearchInitSolInfeasiblePartialRestore>(args, iterationLimit));
}

bool SSearchInitSolInfeasible::isCanceled() {
  return init_sol::stateOf(*this) != SSearchMaster::kInitialSolutionInfeasible;
}

// --- the fixed search ------------------------------------------------------------

bool SSearchInitSolFixed::isCanceled() {
  // Every path through run leaves the pending state when there is a master, so a second replay is
  // ruled out here as well as by the false that run returns.
  return init_sol::stateOf(*this) != SSearchMaster::kInitialSolutionPending;
}

bool SSearchInitSolFixed::run() {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  if (init_sol::setsNothing(*this)) {
    init_sol::setState(*this, SSearchMaster::kInitialSolutionDone);
    return false;
  }
  const SSolution& initial = *init_sol::initialOf(*this);
  const bool wasLazy = model->isLazyMode();
  // The replay uses regular propagation, so the verdict does not depend on what lazy propagation
  // would leave undetected. The flag has to be cleared before the propagation from the root.
  model->clearFlag(SModel::kLazyMode);
  model->propagateFromScratch(true);
  initial.restore(*model);
  if (model->conflict != nullptr) {
    init_sol::setState(*this, SSearchMaster::kInitialSolutionInfeasible);
    init_sol::logProcessing(*this, "infeasible");
    if (wasLazy) model->setFlag(SModel::kLazyMode);
    // Goes back to the root, which drops the conflict and the partly restored domains before
    // another search uses the model.
    model->propagateFromScratch(true);
    return false;
  }
  SSolution snapshot(*model);
  if (snapshot.allFixed) {
    model->updateObjectiveCut();
    // The snapshot used for the test was taken before the objective cut moved, so it is captured
    // again before it is copied to the store.
    snapshot.capture(*model, true);
    if (solutionStore != nullptr) *solutionStore = snapshot;
    setStatus(kImprovedSolution | kHasSolution);
    init_sol::setState(*this, SSearchMaster::kInitialSolutionDone);
    init_sol::logProcessing(*this, "fixed");
  } else {
    init_sol::setState(*this, SSearchMaster::kInitialSolutionIncomplete);
    init_sol::logProcessing(*this, "incomplete");
  }
  return false;
}

// --- the incomplete search ---------------------------------------------------------

SSearchInitSolIncomplete::SSearchInitSolIncomplete(const SSearchArgs& args)
    : SSearch(args), executor(createExecutor(*args.model)) {
  diveContext.model = model;
  diveContext.search = this;
}

bool SSearchInitSolIncomplete::isCanceled() {
  return init_sol::stateOf(*this) != SSearchMaster::kInitialSolutionIncomplete;
}

bool SSearchInitSolIncomplete::run() {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  const SSolution* initial = init_sol::initialOf(*this);
  // Leaves the state untouched, unlike the conflict below.
  if (initial == nullptr) return false;
  // Lazy propagation cannot follow a list order fixed in advance.
  if (hasOption(SSearchArgs::kLazyPropagation) && initial->setsListVariable()) return false;
  // Built on the first run and not in the constructor, so the lists reflect the model's flags and
  // length sums as they are when the search starts.
  if (runCount == 1) selectors = init_sol::selectorsFor(*this);
  if (nextSelector >= selectors.size()) return false;
  SSelector& selector = *selectors[nextSelector];
  // The previous run's dive has left its decisions in the model, so each run goes back to the root
  // and replays the solution before trying its own order.
  model->propagateFromScratch(true);
  initial->restore(*model);
  if (model->conflict != nullptr) {
    // Done and not infeasible: the partial-restore search stays canceled, and no further order is
    // tried on a replay that fails before its dive.
    init_sol::setState(*this, SSearchMaster::kInitialSolutionDone);
    return false;
  }
  ++dives;
  init_sol::noteCompletion(*this, runDive(diveContext, selector, *executor, solutionStore, false));
  ++nextSelector;
  // One order per run: with nine lists, runs one to eight return true and the ninth returns false.
  return nextSelector < selectors.size();
}

// --- the partial-restore search ------------------------------------------------------

SSearchInitSolInfeasiblePartialRestore::SSearchInitSolInfeasiblePartialRestore(const SSearchArgs& args,
                                                                               std::uint64_t limit)
    : SSearch(args), executor(createExecutor(*args.model)), iterationLimit(limit) {
  diveContext.model = model;
  diveContext.search = this;
}

bool SSearchInitSolInfeasiblePartialRestore::isCanceled() {
  return init_sol::stateOf(*this) != SSearchMaster::kInitialSolutionInfeasible;
}

// The tests compare the solution with the model's current domains, so the model must stand at its
// root fix-point when this is called. A kind that would narrow nothing is left out, since each
// extra step doubles the number of combinations.
bool SSearchInitSolInfeasiblePartialRestore::buildRestorePlan(const SSolution& initial, bool lazy) {
  constexpr std::uint32_t kAll = 1023;
  // These two bits are a subset of the ten in kAll. Intervals can thus appear as two steps, which
  // lets a combination restore just these fields and leave the rest of the interval free.
  constexpr std::uint32_t kLengths = 0x180;
  restorePlan.clear();
  auto add = [this](bool test, void (*restore)(const SSolution&, SModel&, std::uint32_t), std::uint32_t mask) {
    if (test) restorePlan.push_back(RestoreStep{restore, mask});
  };
  add(initial.wouldTightenIntervals(*model, kLengths), &restoreIntervals, kLengths);
  add(initial.wouldTightenIntervals(*model, kAll), &restoreIntervals, kAll);
  add(initial.wouldTightenIntegers(*model), &restoreIntegers, kAll);
  add(initial.wouldTightenBooleans(*model), &restoreBooleans, kAll);
  add(initial.wouldTightenEnums(*model), &restoreEnumerated, kAll);
  add(initial.wouldTightenFloats(*model), &restoreFloats, kAll);
  // Lists are left out under lazy propagation for the same reason the incomplete search gives up
  // on them.
  add(!lazy && initial.wouldTightenLists(*model, 1), &restoreLists, 1);
  add(!lazy && initial.wouldTightenLists(*model, kAll), &restoreLists, kAll);
  add(initial.wouldTightenSets(*model), &restoreSets, kAll);
  // Bit i of the counter selects step i, and starting at 1 skips the empty combination. Three
  // steps give an end of 8 and masks 1 to 7; mask 5 restores steps 0 and 2. At most nine steps are
  // added, so the shift stays far below 32 bits.
  maskCounter = 1;
  maskEnd = 1u << restorePlan.size();
  return !restorePlan.empty();
}

bool SSearchInitSolInfeasiblePartialRestore::run() {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  const SSolution* initial = init_sol::initialOf(*this);
  if (initial == nullptr) return false;
  // Must come before the plan is built, which measures against these domains, and before the
  // restores, which would otherwise add to those of the last combination.
  model->propagateFromScratch(true);
  if (runCount == 1) {
    if (!buildRestorePlan(*initial, hasOption(SSearchArgs::kLazyPropagation))) return false;
    selectors = init_sol::selectorsFor(*this);
  }
  if (nextSelector >= selectors.size()) return false;
  SSelector& selector = *selectors[nextSelector];
  for (std::size_t i = 0; i < restorePlan.size(); ++i) {
    if (((maskCounter >> i) & 1u) != 0) restorePlan[i].restore(*initial, *model, restorePlan[i].mask);
  }
  // The restores narrow domains one by one; the dive starts from their
  // common fix-point.
  if (model->conflict == nullptr) model->propagate();
  // A combination that conflicts costs no dive, but the counter below still moves on to the next
  // one.
  if (model->conflict == nullptr) {
    ++dives;
    init_sol::noteCompletion(*this, runDive(diveContext, selector, *executor, solutionStore, false));
  }
  // Tested after the dive: with a limit of 100, run 101 still dives and then ends the search.
  if (runCount > iterationLimit) return false;
  ++maskCounter;
  // All combinations are tried under one order before the next order starts again at mask 1. Three
  // steps and nine orders make 63 runs, unless the limit ends them sooner.
  if (maskCounter != maskEnd) return true;
  maskCounter = 1;
  ++nextSelector;
  return nextSelector < selectors.size();
}

}  // namespace vorlan::scheduling
