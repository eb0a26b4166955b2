// The relation linearizer's rules, one per relation kind.
//
// Rows are written in the model's normal form: an equality reads
// sum + c == 0, an inequality sum + c <= 0. Big-M constants are bound
// differences; every rule checks first that the bounds it reads are within
// kBigMLimit and otherwise keeps its relation.
//
// Comparisons of an integer operand are linearized against the integers
// the comparison accepts (the tolerance of the relation can accept an
// integer a little beyond a threshold, and a fractional threshold sits
// between two integers), so that the rows decide every integer exactly.
// A continuous operand gets the comparison's tolerance on both sides of the
// threshold: the true side reaches out to the last offset that still
// compares equal and the false side in to it, so that the two windows meet
// there and every value the relation accepts (or refuses) stays feasible
// for the side it belongs to.
#include "nonlinear/minlp/presolve/reformulations/RelationLinearizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace {
namespace relation_linearizer {

constexpr double kCompareTolerance = 1e-6;
// Beyond this magnitude the integers a threshold accepts are not searched.
constexpr double kLargestIntegerThreshold = 1e9;
// The largest bound magnitude a big-M row is built from: up to here a
// double resolves steps of about 1e-7, so that the rows' cancellations stay
// below the feasibility tolerance. The model stores infinite bounds as huge
// finite ones; beyond this limit a bound counts as infinite.
constexpr double kBigMLimit = 1e9;

bool bounded(double b) noexcept { return std::fabs(b) <= kBigMLimit; }

bool close(double a, double b) noexcept { return approxEqual(a, b, kCompareTolerance); }

void deleteRelation(BinaryConstraint& relation) noexcept {
  relation.argument = kDeletedIndex;
  relation.result = kDeletedIndex;
}

void deleteBilinear(BilinearRelation& relation) noexcept {
  relation.factor1 = kDeletedIndex;
  relation.factor2 = kDeletedIndex;
  relation.result = kDeletedIndex;
}

void addEquality2(Presolver& presolver, double a1, std::uint64_t x1, double a2, std::uint64_t x2, double c) {
  presolver.model.addLinearEq2(a1, x1, a2, x2, c);
  presolver.linearEqualityIndexValid = false;
}

void addInequality2(Presolver& presolver, double a1, std::uint64_t x1, double a2, std::uint64_t x2, double c) {
  presolver.model.addLinearIneq2(a1, x1, a2, x2, c);
  presolver.linearInequalityIndexValid = false;
}

void addInequality3(Presolver& presolver, double a1, std::uint64_t x1, double a2, std::uint64_t x2, double a3,
                    std::uint64_t x3, double c) {
  presolver.model.addLinearIneq3(a1, x1, a2, x2, a3, x3, c);
  presolver.linearInequalityIndexValid = false;
}

void pushModifier(Presolver& presolver, std::function<void(std::vector<double>&)> rule) {
  presolver.postsolve.push(std::make_unique<SolutionModifier>(std::move(rule)));
}

// The smallest integer k with (k >= v) true at the relation's tolerance.
double lowestAccepted(double v) noexcept {
  double k = std::floor(v - 4e-6 * std::max(1.0, std::fabs(v))) - 2;
  while (evaluateComparison(ComparisonRelation::kGreaterEqual, k, v) != 1.0) k += 1;
  return k;
}

// The largest integer k with (k <= v) true at the relation's tolerance.
double highestAccepted(double v) noexcept {
  double k = std::ceil(v + 4e-6 * std::max(1.0, std::fabs(v))) + 2;
  while (evaluateComparison(ComparisonRelation::kLessEqual, k, v) != 1.0) k -= 1;
  return k;
}

// z = (x within [trueLow, trueHigh]) through s (x above) and p (x below)
// with z + s + p = 1: z = 1 keeps x within [trueLow, trueHigh], s = 1 at
// or above falseAbove, p = 1 at or below falseBelow.
void addTwoSidedEquality(Presolver& presolver, std::uint64_t x, std::uint64_t z, double trueLow, double trueHigh,
                         double falseBelow, double falseAbove) {
  FactoredModel& model = presolver.model;
  const double lower = model.domain.lowerBounds[x];
  const double upper = model.domain.upperBounds[x];
  const std::uint64_t s = presolver.addBinaryVariable();
  const std::uint64_t p = presolver.addBinaryVariable();
  pushModifier(presolver, [x, z, s, p, trueLow](std::vector<double>& values) {
    if (values[z] != 1.0) {
      const bool below = trueLow > values[x];
      values[s] = below ? 0.0 : 1.0;
      values[p] = below ? 1.0 : 0.0;
    } else {
      values[s] = 0.0;
      values[p] = 0.0;
    }
  });
  // x >= trueLow + (falseAbove - trueLow) s + (lower - trueLow) p
  addInequality3(presolver, -1.0, x, falseAbove - trueLow, s, lower - trueLow, p, trueLow);
  // x <= trueHigh - (trueHigh - falseBelow) p + (upper - trueHigh) s
  addInequality3(presolver, 1.0, x, trueHigh - falseBelow, p, trueHigh - upper, s, -trueHigh);
  model.addLinearEq3(1.0, z, 1.0, s, 1.0, p, -1.0);
  presolver.linearEqualityIndexValid = false;
}

// The range [lo, hi] that o's bounds and the linear rows holding both `o`
// and `b` leave `o` when `b` takes the value `v`, each row read over the
// bounds of its other terms; false when they leave it empty (b cannot take
// v). Each end is moved outward by the rounding the row's sums can carry
// (a few units of 2^-53 times the magnitudes summed), so that it holds
// under any rounding mode.
bool rangeAtValue(const FactoredModel& model, std::uint64_t o, std::uint64_t b, double v, double& lo, double& hi) {
  const FactoredDomain& domain = model.domain;
  lo = domain.lowerBounds[o];
  hi = domain.upperBounds[o];
  const auto read = [&](const SparseLinearFunction& row, bool equality) {
    double ao = 0.0, ab = 0.0;
    bool hasB = false;
    // The least and the greatest activity of the other terms, and the
    // magnitudes they sum.
    double least = row.constant, greatest = row.constant, magnitude = std::fabs(row.constant);
    for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
      const std::uint64_t x = row.indices[k];
      const double a = row.coefficients[k];
      if (x == o) {
        ao += a;
        continue;
      }
      if (x == b) {
        ab += a;
        hasB = true;
        continue;
      }
      const double l = a > 0 ? a * domain.lowerBounds[x] : a * domain.upperBounds[x];
      const double u = a > 0 ? a * domain.upperBounds[x] : a * domain.lowerBounds[x];
      least += l;
      greatest += u;
      magnitude += std::max(std::fabs(l), std::fabs(u));
    }
    if (!hasB || ao == 0.0) return;
    least += ab * v;
    greatest += ab * v;
    magnitude += std::fabs(ab * v);
    if (!std::isfinite(magnitude)) return;
    const double pad = 4.0 * static_cast<double>(row.nbTerms + 2) * 0x1p-53 * magnitude / std::fabs(ao);
    // ao o + rest <= 0 with rest >= least: ao o <= -least; an equality
    // also has ao o >= -greatest.
    const auto tightenBy = [&](double side, bool upperOfAo) {
      const double bound = -side / ao;
      const double error = pad + std::fabs(bound) * 0x1p-51;
      if ((ao > 0) == upperOfAo) {
        hi = std::min(hi, bound + error);
      } else {
        lo = std::max(lo, bound - error);
      }
    };
    tightenBy(least, true);
    if (equality) tightenBy(greatest, false);
  };
  const auto visitRows = [&](const auto& rows, const auto& occurrences, bool equality) {
    if (o >= occurrences.size()) return;
    for (const FactoredModel::RowOccurrence& occurrence : occurrences[o]) {
      if (occurrence.first < rows.size()) read(rows[occurrence.first], equality);
    }
  };
  visitRows(model.linearIneqs, model.linearIneqOccurrences, false);
  visitRows(model.linearEqs, model.linearEqOccurrences, true);
  return lo <= hi;
}

