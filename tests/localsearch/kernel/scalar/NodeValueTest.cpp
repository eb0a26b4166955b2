/*
 * Checks the behaviour that value nodes share through NodeValue: how far a value lies outside its
 * bounds, how evaluate, commit and rollback move the pair of committed and tentative values, and
 * how a committed value is compared with a recomputed one. Tests build a tiny kernel, install a
 * handler and write the pair directly, mostly without init, so each call is seen in isolation. Two
 * local subclasses stand in where a node with children or fixed violation amounts is needed.
 */
#include "localsearch/kernel/scalar/NodeValue.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/KernelFixture.h"
#include "localsearch/kernel/scalar/NodeConstant.h"
#include "localsearch/kernel/scalar/NodeValueVariable.h"

namespace vorlan {
namespace node_value_test {

using testing_kernel::makeKernel;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sum of the children's tentative values: a value node with children.
class SumOfChildren final : public NodeValue<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  // Reads the children's tentative values, so these must be up to date before the node is
  // evaluated.
  double computeTValue(Dag& dag, NodeIndex node) override {
    double s = 0;
    for (NodeIndex c : dag.kernel().childrenOf(node)) s += dag.tValue(c);
    return s;
  }
};

// Integer and boolean nodes report through the int amount and float nodes through the double
// amount; the other stays 0. The amount is the distance to the crossed bound: 12 over [0, 10]
// gives 2, -3 gives 3. A distance beyond the 64-bit integer range, such as 6e18 - (-6e18) =
// 1.2e19, becomes infinity. NaN counts as 1, or 0 on a failable node.
TEST(NodeValueTest, ViolationOfAScalarAgainstItsBounds) {
  struct Case {
    const char* what;
    NodeKind kind;
    std::uint8_t valueType;
    double lo, hi, x;
    // A former decision has the tighter tolerance of 1e-8 instead of 1e-6: 1 + 1e-7 over an upper
    // bound of 1 passes on an ordinary float node but is violated on a former one.
    bool failable, former;
    double intAmount, doubleAmount;
  };
  const Case cases[] = {
      {"int above", kind::kInteger, 1, 0, 10, 12, false, false, 2, 0},
      {"int below", kind::kInteger, 1, 0, 10, -3, false, false, 3, 0},
      {"int inside", kind::kInteger, 1, 0, 10, 10, false, false, 0, 0},
      {"int at -inf below 5", kind::kInteger, 1, 5, kInf, -kInf, false, false, kInf, 0},
      {"int 0 above hi -inf", kind::kInteger, 1, -kInf, -kInf, 0, false, false, kInf, 0},
      {"int +inf above 3", kind::kInteger, 1, 0, 3, kInf, false, false, kInf, 0},
      {"int far apart", kind::kInteger, 1, -6e18, -6e18, 6e18, false, false, kInf, 0},
      {"int NaN", kind::kInteger, 1, 0, 10, kNaN, false, false, 1, 0},
      {"int NaN failable", kind::kInteger, 1, 0, 10, kNaN, true, false, 0, 0},
      {"int NaN lower bound", kind::kInteger, 1, kNaN, 10, -50, false, false, 0, 0},
      {"boolean above", kind::kBoolean, 0, 0, 1, 2, false, false, 1, 0},
      {"float within 1e-6", kind::kFloat, 2, 0, 1, 1 + 1e-7, false, false, 0, 0},
      {"float former beyond 1e-8", kind::kFloat, 2, 0, 1, 1 + 1e-7, false, true, 0, (1 + 1e-7) - 1},
      {"float former within 1e-8", kind::kFloat, 2, 0, 1, 1 + 1e-9, false, true, 0, 0},
      {"float below", kind::kFloat, 2, 0, 1, -0.5, false, false, 0, 0.5},
      {"float NaN", kind::kFloat, 2, 0, 1, kNaN, false, false, 0, 1},
      {"float NaN failable", kind::kFloat, 2, 0, 1, kNaN, true, false, 0, 0},
      {"float -inf", kind::kFloat, 2, 0, 1, -kInf, false, false, 0, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second argument lists the former decisions, here node 0 or none.
    const KernelDag k = makeKernel({{c.kind, c.valueType, c.lo, c.hi, {}, 0, c.failable}},
                                   c.former ? std::vector<NodeIndex>{0} : std::vector<NodeIndex>{});
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeValueVariable>(0);
    // The other value of the pair lies inside the bounds.
    const double inside = std::isfinite(c.lo) ? c.lo : std::isfinite(c.hi) ? c.hi : c.lo;
    dag.values(0) = {c.x, inside};
    EXPECT_EQ(h.intViolation(dag, 0), c.intAmount);
    EXPECT_EQ(h.doubleViolation(dag, 0), c.doubleAmount);
    EXPECT_EQ(h.isViolatedCommitted(dag, 0), c.intAmount > 0 || c.doubleAmount > 0);
    // The tentative half is inside the bounds, so this fails if the tentative query reads the
    // committed value. The swap below tests the opposite mix-up.
    EXPECT_FALSE(h.isViolatedTentative(dag, 0));
    dag.values(0) = {inside, c.x};
    EXPECT_EQ(h.intTentativeViolation(dag, 0), c.intAmount);
    EXPECT_EQ(h.doubleTentativeViolation(dag, 0), c.doubleAmount);
    EXPECT_EQ(h.isViolatedTentative(dag, 0), c.intAmount > 0 || c.doubleAmount > 0);
  }
}

// The tolerance decides whether there is a violation but is not subtracted from it: 1.01 over 1
// yields about 0.01. The comparison is approximate because 1.01 has no exact binary form.
TEST(NodeValueTest, FloatOutsideTheToleranceIsViolatedByItsDistance) {
  const KernelDag k = makeKernel({{kind::kFloat, 2, 0, 1}});
  Dag dag(k);
  Node& h = dag.emplaceHandler<NodeValueVariable>(0);
  dag.values(0) = {1.01, 1.01};
  EXPECT_NEAR(h.doubleViolation(dag, 0), 0.01, 1e-12);
  EXPECT_TRUE(h.isViolatedCommitted(dag, 0));
}

TEST(NodeValueTest, ANaNAmountCountsAsNotViolated) {
  class NaNAmounts final : public NodeValue<double> {
  public:
    void checkChildren(const Dag&, NodeIndex) const override {}
    void accept(NodeVisitor&, NodeIndex) override {}
    void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
    double computeTValue(Dag&, NodeIndex) override { return 0; }
    // The four amounts are overridden while the two isViolated queries are inherited. A comparison
    // such as NaN > 0 is false, which is the outcome expected below.
    double intViolation(const Dag&, NodeIndex) const override { return kNaN; }
    double doubleViolation(const Dag&, NodeIndex) const override { return kNaN; }
    double intTentativeViolation(const Dag&, NodeIndex) const override { return kNaN; }
    double doubleTentativeViolation(const Dag&, NodeIndex) const override { return kNaN; }
  };
  const KernelDag k = makeKernel({{kind::kConstant, 1, 0, 0}});
  Dag dag(k);
  Node& h = dag.emplaceHandler<NaNAmounts>(0);
  EXPECT_FALSE(h.isViolatedCommitted(dag, 0));
  EXPECT_FALSE(h.isViolatedTentative(dag, 0));
}

TEST(NodeValueTest, EvaluateCommitAndRollbackMoveTheValuePair) {
  const KernelDag k = makeKernel({{kind::kFloat, 2, -10, 10}, {kind::kFloat, 2, -10, 10}, {kind::kSum, 2, -20, 20, {0, 1}}});
  Dag dag(k);
  dag.emplaceHandler<NodeValueVariable>(0);
  dag.emplaceHandler<NodeValueVariable>(1);
  Node& sum = dag.emplaceHandler<SumOfChildren>(2);
  dag.values(0) = {1, 1};
  dag.values(1) = {2, 2};
  // Ascending order initializes both children before the sum that reads them, giving 1 + 2 = 3.
  for (NodeIndex i = 0; i < 3; ++i) dag.handler(i).init(dag, i);
  EXPECT_EQ(dag.value(2), 3);
  EXPECT_EQ(dag.tValue(2), 3);

  // Only the tentative half changes, so evaluate gives 5 + 2 = 7 while the committed sum stays 3.
  dag.values(0).tValue = 5;
  sum.evaluate(dag, 2);
  EXPECT_EQ(dag.tValue(2), 7);
  EXPECT_EQ(dag.value(2), 3);
  sum.rollback(dag, 2);
  EXPECT_EQ(dag.tValue(2), 3);

  // The rollback was called on the sum alone; child 0 still holds 5 tentatively, so evaluating
  // again returns to 7.
  sum.evaluate(dag, 2);
  sum.commit(dag, 2);
  EXPECT_EQ(dag.value(2), 7);
}

// Compares bits because == would take -0 for +0 and would reject equal NaNs. The other half holds
// 0.5, so a commit or rollback that copies nothing, or copies the wrong way, fails.
TEST(NodeValueTest, CommitAndRollbackKeepTheSignOfZeroAndNaNPayloads) {
  const double payloadNaN = std::bit_cast<double>(std::uint64_t{0x7ff8000000000abcULL});
  for (const double x : {-0.0, payloadNaN}) {
    const KernelDag k = makeKernel({{kind::kFloat, 2, -1, 1}});
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeValueVariable>(0);
    dag.values(0) = {0.5, x};
    h.commit(dag, 0);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(dag.value(0)), std::bit_cast<std::uint64_t>(x));
    dag.values(0) = {x, 0.5};
    h.rollback(dag, 0);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(dag.tValue(0)), std::bit_cast<std::uint64_t>(x));
  }
}

