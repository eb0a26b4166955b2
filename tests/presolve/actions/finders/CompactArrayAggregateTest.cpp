#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "presolve/actions/finders/CompactArrayAggregateFinder.h"
#include "presolve/actions/simplifiers/CompactArrayAggregateSimplifier.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {
namespace compact_array_aggregate_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds aggregates of constant tables over ranges, with the bounds,
// domains and failability the converter leaves on them.
struct Graph {
  PDag dag;

  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }

  PNode op(NodeKind k, SubValueType s, const std::vector<PNode>& operands) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }

  PNode constArray(SubValueType s, const std::vector<std::int64_t>& values) {
    const PNode a = dag.addNode(kind::kConstArray, s);
    for (const std::int64_t v : values) a.addIntCoefficient(v);
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    a.setFailable(false);
    a.refreshFloatBounds();
    return a;
  }

  PNode compactArray(SubValueType s, const std::vector<std::int64_t>& values) {
    const PNode a = dag.addNode(kind::kCompactArray, s);
    auto& data = dynamic_cast<CompactArrayDataSet<std::int64_t>&>(*a.dataSet());
    for (const std::int64_t v : values) data.array.appendStep(1, v);
    a.setFailable(false);
    (void)a.setIntBounds(data.array.bounds().lo, data.array.bounds().hi);
    return a;
  }

  // range(from, to) with both ends in the given bounds, its interval
  // domain narrowed from them.
  PNode range(DoubleInterval from, DoubleInterval to) {
    const PNode a = op(kind::kInteger, subvalue::kInt, {});
    const PNode b = op(kind::kInteger, subvalue::kInt, {});
    a.setBounds(from);
    b.setBounds(to);
    const PNode r = op(kind::kRange, subvalue::kInt, {a, b});
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    propagateDomainBounds(r, *r.domain());
    return r;
  }
  PNode range(std::int64_t from, std::int64_t to) {
    const auto a = static_cast<double>(from);
    const auto b = static_cast<double>(to);
    return range({a, a}, {b, b});
  }

  // aggregate(range, i => at(table, indices with the argument at `slot`)).
  PNode aggregate(NodeKind k, SubValueType s, PNode range, PNode table, std::vector<PNode> fixed = {},
                  std::size_t slot = 0) {
    const PNode argument = op(kind::kFunArg, subvalue::kInt, {});
    fixed.insert(fixed.begin() + static_cast<std::ptrdiff_t>(slot), argument);
    std::vector<PNode> atOperands{table};
    atOperands.insert(atOperands.end(), fixed.begin(), fixed.end());
    const SubValueType element = table.subValueType();
    const PNode at = op(kind::kAt, element, atOperands);
    const PNode function = op(kind::kFunction, element, {argument, at});
    return op(k, s, {range, function});
  }
};

const CompactArray<std::int64_t>& arrayOf(PNode compact) {
  return dynamic_cast<const CompactArrayDataSet<std::int64_t>&>(*compact.dataSet()).array;
}

std::vector<std::int64_t> valuesOf(PNode compact) {
  const CompactArray<std::int64_t>& a = arrayOf(compact);
  std::vector<std::int64_t> values;
  for (std::int64_t i = 0; i < a.length(); ++i) values.push_back(a.valueAt(i));
  return values;
}

std::string listText(const std::vector<std::int64_t>& values) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
  os << "]";
  return os.str();
}

void runFinder(PDag& dag) {
  CompactArrayAggregateFinder finder(dag);
  EXPECT_EQ(finder.name(), "CompactArrayAggregateFinder");
  finder.run();
}

// --- The finder ---

