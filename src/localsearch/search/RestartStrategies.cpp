/*
 * Moves the search away from a solution that has stopped improving. Two of the strategies count
 * iterations since a run began, open a restarting phase once the run has stalled, and then accept
 * whatever can be evaluated, better or worse, until enough changes are kept; one follows the
 * target objective, the other the violations while the committed solution is infeasible. Their
 * decide operations only read the phase flag, which afterDecision sets and clears from committed
 * values. The third strategy works between iterations instead, resetting the scalar decisions
 * periodically.
 */
#include "localsearch/search/RestartStrategies.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>

#include "core/TraceContext.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/StrategySupport.h"

namespace vorlan {

namespace {

constexpr std::int32_t kRestartTraceLevel = 3;
constexpr std::int32_t kFullRestartTraceLevel = 2;

// A negative size becomes 0, and a phase of size 0 closes at the first decision it counts, since 0
// kept changes already reach it.
std::uint64_t nonNegative(std::int64_t size) noexcept { return size < 0 ? 0 : static_cast<std::uint64_t>(size); }

// The test that opens a phase: a run long enough whose last improvement
// came within its first `ratio` percent.
bool runHasStalled(std::uint64_t runIterations, std::uint64_t lastImprovement, std::uint64_t minIterations,
                   std::uint32_t ratio) noexcept {
  // The first test also keeps the divisor above 0. With ratio 50, a run of 1000 iterations last
  // improved at 400 gives 40 and has stalled; last improved at 600 it gives 60 and goes on.
  return runIterations > minIterations && (lastImprovement * 100) / runIterations < ratio;
}

void traceRestart(std::uint64_t count) {
  if (std::ostream* os = trace(TraceChannel::Ls, kRestartTraceLevel)) *os << "Restarting #" << count << std::endl;
}

double committedObjective(const Dag& dag, std::uint32_t objective) {
  return dag.value(dag.kernel().objectives[objective]);
}

}  // namespace

// ---- RestartStrategy --------------------------------------------------

RestartStrategy::RestartStrategy(Heuristic& heuristic, Dag& dag)
    : heuristic_(heuristic),
      dag_(dag),
      runBestValue_(std::numeric_limits<double>::quiet_NaN()),
      trackedObjective_(heuristic.targetObjective()) {}

void RestartStrategy::setRestartingSize(std::int64_t size) noexcept { restartingSize_ = nonNegative(size); }

// Starts a new run from the solution now committed, so later progress is measured from there and
// not from the best solution. The path and last-run fields are left alone because the report still
// needs them.
void RestartStrategy::resetRun() {
  runIterations_ = 0;
  lastImprovementInRun_ = 0;
  acceptedInRestart_ = 0;
  restarting_ = false;
  trackedObjective_ = heuristic_.targetObjective();
  trackedInfeasible_ = dag_.optimizedPriority() == 0;
  // At level 0 the objective is not being optimized, so no reference value is taken;
  // startIteration resets again once the level rises.
  if (!trackedInfeasible_) runBestValue_ = committedObjective(dag_, trackedObjective_);
}

void RestartStrategy::startRun() {
  restartCount_ = 0;
  restartingIterations_ = 0;
  resetRun();
}

// A best value measured for another objective, or on the other side of feasibility, cannot be
// compared with the current one, so the run starts over and an open phase is dropped. Moving
// between two levels above 0 resets nothing.
void RestartStrategy::startIteration() {
  if (heuristic_.targetObjective() != trackedObjective_ || (dag_.optimizedPriority() == 0) != trackedInfeasible_) {
    resetRun();
  }
}

// Outside a phase the case is left to later strategies. Inside one, a worse objective is still
// accepted; only a failed evaluation gives infeasible. A sequence skips the evaluation because its
// changes are already committed in the pushed layer.
bool RestartStrategy::decide(AttemptKind kind, MoveOutcome& outcome) {
  if (!restarting_) return false;
  const std::uint32_t target = heuristic_.targetObjective();
  if (kind != AttemptKind::Sequence && !requestEvaluation(dag_, objectiveLevel(dag_.kernel(), target))) {
    outcome = MoveOutcome::Infeasible;
    return true;
  }
  const double reference = referenceObjective(dag_, kind, target);
  outcome = dag_.isObjectiveSignificantlyBetter(target, reference) ? MoveOutcome::Improved : MoveOutcome::Accepted;
  return true;
}

void RestartStrategy::afterDecision(MoveOutcome outcome) {
  // Infeasible iterations lengthen the run but neither improve it nor advance or open a phase.
  if (!isCommittedFeasible(dag_) || dag_.optimizedPriority() == 0) {
    ++runIterations_;
    return;
  }
  const std::uint32_t target = heuristic_.targetObjective();
  const double value = committedObjective(dag_, target);
  if (restarting_) {
    ++restartingIterations_;
    // Only kept changes bring the end of the phase closer, while the line above counts each
    // attempt for the report.
    if (keepsChange(outcome)) ++acceptedInRestart_;
    // At least, not equal: a phase must close whatever the size.
    if (acceptedInRestart_ >= restartingSize_) {
      pathTo_ = value;
      if (std::ostream* os = trace(TraceChannel::Ls, kRestartTraceLevel)) *os << climbingPath() << std::endl;
      // Runs after the trace, and makes the value the climb ended on the reference of the next
      // run.
      resetRun();
    }
    return;
  }
  // The value is committed: its tentative copy is the same.
  if (dag_.isObjectiveSignificantlyBetter(target, runBestValue_)) {
    // The improvement is dated before the increment below, so one made in the first iteration of a
    // run is recorded at 0.
    runBestValue_ = value;
    lastImprovementInRun_ = runIterations_;
  } else if (runHasStalled(runIterations_, lastImprovementInRun_, minIterationsBetweenRestarts_, ratio_)) {
    openPhase(value);
  }
  ++runIterations_;
}

// Only records the start of the climb: the decision just taken stands, and free acceptance begins
// with the next one. The objective is stored with the value so that the path is still printed by
// the right type if the target changes later.
void RestartStrategy::openPhase(double value) {
  ++restartCount_;
  restarting_ = true;
  traceRestart(restartCount_);
  pathFrom_ = value;
  pathObjective_ = heuristic_.targetObjective();
  lastRunBestIteration_ = lastImprovementInRun_;
  lastRunLength_ = runIterations_;
}

std::string RestartStrategy::climbingPath() const {
  std::ostringstream text;
  text << "last climbing path: ";
  const KernelDag& kernel = dag_.kernel();
  const NodeIndex node = kernel.objectives[pathObjective_];
  // Integer objectives are cast so that large values are printed in full, not in the stream's
  // rounded or exponent form.
  if (isIntegerScalar(kernel, node)) {
    text << static_cast<std::int64_t>(pathFrom_) << " --> " << static_cast<std::int64_t>(pathTo_);
  } else if (isScalar(kernel, node)) {
    text << pathFrom_ << " --> " << pathTo_;
  } else {
    text << "(unknown)";
  }
  return text.str();
}

void RestartStrategy::print(std::ostream& os) {
  os << "Restarting ratio: " << ratio_ << ", min iterations between restarts: " << minIterationsBetweenRestarts_
     << ", restarting size: " << restartingSize_ << '\n';
  os << "Nb iterations in run: " << runIterations_ << ", last improvement in run: " << lastImprovementInRun_ << '\n';
  // Without a restart the last-run and path fields describe nothing, so the report ends here.
  if (restartCount_ == 0) {
    os << "0 restart\n";
    return;
  }
  os << restartCount_ << " restarts with " << restartingIterations_ << " restarting iterations, \n";
  os << "last run: " << lastRunLength_ << " iterations, while best was obtained at iteration #"
     << lastRunBestIteration_ << '\n';
  os << climbingPath() << '\n';
}

// ---- FeasRestartStrategy ----------------------------------------------

FeasRestartStrategy::FeasRestartStrategy(Dag& dag)
    : dag_(dag), runBestMeasure_(dag.commitEngine().committedSummary()) {}

void FeasRestartStrategy::setRestartingSize(std::int64_t size) noexcept { restartingSize_ = nonNegative(size); }

void FeasRestartStrategy::resetRun() {
  runIterations_ = 0;
  lastImprovementInRun_ = 0;
  acceptedInRestart_ = 0;
  restarting_ = false;
  runBestMeasure_ = dag_.commitEngine().committedSummary();
}

void FeasRestartStrategy::startRun() { resetRun(); }

bool FeasRestartStrategy::decide(AttemptKind kind, MoveOutcome& outcome) {
  if (!restarting_) return false;
  // Level 0 is enough, as this strategy compares violations and ignores the objectives.
  if (kind != AttemptKind::Sequence && !requestEvaluation(dag_, 0)) {
    outcome = MoveOutcome::Infeasible;
    return true;
  }
  outcome = compareToReference(dag_, referenceSummary(dag_, kind)) > 0 ? MoveOutcome::Improved : MoveOutcome::Accepted;
  return true;
}

void FeasRestartStrategy::afterDecision(MoveOutcome outcome) {
  // Feasible iterations are not counted at all, so the run length here covers infeasible ones
  // only.
  if (isCommittedFeasible(dag_)) return;
  const ViolationSummary& measure = dag_.commitEngine().committedSummary();
  if (restarting_) {
    ++restartingIterations_;
    if (keepsChange(outcome)) ++acceptedInRestart_;
    if (acceptedInRestart_ >= restartingSize_) {
      pathTo_ = measure;
      if (std::ostream* os = trace(TraceChannel::Ls, kRestartTraceLevel)) *os << climbingPath() << std::endl;
      resetRun();
    }
    return;
  }
  // A positive result means the first summary is the better one under the configured comparator.
  if (ViolationSummary::compare(measure, runBestMeasure_, dag_.settings().feasibilityComparatorType) > 0) {
    runBestMeasure_ = measure;
    lastImprovementInRun_ = runIterations_;
  } else if (runHasStalled(runIterations_, lastImprovementInRun_, minIterationsBetweenRestarts_, ratio_)) {
    ++restartCount_;
    restarting_ = true;
    traceRestart(restartCount_);
    pathFrom_ = measure;
    lastRunBestIteration_ = lastImprovementInRun_;
    lastRunLength_ = runIterations_;
  }
  ++runIterations_;
}

std::string FeasRestartStrategy::climbingPath() const {
  return "last feasibility climbing path: " + formatStateSummary(pathFrom_) + " --> " + formatStateSummary(pathTo_);
}

void FeasRestartStrategy::print(std::ostream& os) {
  os << "Feasibility Restarting ratio: " << ratio_
     << ", min iterations between restarts: " << minIterationsBetweenRestarts_
     << ", feasibility restarting size: " << restartingSize_ << '\n';
  os << "Nb iterations in feasibility run: " << runIterations_
     << ", last improvement in run: " << lastImprovementInRun_ << '\n';
  if (restartCount_ == 0) {
    os << "0 restart\n";
    return;
  }
  os << restartCount_ << " feasibility restarts with " << restartingIterations_ << " restarting iterations, \n";
  os << "last run: " << lastRunLength_ << " iterations, while best was obtained at iteration #"
     << lastRunBestIteration_ << '\n';
  os << climbingPath() << '\n';
}

// ---- FullRestartStrategy ----------------------------------------------

FullRestartStrategy::FullRestartStrategy(Heuristic& heuristic, Dag& dag, std::int32_t level, std::uint64_t period)
    : heuristic_(heuristic), dag_(dag), level_(level), period_(period) {}

// Acts on multiples of the period. Until a restart has reset a decision, it also waits for the
// best solution to age: with period 1000, a wait of 1000 and the best found at 2500, iteration
// 3000 is skipped and 4000 restarts.
void FullRestartStrategy::startIteration() {
  const std::uint64_t i = heuristic_.nbIterations();
  if (level_ == 0 || i == 0 || period_ == 0 || i % period_ != 0) return;
  if (!restartedOnce_ && heuristic_.bestIteration() + minIterationsSinceBest_ > i) return;
  restart();
  ++fullRestartCount_;
  if (std::ostream* os = trace(TraceChannel::Ls, kFullRestartTraceLevel)) *os << "Fully restarted" << std::endl;
  // The reset solution may itself beat the best one or change feasibility, so the best solution
  // and the level are brought up to date before the iteration goes on.
  heuristic_.updateBestSolution();
}

// Collection decisions have no handler in a search context yet, so only
// the scalar decisions (level 2 and above) take part.
void FullRestartStrategy::restart() {
  const KernelDag& kernel = dag_.kernel();
  if (level_ > 1) {
    for (KernelCategory which : {KernelCategory::BooleanDecisions, KernelCategory::IntegerDecisions,
                                 KernelCategory::FloatDecisions}) {
      const NodeCategory& decisions = kernel.category(which);
      const std::uint32_t count = decisions.countAt(Category::kTopLevel);
      for (std::uint32_t k = 0; k < count; ++k) {
        // A domain of 3 to 8 gives 3, one of -5 to -2 gives -2, and one of -1 to 4 gives 0.
        const NodeIndex node = decisions.at(k);
        // The value of the domain nearest to 0.
        const double x = std::min(kernel.maxBound[node], std::max(kernel.minBound[node], 0.0));
        if (which == KernelCategory::FloatDecisions) {
          dag_.setScalarValue(node, x);
        } else if (dag_.tValue(node) != x) {
          // This writes the tentative value directly, so the node must be marked as modified by
          // hand; decisions already at their value are skipped.
          dag_.values(node).tValue = x;
          dag_.commitEngine().markModified(dag_, node);
        }
        restartedOnce_ = true;
      }
    }
  }
  // One commit after the loops publishes the new values together, not decision by decision.
  dag_.commit();
}

bool FullRestartStrategy::decidePriorityChange(std::uint32_t /*current*/, std::uint32_t /*next*/,
                                               PriorityAnswer& answer) {
  // Keep leaves the level unchanged and loads nothing, and handling the request means strategies
  // added later are not asked.
  answer = PriorityAnswer::Keep;
  return true;
}

void FullRestartStrategy::print(std::ostream& os) {
  if (fullRestartCount_ != 0) {
    os << fullRestartCount_ << " full restarts\n";
  } else {
    os << "No full restart\n";
  }
}

}  // namespace vorlan
