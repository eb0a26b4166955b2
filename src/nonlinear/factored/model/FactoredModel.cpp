// Building a factored model: variables with clamped bounds, rows from
// expressions with negligible terms and trivial rows dropped, listener
// notifications, objective bounds and the primal and dual callbacks, the
// passes that visit every constraint in the fixed kind order, and the
// counts written to the statistics.
#include "nonlinear/factored/model/FactoredModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModelListener.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/tightening/ProbingStructure.h"
#include "nonlinear/minlp/search/SearchWorkspace.h"

namespace vorlan {

namespace {

// Minimum and maximum that give NaN when either operand is NaN.
double minOrNaN(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? a : b;
}
double maxOrNaN(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a > b ? a : b;
}

// The expression forms leave out a linear or quadratic term whose
// coefficient is below epsilonCoef and whose whole value over the domain
// stays below the feasibility tolerance (NegligibleTermRule), keeping the
// order of the others; a small coefficient on a large variable (a product
// divided by a large constant) stays, as its term may reach whole units.
// A term left out keeps its smallest value in the constant: an inequality
// so written holds every point the full row holds, so that what is derived
// from it (bounds, infeasibility) stays true of the model. An equality so
// written may exclude points the full row holds, by up to the left-out
// terms' range, which keepDroppedRange keeps.
//
// Zeroes a constant below the rule's threshold and leaves out the terms
// the rule allows; returns their range.
double foldNegligibleLinear(double& constant, std::vector<QuadraticExpression::LinearTerm>& terms,
                            const NegligibleTermRule& rule) {
  if (std::fabs(constant) < rule.threshold) constant = 0.0;
  return QuadraticExpression::foldNegligibleLinearTerms(constant, terms, rule);
}

// A row without terms: an equality is dropped when |c| <= feasibility
// tolerance, an inequality when c <= 0; NaN is never dropped.
bool isTrivialRow(bool equality, double constant, double feasibility) noexcept {
  return equality ? std::fabs(constant) <= feasibility : constant <= 0.0;
}

LinearExpression linearPart(QuadraticExpression&& expression) {
  LinearExpression linear;
  linear.terms = std::move(expression.linearTerms);
  linear.constant = expression.constant;
  return linear;
}

template <class Row>
Row rowOf(std::vector<std::uint64_t>&& variables, std::vector<double>&& coefficients, double c) {
  Row row;
  row.nbTerms = variables.size();
  row.constant = c;
  row.indices = std::move(variables);
  row.coefficients = std::move(coefficients);
  row.sortTerms();
  return row;
}

}  // namespace

FactoredModel::FactoredModel(NlpParameters& parameters)
    : domain(parameters.epsilonFeas), parameters(&parameters) {
  createSearchStructures();
}

FactoredModel::~FactoredModel() = default;

void FactoredModel::createSearchStructures() {
  fbbt = std::make_unique<FBBTStructure>(*this);
  probing = std::make_unique<ProbingStructure>(*this);
  directionTracker = std::make_unique<DirectionTracker>(*this);
  searchWorkspace = std::make_unique<SearchWorkspace>(*this, *fbbt);
}

void FactoredModel::resetSearchStructures() {
  fbbt->reset();
  probing->reset();
  directionTracker->reset();
  searchWorkspace->reset();
}

std::uint64_t FactoredModel::addVariable(double lo, double hi, bool isInteger) {
  const std::uint64_t index = nbVariables;
  impliedInteger.push_back(false);
  domain.nonzero.push_back(false);
  domain.integer.push_back(isInteger);
  originNodes.push_back(kAbsentIndex);
  appendBounds(lo, hi);
  ++nbVariables;
  ++size;
  return index;
}

std::uint64_t FactoredModel::addIntVariable(double lo, double hi) { return addVariable(lo, hi, true); }

std::uint64_t FactoredModel::addFloatVariable(double lo, double hi) { return addVariable(lo, hi, false); }

void FactoredModel::appendBounds(double lo, double hi) {
  const double M = parameters->factoredMaxBound * parameters->factoredMaxBound;
  double lower = maxOrNaN(lo, -M);
  if (lower == 0.0) lower = 0.0;
  domain.lowerBounds.push_back(lower);
  domain.upperBounds.push_back(minOrNaN(hi, M));
}

template <class Row>
void FactoredModel::appendLinearRow(std::vector<Row>& rows, Row&& row) {
  rows.push_back(std::move(row));
  const Row& appended = rows.back();
  for (FactoredModelListener* listener : listeners) {
    if constexpr (std::is_same_v<Row, SparseLinearEq>) {
      listener->onLinearEq(appended);
    } else {
      listener->onLinearIneq(appended);
    }
  }
}

NegligibleTermRule FactoredModel::negligibleTermRule(double threshold) const {
  NegligibleTermRule rule;
  rule.threshold = threshold;
  rule.feasibility = parameters->epsilonFeas;
  rule.lower = &domain.lowerBounds;
  rule.upper = &domain.upperBounds;
  return rule;
}

void FactoredModel::widenObjectiveLowerBound(double range) {
  double& bound = domain.objectiveLowerBound;
  if (!(range > 0.0) || !std::isfinite(bound)) return;
  bound = std::nextafter(bound - range, -std::numeric_limits<double>::infinity());
}

void FactoredModel::restrictOverLeftOutRange(double range, double constant) {
  constexpr double kRounding = 4.0 * 0x1p-53;
  if (range > kRounding * std::max(1.0, std::fabs(constant))) restricted = true;
}

void FactoredModel::keepDroppedRange(std::vector<QuadraticExpression::LinearTerm>& terms, double range,
                                     double constant) {
  if (!(range > 0.0)) return;
  if (!rangeVariablesForDroppedTerms) {
    restrictOverLeftOutRange(range, constant);
    return;
  }
  // The removed terms' varying part, as a variable of their range.
  terms.push_back({addFloatVariable(0.0, range), 1.0});
}

void FactoredModel::addLinearEq(LinearExpression expression) {
  const double varying =
      foldNegligibleLinear(expression.constant, expression.terms, negligibleTermRule(parameters->epsilonCoef));
  keepDroppedRange(expression.terms, varying, expression.constant);
  if (expression.terms.empty() && isTrivialRow(true, expression.constant, parameters->epsilonFeas)) return;
  const std::uint64_t terms = expression.terms.size();
  appendLinearRow(linearEqs, SparseLinearEq(expression));
  size += terms;
}

void FactoredModel::addLinearIneq(LinearExpression expression) {
  foldNegligibleLinear(expression.constant, expression.terms, negligibleTermRule(parameters->epsilonCoef));
  if (expression.terms.empty() && isTrivialRow(false, expression.constant, parameters->epsilonFeas)) return;
  const std::uint64_t terms = expression.terms.size();
  appendLinearRow(linearIneqs, SparseLinearIneq(expression));
  size += terms;
}

void FactoredModel::addLinearIneq(const SparseLinearFunction& function) {
  appendLinearRow(linearIneqs, SparseLinearIneq(function));
}

void FactoredModel::addQuadraticEq(QuadraticExpression expression) {
  const double varying = expression.foldNegligibleTerms(negligibleTermRule(parameters->epsilonCoef));
  keepDroppedRange(expression.linearTerms, varying, expression.constant);
  if (!expression.quadraticTerms.empty()) {
    quadraticEqs.emplace_back(expression);
    size += expression.termCount();
    return;
  }
  if (expression.linearTerms.empty() && isTrivialRow(true, expression.constant, parameters->epsilonFeas)) return;
  const std::uint64_t terms = expression.linearTerms.size();
  appendLinearRow(linearEqs, SparseLinearEq(linearPart(std::move(expression))));
  size += terms;
}

void FactoredModel::addQuadraticIneq(QuadraticExpression expression, bool objectiveBound) {
  expression.foldNegligibleTerms(negligibleTermRule(parameters->epsilonCoef));
  if (!expression.quadraticTerms.empty()) {
    quadraticIneqs.emplace_back(expression);
    quadraticIneqs.back().isObjectiveBound = objectiveBound;
    size += expression.termCount();
    return;
  }
  if (expression.linearTerms.empty() && isTrivialRow(false, expression.constant, parameters->epsilonFeas)) return;
  const std::uint64_t terms = expression.linearTerms.size();
  SparseLinearIneq row(linearPart(std::move(expression)));
  row.isObjectiveBound = objectiveBound;
  appendLinearRow(linearIneqs, std::move(row));
  size += terms;
}

void FactoredModel::addQuadraticIneq(const SparseQuadraticFunction& function) {
  quadraticIneqs.emplace_back(function);
  quadraticIneqs.back().isObjectiveBound = false;
}

void FactoredModel::addLinearEq2(double a1, std::uint64_t x1, double a2, std::uint64_t x2, double c) {
  appendLinearRow(linearEqs, rowOf<SparseLinearEq>({x1, x2}, {a1, a2}, c));
  size += 2;
}

void FactoredModel::addLinearIneq2(double a1, std::uint64_t x1, double a2, std::uint64_t x2, double c) {
  appendLinearRow(linearIneqs, rowOf<SparseLinearIneq>({x1, x2}, {a1, a2}, c));
  size += 2;
}

void FactoredModel::addLinearEq3(double a1, std::uint64_t x1, double a2, std::uint64_t x2, double a3,
                                 std::uint64_t x3, double c) {
  appendLinearRow(linearEqs, rowOf<SparseLinearEq>({x1, x2, x3}, {a1, a2, a3}, c));
  size += 3;
}

void FactoredModel::addLinearIneq3(double a1, std::uint64_t x1, double a2, std::uint64_t x2, double a3,
                                   std::uint64_t x3, double c) {
  appendLinearRow(linearIneqs, rowOf<SparseLinearIneq>({x1, x2, x3}, {a1, a2, a3}, c));
}

void FactoredModel::addLinearEq(double c, std::vector<double> coefficients, std::vector<std::uint64_t> variables) {
  const std::uint64_t terms = variables.size();
  appendLinearRow(linearEqs, rowOf<SparseLinearEq>(std::move(variables), std::move(coefficients), c));
  size += terms;
}

template <class Relation>
void FactoredModel::appendRelation(std::vector<Relation>& relations, Relation&& relation, std::uint64_t relationSize) {
  relations.push_back(std::move(relation));
  size += relationSize;
  // Odd-power relations pass silently.
  if constexpr (std::is_same_v<Relation, OddPowerRelation>) return;
  const Relation& appended = relations.back();
  for (FactoredModelListener* listener : listeners) {
    if constexpr (std::is_same_v<Relation, AbsRelation>) {
      listener->onAbsRelation(appended);
    } else if constexpr (std::is_same_v<Relation, UnaryRelation>) {
      listener->onUnaryRelation(appended);
    } else if constexpr (std::is_same_v<Relation, ProductRelation>) {
      listener->onProductRelation(appended);
    } else if constexpr (std::is_same_v<Relation, BilinearRelation>) {
      listener->onBilinearRelation(appended);
    } else if constexpr (std::is_same_v<Relation, ComparisonRelation>) {
      listener->onComparisonRelation(appended);
    } else if constexpr (std::is_same_v<Relation, TrigoRelation>) {
      listener->onTrigoRelation(appended);
    }
  }
}

void FactoredModel::addAbsRelation(std::uint64_t y, std::uint64_t x) {
  appendRelation(absRelations, AbsRelation(y, x), 2);
}

void FactoredModel::addUnaryRelation(std::uint64_t y, std::uint64_t x, UnaryKind kind) {
  appendRelation(unaryRelations, UnaryRelation(y, x, kind), 2);
}

void FactoredModel::addPowerRelation(std::uint64_t y, std::uint64_t x, double p) {
  appendRelation(unaryRelations, UnaryRelation(y, x, p), 2);
}

void FactoredModel::addOddPowerRelation(std::uint64_t y, std::uint64_t x, std::uint64_t m) {
  appendRelation(oddPowerRelations, OddPowerRelation(y, x, m), 2);
}

void FactoredModel::addProductRelation(std::uint64_t a, std::uint64_t b, double c) {
  appendRelation(productRelations, ProductRelation(std::min(a, b), std::max(a, b), c), 2);
}

void FactoredModel::addBilinearRelation(std::uint64_t z, std::uint64_t a, std::uint64_t b) {
  if (a == b) {
    addUnaryRelation(z, a, UnaryKind::Square);
    return;
  }
  appendRelation(bilinearRelations, BilinearRelation(z, std::min(a, b), std::max(a, b)), 3);
}

void FactoredModel::addComparisonRelation(std::uint64_t b, std::uint64_t x, std::uint16_t kind, double c) {
  appendRelation(comparisonRelations, ComparisonRelation(b, x, kind, c), 2);
}

void FactoredModel::addTrigoRelation(std::uint64_t y, std::uint64_t x, std::int16_t kind) {
  appendRelation(trigoRelations, TrigoRelation(y, x, kind), 2);
}

void FactoredModel::addMinRelation(MinRelation& relation) {
  relation.sortOperands();
  const std::uint64_t relationSize = relation.operands.size() + 1;
  minRelations.push_back(std::move(relation));
  relation.operands.clear();
  size += relationSize;
}

void FactoredModel::addMaxRelation(MaxRelation& relation) {
  relation.sortOperands();
  const std::uint64_t relationSize = relation.operands.size() + 1;
  maxRelations.push_back(std::move(relation));
  relation.operands.clear();
  size += relationSize;
}

namespace {

// p is integral when it lies within 1.5e-8 of n = floor(p + 0.5 + 1e-6).
bool nearInteger(double p, double& n) noexcept {
  n = std::floor(p + 0.5 + 1e-6);
  return n - p == 0.0 || std::fabs(n - p) <= 1.5e-8;
}

bool isOdd(double n) noexcept { return std::fmod(n, 2.0) != 0.0; }

}  // namespace

void FactoredModel::addPowerOf(std::uint64_t x, std::uint64_t y, double p) {
  if (p == 0.5) {
    addUnaryRelation(y, x, UnaryKind::Sqrt);
    return;
  }
  double n = 0.0;
  if (nearInteger(p, n)) {
    if (isOdd(n)) {
      addOddPowerRelation(y, x, static_cast<std::uint64_t>((n - 1.0) / 2.0));
    } else {
      addPowerRelation(y, x, p);
    }
    return;
  }
  const double q = 1.0 / p;
  const bool rootIntegral = nearInteger(q, n);
  if (rootIntegral && isOdd(n)) {
    // x = y^n, the creator's y = x^(1/n) kept inverted.
    addOddPowerRelation(x, y, static_cast<std::uint64_t>((n - 1.0) / 2.0));
    oddPowerRelations.back().inverted = true;
    return;
  }
  if (!rootIntegral && p > 1.0) {
    addPowerRelation(y, x, p);
    return;
  }
  addPowerRelation(x, y, 1.0 / p);
  unaryRelations.back().inverted = true;
}

void FactoredModel::setObjectiveUpperBound(double x) {
  if (integralObjective) x = std::floor(x + 1.5e-8);
  domain.objectiveUpperBound = minOrNaN(domain.objectiveUpperBound, x);
  domain.objectiveLowerBound = minOrNaN(domain.objectiveLowerBound, domain.objectiveUpperBound);
}

double FactoredModel::minTrackedValue() const {
  double best = std::numeric_limits<double>::infinity();
  for (DualCallback* callback : dualCallbacks) {
    const double cutoff = callback->objectiveCutoff();
    if (cutoff < best) best = cutoff;
  }
  return best;
}

struct FactoredModel::PendingClamp {
  std::mutex mutex;
  // The model as it was before the clamp, its bounds past factoredMaxBound
  // free.
  std::unique_ptr<FactoredModel> unclamped;
  std::vector<std::uint64_t> clamped;
  double limit = 0.0;
  bool harmless = false;
  // The smallest cutoff tried without success, and the tries so far.
  double triedCutoff = std::numeric_limits<double>::infinity();
  int tries = 0;
};

namespace factored_model {

// The tries of a pending clamp against better cutoffs: each propagates a
// copy of the whole model once.
constexpr int kPendingClampTries = 8;

// Whether the propagated `copy` holds a clamped variable finite past
// `limit`, or its whole range beyond it: x >= 6e13 y beside y >= 1.5e19
// leaves x at 9e32 and more, which a clamp of x and y at 1e32 together
// cut off entirely, and the clamped model, inconsistent, was taken for a
// proof that the model was.
bool propagatedPastClamp(const FactoredModel& copy, const std::vector<std::uint64_t>& clamped, double limit) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const std::uint64_t v : clamped) {
    const double l = copy.domain.lowerBounds[v];
    const double u = copy.domain.upperBounds[v];
    if ((l < -limit && l > -kInf) || (u > limit && u < kInf) || l > limit || u < -limit) return true;
  }
  return false;
}

