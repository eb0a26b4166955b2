// The indexes a factored model derives from its rows: which rows have an
// integral activity, where each variable occurs (linear and quadratic rows,
// relations, the objective), the prepared form and the curvature range of
// every quadratic function, the rows that are sets of binary literals, the
// bounds a binary variable's value implies through two-variable
// inequalities, and the lock counts of the variables.
//
// Every index is rebuilt from scratch in one pass over the rows, never
// maintained incrementally: presolve edits the rows freely and calls the
// builders again (rebuildIndices, finalize, or one builder alone). The
// builders read the rows as they are; the quadratic occurrence lists and
// the objective index read the derived variable lists of the quadratic
// functions, so those must be prepared first (rebuildIndices does that).
// Entries naming a variable beyond nbVariables are skipped rather than
// written out of range.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/minlp/relaxations/EigenSolver.h"

namespace vorlan {

namespace {
namespace model_indexes {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A quadratic row seen as its function (the rows derive from it).
const SparseQuadraticFunction& functionOf(const SparseQuadraticConstraint& row) { return row; }
SparseQuadraticFunction& functionOf(SparseQuadraticConstraint& row) { return row; }

// Empties `lists` and gives each of the n variables an empty list, keeping
// the lists' storage for the refill.
template <class Entry>
void resetLists(std::vector<std::vector<Entry>>& lists, std::uint64_t n) {
  lists.resize(n);
  for (auto& list : lists) list.clear();
}

template <class Row>
void linearOccurrences(const std::vector<Row>& rows, std::uint64_t nbVariables,
                       std::vector<std::vector<FactoredModel::RowOccurrence>>& lists) {
  resetLists(lists, nbVariables);
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    const SparseLinearFunction& f = rows[i];
    for (std::uint64_t j = 0; j < f.indices.size(); ++j) {
      if (f.indices[j] < nbVariables) lists[f.indices[j]].emplace_back(i, j);
    }
  }
}

// The lists by position in each function's variable list, and the flag of
// the variables that sit in no quadratic term of any row of the kind.
template <class Row>
void quadraticOccurrences(const std::vector<Row>& rows, std::uint64_t nbVariables,
                          std::vector<std::vector<FactoredModel::RowOccurrence>>& lists,
                          std::vector<bool>& linearOnly) {
  resetLists(lists, nbVariables);
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    const SparseQuadraticFunction& f = functionOf(rows[i]);
    for (std::uint64_t j = 0; j < f.nbVariables; ++j) {
      if (f.variables[j] < nbVariables) lists[f.variables[j]].emplace_back(i, j);
    }
  }
  linearOnly.assign(nbVariables, true);
  for (std::uint64_t v = 0; v < nbVariables; ++v) {
    for (const auto& [i, j] : lists[v]) {
      if (j < functionOf(rows[i]).nbQuadraticVariables) {
        linearOnly[v] = false;
        break;
      }
    }
  }
}

// The smallest, and unless `smallestOnly` the largest, eigenvalue of the
// function's quadratic form, stored and marked known whatever the solver
// answered (NaN once it was stopped).
void storeCurvature(EigenSolver& solver, SparseQuadraticFunction& f, bool smallestOnly) {
  if (f.eigenvaluesKnown) return;
  f.minEigenvalue = solver.smallestEigenvalue(f.quadFirst, f.quadSecond, f.quadCoefficients);
  f.maxEigenvalue =
      smallestOnly ? kNaN : -solver.smallestEigenvalue(f.quadFirst, f.quadSecond, f.quadCoefficients, -1.0);
  f.eigenvaluesKnown = true;
}

// The literals of a row whose every term is +-1 times a binary variable,
// with the number of complemented ones; false for any other row.
bool binaryLiterals(const SparseLinearFunction& f, const FactoredDomain& domain,
                    std::vector<BinaryLiteral>& literals, std::uint64_t& complemented) {
  literals.clear();
  complemented = 0;
  if (f.indices.size() < 2) return false;
  for (std::uint64_t t = 0; t < f.indices.size(); ++t) {
    const double a = f.coefficients[t];
    const std::uint64_t v = f.indices[t];
    if ((a != 1.0 && a != -1.0) || v >= domain.nbVariables() || !domain.isBinary(v)) return false;
    literals.emplace_back(v, a == -1.0);
    if (a == -1.0) ++complemented;
  }
  return true;
}

bool usableCoefficient(double a) { return a != 0.0 && std::isfinite(a); }

// The code of each relation kind in the occurrence lists.
template <class Relation>
constexpr RelationKind kindOf() {
  if constexpr (std::is_same_v<Relation, MinRelation>) return RelationKind::Min;
  if constexpr (std::is_same_v<Relation, MaxRelation>) return RelationKind::Max;
  if constexpr (std::is_same_v<Relation, PiecewiseRelation>) return RelationKind::Piecewise;
  if constexpr (std::is_same_v<Relation, ComparisonRelation>) return RelationKind::Comparison;
  if constexpr (std::is_same_v<Relation, AbsRelation>) return RelationKind::Abs;
  if constexpr (std::is_same_v<Relation, UnaryRelation>) return RelationKind::Unary;
  if constexpr (std::is_same_v<Relation, TrigoRelation>) return RelationKind::Trigo;
  if constexpr (std::is_same_v<Relation, OddPowerRelation>) return RelationKind::OddPower;
  if constexpr (std::is_same_v<Relation, ProductRelation>) return RelationKind::Product;
  if constexpr (std::is_same_v<Relation, BilinearRelation>) return RelationKind::Bilinear;
}

// The variables of a relation in the order their occurrences are listed:
// min and max the result, then the operands; bilinear x, y, then z; the
// two-variable relations their argument, then their result.
template <class Relation, class Emit>
void forEachRelationVariable(const Relation& r, Emit&& emit) {
  if constexpr (std::is_same_v<Relation, MinRelation> || std::is_same_v<Relation, MaxRelation>) {
    emit(r.result);
    for (const std::uint64_t v : r.operands) emit(v);
  } else if constexpr (std::is_same_v<Relation, BilinearRelation>) {
    emit(r.factor1);
    emit(r.factor2);
    emit(r.result);
  } else {
    emit(r.argument);
    emit(r.result);
  }
}

// A double as a sort key that orders totally: NaN after every number (all
// NaNs equal), so that a NaN exponent or constant cannot break the sort.
std::pair<bool, double> totalKey(double x) { return std::isnan(x) ? std::pair(true, 0.0) : std::pair(false, x); }

// Orders a relation kind by its key. Stable, so that relations with equal
// keys keep their order and a finalized copy lists them as its source does.
template <class Relation, class Key>
void sortBy(std::vector<Relation>& relations, Key&& key) {
  std::stable_sort(relations.begin(), relations.end(),
            [&key](const Relation& a, const Relation& b) { return key(a) < key(b); });
}

}  // namespace model_indexes
}  // namespace

