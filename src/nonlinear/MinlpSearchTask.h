// The task of the mixed-integer nonlinear engine: it owns the engine's
// objects (the context with its parameters and statistics, the random
// generator, the MinlpSolver and the configuration stages it runs), solves
// the objectives of its environment's light DFF one by one in priority
// order, optionally runs cheap fast-bound solves of the later objectives
// first, and bridges the solver to the message bus:
// - every new solution of the solver is decoded into the user's decisions
//   and published only when the user's model accepts it (its own check
//   gives the published bounds); a rejected decode is counted and traced;
// - the solver's dual bounds (proven by construction) are published after
//   every objective solve and at each raise;
// - primal bounds announced on the bus become the solver's best values
//   known from outside, dual bounds announced on the bus raise the
//   solver's dual bounds, never past the best known primal value;
// - a solution of another task or of the user is kept as the external
//   solution ("minlpUseExternalSolutions" lets the task ask for one) and
//   handed to the solver as the start of an objective solve when it is
//   better than the best values the solver knows.
//
// Fast bounds ("minlpFastBounds", several objectives only): before the
// objectives 0, 1, 3, 7, 15, ... (doubling steps, see FastBoundSchedule),
// while they are still open, every open objective from the first one on is
// solved without branching and without primal heuristics, which gives
// every objective an early bound. An objective j > 0 is fast-solved again
// only when the best values of the objectives before it moved since its
// last fast solve.
//
// Threads: everything runs on the task's thread, the bus handlers included
// (messages are delivered at the solver's events); `stop` comes from
// another thread and only sets flags.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "model/BObjectiveBounds.h"
#include "nonlinear/MinlpSolutionMapping.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/tasks/MinlpTask.h"

namespace vorlan {

class BParameters;
class ConfigurationStages;
class MinlpEnvironment;
class MinlpSolver;
class RandomGenerator;
struct MinlpContext;
struct NlpParameters;

// --- The task's pure decisions.

// The rules that bind parameters to one another: a non-zero strongBranching
// switches branchSpecialPoints off; without bbUseSolvers the dbbtLevel is at
// most 1, compared as unsigned (a negative level becomes 1).
void normalizeMinlpParameters(NlpParameters& record);
// readMinlpParameters, then the rules above.
void readNormalizedMinlpParameters(const BParameters& parameters, NlpParameters& record);

// Both b (a best value) and l (a dual bound) finite and within gapLimit of
// each other (relative absolute difference).
bool objectiveClosed(double best, double bound, double gapLimit) noexcept;

// When the fast-bound passes run: asked, in increasing order, for every
// objective that is still open at its turn. The threshold c starts at 0
// (enabled with more than one objective) or at "never"; an objective past
// c moves c to it; at c a pass runs and c advances by 2^k for the k-th
// pass, so with every objective open the passes come before 0, 1, 3, 7,
// 15, ...; with more than 1000 objectives only the first pass runs.
class FastBoundSchedule {
public:
  static constexpr std::uint32_t kNever = 0xFFFFFFFFu;

