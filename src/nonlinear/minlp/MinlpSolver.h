// The mixed-integer nonlinear solver of one task: it solves the objectives
// of a light DFF one after the other and keeps what lives across them: the
// dual bound of every objective, the objective values of its own best
// solution, the best values known from outside (other tasks of the solve),
// the status of the objective being solved and the receivers it reports to
// (MinlpCallback).
//
// Direction and normalization: objective i is minimised when its direction
// bit is set (sign s_i = +1), maximised otherwise (s_i = -1); a value v
// reads s_i * v in minimisation form, where a smaller primal value and a
// larger dual bound are better. The stored vectors keep raw values.
//
// Invariants:
// - objectiveDualBounds, ownBestObjectives and externalBestObjectives hold
//   one value per objective; the best values start at s_i * +infinity (no
//   solution), the dual bounds at the objective node's bound on the dual
//   side (lower bound when minimised, upper when maximised).
// - bestObjectives designates one of the two primal vectors and is only
//   read while bestSelectionValid is set; every writer of either primal
//   vector clears the flag, and the next reader selects again.
// - the status is set once per objective, by the first stop recorded.
//
// The task solves the objectives in model order with runObjectiveQueue:
// objective k is searched only when every earlier one is closed (or during
// a fast-bound solve), and an objective on the node of an earlier one takes
// that one's answer without a search. The search of one objective is a
// MinlpSolverQueue over the configurations the installed stages create.
//
// Everything runs on the thread of the task that owns the solver, the
// receivers included; externalStop only sets a flag that the next stop
// check reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {

class LightDff;
class MinlpCallback;
class MinlpQueueStages;
class RandomGenerator;
struct MinlpContext;
struct NlpParameters;

// Status codes of an objective solve.
inline constexpr std::uint16_t kObjectiveStatusError = 0;  // no stop reason recorded
inline constexpr std::uint16_t kObjectiveStatusOptimal = 1;
inline constexpr std::uint16_t kObjectiveStatusTime = 2;
inline constexpr std::uint16_t kObjectiveStatusInconsistent = 3;
inline constexpr std::uint16_t kObjectiveStatusModel = 4;
inline constexpr std::uint16_t kObjectiveStatusDual = 5;
inline constexpr std::uint16_t kObjectiveStatusTreeInconsistent = 6;
inline constexpr std::uint16_t kObjectiveStatusSkipFastMode = 7;

// "ERROR", "OPT", "TIME", "INCONS", "MODEL", "DUAL", "BB_INCONS",
// "SKIP_FAST_MODE" for 0 to 7, else "XXXXXXXXXXX".
const char* objectiveStatusName(std::uint16_t status) noexcept;

class MinlpSolver {
public:
  // The graph, the context and the generator must outlive the solver. The
  // current objective is objective 0; the generator is seeded with
  // minlpSeed.
  MinlpSolver(const LightDff& dff, MinlpContext& context, RandomGenerator& random);
  MinlpSolver(const MinlpSolver&) = delete;
  MinlpSolver& operator=(const MinlpSolver&) = delete;

  // --- Receivers, called in registration order.
  void addCallback(MinlpCallback* callback) { callbacks_.push_back(callback); }
  // Removes the first registration of `callback` (nothing when absent).
  void removeCallback(MinlpCallback* callback);
  std::size_t nbCallbacks() const noexcept { return callbacks_.size(); }

  // --- The objective loop.
  // The stages that create and prune the configurations of an objective
  // solve (not owned; null: no configuration is ever created).
  void setQueueStages(MinlpQueueStages* stages) noexcept { stages_ = stages; }
  MinlpQueueStages* queueStages() const noexcept { return stages_; }
  // Solves objective k: prepareObjective, then (unless it refuses or a stop
  // check answers true) a MinlpSolverQueue with a link to this solver and
  // its trace receiver, the start solution the receivers offer, the run of
  // the configurations and finishObjective. The status and the vectors
  // hold the result.
  void runObjectiveQueue(std::uint32_t k);
  // Makes k the current objective and answers whether it is to be
  // searched. Takes the "incumbent" parameter as outside value of k when it
  // is a number, clears the stop request and the status, re-targets the
  // objective context (lifted-node count of groups 0 .. k + 1, the closed
  // prefix, the bounds raised towards the dual bounds, the best values of
  // every objective), switches the primal heuristics off when lifted nodes
  // exist and writes the start lines. Refuses with status "DUAL" when an
  // earlier objective is open (outside fast-bound solves) and with status
  // "OPT" when the objective is already solved.
  bool prepareObjective(std::uint32_t k);
  // Status "OPT" when the gap is closed; an incumbent is declared optimal
  // on status "BB_INCONS" (dualStrategy not 0); writes the end lines and
  // keeps the status name in the statistics ("minlp.bb.status").
  void finishObjective();
  // Whether objectives 0 .. k - 1 are within gapLimit of their dual bounds
  // (relativeDifference of the normalized values; a NaN difference counts
  // as open); traces the first that is not.
  bool earlierObjectivesClosed(std::uint32_t k);
  // The gap of k is closed, or k shares its node with an earlier objective
  // a, whose answer it takes: a's dual bound with the same direction, a's
  // best value with the opposite one.
  bool alreadySolved(std::uint32_t k);
  // The objective cutoff of the searches: +inf during a fast-bound solve;
  // else t = v + 1e-4 * m for the normalized best value v (m = 1 when v is
  // 0, max(1, |v|) otherwise), rounded down to floor(t + 1e-6) when the
  // objective node is integer and t is 0 or below 2^52 - 1 in magnitude.
  double cutoff();

