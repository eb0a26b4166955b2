/*
 * Tests the handlers of array-valued functions: arrays of arrays built over a domain, calls of an
 * array function, and the checks on their children. Models are tables of rows written children
 * first; a child is the index of an earlier row, and a function row lists its parameters and then
 * its body. The evaluation tests set a decision, then commit it or evaluate and roll back, and
 * read the committed or tentative value. The message test evaluates nothing: it creates the
 * handler under test and calls checkChildren on it.
 */
#include "localsearch/kernel/arrays/NodeArrayFunction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/FunArrayModel.h"
#include "localsearch/kernel/functions/NodeFunArray.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"

namespace vorlan {
namespace node_array_function_test {

using namespace testing_fun_array;

using Arrays = std::vector<UndefinableVector<double>>;

UndefinableVector<double> defined(std::vector<double> v) { return UndefinableVector<double>{std::move(v), false}; }

// g(x) = [x, x] over range(0, 3); the array of arrays is row 6.
std::vector<ModelRow> pairRows() {
  // Row 3 is the parameter x, and row 4 takes it twice to make [x, x]. Row 5 binds the two as a
  // function, which row 6 applies over row 2. The range leaves out its upper bound, so x runs over
  // 0, 1, 2.
  return {
      {kind::kConstant, kInt, 0, 0, {}, {}, 0},
      {kind::kConstant, kInt, 3, 3, {}, {}, 3},
      {kind::kRange, kInt, -kInf, kInf, {0, 1}},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kArray, kInt, -kInf, kInf, {3, 3}},
      {kind::kArrayFunction, kInt, -kInf, kInf, {3, 4}},
      {kind::kArrayFunArray, kInt, -kInf, kInf, {2, 5}},
  };
}

// g(x, prev) = extend(prev, x) over range(0, 3) from []; the array of
// arrays is row 8, extend is row 5.
std::vector<ModelRow> extendRows() {
  // Row 5 has the sort kind but not its handler: extendHandler puts ExtendByElement there, with
  // the array as first child and the element as second. Row 8's third child, a constant array
  // without elements, serves as prev for the first x. Over 0, 1, 2 this gives [0], [0, 1], [0, 1,
  // 2].
  return {
      {kind::kConstant, kInt, 0, 0, {}, {}, 0},
      {kind::kConstant, kInt, 3, 3, {}, {}, 3},
      {kind::kRange, kInt, -kInf, kInf, {0, 1}},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kArrayFunArg, kInt, -kInf, kInf},
      {kind::kSort, kInt, -kInf, kInf, {4, 3}},
      {kind::kArrayFunction, kInt, -kInf, kInf, {3, 4, 5}},
      {kind::kConstArray, kInt, -kInf, kInf},
      {kind::kArrayFunArray, kInt, -kInf, kInf, {2, 6, 7}},
  };
}

bool extendHandler(Dag& dag, NodeIndex node) {
  // Tied to extendRows, where row 5 is the extend node; false leaves the slot to the default
  // handler.
  if (node != 5) return false;
  dag.emplaceHandler<ExtendByElement>(node);
  return true;
}

