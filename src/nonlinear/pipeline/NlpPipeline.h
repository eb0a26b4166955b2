// The continuous pipeline: runs the interior-point solver (and the LP path)
// over one light DFF for one task, keeps the best solution found, the best
// objective value and the dual bound, and reports to its owner through
// ContinuousCallback objects.
//
// Sign convention: s = +1 when objective 0 is minimised, -1 when it is
// maximised; the minimisation form of a value v is s * v, and a better value
// is a smaller one in that form. bestValue and dualBound are kept in the
// objective's own sense.
//
// Soundness rules the pipeline keeps whatever the solvers do:
// - a point becomes the best solution only after the DFF evaluator found it
//   free of violations (also when a solver reports it through its
//   callbacks during a run, and never from a run that threw);
// - a solver's dual bound is taken only from runs on a model proven convex
//   (or linear), never from a local optimum of a non-convex model, and it
//   never passes the best value;
// - an exception thrown by a solver or a model construction fails the
//   stage that called it (the runner reports it and follows the stage's
//   other link); the pipeline's state stays as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/pipeline/InitialSolution.h"
#include "nonlinear/pipeline/PipelineRunner.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

class AbstractModel;
class ContinuousCallback;
class LightDff;
class RandomGenerator;
struct NlpParameters;
struct IpmStageState;
struct SleqpStageState;
struct AlStageState;
struct SolverSolution;

// Sets the interior point's stopping tolerances of `parameters` to those of
// a KKT point (see NlpPipeline::bestIsKktPoint): its gap to its own dual
// bound and its duality measure at most 1e-10, stationarity and
// feasibility at most 1e-9, complementarity at most 2e-9 (just above the
// barrier parameter's floor). Looser stopping rules end on points a
// relative 1e-4 or so from the optimum. Tighter values are kept.
void tightenToKktTolerances(NlpParameters& parameters) noexcept;
// Whether the tolerances of `parameters` are at least that tight.
bool kktTolerances(const NlpParameters& parameters) noexcept;

// Pipeline status codes.
inline constexpr std::uint16_t kPipelineUnset = 0;
inline constexpr std::uint16_t kPipelineOptimal = 1;
inline constexpr std::uint16_t kPipelineTime = 2;

// "ERROR", "OPT", "TIME", "INCONS", "MODEL" for 0 to 4, else "XXXXXXXXXXX".
const char* pipelineStatusName(std::uint16_t status) noexcept;

// Results of a solver run through the pipeline.
inline constexpr int kCandidateNotBetter = 0;
inline constexpr int kCandidateImproved = 1;
inline constexpr int kCandidateRejected = 2;

class NlpPipeline {
public:
  // The graph, the record, the generator and the callbacks' owners must
  // outlive the pipeline. Reads gapLimit, nlpMultistart, feasAcceptLevel,
  // solverVerbosity and fastBoundsMode from the record and seeds the
  // generator with its minlpSeed.
  NlpPipeline(const LightDff& dff, const NlpParameters& parameters, RandomGenerator& random,
              const InitialSolution& initialSolution);
  ~NlpPipeline();
  NlpPipeline(const NlpPipeline&) = delete;
  NlpPipeline& operator=(const NlpPipeline&) = delete;

  void addCallback(ContinuousCallback* callback) { callbacks_.push_back(callback); }

  // --- Entries (each resets `finished`).
  // Nonlinear entry: kind 0 augmented Lagrangian, 1 interior point, 2
  // SLEQP; the augmented-Lagrangian stage reports that its solver is not
  // available and hands over to the interior-point stages.
  void solveNlpWithDff(int kind);
  // Linear entry: mode 0 solves the linear DFF with the interior-point
  // solver (second derivatives on), modes 1 to 4 with the LP solver
  // (interior point with crossover, dual simplex, primal simplex,
  // first-order method with crossover; presolve on). Other modes run no
  // stage.
  void solveLpWithDff(int mode);

  // --- State shared by the stages.
  // Thread-safe: polled at every tick.
  void requestStop() noexcept { stopRequested_.store(true, std::memory_order_relaxed); }
  // Every callback's onTick; a stop request finishes with status 2, a
  // closed gap with status 1 (both answer true); otherwise `finished`.
  bool shouldStop();
  // The first call stores the status (and announces it); every call sets
  // `finished`.
  void finish(std::uint16_t status);
  void broadcast(const std::string& text);
  // Whether bestValue is finite in the objective's direction and the
  // relative gap to the dual bound is at most gapLimit.
  bool gapClosed() const;

