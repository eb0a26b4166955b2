#include "nonlinear/minlp/presolve/substitution/LinearVariableChangeFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredConstraint.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/substitution/PivotRules.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace linear_variable_changes {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMaxScale = 1e6;
constexpr double kMinScale = 1.0 / kMaxScale;
constexpr std::int16_t kComparisonCode = static_cast<std::int16_t>(RelationKind::Comparison);
// The unit roundoff of doubles.
constexpr double kUnitRoundoff = 0x1p-53;
// The largest magnitude below which doubles hold every integer.
constexpr double kExactIntegers = 0x1p53;
// The most a substitution may multiply the magnitude of a quadratic term of
// its variable by (its offset and scale expanded into the term): past it
// the expanded term's rounding outgrows the term's own resolution.
constexpr double kQuadraticGrowth = 0x1p20;

// The integer quotient of d by s, rounded up (ceil) or down, exactly: the
// double quotient is moved by a unit while it misses, which the exact
// products s q (below 2^53) decide. NaN when the products leave the exact
// integers.
double integerQuotient(double d, double s, bool ceil) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  double q = ceil ? std::ceil(d / s) : std::floor(d / s);
  const auto exactProduct = [s](double x) { return std::fabs(s * x) < kExactIntegers; };
  if (!std::isfinite(q) || !exactProduct(q) || !exactProduct(q + 1) || !exactProduct(q - 1)) return kNaN;
  // s q >= d (ceil, s > 0) means q >= d / s; for s < 0 the products turn.
  const auto atLeast = [s, d](double x) { return s > 0 ? s * x >= d : s * x <= d; };
  if (ceil) {
    while (!atLeast(q)) q += 1;
    while (atLeast(q - 1)) q -= 1;
  } else {
    const auto atMost = [s, d](double x) { return s > 0 ? s * x <= d : s * x >= d; };
    while (!atMost(q)) q -= 1;
    while (atMost(q + 1)) q += 1;
  }
  return q;
}

}  // namespace linear_variable_changes

bool LinearVariableChangeFinder::canReplace(const Presolver& presolver, std::uint64_t variable, std::uint64_t partner,
                                            double scale, double offset, double divisor, double rowMax) const {
  const FactoredDomain& domain = presolver.model.domain;
  if (!table[variable].isIdentity() || pinned[variable]) return false;
  // The chain of sources from the partner must not come back to variable.
  std::uint64_t s = partner;
  while (!table[s].isIdentity()) {
    if (s == variable) return false;
    s = table[s].source;
  }
  if (s == variable) return false;
  // The largest ratio the scale bounds allow against the other
  // coefficient, and an absolute minimum.
  if (!pivot_rules::acceptablePivot(divisor, rowMax, linear_variable_changes::kMinScale)) return false;
  const double w = std::fabs(scale);
  if (!(w >= linear_variable_changes::kMinScale && w <= linear_variable_changes::kMaxScale)) return false;
  if (!std::isfinite(offset)) return false;
  if (domain.integer[variable]) {
    if (!domain.integer[partner]) return false;
    if (!pivot_rules::isWholeNumber(scale) || !pivot_rules::isWholeNumber(offset)) return false;
    // The rewritten terms a (s z + o) of an integer's rows: past 2^53 their
    // products round. x0 = x5 + 255717073 into -51143415 x0 - x4 == 0 made
    // the row's constant 1.3078e16, a unit off in the last place; with the
    // integers fixed at the model's one point the row read 2 == 0 and the
    // model was proven infeasible (price-chains seed 1358697).
    const double reachOfPartner = std::max(std::fabs(domain.lowerBounds[partner]), std::fabs(domain.upperBounds[partner]));
    const double largest = variable < largestCoefficient_.size() ? largestCoefficient_[variable] : 0.0;
    if (!(largest * (std::fabs(offset) + w * reachOfPartner) < linear_variable_changes::kExactIntegers)) return false;
    if (!mapsIntegerComparisons(presolver, variable, scale, offset)) return false;
  }
  if (!keepsQuadraticResolution(presolver, variable, partner, scale, offset)) return false;
  if (!domain.integer[variable] && !domain.integer[partner] && comparesVariable(presolver, variable)) {
    // The compared variable's relations move onto the partner exactly as
    // checked here: no chain through the partner.
    if (!table[partner].isIdentity() || pinned[partner]) return false;
    if (!keepsComparisonBands(presolver, variable, scale, offset)) return false;
  }
  return true;
}

