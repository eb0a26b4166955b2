// Duality-based bound tightening of a node from the multipliers of its
// last relaxation solve.
//
// For a linear relaxation min c.x + c0 over rows r(x) <= 0 (multipliers
// lambda_r >= 0), equalities h(x) = 0 (free multipliers) and the box
// [l, u] (bound multipliers lambdaLo, lambdaUp >= 0), every point x of the
// box that satisfies the rows has
//
//   f(x) = L + sum_j [lambdaLo_j (x_j - l_j) + lambdaUp_j (u_j - x_j)]
//            + sum_r lambda_r (-r(x)) + sum_j (rho_j x_j - min_box rho_j x_j)
//
// with L the Lagrangian bound below and rho the stationarity residual of
// the multipliers (c + sum lambda a - lambdaLo + lambdaUp). Every bracket
// is nonnegative, so a point with f(x) <= objHi keeps each of them below
// the gap g = objHi - L: x_j <= l_j + g / lambdaLo_j, x_j >= u_j - g /
// lambdaUp_j and r(x) >= -g / lambda_r. The residual enters L through its
// box minimum, so that any multipliers whatsoever (stale, inexact or
// clipped by the solver) give a valid bound and valid tightenings; a
// residual that pulls towards an infinite bound makes L -infinity, and
// nothing is tightened.
//
// The multipliers are read in the layout of the LP dual model of the
// relaxation (LpMipDualModels.h): the equality duals, then the duals of
// the linear inequalities and of the four lists of two- and three-variable
// relaxation rows followed by one (lower, upper) pair per variable, and the
// cut duals in the extra values. A model with quadratic objective terms is
// skipped under the LP, since its multipliers then say nothing of the
// objective. The LP holds no quadratic row, so the quadratic inequalities
// take no multiplier there.
//
// Under the interior point over the convex relaxation (IpmDualModel) the
// bound is the model's own: the relaxed Lagrangian F + sum y_r row_r,
// convex, evaluated at the point clipped into the box and its
// linearisation minimised over the box, so
//   F(x') >= L + sum_j gamma_j (x'_j - b_j) + sum_r y_r (-row_r(x'))
// with gamma the Lagrangian's gradient and b_j the bound the linearisation
// took. The interior point's multipliers are then mapped into the layout
// above: the linear inequalities and the two- and three-variable rows take
// the multipliers that entered the bound (rows the model left out take 0),
// the quadratic inequalities follow them with the multipliers of their
// relaxation rows (which the interior point holds after the power and
// product rows), and each variable's (lower, upper) pair becomes
// (max(gamma_j, 0), max(-gamma_j, 0)), which bounds the rise from b_j as
// the bound multipliers do in the linear form; the tightening walk is the
// same. A quadratic inequality q(x) <= 0 enters through its relaxation
// row r(x) = q(x) + sum_i a_i (x_i - L_i)(x_i - U_i) <= 0, whose
// perturbation is at most 0 over the box: q(x) >= r(x) >= -g / lambda
// holds for q itself, and its variables are tightened so that q stays
// within [-g / lambda, 0].
//
// A solution whose vectors do not have the layout of its solver, or one of
// another solver, is not used: the run traces why and changes nothing.
//
// Single-threaded; the model and the relaxation must outlive the structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/sparse/SparseLinearFunction.h"

namespace vorlan {

class AbstractModel;
class ConvexRelaxation;
class IpmDualModel;
class FactoredDomain;
class SparseQuadraticIneq;
class FactoredModel;
struct MinlpStatistics;
struct SolverSolution;

class SBBTStructure {
public:
  // What one run did.
  enum class Outcome : std::uint8_t {
    Skipped,    // the multipliers could not be used (see lastSkipReason)
    Closed,     // the proven bound lies within gapLimit^2 of objHi
    NoGap,      // no finite nonnegative gap: nothing to tighten with
    Tightened,  // the tightening pass ran (it may have changed nothing)
  };

  // `dualModel` is the model of the solver whose solutions are read (null:
  // none, every run is skipped); `statistics` may be null.
  SBBTStructure(FactoredModel& model, ConvexRelaxation* relaxation, AbstractModel* dualModel,
                MinlpStatistics* statistics);
  SBBTStructure(const SBBTStructure&) = delete;
  SBBTStructure& operator=(const SBBTStructure&) = delete;

