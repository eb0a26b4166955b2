/*
 * Checks how one node takes the place of another in a PDag, singly through replaceNode and in
 * batches through BatchReplacerUtils. Both lead the parents to the replacement's content and hand
 * the replacement the constraint and objective roles; the mode decides whether the old node's
 * bounds are merged in and whether a node is dropped. A batch is attached before pairs are
 * recorded, and keeps a table of links that replaceBatch follows to the end of a chain. Listener
 * events and trace text are compared as strings, so their order counts.
 */
#include "presolve/graph/NodeReplacement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/GraphTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace node_replacement_test {

using graph_test::RecordingNodeListener;
using Strings = std::vector<std::string>;
using Indices = std::vector<std::uint32_t>;

// Collects trace text. It must outlive the context that points to it, so the tests declare it
// first.
class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

PNode add(PDag& dag, NodeKind type, std::initializer_list<std::uint32_t> operands = {},
          SubValueType sub = subvalue::kInt) {
  const PNode n = dag.addNode(type, sub);
  n.appendOperands(std::span<const std::uint32_t>(operands.begin(), operands.size()));
  return n;
}

Indices operandsOf(PNode n) { return {n.dag->operands(n.index).begin(), n.dag->operands(n.index).end()}; }

TEST(NodeReplacementTest, ReplacingANodeWithThreeParentsMovesEverySlot) {
  PDag dag;
  const PNode old = add(dag, kind::kInteger);
  const PNode replacement = add(dag, kind::kInteger);
  add(dag, kind::kAbs, {0});
  add(dag, kind::kSum, {0, 1});
  add(dag, kind::kSum, {0});
  RecordingNodeListener heard;
  dag.addListener(&heard);
  EXPECT_EQ(replaceNode(old, replacement, kReplaceMerge), replacement);
  EXPECT_EQ(operandsOf(dag.node(2)), (Indices{1}));
  EXPECT_EQ(operandsOf(dag.node(3)), (Indices{1, 1}));
  EXPECT_EQ(operandsOf(dag.node(4)), (Indices{1}));
  // Parents are counted by slot: one in #2, two in #3, which already had #1, and one in #4 make 4.
  EXPECT_EQ(replacement.parentCount(), 4u);
  EXPECT_EQ(old.parentCount(), 0u);
  // One event covers the three parents. The old node stays in the graph, as this mode does not
  // remove it.
  EXPECT_EQ(heard.events, (Strings{"replaced #0 by #1"}));
  dag.checkInvariants();
  dag.removeListener(&heard);
}

TEST(NodeReplacementTest, ReplacingAParentlessConstraintMovesOnlyTheRole) {
  PDag dag;
  const PNode old = add(dag, kind::kEq, {}, subvalue::kBool);
  const PNode replacement = add(dag, kind::kLt, {}, subvalue::kBool);
  dag.addConstraint(old);
  RecordingNodeListener heard;
  dag.addListener(&heard);
  EXPECT_EQ(replaceNode(old, replacement, kReplaceMerge), replacement);
  // No parent slot moved, so there is nothing to announce even though the role did move.
  EXPECT_TRUE(heard.events.empty());
  EXPECT_EQ(dag.constraints(), (Indices{1}));
  EXPECT_FALSE(old.isConstraint());
  EXPECT_TRUE(replacement.isConstraint());
  EXPECT_FALSE(replacement.isFailable());
  EXPECT_EQ(replacement.getBounds(), (DoubleInterval{1, 1}));
  dag.checkInvariants();
  dag.removeListener(&heard);
}

