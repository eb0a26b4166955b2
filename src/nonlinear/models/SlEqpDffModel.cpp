/*
 * Presents a factored DFF graph as the problem of an SLEQP solver: constraint values, objective,
 * Jacobian, gradient and Lagrangian Hessian at a given point. The constructor quadratizes the
 * graph, then fills bounds and settles convexity; the evaluations delegate to the shared `core_`,
 * which keeps the current point, so each call first moves it to its own x and may overwrite what
 * an earlier call left there. Equalities come before inequalities in the values and the
 * multipliers alike. The factory at the end returns null for graphs this model can't take.
 */
#include "nonlinear/models/SlEqpDffModel.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {

namespace sleqp_model_detail {

// Looks at the function list and at the node types, so either one alone is enough to answer true.
bool callsExternalFunctions(const LightDff& dff) {
  if (!dff.externalFunctions.empty()) return true;
  return std::any_of(dff.types.begin(), dff.types.end(),
                     [](std::uint16_t t) { return t == dffCode(DffNodeType::Ext); });
}

}  // namespace sleqp_model_detail

// Throws on more than one objective. A quadratization that doesn't end in kDone leaves the bounds
// unfilled and the convexity unset, so quadratizationResult() must be checked before the model is
// used.
SlEqpDffModel::SlEqpDffModel(DffSolution& solution, const NlpParameters& parameters, const DffModelContext& context)
    : core_(solution, parameters) {
  if (solution.dff->nbObjectives > 1) {
    throw std::invalid_argument("An SLEQP DFF model takes a graph with at most one objective.");
  }
  // The hook lives for the construction only.
  StopCallback<void> hook(&core_.quadratizator, StopCallback<void>::Predicate(context.shouldStop));
  quadratizationResult_ = core_.quadratizator.quadratize();
  if (quadratizationResult_ != NodeQuadratizator::kDone) return;
  core_.fillBounds();
  // With nlpComputeConvexity off the test is skipped and the flag becomes 0, which means "not
  // shown convex" rather than "nonconvex".
  const bool convex =
      parameters.nlpComputeConvexity && convexityTest(core_.quadratizator, parameters.epsilonCoef, context);
  core_.convex = static_cast<std::uint8_t>(convex ? 1 : 0);
  // One slot per constraint plus the closing total, the length jacobian() assigns later.
  rowStarts_.reserve(static_cast<std::size_t>(nbEqualities()) + static_cast<std::size_t>(nbInequalities()) + 1);
}

std::int64_t SlEqpDffModel::size() const {
  const LightDff& d = core_.dff();
  return static_cast<std::int64_t>(d.nbNodes + d.operands.size());
}

std::int32_t SlEqpDffModel::nbVariables() const { return static_cast<std::int32_t>(core_.dff().nbVariables); }

std::int32_t SlEqpDffModel::nbEqualities() const { return static_cast<std::int32_t>(core_.dff().nbEqualities); }

std::int32_t SlEqpDffModel::nbInequalities() const { return static_cast<std::int32_t>(core_.dff().nbInequalities); }

std::int64_t SlEqpDffModel::constraintSize() const {
  return static_cast<std::int64_t>(core_.quadratizator.maxConstraintVariables);
}

// An unset flag and a stored 0 both answer false.
bool SlEqpDffModel::isConvex() const { return core_.convex.has_value() && *core_.convex != 0; }

void SlEqpDffModel::refreshBounds() { core_.fillBounds(); }

// The evaluations hand `core_` a bare pointer without a length, so the size has to be checked here
// first.
void SlEqpDffModel::checkPoint(const IpmDecisionsVector& x) const {
  if (x.size() != core_.nbVariables()) {
    throw std::invalid_argument("A point of an SLEQP DFF model has " + std::to_string(core_.nbVariables()) +
                                " entries, not " + std::to_string(x.size()) + ".");
  }
}

// A null `out` returns before the point is checked, here and in the other evaluations.
void SlEqpDffModel::constraintValues(const IpmDecisionsVector& x, IpmVector* out) {
  if (out == nullptr) return;
  checkPoint(x);
  const auto mE = static_cast<std::size_t>(nbEqualities());
  const auto mI = static_cast<std::size_t>(nbInequalities());
  if (out->size() != mE + mI) {
    throw std::invalid_argument("The constraint values of an SLEQP DFF model have " + std::to_string(mE + mI) +
                                " entries, not " + std::to_string(out->size()) + ".");
  }
  // Must precede the reads below, which take no point of their own.
  core_.setPoint(x.data());
  std::size_t k = 0;
  for (std::size_t i = 0; i < mE; ++i) (*out)[k++] = core_.equalityValue(i);
  for (std::size_t i = 0; i < mI; ++i) (*out)[k++] = core_.inequalityValue(i);
}

