// The translation's shape matchers over one small graph holding every shape
// they tell apart, and the resolution of element reads at fixed indexes.
#include "scheduling/translation/SShapeMatchers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace sshape_matchers_test {

using Matcher = bool (*)(PNode, PMatcherContext&);

// Builds the nodes of one dag for both tests. Operands have to exist before the node that reads
// them, and the same PNode may feed several parents. The tests depend on that sharing, because
// captures and resolved elements are compared by node, not by shape.
struct Graph {
  PDag dag;

  // Operands are attached in the order given, and that order carries the meaning: for an element
  // read, operand 0 is the collection or array and the indexes follow it. Leaves such as lists,
  // sets and intervals pass no operands.
  PNode node(NodeKind k, SubValueType s, std::vector<PNode> operands = {}) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  PNode intVar(double lo, double hi) {
    const PNode n = node(kind::kInteger, subvalue::kInt);
    n.setBounds(DoubleInterval{lo, hi});
    return n;
  }
  // The values become coefficients of the node, stored as doubles even for an integer array, and
  // no operand nodes are created. This is what separates a constant array from a kArray node,
  // whose elements are operands.
  PNode constArray(std::vector<double> values, SubValueType s = subvalue::kInt) {
    const PNode n = node(kind::kConstArray, s);
    for (const double v : values) n.addCoefficient(v);
    return n;
  }
  // sum(x) with constant part c.
  PNode sumOf(PNode x, double c) {
    // The constant part is held as the value of the sum node, not as a second operand. Thus
    // count(list) - 1 is a sum with the single operand count(list) and the value -1.
    const PNode n = node(kind::kSum, subvalue::kInt, {x});
    dag.setValue(n.index, c);
    return n;
  }
};

}  // namespace sshape_matchers_test

using sshape_matchers_test::Graph;
using sshape_matchers_test::Matcher;

