// A solver-facing model for the LP wrapper: it loads itself into the LP/MIP
// facade with every column continuous and reads the facade's answer back.
#pragma once

#include <vector>

#include "nonlinear/models/AbstractModel.h"

namespace vorlan {

namespace mipsolver {
class MipSolver;
}
struct SolverSolution;

class LPModel : public AbstractModel {
public:
  bool hasIntegers() const override { return false; }

  // Loads columns, bounds, objective and rows into an empty facade.
  virtual void build(mipsolver::MipSolver& facade) = 0;
  // Brings a facade built earlier up to date before a re-solve.
  virtual void update(mipsolver::MipSolver& facade) = 0;
  // A lower bound on the objective built from dual values, or +inf as a
  // proof of infeasibility. Writes the duals it used: the equality duals,
  // the inequality duals followed by one (lower, upper) pair per variable,
  // and the cut duals of models with cut rows.
  virtual double dualBound(mipsolver::MipSolver& facade, std::vector<double>* equalityDuals,
                           std::vector<double>* inequalityDuals, std::vector<double>* cutDuals,
                           bool afterInfeasible) = 0;
  // Objective of the solution's values, minimisation sense.
  virtual double objectiveValue(const SolverSolution& solution) = 0;
  // Passes primal and row values with their statuses to the facade.
  virtual void setStart(const SolverSolution& solution, mipsolver::MipSolver& facade) = 0;
  // Fills the solution from the facade's answer, then its objective and
  // dual bound.
  virtual void readSolution(mipsolver::MipSolver& facade, SolverSolution& solution) = 0;
};

}  // namespace vorlan
