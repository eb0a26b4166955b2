/*
 * Checks the interval nodes that combine, select or compute intervals (a binary intersection, an
 * at over nested arrays, a call of an interval function) and the child checks of such nodes. The
 * value tests write decisions through the Dag of a Model and compare cells after an evaluation or
 * a commit. A NaN bound marks an undefined interval, which differs from an absent one, whose flag
 * is false. In the child-check tests a list of children indexes the rows of the Spec, and an empty
 * expected message means that the children are accepted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/intervals/NodeInterval.h"

namespace vorlan {
namespace node_interval_operators_test {

using testing_interval::allFailable;
using testing_interval::checkMessage;
using testing_interval::committedOf;
using testing_interval::kBool;
using testing_interval::kernelOf;
using testing_interval::kInf;
using testing_interval::kInt;
using testing_interval::kNaN;
using testing_interval::Model;
using testing_interval::Row;
using testing_interval::sameCell;
using testing_interval::Spec;
using testing_interval::tentativeOf;
using testing_interval::text;

std::string describe(const Spec& spec, NodeIndex node) { return kernelOf(spec)->describeNode(node); }

// Nodes 0 and 1 interval decisions, node 2 their intersection, node 3 its
// presence (the objective); the intersection may fail when asked.
Spec intersectionSpec(bool failable) {
  Spec spec{{{kind::kInterval}, {kind::kInterval}, {kind::kIntervalIntersection, {0, 1}},
             {kind::kPresence, {2}, kBool, 0, 1}},
            {},
            3,
            {3}};
  // Only the flag of node 2 differs between the two variants: an undefined intersection is a
  // violation in the first and an admissible value in the second. The computed cell must be the
  // same in both.
  if (failable) spec.failable.push_back(2);
  return spec;
}

// The result takes the larger start and the smaller end and is present while start <= end: (2, 5)
// and (5, 9) give (5, 5), present though empty. Disjoint operands keep their crossed bounds (5, 3)
// with the flag off, while an absent operand gives (inf, -inf). Being undefined prevails over
// being absent: (0, 5, absent) with (3, NaN, present) yields (NaN, NaN, present).
TEST(NodeIntervalOperatorsTest, TheIntersectionOfTwoIntervals) {
  struct Case {
    IntervalCell a, b, expected;
  };
  const std::vector<Case> cases = {
      {{0, 5, true}, {3, 8, true}, {3, 5, true}},
      {{0, 3, true}, {5, 8, true}, {5, 3, false}},          // disjoint: absent
      {{0, 5, false}, {3, 8, true}, {kInf, -kInf, false}},  // an absent operand
      {{0, 5, true}, {3, 8, false}, {kInf, -kInf, false}},
      {{kNaN, 5, true}, {3, 8, true}, {kNaN, kNaN, true}},  // a NaN bound: undefined
      {{0, 5, false}, {3, kNaN, true}, {kNaN, kNaN, true}},
      {{1, 4, true}, {3, 6, true}, {3, 4, true}},
      {{2, 5, true}, {5, 9, true}, {5, 5, true}},  // touching
      {{-3, 20, true}, {4, 6, true}, {4, 6, true}},
  };
  for (const bool failable : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(text(c.a) + " " + text(c.b));
      Model m(intersectionSpec(failable));
      Dag& dag = *m.dag;
      dag.setIntervalValue(0, c.a.start, c.a.end, c.a.present);
      dag.setIntervalValue(1, c.b.start, c.b.end, c.b.present);
      dag.evaluateUpToLevel(EvaluationRequest{1, false});
      EXPECT_TRUE(sameCell(tentativeOf(m.interval(2)), c.expected)) << text(tentativeOf(m.interval(2)));
      const bool undefined = std::isnan(c.expected.start);
      EXPECT_EQ(m.interval(2).isViolatedTentative(dag, 2), undefined && !failable);
      dag.commit();
      EXPECT_TRUE(sameCell(committedOf(m.interval(2)), c.expected));
      EXPECT_TRUE(dag.handler(2).isCorrectlyCommitted(dag, 2));
    }
  }
}

// The commit check recomputes the intersection from the children: an
// operand changed since (and not evaluated) shows.
TEST(NodeIntervalOperatorsTest, TheCommitCheckComparesWithTheRecomputedIntersection) {
  // The second operand stays at (3, 8), so (0, 5) commits as (3, 5) and a change to (0, 4)
  // recomputes (3, 4), a mismatch. Absent results compare equal whatever their bounds: (0, 2) and
  // (0, 1) give (3, 2) and (3, 1), both absent. Two undefined results are equal too, even when the
  // NaN comes from different bounds of the operand.
  struct Case {
    IntervalCell committedA, changedA;
    bool correct;
  };
  const std::vector<Case> cases = {
      {{0, 5, true}, {0, 5, true}, true},
      {{0, 5, true}, {0, 4, true}, false},     // other bounds
      {{0, 5, true}, {0, 2, true}, false},     // now empty, committed present
      {{0, 2, true}, {0, 1, true}, true},      // empty both times: absent
      {{0, 5, true}, {kNaN, 5, true}, false},  // now undefined
      {{kNaN, 5, true}, {0, 5, true}, false},  // committed undefined, now defined
      {{kNaN, 5, true}, {1, kNaN, true}, true},
      {{0, 5, true}, {0, 5, false}, false},    // now absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.committedA) + " then " + text(c.changedA));
    Model m(intersectionSpec(true));
    Dag& dag = *m.dag;
    dag.setIntervalValue(1, 3, 8, true);
    dag.setIntervalValue(0, c.committedA.start, c.committedA.end, c.committedA.present);
    dag.commit();
    // This write is followed by neither an evaluation nor a commit, so node 2 keeps its old cell
    // while its child already shows the new one. A commit here would refresh node 2 and hide the
    // mismatches.
    dag.setIntervalValue(0, c.changedA.start, c.changedA.end, c.changedA.present);
    EXPECT_EQ(dag.handler(2).isCorrectlyCommitted(dag, 2), c.correct);
  }
}

// The child number in a message is one-based: {1, 0} blames child #1 and {0, 1} child #2. The list
// {0, 2, 0} holds nothing but intervals, so its count alone is refused, and {2, 0} shows that a
// range passes as an interval.
TEST(NodeIntervalOperatorsTest, IntersectionChecksNameTheNode) {
  const Row interval{kind::kInterval};
  const Row integer{kind::kInteger, {}, kInt, 0, 5};
  struct Case {
    std::vector<NodeIndex> children;  // among 0 an interval, 1 an integer, 2 a range
    std::string opening, ending;      // empty ending: accepted
  };
  const std::vector<Case> cases = {
      {{0}, "Node", " must have exactly 2 children."},
      {{0, 2, 0}, "Node", " must have exactly 2 children."},
      {{}, "Node", " must have exactly 2 children."},
      {{1, 0}, "Child #1 of ", " must be an interval."},
      {{0, 1}, "Child #2 of ", " must be an interval."},
      {{2, 0}, "", ""},
  };
  for (const Case& c : cases) {
    const Spec spec{{interval, integer, {kind::kRange, {1, 1}}, {kind::kIntervalIntersection, c.children}}, {}, 1};
    // Built by hand: the factory serves only two children.
    const auto kernel = kernelOf(spec);
    Dag dag(*kernel);
    NodeBinaryIntervalIntersection handler;
    const std::string expected = c.ending.empty() ? "" : c.opening + kernel->describeNode(3) + c.ending;
    // One block serves both outcomes. If the check returns, the comparison fails unless no message
    // was expected; if it throws, the text must match exactly, so a wrongly refused case fails
    // against its empty text.
    try {
      handler.checkChildren(dag, 3);
      EXPECT_EQ(expected, "");
    } catch (const KernelError& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

// These checks are free functions over a kernel and a node, so no Dag is built. They differ on an
// empty list: an intersection template needs at least one child, while a hull of nothing is
// accepted. Three children are no error by themselves, unlike for the binary handler: {0, 2, 1} is
// refused for its third child, an integer.
TEST(NodeIntervalOperatorsTest, HullAndIntersectionTemplateChecksNameTheNode) {
  struct Case {
    bool intersection;
    std::vector<NodeIndex> children;
    std::string opening, ending;
  };
  const std::vector<Case> cases = {
      {true, {}, "Node", " must have at least one child."},
      {true, {0}, "", ""},
      {true, {0, 2, 1}, "Child #3 of ", " must be an interval."},
      {false, {}, "", ""},
      {false, {1, 0}, "Child #1 of ", " must be an interval."},
      {false, {0, 2, 0}, "", ""},
  };
  for (const Case& c : cases) {
    const Spec spec{{{kind::kInterval}, {kind::kInteger, {}, kInt, 0, 5}, {kind::kRange, {1, 1}},
                     {c.intersection ? kind::kIntervalIntersection : kind::kHull, c.children}},
                    {},
                    1};
    const auto kernel = kernelOf(spec);
    const std::string expected = c.ending.empty() ? "" : c.opening + kernel->describeNode(3) + c.ending;
    try {
      if (c.intersection) {
        checkIntersectionTemplateChildren(*kernel, 3);
      } else {
        checkHullChildren(*kernel, 3);
      }
      EXPECT_EQ(expected, "");
    } catch (const KernelError& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

// Nodes 0 .. 2 interval decisions; 3 = [0, 1], 4 = [2], 5 = [3, 4]
// (nested interval arrays); 6, 7 integer indices; 8 at(5, 6, 7); 9 its
// start (the objective).
Spec atSpec(bool failable) {
  // In node numbers the nested array is [[0, 1], [2]]. The inner lengths differ, so the indices
  // (0, 1) are valid and (1, 1) are not. The index domains run from -1 to 3 and thus reach outside
  // the arrays on both sides.
  Spec spec{{{kind::kInterval},
             {kind::kInterval},
             {kind::kInterval},
             {kind::kIntervalArray, {0, 1}},
             {kind::kIntervalArray, {2}},
             {kind::kIntervalArray, {3, 4}},
             {kind::kInteger, {}, kInt, -1, 3},
             {kind::kInteger, {}, kInt, -1, 3},
             {kind::kAtInterval, {5, 6, 7}},
             {kind::kStart, {8}}},
            {},
            9,
            {9}};
  if (failable) spec.failable.push_back(8);
  return spec;
}

TEST(NodeIntervalOperatorsTest, AnAtIntervalCopiesTheDesignatedInterval) {
  struct Case {
    double i, j;
    IntervalCell expected;
  };
  const IntervalCell undefined{kNaN, kNaN, true};
  // (0, 1) copies the bounds (2, 7) of node 1 although it is absent, instead of turning them into
  // (inf, -inf) as an intersection does. Of the last four cases, (1, 1) and (0, 3) pass the end of
  // an inner array, and (2, 0) and (-1, 0) miss the outer one.
  const std::vector<Case> cases = {
      {0, 0, {1, 4, true}}, {0, 1, {2, 7, false}}, {1, 0, {kNaN, kNaN, true}},  // (NaN, 3, true) normalised
      {1, 1, undefined},    {2, 0, undefined},     {-1, 0, undefined},
      {0, 3, undefined},
  };
  for (const bool failable : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(text(c.i) + " " + text(c.j));
      Model m(atSpec(failable));
      Dag& dag = *m.dag;
      dag.setIntervalValue(0, 1, 4, true);
      dag.setIntervalValue(1, 2, 7, false);
      // Node 2 gets a NaN start with the present flag off, yet the at node must show (NaN, NaN,
      // present) for (1, 0): the finite end 3 is dropped and undefined prevails over absent.
      dag.setIntervalValue(2, kNaN, 3, false);
      dag.setScalarValue(6, c.i);
      dag.setScalarValue(7, c.j);
      dag.evaluateUpToLevel(EvaluationRequest{1, false});
      EXPECT_TRUE(sameCell(tentativeOf(m.interval(8)), c.expected)) << text(tentativeOf(m.interval(8)));
      EXPECT_EQ(m.interval(8).isViolatedTentative(dag, 8), std::isnan(c.expected.start) && !failable);
      dag.commit();
      EXPECT_TRUE(sameCell(committedOf(m.interval(8)), c.expected));
      // The designated interval changes: the at node follows.
      dag.setIntervalValue(0, 5, 6, true);
      dag.commit();
      const IntervalCell now = c.i == 0 && c.j == 0 ? IntervalCell{5, 6, true} : c.expected;
      EXPECT_TRUE(sameCell(committedOf(m.interval(8)), now)) << text(committedOf(m.interval(8)));
    }
  }
}

TEST(NodeIntervalOperatorsTest, AtIntervalChecksNameTheNode) {
  struct Case {
    std::vector<NodeIndex> children;  // 0 an interval, 1 an integer, 2 a float, 3 an interval array
    std::string opening, ending;
  };
  const std::vector<Case> cases = {
      {{3}, "Node ", " must have at least two children."},
      {{3, 2}, "Child #2 of ", " must be an integer."},
      {{3, 1, 1, 2}, "Child #4 of ", " must be an integer."},
      {{0, 1}, "Child #1 of ", " must be an interval array."},
      {{3, 1}, "", ""},
  };
  for (const Case& c : cases) {
    const Spec spec{{{kind::kInterval},
                     {kind::kInteger, {}, kInt, 0, 5},
                     {kind::kFloat, {}, KernelDag::kFloatType, 0, 5},
                     {kind::kIntervalArray, {0}},
                     {kind::kAtInterval, c.children}},
                    {},
                    1};
    const std::string expected = c.ending.empty() ? "" : c.opening + describe(spec, 4) + c.ending;
    EXPECT_EQ(checkMessage(spec, 4), expected);
  }
}

// The children are the parameters followed by the body, so {3} is a function without parameters
// and is accepted, while an empty list lacks even the body. In {0, 4} a sum stands in the body's
// place; in {0, 2, 3} the body is fine and the integer decision is refused as a parameter.
TEST(NodeIntervalOperatorsTest, IntervalFunctionChecksNameTheNode) {
  struct Case {
    std::vector<NodeIndex> children;  // 0, 1 fun_arg, 2 an integer, 3 range(0, 1), 4 a sum
    std::string message;              // with <d> for the description; empty: accepted
  };
  const std::vector<Case> cases = {
      {{}, "Node <d> must have at least 1 child."},
      {{0, 4}, "Last child of <d> must be an interval."},
      {{0, 2, 3}, "Child 2 of <d> must be a scalar function argument."},
      {{0, 1, 3}, ""},
      {{3}, ""},
  };
  for (const Case& c : cases) {
    const Spec spec{{{kind::kFunArg},
                     {kind::kFunArg},
                     {kind::kInteger, {}, kInt, 0, 5},
                     {kind::kRange, {0, 1}},
                     {kind::kSum, {0, 1}},
                     {kind::kIntervalFunction, c.children}},
                    {},
                    2};
    std::string expected = c.message;
    if (const auto at = expected.find("<d>"); at != std::string::npos) expected.replace(at, 3, describe(spec, 5));
    EXPECT_EQ(checkMessage(spec, 5), expected);
  }
}

// h(x, y) = intersection(range(x, y), range(2, 9)) called on (a, b).
TEST(NodeIntervalOperatorsTest, AnIntervalCallRunsTheIntervalFunctionsBody) {
  const Spec spec = allFailable(Spec{{{kind::kFunArg},                               // 0 x
                                      {kind::kFunArg},                               // 1 y
                                      testing_interval::constant(2),                 // 2
                                      testing_interval::constant(9),                 // 3
                                      {kind::kRange, {0, 1}},                        // 4
                                      {kind::kRange, {2, 3}},                        // 5
                                      {kind::kIntervalIntersection, {4, 5}},         // 6
                                      {kind::kIntervalFunction, {0, 1, 6}},          // 7 h
                                      {kind::kInteger, {}, kInt, -5, 15},            // 8 a
                                      {kind::kInteger, {}, kInt, -5, 15},            // 9 b
                                      {kind::kIntervalFunCall, {7, 8, 9}},           // 10
                                      {kind::kLength, {10}}},                        // 11
                                     {},
                                     11});
  struct Case {
    double a, b;
    IntervalCell expected;
  };
  // (4, 12) met with (2, 9) gives (4, 9), and (10, 12) gives the crossed, absent (10, 9). With (6,
  // 3) the range over the parameters is itself absent, so the body returns (inf, -inf) instead of
  // crossed bounds. (9, 14) ends as (9, 9), present and empty.
  const std::vector<Case> cases = {
      {0, 5, {2, 5, true}}, {4, 12, {4, 9, true}}, {10, 12, {10, 9, false}}, {6, 3, {kInf, -kInf, false}},
      {9, 14, {9, 9, true}},
  };
  for (const Case& c : cases) {
    Model m(spec);
    Dag& dag = *m.dag;
    dag.setScalarValue(8, c.a);
    dag.setScalarValue(9, c.b);
    dag.commit();
    EXPECT_TRUE(sameCell(committedOf(m.interval(10)), c.expected)) << c.a << " " << c.b << ": "
                                                                   << text(committedOf(m.interval(10)));
  }
}

}  // namespace node_interval_operators_test
}  // namespace vorlan
