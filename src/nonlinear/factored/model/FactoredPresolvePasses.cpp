// The model-wide passes that presolve runs on a factored model between and
// after its own actions: integrality inference, sign propagation, fixing
// the value a row or relation determines from fixed inputs, rounding the
// right-hand sides of rows with an integral activity, and the closing pass
// that leaves the model in the form the search expects.
//
// The passes own no data; they work through the constraint interface and
// the domain. Inconsistency is a flag: a pass that finds one itself sends
// one line to the trace callbacks and clears domain.consistent; one found
// inside the domain or a constraint clears the flag silently. The passes do
// not test the flag before running, so they are harmless on an
// inconsistent model, which stays inconsistent.
//
// The two fix-point loops compare one count per round (integer variables,
// variables of known sign); both counts only grow, so the loops end. Each
// round first polls the stop callbacks; a stop ends the loop with what was
// derived so far.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

namespace vorlan {

namespace {
namespace presolve_passes {

constexpr double kConstantSnap = 1e-12;
constexpr double kRoundUpSlack = 0.500001;
constexpr double kBoundSlack = 1.5e-8;

constexpr const char* kSignsInconsistent = "Declaring inconsistency from propagate signs";
constexpr const char* kPolishInconsistent = "Declaring inconsistent from polish rhs";

// A quadratic row seen as its function (the rows derive from it).
SparseQuadraticFunction& rowFunction(SparseQuadraticConstraint& row) { return row; }

std::uint64_t countIntegers(const FactoredDomain& domain) {
  return static_cast<std::uint64_t>(std::count(domain.integer.begin(), domain.integer.end(), true));
}

std::uint64_t countKnownSigns(const FactoredDomain& domain) {
  std::uint64_t n = 0;
  for (std::uint64_t v = 0; v < domain.nbVariables(); ++v) {
    if (domain.lowerBounds[v] >= 0.0 || domain.upperBounds[v] <= 0.0) ++n;
  }
  return n;
}

// A variable that must not be 0 leaves a bound at (or rounding to) 0.
void keepOffZero(FactoredDomain& domain, std::uint64_t v) {
  if (!domain.nonzero[v]) return;
  const double lb = domain.lowerBounds[v];
  if (lb == 0.0 || std::fabs(lb) < 0.5) domain.restrictBounds(v, 1.0, domain.upperBounds[v]);
  const double ub = domain.upperBounds[v];
  if (ub == 0.0 || std::fabs(ub) < 0.5) domain.restrictBounds(v, domain.lowerBounds[v], -1.0);
}

void floorBounds(FactoredDomain& domain, std::uint64_t v) {
  domain.lowerBounds[v] = std::floor(domain.lowerBounds[v] + kRoundUpSlack);
  domain.upperBounds[v] = std::floor(domain.upperBounds[v] + kRoundUpSlack);
}

// Greatest common divisor of integral coefficients, exact in doubles
// (fmod is exact); 0 without coefficient or when all are 0, NaN when one
// is not finite.
double integralGcd(const std::vector<double>& coefficients, double g = 0.0) {
  for (double a : coefficients) {
    if (!std::isfinite(a)) return std::nan("");
    double x = std::fabs(a);
    while (x != 0.0) {
      const double r = std::fmod(g, x);
      g = x;
      x = r;
    }
  }
  return g;
}

// Rounds the constant c of an equality whose activity is integral, and
// checks that the activity can reach -c at all: an activity that is a sum
// of integral multiples of the coefficients is a multiple of their gcd g.
// False when the row cannot hold.
bool polishEqualityConstant(double& c, double g) {
  if (c != std::floor(c + 0.5)) {
    const double b = std::floor(c + kRoundUpSlack);
    if (!(c - b == 0.0 || std::fabs(c - b) < kConstantSnap)) return false;
    c = b;
  }
  if (std::isnan(g)) return true;
  return g == 0.0 ? c == 0.0 : std::fmod(c, g) == 0.0;
}

// terms + c <= 0 with integral terms: the right-hand side -c rounded down.
double polishInequalityConstant(double c) { return -std::floor(kBoundSlack - c); }

}  // namespace presolve_passes
}  // namespace

void FactoredModel::detectImpliedIntegers() {
  using namespace presolve_passes;
  if (countIntegers(domain) == 0) return;
  const std::vector<bool> before = domain.integer;
  while (!checkStop()) {
    const std::uint64_t n = countIntegers(domain);
    inferIntegralityPass();
    if (countIntegers(domain) == n) break;
  }
  integralObjective = objective.isIntegral(domain.integer, false);
  for (std::uint64_t v = 0; v < nbVariables; ++v) {
    if (domain.integer[v] && !before[v]) impliedInteger[v] = true;
  }
  clampIntegerBounds();
  for (std::uint64_t v = 0; v < nbVariables; ++v) {
    if (!domain.integer[v]) continue;
    domain.restrictBounds(v, domain.lowerBounds[v], domain.upperBounds[v]);
    floorBounds(domain, v);
    keepOffZero(domain, v);
  }
  countVariableKinds();
}

void FactoredModel::propagateSigns() {
  using namespace presolve_passes;
  while (!checkStop()) {
    const std::uint64_t before = countKnownSigns(domain);
    propagateSignsPass();
    for (std::uint64_t v = 0; v < nbVariables; ++v) {
      if (domain.lowerBounds[v] > domain.upperBounds[v]) {
        trace(kSignsInconsistent);
        domain.consistent = false;
        return;
      }
    }
    if (countKnownSigns(domain) == before) break;
  }
}

void FactoredModel::propagateFixedValues() {
  // Values are computed in round-to-nearest whatever the caller's mode, and
  // the exception flags the pass raises (a 0 / 0 of a zero coefficient) are
  // not left behind: the caller finds the state it had.
  std::fexcept_t flags;
  std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
  struct RestoreFlags {
    const std::fexcept_t& flags;
    ~RestoreFlags() { std::fesetexceptflag(&flags, FE_ALL_EXCEPT); }
  } restoreFlags{flags};
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  auto impose = [this](std::uint64_t v, double value) {
    // A NaN says nothing (0 * x = 0 holds for every x): it never narrows.
    if (!std::isnan(value)) domain.restrictBounds(v, value, value);
  };
  for (const SparseLinearEq& row : linearEqs) {
    if (row.indices.size() != 2) continue;
    const std::uint64_t x0 = row.indices[0];
    const std::uint64_t x1 = row.indices[1];
    const double a0 = row.coefficients[0];
    const double a1 = row.coefficients[1];
    if (domain.isFixed(x0)) {
      impose(x1, (-row.constant - a0 * domain.lowerBounds[x0]) / a1);
    } else if (domain.isFixed(x1)) {
      impose(x0, (-row.constant - a1 * domain.lowerBounds[x1]) / a0);
    }
  }
  // Kind and roles of the unary relations are canonical already: the
  // inverted flag plays no part.
  for (const UnaryRelation& r : unaryRelations) {
    if (!domain.isFixed(r.argument)) continue;
    impose(r.result, UnaryRelation::forwardValue(r.kind, domain.lowerBounds[r.argument], r.exponent));
  }
  for (const BilinearRelation& r : bilinearRelations) {
    if (!domain.isFixed(r.factor1) || !domain.isFixed(r.factor2)) continue;
    impose(r.result, domain.lowerBounds[r.factor1] * domain.lowerBounds[r.factor2]);
  }
}

void FactoredModel::polishRightHandSides() {
  using namespace presolve_passes;
  auto inconsistent = [this] {
    trace(kPolishInconsistent);
    domain.consistent = false;
  };
  computeIntegralLinearEqs();
  for (std::uint64_t i = 0; i < linearEqs.size(); ++i) {
    if (!integralLinearEqs[i]) continue;
    if (!polishEqualityConstant(linearEqs[i].constant, integralGcd(linearEqs[i].coefficients))) inconsistent();
  }
  computeIntegralLinearIneqs();
  for (std::uint64_t i = 0; i < linearIneqs.size(); ++i) {
    if (integralLinearIneqs[i]) linearIneqs[i].constant = polishInequalityConstant(linearIneqs[i].constant);
  }
  computeIntegralQuadraticEqs();
  for (std::uint64_t i = 0; i < quadraticEqs.size(); ++i) {
    if (!integralQuadraticEqs[i]) continue;
    SparseQuadraticFunction& f = rowFunction(quadraticEqs[i]);
    const double g = integralGcd(f.quadCoefficients, integralGcd(f.linearCoefficients));
    if (!polishEqualityConstant(f.constant, g)) inconsistent();
  }
  computeIntegralQuadraticIneqs();
  for (std::uint64_t i = 0; i < quadraticIneqs.size(); ++i) {
    SparseQuadraticFunction& f = rowFunction(quadraticIneqs[i]);
    if (integralQuadraticIneqs[i]) f.constant = polishInequalityConstant(f.constant);
  }
}

void FactoredModel::finishPresolve() {
  using namespace presolve_passes;
  detectImpliedIntegers();
  propagateSigns();
  normalizeRelations();
  clampIntegerBounds();
  for (std::uint64_t v = 0; v < nbVariables; ++v) {
    if (!domain.integer[v]) continue;
    domain.restrictBounds(v, domain.lowerBounds[v], domain.upperBounds[v]);
    keepOffZero(domain, v);
    floorBounds(domain, v);
  }
  polishRightHandSides();
  countVariableKinds();
  size = 0;
  addConstraintSizes();
  size += 3 * nbVariables + objective.nbLinear + objective.nbQuadratic + 1;
  prepareQuadraticFunctions();
  resetSearchStructures();
}

}  // namespace vorlan
