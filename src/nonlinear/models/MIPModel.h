// A solver-facing model for the MIP wrapper: it loads itself into the
// LP/MIP facade with its integrality and reads the facade's answer back.
#pragma once

#include <vector>

#include "nonlinear/models/AbstractModel.h"

namespace vorlan {

namespace mipsolver {
class MipSolver;
}
struct SolverSolution;

class MIPModel : public AbstractModel {
public:
  // Loads columns, bounds, integrality, objective and rows into an empty
  // facade.
  virtual void build(mipsolver::MipSolver& facade) = 0;
  // Brings a facade built earlier up to date before a re-solve (bounds,
  // cut rows).
  virtual void update(mipsolver::MipSolver& facade) = 0;
  // Objective of a full value vector, minimisation sense.
  virtual double objectiveValue(const std::vector<double>& values) = 0;
  // Hands values[j] to the facade as the start of every column j, with the
  // library's default status.
  virtual void setStart(const std::vector<double>& values, mipsolver::MipSolver& facade);
  // Fills the solution from the facade's answer.
  virtual void readSolution(mipsolver::MipSolver& facade, SolverSolution& solution) = 0;
  // Whether the library's bounds bound the model's objective (a model
  // that loads only part of its objective answers false).
  virtual bool boundsObjective() const { return true; }
};

}  // namespace vorlan