void FactoredModel::computeIntegralLinearEqs() {
  integralLinearEqs.assign(linearEqs.size(), false);
  for (std::uint64_t i = 0; i < linearEqs.size(); ++i) integralLinearEqs[i] = linearEqs[i].hasIntegralActivity(domain);
}

void FactoredModel::computeIntegralLinearIneqs() {
  integralLinearIneqs.assign(linearIneqs.size(), false);
  for (std::uint64_t i = 0; i < linearIneqs.size(); ++i) {
    integralLinearIneqs[i] = linearIneqs[i].hasIntegralActivity(domain);
  }
}

void FactoredModel::computeIntegralQuadraticEqs() {
  integralQuadraticEqs.assign(quadraticEqs.size(), false);
  for (std::uint64_t i = 0; i < quadraticEqs.size(); ++i) {
    integralQuadraticEqs[i] = model_indexes::functionOf(quadraticEqs[i]).isIntegral(domain.integer, true);
  }
}

void FactoredModel::computeIntegralQuadraticIneqs() {
  integralQuadraticIneqs.assign(quadraticIneqs.size(), false);
  for (std::uint64_t i = 0; i < quadraticIneqs.size(); ++i) {
    integralQuadraticIneqs[i] = model_indexes::functionOf(quadraticIneqs[i]).isIntegral(domain.integer, true);
  }
}

