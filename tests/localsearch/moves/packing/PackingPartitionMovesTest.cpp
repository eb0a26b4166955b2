#include "localsearch/moves/packing/PackingPartitionMoves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/IntegerMoveFixture.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/tracking/TrackingFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace packing_partition_moves_test {

using testing_engine::kInf;
using testing_engine::ModelObjective;
using testing_engine::ModelRow;
using testing_intmoves::MoveContext;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

using Values = std::vector<std::pair<NodeIndex, double>>;

// ---------------------------------------------------------------------------
// MoveSetPartition

// An n x n assignment: booleans x(r, c) = node r * n + c, then the n row
// sums and the n column sums, each fixed to one, then the minimized cost.
std::vector<ModelRow> assignmentRows(std::uint32_t n) {
  std::vector<ModelRow> rows(n * n, ModelRow{kind::kBoolean, kBool, 0, 1});
  for (std::uint32_t byColumn = 0; byColumn < 2; ++byColumn) {
    for (std::uint32_t i = 0; i < n; ++i) {
      ModelRow sum{kind::kSum, kInt, 1, 1, {}, {}, 0, true};
      for (std::uint32_t j = 0; j < n; ++j) sum.children.push_back(byColumn == 1 ? j * n + i : i * n + j);
      rows.push_back(sum);
    }
  }
  ModelRow cost{kind::kScalarSum, kInt, 0, kInf};
  for (NodeIndex d = 0; d < n * n; ++d) {
    cost.children.push_back(d);
    cost.coefficients.push_back(1 + (d * 7) % 5);
  }
  rows.push_back(cost);
  return rows;
}

// The identity assignment.
Values identityAssignment(std::uint32_t n) {
  Values values;
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) values.emplace_back(r * n + c, r == c ? 1.0 : 0.0);
  }
  return values;
}

// Two booleans in one sum fixed to one, the second fixed at 0, and a
// third boolean in a second such sum with the first: taking the first out
// can never be repaired.
std::vector<ModelRow> blockedRows() {
  return {{kind::kBoolean, kBool, 0, 1},
          {kind::kBoolean, kBool, 0, 0},
          {kind::kBoolean, kBool, 0, 1},
          {kind::kSum, kInt, 1, 1, {0, 1}, {}, 0, true},
          {kind::kSum, kInt, 0, 2, {0, 2}},
          {kind::kSum, kInt, 0, 2, {1, 2}}};
}

double tentativeSum(const KernelDag& kernel, const Dag& dag, NodeIndex sum) {
  double total = 0;
  for (const NodeIndex c : kernel.childrenOf(sum)) total += dag.tValue(c);
  return total;
}

struct PartitionCase {
  const char* description;
  std::vector<ModelRow> rows;
  Values start;
  bool canSucceed;
};

TEST(MoveSetPartitionTest, RepairsNeverHoldMoreThanTwoOperandsAtOneAndFailuresResetTheCounts) {
  const std::vector<PartitionCase> cases = {
      {"3 x 3 assignment", assignmentRows(3), identityAssignment(3), true},
      {"5 x 5 assignment", assignmentRows(5), identityAssignment(5), true},
      {"unrepairable sum", blockedRows(), {{0, 1}, {1, 0}, {2, 0}}, false},
  };
  for (const PartitionCase& c : cases) {
    std::uint32_t succeeded = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
      MoveContext context(c.rows, {{static_cast<NodeIndex>(c.rows.size() - 1), 0}}, 1, seed);
      context.commitValues(c.start);
      ASSERT_TRUE(context.dag().isFeasible()) << c.description;
      MoveSetPartition move(1, context.structure());
      EXPECT_EQ(move.name(), "SetPartition");
      EXPECT_FALSE(move.isAmplifiable());
      const KernelDag& kernel = context.kernel();
      const NodeCategory& unitSums = context.fields().unitBoolSums();
      ASSERT_GT(unitSums.count(), 0u) << c.description;
      // Several attempts on one move: the counts carry over between them.
      for (std::uint32_t attempt = 0; attempt < 5; ++attempt) {
        const bool applied = move.apply(nullptr);
        for (std::uint32_t s = 0; s < unitSums.count(); ++s) {
          const double atOne = tentativeSum(kernel, context.dag(), unitSums.at(s));
          EXPECT_LE(atOne, 2.0) << c.description << " seed " << seed << " sum " << unitSums.at(s);
          if (applied) {
            EXPECT_EQ(atOne, 1.0) << c.description << " seed " << seed << " sum " << unitSums.at(s);
          }
          EXPECT_EQ(move.count(s), 1) << c.description << " seed " << seed << " sum " << s;
        }
        if (applied) {
          ++succeeded;
          EXPECT_FALSE(context.dag().commitEngine().modifiedDecisions().empty()) << c.description;
          move.onOutcome(attempt % 2 == 0 ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
        } else {
          move.onOutcome(MoveOutcome::Infeasible, true);
        }
        ASSERT_TRUE(context.dag().isFeasible()) << c.description << " seed " << seed;
      }
    }
    if (c.canSucceed) {
      EXPECT_GT(succeeded, 0u) << c.description;
    } else {
      EXPECT_EQ(succeeded, 0u) << c.description;
    }
  }
}

