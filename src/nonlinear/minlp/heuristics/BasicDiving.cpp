/*
 * Ranks the model's variables and runs a diving heuristic over them in that order. Each run
 * rebuilds the full index list, sorts it and hands it to the inherited dive, which does the
 * fixing. The relaxation and solver are borrowed by pointer, so both must outlive the heuristic.
 */
#include "nonlinear/minlp/heuristics/BasicDiving.h"

#include <algorithm>
#include <numeric>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"

namespace vorlan {

bool diveOrderBefore(const FactoredModel& model, std::uint64_t a, std::uint64_t b) {
  const bool ia = model.domain.integer[a];
  const bool ib = model.domain.integer[b];
  if (ia != ib) return ia;
  const std::uint64_t da = model.degree(a);
  const std::uint64_t db = model.degree(b);
  if (da != db) return da > db;
  return a < b;
}

// Uses the same three keys as diveOrderBefore, so a change to one belongs in the other. An integer
// of degree 2 precedes a continuous variable of degree 9. The index tie-break makes the order
// total, which keeps the result of the unstable std::sort deterministic.
void sortInDiveOrder(const FactoredModel& model, std::vector<std::uint64_t>& variables) {
  // Degrees are read once: each costs a walk of the occurrence lists.
  std::vector<std::uint64_t> degrees(model.domain.nbVariables(), 0);
  // The table is indexed by variable, not by list position, so each listed index must be below
  // nbVariables().
  for (const std::uint64_t v : variables) degrees[v] = model.degree(v);
  std::sort(variables.begin(), variables.end(), [&](std::uint64_t a, std::uint64_t b) {
    const bool ia = model.domain.integer[a];
    const bool ib = model.domain.integer[b];
    if (ia != ib) return ia;
    if (degrees[a] != degrees[b]) return degrees[a] > degrees[b];
    return a < b;
  });
}

BasicDiving::BasicDiving(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                         MinlpStatistics& statistics, DivingRelaxation& diving, AbstractSolver& relaxationSolver)
    : PrimalHeuristic(dffSolution, model, random, statistics) {
  name = "BasicDiving";
  relaxation = &diving;
  solver = &relaxationSolver;
}

bool BasicDiving::isEnabled() { return parameters->minlpBasicDiving && fbbt != nullptr; }

double* BasicDiving::bestValueStatistic() { return &statistics->primal.diving; }

bool BasicDiving::run() {
  ScopedTimer timer(statistics->time.basicdiving);
  diveList.resize(model->domain.nbVariables());
  std::iota(diveList.begin(), diveList.end(), std::uint64_t{0});
  sortInDiveOrder(*model, diveList);
  const bool success = dive(diveList);
  diveList.clear();
  return success;
}

}  // namespace vorlan
