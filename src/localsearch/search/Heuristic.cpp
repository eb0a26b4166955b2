/*
 * Runs the search: a repair, the initializers, then one drawn pool element per pass until a stop
 * is requested or nothing can be drawn. An attempt changes the dag, the strategies decide its
 * outcome, the element carries that outcome out, and updateBestSolution() compares the result with
 * the best. Repair and initialization both work in phaseTransaction_, a single reused object. The
 * optimized priority is 0 while the search works on feasibility and higher once it works on
 * objectives. Interruptions arrive as exceptions and are caught around each attempt, where pending
 * changes are rolled back.
 */
#include "localsearch/search/Heuristic.h"

#include <algorithm>
#include <cassert>
#include <ostream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/search/HeuristicCallback.h"
#include "localsearch/search/HeuristicStrategy.h"
#include "localsearch/search/OutcomeCodes.h"

namespace vorlan {

namespace {

constexpr std::int32_t kPriorityTraceLevel = 2;
constexpr std::int32_t kPhaseTraceLevel = 3;
constexpr std::int32_t kMoveStatsTraceLevel = 4;

// The answer of the first strategy that handles the case; rejected when
// none does.
template <class Ask>
MoveOutcome decide(const std::vector<HeuristicStrategy*>& strategies, Ask ask) {
  // The order of the strategies matters: the first that returns true settles the case and later
  // ones are not asked. The outcome is reset for each, so a value written by a strategy that then
  // returned false is dropped.
  for (HeuristicStrategy* strategy : strategies) {
    MoveOutcome outcome = MoveOutcome::Rejected;
    if (ask(*strategy, outcome)) return outcome;
  }
  return MoveOutcome::Rejected;
}

bool isFeasible(const Dag& dag) { return dag.commitEngine().nbViolatedConstraints() == 0; }

std::int32_t violatedCount(const Dag& dag) {
  return static_cast<std::int32_t>(dag.commitEngine().nbViolatedConstraints());
}

}  // namespace

std::string RepairReport::text() const {
  return repairer->name() + " : " + std::to_string(before) + " nodes was violated, now there are " +
         std::to_string(after);
}

std::string InitializerReport::text() const {
  if (!applied) return "";
  std::string text = initializer->name() + " from ";
  text += fromInitialSolution ? "infeasible initial solution" : "empty solution";
  text += feasible ? " : dag is feasible, Obj = " + objectives : " : dag is infeasible, Measure = " + measure;
  text += '\n';
  for (const RepairReport& repair : repairs) text += '\t' + repair.text() + '\n';
  return text + "\tDecision : " + outcomeName(outcome);
}

Heuristic::Heuristic(Dag& dag, RandomGenerator& random, LoadableSolution& bestSolution)
    : dag_(dag), random_(random), bestSolution_(bestSolution) {
  const auto nbObjectives = static_cast<std::uint32_t>(dag.kernel().objectives.size());
  // An index: with 3 objectives the target is 2, the last one. Without objectives it is 0, as the
  // unsigned subtraction would wrap.
  targetObjective_ = nbObjectives == 0 ? 0 : nbObjectives - 1;
  pulsar_ = std::make_unique<HeuristicPulsar>(*this);
  phaseTransaction_ = std::make_unique<Transaction>(dag);
}

Heuristic::~Heuristic() = default;

void Heuristic::run() {
  // A stop requested before the run starts is forgotten here.
  stopRequested_.store(false, std::memory_order_relaxed);
  initialized_ = false;
  nbIterations_ = 0;
  bestIteration_ = 0;
  pool_.resetPeriods();
  // Strategies start before the repair and the initializers, since both consult them.
  // applyInitializer() even calls startIteration(), which in FilterStrategy needs the selector
  // built by startRun().
  for (HeuristicStrategy* s : strategies_) s->startRun();
  for (HeuristicCallback* c : callbacks_) c->onRunStart();
  repairDag();
  initialize();
  // Without decisions the model has one point, the one just evaluated: no
  // move can change it, so the search ends with it.
  if (dag_.kernel().aggregate(KernelAggregate::Decisions).count() == 0) stop();
  while (!isStopRequested()) {
    for (HeuristicStrategy* s : strategies_) s->startIteration();
    PoolElement* element = draw();
    if (element == nullptr) {
      stop();
      break;
    }
    switch (element->kind()) {
      case ModifierKind::Move:
        assert(dynamic_cast<Move*>(element) != nullptr);
        applyMove(static_cast<Move&>(*element));
        break;
      case ModifierKind::Sequence:
        applySequence(*element);
        break;
      default:
        break;
    }
    // An attempt during which a stop was requested is not counted, checked or announced as an
    // iteration.
    if (isStopRequested()) break;
    ++nbIterations_;
    checkNodes();
    for (HeuristicCallback* c : callbacks_) c->onIteration();
  }
  for (HeuristicCallback* c : callbacks_) c->onRunEnd();
  for (HeuristicStrategy* s : strategies_) s->endRun();
  if (std::ostream* os = trace(TraceChannel::Ls, kMoveStatsTraceLevel)) {
    pool_.printStatistics(*os);
    os->flush();
  }
}

// Returns null when the pool is empty or no element can be drawn, which makes run() stop.
PoolElement* Heuristic::draw() {
  if (pool_.empty()) return nullptr;
  if (pool_.drawList().empty()) {
    // Every weight fell to zero: start again from the initial weights.
    for (std::size_t i = 0; i < pool_.size(); ++i) {
      MoveStatistics& statistics = pool_.at(i).statistics();
      statistics.rate = statistics.initialRate;
    }
    pool_.rebuildDrawList();
    // Still empty when the initial rates give no entries either.
    if (pool_.drawList().empty()) return nullptr;
  }
  const std::vector<PoolElement*>& entries = pool_.drawList();
  const auto n = static_cast<std::uint32_t>(entries.size());
  // Drawing is uniform over the entries, so an element with 3 entries out of 10 comes up with
  // probability 3/10. A single entry uses no random number.
  return entries[n <= 1 ? 0 : random_.below(n)];
}

void Heuristic::applyMove(Move& move) {
  ++nbMoveAttempts_;
  // This hook runs before the move touches anything, so a strategy may commit or repair here, as
  // CollectionDecreasingStrategy does when it restarts.
  for (HeuristicStrategy* s : strategies_) s->beforeMove(move);
  try {
    // A move that could not be applied skips the strategies and the comparison with the best; only
    // the move itself hears of it.
    if (!move.apply(pulsar_.get())) {
      move.onOutcome(MoveOutcome::Infeasible, true);
      return;
    }
    const MoveOutcome outcome =
        decide(strategies_, [&](HeuristicStrategy& s, MoveOutcome& o) { return s.decideMove(move, o); });
    // onMoveDecided() sees the state before the outcome is carried out, afterMove() the state
    // after it.
    for (HeuristicStrategy* s : strategies_) s->onMoveDecided(move, outcome);
    move.onOutcome(outcome, true);
    for (HeuristicStrategy* s : strategies_) s->afterMove(move, outcome);
    updateBestSolution();
  } catch (const HeuristicPulsar::InterruptedException&) {
    // An interrupted move gets no outcome call; its pending changes are simply undone.
    rollbackPending();
  }
}

void Heuristic::applySequence(PoolElement& sequence) {
  ++nbSequenceAttempts_;
  // The sequence pushed its own transaction before anything could interrupt
  // it; its outcome handling ends the attempt, records, commits or rolls
  // back that transaction's changes and pops it.
  try {
    if (!sequence.apply(pulsar_.get())) {
      sequence.onOutcome(MoveOutcome::Infeasible, true);
      return;
    }
    const MoveOutcome outcome =
        decide(strategies_, [&](HeuristicStrategy& s, MoveOutcome& o) { return s.decideSequence(sequence, o); });
    for (HeuristicStrategy* s : strategies_) s->onSequenceDecided(sequence, outcome);
    sequence.onOutcome(outcome, true);
    for (HeuristicStrategy* s : strategies_) s->afterSequence(sequence, outcome);
    updateBestSolution();
  } catch (const HeuristicPulsar::InterruptedException&) {
    rollbackPending();
    // Unlike a move, an interrupted sequence still needs its outcome call, which pops the
    // transaction it pushed. Without it that transaction would remain the current solution.
    sequence.onOutcome(MoveOutcome::Infeasible, true);
    updateBestSolution();
  }
}

void Heuristic::rollbackPending() {
  if (!dag_.commitEngine().modifiedDecisions().empty()) dag_.rollback();
}

// The same object serves each phase, so it must be popped before the next push: pushing it while
// it is current would make it its own parent.
Transaction& Heuristic::pushTransaction() {
  Transaction& transaction = *phaseTransaction_;
  transaction.saveObjectiveValues();
  transaction.setParent(dag_.currentSolution());
  dag_.setCurrentSolution(&transaction);
  return transaction;
}

void Heuristic::commitChange() {
  // Evaluation goes only as far as the optimized priority and must precede the commit. The commit
  // can change feasibility, so the priority is looked at again afterwards.
  dag_.evaluateUpToLevel({dag_.optimizedPriority(), false});
  dag_.commit();
  updateOptimizedPriority();
}

void Heuristic::repairDag() {
  if (isFeasible(dag_) || repairers_.empty()) return;
  Transaction& transaction = pushTransaction();
  const std::vector<RepairReport> reports = applyRepairers();
  const MoveOutcome outcome =
      decide(strategies_, [](HeuristicStrategy& s, MoveOutcome& o) { return s.decideRepair(o); });
  for (HeuristicStrategy* s : strategies_) s->onRepairDecided(outcome);
  // The changes are kept or undone while the transaction is still current; only then is it popped,
  // so afterRepair() and updateBestSolution() already see the enclosing solution.
  if (keepsChange(outcome)) {
    transaction.commitChanges();
  } else {
    transaction.rollbackChanges();
  }
  dag_.popTransaction();
  for (HeuristicStrategy* s : strategies_) s->afterRepair(outcome);
  updateBestSolution();
  checkNodes();
  for (HeuristicCallback* c : callbacks_) c->onIteration();
  if (std::ostream* os = trace(TraceChannel::Ls, kPhaseTraceLevel)) {
    *os << "Repair dag : \n";
    for (const RepairReport& report : reports) *os << '\t' << report.text() << '\n';
    *os << "\tDecision : " << outcomeName(outcome) << std::endl;
  }
}

std::vector<RepairReport> Heuristic::applyRepairers() {
  std::vector<RepairReport> reports;
  // Repairers run in order, once each, and the loop goes on even when an earlier one has made the
  // dag feasible. Only a stop request ends it early.
  for (const std::unique_ptr<Repairer>& repairer : repairers_) {
    ++nbRepairerRuns_;
    bool changed = false;
    try {
      // After an interruption `changed` stays false, so the repairer is reported with the same
      // count before and after.
      changed = repairer->apply(pulsar_.get());
    } catch (const HeuristicPulsar::InterruptedException&) {
      rollbackPending();
      updateBestSolution();
    }
    // Read after the repairer ran but before its changes are committed, so the two counts show
    // what the commit brought, for example 5 before and 2 after.
    const std::int32_t before = violatedCount(dag_);
    if (changed) {
      commitChange();
    } else {
      rollbackPending();
    }
    reports.push_back({repairer.get(), before, violatedCount(dag_)});
    if (isStopRequested()) break;
    ++nbIterations_;
  }
  return reports;
}

void Heuristic::initialize() {
  for (HeuristicCallback* c : callbacks_) c->onInitializationStart();
  std::vector<InitializerReport> reports;
  for (const std::unique_ptr<Initializer>& initializer : initializers_) {
    bool stopped = false;
    // Up to two attempts for each initializer: from the initial solution if both the setting and
    // the initializer allow it, then from reset decisions.
    for (const bool fromInitial : {true, false}) {
      if (fromInitial && !(startFromInitialSolution_ && initializer->acceptsInitialSolution())) continue;
      reports.push_back(applyInitializer(*initializer, fromInitial));
      if (isStopRequested()) {
        // The break leaves only the inner loop; the flag ends the outer one.
        stopped = true;
        break;
      }
      ++nbIterations_;
      checkNodes();
      for (HeuristicCallback* c : callbacks_) c->onIteration();
    }
    if (stopped) break;
  }
  // Until this is set, updateOptimizedPriority() does not fall back to 0 and no reload of the best
  // solution takes place. The drop held back for an infeasible dag is requested just below.
  initialized_ = true;
  for (HeuristicCallback* c : callbacks_) c->onInitializationEnd();
  if (!isFeasible(dag_)) changeOptimizedPriority(0);
  if (std::ostream* os = trace(TraceChannel::Ls, kPhaseTraceLevel)) {
    for (const InitializerReport& report : reports) *os << report.text() << '\n';
    os->flush();
  }
}

InitializerReport Heuristic::applyInitializer(Initializer& initializer, bool fromInitialSolution) {
  InitializerReport report;
  report.initializer = &initializer;
  report.fromInitialSolution = fromInitialSolution;
  for (HeuristicStrategy* s : strategies_) s->startIteration();
  // Unlike repairDag(), this function does not pop the transaction itself; both of its exits pass
  // through initializer.onOutcome().
  pushTransaction();
  try {
    if (fromInitialSolution) {
      for (HeuristicCallback* c : callbacks_) c->loadInitialSolution();
    } else {
      dag_.resetDecisions();
    }
    // The starting point is committed on its own, so the initializer works from an evaluated state
    // and the report has values even if it changes nothing.
    commitChange();
    ++nbInitializerRuns_;
    const bool changed = initializer.apply(pulsar_.get());
    if (changed) commitChange();
    report.feasible = isFeasible(dag_);
    report.objectives = dag_.committedObjectivesText();
    report.measure = dag_.commitEngine().committedSummary().toString();
    // A feasible result skips the repairers, and the report then has no repairs.
    if (!report.feasible) report.repairs = applyRepairers();
    // An initializer that changed nothing, with no repair after it that
    // changed the violations, was not applicable: it is never reported
    // (nor rewarded) as accepted.
    const bool repaired = std::any_of(report.repairs.begin(), report.repairs.end(),
                                      [](const RepairReport& r) { return r.after != r.before; });
    report.outcome = changed || repaired ? decide(strategies_,
                                      [&](HeuristicStrategy& s, MoveOutcome& o) {
                                        return s.decideInitializer(initializer, o);
                                      })
                             : MoveOutcome::Infeasible;
    for (HeuristicStrategy* s : strategies_) s->onInitializerDecided(initializer, report.outcome);
    initializer.onOutcome(report.outcome);
    for (HeuristicStrategy* s : strategies_) s->afterInitializer(initializer, report.outcome);
    updateBestSolution();
    report.applied = true;
    return report;
  } catch (const HeuristicPulsar::InterruptedException&) {
    rollbackPending();
    initializer.onOutcome(MoveOutcome::Infeasible);
    updateBestSolution();
    // A fresh report replaces the half-filled one. Its `applied` flag is not set here, and text()
    // returns an empty string for a report that was not applied.
    InitializerReport interrupted;
    interrupted.initializer = &initializer;
    interrupted.fromInitialSolution = fromInitialSolution;
    return interrupted;
  }
}

void Heuristic::tick() {
  // This comes on top of the iteration run() counts per pass, so nbIterations_ can exceed the
  // number of elements drawn, and windows or periods measured on it pass sooner.
  ++nbIterations_;
  for (HeuristicCallback* c : callbacks_) c->onTick();
}

void Heuristic::updateBestSolution() {
  if (Transaction* current = dag_.currentSolution()->asTransaction()) {
    const auto nbObjectives = static_cast<std::uint32_t>(dag_.kernel().objectives.size());
    // Only a strict improvement counts; a tie leaves bestIteration_ alone and notifies no one.
    // Outside a transaction there is nothing to compare and only the priority is updated.
    if (current->isBetterThan(bestSolution_.snapshot(), nbObjectives) > 0) {
      bestIteration_ = nbIterations_;
      current->commitChanges();
      for (HeuristicCallback* c : callbacks_) c->onNewBest();
    }
  }
  updateOptimizedPriority();
}

void Heuristic::updateOptimizedPriority() {
  const std::uint32_t level = dag_.optimizedPriority();
  if (isFeasible(dag_)) {
    // With 3 objectives the target index is 2 and the level becomes 3, or nbPriorities if that is
    // lower. A feasible dag already above level 0 keeps its level.
    if (level == 0) changeOptimizedPriority(std::min(targetObjective_ + 1, dag_.kernel().nbPriorities));
  } else if (level != 0 && initialized_) {
    changeOptimizedPriority(0);
  }
}

void Heuristic::changeOptimizedPriority(std::uint32_t level) {
  const std::uint32_t previous = dag_.optimizedPriority();
  // Used when no strategy handles the change: the level moves and nothing is reloaded.
  PriorityAnswer answer = PriorityAnswer::ChangeOnly;
  for (HeuristicStrategy* s : strategies_) {
    if (s->decidePriorityChange(previous, level, answer)) break;
  }
  // Leaves before anything is touched, so a refused change also keeps the pool's periods.
  if (answer == PriorityAnswer::Keep) return;
  if (std::ostream* os = trace(TraceChannel::Ls, kPriorityTraceLevel)) {
    *os << "Change optimized priority to " << level << " (dag is " << (isFeasible(dag_) ? "feasible" : "infeasible")
        << ")" << std::endl;
  }
  dag_.setOptimizedPriority(level);
  if (level != previous) pool_.resetPeriods();
  // The reload depends on the answer, not on the level having changed, and it follows
  // setOptimizedPriority() so that the solution is loaded under the new level.
  if (answer == PriorityAnswer::ChangeAndReload && initialized_) dag_.loadSolution(bestSolution_);
}

void Heuristic::checkNodes() {
  if (!checkEnabled_ || nbIterations_ < firstCheckedIteration_) return;
  const KernelDag& kernel = dag_.kernel();
  const std::uint32_t level = dag_.optimizedPriority();
  for (const std::vector<NodeIndex>& nodes : kernel.nodesByRank) {
    for (NodeIndex node : nodes) {
      // Nodes above the optimized priority are skipped, because commitChange() evaluates only up
      // to that level and they may be out of date.
      if (kernel.priority[node] > level) continue;
      Node& handler = dag_.handler(node);
      if (!handler.isCorrectlyCommitted(dag_, node)) {
        // The state is dumped first, since the exception ends the check at the first wrong node.
        handler.dump(dag_, node);
        throw KernelError("Error in check of node.");
      }
    }
  }
  dag_.commitEngine().checkViolationState(dag_);
}

void Heuristic::print(std::ostream& os) const {
  os << "Obj = " << dag_.committedObjectivesText() << '\n';
  os << "Measure = " << dag_.commitEngine().committedSummary().toString() << '\n';
  os << "NbIter = " << nbIterations_ << '\n';
  for (HeuristicStrategy* s : strategies_) s->print(os);
}

}  // namespace vorlan