// Whether clamping `clamped` to [-limit, limit] in `copy`, propagated to
// its end without the clamp, empties the box: the propagation does not
// carry magnitudes past 1e30 forward, so that a clamp it shows harmless may
// still cut through the rows. x >= 6e13 y beside y >= 1.5e19 left x at
// [0, inf] in the copy, where x >= 9e32 holds; the clamp of x at 1e32 then
// bound y below 1.7e18, and the model, consistent, ended inconsistent. A
// clamp that only moves other bounds is not counted: the propagation at
// such magnitudes moves them by its roundings (a free column of a QP
// clamped at 1e32 brought another column's bound from 4 to 8e-4 and
// withheld the claims of every run it came first in, whose release by a
// reached value a quadratic objective never gives). A copy that cannot be
// made or propagated to its end answers true.
template <class Stop>
bool clampMovesPropagation(const FactoredModel& copy, const std::vector<std::uint64_t>& clamped, double limit,
                           const Stop& stopped) {
  std::unique_ptr<FactoredModel> trial = copy.clone(stopped);
  if (trial == nullptr) return true;
  FactoredDomain& domain = trial->domain;
  for (const std::uint64_t v : clamped) {
    domain.restrictBounds(v, std::max(domain.lowerBounds[v], -limit), std::min(domain.upperBounds[v], limit));
  }
  FBBTStructure& propagation = *trial->fbbt;
  propagation.propagate();
  return !domain.consistent || stopped() || !(propagation.work < propagation.workLimit);
}