TEST(NodeArrayFunctionTest, ArrayFunArraysHoldTheArrayOfEachElementChainedThroughThePreviousOne) {
  struct Case {
    std::string name;
    std::vector<ModelRow> rows;
    NodeIndex node;
    CustomHandlers custom;
    Arrays expected;
  };
  const std::vector<Case> cases = {
      {"[x, x]", pairRows(), 6, {}, {defined({0, 0}), defined({1, 1}), defined({2, 2})}},
      {"prev extended by x", extendRows(), 8, extendHandler, {defined({0}), defined({0, 1}), defined({0, 1, 2})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx = contextOf(c.rows, 8, {}, c.custom);
    const auto& array = static_cast<const NodeArrayFunArray&>(ctx.dag->handler(c.node));
    EXPECT_EQ(array.committedValues(), c.expected);
    EXPECT_FALSE(array.committedUndefined());
    EXPECT_TRUE(ctx.dag->handler(c.node).holdsVectors());
    const CollectionDataBase* view = collectionViewOf(*ctx.dag, c.node);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->elementType(), CollectionElementType::Vectors);
    EXPECT_EQ(view->representation(), CollectionRepresentation::VectorPair);
    // The cast relies on the element type checked above. The size counts inner arrays, 3 for the
    // three domain elements, and not the numbers inside them.
    EXPECT_EQ(static_cast<const CollectionData<UndefinableVector<double>>*>(view)->size(), 3);
    EXPECT_EQ(array.dimension(*ctx.dag, c.node), 2u);
    EXPECT_TRUE(ctx.dag->handler(c.node).isCorrectlyCommitted(*ctx.dag, c.node));
  }
}

// The domain is range(0, a) for a decision a; an undefined bound makes the
// array of arrays undefined, a defined one again gives its arrays.
TEST(NodeArrayFunctionTest, ArrayFunArraysFollowTheirDomainAndRollBack) {
  std::vector<ModelRow> rows = pairRows();
  // The range's upper bound becomes the decision a, so a sets the number of inner arrays: a = 2
  // gives x = 0, 1.
  rows[1] = {kind::kInteger, kInt, 0, 5};
  Context ctx = contextOf(rows);
  Dag& dag = *ctx.dag;
  const auto& array = static_cast<const NodeArrayFunArray&>(dag.handler(6));
  dag.setScalarValue(1, 2);
  dag.commit();
  EXPECT_EQ(array.committedValues(), (Arrays{defined({0, 0}), defined({1, 1})}));
  // NaN makes the scalar undefined. The move is evaluated but not committed, so the tentative
  // value departs from the committed one and isCorrectlyCommitted is false until the rollback. The
  // undefined array does not itself count as violated.
  dag.setScalarValue(1, kNaN);
  dag.evaluateUpToLevel(EvaluationRequest{1, false});
  EXPECT_TRUE(array.tentativeUndefined());
  EXPECT_FALSE(dag.handler(6).isCorrectlyCommitted(dag, 6));
  EXPECT_FALSE(dag.handler(6).isViolatedTentative(dag, 6));
  dag.rollback();
  EXPECT_FALSE(array.tentativeUndefined());
  EXPECT_EQ(array.committedValues(), (Arrays{defined({0, 0}), defined({1, 1})}));
  EXPECT_TRUE(dag.handler(6).isCorrectlyCommitted(dag, 6));
  // A shorter domain after the rollback: range(0, 1) holds 0 alone, so the second array must be
  // gone.
  dag.setScalarValue(1, 1);
  dag.commit();
  EXPECT_EQ(array.committedValues(), (Arrays{defined({0, 0})}));
}

// g(n) = fun_array(range(0, n), j -> 10 j), called on a decision a (row
// 8): a NaN argument makes the range, hence the result, undefined.
std::vector<ModelRow> callRows() {
  // Two parameters are at work: n (row 1) bounds the inner range, and j (row 3) belongs to the
  // inner function, whose sum has the coefficient 10. Row 9 lists the function first, then its
  // argument. With a = 3, j runs over 0, 1, 2 and the result is 0, 10, 20.
  return {
      {kind::kConstant, kInt, 0, 0, {}, {}, 0},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kRange, kInt, -kInf, kInf, {0, 1}},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kScalarSum, kInt, -kInf, kInf, {3}, {10}},
      {kind::kFunction, kInt, -kInf, kInf, {3, 4}},
      {kind::kFunArray, kInt, -kInf, kInf, {2, 5}},
      {kind::kArrayFunction, kInt, -kInf, kInf, {1, 6}},
      {kind::kInteger, kInt, 0, 5},
      {kind::kArrayFunCall, kInt, -kInf, kInf, {7, 8}},
  };
}

TEST(NodeArrayFunctionTest, AnArrayCallIsUndefinedWhileItsResultIsAndDefinedAgainAfterwards) {
  Context ctx = contextOf(callRows());
  Dag& dag = *ctx.dag;
  const auto& call = static_cast<const NodeArrayFunCall&>(dag.handler(9));
  dag.setScalarValue(8, 3);
  dag.commit();
  EXPECT_EQ(call.committedValues(), (std::vector<double>{0, 10, 20}));
  EXPECT_TRUE(dag.handler(9).isCorrectlyCommitted(dag, 9));
  // Evaluating the undefined argument leaves the committed 0, 10, 20 out of step with it. The
  // commit then makes undefined the correct committed value, with no elements left over from the
  // earlier result.
  dag.setScalarValue(8, kNaN);
  dag.evaluateUpToLevel(EvaluationRequest{1, false});
  EXPECT_FALSE(dag.handler(9).isCorrectlyCommitted(dag, 9));
  dag.commit();
  EXPECT_TRUE(dag.handler(9).isCorrectlyCommitted(dag, 9));
  EXPECT_TRUE(call.committedUndefined());
  EXPECT_TRUE(call.committedValues().empty());
  EXPECT_TRUE(collectionDataOf<double>(dag, 9)->isUndefined());
  EXPECT_FALSE(dag.handler(9).isViolatedCommitted(dag, 9));
  dag.setScalarValue(8, 2);
  dag.commit();
  EXPECT_FALSE(call.committedUndefined());
  EXPECT_EQ(tentativeOf(dag, 9), (std::vector<double>{0, 10}));
}

