// The convex relaxation of a factored model that the lower-bounding solvers
// of the mixed-integer search solve: the model's variables with their
// current bounds, its objective relaxed by alpha-BB weights (plus a
// quadratic penalty of chosen linear equalities), its linear rows, the two-
// and three-variable rows of the linear relaxation, the power and product
// relaxations of the power and product relations, one quadratic relaxation
// per quadratic inequality and two per quadratic equality (the second
// negated), and the cuts of the cut manager.
//
// Every model over the relaxation numbers its rows in one order, each list
// front to back:
//   1 the model's linear equalities, 2 its linear inequalities,
//   3 its unary relations (interior-point and augmented-Lagrangian models),
//   4 staticRelax2, 5 boundRelax2, 6 staticRelax3, 7 boundRelax3 of `linear`,
//   8 oddPowerOver, 9 oddPowerUnder, 10 productRelaxations,
//   11 quadraticRelaxations (8 to 11: interior-point and
//      augmented-Lagrangian models),
//   12 the cuts.
// The linear models read groups 1, 2, 4 to 7 and 12. Every row reads
// residual <= 0 (== 0 for the equalities). The LP model also reads the
// objective's tangent rows (objective.tangents, rewritten by every update
// of a linear-only relaxation of a quadratic objective) after the cuts.
//
// Lifecycle: construct, build() once, then updateForBounds() after every
// change of the model's bounds (or updateAtPoint(x) when a point is given).
// After an update every row holds at every feasible point of the model in
// the box of the model's current bounds; the relaxed objective is at most
// the objective there. An update is skipped (the rows keep describing the
// last box seen) when the model must stop, when bbUseSolvers is off and
// when the domain is inconsistent.
//
// The relaxation borrows the model and the parameters (both must outlive
// it) and the cut manager. A cut is c + sum a_i x_i <= 0, valid at every
// feasible point of the node it was selected for. The relaxation rows keep
// pointers into the model (the quadratic functions, the bound vectors), so
// the relaxation is neither copied nor moved, and the model's rows are not
// added or removed while it lives.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/factored/sparse/SparseLinearFunction.h"
#include "nonlinear/minlp/relaxations/Convexifier.h"
#include "nonlinear/minlp/relaxations/ObjectiveRelaxation.h"
#include "nonlinear/minlp/relaxations/RelaxationConstraints.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"
#include "nonlinear/minlp/relaxations/SparseQuadraticRelaxation.h"

namespace vorlan {

class CutManager;
class FactoredModel;
struct MinlpStatistics;
struct NlpParameters;

class ConvexRelaxation {
public:
  // Empty row lists; the objective relaxation over the model's objective
  // and bound vectors without weights or penalty; the convexifier sized to
  // the model's variables (added before; none is added while the relaxation
  // lives). build() prepares the model's quadratic functions.
  ConvexRelaxation(FactoredModel& model, NlpParameters& parameters, bool linearOnly,
                   CutManager* cutManager = nullptr);
  ConvexRelaxation(const ConvexRelaxation&) = delete;
  ConvexRelaxation& operator=(const ConvexRelaxation&) = delete;
  ~ConvexRelaxation();

  // Only with bbUseSolvers: the linear relaxation rows of every relation
  // (reserved, the bound-independent ones written), then unless linearOnly
  // the power, product and quadratic relaxations and the objective's
  // penalty rows. The bound-dependent rows and the weights are written by
  // the first update. A linear-only relaxation asks the relations for their
  // tangent rows instead.
  void build();
  // Guarded (stop, bbUseSolvers, inconsistent domain): reparameterise(),
  // then convexifyForBounds().
  void updateForBounds();
  // Guarded as updateForBounds: reparameterise(), then convexifyAtPoint(x).
  void updateAtPoint(const std::vector<double>& point);

  // The bound-dependent rows of the relations rewritten and prepared for the
  // current bounds; unless linearOnly the envelopes of the power rows and the
  // signs of the product rows.
  void reparameterise();
  // The weights of the objective relaxation (with its penalty weight) and of
  // every quadratic relaxation for the current box.
  void convexifyForBounds();
  // The weights chosen again with box weights adapted to x (when
  // convAdaptativeWeights); the penalty weight is kept.
  void convexifyAtPoint(const std::vector<double>& point);
  // A linear-only relaxation of a quadratic objective: both steps above
  // weight the objective as well and then rewrite its tangent rows
  // (objective.tangents), convexifyAtPoint after adding x as a tangent
  // point. The objective's tangents for the current weights, with the
  // margin of their certified curvature.
  void refreshObjectiveTangents();

  // The two creation steps of build() (nothing when linearOnly).
  void createPowerAndProductRelaxations();
  void createQuadraticRelaxations();
  // Prepares the quadratic relaxations and the objective's, chooses the
  // penalty rows of the objective and writes the statistics.
  void prepareConvexification();

  // The relation hooks, relation kinds in the order min, max, piecewise,
  // comparison, abs, unary, trigo, power, product, bilinear, each kind in
  // model order.
  void visitRelationsCreate();
  void visitRelationsSecond();
  void visitRelationsUpdate();

  // Rows of the four lists of `linear`, by their sizes.
  std::uint64_t linearRelaxationSize() const noexcept {
    return linear.staticRelax2.size() + linear.boundRelax2.size() + linear.staticRelax3.size() +
           linear.boundRelax3.size();
  }
  // counter += the rows of groups 1 to 12, resp. 2 to 12.
  void countRows(std::uint64_t& counter) const noexcept;
  void countInequalities(std::uint64_t& counter) const noexcept;
  // The size of the relaxation as the configuration choice compares it: for
  // a linear-only relaxation the model's linear equalities and
  // inequalities, the rows of the four lists of `linear`, the objective's
  // tangent rows and every cut the cut manager holds; for a full one the rows of groups 1 to 12, the row
  // count of the interior-point model over it.
  std::uint64_t relaxationRowCount() const noexcept;
  // The cut manager's cuts selected for the current node, in its order.
  const std::vector<SparseLinearFunction>& activeCuts() const noexcept { return cutRows; }

  bool linearOnly;               // no nonlinear relaxation rows are built
  FactoredModel* model;          // not owned
  NlpParameters* parameters;     // not owned
  ObjectiveRelaxation objective;  // the relaxed objective and its penalty record
  Convexifier convexifier;        // the weights; holds the eigen solver
  RelaxationRowLists linear;     // the two- and three-variable rows
  CutManager* cutManager = nullptr;  // not owned; may be null
  std::vector<SparseQuadraticRelaxation> quadraticRelaxations;
  std::vector<ProductRelaxation> productRelaxations;
  std::vector<OddPowerUnder> oddPowerUnder;
  std::vector<OddPowerOver> oddPowerOver;
  // Copies of the selected cuts; empty when there is no cut manager. The
  // owner of the manager refreshes them before every re-solve.
  std::vector<SparseLinearFunction> cutRows;
  // Where the convexification figures and the times go; not owned, may be
  // null.
  MinlpStatistics* statistics = nullptr;
};

}  // namespace vorlan
