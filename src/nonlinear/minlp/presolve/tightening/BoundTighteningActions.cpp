// The propagation cycle, dual fixing, big-bound clamping and coefficient
// strengthening. Everything runs under upward rounding; lower ends are
// computed as negated upper ends.
#include "nonlinear/minlp/presolve/tightening/BoundTighteningActions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/DomainMeasures.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/tightening/DualTighteningStructure.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace {
namespace bound_tightening_actions {

constexpr int kMaxPasses = 5;
constexpr std::uint64_t kMaxExecutions = 10;
// The least gain of the objective bound, relative to |bound| + 1, that
// makes the cycle go on: 1 - 0.95 as computed, 0.050000000000000044.
constexpr double kObjectiveGain = 1.0 - 0.95;

// The range of the row without term k, [lower, upper], rounded outward:
// the constant plus every other term's extreme over the box.
void restRange(const SparseLinearIneq& row, std::uint64_t k, const FactoredDomain& domain, double& lower,
               double& upper) {
  double negatedLower = -row.constant;
  upper = row.constant;
  for (std::uint64_t j = 0; j < row.indices.size(); ++j) {
    const double a = row.coefficients[j];
    if (j == k || a == 0.0) continue;
    const double l = domain.lowerBounds[row.indices[j]];
    const double u = domain.upperBounds[row.indices[j]];
    negatedLower += std::max((-a) * l, (-a) * u);
    upper += std::max(a * l, a * u);
  }
  lower = -negatedLower;
}

// The roundings of the rest's magnitudes below which a strengthened
// coefficient is taken for noise.
constexpr double kStrengthenRoundings = 64.0;

// |c| plus every term's largest magnitude over the box but the k-th's.
double rowMagnitudeBeside(const SparseLinearIneq& row, std::uint64_t k, const FactoredDomain& domain) {
  double m = std::fabs(row.constant);
  for (std::uint64_t j = 0; j < row.indices.size(); ++j) {
    const double a = row.coefficients[j];
    if (j == k || a == 0.0) continue;
    const std::uint64_t v = row.indices[j];
    m += std::fabs(a) * std::max(std::fabs(domain.lowerBounds[v]), std::fabs(domain.upperBounds[v]));
  }
  return m;
}

// The error-free sum of a and b at round to nearest: s = fl(a + b) and
// e = a + b - s exactly.
void twoSum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// Whether p + q equals r + s exactly (finite operands, round to nearest).
bool sameExactSum(double p, double q, double r, double s) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  double s1 = 0.0;
  double e1 = 0.0;
  double s2 = 0.0;
  double e2 = 0.0;
  twoSum(p, q, s1, e1);
  twoSum(r, s, s2, e2);
  return s1 == s2 && e1 == e2;
}

