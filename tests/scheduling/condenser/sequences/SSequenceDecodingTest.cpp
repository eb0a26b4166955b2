/*
 * Checks the decoders that turn a match record, a vector of graph nodes addressed by slot number,
 * into list positions, intervals, delays, gap thresholds and transition matrices. The earlier
 * tests fill a graph and its slots by hand, so one slot can be altered at a time; the last group
 * builds whole loops and lets the real patterns fill the record. Decoding goes in stages: the list
 * positions come first, and their result is handed to the index map and matrix decoders, where a
 * decoded delay serves as offset and scale. Two randomised tests compare the decoders with values
 * computed directly from the drawn numbers.
 */
#include "scheduling/condenser/sequences/SSequenceDecoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/condenser/sequences/SSequencePatterns.h"

namespace vorlan {
namespace ssequence_decoding_test {

// Stands for an unbounded delay in the expected values. A decoder that adds one for a strict
// comparison has to leave it as it is, since the sum would overflow.
constexpr std::int64_t kInf = std::numeric_limits<std::int64_t>::max();
// The negated maximum is one above the smallest 64-bit value, so the negation can't overflow and
// the two infinities are symmetric. The smallest value itself stays distinct and serves below as
// an undefined start.
constexpr std::int64_t kMinusInf = -kInf;

// Builds the nodes of a list sequence loop by hand and the match record the
// patterns would produce over them.
class Graph {
 public:
  PDag dag;
  PMatcherContext record;

  // The highest slot bound in these tests is 28, so 30 entries cover them. Slots that a test
  // doesn't bind hold empty nodes, which is how a capture that did not happen is represented.
  Graph() { record.captures.resize(30); }

  // Overwrites whatever the slot held, which the tests use to replace one capture after a fixture
  // has set up the rest. The index isn't checked, so it must be below the size given in the
  // constructor.
  void bind(std::size_t slot, PNode n) { record.captures[slot] = n; }

