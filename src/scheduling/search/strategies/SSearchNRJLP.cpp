// The energy-LP searches: the root infeasibility proof, the dives guided by
// the LP presence values and the greedy rounding of the LP followed by a
// dive.
#include "scheduling/search/strategies/SSearchNRJLP.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SDive.h"
#include "scheduling/search/strategies/SObjectiveLandscape.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {

namespace ssearch_nrjlp {

// The rules of a list written with the rule kit's names, where "lp" stands
// for the LP presence rule.
std::vector<SEvaluatorPtr> rulesWithLp(const SRuleKit& kit, std::string_view list, const SEvaluatorPtr& lp) {
  std::vector<SEvaluatorPtr> rules;
  std::size_t position = 0;
  while (position < list.size()) {
    const std::size_t next = list.find(' ', position);
    const std::string_view word =
        list.substr(position, next == std::string_view::npos ? std::string_view::npos : next - position);
    position = next == std::string_view::npos ? list.size() : next + 1;
    if (word.empty()) continue;
    if (word == "lp") {
      rules.push_back(lp);
    } else {
      for (SEvaluatorPtr& rule : kit.rules(word)) rules.push_back(std::move(rule));
    }
  }
  return rules;
}

// Whether a guide range carries a value (an empty one guides nothing).
bool hasGuidance(const std::pair<double, double>& range) { return range.first <= range.second; }

}  // namespace ssearch_nrjlp

// --- SSearchNRJLPInfeasibility ------------------------------------------------------

SSearchNRJLPInfeasibility::SSearchNRJLPInfeasibility(const SSearchArgs& args, const SRelaxParameters& settings)
    : SSearch(args), relaxationSettings(settings) {}

bool SSearchNRJLPInfeasibility::isCanceled() {
  return master != nullptr ? master->hasStatus(kHasSolution) : hasStatus(kHasSolution);
}

bool SSearchNRJLPInfeasibility::run() {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  model->propagateFromScratch(true);
  // The search runs before any solution is known; should one be stored, the
  // cut asks for a better one and the proofs below prove it optimal.
  if (model->conflict != nullptr) {
    // A stop leaves its marker as the conflict: that proves nothing.
    if (model->stopRequested == 0) markExhausted();
    return false;
  }
  {
    // The manager marks the intervals whose ends the relaxation bounds
    // (and clears the marks when it goes); the tails follow the marks. Its
    // own relaxations are not needed here.
    SRelaxParameters marking = relaxationSettings;
    marking.enabled = false;
    SRelaxManager manager(*model, this, marking);
    SRelaxNRJLPContext context;
    context.model = model;
    context.search = this;
    context.tolerance = relaxationSettings.tolerance;
    context.maxAbsentValue = relaxationSettings.nrjLPMaxAbsentValue;
    context.maxCliqueNodes = std::max(relaxationSettings.nrjLPMaxCliqueNodes, 0);
    context.computeTails();
    std::unique_ptr<SRelaxNRJLP> relaxation =
        relaxationMaker ? relaxationMaker(context) : std::make_unique<SRelaxNRJLP>(context);
    lastResult = relaxation->run();
    if (lastResult == SRelaxNRJLP::kSolved) lastBound = context.bound;
  }
  if (lastResult == SRelaxNRJLP::kInfeasible) {
    if (model->conflict == nullptr) model->conflict = model->stopConflict;
    markExhausted();
  }
  return false;
}

// --- SSearchNRJLPGuided ---------------------------------------------------------------

SSearchNRJLPGuided::SSearchNRJLPGuided(const SSearchArgs& args) : SSearch(args), executor(createExecutor(*args.model)) {
  diveContext.model = model;
  diveContext.search = this;
  diveContext.gain = 0.0;
  diveContext.cut = 1;
}

bool SSearchNRJLPGuided::isCanceled() { return master == nullptr || master->guide(0) == nullptr; }

bool SSearchNRJLPGuided::isDelayed() { return solutionStore == nullptr || !solutionStore->allFixed; }

void SSearchNRJLPGuided::buildSelectors(SGuideTable* lpGuide) {
  builtGuide_ = lpGuide;
  selectors.clear();
  presenceGuide = makeEvaluatorOpp(makeGuidedEvaluatorPresenceMin(lpGuide));
  const SRuleKit kit(hasOption(SSearchArgs::kLazyPropagation), nullptr);
  for (const char* list : {"lp emin lmin", "emin lp", "pslk lp smax", "smin ddpth lp", "emin smin lp", "emin emax lp",
                           "smin sslk lp", "smin lp did", "emin lmax lp", "smin lp -smax", "smin lp emax",
                           "emin lp did"}) {
    selectors.push_back(createLexicoSelector(ssearch_nrjlp::rulesWithLp(kit, list, presenceGuide)));
  }
}

