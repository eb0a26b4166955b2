/*
 * Turns a factored model into rows and weights that lower-bounding solvers can read, and refreshes
 * them as the variable box changes. build() fixes the row structure once: two passes over the
 * relations reserve and then fill the linear rows, after which the power, product and quadratic
 * rows and the objective's penalty rows are set up. Each update rewrites only what depends on the
 * bounds, first the rows in reparameterise(), then the weights through the convexifier. The passes
 * share the counts in `linear`, which must be zeroed before each one. A linear-only relaxation
 * skips the nonlinear rows and replaces a quadratic objective by tangents.
 */
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/relaxations/CutManager.h"

namespace vorlan {

namespace convex_relaxation {

// Adds the microseconds of its lifetime to an accumulator (none when null).
class RelaxationTimer {
public:
  // The clock is read at construction and again in the destructor, so every early return in the
  // timed scope is still counted. The accumulator must outlive the timer.
  explicit RelaxationTimer(std::int64_t* total) : total_(total), start_(statisticsClockMicroseconds()) {}
  RelaxationTimer(const RelaxationTimer&) = delete;
  RelaxationTimer& operator=(const RelaxationTimer&) = delete;
  ~RelaxationTimer() {
    if (total_ != nullptr) *total_ += statisticsClockMicroseconds() - start_;
  }

private:
  std::int64_t* total_;
  std::int64_t start_;
};

// Applies f to every relation of the model, kinds in the relaxation's
// visiting order, each kind in model order.
template <typename F>
void forEachRelation(FactoredModel& model, F&& f) {
  // The reserve, fill and update passes all go through this one function, so a relation comes at
  // the same position in each. Changing the order changes which rows come first in the lists, and
  // the solvers number their rows by those lists.
  for (auto& r : model.minRelations) f(r);
  for (auto& r : model.maxRelations) f(r);
  for (auto& r : model.piecewiseRelations) f(r);
  for (auto& r : model.comparisonRelations) f(r);
  for (auto& r : model.absRelations) f(r);
  for (auto& r : model.unaryRelations) f(r);
  for (auto& r : model.trigoRelations) f(r);
  for (auto& r : model.oddPowerRelations) f(r);
  for (auto& r : model.productRelations) f(r);
  for (auto& r : model.bilinearRelations) f(r);
}

// Rewinds the counts without touching the rows themselves: the vectors keep their sizes, and
// linearRelaxationSize() reads those sizes, not these counts.
void resetCounts(RelaxationRowLists& lists) noexcept {
  lists.staticRelax2Count = 0;
  lists.boundRelax2Count = 0;
  lists.staticRelax3Count = 0;
  lists.boundRelax3Count = 0;
}

// The orientation of a factor of a product row: the sign of its values
// over [lower, upper], NaN when the interval holds values of both signs.
// An interval [0, u] gets +1 and [l, 0] gets -1, so that every factor that
// keeps one sign gets an orientation of magnitude 1.
double factorSign(double lower, double upper) noexcept {
  // The order of the tests decides [0, 0], which gets +1. An interval such as [-2, 3] fails both
  // tests, and so does one with a NaN bound, so both end as NaN.
  if (lower >= 0.0) return 1.0;
  if (upper <= 0.0) return -1.0;
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace convex_relaxation

using convex_relaxation::factorSign;
using convex_relaxation::forEachRelation;
using convex_relaxation::resetCounts;
using convex_relaxation::RelaxationTimer;

// Inside the initializer list, `model` and `parameters` name the reference arguments, not the
// pointer members they hide. The objective and the convexifier receive the domain's own bound
// vectors, so those vectors must stay in place while the relaxation lives.
ConvexRelaxation::ConvexRelaxation(FactoredModel& model, NlpParameters& parameters, bool linearOnly,
                                   CutManager* cutManager)
    : linearOnly(linearOnly),
      model(&model),
      parameters(&parameters),
      objective(model.objective, model.domain.lowerBounds, model.domain.upperBounds),
      convexifier(parameters, model.nbVariables, model.domain.lowerBounds, model.domain.upperBounds),
      linear(&parameters),
      cutManager(cutManager) {
  // Without the nonlinear rows the relations add their tangent rows.
  linear.tangentRows = linearOnly;
  convexifier.resize();
}

ConvexRelaxation::~ConvexRelaxation() = default;

void ConvexRelaxation::build() {
  // With the solvers off nothing is built. The updates test the same flag, so they never run over
  // lists that were left empty for this reason.
  if (!parameters->bbUseSolvers) return;
  linear.staticRelax2.clear();
  linear.boundRelax2.clear();
  linear.staticRelax3.clear();
  linear.boundRelax3.clear();
  resetCounts(linear);
  // The first pass reserves and the second writes. The counts go back to zero in between so that
  // the second pass starts again at the first row instead of after the last reserved one.
  visitRelationsCreate();
  resetCounts(linear);
  visitRelationsSecond();
  createPowerAndProductRelaxations();
  createQuadraticRelaxations();
  // A linear model bounds a quadratic objective by tangents of its
  // convexification, so the objective gets its weights here too.
  if (linearOnly && model->objective.nbQuadratic > 0) {
    // createQuadraticRelaxations() returned early for a linear-only relaxation, so its preparation
    // steps are repeated here for the objective alone. With a linear objective as well,
    // prepareConvexification() does not run and the convexification statistics are not written.
    model->prepareQuadraticFunctions();
    convexifier.resize();
    prepareConvexification();
  }
}

void ConvexRelaxation::visitRelationsCreate() {
  const FactoredDomain& domain = model->domain;
  forEachRelation(*model, [&](FactoredConstraint& r) { r.reserveRelaxation(linear, domain); });
}

void ConvexRelaxation::visitRelationsSecond() {
  const FactoredDomain& domain = model->domain;
  forEachRelation(*model, [&](FactoredConstraint& r) { r.addRelaxationRows(linear, domain); });
}

void ConvexRelaxation::visitRelationsUpdate() {
  const FactoredDomain& domain = model->domain;
  forEachRelation(*model, [&](FactoredConstraint& r) { r.addBoundRelaxationRows(linear, domain); });
}

void ConvexRelaxation::createPowerAndProductRelaxations() {
  oddPowerUnder.clear();
  oddPowerOver.clear();
  productRelaxations.clear();
  if (linearOnly) return;
  oddPowerUnder.reserve(model->oddPowerRelations.size());
  oddPowerOver.reserve(model->oddPowerRelations.size());
  for (const OddPowerRelation& r : model->oddPowerRelations) {
    // Both lists get one entry per relation, in model order. reparameterise() relies on this when
    // it uses a single index for the relation, its under row and its over row.
    oddPowerUnder.emplace_back(r.argument, r.result, r.halfExponent);
    oddPowerOver.emplace_back(r.argument, r.result, r.halfExponent);
  }
  productRelaxations.reserve(model->productRelations.size());
  for (const ProductRelation& r : model->productRelations)
    productRelaxations.emplace_back(r.argument, r.result, r.constant);
}

void ConvexRelaxation::createQuadraticRelaxations() {
  quadraticRelaxations.clear();
  if (linearOnly) return;
  model->prepareQuadraticFunctions();
  const std::vector<double>& lower = model->domain.lowerBounds;
  const std::vector<double>& upper = model->domain.upperBounds;
  // One entry per inequality and two per equality: 3 inequalities and 2 equalities give 3 + 2 * 2
  // = 7. An equality q = 0 is held as the pair q <= 0 and -q <= 0, stored next to each other.
  quadraticRelaxations.reserve(model->quadraticIneqs.size() + 2 * model->quadraticEqs.size());
  for (SparseQuadraticIneq& row : model->quadraticIneqs) quadraticRelaxations.emplace_back(row, lower, upper, false);
  for (SparseQuadraticEq& row : model->quadraticEqs) {
    quadraticRelaxations.emplace_back(row, lower, upper, false);
    quadraticRelaxations.emplace_back(row, lower, upper, true);
  }
  convexifier.resize();
  prepareConvexification();
}

void ConvexRelaxation::prepareConvexification() {
  if (!parameters->bbUseSolvers) return;
  ConvexifierStopCallback link(convexifier, *model);
  RelaxationTimer timer(statistics != nullptr ? &statistics->time.conv : nullptr);

  objective.relaxation.resetWorkspace();
  for (SparseQuadraticRelaxation& q : quadraticRelaxations) q.resetWorkspace();

  SparseQuadraticFunction& form = model->objective;
  const bool quadraticObjective = form.nbQuadratic > 0;
  const std::uint64_t forms = quadraticRelaxations.size() + (quadraticObjective ? 1 : 0);

  // penaltyRows and penaltyValues run in parallel, so they are cleared and filled together. rho
  // starts at 0 and stays there until a bounds update computes the penalty.
  ObjectivePenaltyRecord& record = objective.penalty;
  record.penaltyRows.clear();
  record.penaltyValues.clear();
  record.rho = 0.0;
  // Stays 0 when the objective has no quadratic part, and that 0 is then what objlmin reports.
  double smallest = 0.0;
  if (quadraticObjective) {
    EigenFormDescriptor descriptor;
    descriptor.form = &form;
    smallest = convexifier.eigenSolver().smallestEigenvalueBound(descriptor);
  }
  // A NaN bound (a stop, non-finite data) counts as nonconvex: a penalty
  // row vanishes on the feasible set whatever the curvature.
  if (parameters->objPen && quadraticObjective && !(smallest >= -Convexifier::kConvexTolerance)) {
    // Flags the variables of the objective's quadratic part, so that each row term is tested by
    // one lookup. With quadratic terms on x0 and x2, the row x0 + x2 = 1 qualifies but x0 + x1 = 1
    // does not: its square would bring quadratic terms on x1, which the objective has none of.
    std::vector<std::uint8_t> quadraticVariable(model->nbVariables, 0);
    for (std::uint64_t p = 0; p < form.nbQuadraticVariables; ++p) quadraticVariable[form.variables[p]] = 1;
    for (const SparseLinearEq& row : model->linearEqs) {
      // A row without terms starts as not inside, so it is never taken as a penalty row.
      bool inside = row.nbTerms > 0;
      for (std::uint64_t t = 0; t < row.nbTerms && inside; ++t) inside = quadraticVariable[row.indices[t]] != 0;
      if (!inside) continue;
      // The record keeps the row's address, so adding or removing linear equalities afterwards
      // would leave it dangling.
      record.penaltyRows.push_back(&row);
      record.penaltyValues.push_back(0.0);
    }
  }

  if (statistics != nullptr) {
    statistics->conv.nconv = static_cast<std::int64_t>(forms);
    statistics->conv.npen = static_cast<std::int64_t>(record.penaltyRows.size());
    statistics->model.objlmin = smallest;
    statistics->model.objdens =
        form.nbVariables == 0 ? 0.0 : static_cast<double>(form.nbQuadratic) / static_cast<double>(form.nbVariables);
  }
}

void ConvexRelaxation::updateForBounds() {
  if (model->checkStop() || !parameters->bbUseSolvers || !model->domain.consistent) return;
  // convexifyForBounds() runs its own timer within this one, so time.relax already contains that
  // share of time.conv and the two must not be summed.
  RelaxationTimer timer(statistics != nullptr ? &statistics->time.relax : nullptr);
  reparameterise();
  convexifyForBounds();
}

void ConvexRelaxation::updateAtPoint(const std::vector<double>& point) {
  if (model->checkStop() || !parameters->bbUseSolvers || !model->domain.consistent) return;
  RelaxationTimer timer(statistics != nullptr ? &statistics->time.relax : nullptr);
  reparameterise();
  convexifyAtPoint(point);
}

void ConvexRelaxation::reparameterise() {
  resetCounts(linear);
  visitRelationsUpdate();
  const std::vector<double>& lower = model->domain.lowerBounds;
  const std::vector<double>& upper = model->domain.upperBounds;
  // Only the bound-dependent rows are normalized, and only after the visiting pass has rewritten
  // all of them for the current box.
  for (Relax2& row : linear.boundRelax2) row.normalizeRow(linear, lower, upper);
  for (Relax3& row : linear.boundRelax3) row.normalizeRow(linear, lower, upper);
  if (linearOnly) return;

  OddPowerEnvelope under, over;
  // The second limit makes the loop empty when the power rows were never built. It covers
  // oddPowerOver too, because both lists are filled in step.
  for (std::uint64_t i = 0; i < model->oddPowerRelations.size() && i < oddPowerUnder.size(); ++i) {
    const OddPowerRelation& r = model->oddPowerRelations[i];
    r.computeEnvelopes(under, over, lower, upper);
    oddPowerUnder[i].setEnvelope(under, lower[r.argument], upper[r.argument]);
    oddPowerOver[i].setEnvelope(over, lower[r.argument], upper[r.argument]);
  }
  for (ProductRelaxation& p : productRelaxations) {
    const double signX = factorSign(lower[p.argument], upper[p.argument]);
    const double signY = factorSign(lower[p.result], upper[p.result]);
    // A NaN differs from itself, so signX == signX holds only for a known sign. With a nonzero
    // constant, an argument in [1, 4] and a result in [-3, 0] give the signs +1 and -1. An
    // argument in [-1, 4] sets both to NaN, even though the result's sign is known. The signs are
    // recomputed at every update, so a row gains its orientation once the box no longer straddles
    // zero.
    if (p.constant != 0.0 && signX == signX && signY == signY) {
      p.signX = signX;
      p.signY = signY;
    } else {
      p.signX = p.signY = std::numeric_limits<double>::quiet_NaN();
    }
  }
}

void ConvexRelaxation::convexifyForBounds() {
  if (!parameters->bbUseSolvers || (linearOnly && model->objective.nbQuadratic == 0)) return;
  ConvexifierStopCallback link(convexifier, *model);
  RelaxationTimer timer(statistics != nullptr ? &statistics->time.conv : nullptr);
  convexifier.resetBoxWeights();
  // The relaxations read the model's bound vectors directly, so their
  // bounds are always the current ones.
  convexifier.computeObjectivePenalty(objective.relaxation, objective.penalty);
  // Both weight steps take the penalty record, so the penalty must have been computed for this box
  // first. The quadratic rows below have no penalty and pass null.
  convexifier.eigenvectorWeights(objective.relaxation, &objective.penalty);
  convexifier.chooseWeights(objective.relaxation, &objective.penalty);
  for (SparseQuadraticRelaxation& q : quadraticRelaxations) {
    convexifier.eigenvectorWeights(q, nullptr);
    convexifier.chooseWeights(q, nullptr);
  }
  if (linearOnly) refreshObjectiveTangents();
}

void ConvexRelaxation::refreshObjectiveTangents() {
  // The margin of the tangents needs the curvature the weights leave.
  objective.refreshTangents(convexifier.certifiedSmallestEigenvalue(objective.relaxation, &objective.penalty));
}

void ConvexRelaxation::convexifyAtPoint(const std::vector<double>& point) {
  if (!parameters->bbUseSolvers || (linearOnly && model->objective.nbQuadratic == 0)) return;
  // A full relaxation without any quadratic form leaves here, before the timer starts.
  if (quadraticRelaxations.empty() && model->objective.nbQuadratic == 0) return;
  ConvexifierStopCallback link(convexifier, *model);
  RelaxationTimer timer(statistics != nullptr ? &statistics->time.conv : nullptr);
  if (parameters->convAdaptativeWeights) convexifier.adaptBoxWeights(point);
  else convexifier.resetBoxWeights();
  // Unlike convexifyForBounds(), this neither recomputes the penalty nor calls
  // eigenvectorWeights(), so it builds on what the last bounds update left. A bounds update should
  // therefore come first.
  convexifier.chooseWeights(objective.relaxation, &objective.penalty);
  for (SparseQuadraticRelaxation& q : quadraticRelaxations) convexifier.chooseWeights(q, nullptr);
  if (linearOnly) {
    // The point is added before the refresh so that its tangent is written with the others, using
    // the margin of the weights just chosen.
    objective.addTangentPoint(point);
    refreshObjectiveTangents();
  }
}

void ConvexRelaxation::countInequalities(std::uint64_t& counter) const noexcept {
  // Adds to the caller's counter without clearing it, which lets countRows() put the equalities in
  // first.
  counter += model->linearIneqs.size() + model->unaryRelations.size() + linearRelaxationSize() +
             oddPowerOver.size() + oddPowerUnder.size() + productRelaxations.size() + quadraticRelaxations.size() +
             cutRows.size();
}

void ConvexRelaxation::countRows(std::uint64_t& counter) const noexcept {
  counter += model->linearEqs.size();
  countInequalities(counter);
}

std::uint64_t ConvexRelaxation::relaxationRowCount() const noexcept {
  std::uint64_t count = 0;
  if (!linearOnly) {
    countRows(count);
    return count;
  }
  // The two kinds count cuts differently: here the whole pool, in the full relaxation only the
  // selected cutRows. With 40 cuts in the pool and 5 selected, this branch adds 40 and the other
  // adds 5.
  count = model->linearEqs.size() + model->linearIneqs.size() + linearRelaxationSize();
  if (model->objective.nbQuadratic > 0) count += objective.tangents.size();
  if (cutManager != nullptr) count += cutManager->pool().size();
  return count;
}

}  // namespace vorlan
