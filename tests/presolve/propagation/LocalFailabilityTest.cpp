/*
 * Checks the rule that decides, from a node's kind and its operands' bounds and flags, whether
 * evaluating it may yield no value. The first tests build tiny graphs by hand and compare the
 * rule's answer with a table of expected ones. The last test builds random graphs, evaluates them
 * at all combinations of sampled decision values, and gives the computed nodes the bounds observed
 * there. It then applies the rule operands first and reports a node called non-failable that had
 * no value at some point. Counters at the end make sure the random graphs exercise both outcomes.
 */
#include "presolve/propagation/LocalFailability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/IntervalArithmetic.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace local_failability_test {

using namespace kind;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// The first double above the signed 64-bit range, whose largest value is 2^63 - 1. Its negative,
// -2^63, still fits.
constexpr double kTwoPow63 = 9223372036854775808.0;

// Builds small graphs: leaves are decisions with given bounds, not failable
// unless asked.
struct Graph {
  PDag dag;

  // The flag is cleared explicitly so that a case which expects a failure gets it from bounds or
  // kind and not from a leaf.
  PNode leaf(DoubleInterval b, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(s == subvalue::kFloat ? kFloat : kInteger, s);
    n.setBounds(b);
    n.setFailable(false);
    return n;
  }
  PNode real(DoubleInterval b) { return leaf(b, subvalue::kFloat); }
  // Its bounds are ordinary, so a failure it causes comes through the operand flag alone.
  PNode failableLeaf(DoubleInterval b = {0, 1}) {
    const PNode n = leaf(b);
    n.setFailable(true);
    return n;
  }
  PNode op(NodeKind k, std::initializer_list<PNode> operands, SubValueType s = subvalue::kFloat) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  // Sets the node's own value, which the sum and product cases use as constant term and constant
  // factor. The node is returned so the call can be nested in an expression.
  PNode withValue(PNode n, double v) {
    dag.setValue(n.index, v);
    return n;
  }
  // Operand i and coefficient i belong together, hence the two additions in the same loop step.
  // Passing another kind builds a scalar_max or scalar_min of the same terms.
  PNode scalarSum(std::initializer_list<std::pair<double, PNode>> terms, NodeKind k = kScalarSum) {
    const PNode n = dag.addNode(k, subvalue::kFloat);
    for (const auto& [c, x] : terms) {
      n.addOperand(x);
      n.addCoefficient(c);
    }
    return n;
  }
  PNode constArray(std::initializer_list<double> values) {
    const PNode n = dag.addNode(kConstArray, subvalue::kFloat);
    for (const double v : values) n.addCoefficient(v);
    n.setFailable(false);
    return n;
  }
  // A list over the values 0 .. 9 whose element count lies in `count`.
  PNode list(DoubleInterval count) {
    const PNode n = addCollectionDecision(dag, kList, 10);
    // The bounds describe the values in the list, while its size is kept by the domain. Index
    // cases depend on the size: a list of 3 to 5 elements is sure to have indices 0 to 2.
    n.setBounds({0, 9});
    n.setFailable(false);
    static_cast<CollectionDomain*>(n.domain())->restrictCount(n, count);
    return n;
  }
  // An interval whose void range is `voidRange`.
  PNode interval(DoubleInterval voidRange) {
    // {0, 0} makes the interval present, {1, 1} absent, and {0, 1} leaves it open.
    const PNode n = dag.addNode(kInterval, subvalue::kInt);
    n.setFailable(false);
    static_cast<IntervalDomain*>(n.domain())->restrictVoid(n, voidRange);
    return n;
  }
  PNode presentInterval(DoubleInterval start, DoubleInterval end) {
    const PNode n = interval({0, 0});
    auto* d = static_cast<IntervalDomain*>(n.domain());
    d->restrictStart(n, start);
    d->restrictEnd(n, end);
    return n;
  }
  PNode compactArray(std::int64_t length) {
    const PNode n = dag.addNode(kCompactArray, subvalue::kInt);
    // One step covers the whole length, so positions 0 to length - 1 can be read.
    static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array.appendStep(length, 1);
    n.setFailable(false);
    return n;
  }
  // An array of non-failable elements whose domain records that.
  PNode safeArray(std::initializer_list<PNode> elements) {
    const PNode n = op(kArray, elements, subvalue::kInt);
    n.setFailable(false);
    // The elements must already be non-failable. Without this call the array counts as one whose
    // elements may fail, which the cases built with a plain kArray rely on.
    static_cast<ArrayDomain*>(n.domain())->clearFailableSubChild(n);
    return n;
  }
};

struct Case {
  const char* name;
  // Builds the node under test inside the graph it is handed, so the node must not be used after
  // that graph is gone.
  std::function<PNode(Graph&)> build;
  bool failable;
};

void expectCases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // A new graph per case keeps nodes and bounds of one case from influencing another.
    Graph g;
    const PNode n = c.build(g);
    EXPECT_EQ(inferFailabilityByKind(n), c.failable) << c.name << ": " << n.toString();
  }
}

