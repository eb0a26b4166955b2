/*
 * These tests drive distinct and fun_distinct nodes through sequences of edits and compare the
 * values they hold with lists worked out by hand. A model is built from rows whose positions are
 * the node indices; edits go to its Dag, then either evaluate exposes the tentative elements and
 * changes, or commit settles them. Views give the elements and the undefined state,
 * isCorrectlyCommitted cross-checks the handlers, and compiledValue runs the compiled form of the
 * same node. Function rows may carry table bounds, so several tests repeat their steps with and
 * without a table. Invalid children are covered through the message that set-up reports.
 */
#include "localsearch/kernel/collections/NodeDistinct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/collections/SetOperatorModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_distinct_test {

using namespace testing_set_operators;

// Nodes 0 .. 3 integer decisions (node 0 the objective too), their array
// and its distinct.
std::vector<Row> distinctOfFour() {
  // The array lands at index 4 and the distinct at index 5, which the tests use directly.
  std::vector<Row> rows;
  for (int i = 0; i < 4; ++i) rows.push_back({kind::kInteger, kInt, 0, 10});
  rows.push_back({kind::kArray, kInt, 0, 10, {0, 1, 2, 3}});
  rows.push_back({kind::kDistinct, kInt, 0, 10, {4}});
  return rows;
}

// A value leaves the distinct only when its last holder changes, so the node has to count holders
// rather than just remember presence.
TEST(NodeDistinctTest, ValuesStayWhileAnElementHoldsThem) {
  SetOperatorModel m(distinctOfFour(), 0);
  const NodeIndex d = 5;
  for (NodeIndex i = 0; i < 4; ++i) m.dag->setScalarValue(i, std::vector<double>{3, 1, 3, 2}[i]);
  m.dag->commit();
  EXPECT_EQ(committedElements(m.view(d)), (std::vector<double>{1, 2, 3}));
  // Nodes 0 and 2 both hold 3, hence the count of two.
  EXPECT_EQ(m.handler<NodeDistinct>(d).record().countOf(3), 2u);
  struct Step {
    NodeIndex decision;
    double value;
    std::vector<double> expected;
  };
  // From 3, 1, 3, 2, setting node 0 to 5 keeps 3 because node 2 still holds it; setting node 2 to
  // 5 then drops it. Setting node 1 to 2 drops 1 and adds nothing new, and setting node 3 to 7
  // keeps 2, now held by node 1.
  const std::vector<Step> steps = {{0, 5, {1, 2, 3, 5}}, {2, 5, {1, 2, 5}}, {1, 2, {2, 5}}, {3, 7, {2, 5, 7}}};
  for (const Step& s : steps) {
    m.dag->setScalarValue(s.decision, s.value);
    m.dag->commit();
    EXPECT_EQ(committedElements(m.view(d)), s.expected) << s.decision << " = " << s.value;
    EXPECT_TRUE(m.dag->handler(d).isCorrectlyCommitted(*m.dag, d));
  }
  // Starting from true shows that compiledValue really writes the flag.
  bool undefined = true;
  EXPECT_EQ(compiledValue(*m.dag, d, undefined), (std::vector<double>{2, 5, 7}));
  EXPECT_FALSE(undefined);
}

// A set decision's value toggled out and back in within a move is neither
// removed nor added; a parent union follows the distinct incrementally.
TEST(NodeDistinctTest, ADistinctOverASetFollowsItsToggles) {
  const std::vector<Row> rows = {
      {kind::kInteger, kInt, 0, 10},
      {kind::kSet, kInt, 0, 9, {}, {}, 0, 10},
      {kind::kDistinct, kInt, 0, 9, {1}},
      {kind::kUnion, kInt, 0, 9, {2}},
  };
  SetOperatorModel m(rows, 0);
  for (double v : {1, 4, 6}) m.dag->addSetElement(1, v);
  m.dag->commit();
  EXPECT_EQ(committedElements(m.view(2)), (std::vector<double>{1, 4, 6}));
  // The two flips of 4 cancel out within the move, so 8 must be the only reported change.
  m.dag->flipSetElement(1, 4);
  m.dag->flipSetElement(1, 4);
  m.dag->flipSetElement(1, 8);
  // The changes are read after evaluation and before commit, while there is still a difference
  // between the tentative and the committed state.
  m.evaluate();
  std::vector<double> added, removed;
  m.view(2).forEachAdded([&added](double x) { added.push_back(x); });
  m.view(2).forEachRemoved([&removed](double x) { removed.push_back(x); });
  EXPECT_EQ(added, (std::vector<double>{8}));
  EXPECT_EQ(removed, (std::vector<double>{}));
  EXPECT_EQ(tentativeElements(m.view(3)), (std::vector<double>{1, 4, 6, 8}));
  m.dag->commit();
  EXPECT_TRUE(m.dag->handler(2).isCorrectlyCommitted(*m.dag, 2));
  EXPECT_TRUE(m.dag->handler(3).isCorrectlyCommitted(*m.dag, 3));
}

