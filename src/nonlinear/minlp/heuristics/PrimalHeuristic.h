// The frame every primal heuristic of the mixed-integer search derives
// from: the state a heuristic works on, the protocol of one run (execute),
// and the fixing primitives the propagation heuristics share.
//
// A heuristic lives for one execute. It changes the factored model's domain
// freely while it runs; execute always ends by putting back the domain the
// heuristic found at construction, also when run() throws. A heuristic never
// installs an incumbent itself: it hands the points it finds to its
// registered solution callbacks, which forward them to a SolutionHandler.
//
// Calling order of a caller: construct the heuristic; create a
// PrimalHeuristicSolutionCallback {heuristic, handler} and append it to
// `callbacks`; if isEnabled(), call execute(start); destroy the callback,
// then the heuristic. The heuristic owns nothing it points to.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/minlp/search/DomainCheckpoint.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

class AbstractSolver;
class FactoredModel;
class FBBTStructure;
class LightDff;
class PrimalHeuristic;
class RandomGenerator;
class SolutionHandler;
struct DffSolution;
struct MinlpStatistics;
struct NlpParameters;
struct ViolationStatistics;

// Adds the time between its construction and stop() (or its destruction)
// to a microsecond accumulator, on the clock of the statistics records. In
// maximum mode it keeps the larger of the accumulator and the elapsed time
// instead; kUndefined in either makes the result kUndefined.
class ScopedTimer {
public:
  static constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();

  explicit ScopedTimer(std::int64_t& accumulator, bool keepMaximum = false);
  ~ScopedTimer() { stop(); }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

  // Books the elapsed time once; later calls do nothing.
  void stop() noexcept;

private:
  std::int64_t start_;
  std::int64_t* accumulator_;
  bool keepMaximum_;
};

// Receives the solutions of one heuristic and forwards them to a solution
// handler. Every out argument may be null.
class PrimalHeuristicSolutionCallback {
public:
  PrimalHeuristicSolutionCallback(PrimalHeuristic& heuristic, SolutionHandler& handler) noexcept
      : heuristic(&heuristic), handler(&handler) {}
  PrimalHeuristicSolutionCallback(const PrimalHeuristicSolutionCallback&) = delete;
  PrimalHeuristicSolutionCallback& operator=(const PrimalHeuristicSolutionCallback&) = delete;
  virtual ~PrimalHeuristicSolutionCallback() = default;

  // A point of the factored model (one value per variable).
  virtual void onFactoredSolution(const std::vector<double>& values, double* objective,
                                  ViolationStatistics* statistics, double* dffObjective,
                                  std::uint64_t* violations);
  // One value per variable of the DFF, in the DFF's variable order.
  virtual void onDffSolution(const std::vector<double>& values, double* dffObjective, std::uint64_t* violations);

  PrimalHeuristic* heuristic;
  SolutionHandler* handler;
};

// What the diving primitives need of the convex relaxation of the branch
// and bound, whose solver a heuristic re-solves after a fixing.
class DivingRelaxation {
public:
  DivingRelaxation() = default;
  DivingRelaxation(const DivingRelaxation&) = delete;
  DivingRelaxation& operator=(const DivingRelaxation&) = delete;
  virtual ~DivingRelaxation() = default;
  // The variable bounds of the relaxation's solver-side model.
  virtual const std::vector<double>& lowerBounds() const = 0;
  virtual const std::vector<double>& upperBounds() const = 0;
  // Brings the relaxation up to date at `point` for the current domain.
  virtual void updateAtPoint(const std::vector<double>& point) = 0;
  // Tightens the factored domain from the reduced costs of a relaxation
  // solution against the objective gap, then propagates.
  virtual void tightenByReducedCosts(const SolverSolution& solution) = 0;
};

// Bounds, objective bounds and consistency flag of a factored domain.
struct DomainSnapshot {
  std::vector<double> lowerBounds;
  std::vector<double> upperBounds;
  double objectiveLowerBound = -std::numeric_limits<double>::infinity();
  double objectiveUpperBound = std::numeric_limits<double>::infinity();
  bool consistent = true;
};

class PrimalHeuristic {
public:
  // Binds the heuristic to the DFF point, the model (finalized, with its
  // propagation engine), the caller's generator and the statistics record
  // of the model's parameters; copies the current domain as the root
  // domain and splits the variables into binaries (integer, bounds
  // exactly [0, 1]) and the others, both ascending.
  PrimalHeuristic(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                  MinlpStatistics& statistics);
  PrimalHeuristic(const PrimalHeuristic&) = delete;
  PrimalHeuristic& operator=(const PrimalHeuristic&) = delete;
  virtual ~PrimalHeuristic();