TEST(CompactArrayAggregateFinderTest, ASumOfATableOverARangeBecomesACompactArraySum) {
  Graph g;
  const std::vector<std::int64_t> values = {4, 4, 4, 1, 1, 9, 2, 2, 2, 2};
  const PNode table = g.constArray(subvalue::kInt, values);
  const PNode range = g.range(0, 10);
  const PNode sum = g.aggregate(kind::kFunSum, subvalue::kInt, range, table);
  const std::uint32_t before = g.dag.nodeCount();
  runFinder(g.dag);

  EXPECT_EQ(sum.type(), kind::kCompactArraySum);
  EXPECT_EQ(sum.subValueType(), subvalue::kInt);
  ASSERT_EQ(sum.operandCount(), 3u) << sum.toString();
  EXPECT_EQ(sum.operand(0), range);
  const PNode selector = sum.operand(1);
  EXPECT_EQ(selector.type(), kind::kConstant);
  EXPECT_EQ(selector.subValueType(), subvalue::kBool);
  EXPECT_EQ(selector.value(), 0.0);
  EXPECT_FALSE(selector.isFailable());
  const PNode compact = sum.operand(2);
  EXPECT_EQ(compact.type(), kind::kCompactArray);
  EXPECT_EQ(compact.subValueType(), subvalue::kInt);
  EXPECT_FALSE(compact.isFailable());
  EXPECT_EQ(valuesOf(compact), values);
  EXPECT_EQ(arrayOf(compact).nbRuns(), 4u);
  EXPECT_EQ(compact.getBounds(), (DoubleInterval{1, 9}));
  // The selector and the compact array are the only new nodes; the sum
  // knows its value now.
  EXPECT_EQ(g.dag.nodeCount(), before + 2);
  EXPECT_EQ(sum.getBounds(), (DoubleInterval{31, 31}));
}

struct KindCase {
  const char* label;
  NodeKind from;
  SubValueType subValueType;
  NodeKind to;
};

// Every aggregate the finder knows maps to its compact form, keeping its
// sub value type.
TEST(CompactArrayAggregateFinderTest, EachAggregateTakesItsCompactForm) {
  const std::vector<KindCase> cases = {
      {"sum", kind::kFunSum, subvalue::kInt, kind::kCompactArraySum},
      {"min", kind::kFunMin, subvalue::kInt, kind::kCompactArrayMin},
      {"max", kind::kFunMax, subvalue::kInt, kind::kCompactArrayMax},
      {"and", kind::kFunAnd, subvalue::kBool, kind::kCompactArrayAnd},
      {"or", kind::kFunOr, subvalue::kBool, kind::kCompactArrayOr},
  };
  for (const KindCase& c : cases) {
    Graph g;
    const PNode node = g.aggregate(c.from, c.subValueType, g.range(0, 3), g.constArray(subvalue::kBool, {1, 0, 1}));
    runFinder(g.dag);
    EXPECT_EQ(node.type(), c.to) << c.label;
    EXPECT_EQ(node.subValueType(), c.subValueType) << c.label;
  }
}

struct NoMatchCase {
  const char* label;
  // Builds the aggregate and returns it.
  PNode (*build)(Graph&);
};

// Shapes the finder leaves alone: the aggregate keeps its kind and its
// operands, and no compact array appears.
TEST(CompactArrayAggregateFinderTest, OtherShapesAreLeftAlone) {
  const std::vector<NoMatchCase> cases = {
      {"floatSum",
       [](Graph& g) {
         return g.aggregate(kind::kFunSum, subvalue::kFloat, g.range(0, 3), g.constArray(subvalue::kFloat, {1, 2, 3}));
       }},
      {"floatTable",
       [](Graph& g) {
         return g.aggregate(kind::kFunSum, subvalue::kInt, g.range(0, 3), g.constArray(subvalue::kFloat, {1, 2, 3}));
       }},
      {"productAggregate",
       [](Graph& g) {
         return g.aggregate(kind::kFunProduct, subvalue::kInt, g.range(0, 3), g.constArray(subvalue::kInt, {1, 2, 3}));
       }},
      {"negativeFixedIndex",
       [](Graph& g) {
         const PNode rows = g.op(kind::kArrayOfArrays, subvalue::kInt, {g.constArray(subvalue::kInt, {1, 2})});
         return g.aggregate(kind::kFunSum, subvalue::kInt, g.range(0, 2), rows, {g.constant(-1)}, 1);
       }},
      {"decisionIndex",
       [](Graph& g) {
         const PNode rows = g.op(kind::kArrayOfArrays, subvalue::kInt, {g.constArray(subvalue::kInt, {1, 2})});
         const PNode x = g.op(kind::kInteger, subvalue::kInt, {});
         x.setBounds({0, 0});
         return g.aggregate(kind::kFunSum, subvalue::kInt, g.range(0, 2), rows, {x}, 1);
       }},
      {"surelyVoidRange",
       [](Graph& g) {
         // range(5, 2) is void whatever happens.
         return g.aggregate(kind::kFunSum, subvalue::kInt, g.range(5, 2), g.constArray(subvalue::kInt, {1, 2, 3}));
       }},
  };
  for (const NoMatchCase& c : cases) {
    Graph g;
    const PNode node = c.build(g);
    const NodeKind kind = node.type();
    const PNode function = node.operand(1);
    const std::uint32_t before = g.dag.nodeCount();
    runFinder(g.dag);
    EXPECT_EQ(node.type(), kind) << c.label;
    ASSERT_EQ(node.operandCount(), 2u) << c.label;
    EXPECT_EQ(node.operand(1), function) << c.label;
    EXPECT_EQ(g.dag.nodeCount(), before) << c.label;
  }
}

