// A search loop over a small model for the tests of the strategies that
// shape the search around improvements (annealing, amplification,
// filtering): two integer decisions, a boolean and a float, a capacity
// constraint on the first integer, and two maximized objectives at levels
// 1 and 2.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/evaluation/RollbackListener.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/Move.h"
#include "localsearch/search/Heuristic.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_annealing {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;

inline constexpr NodeIndex kX = 0;         // integer [0, 100]
inline constexpr NodeIndex kY = 1;         // integer [0, 100], in no objective
inline constexpr NodeIndex kB = 2;         // boolean
inline constexpr NodeIndex kF = 3;         // float [0, 2]
inline constexpr NodeIndex kCapacity = 4;  // x in [0, 15], a constraint
inline constexpr NodeIndex kFirst = 5;     // x + b, maximized (objective 0)
inline constexpr NodeIndex kSecond = 6;    // f, maximized (objective 1)
inline constexpr double kCapacityLimit = 15;

inline KernelDag searchModel() {
  const std::vector<ModelRow> rows = {
      {kind::kInteger, KernelDag::kIntegerType, 0, 100},
      {kind::kInteger, KernelDag::kIntegerType, 0, 100},
      {kind::kBoolean, KernelDag::kBooleanType, 0, 1},
      {kind::kFloat, KernelDag::kFloatType, 0, 2},
      {kind::kSum, KernelDag::kIntegerType, 0, kCapacityLimit, {kX}, {}, 0, true},
      {kind::kSum, KernelDag::kIntegerType, -kInf, kInf, {kX, kB}},
      {kind::kSum, KernelDag::kFloatType, -kInf, kInf, {kF}},
  };
  return buildKernel(rows, {{kFirst, 1}, {kSecond, 1}}, 2);
}

// The loop with its context over searchModel(), every decision at 0.
class SearchContext {
public:
  explicit SearchContext(std::uint32_t seed = 7)
      : kernel_(searchModel()), best_(kernel_), dag_(kernel_, &best_, DagSettings{}), random_(seed),
        heuristic_(dag_, random_, best_) {}

  const KernelDag& kernel() const { return kernel_; }
  Dag& dag() { return dag_; }
  RandomGenerator& random() { return random_; }
  Heuristic& heuristic() { return heuristic_; }

  // Sets the values as tentative values (not committed).
  void propose(const std::vector<std::pair<NodeIndex, double>>& values) {
    for (const auto& [node, x] : values) dag_.setScalarValue(node, x);
  }
  void commit(const std::vector<std::pair<NodeIndex, double>>& values) {
    propose(values);
    dag_.commit();
  }

private:
  KernelDag kernel_;
  RootSolution best_;
  Dag dag_;
  RandomGenerator random_;
  Heuristic heuristic_;
};

// A move that changes nothing by itself: the tests set the tentative values.
class HandMove final : public Move {
public:
  HandMove(Dag& dag, RandomGenerator& random, bool amplifiable) : Move(1, &dag, &random, !amplifiable) {
    name_ = "HandMove";
  }
  bool apply(HeuristicPulsar*) override { return true; }
};

// The tentative value of one node at every commit and rollback: the value
// each step of an amplification proposed, kept or not.
class StepValues final : public CommitListener, public RollbackListener {
public:
  StepValues(Dag& dag, NodeIndex node) : dag_(dag), node_(node) {
    dag_.commitEngine().commitListeners().push_back(this);
    dag_.commitEngine().rollbackListeners().push_back(this);
  }
  ~StepValues() override {
    std::erase(dag_.commitEngine().commitListeners(), static_cast<CommitListener*>(this));
    std::erase(dag_.commitEngine().rollbackListeners(), static_cast<RollbackListener*>(this));
  }
  StepValues(const StepValues&) = delete;
  StepValues& operator=(const StepValues&) = delete;

  void beforeCommit(Dag& dag) override { values.push_back(dag.tValue(node_)); }
  void afterCommit(Dag&) override {}
  void beforeRollback(Dag& dag) override { values.push_back(dag.tValue(node_)); }
  void afterRollback(Dag&) override {}

  std::vector<double> values;

private:
  Dag& dag_;
  NodeIndex node_;
};

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

}  // namespace vorlan::testing_annealing