// Whether the bounds `lo`, `hi` hold every clamped variable within
// [-limit, limit].
bool withinClamp(const std::vector<double>& lo, const std::vector<double>& hi, const std::vector<std::uint64_t>& clamped,
                 double limit) {
  for (const std::uint64_t v : clamped) {
    if (!(lo[v] >= -limit) || !(hi[v] <= limit)) return false;
  }
  return true;
}

// Tightens the bounds `lo`, `hi` of the variables of `model` to those
// every point of objective at most `cutoff` keeps (every point at all for
// a cutoff of +infinity): the linear objective read as the row f - cutoff <= 0,
// then the linear rows, in a few sweeps, each term bounded by its row less
// the others' extremes (a bound propagation's order often spends its work
// on slow rounds elsewhere before it reaches a slack the cutoff bounds
// through the row of the variable it bounded last), and the results of
// min and max relations within their operands' ends; the other relations
// are left out, which only leaves bounds wider. In doubles: what it shows is a
// magnitude, judged against limits far beyond it. False when it was
// stopped, the objective under a finite cutoff is not linear, or the bounds
// cross.
template <class Stop>
bool boundUnderCutoff(const FactoredModel& model, std::vector<double>& lo, std::vector<double>& hi, double cutoff,
                      const Stop& stopped) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const SparseQuadraticFunction& f = model.objective;
  // A cutoff of +infinity reads the rows alone.
  const bool underCutoff = cutoff < kInf;
  if (std::isnan(cutoff) || (underCutoff && (f.nbQuadratic != 0 || std::isnan(f.constant)))) return false;
  const std::uint64_t n = model.nbVariables;
  bool crossed = false;
  // c + sum a_k x_k <= 0, or == 0 when `equality`. The others' extremes
  // are the row's total less the term's own, each rounded: beside a term
  // at a clamp's 1e16 the total's last place is 2, and v3 = 5 v0 + 5 v1
  // over v0 >= 9, v1 >= 0 came out at v3 >= 46, which crossed the box of
  // a covering whose reached value was its optimum, 131, and kept its
  // proof from the claims. Each bound derived is widened by the sums'
  // rounding error, (terms + 4) units of the last place of their largest
  // magnitude, which leaves it a bound.
  constexpr double kUnit = std::numeric_limits<double>::epsilon();
  const auto tighten = [&](const std::uint64_t* indices, const double* coefficients, std::uint64_t terms,
                           double constant, bool equality) {
    double least = constant, most = constant;
    double leastSize = std::fabs(constant), mostSize = std::fabs(constant);
    int leastOpen = 0, mostOpen = 0;
    for (std::uint64_t k = 0; k < terms; ++k) {
      const std::uint64_t v = indices[k];
      if (v >= n) return;
      const double a = coefficients[k];
      const double low = a >= 0.0 ? a * lo[v] : a * hi[v];
      const double high = a >= 0.0 ? a * hi[v] : a * lo[v];
      if (std::isfinite(low)) {
        least += low;
        leastSize += std::fabs(low);
      } else {
        ++leastOpen;
      }
      if (std::isfinite(high)) {
        most += high;
        mostSize += std::fabs(high);
      } else {
        ++mostOpen;
      }
    }
    const double rounding = static_cast<double>(terms + 4) * kUnit;
    const double leastSlack = rounding * leastSize;
    const double mostSlack = rounding * mostSize;
    for (std::uint64_t k = 0; k < terms; ++k) {
      const std::uint64_t v = indices[k];
      const double a = coefficients[k];
      if (a == 0.0) continue;
      const double low = a >= 0.0 ? a * lo[v] : a * hi[v];
      const double high = a >= 0.0 ? a * hi[v] : a * lo[v];
      const bool lowOpen = !std::isfinite(low);
      const bool highOpen = !std::isfinite(high);
      // a x_v <= -(least of the others).
      if (leastOpen - (lowOpen ? 1 : 0) == 0) {
        const double top = -(least - (lowOpen ? 0.0 : low)) / a;
        const double slack = leastSlack / std::fabs(a) + rounding * std::fabs(top);
        if (a > 0.0 && top + slack < hi[v]) hi[v] = top + slack;
        if (a < 0.0 && top - slack > lo[v]) lo[v] = top - slack;
      }
      // a x_v >= -(most of the others), for an equality.
      if (equality && mostOpen - (highOpen ? 1 : 0) == 0) {
        const double bottom = -(most - (highOpen ? 0.0 : high)) / a;
        const double slack = mostSlack / std::fabs(a) + rounding * std::fabs(bottom);
        if (a > 0.0 && bottom - slack > lo[v]) lo[v] = bottom - slack;
        if (a < 0.0 && bottom + slack < hi[v]) hi[v] = bottom + slack;
      }
      // Rounding may cross a fixed variable's ends by a hair; more is an
      // empty box, which a reached value cannot leave.
      if (lo[v] > hi[v]) {
        if (lo[v] - hi[v] > 1e-6 * std::max(1.0, std::fabs(lo[v]))) crossed = true;
        lo[v] = hi[v] = std::max(lo[v], hi[v]);
      }
    }
  };
  // The cutoff with room for what the presolve left out of the objective
  // (terms below the feasibility tolerance) and for its rounding: the
  // magnitudes it shows are judged against limits far beyond.
  const double reached = cutoff + 1e-6 * std::max(1.0, std::fabs(cutoff));
  constexpr int kSweeps = 4;
  for (int sweep = 0; sweep < kSweeps && !crossed; ++sweep) {
    if (stopped()) return false;
    if (underCutoff) tighten(f.linearVariables.data(), f.linearCoefficients.data(), f.nbLinear, f.constant - reached, false);
    for (const SparseLinearEq& row : model.linearEqs) {
      tighten(row.indices.data(), row.coefficients.data(), row.nbTerms, row.constant, true);
    }
    for (const SparseLinearIneq& row : model.linearIneqs) {
      tighten(row.indices.data(), row.coefficients.data(), row.nbTerms, row.constant, false);
    }
    // z = max(c, operands) lies within the operands' largest ends, each
    // operand at most z; z = min(c, operands) alike. The spread max(load) -
    // min(load) of a facility location bounds neither alone: its results,
    // free in the rows, were clamped and the claims never released.
    const auto within = [&](std::uint64_t z, double low, double high) {
      if (z >= n) return;
      if (low > lo[z]) lo[z] = low;
      if (high < hi[z]) hi[z] = high;
    };
    for (const MaxRelation& r : model.maxRelations) {
      double low = r.hasConstant() ? r.constant : -kInf;
      double high = low;
      bool known = true;
      for (const std::uint64_t v : r.operands) {
        if (v >= n) known = false;
        if (!known) break;
        low = std::max(low, lo[v]);
        high = std::max(high, hi[v]);
      }
      if (!known) continue;
      within(r.result, low, high);
      if (r.result < n) {
        for (const std::uint64_t v : r.operands) hi[v] = std::min(hi[v], hi[r.result]);
      }
    }
    for (const MinRelation& r : model.minRelations) {
      double high = r.hasConstant() ? r.constant : kInf;
      double low = high;
      bool known = true;
      for (const std::uint64_t v : r.operands) {
        if (v >= n) known = false;
        if (!known) break;
        low = std::min(low, lo[v]);
        high = std::min(high, hi[v]);
      }
      if (!known) continue;
      within(r.result, low, high);
      if (r.result < n) {
        for (const std::uint64_t v : r.operands) lo[v] = std::max(lo[v], lo[r.result]);
      }
    }
    for (std::uint64_t v = 0; v < n; ++v) {
      if (lo[v] > hi[v]) {
        if (lo[v] - hi[v] > 1e-6 * std::max(1.0, std::fabs(lo[v]))) crossed = true;
        lo[v] = hi[v] = std::max(lo[v], hi[v]);
      }
    }
  }
  return !crossed && !stopped();
}

}  // namespace factored_model

