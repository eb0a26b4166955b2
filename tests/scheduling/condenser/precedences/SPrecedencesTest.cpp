/*
 * Checks that comparisons and differences over interval time points become precedence nodes
 * stating a range for point2 - point1. Most tests build a small graph by hand, run one detection
 * pass of a fresh condenser through runPass, and compare the flags, intervals and range copied
 * into an Outcome with a table row. The build test posts a node to an engine model and compares
 * the resulting start bounds with brute force. Two randomised tests evaluate the graph itself over
 * a grid of start times and demand that it agrees with the node's range at each pair. The last
 * tests go through presolve or a whole condenser run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/precedences/SPrecedences.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace sprecedences_test {

using Range = Int64Interval;
// As an end of a delay range, either of these two means the range is open on that side. Finite
// delays therefore have to stay strictly between them, which the saturation tests further down
// rely on.
constexpr std::int64_t kInf = kIntPlusInfinity;
constexpr std::int64_t kMinusInf = kIntMinusInfinity;

std::string show(Range r) { return "[" + std::to_string(r.lo) + ", " + std::to_string(r.hi) + "]"; }

// Hand-built presolve graphs.
struct Graph {
  PDag dag;

  // Without requirePresent the interval may be absent, and the passes then need a guard on its
  // presence before they turn a comparison into a precedence.
  PNode interval(bool present) {
    const PNode n = dag.addNode(kind::kInterval, subvalue::kInt);
    if (present) dynamic_cast<IntervalDomain&>(*n.domain()).requirePresent(n);
    return n;
  }
  PNode op(NodeKind k, std::vector<PNode> operands, SubValueType s = subvalue::kInt) {
    // Operands keep the order of the vector. That order decides which side of a comparison is
    // which, and which coefficient belongs to which operand of a scalar sum.
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode start(PNode i) { return op(kind::kStart, {i}); }
  PNode end(PNode i) { return op(kind::kEnd, {i}); }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  // x + c as a one-operand integer sum.
  PNode offset(PNode x, double c) {
    // The constant is stored as the node's own value rather than as a second operand. The time
    // point stays operand 0, and an offset of 0 still gives a sum node wrapped around it.
    const PNode n = op(kind::kSum, {x});
    dag.setValue(n.index, c);
    return n;
  }
  // cb * b + ca * a + c as an integer scalar sum.
  PNode scalar(PNode b, double cb, PNode a, double ca, double c = 0) {
    // Coefficients pair with operands by position, so cb must be added before ca. The term passed
    // first is the first operand; calling scalar(end, -1, start, 1) gives the same difference as
    // scalar(start, 1, end, -1) with its operands reversed.
    const PNode n = op(kind::kScalarSum, {b, a});
    n.addCoefficient(cb);
    n.addCoefficient(ca);
    dag.setValue(n.index, c);
    return n;
  }
  PNode cmp(NodeKind k, PNode x, PNode y) { return op(k, {x, y}, subvalue::kBool); }
  PNode presence(PNode i) { return op(kind::kPresence, {i}, subvalue::kBool); }
  // Adding the node as a constraint is what requires it to hold. It is returned so that a test can
  // build, constrain and keep the root in one expression.
  PNode constrain(PNode n) {
    dag.addConstraint(n);
    return n;
  }
};

// What the comparison (or difference) pass made.
struct Outcome {
  // Expected to equal the number of roots marked as condensed, since in these graphs one root
  // yields one precedence.
  std::size_t nodes = 0;
  bool firstIsStart = false;
  bool secondIsStart = false;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  // Starts as an empty range, lo above hi. The range and the other details keep their defaults
  // unless the pass made exactly one node, so tests check the node count before they read them.
  Range range{1, -1};
  std::string name;
  std::vector<PNode> read;
  std::size_t condensed = 0;
};

// Runs just one pass, not the condenser's whole run, so that nothing but the chosen pass can
// account for the nodes counted. Pass the root to have it checked as condensed too; leave it empty
// where no node is expected or the root is of no interest.
Outcome runPass(PDag& dag, bool differencePass, PNode root = PNode()) {
  SCondenser condenser(dag, {});
  if (differencePass) {
    condenser.detectDifferencePrecedences();
  } else {
    condenser.detectComparisonPrecedences();
  }
  Outcome o;
  o.nodes = condenser.cpNodes.size();
  o.condensed = condenser.condensedNodes.size();
  // A pass that declines makes no node, and the root is then not expected to be condensed, hence
  // the test on the count.
  if (!root.isEmpty() && o.nodes > 0) {
    EXPECT_TRUE(condenser.isCondensed(root));
  }
  if (o.nodes == 1) {
    const auto* p = dynamic_cast<const CPNodePrecedenceCt*>(condenser.cpNodes[0].get());
    // The ASSERT macros need a function returning void, so a failed cast is recorded with EXPECT
    // and followed by an explicit return before p is dereferenced.
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return o;
    EXPECT_EQ(p->kind(), 5);
    EXPECT_FALSE(p->skip());
    EXPECT_TRUE(p->defined.empty());
    o.firstIsStart = p->firstIsStart();
    o.secondIsStart = p->secondIsStart();
    o.first = p->firstInterval;
    o.second = p->secondInterval;
    o.range = p->delayRange;
    // The text is made here because toString needs the condenser, which is destroyed when this
    // function returns.
    o.name = p->toString(condenser);
    o.read = p->read;
    EXPECT_EQ(condenser.intervalVars.at(o.first).key, SCondenser::VarKey(p->read.at(0)));
    // Takes the last entry instead of entry 1, which also works for a relation between two points
    // of one interval if that interval is listed just once.
    EXPECT_EQ(condenser.intervalVars.at(o.second).key, SCondenser::VarKey(p->read.at(p->read.size() - 1)));
  }
  return o;
}

// --- The statements of the issue ---

TEST(SPrecedencesTest, LeqBetweenPresentOptionalAndGuardedIntervals) {
  struct Case {
    const char* name;
    // Applies to both a and b: either both must be present or both may be absent.
    bool present;
    // 0: no guard; 1: if(and(presence(a), presence(b)), P, 1); 2: or(not(C), P);
    // 3: if(not(C), 1, P); 4: a guard on the presence of a alone.
    int guard;
    // Serves as the expected count of precedence nodes and of condensed roots alike.
    std::size_t nodes;
  };
  const Case cases[] = {
      {"never absent", true, 0, 1},   {"optional, no guard", false, 0, 0}, {"guarded if", false, 1, 1},
      {"guarded or", false, 2, 1},    {"guarded if not", false, 3, 1},     {"guard on a only", false, 4, 0},
      {"present, guarded", true, 1, 1},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode a = g.interval(c.present);
    const PNode b = g.interval(c.present);
    const PNode p = g.cmp(kind::kLeq, g.end(a), g.start(b));
    // For the guarded rows root becomes the enclosing if or or. That outer node is the constraint,
    // so it is the one that has to be marked as condensed, not the comparison inside it.
    PNode root = p;
    if (c.guard == 0) {
      g.constrain(p);
    } else {
      // Guard 4 leaves the case where a is present and b is absent uncovered. The comparison would
      // be asked for there as well, so the row expects no precedence.
      const PNode cond = c.guard == 4 ? g.op(kind::kAnd, {g.presence(a)}, subvalue::kBool)
                                      : g.op(kind::kAnd, {g.presence(a), g.presence(b)}, subvalue::kBool);
      // Serves as the branch taken when the guard fails: a constant 1 holds trivially, so the if
      // demands nothing when an interval is absent.
      const PNode one = g.constant(1);
      if (c.guard == 1 || c.guard == 4) root = g.op(kind::kIf, {cond, p, one});
      // The comparison is the first operand here and the negated guard the second, so the
      // recogniser has to find the negation in either position.
      if (c.guard == 2) root = g.op(kind::kOr, {p, g.op(kind::kNot, {cond}, subvalue::kBool)}, subvalue::kBool);
      if (c.guard == 3) root = g.op(kind::kIf, {g.op(kind::kNot, {cond}, subvalue::kBool), one, p});
      g.constrain(root);
    }
    const Outcome o = runPass(g.dag, false, root);
    ASSERT_EQ(o.nodes, c.nodes) << c.name;
    EXPECT_EQ(o.condensed, c.nodes) << c.name;
    if (c.nodes == 0) continue;
    EXPECT_FALSE(o.firstIsStart) << c.name;
    EXPECT_TRUE(o.secondIsStart) << c.name;
    // end(a) <= start(b) is the same as start(b) - end(a) >= 0, which gives a as the first
    // interval, b as the second, and no upper end.
    EXPECT_EQ(o.range, (Range{0, kInf})) << c.name;
    EXPECT_EQ(o.read, (std::vector<PNode>{a, b})) << c.name;
    EXPECT_EQ(o.name, "start(#" + std::to_string(b.index) + ") - end(#" + std::to_string(a.index) + ") >= 0")
        << c.name;
  }
}

// The comparison sits in the graph but is not added as a constraint. It may then be false in a
// solution, so making a precedence of it would forbid valid schedules.
TEST(SPrecedencesTest, ComparisonNotRequiredToHoldIsLeftAlone) {
  Graph g;
  const PNode a = g.interval(true);
  const PNode b = g.interval(true);
  g.cmp(kind::kLeq, g.end(a), g.start(b));
  EXPECT_EQ(runPass(g.dag, false).nodes, 0u);
}

// --- Written forms ---

TEST(SPrecedencesTest, ComparisonFormsTable) {
  // Rows hold builders rather than finished nodes because each row gets its own graph, and a node
  // belongs to the graph it was made in.
  struct Case {
    const char* name;
    // Builds the constrained root over the intervals a and b.
    std::function<PNode(Graph&, PNode, PNode)> build;
    bool firstIsStart, secondIsStart;
    // Bounds on point2 - point1, where the two flags before it say whether each point is a start
    // or an end.
    Range range;
    bool sameInterval = false;
    // Both operands may be either interval: the first one written is point1.
    bool bFirst = false;
  };
  // In a comparison of two sides the constants move across: start(a) + 4 <= end(b) - 1 becomes
  // end(b) - start(a) >= 4 + 1 = 5. Strict forms add 1, as time is integer. An inequality puts the
  // smaller side first whichever way it is written. An equality has no smaller side, so the
  // operand written first is point1: start(b) == start(a) + 2 gives start(a) - start(b) = -2.
  const std::vector<Case> cases = {
      {"before", [](Graph& g, PNode a, PNode b) { return g.op(kind::kBefore, {a, b}, subvalue::kBool); }, false, true,
       {0, kInf}},
      {"geq swapped",
       [](Graph& g, PNode a, PNode b) { return g.cmp(kind::kGeq, g.start(b), g.end(a)); }, false, true, {0, kInf}},
      {"double_leq",
       [](Graph& g, PNode a, PNode b) { return g.cmp(kind::kDoubleLeq, g.end(a), g.start(b)); }, false, true,
       {0, kInf}},
      {"gt swapped", [](Graph& g, PNode a, PNode b) { return g.cmp(kind::kGt, g.start(b), g.end(a)); }, false, true,
       {1, kInf}},
      {"lt", [](Graph& g, PNode a, PNode b) { return g.cmp(kind::kLt, g.end(a), g.start(b)); }, false, true,
       {1, kInf}},
      {"sums on both sides k = 5",
       [](Graph& g, PNode a, PNode b) { return g.cmp(kind::kLeq, g.offset(g.start(a), 4), g.offset(g.end(b), -1)); },
       true, false, {5, kInf}},
      {"sum on the right only",
       [](Graph& g, PNode a, PNode b) { return g.cmp(kind::kLeq, g.start(a), g.offset(g.start(b), 3)); }, true,
       true, {-3, kInf}},
      {"equality with offset",
       [](Graph& g, PNode a, PNode b) { return g.cmp(kind::kEq, g.offset(g.start(a), 2), g.start(b)); }, true, true,
       {2, 2}},
      {"equality swapped",
       [](Graph& g, PNode a, PNode b) { return g.cmp(kind::kEq, g.start(b), g.offset(g.start(a), 2)); }, true, true,
       {-2, -2}, false, true},
      // An equality stays an equality whichever equality kind states it.
      {"interval_eq over time points",
       [](Graph& g, PNode a, PNode b) { return g.cmp(kind::kIntervalEq, g.end(a), g.offset(g.end(b), -4)); }, false,
       false, {4, 4}},
      {"difference at most 10",
       [](Graph& g, PNode a, PNode b) {
         // In a difference the roles come from the signs: the point with coefficient 1 is point2
         // and the one with -1 is point1. An upper limit of 10 thus bounds start(b) - end(a) from
         // above and leaves the lower end open.
         return g.cmp(kind::kLeq, g.scalar(g.start(b), 1, g.end(a), -1), g.constant(10));
       },
       false, true, {kMinusInf, 10}},
      {"difference written (-1, 1)",
       [](Graph& g, PNode a, PNode b) {
         // Built by hand to place the negative term first. The expected flags equal those of the
         // opposite order, so the position of an operand must not influence the result.
         const PNode d = g.op(kind::kScalarSum, {g.end(a), g.start(b)});
         d.addCoefficient(-1);
         d.addCoefficient(1);
         return g.cmp(kind::kGeq, d, g.constant(3));
       },
       false, true, {3, kInf}},
      {"difference of sums in a range",
       [](Graph& g, PNode a, PNode b) {
         const PNode d = g.scalar(g.offset(g.start(b), 1), 1, g.offset(g.end(a), 4), -1);
         // The range excludes its upper end, so the difference lies in [2, 8]. With its inner
         // constants it equals start(b) - end(a) + 1 - 4, and adding 3 back to both ends gives [5,
         // 11].
         return g.op(kind::kContains, {g.op(kind::kRange, {g.constant(2), g.constant(9)}), d}, subvalue::kBool);
       },
       false, true, {5, 11}},
      {"same interval",
       [](Graph& g, PNode a, PNode) { return g.cmp(kind::kGeq, g.scalar(g.end(a), 1, g.start(a), -1), g.constant(3)); },
       true, false, {3, kInf}, true},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode a = g.interval(true);
    const PNode b = g.interval(true);
    const PNode root = g.constrain(c.build(g, a, b));
    const Outcome o = runPass(g.dag, false, root);
    ASSERT_EQ(o.nodes, 1u) << c.name;
    EXPECT_EQ(o.firstIsStart, c.firstIsStart) << c.name;
    EXPECT_EQ(o.secondIsStart, c.secondIsStart) << c.name;
    EXPECT_EQ(o.range, c.range) << c.name << " " << show(o.range);
    // When both points belong to a, one condenser variable must serve for both; a second variable
    // would describe a different interval.
    EXPECT_EQ(o.first == o.second, c.sameInterval) << c.name;
    EXPECT_EQ(o.read.at(0), c.bFirst ? b : a) << c.name;
    EXPECT_EQ(o.condensed, 1u) << c.name;
  }
}

// Here the fact is carried by the bounds of the difference node itself, without any constraint.
// The marks decide whether those bounds count: with neither a restriction mark nor a keep mark the
// node is left alone, while either of them is enough to create the precedence.
TEST(SPrecedencesTest, DifferenceNodeTable) {
  struct Case {
    const char* name;
    DoubleInterval bounds;
    std::uint8_t restriction, keep;
    // Constant parts of the end(a) side, the start(b) side and the difference itself. A zero on
    // either side means the bare time point is used, with no sum around it.
    double constantA, constantB, constantS;
    std::size_t nodes;
    Range range;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Bounds are rounded inwards to integers, but with a tolerance: a plain ceiling of 2.0000001
  // would give 3 and a plain floor of 7.9999999 would give 7, cutting off 2 and 8. Crossed bounds
  // such as [5, 4] still make a node, with the range [1, -1], so that the contradiction is carried
  // on instead of being dropped.
  const Case cases[] = {
      {"change byte set", {2, 8}, kMarkLower, 0, 0, 0, 0, 1, {2, 8}},
      {"no change byte, no keep mark", {2, 8}, 0, 0, 0, 0, 0, 0, {1, -1}},
      {"keep mark only", {2, 8}, 0, kMarkUpper, 0, 0, 0, 1, {2, 8}},
      {"rounding with tolerance", {2.0000001, 7.9999999}, kMarkLower, 0, 0, 0, 0, 1, {2, 8}},
      {"empty bounds", {5, 4}, kMarkLower, 0, 0, 0, 0, 1, {1, -1}},
      {"lower bound only", {-3, inf}, kMarkLower, 0, 0, 0, 0, 1, {-3, kInf}},
      // S = (T2 + 1) - (T1 + 4) + 2 = T2 - T1 - 1 in [2, 8]: T2 - T1 in [3, 9].
      {"constant parts", {2, 8}, kMarkLower, 0, 4, 1, 2, 1, {3, 9}},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode a = g.interval(true);
    const PNode b = g.interval(true);
    const PNode t1 = g.end(a);
    const PNode t2 = g.start(b);
    const PNode sideA = c.constantA != 0 ? g.offset(t1, c.constantA) : t1;
    const PNode sideB = c.constantB != 0 ? g.offset(t2, c.constantB) : t2;
    // Operands in the order (A, B) here: the pairing is unordered.
    const PNode s = g.scalar(sideA, -1, sideB, 1, c.constantS);
    // Bounds and marks are written straight into the graph, standing in for what presolve would
    // have left there. The pass reads both, so they must be set before runPass.
    g.dag.setBoundColumns(s.index, c.bounds.lo, c.bounds.hi);
    g.dag.setRestrictionMarks(s.index, c.restriction);
    g.dag.setKeepMarks(s.index, c.keep);
    // The difference is not constrained, yet it is passed as the root: it is the node this pass
    // has to mark as condensed.
    const Outcome o = runPass(g.dag, true, s);
    ASSERT_EQ(o.nodes, c.nodes) << c.name;
    if (c.nodes == 0) {
      EXPECT_EQ(o.condensed, 0u) << c.name;
      continue;
    }
    EXPECT_FALSE(o.firstIsStart) << c.name;
    EXPECT_TRUE(o.secondIsStart) << c.name;
    EXPECT_EQ(o.range, c.range) << c.name << " " << show(o.range);
    EXPECT_EQ(o.read, (std::vector<PNode>{a, b})) << c.name;
  }
}

TEST(SPrecedencesTest, DifferenceNodeOnOneIntervalAndOptionalIntervals) {
  {
    Graph g;
    const PNode a = g.interval(true);
    const PNode s = g.scalar(g.end(a), 1, g.start(a), -1);
    // Equal bounds make the distance between the two points exact. On one interval that fixes its
    // length to 3, and the range prints as a single value in the name below.
    g.dag.setBoundColumns(s.index, 3, 3);
    g.dag.setRestrictionMarks(s.index, kMarkLower | kMarkUpper);
    const Outcome o = runPass(g.dag, true, s);
    ASSERT_EQ(o.nodes, 1u);
    EXPECT_EQ(o.first, o.second);
    EXPECT_TRUE(o.firstIsStart);
    EXPECT_FALSE(o.secondIsStart);
    EXPECT_EQ(o.range, (Range{3, 3}));
    EXPECT_EQ(o.name, "end(#" + std::to_string(a.index) + ") - start(#" + std::to_string(a.index) + ") in [3]");
  }
  {
    // A difference between intervals that may be absent is not a fact of
    // the model when they are.
    Graph g;
    // One interval that may be absent is enough to rule the precedence out, even though b is
    // present and the node carries a restriction mark.
    const PNode a = g.interval(false);
    const PNode b = g.interval(true);
    const PNode s = g.scalar(g.start(b), 1, g.end(a), -1);
    g.dag.setBoundColumns(s.index, 2, 8);
    g.dag.setRestrictionMarks(s.index, kMarkLower);
    EXPECT_EQ(runPass(g.dag, true).nodes, 0u);
  }
}

// --- Constants beyond the 64-bit range ---

TEST(SPrecedencesTest, ConstantsThatWouldSaturateAreDeclined) {
  // 2^63 - 2048, the largest double below 2^63.
  const double big = 9223372036854773760.0;
  struct Case {
    const char* name;
    NodeKind kind;
    // Added to end(a) and to start(b) in turn, so the delay to compute is constantA - constantB.
    double constantA, constantB;
    std::size_t nodes;
    Range range;
  };
  // The first row also needs exact integer arithmetic. Doubles just below 2^63 are 1024 apart, so
  // 2^63 - 2048 + 2046 computed as a double would round up to 2^63 and leave the range, although
  // 2^63 - 2 is a valid delay.
  const Case cases[] = {
      // k = c(A) - c(B) = 2^63 - 2 is still a value: kept.
      {"k just below the range end", kind::kLeq, big, -2046, 1, {kInf - 1, kInf}},
      // A strict comparison asks for k + 1 = 2^63 - 1, which is +inf: it
      // would turn into no bound at all, or a fixed infinite distance.
      {"strict successor at +inf", kind::kLt, big, -2046, 0, {}},
      {"k at +inf", kind::kLeq, big, -2047, 0, {}},
      {"k beyond the range", kind::kLeq, big, -big, 0, {}},
      {"k below the range", kind::kEq, -big, big, 0, {}},
      {"infinite constant part", kind::kLeq, std::numeric_limits<double>::infinity(), 0, 0, {}},
      {"NaN constant part", kind::kLeq, std::numeric_limits<double>::quiet_NaN(), 0, 0, {}},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode a = g.interval(true);
    const PNode b = g.interval(true);
    const PNode root = g.constrain(g.cmp(c.kind, g.offset(g.end(a), c.constantA), g.offset(g.start(b), c.constantB)));
    const Outcome o = runPass(g.dag, false, root);
    ASSERT_EQ(o.nodes, c.nodes) << c.name;
    // A comparison that is declined must also stay uncondensed. If it were marked as condensed
    // without a node, its constraint would be lost from the model.
    EXPECT_EQ(o.condensed, c.nodes) << c.name;
    if (c.nodes == 1) {
      EXPECT_EQ(o.range, c.range) << c.name << " " << show(o.range);
    }
  }
}

// The constant of the difference is subtracted from both bounds to get the range of start(b) -
// end(a). An end that was finite must not turn into an open one on the way, or the precedence
// would be weaker than the node it replaces.
TEST(SPrecedencesTest, DifferenceShiftsThatWouldSaturateAreDeclined) {
  const double big = 9223372036854773760.0;
  struct Case {
    const char* name;
    DoubleInterval bounds;
    double constantS;
    std::size_t nodes;
  };
  // In the second row the lower end, 10 + 2^63 - 2048, still fits, but the upper end, 5000 + 2^63
  // - 2048, does not, and one bad end is enough to decline the node. In the third row the lower
  // end was infinite from the start, so it stays open and only 10 + 1e18 has to fit.
  const Case cases[] = {
      // d = -c(S) = -big: the lower end -10 - big stays a value.
      {"finite ends stay values", {-10, 10}, big, 1},
      // the upper end would pass +inf and become an open end.
      {"upper end pushed to +inf", {10, 5000}, -big, 0},
      {"open ends stay open", {-std::numeric_limits<double>::infinity(), 10}, -1e18, 1},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode a = g.interval(true);
    const PNode b = g.interval(true);
    const PNode s = g.scalar(g.start(b), 1, g.end(a), -1, c.constantS);
    g.dag.setBoundColumns(s.index, c.bounds.lo, c.bounds.hi);
    g.dag.setRestrictionMarks(s.index, kMarkLower);
    EXPECT_EQ(runPass(g.dag, true).nodes, c.nodes) << c.name;
  }
}

TEST(SPrecedencesTest, DifferenceWithItsOwnConstantInAComparison) {
  // D = start(b) - end(a) + 3 keeps a constant of its own.
  struct Case {
    const char* name;
    // 0: D >= 5; 1: (D + 1) >= 6 through a one-operand sum; 2: contains(range(4, 9), D + 1);
    // 3: D >= NaN.
    int form;
    std::size_t nodes;
    Range range;
  };
  // Constants add up through the nesting. D >= 5 means start(b) - end(a) >= 5 - 3 = 2, and D + 1
  // >= 6 says the same. For the range form D + 1 lies in [4, 8], the upper end being excluded, and
  // D + 1 is start(b) - end(a) + 4, which gives [0, 4].
  const Case cases[] = {
      {"difference compared", 0, 1, {2, kInf}},
      {"sum of the difference compared", 1, 1, {2, kInf}},
      {"sum of the difference in a range", 2, 1, {0, 4}},
      {"undefined constant", 3, 0, {}},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode a = g.interval(true);
    const PNode b = g.interval(true);
    const PNode d = g.scalar(g.start(b), 1, g.end(a), -1, 3);
    PNode root;
    if (c.form == 0) root = g.cmp(kind::kGeq, d, g.constant(5));
    if (c.form == 1) root = g.cmp(kind::kGeq, g.offset(d, 1), g.constant(6));
    if (c.form == 2) {
      root = g.op(kind::kContains, {g.op(kind::kRange, {g.constant(4), g.constant(9)}), g.offset(d, 1)},
                  subvalue::kBool);
    }
    // Comparing with NaN has no integer delay to stand for it, so the comparison has to be
    // declined and left uncondensed.
    if (c.form == 3) root = g.cmp(kind::kGeq, d, g.dag.addFloatConstant(std::nan("")));
    g.constrain(root);
    const Outcome o = runPass(g.dag, false, root);
    ASSERT_EQ(o.nodes, c.nodes) << c.name;
    EXPECT_EQ(o.condensed, c.nodes) << c.name;
    if (c.nodes == 1) {
      EXPECT_FALSE(o.firstIsStart) << c.name;
      EXPECT_TRUE(o.secondIsStart) << c.name;
      EXPECT_EQ(o.range, c.range) << c.name << " " << show(o.range);
    }
  }
}

TEST(SPrecedencesTest, RuleReadsBeforeWithoutCaptures) {
  Graph g;
  const PNode a = g.interval(true);
  const PNode b = g.interval(true);
  const PNode root = g.op(kind::kBefore, {a, b}, subvalue::kBool);
  // Calls the rule directly, with its capture arguments empty. A before node has the two intervals
  // as operands and no time point nodes to capture, so end(a) and start(b) must follow from the
  // kind of the root alone.
  const std::optional<TimePointRelation> r = timePointRelationRange({}, {}, {}, {}, {}, root);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->firstIsStart);
  EXPECT_TRUE(r->secondIsStart);
  EXPECT_EQ(r->range, (Range{0, kInf}));
}

// --- Names ---

TEST(SPrecedencesTest, NameTexts) {
  Graph g;
  std::vector<PNode> nodes;
  // Each interval adds one node to a new graph, so nodes[i] has index i. The literal numbers in
  // the expected texts, up to #12, depend on this; adding any other node earlier would shift them.
  for (int i = 0; i < 13; ++i) nodes.push_back(g.interval(true));
  SCondenser condenser(g.dag, {});
  // Variables are numbered by the condenser, apart from the node indices. The names must print the
  // index of the node behind the variable, not the variable's own number.
  const std::uint32_t v4 = condenser.intervalVarOf(SCondenser::VarKey(nodes[4]));
  const std::uint32_t v7 = condenser.intervalVarOf(SCondenser::VarKey(nodes[7]));
  const std::uint32_t v8 = condenser.intervalVarOf(SCondenser::VarKey(nodes[8]));
  const std::uint32_t v12 = condenser.intervalVarOf(SCondenser::VarKey(nodes[12]));
  struct Case {
    bool s1;
    std::uint32_t first;
    bool s2;
    std::uint32_t second;
    Range range;
    std::string text;
  };
  // One row for each way a range prints: a lower end alone, two different ends, a single value, an
  // upper end alone, and an empty range, which is printed as it stands. The second point is
  // written first because the text shows point2 - point1.
  const Case cases[] = {
      {false, v7, true, v12, {3, kInf}, "start(#12) - end(#7) >= 3"},
      {false, v4, false, v8, {2, 9}, "end(#8) - end(#4) in [2..9]"},
      {false, v4, false, v8, {6, 6}, "end(#8) - end(#4) in [6]"},
      {true, v4, true, v8, {kMinusInf, -7}, "start(#8) - start(#4) <= -7"},
      {true, v8, false, v4, {1, -1}, "end(#4) - start(#8) in [1..-1]"},
  };
  for (const Case& c : cases) {
    const CPNodePrecedenceCt node(condenser, c.s1, c.first, c.s2, c.second, c.range);
    EXPECT_EQ(node.toString(condenser), c.text);
    EXPECT_EQ(node.read, (std::vector<PNode>{condenser.intervalVars[c.first].key.node,
                                             condenser.intervalVars[c.second].key.node}));
  }
  // Variable 0 (the absent interval) has no model node: nothing is read for
  // it and its point prints without an index.
  const CPNodePrecedenceCt orphan(condenser, true, 0, false, v4, {0, kInf});
  EXPECT_EQ(orphan.read, (std::vector<PNode>{nodes[4]}));
  EXPECT_EQ(orphan.toString(condenser), "end(#4) - start(?) >= 0");
}

// --- Build ---

// Two present intervals: a with start in [0, 10] and length 3, b with start
// in [0, 12] and length 2.
struct BuildFixture {
  Graph g;
  // The condenser refers to the graph, so g is declared before it: members are destroyed in
  // reverse order, and the graph outlives the condenser.
  PNode a, b;
  std::unique_ptr<SCondenser> condenser;
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  std::uint32_t va = 0, vb = 0;

  BuildFixture() {
    a = g.interval(true);
    b = g.interval(true);
    condenser = std::make_unique<SCondenser>(g.dag, SCondenser::RunSettings{});
    va = condenser->intervalVarOf(SCondenser::VarKey(a));
    vb = condenser->intervalVarOf(SCondenser::VarKey(b));
    set(condenser->intervalVars[va], 10, 3);
    set(condenser->intervalVars[vb], 12, 2);
  }
  // Writes the domains by hand, since the condenser is not run in this fixture. The three ranges
  // must agree with each other: with a start in [0, 10] and length 3 the end lies in [3, 13].
  static void set(SCondenser::IntervalVar& v, std::int64_t startMax, std::int64_t length) {
    v.present = 1;
    v.start = {0, startMax};
    v.length = {length, length};
    v.end = {length, startMax + length};
  }
};

TEST(SPrecedencesTest, BuildPostsWhatTheRangeSays) {
  struct Case {
    const char* name;
    bool s1, s2;
    Range range;
    // Expected growth of the model's two precedence counters. The empty row has -1 because it ends
    // in a failure and its counters are not compared.
    std::int32_t lower, equal;
  };
  // An exact distance is posted as one equality, a range with two different finite ends as two
  // lower precedences, and an open end posts nothing. An upper limit counts as a lower one too,
  // because y - x <= 7 is the same as x - y >= -7.
  const Case cases[] = {
      {"constrains nothing", false, true, {kMinusInf, kInf}, 0, 0},
      {"end before start", false, true, {0, kInf}, 1, 0},
      {"exact distance 5", true, true, {5, 5}, 0, 1},
      {"exact distance 0", false, false, {0, 0}, 0, 1},
      {"window -3..4", true, true, {-3, 4}, 2, 0},
      {"upper only", false, true, {kMinusInf, 7}, 1, 0},
      {"lower 4 from end", false, true, {4, kInf}, 1, 0},
      {"empty", false, true, {1, -1}, -1, -1},
  };
  for (const Case& c : cases) {
    BuildFixture f;
    SchedulingTranslator t(nullptr, *f.condenser, f.model, {});
    SModel& m = *f.model;
    // The counters are read before the build, so that the checks measure just what this node
    // posts.
    const std::int32_t lower0 = m.precedenceLowerCount;
    const std::int32_t equal0 = m.precedenceEqualCount;
    CPNodePrecedenceCt node(*f.condenser, c.s1, f.va, c.s2, f.vb, c.range);
    // Building has to succeed for the empty range as well; the contradiction is expected to show
    // in the model afterwards, not as a failed build.
    ASSERT_TRUE(node.build(t)) << c.name;
    m.close();
    // The model can report inconsistency as a conflict or as a root flag, and either one counts as
    // failure here.
    const bool failed = m.conflict != nullptr || (m.rootFlags & SModel::kRootInconsistent) != 0;
    // Brute force: the start pairs allowed by point2 - point1 in range.
    std::int64_t aMin = kInf, aMax = kMinusInf, bMin = kInf, bMax = kMinusInf;
    // The loops cover exactly the start domains set by the fixture, and the 3 and 2 below are its
    // lengths. These numbers must change together.
    for (std::int64_t sa = 0; sa <= 10; ++sa) {
      for (std::int64_t sb = 0; sb <= 12; ++sb) {
        const std::int64_t x = c.s1 ? sa : sa + 3;
        const std::int64_t y = c.s2 ? sb : sb + 2;
        if (y - x < c.range.lo || y - x > c.range.hi) continue;
        // Keeps the extreme starts among the allowed pairs. For end(a) <= start(b), sa + 3 <= sb
        // <= 12 leaves a with starts 0 to 9 and b with starts 3 to 12.
        aMin = std::min(aMin, sa);
        aMax = std::max(aMax, sa);
        bMin = std::min(bMin, sb);
        bMax = std::max(bMax, sb);
      }
    }
    // No pair fits, so aMin is still above aMax. The model must have failed, and its domains are
    // not worth reading.
    if (aMin > aMax) {
      EXPECT_TRUE(failed) << c.name;
      continue;
    }
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(m.precedenceLowerCount - lower0, c.lower) << c.name;
    EXPECT_EQ(m.precedenceEqualCount - equal0, c.equal) << c.name;
    const SIntervalVar* ea = t.intervalVarOf(f.va);
    const SIntervalVar* eb = t.intervalVarOf(f.vb);
    // Equality with the brute-force extremes checks both directions: the bounds must not cut off a
    // possible start, and must not be looser than the range allows.
    EXPECT_EQ(ea->domain.startMin, aMin) << c.name;
    EXPECT_EQ(ea->domain.startMax, aMax) << c.name;
    EXPECT_EQ(eb->domain.startMin, bMin) << c.name;
    EXPECT_EQ(eb->domain.startMax, bMax) << c.name;
  }
}

// --- Oracle ---

// The value of a hand-built integer or boolean node at given start and end
// values of the intervals (ends from starts and the fixed lengths).
struct Evaluator {
  // Supplied by each test, which reads its current loop values through them. The evaluator holds
  // no times of its own, so one instance serves the whole grid.
  std::function<std::int64_t(PNode)> startOf, endOf;

  // Works together with truth: a kind not handled here is taken as a boolean and yields 0 or 1,
  // while truth calls back for the operands it compares. An unknown kind thus ends in truth, which
  // reports a test failure.
  std::int64_t value(PNode n) const {
    switch (n.type()) {
      case kind::kConstant:
        return static_cast<std::int64_t>(n.value());
      case kind::kStart:
        return startOf(n.operand(0));
      case kind::kEnd:
        return endOf(n.operand(0));
      case kind::kSum: {
        // The node's value is the constant part of the sum, so the total starts from it and not
        // from zero.
        std::int64_t s = static_cast<std::int64_t>(n.value());
        for (std::uint32_t i = 0; i < n.operandCount(); ++i) s += value(n.operand(i));
        return s;
      }
      case kind::kScalarSum: {
        std::int64_t s = static_cast<std::int64_t>(n.value());
        for (std::uint32_t i = 0; i < n.operandCount(); ++i)
          s += static_cast<std::int64_t>(n.coefficient(i)) * value(n.operand(i));
        return s;
      }
      default:
        break;
    }
    return truth(n) ? 1 : 0;
  }
  bool truth(PNode n) const {
    switch (n.type()) {
      case kind::kBefore:
        return endOf(n.operand(0)) <= startOf(n.operand(1));
      case kind::kLeq:
      case kind::kDoubleLeq:
        return value(n.operand(0)) <= value(n.operand(1));
      case kind::kGeq:
      case kind::kDoubleGeq:
        return value(n.operand(0)) >= value(n.operand(1));
      case kind::kLt:
      case kind::kDoubleLt:
        return value(n.operand(0)) < value(n.operand(1));
      case kind::kGt:
      case kind::kDoubleGt:
        return value(n.operand(0)) > value(n.operand(1));
      case kind::kEq:
      case kind::kDoubleEq:
        return value(n.operand(0)) == value(n.operand(1));
      case kind::kContains: {
        const PNode r = n.operand(0);
        const std::int64_t v = value(n.operand(1));
        // The upper end is excluded: range(2, 9) accepts 8 but not 9. The expected ranges in the
        // tables follow the same rule.
        return value(r.operand(0)) <= v && v < value(r.operand(1));
      }
      default:
        break;
    }
    ADD_FAILURE() << "unexpected kind " << n.type();
    return false;
  }
};

TEST(SPrecedencesTest, OracleOnRandomComparisons) {
  // A fixed seed, so that a failing round comes back when the test is run again.
  std::mt19937_64 rng(20261229);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  const NodeKind relations[] = {kind::kLeq, kind::kGeq,       kind::kLt,        kind::kGt,        kind::kEq,
                                kind::kDoubleLeq, kind::kDoubleGeq, kind::kDoubleLt, kind::kDoubleGt, kind::kDoubleEq};
  // The lengths differ from each other and from zero, so that confusing a start with an end, or
  // one interval's end with the other's, shifts the result and shows up on the grid.
  const std::int64_t lengthA = 2, lengthB = 3;
  int created = 0;
  for (int round = 0; round < 300; ++round) {
    Graph g;
    const PNode a = g.interval(true);
    const PNode b = g.interval(true);
    // About one round in eight relates two points of a, possibly the same point twice. The
    // distance is then constant, and the relation holds for all starts or for none.
    const bool sameInterval = pick(8) == 0;
    const PNode second = sameInterval ? a : b;
    const PNode t1 = pick(2) == 0 ? g.start(a) : g.end(a);
    const PNode t2 = pick(2) == 0 ? g.start(second) : g.end(second);
    // Offsets run from -5 to 5 and include 0, so a sum that adds nothing is tried along with the
    // bare time point.
    const auto side = [&](PNode t) { return pick(2) == 0 ? t : g.offset(t, pick(11) - 5); };
    const PNode sideA = side(t1);
    const PNode sideB = side(t2);
    // Selects the form: 0 is before, 1 to 6 compare the two sides directly, and 7 to 9 compare
    // their difference with a constant or a range.
    const int form = pick(10);
    PNode root;
    std::string text;
    if (form == 0) {
      root = g.op(kind::kBefore, {a, b}, subvalue::kBool);
      text = "before";
    } else if (form <= 6) {
      const NodeKind k = relations[pick(10)];
      const bool swapped = pick(2) == 0;
      root = swapped ? g.cmp(k, sideB, sideA) : g.cmp(k, sideA, sideB);
      text = "kind " + std::to_string(k) + (swapped ? " (B, A)" : " (A, B)");
    } else {
      const bool direct = pick(2) == 0;
      const double cd = pick(3) == 0 ? pick(7) - 3 : 0;
      const PNode d = direct ? g.scalar(sideB, 1, sideA, -1, cd) : g.scalar(sideA, -1, sideB, 1, cd);
      // Sometimes wraps the difference in a further sum, so that up to four constants have to be
      // combined: one on each side, the difference's own and this one.
      const PNode compared = pick(3) == 0 ? g.offset(d, pick(7) - 3) : d;
      const std::int64_t c1 = pick(21) - 10;
      if (pick(4) == 0) {
        // c2 may equal c1. The range is then empty, the root is false everywhere, and the node
        // made for it must accept no pair.
        const std::int64_t c2 = c1 + pick(8);
        root = g.op(kind::kContains, {g.op(kind::kRange, {g.constant(c1), g.constant(c2)}), compared},
                    subvalue::kBool);
        text = "difference (own constant " + std::to_string(cd) + ") in range " + std::to_string(c1) + ".." +
               std::to_string(c2);
      } else {
        const NodeKind k = relations[pick(10)];
        const bool constantFirst = pick(2) == 0;
        root = constantFirst ? g.cmp(k, g.constant(c1), compared) : g.cmp(k, compared, g.constant(c1));
        text = "difference (own constant " + std::to_string(cd) + ") kind " + std::to_string(k) + " constant " +
               std::to_string(c1) +
               (constantFirst ? " first" : " second");
      }
    }
    g.constrain(root);
    text += " constants A " + std::to_string(constantPartOf(sideA)) + " B " + std::to_string(constantPartOf(sideB)) +
            (sameInterval ? " same interval" : "");
    SCondenser condenser(g.dag, {});
    condenser.detectComparisonPrecedences();
    // All the constants here are small, so the pass has no reason to decline and must make a node
    // in each round.
    ASSERT_EQ(condenser.cpNodes.size(), 1u) << text;
    const auto* node = dynamic_cast<const CPNodePrecedenceCt*>(condenser.cpNodes[0].get());
    ASSERT_NE(node, nullptr);
    ++created;
    // The node may take either interval as its first, so the points are looked up through its own
    // variables instead of assuming a comes first.
    const PNode p1 = condenser.intervalVars[node->firstInterval].key.node;
    const PNode p2 = condenser.intervalVars[node->secondInterval].key.node;
    Evaluator ev;
    std::int64_t startA = 0, startB = 0;
    ev.startOf = [&](PNode i) { return i == a ? startA : startB; };
    ev.endOf = [&](PNode i) { return i == a ? startA + lengthA : startB + lengthB; };
    // The evaluator's functions capture startA and startB by reference, so advancing the loops is
    // enough to move the intervals.
    for (startA = -6; startA <= 6; ++startA) {
      for (startB = -6; startB <= 6; ++startB) {
        const std::int64_t x = node->firstIsStart() ? ev.startOf(p1) : ev.endOf(p1);
        const std::int64_t y = node->secondIsStart() ? ev.startOf(p2) : ev.endOf(p2);
        const bool inRange = y - x >= node->delayRange.lo && y - x <= node->delayRange.hi;
        // Equality is stricter than an implication: a range that is too wide fails just as one
        // that is too narrow does.
        ASSERT_EQ(ev.truth(root), inRange) << text << " at start(a) = " << startA << ", start(b) = " << startB
                                           << ", node " << node->toString(condenser);
      }
    }
  }
  EXPECT_EQ(created, 300);
}

TEST(SPrecedencesTest, OracleOnRandomDifferenceNodes) {
  std::mt19937_64 rng(7741);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  const std::int64_t lengthA = 1, lengthB = 4;
  for (int round = 0; round < 200; ++round) {
    Graph g;
    const PNode a = g.interval(true);
    const PNode b = g.interval(true);
    const PNode t1 = pick(2) == 0 ? g.start(a) : g.end(a);
    const PNode t2 = pick(2) == 0 ? g.start(b) : g.end(b);
    const PNode sideA = pick(2) == 0 ? t1 : g.offset(t1, pick(9) - 4);
    const PNode sideB = pick(2) == 0 ? t2 : g.offset(t2, pick(9) - 4);
    const double cs = pick(9) - 4;
    const PNode s = pick(2) == 0 ? g.scalar(sideB, 1, sideA, -1, cs) : g.scalar(sideA, -1, sideB, 1, cs);
    // Bounds off the integers now and then, to exercise the rounding.
    const double lo = pick(15) - 7 + (pick(3) == 0 ? 0.3 : 0.0);
    // The width runs from -1 to 6 before the shift, so some bounds are crossed. Others, such as
    // [0.3, 0.3], contain no integer. Both must give a range that accepts nothing. Sums like 2.3 +
    // 3 - 0.3 may land slightly beside a whole number, which the tolerance below absorbs.
    const double hi = lo + pick(8) - 1 + (pick(3) == 0 ? -0.3 : 0.0);
    g.dag.setBoundColumns(s.index, lo, hi);
    g.dag.setRestrictionMarks(s.index, kMarkLower);
    std::ostringstream text;
    // With 17 significant digits a double prints precisely enough to be read back unchanged, so a
    // failing bound can be reproduced from the message.
    text.precision(17);
    text << "A " << constantPartOf(sideA) << " B " << constantPartOf(sideB) << " S " << cs << " bounds [" << lo << ", "
         << hi << "]";
    SCondenser condenser(g.dag, {});
    condenser.detectDifferencePrecedences();
    ASSERT_EQ(condenser.cpNodes.size(), 1u) << text.str();
    const auto* node = dynamic_cast<const CPNodePrecedenceCt*>(condenser.cpNodes[0].get());
    ASSERT_NE(node, nullptr);
    Evaluator ev;
    std::int64_t startA = 0, startB = 0;
    ev.startOf = [&](PNode i) { return i == a ? startA : startB; };
    ev.endOf = [&](PNode i) { return i == a ? startA + lengthA : startB + lengthB; };
    for (startA = -8; startA <= 8; ++startA) {
      for (startB = -8; startB <= 8; ++startB) {
        // The node is a difference, not a boolean, so its integer value is tested against its
        // bounds instead of asking for its truth.
        const double v = static_cast<double>(ev.value(s));
        // Integer values within 1e-6 of a bound are within it.
        const bool inBounds = v >= lo - 1e-6 && v <= hi + 1e-6;
        const PNode p1 = condenser.intervalVars[node->firstInterval].key.node;
        const PNode p2 = condenser.intervalVars[node->secondInterval].key.node;
        const std::int64_t x = node->firstIsStart() ? ev.startOf(p1) : ev.endOf(p1);
        const std::int64_t y = node->secondIsStart() ? ev.startOf(p2) : ev.endOf(p2);
        const bool inRange = y - x >= node->delayRange.lo && y - x <= node->delayRange.hi;
        ASSERT_EQ(inBounds, inRange) << text.str() << " at start(a) = " << startA << ", start(b) = " << startB
                                     << ", node " << node->toString(condenser);
      }
    }
  }
}

// --- Presolved models ---

// Precedences written with the model operators, presolved, then condensed:
// whatever shape presolve leaves them in, they become precedences and no
// constraint is left for the plain translation.
TEST(SPrecedencesTest, PresolvedPrecedencesAreCondensed) {
  struct Case {
    const char* name;
    bool optional;
    // Adds the constraint over the intervals a and b.
    std::function<std::uint32_t(BModel&, std::uint32_t, std::uint32_t)> build;
    // The ranges of the precedences made, as relations from a to b.
    std::vector<Range> ranges;
  };
  using E = std::function<std::uint32_t(BModel&, std::uint8_t, std::initializer_list<std::uint32_t>)>;
  // Operands are nested calls, so they exist in the model before the expression that uses them is
  // created. The function is static because the builders in the table capture nothing, and a
  // lambda can name a static local without a capture.
  static const E e = [](BModel& m, std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t x = m.createExpression(code);
    for (const std::uint32_t o : operands) m.addOperand(x, o);
    return x;
  };
  const std::vector<Case> cases = {
      {"end before start", false,
       [](BModel& m, std::uint32_t a, std::uint32_t b) {
         return e(m, op::kLeq, {e(m, op::kEnd, {a}), e(m, op::kStart, {b})});
       },
       {{0, kInf}}},
      {"difference at least 3", false,
       [](BModel& m, std::uint32_t a, std::uint32_t b) {
         return e(m, op::kGeq, {e(m, op::kSub, {e(m, op::kStart, {b}), e(m, op::kEnd, {a})}), m.intConstant(3)});
       },
       // Presolve keeps the difference as a node bounded by [3, 100]: the
       // difference pass reads its bounds, the comparison pass the comparison
       // (clipped by the same bounds), and each condenses its own root.
       {{3, 100}, {3, 100}}},
      {"start plus 2 equals start", false,
       [](BModel& m, std::uint32_t a, std::uint32_t b) {
         return e(m, op::kEq, {e(m, op::kSum, {e(m, op::kStart, {a}), m.intConstant(2)}), e(m, op::kStart, {b})});
       },
       {{2, 2}}},
      {"guarded by both presences", true,
       [](BModel& m, std::uint32_t a, std::uint32_t b) {
         const std::uint32_t both = e(m, op::kAnd, {e(m, op::kPresence, {a}), e(m, op::kPresence, {b})});
         return e(m, op::kIf, {both, e(m, op::kLeq, {e(m, op::kEnd, {a}), e(m, op::kStart, {b})}), m.intConstant(1)});
       },
       {{0, kInf}}},
  };
  for (const Case& c : cases) {
    BModel model;
    const std::uint8_t intervalCode = c.optional ? op::kOptionalInterval : op::kInterval;
    // Both intervals get the same operands, 0 and 100. The 100 turns up again as the upper end in
    // the difference row, so changing it here means changing that row.
    const std::uint32_t a = e(model, intervalCode, {model.intConstant(0), model.intConstant(100)});
    const std::uint32_t b = e(model, intervalCode, {model.intConstant(0), model.intConstant(100)});
    model.addConstraint(c.build(model, a, b));
    model.addObjective(e(model, op::kEnd, {b}), ObjectiveDirection::Minimize);
    model.close();
    Preprocessor preprocessor(model);
    preprocessor.convert(ConversionRequest{});
    const InferBoundsCalculatorSettings infer{true};
    preprocessor.appendActions({{PreprocessingAction::BoundsCalculator,
                                 std::monostate{},
                                 {{PreprocessingAction::RefineBoundsCalculator, std::monostate{}, {}},
                                  {PreprocessingAction::InferBoundsCalculator, infer, {}}}}});
    ActionProgress progress;
    preprocessor.run(progress);
    // Must come before the graph is used: an inconsistent model would leave nothing meaningful to
    // condense.
    ASSERT_FALSE(preprocessor.isInconsistent()) << c.name;
    PDag& dag = preprocessor.pdag();
    SCondenser condenser(dag, {});
    // Uses the full run, so both the comparison pass and the difference pass take part, unlike in
    // the tests that go through runPass.
    ASSERT_TRUE(condenser.run()) << c.name;
    std::vector<const CPNodePrecedenceCt*> precedences;
    for (const auto& n : condenser.cpNodes) {
      if (const auto* p = dynamic_cast<const CPNodePrecedenceCt*>(n.get())) precedences.push_back(p);
    }
    // Read as relations from a to b, whichever way round a node states them.
    std::vector<Range> fromA;
    for (const CPNodePrecedenceCt* p : precedences) {
      const bool aFirst = condenser.intervalVars[p->firstInterval].key.node.modelIndex() == a;
      // Turning a relation round negates and swaps its ends: b to a in [-5, -2] reads as a to b in
      // [2, 5]. The subtraction saturates so that an open end becomes the open end of the other
      // side, [-inf, 0] turning into [0, +inf].
      fromA.push_back(aFirst ? p->delayRange
                             : Range{saturatingSub(0, p->delayRange.hi), saturatingSub(0, p->delayRange.lo)});
    }
    std::string texts;
    for (const CPNodePrecedenceCt* p : precedences) texts += p->toString(condenser) + "\n";
    EXPECT_EQ(fromA, c.ranges) << c.name << "\n" << texts << toString(dag);
    // Walks the constraints of the presolved graph, since presolve may have rewritten the one that
    // was added to the model.
    for (const std::uint32_t ct : dag.constraints()) {
      EXPECT_TRUE(condenser.isCondensed(dag.node(ct))) << c.name << "\n" << toString(dag);
    }
  }
}

// --- Within a run ---

TEST(SPrecedencesTest, RunCondensesPrecedences) {
  Graph g;
  const PNode a = g.interval(true);
  const PNode b = g.interval(true);
  const PNode root = g.constrain(g.cmp(kind::kLeq, g.end(a), g.start(b)));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  std::size_t precedences = 0;
  // Counts by kind code, as a full run may also make nodes of other kinds, which this test does
  // not restrict.
  for (const auto& n : condenser.cpNodes) precedences += n->kind() == kindCode(CPNodeKind::Precedence) ? 1 : 0;
  EXPECT_EQ(precedences, 1u);
}

}  // namespace sprecedences_test
}  // namespace vorlan
