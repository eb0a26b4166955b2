// The convex relaxation of a factored model that the lower-bounding solvers
// of the mixed-integer search solve: the model's variables with their
// current bounds, its objective and linear rows, the two- and
// three-variable rows of the linear relaxation and the cuts of the cut
// manager.
//
// Every model over the relaxation numbers its rows in one order: the
// model's linear equalities, its linear inequalities, then staticRelax2,
// boundRelax2, staticRelax3, boundRelax3 of `linear`, then the cuts, each
// list front to back. Every row reads residual <= 0 (== 0 for the
// equalities).
//
// The relaxation borrows the model and the parameters (both must outlive
// it) and the cut manager. A cut is c + sum a_i x_i <= 0, valid at every
// feasible point of the node it was selected for.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/factored/SparseLinearFunction.h"
#include "nonlinear/minlp/RelaxationRowLists.h"

namespace vorlan {

class CutManager;
class FactoredModel;
struct NlpParameters;

class ConvexRelaxation {
public:
  // Empty row lists and no cut manager.
  ConvexRelaxation(FactoredModel& model, NlpParameters& parameters, bool linearOnly) noexcept
      : linearOnly(linearOnly), model(&model), parameters(&parameters), linear(&parameters) {}
  ConvexRelaxation(const ConvexRelaxation&) = delete;
  ConvexRelaxation& operator=(const ConvexRelaxation&) = delete;

  // Rows of the four lists of `linear`, by their sizes.
  std::uint64_t linearRelaxationSize() const noexcept {
    return linear.staticRelax2.size() + linear.boundRelax2.size() + linear.staticRelax3.size() +
           linear.boundRelax3.size();
  }
  // The cut manager's cuts selected for the current node, in its order.
  const std::vector<SparseLinearFunction>& activeCuts() const noexcept { return cutRows; }

  bool linearOnly;               // no nonlinear relaxation rows are built
  FactoredModel* model;          // not owned
  NlpParameters* parameters;     // not owned
  RelaxationRowLists linear;     // the two- and three-variable rows
  CutManager* cutManager = nullptr;  // not owned; may be null
  // Copies of the selected cuts; empty when there is no cut manager. The
  // owner of the manager refreshes them before every re-solve.
  std::vector<SparseLinearFunction> cutRows;
};

}  // namespace vorlan
