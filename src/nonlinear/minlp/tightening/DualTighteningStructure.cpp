// Lock codes and dual fixing. The objective's partial derivatives are
// bounded under upward rounding, lower ends as negations, so that a sign
// is claimed only when the whole outward-rounded range has it.
#include "nonlinear/minlp/tightening/DualTighteningStructure.h"

#include <algorithm>
#include <cmath>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"

namespace vorlan {

namespace {
namespace dual_tightening {

// Finite bounds of at least this magnitude become fixing targets only when dbbtLevel exceeds 2.
constexpr double kLargeBound = 4.5e15;

using Lock = VariableLockAnalysis;

// Adds one direction to a code: kLockedUp or kLockedDown move it as the
// file comment says, kLockedBoth locks both ways.
void impose(std::uint16_t& code, std::uint16_t direction) {
  // Locks only accumulate, so the order of rows does not matter: up then up stays up, up then down
  // becomes both, and both is final.
  if (code == Lock::kLockedBoth || code == direction) return;
  if (direction == Lock::kLockedBoth || code != Lock::kNoLock) {
    code = Lock::kLockedBoth;
  } else {
    code = direction;
  }
}

// Upper ends of c x and of -(c x) over [l, u], rounded up (c != 0).
double maxProduct(double c, double l, double u) { return std::max(c * l, c * u); }
// Negating c is exact, so rounding up here yields a safe lower end once the caller flips the sign.
// For c = 2 on [-1, 3] it gives max(2, -6) = 2, a minimum of -2.
double negatedMinProduct(double c, double l, double u) { return std::max((-c) * l, (-c) * u); }

// The range [lo, hi] of df/dx_v at position p of a prepared function over
// the box, rounded outward (upward mode expected).
void derivativeRange(const SparseQuadraticFunction& f, std::uint64_t p, const std::vector<double>& L,
                     const std::vector<double>& U, double& lo, double& hi) {
  // For x^2 - 3x on [2, 5], negLo = 3 + max(-4, -10) = -1 and hi = -3 + 10 = 7, so the derivative
  // range is [1, 7].
  double negLo = -f.variableLinearCoefficients[p];
  hi = f.variableLinearCoefficients[p];
  if (p < f.nbQuadraticVariables) {
    const std::uint64_t v = f.variables[p];
    const double twice = 2.0 * f.diagonalCoefficients[p];
    if (twice != 0.0) {
      negLo += negatedMinProduct(twice, L[v], U[v]);
      hi += maxProduct(twice, L[v], U[v]);
    }
    const SparseLinearFunction& row = f.rows[p];
    for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
      const double t = row.coefficients[k];
      // A zero coefficient times an infinite bound would give NaN and spoil both ends.
      if (t == 0.0) continue;
      const std::uint64_t w = row.indices[k];
      negLo += negatedMinProduct(t, L[w], U[w]);
      hi += maxProduct(t, L[w], U[w]);
    }
  }
  lo = -negLo;
}

}  // namespace dual_tightening
}  // namespace

