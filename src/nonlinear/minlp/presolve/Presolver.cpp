#include "nonlinear/minlp/presolve/Presolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "presolve/Interval.h"

namespace vorlan {

namespace {

using Lists = std::vector<std::vector<FactoredModel::RowOccurrence>>;

void resetLists(Lists& lists, std::uint64_t n) {
  lists.resize(n);
  for (auto& list : lists) list.clear();
}

// Per variable, (row, term position) in row order, then term order.
template <class Row>
void indexLinearRows(const std::vector<Row>& rows, std::uint64_t n, Lists& lists) {
  resetLists(lists, n);
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    const SparseLinearFunction& f = rows[i];
    for (std::uint64_t j = 0; j < f.indices.size(); ++j) {
      if (f.indices[j] < n) lists[f.indices[j]].emplace_back(i, j);
    }
  }
}

// Per variable, (row, position in the function's variable list), and the
// bit of the variables that sit in no quadratic term of any row.
template <class Row>
void indexQuadraticRows(const std::vector<Row>& rows, std::uint64_t n, Lists& lists, std::vector<bool>& onlyLinear) {
  resetLists(lists, n);
  onlyLinear.assign(n, true);
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    const SparseQuadraticFunction& f = rows[i];
    for (std::uint64_t j = 0; j < f.nbVariables; ++j) {
      const std::uint64_t v = f.variables[j];
      if (v >= n) continue;
      lists[v].emplace_back(i, j);
      if (j < f.nbQuadraticVariables) onlyLinear[v] = false;
    }
  }
}

bool hasOccurrence(const auto& lists, std::uint64_t v) { return v < lists.size() && !lists[v].empty(); }

bool inside(double value, double lo, double hi) { return lo <= value && value <= hi; }

}  // namespace

const PresolveActionFactories& standardPresolveActions() {
  static const PresolveActionFactories table = [] {
    PresolveActionFactories factories;
    registerPresolveActions(factories);
    return factories;
  }();
  return table;
}

std::unique_ptr<PresolvePlan> PresolvePlan::clone() const {
  auto copy = std::make_unique<PresolvePlan>();
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (slots[s]) copy->slots[s] = slots[s]->clone();
  }
  return copy;
}

Presolver::Presolver(FactoredModel& model, PresolvePlan& plan, PostsolveStack& postsolve, RandomGenerator& random,
                     MinlpStatistics& statistics, const PresolveActionFactories& factories)
    : model(model), plan(plan), postsolve(postsolve), random(random), statistics(statistics), factories(factories) {}

void Presolver::refreshIndexes() {
  if (!objectivePositionsValid) {
    model.indexObjectiveTerms();
    objectivePositionsValid = true;
  }
  if (!relationIndexValid) {
    model.indexRelations();
    relationIndexValid = true;
  }
  buildLinearEqualityIndex();
  if (!linearInequalityIndexValid) {
    indexLinearRows(model.linearIneqs, model.nbVariables, model.linearIneqOccurrences);
    linearInequalityIndexValid = true;
  }
  if (!quadraticEqualityIndexValid) {
    indexQuadraticRows(model.quadraticEqs, model.nbVariables, model.quadraticEqOccurrences,
                       model.linearInQuadraticEqs);
    quadraticEqualityIndexValid = true;
  }
  if (!quadraticInequalityIndexValid) {
    indexQuadraticRows(model.quadraticIneqs, model.nbVariables, model.quadraticIneqOccurrences,
                       model.linearInQuadraticIneqs);
    quadraticInequalityIndexValid = true;
  }
}

void Presolver::buildLinearEqualityIndex() {
  if (linearEqualityIndexValid) return;
  indexLinearRows(model.linearEqs, model.nbVariables, model.linearEqOccurrences);
  linearEqualityIndexValid = true;
}

void Presolver::cleanUp() {
  if (factories.cleanUp) factories.cleanUp(*this);
}

void Presolver::invalidateIndexes() noexcept {
  objectivePositionsValid = false;
  relationIndexValid = false;
  linearEqualityIndexValid = false;
  linearInequalityIndexValid = false;
  quadraticEqualityIndexValid = false;
  quadraticInequalityIndexValid = false;
}

void Presolver::prepareNewVariable() {
  postsolve.push(std::make_unique<NewVariableCleaner>(model.nbVariables));
  determined.push_back(false);
  for (PresolveAction* action : running) action->onNewVariable(model);
  invalidateIndexes();
}

