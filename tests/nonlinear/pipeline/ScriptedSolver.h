// A solver whose runs are written in advance, for the tests of the
// continuous pipeline: each run writes its scripted values, status and dual
// bound into the solution, may first show a point to the DFF-solution
// callbacks through a graph point (as a real solver does during a run), and
// may throw at its end.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace scripted_solver {

struct ScriptedRun {
  ScriptedRun(std::vector<double> v, std::uint16_t st = kSolverStatusOptimal,
              double bound = -std::numeric_limits<double>::infinity(), std::vector<double> shown = {},
              bool throws = false)
      : values(std::move(v)), status(st), dualBound(bound), shownDuringRun(std::move(shown)), throwAtEnd(throws) {}

  std::vector<double> values;
  std::uint16_t status;
  double dualBound;
  std::vector<double> shownDuringRun;  // empty: none
  bool throwAtEnd;
};

class ScriptedSolver final : public AbstractSolver {
public:
  // `point` is the graph point the solver's model evaluates into.
  ScriptedSolver(AbstractModel* model, const NlpParameters* params, DffSolution* point)
      : AbstractSolver(model, params), point_(point) {}

  std::string name() const override { return "Scripted"; }
  void solve(SolverSolution& solution, SolverRunStatistics*) override { run(solution, false); }
  void solveFrom(SolverSolution& solution, SolverRunStatistics*, std::uint32_t) override { run(solution, true); }
  void resolve(SolverSolution& solution, SolverRunStatistics*, std::uint32_t) override { run(solution, false); }

  std::deque<ScriptedRun> script;
  int runs = 0;
  int warmRuns = 0;
  std::vector<std::vector<double>> startPoints;  // the values each run found
  int ticksSeen = 0;

private:
  void run(SolverSolution& solution, bool warm) {
    ++runs;
    if (warm) ++warmRuns;
    startPoints.push_back(solution.values);
    if (script.empty()) throw std::logic_error("no scripted run left");
    const ScriptedRun r = script.front();
    script.pop_front();
    if (shouldStop()) ++ticksSeen;
    if (!r.shownDuringRun.empty()) {
      for (std::size_t i = 0; i < r.shownDuringRun.size(); ++i) {
        point_->values[point_->dff->variables[i]] = r.shownDuringRun[i];
      }
      for (AbstractSolverDffSolutionCallback* callback : dffSolutionCallbacks()) callback->onDffSolution();
    }
    solution.values = r.values;
    solution.status = r.status;
    solution.dualBound = r.dualBound;
    if (r.throwAtEnd) throw std::runtime_error("factorization broke down");
  }

  DffSolution* point_;
};

}  // namespace scripted_solver
}  // namespace vorlan
