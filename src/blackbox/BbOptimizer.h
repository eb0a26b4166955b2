// The surrogate-based optimizer of one expensive external function.
//
// A run first gathers enough evaluated points with its initializers (random
// assignments, then an inner local search for points far from the evaluated
// ones), then repeats iterations: fit the surrogates of every return slot on
// the evaluated points, propose one new candidate by the mode the iteration
// manager chooses (optimize the surrogates, optimize under the surrogate
// constraints, diversify globally, locally or at random), evaluate the
// candidate with the user function and keep the best solution. It stops when
// the evaluation budget is spent, when no new point can be found within one
// iteration, or when it is stopped.
//
// Evaluations are the scarce resource: the host function is never called on
// a point within 1e-6 of an evaluated one, at most once per iteration, and
// never once the stores hold the budget plus the imported points. A rejected
// candidate costs only inner solves on the model copy, and each rejection
// advances the mode rules, so a search that keeps proposing known points
// still reaches its diversifiers and ends.
//
// Threads: everything runs on the calling (task) thread, the iteration
// callbacks included, except `stop`, which may come from any thread: it
// raises the problem's interrupt, which the loop reads at every check and
// which relays the stop to the inner solve under way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "core/RandomGenerator.h"

namespace vorlan {

class BModel;
class BParameters;
class BbInitializer;
class BbSearchBox;
class Diversifier;
class SurrogateManager;

// The way one try of an iteration looks for a candidate point.
enum class BbMode : std::uint32_t {
  CONSTRAINED_OPTIMIZE = 0,  // no objective is a return value: optimize under the surrogate constraints
  OPTIMIZE = 1,              // optimize the surrogates of the objectives
  GLOBAL_DIVERSIFY = 2,      // move away from the evaluated points
  LOCAL_DIVERSIFY = 3,       // search the integer neighbourhood of the best point
  RANDOM_DIVERSIFY = 4,      // a random point (of the box, or of an inner solve under the model's constraints)
  STOP = 5,                  // no new point found in this iteration: end the run
};

// The counters of the loop and its two rule lists: the mode rules choose the
// mode of each try; the box rule decides when the search box is shrunk
// around the best point. Not copyable: the rules refer to this object.
//
// Invariants: tries <= 51; reduced only goes from false to true;
// diversificationPeriod >= 1.
class BbIterationManager {
public:
  // The mode rules, in the order they are tried:
  //   1 no objective on the function, tries 0          -> CONSTRAINED_OPTIMIZE, tries 1
  //   2 objective on the function, tries 0,
  //     iteration mod P != P - 1                        -> OPTIMIZE, tries 1
  //   3 objective on the function, tries 0,
  //     iteration mod P == P - 1                        -> GLOBAL_DIVERSIFY, tries 1
  //   4 local diversifier, objective on the function,
  //     tries 1                                         -> LOCAL_DIVERSIFY, tries 2
  //   5 tries <= 50                                     -> RANDOM_DIVERSIFY, tries + 1
  // and STOP when none fires.
  //
  // `budget` is the evaluation budget B at construction and `pointsNeeded`
  // the initial points N: the reduction period R is the truncation of
  // (B - min(B, N)) * reductionIteration, clamped to [0, 2^32 - 1] (NaN or a
  // negative product gives 0). A diversification period below 1 is read as 1
  // (every iteration then begins with a global diversification).
  BbIterationManager(bool objectiveOnFunction, bool localDiversifierAvailable, std::uint32_t budget,
                     std::uint32_t pointsNeeded, double reductionIteration, std::int64_t diversificationPeriod);
  // No objective on the function, no local diversifier, R = 0, P = 1.
  BbIterationManager();
  BbIterationManager(const BbIterationManager&) = delete;
  BbIterationManager& operator=(const BbIterationManager&) = delete;

  // Sets the fields as the constructor does and the counters to their start
  // (iteration 0, tries 0, mode STOP, not reduced, no new solution).
  void configure(bool objectiveOnFunction, bool localDiversifierAvailable, std::uint32_t budget,
                 std::uint32_t pointsNeeded, double reductionIteration, std::int64_t diversificationPeriod);