// On a float node the sign of zero matters, on an integer node it does not; two NaNs agree under
// both types. A mismatch such as 3 against 4 is reported as incorrect.
TEST(NodeValueTest, CorrectlyCommittedComparesWithTheRecomputedValue) {
  struct Case {
    std::uint8_t valueType;
    double committed;
    double recomputed;
    bool correct;
  };
  const Case cases[] = {
      {2, -0.0, 0.0, false},  // -0 and +0 are distinct float values
      {1, -0.0, 0.0, true},
      {2, 0.0, 0.0, true},
      {2, kNaN, kNaN, true},
      {1, kNaN, kNaN, true},
      {1, 3, 4, false},
      {2, kNaN, 1, false},
  };
  for (const Case& c : cases) {
    // The braces widen the 8-bit type to int, since a stream would print it as a character.
    SCOPED_TRACE(::testing::Message() << "type " << int{c.valueType} << ", " << c.committed << " vs " << c.recomputed);
    // The recomputed value goes in as the node's constant, which NodeConstant yields on
    // recomputation, so it can differ from the pair written below.
    const KernelDag k = makeKernel({{kind::kConstant, c.valueType, -5, 5, {}, c.recomputed}});
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeConstant>(0);
    dag.values(0) = {c.committed, c.committed};
    EXPECT_EQ(h.isCorrectlyCommitted(dag, 0), c.correct);
  }
}

}  // namespace
}  // namespace vorlan
