/*
 * Tests the kernel's math node handlers: the values they compute, the messages of their child
 * checks, their visitor dispatch, their search for a decision to move, and their evaluate, commit
 * and rollback steps. The value tests build a tiny KernelDag whose last node is the handler under
 * test, write the operand values straight into the Dag, then run checkChildren and init and read
 * the result. The finder tests put probe leaves under the handler, so the log shows which child
 * was asked what. The last tests compare random operands with the model's evaluator, bit for bit.
 */
#include "localsearch/kernel/scalar/NodeMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/AllocationCounter.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/KernelFixture.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "model/EvaluationTestModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace node_math_test {

using testing_kernel::makeKernel;
using testing_kernel::NodeRow;
// As node bounds, the infinite pair leaves the domain open, so that a bound does not get in the
// way of the value under test.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Stands for an undefined value. NaN compares unequal even to itself, so results that may be NaN
// go through sameDouble and not through EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using HandlerFactory = std::function<Node&(Dag&, NodeIndex)>;

// Wraps the creation of one handler class in a common function type, so that a table can hold a
// different class in each row. It passes no constructor arguments, so it suits only handlers that
// need none; ProbeLeaf needs its log and is emplaced directly.
template <class Handler>
HandlerFactory factoryOf() {
  return [](Dag& dag, NodeIndex node) -> Node& { return dag.emplaceHandler<Handler>(node); };
}

// Gives every node its coefficient row; the rows of nodes past `rows` are
// empty.
void setCoefficientRows(KernelDag& k, const std::vector<std::vector<double>>& rows) {
  // The rows are stored end to end, and row i spans coefficientStart[i] up to coefficientStart[i +
  // 1], so there is one more start than there are nodes. With four nodes and the rows {0, 10} and
  // {0, 100}, the starts become 0, 2, 4, 4, 4. Old contents are dropped first, and callers fill
  // the rows before they build the Dag.
  k.coefficients.clear();
  k.coefficientStart.assign(1, 0);
  for (NodeIndex i = 0; i < k.nbNodes; ++i) {
    if (i < rows.size()) k.coefficients.insert(k.coefficients.end(), rows[i].begin(), rows[i].end());
    k.coefficientStart.push_back(static_cast<std::uint32_t>(k.coefficients.size()));
  }
}