// Two aggregates reading the same table the same way share one compact
// array, which covers the larger of their range ends whichever comes first.
TEST(CompactArrayAggregateFinderTest, AggregatesOverOneTableShareOneCompactArray) {
  for (const bool shortFirst : {true, false}) {
    Graph g;
    const std::vector<std::int64_t> values = {3, 1, 4, 1, 5, 9, 2, 6};
    const PNode table = g.constArray(subvalue::kInt, values);
    const std::int64_t ends[2] = {shortFirst ? 3 : 7, shortFirst ? 7 : 3};
    const PNode first = g.aggregate(kind::kFunSum, subvalue::kInt, g.range(0, ends[0]), table);
    const PNode second = g.aggregate(kind::kFunMax, subvalue::kInt, g.range(1, ends[1]), table);
    CompactArrayAggregateFinder finder(g.dag);
    finder.run();
    ASSERT_EQ(first.type(), kind::kCompactArraySum);
    ASSERT_EQ(second.type(), kind::kCompactArrayMax);
    EXPECT_EQ(first.operand(2), second.operand(2)) << "short first: " << shortFirst;
    EXPECT_EQ(finder.compactArrayCount(), 1u);
    EXPECT_EQ(valuesOf(first.operand(2)), std::vector<std::int64_t>(values.begin(), values.begin() + 7));
  }
}

// at(rows, c, i) with c = 0 and with c = 2^32 read different rows: the
// second row does not exist, so its compact array stays empty rather than
// borrowing the first one's values.
TEST(CompactArrayAggregateFinderTest, FixedIndicesDifferingAbove32BitsKeepTheirOwnArrays) {
  Graph g;
  const PNode rows = g.op(kind::kArrayOfArrays, subvalue::kInt, {g.constArray(subvalue::kInt, {7, 8, 9})});
  const PNode a = g.aggregate(kind::kFunSum, subvalue::kInt, g.range(0, 3), rows, {g.constant(0)}, 1);
  const PNode b =
      g.aggregate(kind::kFunSum, subvalue::kInt, g.range(0, 3), rows, {g.constant(std::int64_t{1} << 32)}, 1);
  runFinder(g.dag);
  ASSERT_EQ(a.type(), kind::kCompactArraySum);
  ASSERT_EQ(b.type(), kind::kCompactArraySum);
  EXPECT_NE(a.operand(2), b.operand(2));
  EXPECT_EQ(valuesOf(a.operand(2)), (std::vector<std::int64_t>{7, 8, 9}));
  EXPECT_EQ(valuesOf(b.operand(2)), std::vector<std::int64_t>{});
}

TEST(CompactArrayAggregateFinderTest, ACompactArrayTableIsReadDirectly) {
  Graph g;
  const PNode table = g.compactArray(subvalue::kInt, {2, 2, 5, 5, 5});
  const PNode sum = g.aggregate(kind::kFunSum, subvalue::kInt, g.range(1, 4), table);
  const std::uint32_t before = g.dag.nodeCount();
  runFinder(g.dag);
  ASSERT_EQ(sum.type(), kind::kCompactArraySum);
  EXPECT_EQ(sum.operand(2), table);
  EXPECT_EQ(valuesOf(table), (std::vector<std::int64_t>{2, 2, 5, 5, 5}));
  // Only the selector is new.
  EXPECT_EQ(g.dag.nodeCount(), before + 1);
  EXPECT_EQ(sum.getBounds(), (DoubleInterval{12, 12}));
}