  // Operands are appended in the order given, and the order carries meaning: the left side of a
  // comparison comes first, and the array of a lookup comes before its index.
  PNode node(NodeKind k, SubValueType s, std::initializer_list<PNode> operands) {
    const PNode n = dag.addNode(k, s);
    for (PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  // A one-operand integer sum whose folded constant is `offset`.
  PNode sum1(PNode x, double offset) {
    const PNode s = node(kind::kSum, subvalue::kInt, {x});
    dag.setValue(s.index, offset);
    return s;
  }
  // A sum with no coefficients attached, so each operand counts once. The offset is kept as the
  // value of the node and not as another operand: {x, y} with 4 reads x + y + 4.
  PNode sum(std::initializer_list<PNode> xs, double offset) {
    const PNode s = node(kind::kSum, subvalue::kInt, xs);
    dag.setValue(s.index, offset);
    return s;
  }
  // Coefficients pair with operands by position, so both lists need the same length. For example
  // {endA, term} with {1, 2} and offset 1 reads end(A) + 2 * term + 1.
  PNode scalarSum(std::initializer_list<PNode> xs, std::initializer_list<double> coefficients, double offset) {
    const PNode s = node(kind::kScalarSum, subvalue::kInt, xs);
    for (double c : coefficients) s.addCoefficient(c);
    dag.setValue(s.index, offset);
    return s;
  }
  // The number of values is stored twice, in the data set and in the decision domain, and both
  // must be given the same n. The casts are to references, so a node without the expected data set
  // or domain type throws instead of yielding null.
  PNode list(std::int64_t n) {
    const PNode c = dag.addNode(kind::kList, subvalue::kInt);
    dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
    dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
    return c;
  }
  // Restricts the number of elements the list may hold to lo through hi. Equal ends make the
  // length a known constant, which is what lets a constant loop bound stand in for count(list).
  void fixLength(PNode l, double lo, double hi) {
    dynamic_cast<DecisionCollectionDomain&>(*l.domain()).restrictCount(l, {lo, hi});
  }
  // The entries are stored as coefficients of the node, not as operands, and pass through double.
  // The small values used here convert exactly.
  PNode constArray(const std::vector<std::int64_t>& values) {
    const PNode a = dag.addNode(kind::kConstArray, subvalue::kInt);
    for (std::int64_t v : values) a.addCoefficient(static_cast<double>(v));
    return a;
  }
  // Rows are separate constant arrays attached as operands, so the outer operand position is the
  // first index of a lookup and the coefficient position within the row is the second.
  PNode matrix(const std::vector<std::vector<std::int64_t>>& rows) {
    const PNode m = dag.addNode(kind::kArrayOfArrays, subvalue::kInt);
    for (const auto& r : rows) m.addOperand(constArray(r));
    return m;
  }
  // Operand 0 is the array and the indices follow. One index reads a list or a flat array, and two
  // read a matrix by row and then column.
  PNode at(PNode array, std::initializer_list<PNode> indices) {
    const PNode a = node(kind::kAt, subvalue::kInt, {array});
    for (PNode i : indices) a.addOperand(i);
    return a;
  }
};

// The loop `i in range(lower, upper)` over L[i + offsetA] and L[i + offsetB]
// (an offset of 0 is the iterator itself), with slots 0 to 6 bound.
struct Loop {
  // A and B name the order of capture, not the order in the list. With offsets -1 and 0 element A
  // is the earlier one, with 0 and -1 it is the later one.
  PNode list, iterator, elementA, elementB;
};

// Passing an empty node as `upper` asks for count(list) as the bound, which a caller couldn't
// build itself because the list is created in here. Lower bound 1 with offsets -1 and 0 gives the
// usual loop over L[i-1] and L[i].
Loop makeLoop(Graph& g, std::int64_t n, std::int64_t lower, PNode upper, std::int64_t offsetA,
              std::int64_t offsetB) {
  Loop loop;
  loop.list = g.list(n);
  loop.iterator = g.dag.addNode(kind::kFunArg, subvalue::kInt);
  // A zero offset uses the iterator node directly instead of a sum with 0. TransitionFixture
  // depends on this when it compares slot 3 with the iterator to tell which element comes later.
  const PNode indexA = offsetA == 0 ? loop.iterator : g.sum1(loop.iterator, static_cast<double>(offsetA));
  const PNode indexB = offsetB == 0 ? loop.iterator : g.sum1(loop.iterator, static_cast<double>(offsetB));
  loop.elementA = g.at(loop.list, {indexA});
  loop.elementB = g.at(loop.list, {indexB});
  // Slots 0 to 2 take the list and the two loop bounds, 3 and 4 the index expressions, 5 and 6 the
  // elements read with them. Index and element slots must stay paired, since the offset of an
  // element is found through its index.
  g.bind(0, loop.list);
  g.bind(1, g.constant(lower));
  g.bind(2, upper.isEmpty() ? g.node(kind::kCount, subvalue::kInt, {loop.list}) : upper);
  g.bind(3, indexA);
  g.bind(4, indexB);
  g.bind(5, loop.elementA);
  g.bind(6, loop.elementB);
  return loop;
}

// --- Positions ---

enum class Upper { Count, CountPlus, Constant };

// One loop shape with the flags handed to the decoder and the result wanted. `swapped` is compared
// just for valid rows, so its value in a refused row has no effect.
struct PositionCase {
  const char* name;
  std::int64_t lower;
  Upper upper;
  std::int64_t upperValue;  // the folded constant, or the constant bound
  // Limits on the element count of the list. They matter for a constant upper bound, which equals
  // count(list) for certain when both limits equal that constant.
  std::int64_t lengthLo, lengthHi;
  std::int64_t offsetA, offsetB;
  // `keepOrder` demands that element A is the earlier one as captured. `strict` demands that the
  // loop visits exactly the neighbouring pairs, no more and no fewer.
  bool keepOrder, strict;
  bool valid, swapped;
};

// A strict loop has to start where the smaller index is 0 and stop where the larger one is count -
// 1. With L[i-1] and L[i] on five elements, range(1, count) runs i from 1 to 4 and gives four
// pairs, while starting at 0 would read L[-1]. With L[i] and L[i+1] the same pairs need range(0,
// count - 1), so starting that loop at 1 drops the pair (0, 1).
TEST(SSequenceDecodingTest, ListPositionsTable) {
  const PositionCase cases[] = {
      {"range(1, count) over L[i-1], L[i]", 1, Upper::Count, 0, 0, 5, -1, 0, true, true, true, false},
      {"range(0, count) is one pair too many", 0, Upper::Count, 0, 0, 5, -1, 0, true, true, false, false},
      {"range(0, count) without strictness", 0, Upper::Count, 0, 0, 5, -1, 0, true, false, true, false},
      {"range(0, count - 1) over L[i], L[i+1]", 0, Upper::CountPlus, -1, 0, 5, 0, 1, true, true, true, false},
      {"range(1, count - 1) misses the first pair", 1, Upper::CountPlus, -1, 0, 5, 0, 1, true, true, false, false},
      {"L[i-1], L[i+1] are no neighbours", 1, Upper::Count, 0, 0, 5, -1, 1, true, true, false, false},
      {"constant bound with the length fixed to it", 1, Upper::Constant, 4, 4, 4, -1, 0, true, true, true, false},
      {"constant bound with a free length", 1, Upper::Constant, 4, 0, 5, -1, 0, true, true, false, false},
      {"constant bound with another length", 1, Upper::Constant, 4, 3, 3, -1, 0, true, true, false, false},
      {"constant bound without strictness", 1, Upper::Constant, 4, 0, 5, -1, 0, true, false, true, false},
      {"elements captured the other way round", 1, Upper::Count, 0, 0, 5, 0, -1, false, true, true, true},
      {"the other way round in capture order", 1, Upper::Count, 0, 0, 5, 0, -1, true, true, false, false},
      {"the other way round, not strict", 1, Upper::Count, 0, 0, 5, 0, -1, false, false, true, true},
  };
  for (const PositionCase& c : cases) {
    Graph g;
    PNode upper;
    // For the other two bound kinds `upper` stays empty, which makes makeLoop build count(list).
    if (c.upper == Upper::Constant) upper = g.constant(c.upperValue);
    Loop loop = makeLoop(g, 5, c.lower, upper, c.offsetA, c.offsetB);
    // This has to follow makeLoop, because it wraps the count node that makeLoop put in slot 2.
    // With an upperValue of -1 the slot then reads count - 1.
    if (c.upper == Upper::CountPlus) g.bind(2, g.sum1(g.record.captures[2], static_cast<double>(c.upperValue)));
    g.fixLength(loop.list, static_cast<double>(c.lengthLo), static_cast<double>(c.lengthHi));
    const ListPositionMatch p = decodeListPositions(g.record, c.keepOrder, c.strict);
    EXPECT_EQ(p.valid, c.valid) << c.name;
    // A refused match must also leave its other fields at their defaults, so that a caller can't
    // pick up a half-filled result.
    if (!c.valid) {
      EXPECT_TRUE(p.list.isEmpty()) << c.name;
      EXPECT_EQ(p.domainSize, 0) << c.name;
      continue;
    }
    EXPECT_EQ(p.list, loop.list) << c.name;
    EXPECT_EQ(p.domainSize, 5) << c.name;
    EXPECT_EQ(p.swapped, c.swapped) << c.name;
    // The decoder reports elements in list order. When it says swapped, its element A is the node
    // captured as B, so for offsets 0 and -1 it returns L[i-1] first.
    EXPECT_EQ(p.elementA, c.swapped ? loop.elementB : loop.elementA) << c.name;
    EXPECT_EQ(p.elementB, c.swapped ? loop.elementA : loop.elementB) << c.name;
  }
}

TEST(SSequenceDecodingTest, ListPositionsNeedBothElementsAndAList) {
  Graph g;
  makeLoop(g, 4, 1, {}, -1, 0);
  // Establishes that the record is accepted before it is damaged. Each variant below is a copy
  // with a single defect, so a refusal can be traced to that defect.
  EXPECT_TRUE(decodeListPositions(g.record, true, true).valid);
  PMatcherContext missingB = g.record;
  missingB.captures[6] = PNode{};
  EXPECT_FALSE(decodeListPositions(missingB, true, false).valid);
  PMatcherContext shortRecord = g.record;
  // Shrinking to six entries leaves slots 0 to 5, so slot 6 is not merely empty but absent. The
  // decoder has to compare the size of the record with the slot before reading it.
  shortRecord.captures.resize(6);
  EXPECT_FALSE(decodeListPositions(shortRecord, true, false).valid);
  // An undefined start against an undefined upper offset is no loop.
  PMatcherContext undefined = g.record;
  undefined.captures[1] = g.dag.addIntConstant(std::numeric_limits<std::int64_t>::min());
  // The offset of the bound is not a number, while the start above is the smallest 64-bit value.
  // Two undefined quantities must not count as equal and make the loop look exact.
  undefined.captures[2] = g.sum1(g.record.captures[2], NAN);
  EXPECT_FALSE(decodeListPositions(undefined, true, true).valid);
  PMatcherContext noList = g.record;
  // Slot 0 now holds an integer constant, so a filled slot alone isn't enough: the node must be a
  // list as well.
  noList.captures[0] = g.constant(3);
  EXPECT_FALSE(decodeListPositions(noList, true, false).valid);
}

// --- Intervals ---

struct IntervalFixture {
  // Members are filled in order by the constructor: the loop goes into `g` first, and the interval
  // nodes are then added to the same graph so that lookups can refer to both.
  Graph g;
  Loop loop;
  std::vector<PNode> intervals;
  PNode intervalArray;

  // The loop is the exact chain over L[i-1] and L[i], so a refusal in the interval tests comes
  // from the interval side unless a test rebinds a loop slot. The two sizes are separate so that a
  // list can have more values than there are intervals.
  explicit IntervalFixture(std::int64_t n, std::int64_t nbIntervals) {
    loop = makeLoop(g, n, 1, {}, -1, 0);
    intervalArray = g.dag.addNode(kind::kIntervalArray, subvalue::kInt);
    for (std::int64_t k = 0; k < nbIntervals; ++k) {
      // The vector keeps the nodes in operand order, so intervals[k] is what a plain lookup with
      // list value k must reach.
      intervals.push_back(g.dag.addNode(kind::kInterval, subvalue::kInt));
      intervalArray.addOperand(intervals.back());
    }
  }
  PNode lookup(PNode array, PNode index) { return g.node(kind::kAtInterval, subvalue::kInt, {array, index}); }
  // end(A[elementA]) and start(A[elementB]) through interval lookups.
  void bindIntervalLookups(NodeKind kindA, NodeKind kindB) {
    // The same lookup nodes go into slots 7 and 8 and under the boundary nodes in slots 9 and 10,
    // so both ways of reaching the interval agree.
    const PNode a = lookup(intervalArray, loop.elementA);
    const PNode b = lookup(intervalArray, loop.elementB);
    g.bind(7, a);
    g.bind(8, b);
    g.bind(9, g.node(kindA, subvalue::kInt, {a}));
    g.bind(10, g.node(kindB, subvalue::kInt, {b}));
  }
  // An array of boundary expressions of the intervals, in the given order.
  PNode boundaryArray(NodeKind k, const std::vector<std::size_t>& order) {
    // Position p of the array holds the boundary of intervals[order[p]]. An order of {0, 2, 1}
    // therefore puts interval 2 at position 1, which the tests use to make two sides disagree.
    const PNode a = g.dag.addNode(kind::kArray, subvalue::kInt);
    for (std::size_t i : order) a.addOperand(g.node(k, subvalue::kInt, {intervals[i]}));
    return a;
  }
};

TEST(SSequenceDecodingTest, ListIntervalsThroughIntervalLookups) {
  IntervalFixture f(3, 3);
  f.bindIntervalLookups(kind::kEnd, kind::kStart);
  const ListIntervalMatch m = decodeListIntervals(f.g.record, true, true);
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.list, f.loop.list);
  EXPECT_EQ(m.domainSize, 3);
  EXPECT_EQ(m.elementA, f.loop.elementA);
  EXPECT_EQ(m.elementB, f.loop.elementB);
  EXPECT_FALSE(m.swapped);
  // The result is indexed by list value: entry v is the interval that the lookup yields when the
  // element equals v.
  EXPECT_EQ(m.intervals, f.intervals);
  EXPECT_EQ(m.boundaryKindA, kind::kEnd);
  EXPECT_EQ(m.boundaryKindB, kind::kStart);
}

// With endToStart set, an end on side A and a start on side B are required. Without it the listed
// pairs start to end and start to start pass too. On refusal the interval vector stays empty and
// the kind stays 0.
TEST(SSequenceDecodingTest, ListIntervalsBoundaryKinds) {
  struct Case {
    NodeKind a, b;
    bool endToStart, valid;
  };
  const Case cases[] = {
      {kind::kEnd, kind::kStart, true, true},   {kind::kStart, kind::kStart, true, false},
      {kind::kStart, kind::kEnd, false, true},  {kind::kEnd, kind::kEnd, true, false},
      {kind::kStart, kind::kStart, false, true},
  };
  for (const Case& c : cases) {
    IntervalFixture f(2, 2);
    f.bindIntervalLookups(c.a, c.b);
    const ListIntervalMatch m = decodeListIntervals(f.g.record, true, c.endToStart);
    EXPECT_EQ(m.valid, c.valid) << int(c.a) << " " << int(c.b);
    if (m.valid) {
      EXPECT_EQ(m.boundaryKindA, c.a);
      EXPECT_EQ(m.boundaryKindB, c.b);
    } else {
      EXPECT_TRUE(m.intervals.empty());
      EXPECT_EQ(m.boundaryKindA, 0);
    }
  }
}

// Slots 9 and 10 are left empty, as for a relation stated on the intervals themselves. The decoder
// then has no boundary node to read and takes the end of the first and the start of the second.
TEST(SSequenceDecodingTest, ListIntervalsWithoutBoundaryNodesDefaultToEndThenStart) {
  IntervalFixture f(2, 2);
  f.g.bind(7, f.lookup(f.intervalArray, f.loop.elementA));
  f.g.bind(8, f.lookup(f.intervalArray, f.loop.elementB));
  const ListIntervalMatch m = decodeListIntervals(f.g.record, true, true);
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.boundaryKindA, kind::kEnd);
  EXPECT_EQ(m.boundaryKindB, kind::kStart);
}

// Here the boundary sits inside the array, as in [end(I0), end(I1), end(I2)][element], and slots 7
// and 8 stay empty. The decoder has to go through the entry for each list value to learn both the
// interval and the boundary kind.
TEST(SSequenceDecodingTest, ListIntervalsThroughArraysOfBoundaries) {
  IntervalFixture f(3, 3);
  const std::vector<std::size_t> identity = {0, 1, 2};
  f.g.bind(9, f.g.at(f.boundaryArray(kind::kEnd, identity), {f.loop.elementA}));
  f.g.bind(10, f.g.at(f.boundaryArray(kind::kStart, identity), {f.loop.elementB}));
  const ListIntervalMatch m = decodeListIntervals(f.g.record, true, true);
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.intervals, f.intervals);
  EXPECT_EQ(m.boundaryKindA, kind::kEnd);
  EXPECT_EQ(m.boundaryKindB, kind::kStart);

