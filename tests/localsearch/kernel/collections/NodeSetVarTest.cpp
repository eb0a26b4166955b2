/*
 * Drives a set decision through hand-built moves and checks exact values after each step:
 * membership, counts, touched values, violations, listener events and trace text. Most tests build
 * a small model, commit a starting set, edit it through the Dag, then commit or roll back and
 * compare both states. An edit changes the tentative set and leaves the committed one alone until
 * commit, so readings taken between the two must show both. Tests of violations evaluate up to
 * level 1 before reading the tentative count. A few tests build the kernel by hand, to leave out
 * the set's descriptor, to vary the constraint list or to combine several sets with constraints
 * over them.
 */
#include "localsearch/kernel/collections/NodeSetVar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/CollectionModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {
namespace node_set_var_test {

using testing_collection::engineContext;
using testing_collection::RecordingListener;
using testing_collection::setKernel;
using testing_collection::SetModel;

constexpr NodeIndex kSet = SetModel::kSet;

// Keeps the order in which the view visits the values, unsorted, so comparisons with an expected
// list also check that order. A value flipped in and out again within the move does not appear.
std::vector<std::int64_t> added(const NodeSetVar& set) {
  std::vector<std::int64_t> out;
  set.view().forEachAddedValue([&out](std::int64_t v) { out.push_back(v); });
  return out;
}

// Counterpart of added(): values that are committed members and absent from the tentative set, in
// visiting order.
std::vector<std::int64_t> removed(const NodeSetVar& set) {
  std::vector<std::int64_t> out;
  set.view().forEachRemovedValue([&out](std::int64_t v) { out.push_back(v); });
  return out;
}

// The kernel itself must build without error; the refusal is expected from engineContext, inside
// the try. FAIL() catches the case where nothing is thrown, and an exception of another type would
// leave the catch and fail the test.
TEST(NodeSetVarTest, ASetDecisionWithAChildIsRefused) {
  const std::unique_ptr<KernelDag> kernel = setKernel(5, {}, {}, {1});
  try {
    engineContext(*kernel);
    FAIL() << "no error";
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "Node " + kernel->describeNode(0) + " cannot have any child.");
  }
}

TEST(NodeSetVarTest, ASetDecisionWithoutDescriptorIsRefused) {
  // Node 1 is a set, but nothing is pushed into b.structures, which is the situation under test.
  // The integer node 0 is there to serve as the objective.
  KernelDagBuilder b;
  b.kinds = {kind::kInteger, kind::kSet};
  b.valueTypes = {KernelDag::kIntegerType, KernelDag::kIntegerType};
  b.lowerBounds = {0, 0};
  b.upperBounds = {10, 0};
  b.children.resize(2);
  b.objectives = {0};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(2);
  const KernelDag kernel(std::move(b));
  Dag dag(kernel);
  // Handlers are created outside the try, so an error at this stage fails the test instead of
  // being taken for the expected one. The message checked below can then come from init of node 1
  // alone.
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(dag, node);
  try {
    dag.handler(1).init(dag, 1);
    FAIL() << "no error";
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "Set decision 1 has no set structure.");
  }
}

TEST(NodeSetVarTest, TheFactoryBuildsAnEmptySetOverTheDescriptorsDomain) {
  EXPECT_TRUE(hasNodeHandler(kind::kSet));
  SetModel m(6, {1, 4, 4, 9});  // 4 listed twice and 9 outside the domain: 2 missing values
  ASSERT_NE(dynamic_cast<NodeSetVar*>(&m.dag->handler(kSet)), nullptr);
  const NodeSetVar& set = m.set();
  EXPECT_EQ(set.domainSize(), 6u);
  EXPECT_EQ(set.committedCount(), 0);
  EXPECT_EQ(set.tentativeCount(), 0);
  EXPECT_EQ(set.committedViolation(), 2);
  EXPECT_EQ(set.tentativeViolation(), 2);
  EXPECT_EQ(set.view().representation(), CollectionRepresentation::SetDecision);
  EXPECT_EQ(set.view().elementType(), CollectionElementType::Numbers);
  // Compares addresses: the lookup by node must hand out the node's own view, not another object
  // with equal contents.
  EXPECT_EQ(collectionDataOf<double>(*m.dag, kSet), &set.view());
  EXPECT_EQ(set.view().size(), 0);
  EXPECT_EQ(set.dimension(*m.dag, kSet), 1u);
  EXPECT_TRUE(set.holdsNumbers());
  EXPECT_FALSE(set.holdsNodeIds());
  EXPECT_FALSE(set.holdsVectors());
  EXPECT_TRUE(m.set().isCorrectlyCommitted(*m.dag, kSet));
}