// An infinite result is a value; NaN is not. So [1, 2] / [-1, 1] is accepted, as 1 / 0 is
// infinite, whereas [0, 1] / [-1, 1] can reach 0 / 0 and [-inf, 1] / [2, +inf] can reach -inf /
// +inf. Modulo has no value as soon as its divisor can be 0. Bounds such as {1, -1} are empty:
// they contain no divisor and no argument, so nothing can go wrong there.
TEST(LocalFailabilityTest, ArithmeticFailsOnlyWhereTheOperandBoundsAllowNoValue) {
  // Rounding a double needs a result in the signed 64-bit range, so 2^63 is one too many while
  // 1e18 fits. An integer operand is already whole and passes even with infinite bounds, unless it
  // may itself fail. A distance breaks when both sides can reach the same infinity, since inf -
  // inf is NaN; opposite infinities are infinitely far apart. A piecewise function has no value
  // outside its breakpoints, so -1 fails when the first one is 0.
  expectCases({
      {"modulo by [-3, 5]", [](Graph& g) { return g.op(kModulo, {g.leaf({7, 9}), g.leaf({-3, 5})}); }, true},
      {"modulo by [1, 5]", [](Graph& g) { return g.op(kModulo, {g.leaf({7, 9}), g.leaf({1, 5})}); }, false},
      {"modulo by empty bounds", [](Graph& g) { return g.op(kModulo, {g.leaf({7, 9}), g.leaf({1, -1})}); }, false},
      {"modulo of a failable dividend",
       [](Graph& g) { return g.op(kModulo, {g.failableLeaf(), g.leaf({1, 5})}); }, true},
      {"[0, 1] / [-1, 1]", [](Graph& g) { return g.op(kDoubleDivide, {g.real({0, 1}), g.real({-1, 1})}); }, true},
      {"[1, 2] / [-1, 1]", [](Graph& g) { return g.op(kDoubleDivide, {g.real({1, 2}), g.real({-1, 1})}); }, false},
      {"[-inf, 1] / [2, +inf]",
       [](Graph& g) { return g.op(kDoubleDivide, {g.real({-kInf, 1}), g.real({2, kInf})}); }, true},
      {"sqrt [0, 4]", [](Graph& g) { return g.op(kDoubleSqrt, {g.real({0, 4})}); }, false},
      {"sqrt [-1e-9, 4]", [](Graph& g) { return g.op(kDoubleSqrt, {g.real({-1e-9, 4})}); }, true},
      {"log [-1, 4]", [](Graph& g) { return g.op(kDoubleLog, {g.real({-1, 4})}); }, true},
      {"cos [0, +inf]", [](Graph& g) { return g.op(kDoubleCos, {g.real({0, kInf})}); }, true},
      {"tan [-10, 10]", [](Graph& g) { return g.op(kDoubleTan, {g.real({-10, 10})}); }, false},
      {"round of a double in [0, 2^63]", [](Graph& g) { return g.op(kDoubleRound, {g.real({0, kTwoPow63})}); },
       true},
      {"floor of a double in [-1e18, 1e18]", [](Graph& g) { return g.op(kDoubleFloor, {g.real({-1e18, 1e18})}); },
       false},
      {"round of an int with infinite bounds",
       [](Graph& g) { return g.op(kDoubleRound, {g.leaf({-kInf, kInf})}); }, false},
      {"ceil of a failable int", [](Graph& g) { return g.op(kDoubleCeil, {g.failableLeaf({-kInf, kInf})}); },
       true},
      {"distance, both reach +inf",
       [](Graph& g) { return g.op(kDistance, {g.real({0, kInf}), g.real({1, kInf})}); }, true},
      {"distance, opposite infinities",
       [](Graph& g) { return g.op(kDistance, {g.real({0, kInf}), g.real({-kInf, 0})}); }, false},
      {"piecewise inside its breakpoints",
       [](Graph& g) { return g.op(kPiecewise, {g.constArray({0, 2, 5}), g.constArray({1, 3, 0}), g.real({1, 4})}); },
       false},
      {"piecewise beyond its first breakpoint",
       [](Graph& g) { return g.op(kPiecewise, {g.constArray({0, 2, 5}), g.constArray({1, 3, 0}), g.real({-1, 4})}); },
       true},
      {"piecewise of an empty argument",
       [](Graph& g) { return g.op(kPiecewise, {g.constArray({0, 5}), g.constArray({1, 0}), g.real({1, -1})}); },
       false},
  });
}

// A negative finite base has no real power under a fractional exponent: -2 raised to 0.5 is NaN.
// An integer exponent cannot be fractional, an infinite exponent gives a value, and so does a base
// of -inf under any exponent other than NaN. A base of 0 with a negative exponent yields infinity,
// which is a value, so [0, 2] under [-3, 3] passes.
TEST(LocalFailabilityTest, PowerFailsOnANegativeBaseUnderAFractionalExponent) {
  expectCases({
      {"int exponent", [](Graph& g) { return g.op(kDoublePow, {g.real({-3, -2}), g.leaf({0, 3})}); }, false},
      {"exponent fixed at +inf",
       [](Graph& g) { return g.op(kDoublePow, {g.real({-3, -2}), g.real({kInf, kInf})}); }, false},
      {"int base below 0", [](Graph& g) { return g.op(kDoublePow, {g.leaf({-1, 2}), g.real({0, 3})}); }, true},
      {"int base at least 0", [](Graph& g) { return g.op(kDoublePow, {g.leaf({0, 2}), g.real({-3, 3})}); }, false},
      {"double base [0, 2]", [](Graph& g) { return g.op(kDoublePow, {g.real({0, 2}), g.real({-3, 3})}); }, false},
      {"double base [-1, 2]", [](Graph& g) { return g.op(kDoublePow, {g.real({-1, 2}), g.real({0, 3})}); }, true},
      {"base fixed at -inf",
       [](Graph& g) { return g.op(kDoublePow, {g.real({-kInf, -kInf}), g.real({0, 3})}); }, false},
      {"base fixed at -2", [](Graph& g) { return g.op(kDoublePow, {g.real({-2, -2}), g.real({0, 3})}); }, true},
  });
}