  // The kind is learned from the array: starts on side A fail end-to-start.
  IntervalFixture s(3, 3);
  s.g.bind(9, s.g.at(s.boundaryArray(kind::kStart, identity), {s.loop.elementA}));
  s.g.bind(10, s.g.at(s.boundaryArray(kind::kStart, identity), {s.loop.elementB}));
  EXPECT_FALSE(decodeListIntervals(s.g.record, true, true).valid);
  // The same record passes once end-to-start isn't demanded, which shows that the refusal above
  // came from the boundary kind and not from the lookup.
  const ListIntervalMatch loose = decodeListIntervals(s.g.record, true, false);
  ASSERT_TRUE(loose.valid);
  EXPECT_EQ(loose.boundaryKindA, kind::kStart);
}

// The element first goes through {2, 0, 1} and the outcome indexes the intervals: value 0 gives
// interval 2, value 1 gives interval 0 and value 2 gives interval 1. Both sides use the same
// table, so they agree on one mapping.
TEST(SSequenceDecodingTest, ListIntervalsFollowAPermutationTable) {
  IntervalFixture f(3, 3);
  const PNode perm = f.g.constArray({2, 0, 1});
  const PNode a = f.lookup(f.intervalArray, f.g.at(perm, {f.loop.elementA}));
  const PNode b = f.lookup(f.intervalArray, f.g.at(perm, {f.loop.elementB}));
  f.g.bind(7, a);
  f.g.bind(8, b);
  const ListIntervalMatch m = decodeListIntervals(f.g.record, true, true);
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.intervals, (std::vector<PNode>{f.intervals[2], f.intervals[0], f.intervals[1]}));
}

TEST(SSequenceDecodingTest, ListIntervalsRejectLookupsThatDisagreeOrFail) {
  {
    // Side B reaches the intervals in another order.
    IntervalFixture f(3, 3);
    const std::vector<std::size_t> identity = {0, 1, 2};
    f.g.bind(9, f.g.at(f.boundaryArray(kind::kEnd, identity), {f.loop.elementA}));
    // For list value 1, side A reaches interval 1 and side B reaches interval 2. No single
    // interval per list value exists, so the match has to be refused.
    f.g.bind(10, f.g.at(f.boundaryArray(kind::kStart, {0, 2, 1}), {f.loop.elementB}));
    EXPECT_FALSE(decodeListIntervals(f.g.record, true, true).valid);
  }
  {
    // A list value without an interval.
    IntervalFixture f(4, 3);
    f.bindIntervalLookups(kind::kEnd, kind::kStart);
    EXPECT_FALSE(decodeListIntervals(f.g.record, true, true).valid);
  }
  {
    // An array mixing ends and starts has no single boundary kind.
    IntervalFixture f(2, 2);
    const PNode mixed = f.g.dag.addNode(kind::kArray, subvalue::kInt);
    mixed.addOperand(f.g.node(kind::kEnd, subvalue::kInt, {f.intervals[0]}));
    mixed.addOperand(f.g.node(kind::kStart, subvalue::kInt, {f.intervals[1]}));
    f.g.bind(9, f.g.at(mixed, {f.loop.elementA}));
    f.g.bind(10, f.g.at(f.boundaryArray(kind::kStart, {0, 1}), {f.loop.elementB}));
    // The end-to-start demand is off, so the refusal can only come from the mixture on side A.
    EXPECT_FALSE(decodeListIntervals(f.g.record, true, false).valid);
  }
  {
    // Strict positions fail first.
    IntervalFixture f(2, 2);
    f.bindIntervalLookups(kind::kEnd, kind::kStart);
    // Starting at 0 makes the loop read L[-1], so strict decoding refuses it before the intervals
    // matter. Without strictness the same record is accepted.
    f.g.bind(1, f.g.constant(0));
    EXPECT_FALSE(decodeListIntervals(f.g.record, true, true).valid);
    EXPECT_TRUE(decodeListIntervals(f.g.record, false, true).valid);
  }
}

// --- Delays ---

struct DelayFixture {
  Graph g;
  // The two intervals are unrelated nodes, because the delay is read from the boundary nodes and
  // the comparison, without any loop. `term` is an integer with no known value, in the place where
  // a transition time would appear.
  PNode endA, startB, term;

  DelayFixture() {
    endA = g.node(kind::kEnd, subvalue::kInt, {g.dag.addNode(kind::kInterval, subvalue::kInt)});
    startB = g.node(kind::kStart, subvalue::kInt, {g.dag.addNode(kind::kInterval, subvalue::kInt)});
    term = g.dag.addNode(kind::kInteger, subvalue::kInt);
    g.bind(9, endA);
    g.bind(10, startB);
  }
  // Slot 15 holds the whole comparison with x on the left. The side on which a captured expression
  // stands decides the direction, so the order of the arguments matters.
  void precedence(NodeKind k, PNode x, PNode y) { g.bind(15, g.node(k, subvalue::kBool, {x, y})); }
};

// A result {delay, scale} reads start(B) >= end(A) + delay + scale * term. Times are integers, so
// a strict comparison adds one: end(A) + 3 < start(B) gives 4. A summand on the side of start(B)
// changes sign when moved over: end(A) < start(B) + 3 * term - 3 becomes delay 3 + 1 = 4 and scale
// -3. Without a term the scale is 1, or -1 if the expression around start(B) was captured.
TEST(SSequenceDecodingTest, SequenceDelayTable) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. Each one binds the slot its
    // form uses: 11 for end(A) plus something, 12 for start(B) plus something, 13 for start minus
    // end and 14 for end minus start.
    void (*build)(DelayFixture&);
    bool rejectEquality;
    // An empty value means that the decoder must decline the comparison.
    std::optional<SequenceDelay> expected;
  };
  const Case cases[] = {
      {"end(A) + 3 < start(B)",
       [](DelayFixture& f) {
         const PNode p = f.g.sum1(f.endA, 3);
         f.g.bind(11, p);
         f.precedence(kind::kLt, p, f.startB);
       },
       true, SequenceDelay{4, 1}},
      {"end(A) + 3 <= start(B)",
       [](DelayFixture& f) {
         const PNode p = f.g.sum1(f.endA, 3);
         f.g.bind(11, p);
         f.precedence(kind::kLeq, p, f.startB);
       },
       true, SequenceDelay{3, 1}},
      {"start(B) >= end(A) + 3, written the other way",
       [](DelayFixture& f) {
         const PNode p = f.g.sum1(f.endA, 3);
         f.g.bind(11, p);
         f.precedence(kind::kGeq, f.startB, p);
       },
       true, SequenceDelay{3, 1}},
      {"start(B) - end(A) >= 2",
       [](DelayFixture& f) {
         const PNode d = f.g.scalarSum({f.startB, f.endA}, {1, -1}, 0);
         f.g.bind(13, d);
         f.precedence(kind::kGeq, d, f.g.constant(2));
       },
       true, SequenceDelay{2, 1}},
      {"start(B) - end(A) + 1 > 2",
       [](DelayFixture& f) {
         const PNode d = f.g.scalarSum({f.startB, f.endA}, {1, -1}, 1);
         f.g.bind(13, d);
         f.precedence(kind::kGt, d, f.g.constant(2));
       },
       true, SequenceDelay{2, 1}},
      {"start(B) - end(A) >= the delay term",
       [](DelayFixture& f) {
         const PNode d = f.g.scalarSum({f.startB, f.endA}, {1, -1}, 0);
         f.g.bind(13, d);
         f.precedence(kind::kLeq, f.term, d);
       },
       true, SequenceDelay{0, 1}},
      {"end(A) - start(B) <= -2",
       [](DelayFixture& f) {
         const PNode d = f.g.scalarSum({f.endA, f.startB}, {1, -1}, 0);
         f.g.bind(14, d);
         f.precedence(kind::kLeq, d, f.g.constant(-2));
       },
       true, SequenceDelay{2, 1}},
      {"end(A) - start(B) < -2",
       [](DelayFixture& f) {
         const PNode d = f.g.scalarSum({f.endA, f.startB}, {1, -1}, 0);
         f.g.bind(14, d);
         f.precedence(kind::kLt, d, f.g.constant(-2));
       },
       true, SequenceDelay{3, 1}},
      {"end(A) + 2 * term + 1 <= start(B)",
       [](DelayFixture& f) {
         const PNode p = f.g.scalarSum({f.endA, f.term}, {1, 2}, 1);
         f.g.bind(11, p);
         f.precedence(kind::kLeq, p, f.startB);
       },
       true, SequenceDelay{1, 2}},
      {"2 * term + end(A) + 1 <= start(B), operands exchanged",
       [](DelayFixture& f) {
         const PNode p = f.g.scalarSum({f.term, f.endA}, {2, 1}, 1);
         f.g.bind(11, p);
         f.precedence(kind::kLeq, p, f.startB);
       },
       true, SequenceDelay{1, 2}},
      {"2 * end(A) + term <= start(B) is no delay",
       [](DelayFixture& f) {
         const PNode p = f.g.scalarSum({f.endA, f.term}, {2, 1}, 0);
         f.g.bind(11, p);
         f.precedence(kind::kLeq, p, f.startB);
       },
       true, std::nullopt},
      {"end(A) + term + 4 <= start(B)",
       [](DelayFixture& f) {
         const PNode p = f.g.sum({f.endA, f.term}, 4);
         f.g.bind(11, p);
         f.precedence(kind::kLeq, p, f.startB);
       },
       true, SequenceDelay{4, 1}},
      {"end(A) <= start(B) - 3",
       [](DelayFixture& f) {
         const PNode p = f.g.sum1(f.startB, -3);
         f.g.bind(12, p);
         f.precedence(kind::kLeq, f.endA, p);
       },
       true, SequenceDelay{3, -1}},
      {"end(A) < start(B) + 3 * term - 3",
       [](DelayFixture& f) {
         const PNode p = f.g.scalarSum({f.startB, f.term}, {1, 3}, -3);
         f.g.bind(12, p);
         f.precedence(kind::kLt, f.endA, p);
       },
       true, SequenceDelay{4, -3}},
      {"end(A) <= start(B) - inf",
       [](DelayFixture& f) {
         const PNode p = f.g.sum1(f.startB, -INFINITY);
         f.g.bind(12, p);
         f.precedence(kind::kLeq, f.endA, p);
       },
       true, SequenceDelay{kInf, -1}},
      {"end(A) <= start(B) + inf",
       [](DelayFixture& f) {
         const PNode p = f.g.sum1(f.startB, INFINITY);
         f.g.bind(12, p);
         f.precedence(kind::kLeq, f.endA, p);
       },
       true, SequenceDelay{kMinusInf, -1}},
      {"end(A) + inf < start(B) stays +inf",
       [](DelayFixture& f) {
         const PNode p = f.g.sum1(f.endA, INFINITY);
         f.g.bind(11, p);
         f.precedence(kind::kLt, p, f.startB);
       },
       true, SequenceDelay{kInf, 1}},
      {"end(A) <= start(B)",
       [](DelayFixture& f) { f.precedence(kind::kLeq, f.endA, f.startB); }, true, SequenceDelay{0, 1}},
      {"start(B) > end(A)",
       [](DelayFixture& f) { f.precedence(kind::kGt, f.startB, f.endA); }, true, SequenceDelay{1, 1}},
      {"end(A) + 3 = start(B) with equality rejected",
       [](DelayFixture& f) {
         const PNode p = f.g.sum1(f.endA, 3);
         f.g.bind(11, p);
         f.precedence(kind::kEq, p, f.startB);
       },
       true, std::nullopt},
      {"end(A) + 3 = start(B) with equality accepted",
       [](DelayFixture& f) {
         const PNode p = f.g.sum1(f.endA, 3);
         f.g.bind(11, p);
         f.precedence(kind::kEq, p, f.startB);
       },
       false, SequenceDelay{3, 1}},
      {"a float equality is an equality too",
       [](DelayFixture& f) { f.precedence(kind::kDoubleEq, f.endA, f.startB); }, true, std::nullopt},
      {"no precedence captured", [](DelayFixture&) {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, since bindings persist: a slot 11 left over from one case would
    // change how the next one is read.
    DelayFixture f;
    c.build(f);
    const auto d = decodeSequenceDelay(f.g.record, c.rejectEquality);
    // An assertion rather than an expectation, because the block below dereferences the expected
    // value and needs to know that both sides are present.
    ASSERT_EQ(d.has_value(), c.expected.has_value()) << c.name;
    if (d) {
      EXPECT_EQ(d->delay, c.expected->delay) << c.name;
      EXPECT_EQ(d->scale, c.expected->scale) << c.name;
    }
  }
  // before(A, B) binds no boundary slot at all.
  Graph g;
  // The two intervals are compared directly, so slots 9 to 14 stay empty. The relation by itself
  // means end(A) <= start(B), hence delay 0 and scale 1.
  g.bind(15, g.node(kind::kBefore, subvalue::kBool,
                    {g.dag.addNode(kind::kInterval, subvalue::kInt), g.dag.addNode(kind::kInterval, subvalue::kInt)}));
  EXPECT_EQ(decodeSequenceDelay(g.record, true), (SequenceDelay{0, 1}));
}

// --- Gap threshold ---

TEST(SSequenceDecodingTest, GapThresholdTable) {
  // The decoded threshold is the smallest integer gap that satisfies the comparison: >= 2.5 and >
  // 2.5 both give 3, while > 2.0 gives 3 because 2 itself fails. It is refused when below
  // `minimum`, and a negative one is refused even if the minimum is lower, as the case with -1 and
  // -5 shows.
  struct Case {
    const char* name;
    NodeKind comparison;
    std::optional<double> threshold;  // none: the delay term
    // Whether slot 18 holds a transition term. A constant threshold together with a transition is
    // refused. If the threshold is the delay term itself, its constant part is 0, or 1 for a
    // strict comparison.
    bool transition;
    std::int64_t minimum;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"gap >= 3", kind::kGeq, 3.0, false, 0, 3},
      {"gap > 3", kind::kGt, 3.0, false, 0, 4},
      {"gap >= 3 below the minimum", kind::kGeq, 3.0, false, 4, std::nullopt},
      {"gap > 3 reaches the minimum", kind::kGt, 3.0, false, 4, 4},
      {"gap >= -1", kind::kGeq, -1.0, false, -5, std::nullopt},
      {"gap >= 2.5 on integers", kind::kDoubleGeq, 2.5, false, 0, 3},
      {"gap > 2.5 on integers", kind::kDoubleGt, 2.5, false, 0, 3},
      {"gap > 2.0", kind::kDoubleGt, 2.0, false, 0, 3},
      {"a constant with a transition term", kind::kGeq, 3.0, true, 0, std::nullopt},
      {"gap >= the delay term", kind::kGeq, std::nullopt, true, 0, 0},
      {"gap > the delay term", kind::kGt, std::nullopt, false, 0, 1},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode gap = g.dag.addNode(kind::kCompactArraySum, subvalue::kInt);
    // Whole thresholds become integer constants, including the 2.0 compared as a float, and
    // fractional ones become float constants. With no threshold the node is a plain integer
    // expression, so the decoder can't read a number from it.
    const PNode k = c.threshold ? (*c.threshold == std::floor(*c.threshold)
                                       ? g.constant(static_cast<std::int64_t>(*c.threshold))
                                       : g.dag.addFloatConstant(*c.threshold))
                                : g.dag.addNode(kind::kInteger, subvalue::kInt);
    g.bind(26, gap);
    g.bind(27, k);
    g.bind(28, g.node(c.comparison, subvalue::kBool, {gap, k}));
    if (c.transition) g.bind(18, g.dag.addNode(kind::kInteger, subvalue::kInt));
    // Compares two optionals, so a refusal matches an empty expectation and a value must be equal
    // to the one listed.
    EXPECT_EQ(decodeGapThreshold(g.record, c.minimum), c.expected) << c.name;
  }
}