  // One tightening pass on the model's current domain from `solution`:
  // objHi lowered to the tracked cutoff, the node closed when the
  // solution's proven bound reaches objHi within gapLimit^2, then the
  // bound multipliers, the linear inequalities, the two- and
  // three-variable relaxation rows and the quadratic inequalities
  // tightened with the gap, and the changes propagated.
  Outcome run(const SolverSolution& solution);
  // The Lagrangian bound L of the multipliers over the current box (see
  // above), -infinity when the multipliers cannot be read or the bound is
  // not finite; fills the optimality-condition measures below and, for an
  // optimal solution, their maxima in the statistics.
  double computeLagrangianBound(const SolverSolution& solution);
  // Whether `solution` carries multipliers this structure can read; when
  // not, `why` (when given) says why.
  bool canRead(const SolverSolution& solution, std::string* why) const;

  // The row walks of the tightening pass, over the current domain and
  // with the gap `g` (both public for the tests). Each counts the row as
  // visited (an empty row is not) and, with lambda > 0, as active, then
  // tightens its variables so that the row stays within [-g / lambda, 0].
  void tightenTwoVariableRow(double a, std::uint64_t xa, double b, std::uint64_t xb, double f, double lambda,
                             double g);
  void tightenThreeVariableRow(const double (&coefficients)[3], const std::uint64_t (&variables)[3], double f,
                               double lambda, double g);

  // The quadratic inequality q(x) <= 0 with multiplier lambda: when
  // lambda > 0 and the activity of q over the current box is not already
  // within [-g / lambda, 0], its variables are tightened so that q can
  // stay in that range. Returns the bound changes made (counted in
  // lastTightened as well). Requires the model's quadratic functions
  // prepared and the caller's rounding toward +infinity.
  std::uint64_t tightenQuadraticInequality(const SparseQuadraticIneq& row, double lambda, double g);
  // The multiplier the walk reads for the quadratic inequality k: under
  // the interior point the one mapped by the last computeLagrangianBound
  // of `solution`; 0 under the LP and for k beyond the rows.
  double quadraticInequalityMultiplier(const SolverSolution& solution, std::size_t k) const;

  // The gap of the last run (objHi - L), NaN before any.
  double gap;
  // The Lagrangian value, the complementarity sums (all rows; strictly
  // inactive rows only) and the Lagrangian gradient per variable, each
  // compensated.
  CompensatedPair lagrangian;
  CompensatedPair complementarity;
  CompensatedPair inactiveComplementarity;
  std::vector<CompensatedPair> gradient;
  double boundComplementarity = 0.0;
  double maxPrimalViolation = 0.0;
  double maxBoundViolation = 0.0;
  double maxStationarity = 0.0;
  // Two- and three-variable rows visited and with a positive multiplier in
  // the current run.
  std::uint64_t relax2Visited = 0;
  std::uint64_t relax2Active = 0;
  std::uint64_t relax3Visited = 0;
  std::uint64_t relax3Active = 0;
  // The last run's active and visited rows, and their totals over runs.
  std::uint64_t lastActive = 0;
  std::uint64_t lastVisited = 0;
  std::uint64_t totalActive = 0;
  std::uint64_t totalVisited = 0;
  // Bound changes applied by the last run's own tightenings (before the
  // propagation); of those, the changes from the quadratic inequalities,
  // and the quadratic inequalities with a positive multiplier.
  std::uint64_t lastTightened = 0;
  std::uint64_t lastQuadraticTightened = 0;
  std::uint64_t lastQuadraticActive = 0;
  std::string lastSkipReason;

private:
  // Tightens the variables of c + sum a_k x_k into [lo, hi] from the
  // activity over the current box; terms with equal variables merged.
  void tightenTerms(std::vector<std::pair<std::uint64_t, double>>& terms, double constant, double lo, double hi);
  void resetMeasures();
  // The interior point's bound and its multipliers mapped into layout_.
  double interiorLagrangianBound(const SolverSolution& solution);
  // The inequality multipliers the walk reads: the solution's own under
  // the LP, layout_ under the interior point.
  const std::vector<double>& walkMultipliers(const SolverSolution& solution) const;
  // The rows of the walk's layout before the variables' pairs: the linear
  // inequalities, the two- and three-variable rows and, under the interior
  // point, the quadratic inequalities.
  std::size_t walkRows() const;

  FactoredModel* model_;
  ConvexRelaxation* relaxation_;
  AbstractModel* dualModel_;
  IpmDualModel* interior_ = nullptr;  // dualModel_ as the interior point's model
  std::vector<double> layout_;
  MinlpStatistics* statistics_;
  std::vector<double> magnitude_;  // per variable: sum of |multiplier x coefficient|
  std::vector<std::pair<std::uint64_t, double>> terms_;
  std::vector<double> boundsBefore_;  // a quadratic row's variable bounds before its tightening
};

}  // namespace vorlan
