// The root search of a task. The portfolio is fixed at construction from
// the settings; members whose searches this engine does not provide are
// left out, traced and listed so that what the settings asked for stays
// visible. Each step ticks the model (periodic callbacks, stop requests)
// before one composite step, then lifts the composite's news.
#include "scheduling/search/SSearchMaster.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "core/TraceContext.h"
#include "scheduling/colelim/ColumnEliminationSearch.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/strategies/SObjectiveLandscape.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/strategies/SSearchInitSol.h"
#include "scheduling/search/strategies/SSearchLSPlan.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/strategies/SSearchLns.h"
#include "scheduling/search/strategies/SSearchNRJLP.h"
#include "scheduling/search/strategies/SSearchNogoods.h"
#include "scheduling/search/strategies/SSearchRelaxation.h"
#include "scheduling/search/strategies/SSearchSimu.h"

namespace vorlan::scheduling {

namespace {

constexpr std::uint8_t kMasterNone = 0;
constexpr std::uint8_t kMasterCut = SSearchArgs::kObjectiveCut;
constexpr std::uint8_t kMasterLazyCut = SSearchArgs::kLazyPropagation | SSearchArgs::kObjectiveCut;

SSearchArgs searchMasterArgs(SModel& model, SSolution* store, SObjectiveValues* bounds, std::uint8_t options) {
  SSearchArgs args;
  args.model = &model;
  args.rng = &model.randomB;
  args.solutionStore = store;
  args.bounds = bounds;
  args.options = options;
  return args;
}

// Whether the neighbourhoods of a large-neighbourhood search have anything
// to relax: optional intervals, disjunctions or resources. Suspended cumuls
// alone do not count.
bool modelHasStructure(const SModel& model) {
  if ((model.rootFlags & SModel::kHasOptionalIntervals) != 0) return true;
  if (model.disjNet != nullptr && !model.disjNet->pairs.empty()) return true;
  return !model.disjoints.empty() || !model.disjointGroups.empty() || !model.listTransitions.empty() ||
         !model.states.empty() || !model.intervalCumuls.empty() || !model.integerCumuls.empty() ||
         !model.couplings.empty() || !model.bucketEnergies.empty();
}

// Whether the model holds a float decision that is not fixed: the nogood
// search does not branch on floats. The results of float expressions do
// not count: their operands decide them.
bool modelHasUnfixedFloat(const SModel& model) {
  for (const SFloatRangeVar* var : model.floatVars) {
    if (!var->isFixed() && var->hasFlag(sflag::kDecision)) return true;
  }
  return false;
}

}  // namespace

namespace master_ls {

// The local search's moves and settings: the general reorderings (all of
// them, or the rotation, the swap and the bounded shift) once a solution is
// known, the moves around the deepest failure before.
SSearchLS::Options localSearchOptions(const SSearchSettings& s) {
  SSearchLS::Options o;
  if (s.useAllMoves) {
    for (std::uint8_t code = 0; code <= 7; ++code) o.movesWithSolution.push_back(static_cast<SSearchLS::Move>(code));
  } else {
    o.movesWithSolution = {SSearchLS::Move::upb, SSearchLS::Move::swp, SSearchLS::Move::rlr};
  }
  for (std::uint8_t code = 8; code <= 13; ++code) o.movesWithoutSolution.push_back(static_cast<SSearchLS::Move>(code));
  o.probaHigherMoveSize = s.probaHigherMoveSize;
  o.probaDiversifyEquivalent = s.probaDiversifyEquivalent;
  o.maxUnsuccessfulLazyMoves = static_cast<std::int64_t>(std::min<std::uint64_t>(s.maxUnsuccessfulLazyMoves, INT64_MAX));
  o.skipLazyPropagation = s.skipLazyPropagation;
  return o;
}

}  // namespace master_ls

SSearchMaster::SSearchMaster(SModel& engineModel, SSolution* initial, SSolution* store, SObjectiveValues* taskBounds,
                             const SSearchSettings& taskSettings)
    : SSearch(searchMasterArgs(engineModel, store, taskBounds, kMasterLazyCut)),
      settings(taskSettings),
      initialSolution(initial) {
  if (settings.taskMode > 2) settings.taskMode = 0;
  if (settings.completeSearch > 4) settings.completeSearch = 1;
  master = this;
  setStatus(kQuiet);
  composite = std::make_unique<SSearchComposite>(searchMasterArgs(engineModel, store, taskBounds, kMasterCut), this);
  if (engineModel.conflict != nullptr) return;
  if (settings.taskMode == 2 && settings.completeSearch != 0) {
    buildCompleteSearch();
  } else {
    buildPortfolio();
  }
}

SSearchMaster::~SSearchMaster() {
  // The portfolio goes first: its members may still read the shared tables.
  composite.reset();
  landscape.reset();
  for (auto& g : guides) g.reset();
}

SSearchArgs SSearchMaster::memberArgs(std::uint8_t memberOptions) const {
  return searchMasterArgs(*model, solutionStore, bounds, memberOptions);
}

void SSearchMaster::skip(const char* name) {
  unavailable.emplace_back(name);
  if (auto* os = trace(TraceChannel::Scheduling, 4)) {
    *os << header() << " " << name << " is not available in this engine: skipped" << std::endl;
  }
}

void SSearchMaster::buildCompleteSearch() {
  composite->enqueue(std::make_unique<SSearchLexEval>(memberArgs(kMasterCut)));
  const bool unfixedFloat = modelHasUnfixedFloat(*model);
  const auto columnElimination = [this](bool force) {
    return createColumnEliminationSearch(memberArgs(kMasterNone), force, settings.colElimMaxNbArcs,
                                         settings.colElimDumpDD);
  };
  // Variant 1 runs column elimination on the objectives it is made for and
  // falls back to the nogood search otherwise; variant 2 forces it and runs
  // the nogood search beside it; variant 4 forces it alone.
  switch (settings.completeSearch) {
    case 1:
      if (auto search = columnElimination(false)) {
        composite->addToPool(std::move(search));
      } else if (!unfixedFloat) {
        composite->addToPool(std::make_unique<SSearchNogoods>(memberArgs(kMasterCut)));
      }
      break;
    case 2:
      if (auto search = columnElimination(true)) composite->addToPool(std::move(search));
      if (!unfixedFloat) composite->addToPool(std::make_unique<SSearchNogoods>(memberArgs(kMasterCut)));
      break;
    case 3:
      if (!unfixedFloat) composite->addToPool(std::make_unique<SSearchNogoods>(memberArgs(kMasterCut)));
      break;
    case 4:
      if (auto search = columnElimination(true)) composite->addToPool(std::move(search));
      break;
    default:
      break;
  }
}

void SSearchMaster::buildPortfolio() {
  const SSearchSettings& s = settings;
  const bool lazy = !s.skipLazyPropagation;
  const bool landscapes = !s.skipObjectiveLandscapes;
  const bool optional = (model->rootFlags & SModel::kHasOptionalIntervals) != 0;
  const bool boundsSearch = !s.skipBounds;

  if (s.initialSolutionIterations > 0) {
    composite->enqueue(
        std::make_unique<SSearchInitSol>(this, memberArgs(kMasterLazyCut), s.initialSolutionIterations));
  }
  if (lazy) composite->enqueue(std::make_unique<SSearchLexEval>(memberArgs(kMasterLazyCut)));
  if (lazy && s.simuIterations > 0) {
    composite->enqueue(std::make_unique<SSearchSimu>(memberArgs(kMasterLazyCut), s.simuIterations));
  }
  if (landscapes) composite->enqueue(std::make_unique<SSearchBuildLandscape>(memberArgs(kMasterNone)));
  if (lazy && landscapes) composite->enqueue(std::make_unique<SSearchLandscapeGuided>(memberArgs(kMasterLazyCut)));
  if (s.shavingBudget > 0 && optional) {
    composite->enqueue(std::make_unique<SSearchShaving>(memberArgs(kMasterNone), s.shavingBudget));
  }
  if (s.initialSolutionIterations > 0) {
    composite->enqueue(std::make_unique<SSearchInitSol>(this, memberArgs(kMasterCut), s.initialSolutionIterations));
  }
  if (boundsSearch) {
    auto bound = std::make_unique<SSearchDichotomicBound>(memberArgs(kMasterCut), relaxationParameters(s));
    // The base task also shaves: one task is enough for the proofs.
    if (s.taskMode == 0) bound->shavingProbes = dichotomicShavingProbes(*model);
    composite->enqueue(std::move(bound));
  }
  if (boundsSearch && optional && lazy) {
    composite->enqueue(std::make_unique<SSearchNRJLPGuided>(memberArgs(kMasterLazyCut)));
  }
  if (boundsSearch && optional) {
    composite->enqueue(std::make_unique<SSearchNRJLPGuided>(memberArgs(kMasterCut)));
    composite->enqueue(std::make_unique<SSearchNRJLPForcePresence>(memberArgs(kMasterCut), 0));
  }
  if (boundsSearch && !s.skipSearchFromRelax) {
    composite->enqueue(std::make_unique<SSearchFromRelax>(memberArgs(kMasterCut)));
  }
  if (landscapes) composite->enqueue(std::make_unique<SSearchLandscapeGuided>(memberArgs(kMasterCut)));
  composite->enqueue(std::make_unique<SSearchLexEval>(memberArgs(kMasterCut)));
  if (boundsSearch) {
    composite->enqueue(std::make_unique<SSearchNRJLPInfeasibility>(memberArgs(kMasterCut), relaxationParameters(s)));
  }
  if (boundsSearch && optional) {
    composite->enqueue(std::make_unique<SSearchNRJLPForcePresence>(memberArgs(kMasterCut), 1));
  }
  if (s.taskMode == 0 && s.randomEvalIterations > 0) {
    composite->enqueue(std::make_unique<SSearchRandomEval>(memberArgs(kMasterCut), s.randomEvalIterations));
  }

  // The improving searches never run out of work: they share the pool, where
  // the composite's learner picks one of them per step once the sequence is
  // done.
  if (!s.skipLS) {
    composite->addToPool(
        std::make_unique<SSearchLS>(memberArgs(SSearchArgs::kLazyPropagation), master_ls::localSearchOptions(s)));
  }
  if (!s.skipLNS && (s.taskMode == 1 || s.forceLNS) && modelHasStructure(*model)) {
    composite->addToPool(std::make_unique<SSearchLns>(memberArgs(kMasterNone)));
  }
  // The dives above only ever make an optional interval present (absence
  // comes from propagation alone), and no bound need meet their best
  // schedule: an optimum that leaves intervals absent may stay out of their
  // reach. The complete-search task explores both presences and proves the
  // optimum; when no such task runs beside this one, its search shares the
  // pool here.
  if (s.noCompleteSearchTask && s.taskMode == 0 && s.completeSearch != 0 && !modelHasUnfixedFloat(*model)) {
    composite->addToPool(std::make_unique<SSearchNogoods>(memberArgs(kMasterCut)));
  }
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