TEST(MoveSetPartitionTest, AnInfeasibleOrSumlessSolutionReturnsFalseWithoutDrawing) {
  struct Case {
    const char* description;
    std::vector<ModelRow> rows;
    Values start;
  };
  Values twoInRowZero = identityAssignment(3);
  twoInRowZero[1].second = 1;  // x(0, 1) joins x(0, 0)
  const std::vector<Case> cases = {
      {"two operands at one", assignmentRows(3), twoInRowZero},
      {"an empty row", assignmentRows(3), Values{{0, 0}}},
      {"no exactly-one sum",
       {{kind::kBoolean, kBool, 0, 1}, {kind::kBoolean, kBool, 0, 1}, {kind::kSum, kInt, 0, 2, {0, 1}}},
       {}},
  };
  for (const Case& c : cases) {
    MoveContext context(c.rows, {{static_cast<NodeIndex>(c.rows.size() - 1), 0}}, 1, 5);
    context.commitValues(c.start);
    MoveSetPartition move(1, context.structure());
    const std::uint32_t state = context.random().state();
    EXPECT_FALSE(move.apply(nullptr)) << c.description;
    EXPECT_EQ(context.random().state(), state) << c.description;
    EXPECT_TRUE(context.dag().commitEngine().modifiedDecisions().empty()) << c.description;
  }
}

// ---------------------------------------------------------------------------
// MoveFloatKnapsack

// Three floats x0, x1, x2 of [0, 4] starting at 1, 2, 3; node 3 their sum
// (plain or scalar with the given coefficients) fixed at its start; node 4
// the objective over the three with the given coefficients and direction.
struct KnapsackModel {
  std::vector<ModelRow> rows;
  std::vector<ModelObjective> objectives;
};

KnapsackModel knapsackModel(const std::vector<double>& sumCoefficients, const std::vector<double>& costs,
                            std::int32_t direction, const std::vector<NodeKind>& kinds = {}) {
  KnapsackModel m;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const NodeKind k = i < kinds.size() ? kinds[i] : kind::kFloat;
    m.rows.push_back({k, k == kind::kFloat ? kFloat : kInt, 0, 4});
  }
  ModelRow sum{sumCoefficients.empty() ? kind::kSum : kind::kScalarSum, kFloat, 0, 0, {0, 1, 2}, sumCoefficients};
  double value = 0;
  for (std::uint32_t i = 0; i < 3; ++i) value += (sumCoefficients.empty() ? 1.0 : sumCoefficients[i]) * (i + 1);
  sum.lo = sum.hi = value;
  sum.constraint = true;
  m.rows.push_back(sum);
  m.rows.push_back({kind::kScalarSum, kFloat, -kInf, kInf, {0, 1, 2}, costs});
  m.objectives = {{4, direction}};
  return m;
}

const Values kKnapsackStart = {{0, 1}, {1, 2}, {2, 3}};