TEST(NodeDistinctTest, ChecksNameTheNode) {
  const Row objective = {kind::kInteger, kInt, 0, 10};
  const Row set = {kind::kSet, kInt, 0, 9, {}, {}, 0, 10};
  const Row argument = {kind::kFunArg, kInt, 0, 10};
  // Argument and body are both node 2, so the function returns its argument. The cases that use it
  // must therefore keep the argument row at position 2.
  const Row identity = {kind::kFunction, kInt, 0, 10, {2, 2}};
  const Row floatFunction = {kind::kFunction, kFloat, 0, 10, {2, 2}};
  struct Case {
    std::vector<Row> rows;  // the last row is the checked node
    std::string message;
  };
  // In the fun_distinct cases 0 is the objective, 1 the set, 2 the argument, 3 the function and 4
  // the checked node. The plain distinct refuses an interval, which the fun_distinct rows further
  // down do use as a child.
  const std::vector<Case> cases = {
      {{objective, set, {kind::kDistinct, kInt, 0, 10, {}}}, "Node % must have exactly one child."},
      {{objective, set, {kind::kDistinct, kInt, 0, 10, {1, 1}}}, "Node % must have exactly one child."},
      {{objective, {kind::kConstArray, kFloat, 0, 10, {}, {1.5}}, {kind::kDistinct, kInt, 0, 10, {1}}},
       "Child #0 of % must be an integer array or a collection."},
      {{objective, {kind::kRange, kInt, 0, 10, {0, 0}}, {kind::kDistinct, kInt, 0, 10, {1}}},
       "Child #0 of % must be an integer array or a collection."},
      {{objective, set, argument, identity, {kind::kFunDistinct, kInt, 0, 10, {1}}}, "Node % must have two children."},
      {{objective, set, argument, identity, {kind::kFunDistinct, kInt, 0, 10, {0, 3}}},
       "Child #0 of % must be scalar iterable."},
      {{objective, set, argument, identity, {kind::kFunDistinct, kInt, 0, 10, {1, 0}}},
       "Child #1 of % must be a function."},
      {{objective, set, argument, floatFunction, {kind::kFunDistinct, kInt, 0, 10, {1, 3}}},
       "Child #1 of % must be an integer function."},
      {{objective, set, argument, identity, {kind::kFunDistinct, kInt, 0, 10, {1, 3}}}, ""},
  };
  for (const Case& c : cases) {
    std::string expected;
    const auto checked = static_cast<NodeIndex>(c.rows.size() - 1);
    // setUpError fills in expected during the call; EXPECT_EQ takes it by reference, so the
    // comparison sees the text written there.
    EXPECT_EQ(setUpError(c.rows, 0, checked, c.message, expected), expected);
  }
}

// fun_distinct(range(a, b), x -> x mod 2) and fun_distinct(range(a, b),
// x -> 6 mod x), each tabulated over [0, 10] (or not).
std::vector<Row> funDistinctRows(bool tabulate) {
  // Bounds with lo above hi describe an empty table range, which is how a function is left without
  // a table.
  const std::int64_t lo = tabulate ? 0 : 1;
  const std::int64_t hi = tabulate ? 10 : 0;
  return {
      {kind::kInteger, kInt, 0, 10},                                     // 0 a
      {kind::kInteger, kInt, 0, 10},                                     // 1 b
      {kind::kRange, kInt, 0, 10, {0, 1}},                               // 2 [a, b)
      {kind::kFunArg, kInt, 0, 10},                                      // 3 x
      {kind::kConstant, kInt, 2, 2, {}, {}, 2},                          // 4
      {kind::kModulo, kInt, 0, 1, {3, 4}},                               // 5 x mod 2
      {kind::kFunction, kInt, 0, 1, {3, 5}, {}, 0, 0, lo, hi},           // 6
      {kind::kFunDistinct, kInt, 0, 1, {2, 6}},                          // 7
      {kind::kFunArg, kInt, 0, 10},                                      // 8 y
      {kind::kConstant, kInt, 6, 6, {}, {}, 6},                          // 9
      {kind::kModulo, kInt, 0, 6, {9, 8}},                               // 10 6 mod y
      {kind::kFunction, kInt, 0, 6, {8, 10}, {}, 0, 0, lo, hi},          // 11
      {kind::kFunDistinct, kInt, 0, 6, {2, 11}},                         // 12
  };
}

