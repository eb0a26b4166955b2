// A small model of boolean sums for the boolean-move and targeting tests,
// and a targeting module whose answers the test scripts.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_moves {

// 0..5 booleans, 6 an integer of [0, 5];
// 7 = sum(0, 1, 2) checked to [1, 1]: a unit sum whose slack is 2 (0 and 1
//     also sit in 8);
// 8 = sum(0, 1, 3, 4) checked to [0, 1]: a free boolean sum;
// 9 = 3 x0 + x1 + 4 x2 + x3 + 5 x4 + 9 x5 + 2 x6, maximized (level 1).
// Flip candidates (no fixed sum): 3, 4, 5. Swap candidates: 0 to 4.
// The all-zero start violates 7.
enum BooleanModelNode : NodeIndex {
  kB0,
  kB1,
  kB2,
  kB3,
  kB4,
  kB5,
  kInteger,
  kUnitSum,
  kFreeSum,
  kObjective,
};

inline KernelDag booleanModel() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Row b{kind::kBoolean, KernelDag::kBooleanType, 0, 1};
  KernelSpec spec{{b, b, b, b, b, b,
                   {kind::kInteger, KernelDag::kIntegerType, 0, 5},
                   {kind::kSum, KernelDag::kIntegerType, 1, 1, {0, 1, 2}, {}, 0, true},
                   {kind::kSum, KernelDag::kIntegerType, 0, 1, {0, 1, 3, 4}, {}, 0, true},
                   {kind::kScalarSum, KernelDag::kIntegerType, -kInf, kInf, {0, 1, 2, 3, 4, 5, 6},
                    {3, 1, 4, 1, 5, 9, 2}}}};
  spec.objectives = {kObjective};
  spec.directions = {1};
  spec.nbPriorities = 1;
  return buildKernel(spec);
}

// Answers every request with the scripted decision (and value), or false
// when `answers` is false; counts the calls.
template <class Interface>
class ScriptedModule final : public Interface {
public:
  ScriptedModule(NodeIndex decision, std::uint32_t weight, bool answers = true)
      : decision_(decision), weight_(weight), answers_(answers) {}

  bool targetValue(NodeIndex& decision, double* value) override {
    ++calls;
    decision = decision_;
    if (value != nullptr) *value = kValue;
    else ++callsWithoutValue;
    return answers_;
  }
  bool targetDecision(NodeIndex& decision) override {
    ++calls;
    decision = decision_;
    return answers_;
  }
  bool targetCollectionValue(NodeIndex& decision, std::int64_t& value) override {
    ++calls;
    decision = decision_;
    value = static_cast<std::int64_t>(kValue);
    return answers_;
  }
  bool targetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) override {
    ++calls;
    decision = decision_;
    value = kValue;
    part = IntervalPart::End;
    return answers_;
  }
  std::uint32_t weight() const override { return weight_; }

  static constexpr double kValue = 0.5;
  int calls = 0;
  int callsWithoutValue = 0;

private:
  NodeIndex decision_;
  std::uint32_t weight_;
  bool answers_;
};

using ScriptedFeasibility = ScriptedModule<TargetingFeasibilityModule>;
using ScriptedOptim = ScriptedModule<TargetingOptimModule>;

}  // namespace vorlan::testing_moves
