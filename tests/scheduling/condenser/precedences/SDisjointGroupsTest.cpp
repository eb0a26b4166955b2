/*
 * Checks how a loop over neighbouring values of a list turns into a disjunctive scheduling
 * constraint, at three levels. The first tests fill a condenser by hand and call
 * condenseListSequence or addDisjointNode directly, then look at the resulting node, its sequence
 * entry and the interned tables its indices point into. GapLoop builds a whole graph so that the
 * detection passes have to find the pattern themselves, and the build tests hand a condenser to a
 * SchedulingTranslator and inspect the engine model. The last tests close a complete model through
 * closeLoopModel and compare the traced node names and the engine's transitions with expected
 * values. Throughout, an index of -1 in a node means that it has no such table.
 */
#include "scheduling/condenser/precedences/SDisjointGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConstantMatrix.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "scheduling/SchedulingEnvironment.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArray.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerMatrixSumExpr.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace sdisjoint_groups_test {

using Literal = SCondenser::Literal;

// The size goes into both the data set and the domain, and the tests here use the values 0 to n -
// 1 with it. The casts are to references, so a node whose data set or domain has another type
// throws std::bad_cast rather than yielding a null pointer.
PNode listNode(PDag& dag, std::int64_t n) {
  const PNode c = dag.addNode(kind::kList, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
  return c;
}

IntervalDomain& intervalDomain(PNode n) { return dynamic_cast<IntervalDomain&>(*n.domain()); }

// An interval decision: always present, always absent, or optional.
enum class Presence { Always, Never, Optional };

// Optional is the case where neither call is made: the fresh domain stays undecided between
// present and absent.
PNode intervalNode(PDag& dag, Presence p) {
  const PNode n = dag.addNode(kind::kInterval, subvalue::kInt);
  if (p == Presence::Always) intervalDomain(n).requirePresent(n);
  if (p == Presence::Never) intervalDomain(n).requireAbsent(n);
  return n;
}

// A 1 x 1 matrix stands for one delay shared by every pair of values. The hash is computed after
// the entry is written, so a change to the rows later on would need another computeHash().
ConstantMatrix singleValue(std::int64_t v) {
  ConstantMatrix m(1);
  m.rows[0][0] = v;
  m.computeHash();
  return m;
}

// The assignment replaces the rows the constructor made, so the column counts come from the
// argument alone. As in singleValue, the hash has to follow the last write.
ConstantMatrix fullMatrix(const std::vector<std::vector<std::int64_t>>& rows) {
  ConstantMatrix m(rows.size());
  m.rows = rows;
  m.computeHash();
  return m;
}

// A list of three values over three always-present intervals and a loop
// root, with an empty condenser over them.
struct Sequence3 {
  // The graph is declared before the condenser built on it. Members are destroyed in reverse
  // order, so the condenser goes first and the graph outlives it.
  PDag dag;
  PNode list;
  std::vector<PNode> intervals;
  PNode root;
  std::unique_ptr<SCondenser> condenser;

  // The number of presences sets the size of the list, so interval v always belongs to list value
  // v. Passing Optional at a position gives a value whose interval may be absent, which is what
  // the refusal test needs.
  explicit Sequence3(std::vector<Presence> presences = {Presence::Always, Presence::Always, Presence::Always}) {
    list = listNode(dag, static_cast<std::int64_t>(presences.size()));
    for (const Presence p : presences) intervals.push_back(intervalNode(dag, p));
    root = dag.addNode(kind::kFunAnd, subvalue::kBool);
    condenser = std::make_unique<SCondenser>(dag, SCondenser::RunSettings{});
    condenser->createListVar(list);
  }

  // Groups, group form and gap array keep their defaults; a test that wants them sets them on the
  // returned object. The nodes are handles into this fixture's graph, so the result is to be used
  // while the fixture lives.
  SListSequence sequence(ConstantMatrix transitions) const {
    SListSequence s;
    s.root = root;
    s.list = list;
    s.intervals = intervals;
    s.transitions = std::move(transitions);
    return s;
  }
};

// --- The two node classes ---

TEST(SDisjointGroupsTest, DisjointNodeNamesKindAndUsedNodes) {
  Sequence3 s;
  // A key made of interval, list and value names the membership copy of the interval, a different
  // variable from the plain one under VarKey(interval).
  const std::uint32_t a = s.condenser->intervalVarOf(SCondenser::VarKey(s.intervals[0], s.list, 0));
  const std::uint32_t b = s.condenser->intervalVarOf(SCondenser::VarKey(s.intervals[1], s.list, 1));
  // The shared absent variable has no model node and is left out.
  const std::uint32_t entry = s.condenser->addSequence(s.list, {a, 0, b});
  struct Case {
    std::uint8_t groupForm;
    std::int32_t groups;
    const char* name;
  };
  // The name follows the group table and not the group form: {1, -1} is still "disjoint", while
  // {0, 3} is "disjointGroup".
  const Case cases[] = {{0, -1, "disjoint"}, {1, -1, "disjoint"}, {1, 0, "disjointGroup"}, {0, 3, "disjointGroup"}};
  for (const Case& c : cases) {
    const std::size_t before = s.condenser->cpNodes.size();
    // The indices 2, 5 and c.groups are stored as given, although this test interned no table;
    // whether they resolve matters only when the node is built. The reference stays valid when
    // more nodes are added, because cpNodes holds owning pointers and growth moves the pointers,
    // not the nodes.
    CPNodeDisjointCt& node = addDisjointNode(*s.condenser, c.groupForm, entry, 2, 5, c.groups);
    ASSERT_EQ(s.condenser->cpNodes.size(), before + 1);
    EXPECT_EQ(s.condenser->cpNodes.back().get(), &node);
    EXPECT_EQ(node.kind(), 9);
    EXPECT_EQ(node.toString(*s.condenser), c.name);
    EXPECT_EQ(node.groupForm, c.groupForm);
    EXPECT_EQ(node.entry, entry);
    EXPECT_EQ(node.matrix, 2);
    EXPECT_EQ(node.function, 5);
    EXPECT_EQ(node.groups, c.groups);
    EXPECT_FALSE(node.skip());
    EXPECT_TRUE(node.defined.empty());
    // The order is part of the expectation: first the intervals in sequence order, then the list.
    EXPECT_EQ(node.read, (std::vector<PNode>{s.intervals[0], s.intervals[1], s.list}));
  }
}

TEST(SDisjointGroupsTest, MatrixSumNodeDefinesTheRootAndReadsTheList) {
  Sequence3 s;
  const CPNodeMatrixSumListExpr node(4, s.root, s.list);
  EXPECT_EQ(node.kind(), 0);
  EXPECT_EQ(node.toString(*s.condenser), "sum");
  EXPECT_EQ(node.matrix, 4);
  EXPECT_EQ(node.defined, std::vector<PNode>{s.root});
  EXPECT_EQ(node.read, std::vector<PNode>{s.list});
  // Null nodes are dropped from both lists instead of being stored as null entries.
  const CPNodeMatrixSumListExpr empty(-1, PNode(), PNode());
  EXPECT_TRUE(empty.defined.empty());
  EXPECT_TRUE(empty.read.empty());
}

// --- Values against the presence of their intervals ---

TEST(SDisjointGroupsTest, ValueInDomainFollowsPresenceAndMembership) {
  PDag dag;
  const PNode list = listNode(dag, 4);
  // Value 3 can no longer be in the list, which gives the "value excluded" cases below.
  dynamic_cast<DecisionCollectionDomain&>(*list.domain()).addOut(list, 3);
  const PNode sure = intervalNode(dag, Presence::Always);
  const PNode gone = intervalNode(dag, Presence::Never);
  const PNode tied = intervalNode(dag, Presence::Optional);
  const PNode loose = intervalNode(dag, Presence::Optional);
  SCondenser cond;
  const std::uint32_t rSure = cond.intervalVarOf(SCondenser::VarKey(sure));
  const std::uint32_t rGone = cond.intervalVarOf(SCondenser::VarKey(gone));
  const std::uint32_t rTied = cond.intervalVarOf(SCondenser::VarKey(tied));
  const std::uint32_t rLoose = cond.intervalVarOf(SCondenser::VarKey(loose));
  // Holding 1 implies that `tied` is present; nothing is known of `loose`.
  cond.logNet.addImplication(true, Literal(list, 1), false, true, Literal(tied, -1));
  // These two literals are put into the net without any implication between them. The cases on
  // `loose` and on value 2 thus test a missing relation between known literals, not just unknown
  // ones.
  cond.logNet.addLiteral(Literal(loose, -1));
  cond.logNet.addLiteral(Literal(list, 2));
  // The implications are queried below through valueInDomain, so the net is solved first.
  ASSERT_TRUE(cond.logNet.solve());
  struct Case {
    const char* name;
    std::int64_t value;
    std::uint32_t var;
    bool expected;
  };
  // The answer is true on any of three grounds: the interval cannot be absent, the value cannot be
  // in the list, or holding the value implies presence. Value 1 passes with `tied` through the
  // implication, while value 2 with the same interval fails, since the implication speaks of 1
  // alone. The wide value is shifted from an int64 because shifting a 32-bit int by 40 is
  // undefined.
  const Case cases[] = {
      {"never absent", 0, rSure, true},
      {"always absent, value possible", 0, rGone, false},
      {"always absent, value excluded", 3, rGone, true},
      {"the absent variable, value excluded", 3, 0, true},
      {"membership implies presence", 1, rTied, true},
      {"membership of another value", 2, rTied, false},
      {"no relation", 2, rLoose, false},
      {"optional, value excluded", 3, rLoose, true},
      {"a value beyond 32 bits", std::int64_t{1} << 40, rLoose, false},
  };
  for (const Case& c : cases) EXPECT_EQ(cond.valueInDomain(list, c.value, c.var), c.expected) << c.name;
}

// --- Condensing a read sequence ---

TEST(SDisjointGroupsTest, ASequenceWithoutTransitionGivesOneDisjointNode) {
  Sequence3 s;
  SCondenser& c = *s.condenser;
  // The returned pointer does not own the node; the condenser's cpNodes does, as the comparison
  // below shows. A null result means that the sequence was not condensed.
  CPNodeDisjointCt* node = condenseListSequence(c, s.sequence(singleValue(0)));
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(c.cpNodes.size(), 1u);
  EXPECT_EQ(c.cpNodes[0].get(), node);
  EXPECT_EQ(node->toString(c), "disjoint");
  EXPECT_EQ(node->groupForm, 0);
  // The single zero delay adds nothing to plain non-overlap, so the node carries no matrix and the
  // matrix table stays empty.
  EXPECT_EQ(node->matrix, -1);
  EXPECT_EQ(node->function, -1);
  EXPECT_EQ(node->groups, -1);
  EXPECT_TRUE(c.isCondensed(s.root));
  EXPECT_EQ(c.matrices().size(), 0u);
  // The sequence holds the membership copy of every value's interval, in
  // value order, each marked as linked by the node and counted as present.
  ASSERT_EQ(c.sequences().size(), 1u);
  EXPECT_EQ(node->entry, 0u);
  const SSequenceEntry& entry = c.sequences()[0];
  EXPECT_EQ(entry.node, s.list);
  ASSERT_EQ(entry.intervals.size(), 3u);
  for (std::int32_t v = 0; v < 3; ++v) {
    const std::uint32_t copy = entry.intervals[static_cast<std::size_t>(v)];
    // findIntervalVar looks the key up after the fact, so a match proves that the copy was
    // registered under interval, list and value. The next check shows that the plain variable of
    // the interval exists beside it.
    EXPECT_EQ(copy, c.findIntervalVar(SCondenser::VarKey(s.intervals[static_cast<std::size_t>(v)], s.list, v)));
    EXPECT_TRUE(c.hasIntervalVar(SCondenser::VarKey(s.intervals[static_cast<std::size_t>(v)])));
    // The flags are compared for equality, not masked, so an extra flag on a copy also fails the
    // test.
    EXPECT_EQ(c.intervalVars[copy].flags, SCondenser::kMembershipExpressed | SCondenser::kNodePresent) << v;
  }
  EXPECT_EQ(node->read, (std::vector<PNode>{s.intervals[0], s.intervals[1], s.intervals[2], s.list}));
}

TEST(SDisjointGroupsTest, TransitionsAreInternedUnlessTheyAreASingleZero) {
  struct Case {
    const char* name;
    ConstantMatrix matrix;
    bool interned;
  };
  const Case cases[] = {
      {"single zero", singleValue(0), false},
      {"constant delay 3", singleValue(3), true},
      {"full matrix", fullMatrix({{0, 1, 2}, {1, 0, 3}, {2, 3, 0}}), true},
      // A full matrix whose first entry is 0 is not a single row.
      {"zero first row of a full matrix", fullMatrix({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), true},
  };
  for (const Case& k : cases) {
    // Each case gets its own condenser, so the first interned matrix has index 0 and the table
    // size shows exactly what this one call added.
    Sequence3 s;
    CPNodeDisjointCt* node = condenseListSequence(*s.condenser, s.sequence(k.matrix));
    ASSERT_NE(node, nullptr) << k.name;
    if (!k.interned) {
      EXPECT_EQ(node->matrix, -1) << k.name;
      EXPECT_EQ(s.condenser->matrices().size(), 0u) << k.name;
      continue;
    }
    ASSERT_EQ(node->matrix, 0) << k.name;
    ASSERT_EQ(s.condenser->matrices().size(), 1u) << k.name;
    EXPECT_EQ(s.condenser->matrices()[0].rows, k.matrix.rows) << k.name;
  }
}

TEST(SDisjointGroupsTest, AnOptionalIntervalNotTiedToItsValueIsNotCondensed) {
  // Value 1 is the weak spot: its interval may be absent, and nothing yet says that the list
  // holding 1 makes it present.
  Sequence3 s({Presence::Always, Presence::Optional, Presence::Always});
  SCondenser& c = *s.condenser;
  EXPECT_EQ(condenseListSequence(c, s.sequence(singleValue(0))), nullptr);
  EXPECT_TRUE(c.cpNodes.empty());
  EXPECT_TRUE(c.sequences().empty());
  EXPECT_FALSE(c.isCondensed(s.root));
  // The plain variables stay; no membership copy was made.
  for (const PNode i : s.intervals) EXPECT_TRUE(c.hasIntervalVar(SCondenser::VarKey(i)));
  // Interval 0 would pass the presence check on its own, yet it has no copy either. The refusal
  // caused by interval 1 therefore leaves no half-made sequence behind, and the root stays free
  // for another treatment.
  EXPECT_FALSE(c.hasIntervalVar(SCondenser::VarKey(s.intervals[0], s.list, 0)));

  // Once holding 1 implies the presence, the sequence condenses.
  Sequence3 t({Presence::Always, Presence::Optional, Presence::Always});
  // This is the relation that valueInDomain looks for: membership of value 1 implies presence of
  // interval 1. It is added and solved before condensing, since the check reads the solved net.
  t.condenser->logNet.addImplication(true, Literal(t.list, 1), false, true, Literal(t.intervals[1], -1));
  ASSERT_TRUE(t.condenser->logNet.solve());
  EXPECT_NE(condenseListSequence(*t.condenser, t.sequence(singleValue(0))), nullptr);
  EXPECT_TRUE(t.condenser->isCondensed(t.root));
}

TEST(SDisjointGroupsTest, GroupsAreInternedAndNameTheNode) {
  Sequence3 s;
  SListSequence seq = s.sequence(singleValue(2));
  // One group per list value: values 0 and 2 share group 0, value 1 is alone in group 1.
  seq.groups = {0, 1, 0};
  seq.groupForm = 1;
  CPNodeDisjointCt* node = condenseListSequence(*s.condenser, seq);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->toString(*s.condenser), "disjointGroup");
  EXPECT_EQ(node->groupForm, 1);
  // Group arrays and matrices are interned in separate tables, so both the group index here and
  // the matrix index below can be 0.
  ASSERT_EQ(node->groups, 0);
  EXPECT_EQ(s.condenser->intArrays()[0].values, (std::vector<std::int64_t>{0, 1, 0}));
  EXPECT_EQ(node->matrix, 0);
}

// A gap array: its step-shaped content [0, 1, 1, 0] over positions 0..3.
PNode gapArray(PDag& dag, const std::vector<double>& values) {
  const PNode a = dag.addNode(kind::kConstArray, subvalue::kInt);
  // Starting from front() requires at least one value. The loop then widens to the tightest
  // bounds: {0, 2, 1, 0, 1, 1, 1, 1} ends with lo = 0 and hi = 2, which is outside 0/1.
  double lo = values.front();
  double hi = values.front();
  for (const double v : values) {
    a.addCoefficient(v);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  a.setBounds({lo, hi});
  return a;
}

TEST(SDisjointGroupsTest, AGapArrayGivesTheFunctionOnlyWithTransitions) {
  struct Case {
    const char* name;
    std::vector<double> values;
    ConstantMatrix matrix;
    bool condensed;
    bool function;
  };
  // The second case shows that an array without a transition does not block the sequence: it is
  // condensed with function -1. The third differs from the first in a single entry, 2 in place of
  // 1, and that alone makes condensing fail.
  const Case cases[] = {
      {"0/1 array with a delay", {0, 1, 1, 0, 1, 1, 1, 1}, singleValue(2), true, true},
      {"0/1 array without transition", {0, 1, 1, 0, 1, 1, 1, 1}, singleValue(0), true, false},
      {"array beyond 0/1", {0, 2, 1, 0, 1, 1, 1, 1}, singleValue(2), false, false},
  };
  for (const Case& k : cases) {
    Sequence3 s;
    SCondenser& c = *s.condenser;
    SListSequence seq = s.sequence(k.matrix);
    seq.gapArray = gapArray(s.dag, k.values);
    // Every interval lies within the array's positions.
    for (const PNode i : s.intervals) {
      // The arrays hold eight values, at positions 0 to 7. Starts stay at 6 or below, and an end
      // of 8, just past the last position, is still accepted.
      intervalDomain(i).restrictStart(i, {0, 6});
      intervalDomain(i).restrictEnd(i, {1, 8});
    }
    CPNodeDisjointCt* node = condenseListSequence(c, seq);
    ASSERT_EQ(node != nullptr, k.condensed) << k.name;
    if (node == nullptr) continue;
    if (k.function) {
      ASSERT_GE(node->function, 0) << k.name;
      // The function index is the one memoised for the array node, so asking for the same node
      // again returns it instead of making a second compact array.
      EXPECT_EQ(c.memoisedCompactArray(seq.gapArray), node->function) << k.name;
    } else {
      EXPECT_EQ(node->function, -1) << k.name;
    }
  }
}

TEST(SDisjointGroupsTest, ACopyOutsideTheGapArrayStopsTheSequence) {
  // Both runs let the ends reach 10, past the five entries of the array, so the outcome turns on
  // the starts alone: up to 3 they lie inside the array, up to 9 they do not.
  for (const bool outside : {false, true}) {
    PDag dag;
    const PNode list = listNode(dag, 2);
    const PNode a = intervalNode(dag, Presence::Always);
    const PNode b = intervalNode(dag, Presence::Always);
    const PNode root = dag.addNode(kind::kFunAnd, subvalue::kBool);
    // The intervals' own ranges, which their copies inherit.
    for (const PNode i : {a, b}) {
      intervalDomain(i).restrictStart(i, {0, outside ? 9.0 : 3.0});
      intervalDomain(i).restrictEnd(i, {1, 10});
    }
    SCondenser c(dag, SCondenser::RunSettings{});
    SListSequence seq;
    seq.root = root;
    seq.list = list;
    seq.intervals = {a, b};
    seq.transitions = singleValue(1);
    seq.gapArray = gapArray(dag, {1, 1, 1, 1, 1});
    EXPECT_EQ(condenseListSequence(c, seq) != nullptr, !outside) << outside;
    EXPECT_EQ(c.isCondensed(root), !outside) << outside;
  }
}

// --- The gap form on a hand-built graph ---

// and(range(1, count(L)), i => and(end(I[L[i - 1]]) + 2 <= start(I[L[i]]),
// compact_array_sum(range(end(I[L[i - 1]]), start(I[L[i]])), 0, B) >= k))
// over three always-present intervals starting by startMax: the time between two
// neighbours holds at least k working units of B.
struct GapLoop {
  PDag dag;
  PNode list, breaks, root;
  std::vector<PNode> items;

  // Operands are added in the order given, and that order is what the detection passes meet when
  // they match the loop.
  PNode op(NodeKind k, const std::vector<PNode>& operands, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  // The value and the bounds are set separately, so both must name the same number for the node to
  // be a consistent constant.
  PNode constant(double v) {
    const PNode n = dag.addNode(kind::kConstant, subvalue::kInt);
    dag.setValue(n.index, v);
    n.setBounds({v, v});
    return n;
  }

  // With `batches`, the body becomes or(that and, and(start(I[L[i - 1]]) ==
  // start(I[L[i]]), end(I[L[i - 1]]) == end(I[L[i]]))).
  GapLoop(NodeKind comparison, double threshold, const std::vector<std::int64_t>& working, double startMax,
          bool batches) {
    list = listNode(dag, 3);
    for (int k = 0; k < 3; ++k) {
      const PNode a = intervalNode(dag, Presence::Always);
      // With startMax = 7 the ends go up to 10, which fits the eleven entries of the arrays used
      // below. With startMax = 12 the starts themselves run past them.
      intervalDomain(a).restrictStart(a, {0, startMax});
      intervalDomain(a).restrictEnd(a, {1, startMax + 3});
      items.push_back(a);
    }
    const PNode intervals = op(kind::kIntervalArray, items);
    const PNode arg = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode previousIndex = op(kind::kSum, {arg});
    // A sum node carries its constant term as its own value, so one operand and the value -1 read
    // as i - 1. The delay of 2 further down is written the same way.
    dag.setValue(previousIndex.index, -1);
    const PNode intervalPrevious = op(kind::kAtInterval, {intervals, op(kind::kAt, {list, previousIndex})});
    const PNode intervalNext = op(kind::kAtInterval, {intervals, op(kind::kAt, {list, arg})});
    const PNode endPrevious = op(kind::kEnd, {intervalPrevious});
    const PNode startNext = op(kind::kStart, {intervalNext});
    const PNode delayed = op(kind::kSum, {endPrevious});
    dag.setValue(delayed.index, 2);
    const PNode precedence = op(kind::kLeq, {delayed, startNext}, subvalue::kBool);
    breaks = dag.addNode(kind::kCompactArray, subvalue::kInt);
    // The static_cast is unchecked. It relies on a compact array node of integer type holding a
    // data set of exactly this type.
    static_cast<CompactArrayDataSet<std::int64_t>&>(*breaks.dataSet()).array =
        CompactArray<std::int64_t>::fromValues(working);
    // Dereferencing both results requires a non-empty array. For {1, 2, 0, ...} the bounds become
    // {0, 2}, which shows an array that is not 0/1.
    const auto [lo, hi] = std::minmax_element(working.begin(), working.end());
    breaks.setBounds({static_cast<double>(*lo), static_cast<double>(*hi)});
    // The summed range runs from the previous end to the next start, using the same two nodes as
    // the precedence, so both conditions speak of the same gap.
    const PNode gapSum = op(kind::kCompactArraySum, {op(kind::kRange, {endPrevious, startNext}), constant(0), breaks});
    const PNode gap = op(comparison, {gapSum, constant(threshold)}, subvalue::kBool);
    // The gap condition comes before the precedence, the reverse of the formula above, so
    // detection has to find each part by its shape rather than by its position.
    PNode body = op(kind::kAnd, {gap, precedence}, subvalue::kBool);
    if (batches) {
      const PNode sameStart = op(kind::kEq, {op(kind::kStart, {intervalPrevious}), startNext}, subvalue::kBool);
      const PNode sameEnd = op(kind::kEq, {endPrevious, op(kind::kEnd, {intervalNext})}, subvalue::kBool);
      // Here the batch branch is the first operand of the or, whereas closeLoopModel puts it
      // second. There is also no group equality in it, which is why the condensed node has no
      // group table.
      body = op(kind::kOr, {op(kind::kAnd, {sameStart, sameEnd}, subvalue::kBool), body}, subvalue::kBool);
    }
    const PNode function = op(kind::kFunction, {arg, body}, subvalue::kBool);
    // Built by hand because constant() makes an integer node, while this lower bound is a boolean
    // constant 1.
    const PNode one = dag.addNode(kind::kConstant, subvalue::kBool);
    dag.setValue(one.index, 1);
    one.setBounds({1, 1});
    const PNode range = op(kind::kRange, {one, op(kind::kCount, {list})});
    root = op(kind::kFunAnd, {range, function}, subvalue::kBool);
    dag.addConstraint(root);
  }
};

TEST(SDisjointGroupsTest, AGapConditionSetsTheDelayAndTheFunction) {
  // The array holds eleven units, with pauses at positions 2, 6 and 7.
  const std::vector<std::int64_t> working{1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1};
  struct Case {
    const char* name;
    NodeKind comparison;
    double threshold;
    std::vector<std::int64_t> working;
    double startMax;
    std::int64_t delay;  // -1: not condensed
  };
  // Each position adds at most 1, so a gap holding k working units lasts at least k. A threshold
  // of 3 thus covers the fixed delay of 2 and becomes the delay itself, and "more than 3" over
  // integers means at least 4. A threshold of 1 does not cover the 2, so a single delay could not
  // express both conditions and the loop is left alone.
  const Case cases[] = {
      {"at least 3 working units", kind::kGeq, 3, working, 7, 3},
      {"more than 3 working units", kind::kGt, 3, working, 7, 4},
      {"a threshold below the delay", kind::kGeq, 1, working, 7, -1},
      {"an array beyond 0/1", kind::kGeq, 3, {1, 2, 0, 1, 1, 1, 0, 0, 1, 1, 1}, 7, -1},
      {"starts beyond the array", kind::kGeq, 3, working, 12, -1},
  };
  for (const bool batches : {false, true}) {
    SCOPED_TRACE(batches ? "batches" : "sequence");
    for (const Case& c : cases) {
      GapLoop g(c.comparison, c.threshold, c.working, c.startMax, batches);
      SCondenser condenser(g.dag, SCondenser::RunSettings{});
      // Each form is taken by its own pass only.
      condenser.detectListDisjoint();
      condenser.detectListDisjointGroups();
      if (batches) {
        condenser.detectListDisjointWithGapFunction();
      } else {
        condenser.detectListDisjointGroupsWithGapFunction();
      }
      EXPECT_TRUE(condenser.cpNodes.empty()) << c.name;
      if (batches) {
        condenser.detectListDisjointGroupsWithGapFunction();
      } else {
        condenser.detectListDisjointWithGapFunction();
      }
      if (c.delay < 0) {
        EXPECT_TRUE(condenser.cpNodes.empty()) << c.name;
        EXPECT_FALSE(condenser.isCondensed(g.root)) << c.name;
        continue;
      }
      ASSERT_EQ(condenser.cpNodes.size(), 1u) << c.name;
      const auto* node = dynamic_cast<const CPNodeDisjointCt*>(condenser.cpNodes[0].get());
      ASSERT_NE(node, nullptr) << c.name;
      // Batches without groups: the group form without a group table.
      EXPECT_EQ(node->toString(condenser), "disjoint") << c.name;
      EXPECT_EQ(node->groupForm, batches ? 1 : 0) << c.name;
      EXPECT_EQ(node->groups, -1) << c.name;
      EXPECT_TRUE(condenser.isCondensed(g.root)) << c.name;
      ASSERT_EQ(node->matrix, 0) << c.name;
      // The matrix is one row with one entry, the threshold-based delay; the 2 from the precedence
      // no longer appears.
      EXPECT_EQ(condenser.matrices()[0].rows, (std::vector<std::vector<std::int64_t>>{{c.delay}})) << c.name;
      EXPECT_EQ(node->function, condenser.memoisedCompactArray(g.breaks)) << c.name;
      EXPECT_GE(node->function, 0) << c.name;
      EXPECT_EQ(node->read, (std::vector<PNode>{g.items[0], g.items[1], g.items[2], g.list})) << c.name;
    }
  }
}

// --- Building the engine objects ---

TEST(SDisjointGroupsTest, BuildPostsOneDisjunctiveConstraintOverTheCopies) {
  for (const std::uint8_t groupForm : {0, 1}) {
    Sequence3 s;
    SCondenser& c = *s.condenser;
    SListSequence seq = s.sequence(singleValue(3));
    seq.groupForm = groupForm;
    // The group table is given only in the group form; its absence in the other round is what
    // leaves the constraint's groups null below.
    if (groupForm) seq.groups = {0, 0, 1};
    CPNodeDisjointCt* node = condenseListSequence(c, seq);
    ASSERT_NE(node, nullptr);
    std::unique_ptr<SModel> slot = std::make_unique<SModel>();
    // The translation builds the condensed constraints.
    SchedulingTranslator t(nullptr, c, slot, STranslatorSettings{});
    EXPECT_TRUE(t.succeeded);
    ASSERT_EQ(slot->disjoints.size(), groupForm ? 0u : 1u);
    ASSERT_EQ(slot->disjointGroups.size(), groupForm ? 1u : 0u);
    const auto* ct =
        static_cast<const SDisjointBaseCt*>(groupForm ? slot->disjointGroups.front() : slot->disjoints.front());
    // The engine intervals of the sequence's copies, the list and the matrix.
    std::vector<SIntervalVar*> expected;
    // The entry index leads from the node to its sequence, and the translator maps each copy to
    // its engine interval. Comparing whole vectors also checks the order by list value.
    for (const std::uint32_t copy : c.sequences()[node->entry].intervals) expected.push_back(t.intervalVarOf(copy));
    EXPECT_EQ(ct->intervals, expected);
    EXPECT_EQ(ct->list, t.listVarOf(s.list));
    EXPECT_NE(ct->list, nullptr);
    EXPECT_EQ(ct->matrix, t.engineMatrices()[0]);
    EXPECT_EQ(ct->groups != nullptr, groupForm == 1);
  }
}

// A node naming a constant the tables do not hold posts nothing: its
// build fails (and the translation counts it as lifted).
TEST(SDisjointGroupsTest, ABuildOverAMissingConstantFails) {
  struct Case {
    const char* name;
    std::int32_t matrix;
    std::int32_t function;
    std::int32_t groups;
  };
  // Each case has one index that points at nothing, since no table was filled, and -1 elsewhere,
  // so the failure can be put down to that one table.
  const Case cases[] = {{"matrix", 4, -1, -1}, {"function", -1, 2, -1}, {"groups", -1, -1, 7}};
  for (const Case& k : cases) {
    Sequence3 s;
    SCondenser& c = *s.condenser;
    std::vector<std::uint32_t> copies;
    for (std::int32_t v = 0; v < 3; ++v) {
      copies.push_back(c.intervalVarOf(SCondenser::VarKey(s.intervals[static_cast<std::size_t>(v)], s.list, v)));
    }
    CPNodeDisjointCt& node =
        addDisjointNode(c, k.groups == -1 ? 0 : 1, c.addSequence(s.list, copies), k.matrix, k.function, k.groups);
    std::unique_ptr<SModel> slot = std::make_unique<SModel>();
    SchedulingTranslator t(nullptr, c, slot, STranslatorSettings{});
    // The translator has already tried this node while being constructed; this second, direct call
    // exposes the return value. The empty model afterwards covers both attempts: a failed build
    // leaves no partly filled constraint.
    EXPECT_FALSE(node.build(t)) << k.name;
    EXPECT_TRUE(slot->disjoints.empty()) << k.name;
    EXPECT_TRUE(slot->disjointGroups.empty()) << k.name;
    // An index of -1 would mean "no matrix" and build as the constant zero, so the cases without a
    // matrix index use 3, which is just as absent from the table as 4.
    CPNodeMatrixSumListExpr sum(k.matrix == -1 ? 3 : k.matrix, s.root, s.list);
    EXPECT_FALSE(sum.build(t)) << k.name;
  }
}

TEST(SDisjointGroupsTest, AMatrixSumWithoutMatrixIsTheConstantZero) {
  Sequence3 s;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, *s.condenser, slot, STranslatorSettings{});
  CPNodeMatrixSumListExpr node(-1, s.root, s.list);
  ASSERT_TRUE(node.build(t));
  ASSERT_TRUE(t.hasNodeObject(s.root));
  // The comparison is by pointer: the root is bound to the model's own constant object for 0, not
  // to a separate variable fixed at 0.
  EXPECT_EQ(t.engineObjectOf(s.root), slot->getIntegerConstant(0));
  // A single row whose first value is 0 is no matrix.
  EXPECT_EQ(internTransitions(*s.condenser, singleValue(0)), -1);
}

TEST(SDisjointGroupsTest, AMatrixSumIsTheEngineSumOverTheList) {
  Sequence3 s;
  const ConstantMatrix matrix = fullMatrix({{0, 1, 2}, {1, 0, 3}, {2, 3, 0}});
  const std::int32_t index = internTransitions(*s.condenser, matrix);
  ASSERT_EQ(index, 0);
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, *s.condenser, slot, STranslatorSettings{});
  CPNodeMatrixSumListExpr node(index, s.root, s.list);
  ASSERT_TRUE(node.build(t));
  ASSERT_TRUE(t.hasNodeObject(s.root));
  const SIntegerMatrixSumExpr* sum = nullptr;
  // The constraint list mixes types, so the sum is picked out by dynamic_cast. The result stays
  // null if none was posted, which the assertion below reports.
  for (SConstraint* c : slot->constraints) {
    if (const auto* found = dynamic_cast<const SIntegerMatrixSumExpr*>(c)) sum = found;
  }
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->list, t.listVarOf(s.list));
  EXPECT_EQ(sum->matrix, t.engineMatrices()[0]);
  // The sum's result variable is registered as the engine object of the root, so anything that
  // refers to the root gets the sum.
  EXPECT_EQ(t.engineObjectOf(s.root), sum->resultVar());
}

}  // namespace sdisjoint_groups_test
}  // namespace vorlan

