// Clique probing: a clique of binary literals (at most one, or exactly
// one, true) splits the feasible points into scenarios, one per literal
// set true plus, for an at-most-one clique, all false. Every feasible
// point lies in one scenario, so a bound implied by every scenario that
// propagation cannot refute holds for the whole model.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/tightening/ProbingStructure.h"

namespace vorlan {

namespace probing_cliques {

// The number of rows bounding each variable from above (u) and from below
// (d): an equality bounds both ways, an inequality term by its sign.
struct RowCounts {
  std::vector<std::uint64_t> up;
  std::vector<std::uint64_t> down;
};

RowCounts countBoundingRows(const FactoredModel& model) {
  const std::uint64_t n = model.nbVariables;
  RowCounts counts{std::vector<std::uint64_t>(n, 0), std::vector<std::uint64_t>(n, 0)};
  for (const SparseLinearEq& row : model.linearEqs) {
    if (std::isnan(row.constant)) continue;
    for (const std::uint64_t v : row.indices) {
      if (v >= n) continue;
      ++counts.up[v];
      ++counts.down[v];
    }
  }
  for (const SparseLinearIneq& row : model.linearIneqs) {
    if (std::isnan(row.constant)) continue;
    for (std::size_t t = 0; t < row.indices.size(); ++t) {
      const std::uint64_t v = row.indices[t];
      if (v >= n) continue;
      if (row.coefficients[t] > 0.0) ++counts.up[v];
      if (row.coefficients[t] < 0.0) ++counts.down[v];
    }
  }
  return counts;
}

// floor(k / sum 1/c) over the k members, c = u + (u + 1) d; members with
// c = 0 add nothing, and the score is 0 when nothing was added.
double cliqueScore(const BinaryRow& row, const RowCounts& counts) {
  double sum = 0.0;
  for (const BinaryLiteral& literal : row.literals) {
    const std::uint64_t v = literal.first;
    if (v >= counts.up.size()) continue;
    const double u = static_cast<double>(counts.up[v]);
    const double d = static_cast<double>(counts.down[v]);
    const double c = u + (u + 1.0) * d;
    if (c > 0.0) sum += 1.0 / c;
  }
  if (sum == 0.0) return 0.0;
  return std::floor(static_cast<double>(row.literals.size()) / sum);
}

}  // namespace probing_cliques

void ProbingStructure::probeCliques(ProbingCounters* counters) {
  FactoredModel& model = *model_;
  model.ensureLinearIndex();
  if (!model.binaryRowIndex) return;
  const BinaryRowIndex& index = *model.binaryRowIndex;
  const std::uint64_t n = model.nbVariables;
  if (cliqueCount_.size() < n) {
    cliqueLower_.resize(n, std::numeric_limits<double>::infinity());
    cliqueUpper_.resize(n, -std::numeric_limits<double>::infinity());
    cliqueCount_.resize(n, 0);
  }
  if (touched_.size() < n) touched_.resize(n, false);

  const probing_cliques::RowCounts counts = probing_cliques::countBoundingRows(model);
  const auto maxMembers = static_cast<std::size_t>(std::max(0, model.parameters->minlpCliqueProbingMaxVars));
  std::vector<std::pair<double, const BinaryRow*>> cliques;
  for (const auto& row : index.rows) {
    if (row->literals.empty() || row->literals.size() > maxMembers) continue;
    // A row of an index older than the model may name variables it no
    // longer has.
    const bool current = std::all_of(row->literals.begin(), row->literals.end(),
                                     [n](const BinaryLiteral& literal) { return literal.first < n; });
    if (!current) continue;
    cliques.emplace_back(probing_cliques::cliqueScore(*row, counts), row.get());
  }
  std::stable_sort(cliques.begin(), cliques.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });

  const auto patience = static_cast<std::int64_t>(model.parameters->minlpMaxCliqueProbingNoImprovement);
  std::int64_t withoutImprovement = 0;
  for (const auto& [score, row] : cliques) {
    if (!savedConsistent() || stopRequested()) break;
    const bool improved = probeClique(row->literals, row->atMostOne, counters);
    for (const BinaryLiteral& literal : row->literals) touched_[literal.first] = true;
    if (improved) {
      withoutImprovement = 0;
    } else if (++withoutImprovement >= patience) {
      break;
    }
  }
  // The live domain goes back to the saved state for the variable probes.
  undo();
}

