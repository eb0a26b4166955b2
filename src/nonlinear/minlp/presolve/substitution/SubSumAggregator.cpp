/*
 * Finds proportional columns and folds each group of them into one new variable. The apply method
 * first gathers the objective's coefficients per variable, since the occurrence lists cover only
 * the rows; grouping then hashes each eligible column and confirms a match by an exact walk over
 * its entries. Merging creates the new variables, records how to undo them, and rewrites the
 * objective and all live rows in one pass at the end. The occurrence lists must be current while
 * columns are compared, and are declared stale once something was merged.
 */
#include "nonlinear/minlp/presolve/substitution/SubSumAggregator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/substitution/PivotRules.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace sub_sum_aggregator {

// Serves as "no common ratio" in columnRatio and as "not fixed" in the value vector of
// mergeGroups.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kMultiplier = 0xc6a4a7935bd1e995ULL;
constexpr double kGolden = 0.6180339887498948;

std::uint64_t mix(std::uint64_t k) noexcept {
  k *= kMultiplier;
  k ^= k >> 47;
  k *= kMultiplier;
  return k;
}

void combine(std::uint64_t& h, std::uint64_t k) noexcept { h = (h ^ mix(k)) * kMultiplier + 0xe6546b64ULL; }

// The exponent of (c / s) times the golden ratio in the upper 16 bits, the
// low 16 bits of its mantissa times 2^15 in the lower ones.
std::uint64_t quantum(double c, double s) noexcept {
  int exponent = 0;
  const double mantissa = std::frexp((c / s) * kGolden, &exponent);
  const auto digits = static_cast<std::int64_t>(std::trunc(mantissa * 32768.0));
  const auto high = static_cast<std::uint32_t>(static_cast<std::uint16_t>(exponent)) << 16;
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint16_t>(digits & 0xffff));
  return high | low;
}

bool ratiosDiffer(double q, double t) noexcept {
  // Infinities are caught first: the quotient below would be NaN, whose comparison is false and
  // would pass for equality.
  if (std::isinf(q) || std::isinf(t)) return true;
  // The divisor is at least 1, so the tolerance is relative for large ratios and absolute for
  // small ones: about 8.9e-15 at q = 4, but 2.23e-15 at q = 0.001.
  return std::fabs(q - t) / std::max({1.0, std::fabs(q), std::fabs(t)}) > SubSumAggregator::kRatioTolerance;
}

}  // namespace sub_sum_aggregator

// Visits the column's row entries in a fixed order of kinds, under keys that number the rows of
// all four kinds consecutively. With 3 linear equalities and 2 linear inequalities, row 1 of the
// quadratic equalities gets key 6. Hashing and ratio tests both depend on this order.
template <class Visit>
void SubSumAggregator::forEachEntry(const Presolver& presolver, std::uint64_t j, Visit&& visit) const {
  const FactoredModel& model = presolver.model;
  const std::uint64_t eqs = model.linearEqs.size();
  const std::uint64_t ineqs = model.linearIneqs.size();
  const std::uint64_t quadraticEqs = model.quadraticEqs.size();
  for (const auto& [row, position] : model.linearEqOccurrences[j]) {
    visit(row, model.linearEqs[row].coefficients[position]);
  }
  for (const auto& [row, position] : model.linearIneqOccurrences[j]) {
    visit(eqs + row, model.linearIneqs[row].coefficients[position]);
  }
  for (const auto& [row, position] : model.quadraticEqOccurrences[j]) {
    visit(eqs + ineqs + row, pivot_rules::linearCoefficientOf(model.quadraticEqs[row], j));
  }
  for (const auto& [row, position] : model.quadraticIneqOccurrences[j]) {
    visit(eqs + ineqs + quadraticEqs + row, pivot_rules::linearCoefficientOf(model.quadraticIneqs[row], j));
  }
}