struct FindCase {
  const char* label;
  DoubleInterval findBounds;
  bool failable;
  std::size_t arrays;  // 0: left alone
};

// sum(range(0, 4), i => rows[find(family of 3 lists, 7)][i]): one compact
// array per position the find can take, the find selecting among them.
TEST(CompactArrayAggregateFinderTest, AFindIndexGivesOneCompactArrayPerCollection) {
  const std::vector<FindCase> cases = {
      {"bounds0to5", {0, 5}, false, 3},
      {"bounds1to1", {1, 1}, false, 2},
      {"bounds4to5", {4, 5}, false, 0},
      {"boundsNegative", {-3, -1}, false, 0},
      // Flagged failable as every new node is: a find over lists and a
      // constant cannot fail by the rule of its kind, so the flag is
      // refined and the aggregate rewritten.
      {"findFlaggedFailable", {0, 5}, true, 3},
  };
  const std::vector<std::vector<std::int64_t>> tables = {{1, 2, 3, 4}, {0, 0, 5, 5}, {9, 8, 7, 6}};
  for (const FindCase& c : cases) {
    for (const bool shifted : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (shifted ? " through a sum" : ""));
      Graph g;
      std::vector<PNode> lists;
      for (int k = 0; k < 3; ++k) lists.push_back(g.op(kind::kList, subvalue::kInt, {g.constant(10)}));
      const PNode family = g.op(kind::kCollectionFamily, subvalue::kInt, lists);
      const PNode find = g.op(kind::kFind, subvalue::kInt, {family, g.constant(7)});
      find.setBounds(c.findBounds);
      find.setFailable(c.failable);
      PNode index = find;
      if (shifted) index = g.op(kind::kSum, subvalue::kInt, {find});
      std::vector<PNode> rows;
      for (const auto& t : tables) rows.push_back(g.constArray(subvalue::kInt, t));
      const PNode table = g.op(kind::kArrayOfArrays, subvalue::kInt, rows);
      const PNode sum = g.aggregate(kind::kFunSum, subvalue::kInt, g.range(0, 4), table, {index}, 1);
      runFinder(g.dag);
      if (c.arrays == 0) {
        EXPECT_EQ(sum.type(), kind::kFunSum);
        continue;
      }
      ASSERT_EQ(sum.type(), kind::kCompactArraySum);
      ASSERT_EQ(sum.operandCount(), 2 + c.arrays);
      EXPECT_EQ(sum.operand(1), find);
      for (std::size_t k = 0; k < c.arrays; ++k) {
        EXPECT_EQ(valuesOf(sum.operand(static_cast<std::uint32_t>(2 + k))), tables[k]) << "array " << k;
      }
    }
  }
}

// and(I, t => C[find(F, 2)][t]) as the conversion leaves it, before any
// bound or failability inference: the interval, the lists, the family and
// the find all still flagged failable, the find unbounded. It becomes
// compact_array_and(I, find, C_0, C_1), one boolean row per list read up to
// the interval's largest end, and the find is known not to fail.
TEST(CompactArrayAggregateFinderTest, ACalendarChosenPerListBeforeAnyInferenceBecomesACompactConjunction) {
  const std::vector<std::vector<std::int64_t>> calendars = {{1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 0, 1}};
  for (const NodeKind listKind : {kind::kList, kind::kSet}) {
    SCOPED_TRACE(listKind == kind::kList ? "lists" : "sets");
    Graph g;
    std::vector<PNode> collections;
    for (int k = 0; k < 2; ++k) collections.push_back(g.op(listKind, subvalue::kInt, {g.constant(4)}));
    const PNode family = g.op(kind::kCollectionFamily, subvalue::kInt, collections);
    const PNode find = g.op(kind::kFind, subvalue::kInt, {family, g.constant(2)});
    ASSERT_TRUE(find.isFailable());
    ASSERT_TRUE(family.isFailable());
    std::vector<PNode> rows;
    for (const auto& c : calendars) rows.push_back(g.constArray(subvalue::kBool, c));
    const PNode table = g.op(kind::kArrayOfArrays, subvalue::kBool, rows);
    const PNode interval = g.op(kind::kInterval, subvalue::kInt, {});
    {
      RoundingModeGuard downward(RoundingModeGuard::kDownward);
      auto& domain = dynamic_cast<IntervalDomain&>(*interval.domain());
      (void)domain.requirePresent(interval);
      (void)domain.restrictStart(interval, {0, 3});
      (void)domain.restrictEnd(interval, {2, 6});
    }
    const PNode conjunction = g.aggregate(kind::kFunAnd, subvalue::kBool, interval, table, {find}, 1);
    runFinder(g.dag);
    ASSERT_EQ(conjunction.type(), kind::kCompactArrayAnd);
    ASSERT_EQ(conjunction.operandCount(), 4u);
    EXPECT_EQ(conjunction.operand(0), interval);
    EXPECT_EQ(conjunction.operand(1), find);
    EXPECT_FALSE(find.isFailable());
    for (std::uint32_t k = 0; k < 2; ++k) {
      EXPECT_EQ(conjunction.operand(2 + k).type(), kind::kCompactArray);
      EXPECT_EQ(valuesOf(conjunction.operand(2 + k)), calendars[k]) << "row " << k;
    }
  }
}

