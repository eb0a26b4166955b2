// The dominance bounds of the implicit min/max finder. Everything runs
// under upward rounding: the rows' activity intervals are rounded outward
// and every implied bound is rounded towards the side that keeps it valid
// (a raised lower bound down, a lowered upper bound up).
#include "nonlinear/minlp/presolve/reformulations/ImplicitMinMaxFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace implicit_min_max {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Relative change below which a bound is not recorded.
constexpr double kMinRecordedChange = 1.5e-8;
// Relative width below which an applied change counts as narrow.
constexpr double kNarrowWidth = 1.5e-7;
// The domain's tightening tolerance while the changes are applied.
constexpr double kApplyTolerance = 1e-9;

bool isIntegralExponent(double p) { return UnaryRelation::isIntegerExponent(p); }

// The monotonicity of y = f(x) over x's domain [lo, hi]: +1 non-decreasing
// (strictly increasing where it matters), -1 decreasing, 0 neither (or
// constant, which carries no move).
int unaryMonotonicity(const UnaryRelation& r, double lo, double hi) {
  switch (static_cast<UnaryKind>(r.kind)) {
    case UnaryKind::Exp:
    case UnaryKind::Log:
    case UnaryKind::Sqrt:
      return 1;
    case UnaryKind::Square:
      if (lo >= 0.0) return 1;
      if (hi <= 0.0) return -1;
      return 0;
    case UnaryKind::Power: {
      const double p = r.exponent;
      if (std::isnan(p) || p == 0.0) return 0;
      if (!isIntegralExponent(p)) {
        // x^p on x > 0 (0 for x <= 0): increasing for p > 0; for p < 0 it
        // falls on x > 0 only, away from the jump at 0.
        if (p > 0.0) return 1;
        return lo > 0.0 ? -1 : 0;
      }
      const bool odd = std::fmod(std::fabs(p), 2.0) == 1.0;
      if (p > 0.0) {
        if (odd || lo >= 0.0) return 1;
        return hi <= 0.0 ? -1 : 0;
      }
      // Negative integral exponents: x^-k has a pole at 0.
      if (lo > 0.0) return -1;
      if (hi < 0.0) return odd ? -1 : 1;
      return 0;
    }
  }
  return 0;
}

// x y = c with c != 0 and x of one sign: y = c / x rises with x when
// c < 0.
int productMonotonicity(const ProductRelation& r, double lo, double hi) {
  if (!(r.constant != 0.0) || std::isnan(r.constant)) return 0;
  if (!(lo >= 0.0) && !(hi <= 0.0)) return 0;
  return r.constant < 0.0 ? 1 : -1;
}

// The monotonicity of a relation occurrence (kind code, index); 0 for the
// kinds the reasoning does not cover.
int relationMonotonicity(const FactoredModel& model, std::int16_t code, std::uint64_t index) {
  const FactoredDomain& d = model.domain;
  switch (static_cast<RelationKind>(code)) {
    case RelationKind::Unary: {
      const UnaryRelation& r = model.unaryRelations[index];
      return unaryMonotonicity(r, d.lowerBounds[r.argument], d.upperBounds[r.argument]);
    }
    case RelationKind::OddPower:
      return 1;
    case RelationKind::Product: {
      const ProductRelation& r = model.productRelations[index];
      return productMonotonicity(r, d.lowerBounds[r.argument], d.upperBounds[r.argument]);
    }
    default:
      return 0;
  }
}

// The other variable of a two-variable relation.
std::uint64_t relationPartner(const FactoredModel& model, std::int16_t code, std::uint64_t index, std::uint64_t u) {
  std::uint64_t argument = 0;
  std::uint64_t result = 0;
  switch (static_cast<RelationKind>(code)) {
    case RelationKind::Unary:
      argument = model.unaryRelations[index].argument;
      result = model.unaryRelations[index].result;
      break;
    case RelationKind::OddPower:
      argument = model.oddPowerRelations[index].argument;
      result = model.oddPowerRelations[index].result;
      break;
    case RelationKind::Product:
      argument = model.productRelations[index].argument;
      result = model.productRelations[index].result;
      break;
    default:
      return u;
  }
  return u == argument ? result : argument;
}