// --- Affine views ---

TEST(SSequenceDecodingTest, ComposeAffineView) {
  Graph g;
  const PNode y = g.dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode x = g.scalarSum({y}, {2}, 3);  // 2y + 3
  // The fields are offset, then scale, so this view maps v to 3v + 1. Substituting v = 2y + 3
  // gives 3(2y + 3) + 1 = 6y + 10, the {10, 6} expected below.
  AffineView view{1, 3};
  ASSERT_TRUE(composeAffineView(x, y, view));
  EXPECT_EQ(view, (AffineView{10, 6}));

  const PNode outer = g.sum1(x, -4);  // 2y - 1
  // A default view is the identity, so composing through the nested sums yields the expression
  // itself: (2y + 3) - 4 = 2y - 1.
  view = {};
  ASSERT_TRUE(composeAffineView(outer, y, view));
  EXPECT_EQ(view, (AffineView{-1, 2}));

  // Going from a node to itself crosses no sum, so the view must come back unchanged.
  view = {5, 7};
  ASSERT_TRUE(composeAffineView(y, y, view));
  EXPECT_EQ(view, (AffineView{5, 7}));

  // With coefficient 0 the expression no longer depends on y, so there is no usable view of it.
  const PNode flat = g.scalarSum({y}, {0}, 3);
  EXPECT_FALSE(composeAffineView(flat, y, view));
  const PNode other = g.dag.addNode(kind::kInteger, subvalue::kInt);
  EXPECT_FALSE(composeAffineView(x, other, view));
  // A sum with a second unknown operand is not a function of y alone and can't be written as one
  // offset and one scale.
  EXPECT_FALSE(composeAffineView(g.sum({y, other}, 1), y, view));
  // The three refused calls must leave the caller's view as it was, so a failed attempt doesn't
  // corrupt a view that is still in use.
  EXPECT_EQ(view, (AffineView{5, 7}));
}

// --- Transitions ---

// A loop over n list values with a transition read through the element
// pair (slots 20 and 21, the same nodes as slots 5 and 6).
struct TransitionFixture {
  Graph g;
  Loop loop;

  // swapped: elements captured later-first, as the patterns may do.
  TransitionFixture(std::int64_t n, bool swapped) {
    // Exactly one of the two offsets is 0, and makeLoop uses the bare iterator for that one. This
    // is what earlier() relies on: if slot 3 is the iterator, element A was captured at L[i] and
    // so is the later element.
    loop = swapped ? makeLoop(g, n, 1, {}, 0, -1) : makeLoop(g, n, 1, {}, -1, 0);
    g.bind(20, loop.elementA);
    g.bind(21, loop.elementB);
  }
  // The earlier and the later element of the loop.
  PNode earlier() const { return g.record.captures[3] == loop.iterator ? loop.elementB : loop.elementA; }
  // Defined through earlier(), so the two can't name the same element. They describe list order,
  // whichever way the elements were captured.
  PNode later() const { return earlier() == loop.elementA ? loop.elementB : loop.elementA; }
  // Order of capture isn't enforced, so that swapped loops decode too, but the loop must still be
  // an exact chain. Clearing slot 20 or 21 doesn't affect this, since positions are read from
  // slots 0 to 6.
  ListPositionMatch positions() const { return decodeListPositions(g.record, false, true); }

  // scale * M[earlier][later] + offset, the direct form (slots 18, 19).
  void directTerm(const std::vector<std::vector<std::int64_t>>& m, std::int64_t scale, std::int64_t offset) {
    // The row is chosen by the earlier element even in a swapped loop, so the expected entry for
    // (i, j) is the same in both capture orders.
    const PNode lookup = g.at(g.matrix(m), {earlier(), later()});
    g.bind(19, lookup);
    g.bind(18, g.scalarSum({lookup}, {static_cast<double>(scale)}, static_cast<double>(offset)));
  }
  // scale * M[T[earlier]][T[later]] + offset, the typed form (slots 16, 17,
  // 18, 22 to 25); the type lookups are indexed by slots 20 and 21.
  void typedTerm(const std::vector<std::vector<std::int64_t>>& m, const std::vector<std::int64_t>& types,
                 std::int64_t scale, std::int64_t offset) {
    // Both type lookups read this one table node. A common table is a condition for a type map,
    // and a test below breaks it by rebinding slot 17.
    const PNode t = g.constArray(types);
    // `first` and `second` follow the order of capture, as slots 20 and 21 do, and may therefore
    // be later and earlier.
    const PNode first = g.at(t, {g.record.captures[20]});
    const PNode second = g.at(t, {g.record.captures[21]});
    const bool firstIsEarlier = g.record.captures[20] == earlier();
    // Puts the type of the earlier element in the row position whichever lookup was captured
    // first. Without this choice a swapped fixture would describe the transposed transition.
    const PNode z = g.at(g.matrix(m), {firstIsEarlier ? first : second, firstIsEarlier ? second : first});
    const PNode term = g.scalarSum({z}, {static_cast<double>(scale)}, static_cast<double>(offset));
    // The lookups appear twice, in 16 and 17 and again in 24 and 25, and the term in both 22 and
    // 18. Slot 19, used by the direct form, stays empty here.
    g.bind(16, first);
    g.bind(17, second);
    g.bind(24, first);
    g.bind(25, second);
    g.bind(23, z);
    g.bind(22, term);
    g.bind(18, term);
  }
};