double SubSumAggregator::columnScale(const Presolver& presolver, std::uint64_t j) const {
  double s = inObjective_[j] ? objectiveCoefficient_[j] : 0.0;
  forEachEntry(presolver, j, [&s](std::uint64_t, double c) {
    // The margin keeps the earlier entry on near ties: after 2, an entry -2.000001 does not take
    // over. Otherwise rounding could pick different entries in two proportional columns and scale
    // them differently.
    if (std::fabs(c) > 1.000001 * std::fabs(s)) s = c;
  });
  return s;
}

std::uint64_t SubSumAggregator::columnHash(const Presolver& presolver, std::uint64_t j) const {
  using sub_sum_aggregator::combine;
  using sub_sum_aggregator::quantum;
  // Dividing by the signed scale cancels the common factor: the columns (2, -4) and (-3, 6) both
  // become (-0.5, 1).
  const double s = columnScale(presolver, j);
  std::uint64_t h = 0;
  combine(h, inObjective_[j] ? 1 : 0);
  if (inObjective_[j]) combine(h, quantum(objectiveCoefficient_[j], s));
  forEachEntry(presolver, j, [&h, s](std::uint64_t key, double c) {
    combine(h, key);
    combine(h, quantum(c, s));
  });
  return h;
}

// Takes the first ratio met, the objective's if there is one, and holds every later one against
// it, so that small deviations cannot add up from row to row. The columns (6, -3) and (2, -1) give
// 3.
double SubSumAggregator::columnRatio(const Presolver& presolver, std::uint64_t x, std::uint64_t y) const {
  const FactoredModel& model = presolver.model;
  double q = 0.0;  // 0: not set yet
  if (inObjective_[x] != inObjective_[y]) return sub_sum_aggregator::kNaN;
  if (inObjective_[x]) {
    q = objectiveCoefficient_[x] / objectiveCoefficient_[y];
    if (!std::isfinite(q) || q == 0.0) return sub_sum_aggregator::kNaN;
  }
  // Compares row numbers only, place by place; the position inside a row may differ between the
  // two variables.
  const auto sameRows = [](const auto& a, const auto& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k].first != b[k].first) return false;
    }
    return true;
  };
  if (!sameRows(model.linearEqOccurrences[x], model.linearEqOccurrences[y]) ||
      !sameRows(model.linearIneqOccurrences[x], model.linearIneqOccurrences[y]) ||
      !sameRows(model.quadraticEqOccurrences[x], model.quadraticEqOccurrences[y]) ||
      !sameRows(model.quadraticIneqOccurrences[x], model.quadraticIneqOccurrences[y])) {
    return sub_sum_aggregator::kNaN;
  }
  std::vector<double> cx;
  std::vector<double> cy;
  forEachEntry(presolver, x, [&cx](std::uint64_t, double c) { cx.push_back(c); });
  forEachEntry(presolver, y, [&cy](std::uint64_t, double c) { cy.push_back(c); });
  for (std::size_t k = 0; k < cx.size(); ++k) {
    const double t = cx[k] / cy[k];
    // Rejects entries that cancelled to zero on either side, which also leaves 0 free to mean that
    // q is not set yet.
    if (!std::isfinite(t) || t == 0.0) return sub_sum_aggregator::kNaN;
    if (q == 0.0) {
      q = t;
    } else if (sub_sum_aggregator::ratiosDiffer(q, t)) {
      return sub_sum_aggregator::kNaN;
    }
  }
  return q == 0.0 ? sub_sum_aggregator::kNaN : q;
}

// Proportionality is judged on linear coefficients alone, so a variable that also occurs in a
// relation or a quadratic term is refused. An integer one would lose its integrality inside the
// continuous sum.
bool SubSumAggregator::isEligible(const Presolver& presolver, std::uint64_t j) const {
  const FactoredModel& model = presolver.model;
  if (model.domain.integer[j] || !model.relationOccurrences[j].empty() || inObjectiveQuadratic_[j]) return false;
  if (!model.linearInQuadraticEqs[j] || !model.linearInQuadraticIneqs[j]) return false;
  // Unused: in no row and not in the objective.
  return inObjective_[j] || !model.linearEqOccurrences[j].empty() || !model.linearIneqOccurrences[j].empty() ||
         !model.quadraticEqOccurrences[j].empty() || !model.quadraticIneqOccurrences[j].empty();
}