// z = b o over a binary b where one value of b leaves o a range [l, u]
// next to 0 (a capacity `load <= cap open`, from which `iif(open, H load,
// 0)` and `open * H * load` come): z is written by rows on that side
// alone, whose coefficients are l and u, not o's whole range. At b = 0
// the rows z >= o - u (1 - b) and z <= o - l (1 - b) hold z within u - l
// of 0 and make it o at b = 1; at b = 1, z >= l b and z <= u b make it 0
// at b = 0 and hold it within u - l of o at b = 1. Both are satisfied by
// every point of the rows with z = b o. McCormick's envelope over o's
// range [L, U] also holds, but its big-Ms of U - L let a binary within
// the integrality tolerance move z by that much times the tolerance, and
// its root relaxation reads H load as H b load, far below the model (a
// facility program of 35 sites proved 17609 where 17750 is optimal).
// Taken when max(|l|, |u|) stays below 1e-4 of o's magnitude (z is then
// read to within that of b o, where o's comparisons already read within
// 2e-6 of it) and its big-M times the integrality tolerance 1e-6 below
// half the primal tolerance 1e-7.
bool linearizeForcedProduct(Presolver& presolver, std::uint64_t z, std::uint64_t b, std::uint64_t o) {
  FactoredModel& model = presolver.model;
  const FactoredDomain& domain = model.domain;
  const double scale = std::max({1.0, std::fabs(domain.lowerBounds[o]), std::fabs(domain.upperBounds[o])});
  const double reach = std::min(5e-2, 1e-4 * scale);
  const auto near = [reach](double l, double u) { return std::max(std::fabs(l), std::fabs(u)) <= reach; };
  double l = 0.0, u = 0.0;
  if (rangeAtValue(model, o, b, 0.0, l, u) && near(l, u)) {
    // z >= o - u (1 - b): o - z + u b - u <= 0; z <= o - l (1 - b).
    if (u == 0.0) {
      addInequality2(presolver, 1.0, o, -1.0, z, 0.0);
    } else {
      addInequality3(presolver, 1.0, o, -1.0, z, u, b, -u);
    }
    if (l == 0.0) {
      addInequality2(presolver, 1.0, z, -1.0, o, 0.0);
    } else {
      addInequality3(presolver, 1.0, z, -1.0, o, -l, b, l);
    }
    return true;
  }
  if (rangeAtValue(model, o, b, 1.0, l, u) && near(l, u)) {
    addInequality2(presolver, l, b, -1.0, z, 0.0);
    addInequality2(presolver, 1.0, z, -u, b, 0.0);
    return true;
  }
  return false;
}

}  // namespace relation_linearizer
}  // namespace

