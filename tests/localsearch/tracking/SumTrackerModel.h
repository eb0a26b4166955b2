// Kernel models for the sum tracker tests, one row per node (built through
// KernelDagBuilder, so parents, ranks and categories exist), with an
// enabled constraint table and the owner of the trackers built over the
// committed decision values.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "localsearch/tracking/ConstraintTracking.h"
#include "localsearch/tracking/SumTrackerFrame.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_sum_trackers {

using testing_moves::KernelSpec;
using testing_moves::Row;

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline Row boolean() { return {kind::kBoolean, kBool, 0, 1}; }
inline Row constant(double value, std::uint8_t type = kInt) {
  return {kind::kConstant, type, value, value, {}, {}, value};
}
inline Row sum(std::vector<NodeIndex> children, std::uint8_t type = kInt, double constantTerm = 0) {
  return {kind::kSum, type, -kInf, kInf, std::move(children), {}, constantTerm};
}
inline Row scalarSum(std::vector<NodeIndex> children, std::vector<double> coefficients, std::uint8_t type = kInt,
                     double constantTerm = 0) {
  return {kind::kScalarSum, type, -kInf, kInf, std::move(children), std::move(coefficients), constantTerm};
}
// a <= b (a >= b), integer or double by the type of the sides.
inline Row leq(NodeIndex a, NodeIndex b, bool doubleSides = false) {
  return {doubleSides ? kind::kDoubleLeq : kind::kLeq, kBool, 0, 1, {a, b}};
}
inline Row geq(NodeIndex a, NodeIndex b, bool doubleSides = false) {
  return {doubleSides ? kind::kDoubleGeq : kind::kGeq, kBool, 0, 1, {a, b}};
}

// The spec with a constant objective appended when it has none.
inline KernelSpec withObjective(KernelSpec spec) {
  if (spec.objectives.empty()) {
    spec.objectives = {static_cast<NodeIndex>(spec.rows.size())};
    spec.directions = {0};
    spec.rows.push_back(constant(0));
  }
  return spec;
}

// Builds the context without handlers (a bare one), for models the
// evaluation handlers refuse, such as sums without children.
struct BareContext {};

// The model, its context with the given decisions committed to 1, and the
// trackers built over that state.
class TrackedModel {
public:
  explicit TrackedModel(const KernelSpec& spec, const std::vector<NodeIndex>& trueDecisions = {})
      : kernel_(testing_moves::buildKernel(withObjective(spec))),
        table_(kernel_, true),
        dag_(std::make_unique<Dag>(kernel_, nullptr, DagSettings{})) {
    if (!trueDecisions.empty()) {
      for (NodeIndex d : trueDecisions) dag_->setScalarValue(d, 1);
      dag_->commit();
    }
    targeting_ = std::make_unique<TargetingManager>(*dag_, random_);
    owner_ = std::make_unique<AutonomousStructure>(*dag_, table_, random_, *targeting_);
  }
  // Committed values are those of the constants' rows; nothing commits.
  TrackedModel(const KernelSpec& spec, BareContext)
      : kernel_(testing_moves::buildKernel(withObjective(spec))),
        table_(kernel_, true),
        dag_(std::make_unique<Dag>(kernel_)) {
    for (NodeIndex node = 0; node < kernel_.nbNodes; ++node) {
      const double x = node < spec.rows.size() ? spec.rows[node].constant : 0;
      if (kernel_.kind[node] == kind::kConstant) dag_->values(node) = ValuePair{x, x};
    }
    targeting_ = std::make_unique<TargetingManager>(*dag_, random_);
    owner_ = std::make_unique<AutonomousStructure>(*dag_, table_, random_, *targeting_);
  }

  const KernelDag& kernel() const { return kernel_; }
  const ConstraintNodeTable& table() const { return table_; }
  Dag& dag() { return *dag_; }
  AutonomousStructure& owner() { return *owner_; }

  bool tracked(NodeIndex node) const { return table_.indexOfNode(node) >= 0; }
  std::uint32_t indexOf(NodeIndex node) const { return static_cast<std::uint32_t>(table_.indexOfNode(node)); }
  DynamicConstraintNode& tracker(NodeIndex node) { return owner_->tracker(indexOf(node)); }
  SumLikeTracker& sumTracker(NodeIndex node) { return dynamic_cast<SumLikeTracker&>(tracker(node)); }
  std::uint32_t position(NodeIndex decision) const {
    return kernel_.category(KernelCategory::BooleanDecisions).indexOf(decision);
  }
  bool flipped(NodeIndex decision) const { return owner_->flippedDecisions().contains(position(decision)); }
  // Flips one decision virtually; false when it already is flipped or is
  // not tracked.
  bool flip(NodeIndex decision) {
    if (!tracked(decision)) return false;
    std::uint32_t state = 1;
    return owner_->tracker(indexOf(decision)).flipRandom(state, false);
  }
  // Writes the flips into the context and commits them.
  void commitFlips() {
    owner_->applyFlips();
    dag_->commit();
  }

private:
  KernelDag kernel_;
  ConstraintNodeTable table_;
  std::unique_ptr<Dag> dag_;
  RandomGenerator random_{1};
  std::unique_ptr<TargetingManager> targeting_;
  std::unique_ptr<AutonomousStructure> owner_;
};

// One step of the generator, as the subsets and trackers draw.
inline std::uint32_t oneStep(std::uint32_t state) { return state * 1664525u + 1013904223u; }

}  // namespace vorlan::testing_sum_trackers