  // --- The current objective (k below); k < the number of objectives.
  void targetObjective(std::uint32_t k);
  std::uint32_t currentObjective() const noexcept { return objective_.objectiveIndex; }
  const DffObjectiveContext& objectiveContext() const noexcept { return objective_; }
  // +1 for a minimised objective i, -1 for a maximised one.
  double sign(std::uint32_t i) const;

  // --- Writers of the per-objective vectors (i below the number of
  // objectives, `values` one per objective). The primal writers clear the
  // selection.
  void setOwnBestObjectives(const std::vector<double>& values);
  void setExternalBestObjective(std::uint32_t i, double value);
  void setObjectiveDualBound(std::uint32_t i, double value);

  // --- Best-solution selection.
  // Designates the better of the own and the external vector: over the
  // objectives in order, a candidate within gapLimit of the objective's dual
  // bound beats one that is not, between two that are not the smaller
  // normalized value wins, and ties (exact, within the limit, or NaN) pass
  // to the next objective; the own vector wins a complete tie and is chosen
  // whenever neither holds a solution.
  void selectBestSolution();
  // The selected vector, selecting first when needed.
  const std::vector<double>& selectedBestObjectives() { return selection(); }
  // Raw best value of objective i, selecting first when needed.
  double bestObjectiveValue(std::uint32_t i);
  // The value that closes objective i and that a new incumbent must beat:
  // the best one, except on a linear model (with integers or not), where
  // only the engine's own counts. Its vertex is taken even when another
  // engine's point looks better: that point can only be better by what the
  // model's tolerances allow, and an objective is not done before the
  // vertex.
  double incumbentObjectiveValue(std::uint32_t i);
  // A solution, own or external, exists: s_0 * value[0] < +infinity (NaN
  // counts as none). False without objectives.
  bool hasAnySolution() const;
  bool hasOwnSolution() const;
  // The first objective whose best value and dual bound are not both finite
  // and within gapLimit (relative absolute difference); the number of
  // objectives when all are closed, 0 without a solution.
  std::uint32_t firstOpenObjective();

  // --- The solver's own solutions.
  // The search writes the node values of a new solution here, then calls
  // onNewIncumbent.
  DffSolution& workingSolution() noexcept { return working_; }
  // Takes the working solution when its value x of the current objective
  // (minimisation form) is a number and strictly below primalBound (so
  // every such solution during a fast-bound solve): traces "Best solution
  // improved from <old> to <x>" at verbosity 3 and above outside fast-bound
  // solves, stores the objective values as the own best values and the
  // node values as the incumbent, clamps the dual bounds to the best values
  // and tells every receiver.
  void onNewIncumbent();
  // Brings every objective's dual bound to the selected best value when it
  // passes it (min when minimised, max when maximised). A NaN best value
  // leaves the bound; a NaN bound stays NaN.
  void clampBoundsToPrimal();
  // Node values of the own best solution; empty until the first one.
  const std::vector<double>& incumbentValues() const noexcept { return incumbentValues_; }