TEST(MoveFloatKnapsackTest, WithoutAFloatOfNegativeCostAndPositiveCoefficientItReturnsFalse) {
  struct Case {
    const char* description;
    KnapsackModel model;
    Values start = kKnapsackStart;
  };
  const std::vector<Case> cases = {
      {"minimized positive costs", knapsackModel({}, {3, 2, 1}, 0)},
      {"maximized negative costs", knapsackModel({}, {-3, -2, -1}, 1)},
      {"zero costs", knapsackModel({}, {0, 0, 0}, 1)},
      {"negative sum coefficients", knapsackModel({-1, -2, -1}, {3, 2, 1}, 1)},
      {"only integers gain", knapsackModel({}, {-3, -2, 1}, 0, {kind::kInteger, kind::kInteger, kind::kFloat})},
      // The sum, fixed at 6, is committed at 9 and only x0 may move: no
      // filling brings it back, in either direction.
      {"the target is out of reach", knapsackModel({}, {-3, 1, 1}, 0), {{0, 1}, {1, 4}, {2, 4}}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
      MoveContext context(c.model.rows, c.model.objectives, 1, seed * 2654435761u);
      context.commitValues(c.start);
      MoveFloatKnapsack move(1, context.structure(), 50);
      const bool applied = move.apply(nullptr);
      EXPECT_FALSE(applied) << c.description;
      if (c.start == kKnapsackStart) {
        EXPECT_TRUE(context.dag().commitEngine().modifiedDecisions().empty()) << c.description;
      }
    }
  }
}

TEST(MoveFloatKnapsackTest, FillsTheBestGainsFirstAndStopsPartWayThroughATerm) {
  struct Case {
    const char* description;
    KnapsackModel model;
    std::vector<double> upward;    // the values after filling toward the upper bound
    std::vector<double> downward;  // toward the lower bound
  };
  const std::vector<Case> cases = {
      // Gains 3, 2, 1: x0 fills, x1 closes the gap part-way, x2 keeps its
      // start value (0 upward, 4 downward).
      {"plain sum", knapsackModel({}, {3, 2, 1}, 1), {4, 2, 0}, {0, 2, 4}},
      // Gains per unit of the sum 1/2, 2, 1: x1, then x2, then x0; the sum
      // 2 x0 + x1 + x2 stays at 7.
      {"scalar sum", knapsackModel({2, 1, 1}, {1, 2, 1}, 1), {0, 4, 3}, {3.5, 0, 0}},
      // Equal gains: the smaller position first.
      {"ties", knapsackModel({}, {-1, -1, -1}, 0), {4, 2, 0}, {0, 2, 4}},
  };
  for (const Case& c : cases) {
    std::set<std::uint32_t> seen;
    for (std::uint32_t trial = 1; trial <= 20; ++trial) {
      const std::uint32_t seed = trial * 2654435761u;  // spread, so that the direction draw varies
      MoveContext context(c.model.rows, c.model.objectives, 1, seed);
      context.commitValues(kKnapsackStart);
      MoveFloatKnapsack move(1, context.structure(), 50);
      EXPECT_EQ(move.name(), "MoveFloatKnapsack");
      EXPECT_TRUE(move.isAmplifiable());
      EXPECT_DOUBLE_EQ(move.ratio(), 0.1);
      ASSERT_TRUE(move.apply(nullptr)) << c.description;
      EXPECT_EQ(move.candidates().size(), 3u) << c.description;
      const Dag& dag = context.dag();
      const std::vector<double> after = {dag.tValue(0), dag.tValue(1), dag.tValue(2)};
      const bool up = after == c.upward;
      EXPECT_TRUE(up || after == c.downward)
          << c.description << " seed " << seed << ": " << after[0] << " " << after[1] << " " << after[2];
      seen.insert(up ? 1 : 0);
      move.onOutcome(MoveOutcome::Rejected, true);
      EXPECT_TRUE(move.candidates().empty());
    }
    EXPECT_EQ(seen.size(), 2u) << c.description << ": both directions are drawn";
  }
}

// ---------------------------------------------------------------------------
// MoveFloatBinPacking

