/*
 * Replaces a knapsack row over binaries by a choice among its maximal fillings. Each row passes
 * through three stages: qualify turns it into weight classes, enumerate lists the fillings depth
 * first within node and count budgets, and extend adds the selector variables and linking rows if
 * the result is small enough. The model is changed only after every test has passed, so a rejected
 * row stays as it was. A replaced row is marked deleted by a NaN constant, which the scans skip.
 */
#include "nonlinear/minlp/presolve/tightening/ConfigurationKnapsackExtender.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace configuration_knapsack {

// Allowance for rounding in the remaining capacity: a remainder just above -1.5e-8 still fits, and
// in equality mode one closer to 0 than this counts as full.
constexpr double kTolerance = 1.5e-8;

// The depth-first enumeration of the maximal configurations.
class Enumeration {
public:
  Enumeration(const ConfigurationKnapsackExtender& limits, const ConfigurationKnapsackExtender::Knapsack& knapsack,
              std::vector<std::vector<std::uint32_t>>& out)
      : limits_(limits), knapsack_(knapsack), out_(out), counts_(knapsack.weights.size(), 0) {
    // The extra last entry stays 0, so that heavier_[d + 1] is valid for the last class.
    heavier_.assign(knapsack.weights.size() + 1, 0.0);
    for (std::size_t d = knapsack.weights.size(); d-- > 0;) {
      heavier_[d] = heavier_[d + 1] + knapsack.multiplicities[d] * knapsack.weights[d];
    }
  }

  // False when a budget ended the enumeration.
  bool run() {
    // The root counts as a node, as nodes_ starts at 1.
    if (limits_.maxEnumerationNodes <= 1) return false;
    visit(0, knapsack_.capacity, kUndefined);
    return !aborted_;
  }

private:
  static constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

  // Chooses the count of class d, from most to fewest, then recurses. Example: weights 2 and 3,
  // two items each, capacity 7. Counts (2, 1) fill it; (1, 1) leaves 2, room for another item of
  // weight 2, and is dropped; (0, 2) leaves 1 and is kept. Equality mode keeps only (2, 1).
  void visit(std::size_t d, double remaining, double lightestLeftOut) {
    if (aborted_) return;
    if (out_.size() >= limits_.maxConfigurations) {
      aborted_ = true;
      return;
    }
    if (remaining <= -kTolerance) return;
    const std::size_t depth = knapsack_.weights.size();
    if (d == depth) {
      const bool fills = !knapsack_.equality || std::fabs(remaining) < kTolerance;
      // A filling is maximal when not even the lightest item left out fits the remainder. Weights
      // ascend, so the first class not fully taken supplies that item.
      const bool maximal = std::isnan(lightestLeftOut) ? remaining < 0.0 : remaining < lightestLeftOut;
      if (fills && maximal) out_.push_back(counts_);
      return;
    }
    const double w = knapsack_.weights[d];
    const double rest = heavier_[d + 1];
    // Taking fewer would leave room for another item of this class even if all later ones were
    // taken, so no maximal filling is lost. With 7 remaining, weight 3 and nothing after it, low
    // is 2.
    const double low = remaining > rest ? std::floor((remaining - rest) / w) : 0.0;
    // A remainder slightly below 0 from rounding truncates to zero, so the branch goes on with n =
    // 0; floor would give -1 and lose it.
    const double high = std::min(std::trunc(remaining / w), static_cast<double>(knapsack_.multiplicities[d]));
    for (double n = high; n >= low && n >= 0.0; n -= 1.0) {
      counts_[d] = static_cast<std::uint32_t>(n);
      double childLeftOut = lightestLeftOut;
      if (std::isnan(childLeftOut) && (n < high || high < knapsack_.multiplicities[d])) childLeftOut = w;
      ++nodes_;
      if (nodes_ >= limits_.maxEnumerationNodes) {
        // A partial list is of no use: a point covered only by a missing configuration would be
        // cut off.
        aborted_ = true;
        return;
      }
      visit(d + 1, remaining - n * w, childLeftOut);
      if (aborted_) return;
    }
    counts_[d] = 0;
  }

