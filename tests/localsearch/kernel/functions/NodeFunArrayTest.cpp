/*
 * Builds small models as lists of rows, turns them into a Dag and compares the arrays that
 * function array nodes hold with values worked out by hand. Leaf values are set or a list is
 * moved, then either a commit makes the result the committed state or an evaluation leaves it
 * tentative until a commit or rollback. The pure arrays are also measured by how many calls they
 * make and how many values they copy, with a plain array over the same function as reference. The
 * last tests bypass evaluation and compare the error texts of the child checks. Children are named
 * by row position, so inserting a row shifts those after it.
 */
#include "localsearch/kernel/functions/NodeFunArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/FunArrayModel.h"
#include "localsearch/kernel/arrays/NodeArrayFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"

namespace vorlan {
namespace node_fun_array_test {

using namespace testing_fun_array;

// The rows of f(x) = 10 x over range(a, b), a and b constants; the fun
// array is row 6.
std::vector<ModelRow> tenTimesRows(double a, double b) {
  // The function has one parameter, so the array needs no initial value and has two children. For
  // a = 2 and b = 5 the end is exclusive: the elements 2, 3, 4 give 20, 30, 40.
  return {
      {kind::kConstant, kInt, a, a, {}, {}, a},
      {kind::kConstant, kInt, b, b, {}, {}, b},
      {kind::kRange, kInt, -kInf, kInf, {0, 1}},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kScalarSum, kInt, -kInf, kInf, {3}, {10}},
      {kind::kFunction, kInt, -kInf, kInf, {3, 4}},
      {kind::kFunArray, kInt, -kInf, kInf, {2, 5}},
  };
}

// f(x, p) = x + p over the list (row 0), from 0; the array is row 6.
std::vector<ModelRow> listScanRows(NodeKind arrayKind) {
  // The element parameter is an integer and the previous-value parameter a float. For the list [3,
  // 1, 2] the scan gives 3 + 0 = 3, 1 + 3 = 4 and 2 + 4 = 6.
  return {
      {kind::kList, kInt, 0, 0},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kFunArg, kFloat, -kInf, kInf},
      {kind::kSum, kFloat, -kInf, kInf, {1, 2}},
      {kind::kFunction, kFloat, -kInf, kInf, {1, 2, 3}},
      {kind::kConstant, kInt, 0, 0, {}, {}, 0},
      {arrayKind, kFloat, -kInf, kInf, {0, 4, 5}},
  };
}

// f(i, p) = p + i over range(0, 4), from 10; the array is row 8.
std::vector<ModelRow> prevPlusIndexRows() {
  // The sum over 0, 1, 2, 3 runs 10, 11, 13, 16. The initial 10 is not stored itself; it appears
  // first because the first element adds 0 to it.
  return {
      {kind::kConstant, kInt, 0, 0, {}, {}, 0},
      {kind::kConstant, kInt, 4, 4, {}, {}, 4},
      {kind::kRange, kInt, -kInf, kInf, {0, 1}},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kFunArg, kFloat, -kInf, kInf},
      {kind::kSum, kFloat, -kInf, kInf, {4, 3}},
      {kind::kFunction, kFloat, -kInf, kInf, {3, 4, 5}},
      {kind::kConstant, kInt, 10, 10, {}, {}, 10},
      {kind::kFunArray, kFloat, -kInf, kInf, {2, 6, 7}},
  };
}

struct ValueCase {
  std::string name;
  std::vector<ModelRow> rows;
  // Has to match the row of the array in rows: 6 for the first two builders, 8 for the third.
  NodeIndex node;
  std::vector<std::int64_t> list;  // committed into row 0 when it is a list
  std::vector<double> expected;
};