bool LinearVariableChangeFinder::comparesVariable(const Presolver& presolver, std::uint64_t variable) {
  const FactoredModel& model = presolver.model;
  if (variable >= model.relationOccurrences.size()) return false;
  for (const auto& [kind, index] : model.relationOccurrences[variable]) {
    if (kind == linear_variable_changes::kComparisonCode && model.comparisonRelations[index].argument == variable) {
      return true;
    }
  }
  return false;
}

// A comparison of an integer x at an integral threshold reads x exactly
// (its propagation steps to the integers next to the threshold), and so
// must its rewrite over z, x = s z + o with whole s and o: x >= t is z >=
// ceil((t - o) / s) (for s > 0), an integral threshold again. The band
// the relation would read around a fractional threshold grows with the
// magnitude (2e-6 of it, 3.6e4 at 1.8e10), so that a rewrite at (t - o) /
// s read the integers of z far from it as within it: x2 >= 1 over x2 =
// 54666009017 - 3 x5, rewritten as x5 <= 18222003005.33, accepted x5 up to
// 18222039449 and, with its complement's side, cut the optimum (x5 =
// x0 x1 near 1.8e10). An equality whose rewrite holds no integer, a
// fractional threshold (the band decides it), or one the doubles do not
// hold exactly, keeps the variable.
bool LinearVariableChangeFinder::mapsIntegerComparisons(const Presolver& presolver, std::uint64_t variable,
                                                        double scale, double offset) {
  const FactoredModel& model = presolver.model;
  if (variable >= model.relationOccurrences.size()) return true;
  for (const auto& [kind, index] : model.relationOccurrences[variable]) {
    if (kind != linear_variable_changes::kComparisonCode) continue;
    const ComparisonRelation& relation = model.comparisonRelations[index];
    if (relation.argument != variable) continue;
    ComparisonRelation normalized = relation;
    normalized.normalize(model.domain);
    const double t = normalized.threshold;
    if (!normalized.integralThreshold) return false;
    if (!(std::fabs(t) < linear_variable_changes::kExactIntegers) ||
        !(std::fabs(t - offset) < linear_variable_changes::kExactIntegers)) {
      return false;
    }
    const double up = linear_variable_changes::integerQuotient(t - offset, scale, true);
    const double down = linear_variable_changes::integerQuotient(t - offset, scale, false);
    if (std::isnan(up) || std::isnan(down)) return false;
    if (normalized.kind == ComparisonRelation::kEqual && up != down) return false;
  }
  return true;
}

// A variable of a quadratic term (of the objective or of a row) replaced
// by s z + o leaves the term expanded, (s z + o)^2 = s^2 z^2 + 2 s o z +
// o^2, whose parts reach (|s| |z| + |o|)^2 and round at that scale: the
// square of x3 = x2 - 99999997 over x3 in [0, 1], expanded to x2^2 - 2e8 x2
// + 9999999400000010 (99999997^2 rounded past 2^53), read 2 where the
// objective is 0 and closed the search on 1. A substitution that grows a
// quadratic term's magnitude past 2^20 times its own is refused.
bool LinearVariableChangeFinder::keepsQuadraticResolution(const Presolver& presolver, std::uint64_t variable,
                                                          std::uint64_t partner, double scale, double offset) const {
  if (variable >= quadratic_.size() || !quadratic_[variable]) return true;
  const FactoredDomain& domain = presolver.model.domain;
  const auto reach = [&domain](std::uint64_t v) {
    return std::max(std::fabs(domain.lowerBounds[v]), std::fabs(domain.upperBounds[v]));
  };
  const double own = std::max(1.0, reach(variable));
  const double expanded = std::fabs(scale) * reach(partner) + std::fabs(offset);
  return expanded <= linear_variable_changes::kQuadraticGrowth * own;
}