// Builds every code from scratch in a separate array, so the old codes remain available at the end
// to find which variables changed.
void VariableLockAnalysis::compute() {
  using dual_tightening::impose;
  const FactoredModel& model = *model_;
  const FactoredDomain& domain = model.domain;
  const std::uint64_t n = model.nbVariables;
  std::vector<std::uint16_t> fresh(n, kNoLock);
  const auto lockBothIn = [&](const auto& lists) {
    for (std::uint64_t v = 0; v < n && v < lists.size(); ++v) {
      if (!lists[v].empty()) fresh[v] = kLockedBoth;
    }
  };
  // Occurrence entries of deleted rows are harmless here: they only lock.
  lockBothIn(model.linearEqOccurrences);
  lockBothIn(model.quadraticEqOccurrences);
  lockBothIn(model.relationOccurrences);
  for (const SparseLinearIneq& row : model.linearIneqs) {
    if (std::isnan(row.constant)) continue;
    for (std::uint64_t t = 0; t < row.indices.size(); ++t) {
      const std::uint64_t v = row.indices[t];
      if (v >= n) continue;
      const double a = row.coefficients[t];
      // In a row 2x - y, x gets an up lock and y a down lock; a zero coefficient adds none.
      if (a > 0.0) {
        impose(fresh[v], kLockedUp);
      } else if (a < 0.0) {
        impose(fresh[v], kLockedDown);
      } else if (std::isnan(a)) {
        impose(fresh[v], kLockedBoth);
      }
    }
  }
  for (const SparseQuadraticIneq& row : model.quadraticIneqs) {
    const SparseQuadraticFunction& f = row;
    if (std::isnan(f.constant)) continue;
    for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
      // Quadratic terms lock both ways without looking at signs or bounds. Plain assignment
      // suffices because no later impose() can weaken kLockedBoth.
      if (f.quadFirst[t] < n) fresh[f.quadFirst[t]] = kLockedBoth;
      if (f.quadSecond[t] < n) fresh[f.quadSecond[t]] = kLockedBoth;
    }
    for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
      const std::uint64_t v = f.linearVariables[t];
      if (v >= n) continue;
      const double a = f.linearCoefficients[t];
      if (a > 0.0) {
        impose(fresh[v], kLockedUp);
      } else if (a < 0.0) {
        impose(fresh[v], kLockedDown);
      } else if (std::isnan(a)) {
        impose(fresh[v], kLockedBoth);
      }
    }
  }
  const SparseQuadraticFunction& objective = model.objective;
  if (objective.prepared) {
    // derivativeRange() relies on this mode for its outward rounding, so the guard must span the
    // whole loop.
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    for (std::uint64_t p = 0; p < objective.nbVariables; ++p) {
      const std::uint64_t v = objective.variables[p];
      if (v >= n) continue;
      double lo = 0.0;
      double hi = 0.0;
      dual_tightening::derivativeRange(objective, p, domain.lowerBounds, domain.upperBounds, lo, hi);
      if (lo >= 0.0 && hi <= 0.0) continue;  // no effect over the box
      if (lo >= 0.0) {
        impose(fresh[v], kLockedUp);
      } else if (hi <= 0.0) {
        impose(fresh[v], kLockedDown);
      } else {
        impose(fresh[v], kLockedBoth);  // a sign change or a NaN end
      }
    }
  } else {
    // Without the prepared per-variable rows no derivative range can be computed, so each variable
    // of the objective is locked both ways.
    for (const auto& term : objective.linearVariables) {
      if (term < n) fresh[term] = kLockedBoth;
    }
    for (std::uint64_t t = 0; t < objective.nbQuadratic; ++t) {
      if (objective.quadFirst[t] < n) fresh[objective.quadFirst[t]] = kLockedBoth;
      if (objective.quadSecond[t] < n) fresh[objective.quadSecond[t]] = kLockedBoth;
    }
  }
  queued.resize(n, false);
  for (std::uint64_t v = 0; v < n; ++v) {
    // On the first call codes is empty and every variable is queued; later only those whose code
    // changed. The queued flag keeps an index from entering twice.
    if (v < codes.size() && codes[v] == fresh[v]) continue;
    if (!queued[v]) {
      queued[v] = true;
      queue.push_back(v);
    }
  }
  codes = std::move(fresh);
}

void VariableLockAnalysis::drainQueue() {
  for (const std::uint64_t v : queue) {
    // compute() may have shrunk the flags after a drop in the variable count while older, larger
    // indices still wait in the queue.
    if (v < queued.size()) queued[v] = false;
  }
  queue.clear();
}

// A variable locked only upward can move down without hurting a row or the objective, so it is
// fixed at its lower bound, and one locked only downward at its upper bound. Variables with no
// lock or both are left alone.
void DualTighteningStructure::run() {
  FactoredModel& model = *model_;
  FactoredDomain& domain = model.domain;
  fixed = 0;
  if (!domain.consistent) return;
  locks_.compute();
  // The loop below scans all codes, so the list of changes is not needed here.
  locks_.drainQueue();
  const bool largeBounds = model.parameters->dbbtLevel > 2;
  // Codes are not recomputed between fixings: these only shrink the box, and a derivative sign
  // proven on the larger box still holds.
  for (std::uint64_t v = 0; v < model.nbVariables && domain.consistent; ++v) {
    const std::uint16_t code = locks_.codes[v];
    if (code != VariableLockAnalysis::kLockedUp && code != VariableLockAnalysis::kLockedDown) continue;
    if (domain.isFixed(v)) continue;
    const double bound = code == VariableLockAnalysis::kLockedUp ? domain.lowerBounds[v] : domain.upperBounds[v];
    // With an infinite bound on the favourable side there is no value to fix at.
    if (!std::isfinite(bound)) continue;
    if (std::fabs(bound) >= dual_tightening::kLargeBound && !largeBounds) continue;
    domain.restrictBounds(v, bound, bound);
    if (domain.isFixed(v)) ++fixed;
  }
  // One propagation after the loop carries all the fixings to the other variables.
  if (fixed > 0 && domain.consistent) model.fbbt->propagate();
}

}  // namespace vorlan