  // Fills the solution's variable values with the start point built from
  // the initial solution and the model's bounds (margin 0.01, variant 0
  // moves values inside, 1 clamps) and reports the outcome. Without a held
  // initial solution the defaults are used.
  int reportStartingPoint(const AbstractModel& model, SolverSolution& solution, int variant);
  // A random start point for the model's variables into the solution.
  void randomStartingPoint(const AbstractModel& model, SolverSolution& solution);

  // One run of the solver (solve or solveFrom) with a pipeline callback
  // attached: the dual bound is offered when `convex`; an optimal result
  // (or a feasible one with feasAcceptLevel != 0) is a candidate. Returns
  // kCandidate*; exceptions pass to the caller after the callback is gone.
  int solveWith(AbstractSolver& solver, SolverSolution& solution, bool convex);
  int solveFromWith(AbstractSolver& solver, SolverSolution& solution, bool convex);
  // Copies the solution's variable values into the working point,
  // evaluates it and records it when it is free of violations and better.
  int acceptCandidate(const SolverSolution& solution);
  // Records the working point as the best solution when it is better
  // (the caller has checked it). A KKT point (see bestIsKktPoint) also
  // replaces a best solution it is no worse than by more than a relative
  // 1e-9: the points a run offers on its way may be the same point or one
  // that looks better only by what the model's tolerances allow.
  void recordImprovement();
  // Evaluates the working point as a solver left it and records it when it
  // is free of violations and better.
  void offerWorkingPoint();
  // Offers a dual bound x in minimisation form (NaN is ignored).
  void updateDualBound(double x);
  // The dual bound of a convex run widened over the points the model's
  // tolerant comparisons accept past the rows as written.
  double boundUnderTheModelsTolerances(const SolverSolution& solution) const;
  // s * bestValue.
  double currentBest() const noexcept { return sign_ * bestValue_; }
  // The interior-point restarts after a first solve: stage result 1 when
  // multistart is off, else 2 once stopped, finished, the gap closed or the
  // iteration limit reached (each restart counts one iteration).
  std::uint16_t ipmMultistart(const AbstractModel& model, AbstractSolver& solver, SolverSolution& solution,
                              bool convex);
  // The restarts of the augmented-Lagrangian (variant 0) and SLEQP
  // (variant 1) trees: a first solve (from the initial solution when one
  // is held, placed by reportStartingPoint with the variant), then, while
  // nlpMultistart is on, solves from random starting points until stopped,
  // finished, the gap closed or the iteration limit reached. Returns stage
  // status 2.
  std::uint16_t multistart(AbstractSolver& solver, const AbstractModel& model, bool convex, int variant);

  // --- Read access.
  const LightDff& dff() const noexcept { return *dff_; }
  const NlpParameters& parameters() const noexcept { return *parameters_; }
  // 0 silences every message the pipeline sends (1 at construction).
  std::int32_t verbosity() const noexcept { return verbosity_; }
  void setVerbosity(std::int32_t verbosity) noexcept { verbosity_ = verbosity; }
  DffSolution& point() noexcept { return point_; }
  double sign() const noexcept { return sign_; }
  double bestValue() const noexcept { return bestValue_; }
  double dualBound() const noexcept { return dualBound_; }
  const std::vector<double>& bestSolution() const noexcept { return bestSolution_; }
  // Whether the best solution is the interior point's converged KKT point:
  // the final point of an interior-point run that ended optimal under KKT
  // tolerances (kktTolerances), accepted by the graph's check. Such a point
  // is exact within the solver's tolerances, far tighter than the model's.
  bool bestIsKktPoint() const noexcept { return bestKkt_; }
  // The last such KKT point (node values), whether it became the best
  // solution or not (a point a run offered on its way may look better by
  // what the model's tolerances allow); empty until one is found.
  const std::vector<double>& kktPoint() const noexcept { return kktPoint_; }
  std::uint16_t status() const noexcept { return status_; }
  bool finished() const noexcept { return finished_; }
  const std::string& solverName() const noexcept { return solverName_; }
  void setSolverName(std::string name) { solverName_ = std::move(name); }
  bool randInit() const noexcept { return randInit_; }
  // The iterations a solve allows: the restarts of the multistart loop end
  // with the stop status once this many have run (no limit at first).
  void setIterationLimit(std::int64_t limit) noexcept { iterationLimit_ = limit; }
  std::int64_t iterationLimit() const noexcept { return iterationLimit_; }
  // The multistart restarts run so far.
  std::int64_t restarts() const noexcept { return restarts_; }
  void setRandInit(bool value) noexcept { randInit_ = value; }
  const SolverRunStatistics& primalStatistics() const noexcept { return primalStatistics_; }
  const InitialSolution& initialSolution() const noexcept { return initialSolution_; }

private:
  int runSolver(AbstractSolver& solver, SolverSolution& solution, bool convex, bool fromStart);
  // Evaluates the working point; true when it violates nothing.
  bool workingPointFeasible();
  double objectiveValueAtPoint() const;
  void runTree(PipelineRunner& runner);
  // Both answer the tree's root.
  PipelineStage* buildIpmTree(PipelineRunner& runner, IpmStageState& state);
  PipelineStage* buildQuasiNewtonIpmTree(PipelineRunner& runner, IpmStageState& state);
  PipelineStage* buildSleqpTree(PipelineRunner& runner, SleqpStageState& state);
  PipelineStage* buildAlTree(PipelineRunner& runner, AlStageState& state);
  std::uint16_t findFeasibleWithIpm();
  std::uint16_t solveLpWithIpm();
  std::uint16_t solveLpWithLpSolver(int mode);
  void renewIpmSolver(IpmStageState& state);