// Stricter than == on zeros and looser on NaN: 0.0 and -0.0 differ because their bits differ,
// while two NaNs match whatever their payload. A NaN against a number is false on either side.
bool sameDouble(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The value of a handler of `kind` over float children holding `args`, the
// handler being the last node.
double valueOver(NodeKind kind, const HandlerFactory& make, const std::vector<double>& args) {
  // Takes one or two arguments: the second branch wires exactly the children 0 and 1, and the loop
  // below reads args[0] and args[1].
  KernelDag k;
  if (args.size() == 1) {
    k = makeKernel({{kind::kFloat, 2, -kInf, kInf}, {kind, 2, -kInf, kInf, {0}}});
  } else {
    k = makeKernel({{kind::kFloat, 2, -kInf, kInf}, {kind::kFloat, 2, -kInf, kInf}, {kind, 2, -kInf, kInf, {0, 1}}});
  }
  Dag dag(k);
  const NodeIndex node = k.nbNodes - 1;
  Node& h = make(dag, node);
  // The operands have no handler, so their committed and tentative values are written by hand.
  // This must come before init, which computes the node from them.
  for (NodeIndex i = 0; i < node; ++i) dag.values(i) = {args[i], args[i]};
  h.checkChildren(dag, node);
  h.init(dag, node);
  // After init no move is pending, so the committed and the tentative value must be the same
  // double. Each value test that comes through here checks this as well.
  EXPECT_TRUE(sameDouble(dag.value(node), dag.tValue(node)));
  return dag.value(node);
}

// The value of a piecewise node over constant arrays `xs`, `ys` at `a`.
double piecewiseOver(const std::vector<double>& xs, const std::vector<double>& ys, double a) {
  KernelDag k = makeKernel({{kind::kConstArray, 2, 0, 0},
                            {kind::kConstArray, 2, 0, 0},
                            {kind::kFloat, 2, -kInf, kInf},
                            {kind::kPiecewise, 2, -kInf, kInf, {0, 1, 2}}});
  // The breakpoints are not node values: they live in the coefficient rows of the array nodes 0
  // and 1. Only the argument, node 2, gets a value in the dag.
  setCoefficientRows(k, {xs, ys});
  Dag dag(k);
  Node& h = dag.emplaceHandler<NodePiecewise>(3);
  h.checkChildren(dag, 3);
  dag.values(2) = {a, a};
  h.init(dag, 3);
  return dag.value(3);
}

// One row of the value table. The size of args picks the shape of the dag in valueOver, so it has
// to match the number of operands the handler accepts.
struct FunctionCase {
  const char* name;
  NodeKind kind;
  HandlerFactory make;
  std::vector<double> args;
  double expected;  // NaN expects NaN; the sign of a zero counts
};

// Covers the edges of each domain as well as plain values. The expected NaN for pow(NaN, 0) and
// pow(1, NaN) differs from std::pow, which returns 1 for both, so a handler that simply forwarded
// to the library would fail here. Squares are compared with 0.1 * 0.1 bit for bit, so the rounding
// must be that of one product.
TEST(NodeMathTest, FunctionValues) {
  const FunctionCase cases[] = {
      {"sqrt(9)", kind::kDoubleSqrt, factoryOf<NodeSqrt>(), {9}, 3},
      {"sqrt(-4)", kind::kDoubleSqrt, factoryOf<NodeSqrt>(), {-4}, kNaN},
      {"sqrt(-0)", kind::kDoubleSqrt, factoryOf<NodeSqrt>(), {-0.0}, -0.0},
      {"log(0)", kind::kDoubleLog, factoryOf<NodeLog>(), {0}, -kInf},
      {"log(-1)", kind::kDoubleLog, factoryOf<NodeLog>(), {-1}, kNaN},
      {"log(1)", kind::kDoubleLog, factoryOf<NodeLog>(), {1}, 0},
      {"exp(0)", kind::kDoubleExp, factoryOf<NodeExp>(), {0}, 1},
      {"exp(+inf)", kind::kDoubleExp, factoryOf<NodeExp>(), {kInf}, kInf},
      {"exp(-inf)", kind::kDoubleExp, factoryOf<NodeExp>(), {-kInf}, 0},
      {"cos(0)", kind::kDoubleCos, factoryOf<NodeCos>(), {0}, 1},
      {"sin(-0)", kind::kDoubleSin, factoryOf<NodeSin>(), {-0.0}, -0.0},
      {"tan(0)", kind::kDoubleTan, factoryOf<NodeTan>(), {0}, 0},
      {"cos(+inf)", kind::kDoubleCos, factoryOf<NodeCos>(), {kInf}, kNaN},
      {"sqrt(NaN)", kind::kDoubleSqrt, factoryOf<NodeSqrt>(), {kNaN}, kNaN},
      {"pow(-3, 2)", kind::kDoublePow, factoryOf<NodePow>(), {-3, 2}, 9},
      {"pow(0.1, 2) squares by a product", kind::kDoublePow, factoryOf<NodePow>(), {0.1, 2}, 0.1 * 0.1},
      {"pow(NaN, 0) is undefined", kind::kDoublePow, factoryOf<NodePow>(), {kNaN, 0}, kNaN},
      {"pow(1, NaN) is undefined", kind::kDoublePow, factoryOf<NodePow>(), {1, kNaN}, kNaN},
      {"pow(NaN, 2)", kind::kDoublePow, factoryOf<NodePow>(), {kNaN, 2}, kNaN},
      {"pow(2, 10)", kind::kDoublePow, factoryOf<NodePow>(), {2, 10}, 1024},
      {"pow(-8, 1/3)", kind::kDoublePow, factoryOf<NodePow>(), {-8, 1.0 / 3}, kNaN},
      {"pow(0, -1)", kind::kDoublePow, factoryOf<NodePow>(), {0, -1}, kInf},
  };
  for (const FunctionCase& c : cases) {
    const double v = valueOver(c.kind, c.make, c.args);
    EXPECT_TRUE(sameDouble(v, c.expected)) << c.name << ": " << v;
  }
}

// The breakpoints are the pairs (xs[i], ys[i]) with xs in non-decreasing order. Two equal
// neighbours in xs make a jump.
struct PiecewiseCase {
  std::vector<double> xs;
  std::vector<double> ys;
  double a;
  double expected;
};

// Between two breakpoints the value is interpolated: at 7.5, halfway from (7, 5) to (8, 0), it is
// 2.5. Both end points belong to the domain, and anything outside it, infinity included, gives
// NaN. When several breakpoints share the argument the last one wins, even at the ends: xs {0, 1,
// 1} with ys {3, 4, 6} gives 6 at 1.
TEST(NodeMathTest, PiecewiseValues) {
  const PiecewiseCase cases[] = {
      {{0, 10}, {0, 100}, 2.5, 25},
      {{0, 10}, {0, 100}, 0, 0},
      {{0, 10}, {0, 100}, 10, 100},
      {{0, 10}, {0, 100}, -1, kNaN},
      {{0, 10}, {0, 100}, 11, kNaN},
      {{0, 10}, {0, 100}, kNaN, kNaN},
      // A jump takes the value of the right-hand piece.
      {{0, 1, 1, 2}, {0, 5, 7, 9}, 1, 7},
      {{0, 1, 1, 2}, {0, 5, 7, 9}, 0.5, 2.5},
      {{0, 1, 1, 2}, {0, 5, 7, 9}, 1.5, 8},
      {{0, 0, 1}, {3, 4, 6}, 0, 4},
      {{0, 1, 1}, {3, 4, 6}, 1, 6},
      {{-2, 0, 3, 7, 8}, {1, -1, 5, 5, 0}, 5, 5},
      {{-2, 0, 3, 7, 8}, {1, -1, 5, 5, 0}, -1, 0},
      {{-2, 0, 3, 7, 8}, {1, -1, 5, 5, 0}, 7.5, 2.5},
      {{-2, 0, 3, 7, 8}, {1, -1, 5, 5, 0}, 8, 0},
      {{0, 1}, {0, 1}, kInf, kNaN},
  };
  for (const PiecewiseCase& c : cases) {
    const double v = piecewiseOver(c.xs, c.ys, c.a);
    EXPECT_TRUE(sameDouble(v, c.expected)) << "piecewise at " << c.a << " (" << c.xs.size() << " points): " << v;
  }
}

// The kernel is held as a function, so each case builds its own KernelDag, which the loop is then
// free to fill with coefficient rows.
struct CheckCase {
  HandlerFactory make;
  std::function<KernelDag()> kernel;  // the checked node is the last one
  std::vector<std::vector<double>> coefficientRows;
  const char* message;
};

// Each case breaks one rule and keeps the others intact, so that the message can come from one
// check only. The two piecewise length cases show this: rows of 3 and 2 points fail on unequal
// length, while rows of 1 and 1 agree in length and fail on the minimum of two.
TEST(NodeMathTest, CheckChildrenMessages) {
  const NodeRow floatVar{kind::kFloat, 2, 0, 1};
  const NodeRow array{kind::kConstArray, 2, 0, 0};
  const NodeRow compact{kind::kCompactArray, 2, 0, 0};
  const NodeRow integer{kind::kInteger, 1, 0, 5};
  const NodeRow piecewise{kind::kPiecewise, 2, 0, 1, {0, 1, 2}};
  // The only row here that sets the last flag; its expected message carries the prefix
  // "Constraint:" before the operator name. It has two children so that the count check fails.
  const NodeRow sinConstraint{kind::kDoubleSin, 2, -1, 1, {0, 1}, 0, false, true};
  // clang-format off
  const CheckCase cases[] = {
      {factoryOf<NodeSqrt>(), [=] { return makeKernel({floatVar, floatVar, {kind::kDoubleSqrt, 2, 0, 9, {0, 1}}}); },
       {}, "Node double_sqrt [bounds: 0, 9] must have exactly one child."},
      {factoryOf<NodeLog>(), [=] { return makeKernel({array, {kind::kDoubleLog, 2, -1, 1, {0}}}); },
       {}, "Child of double_log [bounds: -1, 1] must have an integer or double domain."},
      {factoryOf<NodeExp>(), [=] { return makeKernel({{kind::kDoubleExp, 2, 0, 1}}); },
       {}, "Node double_exp [bounds: 0, 1] must have exactly one child."},
      {factoryOf<NodeCos>(), [=] { return makeKernel({array, {kind::kDoubleCos, 2, -1, 1, {0}}}); },
       {}, "Child of double_cos [bounds: -1, 1] must have an integer or double domain."},
      {factoryOf<NodeSin>(), [=] { return makeKernel({floatVar, floatVar, sinConstraint}); },
       {}, "Node Constraint:double_sin [bounds: -1, 1] must have exactly one child."},
      {factoryOf<NodeTan>(), [=] { return makeKernel({array, {kind::kDoubleTan, 2, -1, 1, {0}}}); },
       {}, "Child of double_tan [bounds: -1, 1] must have an integer or double domain."},
      {factoryOf<NodePow>(), [=] { return makeKernel({floatVar, {kind::kDoublePow, 2, 0, 1, {0}}}); },
       {}, "Node double_pow [bounds: 0, 1] must have exactly two children."},
      {factoryOf<NodePow>(), [=] { return makeKernel({array, floatVar, {kind::kDoublePow, 2, 0, 1, {0, 1}}}); },
       {}, "Child of double_pow [bounds: 0, 1] must have an integer or double domain."},
      {factoryOf<NodePiecewise>(), [=] { return makeKernel({array, array, {kind::kPiecewise, 2, 0, 1, {0, 1}}}); },
       {{0, 1}, {0, 1}}, "Node piecewise [bounds: 0, 1] must have exactly three children."},
      {factoryOf<NodePiecewise>(), [=] { return makeKernel({array, array, array, piecewise}); },
       {{0, 1}, {0, 1}}, "Child #3 of  piecewise [bounds: 0, 1] must have an integer or double domain."},
      {factoryOf<NodePiecewise>(), [=] { return makeKernel({floatVar, array, floatVar, piecewise}); },
       {{}, {0, 1}}, "Child #1 of piecewise [bounds: 0, 1] must be a const array."},
      {factoryOf<NodePiecewise>(), [=] { return makeKernel({array, integer, floatVar, piecewise}); },
       {{0, 1}}, "Child #2 of piecewise [bounds: 0, 1] must be a const array."},
      {factoryOf<NodePiecewise>(), [=] { return makeKernel({array, compact, floatVar, piecewise}); },
       {{0, 1, 2}, {0, 1}}, "Children #1 and #2 of piecewise [bounds: 0, 1] must be arrays of same length."},
      {factoryOf<NodePiecewise>(), [=] { return makeKernel({compact, array, floatVar, piecewise}); },
       {{4}, {5}}, "Children #1 and #2 of piecewise [bounds: 0, 1] must contain at least two elements."},
  };
  // clang-format on
  for (const CheckCase& c : cases) {
    KernelDag k = c.kernel();
    // Must precede the checks, since the length rules of the piecewise node depend on the rows.
    // Cases without rows get an empty row for each node.
    setCoefficientRows(k, c.coefficientRows);
    Dag dag(k);
    const NodeIndex node = k.nbNodes - 1;
    Node& h = c.make(dag, node);
    try {
      h.checkChildren(dag, node);
      // Reached only when checkChildren returns normally. The failure is not fatal, so the
      // remaining cases still run.
      ADD_FAILURE() << "no error, expected: " << c.message;
    } catch (const KernelError& e) {
      // Compares the whole text, so spacing, bounds and the final period are all part of what is
      // checked.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The accepting side of the checks: an integer child passes as a numeric argument, and a constant
// and a compact array can be mixed as long as both rows have the same length, here two points
// each. The piecewise children are listed as {1, 2, 0}, so the order in the child list counts and
// not the node numbers.
TEST(NodeMathTest, WellFormedChildrenPassTheChecks) {
  KernelDag k = makeKernel({{kind::kInteger, 1, 0, 9},
                            {kind::kConstArray, 2, 0, 0},
                            {kind::kCompactArray, 2, 0, 0},
                            {kind::kDoublePow, 2, 0, 1, {0, 1}},
                            {kind::kPiecewise, 2, 0, 1, {1, 2, 0}},
                            {kind::kDoubleTan, 2, 0, 1, {0}}});
  setCoefficientRows(k, {{}, {0, 1}, {3, 4}});
  Dag dag(k);
  // The exponent of a power is not checked.
  EXPECT_NO_THROW(dag.emplaceHandler<NodePow>(3).checkChildren(dag, 3));
  EXPECT_NO_THROW(dag.emplaceHandler<NodePiecewise>(4).checkChildren(dag, 4));
  EXPECT_NO_THROW(dag.emplaceHandler<NodeTan>(5).checkChildren(dag, 5));
}

// Records which visit operation ran, for which node.
struct MathVisitor final : NodeVisitor {
  std::vector<std::string> calls;
  // The parentheses matter: " " has to meet the std::string first, because name + " " would try to
  // add two character pointers and would not compile.
  void record(const char* name, NodeIndex node) { calls.push_back(name + (" " + std::to_string(node))); }
  void visit(NodeSqrt&, NodeIndex node) override { record("sqrt", node); }
  void visit(NodeLog&, NodeIndex node) override { record("log", node); }
  void visit(NodeExp&, NodeIndex node) override { record("exp", node); }
  void visit(NodeCos&, NodeIndex node) override { record("cos", node); }
  void visit(NodeSin&, NodeIndex node) override { record("sin", node); }
  void visit(NodeTan&, NodeIndex node) override { record("tan", node); }
  void visit(NodePow&, NodeIndex node) override { record("pow", node); }
  void visit(NodePiecewise&, NodeIndex node) override { record("piecewise", node); }
  // The dag of the accept test holds no node of these four classes, so their overloads record
  // nothing. A wrong dispatch to one of them would show up as a missing entry in calls.
  void visit(NodeFunArg&, NodeIndex) override {}
  void visit(NodeConstant&, NodeIndex) override {}
  void visit(NodeValueVariable&, NodeIndex) override {}
  void visit(NodeBooleanVar&, NodeIndex) override {}
};

// Calls accept through the handler stored in the dag, so the visit overload has to be picked by
// the concrete class. Each class sits at its own index, which makes the log prove both the class
// and the node passed on. The nodes have no children, which is fine here because checkChildren and
// init are not run.
TEST(NodeMathTest, AcceptCallsTheVisitOfTheConcreteClass) {
  const KernelDag k = makeKernel({{kind::kDoubleSqrt, 2, 0, 1},
                                  {kind::kDoubleLog, 2, 0, 1},
                                  {kind::kDoubleExp, 2, 0, 1},
                                  {kind::kDoubleCos, 2, 0, 1},
                                  {kind::kDoubleSin, 2, 0, 1},
                                  {kind::kDoubleTan, 2, 0, 1},
                                  {kind::kDoublePow, 2, 0, 1},
                                  {kind::kPiecewise, 2, 0, 1}});
  Dag dag(k);
  dag.emplaceHandler<NodeSqrt>(0);
  dag.emplaceHandler<NodeLog>(1);
  dag.emplaceHandler<NodeExp>(2);
  dag.emplaceHandler<NodeCos>(3);
  dag.emplaceHandler<NodeSin>(4);
  dag.emplaceHandler<NodeTan>(5);
  dag.emplaceHandler<NodePow>(6);
  dag.emplaceHandler<NodePiecewise>(7);
  MathVisitor visitor;
  for (NodeIndex i = 0; i < k.nbNodes; ++i) dag.handler(i).accept(visitor, i);
  EXPECT_EQ(visitor.calls,
            (std::vector<std::string>{"sqrt 0", "log 1", "exp 2", "cos 3", "sin 4", "tan 5", "pow 6", "piecewise 7"}));
}

// A decision leaf that reports itself for every question and records which
// question reached it: "decrease 3", "increase 3", "change 3".
class ProbeLeaf final : public NodeValue<double> {
public:
  explicit ProbeLeaf(std::vector<std::string>& asked) : asked_(&asked) {}
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  // Hands back the tentative value as it stands, so a value written by the test is kept.
  double computeTValue(Dag& dag, NodeIndex node) override { return dag.tValue(node); }
  bool findDecreasingDecision(Dag&, std::uint32_t&, NodeIndex& decision, NodeIndex node) override {
    return report("decrease", decision, node);
  }
  bool findIncreasingDecision(Dag&, std::uint32_t&, NodeIndex& decision, NodeIndex node) override {
    return report("increase", decision, node);
  }
  bool findChangingDecision(Dag&, std::uint32_t&, NodeIndex& decision, NodeIndex node) override {
    return report("change", decision, node);
  }

private:
  // Answers yes to every question, whatever the leaf's value or bounds. If a handler finds
  // nothing, it is therefore because it did not ask. The random state is not touched either, so
  // any change to it comes from the handler under test.
  bool report(const char* question, NodeIndex& decision, NodeIndex node) {
    asked_->push_back(question + (" " + std::to_string(node)));
    decision = node;
    return true;
  }
  // Not owned. The vector belongs to the test and must be alive whenever a finder is called;
  // several leaves may share it, which keeps their questions in one sequence.
  std::vector<std::string>* asked_;
};

enum class Question { Decrease, Increase, Change };

// Maps a table entry to the matching finder call. Change is handled after the switch, so that
// every path ends in a return.
bool findDecision(Node& h, Dag& dag, Question q, std::uint32_t& state, NodeIndex& decision, NodeIndex node) {
  switch (q) {
    case Question::Decrease: return h.findDecreasingDecision(dag, state, decision, node);
    case Question::Increase: return h.findIncreasingDecision(dag, state, decision, node);
    case Question::Change: break;
  }
  return h.findChangingDecision(dag, state, decision, node);
}

// The own value is given apart from the argument because the direction finders depend on it: with
// NaN there is no direction to move in.
struct UnaryFinderCase {
  const char* name;
  NodeKind kind;
  HandlerFactory make;
  Question question;
  double ownValue;
  double argument;       // committed and tentative value of the child
  const char* expected;  // the question the child got, or "" for none
};

// Sqrt, exp and log grow with their argument, so they pass the question on unchanged, while cos,
// sin and tan turn lower or raise into a plain change. An undefined node refuses both directions
// but still accepts change, which may lead it back into its domain. For log, -5 is far enough
// below zero to ask for an increase, whereas -1e-7 is treated as a plain change.
TEST(NodeMathTest, OneChildFindersAskTheArgument) {
  const UnaryFinderCase cases[] = {
      {"sqrt lower", kind::kDoubleSqrt, factoryOf<NodeSqrt>(), Question::Decrease, 2, 4, "decrease 0"},
      {"sqrt raise", kind::kDoubleSqrt, factoryOf<NodeSqrt>(), Question::Increase, 2, 4, "increase 0"},
      {"sqrt change", kind::kDoubleSqrt, factoryOf<NodeSqrt>(), Question::Change, 2, 4, "change 0"},
      {"undefined sqrt lower", kind::kDoubleSqrt, factoryOf<NodeSqrt>(), Question::Decrease, kNaN, -4, ""},
      {"undefined sqrt raise", kind::kDoubleSqrt, factoryOf<NodeSqrt>(), Question::Increase, kNaN, -4, ""},
      {"undefined sqrt change", kind::kDoubleSqrt, factoryOf<NodeSqrt>(), Question::Change, kNaN, -4, "change 0"},
      {"exp lower", kind::kDoubleExp, factoryOf<NodeExp>(), Question::Decrease, 1, 0, "decrease 0"},
      {"exp raise", kind::kDoubleExp, factoryOf<NodeExp>(), Question::Increase, 1, 0, "increase 0"},
      {"exp change", kind::kDoubleExp, factoryOf<NodeExp>(), Question::Change, 1, 0, "change 0"},
      {"log lower", kind::kDoubleLog, factoryOf<NodeLog>(), Question::Decrease, 0, 1, "decrease 0"},
      {"log raise", kind::kDoubleLog, factoryOf<NodeLog>(), Question::Increase, 0, 1, "increase 0"},
      {"undefined log lower", kind::kDoubleLog, factoryOf<NodeLog>(), Question::Decrease, kNaN, -5, ""},
      // A clearly negative argument of a log is asked to increase.
      {"log(-5) change", kind::kDoubleLog, factoryOf<NodeLog>(), Question::Change, kNaN, -5, "increase 0"},
      {"log(-1e-7) change", kind::kDoubleLog, factoryOf<NodeLog>(), Question::Change, kNaN, -0.0000001, "change 0"},
      {"log(2) change", kind::kDoubleLog, factoryOf<NodeLog>(), Question::Change, 0.7, 2, "change 0"},
      {"log(NaN) change", kind::kDoubleLog, factoryOf<NodeLog>(), Question::Change, kNaN, kNaN, "change 0"},
      {"cos lower", kind::kDoubleCos, factoryOf<NodeCos>(), Question::Decrease, 1, 0, "change 0"},
      {"cos raise", kind::kDoubleCos, factoryOf<NodeCos>(), Question::Increase, 1, 0, "change 0"},
      {"sin lower", kind::kDoubleSin, factoryOf<NodeSin>(), Question::Decrease, 0, 0, "change 0"},
      {"sin change", kind::kDoubleSin, factoryOf<NodeSin>(), Question::Change, 0, 0, "change 0"},
      {"undefined sin raise", kind::kDoubleSin, factoryOf<NodeSin>(), Question::Increase, kNaN, kInf, ""},
      {"tan raise", kind::kDoubleTan, factoryOf<NodeTan>(), Question::Increase, 0, 0, "change 0"},
      {"undefined tan lower", kind::kDoubleTan, factoryOf<NodeTan>(), Question::Decrease, kNaN, kInf, ""},
      {"undefined tan change", kind::kDoubleTan, factoryOf<NodeTan>(), Question::Change, kNaN, kInf, "change 0"},
  };
  for (const UnaryFinderCase& c : cases) {
    const KernelDag k = makeKernel({{kind::kInteger, 1, -10, 10}, {c.kind, 2, -kInf, kInf, {0}}});
    Dag dag(k);
    std::vector<std::string> asked;
    dag.emplaceHandler<ProbeLeaf>(0, asked);
    Node& h = c.make(dag, 1);
    dag.values(0) = {c.argument, c.argument};
    dag.values(1) = {c.ownValue, c.ownValue};
    std::uint32_t state = 12345;
    // No node has index 99, so finding it unchanged afterwards shows that a failed search left
    // decision alone.
    NodeIndex decision = 99;
    const bool found = findDecision(h, dag, c.question, state, decision, 1);
    const bool expectFound = *c.expected != '\0';
    EXPECT_EQ(found, expectFound) << c.name;
    EXPECT_EQ(decision, expectFound ? 0u : 99u) << c.name;
    EXPECT_EQ(asked, expectFound ? std::vector<std::string>{c.expected} : std::vector<std::string>{}) << c.name;
    // With a single child there is nothing to choose between, so these finders must leave the
    // random sequence as it was.
    EXPECT_EQ(state, 12345u) << c.name << ": no random step";
  }
}

// A random state whose next step has the wanted top bit.
std::uint32_t stateDrawing(bool bit) {
  // Tries 0, 1, 2 and so on, and returns the first seed that fits. It works out the generator's
  // next step by formula and does not draw, so the returned state is still the one before the
  // step.
  std::uint32_t seed = 0;
  while (((seed * RandomGenerator::kMultiplier + RandomGenerator::kIncrement) >> 31) != (bit ? 1u : 0u)) ++seed;
  return seed;
}

// The bounds are part of the case because a child that already sits at the bound in the wanted
// direction cannot be asked to move further.
struct PowFinderCase {
  const char* name;
  Question question;
  bool bit;
  double base;
  double baseLo, baseHi;
  double exponent;
  double exponentLo, exponentHi;
  const char* expected;  // "" for none; base is node 0, exponent node 1
};

// For lower and raise, bit 1 tries the exponent and bit 0 the base. The exponent's direction
// depends on the base: to lower 2^3 the exponent goes down, but with a base below 1 it goes up. An
// exponent stuck at its bound falls back to the base, while a stuck base does not fall back to the
// exponent. For change the roles swap: bit 1 takes the base, or the exponent if the base is fixed,
// and bit 0 takes only the exponent.
TEST(NodeMathTest, PowerFindersMoveExponentOrBaseByARandomBit) {
  const PowFinderCase cases[] = {
      {"bit 1, base >= 1: lower exponent", Question::Decrease, true, 2, -5, 5, 3, 0, 5, "decrease 1"},
      {"bit 1, base >= 1, exponent at its bottom", Question::Decrease, true, 2, -5, 5, 0, 0, 5, "decrease 0"},
      {"bit 1, base < 1: raise exponent", Question::Decrease, true, 0, -5, 5, 3, 0, 5, "increase 1"},
      {"bit 1, base < 1, exponent at its top", Question::Decrease, true, 0, -5, 5, 5, 0, 5, "decrease 0"},
      {"bit 0: lower base", Question::Decrease, false, 2, -5, 5, 3, 0, 5, "decrease 0"},
      {"bit 0, base at its bottom", Question::Decrease, false, -5, -5, 5, 3, 0, 5, ""},
      {"bit 1, base >= 1: raise exponent", Question::Increase, true, 2, -5, 5, 3, 0, 5, "increase 1"},
      {"bit 1, base < 1: lower exponent", Question::Increase, true, 0, -5, 5, 3, 0, 5, "decrease 1"},
      {"bit 1, base < 1, exponent at its bottom", Question::Increase, true, 0, -5, 5, 0, 0, 5, "increase 0"},
      {"bit 0: raise base", Question::Increase, false, 2, -5, 5, 3, 0, 5, "increase 0"},
      {"bit 0, base at its top", Question::Increase, false, 5, -5, 5, 3, 0, 5, ""},
      {"bit 1: change base", Question::Change, true, 2, -5, 5, 3, 0, 5, "change 0"},
      {"bit 1, fixed base: change exponent", Question::Change, true, 2, 2, 2, 3, 0, 5, "change 1"},
      {"bit 0: change exponent", Question::Change, false, 2, -5, 5, 3, 0, 5, "change 1"},
      {"bit 0, fixed exponent", Question::Change, false, 2, -5, 5, 3, 3, 3, ""},
  };
  for (const PowFinderCase& c : cases) {
    const KernelDag k = makeKernel({{kind::kInteger, 1, c.baseLo, c.baseHi},
                                    {kind::kInteger, 1, c.exponentLo, c.exponentHi},
                                    {kind::kDoublePow, 2, -kInf, kInf, {0, 1}}});
    Dag dag(k);
    std::vector<std::string> asked;
    dag.emplaceHandler<ProbeLeaf>(0, asked);
    dag.emplaceHandler<ProbeLeaf>(1, asked);
    Node& h = dag.emplaceHandler<NodePow>(2);
    dag.values(0) = {c.base, c.base};
    dag.values(1) = {c.exponent, c.exponent};
    // Gives the node a defined value, such as 8 for 2^3 or -125 for (-5)^3. Without it the
    // direction finders could take the node for undefined and stop before they draw.
    h.init(dag, 2);
    const std::uint32_t start = stateDrawing(c.bit);
    std::uint32_t state = start;
    NodeIndex decision = 99;
    const bool expectFound = *c.expected != '\0';
    EXPECT_EQ(findDecision(h, dag, c.question, state, decision, 2), expectFound) << c.name;
    EXPECT_EQ(asked, expectFound ? std::vector<std::string>{c.expected} : std::vector<std::string>{}) << c.name;
    // Exactly one step is taken even when nothing is found, for instance with bit 0 and the base
    // at its bottom.
    EXPECT_EQ(state, start * RandomGenerator::kMultiplier + RandomGenerator::kIncrement) << c.name << ": one step";
  }
}

// The operands alone would give pow(0, -1), which is infinite and not NaN. The NaN is written into
// the node itself, so the finders must go by the stored value and give up before they use the
// random state. Change is not asked here, since only the two directions are refused.
TEST(NodeMathTest, UndefinedPowerFindsNoDirectionWithoutDrawing) {
  const KernelDag k =
      makeKernel({{kind::kInteger, 1, -5, 5}, {kind::kInteger, 1, -5, 5}, {kind::kDoublePow, 2, -kInf, kInf, {0, 1}}});
  Dag dag(k);
  std::vector<std::string> asked;
  dag.emplaceHandler<ProbeLeaf>(0, asked);
  dag.emplaceHandler<ProbeLeaf>(1, asked);
  Node& h = dag.emplaceHandler<NodePow>(2);
  dag.values(0) = {0, 0};
  dag.values(1) = {-1, -1};
  dag.values(2) = {kNaN, kNaN};  // the committed value is undefined
  for (const Question q : {Question::Decrease, Question::Increase}) {
    std::uint32_t state = 7;
    NodeIndex decision = 99;
    EXPECT_FALSE(findDecision(h, dag, q, state, decision, 2));
    EXPECT_EQ(state, 7u);
  }
  EXPECT_TRUE(asked.empty());
}

// A move re-evaluates the node from its child's tentative value and leaves
// the committed value until commit.
TEST(NodeMathTest, EvaluateFollowsTheTentativeValueOfTheChild) {
  const KernelDag k = makeKernel({{kind::kFloat, 2, -kInf, kInf}, {kind::kDoubleExp, 2, 0, kInf, {0}}});
  Dag dag(k);
  Node& h = dag.emplaceHandler<NodeExp>(1);
  dag.values(0) = {0, 0};
  h.init(dag, 1);
  // Only the tentative value moves, as during a move; the committed 0 of the child stays. The node
  // must then hold exp(0) = 1 as committed and exp(1) as tentative value until commit.
  dag.values(0).tValue = 1;
  h.evaluate(dag, 1);
  EXPECT_EQ(dag.value(1), 1);
  EXPECT_EQ(dag.tValue(1), std::exp(1.0));
  h.commit(dag, 1);
  EXPECT_EQ(dag.value(1), std::exp(1.0));
}

// Evaluation runs in the inner loop of the search: it allocates nothing,
// the piecewise node reading its breakpoints in place.
TEST(NodeMathTest, EvaluationAllocatesNothing) {
  KernelDag k = makeKernel({{kind::kFloat, 2, -kInf, kInf},
                            {kind::kFloat, 2, -kInf, kInf},
                            {kind::kConstArray, 2, 0, 0},
                            {kind::kConstArray, 2, 0, 0},
                            {kind::kDoubleSqrt, 2, -kInf, kInf, {0}},
                            {kind::kDoubleLog, 2, -kInf, kInf, {0}},
                            {kind::kDoubleExp, 2, -kInf, kInf, {0}},
                            {kind::kDoubleCos, 2, -kInf, kInf, {0}},
                            {kind::kDoubleSin, 2, -kInf, kInf, {0}},
                            {kind::kDoubleTan, 2, -kInf, kInf, {0}},
                            {kind::kDoublePow, 2, -kInf, kInf, {0, 1}},
                            {kind::kPiecewise, 2, -kInf, kInf, {2, 3, 0}}});
  // Nodes 0 and 1 are the numeric operands and have empty rows; nodes 2 and 3 carry the seven xs
  // and ys of the piecewise node.
  setCoefficientRows(k, {{}, {}, {0, 1, 2, 4, 8, 16, 32}, {1, 2, 3, 4, 5, 6, 7}});
  Dag dag(k);
  dag.emplaceHandler<NodeSqrt>(4);
  dag.emplaceHandler<NodeLog>(5);
  dag.emplaceHandler<NodeExp>(6);
  dag.emplaceHandler<NodeCos>(7);
  dag.emplaceHandler<NodeSin>(8);
  dag.emplaceHandler<NodeTan>(9);
  dag.emplaceHandler<NodePow>(10);
  dag.emplaceHandler<NodePiecewise>(11);
  dag.values(0) = {3, 3};
  dag.values(1) = {2.5, 2.5};
  // Starts at 4 because the operands and arrays before it have no handler.
  for (NodeIndex i = 4; i < k.nbNodes; ++i) dag.handler(i).init(dag, i);
  // Taken after the handlers are built and initialised, so that whatever the setup allocates is
  // not counted.
  const std::uint64_t before = testing_alloc::allocationCount();
  dag.values(0).tValue = 5;
  dag.values(1).tValue = 2;
  // Runs through both ways a move can end. The rollback concerns only the handler's own node, so
  // the operands keep their tentative 5 and 2, and the second evaluation gives the same result
  // again for commit to keep.
  for (NodeIndex i = 4; i < k.nbNodes; ++i) {
    dag.handler(i).evaluate(dag, i);
    dag.handler(i).rollback(dag, i);
    dag.handler(i).evaluate(dag, i);
    dag.handler(i).commit(dag, i);
  }
  EXPECT_EQ(testing_alloc::allocationCount(), before);
  // Shows that the counted loop did real work: the power went from 3^2.5 to 5^2.
  EXPECT_EQ(dag.value(10), 25);
  // The argument 5 lies a quarter of the way from 4 to 8, so the value is 4 + 0.25.
  EXPECT_EQ(dag.value(11), 4.25);  // between (4, 4) and (8, 5)
}

// The model's evaluator is the reference: on the same operand values each
// handler gives the same double, bit for bit. NaN operands stay out: the
// model's power lets an undefined operand win where the kernel follows the
// C library (pow(NaN, 0) is 1).
class ModelOracle {
public:
  // The fixed seed makes the engine's sequence repeatable. The standard leaves the distributions'
  // algorithms open, so another standard library may draw other operands.
  explicit ModelOracle(std::uint32_t seed) : rng_(seed) {}

  double operand() {
    static constexpr double kSpecial[] = {0.0, -0.0, 1.0, -1.0, 2.0, 0.5, kInf, -kInf, 1e300, -1e-300};
    // One draw in six takes a special value, one a wide range and one a small whole number; the
    // other half falls between -10 and 10. The whole numbers matter for pow, where a negative base
    // has a finite result only with an integral exponent, and the special values bring in signed
    // zeros, infinities and overflow.
    switch (std::uniform_int_distribution<int>(0, 5)(rng_)) {
      case 0: return kSpecial[std::uniform_int_distribution<std::size_t>(0, std::size(kSpecial) - 1)(rng_)];
      case 1: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
      case 2: return static_cast<double>(std::uniform_int_distribution<int>(-5, 5)(rng_));
      default: return std::uniform_real_distribution<double>(-10, 10)(rng_);
    }
  }

  std::mt19937& rng() { return rng_; }

private:
  std::mt19937 rng_;
};

// The code builds the expression in the model, while kind and make build the kernel node, so both
// sides must name the same function. The arity is 1 or 2, as valueOver requires.
struct OracleFunction {
  const char* name;
  std::uint8_t code;
  NodeKind kind;
  HandlerFactory make;
  std::uint32_t arity;
};

std::string describeArgs(const std::vector<double>& args) {
  std::ostringstream os;
  // Seventeen significant digits are enough to restore any double exactly, so a failing case can
  // be replayed from the message.
  os.precision(17);
  for (std::size_t i = 0; i < args.size(); ++i) os << (i ? ", " : "") << args[i];
  return os.str();
}

TEST(NodeMathTest, FunctionsAgreeWithTheModelEvaluator) {
  const OracleFunction functions[] = {
      {"sqrt", op::kSqrt, kind::kDoubleSqrt, factoryOf<NodeSqrt>(), 1},
      {"log", op::kLog, kind::kDoubleLog, factoryOf<NodeLog>(), 1},
      {"exp", op::kExp, kind::kDoubleExp, factoryOf<NodeExp>(), 1},
      {"cos", op::kCos, kind::kDoubleCos, factoryOf<NodeCos>(), 1},
      {"sin", op::kSin, kind::kDoubleSin, factoryOf<NodeSin>(), 1},
      {"tan", op::kTan, kind::kDoubleTan, factoryOf<NodeTan>(), 1},
      {"pow", op::kPow, kind::kDoublePow, factoryOf<NodePow>(), 2},
  };
  constexpr int kInstances = 200;
  ModelOracle oracle(17);
  for (const OracleFunction& f : functions) {
    // All operands are drawn before anything is built, so the model and the kernel are given the
    // very same doubles.
    std::vector<std::vector<double>> instances(kInstances);
    for (auto& args : instances) {
      for (std::uint32_t i = 0; i < f.arity; ++i) args.push_back(oracle.operand());
    }
    EvaluationTestModel t;
    std::vector<std::uint32_t> exprs;
    for (const auto& args : instances) {
      std::vector<std::uint32_t> operands;
      for (double a : args) operands.push_back(t.real(a));
      exprs.push_back(t.node(f.code, operands));
    }
    // All expressions are added before the model is closed; the solution returned by close then
    // supplies the reference values.
    BSolution& s = t.close();
    for (int i = 0; i < kInstances; ++i) {
      const double expected = s.doubleValue(exprs[i]);
      const double v = valueOver(f.kind, f.make, instances[i]);
      // Stops at the first mismatch, since one replayable case says enough and hundreds more would
      // bury it.
      ASSERT_TRUE(sameDouble(v, expected))
          << f.name << "(" << describeArgs(instances[i]) << "): kernel " << v << ", model " << expected;
    }
  }
}

TEST(NodeMathTest, PiecewiseAgreesWithTheModelEvaluator) {
  constexpr int kInstances = 300;
  ModelOracle oracle(23);
  // A reference to the oracle's own engine, so all draws of this test come from one seeded
  // sequence.
  std::mt19937& rng = oracle.rng();
  struct Instance {
    std::vector<double> xs;
    std::vector<double> ys;
    double a;
  };
  std::vector<Instance> instances;
  for (int i = 0; i < kInstances; ++i) {
    Instance in;
    // At least two points, since checkChildren rejects a shorter array.
    const int n = std::uniform_int_distribution<int>(2, 9)(rng);
    double x = std::uniform_real_distribution<double>(-10, 10)(rng);
    for (int k = 0; k < n; ++k) {
      // Some neighbours are equal: the function jumps there.
      if (k > 0 && std::uniform_int_distribution<int>(0, 4)(rng) != 0) {
        // The step is never negative, which keeps xs in non-decreasing order. It is skipped for
        // one later point in five, and that point then repeats the x before it.
        x += std::uniform_real_distribution<double>(0.01, 5)(rng);
      }
      in.xs.push_back(x);
      in.ys.push_back(std::uniform_real_distribution<double>(-100, 100)(rng));
    }
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
      // Copies the breakpoint, so the argument equals it exactly. A random real would almost never
      // hit one, and the choice of piece at a jump would go untested.
      in.a = in.xs[std::uniform_int_distribution<int>(0, n - 1)(rng)];  // on a breakpoint
    } else {
      // Reaches 1 past both ends, so some arguments fall outside the domain, where the result is
      // undefined. The margin also keeps the range from being empty when all xs are equal.
      in.a = std::uniform_real_distribution<double>(in.xs.front() - 1, in.xs.back() + 1)(rng);
    }
    instances.push_back(std::move(in));
  }
  EvaluationTestModel t;
  std::vector<std::uint32_t> exprs;
  for (const Instance& in : instances) {
    exprs.push_back(t.node(op::kPiecewise, {t.doubleArray(in.xs), t.doubleArray(in.ys), t.real(in.a)}));
  }
  BSolution& s = t.close();
  for (int i = 0; i < kInstances; ++i) {
    const Instance& in = instances[i];
    const double expected = s.doubleValue(exprs[i]);
    const double v = piecewiseOver(in.xs, in.ys, in.a);
    // Prints both arrays and the argument in full, because a mismatch may hinge on the last bit of
    // a breakpoint.
    ASSERT_TRUE(sameDouble(v, expected)) << "piecewise xs [" << describeArgs(in.xs) << "] ys [" << describeArgs(in.ys)
                                         << "] at " << describeArgs({in.a}) << ": kernel " << v << ", model "
                                         << expected;
  }
}

}  // namespace
}  // namespace vorlan