TEST(NodeDistinctTest, FunDistinctOverAnIntervalInBothModes) {
  CollectionEvalThresholds tiny = defaultThresholds();
  // With the limit at 2 both tables are too large, so the function has table bounds and yet must
  // not be tabulated.
  tiny.maxSizeIterableBitSet = 2;  // the tables hold 3 and 5 value ids
  // The first flag is what the rows ask for, the second what the node must end up doing under the
  // given thresholds.
  struct Mode {
    bool tabulate;
    CollectionEvalThresholds thresholds;
    bool tabulated;
  };
  for (const Mode& mode : std::vector<Mode>{{true, defaultThresholds(), true}, {false, defaultThresholds(), false},
                                            {true, tiny, false}}) {
    SetOperatorModel m(funDistinctRows(mode.tabulate), 0, mode.thresholds);
    ASSERT_EQ(m.handler<NodeFunDistinct>(7).tabulated(), mode.tabulated);
    struct Step {
      double a, b;
      std::vector<double> modTwo;
      std::vector<double> sixMod;  // empty with undefined: 6 mod 0
      bool sixModUndefined;
    };
    // Over [2, 6) the remainders of 6 by 2, 3, 4, 5 are 0, 0, 2, 1, giving {0, 1, 2}. Over [0, 3)
    // the division by 0 sets the undefined flag, while 1 and 2 still contribute 0, so the values
    // and the flag are checked separately.
    const std::vector<Step> steps = {
        {2, 6, {0, 1}, {0, 1, 2}, false}, {3, 5, {0, 1}, {0, 2}, false}, {7, 7, {}, {}, false},
        {0, 3, {0, 1}, {0}, true},        {1, 4, {0, 1}, {0}, false},     {4, 2, {}, {}, false},
    };
    for (const Step& s : steps) {
      m.dag->setScalarValue(0, s.a);
      m.dag->setScalarValue(1, s.b);
      m.dag->commit();
      const std::string at = "[" + std::to_string(s.a) + ", " + std::to_string(s.b) + ") mode " +
                             std::to_string(mode.tabulate) + std::to_string(mode.tabulated);
      EXPECT_EQ(committedElements(m.view(7)), s.modTwo) << at;
      EXPECT_EQ(m.view(12).hasUndefined(), s.sixModUndefined) << at;
      // An undefined element also makes the node violated, and both must clear again at the next
      // step, [1, 4).
      EXPECT_EQ(m.dag->handler(12).isViolatedCommitted(*m.dag, 12), s.sixModUndefined) << at;
      EXPECT_EQ(committedElements(m.view(12)), s.sixMod) << at;
      EXPECT_TRUE(m.dag->handler(7).isCorrectlyCommitted(*m.dag, 7)) << at;
      EXPECT_TRUE(m.dag->handler(12).isCorrectlyCommitted(*m.dag, 12)) << at;
      bool undefined = false;
      EXPECT_EQ(compiledValue(*m.dag, 7, undefined), s.modTwo) << at;
      EXPECT_FALSE(undefined);
      EXPECT_EQ(compiledValue(*m.dag, 12, undefined), s.sixMod) << at;
      EXPECT_EQ(undefined, s.sixModUndefined) << at;
    }
  }
}

