/*
 * Checks an integer sum handler, weighted or not, against results worked out by hand. A SumSpec
 * describes one sum, kernelOf turns it into a graph whose last node is that sum, and BuiltSum sets
 * it up on the children's starting values. Most moves are played by hand: write a child's
 * tentative value, call childModified, then evaluate, and finish with commit or rollback. Other
 * tests let the Dag drive the same steps. A NaN in the tentative value after childModified asks
 * evaluate for a full recomputation, while a NaN left after evaluate is an undefined result.
 */
#include "localsearch/nary/NodeScalarSumTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "localsearch/AllocationCounter.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/nary/SingleNodeModel.h"
#include "localsearch/nary/TraceDump.h"

namespace vorlan {
namespace node_scalar_sum_template_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;
using testing_single_node::contextError;
using testing_single_node::BuiltNode;
using testing_single_node::kernelOver;
using testing_trace_dump::dumpText;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;
// From 2^52 up to 2^53 doubles are exactly 1 apart, so whole numbers such as 2^52 + 1 are still
// exact and can be compared with EXPECT_EQ. The recomputation cases below place their sums and
// terms around this magnitude.
constexpr double kTwo52 = 4503599627370496.0;

struct ChildSpec {
  double lo;
  double hi;
  double value;
  // An entry with three numbers is an integer child; a fourth field is needed just for boolean and
  // float children.
  std::uint8_t type = kInt;
};

// With kScalarSum an empty coefficient row gives every child weight 1. With kSum the row has no
// effect on the result, even when it is filled.
struct SumSpec {
  NodeKind kind;
  std::vector<ChildSpec> children;
  std::vector<double> coefficients = {};
  double constant = 0;
};

// The sum is typed integer with infinite bounds, so its own domain never limits a case: what a
// case sees comes from the children, the row and the constant.
KernelDag kernelOf(const SumSpec& spec) {
  return kernelOver(spec.children, {spec.kind, kInt, -kInf, kInf, {}, spec.coefficients, spec.constant});
}

// A search context over the sum (last node) that a case describes, built on
// the children's values.
struct BuiltSum : BuiltNode {
  // The children serve twice, first for their domains in the kernel and then for the values the
  // sum starts from.
  explicit BuiltSum(const SumSpec& spec) : BuiltNode(kernelOf(spec), spec.children) {}
};

// The type of the sum node decides, not its kind: integer and boolean sums get a NodeScalarSum,
// float sums get some other handler.
TEST(NodeScalarSumTemplateTest, FactoryServesIntegerSumsOnly) {
  const struct {
    NodeKind kind;
    std::uint8_t type;
    bool served;
  } cases[] = {
      {kind::kSum, kInt, true},
      {kind::kScalarSum, kInt, true},
      {kind::kSum, kBool, true},
      {kind::kSum, kFloat, false},
      {kind::kScalarSum, kFloat, false},
  };
  for (const auto& c : cases) {
    std::vector<ModelRow> rows{{kind::kInteger, kInt, 0, 3}, {kind::kInteger, kInt, 0, 3}};
    rows.push_back({c.kind, c.type, -kInf, kInf, {0, 1}, {2, 3}});
    const KernelDag kernel = buildKernel(rows, {{2, 0}}, 1);
    Dag dag(kernel);
    // A pointer dynamic_cast gives null on a mismatch, so the test can tell the handlers apart
    // without an exception.
    EXPECT_EQ(dynamic_cast<NodeScalarSum*>(&createNode(dag, 2)) != nullptr, c.served)
        << int(c.kind) << " of type " << int(c.type);
  }
}

// The value is 7 + 2*1 - 3*4 = -3. Both children lie strictly inside 0..5, so each can move either
// way and belongs to both candidate sets whatever the sign of its weight.
TEST(NodeScalarSumTemplateTest, WeightedSumAndItsCandidates) {
  BuiltSum t({kind::kScalarSum, {{0, 5, 1}, {0, 5, 4}}, {2, -3}, 7});
  EXPECT_EQ(t.dag.value(t.node()), -3);
  EXPECT_EQ(t.dag.tValue(t.node()), -3);
  EXPECT_EQ(t.members(true), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(t.members(false), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node()));
}

// A child can raise the sum if it has room to rise under a positive weight or room to fall under a
// negative one; lowering is the mirror case. A child at 5 in 0..5 with weight -2 can just fall,
// which raises the sum. Zero weights, fixed children and undefined values give no candidate in
// either direction.
TEST(NodeScalarSumTemplateTest, CandidatePredicatesFollowBoundsAndSigns) {
  const struct {
    const char* what;
    SumSpec spec;
    bool up;
    bool down;
  } cases[] = {
      {"at its upper bound, positive", {kind::kScalarSum, {{0, 5, 5}}, {2}}, false, true},
      {"at its upper bound, negative", {kind::kScalarSum, {{0, 5, 5}}, {-2}}, true, false},
      {"at its lower bound, negative", {kind::kScalarSum, {{0, 5, 0}}, {-2}}, false, true},
      {"zero coefficient", {kind::kScalarSum, {{0, 5, 2}}, {0}}, false, false},
      {"fixed child", {kind::kScalarSum, {{3, 3, 3}}, {1}}, false, false},
      {"infinite upper bound", {kind::kSum, {{0, kInf, 0}}}, true, false},
      {"infinite lower bound, negative", {kind::kScalarSum, {{-kInf, 4, 4}}, {-1}}, true, false},
      {"undefined child", {kind::kSum, {{0, 5, kNaN}}}, false, false},
      {"sum ignores the row", {kind::kSum, {{0, 1, 1, kBool}}, {-1}}, false, true},
      {"scalar_sum without a row weighs 1", {kind::kScalarSum, {{0, 1, 0, kBool}}}, true, false},
  };
  // Each case has a single child, so the predicate for position 0 and the size of the candidate
  // set must agree: 1 when the predicate holds, otherwise 0.
  for (const auto& c : cases) {
    BuiltSum t(c.spec);
    EXPECT_EQ(t.handler().isIncreaseCandidate(t.dag, t.node(), 0), c.up) << c.what;
    EXPECT_EQ(t.handler().isDecreaseCandidate(t.dag, t.node(), 0), c.down) << c.what;
    EXPECT_EQ(t.handler().nbIncreaseCandidates(t.dag, t.node()), c.up ? 1u : 0u) << c.what;
    EXPECT_EQ(t.handler().nbDecreaseCandidates(t.dag, t.node()), c.down ? 1u : 0u) << c.what;
  }
}

// The row {5, 7} leaves the plain sum at 1 + 2 + 3 = 6, while the scalar sum with {5, -7} gives 1
// + 10 - 21 = -10. One undefined child makes the total NaN.
TEST(NodeScalarSumTemplateTest, ValuesOfBothSelectorPairs) {
  const struct {
    const char* what;
    SumSpec spec;
    double expected;
  } cases[] = {
      {"sum", {kind::kSum, {{0, 9, 2}, {0, 9, 3}}, {}, 1}, 6},
      {"sum with a row weighs 1", {kind::kSum, {{0, 9, 2}, {0, 9, 3}}, {5, 7}, 1}, 6},
      {"scalar_sum", {kind::kScalarSum, {{0, 9, 2}, {0, 9, 3}}, {5, -7}, 1}, -10},
      {"scalar_sum without a row", {kind::kScalarSum, {{0, 9, 2}, {0, 9, 3}}, {}, 0}, 5},
      {"undefined child", {kind::kScalarSum, {{0, 9, 2}, {0, 9, kNaN}}, {0, 1}, 0}, kNaN},
  };
  for (const auto& c : cases) {
    BuiltSum t(c.spec);
    // NaN compares unequal to itself, so an undefined result needs isnan instead of EXPECT_EQ.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(t.dag.value(t.node()))) << c.what;
    } else {
      EXPECT_EQ(t.dag.value(t.node()), c.expected) << c.what;
    }
  }
}

