// The scheduling task's construction, its run loop, its stop and the
// publication of the dual bounds its search master proves.
#include "scheduling/task/SchedulingSearchTask.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "scheduling/SchedulingEnvironment.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/strategies/SSearchRelaxation.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionalAttributes.h"

namespace vorlan {

namespace schedulingsearchtask {

// The mode's name as the start line prints it, right-aligned in 15
// characters.
const char* paddedModeName(scheduling::SchedulingSearchMode mode) noexcept {
  switch (mode) {
    case scheduling::SchedulingSearchMode::BASE_SEARCH: return "    BASE_SEARCH";
    case scheduling::SchedulingSearchMode::LNS_SEARCH: return "     LNS_SEARCH";
    case scheduling::SchedulingSearchMode::COMPLETE_SEARCH: return "COMPLETE_SEARCH";
  }
  return "        UNKNOWN";
}

}  // namespace schedulingsearchtask

using scheduling::SSearch;
using scheduling::SSearchMaster;

SchedulingSearchTask::SchedulingSearchTask(SchedulingEnvironment& environment, std::uint32_t index, std::uint32_t seed,
                                           SModel& model, SSolution& initialSolution,
                                           scheduling::SchedulingSearchMode mode, bool restricted)
    : SchedulingTask(environment.solver(), environment.solver().messageBus()),
      environment_(environment),
      index_(index),
      seed_(seed),
      model_(model),
      initialSolution_(initialSolution),
      mode_(mode),
      restricted_(restricted),
      parameters_(scheduling::SchedulingTaskParameters::read(environment.parameters())),
      dualBounds_(environment.model()),
      objectiveValues_(model),
      bestSolution_(initialSolution) {
  dualBounds_.resetToInfinity();
  dualBounds_.setInfeasibility(0);
  externalRequestCountdown_ = parameters_.runsBetweenExchanges(mode_);
  scheduling::SSearchSettings settings = parameters_.searchSettings(index_, mode_);
  // Among the tasks the environment made; a task made apart from them
  // keeps its portfolio as it is.
  settings.noCompleteSearchTask = environment.createdTaskCount() > 0 && !environment.createdCompleteSearchTask();
  master_ = std::make_unique<SSearchMaster>(model_, &hintSolution_, &initialSolution_, &objectiveValues_, settings);
  master_->sharedBestTerm = &environment.sharedBestTerm();
  // The task's settings replace the ones the environment left after the
  // translation: both generators replay from the task's seed.
  model_.randomSeed = seed_;
  model_.randomA = RandomGenerator(seed_);
  model_.randomB = RandomGenerator(seed_);
  parameters_.applyTo(model_);
  subscribeSolutionRequests();
  if (exchangesSolutions()) subscribePrimalBounds();
  publishDualBounds(objectiveValues_, master_->hasStatus(SSearch::kInfeasible));
  registerStatistics();
}

// The search master goes before the records it points into.
SchedulingSearchTask::~SchedulingSearchTask() { master_.reset(); }

void SchedulingSearchTask::stop() {
  stopRequested_.store(true, std::memory_order_release);
  model_.stopRequested.store(1, std::memory_order_release);
}

void SchedulingSearchTask::engineCallback() {
  // A solution exchange is due: the loop takes it at the end of this step.
  if (exchangesSolutions() && externalRequestCountdown_ == 0 && bestKnownPrimal().compare(ownPrimal()) > 0) return;
  // Requests for the task's solution are answered even by a task that
  // takes no solution from the others.
  processMessages();
  yield();
}

void SchedulingSearchTask::run() {
  stopRequested_.store(false, std::memory_order_release);
  model_.stopRequested.store(0, std::memory_order_release);
  if (auto* os = trace(TraceChannel::Scheduling, 1)) {
    *os << "Task started: #" << index_ << ' ' << schedulingsearchtask::paddedModeName(mode_) << " seed=" << seed_
        << std::endl;
  }
  if (auto* os = trace(TraceChannel::Scheduling, 3)) *os << master_->logLine(true, true) << std::endl;
  runStarting();
  const bool provenOptimal = master_->hasStatus(SSearch::kOptimal);
  const bool provenInfeasible = master_->hasStatus(SSearch::kInfeasible);
  if (provenOptimal || provenInfeasible) {
    // The construction settled the search: nothing is left to explore.
    publishDualBounds(objectiveValues_, provenInfeasible);
    if (provenOptimal) onNewSolution(initialSolution_);
  } else {
    if (!stopRequested_.load(std::memory_order_acquire)) {
      boundAtRoot();
      if (initialSolution_.allFixed) takeStoredSolution();
      model_.addPeriodicCallback([this] { engineCallback(); });
      searchLoop();
    }
    model_.stopRequested.store(0, std::memory_order_release);
    model_.periodicCallbacks.clear();
    switchOffObjectiveCut();
    const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    model_.propagateFromScratch(true);
  }
  runEnding();
  if (auto* os = trace(TraceChannel::Scheduling, 1)) *os << "Task stopped " << master_->logLine(true, true) << std::endl;
}

void SchedulingSearchTask::searchLoop() {
  const bool exchange = exchangesSolutions();
  const std::int64_t runsBetweenExchanges = parameters_.runsBetweenExchanges(mode_);
  while (runCount() < parameters_.iterationLimit) {
    const SObjectiveValues boundsBefore = objectiveValues_;
    const bool more = master_->execute();
    iterations_.store(runCount(), std::memory_order_relaxed);
    // A stored solution is complete whatever stopped the step; a proof
    // made while a stop cut the propagation short is not one, but the
    // bounds the step proved before the stop are.
    if (master_->hasStatus(SSearch::kImprovedSolution)) takeStoredSolution();
    if (stopRequested_.load(std::memory_order_acquire)) {
      publishBoundsAtStop(boundsBefore);
      break;
    }
    if (refusedPending_ && master_->hasStatus(SSearch::kImprovedBounds | SSearch::kOptimal | SSearch::kInfeasible)) {
      boundBelowRefused(boundsBefore);
      if (master_->hasStatus(SSearch::kOptimal | SSearch::kInfeasible)) {
        goOnAfterRefusedProof(more);
        continue;
      }
    }
    if (master_->hasStatus(SSearch::kInfeasible)) {
      publishDualBounds(objectiveValues_, true);
      stop();
      break;
    }
    if (master_->hasStatus(SSearch::kImprovedBounds)) publishDualBounds(objectiveValues_, false);
    if (master_->hasStatus(SSearch::kOptimal)) {
      // On a relaxation the optimum is a bound and the end of this task's
      // search only; the model judged its schedule in onNewSolution.
      publishDualBounds(objectiveValues_, false);
      if (solvesRelaxation()) {
        if (auto* os = trace(TraceChannel::Scheduling, 1)) {
          *os << "Relaxation solved: its optimum is published as a bound" << std::endl;
        }
      }
      if (restricted_) {
        if (auto* os = trace(TraceChannel::Scheduling, 1)) {
          *os << "Restriction solved: its best schedule is a solution, its optimum no bound" << std::endl;
        }
      }
      stop();
      break;
    }
    if (exchange) {
      --externalRequestCountdown_;
      if (externalRequestCountdown_ <= 0) {
        if (bestKnownPrimal().compare(ownPrimal()) > 0) fetchSolution(bestKnownPrimal());
        externalRequestCountdown_ = runsBetweenExchanges;
      }
    }
    if (!more) break;
  }
}

// The bound searches count only the trials they completed: the bounds a
// step improved before a stop cut it short hold. An exhaustion it claims
// does not, as a search may read the conflict the stop left as a
// refutation; with it goes whatever the claim closed.
void SchedulingSearchTask::publishBoundsAtStop(const SObjectiveValues& before) {
  if (master_->hasStatus(SSearch::kOptimal | SSearch::kInfeasible)) {
    master_->clearStatus(SSearch::kOptimal | SSearch::kInfeasible);
    objectiveValues_ = before;
    return;
  }
  if (!master_->hasStatus(SSearch::kImprovedBounds)) return;
  if (refusedPending_) boundBelowRefused(before);
  publishDualBounds(objectiveValues_, false);
}

std::int64_t SchedulingSearchTask::runCount() const noexcept {
  return replacedRuns_ + static_cast<std::int64_t>(master_->runCount);
}

// The cut of every search was at or above the lowest refused value R
// whenever the searches pruned, and what they saved or learnt under it
// stays: an exhaustion (or a bound beyond R) shows that no schedule of the
// engine model beats R, not that none beats the accepted best. The bound
// is the model's only as far as the translation admits every schedule of
// the model, which publishDualBounds already demands of every bound.
void SchedulingSearchTask::boundBelowRefused(const SObjectiveValues& before) {
  const bool exhausted = master_->hasStatus(SSearch::kOptimal | SSearch::kInfeasible);
  if (!exhausted && lowestRefused_.compareToBounds(objectiveValues_) >= 0) return;
  objectiveValues_ = before;
  master_->closeBoundsOn(lowestRefused_);
}

void SchedulingSearchTask::goOnAfterRefusedProof(bool more) {
  publishDualBounds(objectiveValues_, false);
  if (!refusedProofTraced_) {
    refusedProofTraced_ = true;
    if (auto* os = trace(TraceChannel::Scheduling, 1)) {
      if (const std::uint64_t n = refusedProofLine_.admit()) {
        *os << "Proof rests on a schedule the model refused: its value " << lowestRefused_.toString()
            << " is a bound, the search goes on" << RepeatedLine::suffix(n) << std::endl;
      }
    }
  }
  if (more) return;
  // The old master's searches are spent; a new one starts over from the
  // accepted best with the bounds proven so far.
  const scheduling::SSearchSettings settings = master_->settings;
  replacedRuns_ += static_cast<std::int64_t>(master_->runCount);
  master_.reset();
  master_ = std::make_unique<SSearchMaster>(model_, &hintSolution_, &initialSolution_, &objectiveValues_, settings);
  master_->sharedBestTerm = &environment_.sharedBestTerm();
}

void SchedulingSearchTask::boundAtRoot() {
  // The first task speaks for all: every task's model is a translation of
  // the same model, with the same bounds. The complete search proves its
  // own.
  const scheduling::SSearchSettings& settings = master_->settings;
  if (index_ != 0 || settings.skipBounds || settings.taskMode == 2) return;
  if (stopRequested_.load(std::memory_order_acquire)) return;
  if (scheduling::rootRelaxationBound(model_, master_.get(), scheduling::relaxationParameters(settings),
                                      objectiveValues_)) {
    publishDualBounds(objectiveValues_, false);
  }
}

void SchedulingSearchTask::switchOffObjectiveCut() {
  SObjectiveCut* cut = model_.objectiveCut;
  if (cut == nullptr) return;
  // A reference without terms restricts no term.
  cut->reference = SObjectiveValues();
  cut->strict = 0;
  cut->pending = 0;
}

void SchedulingSearchTask::publishDualBounds(const SObjectiveValues& values, bool infeasible) {
  if (environment_.overConstrained()) return;
  // The restricted model's optimum may lie above the model's and its
  // infeasibility says nothing about the model's schedules.
  if (restricted_) return;
  // Without schedulingStopOnInconsistency an infeasibility proof only ends
  // the task: the rest of the solve goes on.
  if (infeasible && !parameters_.stopOnInconsistency) return;
  dualBounds_.resetToInfinity();
  if (infeasible) {
    dualBounds_.setInfeasibility(1);
  } else {
    dualBounds_.setInfeasibility(0);
    const auto n = std::min<std::size_t>(values.terms.size(), dualBounds_.objectiveCount());
    for (std::size_t i = 0; i < n; ++i) {
      const SObjectiveValues::Term& term = values.terms[i];
      const bool maximized = term.direction != 0;
      const auto k = static_cast<std::uint32_t>(i);
      if (term.isInteger != 0) {
        const SObjectiveValues::IntegerRecord& r = values.integerRanges[term.slot];
        dualBounds_.setInt(k, maximized ? r.hi : r.lo);
      } else {
        const SObjectiveValues::FloatRecord& r = values.floatRanges[term.slot];
        dualBounds_.setDouble(k, maximized ? r.hi : r.lo);
      }
    }
  }
  publishBounds(dualBounds_);
}

bool SchedulingSearchTask::solvesRelaxation() const { return !restricted_ && environment_.solvesRelaxation(); }

std::string SchedulingSearchTask::statisticsPrefix() const { return "scheduling" + std::to_string(index_); }

BAttributes& SchedulingSearchTask::statistics() { return *statistics_; }

}  // namespace vorlan