namespace vorlan {
namespace sdisjoint_groups_test {

// Collects the trace in one string over any number of writes. The text is taken by its length, so
// it need not end in a null character.
class GraphTraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override {
    received.append(text, static_cast<std::size_t>(length));
  }
  std::string received;
};

// A sequence loop over three jobs, written with the model's operators:
// and(range(lower, count(L)), i => end(A[L[i - 1]]) + delay <= start(A[L[i]])),
// with a transition matrix M[L[i - 1]][L[i]] as delay when `matrix`, or
// in batch form when `batches`: or(that precedence with the delay
// D[g[L[i - 1]]][g[L[i]]], and(start(A[L[i - 1]]) == start(A[L[i]]),
// end(A[L[i - 1]]) == end(A[L[i]]), g[L[i - 1]] == g[L[i]])). `sum` adds the
// objective sum(range(1, count(L)), i => M[L[i - 1]][L[i]]).
struct LoopModel {
  // The cases fill this struct by position, as in {"constant delay 3", 1, 3}. A new field
  // therefore belongs at the end; put in the middle, it would shift the meaning of the existing
  // initialisers without a compile error in many cases.
  const char* name;
  // At 1 the first pair is L[0], L[1]. At 0 the loop would also read L[-1], and at 2 it would skip
  // the first pair.
  std::int64_t lower = 1;
  std::int64_t delay = 0;
  bool optional = false;
  bool matrix = false;
  bool batches = false;
  bool sum = false;
  bool equality = false;  // == in place of <=
  // Read only when `sum` is set as well.
  bool typedSum = false;  // the sum reads D[g[L[i - 1]]][g[L[i]]]
  std::vector<std::vector<std::int64_t>> rows{{0, 2, 5}, {1, 0, 4}, {3, 6, 0}};  // M
};

// The condenser dump of the model closed with the scheduling engine, and
// the transitions of the first disjunctive constraint of its first engine
// model, between every two list values (empty without such a constraint
// or without a matrix).
struct Closed {
  std::string dump;
  std::vector<std::vector<std::int64_t>> transitions;
};

Closed closeLoopModel(const LoopModel& c) {
  // Both factories are scoped objects declared before the solver, so they are in force when
  // close() runs and are released after the solver is destroyed.
  ScopedPreprocessorFactory preprocessors([](BModel& model) { return std::make_unique<Preprocessor>(model); });
  ScopedEnvironmentFactory engine(Engine::Scheduling,
                                  [](BCorvane& s) { return std::make_unique<SchedulingEnvironment>(s); });
  BCorvane solver;
  GraphTraceSink sink;
  // The dump is collected as soon as close() returns, so the handler and the verbosity have to be
  // set before it.
  solver.traceContext().channel(TraceChannel::Scheduling).handler = &sink;
  solver.parameters().setInt("schedulingDetectionVerbosity", 3);
  BModel& m = solver.model();
  // Operands are written as nested calls in braces, which are evaluated from left to right, so the
  // expressions are created in the same order on each run.
  const auto expr = [&m](std::uint8_t o, std::initializer_list<std::uint32_t> ops) {
    const std::uint32_t e = m.createExpression(o);
    for (const std::uint32_t x : ops) m.addOperand(e, x);
    return e;
  };
  const auto table = [&m](const std::vector<std::vector<std::int64_t>>& rows) {
    const std::uint32_t t = m.createExpression(op::kArray);
    for (const std::vector<std::int64_t>& row : rows) {
      m.addOperand(t, m.createIntConstArray(row.data(), static_cast<std::uint32_t>(row.size())));
    }
    return t;
  };
  const std::int64_t lengths[] = {3, 2, 4};
  std::vector<std::uint32_t> jobs;
  for (const std::int64_t d : lengths) {
    const std::uint32_t a =
        expr(c.optional ? op::kOptionalInterval : op::kInterval, {m.intConstant(0), m.intConstant(40)});
    // An optional interval's length under its presence: read outright, it
    // would make the interval present.
    const std::uint32_t length = expr(op::kEq, {expr(op::kLength, {a}), m.intConstant(d)});
    m.addConstraint(c.optional ? expr(op::kIf, {expr(op::kPresence, {a}), length, m.intConstant(1)}) : length);
    jobs.push_back(a);
  }
  const std::uint32_t array = m.createExpression(op::kArray);
  for (const std::uint32_t a : jobs) m.addOperand(array, a);
  const std::uint32_t list = expr(op::kList, {m.intConstant(3)});
  // This forces the count of the list, not the presence of the jobs: optional intervals remain
  // untied to their values, which the case on optional intervals relies on.
  m.addConstraint(expr(op::kEq, {expr(op::kCount, {list}), m.intConstant(3)}));
  const std::uint32_t transitions = table(c.rows);
  const std::int64_t groupValues[] = {0, 1, 0};
  const std::uint32_t groups = m.createIntConstArray(groupValues, 3);
  const std::uint32_t groupDelays = table({{0, 7}, {2, 0}});

  const std::uint32_t i = m.createExpression(op::kArgument);
  const std::uint32_t previous = expr(op::kAt, {list, expr(op::kSum, {i, m.intConstant(-1)})});
  const std::uint32_t next = expr(op::kAt, {list, i});
  const std::uint32_t a = expr(op::kAt, {array, previous});
  const std::uint32_t b = expr(op::kAt, {array, next});
  std::uint32_t delayed = expr(op::kEnd, {a});
  // Each delay wraps the previous expression in another sum, so they add up: with delay 1 and
  // M[0][1] = 2 the transition from 0 to 1 is 3. A zero delay adds no sum, which keeps the plain
  // precedence free of one.
  if (c.delay != 0) delayed = expr(op::kSum, {delayed, m.intConstant(c.delay)});
  if (c.matrix) delayed = expr(op::kSum, {delayed, expr(op::kAt, {transitions, previous, next})});
  const std::uint32_t groupA = expr(op::kAt, {groups, previous});
  const std::uint32_t groupB = expr(op::kAt, {groups, next});
  if (c.batches) delayed = expr(op::kSum, {delayed, expr(op::kAt, {groupDelays, groupA, groupB})});
  std::uint32_t body = expr(c.equality ? op::kEq : op::kLeq, {delayed, expr(op::kStart, {b})});
  if (c.batches) {
    const std::uint32_t same = expr(op::kAnd, {expr(op::kEq, {expr(op::kStart, {a}), expr(op::kStart, {b})}),
                                               expr(op::kEq, {expr(op::kEnd, {a}), expr(op::kEnd, {b})}),
                                               expr(op::kEq, {groupA, groupB})});
    body = expr(op::kOr, {body, same});
  }
  const std::uint32_t count = expr(op::kCount, {list});
  m.addConstraint(expr(op::kAnd, {expr(op::kRange, {m.intConstant(c.lower), count}),
                                  expr(op::kLambdaFunction, {i, body})}));
  std::uint32_t objective = expr(op::kMax, {expr(op::kEnd, {jobs[0]}), expr(op::kEnd, {jobs[1]}),
                                            expr(op::kEnd, {jobs[2]})});
  if (c.sum) {
    // The objective's loop has its own argument, because `i` belongs to the lambda of the
    // constraint.
    const std::uint32_t k = m.createExpression(op::kArgument);
    const std::uint32_t before = expr(op::kAt, {list, expr(op::kSum, {k, m.intConstant(-1)})});
    const std::uint32_t after = expr(op::kAt, {list, k});
    const std::uint32_t step =
        c.typedSum ? expr(op::kAt, {groupDelays, expr(op::kAt, {groups, before}), expr(op::kAt, {groups, after})})
                   : expr(op::kAt, {transitions, before, after});
    objective = expr(op::kSum, {objective, expr(op::kSum, {expr(op::kRange, {m.intConstant(1), count}),
                                                           expr(op::kLambdaFunction, {k, step})})});
  }
  m.addObjective(objective, ObjectiveDirection::Minimize);
  solver.close();
  Closed closed{sink.received, {}};
  for (const std::unique_ptr<Environment>& environment : solver.environments()) {
    auto* scheduling = dynamic_cast<SchedulingEnvironment*>(environment.get());
    if (scheduling == nullptr || scheduling->taskModels().empty()) continue;
    const SModel& engineModel = *scheduling->taskModels().front().model;
    // At most one constraint is looked at, and a plain disjunctive one is preferred to one with
    // groups.
    const SConstraint* ct = !engineModel.disjoints.empty()        ? engineModel.disjoints.front()
                            : !engineModel.disjointGroups.empty() ? engineModel.disjointGroups.front()
                                                                  : nullptr;
    const SConstantMatrix* matrix = ct != nullptr ? static_cast<const SDisjointBaseCt*>(ct)->matrix : nullptr;
    if (matrix == nullptr) continue;
    for (std::int32_t v = 0; v < 3; ++v) {
      closed.transitions.emplace_back();
      // at(v, w) answers per pair of list values whatever the stored shape is: a single delay of 3
      // gives a full table of 3s, and a table between groups is read through the group of each
      // value.
      for (std::int32_t w = 0; w < 3; ++w) closed.transitions.back().push_back(matrix->at(v, w));
    }
  }
  return closed;
}

// The condensed node lines of a dump ("[ name ]" at their end).
std::vector<std::string> nodeNames(const std::string& dump) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (begin < dump.size()) {
    std::size_t end = dump.find('\n', begin);
    // A last line without a newline ends at the end of the dump; `begin` then moves past the size
    // and the loop stops.
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(begin, end - begin);
    const std::size_t open = line.find("<#C");
    const std::size_t name = line.rfind("[ ");
    if (open != std::string::npos && name != std::string::npos && line.size() >= name + 4) {
      out.push_back(line.substr(name + 2, line.size() - name - 4));
    }
    begin = end + 1;
  }
  return out;
}