std::unique_ptr<FactoredModel> FactoredModel::propagatedUnclampedCopy(bool* complete, bool* empty, bool withoutCutoff) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double M = parameters->factoredMaxBound;
  std::unique_ptr<FactoredModel> copy = clone([this] { return checkStop(); });
  if (copy == nullptr) return nullptr;
  FactoredDomain& copied = copy->domain;
  for (std::uint64_t v = 0; v < copy->nbVariables; ++v) {
    if (!(copied.lowerBounds[v] > -M)) copied.lowerBounds[v] = -kInf;
    if (!(copied.upperBounds[v] < M)) copied.upperBounds[v] = kInf;
  }
  if (!(std::fabs(copied.objectiveLowerBound) < M)) copied.objectiveLowerBound = -kInf;
  if (!(std::fabs(copied.objectiveUpperBound) < M) || withoutCutoff) copied.objectiveUpperBound = kInf;
  FBBTStructure& propagation = *copy->fbbt;
  propagation.propagate();
  if (checkStop()) return nullptr;
  if (!copied.consistent) {
    if (empty != nullptr) *empty = true;
    return nullptr;
  }
  *complete = propagation.work < propagation.workLimit;
  return copy;
}

bool FactoredModel::clampCutsModelValues(const std::vector<std::uint64_t>& clamped, double limit) {
  bool complete = false;
  const std::unique_ptr<FactoredModel> copy = propagatedUnclampedCopy(&complete);
  return copy == nullptr || !complete || factored_model::propagatedPastClamp(*copy, clamped, limit);
}

