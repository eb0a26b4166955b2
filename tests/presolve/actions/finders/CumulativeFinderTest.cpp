// The cumulative finder on hand-built graphs: the node and data set a
// recognised constraint becomes, the capacity profiles, the constraints it
// leaves alone, the nodes it does not leave behind, and an oracle over
// random time-indexed models checked point by point against the
// constraint as written.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/finders/CumulativeFinder.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "presolve/support/CumulativeTestEvaluator.h"

namespace vorlan {
namespace cumulative_finder_test {

using rewrite_test::Builder;
namespace ev = cumulative_test_evaluator;

using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;

constexpr std::int64_t kTwoPow32 = std::int64_t{1} << 32;

Runs runsOf(const ValueSetState& profile) {
  Runs runs;
  for (const auto& r : profile.runs()) runs.emplace_back(r.start, r.value);
  return runs;
}

// The graph's structure, one line per node: kind, folded constant,
// coefficients, operands and constraint flag (bounds and domains left out:
// reading a range's bounds may narrow them).
std::string shapeText(PDag& dag) {
  std::string text;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode n = dag.node(i);
    text += "#" + std::to_string(i) + " " + kernelKindName(n.type()) + " " + rewrite_test::numberText(n.value()) + " [";
    for (std::uint32_t k = 0; k < n.coefficientCount(); ++k) text += " " + rewrite_test::numberText(n.coefficient(k));
    text += " ] (";
    for (std::uint32_t k = 0; k < n.operandCount(); ++k) text += " #" + std::to_string(n.operand(k).index);
    text += n.isConstraint() ? " ) C\n" : " )\n";
  }
  return text;
}

std::size_t countOfKind(const PDag& dag, NodeKind k) {
  std::size_t n = 0;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) n += dag.type(i) == k ? 1 : 0;
  return n;
}

// A graph with one time argument t and the shapes of time-indexed models.
struct TimeModel {
  PDag dag;
  Builder b{dag};
  PNode t;

  TimeModel() { t = dag.addNode(kind::kFunArg, subvalue::kInt); }

  PNode c(std::int64_t v) { return dag.addIntConstant(v); }
  PNode integer(const std::string& name, std::int64_t lo, std::int64_t hi) {
    return b.integer(name, static_cast<double>(lo), static_cast<double>(hi));
  }
  // A present interval decision with the given start and end ranges.
  PNode interval(const std::string& name, std::int64_t startLo, std::int64_t startHi, std::int64_t endLo,
                 std::int64_t endHi) {
    const PNode x = dag.addNode(kind::kInterval, subvalue::kInt);
    auto& d = static_cast<IntervalDomain&>(*x.domain());
    d.restrictStart(x, {static_cast<double>(startLo), static_cast<double>(startHi)});
    d.restrictEnd(x, {static_cast<double>(endLo), static_cast<double>(endHi)});
    d.requirePresent(x);
    x.setFailable(false);
    return b.named(x, name);
  }
  PNode op(NodeKind k, SubValueType s, const std::vector<PNode>& operands) { return b.op(k, s, operands); }
  PNode range(PNode from, PNode to) { return op(kind::kRange, subvalue::kInt, {from, to}); }
  PNode range(std::int64_t from, std::int64_t to) { return range(c(from), c(to)); }
  PNode contains(PNode interval) { return op(kind::kContains, subvalue::kBool, {interval, t}); }
  PNode compare(NodeKind k, PNode a, PNode z) { return op(k, subvalue::kBool, {a, z}); }
  PNode sum(const std::vector<PNode>& operands, double constant = 0) {
    return b.op(kind::kSum, subvalue::kInt, operands, constant, {});
  }
  PNode scalarSum(const std::vector<PNode>& operands, const std::vector<double>& coefficients, double constant) {
    return b.op(kind::kScalarSum, subvalue::kInt, operands, constant, coefficients);
  }
  PNode table(const std::vector<double>& values) { return b.op(kind::kConstArray, subvalue::kInt, {}, 0, values); }
  PNode at(PNode array, PNode index) { return op(kind::kAt, subvalue::kInt, {array, index}); }
  // fun_and(range, t => body), added as a constraint.
  PNode forAll(PNode range, PNode body) {
    const PNode lambda = op(kind::kFunction, subvalue::kBool, {t, body});
    const PNode n = op(kind::kFunAnd, subvalue::kBool, {range, lambda});
    dag.addConstraint(n);
    return n;
  }
  void runFinder() {
    CumulativeFinder finder(dag);
    finder.run();
  }
  const CumulativeDataSet& dataOf(PNode n) const { return static_cast<const CumulativeDataSet&>(*n.dataSet()); }
};

