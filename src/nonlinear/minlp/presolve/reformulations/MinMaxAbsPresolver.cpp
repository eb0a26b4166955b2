// The min, max and abs presolver.
#include "nonlinear/minlp/presolve/reformulations/MinMaxAbsPresolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/tightening/DualTighteningStructure.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace min_max_abs {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Combines a use of direction `use` into `code`.
void impose(std::uint16_t& code, std::uint16_t use) {
  if (code == VariableLockAnalysis::kNoLock) {
    code = use;
  } else if (code != use) {
    code = VariableLockAnalysis::kLockedBoth;
  }
}

void imposeCoefficient(std::uint16_t& code, double a) {
  if (a > 0.0) {
    impose(code, VariableLockAnalysis::kLockedUp);
  } else if (a < 0.0) {
    impose(code, VariableLockAnalysis::kLockedDown);
  } else if (std::isnan(a)) {
    code = VariableLockAnalysis::kLockedBoth;
  }
}

// min and max that let a NaN through.
double minOrNaN(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? std::nan("") : std::min(a, b); }
double maxOrNaN(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? std::nan("") : std::max(a, b); }

bool isIntegral(double c) { return std::isfinite(c) && c == std::floor(c); }

template <class Relation>
bool operandsIntegral(const FactoredModel& model, const Relation& relation) {
  for (const std::uint64_t v : relation.operands) {
    if (!model.domain.integer[v]) return false;
  }
  return true;
}

}  // namespace min_max_abs

std::uint16_t rowLockCode(const FactoredModel& model, std::uint64_t v) {
  using min_max_abs::imposeCoefficient;
  if (v < model.linearEqOccurrences.size() && !model.linearEqOccurrences[v].empty()) {
    return VariableLockAnalysis::kLockedBoth;
  }
  if (v < model.quadraticEqOccurrences.size() && !model.quadraticEqOccurrences[v].empty()) {
    return VariableLockAnalysis::kLockedBoth;
  }
  std::uint16_t code = VariableLockAnalysis::kNoLock;
  if (v < model.linearIneqOccurrences.size()) {
    for (const auto& [row, position] : model.linearIneqOccurrences[v]) {
      const SparseLinearIneq& r = model.linearIneqs[row];
      if (std::isnan(r.constant)) continue;
      imposeCoefficient(code, position < r.indices.size() && r.indices[position] == v ? r.coefficients[position]
                                                                                       : std::nan(""));
    }
  }
  if (v < model.quadraticIneqOccurrences.size()) {
    for (const auto& occurrence : model.quadraticIneqOccurrences[v]) {
      const SparseQuadraticFunction& f = model.quadraticIneqs[occurrence.first];
      if (std::isnan(f.constant)) continue;
      for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
        if (f.quadFirst[t] == v || f.quadSecond[t] == v) return VariableLockAnalysis::kLockedBoth;
      }
      for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
        if (f.linearVariables[t] == v) imposeCoefficient(code, f.linearCoefficients[t]);
      }
    }
  }
  return code;
}

std::uint16_t lockCode(const FactoredModel& model, std::uint64_t v) {
  std::uint16_t code = rowLockCode(model, v);
  const SparseQuadraticFunction& f = model.objective;
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    if (f.quadFirst[t] == v || f.quadSecond[t] == v) return VariableLockAnalysis::kLockedBoth;
  }
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    if (f.linearVariables[t] == v) min_max_abs::imposeCoefficient(code, f.linearCoefficients[t]);
  }
  return code;
}

std::vector<bool> objectiveVariables(const FactoredModel& model) {
  std::vector<bool> used(model.nbVariables, false);
  const SparseQuadraticFunction& f = model.objective;
  const auto mark = [&used](std::uint64_t v) {
    if (v < used.size()) used[v] = true;
  };
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) mark(f.linearVariables[t]);
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    mark(f.quadFirst[t]);
    mark(f.quadSecond[t]);
  }
  return used;
}

void markDetermined(Presolver& presolver, std::uint64_t v) {
  std::vector<bool>& determined = presolver.determined;
  if (determined.size() < presolver.model.nbVariables) determined.resize(presolver.model.nbVariables, false);
  determined[v] = true;
}