// The coefficient a' with c' + a' = c + a exactly, when one exists in
// double precision; NaN otherwise.
double compensatingCoefficient(double c, double a, double newConstant) {
  double candidate = 0.0;
  {
    RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
    candidate = (c - newConstant) + a;
  }
  if (!std::isfinite(candidate) || !sameExactSum(newConstant, candidate, c, a)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return candidate;
}

// The largest coefficient magnitude of the row and its activity, |c| plus
// every term's largest magnitude over the box (rounded up; infinite over an
// unbounded column).
struct RowMagnitude {
  double largest = 0.0;
  double activity = 0.0;
};

RowMagnitude magnitudeOf(const SparseLinearIneq& row, const FactoredDomain& domain) {
  RowMagnitude m{0.0, std::fabs(row.constant)};
  for (std::uint64_t j = 0; j < row.indices.size(); ++j) {
    const double a = std::fabs(row.coefficients[j]);
    if (a == 0.0) continue;
    const std::uint64_t v = row.indices[j];
    m.largest = std::max(m.largest, a);
    m.activity += a * std::max(std::fabs(domain.lowerBounds[v]), std::fabs(domain.upperBounds[v]));
  }
  return m;
}

// A strengthened row whose largest coefficient fell below 1 is multiplied
// by the power of two that brings it back into [1, 2), no further than its
// largest coefficient and its activity were before the strengthening: the
// strengthening keeps the row's scale, and a row scaled for a big-M of 1e6
// (2^-19 x - 1.91 b <= 0, a defined variable's scaling) whose big-M fell to
// the 0.89 its other term reaches became 1.9e-6 x - 1.7e-6 b <= 0, whose
// points the LP/MIP library's absolute tolerances and cut generators
// (mixed-integer rounding over a variable upper bound below a unit
// coefficient) no longer read: its cuts lifted the root from 26.25 to 59
// and cut off the optimum 48.01. The product is exact, so the row keeps
// every point.
void restoreScale(SparseLinearIneq& row, const FactoredDomain& domain, const RowMagnitude& before) {
  const RowMagnitude after = magnitudeOf(row, domain);
  if (!(after.largest > 0.0) || !(after.largest < 1.0) || !(after.largest < before.largest)) return;
  int exponent = 0;
  std::frexp(after.largest, &exponent);
  double factor = std::ldexp(1.0, 1 - exponent);
  while (factor > 1.0 && (after.largest * factor > before.largest ||
                          (std::isfinite(after.activity) && after.activity * factor > before.activity))) {
    factor *= 0.5;
  }
  if (factor > 1.0) row.scale(factor);
}

// The iterations on one row (see the file comment of the header).
std::uint64_t strengthenRow(SparseLinearIneq& row, FactoredModel& model, Presolver& presolver) {
  FactoredDomain& domain = model.domain;
  const double epsilon = model.parameters->epsilonFeas;
  const RowMagnitude before = magnitudeOf(row, domain);
  std::uint64_t changes = 0;
  const std::uint64_t iterations = row.indices.size() / 10 + 20;
  for (std::uint64_t iteration = 0; iteration < iterations; ++iteration) {
    if (std::isnan(row.constant)) break;
    std::uint64_t k = 0;
    double largest = 0.0;
    for (std::uint64_t j = 0; j < row.coefficients.size(); ++j) {
      if (std::fabs(row.coefficients[j]) > largest) {
        largest = std::fabs(row.coefficients[j]);
        k = j;
      }
    }
    if (largest == 0.0) break;
    const std::uint64_t x = row.indices[k];
    const double a = row.coefficients[k];
    const double c = row.constant;
    if (x >= model.nbVariables || !model.isBinary(x)) break;
    double restLower = 0.0;
    double restUpper = 0.0;
    restRange(row, k, domain, restLower, restUpper);
    // The row can never be violated.
    if (restUpper + std::max(a, 0.0) <= 0.0) {
      row.constant = std::numeric_limits<double>::quiet_NaN();
      presolver.linearInequalityIndexValid = false;
      ++changes;
      break;
    }
    const double tolerance = epsilon * std::max({1.0, std::fabs(a), std::fabs(c)});
    bool changed = false;
    // x = 0 violates the row by tolerance or more: x is 1.
    if (restLower >= tolerance) {
      domain.restrictBounds(x, 1.0, 1.0);
      ++changes;
      changed = true;
    }
    // x = 1 does: x is 0 (the lower end of restLower + a, rounded down).
    if (-((-restLower) + (-a)) >= tolerance) {
      domain.restrictBounds(x, 0.0, 0.0);
      ++changes;
      changed = true;
    }
    // A coefficient within the rounding of the rest's magnitudes would
    // leave x a term that only the rounding tells apart between its two
    // values. The ranged pair 1e8 y <= -3e8, -1e7 x + 1e7 y <= -3e7 (x
    // binary, y at -3 by the first row's window) strengthened x's -1.19
    // (the second row scaled by 2^-23) to -1.1e-14, the rest's reach past
    // 0 by its upward rounding; y, fixed at the end of its span 9e-15 past
    // that reach, then moved x to 1 and cut the optimum off. A coefficient
    // the rest's own range sets is kept, however small beside the
    // tolerance: the row x - 1e7 b <= 0 over x <= 36, scaled by 2^-23,
    // strengthens b's -1.19 to the 4.3e-6 that x reaches, which the
    // strengthened row's scaling brings back to a unit, while the big-M
    // left as written lets b within the library's integrality tolerance
    // carry x.
    const double restMagnitude = rowMagnitudeBeside(row, k, domain);
    const auto negligible = [restMagnitude](double coefficient) {
      return std::fabs(coefficient) <= kStrengthenRoundings * 0x1p-53 * restMagnitude;
    };
    if (a < 0.0) {
      // At x = 1 the row is slack by more than the tolerance: the
      // coefficient -restUpper keeps it valid there (restUpper bounds the
      // rest from above) and leaves x = 0 as it was. A negative constant
      // within the tolerance (a comparison's window, 1.9e-6 in y - M x <=
      // 0) stays out of it: the row at x = 1 then ends at the other terms'
      // reach itself, not short of it by the constant, so that a reader
      // taking the constant for 0 keeps the points there. The LP/MIP
      // library's mixed-integer rounding reads a variable upper bound's
      // right-hand side below 1e-6 as 0: y <= 0.8899981 x + 1.9e-6 became
      // y <= 0.8899962 x, short of y's bound 0.8899981, which the demand
      // needed, and its cut left out the optimum 48.01 for 59. The set of
      // points stays the same (at x = 1 the row still holds over the
      // box); the relaxation is weaker by the constant alone.
      const double reach = c < 0.0 && -c <= tolerance ? restUpper - c : restUpper;
      if (-reach > a + tolerance && !negligible(reach)) {
        row.coefficients[k] = -reach;
        ++changes;
        changed = true;
      }
    } else if (restUpper < -tolerance) {
      // At x = 0 the row is slack: the constant moves down by restUpper
      // (rounded down, so the x = 0 side stays slack) and the coefficient
      // takes up the difference exactly, so the x = 1 side is unchanged.
      const double newConstant = -((-c) + restUpper);
      const double newCoefficient = compensatingCoefficient(c, a, newConstant);
      if (!std::isnan(newCoefficient) && !negligible(newCoefficient)) {
        row.constant = newConstant;
        row.coefficients[k] = newCoefficient;
        ++changes;
        changed = true;
      }
    }
    if (!changed || !domain.consistent) break;
  }
  if (changes != 0 && !std::isnan(row.constant)) restoreScale(row, domain, before);
  return changes;
}

}  // namespace bound_tightening_actions
}  // namespace