TEST(NodeScalarSumTemplateTest, UpdateAppliesTheDifferenceWithoutRereadingChildren) {
  BuiltSum t({kind::kScalarSum, {{0, 9, 2}, {0, 9, 3}}, {4, -1}, 10});  // 10 + 8 - 3 = 15
  Node& h = t.handler();
  t.dag.values(0).tValue = 5;
  // The child goes from 2 to 5 under weight 4, so the update adds 4 * 3 = 12 to 15. The tentative
  // value must be written before this call, which takes the difference from it.
  h.childModified(t.dag, t.node(), 0, 0);
  EXPECT_EQ(t.dag.tValue(t.node()), 27);
  // A child changed behind the handler's back shows that evaluate keeps the
  // updated value rather than recomputing.
  t.dag.values(1).tValue = 9;
  // A recomputation would now give 10 + 4*5 - 9 = 21, so 27 proves that the incremental result was
  // kept.
  h.evaluate(t.dag, t.node());
  EXPECT_EQ(t.dag.tValue(t.node()), 27);
  h.rollback(t.dag, t.node());
  EXPECT_EQ(t.dag.tValue(t.node()), 15);
}

// The update gives up when the old sum, the new sum or a term is too large or not finite. In the
// third case the sum starts at -2, and the new term -2 * 2^51 = -2^52 is what triggers it.
TEST(NodeScalarSumTemplateTest, UpdatesThatCouldLoseExactnessAskForRecomputation) {
  const struct {
    const char* what;
    SumSpec spec;
    std::vector<double> newValues;  // tentative values of the children, in position order
    double expected;
  } cases[] = {
      {"reaches 2^52", {kind::kSum, {{-kInf, kInf, kTwo52 - 2}, {0, 9, 1}}}, {kTwo52, 1}, kTwo52 + 1},
      {"leaves 2^52", {kind::kSum, {{-kInf, kInf, kTwo52}, {0, 9, 1}}}, {kTwo52, 2}, kTwo52 + 2},
      {"large term comes in", {kind::kScalarSum, {{-kInf, kInf, 1}, {0, 9, 0}}, {-2, 1}}, {kTwo52 / 2, 0}, -kTwo52},
      {"infinite child", {kind::kSum, {{-kInf, kInf, 3}, {0, 9, 1}}}, {kInf, 1}, kInf},
      {"opposite infinities", {kind::kSum, {{-kInf, kInf, 3}, {-kInf, kInf, 1}}}, {kInf, -kInf}, kNaN},
  };
  for (const auto& c : cases) {
    BuiltSum t(c.spec);
    Node& h = t.handler();
    for (std::uint32_t i = 0; i < c.newValues.size(); ++i) {
      // A child that keeps its value is not reported, as childModified stands for a real change.
      if (c.newValues[i] == t.dag.value(i)) continue;
      t.dag.values(i).tValue = c.newValues[i];
      h.childModified(t.dag, t.node(), i, i);
    }
    // The NaN here is a request and not yet a result, even for cases whose final value is finite.
    // The evaluate below replaces it with a sum over the children.
    EXPECT_TRUE(std::isnan(t.dag.tValue(t.node()))) << c.what;
    h.evaluate(t.dag, t.node());
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(t.dag.tValue(t.node()))) << c.what;
    } else {
      EXPECT_EQ(t.dag.tValue(t.node()), c.expected) << c.what;
    }
  }
}

