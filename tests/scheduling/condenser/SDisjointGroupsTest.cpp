/*
 * Checks how a list sequence, meaning a list, one interval per list value and a loop root, is
 * condensed into a disjoint node, and how that node becomes an engine constraint. Small graph
 * builders feed a fixture that holds the graph and its condenser. The condensing tests pass a
 * sequence description to condenseListSequence, then read the returned node and the condenser's
 * tables of sequences, matrices and integer arrays. The build tests hand the same condenser to a
 * SchedulingTranslator and compare engine objects. The last test goes through the whole solver
 * front end and prints the scheduling trace. Graph nodes, ranges and implications have to be in
 * place before condensing, because the outcome depends on them.
 */
#include "scheduling/condenser/SDisjointGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/ConstantMatrix.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "scheduling/SchedulingEnvironment.h"
#include "solver/BCorvane.h"
#include "solver/BParameters.h"
#include "solver/EngineRegistry.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/constraints/SDisjointBaseCt.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace sdisjoint_groups_test {

using Literal = SCondenser::Literal;

// The size is recorded twice, in the data set and in the decision domain, and both must get the
// same n. The tests number the list's values from 0, so a list of size 3 is used with values 0, 1
// and 2.
PNode listNode(PDag& dag, std::int64_t n) {
  const PNode c = dag.addNode(kind::kList, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
  return c;
}

// The cast to a reference throws std::bad_cast if the node's domain is of another type, so a wrong
// node stops the test here instead of corrupting a later step.
IntervalDomain& intervalDomain(PNode n) { return dynamic_cast<IntervalDomain&>(*n.domain()); }

// An interval decision: always present, always absent, or optional.
enum class Presence { Always, Never, Optional };

// Optional matches neither condition, so the interval keeps the presence it has when the node is
// created.
PNode intervalNode(PDag& dag, Presence p) {
  const PNode n = dag.addNode(kind::kInterval, subvalue::kInt);
  if (p == Presence::Always) intervalDomain(n).requirePresent(n);
  if (p == Presence::Never) intervalDomain(n).requireAbsent(n);
  return n;
}

// A 1x1 matrix describes one constant delay between neighbours; a value of 0 means no transition
// at all. The hash is computed last, once the entry is written.
ConstantMatrix singleValue(std::int64_t v) {
  ConstantMatrix m(1);
  m.rows[0][0] = v;
  m.computeHash();
  return m;
}

// The rows replace whatever the constructor laid out, so the hash has to be computed after the
// assignment.
ConstantMatrix fullMatrix(const std::vector<std::vector<std::int64_t>>& rows) {
  ConstantMatrix m(rows.size());
  m.rows = rows;
  m.computeHash();
  return m;
}

// A list of three values over three always-present intervals and a loop
// root, with an empty condenser over them.
struct Sequence3 {
  // The graph is declared before the condenser that is built on it. Members are destroyed in
  // reverse order, so the condenser goes first and never outlives its graph.
  PDag dag;
  PNode list;
  std::vector<PNode> intervals;
  PNode root;
  std::unique_ptr<SCondenser> condenser;

  // The list size is the number of presences, so value v of the list stands for intervals[v]. The
  // condenser is created once all the nodes exist, and the list gets its variable straight away.
  // Nothing is condensed yet.
  explicit Sequence3(std::vector<Presence> presences = {Presence::Always, Presence::Always, Presence::Always}) {
    list = listNode(dag, static_cast<std::int64_t>(presences.size()));
    for (const Presence p : presences) intervals.push_back(intervalNode(dag, p));
    root = dag.addNode(kind::kFunAnd, subvalue::kBool);
    condenser = std::make_unique<SCondenser>(dag, SCondenser::RunSettings{});
    condenser->createListVar(list);
  }

  // Groups, group form and gap array keep their defaults here. A test that needs them sets them on
  // the returned description before condensing it.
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
  // A key made of interval, list and value names the membership copy of that interval, the
  // variable used for it inside this list. It differs from the plain variable, whose key is the
  // interval alone.
  const std::uint32_t a = s.condenser->intervalVarOf(SCondenser::VarKey(s.intervals[0], s.list, 0));
  const std::uint32_t b = s.condenser->intervalVarOf(SCondenser::VarKey(s.intervals[1], s.list, 1));
  // The shared absent variable has no model node and is left out.
  const std::uint32_t entry = s.condenser->addSequence(s.list, {a, 0, b});
  struct Case {
    std::uint8_t groupForm;
    std::int32_t groups;
    const char* name;
  };
  // The name follows the group index and not the group form: form 1 with index -1 is still
  // "disjoint", while form 0 with index 3 is "disjointGroup". Index 0 is a real array, so the
  // limit lies between -1 and 0.
  const Case cases[] = {{0, -1, "disjoint"}, {1, -1, "disjoint"}, {1, 0, "disjointGroup"}, {0, 3, "disjointGroup"}};
  for (const Case& c : cases) {
    const std::size_t before = s.condenser->cpNodes.size();
    CPNodeDisjointCt& node = addDisjointNode(*s.condenser, c.groupForm, entry, 2, 5, c.groups);
    ASSERT_EQ(s.condenser->cpNodes.size(), before + 1);
    // The returned reference points at the node held by the condenser's own list, so the condenser
    // keeps ownership and the caller must not delete it.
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
    // The read nodes are the intervals in sequence order, followed by the list. Entry 0 adds
    // nothing, so three variables give two interval nodes.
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
  // Null nodes are dropped instead of being stored, so a node without root and list has two empty
  // vectors and not vectors holding a null entry.
  const CPNodeMatrixSumListExpr empty(-1, PNode(), PNode());
  EXPECT_TRUE(empty.defined.empty());
  EXPECT_TRUE(empty.read.empty());
}

// --- Values against the presence of their intervals ---

TEST(SDisjointGroupsTest, ValueInDomainFollowsPresenceAndMembership) {
  PDag dag;
  const PNode list = listNode(dag, 4);
  // Value 3 is ruled out of the list. The "value excluded" cases below rest on this.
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
  // Both literals are made known to the network without any implication between them. The "no
  // relation" case therefore tests two known but unlinked literals. Literals and implications are
  // added before solve() works out the relations.
  cond.logNet.addLiteral(Literal(loose, -1));
  cond.logNet.addLiteral(Literal(list, 2));
  ASSERT_TRUE(cond.logNet.solve());
  struct Case {
    const char* name;
    std::int64_t value;
    std::uint32_t var;
    bool expected;
  };
  // A value passes if the list can never hold it, if its interval is never absent, or if holding
  // it implies that the interval is present. Value 1 with `tied` passes through the implication,
  // while value 2 with `tied` fails because the implication is about value 1 only. Value 3 passes
  // with any variable, even the shared absent one, as it can never be in the list.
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
  // The single zero stands for "no transition", which shows below as matrix index -1 and an empty
  // matrix table.
  CPNodeDisjointCt* node = condenseListSequence(c, s.sequence(singleValue(0)));
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(c.cpNodes.size(), 1u);
  EXPECT_EQ(c.cpNodes[0].get(), node);
  EXPECT_EQ(node->toString(c), "disjoint");
  EXPECT_EQ(node->groupForm, 0);
  EXPECT_EQ(node->matrix, -1);
  EXPECT_EQ(node->function, -1);
  EXPECT_EQ(node->groups, -1);
  // The root is marked as condensed because the new node takes over the meaning of the whole loop.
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
    EXPECT_EQ(copy, c.findIntervalVar(SCondenser::VarKey(s.intervals[static_cast<std::size_t>(v)], s.list, v)));
    // The plain variable of each interval exists beside its membership copy; the copy does not
    // replace it.
    EXPECT_TRUE(c.hasIntervalVar(SCondenser::VarKey(s.intervals[static_cast<std::size_t>(v)])));
    // The flags are compared for equality, so a further flag on a copy would fail the test as much
    // as a missing one.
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
  // Only the 1x1 zero is dropped. The 3x3 matrix of zeros is still stored, so the test for "no
  // transition" has to look at the shape as well as at the values.
  const Case cases[] = {
      {"single zero", singleValue(0), false},
      {"constant delay 3", singleValue(3), true},
      {"full matrix", fullMatrix({{0, 1, 2}, {1, 0, 3}, {2, 3, 0}}), true},
      // A full matrix whose first entry is 0 is not a single row.
      {"zero first row of a full matrix", fullMatrix({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), true},
  };
  for (const Case& k : cases) {
    // Each case starts with a fresh condenser, so the first matrix stored always has index 0.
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
  Sequence3 s({Presence::Always, Presence::Optional, Presence::Always});
  SCondenser& c = *s.condenser;
  // Value 1 could be in the list while its interval is absent, so the sequence is declined. A null
  // result must leave no trace: no node, no sequence entry, and the root still open for other
  // handling.
  EXPECT_EQ(condenseListSequence(c, s.sequence(singleValue(0))), nullptr);
  EXPECT_TRUE(c.cpNodes.empty());
  EXPECT_TRUE(c.sequences().empty());
  EXPECT_FALSE(c.isCondensed(s.root));
  // The plain variables stay; no membership copy was made.
  for (const PNode i : s.intervals) EXPECT_TRUE(c.hasIntervalVar(SCondenser::VarKey(i)));
  EXPECT_FALSE(c.hasIntervalVar(SCondenser::VarKey(s.intervals[0], s.list, 0)));

  // Once holding 1 implies the presence, the sequence condenses.
  Sequence3 t({Presence::Always, Presence::Optional, Presence::Always});
  // The implication is added and the network solved before condensing, because the presence check
  // is made during that call.
  t.condenser->logNet.addImplication(true, Literal(t.list, 1), false, true, Literal(t.intervals[1], -1));
  ASSERT_TRUE(t.condenser->logNet.solve());
  EXPECT_NE(condenseListSequence(*t.condenser, t.sequence(singleValue(0))), nullptr);
  EXPECT_TRUE(t.condenser->isCondensed(t.root));
}

TEST(SDisjointGroupsTest, GroupsAreInternedAndNameTheNode) {
  Sequence3 s;
  SListSequence seq = s.sequence(singleValue(2));
  // Groups are indexed by list value: values 0 and 2 share group 0, and value 1 is alone in group
  // 1.
  seq.groups = {0, 1, 0};
  seq.groupForm = 1;
  CPNodeDisjointCt* node = condenseListSequence(*s.condenser, seq);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->toString(*s.condenser), "disjointGroup");
  EXPECT_EQ(node->groupForm, 1);
  // Integer arrays and matrices are numbered in separate tables, so the group array and the delay
  // matrix both get index 0 here.
  ASSERT_EQ(node->groups, 0);
  EXPECT_EQ(s.condenser->intArrays()[0].values, (std::vector<std::int64_t>{0, 1, 0}));
  EXPECT_EQ(node->matrix, 0);
}

// A gap array: its step-shaped content [0, 1, 1, 0] over positions 0..3.
PNode gapArray(PDag& dag, const std::vector<double>& values) {
  const PNode a = dag.addNode(kind::kConstArray, subvalue::kInt);
  // The array must not be empty, since front() has no defined result on an empty vector.
  double lo = values.front();
  double hi = values.front();
  for (const double v : values) {
    a.addCoefficient(v);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // The bounds are the true minimum and maximum of the content: {0, 2, 1, 0} would give 0 and 2.
  // They are set once all coefficients are in.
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
  // A gap array matters only together with a delay. Without one the sequence still condenses, but
  // the function index stays -1. An entry of 2 is outside 0/1 and makes the whole sequence
  // decline, not just the function.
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
      // The array has 8 entries, at positions 0 to 7. Starts stay within 0..6, and ends may reach
      // 8, one past the last position.
      intervalDomain(i).restrictStart(i, {0, 6});
      intervalDomain(i).restrictEnd(i, {1, 8});
    }
    CPNodeDisjointCt* node = condenseListSequence(c, seq);
    ASSERT_EQ(node != nullptr, k.condensed) << k.name;
    if (node == nullptr) continue;
    if (k.function) {
      ASSERT_GE(node->function, 0) << k.name;
      // The compact form of the array is remembered under the array's node, and the disjoint node
      // refers to it by that same index.
      EXPECT_EQ(c.memoisedCompactArray(seq.gapArray), node->function) << k.name;
    } else {
      EXPECT_EQ(node->function, -1) << k.name;
    }
  }
}

TEST(SDisjointGroupsTest, ACopyOutsideTheGapArrayStopsTheSequence) {
  for (const bool outside : {false, true}) {
    PDag dag;
    const PNode list = listNode(dag, 2);
    const PNode a = intervalNode(dag, Presence::Always);
    const PNode b = intervalNode(dag, Presence::Always);
    const PNode root = dag.addNode(kind::kFunAnd, subvalue::kBool);
    // The intervals' own ranges, which their copies inherit.
    for (const PNode i : {a, b}) {
      // The array covers positions 0 to 4. A latest start of 3 fits and a latest start of 9 does
      // not. The end range is the same in both runs, so the start range alone decides the outcome.
      intervalDomain(i).restrictStart(i, {0, outside ? 9.0 : 3.0});
      intervalDomain(i).restrictEnd(i, {1, 10});
    }
    // The condenser is created after the ranges are restricted, so the copies are made from the
    // narrowed intervals.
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

// --- Building the engine objects ---

TEST(SDisjointGroupsTest, BuildPostsOneDisjunctiveConstraintOverTheCopies) {
  // Form 0 runs without groups and form 1 with a group array, which covers both kinds of engine
  // constraint.
  for (const std::uint8_t groupForm : {0, 1}) {
    Sequence3 s;
    SCondenser& c = *s.condenser;
    SListSequence seq = s.sequence(singleValue(3));
    seq.groupForm = groupForm;
    if (groupForm) seq.groups = {0, 0, 1};
    CPNodeDisjointCt* node = condenseListSequence(c, seq);
    ASSERT_NE(node, nullptr);
    std::unique_ptr<SModel> slot = std::make_unique<SModel>();
    // The translation builds the condensed constraints.
    SchedulingTranslator t(nullptr, c, slot, STranslatorSettings{});
    EXPECT_TRUE(t.succeeded);
    // Exactly one of the two engine lists receives the constraint: disjoints for form 0,
    // disjointGroups for form 1. No call besides the translator's constructor is needed for that.
    ASSERT_EQ(slot->disjoints.size(), groupForm ? 0u : 1u);
    ASSERT_EQ(slot->disjointGroups.size(), groupForm ? 1u : 0u);
    const auto* ct =
        static_cast<const SDisjointBaseCt*>(groupForm ? slot->disjointGroups.front() : slot->disjoints.front());
    // The engine intervals of the sequence's copies, the list and the matrix.
    std::vector<SIntervalVar*> expected;
    // The condenser's variable numbers are mapped to engine intervals in sequence order. The
    // comparison that follows is by pointer and order, so the constraint must use the translator's
    // own objects.
    for (const std::uint32_t copy : c.sequences()[node->entry].intervals) expected.push_back(t.intervalVarOf(copy));
    EXPECT_EQ(ct->intervals, expected);
    EXPECT_EQ(ct->list, t.listVarOf(s.list));
    EXPECT_NE(ct->list, nullptr);
    EXPECT_EQ(ct->matrix, t.engineMatrices()[0]);
    EXPECT_EQ(ct->groups != nullptr, groupForm == 1);
  }
}

TEST(SDisjointGroupsTest, AMatrixSumWithoutMatrixIsTheConstantZero) {
  Sequence3 s;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, *s.condenser, slot, STranslatorSettings{});
  // This node is made by hand and never added to the condenser, so build() is called directly.
  // Matrix index -1 means that there is nothing to sum.
  CPNodeMatrixSumListExpr node(-1, s.root, s.list);
  ASSERT_TRUE(node.build(t));
  ASSERT_TRUE(t.hasNodeObject(s.root));
  // Pointers are compared, so the root must map to the very constant object the model returns for
  // 0, not to another expression that happens to equal 0.
  EXPECT_EQ(t.engineObjectOf(s.root), slot->getIntegerConstant(0));
}

}  // namespace sdisjoint_groups_test
}  // namespace vorlan

namespace vorlan {
namespace sdisjoint_groups_test {

// Collects trace text in memory, appending the pieces in the order they arrive.
class GraphTraceSink final : public TraceHandler {
 public:
  // The length decides how much is copied, so the text need not end in a null character.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

TEST(SDisjointGroupsExploreTest, Dump) {
  // Both factories are installed before the solver is created and stay in force until the test
  // ends, so they cover the close() call that needs them.
  ScopedPreprocessorFactory preprocessors([](BModel& model) { return std::make_unique<Preprocessor>(model); });
  ScopedEnvironmentFactory engine(Engine::Scheduling, [](BCorvane& s) { return std::make_unique<SchedulingEnvironment>(s); });
  BCorvane solver;
  GraphTraceSink sink;
  solver.traceContext().channel(TraceChannel::Scheduling).handler = &sink;
  // The verbosity and the trace handler are set before close(), since the trace is produced while
  // the model is being closed.
  solver.parameters().setInt("schedulingDetectionVerbosity", 3);
  BModel& m = solver.model();
  // Nested calls are evaluated before the outer body runs, so an expression's operands already
  // exist when it is created.
  auto expr = [&](std::uint8_t o, std::initializer_list<std::uint32_t> ops) {
    const std::uint32_t e = m.createExpression(o);
    for (const std::uint32_t x : ops) m.addOperand(e, x);
    return e;
  };
  const std::int64_t lengths[] = {3, 2, 4};
  std::vector<std::uint32_t> itv;
  for (const std::int64_t d : lengths) {
    const std::uint32_t a = expr(op::kInterval, {m.intConstant(0), m.intConstant(20)});
    m.addConstraint(expr(op::kEq, {expr(op::kLength, {a}), m.intConstant(d)}));
    itv.push_back(a);
  }
  const std::uint32_t arr = m.createExpression(op::kArray);
  for (const std::uint32_t a : itv) m.addOperand(arr, a);
  const std::uint32_t list = expr(op::kList, {m.intConstant(3)});
  // The list must hold all three values, so every interval takes part in the sequence.
  m.addConstraint(expr(op::kEq, {expr(op::kCount, {list}), m.intConstant(3)}));
  // The same argument expression is used in the loop body and in the lambda below; that is what
  // ties the body to the loop index.
  const std::uint32_t i = m.createExpression(op::kArgument);
  const std::uint32_t prev = expr(op::kAt, {arr, expr(op::kAt, {list, expr(op::kSum, {i, m.intConstant(-1)})})});
  const std::uint32_t next = expr(op::kAt, {arr, expr(op::kAt, {list, i})});
  const std::uint32_t body = expr(op::kLeq, {expr(op::kEnd, {prev}), expr(op::kStart, {next})});
  // The range starts at 1 because the body reads position i - 1: the first step compares positions
  // 0 and 1. Each step asks that the interval at i - 1 ends no later than the interval at i
  // starts, a sequence without delay.
  const std::uint32_t loop = expr(op::kAnd, {expr(op::kRange, {m.intConstant(1), expr(op::kCount, {list})}),
                                             expr(op::kLambdaFunction, {i, body})});
  m.addConstraint(loop);
  // The objective is the latest end. The lengths 3, 2 and 4 cannot overlap, so no solution ends
  // before 9.
  m.addObjective(expr(op::kMax, {expr(op::kEnd, {itv[0]}), expr(op::kEnd, {itv[1]}), expr(op::kEnd, {itv[2]})}),
                 ObjectiveDirection::Minimize);
  solver.close();
  // No search is started. The test prints what was traced up to the end of close(), for reading by
  // eye.
  std::cerr << sink.received << std::endl;
}

}  // namespace sdisjoint_groups_test
}  // namespace vorlan
