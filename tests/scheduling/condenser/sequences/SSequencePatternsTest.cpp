/*
 * Builds small presolve graphs by hand and checks which nodes the sequence patterns accept and
 * which capture slots a match fills. A Loop holds the graph, names its nodes and turns matches
 * into texts such as "L[i]: 0=L 3=i 5=L[i]", the root's name followed by slot=name pairs. A test
 * adds its own nodes, gets a pattern from the factory functions and compares the texts. Where
 * whole lists are compared, the expected matches stand in the order their roots were created, so
 * moving a node's creation can break a test. Nodes that must be refused are added too, and would
 * appear as extra texts.
 */
#include "scheduling/condenser/sequences/SSequencePatterns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "scheduling/condenser/bounds/SComparisonPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"

namespace vorlan {
namespace s_sequence_patterns_test {

using namespace kind;
namespace slot = sequence_slot;

// The pieces of the sequence loop and(range(1, count(L)), i => ...) over a
// list L of three operations whose intervals are I[0..2]. Every node the
// tests look for gets a name.
struct Loop {
  PDag dag;
  // Keyed by node index, so the names belong to this dag alone; naming a node again replaces its
  // earlier text.
  std::map<std::uint32_t, std::string> names;

  PNode list, count, intervals, arg, prevIndex, prev, cur, intervalPrev, intervalCur, endPrev, startCur;
  std::vector<PNode> items;

  // Nothing here ties the nodes into a loop yet: the tests add the comparisons, functions and
  // ranges they need. The position i-1 is a sum with value -1 over the single operand i.
  Loop() {
    list = dag.addNode(kList, subvalue::kInt);
    // The size of three is written twice, in the data set and in the collection domain, and the
    // two must agree. The casts are to references, so a node with another kind of data set or
    // domain throws std::bad_cast here.
    dynamic_cast<DomainSizeDataSet&>(*list.dataSet()).domainSize = 3;
    dynamic_cast<DecisionCollectionDomain&>(*list.domain()).init(3);
    name(list, "L");
    count = name(op(kCount, {list}), "count");
    for (int k = 0; k < 3; ++k) items.push_back(name(dag.addNode(kInterval, subvalue::kInt), "I" + std::to_string(k)));
    intervals = name(op(kIntervalArray, items), "I");
    arg = name(dag.addNode(kFunArg, subvalue::kInt), "i");
    prevIndex = name(sum(-1, {arg}), "i-1");
    prev = name(op(kAt, {list, prevIndex}), "L[i-1]");
    cur = name(op(kAt, {list, arg}), "L[i]");
    // An interval is reached in two steps: the list gives the operation at a position, and that
    // operation indexes the interval array. With L = (2, 0, 1) and i = 1, I[L[i-1]] is I2 and
    // I[L[i]] is I0.
    intervalPrev = name(op(kAtInterval, {intervals, prev}), "I[L[i-1]]");
    intervalCur = name(op(kAtInterval, {intervals, cur}), "I[L[i]]");
    endPrev = name(op(kEnd, {intervalPrev}), "end");
    startCur = name(op(kStart, {intervalCur}), "start");
  }

