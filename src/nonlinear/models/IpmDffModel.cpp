/*
 * Presents the shared DFF machinery to an interior-point solver as values, derivatives and dual
 * bounds. Construction quadratizes the graph, copies the variable bounds and records a convexity
 * verdict, on which the dual bounds and the structure answers later rest. Each evaluation checks
 * its sizes, moves the machinery to the point and then reads values, the gradient or the local
 * forms. Evaluating writes into the lent DffSolution, so even a query changes state outside the
 * model. The factory at the end turns most unsuccessful constructions into null.
 */
#include "nonlinear/models/IpmDffModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/RoundingModeGuard.h"
#include "model/ExactSum.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {

namespace {

// Doubles as the answer "no bound": it lies below every objective value, so returning it is
// correct whenever a computation has to give up.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// Either a registered function or an Ext node is enough; the node types are scanned only when the
// function list is empty.
bool hasExternalFunctions(const LightDff& dff) {
  if (!dff.externalFunctions.empty()) return true;
  return std::any_of(dff.types.begin(), dff.types.end(),
                     [](std::uint16_t t) { return t == dffCode(DffNodeType::Ext); });
}

bool isFinite(double x) { return std::isfinite(x); }

}  // namespace

IpmDffModel::IpmDffModel(DffSolution& solution, const NlpParameters& parameters, int mode,
                         const DffModelContext& context)
    : core_(solution, parameters) {
  if (mode != 0 && mode != 1) {
    throw std::invalid_argument("The mode of an interior-point DFF model must be 0 or 1, not " +
                                std::to_string(mode) + ".");
  }
  if (solution.dff->nbObjectives > 1) {
    throw std::invalid_argument("An interior-point DFF model takes a graph with at most one objective.");
  }
  // The hook lives for the construction only: a long quadratization or
  // convexity test polls the caller's predicate through it.
  StopCallback<void> hook(&core_.quadratizator, StopCallback<void>::Predicate(context.shouldStop));
  if (mode == 0) structureSwitch_ = 1;
  quadratizationResult_ = core_.quadratizator.quadratize();
  // Leaves the bound arrays empty and `convex` absent, which isConvex reads as not convex.
  if (quadratizationResult_ != NodeQuadratizator::kDone) return;
  core_.fillBounds();
  // With nlpComputeConvexity off the test is not run and the verdict is "not convex", so both
  // bounds answer -inf and both structure questions answer false.
  const bool convex = parameters.nlpComputeConvexity &&
                      convexityTest(core_.quadratizator, parameters.epsilonCoef, context);
  core_.convex = static_cast<std::uint8_t>(convex ? 1 : 0);
}

std::int64_t IpmDffModel::size() const {
  const LightDff& d = core_.dff();
  return static_cast<std::int64_t>(d.nbNodes + d.operands.size());
}

std::int32_t IpmDffModel::nbVariables() const { return static_cast<std::int32_t>(core_.dff().nbVariables); }

std::int32_t IpmDffModel::nbEqualities() const { return static_cast<std::int32_t>(core_.dff().nbEqualities); }

std::int32_t IpmDffModel::nbInequalities() const { return static_cast<std::int32_t>(core_.dff().nbInequalities); }

std::int64_t IpmDffModel::constraintSize() const {
  return static_cast<std::int64_t>(core_.quadratizator.maxConstraintVariables);
}

bool IpmDffModel::isConvex() const { return core_.convex.has_value() && *core_.convex != 0; }

// The bounds are copies of the node bounds. After a change in the graph, constraintValues and the
// dual bounds keep using the old figures until they are refilled; the convexity verdict is not
// recomputed here.
void IpmDffModel::refreshBounds() { core_.fillBounds(); }

// The machinery takes a bare pointer and cannot check the length itself, so each public method
// taking a point calls this before handing over x.data().
void IpmDffModel::checkPoint(const IpmDecisionsVector& x) const {
  if (x.size() != core_.nbVariables()) {
    throw std::invalid_argument("A point of an interior-point DFF model has " + std::to_string(core_.nbVariables()) +
                                " entries, not " + std::to_string(x.size()) + ".");
  }
}

// Inequality multipliers may start after a gap, but not inside the equality block. With mE = 2, mI
// = 3 and 5 entries, a start of 2 passes, while a start of 3 throws because 3 + 3 > 5.
std::size_t IpmDffModel::inequalityOffset(const IpmMultipliersVector& multipliers) const {
  const std::uint64_t offset = multipliers.inequalityStart();
  const auto mE = static_cast<std::uint64_t>(nbEqualities());
  const auto mI = static_cast<std::uint64_t>(nbInequalities());
  if (offset < mE || offset + mI > multipliers.size()) {
    throw std::invalid_argument("The multipliers of an interior-point DFF model need " + std::to_string(mE) +
                                " equality and " + std::to_string(mI) + " inequality entries.");
  }
  return static_cast<std::size_t>(offset);
}