TEST(NodeFunArrayTest, FunctionArraysApplyTheFunctionToEveryElementOfTheDomain) {
  const std::vector<ValueCase> cases = {
      {"10x over [2, 5)", tenTimesRows(2, 5), 6, {}, {20, 30, 40}},
      {"10x over an absent interval", tenTimesRows(5, 2), 6, {}, {}},
      {"10x over [0, 0)", tenTimesRows(0, 0), 6, {}, {}},
      {"x + prev over [3, 1, 2] from 0", listScanRows(kind::kFunArray), 6, {3, 1, 2}, {3, 4, 6}},
      {"pure x + prev over [3, 1, 2] from 0", listScanRows(kind::kPureFunArray), 6, {3, 1, 2}, {3, 4, 6}},
      {"prev + i over [0, 4) from 10", prevPlusIndexRows(), 8, {}, {10, 11, 13, 16}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx = contextOf(c.rows);
    // An empty list means that row 0 is not a list here but a constant, so there is nothing to
    // commit into it.
    if (!c.list.empty()) testing_adj_sum::commitList(*ctx.dag, 0, c.list);
    // The cast goes to the shared array base because the cases mix plain and pure function arrays.
    const auto& array = static_cast<const NodeResizableArray<double>&>(ctx.dag->handler(c.node));
    EXPECT_EQ(array.committedValues(), c.expected);
    // No move is pending, so the tentative array must equal the committed one.
    EXPECT_EQ(tentativeOf(*ctx.dag, c.node), c.expected);
    const CollectionData<double>& view = *collectionDataOf<double>(*ctx.dag, c.node);
    EXPECT_FALSE(view.isUndefined());
    EXPECT_EQ(view.size(), static_cast<std::int64_t>(c.expected.size()));
    // An empty array is a defined value: [5, 2) and [0, 0) yield no elements and no violation.
    EXPECT_FALSE(ctx.dag->handler(c.node).isViolatedCommitted(*ctx.dag, c.node));
    EXPECT_TRUE(ctx.dag->handler(c.node).isCorrectlyCommitted(*ctx.dag, c.node));
  }
}

// A decision bound that turns NaN makes the interval undefined, hence the
// array; violated unless the node is failable. A defined bound again
// restores the values.
TEST(NodeFunArrayTest, AnUndefinedDomainMakesTheArrayUndefinedAndViolatedUnlessFailable) {
  for (const bool failable : {false, true}) {
    SCOPED_TRACE(failable ? "failable" : "not failable");
    std::vector<ModelRow> rows = tenTimesRows(1, 3);
    // Replaces the constant lower bound by a decision in the same row, so the range keeps its
    // children and the array stays row 6.
    rows[0] = {kind::kInteger, kInt, 0, 5};
    Context ctx = contextOf(rows, 8, failable ? std::vector<NodeIndex>{6} : std::vector<NodeIndex>{});
    Dag& dag = *ctx.dag;
    const CollectionData<double>& view = *collectionDataOf<double>(dag, 6);
    dag.setScalarValue(0, 1);
    // Commits a defined state first, [1, 3) giving 10 and 20, so that the committed state can be
    // told from the tentative one after the next change.
    dag.commit();
    EXPECT_EQ(tentativeOf(dag, 6), (std::vector<double>{10, 20}));
    dag.setScalarValue(0, kNaN);
    // Evaluates without committing. The view and the tentative check already see the undefined
    // array, while the committed check below still answers for the state before.
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    EXPECT_TRUE(view.isUndefined());
    EXPECT_EQ(dag.handler(6).isViolatedTentative(dag, 6), !failable);
    EXPECT_FALSE(dag.handler(6).isViolatedCommitted(dag, 6));
    dag.commit();
    EXPECT_TRUE(view.isUndefined());
    EXPECT_EQ(dag.handler(6).isViolatedCommitted(dag, 6), !failable);
    // With the bound at 2 the range is [2, 3) and holds a single element, hence the single value
    // 20.
    dag.setScalarValue(0, 2);
    dag.commit();
    EXPECT_FALSE(view.isUndefined());
    EXPECT_EQ(tentativeOf(dag, 6), (std::vector<double>{20}));
    EXPECT_FALSE(dag.handler(6).isViolatedCommitted(dag, 6));
  }
}

TEST(NodeFunArrayTest, TheWindowPassesTheElementAsAnIntegerAndThePreviousValueAsAFloat) {
  Context one = contextOf(tenTimesRows(2, 5));
  // There is one entry per parameter, the element's first: f(x) gets no entry for a previous
  // value, while f(i, p) gets two.
  EXPECT_EQ(static_cast<const NodeFunArray&>(one.dag->handler(6)).argumentTypes(), (std::vector<std::uint8_t>{1}));
  Context two = contextOf(prevPlusIndexRows());
  EXPECT_EQ(static_cast<const NodeFunArray&>(two.dag->handler(8)).argumentTypes(),
            (std::vector<std::uint8_t>{1, 2}));
}

// A move of the list re-evaluates the array; a rollback restores it.
TEST(NodeFunArrayTest, AListMoveIsFollowedAndARollbackRestoresTheCommittedArray) {
  for (const NodeKind k : {kind::kFunArray, kind::kPureFunArray}) {
    SCOPED_TRACE(kernelKindName(k));
    Context ctx = contextOf(listScanRows(k));
    Dag& dag = *ctx.dag;
    testing_adj_sum::commitList(dag, 0, {3, 1, 2});
    // Swapping positions 0 and 2 turns [3, 1, 2] into [2, 1, 3], so the scan becomes 2, 3, 6. The
    // last value stays the same because the sum of the list does.
    dag.swapListElements(0, 0, 2);
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    EXPECT_EQ(tentativeOf(dag, 6), (std::vector<double>{2, 3, 6}));
    // The move is evaluated but not committed, so the committed array no longer agrees with the
    // current inputs and the check must say so until the rollback.
    EXPECT_FALSE(dag.handler(6).isCorrectlyCommitted(dag, 6));
    dag.rollback();
    EXPECT_EQ(tentativeOf(dag, 6), (std::vector<double>{3, 4, 6}));
    EXPECT_TRUE(dag.handler(6).isCorrectlyCommitted(dag, 6));
    // Cutting the list to [3, 1] drops the last position and leaves the values 3 and 4 before it
    // as they were.
    dag.truncateList(0, 2);
    dag.commit();
    EXPECT_EQ(tentativeOf(dag, 6), (std::vector<double>{3, 4}));
    EXPECT_TRUE(dag.handler(6).isCorrectlyCommitted(dag, 6));
  }
}

// f over a list decision (row 0) from 0, as a pure function array (row
// 4 + body rows) followed by a plain one.
enum class Scan { PrefixMax, ModuloIgnoringPrevious, Modulo, Sum };

// Rows 0 .. 4 are common: the list, x, p, the initial value 0 and the modulus 7. The body starts
// at row 5 and takes one or two rows, so the position of the function differs and is kept in f for
// the two arrays at the end.
std::vector<ModelRow> incrementalRows(Scan scan) {
  std::vector<ModelRow> rows = {
      {kind::kList, kInt, 0, 0},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kConstant, kInt, 0, 0, {}, {}, 0},
      {kind::kConstant, kInt, 7, 7, {}, {}, 7},
  };
  NodeIndex f = 0;
  switch (scan) {
    case Scan::PrefixMax:
      rows.push_back({kind::kMax, kInt, -kInf, kInf, {1, 2}});
      rows.push_back({kind::kFunction, kInt, -kInf, kInf, {1, 2, 5}});
      f = 6;
      break;
    case Scan::ModuloIgnoringPrevious:
      rows.push_back({kind::kModulo, kInt, -kInf, kInf, {1, 4}});
      // The coefficient of p is 0, so f has two parameters but its value is x mod 7 alone. A
      // changed previous value thus leads to another call whose result does not change.
      rows.push_back({kind::kScalarSum, kInt, -kInf, kInf, {5, 2}, {1, 0}});
      rows.push_back({kind::kFunction, kInt, -kInf, kInf, {1, 2, 6}});
      f = 7;
      break;
    case Scan::Modulo:
      rows.push_back({kind::kModulo, kInt, -kInf, kInf, {1, 4}});
      // x is the one parameter, so a position depends on its own element and on no earlier result.
      rows.push_back({kind::kFunction, kInt, -kInf, kInf, {1, 5}});
      f = 6;
      break;
    case Scan::Sum:
      rows.push_back({kind::kSum, kInt, -kInf, kInf, {1, 2}});
      rows.push_back({kind::kFunction, kInt, -kInf, kInf, {1, 2, 5}});
      f = 6;
      break;
  }
  // Row 3 is the initial value. The one-parameter function gets it too, without reading it.
  rows.push_back({kind::kPureFunArray, kInt, -kInf, kInf, {0, f, 3}});
  rows.push_back({kind::kFunArray, kInt, -kInf, kInf, {0, f, 3}});
  return rows;
}