// A comparison x op t of a continuous x rewritten over a continuous source
// z (x = scale z + offset) compares z at (t - offset) / scale within that
// threshold's own band, which is scale times that band in x's units. Where
// that is wider than x's band at t, its false side leaves out points the
// comparison read as false (x = 255 z - 1.75 compared at 0 becomes z
// compared at 1.75 / 255 within 2e-6, 255 times x's band); where it is
// narrower, its true side leaves out points the comparison read as true
// (y = (x + 0.5) / 2 compared at 0 becomes x compared at -0.5 within 2e-6,
// half of y's band, and x in [-0.500004, -0.500002) lost the branch the
// model takes there, while a strict comparison elsewhere kept its
// tolerance). Either substitution is refused: the bands must agree up to
// the rounding of the mapped threshold's.
bool LinearVariableChangeFinder::keepsComparisonBands(const Presolver& presolver, std::uint64_t variable,
                                                      double scale, double offset) {
  constexpr double kTolerance = 1e-6;
  // Rounding noise of the mapped threshold's band.
  constexpr double kNoise = 1e-9;
  const FactoredModel& model = presolver.model;
  for (const auto& [kind, index] : model.relationOccurrences[variable]) {
    if (kind != linear_variable_changes::kComparisonCode) continue;
    const ComparisonRelation& relation = model.comparisonRelations[index];
    if (relation.argument != variable) continue;
    const double t = relation.threshold;
    const double mapped = (t - offset) / scale;
    if (!std::isfinite(t) || !std::isfinite(mapped)) return false;
    const double band = std::fabs(scale) * toleranceSlack(mapped, kTolerance);
    const double own = toleranceSlack(t, kTolerance);
    if (!(std::fabs(band - own) <= own * kNoise)) return false;
  }
  return true;
}

void LinearVariableChangeFinder::findSubstitutions(Presolver& presolver) {
  FactoredModel& model = presolver.model;
  for (SparseLinearEq& row : model.linearEqs) {
    if (row.nbTerms != 2 || std::isnan(row.constant)) continue;
    const std::uint64_t t = row.indices[0];
    const std::uint64_t o = row.indices[1];
    if (t == o || t >= model.nbVariables || o >= model.nbVariables) continue;
    const double l = row.coefficients[0];
    const double m = row.coefficients[1];
    const double k = row.constant;
    const double rowMax = std::max(std::fabs(l), std::fabs(m));
    std::uint64_t kept = 0;
    std::uint64_t replaced = 0;
    if (canReplace(presolver, o, t, -l / m, -k / m, m, rowMax)) {
      table[o] = {static_cast<std::uint32_t>(o), static_cast<std::uint32_t>(t), -l / m, -k / m, 0.0, 0.0};
      replaced = o;
      kept = t;
    } else if (canReplace(presolver, t, o, -m / l, -k / l, l, rowMax)) {
      table[t] = {static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(o), -m / l, -k / l, 0.0, 0.0};
      replaced = t;
      kept = o;
    } else {
      continue;
    }
    // The comparisons checked against the kept variable stay on it.
    if (!model.domain.integer[replaced] && comparesVariable(presolver, replaced)) pinned[kept] = true;
    row.constant = linear_variable_changes::kNaN;
    reductions += 1;
  }
}

void LinearVariableChangeFinder::composeChains(const Presolver& presolver) {
  // The table is acyclic, so every chain ends at a kept variable and the
  // passes reach a fixed point.
  bool changed = true;
  std::uint64_t passes = 0;
  while (changed) {
    changed = false;
    if ((++passes & 63) == 0 && presolver.model.checkStop()) return;
    for (SubstitutionEntry& e : table) {
      if (e.isIdentity() || e.target >= table.size()) continue;
      const SubstitutionEntry& s = table[e.source];
      if (s.isIdentity()) continue;
      e.offset = e.scale * s.offset + e.offset;
      e.scale = e.scale * s.scale;
      e.source = s.source;
      changed = true;
    }
  }
}

// A float's transferred span within this many of its ends' rounding
// errors moves out by them.
constexpr double kNarrowSpans = 16.0;

