/*
 * Checks minimum and maximum nodes, plain and weighted, one node at a time. A NodeSpec becomes a
 * kernel in which the children come first and the node last, and Built adds the dag and handler
 * that the assertions read. Moves are driven by hand: `set` the children, `evaluate` for a
 * tentative value, then `commit` or `rollback`. Along with the value, the tests inspect the
 * handler's record: the supports (children that attain the extremum), the improve candidates
 * (children whose bounds could still better it) and the bookkeeping of the current move. Most
 * tests walk a table of specs, so a new situation is usually a new row.
 */
#include "localsearch/nary/NodeScalarMinMaxTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "localsearch/AllocationCounter.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/nary/ExtremumRecord.h"
#include "localsearch/nary/SingleNodeModel.h"
#include "localsearch/nary/TraceDump.h"

namespace vorlan {
namespace node_scalar_min_max_template_test {

using testing_engine::kInf;
using testing_extremum::membersOf;
using testing_extremum::recordDifference;
using testing_extremum::withRecord;
using testing_single_node::contextError;
using testing_single_node::BuiltNode;
using testing_single_node::kernelOver;
using testing_trace_dump::dumpText;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// Only the starting value lacks a default, so `{v}` describes an unbounded float child; childrenOf
// relies on that.
struct ChildSpec {
  double value;
  double lo = -kInf;
  double hi = kInf;
  std::uint8_t type = kFloat;
};

// The tables fill this by position, so reordering the members would silently change the meaning of
// their rows. An empty pair of braces before the constant stands for a node without coefficients.
struct NodeSpec {
  NodeKind kind;
  std::vector<ChildSpec> children;
  std::vector<double> coefficients = {};
  double constant = kInf;  // the neutral constant of a minimum; maxima pass -inf
  double lo = -kInf;
  double hi = kInf;
  std::uint8_t type = kFloat;
};

// Stays apart from Built so that ChildChecksNameTheNode can hold a kernel for which setting up the
// context fails.
KernelDag kernelOf(const NodeSpec& spec) {
  return kernelOver(spec.children, {spec.kind, spec.type, spec.lo, spec.hi, {}, spec.coefficients, spec.constant});
}

// A context over the node (last) that a spec describes, initialised on the
// children's values; moves are made by hand in the commit engine's order.
struct Built : BuiltNode {
  explicit Built(const NodeSpec& spec) : BuiltNode(kernelOf(spec), spec.children) {}
  std::uint32_t n() const { return kernel.nbChildren(node()); }
  // The lambda is generic because the record's type is not the same for every node;
  // CheckJudgesEveryField has to select one of the types explicitly.
  std::vector<std::uint32_t> supports() const {
    std::vector<std::uint32_t> out;
    withRecord(handler(), kernel, node(), [&](const auto& r) { out = membersOf(r.supports, n()); });
    return out;
  }
  std::vector<std::uint32_t> improvers() const {
    std::vector<std::uint32_t> out;
    withRecord(handler(), kernel, node(), [&](const auto& r) { out = membersOf(r.improveCandidates, n()); });
    return out;
  }
  // Reads the dag in whatever state it is in, so a call between `evaluate` and `commit` shows the
  // move in progress.
  std::string dumpText() const {
    std::ostringstream os;
    handler().writeDump(dag, node(), os);
    return os.str();
  }
};

// Plain equality would accept +0 for -0 and reject NaN against NaN. The sign bits settle the
// zeros, and `a != a` holds for NaN alone. Two NaNs must also agree in sign, while their payloads
// are not compared.
bool sameBits(double a, double b) { return std::signbit(a) == std::signbit(b) && (a == b || (a != a && b != b)); }

// Used for failure messages only: the default stream precision of six digits can print two
// different doubles alike, so the result is no basis for a comparison.
std::string show(double x) {
  if (x == 0 && std::signbit(x)) return "-0";
  std::ostringstream os;
  os << x;
  return os.str();
}

std::vector<ChildSpec> childrenOf(const std::vector<double>& values) {
  std::vector<ChildSpec> out;
  for (double v : values) out.push_back({v});
  return out;
}

TEST(NodeScalarMinMaxTemplateTest, FactoryBuildsTheFamilies) {
  const struct {
    NodeKind kind;
    bool minimum;
  } cases[] = {{kind::kMin, true}, {kind::kScalarMin, true}, {kind::kMax, false}, {kind::kScalarMax, false}};
  for (const auto& c : cases) {
    // The counts lie on both sides of 8, 64 and 1024, so the same assertions hold across each of
    // these steps in size.
    for (std::uint32_t n : {1u, 8u, 9u, 64u, 65u, 1024u, 1025u}) {
      Built t({c.kind, childrenOf(std::vector<double>(n, 2)), {}, c.minimum ? kInf : -kInf});
      // The pointer form of dynamic_cast gives null on a mismatch, so each handler is asked about
      // both classes: the plain and the weighted kind of a direction must share one class, and
      // must not be of the other.
      EXPECT_EQ(dynamic_cast<NodeScalarMin*>(&t.handler()) != nullptr, c.minimum) << int(c.kind) << " " << n;
      EXPECT_EQ(dynamic_cast<NodeScalarMax*>(&t.handler()) != nullptr, !c.minimum) << int(c.kind) << " " << n;
      EXPECT_EQ(t.dag.value(t.node()), 2);
      // All children tie at 2 and the constant is neutral, so every position has to be a support.
      EXPECT_EQ(t.supports().size(), n);
    }
  }
}

// Weights count only for the scalar kinds: {3, 1} with {-2, 1} gives products -6 and 1, hence a
// scalar minimum of -6, whereas a plain minimum given the row {-1, -1} still yields 1, not -3. A
// zero weight on an infinite child makes the result NaN, as does one undefined child. An integer
// child's infinity becomes 2^63 in a double node but stays infinite in an integer one.
TEST(NodeScalarMinMaxTemplateTest, Values) {
  const struct {
    const char* what;
    NodeSpec spec;
    double expected;
  } cases[] = {
      {"min", {kind::kMin, childrenOf({3, 1, 4})}, 1},
      {"max", {kind::kMax, childrenOf({3, 1, 4}), {}, -kInf}, 4},
      {"min constant below", {kind::kMin, childrenOf({3, 1}), {}, 0}, 0},
      {"max constant above", {kind::kMax, childrenOf({3, 1}), {}, 7}, 7},
      {"min ignores a row", {kind::kMin, childrenOf({3, 1}), {-1, -1}}, 1},
      {"scalar_min", {kind::kScalarMin, childrenOf({3, 1}), {-2, 1}}, -6},
      {"scalar_max", {kind::kScalarMax, childrenOf({3, 1}), {-2, 1}, -kInf}, 1},
      {"scalar_min without a row", {kind::kScalarMin, childrenOf({3, 1})}, 1},
      {"min of +0 and -0", {kind::kMin, childrenOf({0.0, -0.0})}, -0.0},
      {"max of -0 and +0", {kind::kMax, childrenOf({-0.0, 0.0}), {}, -kInf}, 0.0},
      {"min of +0 only", {kind::kMin, childrenOf({0.0, 0.0})}, 0.0},
      {"undefined child", {kind::kMin, childrenOf({1, kNaN, 0})}, kNaN},
      {"0 * inf", {kind::kScalarMax, childrenOf({kInf, 2}), {0, 1}, -kInf}, kNaN},
      {"unweighted inf", {kind::kMax, childrenOf({kInf, 2}), {}, -kInf}, kInf},
      {"integer infinity in a double node",
       {kind::kMax, {{kInf, -kInf, kInf, kInt}, {2}}, {}, -kInf},
       9223372036854775808.0},
      {"integer infinity in an integer node",
       {kind::kMin, {{-kInf, -kInf, kInf, kInt}, {2, -kInf, kInf, kInt}}, {}, kInf, -kInf, kInf, kInt},
       -kInf},
  };
  for (const auto& c : cases) {
    Built t(c.spec);
    // The expected values include NaN and both zeros, which EXPECT_EQ could not tell apart
    // properly.
    EXPECT_TRUE(sameBits(t.dag.value(t.node()), c.expected)) << c.what << ": " << show(t.dag.value(t.node()));
    // This holds for the NaN rows too: an undefined node is a valid committed state.
    EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node())) << c.what;
    EXPECT_EQ(recordDifference(t.handler(), t.dag, t.node()), "") << c.what;
  }
}

