// The constraint trackers against a recomputation.
//
// Random boolean models (and, or, sums, scalar sums with coefficients of
// both signs and 0, double sums and double scalar sums, integer
// comparisons over sums or boolean nodes and double comparisons, boolean
// and numeric constants; nodes above the tracked rank included; four
// seeds) go through random steps: virtual flips made by random trackers
// (flipRandom, increase, decrease, with and without onlyRepairing) or
// directly on a decision, repair-child picks, shared-decision samples,
// undoing one flip or all, commits of the flips (with or without an extra
// decision changed outside them) and rolled-back moves. After every step
// each tracker's value is compared with the node's value recomputed from
// the committed decisions plus the current flips, its subsets with the
// abilities of its children, the violated set with the tracked constraints
// of value 0, and every check must pass. A failure prints the model and the
// steps made so far.
//
// The abilities (can be raised, can be lowered) are recomputed as well,
// from the recomputed values, by each tracker's own definition of its
// counts: every tracker's counts must be non-zero exactly when they say,
// the abilities it last sent must be those, and every subset must hold
// exactly the tracked positions whose child can move the node that way.
// An ability can change without a change of the value (the fall of an or,
// the rise of an and, both of a comparison): the parents hear of it all
// the same, so every check is asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/tracking/ConstraintTracking.h"
#include "localsearch/tracking/TrackingOracleModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace tracking_oracle_test {

using testing_moves::KernelSpec;
using testing_tracking_oracle::B;
using testing_tracking_oracle::describe;
using testing_tracking_oracle::I;
using testing_tracking_oracle::ModelBuilder;
using testing_tracking_oracle::TrackedRun;

// One random step; appends what it did to the log. The tracker operations
// must report a flip exactly when they made one.
std::string step(TrackedRun& run, std::mt19937& g, std::uint32_t& randomState, std::ostream& log) {
  AutonomousStructure& s = *run.structure;
  const NodeCategory& decisions = run.kernel.category(KernelCategory::BooleanDecisions);
  const std::uint32_t before = s.flippedDecisions().top();
  const std::uint32_t nbTrackers = s.nbTrackers();
  const std::uint32_t what = static_cast<std::uint32_t>(g() % 12);
  if (what <= 5 && nbTrackers > 0) {
    const std::uint32_t i = static_cast<std::uint32_t>(g() % nbTrackers);
    const bool only = g() % 2 == 0;
    DynamicConstraintNode& t = s.tracker(i);
    bool result = false;
    const char* name = "";
    switch (what % 3) {
      case 0: result = t.flipRandom(randomState, only); name = "flipRandom"; break;
      case 1: result = t.increase(randomState, only); name = "increase"; break;
      default: result = t.decrease(randomState, only); name = "decrease"; break;
    }
    log << "  tracker " << i << " " << name << "(only " << only << ") -> " << result << "\n";
    const std::uint32_t after = s.flippedDecisions().top();
    if (after != before + (result ? 1u : 0u)) {
      return std::string(name) + " answered " + (result ? "true" : "false") + " but the flips went from " +
             std::to_string(before) + " to " + std::to_string(after);
    }
    return {};
  }
  if (what == 6 && nbTrackers > 0 && g() % 2 == 0) {
    // A shared decision: any value appended is in both lists.
    const std::uint32_t i = static_cast<std::uint32_t>(g() % nbTrackers);
    std::vector<std::uint32_t> sorted;
    for (std::uint32_t j = 0; j < nbTrackers; ++j) {
      if (g() % 2 == 0) sorted.push_back(j);
    }
    std::vector<std::uint32_t> out;
    s.tracker(i).sampleSharedDecisions(randomState, sorted, out, 1 + static_cast<std::uint32_t>(g() % 3));
    log << "  tracker " << i << " sampleSharedDecisions -> " << out.size() << " values\n";
    const auto listed = run.table.node(i).childIndices();
    const bool boolTracker = run.kernel.kind[run.table.node(i).node()] == kind::kBoolean;
    for (const std::uint32_t x : out) {
      const bool inList = std::binary_search(sorted.begin(), sorted.end(), x);
      const bool inChildren = boolTracker ? x == i : std::binary_search(listed.begin(), listed.end(), x);
      if (!inList || !inChildren) return "sampleSharedDecisions appended " + std::to_string(x);
    }
    return {};
  }
  if (what == 6 && nbTrackers > 0) {
    const std::uint32_t i = static_cast<std::uint32_t>(g() % nbTrackers);
    const bool up = g() % 2 == 0;
    std::uint32_t index = kNoTracker;
    bool childIncrease = false;
    const bool result = s.tracker(i).pickRepairChild(randomState, up, index, childIncrease);
    log << "  tracker " << i << " pickRepairChild(" << up << ") -> " << result << "\n";
    if (result) {
      const auto& listed = run.table.node(i);
      const auto children = run.kernel.childrenOf(listed.node());
      const bool isChild = std::any_of(children.begin(), children.end(), [&](NodeIndex c) {
        return run.table.indexOfNode(c) == static_cast<std::int32_t>(index);
      });
      if (!isChild) return "pickRepairChild named tracker " + std::to_string(index) + ", not a child";
    }
    return {};
  }
  if (what == 7) {
    const std::uint32_t p = static_cast<std::uint32_t>(g() % decisions.count());
    if (DynamicConstraintNodeBool* b = s.boolTracker(p)) {
      const bool result = b->flipRandom(randomState, false);
      log << "  flip decision " << p << " -> " << result << "\n";
    }
    return {};
  }
  if (what == 8 && before > 0) {
    s.unflipRandom(randomState);
    log << "  unflipRandom\n";
    return {};
  }
  if (what == 9) {
    s.unflipAll();
    log << "  unflipAll\n";
    return {};
  }
  if (what == 10) {
    s.applyFlips();
    const bool extra = g() % 3 == 0;
    std::uint32_t p = 0;
    if (extra) {
      p = static_cast<std::uint32_t>(g() % decisions.count());
      const NodeIndex node = decisions.at(p);
      run.dag.setScalarValue(node, run.dag.tValue(node) != 0 ? 0.0 : 1.0);
    }
    run.dag.commit();
    log << "  commit the flips" << (extra ? " and decision " + std::to_string(p) + " toggled" : "") << "\n";
    if (s.flippedDecisions().top() != 0) return "flips left after a commit";
    return {};
  }
  const std::uint32_t p = static_cast<std::uint32_t>(g() % decisions.count());
  const NodeIndex node = decisions.at(p);
  run.dag.setScalarValue(node, run.dag.value(node) != 0 ? 0.0 : 1.0);
  run.dag.evaluateUpToLevel(EvaluationRequest{run.kernel.nbPriorities, false});
  run.dag.rollback();
  log << "  move of decision " << p << " rolled back\n";
  return {};
}

