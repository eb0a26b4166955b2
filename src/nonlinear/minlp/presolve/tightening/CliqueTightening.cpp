/*
 * Tightens the one non-binary variable of a linear equality, and fixes binaries to 0, using the
 * fact that at most one binary of a clique can be 1. A run first stores the usable cliques in the
 * object's lookup fields, then walks the equalities and splits each suitable row into clique
 * groups and leftover binaries. These give the variable's new range first and the fixings second,
 * so the fixings already see the tighter range. The rows are only read: changes go to the domain,
 * and the scan ends once it is inconsistent.
 */
#include "nonlinear/minlp/presolve/tightening/CliqueTightening.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace clique_tightening {

int signOf(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0); }

}  // namespace clique_tightening

void CliqueTightening::apply(Presolver& presolver, int) {
  presolver.refreshIndexes();
  FactoredModel& model = presolver.model;
  model.ensureLinearIndex();
  if (model.binaryRowIndex == nullptr || model.binaryRowIndex->rows.empty()) return;
  collectDisjointCliques(model);
  if (!disjointCliques.empty()) scanEqualities(model);
}

void CliqueTightening::collectDisjointCliques(const FactoredModel& model) {
  disjointCliques.clear();
  coveredCount = 0;
  cliqueOf.assign(model.nbVariables, nullptr);
  std::vector<std::uint32_t> counts(model.nbVariables, 0);
  const BinaryRowIndex& table = *model.binaryRowIndex;
  for (const auto& clique : table.rows) {
    for (const BinaryLiteral& literal : clique->literals) {
      if (literal.first < counts.size()) ++counts[literal.first];
    }
  }
  for (const auto& clique : table.rows) {
    bool selected = true;
    for (const BinaryLiteral& literal : clique->literals) {
      // One shared variable rules out every clique that holds it: with {x1, x2} and {x2, x3}, x2
      // counts 2 and neither is selected. Hence no binary's weight can enter two groups of a row.
      selected = selected && !literal.second && literal.first < counts.size() && counts[literal.first] <= 1;
    }
    if (!selected) continue;
    disjointCliques.push_back(clique.get());
    for (const BinaryLiteral& literal : clique->literals) cliqueOf[literal.first] = clique.get();
    // The total size of the selected cliques, which groupRowByCliques compares with the row length
    // to choose the shorter walk.
    coveredCount += clique->literals.size();
  }
}

void CliqueTightening::scanEqualities(FactoredModel& model) {
  using clique_tightening::signOf;
  for (const SparseLinearEq& row : model.linearEqs) {
    if (model.checkStop()) break;
    if (std::isnan(row.constant) || row.indices.size() <= 2) continue;
    std::size_t nonBinary = row.indices.size();
    std::size_t nonBinaryCount = 0;
    for (std::size_t k = 0; k < row.indices.size(); ++k) {
      if (!model.isBinary(row.indices[k])) {
        nonBinary = k;
        ++nonBinaryCount;
      }
    }
    if (nonBinaryCount != 1) continue;
    const int sign = signOf(row.coefficients[nonBinary]);
    bool opposite = true;
    for (std::size_t k = 0; k < row.indices.size(); ++k) {
      // The sign test makes each weight s * a_k nonnegative, which the bounds rely on: a leftover
      // binary adds at least 0 and at most its weight. A zero coefficient passes too.
      if (k != nonBinary) opposite = opposite && signOf(row.coefficients[k]) != sign;
    }
    if (opposite) tightenRow(model, row, nonBinary);
    if (!model.domain.consistent) break;
  }
  // The pointers refer to the model's clique table, so they are not kept past the run. The loop
  // ends by break rather than return so that a stop also gets here.
  disjointCliques.clear();
  cliqueOf.clear();
  coveredCount = 0;
  if (reductions != 0 && model.domain.consistent) model.fbbt->propagate();
}

std::vector<CliqueTightening::RowGroup> CliqueTightening::groupRowByCliques(const SparseLinearEq& row) const {
  std::unordered_map<std::uint64_t, std::size_t> position;
  for (std::size_t k = 0; k < row.indices.size(); ++k) position.emplace(row.indices[k], k);
  std::vector<const BinaryRow*> candidates;
  if (row.indices.size() < coveredCount) {
    for (const std::uint64_t v : row.indices) {
      if (v < cliqueOf.size() && cliqueOf[v] != nullptr) candidates.push_back(cliqueOf[v]);
    }
    // Ordering by table position puts repeats side by side for unique, and keeps the order of the
    // groups independent of memory addresses.
    std::sort(candidates.begin(), candidates.end(),
              [](const BinaryRow* a, const BinaryRow* b) { return a->position < b->position; });
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  } else {
    candidates = disjointCliques;
  }
  std::vector<RowGroup> groups;
  for (const BinaryRow* clique : candidates) {
    RowGroup group;
    group.clique = clique;
    for (const BinaryLiteral& literal : clique->literals) {
      const auto it = position.find(literal.first);
      if (it != position.end()) group.positions.push_back(it->second);
    }
    group.wholeClique = group.positions.size() == clique->literals.size();
    // A single binary gains nothing from its clique here, so it stays among the uncovered terms.
    if (group.positions.size() >= 2) groups.push_back(std::move(group));
  }
  return groups;
}

