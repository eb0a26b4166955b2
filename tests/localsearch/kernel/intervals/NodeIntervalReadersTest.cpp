/*
 * Checks the nodes that read numbers off intervals: start, end, length and presence of one
 * interval, and before, equality and containment of two. The first tests set interval decisions
 * and compare the readers' values, with NaN for a result that is undefined. A further test covers
 * the child checks and their messages. The last one evaluates the same readers twice, inside the
 * body of a called function and as plain nodes of the Dag, and requires equal results on
 * pseudo-random arguments.
 */
#include "localsearch/kernel/intervals/NodeIntervalReaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/NodeFactory.h"

namespace vorlan {
namespace node_interval_readers_test {

using testing_interval::allFailable;
using testing_interval::constant;
using testing_interval::kBool;
using testing_interval::kernelOf;
using testing_interval::kInt;
using testing_interval::kNaN;
using testing_interval::Model;
using testing_interval::Row;
using testing_interval::sameNumber;
using testing_interval::Spec;

// NaN is spelled out here because the text std::to_string gives for it depends on the platform.
std::string text(double x) { return std::isnan(x) ? "NaN" : std::to_string(x); }

std::string text(const IntervalCell& c) {
  return "(" + text(c.start) + ", " + text(c.end) + ", " + (c.present ? "present" : "absent") + ")";
}

// Node 0 an interval decision; nodes 1 .. 4 its start, end, length and
// presence; node 1 the objective.
Spec unarySpec() {
  return Spec{{{kind::kInterval},
               {kind::kStart, {0}},
               {kind::kEnd, {0}},
               {kind::kLength, {0}},
               {kind::kPresence, {0}, kBool, 0, 1}},
              {},
              1};
}

// An absent interval has no start, end or length, so these are NaN, but its presence is a definite
// 0. A NaN bound makes the presence NaN as well, even with the flag off, as (2, NaN, absent)
// shows. The length is end - start: 3 - (-5) = 8 for (-5, 3).
TEST(NodeIntervalReadersTest, StartEndLengthAndPresenceOfAnInterval) {
  struct Case {
    IntervalCell interval;
    double start, end, length, presence;
  };
  const std::vector<Case> cases = {
      {{2, 7, true}, 2, 7, 5, 1},
      {{4, 4, true}, 4, 4, 0, 1},
      {{2, 7, false}, kNaN, kNaN, kNaN, 0},                // absent
      {{kNaN, 7, true}, kNaN, kNaN, kNaN, kNaN},           // undefined
      {{2, kNaN, false}, kNaN, kNaN, kNaN, kNaN},          // undefined, absent flag
      {{-5, 3, true}, -5, 3, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.interval));
    Model m(allFailable(unarySpec()));
    Dag& dag = *m.dag;
    dag.setIntervalValue(0, c.interval.start, c.interval.end, c.interval.present);
    dag.commit();
    // The order follows nodes 1 to 4 of unarySpec, since the loop looks a node's value up at node
    // - 1; the two must change together.
    const double expected[] = {c.start, c.end, c.length, c.presence};
    for (NodeIndex node = 1; node <= 4; ++node) {
      EXPECT_TRUE(sameNumber(dag.value(node), expected[node - 1])) << node << ": " << text(dag.value(node));
      EXPECT_TRUE(dag.handler(node).isCorrectlyCommitted(dag, node));
    }
  }
}

// Nodes 0 and 1 interval decisions; before, interval_eq and
// interval_contains of (0, 1) at nodes 2, 3, 4; node 2 the objective.
Spec binarySpec() {
  return Spec{{{kind::kInterval},
               {kind::kInterval},
               {kind::kBefore, {0, 1}, kBool, 0, 1},
               {kind::kIntervalEq, {0, 1}, kBool, 0, 1},
               {kind::kIntervalContains, {0, 1}, kBool, 0, 1}},
              {},
              2};
}

// Before holds when the first end is <= the second start, so touching (0, 5) and (5, 8) give 1,
// and so does the empty (3, 3) with (3, 9). Contains asks whether the first interval covers the
// second: (0, 10) covers (2, 5). It is also the one that is not symmetric about absence: an absent
// first interval contains a present second one with value 0, while an absent second one gives NaN.
// Before and equality are NaN if either is absent.
TEST(NodeIntervalReadersTest, BeforeEqualityAndContainmentOfTwoIntervals) {
  struct Case {
    IntervalCell a, b;
    double before, eq, contains;
  };
  const std::vector<Case> cases = {
      {{0, 5, true}, {5, 8, true}, 1, 0, 0},
      {{0, 6, true}, {5, 8, true}, 0, 0, 0},
      {{0, 5, true}, {5, 8, false}, kNaN, kNaN, kNaN},  // the second absent
      {{0, 10, true}, {2, 5, true}, 0, 0, 1},
      {{0, 10, false}, {2, 5, true}, kNaN, kNaN, 0},    // the first absent
      {{0, 10, false}, {2, 5, false}, kNaN, kNaN, kNaN},
      {{3, 7, true}, {3, 7, true}, 0, 1, 1},
      {{3, 3, true}, {3, 9, true}, 1, 0, 0},
      {{kNaN, 4, true}, {2, 5, true}, kNaN, kNaN, kNaN},
      {{0, 10, true}, {2, kNaN, true}, kNaN, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.a) + " " + text(c.b));
    Model m(allFailable(binarySpec()));
    Dag& dag = *m.dag;
    dag.setIntervalValue(0, c.a.start, c.a.end, c.a.present);
    dag.setIntervalValue(1, c.b.start, c.b.end, c.b.present);
    // The values are read on the tentative side first; the commit check further down needs the
    // commit to have taken place.
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    const double expected[] = {c.before, c.eq, c.contains};
    for (NodeIndex node = 2; node <= 4; ++node) {
      EXPECT_TRUE(sameNumber(dag.tValue(node), expected[node - 2])) << node << ": " << text(dag.tValue(node));
    }
    dag.commit();
    for (NodeIndex node = 2; node <= 4; ++node) EXPECT_TRUE(dag.handler(node).isCorrectlyCommitted(dag, node));
  }
}

