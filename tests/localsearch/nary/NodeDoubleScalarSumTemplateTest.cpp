/*
 * Checks the sum and weighted-sum handler of the local search: its compensated value, its sets of
 * children that can raise or lower it, its consistency check, its dumps and its compiled form.
 * Most tests describe a sum as a SumSpec, turn it into a kernel whose last node is the sum, and
 * hold it in a BuiltSum, which carries the committed and tentative values. A move then goes
 * through set, evaluate, and commit or rollback, and the expectations look at the state after each
 * step. Some tests write child values directly into the Dag, so that an incremental update and a
 * full recomputation give different results.
 */
#include "localsearch/nary/NodeDoubleScalarSumTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "localsearch/AllocationCounter.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/SubDagFixture.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "localsearch/nary/SingleNodeModel.h"
#include "localsearch/nary/TraceDump.h"

namespace vorlan {
namespace node_double_scalar_sum_template_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;
using testing_single_node::checkMessage;
using testing_single_node::BuiltNode;
using testing_single_node::kernelOver;
using testing_trace_dump::dumpText;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// One child of the sum under test: its bounds and the value it holds when the context is built.
// NaN is allowed as a value even between finite bounds.
struct ChildSpec {
  double lo;
  double hi;
  double value;
  std::uint8_t type = kFloat;
};

// The sum node to build. An empty `coefficients` means no row at all, in which case a scalar sum
// weighs each child 1; a plain sum ignores the row even when there is one.
struct SumSpec {
  NodeKind kind;
  std::vector<ChildSpec> children;
  std::vector<double> coefficients = {};
  double constant = 0;
};

// Unbounded float children holding `values`, in a sum with constant 0.
SumSpec sumOf(const std::vector<double>& values) {
  SumSpec spec{kind::kSum, {}};
  for (double x : values) spec.children.push_back({-kInf, kInf, x});
  return spec;
}

// Places the children first and the sum last, so child position i is also node i and the sum is
// node nbNodes - 1. The sum itself is an unbounded float, whatever its children's bounds.
KernelDag kernelOf(const SumSpec& spec) {
  return kernelOver(spec.children, {spec.kind, kFloat, -kInf, kInf, {}, spec.coefficients, spec.constant});
}

// NaN compares unequal to itself, so a plain == would reject an expected NaN. Zeros of opposite
// sign count as equal here.
bool sameOrBothNaN(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// A search context over the sum (last node), built on the children's values
// and initialised by the commit engine. Moves go by hand in the engine's
// order (childModified per changed child, evaluate, commit or rollback).
struct BuiltSum : BuiltNode {
  explicit BuiltSum(const SumSpec& spec) : BuiltNode(kernelOf(spec), spec.children) {}
  double value() const { return dag.value(node()); }
  double tValue() const { return dag.tValue(node()); }
  // The two sums of the handler, whatever its instance.
  ExactSum extended(bool committed = false) const {
    ExactSum out;
    // The handler's type depends on the set representation chosen from the number of children, so
    // the same choice has to be repeated here before the cast can name the right type.
    withSubsetFor(kernel.nbChildren(node()), [&](auto representation) {
      using S = typename decltype(representation)::type;
      const Node& h = handler();
      // The pointer cast gives null for a weighted handler, which leads to the other branch. There
      // the reference cast throws std::bad_cast if the handler is neither instance, so a wrong
      // type can't pass unnoticed.
      if (auto* s = dynamic_cast<const NodeDoubleScalarSumTemplate<S, ConstantSelector, OneCoefficientSelector>*>(&h)) {
        out = committed ? s->committedExtendedValue() : s->extendedValue();
      } else {
        const auto& w =
            dynamic_cast<const NodeDoubleScalarSumTemplate<S, CoefficientConstantSelector, CoefficientSelector>&>(h);
        out = committed ? w.committedExtendedValue() : w.extendedValue();
      }
    });
    return out;
  }
  // Evaluates before it commits.
  void commit() {
    // The tentative value must be up to date before it becomes the committed one: an unstable sum
    // gets its recomputed value in evaluate.
    evaluate();
    BuiltNode::commit();
  }
};

TEST(NodeDoubleScalarSumTemplateTest, FactoryServesDoubleSums) {
  for (const NodeKind k : {kind::kSum, kind::kScalarSum}) {
    BuiltSum t({k, {{0, 1, 0.5}, {0, 1, 0.25}}, {2, -4}, 1});
    EXPECT_NE(dynamic_cast<NodeDoubleScalarSum*>(&t.handler()), nullptr) << int(k);
    // The constant counts for both kinds, the row for one: 0.5 + 0.25 + 1 = 1.75 for the sum, 2 *
    // 0.5 - 4 * 0.25 + 1 = 1 for the scalar sum.
    EXPECT_EQ(t.value(), k == kind::kSum ? 1.75 : 1) << int(k);
  }
}

TEST(NodeDoubleScalarSumTemplateTest, CompensatedValues) {
  // 2^-53 is half the gap between 1 and the next double, so 1 + 2^-53 is a tie that rounds to 1
  // and leaves 2^-53 as compensation. 2^-160 is too small to be added to that compensation and
  // ends up in the error bound, yet it would break the tie upwards: hence the unstable case.
  const double tiny = std::ldexp(1.0, -160);
  const double half = std::ldexp(1.0, -53);
  const struct {
    const char* what;
    SumSpec spec;
    double sum;
    double compensation;
    double errorBound;
    bool unstable;
  } cases[] = {
      {"1e16 + 1 - 1e16", sumOf({1e16, 1, -1e16}), 1, 0, 0, false},
      {"0.1 + 0.2 + 0.3", sumOf({0.1, 0.2, 0.3}), 0.6, std::ldexp(1.0, -55), 0, false},
      {"a tie pushed by a tiny term", sumOf({1, half, tiny}), 1, half, tiny, true},
      {"integers", sumOf({3, -7, 1e15}), 1e15 - 4, 0, 0, false},
      {"weighted, with a constant", {kind::kScalarSum, {{-kInf, kInf, 0.5}, {-kInf, kInf, 3}}, {0.25, -2}, 10},
       4.125, 0, 0, false},
      {"sum ignores the row", {kind::kSum, {{-kInf, kInf, 0.5}, {-kInf, kInf, 3}}, {0.25, -2}, 0}, 3.5, 0, 0, false},
      {"scalar_sum without a row weighs 1", {kind::kScalarSum, {{-kInf, kInf, 0.5}, {-kInf, kInf, 3}}}, 3.5, 0, 0,
       false},
  };
  // In plain doubles, 1e16 + 1 rounds back to 1e16 and the first case would give 0; the
  // compensation keeps the 1. The weighted case is 0.25 * 0.5 - 2 * 3 + 10 = 4.125.
  for (const auto& c : cases) {
    BuiltSum t(c.spec);
    const ExactSum e = t.extended();
    EXPECT_EQ(t.value(), c.sum) << c.what;
    EXPECT_EQ(e.value(), c.sum) << c.what;
    EXPECT_EQ(e.compensation(), c.compensation) << c.what;
    EXPECT_EQ(e.errorMagnitude(), c.errorBound) << c.what;
    EXPECT_EQ(isCompensatedSumUnstable(e), c.unstable) << c.what;
    t.evaluate();  // an unstable sum is recomputed, to the same value
    EXPECT_EQ(t.tValue(), c.sum) << c.what;
    EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node())) << c.what;
  }
}