void SlEqpDffModel::objectiveValue(const IpmDecisionsVector& x, double* out) {
  if (out == nullptr) return;
  checkPoint(x);
  core_.setPoint(x.data());
  *out = core_.objectiveValue();
}

void SlEqpDffModel::jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) {
  if (out == nullptr) return;
  checkPoint(x);
  core_.refreshSecondOrder(x.data());
  // The row counts below run over the whole of `out`, so entries left from an earlier call would
  // corrupt them.
  out->clear();
  const std::int32_t m = nbEqualities() + nbInequalities();
  out->nbRows = m;
  out->nbCols = nbVariables();
  core_.appendJacobian(*out);
  // The machinery appends row after row in increasing order: the starts are
  // the running counts at each row change.
  rowStarts_.assign(static_cast<std::size_t>(m) + 1, 0);
  // Counts are stored one slot late so that the running sum turns them into starts. With m = 3 and
  // entry rows 0, 0, 2 the counts are 0, 2, 0, 1 and the starts 0, 2, 2, 3: row 1 is empty, and
  // the last start is the entry count.
  for (std::int32_t r : out->rows) rowStarts_[static_cast<std::size_t>(r) + 1] += 1;
  for (std::size_t i = 1; i < rowStarts_.size(); ++i) rowStarts_[i] += rowStarts_[i - 1];
}

void SlEqpDffModel::objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) {
  if (out == nullptr) return;
  checkPoint(x);
  if (out->size() != core_.nbVariables()) {
    throw std::invalid_argument("The gradient of an SLEQP DFF model has " + std::to_string(core_.nbVariables()) +
                                " entries, not " + std::to_string(out->size()) + ".");
  }
  core_.computeGradient(x.data());
  std::copy(core_.differentiator.gradient.begin(), core_.differentiator.gradient.end(), out->data());
}

void SlEqpDffModel::lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                                      SparseTripletMatrix* out) {
  if (out == nullptr) return;
  checkPoint(x);
  const auto mE = static_cast<std::size_t>(nbEqualities());
  const auto mI = static_cast<std::size_t>(nbInequalities());
  // Unlike the output of constraintValues(), a longer vector is accepted here.
  if (multipliers.size() < mE + mI) {
    throw std::invalid_argument("The multipliers of an SLEQP DFF model need " + std::to_string(mE + mI) +
                                " entries, not " + std::to_string(multipliers.size()) + ".");
  }
  core_.refreshSecondOrder(x.data());
  out->clear();
  out->nbRows = nbVariables();
  out->nbCols = nbVariables();
  // mE tells where the inequality multipliers begin.
  core_.appendLagrangianHessian(multipliers.data(), mE, *out);
}

int SlEqpDffModel::degreeOf(std::uint64_t node) const { return core_.quadratizator.degrees[node]; }

// True for an objective of degree at most 2, or none, with every constraint of degree at most 1.
// Without computed degrees the answer is false.
bool SlEqpDffModel::isQp() const {
  if (core_.quadratizator.degrees.empty()) return false;
  const LightDff& d = core_.dff();
  if (d.nbObjectives > 0 && degreeOf(d.objectives[0]) > 2) return false;
  for (std::uint64_t e : d.equalities) {
    if (degreeOf(e) > 1) return false;
  }
  for (std::uint64_t i : d.inequalities) {
    if (degreeOf(i) > 1) return false;
  }
  return true;
}

// `i` counts equalities from 0 and isn't range-checked.
bool SlEqpDffModel::isLinearEquality(std::int32_t i) const {
  if (core_.quadratizator.degrees.empty()) return false;
  return degreeOf(core_.dff().equalities[static_cast<std::size_t>(i)]) < 2;
}

std::unique_ptr<SlEqpDffModel> makeSlEqpDffModel(DffSolution& solution, const NlpParameters& parameters,
                                                 const DffModelContext& context) {
  const LightDff& dff = *solution.dff;
  // Tested before construction because the constructor would throw on such a graph, while callers
  // of the factory get null.
  if (dff.nbObjectives > 1) return nullptr;
  if (sleqp_model_detail::callsExternalFunctions(dff)) return nullptr;
  auto model = std::make_unique<SlEqpDffModel>(solution, parameters, context);
  // A stop request discards the model even when its quadratization was completed.
  if (context.stopRequested()) return nullptr;
  if (model->quadratizationResult() != NodeQuadratizator::kDone || !model->machinery().quadratizator.enabled) {
    return nullptr;
  }
  return model;
}

}  // namespace vorlan
