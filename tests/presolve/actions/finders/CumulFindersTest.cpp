/*
 * Checks the three finders that replace a sum of time indicators by one cumul node: intervals,
 * integer start and end pairs, and steps. Graph builds small sums over a shared time argument t,
 * and runFinder sends a sum through a matcher into a finder's run. The table tests read the built
 * node's operands and data set field by field, or expect the run to fail and leave its nodes
 * without parents. The last test evaluates random sums and their cumul nodes side by side, with an
 * evaluator that spells out the node layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "presolve/actions/finders/IntCumulFinder.h"
#include "presolve/actions/finders/IntervalCumulFinder.h"
#include "presolve/actions/finders/StepCumulFinder.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"

namespace vorlan {
namespace cumul_finders_test {

constexpr SubValueType B = subvalue::kBool;
constexpr SubValueType I = subvalue::kInt;

// A graph under construction: every node is built not failable, with the
// neutral folded constant of its kind unless given one.
struct Graph {
  PDag dag;
  // The time argument that the indicators read. runFinder hands it to run, which has to refuse
  // heights and positions that depend on it.
  PNode t;
  // Passed to run and expected back as operand 0 of the built node.
  PNode range;

  Graph() {
    t = dag.addNode(kind::kFunArg, I);
    t.setFailable(false);
    range = node(kind::kRange, I, {dag.addIntConstant(0), dag.addIntConstant(10)});
  }

  // NaN stands for "no value given", since 0 is a real choice for a constant. A product then gets
  // 1 and the other kinds with a value get 0, so an unset constant does not change the result. For
  // a kind without a value attribute the argument is ignored.
  PNode node(NodeKind k, SubValueType s, std::vector<PNode> operands, std::vector<double> coefficients = {},
             double value = std::nan("")) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    for (const double c : coefficients) n.addCoefficient(c);
    if (kindHasValueAttribute(k)) dag.setValue(n.index, std::isnan(value) ? (k == kind::kProduct ? 1.0 : 0.0) : value);
    n.setFailable(false);
    return n;
  }
  PNode integer(double lo, double hi) {
    const PNode n = dag.addNode(kind::kInteger, I);
    n.setBounds({lo, hi});
    n.setFailable(false);
    return n;
  }
  PNode interval() {
    const PNode n = dag.addNode(kind::kInterval, I);
    n.setFailable(false);
    return n;
  }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  PNode list(std::int64_t size) {
    const PNode n = dag.addNode(kind::kList, I);
    // The static_cast relies on a kList node being created with a DomainSizeDataSet. The size
    // matters to the failure tests, where it exceeds the length of the lookup table.
    static_cast<DomainSizeDataSet*>(n.dataSet())->domainSize = size;
    n.setFailable(false);
    return n;
  }
  PNode constArray(const std::vector<double>& values) { return node(kind::kConstArray, I, {}, values); }
  PNode contains(PNode itv) { return node(kind::kContains, B, {itv, t}); }
  PNode cmp(NodeKind k, PNode a, PNode b) { return node(k, B, {a, b}); }
  PNode product(std::vector<PNode> operands, double k = 1) { return node(kind::kProduct, I, std::move(operands), {}, k); }
  PNode sum(std::vector<PNode> operands, double k = 0) { return node(kind::kSum, I, std::move(operands), {}, k); }
  PNode scalarSum(std::vector<PNode> operands, std::vector<double> cs, double k = 0) {
    return node(kind::kScalarSum, I, std::move(operands), std::move(cs), k);
  }
  // fun_sum(collection, i => body(i)).
  PNode funSum(PNode collection, const std::function<PNode(PNode)>& body) {
    // Each call makes its own item argument. The function node keeps the argument as operand 0 and
    // the body as operand 1, the order in which evaluateNode reads them.
    const PNode i = dag.addNode(kind::kFunArg, I);
    i.setFailable(false);
    return node(kind::kFunSum, I, {collection, node(kind::kFunction, I, {i, body(i)})});
  }
};

enum class Finder { Interval, Int, Step };

// matched and built are kept apart because a sum can have the right shape and still be refused by
// run. The tests read node and constant only after checking built.
struct RunResult {
  bool matched = false;
  bool built = false;
  PNode node;
  double constant = 0;
};

// Runs the finder's rule through a matcher, as the cumulative finder does,
// on the match rooted at `sum`.
RunResult runFinder(Graph& g, CumulFinder& finder, Finder which, PNode sum, double coefficient = 1) {
  const PAndPattern t = CumulFinder::argumentPattern();
  PMatcher matcher(g.dag);
  RunResult r;
  const auto callback = [&](const PMatcherContext& context) {
    // The matcher goes over the whole graph, where a fun_sum below a scalar_sum or a sum from an
    // earlier run can match as well; this keeps the result to the root under test.
    if (context.root != sum) return;
    r.matched = true;
    // coefficient is a scale for the whole match, separate from the coefficients inside the sum.
    // run fills in node and constant.
    r.built = finder.run(context, g.t, g.range, coefficient, r.node, r.constant);
  };
  switch (which) {
    case Finder::Interval:
      // One rule with two alternatives, the explicit sum and the fun_sum, so a caller need not say
      // which form it built.
      matcher.addRule(POrPattern(IntervalCumulFinder::sumPattern(t), IntervalCumulFinder::funSumPattern(t)), callback);
      break;
    case Finder::Int:
      matcher.addRule(POrPattern(IntCumulFinder::sumPattern(t), IntCumulFinder::funSumPattern(t)), callback);
      break;
    case Finder::Step:
      matcher.addRule(POrPattern(StepCumulFinder::explicitStepSumPattern(t), StepCumulFinder::aggregateStepSumPattern(t)),
                      callback);
      break;
  }
  // The callback writes into r during this call, so r is complete when it is returned.
  matcher.matchAll();
  return r;
}

std::vector<PNode> operandsOf(PNode n) {
  std::vector<PNode> xs;
  for (std::uint32_t k = 0; k < n.operandCount(); ++k) xs.push_back(n.operand(k));
  return xs;
}

std::vector<double> coefficientsOf(PNode n) { return {n.coefficients().begin(), n.coefficients().end()}; }

// --- The rows of the cumul finders, field by field ---

TEST(CumulFindersTest, IntervalSumFormBuildsOneCumulNode) {
  struct Case {
    const char* label;
    std::vector<double> coefficients;
    std::vector<double> values;
  };
  const std::vector<Case> cases = {
      {"contains(I1, t) + 3 * contains(I2, t)", {1, 3}, {1, 3}},
      {"2 * contains(I1, t) + 2 * contains(I2, t)", {2, 2}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Graph g;
    const PNode i1 = g.interval();
    const PNode i2 = g.interval();
    const PNode sum = g.scalarSum({g.contains(i1), g.contains(i2)}, c.coefficients);
    IntervalCumulFinder finder(g.dag);
    const RunResult r = runFinder(g, finder, Finder::Interval, sum);
    ASSERT_TRUE(r.matched);
    ASSERT_TRUE(r.built);
    EXPECT_EQ(r.node.type(), kind::kIntervalCumul);
    EXPECT_EQ(r.node.subValueType(), I);
    EXPECT_FALSE(r.node.isFailable());
    const std::vector<PNode> ops = operandsOf(r.node);
    // The operands are the range, the index array, then the intervals in the order of the terms.
    // The coefficients go into the data set and not among the operands.
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0], g.range);
    EXPECT_EQ(ops[1].type(), kind::kConstArray);
    // The entries {0, 1} fit the Boolean type, so the index array has it. In the step test, three
    // items give {0, 1, 2} and the integer type.
    EXPECT_EQ(ops[1].subValueType(), B);
    EXPECT_FALSE(ops[1].isFailable());
    EXPECT_EQ(coefficientsOf(ops[1]), (std::vector<double>{0, 1}));
    EXPECT_EQ(ops[2], i1);
    EXPECT_EQ(ops[3], i2);
    const auto* data = static_cast<const IntervalCumulDataSet*>(r.node.dataSet());
    EXPECT_EQ(data->values, c.values);
    EXPECT_EQ(data->kind, kind::kContains);
    EXPECT_EQ(data->firstGroupSize, 2);
    // The second group counts the height expressions. These heights are plain numbers, so it is
    // empty.
    EXPECT_EQ(data->secondGroupSize, 0);
    EXPECT_TRUE(finder.heightExpressions().empty());
    EXPECT_EQ(r.constant, 0.0);
  }
}

TEST(CumulFindersTest, IntSumFormKeepsStrictnessCompressed) {
  struct Case {
    const char* label;
    std::function<PNode(Graph&, PNode, PNode)> item;  // start, end -> indicator
    std::function<PNode(Graph&, PNode, PNode)> item2;
    std::vector<double> coefficients;
    // 1 where the start is strict (s < t), 0 where it is included (s <= t). One entry serves both
    // items when they agree; an open start followed by a closed one gives {1, 0}.
    std::vector<double> startExcluded;
    // 1 where the end is included (t <= e), 0 where it is strict (t < e). This is the reverse
    // sense of the start flag, so that 0 and 0 together describe the half-open [s, e).
    std::vector<double> endIncluded;
    std::vector<double> values;
  };
  const auto closedOpen = [](Graph& g, PNode s, PNode e) {
    return g.node(kind::kAnd, B, {g.cmp(kind::kLeq, s, g.t), g.cmp(kind::kLt, g.t, e)});
  };
  const auto openOpen = [](Graph& g, PNode s, PNode e) {
    return g.node(kind::kAnd, B, {g.cmp(kind::kLt, s, g.t), g.cmp(kind::kLt, g.t, e)});
  };
  // Written as a product with the sides swapped: t >= s is s <= t, and e >= t is t <= e, so the
  // flags are 0 for the start and 1 for the end.
  const auto productClosed = [](Graph& g, PNode s, PNode e) {
    return g.node(kind::kProduct, B, {g.cmp(kind::kGeq, g.t, s), g.cmp(kind::kGeq, e, g.t)}, {}, 1);
  };
  const std::vector<Case> cases = {
      {"(s1 <= t and t < e1) + 2 * (s2 <= t and t < e2)", closedOpen, closedOpen, {1, 2}, {0.0}, {0.0}, {1, 2}},
      {"(s < t and t < e) + (s' <= t and t < e')", openOpen, closedOpen, {1, 1}, {1.0, 0.0}, {0.0}, {1}},
      {"(t >= s) * (e >= t) twice", productClosed, productClosed, {1, 1}, {0.0}, {1.0}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Graph g;
    const PNode s1 = g.integer(0, 5), e1 = g.integer(0, 5), s2 = g.integer(0, 5), e2 = g.integer(0, 5);
    const PNode sum = g.scalarSum({c.item(g, s1, e1), c.item2(g, s2, e2)}, c.coefficients);
    IntCumulFinder finder(g.dag);
    const RunResult r = runFinder(g, finder, Finder::Int, sum);
    ASSERT_TRUE(r.built);
    EXPECT_EQ(r.node.type(), kind::kIntCumul);
    const std::vector<PNode> ops = operandsOf(r.node);
    ASSERT_EQ(ops.size(), 6u);
    EXPECT_EQ(ops[0], g.range);
    EXPECT_EQ(coefficientsOf(ops[1]), (std::vector<double>{0, 1}));
    EXPECT_EQ(ops[1].subValueType(), B);
    // Start and end alternate, so item j has its start at operand 2 + 2j and its end at 3 + 2j:
    // operands 4 and 5 for the second item.
    EXPECT_EQ((std::vector<PNode>{ops[2], ops[3], ops[4], ops[5]}), (std::vector<PNode>{s1, e1, s2, e2}));
    const auto* data = static_cast<const IntCumulDataSet*>(r.node.dataSet());
    EXPECT_EQ(data->firstValues, c.startExcluded);
    EXPECT_EQ(data->secondValues, c.endIncluded);
    EXPECT_EQ(data->thirdValues, c.values);
    EXPECT_EQ(data->firstGroupSize, 2);
    EXPECT_EQ(data->secondGroupSize, 0);
  }
}

// The step data set stores a comparison as a direction and an offset. Over integers, x < t is x +
// 1 <= t (mark false, offset 1) and t < y is t <= y - 1 (mark true, offset -1), while x <= t and t
// >= y need no shift.
TEST(CumulFindersTest, StepSumFormRecordsMarksAndOffsets) {
  struct Case {
    const char* label;
    std::vector<NodeKind> kinds;   // comparison per term
    std::vector<bool> tFirst;      // t is the first operand
    std::vector<double> coefficients;
    std::vector<double> values;
    std::vector<bool> marks;
    std::vector<double> offsets;
    std::vector<double> index;
    SubValueType indexType;
  };
  // Equal values and equal marks shrink to one entry, but the offsets keep one entry per item: the
  // first row expects {0, 0, 0} beside {1} and {false}.
  const std::vector<Case> cases = {
      {"three (x_k <= t)", {kind::kLeq, kind::kLeq, kind::kLeq}, {false, false, false}, {1, 1, 1}, {1}, {false},
       {0, 0, 0}, {0, 1, 2}, I},
      {"2 * (x <= t) + 3 * (t < y)", {kind::kLeq, kind::kLt}, {false, true}, {2, 3}, {2, 3}, {false, true}, {0, -1},
       {0, 1}, B},
      {"(x < t) + (t >= y) + (x > t)", {kind::kLt, kind::kGeq, kind::kGt}, {false, true, false}, {1, 1, 1}, {1},
       {false, false, true}, {1, 0, -1}, {0, 1, 2}, I},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Graph g;
    std::vector<PNode> terms;
    std::vector<PNode> xs;
    for (std::size_t k = 0; k < c.kinds.size(); ++k) {
      xs.push_back(g.integer(0, 9));
      terms.push_back(c.tFirst[k] ? g.cmp(c.kinds[k], g.t, xs[k]) : g.cmp(c.kinds[k], xs[k], g.t));
    }
    const PNode sum = g.scalarSum(terms, c.coefficients);
    StepCumulFinder finder(g.dag);
    const RunResult r = runFinder(g, finder, Finder::Step, sum);
    ASSERT_TRUE(r.built);
    EXPECT_EQ(r.node.type(), kind::kStepCumul);
    const std::vector<PNode> ops = operandsOf(r.node);
    ASSERT_EQ(ops.size(), 2 + xs.size());
    EXPECT_EQ(coefficientsOf(ops[1]), c.index);
    EXPECT_EQ(ops[1].subValueType(), c.indexType);
    for (std::size_t k = 0; k < xs.size(); ++k) EXPECT_EQ(ops[2 + k], xs[k]);
    const auto* data = static_cast<const StepCumulDataSet*>(r.node.dataSet());
    EXPECT_EQ(data->firstValues, c.values);
    EXPECT_EQ(data->marks, c.marks);
    EXPECT_EQ(data->secondValues, c.offsets);
    // Code 1 says that the operand is itself the integer position. A step over an interval's start
    // carries kStart instead, as the fun_sum test shows.
    EXPECT_EQ(data->codes, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(data->firstGroupSize, static_cast<std::int64_t>(xs.size()));
    EXPECT_EQ(data->secondGroupSize, 0);
  }
}

// The constant has to be scaled like the rest of the sum: 2 * (3 * term + 5) leaves 2 * 5 = 10
// outside the node. heights() is expected to report 3, the coefficient inside the sum, without the
// scale of 2.
TEST(CumulFindersTest, SumConstantIsScaledIntoTheOutConstant) {
  // The constant 5 of each finder's scalar_sum, matched at scale 2.
  for (const Finder which : {Finder::Interval, Finder::Int, Finder::Step}) {
    Graph g;
    PNode term;
    const PNode a = g.integer(0, 5), b = g.integer(0, 5);
    // The object made here has to agree with which: which selects the patterns, and the object
    // receives their matches.
    std::unique_ptr<CumulFinder> finder;
    switch (which) {
      case Finder::Interval:
        term = g.contains(g.interval());
        finder = std::make_unique<IntervalCumulFinder>(g.dag);
        break;
      case Finder::Int:
        term = g.node(kind::kAnd, B, {g.cmp(kind::kLeq, a, g.t), g.cmp(kind::kLt, g.t, b)});
        finder = std::make_unique<IntCumulFinder>(g.dag);
        break;
      case Finder::Step:
        term = g.cmp(kind::kLeq, a, g.t);
        finder = std::make_unique<StepCumulFinder>(g.dag);
        break;
    }
    SCOPED_TRACE(kernelKindName(term.type()));
    const PNode sum = g.scalarSum({term}, {3}, 5);
    const RunResult r = runFinder(g, *finder, which, sum, 2);
    ASSERT_TRUE(r.built);
    EXPECT_EQ(r.constant, 10.0);
    EXPECT_EQ(finder->heights(), (std::vector<std::int64_t>{3}));
  }
}

TEST(CumulFindersTest, HeightExpressionsArePaddedWithTheSharedOne) {
  Graph g;
  const PNode d1 = g.integer(1, 4), d3 = g.integer(1, 4);
  const PNode i1 = g.interval(), i2 = g.interval(), i3 = g.interval();
  // Just the middle term has no height expression. Its neighbours have one, so the expected node
  // gives the middle item a constant 1 to keep one expression per item. The height stands after
  // the contains in one product and before it in the other.
  const PNode sum =
      g.sum({g.product({g.contains(i1), d1}), g.contains(i2), g.product({d3, g.contains(i3)})});
  IntervalCumulFinder finder(g.dag);
  const RunResult r = runFinder(g, finder, Finder::Interval, sum);
  ASSERT_TRUE(r.built);
  const std::vector<PNode> ops = operandsOf(r.node);
  // Range, index array, three intervals and three heights make eight operands, which puts the
  // heights at 5, 6 and 7.
  ASSERT_EQ(ops.size(), 8u);
  EXPECT_EQ(ops[5], d1);
  EXPECT_EQ(ops[6].type(), kind::kConstant);
  EXPECT_EQ(ops[6].subValueType(), B);
  EXPECT_EQ(ops[6].value(), 1.0);
  EXPECT_EQ(ops[7], d3);
  const auto* data = static_cast<const IntervalCumulDataSet*>(r.node.dataSet());
  // The number stays at 1 because the heights now come from the expressions; evaluateCumul
  // multiplies the two.
  EXPECT_EQ(data->values, (std::vector<double>{1}));
  EXPECT_EQ(data->secondGroupSize, 3);

  // A second sum of the same run shares the constant 1.
  const PNode i4 = g.interval(), i5 = g.interval();
  const PNode sum2 = g.sum({g.contains(i4), g.product({g.contains(i5), d1})});
  // Using the same finder again also shows that the heights of the first sum do not leak into the
  // second: operand 4 is the padding for i4 and operand 5 the height of i5.
  const RunResult r2 = runFinder(g, finder, Finder::Interval, sum2);
  ASSERT_TRUE(r2.built);
  EXPECT_EQ(r2.node.operand(4), ops[6]);
  EXPECT_EQ(r2.node.operand(5), d1);

  // The same padding in the step finder.
  Graph h;
  const PNode x = h.integer(0, 5), y = h.integer(0, 5), w = h.integer(1, 3);
  // The first step has no height, so the six operands are the range, the index array, x, y, the
  // padding 1 and w.
  const PNode steps = h.sum({h.cmp(kind::kLeq, x, h.t), h.product({w, h.cmp(kind::kGeq, y, h.t)})});
  StepCumulFinder stepFinder(h.dag);
  const RunResult rs = runFinder(h, stepFinder, Finder::Step, steps);
  ASSERT_TRUE(rs.built);
  ASSERT_EQ(rs.node.operandCount(), 6u);
  EXPECT_EQ(rs.node.operand(4).type(), kind::kConstant);
  EXPECT_EQ(rs.node.operand(5), w);
}

// --- The fun_sum forms over a list ---

TEST(CumulFindersTest, FunSumFormsInstantiateTheirItems) {
  struct Case {
    const char* label;
    Finder which;
    char form;             // interval: 'c' contains in an if, 'p' product of three
    bool constantHeights;  // H is a const_array; else an array of decisions
    double coefficient;    // the scalar_sum around the fun_sum; 0: none
    std::vector<double> values;
    std::uint32_t expressions;
  };
  // A constant table is multiplied by the factors around it: {4, 0, 7, 2} times 3 gives {12, 0,
  // 21, 6}, and the item of height 0 keeps its entry. Equal entries do not shrink in these rows,
  // as {4, 4, 4, 4} shows, whereas a row over decisions has a single number next to its four
  // expressions.
  const std::vector<Case> cases = {
      {"interval: if(contains(itvs[i], t), H[i], 0), H constant", Finder::Interval, 'c', true, 0, {4, 0, 7, 2}, 0},
      {"interval: 3 * H[i] * (start(itvs[i]) <= t) * (end(itvs[i]) > t)", Finder::Interval, 'p', true, 0, {12, 0, 21, 6}, 0},
      {"interval: if(contains, H[i], 0), H of decisions", Finder::Interval, 'c', false, 0, {1}, 4},
      {"int: (S[i] <= t) * (E[i] > t)", Finder::Int, '-', true, 0, {1, 1, 1, 1}, 0},
      {"int: 4 * fun_sum((S[i] <= t) * (E[i] > t))", Finder::Int, '-', true, 4, {4, 4, 4, 4}, 0},
      {"step: if(X[i] <= t, H[i], 0)", Finder::Step, '-', true, 0, {4, 0, 7, 2}, 0},
      {"step: 2 * fun_sum(H[i] * (t < start(itvs[i])))", Finder::Step, '-', false, 2, {2}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Graph g;
    const PNode list = g.list(4);
    std::vector<PNode> itvs, starts, ends, xs, hs;
    for (int k = 0; k < 4; ++k) {
      itvs.push_back(g.interval());
      starts.push_back(g.integer(0, 5));
      ends.push_back(g.integer(0, 9));
      xs.push_back(g.integer(0, 9));
      hs.push_back(g.integer(1, 3));
    }
    const PNode itvArray = g.node(kind::kIntervalArray, I, itvs);
    const PNode sArray = g.node(kind::kArray, I, starts);
    const PNode eArray = g.node(kind::kArray, I, ends);
    const PNode xArray = g.node(kind::kArray, I, xs);
    // hs is built in either case but shows up among the expected operands only when H is an array
    // of decisions.
    const PNode hArray = c.constantHeights ? g.constArray({4, 0, 7, 2}) : g.node(kind::kArray, I, hs);
    const auto at = [&](PNode a, PNode i) { return g.node(kind::kAt, I, {a, i}); };
    // One lookup per item argument: start and end read the same node.
    std::map<std::uint32_t, PNode> lookups;
    const auto itv = [&](PNode i) {
      const auto found = lookups.find(i.index);
      if (found != lookups.end()) return found->second;
      return lookups[i.index] = g.node(kind::kAtInterval, I, {itvArray, i});
    };
    std::function<PNode(PNode)> body;
    std::unique_ptr<CumulFinder> finder;
    std::vector<PNode> expectedItems;
    switch (c.which) {
      case Finder::Interval:
        finder = std::make_unique<IntervalCumulFinder>(g.dag);
        expectedItems = itvs;
        if (c.form == 'p') {
          body = [&](PNode i) {
            return g.product({at(hArray, i), g.cmp(kind::kLeq, g.node(kind::kStart, I, {itv(i)}), g.t),
                              g.cmp(kind::kGt, g.node(kind::kEnd, I, {itv(i)}), g.t)},
                             3);
          };
        } else {
          body = [&](PNode i) { return g.node(kind::kIf, I, {g.contains(itv(i)), at(hArray, i), g.constant(0)}); };
        }
        break;
      case Finder::Int:
        finder = std::make_unique<IntCumulFinder>(g.dag);
        for (int k = 0; k < 4; ++k) expectedItems.insert(expectedItems.end(), {starts[k], ends[k]});
        body = [&](PNode i) {
          return g.product({g.cmp(kind::kLeq, at(sArray, i), g.t), g.cmp(kind::kGt, at(eArray, i), g.t)});
        };
        break;
      case Finder::Step:
        finder = std::make_unique<StepCumulFinder>(g.dag);
        // For the step finder the coefficient also selects the body: 0 gives the if over integer
        // positions, 2 gives the product over interval starts.
        if (c.coefficient == 0) {
          expectedItems = xs;
          body = [&](PNode i) {
            return g.node(kind::kIf, I, {g.cmp(kind::kLeq, at(xArray, i), g.t), at(hArray, i), g.constant(0)});
          };
        } else {
          // The node is expected to hold the intervals and not their starts; the code in the data
          // set says that the start is to be read.
          expectedItems = itvs;
          body = [&](PNode i) {
            return g.product({at(hArray, i), g.cmp(kind::kLt, g.t, g.node(kind::kStart, I, {itv(i)}))});
          };
        }
        break;
    }
    const PNode funSum = g.funSum(list, body);
    // A coefficient of 0 means that there is no scalar_sum, not that the sum is scaled by 0.
    const PNode root = c.coefficient == 0 ? funSum : g.scalarSum({funSum}, {c.coefficient});
    const RunResult r = runFinder(g, *finder, c.which, root);
    ASSERT_TRUE(r.matched);
    ASSERT_TRUE(r.built);
    const std::vector<PNode> ops = operandsOf(r.node);
    // Two fixed operands, then the items, then the height expressions. An int row with four items
    // has 2 + 8 + 0 = 10.
    ASSERT_EQ(ops.size(), 2 + expectedItems.size() + c.expressions);
    EXPECT_EQ(ops[0], g.range);
    EXPECT_EQ(ops[1], list);
    for (std::size_t k = 0; k < expectedItems.size(); ++k) EXPECT_EQ(ops[2 + k], expectedItems[k]) << k;
    for (std::uint32_t k = 0; k < c.expressions; ++k) EXPECT_EQ(ops[2 + expectedItems.size() + k], hs[k]) << k;
    switch (c.which) {
      case Finder::Interval: {
        const auto* data = static_cast<const IntervalCumulDataSet*>(r.node.dataSet());
        EXPECT_EQ(data->values, c.values);
        // The kind records how presence was written: kProduct for a pair of start and end
        // comparisons, kContains for a contains test, even inside an if.
        EXPECT_EQ(data->kind, c.form == 'p' ? kind::kProduct : kind::kContains);
        EXPECT_EQ(data->firstGroupSize, 4);
        EXPECT_EQ(data->secondGroupSize, c.expressions);
        break;
      }
      case Finder::Int: {
        const auto* data = static_cast<const IntCumulDataSet*>(r.node.dataSet());
        EXPECT_EQ(data->thirdValues, c.values);
        EXPECT_EQ(data->firstValues, (std::vector<double>{0.0}));
        EXPECT_EQ(data->secondValues, (std::vector<double>{0.0}));
        EXPECT_EQ(data->firstGroupSize, 4);
        break;
      }
      case Finder::Step: {
        const auto* data = static_cast<const StepCumulDataSet*>(r.node.dataSet());
        EXPECT_EQ(data->firstValues, c.values);
        const bool fromStarts = c.coefficient != 0;
        // t < start is t <= start - 1, which gives mark true and offset -1. One body serves the
        // four items, so one code, one mark and one offset are enough.
        EXPECT_EQ(data->codes, (std::vector<std::uint8_t>{fromStarts ? kind::kStart : std::uint8_t{1}}));
        EXPECT_EQ(data->marks, (std::vector<bool>{fromStarts}));
        EXPECT_EQ(data->secondValues, (std::vector<double>{fromStarts ? -1.0 : 0.0}));
        EXPECT_EQ(data->firstGroupSize, 4);
        EXPECT_EQ(data->secondGroupSize, c.expressions);
        break;
      }
    }
  }
}

// --- Failures ---

TEST(CumulFindersTest, RunFailsOnItemsThatDependOnTOrRunPastTheirTable) {
  struct Case {
    const char* label;
    Finder which;
    std::function<PNode(Graph&)> build;  // the root of the sum
  };
  // x + t hides the time one level down, so a mere comparison with the node t would not notice the
  // dependence.
  const auto plusT = [](Graph& g, PNode x) { return g.sum({x, g.t}); };
  const std::vector<Case> cases = {
      {"interval: a height that depends on t", Finder::Interval,
       [](Graph& g) { return g.sum({g.contains(g.interval()), g.product({g.contains(g.interval()), g.t})}); }},
      {"int: a start that depends on t", Finder::Int,
       [&](Graph& g) {
         const PNode e = g.integer(0, 9);
         return g.sum({g.node(kind::kAnd, B, {g.cmp(kind::kLeq, plusT(g, g.integer(0, 3)), g.t), g.cmp(kind::kLt, g.t, e)})});
       }},
      {"int: a height that depends on t", Finder::Int,
       [&](Graph& g) {
         const PNode s = g.integer(0, 3), e = g.integer(0, 9);
         return g.sum({g.product({g.cmp(kind::kLeq, s, g.t), g.cmp(kind::kLt, g.t, e), plusT(g, s)})});
       }},
      {"step: a position that depends on t", Finder::Step,
       [&](Graph& g) { return g.sum({g.cmp(kind::kLeq, g.integer(0, 3), g.t), g.cmp(kind::kLeq, plusT(g, g.integer(0, 3)), g.t)}); }},
      {"interval: a list domain larger than the interval array", Finder::Interval,
       [](Graph& g) {
         // The list values 3 and 4 would point past the three intervals. The reverse is accepted:
         // the oracle test below uses a table of four heights with lists of 2 to 4 values.
         const PNode itvs = g.node(kind::kIntervalArray, I, {g.interval(), g.interval(), g.interval()});
         return g.funSum(g.list(5), [&](PNode i) { return g.contains(g.node(kind::kAtInterval, I, {itvs, i})); });
       }},
      {"step: a list domain larger than the position array", Finder::Step,
       [](Graph& g) {
         const PNode xs = g.node(kind::kArray, I, {g.integer(0, 3), g.integer(0, 3)});
         return g.funSum(g.list(3), [&](PNode i) { return g.cmp(kind::kLeq, g.node(kind::kAt, I, {xs, i}), g.t); });
       }},
      {"int: a height over the item argument that is no lookup", Finder::Int,
       [](Graph& g) {
         const PNode ss = g.node(kind::kArray, I, {g.integer(0, 3), g.integer(0, 3)});
         const PNode es = g.node(kind::kArray, I, {g.integer(0, 9), g.integer(0, 9)});
         // The height i + 1 depends on the item but is not read from a table, so run is expected
         // to give up and not to compute a height per item.
         return g.funSum(g.list(2), [&](PNode i) {
           return g.product({g.sum({i}, 1), g.cmp(kind::kLeq, g.node(kind::kAt, I, {ss, i}), g.t),
                             g.cmp(kind::kLt, g.t, g.node(kind::kAt, I, {es, i}))});
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Graph g;
    const PNode root = c.build(g);
    std::unique_ptr<CumulFinder> finder;
    if (c.which == Finder::Interval) finder = std::make_unique<IntervalCumulFinder>(g.dag);
    if (c.which == Finder::Int) finder = std::make_unique<IntCumulFinder>(g.dag);
    if (c.which == Finder::Step) finder = std::make_unique<StepCumulFinder>(g.dag);
    const std::uint32_t before = g.dag.nodeCount();
    const RunResult r = runFinder(g, *finder, c.which, root);
    EXPECT_TRUE(r.matched);
    EXPECT_FALSE(r.built);
    // Whatever the run made is left without parents.
    for (std::uint32_t k = before; k < g.dag.nodeCount(); ++k) EXPECT_EQ(g.dag.parentCount(k), 0u) << k;
    g.dag.checkInvariants();
  }
}

TEST(CumulFindersTest, FailedRunLeavesItsNodesWithoutParentsForTheCleaner) {
  // The first term pads with the shared 1 before the third one fails.
  Graph g;
  const PNode d = g.integer(1, 3);
  const PNode sum = g.sum({g.contains(g.interval()), g.product({g.contains(g.interval()), d}),
                           g.product({g.contains(g.interval()), g.t})});
  // The constraint gives the sum a parent, so it stays in use while what the failed run left
  // behind does not.
  g.dag.addConstraint(g.cmp(kind::kLeq, sum, g.constant(4)));
  IntervalCumulFinder finder(g.dag);
  const std::uint32_t before = g.dag.nodeCount();
  const RunResult r = runFinder(g, finder, Finder::Interval, sum);
  ASSERT_TRUE(r.matched);
  ASSERT_FALSE(r.built);
  // One new node for this sum means that neither the cumul node nor its index array is made until
  // the terms have been accepted.
  ASSERT_EQ(g.dag.nodeCount(), before + 1);
  const PNode one(&g.dag, before);
  EXPECT_EQ(one.type(), kind::kConstant);
  EXPECT_EQ(one.parentCount(), 0u);

  // A built node and its index array wait for the caller: no parents
  // either, until the cumulative finder uses them.
  const PNode i1 = g.interval(), i2 = g.interval();
  const PNode ok = g.sum({g.contains(i1), g.contains(i2)});
  // The finder that has just failed is used again, so a failed run must not leave state behind
  // that spoils the next one.
  const RunResult built = runFinder(g, finder, Finder::Interval, ok);
  ASSERT_TRUE(built.built);
  EXPECT_EQ(built.node.parentCount(), 0u);
  EXPECT_EQ(built.node.operand(1).parentCount(), 1u);

  PDagCleaner cleaner;
  // The index array still has the built node as its parent, so it can go only together with that
  // node. Both are given as seeds to check that the cleaner does not hold the array back.
  const std::vector<PNode> seeds{one, built.node, built.node.operand(1)};
  EXPECT_TRUE(cleaner.collectRemovable(g.dag, seeds));
  const std::vector<PNode> removed = cleaner.output();
  for (const PNode n : seeds) EXPECT_NE(std::find(removed.begin(), removed.end(), n), removed.end()) << n.index;
  const std::uint32_t count = g.dag.nodeCount();
  // Collecting and removing are separate steps: the cleaner lists the nodes, and the graph changes
  // here. The count has to fall by the length of the list, so the list may not name a node twice.
  removeNodes(g.dag, removed);
  EXPECT_EQ(g.dag.nodeCount(), count - removed.size());
  g.dag.checkInvariants();
}


// --- Oracle: the built node against the sum it replaces ---

// The values of one assignment, by node index: integer decisions, interval
// decisions (start, end), list decisions (their elements in order) and
// function arguments.
struct Assignment {
  // The vectors are indexed by node index and need an entry for each node, including those the
  // finder adds, so the oracle test sizes them after the run.
  std::vector<std::int64_t> ints;
  std::vector<std::pair<std::int64_t, std::int64_t>> intervals;
  std::vector<std::vector<std::int64_t>> lists;
  std::vector<std::int64_t> args;
  // The time at which a cumul node is read.
  std::int64_t time = 0;
};

std::int64_t evaluateNode(PNode n, Assignment& a);

std::pair<std::int64_t, std::int64_t> intervalValue(PNode n, Assignment& a) {
  // An at_interval names an entry of an interval array, so its index is evaluated and the lookup
  // goes on with that entry. An interval decision ends the recursion. The index has to lie inside
  // the array.
  if (n.type() == kind::kAtInterval) return intervalValue(n.operand(0).operand(static_cast<std::uint32_t>(evaluateNode(n.operand(1), a))), a);
  return a.intervals[n.index];
}

// The entry of a data-set vector for item j: its own, or the shared one.
template <class V>
auto entry(const V& values, std::int64_t j) {
  // With {2}, items 0 and 1 both read 2; with {1, 3} they read 1 and 3. A vector of more than one
  // entry must reach as far as j.
  return values[values.size() == 1 ? 0 : static_cast<std::size_t>(j)];
}

// The value at t of a cumul node, read from its operands and data set.
std::int64_t evaluateCumul(PNode n, Assignment& a, std::int64_t t) {
  const PNode index = n.operand(1);
  std::vector<std::int64_t> items;
  // A sum form lists its items in a constant array. A fun_sum form points to a list decision, so
  // an item that is not in the list adds nothing. Either way the numbers are positions among the
  // item operands.
  if (index.type() == kind::kConstArray) {
    for (const double c : index.coefficients()) items.push_back(static_cast<std::int64_t>(c));
  } else {
    items = a.lists[index.index];
  }
  std::int64_t total = 0;
  const auto heightOf = [&](const std::vector<double>& values, std::int64_t itemCount, std::int64_t exprCount,
                            std::uint32_t firstExpr, std::int64_t j) {
    std::int64_t h = static_cast<std::int64_t>(entry(values, j));
    // The height is the item's number times its expression, if there are expressions. A lone
    // expression is shared, otherwise item j uses the one at position j. A number of 2 and an
    // expression worth 3 give a height of 6.
    if (exprCount > 0) h *= evaluateNode(n.operand(firstExpr + static_cast<std::uint32_t>(exprCount == 1 ? 0 : j)), a);
    (void)itemCount;
    return h;
  };
  for (const std::int64_t j : items) {
    const auto u = static_cast<std::uint32_t>(j);
    if (n.type() == kind::kIntervalCumul) {
      const auto* d = static_cast<const IntervalCumulDataSet*>(n.dataSet());
      const auto [s, e] = intervalValue(n.operand(2 + u), a);
      // Half-open, so an interval with s = e covers no time at all.
      if (s <= t && t < e) {
        total += heightOf(d->values, d->firstGroupSize, d->secondGroupSize, 2 + static_cast<std::uint32_t>(d->firstGroupSize), j);
      }
    } else if (n.type() == kind::kIntCumul) {
      const auto* d = static_cast<const IntCumulDataSet*>(n.dataSet());
      const std::int64_t s = evaluateNode(n.operand(2 + 2 * u), a);
      const std::int64_t e = evaluateNode(n.operand(3 + 2 * u), a);
      // The two flags pull in opposite directions: a set start flag excludes the time s, a set end
      // flag includes the time e.
      const bool after = entry(d->firstValues, j) != 0 ? s < t : s <= t;
      const bool before = entry(d->secondValues, j) != 0 ? t <= e : t < e;
      if (after && before) {
        total += heightOf(d->thirdValues, d->firstGroupSize, d->secondGroupSize,
                          2 + 2 * static_cast<std::uint32_t>(d->firstGroupSize), j);
      }
    } else {
      const auto* d = static_cast<const StepCumulDataSet*>(n.dataSet());
      const PNode p = n.operand(2 + u);
      const std::uint8_t code = d->codes[0];
      // The code tells how to read the position: 1 for an integer operand, kStart for the start of
      // an interval, and otherwise its end.
      const std::int64_t x = code == 1 ? evaluateNode(p, a)
                             : code == kind::kStart ? intervalValue(p, a).first
                                                    : intervalValue(p, a).second;
      const std::int64_t shifted = x + static_cast<std::int64_t>(entry(d->secondValues, j));
      // A marked step is on up to the shifted position, an unmarked one from it onward. For t < 5
      // the offset -1 and the mark give t <= 4.
      const bool on = entry(d->marks, j) ? t <= shifted : shifted <= t;
      if (on) {
        total += heightOf(d->firstValues, d->firstGroupSize, d->secondGroupSize,
                          2 + static_cast<std::uint32_t>(d->firstGroupSize), j);
      }
    }
  }
  return total;
}

// Works in 64-bit integers, which is exact here because the tests use whole numbers for values,
// coefficients and constants. The assignment is not const, since a fun_sum binds its item argument
// in it.
std::int64_t evaluateNode(PNode n, Assignment& a) {
  const auto x = [&](std::uint32_t k) { return evaluateNode(n.operand(k), a); };
  switch (n.type()) {
    case kind::kInteger:
    case kind::kBoolean:
      return a.ints[n.index];
    case kind::kFunArg:
      return a.args[n.index];
    case kind::kConstant:
      return n.getIntValue();
    case kind::kSum: {
      std::int64_t v = n.getIntValue();
      for (std::uint32_t k = 0; k < n.operandCount(); ++k) v += x(k);
      return v;
    }
    case kind::kScalarSum: {
      std::int64_t v = n.getIntValue();
      for (std::uint32_t k = 0; k < n.operandCount(); ++k) v += n.getIntCoefficient(k) * x(k);
      return v;
    }
    case kind::kProduct: {
      std::int64_t v = n.getIntValue();
      for (std::uint32_t k = 0; k < n.operandCount(); ++k) v *= x(k);
      return v;
    }
    // With integer operands the double comparisons give the same answers as the plain ones, so
    // they share the cases.
    case kind::kLeq: case kind::kDoubleLeq: return x(0) <= x(1);
    case kind::kLt: case kind::kDoubleLt: return x(0) < x(1);
    case kind::kGeq: case kind::kDoubleGeq: return x(0) >= x(1);
    case kind::kGt: case kind::kDoubleGt: return x(0) > x(1);
    // Reads two operands, the number that the conjunctions built in this test have.
    case kind::kAnd: return x(0) != 0 && x(1) != 0;
    case kind::kIf: return x(0) != 0 ? x(1) : x(2);
    case kind::kContains: {
      const auto [s, e] = intervalValue(n.operand(0), a);
      const std::int64_t t = x(1);
      return s <= t && t < e;
    }
    case kind::kStart: return intervalValue(n.operand(0), a).first;
    case kind::kEnd: return intervalValue(n.operand(0), a).second;
    case kind::kAt: {
      const PNode table = n.operand(0);
      const auto i = static_cast<std::uint32_t>(x(1));
      return table.type() == kind::kConstArray ? static_cast<std::int64_t>(table.coefficient(i))
                                               : evaluateNode(table.operand(i), a);
    }
    case kind::kFunSum: {
      const PNode f = n.operand(1);
      std::int64_t v = 0;
      for (const std::int64_t e : a.lists[n.operand(0).index]) {
        // The element has to be bound before the body is evaluated, because the body sees it
        // through its kFunArg node. An empty list leaves the sum at 0.
        a.args[f.operand(0).index] = e;
        v += evaluateNode(f.operand(1), a);
      }
      return v;
    }
    case kind::kIntervalCumul:
    case kind::kIntCumul:
    case kind::kStepCumul:
      return evaluateCumul(n, a, a.time);
    default:
      // A kind without a case fails the test, so a 0 on both sides cannot pass as agreement; the
      // return value just lets the evaluation finish.
      ADD_FAILURE() << "no evaluation for " << kernelKindName(n.type());
      return 0;
  }
}

// Prints the node index next to the kind, which tells an operand used twice from two operands that
// merely look alike.
std::string describe(PNode n) {
  std::ostringstream out;
  out << kernelKindName(n.type()) << "#" << n.index;
  if (n.type() == kind::kConstant) return out.str() + "=" + std::to_string(n.getIntValue());
  if (kindHasValueAttribute(n.type())) out << "[" << n.value() << "]";
  if (n.coefficientCount() > 0) {
    out << "{";
    for (std::uint32_t k = 0; k < n.coefficientCount(); ++k) out << (k ? "," : "") << n.coefficient(k);
    out << "}";
  }
  if (n.type() == kind::kList) out << "<" << static_cast<const DomainSizeDataSet*>(n.dataSet())->domainSize << ">";
  if (n.operandCount() == 0) return out.str();
  out << "(";
  for (std::uint32_t k = 0; k < n.operandCount(); ++k) out << (k ? ", " : "") << describe(n.operand(k));
  return out.str() + ")";
}

// A random cumul sum of 2 to 4 items with tiny-domain decisions.
struct OracleInstance {
  Graph g;
  Finder which = Finder::Interval;
  PNode root;
  // Given to run as the scale, and multiplied into the sum when the two sides are compared.
  std::int64_t coefficient = 1;
  // The candidate values of each decision.
  std::vector<std::pair<PNode, std::vector<std::int64_t>>> ints;
  std::vector<std::pair<PNode, std::vector<std::pair<std::int64_t, std::int64_t>>>> intervals;
  std::vector<std::pair<PNode, std::vector<std::vector<std::int64_t>>>> lists;
};

// Draws either an explicit sum of 2 to 4 terms or a fun_sum over a list with 2 to 4 possible
// items. The caller must set inst.which first, as it decides the forms. The test asserts that a
// node is built, so a form added here has to be one the finder accepts.
void buildOracleInstance(OracleInstance& inst, std::mt19937& rng) {
  Graph& g = inst.g;
  // Both bounds are included. How uniform_int_distribution maps its draws is left to the standard
  // library, so the same seed can give other instances with a different one.
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto intVar = [&](int lo, int hi) {
    const PNode v = g.integer(lo, hi);
    // The two candidates may be equal, which merely repeats some assignments.
    inst.ints.push_back({v, {pick(lo, hi), pick(lo, hi)}});
    return v;
  };
  const auto itvVar = [&]() {
    const PNode v = g.interval();
    std::vector<std::pair<std::int64_t, std::int64_t>> options;
    for (int k = 0; k < 2; ++k) {
      const int s = pick(0, 6);
      // The length may be 0, which gives an empty interval that has to add nothing.
      options.push_back({s, s + pick(0, 4)});
    }
    inst.intervals.push_back({v, options});
    return v;
  };
  const auto lower = [&](PNode s) {
    // The first two forms are s <= t and its mirror image. The strict ones are drawn for the int
    // finder, whose data set has a flag for them; an interval covers [s, e), so a strict start
    // would not describe it.
    switch (pick(0, inst.which == Finder::Int ? 3 : 1)) {
      case 0: return g.cmp(kind::kLeq, s, g.t);
      case 1: return g.cmp(kind::kGeq, g.t, s);
      case 2: return g.cmp(kind::kLt, s, g.t);
      default: return g.cmp(kind::kGt, g.t, s);
    }
  };
  const auto upper = [&](PNode e) {
    // The same restriction for the end: t <= e is left to the int finder, since an interval does
    // not cover its end.
    switch (pick(0, inst.which == Finder::Int ? 3 : 1)) {
      case 0: return g.cmp(kind::kGt, e, g.t);
      case 1: return g.cmp(kind::kLt, g.t, e);
      case 2: return g.cmp(kind::kGeq, e, g.t);
      default: return g.cmp(kind::kLeq, g.t, e);
    }
  };
  const auto step = [&](PNode p) {
    const NodeKind kinds[] = {kind::kLeq, kind::kLt, kind::kGeq, kind::kGt};
    // The four comparisons with t on either side give steps that switch on and steps that switch
    // off, with offsets of 1, 0 and -1.
    const NodeKind k = kinds[pick(0, 3)];
    return pick(0, 1) == 0 ? g.cmp(k, p, g.t) : g.cmp(k, g.t, p);
  };
  const auto pairOf = [&](PNode a, PNode b) {
    const NodeKind k = pick(0, 1) == 0 ? kind::kAnd : kind::kProduct;
    return pick(0, 1) == 0 ? g.node(k, B, {a, b}) : g.node(k, B, {b, a});
  };
  const auto unordered = [&](std::vector<PNode> xs, double k) {
    // Shuffling puts the height before, between or after the comparisons, so a finder cannot count
    // on an order.
    std::shuffle(xs.begin(), xs.end(), rng);
    return g.product(xs, k);
  };
  // The term around an indicator (or the pieces of one), given a height.
  const auto wrap = [&](PNode indicator, std::vector<PNode> pieces, PNode h, bool allowIf) {
    // Form 0 is the bare indicator and form 1 a constant times it; both ignore h. Form 2 puts the
    // pieces and the height in one flat product, and without pieces it falls back to form 3, the
    // indicator times the height. Form 4, the if, is drawn only where allowIf is set.
    const int form = pick(0, allowIf ? 4 : 3);
    if (form == 1) return g.product({indicator}, pick(1, 3));
    if (form == 2 && !pieces.empty()) {
      pieces.push_back(h);
      return unordered(pieces, pick(1, 2));
    }
    if (form == 2 || form == 3) return unordered({indicator, h}, 1);
    if (form == 4) return g.node(kind::kIf, I, {indicator, h, g.constant(0)});
    return indicator;
  };

  const int n = pick(2, 4);
  const bool funSumForm = pick(0, 1) == 1;
  inst.coefficient = pick(1, 3);
  if (!funSumForm) {
    std::vector<PNode> terms;
    for (int k = 0; k < n; ++k) {
      // A decision height can be 0, so an item may be present and still add nothing.
      const PNode h = pick(0, 1) == 0 ? intVar(0, 3) : g.constant(pick(1, 3));
      switch (inst.which) {
        case Finder::Interval:
          terms.push_back(wrap(g.contains(itvVar()), {}, h, false));
          break;
        case Finder::Int: {
          const PNode lo = lower(intVar(0, 6)), up = upper(intVar(0, 9));
          // The two comparisons are passed beside their pair so that wrap can multiply them with
          // the height directly, without the pair node in between.
          terms.push_back(wrap(pairOf(lo, up), {lo, up}, h, false));
          break;
        }
        case Finder::Step:
          terms.push_back(wrap(step(intVar(0, 8)), {}, h, false));
          break;
      }
    }
    std::vector<double> cs;
    for (int k = 0; k < n; ++k) cs.push_back(pick(1, 3));
    // A constant from -2 to 2 exercises the one that run returns next to the node.
    inst.root = pick(0, 1) == 0 ? g.sum(terms, pick(-2, 2)) : g.scalarSum(terms, cs, pick(-2, 2));
    return;
  }
  const PNode list = g.list(n);
  std::vector<std::vector<std::int64_t>> listValues;
  for (int k = 0; k < 2; ++k) {
    std::vector<std::int64_t> all;
    for (int j = 0; j < n; ++j) all.push_back(j);
    std::shuffle(all.begin(), all.end(), rng);
    // The front part of a shuffled permutation: distinct values in random order, from none up to
    // all n.
    all.resize(static_cast<std::size_t>(pick(0, n)));
    listValues.push_back(all);
  }
  inst.lists.push_back({list, listValues});
  std::vector<PNode> itvs, firsts, seconds, hs;
  for (int k = 0; k < n; ++k) {
    // Made whichever finder is under test. Decisions that the body does not read still count
    // towards the number of assignments below.
    itvs.push_back(itvVar());
    firsts.push_back(intVar(0, 6));
    seconds.push_back(intVar(0, 9));
  }
  const int heightForm = pick(0, 2);  // constant table, table of decisions, shared decision
  std::vector<double> heightValues;
  for (int k = 0; k < n; ++k) heightValues.push_back(pick(0, 4));
  const PNode hTable = heightForm == 0 ? g.constArray(heightValues)
                                       : g.node(kind::kArray, I, {intVar(0, 3), intVar(0, 3), intVar(0, 3), intVar(0, 3)});
  const PNode shared = intVar(1, 3);
  const PNode itvArray = g.node(kind::kIntervalArray, I, itvs);
  const PNode firstArray = g.node(kind::kArray, I, firsts);
  const PNode secondArray = g.node(kind::kArray, I, seconds);
  const PNode body = [&]() {
    const PNode i = g.dag.addNode(kind::kFunArg, I);
    i.setFailable(false);
    // The shared decision does not mention the item argument, so one node serves as the height of
    // the items.
    const PNode h = heightForm == 2 ? shared : g.node(kind::kAt, I, {hTable, i});
    PNode term;
    switch (inst.which) {
      case Finder::Interval: {
        const PNode itv = g.node(kind::kAtInterval, I, {itvArray, i});
        if (pick(0, 1) == 0) {
          term = wrap(g.contains(itv), {}, h, true);
        } else {
          // Start and end read the same at_interval node, so the two comparisons speak of one
          // interval.
          const PNode lo = lower(g.node(kind::kStart, I, {itv})), up = upper(g.node(kind::kEnd, I, {itv}));
          term = wrap(pairOf(lo, up), {lo, up}, h, true);
        }
        break;
      }
      case Finder::Int: {
        const PNode lo = lower(g.node(kind::kAt, I, {firstArray, i}));
        const PNode up = upper(g.node(kind::kAt, I, {secondArray, i}));
        // No if form is drawn for the int finder, in line with the int rows of the tables above.
        term = wrap(pairOf(lo, up), {lo, up}, h, false);
        break;
      }
      case Finder::Step: {
        // An integer from the table, an interval's start or its end: the three ways of reading a
        // position that evaluateCumul tells apart.
        const int position = pick(0, 2);
        const PNode itv = g.node(kind::kAtInterval, I, {itvArray, i});
        const PNode p = position == 0   ? g.node(kind::kAt, I, {firstArray, i})
                        : position == 1 ? g.node(kind::kStart, I, {itv})
                                        : g.node(kind::kEnd, I, {itv});
        term = wrap(step(p), {}, h, true);
        break;
      }
    }
    return g.node(kind::kFunction, I, {i, term});
  }();
  const PNode funSum = g.node(kind::kFunSum, I, {list, body});
  // The root is the fun_sum itself, or a sum around it with a constant, or a scalar_sum with a
  // coefficient and a constant.
  switch (pick(0, 2)) {
    case 0: inst.root = funSum; break;
    case 1: inst.root = g.sum({funSum}, pick(-2, 2)); break;
    default: inst.root = g.scalarSum({funSum}, {static_cast<double>(pick(1, 3))}, pick(-2, 2)); break;
  }
}

TEST(CumulFindersTest, BuiltCumulNodeEqualsTheSumAtEveryTimeAndAssignment) {
  std::mt19937 rng(4817);
  // 2048 is 2^11, so instances of up to 11 decisions are covered completely. A fun_sum over 3
  // items with a constant height table just fits: 3 intervals, 6 integers, the shared height and
  // the list.
  constexpr std::uint64_t kMaxAssignments = 2048;
  for (int round = 0; round < 150; ++round) {
    OracleInstance inst;
    // Cycles through the enum values 0 to 2, which gives each finder 50 rounds.
    inst.which = static_cast<Finder>(round % 3);
    buildOracleInstance(inst, rng);
    Graph& g = inst.g;
    std::unique_ptr<CumulFinder> finder;
    if (inst.which == Finder::Interval) finder = std::make_unique<IntervalCumulFinder>(g.dag);
    if (inst.which == Finder::Int) finder = std::make_unique<IntCumulFinder>(g.dag);
    if (inst.which == Finder::Step) finder = std::make_unique<StepCumulFinder>(g.dag);
    const std::string text = describe(inst.root) + " at scale " + std::to_string(inst.coefficient);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
    const RunResult r = runFinder(g, *finder, inst.which, inst.root, static_cast<double>(inst.coefficient));
    ASSERT_TRUE(r.matched);
    ASSERT_TRUE(r.built);
    SCOPED_TRACE("built " + describe(r.node));

    // Every assignment of the candidate values when there are few enough,
    // else as many random ones.
    std::uint64_t total = 1;
    const std::size_t decisions = inst.ints.size() + inst.intervals.size() + inst.lists.size();
    // Stops doubling at the first power of two above the limit, so total cannot overflow: 12
    // decisions or more end at 4096.
    for (std::size_t k = 0; k < decisions && total <= kMaxAssignments; ++k) total *= 2;
    const bool exhaustive = total <= kMaxAssignments;
    Assignment a;
    a.ints.assign(g.dag.nodeCount(), 0);
    a.intervals.assign(g.dag.nodeCount(), {0, 0});
    a.lists.assign(g.dag.nodeCount(), {});
    a.args.assign(g.dag.nodeCount(), 0);
    int mismatches = 0;
    for (std::uint64_t code = 0; code < std::min(total, kMaxAssignments) && mismatches == 0; ++code) {
      // Each decision uses up one bit. A draw has 32 bits, enough for the largest instance with 18
      // decisions: 4 intervals, 8 integers, 4 table heights, the shared height and the list.
      std::uint64_t bits = exhaustive ? code : rng();
      std::string point;
      const auto choose = [&]() {
        const std::size_t c = bits & 1;
        bits >>= 1;
        return c;
      };
      for (const auto& [v, options] : inst.ints) {
        a.ints[v.index] = options[choose()];
        point += " " + describe(v) + "=" + std::to_string(a.ints[v.index]);
      }
      for (const auto& [v, options] : inst.intervals) {
        a.intervals[v.index] = options[choose()];
        point += " " + describe(v) + "=[" + std::to_string(a.intervals[v.index].first) + "," +
                 std::to_string(a.intervals[v.index].second) + ")";
      }
      for (const auto& [v, options] : inst.lists) {
        a.lists[v.index] = options[choose()];
        point += " " + describe(v) + "=" + std::to_string(a.lists[v.index].size()) + " items";
      }
      // Intervals end at 6 + 4 = 10 at the latest and integer positions go up to 9, so the last
      // times fall after the events.
      for (std::int64_t t = 0; t < 12; ++t) {
        // Both have to be set: the indicators of the sum read t as a function argument, while the
        // cumul node is read at a.time.
        a.args[g.t.index] = t;
        a.time = t;
        // The sum is still intact after the run, so both sides can be evaluated in one graph under
        // the same assignment.
        const std::int64_t expected = inst.coefficient * evaluateNode(inst.root, a);
        // The sum's constant is not in the node. run returns it already multiplied by the scale,
        // so it is added as it is.
        const double got = static_cast<double>(evaluateNode(r.node, a)) + r.constant;
        if (got != static_cast<double>(expected)) {
          ADD_FAILURE() << "t=" << t << point << ": sum gives " << expected << ", cumul node " << got;
          // Ends the loop over assignments as well, so an instance reports its first
          // counterexample only.
          ++mismatches;
          break;
        }
      }
    }
  }
}

}  // namespace cumul_finders_test
}  // namespace vorlan