bool FactoredModel::judgeClamp(const std::vector<std::uint64_t>& clamped, double limit) {
  if (restricted) return false;
  bool complete = false;
  bool empty = false;
  std::unique_ptr<FactoredModel> copy = propagatedUnclampedCopy(&complete, &empty);
  // The model's rows alone, without the clamp, leave no point: the clamp
  // cuts nothing (3 x0 + x1 >= 39 beside 8 x0 + 9 x1 <= 28 over integers
  // unbounded above, whose clamp at 1e15 had marked the model restricted
  // and withheld its proof).
  if (empty) return true;
  if (copy == nullptr) {
    restricted = true;
    return false;
  }
  if (complete && !factored_model::propagatedPastClamp(*copy, clamped, limit) &&
      !factored_model::clampMovesPropagation(*copy, clamped, limit, [this] { return checkStop(); })) {
    return true;
  }
  // The propagation's work limit may be spent on the rows of a large model
  // before it reaches the clamped values: the sweeps of the rows alone, from
  // the box it left, bound them where the rows do. The spread max(load) -
  // min(load) of a facility location of 35 sites and 117 customers left
  // both results at [0, inf] there, where the sweeps hold them within the
  // capacities; the claims then waited for a point under a cutoff, and on
  // one thread beside the local search the solve ended with the bound 0.
  {
    std::vector<double> lo = copy->domain.lowerBounds;
    std::vector<double> hi = copy->domain.upperBounds;
    if (factored_model::boundUnderCutoff(*copy, lo, hi, std::numeric_limits<double>::infinity(),
                                         [this] { return checkStop(); }) &&
        factored_model::withinClamp(lo, hi, clamped, limit)) {
      return true;
    }
  }
  // A solution that arrived before the judgment leaves its value as the
  // objective's upper bound, and a value at the optimum leaves no better
  // point: the clamped copy then ends empty under it whatever the clamp
  // does. The clamp is judged once more on the rows alone, as a judgment
  // before any solution would have it (a QP whose free column's clamp was
  // held pending in the runs where the interior point's optimum came
  // first, its quadratic objective never releasing it, kept the root's
  // bound to the time limit).
  if (std::fabs(domain.objectiveUpperBound) < parameters->factoredMaxBound) {
    bool completeAlone = false;
    bool emptyAlone = false;
    const std::unique_ptr<FactoredModel> alone = propagatedUnclampedCopy(&completeAlone, &emptyAlone, true);
    if (alone != nullptr && completeAlone && !factored_model::propagatedPastClamp(*alone, clamped, limit) &&
        !factored_model::clampMovesPropagation(*alone, clamped, limit, [this] { return checkStop(); })) {
      return true;
    }
  }
  // The reached value is judged from the model's own bounds, not from what
  // the propagation above left: every try starts again from them.
  copy = clone([this] { return checkStop(); });
  if (copy == nullptr) {
    restricted = true;
    return false;
  }
  const double M = parameters->factoredMaxBound;
  for (std::uint64_t v = 0; v < copy->nbVariables; ++v) {
    if (!(copy->domain.lowerBounds[v] > -M)) copy->domain.lowerBounds[v] = -std::numeric_limits<double>::infinity();
    if (!(copy->domain.upperBounds[v] < M)) copy->domain.upperBounds[v] = std::numeric_limits<double>::infinity();
  }
  auto pending = std::make_shared<PendingClamp>();
  pending->unclamped = std::move(copy);
  pending->clamped = clamped;
  pending->limit = limit;
  pendingClamps.push_back(std::move(pending));
  if (traceLevel() >= 2) {
    trace("The claims wait for a reached value: " + std::to_string(clamped.size()) +
          " variables are clamped to " + std::to_string(limit) + ", which the rows alone do not reach\n");
  }
  return false;
}