void LinearVariableChangeFinder::transferBounds(Presolver& presolver) {
  FactoredDomain& domain = presolver.model.domain;
  for (SubstitutionEntry& e : table) {
    if (e.isIdentity() || e.target >= table.size()) continue;
    const std::uint64_t a = e.target;
    const std::uint64_t b = e.source;
    const double s = e.scale;
    const double f = e.offset;
    // Lower ends as negated upward-rounded values: both ends round outward.
    // The scale and the offset are themselves the row's quotients rounded
    // upward, a relative 2u off the exact ones either way they are used:
    // the ends also move out by that error (and by their own rounding), an
    // integer's before they are rounded to integers, so that far from 0,
    // where the error passes the integer slack of the bounds, no integer
    // the row allows is cut. A float's too: x2 = 276951669993 - 2 x1 over
    // x1 in [1.99999, 1.999998], the offset's rounding a unit in the last
    // place at 2.77e11, took x2's span of one such unit to the single
    // double above it, outside what x1 allows; the copy was fixed there,
    // x1 moved by 3e-5 past its own range, and the objective probing read
    // the branch of the optimum as infeasible (float seed 2590274). A
    // float's span wide beside that error keeps its ends: a band's edge
    // at an end (x <= 4 under 3.25 - x == 0) is read there exactly.
    const double u = linear_variable_changes::kUnitRoundoff;
    {
      const double lb = domain.lowerBounds[b];
      const double ub = domain.upperBounds[b];
      const double reach = std::max(std::fabs(lb), std::fabs(ub));
      const double rounding = 4.0 * u * (std::fabs(s) * reach + std::fabs(f));
      const double lo = s > 0 ? -((-s) * lb - f) : -((-s) * ub - f);
      const double hi = s > 0 ? s * ub + f : s * lb + f;
      const double error = domain.integer[a] || !(hi - lo > kNarrowSpans * rounding) ? rounding : 0.0;
      domain.restrictBounds(a, lo - error, hi + error);
    }
    {
      const double la = domain.lowerBounds[a];
      const double ua = domain.upperBounds[a];
      const double reach = std::max(std::fabs(la), std::fabs(ua));
      const double rounding = 6.0 * u * (reach + std::fabs(f)) / std::fabs(s);
      const double lo = s > 0 ? -((f - la) / s) : -((f - ua) / s);
      const double hi = s > 0 ? (ua - f) / s : (la - f) / s;
      const double error = domain.integer[b] || !(hi - lo > kNarrowSpans * rounding) ? rounding : 0.0;
      domain.restrictBounds(b, lo - error, hi + error);
    }
    e.lower = domain.lowerBounds[a];
    e.upper = domain.upperBounds[a];
  }
}

void LinearVariableChangeFinder::rewriteComparisons(Presolver& presolver) {
  FactoredModel& model = presolver.model;
  for (std::uint64_t r = 0; r < model.comparisonRelations.size(); ++r) {
    ComparisonRelation& relation = model.comparisonRelations[r];
    if (relation.argument >= table.size() || relation.result >= table.size()) continue;  // deleted
    const SubstitutionEntry& e = table[relation.argument];
    if (e.isIdentity()) continue;
    const bool continuousToInteger = !model.domain.integer[relation.argument] && model.domain.integer[e.source];
    const bool integerToInteger = model.domain.integer[relation.argument] && model.domain.integer[e.source];
    if (integerToInteger) relation.normalize(model.domain);
    const double oldThreshold = relation.threshold;
    relation.argument = e.source;
    relation.threshold = (relation.threshold - e.offset) / e.scale;
    relation.integralThreshold = relation.threshold == std::floor(relation.threshold + 0.5);
    if (e.scale < 0) {
      if (relation.kind == ComparisonRelation::kGreaterEqual) {
        relation.kind = ComparisonRelation::kLessEqual;
      } else if (relation.kind == ComparisonRelation::kLessEqual) {
        relation.kind = ComparisonRelation::kGreaterEqual;
      }
    }
    if (continuousToInteger) settleIntegerThreshold(relation, oldThreshold, e);
    if (integerToInteger && std::floor(oldThreshold) == oldThreshold) {
      // The integers of z the exact reading keeps: z >= ceil for >=, z <=
      // floor for <= (the kind already over z), the one integer for ==. An
      // equality that holds at no integer keeps the fractional rewrite (a
      // chain composed after mapsIntegerComparisons, x0 = x1 = 3 x4 under
      // x0 == -1), which reads false everywhere.
      const double d = oldThreshold - e.offset;
      const double up = linear_variable_changes::integerQuotient(d, e.scale, true);
      const double down = linear_variable_changes::integerQuotient(d, e.scale, false);
      const double exact = relation.kind == ComparisonRelation::kLessEqual      ? down
                           : relation.kind == ComparisonRelation::kGreaterEqual ? up
                           : up == down                                         ? up
                                                                                : linear_variable_changes::kNaN;
      if (!std::isnan(exact)) {
        relation.threshold = exact;
        relation.integralThreshold = true;
      }
    }
    relation.normalize(model.domain);
    if (relation.argument == relation.result) {
      presolver.resolveSelfComparison(r);
      reductions += 1;
    }
  }
}

