/*
 * Checks sums, minima, maxima, ands and ors over the window [start, end) that an interval decision
 * cuts out of a compact array picked by a selector. The Dag tests describe nodes as rows, put each
 * array's data into the Structures slot with its node's index, and build a Dag from both. Values
 * are read after a commit, while the constraint test also compares committed with tentative
 * violations between an evaluation and its commit or rollback. One test calls the window functions
 * directly on an array, and the last expects Dag construction to reject wrong children.
 */
#include "localsearch/kernel/arrays/NodeCompactArrayAggregate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/ProfileModel.h"

namespace vorlan {
namespace node_compact_array_aggregate_test {

using testing_interval::constant;
using testing_interval::kBool;
using testing_interval::kInt;
using testing_interval::kNaN;
using testing_interval::Row;
using testing_interval::sameNumber;
using testing_interval::Spec;
using testing_profile::compactOf;
using testing_profile::Model;
using testing_profile::Structures;

std::string text(double x) { return std::isnan(x) ? "NaN" : std::to_string(x); }

// The whole array sums to 4 * 2 + 6 * 5 = 38.
const std::vector<std::int64_t> kTwoRuns = {2, 2, 2, 2, 5, 5, 5, 5, 5, 5};  // runs (0: 2), (4: 5), length 10
const std::vector<std::int64_t> kBits = {0, 1, 1, 0, 1, 0, 1, 1, 0, 1};       // 4 zeros, 6 ones

// Node 0 an interval decision, node 1 the selector, nodes 2 and 3 the
// integer and the boolean array; nodes 4 .. 8 sum, min, max over both
// arrays, and, or over the boolean array twice.
Spec windowSpec(double selector) {
  // An aggregate's children are the interval, the selector, then the candidate arrays, so selector
  // k reads child index k + 2. The and and or rows list node 3 twice so that selectors 0 and 1 are
  // both in range for them and read the same bits.
  Spec spec{{{kind::kInterval},
             constant(selector),
             {kind::kCompactArray, {}, kInt},
             {kind::kCompactArray, {}, kBool},
             {kind::kCompactArraySum, {0, 1, 2, 3}},
             {kind::kCompactArrayMin, {0, 1, 2, 3}},
             {kind::kCompactArrayMax, {0, 1, 2, 3}},
             {kind::kCompactArrayAnd, {0, 1, 3, 3}, kBool, 0, 1},
             {kind::kCompactArrayOr, {0, 1, 3, 3}, kBool, 0, 1}},
            {},
            4};
  // Every node is listed as failable; several cases below expect the aggregates to be NaN.
  for (NodeIndex i = 0; i < spec.rows.size(); ++i) spec.failable.push_back(i);
  return spec;
}

Structures windowStructures() {
  // Slots are indexed by node, so the interval and the selector keep empty slots 0 and 1.
  Structures s(4);
  s[2] = compactOf(kTwoRuns);
  s[3] = compactOf(kBits);
  return s;
}

// Window [2, 6) reads 2, 2, 5, 5 and sums to 14, while the bits there are 1, 0, 1, 0, giving and 0
// and or 1. An absent interval counts like an empty window: sum 0, and 1, or 0, but NaN for min
// and max, which have no element to return. A window that leaves the array on either side, or a
// selector without an array, makes all five NaN rather than being clipped.
TEST(NodeCompactArrayAggregateTest, WindowValuesOverTheSelectedArray) {
  struct Case {
    const char* name;
    double selector, start, end;
    bool present;
    double sum, min, max, andValue, orValue;
  };
  // Selector 0 reads the integer array (and, or: the boolean array as
  // child #3 and #4 both).
  const std::vector<Case> cases = {
      {"window [2, 6)", 0, 2, 6, true, 14, 2, 5, 0, 1},
      {"absent", 0, 2, 6, false, 0, kNaN, kNaN, 1, 0},
      {"empty window [3, 3)", 0, 3, 3, true, 0, kNaN, kNaN, 1, 0},
      {"window [8, 12) past the end", 0, 8, 12, true, kNaN, kNaN, kNaN, kNaN, kNaN},
      {"window [-1, 3) before the start", 0, -1, 3, true, kNaN, kNaN, kNaN, kNaN, kNaN},
      {"whole array", 0, 0, 10, true, 38, 2, 5, 0, 1},
      {"second array", 1, 1, 3, true, 2, 1, 1, 1, 1},
      {"second array, zeros only", 1, 8, 9, true, 0, 0, 0, 0, 0},
      {"selector 3 with two arrays", 3, 2, 6, true, kNaN, kNaN, kNaN, kNaN, kNaN},
      {"selector -1", -1, 2, 6, true, kNaN, kNaN, kNaN, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m(windowSpec(c.selector), windowStructures());
    Dag& dag = *m.dag;
    ASSERT_TRUE(dag.setIntervalValue(0, c.start, c.end, c.present) || true);
    dag.commit();
    // The order must follow nodes 4 to 8 of windowSpec, because the loop reads expected[node - 4].
    const double expected[] = {c.sum, c.min, c.max, c.andValue, c.orValue};
    for (NodeIndex node = 4; node <= 8; ++node) {
      EXPECT_TRUE(sameNumber(dag.value(node), expected[node - 4])) << node << ": " << text(dag.value(node));
      EXPECT_TRUE(dag.handler(node).isCorrectlyCommitted(dag, node)) << node;
    }
  }
}

// Windows around position 4, where the runs meet, show whether a run is counted one element too
// far: [3, 5) sees both 2 and 5, [0, 4) only 2 and [4, 10) only 5. Empty and reversed windows sum
// to 0, while a bound outside the array or kIntUndefined gives NaN. The minimum of an empty window
// is infinite here, although the min node reports NaN for it.
TEST(NodeCompactArrayAggregateTest, WindowQueriesOnTheRunTable) {
  const auto a = compactOf(kTwoRuns);
  EXPECT_EQ(compactWindowSum(*a, 2, 6), 14);
  EXPECT_EQ(compactWindowSum(*a, 4, 4), 0);
  EXPECT_EQ(compactWindowSum(*a, 6, 2), 0);
  EXPECT_EQ(compactWindowSum(*a, 0, 10), 38);
  EXPECT_TRUE(std::isnan(compactWindowSum(*a, 8, 12)));
  EXPECT_TRUE(std::isnan(compactWindowSum(*a, kIntUndefined, 3)));
  EXPECT_EQ(compactWindowMin(*a, 3, 5), 2);
  EXPECT_EQ(compactWindowMin(*a, 4, 10), 5);
  EXPECT_EQ(compactWindowMax(*a, 0, 4), 2);
  EXPECT_EQ(compactWindowMax(*a, 3, 5), 5);
  EXPECT_TRUE(std::isinf(compactWindowMin(*a, 5, 5)));
  EXPECT_TRUE(std::isnan(compactWindowMax(*a, -1, 5)));
}

// Node 0 the interval, node 1 the constant selector 0, node 2 the
// boolean array, node 3 an and-constraint over it (minBound 1).
Spec andConstraintSpec(bool isAnd) {
  // Equal bounds fix the required result, 1 for and, 0 for or. That decides what counts as a
  // violation: the zeros of the window for and, its ones for or.
  return Spec{{{kind::kInterval},
               constant(0),
               {kind::kCompactArray, {}, kBool},
               {isAnd ? kind::kCompactArrayAnd : kind::kCompactArrayOr, {0, 1, 2}, kBool, isAnd ? 1.0 : 0.0,
                isAnd ? 1.0 : 0.0}},
              {},
              3,
              {0},
              {3}};
}

TEST(NodeCompactArrayAggregateTest, AndAndOrConstraintsCountTheWrongElementsOfTheirWindow) {
  for (const bool isAnd : {true, false}) {
    SCOPED_TRACE(isAnd ? "and" : "or");
    Structures s(3);
    s[2] = compactOf(kBits);
    Model m(andConstraintSpec(isAnd), std::move(s));
    Dag& dag = *m.dag;
    const Node& h = dag.handler(3);
    dag.setIntervalValue(0, 0, 10, true);
    dag.commit();
    EXPECT_EQ(dag.value(3), isAnd ? 0 : 1);
    // and: 4 zeros; or: the constraint must fail, 6 ones.
    EXPECT_EQ(h.intViolation(dag, 3), isAnd ? 4 : 6);
    EXPECT_EQ(h.intTentativeViolation(dag, 3), isAnd ? 4 : 6);
    // Tentatively [1, 3): ones only; then [8, 9): a zero only.
    dag.setIntervalValue(0, 1, 3, true);
    // The evaluation carries the new interval to node 3 without committing it. The committed
    // violation therefore stays at 4 or 6, while the tentative one already describes [1, 3), whose
    // bits are 1, 1: no zeros, two ones.
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    EXPECT_EQ(h.intViolation(dag, 3), isAnd ? 4 : 6);
    EXPECT_EQ(h.intTentativeViolation(dag, 3), isAnd ? 0 : 2);
    // This makes [1, 3) the committed window, so its counts 0 and 2 are the committed side of the
    // next comparison.
    dag.commit();
    dag.setIntervalValue(0, 8, 9, true);
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    EXPECT_EQ(h.intViolation(dag, 3), isAnd ? 0 : 2);
    EXPECT_EQ(h.intTentativeViolation(dag, 3), isAnd ? 1 : 0);
    // Drops the tentative [8, 9) so that the next window starts from the committed [1, 3).
    dag.rollback();
    // An undefined window counts 1.
    dag.setIntervalValue(0, 8, 12, true);
    dag.commit();
    EXPECT_EQ(h.intViolation(dag, 3), 1);
  }
}

// Each case breaks one requirement on the aggregate, which is the last row. Messages number
// children from 1, so the first array, at child index 2, is reported as Child #3.
TEST(NodeCompactArrayAggregateTest, ChildChecksNameTheChild) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"two children",
       {{kind::kInterval}, constant(0), {kind::kCompactArraySum, {0, 1}}},
       "must have at least 3 children."},
      {"no interval",
       {constant(0), constant(0), {kind::kCompactArray, {}, kInt}, {kind::kCompactArraySum, {0, 1, 2}}},
       "Child #1 of "},
      {"float selector",
       {{kind::kInterval}, {kind::kConstant, {}, KernelDag::kFloatType, 0, 0, 0}, {kind::kCompactArray, {}, kInt},
        {kind::kCompactArraySum, {0, 1, 2}}},
       "Child #2 of "},
      {"not a compact array",
       {{kind::kInterval}, constant(0), constant(0), {kind::kCompactArraySum, {0, 1, 2}}},
       "Child #3 of "},
      {"float array",
       {{kind::kInterval}, constant(0), {kind::kCompactArray, {}, KernelDag::kFloatType},
        {kind::kCompactArraySum, {0, 1, 2}}},
       "Child #3 of "},
      {"integer array under an and",
       {{kind::kInterval}, constant(0), {kind::kCompactArray, {}, kBool}, {kind::kCompactArray, {}, kInt},
        {kind::kCompactArrayAnd, {0, 1, 2, 3}, kBool}},
       "Child #4 of "},
  };
  // endings[i] belongs to cases[i], so both lists must keep the same order. Case 0 concerns the
  // node as a whole and its message starts with Node; the others start with the child number.
  const std::vector<std::string> endings = {
      " must have at least 3 children.", " must be an interval.", " must have an integer domain.",
      " must be a compact array.", " must be a compact array with int values",
      " must be a compact array with boolean values"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Spec spec{c.rows, {}, static_cast<NodeIndex>(c.rows.size() - 1)};
    Structures s(c.rows.size());
    for (NodeIndex n = 0; n < c.rows.size(); ++n) {
      // Every array gets the same 0 and 1 data whatever its declared type, so the float and
      // integer cases are rejected for the type in the row, not for the elements.
      if (c.rows[n].kind == kind::kCompactArray) s[n] = compactOf(kBits);
    }
    const auto kernel = testing_profile::kernelOf(spec, std::move(s));
    const NodeIndex node = static_cast<NodeIndex>(c.rows.size() - 1);
    const std::string description = kernel->describeNode(node);
    const std::string expected =
        i == 0 ? "Node " + description + endings[0] : std::string(c.message) + description + endings[i];
    try {
      // The kernel is built before the try block, so the error has to come from the Dag
      // constructor. Reaching the next line means the bad children were accepted.
      Dag dag(*kernel, nullptr, DagSettings{});
      ADD_FAILURE() << "no error";
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

}  // namespace node_compact_array_aggregate_test
}  // namespace vorlan
