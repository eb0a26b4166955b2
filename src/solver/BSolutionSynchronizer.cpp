#include "solver/BSolutionSynchronizer.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/TraceContext.h"
#include "model/BSolution.h"
#include "model/ObjectiveComparator.h"
#include "solver/BParameters.h"
#include "solver/BSolver.h"
#include "solver/MessageBus.h"

namespace vorlan {
namespace {

BSolution& solutionOf(BSolver& solver) {
  if (solver.solution() == nullptr) {
    throw std::logic_error("A solution synchronizer needs a solver whose model was closed with a solution.");
  }
  return *solver.solution();
}

}  // namespace

BSolutionSynchronizer::BSolutionSynchronizer(BSolver& solver, MessageBus& bus)
    : MessageClient(bus),
      bestPrimal_(solver.model()),
      dual_(solver.model()),
      solution_(solutionOf(solver)),
      gapLimit_(solver.parameters().get(param::gapLimit)) {
  solution_.fillObjectiveBounds(bestPrimal_, bestPrimal_.objectiveCount());
  solution_.getDualBounds(dual_, dual_.objectiveCount());
  subscribe<BDualBounds>([this](BDualBounds& bounds) { onDualBounds(bounds); });
}

BSolutionSynchronizer::~BSolutionSynchronizer() = default;

void BSolutionSynchronizer::addAction(SolutionAction& action) {
  action.solutionCallbacks().push_back(this);
  actions_.push_back(&action);
  std::lock_guard lock(mutex_);
  action.updateBounds(bestPrimal_, dual_);
}

void BSolutionSynchronizer::solutionPublished(SolutionSlot& slot) {
  {
    std::lock_guard lock(mutex_);
    // A task that publishes again before the loop looks is examined once,
    // with its latest solution.
    if (std::find(pending_.begin(), pending_.end(), &slot) == pending_.end()) pending_.push_back(&slot);
  }
  notifyListeners();
}

void BSolutionSynchronizer::fetchBest(SolutionSlot& slot) {
  std::lock_guard lock(mutex_);
  std::lock_guard slotLock(slot.mutex);
  solution_.exportDecisions(slot.decisions);
  solution_.fillObjectiveBounds(slot.bounds, slot.bounds.objectiveCount());
}

void BSolutionSynchronizer::processEvents() {
  std::lock_guard lock(mutex_);
  processMessages();
  if (pending_.empty()) return;
  SolutionSlot* chosen = choose();
  // Emptied first: a failing import must not leave the slots to fail again
  // at the next pass.
  pending_.clear();
  if (chosen != nullptr) take(*chosen);
  for (SolutionAction* action : actions_) action->updateBounds(bestPrimal_, dual_);
}

void BSolutionSynchronizer::checkWithModel(SolutionSlot& slot) {
  if (!scratch_) scratch_ = std::make_unique<BSolution>(solution_.model());
  scratch_->importDecisions(slot.decisions);
  scratch_->computeInfeasibility();
  const std::string claimed = slot.bounds.toString();
  scratch_->fillObjectiveBounds(slot.bounds, slot.bounds.objectiveCount());
  slot.checkWithModel = false;
  if (auto* os = trace(TraceChannel::Ls, 2)) {
    const std::string checked = slot.bounds.toString();
    if (checked != claimed) {
      *os << "The model corrects a published solution (" << claimed << ") to (" << checked << ")" << std::endl;
    }
  }
}

SolutionSlot* BSolutionSynchronizer::choose() {
  BPrimalBounds candidate = bestPrimal_;
  SolutionSlot* chosen = nullptr;
  for (SolutionSlot* slot : pending_) {
    std::lock_guard slotLock(slot->mutex);
    if (slot->checkWithModel) checkWithModel(*slot);
    const ObjectiveComparator comparator(&candidate, dual_);
    // Strictly better only: the earlier of two equal solutions stays.
    if (comparator.compareBounds(slot->bounds, slot->bounds.objectiveCount(), gapLimit_) < 0) {
      candidate = slot->bounds;
      chosen = slot;
    }
  }
  return chosen;
}

void BSolutionSynchronizer::take(SolutionSlot& slot) {
  // The slot's task may publish again as soon as the lock is released: its
  // objective count is read under the lock too.
  std::uint32_t objectiveCount = 0;
  {
    std::lock_guard slotLock(slot.mutex);
    solution_.importDecisions(slot.decisions);
    objectiveCount = slot.bounds.objectiveCount();
    solution_.setObjectiveValues(slot.bounds, objectiveCount);
  }
  // The model's own values replace the integers a task could only round.
  const std::uint32_t recomputed = solution_.recomputeInexactObjectives(objectiveCount);
  if (recomputed > 0) {
    if (auto* os = trace(TraceChannel::Ls, 2)) {
      *os << recomputed << " objective values recomputed exactly from the decisions" << std::endl;
    }
  }
  solution_.fillObjectiveBounds(bestPrimal_, bestPrimal_.objectiveCount());
  broadcast(TypedMessage<BPrimalBounds>(bestPrimal_));
}

void BSolutionSynchronizer::onDualBounds(const BDualBounds& bounds) {
  const bool changed = dual_.improveWith(bounds, std::min(dual_.objectiveCount(), bounds.objectiveCount()));
  // An inconsistent model is recorded even when the count did not change.
  if (changed || dual_.infeasibility() != 0) solution_.setDualBounds(dual_);
}

BPrimalBounds BSolutionSynchronizer::bestPrimal() const {
  std::lock_guard lock(mutex_);
  return bestPrimal_;
}

BDualBounds BSolutionSynchronizer::dualBounds() const {
  std::lock_guard lock(mutex_);
  return dual_;
}

}  // namespace vorlan