bool SSearchNRJLPGuided::run() {
  SGuideTable* lpGuide = master != nullptr ? master->guide(0) : nullptr;
  if (lpGuide == nullptr) return false;
  // Built at the first run; made again over the master's new table when it
  // replaced the one the rules read (the run order is kept).
  if (selectors.empty() || lpGuide != builtGuide_) buildSelectors(lpGuide);
  if (nextSelector >= selectors.size()) return false;
  noteDiveResult(*this, runDive(diveContext, *selectors[nextSelector], *executor, solutionStore, true));
  ++nextSelector;
  return nextSelector < selectors.size();
}

// --- SSearchNRJLPForcePresence -------------------------------------------------------------

SSearchNRJLPForcePresence::SSearchNRJLPForcePresence(const SSearchArgs& args, std::uint8_t forceFeasibleFlag)
    : SSearch(args), forceFeasible(forceFeasibleFlag), executor(createExecutor(*args.model)) {
  diveContext.model = model;
  diveContext.search = this;
  diveContext.gain = 0.0;
  diveContext.cut = 1;
}

bool SSearchNRJLPForcePresence::isCanceled() {
  if (master == nullptr || master->guide(0) == nullptr) return true;
  if (forceFeasible != 0) return hasStatus(kHasSolution);
  return master->landscape == nullptr;
}

bool SSearchNRJLPForcePresence::isDelayed() { return forceFeasible == 0 && !hasStatus(kHasSolution); }

void SSearchNRJLPForcePresence::buildSelectors(SGuideTable* landscapeGuide) {
  builtGuide_ = landscapeGuide;
  selectors.clear();
  if (forceFeasible != 0) {
    const SRuleKit kit(false, nullptr);
    kit.addLists(selectors, {"smin emax lmin", "smin -smax lmin", "emin smin", "smin smax", "smax smin"});
    return;
  }
  const SRuleKit kit(hasOption(SSearchArgs::kLazyPropagation), landscapeGuide);
  kit.addLists(selectors, {"gs smin rand", "gs emin rand", "ge smin rand", "ge emin rand", "gs smin lmin",
                           "gs emin lmin", "ge smin lmin", "ge emin lmin", "smin gs rand", "smin ge rand",
                           "emin gs rand", "emin ge rand"});
}

std::vector<SIntervalVar*> SSearchNRJLPForcePresence::forcingOrder() const {
  const SGuideTable* lpGuide = master != nullptr ? master->guide(0) : nullptr;
  std::vector<std::pair<double, SIntervalVar*>> valued;
  if (lpGuide != nullptr) {
    for (SIntervalVar* x : model->intervalVars) {
      const std::pair<double, double> r = lpGuide->get(x, static_cast<std::uint8_t>(SVarAspect::Presence));
      if (ssearch_nrjlp::hasGuidance(r)) valued.emplace_back(r.first, x);
    }
  }
  std::stable_sort(valued.begin(), valued.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SIntervalVar*> order;
  order.reserve(valued.size());
  for (const auto& [value, x] : valued) order.push_back(x);
  return order;
}

bool SSearchNRJLPForcePresence::run() {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  if (master == nullptr || master->guide(0) == nullptr) return false;
  SGuideTable* landscapeGuide = nullptr;
  if (forceFeasible == 0) {
    landscapeGuide = master->guide(2);
    if (landscapeGuide == nullptr) {
      // No landscape guide: an empty table, which guides nothing.
      if (ownGuide_ == nullptr) ownGuide_ = std::make_unique<SGuideTable>(model, 2);
      landscapeGuide = ownGuide_.get();
    }
  }
  if (selectors.empty() || landscapeGuide != builtGuide_) buildSelectors(landscapeGuide);
  if (nextSelector >= selectors.size()) return false;
  model->propagateFromScratch(true);
  if (model->conflict != nullptr) {
    // In lazy mode or under a stop the conflict proves nothing.
    if (model->isLazyMode() || model->stopRequested != 0) return false;
    markExhausted();
    return false;
  }
  for (SIntervalVar* x : forcingOrder()) {
    if (x->isPresent() || x->isAbsent()) continue;
    x->setPresent();
    if (model->conflict != nullptr) return false;
  }
  noteDiveResult(*this, runDive(diveContext, *selectors[nextSelector], *executor, solutionStore, false));
  ++nextSelector;
  return nextSelector < selectors.size();
}

}  // namespace vorlan::scheduling