// The comparison x op t of a continuous x accepts every x of its inner
// tolerance band around t (toleranceSlack): x >= t from t - slack on, x <= t
// up to t + slack, x == t over both. Rewritten over an integer source z
// (x = scale z + offset), that band in z's units is wider or narrower than
// the comparison's own band at the new threshold, so the integers of z the
// comparison accepted would change (x == 1.5e-6 accepts x = 0, while z ==
// -3e-6 for x = -0.5 z accepts no integer). The new threshold is therefore
// the integer where the accepted range of z starts or ends; an equality
// whose range holds no integer gets a threshold half-way between integers
// (it holds nowhere), and one whose range holds several (a scale below the
// tolerance) keeps the plain rewrite.
void LinearVariableChangeFinder::settleIntegerThreshold(ComparisonRelation& relation, double oldThreshold,
                                                        const SubstitutionEntry& e) {
  constexpr double kTolerance = 1e-6;
  // Rounding noise of the mapped ends, widened outward.
  constexpr double kNoise = 1e-9;
  if (!std::isfinite(oldThreshold) || !std::isfinite(e.scale) || e.scale == 0 || !std::isfinite(e.offset)) return;
  const double slack = toleranceSlack(oldThreshold, kTolerance);
  const auto toSource = [&e](double x) { return (x - e.offset) / e.scale; };
  const double a = toSource(oldThreshold - slack), b = toSource(oldThreshold + slack);
  const double lo = std::min(a, b), hi = std::max(a, b);
  const double first = std::ceil(lo - kNoise * std::max(1.0, std::fabs(lo)));
  const double last = std::floor(hi + kNoise * std::max(1.0, std::fabs(hi)));
  // The kind is already the one over z (flipped by a negative scale): the
  // accepted z start at the lower end of the mapped band for >=, end at
  // its upper end for <=.
  switch (relation.kind) {
    case ComparisonRelation::kGreaterEqual:
      relation.threshold = first;
      break;
    case ComparisonRelation::kLessEqual:
      relation.threshold = last;
      break;
    case ComparisonRelation::kEqual:
      if (first > last) {
        relation.threshold = first - 0.5;
      } else if (first == last) {
        relation.threshold = first;
      }
      break;
    default:
      break;
  }
  relation.integralThreshold = relation.threshold == std::floor(relation.threshold + 0.5);
}