  // The heuristic's switch is on and its applicability tests pass.
  virtual bool isEnabled() = 0;
  // True when execute hands `solution` to the callbacks after a successful
  // run; false for heuristics that report their DFF points themselves.
  virtual bool reportsFactoredSolution() const = 0;
  // The algorithm; true on success.
  virtual bool run() = 0;
  // The statistic that keeps the best value this heuristic found.
  virtual double* bestValueStatistic() = 0;

  // One run from `start`: nothing when the model's stop is requested;
  // otherwise, at round to nearest and timed into the primal time: the
  // checkpoint reset, the trace lines (trace level 7 and above), run(), the
  // report of the solution and the best-value statistic on success, and the
  // root domain put back on every exit.
  void execute(const SolverSolution& start);

  // Fixes, position by position, every listed variable that is not fixed
  // yet to its target clamped into its bounds; false at the first fixing
  // that fails. `targets` has the length of `variables`.
  bool fixAll(const std::vector<std::uint64_t>& variables, const std::vector<double>& targets);
  // Tries the candidates of v in order: fixes v to the candidate and
  // propagates; keeps the first consistent outcome (committed into the
  // checkpoint) and undoes the others; NaN candidates are skipped. False
  // when none is consistent or when a stop is requested.
  bool fixVariable(std::uint64_t v, double target, double lower, double upper);
  // [target], then 1 - target for a variable binary in the current domain;
  // otherwise lower and upper when they differ from target, then the clamp
  // of 0 into the bounds when it differs from all three.
  std::vector<double> candidateValues(std::uint64_t v, double target, double lower, double upper) const;
  // As fixVariable, but a consistent candidate is kept only after the
  // relaxation, updated at `solution` clamped into its bounds, is re-solved
  // from `solution`: a failed solve (or a stop) fails the whole call, an
  // infeasible one or one whose dual bound exceeds the objective's upper
  // bound by more than "gapLimit" moves to the next candidate; otherwise
  // the relation-defined values of the solution are completed and the
  // reduced costs tighten the domain before the commit. Needs `relaxation`
  // and `solver`.
  bool fixVariableAndResolve(std::uint64_t v, double target, double lower, double upper);
  // Fixes the listed variables in order to their values in `solution`
  // (clamped into the bounds, integers rounded), re-solving the relaxation
  // at every c-th one (c = n / 10 for n >= 10 listed, else 1); a binary
  // that fails is retried once at 1 - target. Ends with `solution` clamped
  // into the model's bounds. False without a start value for every
  // variable.
  bool dive(const std::vector<std::uint64_t>& variables);

  void saveDomain();
  void restoreSavedDomain();
  void restoreRootDomain();

  // The matching operation of every callback, in registration order.
  void notifyFactoredSolution(const std::vector<double>& values, double* objective, ViolationStatistics* statistics,
                              double* dffObjective, std::uint64_t* violations);
  void notifyDffSolution(const std::vector<double>& values, double* dffObjective, std::uint64_t* violations);

  NlpParameters* parameters;
  MinlpStatistics* statistics;
  FactoredModel* model;
  DffSolution* dffSolution;
  const LightDff* dff;
  FBBTStructure* fbbt;
  DomainCheckpoint checkpoint;
  RandomGenerator* random;
  DivingRelaxation* relaxation = nullptr;  // set by the subclasses that dive
  AbstractSolver* solver = nullptr;        // the relaxation's solver
  SolverSolution solution;
  // The DFF value of the selected objective for the solution found
  // (smaller is better); +inf when none.
  double value = std::numeric_limits<double>::infinity();
  DomainSnapshot rootDomain;
  DomainSnapshot savedDomain;
  std::vector<std::uint64_t> binaryVariables;
  std::vector<std::uint64_t> otherVariables;
  std::vector<double> targets;
  std::string name;
  std::uint64_t ticks = 0;  // propagation work of the fixing primitives
  // The work earlier runs on the same model spent, which a budget of the
  // heuristic counts with its own ticks (HeuristicSources::spentTicks).
  std::uint64_t priorTicks = 0;
  std::uint64_t iters = 0;  // relaxation iterations of the fixing primitives
  std::vector<PrimalHeuristicSolutionCallback*> callbacks;  // not owned

private:
  void copyDomainTo(DomainSnapshot& snapshot) const;
  void restoreDomainFrom(const DomainSnapshot& snapshot);
};

// The calling order of a caller: a solution callback {heuristic, handler}
// appended to the heuristic's callbacks, execute(start) when the heuristic
// is enabled, the callback removed again.
void runPrimalHeuristic(PrimalHeuristic& heuristic, SolutionHandler& handler, const SolverSolution& start);

}  // namespace vorlan