  const LightDff* dff_;
  const NlpParameters* parameters_;
  std::uint64_t objectiveNode_;  // kDffNone without an objective
  DffSolution point_;
  RandomGenerator* random_;
  InitialSolution initialSolution_;
  std::int32_t verbosity_ = 1;
  std::atomic<bool> stopRequested_{false};
  bool finished_ = false;
  std::uint16_t status_ = kPipelineUnset;
  std::string solverName_;
  double sign_;
  double dualBound_;
  double bestValue_;
  std::vector<double> bestSolution_;
  bool bestKkt_ = false;
  std::vector<double> kktPoint_;
  // The candidate being accepted is an interior point's converged KKT point.
  bool candidateKkt_ = false;
  std::vector<ContinuousCallback*> callbacks_;
  bool randInit_ = false;
  std::int64_t iterationLimit_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t restarts_ = 0;
  SolverRunStatistics primalStatistics_;
};

// The callback the pipeline attaches to every solver it runs: registered
// at construction, removed at destruction. Ticks stop the solver when the
// pipeline says stop; the incumbent is the pipeline's best (minimisation
// form, +inf without a pipeline); a DFF solution is offered to the
// pipeline; log text goes, unchanged, to the pipeline's callbacks.
class PrimalSolverCallback final : public AbstractSolverTickCallback,
                                   public AbstractSolverDffSolutionCallback,
                                   public AbstractSolverIncumbentCallback,
                                   public AbstractSolverLoggingCallback {
public:
  PrimalSolverCallback(AbstractSolver* solver, NlpPipeline* pipeline);
  ~PrimalSolverCallback() override;
  PrimalSolverCallback(const PrimalSolverCallback&) = delete;
  PrimalSolverCallback& operator=(const PrimalSolverCallback&) = delete;

  void onTick() override;
  void onDffSolution() override;
  double incumbentValue() override;
  void log(const std::string& line) override;
  void log(const char* line) override;

private:
  AbstractSolver* solver_;
  NlpPipeline* pipeline_;
};

}  // namespace vorlan

namespace vorlan {

// Polls the pipeline before every stage of a runner: when the pipeline
// says stop, the runner's stop flag is set. Registered with the runner at
// construction, removed at destruction.
class NlpPipelineTickCallback final : public PipelineTickCallback {
public:
  NlpPipelineTickCallback(PipelineRunner* runner, NlpPipeline* pipeline);
  ~NlpPipelineTickCallback() override;
  NlpPipelineTickCallback(const NlpPipelineTickCallback&) = delete;
  NlpPipelineTickCallback& operator=(const NlpPipelineTickCallback&) = delete;

  void tick() override;

private:
  PipelineRunner* runner_;
  NlpPipeline* pipeline_;
};

// Sends every stage name and runner message, with a newline, to the
// pipeline's callbacks unless the pipeline is silent.
class NlpPipelineLoggingCallback final : public PipelineLoggingCallback {
public:
  NlpPipelineLoggingCallback(PipelineRunner* runner, NlpPipeline* pipeline);
  ~NlpPipelineLoggingCallback() override;
  NlpPipelineLoggingCallback(const NlpPipelineLoggingCallback&) = delete;
  NlpPipelineLoggingCallback& operator=(const NlpPipelineLoggingCallback&) = delete;

  void stageStarted(const std::string& name) override;
  void message(const std::string& text) override;

private:
  PipelineRunner* runner_;
  NlpPipeline* pipeline_;
};

}  // namespace vorlan
