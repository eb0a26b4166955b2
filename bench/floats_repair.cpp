// The floats repairer on a seeded facility model: 50 facilities, each with
// a boolean b_i that opens it at a fixed cost and a float f_i, its output,
// within [0, capacity_i * b_i]; one demand row sum f_i >= demand; the cost
// sum of unit costs times f_i plus fixed costs times b_i is minimised.
//
// The kernel model is written row by row, the floats-repair LP model built
// over it as the environment builds it, and one repairer runs on an
// evaluation context as a search task's does. Each move flips one random
// boolean (two with probability 1/4, the second flip sometimes undoing the
// first, so that the LP stays as it was), the evaluation triggers the
// repair, and the move is kept when it leaves every constraint satisfied and
// does not worsen the cost (or, feasible, with probability 1/10), rolled
// back otherwise.
//
// Prints the repairs per second, the share of repairs that found the LP
// unchanged since the previous solve (skipped solves), and the share that
// ended with floats written.
//
// Usage: floats_repair [seconds, default 3] [seed]. A plain program
// printing its figures; built with the project, run by hand.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/floatsrepair/FloatsRepairer.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/BuiltKernel.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::floats_repair_bench {

using Clock = std::chrono::steady_clock;
using testing_moves::KernelSpec;
using testing_moves::Row;

constexpr NodeIndex kFacilities = 50;
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;
constexpr double kInf = 1e300;

struct Facility {
  KernelSpec spec;
  NodeIndex cost = 0;
};

// Nodes: b_i, f_i, capacity_i * b_i, f_i <= capacity_i * b_i, then the
// output total, the demand, the demand row and the cost.
Facility buildFacility(std::uint32_t seed) {
  RandomGenerator random(seed);
  Facility m;
  std::vector<Row>& rows = m.spec.rows;
  std::vector<double> capacity(kFacilities);
  double totalCapacity = 0;
  for (NodeIndex i = 0; i < kFacilities; ++i) {
    capacity[i] = 20 + random.below(81);
    totalCapacity += capacity[i];
  }
  for (NodeIndex i = 0; i < kFacilities; ++i) rows.push_back({kind::kBoolean, kBool, 0, 1});
  for (NodeIndex i = 0; i < kFacilities; ++i) rows.push_back({kind::kFloat, kFloat, 0, capacity[i]});
  const NodeIndex switched = 2 * kFacilities;
  for (NodeIndex i = 0; i < kFacilities; ++i) {
    rows.push_back({kind::kProduct, kFloat, 0, capacity[i], {i}, {}, capacity[i]});
  }
  for (NodeIndex i = 0; i < kFacilities; ++i) {
    rows.push_back({kind::kDoubleLeq, kBool, 1, 1, {kFacilities + i, switched + i}, {}, 0, true});
    m.spec.constraints.push_back(3 * kFacilities + i);
  }
  std::vector<NodeIndex> outputs;
  for (NodeIndex i = 0; i < kFacilities; ++i) outputs.push_back(kFacilities + i);
  const NodeIndex total = 4 * kFacilities;
  rows.push_back({kind::kSum, kFloat, 0, totalCapacity, outputs});
  const double demand = static_cast<double>(static_cast<std::int64_t>(totalCapacity / 3));
  rows.push_back({kind::kConstant, kFloat, demand, demand, {}, {}, demand});
  rows.push_back({kind::kDoubleGeq, kBool, 1, 1, {total, total + 1}, {}, 0, true});
  m.spec.constraints.push_back(total + 2);
  std::vector<NodeIndex> terms;
  std::vector<double> weights;
  for (NodeIndex i = 0; i < kFacilities; ++i) {
    terms.push_back(kFacilities + i);
    weights.push_back(1 + random.below(10));
  }
  for (NodeIndex i = 0; i < kFacilities; ++i) {
    terms.push_back(i);
    weights.push_back(50 + random.below(200));
  }
  m.cost = total + 3;
  rows.push_back({kind::kScalarSum, kFloat, -kInf, kInf, terms, weights});
  m.spec.objectives = {m.cost};
  m.spec.directions = {0};
  m.spec.nbPriorities = 1;
  return m;
}

int run(double seconds, std::uint32_t seed) {
  const Facility m = buildFacility(seed);
  const KernelDag kernel = testing_moves::buildKernel(m.spec);
  BParameters parameters(nullptr);
  parameters.registerParameters();
  FloatsRepairModelBundle bundle = createFloatsRepairModel(kernel, parameters);
  if (bundle.model == nullptr || !bundle.model->isActivated()) {
    std::printf("floats repair not activated:\n%s\n", bundle.model ? bundle.model->report().c_str() : "no model");
    return 1;
  }
  std::printf("%s\n", bundle.model->report().c_str());
  Dag dag(kernel, nullptr, DagSettings{});
  FloatsRepairer repairer(*bundle.model, dag, parameters);
  RandomGenerator random(seed + 1);
  const EvaluationRequest request{dag.optimizedPriority(), false};
  // From every facility open, the floats repaired: a feasible start.
  for (NodeIndex i = 0; i < kFacilities; ++i) dag.setScalarValue(i, 1);
  dag.evaluateUpToLevel(request);
  dag.commit();
  std::printf("start cost %.3f (%s)\n", dag.value(m.cost), dag.isFeasible() ? "feasible" : "infeasible");
  std::uint64_t moves = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    const double before = dag.value(m.cost);
    const auto b = static_cast<NodeIndex>(random.below(kFacilities));
    dag.setScalarValue(b, 1 - dag.tValue(b));
    if (random.below(4) == 0) {
      const auto c = static_cast<NodeIndex>(random.below(kFacilities));
      dag.setScalarValue(c, 1 - dag.tValue(c));
    }
    dag.evaluateUpToLevel(request);
    const bool keep = dag.commitEngine().tentativeSummary().violatedConstraints == 0 &&
                      (dag.tValue(m.cost) <= before || random.below(10) == 0);
    if (keep) {
      dag.commit();
    } else {
      dag.rollback();
    }
    if (++moves % 64 == 0) elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  const FloatsRepairCounters& c = repairer.counters();
  const double attempts = c.nbAttempts > 0 ? c.nbAttempts : 1;
  std::printf("moves %llu in %.2f s\n", static_cast<unsigned long long>(moves), elapsed);
  std::printf("repairs per second %.0f\n", c.nbAttempts / elapsed);
  std::printf("unchanged-LP skips %.1f %%\n", 100.0 * c.nbUnchangedBounds / attempts);
  std::printf("solver feasible %.1f %%\n", 100.0 * c.nbSolverFeasible / attempts);
  std::printf("final cost %.3f (%s)\n", dag.value(m.cost), dag.isFeasible() ? "feasible" : "infeasible");
  std::printf("%s\n", repairer.statisticsText().c_str());
  return 0;
}

}  // namespace vorlan::floats_repair_bench

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20261228);
  return vorlan::floats_repair_bench::run(seconds, seed);
}