void FactoredModel::buildLinearOccurrences() {
  model_indexes::linearOccurrences(linearEqs, nbVariables, linearEqOccurrences);
  model_indexes::linearOccurrences(linearIneqs, nbVariables, linearIneqOccurrences);
}

void FactoredModel::buildQuadraticOccurrences() {
  model_indexes::quadraticOccurrences(quadraticEqs, nbVariables, quadraticEqOccurrences, linearInQuadraticEqs);
  model_indexes::quadraticOccurrences(quadraticIneqs, nbVariables, quadraticIneqOccurrences, linearInQuadraticIneqs);
}

void FactoredModel::indexObjectiveTerms() {
  objectiveTermIndex.assign(nbVariables, kAbsentIndex);
  for (std::uint64_t j = 0; j < objective.nbVariables; ++j) {
    const std::uint64_t v = objective.variables[j];
    if (v < nbVariables) objectiveTermIndex[v] = static_cast<std::int64_t>(j);
  }
}

void FactoredModel::prepareQuadraticFunctions() {
  // One pair of work vectors for every function: prepare() hands the
  // position map back with its entries at kNoPosition again.
  std::uint64_t longest = objective.nbQuadratic;
  for (const auto& row : quadraticEqs) longest = std::max(longest, model_indexes::functionOf(row).nbQuadratic);
  for (const auto& row : quadraticIneqs) longest = std::max(longest, model_indexes::functionOf(row).nbQuadratic);
  std::vector<std::uint64_t> sortSpace(longest);
  std::vector<std::uint64_t> positionMap(nbVariables, SparseQuadraticFunction::kNoPosition);
  auto prepare = [&](SparseQuadraticFunction& f) {
    if (!f.prepared) f.prepare(sortSpace, positionMap);
  };
  prepare(objective);
  for (auto& row : quadraticEqs) prepare(model_indexes::functionOf(row));
  for (auto& row : quadraticIneqs) prepare(model_indexes::functionOf(row));
}

void FactoredModel::computeCurvatures() {
  EigenSolver solver(nbVariables);
  StopCallback<Stoppable> forwardStop(&solver, this);
  model_indexes::storeCurvature(solver, objective, false);
  for (auto& row : quadraticEqs) model_indexes::storeCurvature(solver, model_indexes::functionOf(row), false);
  // Only the smallest eigenvalue decides whether f(x) <= 0 is convex.
  for (auto& row : quadraticIneqs) model_indexes::storeCurvature(solver, model_indexes::functionOf(row), true);
}

void FactoredModel::indexRelations() {
  using model_indexes::sortBy;
  // Sorting moves relations: their indices change here and only here.
  // Min, max and piecewise relations keep their order.
  using model_indexes::totalKey;
  sortBy(unaryRelations, [](const UnaryRelation& r) { return std::tuple(r.argument, r.kind, totalKey(r.exponent)); });
  sortBy(trigoRelations, [](const TrigoRelation& r) { return std::pair(r.argument, r.kind); });
  // The product's first variable is the smaller one.
  sortBy(productRelations, [](const ProductRelation& r) { return r.argument; });
  sortBy(oddPowerRelations, [](const OddPowerRelation& r) { return std::pair(r.argument, r.halfExponent); });
  sortBy(bilinearRelations, [](const BilinearRelation& r) { return std::pair(r.factor1, r.factor2); });
  sortBy(comparisonRelations,
         [](const ComparisonRelation& r) { return std::tuple(r.argument, r.kind, totalKey(r.threshold)); });
  sortBy(absRelations, [](const AbsRelation& r) { return r.argument; });

  model_indexes::resetLists(relationOccurrences, nbVariables);
  visitRelationKinds([this](const auto& relations) {
    using Relation = std::decay_t<decltype(relations[0])>;
    constexpr auto code = static_cast<std::int16_t>(model_indexes::kindOf<Relation>());
    for (std::uint64_t i = 0; i < relations.size(); ++i) {
      model_indexes::forEachRelationVariable(relations[i], [&](std::uint64_t v) {
        if (v < nbVariables) relationOccurrences[v].emplace_back(code, i);
      });
    }
  });
}