TEST(CumulativeFinderTest, NameIsTheClassName) {
  PDag dag;
  EXPECT_EQ(CumulativeFinder(dag).name(), "CumulativeFinder");
}

struct ComparisonCase {
  const char* label;
  NodeKind written;
  bool capacityFirst;
  NodeKind stored;
};

// fun_and(range(0, 10), t => contains(I1, t) + contains(I2, t) cmp 1), the
// two sides in either order: one interval_cumul under the constant 1, the
// comparison stored with the cumul side first.
TEST(CumulativeFinderTest, TwoIntervalsUnderAConstantCapacity) {
  using namespace kind;
  const ComparisonCase cases[] = {
      {"sum <= 1", kLeq, false, kLeq}, {"1 >= sum", kGeq, true, kLeq}, {"sum > 1", kGt, false, kGt},
      {"1 > sum", kGt, true, kLt},     {"1 <= sum", kLeq, true, kGeq}, {"1 < sum", kLt, true, kGt},
      {"1 == sum", kEq, true, kEq},    {"sum != 1", kNeq, false, kNeq},
  };
  for (const ComparisonCase& c : cases) {
    TimeModel m;
    const PNode i1 = m.interval("I1", 0, 10, 0, 10);
    const PNode i2 = m.interval("I2", 0, 10, 0, 10);
    const PNode load = m.sum({m.contains(i1), m.contains(i2)});
    const PNode one = m.c(1);
    const PNode cmp = c.capacityFirst ? m.compare(c.written, one, load) : m.compare(c.written, load, one);
    const PNode range = m.range(0, 10);
    const PNode n = m.forAll(range, cmp);
    const PNode lambda = n.operand(1);
    m.runFinder();
    ASSERT_EQ(n.type(), kFunCumulative) << c.label;
    ASSERT_EQ(n.operandCount(), 4u) << c.label;
    EXPECT_EQ(n.operand(0), range) << c.label;
    EXPECT_EQ(n.operand(1), lambda) << c.label;
    EXPECT_EQ(n.operand(2), one) << c.label;
    EXPECT_EQ(n.operand(3).type(), kIntervalCumul) << c.label;
    EXPECT_TRUE(n.isConstraint()) << c.label;
    const CumulativeDataSet& d = m.dataOf(n);
    EXPECT_EQ(runsOf(d.profile), (Runs{{0, 1}, {1, 0}})) << c.label;
    EXPECT_EQ(d.secondFlag, c.stored) << c.label;
    EXPECT_FALSE(d.firstFlag) << c.label;
    EXPECT_EQ(d.value, 0.0) << c.label;
    EXPECT_EQ(countOfKind(m.dag, kIntervalCumul), 1u) << c.label;
  }
}

struct TableCase {
  const char* label;
  std::vector<double> values;
  std::int64_t from;
  std::int64_t to;
  Runs runs;
};

// sum(contains(I, t)) <= at(cap, t): the profile is 0 up to the range's
// first time, then the table's values up to the range's end or the
// table's, whichever comes first; the table is the capacity operand.
TEST(CumulativeFinderTest, TableCapacityBecomesAProfile) {
  const TableCase cases[] = {
      {"range (1, 4)", {3, 3, 2, 2, 2}, 1, 4, {{0, 0}, {1, 3}, {2, 2}, {4, 0}}},
      {"range (0, 8) over five values", {3, 3, 2, 2, 2}, 0, 8, {{0, 3}, {2, 2}, {5, 0}}},
      {"range (0, 3) of a bool table", {1, 0, 0, 1}, 0, 3, {{0, 1}, {1, 0}, {3, 0}}},
  };
  for (const TableCase& c : cases) {
    TimeModel m;
    const PNode i = m.interval("I", 0, 10, 0, 10);
    const PNode cap = m.table(c.values);
    const PNode n = m.forAll(m.range(c.from, c.to), m.compare(kind::kLeq, m.sum({m.contains(i)}), m.at(cap, m.t)));
    m.runFinder();
    ASSERT_EQ(n.type(), kind::kFunCumulative) << c.label;
    EXPECT_EQ(n.operand(2), cap) << c.label;
    EXPECT_EQ(runsOf(m.dataOf(n).profile), c.runs) << c.label;
    EXPECT_FALSE(m.dataOf(n).firstFlag) << c.label;
  }
}