  const ConfigurationKnapsackExtender& limits_;
  const ConfigurationKnapsackExtender::Knapsack& knapsack_;
  std::vector<std::vector<std::uint32_t>>& out_;
  std::vector<std::uint32_t> counts_;
  std::vector<double> heavier_;  // sum of m_i w_i over i >= d
  std::uint64_t nodes_ = 1;
  bool aborted_ = false;
};

}  // namespace configuration_knapsack

// Reads the row as weights, capacity and classes, filling `out` only on success. Negative
// coefficients are turned by x = 1 - y, which moves each a into the constant: 3 - 2 x1 - 2 x2 <= 0
// becomes 2 y1 + 2 y2 <= 1.
bool ConfigurationKnapsackExtender::qualify(const Presolver& presolver, const SparseLinearFunction& row,
                                            bool equality, Knapsack& out) const {
  using configuration_knapsack::kTolerance;
  const FactoredModel& model = presolver.model;
  const std::size_t terms = row.indices.size();
  if (terms == 0 || terms >= maxConstraintSize) return false;
  std::size_t negative = 0;
  double k = row.constant;
  SparseLinearFunction weights;
  for (std::size_t t = 0; t < terms; ++t) {
    const std::uint64_t x = row.indices[t];
    const double a = row.coefficients[t];
    if (x >= model.nbVariables || !model.domain.isBinary(x) || !std::isfinite(a)) return false;
    if (a < 0.0) {
      ++negative;
      k += a;
    }
    weights.addTerm(x, std::fabs(a));
  }
  if (negative != 0 && negative != terms) return false;
  if (!(k < 0.0)) return false;
  const double capacity = -k;
  weights.constant = k;
  SparseLinearFunction normalized = weights;
  normalized.canonicalize(kTolerance);
  if (normalized.indices.size() != terms) return false;
  double total = 0.0;
  // The map's ascending order is what the enumeration needs to find the lightest item left out.
  // Weights share a class only when exactly equal.
  std::map<double, std::vector<std::uint64_t>> classes;
  for (std::size_t t = 0; t < terms; ++t) {
    total += weights.coefficients[t];
    classes[weights.coefficients[t]].push_back(weights.indices[t]);
  }
  // If all items fit together, the row excludes nothing as an inequality, and the enumeration
  // relies on at least one item being left out.
  if (total <= capacity + kTolerance) return false;
  const std::size_t distinct = classes.size();
  if (distinct == 1 || distinct >= maxDistinctWeights) return false;
  std::uint32_t repeated = 0;
  for (const auto& [w, members] : classes) repeated += members.size() >= minWeightMultiplicity ? 1 : 0;
  if (repeated < minRepeatedWeights) return false;
  const auto unit = classes.find(1.0);
  if (unit != classes.end() && !(static_cast<double>(unit->second.size()) < maxUnitWeightShare * static_cast<double>(terms))) {
    return false;
  }
  out = Knapsack{};
  out.equality = equality;
  out.capacity = capacity;
  for (auto& [w, members] : classes) {
    out.weights.push_back(w);
    out.multiplicities.push_back(static_cast<std::uint32_t>(members.size()));
    out.variables.push_back(std::move(members));
    out.complemented.push_back(negative != 0);
  }
  return true;
}

bool ConfigurationKnapsackExtender::enumerate(const Knapsack& knapsack,
                                              std::vector<std::vector<std::uint32_t>>& configurations) const {
  configurations.clear();
  // The smallest of the lightest weight and the steps between neighbours: 2, 5 and 5.5 give 0.5.
  // The required gap, 1e-6, is well above kTolerance, so the tolerance cannot hide an item or a
  // swap between classes.
  double gap = knapsack.weights.front();
  for (std::size_t d = 1; d < knapsack.weights.size(); ++d) gap = std::min(gap, knapsack.weights[d] - knapsack.weights[d - 1]);
  if (gap <= minWeightGap) return false;
  return configuration_knapsack::Enumeration(*this, knapsack, configurations).run();
}