// Gives the drawn table in failure messages of the randomised test: {{0, 1}, {1, 0}} prints as [ 0
// 1 ][ 1 0 ].
std::string matrixText(const std::vector<std::vector<std::int64_t>>& m) {
  std::ostringstream out;
  for (const auto& row : m) {
    out << "[";
    for (std::int64_t v : row) out << " " << v;
    out << " ]";
  }
  return out.str();
}

TEST(SSequenceDecodingTest, FixedTransitionIsOneValueForEveryPair) {
  TransitionFixture f(4, false);
  const ListPositionMatch p = f.positions();
  ASSERT_TRUE(p.valid);
  // No transition slot is bound, so the transition is the constant part of the view: offset 5 for
  // each pair.
  const auto m = decodeTransitionMatrix(f.g.record, p, {5, 1}, true);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rows, (std::vector<std::vector<std::int64_t>>{{5}}));
  // Each list value has an entry naming its row and column, and all four point at the single
  // stored row. An empty remap, in contrast, means that list values index the matrix directly.
  EXPECT_EQ(m->remap, (std::vector<std::uint32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(m->hashed);
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(m->at(i, j), 5);

  // A negative offset fails only with nonNegative ...
  EXPECT_FALSE(decodeTransitionMatrix(f.g.record, p, {-1, 1}, true));
  const auto negative = decodeTransitionMatrix(f.g.record, p, {-1, 1}, false);
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->rows, (std::vector<std::vector<std::int64_t>>{{-1}}));
  // ... while the typed builder refuses it always.
  EXPECT_FALSE(buildTypeTransitionMatrix(f.g.record, p, {0, 0, 0, 0}, {-1, 1}, false));
  // The four values have two types, yet with no transition term the result is the same one-entry
  // matrix, not one with a row per type.
  const auto typed = buildTypeTransitionMatrix(f.g.record, p, {0, 1, 0, 1}, {5, 1}, true);
  ASSERT_TRUE(typed);
  EXPECT_TRUE(typed->equals(*m));
}

// A table with one index depends on one element of the pair. Read through the earlier element it
// is constant along each row, and through the later one along each column. The values are {4, 7,
// 9} plus 1, so the entry for (0, 2) is 5 in the first case and 10 in the second.
TEST(SSequenceDecodingTest, DirectTransitionWithOneIndexFillsRowsOrColumns) {
  for (const bool onFirst : {true, false}) {
    TransitionFixture f(3, false);
    const PNode lookup = f.g.at(f.g.constArray({4, 7, 9}), {onFirst ? f.earlier() : f.later()});
    f.g.bind(19, lookup);
    f.g.bind(18, f.g.sum1(lookup, 1));
    // Clears the pair slot of the element that the lookup doesn't use, leaving a capture with one
    // element only.
    f.g.record.captures[onFirst ? 21 : 20] = PNode{};
    const auto m = decodeTransitionMatrix(f.g.record, f.positions(), {}, true);
    ASSERT_TRUE(m) << onFirst;
    EXPECT_TRUE(m->remap.empty());
    const std::int64_t v[3] = {5, 8, 10};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(m->at(i, j), onFirst ? v[i] : v[j]) << onFirst;
  }
}

TEST(SSequenceDecodingTest, TransitionLookupOutsideItsTableIsRejected) {
  TransitionFixture f(3, false);
  // The list has three values but the table is 2 by 2, so value 2 has neither row nor column.
  // Negative entries are allowed in the call below, so the range is the only ground for refusal.
  f.directTerm({{0, 1}, {1, 0}}, 1, 0);
  EXPECT_FALSE(decodeTransitionMatrix(f.g.record, f.positions(), {}, false));
}

TEST(SSequenceDecodingTest, MatricesBeyondTheSizeLimitAreDeclined) {
  // A list of 5000 values has 25 million transition pairs.
  TransitionFixture f(5000, false);
  const PNode lookup = f.g.at(f.g.constArray(std::vector<std::int64_t>(5000, 1)), {f.earlier()});
  f.g.bind(19, lookup);
  f.g.bind(18, lookup);
  f.g.record.captures[21] = PNode{};
  EXPECT_FALSE(decodeTransitionMatrix(f.g.record, f.positions(), {}, true));
  // The fixed transition needs no matrix of pairs.
  f.g.record.captures[18] = PNode{};
  // With slot 18 cleared there is no term to tabulate, so one stored value is enough. The remap
  // still needs one entry for each of the 5000 list values.
  const auto fixed = decodeTransitionMatrix(f.g.record, f.positions(), {2, 1}, true);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->remap.size(), 5000u);

  // Types 0 and 4999 over a one-index table of 5000 values.
  TransitionFixture t(2, false);
  // A matrix by types must cover 0 up to the largest type, so the type 4999 asks for 5000 by 5000
  // entries although just two types occur.
  const PNode types = t.g.constArray({0, 4999});
  const PNode index = t.g.at(types, {t.g.record.captures[20]});
  const PNode z = t.g.at(t.g.constArray(std::vector<std::int64_t>(5000, 3)), {index});
  t.g.bind(16, index);
  t.g.bind(24, index);
  t.g.bind(23, z);
  t.g.bind(22, z);
  t.g.bind(18, z);
  t.g.record.captures[21] = PNode{};
  EXPECT_FALSE(buildTypeTransitionMatrix(t.g.record, t.positions(), {0, 4999}, {}, true));
  // The full matrix of the two list values holds the same transitions.
  const auto full = decodeTransitionMatrix(t.g.record, t.positions(), {}, true);
  ASSERT_TRUE(full);
  // Indexed by the two list values the matrix is 2 by 2, and both types read 3 from the table. The
  // size limit thus depends on the route taken, and the decoder has to fall back to the smaller
  // one.
  EXPECT_EQ(full->rows, (std::vector<std::vector<std::int64_t>>{{3, 3}, {3, 3}}));
}

TEST(SSequenceDecodingTest, ElementIndexMap) {
  {
    TransitionFixture f(4, false);
    f.typedTerm({{0, 1}, {1, 0}}, {1, 0, 1, 1}, 1, 0);
    const auto map = decodeElementIndexMap(f.g.record, f.positions());
    ASSERT_TRUE(map);
    // The map is the type table read for each list value, converted to unsigned, so entry v is the
    // type of value v.
    EXPECT_EQ(*map, (std::vector<std::uint32_t>{1, 0, 1, 1}));
    // Only the second lookup.
    f.g.record.captures[16] = PNode{};
    // Either lookup is enough to recover the map, so emptying slot 16 must give the same result.
    EXPECT_EQ(decodeElementIndexMap(f.g.record, f.positions()), map);
  }
  {
    // The two lookups read different tables.
    TransitionFixture f(3, false);
    f.typedTerm({{0, 1}, {1, 0}}, {1, 0, 1}, 1, 0);
    // Slot 17 now reads {0, 0, 1} while slot 16 reads {1, 0, 1}. Value 0 would have type 1 as the
    // earlier element and type 0 as the later one, so no single map exists.
    f.g.bind(17, f.g.at(f.g.constArray({0, 0, 1}), {f.g.record.captures[21]}));
    EXPECT_FALSE(decodeElementIndexMap(f.g.record, f.positions()));
  }
  {
    // A negative type.
    TransitionFixture f(3, false);
    // The value -1 can't serve as an unsigned row number, so the whole map is refused and not just
    // that entry.
    f.typedTerm({{0, 1}, {1, 0}}, {1, -1, 1}, 1, 0);
    EXPECT_FALSE(decodeElementIndexMap(f.g.record, f.positions()));
  }
  {
    // No lookup: an empty map.
    TransitionFixture f(3, false);
    const auto map = decodeElementIndexMap(f.g.record, f.positions());
    // An empty map differs from a refusal: it says that no type lookup was captured, so the caller
    // can go on without types.
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->empty());
  }
}