// Returns 0, 1, .. n - 1, so in the long cases position i first holds element i.
std::vector<std::int64_t> iota(std::int64_t n) {
  std::vector<std::int64_t> v(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
  return v;
}

// One move on a committed list; the pure array's calls and copies in that
// move, and its values against the plain array's full computation.
TEST(NodeFunArrayTest, APureFunctionArrayRecomputesOnlyWhatTheListChangesReach) {
  struct Case {
    std::string name;
    Scan scan;
    std::vector<std::int64_t> list;
    // Must exceed the largest element used: the long cases write 1000, or 1000 and 1001, and so
    // need 1001 or 1002.
    std::uint32_t domain;
    std::function<void(Dag&)> move;
    // Calls and copied values add up to the new length of the list in these cases, for example 2 +
    // 998 = 1000, since a position is either computed again or taken over.
    std::uint64_t calls;
    std::uint64_t copied;
    std::vector<double> expected;  // empty: not checked beyond the plain array
  };
  // In the prefix maximum, 1000 at position 500 raises the results of positions 500 .. 999, so 500
  // calls are made. With x mod 7, position 500 goes from 3 to 6, position 501 is called again
  // because its previous value changed, gives 4 as before, and the recomputation stops after 2
  // calls. With one parameter the first call is enough.
  const std::vector<Case> cases = {
      {"prefix max, element 500 raised", Scan::PrefixMax, iota(1000), 1001,
       [](Dag& dag) { dag.setListElement(0, 500, 1000); }, 500, 500, {}},
      {"two parameters ignoring the previous value", Scan::ModuloIgnoringPrevious, iota(1000), 1001,
       [](Dag& dag) { dag.setListElement(0, 500, 1000); }, 2, 998, {}},
      {"one parameter", Scan::Modulo, iota(1000), 1001, [](Dag& dag) { dag.setListElement(0, 500, 1000); }, 1, 999,
       {}},
      {"one parameter, two runs", Scan::Modulo, iota(1000), 1002,
       [](Dag& dag) {
         // Positions 10 and 11 change side by side and 600 and 900 by the swap. Since f reads no
         // previous value, just these four are called and the values between them are copied.
         dag.setListElement(0, 10, 1000);
         dag.setListElement(0, 11, 1001);
         dag.swapListElements(0, 600, 900);
       },
       4, 996, {}},
      {"growth from 3 to 5", Scan::Sum, {0, 1, 2}, 8,
       [](Dag& dag) {
         // truncateList can also lengthen a list. The new positions 3 and 4 hold no element until
         // the next two lines set them; the copied prefix 0, 1, 3 then continues with 3 + 3 = 6
         // and 6 + 4 = 10.
         dag.truncateList(0, 5);
         dag.setListElement(0, 3, 3);
         dag.setListElement(0, 4, 4);
       },
       2, 3, {0, 1, 3, 6, 10}},
      {"shrink from 6 to 4", Scan::Sum, {0, 1, 2, 3, 4, 5}, 8, [](Dag& dag) { dag.truncateList(0, 4); }, 0, 4,
       {0, 1, 3, 6}},
      {"first element changed", Scan::Sum, {0, 1, 2, 3}, 8, [](Dag& dag) { dag.setListElement(0, 0, 7); }, 4, 0,
       {7, 8, 10, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx = contextOf(incrementalRows(c.scan), c.domain);
    Dag& dag = *ctx.dag;
    // The builder appends the pure array and then the plain one, and the kernel has one more node
    // behind the rows; hence 3 and 2 from the end, whatever the length of the body.
    const NodeIndex pure = ctx.kernel->nbNodes - 3;
    const NodeIndex plain = ctx.kernel->nbNodes - 2;
    testing_adj_sum::commitList(dag, 0, c.list);
    const auto& array = static_cast<const NodePureFunArray&>(dag.handler(pure));
    // callCount is a running total that already includes the evaluation of the committed list, so
    // the difference is taken. copiedCount is compared directly as the count of the latest
    // evaluation.
    const std::uint64_t before = array.callCount();
    c.move(dag);
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    EXPECT_EQ(array.callCount() - before, c.calls);
    EXPECT_EQ(array.copiedCount(), c.copied);
    EXPECT_EQ(tentativeOf(dag, pure), tentativeOf(dag, plain));
    if (!c.expected.empty()) {
      EXPECT_EQ(tentativeOf(dag, pure), c.expected);
    }
    // Commits the partly copied array, so that the check afterwards also covers what the
    // incremental evaluation handed over.
    dag.commit();
    EXPECT_TRUE(dag.handler(pure).isCorrectlyCommitted(dag, pure));
  }
}

// A change of the initial value reaches every position.
TEST(NodeFunArrayTest, APureFunctionArrayRecomputesEverythingWhenTheInitialValueChanges) {
  std::vector<ModelRow> rows = incrementalRows(Scan::Sum);
  // Turns the initial value into a decision while keeping its row, so the two arrays refer to it
  // unchanged.
  rows[3] = {kind::kInteger, kInt, 0, 9};
  Context ctx = contextOf(rows);
  Dag& dag = *ctx.dag;
  const NodeIndex pure = ctx.kernel->nbNodes - 3;
  testing_adj_sum::commitList(dag, 0, {1, 2, 3});
  EXPECT_EQ(tentativeOf(dag, pure), (std::vector<double>{1, 3, 6}));
  // Starting from 5 instead of 0 shifts the whole scan: 1, 3, 6 becomes 6, 8, 11.
  dag.setScalarValue(3, 5);
  dag.evaluateUpToLevel(EvaluationRequest{1, false});
  EXPECT_EQ(tentativeOf(dag, pure), (std::vector<double>{6, 8, 11}));
  // The list did not change, yet no value may be copied, because the first position reads the new
  // initial value and passes the difference on.
  EXPECT_EQ(static_cast<const NodePureFunArray&>(dag.handler(pure)).copiedCount(), 0u);
  dag.commit();
  EXPECT_TRUE(dag.handler(pure).isCorrectlyCommitted(dag, pure));
}

// A NaN value compares unequal to itself: the consistency check reports
// an array holding one as not correctly committed.
TEST(NodeFunArrayTest, APureFunctionArrayHoldingNaNIsReportedAsNotCorrectlyCommitted) {
  Context ctx = contextOf(incrementalRows(Scan::Sum));
  Dag& dag = *ctx.dag;
  const NodeIndex pure = ctx.kernel->nbNodes - 3;
  testing_adj_sum::commitList(dag, 0, {1, 2, 3});
  // Establishes that the check passes for a defined array, so that its later failure comes from
  // the NaN.
  EXPECT_TRUE(dag.handler(pure).isCorrectlyCommitted(dag, pure));
  dag.truncateList(0, 4);  // an undefined element at position 3
  dag.commit();
  const auto& array = static_cast<const NodePureFunArray&>(dag.handler(pure));
  ASSERT_FALSE(array.committedUndefined());  // a hole is an undefined element, not an undefined list
  ASSERT_EQ(array.committedValues().size(), 4u);
  // The hole is the last position, so no later position takes NaN as its previous value.
  EXPECT_TRUE(std::isnan(array.committedValues()[3]));
  EXPECT_FALSE(dag.handler(pure).isCorrectlyCommitted(dag, pure));
}

// f(x, p, r) = x + p + r: a call f(1, 2, 100) binds r first, yet the
// function array passes only x and p, and r reads as undefined.
TEST(NodeFunArrayTest, ParametersBeyondTheSecondReadAsUndefined) {
  // The range runs from row 9 to row 6, that is [0, 2), so the array has two elements. Its initial
  // value is 0.
  const std::vector<ModelRow> rows = {
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kSum, kInt, -kInf, kInf, {0, 1, 2}},
      {kind::kFunction, kInt, -kInf, kInf, {0, 1, 2, 3}},
      {kind::kConstant, kInt, 1, 1, {}, {}, 1},
      {kind::kConstant, kInt, 2, 2, {}, {}, 2},
      {kind::kConstant, kInt, 100, 100, {}, {}, 100},
      {kind::kScalarFunCall, kInt, -kInf, kInf, {4, 5, 6, 7}},
      {kind::kConstant, kInt, 0, 0, {}, {}, 0},
      {kind::kRange, kInt, -kInf, kInf, {9, 6}},
      {kind::kFunArray, kInt, -kInf, kInf, {10, 4, 9}},
  };
  Context ctx = contextOf(rows);
  // Checks that the call did bind r: 1 + 2 + 100 = 103. If the array picked up that leftover 100,
  // its values would be 0 + 0 + 100 = 100 and 1 + 100 + 100 = 201 instead of NaN.
  EXPECT_EQ(ctx.dag->value(8), 103);
  const std::vector<double> values = tentativeOf(*ctx.dag, 11);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(std::isnan(values[0]));
  EXPECT_TRUE(std::isnan(values[1]));
  // The elements are undefined, but the list of them is not.
  EXPECT_FALSE(collectionDataOf<double>(*ctx.dag, 11)->isUndefined());
}

struct MessageCase {
  std::string name;
  std::vector<ModelRow> rows;
  NodeIndex node;
  std::string opening;  // before the description
  NodeIndex described;  // the node the message describes
  std::string ending;   // after it; empty: the checks pass
};

// The handler of the kind, for the checks only.
Node& handlerFor(Dag& dag, NodeIndex node) {
  // The kinds not named here end in the default branch and get an array call handler, so a case of
  // another kind needs its own line. The caller receives a reference to a handler held by the Dag.
  switch (dag.kernel().kind[node]) {
    case kind::kFunArray: return dag.emplaceHandler<NodeFunArray>(node);
    case kind::kPureFunArray: return dag.emplaceHandler<NodePureFunArray>(node);
    case kind::kArrayFunArray: return dag.emplaceHandler<NodeArrayFunArray>(node);
    case kind::kArrayFunction: return dag.emplaceHandler<NodeArrayFunction>(node);
    default: return dag.emplaceHandler<NodeArrayFunCall>(node);
  }
}

void expectMessages(const std::vector<MessageCase>& cases) {
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the Dag from the kernel and places a handler on the checked node, so checkChildren
    // can be called directly and its error caught at that call.
    const KernelDag k = testing_engine::buildKernel(c.rows, {}, 1);
    Dag dag(k);
    Node& handler = handlerFor(dag, c.node);
    if (c.ending.empty()) {
      EXPECT_NO_THROW(handler.checkChildren(dag, c.node));
      continue;
    }
    // Takes the description from the kernel, so the expected text follows the way nodes are
    // described and the cases spell out just the words around it.
    const std::string expected = c.opening + k.describeNode(c.described) + c.ending;
    try {
      handler.checkChildren(dag, c.node);
      // Reached when the check did not throw. A missing error has to be reported here, since the
      // comparison in the catch block would not run.
      ADD_FAILURE() << "no error: " << expected;
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

// Rows 0 .. 5: a range, a one-parameter function (row 4), an external
// function (row 5); rows 6 .. 9: a two-parameter function (row 8), a
// constant array (row 9), a float constant (row 10), a list (row 11).
std::vector<ModelRow> checkRows(std::vector<ModelRow> extra) {
  // Nothing is evaluated, so the rows need just the right kinds and parameter counts. The function
  // in row 8 borrows the body of row 3, which reads neither of its own parameters.
  std::vector<ModelRow> rows = {
      {kind::kConstant, kInt, 0, 0, {}, {}, 0},
      {kind::kRange, kInt, -kInf, kInf, {0, 0}},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kScalarSum, kInt, -kInf, kInf, {2}, {1}},
      {kind::kFunction, kInt, -kInf, kInf, {2, 3}},
      {kind::kExternal, kFloat, -kInf, kInf},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kFunArg, kFloat, -kInf, kInf},
      {kind::kFunction, kInt, -kInf, kInf, {6, 7, 3}},
      {kind::kConstArray, kInt, -kInf, kInf, {}, {1, 2}},
      {kind::kConstant, kFloat, 0.5, 0.5, {}, {}, 0.5},
      {kind::kList, kInt, 0, 0},
  };
  // The extra rows start at 12, which is why the test addresses the checked node by that number.
  rows.insert(rows.end(), extra.begin(), extra.end());
  return rows;
}

TEST(NodeFunArrayTest, FunctionArrayChecksNameTheNode) {
  const NodeIndex x = 12;
  // Makes the single row under test. Its children are positions in the rows of checkRows, and the
  // kind is a plain function array unless given.
  const auto funArray = [](std::vector<NodeIndex> children, NodeKind k = kind::kFunArray) {
    return std::vector<ModelRow>{{k, kFloat, -kInf, kInf, std::move(children)}};
  };
  // The third child matters when the function uses the previous value. An external function counts
  // as one that does, so {1, 5} is refused like {1, 8}, while {1, 4} is complete. For the same
  // reason the array in row 9 is refused as initial value for rows 5 and 8 but passes with the
  // one-parameter row 4.
  const std::vector<MessageCase> cases = {
      {"one child", checkRows(funArray({1})), x, "Node ", x, " must have two or three children."},
      {"four children", checkRows(funArray({1, 4, 0, 0})), x, "Node ", x, " must have two or three children."},
      {"scalar domain", checkRows(funArray({0, 4})), x, "Child #0 of ", x, " must be an interval or a list."},
      {"array domain", checkRows(funArray({9, 4})), x, "Child #0 of ", x, " must be an interval or a list."},
      {"pure over a range", checkRows(funArray({1, 4}, kind::kPureFunArray)), x, "Child #0 of ", x,
       " must be a list."},
      {"not a function", checkRows(funArray({1, 0})), x, "Child #1 of ", x, " must be a function."},
      {"external with two children", checkRows(funArray({1, 5})), x, "Node ", x,
       " uses 'prev' value so it must have three children."},
      {"two parameters with two children", checkRows(funArray({1, 8})), x, "Node ", x,
       " uses 'prev' value so it must have three children."},
      {"pure external with two children", checkRows(funArray({11, 5}, kind::kPureFunArray)), x, "Node ", x,
       " uses 'prev' value so it must have three children."},
      {"array initial value", checkRows(funArray({1, 8, 9})), x, "Child #2 of ", x, " must be an integer scalar."},
      {"external, array initial value", checkRows(funArray({1, 5, 9})), x, "Child #2 of ", x,
       " must be an integer scalar."},
      {"float initial value", checkRows(funArray({1, 8, 10})), x, "", x, ""},
      {"external with an initial value", checkRows(funArray({1, 5, 0})), x, "", x, ""},
      {"one parameter, any third child", checkRows(funArray({1, 4, 9})), x, "", x, ""},
      {"over a list", checkRows(funArray({11, 4})), x, "", x, ""},
      {"pure over a list", checkRows(funArray({11, 8, 0}, kind::kPureFunArray)), x, "", x, ""},
  };
  expectMessages(cases);
}

}  // namespace node_fun_array_test
}  // namespace vorlan
