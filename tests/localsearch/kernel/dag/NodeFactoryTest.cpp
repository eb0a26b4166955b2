/*
 * Builds tiny kernels around one node of a chosen kind and checks which handler class createNode
 * installs for it. Cases go through kernelOf, which lays out constant operands first and the node
 * under test after them, so that node's index equals its operand count. The first test also
 * initialises the handlers in index order and compares the computed value, while the later ones
 * stop at the class. The last test expects a KernelError with an exact text for kinds that are
 * refused.
 */
#include "localsearch/kernel/dag/NodeFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/scalar/NodeArithmetic.h"
#include "localsearch/kernel/scalar/NodeBooleanVar.h"
#include "localsearch/kernel/arrays/NodeCompactArrayAggregate.h"
#include "localsearch/kernel/scalar/NodeComparison.h"
#include "localsearch/kernel/scalar/NodeConstant.h"
#include "localsearch/kernel/intervals/NodeCumul.h"
#include "localsearch/kernel/functions/NodeFunArg.h"
#include "localsearch/kernel/functions/NodeFunHull.h"
#include "localsearch/kernel/functions/NodeFunCumulative.h"
#include "localsearch/kernel/functions/NodeFunState.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/intervals/NodeIntervalReaders.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/collections/NodeListAdjSum.h"
#include "localsearch/kernel/scalar/NodeMath.h"
#include "localsearch/kernel/scalar/NodeValueVariable.h"
#include "localsearch/nary/NodeAndOr.h"
#include "localsearch/nary/NodeDoubleScalarSumTemplate.h"
#include "localsearch/nary/NodeHullTemplate.h"
#include "localsearch/nary/NodeProduct.h"
#include "localsearch/nary/NodeScalarMinMaxTemplate.h"
#include "localsearch/nary/NodeScalarSumTemplate.h"
#include "localsearch/nary/NodeXorTemplate.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_factory_test {

// Serves both as the default bounds of a case and, with the fitting sign, as the start constant of
// the min and max rows.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// The cast works on a pointer, so a mismatch gives null instead of throwing std::bad_cast. A class
// derived from Handler passes too. Template arguments count: a NodeEq<double> is not a NodeEq<long
// long>, which is how the table tells the integer comparisons from the floating-point ones.
template <class Handler>
bool isA(Node& node) {
  return dynamic_cast<Handler*>(&node) != nullptr;
}

// One node of `kind` over constant children holding `operands` (of
// `operandType`); a leaf has bounds [lo, hi] and the extra word `constant`.
struct Case {
  const char* name;
  NodeKind kind;
  std::uint8_t valueType;
  // Type of the constant children, kept apart from valueType because the two can differ: a
  // comparison is boolean over integers, and double_ceil is an integer over a float.
  std::uint8_t operandType;
  std::vector<double> operands;
  // Points to an isA instantiation, so that one table can hold checks for unrelated classes.
  // kernelOf does not read it, hence the tests that check the class themselves pass nullptr.
  bool (*hasHandlerClass)(Node&);
  // Compared with exact equality, so the rows use operands whose results are exact, such as 7 / 2
  // = 3.5 or exp(0) = 1.
  double expected;
  // The members from here on have defaults. Rows are initialised by position, so one that needs
  // `constant` must first spell out the coefficients, lo and hi.
  std::vector<double> coefficients = {};
  double lo = -kInf;
  double hi = kInf;
  // The min, max and product rows pass the value that leaves their result unchanged (infinity,
  // -infinity and 1); the sum rows keep 0.
  double constant = 0;
};

