// A small search context for strategy tests: a kernel model, the best
// solution, the context built over it and a heuristic, plus a move that
// changes nothing by itself (the tests edit the context around it) and a
// trace receiver.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/moves/Move.h"
#include "localsearch/search/Heuristic.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_strategy {

using namespace testing_engine;

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// Integers x and y in [0, 10] that must sum to at most 12, a float f in
// [0, 10]; objectives: maximize x, then minimize f.
struct TwoObjectiveModel {
  static constexpr NodeIndex x = 0;
  static constexpr NodeIndex y = 1;
  static constexpr NodeIndex f = 2;
  static constexpr NodeIndex sum = 3;
  static constexpr NodeIndex gain = 4;
  static constexpr NodeIndex cost = 5;

  static KernelDag build() {
    return buildKernel({{kind::kInteger, kInt, 0, 10},
                        {kind::kInteger, kInt, 0, 10},
                        {kind::kFloat, kFloat, 0, 10},
                        {kind::kSum, kInt, 0, 12, {x, y}, {}, 0, true},
                        {kind::kSum, kInt, -kInf, kInf, {x}},
                        {kind::kSum, kFloat, -kInf, kInf, {f}}},
                       {{gain, 1}, {cost, 0}}, 2);
  }
};

// The kernel first: the other members refer to it.
struct SearchContext {
  explicit SearchContext(KernelDag model)
      : kernel(std::move(model)), best(kernel), dag(kernel, &best, DagSettings{}), random(7),
        heuristic(dag, random, best) {}

  // Sets decisions (node, value) and commits them.
  void commit(const std::vector<std::pair<NodeIndex, double>>& values) {
    for (const auto& [node, value] : values) dag.setScalarValue(node, value);
    dag.commit();
  }
  // Sets decisions without committing: a pending move.
  void change(const std::vector<std::pair<NodeIndex, double>>& values) {
    for (const auto& [node, value] : values) dag.setScalarValue(node, value);
  }

  KernelDag kernel;
  RootSolution best;
  Dag dag;
  RandomGenerator random;
  Heuristic heuristic;
};

// A layer pushed on the context for the duration of a scope, as a phase of
// the loop does; its changes are rolled back and it is popped at the end.
class PushedLayer {
public:
  explicit PushedLayer(Dag& dag) : dag_(dag), layer_(dag) {
    layer_.saveObjectiveValues();
    layer_.setParent(dag.currentSolution());
    dag.setCurrentSolution(&layer_);
  }
  ~PushedLayer() {
    dag_.rollback();
    layer_.rollbackChanges();
    dag_.popTransaction();
  }
  PushedLayer(const PushedLayer&) = delete;
  PushedLayer& operator=(const PushedLayer&) = delete;

private:
  Dag& dag_;
  Transaction layer_;
};

// The tests change the context themselves around this move.
class StillMove final : public Move {
public:
  explicit StillMove(Heuristic& heuristic) : Move(1, &heuristic.dag(), &heuristic.random(), false) {
    name_ = "Still";
  }
  bool apply(HeuristicPulsar*) override { return false; }
};

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { text_.append(text, static_cast<std::size_t>(length)); }
  const std::string& text() const noexcept { return text_; }

private:
  std::string text_;
};

// Installs a context whose "ls" channel has `verbosity` for the scope.
class LsTrace {
public:
  explicit LsTrace(std::int32_t verbosity) : installed_(&context_) {
    context_.channel(TraceChannel::Ls) = {verbosity, &handler_};
  }
  const std::string& text() const noexcept { return handler_.text(); }

private:
  TextHandler handler_;
  TraceContext context_;
  ScopedTraceContext installed_;
};

}  // namespace vorlan::testing_strategy