// Two sources of NaN matter here: adding infinities of opposite sign, and multiplying 0 by an
// infinity. The constant part takes part as well, so a sum with constant -inf fails once a term
// can reach +inf, and a constant factor 0 fails against [2, +inf]. A single term [-inf, +inf] is
// accepted, because it takes one value at a time and meets no other.
TEST(LocalFailabilityTest, SumsAndProductsFailOnlyWhenInfinitiesCanMeet) {
  // In the weighted kinds each coefficient times its operand comes first: 0 times [0, +inf] and
  // +inf times [0, 1] can both be 0 * inf. The terms -2 [0, +inf] and 3 [0, +inf] can reach -inf
  // and +inf, which breaks a scalar_sum but not a scalar_min, since comparing the two infinities
  // still gives a value.
  expectCases({
      {"sum of [-inf, 0] and [0, +inf]",
       [](Graph& g) { return g.op(kSum, {g.real({-kInf, 0}), g.real({0, kInf})}); }, true},
      {"sum of a single [-inf, +inf]", [](Graph& g) { return g.op(kSum, {g.real({-kInf, kInf})}); }, false},
      {"sum of two terms reaching +inf",
       [](Graph& g) { return g.op(kSum, {g.real({0, kInf}), g.real({1, kInf})}); }, false},
      {"sum with constant part -inf and a term reaching +inf",
       [](Graph& g) { return g.withValue(g.op(kSum, {g.real({0, kInf})}), -kInf); }, true},
      {"product of [0, 1] and [1, +inf]",
       [](Graph& g) { return g.withValue(g.op(kProduct, {g.real({0, 1}), g.real({1, kInf})}), 1); }, true},
      {"product of [0, +inf] alone", [](Graph& g) { return g.withValue(g.op(kProduct, {g.real({0, kInf})}), 1); },
       false},
      {"product of [2, +inf] with constant factor 0",
       [](Graph& g) { return g.withValue(g.op(kProduct, {g.real({2, kInf})}), 0); }, true},
      {"product of [1, 2] and [1, +inf]",
       [](Graph& g) { return g.withValue(g.op(kProduct, {g.real({1, 2}), g.real({1, kInf})}), 1); }, false},
      {"scalar_sum, coefficient 0 on [0, +inf]", [](Graph& g) { return g.scalarSum({{0, g.real({0, kInf})}}); },
       true},
      {"scalar_sum, NaN coefficient", [](Graph& g) { return g.scalarSum({{kNan, g.real({1, 2})}}); }, true},
      {"scalar_sum, coefficient +inf on [0, 1]", [](Graph& g) { return g.scalarSum({{kInf, g.real({0, 1})}}); },
       true},
      {"scalar_sum, -2 [0, +inf] + 3 [0, +inf]",
       [](Graph& g) { return g.scalarSum({{-2, g.real({0, kInf})}, {3, g.real({0, kInf})}}); }, true},
      {"scalar_sum, 2 [0, +inf] + 3 [0, +inf]",
       [](Graph& g) { return g.scalarSum({{2, g.real({0, kInf})}, {3, g.real({0, kInf})}}); }, false},
      {"scalar_max, coefficient -inf on [-1, 1]",
       [](Graph& g) { return g.scalarSum({{-kInf, g.real({-1, 1})}}, kScalarMax); }, true},
      {"scalar_min of -2 [0, +inf] and 3 [0, +inf]",
       [](Graph& g) { return g.scalarSum({{-2, g.real({0, kInf})}, {3, g.real({0, kInf})}}, kScalarMin); }, false},
  });
}

TEST(LocalFailabilityTest, IfLooksOnlyAtTheBranchAConstantConditionSelects) {
  // Both kinds of leaf have the bounds [0, 1], so the branches differ in nothing but the failable
  // flag.
  const auto ifNode = [](Graph& g, PNode condition, bool thenFails, bool elseFails) {
    const PNode thenBranch = thenFails ? g.failableLeaf() : g.leaf({0, 1});
    const PNode elseBranch = elseFails ? g.failableLeaf() : g.leaf({0, 1});
    return g.op(kIf, {condition, thenBranch, elseBranch}, subvalue::kInt);
  };
  // Only a constant node selects a branch. A decision whose bounds are fixed at 1 does not, so its
  // failable else branch still makes the node failable.
  expectCases({
      {"constant 1, failable then", [&](Graph& g) { return ifNode(g, g.dag.addIntConstant(1), true, false); },
       true},
      {"constant 1, failable else", [&](Graph& g) { return ifNode(g, g.dag.addIntConstant(1), false, true); },
       false},
      {"constant 0, failable then", [&](Graph& g) { return ifNode(g, g.dag.addIntConstant(0), true, false); },
       false},
      {"constant 0, failable else", [&](Graph& g) { return ifNode(g, g.dag.addIntConstant(0), false, true); },
       true},
      {"decision fixed at 1, failable else", [&](Graph& g) { return ifNode(g, g.leaf({1, 1}), false, true); },
       true},
      {"decision, no failable branch", [&](Graph& g) { return ifNode(g, g.leaf({0, 1}), false, false); }, false},
  });
}

TEST(LocalFailabilityTest, ReadsFailOutsideTheCollectionOrOnAFailableElement) {
  // These helpers return a builder that runs later, so the arguments are captured by value;
  // references to the parameters would dangle by then.
  const auto at = [](NodeKind k, DoubleInterval index) {
    return [k, index](Graph& g) { return g.op(k, {g.constArray({4, 5, 6}), g.leaf(index)}, subvalue::kFloat); };
  };
  const auto arrayAt = [](DoubleInterval index, bool safeElements) {
    return [index, safeElements](Graph& g) {
      const PNode a = g.leaf({0, 1});
      const PNode b = g.leaf({0, 1});
      const PNode c = g.leaf({0, 1});
      const PNode array = safeElements ? g.safeArray({a, b, c}) : g.op(kArray, {a, b, c}, subvalue::kInt);
      // The array's own flag is cleared in both variants, leaving the domain's record about the
      // elements as the one difference between them.
      array.setFailable(false);
      return g.op(kAt, {array, g.leaf(index)}, subvalue::kInt);
    };
  };
  // An index is covered when it lies below the smallest possible size: with 3 to 5 elements, index
  // 2 exists in any case, but index 3 is missing when the list has just 3.
  const auto listAt = [](DoubleInterval count, DoubleInterval index) {
    return [count, index](Graph& g) { return g.op(kAt, {g.list(count), g.leaf(index)}, subvalue::kInt); };
  };
  // The index range [0.2, 0.8] contains no integer. The rule for at takes that as nothing to read
  // and answers false, while at_scalar_array answers true, so the two kinds must not be merged.
  // For aggregates, emptiness matters to the minimum, which has no value over zero elements, but
  // not to the sum.
  expectCases({
      {"at on a list of 3 to 5, index [0, 2]", listAt({3, 5}, {0, 2}), false},
      {"at on a list of 3 to 5, index [0, 3]", listAt({3, 5}, {0, 3}), true},
      {"at on a list of 3 to 5, index [-1, 0]", listAt({3, 5}, {-1, 0}), true},
      {"at on a constant array, index [0, 2]", at(kAt, {0, 2}), false},
      {"at on a constant array, index [0, 3]", at(kAt, {0, 3}), true},
      {"at on a constant array, empty integer index range", at(kAt, {0.2, 0.8}), false},
      {"at_scalar_array, index [0, 2]", at(kAtScalarArray, {0, 2}), false},
      {"at_scalar_array, index [-1, 2]", at(kAtScalarArray, {-1, 2}), true},
      {"at_scalar_array, empty integer index range", at(kAtScalarArray, {0.2, 0.8}), true},
      {"at on an array of safe elements, index [0, 2]", arrayAt({0, 2}, true), false},
      {"at on an array of safe elements, index [1, 3]", arrayAt({1, 3}, true), true},
      {"at on an array whose elements may fail", arrayAt({0, 2}, false), true},
      {"at on a scalar", [](Graph& g) { return g.op(kAt, {g.leaf({0, 3}), g.leaf({0, 0})}); }, true},
      {"aggregate_min of a list of 1 to 3", [](Graph& g) { return g.op(kAggregateMin, {g.list({1, 3})}); }, false},
      {"aggregate_min of a list of 0 to 3", [](Graph& g) { return g.op(kAggregateMin, {g.list({0, 3})}); }, true},
      {"aggregate_sum of a list of 0 to 3", [](Graph& g) { return g.op(kAggregateSum, {g.list({0, 3})}); }, false},
      {"aggregate_sum of an array whose elements may fail",
       [](Graph& g) { return g.op(kAggregateSum, {g.op(kArray, {g.leaf({0, 1})})}); }, true},
  });
}

