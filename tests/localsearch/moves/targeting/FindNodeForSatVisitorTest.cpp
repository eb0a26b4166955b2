#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/moves/targeting/TargetingModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace satisfy_stock_test {

using testing_targeting::TargetingModel;
using testing_targeting::TargetRow;

// Flows 7, -4, 0 under levels [0, 5] at every step: only step 0 (level 7)
// is out of its bounds. A run that draws step 0 lowers flow 0 by 2; a run
// that draws a later step finds every level from there on within bounds
// and fails, though step 0 does not hold.
TEST(SatisfyStockTest, OnlyTheStepsFromTheDrawnOneOnCount) {
  const std::uint8_t kInt = KernelDag::kIntegerType;
  const std::vector<TargetRow> rows = {
      {kind::kInteger, kInt, -10, 10},
      {kind::kInteger, kInt, -10, 10},
      {kind::kInteger, kInt, -10, 10},
      {kind::kStock, KernelDag::kFloatType, -100, 100, {0, 1, 2}, {}, 0, 0, {0, 0, 0, 5, 5, 5}},
  };
  TargetingModel model(rows);
  model.commitValues({{0, 7}, {1, -4}, {2, 0}});
  int successes = 0;
  int failures = 0;
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    model.random().setState(seed * 0x9E3779B9u);
    RandomGenerator copy(model.random().state());
    const std::uint32_t drawn = copy.below(3);
    NodeIndex decision = kNoTargetNode;
    double value = 0;
    const bool found = model.context().satisfyConstraint(3, &decision, &value);
    EXPECT_EQ(found, drawn == 0) << seed;
    if (found) {
      ++successes;
      EXPECT_EQ(decision, 0u);
      EXPECT_EQ(value, 5);
    } else {
      ++failures;
    }
  }
  EXPECT_GT(successes, 0);
  EXPECT_GT(failures, 0);
}

}  // namespace satisfy_stock_test
}  // namespace vorlan