TEST(NodeSetVarTest, AValueFlippedTwiceInAMoveIsTouchedOnceAndChangesNothing) {
  SetModel m(10);
  m.commitSet({2, 5});
  NodeSetVar& set = m.set();
  set.view().forEachCommitted([](double) {});  // the cursor is up to date
  ASSERT_EQ(set.memberCursor().scannedBits(), 10);
  // From {2, 5}: 7 enters, 3 enters, 7 leaves, 2 leaves, 2 returns, giving {2, 3, 5}. The touched
  // list keeps the order of first touch, 7, 3, 2, and the second flips of 7 and 2 add no entry.
  for (const double x : {7.0, 3.0, 7.0, 2.0, 2.0}) ASSERT_TRUE(m.dag->flipSetElement(kSet, x));
  EXPECT_EQ(set.touchedValues(), (std::vector<std::uint64_t>{7, 3, 2}));
  EXPECT_EQ(set.tentativeCount(), 3);
  EXPECT_EQ(m.tentative(), (std::vector<std::int64_t>{2, 3, 5}));
  // 7 and 2 returned to their committed membership: neither is reported.
  EXPECT_EQ(added(set), (std::vector<std::int64_t>{3}));
  EXPECT_TRUE(removed(set).empty());
  m.dag->commit();
  EXPECT_EQ(m.committed(), (std::vector<std::int64_t>{2, 3, 5}));
  // Only 3 changed: the cursor keeps its members below 3.
  EXPECT_EQ(set.memberCursor().scannedBits(), 3);
  EXPECT_TRUE(set.isCorrectlyCommitted(*m.dag, kSet));
  // Flipping only 2 back and forth lowers nothing.
  set.view().forEachCommitted([](double) {});
  m.dag->flipSetElement(kSet, 2);
  m.dag->flipSetElement(kSet, 2);
  m.dag->commit();
  // The walk before these flips brought the cursor from 3 back to 10. Value 2 is touched but ends
  // as it was committed, so commit must leave the cursor at 10; lowering it to the smallest
  // touched value would give 2 and force a needless rescan.
  EXPECT_EQ(set.memberCursor().scannedBits(), 10);
  std::vector<double> members;
  set.view().forEachCommitted([&members](double x) { members.push_back(x); });
  EXPECT_EQ(members, (std::vector<double>{2, 3, 5}));
}

TEST(NodeSetVarTest, ClearFlipsEveryMemberOnceAndASecondClearReturnsFalse) {
  SetModel m(8);
  m.commitSet({1, 4});
  NodeSetVar& set = m.set();
  EXPECT_TRUE(m.dag->clearSet(kSet));
  EXPECT_EQ(set.touchedValues(), (std::vector<std::uint64_t>{1, 4}));
  EXPECT_EQ(set.tentativeCount(), 0);
  EXPECT_TRUE(m.tentative().empty());
  EXPECT_EQ(removed(set), (std::vector<std::int64_t>{1, 4}));
  // The set is already empty in the tentative state, although 1 and 4 are still committed members.
  // The return value tells whether the tentative set changed, and the touched list must stay as it
  // was.
  EXPECT_FALSE(m.dag->clearSet(kSet));
  EXPECT_FALSE(set.clear());
  EXPECT_EQ(set.touchedValues(), (std::vector<std::uint64_t>{1, 4}));
  // A member added in the move is cleared too.
  m.dag->addSetElement(kSet, 6);
  EXPECT_TRUE(set.clear());
  // 6 was touched when it was added, so clearing it adds no second entry. It was not a committed
  // member either, so it ends the move unchanged while 1 and 4 leave.
  EXPECT_EQ(set.touchedValues(), (std::vector<std::uint64_t>{1, 4, 6}));
  EXPECT_TRUE(m.tentative().empty());
  m.dag->commit();
  EXPECT_TRUE(m.committed().empty());
  EXPECT_TRUE(set.isCorrectlyCommitted(*m.dag, kSet));
}