void CliqueTightening::tightenRow(FactoredModel& model, const SparseLinearEq& row, std::size_t p) {
  const std::vector<RowGroup> groups = groupRowByCliques(row);
  if (groups.empty()) return;
  const double s = row.coefficients[p] > 0.0 ? -1.0 : 1.0;
  std::vector<bool> grouped(row.indices.size(), false);
  for (const RowGroup& group : groups) {
    for (const std::size_t k : group.positions) grouped[k] = true;
  }
  std::vector<std::size_t> uncovered;
  for (std::size_t k = 0; k < row.indices.size(); ++k) {
    if (k != p && !grouped[k]) uncovered.push_back(k);
  }
  tightenContinuous(model, row, p, s, groups, uncovered);
  // fixBinaries subtracts only the uncovered weights from its lower limit. The weight of a second
  // group would be overlooked there and a binary could be fixed wrongly, hence the single group.
  if (groups.size() == 1 && model.domain.consistent) fixBinaries(model, row, p, s, groups.front(), uncovered);
}

// Example: y - 3 x1 - 5 x2 - 4 x3 - 2 = 0 with {x1, x2} an exactly-one clique has s = -1 and
// weights 3, 5 and 4. The group adds 3 to 5 and x3 adds 0 to 4, so with s * K = 2, y lies in [5,
// 11]; without the clique it would be [2, 14].
void CliqueTightening::tightenContinuous(FactoredModel& model, const SparseLinearEq& row, std::size_t p, double s,
                                         const std::vector<RowGroup>& groups,
                                         const std::vector<std::size_t>& uncovered) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  double high = 0.0;
  double low = 0.0;
  for (const RowGroup& group : groups) {
    double wMax = -kInfinity;
    double wMin = kInfinity;
    for (const std::size_t k : group.positions) {
      wMax = std::max(wMax, s * row.coefficients[k]);
      wMin = std::min(wMin, s * row.coefficients[k]);
    }
    high += wMax;
    // The smallest weight is certain only if one of the group's binaries must be 1. In an
    // at-most-one clique, or one with members outside the row, all of them may be 0.
    if (group.wholeClique && !group.clique->atMostOne) low += wMin;
  }
  for (const std::size_t k : uncovered) high += s * row.coefficients[k];
  const double b = std::fabs(row.coefficients[p]);
  const double newLow = (low + s * row.constant) / b;
  const double newHigh = (high + s * row.constant) / b;
  const std::uint64_t y = row.indices[p];
  FactoredDomain& domain = model.domain;
  // An infinite new bound never counts as a tightening.
  const bool lower = std::isfinite(newLow) && newLow > domain.lowerBounds[y];
  const bool upper = std::isfinite(newHigh) && newHigh < domain.upperBounds[y];
  if (!lower && !upper) return;
  // Counts once per row, even when both bounds move.
  ++reductions;
  domain.restrictBounds(y, lower ? newLow : domain.lowerBounds[y], upper ? newHigh : domain.upperBounds[y]);
}

// With x_k = 1 the rest of its clique is 0, so the group adds exactly the weight h, which must fit
// what y's bounds leave. In y = 2 + 3 x1 + 5 x2 + 4 x3 with y at most 6, the group may add at most
// 4: x2 is fixed and x1 stays. An infinite bound of y gives an infinite limit and fixes nothing.
void CliqueTightening::fixBinaries(FactoredModel& model, const SparseLinearEq& row, std::size_t p, double s,
                                   const RowGroup& group, const std::vector<std::size_t>& uncovered) {
  FactoredDomain& domain = model.domain;
  const std::uint64_t y = row.indices[p];
  const double b = std::fabs(row.coefficients[p]);
  double low = b * domain.lowerBounds[y] - s * row.constant;
  const double high = b * domain.upperBounds[y] - s * row.constant;
  // The lower limit assumes every uncovered binary at 1, the upper one all at 0, so both are the
  // loosest possible.
  for (const std::size_t k : uncovered) low -= s * row.coefficients[k];
  for (const std::size_t k : group.positions) {
    const double h = s * row.coefficients[k];
    // The bounds of y may carry rounding of their own: a binary is fixed
    // only when its weight lies clearly outside.
    const double slack = 1e-9 * std::max(1.0, std::fabs(h));
    if (!(h < low - slack || h > high + slack)) continue;
    const std::uint64_t x = row.indices[k];
    // Already fixed at 0; counting it again would report a reduction that changes nothing.
    if (domain.upperBounds[x] == 0.0) continue;
    ++reductions;
    if (model.traceLevel() >= 9) {
      std::ostringstream line;
      line << "Fixing binary variable x" << x << " to 0 due to bounds on x" << y << '\n';
      model.trace(line.str());
    }
    domain.restrictBounds(x, 0.0, 0.0);
  }
}

}  // namespace vorlan