struct BinCase {
  const char* description;
  std::vector<double> coefficients;  // empty: a plain sum
  std::vector<std::pair<double, double>> bounds;
  std::vector<double> start;
  bool equality;          // the sum fixed at its start value
  bool linkedEquality;    // x0 also in a second equality sum with a third float
  bool applies;
  std::vector<double> after;  // x0, x1
};

TEST(MoveFloatBinPackingTest, KeepsTheSumAndExhaustsTheSmallerRoom) {
  // x0 can only rise and x1 only fall, so the pick is forced.
  const std::vector<BinCase> cases = {
      {"plain sum, smaller room down", {}, {{0, 10}, {0, 4}}, {0, 4}, false, false, true, {4, 0}},
      {"plain sum, smaller room up", {}, {{0, 3}, {0, 4}}, {0, 4}, true, false, true, {3, 1}},
      {"scalar sum", {2, 1}, {{0, 1}, {0, 5}}, {0, 5}, true, false, true, {1, 3}},
      {"scalar sum, larger room up", {0.5, 2}, {{0, 10}, {0, 1}}, {0, 1}, false, false, true, {4, 0}},
      {"negative coefficients", {-1, -2}, {{0, 6}, {0, 2}}, {0, 2}, true, false, true, {4, 0}},
      {"negative coefficients, room up smaller", {-2, -1}, {{0, 1}, {0, 6}}, {0, 6}, false, false, true, {1, 4}},
      {"mixed signs", {1, -1}, {{0, 6}, {0, 2}}, {0, 2}, false, false, false, {}},
      {"no room", {}, {{0, 0.0000005}, {0, 4}}, {0, 4}, false, false, false, {}},
      {"term in another equality sum", {}, {{0, 10}, {0, 4}}, {0, 4}, true, true, false, {}},
      {"another equality sum beside a free one", {}, {{0, 10}, {0, 4}}, {0, 4}, false, true, true, {4, 0}},
  };
  for (const BinCase& c : cases) {
    std::vector<ModelRow> rows;
    for (const auto& [lo, hi] : c.bounds) rows.push_back({kind::kFloat, kFloat, lo, hi});
    rows.push_back({kind::kFloat, kFloat, 0, 10});  // x2, for the linked sum
    const bool plain = c.coefficients.empty();
    ModelRow sum{plain ? kind::kSum : kind::kScalarSum, kFloat, -kInf, kInf, {0, 1}, c.coefficients};
    const double value = plain ? c.start[0] + c.start[1]
                               : c.coefficients[0] * c.start[0] + c.coefficients[1] * c.start[1];
    if (c.equality) {
      sum.lo = sum.hi = value;
      sum.constraint = true;
    }
    rows.push_back(sum);  // node 3
    if (c.linkedEquality) rows.push_back({kind::kSum, kFloat, c.start[0] + 5, c.start[0] + 5, {0, 2}, {}, 0, true});
    Values start = {{0, c.start[0]}, {1, c.start[1]}, {2, 5}};
    std::uint32_t ran = 0;
    for (std::uint32_t trial = 1; trial <= 40; ++trial) {
      const std::uint32_t seed = trial * 2246822519u;
      // The drawn sum is always node 3: the linked sum only ever has x0 as
      // a term that can move in the asked direction with room, and the
      // attempts that draw it are skipped below.
      MoveContext context(rows, {{3, 0}}, 1, seed);
      context.commitValues(start);
      MoveFloatBinPacking move(1, context.structure(), 50);
      EXPECT_EQ(move.name(), "MoveFloatBinPacking");
      EXPECT_TRUE(move.isAmplifiable());
      RandomGenerator replay(seed);
      const std::uint32_t n = context.fields().floatSums().countAt(context.dag().optimizedPriority());
      if (context.fields().floatSums().atPriority(replay.below(n), context.dag().optimizedPriority()) != 3) continue;
      ++ran;
      const bool applied = move.apply(nullptr);
      ASSERT_EQ(applied, c.applies) << c.description << " seed " << seed;
      if (!applied) continue;
      const Dag& dag = context.dag();
      EXPECT_NEAR(dag.tValue(0), c.after[0], 1e-12) << c.description;
      EXPECT_NEAR(dag.tValue(1), c.after[1], 1e-12) << c.description;
      const double kept = plain ? dag.tValue(0) + dag.tValue(1)
                                : c.coefficients[0] * dag.tValue(0) + c.coefficients[1] * dag.tValue(1);
      EXPECT_NEAR(kept, value, 1e-12) << c.description;
    }
    EXPECT_GT(ran, 0u) << c.description;
  }
}