TEST(CompactArrayAggregateFinderTest, IndexValuesFollowTheChosenCollection) {
  Graph g;
  const PNode family = g.op(kind::kCollectionFamily, subvalue::kInt,
                            {g.op(kind::kList, subvalue::kInt, {}), g.op(kind::kList, subvalue::kInt, {})});
  const PNode find = g.op(kind::kFind, subvalue::kInt, {family, g.constant(3)});
  const PNode shifted = g.op(kind::kSum, subvalue::kInt, {find});
  g.dag.setValue(shifted.index, 2);
  const PNode truncated = g.dag.addFloatConstant(-0.5);
  const PNode x = g.op(kind::kInteger, subvalue::kInt, {});
  struct Case {
    const char* label;
    PNode index;
    std::int64_t chosen;
    std::int64_t value;
  };
  const std::vector<Case> cases = {
      {"constant", g.constant(6), -1, 6},
      {"truncatedConstant", truncated, -1, 0},
      {"find", find, 1, 1},
      {"findWithoutChoice", find, -1, kIntUndefined},
      {"findPastTheFamily", find, 2, kIntUndefined},
      {"shiftedFind", shifted, 1, 3},
      {"shiftedFindWithoutChoice", shifted, -1, kIntUndefined},
      {"decision", x, 0, kIntUndefined},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompactArrayAggregateFinder::indexValue(c.index, c.chosen), c.value) << c.label;
  }
}

// --- The simplifier ---

struct SimplifyCase {
  const char* label;
  NodeKind kind;
  SubValueType arrays;
  DoubleInterval end;  // the range is range(0, end)
  NodeKind expected;
  DoubleInterval bounds;  // of the node afterwards
};