  // Runs the mode rules: the first that fires sets `mode` and `tries`; STOP
  // when none does. Returns the new mode.
  BbMode nextMode();
  // The box rule, consulted once per main-loop iteration: fires (and sets
  // `reduced`) when not yet reduced, iteration != 0, and R = 0 or iteration
  // mod R = 0. So it fires at most once, at iteration R (at 1 when R = 0).
  bool boxRuleFires();
  // The end of a main-loop iteration: iteration + 1, tries 0, no new
  // solution registered.
  void endIteration();

  bool objectiveOnFunction = false;
  bool localDiversifierAvailable = false;
  std::uint32_t iteration = 0;  // completed main-loop iterations
  std::uint32_t tries = 0;      // tries made in the current iteration
  BbMode mode = BbMode::STOP;   // mode of the last try
  std::uint32_t reductionPeriod = 0;
  bool reduced = false;
  std::uint32_t diversificationPeriod = 1;
  std::vector<std::function<bool()>> boxRules;
  std::vector<std::function<bool()>> modeRules;
  bool newSolutionRegistered = false;  // by the last evaluation or import
};

// The solution the task publishes: violationCount -1 while there is none,
// 0 for a feasible one, else the violations of the best infeasible point.
// Only the coordinates of `point` are meaningful.
struct BbSolutionRecord {
  std::int32_t violationCount = -1;
  std::vector<double> objectiveValues;  // one per objective of the user model
  SolutionPoint point;

  // "New solution registered\n  Solution point: " + point.toString() +
  // "\n  Solution value: (" + the values in "%f", separated by ", " + ")" +
  // "\n  Nb violations: " + violationCount as an unsigned decimal.
  std::string text() const;
};

class BbOptimizer {
public:
  // Registers an already evaluated point in the function's stores (with its
  // checks) and says whether it was valid.
  using ImportFunction = std::function<BbFunctionEvaluationResult(const FunctionPoint&)>;
  using IterationCallback = std::function<void()>;

  // Over the closed user model, which must outlive the optimizer (its host
  // function is the one called) and must call a surrogate-enabled external
  // function (VorlanError otherwise), and the solver's parameters (not
  // owned, read by name): "seed", "bbDiversificationPeriod",
  // "bbSearchSpaceReductionIteration", "bbSearchSpaceReductionFactor",
  // "bbMaxSurrogatesOptimizationTries", and those of the surrogates, the
  // initializers, the diversifiers and the inner solvers.
  BbOptimizer(const BModel& userModel, const BParameters& parameters);
  ~BbOptimizer();
  BbOptimizer(const BbOptimizer&) = delete;
  BbOptimizer& operator=(const BbOptimizer&) = delete;

  // The whole optimization: the initialization phase, then the main loop.
  // Returns when stopped, out of budget or out of new points. A BbError of an
  // evaluation, an error of the host function or of an inner solver
  // propagates; the stores and the record then hold everything registered
  // before it. Called once.
  void run();
  // Any thread: the running inner solve ends promptly and the loop at its
  // next check. Never undone.
  void stop() noexcept { problem_->interrupt().stop(); }
  // Stopped, or the deadline of the problem's interrupt has passed.
  bool stopped() const noexcept { return problem_->interrupt().raised(); }
  // The run's interrupt, which every inner solve answers to; its thread
  // count is the parameters' "nbThreads", its deadline set by the caller.
  BbInterrupt& interrupt() const noexcept { return problem_->interrupt(); }

  // Registers an externally evaluated point: nothing when it is already
  // evaluated; otherwise `importFunction`(point), and when that says VALID the
  // point's assessed solution point goes through registerSolution.
  void importPoint(const FunctionPoint& point, const ImportFunction& importFunction);
  // The iteration log on trace channel "bb": at bb verbosity 2 the text and
  // the last registered point (the last invalid one when the last
  // evaluation was invalid), at 1 the record's text when the last
  // evaluation or import registered a new solution.
  void logIteration(const std::string& text);

