/*
 * Checks the two whole-graph bound sweeps: RefineBoundsCalculator computes nodes from their
 * operands, bottom-up, and InferBoundsCalculator narrows operands from their parents, top-down.
 * Both work on a BoundsCalculatorState, which is built after the graph is filled and whose queue
 * records the changed nodes and their parents. The tests also pin down what ends a sweep early: an
 * empty node that cannot fail, or a stop request.
 */
#include "presolve/bounds/BoundPasses.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <vector>

#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/bounds/BoundsTestSupport.h"

namespace vorlan {
namespace bound_passes_test {

using bounds_test::Fixture;
using bounds_test::kInf;
using bounds_test::sameBounds;

// x in [0, 3], y in [1, 4]; s = x + y; t = s + y.
struct Chain {
  explicit Chain(Fixture& f)
      : x(f.integer(0, 3)), y(f.integer(1, 4)), s(f.sum({x, y})), t(f.sum({s, y})) {}
  // The declaration order is the order of initialisation: s is built from x and y, and t from s,
  // so moving a member would use an unset node.
  PNode x, y, s, t;
};

TEST(BoundPassesTest, TheBottomUpSweepCarriesRangesToTheRootsInOnePass) {
  Fixture f;
  const Chain g(f);
  BoundsCalculatorState state(f.preprocessor);
  RefineBoundsCalculator refine(f.dag());
  refine.run(state);
  // The ends add up: s = [0 + 1, 3 + 4] and t = [1 + 1, 7 + 4]. A single pass gives t this range
  // only if s is refreshed before it.
  EXPECT_TRUE(sameBounds(g.s, {1, 7})) << g.s.toString();
  EXPECT_TRUE(sameBounds(g.t, {2, 11})) << g.t.toString();
  // The sweep must leave the caller's rounding mode at to-nearest.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_TRUE(state.inQueue(g.s.index));
  EXPECT_TRUE(state.inQueue(g.t.index));
  EXPECT_FALSE(state.inQueue(g.x.index));
}

TEST(BoundPassesTest, ANonFailableEmptyLeafStopsTheBottomUpSweep) {
  struct Case {
    bool emptyLeafFailable;
    DoubleInterval expectedS;
  };
  const Case cases[] = {
      {false, {-kInf, kInf}},  // the sweep ends at the leaf: s keeps its bounds
      {true, {1, 7}},          // a failable empty node does not stop it
  };
  for (const Case& c : cases) {
    Fixture f;
    // x mod d with d in [-1, 1] may fail; a decision never can.
    if (c.emptyLeafFailable) {
      const PNode empty = f.dag().addNode(kind::kModulo, subvalue::kInt);
      empty.addOperand(f.integer(0, 3));
      empty.addOperand(f.integer(-1, 1));
      empty.setBounds(DoubleInterval::empty());
    } else {
      // A lower bound above the upper one makes the decision empty, and the fixture marks it as
      // non-failable.
      f.integer(1, -1);
    }
    const PNode s = f.sum({f.integer(0, 3), f.integer(1, 4)});
    BoundsCalculatorState state(f.preprocessor);
    RefineBoundsCalculator(f.dag()).run(state);
    EXPECT_TRUE(sameBounds(s, c.expectedS)) << "failable leaf " << c.emptyLeafFailable << ": " << s.toString();
  }
}

TEST(BoundPassesTest, TheTopDownSweepPushesRootBoundsToTheLeavesAndQueuesTheChanges) {
  Fixture f;
  const PNode x = f.integer(0, 10);
  const PNode y = f.integer(0, 10);
  const PNode z = f.integer(0, 10);
  const PNode s = f.sum({x, y});
  const PNode t = f.sum({s, z}, {25, 30});  // forces s >= 15, z >= 5, then x, y >= 5
  // The cap of 20 is what bounds z from below: 25 - 20 = 5. In the same way z <= 10 gives s >= 25
  // - 10 = 15.
  s.setBounds({0, 20});
  BoundsCalculatorState state(f.preprocessor);
  state.push(z.index);  // recorded before: the sweep starts from an empty queue
  InferBoundsCalculator(f.dag(), true).run(state);
  EXPECT_TRUE(sameBounds(s, {15, 20})) << s.toString();
  EXPECT_TRUE(sameBounds(z, {5, 10})) << z.toString();
  EXPECT_TRUE(sameBounds(x, {5, 10})) << x.toString();
  EXPECT_TRUE(sameBounds(y, {5, 10})) << y.toString();
  std::vector<std::uint32_t> queued;
  while (!state.queueEmpty()) queued.push_back(state.pop());
  // Handling t narrows s, which queues s and its parent t, and then z, whose parent t is already
  // queued. Handling s then narrows x and y, and their parent s is not queued again.
  EXPECT_EQ(queued, (std::vector<std::uint32_t>{s.index, t.index, z.index, x.index, y.index}));
}

TEST(BoundPassesTest, OnlyANonFailableEmptyNodeStopsTheTopDownSweep) {
  for (const bool failable : {false, true}) {
    Fixture f;
    const PNode x = f.integer(0, 10);
    const PNode y = f.integer(0, 10);
    // The operand x is unbounded by this sum in any useful way; the node serves only as an empty
    // one on the level of the sum over y.
    const PNode empty = f.sum({x}, {1, -1});
    empty.setFailable(failable);
    f.sum({y}, {0, 4});  // same level, after the empty node
    BoundsCalculatorState state(f.preprocessor);
    InferBoundsCalculator(f.dag(), false).run(state);
    EXPECT_TRUE(sameBounds(y, failable ? DoubleInterval{0, 4} : DoubleInterval{0, 10}))
        << "failable " << failable << ": " << y.toString();
    EXPECT_EQ(empty.isFailable(), failable);
  }
}

TEST(BoundPassesTest, AStopRequestEndsBothSweepsBeforeTheNextNode) {
  Fixture f;
  const Chain g(f);
  // Gives the top-down sweep something to narrow, so that unchanged bounds on x show that it did
  // not start.
  g.t.setBounds({0, 3});
  f.stop = true;
  BoundsCalculatorState state(f.preprocessor);
  RefineBoundsCalculator(f.dag()).run(state);
  InferBoundsCalculator(f.dag(), true).run(state);
  EXPECT_TRUE(sameBounds(g.s, {-kInf, kInf})) << g.s.toString();
  EXPECT_TRUE(sameBounds(g.x, {0, 3})) << g.x.toString();
  EXPECT_TRUE(state.queueEmpty());
  f.stop = false;
  // The same state serves again once the flag is down. Upwards s becomes [1, 7] and t becomes [2,
  // 11] cut to [2, 3]; downwards s is then at most 3 - 1 = 2.
  RefineBoundsCalculator(f.dag()).run(state);
  InferBoundsCalculator(f.dag(), true).run(state);
  EXPECT_TRUE(sameBounds(g.s, {1, 2})) << g.s.toString();  // t = s + y <= 3 with y >= 1
}

}  // namespace
}  // namespace vorlan
