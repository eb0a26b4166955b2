#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/moves/FloatModels.h"
#include "localsearch/moves/PackingPartitionMoves.h"

namespace vorlan {
namespace packing_partition_moves_oracle_test {

using namespace testing_floatmodels;

// The value of a linear sum of the model over the committed or the
// tentative values of its decisions, recomputed from its terms.
double recomputed(const FloatModel& m, const Dag& dag, NodeIndex sum, bool tentative) {
  std::vector<double> values(m.rows.size(), 0.0);
  for (NodeIndex d = 0; d < m.nbDecisions; ++d) values[d] = tentative ? dag.tValue(d) : dag.value(d);
  return testing_floatmodels::detail::linearValue(m.rows, values, sum);
}

bool isEquality(const FloatModel& m, NodeIndex sum) {
  return std::find(m.equalitySums.begin(), m.equalitySums.end(), sum) != m.equalitySums.end();
}

// The first decision outside its bounds after an attempt; empty when none.
std::string boundsViolation(FloatModelContext& f) {
  const KernelDag& kernel = f.kernel();
  for (NodeIndex d = 0; d < f.model().nbDecisions; ++d) {
    const double x = f.dag().tValue(d);
    if (!(x >= kernel.minBound[d] && x <= kernel.maxBound[d])) {
      return "n" + std::to_string(d) + " = " + std::to_string(x) + " outside its bounds";
    }
  }
  return {};
}

struct Tally {
  std::uint32_t knapsack = 0;
  std::uint32_t binPacking = 0;
  std::uint32_t binPackingOnEquality = 0;
};

void runModel(FloatModelContext& f, std::uint32_t trial, Tally& tally) {
  const FloatModel& m = f.model();
  BasicMoveStructure& structure = f.context().structure();
  std::vector<std::unique_ptr<Move>> moves;
  for (const std::uint32_t limit : {50u, 2u}) {
    moves.push_back(std::make_unique<MoveFloatKnapsack>(1, structure, limit));
    moves.push_back(std::make_unique<MoveFloatBinPacking>(1, structure, static_cast<std::int32_t>(limit)));
  }
  RandomGenerator keep(trial + 7);
  for (std::uint32_t round = 0; round < 25; ++round) {
    for (auto& move : moves) {
      if (!move->apply(nullptr)) {
        move->onOutcome(MoveOutcome::Infeasible, true);
        continue;
      }
      const std::string bounds = boundsViolation(f);
      ASSERT_TRUE(bounds.empty()) << move->name() << " trial " << trial << ": " << bounds << "\n" << f.dump();
      Dag& dag = f.dag();
      if (auto* knapsack = dynamic_cast<MoveFloatKnapsack*>(move.get())) {
        // The drawn equality sum lands on its bound, its fixed value.
        const NodeIndex s = knapsack->lastSum();
        ++tally.knapsack;
        ASSERT_TRUE(closeEnough(recomputed(m, dag, s, true), f.kernel().maxBound[s], 1e-9))
            << move->name() << " trial " << trial << " sum n" << s << " at " << recomputed(m, dag, s, true) << "\n"
            << f.dump();
      } else {
        const NodeIndex s = static_cast<MoveFloatBinPacking&>(*move).lastSum();
        ++tally.binPacking;
        ASSERT_TRUE(closeEnough(recomputed(m, dag, s, true), recomputed(m, dag, s, false), 1e-9))
            << move->name() << " trial " << trial << " sum n" << s << "\n"
            << f.dump();
        // Over an equality sum that holds, a term that lies in another
        // equality sum has no room (the drawn sum has no slack): every
        // equality sum keeps its value.
        const bool holds = std::fabs(dag.value(s) - f.kernel().maxBound[s]) <= 1e-7;
        if (isEquality(m, s) && holds) {
          ++tally.binPackingOnEquality;
          for (const NodeIndex e : m.equalitySums) {
            ASSERT_TRUE(closeEnough(recomputed(m, dag, e, true), recomputed(m, dag, e, false), 1e-9))
                << move->name() << " trial " << trial << " drawn n" << s << " moved n" << e << "\n"
                << f.dump();
          }
        }
      }
      move->onOutcome(keep.below(2) == 1 ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
      const std::string scratch = f.checkFromScratch();
      ASSERT_TRUE(scratch.empty()) << move->name() << " trial " << trial << ": " << scratch << "\n" << f.dump();
    }
  }
}

TEST(PackingPartitionMovesOracleTest, FilledAndRebalancedFloatSumsKeepTheirValuesAndDecisionsTheirBounds) {
  RandomGenerator g(20261228);
  Tally tally;
  for (std::uint32_t trial = 0; trial < 400; ++trial) {
    FloatModelOptions options;
    options.feasible = trial % 4 != 3;
    options.plainSumPercent = 30;
    FloatModel model = randomFloatModel(g, options);
    // Maximizing the positive cost gives every decision a negative cost:
    // the knapsack then has candidates.
    if (trial % 2 == 0) model.objectives[0].direction = 1;
    FloatModelContext f(std::move(model), 1000 + trial);
    runModel(f, trial, tally);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.knapsack, 100u);
  EXPECT_GT(tally.binPacking, 100u);
  EXPECT_GT(tally.binPackingOnEquality, 20u);
}

}  // namespace packing_partition_moves_oracle_test
}  // namespace vorlan