// In a swapped match the type lookups are captured later element first, so no map is given, while
// the matrix is still filled for each pair of list values. For i = 0 and j = 1 the types are 2 and
// 0, so the entry is m[2][0] + 1 = 7.
TEST(SSequenceDecodingTest, SwappedElementsGiveNoIndexMapButTheFullMatrix) {
  const std::vector<std::vector<std::int64_t>> m = {{0, 3, 5}, {2, 0, 4}, {6, 1, 0}};
  const std::vector<std::int64_t> types = {2, 0, 1, 1};
  TransitionFixture f(4, true);
  f.typedTerm(m, types, 1, 1);
  const ListPositionMatch p = f.positions();
  ASSERT_TRUE(p.valid);
  ASSERT_TRUE(p.swapped);
  EXPECT_FALSE(decodeElementIndexMap(f.g.record, p));
  const auto matrix = decodeTransitionMatrix(f.g.record, p, {}, true);
  ASSERT_TRUE(matrix);
  EXPECT_TRUE(matrix->remap.empty());
  ASSERT_EQ(matrix->rows.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      EXPECT_EQ(matrix->at(i, j), m[static_cast<std::size_t>(types[i])][static_cast<std::size_t>(types[j])] + 1)
          << i << " " << j;
}

TEST(SSequenceDecodingTest, TypedTransitionWithOneIndex) {
  // The transition depends on the type of one element only: M[T[x]].
  for (const bool onFirst : {true, false}) {
    for (const bool swapped : {false, true}) {
      TransitionFixture f(3, swapped);
      const PNode t = f.g.constArray({1, 0, 1});
      // The slot follows the order of capture. With swapped elements slot 20 is the later one, so
      // onFirst doesn't by itself say whether rows or columns vary; onEarlier works that out
      // below.
      const PNode slot = f.g.record.captures[onFirst ? 20 : 21];
      const PNode index = f.g.at(t, {slot});
      const PNode z = f.g.at(f.g.constArray({4, 6}), {index});
      const PNode term = f.g.sum1(z, 2);
      f.g.bind(onFirst ? 16 : 17, index);
      f.g.bind(onFirst ? 24 : 25, index);
      f.g.bind(23, z);
      f.g.bind(22, term);
      f.g.bind(18, term);
      // Only the element the lookup uses is captured in the pair slots.
      f.g.record.captures[onFirst ? 21 : 20] = PNode{};
      const ListPositionMatch p = f.positions();
      ASSERT_TRUE(p.valid);
      // Whether the looked-up element is the earlier one of the pair.
      const bool onEarlier = slot == f.earlier();
      // The types are passed in by hand, because decodeElementIndexMap gives none for a swapped
      // match. The builder itself handles both orders and orients the result by list position.
      const auto typed = buildTypeTransitionMatrix(f.g.record, p, {1, 0, 1}, {}, true);
      ASSERT_TRUE(typed) << onFirst << swapped;
      EXPECT_EQ(typed->remap, (std::vector<std::uint32_t>{1, 0, 1}));
      // Value 0 has type 1, which reads 6 and becomes 8 after adding 2. Value 1 has type 0, giving
      // 4 + 2 = 6, and value 2 repeats the first result.
      const std::int64_t v[3] = {8, 6, 8};
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
          EXPECT_EQ(typed->at(i, j), onEarlier ? v[i] : v[j]) << onFirst << swapped << i << j;
      const auto decoded = decodeTransitionMatrix(f.g.record, p, {}, true);
      ASSERT_TRUE(decoded) << onFirst << swapped;
      // Without a swap the decoder goes through the types and keeps a remap. With one it tabulates
      // list values directly, but the entries checked below are the same.
      EXPECT_EQ(decoded->remap.empty(), swapped);
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
          EXPECT_EQ(decoded->at(i, j), onEarlier ? v[i] : v[j]) << onFirst << swapped << i << j;
    }
  }
}

TEST(SSequenceDecodingTest, TypedTransitionRejectsTypesBeyondItsTable) {
  TransitionFixture f(3, false);
  f.typedTerm({{0, 1}, {1, 0}}, {0, 1, 1}, 1, 0);
  const ListPositionMatch p = f.positions();
  // A type the table has no row for, and a map of the wrong length.
  EXPECT_FALSE(buildTypeTransitionMatrix(f.g.record, p, {0, 5, 1}, {}, false));
  // A map needs one entry for each of the three list values. Two entries are refused, and so is
  // the empty map on the next line, which does not count as "no types" here.
  EXPECT_FALSE(buildTypeTransitionMatrix(f.g.record, p, {0, 1}, {}, false));
  EXPECT_FALSE(buildTypeTransitionMatrix(f.g.record, p, {}, {}, false));
  const auto good = buildTypeTransitionMatrix(f.g.record, p, {0, 1, 1}, {}, false);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->rows, (std::vector<std::vector<std::int64_t>>{{0, 1}, {1, 0}}));
}

// On random small lists and tables, every decoded entry equals the lookup
// evaluated directly for that pair of list values, through the view.
TEST(SSequenceDecodingTest, TransitionMatrixOracle) {
  // The seed is constant, and `draw` takes its numbers from this one generator, so adding or
  // reordering a draw changes the instances of all later rounds.
  std::mt19937 rng(20261229);
  const auto draw = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    const std::int64_t n = draw(1, 5);
    const bool typed = draw(0, 1) == 1;
    const bool swapped = draw(0, 1) == 1;
    const bool nonNegative = draw(0, 1) == 1;
    // In the typed form k is the number of types. In the direct form the table is indexed by list
    // values and so needs n rows and columns.
    const std::int64_t k = typed ? draw(1, 4) : n;
    std::vector<std::vector<std::int64_t>> table(static_cast<std::size_t>(k));
    for (auto& row : table)
      for (std::int64_t j = 0; j < k; ++j) row.push_back(draw(-2, 9));
    std::vector<std::int64_t> types;
    // The direct form uses the identity as its types, so one formula for the expected entries
    // covers both forms.
    for (std::int64_t i = 0; i < n; ++i) types.push_back(typed ? draw(0, k - 1) : i);
    const std::int64_t scale = draw(1, 3);
    const std::int64_t offset = draw(-2, 4);
    // Offset first, then scale. Together with table entries down to -2, the offset range makes
    // negative results occur, which the nonNegative rounds need.
    const AffineView view{draw(-1, 2), draw(1, 2)};

    TransitionFixture f(n, swapped);
    if (typed) f.typedTerm(table, types, scale, offset);
    else f.directTerm(table, scale, offset);
    const ListPositionMatch p = f.positions();
    ASSERT_TRUE(p.valid);
    ASSERT_EQ(p.swapped, swapped);

    bool anyNegative = false;
    std::vector<std::vector<std::int64_t>> expected(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      for (std::size_t j = 0; j < expected.size(); ++j) {
        const std::int64_t raw =
            scale * table[static_cast<std::size_t>(types[i])][static_cast<std::size_t>(types[j])] + offset;
        // The term is evaluated first and the view applied on top. An entry 3 with scale 2 and
        // offset 1 gives 7, and a view of offset -1 and scale 2 turns that into 13.
        expected[i].push_back(view.scale * raw + view.offset);
        anyNegative = anyNegative || expected[i].back() < 0;
      }
    }
    const std::string instance = "round " + std::to_string(round) + " n=" + std::to_string(n) + " typed=" +
                                 std::to_string(typed) + " swapped=" + std::to_string(swapped) + " table " +
                                 matrixText(table) + " scale=" + std::to_string(scale) +
                                 " offset=" + std::to_string(offset) + " view=(" + std::to_string(view.offset) +
                                 ", " + std::to_string(view.scale) + ")";
    const auto m = decodeTransitionMatrix(f.g.record, p, view, nonNegative);
    // A negative value on a pair of list values can't be avoided by any layout of the matrix, so
    // refusal is the only right answer. Negative entries on unused type pairs are treated
    // separately below.
    if (nonNegative && anyNegative) {
      EXPECT_FALSE(m) << instance;
      continue;
    }
    ASSERT_TRUE(m) << instance;
    EXPECT_TRUE(m->hashed) << instance;
    // A typed match is read by types unless the elements were swapped, or
    // a type pair no list pair uses holds a rejected entry (the full matrix
    // of the list values then holds the transitions).
    const std::int64_t count = *std::max_element(types.begin(), types.end()) + 1;
    bool unusedNegative = false;
    for (std::int64_t r = 0; r < count; ++r)
      for (std::int64_t c = 0; c < count; ++c)
        unusedNegative = unusedNegative ||
            view.scale * (scale * table[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] + offset) +
                    view.offset <
                0;
    EXPECT_EQ(m->remap.empty(), !typed || swapped || (nonNegative && unusedNegative)) << instance;
    if (!m->remap.empty()) {
      // When a remap is present it must be exactly the type of each list value, not merely some
      // mapping that gives the right entries.
      EXPECT_EQ(m->remap, std::vector<std::uint32_t>(types.begin(), types.end())) << instance;
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
      for (std::size_t j = 0; j < expected.size(); ++j)
        EXPECT_EQ(m->at(i, j), expected[i][j]) << instance << " at " << i << "," << j;
  }
}

// The delay decoded from a random precedence between end(A) + d and
// start(B) agrees with the smallest distance the comparison allows.
TEST(SSequenceDecodingTest, SequenceDelayOracle) {
  std::mt19937 rng(7);
  const NodeKind kinds[] = {kind::kLeq, kind::kLt, kind::kGeq, kind::kGt};
  for (int round = 0; round < 200; ++round) {
    const std::int64_t d = std::uniform_int_distribution<std::int64_t>(-5, 5)(rng);
    const NodeKind k = kinds[std::uniform_int_distribution<int>(0, 3)(rng)];
    const int form = std::uniform_int_distribution<int>(0, 2)(rng);
    DelayFixture f;
    // Kept from the drawn comparison for all forms. Forms 1 and 2 have a set direction, so they
    // take over just the strictness and choose their own operator.
    bool strict = k == kind::kLt || k == kind::kGt;
    if (form == 0) {
      // end(A) + d (op) start(B), or start(B) (op) end(A) + d for geq/gt.
      const PNode p = f.g.sum1(f.endA, static_cast<double>(d));
      f.g.bind(11, p);
      // Less-than forms put end(A) + d on the left and greater-than forms put it on the right, so
      // in both cases the relation says that start(B) is the later side.
      if (k == kind::kLeq || k == kind::kLt) f.precedence(k, p, f.startB);
      else f.precedence(k, f.startB, p);
    } else if (form == 1) {
      // start(B) - end(A) (op) d, op in {geq, gt}.
      const NodeKind kk = strict ? kind::kGt : kind::kGeq;
      const PNode diff = f.g.scalarSum({f.startB, f.endA}, {1, -1}, 0);
      f.g.bind(13, diff);
      f.precedence(kk, diff, f.g.constant(d));
    } else {
      // end(A) - start(B) (op) -d, op in {leq, lt}.
      const NodeKind kk = strict ? kind::kLt : kind::kLeq;
      const PNode diff = f.g.scalarSum({f.endA, f.startB}, {1, -1}, 0);
      f.g.bind(14, diff);
      // The difference is reversed here, so the bound is negated: end(A) - start(B) <= -d says the
      // same as start(B) - end(A) >= d.
      f.precedence(kk, diff, f.g.constant(-d));
    }
    // Brute force: the smallest gap start(B) - end(A) in [-20, 20] for
    // which the stated comparison holds.
    std::int64_t smallest = 100;
    // Runs downwards, so the last gap that holds is the smallest one. As d lies between -5 and 5,
    // a solution is found within the range: d = 3 gives 3, or 4 if strict, and the initial 100
    // never survives.
    for (std::int64_t gap = 20; gap >= -20; --gap) {
      const bool holds = strict ? gap > d : gap >= d;
      if (holds) smallest = gap;
    }
    const auto decoded = decodeSequenceDelay(f.g.record, true);
    ASSERT_TRUE(decoded) << "round " << round << " form " << form;
    EXPECT_EQ(decoded->delay, smallest) << "round " << round << " form " << form << " d " << d << " kind "
                                        << int(k);
    EXPECT_EQ(decoded->scale, 1);
  }
}