// One move; all its changes are set before a single evaluation, so a support may rise while
// another child drops below the old extremum.
struct Step {
  std::vector<std::pair<std::uint32_t, double>> changes;
  bool rescans;
  // The result of the first, poisoned evaluation: -1000 or 1000 when the step rescans, otherwise
  // the genuine new value.
  double value;
  std::vector<std::uint32_t> supports;  // after the commit
};

// Each step is evaluated with the witness child (never changed) poisoned to
// a value that would be the extremum: a rescan shows it, an incremental
// evaluation does not. The step is then evaluated again on the true value
// and committed.
TEST(NodeScalarMinMaxTemplateTest, MovesRescanOnlyWhenNoSupportIsLeft) {
  const struct {
    const char* what;
    NodeSpec spec;
    std::uint32_t witness;
    std::vector<Step> steps;
  } cases[] = {
      {"one of two supports rises", {kind::kMin, childrenOf({3, 1, 1})}, 0, {{{{1, 5}}, false, 1, {2}}}},
      {"the only support rises", {kind::kMin, childrenOf({3, 1, 4})}, 2, {{{{1, 6}}, true, -1000, {0}}}},
      {"a child reaches the extremum", {kind::kMin, childrenOf({3, 1, 4})}, 2, {{{{0, 1}}, false, 1, {0, 1}}}},
      {"the support rises and another child passes it",
       {kind::kMin, childrenOf({3, 1, 4, 8})},
       3,
       {{{{1, 6}, {2, 0}}, false, 0, {2}}}},
      {"the constant attains the extremum", {kind::kMin, childrenOf({3, 4}), {}, 0}, 1, {{{{0, 5}}, true, -1000, {}}}},
      {"a child becomes undefined and defined again",
       {kind::kMin, childrenOf({2, 3, 5})},
       2,
       {{{{1, kNaN}}, false, kNaN, {}}, {{{1, 2}}, true, -1000, {0, 1}}}},
      {"two maxima lose their supports one by one",
       {kind::kMax, childrenOf({7, 7, 3}), {}, -kInf},
       2,
       {{{{0, 5}}, false, 7, {1}}, {{{1, 5}}, true, 1000, {0, 1}}}},
      {"a support of a minimum goes from +0 to -0",
       {kind::kMin, childrenOf({0.0, 1})},
       1,
       {{{{0, -0.0}}, false, -0.0, {0}}}},
      {"a maximum child goes from -0 to +0",
       {kind::kMax, childrenOf({-0.0, -1}), {}, -kInf},
       1,
       {{{{0, 0.0}}, false, 0.0, {0}}}},
      {"a support moves to the other zero under a maximum",
       {kind::kMax, childrenOf({0.0, -0.0, -1}), {}, -kInf},
       2,
       {{{{0, -0.0}}, true, 1000, {0, 1}}}},
  };
  for (const auto& c : cases) {
    Built t(c.spec);
    // The steps share one node, so each starts from the record the previous commit left; the step
    // that makes a child defined again depends on the NaN step before it.
    for (std::size_t s = 0; s < c.steps.size(); ++s) {
      const Step& step = c.steps[s];
      SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(s));
      for (const auto& [p, x] : step.changes) t.set(p, x);
      // Saved so that the poison can be taken out before the commit, which must see the child's
      // real value.
      const double truth = t.dag.tValue(c.witness);
      // Written straight into the node's values instead of through `set`, so the witness does not
      // count as one of the move's changes. The sign is chosen on kMin alone, which fits a table
      // of plain kinds only.
      t.dag.values(c.witness).tValue = c.spec.kind == kind::kMin ? -1000 : 1000;
      t.evaluate();
      const double poisoned = t.dag.tValue(t.node());
      t.dag.values(c.witness).tValue = truth;
      if (step.rescans) {
        EXPECT_EQ(poisoned, step.value) << "no rescan";
        // The tentative value still holds the poison at this point, so it has to be computed again
        // before the commit. Without a rescan the poison never entered the result and one
        // evaluation is enough.
        t.evaluate();
      } else {
        EXPECT_TRUE(sameBits(poisoned, step.value)) << show(poisoned);
      }
      const double tentative = t.dag.tValue(t.node());
      t.commit();
      // The commit must adopt exactly the evaluated value, down to the sign of a zero, and leave
      // the committed and tentative values equal.
      EXPECT_TRUE(sameBits(t.dag.value(t.node()), tentative));
      EXPECT_TRUE(sameBits(t.dag.tValue(t.node()), tentative));
      EXPECT_EQ(t.supports(), step.supports);
      EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node()));
      EXPECT_EQ(recordDifference(t.handler(), t.dag, t.node()), "");
    }
  }
}