void IpmDffModel::constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) {
  if (out == nullptr) return;
  checkPoint(x);
  const std::size_t n = core_.nbVariables();
  const auto mE = static_cast<std::size_t>(nbEqualities());
  const auto mI = static_cast<std::size_t>(nbInequalities());
  // Two rows per variable follow the constraints, one for each bound. With mE = 1, mI = 2 and n =
  // 3 there are 9 entries: 0 the equality, 1-2 the inequalities, 3-5 lower - x and 6-8 x - upper.
  if (out->size() != mE + mI + 2 * n) {
    throw std::invalid_argument("The constraint values of an interior-point DFF model have " +
                                std::to_string(mE + mI + 2 * n) + " entries, not " + std::to_string(out->size()) +
                                ".");
  }
  core_.setPoint(x.data());
  std::size_t k = 0;
  for (std::size_t i = 0; i < mE; ++i) (*out)[k++] = core_.equalityValue(i);
  for (std::size_t i = 0; i < mI; ++i) (*out)[k++] = core_.inequalityValue(i);
  for (std::size_t j = 0; j < n; ++j) (*out)[k++] = core_.lower[j] - x[j];
  for (std::size_t j = 0; j < n; ++j) (*out)[k++] = x[j] - core_.upper[j];
}

void IpmDffModel::objectiveValue(const IpmDecisionsVector& x, double* out) {
  if (out == nullptr) return;
  checkPoint(x);
  core_.setPoint(x.data());
  *out = core_.objectiveValue();
}

void IpmDffModel::jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) {
  if (out == nullptr) return;
  checkPoint(x);
  core_.refreshSecondOrder(x.data());
  out->clear();
  // The bound rows of constraintValues have no counterpart here: the matrix stops at mE + mI rows.
  out->nbRows = nbEqualities() + nbInequalities();
  out->nbCols = nbVariables();
  core_.appendJacobian(*out);
}

void IpmDffModel::objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) {
  if (out == nullptr) return;
  checkPoint(x);
  if (out->size() != core_.nbVariables()) {
    throw std::invalid_argument("The gradient of an interior-point DFF model has " +
                                std::to_string(core_.nbVariables()) + " entries, not " + std::to_string(out->size()) +
                                ".");
  }
  core_.computeGradient(x.data());
  std::copy(core_.differentiator.gradient.begin(), core_.differentiator.gradient.end(), out->data());
}

void IpmDffModel::lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                                    SparseTripletMatrix* out) {
  if (out == nullptr) return;
  checkPoint(x);
  const std::size_t offset = inequalityOffset(multipliers);
  core_.refreshSecondOrder(x.data());
  out->clear();
  out->nbRows = nbVariables();
  out->nbCols = nbVariables();
  core_.appendLagrangianHessian(multipliers.data(), offset, *out);
}

// A convex Lagrangian lies above its tangent at xc, so the tangent's minimum over the bounds is a
// lower bound. For x^2 on [1, 4] with xc = 2: the value is 4, the slope 4, the box term 4 * (1 -
// 2) = -4, and the bound 0, below the true minimum 1.
double IpmDffModel::lagrangianBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                                    bool withObjective) {
  if (!isConvex()) return kMinusInfinity;
  checkPoint(x);
  const std::size_t offset = inequalityOffset(multipliers);
  const std::size_t n = core_.nbVariables();
  const std::vector<double>& lower = core_.lower;
  const std::vector<double>& upper = core_.upper;
  std::vector<double> xc(n);
  for (std::size_t j = 0; j < n; ++j) {
    // NaN needs its own case because std::min and std::max would pass it through as first
    // argument. With bounds [0, 10], 12 and NaN become 10, and -3 becomes 0.
    xc[j] = std::isnan(x[j]) ? upper[j] : std::min(x[j], upper[j]);
    xc[j] = std::max(xc[j], lower[j]);
  }

  // Compensated summation recovers its rounding errors reliably only in round-to-nearest, whatever
  // mode the caller runs in.
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  core_.setPoint(xc.data());
  const double c = withObjective ? core_.objectiveValue() : 0.0;
  const auto mE = static_cast<std::size_t>(nbEqualities());
  const auto mI = static_cast<std::size_t>(nbInequalities());
  ExactSum d;
  for (std::size_t i = 0; i < mE; ++i) d.add(multipliers[i] * core_.equalityValue(i));
  // The absolute value keeps the weight nonnegative, so the term cannot exceed 0 where h <= 0
  // holds. Equality multipliers keep their sign, as g is 0 at feasible points.
  for (std::size_t i = 0; i < mI; ++i) d.add(std::fabs(multipliers[offset + i]) * core_.inequalityValue(i));

  // r = the gradient of the Lagrangian at xc, from the refreshed forms.
  // A refresh that aborted leaves empty forms, which would read as a zero
  // gradient and give no bound at all.
  if (core_.refreshSecondOrder(xc.data()) != NodeQuadratizator::kDone || !core_.quadratizator.enabled) {
    return kMinusInfinity;
  }
  const NodeQuadratizator& q = core_.quadratizator;
  std::vector<ExactSum> r(n);
  const auto addLinear = [&](const QuadraticExpression& form, double weight) {
    for (const auto& t : form.linearTerms) r[t.variable].add(weight * t.coefficient);
  };
  if (withObjective && core_.hasObjective() && q.objectiveForm != nullptr) {
    addLinear(*q.objectiveForm, core_.objectiveSign());
  }
  for (std::size_t i = 0; i < mE; ++i) addLinear(*q.equalityForms[i], multipliers[i]);
  for (std::size_t i = 0; i < mI; ++i) {
    // The form follows the row as written, so the sign turns it to h <= 0, matching the value
    // summed above. A Geq row with multiplier -2 gets weight -1 * 2 = -2.
    addLinear(*q.inequalityForms[i], core_.inequalitySign(i) * std::fabs(multipliers[offset + i]));
  }

  // The minimum of r.(x - xc) over the bounds.
  ExactSum box;
  for (std::size_t j = 0; j < n; ++j) {
    const double rj = r[j].value();
    // Skipping zero slopes also avoids 0 times an infinite bound, which would be NaN and lose the
    // whole bound.
    if (rj == 0.0) continue;
    if (!isFinite(rj)) return kMinusInfinity;
    // A linear term is least at the lower bound for a positive slope, at the upper one for a
    // negative slope: slope -3, upper 5 and xc 2 add -3 * 3 = -9.
    if (rj > 0.0) {
      if (lower[j] == kMinusInfinity) return kMinusInfinity;
      box.add(rj * (lower[j] - xc[j]));
    } else {
      if (upper[j] == std::numeric_limits<double>::infinity()) return kMinusInfinity;
      box.add(rj * (upper[j] - xc[j]));
    }
  }
  ExactSum total;
  total.reset(c);
  total.add(d.value());
  total.add(box.value());
  const double bound = total.value();
  return isFinite(bound) ? bound : kMinusInfinity;
}