TEST(LocalFailabilityTest, FunctionReductionsFailOnAnEmptyCollectionOnlyForMinAndMax) {
  // The second operand is a function node, a kind that counts as failable by itself, so the size
  // of the collection decides whether the function matters.
  const auto over = [](NodeKind k, std::function<PNode(Graph&)> collection) {
    return [k, collection](Graph& g) { return g.op(k, {collection(g), g.op(kFunction, {})}, subvalue::kInt); };
  };
  const auto emptyList = [](Graph& g) { return g.list({0, 0}); };
  // A set with no sizes or values set up beyond its bounds, for the case where those reach +inf.
  const auto unboundedSet = [](Graph& g) {
    const PNode s = g.dag.addNode(kSet, subvalue::kInt);
    s.setBounds({0, kInf});
    s.setFailable(false);
    return s;
  };
  // With size [0, 0] the function is not applied, so fun_sum has nothing that can fail, but
  // fun_min still lacks a value. As soon as one element is possible, as in 1 to 3, the function
  // may be applied and fun_sum is failable. The fun_array case stays non-failable even with a
  // failable second operand.
  expectCases({
      {"fun_min over a collection of size [0, 0]", over(kFunMin, emptyList), true},
      {"fun_sum over a collection of size [0, 0]", over(kFunSum, emptyList), false},
      {"fun_sum over a collection with bounds [0, +inf]", over(kFunSum, unboundedSet), true},
      {"fun_sum over a collection of 1 to 3", over(kFunSum, [](Graph& g) { return g.list({1, 3}); }), true},
      {"fun_array over a safe range", [](Graph& g) { return g.op(kFunArray, {g.list({0, 3}), g.failableLeaf()}); },
       false},
  });
}

TEST(LocalFailabilityTest, IntervalReadersFailOnAnIntervalThatMayBeAbsent) {
  // The array has 5 positions and the end is exclusive, so an end of 5 is the largest allowed and
  // 6 is past it.
  const auto compact = [](NodeKind k, DoubleInterval start, DoubleInterval end, DoubleInterval selector) {
    return [=](Graph& g) {
      return g.op(k, {g.presentInterval(start, end), g.leaf(selector), g.compactArray(5)}, subvalue::kInt);
    };
  };
  // With start in [0, 2] and end in [3, 5] the span holds at least 3 - 2 = 1 element, enough for a
  // maximum. Lowering the end to [1, 5] allows start 2 with end 1, an empty span, which has no
  // maximum. A selector of [0, 1] can ask for a second array although one was given.
  expectCases({
      {"start, void [0, 1]", [](Graph& g) { return g.op(kStart, {g.interval({0, 1})}, subvalue::kInt); }, true},
      {"start, void [0, 0]", [](Graph& g) { return g.op(kStart, {g.interval({0, 0})}, subvalue::kInt); }, false},
      {"interval_contains, void [0, 1]",
       [](Graph& g) { return g.op(kIntervalContains, {g.leaf({0, 3}), g.interval({0, 1})}, subvalue::kBool); }, true},
      {"interval_contains, present",
       [](Graph& g) { return g.op(kIntervalContains, {g.leaf({0, 3}), g.interval({0, 0})}, subvalue::kBool); },
       false},
      {"compact_array_sum over an interval always absent",
       [](Graph& g) {
         // The selector [-4, 9] would be out of range for the single array, but an interval that
         // is always absent reads no array, so it does not count.
         return g.op(kCompactArraySum, {g.interval({1, 1}), g.leaf({-4, 9}), g.compactArray(5)}, subvalue::kInt);
       },
       false},
      {"compact_array_min over an interval that may be absent",
       [](Graph& g) {
         return g.op(kCompactArrayMin, {g.interval({0, 1}), g.leaf({0, 0}), g.compactArray(5)}, subvalue::kInt);
       },
       true},
      {"compact_array_sum within the array", compact(kCompactArraySum, {0, 2}, {3, 5}, {0, 0}), false},
      {"compact_array_max within the array", compact(kCompactArrayMax, {0, 2}, {3, 5}, {0, 0}), false},
      {"compact_array_max over a span that may be empty", compact(kCompactArrayMax, {0, 2}, {1, 5}, {0, 0}), true},
      {"compact_array_sum past the array's end", compact(kCompactArraySum, {0, 2}, {3, 6}, {0, 0}), true},
      {"compact_array_sum from a negative start", compact(kCompactArraySum, {-1, 2}, {3, 5}, {0, 0}), true},
      {"compact_array_sum selecting a missing array", compact(kCompactArraySum, {0, 2}, {3, 5}, {0, 1}), true},
  });
}