TEST(NodeScalarSumTemplateTest, MovesAndQueriesAllocateNothing) {
  for (const std::uint32_t n : {8u, 1024u, 1025u}) {
    SumSpec spec{kind::kScalarSum, std::vector<ChildSpec>(n, ChildSpec{0, 1, 0, kBool}), std::vector<double>(n, 3)};
    BuiltSum t(spec);
    Node& h = t.handler();
    std::uint32_t state = 5;
    // The count is taken after the graph and handler are built, so setup allocations stay out of
    // the comparison.
    const std::uint64_t before = testing_alloc::allocationCount();
    for (std::uint32_t i = 0; i < n; i += 7) {
      // Nothing but the test drives the handler here, so it writes the tentative value before
      // childModified and the committed value before childCommitted.
      t.dag.values(i).tValue = 1;
      h.childModified(t.dag, t.node(), i, i);
      h.evaluate(t.dag, t.node());
      t.dag.values(i).value = 1;
      h.childCommitted(t.dag, t.node(), i, i);
      h.commit(t.dag, t.node());
      // Both directions stay possible: the child just moved to 1 can fall, and the stride of 7
      // leaves others at 0 that can rise. With n = 8, positions 0 and 7 move and six remain at 0.
      EXPECT_NE(h.randomIncreaseCandidate(t.dag, state, t.node()), Node::kNoCandidate);
      EXPECT_NE(h.randomDecreaseCandidate(t.dag, state, t.node()), Node::kNoCandidate);
    }
    EXPECT_EQ(testing_alloc::allocationCount(), before) << n;
    EXPECT_TRUE(h.isCorrectlyCommitted(t.dag, t.node())) << n;
  }
}