TEST(CompactArrayAggregateSimplifierTest, BooleanMinAndMaxOverSurelyNonEmptyRangesBecomeAndAndOr) {
  const std::vector<SimplifyCase> cases = {
      // Over [0, 3) the first array's minimum is 1 and the second's 0.
      {"minNonEmpty", kind::kCompactArrayMin, subvalue::kBool, {3, 3}, kind::kCompactArrayAnd, {0, 1}},
      // Both arrays start with 1.
      {"maxNonEmpty", kind::kCompactArrayMax, subvalue::kBool, {1, 4}, kind::kCompactArrayOr, {1, 1}},
      {"minMaybeEmpty", kind::kCompactArrayMin, subvalue::kBool, {0, 4}, kind::kCompactArrayMin, {0, 1}},
      {"maxMaybeEmpty", kind::kCompactArrayMax, subvalue::kBool, {0, 4}, kind::kCompactArrayMax, {1, 1}},
      {"minOfIntegers", kind::kCompactArrayMin, subvalue::kInt, {3, 3}, kind::kCompactArrayMin, {0, 1}},
      {"sum", kind::kCompactArraySum, subvalue::kBool, {3, 3}, kind::kCompactArraySum, {-kInf, kInf}},
  };
  for (const SimplifyCase& c : cases) {
    Graph g;
    const PNode range = g.range({0, 0}, c.end);
    const PNode selector = g.op(kind::kInteger, subvalue::kInt, {});
    selector.setBounds({0, 1});
    const PNode a = g.compactArray(c.arrays, {1, 1, 1, 1});
    const PNode b = g.compactArray(c.arrays, {1, 0, 1, 0});
    const PNode node = g.op(c.kind, subvalue::kInt, {range, selector, a, b});
    node.setBounds({-kInf, kInf});
    CompactArrayAggregateSimplifier simplifier(g.dag);
    EXPECT_EQ(simplifier.name(), "CompactArrayAggregateSimplifier");
    simplifier.run();
    EXPECT_EQ(node.type(), c.expected) << c.label;
    ASSERT_EQ(node.operandCount(), 4u) << c.label;
    EXPECT_EQ(node.operand(0), range) << c.label;
    EXPECT_EQ(node.operand(1), selector) << c.label;
    EXPECT_EQ(node.operand(2), a) << c.label;
    EXPECT_EQ(node.operand(3), b) << c.label;
    EXPECT_EQ(node.subValueType(), c.expected != c.kind ? subvalue::kBool : subvalue::kInt) << c.label;
    if (c.expected != c.kind) {
      EXPECT_EQ(node.getBounds(), c.bounds) << c.label;
    }
  }
}

// A range made non-empty only by a requirement above (the maximum must
// have a value) is not surely non-empty: turned into a disjunction, the
// maximum would take 0 over the empty range the requirement had ruled out.
// The ends are read by their own operands: decisions by their bounds, a
// sum by the bounds of its terms, whatever narrowed the sum itself.
TEST(CompactArrayAggregateSimplifierTest, OnlyRangesNonEmptyByTheirEndsTurnIntoAndOrOr) {
  struct Case {
    const char* label;
    DoubleInterval terms;     // of the two decisions summed into the range's end
    DoubleInterval narrowed;  // the sum's bounds, narrowed from above
    NodeKind expected;
  };
  const Case cases[] = {
      {"ends allow an empty range", {0, 1}, {2, 2}, kind::kCompactArrayMax},
      {"ends make it non-empty", {1, 1}, {2, 2}, kind::kCompactArrayOr},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode start = g.constant(1);
    const PNode x = g.op(kind::kInteger, subvalue::kInt, {});
    const PNode y = g.op(kind::kInteger, subvalue::kInt, {});
    x.setBounds(c.terms);
    y.setBounds(c.terms);
    const PNode end = g.op(kind::kSum, subvalue::kInt, {x, y});
    end.setBounds(c.narrowed);
    const PNode range = g.op(kind::kRange, subvalue::kInt, {start, end});
    {
      RoundingModeGuard downward(RoundingModeGuard::kDownward);
      propagateDomainBounds(range, *range.domain());
      dynamic_cast<IntervalDomain&>(*range.domain()).restrictCount(range, {1, kInf});
    }
    const PNode selector = g.constant(0);
    const PNode table = g.compactArray(subvalue::kBool, {0, 1, 1, 0});
    const PNode node = g.op(kind::kCompactArrayMax, subvalue::kBool, {range, selector, table});
    node.setBounds({0, 1});
    CompactArrayAggregateSimplifier(g.dag).run();
    EXPECT_EQ(node.type(), c.expected) << c.label;
    EXPECT_EQ(node.operandCount(), 3u) << c.label;
  }
}

// --- Oracle ---

// The value of an aggregate of `values` over [from, to), nullopt where it
// has none (an index past the table, a minimum or maximum of nothing).
std::optional<std::int64_t> aggregateOf(NodeKind k, const std::vector<std::int64_t>& values, std::int64_t from,
                                        std::int64_t to) {
  if (to > static_cast<std::int64_t>(values.size()) && from < to) return std::nullopt;
  const bool empty = from >= to;
  if (empty && (k == kind::kFunMin || k == kind::kFunMax || k == kind::kCompactArrayMin ||
                k == kind::kCompactArrayMax)) {
    return std::nullopt;
  }
  std::int64_t sum = 0;
  std::int64_t min = std::numeric_limits<std::int64_t>::max();
  std::int64_t max = std::numeric_limits<std::int64_t>::min();
  bool all = true;
  bool any = false;
  for (std::int64_t t = from; t < to; ++t) {
    const std::int64_t v = values[static_cast<std::size_t>(t)];
    sum += v;
    min = std::min(min, v);
    max = std::max(max, v);
    all = all && v != 0;
    any = any || v != 0;
  }
  switch (k) {
    case kind::kFunSum: case kind::kCompactArraySum: return sum;
    case kind::kFunMin: case kind::kCompactArrayMin: return min;
    case kind::kFunMax: case kind::kCompactArrayMax: return max;
    case kind::kFunAnd: case kind::kCompactArrayAnd: return all ? 1 : 0;
    default: return any ? 1 : 0;
  }
}