TEST(LocalFailabilityTest, ExternalEvaluationFailsWhenTheFunctionMayAnswerNan) {
  for (const bool nanable : {false, true}) {
    Graph g;
    const PNode external = g.op(kExternal, {}, subvalue::kInt);
    // Whether the function may answer NaN is recorded in the data set of the external node, not on
    // the evaluation node. The reference cast throws if the data set has another type.
    dynamic_cast<NativeDataSet<std::int64_t>&>(*external.dataSet()).failable = nanable;
    EXPECT_EQ(inferFailabilityByKind(g.op(kExternalEval, {external, g.leaf({0, 1})}, subvalue::kInt)), nanable);
  }
}

TEST(LocalFailabilityTest, KindsDecideByOperandFlagsAloneOrNotAtAll) {
  // Failable exactly when some operand is. These kinds add no failure of their own.
  const std::vector<NodeKind> byOperands = {kAbs,    kAnd,       kEq,        kMax,       kNot,     kXor,
                                            kDoubleLt, kDoubleExp, kCount,   kIndexOf,   kContains, kFind,
                                            kPresence, kHull,     kIntCumul, kIntervalIntersection};
  // Not failable even when an operand is: for the array, that knowledge is kept in its domain
  // instead of its own flag.
  const std::vector<NodeKind> never = {kBoolean, kConstant, kArray,     kList,          kPartition,
                                       kCover,   kInterval, kIntervalArray, kArrayExternalEval};
  // Failable whatever the operands say.
  const std::vector<NodeKind> always = {kStock,        kFunction, kFunArg, kListAdjSum,
                                        kScalarFunCall, kExternal, kBlackBox, kArrayBlackBoxEval};
  for (const bool operandFails : {false, true}) {
    const auto build = [&](Graph& g, NodeKind k) {
      // The range [1, 2] avoids 0 and negative numbers, so the bounds give no reason to fail and
      // the flag of the second operand is what varies.
      return g.op(k, {g.leaf({1, 2}), operandFails ? g.failableLeaf() : g.leaf({1, 2})}, subvalue::kInt);
    };
    for (const NodeKind k : byOperands) {
      Graph g;
      EXPECT_EQ(inferFailabilityByKind(build(g, k)), operandFails) << kernelKindName(k);
    }
    for (const NodeKind k : never) {
      Graph g;
      EXPECT_FALSE(inferFailabilityByKind(build(g, k))) << kernelKindName(k);
    }
    for (const NodeKind k : always) {
      Graph g;
      EXPECT_TRUE(inferFailabilityByKind(build(g, k))) << kernelKindName(k);
    }
  }
  // Type numbers the rule does not know must count as failable, because claiming a value for an
  // unknown kind could be wrong.
  for (const NodeKind unknown : {NodeKind{129}, NodeKind{255}}) {
    Graph g;
    const PNode n = g.leaf({0, 1});
    g.dag.setTypeColumns(n.index, unknown, subvalue::kInt);
    EXPECT_TRUE(inferFailabilityByKind(n)) << "type " << int(unknown);
    // Puts back the kind the node was created with before the graph is destroyed.
    g.dag.setTypeColumns(n.index, kInteger, subvalue::kInt);
  }
}

// --- Soundness against evaluation ---
//
// Random graphs of scalar kinds over two or three decisions. Every point of
// the decisions' enumerated values is evaluated from the kinds' meaning; the
// bounds of each computed node are set to the hull of its values, its
// failable flag to the rule's answer (operands first). A node the rule calls
// non-failable must have a value at every point.

struct Value {
  // False means the node has no value at the current point; x is meaningful only when this is
  // true.
  bool defined = false;
  double x = 0;
};

Value undefinedValue() { return {}; }
// NaN stands for the absence of a value, whereas infinities are kept as values. The expectations
// in the tables above draw the same line.
Value valueOf(double x) { return std::isnan(x) ? undefinedValue() : Value{true, x}; }

// Holds the values of all nodes at one point. Constants and decisions are set first, then computed
// nodes in operand order; a node not yet set reads as undefined.
class Evaluation {
public:
  // Sized once from the graph, so no node may be added while an evaluation is in use.
  explicit Evaluation(const PDag& dag) : values_(dag.nodeCount()) {}