double separationGap(double v) noexcept { return toleranceGap(v, relation_linearizer::kCompareTolerance); }

void RelationLinearizer::apply(Presolver& presolver, int) {
  // The products of a binary read the rows of their factors: indexed once
  // here, the rows this pass appends (of the relations it rewrites) left
  // out of the lists, which stay right for the rows they hold.
  if (!presolver.model.bilinearRelations.empty()) {
    presolver.linearEqualityIndexValid = false;
    presolver.linearInequalityIndexValid = false;
    presolver.refreshIndexes();
  }
  presolver.model.visitRelations(*this, presolver);
}

void RelationLinearizer::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.nlin += static_cast<std::int64_t>(reductions);
}

void RelationLinearizer::visit(Presolver& presolver, OddPowerRelation& relation) {
  using namespace relation_linearizer;
  if (!presolver.model.isBinary(relation.argument)) return;
  // 0^k = 0 and 1^k = 1.
  addEquality2(presolver, 1.0, relation.result, -1.0, relation.argument, 0.0);
  deleteRelation(relation);
  ++reductions;
}

void RelationLinearizer::visit(Presolver& presolver, TrigoRelation& relation) {
  using namespace relation_linearizer;
  const std::uint64_t x = relation.argument;
  if (!presolver.model.isBinary(x)) return;
  const double f0 = TrigoRelation::forwardValue(relation.kind, 0.0);
  const double f1 = TrigoRelation::forwardValue(relation.kind, 1.0);
  if (!std::isfinite(f0) || !std::isfinite(f1)) return;
  addEquality2(presolver, 1.0, relation.result, f0 - f1, x, -f0);
  deleteRelation(relation);
  ++reductions;
}