// The reset of the decisions before an initializer's pass from scratch
// empties the set.
TEST(NodeSetVarTest, ResetDecisionsEmptiesTheSet) {
  SetModel m(8);
  m.commitSet({1, 4, 6});
  // The reset is an ordinary move: the committed set still holds 1, 4 and 6 until the commit
  // below, and a rollback could still restore them.
  m.dag->resetDecisions();
  EXPECT_TRUE(m.tentative().empty());
  EXPECT_EQ(m.committed(), (std::vector<std::int64_t>{1, 4, 6}));
  EXPECT_EQ(removed(m.set()), (std::vector<std::int64_t>{1, 4, 6}));
  m.dag->commit();
  EXPECT_TRUE(m.committed().empty());
  // An empty set stays unmarked.
  m.dag->resetDecisions();
  EXPECT_TRUE(m.set().touchedValues().empty());
}

// With required 2 and forbidden 3, the empty set counts 1 because 2 is missing. Adding both values
// removes that violation and creates one for 3, so the total stays 1 for a different reason.
TEST(NodeSetVarTest, RequiredAndForbiddenValuesCountThroughAMoveAndItsRollback) {
  SetModel m(6, {2}, {3});
  NodeSetVar& set = m.set();
  EXPECT_EQ(set.committedViolation(), 1);
  m.dag->addSetElement(kSet, 2);
  m.dag->addSetElement(kSet, 3);
  m.dag->evaluateUpToLevel({1, false});
  EXPECT_EQ(set.tentativeViolation(), 1);  // 2 is satisfied, 3 violated
  EXPECT_TRUE(set.isViolatedTentative(*m.dag, kSet));
  // The move is still open: tentative and committed sets differ, so the consistency check must
  // fail here and hold again after the rollback.
  EXPECT_FALSE(set.isCorrectlyCommitted(*m.dag, kSet));
  m.dag->rollback();
  EXPECT_EQ(set.tentativeViolation(), 1);
  EXPECT_EQ(set.committedViolation(), 1);
  EXPECT_TRUE(set.isCorrectlyCommitted(*m.dag, kSet));
}