// The bound is on the objective times its sign, so for a maximised objective it bounds the negated
// value.
double IpmDffModel::dualBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) {
  return lagrangianBound(x, multipliers, true);
}

// At a feasible point the weighted constraints sum to at most 0, so a positive result shows that
// none exists within the bounds. For 3 - x <= 0 on [0, 2] with multiplier 1 and xc = 2, the result
// is 1.
double IpmDffModel::infeasibilityBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) {
  return lagrangianBound(x, multipliers, false);
}

// Unchecked index: callers first make sure that `degrees` is not empty.
int IpmDffModel::degreeOf(std::uint64_t node) const { return core_.quadratizator.degrees[node]; }

bool IpmDffModel::constraintDegreesAtMost(int equalities, int inequalities) const {
  const LightDff& d = core_.dff();
  for (std::uint64_t e : d.equalities) {
    if (degreeOf(e) > equalities) return false;
  }
  for (std::uint64_t i : d.inequalities) {
    if (degreeOf(i) > inequalities) return false;
  }
  return true;
}

// Degrees alone do not suffice; the convexity verdict must hold too. Whatever passes isConvexQp
// passes here as well, since that test differs only in requiring linear inequalities.
bool IpmDffModel::isConvexQcqp() const {
  if (structureSwitch_ || core_.quadratizator.degrees.empty()) return false;
  const LightDff& d = core_.dff();
  if (d.nbObjectives > 0 && degreeOf(d.objectives[0]) > 2) return false;
  if (!constraintDegreesAtMost(1, 2)) return false;
  return isConvex();
}

bool IpmDffModel::isConvexQp() const {
  if (structureSwitch_ || core_.quadratizator.degrees.empty()) return false;
  const LightDff& d = core_.dff();
  if (d.nbObjectives > 0 && degreeOf(d.objectives[0]) > 2) return false;
  if (!constraintDegreesAtMost(1, 1)) return false;
  return isConvex();
}

// A mode other than 0 and 1 is not turned into null: the constructor's exception reaches the
// caller.
std::unique_ptr<IpmDffModel> makeIpmDffModel(DffSolution& solution, const NlpParameters& parameters, int mode,
                                             const DffModelContext& context) {
  const LightDff& dff = *solution.dff;
  if (dff.nbObjectives > 1) return nullptr;
  if (mode == 1 && hasExternalFunctions(dff)) return nullptr;
  auto model = std::make_unique<IpmDffModel>(solution, parameters, mode, context);
  // A stop during the convexity test leaves the quadratization result at kDone and merely reads as
  // "not convex", so the predicate has to be asked again.
  if (context.stopRequested()) return nullptr;
  if (model->quadratizationResult() != NodeQuadratizator::kDone || !model->machinery().quadratizator.enabled) {
    return nullptr;
  }
  return model;
}

}  // namespace vorlan