TEST(NodeScalarMinMaxTemplateTest, RollbackRestoresValueAndKeepsTheSubsets) {
  for (std::uint32_t n : {3u, 9u, 65u, 1025u}) {
    SCOPED_TRACE(n);
    std::vector<ChildSpec> children;
    // Values repeat 0 to 4, so the zeros sit at positions 0, 5, 10 and so on, and the minimum is
    // 0.
    for (std::uint32_t i = 0; i < n; ++i) children.push_back({static_cast<double>(i % 5), 0, 9});
    Built t({kind::kMin, children});
    const auto supports = t.supports();
    const auto improvers = t.improvers();
    t.set(0, 7);
    // For 3 children this is position 2, otherwise position 5, which is also a zero. With 3 or 9
    // children the move therefore removes every support and the tentative minimum becomes 1; with
    // 65 or 1025 other zeros remain and it stays 0.
    t.set(5 % n, 9);
    t.evaluate();
    t.rollback();
    EXPECT_EQ(t.dag.tValue(t.node()), 0);
    EXPECT_EQ(t.supports(), supports);
    EXPECT_EQ(t.improvers(), improvers);
    withRecord(t.handler(), t.kernel, t.node(), [&](const auto& r) {
      // These fields describe a single move. They must be back at rest, with the neutral +inf for
      // a minimum, or the next evaluation would start with leftovers of the abandoned one.
      EXPECT_EQ(r.bestOfModifiedNodes, kInf);
      EXPECT_EQ(r.modifiedSupportsCount, 0u);
      EXPECT_FALSE(r.childrenModified);
      EXPECT_EQ(r.tSupportValue, r.supportValue);
    });
    EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node()));
  }
}