// The linear objective coefficient of v; 0 when v has no objective term.
double objectiveCoefficient(const FactoredModel& model, std::uint64_t v) {
  if (v >= model.objectiveTermIndex.size()) return 0.0;
  const std::int64_t position = model.objectiveTermIndex[v];
  if (position == FactoredModel::kAbsentIndex || position < 0) return 0.0;
  const auto p = static_cast<std::uint64_t>(position);
  const std::vector<double>& coefficients = model.objective.variableLinearCoefficients;
  return p < coefficients.size() ? coefficients[p] : 0.0;
}

int signOf(double b) { return b > 0.0 ? 1 : (b < 0.0 ? -1 : 0); }

// Restores the domain's tightening tolerance when the application ends.
class ToleranceGuard {
public:
  ToleranceGuard(FactoredDomain& domain, double tolerance)
      : tolerance_(&domain.minRelativeChange), saved_(domain.minRelativeChange) {
    domain.minRelativeChange = tolerance;
  }
  ~ToleranceGuard() { *tolerance_ = saved_; }
  ToleranceGuard(const ToleranceGuard&) = delete;
  ToleranceGuard& operator=(const ToleranceGuard&) = delete;

private:
  double* tolerance_;
  double saved_;
};

}  // namespace implicit_min_max

void ImplicitMinMaxFinder::reset(Presolver& presolver) {
  presolver.refreshIndexes();
  const FactoredModel& model = presolver.model;
  const std::uint64_t n = model.nbVariables;
  excluded.assign(n, false);
  visited.assign(n, false);
  lockSign.assign(n, 0);
  direction.assign(n, 0);
  members.assign(n, 0);
  nbMembers = 0;
  recordedVariable.clear();
  recordedLower.clear();
  recordedUpper.clear();
  recordedComponentSize.clear();
  linearActivity.assign(model.linearIneqs.size(), {0.0, 0.0});
  quadraticActivity.assign(model.quadraticIneqs.size(), {0.0, 0.0});
}

void ImplicitMinMaxFinder::markExcluded(const FactoredModel& model) {
  const std::uint64_t n = model.nbVariables;
  const auto mark = [this, n](std::uint64_t v) {
    if (v < n) excluded[v] = true;
  };
  // Equalities.
  for (const SparseLinearEq& row : model.linearEqs) {
    for (const std::uint64_t v : row.indices) mark(v);
  }
  for (const SparseQuadraticEq& row : model.quadraticEqs) {
    for (const std::uint64_t v : row.linearVariables) mark(v);
    for (const std::uint64_t v : row.quadFirst) mark(v);
    for (const std::uint64_t v : row.quadSecond) mark(v);
  }
  // Quadratic terms of the objective and of the quadratic inequalities.
  const auto markQuadraticTerms = [&mark](const SparseQuadraticFunction& f) {
    for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
      mark(f.quadFirst[t]);
      mark(f.quadSecond[t]);
    }
  };
  markQuadraticTerms(model.objective);
  for (const SparseQuadraticIneq& row : model.quadraticIneqs) markQuadraticTerms(row);
  // Long inequalities.
  for (const SparseLinearIneq& row : model.linearIneqs) {
    if (row.indices.size() <= kMaxRowTerms) continue;
    for (const std::uint64_t v : row.indices) mark(v);
  }
  for (const SparseQuadraticIneq& row : model.quadraticIneqs) {
    if (row.nbVariables() <= kMaxRowTerms) continue;
    for (std::uint64_t j = 0; j < row.nbVariables(); ++j) mark(row.variables[j]);
  }
  // Relations that are not monotone exclude every variable they hold.
  for (std::uint64_t v = 0; v < n && v < model.relationOccurrences.size(); ++v) {
    for (const auto& [code, index] : model.relationOccurrences[v]) {
      if (implicit_min_max::relationMonotonicity(model, code, index) == 0) {
        excluded[v] = true;
        break;
      }
    }
  }
  // Lock signs over the inequalities.
  for (std::uint64_t v = 0; v < n; ++v) {
    if (excluded[v]) continue;
    bool nonPositive = false;
    bool positive = false;
    const auto book = [&nonPositive, &positive](double b) {
      if (b > 0.0) {
        positive = true;
      } else {
        nonPositive = true;
      }
    };
    if (v < model.linearIneqOccurrences.size()) {
      for (const auto& [row, position] : model.linearIneqOccurrences[v]) {
        book(model.linearIneqs[row].coefficients[position]);
      }
    }
    if (v < model.quadraticIneqOccurrences.size()) {
      for (const auto& [row, position] : model.quadraticIneqOccurrences[v]) {
        book(model.quadraticIneqs[row].variableLinearCoefficients[position]);
      }
    }
    if (!nonPositive && !positive) {
      lockSign[v] = kNoInequality;
    } else if (nonPositive && positive) {
      lockSign[v] = 0;
    } else {
      lockSign[v] = positive ? -1 : 1;
    }
  }
}