void MinMaxAbsPresolver::apply(Presolver& presolver, int) {
  presolver.refreshIndexes();
  FactoredModel& model = presolver.model;
  for (std::uint64_t k = 0; k < model.absRelations.size(); ++k) presolveAbs(presolver, k);
  for (std::uint64_t k = 0; k < model.minRelations.size(); ++k) presolveMin(presolver, k);
  for (std::uint64_t k = 0; k < model.maxRelations.size(); ++k) presolveMax(presolver, k);
}

void MinMaxAbsPresolver::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.nmma += static_cast<std::int64_t>(reductions);
}

namespace min_max_abs {

// Whether the inequality is a floor of the linear objective that its known
// lower bound already states: its terms those of the objective times one
// negative factor, so that it reads objective >= L, with L at most the
// domain's objective lower bound. The presolve of the graph states the
// bounds it learns of an expression as constraints, the objective's among
// them (total >= 0 where total holds P (max(load) - min(load)), which its
// bounds know to be nonnegative), and the extraction writes such a
// constraint as a row beside the bound it also keeps.
bool isStatedObjectiveFloor(const FactoredModel& model, const SparseLinearIneq& row) {
  const SparseQuadraticFunction& f = model.objective;
  if (f.nbQuadratic != 0 || row.nbTerms == 0 || row.nbTerms != f.nbLinear || !std::isfinite(row.constant)) {
    return false;
  }
  double factor = 0.0;
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    const std::uint64_t v = f.linearVariables[t];
    const double a = f.linearCoefficients[t];
    const auto at = std::lower_bound(row.indices.begin(), row.indices.end(), v);
    if (at == row.indices.end() || *at != v || a == 0.0) return false;
    const double r = row.coefficients[static_cast<std::size_t>(at - row.indices.begin())] / a;
    if (t == 0) factor = r;
    if (!(factor < 0.0) || std::fabs(r - factor) > 1e-12 * std::fabs(factor)) return false;
  }
  // factor S + c <= 0 reads S >= -c / factor.
  const double floor = -row.constant / factor + f.constant;
  const double known = model.domain.objectiveLowerBound;
  return std::isfinite(floor) && std::isfinite(known) && floor <= known + 1e-9 * std::max(1.0, std::fabs(known));
}

}  // namespace min_max_abs

// The lock of v over the rows and the objective, the objective floors its
// lower bound states left out, as the bound itself is: moving v the way
// the objective gains lowers the objective, which such a row bounds from
// below. The rows written with v's move are a relaxation of the relation
// whatever the floor says (its points keep z on the near side of every
// operand), and keep its optimum as the model's own bound does. With the
// floor total >= 0 of the spread P (max(load) - min(load)) counted, the
// min and the max of the loads were kept, and their big-Ms kept the
// library's MIP of a facility program of 35 sites from the claims.
bool MinMaxAbsPresolver::isRelaxable(const FactoredModel& model, std::uint64_t v, std::uint16_t code) {
  if (v >= model.relationOccurrences.size() || model.relationOccurrences[v].size() != 1) return false;
  if (lockCode(model, v) == code) return true;
  if (v >= model.linearIneqOccurrences.size()) return false;
  if (v < model.linearEqOccurrences.size() && !model.linearEqOccurrences[v].empty()) return false;
  if (v < model.quadraticEqOccurrences.size() && !model.quadraticEqOccurrences[v].empty()) return false;
  if (v < model.quadraticIneqOccurrences.size() && !model.quadraticIneqOccurrences[v].empty()) return false;
  std::uint16_t kept = VariableLockAnalysis::kNoLock;
  bool floors = false;
  for (const auto& [row, position] : model.linearIneqOccurrences[v]) {
    const SparseLinearIneq& r = model.linearIneqs[row];
    if (std::isnan(r.constant)) continue;
    if (min_max_abs::isStatedObjectiveFloor(model, r)) {
      floors = true;
      continue;
    }
    min_max_abs::imposeCoefficient(kept, position < r.indices.size() && r.indices[position] == v
                                             ? r.coefficients[position]
                                             : std::nan(""));
  }
  if (!floors) return false;
  const SparseQuadraticFunction& f = model.objective;
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    if (f.linearVariables[t] == v) min_max_abs::imposeCoefficient(kept, f.linearCoefficients[t]);
  }
  return kept == code;
}