void SubSumAggregator::groupColumns(Presolver& presolver) {
  const FactoredModel& model = presolver.model;
  for (std::uint64_t j = 0; j < model.nbVariables; ++j) {
    // Polls for a stop every 1024 columns. The groups found so far remain valid and are still
    // merged, since a group need not be complete.
    if ((j & 1023) == 1023 && presolver.model.checkStop()) return;
    if (!isEligible(presolver, j)) continue;
    std::vector<Group>& list = groups[columnHash(presolver, j)];
    bool joined = false;
    for (Group& group : list) {
      // The ratio is the candidate's column over the representative's, which is the weight the
      // candidate carries in the sum.
      const double q = columnRatio(presolver, j, group.representative);
      if (std::isnan(q)) continue;
      group.members.emplace_back(j, q);
      joined = true;
      break;
    }
    // Once the bucket is full, a column that matches no group is simply left as it is.
    if (!joined && list.size() < kMaxGroupsPerHash) list.push_back(Group{j, {}});
  }
}

void SubSumAggregator::mergeGroups(Presolver& presolver) {
  FactoredModel& model = presolver.model;
  FactoredDomain& domain = model.domain;
  // These pointers lead into the map, which must not change until the merge is over.
  std::vector<const Group*> merged;
  for (const auto& [hash, list] : groups) {
    for (const Group& group : list) {
      if (!group.members.empty()) merged.push_back(&group);
    }
  }
  if (merged.empty()) return;
  // By representative, so that runs are reproducible.
  std::sort(merged.begin(), merged.end(),
            [](const Group* a, const Group* b) { return a->representative < b->representative; });
  // Members get the value 0 and so vanish from the rows, while the representative's coefficient
  // carries the whole sum under its new name. With ratio -2, the terms 2 x_r - 4 x_m become 2 y.
  std::vector<double> values(model.nbVariables, sub_sum_aggregator::kNaN);
  std::vector<std::uint64_t> mapping(model.nbVariables);
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) mapping[v] = v;
  if (presolver.determined.size() < model.nbVariables) presolver.determined.resize(model.nbVariables, false);
  const double bound = model.parameters->factoredMaxBound;
  for (const Group* group : merged) {
    const std::uint64_t r = group->representative;
    // A group of k members trades k + 1 variables for one, hence k reductions.
    reductions += group->members.size();
    presolver.determined[r] = true;
    for (const auto& [m, q] : group->members) presolver.determined[m] = true;
    presolver.prepareNewVariable();
    const std::uint64_t y = model.addFloatVariable(-bound * bound, bound * bound);
    // Both vectors grow with each new variable, so that y has its own entry and maps to itself.
    mapping.push_back(y);
    values.push_back(sub_sum_aggregator::kNaN);
    mapping[r] = y;
    // The sum's range, lower end as a negated upward-rounded sum.
    double negatedLow = -domain.lowerBounds[r];
    double high = domain.upperBounds[r];
    std::vector<std::uint64_t> variables{r};
    std::vector<double> ratios{1.0};
    std::vector<double> lowers{domain.lowerBounds[r]};
    std::vector<double> uppers{domain.upperBounds[r]};
    for (const auto& [m, q] : group->members) {
      values[m] = 0.0;
      const double l = domain.lowerBounds[m];
      const double u = domain.upperBounds[m];
      // A negative ratio swaps the member's bounds. With x_r in [0, 1] and x_m in [0, 3] at ratio
      // -2, the negated low end is 6 and the high end 1, so y ranges over [-6, 1].
      negatedLow += q < 0 ? (-q) * u : (-q) * l;
      high += q < 0 ? q * l : q * u;
      variables.push_back(m);
      ratios.push_back(q);
      lowers.push_back(l);
      uppers.push_back(u);
    }
    domain.restrictBounds(y, -negatedLow, high);
    // Pushed after the restriction, so that the record holds y's final bounds. The four vectors
    // run in parallel, with the representative first at ratio 1.
    presolver.postsolve.push(std::make_unique<SubSumDesaggregator>(y, domain.lowerBounds[y], domain.upperBounds[y],
                                                                   std::move(variables), std::move(ratios),
                                                                   std::move(lowers), std::move(uppers)));
  }
  // Small terms are left out as the model's rule allows (by their range,
  // their smallest values kept); the objective's bound is lowered by what
  // its left-out terms vary, and an equality that loses more than its
  // rounding restricts the model.
  const double epsilonCoef = model.parameters->epsilonCoef;
  const NegligibleTermRule rule = model.negligibleTermRule(epsilonCoef);
  // Fixing comes before renumbering here and in the rows below, because the values are looked up
  // by the old variable numbers.
  model.objective.substituteFixedValues(values);
  model.widenObjectiveLowerBound(model.objective.renumberAndMerge(mapping, rule));
  const auto substituteLinear = [&](SparseLinearFunction& row) {
    row.fixVariables(values);
    for (std::uint64_t& v : row.indices) v = mapping[v];
    return row.canonicalize(rule);
  };
  for (SparseLinearEq& row : model.linearEqs) {
    // A NaN constant marks a deleted row, which is left alone.
    if (!std::isnan(row.constant)) model.restrictOverLeftOutRange(substituteLinear(row), row.constant);
  }
  for (SparseLinearIneq& row : model.linearIneqs) {
    if (!std::isnan(row.constant)) substituteLinear(row);
  }
  for (SparseQuadraticEq& row : model.quadraticEqs) {
    if (std::isnan(row.constant)) continue;
    row.substituteFixedValues(values);
    model.restrictOverLeftOutRange(row.renumberAndMerge(mapping, rule), row.constant);
  }
  for (SparseQuadraticIneq& row : model.quadraticIneqs) {
    if (std::isnan(row.constant)) continue;
    row.substituteFixedValues(values);
    row.renumberAndMerge(mapping, rule);
  }
}