  void set(PNode n, double x) { values_[n.index] = {true, x}; }
  Value operator[](PNode n) const { return values_[n.index]; }
  void compute(PNode n) { values_[n.index] = evaluate(n); }

private:
  bool allDefined(PNode n) const {
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
      if (!values_[n.operand(i).index].defined) return false;
    }
    return true;
  }
  double arg(PNode n, std::uint32_t i) const { return values_[n.operand(i).index].x; }

  Value evaluate(PNode n) const {
    // Looks at the chosen branch alone, so an undefined value in the other one does no harm.
    if (n.type() == kIf) {
      const Value c = values_[n.operand(0).index];
      return c.defined ? values_[n.operand(c.x != 0 ? 1 : 2).index] : undefinedValue();
    }
    // Arrays and constant arrays are never given a value of their own, so at and piecewise must be
    // handled before the check that all operands are defined; otherwise they would always be
    // undefined.
    if (n.type() == kAt) return element(n);
    if (n.type() == kPiecewise) {
      const Value x = values_[n.operand(2).index];
      return x.defined ? valueOf(piecewise(n.operand(0).coefficients(), n.operand(1).coefficients(), x.x)) : x;
    }
    if (!allDefined(n)) return undefinedValue();
    return valueOf(apply(n));
  }

  Value element(PNode n) const {
    const PNode array = n.operand(0);
    const Value index = values_[n.operand(1).index];
    // The checks come before the cast because converting a negative double to an unsigned integer
    // is undefined behaviour.
    if (!index.defined || index.x < 0 || index.x != std::floor(index.x)) return undefinedValue();
    const auto i = static_cast<std::uint32_t>(index.x);
    if (array.type() == kConstArray) return i < array.coefficientCount() ? valueOf(array.coefficient(i)) : Value{};
    // Reads just the selected element; the others may be undefined without affecting the result.
    return i < array.operandCount() ? values_[array.operand(i).index] : undefinedValue();
  }

  // The range is half open: -2^63 is accepted, 2^63 is not. A NaN fails both comparisons and so
  // stays NaN.
  static double rounded(double r) { return r >= -kTwoPow63 && r < kTwoPow63 ? r : kNan; }

  double weighted(PNode n, std::uint32_t i) const { return n.coefficient(i) * arg(n, i); }

  // Expects all operands to be defined and reports a missing result as NaN, which the caller turns
  // into an undefined value.
  double apply(PNode n) const {
    const std::uint32_t count = n.operandCount();
    switch (n.type()) {
      case kSum: {
        // Starts from the node's constant part, so an infinite constant can meet an opposite
        // infinity among the terms.
        double s = n.value();
        for (std::uint32_t i = 0; i < count; ++i) s += arg(n, i);
        return s;
      }
      case kProduct: {
        double p = n.value();
        for (std::uint32_t i = 0; i < count; ++i) p *= arg(n, i);
        return p;
      }
      case kScalarSum: {
        double s = n.value();
        for (std::uint32_t i = 0; i < count; ++i) s += weighted(n, i);
        return s;
      }
      case kScalarMax:
      case kScalarMin: {
        double best = weighted(n, 0);
        // Stops at the first NaN, so that a later term cannot hide it.
        for (std::uint32_t i = 1; i < count && !std::isnan(best); ++i) {
          const double t = weighted(n, i);
          // fmax and fmin return the other argument when one is NaN, so the NaN has to be tested
          // for explicitly.
          best = std::isnan(t) ? t : n.type() == kScalarMax ? std::fmax(best, t) : std::fmin(best, t);
        }
        return best;
      }
      case kAbs:
        return std::fabs(arg(n, 0));
      case kMin:
        return std::fmin(arg(n, 0), arg(n, 1));
      case kMax:
        return std::fmax(arg(n, 0), arg(n, 1));
      case kLeq:
        return arg(n, 0) <= arg(n, 1) ? 1 : 0;
      case kEq:
        return arg(n, 0) == arg(n, 1) ? 1 : 0;
      case kModulo:
        return arg(n, 1) == 0 ? kNan : std::fmod(arg(n, 0), arg(n, 1));
      case kDistance:
        return std::fabs(arg(n, 0) - arg(n, 1));
      case kDoubleDivide:
        // Relies on floating-point division: 1 / 0 gives infinity, a value, while 0 / 0 gives NaN.
        return arg(n, 0) / arg(n, 1);
      case kDoubleSqrt:
        return std::sqrt(arg(n, 0));
      case kDoubleLog:
        return std::log(arg(n, 0));
      case kDoubleExp:
        return std::exp(arg(n, 0));
      case kDoublePow:
        return std::pow(arg(n, 0), arg(n, 1));
      case kDoubleCos:
        return std::cos(arg(n, 0));
      case kDoubleTan:
        return std::tan(arg(n, 0));
      case kDoubleRound:
        // Halves are rounded upwards, so 2.5 becomes 3 and -2.5 becomes -2.
        return rounded(std::floor(arg(n, 0) + 0.5));
      case kDoubleFloor:
        return rounded(std::floor(arg(n, 0)));
      default:
        // A kind added to the random graphs without an evaluation here shows up as a test failure
        // instead of passing as undefined.
        ADD_FAILURE() << "no evaluation for " << kernelKindName(n.type());
        return kNan;
    }
  }

  static double piecewise(std::span<const double> xs, std::span<const double> ys, double x) {
    // Written as a negated condition so that a NaN argument is rejected too.
    if (!(x >= xs.front() && x <= xs.back())) return kNan;
    for (std::size_t i = 1; i < xs.size(); ++i) {
      // Interpolates in the first segment whose right end reaches x. With breakpoints -1, 0, 2 and
      // values 0, 1, 3, x = 1 falls in the second segment and gives 1 + 2 * 1 / 2 = 2.
      if (x <= xs[i]) return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
    }
    return ys.back();
  }

  std::vector<Value> values_;
};

// Builds a graph by drawing operands from the scalars made so far. Since an operand exists before
// its user, node order is also a valid evaluation order, on which both the evaluation and the flag
// settling depend.
class RandomGraph {
public:
  explicit RandomGraph(std::uint32_t seed) : rng_(seed) {
    const std::uint32_t nbDecisions = 2 + pick(2);
    for (std::uint32_t i = 0; i < nbDecisions; ++i) addDecision();
    if (pick(2) == 0) addScalar(constant(dag.addIntConstant(static_cast<std::int64_t>(pick(3)))), false);
    // One graph in three on average gets an infinite constant, so infinities occur even when all
    // decisions are bounded.
    if (pick(3) == 0) addScalar(constant(dag.addFloatConstant(pick(2) == 0 ? kInf : -kInf)), true);
    for (std::uint32_t i = 0; i < 7; ++i) addComputed();
  }

  PDag dag;
  std::vector<PNode> decisions;
  // points[i] lists the values tried for decisions[i], so the two vectors must grow together.
  std::vector<std::vector<double>> points;  // per decision
  std::vector<PNode> constants;
  std::vector<PNode> computed;              // operands first

  std::string text() {
    std::ostringstream out;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) out << dag.node(i).toString() << '\n';
    return out.str();
  }