// The operands first, the node under test last.
KernelDag kernelOf(const Case& c) {
  KernelDagBuilder b;
  // Appends one entry to each of the parallel per-node columns below. They must grow together,
  // since a node is the same index in all of them. Children and coefficients start empty and are
  // filled once the node exists.
  auto add = [&b](NodeKind kind, std::uint8_t type, double lo, double hi, double constant) {
    b.kinds.push_back(kind);
    b.valueTypes.push_back(type);
    b.lowerBounds.push_back(lo);
    b.upperBounds.push_back(hi);
    b.children.emplace_back();
    b.coefficients.emplace_back();
    b.constantValues.push_back(constant);
    b.changedBits.push_back(0);
    b.keepMarks.push_back(0);
  };
  // A constant carries its value three times: as lower bound, as upper bound and as the constant
  // word.
  for (double x : c.operands) add(kind::kConstant, c.operandType, x, x, x);
  add(c.kind, c.valueType, c.lo, c.hi, c.constant);
  // Runs after the last add, so back() is the node under test. The children keep the operand
  // order, which matters for kinds that are not symmetric: geq over {2, 3} asks whether 2 >= 3 and
  // expects 0.
  for (NodeIndex i = 0; i < c.operands.size(); ++i) b.children.back().push_back(i);
  for (double x : c.coefficients) b.coefficients.back().push_back(x);
  // Sized once at the end, when the number of nodes is known: operands plus one.
  b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
  return KernelDag(std::move(b));
}