// --- Matches of the sequence patterns ---

// The sequence loop fun_and(range(lower, upper), function(i, body)) over a
// list of three operations with intervals I[0..2], built as the presolve
// graph holds it.
struct SequenceModel {
  // A test creates a new model for each case, so that the matcher finds the one loop that the case
  // added and no leftovers.
  Graph g;
  PNode list, count, intervalArray, arg, prev, cur, endPrev, startCur;
  std::vector<PNode> items;
  // The table isn't symmetric, so reading a pair in the wrong order gives a different number. The
  // types below give values 0 and 2 the same type, so some list pairs share an entry.
  std::vector<std::vector<std::int64_t>> table = {{0, 4, 2}, {3, 0, 7}, {1, 5, 0}};
  std::vector<std::int64_t> types = {1, 0, 1};

  SequenceModel() {
    list = g.list(3);
    count = g.node(kind::kCount, subvalue::kInt, {list});
    intervalArray = g.dag.addNode(kind::kIntervalArray, subvalue::kInt);
    for (int k = 0; k < 3; ++k) {
      items.push_back(g.dag.addNode(kind::kInterval, subvalue::kInt));
      intervalArray.addOperand(items.back());
    }
    arg = g.dag.addNode(kind::kFunArg, subvalue::kInt);
    // `prev` is L[i-1] and `cur` is L[i], which makes range(1, count) the exact chain. Both are
    // kept as members so that tests can compare decoded elements with the very nodes used.
    prev = g.at(list, {g.sum1(arg, -1)});
    cur = g.at(list, {arg});
    endPrev = g.node(kind::kEnd, subvalue::kInt, {g.node(kind::kAtInterval, subvalue::kInt, {intervalArray, prev})});
    startCur = g.node(kind::kStart, subvalue::kInt, {g.node(kind::kAtInterval, subvalue::kInt, {intervalArray, cur})});
  }
  // The loop node over `body`, from `lower` to count(L) + upperOffset.
  PNode loop(NodeKind k, PNode body, std::int64_t lower, std::int64_t upperOffset) {
    // A zero offset uses the count node itself instead of a sum with 0, the same convention as for
    // the list indices.
    const PNode upper = upperOffset == 0 ? count : g.sum1(count, static_cast<double>(upperOffset));
    const PNode range = g.node(kind::kRange, subvalue::kInt, {g.constant(lower), upper});
    // The function holds its parameter first and its body second, the order that loopRule expects.
    // A sum produces integers, while the conjunction produces booleans.
    const PNode function = g.node(kind::kFunction, k == kind::kFunSum ? subvalue::kInt : subvalue::kBool, {arg, body});
    return g.node(k, k == kind::kFunSum ? subvalue::kInt : subvalue::kBool, {range, function});
  }
  // M[x][y] and M[T[x]][T[y]].
  PNode direct(PNode x, PNode y) { return g.at(g.matrix(table), {x, y}); }
  PNode typed(PNode x, PNode y) {
    // Both elements read the same table node, which is what allows a single type map to be
    // decoded.
    const PNode t = g.constArray(types);
    return g.at(g.matrix(table), {g.at(t, {x}), g.at(t, {y})});
  }

  // The matches of `rule` at the loop nodes.
  template <PatternClass P>
  std::vector<PMatcherContext> matches(const P& rule) {
    // The callback copies each record into the vector, so the results remain usable after the
    // matcher is gone.
    std::vector<PMatcherContext> found;
    PMatcher matcher(g.dag);
    matcher.addRule(rule, [&](const PMatcherContext& c) { found.push_back(c); });
    matcher.matchAll();
    return found;
  }
};

// The rule: a loop of kind k over `body`.
template <PatternClass Body>
PAndPattern loopRule(NodeKind k, const ListPositionPatterns& p, const Body& body) {
  // Mirrors the graph that SequenceModel::loop builds: a root with a range and a function below
  // it, then the two bounds, then the iterator and the body. Children are matched in that order,
  // so the two functions have to change together.
  return PAndPattern(kindPattern({k}),
                     PChildrenPattern(PAndPattern(typeRange, PChildrenPattern(p.lowerConstant, p.upperBound)),
                                      PAndPattern(typeFunction, PChildrenPattern(p.iterator, body))));
}

TEST(SSequenceDecodingTest, MatchedSequenceLoopsDecodeToChainsDelaysAndMatrices) {
  struct Case {
    const char* name;
    // Builds the body inside the model of the current case, since nodes can't be shared between
    // graphs created one after the other.
    PNode (*body)(SequenceModel&);
    std::int64_t lower, upperOffset;
    bool chain;                     // the loop is one exact chain
    std::optional<SequenceDelay> delay;
    // The transition of each pair (earlier, later) at the delay read, or
    // none when no matrix is accepted.
    std::optional<std::vector<std::vector<std::int64_t>>> transitions;
  };
  using Rows = std::vector<std::vector<std::int64_t>>;
  const Rows zero = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  const Rows three = {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}};
  // `m` repeats the model's table, `mt` is its transpose, and `byTypes` reads it through the types
  // {1, 0, 1}: the pair (0, 1) gives table[1][0] = 3 and (1, 0) gives table[0][1] = 4. All of them
  // must be updated if the model's numbers change.
  const Rows m = {{0, 4, 2}, {3, 0, 7}, {1, 5, 0}};
  const Rows mt = {{0, 3, 1}, {4, 0, 5}, {2, 7, 0}};
  const Rows byTypes = {{0, 3, 0}, {4, 0, 4}, {0, 3, 0}};
  const Case cases[] = {
      {"end(prev) <= start(cur)",
       [](SequenceModel& s) { return s.g.node(kind::kLeq, subvalue::kBool, {s.endPrev, s.startCur}); }, 1, 0, true,
       SequenceDelay{0, 1}, zero},
      {"one pair too many",
       [](SequenceModel& s) { return s.g.node(kind::kLeq, subvalue::kBool, {s.endPrev, s.startCur}); }, 0, 0, false,
       std::nullopt, std::nullopt},
      {"end(prev) + 3 <= start(cur)",
       [](SequenceModel& s) { return s.g.node(kind::kLeq, subvalue::kBool, {s.g.sum1(s.endPrev, 3), s.startCur}); }, 1,
       0, true, SequenceDelay{3, 1}, three},
      {"end(prev) - 2 <= start(cur): a negative delay",
       [](SequenceModel& s) { return s.g.node(kind::kLeq, subvalue::kBool, {s.g.sum1(s.endPrev, -2), s.startCur}); },
       1, 0, true, SequenceDelay{-2, 1}, std::nullopt},
      {"end(prev) + 2 < start(cur)",
       [](SequenceModel& s) { return s.g.node(kind::kLt, subvalue::kBool, {s.g.sum1(s.endPrev, 2), s.startCur}); }, 1,
       0, true, SequenceDelay{3, 1}, three},
      {"start(cur) - end(prev) >= 3",
       [](SequenceModel& s) {
         return s.g.node(kind::kGeq, subvalue::kBool,
                         {s.g.scalarSum({s.startCur, s.endPrev}, {1, -1}, 0), s.g.constant(3)});
       },
       1, 0, true, SequenceDelay{3, 1}, three},
      {"end(prev) + M[prev][cur] <= start(cur)",
       [](SequenceModel& s) {
         return s.g.node(kind::kLeq, subvalue::kBool, {s.g.sum({s.endPrev, s.direct(s.prev, s.cur)}, 0), s.startCur});
       },
       1, 0, true, SequenceDelay{0, 1}, m},
      {"end(prev) + M[cur][prev] <= start(cur)",
       [](SequenceModel& s) {
         return s.g.node(kind::kLeq, subvalue::kBool, {s.g.sum({s.endPrev, s.direct(s.cur, s.prev)}, 0), s.startCur});
       },
       1, 0, true, SequenceDelay{0, 1}, mt},
      {"end(prev) + 2 * M[prev][cur] + 1 <= start(cur)",
       [](SequenceModel& s) {
         return s.g.node(kind::kLeq, subvalue::kBool,
                         {s.g.scalarSum({s.endPrev, s.direct(s.prev, s.cur)}, {1, 2}, 1), s.startCur});
       },
       1, 0, true, SequenceDelay{1, 2}, Rows{{1, 9, 5}, {7, 1, 15}, {3, 11, 1}}},
      {"end(prev) + M[T[prev]][T[cur]] <= start(cur)",
       [](SequenceModel& s) {
         return s.g.node(kind::kLeq, subvalue::kBool, {s.g.sum({s.endPrev, s.typed(s.prev, s.cur)}, 0), s.startCur});
       },
       1, 0, true, SequenceDelay{0, 1}, byTypes},
  };
  // The interval, pair and precedence patterns are all derived from this one set, so a node
  // captured by the loop part is the same node that the body part refers to.
  const ListIntervalPatterns p = makeListIntervalPatterns();
  const PAndPattern transition = makeSequenceTransitionPattern(makeListElementPairPatterns(p, true));
  const PAndPattern rule = loopRule(kind::kFunAnd, p, makeSequencePrecedencePattern(p, transition));
  for (const Case& c : cases) {
    SequenceModel s;
    const PNode root = s.loop(kind::kFunAnd, c.body(s), c.lower, c.upperOffset);
    const std::vector<PMatcherContext> found = s.matches(rule);
    // Has to stop the test on failure, because the first match is used right after it.
    ASSERT_EQ(found.size(), 1u) << c.name;
    const PMatcherContext& match = found[0];
    EXPECT_EQ(match.root, root) << c.name;
    const ListIntervalMatch chain = decodeListIntervals(match, true, true);
    EXPECT_EQ(chain.valid, c.chain) << c.name;
    // A loop with one pair too many still matches the patterns; it's the strict decoding that
    // turns it down, and there is then nothing further to read.
    if (!chain.valid) continue;
    EXPECT_EQ(chain.list, s.list) << c.name;
    EXPECT_EQ(chain.elementA, s.prev) << c.name;
    EXPECT_EQ(chain.elementB, s.cur) << c.name;
    EXPECT_EQ(chain.intervals, s.items) << c.name;
    const auto delay = decodeSequenceDelay(match, true);
    ASSERT_EQ(delay.has_value(), c.delay.has_value()) << c.name;
    // Dereferences both sides, so a row that is marked as a chain must also state a delay.
    EXPECT_EQ(*delay, *c.delay) << c.name;
    // The delay becomes the view applied to the transition: delay 1 and scale 2 turn the table
    // entry 4 into 9. Without a transition term the delay alone fills the matrix, and since
    // negative results are refused here, a delay of -2 yields no matrix.
    const auto matrix = decodeTransitionMatrix(match, chain, {delay->delay, delay->scale}, true);
    ASSERT_EQ(matrix.has_value(), c.transitions.has_value()) << c.name;
    if (!matrix) continue;
    EXPECT_TRUE(matrix->hashed) << c.name;
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(matrix->at(i, j), (*c.transitions)[i][j]) << c.name << i << j;
  }
}