TEST(SDisjointGroupsPresolvedTest, LoopsOverTheListAreCondensedOnlyWhenTheyVisitEveryPairOnce) {
  using Rows = std::vector<std::vector<std::int64_t>>;
  struct Case {
    LoopModel model;
    std::vector<std::string> nodes;
    Rows transitions;
  };
  // Starting at 0 gives no node at all, while a negative delay or an equality still gives a list
  // transition. With groups 0, 1, 0 the step from value 0 to 1 costs D[0][1] = 7, from 1 to 2 it
  // costs D[1][0] = 2, and between 0 and 2, which share a group, it costs 0. An empty transition
  // table means that the constraint has no matrix or that there is no such constraint.
  const Case cases[] = {
      {{"plain precedence"}, {"disjoint"}, {}},
      {{"one pair too many", 0}, {}, {}},
      {{"constant delay 3", 1, 3}, {"disjoint"}, {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}}},
      // A loop that is no sequence is still a condition between neighbours.
      {{"negative constant delay", 1, -2}, {"listTransition"}, {}},
      {{"transition matrix", 1, 0, false, true}, {"disjoint"}, {{0, 2, 5}, {1, 0, 4}, {3, 6, 0}}},
      {{"transition matrix and a delay", 1, 1, false, true}, {"disjoint"}, {{1, 3, 6}, {2, 1, 5}, {4, 7, 1}}},
      {{"optional intervals without a link to the list", 1, 0, true}, {}, {}},
      // Groups 0, 1, 0: the delays between groups, read for every two values.
      {{"batches", 1, 0, false, false, true}, {"disjointGroup"}, {{0, 7, 0}, {2, 0, 2}, {0, 7, 0}}},
      {{"transition sum", 1, 0, false, false, false, true}, {"disjoint", "sum"}, {}},
      // Condensing an equality into a sequence would lose it.
      {{"an equality", 1, 0, false, false, false, false, true}, {"listTransition"}, {}},
      // A sum over a table of element types is left to the translation.
      {{"transition sum over types", 1, 0, false, false, false, true, false, true}, {"disjoint"}, {}},
  };
  for (const Case& c : cases) {
    const Closed closed = closeLoopModel(c.model);
    EXPECT_EQ(nodeNames(closed.dump), c.nodes) << c.model.name << "\n" << closed.dump;
    EXPECT_EQ(closed.transitions, c.transitions) << c.model.name;
  }
}