// An array parameter: h(a, x) = extend(a, x) called on a constant array
// and a decision.
TEST(NodeArrayFunctionTest, AnArrayCallPassesArrayArgumentsByTheirViews) {
  // Row 3 lists its parameters as a (row 1), then x (row 0), so arguments follow the function's
  // child order and not the row numbers: the constant array [4, 7] first, then the decision.
  const std::vector<ModelRow> rows = {
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kArrayFunArg, kInt, -kInf, kInf},
      {kind::kSort, kInt, -kInf, kInf, {1, 0}},
      {kind::kArrayFunction, kInt, -kInf, kInf, {1, 0, 2}},
      {kind::kConstArray, kInt, -kInf, kInf, {}, {4, 7}},
      {kind::kInteger, kInt, 0, 9},
      {kind::kArrayFunCall, kInt, -kInf, kInf, {3, 4, 5}},
  };
  // The extend node is row 2 here and row 5 is the decision, so extendHandler, which matches row
  // 5, cannot be reused.
  Context ctx = contextOf(rows, 8, {}, [](Dag& dag, NodeIndex node) {
    if (node != 2) return false;
    dag.emplaceHandler<ExtendByElement>(node);
    return true;
  });
  Dag& dag = *ctx.dag;
  dag.setScalarValue(5, 9);
  dag.commit();
  EXPECT_EQ(tentativeOf(dag, 6), (std::vector<double>{4, 7, 9}));
}

// One checkChildren case. The expected text is `opening`, the description of node `described`,
// then `ending`; `described` differs from `node` when the message is about a function that the
// node uses.
struct MessageCase {
  std::string name;
  std::vector<ModelRow> rows;
  NodeIndex node;
  std::string opening;
  NodeIndex described;
  std::string ending;  // empty: the checks pass
};

// Picks the handler by the row's kind. The default stands for array_fun_call, so a case with a
// further kind needs its own label here.
Node& handlerFor(Dag& dag, NodeIndex node) {
  switch (dag.kernel().kind[node]) {
    case kind::kArrayFunArray: return dag.emplaceHandler<NodeArrayFunArray>(node);
    case kind::kArrayFunction: return dag.emplaceHandler<NodeArrayFunction>(node);
    case kind::kArrayFunArg: return dag.emplaceHandler<NodeFunArgArray>(node);
    default: return dag.emplaceHandler<NodeArrayFunCall>(node);
  }
}

// Rows: 0 constant, 1 range, 2 fun_arg, 3 array_fun_arg, 4 [x], 5 g(x) =
// [x], 6 fun_arg, 7 h(x, y) = [x] with a scalar second parameter, 8 k(x,
// a) = [x] with an array second parameter, 9 a const array, 10 a list,
// 11 a scalar function.
std::vector<ModelRow> arrayCheckRows(std::vector<ModelRow> extra) {
  std::vector<ModelRow> rows = {
      {kind::kConstant, kInt, 0, 0, {}, {}, 0},
      {kind::kRange, kInt, -kInf, kInf, {0, 0}},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kArrayFunArg, kInt, -kInf, kInf},
      {kind::kArray, kInt, -kInf, kInf, {2}},
      {kind::kArrayFunction, kInt, -kInf, kInf, {2, 4}},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kArrayFunction, kInt, -kInf, kInf, {2, 6, 4}},
      {kind::kArrayFunction, kInt, -kInf, kInf, {2, 3, 4}},
      {kind::kConstArray, kInt, -kInf, kInf, {}, {1, 2}},
      {kind::kList, kInt, 0, 0},
      {kind::kFunction, kInt, -kInf, kInf, {2, 0}},
  };
  // The extra rows follow the 12 shared ones, so the first of them gets index 12, the x of the
  // test below. Adding a shared row shifts that index.
  rows.insert(rows.end(), extra.begin(), extra.end());
  return rows;
}