void RelationLinearizer::visit(Presolver& presolver, UnaryRelation& relation) {
  using namespace relation_linearizer;
  FactoredModel& model = presolver.model;
  const std::uint64_t x = relation.argument;
  const std::uint64_t y = relation.result;
  if (model.isBinary(x)) {
    const double f0 = UnaryRelation::forwardValue(relation.kind, 0.0, relation.exponent);
    const double f1 = UnaryRelation::forwardValue(relation.kind, 1.0, relation.exponent);
    // log 0 or a negative power of 0: no line through the two values.
    if (!std::isfinite(f0) || !std::isfinite(f1)) return;
    addEquality2(presolver, 1.0, y, f0 - f1, x, -f0);
    deleteRelation(relation);
    ++reductions;
    return;
  }
  if (!model.isBinary(y) || !relation.isIntegerPower()) return;
  const double p = relation.kind == static_cast<std::int16_t>(UnaryKind::Square) ? 2.0 : relation.exponent;
  // x^0 = 1 for every x, and a negative power is 0 nowhere: only p >= 1
  // leaves x in {-1, 0, 1}.
  if (!(p >= 1.0)) return;
  const bool even = std::fmod(p, 2.0) == 0.0;
  model.domain.integer[x] = true;
  const double lower = model.domain.lowerBounds[x];
  const double upper = model.domain.upperBounds[x];
  if (lower == -1.0 && upper == 1.0) {
    if (even) {
      model.addAbsRelation(y, x);
    } else {
      // (-1)^p = -1 is not binary: x = y.
      addEquality2(presolver, 1.0, x, -1.0, y, 0.0);
    }
  } else if (lower == -1.0 && upper == 0.0) {
    if (even) {
      addEquality2(presolver, 1.0, x, 1.0, y, 0.0);
    } else {
      addEquality2(presolver, 1.0, x, -1.0, y, 0.0);
    }
  } else if (lower == 0.0 && upper == 1.0) {
    addEquality2(presolver, 1.0, x, -1.0, y, 0.0);
  } else {
    // Kept until bound tightening brings x to one of the domains above.
    return;
  }
  deleteRelation(relation);
  ++reductions;
}

void RelationLinearizer::visit(Presolver& presolver, AbsRelation& relation) {
  using namespace relation_linearizer;
  FactoredModel& model = presolver.model;
  const std::uint64_t x = relation.argument;
  const std::uint64_t y = relation.result;
  if (model.isBinary(x)) {
    addEquality2(presolver, 1.0, x, -1.0, y, 0.0);
    deleteRelation(relation);
    ++reductions;
    return;
  }
  if (!full) return;
  const double lower = model.domain.lowerBounds[x];
  const double upper = model.domain.upperBounds[x];
  if (lower < 0.0 && upper > 0.0) {
    if (!bounded(lower) || !bounded(upper)) return;
    addInequality2(presolver, 1.0, x, -1.0, y, 0.0);
    addInequality2(presolver, -1.0, x, -1.0, y, 0.0);
    const std::uint64_t r = presolver.addBinaryVariable();
    pushModifier(presolver, [x, r](std::vector<double>& values) { values[r] = values[x] >= 0.0 ? 1.0 : 0.0; });
    const double m = 2.0 * std::fabs(lower);
    const double n = 2.0 * std::fabs(upper);
    // r = 1: y <= x; r = 0: y <= -x.
    addInequality3(presolver, -1.0, x, 1.0, y, m, r, -m);
    addInequality3(presolver, 1.0, x, 1.0, y, -n, r, 0.0);
  } else if (lower >= 0.0) {
    addEquality2(presolver, -1.0, x, 1.0, y, 0.0);
  } else if (upper <= 0.0) {
    addEquality2(presolver, 1.0, x, 1.0, y, 0.0);
  } else {
    return;  // a NaN bound
  }
  deleteRelation(relation);
  ++reductions;
}

