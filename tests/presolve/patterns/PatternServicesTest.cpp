#include "presolve/patterns/PatternServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PNodePattern.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {
namespace pattern_services_test {

using namespace kind;

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
using Values = std::vector<std::int64_t>;

// Small graphs of tables, index expressions and element reads.
struct Graph {
  PDag dag;

  PNode arg() { return dag.addNode(kFunArg, subvalue::kInt); }
  PNode decision() { return dag.addNode(kInteger, subvalue::kInt); }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  PNode constArray(const Values& values) {
    const PNode n = dag.addNode(kConstArray, subvalue::kInt);
    for (const std::int64_t v : values) n.addCoefficient(static_cast<double>(v));
    return n;
  }
  PNode compactArray(const Values& values) {
    const PNode n = dag.addNode(kCompactArray, subvalue::kInt);
    static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array = compactArrayFromValues(values);
    return n;
  }
  PNode op(NodeKind k, SubValueType s, std::initializer_list<PNode> operands) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode op(NodeKind k, SubValueType s, const std::vector<PNode>& operands) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode at(std::initializer_list<PNode> operands) { return op(kAt, subvalue::kInt, operands); }
  // sum(operands) + v.
  PNode sum(std::int64_t v, std::initializer_list<PNode> operands) {
    const PNode n = op(kSum, subvalue::kInt, operands);
    dag.setValue(n.index, static_cast<double>(v));
    return n;
  }
  // sum(k_i * operand_i) + v.
  PNode scalarSum(std::int64_t v, const std::vector<std::pair<double, PNode>>& terms) {
    const PNode n = dag.addNode(kScalarSum, subvalue::kInt);
    for (const auto& [k, o] : terms) {
      n.addOperand(o);
      n.addCoefficient(k);
    }
    dag.setValue(n.index, static_cast<double>(v));
    return n;
  }
  // v * operand.
  PNode product(std::int64_t v, PNode operand) {
    const PNode n = op(kProduct, subvalue::kInt, {operand});
    dag.setValue(n.index, static_cast<double>(v));
    return n;
  }
  PNode arrayOfConstants(const Values& values) {
    std::vector<PNode> elements;
    for (const std::int64_t v : values) elements.push_back(constant(v));
    return op(kArray, subvalue::kInt, elements);
  }
};

std::string valuesText(const Values& values) {
  std::ostringstream text;
  for (const std::int64_t v : values) text << v << " ";
  return text.str();
}

Values expanded(const CompactArray<std::int64_t>& a) {
  Values values;
  for (std::int64_t i = 0; i < a.length(); ++i) values.push_back(a.valueAt(i));
  return values;
}

// --- Comparison builders ---

TEST(PatternServicesTest, ComparisonBuildersAcceptBothWritingsOfTheirRelationOnly) {
  Graph g;
  const PNode a = g.decision();
  const PNode b = g.decision();
  const PAndPattern pa{PTrueFilter(), PNodePattern(a)};
  const PAndPattern pb{PTrueFilter(), PNodePattern(b)};
  const POrPattern le = eitherOrientationPattern11(pa, pb);
  const POrPattern gt = eitherOrientationPattern9(pa, pb);
  const PAndPattern ne = eitherOrderPattern16(pa, pb);
  struct Case {
    NodeKind kind;
    bool swapped;  // operands (b, a) instead of (a, b)
    bool le, gt, ne;
  };
  const Case cases[] = {
      {kLeq, false, true, false, false},       {kDoubleLeq, false, true, false, false},
      {kGeq, true, true, false, false},        {kDoubleGeq, true, true, false, false},
      {kLeq, true, false, false, false},       {kGeq, false, false, false, false},
      {kGt, false, false, true, false},        {kDoubleGt, false, false, true, false},
      {kLt, true, false, true, false},         {kDoubleLt, true, false, true, false},
      {kGt, true, false, false, false},        {kLt, false, false, false, false},
      {kNeq, false, false, false, true},       {kNeq, true, false, false, true},
      {kDoubleNeq, false, false, false, true}, {kDoubleNeq, true, false, false, true},
      {kEq, false, false, false, false},
  };
  for (const Case& c : cases) {
    const PNode node = c.swapped ? g.op(c.kind, subvalue::kBool, {b, a}) : g.op(c.kind, subvalue::kBool, {a, b});
    PMatcherContext context;
    context.root = node;
    EXPECT_EQ(le.match(node, context), c.le) << "kind " << int(c.kind) << " swapped " << c.swapped;
    EXPECT_EQ(gt.match(node, context), c.gt) << "kind " << int(c.kind) << " swapped " << c.swapped;
    EXPECT_EQ(ne.match(node, context), c.ne) << "kind " << int(c.kind) << " swapped " << c.swapped;
  }
  // A comparison of a with itself or of other nodes does not match.
  const PNode other = g.op(kLeq, subvalue::kBool, {a, g.decision()});
  PMatcherContext context;
  EXPECT_FALSE(le.match(other, context));
}

// --- Values ---

TEST(PatternServicesTest, IntConstantValueOfReadsBoolAndIntConstantsOnly) {
  Graph g;
  const PNode floatConstant = g.dag.addNode(kConstant, subvalue::kFloat);
  g.dag.setValue(floatConstant.index, 2.0);
  const PNode boolConstant = g.dag.addNode(kConstant, subvalue::kBool);
  g.dag.setValue(boolConstant.index, 1.0);
  struct Case {
    const char* what;
    PNode node;
    std::int64_t value;
  };
  const Case cases[] = {
      {"int", g.constant(-7), -7}, {"zero", g.constant(0), 0},      {"bool", boolConstant, 1},
      {"float", floatConstant, kNone}, {"decision", g.decision(), kNone}, {"empty", PNode{}, kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(intConstantValueOf(c.node), c.value) << c.what;
}

TEST(PatternServicesTest, CompactArrayFromValuesMergesEqualNeighbours) {
  struct Case {
    Values values;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;  // with the sentinel
    Values prefixSums;
    std::int64_t lo, hi;
  };
  const Case cases[] = {
      {{}, {{0, 0}}, {0}, 1, -1},
      {{5}, {{0, 5}, {1, 0}}, {0, 5}, 5, 5},
      {{2, 2, 2}, {{0, 2}, {3, 0}}, {0, 6}, 2, 2},
      {{1, 1, -3, 4, 4}, {{0, 1}, {2, -3}, {3, 4}, {5, 0}}, {0, 2, -1, 7}, -3, 4},
      {{0, 1, 0}, {{0, 0}, {1, 1}, {2, 0}, {3, 0}}, {0, 0, 1, 1}, 0, 1},
  };
  for (const Case& c : cases) {
    const CompactArray<std::int64_t> a = compactArrayFromValues(c.values);
    ASSERT_EQ(a.runs().size(), c.runs.size()) << valuesText(c.values);
    for (std::size_t k = 0; k < c.runs.size(); ++k) {
      EXPECT_EQ(a.runs()[k].start, c.runs[k].first) << valuesText(c.values) << " run " << k;
      EXPECT_EQ(a.runs()[k].value, c.runs[k].second) << valuesText(c.values) << " run " << k;
    }
    EXPECT_EQ(a.prefixSums(), c.prefixSums) << valuesText(c.values);
    EXPECT_EQ(a.bounds().lo, c.lo) << valuesText(c.values);
    EXPECT_EQ(a.bounds().hi, c.hi) << valuesText(c.values);
    EXPECT_EQ(expanded(a), c.values);
  }
}

// --- Linear index expressions ---

TEST(PatternServicesTest, LinearIndexReadsCoefficientsAndConstantOfEachShape) {
  Graph g;
  const PNode x = g.arg();
  const PNode y = g.arg();
  const PNode fixed = g.decision();    // resolved to 4
  const PNode unknown = g.decision();  // no value
  const NodeIntValue resolve = [fixed](PNode n) { return n == fixed ? 4 : kNone; };
  const std::vector<PNode> terms{x, y};
  const PNode floatConstant = g.dag.addNode(kConstant, subvalue::kFloat);
  g.dag.setValue(floatConstant.index, 2.5);
  struct Case {
    const char* what;
    PNode e;
    bool ok;
    Values coefficients;
    std::int64_t constant;
  };
  const Case cases[] = {
      {"term", x, true, {1, 0}, 0},
      {"constant", g.constant(-3), true, {0, 0}, -3},
      {"resolved leaf", fixed, true, {0, 0}, 4},
      {"sum with offset", g.sum(2, {x, y, g.constant(5)}), true, {1, 1}, 7},
      {"repeated term", g.sum(0, {x, x}), true, {2, 0}, 0},
      {"scalar sum", g.scalarSum(1, {{3, x}, {-2, y}, {2, fixed}}), true, {3, -2}, 9},
      {"product", g.product(-4, g.sum(1, {y})), true, {0, -4}, -4},
      {"nested", g.scalarSum(0, {{2, g.product(3, x)}, {1, g.sum(-1, {y, fixed})}}), true, {6, 1}, 3},
      {"terms cancel", g.scalarSum(0, {{1, x}, {-1, x}}), true, {0, 0}, 0},
      {"unknown leaf", g.sum(0, {x, unknown}), false, {}, 0},
      {"fractional coefficient", g.scalarSum(0, {{0.5, x}}), false, {}, 0},
      {"fractional offset", [&] {
         const PNode n = g.sum(0, {x});
         g.dag.setValue(n.index, 0.5);
         return n;
       }(), false, {}, 0},
      {"product of two operands", g.op(kProduct, subvalue::kInt, {x, y}), false, {}, 0},
      {"overflowing coefficient", g.product(std::numeric_limits<std::int64_t>::max() / 2, g.product(4, x)), false, {}, 0},
      {"lookup", g.at({g.constArray({1, 2}), x}), false, {}, 0},
      {"infinite constant", g.sum(0, {x, g.constant(std::numeric_limits<std::int64_t>::max())}), false, {}, 0},
      {"float constant", floatConstant, false, {}, 0},
      {"empty", PNode{}, false, {}, 0},
  };
  for (const Case& c : cases) {
    const std::optional<LinearIndex> l = readLinearIndex(c.e, terms, resolve);
    ASSERT_EQ(l.has_value(), c.ok) << c.what;
    if (!l) continue;
    EXPECT_EQ(l->coefficients, c.coefficients) << c.what;
    EXPECT_EQ(l->constant, c.constant) << c.what;
  }
}

// --- AffineSumTermsMatch ---

TEST(PatternServicesTest, SumTermsMatchTabulatesEachIndexShape) {
  Graph g;
  const PNode x = g.arg();
  const PNode y = g.arg();
  const PNode fixed = g.decision();  // resolved to 1
  const NodeIntValue resolve = [fixed](PNode n) { return n == fixed ? 1 : kNone; };
  const PNode table = g.constArray({10, 11, 12, 13, 14, 15});
  const PNode compact = g.compactArray({7, 7, 7, 8, 8, 9});
  const PNode literal = g.arrayOfConstants({4, 5, 6});
  const PNode mixed = g.op(kArray, subvalue::kInt, {g.constant(1), g.decision(), g.constant(3)});
  const PNode rows = g.op(kArrayOfArrays, subvalue::kInt, {g.constArray({1, 2, 3}), g.constArray({4, 5, 6})});
  struct Case {
    const char* what;
    PNode at;
    std::vector<TermRange> terms;
    bool valid;
    bool ok;
    Values values;
  };
  const Case cases[] = {
      {"plain term", g.at({table, x}), {{x, 0, 6}}, true, true, {10, 11, 12, 13, 14, 15}},
      {"shifted term", g.at({table, g.sum(2, {x})}), {{x, 0, 3}}, true, true, {12, 13, 14}},
      {"scaled term", g.at({table, g.scalarSum(1, {{2, x}})}), {{x, 0, 3}}, true, true, {11, 13, 15}},
      {"negated term", g.at({table, g.scalarSum(5, {{-1, x}})}), {{x, 1, 4}}, true, true, {14, 13, 12}},
      {"resolved offset", g.at({table, g.sum(0, {x, fixed})}), {{x, 0, 2}}, true, true, {11, 12}},
      {"compact table", g.at({compact, g.sum(1, {x})}), {{x, 0, 5}}, true, true, {7, 7, 8, 8, 9}},
      {"literal array", g.at({literal, x}), {{x, 0, 3}}, true, true, {4, 5, 6}},
      {"two terms, second runs", g.at({table, g.sum(0, {x, y})}), {{x, 2, 3}, {y, 0, 3}}, true, true, {12, 13, 14}},
      {"two terms, first runs", g.at({table, g.scalarSum(0, {{1, x}, {3, y}})}), {{x, 0, 3}, {y, 1, 2}}, true, true,
       {13, 14, 15}},
      {"rows, fixed row", g.at({rows, fixed, x}), {{x, 0, 3}}, true, true, {4, 5, 6}},
      {"rows, running row", g.at({rows, x, g.constant(2)}), {{x, 0, 2}}, true, true, {3, 6}},
      {"empty range", g.at({table, x}), {{x, 3, 3}}, true, true, {}},
      {"past the end", g.at({table, g.sum(4, {x})}), {{x, 0, 3}}, true, false, {}},
      {"before the start", g.at({table, g.sum(-1, {x})}), {{x, 0, 3}}, true, false, {}},
      {"row out of range", g.at({rows, x, g.constant(0)}), {{x, 0, 3}}, true, false, {}},
      {"element not constant", g.at({mixed, x}), {{x, 0, 3}}, true, false, {}},
      {"term unused", g.at({table, fixed}), {{x, 0, 3}}, false, false, {}},
      {"leaf without value", g.at({table, g.sum(0, {x, g.decision()})}), {{x, 0, 3}}, false, false, {}},
      {"float read", g.op(kAt, subvalue::kFloat, {table, x}), {{x, 0, 3}}, false, false, {}},
  };
  for (const Case& c : cases) {
    const AffineSumTermsMatch m(c.at, c.terms, resolve);
    ASSERT_EQ(m.valid(), c.valid) << c.what;
    Values values{99};
    EXPECT_EQ(m.match(values), c.ok) << c.what;
    EXPECT_EQ(values, c.values) << c.what;
  }
}

TEST(PatternServicesTest, SumTermsMatchStepFunctionOverTheHorizon) {
  Graph g;
  const PNode t = g.arg();
  const PNode row = g.arg();
  const PNode rows = g.op(kArrayOfArrays, subvalue::kInt,
                          {g.constArray({0, 0, 5, 5, 5, 2}), g.constArray({1, 1, 1, 1, 3, 3})});
  const AffineSumTermsMatch m(g.at({rows, row, t}), {{row, 1, 2}, {t, 0, 6}}, nullptr);
  ASSERT_TRUE(m.valid());
  const std::optional<CompactArray<std::int64_t>> f = m.stepFunction(1, 6);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(expanded(*f), (Values{1, 1, 1, 1, 3, 3}));
  EXPECT_EQ(f->nbRuns(), 2u);
  EXPECT_EQ(f->bounds().lo, 1);
  EXPECT_EQ(f->bounds().hi, 3);
  const std::optional<CompactArray<std::int64_t>> first = m.stepFunction(1, 3);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(expanded(*first), (Values{1, 1, 1}));
  // The horizon leaves the row: no table.
  EXPECT_FALSE(m.stepFunction(1, 7).has_value());
  // The row term running over [0, 2) with t held at 0.
  const std::optional<CompactArray<std::int64_t>> column = m.stepFunction(0, 2);
  ASSERT_TRUE(column.has_value());
  EXPECT_EQ(expanded(*column), (Values{0, 1}));
  EXPECT_FALSE(m.stepFunction(2, 3).has_value());
}

// Random linear index expressions over two terms and fixed leaves: the
// values the matcher reads are the table entries at the expanded sum.
TEST(PatternServicesTest, SumTermsMatchOracleAgreesWithTheExpandedSum) {
  std::mt19937 rng(20261229);
  for (int round = 0; round < 600; ++round) {
    Graph g;
    const PNode x = g.arg();
    const PNode y = g.arg();
    const PNode leaf = g.decision();
    const std::int64_t leafValue = std::uniform_int_distribution<std::int64_t>(-3, 3)(rng);
    const NodeIntValue resolve = [leaf, leafValue](PNode n) { return n == leaf ? leafValue : kNone; };
    // index = kx*x + ky*y + c, written as a random tree.
    std::ostringstream text;
    std::int64_t kx = 0, ky = 0, c = 0;
    const auto coef = [&] { return std::uniform_int_distribution<std::int64_t>(-2, 3)(rng); };
    std::vector<std::pair<double, PNode>> addends;
    const int nbAddends = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int p = 0; p < nbAddends; ++p) {
      const std::int64_t k = coef();
      const int shape = std::uniform_int_distribution<int>(0, 4)(rng);
      PNode addend;
      std::int64_t px = 0, py = 0, pc = 0;
      if (shape == 0) { addend = x; px = 1; }
      else if (shape == 1) { addend = y; py = 1; }
      else if (shape == 2) { const std::int64_t v = coef(); addend = g.product(v, x); px = v; }
      else if (shape == 3) { const std::int64_t v = coef(); addend = g.sum(v, {y, leaf}); py = 1; pc = v + leafValue; }
      else { const std::int64_t v = coef(); addend = g.constant(v); pc = v; }
      addends.emplace_back(static_cast<double>(k), addend);
      kx += k * px; ky += k * py; c += k * pc;
      text << k << "*[shape " << shape << "] ";
    }
    const std::int64_t offset = coef();
    c += offset;
    text << "+ " << offset;
    const PNode index = g.scalarSum(offset, addends);
    Values data;
    for (int i = 0; i < 12; ++i) data.push_back(std::uniform_int_distribution<std::int64_t>(-9, 9)(rng));
    const PNode table = round % 2 == 0 ? g.constArray(data) : g.compactArray(data);
    const std::int64_t yValue = std::uniform_int_distribution<std::int64_t>(0, 3)(rng);
    const std::int64_t begin = std::uniform_int_distribution<std::int64_t>(0, 3)(rng);
    const std::int64_t end = begin + std::uniform_int_distribution<std::int64_t>(2, 5)(rng);
    const AffineSumTermsMatch m(g.at({table, index}), {{x, begin, end}, {y, yValue, yValue + 1}}, resolve);
    const std::string instance = text.str() + " kx " + std::to_string(kx) + " ky " + std::to_string(ky) +
                                 " c " + std::to_string(c) + " y " + std::to_string(yValue) + " x in [" +
                                 std::to_string(begin) + ", " + std::to_string(end) + ") data " + valuesText(data);
    ASSERT_EQ(m.valid(), kx != 0 && ky != 0) << instance;
    if (!m.valid()) continue;
    ASSERT_EQ(m.indices()[0].coefficients, (Values{kx, ky})) << instance;
    ASSERT_EQ(m.indices()[0].constant, c) << instance;
    Values expected;
    bool ok = true;
    for (std::int64_t v = begin; v < end; ++v) {
      const std::int64_t i = kx * v + ky * yValue + c;
      if (i < 0 || i >= 12) { ok = false; break; }
      expected.push_back(data[static_cast<std::size_t>(i)]);
    }
    Values values;
    ASSERT_EQ(m.match(values), ok) << instance;
    if (ok) {
      EXPECT_EQ(values, expected) << instance;
    }
  }
}

// --- AffineAtSumMatch ---

TEST(PatternServicesTest, AtSumMatchCollectsElementValuesOfEachShape) {
  Graph g;
  const PNode x = g.arg();
  const PNode d1 = g.decision();  // valued 40 by the callback
  const PNode d2 = g.decision();  // no value
  const PNode fixed = g.decision();  // index leaf valued 1
  const NodeIntValue value = [d1, fixed](PNode n) { return n == d1 ? 40 : n == fixed ? 1 : kNone; };
  const PNode table = g.constArray({10, 11, 12, 13, 14, 15});
  const PNode perm = g.constArray({3, 0, 2, 1});
  const PNode nodes = g.op(kArray, subvalue::kInt, {g.constant(5), d1, d2});
  const PNode rows = g.op(kArrayOfArrays, subvalue::kInt, {g.constArray({1, 2, 3}), g.constArray({4, 5, 6})});
  struct Case {
    const char* what;
    PNode at;
    bool valid;
    Values values;  // for x = 0, 1, 2, 3
  };
  const Case cases[] = {
      {"affine index", g.at({table, g.scalarSum(1, {{2, x}})}), true, {11, 13, 15, kNone}},
      {"chained read", g.at({table, g.at({perm, x})}), true, {13, 10, 12, 11}},
      {"chained affine read", g.at({table, g.sum(2, {g.at({perm, g.sum(-1, {x})})})}), true, {kNone, 15, 12, 14}},
      {"element nodes", g.at({nodes, x}), true, {5, 40, kNone, kNone}},
      {"fixed row", g.at({rows, fixed, g.sum(-1, {x})}), true, {kNone, 4, 5, 6}},
      {"running row", g.at({rows, x, x}), true, {1, 5, kNone, kNone}},
      {"leaf without value", g.at({table, g.sum(0, {x, d2})}), false, {kNone, kNone, kNone, kNone}},
      {"infinite offset", g.at({table, g.sum(0, {x, g.constant(std::numeric_limits<std::int64_t>::max())})}), false,
       {kNone, kNone, kNone, kNone}},
      {"index read from intervals",
       g.at({table, g.at({g.op(kIntervalArray, subvalue::kInt, {g.dag.addNode(kInterval, subvalue::kInt)}), x})}),
       false, {kNone, kNone, kNone, kNone}},
      {"not an at", g.sum(0, {x}), false, {kNone, kNone, kNone, kNone}},
  };
  for (const Case& c : cases) {
    const AffineAtSumMatch m(c.at, x, value, nullptr);
    ASSERT_EQ(m.valid(), c.valid) << c.what;
    for (std::int64_t i = 0; i < 4; ++i)
      EXPECT_EQ(m.collectTerms(i), c.values[static_cast<std::size_t>(i)]) << c.what << " x = " << i;
    EXPECT_EQ(m.collectTerms(-1), kNone) << c.what;
  }
}

// Random chains of reads: index = k2 * P[k1 * x + o1] + o2 into a table T.
// The value for every x is T at the index computed directly, or none when
// a position leaves its array.
TEST(PatternServicesTest, AtSumMatchOracleAgreesWithDirectEvaluation) {
  std::mt19937 rng(4242);
  const auto draw = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 400; ++round) {
    Graph g;
    const PNode x = g.arg();
    Values p, t;
    for (int i = 0; i < 6; ++i) p.push_back(draw(-1, 6));
    for (int i = 0; i < 8; ++i) t.push_back(draw(-20, 20));
    const std::int64_t k1 = draw(-2, 2), o1 = draw(-2, 4), k2 = draw(-2, 3), o2 = draw(-3, 5);
    const PNode inner = g.at({g.constArray(p), g.scalarSum(o1, {{static_cast<double>(k1), x}})});
    const PNode index = g.scalarSum(o2, {{static_cast<double>(k2), inner}});
    const PNode table = round % 2 == 0 ? g.constArray(t) : g.arrayOfConstants(t);
    const AffineAtSumMatch m(g.at({table, index}), x, nullptr, nullptr);
    const std::string instance = "k1 " + std::to_string(k1) + " o1 " + std::to_string(o1) + " k2 " +
                                 std::to_string(k2) + " o2 " + std::to_string(o2) + " P " + valuesText(p) + "T " +
                                 valuesText(t);
    ASSERT_TRUE(m.valid()) << instance;
    for (std::int64_t v = -1; v < 7; ++v) {
      std::int64_t expected = kNone;
      const std::int64_t i = k1 * v + o1;
      if (i >= 0 && i < 6) {
        const std::int64_t j = k2 * p[static_cast<std::size_t>(i)] + o2;
        if (j >= 0 && j < 8) expected = t[static_cast<std::size_t>(j)];
      }
      EXPECT_EQ(m.collectTerms(v), expected) << instance << " x = " << v;
    }
  }
}

TEST(PatternServicesTest, AtSumMatchBuildsTheElementNodeForEachValue) {
  Graph g;
  const PNode x = g.arg();
  std::vector<PNode> intervals;
  for (int i = 0; i < 3; ++i) intervals.push_back(g.dag.addNode(kInterval, subvalue::kInt));
  const PNode intervalArray = g.op(kIntervalArray, subvalue::kInt, intervals);
  const PNode perm = g.constArray({2, 0, 1, 7});
  const PNode byPerm = g.op(kAtInterval, subvalue::kInt, {intervalArray, g.at({perm, x})});
  const PNode shifted = g.op(kAtInterval, subvalue::kInt, {intervalArray, g.sum(-1, {x})});
  const std::vector<PNode> decisions{g.decision(), g.decision()};
  const PNode decisionArray = g.op(kArray, subvalue::kInt, decisions);
  const PNode rowsOfDecisions = g.op(kArrayOfArrays, subvalue::kInt, {decisionArray, decisionArray});
  const PNode byRow = g.at({rowsOfDecisions, g.product(1, x), g.scalarSum(1, {{-1, x}})});
  struct Case {
    const char* what;
    PNode at;
    std::vector<PNode> nodes;  // for x = 0, 1, 2, 3
  };
  const Case cases[] = {
      {"permuted intervals", byPerm, {intervals[2], intervals[0], intervals[1], PNode{}}},
      {"shifted intervals", shifted, {PNode{}, intervals[0], intervals[1], intervals[2]}},
      {"rows of decisions", byRow, {decisions[1], decisions[0], PNode{}, PNode{}}},
      {"constant table", g.at({g.constArray({1, 2}), x}), {PNode{}, PNode{}, PNode{}, PNode{}}},
  };
  for (const Case& c : cases) {
    const AffineAtSumMatch m = AffineAtSumMatch::forElementNodes(c.at, x, nullptr, nullptr);
    ASSERT_TRUE(m.valid()) << c.what;
    for (std::int64_t i = 0; i < 4; ++i)
      EXPECT_EQ(m.buildNode(i), c.nodes[static_cast<std::size_t>(i)]) << c.what << " x = " << i;
  }
  // The element callback decides what an index designates.
  const AffineAtSumMatch reversed = AffineAtSumMatch::forElementNodes(
      shifted, x, nullptr, [](PNode array, std::int64_t i) {
        const auto n = static_cast<std::int64_t>(array.operandCount());
        return i < n ? array.operand(static_cast<std::uint32_t>(n - 1 - i)) : PNode{};
      });
  EXPECT_EQ(reversed.buildNode(1), intervals[2]);
  EXPECT_EQ(reversed.buildNode(3), intervals[0]);
  EXPECT_TRUE(reversed.buildNode(4).isEmpty());
  // The integer reading refuses an interval read; the node reading refuses
  // other kinds.
  EXPECT_FALSE(AffineAtSumMatch(byPerm, x, nullptr, nullptr).valid());
  EXPECT_FALSE(AffineAtSumMatch::forElementNodes(g.sum(0, {x}), x, nullptr, nullptr).valid());
  EXPECT_FALSE(AffineAtSumMatch::forElementNodes(byPerm, PNode{}, nullptr, nullptr).valid());
}

}  // namespace pattern_services_test
}  // namespace vorlan
