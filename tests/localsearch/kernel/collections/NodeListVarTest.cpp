/*
 * Exercises a list decision node through its two states, the committed list and the tentative one.
 * Most tests build a ListModel over the values 0 .. n-1, edit its list through the Dag and then
 * commit or roll back. They compare lists, positions, change records, touched values, violation
 * counts and listener events with expected ones. Tentative counts are read after
 * evaluateUpToLevel, while a commit needs no evaluation before it. Two seeded random tests replace
 * the tables by a reference: a plain vector in one, a second model edited swap by swap in the
 * other.
 */
#include "localsearch/kernel/collections/NodeListVar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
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
namespace node_list_var_test {

using testing_collection::engineContext;
using testing_collection::listKernel;
using testing_collection::ListModel;
using testing_collection::RecordingListener;

// List elements are 0 or more, so the smallest integer cannot clash with one. It marks a hole: a
// position inside the length that holds no value.
constexpr std::int64_t kU = std::numeric_limits<std::int64_t>::min();  // an undefined element
constexpr NodeIndex kList = ListModel::kList;

std::vector<std::uint32_t> touched(const NodeListVar& list) { return list.touchedValues(); }

TEST(NodeListVarTest, AListDecisionWithAChildIsRefused) {
  // Building the kernel lies outside the try block: the error is expected from engineContext, not
  // from the description of the node.
  const std::unique_ptr<KernelDag> kernel = listKernel(5, {}, {}, {1});
  try {
    engineContext(*kernel);
    // FAIL returns from the test, so the message is compared just when a KernelError was thrown.
    FAIL() << "no error";
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "Node " + kernel->describeNode(0) + " cannot have any child.");
  }
}

TEST(NodeListVarTest, TheFactoryBuildsAnEmptyListOverTheDescriptorsDomain) {
  EXPECT_TRUE(hasNodeHandler(kind::kList));
  ListModel m(6, {1, 4});
  // A fatal check, because everything below reads the handler as a NodeListVar.
  ASSERT_NE(dynamic_cast<NodeListVar*>(&m.dag->handler(kList)), nullptr);
  const NodeListVar& list = m.list();
  EXPECT_EQ(list.domainSize(), 6u);
  EXPECT_EQ(list.tentativeLength(), 0u);
  EXPECT_EQ(list.committedLength(), 0u);
  // The needed values 1 and 4 are both absent from the empty list, and each missing one counts 1.
  EXPECT_EQ(list.committedViolation(), 2);
  EXPECT_EQ(list.view().representation(), CollectionRepresentation::ListDecision);
  EXPECT_EQ(list.view().elementType(), CollectionElementType::Numbers);
  // Compares addresses: readers must get the list's own view, not a copy of it.
  EXPECT_EQ(collectionDataOf<double>(*m.dag, kList), &list.view());
  EXPECT_EQ(list.dimension(*m.dag, kList), 1u);
  EXPECT_TRUE(list.holdsNumbers());
  EXPECT_FALSE(list.holdsNodeIds());
  EXPECT_TRUE(m.list().isCorrectlyCommitted(*m.dag, kList));
}