// Runs `steps` random steps, verifying after each; the failure with the
// model and the steps, or an empty string.
std::string runSteps(TrackedRun& run, std::mt19937& g, std::uint32_t& randomState, int steps) {
  std::ostringstream log;
  std::string failure = run.verifyTable();
  if (failure.empty()) failure = run.verify();
  for (int s = 0; failure.empty() && s < steps; ++s) {
    failure = step(run, g, randomState, log);
    if (failure.empty()) failure = run.verify();
  }
  if (failure.empty()) return {};
  return failure + "\n" + describe(run.kernel, run.table) + "steps:\n" + log.str();
}

TEST(TrackingOracleTest, TrackersFollowFlipsUnflipsAndCommits) {
  for (const std::uint32_t seed : {20261219u, 1u, 4242u, 987654321u}) {
    std::mt19937 g(seed);
    std::uint32_t randomState = 7;
    int trackedModels = 0;
    for (int model = 0; model < 300; ++model) {
      ModelBuilder builder(g);
      TrackedRun run(builder.build());
      run.start(g);
      if (run.structure->nbTrackers() > run.table.nbBoolPositions()) ++trackedModels;
      if (const std::string failure = runSteps(run, g, randomState, 60); !failure.empty()) {
        ADD_FAILURE() << "seed " << seed << ", model " << model << ": " << failure;
        return;
      }
    }
    // Most models track more than their decisions.
    EXPECT_GT(trackedModels, 200) << "seed " << seed;
  }
}

// n decisions under an or, an and, an or with a constant 1, a sum and a
// scalar sum over all of them, and comparisons and their and / or as
// constraints: child counts n and n + 1 around the bounds of the subset
// representations.
KernelSpec wideModel(std::uint32_t n, std::mt19937& g) {
  ModelBuilder b(g);
  std::vector<NodeIndex> all;
  for (std::uint32_t i = 0; i < n; ++i) all.push_back(b.add({kind::kBoolean, B, 0, 1}));
  const NodeIndex one = b.constant(B, 1);
  std::vector<NodeIndex> withOne = all;
  withOne.push_back(one);
  std::vector<double> coefficients;
  for (std::uint32_t i = 0; i < n; ++i) coefficients.push_back(static_cast<double>(b.below(5)) - 2);
  const NodeIndex anyOf = b.add({kind::kOr, B, 0, 1, all});
  const NodeIndex allOf = b.add({kind::kAnd, B, 0, 1, all});
  const NodeIndex anyOrOne = b.add({kind::kOr, B, 0, 1, withOne});
  const NodeIndex count = b.add({kind::kSum, I, 0, static_cast<double>(n), all});
  const NodeIndex weighted = b.add({kind::kScalarSum, I, -2.0 * n, 2.0 * n, all, coefficients});
  const NodeIndex half = b.constant(I, static_cast<double>(n / 2));
  const NodeIndex zero = b.constant(I, 0);
  const NodeIndex atMostHalf = b.add({kind::kLeq, B, 0, 1, {count, half}});
  const NodeIndex nonNegative = b.add({kind::kGeq, B, 0, 1, {weighted, zero}});
  const NodeIndex both = b.add({kind::kAnd, B, 0, 1, {anyOf, atMostHalf}});
  const NodeIndex either = b.add({kind::kOr, B, 0, 1, {allOf, nonNegative}});
  b.spec.constraints = {anyOrOne, both, either};
  b.spec.objectives = {0};
  b.spec.directions = {0};
  return b.spec;
}

TEST(TrackingOracleTest, WideNodesBehaveAlikeInEveryRepresentation) {
  std::mt19937 g(1219);
  std::uint32_t randomState = 11;
  for (const std::uint32_t n : {1u, 8u, 9u, 64u, 65u, 1024u, 1025u}) {
    for (const bool mostlyTrue : {false, true}) {
      TrackedRun run(wideModel(n, g));
      // All decisions at one value but a few, so that the and and the or
      // can change.
      const NodeCategory& decisions = run.kernel.category(KernelCategory::BooleanDecisions);
      for (std::uint32_t p = 0; p < decisions.count(); ++p) {
        run.dag.setScalarValue(decisions.at(p), (g() % 64 == 0) != mostlyTrue ? 1.0 : 0.0);
      }
      run.dag.commit();
      run.structure = std::make_unique<AutonomousStructure>(run.dag, run.table, run.random, run.targeting);
      if (const std::string failure = runSteps(run, g, randomState, 50); !failure.empty()) {
        ADD_FAILURE() << "n = " << n << ": " << failure;
        return;
      }
    }
  }
}

}  // namespace tracking_oracle_test
}  // namespace vorlan