// Types read from a different table for each element make no type map;
// the full matrix of the list values holds the transitions instead.
TEST(SSequenceDecodingTest, MatchedTransitionWithTwoTypeTablesIsReadInFull) {
  const ListPositionPatterns p = makeListPositionPatterns();
  const PAndPattern rule =
      loopRule(kind::kFunSum, p, makeSequenceTransitionPattern(makeListElementPairPatterns(p, true)));
  SequenceModel s;
  const std::vector<std::int64_t> typesB = {0, 2, 2};
  const PNode lookup =
      s.g.at(s.g.matrix(s.table), {s.g.at(s.g.constArray(s.types), {s.prev}), s.g.at(s.g.constArray(typesB), {s.cur})});
  s.loop(kind::kFunSum, lookup, 1, 0);
  const std::vector<PMatcherContext> found = s.matches(rule);
  ASSERT_EQ(found.size(), 1u);
  const ListPositionMatch positions = decodeListPositions(found[0], false, true);
  ASSERT_TRUE(positions.valid);
  // Value 0 has type 1 as the earlier element and type 0 as the later one, so no map fits both.
  // The full matrix still works: for the pair (0, 1) the types are 1 and 2, and the entry is
  // table[1][2] = 7.
  EXPECT_FALSE(decodeElementIndexMap(found[0], positions));
  const auto matrix = decodeTransitionMatrix(found[0], positions, {}, true);
  ASSERT_TRUE(matrix);
  EXPECT_TRUE(matrix->remap.empty());
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      EXPECT_EQ(matrix->at(i, j),
                s.table[static_cast<std::size_t>(s.types[i])][static_cast<std::size_t>(typesB[j])])
          << i << "," << j;
}

TEST(SSequenceDecodingTest, MatchedGapConditionsDecodeToThresholds) {
  struct Case {
    NodeKind comparison;
    double threshold;
    // Says whether the gap stands left of the comparison. Written the other way round, 2 < gap
    // means gap > 2 and gives 3, so the decoder has to mirror the operator.
    bool gapFirst;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {kind::kGeq, 2, true, 2},     {kind::kGt, 2, true, 3},          {kind::kLeq, 2, false, 2},
      {kind::kLt, 2, false, 3},     {kind::kDoubleGeq, 2.5, true, 3}, {kind::kDoubleGt, 2.5, true, 3},
      {kind::kGeq, -1, true, std::nullopt},
  };
  const ListIntervalPatterns p = makeListIntervalPatterns();
  // The bound has to match the constant pattern. The rows with 2.5 expect a float constant to be
  // matched by it as well.
  const PAndPattern gap = makeGapSumPattern(p, PAndPattern(typeIntConstant));
  for (const Case& c : cases) {
    SequenceModel s;
    // The gap runs from the end of the previous interval to the start of the current one, and the
    // sum below adds the weights over that range.
    const PNode range = s.g.node(kind::kRange, subvalue::kInt, {s.endPrev, s.startCur});
    const PNode weights = s.g.dag.addNode(kind::kCompactArray, subvalue::kInt);
    // Bounds of 0 and 1 limit what each position can add to the sum, so the sum can't exceed the
    // length of the gap.
    weights.setBounds({0, 1});
    const PNode sum = s.g.node(kind::kCompactArraySum, subvalue::kInt, {range, s.g.constant(0), weights});
    const PNode bound = c.threshold == std::floor(c.threshold) ? s.g.constant(static_cast<std::int64_t>(c.threshold))
                                                               : s.g.dag.addFloatConstant(c.threshold);
    const PNode comparison =
        s.g.node(c.comparison, subvalue::kBool, {c.gapFirst ? sum : bound, c.gapFirst ? bound : sum});
    const std::vector<PMatcherContext> found = s.matches(gap);
    ASSERT_EQ(found.size(), 1u) << int(c.comparison) << " " << c.threshold;
    EXPECT_EQ(found[0].root, comparison);
    // With a minimum of 0 the threshold -1 is refused although the comparison itself matched.
    EXPECT_EQ(decodeGapThreshold(found[0], 0), c.expected) << int(c.comparison) << " " << c.threshold;
  }
}

// A sum of transitions over the loop: every decoded entry equals the term
// evaluated for the two list values, whichever element the patterns took
// first; the types are read unless the elements were exchanged.
TEST(SSequenceDecodingTest, MatchedTransitionSumsDecodeInEitherElementOrder) {
  const ListPositionPatterns p = makeListPositionPatterns();
  const PAndPattern rule =
      loopRule(kind::kFunSum, p, makeSequenceTransitionPattern(makeListElementPairPatterns(p, true)));
  // Counts swapped matches over all combinations, so that the test fails at the end if the
  // patterns took the elements in list order each time and the swapped path was never run.
  int swappedSeen = 0;
  for (const bool typed : {false, true}) {
    for (const bool prevFirst : {true, false}) {
      for (const std::int64_t scale : {1, 2}) {
        SequenceModel s;
        // Chooses the order of the indices in the written term: M[prev][cur] or M[cur][prev]. The
        // loop itself stays the same.
        const PNode x = prevFirst ? s.prev : s.cur;
        const PNode y = prevFirst ? s.cur : s.prev;
        const PNode lookup = typed ? s.typed(x, y) : s.direct(x, y);
        // Scale 1 uses the bare lookup, so the form without a surrounding sum is covered. Scale 2
        // also adds an offset of 1, turning an entry 4 into 9.
        const PNode term = scale == 1 ? lookup : s.g.scalarSum({lookup}, {static_cast<double>(scale)}, 1);
        s.loop(kind::kFunSum, term, 1, 0);
        const std::vector<PMatcherContext> found = s.matches(rule);
        const std::string name = std::string(typed ? "typed" : "direct") + (prevFirst ? " prev first" : " cur first") +
                                 " scale " + std::to_string(scale);
        ASSERT_EQ(found.size(), 1u) << name;
        const ListPositionMatch positions = decodeListPositions(found[0], false, true);
        ASSERT_TRUE(positions.valid) << name;
        // Whatever was captured first, the decoded positions name the earlier element as A, which
        // is why these checks don't depend on prevFirst.
        EXPECT_EQ(positions.elementA, s.prev) << name;
        EXPECT_EQ(positions.elementB, s.cur) << name;
        swappedSeen += positions.swapped ? 1 : 0;
        const auto map = decodeElementIndexMap(found[0], positions);
        if (typed && !positions.swapped) {
          ASSERT_TRUE(map) << name;
          EXPECT_EQ(*map, (std::vector<std::uint32_t>{1, 0, 1})) << name;
        } else if (typed) {
          EXPECT_FALSE(map) << name;
        }
        const auto matrix = decodeTransitionMatrix(found[0], positions, {}, true);
        ASSERT_TRUE(matrix) << name;
        EXPECT_EQ(matrix->remap.empty(), !typed || positions.swapped) << name;
        for (std::size_t i = 0; i < 3; ++i) {
          for (std::size_t j = 0; j < 3; ++j) {
            const std::size_t r = typed ? static_cast<std::size_t>(s.types[i]) : i;
            const std::size_t c = typed ? static_cast<std::size_t>(s.types[j]) : j;
            // The matrix is always asked for (earlier, later). If the term was written
            // M[cur][prev], the later element picks the row, so the expected value is read
            // transposed.
            const std::int64_t raw = prevFirst ? s.table[r][c] : s.table[c][r];
            EXPECT_EQ(matrix->at(i, j), scale == 1 ? raw : scale * raw + 1) << name << " at " << i << "," << j;
          }
        }
      }
    }
  }
  // The written order decides which element the patterns capture first, so
  // both orders of the reader are exercised.
  EXPECT_GT(swappedSeen, 0);
}

}  // namespace ssequence_decoding_test
}  // namespace vorlan
