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

}  // namespace pattern_services_test
}  // namespace vorlan
