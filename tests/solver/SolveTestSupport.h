// Shared support of the tests of the local solver's solve road: closing a
// model without a presolve, engine environments whose tasks are the tests'
// scripts, and the warnings a captured log received.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/local/EngineRegistry.h"
#include "solver/Environment.h"
#include "solver/ModelPreprocessor.h"
#include "solver/tasks/NlpTask.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace solvetest {

// Only matters when a test fails: a correct run never comes near it.
inline constexpr auto kNeverStoppedAfter = std::chrono::seconds(20);

// A preprocessor with nothing to do: the graph is converted by name only,
// no action runs and nothing is proved.
class IdlePreprocessor final : public ModelPreprocessor {
public:
  bool graphEmpty() const override { return empty_; }
  void convert(const ConversionRequest&) override { empty_ = false; }
  void copyTo(ModelPreprocessor& other) override {
    empty_ = false;
    static_cast<IdlePreprocessor&>(other).empty_ = false;
  }
  void markConstraintsAndObjectivesFailable() override {}
  void appendActions(const PreprocessingPlan&) override {}
  void run(ActionProgress&) override {}
  bool incomplete() const override { return false; }
  std::optional<NanRisk> findNanRisk() const override { return std::nullopt; }
  std::int64_t failableCount() const override { return 0; }
  void exportBounds(BDualBounds&) const override {}

private:
  bool empty_ = true;
};

// Closes the solver's model with the idle preprocessor: afterwards the
// solver is Stopped with a best solution and no environment.
inline void closeWithoutPresolve(BCorvane& solver) {
  ScopedPreprocessorFactory idle([](BModel&) { return std::make_unique<IdlePreprocessor>(); });
  solver.close();
  solver.environments().clear();
}

// A task of the nonlinear kind whose search is the test's script; without
// one it returns at once. Records the calls the solve makes on it.
class ScriptedEngineTask final : public NlpTask {
public:
  using Script = std::function<void(ScriptedEngineTask&)>;

  ScriptedEngineTask(BCorvane& solver, Script script)
      : NlpTask(solver, solver.messageBus()), stats_(nullptr), script_(std::move(script)) {
    stats_.addLlong("nbIterations", 0);
  }

  void run() override {
    ++runs;
    if (script_) script_(*this);
  }
  void stop() override { ++stops; }
  void receiveInitialSolution(BSolution&) override { ++initialSolutions; }
  void receiveSolution(const BDecisions&, const BPrimalBounds&) override {}
  void publishSolution() override {}
  BAttributes& statistics() override { return stats_; }

  // Yields until the group stops the task; throws when it never does.
  void runUntilStopped() {
    const auto deadline = std::chrono::steady_clock::now() + kNeverStoppedAfter;
    while (stops == 0) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the task was never stopped");
      yield();
    }
  }

  std::atomic<int> runs{0};
  std::atomic<int> stops{0};
  int initialSolutions = 0;

private:
  BMapAttributes stats_;
  Script script_;
};

// An engine environment the test configures: whether it applies, the tasks
// it reserves, how many tasks it creates (all it may: -1) and their script.
// Records the arguments of each createTasks call and its report in
// `journal`, when one is given.
class ScriptedEnvironment final : public Environment {
public:
  struct Call {
    std::uint32_t maxTasks;
    std::uint32_t freeSlots;
    bool operator==(const Call&) const = default;
  };

  ScriptedEnvironment(BCorvane& solver, std::string name, std::vector<std::string>* journal = nullptr)
      : solver_(solver), name_(std::move(name)), journal_(journal) {}

  void preprocess(ModelPreprocessor&, ActionProgress&) override {}
  void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress&, std::uint32_t maxTasks,
                   std::uint32_t freeSlots) override {
    calls.push_back({maxTasks, freeSlots});
    const std::int64_t count = creates < 0 ? maxTasks : creates;
    for (std::int64_t i = 0; i < count; ++i) {
      auto task = std::make_unique<ScriptedEngineTask>(solver_, script);
      created.push_back(task.get());
      tasks.push_back(std::move(task));
    }
  }
  void report() override {
    if (journal_ != nullptr) journal_->push_back("report " + name_);
  }
  std::uint32_t reservedTasks() const override { return reserved; }
  bool isApplicable() const override { return applicable; }
  void dualBounds(BDualBounds&) const override {}

  bool applicable = true;
  std::uint32_t reserved = 0;
  std::int64_t creates = 0;
  ScriptedEngineTask::Script script;
  std::vector<Call> calls;
  std::vector<ScriptedEngineTask*> created;  // owned by the solver

private:
  BCorvane& solver_;
  std::string name_;
  std::vector<std::string>* journal_;
};

// Appends a scripted environment to the solver's list and returns it.
inline ScriptedEnvironment& addEnvironment(BCorvane& solver, const std::string& name,
                                           std::vector<std::string>* journal = nullptr) {
  auto environment = std::make_unique<ScriptedEnvironment>(solver, name, journal);
  ScriptedEnvironment& result = *environment;
  solver.environments().push_back(std::move(environment));
  return result;
}

// The messages of the "Warning: " lines of a captured log, in order.
inline std::vector<std::string> warningsIn(const std::string& log) {
  static const std::string kPrefix = "Warning: ";
  std::vector<std::string> warnings;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.rfind(kPrefix, 0) == 0) warnings.push_back(line.substr(kPrefix.size()));
    start = end + 1;
  }
  return warnings;
}

}  // namespace solvetest
}  // namespace vorlan