// No difference can be applied to an infinite sum, since infinity minus infinity is undefined.
// Unlike a finite sum that needs recomputing, the tentative value stays infinite until evaluate
// adds 4 + 1 = 5 afresh.
TEST(NodeScalarSumTemplateTest, InfiniteCommittedSumIsRecomputedByEveryEvaluation) {
  BuiltSum t({kind::kSum, {{-kInf, kInf, kInf}, {0, 9, 1}}});
  Node& h = t.handler();
  ASSERT_EQ(t.dag.value(t.node()), kInf);
  t.dag.values(0).tValue = 4;
  h.childModified(t.dag, t.node(), 0, 0);
  EXPECT_EQ(t.dag.tValue(t.node()), kInf);  // returned early
  h.evaluate(t.dag, t.node());
  EXPECT_EQ(t.dag.tValue(t.node()), 5);
}

TEST(NodeScalarSumTemplateTest, SetsFollowCommitsOnlyAndSurviveRollbacks) {
  // Child 0 is at its upper bound and child 1 at its lower one, so with weights of 1 each set
  // starts with one member.
  BuiltSum t({kind::kScalarSum, {{0, 5, 5}, {0, 5, 0}}, {1, 1}});
  const std::vector<std::uint32_t> up{1}, down{0};
  ASSERT_EQ(t.members(true), up);
  ASSERT_EQ(t.members(false), down);
  t.dag.setScalarValue(0, 2);
  ASSERT_TRUE(t.dag.evaluateUpToLevel({1, false}));
  EXPECT_EQ(t.dag.tValue(t.node()), 2);
  EXPECT_EQ(t.members(true), up);  // tentative changes leave the sets alone
  t.dag.rollback();
  EXPECT_EQ(t.dag.tValue(t.node()), 5);
  EXPECT_EQ(t.members(true), up);
  t.dag.setScalarValue(0, 2);
  t.dag.setScalarValue(1, 5);
  // Commits without a separate evaluation call and still ends at 2 + 5 = 7. Child 0, now at 2,
  // joins both sets, while child 1, now at 5, moves from the increase set to the decrease set.
  t.dag.commit();
  EXPECT_EQ(t.dag.value(t.node()), 7);
  EXPECT_EQ(t.members(true), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(t.members(false), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node()));
}

TEST(NodeScalarSumTemplateTest, FindersAskTheChildTheWayItsCoefficientTurns) {
  // Position 0 weighs 0 and is never asked; position 1 (weight -1, at 0)
  // lowers the sum by rising; position 2 (weight 2, at 1) by falling.
  BuiltSum t({kind::kScalarSum, {{0, 1, 1, kBool}, {0, 1, 0, kBool}, {0, 1, 1, kBool}}, {0, -1, 2}});
  Node& h = t.handler();
  std::uint32_t state = 99;
  NodeIndex decision = 77;
  // Position 1 is already at 0 and position 2 already at 1, so nothing can raise the sum. A failed
  // search must leave both the random state and the output decision as they were.
  EXPECT_FALSE(h.findIncreasingDecision(t.dag, state, decision, t.node()));
  EXPECT_EQ(h.randomIncreaseCandidate(t.dag, state, t.node()), Node::kNoCandidate);
  EXPECT_EQ(state, 99u);
  EXPECT_EQ(decision, 77u);
  std::set<NodeIndex> found;
  for (std::uint32_t i = 0; i < 40; ++i) {
    // The product wraps modulo 2^32, which is well defined for unsigned values. The seeds are
    // fixed, so every run draws the same decisions, and 40 of them are enough to meet both
    // candidates.
    const std::uint32_t seed = i * 0x9E3779B9u;
    state = seed;
    ASSERT_TRUE(h.findDecreasingDecision(t.dag, state, decision, t.node()));
    EXPECT_NE(state, seed);  // two candidates: one draw
    found.insert(decision);
  }
  EXPECT_EQ(found, (std::set<NodeIndex>{1, 2}));
}

