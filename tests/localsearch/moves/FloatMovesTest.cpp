/*
 * Checks float moves against fixed expectations, then checks the random model fixture itself. The
 * first test builds one tiny model, constructs each move over its shared structure and targeting
 * manager, and reads only the move's name, bonus and amplifiable flag, so no move is applied. The
 * second draws random models and compares the engine's state with the starting values each model
 * declares.
 */
#include "localsearch/moves/FloatMoves.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/moves/FloatModels.h"
#include "localsearch/moves/FloatSumDirection.h"

namespace vorlan {
namespace float_moves_test {

using namespace testing_floatmodels;

std::vector<ModelRow> twoFloatsInASum() {
  std::vector<ModelRow> rows(2, ModelRow{kind::kFloat, kFloatType, 0, 10});
  // The operands 0 and 1 are the positions of the two float rows, so the sum has to come after
  // them; its infinite bounds add no constraint.
  rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1}, {1, 1}});
  return rows;
}

TEST(FloatMovesTest, NamesAndBonuses) {
  MoveContext c(twoFloatsInASum(), {{2, 0}}, 1, 1);
  BasicMoveStructure& s = c.structure();
  TargetingManager& t = c.targeting();
  // Declared before the table so that it outlives the moves built from it.
  FloatSumDirection direction(s, t);
  struct Case {
    std::unique_ptr<Move> move;
    const char* name;
    double bonus;
  };
  // The name's leading number is the first argument for the simple flips but the second for the
  // normal ones: (1, 2, 0, s, t, 1.0) gives "2-1". With a last argument of 1.0, the simple flip's
  // bonus falls 4, 2, 1 as that number goes 1, 2, 3; the smaller last arguments listed give 1.
  Case cases[] = {
      {std::make_unique<MoveFloatSimpleKFlip>(1, 10, 100, s, t, 1.0), "1-1-FloatSimpleFlip", 4.0},
      {std::make_unique<MoveFloatSimpleKFlip>(2, 1, 0, s, t, 1.0), "2-1-FloatSimpleFlip", 2.0},
      {std::make_unique<MoveFloatSimpleKFlip>(3, 1, 0, s, t, 1.0), "3-1-FloatSimpleFlip", 1.0},
      {std::make_unique<MoveFloatSimpleKFlip>(1, 1, 0, s, t, 0.1), "1-0.1-FloatSimpleFlip", 1.0},
      {std::make_unique<MoveFloatSimpleKFlip>(2, 1, 0, s, t, 0.0001), "2-0.0001-FloatSimpleFlip", 1.0},
      {std::make_unique<MoveFloatNormalKFlip>(1, 1, 0, s, t, 1.0), "1-1-FloatNormalFlip", 4.0},
      {std::make_unique<MoveFloatNormalKFlip>(1, 2, 0, s, t, 1.0), "2-1-FloatNormalFlip", 2.0},
      {std::make_unique<MoveFloatNormalKFlip>(1, 1, 0, s, t, 0.0001), "1-0.0001-FloatNormalFlip", 1.0},
      {std::make_unique<MoveFloatBalance>(10, s, t), "FloatBalance", 4.0},
      {std::make_unique<MoveFloatMortage>(direction, 10, false), "MoveFloatMortage", 1.0},
      {std::make_unique<MoveFloatClique>(direction, 10, true), "MoveFloatClique", 1.0},
      {std::make_unique<MoveFloatIncreaseInSum>(10, s, t), "FloatIncreaseInSum", 1.0},
  };
  for (const Case& x : cases) {
    EXPECT_EQ(x.move->name(), x.name);
    EXPECT_EQ(x.move->bonus(), x.bonus) << x.name;
    EXPECT_TRUE(x.move->isAmplifiable()) << x.name;
  }
}

// The fixture's models commit their starting values, and a feasible model
// is feasible in the engine too.
TEST(FloatMovesTest, FixtureModelsCommitTheirStart) {
  // One generator runs through all trials, so a trial's model depends on the draws before it.
  RandomGenerator g(5);
  for (std::uint32_t trial = 0; trial < 50; ++trial) {
    FloatModelContext f(randomFloatModel(g), trial);
    SCOPED_TRACE(f.dump());
    for (const auto& [d, v] : f.model().start) EXPECT_EQ(f.dag().value(d), v);
    // Asserted for every draw, so the random models must start feasible.
    EXPECT_TRUE(f.dag().isFeasible());
    EXPECT_EQ(f.checkFromScratch(), "");
  }
}

}  // namespace float_moves_test
}  // namespace vorlan