bool ImplicitMinMaxFinder::exploreComponent(const FactoredModel& model, std::uint64_t s) {
  nbMembers = 0;
  members[nbMembers++] = s;
  visited[s] = true;
  direction[s] = implicit_min_max::objectiveCoefficient(model, s) > 0.0 ? -1 : 1;
  for (std::uint64_t m = 0; m < nbMembers; ++m) {
    const std::uint64_t u = members[m];
    if (u >= model.relationOccurrences.size()) continue;
    for (const auto& [code, index] : model.relationOccurrences[u]) {
      const int monotone = implicit_min_max::relationMonotonicity(model, code, index);
      if (monotone == 0) return false;
      const std::uint64_t p = implicit_min_max::relationPartner(model, code, index, u);
      if (p == u || p >= model.nbVariables || excluded[p]) return false;
      const std::int32_t d = monotone > 0 ? direction[u] : -direction[u];
      const double k = implicit_min_max::objectiveCoefficient(model, p);
      if ((k > 0.0 && d != -1) || (k < 0.0 && d != 1)) return false;
      if (visited[p]) {
        if (direction[p] != d) return false;
        continue;
      }
      members[nbMembers++] = p;
      visited[p] = true;
      direction[p] = d;
    }
  }
  return true;
}

double ImplicitMinMaxFinder::impliedBound(const FactoredModel& model, std::uint64_t a, int x) const {
  const double lo = model.domain.lowerBounds[a];
  const double hi = model.domain.upperBounds[a];
  double r = x == 1 ? -implicit_min_max::kInf : implicit_min_max::kInf;
  const auto visit = [&](double b, const std::pair<double, double>& activity) {
    if (std::isnan(r)) return;
    if (implicit_min_max::signOf(b) == x) return;
    const double mn = activity.first;
    const double mx = activity.second;
    // The rest of the row: an upper end rounded up, a lower end rounded
    // down (the caller's rounding is upward).
    const double maxRest = mx - b * (b < 0.0 ? lo : hi);
    const double minRest = -((-mn) + b * (b < 0.0 ? hi : lo));
    double g = implicit_min_max::kNaN;
    if (x == -1) {
      g = b > 0.0 ? -(maxRest / b) : -(minRest / b);
      r = std::isnan(g) ? implicit_min_max::kNaN : std::min(r, g);
    } else {
      g = b > 0.0 ? (-minRest) / b : maxRest / (-b);
      r = std::isnan(g) ? implicit_min_max::kNaN : std::max(r, g);
    }
  };
  if (a < model.linearIneqOccurrences.size()) {
    for (const auto& [row, position] : model.linearIneqOccurrences[a]) {
      visit(model.linearIneqs[row].coefficients[position], linearActivity[row]);
    }
  }
  if (a < model.quadraticIneqOccurrences.size()) {
    for (const auto& [row, position] : model.quadraticIneqOccurrences[a]) {
      visit(model.quadraticIneqs[row].variableLinearCoefficients[position], quadraticActivity[row]);
    }
  }
  return r;
}

void ImplicitMinMaxFinder::recordBound(const FactoredModel& model, std::uint64_t a, int x, double bound) {
  using implicit_min_max::kMinRecordedChange;
  const double lo = model.domain.lowerBounds[a];
  const double hi = model.domain.upperBounds[a];
  const bool integer = model.domain.integer[a];
  if (x == -1) {
    if (integer) bound = std::floor(bound);
    if (relativeDifference(bound, lo) > kMinRecordedChange) {
      recordedVariable.push_back(a);
      recordedLower.push_back(std::isnan(hi) || std::isnan(bound) ? implicit_min_max::kNaN : std::min(hi, bound));
      recordedUpper.push_back(hi);
      recordedComponentSize.push_back(nbMembers);
    }
  } else {
    if (integer) bound = std::ceil(bound);
    if (relativeDifference(hi, bound) > kMinRecordedChange) {
      recordedVariable.push_back(a);
      recordedLower.push_back(lo);
      recordedUpper.push_back(std::isnan(lo) || std::isnan(bound) ? implicit_min_max::kNaN : std::max(lo, bound));
      recordedComponentSize.push_back(nbMembers);
    }
  }
}