// Builds all nodes first, then runs each matcher on its node and checks the result, the root and
// the captured slots.
TEST(SShapeMatchersTest, EachShapeMatchesWithItsCaptures) {
  Graph g;
  // Shared as the index of most reads below. Its bounds reach 3, past the end of the three-value
  // and two-element arrays it indexes, and those reads are still expected to match: the matchers
  // judge the shape, not whether the index stays in range.
  const PNode x = g.intVar(0, 3);
  const PNode y = g.intVar(0, 2);
  const PNode list = g.node(kind::kList, subvalue::kInt);
  const PNode otherList = g.node(kind::kList, subvalue::kInt);
  const PNode set = g.node(kind::kSet, subvalue::kInt);
  const PNode lastOfList =
      g.node(kind::kAt, subvalue::kInt, {list, g.sumOf(g.node(kind::kCount, subvalue::kInt, {list}), -1)});
  // Differs from lastOfList only in whose count is taken, so a matcher has to compare the counted
  // list with the list being read.
  const PNode lastOfOther =
      g.node(kind::kAt, subvalue::kInt, {list, g.sumOf(g.node(kind::kCount, subvalue::kInt, {otherList}), -1)});
  const PNode lastShifted =
      g.node(kind::kAt, subvalue::kInt, {list, g.sumOf(g.node(kind::kCount, subvalue::kInt, {list}), -2)});
  // Matches two shapes, the first element and the general element read, so a caller that tries
  // several matchers gets a result that depends on their order.
  const PNode firstOfList = g.node(kind::kAt, subvalue::kInt, {list, g.constant(0)});
  const PNode listAtX = g.node(kind::kAt, subvalue::kInt, {list, x});
  const PNode range = g.node(kind::kRange, subvalue::kInt, {g.constant(2), g.constant(5)});
  const PNode containsRange = g.node(kind::kContains, subvalue::kBool, {range, x});
  const PNode interval = g.node(kind::kInterval, subvalue::kInt);
  const PNode containsInterval = g.node(kind::kContains, subvalue::kBool, {interval, x});
  // Kept in a variable because the capture in slot 2 is compared with this very node.
  const PNode three = g.constant(3);
  const PNode containsSetThree = g.node(kind::kContains, subvalue::kBool, {set, three});
  const PNode containsListX = g.node(kind::kContains, subvalue::kBool, {list, x});
  // The searched value is constant but not an integer, which is enough for the collection form to
  // refuse it.
  const PNode containsSetFloat = g.node(kind::kContains, subvalue::kBool, {set, g.dag.addFloatConstant(2.5)});
  const PNode ints = g.constArray({4, 7, 1});
  const PNode containsArray = g.node(kind::kContains, subvalue::kBool, {ints, x});
  const PNode atInts = g.node(kind::kAt, subvalue::kInt, {ints, x});
  const PNode floats = g.constArray({0.5, 1.5}, subvalue::kFloat);
  const PNode atFloats = g.node(kind::kAt, subvalue::kFloat, {floats, x});
  // Two rows of three values. Fixing the row, as in at(rows, 1, x), leaves one varying index and
  // reads like a plain array; at(rows, y, x) keeps two and needs the matrix form.
  const PNode rows = g.node(kind::kArrayOfArrays, subvalue::kInt, {g.constArray({1, 2, 3}), g.constArray({4, 5, 6})});
  const PNode rowOne = g.node(kind::kAt, subvalue::kInt, {rows, g.constant(1), x});
  const PNode matrix = g.node(kind::kAt, subvalue::kInt, {rows, y, x});
  // The row index read from a constant table: still two free leaves.
  const PNode lookedUp = g.node(kind::kAt, subvalue::kInt, {g.constArray({1, 0}), y});
  // Slot 1 is expected to hold y, the variable beneath the inner table read, and not the node
  // lookedUp.
  const PNode matrixThrough = g.node(kind::kAt, subvalue::kInt, {rows, lookedUp, x});
  const PNode floatRows = g.node(kind::kArrayOfArrays, subvalue::kFloat,
                                 {g.constArray({1.5, 2.5}, subvalue::kFloat), g.constArray({3.5}, subvalue::kFloat)});
  const PNode floatRowZero = g.node(kind::kAt, subvalue::kFloat, {floatRows, g.constant(0), x});
  // Mixes variables with a constant: one constant element does not stop it from being an array of
  // expressions.
  const PNode exprs = g.node(kind::kArray, subvalue::kInt, {y, g.intVar(1, 4), g.constant(7)});
  const PNode atExprs = g.node(kind::kAt, subvalue::kInt, {exprs, x});
  const PNode floatExprs =
      g.node(kind::kArray, subvalue::kFloat, {g.node(kind::kFloat, subvalue::kFloat), g.dag.addFloatConstant(1.0)});
  const PNode atFloatExprs = g.node(kind::kAt, subvalue::kFloat, {floatExprs, x});
  const PNode intervals = g.node(kind::kIntervalArray, subvalue::kInt, {interval, g.node(kind::kInterval, subvalue::kInt)});
  const PNode atIntervals = g.node(kind::kAtInterval, subvalue::kInt, {intervals, x});
  const PNode atIntervalsFixed = g.node(kind::kAtInterval, subvalue::kInt, {intervals, g.constant(1)});

  struct Case {
    std::string name;
    Matcher matcher;
    PNode node;
    bool matches;
    // Pairs of slot number and expected node. A slot left out must be unbound after a match; for a
    // case that does not match, the list is not read.
    std::vector<std::pair<std::uint32_t, PNode>> captures;
  };
  // Slot numbers belong to each matcher. For the same node atInts, the plain form binds the array
  // in slot 1, while the multi form leaves slot 1 unbound and binds only the index in slot 2 and
  // the read in slot 3.
  const std::vector<Case> cases{
      {"last of the same list", &matchListLast, lastOfList, true, {{1, list}}},
      {"last through another list's count", &matchListLast, lastOfOther, false, {}},
      {"count minus two is no last", &matchListLast, lastShifted, false, {}},
      {"at(L, 0) is the first", &matchListFirst, firstOfList, true, {{1, list}}},
      {"at(L, 0) is also an element", &matchListElement, firstOfList, true, {{1, list}, {2, firstOfList.operand(1)}}},
      {"at(L, x) is no first", &matchListFirst, listAtX, false, {}},
      {"at(L, x) is an element", &matchListElement, listAtX, true, {{1, list}, {2, x}}},
      {"contains(range(2, 5), x)", &matchContainsIntervalValue, containsRange, true, {{1, range}, {2, x}}},
      {"contains(interval, x)", &matchContainsIntervalValue, containsInterval, true, {{1, interval}, {2, x}}},
      {"contains(range, x) is no collection form", &matchContainsCollectionConstant, containsRange, false, {}},
      {"contains(S, 3)", &matchContainsCollectionConstant, containsSetThree, true, {{1, set}, {2, three}}},
      {"contains(L, x) with x not constant", &matchContainsCollectionConstant, containsListX, false, {}},
      {"contains(S, 2.5)", &matchContainsCollectionConstant, containsSetFloat, false, {}},
      {"contains(array, x)", &matchContainsConstantArray, containsArray, true, {{1, ints}, {2, x}}},
      {"contains(S, 3) is no array form", &matchContainsConstantArray, containsSetThree, false, {}},
      {"contains(array, x) is no interval form", &matchContainsIntervalValue, containsArray, false, {}},
      {"at(int array, x)", &matchAtConstantIntArray, atInts, true, {{1, ints}, {2, x}, {3, atInts}}},
      {"at(int array, x) through the multi form", &matchMultiAtConstantIntArray, atInts, true, {{2, x}, {3, atInts}}},
      {"at(rows, 1, x) is no plain array read", &matchAtConstantIntArray, rowOne, false, {}},
      {"at(rows, 1, x)", &matchMultiAtConstantIntArray, rowOne, true, {{2, x}, {3, rowOne}}},
      {"at(rows, y, x) has two varying indexes", &matchMultiAtConstantIntArray, matrix, false, {}},
      {"at(rows, y, x) as a matrix", &matchMatrixAtConstantIntArray, matrix, true, {{1, y}, {2, x}, {3, matrix}}},
      {"at(rows, t[y], x) as a matrix", &matchMatrixAtConstantIntArray, matrixThrough, true,
       {{1, y}, {2, x}, {3, matrixThrough}}},
      {"at(rows, 1, x) has one varying index", &matchMatrixAtConstantIntArray, rowOne, false, {}},
      {"at(int array, x) is no float read", &matchAtConstantFloatArray, atInts, false, {}},
      {"at(float array, x)", &matchAtConstantFloatArray, atFloats, true, {{1, floats}, {2, x}, {3, atFloats}}},
      {"at(float array, x) is no integer read", &matchAtConstantIntArray, atFloats, false, {}},
      {"at(float rows, 0, x)", &matchMultiAtConstantFloatArray, floatRowZero, true, {{2, x}, {3, floatRowZero}}},
      {"at(int rows, 1, x) is no float multi read", &matchMultiAtConstantFloatArray, rowOne, false, {}},
      {"at(int exprs, x)", &matchAtIntExprArray, atExprs, true, {{1, x}, {2, atExprs}}},
      {"at(int exprs, x) through any array", &matchAtExprArray, atExprs, true, {{1, x}, {2, atExprs}}},
      {"at(float exprs, x)", &matchAtExprArray, atFloatExprs, true, {{1, x}, {2, atFloatExprs}}},
      {"at(float exprs, x) is no integer array read", &matchAtIntExprArray, atFloatExprs, false, {}},
      {"at(int array, x) is no array of expressions", &matchAtIntExprArray, atInts, false, {}},
      {"at_interval(intervals, x)", &matchAtIntervalArray, atIntervals, true, {{1, x}, {2, atIntervals}}},
      {"at_interval(intervals, 1) has no varying index", &matchAtIntervalArray, atIntervalsFixed, false, {}},
      {"at(exprs, x) is no interval read", &matchAtIntervalArray, atExprs, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PMatcherContext match;
    // Filled with a real node rather than empty ones, so that a matcher which does not reset the
    // captures leaves slots visibly bound and fails the check on unlisted slots.
    match.captures.assign(6, x);  // stale entries must go
    ASSERT_EQ(c.matcher(c.node, match), c.matches);
    // Checked before the non-matching cases are skipped: the root is set whether or not the shape
    // matches.
    EXPECT_EQ(match.root, c.node);
    if (!c.matches) continue;
    for (const auto& [slot, expected] : c.captures) {
      EXPECT_EQ(match.capture(slot), expected) << "slot " << slot;
    }
    // No slot beyond the listed ones is bound.
    for (std::uint32_t s = 0; s < 6; ++s) {
      bool listed = false;
      for (const auto& entry : c.captures) listed = listed || entry.first == s;
      // For the multi form over atInts, slots 2 and 3 are listed, so 0, 1, 4 and 5 must be
      // unbound.
      if (!listed) {
        EXPECT_FALSE(match.isBound(s)) << "slot " << s;
      }
    }
  }
}

// Each index must be fixed by its bounds and lie inside the level it reads; otherwise the result
// is the empty node.
TEST(SShapeMatchersTest, ResolveConstantAtFollowsFixedIndexes) {
  Graph g;
  const PNode a = g.intVar(0, 9);
  const PNode b = g.intVar(0, 9);
  const PNode c = g.intVar(0, 9);
  // The rows differ in length, one element and then two, so the range check must use the row
  // actually selected: index 1 exists in the second row only.
  const PNode rows = g.node(kind::kArrayOfArrays, subvalue::kInt,
                            {g.node(kind::kArray, subvalue::kInt, {a}), g.node(kind::kArray, subvalue::kInt, {b, c})});
  const PNode wide = g.intVar(1, 2);
  const PNode negative = g.constant(-1);
  const PNode fractional = g.intVar(0, 0);
  fractional.setBounds(DoubleInterval{0.5, 1.5});  // rounds inward to the single value 1
  struct Case {
    std::string name;
    std::vector<PNode> indexes;
    // An empty PNode stands for a read that cannot be resolved.
    PNode expected;
  };
  // With the fractional index, the integers within [0.5, 1.5] are just 1, so the read goes to
  // rows[1][0], which is b. Stopping after one index yields the row node itself, and with none the
  // outer array.
  const std::vector<Case> cases{
      {"rows[1][1]", {g.constant(1), g.constant(1)}, c},
      {"rows[0][0]", {g.constant(0), g.constant(0)}, a},
      {"rows[1][2] leaves the row", {g.constant(1), g.constant(2)}, PNode{}},
      {"rows[2] leaves the array", {g.constant(2)}, PNode{}},
      {"an index over [1, 2] is not fixed", {wide, g.constant(0)}, PNode{}},
      {"a negative index", {negative}, PNode{}},
      {"bounds [0.5, 1.5] fix the index 1", {fractional, g.constant(0)}, b},
      {"no index gives the array", {}, rows},
      {"one index gives the row", {g.constant(1)}, rows.operand(1)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The array comes first and each index then descends one level: for rows[1][1], the first
    // index selects the row {b, c} and the second selects c.
    std::vector<PNode> operands{rows};
    operands.insert(operands.end(), k.indexes.begin(), k.indexes.end());
    const PNode at = g.node(kind::kAtInterval, subvalue::kInt, operands);
    EXPECT_EQ(resolveConstantAt(at), k.expected);
  }
  // A constant array keeps its values as coefficients: nothing to resolve.
  const PNode read = g.node(kind::kAt, subvalue::kInt, {g.constArray({3, 4}), g.constant(1)});
  // Index 1 is constant and within the two values, so the empty result comes from the kind of
  // array and not from the index.
  EXPECT_TRUE(resolveConstantAt(read).isEmpty());
}

}  // namespace vorlan