// Exact updates never recompute: a child changed behind the handler's back
// stays unseen. An unstable sum (NaN, infinite, or an error bound that
// could move the rounded value) is recomputed and sees it.
TEST(NodeDoubleScalarSumTemplateTest, RecomputesOnlyWhenTheErrorBoundOrANonNumberAsks) {
  const struct {
    const char* what;
    std::vector<double> values;
    std::uint32_t position;
    double to;
    double expected;  // after evaluate; child 0 moved behind the back by +100
  } cases[] = {
      {"exact integer update", {3, 4, 5}, 1, 6, 14},
      {"a tie term comes in", {1, std::ldexp(1.0, -53), 0}, 2, std::ldexp(1.0, -160), 101},
      {"infinite child returns", {3, kInf, 5}, 1, 5, 113},
      {"NaN child returns", {3, kNaN, 5}, 1, 5, 113},
      {"child turns NaN", {3, 4, 5}, 1, kNaN, kNaN},
      {"child turns infinite", {3, 4, 5}, 1, -kInf, -kInf},
  };
  for (const auto& c : cases) {
    BuiltSum t(sumOf(c.values));
    t.set(c.position, c.to);
    // Changes child 0 without telling the handler. In the first case an incremental update gives 3
    // + 6 + 5 = 14, where a recomputation would give 114. After the infinite child returns to 5,
    // the expected 113 = 103 + 5 + 5 shows that a recomputation took place.
    t.dag.values(0).tValue += 100;
    t.evaluate();
    EXPECT_TRUE(sameOrBothNaN(t.tValue(), c.expected)) << c.what << ": " << t.tValue();
    // This change did not go through set, so it is taken back by hand before the rollback;
    // otherwise the consistency check below would sum a child that is off by 100.
    t.dag.values(0).tValue -= 100;
    t.rollback();
    EXPECT_TRUE(sameOrBothNaN(t.tValue(), t.value())) << c.what;
    EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node())) << c.what;
  }
}