TEST(MoveFloatBinPackingTest, TheRoomOfATermIsBoundedByItsBoundsAndTheDrawnSumsSlack) {
  // x0 in [0, 10] at 2 and x1 in [0, 4] at 1; node 3 = x0 + x1 <= 6 (a
  // constraint); node 4 = x0 + x2 fixed, so x0 has one equality link.
  const std::vector<ModelRow> rows = {{kind::kFloat, kFloat, 0, 10},
                                      {kind::kFloat, kFloat, 0, 4},
                                      {kind::kFloat, kFloat, 0, 10},
                                      {kind::kSum, kFloat, -kInf, 6, {0, 1}, {}, 0, true},
                                      {kind::kSum, kFloat, 7, 7, {0, 2}, {}, 0, true}};
  MoveContext context(rows, {{3, 0}}, 1, 3);
  context.commitValues({{0, 2}, {1, 1}, {2, 5}});
  MoveFloatBinPacking move(1, context.structure(), 50);
  struct Case {
    NodeIndex sum;
    std::uint32_t position;
    int direction;
    double room;
  };
  const Case cases[] = {
      {3, 0, 1, 3},   // its bound allows 8, the slack of node 3 only 3
      {3, 0, -1, 2},  // down to 0; the slack of node 3 below is infinite
      {3, 1, 1, 3},   // no equality link: its bound alone
      {3, 1, -1, 1},
      {4, 0, 1, 8},   // node 4 is x0's only equality link and is excluded: its bound alone
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(move.room(c.sum, c.position, c.direction), c.room)
        << "sum " << c.sum << " position " << c.position << " direction " << c.direction;
  }
}

// ---------------------------------------------------------------------------
// MoveEjectionChain and MoveBinPacking

using testing_tracking::booleanRow;
using testing_tracking::comparisonRow;
using testing_tracking::constantRow;
using testing_tracking::TrackingFixture;
using testing_tracking::withConstraints;

// x0, x1 booleans, node 2 the constant 0, nodes 3 = leq(x0, 0) and
// 4 = leq(x1, 0), both constraints; node 5 the objective.
TrackingFixture boundedAtZero() {
  return TrackingFixture(withConstraints({booleanRow(), booleanRow(), constantRow(0), comparisonRow(kind::kLeq, 0, 2),
                                          comparisonRow(kind::kLeq, 1, 2),
                                          {kind::kSum, KernelDag::kIntegerType, 0, 2, {0, 1}}},
                                         {3, 4}));
}

struct ChainLimits {
  std::uint32_t stepLimit, linkDelay, flipLimit, slack, failureLimit;
};

std::unique_ptr<TrackedChainMove> makeChain(bool binPacking, AutonomousStructure& s, const ChainLimits& l) {
  if (binPacking) {
    return std::make_unique<MoveBinPacking>(1, s, 0, l.stepLimit, l.linkDelay, l.flipLimit, l.slack, l.failureLimit);
  }
  return std::make_unique<MoveEjectionChain>(1, s, 0, l.stepLimit, l.linkDelay, l.flipLimit, l.slack,
                                             l.failureLimit);
}