void RelationLinearizer::visit(Presolver& presolver, ComparisonRelation& relation) {
  using namespace relation_linearizer;
  FactoredModel& model = presolver.model;
  const std::uint64_t x = relation.argument;
  const std::uint64_t z = relation.result;
  const double v = relation.threshold;
  if (relation.kind > ComparisonRelation::kEqual) return;  // true nowhere: kept
  if (model.isBinary(x) && (v == 0.0 || v == 1.0)) {
    const bool one = v == 1.0;
    switch (relation.kind) {
      case ComparisonRelation::kGreaterEqual:
        if (one) {
          addEquality2(presolver, 1.0, x, -1.0, z, 0.0);
        } else {
          model.domain.tighten(z, 1.0, 1.0);
        }
        break;
      case ComparisonRelation::kLessEqual:
        if (one) {
          model.domain.tighten(z, 1.0, 1.0);
        } else {
          addEquality2(presolver, 1.0, x, 1.0, z, -1.0);
        }
        break;
      default:
        if (one) {
          addEquality2(presolver, 1.0, x, -1.0, z, 0.0);
        } else {
          addEquality2(presolver, 1.0, x, 1.0, z, -1.0);
        }
        break;
    }
    deleteRelation(relation);
    ++reductions;
    return;
  }
  if (!full) return;
  if (model.domain.integer[x]) {
    linearizeIntegerComparison(presolver, relation);
  } else {
    linearizeContinuousComparison(presolver, relation);
  }
}

void RelationLinearizer::linearizeIntegerComparison(Presolver& presolver, ComparisonRelation& relation) {
  using namespace relation_linearizer;
  FactoredDomain& domain = presolver.model.domain;
  const std::uint64_t x = relation.argument;
  const std::uint64_t z = relation.result;
  const double v = relation.threshold;
  if (!(std::fabs(v) <= kLargestIntegerThreshold)) return;
  const double lower = domain.lowerBounds[x];
  const double upper = domain.upperBounds[x];
  switch (relation.kind) {
    case ComparisonRelation::kGreaterEqual: {
      const double t = lowestAccepted(v);  // z = (x >= t)
      if (upper < t) {
        domain.tighten(z, 0.0, 0.0);
      } else if (lower >= t) {
        domain.tighten(z, 1.0, 1.0);
      } else {
        if (!bounded(lower) || !bounded(upper)) return;
        addInequality2(presolver, 1.0, x, t - upper - 1.0, z, 1.0 - t);
        addInequality2(presolver, -1.0, x, t - lower, z, lower);
      }
      break;
    }
    case ComparisonRelation::kLessEqual: {
      const double t = highestAccepted(v);  // z = (x <= t)
      if (lower > t) {
        domain.tighten(z, 0.0, 0.0);
      } else if (upper <= t) {
        domain.tighten(z, 1.0, 1.0);
      } else {
        if (!bounded(lower) || !bounded(upper)) return;
        addInequality2(presolver, 1.0, x, upper - t, z, -upper);
        addInequality2(presolver, -1.0, x, lower - t - 1.0, z, t + 1.0);
      }
      break;
    }
    default: {
      // z = (a <= x <= b) over the integers; empty when a > b.
      const double a = lowestAccepted(v);
      const double b = highestAccepted(v);
      if (a > b || lower > b || upper < a) {
        domain.tighten(z, 0.0, 0.0);
      } else if (lower >= a && upper <= b) {
        domain.tighten(z, 1.0, 1.0);
      } else if (lower >= a) {
        if (!bounded(upper)) return;
        addInequality2(presolver, 1.0, x, upper - b, z, -upper);
        addInequality2(presolver, -1.0, x, lower - b - 1.0, z, b + 1.0);
      } else if (upper <= b) {
        if (!bounded(lower)) return;
        addInequality2(presolver, -1.0, x, a - lower, z, lower);
        addInequality2(presolver, 1.0, x, a - upper - 1.0, z, 1.0 - a);
      } else {
        if (!bounded(lower) || !bounded(upper)) return;
        addTwoSidedEquality(presolver, x, z, a, b, a - 1.0, b + 1.0);
      }
      break;
    }
  }
  deleteRelation(relation);
  ++reductions;
}