// Random loops end(A[L[i - 1]]) + d + M[L[i - 1]][L[i]] <= start(A[L[i]])
// over range(k, count(L)): condensed into a sequence exactly when k is 1
// and no transition d + M[v][w] is negative, with those transitions in the
// engine; with k = 1 and a negative transition, into a list transition.
TEST(SDisjointGroupsPresolvedTest, RandomLoopsAgreeWithTheirTransitions) {
  // The seed is fixed, but the expectations are computed from the drawn numbers, so the test also
  // holds where the standard library's distributions map the same seed to other values.
  std::mt19937 draw(20261229);
  std::uniform_int_distribution<std::int64_t> lower(0, 2);
  std::uniform_int_distribution<std::int64_t> delay(-2, 3);
  std::uniform_int_distribution<std::int64_t> entry(-1, 6);
  for (int round = 0; round < 12; ++round) {
    LoopModel model{"random"};
    // The first two rounds fix the lower bound at 1, so the draws cannot leave the test without
    // any loop over the full range of pairs.
    model.lower = round < 2 ? 1 : lower(draw);
    model.delay = delay(draw);
    model.matrix = true;
    bool negative = false;
    std::ostringstream shown;
    shown << "range(" << model.lower << ", count(L)), delay " << model.delay << ", M:";
    for (std::vector<std::int64_t>& row : model.rows) {
      for (std::int64_t& e : row) {
        e = entry(draw);
        // Every entry counts, the diagonal included, although a list does not put a value next to
        // itself. An entry of -1 with delay 0 gives -1 and rules the sequence out; from delay 1
        // on, the smallest possible transition is 0.
        negative = negative || e + model.delay < 0;
        shown << " " << e;
      }
      shown << ";";
    }
    const bool expected = model.lower == 1 && !negative;
    const Closed closed = closeLoopModel(model);
    const std::vector<std::string> nodes = nodeNames(closed.dump);
    // With a lower bound of 0 or 2 the loop does not visit each pair of neighbours exactly once,
    // and nothing is condensed whatever the signs are.
    const std::vector<std::string> otherwise =
        model.lower == 1 ? std::vector<std::string>{"listTransition"} : std::vector<std::string>{};
    EXPECT_EQ(nodes, expected ? std::vector<std::string>{"disjoint"} : otherwise) << shown.str();
    if (!expected) continue;
    // The engine matrix must already contain the constant delay, so the expected table is M with
    // the delay added to each entry.
    std::vector<std::vector<std::int64_t>> transitions = model.rows;
    for (std::vector<std::int64_t>& row : transitions) {
      for (std::int64_t& e : row) e += model.delay;
    }
    EXPECT_EQ(closed.transitions, transitions) << shown.str();
  }
}

}  // namespace sdisjoint_groups_test
}  // namespace vorlan
