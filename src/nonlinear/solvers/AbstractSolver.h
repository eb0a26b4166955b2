// The solver interface of the nonlinear engines: a solver built on one
// solver-facing model, run by solve()/solveFrom()/resolve() into a
// SolverSolution, that talks to its caller only through registered
// callbacks: it polls tick callbacks for stop, reports dual bounds, new
// points and log lines, and asks for the best known value and for a
// solution.
//
// The lists hold raw pointers and own nothing; calls within a list follow
// registration order. One callback object may implement several interfaces
// and then sits in several lists. A solver, its model and its callbacks run
// on the caller's thread; nothing is locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {

class AbstractModel;
struct NlpParameters;
struct SolverSolution;

// The common base of the callback interfaces.
class AbstractSolverCallback {
public:
  virtual ~AbstractSolverCallback() = default;
};

// Called at every poll; sets the solver's stop request to stop it.
class AbstractSolverTickCallback : public virtual AbstractSolverCallback {
public:
  virtual void onTick() = 0;
};

// A valid bound on the optimum, in the model's minimisation sense.
class AbstractSolverNewDualBoundCallback : public virtual AbstractSolverCallback {
public:
  virtual void onNewDualBound(double bound) = 0;
};

// A new point of the model's variables.
class AbstractSolverFactoredSolutionCallback : public virtual AbstractSolverCallback {
public:
  virtual void onFactoredSolution(std::int32_t count, const double* values) = 0;
};

// The solver has written a new point into the model's graph solution.
class AbstractSolverDffSolutionCallback : public virtual AbstractSolverCallback {
public:
  virtual void onDffSolution() = 0;
};

// Objective value of the best known solution, +inf when there is none.
class AbstractSolverIncumbentCallback : public virtual AbstractSolverCallback {
public:
  virtual double incumbentValue() = 0;
};

// One log line, in either form.
class AbstractSolverLoggingCallback : public virtual AbstractSolverCallback {
public:
  virtual void log(const std::string& line) = 0;
  virtual void log(const char* line) = 0;
};

// A request for a solution: one value per column of the model; a callback
// that has a solution fills it and sets provided.
struct SolutionRequest {
  std::vector<double> values;
  bool provided = false;
};

class AbstractSolverSolutionRequestCallback : public virtual AbstractSolverCallback {
public:
  virtual void onSolutionRequest(double value, SolutionRequest& request) = 0;
};

// Counters of one run, filled by solve, solveFrom and resolve. The caller
// creates it with an empty name, counters 0 and doubles -1.
struct SolverRunStatistics {
  std::string solverName;
  std::int64_t iterations = 0;
  std::int64_t counters[4] = {0, 0, 0, 0};  // used by individual solvers
  std::int64_t factorizationWork = 0;
  std::int64_t solveWork = 0;
  std::int64_t failedRuns = 0;
  double measures[6] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
};

// "FAIL", "OPT", "INCONS", "STOP", "PRESOLVE FAILURE" for the codes 0, 1,
// 3, 4, 5; "XXXXXXXXXXX" for any other code (2, a feasible point, has no
// name).
const char* solverStatusName(std::uint16_t status);

class AbstractSolver {
public:
  // The model and the parameter record must outlive the solver.
  AbstractSolver(AbstractModel* model, const NlpParameters* params) : params_(params), model_(model) {}
  AbstractSolver(const AbstractSolver&) = delete;
  AbstractSolver& operator=(const AbstractSolver&) = delete;
  // Frees the lists; the callbacks are not destroyed.
  virtual ~AbstractSolver() = default;

  virtual AbstractModel* model() const { return model_; }

  // A run must leave in the solution a status code (kSolverStatus*), the
  // objective, the primal and the dual bound; poll shouldStop() during long
  // runs and end soon after it answers true; send its log lines and every
  // dual bound it finds to the callbacks. The statistics may be null.
  // Runs from scratch on the model in its current state.
  virtual void solve(SolverSolution& solution, SolverRunStatistics* statistics) = 0;
  // Runs from the start point held in the solution.
  virtual void solveFrom(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) = 0;
  // Runs again after the caller changed the model; the solution holds the
  // previous result.
  virtual void resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) = 0;
  virtual std::string name() const = 0;

  // Lists the callback in every list whose interface it implements (twice
  // when registered twice).
  void addCallback(AbstractSolverCallback* callback);
  // Removes every entry of the callback from every list; the others keep
  // their order. An unregistered callback changes nothing.
  void removeCallback(AbstractSolverCallback* callback);

  // Runs every tick callback, then answers the stop request. Once set the
  // request stays set: nothing here clears it.
  bool shouldStop();
  void notifyDualBound(double bound);
  void log(const char* line);

  bool stopRequested() const noexcept { return stopRequested_; }
  void requestStop() noexcept { stopRequested_ = true; }
  std::int32_t verbosity() const noexcept { return verbosity_; }
  void setVerbosity(std::int32_t verbosity) noexcept { verbosity_ = verbosity; }
  const NlpParameters* params() const noexcept { return params_; }

  const std::vector<AbstractSolverTickCallback*>& tickCallbacks() const noexcept { return tickCallbacks_; }
  const std::vector<AbstractSolverNewDualBoundCallback*>& newDualBoundCallbacks() const noexcept {
    return newDualBoundCallbacks_;
  }
  const std::vector<AbstractSolverFactoredSolutionCallback*>& factoredSolutionCallbacks() const noexcept {
    return factoredSolutionCallbacks_;
  }
  const std::vector<AbstractSolverDffSolutionCallback*>& dffSolutionCallbacks() const noexcept {
    return dffSolutionCallbacks_;
  }
  const std::vector<AbstractSolverIncumbentCallback*>& incumbentCallbacks() const noexcept {
    return incumbentCallbacks_;
  }
  const std::vector<AbstractSolverLoggingCallback*>& loggingCallbacks() const noexcept { return loggingCallbacks_; }
  const std::vector<AbstractSolverSolutionRequestCallback*>& solutionRequestCallbacks() const noexcept {
    return solutionRequestCallbacks_;
  }

private:
  const NlpParameters* params_;
  std::vector<AbstractSolverTickCallback*> tickCallbacks_;
  std::vector<AbstractSolverNewDualBoundCallback*> newDualBoundCallbacks_;
  std::vector<AbstractSolverFactoredSolutionCallback*> factoredSolutionCallbacks_;
  std::vector<AbstractSolverDffSolutionCallback*> dffSolutionCallbacks_;
  std::vector<AbstractSolverIncumbentCallback*> incumbentCallbacks_;
  std::vector<AbstractSolverLoggingCallback*> loggingCallbacks_;
  std::vector<AbstractSolverSolutionRequestCallback*> solutionRequestCallbacks_;
  bool stopRequested_ = false;
  std::int32_t verbosity_ = 0;
  AbstractModel* model_;
};

}  // namespace vorlan
