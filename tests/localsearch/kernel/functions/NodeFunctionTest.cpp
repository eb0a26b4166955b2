/*
 * Checks function nodes and the calls that apply them, using small kernels written as rows whose
 * position is the node index. Values are obtained in three ways: by evaluating handlers in the
 * Dag, by an external call with an argument array, and by a compiled body with bound arguments.
 * All of them have to apply the body to the arguments given and not to whatever the parameter
 * nodes hold. The remaining tests compare the messages for malformed children, raised by a direct
 * check or while a body is compiled, and confirm that a well-formed model passes.
 */
#include "localsearch/kernel/functions/NodeFunction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/SubDagFixture.h"

namespace vorlan {
namespace node_function_test {

using namespace testing_subdag;

constexpr std::uint8_t kInt = 1;
constexpr std::uint8_t kFloat = 2;

// f(x, y) = x + y, x a float and y an integer argument; call(f, two, three).
std::vector<ModelRow> callRows() {
  // A function row lists its parameters first and its body last; a call row lists the function
  // first and then one argument per parameter. The expected results of the tests rest on the
  // indices noted at the right, so new rows belong at the end.
  return {
      {kind::kFunArg, kFloat, -kInf, kInf},               // 0 x
      {kind::kFunArg, kInt, -kInf, kInf},                 // 1 y
      {kind::kSum, kFloat, -kInf, kInf, {0, 1}},          // 2
      {kind::kFunction, kFloat, -kInf, kInf, {0, 1, 2}},  // 3 f
      {kind::kConstant, kFloat, 2, 2, {}, {}, 2},         // 4
      {kind::kConstant, kInt, 3, 3, {}, {}, 3},           // 5
      {kind::kScalarFunCall, kFloat, -kInf, kInf, {3, 4, 5}},  // 6
  };
}

TEST(NodeFunctionTest, ACallOfXPlusYWithTwoAndThreeGivesFiveAndPassesTheArgumentTypes) {
  const KernelDag k = kernelOf(callRows());
  auto dag = makeBareDag(k);
  EXPECT_EQ(dag->value(6), 5);
  EXPECT_EQ(dag->tValue(6), 5);
  const auto& call = static_cast<const NodeFunCall&>(dag->handler(6));
  // One type per argument, in call order and without the function child: float for x, integer for
  // y.
  EXPECT_EQ(call.argumentTypes(), (std::vector<std::uint8_t>{kFloat, kInt}));
  // The function's own value: its body at its arguments' own values.
  dag->values(0).tValue = 1.5;
  dag->values(1).tValue = 4;
  // The body's sum is incremental: it is told of its changed children.
  dag->handler(2).childModified(*dag, 2, 0, 0);
  dag->handler(2).childModified(*dag, 2, 1, 1);
  // The sum must be evaluated before the function, which takes its value from the body: 1.5 + 4 =
  // 5.5.
  dag->handler(2).evaluate(*dag, 2);
  dag->handler(3).evaluate(*dag, 3);
  EXPECT_EQ(dag->tValue(3), 5.5);
  dag->handler(6).evaluate(*dag, 6);
  EXPECT_EQ(dag->tValue(6), 5);  // the call's arguments did not change
  const double args[] = {2, 3};
  // The array supplies x = 2 and y = 3, so the result is 5 and not the 5.5 left by the values
  // written to the parameter nodes above.
  EXPECT_EQ(evaluateExternalCall(*dag, 3, args, nullptr, 2), 5);
}

// A call inside a body: g(a) = f(a, a) + 1, evaluated compiled.
TEST(NodeFunctionTest, ACallInsideABodyAppliesTheNestedFunctionToItsArguments) {
  std::vector<ModelRow> rows = callRows();
  rows.push_back({kind::kFunArg, kInt, -kInf, kInf});                     // 7 a
  rows.push_back({kind::kScalarFunCall, kFloat, -kInf, kInf, {3, 7, 7}});  // 8 f(a, a)
  rows.push_back({kind::kConstant, kInt, 1, 1, {}, {}, 1});                // 9
  rows.push_back({kind::kSum, kFloat, -kInf, kInf, {8, 9}});               // 10
  rows.push_back({kind::kFunction, kFloat, -kInf, kInf, {7, 10}});         // 11 g
  const KernelDag k = kernelOf(rows);
  auto dag = makeBareDag(k);
  // f(a, a) + 1 is 2a + 1, so the three values give 1, 9 and -5; zero and a negative argument are
  // included.
  for (double a : {0.0, 4.0, -3.0}) {
    // Binding keeps the address of a and not its value, so a has to stay alive until evaluate has
    // run.
    CompiledSubDagFunction* g = dag->subDagContext().bindArguments(11, &a, 1);
    EXPECT_EQ(g->evaluate(0, nullptr), 2 * a + 1) << a;
  }
}

struct MessageCase {
  std::vector<ModelRow> rows;
  NodeIndex node;
  std::string message;  // after "<opening>" + describeNode(node)
  std::string opening;
};

TEST(NodeFunctionTest, ChildChecksNameTheNode) {
  // A function with children {0, 0} uses node 0 both as its parameter and as its body, the
  // shortest valid function. Calling it with {1, 2, 2} passes two arguments for one parameter, and
  // {1} passes none; both are refused. In the case with children {1, 0, 2}, the bad child is node
  // 0 at position 1, so the 0 in its message is the node index.
  const std::vector<MessageCase> cases = {
      {{{kind::kFunction, kFloat, -kInf, kInf}}, 0, " must have at least 1 child.", "Node "},
      {{{kind::kList, kInt, 0, 3}, {kind::kFunction, kFloat, -kInf, kInf, {0}}},
       1, " must have an integer domain or a double domain.", "Last child of "},
      {{{kind::kInteger, kInt, 0, 3}, {kind::kFunArg, kFloat, -kInf, kInf},
        {kind::kSum, kFloat, -kInf, kInf, {0, 1}}, {kind::kFunction, kFloat, -kInf, kInf, {1, 0, 2}}},
       3, " must be a function argument.", "Child 0 of "},
      {{{kind::kScalarFunCall, kFloat, -kInf, kInf}}, 0, " must have at least one child.", "Node "},
      {{{kind::kInteger, kInt, 0, 3}, {kind::kScalarFunCall, kFloat, -kInf, kInf, {0}}},
       1, " must be a function.", "Child #0 of "},
      {{{kind::kFunArg, kFloat, -kInf, kInf}, {kind::kFunction, kFloat, -kInf, kInf, {0, 0}},
        {kind::kConstant, kInt, 1, 1, {}, {}, 1}, {kind::kScalarFunCall, kFloat, -kInf, kInf, {1, 2, 2}}},
       3, " has a wrong number of arguments.", "Node "},
      {{{kind::kFunArg, kFloat, -kInf, kInf}, {kind::kFunction, kFloat, -kInf, kInf, {0, 0}},
        {kind::kScalarFunCall, kFloat, -kInf, kInf, {1}}},
       2, " has a wrong number of arguments.", "Node "},
  };
  for (const MessageCase& c : cases) {
    const KernelDag k = buildKernel(c.rows, {}, 1);
    // This Dag gets a handler only for the node under test, and checkChildren is called by hand.
    // The check therefore has to work from the kernel's rows, without handlers on the children.
    Dag dag(k);
    Node* handler = nullptr;
    if (k.kind[c.node] == kind::kFunction) {
      handler = &dag.emplaceHandler<NodeFunction>(c.node);
    } else {
      handler = &dag.emplaceHandler<NodeFunCall>(c.node);
    }
    // The message describes the node being checked, also when the opening blames a child.
    const std::string expected = c.opening + k.describeNode(c.node) + c.message;
    try {
      handler->checkChildren(dag, c.node);
      // Reports the missing error and continues with the next case.
      ADD_FAILURE() << "no error: " << expected;
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

// Compiling a body checks what it registers: a call inside a body with one
// argument too many is refused before its step reads the arguments.
TEST(NodeFunctionTest, CompilingABodyChecksTheNodesItRegisters) {
  std::vector<ModelRow> rows = callRows();
  rows.push_back({kind::kFunArg, kInt, -kInf, kInf});                        // 7 a
  rows.push_back({kind::kScalarFunCall, kFloat, -kInf, kInf, {3, 7, 7, 7}});  // 8 f(a, a, a)
  rows.push_back({kind::kFunction, kFloat, -kInf, kInf, {7, 8}});             // 9
  const KernelDag k = kernelOf(rows);
  try {
    // The error comes out of building the Dag, since that compiles the function bodies; no
    // evaluation is needed.
    makeBareDag(k);
    FAIL() << "no error";
  } catch (const KernelError& e) {
    // The message names the call, node 8, and not the function, node 9, whose body is being
    // compiled. f has two parameters and gets three arguments.
    EXPECT_EQ(std::string(e.what()), "Node " + k.describeNode(8) + " has a wrong number of arguments.");
  }
}

TEST(NodeFunctionTest, WellFormedFunctionsAndCallsPassTheirChecks) {
  const KernelDag k = kernelOf(callRows());
  auto dag = makeBareDag(k);
  // The counterpart of the message cases: node 3 has two parameters and a scalar body, and node 6
  // passes exactly two arguments, so neither check may throw.
  EXPECT_NO_THROW(dag->handler(3).checkChildren(*dag, 3));
  EXPECT_NO_THROW(dag->handler(6).checkChildren(*dag, 6));
}

}  // namespace node_function_test
}  // namespace vorlan