// Moves that rescan, rebuild the supports and walk the improve candidates,
// commits and rollbacks, the check: none allocates, lists included.
TEST(NodeScalarMinMaxTemplateTest, MovesAllocateNothing) {
  for (const NodeKind k : {kind::kScalarMin, kind::kMax}) {
    for (const std::uint32_t n : {8u, 1024u, 1025u}) {
      std::vector<ChildSpec> children;
      for (std::uint32_t i = 0; i < n; ++i) children.push_back({static_cast<double>(i % 9), 0, 9});
      Built t({k, children, std::vector<double>(k == kind::kScalarMin ? n : 0, 2), k == kind::kMax ? -kInf : kInf});
      t.changed.reserve(1);  // the fixture's own list
      // Taken after the model is built and the list reserved, so that only the moves and the check
      // are counted.
      const std::uint64_t before = testing_alloc::allocationCount();
      for (std::uint32_t i = 0; i < n; i += 3) {
        t.set(i, static_cast<double>((i * 7) % 10));
        t.evaluate();
        // As i advances by 3 its parity alternates, so commits and rollbacks take turns: 0
        // commits, 3 rolls back, 6 commits.
        if (i % 2 == 0) {
          t.commit();
        } else {
          t.rollback();
        }
      }
      // Kept in a variable so that the check runs before the counter is read, and its result is
      // asserted only afterwards.
      const bool consistent = t.handler().isCorrectlyCommitted(t.dag, t.node());
      EXPECT_EQ(testing_alloc::allocationCount(), before) << int(k) << " " << n;
      EXPECT_TRUE(consistent) << int(k) << " " << n;
    }
  }
}