bool ConfigurationKnapsackExtender::extend(Presolver& presolver, const Knapsack& knapsack, double& constant,
                                           std::uint64_t rowTerms) {
  FactoredModel& model = presolver.model;
  std::vector<std::vector<std::uint32_t>> configurations;
  if (!enumerate(knapsack, configurations) || model.checkStop() || configurations.size() < 2) return false;
  // Counts the terms to be added: one per configuration in the selector sum and one per nonzero
  // count in the linking rows. Configurations (2, 1) and (0, 2) give 2 + 3 = 5, which at the
  // default ratio of 0.2 needs a row of more than 25 terms.
  std::uint64_t size = configurations.size();
  for (const auto& configuration : configurations) {
    for (const std::uint32_t n : configuration) size += n != 0 ? 1 : 0;
  }
  if (static_cast<double>(rowTerms) * maxSizeRatio <= static_cast<double>(size)) return false;
  constant = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::uint64_t> selectors;
  for (std::size_t q = 0; q < configurations.size(); ++q) selectors.push_back(presolver.addBinaryVariable());
  model.addLinearEq(-1.0, std::vector<double>(selectors.size(), 1.0), selectors);
  for (std::size_t j = 0; j < knapsack.weights.size(); ++j) {
    LinearExpression row;
    const bool complemented = knapsack.complemented[j];
    for (const std::uint64_t x : knapsack.variables[j]) row.terms.push_back({x, complemented ? -1.0 : 1.0});
    // The sum of 1 - x over n items is n minus the sum of x, hence the class size as constant.
    if (complemented) row.constant = static_cast<double>(knapsack.variables[j].size());
    for (std::size_t q = 0; q < configurations.size(); ++q) {
      // A class no configuration uses, such as one heavier than the capacity, still gets its row,
      // which forces its items to 0.
      if (configurations[q][j] != 0) row.terms.push_back({selectors[q], -static_cast<double>(configurations[q][j])});
    }
    if (knapsack.equality) {
      model.addLinearEq(std::move(row));
    } else {
      model.addLinearIneq(std::move(row));
    }
  }
  presolver.linearEqualityIndexValid = false;
  presolver.linearInequalityIndexValid = false;
  return true;
}

void ConfigurationKnapsackExtender::apply(Presolver& presolver, int) {
  if (executions > 0) return;
  FactoredModel& model = presolver.model;
  if (model.parameters->minlpPresolveConfigurationKnapsackLevel == 2) {
    maxConstraintSize = 4294967295u;
    maxDistinctWeights = 4294967295u;
    minWeightMultiplicity = 0;
    minRepeatedWeights = 0;
    maxUnitWeightShare = 2.0;
    maxEnumerationNodes = 4294967295u;
    maxConfigurations = 4294967295u;
    minWeightGap = 1e-6;
    maxSizeRatio = 1e6;
  }
  Knapsack knapsack;
  // The count is taken before any row is added, so the new rows are not themselves read as
  // knapsacks.
  const std::size_t equalities = model.linearEqs.size();
  for (std::size_t r = 0; r < equalities; ++r) {
    const SparseLinearEq& row = model.linearEqs[r];
    if (std::isnan(row.constant) || row.indices.empty() || !qualify(presolver, row, true, knapsack)) continue;
    const std::uint64_t terms = row.indices.size();
    // extend appends rows to the model, which may move the storage behind `row`. The constant
    // therefore travels as a copy and is written back by index.
    double constant = row.constant;
    if (extend(presolver, knapsack, constant, terms)) {
      model.linearEqs[r].constant = constant;
      ++reductions;
    }
    if (model.checkStop()) return;
  }
  const std::size_t inequalities = model.linearIneqs.size();
  for (std::size_t r = 0; r < inequalities; ++r) {
    const SparseLinearIneq& row = model.linearIneqs[r];
    if (std::isnan(row.constant) || row.indices.empty() || !qualify(presolver, row, false, knapsack)) continue;
    const std::uint64_t terms = row.indices.size();
    double constant = row.constant;
    if (extend(presolver, knapsack, constant, terms)) {
      model.linearIneqs[r].constant = constant;
      ++reductions;
    }
    if (model.checkStop()) return;
  }
}

}  // namespace vorlan
