// The receiver of a MinlpSolver's events: its owner (the mixed-integer task)
// implements it to hear of ticks, new solutions, new dual bounds and trace
// text, and to offer solutions it holds from outside.
//
// Every operation is called synchronously on the thread that runs the
// solver. A receiver registers itself with MinlpSolver::addCallback and
// must unregister (MinlpSolver::removeCallback, normally from its
// destructor) before it dies: the solver keeps non-owning pointers.
#pragma once

#include <limits>
#include <optional>
#include <vector>

namespace vorlan {

class MinlpCallback {
public:
  virtual ~MinlpCallback() = default;

  // From the solver's stop check, before it reads its own stop flags. The
  // receiver may deliver pending work here and may stop the solver.
  virtual void onTick() = 0;
  // The solver stored a solution of its own strictly better on the current
  // objective than the best known value (any solution during a fast-bound
  // solve); its best objective values and solution are already updated.
  virtual void onNewSolution() = 0;
  // The solver raised (minimisation; lowered for maximisation) the dual
  // bound of the current objective.
  virtual void onNewDualBound() = 0;
  // One log text of the solver, usually ending with a line feed.
  virtual void onTrace(const char* text) = 0;
  // `bestObjectives` holds the best known value of every objective (the
  // solver's selection); `out`, empty on entry, may be filled with one value
  // per node of the solver-side graph when the receiver holds a solution.
  virtual void onSolutionRequest(const std::vector<double>& bestObjectives,
                                 std::optional<std::vector<double>>& out) = 0;
  // The gap of the current objective closed on the solver's best value. The
  // receiver may publish the point the solve will answer with in its place
  // (the exact point next to a best point at the tolerance's edge of its
  // rows, which may be a little worse) and answer that point's value of the
  // current objective; NaN when it publishes none, and by default.
  virtual double onGapClosing() { return std::numeric_limits<double>::quiet_NaN(); }
};

}  // namespace vorlan
