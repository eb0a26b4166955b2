/*
 * Runs one interval rule on two intervals and checks where its repair puts them. A Pair builds the
 * bench with committed placements, start hands it the rule, a test may then place a move, and
 * propagate or an evaluation of the graph does the repair. The outcome is read back as tentative
 * placements and compared with the returned status and with isSatisfied. start comes first because
 * propagate uses the bench's rule and network. Where a shift may be shared between a and b, a test
 * goes through many seeds and checks what the outcomes have in common.
 */
#include "localsearch/rules/intervals/RuleIntervalLeq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/intervals/RuleIntervalLeqBench.h"
#include "localsearch/rules/RuleParameterBlock.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_interval_leq_test {

using testing_interval::Domain;
using testing_interval_leq::Bench;
using testing_interval_leq::fixedLength;
using testing_interval_leq::ModelSpec;
using testing_interval_leq::orderFields;
using testing_interval_leq::Placement;
using testing_interval_leq::text;

constexpr std::uint8_t kS = kind::kStart;
constexpr std::uint8_t kE = kind::kEnd;

// Two intervals a (node 0) and b (node 1) and the rule X_k(a) - X_l(b) <= setup (= with relation 2).
struct Pair {
  Pair(Domain da, Domain db, Placement a, Placement b, std::uint32_t seed = 7)
      : bench(ModelSpec({da, db}), {a, b}, {}, seed) {}

  // k and l pick the bound of a and of b that enters the difference: kE, kS and setup -3 ask for
  // end(a) + 3 <= start(b). The rule takes over the block, which stays null unless a test passes
  // one.
  void start(std::uint8_t k, std::uint8_t l, double setup, std::int32_t relation = RuleIntervalLeq::kInequality,
             std::unique_ptr<RuleParameterBlock> block = nullptr) {
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleIntervalLeq>(setup, 0, 1, k, l, relation, std::move(block)));
    bench.start(std::move(rules));
  }
  RuleStatus propagate() { return bench.rule().propagate(*bench.network); }

  Bench bench;
};

// A length of 5 in a room from -100 to 100, so the bounds do not get in the way of shifts near 0.
Domain wide() { return fixedLength(-100, 100, 5); }

TEST(RuleIntervalLeqTest, BeforeSplitsTheOverlapBetweenBothShifts) {
  // a = [0, 5), b = [3, 8): end(a) - start(b) = 2. Over many draws each
  // interval keeps its length, a only moves left, b only right, and the
  // two moves add up to the overlap.
  bool aMoved = false;
  bool bMoved = false;
  // A single draw may give the whole shift to one side, so the two flags collect over all seeds
  // whether each interval got a share at least once.
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    Pair p(wide(), wide(), {0, 5}, {3, 8}, seed);
    p.start(kE, kS, 0);
    ASSERT_EQ(p.propagate(), RuleStatus::Holds);
    const Placement a = p.bench.tentative(0);
    const Placement b = p.bench.tentative(1);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": a " + text(a) + ", b " + text(b));
    EXPECT_EQ(a.end - a.start, 5);
    EXPECT_EQ(b.end - b.start, 5);
    EXPECT_LE(a.start, 0);
    EXPECT_GE(b.start, 3);
    // The repair closes the overlap exactly and does not overshoot: a at [-1, 4) with b at [4, 9)
    // gives 1 + 1 = 2.
    EXPECT_EQ((0 - a.start) + (b.start - 3), 2);
    EXPECT_TRUE(p.bench.rule().isSatisfied(*p.bench.network));
    aMoved |= a.start < 0;
    bMoved |= b.start > 3;
  }
  EXPECT_TRUE(aMoved);
  EXPECT_TRUE(bMoved);
}