// The profile reads the range as 64-bit integers: a first time of 2^32 or
// more lies past any table, where 32-bit arithmetic would wrap it to the
// table's start.
TEST(CumulativeFinderTest, TableProfileComparesTheRangeAs64BitIntegers) {
  struct Case {
    const char* label;
    std::int64_t lo;
    std::int64_t hi;
    Runs runs;
  };
  const Case cases[] = {
      {"[1, 4)", 1, 4, {{0, 0}, {1, 3}, {2, 2}, {4, 0}}},
      {"[2^32, 2^32 + 3)", kTwoPow32, kTwoPow32 + 3, {{0, 0}}},
      {"[2^32 + 1, 2^32 + 4)", kTwoPow32 + 1, kTwoPow32 + 4, {{0, 0}}},
      {"[5, 9) past the end", 6, 9, {{0, 0}}},
  };
  for (const Case& c : cases) {
    TimeModel m;
    const PNode entry = m.at(m.table({3, 3, 2, 2, 2}), m.t);
    EXPECT_EQ(runsOf(CumulativeFinder::tableProfile(entry, m.t, c.lo, c.hi)), c.runs) << c.label;
  }
}

// Capacity y, a decision: the capacity is operand 2, flagged variable,
// with an empty profile.
TEST(CumulativeFinderTest, ExpressionCapacityIsFlaggedVariable) {
  TimeModel m;
  const PNode i = m.interval("I", 0, 10, 0, 10);
  const PNode y = m.integer("y", 0, 5);
  const PNode n = m.forAll(m.range(0, 10), m.compare(kind::kGeq, y, m.sum({m.contains(i)})));
  m.runFinder();
  ASSERT_EQ(n.type(), kind::kFunCumulative);
  EXPECT_EQ(n.operand(2), y);
  const CumulativeDataSet& d = m.dataOf(n);
  EXPECT_TRUE(d.firstFlag);
  EXPECT_EQ(d.secondFlag, kind::kLeq);
  EXPECT_EQ(runsOf(d.profile), (Runs{{0, 0}}));
}

// (2 A + B + 3 <= 2 with A = 1 + contains(I1, t) + contains(I2, t) and
// B = 4 + contains(I3, t): one cumul per sum, its heights scaled by the
// sum's coefficient, and the constants gathered: 3 + 2 * 1 + 4.
TEST(CumulativeFinderTest, WeightedSumOfSumsScalesEachCumul) {
  TimeModel m;
  const PNode i1 = m.interval("I1", 0, 10, 0, 10);
  const PNode i2 = m.interval("I2", 0, 10, 0, 10);
  const PNode i3 = m.interval("I3", 0, 10, 0, 10);
  const PNode a = m.sum({m.contains(i1), m.contains(i2)}, 1);
  const PNode bSum = m.sum({m.contains(i3)}, 4);
  const PNode load = m.scalarSum({a, bSum}, {2, 1}, 3);
  const PNode n = m.forAll(m.range(0, 10), m.compare(kind::kLeq, load, m.c(2)));
  m.runFinder();
  ASSERT_EQ(n.type(), kind::kFunCumulative);
  ASSERT_EQ(n.operandCount(), 5u);
  const PNode ca = n.operand(3);
  const PNode cb = n.operand(4);
  ASSERT_EQ(ca.type(), kind::kIntervalCumul);
  ASSERT_EQ(cb.type(), kind::kIntervalCumul);
  EXPECT_EQ(static_cast<const IntervalCumulDataSet&>(*ca.dataSet()).values, std::vector<double>({2.0}));
  EXPECT_EQ(static_cast<const IntervalCumulDataSet&>(*cb.dataSet()).values, std::vector<double>({1.0}));
  EXPECT_EQ(ca.operand(2), i1);
  EXPECT_EQ(ca.operand(3), i2);
  EXPECT_EQ(cb.operand(2), i3);
  EXPECT_EQ(m.dataOf(n).value, 9.0);
}

