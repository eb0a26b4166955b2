// BasicDiving: fix the variables one after the other to their rounded
// relaxation values with bound propagation, re-solving the relaxation at
// every tenth of the dive, so that the later fixings follow a relaxation
// that has seen the earlier ones. The dive order puts integers first and,
// among variables of one kind, those in the most constraints first: their
// fixing settles the most of the model.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

// The dive order: integer before continuous; on one kind the larger degree
// (FactoredModel::degree) first; on equal degrees the smaller index.
bool diveOrderBefore(const FactoredModel& model, std::uint64_t a, std::uint64_t b);
// The listed variables sorted in dive order.
void sortInDiveOrder(const FactoredModel& model, std::vector<std::uint64_t>& variables);

class BasicDiving final : public PrimalHeuristic {
public:
  // `relaxation` and `solver` are the branch and bound's, borrowed.
  BasicDiving(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random, MinlpStatistics& statistics,
              DivingRelaxation& relaxation, AbstractSolver& solver);

  // "minlpBasicDiving" and a model with its propagation engine.
  bool isEnabled() override;
  bool reportsFactoredSolution() const override { return true; }
  bool run() override;
  double* bestValueStatistic() override;

  std::vector<std::uint64_t> diveList;  // the variables of the current run, in dive order
};

}  // namespace vorlan
