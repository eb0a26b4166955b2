/*
 * Decides when the known bounds are good enough to stop a solve. Task threads poll through
 * BoundsMonitor, and each poll drains the bus queue into the primal, claimed and dual bounds,
 * which a mutex guards. The verdict is kept in an atomic flag that message handling only raises;
 * setObjectivesToReach alone can lower it again. Claims never count as reached: they only lead to
 * a request for the solution behind them.
 */
#include "solver/monitors/GapThresholdsMonitor.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "model/BModel.h"
#include "model/BSolution.h"
#include "solver/parameters/BParameters.h"
#include "solver/reports/BSolutionSynchronizer.h"
#include "solver/BSolver.h"
#include "solver/messaging/MessageBus.h"
#include "solver/tasks/SolverTask.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace {

// Throws std::logic_error unless the model is closed and a solution exists, so the caller can use
// the reference without a null test.
BSolution& gapMonitorSolution(BSolver& solver) {
  if (solver.solution() == nullptr || !solver.model().closed()) {
    throw std::logic_error("A gap monitor needs a solver whose model was closed with a solution.");
  }
  return *solver.solution();
}

}  // namespace

GapThresholdsMonitor::GapThresholdsMonitor(BSolver& solver, MessageBus& bus)
    : solver_(solver),
      client_(bus),
      primal_(solver.model()),
      dual_(solver.model()),
      baseDual_(solver.model()),
      claim_(solver.model()),
      requested_(solver.model()),
      comparator_(&primal_, dual_),
      gapLimit_(solver.parameters().get(param::gapLimit)),
      objectiveCount_(static_cast<std::uint32_t>(solver.model().objectives().size())),
      nbObjectivesToReach_(objectiveCount_) {
  BSolution& solution = gapMonitorSolution(solver);
  solution.fillObjectiveBounds(primal_, objectiveCount_);
  solution.getDualBounds(dual_, objectiveCount_);
  // Kept unchanged as the starting point from which withdrawContradictedLocked rebuilds the dual
  // bounds.
  baseDual_ = dual_;
  // Read without handlers: the queue is drained by collectBounds.
  client_.record().subscribe(messageTypeId<PublishedPrimalBounds>());
  client_.record().subscribe(messageTypeId<BPrimalBounds>());
  client_.record().subscribe(messageTypeId<BDualBounds>());
  // The starting bounds may already suffice, so the flag can be true before a message arrives.
  reached_ = dual_.infeasibility() != 0 || doneLocked();
}

GapThresholdsMonitor::~GapThresholdsMonitor() = default;

bool GapThresholdsMonitor::collectBounds() {
  // Called at every poll of every participant: an empty queue costs no lock.
  while (client_.record().pendingCount() != 0) {
    // Several threads may poll at once, so another one can take the last message between the count
    // and this pop.
    const std::unique_ptr<Message> message = client_.popMessage();
    if (!message) break;
    if (message->typeId() == messageTypeId<PublishedPrimalBounds>()) {
      takePrimal(static_cast<TypedMessage<PublishedPrimalBounds>&>(*message).payload());
    } else if (message->typeId() == messageTypeId<BPrimalBounds>()) {
      takeClaim(static_cast<TypedMessage<BPrimalBounds>&>(*message).payload());
    } else if (message->typeId() == messageTypeId<BDualBounds>()) {
      takeDual(static_cast<TypedMessage<BDualBounds>&>(*message).payload());
    }
    // Tested after each message, not just after a claim: a better dual bound can make an earlier
    // claim sufficient.
    std::optional<BPrimalBounds> request;
    {
      std::lock_guard lock(mutex_);
      if (claimToRequestLocked()) request = claim_;
    }
    // Sent from a copy after the mutex is released, because a broadcast runs the listeners of
    // other clients on this thread.
    if (request) client_.broadcast(TypedMessage<Request<BPrimalBounds>>(Request<BPrimalBounds>{*request}));
  }
  return reached_.load();
}

void GapThresholdsMonitor::takeClaim(const BPrimalBounds& bounds) {
  std::lock_guard lock(mutex_);
  if (bounds.compare(claim_) > 0) claim_ = bounds;
}

// Tells whether the claimed bounds are worth requesting: they must be feasible, beat both the last
// request and the held primal bounds, and close every objective to reach against the current dual
// bounds. The claim is marked as requested under the same lock as the test, so two polling threads
// cannot both request it.
bool GapThresholdsMonitor::claimToRequestLocked() {
  if (reached_.load() || claim_.infeasibility() != 0 || claim_.compare(requested_) <= 0) return false;
  const std::uint32_t count = std::min(objectiveCount_, claim_.objectiveCount());
  if (comparator_.compareBounds(claim_, count, gapLimit_) >= 0) return false;
  const ObjectiveComparator withClaim(&claim_, dual_);
  if (!withClaim.allObjectivesDone(nbObjectivesToReach_, gapLimit_)) return false;
  requested_ = claim_;
  return true;
}

void GapThresholdsMonitor::takePrimal(const PublishedPrimalBounds& published) {
  std::lock_guard lock(mutex_);
  const BPrimalBounds& bounds = published.bounds;
  const std::uint32_t count = std::min(objectiveCount_, bounds.objectiveCount());
  // Every publication is of the held solution: its proof, or none, is the
  // one that stands.
  exactRowsProof_ = published.exactRowsProof;
  // A correction is what the solve holds now, worse or not.
  if (published.correction || comparator_.compareBounds(bounds, count, gapLimit_) < 0) {
    primal_ = bounds;
    withdrawContradictedLocked();
  }
  // Tested even when the primal bounds were not replaced, since a new proof alone can complete the
  // objectives.
  if (doneLocked()) reached_ = true;
}

