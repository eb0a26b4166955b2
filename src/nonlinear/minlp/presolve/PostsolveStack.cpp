// The postsolve stack: mapping points back through the records, carrying
// start points forward, completing the values a forward step leaves
// unknown, and re-checking mapped points on the model they are handed to.
//
// Completion fixes the known values in the model's domain (within a few
// ulps, so that values computed in floating point still fit) and lets the
// model's own propagation determine the rest: the unknown variables are
// the ones presolve introduced, each defined by a row or relation over
// known ones. It succeeds only when every variable ends fixed.
#include "nonlinear/minlp/presolve/PostsolveStack.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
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

namespace vorlan {

namespace {
namespace postsolve_stack {

constexpr double kIntegerSlack = 1.5e-8;
constexpr int kMaxPropagationRounds = 100;

double roundedWhole(double v) noexcept { return std::floor(v + 0.5 + 1e-6); }

// Calls visit(constraint, isEquality) for every row and relation of the
// model, in the fixed kind order; relations hold as equalities.
template <class Visit>
void forEachConstraint(FactoredModel& model, Visit&& visit) {
  model.visitConstraintKinds([&visit](auto& constraints) {
    using Constraint = std::decay_t<decltype(constraints[0])>;
    constexpr bool inequality =
        std::is_same_v<Constraint, SparseLinearIneq> || std::is_same_v<Constraint, SparseQuadraticIneq>;
    for (auto& c : constraints) visit(c, !inequality);
  });
}

// Propagation rounds over every constraint until no bound moves, the
// domain is proved empty or the round limit is reached. Rounds upward.
void propagateToFixPoint(FactoredModel& model) {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FactoredDomain& domain = model.domain;
  for (int round = 0; round < kMaxPropagationRounds && domain.consistent; ++round) {
    const std::vector<double> lower = domain.lowerBounds;
    const std::vector<double> upper = domain.upperBounds;
    forEachConstraint(model, [&domain](FactoredConstraint& c, bool) {
      if (domain.consistent) c.tightenBounds(domain);
    });
    if (lower == domain.lowerBounds && upper == domain.upperBounds) break;
  }
}

// Narrows the bounds of every variable with a known value around it; false
// when an integer variable has no whole value there.
bool fixKnownValues(FactoredDomain& domain, const std::vector<double>& solution) {
  const double n = static_cast<double>(solution.size());
  for (std::size_t v = 0; v < solution.size(); ++v) {
    const double value = solution[v];
    if (std::isnan(value)) continue;
    const double t = value == 0.0 ? 0.0 : std::sqrt(n) * 2.23e-16 * std::fabs(value);
    double lo = value - t;
    double hi = value + t;
    if (domain.integer[v]) {
      lo = std::ceil(lo - kIntegerSlack);
      hi = std::floor(hi + kIntegerSlack);
      if (lo > hi) return false;
    }
    const double L = domain.lowerBounds[v];
    const double U = domain.upperBounds[v];
    domain.lowerBounds[v] = std::clamp(lo, L, U);
    domain.upperBounds[v] = std::clamp(hi, L, U);
  }
  return true;
}

// The value chosen in [l, u]; false unless the interval is a point
// (relative width below the integer slack).
bool chooseValue(double l, double u, double& value) {
  if (l == u) {
    value = u;
  } else {
    const double m = roundedWhole((l + u) / 2);
    if (std::isfinite(m) && l <= m && m <= u) {
      value = m;
    } else {
      value = l >= 0 ? l : (u <= 0 ? u : 0.0);
    }
  }
  return relativeDifference(u, l) < kIntegerSlack;
}

}  // namespace postsolve_stack
}  // namespace

PostsolveStack::PostsolveStack(const PostsolveStack& other) {
  records_.reserve(other.records_.size());
  for (const auto& record : other.records_) records_.push_back(record->clone());
}

PostsolveStack& PostsolveStack::operator=(const PostsolveStack& other) {
  if (this != &other) {
    PostsolveStack copy(other);
    records_ = std::move(copy.records_);
  }
  return *this;
}

void PostsolveStack::push(std::unique_ptr<DepresolveAction> record) { records_.push_back(std::move(record)); }

void PostsolveStack::append(PostsolveStack&& other) {
  for (auto& record : other.records_) records_.push_back(std::move(record));
  other.records_.clear();
}

void PostsolveStack::postsolve(const FactoredModel& model, std::vector<double>& values) const {
  const std::size_t n = std::min<std::size_t>(values.size(), model.domain.integer.size());
  for (std::size_t v = 0; v < n; ++v) {
    if (model.domain.integer[v]) values[v] = postsolve_stack::roundedWhole(values[v]);
  }
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) (*it)->postsolve(values);
}