TEST(RuleIntervalLeqTest, RepairsTable) {
  struct Case {
    const char* name;
    Domain da, db;
    Placement committedA, committedB;
    Placement moveA, moveB;  // the move's placements (equal to committed: not moved)
    std::uint8_t k, l;
    double setup;
    std::int32_t relation;
    RuleStatus status;
    Placement a, b;  // expected after the propagation
  };
  const Domain bFixed = fixedLength(3, 8, 5);  // b can only be [3, 8)
  // In the first row b cannot leave [3, 8), so a takes the whole overlap of 2 and ends at 3. In
  // the second, end(a) - start(b) = 5 - 4 = 1 must come down to -3, and b alone closes the 4 by
  // starting at 8. In the row with small rooms the overlap is 6 - 2 = 4, but a can give 1 and b
  // can give 1, so the rule fails without a partial shift.
  const std::vector<Case> cases = {
      {"b fixed: a ends at start(b)", wide(), bFixed, {0, 5}, {3, 8}, {0, 5}, {3, 8}, kE, kS, 0, 1,
       RuleStatus::Holds, {-2, 3}, {3, 8}},
      {"end(a) + 3 <= start(b), a fixed: b starts 3 after a", fixedLength(0, 5, 5), wide(), {0, 5}, {4, 9}, {0, 5},
       {4, 9}, kE, kS, -3, 1, RuleStatus::Holds, {0, 5}, {8, 13}},
      {"start(a) <= start(b) - 1 with a moved right by the move: b moves", wide(), wide(), {0, 5}, {4, 9}, {6, 11},
       {4, 9}, kS, kS, -1, 1, RuleStatus::Holds, {6, 11}, {7, 12}},
      {"rooms too small: nothing moves", fixedLength(0, 6, 5), fixedLength(2, 8, 5), {1, 6}, {2, 7}, {1, 6}, {2, 7},
       kE, kS, 0, 1, RuleStatus::Failed, {1, 6}, {2, 7}},
      {"absent a fails", wide(), wide(), {0, 5, false}, {3, 8}, {0, 5, false}, {3, 8}, kE, kS, 0, 1,
       RuleStatus::Failed, {0, 5, false}, {3, 8}},
      {"holding inequality: nothing moves", wide(), wide(), {0, 5}, {7, 12}, {0, 5}, {7, 12}, kE, kS, 0, 1,
       RuleStatus::Holds, {0, 5}, {7, 12}},
      {"equality end(a) = start(b) + 1 holding", wide(), wide(), {0, 5}, {4, 9}, {0, 5}, {4, 9}, kE, kS, 1, 2,
       RuleStatus::Holds, {0, 5}, {4, 9}},
      {"equality with a and b fixed apart fails", fixedLength(0, 5, 5), fixedLength(10, 15, 5), {0, 5}, {10, 15},
       {0, 5}, {10, 15}, kE, kS, 0, 2, RuleStatus::Failed, {0, 5}, {10, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p(c.da, c.db, c.committedA, c.committedB);
    p.start(c.k, c.l, c.setup, c.relation);
    // The move is placed after start, on top of the committed placements. An interval whose
    // placement differs from its committed one counts as moved and is not shifted again, which is
    // why b yields in the third row.
    p.bench.place(0, c.moveA);
    p.bench.place(1, c.moveB);
    EXPECT_EQ(p.propagate(), c.status);
    const Placement a = p.bench.tentative(0);
    const Placement b = p.bench.tentative(1);
    // Presence is compared too, so the row with an absent a also shows that the rule does not
    // bring it back.
    EXPECT_TRUE(a.start == c.a.start && a.end == c.a.end && a.present == c.a.present) << text(a);
    EXPECT_TRUE(b.start == c.b.start && b.end == c.b.end && b.present == c.b.present) << text(b);
    EXPECT_EQ(p.bench.rule().isSatisfied(*p.bench.network), c.status == RuleStatus::Holds);
  }
}

TEST(RuleIntervalLeqTest, ReversedEqualityMovesBLeftOrARightUntilTheyTouch) {
  // end(a) - start(b) = 5 - 8 = -3 with setup 0 and relation 2: the
  // reversed relation start(b) - end(a) <= 0 is repaired.
  bool bMovedLeft = false;
  bool aMovedRight = false;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    Pair p(wide(), wide(), {0, 5}, {8, 13}, seed);
    p.start(kE, kS, 0, RuleIntervalLeq::kEquality);
    ASSERT_EQ(p.propagate(), RuleStatus::Holds);
    const Placement a = p.bench.tentative(0);
    const Placement b = p.bench.tentative(1);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": a " + text(a) + ", b " + text(b));
    // The bounds meet somewhere from 5 to 8. For example a moves right by 1 and b left by 2, and
    // both meet at 6.
    EXPECT_EQ(a.end, b.start);
    EXPECT_GE(a.start, 0);
    EXPECT_LE(b.start, 8);
    EXPECT_EQ(a.end - a.start, 5);
    EXPECT_EQ(b.end - b.start, 5);
    EXPECT_TRUE(p.bench.rule().isSatisfied(*p.bench.network));
    bMovedLeft |= b.start < 8;
    aMovedRight |= a.start > 0;
  }
  EXPECT_TRUE(bMovedLeft);
  EXPECT_TRUE(aMovedRight);
}

TEST(RuleIntervalLeqTest, UndefinedParameterFailsAndLeavesTheIntervals) {
  // A general parameter block reads as undefined: the right-hand side is
  // NaN.
  Pair p(wide(), wide(), {0, 5}, {3, 8});
  auto block = std::make_unique<RuleParameterBlock>();
  block->general = true;  // reads as undefined
  // The flag is set before this call because the pointer held here is null once the block has been
  // moved into the rule.
  p.start(kE, kS, 0, RuleIntervalLeq::kInequality, std::move(block));
  EXPECT_EQ(p.propagate(), RuleStatus::Failed);
  EXPECT_EQ(p.bench.tentative(0).start, 0);
  EXPECT_EQ(p.bench.tentative(1).start, 3);
  // A comparison with NaN is false, so the relation counts as unmet whatever the placements are.
  EXPECT_FALSE(p.bench.rule().isSatisfied(*p.bench.network));
}

TEST(RuleIntervalLeqTest, EvaluationPropagatesAMoveThroughTheNetwork) {
  // Watching both intervals, the rule repairs the move at evaluation and
  // the repair is rolled back with the move.
  Pair p(wide(), fixedLength(0, 100, 5), {0, 5}, {5, 10});
  p.start(kE, kS, 0);
  // The move takes end(a) to 8 while b starts at 5. Since a was moved, b has to go right by 3, to
  // [8, 13).
  p.bench.place(0, {3, 8});  // overlaps b by 3; a may not move back left
  p.bench.evaluate();
  EXPECT_EQ(p.bench.tentative(0).start, 3);
  EXPECT_EQ(p.bench.tentative(1).start, 8);
  EXPECT_EQ(p.bench.network->totalNbFailures(), 0);
  p.bench.dag.rollback();
  // b was shifted by the repair and not by the move, so this shows that rollback covers both.
  EXPECT_EQ(p.bench.tentative(1).start, 5);
  EXPECT_EQ(p.bench.tentative(0).start, 0);
}

}  // namespace rule_interval_leq_test
}  // namespace vorlan