// A child is a candidate when its coefficient times its more favourable bound strictly beats the
// node's value. In the first row the products are 6, 4 and 4, so the value is 4; the children can
// reach 2*0 = 0, -1*0 = 0 and 1*4 = 4, which leaves positions 0 and 1. A negative coefficient
// swaps the bound that matters, and a zero one never helps, even with an infinite bound. A node at
// its own bound, or undefined, has no candidates.
TEST(NodeScalarMinMaxTemplateTest, ImproveCandidatesFollowBoundsAndCoefficients) {
  const struct {
    const char* what;
    NodeSpec spec;
    std::vector<std::uint32_t> improvers;
  } cases[] = {
      {"weighted minimum",
       {kind::kScalarMin, {{3, 0, 5}, {-4, -4, 0}, {4, 4, 9}}, {2, -1, 1}, 10, -10},
       {0, 1}},
      {"minimum at its own bound", {kind::kMin, {{1, 0, 5}, {3, 0, 5}}, {}, kInf, 1}, {}},
      {"minimum above its own bound", {kind::kMin, {{1, 0, 5}, {3, 0, 5}, {2, 1, 5}}, {}, kInf, 0}, {0, 1}},
      {"negative coefficient takes the upper bound", {kind::kScalarMin, {{1, -2, 3}, {1, 0, 3}}, {-1, 1}}, {0}},
      {"coefficient 0", {kind::kScalarMin, {{1, -2, 3}, {1, -5, 3}}, {0, 1}}, {1}},
      {"coefficient 0 with an infinite bound", {kind::kScalarMin, {{1, -2, kInf}, {1, -5, 3}}, {0, 1}}, {1}},
      {"coefficient 0 in a maximum", {kind::kScalarMax, {{1, -kInf, 3}, {1, 0, 3}}, {0, 1}, -kInf}, {1}},
      {"maximum", {kind::kMax, {{1, 0, 5}, {3, 0, 3}, {2, 1, 4}}, {}, -kInf}, {0, 2}},
      {"maximum at its own bound", {kind::kMax, {{1, 0, 5}, {3, 0, 3}}, {}, -kInf, -kInf, 3}, {}},
      {"weighted maximum", {kind::kScalarMax, {{1, 0, 5}, {1, -5, 2}}, {2, -3}, -kInf}, {0, 1}},
      {"undefined value", {kind::kMax, {{kNaN, 0, 5}, {1, 0, 5}}, {}, -kInf}, {}},
  };
  for (const auto& c : cases) {
    Built t(c.spec);
    EXPECT_EQ(t.improvers(), c.improvers) << c.what;
    EXPECT_EQ(recordDifference(t.handler(), t.dag, t.node()), "") << c.what;
  }
}

// A minimum that rises admits non-members only, one that falls evicts
// members only, one at its bound or undefined has none, and one defined
// again rebuilds them: after each commit the subset is exact.
TEST(NodeScalarMinMaxTemplateTest, CommitsUpdateTheImproveCandidates) {
  for (std::uint32_t n : {4u, 9u, 65u, 1025u}) {
    SCOPED_TRACE(n);
    std::vector<ChildSpec> children;
    // Lower bounds cycle through 0 to 3, all below the starting minimum 5, so every child begins
    // as a candidate. The node's own lower bound is 1.
    for (std::uint32_t i = 0; i < n; ++i) children.push_back({5, static_cast<double>(i % 4), 9});
    Built t({kind::kMin, children, {}, kInf, 1});
    EXPECT_EQ(t.improvers().size(), n);
    // The minimum moves to the value of the children at positions 4k.
    const struct {
      double value;
      std::uint32_t belowLowerBound;  // candidates: lower bounds (p mod 4) below the value
    } steps[] = {{2, 2}, {3, 3}, {0, 0}, {kNaN, 0}, {4, 4}, {2, 2}, {1, 0}, {3, 3}};
    // One node goes through all values in order, so each commit updates the subset the previous
    // one left. At 1 the count is 0 although some children could reach 0, because the node is then
    // at its own bound.
    for (const auto& step : steps) {
      // The other children stay at 5, above every value in the table, so the minimum is the step's
      // value.
      for (std::uint32_t p = 0; p < n; p += 4) t.set(p, step.value);
      t.evaluate();
      t.commit();
      EXPECT_EQ(recordDifference(t.handler(), t.dag, t.node()), "") << step.value;
      EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node())) << step.value;
      std::uint32_t expected = 0;
      // With 9 children and the value 2, positions 0, 1, 4, 5 and 8 have a lower bound of 0 or 1,
      // so 5 candidates are expected.
      for (std::uint32_t p = 0; p < n; ++p) expected += p % 4 < step.belowLowerBound ? 1 : 0;
      EXPECT_EQ(t.improvers().size(), expected) << step.value;
    }
  }
}