bool ProbingStructure::probeClique(const std::vector<std::pair<std::uint64_t, bool>>& literals, bool atMostOne,
                                   ProbingCounters* counters) {
  FactoredModel& model = *model_;
  FactoredDomain& domain = model.domain;
  FBBTStructure& fbbt = *model.fbbt;
  const std::size_t k = literals.size();
  const std::size_t scenarios = k + (atMostOne ? 1 : 0);
  std::size_t infeasibleScenarios = 0;
  double objectiveLower = std::numeric_limits<double>::infinity();
  double objectiveUpper = -std::numeric_limits<double>::infinity();
  const auto accumulate = [this](std::uint64_t v, double lo, double hi) {
    if (v >= cliqueCount_.size()) return;
    if (cliqueCount_[v] == 0) accumulated_.push_back(v);
    cliqueLower_[v] = std::min(cliqueLower_[v], lo);
    cliqueUpper_[v] = std::max(cliqueUpper_[v], hi);
    ++cliqueCount_[v];
  };
  for (std::size_t s = 0; s < scenarios; ++s) {
    ++probes;
    // Literal s true, every other false (s == k: all false).
    for (std::size_t j = 0; j < k && domain.consistent; ++j) {
      const auto [v, complemented] = literals[j];
      const bool literalTrue = j == s;
      const double value = literalTrue != complemented ? 1.0 : 0.0;
      domain.tighten(v, value, value);
      fbbt.push(v);
    }
    const bool fixable = domain.consistent;
    const std::uint64_t spent = fixable ? propagateQueued() : 0;
    const bool infeasible = !domain.consistent;
    if (infeasible) {
      ++infeasibleScenarios;
    } else {
      for (const std::uint64_t v : changedVariables()) accumulate(v, domain.lowerBounds[v], domain.upperBounds[v]);
      objectiveLower = std::min(objectiveLower, domain.objectiveLowerBound);
      objectiveUpper = std::max(objectiveUpper, domain.objectiveUpperBound);
    }
    // A member fixing that failed leaves the members queued unpropagated.
    if (!fixable) dropQueued();
    undo();
    addProbeWork(spent, infeasible, counters);
  }

  bool improved = infeasibleScenarios > 0;
  const std::size_t feasibleScenarios = scenarios - infeasibleScenarios;
  if (feasibleScenarios == 0) {
    // Every feasible point lies in one of the scenarios: there is none.
    domain.consistent = false;
    commit();
  } else {
    std::uint64_t tightened = 0;
    for (const std::uint64_t v : accumulated_) {
      if (!domain.consistent) break;
      // Changed in every feasible scenario: the hull holds everywhere.
      if (cliqueCount_[v] != feasibleScenarios) continue;
      const double oldLo = savedLowerBound(v);
      const double oldHi = savedUpperBound(v);
      const double lo = cliqueLower_[v];
      const double hi = cliqueUpper_[v];
      if (!(lo > oldLo || hi < oldHi)) continue;
      domain.tighten(v, lo, hi);
      fbbt.push(v);
      if (domain.lowerBounds[v] != oldLo || domain.upperBounds[v] != oldHi) ++tightened;
    }
    if (domain.consistent && objectiveLower > domain.objectiveLowerBound) {
      domain.objectiveLowerBound = objectiveLower;
      ++tightened;
    }
    if (domain.consistent && objectiveUpper < domain.objectiveUpperBound) {
      domain.objectiveUpperBound = objectiveUpper;
      ++tightened;
    }
    if (tightened > 0 || !domain.consistent) {
      const std::uint64_t spent = domain.consistent ? propagateQueued() : 0;
      commit();
      addApplyWork(spent, counters);
      for (std::uint64_t t = 0; t < tightened; ++t) countTightening(counters);
      improved = true;
    } else {
      undo();
    }
  }
  for (const std::uint64_t v : accumulated_) {
    cliqueLower_[v] = std::numeric_limits<double>::infinity();
    cliqueUpper_[v] = -std::numeric_limits<double>::infinity();
    cliqueCount_[v] = 0;
  }
  accumulated_.clear();
  return improved;
}

}  // namespace vorlan