// 5 + 0 * contains(I, t) <= 7: the cumul has no height and is left out
// (and out of the graph), its sum's constant still counts.
TEST(CumulativeFinderTest, CumulWithoutHeightIsLeftOutButItsConstantCounts) {
  TimeModel m;
  const PNode i = m.interval("I", 0, 10, 0, 10);
  const PNode load = m.scalarSum({m.contains(i)}, {0}, 5);
  const PNode n = m.forAll(m.range(0, 10), m.compare(kind::kLeq, load, m.c(7)));
  m.runFinder();
  ASSERT_EQ(n.type(), kind::kFunCumulative);
  EXPECT_EQ(n.operandCount(), 3u);
  EXPECT_EQ(m.dataOf(n).value, 5.0);
  EXPECT_EQ(countOfKind(m.dag, kind::kIntervalCumul), 0u) << toString(m.dag);
}

struct UnchangedCase {
  const char* label;
  std::function<void(TimeModel&)> build;
};

// Constraints the finder must leave exactly as they are, and no node of its
// own in the graph: among them a rewrite that fails after a first cumul
// was built (its second sum is a step at t + 1 <= t, whose position
// depends on t).
TEST(CumulativeFinderTest, UnusableConstraintsAreLeftAsTheyWere) {
  const auto oneInterval = [](TimeModel& m) { return m.sum({m.contains(m.interval("I", 0, 10, 0, 10))}); };
  const UnchangedCase cases[] = {
      {"capacity x + t",
       [&](TimeModel& m) {
         const PNode x = m.integer("x", 0, 5);
         m.forAll(m.range(0, 10), m.compare(kind::kLeq, oneInterval(m), m.sum({x, m.t})));
       }},
      {"negative start lower bound, table capacity",
       [&](TimeModel& m) {
         const PNode from = m.integer("from", -2, 2);
         m.forAll(m.range(from, m.c(4)), m.compare(kind::kLeq, oneInterval(m), m.at(m.table({3, 3, 2, 2, 2}), m.t)));
       }},
      {"range from 2^32, table capacity",
       [&](TimeModel& m) {
         m.forAll(m.range(kTwoPow32, kTwoPow32 + 3),
                  m.compare(kind::kLeq, oneInterval(m), m.at(m.table({3, 3, 2, 2, 2}), m.t)));
       }},
      {"table of one value",
       [&](TimeModel& m) {
         m.forAll(m.range(0, 1), m.compare(kind::kLeq, oneInterval(m), m.at(m.table({3}), m.t)));
       }},
      {"no recognised sum",
       [&](TimeModel& m) {
         const PNode x = m.integer("x", 0, 5);
         m.forAll(m.range(0, 10), m.compare(kind::kLeq, m.op(kind::kProduct, subvalue::kInt, {x, m.t}), m.c(3)));
       }},
      {"no fun_and",
       [&](TimeModel& m) {
         const PNode x = m.integer("x", 0, 5);
         m.dag.addConstraint(m.compare(kind::kLeq, m.sum({x, m.c(1)}), m.c(3)));
       }},
      {"second sum fails after the first was built",
       [&](TimeModel& m) {
         const PNode late = m.compare(kind::kLeq, m.sum({m.t}, 1), m.t);
         m.forAll(m.range(0, 10),
                  m.compare(kind::kLeq, m.scalarSum({oneInterval(m), m.sum({late})}, {1, 1}, 0), m.c(2)));
       }},
  };
  for (const UnchangedCase& c : cases) {
    TimeModel m;
    c.build(m);
    const std::string before = shapeText(m.dag);
    m.runFinder();
    EXPECT_EQ(shapeText(m.dag), before) << c.label;
    EXPECT_EQ(countOfKind(m.dag, kind::kFunCumulative), 0u) << c.label;
  }
}

// The last row above fails only in its step sum: with a position that does
// not depend on t the same shape is rewritten with both cumuls.
TEST(CumulativeFinderTest, IntervalAndStepSumsTogether) {
  TimeModel m;
  const PNode x = m.integer("x", 0, 10);
  const PNode steps = m.sum({m.compare(kind::kLeq, x, m.t)});
  const PNode load = m.scalarSum({m.sum({m.contains(m.interval("I", 0, 10, 0, 10))}), steps}, {1, 1}, 0);
  const PNode n = m.forAll(m.range(0, 10), m.compare(kind::kLeq, load, m.c(2)));
  m.runFinder();
  ASSERT_EQ(n.type(), kind::kFunCumulative);
  ASSERT_EQ(n.operandCount(), 5u);
  EXPECT_EQ(n.operand(3).type(), kind::kIntervalCumul);
  EXPECT_EQ(n.operand(4).type(), kind::kStepCumul);
}