TEST(NodeScalarMinMaxTemplateTest, InitialisedStatePassesTheCheck) {
  for (const NodeKind k : {kind::kMin, kind::kMax, kind::kScalarMin, kind::kScalarMax}) {
    for (std::uint32_t n : {1u, 8u, 9u, 16u, 17u, 33u, 64u, 65u, 129u, 257u, 513u, 1024u, 1025u}) {
      std::vector<ChildSpec> children;
      std::vector<double> coefficients;
      for (std::uint32_t i = 0; i < n; ++i) {
        children.push_back({static_cast<double>(i % 7) - 3, -3, static_cast<double>(i % 5)});
        // Coefficients cycle through -1, 0 and 1. The plain kinds receive the row as well, and
        // must not be affected by it.
        coefficients.push_back(static_cast<double>(i % 3) - 1);
      }
      const bool minimum = k == kind::kMin || k == kind::kScalarMin;
      // The constant can win here: a plain maximum over one child at -3 takes -2 and has no
      // support.
      Built t({k, children, coefficients, minimum ? 2.0 : -2.0});
      EXPECT_TRUE(t.handler().isCorrectlyCommitted(t.dag, t.node())) << int(k) << " " << n;
      EXPECT_EQ(recordDifference(t.handler(), t.dag, t.node()), "") << int(k) << " " << n;
    }
  }
}

// Each case sets one field of a consistent record and expects the check's
// answer.
TEST(NodeScalarMinMaxTemplateTest, CheckJudgesEveryField) {
  using Record = ExtremumSupport<SubsetMask<unsigned char>>;
  const struct {
    const char* what;
    NodeSpec spec;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*alter)(Record&);
    bool passes;
  } cases[] = {
      {"as built", {kind::kMin, childrenOf({5}), {}, 0.0}, [](Record&) {}, true},
      {"supportValue -0 against +0", {kind::kMin, childrenOf({5}), {}, 0.0},
       [](Record& r) { r.supportValue = -0.0; }, false},
      {"supportValue +0 against -0", {kind::kMin, childrenOf({5}), {}, -0.0},
       [](Record& r) { r.supportValue = 0.0; }, false},
      {"supportValue NaN against NaN", {kind::kMin, childrenOf({kNaN})}, [](Record&) {}, true},
      {"modifiedSupportsCount 1", {kind::kMin, childrenOf({5})}, [](Record& r) { r.modifiedSupportsCount = 1; },
       false},
      {"childrenModified", {kind::kMin, childrenOf({5})}, [](Record& r) { r.childrenModified = true; }, true},
      {"bestOfModifiedNodes -inf on a minimum", {kind::kMin, childrenOf({5})},
       [](Record& r) { r.bestOfModifiedNodes = -kInf; }, true},
      {"bestOfModifiedNodes finite", {kind::kMin, childrenOf({5})}, [](Record& r) { r.bestOfModifiedNodes = 5; },
       false},
      {"bestOfModifiedNodes NaN", {kind::kMax, childrenOf({5}), {}, -kInf},
       [](Record& r) { r.bestOfModifiedNodes = kNaN; }, false},
      {"a support missing", {kind::kMin, childrenOf({5, 5})}, [](Record& r) { r.supports.demote(1); }, false},
      {"a support of the other zero", {kind::kMin, childrenOf({-0.0, 0.0})},
       [](Record& r) { r.supports.promote(1); }, false},
      {"an extra candidate", {kind::kMin, {{5, 5, 9}, {6, 0, 9}}}, [](Record& r) { r.improveCandidates.promote(0); },
       false},
      {"candidates judged on tSupportValue", {kind::kMin, {{5, 5, 9}, {6, 0, 9}}},
       [](Record& r) { r.tSupportValue = 6; }, false},
      {"tSupportValue apart from supportValue alone", {kind::kMin, {{5, 5, 9}, {6, 0, 9}}},
       [](Record& r) { r.tSupportValue = 4; }, true},
  };
  for (const auto& c : cases) {
    Built t(c.spec);
    withRecord(t.handler(), t.kernel, t.node(), [&](auto& r) {
      // The lambda is instantiated for every record type, and `alter` compiles for this one only.
      // A node with another type would go unaltered, so cases must keep few enough children to use
      // Record.
      if constexpr (std::is_same_v<std::decay_t<decltype(r)>, Record>) c.alter(r);
    });
    EXPECT_EQ(t.handler().isCorrectlyCommitted(t.dag, t.node()), c.passes) << c.what;
  }
}