  // --- Stop and bound hooks, over the current objective k.
  // Ticks every receiver; then an external stop records status "TIME" and a
  // closed gap status "OPT" (both answer true); otherwise the stop flag.
  bool shouldStop();
  // Records `code` as the status when none is recorded yet (traced at
  // verbosity 1 and above) and sets the stop flag in every case.
  void setInternalStop(std::uint16_t code);
  // A solution exists and relativeDifference(s_k * best[k], s_k * L[k]) is
  // at most gapLimit, and so is the answer's when it is worse than best[k]:
  // once the gap closes on a best value, the receivers are asked (once per
  // best value, see MinlpCallback::onGapClosing) for the point the solve
  // will answer with, whose gap is the one the solve ends on. Outside a
  // fast-bound solve only; false while a receiver seeks that point.
  bool gapReached();
  // s_k * best[k], selecting first when needed.
  double bestPrimalValue();
  // +infinity during a fast-bound solve (every solution counts as better),
  // else bestPrimalValue.
  double primalBound();
  // Offers a proven dual bound x of objective k in minimisation form and
  // answers the normalized bound that results. A NaN, or a bound that does
  // not rise above the current one, changes nothing (the current bound is
  // answered); a magnitude of 1e32 or more (infinities included) is ignored
  // and answered as |x|. A raise beyond the best primal value stops at that
  // value (when it is a number). A stored raise is told to every receiver.
  double raiseDualBound(double x);
  // Hands the text to every receiver's trace operation.
  void traceToListeners(const std::string& text);
  // The same, as the target of a TraceCallback.
  void log(const std::string& text) { traceToListeners(text); }
  void log(const char* text) { traceToListeners(text); }
  // Sets the external stop flag (traced "External stop received" at
  // verbosity 1 and above); the next stop check ends the objective.
  void externalStop();

  // --- Solution requests.
  // Asks the receivers in order, with the best objective values, for a
  // starting solution; the first that fills its vector wins and no later
  // receiver is asked. Empty when none has one.
  std::optional<std::vector<double>> requestStartSolution();
  // Passes a request from inside an objective solve to every receiver in
  // order: `targets` are the target objective values, `out` the node values
  // a receiver may fill.
  void requestSolution(const std::vector<double>& targets, std::optional<std::vector<double>>& out);

  // --- Read access.
  const LightDff& dff() const noexcept { return *dff_; }
  const NlpParameters& parameters() const noexcept;
  std::uint16_t status() const noexcept { return status_; }
  // Whether the objective's solve ended inconsistent on a proof that no
  // point of the whole model exists. The status comes only from a
  // configuration whose claims hold (Configuration::notifyStop: its model
  // passed the claims gate, is not restricted, and every pending clamp was
  // shown harmless); beside that, the solve's model held every node (none
  // lifted or relaxed) and no value was known, so that no cutoff, no
  // earlier objective's target and no fast pass restricted it: an
  // objective bounded by a reached value proves only that nothing beats
  // it.
  bool provedModelInconsistent() const;
  bool stopRequested() const noexcept { return stopRequested_; }
  bool externalStopRequested() const noexcept { return externalStop_.load(std::memory_order_relaxed); }
  std::int64_t verbosity() const noexcept { return verbosity_; }
  void setVerbosity(std::int64_t verbosity) noexcept { verbosity_ = verbosity; }
  const std::vector<double>& objectiveDualBounds() const noexcept { return objectiveDualBounds_; }
  const std::vector<double>& ownBestObjectives() const noexcept { return ownBestObjectives_; }
  const std::vector<double>& externalBestObjectives() const noexcept { return externalBestObjectives_; }
  // The designated vector; null before the first selection.
  const std::vector<double>* bestObjectives() const noexcept { return bestObjectives_; }
  bool bestSelectionValid() const noexcept { return bestSelectionValid_; }

private:
  const std::vector<double>& selection();
  // The value of the current objective k at the point the solve answers
  // with when `best` is its best value (MinlpCallback::onGapClosing), asked
  // once per objective and best value; NaN when no receiver publishes one.
  double answerValueAt(std::uint32_t k, double best);

  const LightDff* dff_;
  MinlpContext* context_;
  RandomGenerator* random_;
  DffObjectiveContext objective_;
  DffSolution working_;
  std::vector<double> incumbentValues_;
  std::atomic<bool> externalStop_{false};
  bool stopRequested_ = false;
  // Whether the current objective's solve is a fast-bound pass.
  bool fastObjective_ = false;
  std::uint16_t status_ = kObjectiveStatusError;
  std::int64_t verbosity_ = 0;
  std::vector<double> objectiveDualBounds_;
  std::vector<double> ownBestObjectives_;
  std::vector<double> externalBestObjectives_;
  const std::vector<double>* bestObjectives_ = nullptr;
  bool bestSelectionValid_ = false;
  std::vector<MinlpCallback*> callbacks_;
  MinlpQueueStages* stages_ = nullptr;
  // answerValueAt's cache: the objective and the best value it was asked
  // for, and the answer's value (NaN for none).
  bool answerAsked_ = false;
  std::uint32_t answerObjective_ = 0;
  double answerBest_ = 0.0;
  double answerValue_ = 0.0;
  // A receiver is seeking the answer's point (answerValueAt).
  bool seekingAnswer_ = false;
};

}  // namespace vorlan