// (t >= s) * (e >= t) + (s2 <= t and t < e2) <= 1: start/end pairs written as
// a product of the two comparisons or as their conjunction make one
// int_cumul.
TEST(CumulativeFinderTest, StartEndPairsAsProductOrConjunction) {
  TimeModel m;
  const PNode s = m.integer("s", 0, 10);
  const PNode e = m.integer("e", 0, 10);
  const PNode s2 = m.integer("s2", 0, 10);
  const PNode e2 = m.integer("e2", 0, 10);
  const PNode product = m.op(kind::kProduct, subvalue::kInt,
                             {m.compare(kind::kGeq, m.t, s), m.compare(kind::kGeq, e, m.t)});
  const PNode conjunction =
      m.op(kind::kAnd, subvalue::kBool, {m.compare(kind::kLeq, s2, m.t), m.compare(kind::kLt, m.t, e2)});
  const PNode n = m.forAll(m.range(0, 10), m.compare(kind::kLeq, m.sum({product, conjunction}), m.c(1)));
  m.runFinder();
  ASSERT_EQ(n.type(), kind::kFunCumulative) << toString(m.dag);
  ASSERT_EQ(n.operandCount(), 4u);
  const PNode cumul = n.operand(3);
  ASSERT_EQ(cumul.type(), kind::kIntCumul);
  const auto& d = static_cast<const IntCumulDataSet&>(*cumul.dataSet());
  EXPECT_EQ(d.firstValues, std::vector<double>({0.0}));       // s <= t for both
  EXPECT_EQ(d.secondValues, std::vector<double>({1.0, 0.0}));  // t <= e, then t < e2
  EXPECT_EQ(cumul.operand(2), s);
  EXPECT_EQ(cumul.operand(3), e);
  EXPECT_EQ(cumul.operand(4), s2);
  EXPECT_EQ(cumul.operand(5), e2);
}

// --- The oracle ---

enum class ItemKind { Interval, StartEnd, Step };

// One item of a random instance: its decisions' windows and its form.
struct OracleItem {
  std::int64_t lo = 0;        // start window [lo, lo + 2] (position window [lo, lo + 3] for a step)
  std::int64_t endLo = 0;     // end window [endLo, endLo + 2] (start/end pairs)
  std::int64_t height = 1;    // the sum's coefficient
  int lower = 0;              // start/end: leq(s, t), lt(s, t), geq(t, s), gt(t, s)
  int upper = 0;              // start/end: gt(e, t), lt(t, e), geq(e, t), leq(t, e)
  int step = 0;               // step: leq, lt, geq, gt of (x, t), then the same of (t, x)
  bool andFirstUpper = false;
  bool asProduct = false;     // start/end: product of the comparisons, else their conjunction
};

struct OracleGroup {
  ItemKind kind = ItemKind::Interval;
  std::vector<OracleItem> items;
  std::int64_t constant = 0;
  std::int64_t coefficient = 1;  // in the outer sum
};

struct OracleInstance {
  std::int64_t horizon = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::vector<OracleGroup> groups;  // one: the cumul side is the group; two: a scalar_sum of both
  std::int64_t outerConstant = 0;
  int capacityKind = 0;  // 0 constant, 1 table, 2 decision y in [0, 3]
  std::int64_t capacity = 0;
  std::vector<std::int64_t> table;
  NodeKind comparison = kind::kLeq;
  bool capacityFirst = false;