TEST(NodeScalarMinMaxTemplateTest, DumpLines) {
  const struct {
    const char* what;
    NodeSpec spec;
    // Only the end of the dump is compared in full. The coefficient lines appear just when the
    // node has a row; the maximum without one goes straight to its constant.
    std::string tail;
  } cases[] = {
      {"weighted minimum",
       {kind::kScalarMin, {{3, 0, 5}, {-4, -4, 0}, {4, 4, 9}}, {2, -1, 1}, 10, -10},
       "Direction=decrease\nsupportsCorrectlyCommitted=1\nimproveCandidatesCorrectlyInitialized=1\n"
       "supports= 1 2\nsupport value= 4 tSupport value= 4\nimproveCandidates= 0 1\nmodifiedSupportsCount=0\n"
       "bestOfModifiedNodes=inf\nchildrenModified=0\ncoeff[0]=2 \ncoeff[1]=-1 \ncoeff[2]=1 \nconstant=10\n\n"},
      {"maximum without a row",
       {kind::kMax, {{1, 0, 5}, {3, 0, 3}}, {}, -kInf},
       "Direction=increase\nsupportsCorrectlyCommitted=1\nimproveCandidatesCorrectlyInitialized=1\n"
       "supports= 1\nsupport value= 3 tSupport value= 3\nimproveCandidates= 0\nmodifiedSupportsCount=0\n"
       "bestOfModifiedNodes=-inf\nchildrenModified=0\nconstant=-inf\n\n"},
  };
  for (const auto& c : cases) {
    Built t(c.spec);
    const std::string text = t.dumpText();
    // Ends the test on a short dump; otherwise the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(text.size(), c.tail.size()) << c.what;
    EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail) << c.what << "\n" << text;
    EXPECT_NE(text.find("isCorrectlyCommitted=1\nvalue="), std::string::npos) << c.what << "\n" << text;
  }
}