// The table covers [0, 4]: 5 and 6 have no tabulated value and count as
// undefined elements, never read outside the table.
TEST(NodeDistinctTest, ATabulatedElementOutsideTheTableIsUndefined) {
  std::vector<Row> rows = funDistinctRows(true);
  // Only the table of x mod 2 is cut short; x itself still ranges up to 10.
  rows[6].tableHi = 4;
  SetOperatorModel m(rows, 0);
  ASSERT_TRUE(m.handler<NodeFunDistinct>(7).tabulated());
  struct Step {
    double a, b;
    bool undefined;
    std::vector<double> values;
  };
  // Over [3, 7) the table gives 1 for 3 and 0 for 4, while 5 and 6 fall outside it, so the values
  // are {0, 1} and the node is undefined. [4, 5) drops the outside element and is defined again.
  for (const Step& s : std::vector<Step>{{3, 7, true, {0, 1}}, {1, 3, false, {0, 1}}, {4, 6, true, {0}},
                                         {4, 5, false, {0}}}) {
    m.dag->setScalarValue(0, s.a);
    m.dag->setScalarValue(1, s.b);
    m.evaluate();
    // The undefined state is checked on the open move, before the commit below makes it the
    // committed one.
    EXPECT_EQ(m.view(7).isUndefined(), s.undefined) << s.a << " " << s.b;
    EXPECT_EQ(m.dag->handler(7).isViolatedTentative(*m.dag, 7), s.undefined);
    EXPECT_EQ(tentativeElements(m.view(7)), s.values) << s.a << " " << s.b;
    m.dag->commit();
    EXPECT_TRUE(m.dag->handler(7).isCorrectlyCommitted(*m.dag, 7));
  }
}

// D1 = distinct([a mod b]) is undefined while b = 0; distinct(D1) and
// fun_distinct(D1, x -> x mod 2) follow it through a committed undefined
// state and back.
TEST(NodeDistinctTest, AChildComingBackFromUndefinedIsRecounted) {
  // Both variants of the function must recover in the same way, with and without a table.
  for (bool tabulate : {true, false}) {
    const std::int64_t lo = tabulate ? 0 : 1;
    const std::int64_t hi = tabulate ? 10 : 0;
    const std::vector<Row> rows = {
        {kind::kInteger, kInt, 0, 10},                                 // 0 a
        {kind::kInteger, kInt, 0, 10},                                 // 1 b
        {kind::kModulo, kInt, 0, 10, {0, 1}},                          // 2 a mod b
        {kind::kArray, kInt, 0, 10, {2, 0}},                           // 3 [a mod b, a]
        {kind::kDistinct, kInt, 0, 10, {3}, {}, 0, 0, 1, 0, true},     // 4 D1
        {kind::kDistinct, kInt, 0, 10, {4}, {}, 0, 0, 1, 0, true},     // 5
        {kind::kFunArg, kInt, 0, 10},                                  // 6 x
        {kind::kConstant, kInt, 2, 2, {}, {}, 2},                      // 7
        {kind::kModulo, kInt, 0, 1, {6, 7}},                           // 8
        {kind::kFunction, kInt, 0, 1, {6, 8}, {}, 0, 0, lo, hi},       // 9
        {kind::kFunDistinct, kInt, 0, 1, {4, 9}, {}, 0, 0, 1, 0, true},  // 10
    };
    SetOperatorModel m(rows, 0);
    EXPECT_TRUE(m.view(5).hasUndefined());  // 0 mod 0 from the start
    EXPECT_EQ(committedElements(m.view(5)), (std::vector<double>{}));
    struct Step {
      double a, b;
      bool undefined;
      std::vector<double> distinct;
      std::vector<double> parity;
    };
    // With a = 7, b = 3 the array is [1, 7], both odd, so the parity is {1}. At b = 0 the parents
    // hold nothing, although a itself is defined, because their child as a whole is undefined.
    // Then 8, 5 gives [3, 8]: the 1 and 7 counted before the undefined state must be gone, not
    // merely adjusted.
    for (const Step& s : std::vector<Step>{{7, 3, false, {1, 7}, {1}},
                                           {7, 0, true, {}, {}},
                                           {8, 5, false, {3, 8}, {0, 1}},
                                           {8, 4, false, {0, 8}, {0}}}) {
      m.dag->setScalarValue(0, s.a);
      m.dag->setScalarValue(1, s.b);
      m.dag->commit();
      EXPECT_EQ(m.view(5).hasUndefined(), s.undefined) << s.a << " " << s.b;
      EXPECT_EQ(m.view(10).hasUndefined(), s.undefined) << s.a << " " << s.b;
      EXPECT_EQ(committedElements(m.view(5)), s.distinct) << s.a << " " << s.b;
      EXPECT_EQ(committedElements(m.view(10)), s.parity) << s.a << " " << s.b << " " << tabulate;
      // D1 is checked along with both of its parents, so a wrong count is caught at the node where
      // it arises.
      for (NodeIndex n : {4u, 5u, 10u}) EXPECT_TRUE(m.dag->handler(n).isCorrectlyCommitted(*m.dag, n));
    }
  }
}