TEST(TrackedChainMoveTest, AChainEndingWithMoreViolatedConstraintsReturnsFalseAndItsFlipsAreUndone) {
  struct Case {
    const char* description;
    Values start;
    ChainLimits limits;
  };
  // From a feasible start every flip violates a constraint that only the
  // same flip could repair, so every chain ends worse than it started.
  const std::vector<Case> cases = {
      {"one flip, no retry", {}, {0, 1, 1, 2, 0}},
      {"default limits of size 2", {}, {2, 1, 2, 1, 10}},
      {"default limits of size 4", {}, {4, 1, 4, 2, 10}},
      {"one violation at the start", {{0, 1}}, {3, 1, 3, 1, 10}},
  };
  for (const bool binPacking : {false, true}) {
    for (const Case& c : cases) {
      for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        TrackingFixture f = boundedAtZero();
        f.commitValues(c.start);
        f.random.setState(seed);
        const std::set<std::uint32_t> violatedBefore = f.violated();
        auto move = makeChain(binPacking, f.structure, c.limits);
        const bool applied = move->apply(nullptr);
        const std::string what = std::string(binPacking ? "bin packing: " : "ejection chain: ") + c.description;
        if (c.start.empty()) {
          EXPECT_FALSE(applied) << what << " seed " << seed;
        }
        if (!applied) {
          EXPECT_TRUE(f.dag.commitEngine().modifiedDecisions().empty()) << what;
        } else {
          // Only the repair of the violated start may succeed: x0 back to 0.
          EXPECT_LE(f.violated().size(), violatedBefore.size()) << what;
          EXPECT_EQ(f.dag.tValue(0), 0.0) << what;
        }
        move->onOutcome(applied ? MoveOutcome::Rejected : MoveOutcome::Infeasible, true);
        EXPECT_TRUE(f.flipped().empty()) << what;
        EXPECT_EQ(f.violated(), violatedBefore) << what;
        EXPECT_EQ(f.dag.tValue(0), f.dag.value(0)) << what;
        EXPECT_EQ(f.dag.tValue(1), f.dag.value(1)) << what;
      }
    }
  }
}

TEST(TrackedChainMoveTest, AViolatedConstraintIsRepairedAndCommitted) {
  for (const bool binPacking : {false, true}) {
    std::uint32_t applied = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      TrackingFixture f = boundedAtZero();
      f.commitValues({{0, 1}, {1, 1}});
      f.random.setState(seed);
      ASSERT_EQ(f.violated().size(), 2u);
      auto move = makeChain(binPacking, f.structure, {3, 1, 3, 1, 10});
      if (!move->apply(nullptr)) {
        move->onOutcome(MoveOutcome::Infeasible, true);
        continue;
      }
      ++applied;
      EXPECT_LT(f.violated().size(), 2u);
      move->onOutcome(MoveOutcome::Improved, true);
      EXPECT_TRUE(f.flipped().empty());
      std::uint32_t atZero = (f.dag.value(0) == 0 ? 1u : 0u) + (f.dag.value(1) == 0 ? 1u : 0u);
      EXPECT_GE(atZero, 1u);
      EXPECT_EQ(f.violated().size(), 2u - atZero);
    }
    EXPECT_GT(applied, 0u) << (binPacking ? "bin packing" : "ejection chain");
  }
}

TEST(TrackedChainMoveTest, NamesRatiosAndLimitsFollowTheConstruction) {
  TrackingFixture f = boundedAtZero();
  struct Case {
    bool binPacking;
    std::uint32_t k;
    std::uint32_t slack;
    const char* name;
  };
  const Case cases[] = {{false, 2, 1, "2-EjectionChain"}, {false, 4, 2, "4-EjectionChain"},
                        {true, 3, 1, "3-BinPacking"}};
  for (const Case& c : cases) {
    auto move = makeChain(c.binPacking, f.structure, {c.k, 1, c.k, c.slack, 10});
    EXPECT_EQ(move->name(), c.name);
    EXPECT_DOUBLE_EQ(move->ratio(), 1.0 / (2.0 * c.k));
    EXPECT_FALSE(move->isAmplifiable());
    EXPECT_EQ(move->stepLimit(), c.k);
    EXPECT_EQ(move->flipLimit(), c.k);
    EXPECT_EQ(move->violationSlack(), c.slack);
    EXPECT_EQ(move->failureLimit(), 10u);
  }
}

}  // namespace packing_partition_moves_test
}  // namespace vorlan