TEST(NodeReplacementTest, AFreshReplacementIsTakenOverInPlace) {
  PDag dag;
  add(dag, kind::kInteger);                                         // #0
  add(dag, kind::kInteger);                                         // #1
  const PNode old = add(dag, kind::kLeq, {0, 1}, subvalue::kBool);  // #2
  add(dag, kind::kNot, {2}, subvalue::kBool);                       // #3
  dag.addConstraint(old);
  dag.addObjective(old, 1);
  // With no parent of its own, #4 can have its content moved into #2, which leaves the operand
  // slot of #3 as it is.
  const PNode fresh = add(dag, kind::kScalarSum, {1, 0});           // #4
  fresh.addCoefficient(2);
  fresh.addCoefficient(3);
  dag.setValue(fresh.index, 5);
  dag.setKeepMarks(fresh.index, kMarkUpper);
  RecordingNodeListener heard;
  dag.addListener(&heard);

  // The old handle is the result, so a caller must go on with the returned node and not with the
  // one it passed as replacement.
  EXPECT_EQ(replaceNode(old, fresh, kReplaceMergeAndDrop), old);
  EXPECT_EQ(old.type(), kind::kScalarSum);
  EXPECT_EQ(old.subValueType(), subvalue::kInt);
  EXPECT_EQ(operandsOf(old), (Indices{1, 0}));
  EXPECT_EQ(std::vector<double>(old.coefficients().begin(), old.coefficients().end()), (std::vector<double>{2, 3}));
  EXPECT_EQ(old.value(), 5.0);
  EXPECT_EQ(old.keepMarks(), kMarkUpper);
  EXPECT_EQ(old.restrictionMarks(), fresh.restrictionMarks());
  EXPECT_EQ(operandsOf(dag.node(3)), (Indices{2}));  // parents untouched
  // The roles go to the replacement #4 and not to the returned node, so after a take-over the
  // constraint and the node that the parents see are two different nodes.
  EXPECT_EQ(dag.constraints(), (Indices{4}));
  EXPECT_EQ(dag.objectives(), (Indices{4}));
  EXPECT_FALSE(old.isConstraint() || old.isObjective());
  EXPECT_EQ(heard.events, (Strings{"typeChanged #2 from 11/0"}));
  dag.checkInvariants();
  dag.removeListener(&heard);
}