TEST(NodeDoubleScalarSumTemplateTest, InfiniteChildThroughCommitAndRollback) {
  BuiltSum t(sumOf({2, kInf, 3}));
  ASSERT_EQ(t.value(), kInf);
  t.set(1, 5);
  // The incremental update takes out the old term and adds the new one, and an infinite term can't
  // be taken out. The NaN makes the sum unstable, so evaluate recomputes it as 2 + 5 + 3 = 10.
  EXPECT_TRUE(std::isnan(t.extended().value()));  // inf - inf, before evaluate
  t.evaluate();
  EXPECT_EQ(t.tValue(), 10);
  t.rollback();
  EXPECT_EQ(t.tValue(), kInf);
  EXPECT_EQ(t.extended().value(), kInf);
  t.set(1, 5);
  t.commit();
  EXPECT_EQ(t.value(), 10);
  EXPECT_EQ(t.extended(true).value(), 10);
  // Once the recomputed sum is committed, nothing of the earlier infinity remains in it, so later
  // moves can start from a finite, stable sum.
  EXPECT_FALSE(isCompensatedSumUnstable(t.extended(true)));
  EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node()));

  BuiltSum both(sumOf({kInf, -kInf}));
  EXPECT_TRUE(std::isnan(both.value()));
  // A zero weight does not hide an infinite child: 0 * inf is NaN, and the whole sum becomes NaN.
  BuiltSum zero({kind::kScalarSum, {{-kInf, kInf, kInf}, {-kInf, kInf, 1}}, {0, 1}});
  EXPECT_TRUE(std::isnan(zero.value()));
}

TEST(NodeDoubleScalarSumTemplateTest, CandidateSetsFollowBoundsSignsAndUndefinedValues) {
  const struct {
    const char* what;
    ChildSpec child;
    double coefficient;
    bool up;
    bool down;
  } cases[] = {
      {"undefined child", {0, 5, kNaN}, 1, true, true},
      {"undefined child, coefficient 0", {0, 5, kNaN}, 0, true, true},
      {"coefficient 0", {0, 5, 2}, 0, false, false},
      {"at its lower bound, positive", {0, 5, 0}, 2, true, false},
      {"at its lower bound, negative", {0, 5, 0}, -2, false, true},
      {"at its upper bound, positive", {0, 5, 5}, 0.5, false, true},
      {"inside, negative", {0, 5, 2.5}, -1, true, true},
      {"fixed", {1.5, 1.5, 1.5}, 3, false, false},
      {"integer child at its upper bound", {0, 4, 4, kInt}, 1, false, true},
  };
  // A child is an increase candidate if it can move in the direction that raises the sum: up with
  // a positive weight, down with a negative one. At its lower bound 0 with weight -2 it can only
  // rise, which lowers the sum. An undefined child is in both sets, even with weight 0. Each model
  // has a single child, so the counts are 0 or 1.
  for (const auto& c : cases) {
    BuiltSum t({kind::kScalarSum, {c.child}, {c.coefficient}});
    EXPECT_EQ(t.handler().isIncreaseCandidate(t.dag, t.node(), 0), c.up) << c.what;
    EXPECT_EQ(t.handler().isDecreaseCandidate(t.dag, t.node(), 0), c.down) << c.what;
    EXPECT_EQ(t.handler().nbIncreaseCandidates(t.dag, t.node()), c.up ? 1u : 0u) << c.what;
    EXPECT_EQ(t.handler().nbDecreaseCandidates(t.dag, t.node()), c.down ? 1u : 0u) << c.what;
  }
}

