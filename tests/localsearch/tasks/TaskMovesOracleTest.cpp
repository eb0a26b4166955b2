#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "localsearch/tasks/TaskMoveOracle.h"
#include "localsearch/tasks/TaskResourceMoves.h"
#include "localsearch/tasks/TaskTimeMoves.h"

namespace vorlan {
namespace task_moves_oracle_test {

using task_move_oracle::ModelOptions;
using task_move_oracle::Report;

// Every variant of the resource and time moves, half of the attempts
// asking the targeting manager first (which, without modules, answers
// nothing: the blind picks then run).
void buildMoves(TaskMoveStructure& s, std::vector<std::unique_ptr<Move>>& out) {
  constexpr std::int32_t kRate = 50;
  for (const std::int32_t mode : {0, 1, 2}) out.push_back(std::make_unique<MoveTaskSwitchResource>(10, kRate, s, mode));
  out.push_back(std::make_unique<MoveTaskSwapResource>(10, kRate, s));
  for (const bool subset : {false, true}) out.push_back(std::make_unique<MoveTaskClearResource>(10, kRate, s, subset));
  for (const bool right : {false, true}) {
    for (const bool pop : {false, true}) out.push_back(std::make_unique<MoveTaskResourceSpan>(10, kRate, s, right, pop));
  }
  out.push_back(std::make_unique<MoveTaskReplace>(10, kRate, s));
  for (const std::int32_t side : {0, 1, 2}) out.push_back(std::make_unique<MoveTaskInsert>(10, kRate, s, side));
  for (const bool random : {false, true}) {
    for (const bool right : {false, true}) out.push_back(std::make_unique<MoveTaskShift>(10, kRate, s, random, right));
  }
  for (const std::int32_t side : {0, 1}) out.push_back(std::make_unique<MoveTaskLongShift>(10, kRate, s, side));
  for (const bool random : {false, true}) out.push_back(std::make_unique<MoveTaskChangeStart>(10, kRate, s, random));
  out.push_back(std::make_unique<MoveTaskSlideGap>(10, kRate, s));
  for (const bool right : {false, true}) {
    out.push_back(std::make_unique<MoveTaskOverlapReduce>(10, kRate, s, right));
    out.push_back(std::make_unique<MoveTaskOverlapIncrease>(10, kRate, s, right));
  }
  for (std::uint32_t k = 2; k <= 5; ++k) {
    out.push_back(std::make_unique<MoveTaskKSwapStart>(10, kRate, s, k));
    out.push_back(std::make_unique<MoveTaskKSwapDuration>(10, kRate, s, k));
  }
  for (const bool random : {false, true}) {
    for (const bool right : {false, true}) out.push_back(std::make_unique<MoveTaskBlockSwap>(10, kRate, s, random, right));
  }
}

// 10^4 applications over random models of each duration kind, over
// integer and over interval tasks (some optional, some always absent):
// every check of the oracle holds at every step, and every move succeeds
// somewhere (so that none passes by never running).
TEST(TaskMovesOracleTest, RandomMovesKeepTasksWithinBoundsAndRollBackExactly) {
  std::mt19937 rng(20261230);
  Report total;
  constexpr int kModels = 40;
  constexpr std::uint32_t kSteps = 250;
  for (int instance = 0; instance < kModels; ++instance) {
    ModelOptions options;
    options.variableDurations = instance % 2;
    options.intervals = (instance / 2) % 2;
    options.maxTasks = 12;
    if (instance % 8 < 4) options.maxResources = 2;
    const auto spec = task_move_oracle::randomModel(rng, options);
    const Report report = task_move_oracle::run(spec, buildMoves, kSteps,
                                                (1000 + static_cast<std::uint32_t>(instance)) * 2654435761u);
    ASSERT_TRUE(report.failure.empty()) << "model " << instance << ": " << report.failure;
    total.add(report);
  }
  std::vector<std::unique_ptr<Move>> names;
  task_move_oracle::ModelSpec any = task_move_oracle::randomModel(rng);
  task_move_oracle::Harness h(any, 1);
  buildMoves(h.structure, names);
  task_move_oracle::expectEverySucceeded(total, names);
}

}  // namespace task_moves_oracle_test
}  // namespace vorlan