// Built on the first call and kept until the program ends, so the returned reference stays valid
// for the caller's loop.
const std::vector<Case>& supportedCases() {
  // Some rows worked out: scalar_sum over {3, 4} with {2, -1} is 6 - 4 = 2, and its float twin is
  // 2 * 0.5 - 5 * 0.25 = -0.25. With {-1, 2} over {3, 2} the terms are -3 and 4, giving 4 for
  // scalar_max and -3 for scalar_min. double_round takes 2.5 to 3, which rounding halves to even
  // would not. xor over three ones is 1, the parity. kSum and kProduct appear twice because the
  // value type decides between the integer and the double class.
  static const std::vector<Case> cases = {
      {"boolean", kind::kBoolean, kBool, kBool, {}, isA<NodeBooleanVar>, 1, {}, 1, 1},
      {"integer", kind::kInteger, kInt, kInt, {}, isA<NodeValueVariable>, 4, {}, 4, 4},
      {"float", kind::kFloat, kFloat, kFloat, {}, isA<NodeValueVariable>, 2.5, {}, 2.5, 2.5},
      {"constant", kind::kConstant, kFloat, kFloat, {}, isA<NodeConstant>, 7.5, {}, 7.5, 7.5, 7.5},
      {"fun_arg", kind::kFunArg, kInt, kInt, {}, isA<NodeFunArg>, 0},
      {"eq", kind::kEq, kBool, kInt, {3, 3}, isA<NodeEq<long long>>, 1, {}, 0, 1},
      {"geq", kind::kGeq, kBool, kInt, {2, 3}, isA<NodeGeq<long long>>, 0, {}, 0, 1},
      {"gt", kind::kGt, kBool, kInt, {4, 3}, isA<NodeGt<long long>>, 1, {}, 0, 1},
      {"leq", kind::kLeq, kBool, kInt, {2, 3}, isA<NodeLeq<long long>>, 1, {}, 0, 1},
      {"lt", kind::kLt, kBool, kInt, {3, 3}, isA<NodeLt<long long>>, 0, {}, 0, 1},
      {"neq", kind::kNeq, kBool, kInt, {2, 3}, isA<NodeNeq<long long>>, 1, {}, 0, 1},
      {"double_eq", kind::kDoubleEq, kBool, kFloat, {2.5, 2.5}, isA<NodeEq<double>>, 1, {}, 0, 1},
      {"double_geq", kind::kDoubleGeq, kBool, kFloat, {2.5, 3.5}, isA<NodeGeq<double>>, 0, {}, 0, 1},
      {"double_gt", kind::kDoubleGt, kBool, kFloat, {4.5, 3.5}, isA<NodeGt<double>>, 1, {}, 0, 1},
      {"double_leq", kind::kDoubleLeq, kBool, kFloat, {2.5, 3.5}, isA<NodeLeq<double>>, 1, {}, 0, 1},
      {"double_lt", kind::kDoubleLt, kBool, kFloat, {3.5, 3.5}, isA<NodeLt<double>>, 0, {}, 0, 1},
      {"double_neq", kind::kDoubleNeq, kBool, kFloat, {2.5, 3.5}, isA<NodeNeq<double>>, 1, {}, 0, 1},
      {"abs", kind::kAbs, kInt, kInt, {-3}, isA<NodeAbs>, 3},
      {"distance", kind::kDistance, kInt, kInt, {2, 7}, isA<NodeDistance>, 5},
      {"if", kind::kIf, kInt, kInt, {1, 4, 9}, isA<NodeIf>, 4},
      {"modulo", kind::kModulo, kInt, kInt, {7, 3}, isA<NodeModulo>, 1},
      {"not", kind::kNot, kBool, kBool, {0}, isA<NodeNot>, 1, {}, 0, 1},
      {"double_divide", kind::kDoubleDivide, kFloat, kFloat, {7, 2}, isA<NodeDivide>, 3.5},
      {"double_ceil", kind::kDoubleCeil, kInt, kFloat, {2.2}, isA<NodeCeil>, 3},
      {"double_floor", kind::kDoubleFloor, kInt, kFloat, {2.7}, isA<NodeFloor>, 2},
      {"double_round", kind::kDoubleRound, kInt, kFloat, {2.5}, isA<NodeRound>, 3},
      {"double_sqrt", kind::kDoubleSqrt, kFloat, kFloat, {9}, isA<NodeSqrt>, 3},
      {"double_log", kind::kDoubleLog, kFloat, kFloat, {1}, isA<NodeLog>, 0},
      {"double_exp", kind::kDoubleExp, kFloat, kFloat, {0}, isA<NodeExp>, 1},
      {"double_pow", kind::kDoublePow, kFloat, kFloat, {2, 3}, isA<NodePow>, 8},
      {"double_cos", kind::kDoubleCos, kFloat, kFloat, {0}, isA<NodeCos>, 1},
      {"double_sin", kind::kDoubleSin, kFloat, kFloat, {0}, isA<NodeSin>, 0},
      {"double_tan", kind::kDoubleTan, kFloat, kFloat, {0}, isA<NodeTan>, 0},
      {"sum", kind::kSum, kInt, kInt, {2, 3}, isA<NodeScalarSum>, 5},
      {"float sum", kind::kSum, kFloat, kFloat, {0.5, 0.25}, isA<NodeDoubleScalarSum>, 0.75},
      {"scalar_sum", kind::kScalarSum, kInt, kInt, {3, 4}, isA<NodeScalarSum>, 2, {2, -1}},
      {"float scalar_sum", kind::kScalarSum, kFloat, kFloat, {0.5, 0.25}, isA<NodeDoubleScalarSum>, -0.25, {2, -5}},
      {"and", kind::kAnd, kBool, kBool, {1, 0}, isA<NodeAnd>, 0, {}, 0, 1},
      {"or", kind::kOr, kBool, kBool, {0, 1}, isA<NodeOr>, 1, {}, 0, 1},
      {"min", kind::kMin, kInt, kInt, {3, 2}, isA<NodeScalarMin>, 2, {}, -kInf, kInf, kInf},
      {"max", kind::kMax, kInt, kInt, {3, 2}, isA<NodeScalarMax>, 3, {}, -kInf, kInf, -kInf},
      {"product", kind::kProduct, kInt, kInt, {3, 4}, isA<NodeProduct>, 12, {}, -kInf, kInf, 1},
      {"float product", kind::kProduct, kFloat, kFloat, {0.5, 3}, isA<NodeDoubleProduct>, 1.5, {}, -kInf, kInf, 1},
      {"xor", kind::kXor, kBool, kBool, {1, 1, 1}, isA<NodeXor>, 1, {}, 0, 1},
      {"scalar_max", kind::kScalarMax, kInt, kInt, {3, 2}, isA<NodeScalarMax>, 4, {-1, 2}, -kInf, kInf, -kInf},
      {"scalar_min", kind::kScalarMin, kFloat, kFloat, {3, 2}, isA<NodeScalarMin>, -3, {-1, 2}, -kInf, kInf,
       kInf},
  };
  return cases;
}

