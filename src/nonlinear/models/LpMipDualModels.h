// The LP and MIP models of the linear part of a convex relaxation: they load
// the relaxation's variables, linear objective, linear rows, two- and
// three-variable rows and cuts into the LP/MIP facade, bring it up to date
// before every re-solve and read its answer back.
//
// Rows in the facade, numbered from 0 in the relaxation's row order: the
// linear equalities (fixed rows), the linear inequalities, the rows of the
// four linear relaxation lists (upper side only; an empty row stays a free
// row and keeps its number) and the cuts. The build leaves the cut rows
// free; the first update deletes them and loads the current cuts.
//
// Every row goes to the facade multiplied by the power of two of
// libraryRowScale (its largest coefficient in [1, 2), exactly): the row
// values read back and given as starts are those of the rows as the
// facade holds them; the facade's multipliers are multiplied back into the
// rows' own before any bound is drawn from them.
//
// The LP model also turns the facade's duals y into a lower bound on the
// relaxation (weak duality, summed in compensated arithmetic):
//   L(y) = f0 + sum_i y_i c_i + sum_j min over [l_j, u_j] of r_j x_j,
//   r_j = q_j + sum_i y_i a_ij,
// for rows a_i.x + c_i <= 0 (y_i >= 0) and a_i.x + c_i = 0, or, from a dual
// ray, into a proof of infeasibility. Any multipliers give a valid bound,
// so the rows are read from the relaxation, never from the facade. A
// variable whose reduced cost is nonzero towards an infinite bound makes
// the bound -infinity: the bound that would hold if the variables were
// boxed by +-1e12 is kept for the log only, since the relaxation's
// optimum may lie outside that box.
//
// A quadratic objective. The LP model adds one column t after the
// variables, of cost 1 and lower bound the relaxation's
// objective.quadraticBoxMinimum(), and after the cuts one row
//   g.x - t + c <= 0
// per tangent c + g.x of relaxation.objective.tangents: the facade then
// minimises a linear relaxation of the whole objective, and its duals bound
// it (t's reduced cost 1 - sum of the tangent multipliers enters the
// Lagrangian at t's lower bound; the tangent multipliers are scaled to sum
// to 1 when they sum to more, or to less with t unbounded below). The MIP
// model loads the linear part only and bounds nothing then.
//
// Neither model owns the relaxation or the parameters; both must outlive
// the model.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "nonlinear/factored/sparse/SparseLinearFunction.h"
#include "nonlinear/models/LPModel.h"
#include "nonlinear/models/MIPModel.h"

namespace vorlan {

class ConvexRelaxation;
struct NlpParameters;

// The multiplier the facade gives one row (row dual or dual-ray entry in
// the facade's sign convention), none when it has none.
using FacadeRowDual = std::function<std::optional<double>(std::int32_t row)>;

class LPDualModel final : public LPModel {
public:
  LPDualModel(const NlpParameters& parameters, ConvexRelaxation& relaxation);

  bool isDff() const override { return false; }
  bool isFactored() const override { return true; }
  std::int64_t size() const override;
  std::int32_t nbVariables() const override;
  std::int32_t nbEqualities() const override;
  // Linear inequalities, linear relaxation rows, cuts and objective
  // tangents.
  std::int32_t nbInequalities() const override;
  std::int64_t constraintSize() const override;
  // The model has no integer variable.
  bool isExact() const override;
  bool isRelaxation() const override { return true; }
  bool isConvex() const override { return true; }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override;
  const std::vector<double>& upperBounds() const override;
  double objectiveLowerBound() const override;
  double objectiveUpperBound() const override;

  // Every column continuous, bounds clamped into [-9.9e29, 9.9e29]; with a
  // quadratic objective the epigraph column and the tangent rows.
  void build(mipsolver::MipSolver& facade) override;
  // Column bounds, the bound-dependent relaxation rows, the cut rows and
  // the epigraph's bound and tangent rows.
  void update(mipsolver::MipSolver& facade) override;
  // The safe bound of boundFromDuals from the facade's row duals, or from
  // its dual ray after an infeasible verdict (when it has one and
  // minlpFarkasRays is set).
  double dualBound(mipsolver::MipSolver& facade, std::vector<double>* equalityDuals,
                   std::vector<double>* inequalityDuals, std::vector<double>* cutDuals,
                   bool afterInfeasible) override;
  // The model's own objective (constant and quadratic terms included).
  double objectiveValue(const SolverSolution& solution) override;
  void setStart(const SolverSolution& solution, mipsolver::MipSolver& facade) override;
  // Values clamped into the bounds (the model's variables only), row values
  // and statuses, the objective and the safe bound; the status becomes
  // INCONS when the bound proves infeasibility, and an INCONS verdict
  // without proof becomes FAIL unless trustMipsolverInconsistencies is set.
  // An optimal point is noted as the objective's next tangent point.
  void readSolution(mipsolver::MipSolver& facade, SolverSolution& solution) override;

