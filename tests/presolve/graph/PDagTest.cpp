/*
 * Covers the graph's node columns, its roles, bounds, operands, flags and observers, together with
 * copying, swapping and emptying a graph. A test typically adds a few nodes, works on them through
 * handles and compares columns with exact values, often using recording listeners to see which
 * changes were announced and in what order. The invariant check closes many of the tests, so a
 * column that lost step with the others shows up. Numeric conversions and the node mapping helpers
 * are tested at the end.
 */
#include "presolve/graph/PDag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PNodeMapping.h"
#include "presolve/graph/GraphTestSupport.h"

namespace vorlan {
namespace p_dag_test {

using graph_test::RecordingDomainListener;
using graph_test::RecordingNodeListener;
using Strings = std::vector<std::string>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The conversions below use this value and its negative as the integer forms of plus and minus
// infinity.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Bounds compared as a pair of numbers, NaN equal to NaN.
void expectBounds(PNode n, double lo, double hi) {
  // An expected NaN needs the second test, because a NaN compares unequal even to itself.
  const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  EXPECT_TRUE(same(n.lower(), lo) && same(n.upper(), hi))
      << "#" << n.index << " has [" << n.lower() << ", " << n.upper() << "], expected [" << lo << ", " << hi << "]";
}

// Reads through the handle's range, so for parents a stale list is rebuilt before it is copied.
std::vector<std::uint32_t> indices(PNodeRange range) { return {range.indices().begin(), range.indices().end()}; }

TEST(PDagTest, NewNodesGetTheInitialColumnsAndAreAnnounced) {
  struct Case {
    NodeKind type;
    SubValueType sub;
    double lo, hi;
  };
  // A Boolean starts with its full range [0, 1], the other two unbounded.
  const Case cases[] = {{kind::kBoolean, subvalue::kBool, 0, 1},
                        {kind::kInteger, subvalue::kInt, -kInf, kInf},
                        {kind::kFloat, subvalue::kFloat, -kInf, kInf}};
  PDag dag;
  RecordingNodeListener structure;
  RecordingDomainListener values;
  dag.addListener(&structure);
  dag.addDomainListener(&values);
  for (const Case& c : cases) {
    const PNode n = dag.addNode(c.type, c.sub);
    SCOPED_TRACE(n.index);
    EXPECT_EQ(n.type(), c.type);
    EXPECT_EQ(n.subValueType(), c.sub);
    expectBounds(n, c.lo, c.hi);
    EXPECT_EQ(n.flags(), 0x04);
    EXPECT_EQ(n.restrictionMarks(), 7);
    EXPECT_EQ(n.keepMarks(), 0);
    EXPECT_EQ(n.modelIndex(), kNoNode);
    EXPECT_EQ(n.parentCount(), 0u);
    EXPECT_EQ(n.value(), 0.0);
    EXPECT_EQ(n.operandCount(), 0u);
    EXPECT_EQ(n.dataSet(), nullptr);
    EXPECT_EQ(n.domain(), nullptr);
  }
  EXPECT_EQ(structure.events, (Strings{"added #0", "added #1", "added #2"}));
  // Creation is told to the node listeners; the initial bounds do not count as a change of bounds.
  EXPECT_TRUE(values.events.empty());
  // None of these types needs a data set or a domain, so the optional columns do not exist yet,
  // and the null results above were read without them.
  EXPECT_FALSE(dag.hasDataSetColumn() || dag.hasDomainColumn());
  dag.checkInvariants();
}

TEST(PDagTest, IntegerConstantsTakeTheirSubValueTypeAndBoundsFromTheValue) {
  struct Case {
    std::int64_t v;
    SubValueType sub;
    double value, lo, hi;
    bool failable = false;
  };
  // 0 and 1 become Boolean constants, other values integer ones. The extreme values stand for
  // infinity, so their stored value and bounds are infinite doubles.
  const Case cases[] = {
      {0, subvalue::kBool, 0, 0, 0},
      {1, subvalue::kBool, 1, 1, 1},
      {2, subvalue::kInt, 2, 2, 2},
      {-1, subvalue::kInt, -1, -1, -1},  // above 1 as an unsigned value
      {kMax, subvalue::kInt, kInf, kInf, kInf},
      {-kMax, subvalue::kInt, -kInf, -kInf, -kInf},
      // The undefined integer has no value: the constant always fails.
      {kIntUndefined, subvalue::kInt, kNaN, -9223372036854775808.0, -9223372036854775808.0, true},
  };
  PDag dag;
  RecordingDomainListener values;
  dag.addDomainListener(&values);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    // Cleared for every case, so the list compared below holds the events of one constant.
    values.events.clear();
    const PNode n = dag.addIntConstant(c.v);
    EXPECT_EQ(n.type(), kind::kConstant);
    EXPECT_EQ(n.subValueType(), c.sub);
    EXPECT_TRUE(n.value() == c.value || (std::isnan(n.value()) && std::isnan(c.value)));
    expectBounds(n, c.lo, c.hi);
    EXPECT_EQ(n.isFailable(), c.failable);
    // Unlike an ordinary new node, which starts with marks 7, a constant has none.
    EXPECT_EQ(n.restrictionMarks(), 0);
    const std::string index = std::to_string(n.index);
    // A new node is failable: only clearing the flag is an event.
    const Strings expected =
        c.failable ? Strings{"bounds #" + index} : Strings{"bounds #" + index, "failability #" + index};
    EXPECT_EQ(values.events, expected);
  }
}

TEST(PDagTest, FloatConstantsAreNeverSharedAndNaNIsEmpty) {
  PDag dag;
  const PNode nan = dag.addFloatConstant(kNaN);
  EXPECT_EQ(nan.subValueType(), subvalue::kFloat);
  EXPECT_TRUE(std::isnan(nan.value()));
  // [1, -1] is the form the graph uses for empty bounds; the same pair appears in the intersection
  // test.
  expectBounds(nan, 1, -1);
  EXPECT_TRUE(nan.getBounds().isEmpty());
  // No value: the constant fails wherever it is read, and its empty
  // bounds do not make the graph inconsistent.
  EXPECT_TRUE(nan.isFailable());
  EXPECT_FALSE(nan.isInconsistent());
  const PNode half = dag.addFloatConstant(2.5);
  expectBounds(half, 2.5, 2.5);
  EXPECT_FALSE(half.isFailable());
  // Two constants with the value 3 are two nodes. With the two float constants this makes the four
  // nodes counted below.
  EXPECT_NE(dag.addIntConstant(3).index, dag.addIntConstant(3).index);
  EXPECT_EQ(dag.nodeCount(), 4u);
}

TEST(PDagTest, ConstraintsAreFlaggedListedOnceAndForcedTrue) {
  PDag dag;
  RecordingDomainListener values;
  dag.addDomainListener(&values);
  const PNode c = dag.addNode(kind::kLeq, subvalue::kBool);
  // Becoming a constraint fixes the bounds to [1, 1] and clears the failable flag, announced in
  // that order.
  dag.addConstraint(c);
  EXPECT_TRUE(c.isConstraint());
  EXPECT_FALSE(c.isFailable());
  expectBounds(c, 1, 1);
  EXPECT_EQ(values.events, (Strings{"bounds #0", "failability #0"}));
  // The bounds are widened again so that a second addConstraint would betray itself by tightening
  // them.
  c.setBounds({0, 1});
  values.events.clear();
  dag.addConstraint(c);  // already one: nothing at all, not even the bounds
  expectBounds(c, 0, 1);
  EXPECT_TRUE(values.events.empty());
  EXPECT_EQ(dag.constraints(), std::vector<std::uint32_t>{0});
  dag.removeConstraint(c);
  EXPECT_FALSE(c.isConstraint());
  EXPECT_TRUE(dag.constraints().empty());
  // Removing a node that is no constraint has no effect and raises no error.
  dag.removeConstraint(c);
  dag.checkInvariants();
}

TEST(PDagTest, MovedConstraintTakesThePlaceOfItsSource) {
  PDag dag;
  std::vector<PNode> n;
  for (int i = 0; i < 4; ++i) n.push_back(dag.addNode(kind::kBoolean, subvalue::kBool));
  dag.addConstraint(n[1]);
  dag.addConstraint(n[0]);
  dag.addConstraint(n[2]);
  n[3].setBounds({0, 1});
  // The list is {1, 0, 2}. The older entry of n[1] goes and the place of n[2] is taken over, which
  // leaves {0, 1}.
  dag.moveConstraint(n[2], n[1]);  // n[1] listed before n[2]: one entry, at n[2]'s place
  EXPECT_EQ(dag.constraints(), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_FALSE(n[2].isConstraint());
  EXPECT_TRUE(n[1].isConstraint());
  // n[3] was no constraint before, so the place of n[0] is simply reassigned, and n[3] is forced
  // to true as addConstraint would do.
  dag.moveConstraint(n[0], n[3]);
  EXPECT_EQ(dag.constraints(), (std::vector<std::uint32_t>{3, 1}));
  EXPECT_FALSE(n[3].isFailable());
  expectBounds(n[3], 1, 1);
  dag.moveConstraint(n[0], n[2]);  // n[0] is no constraint any more: nothing
  dag.moveConstraint(n[3], n[3]);
  EXPECT_EQ(dag.constraints(), (std::vector<std::uint32_t>{3, 1}));
  dag.checkInvariants();
}

TEST(PDagTest, ObjectivesMayRepeatWithTheirDirections) {
  PDag dag;
  const PNode o = dag.addNode(kind::kInteger, subvalue::kInt);
  dag.addObjective(o, 0);
  // Unlike a constraint, the same node may be listed again. The direction belongs to the entry,
  // not to the node, so both directions are kept by position.
  dag.addObjective(o, 1);
  EXPECT_EQ(dag.objectives(), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(dag.objectiveDirections(), (std::vector<std::int32_t>{0, 1}));
  EXPECT_TRUE(o.isObjective());
  EXPECT_FALSE(o.isFailable());
  // An objective loses its failable flag like a constraint, but its bounds are left alone.
  expectBounds(o, -kInf, kInf);
}

TEST(PDagTest, SetBoundsNotifiesOnlyRealChanges) {
  PDag dag;
  RecordingDomainListener values;
  dag.addDomainListener(&values);
  const PNode n = dag.addNode(kind::kFloat, subvalue::kFloat);
  // A new float node is already unbounded, so this stores nothing new, returns false and sends no
  // event.
  EXPECT_FALSE(n.setBounds({-kInf, kInf}));
  EXPECT_TRUE(values.events.empty());
  EXPECT_TRUE(n.setBounds({kNaN, 3}));
  EXPECT_TRUE(n.setBounds({kNaN, 3}));  // a NaN never compares equal
  EXPECT_EQ(values.events, (Strings{"bounds #0", "bounds #0"}));
  dag.removeDomainListener(&values);
  // The return value reports the change whether or not somebody listens; the recorded count stays
  // at 2.
  EXPECT_TRUE(n.setBounds({1, 2}));
  EXPECT_EQ(values.events.size(), 2u);
}

TEST(PDagTest, IntersectionsFollowTheEmptyIntervalRules) {
  struct Case {
    SubValueType sub;
    DoubleInterval before, with;
    double lo, hi;
  };
  // On integer nodes the ends are rounded inward: [0.5, 0.7] would become [1, 0], which is stored
  // as the empty [1, -1]. An end within the tolerance of an integer snaps to it, so 2.9999995
  // counts as 3 and not as 2.
  const Case cases[] = {
      {subvalue::kFloat, {0, 10}, {2, 20}, 2, 10},
      {subvalue::kFloat, {0, 10}, {0.5, 0.7}, 0.5, 0.7},
      {subvalue::kInt, {0, 10}, {0.5, 0.7}, 1, -1},   // no integer inside
      {subvalue::kInt, {0, 10}, {1.5, 7.2}, 2, 7},
      {subvalue::kInt, {0, 10}, {2.0000001, 2.9999995}, 2, 3},  // tolerance 1e-6
      {subvalue::kBool, {0, 1}, {-5, 5}, 0, 1},
      {subvalue::kBool, {0, 0}, {-5, 5}, 0, 0},
      {subvalue::kFloat, {0, 10}, {kNaN, 3}, kNaN, 3},  // an empty argument is stored as it is
      {subvalue::kFloat, {5, 4}, {0, 10}, 1, -1},      // an empty node becomes [1, -1]
      {subvalue::kFloat, {0, 10}, {20, 30}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sub " << int{c.sub} << " [" << c.with.lo << ", " << c.with.hi << "]");
    PDag dag;
    const PNode n = dag.addNode(kind::kSum, c.sub);
    // Plain setBounds stores the pair as given, which is how the crossed [5, 4] gets into the
    // node.
    n.setBounds(c.before);
    n.intersectBoundsTyped(c.with);
    expectBounds(n, c.lo, c.hi);
  }
  PDag dag;
  const PNode i = dag.addNode(kind::kSum, subvalue::kInt);
  EXPECT_TRUE(i.intersectBounds({0.5, 0.7}));
  expectBounds(i, 0.5, 0.7);  // untyped: no rounding
  // [0.5, 0.7] already lies inside [0, 1], so nothing changes and the result is false.
  EXPECT_FALSE(i.intersectBounds({0, 1}));
}

TEST(PDagTest, OperandsRegisterTheirParentsAndMoveToTheHeapAtTheThird) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  const std::uint32_t two[] = {x.index, y.index};
  sum.appendOperands(two);
  // Two operands fit into the inline storage of the list; the third one doubles the capacity to 4
  // and moves it to the heap.
  EXPECT_EQ(dag.operands(sum.index).capacity(), 2u);
  const std::uint32_t third[] = {x.index};
  sum.appendOperands(third);
  EXPECT_EQ(dag.operands(sum.index).capacity(), 4u);
  EXPECT_FALSE(dag.operands(sum.index).isInline());
  EXPECT_EQ(indices(sum.operands()), (std::vector<std::uint32_t>{0, 1, 0}));
  EXPECT_EQ(sum.operand(2), x);
  EXPECT_EQ(x.parentCount(), 2u);
  // The sum is listed once per slot that holds x, so the length of the list agrees with the parent
  // count.
  EXPECT_EQ(indices(x.parents()), (std::vector<std::uint32_t>{2, 2}));
  // Reading as an integer truncates towards zero and saturates: 1.5 gives 1, while 3e30 and minus
  // infinity give the two ends of the range. In the same way -2.7 further down gives -2, not -3.
  const double cs[] = {1.5, 3e30, -kInf};
  sum.appendCoefficients(cs);
  EXPECT_EQ(sum.coefficientCount(), 3u);
  EXPECT_EQ(sum.getIntCoefficient(0), 1);
  EXPECT_EQ(sum.getIntCoefficient(1), kMax);
  EXPECT_EQ(sum.getIntCoefficient(2), -kMax);
  dag.setValue(sum.index, -2.7);
  EXPECT_EQ(sum.getIntValue(), -2);
  dag.checkInvariants();
}

TEST(PDagTest, ClearedOperandsLeaveStaleParentsThatAReaderRebuilds) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode a = dag.addNode(kind::kAbs, subvalue::kInt);
  const PNode b = dag.addNode(kind::kAbs, subvalue::kInt);
  const std::uint32_t ops[] = {x.index};
  a.appendOperands(ops);
  b.appendOperands(ops);
  const double cs[] = {2};
  a.appendCoefficients(cs);
  // The coefficients go together with the operands. The parent count of x is corrected at once,
  // while its parent list is merely flagged as stale.
  a.clearOperands();
  EXPECT_EQ(a.operandCount(), 0u);
  EXPECT_EQ(a.coefficientCount(), 0u);
  EXPECT_EQ(x.parentCount(), 1u);
  EXPECT_TRUE(x.hasFlag(PNodeFlag::ParentsStale));
  EXPECT_EQ(dag.storedParents(x.index).size(), 2u);  // left as it was
  // A flagged list that disagrees with the operands is accepted here; the count has to be right
  // even so.
  dag.checkInvariants();
  // Reading through the handle rebuilds the list, which drops a, and clears the flag.
  EXPECT_EQ(indices(x.parents()), std::vector<std::uint32_t>{2});
  EXPECT_FALSE(x.hasFlag(PNodeFlag::ParentsStale));
}

TEST(PDagTest, DataSetAndDomainColumnsAreAllocatedOnFirstNeed) {
  PDag dag;
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  EXPECT_FALSE(dag.hasDataSetColumn() || dag.hasDomainColumn());
  const PNode list = dag.addNode(kind::kList, subvalue::kInt);
  EXPECT_NE(dynamic_cast<DomainSizeDataSet*>(list.dataSet()), nullptr);
  EXPECT_NE(dynamic_cast<ListDomain*>(list.domain()), nullptr);
  // The domain belongs to the manager this graph keeps for lists, not to a separate one.
  EXPECT_EQ(&list.domain()->manager(), dag.domainManager(kind::kList));
  const PNode after = dag.addNode(kind::kSum, subvalue::kInt);
  EXPECT_TRUE(dag.hasDataSetColumn() && dag.hasDomainColumn());
  // The sum existed before the column was allocated and must still have an empty entry in it.
  EXPECT_EQ(sum.domain(), nullptr);
  EXPECT_EQ(after.domain(), nullptr);
  EXPECT_EQ(after.dataSet(), nullptr);
  const PNode interval = dag.addNode(kind::kInterval, subvalue::kInt);
  EXPECT_NE(interval.domain(), nullptr);
  // The two columns are independent: an interval has a domain but no data set, whereas a list has
  // both.
  EXPECT_EQ(interval.dataSet(), nullptr);
  dag.checkInvariants();
}

TEST(PDagTest, ResetDomainRefinesOrDropsByType) {
  PDag dag;
  const PNode list = dag.addNode(kind::kList, subvalue::kInt);
  auto* domain = static_cast<ListDomain*>(list.domain());
  // Size 6 and the required element 2 give the reset something to keep and something to forget.
  domain->init(6);
  domain->addIn(list, 2);
  dag.resetDomain(list.index, true);  // unconstrained, sized like the old one
  auto* refined = static_cast<ListDomain*>(list.domain());
  EXPECT_EQ(refined->domainSize(), 6);
  EXPECT_FALSE(refined->certainlyContains(2));
  dag.resetDomain(list.index, false);
  // Without refining, the new domain is not sized by the old one and has size 0.
  EXPECT_EQ(static_cast<ListDomain*>(list.domain())->domainSize(), 0);
  // This changes the type columns alone. The list domain and data set stay in place until the two
  // resets compare them with the new type and drop them.
  dag.setTypeColumns(list.index, kind::kSum, subvalue::kInt);
  dag.resetDomain(list.index, true);
  EXPECT_EQ(list.domain(), nullptr);
  dag.resetDataSet(list.index);
  EXPECT_EQ(list.dataSet(), nullptr);
  const PNode set = dag.addNode(kind::kSet, subvalue::kInt);
  dag.setTypeColumns(set.index, kind::kList, subvalue::kInt);
  dag.resetDomain(set.index, true);  // a set domain cannot size a list domain
  EXPECT_NE(dynamic_cast<ListDomain*>(set.domain()), nullptr);
}

TEST(PDagTest, CloneNodeCopiesEverythingButTheOperands) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode sum = dag.addNode(kind::kScalarSum, subvalue::kInt);
  const std::uint32_t ops[] = {x.index};
  sum.appendOperands(ops);
  const double cs[] = {3};
  sum.appendCoefficients(cs);
  dag.setValue(sum.index, 4);
  sum.setBounds({0.5, 9.5});
  dag.setFailableFlag(sum.index, false);
  // The copy goes through the typed bounds, so [0.5, 9.5] on an integer node turns into [1, 9] in
  // the clone, while the source keeps its own.
  const PNode copy = dag.cloneNode(sum);
  EXPECT_EQ(copy.type(), kind::kScalarSum);
  EXPECT_EQ(copy.value(), 4);
  EXPECT_EQ(std::vector<double>(copy.coefficients().begin(), copy.coefficients().end()), std::vector<double>{3});
  expectBounds(copy, 1, 9);  // rounded inward
  EXPECT_FALSE(copy.isFailable());
  EXPECT_EQ(copy.operandCount(), 0u);

  const PNode list = dag.addNode(kind::kList, subvalue::kInt);
  static_cast<DomainSizeDataSet*>(list.dataSet())->domainSize = 7;
  auto* domain = static_cast<ListDomain*>(list.domain());
  domain->init(5);
  domain->addIn(list, 3);
  const PNode listCopy = dag.cloneNode(list);
  EXPECT_EQ(static_cast<DomainSizeDataSet*>(listCopy.dataSet())->domainSize, 7);
  // The clone has a domain object of its own with equal content, so changing one leaves the other
  // as it is.
  EXPECT_NE(listCopy.domain(), list.domain());
  EXPECT_TRUE(listCopy.domain()->equals(*list.domain()));
  EXPECT_TRUE(listCopy.isFailable());
  const PNode notValued = dag.cloneNode(dag.node(0));
  EXPECT_EQ(notValued.value(), 0.0);
}

TEST(PDagTest, CopiesOwnTheirContentsAndStartWithoutObservers) {
  PDag dag;
  RecordingNodeListener structure;
  RecordingDomainListener values;
  dag.addListener(&structure);
  dag.addDomainListener(&values);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode list = dag.addNode(kind::kList, subvalue::kInt);
  static_cast<DomainSizeDataSet*>(list.dataSet())->domainSize = 4;
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  const std::uint32_t ops[] = {x.index, x.index, x.index};
  sum.appendOperands(ops);
  dag.addConstraint(sum);
  dag.addObjective(x, 1);
  // Taken after the graph is built, so that an event caused by the copy would raise the total.
  const std::size_t seen = structure.events.size() + values.events.size();
  {
    const std::unique_ptr<PDag> copy = dag.clone();
    copy->checkInvariants();
    EXPECT_TRUE(copy->listeners().empty() && copy->domainListeners().empty());
    EXPECT_EQ(copy->nodeCount(), 3u);
    EXPECT_EQ(copy->constraints(), dag.constraints());
    EXPECT_EQ(copy->objectiveDirections(), dag.objectiveDirections());
    EXPECT_EQ(copy->operands(2), dag.operands(2));
    // Three operands lie on the heap, where two lists sharing one block would show the same
    // address.
    EXPECT_NE(copy->operands(2).data(), dag.operands(2).data());
    EXPECT_EQ(static_cast<DomainSizeDataSet*>(copy->dataSet(1))->domainSize, 4);
    EXPECT_NE(copy->dataSet(1), dag.dataSet(1));
    // The copied domain must be tied to the copy's manager. If it still named the manager of the
    // source, it would depend on a graph that may be destroyed earlier.
    EXPECT_EQ(&copy->domain(1)->manager(), copy->domainManager(kind::kList));
    EXPECT_NE(copy->dataSetManager(kind::kList, subvalue::kInt), dag.dataSetManager(kind::kList, subvalue::kInt));
    // Changes the copy in value and structure; the closing checks outside the block see the source
    // unchanged and its listeners silent, after the copy has been destroyed.
    copy->node(0).setBounds({1, 2});
    copy->addNode(kind::kSum, subvalue::kInt);
  }
  EXPECT_EQ(structure.events.size() + values.events.size(), seen);  // the copy told nobody
  expectBounds(x, -kInf, kInf);
}

TEST(PDagTest, CopyWithoutDomainColumnAllocatesItOnFirstNeed) {
  PDag dag;
  dag.addNode(kind::kSum, subvalue::kInt);
  PDag copy(dag);
  EXPECT_FALSE(copy.hasDomainColumn());
  // The source had no domain column to copy, so the copy has to allocate one itself, including an
  // entry for the sum it already holds.
  const PNode set = copy.addNode(kind::kSet, subvalue::kInt);
  EXPECT_TRUE(copy.hasDomainColumn());
  EXPECT_NE(set.domain(), nullptr);
  copy.checkInvariants();
}

TEST(PDagTest, SwapExchangesContentsAndObservers) {
  PDag a;
  PDag b;
  RecordingNodeListener listener;
  a.addListener(&listener);
  a.addNode(kind::kList, subvalue::kInt);
  b.addNode(kind::kSum, subvalue::kInt);
  b.addNode(kind::kSum, subvalue::kInt);
  // The observers travel with the contents: the listener registered on a is now registered on b.
  a.swap(b);
  EXPECT_EQ(a.nodeCount(), 2u);
  EXPECT_EQ(b.nodeCount(), 1u);
  EXPECT_TRUE(a.listeners().empty());
  EXPECT_EQ(b.listeners(), std::vector<NodeListener*>{&listener});
  EXPECT_NE(b.domain(0), nullptr);
  // Shows that the two graphs no longer share their flag column after the swap.
  b.setFlag(0, PNodeFlag::Tagged);
  EXPECT_TRUE(b.node(0).isTagged());
  EXPECT_FALSE(a.node(0).isTagged());
}

TEST(PDagTest, ReleasedColumnsLeaveAGraphWithoutNodes) {
  PDag dag;
  RecordingNodeListener listener;
  dag.addListener(&listener);
  dag.addNode(kind::kList, subvalue::kInt);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode sum = dag.addNode(kind::kScalarSum, subvalue::kInt);
  const std::uint32_t operands[] = {x.index, x.index};
  sum.appendOperands(operands);
  sum.addCoefficient(2);
  sum.addCoefficient(-1);
  dag.setValue(sum.index, 5);
  dag.setKeepMarks(x.index, kMarkLower);
  // The constant becomes #3 and is the single constraint, which the released columns below are
  // checked against.
  dag.addConstraint(dag.addIntConstant(1));
  dag.addObjective(sum, 1);
  const std::size_t events = listener.events.size();

  // Hands the columns over to the caller and leaves the graph empty. The result owns them, so they
  // can be read after the graph has lost its nodes.
  const PDag::ReleasedColumns columns = dag.releaseColumns();
  EXPECT_EQ(columns.types, (std::vector<NodeKind>{kind::kList, kind::kInteger, kind::kScalarSum, kind::kConstant}));
  EXPECT_EQ(columns.subValueTypes[2], subvalue::kInt);
  EXPECT_EQ(std::vector<std::uint32_t>(columns.operands[2].begin(), columns.operands[2].end()),
            (std::vector<std::uint32_t>{x.index, x.index}));
  EXPECT_EQ(std::vector<double>(columns.coefficients[2].begin(), columns.coefficients[2].end()),
            (std::vector<double>{2, -1}));
  EXPECT_EQ(columns.values[2], 5);
  EXPECT_EQ(columns.constraints, std::vector<std::uint32_t>{3});
  EXPECT_EQ(columns.objectives, std::vector<std::uint32_t>{sum.index});
  EXPECT_EQ(columns.objectiveDirections, std::vector<std::int32_t>{1});
  EXPECT_EQ(columns.lower[3], 1);
  EXPECT_EQ(columns.upper[1], kInf);
  EXPECT_EQ(columns.restrictionMarks[1], 7);
  EXPECT_EQ(columns.keepMarks[1], kMarkLower);
  EXPECT_EQ(columns.flags[3] & static_cast<std::uint8_t>(PNodeFlag::Constraint), 1);
  EXPECT_EQ(columns.flags.size(), 4u);

  EXPECT_EQ(dag.nodeCount(), 0u);
  EXPECT_TRUE(dag.constraints().empty() && dag.objectives().empty());
  EXPECT_FALSE(dag.hasDataSetColumn() || dag.hasDomainColumn());
  EXPECT_NO_THROW(dag.checkInvariants());
  // Emptying the graph this way sends no removal or renumbering notice, so a listener with tables
  // per node is not told.
  EXPECT_EQ(listener.events.size(), events);
  // The graph can be filled again: numbering restarts at 0 and the domain column is allocated
  // anew.
  EXPECT_EQ(dag.addNode(kind::kList, subvalue::kInt).index, 0u);
  EXPECT_NE(dag.domain(0), nullptr);
}

TEST(PDagTest, FlagAccessorsWorkPerBitAndOnAllNodes) {
  PDag dag;
  for (int i = 0; i < 3; ++i) dag.addNode(kind::kBoolean, subvalue::kBool);
  const PNodeFlag all[] = {PNodeFlag::Constraint, PNodeFlag::Objective, PNodeFlag::Failable,
                           PNodeFlag::MarkedForRemoval, PNodeFlag::ParentsStale, PNodeFlag::Tagged};
  // Node 0 has its bit cleared alone and node 2 by the call for the whole graph. Testing one bit
  // at a time would reveal an accessor that touches the wrong one.
  for (PNodeFlag f : all) {
    SCOPED_TRACE(static_cast<int>(f));
    dag.setFlag(0, f);
    dag.setFlag(2, f);
    EXPECT_TRUE(dag.testFlag(0, f) && dag.testFlag(2, f));
    dag.clearFlag(0, f);
    EXPECT_FALSE(dag.testFlag(0, f));
    dag.clearFlagOnAll(f);
    EXPECT_FALSE(dag.testFlag(2, f));
  }
  RecordingDomainListener values;
  dag.addDomainListener(&values);
  // The loop has cleared the failable flag on node 1 too, so false is no change here. Of the three
  // calls the middle one alone changes the flag, hence the single event.
  EXPECT_FALSE(dag.setFailableFlag(1, false));
  EXPECT_TRUE(dag.setFailableFlag(1, true));
  EXPECT_FALSE(dag.setFailableFlag(1, true));
  EXPECT_EQ(values.events, Strings{"failability #1"});
}

TEST(PDagTest, ListenersAreRemovedEverywhere) {
  PDag dag;
  RecordingNodeListener first;
  RecordingNodeListener second;
  dag.addListener(&first);
  dag.addListener(&second);
  // Registering a listener twice is allowed and doubles its notices; one removal takes out both
  // entries.
  dag.addListener(&first);
  dag.addNode(kind::kSum, subvalue::kInt);
  EXPECT_EQ(first.events.size(), 2u);
  dag.removeListener(&first);
  EXPECT_EQ(dag.listeners(), std::vector<NodeListener*>{&second});
}

TEST(PDagTest, NumericConversionsSaturateWithTolerance) {
  // A value just above an integer is not rounded up to the next one, which keeps small
  // floating-point errors from cutting off or adding an integer.
  EXPECT_EQ(ceilToInt64(2.0000001), 2);
  EXPECT_EQ(floorToInt64(2.9999995), 3);
  EXPECT_EQ(ceilToInt64(-kInf), -kMax);
  EXPECT_EQ(floorToInt64(kInf), kMax);
  EXPECT_EQ(ceilToInt64(kNaN), kIntUndefined);
  EXPECT_EQ(toInt64Saturated(-2.9), -2);
  // 1e19 exceeds the largest 64-bit integer, about 9.22e18, so it is clamped. A direct cast of
  // such a value would be undefined.
  EXPECT_EQ(toInt64Saturated(1e19), kMax);
  EXPECT_EQ(toInt64Saturated(-1e19), -kMax);
  EXPECT_EQ(toIntInterval({-kInf, kInf}), (Int64Interval{-kMax, kMax}));
  // The lower end rounds up to 1 and the upper end down to 0, so no integer is left and the
  // canonical empty interval is returned.
  EXPECT_EQ(toIntInterval({0.5, 0.7}), Int64Interval::empty());
}

TEST(PNodeMappingTest, IndexFollowsTheLastAssignment) {
  PDag dag;
  std::vector<PNode> n;
  for (int i = 0; i < 6; ++i) n.push_back(dag.addNode(kind::kInteger, subvalue::kInt));
  PNodeMapping mapping;
  // n[4] occurs twice, at positions 0 and 2. The later one wins, so its image is n[3] and not
  // n[0].
  const PNode sources[] = {n[4], n[1], n[4]};
  const PNode images[] = {n[0], n[2], n[3]};
  mapping.assign(sources, images);
  EXPECT_EQ(mapping.positionOf(n[4]), 2);
  EXPECT_EQ(mapping.positionOf(n[1]), 1);
  EXPECT_EQ(mapping.positionOf(n[0]), -1);
  EXPECT_EQ(mapping.positionOf(n[5]), -1);  // beyond the index
  EXPECT_EQ(mapping.imageOf(n[4]), n[3]);
  // A node without an entry is its own image, so callers need no separate test for unmapped nodes.
  EXPECT_EQ(mapping.imageOf(n[5]), n[5]);
  const PNode next[] = {n[1]};
  const PNode nextImages[] = {n[5]};
  // A new assignment replaces the old mapping as a whole; the entry of n[4] would otherwise point
  // past the single new pair.
  mapping.assign(next, nextImages);
  EXPECT_EQ(mapping.positionOf(n[4]), -1);  // previous entries reset
  EXPECT_EQ(mapping.imageOf(n[1]), n[5]);

  PNodeImageMap map{{9, n[0]}};
  // The map is keyed by the index of the source node. The earlier entry 9 is dropped, and the
  // repeated n[4] takes one key, which leaves two entries.
  assignNodeImageMap(map, sources, images);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(4), n[3]);
  EXPECT_EQ(map.at(1), n[2]);
}

}  // namespace
}  // namespace vorlan