private:
  // A plain remainder of mt19937's output, whose sequence the standard fixes. A seed therefore
  // repeats the same draws, and a reported seed can be replayed.
  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
  template <class T>
  const T& among(const std::vector<T>& xs) {
    return xs[pick(static_cast<std::uint32_t>(xs.size()))];
  }

  // Registers the constant so that the evaluation gives it a value; an unregistered one would read
  // as undefined.
  PNode constant(PNode n) {
    constants.push_back(n);
    return n;
  }

  // The pool of integers must receive finite values only, because modulo operands and array
  // indices are drawn from it.
  void addScalar(PNode n, bool isFloat) {
    (isFloat ? floats_ : ints_).push_back(n);
    scalars_.push_back(n);
  }

  // The first decision is an integer, so integer operands always exist.
  void addDecision() {
    const bool isFloat = !decisions.empty() && pick(2) == 0;
    static const std::vector<DoubleInterval> intRanges = {{-2, 2}, {0, 3}, {1, 3}, {-3, -1}, {0, 0}, {0, 1}};
    static const std::vector<DoubleInterval> floatRanges = {{-2, 2},      {0, kInf}, {-kInf, 1}, {-kInf, kInf},
                                                            {0, 2},       {-1, 0},   {0.5, 2},   {-kInf, -1}};
    const DoubleInterval b = isFloat ? among(floatRanges) : among(intRanges);
    const PNode n = dag.addNode(isFloat ? kFloat : kInteger, isFloat ? subvalue::kFloat : subvalue::kInt);
    n.setBounds(b);
    n.setFailable(false);
    std::vector<double> xs;
    // Infinite ends cannot be reached by stepping from -3 to 3, so they are added as points of
    // their own. The range [0, +inf] gives 0, 0.5, up to 3, and then +inf, eight points in all.
    if (std::isinf(b.lo)) xs.push_back(b.lo);
    for (double x = -3; x <= 3; x += isFloat ? 0.5 : 1) {
      if (x >= b.lo && x <= b.hi) xs.push_back(x);
    }
    if (std::isinf(b.hi)) xs.push_back(b.hi);
    decisions.push_back(n);
    points.push_back(xs);
    addScalar(n, isFloat);
  }

  bool isFloatNode(PNode n) const { return n.subValueType() == subvalue::kFloat; }

  PNode operand() { return among(scalars_); }

  void addComputed() {
    static const std::vector<NodeKind> kinds = {
        kSum,       kProduct,     kScalarSum, kScalarMax,  kScalarMin, kAbs,       kMin,       kMax,
        kIf,        kLeq,         kEq,        kModulo,     kDistance,  kDoubleDivide, kDoubleSqrt, kDoubleLog,
        kDoubleExp, kDoublePow,   kDoubleCos, kDoubleTan,  kDoubleRound, kDoubleFloor, kPiecewise, kAt};
    const NodeKind k = among(kinds);
    std::vector<PNode> operands;
    switch (k) {
      case kModulo:  // integer operands only: every integer node is finite
        operands = {among(ints_), among(ints_)};
        break;
      case kAt:
        operands = {arrayOperand(), among(ints_)};
        break;
      case kPiecewise:
        // Breakpoints first, then the function's values at them, then the argument.
        operands = {constArray({-1, 0, 2}), constArray({0, 1, 3}), operand()};
        break;
      case kIf:
        operands = {condition(), operand(), operand()};
        break;
      default:
        operands = {operand()};
        if (isBinary(k)) operands.push_back(operand());
        if (isNary(k)) {
          // Between 0 and 2 more operands, so sums and products also occur with a single term.
          for (std::uint32_t extra = pick(3); extra > 0; --extra) operands.push_back(operand());
        }
        break;
    }
    const PNode n = dag.addNode(k, subvalue::kFloat);
    for (const PNode o : operands) n.addOperand(o);
    if (k == kScalarSum || k == kScalarMax || k == kScalarMin) {
      // Includes 0, infinities and NaN on purpose, to reach 0 * inf and undefined coefficients.
      static const std::vector<double> coefficients = {1, -2, 0, 0.5, 3, kInf, -kInf, 1, -1, kNan};
      for (std::size_t i = 0; i < operands.size(); ++i) n.addCoefficient(among(coefficients));
    }
    // The repeated zeros make a zero constant part come up half of the time, leaving enough sums
    // that do not fail through their constant.
    if (k == kSum || k == kScalarSum) dag.setValue(n.index, among(std::vector<double>{0, 0, 0, 1, kInf, -kInf}));
    if (k == kProduct) dag.setValue(n.index, among(std::vector<double>{1, 1, 1, 2, 0}));
    // Decides which pool the node joins. Comparisons and modulo yield integers; sums, products and
    // weighted kinds are float whatever their operands are. Among the rest, abs of an integer
    // stays an integer, while min of an integer and a float becomes a float. A piecewise node ends
    // up float because its constant arrays are float nodes.
    bool isFloat = k != kModulo && k != kLeq && k != kEq;
    if (isFloat && !isDoubleKind(k) && k != kAt) {
      isFloat = false;
      for (const PNode o : operands) isFloat = isFloat || isFloatNode(o);
      if (k == kSum || k == kScalarSum || k == kScalarMax || k == kScalarMin || k == kProduct) isFloat = true;
    }
    // The node was created as float, so its type has to be corrected here. Comparisons become
    // booleans, which makes them available as conditions for later if nodes.
    if (k == kLeq || k == kEq) dag.setTypeColumns(n.index, k, subvalue::kBool);
    else if (!isFloat) dag.setTypeColumns(n.index, k, subvalue::kInt);
    computed.push_back(n);
    addScalar(n, isFloat);
  }

  static bool isBinary(NodeKind k) {
    return k == kMin || k == kMax || k == kLeq || k == kEq || k == kDistance || k == kDoubleDivide ||
           k == kDoublePow;
  }
  static bool isNary(NodeKind k) {
    return k == kSum || k == kProduct || k == kScalarSum || k == kScalarMax || k == kScalarMin;
  }
  // Depends on the numbering of the kinds: those from kDoubleDivide to kDoubleTan must stay
  // contiguous.
  static bool isDoubleKind(NodeKind k) { return k >= kDoubleDivide && k <= kDoubleTan; }

  // A boolean: the constant false or true, or a comparison already built.
  PNode condition() {
    std::vector<PNode> booleans;
    for (const PNode n : scalars_) {
      if (n.subValueType() == subvalue::kBool) booleans.push_back(n);
    }
    // Even when comparisons exist, a constant is used about one time in three, so that the special
    // treatment of constant conditions is exercised too.
    if (booleans.empty() || pick(3) == 0) return constant(dag.addIntConstant(static_cast<std::int64_t>(pick(2))));
    return among(booleans);
  }

  PNode constArray(std::initializer_list<double> values) {
    const PNode n = dag.addNode(kConstArray, subvalue::kFloat);
    for (const double v : values) n.addCoefficient(v);
    n.setFailable(false);
    return n;
  }

  // A constant array of 2 or 3 values, or an array of 2 or 3 scalars.
  PNode arrayOperand() {
    const std::uint32_t size = 2 + pick(2);
    if (pick(2) == 0) return size == 2 ? constArray({1.5, -2}) : constArray({1.5, -2, 7});
    // The array is not added to the computed nodes, as it has no scalar value. The test recognises
    // it by its kind when it settles the flags.
    const PNode array = dag.addNode(kArray, subvalue::kFloat);
    for (std::uint32_t i = 0; i < size; ++i) array.addOperand(operand());
    return array;
  }

  std::mt19937 rng_;
  std::vector<PNode> scalars_;
  std::vector<PNode> ints_;
  std::vector<PNode> floats_;
};