void SubSumAggregator::apply(Presolver& presolver, int) {
  // The negated low ends in mergeGroups round outward only under this mode.
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FactoredModel& model = presolver.model;
  presolver.refreshIndexes();
  // Taken before any variable is added; the three objective arrays cover exactly these columns.
  const std::uint64_t n = model.nbVariables;
  objectiveCoefficient_.assign(n, 0.0);
  inObjective_.assign(n, false);
  inObjectiveQuadratic_.assign(n, false);
  const SparseQuadraticFunction& f = model.objective;
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    const std::uint64_t v = f.linearVariables[t];
    if (v >= n) continue;
    inObjective_[v] = true;
    // Repeated terms are summed. If they cancel, the variable still counts as in the objective,
    // but its zero coefficient makes columnRatio refuse it.
    objectiveCoefficient_[v] += f.linearCoefficients[t];
  }
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    for (const std::uint64_t v : {f.quadFirst[t], f.quadSecond[t]}) {
      if (v < n) inObjectiveQuadratic_[v] = true;
    }
  }
  groups.clear();
  groups.reserve(n);
  groups.max_load_factor(1.0);
  groupColumns(presolver);
  mergeGroups(presolver);
  // The groups name variables that no longer occur in the rows, so they are not kept.
  groups.clear();
  if (reductions > 0) {
    presolver.objectivePositionsValid = false;
    presolver.relationIndexValid = false;
    presolver.linearEqualityIndexValid = false;
    presolver.linearInequalityIndexValid = false;
    presolver.quadraticEqualityIndexValid = false;
    presolver.quadraticInequalityIndexValid = false;
  }
}

}  // namespace vorlan