  FastBoundSchedule(bool enabled, std::uint64_t nbObjectives) noexcept;
  // Whether a pass runs before objective i; advances the schedule when so.
  bool passBefore(std::uint32_t i) noexcept;
  std::uint32_t threshold() const noexcept { return threshold_; }

private:
  std::uint64_t nbObjectives_;
  std::uint32_t threshold_;
  std::uint32_t passes_ = 0;
};

// Copies best[k] into history[k] for every k < history.size() and answers
// whether every pair was equal within 1e-6 (approxEqual): then the
// objectives before the one the history belongs to did not move. A NaN
// (the initial history) is never equal.
bool updateFastBoundHistory(std::vector<double>& history, const std::vector<double>& best);

// Whether an external solution whose objective values are `external` beats
// the best known values `best` (per objective in priority order, minimize[i]
// its direction): the first objective where the two are not close
// (approxEqual(e, c, gapLimit): within 2 * gapLimit relatively) decides for
// the better one; all close: false.
bool isExternalSolutionBetter(const std::vector<double>& external, const std::vector<double>& best,
                              const std::vector<bool>& minimize, double gapLimit);

// What decides whether the task asks the bus for a solution.
struct SolutionRequestState {
  bool useExternalSolutions = true;
  // The solver-side model lifts nodes of the first objective: outside
  // solutions cannot be encoded.
  bool firstObjectiveLifted = false;
  // The best primal bounds received from the bus are feasible.
  bool receivedFeasible = false;
  bool holdsExternal = false;
  std::int64_t requestCount = 0;
  // With an external solution held: per objective in priority order, the
  // gap of the held solution and the gap of the best received bounds, both
  // to the task's dual bounds.
  std::vector<double> heldGaps;
  std::vector<double> receivedGaps;
  double gapLimit = 1e-4;
};

// How many requests the task posts while it holds no external solution.
inline constexpr std::int64_t kMaxBlindSolutionRequests = 3;

// No request without "minlpUseExternalSolutions", with a lifted first
// objective or before feasible bounds were received. Without a held
// solution: while fewer than kMaxBlindSolutionRequests were posted. With
// one: the first objective the held solution leaves open decides, asking
// when the received bounds close it, or beat the held gap by 0.1 or by
// half; false when the held solution closes every objective.
bool shouldRequestSolution(const SolutionRequestState& state);

// The dual bound L of an objective (raw value, minimize its direction)
// after a received proven bound r: the better of the two in the
// objective's direction (NaN when either is NaN), capped at the best known
// primal value b (a NaN b replaces it). L itself stays when r does not
// improve it.
double mergeReceivedDualBound(double current, double received, double best, bool minimize) noexcept;

// --- The task.

class MinlpSearchTask final : public MinlpTask {
public:
  // Needs an environment whose DFF exists (the environment creates the
  // task only when its engine applies); reads "minlpUseExternalSolutions",
  // "gapLimit" and "advancedStatsEnabled" (the routing counts of the
  // linearization in group "reformulation"), and subscribes to the bus's
  // primal bounds, dual bounds and solution requests.
  explicit MinlpSearchTask(MinlpEnvironment& environment);
  ~MinlpSearchTask() override;

  void run() override;
  void stop() override;

  // On a continuous model this engine's tree proves the optimum by itself
  // (a convex one at the first optimum of its interior point, others by
  // spatial branching), and the local search beside it rarely does better:
  // it takes a whole share of a shared worker. A model with integers keeps
  // the short share of the long solves inside the LP/MIP library.
  double timeShare() const noexcept override { return continuous_ ? 1.0 : MinlpTask::timeShare(); }

  // The user's solution before the search: its decisions and the model's
  // bounds go through receiveSolution.
  void receiveInitialSolution(BSolution& solution) override;
  // Encodes an incoming solution as the external solution (see
  // MinlpSolutionMapping::receiveSolution); a refused one is traced on
  // "minlp" at level 2.
  void receiveSolution(const BDecisions& values, const BPrimalBounds& bounds) override;
  // Publishes the solver's own best solution once the model accepted it.
  void publishSolution() override;
  BAttributes& statistics() override { return statistics_; }