  // The loop's steps, also used on their own by tests.
  // A candidate of the mode rules: a point with status 1 that is not yet
  // evaluated, or whatever the last try gave when stopped (also by the STOP
  // mode).
  SolutionPoint findCandidate();
  // Evaluates `candidate` with the host function and registers the result;
  // registers a solution when it is valid. Returns the function's
  // lastInvalid.
  std::uint32_t evaluateCandidate(const SolutionPoint& candidate);
  // Updates the problem's best point bookkeeping and the record after a
  // valid evaluation or import whose solution point is `point`.
  void registerSolution(const SolutionPoint& point);
  // After a valid evaluation (the function's lastInvalid 0), moves the
  // surrogate constraints' margin: halved after `period` evaluations in a
  // row that satisfied the black-box constraints, doubled (up to its
  // initial value) after `period` in a row that violated them. The flags
  // read are those of the last evaluation, which may be an earlier one.
  void adaptMargin();

  // Called in registration order after every initialization attempt and
  // main-loop iteration (and once at the start of `run`), on the run's
  // thread.
  void addIterationCallback(IterationCallback callback) { iterationCallbacks_.push_back(std::move(callback)); }

  // Completed main-loop iterations (the run's thread).
  std::uint32_t iteration() const noexcept { return iterationManager_.iteration; }
  const BbSolutionRecord& record() const noexcept { return record_; }
  BbProblem& problem() noexcept { return *problem_; }
  const BbProblem& problem() const noexcept { return *problem_; }
  BbFunction& function() noexcept { return *problem_->function(); }
  const BbFunction& function() const noexcept { return *problem_->function(); }
  BbIterationManager& iterationManager() noexcept { return iterationManager_; }
  BbSearchBox& searchBox() noexcept { return *searchBox_; }
  SurrogateManager& surrogates() noexcept { return *surrogates_; }
  RandomGenerator& generator() noexcept { return generator_; }
  std::uint32_t initialPointsNeeded() const noexcept { return initialPointsNeeded_; }
  std::uint32_t maxSurrogateTries() const noexcept { return maxSurrogateTries_; }
  const std::vector<std::unique_ptr<BbInitializer>>& initializers() const noexcept { return initializers_; }
  const std::vector<std::unique_ptr<Diversifier>>& diversifiers() const noexcept { return diversifiers_; }
  std::uint32_t globalDiversifier() const noexcept { return globalDiversifier_; }
  std::uint32_t localDiversifier() const noexcept { return localDiversifier_; }

private:
  void initialize();
  void mainLoop();
  void logMode();
  bool budgetSpent() const;
  // Status 1 and not within 1e-6 of an evaluated point.
  bool isNewCandidate(const SolutionPoint& candidate) const;
  // Every return slot's set has a fitted member.
  bool surrogatesFitted() const;
  // The OPTIMIZE try: up to maxSurrogateTries inner solves, each on the next
  // ranked surrogate of the first objective's slot, until one proposes a new
  // point; `candidate` when no attempt is made.
  SolutionPoint optimizeSurrogates(SolutionPoint candidate);
  void callIterationCallbacks();

  const BParameters* parameters_;  // not owned
  std::unique_ptr<BbProblem> problem_;
  RandomGenerator generator_;  // shared by the box, initializers, surrogates and diversifiers
  std::unique_ptr<BbSearchBox> searchBox_;
  BbSolutionRecord record_;
  std::unique_ptr<SurrogateManager> surrogates_;
  std::uint32_t initialPointsNeeded_ = 0;
  std::vector<std::unique_ptr<Diversifier>> diversifiers_;
  std::uint32_t globalDiversifier_ = 0;
  std::uint32_t localDiversifier_ = 0;
  std::vector<std::unique_ptr<BbInitializer>> initializers_;
  std::uint32_t currentInitializer_ = 0;
  std::uint32_t initializerFailures_ = 0;
  BbIterationManager iterationManager_;
  std::vector<IterationCallback> iterationCallbacks_;
  std::uint32_t maxSurrogateTries_ = 1;
};

}  // namespace vorlan