bool FactoredModel::claimsHold(const std::function<double()>& reached) {
  return !restricted && clampsHarmless(reached);
}

bool FactoredModel::clampsHarmless(const std::function<double()>& reached) {
  std::optional<double> known;
  for (const std::shared_ptr<PendingClamp>& pending : pendingClamps) {
    std::lock_guard<std::mutex> lock(pending->mutex);
    if (pending->harmless) continue;
    if (!known) known = reached();
    const double cutoff = *known;
    if (!(cutoff < pending->triedCutoff) || pending->tries >= factored_model::kPendingClampTries) return false;
    pending->triedCutoff = cutoff;
    ++pending->tries;
    const FactoredModel& copy = *pending->unclamped;
    std::vector<double> lo = copy.domain.lowerBounds;
    std::vector<double> hi = copy.domain.upperBounds;
    if (!factored_model::boundUnderCutoff(copy, lo, hi, cutoff, [this] { return checkStop(); }) ||
        !factored_model::withinClamp(lo, hi, pending->clamped, pending->limit)) {
      return false;
    }
    pending->harmless = true;
    if (traceLevel() >= 2) {
      std::ostringstream line;
      line.precision(17);
      line << "The claims hold beside a clamp of " << pending->clamped.size() << " variables: every point of value "
           << cutoff << " or better lies within it\n";
      trace(line.str());
    }
  }
  return true;
}

