// Random models of boolean decisions, constants and nested comparisons
// (integer and double, up to rank 6, so that some nodes stay untracked),
// random virtual flips through the trackers' operations, unflips and
// commits. After every step each tracker's value equals the value the
// kernel's evaluator computes with the flips written into the context, the
// violated set holds exactly the tracked constraints of value 0, the
// comparisons' counts follow from their sides' counts and every self-test
// passes. A failure prints the model and the steps so far.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "localsearch/tracking/TrackingFixture.h"

namespace vorlan {
namespace comparison_trackers_oracle_test {

using testing_tracking::booleanRow;
using testing_tracking::comparisonRow;
using testing_tracking::constantRow;
using testing_tracking::kF;
using testing_tracking::KernelSpec;
using testing_tracking::Row;
using testing_tracking::TrackingFixture;

bool isDoubleKind(NodeKind k) { return k == kind::kDoubleLeq || k == kind::kDoubleGeq || k == kind::kDoubleEq; }
bool isComparison(NodeKind k) {
  return isDoubleKind(k) || k == kind::kLeq || k == kind::kGeq || k == kind::kEq;
}

KernelSpec randomModel(RandomGenerator& rng) {
  KernelSpec spec;
  std::vector<NodeIndex> integral;  // nodes an integer comparison may read
  const std::uint32_t nbBooleans = 2 + rng.below(6);
  for (std::uint32_t i = 0; i < nbBooleans; ++i) {
    integral.push_back(static_cast<NodeIndex>(spec.rows.size()));
    spec.rows.push_back(booleanRow());
  }
  const double integers[] = {0, 1, 2, -1};
  for (std::uint32_t i = rng.below(3); i > 0; --i) {
    integral.push_back(static_cast<NodeIndex>(spec.rows.size()));
    spec.rows.push_back(constantRow(integers[rng.below(4)]));
  }
  // Far from the tolerance's edge, or well inside it (1 + 1e-7).
  const double floats[] = {0, 0.5, 1, 1.5, -0.5, 1 + 1e-7, 2};
  for (std::uint32_t i = rng.below(3); i > 0; --i) spec.rows.push_back(constantRow(floats[rng.below(7)], kF));
  const NodeKind kinds[] = {kind::kLeq, kind::kGeq, kind::kEq, kind::kDoubleLeq, kind::kDoubleGeq, kind::kDoubleEq};
  const std::uint32_t nbComparisons = 2 + rng.below(9);
  for (std::uint32_t i = 0; i < nbComparisons; ++i) {
    const NodeKind k = kinds[rng.below(6)];
    const auto all = static_cast<std::uint32_t>(spec.rows.size());
    auto pick = [&]() {
      // Lean toward recent nodes so that the ranks grow.
      if (isDoubleKind(k)) return rng.below(2) == 0 ? all - 1 - rng.below(std::min(all, 3u)) : rng.below(all);
      return integral[rng.below(static_cast<std::uint32_t>(integral.size()))];
    };
    const NodeIndex a = pick();
    const NodeIndex b = pick();
    const auto node = static_cast<NodeIndex>(spec.rows.size());
    spec.rows.push_back(comparisonRow(k, a, b));
    integral.push_back(node);
    if (rng.below(2) == 0 || i + 1 == nbComparisons) spec.constraints.push_back(node);
  }
  spec.objectives = {static_cast<NodeIndex>(spec.rows.size() - 1)};
  spec.directions = {0};
  return spec;
}

std::string describe(const KernelSpec& spec) {
  std::ostringstream out;
  for (std::size_t i = 0; i < spec.rows.size(); ++i) {
    const Row& r = spec.rows[i];
    out << i << ": kind " << int(r.kind);
    if (r.kind == kind::kConstant) out << " value " << r.constant;
    for (const NodeIndex c : r.children) out << " " << c;
    out << "\n";
  }
  out << "constraints:";
  for (const NodeIndex c : spec.constraints) out << " " << c;
  out << "\n";
  return out.str();
}

// The counts of a comparison from the truth, the slack's sign and its
// sides' counts (side 1 moves the slack as it moves, side 0 against it).
void expectedCounts(const TrackingFixture& f, NodeIndex node, std::uint32_t& up, std::uint32_t& down) {
  const NodeKind k = f.kernel.kind[node];
  const DynamicConstraintNode& t = f.trackerOf(node);
  auto side = [&](std::uint32_t pos, bool slackUp) -> std::uint32_t {
    const std::int32_t index = f.table.indexOfNode(f.kernel.child(node, pos));
    if (index < 0) return 0;
    const DynamicConstraintNode& s = f.structure.tracker(static_cast<std::uint32_t>(index));
    return (pos == 1) == slackUp ? s.nbIncreasing() : s.nbDecreasing();
  };
  const bool truth = t.intValue() == 1;
  const bool leq = k == kind::kLeq || k == kind::kDoubleLeq;
  const bool eq = k == kind::kEq || k == kind::kDoubleEq;
  double slack = 0;
  if (k == kind::kEq) slack = static_cast<double>(static_cast<const DynamicConstraintNodeEq&>(t).slack());
  if (k == kind::kDoubleEq) slack = static_cast<const DynamicConstraintNodeDoubleEq&>(t).slack();
  const bool raiseUp = eq ? slack < 0 : leq;
  up = truth ? 0 : side(0, raiseUp) + side(1, raiseUp);
  if (!truth) {
    down = 0;
  } else if (eq) {
    down = side(0, true) + side(0, false) + side(1, true) + side(1, false);
  } else {
    down = side(0, !raiseUp) + side(1, !raiseUp);
  }
}

// Compares every tracker with the kernel's evaluation of the committed
// decisions plus the flips; leaves the context as it found it.
void verify(TrackingFixture& f, const std::string& context) {
  f.structure.applyFlips();
  ASSERT_TRUE(f.dag.evaluateUpToLevel(EvaluationRequest{f.kernel.nbPriorities, false})) << context;
  std::set<std::uint32_t> violated;
  for (std::uint32_t i = 0; i < f.table.nbNodes(); ++i) {
    const NodeIndex node = f.table.node(i).node();
    const std::int64_t expected = f.dag.tValue(node) != 0 ? 1 : 0;
    ASSERT_EQ(f.structure.tracker(i).intValue(), expected) << "node " << node << "\n" << context;
    if (f.kernel.constraintIndex[node] >= 0 && expected == 0) violated.insert(i);
  }
  f.dag.rollback();
  ASSERT_EQ(f.violated(), violated) << context;
  for (std::uint32_t i = 0; i < f.table.nbNodes(); ++i) {
    const NodeIndex node = f.table.node(i).node();
    ASSERT_NO_THROW(f.structure.tracker(i).check()) << "node " << node << "\n" << context;
    if (!isComparison(f.kernel.kind[node])) continue;
    std::uint32_t up = 0, down = 0;
    expectedCounts(f, node, up, down);
    ASSERT_EQ(f.structure.tracker(i).nbIncreasing(), up) << "node " << node << "\n" << context;
    ASSERT_EQ(f.structure.tracker(i).nbDecreasing(), down) << "node " << node << "\n" << context;
  }
}

TEST(ComparisonTrackersOracleTest, TrackersFollowTheKernelUnderRandomFlipsUnflipsAndCommits) {
  RandomGenerator rng(515);
  std::uint32_t models = 0;
  while (models < 60) {
    const KernelSpec spec = randomModel(rng);
    TrackingFixture f(spec);
    if (f.table.nbNodes() == 0) continue;
    ++models;
    std::ostringstream steps;
    steps << describe(spec) << "steps:";
    verify(f, steps.str());
    const std::uint32_t nbTrackers = f.structure.nbTrackers();
    for (int step = 0; step < 80; ++step) {
      const std::uint32_t op = rng.below(9);
      const std::uint32_t target = rng.below(nbTrackers);
      const bool onlyRepairing = rng.below(2) == 1;
      std::uint32_t state = rng.next();
      DynamicConstraintNode& t = f.structure.tracker(target);
      steps << " [" << op << " t" << target << " r" << onlyRepairing << "]";
      switch (op) {
        case 0: case 1: (void)t.increase(state, onlyRepairing); break;
        case 2: case 3: (void)t.decrease(state, onlyRepairing); break;
        case 4: (void)t.flipRandom(state, onlyRepairing); break;
        case 5: {
          std::uint32_t index = 0;
          bool childIncrease = false;
          if (t.pickRepairChild(state, onlyRepairing, index, childIncrease)) {
            ASSERT_LT(index, target) << steps.str();
            ASSERT_EQ(t.intValue() == 1, !onlyRepairing) << steps.str();
          }
          break;
        }
        case 6:
          if (f.structure.flippedDecisions().top() > 0) f.structure.unflipRandom(state);
          break;
        case 7: f.structure.unflipAll(); break;
        case 8: {
          f.structure.applyFlips();
          // Sometimes the move also sets a decision outside the flips.
          const std::uint32_t position = rng.below(f.kernel.category(KernelCategory::BooleanDecisions).count());
          const NodeIndex other = f.structure.decisionNode(position);
          if (rng.below(2) == 0 && !f.structure.flippedDecisions().contains(position)) {
            f.dag.setScalarValue(other, f.dag.value(other) != 0 ? 0 : 1);
          }
          f.dag.commit();
          ASSERT_EQ(f.structure.flippedDecisions().top(), 0u) << steps.str();
          break;
        }
      }
      verify(f, steps.str());
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace comparison_trackers_oracle_test
}  // namespace vorlan
