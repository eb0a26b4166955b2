// A solver whose only engine is the local search, over the real presolve,
// for the tests of the environment and of its tasks: models are built in
// the solver's model, closed through the solver (which runs the presolve
// and the environment's preparation), and the tasks are created the way a
// solve creates them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "localsearch/LsEnvironment.h"
#include "localsearch/LsSearchTask.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/tasks/SolverTask.h"

namespace vorlan::testing_ls {

class LsSolver {
public:
  LsSolver()
      : preprocessors_([](BModel& model) { return std::make_unique<Preprocessor>(model); }),
        engine_(Engine::Ls, [](BCorvane& solver) { return std::make_unique<LsEnvironment>(solver); }) {
    solver.parameters().setInt("verbosity", 0);
  }

  BModel& model() { return solver.model(); }
  BParameters& parameters() { return solver.parameters(); }

  std::uint32_t intConstant(std::int64_t v) { return model().intConstant(v); }
  std::uint32_t boolDecision() { return model().createExpression(op::kBool); }
  std::uint32_t intDecision(std::int64_t lo, std::int64_t hi) {
    const std::uint32_t e = model().createExpression(op::kInt);
    model().addOperand(e, intConstant(lo));
    model().addOperand(e, intConstant(hi));
    return e;
  }
  std::uint32_t expression(std::uint8_t op, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model().createExpression(op);
    for (const std::uint32_t operand : operands) model().addOperand(e, operand);
    return e;
  }
  std::uint32_t weightedSum(const std::vector<std::int64_t>& weights, const std::vector<std::uint32_t>& items) {
    const std::uint32_t sum = model().createExpression(op::kSum);
    for (std::size_t i = 0; i < items.size(); ++i) {
      model().addOperand(sum, expression(op::kProd, {intConstant(weights[i]), items[i]}));
    }
    return sum;
  }

  // A knapsack of the given weights and values and capacity: one boolean
  // per item, maximised value.
  struct Knapsack {
    std::vector<std::uint32_t> items;
    std::uint32_t weight = 0;
    std::uint32_t value = 0;
  };
  Knapsack buildKnapsack(const std::vector<std::int64_t>& weights, const std::vector<std::int64_t>& values,
                         std::int64_t capacity) {
    Knapsack k;
    for (std::size_t i = 0; i < weights.size(); ++i) k.items.push_back(boolDecision());
    k.weight = weightedSum(weights, k.items);
    k.value = weightedSum(values, k.items);
    model().addConstraint(expression(op::kLeq, {k.weight, intConstant(capacity)}));
    model().addObjective(k.value, ObjectiveDirection::Maximize);
    return k;
  }
  // Five items whose best choice is {1, 2} (value 22 for weight 10).
  Knapsack buildSmallKnapsack() { return buildKnapsack({5, 4, 6, 3, 7}, {10, 9, 13, 5, 12}, 10); }

  // Closes the model through the solver, which prepares the environment.
  LsEnvironment& close() {
    solver.close();
    for (const std::unique_ptr<Environment>& environment : solver.environments()) {
      if (auto* ls = dynamic_cast<LsEnvironment*>(environment.get())) return *ls;
    }
    ADD_FAILURE() << "no local-search environment";
    throw std::logic_error("no local-search environment");
  }

  // The tasks a solve with `budget` threads and `freeThreads` free ones
  // creates.
  std::vector<std::unique_ptr<SolverTask>> createTasks(LsEnvironment& environment, std::uint32_t budget,
                                                       std::uint32_t freeThreads) {
    std::vector<std::unique_ptr<SolverTask>> tasks;
    ActionProgress progress;
    environment.createTasks(tasks, progress, budget, freeThreads);
    return tasks;
  }
  static LsSearchTask& searchTask(const std::unique_ptr<SolverTask>& task) {
    return dynamic_cast<LsSearchTask&>(*task);
  }

private:
  ScopedPreprocessorFactory preprocessors_;
  ScopedEnvironmentFactory engine_;

public:
  BCorvane solver;
};

class LsSolverFixture : public ::testing::Test, public LsSolver {};

}  // namespace vorlan::testing_ls