TEST(NodeReplacementTest, TheModeDecidesWhatIsCarriedOverAndWhetherTheOldNodeTakesOver) {
  // The old node has bounds [2, 5] and the replacement [0, 10]. Merging leaves [2, 5] on the
  // replacement, even when the old node then takes over; without merging [0, 10] stays. A
  // take-over needs the dropping mode, a replacement without parents and an old domain that the
  // new type can hold.
  struct Case {
    const char* name;
    unsigned mode;
    bool replacementHasParent;
    bool oldHasOwnDomain;  // a list domain the replacement (a sum) cannot hold
    bool oldStands;        // the result is the old node
    DoubleInterval bounds; // of the replacement afterwards
  };
  const Case cases[] = {
      {"take-over", kReplaceMergeAndDrop, false, false, true, {2, 5}},
      {"no take-over of a used replacement", kReplaceMergeAndDrop, true, false, false, {2, 5}},
      {"no take-over when the domain is lost", kReplaceMergeAndDrop, false, true, false, {2, 5}},
      {"merge only", kReplaceMerge, false, false, false, {2, 5}},
      {"replace only", kReplaceOnly, false, false, false, {0, 10}},
      {"any higher mode", 7, false, false, false, {0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode old = add(dag, c.oldHasOwnDomain ? kind::kList : kind::kInteger);
    if (c.oldHasOwnDomain) {
      static_cast<ListDomain*>(old.domain())->init(4);
      // The list is limited to one or two elements, a fact that a sum has no domain for, so the
      // old node is not overwritten.
      static_cast<ListDomain*>(old.domain())->restrictCount(old, {1, 2});
    }
    old.setBounds({2, 5});
    const PNode replacement = add(dag, kind::kSum);
    replacement.setBounds({0, 10});
    add(dag, kind::kAbs, {0});
    if (c.replacementHasParent) add(dag, kind::kAbs, {1});
    const PNode result = replaceNode(old, replacement, c.mode);
    EXPECT_EQ(result, c.oldStands ? old : replacement);
    EXPECT_EQ(replacement.getBounds(), c.bounds);
    EXPECT_EQ(operandsOf(dag.node(2)), (Indices{c.oldStands ? 0u : 1u}));
    dag.checkInvariants();
  }
}

TEST(NodeReplacementTest, ReplacingANodeByItselfChangesNothing) {
  PDag dag;
  const PNode n = add(dag, kind::kSum);
  add(dag, kind::kAbs, {0});
  dag.setKeepMarks(n.index, kMarkLower);
  RecordingNodeListener heard;
  dag.addListener(&heard);
  // The call has to be a no-op in each mode, so that the node is not stripped of its parent and no
  // event goes out.
  for (const unsigned mode : {kReplaceMergeAndDrop, kReplaceMerge, kReplaceOnly}) EXPECT_EQ(replaceNode(n, n, mode), n);
  EXPECT_TRUE(heard.events.empty());
  EXPECT_EQ(n.keepMarks(), kMarkLower);
  EXPECT_EQ(n.parentCount(), 1u);
  dag.removeListener(&heard);
}

TEST(NodeReplacementTest, ASingleReplacementIsTracedFromLevelSeven) {
  PDag dag;
  const PNode old = add(dag, kind::kInteger);
  const PNode replacement = add(dag, kind::kSum);
  const std::string oldText = old.toString();
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Preprocessing) = {7, &handler};
  ScopedTraceContext installed(&context);
  replaceNode(old, replacement, kReplaceOnly);
  EXPECT_EQ(handler.text, "<pp...> Replacing " + oldText + "\tby #1 sum\n");
}

TEST(NodeReplacementTest, FindCompressesThePathToTheRoot) {
  PDag dag;
  for (int i = 0; i < 4; ++i) add(dag, kind::kInteger);
  BatchReplacerUtils batch;
  batch.attach(dag);
  EXPECT_FALSE(batch.pending());
  batch.record(dag.node(0), dag.node(1));
  batch.record(dag.node(1), dag.node(2));
  batch.record(dag.node(2), dag.node(3));
  EXPECT_TRUE(batch.pending());
  // An entry is the index a node points to, and a root points to itself: 0 to 1, 1 to 2, 2 to 3,
  // and 3 is the root.
  EXPECT_EQ(batch.table(), (Indices{1, 2, 3, 3}));
  EXPECT_EQ(batch.find(dag.node(1)), dag.node(3));
  // The lookup walked 1, 2, 3 and set the entries on that path to 3. Entry 0 was not on it and
  // still says 1.
  EXPECT_EQ(batch.table(), (Indices{1, 3, 3, 3}));
  // Both ends have root 3, so no link is made; a link from 3 back to 0 would leave the tree
  // without a root. Looking up #0 shortens its entry from 1 to 3.
  batch.record(dag.node(3), dag.node(0));  // one tree already: no cycle
  EXPECT_EQ(batch.table(), (Indices{3, 3, 3, 3}));
}

TEST(NodeReplacementTest, TheTableFollowsNewNodesWhileAttached) {
  PDag dag;
  add(dag, kind::kInteger);
  {
    BatchReplacerUtils batch;
    batch.attach(dag);
    EXPECT_EQ(dag.listeners(), (std::vector<NodeListener*>{&batch}));
    add(dag, kind::kInteger);
    // The new node is entered as its own root; without this the table would be too short for it.
    EXPECT_EQ(batch.table(), (Indices{0, 1}));
    batch.detach();
    EXPECT_TRUE(dag.listeners().empty());
    EXPECT_TRUE(batch.table().empty());
    // Attached again so that the destructor has a registration to undo; the graph must not keep a
    // pointer to the dead batch.
    batch.attach(dag);
  }
  EXPECT_TRUE(dag.listeners().empty());  // the destructor detached it
}

TEST(NodeReplacementTest, ABatchResolvesChainsInAnyRecordingOrder) {
  const std::pair<std::uint32_t, std::uint32_t> ab{0, 1}, bc{1, 2};
  // Recording 0 to 1 and then 1 to 2, or the other way round, has to end in 2 for both nodes.
  for (const auto& order : {std::vector{ab, bc}, std::vector{bc, ab}}) {
    PDag dag;
    for (int i = 0; i < 3; ++i) add(dag, kind::kInteger);  // a, b, c
    add(dag, kind::kSum, {0, 1});
    add(dag, kind::kAbs, {1});
    add(dag, kind::kSum, {0, 2});
    RecordingNodeListener heard;
    dag.addListener(&heard);
    BatchReplacerUtils batch;
    batch.attach(dag);
    for (const auto& [from, to] : order) batch.record(dag.node(from), dag.node(to));
    batch.replaceBatch(kReplaceMerge);
    EXPECT_EQ(operandsOf(dag.node(3)), (Indices{2, 2}));
    EXPECT_EQ(operandsOf(dag.node(4)), (Indices{2}));
    EXPECT_EQ(operandsOf(dag.node(5)), (Indices{2, 2}));
    EXPECT_EQ(dag.parentCount(2), 5u);
    EXPECT_EQ(dag.parentCount(0) + dag.parentCount(1), 0u);
    // Both events name the final node #2; the step from #0 to #1 is not announced.
    EXPECT_EQ(heard.events, (Strings{"replaced #0 by #2", "replaced #1 by #2"}));
    EXPECT_EQ(dag.listeners(), (std::vector<NodeListener*>{&heard, &batch}));
    dag.checkInvariants();
    batch.detach();
    dag.removeListener(&heard);
  }
}

TEST(NodeReplacementTest, ABatchInModeZeroRemovesTheMergedNodesAndTheExtraRemovals) {
  PDag dag;
  const PNode a = add(dag, kind::kInteger);
  const PNode b = add(dag, kind::kInteger);
  add(dag, kind::kSum, {0});
  const PNode unused = add(dag, kind::kAbs);
  a.setBounds({0, 3});
  RecordingNodeListener heard;
  dag.addListener(&heard);
  BatchReplacerUtils batch;
  batch.attach(dag);
  batch.record(a, b);
  batch.addExtraRemoval(unused);
  batch.replaceBatch(kReplaceMergeAndDrop);
  // The extra removal #3 goes before the merged node #0. The renumbering then gives old #1 the
  // index 0 and old #2 the index 1, so the handles a and b are out of date from here on. Unlike
  // replaceNode in this mode, the batch keeps b as the result although b had no parents.
  EXPECT_EQ(heard.events, (Strings{"replaced #0 by #1", "removed #3", "removed #0", "renumbered - 0 1 -"}));
  ASSERT_EQ(dag.nodeCount(), 2u);
  EXPECT_EQ(dag.node(0).getBounds(), (DoubleInterval{0, 3}));  // b got a's bounds
  EXPECT_EQ(operandsOf(dag.node(1)), (Indices{0}));
  dag.checkInvariants();
  batch.detach();
  dag.removeListener(&heard);
}

// While failability is analysed the roots are flagged failable: a
// replacement taking such a role keeps its own flag, while one taking a
// required role becomes non-failable.
TEST(NodeReplacementTest, ABatchPassesARootsFailabilityOnWithItsRole) {
  struct Case {
    bool rootFailable;
    bool replacementFailable;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.rootFailable);
    PDag dag;
    for (int i = 0; i < 4; ++i) add(dag, kind::kEq, {}, subvalue::kBool);
    dag.addObjective(dag.node(0), 0);
    dag.addConstraint(dag.node(1));
    // Set after the roles, since taking a role can clear the flag. The replacements #2 and #3
    // start out failable in both cases, so a false at the end comes from the role they took.
    for (std::uint32_t i = 0; i < 4; ++i) dag.setFailableFlag(i, i < 2 ? c.rootFailable : true);
    BatchReplacerUtils batch;
    batch.attach(dag);
    batch.record(dag.node(0), dag.node(2));
    batch.record(dag.node(1), dag.node(3));
    batch.replaceBatch(kReplaceOnly);
    EXPECT_EQ(dag.node(2).isFailable(), c.replacementFailable);
    EXPECT_EQ(dag.node(3).isFailable(), c.replacementFailable);
    dag.checkInvariants();
  }
}