  std::string describe() const {
    static const char* kLower[] = {"s <= t", "s < t", "t >= s", "t > s"};
    static const char* kUpper[] = {"e > t", "t < e", "e >= t", "t <= e"};
    static const char* kStep[] = {"x <= t", "x < t", "x >= t", "x > t", "t <= x", "t < x", "t >= x", "t > x"};
    std::ostringstream os;
    os << "horizon " << horizon << ", range [" << from << ", " << to << "), "
       << kernelKindName(comparison) << (capacityFirst ? " capacity first" : " load first") << ", capacity ";
    if (capacityKind == 0) os << capacity;
    if (capacityKind == 1) {
      os << "table";
      for (std::int64_t v : table) os << ' ' << v;
    }
    if (capacityKind == 2) os << "y in [0, 3]";
    os << ", outer constant " << outerConstant;
    for (const OracleGroup& g : groups) {
      os << "\n  group x" << g.coefficient << " + " << g.constant << ":";
      for (const OracleItem& it : g.items) {
        os << " {" << it.height << " * ";
        if (g.kind == ItemKind::Interval) os << "interval start [" << it.lo << ", " << it.lo + 2 << "] length [0, 3]";
        if (g.kind == ItemKind::StartEnd) {
          os << kLower[it.lower] << " and " << kUpper[it.upper] << ", s [" << it.lo << ", " << it.lo + 2 << "], e ["
             << it.endLo << ", " << it.endLo + 2 << "]" << (it.andFirstUpper ? " (upper first)" : "")
             << (it.asProduct ? " as a product" : "");
        }
        if (g.kind == ItemKind::Step) os << kStep[it.step] << ", x [" << it.lo << ", " << it.lo + 3 << "]";
        os << "}";
      }
    }
    return os.str();
  }
};

OracleInstance randomInstance(std::mt19937_64& rng) {
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  OracleInstance in;
  in.horizon = pick(2, 12);
  in.from = pick(0, in.horizon - 1);
  in.to = pick(in.from + 1, in.horizon);
  const std::int64_t nbGroups = pick(1, 2);
  std::int64_t itemsLeft = pick(2, 4);
  for (std::int64_t g = 0; g < nbGroups; ++g) {
    OracleGroup group;
    group.kind = static_cast<ItemKind>(pick(0, 2));
    group.constant = pick(-1, 2);
    group.coefficient = pick(-1, 3);
    const std::int64_t n = g + 1 == nbGroups ? itemsLeft : pick(1, itemsLeft - 1);
    itemsLeft -= n;
    for (std::int64_t k = 0; k < n; ++k) {
      OracleItem it;
      it.lo = pick(-1, in.horizon);
      it.endLo = pick(-1, in.horizon);
      it.height = pick(-1, 3);
      it.lower = static_cast<int>(pick(0, 3));
      it.upper = static_cast<int>(pick(0, 3));
      it.step = static_cast<int>(pick(0, 7));
      it.andFirstUpper = pick(0, 1) == 1;
      it.asProduct = pick(0, 1) == 1;
      group.items.push_back(it);
    }
    in.groups.push_back(group);
  }
  in.outerConstant = pick(-1, 2);
  in.capacityKind = static_cast<int>(pick(0, 2));
  in.capacity = pick(0, 4);
  const std::int64_t tableLength = pick(std::max<std::int64_t>(in.to, 2), in.horizon + 2);
  for (std::int64_t i = 0; i < tableLength; ++i) in.table.push_back(pick(0, 4));
  static const NodeKind kComparisons[] = {kind::kLeq, kind::kGeq, kind::kLt, kind::kGt, kind::kEq, kind::kNeq};
  in.comparison = kComparisons[pick(0, 5)];
  in.capacityFirst = pick(0, 1) == 1;
  return in;
}

// The decisions of an instance as the graph holds them, and their windows.
struct OracleGraph {
  TimeModel m;
  PNode constraint;
  // Per item, in group order: its decision nodes (interval; start, end; or
  // position).
  std::vector<std::vector<PNode>> decisions;
  PNode y;
};