void RelationLinearizer::linearizeContinuousComparison(Presolver& presolver, ComparisonRelation& relation) {
  using namespace relation_linearizer;
  FactoredDomain& domain = presolver.model.domain;
  const std::uint64_t x = relation.argument;
  const std::uint64_t z = relation.result;
  const double v = relation.threshold;
  const double lower = domain.lowerBounds[x];
  const double upper = domain.upperBounds[x];
  // The comparison is tolerant: z = 1 takes every x within the band of v
  // and z = 0 every x beyond it. The band's sides differ in width at large
  // magnitudes (toleranceSlackOn); on each side z = 1 ends at the band's
  // last point and z = 0 starts at the first point past it, each moved a
  // few doubles into its own side (pointWithinBy), so that a vertex at an
  // end is a point the model and the exact reading put on that side, and
  // what the rows leave out lies within the doubles' reach at v (a window
  // cut short by more would cut the model's optimum from the bound).
  const double trueLow = pointWithinBy(v, -1.0, kCompareTolerance, kBandEndInset);
  const double trueHigh = pointWithinBy(v, 1.0, kCompareTolerance, kBandEndInset);
  const double falseBelow = pointBeyondBy(v, -1.0, kCompareTolerance, kBandEndInset);
  const double falseAbove = pointBeyondBy(v, 1.0, kCompareTolerance, kBandEndInset);
  if (!std::isfinite(trueLow) || !std::isfinite(trueHigh) || !std::isfinite(falseBelow) ||
      !std::isfinite(falseAbove)) {
    return;
  }
  // z = 0: x <= falseBelow; z = 1: x >= trueLow (rows over [lower, upper]).
  const auto belowRows = [&] {
    addInequality2(presolver, 1.0, x, falseBelow - upper, z, -falseBelow);
    addInequality2(presolver, -1.0, x, trueLow - lower, z, lower);
  };
  // z = 1: x <= trueHigh; z = 0: x >= falseAbove.
  const auto aboveRows = [&] {
    addInequality2(presolver, 1.0, x, upper - trueHigh, z, -upper);
    addInequality2(presolver, -1.0, x, lower - falseAbove, z, falseAbove);
  };
  switch (relation.kind) {
    case ComparisonRelation::kGreaterEqual:
      if (upper < v && !close(upper, v)) {
        domain.tighten(z, 0.0, 0.0);
      } else if (lower >= v || close(lower, v)) {
        domain.tighten(z, 1.0, 1.0);
      } else {
        if (!bounded(lower) || !bounded(upper)) return;
        belowRows();
      }
      break;
    case ComparisonRelation::kLessEqual:
      if (lower > v && !close(lower, v)) {
        domain.tighten(z, 0.0, 0.0);
      } else if (upper <= v || close(upper, v)) {
        domain.tighten(z, 1.0, 1.0);
      } else {
        if (!bounded(lower) || !bounded(upper)) return;
        aboveRows();
      }
      break;
    default: {
      const bool closeLower = close(lower, v);
      const bool closeUpper = close(upper, v);
      if ((lower > v && !closeLower) || (upper < v && !closeUpper)) {
        domain.tighten(z, 0.0, 0.0);
      } else if (closeLower && closeUpper) {
        // Every value of x compares equal to v: x keeps its range.
        domain.tighten(z, 1.0, 1.0);
      } else if (closeLower) {
        if (!bounded(upper)) return;
        aboveRows();
      } else if (closeUpper) {
        if (!bounded(lower)) return;
        belowRows();
      } else {
        if (!bounded(lower) || !bounded(upper)) return;
        addTwoSidedEquality(presolver, x, z, trueLow, trueHigh, falseBelow, falseAbove);
      }
      break;
    }
  }
  deleteRelation(relation);
  ++reductions;
}

