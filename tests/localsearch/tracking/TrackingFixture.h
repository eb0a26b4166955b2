// Kernel models for the constraint-tracking tests: a finalised model, a
// search context over it, an enabled constraint table and the structure
// that owns the trackers, in that order.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/tracking/ConstraintTracking.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_tracking {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;
using testing_moves::Row;

inline constexpr std::uint8_t kB = KernelDag::kBooleanType;
inline constexpr std::uint8_t kI = KernelDag::kIntegerType;
inline constexpr std::uint8_t kF = KernelDag::kFloatType;

inline Row booleanRow() { return {kind::kBoolean, kB, 0, 1}; }
inline Row integerRow(double lo, double hi) { return {kind::kInteger, kI, lo, hi}; }
inline Row constantRow(double value, std::uint8_t type = kI) { return {kind::kConstant, type, value, value, {}, {}, value}; }
// A comparison of kind k over (a, b), boolean-valued.
inline Row comparisonRow(NodeKind k, NodeIndex a, NodeIndex b) { return {k, kB, 0, 1, {a, b}}; }

// The spec with `constraints`; the last node is the objective when none is
// given (the search context needs one).
inline KernelSpec withConstraints(std::vector<Row> rows, std::vector<NodeIndex> constraints) {
  KernelSpec spec;
  spec.rows = std::move(rows);
  spec.constraints = std::move(constraints);
  spec.objectives = {static_cast<NodeIndex>(spec.rows.size() - 1)};
  spec.directions = {0};
  return spec;
}

struct TrackingFixture {
  explicit TrackingFixture(const KernelSpec& spec)
      : kernel(buildKernel(spec)),
        table(kernel, true),
        dag(kernel, nullptr, DagSettings{}),
        targeting(dag, random),
        structure(dag, table, random, targeting) {}

  // The tracker of a tracked kernel node.
  DynamicConstraintNode& trackerOf(NodeIndex node) const {
    return structure.tracker(static_cast<std::uint32_t>(table.indexOfNode(node)));
  }
  std::uint32_t indexOf(NodeIndex node) const { return static_cast<std::uint32_t>(table.indexOfNode(node)); }
  // The position of a boolean decision in its category.
  std::uint32_t positionOf(NodeIndex decision) const {
    return kernel.category(KernelCategory::BooleanDecisions).indexOf(decision);
  }
  // Flips a boolean decision virtually through its tracker.
  bool flip(NodeIndex decision) {
    std::uint32_t state = 1;
    return trackerOf(decision).flipRandom(state, false);
  }
  // Sets decisions and commits the move.
  void commitValues(const std::vector<std::pair<NodeIndex, double>>& values) {
    for (const auto& [node, x] : values) dag.setScalarValue(node, x);
    dag.commit();
  }
  std::set<std::uint32_t> violated() const {
    const IndexedPermutation& p = structure.violatedConstraints();
    return {p.items(), p.items() + p.top()};
  }
  std::set<std::uint32_t> flipped() const {
    const IndexedPermutation& p = structure.flippedDecisions();
    return {p.items(), p.items() + p.top()};
  }

  KernelDag kernel;
  ConstraintNodeTable table;
  Dag dag;
  // The structure's generator; the fixture's own draws use other states.
  RandomGenerator random{1};
  TargetingManager targeting;
  AutonomousStructure structure;
};

}  // namespace vorlan::testing_tracking