  // Decodes `values` (one per DFF node) and publishes the decisions with
  // the model's bounds when the model accepts them and they beat the
  // task's published bounds; the own primal bounds follow and are
  // announced. False when nothing was published.
  // On a linear model with integers a point at the proven bounds is
  // published at the exact rows' vertex of its integers (see
  // publishExactVertexOf) when that vertex is found.
  bool publishValues(const std::vector<double>& values);
  // publishValues's publication of `values` as they are, as an exact point
  // (SolutionSlot::exact) or not.
  bool publishPoint(const std::vector<double>& values, bool exact);
  // The publication of a decode the model accepted, with the model's
  // bounds, as an exact point with `reach` (SolutionSlot::reach) or not;
  // false for a rejected decode or when the publication is refused.
  // With a finite `exactBound` (exactVertexOf's, for the vertex of a pure
  // LP), the exact point carries it as its exact rows' bound
  // (SolutionSlot::exactRowsBound).
  bool publishDecoded(const CheckedDecode& decoded, bool exact, const std::optional<BPrimalBounds>& reach,
                      double exactBound = std::numeric_limits<double>::quiet_NaN());
  // Whether the engine's own best solution is an optimal vertex of a model
  // that is a linear program (SolutionSlot::exact).
  bool ownSolutionIsExact() const;
  // Whether every value of `objectives` (one per objective) lies within
  // kExactWindow of the solver's proven bound.
  bool meetsProvenBounds(const std::vector<double>& objectives) const;
  // On a linear model with integers, the engine's rows reach out by the
  // model's tolerance windows (so that its proofs hold for every point the
  // model accepts), and CBC's point may sit on a window's far edge, better
  // than the model's own rows allow. While the engine's best value is at
  // the proven bounds, the point of `values` is published, as exact, at the
  // vertex of the exact rows for its integers when the model puts that
  // vertex at the bounds too; false when the model is of another kind,
  // the vertex is not found, not at the bounds, or not published.
  bool publishExactVertexOf(const std::vector<double>& values);
  // The vertex above: the LP of the graph's own rows with every integer
  // fixed at its value in `values` (in one batch), solved by the simplex;
  // `values` with the variables moved there. Without continuous variables
  // that LP's only point is the rounded one: it is returned without a run,
  // for the model's check to judge. Empty when that LP has no optimum, when
  // the library stops or refuses it, or once the polish is cut off (the
  // pass over the variables, the set-up and the run poll it). The LP runs
  // under the solve's time limit and the polish's allowance after it.
  // With `reach`, what a point the model accepts with the same integers
  // may gain over the vertex by the rows' tolerance windows (from the
  // LP's duals; 0 without a run). With `exactBound`, on a pure LP, the
  // objective's safe bound over the exact rows from the run's duals (the
  // LP model's dualBound without the windows, in the objective's own
  // direction); NaN where there is none.
  std::optional<std::vector<double>> exactVertexOf(const std::vector<double>& values, double* reach = nullptr,
                                                   double* exactBound = nullptr);
  // exactVertexOf over `graph`, a linear graph whose nodes are the
  // engine's (the task's own, or the one fixedGraph derives from it).
  std::optional<std::vector<double>> exactVertexOn(const LightDff& graph, const std::vector<double>& values,
                                                   double* reach, double* exactBound);
  // The vertex of a rejected point of a graph that is not linear: its
  // integers at their rounded values, each comparison read as a value at
  // the outcome the engine gives it there, and that outcome kept by the
  // comparison's non-strict row; the rest, when linear, goes to
  // exactVertexOn. None when the rest is not linear.
  std::optional<std::vector<double>> fixedGraphVertexOf(const std::vector<double>& values);
  // The repair of a point the model rejects (the context's repairPoint):
  // exactVertexOf on a linear graph, fixedGraphVertexOf on another,
  // declined once the solve has ended on a model whose polish is not small.
  std::optional<std::vector<double>> repairedPoint(const std::vector<double>& values);
  // Publishes the point of `point` as exact when the model accepts it and
  // puts it within kExactWindow of the proven bounds; false otherwise.
  bool publishExactAtProvenBounds(const std::vector<double>& point);
  // The model is nonlinear, with no integer and no external function, and
  // not linear once its comparisons are fixed (discreteLinear_).
  bool isContinuousNonlinear() const;
  // On such a model the engine's rows reach out by the model's tolerance
  // windows as on a linear one, and its point may sit on a window's far
  // edge. While the engine's best value is at the proven bounds, or when
  // `final` (the engine's answer at the end of an objective's solve), the
  // interior point is run from the point of `values` on the model's own
  // graph; its converged KKT point is published, as exact, when its values
  // lie within kExactWindow of the proven bounds or, when `final`, of those
  // of `values`. False when the model is of another kind, or no such KKT
  // point is found or published.
  bool publishExactKktPointOf(const std::vector<double>& values, bool final);
  // The converged KKT point of the interior point's run from `values` (node
  // values) on `graph` (the model's own, or a copy with the same nodes),
  // as node values; empty when the run does not end on one, and empty
  // within such a run: the run yields to the task's group at its ticks,
  // and a publication made there (a solution synchronisation) takes the
  // point as it is rather than start a run of its own inside it.
  std::optional<std::vector<double>> kktPointFrom(const std::vector<double>& values, const LightDff& graph);
  // The same run on a copy of the model whose variables are narrowed to a
  // box around `values`, of half-width `radius` times the larger of 1 and
  // each variable's magnitude: on a nonconvex model the run from a point at
  // the tolerance's edge of its rows may end on a far KKT point; inside the
  // box it ends on the exact point next to it.
  std::optional<std::vector<double>> kktPointNear(const std::vector<double>& values, double radius);
  // The final run of publishExactKktPointOf from the answer `values`, whose
  // model bounds are `answer` (null: not a solution, which the model
  // rejects when `rejected`): the KKT point of the run from it, else of
  // runs in boxes around it (kktPointNear), published as exact with the
  // answer for its reach when it stands for the answer (standsForAnswer
  // with kExactWindow; always on a model proven convex or for a rejected
  // answer), else when it meets the proven bounds.
  bool publishKktPointFor(const std::vector<double>& values, const BPrimalBounds* answer, bool rejected);
  // At the end of an objective's solve: publishKktPointFor the engine's own
  // best solution, or else the one received from another engine (which the
  // model, too, may accept a little outside the feasible set), each
  // checked by the model once. False when nothing was published.
  bool publishFinalKktPoint();
  // When the tree's gap closes on its best value of objective k: the KKT
  // point of the answer published (publishFinalKktPoint) on a continuous
  // nonlinear model, and its value of objective k answered, so that the
  // tree goes on while that point's gap is open; NaN when none is published.
  double publishAnswerAtGap(std::uint32_t k);
  // At the end of an objective's solve, however it ended (a proof, the gap,
  // a limit or a stop): the exact point of the answer, whichever engine
  // found it, published over it (publishFinalKktPoint on a continuous
  // nonlinear model, publishFinalVertex on a linear one). Once the solve is
  // stopped it runs for kPolishAfterStop at most, unless the model is small
  // (polishIsSmall): cut off, the answer stays as it was found. Counted in
  // the statistics "minlp.polish.runs", ".published", ".cutOff" and
  // ".checks" (the model's checks it made: one per point at most).
  void polishAnswer();
  // The exact vertex of the solve's answer, published over it
  // (polishVertexOf): the engine's own best point (checked by the model
  // once) unless the bounds announced on the bus are better, else the
  // solve's best (solveBestPoint); when the model rejects the engine's own
  // point, the vertex of its integers first, published if it beats the
  // solve's best. False when the model is of another kind, every variable
  // is an integer (the answer is its own vertex), no answer is known, or no
  // vertex is found, differs from the answer and is published.
  bool publishFinalVertex();
  // The vertex of `answer` (node values; `answerBounds` its model bounds,
  // null for a point the model rejects; `answerCheck` the model's check of
  // it when the polish made one): on a large linear program the
  // engine's own point once its simplex proved it optimal and the model
  // accepts it (`ownIsAccepted`), else exactVertexOf. Checked by the model
  // once, and published as exact, with the answer (or
  // the vertex less its reach, whichever is better) as its reach, when it
  // stands for the answer (standsForAnswer with the gap limit, at least
  // kExactWindow, and the vertex's reach; always on a linear program or for
  // a rejected answer), or else when it meets the proven bounds; with
  // `toBeat`, only when it is better than those bounds. An answer at its
  // own vertex is published again, as exact. Traced at level 2 when
  // `traced`.
  bool polishVertexOf(const std::vector<double>& answer, const BPrimalBounds* answerBounds,
                      const CheckedDecode* answerCheck, bool traced, bool ownIsAccepted,
                      const BPrimalBounds* toBeat = nullptr);
  // The solve's best solution, taken as the external solution; null when
  // the solve holds none.
  const std::vector<double>* solveBestPoint();
  // The objective values of `bounds`, as doubles.
  static std::vector<double> objectivesOf(const BPrimalBounds& bounds);
  // The model's values of the objectives at the point of `values` (node
  // values); empty when the model rejects the point.
  std::optional<std::vector<double>> modelObjectives(const std::vector<double>& values) const;
  // Whether the best bounds known (another engine's, maybe) are better than
  // `objectives` beyond kExactWindow, lexicographically; true as well for
  // none (a point the model rejects).
  bool behindBestKnown(const std::optional<std::vector<double>>& objectives) const;
  // Whether the exact point `point` stands for the answer `source` (node
  // values both): standsForAnswer of their model bounds, without a reach.
  bool standsFor(const std::vector<double>& point, const std::vector<double>& source, double window) const;
  // Whether the exact point of model bounds `point` stands for the answer
  // of model bounds `answer` (null: unknown): `always`; or its objectives
  // all within `window` of the answer's, or none worse; or, on one float
  // objective, worse than the answer's by at most `reach` (what the rows'
  // windows let a point of the same integers gain, a hair added for the
  // rounding of the sums); or all within kExactWindow of the best bounds
  // announced on the bus (the answer's solution may not have reached the
  // task, or its start be no solution), unless the answer is better than
  // those bounds.
  bool standsForAnswer(const BPrimalBounds& point, const BPrimalBounds* answer, double window, double reach,
                       bool always) const;
  // The reach of an exact point of model bounds `point` published for the
  // answer `answer` (null or infeasible: the best bounds announced, if
  // any): those bounds, on one float objective made as good as the point's
  // value less `reach` when that is better.
  std::optional<BPrimalBounds> reachFor(const BPrimalBounds& point, const BPrimalBounds* answer, double reach) const;
  // The moment the solve ended for the task: the first stop it received or
  // the solve's deadline, whichever came first; empty while neither has.
  std::optional<std::chrono::steady_clock::time_point> solveEndSeen() const;
  // A graph of at most kSmallPolishNodes nodes (kSmallKktPolishNodes for
  // the KKT point of a continuous nonlinear model) over a model of at most
  // kSmallPolishExpressions expressions: its polish is short and never cut
  // off.
  bool polishIsSmall() const;
  // Whether the polish must stop: kPolishAfterStop has passed since the
  // solve's end (solveEndSeen), on a model that is not small.
  bool polishCutOff() const;
  // The wall time the polish's LP may take: until the solve's end (its
  // deadline, or the stop) plus kPolishAfterStop, at least
  // kSmallPolishSeconds on a small model.
  double polishSecondsLeft() const;
  // decodeSolution of `values` with the model's check abandoned once the
  // polish is cut off (empty then).
  std::optional<CheckedDecode> checkForPolish(const std::vector<double>& values);
  bool exactPending() const override;
  // The LP/MIP library's refusal of a model or a row (a matrix entry it
  // cannot take, say) ends this task alone: the other engines go on.
  bool isEngineFailure(const std::exception_ptr& failure) const override;
  // Decodes `values` into `buffer` and the model's bounds into `bounds`;
  // false (counted, traced) when the model rejects the decode.
  bool fillSolution(const std::vector<double>& values, BDecisions& buffer, BPrimalBounds& bounds);
  // The solver's dual bounds as the task's dual bounds, announced on the
  // bus; after an inconsistent objective marked inconsistent, when the
  // solver proved the whole model inconsistent or with
  // "stopOnInconsistency".
  void publishDualBounds();
  // The base's hook for better primal bounds received from the bus.
  void primalBoundsChanged() override { onPrimalBoundsReceived(); }
  // Bus handlers, also called at the start of `run`; nothing without a
  // solver.
  void onPrimalBoundsReceived();
  void onDualBoundsReceived();
  // The request decision over the task's current state.
  bool shouldRequestSolution() const;
  // isExternalSolutionBetter for the held external solution (false when
  // none is held).
  bool isExternalSolutionBetter(const std::vector<double>& bestObjectives) const;
  // A solver asks for a solution better than its incumbent (bestObjectives,
  // finite): the best primal bounds received from the bus beat it and beat
  // the held external solution, so fetching is worth it whatever the gaps.
  bool receivedBeatsTargets(const std::vector<double>& bestObjectives) const;

