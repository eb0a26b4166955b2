#include "solver/tasks/SolverTask.h"

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "model/BSolution.h"
#include "solver/reports/BSolutionSynchronizer.h"
#include "solver/BSolver.h"
#include "solver/messaging/MessageBus.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace {

// Publishes a task's final solution after its run returned normally.
class PostRunPublication final : public Task::PostRunAction {
public:
  void run(Task& task) override { dynamic_cast<SolutionAction&>(task).publishSolution(); }
};

BSolution& solutionOf(BSolver& solver) {
  if (solver.solution() == nullptr) {
    throw std::logic_error("A solver task needs a solver whose model was closed with a solution.");
  }
  return *solver.solution();
}

// Whether `failure` is a library's own (DependencyFailure): it ends the
// task of whichever engine met it.
bool isDependencyFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const DependencyFailure&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

SolverTask::SolverTask(BSolver& solver, MessageBus& bus)
    : MessageClient(bus),
      SolutionAction(solver),
      ownPrimal_(solver.model()),
      bestKnownPrimal_(solver.model()),
      dualBounds_(solver.model()) {
  BSolution& solution = solutionOf(solver);
  solution.fillObjectiveBounds(bestKnownPrimal_, bestKnownPrimal_.objectiveCount());
  solution.getDualBounds(dualBounds_, dualBounds_.objectiveCount());
  postRunActions().push_back(std::make_unique<PostRunPublication>());
}

SolverTask::~SolverTask() = default;

bool SolverTask::containFailure(const std::exception_ptr& failure) noexcept {
  try {
    if (!isEngineFailure(failure) && !isDependencyFailure(failure)) return false;
    std::string reason = "an exception of unknown type";
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      reason = *e.what() != '\0' ? e.what() : "an error without a message";
    } catch (...) {
    }
    const std::string name = TaskGroup::taskName(*this);
    for (SolutionActionCallback* callback : solutionCallbacks()) callback->taskFailed(name, reason);
    return true;
  } catch (...) {
    // Out of memory while reporting: the failure stays the group's.
    return false;
  }
}

void SolverTask::subscribeSolutionRequests() {
  subscribe<Request<BPrimalBounds>>([this](Request<BPrimalBounds>& request) { onSolutionRequest(request); });
}

void SolverTask::subscribePrimalBounds() {
  subscribe<BPrimalBounds>([this](BPrimalBounds& announced) { onPrimalBounds(announced); });
  followsPrimalBounds_ = true;
}

void SolverTask::subscribeHeldPrimalBounds() {
  subscribe<PublishedPrimalBounds>(
      [this](PublishedPrimalBounds& held) { onHeldPrimalBounds(held.bounds, held.correction); });
  followsPrimalBounds_ = true;
}

void SolverTask::onSolutionRequest(const Request<BPrimalBounds>& request) {
  if (ownPrimal_.compare(request.bounds) < 0) return;  // the task cannot reach the request
  publishSolution();
}

void SolverTask::onPrimalBounds(const BPrimalBounds& announced) {
  if (bestKnownPrimal_.compare(announced) >= 0) return;
  bestKnownPrimal_ = announced;
  primalBoundsChanged();
}

void SolverTask::onHeldPrimalBounds(const BPrimalBounds& held, bool correction) {
  // A correction is the model's value of the solution last announced:
  // it stands even where it is worse.
  if (correction ? bestKnownPrimal_.compare(held) == 0 && held.compare(bestKnownPrimal_) == 0
                 : bestKnownPrimal_.compare(held) >= 0) {
    return;
  }
  bestKnownPrimal_ = held;
  primalBoundsChanged();
}

bool SolverTask::publishBounds(const BDualBounds& dualBounds) {
  if (auto* os = trace(TraceChannel::Builder, 3)) {
    *os << className() << " published bounds (" << dualBounds.toString() << ")" << std::endl;
  }
  // The synchronizer judges the proof against the solve's solutions first:
  // a withdrawn proof reaches no monitor and no other task.
  for (SolutionActionCallback* callback : solutionCallbacks()) {
    auto* guard = dynamic_cast<BSolutionSynchronizer*>(callback);
    if (guard != nullptr && !guard->admitDualBounds(dualBounds, className())) return false;
  }
  broadcast(TypedMessage<BDualBounds>(dualBounds));
  return true;
}

bool SolverTask::syncBestSolution() {
  if (ownPrimal_.compare(bestKnownPrimal_) > 0) {
    publishSolution();
    return loadFromSlot(outbox(), ownPrimal_);
  }
  const BPrimalBounds target = bestKnownPrimal_;
  broadcast(TypedMessage<Request<BPrimalBounds>>(Request<BPrimalBounds>{target}));
  bool fetched = false;
  // Re-evaluated each time a message wakes the task: the synchronizer's
  // announcement of a better solution is what ends the wait.
  sleep([this, &target, &fetched] { return fetched || (fetched = fetchSolution(target)); });
  return fetched;
}

bool SolverTask::fetchSolution(const BPrimalBounds& target) {
  for (SolutionActionCallback* callback : solutionCallbacks()) callback->fetchBest(inbox());
  return loadFromSlot(inbox(), target);
}

}  // namespace vorlan