void buildOracleGraph(const OracleInstance& in, OracleGraph& g) {
  TimeModel& m = g.m;
  std::vector<PNode> sums;
  int name = 0;
  const auto nextName = [&name] { return "d" + std::to_string(name++); };
  for (const OracleGroup& group : in.groups) {
    std::vector<PNode> terms;
    std::vector<double> heights;
    for (const OracleItem& it : group.items) {
      heights.push_back(static_cast<double>(it.height));
      if (group.kind == ItemKind::Interval) {
        const PNode i = m.interval(nextName(), it.lo, it.lo + 2, it.lo, it.lo + 5);
        g.decisions.push_back({i});
        terms.push_back(m.contains(i));
      } else if (group.kind == ItemKind::StartEnd) {
        const PNode s = m.integer(nextName(), it.lo, it.lo + 2);
        const PNode e = m.integer(nextName(), it.endLo, it.endLo + 2);
        g.decisions.push_back({s, e});
        const NodeKind lowerKinds[] = {kind::kLeq, kind::kLt, kind::kGeq, kind::kGt};
        const NodeKind upperKinds[] = {kind::kGt, kind::kLt, kind::kGeq, kind::kLeq};
        const PNode lower =
            it.lower < 2 ? m.compare(lowerKinds[it.lower], s, m.t) : m.compare(lowerKinds[it.lower], m.t, s);
        const PNode upper = it.upper % 2 == 0 ? m.compare(upperKinds[it.upper], e, m.t)
                                              : m.compare(upperKinds[it.upper], m.t, e);
        const NodeKind joint = it.asProduct ? kind::kProduct : kind::kAnd;
        const SubValueType jointType = it.asProduct ? subvalue::kInt : subvalue::kBool;
        terms.push_back(it.andFirstUpper ? m.op(joint, jointType, {upper, lower})
                                         : m.op(joint, jointType, {lower, upper}));
      } else {
        const PNode x = m.integer(nextName(), it.lo, it.lo + 3);
        g.decisions.push_back({x});
        const NodeKind kinds[] = {kind::kLeq, kind::kLt, kind::kGeq, kind::kGt};
        terms.push_back(it.step < 4 ? m.compare(kinds[it.step], x, m.t) : m.compare(kinds[it.step - 4], m.t, x));
      }
    }
    sums.push_back(m.scalarSum(terms, heights, static_cast<double>(group.constant)));
  }
  PNode load = sums[0];
  if (sums.size() == 2) {
    load = m.scalarSum(sums,
                       {static_cast<double>(in.groups[0].coefficient), static_cast<double>(in.groups[1].coefficient)},
                       static_cast<double>(in.outerConstant));
  }
  PNode capacity;
  if (in.capacityKind == 0) capacity = m.c(in.capacity);
  if (in.capacityKind == 1) {
    std::vector<double> values(in.table.begin(), in.table.end());
    capacity = m.at(m.table(values), m.t);
  }
  if (in.capacityKind == 2) capacity = g.y = m.integer("y", 0, 3);
  const PNode cmp =
      in.capacityFirst ? m.compare(in.comparison, capacity, load) : m.compare(in.comparison, load, capacity);
  g.constraint = m.forAll(m.range(in.from, in.to), cmp);
}

// Whether the constraint as written holds when the decisions take `values`
// (per item: start and end of an interval, start and end of a pair, or the
// position) and y takes `y`.
bool writtenConstraintHolds(const OracleInstance& in, const std::vector<std::vector<std::int64_t>>& values,
                            std::int64_t y) {
  for (std::int64_t t = in.from; t < in.to; ++t) {
    std::int64_t load = 0;
    std::size_t item = 0;
    for (std::size_t gi = 0; gi < in.groups.size(); ++gi) {
      const OracleGroup& group = in.groups[gi];
      std::int64_t sum = group.constant;
      for (const OracleItem& it : group.items) {
        const std::vector<std::int64_t>& v = values[item++];
        bool active = false;
        if (group.kind == ItemKind::Interval) active = v[0] <= t && t < v[1];
        if (group.kind == ItemKind::StartEnd) {
          const bool lower = it.lower == 0 || it.lower == 2 ? v[0] <= t : v[0] < t;
          const bool upper = it.upper == 0 || it.upper == 1 ? t < v[1] : t <= v[1];
          active = lower && upper;
        }
        if (group.kind == ItemKind::Step) {
          const std::int64_t x = v[0];
          const bool results[] = {x <= t, x < t, x >= t, x > t, t <= x, t < x, t >= x, t > x};
          active = results[it.step];
        }
        sum += active ? it.height : 0;
      }
      load += in.groups.size() == 1 ? sum : group.coefficient * sum;
    }
    if (in.groups.size() == 2) load += in.outerConstant;
    std::int64_t capacity = in.capacity;
    if (in.capacityKind == 1) capacity = in.table[static_cast<std::size_t>(t)];
    if (in.capacityKind == 2) capacity = y;
    const std::int64_t a = in.capacityFirst ? capacity : load;
    const std::int64_t b = in.capacityFirst ? load : capacity;
    bool holds = false;
    switch (in.comparison) {
      case kind::kLeq: holds = a <= b; break;
      case kind::kGeq: holds = a >= b; break;
      case kind::kLt: holds = a < b; break;
      case kind::kGt: holds = a > b; break;
      case kind::kEq: holds = a == b; break;
      default: holds = a != b; break;
    }
    if (!holds) return false;
  }
  return true;
}