void RelationLinearizer::visit(Presolver& presolver, ProductRelation& relation) {
  using namespace relation_linearizer;
  FactoredModel& model = presolver.model;
  const std::uint64_t x = relation.argument;
  const std::uint64_t y = relation.result;
  const bool xBinary = model.isBinary(x);
  const bool yBinary = model.isBinary(y);
  if (!xBinary && !yBinary) return;
  const double c = relation.constant;
  if (std::isnan(c)) return;
  const double epsilon = model.parameters->epsilonFeas;
  const std::uint64_t b = xBinary ? x : y;
  const std::uint64_t o = xBinary ? y : x;
  if (std::fabs(c) > epsilon) {
    // b x = c != 0 rules out b = 0: b = 1 and the other factor is c.
    model.domain.tighten(b, 1.0, 1.0);
    if (model.domain.consistent) model.domain.tighten(o, c, c);
  } else if (xBinary && yBinary) {
    addInequality2(presolver, 1.0, x, 1.0, y, -1.0);
  } else {
    const double lower = model.domain.lowerBounds[o];
    const double upper = model.domain.upperBounds[o];
    if ((upper > 0.0 && !bounded(upper)) || (lower < 0.0 && !bounded(lower))) return;
    // b = 1 forces o <= 0, then o >= 0.
    if (upper > 0.0) addInequality2(presolver, 1.0, o, upper, b, -upper);
    if (lower < 0.0) addInequality2(presolver, -1.0, o, -lower, b, lower);
  }
  deleteRelation(relation);
  ++reductions;
}

void RelationLinearizer::visit(Presolver& presolver, BilinearRelation& relation) {
  using namespace relation_linearizer;
  FactoredModel& model = presolver.model;
  FactoredDomain& domain = model.domain;
  const std::uint64_t x = relation.factor1;
  const std::uint64_t y = relation.factor2;
  const std::uint64_t z = relation.result;
  const bool xBinary = model.isBinary(x);
  const bool yBinary = model.isBinary(y);
  if ((xBinary != yBinary) && z != x && z != y &&
      linearizeForcedProduct(presolver, z, xBinary ? x : y, xBinary ? y : x)) {
    deleteBilinear(relation);
    ++reductions;
    return;
  }
  if (!full) return;
  if (xBinary && yBinary) {
    // The product of two binaries is never negative.
    domain.tightenLower(z, 0.0);
    addInequality2(presolver, 1.0, z, -1.0, x, 0.0);
    addInequality2(presolver, 1.0, z, -1.0, y, 0.0);
    addInequality3(presolver, 1.0, x, 1.0, y, -1.0, z, -1.0);
  } else if (xBinary || yBinary) {
    const std::uint64_t b = yBinary ? y : x;
    const std::uint64_t o = yBinary ? x : y;
    if (z == b || z == o) return;  // z = z b: not an envelope of independent factors
    const double lower = domain.lowerBounds[o];
    const double upper = domain.upperBounds[o];
    if (!bounded(lower) || !bounded(upper)) return;
    if (lower == 0.0) {
      domain.tighten(z, 0.0, domain.upperBounds[z]);
      addInequality2(presolver, -1.0, o, 1.0, z, 0.0);
    } else {
      // z >= L b and z <= o - L (1 - b).
      addInequality2(presolver, lower, b, -1.0, z, 0.0);
      addInequality3(presolver, -lower, b, -1.0, o, 1.0, z, lower);
    }
    if (upper == 0.0) {
      domain.tighten(z, domain.lowerBounds[z], 0.0);
      addInequality2(presolver, 1.0, o, -1.0, z, 0.0);
    } else {
      // z <= U b and z >= o - U (1 - b).
      addInequality2(presolver, 1.0, z, -upper, b, 0.0);
      addInequality3(presolver, 1.0, o, -1.0, z, upper, b, -upper);
    }
  } else {
    return;
  }
  deleteBilinear(relation);
  ++reductions;
}

namespace {
namespace relation_linearizer {

// The selector values of a start point: the constant wins ties, then the
// first argument equal to the result.
struct SelectorRule {
  std::uint64_t z = 0;
  std::vector<std::uint64_t> operands;
  double constant = 0.0;
  bool hasConstant = false;
  std::uint64_t q = 0;
  std::vector<std::uint64_t> selectors;