  // The bound from the multipliers `dual` gives each facade row (an entry
  // without one keeps the content of its output vector). +infinity when
  // the multipliers prove the rows infeasible over the bounds, -infinity
  // when a reduced cost is not finite or pulls towards an infinite bound.
  // Writes the multipliers used: the equality
  // duals, the duals of the inequality and linear relaxation rows followed
  // by one (lower, upper) bound multiplier pair per variable, the cut
  // duals followed by the tangent multipliers as scaled. Counts the
  // verdicts in the parameters' inconsistency counters.
  double boundFromDuals(const FacadeRowDual& dual, bool afterInfeasible, std::vector<double>* equalityDuals,
                        std::vector<double>* inequalityDuals, std::vector<double>* cutDuals);
  // The bound of the last boundFromDuals with every variable boxed into
  // [-1e12, 1e12] when the relaxation is the model's own LP, else the bound
  // itself (+infinity after a proof, -infinity where none was computed):
  // for the log, never a proven bound.
  double lastBoxedBound() const noexcept { return lastBoxedBound_; }
  // The reduced-cost accumulator, all zero between calls.
  const std::vector<CompensatedPair>& accumulator() const noexcept { return accumulator_; }
  // Whether the facade holds the epigraph of a quadratic objective.
  bool hasObjectiveEpigraph() const noexcept;
  // The facade's objective at the last read: the model's objective with
  // its quadratic part replaced by the epigraph column's value (the
  // model's objective itself without quadratic terms); -infinity when
  // nothing was read.
  double lastRelaxationObjective() const noexcept { return lastRelaxationObjective_; }

private:
  // The epigraph column (its bound) and, from row `first` on, one row per
  // tangent, added to the facade.
  void loadEpigraph(mipsolver::MipSolver& facade, std::int32_t first, bool build);

  const NlpParameters* parameters_;
  ConvexRelaxation* relaxation_;
  std::vector<CompensatedPair> accumulator_;
  double lastBoxedBound_ = 0.0;
  double lastRelaxationObjective_ = -std::numeric_limits<double>::infinity();
  // The epigraph column's value and basis status at the last read, and the
  // tangent rows' statuses, for the next start.
  double epigraphValue_ = 0.0;
  std::uint8_t epigraphStatus_ = 5;
  std::vector<std::uint8_t> tangentStatus_;
};

class MipDualModel final : public MIPModel {
public:
  MipDualModel(const NlpParameters& parameters, ConvexRelaxation& relaxation);

  bool isDff() const override { return false; }
  bool isFactored() const override { return true; }
  std::int64_t size() const override;
  std::int32_t nbVariables() const override;
  std::int32_t nbEqualities() const override;
  std::int32_t nbInequalities() const override;
  std::int64_t constraintSize() const override;
  // The model is linear.
  bool isExact() const override;
  bool isRelaxation() const override { return true; }
  bool isConvex() const override { return true; }
  // The model has integer variables.
  bool hasIntegers() const override;
  // False with quadratic objective terms, which the MIP model leaves out.
  bool boundsObjective() const override;
  const std::vector<double>& lowerBounds() const override;
  const std::vector<double>& upperBounds() const override;
  double objectiveLowerBound() const override;
  double objectiveUpperBound() const override;

  // Bounds clamped into [-1e30, 1e30]; a column is integer when its
  // variable is integer and not merely implied integer.
  void build(mipsolver::MipSolver& facade) override;
  void update(mipsolver::MipSolver& facade) override;
  double objectiveValue(const std::vector<double>& values) override;
  // Values clamped into the bounds, integer ones rounded, the objective;
  // the dual bound is the facade's proven bound (at most the incumbent's
  // value) after an optimal run and after a run stopped with one, +infinity
  // after an infeasible verdict, -infinity otherwise and whenever the
  // objective has quadratic terms.
  void readSolution(mipsolver::MipSolver& facade, SolverSolution& solution) override;

private:
  // Each linear inequality row a.x <= b goes to the library with the lower
  // side its columns' bounds imply (a ranged row of the same points).
  void setImpliedRowSides(mipsolver::MipSolver& facade) const;

  const NlpParameters* parameters_;
  ConvexRelaxation* relaxation_;
  std::vector<CompensatedPair> accumulator_;  // sized by the build, unused
};

}  // namespace vorlan