void FactoredModel::clampIntegerBounds() {
  const double kLimit = kIntegerBoundLimit;
  std::vector<std::uint64_t> clamped;
  for (std::uint64_t v = 0; v < nbVariables; ++v) {
    if (domain.integer[v] && (domain.lowerBounds[v] < -kLimit || domain.upperBounds[v] > kLimit)) clamped.push_back(v);
  }
  if (clamped.empty()) return;
  judgeClamp(clamped, kLimit);
  for (const std::uint64_t v : clamped) {
    double lo = domain.lowerBounds[v];
    double hi = domain.upperBounds[v];
    if (lo < -kLimit && hi >= -kLimit) lo = -kLimit;
    if (hi > kLimit && lo <= kLimit) hi = kLimit;
    domain.restrictBounds(v, lo, hi);
  }
}

void FactoredModel::notifyObjectiveLowerBound(double x) {
  if (boundsHeld || !claimsHold([this] { return minTrackedValue(); })) return;
  for (DualCallback* callback : dualCallbacks) callback->onObjectiveLowerBound(x);
}

void FactoredModel::removePrimalCallback(const PrimalCallback* callback) { std::erase(primalCallbacks, callback); }

void FactoredModel::removeDualCallback(const DualCallback* callback) { std::erase(dualCallbacks, callback); }

void FactoredModel::countVariableKinds() {
  nbContinuous = 0;
  nbGeneralIntegers = 0;
  nbBinaries = 0;
  for (std::uint64_t v = 0; v < nbVariables; ++v) {
    if (!domain.integer[v]) {
      ++nbContinuous;
    } else if (domain.isBinary(v)) {
      ++nbBinaries;
    } else {
      ++nbGeneralIntegers;
    }
  }
}

void FactoredModel::addConstraintSizes() {
  visitConstraintKinds([this](const auto& rows) {
    for (const auto& row : rows) size += row.size();
  });
}

void FactoredModel::countConstraints(std::uint64_t& accumulator) const {
  visitConstraintKinds([&accumulator](const auto& rows) { accumulator += rows.size(); });
}

std::uint64_t FactoredModel::countRelations() const {
  std::uint64_t count = 0;
  visitRelationKinds([&count](const auto& relations) { count += relations.size(); });
  return count;
}

bool FactoredModel::isBinary(std::uint64_t v) const { return domain.isBinary(v); }

void FactoredModel::maxConstraintSupport(std::uint64_t& accumulator) const {
  visitConstraintKinds([&accumulator](const auto& rows) {
    for (const auto& row : rows) accumulator = std::max(accumulator, row.nbVariables());
  });
}

void FactoredModel::normalizeRelations() {
  // Only the relations are normalized; linear and quadratic rows keep
  // their form here.
  visitRelationKinds([this](auto& relations) {
    for (auto& relation : relations) relation.normalize(domain);
  });
}

namespace {

bool listed(const std::vector<std::vector<FactoredModel::RowOccurrence>>& lists, std::uint64_t v) {
  return v < lists.size() && !lists[v].empty();
}

}  // namespace

void FactoredModel::completeDefinedValues(std::vector<double>& point) {
  const std::uint64_t n = std::min<std::uint64_t>(nbVariables, relationOccurrences.size());
  for (std::uint64_t v = 0; v < n; ++v) {
    if (listed(linearEqOccurrences, v) || listed(linearIneqOccurrences, v) || listed(quadraticEqOccurrences, v) ||
        listed(quadraticIneqOccurrences, v)) {
      continue;
    }
    if (v < objectiveTermIndex.size() && objectiveTermIndex[v] != kAbsentIndex) continue;
    if (relationOccurrences[v].size() != 1) continue;
    const auto code = relationOccurrences[v][0].first;
    const auto i = relationOccurrences[v][0].second;
    auto compute = [&](auto& relations) {
      if (i < relations.size()) relations[i].computeValue(point, v, domain);
    };
    switch (static_cast<RelationKind>(code)) {
      case RelationKind::Unary:
        compute(unaryRelations);
        break;
      case RelationKind::Trigo:
        compute(trigoRelations);
        break;
      case RelationKind::OddPower:
        compute(oddPowerRelations);
        break;
      case RelationKind::Bilinear:
        compute(bilinearRelations);
        break;
      case RelationKind::Min:
        compute(minRelations);
        break;
      case RelationKind::Max:
        compute(maxRelations);
        break;
      case RelationKind::Piecewise:
        compute(piecewiseRelations);
        break;
      case RelationKind::Abs:
        compute(absRelations);
        break;
      case RelationKind::Product:
        compute(productRelations);
        break;
      case RelationKind::Comparison:
        compute(comparisonRelations);
        break;
    }
    const double lo = domain.lowerBounds[v];
    const double hi = domain.upperBounds[v];
    if (std::isnan(point[v]) || point[v] < lo) {
      point[v] = lo;
    } else if (point[v] > hi) {
      point[v] = hi;
    }
  }
}

void FactoredModel::inferIntegralityPass() {
  // Equalities and relations only: an inequality implies no integrality.
  for (SparseLinearEq& row : linearEqs) row.inferIntegrality(domain);
  visitRelationKinds([this](auto& relations) {
    for (auto& relation : relations) relation.inferIntegrality(domain);
  });
  for (SparseQuadraticEq& row : quadraticEqs) row.inferIntegrality(domain);
}