TEST(NodeDoubleScalarSumTemplateTest, SetsFollowCommitsOnly) {
  // The set representation depends on the number of children, so the same scenario runs over sizes
  // from 2 to 1025. With n = 2, `butFirst` is {1} and `withoutLast` is {0}.
  for (const std::uint32_t n : {2u, 9u, 65u, 1024u, 1025u}) {
    SCOPED_TRACE(n);
    SumSpec spec{kind::kScalarSum, std::vector<ChildSpec>(n, ChildSpec{0, 1, 0.5}), std::vector<double>(n, -1)};
    spec.children[0].value = 1;  // at its upper bound with a negative weight: can only raise the sum
    BuiltSum t(spec);
    std::vector<std::uint32_t> all(n);
    for (std::uint32_t i = 0; i < n; ++i) all[i] = i;
    const std::vector<std::uint32_t> butFirst(all.begin() + 1, all.end());
    const std::vector<std::uint32_t> withoutLast(all.begin(), all.end() - 1);
    // A list keeps its members in its own order: compared as sets.
    const auto sorted = [&](bool up) {
      std::vector<std::uint32_t> m = t.members(up);
      std::sort(m.begin(), m.end());
      return m;
    };
    ASSERT_EQ(sorted(true), all);
    ASSERT_EQ(sorted(false), butFirst);
    // With weight -1, the last child at 0 can only rise and so lower the sum. It must leave the
    // increase set and stay in the decrease set, but not before the commit.
    t.set(n - 1, 0);  // reaches its lower bound
    t.evaluate();
    EXPECT_EQ(sorted(true), all);  // nothing tentative in the sets
    t.rollback();
    EXPECT_EQ(sorted(true), all);
    // The rollback put the child back to 0.5, so the same move is made again, this time to be
    // committed.
    t.set(n - 1, 0);
    t.commit();
    EXPECT_EQ(sorted(true), withoutLast);
    EXPECT_EQ(sorted(false), butFirst);
    EXPECT_FALSE(t.handler().isIncreaseCandidate(t.dag, t.node(), n - 1));
    EXPECT_TRUE(t.handler().isDecreaseCandidate(t.dag, t.node(), n - 1));
    EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node()));
  }
}

TEST(NodeDoubleScalarSumTemplateTest, RandomCandidatesAndFinders) {
  // Position 0 (fixed) is a candidate of neither side; position 1 (weight
  // -1, at its lower bound) can only lower the sum, by rising.
  BuiltSum t({kind::kScalarSum, {{2, 2, 2}, {0, 1, 0, kBool}}, {1, -1}});
  Node& h = t.handler();
  std::uint32_t state = 41;
  // An empty set yields kNoCandidate, and a set of one yields its member without a random number.
  // Callers that rely on a reproducible sequence depend on the state staying at 41.
  EXPECT_EQ(h.randomIncreaseCandidate(t.dag, state, t.node()), Node::kNoCandidate);
  EXPECT_EQ(h.randomDecreaseCandidate(t.dag, state, t.node()), 1u);
  EXPECT_EQ(state, 41u);  // neither draw advanced the generator
  NodeIndex decision = 77;
  EXPECT_FALSE(h.findIncreasingDecision(t.dag, state, decision, t.node()));
  ASSERT_TRUE(h.findDecreasingDecision(t.dag, state, decision, t.node()));
  // The finder reports a node, not a position. The two agree here because the children are the
  // first nodes of the kernel.
  EXPECT_EQ(decision, 1u);

  // A committed NaN finds nothing, whatever the sets hold.
  BuiltSum undefined(sumOf({kNaN, 1}));
  // Both children are candidates, the NaN one because it is undefined and the other because it is
  // unbounded. The finders' refusal below therefore comes from the undefined sum, not from empty
  // sets.
  ASSERT_EQ(undefined.members(true).size(), 2u);
  EXPECT_FALSE(undefined.handler().findIncreasingDecision(undefined.dag, state, decision, undefined.node()));
  EXPECT_FALSE(undefined.handler().findDecreasingDecision(undefined.dag, state, decision, undefined.node()));

  // Two members: one draw.
  BuiltSum two(sumOf({0, 1}));
  state = 5;
  const std::uint32_t p = two.handler().randomIncreaseCandidate(two.dag, state, two.node());
  EXPECT_LT(p, 2u);
  EXPECT_NE(state, 5u);
}