  // Hands the node back, so that it can be created, named and used as an operand in one
  // expression.
  PNode name(PNode n, const std::string& text) {
    names[n.index] = text;
    return n;
  }
  // Operands are appended in the given order, and the order carries meaning: a read takes the
  // container first and then its indices, a comparison its left side first.
  PNode op(NodeKind k, const std::vector<PNode>& operands, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode boolOp(NodeKind k, const std::vector<PNode>& operands) { return op(k, operands, subvalue::kBool); }
  // The constant term is the node's value, not an operand: sum(3, {endPrev}) stands for end + 3. A
  // constant can also be written as an operand, which is a different graph for the same expression
  // and has its own test.
  PNode sum(double v, const std::vector<PNode>& operands) {
    const PNode n = op(kSum, operands);
    dag.setValue(n.index, v);
    return n;
  }
  // Coefficients pair with operands by position and v is the constant term: (0, {endPrev,
  // startCur}, {-1, 1}) stands for start - end.
  PNode scalarSum(double v, const std::vector<PNode>& operands, const std::vector<double>& coefficients) {
    const PNode n = op(kScalarSum, operands);
    n.appendCoefficients(coefficients);
    dag.setValue(n.index, v);
    return n;
  }
  PNode constant(double v, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(kConstant, s);
    dag.setValue(n.index, v);
    // The bounds are closed on the value, so code that looks at either one sees the same constant.
    n.setBounds({v, v});
    return n;
  }
  PNode constArray(const std::vector<double>& values) {
    const PNode n = dag.addNode(kConstArray, subvalue::kInt);
    for (const double v : values) n.addCoefficient(v);
    return n;
  }
  // A 3 x 3 table of transition times.
  PNode matrix() {
    // The rows are {0, 1, 2}, {0, 2, 3} and {0, 3, 4}. The table is not symmetric, so M[a][b] and
    // M[b][a] are different reads.
    std::vector<PNode> rows;
    for (int r = 0; r < 3; ++r) rows.push_back(constArray({0, 1.0 + r, 2.0 + r}));
    return op(kArrayOfArrays, rows);
  }

  // The bound slots of a match, "slot=name" in slot order; an unnamed node
  // reads as its reference text.
  std::string slots(const PMatcherContext& c) const {
    // Unbound slots are skipped, so an expected text also fixes which slots must stay empty. The
    // stream position is 0 until the first pair is written, which keeps the separator from the
    // front.
    std::ostringstream out;
    for (std::size_t k = 0; k < c.captures.size(); ++k) {
      if (!c.isBound(k)) continue;
      const auto it = names.find(c.captures[k].index);
      out << (out.tellp() > 0 ? " " : "") << k << "=" << (it == names.end() ? c.captures[k].refText() : it->second);
    }
    return out.str();
  }

  // The matches of `pattern` through the matcher, as root name: slots.
  template <PatternClass P>
  std::vector<std::string> matchesOf(const P& pattern) {
    // The matcher is new for each call and holds this one rule. The callback writes to locals by
    // reference, which works because matchAll runs before the return. A root without a name is
    // still reported, by its reference text, so unnamed nodes can serve as counterexamples.
    std::vector<std::string> found;
    PMatcher matcher(dag);
    matcher.addRule(pattern, [&](const PMatcherContext& c) {
      const auto it = names.find(c.root.index);
      found.push_back((it == names.end() ? c.root.refText() : it->second) + ": " + slots(c));
    });
    matcher.matchAll();
    return found;
  }
};

using Texts = std::vector<std::string>;

// --- Positions ---

TEST(SSequencePatternsTest, ElementsAtTheIteratorOrAFixedOffset) {
  // A position may be i or i plus a constant. L[i+i] is a sum of two operands and L[x] is indexed
  // by a free integer, so neither is such a position, and both must be missing from the lists
  // below.
  Loop t;
  const ListPositionPatterns p = makeListPositionPatterns();
  const PNode other = t.name(t.dag.addNode(kList, subvalue::kInt), "M");
  t.name(t.op(kAt, {other, t.arg}), "M[i]");
  t.name(t.op(kAt, {t.list, t.sum(0, {t.arg, t.arg})}), "L[i+i]");
  t.name(t.op(kAt, {t.list, t.dag.addNode(kInteger, subvalue::kInt)}), "L[x]");
  EXPECT_EQ(t.matchesOf(p.elementA), (Texts{
                 "L[i-1]: 0=L 3=i-1 5=L[i-1]",
                 "L[i]: 0=L 3=i 5=L[i]",
                 "M[i]: 0=M 3=i 5=M[i]"}));
  // The two element patterns accept the same nodes and differ in the slots they fill: 3 and 5 for
  // A, 4 and 6 for B. Which element comes first in the sequence is therefore not decided by the
  // pattern.
  EXPECT_EQ(t.matchesOf(p.elementB), (Texts{
                 "L[i-1]: 0=L 4=i-1 6=L[i-1]",
                 "L[i]: 0=L 4=i 6=L[i]",
                 "M[i]: 0=M 4=i 6=M[i]"}));
  EXPECT_EQ(t.matchesOf(p.list), (Texts{"L: 0=L", "M: 0=M"}));
  // The iterator is recognised without being captured, hence the text with no slots after the
  // colon.
  EXPECT_EQ(t.matchesOf(p.iterator), (Texts{"i: "}));
}

// A constant upper end leaves slot 0 empty, while count and count-1 put the list there and the
// whole expression in slot 2. The float 2.5 is refused at both ends.
TEST(SSequencePatternsTest, LoopBoundsAreConstantsOrTheListCount) {
  Loop t;
  const ListPositionPatterns p = makeListPositionPatterns();
  t.name(t.constant(1), "1");
  t.name(t.sum(-1, {t.count}), "count-1");
  t.name(t.constant(2.5, subvalue::kFloat), "2.5");
  EXPECT_EQ(t.matchesOf(p.lowerConstant), (Texts{"1: 1=1"}));
  EXPECT_EQ(t.matchesOf(p.upperBound), (Texts{"count: 0=L 2=count", "1: 2=1", "count-1: 0=L 2=count-1"}));
}

// --- Intervals and boundaries ---

TEST(SSequencePatternsTest, IntervalsAndTheirStartOrEnd) {
  // A boundary is the start or the end of an interval at either position, so startPrev is accepted
  // next to the usual end and start. The length is not a boundary and must not be listed.
  Loop t;
  const ListIntervalPatterns p = makeListIntervalPatterns();
  t.name(t.op(kStart, {t.intervalPrev}), "startPrev");
  t.name(t.op(kLength, {t.intervalCur}), "lengthCur");
  EXPECT_EQ(t.matchesOf(p.intervalA), (Texts{
                 "I[L[i-1]]: 0=L 3=i-1 5=L[i-1] 7=I[L[i-1]]",
                 "I[L[i]]: 0=L 3=i 5=L[i] 7=I[L[i]]"}));
  // A boundary match binds the whole chain below it: list, position, element, interval and the
  // boundary itself.
  EXPECT_EQ(t.matchesOf(p.boundaryA), (Texts{"end: 0=L 3=i-1 5=L[i-1] 7=I[L[i-1]] 9=end",
                                             "start: 0=L 3=i 5=L[i] 7=I[L[i]] 9=start",
                                             "startPrev: 0=L 3=i-1 5=L[i-1] 7=I[L[i-1]] 9=startPrev"}));
  EXPECT_EQ(t.matchesOf(p.boundaryB), (Texts{"end: 0=L 4=i-1 6=L[i-1] 8=I[L[i-1]] 10=end",
                                             "start: 0=L 4=i 6=L[i] 8=I[L[i]] 10=start",
                                             "startPrev: 0=L 4=i-1 6=L[i-1] 8=I[L[i-1]] 10=startPrev"}));
}

// The boundary may also be read from an array holding the ends, or the starts, of the intervals.
// The array must be of one sort: in the mixed one, element 1 is a start and the others are ends,
// so it has no single meaning and is refused.
TEST(SSequencePatternsTest, BoundariesReadFromArraysOfEndsOrStarts) {
  Loop t;
  const ListIntervalPatterns p = makeListIntervalPatterns();
  std::vector<PNode> ends;
  std::vector<PNode> starts;
  std::vector<PNode> mixed;
  for (int k = 0; k < 3; ++k) {
    ends.push_back(t.op(kEnd, {t.items[static_cast<std::size_t>(k)]}));
    starts.push_back(t.op(kStart, {t.items[static_cast<std::size_t>(k)]}));
    // The mixed array reuses the nodes just made, so it differs from the two accepted arrays in
    // nothing but the choice of elements.
    mixed.push_back(k == 1 ? starts.back() : ends.back());
  }
  t.name(t.op(kAt, {t.op(kArray, ends), t.prev}), "ends[L[i-1]]");
  t.name(t.op(kAt, {t.op(kArray, starts), t.cur}), "starts[L[i]]");
  t.name(t.op(kAt, {t.op(kArray, mixed), t.cur}), "mixed[L[i]]");
  // The element array is not read through the list element: the interval
  // slot stays unbound.
  const Texts found = t.matchesOf(PAndPattern(typeIntAt, p.boundaryA));
  // Joining with typeIntAt keeps the roots to reads, which leaves out the plain end and start
  // nodes that boundaryA accepts as well. Slot 9 holds the array read itself.
  EXPECT_EQ(found, (Texts{
                 "ends[L[i-1]]: 0=L 3=i-1 5=L[i-1] 9=ends[L[i-1]]",
                 "starts[L[i]]: 0=L 3=i 5=L[i] 9=starts[L[i]]"}));
}

// --- Precedences ---

struct PrecedenceCase {
  const char* text;
  std::string expected;  // the slots, "" when it must not match
};

TEST(SSequencePatternsTest, PrecedenceForms) {
  Loop t;
  const ListIntervalPatterns p = makeListIntervalPatterns();
  const std::string ab = "0=L 3=i-1 4=i 5=L[i-1] 6=L[i] 7=I[L[i-1]] 8=I[L[i]]";
  const std::string bounds = ab + " 9=end 10=start";
  std::vector<std::pair<PNode, std::string>> cases;
  // The expected text is stored with the root's name in front, in the form matchesOf returns. An
  // empty one stays empty and marks a comparison that must be refused.
  const auto add = [&](const char* text, PNode n, std::string expected) {
    t.name(n, text);
    cases.emplace_back(n, expected.empty() ? "" : std::string(text) + ": " + expected);
  };
  // This form compares the intervals themselves, so the boundary slots 9 and 10 stay empty. Slot
  // 15 is the comparison node in these cases.
  add("before", t.boolOp(kBefore, {t.intervalPrev, t.intervalCur}), ab + " 15=before");
  add("end<=start", t.boolOp(kLeq, {t.endPrev, t.startCur}), bounds + " 15=end<=start");
  add("start>=end", t.boolOp(kGeq, {t.startCur, t.endPrev}), bounds + " 15=start>=end");
  add("end<start", t.boolOp(kLt, {t.endPrev, t.startCur}), bounds + " 15=end<start");
  // Elements A and B accept the same nodes: an equality written with B's
  // boundary first binds A to the current element; the reader sorts them.
  const std::string swapped = "0=L 3=i 4=i-1 5=L[i] 6=L[i-1] 7=I[L[i]] 8=I[L[i-1]] 9=start 10=end";
  add("end=start", t.boolOp(kEq, {t.startCur, t.endPrev}), swapped + " 15=end=start");
  // An offset on the end puts the whole sum in slot 11, while slot 9 still holds the bare end. An
  // offset on the start does the same with slots 12 and 10.
  const PNode plus3 = t.name(t.sum(3, {t.endPrev}), "end+3");
  add("end+3<=start", t.boolOp(kLeq, {plus3, t.startCur}), bounds + " 11=end+3 15=end+3<=start");
  const PNode minus2 = t.name(t.sum(-2, {t.startCur}), "start-2");
  add("end<start-2", t.boolOp(kLt, {t.endPrev, minus2}), bounds + " 12=start-2 15=end<start-2");
  // The sign decides the slot: start - end goes to 13 and end - start to 14. The bounds start -
  // end >= 3 and end - start <= -3 ask for the same delay of 3, and each is also tried with the
  // constant on the left.
  const PNode diffBA = t.name(t.scalarSum(0, {t.endPrev, t.startCur}, {-1, 1}), "start-end");
  const PNode three = t.name(t.constant(3), "3");
  add("start-end>=3", t.boolOp(kGeq, {diffBA, three}), bounds + " 13=start-end 15=start-end>=3");
  add("3<start-end", t.boolOp(kLt, {three, diffBA}), bounds + " 13=start-end 15=3<start-end");
  const PNode diffAB = t.name(t.scalarSum(0, {t.endPrev, t.startCur}, {1, -1}), "end-start");
  const PNode minus3 = t.name(t.constant(-3), "-3");
  add("end-start<=-3", t.boolOp(kLeq, {diffAB, minus3}), bounds + " 14=end-start 15=end-start<=-3");
  add("-3>end-start", t.boolOp(kGt, {minus3, diffAB}), bounds + " 14=end-start 15=-3>end-start");
  // The difference B - A is tried before A - B, so with the constant on
  // the left the equality reads as start - end over swapped elements.
  add("end-start=-3", t.boolOp(kEq, {minus3, diffAB}), swapped + " 13=end-start 15=end-start=-3");
  // Not a step between two list elements.
  const PNode other = t.op(kEnd, {t.dag.addNode(kInterval, subvalue::kInt)});
  // The first case compares with the end of an interval that is not reached through the list, the
  // second bounds the difference by a free integer instead of a constant, and the third has a
  // coefficient of 2, so it is not a plain difference.
  add("end<=other", t.boolOp(kLeq, {t.endPrev, other}), "");
  add("end-start<=x", t.boolOp(kLeq, {diffAB, t.dag.addNode(kInteger, subvalue::kInt)}), "");
  add("2end-start<=-3", t.boolOp(kLeq, {t.scalarSum(0, {t.endPrev, t.startCur}, {2, -1}), minus3}), "");

  // A delay pattern that matches nothing switches off the form with a separate delay term, which
  // leaves the constant offsets.
  const PAndPattern noDelay(neverMatchingPattern());
  const PAndPattern precedence = makeSequencePrecedencePattern(p, noDelay);
  std::map<std::string, std::string> found;
  // Filing the matches under the root's name makes this check independent of their order. The key
  // ends at the first colon, so case names must be distinct and contain none.
  for (const std::string& text : t.matchesOf(precedence)) found[text.substr(0, text.find(':'))] = text;
  for (const auto& [node, expected] : cases) {
    const std::string& nodeName = t.names[node.index];
    const auto it = found.find(nodeName);
    if (expected.empty()) {
      EXPECT_EQ(it, found.end()) << nodeName;
    } else {
      // An assertion rather than an expectation, because the next line dereferences the iterator.
      ASSERT_NE(it, found.end()) << nodeName;
      EXPECT_EQ(it->second, expected);
    }
  }
}

TEST(SSequencePatternsTest, MatrixDelayBindsTheTransitionSlots) {
  Loop t;
  const ListIntervalPatterns p = makeListIntervalPatterns();
  // With the flag set, the pair also binds the position and element slots 3 to 6. The delay then
  // has to concern the same two elements as the boundaries: slots 20 and 21 repeat 5 and 6.
  const ListElementPairPatterns pair = makeListElementPairPatterns(p, true);
  const PAndPattern transition = makeSequenceTransitionPattern(pair);
  const PAndPattern precedence = makeSequencePrecedencePattern(p, transition);
  const PNode m = t.matrix();
  // A table read has three operands: the table, the row and the column.
  const PNode direct = t.name(t.op(kAt, {m, t.prev, t.cur}), "M[a][b]");
  const PNode delayed = t.name(t.sum(0, {t.endPrev, direct}), "end+M");
  t.name(t.boolOp(kLeq, {delayed, t.startCur}), "step");
  // The indices written the other way round are assigned all the same.
  const PNode swapped = t.name(t.op(kAt, {m, t.cur, t.prev}), "M[b][a]");
  const PNode delayedSwapped = t.name(t.sum(0, {t.endPrev, swapped}), "end+M'");
  t.name(t.boolOp(kGeq, {t.startCur, delayedSwapped}), "stepSwapped");
  // The delay inside a scalar sum.
  const PNode scaled = t.name(t.scalarSum(0, {t.endPrev, direct}, {1, 1}), "end+1M");
  t.name(t.boolOp(kLt, {scaled, t.startCur}), "stepScalar");
  const std::string ab = "0=L 3=i-1 4=i 5=L[i-1] 6=L[i] 7=I[L[i-1]] 8=I[L[i]] 9=end 10=start";
  // Slot 11 holds the delayed end, 18 the transition and 19 the table read; the last two coincide
  // as nothing scales or shifts the read. For stepSwapped, slots 20 and 21 do not follow the order
  // of the indices, which shows in the read node alone.
  EXPECT_EQ(t.matchesOf(precedence),
            (Texts{"step: " + ab + " 11=end+M 15=step 18=M[a][b] 19=M[a][b] 20=L[i-1] 21=L[i]",
                   "stepSwapped: " + ab + " 11=end+M' 15=stepSwapped 18=M[b][a] 19=M[b][a] 20=L[i-1] 21=L[i]",
                   "stepScalar: " + ab + " 11=end+1M 15=stepScalar 18=M[a][b] 19=M[a][b] 20=L[i-1] 21=L[i]"}));
}

TEST(SSequencePatternsTest, ConstantDelayInASumIsThePlainForm) {
  Loop t;
  const ListIntervalPatterns p = makeListIntervalPatterns();
  const PAndPattern precedence = makeSequencePrecedencePattern(p, PAndPattern(typeIntConstant));
  // The 4 is an operand of its own here, not the value of the sum. It is taken as the delay term,
  // and since typeIntConstant captures nothing, the transition slots stay empty.
  const PNode withConstant = t.name(t.sum(0, {t.endPrev, t.name(t.constant(4), "4")}), "end+(4)");
  t.name(t.boolOp(kLeq, {withConstant, t.startCur}), "step");
  EXPECT_EQ(t.matchesOf(precedence),
            (Texts{"step: 0=L 3=i-1 4=i 5=L[i-1] 6=L[i] 7=I[L[i-1]] 8=I[L[i]] 9=end 10=start 11=end+(4) 15=step"}));
}

// The whole loop and(range(c, u), i => step), with the step a
// precedence with a constant delay.
TEST(SSequencePatternsTest, TheLoopBindsOneListThroughout) {
  Loop t;
  const ListIntervalPatterns p = makeListIntervalPatterns();
  const PAndPattern step = makeSequencePrecedencePattern(p, PAndPattern(typeIntConstant));
  // The loop pattern is put together from the parts tested above. They share slot 0, so the list
  // counted in the range and the list read in the step must be one node.
  const PAndPattern range(typeRange, PChildrenPattern(p.lowerConstant, p.upperBound));
  const PAndPattern loop(typeFunAnd,
                         PChildrenPattern(range, PAndPattern(typeFunction, PChildrenPattern(p.iterator, step))));
  const PNode one = t.name(t.constant(1), "1");
  const PNode body = t.name(t.boolOp(kLeq, {t.name(t.sum(3, {t.endPrev}), "end+3"), t.startCur}), "step");
  // One function node serves the three loops below, so they differ in their ranges alone.
  const PNode function = t.boolOp(kFunction, {t.arg, body});
  t.name(t.boolOp(kFunAnd, {t.op(kRange, {one, t.count}), function}), "loop");
  // The same body, looping over the count of another list.
  const PNode other = t.dag.addNode(kList, subvalue::kInt);
  // The range puts the other list in slot 0 and the body asks for L there, so the match must fail.
  // The root has no name; if it matched, its reference text would be added to the result.
  t.boolOp(kFunAnd, {t.op(kRange, {one, t.op(kCount, {other})}), function});
  // The lower end is read, not judged, here: range(0, count(L)) matches.
  const PNode zero = t.name(t.constant(0), "0");
  // Starting at 0 would make the first step read L[-1]. The pattern accepts this and leaves the
  // constant in slot 1, where a reader of the match has to check it.
  t.name(t.boolOp(kFunAnd, {t.op(kRange, {zero, t.count}), function}), "loop0");
  const std::string rest = "2=count 3=i-1 4=i 5=L[i-1] 6=L[i] 7=I[L[i-1]] 8=I[L[i]] 9=end 10=start 11=end+3 15=step";
  EXPECT_EQ(t.matchesOf(loop), (Texts{"loop: 0=L 1=1 " + rest, "loop0: 0=L 1=0 " + rest}));
}

// --- Transitions ---

TEST(SSequencePatternsTest, TransitionByElementTypesOrDirectly) {
  Loop t;
  const ListPositionPatterns p = makeListPositionPatterns();
  const ListElementPairPatterns pair = makeListElementPairPatterns(p, false);
  const PAndPattern transition = makeSequenceTransitionPattern(pair);
  const PNode m = t.matrix();
  // Maps an element to its type: elements 1 and 2 share type 1, so M[T[a]][T[b]] gives them the
  // same row and column.
  const PNode types = t.constArray({0, 1, 1});
  const PNode typePrev = t.name(t.op(kAt, {types, t.prev}), "T[a]");
  const PNode typeCur = t.name(t.op(kAt, {types, t.cur}), "T[b]");
  const PNode byTypes = t.name(t.op(kAt, {m, typePrev, typeCur}), "M[T[a]][T[b]]");
  // The factor is the coefficient and the offset is the sum's value: a table entry of 3 becomes 2
  // * 3 + 5 = 11. In this form slot 18 holds the scaled sum and slot 23 the bare read.
  t.name(t.scalarSum(5, {byTypes}, {2}), "2M+5");
  const PNode row = t.constArray({4, 5, 6});
  t.name(t.op(kAt, {row, t.cur}), "R[b]");
  t.name(t.op(kAt, {m, t.prev, t.cur}), "M[a][b]");
  t.name(t.op(kAt, {m, t.prev, typeCur}), "M[a][T[b]]");
  const Texts found = t.matchesOf(transition);
  // A read by one element binds slot 20 even when that element is L[i], as for T[b] and R[b].
  // Slots 16 and 17 are filled when both indices are types; the mixed M[a][T[b]] counts as a
  // direct read, with slot 19 set and the element below the type still found for slot 21.
  EXPECT_EQ(found, (Texts{
                       "T[a]: 0=L 18=T[a] 19=T[a] 20=L[i-1]",
                       "T[b]: 0=L 18=T[b] 19=T[b] 20=L[i]",
                       "M[T[a]][T[b]]: 0=L 16=T[a] 17=T[b] 18=M[T[a]][T[b]] 20=L[i-1] 21=L[i] 22=M[T[a]][T[b]] "
                       "23=M[T[a]][T[b]] 24=T[a] 25=T[b]",
                       "2M+5: 0=L 16=T[a] 17=T[b] 18=2M+5 20=L[i-1] 21=L[i] 22=2M+5 23=M[T[a]][T[b]] 24=T[a] 25=T[b]",
                       "R[b]: 0=L 18=R[b] 19=R[b] 20=L[i]",
                       "M[a][b]: 0=L 18=M[a][b] 19=M[a][b] 20=L[i-1] 21=L[i]",
                       "M[a][T[b]]: 0=L 18=M[a][T[b]] 19=M[a][T[b]] 20=L[i-1] 21=L[i]",
                   }));
}

// The flag decides whether a pair element also fills its position and element slots. Without it,
// just the list and slot 20 or 21 are bound, and both patterns accept either element.
TEST(SSequencePatternsTest, ElementPairsWithOrWithoutIndices) {
  Loop t;
  const ListPositionPatterns p = makeListPositionPatterns();
  const ListElementPairPatterns plain = makeListElementPairPatterns(p, false);
  const ListElementPairPatterns indexed = makeListElementPairPatterns(p, true);
  EXPECT_EQ(t.matchesOf(plain.first), (Texts{"L[i-1]: 0=L 20=L[i-1]", "L[i]: 0=L 20=L[i]"}));
  EXPECT_EQ(t.matchesOf(plain.second), (Texts{"L[i-1]: 0=L 21=L[i-1]", "L[i]: 0=L 21=L[i]"}));
  EXPECT_EQ(t.matchesOf(indexed.first), (Texts{
                 "L[i-1]: 0=L 3=i-1 5=L[i-1] 20=L[i-1]",
                 "L[i]: 0=L 3=i 5=L[i] 20=L[i]"}));
  EXPECT_EQ(t.matchesOf(indexed.second), (Texts{
                 "L[i-1]: 0=L 4=i-1 6=L[i-1] 21=L[i-1]",
                 "L[i]: 0=L 4=i 6=L[i] 21=L[i]"}));
}

// --- Same interval ---

TEST(SSequencePatternsTest, SameIntervalWithAndWithoutTheElementEquality) {
  Loop t;
  const ListIntervalPatterns p = makeListIntervalPatterns();
  const ListElementPairPatterns pair = makeListElementPairPatterns(p, false);
  const POrPattern same = makeSameIntervalPattern(p, pair);
  // The equalities compare starts (S), ends (N), lengths (G), list elements (Q) and whole
  // intervals (I). The one on ends is written with the current element first, to show that the
  // sides may be exchanged.
  const PNode s1 = t.op(kStart, {t.intervalPrev});
  const PNode n1 = t.endPrev;
  const PNode g1 = t.op(kLength, {t.intervalPrev});
  const PNode s2 = t.startCur;
  const PNode n2 = t.op(kEnd, {t.intervalCur});
  const PNode g2 = t.op(kLength, {t.intervalCur});
  const PNode eqS = t.boolOp(kEq, {s1, s2});
  const PNode eqN = t.boolOp(kEq, {n2, n1});
  const PNode eqG = t.boolOp(kEq, {g1, g2});
  const PNode eqQ = t.boolOp(kEq, {t.prev, t.cur});
  const PNode eqI = t.boolOp(kIntervalEq, {t.intervalPrev, t.intervalCur});
  // Two of start, end and length fix the third, so two equalities are enough to make the intervals
  // equal. Equal starts alone leave the end open and are refused; so is the conjunction of the
  // three, which goes beyond the accepted forms.
  t.name(t.boolOp(kAnd, {eqS, eqN, eqQ}), "S,N,Q");
  t.name(t.boolOp(kAnd, {eqQ, eqG, eqS}), "Q,G,S");
  t.name(t.boolOp(kAnd, {eqI, eqQ}), "I,Q");
  t.name(t.boolOp(kAnd, {eqG, eqN}), "G,N");
  t.name(t.boolOp(kAnd, {eqS, eqN, eqG}), "S,N,G");
  t.name(t.boolOp(kAnd, {eqS}), "S");
  const std::string ab = "0=L 3=i-1 4=i 5=L[i-1] 6=L[i] 7=I[L[i-1]] 8=I[L[i]]";
  // The type restricts the roots to conjunctions. Slots 20, 21 and 29 are bound when the element
  // equality is present, so their absence for "G,N" tells the two variants apart.
  const Texts found = t.matchesOf(PAndPattern(typeAnd, same));
  EXPECT_EQ(found, (Texts{
                 "S,N,Q: " + ab + " 20=L[i-1] 21=L[i] 29=S,N,Q",
                 "Q,G,S: " + ab + " 20=L[i-1] 21=L[i] 29=Q,G,S",
                          "I,Q: " + ab + " 20=L[i-1] 21=L[i] 29=I,Q", "G,N: " + ab}));
}

// --- Gap sums ---

TEST(SSequencePatternsTest, GapSumAgainstAConstantOrTheDelay) {
  Loop t;
  const ListIntervalPatterns p = makeListIntervalPatterns();
  const PAndPattern gap = makeGapSumPattern(p, PAndPattern(neverMatchingPattern()));
  const PNode range = t.op(kRange, {t.endPrev, t.startCur});
  const PNode zero = t.constant(0);
  const PNode breaks = t.dag.addNode(kCompactArray, subvalue::kInt);
  // The summed arrays must not go below 0, so [0, 1] is accepted and [-1, 1] is refused.
  breaks.setBounds({0, 1});
  const PNode negative = t.dag.addNode(kCompactArray, subvalue::kInt);
  negative.setBounds({-1, 1});
  const PNode gapSum = t.name(t.op(kCompactArraySum, {range, zero, breaks}), "gap");
  const PNode gapTwo = t.name(t.op(kCompactArraySum, {range, zero, breaks, breaks}), "gap2");
  const PNode badGap = t.op(kCompactArraySum, {range, zero, negative});
  // The second operand of the sum has to be the constant 0; a start value of 1 is refused.
  const PNode offsetGap = t.op(kCompactArraySum, {range, t.constant(1), breaks});
  const PNode two = t.name(t.constant(2), "2");
  const PNode half = t.name(t.constant(2.5, subvalue::kFloat), "2.5");
  t.name(t.boolOp(kGeq, {gapSum, two}), "gap>=2");
  // The threshold may be fractional, and several arrays may be summed. For an integer sum, being
  // above 2.5 means at least 3.
  t.name(t.boolOp(kLt, {half, gapTwo}), "2.5<gap2");
  t.name(t.boolOp(kLeq, {two, gapSum}), "2<=gap");
  // These three comparisons must not match: an array with negative values, a nonzero start value,
  // and a gap bounded from above instead of from below.
  t.boolOp(kGeq, {badGap, two});
  t.boolOp(kGeq, {offsetGap, two});
  t.boolOp(kLeq, {gapSum, two});
  const std::string ab = "0=L 3=i-1 4=i 5=L[i-1] 6=L[i] 7=I[L[i-1]] 8=I[L[i]]";
  // The interval chains are bound but the boundary slots 9 and 10 are not, although the range runs
  // from an end to a start. Slot 26 is the sum, 27 the threshold and 28 the comparison.
  EXPECT_EQ(t.matchesOf(gap), (Texts{
                 "gap>=2: " + ab + " 26=gap 27=2 28=gap>=2",
                 "2.5<gap2: " + ab + " 26=gap2 27=2.5 28=2.5<gap2",
                                     "2<=gap: " + ab + " 26=gap 27=2 28=2<=gap"}));
}

}  // namespace s_sequence_patterns_test
}  // namespace vorlan