  // --- Read access (tests, statistics).
  bool stopRequested() const noexcept { return stopRequested_.load(); }
  bool useExternalSolutions() const noexcept { return useExternalSolutions_; }
  double gapLimit() const noexcept { return gapLimit_; }
  std::int64_t externalRequestCount() const noexcept { return externalRequestCount_; }
  const std::vector<double>* externalSolution() const noexcept { return mapping_->externalSolution(); }
  std::uint64_t rejectedDecodes() const noexcept { return mapping_->rejectedDecodes(); }
  const std::vector<std::vector<double>>& fastBoundHistory() const noexcept { return fastBoundHistory_; }
  // The objectives each fast-bound solve and each full solve ran on, in
  // order (fast solves only in the first list).
  const std::vector<std::uint32_t>& fastSolvedObjectives() const noexcept { return fastSolved_; }
  const std::vector<std::uint32_t>& solvedObjectives() const noexcept { return solved_; }
  // The dual bounds last published.
  const BDualBounds& publishedDualBounds() const noexcept { return dualBounds_; }
  // The engine's bound of objective i rounded to the integer on its valid
  // side where every value the objective takes is integral: a minimized sum
  // of integers with integral weights bounded by 19.99998 (the proven
  // bound moved out by the feasibility tolerance) is bounded by 20.
  double integralBoundOf(std::uint32_t i, double bound);
  // Null before `run`.
  const MinlpContext* context() const noexcept { return context_.get(); }
  MinlpSolver* solver() noexcept { return solver_.get(); }
  const MinlpEnvironment& environment() const noexcept { return environment_; }

private:
  friend class MinlpTaskSolverCallback;