// The value choices of every item: (start, end) pairs of an interval with
// start in its window and length in [0, 3]; (s, e) of a pair; x of a step.
std::vector<std::vector<std::vector<std::int64_t>>> itemChoices(const OracleInstance& in) {
  std::vector<std::vector<std::vector<std::int64_t>>> choices;
  for (const OracleGroup& group : in.groups) {
    for (const OracleItem& it : group.items) {
      std::vector<std::vector<std::int64_t>> c;
      if (group.kind == ItemKind::Interval) {
        for (std::int64_t s = it.lo; s <= it.lo + 2; ++s)
          for (std::int64_t len = 0; len <= 3; ++len) c.push_back({s, s + len});
      } else if (group.kind == ItemKind::StartEnd) {
        for (std::int64_t s = it.lo; s <= it.lo + 2; ++s)
          for (std::int64_t e = it.endLo; e <= it.endLo + 2; ++e) c.push_back({s, e});
      } else {
        for (std::int64_t x = it.lo; x <= it.lo + 3; ++x) c.push_back({x});
      }
      choices.push_back(c);
    }
  }
  return choices;
}

// Random time-indexed models of 2 to 4 items (intervals, start/end pairs as
// conjunctions or products, or steps, in one sum or in a weighted sum of
// two) under a constant, a table or a decision capacity: the rewritten node
// holds at a point exactly when the constraint as written does. Every point
// is checked when there are at most 4096 of them, 4096 random ones
// otherwise.
TEST(CumulativeFinderTest, OracleRewrittenConstraintHoldsExactlyWhenTheWrittenOneDoes) {
  std::mt19937_64 rng(20261218);
  constexpr int kInstances = 150;
  constexpr std::size_t kMaxPoints = 4096;
  for (int instance = 0; instance < kInstances; ++instance) {
    const OracleInstance in = randomInstance(rng);
    OracleGraph g;
    buildOracleGraph(in, g);
    g.m.runFinder();
    ASSERT_EQ(g.constraint.type(), kind::kFunCumulative) << "instance " << instance << ": " << in.describe();
    const auto choices = itemChoices(in);
    const std::size_t nbY = in.capacityKind == 2 ? 4 : 1;
    std::size_t total = nbY;
    for (const auto& c : choices) total *= c.size();
    const bool exhaustive = total <= kMaxPoints;
    const std::size_t nbPoints = exhaustive ? total : kMaxPoints;
    for (std::size_t p = 0; p < nbPoints; ++p) {
      // The point's digits in the mixed radix of the choice counts, or
      // random digits.
      std::size_t code = p;
      std::vector<std::vector<std::int64_t>> values;
      for (const auto& c : choices) {
        const std::size_t digit =
            exhaustive ? code % c.size() : std::uniform_int_distribution<std::size_t>(0, c.size() - 1)(rng);
        code /= c.size();
        values.push_back(c[digit]);
      }
      const std::int64_t y = static_cast<std::int64_t>(
          exhaustive ? code % nbY : std::uniform_int_distribution<std::size_t>(0, nbY - 1)(rng));
      ev::Point point;
      point.scalars.assign(g.m.b.names.size(), 0.0);
      for (std::size_t k = 0; k < values.size(); ++k) {
        const std::vector<PNode>& nodes = g.decisions[k];
        if (nodes[0].type() == kind::kInterval) {
          point.intervals[nodes[0].modelIndex()] = {values[k][0], values[k][1]};
        } else {
          for (std::size_t j = 0; j < nodes.size(); ++j) {
            point.scalars[nodes[j].modelIndex()] = static_cast<double>(values[k][j]);
          }
        }
      }
      if (!g.y.isEmpty()) point.scalars[g.y.modelIndex()] = static_cast<double>(y);
      const bool expected = writtenConstraintHolds(in, values, y);
      ASSERT_EQ(ev::holds(g.constraint, point), expected)
          << "instance " << instance << ": " << in.describe() << "\npoint " << [&] {
               std::string text;
               for (const auto& v : values) {
                 text += "(";
                 for (std::size_t j = 0; j < v.size(); ++j) text += (j ? ", " : "") + std::to_string(v[j]);
                 text += ") ";
               }
               return text + "y " + std::to_string(y);
             }() << "\n"
          << toString(g.m.dag);
    }
  }
}

}  // namespace cumulative_finder_test
}  // namespace vorlan