// Random tables (bool or int, up to 12 values, few distinct ones) each read
// by one to three random aggregates over random ranges [from, to) with to
// at most 3 past the table: each compact array holds the table's values up
// to the largest range end within the table, and every aggregate recomputed
// from its compact array equals the original wherever the original has a
// value. The finder then the simplifier run on the same graph.
TEST(CompactArrayAggregateOracleTest, CompactArraysReproduceTheTablesAndTheAggregates) {
  std::mt19937 rng(4817);
  const std::vector<NodeKind> kinds = {kind::kFunSum, kind::kFunMin, kind::kFunMax, kind::kFunAnd, kind::kFunOr};
  for (int round = 0; round < 400; ++round) {
    Graph g;
    const bool boolean = rng() % 2 == 0;
    const auto length = static_cast<std::int64_t>(1 + rng() % 12);
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < length; ++i) {
      values.push_back(boolean ? static_cast<std::int64_t>(rng() % 2) : static_cast<std::int64_t>(rng() % 4) - 1);
    }
    const PNode table = g.constArray(boolean ? subvalue::kBool : subvalue::kInt, values);
    struct Aggregate {
      PNode node;
      NodeKind kind;
      std::int64_t from;
      std::int64_t to;
    };
    std::vector<Aggregate> aggregates;
    const int count = 1 + static_cast<int>(rng() % 3);
    std::ostringstream instance;
    instance << "round " << round << ": table " << listText(values);
    for (int a = 0; a < count; ++a) {
      // Conjunctions and disjunctions take boolean functions only.
      const NodeKind k = kinds[rng() % (boolean ? kinds.size() : 3)];
      const auto from = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(length + 1));
      const auto to = from + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(length + 4 - from));
      const SubValueType s = k == kind::kFunAnd || k == kind::kFunOr ? subvalue::kBool : subvalue::kInt;
      aggregates.push_back({g.aggregate(k, s, g.range(from, to), table), k, from, to});
      instance << "; " << kernelKindName(k) << " over [" << from << ", " << to << ")";
    }
    SCOPED_TRACE(instance.str());
    runFinder(g.dag);
    CompactArrayAggregateSimplifier(g.dag).run();

    std::int64_t covered = 0;
    for (const Aggregate& a : aggregates) covered = std::max(covered, std::min(a.to, length));
    for (const Aggregate& a : aggregates) {
      ASSERT_EQ(a.node.operandCount(), 3u) << a.node.toString();
      const PNode compact = a.node.operand(2);
      ASSERT_EQ(compact.type(), kind::kCompactArray);
      EXPECT_EQ(compact.operandCount(), 0u);
      EXPECT_EQ(valuesOf(compact), std::vector<std::int64_t>(values.begin(), values.begin() + covered));
      const std::optional<std::int64_t> original = aggregateOf(a.kind, values, a.from, a.to);
      const std::vector<std::int64_t> held = valuesOf(compact);
      const std::optional<std::int64_t> rewritten = aggregateOf(a.node.type(), held, a.from, std::min(a.to, covered));
      if (original) {
        ASSERT_TRUE(rewritten.has_value()) << kernelKindName(a.node.type());
        EXPECT_EQ(*rewritten, *original) << kernelKindName(a.node.type());
        // The bounds the rewritten node carries hold the value.
        EXPECT_TRUE(a.node.getBounds().contains(static_cast<double>(*original))) << a.node.toString();
      }
    }
  }
}

}  // namespace compact_array_aggregate_test
}  // namespace vorlan
