// The receiver of the points the primal heuristics and the relaxation
// solves find on a presolved factored model.
//
// A point is mapped back through the presolve's postsolve stack to the
// variables of the DFF (the model as the user stated it), evaluated there,
// and published to the listeners only when the DFF's own check finds no
// violation, whatever the factored model said of the point; a point the
// check rejects, or values worse than the factored model does, first gets
// its floats that feed a rounding moved across the step they sit on
// (crossRoundingSteps). A rejected point is counted and traced. While the
// factored model is an exact reformulation of the DFF, the differences
// between the two evaluations of a point that the factored model accepts
// are kept as error maxima of the statistics.
//
// The handler points to everything it reads; the caller keeps the model,
// the DFF, the objective context, the DFF point, the postsolve stack, the
// statistics and the listeners alive and unchanged in size while it lives.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/minlp/FactoredPointChecker.h"

namespace vorlan {

class FactoredModel;
class LightDff;
class PostsolveStack;
struct DffObjectiveContext;
struct DffSolution;
struct MinlpStatistics;
struct ViolationStatistics;

// The handler is the point checker that the dual solvers' callbacks hand
// their points to (tryPoint).
class SolutionHandler final : public FactoredPointChecker {
public:
  // A listener of the published solutions: the owner of an incumbent.
  class Callback {
  public:
    Callback() = default;
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    virtual ~Callback() = default;
    // The normalized value of the current best solution (+inf: none).
    virtual double bestValue() = 0;
    virtual bool hasPrimal() = 0;
    // The raw values of every objective of the best solution.
    virtual void bestObjectiveValues(std::vector<double>& values) = 0;
    // The handler's DFF point holds a solution better than the listener's.
    virtual void onNewIncumbent() = 0;
    // A solution of the handler's model from outside, for the normalized
    // target value x: `out` (nothing when null) receives one value per
    // model variable, or is emptied. A listener that holds none offers none.
    virtual void requestSolution(double x, std::optional<std::vector<double>>* out) {
      static_cast<void>(x);
      static_cast<void>(out);
    }
  };

  // The points of `model` (the presolved model) go back through
  // `postsolve` to the variables of `context.dff`, into `solution`.
  SolutionHandler(FactoredModel& model, const DffObjectiveContext& context, DffSolution& solution,
                  const PostsolveStack& postsolve, MinlpStatistics& statistics);
  SolutionHandler(const SolutionHandler&) = delete;
  SolutionHandler& operator=(const SolutionHandler&) = delete;

  // handleFactoredSolution without out arguments.
  void tryPoint(const std::vector<double>& point) override;

  // Whether the model rounds a float (a floor, ceil or round of a float
  // operand): its evaluation then steps within an absolute tolerance.
  bool roundsFloats() const noexcept { return !roundedFloats_.empty(); }

  // A point of the factored model (one value per variable; values beyond
  // the variables are ignored, missing ones are NaN): its objective and
  // violation statistics on the model, its DFF evaluation and its
  // publication. Every out argument may be null.
  void handleFactoredSolution(const std::vector<double>& x, double* objective, ViolationStatistics* statistics,
                              double* dffObjective, std::uint64_t* violations);
  // A point of the DFF variables, clamped into the node bounds and rounded
  // on Int nodes, then evaluated and published like a factored one.
  void handleDffSolution(const std::vector<double>& y, double* dffObjective, std::uint64_t* violations);
  // The postsolved point, one value per DFF variable, clamped into the node
  // bounds, Int nodes rounded with floor(v + 0.500001).
  std::vector<double> mapToDffVariables(const std::vector<double>& x) const;
  // Publishes the evaluated DFF point when it has no violation, or when
  // `repair` moves it to a point without one (repairRejected); otherwise
  // counts and traces its rejection.
  void publishIfFeasible();
  // The evaluated DFF point, rejected by the check and better than the
  // listeners' incumbents, replaced by its repair and evaluated again;
  // true when the repaired point has no violation. Otherwise the point and
  // its evaluation stay as they were.
  bool repairRejected();
  // Whether the node values `y` beat the objective values `best`
  // lexicographically from the selected objective on: compared within
  // relative 1e-6 first, exactly when all agree within it. A missing
  // entry of `best` counts as beaten.
  bool isLexicographicallyBetter(const std::vector<double>& y, const std::vector<double>& best) const;

  void addCallback(Callback* callback) { callbacks.push_back(callback); }
  // Removes every occurrence.
  void removeCallback(const Callback* callback);

  FactoredModel* model;
  const LightDff* dff;
  const DffObjectiveContext* context;
  DffSolution* solution;
  const PostsolveStack* postsolve;
  MinlpStatistics* statistics;
  ObjectiveLevel level;
  DffEvaluator evaluator;
  std::vector<Callback*> callbacks;  // not owned
  // The repair of rejected points (MinlpContext::repairPoint); not owned,
  // none when null or empty.
  const std::function<std::optional<std::vector<double>>(const std::vector<double>&)>* repair = nullptr;
  // Points evaluated, published, and rejected by the DFF's check.
  std::uint64_t nbEvaluated = 0;
  std::uint64_t nbPublished = 0;
  std::uint64_t nbRejected = 0;
  std::uint64_t nbRepaired = 0;

private:
  void evaluateSolution();
  // The relaxation's objective at the factored point being published (NaN
  // for a point of the DFF): what repairRejected weighs on a graph that is
  // not linear.
  double relaxedObjective_ = std::numeric_limits<double>::quiet_NaN();
  // A float that reaches a floor, ceil or round of a float lands, on a
  // rounding row, a hair outside the band the model rounds as the row's
  // integer: the rows are widened for the doubles, and a vertex or a dual
  // fixing sits on their edge. When the evaluated point is rejected or
  // valued worse than `factoredObjective` (beyond the gap limit), those
  // floats move a hair up, then a hair down, within their bounds, and the
  // point keeps the best of the three evaluations (fewer violations, then
  // a lower objective).
  void crossRoundingSteps(double factoredObjective);

  // The Float variables (positions among the DFF's variables) that reach
  // the operand of a floor, ceil or round of a float.
  std::vector<std::uint64_t> roundedFloats_;
};

}  // namespace vorlan