void FBBTCycle::apply(Presolver& presolver, int) {
  using namespace bound_tightening_actions;
  FactoredModel& model = presolver.model;
  if (model.nbVariables == 0 || executions > kMaxExecutions) return;
  presolver.refreshIndexes();
  FBBTStructure& fbbt = *model.fbbt;
  FactoredDomain& domain = model.domain;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const double before = domain.objectiveLowerBound;
    const double volume = logVolume(domain.lowerBounds, domain.upperBounds);
    const std::uint64_t tightenings = fbbt.tightenings;
    fbbt.propagate();
    {
      RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
      model.traceDomainSummary("FBBT", true);
    }
    const double after = domain.objectiveLowerBound;
    const double volumeAfter = logVolume(domain.lowerBounds, domain.upperBounds);
    if (!domain.consistent) break;
    model.detectImpliedIntegers();
    model.propagateSigns();
    if (after - before <= (std::fabs(before) + 1.0) * kObjectiveGain && volumeAfter >= volume - std::numbers::ln2) {
      break;
    }
    reductions += fbbt.tightenings - tightenings;
  }
}

void DualBoundTightener::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  if (model.nbVariables == 0) return;
  presolver.refreshIndexes();
  DualTighteningStructure structure(model);
  structure.run();
  reductions = structure.fixed;
}

void BigBoundCleaner::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  presolver.refreshIndexes();
  FactoredDomain& domain = model.domain;
  const double M = model.parameters->factoredMaxBound;
  std::vector<std::uint64_t> clamped;
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    if (presolver.isVariableUnused(v)) continue;
    const double l = domain.lowerBounds[v];
    const double u = domain.upperBounds[v];
    const bool reachesBeyond = !(l >= -M) || !(u <= M);
    if (reachesBeyond && l < M && u > -M) clamped.push_back(v);
  }
  if (clamped.empty()) return;
  if (!model.restricted && !model.freeBoundsClamped && model.judgeClamp(clamped, M)) model.freeBoundsClamped = true;
  for (const std::uint64_t v : clamped) {
    domain.restrictBounds(v, -M, M);
    ++reductions;
  }
  model.fbbt->propagate();
}

void CoefficientStrengthener::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  const std::uint64_t limit = std::max<std::uint64_t>(1000, model.nbVariables / 20);
  for (std::uint64_t i = 0; i < model.linearIneqs.size(); ++i) {
    SparseLinearIneq& row = model.linearIneqs[i];
    const std::uint64_t terms = row.indices.size();
    if (terms <= 1 || terms >= limit) continue;
    reductions += bound_tightening_actions::strengthenRow(row, model, presolver);
  }
}

}  // namespace vorlan