bool PostsolveStack::postsolveChecked(const FactoredModel& model, FactoredModel& original, std::vector<double>& values,
                                      double tolerance) const {
  postsolve(model, values);
  return isFeasiblePoint(original, values, tolerance);
}

bool PostsolveStack::pushForward(FactoredModel& model, std::vector<double>& solution, bool force) const {
  for (const auto& record : records_) {
    record->presolve(solution);
    force = force || record->needsCompletion();
  }
  if (force && !completeSolution(model, solution)) return false;
  clampVectorToBox(solution, model.domain.lowerBounds, model.domain.upperBounds);
  return true;
}

bool PostsolveStack::completeSolution(FactoredModel& model, std::vector<double>& solution) {
  FactoredDomain& domain = model.domain;
  if (solution.size() != domain.nbVariables()) return false;
  const std::vector<double> lower = domain.lowerBounds;
  const std::vector<double> upper = domain.upperBounds;
  const double objectiveLower = domain.objectiveLowerBound;
  const double objectiveUpper = domain.objectiveUpperBound;
  const bool consistent = domain.consistent;
  struct Restore {
    FactoredDomain& domain;
    const std::vector<double>& lower;
    const std::vector<double>& upper;
    double objectiveLower, objectiveUpper;
    bool consistent;
    ~Restore() {
      domain.lowerBounds = lower;
      domain.upperBounds = upper;
      domain.objectiveLowerBound = objectiveLower;
      domain.objectiveUpperBound = objectiveUpper;
      domain.consistent = consistent;
    }
  } restore{domain, lower, upper, objectiveLower, objectiveUpper, consistent};

  if (!postsolve_stack::fixKnownValues(domain, solution)) return false;
  model.propagateSigns();
  model.propagateFixedValues();
  if (domain.consistent) postsolve_stack::propagateToFixPoint(model);
  if (!domain.consistent) return false;
  std::vector<double> chosen(solution.size());
  for (std::size_t v = 0; v < solution.size(); ++v) {
    if (!postsolve_stack::chooseValue(domain.lowerBounds[v], domain.upperBounds[v], chosen[v])) return false;
  }
  solution = std::move(chosen);
  return true;
}

bool isFeasiblePoint(FactoredModel& model, const std::vector<double>& point, double tolerance) {
  const FactoredDomain& domain = model.domain;
  if (point.size() != domain.nbVariables()) return false;
  for (std::size_t v = 0; v < point.size(); ++v) {
    const double x = point[v];
    if (std::isnan(x)) return false;
    const double lo = domain.lowerBounds[v];
    const double hi = domain.upperBounds[v];
    if (x < lo - tolerance * std::max(1.0, std::fabs(lo))) return false;
    if (x > hi + tolerance * std::max(1.0, std::fabs(hi))) return false;
    if (domain.integer[v] && std::fabs(x - std::round(x)) > tolerance) return false;
  }
  bool feasible = true;
  postsolve_stack::forEachConstraint(model, [&](FactoredConstraint& c, bool isEquality) {
    if (!feasible) return;
    const double r = c.evaluate(point);
    const double limit = tolerance * std::max(1.0, c.violationScale(point));
    if (std::isnan(r) || (isEquality ? std::fabs(r) > limit : r > limit)) feasible = false;
  });
  return feasible;
}

void clampVectorToBox(std::vector<double>& values, const std::vector<double>& lower,
                      const std::vector<double>& upper) {
  const std::size_t n = std::min({values.size(), lower.size(), upper.size()});
  for (std::size_t v = 0; v < n; ++v) {
    if (values[v] < lower[v]) values[v] = lower[v];
    if (values[v] > upper[v]) values[v] = upper[v];
  }
}

}  // namespace vorlan