TEST(NodeDistinctTest, TheCompiledStepListsValuesInOrderOfFirstOccurrence) {
  SetOperatorModel m(distinctOfFour(), 0);
  for (NodeIndex i = 0; i < 4; ++i) m.dag->setScalarValue(i, std::vector<double>{5, 2, 5, 7}[i]);
  m.dag->commit();
  bool undefined = true;
  // The last argument keeps the order of the compiled step. The same four values read without it
  // in the first test come back as 2, 5, 7.
  EXPECT_EQ(compiledValue(*m.dag, 5, undefined, true), (std::vector<double>{5, 2, 7}));
  EXPECT_FALSE(undefined);
}

// Values beyond 32 bits reach the parents that follow the changes: a union
// and a distinct over fun_distinct(S, x -> x * 10^10) hold 3 * 10^10 after
// 3 enters S, and lose it when 3 leaves.
TEST(NodeDistinctTest, ParentsFollowValuesBeyond32Bits) {
  // 3 * 10^10 does not fit in 32 bits: cut to its low 32 bits it would become 4230196224, so a
  // narrowed change would not match the expected elements.
  const double scale = 1e10;
  const std::vector<Row> rows = {
      {kind::kInteger, kInt, 0, 10},                           // 0 objective
      {kind::kSet, kInt, 0, 9, {}, {}, 0, 10},                 // 1 S
      {kind::kFunArg, kInt, 0, 9},                             // 2 x
      {kind::kConstant, kInt, scale, scale, {}, {}, scale},    // 3
      {kind::kProduct, kInt, 0, 9 * scale, {2, 3}, {}, 1},     // 4 x * 10^10 (constant factor 1)
      {kind::kFunction, kInt, 0, 9 * scale, {2, 4}},           // 5
      {kind::kFunDistinct, kInt, 0, 9 * scale, {1, 5}},        // 6
      {kind::kUnion, kInt, 0, 9 * scale, {6}},                 // 7
      {kind::kDistinct, kInt, 0, 9 * scale, {6}},              // 8
  };
  SetOperatorModel m(rows, 0);
  // These two conditions make the test meaningful: values come from evaluating the function, not
  // from a table, and the view can report its changes to the parents.
  ASSERT_FALSE(m.handler<NodeFunDistinct>(6).tabulated());
  ASSERT_TRUE(m.view(6).isTrackable());
  m.dag->addSetElement(1, 1);
  m.dag->commit();
  struct Step {
    double value;
    bool add;
    std::vector<double> expected;
  };
  // S goes from {1} to {1, 3}, {3}, {3, 9} and {9}, so values enter and leave in turn and each
  // result is S times the scale.
  for (const Step& s : std::vector<Step>{{3, true, {scale, 3 * scale}}, {1, false, {3 * scale}},
                                         {9, true, {3 * scale, 9 * scale}}, {3, false, {9 * scale}}}) {
    if (s.add) {
      m.dag->addSetElement(1, s.value);
    } else {
      m.dag->removeSetElement(1, s.value);
    }
    m.evaluate();
    // The source and both parents must agree before the commit as well as after it, since the
    // parents pick up the change during evaluation.
    for (NodeIndex n : {6u, 7u, 8u}) EXPECT_EQ(tentativeElements(m.view(n)), s.expected) << n << " " << s.value;
    m.dag->commit();
    for (NodeIndex n : {6u, 7u, 8u}) {
      EXPECT_EQ(committedElements(m.view(n)), s.expected) << n;
      EXPECT_TRUE(m.dag->handler(n).isCorrectlyCommitted(*m.dag, n));
    }
  }
}

}  // namespace node_distinct_test
}  // namespace vorlan