// Calls `visit` once per combination of the decisions' points.
void forEachPoint(const std::vector<std::vector<double>>& points, const std::function<void(const std::vector<double>&)>& visit) {
  // Positions within the point lists, advanced like an odometer with the first decision turning
  // fastest. Lists of 2 and 3 points give 6 visits: (0, 0), (1, 0), (0, 1) and so on. No list may
  // be empty, since its first entry is read before any check.
  std::vector<std::size_t> at(points.size(), 0);
  std::vector<double> xs(points.size());
  while (true) {
    for (std::size_t i = 0; i < points.size(); ++i) xs[i] = points[i][at[i]];
    visit(xs);
    std::size_t i = 0;
    while (i < points.size() && ++at[i] == points[i].size()) at[i++] = 0;
    // The carry ran past the last decision, so all combinations have been visited.
    if (i == points.size()) return;
  }
}

// An array's elements may fail unless every one of them is known safe.
void settleArrayDomain(PNode array) {
  // Call this after the elements' own flags are settled. One failable element is enough to leave
  // the domain's record as it is.
  for (const PNode element : array.operands()) {
    if (element.isFailable()) return;
  }
  static_cast<ArrayDomain*>(array.domain())->clearFailableSubChild(array);
}

TEST(LocalFailabilityTest, NodesCalledNonFailableHaveAValueAtEveryPoint) {
  // With 400 graphs of seven computed nodes, up to 2800 nodes are classified. A rule that called
  // everything failable would report no error, and the count of proven nodes is there to expose
  // it.
  int provenSafe = 0;
  int failingSomewhere = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    RandomGraph g(seed);
    // The hulls start out empty, so a node without a value at any point keeps empty bounds.
    std::vector<DoubleInterval> hull(g.dag.nodeCount(), DoubleInterval::empty());
    std::vector<bool> fails(g.dag.nodeCount(), false);
    const auto evaluateAll = [&](const std::vector<double>& xs, Evaluation& e) {
      for (const PNode c : g.constants) e.set(c, c.value());
      for (std::size_t i = 0; i < xs.size(); ++i) e.set(g.decisions[i], xs[i]);
      for (const PNode n : g.computed) e.compute(n);
    };
    // The first pass records, over all points, where nodes lack a value and the smallest range
    // holding the values they do take.
    forEachPoint(g.points, [&](const std::vector<double>& xs) {
      Evaluation e(g.dag);
      evaluateAll(xs, e);
      for (const PNode n : g.computed) {
        const Value v = e[n];
        if (!v.defined) fails[n.index] = true;
        else hull[n.index] = hullDoubleIntervals(hull[n.index], {v.x, v.x});
      }
    });
    std::vector<bool> isComputed(g.dag.nodeCount(), false);
    for (const PNode n : g.computed) isComputed[n.index] = true;
    // The rule reads the bounds and flags of operands, so they must be settled before their users.
    // Bounds taken from observed values are tight, which gives the rule the best chance to call a
    // node non-failable and so to be caught if it is wrong.
    for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) {  // operands first
      const PNode n = g.dag.node(i);
      if (isComputed[i]) n.setBounds(hull[i]);
      if (isComputed[i] || n.type() == kArray) n.setFailable(inferFailabilityByKind(n));
      // Has to follow the elements and precede any at node that reads the array, which the index
      // order ensures.
      if (n.type() == kArray) settleArrayDomain(n);
    }
    for (const PNode n : g.computed) {
      if (fails[n.index]) ++failingSomewhere;
      // A node called failable is not checked further: the rule may be cautious, so claiming a
      // failure that never occurs is allowed.
      if (n.isFailable()) continue;
      ++provenSafe;
      if (!fails[n.index]) continue;
      bool reported = false;
      // Repeats the enumeration to find a concrete point for the message, as the first pass kept
      // no points. The flag limits the report to the first one found.
      forEachPoint(g.points, [&](const std::vector<double>& xs) {
        Evaluation e(g.dag);
        evaluateAll(xs, e);
        if (e[n].defined || reported) return;
        reported = true;
        std::ostringstream at;
        for (std::size_t i = 0; i < xs.size(); ++i) at << ' ' << g.decisions[i].refText() << " = " << xs[i];
        ADD_FAILURE() << "seed " << seed << ": " << n.refText() << " is called non-failable but has no value at"
                      << at.str() << "\n" << g.text();
      });
      // One report per seed is enough, since later nodes may build on the one just reported.
      break;
    }
  }
  // The rule must prove something and the graphs must really fail.
  EXPECT_GT(provenSafe, 1500);
  EXPECT_GT(failingSomewhere, 700);
}

}  // namespace
}  // namespace vorlan