void ImplicitMinMaxFinder::scanObjective(const SparseQuadraticFunction& objective, FactoredModel& model,
                                         Presolver& presolver) {
  const FactoredDomain& domain = model.domain;
  // A bound at this magnitude or beyond counts as none.
  const double unbounded = model.parameters->factoredMaxBound;
  for (std::uint64_t j = objective.nbQuadraticVariables; j < objective.nbVariables; ++j) {
    // A stop passes over the remaining variables.
    if (model.stopped() || ((j & 63) == 0 && model.checkStop())) return;
    const std::uint64_t v = objective.variables[j];
    if (v >= model.nbVariables || excluded[v] || domain.isFixed(v) || presolver.isVariableUnused(v)) continue;
    if (exploreComponent(model, v)) {
      std::uint64_t blocked = 0;
      std::uint64_t a = 0;
      for (std::uint64_t m = 0; m < nbMembers; ++m) {
        const std::uint64_t u = members[m];
        bool differs = direction[u] != lockSign[u];
        // In a component of several members a member that does not set the
        // bound must be able to follow it: continuous, with no bound on its
        // side.
        if (!differs && nbMembers > 1) {
          const double end = direction[u] > 0 ? domain.upperBounds[u] : -domain.lowerBounds[u];
          differs = domain.integer[u] || !(end >= unbounded);
        }
        if (differs) {
          ++blocked;
          a = u;
        }
      }
      if (blocked == 1) {
        const int x = -direction[a];
        recordBound(model, a, x, impliedBound(model, a, x));
      }
    }
    for (std::uint64_t m = 0; m < nbMembers; ++m) visited[members[m]] = false;
    nbMembers = 0;
  }
}

void ImplicitMinMaxFinder::applyBounds(FactoredModel& model) {
  FBBTStructure& fbbt = *model.fbbt;
  FactoredDomain& domain = model.domain;
  std::uint64_t nonzeros = 0;
  model.countConstraintTerms(nonzeros);
  model.prepareQuadraticFunctions();
  fbbt.reset();
  fbbt.work = 0;
  fbbt.workLimit = std::max({100 * model.nbVariables, 20 * nonzeros, std::uint64_t{10000}});
  implicit_min_max::ToleranceGuard tolerance(domain, implicit_min_max::kApplyTolerance);
  FBBTStructure::FBBTCallback queueing(fbbt, domain);
  for (std::size_t i = 0; i < recordedVariable.size(); ++i) {
    const double lower = recordedLower[i];
    const double upper = recordedUpper[i];
    double width = 0.0;
    if ((upper == implicit_min_max::kInf && lower == implicit_min_max::kInf) || (upper == -implicit_min_max::kInf && lower == -implicit_min_max::kInf) || upper == implicit_min_max::kInf || lower == -implicit_min_max::kInf) {
      width = 1.0;
    } else if (upper == -implicit_min_max::kInf || lower == implicit_min_max::kInf) {
      width = -1.0;
    } else {
      width = (upper - lower) / std::max({1.0, std::fabs(upper), std::fabs(lower)});
    }
    // A change that (nearly) fixes the variable is applied only when it
    // comes from a one-member component: with several members the point
    // reached rests on the others following exactly.
    const bool wide = !(width < implicit_min_max::kNarrowWidth);
    if (!wide && recordedComponentSize[i] > 1) continue;
    domain.tighten(recordedVariable[i], lower, upper);
    ++reductions;
    if (!domain.consistent) break;
  }
  if (domain.consistent) fbbt.run();
}

void ImplicitMinMaxFinder::apply(Presolver& presolver, int) {
  if (executions > kMaxExecutions) return;
  FactoredModel& model = presolver.model;
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  reset(presolver);
  model.prepareQuadraticFunctions();
  markExcluded(model);
  for (std::size_t i = 0; i < model.linearIneqs.size(); ++i) {
    linearActivity[i] = model.linearIneqs[i].computeActivityBounds(model.domain);
  }
  for (std::size_t i = 0; i < model.quadraticIneqs.size(); ++i) {
    const DoubleInterval activity = model.quadraticIneqs[i].computeActivityBounds(model.domain);
    quadraticActivity[i] = {activity.lo, activity.hi};
  }
  scanObjective(model.objective, model, presolver);
  if (!model.stopped()) applyBounds(model);
}

void ImplicitMinMaxFinder::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.nimplmm += static_cast<std::int64_t>(reductions);
}

}  // namespace vorlan