// A case such as {0, 0} for the end repeats a valid child, so the count alone can be the reason
// for refusal. Messages are compared character by character, spacing included, and the position of
// a child is counted from one.
TEST(NodeIntervalReadersTest, ChildChecksNameTheNode) {
  struct Case {
    NodeKind kind;
    std::vector<NodeIndex> children;  // among 0 an interval, 1 an integer, 2 a range
    std::string opening;
    std::string ending;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {kind::kStart, {}, "Node ", " must have exactly one child."},
      {kind::kEnd, {0, 0}, "Node ", " must have exactly one child."},
      {kind::kLength, {1}, "Child #1 of ", " must be an interval."},
      {kind::kPresence, {2}, "", ""},
      {kind::kStart, {0}, "", ""},
      {kind::kBefore, {0}, "Node ", " must have exactly two children."},
      {kind::kBefore, {1, 0}, "Child #1 of ", " must be an interval."},
      {kind::kBefore, {0, 1}, "Child #2 of  ", " must be an interval."},
      {kind::kIntervalEq, {0, 1}, "Child #2 of  ", " must be an interval."},
      {kind::kIntervalEq, {0, 0, 0}, "Node ", " must have exactly two children."},
      {kind::kIntervalContains, {0, 1}, "Child #2 of ", " must be an interval."},
      {kind::kIntervalContains, {1, 2}, "Child #1 of ", " must be an interval."},
      {kind::kIntervalContains, {2, 0}, "", ""},
  };
  for (const Case& c : cases) {
    const Spec spec{{{kind::kInterval}, {kind::kInteger, {}, kInt, 0, 5}, {kind::kRange, {1, 1}}, {c.kind, c.children}},
                    {},
                    1};
    const auto kernel = kernelOf(spec);
    Dag dag(*kernel);
    // The handlers are created here because the check is called on the one stored in the Dag for
    // node 3, not on an object built by the test.
    for (NodeIndex node = 0; node < kernel->nbNodes; ++node) createNode(dag, node);
    const std::string expected = c.ending.empty() ? "" : c.opening + kernel->describeNode(3) + c.ending;
    SCOPED_TRACE(kernelKindName(c.kind) + std::string(" ") + expected);
    try {
      dag.handler(3).checkChildren(dag, 3);
      EXPECT_TRUE(expected.empty()) << "accepted";
    } catch (const KernelError& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

// Scalar functions whose bodies read range(x, y) and range(y, 9) with the
// readers give, called on (a, b), the values the Dag's readers give on
// range(a, b) and range(b, 9), absent ranges included.
TEST(NodeIntervalReadersTest, CompiledStepsComputeTheNodesValues) {
  const NodeKind readers[] = {kind::kStart, kind::kEnd, kind::kLength, kind::kPresence};
  // Four readers of one interval run beside three of two, so before fills the fourth slot and is
  // tested twice.
  const NodeKind pairReaders[] = {kind::kBefore, kind::kIntervalEq, kind::kIntervalContains, kind::kBefore};
  for (std::size_t r = 0; r < 4; ++r) {
    const NodeKind reader = readers[r];
    const NodeKind pair = pairReaders[r];
    SCOPED_TRACE(std::string(kernelKindName(reader)) + " " + kernelKindName(pair));
    const std::uint8_t readerType = reader == kind::kPresence ? kBool : kInt;
    // Nodes 3 to 7 and 8 to 13 are two functions, each with its own parameters. Nodes 14 and 15
    // call them on (a, b), and nodes 18 and 19 apply the same readers to ranges built directly on
    // a and b. The final sum puts the four results under one objective.
    const Spec spec{{{kind::kInteger, {}, kInt, -3, 12},                 // 0 a
                     {kind::kInteger, {}, kInt, -3, 12},                 // 1 b
                     constant(9),                                        // 2
                     {kind::kFunArg},                                    // 3 x
                     {kind::kFunArg},                                    // 4 y
                     {kind::kRange, {3, 4}},                             // 5
                     {reader, {5}, readerType},                          // 6
                     {kind::kFunction, {3, 4, 6}},                       // 7 f
                     {kind::kFunArg},                                    // 8 x
                     {kind::kFunArg},                                    // 9 y
                     {kind::kRange, {8, 9}},                             // 10
                     {kind::kRange, {9, 2}},                             // 11
                     {pair, {10, 11}, kBool, 0, 1},                      // 12
                     {kind::kFunction, {8, 9, 12}},                      // 13 g
                     {kind::kScalarFunCall, {7, 0, 1}},                  // 14 f(a, b)
                     {kind::kScalarFunCall, {13, 0, 1}},                 // 15 g(a, b)
                     {kind::kRange, {0, 1}},                             // 16
                     {kind::kRange, {1, 2}},                             // 17
                     {reader, {16}, readerType},                         // 18
                     {pair, {16, 17}, kBool, 0, 1},                      // 19
                     {kind::kSum, {14, 15, 18, 19}}},                    // 20
                    {},
                    20};
    Model m(allFailable(spec));
    Dag& dag = *m.dag;
    // The seed is fixed and unsigned arithmetic wraps modulo 2^32, so each run draws the same
    // sequence.
    std::uint32_t seed = 12345;
    for (int draw = 0; draw < 60; ++draw) {
      seed = seed * 1103515245u + 12345u;
      // The remainder lies in 0 to 15, so the value covers the domain -3 to 12. The conversion to
      // double comes before the subtraction, as 0 - 3 in unsigned arithmetic would wrap. Draws
      // with a > b make range(a, b) absent, and b > 9 does the same to range(b, 9).
      const double a = static_cast<double>((seed >> 8) % 16) - 3;
      const double b = static_cast<double>((seed >> 16) % 16) - 3;
      dag.setScalarValue(0, a);
      dag.setScalarValue(1, b);
      dag.commit();
      EXPECT_TRUE(sameNumber(dag.value(14), dag.value(18))) << a << " " << b << ": " << text(dag.value(14));
      EXPECT_TRUE(sameNumber(dag.value(15), dag.value(19))) << a << " " << b << ": " << text(dag.value(15));
    }
  }
}

}  // namespace node_interval_readers_test
}  // namespace vorlan
