#include "nonlinear/minlp/presolve/tightening/ProbingActions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <utility>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/DomainMeasures.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/linalg/DoubleDouble.h"
#include "nonlinear/minlp/tightening/ProbingStructure.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace probing_actions {

constexpr double kObjectiveGain = 1.0 - 0.95;
constexpr double kSingularity = 1.5e-8;
// The largest rounding an implication's row may have where its terms
// cancel: a hundredth of the LP/MIP library's primal tolerance (1e-7).
constexpr double kImplicationRounding = 1e-9;
// The activity up to which, measured in the values y takes, the terms of
// an implication's row do not cancel (a row over a binary reaches 4).
constexpr double kNonCancellingShare = 4.0;
// The doubles' unit roundoff, 2^-53.
constexpr double kUnitRoundoff = 0x1p-53;

bool isLarge(const FactoredModel& model) { return model.size > kLargeProbingModel; }

// Refreshes the presolve's indexes, then the two cached linear indexes the
// engine reads, and sizes the engine for the current variables.
void prelude(Presolver& presolver) {
  presolver.refreshIndexes();
  FactoredModel& model = presolver.model;
  model.ensureLinearIndex();
  model.ensureImpliedBoundIndex();
  model.probing->reset();
}

// Objective lower bound and log-volume of the box before a run.
struct Progress {
  double lower;
  double volume;
};

Progress progressOf(const FactoredModel& model) {
  return {model.domain.objectiveLowerBound, logVolume(model.domain.lowerBounds, model.domain.upperBounds)};
}

// A run counts only if it raised the objective bound enough or at least
// halved the box.
bool progressed(const Progress& before, const FactoredModel& model) {
  const Progress after = progressOf(model);
  const bool raised = after.lower - before.lower > (std::fabs(before.lower) + 1.0) * kObjectiveGain;
  return raised || after.volume < before.volume - std::numbers::ln2;
}

// The row y + (d - e) x + ((e - d) c - d) = 0 of an implication, when its
// coefficients are the doubles' exact values: a difference or a product
// that rounds would state a relation the two branches do not hold (with e
// = e^-50 beside d = 1, d - e rounds to 1 and the row puts y at 0 where
// the branch put it at e), which the propagation then reads as exact and
// uses to cut the branch off.
struct ImplicationRow {
  double slope = 0.0;     // d - e
  double constant = 0.0;  // (e - d) c - d
};

std::optional<ImplicationRow> exactImplicationRow(double c, double d, double e) {
  const DoubleDouble slope = DoubleDouble::twoSum(d, -e);
  if (slope.lo != 0.0 || !std::isfinite(slope.hi)) return std::nullopt;
  const DoubleDouble shift = DoubleDouble::twoProd(-slope.hi, c);
  if (shift.lo != 0.0 || !std::isfinite(shift.hi)) return std::nullopt;
  const DoubleDouble constant = DoubleDouble::twoSum(shift.hi, -d);
  if (constant.lo != 0.0 || !std::isfinite(constant.hi)) return std::nullopt;
  return ImplicationRow{slope.hi, constant.hi};
}

// Whether the doubles evaluate the row y + s x + k = 0 of an implication
// (x at c or c + 1, y at d or e) to within a hair of the primal tolerance
// at every point the solvers put it at, not only at the two exact ones: a
// row whose terms cancel down to the values y takes rounds by 3 u A of its
// activity A (the magnitudes of its terms and constant), which lands on y
// itself and on every row that reads y. Over x of [3149091, 3149092] the
// row y = 3149092 (x - 3149091) cancels 9.9e12 down to y's 3.1e6 and
// rounds by 6.6e-3; CLP, handed it beside x = b + 3149091 and y = 3149092
// b, held y to 8e-6 off the rows reading it and proved the branch b = 1
// infeasible, so that maximize dist(iif(b, sum(n, x, b, 3149091), x), 0)
// over x of [-3.625, -2.75] ended OPTIMAL at 3.625 where 3149089.25
// holds. A row over a binary (c = 0) never cancels: its terms stay within
// 4 times y's values, and its rounding is the rounding of y's own values.
bool implicationRowRoundsWithinTolerance(double c, double d, double e, const ImplicationRow& row) {
  const double reach = std::max(std::fabs(d), std::fabs(e));
  const double activity =
      reach + std::fabs(row.slope) * std::max(std::fabs(c), std::fabs(c + 1.0)) + std::fabs(row.constant);
  if (activity <= kNonCancellingShare * reach) return true;
  return 3.0 * kUnitRoundoff * activity <= kImplicationRounding;
}

