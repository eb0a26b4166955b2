/*
 * Drives hull and intersection nodes over interval decisions through small models and compares
 * what the node reports with hand-worked results. A test sets child intervals, then evaluates for
 * the tentative cell or commits for the committed one, and reads the handler behind the node. The
 * hull takes the lowest start and highest end of the present children, the intersection the
 * highest start and lowest end. For each bound the handler keeps the children that attain it
 * (supports) and those whose domain lets them pass it (improve candidates), so the tests check
 * both sets, the random draws from them and their upkeep across moves, commits and rollbacks.
 */
#include "localsearch/nary/NodeHullTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/AllocationCounter.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"

namespace vorlan {
namespace node_hull_template_test {

using testing_interval::allFailable;
using testing_interval::checkMessage;
using testing_interval::committedOf;
using testing_interval::Domain;
using testing_interval::kBool;
using testing_interval::kInf;
using testing_interval::kInt;
using testing_interval::kNaN;
using testing_interval::Model;
using testing_interval::Row;
using testing_interval::sameCell;
using testing_interval::Spec;
using testing_interval::tentativeOf;
using testing_interval::text;

// Interval decisions 0 .. n-1, node n the operator over all of them, node
// n + 1 its presence (the objective).
Spec operatorSpec(NodeKind op, std::uint32_t n, bool failable = true) {
  Spec spec;
  std::vector<NodeIndex> children;
  for (NodeIndex i = 0; i < n; ++i) {
    spec.rows.push_back(Row{kind::kInterval});
    children.push_back(i);
  }
  spec.rows.push_back(Row{op, children});
  spec.rows.push_back(Row{kind::kPresence, {n}, kBool, 0, 1});
  spec.objective = n + 1;
  // The flag decides whether the operator may be undefined: by default the failable set comes from
  // allFailable, otherwise only the presence node n + 1 is in it and an undefined operator counts
  // as violated.
  if (failable) return allFailable(spec);
  spec.failable = {n + 1};
  return spec;
}

// The cast to a reference throws std::bad_cast when the node has another handler, as an
// intersection of two children does. Callers therefore build hulls or operators over three or more
// children.
const NodeIntervalExtremum& extremumOf(const Model& m, NodeIndex node) {
  return dynamic_cast<const NodeIntervalExtremum&>(m.dag->handler(node));
}

TEST(NodeHullTemplateTest, HullsAndIntersectionsOfManyIntervals) {
  struct Case {
    NodeKind op;
    std::vector<IntervalCell> children;
    IntervalCell expected;
  };
  const NodeKind kHull = kind::kHull;
  const NodeKind kMeet = kind::kIntervalIntersection;
  const IntervalCell absent{2, 5, false};
  const IntervalCell undefined{kNaN, 4, true};
  // {inf, -inf, false} is the absent result and {NaN, NaN, true} the undefined one; a single NaN
  // start among the children makes both bounds NaN. A disjoint intersection is absent but keeps
  // its crossed bounds: [0, 3), [5, 8) and [0, 10) give start max(0, 5, 0) = 5 and end min(3, 8,
  // 10) = 3. When the bounds merely touch, as at 5 and 5, the result stays present.
  const std::vector<Case> cases = {
      {kHull, {}, {kInf, -kInf, false}},
      {kHull, {absent, {1, 3, false}}, {kInf, -kInf, false}},
      {kHull, {absent, {2, 5, true}}, {2, 5, true}},
      {kHull, {{2, 5, true}, absent, {4, 9, true}}, {2, 9, true}},
      {kHull, {{0, 5, true}, undefined, {3, 8, true}}, {kNaN, kNaN, true}},
      {kHull, {{0, 5, true}, {3, 8, true}, {1, 2, false}, {10, 12, true}}, {0, 12, true}},
      {kHull, {{0.0, -0.0, true}}, {0.0, -0.0, true}},  // end -0 >= start +0
      {kMeet, {{1, 4, true}, {3, 6, true}, {0, 10, true}}, {3, 4, true}},
      {kMeet, {{0, 3, true}, {5, 8, true}, {0, 10, true}}, {5, 3, false}},
      {kMeet, {{0, 5, true}, {5, 8, true}, {0, 9, true}}, {5, 5, true}},  // touching
      {kMeet, {{0, 5, true}, absent, {1, 3, true}}, {kInf, -kInf, false}},
      {kMeet, {absent, undefined, {1, 3, true}}, {kNaN, kNaN, true}},  // every child read
      {kMeet, {{0, 5, true}}, {0, 5, true}},
      {kMeet, {{0, 5, true}, {3, 8, true}}, {3, 5, true}},  // two: the binary handler
  };
  for (const Case& c : cases) {
    const auto n = static_cast<std::uint32_t>(c.children.size());
    Model m(operatorSpec(c.op, n));
    Dag& dag = *m.dag;
    SCOPED_TRACE(std::string(kernelKindName(c.op)) + " of " + std::to_string(n));
    for (NodeIndex i = 0; i < n; ++i) {
      dag.setIntervalValue(i, c.children[i].start, c.children[i].end, c.children[i].present);
    }
    // Evaluation fills only the tentative cell, so that one is compared first and the committed
    // one after the commit.
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    EXPECT_TRUE(sameCell(tentativeOf(m.interval(n)), c.expected)) << text(tentativeOf(m.interval(n)));
    dag.commit();
    EXPECT_TRUE(sameCell(committedOf(m.interval(n)), c.expected)) << text(committedOf(m.interval(n)));
    // 0.0 == -0.0 holds, so only the sign bit shows whether the hull of {0.0, -0.0} kept the
    // negative zero of its end.
    EXPECT_EQ(std::signbit(m.interval(n).committedEnd()), std::signbit(c.expected.end));
    EXPECT_TRUE(dag.handler(n).isCorrectlyCommitted(dag, n));
    // The plain fold agrees except for an absent child before an undefined one.
    const IntervalCell plain = c.op == kHull ? plainHullOf(c.children.data(), n)
                                             : plainIntersectionOf(c.children.data(), n);
    // For {absent, undefined, [1, 3)} the node yields NaN bounds because it reads each child,
    // while the plain fold yields the absent cell. The condition looks at child 0 only, so a new
    // case with the absent child further along, ahead of an undefined one, needs a wider
    // condition.
    const bool absentFirst = c.op == kMeet && !c.children.empty() && !c.children[0].present &&
                             !std::isnan(c.children[0].start);
    EXPECT_TRUE(sameCell(plain, absentFirst ? IntervalCell{kInf, -kInf, false} : c.expected)) << text(plain);
    // An intersection of exactly two children has a handler of its own; the other sizes, and a
    // hull of two, use the extremum handler.
    if (n != 2 || c.op == kHull) {
      EXPECT_NE(dynamic_cast<const NodeIntervalExtremum*>(&dag.handler(n)), nullptr);
    }
  }
}

TEST(NodeHullTemplateTest, AnUndefinedResultIsViolatedUnlessTheNodeMayFail) {
  for (const bool failable : {false, true}) {
    Model m(operatorSpec(kind::kHull, 3, failable));
    Dag& dag = *m.dag;
    dag.setIntervalValue(0, 0, 4, true);
    dag.setIntervalValue(1, kNaN, kNaN, true);
    dag.commit();
    // The NaN start of child 1 makes the hull undefined. That is a violation when only node 4 may
    // fail, and none when the hull itself is in the failable set.
    EXPECT_EQ(dag.handler(3).isViolatedCommitted(dag, 3), !failable);
    // An undefined bound has no supports.
    EXPECT_EQ(extremumOf(m, 3).startSupportCount(), 0u);
    // A draw from an empty support set returns 0xFFFFFFFF and leaves the generator state as it
    // was, so a failed query does not shift later draws.
    std::uint32_t state = 77;
    EXPECT_EQ(extremumOf(m, 3).randomStartSupport(state, 3), 0xFFFFFFFFu);
    EXPECT_EQ(extremumOf(m, 3).randomEndSupport(state, 3), 0xFFFFFFFFu);
    EXPECT_EQ(state, 77u);
  }
}

// Hull of A = [0, 10), B = [5, 20), C = [3, 8). B's tentative start is
// changed behind the engine's back to -5 before each move: the hull sees it
// only when it rescans its children.
TEST(NodeHullTemplateTest, OnlyAMoveOfEverySupportRescans) {
  struct Case {
    const char* move;
    NodeIndex decision;
    IntervalCell to;
    double start;  // tentative hull start
  };
  // The committed starts are 0, 5 and 3, so A alone supports the hull's start. The planted -5
  // tells the two paths apart: when A moves to 6, a rescan reads 6, -5 and 3 and gives -5, whereas
  // C moving to -2 beats the old 0 and gives -2, where a rescan would have found -5. A result of 0
  // shows that the kept bound was reused.
  const std::vector<Case> cases = {
      {"a non-support worsens: no rescan", 2, {4, 8, true}, 0},
      {"a non-support turns absent: no rescan", 2, {3, 8, false}, 0},
      {"every support worsens: rescan", 0, {6, 10, true}, -5},
      {"a child improves: taken directly", 2, {-2, 8, true}, -2},
      {"a child turns undefined", 2, {kNaN, 8, true}, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    Model m(operatorSpec(kind::kHull, 3));
    Dag& dag = *m.dag;
    dag.setIntervalValue(0, 0, 10, true);
    dag.setIntervalValue(1, 5, 20, true);
    dag.setIntervalValue(2, 3, 8, true);
    dag.commit();
    // The cases rely on a single support; with a second one, worsening A alone would leave the
    // start at 0 and force no rescan.
    EXPECT_EQ(extremumOf(m, 3).startSupportCount(), 1u);
    auto& b = static_cast<NodeIntervalVar&>(dag.handler(1));
    // The write goes to the child's handler and not through the Dag, so the hull is not told that
    // B changed.
    b.setTentativeInterval(-5, 20, true);  // not marked
    dag.setIntervalValue(c.decision, c.to.start, c.to.end, c.to.present);
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    EXPECT_TRUE(testing_interval::sameNumber(m.interval(3).tentativeStart(), c.start))
        << text(m.interval(3).tentativeStart());
    dag.rollback();
    // B's planted start was not announced to the engine, so it is put back by hand before the
    // consistency check instead of being left to the rollback.
    b.setTentativeInterval(5, 20, true);
    EXPECT_EQ(m.interval(3).tentativeStart(), 0);
    EXPECT_TRUE(dag.handler(3).isCorrectlyCommitted(dag, 3));
  }
}

// Children with domains: A = [0, 10) (start in [-5, 20], end in [0, 10]),
// B = [2, 9) (start in [0, 2], end in [5, 11]), C = [1, 5) (NaN bounds).
TEST(NodeHullTemplateTest, DirectionalQueriesDrawFromSupportsOrImproveCandidates) {
  struct Case {
    NodeKind op;
    double nodeEndBound;  // the hull's highest end, the intersection's lowest end
    // Expected child positions, 0 for A, 1 for B and 2 for C. The queries that would improve the
    // bound draw from the candidates and the opposite ones from the supports: a hull's start is
    // lowered through a candidate and raised through a support, and an intersection's the other
    // way round.
    std::uint32_t decreaseStart, decreaseEnd, increaseStart, increaseEnd;
  };
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // A candidate must pass the bound strictly. For the hull's start 0, B's lowest start 0 only ties
  // and is left out; for the intersection's start 2, B's highest start 2 is left out likewise. C
  // has NaN bounds, so it is a candidate for neither side, yet it can still be a support, as for
  // the intersection's end 5.
  const std::vector<Case> cases = {
      // Hull [0, 10): start support A, start candidate A (lowest start -5
      // below 0); end support A, end candidate B (11 above 10).
      {kind::kHull, 12, 0, 0, 0, 1},
      // The hull's end at its own highest end: no end candidate.
      {kind::kHull, 10, 0, 0, 0, kNone},
      // Intersection [2, 5): start support B, start candidate A (highest
      // start 20 above 2); end support C, end candidate A (lowest end 0
      // below 5; B's is 5).
      {kind::kIntervalIntersection, -kInf, 1, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kernelKindName(c.op)) + " " + text(c.nodeEndBound));
    Spec spec = operatorSpec(c.op, 3);
    spec.domains[0] = Domain{{-5, 20}, {0, 10}};
    spec.domains[1] = Domain{{0, 2}, {5, 11}};
    spec.domains[2] = Domain{{kNaN, kNaN}, {kNaN, kNaN}};
    // Only the end is limited, on the side where it improves: from above for the hull, from below
    // for the intersection. At a highest end of 10 the hull's end 10 cannot rise, so B is no
    // candidate although its own end could reach 11.
    spec.domains[3] = c.op == kind::kHull ? Domain{{-kInf, kInf}, {-kInf, c.nodeEndBound}}
                                          : Domain{{-kInf, kInf}, {c.nodeEndBound, kInf}};
    Model m(spec);
    Dag& dag = *m.dag;
    dag.setIntervalValue(0, 0, 10, true);
    dag.setIntervalValue(1, 2, 9, true);
    dag.setIntervalValue(2, 1, 5, true);
    dag.commit();
    ASSERT_TRUE(dag.handler(3).isCorrectlyCommitted(dag, 3));
    const NodeIntervalExtremum& h = extremumOf(m, 3);
    std::uint32_t state = 4242;
    EXPECT_EQ(h.randomChildToDecreaseStart(dag, state, 3), c.decreaseStart);
    EXPECT_EQ(h.randomChildToDecreaseEnd(dag, state, 3), c.decreaseEnd);
    EXPECT_EQ(h.randomChildToIncreaseStart(dag, state, 3), c.increaseStart);
    EXPECT_EQ(h.randomChildToIncreaseEnd(dag, state, 3), c.increaseEnd);
    EXPECT_EQ(state, 4242u);  // sets of one member or none draw nothing
  }
}

TEST(NodeHullTemplateTest, ARandomSupportAmongManyTakesOneGeneratorStep) {
  Model m(operatorSpec(kind::kHull, 4));
  Dag& dag = *m.dag;
  dag.setIntervalValue(0, 1, 4, true);
  dag.setIntervalValue(1, 1, 9, true);
  dag.setIntervalValue(2, 3, 9, true);
  dag.setIntervalValue(3, 1, 2, true);
  dag.commit();
  const NodeIntervalExtremum& h = extremumOf(m, 4);
  EXPECT_EQ(h.startSupportCount(), 3u);
  EXPECT_EQ(h.endSupportCount(), 2u);
  std::vector<bool> drawn(4, false);
  std::uint32_t state = 9;
  // The starts 1, 1, 3, 1 make children 0, 1 and 3 the supports. The seed is fixed, so the 64
  // draws are the same on each run; they must hit all three supports and leave out child 2.
  for (int k = 0; k < 64; ++k) {
    const std::uint32_t before = state;
    const std::uint32_t p = h.randomStartSupport(state, 4);
    EXPECT_NE(state, before);
    ASSERT_LT(p, 4u);
    drawn[p] = true;
  }
  EXPECT_EQ(drawn, (std::vector<bool>{true, true, false, true}));
}

// Ends of A, B, C up to 12, 9 and 8; the hull's end moves with A's.
TEST(NodeHullTemplateTest, EndCandidatesFollowTheEndAtCommit) {
  Spec spec = operatorSpec(kind::kHull, 3);
  spec.domains[0] = Domain{{-kInf, kInf}, {-kInf, 12}};
  spec.domains[1] = Domain{{-kInf, kInf}, {-kInf, 9}};
  spec.domains[2] = Domain{{-kInf, kInf}, {-kInf, 8}};
  Model m(spec);
  Dag& dag = *m.dag;
  using Hull = NodeHullTemplate<SubsetMask<unsigned char>>;
  // Reading the candidate set needs the concrete template. The cast throws if a hull of three
  // children is built on another kind of set than this mask.
  const auto& hull = dynamic_cast<const Hull&>(dag.handler(3));
  const auto candidates = [&] {
    std::vector<bool> in;
    for (std::uint32_t p = 0; p < 3; ++p) in.push_back(hull.endSupport().improveCandidates.contains(p));
    return in;
  };
  // The end is max(10, 5, 6) = 10, and of the highest ends 12, 9 and 8 only A's lies above it.
  dag.setIntervalValue(0, 0, 10, true);
  dag.setIntervalValue(1, 0, 5, true);
  dag.setIntervalValue(2, 0, 6, true);
  dag.commit();
  EXPECT_EQ(candidates(), (std::vector<bool>{true, false, false}));
  // Only A moves, but B and C join the set because 9 and 8 now exceed 7. A commit that changes the
  // end must therefore test the unmoved children again, not just the moved one.
  dag.setIntervalValue(0, 0, 7, true);  // the end falls from 10 to 7
  dag.commit();
  EXPECT_EQ(m.interval(3).committedEnd(), 7);
  EXPECT_EQ(candidates(), (std::vector<bool>{true, true, true}));
  dag.setIntervalValue(0, 0, 11, true);  // and rises to 11
  dag.commit();
  EXPECT_EQ(candidates(), (std::vector<bool>{true, false, false}));
  // At 12 even A's highest end only equals the hull's end, so the set is empty.
  dag.setIntervalValue(0, 0, 12, true);  // at A's own highest end
  dag.commit();
  EXPECT_EQ(candidates(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(dag.handler(3).isCorrectlyCommitted(dag, 3));
}

TEST(NodeHullTemplateTest, TheDumpWritesTheStartRecordThenTheEndRecord) {
  Model m(operatorSpec(kind::kIntervalIntersection, 3));
  Dag& dag = *m.dag;
  dag.setIntervalValue(0, 1, 4, true);
  dag.setIntervalValue(1, 3, 6, true);
  dag.setIntervalValue(2, 0, 4, true);
  dag.commit();
  std::ostringstream os;
  dag.handler(3).writeDump(dag, 3, os);
  const std::string record = "supportsCorrectlyCommitted=1\nimproveCandidatesCorrectlyInitialized=1\n";
  // The starts 1, 3, 0 give the value 3 with support 1, and the ends 4, 6, 4 give 4 with supports
  // 0 and 2. After a commit no modification is pending, so bestOfModifiedNodes is back at the
  // value that any number beats: -inf where the bound is a maximum, inf where it is a minimum.
  EXPECT_EQ(os.str(), "Direction=increase\n" + record + "supports= 1\nsupport value= 3 tSupport value= 3\n" +
                          "improveCandidates= 0 1 2\nmodifiedSupportsCount=0\nbestOfModifiedNodes=-inf\n" +
                          "childrenModified=0\n\nDirection=decrease\n" + record +
                          "supports= 0 2\nsupport value= 4 tSupport value= 4\nimproveCandidates= 0 1 2\n" +
                          "modifiedSupportsCount=0\nbestOfModifiedNodes=inf\nchildrenModified=0\n\n");
}

// Moves that rescan, rebuild the supports and walk the improve candidates,
// commits and rollbacks, the check: none allocates, over a mask, a bit
// array and a list of positions.
TEST(NodeHullTemplateTest, MovesAllocateNothing) {
  for (const NodeKind op : {kind::kHull, kind::kIntervalIntersection}) {
    // The sizes select the three set representations; 1024 and 1025 lie on either side of the
    // switch from the bit array to the list.
    for (const std::uint32_t n : {8u, 1024u, 1025u}) {
      Spec spec = operatorSpec(op, n);
      for (NodeIndex i = 0; i < n; ++i) spec.domains[i] = Domain{{-5, 40}, {-5, 60}};
      Model m(spec);
      Dag& dag = *m.dag;
      for (NodeIndex i = 0; i < n; ++i) dag.setIntervalValue(i, i % 7, 10 + i % 9, true);
      dag.commit();
      const auto move = [&](std::uint32_t i) {
        const NodeIndex d = i % n;
        // Starts fall in 0..10 and ends in 10..22, so the interval is never reversed and stays
        // within the domains set above. Each fifth index makes the child absent.
        dag.setIntervalValue(d, (i * 7) % 11, 10 + (i * 5) % 13, i % 5 != 0);
        dag.evaluateUpToLevel(EvaluationRequest{1, false});
        if (i % 2 == 0) {
          dag.commit();
        } else {
          dag.rollback();
        }
      };
      move(0);  // the engine's own lists reach their size
      move(1);
      const std::uint64_t before = testing_alloc::allocationCount();
      // A step of 3 alternates even and odd indices, hence commits and rollbacks. As 3 divides
      // none of the sizes, the n moves reach each child once; for n = 8 the order is 2, 5, 0, 3,
      // 6, 1, 4, 7.
      for (std::uint32_t i = 2; i < 3 * n; i += 3) move(i);
      // The check runs before the counter is read again, so its own allocations would count too.
      const bool consistent = dag.handler(n).isCorrectlyCommitted(dag, n);
      EXPECT_EQ(testing_alloc::allocationCount(), before) << kernelKindName(op) << " " << n;
      EXPECT_TRUE(consistent) << kernelKindName(op) << " " << n;
    }
  }
}

TEST(NodeHullTemplateTest, ChildChecksNameTheNode) {
  struct Case {
    NodeKind op;
    std::vector<NodeIndex> children;  // 0 and 1 intervals, 2 an integer
    std::string opening;
    std::string ending;  // empty: accepted
  };
  // Positions in these messages count from 1: in {0, 2, 1} the integer is the second child and is
  // reported as #2. The same child may occur twice, and a hull may be empty while an intersection
  // may not.
  const std::vector<Case> cases = {
      {kind::kHull, {}, "", ""},
      {kind::kHull, {0, 1, 0}, "", ""},
      {kind::kHull, {0, 2, 1}, "Child #2 of ", " must be an interval."},
      {kind::kIntervalIntersection, {}, "Node", " must have at least one child."},
      {kind::kIntervalIntersection, {1, 0, 2}, "Child #3 of ", " must be an interval."},
      {kind::kIntervalIntersection, {1}, "", ""},
  };
  for (const Case& c : cases) {
    const Spec spec{{{kind::kInterval}, {kind::kInterval}, {kind::kInteger, {}, kInt, 0, 9}, {c.op, c.children}},
                    {},
                    2};
    const std::string expected = c.ending.empty() ? "" : c.opening + testing_interval::kernelOf(spec)->describeNode(3) + c.ending;
    EXPECT_EQ(checkMessage(spec, 3), expected);
  }
}

}  // namespace node_hull_template_test
}  // namespace vorlan