  void operator()(std::vector<double>& values) const {
    bool found = false;
    if (hasConstant) {
      found = values[z] == constant;
      values[q] = found ? 1.0 : 0.0;
    }
    for (std::size_t i = 0; i < operands.size(); ++i) {
      const bool take = !found && values[z] == values[operands[i]];
      values[selectors[i]] = take ? 1.0 : 0.0;
      found = found || take;
    }
  }
};

// A new binary through the presolver's preparation.
std::uint64_t newSelector(Presolver& presolver) {
  presolver.prepareNewVariable();
  return presolver.model.addIntVariable(0.0, 1.0);
}

void invalidateAllIndexes(Presolver& presolver) noexcept {
  presolver.objectivePositionsValid = false;
  presolver.relationIndexValid = false;
  presolver.linearEqualityIndexValid = false;
  presolver.linearInequalityIndexValid = false;
  presolver.quadraticEqualityIndexValid = false;
  presolver.quadraticInequalityIndexValid = false;
}

// z = min (sign 1) or max (sign -1) of the operands and the constant. In
// the mirrored form of the max every bound and row is read with x -> -x.
template <class Relation>
bool linearizeExtremum(Presolver& presolver, Relation& relation, double sign) {
  FactoredModel& model = presolver.model;
  FactoredDomain& domain = model.domain;
  const std::uint64_t z = relation.result;
  const bool hasConstant = relation.hasConstant();
  if (!hasConstant && relation.operands.empty()) return false;
  // Near bound of z (lo for min, hi for max) and far bounds of the operands.
  const double zNear = sign > 0 ? domain.lowerBounds[z] : domain.upperBounds[z];
  if (!bounded(zNear)) return false;
  for (const std::uint64_t x : relation.operands) {
    const double far = sign > 0 ? domain.upperBounds[x] : domain.lowerBounds[x];
    if (!bounded(far)) return false;
  }
  const double c = relation.constant;
  SelectorRule rule;
  rule.z = z;
  rule.operands = relation.operands;
  rule.constant = c;
  rule.hasConstant = hasConstant;
  std::vector<double> coefficients;
  std::vector<std::uint64_t> selectors;
  if (hasConstant) {
    // z never passes the constant.
    if (sign > 0) {
      domain.tightenUpper(z, c);
    } else {
      domain.tightenLower(z, c);
    }
    rule.q = newSelector(presolver);
    coefficients.push_back(1.0);
    selectors.push_back(rule.q);
    if (c == zNear) {
      domain.tighten(z, c, c);
    } else if (sign > 0) {
      addInequality2(presolver, -1.0, z, c - zNear, rule.q, zNear);  // q = 1: z >= c
    } else {
      addInequality2(presolver, 1.0, z, zNear - c, rule.q, -zNear);  // q = 1: z <= c
    }
  }
  for (const std::uint64_t x : relation.operands) {
    addInequality2(presolver, -sign, x, sign, z, 0.0);  // z on the near side of x
    const std::uint64_t b = newSelector(presolver);
    rule.selectors.push_back(b);
    coefficients.push_back(1.0);
    selectors.push_back(b);
    const double far = sign > 0 ? domain.upperBounds[x] : domain.lowerBounds[x];
    if (far == zNear) {
      addInequality2(presolver, sign, x, -sign, z, 0.0);
    } else {
      // b = 1 forces z to x.
      const double m = sign * (far - zNear);
      addInequality3(presolver, sign, x, -sign, z, m, b, -m);
    }
  }
  pushModifier(presolver, std::move(rule));
  model.addLinearEq(-1.0, std::move(coefficients), std::move(selectors));
  invalidateAllIndexes(presolver);
  relation.result = kDeletedIndex;
  relation.constant = std::numeric_limits<double>::quiet_NaN();
  return true;
}

}  // namespace relation_linearizer
}  // namespace

void RelationLinearizer::visit(Presolver& presolver, MinRelation& relation) {
  if (full && relation_linearizer::linearizeExtremum(presolver, relation, 1.0)) ++reductions;
}

void RelationLinearizer::visit(Presolver& presolver, MaxRelation& relation) {
  if (full && relation_linearizer::linearizeExtremum(presolver, relation, -1.0)) ++reductions;
}

}  // namespace vorlan