// Successive committed sets, each move also rolled back once: values both
// required and forbidden count 1 whether in the set or not, as the recount
// of isCorrectlyCommitted counts them.
TEST(NodeSetVarTest, ViolationsFollowTheCommittedSetsAsTheRecountCountsThem) {
  // One target set with its expected violation count. The values must be listed in ascending
  // order, since the list is compared as it stands with the committed members.
  struct Move {
    std::vector<std::int64_t> set;
    std::int64_t violation;
  };
  // The moves run in sequence on one model, each starting from the set committed by the one
  // before; `initial` is the count for the empty set before the first move.
  struct Case {
    const char* name;
    std::vector<std::int64_t> required;
    std::vector<std::int64_t> forbidden;
    std::int64_t initial;
    std::vector<Move> moves;
  };
  // In the second case, required {2, 5} and forbidden {5, 6}: {5} counts 2 (2 missing, 5 present),
  // {2, 6} counts 2 (5 missing, 6 present), {2, 5, 6} counts 2 (5 and 6 present), and {2} counts 1
  // (5 missing). Value 5 contributes 1 in each of them.
  const Case cases[] = {
      {"forbidden in then out", {}, {3}, 0, {{{1, 3}, 1}, {{1}, 0}, {{0, 1, 2}, 0}, {{}, 0}}},
      {"required and forbidden", {2, 5}, {5, 6}, 2, {{{5}, 2}, {{2, 6}, 2}, {{2, 5, 6}, 2}, {{2}, 1}, {{}, 2}}},
      {"one value both", {4}, {4}, 1, {{{4}, 1}, {{1, 2, 4}, 1}, {{1}, 1}}},
      {"no constraint", {}, {}, 0, {{{0, 7}, 0}, {{}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetModel m(8, c.required, c.forbidden);
    EXPECT_EQ(m.set().committedViolation(), c.initial);
    for (const Move& move : c.moves) {
      // The rollback pass comes first, so the commit pass repeats the same move from the same
      // committed set. Anything the rollback left behind would show up in the second pass.
      for (const bool keep : {false, true}) {
        // Clearing and then adding makes values common to the old and new sets leave and return.
        // Going from {2, 6} to {2, 5, 6}, 2 and 6 are each flipped twice and 5 is the one real
        // change, so the violation count must follow net membership rather than the number of
        // flips.
        m.dag->clearSet(kSet);
        for (std::int64_t v : move.set) m.dag->addSetElement(kSet, static_cast<double>(v));
        m.dag->evaluateUpToLevel({1, false});
        EXPECT_EQ(m.set().tentativeViolation(), move.violation);
        EXPECT_EQ(m.set().intTentativeViolation(*m.dag, kSet), static_cast<double>(move.violation));
        EXPECT_EQ(m.set().isViolatedTentative(*m.dag, kSet), move.violation > 0);
        if (keep) {
          m.dag->commit();
          EXPECT_EQ(m.committed(), move.set);
        } else {
          m.dag->rollback();
        }
        EXPECT_TRUE(m.set().isCorrectlyCommitted(*m.dag, kSet));
      }
      EXPECT_EQ(m.set().committedViolation(), move.violation);
      EXPECT_EQ(m.set().intViolation(*m.dag, kSet), static_cast<double>(move.violation));
      EXPECT_EQ(m.set().isViolatedCommitted(*m.dag, kSet), move.violation > 0);
      // The violation of a set is a count of values, carried entirely by the integer part; the
      // floating-point part stays zero even when the set is violated.
      EXPECT_EQ(m.set().doubleViolation(*m.dag, kSet), 0.0);
      EXPECT_EQ(m.set().doubleTentativeViolation(*m.dag, kSet), 0.0);
    }
  }
}

// The same move on domains where commit and rollback clear the bitsets bit
// by bit (n above 1024, fewer than one value in 1024 touched) and word by
// word: every path ends in the same committed state, clean.
TEST(NodeSetVarTest, BitsetsAreClearedPerBitOrWholesaleToTheSameState) {
  struct Case {
    std::uint32_t n;
    std::uint32_t touched;
    bool perBit;
  };
  // These cases sit on both sides of the switch. 100000 / 1024 is about 97.7, so 97 touched values
  // are cleared bit by bit and 98 wholesale. For a single touched value, n = 1025 goes bit by bit,
  // while n = 1024 is not above the limit. With n = 1000 the domain is too small whatever the
  // touched count.
  const Case cases[] = {{100000, 10, true}, {1000, 10, false}, {100000, 98, false}, {100000, 97, true},
                        {1025, 1, true}, {1024, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", " + std::to_string(c.touched) + " touched");
    SetModel m(c.n);
    // Value 1 stays a member throughout and is not touched, so it shows that neither way of
    // clearing damages bits outside the move.
    m.commitSet({0, 1});
    std::vector<std::int64_t> expected = {1};
    // Value 0 leaves, c.touched - 1 values spread over the domain enter.
    m.dag->flipSetElement(kSet, 0);
    for (std::uint32_t k = 1; k < c.touched; ++k) {
      // The integer step keeps the values distinct and inside the domain: k is at most touched -
      // 1, so v stays at or below n - 1. For n = 100000 and 10 touched, the step is 9999 and the
      // values run from 10001 to 89993. They all lie above 1, so each flip adds a value, and with
      // value 0 exactly c.touched values are touched.
      const std::int64_t v = 2 + static_cast<std::int64_t>(k) * ((c.n - 3) / c.touched);
      m.dag->flipSetElement(kSet, static_cast<double>(v));
      expected.push_back(v);
    }
    std::sort(expected.begin(), expected.end());
    // Copied before the rollback discards the move, so that the same move can be replayed for the
    // commit.
    const std::vector<std::int64_t> tentative = m.tentative();
    ASSERT_EQ(tentative, expected);
    m.dag->rollback();
    EXPECT_EQ(m.set().lastClearWasPerBit(), c.perBit);
    EXPECT_EQ(m.tentative(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(m.set().isCorrectlyCommitted(*m.dag, kSet));
    // The same values again: 0 out, the others in.
    m.dag->flipSetElement(kSet, 0);
    for (const std::int64_t v : tentative) {
      if (v != 1) m.dag->flipSetElement(kSet, static_cast<double>(v));
    }
    // The replay must touch exactly as many values as the first run; otherwise commit could take
    // the other way of clearing and the comparison with c.perBit would mean nothing.
    ASSERT_EQ(m.set().touchedValues().size(), c.touched);
    m.dag->commit();
    EXPECT_EQ(m.set().lastClearWasPerBit(), c.perBit);
    EXPECT_EQ(m.committed(), expected);
    EXPECT_EQ(m.set().committedCount(), static_cast<std::int64_t>(expected.size()));
    EXPECT_TRUE(m.set().isCorrectlyCommitted(*m.dag, kSet));
    std::vector<std::int64_t> members;
    m.set().view().forEachCommitted([&members](double x) { members.push_back(static_cast<std::int64_t>(x)); });
    EXPECT_EQ(members, expected);
  }
}

// Edits of the committed set {1, 4, 6} over 0 .. 9: the result, what the
// listeners hear and whether the decision is marked.
TEST(NodeSetVarTest, TheSetEditsReportTheirChangesToTheListeners) {
  // `result` serves two checks: the value the edit returns and whether the decision is marked
  // afterwards. A refused or useless edit must therefore leave the node unmarked and the listeners
  // silent.
  struct Case {
    const char* name;
    bool (*edit)(Dag&);
    bool result;
    std::vector<std::string> events;
    std::vector<std::int64_t> tentative;
  };
  // An event is a sign for entering or leaving, the node, and the value after truncation, so
  // flipping 3.7 gives "+0:3". In the last case, the clear reports 2 along with the committed
  // members, in ascending order, although 2 entered during the same move.
  const Case cases[] = {
      {"flip in", [](Dag& d) { return d.flipSetElement(kSet, 3.7); }, true, {"+0:3"}, {1, 3, 4, 6}},
      {"flip out", [](Dag& d) { return d.flipSetElement(kSet, 4); }, true, {"-0:4"}, {1, 6}},
      {"flip outside the domain", [](Dag& d) { return d.flipSetElement(kSet, 10); }, false, {}, {1, 4, 6}},
      {"flip a negative value", [](Dag& d) { return d.flipSetElement(kSet, -1); }, false, {}, {1, 4, 6}},
      {"flip NaN", [](Dag& d) { return d.flipSetElement(kSet, std::nan("")); }, false, {}, {1, 4, 6}},
      {"add a new value", [](Dag& d) { return d.addSetElement(kSet, 0); }, true, {"+0:0"}, {0, 1, 4, 6}},
      {"add a member", [](Dag& d) { return d.addSetElement(kSet, 6); }, false, {}, {1, 4, 6}},
      {"add outside the domain", [](Dag& d) { return d.addSetElement(kSet, 12); }, false, {}, {1, 4, 6}},
      {"remove a member", [](Dag& d) { return d.removeSetElement(kSet, 1); }, true, {"-0:1"}, {4, 6}},
      {"remove a value not held", [](Dag& d) { return d.removeSetElement(kSet, 2); }, false, {}, {1, 4, 6}},
      {"remove outside the domain", [](Dag& d) { return d.removeSetElement(kSet, 1e12); }, false, {}, {1, 4, 6}},
      {"clear after an add", [](Dag& d) { return d.addSetElement(kSet, 2) && d.clearSet(kSet); }, true,
       {"+0:2", "-0:1", "-0:2", "-0:4", "-0:6"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetModel m(10);
    m.commitSet({1, 4, 6});
    RecordingListener first;
    RecordingListener second;
    // Attached after commitSet, so that the events of building {1, 4, 6} are not recorded. Two
    // listeners check that each one hears every change.
    m.dag->collectionListeners() = {&first, &second};
    EXPECT_EQ(c.edit(*m.dag), c.result);
    EXPECT_EQ(first.events, c.events);
    EXPECT_EQ(second.events, c.events);
    EXPECT_EQ(m.tentative(), c.tentative);
    EXPECT_EQ(m.dag->isDirty(kSet), c.result);
    // The listeners are destroyed before m, which is declared ahead of them, so the Dag must not
    // keep their addresses.
    m.dag->collectionListeners().clear();
    m.dag->rollback();
  }
}

TEST(NodeSetVarTest, FlippingAValueTwiceRestoresTheSetAndMarksTheDecisionBothTimes) {
  SetModel m(5);
  EXPECT_TRUE(m.dag->flipSetElement(kSet, 2));
  EXPECT_TRUE(m.dag->isDirty(kSet));
  m.dag->commit();
  EXPECT_FALSE(m.dag->isDirty(kSet));
  EXPECT_TRUE(m.dag->flipSetElement(kSet, 2));
  EXPECT_TRUE(m.dag->isDirty(kSet));
  // The second flip brings the set back to the committed {2}, yet the decision stays marked: the
  // mark records that an edit took place, not that the sets differ.
  EXPECT_TRUE(m.dag->flipSetElement(kSet, 2));
  EXPECT_TRUE(m.dag->isDirty(kSet));
  EXPECT_EQ(m.tentative(), (std::vector<std::int64_t>{2}));
}

// isViolatedNow asks the handler only for listed constraints.
TEST(NodeSetVarTest, OnlyAConstraintIsViolatedNow) {
  for (const bool constraint : {false, true}) {
    SCOPED_TRACE(constraint ? "constraint" : "not a constraint");
    KernelDagBuilder b;
    b.kinds = {kind::kSet, kind::kInteger};
    b.valueTypes = {KernelDag::kIntegerType, KernelDag::kIntegerType};
    b.lowerBounds = {0, 0};
    b.upperBounds = {0, 10};
    b.children.resize(2);
    b.objectives = {1};
    b.objectiveDirections = {0};
    if (constraint) b.constraints = {0};
    b.nbPriorities = 1;
    b.failable.resize(2);
    auto structure = std::make_unique<NodeSetStructure>();
    structure->domainSize = 4;
    structure->neededValues = {2};
    b.structures.push_back(std::move(structure));
    const KernelDag kernel(std::move(b));
    const std::unique_ptr<Dag> dag = engineContext(kernel);
    // The required value 2 is missing in both passes, so the handler reports a violation whether
    // or not the node is listed. The difference in the next check then comes from b.constraints
    // alone.
    ASSERT_TRUE(dag->handler(0).isViolatedTentative(*dag, 0));
    EXPECT_EQ(dag->isViolatedNow(0), constraint);
    EXPECT_FALSE(dag->isViolatedNow(1));
    dag->addSetElement(0, 2);
    dag->evaluateUpToLevel({1, false});
    // Holds in both passes for different reasons: the listed constraint is now satisfied by value
    // 2, and the unlisted node does not count as one.
    EXPECT_FALSE(dag->isViolatedNow(0));
  }
}

TEST(NodeSetVarTest, TheKernelCountsFamilyConstraintsAndOperands) {
  KernelDagBuilder b;
  // Two sets, a partition, a disjoint and a cover over them, an objective.
  b.kinds = {kind::kSet, kind::kSet, kind::kPartition, kind::kDisjoint, kind::kCover, kind::kCover, kind::kInteger};
  b.valueTypes.assign(7, KernelDag::kIntegerType);
  b.valueTypes[2] = b.valueTypes[3] = b.valueTypes[4] = b.valueTypes[5] = KernelDag::kBooleanType;
  b.lowerBounds.assign(7, 0);
  b.upperBounds = {0, 0, 1, 1, 1, 1, 10};
  b.children.resize(7);
  // Children by node: the two sets have none, the partition (2) and the disjoint (3) take both
  // sets, the first cover (4) takes set 0 alone, and the second (5) takes both in reverse order.
  // Node 6 is the objective.
  const std::vector<std::vector<NodeIndex>> rows = {{}, {}, {0, 1}, {0, 1}, {0}, {1, 0}, {}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (NodeIndex c : rows[i]) b.children[i].push_back(c);
  }
  b.constraints = {2, 3, 4, 5};
  b.objectives = {6};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(7);
  const KernelDag kernel(std::move(b));
  // Nodes 2 to 5 make four, with each cover counted separately; the sets and the integer objective
  // do not count.
  EXPECT_EQ(kernel.familyConstraintCount(), 4u);
  EXPECT_EQ(kernel.operandCount(0), 0u);
  EXPECT_EQ(kernel.operandCount(2), 2u);
  EXPECT_EQ(kernel.operandCount(4), 1u);
  EXPECT_EQ(setKernel(3)->familyConstraintCount(), 0u);
}

// The other operations do nothing, so a set handed to the wrong one leaves `sets` empty and fails
// the test.
struct SetVisitor final : NodeVisitor {
  std::vector<NodeIndex> sets;
  void visit(NodeFunArg&, NodeIndex) override {}
  void visit(NodeConstant&, NodeIndex) override {}
  void visit(NodeValueVariable&, NodeIndex) override {}
  void visit(NodeBooleanVar&, NodeIndex) override {}
  void visit(NodeSetVar&, NodeIndex node) override { sets.push_back(node); }
};

TEST(NodeSetVarTest, AcceptHandsTheSetToTheVisitorsSetOperation) {
  SetModel m(3);
  SetVisitor visitor;
  m.set().accept(visitor, kSet);
  EXPECT_EQ(visitor.sets, (std::vector<NodeIndex>{kSet}));
}

struct RecordingHandler final : TraceHandler {
  std::string text;
  // Appends by the given length and does not rely on a terminating zero.
  void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
};

TEST(NodeSetVarTest, TheDumpGoesToTheTraceChannelValueByValue) {
  SetModel m(2);
  m.commitSet({1});
  // The move is left open so that the two states differ for both values: 1 leaves and 0 enters.
  // The dump then shows a change on each value line and a consistency check of 0.
  m.dag->flipSetElement(kSet, 1);
  m.dag->flipSetElement(kSet, 0);
  RecordingHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Ls).handler = &handler;
  context.channel(TraceChannel::Ls).verbosity = Node::kDumpTraceLevel;
  // Declared after the handler and the context, so it is destroyed before the objects it refers
  // to.
  ScopedTraceContext scope(&context);
  ::testing::internal::CaptureStdout();
  m.set().dump(*m.dag, kSet);
  // Standard output is captured around the dump to show that the text goes to the channel's
  // handler and nowhere else on the console's output stream.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(handler.text,
            "<ls...> \n"
            "<ls...> \n"
            "<ls...> PosInNodes= 0\n"
            "<ls...> Operator= " + m.kernel->describeNode(0) + "\n"
            "<ls...> isCorrectlyCommitted=0\n"
            "<ls...> Value 0: 0 -> 1\n"
            "<ls...> Value 1: 1 -> 0\n");
}

}  // namespace node_set_var_test
}  // namespace vorlan
