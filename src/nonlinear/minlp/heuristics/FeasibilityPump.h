// FeasibilityPump: the nonlinear feasibility pump on the DFF (Bonami,
// Cornuéjols, Lodi and Margot, "A feasibility pump for mixed integer
// nonlinear programs", Math. Programming 119, 2009). The continuous
// relaxation is solved by the interior point; then the integer variables of
// the current point are rounded, and while the rounding is infeasible a
// projection NLP moves to the point of the constraint set nearest to it
// (squared Euclidean distance) and the round starts again. A tabu list of
// the roundings breaks cycles by a restart from random integers, and a
// repeated cycle ends the pump. A rounding that satisfies the DFF goes to
// the solution callbacks, whose handler checks it on the DFF again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

class LightDff;

class FeasibilityPump final : public PrimalHeuristic {
public:
  // Rounds of the pump, stored roundings at which a tabu hit stops it, and
  // the iteration limit of each interior-point solve.
  static constexpr std::uint64_t kMaxIterations = 250;
  static constexpr std::size_t kMaxTabuHits = 3;
  static constexpr std::int64_t kIpmIterations = 100;

  // `diving` and `relaxationSolver` are the branch and bound's relaxation
  // and solver (the pump stops with the model the relaxation works on).
  FeasibilityPump(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                  MinlpStatistics& statistics, DivingRelaxation* diving, AbstractSolver* relaxationSolver);

  // "minlpFeasibilityPump"; the schedule runs the pump only on a DFF with
  // integer variables and a continuous part, for its first objective.
  bool isEnabled() override;
  bool reportsFactoredSolution() const override { return false; }
  bool run() override;
  double* bestValueStatistic() override;

  bool solveInitialRelaxation();
  bool roundAndCheckTabu();
  bool isRoundedPointFeasible();
  bool solveProjection();

  // One value per DFF variable: the current rounding r and NLP point x̃.
  std::vector<double> rounded;
  std::vector<double> relaxed;
  std::vector<std::uint64_t> integerVariables;  // DFF variable positions of Int nodes, ascending
  std::vector<bool> integerFlags;               // per DFF variable
  std::vector<std::vector<double>> tabuList;    // the roundings so far, in order
  std::uint64_t iterations = 0;                 // pump rounds of the last run

private:
  // Solves `graph` (relaxed or projection DFF) by the interior point,
  // traces the optimal value after `objectiveLabel`, and leaves its point,
  // one value per variable of `graph`, in `point`; true when the solve is
  // optimal and the point satisfies the graph's constraints.
  bool solveNlp(const LightDff& graph, std::vector<double>& point, const char* objectiveLabel);
  // Writes a point of DFF variable values into the heuristic's DFF point.
  void writePoint(const std::vector<double>& values);
  void trace(const std::string& line) const;
};

}  // namespace vorlan