void MinMaxAbsPresolver::presolveAbs(Presolver& presolver, std::uint64_t index) {
  FactoredModel& model = presolver.model;
  AbsRelation& r = model.absRelations[index];
  if (r.argument == kDeletedIndex || r.result == kDeletedIndex) return;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  const FactoredDomain& d = model.domain;
  if (d.lowerBounds[x] >= 0.0) {
    model.addLinearEq2(1.0, y, -1.0, x, 0.0);
    presolver.linearEqualityIndexValid = false;
  } else if (d.upperBounds[x] <= 0.0) {
    model.addLinearEq2(1.0, y, 1.0, x, 0.0);
    presolver.linearEqualityIndexValid = false;
  } else if (isRelaxable(model, y, VariableLockAnalysis::kLockedUp) && d.lowerBounds[y] == 0.0 &&
             (!d.integer[y] || d.integer[x])) {
    // y >= x and y >= -x; y moves back down onto |x| in the postsolve.
    presolver.postsolve.push(
        std::make_unique<PivotAbs>(x, y, false, d.lowerBounds[y], d.upperBounds[y], d.integer[y]));
    markDetermined(presolver, y);
    model.addLinearIneq2(-1.0, y, 1.0, x, 0.0);
    model.addLinearIneq2(-1.0, y, -1.0, x, 0.0);
    presolver.linearInequalityIndexValid = false;
  } else {
    return;
  }
  presolver.relationIndexValid = false;
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
  ++reductions;
}

void MinMaxAbsPresolver::presolveMin(Presolver& presolver, std::uint64_t index) {
  using min_max_abs::minOrNaN;
  FactoredModel& model = presolver.model;
  MinRelation& r = model.minRelations[index];
  if (r.result == kDeletedIndex || std::isnan(r.constant)) return;
  const FactoredDomain& d = model.domain;
  const std::uint64_t z = r.result;
  double b = r.constant;
  bool selfOperand = false;
  for (const std::uint64_t x : r.operands) {
    if (x == z) {
      selfOperand = true;
      break;
    }
    b = minOrNaN(b, d.upperBounds[x]);
  }
  bool relax = selfOperand;
  if (!relax && isRelaxable(model, z, VariableLockAnalysis::kLockedDown) && b <= d.upperBounds[z]) {
    // The recomputed minimum must be a value z may take.
    const bool integral = !d.integer[z] || (min_max_abs::operandsIntegral(model, r) &&
                                            (!r.hasConstant() || min_max_abs::isIntegral(r.constant)));
    if (integral && !r.operands.empty()) {
      relax = true;
      presolver.postsolve.push(std::make_unique<PivotMin>(r));
      markDetermined(presolver, z);
    }
  }
  if (relax) {
    // z <= every operand and z <= c.
    for (const std::uint64_t x : r.operands) {
      if (x != z) model.addLinearIneq2(1.0, z, -1.0, x, 0.0);
    }
    presolver.linearInequalityIndexValid = false;
    if (r.hasConstant()) model.domain.tightenUpper(z, r.constant);
    presolver.relationIndexValid = false;
    r.result = kDeletedIndex;
    r.constant = std::nan("");
    ++reductions;
    return;
  }
  removeDominatedMinArguments(presolver, r);
  if (r.operands.empty()) {
    model.domain.tighten(z, r.constant, r.constant);
  } else if (r.operands.size() == 1) {
    const std::uint64_t x = r.operands.front();
    if (r.constant >= d.upperBounds[x]) {
      model.addLinearEq2(1.0, z, -1.0, x, 0.0);
      presolver.linearEqualityIndexValid = false;
    } else if (d.lowerBounds[x] >= r.constant) {
      model.domain.tighten(z, r.constant, r.constant);
    } else {
      return;
    }
  } else {
    return;
  }
  presolver.relationIndexValid = false;
  r.result = kDeletedIndex;
  r.constant = std::nan("");
  ++reductions;
}