TEST(NodeDoubleScalarSumTemplateTest, ConsistencyCheckComparesWithARecomputation) {
  BuiltSum t(sumOf({0.5, 0.25}));
  // Both halves of the pair are overwritten, while the handler still holds 0.5 + 0.25 = 0.75. The
  // check recomputes 0.5 + 4 = 4.5 and must report the difference.
  t.dag.values(1) = ValuePair{4, 4};  // behind the handler's back
  EXPECT_FALSE(t.handler().isCorrectlyCommitted(t.dag, t.node()));
  BuiltSum undefined(sumOf({kNaN, 0.25}));
  undefined.dag.values(1) = ValuePair{4, 4};
  // The same change goes unseen here, since NaN + 4 is still NaN and two NaN sums count as equal.
  EXPECT_TRUE(undefined.handler().isCorrectlyCommitted(undefined.dag, undefined.node()));
}

TEST(NodeDoubleScalarSumTemplateTest, MovesAllocateNothing) {
  for (const std::uint32_t n : {8u, 1024u, 1025u}) {
    SumSpec spec{kind::kScalarSum, std::vector<ChildSpec>(n, ChildSpec{0, 1, 0.5}), std::vector<double>(n, 0.1)};
    BuiltSum t(spec);
    Node& h = t.handler();
    std::uint32_t state = 5;
    // Room for the one change pending per move is taken before the count starts, so growth of the
    // test's own list isn't charged to the handler.
    t.changed.reserve(1);
    const std::uint64_t before = testing_alloc::allocationCount();
    for (std::uint32_t i = 0; i < n; i += 7) {
      t.set(i, 1);
      t.commit();
      // The weights are positive and the children stand at 0.5 or 1, above their lower bound, so
      // the decrease set stays full and a draw must succeed.
      EXPECT_NE(h.randomDecreaseCandidate(t.dag, state, t.node()), Node::kNoCandidate);
    }
    EXPECT_EQ(testing_alloc::allocationCount(), before) << n;
    EXPECT_TRUE(h.isCorrectlyCommitted(t.dag, t.node())) << n;
  }
}

TEST(NodeDoubleScalarSumTemplateTest, DumpLines) {
  BuiltSum t({kind::kScalarSum, {{0, 1, 0.1}, {0, 1, 0.2}, {0, 1, 0.3}}, {1, 1, 1}});
  std::ostringstream os;
  t.handler().writeDump(t.dag, t.node(), os);
  const std::string text = os.str();
  const std::string tail =
      "extendedValue= (0.59999999999999998 + 2.7755575615628914e-17) +/- 0\n"
      "scratchValue = (0.59999999999999998 + 2.7755575615628914e-17) +/- 0\n"
      "childrenToDecreaseIsCorrectlyCommitted=1\n"
      "childrenToIncreaseIsCorrectlyCommitted=1\n"
      "childrenPosToDecrease= 0 1 2\n"
      "childrenPosToIncrease= 0 1 2\n"
      "coeff[0]=1 \ncoeff[1]=1 \ncoeff[2]=1 \n"
      "constant=0\n\n";
  ASSERT_GE(text.size(), tail.size());
  // Only the end of the dump is compared as a whole. The sum of 0.1, 0.2 and 0.3 shows as the
  // rounded 0.6 plus a compensation of 2^-55, about 2.78e-17.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  EXPECT_NE(text.find("value=0.6\n"), std::string::npos) << text;  // the stream's own precision
  // The extended values are printed with 17 digits, so the dump must put the caller's precision
  // back afterwards.
  EXPECT_EQ(os.precision(), 6);

  BuiltSum negative(sumOf({1, -std::ldexp(1.0, -60)}));
  std::ostringstream out;
  negative.handler().writeDump(negative.dag, negative.node(), out);
  // A negative compensation is written as a subtraction: 1 - 2^-60, not 1 + -2^-60.
  EXPECT_NE(out.str().find("extendedValue= (1 - 8.6736173798840355e-19) +/- 0\n"), std::string::npos) << out.str();
}