void FactoredModel::propagateSignsPass() {
  visitConstraintKinds([this](auto& rows) {
    for (auto& row : rows) row.propagateSigns(domain);
  });
}

void FactoredModel::recordStatistics(MinlpStatistics& statistics) const {
  auto& model = statistics.model;
  auto& variables = statistics.modelvar;
  auto& rows = statistics.modelctr;
  variables.nvar = static_cast<std::int64_t>(nbVariables);
  variables.ivar = static_cast<std::int64_t>(nbBinaries + nbGeneralIntegers);
  model.nz = static_cast<std::int64_t>(size);
  model.objquadsupp = static_cast<std::int64_t>(objective.nbQuadraticVariables);
  model.objlinsupp = static_cast<std::int64_t>(objective.nbVariables - objective.nbQuadraticVariables);
  rows.lineq = static_cast<std::int64_t>(linearEqs.size());
  rows.linineq = static_cast<std::int64_t>(linearIneqs.size());
  rows.quadeq = static_cast<std::int64_t>(quadraticEqs.size());
  rows.quadineq = static_cast<std::int64_t>(quadraticIneqs.size());
  rows.minmax = static_cast<std::int64_t>(minRelations.size() + maxRelations.size());
  rows.abs = static_cast<std::int64_t>(absRelations.size());
  rows.oddpow = static_cast<std::int64_t>(oddPowerRelations.size());
  rows.trigo = static_cast<std::int64_t>(trigoRelations.size());
  rows.bilin = static_cast<std::int64_t>(bilinearRelations.size());
  rows.product = static_cast<std::int64_t>(productRelations.size());
  rows.comp = static_cast<std::int64_t>(comparisonRelations.size());

  // The unary relations by the function they state, whichever way they are
  // stored, and the largest exponent of the powers.
  std::int64_t exps = 0, logs = 0, squares = 0, roots = 0, powers = 0;
  double largestExponent = 0.0;
  for (const UnaryRelation& r : unaryRelations) {
    const auto kind = static_cast<UnaryKind>(r.kind);
    if (kind == UnaryKind::Power) largestExponent = maxOrNaN(largestExponent, r.exponent);
    if ((kind == UnaryKind::Exp && !r.inverted) || (kind == UnaryKind::Log && r.inverted)) {
      ++exps;
    } else if ((kind == UnaryKind::Log && !r.inverted) || (kind == UnaryKind::Exp && r.inverted)) {
      ++logs;
    } else if ((kind == UnaryKind::Square && !r.inverted) || (kind == UnaryKind::Sqrt && r.inverted) ||
               (kind == UnaryKind::Power && r.isIntegerPower())) {
      ++squares;
    } else if ((kind == UnaryKind::Sqrt && !r.inverted) || (kind == UnaryKind::Square && r.inverted)) {
      ++roots;
    } else if (kind == UnaryKind::Power) {
      ++powers;
    }
  }
  for (const OddPowerRelation& r : oddPowerRelations) largestExponent = maxOrNaN(largestExponent, r.oddExponent());
  rows.exp = exps;
  rows.log = logs;
  rows.evenpow = squares;
  rows.sqrt = roots;
  rows.pow = powers;
  // A NaN or out-of-range exponent is recorded as 0 rather than converted
  // out of range.
  const bool representable = largestExponent >= -9.2e18 && largestExponent <= 9.2e18;
  rows.maxpow = representable ? static_cast<std::int64_t>(largestExponent) : 0;

  double span = 0.0;
  double integerSpan = 0.0;
  for (std::uint64_t v = 0; v < nbVariables; ++v) {
    const double lo = domain.lowerBounds[v];
    const double hi = domain.upperBounds[v];
    const double width = hi - lo;
    if (!std::isinf(width)) span += width;
    if (domain.integer[v]) integerSpan = maxOrNaN(integerSpan, maxOrNaN(-lo, hi));
  }
  variables.spanL1 = span;
  variables.intspanLinf = integerSpan;

  double quadraticSpan = objective.maxQuadraticVariableWidth(domain.lowerBounds, domain.upperBounds);
  std::int64_t quad2 = objective.nbQuadraticVariables == 2 ? 1 : 0;
  std::int64_t quad3 = objective.nbQuadraticVariables == 3 ? 1 : 0;
  auto quadraticRow = [&](const SparseQuadraticFunction& f) {
    quadraticSpan = maxOrNaN(quadraticSpan, f.maxQuadraticVariableWidth(domain.lowerBounds, domain.upperBounds));
    quad2 += f.nbQuadraticVariables == 2 ? 1 : 0;
    quad3 += f.nbQuadraticVariables == 3 ? 1 : 0;
  };
  for (const SparseQuadraticEq& row : quadraticEqs) quadraticRow(row);
  for (const SparseQuadraticIneq& row : quadraticIneqs) quadraticRow(row);
  variables.quadspanLinf = quadraticSpan;

  std::uint64_t support = 0;
  maxConstraintSupport(support);
  model.maxctrsupp = static_cast<std::int64_t>(support);

  variables.iivar += std::count(impliedInteger.begin(), impliedInteger.end(), true);
  rows.div += std::count(domain.nonzero.begin(), domain.nonzero.end(), true);
  model.quad2 += quad2;
  model.quad3 += quad3;
}

}  // namespace vorlan