// Edits on the committed list [4, 7, 1] over 0 .. 9: the tentative list,
// the values touched, the records left and the list committed.
TEST(NodeListVarTest, EditsOfACommittedListGiveTheTentativeListAndCommitAsIt) {
  enum class Op { Set, Resize, Swap };
  // For Set, a is the position and b the element; for Swap, a and b are the two positions; for
  // Resize, a is the new length and b is ignored.
  struct Edit {
    Op op;
    std::uint32_t a;
    std::int64_t b;
  };
  // Touched values are compared in order, the entering value before the one it replaces: 7
  // replaced by 3 gives {3, 7}. They outlive an edit that is undone, while records do not: setting
  // position 1 to 2 and back to 7 leaves {2, 7} touched but 0 records. A value that just changes
  // position is not touched, so a swap gives 2 records and no touched value.
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::vector<std::int64_t> tentative;
    std::vector<std::uint32_t> touched;
    std::size_t records;
    std::vector<std::int64_t> committed;
  };
  const Case cases[] = {
      // 1 moves to position 0 and leaves a hole; 4 is touched, 1 is not.
      {"set 0 to 1", {{Op::Set, 0, 1}}, {1, 7, kU}, {4}, 2, {1, 7, kU}},
      {"set 1 to 2 and back to 7", {{Op::Set, 1, 2}, {Op::Set, 1, 7}}, {4, 7, 1}, {2, 7}, 0, {4, 7, 1}},
      {"grow to 5 then shrink to 2", {{Op::Resize, 5, 0}, {Op::Resize, 2, 0}}, {4, 7}, {1}, 1, {4, 7}},
      {"swap 0 and 2", {{Op::Swap, 0, 2}}, {1, 7, 4}, {}, 2, {1, 7, 4}},
      {"swap twice", {{Op::Swap, 0, 2}, {Op::Swap, 2, 0}}, {4, 7, 1}, {}, 0, {4, 7, 1}},
      {"replace 7 by 3", {{Op::Set, 1, 3}}, {4, 3, 1}, {3, 7}, 1, {4, 3, 1}},
      {"grow and fill", {{Op::Resize, 4, 0}, {Op::Set, 3, 9}}, {4, 7, 1, 9}, {9}, 1, {4, 7, 1, 9}},
      {"move 4 to the end and fill its hole", {{Op::Resize, 4, 0}, {Op::Set, 3, 4}, {Op::Set, 0, 5}},
       {5, 7, 1, 4}, {5}, 2, {5, 7, 1, 4}},
      {"clear", {{Op::Resize, 0, 0}}, {}, {4, 7, 1}, 3, {}},
      {"setting the element a position holds", {{Op::Set, 1, 7}}, {4, 7, 1}, {}, 0, {4, 7, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListModel m(10);
    m.commitList({4, 7, 1});
    for (const Edit& e : c.edits) {
      switch (e.op) {
        case Op::Set: m.dag->setListElement(kList, e.a, static_cast<double>(e.b)); break;
        // truncateList sets the length in both directions; the positions it adds are holes until
        // they are set.
        case Op::Resize: m.dag->truncateList(kList, e.a); break;
        case Op::Swap: m.dag->swapListElements(kList, e.a, static_cast<std::uint32_t>(e.b)); break;
      }
    }
    EXPECT_EQ(m.tentative(), c.tentative);
    EXPECT_EQ(touched(m.list()), c.touched);
    EXPECT_EQ(m.list().changes().size(), c.records);
    // Edits stay in the tentative list: the committed one still reads as before until the commit
    // below.
    EXPECT_EQ(m.committed(), (std::vector<std::int64_t>{4, 7, 1}));
    m.dag->commit();
    EXPECT_EQ(m.committed(), c.committed);
    // After the commit both states read the same list, and the records and touched values start
    // empty for the next move.
    EXPECT_EQ(m.tentative(), c.committed);
    EXPECT_TRUE(m.list().changes().empty());
    EXPECT_TRUE(m.list().touchedValues().empty());
    // A hole left in the list is a wrong committed state, and said so.
    const bool hole = std::find(c.committed.begin(), c.committed.end(), kU) != c.committed.end();
    EXPECT_EQ(m.list().isCorrectlyCommitted(*m.dag, kList), !hole);
  }
}

TEST(NodeListVarTest, AnEditThatChangesNothingReturnsFalse) {
  ListModel m(10);
  m.commitList({4, 7, 1});
  // Position 1 of [4, 7, 1] already holds 7.
  EXPECT_FALSE(m.dag->setListElement(kList, 1, 7));
  EXPECT_FALSE(m.dag->truncateList(kList, 3));
  EXPECT_FALSE(m.dag->swapListElements(kList, 2, 2));
  EXPECT_FALSE(m.dag->swapListElements(kList, 1, 3));  // position 3 is not in the list
  // The arguments after the node are the target position, the value and the position the value now
  // has. Value 1 is already at position 2, so nothing moves.
  EXPECT_FALSE(m.dag->placeListElement(kList, 2, 1, 2));
  // Positions beyond the list: it grows by truncateList only.
  EXPECT_FALSE(m.dag->setListElement(kList, 3, 5));
  // Here -1 says that 5 is not in the list; position 4 is still refused, since the length is 3.
  EXPECT_FALSE(m.dag->placeListElement(kList, 4, 5, -1));
  // A refused edit must not mark the node dirty either, or later work would be done for an
  // unchanged list.
  EXPECT_FALSE(m.dag->isDirty(kList));
  EXPECT_TRUE(m.dag->swapListElements(kList, 0, 1));
  EXPECT_TRUE(m.dag->isDirty(kList));
  // Drops the swap, so that clearList starts from the three committed elements and has something
  // to remove.
  m.dag->rollback();
  EXPECT_TRUE(m.dag->clearList(kList));
  EXPECT_FALSE(m.dag->clearList(kList));
}

TEST(NodeListVarTest, RollbackRestoresTheCommittedListAndItsReads) {
  ListModel m(10, {2});
  m.commitList({4, 7, 1});
  // The edits go [2, 7, 1], then [2, 7, 1, undefined, undefined], then [2, 1, 7, undefined,
  // undefined], then [2, 1, 7, 9, undefined]. Together they cover a replaced value, a longer list,
  // moved values and a hole, all of which the rollback has to undo.
  m.dag->setListElement(kList, 0, 2);
  m.dag->truncateList(kList, 5);
  m.dag->swapListElements(kList, 1, 2);
  m.dag->setListElement(kList, 3, 9);
  m.dag->evaluateUpToLevel({1, false});
  EXPECT_EQ(m.tentative(), (std::vector<std::int64_t>{2, 1, 7, 9, kU}));
  // The needed value 2 is now in the tentative list; the committed list lacks it, hence the count
  // of 1 after the rollback.
  EXPECT_EQ(m.list().tentativeViolation(), 0);
  // The check fails while edits are pending, though the committed list itself has not changed.
  EXPECT_FALSE(m.list().isCorrectlyCommitted(*m.dag, kList));
  m.dag->rollback();
  EXPECT_EQ(m.list().tentativeLength(), m.list().committedLength());
  EXPECT_EQ(m.tentative(), (std::vector<std::int64_t>{4, 7, 1}));
  // The range goes one past the domain 0 .. 9 on both sides, so lookups of values outside it are
  // compared too.
  for (std::int64_t v = -1; v <= 10; ++v) {
    EXPECT_EQ(m.list().tentativePositionOf(v), m.list().committedPositionOf(v)) << v;
  }
  EXPECT_EQ(m.list().tentativeViolation(), 1);
  EXPECT_TRUE(m.list().isCorrectlyCommitted(*m.dag, kList));
}

TEST(NodeListVarTest, NeededValuesAreCountedThroughEvaluateRollbackAndCommit) {
  ListModel m(10, {2, 5});
  NodeListVar& list = m.list();
  EXPECT_EQ(list.committedViolation(), 2);
  EXPECT_EQ(list.tentativeViolation(), 2);
  // The empty list has to grow first, because setting position 0 of a list of length 0 is refused.
  m.dag->truncateList(kList, 1);
  m.dag->setListElement(kList, 0, 2);
  m.dag->evaluateUpToLevel({1, false});
  EXPECT_EQ(list.tentativeViolation(), 1);
  EXPECT_EQ(list.committedViolation(), 2);
  // The evaluated count of 1 must go with the edits: a count kept after the rollback would
  // describe a list that is gone.
  m.dag->rollback();
  EXPECT_EQ(list.tentativeViolation(), 2);
  m.dag->truncateList(kList, 1);
  m.dag->setListElement(kList, 0, 2);
  // The same edits, this time committed without evaluating first: the commit has to bring both
  // counts up to date itself.
  m.dag->commit();
  EXPECT_EQ(list.committedViolation(), 1);
  EXPECT_EQ(list.tentativeViolation(), 1);
  EXPECT_TRUE(list.isCorrectlyCommitted(*m.dag, kList));
}

// Counts of the values entering and leaving the list in successive moves,
// a value both needed and forbidden among them: it counts 1 whether in the
// list or not, and the recount of isCorrectlyCommitted agrees.
TEST(NodeListVarTest, NeededAndForbiddenValuesAreCountedAsTheRecountCountsThem) {
  // The list to reach and its violation: one for each needed value that is absent plus one for
  // each forbidden value that is present.
  struct Move {
    std::vector<std::int64_t> list;
    std::int64_t violation;
  };
  struct Case {
    const char* name;
    std::vector<std::int64_t> needed;
    std::vector<std::int64_t> forbidden;
    std::int64_t initial;
    std::vector<Move> moves;
  };
  // With 2 and 5 needed, 5 and 6 forbidden, the empty list misses 2 and 5 and counts 2. [5] misses
  // 2 and holds 5, again 2; [2, 5, 6] holds 5 and 6, still 2; [2] lacks just 5 and counts 1. A
  // value that is both needed and forbidden thus keeps every list at 1 or more.
  const Case cases[] = {
      {"forbidden in then out", {}, {3}, 0, {{{3, 1}, 1}, {{1}, 0}, {{0, 1, 2}, 0}, {{}, 0}}},
      {"needed and forbidden", {2, 5}, {5, 6}, 2, {{{5}, 2}, {{2, 6}, 2}, {{2, 5, 6}, 2}, {{2}, 1}, {{}, 2}}},
      {"one value both", {4}, {4}, 1, {{{4}, 1}, {{1, 4, 2}, 1}, {{1}, 1}}},
      {"swaps change no count", {1}, {2}, 1, {{{2, 1}, 1}, {{1, 2}, 1}, {{1, 0}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListModel m(8, c.needed, c.forbidden);
    EXPECT_EQ(m.list().committedViolation(), c.initial);
    for (const Move& move : c.moves) {
      // Each move both rolled back and committed.
      for (const bool keep : {false, true}) {
        // The length comes first, since an element can be set inside the list but not beyond it.
        // The pass that rolls back runs before the one that commits, so both start from the same
        // committed list.
        m.dag->truncateList(kList, static_cast<std::uint32_t>(move.list.size()));
        for (std::size_t i = 0; i < move.list.size(); ++i) {
          // Filling from left to right ends in the wanted list even when values change places.
          // From [2, 1] to [1, 2], setting 1 at position 0 leaves a hole at position 1, which 2
          // then fills.
          m.dag->setListElement(kList, static_cast<std::uint32_t>(i), static_cast<double>(move.list[i]));
        }
        m.dag->evaluateUpToLevel({1, false});
        EXPECT_EQ(m.list().tentativeViolation(), move.violation);
        EXPECT_EQ(m.list().isViolatedTentative(*m.dag, kList), move.violation > 0);
        if (keep) {
          m.dag->commit();
          EXPECT_EQ(m.committed(), move.list);
        } else {
          m.dag->rollback();
        }
        EXPECT_TRUE(m.list().isCorrectlyCommitted(*m.dag, kList));
      }
      // Read after the committing pass; the next move starts from this list and count.
      EXPECT_EQ(m.list().committedViolation(), move.violation);
    }
  }
}

TEST(NodeListVarTest, TheViolationSlotsReadTheTwoCounts) {
  ListModel m(6, {0, 1, 2});
  // These edits are evaluated but not committed, so the two states differ: all three needed values
  // are in the tentative list and none in the committed one.
  m.dag->truncateList(kList, 3);
  for (std::uint32_t i = 0; i < 3; ++i) m.dag->setListElement(kList, i, i);
  m.dag->evaluateUpToLevel({1, false});
  const NodeListVar& list = m.list();
  EXPECT_FALSE(list.isViolatedTentative(*m.dag, kList));
  EXPECT_TRUE(list.isViolatedCommitted(*m.dag, kList));
  EXPECT_EQ(list.intViolation(*m.dag, kList), 3.0);
  EXPECT_EQ(list.intTentativeViolation(*m.dag, kList), 0.0);
  // The violation of a list is a count and goes through the int slots; the double slots read 0
  // even with three values missing.
  EXPECT_EQ(list.doubleViolation(*m.dag, kList), 0.0);
  EXPECT_EQ(list.doubleTentativeViolation(*m.dag, kList), 0.0);
}

// A move that cuts the list and grows it back leaves holes: the committed
// list holds them (the values cut off are gone, as evaluated), and the
// check reports the holes while the counts agree with the recount.
TEST(NodeListVarTest, HolesLeftByAMoveAreCommittedAsHoles) {
  ListModel m(10, {7});
  m.commitList({4, 7, 1});
  EXPECT_EQ(m.list().committedViolation(), 0);
  // Cutting to length 1 drops 7 and 1, and growing back to 3 adds two holes rather than the old
  // elements.
  m.dag->truncateList(kList, 1);
  m.dag->truncateList(kList, 3);
  m.dag->commit();
  EXPECT_EQ(m.committed(), (std::vector<std::int64_t>{4, kU, kU}));
  EXPECT_EQ(m.list().committedPositionOf(7), -1);
  // The needed 7 went with the cut, so the count rises from 0 to 1.
  EXPECT_EQ(m.list().committedViolation(), 1);
  EXPECT_FALSE(m.list().isCorrectlyCommitted(*m.dag, kList));
  // Filling the holes makes the state right again.
  m.dag->setListElement(kList, 1, 7);
  m.dag->setListElement(kList, 2, 1);
  m.dag->commit();
  EXPECT_EQ(m.committed(), (std::vector<std::int64_t>{4, 7, 1}));
  EXPECT_EQ(m.list().committedViolation(), 0);
  EXPECT_TRUE(m.list().isCorrectlyCommitted(*m.dag, kList));
}

// The committed changes of a swap, applied in either order, give the same
// list, positions and membership.
TEST(NodeListVarTest, TheChangesOfASwapCommitInEitherOrder) {
  for (const bool firstPosition0 : {true, false}) {
    SCOPED_TRACE(firstPosition0 ? "position 0 first" : "position 1 first");
    ListModel m(8);
    m.commitList({3, 5});
    NodeListVar& list = m.list();
    // After the first change one value stands at both positions: with position 0 first the list is
    // [5, 5]. Writing 3 over the 5 at position 1 must then not erase the position 0 just noted for
    // 5, nor its membership.
    if (firstPosition0) {
      list.applyCommittedChange(0, 5);
      list.applyCommittedChange(1, 3);
    } else {
      list.applyCommittedChange(1, 3);
      list.applyCommittedChange(0, 5);
    }
    EXPECT_EQ(m.committed(), (std::vector<std::int64_t>{5, 3}));
    EXPECT_EQ(list.committedPositionOf(5), 0);
    EXPECT_EQ(list.committedPositionOf(3), 1);
    EXPECT_TRUE(list.view().hasMemberIndex(3));
    EXPECT_TRUE(list.view().hasMemberIndex(5));
    EXPECT_TRUE(list.isCorrectlyCommitted(*m.dag, kList));
  }
}

TEST(NodeListVarTest, IntVectorValueAtReadsTheSpecials) {
  // The smallest integer reads as undefined, the next one as minus infinity and the largest as
  // plus infinity. Indexes 4 and -1 lie outside the four elements and read as undefined too,
  // instead of failing.
  const std::vector<std::int64_t> v = {3, kU, kU + 1, std::numeric_limits<std::int64_t>::max()};
  EXPECT_EQ(intVectorValueAt(v, 0), 3.0);
  EXPECT_TRUE(std::isnan(intVectorValueAt(v, 1)));
  EXPECT_EQ(intVectorValueAt(v, 2), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(intVectorValueAt(v, 3), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(intVectorValueAt(v, 4)));
  EXPECT_TRUE(std::isnan(intVectorValueAt(v, -1)));
}

TEST(NodeListVarTest, TheListEditsTellTheCollectionListeners) {
  struct Case {
    const char* name;
    void (*edit)(Dag&);
    std::vector<std::string> events;
  };
  // An event is + for a value entering the list or - for one leaving it, with the value after the
  // colon. A value that changes position is not told: setting 1 at position 0 of [4, 7, 1] reports
  // just the 4 it replaces. A replaced value leaves before the new one enters, and holes made by
  // growing give no event.
  const Case cases[] = {
      {"set a new value", [](Dag& d) { d.setListElement(kList, 1, 3); }, {"-0:7", "+0:3"}},
      {"set a value of the list", [](Dag& d) { d.setListElement(kList, 0, 1); }, {"-0:4"}},
      {"set a value into a grown position", [](Dag& d) {
         d.truncateList(kList, 4);
         d.setListElement(kList, 3, 9);
       },
       {"+0:9"}},
      {"place a value of the list", [](Dag& d) { d.placeListElement(kList, 0, 1, 2); }, {"-0:4"}},
      {"truncate", [](Dag& d) { d.truncateList(kList, 1); }, {"-0:7", "-0:1"}},
      {"clear", [](Dag& d) { d.clearList(kList); }, {"-0:4", "-0:7", "-0:1"}},
      {"grow", [](Dag& d) { d.truncateList(kList, 5); }, {}},
      {"swap", [](Dag& d) { d.swapListElements(kList, 0, 2); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListModel m(10);
    m.commitList({4, 7, 1});
    RecordingListener listener;
    // Registered after commitList, so the events of building the start list are not recorded.
    m.dag->collectionListeners().push_back(&listener);
    c.edit(*m.dag);
    EXPECT_EQ(listener.events, c.events);
    // The Dag keeps a plain pointer, and the listener is destroyed before the model declared above
    // it, so the pointer is taken out first.
    m.dag->collectionListeners().clear();
  }
}

// Notes the node in the list overload alone; a list handed over as another kind of node would
// leave the vector empty.
struct ListVisitor final : NodeVisitor {
  std::vector<NodeIndex> lists;
  void visit(NodeFunArg&, NodeIndex) override {}
  void visit(NodeConstant&, NodeIndex) override {}
  void visit(NodeValueVariable&, NodeIndex) override {}
  void visit(NodeBooleanVar&, NodeIndex) override {}
  void visit(NodeListVar&, NodeIndex node) override { lists.push_back(node); }
};

TEST(NodeListVarTest, AcceptHandsTheListToTheVisitorsListOperation) {
  ListModel m(3);
  ListVisitor visitor;
  m.list().accept(visitor, kList);
  EXPECT_EQ(visitor.lists, (std::vector<NodeIndex>{kList}));
}

struct RecordingHandler final : TraceHandler {
  std::string text;
  // Appends exactly the given length and so does not rely on a terminating zero.
  void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
};

TEST(NodeListVarTest, TheDumpGoesToTheTraceChannelWithTheDifferences) {
  ListModel m(3);
  m.commitList({2, 0});
  m.dag->setListElement(kList, 0, 1);
  RecordingHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Ls).handler = &handler;
  // The channel is opened up to the level of dumps, so that the text reaches the handler.
  context.channel(TraceChannel::Ls).verbosity = Node::kDumpTraceLevel;
  // Makes the context current until the end of the test; it is declared after the context and
  // handler it uses, so it ends before them.
  ScopedTraceContext scope(&context);
  ::testing::internal::CaptureStdout();
  m.list().dump(*m.dag, kList);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // A row shows committed -> tentative for [2, 0] -> [1, 0]. Its number is a position in the Value
  // line and a value in the IndexOf line: in row 1, position 1 keeps 0, while value 1 goes from
  // absent (-1) to position 0. Position 2 is past the end and reads nan on both sides, which is
  // not reported as a difference.
  EXPECT_EQ(handler.text,
            "<ls...> \n"
            "<ls...> \n"
            "<ls...> PosInNodes= 0\n"
            "<ls...> Operator= " + m.kernel->describeNode(0) + "\n"
            "<ls...> isCorrectlyCommitted=0\n"
            "<ls...> Value 0: 2 -> 1\n"
            "<ls...> IndexOf 0: 1 -> 1\n"
            "<ls...> value!=tValue at position 0\n"
            "<ls...> Value 1: 0 -> 0\n"
            "<ls...> IndexOf 1: -1 -> 0\n"
            "<ls...> indexOf!=tIndexOf at position 1\n"
            "<ls...> Value 2: nan -> nan\n"
            "<ls...> IndexOf 2: 0 -> -1\n"
            "<ls...> indexOf!=tIndexOf at position 2\n");
}

TEST(NodeListVarTest, AppendAndRemoveEditTheListAndTellTheListeners) {
  struct Case {
    const char* name;
    bool (*edit)(Dag&);
    bool changed;
    std::vector<std::int64_t> tentative;
    std::vector<std::string> events;
  };
  // Removal closes the gap: taking 4 out of [4, 7, 1] gives [7, 1], and the values that shift down
  // give no event. An append is refused for a value already present, outside 0 .. 9 or undefined.
  // Removing 4 and appending it again puts it last and tells both steps.
  const Case cases[] = {
      {"append a new value", [](Dag& d) { return d.appendListElement(kList, 3); }, true, {4, 7, 1, 3}, {"+0:3"}},
      {"append a value of the list", [](Dag& d) { return d.appendListElement(kList, 7); }, false, {4, 7, 1}, {}},
      {"append beyond the domain", [](Dag& d) { return d.appendListElement(kList, 10); }, false, {4, 7, 1}, {}},
      {"append a negative value", [](Dag& d) { return d.appendListElement(kList, -1); }, false, {4, 7, 1}, {}},
      {"append the undefined value", [](Dag& d) { return d.appendListElement(kList, std::numeric_limits<double>::quiet_NaN()); }, false, {4, 7, 1}, {}},
      {"remove the first", [](Dag& d) { return d.removeListElement(kList, 4); }, true, {7, 1}, {"-0:4"}},
      {"remove the middle", [](Dag& d) { return d.removeListElement(kList, 7); }, true, {4, 1}, {"-0:7"}},
      {"remove the last", [](Dag& d) { return d.removeListElement(kList, 1); }, true, {4, 7}, {"-0:1"}},
      {"remove an absent value", [](Dag& d) { return d.removeListElement(kList, 5); }, false, {4, 7, 1}, {}},
      {"remove the undefined value", [](Dag& d) { return d.removeListElement(kList, std::numeric_limits<double>::quiet_NaN()); }, false, {4, 7, 1}, {}},
      {"remove then append it", [](Dag& d) { return d.removeListElement(kList, 4) && d.appendListElement(kList, 4); },
       true, {7, 1, 4}, {"-0:4", "+0:4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListModel m(10);
    m.commitList({4, 7, 1});
    RecordingListener listener;
    m.dag->collectionListeners().push_back(&listener);
    EXPECT_EQ(c.edit(*m.dag), c.changed);
    EXPECT_EQ(listener.events, c.events);
    EXPECT_EQ(m.tentative(), c.tentative);
    m.dag->collectionListeners().clear();
    // Refused edits are committed as well, and must leave [4, 7, 1] as it was.
    m.dag->commit();
    EXPECT_EQ(m.committed(), c.tentative);
    EXPECT_TRUE(m.list().isCorrectlyCommitted(*m.dag, kList));
  }
}

// Random appends and removes against a plain vector, committed or rolled
// back after each move: the tentative list, every value's position and the
// committed list agree with the vector.
TEST(NodeListVarTest, AppendAndRemoveAgreeWithAPlainList) {
  // The seed is fixed and printed with the move and its edits, so a failing sequence can be found
  // again.
  constexpr std::uint32_t kSeed = 9120;
  constexpr std::uint32_t n = 8;
  std::mt19937 rng(kSeed);
  ListModel m(n);
  std::vector<std::int64_t> committed;
  for (int move = 0; move < 300; ++move) {
    std::vector<std::int64_t> tentative = committed;
    std::string edits;
    // Zero to three edits a move, so commits and rollbacks with nothing to do occur too.
    for (std::uint32_t k = rng() % 4; k > 0; --k) {
      // Gives values from -1 to 8, where -1 and 8 lie just outside the domain 0 .. 7 and must be
      // refused.
      const auto v = static_cast<std::int64_t>(rng() % (n + 1)) - (rng() % 8 == 0 ? 1 : 0);
      const bool append = rng() % 2 == 0;
      const auto it = std::find(tentative.begin(), tentative.end(), v);
      bool expected = false;
      if (append) {
        expected = v >= 0 && v < n && it == tentative.end();
        if (expected) tentative.push_back(v);
        EXPECT_EQ(m.dag->appendListElement(kList, static_cast<double>(v)), expected);
      } else {
        // A value outside the domain cannot be in the vector, so its removal is expected to return
        // false without a special case.
        expected = it != tentative.end();
        if (expected) tentative.erase(it);
        EXPECT_EQ(m.dag->removeListElement(kList, static_cast<double>(v)), expected);
      }
      edits += (append ? " +" : " -") + std::to_string(v);
    }
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " move " + std::to_string(move) + ", edits" + edits);
    // Fatal checks, because the model carries its state into the next move and one difference
    // would make the later ones meaningless.
    ASSERT_EQ(m.tentative(), tentative);
    for (std::int64_t v = -1; v <= n; ++v) {
      const auto it = std::find(tentative.begin(), tentative.end(), v);
      ASSERT_EQ(m.list().tentativePositionOf(v), it == tentative.end() ? -1 : it - tentative.begin()) << "value " << v;
    }
    if (rng() % 3 == 0) {
      m.dag->rollback();
    } else {
      m.dag->commit();
      // After a rollback the reference stays as it was, and the next move starts again from it.
      committed = tentative;
    }
    ASSERT_EQ(m.committed(), committed);
    ASSERT_TRUE(m.list().isCorrectlyCommitted(*m.dag, kList));
  }
}

// The records a change leaves, in their order: a bulk reversal must leave
// exactly those of the swaps it stands for.
std::vector<std::pair<std::int64_t, std::int64_t>> records(const NodeListVar& list) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const ListChangeEntry& change : list.changes()) out.emplace_back(change.position, change.value);
  return out;
}

TEST(NodeListVarTest, AReversedRangeLeavesTheRecordsOfItsSwapsAndReadsAsTheView) {
  constexpr std::uint32_t kSeed = 20270102;
  constexpr std::uint32_t n = 9;
  std::mt19937 rng(kSeed);
  ListModel bulk(n);
  ListModel swaps(n);
  for (int move = 0; move < 400; ++move) {
    std::string edits;
    // The same edits on both lists, then one range reversed in bulk on the
    // first and swap by swap on the second.
    for (std::uint32_t e = rng() % 3; e > 0; --e) {
      const std::uint32_t kind = rng() % 3;
      const auto a = static_cast<std::uint32_t>(rng() % (n + 1));
      const auto v = static_cast<double>(rng() % n);
      // Both models get the same random edit, so the range is reversed on equal lists with equal
      // pending records.
      for (ListModel* m : {&bulk, &swaps}) {
        if (kind == 0) m->dag->appendListElement(kList, v);
        if (kind == 1) m->dag->swapListElements(kList, a, static_cast<std::uint32_t>(v));
        // The bound keeps truncateList from growing the list. Holes would be committed otherwise,
        // and the final check of the committed state would fail.
        if (kind == 2) m->dag->truncateList(kList, std::min(a, m->list().tentativeLength()));
      }
      edits += " " + std::to_string(kind) + ":" + std::to_string(a) + "," + std::to_string(static_cast<int>(v));
    }
    // The start and length may run past the end of the list. With 5 elements, start 1 and length
    // 6, the pairs are 1-6, 2-5 and 3-4; the first two are refused and just 3-4 is swapped, and
    // the bulk reversal must do the same.
    const auto s = static_cast<std::uint32_t>(rng() % (n + 1));
    const auto k = static_cast<std::uint32_t>(rng() % (n + 2));
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " move " + std::to_string(move) + ", edits" + edits +
                 ", reversed from " + std::to_string(s) + " over " + std::to_string(k));
    const bool changed = bulk.dag->reverseListRange(kList, s, k);
    bool swapped = false;
    // Position i pairs with 2 * s + k - 1 - i: start 2 and length 5 give 2-6 and 3-5, and 4 stays.
    // The swap stands left of the ||, so it runs even after an earlier one has succeeded.
    for (std::uint32_t i = s; i < s + k / 2; ++i) swapped = swaps.dag->swapListElements(kList, i, 2 * s + k - 1 - i) || swapped;
    ASSERT_EQ(changed, swapped);
    ASSERT_EQ(bulk.tentative(), swaps.tentative());
    ASSERT_EQ(records(bulk.list()), records(swaps.list()));
    ASSERT_EQ(touched(bulk.list()), touched(swaps.list()));
    // The commit engine must also see the same modified decisions, whichever way the range was
    // reversed.
    ASSERT_EQ(bulk.dag->commitEngine().modifiedDecisions(), swaps.dag->commitEngine().modifiedDecisions());
    for (std::int64_t p = -1; p <= static_cast<std::int64_t>(n) + 1; ++p) {
      const double own = bulk.list().tentativeElementAt(p);
      const double seen = bulk.list().view().valueAt(p);
      // Undefined reads are NaN, which is not equal to itself, so two of them are accepted
      // explicitly.
      ASSERT_TRUE(own == seen || (std::isnan(own) && std::isnan(seen))) << "position " << p;
    }
    // One draw decides for both models, which keeps them in step for the next move.
    if (rng() % 3 == 0) {
      bulk.dag->rollback();
      swaps.dag->rollback();
    } else {
      bulk.dag->commit();
      swaps.dag->commit();
    }
    ASSERT_EQ(bulk.committed(), swaps.committed());
    ASSERT_TRUE(bulk.list().isCorrectlyCommitted(*bulk.dag, kList));
  }
}

}  // namespace node_list_var_test
}  // namespace vorlan