// Merged dual bounds cannot be split again, so the contradicted records are dropped and the rest
// are merged anew onto the starting bounds. Take one minimised objective with a starting bound of
// 0 that received 90 and then 110: 90 was covered and removed, so a primal value of 100 that rules
// out 110 brings the bound back to 0, not 90.
void GapThresholdsMonitor::withdrawContradictedLocked() {
  if (!BSolutionSynchronizer::contradicts(primal_, dual_, objectiveCount_)) return;
  std::erase_if(taken_, [this](const BDualBounds& record) {
    return BSolutionSynchronizer::contradicts(primal_, record, objectiveCount_);
  });
  dual_ = baseDual_;
  for (const BDualBounds& record : taken_) {
    dual_.improveWith(record, std::min(objectiveCount_, record.objectiveCount()));
  }
}

// Refuses a bound that contradicts the held primal bounds before it can change anything. A bound
// that improves nothing is not recorded either, such as 80 after 90 when minimising.
void GapThresholdsMonitor::takeDual(const BDualBounds& bounds) {
  std::lock_guard lock(mutex_);
  if (BSolutionSynchronizer::contradicts(primal_, bounds, std::min(objectiveCount_, bounds.objectiveCount()))) return;
  const bool changed = dual_.improveWith(bounds, std::min(objectiveCount_, bounds.objectiveCount()));
  if (changed) {
    // Records the new one covers go: the list stays short over long solves,
    // at the price of falling back further when the new one is withdrawn.
    std::erase_if(taken_, [&bounds](const BDualBounds& record) {
      // Works on a copy because improveWith changes its object; a false result means the older
      // record adds nothing to the new one.
      BDualBounds covered = bounds;
      return !covered.improveWith(record, std::min(covered.objectiveCount(), record.objectiveCount()));
    });
    taken_.push_back(bounds);
  }
  // Infeasibility ends the solve whether or not this message changed the bounds; the costlier test
  // runs only after a change.
  if (dual_.infeasibility() != 0 || (changed && doneLocked())) reached_ = true;
}

bool GapThresholdsMonitor::doneLocked() const {
  return comparator_.allObjectivesDone(nbObjectivesToReach_, gapLimit_) || provenOnExactRowsLocked();
}

// The second way to be done, for a held solution that came with an exact-rows proof. Zero
// objectives are refused at the start, as the loop would otherwise accept them without checking
// anything. One objective that is still open fails the whole test.
bool GapThresholdsMonitor::provenOnExactRowsLocked() const {
  if (!exactRowsProof_ || dual_.infeasibility() != 0 || nbObjectivesToReach_ == 0) return false;
  const BModel& model = solver_.model();
  for (std::uint32_t i = 0; i < nbObjectivesToReach_; ++i) {
    const std::int32_t c = model.objectiveDirection(i) == ObjectiveDirection::Minimize ? 1 : -1;
    if (!ObjectiveComparator::closedOnExactRows(*exactRowsProof_, i, dual_.getDouble(i), c, gapLimit_)) return false;
  }
  return true;
}

// Counts above the number of objectives are clamped, so 5 becomes 2 in a model with two. The flag
// is computed afresh rather than only raised, because a larger count can reopen a solve that had
// reached its goal.
void GapThresholdsMonitor::setObjectivesToReach(std::uint32_t count) {
  std::lock_guard lock(mutex_);
  nbObjectivesToReach_ = std::min(count, objectiveCount_);
  reached_ = dual_.infeasibility() != 0 || doneLocked();
}

std::uint32_t GapThresholdsMonitor::nbObjectivesToReach() const {
  std::lock_guard lock(mutex_);
  return nbObjectivesToReach_;
}

// Returns a copy made under the lock, which later messages do not change.
BPrimalBounds GapThresholdsMonitor::primal() const {
  std::lock_guard lock(mutex_);
  return primal_;
}

BDualBounds GapThresholdsMonitor::dual() const {
  std::lock_guard lock(mutex_);
  return dual_;
}

bool GapThresholdsMonitor::dualInfeasible() const {
  std::lock_guard lock(mutex_);
  return dual_.infeasibility() != 0;
}

// Bounds known before the start can already meet the goal, in which case the group is asked to
// stop at once.
void BoundsMonitor::onStart(TaskGroup& group) {
  if (collectBounds()) group.requestStop();
}

std::unique_ptr<TaskMonitor::Token> BoundsMonitor::makeToken(TaskContext&) {
  return std::make_unique<StatelessTaskMonitorToken>();
}

// The queue is drained first, even for a task whose exact work is pending. Such a task then
// reports false, which delays its part in the stop until that work is over; a task that is not a
// SolverTask has nothing to wait for.
bool BoundsMonitor::check(TaskContext& context, Token&) {
  if (!collectBounds()) return false;
  const auto* task = dynamic_cast<const SolverTask*>(&context.task());
  return task == nullptr || !task->exactPending();
}

void BoundsMonitor::synchronise(TaskGroup& group) {
  traceBuilderLine("All objective stopping conditions are reached (gaps or thresholds), stop all tasks");
  group.requestStop();
}

}  // namespace vorlan