std::unique_ptr<BinaryRowIndex> FactoredModel::buildLinearIndex() const {
  auto index = std::make_unique<BinaryRowIndex>();
  std::vector<BinaryLiteral> literals;
  std::uint64_t k = 0;
  // The literal sum of a row is its terms plus k, the number of
  // complemented literals.
  for (std::uint64_t i = 0; i < linearEqs.size(); ++i) {
    const SparseLinearEq& row = linearEqs[i];
    if (!model_indexes::binaryLiterals(row, domain, literals, k)) continue;
    const double d = static_cast<double>(k) - row.constant;  // the literal sum the row asks for
    if (d == 1.0) {
      index->addRow(literals, false).source = {i, false};
    } else if (d == static_cast<double>(literals.size() - 1)) {
      // Exactly one literal is false: exactly one of the complements is true.
      for (auto& literal : literals) literal.second = !literal.second;
      index->addRow(literals, false).source = {i, false};
    }
  }
  for (std::uint64_t i = 0; i < linearIneqs.size(); ++i) {
    const SparseLinearIneq& row = linearIneqs[i];
    if (!model_indexes::binaryLiterals(row, domain, literals, k)) continue;
    if (row.constant == static_cast<double>(k) - 1.0) index->addRow(literals, true).source = {i, true};
  }
  return index;
}

std::unique_ptr<ImplicationTable> FactoredModel::buildImplicationTable() const {
  auto table = std::make_unique<ImplicationTable>();
  table->zeroOffsets.assign(1, 0);
  table->oneOffsets.assign(1, 0);
  table->zeroOffsets.reserve(nbVariables + 1);
  table->oneOffsets.reserve(nbVariables + 1);
  for (std::uint64_t c = 0; c < nbVariables; ++c) {
    if (domain.isBinary(c) && c < linearIneqOccurrences.size()) {
      for (const auto& [i, p] : linearIneqOccurrences[c]) {
        if (i >= linearIneqs.size()) continue;  // lists older than the rows
        const SparseLinearIneq& row = linearIneqs[i];
        if (row.indices.size() != 2 || p > 1) continue;
        const double l = row.coefficients[p];
        const std::uint64_t y = row.indices[1 - p];
        const double v = row.coefficients[1 - p];
        if (!model_indexes::usableCoefficient(l) || !model_indexes::usableCoefficient(v)) continue;
        if (y >= nbVariables || domain.isBinary(y) || domain.isFixed(y)) continue;
        // l*c + v*y + g <= 0 with c = b: v*y <= -g - l*b.
        for (int b = 0; b < 2; ++b) {
          const double r = (-row.constant - l * b) / v;
          Implication entry{c, y, domain.lowerBounds[y], domain.upperBounds[y]};
          if (v < 0.0) {
            entry.lower = std::max(entry.lower, r);
          } else {
            entry.upper = std::min(entry.upper, r);
          }
          (b == 0 ? table->zeroEntries : table->oneEntries).push_back(entry);
        }
      }
    }
    table->zeroOffsets.push_back(static_cast<std::int32_t>(table->zeroEntries.size()));
    table->oneOffsets.push_back(static_cast<std::int32_t>(table->oneEntries.size()));
  }
  return table;
}

FactoredModel::LockCounts FactoredModel::countLocks() const {
  LockCounts locks{std::vector<std::int32_t>(nbVariables, 0), std::vector<std::int32_t>(nbVariables, 0)};
  auto& [downLocks, upLocks] = locks;
  for (const SparseLinearEq& row : linearEqs) {
    for (std::uint64_t v : row.indices) {
      if (v >= nbVariables) continue;
      ++downLocks[v];
      ++upLocks[v];
    }
  }
  for (const SparseLinearIneq& row : linearIneqs) {
    for (std::uint64_t t = 0; t < row.indices.size(); ++t) {
      const std::uint64_t v = row.indices[t];
      if (v >= nbVariables) continue;
      if (row.coefficients[t] > 0.0) ++upLocks[v];
      if (row.coefficients[t] < 0.0) ++downLocks[v];
    }
  }
  return locks;
}

}  // namespace vorlan