TEST(NodeFactoryTest, EachSupportedKindGetsItsHandlerWhichComputesItsValue) {
  for (const Case& c : supportedCases()) {
    SCOPED_TRACE(c.name);
    const KernelDag kernel = kernelOf(c);
    Dag dag(kernel);
    // Operands have lower indices than the node that reads them, so going upwards initialises the
    // children before their parent.
    for (NodeIndex i = 0; i < kernel.nbNodes; ++i) {
      Node& handler = createNode(dag, i);
      // createNode must return the very object that the dag stores at that index, not a copy.
      EXPECT_EQ(&dag.handler(i), &handler);
      handler.init(dag, i);
    }
    // For a leaf there are no operands, so this is node 0.
    const NodeIndex node = kernel.nbNodes - 1;
    EXPECT_TRUE(c.hasHandlerClass(dag.handler(node)));
    EXPECT_EQ(dag.value(node), c.expected);
  }
}

TEST(NodeFactoryTest, PiecewiseGetsItsHandler) {
  // Its operands are constant arrays, which this kernel serves with no
  // handler yet: only the class is checked.
  const KernelDag kernel = kernelOf({"piecewise", kind::kPiecewise, kFloat, kFloat, {}, nullptr, 0});
  Dag dag(kernel);
  // The case has no operands, so the node under test is node 0. It is created but not initialised,
  // which is why the missing array child does no harm here.
  EXPECT_TRUE(isA<NodePiecewise>(createNode(dag, 0)));
}

TEST(NodeFactoryTest, RangesFunctionsCallsIntervalCallsAndAdjacentSumsGetTheirHandlers) {
  // Their values need well-formed children (see their own tests): only the
  // classes are checked.
  const std::pair<NodeKind, bool (*)(Node&)> cases[] = {
      {kind::kRange, isA<NodeRange>},
      {kind::kIntervalFunCall, isA<NodeIntervalFunCall>},
      {kind::kFunction, isA<NodeFunction>},
      {kind::kScalarFunCall, isA<NodeFunCall>},
      {kind::kListAdjSum, isA<NodeListAdjSum>},
  };
  // The two constants take indices 0 and 1, so the node under test is node 2. Handlers for the
  // constants are not created, since picking the class does not need them here.
  for (const auto& [k, hasHandlerClass] : cases) {
    const KernelDag kernel = kernelOf({"function family", k, kFloat, kInt, {1, 2}, nullptr, 0});
    Dag dag(kernel);
    EXPECT_TRUE(hasHandlerClass(createNode(dag, 2))) << kernelKindName(k);
    // The query by kind has to agree with what createNode just did.
    EXPECT_TRUE(hasNodeHandler(k));
  }
}