void LinearVariableChangeFinder::apply(Presolver& presolver, int) {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FactoredModel& model = presolver.model;
  const std::uint64_t n = model.nbVariables;
  if (!presolver.relationIndexValid) {
    model.indexRelations();
    presolver.relationIndexValid = true;
  }
  pinned.assign(n, false);
  for (std::uint64_t v = 0; v < n && v < model.relationOccurrences.size(); ++v) {
    for (const auto& [kind, index] : model.relationOccurrences[v]) {
      if (kind != linear_variable_changes::kComparisonCode || model.comparisonRelations[index].result == v) {
        pinned[v] = true;
      }
    }
  }
  table.resize(n);
  for (std::uint64_t v = 0; v < n; ++v) {
    table[v] = {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v), 1.0, 0.0, 0.0, 0.0};
  }
  quadratic_.assign(n, false);
  const auto markQuadratic = [this, n](const SparseQuadraticFunction& f) {
    for (std::uint64_t k = 0; k < f.nbQuadratic; ++k) {
      if (f.quadFirst[k] < n) quadratic_[f.quadFirst[k]] = true;
      if (f.quadSecond[k] < n) quadratic_[f.quadSecond[k]] = true;
    }
  };
  markQuadratic(model.objective);
  for (const SparseQuadraticEq& row : model.quadraticEqs) markQuadratic(row);
  for (const SparseQuadraticIneq& row : model.quadraticIneqs) markQuadratic(row);
  largestCoefficient_.assign(n, 0.0);
  const auto markCoefficients = [this, n](const auto& indices, const auto& coefficients, std::uint64_t count) {
    for (std::uint64_t k = 0; k < count; ++k) {
      if (indices[k] < n) largestCoefficient_[indices[k]] = std::max(largestCoefficient_[indices[k]], std::fabs(coefficients[k]));
    }
  };
  for (const SparseLinearEq& row : model.linearEqs) markCoefficients(row.indices, row.coefficients, row.nbTerms);
  for (const SparseLinearIneq& row : model.linearIneqs) markCoefficients(row.indices, row.coefficients, row.nbTerms);
  for (const SparseQuadraticEq& row : model.quadraticEqs) {
    markCoefficients(row.linearVariables, row.linearCoefficients, row.nbLinear);
  }
  for (const SparseQuadraticIneq& row : model.quadraticIneqs) {
    markCoefficients(row.linearVariables, row.linearCoefficients, row.nbLinear);
  }
  markCoefficients(model.objective.linearVariables, model.objective.linearCoefficients, model.objective.nbLinear);
  applied.clear();
  findSubstitutions(presolver);
  if (reductions == 0) return;
  composeChains(presolver);
  transferBounds(presolver);
  presolver.objectivePositionsValid = false;
  presolver.relationIndexValid = false;
  presolver.linearEqualityIndexValid = false;
  presolver.linearInequalityIndexValid = false;
  presolver.quadraticEqualityIndexValid = false;
  presolver.quadraticInequalityIndexValid = false;

  std::vector<VariableSubstitution> substitution(n);
  for (std::uint64_t v = 0; v < n; ++v) substitution[v] = {table[v].source, table[v].scale, table[v].offset};
  const double epsilonCoef = model.parameters->epsilonCoef;
  // A small coefficient whose term still reaches the feasibility tolerance
  // over its variables' ranges (a product divided by a large constant)
  // stays: dropping it would solve another model. A term left out keeps
  // its smallest value; the objective's bound is lowered by the varying
  // part left out, and an equality that loses more than its rounding
  // restricts the model.
  const NegligibleTermRule rule = model.negligibleTermRule(epsilonCoef);
  model.widenObjectiveLowerBound(model.objective.substituteAffine(substitution, rule));
  rewriteComparisons(presolver);
  for (SparseLinearEq& row : model.linearEqs) {
    model.restrictOverLeftOutRange(row.substituteVariables(substitution, rule), row.constant);
  }
  for (SparseLinearIneq& row : model.linearIneqs) row.substituteVariables(substitution, rule);
  for (SparseQuadraticEq& row : model.quadraticEqs) {
    if (!std::isnan(row.constant)) model.restrictOverLeftOutRange(row.substituteAffine(substitution, rule), row.constant);
  }
  for (SparseQuadraticIneq& row : model.quadraticIneqs) {
    if (!std::isnan(row.constant)) row.substituteAffine(substitution, rule);
  }

  std::vector<PivotTwoVars::Entry> entries;
  for (const SubstitutionEntry& e : table) {
    if (e.isIdentity()) continue;
    applied.push_back(e);
    if (e.target < presolver.determined.size()) presolver.determined[e.target] = true;
    if (model.domain.integer[e.target] && !model.impliedInteger[e.target]) model.impliedInteger[e.source] = false;
    double& maxpiv = presolver.statistics.presolve.maxpiv;
    if (std::isnan(e.scale) || e.scale > maxpiv) maxpiv = e.scale;
    entries.push_back({e.target, e.source, e.scale, e.offset, e.lower, e.upper});
  }
  presolver.postsolve.push(std::make_unique<PivotTwoVars>(std::move(entries)));
}

void LinearVariableChangeFinder::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.npiv2 += static_cast<std::int64_t>(reductions);
}

}  // namespace vorlan
