#include "solver/monitors/SolutionBoxMonitor.h"

#include <algorithm>

#include "model/BModel.h"
#include "model/ObjectiveComparator.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"
#include "solver/tasks/LsTask.h"
#include "solver/messaging/MessageBus.h"
#include "solver/tasks/TaskContext.h"

namespace vorlan {
namespace {

using BoxToken = SimpleTaskMonitorToken<unsigned long long>;
using SharedSolution = SelfDestruct<BSolutionDescriptor>;

// Whether the solution with `bounds` is strictly better than `other`, by the
// gap-aware comparison against dual bounds at their worst values: no
// objective counts as closed by a proven bound.
bool boxBoundsStrictlyBetter(const BPrimalBounds& bounds, const BPrimalBounds& other, double gapLimit) {
  const BDualBounds unproven(bounds.model());
  const ObjectiveComparator comparator(&bounds, unproven);
  const std::uint32_t count = std::min(bounds.objectiveCount(), other.objectiveCount());
  return comparator.compareBounds(other, count, gapLimit) > 0;
}

}  // namespace

void BoxMonitorUpdate::apply(Task& task) {
  auto* lsTask = dynamic_cast<LsTask*>(&task);
  if (lsTask == nullptr) return;
  if (!boxBoundsStrictlyBetter(solution_->bounds, lsTask->ownPrimal(), gapLimit_)) return;
  lsTask->receiveSolution(solution_->decisions, solution_->bounds);
}

SolutionBoxMonitor::SolutionBoxMonitor(BSolver& solver, MessageBus& bus)
    : client_(bus), gapLimit_(solver.parameters().get(param::gapLimit)) {
  // Read without handlers: the queue is drained by check.
  client_.record().subscribe(messageTypeId<SharedSolution>());
}

SolutionBoxMonitor::~SolutionBoxMonitor() = default;

std::unique_ptr<TaskMonitor::Token> SolutionBoxMonitor::makeToken(TaskContext& context) {
  if (dynamic_cast<LsTask*>(&context.task()) == nullptr) return nullptr;
  // Tokens are handed out before any task of the run starts: no check reads
  // the list while it grows.
  boxes_.emplace_back();
  return std::make_unique<BoxToken>(boxes_.size() - 1);
}

bool SolutionBoxMonitor::check(TaskContext&, Token& token) {
  std::shared_ptr<BSolutionDescriptor>& box = boxes_[static_cast<BoxToken&>(token).value()];
  // Called at every poll of every local-search task: an empty queue costs no
  // lock.
  while (client_.record().pendingCount() != 0) {
    const std::unique_ptr<Message> message = client_.popMessage();
    if (!message) break;
    if (message->typeId() != messageTypeId<SharedSolution>()) continue;
    std::shared_ptr<BSolutionDescriptor> solution = static_cast<TypedMessage<SharedSolution>&>(*message).payload().take();
    if (!solution) continue;  // another reader took it first
    if (box && !strictlyBetter(*solution, *box)) continue;
    box = std::move(solution);
    changed_ = true;
  }
  return changed_.load();
}

void SolutionBoxMonitor::synchronise(TaskGroup& group) {
  if (!changed_.load()) return;
  std::shared_ptr<BSolutionDescriptor> best;
  for (const std::shared_ptr<BSolutionDescriptor>& box : boxes_) {
    if (box && (!best || strictlyBetter(*box, *best))) best = box;
  }
  for (std::shared_ptr<BSolutionDescriptor>& box : boxes_) box.reset();
  changed_ = false;
  if (!best) return;
  const std::shared_ptr<const BSolutionDescriptor> shared = std::move(best);
  for (TaskContext* context : group.participatingContexts()) {
    group.postUpdate(*context, std::make_unique<BoxMonitorUpdate>(shared, gapLimit_));
  }
}

bool SolutionBoxMonitor::strictlyBetter(const BSolutionDescriptor& candidate,
                                        const BSolutionDescriptor& current) const {
  return boxBoundsStrictlyBetter(candidate.bounds, current.bounds, gapLimit_);
}

}  // namespace vorlan