  void readParameters();
  void solveObjectives();
  void runFastBoundPass();
  bool fastSolve(std::uint32_t j);
  void writeStatistics();
  // The solver's best value of every objective (its selection).
  std::vector<double> bestValues();
  // Takes the solve's best solution into the external solution when the
  // bus's best bounds are at least as good as the task's own.
  void requestSolution();

  MinlpEnvironment& environment_;
  MinlpDecisionLinks links_;
  std::unique_ptr<MinlpSolutionMapping> mapping_;
  std::unique_ptr<ConfigurationStages> stages_;
  // Destroyed in reverse order: the solver before the context it reads.
  std::unique_ptr<RandomGenerator> random_;
  std::unique_ptr<MinlpContext> context_;
  std::unique_ptr<MinlpSolver> solver_;
  BMapAttributes statistics_;
  BDualBounds dualBounds_;
  // Per objective: whether the graph computes it as an integral value at
  // every point (integralNodes); filled at the first publication.
  std::vector<bool> integralObjectives_;
  bool integralObjectivesKnown_ = false;
  // The best dual bounds received from the bus (the solve's at the start).
  BDualBounds receivedDual_;
  std::atomic<bool> stopRequested_{false};
  // The steady clock's count at the first stop, kNoStopYet before.
  static constexpr std::int64_t kNoStopYet = std::numeric_limits<std::int64_t>::min();
  std::atomic<std::int64_t> stoppedAt_{kNoStopYet};
  // The polish's counts: runs, exact points published, runs cut off, and
  // the model's checks it made (checkForPolish).
  std::int64_t polishRuns_ = 0;
  std::int64_t polishPublished_ = 0;
  std::int64_t polishCutOffs_ = 0;
  std::int64_t polishChecks_ = 0;
  // The repairs of rejected points made, and those declined after the
  // solve's end (repairedPoint).
  std::atomic<std::int64_t> repairRuns_{0};
  std::atomic<std::int64_t> repairsDeclined_{0};
  // The last point fixedGraphVertexOf was asked for and its answer: the
  // engine hands a rejected node point to its handlers twice.
  std::mutex fixedRepairMutex_;
  std::vector<double> fixedRepairFrom_;
  std::optional<std::vector<double>> fixedRepairTo_;
  // polishIsSmall, read once: the polish's polls ask it.
  bool polishSmall_ = false;
  // The polish under way declined the exact rows' vertex of a graph too
  // large to load after the solve's end (exactVertexOf): counted as cut off.
  std::atomic<bool> lateVertexDeclined_{false};
  // An interior point's run of kktPointFrom is under way on this task.
  bool kktRunning_ = false;
  // An exact point at the optimum has been published (the optimal vertex
  // of a linear program, the exact rows' vertex of a linear model with
  // integers). A solve waits for it on a linear program only (exactPending):
  // on a model with integers the engine's own point may come late, and its
  // final publication still offers the vertex when the solve stops.
  std::atomic<bool> exactPublished_{false};
  // On a continuous nonlinear model: the KKT point of the last objective's
  // answer was sought (publishFinalKktPoint), or the task ended.
  std::atomic<bool> finalKktTried_{false};
  // The objectives of the last exact point published (publishDecoded).
  std::vector<double> lastExactObjectives_;
  // The exact vertex the polish published for the engine's point
  // `polishedFrom_` (polishVertexOf), with its reach: a later publication
  // of that point (a request of the bus, a new solution's callback)
  // publishes the vertex again, not the point it stands for.
  std::vector<double> polishedFrom_;
  std::optional<CheckedDecode> polishedVertex_;
  std::optional<BPrimalBounds> polishedReach_;
  double polishedExactBound_ = std::numeric_limits<double>::quiet_NaN();
  bool objectiveZeroFastDone_ = false;
  bool useExternalSolutions_ = true;
  bool continuous_ = false;
  // No integer decision, and linear once its comparisons read as values are
  // constants: not continuous nonlinear (isContinuousNonlinear), its exact
  // point is its repaired vertex, not a KKT point.
  bool discreteLinear_ = false;
  std::int64_t externalRequestCount_ = 0;
  double gapLimit_ = 1e-4;
  std::vector<std::vector<double>> fastBoundHistory_;
  std::vector<std::uint32_t> fastSolved_;
  std::vector<std::uint32_t> solved_;
  // Guards stoppable_ and the solver's callback list: `stop` reaches the
  // solver from another thread, and only while a callback is registered.
  std::mutex stopMutex_;
  MinlpSolver* stoppable_ = nullptr;
};

}  // namespace vorlan