bool hasBinary(const FactoredModel& model) {
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    if (model.domain.isBinary(v)) return true;
  }
  return false;
}

bool isFixedValue(double lower, double upper) {
  if (lower == upper) return true;
  if (std::fabs(lower) < 2.23e-16 && std::fabs(upper) < 2.23e-16) return true;
  return upper - lower <= std::max(2.23e-7, std::max(std::fabs(lower), std::fabs(upper))) * 1e-9;
}

// Double-double arithmetic for the 2x2 solve: a value hi + lo.
struct Dd {
  double hi = 0.0;
  double lo = 0.0;
};

Dd twoSum(double a, double b) {
  const double s = a + b;
  const double z = s - a;
  return {s, (a - (s - z)) + (b - z)};
}

Dd product(double a, double b) {
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
}

Dd add(Dd a, Dd b) {
  Dd s = twoSum(a.hi, b.hi);
  s.lo += a.lo + b.lo;
  return twoSum(s.hi, s.lo);
}

Dd negate(Dd a) { return {-a.hi, -a.lo}; }

double value(Dd a) { return a.hi + a.lo; }

// A two-term equality c + a_p x_p + a_q x_q = 0 with p < q.
struct PairEquality {
  std::uint64_t p = 0;
  std::uint64_t q = 0;
  double ap = 0.0;
  double aq = 0.0;
  double c = 0.0;
};

}  // namespace probing_actions

void ObjectiveProbing::apply(Presolver& presolver, int) {
  using namespace probing_actions;
  FactoredModel& model = presolver.model;
  if (isLarge(model)) return;
  prelude(presolver);
  const Progress before = progressOf(model);
  ProbingCounters counters;
  model.probing->probeObjective(&counters);
  reductions += counters.successes;
  if (!progressed(before, model)) reductions = 0;
}

void IntegerProbing::apply(Presolver& presolver, int) {
  using namespace probing_actions;
  FactoredModel& model = presolver.model;
  model.countVariableKinds();
  if (model.nbGeneralIntegers == 0) return;
  if (exhausted && !model.parameters->abbtFixPoint && isLarge(model)) return;
  prelude(presolver);
  ProbingCounters counters;
  model.probing->probeVariables(ProbingKind::Integer, &counters);
  reductions += counters.successes;
  cumulativeWork += counters.work;
  exhausted = counters.successes == 0 || cumulativeWork > 100000000;
}

void FloatProbing::apply(Presolver& presolver, int) {
  using namespace probing_actions;
  FactoredModel& model = presolver.model;
  model.countVariableKinds();
  if (model.nbContinuous == 0 || executions > 100) return;
  if (ranOnce && !model.parameters->abbtFixPoint && isLarge(model)) return;
  // A model the MIP machinery represents exactly is not float-probed.
  if (model.objective.nbQuadratic == 0 && model.relationsAreMipRepresentable()) return;
  prelude(presolver);
  ProbingCounters counters;
  model.probing->probeVariables(ProbingKind::Float, &counters);
  reductions += counters.successes;
  ranOnce = true;
}

void BooleanProbing::apply(Presolver& presolver, int) {
  using namespace probing_actions;
  FactoredModel& model = presolver.model;
  if (!hasBinary(model)) return;
  if (fruitless && !model.parameters->abbtFixPoint && isLarge(model)) return;
  prelude(presolver);
  ProbingCounters counters;
  std::vector<ProbingImplication> implications;
  model.probing->probeBooleans(&counters, implications);
  reductions += counters.successes;
  if (model.domain.consistent) useImplications(presolver, implications);
  fruitless = reductions == 0;
}