TEST(NodeReplacementTest, ABatchOfParentlessNodesSendsNothingButMovesTheRoles) {
  PDag dag;
  for (int i = 0; i < 4; ++i) add(dag, kind::kEq, {}, subvalue::kBool);
  dag.addConstraint(dag.node(3));
  dag.addConstraint(dag.node(0));
  dag.addObjective(dag.node(1), 1);
  RecordingNodeListener heard;
  dag.addListener(&heard);
  BatchReplacerUtils batch;
  batch.attach(dag);
  batch.record(dag.node(0), dag.node(2));
  batch.record(dag.node(1), dag.node(2));
  batch.replaceBatch(kReplaceOnly);
  EXPECT_TRUE(heard.events.empty());
  // The constraints were added as #3 and then #0, yet the list reads in index order: with #0
  // replaced by #2 it is 2, 3.
  EXPECT_EQ(dag.constraints(), (Indices{2, 3}));
  EXPECT_EQ(dag.objectives(), (Indices{2}));
  EXPECT_TRUE(dag.node(2).isConstraint() && dag.node(2).isObjective());
  EXPECT_FALSE(dag.node(2).isFailable());
  EXPECT_EQ(dag.node(2).getBounds(), (DoubleInterval{1, 1}));
  EXPECT_FALSE(dag.node(0).isConstraint() || dag.node(1).isObjective());
  dag.checkInvariants();
  batch.detach();
  dag.removeListener(&heard);
}

