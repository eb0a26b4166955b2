/*
 * Compares the hull of the intervals a lambda gives over an integer range with known cells, once
 * as a node the dag evaluates and once inside a compiled interval function. One spec feeds both
 * from the same three intervals and two bounds, so a test sets those inputs, evaluates or commits,
 * and expects the same cell from both nodes. A small recomputation of the hull serves as reference
 * for random moves, and a separate spec tries malformed children. Tentative cells are read before
 * a commit or rollback, committed ones after it.
 */
#include "localsearch/kernel/functions/NodeFunHull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"

namespace vorlan {
namespace node_fun_hull_test {

using testing_interval::allFailable;
using testing_interval::checkMessage;
using testing_interval::committedOf;
using testing_interval::constant;
using testing_interval::kBool;
using testing_interval::kInf;
using testing_interval::kInt;
using testing_interval::kNaN;
using testing_interval::Model;
using testing_interval::Row;
using testing_interval::sameCell;
using testing_interval::Spec;
using testing_interval::tentativeOf;
using testing_interval::text;

// These indices are row positions in funHullSpec, so a row inserted or moved there must be
// followed here.
constexpr NodeIndex kLow = 7;
constexpr NodeIndex kHigh = 8;
constexpr NodeIndex kFunHullNode = 10;
constexpr NodeIndex kCallNode = 16;

// f(x) = at_interval([A, B, C], x) over the elements of range(lo, hi); the
// same hull compiled: g(y, z) = fun_hull(range(y, z), f), called on (lo, hi).
Spec funHullSpec() {
  // Children are given by row number and refer to rows above. Both hulls, rows 10 and 14, read the
  // same lambda in row 6; what differs is that row 14 takes its range from the arguments of g.
  return allFailable(Spec{{{kind::kInterval},                                // 0 A
                           {kind::kInterval},                                // 1 B
                           {kind::kInterval},                                // 2 C
                           {kind::kIntervalArray, {0, 1, 2}},                // 3
                           {kind::kFunArg},                                  // 4 x
                           {kind::kAtInterval, {3, 4}},                      // 5
                           {kind::kIntervalFunction, {4, 5}},                // 6 f
                           {kind::kInteger, {}, kInt, -2, 6},                // 7 lo
                           {kind::kInteger, {}, kInt, -2, 6},                // 8 hi
                           {kind::kRange, {7, 8}},                           // 9
                           {kind::kFunHull, {9, 6}},                         // 10
                           {kind::kFunArg},                                  // 11 y
                           {kind::kFunArg},                                  // 12 z
                           {kind::kRange, {11, 12}},                         // 13
                           {kind::kFunHull, {13, 6}},                        // 14
                           {kind::kIntervalFunction, {11, 12, 14}},          // 15 g
                           {kind::kIntervalFunCall, {15, 7, 8}},             // 16
                           {kind::kPresence, {10}, kBool, 0, 1}},            // 17
                          {},
                          17});
}

// The hull of the present intervals among A, B, C at positions lo .. hi-1
// (positions outside the array give undefined intervals).
IntervalCell expectedHull(const std::vector<IntervalCell>& abc, double lo, double hi) {
  // The starting values are the neutral ones for min and max, so a range without a present
  // interval returns (kInf, -kInf, absent), the cell expected of an empty hull.
  double start = kInf, end = -kInf;
  bool seen = false;
  for (double x = lo; x < hi; ++x) {
    // One position outside 0 .. 2 makes the whole hull undefined, whatever was gathered before it:
    // lo = 2, hi = 4 reads C and then fails at 3.
    if (x < 0 || x > 2) return IntervalCell{kNaN, kNaN, true};
    const IntervalCell& c = abc[static_cast<std::size_t>(x)];
    // Tested before presence, so an absent interval with a NaN bound still makes the hull
    // undefined instead of being skipped.
    if (std::isnan(c.start) || std::isnan(c.end)) return IntervalCell{kNaN, kNaN, true};
    if (!c.present) continue;
    start = std::min(start, c.start);
    end = std::max(end, c.end);
    seen = true;
  }
  (void)seen;
  // Presence comes from the bounds: a lone present (5, 3) gives 5, 3 and absent, while (5, 3) with
  // (4, 9) gives 4, 9 and present.
  return IntervalCell{start, end, end >= start};
}

TEST(NodeFunHullTest, TheHullOfTheFunctionsPresentIntervals) {
  struct Case {
    std::vector<IntervalCell> abc;
    double lo, hi;
    IntervalCell expected;
  };
  // A single NaN bound is enough to make an interval undefined; the expected hull then has NaN at
  // both ends.
  const IntervalCell undefined{kNaN, 3, true};
  // In the first case B is absent, so its 0 .. 20 does not widen the hull: the start is min(2, 4)
  // = 2 and the end max(5, 9) = 9.
  const std::vector<Case> cases = {
      {{{2, 5, true}, {0, 20, false}, {4, 9, true}}, 0, 3, {2, 9, true}},
      {{{2, 5, true}, {0, 20, false}, {4, 9, true}}, 1, 2, {kInf, -kInf, false}},  // only an absent result
      {{{2, 5, true}, undefined, {4, 9, true}}, 0, 3, {kNaN, kNaN, true}},
      // An absent collection: nothing is evaluated, or the hull would be undefined.
      {{undefined, undefined, undefined}, 3, 1, {kInf, -kInf, false}},
      {{undefined, undefined, undefined}, 2, 2, {kInf, -kInf, false}},  // present and empty
      {{{2, 5, true}, {0, 20, false}, {4, 9, true}}, 2, 4, {kNaN, kNaN, true}},  // f(3) undefined
      {{{-3, 1, true}, {0, 20, true}, {4, 9, true}}, 0, 2, {-3, 20, true}},
      // A present result that ends before it starts: the hull keeps its
      // bounds and is absent, which the commit check accepts.
      {{{5, 3, true}, {0, 20, false}, {4, 9, true}}, 0, 2, {5, 3, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.lo) + " " + text(c.hi));
    // A new model for each case keeps the values of one case out of the next.
    Model m(funHullSpec());
    Dag& dag = *m.dag;
    // The intervals are rows 0 to 2 of the spec, so i serves both as node index and as position in
    // abc.
    for (NodeIndex i = 0; i < 3; ++i) dag.setIntervalValue(i, c.abc[i].start, c.abc[i].end, c.abc[i].present);
    dag.setScalarValue(kLow, c.lo);
    dag.setScalarValue(kHigh, c.hi);
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    EXPECT_TRUE(sameCell(tentativeOf(m.interval(kFunHullNode)), c.expected))
        << text(tentativeOf(m.interval(kFunHullNode)));
    dag.commit();
    EXPECT_TRUE(sameCell(committedOf(m.interval(kFunHullNode)), c.expected));
    // The compiled call is compared once committed here; the random test below also reads it while
    // the move is still tentative.
    EXPECT_TRUE(sameCell(committedOf(m.interval(kCallNode)), c.expected))
        << "compiled " << text(committedOf(m.interval(kCallNode)));
    EXPECT_TRUE(dag.handler(kFunHullNode).isCorrectlyCommitted(dag, kFunHullNode));
  }
}

TEST(NodeFunHullTest, TheCommitCheckTellsZerosApart) {
  Model m(funHullSpec());
  Dag& dag = *m.dag;
  dag.setIntervalValue(0, 0.0, 4, true);
  // The range [0, 1) reads A alone, so the hull's start is A's start, +0, and B and C play no
  // part.
  dag.setScalarValue(kLow, 0);
  dag.setScalarValue(kHigh, 1);
  dag.commit();
  // Passing here shows that the failure expected below comes from the sign of the zero and nothing
  // else.
  EXPECT_TRUE(dag.handler(kFunHullNode).isCorrectlyCommitted(dag, kFunHullNode));
  // A's start turns -0 behind the engine's back: the recomputed start differs.
  // (Through 1: the decision takes -0 for the +0 it holds as no change.)
  auto& a = static_cast<NodeIntervalVar&>(dag.handler(0));
  a.setTentativeInterval(1, 4, true);
  a.setTentativeInterval(-0.0, 4, true);
  // Since -0.0 == 0.0 holds in floating point, a check comparing with == would accept this hull;
  // the sign has to be compared too.
  EXPECT_FALSE(dag.handler(kFunHullNode).isCorrectlyCommitted(dag, kFunHullNode));
}

TEST(NodeFunHullTest, RandomMovesMatchTheRecomputedHullAndTheCompiledBody) {
  // The fixed seed repeats the same moves on each run, so a reported round can be reached again.
  std::mt19937 rng(4711);
  Model m(funHullSpec());
  Dag& dag = *m.dag;
  for (int round = 0; round < 400; ++round) {
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
      const std::uint32_t what = rng() % 5;
      // Values 0 to 2 double as the node index of the interval to change; 3 and 4 choose the low
      // and the high bound.
      if (what < 3) {
        // The cast to int comes before the subtraction, because the generator's result is unsigned
        // and a small draw minus 5 would wrap. The start lies in -5 .. 14.
        const double s = static_cast<double>(static_cast<int>(rng() % 20) - 5);
        const double e = rng() % 15 == 0 ? kNaN : s + static_cast<double>(rng() % 8);
        dag.setIntervalValue(what, s, e, rng() % 3 != 0);
      } else {
        // Bounds from -1 to 5 reach past both ends of the three-element array and often give lo >=
        // hi, so undefined and empty hulls turn up beside ordinary ones.
        dag.setScalarValue(what == 3 ? kLow : kHigh, static_cast<double>(static_cast<int>(rng() % 7) - 1));
      }
    }
    const bool commit = rng() % 3 != 0;
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    std::vector<IntervalCell> abc;
    // The inputs are read back from the model, since a round changes just some of them and an
    // earlier rollback may have undone others.
    for (NodeIndex i = 0; i < 3; ++i) abc.push_back(tentativeOf(m.interval(i)));
    const IntervalCell expected = expectedHull(abc, dag.tValue(kLow), dag.tValue(kHigh));
    ASSERT_TRUE(sameCell(tentativeOf(m.interval(kFunHullNode)), expected))
        << round << ": " << text(tentativeOf(m.interval(kFunHullNode))) << ", expected " << text(expected);
    ASSERT_TRUE(sameCell(tentativeOf(m.interval(kCallNode)), expected))
        << round << ": compiled " << text(tentativeOf(m.interval(kCallNode)));
    if (commit) {
      dag.commit();
    } else {
      dag.rollback();
    }
    // Holds after either outcome: a commit has to carry the tentative cell over, and a rollback
    // has to bring the former one back.
    ASSERT_TRUE(sameCell(tentativeOf(m.interval(kFunHullNode)), committedOf(m.interval(kFunHullNode))));
    ASSERT_TRUE(dag.handler(kFunHullNode).isCorrectlyCommitted(dag, kFunHullNode)) << round;
  }
}

TEST(NodeFunHullTest, ChildChecksNameTheNode) {
  struct Case {
    std::vector<NodeIndex> children;  // 0 a range, 1 an interval function, 2 a scalar function, 3 an integer
    std::string opening;
    std::string ending;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{0}, "Node ", " must have two children."},
      {{0, 1, 1}, "Node ", " must have two children."},
      {{3, 1}, "Child #0 of ", " must be iterable."},
      {{0, 2}, "Child #1 of ", " must be an interval function."},
      {{0, 1}, "", ""},
  };
  for (const Case& c : cases) {
    std::vector<NodeIndex> children;
    // The short codes of the case become rows of the spec below: 0 is row 3, 1 is row 5, 2 is row
    // 7 and 3 is row 8. So {3, 1} puts the integer where the range belongs.
    for (NodeIndex i : c.children) children.push_back(std::vector<NodeIndex>{3, 5, 7, 8}[i]);
    const Spec spec{{constant(0),                           // 0
                     constant(4),                           // 1
                     {kind::kFunArg},                       // 2 x
                     {kind::kRange, {0, 1}},                // 3
                     {kind::kRange, {2, 2}},                // 4
                     {kind::kIntervalFunction, {2, 4}},     // 5
                     {kind::kFunArg},                       // 6
                     {kind::kFunction, {6, 6}},             // 7
                     {kind::kInteger, {}, kInt, 0, 9},      // 8
                     {kind::kFunHull, children}},           // 9
                    {},
                    8};
    // The node's description is taken from the kernel, so the test does not depend on its wording;
    // an accepted case expects an empty message.
    const std::string expected = c.ending.empty() ? "" : c.opening + testing_interval::kernelOf(spec)->describeNode(9) + c.ending;
    EXPECT_EQ(checkMessage(spec, 9), expected);
  }
}

}  // namespace node_fun_hull_test
}  // namespace vorlan