TEST(NodeDoubleScalarSumTemplateTest, DumpGoesToTheTraceChannelAndLeavesStdoutAlone) {
  BuiltSum t(sumOf({0.1, 0.2}));
  const std::string text = dumpText([&] { t.handler().dump(t.dag, t.node()); });
  // The trace prefix must stand before each of these lines of the dump, not just once at its
  // start.
  EXPECT_NE(text.find("<ls...> childrenPosToIncrease= 0 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<ls...> extendedValue= (0.30000000000000004"), std::string::npos) << text;
}

TEST(NodeDoubleScalarSumTemplateTest, ChecksNameTheNode) {
  const struct {
    const char* what;
    SumSpec spec;
    std::string ending;
  } cases[] = {
      {"no child", {kind::kSum, {}}, " must contain at least one child."},
      {"row too short",
       {kind::kScalarSum, {{0, 1, 0}, {0, 1, 0}}, {1}},
       " must have the same number of children and coefficients plus a constant"},
  };
  for (const auto& c : cases) {
    const KernelDag kernel = kernelOf(c.spec);
    const NodeIndex node = kernel.nbNodes - 1;
    // The checks run on the bare kernel, without a BuiltSum. The expected text is built from
    // describeNode, so it follows any change in how nodes are described.
    EXPECT_EQ(checkMessage(kernel, node), "Node " + kernel.describeNode(node) + c.ending) << c.what;
  }
  // A set child is no scalar.
  std::vector<ModelRow> rows{{kind::kFloat, kFloat, 0, 1}, {kind::kSet, kInt, 0, 0}};
  rows.push_back({kind::kSum, kFloat, -kInf, kInf, {0, 1}});
  const KernelDag kernel = buildKernel(rows, {{2, 0}}, 1);
  // Child #0 is a float and passes, so the message must name position 1, the set.
  EXPECT_EQ(checkMessage(kernel, 2), "Child #1 of " + kernel.describeNode(2) + " must have an integer or a double domain.");
}

// f(x, y, z) = 0.5 + 2x + y - z, evaluated compiled: the compensated sum.
TEST(NodeDoubleScalarSumTemplateTest, CompiledStepSumsWithCompensation) {
  const std::vector<ModelRow> rows{
      {kind::kFunArg, kFloat, -kInf, kInf},
      {kind::kFunArg, kFloat, -kInf, kInf},
      {kind::kFunArg, kFloat, -kInf, kInf},
      {kind::kScalarSum, kFloat, -kInf, kInf, {0, 1, 2}, {2, 1, -1}, 0.5},
      {kind::kFunction, kFloat, -kInf, kInf, {0, 1, 2, 3}},
  };
  // Nodes 0 to 2 are the parameters, 3 is the sum and 4 the function, whose last child is its
  // body.
  const KernelDag k = testing_subdag::kernelOf(rows);
  auto dag = testing_subdag::makeBareDag(k);
  ASSERT_NE(dynamic_cast<NodeDoubleScalarSum*>(&dag->handler(3)), nullptr);
  const struct {
    std::vector<double> arguments;
    double expected;
  } cases[] = {
      {{5e15, 1, 1e16}, 1.5},  // a left-to-right double sum loses the 1
      {{0.05, 0.2, -0.3}, 1.1},
      {{1, kInf, 2}, kInf},
      {{1, kInf, kInf}, kNaN},
      {{kNaN, 0, 0}, kNaN},
  };
  for (const auto& c : cases) {
    // Binds the three arguments to function node 4. In the first case 2 * 5e15 cancels 1e16
    // exactly, and 0.5 + 1 = 1.5 must survive although neither term changes 1e16 in a plain double
    // sum.
    CompiledSubDagFunction* f = dag->subDagContext().bindArguments(4, c.arguments.data(), 3);
    EXPECT_TRUE(sameOrBothNaN(f->evaluate(0, nullptr), c.expected)) << c.arguments[0];
  }
}

}  // namespace node_double_scalar_sum_template_test
}  // namespace vorlan