TEST(NodeFactoryTest, IntervalKindsGetTheirHandlers) {
  // Only the classes are checked (see the interval tests for the values).
  // Interval decisions have a handler but no moves: the task's support
  // check must keep refusing them.
  struct Case {
    NodeKind kind;
    bool (*hasHandlerClass)(Node&);
    bool supported;
  };
  const Case cases[] = {
      {kind::kInterval, isA<NodeIntervalVar>, true},
      {kind::kStart, isA<NodeStart>, true},
      {kind::kEnd, isA<NodeEnd>, true},
      {kind::kLength, isA<NodeLength>, true},
      {kind::kPresence, isA<NodePresence>, true},
      {kind::kBefore, isA<NodeBefore>, true},
      {kind::kIntervalEq, isA<NodeIntervalEq>, true},
      {kind::kIntervalContains, isA<NodeIntervalContains>, true},
      {kind::kAtInterval, isA<NodeAtInterval>, true},
      {kind::kIntervalFunction, isA<NodeIntervalFunction>, true},
      {kind::kIntervalIntersection, isA<NodeBinaryIntervalIntersection>, true},  // of two children
      {kind::kHull, isA<NodeHull>, true},
      {kind::kFunHull, isA<NodeFunHull>, true},
  };
  for (const Case& c : cases) {
    const KernelDag kernel = kernelOf({"interval family", c.kind, kInt, kInt, {1, 2}, nullptr, 0});
    Dag dag(kernel);
    EXPECT_TRUE(c.hasHandlerClass(createNode(dag, 2))) << kernelKindName(c.kind);
    // Compared with a column of the table instead of plain true, so that a row can state the
    // expected answer for its kind.
    EXPECT_EQ(hasNodeHandler(c.kind), c.supported) << kernelKindName(c.kind);
  }
  // Other child counts take the templates over the subset their count selects.
  const KernelDag kernel = kernelOf({"intersection", kind::kIntervalIntersection, kInt, kInt, {1, 2, 3}, nullptr, 0});
  Dag dag(kernel);
  EXPECT_TRUE(isA<NodeIntervalIntersectionTemplate<SubsetMask<unsigned char>>>(createNode(dag, 3)));
}

TEST(NodeFactoryTest, WindowCumulAndProfileKindsGetTheirHandlers) {
  struct Case {
    NodeKind kind;
    bool (*hasHandlerClass)(Node&);
  };
  const Case cases[] = {
      {kind::kCompactArraySum, isA<NodeCompactArraySum>}, {kind::kCompactArrayMin, isA<NodeCompactArrayMin>},
      {kind::kCompactArrayMax, isA<NodeCompactArrayMax>}, {kind::kCompactArrayAnd, isA<NodeCompactArrayAnd>},
      {kind::kCompactArrayOr, isA<NodeCompactArrayOr>},   {kind::kIntCumul, isA<NodeIntCumul>},
      {kind::kIntervalCumul, isA<NodeIntervalCumul>},     {kind::kStepCumul, isA<NodeStepCumul>},
      {kind::kFunCumulative, isA<NodeFunCumulative>},     {kind::kFunState, isA<NodeFunState>},
  };
  for (const Case& c : cases) {
    // All kinds share the same two constant children, which suits a check of the class alone; none
    // of these nodes is initialised or evaluated.
    const KernelDag kernel = kernelOf({"profile family", c.kind, kInt, kInt, {1, 2}, nullptr, 0});
    Dag dag(kernel);
    EXPECT_TRUE(c.hasHandlerClass(createNode(dag, 2))) << kernelKindName(c.kind);
    EXPECT_TRUE(hasNodeHandler(c.kind)) << kernelKindName(c.kind);
  }
}

TEST(NodeFactoryTest, KindsWithoutHandlerAreRefusedNamingKindAndNode) {
  struct Refusal {
    NodeKind kind;
    std::uint8_t valueType;
    // Holds the whole text, with the number printed for the kind and the index of the node; the
    // index is 2 because two operands come first.
    const char* message;
  };
  const Refusal refusals[] = {
      {kind::kBlackBox, kFloat, "Unknown or unsupported type (89) for node 2"},
      {kind::kArrayBlackBoxEval, kFloat, "Unknown or unsupported type (92) for node 2"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    const KernelDag kernel = kernelOf({"refused", r.kind, r.valueType, kInt, {1, 2}, nullptr, 0});
    Dag dag(kernel);
    // A plain try block is used instead of EXPECT_THROW because the message is checked too.
    try {
      createNode(dag, 2);
      // Reached only if createNode returns, which would otherwise let the test pass without any
      // check.
      ADD_FAILURE() << "a handler was built";
    } catch (const KernelError& e) {
      // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

}  // namespace
}  // namespace vorlan