// Until the commit the record keeps the old support 1 and support value 1, while the tentative
// value is already 3. Child 1 now stands at 6, so it no longer attains the tentative minimum and
// the supports are reported as wrong. This is the expected picture in the middle of a move, not a
// broken record.
TEST(NodeScalarMinMaxTemplateTest, DumpInAMoveJudgesSupportsOnTentativeValues) {
  Built t({kind::kMin, childrenOf({3, 1, 4})});
  t.set(1, 6);
  t.evaluate();
  const std::string text = t.dumpText();
  EXPECT_NE(text.find("isCorrectlyCommitted=0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("supportsCorrectlyCommitted=0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("supports= 1\nsupport value= 1 tSupport value= 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("modifiedSupportsCount=1\nbestOfModifiedNodes=6\nchildrenModified=1\n"), std::string::npos)
      << text;
}

// The doubles print at the precision the stream has, which the dump leaves
// as it found it.
TEST(NodeScalarMinMaxTemplateTest, DumpKeepsTheStreamsPrecision) {
  // One third has no finite decimal form, so each precision prints a different text, such as 0.333
  // for 3 and 0.333333 for 6.
  Built t({kind::kMin, childrenOf({1.0 / 3, 0.5})});
  for (const int precision : {3, 6, 17}) {
    std::ostringstream os;
    os.precision(precision);
    t.handler().writeDump(t.dag, t.node(), os);
    std::ostringstream expected;
    expected.precision(precision);
    // Formatted by a second stream of the same precision, which avoids spelling out the digits for
    // each case.
    expected << "support value= " << 1.0 / 3 << " tSupport value= " << 1.0 / 3 << "\n";
    EXPECT_NE(os.str().find(expected.str()), std::string::npos) << os.str();
    EXPECT_EQ(os.precision(), precision);
  }
}

TEST(NodeScalarMinMaxTemplateTest, DumpGoesToTheTraceChannelAndLeavesStdoutAlone) {
  Built t({kind::kScalarMax, {{0.1, 0, 1}, {0.3, 0, 1}}, {1, 1}, -kInf});
  // This is the free dumpText, which takes a callable and returns what it traced, not the member
  // of Built. The lines sought below carry a prefix that writeDump's text does not have.
  const std::string text = dumpText([&] { t.handler().dump(t.dag, t.node()); });
  EXPECT_NE(text.find("<ls...> Direction=increase\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<ls...> support value= 0.3 tSupport value= 0.3\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<ls...> constant=-inf\n"), std::string::npos) << text;
}

TEST(NodeScalarMinMaxTemplateTest, ChildChecksNameTheNode) {
  const struct {
    const char* what;
    NodeSpec spec;
    std::string opening;
    std::string ending;
  } cases[] = {
      {"no child", {kind::kMin, {}}, "Node ", " must contain at least one child."},
      {"short row", {kind::kScalarMax, childrenOf({1, 2}), {1}, -kInf}, "Node ",
       " must have the same number of children and coefficients"},
  };
  for (const auto& c : cases) {
    // Only the kernel is built here, since the failure is expected when contextError sets up the
    // context. The node is last, so nbNodes - 1 names it even when it has no children and its
    // index is 0.
    const KernelDag kernel = kernelOf(c.spec);
    EXPECT_EQ(contextError(kernel), c.opening + kernel.describeNode(kernel.nbNodes - 1) + c.ending) << c.what;
  }
}

// Records which overload a handler selects and the index passed along. The empty overrides let
// other node classes leave no trace in `seen`.
struct FamilyVisitor final : NodeVisitor {
  std::string seen;
  void visit(NodeFunArg&, NodeIndex) override {}
  void visit(NodeConstant&, NodeIndex) override {}
  void visit(NodeValueVariable&, NodeIndex) override {}
  void visit(NodeBooleanVar&, NodeIndex) override {}
  void visit(NodeScalarMin&, NodeIndex node) override { seen += "min " + std::to_string(node) + ";"; }
  void visit(NodeScalarMax&, NodeIndex node) override { seen += "max " + std::to_string(node) + ";"; }
};

TEST(NodeScalarMinMaxTemplateTest, VisitorSeesTheFamily) {
  FamilyVisitor visitor;
  Built lowest({kind::kScalarMin, childrenOf({1, 2}), {1, 1}});
  lowest.handler().accept(visitor, lowest.node());
  Built highest({kind::kMax, childrenOf({1, 2}), {}, -kInf});
  highest.handler().accept(visitor, highest.node());
  // Two children take indices 0 and 1, so each node is number 2. The second is a plain kMax, which
  // shows that it reaches the same overload as a weighted maximum.
  EXPECT_EQ(visitor.seen, "min 2;max 2;");
}

}  // namespace node_scalar_min_max_template_test
}  // namespace vorlan