TEST(NodeReplacementTest, ABatchTracesEachReplacedNodeInIndexOrderFromLevelSeven) {
  PDag dag;
  for (int i = 0; i < 3; ++i) add(dag, kind::kInteger);
  const std::string first = dag.node(0).toString();
  const std::string second = dag.node(1).toString();
  BatchReplacerUtils batch;
  batch.attach(dag);
  // Recorded against the index order. The trace still starts with #0, and shows it with the end of
  // its chain, #2, and not with #1.
  batch.record(dag.node(1), dag.node(2));
  batch.record(dag.node(0), dag.node(1));
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Preprocessing) = {7, &handler};
  ScopedTraceContext installed(&context);
  batch.replaceBatch(kReplaceOnly);
  EXPECT_EQ(handler.text, "<pp...> Replacing (batch) " + first + "\tby #2 integer\n" +
                              "<pp...> Replacing (batch) " + second + "\tby #2 integer\n");
}

// The model reads ==, <= and >= of doubles at a window widened by a sum
// operand's constant only where the sum is written so: a replacement that
// gives a plain comparison such an operand (an iif of a fixed condition
// folded into its branch sum(x, x, 2)) leaves it reading the plain window,
// as the negation of its complement; one that keeps the scale, or a
// comparison already at a wider one, is left as it is.
TEST(NodeReplacementTest, AComparisonGivenASumWithAConstantKeepsItsPlainWindow) {
  struct Case {
    std::string name;
    NodeKind comparison;
    // The constant counts by its size, not its sign: 2 and -3 widen a plain window, 0.5 does not,
    // and 2 beside an operand with 3 changes nothing because the window is already wider.
    double constant;        // the replacement sum's folded constant
    double otherScale;      // the other operand: a sum with this constant, or (0) a float
    bool rewritten;
    NodeKind complement;
  };
  const std::vector<Case> cases = {
      {"<= given sum(x, x, 2)", kind::kDoubleLeq, 2.0, 0.0, true, kind::kDoubleGt},
      {">= given sum(x, x, -3)", kind::kDoubleGeq, -3.0, 0.0, true, kind::kDoubleLt},
      {"== given sum(x, x, 2)", kind::kDoubleEq, 2.0, 0.0, true, kind::kDoubleNeq},
      {"<= given sum(x, x, 0.5)", kind::kDoubleLeq, 0.5, 0.0, false, kind::kDoubleLeq},
      {"<= beside a sum with 3", kind::kDoubleLeq, 2.0, 3.0, false, kind::kDoubleLeq},
  };
  // Single points the comparison at the sum, TakeOver moves the sum's content into the old node,
  // and Batch goes through the table. The comparison's reading has to be kept on each of these
  // paths.
  enum class Path { Single, TakeOver, Batch };
  for (const Case& c : cases) {
    for (const Path path : {Path::Single, Path::TakeOver, Path::Batch}) {
      SCOPED_TRACE(c.name + (path == Path::Single ? ", replaced" : path == Path::TakeOver ? ", taken over" : ", batch"));
      PDag dag;
      const PNode x = add(dag, kind::kFloat, {}, subvalue::kFloat);                       // #0
      // An if without operands is enough, since what counts here is its slot in the comparison.
      const PNode old = add(dag, kind::kIf, {}, subvalue::kFloat);                        // #1
      PNode other = add(dag, kind::kFloat, {}, subvalue::kFloat);                         // #2
      if (c.otherScale != 0.0) {
        other = add(dag, kind::kSum, {x.index}, subvalue::kFloat);                        // #3
        dag.setValue(other.index, c.otherScale);
      }
      const PNode p = add(dag, c.comparison, {old.index, other.index}, subvalue::kBool);
      dag.addConstraint(p);
      const bool failable = p.isFailable();
      const PNode sum = add(dag, kind::kSum, {x.index, x.index}, subvalue::kFloat);
      dag.setValue(sum.index, c.constant);
      if (path == Path::Batch) add(dag, kind::kAbs, {sum.index}, subvalue::kFloat);  // the sum keeps a parent
      // The node that ends up in the comparison's slot: the sum, or the old node after a
      // take-over.
      PNode now = sum;
      if (path == Path::Single) {
        add(dag, kind::kAbs, {sum.index}, subvalue::kFloat);
        now = replaceNode(old, sum, kReplaceMerge);
      } else if (path == Path::TakeOver) {
        // The sum has no parent on this path, which the take-over requires.
        now = replaceNode(old, sum, kReplaceMergeAndDrop);
        EXPECT_EQ(now, old);
      } else {
        BatchReplacerUtils batch;
        batch.attach(dag);
        batch.record(old, sum);
        batch.replaceBatch(kReplaceMerge);
        batch.detach();
      }
      if (!c.rewritten) {
        EXPECT_EQ(p.type(), c.comparison);
        EXPECT_EQ(operandsOf(p), (Indices{now.index, other.index}));
      } else {
        // The comparison keeps its index and its role and becomes the kNot itself, with the
        // complement as a node below it. The assertions stop here on failure, before an operand
        // that may not exist is read.
        ASSERT_EQ(p.type(), kind::kNot);
        ASSERT_EQ(p.operandCount(), 1u);
        const PNode inner = p.operand(0);
        EXPECT_EQ(inner.type(), c.complement);
        EXPECT_EQ(operandsOf(inner), (Indices{now.index, other.index}));
        // Still a constraint: its complement must be false, and fails
        // only where the comparison did.
        EXPECT_TRUE(p.isConstraint());
        EXPECT_EQ(inner.getBounds(), (DoubleInterval{0, 0}));
        EXPECT_EQ(inner.isFailable(), failable);
      }
      dag.checkInvariants();
    }
  }
}

}  // namespace
}  // namespace vorlan