void BooleanProbing::useImplications(Presolver& presolver, const std::vector<ProbingImplication>& implications) {
  using namespace probing_actions;
  FactoredModel& model = presolver.model;
  if (!model.parameters->minlpPresolveProbingBooleanRelations || implications.empty()) return;
  FactoredDomain& domain = model.domain;
  const std::uint64_t n = model.nbVariables;
  // The two-term equalities by variable pair; the first on a pair is kept.
  std::unordered_map<std::uint64_t, PairEquality> pairs;
  const auto insert = [&pairs, n](PairEquality e) { pairs.emplace(e.q * n + e.p, e); };
  const auto pairOf = [](std::uint64_t i, double ai, std::uint64_t j, double aj, double c) {
    return i < j ? PairEquality{i, j, ai, aj, c} : PairEquality{j, i, aj, ai, c};
  };
  for (const SparseLinearEq& row : model.linearEqs) {
    if (std::isnan(row.constant) || row.indices.size() != 2 || row.indices[0] == row.indices[1]) continue;
    if (row.indices[0] >= n || row.indices[1] >= n) continue;
    insert(pairOf(row.indices[0], row.coefficients[0], row.indices[1], row.coefficients[1], row.constant));
  }
  for (const ProbingImplication& implication : implications) {
    if (!domain.consistent || model.checkStop()) return;
    const std::uint64_t x = implication.probed;
    const std::uint64_t y = implication.dependent;
    if (x >= n || y >= n || x == y) continue;
    const double c = implication.probedLower;
    const double d = implication.atLower;
    const double e = implication.atUpper;
    if (!std::isfinite(c) || !std::isfinite(d) || !std::isfinite(e)) continue;
    if (domain.upperBounds[x] == c) domain.restrictBounds(y, d, d);
    if (domain.lowerBounds[x] == c + 1.0) domain.restrictBounds(y, e, e);
    if (domain.lowerBounds[y] == d && domain.upperBounds[y] == d) domain.restrictBounds(x, c, c);
    if (domain.lowerBounds[y] == e && domain.upperBounds[y] == e) domain.restrictBounds(x, c + 1.0, c + 1.0);
    if (!domain.consistent) return;
    if (isFixedValue(domain.lowerBounds[x], domain.upperBounds[x]) ||
        isFixedValue(domain.lowerBounds[y], domain.upperBounds[y])) {
      continue;
    }
    // y + (d - e) x + ((e - d) c - d) = 0, that is y = d + (e - d)(x - c),
    // only where the doubles hold it exactly and its terms do not cancel
    // past the tolerance.
    const std::optional<ImplicationRow> row = exactImplicationRow(c, d, e);
    if (!row || !implicationRowRoundsWithinTolerance(c, d, e, *row)) continue;
    const PairEquality added = pairOf(y, 1.0, x, row->slope, row->constant);
    const auto found = pairs.find(added.q * n + added.p);
    if (found == pairs.end()) {
      model.addLinearEq2(added.ap, added.p, added.aq, added.q, added.c);
      presolver.linearEqualityIndexValid = false;
      insert(added);
      ++reductions;
      ++presolver.statistics.presolve.nboolrel;
      continue;
    }
    // The stored c0 + e0 x_p + g0 x_q = 0 and the new d0 + h0 x_p + f0 x_q = 0.
    const PairEquality& stored = found->second;
    const double c0 = stored.c;
    const double e0 = stored.ap;
    const double g0 = stored.aq;
    const double d0 = added.c;
    const double h0 = added.ap;
    const double f0 = added.aq;
    const double scale = std::max({1.0, e0, f0, g0, h0});
    const double det = value(add(product(e0, f0), negate(product(g0, h0))));
    if (std::fabs(det) / scale >= kSingularity) {
      // Cramer's rule for both unknowns.
      const double xq = value(add(product(h0, c0), negate(product(e0, d0)))) / det;
      const double xp = value(add(product(g0, d0), negate(product(f0, c0)))) / det;
      if (!std::isfinite(xp) || !std::isfinite(xq)) continue;
      domain.restrictBounds(stored.p, xp, xp);
      domain.restrictBounds(stored.q, xq, xq);
      ++presolver.statistics.presolve.nboolrel;
      ++reductions;
    } else if (std::fabs(value(add(product(f0, c0), negate(product(g0, d0))))) / scale > kSingularity) {
      domain.consistent = false;
      return;
    }
  }
}

}  // namespace vorlan