std::uint64_t Presolver::addBinaryVariable() {
  prepareNewVariable();
  return model.addIntVariable(0.0, 1.0);
}

std::uint64_t Presolver::addIntegerVariable() {
  prepareNewVariable();
  return model.addIntVariable(-1e15, 1e15);
}

void Presolver::restrictToTwoValues(std::uint64_t x, double a, double b) {
  FactoredDomain& domain = model.domain;
  if (a == b) {
    domain.tighten(x, a, a);
    return;
  }
  const double lo = domain.lowerBounds[x];
  const double hi = domain.upperBounds[x];
  const bool aIn = inside(a, lo, hi);
  const bool bIn = inside(b, lo, hi);
  if (aIn && bIn) {
    if (isIntegerValue(a) && isIntegerValue(b)) {
      domain.integer[x] = true;
      model.impliedInteger[x] = true;
    }
    domain.tighten(x, std::min(a, b), std::max(a, b));
    const std::uint64_t z = addBinaryVariable();
    // z = 0 gives x = a, z = 1 gives x = b.
    model.addLinearEq2(1.0, x, a - b, z, -a);
    linearEqualityIndexValid = false;
    return;
  }
  const double value = aIn ? a : b;
  if (isIntegerValue(value)) domain.integer[x] = true;
  // With neither value inside, this empties the domain.
  domain.tighten(x, value, value);
}

void Presolver::addValueDisjunction(std::uint64_t i, double x, std::uint64_t j, double y) {
  FactoredDomain& domain = model.domain;
  const bool xIn = inside(x, domain.lowerBounds[i], domain.upperBounds[i]);
  const bool yIn = inside(y, domain.lowerBounds[j], domain.upperBounds[j]);
  if (xIn && yIn) {
    const std::uint64_t r = addBinaryVariable();
    const std::uint64_t s = addBinaryVariable();
    addComparisonRelation(r, i, ComparisonRelation::kEqual, x);
    addComparisonRelation(s, j, ComparisonRelation::kEqual, y);
    // r + s >= 1.
    model.addLinearIneq2(-1.0, r, -1.0, s, 1.0);
    linearInequalityIndexValid = false;
  } else if (yIn) {
    domain.tighten(j, y, y);
  } else if (xIn) {
    domain.tighten(i, x, x);
  } else {
    domain.consistent = false;
  }
}

void Presolver::addComparisonRelation(std::uint64_t z, std::uint64_t x, std::uint16_t kind, double value) {
  model.addComparisonRelation(z, x, kind, value);
  relationIndexValid = false;
}

void Presolver::resolveSelfComparison(std::uint64_t relation) {
  ComparisonRelation& r = model.comparisonRelations[relation];
  const std::uint64_t z = r.argument;
  const double v = r.threshold;
  // The value z must take, NaN when both values satisfy z = (z op v),
  // +infinity when neither does.
  double fixed = std::numeric_limits<double>::quiet_NaN();
  switch (r.kind) {
    case ComparisonRelation::kGreaterEqual:
      if (v > 1.0) fixed = 0.0;
      if (v <= 0.0) fixed = 1.0;
      break;
    case ComparisonRelation::kLessEqual:
      if (v >= 1.0) {
        fixed = 1.0;
      } else if (v < 0.0) {
        fixed = 0.0;
      } else if (v >= 0.0) {
        fixed = std::numeric_limits<double>::infinity();
      }
      break;
    case ComparisonRelation::kEqual:
      if (v == 0.0) {
        fixed = std::numeric_limits<double>::infinity();
      } else if (v != 1.0) {
        fixed = 0.0;
      }
      break;
    default: break;
  }
  if (std::isinf(fixed)) {
    model.domain.consistent = false;
  } else if (!std::isnan(fixed)) {
    model.domain.tighten(z, fixed, fixed);
  }
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
}

bool Presolver::isVariableUnused(std::uint64_t v) const {
  if (v < model.objectiveTermIndex.size() && model.objectiveTermIndex[v] != FactoredModel::kAbsentIndex) return false;
  return !hasOccurrence(model.linearEqOccurrences, v) && !hasOccurrence(model.linearIneqOccurrences, v) &&
         !hasOccurrence(model.quadraticEqOccurrences, v) && !hasOccurrence(model.quadraticIneqOccurrences, v) &&
         !hasOccurrence(model.relationOccurrences, v);
}

}  // namespace vorlan