// The expected message is built with describeNode on the last node, so the test does not depend on
// how a node is described. Child positions in messages count from 0: the float child in second
// place is #1.
TEST(NodeScalarSumTemplateTest, ChecksNameTheNode) {
  const struct {
    const char* what;
    SumSpec spec;
    std::string opening;
    std::string ending;
  } cases[] = {
      {"no child", {kind::kSum, {}}, "Node ", " must contain at least one child."},
      {"row too short",
       {kind::kScalarSum, {{0, 1, 0}, {0, 1, 0}}, {1}},
       "Node ",
       " must have the same number of children and coefficients"},
      {"float child", {kind::kSum, {{0, 1, 0}, {0, 1, 0, kFloat}}}, "Child #1 of ", " must have an integer domain."},
  };
  for (const auto& c : cases) {
    const KernelDag kernel = kernelOf(c.spec);
    EXPECT_EQ(contextError(kernel), c.opening + kernel.describeNode(kernel.nbNodes - 1) + c.ending) << c.what;
  }
}

// In the first case child 1 is at its upper bound with weight -3: it can just fall, which raises
// the sum, so it is listed under increase alone. Without a row the coeffs heading still appears,
// with no entries below it.
TEST(NodeScalarSumTemplateTest, DumpListsSetsRowAndConstant) {
  const struct {
    const char* what;
    SumSpec spec;
    std::string tail;
  } cases[] = {
      {"scalar_sum",
       {kind::kScalarSum, {{0, 5, 1}, {0, 5, 5}}, {2, -3}, 7},
       "childrenToDecreaseCorrectlyCommitted=1\nchildrenToIncreaseCorrectlyCommitted=1\n"
       "childrenPosToDecrease= 0\nchildrenPosToIncrease= 0 1\ncoeffs\ncoeff[0]=2 \ncoeff[1]=-3 \nconstant=7\n\n"},
      {"sum without a row",
       {kind::kSum, {{0, 5, 5}}, {}, -1},
       "childrenToDecreaseCorrectlyCommitted=1\nchildrenToIncreaseCorrectlyCommitted=1\n"
       "childrenPosToDecrease= 0\nchildrenPosToIncrease=\ncoeffs\nconstant=-1\n\n"},
  };
  for (const auto& c : cases) {
    BuiltSum t(c.spec);
    std::ostringstream os;
    t.handler().writeDump(t.dag, t.node(), os);
    const std::string text = os.str();
    // Must stop the test on a short dump: the subtraction below would wrap around and substr would
    // throw.
    ASSERT_GE(text.size(), c.tail.size()) << c.what;
    EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail) << c.what << "\n" << text;
  }
}

TEST(NodeScalarSumTemplateTest, DumpGoesToTheTraceChannelAndLeavesStdoutAlone) {
  BuiltSum t({kind::kScalarSum, {{0, 5, 1}, {0, 5, 4}}, {2, -3}, 7});
  const std::string text = dumpText([&] { t.handler().dump(t.dag, t.node()); });
  EXPECT_NE(text.find("<ls...> childrenPosToIncrease= 0 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<ls...> constant=7\n"), std::string::npos) << text;
}

// The step works on plain arguments with no node or candidate set. With no arguments the constant
// is the result, and a NaN argument makes the sum NaN even under weight 0, because 0 * NaN is NaN.
TEST(NodeScalarSumTemplateTest, StepComputesTheSumOfArguments) {
  const struct {
    const char* what;
    double constant;
    std::vector<double> coefficients;
    std::vector<double> arguments;
    double expected;
  } cases[] = {
      {"unweighted", 1, {}, {2, 3}, 6},
      {"weighted", 7, {2, -3}, {1, 4}, -3},
      {"no argument", 4, {}, {}, 4},
      {"undefined argument", 0, {0, 1}, {kNaN, 2}, kNaN},
      {"opposite infinities", 0, {}, {kInf, -kInf}, kNaN},
  };
  for (const auto& c : cases) {
    const double got = sumStep(c.constant, c.coefficients, c.arguments);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.what;
    } else {
      EXPECT_EQ(got, c.expected) << c.what;
    }
  }
}

}  // namespace
}  // namespace vorlan