void MinMaxAbsPresolver::presolveMax(Presolver& presolver, std::uint64_t index) {
  using min_max_abs::maxOrNaN;
  FactoredModel& model = presolver.model;
  MaxRelation& r = model.maxRelations[index];
  if (r.result == kDeletedIndex || std::isnan(r.constant)) return;
  const FactoredDomain& d = model.domain;
  const std::uint64_t z = r.result;
  double b = r.constant;
  bool selfOperand = false;
  for (const std::uint64_t x : r.operands) {
    if (x == z) {
      selfOperand = true;
      break;
    }
    b = maxOrNaN(b, d.lowerBounds[x]);
  }
  bool relax = selfOperand;
  if (!relax && isRelaxable(model, z, VariableLockAnalysis::kLockedUp) && b >= d.lowerBounds[z]) {
    const bool integral = !d.integer[z] || (min_max_abs::operandsIntegral(model, r) &&
                                            (!r.hasConstant() || min_max_abs::isIntegral(r.constant)));
    if (integral && !r.operands.empty()) {
      relax = true;
      presolver.postsolve.push(std::make_unique<PivotMax>(r));
      markDetermined(presolver, z);
    }
  }
  if (relax) {
    // z >= every operand and z >= c.
    for (const std::uint64_t x : r.operands) {
      if (x != z) model.addLinearIneq2(-1.0, z, 1.0, x, 0.0);
    }
    presolver.linearInequalityIndexValid = false;
    if (r.hasConstant()) model.domain.tightenLower(z, r.constant);
    presolver.relationIndexValid = false;
    r.result = kDeletedIndex;
    r.constant = std::nan("");
    ++reductions;
    return;
  }
  removeDominatedMaxArguments(presolver, r);
  if (r.operands.empty()) {
    model.domain.tighten(z, r.constant, r.constant);
  } else if (r.operands.size() == 1) {
    const std::uint64_t x = r.operands.front();
    if (r.constant <= d.lowerBounds[x]) {
      model.addLinearEq2(1.0, z, -1.0, x, 0.0);
      presolver.linearEqualityIndexValid = false;
    } else if (r.constant >= d.upperBounds[x]) {
      model.domain.tighten(z, r.constant, r.constant);
    } else {
      return;
    }
  } else {
    return;
  }
  presolver.relationIndexValid = false;
  r.result = kDeletedIndex;
  r.constant = std::nan("");
  ++reductions;
}

void MinMaxAbsPresolver::removeDominatedMinArguments(Presolver& presolver, MinRelation& r) {
  using min_max_abs::minOrNaN;
  const FactoredDomain& d = presolver.model.domain;
  double a = d.upperBounds[r.result];
  for (const std::uint64_t x : r.operands) a = minOrNaN(a, d.upperBounds[x]);
  if (std::isnan(a)) return;
  if (r.constant > a) {
    r.constant = min_max_abs::kInf;  // never the minimum
  } else {
    a = r.constant;
  }
  const std::size_t before = r.operands.size();
  std::erase_if(r.operands, [&d, a](std::uint64_t x) { return d.lowerBounds[x] > a; });
  const std::size_t dropped = before - r.operands.size();
  if (dropped > 0) {
    reductions += dropped;
    presolver.relationIndexValid = false;
  }
}

void MinMaxAbsPresolver::removeDominatedMaxArguments(Presolver& presolver, MaxRelation& r) {
  using min_max_abs::maxOrNaN;
  const FactoredDomain& d = presolver.model.domain;
  double a = d.lowerBounds[r.result];
  for (const std::uint64_t x : r.operands) a = maxOrNaN(a, d.lowerBounds[x]);
  if (std::isnan(a)) return;
  if (r.constant < a) {
    r.constant = -min_max_abs::kInf;  // never the maximum
  } else {
    a = r.constant;
  }
  const std::size_t before = r.operands.size();
  std::erase_if(r.operands, [&d, a](std::uint64_t x) { return d.upperBounds[x] < a; });
  const std::size_t dropped = before - r.operands.size();
  if (dropped > 0) {
    reductions += dropped;
    presolver.relationIndexValid = false;
  }
}

}  // namespace vorlan