TEST(NodeArrayFunctionTest, ArrayFunctionChecksNameTheNode) {
  const NodeIndex x = 12;
  const auto node = [](NodeKind k, std::vector<NodeIndex> children) {
    return std::vector<ModelRow>{{k, kInt, -kInf, kInf, std::move(children)}};
  };
  // In these messages "Child #k" counts positions from 0, while "Child k" gives a node index: for
  // the children {2, 0, 4}, "Child 0" is the constant row 0 at position 1. The scalar second
  // parameter case checks node 12 but describes node 7, because the parameter, row 6, belongs to
  // that function.
  const std::vector<MessageCase> cases = {
      // array_fun_array
      {"aff one child", arrayCheckRows(node(kind::kArrayFunArray, {1})), x, "Node ", x,
       " must have two or three children."},
      {"aff scalar domain", arrayCheckRows(node(kind::kArrayFunArray, {0, 5})), x, "Child #0 of ", x,
       " must be an interval or a list."},
      {"aff scalar function", arrayCheckRows(node(kind::kArrayFunArray, {1, 11})), x, "Child #1 of ", x,
       " must be an array function."},
      {"aff prev with two children", arrayCheckRows(node(kind::kArrayFunArray, {1, 8})), x, "Node ", x,
       " uses 'prev' value so it must have three children."},
      {"aff scalar second parameter", arrayCheckRows(node(kind::kArrayFunArray, {1, 7, 9})), x, "Child 6 of ", 7,
       " must be an array function argument."},
      {"aff scalar initial array", arrayCheckRows(node(kind::kArrayFunArray, {1, 8, 0})), x, "Child #2 of ", x,
       " must be a 1D array."},
      {"aff over a list", arrayCheckRows(node(kind::kArrayFunArray, {10, 5})), x, "", x, ""},
      {"aff with prev", arrayCheckRows(node(kind::kArrayFunArray, {1, 8, 9})), x, "", x, ""},
      // array_function
      {"g no child", arrayCheckRows(node(kind::kArrayFunction, {})), x, "Node ", x, " must have at least 1 child."},
      {"g scalar body", arrayCheckRows(node(kind::kArrayFunction, {2, 0})), x, "Last child of ", x,
       " must be a 1D array."},
      {"g list body", arrayCheckRows(node(kind::kArrayFunction, {2, 10})), x, "Last child of ", x,
       " must be a 1D array."},
      {"g constant parameter", arrayCheckRows(node(kind::kArrayFunction, {2, 0, 4})), x, "Child 0 of ", x,
       " must be a scalar or an array function argument."},
      {"g two parameter kinds", arrayCheckRows(node(kind::kArrayFunction, {3, 2, 4})), x, "", x, ""},
      // array_fun_call
      {"call no child", arrayCheckRows(node(kind::kArrayFunCall, {})), x, "Node ", x,
       " must have at least one child."},
      {"call scalar function", arrayCheckRows(node(kind::kArrayFunCall, {11, 0})), x, "Child #0 of ", x,
       " must be an array function."},
      {"call too many arguments", arrayCheckRows(node(kind::kArrayFunCall, {5, 0, 0})), x, "Node ", x,
       " has a wrong number of arguments."},
      {"call array for a number", arrayCheckRows(node(kind::kArrayFunCall, {5, 9})), x, "Child #1 of ", x,
       " must be a scalar."},
      {"call number for an array", arrayCheckRows(node(kind::kArrayFunCall, {8, 0, 0})), x, "Child #2 of ", x,
       " must be a 1D array."},
      {"call well formed", arrayCheckRows(node(kind::kArrayFunCall, {8, 0, 9})), x, "", x, ""},
      // array_fun_arg
      {"argument with a child", arrayCheckRows(node(kind::kArrayFunArg, {0})), x, "Node ", x,
       " must have no children."},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const KernelDag k = testing_engine::buildKernel(c.rows, {}, 1);
    Dag dag(k);
    Node& handler = handlerFor(dag, c.node);
    if (c.ending.empty()) {
      EXPECT_NO_THROW(handler.checkChildren(dag, c.node));
      continue;
    }
    // describeNode supplies the node's part of the text, so the cases hold just the wording of
    // each check.
    const std::string expected = c.opening + k.describeNode(c.described) + c.ending;
    try {
      handler.checkChildren(dag, c.node);
      // Reached when checkChildren returns normally; without it a missing error would pass
      // unnoticed. An exception of another type is not caught here, and googletest reports it as a
      // failure.
      ADD_FAILURE() << "no error: " << expected;
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

}  // namespace node_array_function_test
}  // namespace vorlan
