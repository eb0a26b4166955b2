/*
 * Tests the integer and double comparison handlers: values, violations, child checks, visitor
 * dispatch, move finders, allocation and agreement with the model evaluator. Most tests use
 * ComparisonKernel, which holds a three-node kernel; valueAt writes the two children, initialises
 * the comparison at node 2 and returns its committed value. A test of a move then changes a
 * child's tentative value and calls evaluate before it reads tentative results. The finder tests
 * build their own kernels, because they need bounded children with probes that log which child was
 * asked. NaN stands for an undefined value throughout.
 */
#include "localsearch/kernel/scalar/NodeComparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/AllocationCounter.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/KernelFixture.h"
#include "localsearch/kernel/ProbeChild.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "model/EvaluationTestModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace node_comparison_test {

using testing_kernel::makeKernel;
using testing_kernel::NodeRow;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// The dag owns the handler; callers get a reference into it. Kinds without a case of their own
// fall through to NodeGeq, so a kind that is not an integer comparison would silently be tested as
// geq. The return type is the common base of the six leaf classes.
NodeComparison<long long>& emplaceInteger(Dag& dag, NodeIndex node, NodeKind k) {
  switch (k) {
    case kind::kEq: return dag.emplaceHandler<NodeEq<long long>>(node);
    case kind::kNeq: return dag.emplaceHandler<NodeNeq<long long>>(node);
    case kind::kLt: return dag.emplaceHandler<NodeLt<long long>>(node);
    case kind::kLeq: return dag.emplaceHandler<NodeLeq<long long>>(node);
    case kind::kGt: return dag.emplaceHandler<NodeGt<long long>>(node);
    default: return dag.emplaceHandler<NodeGeq<long long>>(node);
  }
}

// Double counterpart of emplaceInteger, with the same fallback: a kind that is not listed becomes
// NodeGeq<double>.
NodeComparison<double>& emplaceDouble(Dag& dag, NodeIndex node, NodeKind k) {
  switch (k) {
    case kind::kDoubleEq: return dag.emplaceHandler<NodeEq<double>>(node);
    case kind::kDoubleNeq: return dag.emplaceHandler<NodeNeq<double>>(node);
    case kind::kDoubleLt: return dag.emplaceHandler<NodeLt<double>>(node);
    case kind::kDoubleLeq: return dag.emplaceHandler<NodeLeq<double>>(node);
    case kind::kDoubleGt: return dag.emplaceHandler<NodeGt<double>>(node);
    default: return dag.emplaceHandler<NodeGeq<double>>(node);
  }
}

// Relies on the numbering of the kinds: the integer comparisons come before kDoubleDivide and the
// double ones do not. Renumbering the kinds, or adding an integer comparison after that point,
// would pick the wrong handler and child types here.
bool isIntegerKind(NodeKind k) { return k < kind::kDoubleDivide; }

Node& emplaceComparison(Dag& dag, NodeIndex node, NodeKind k) {
  if (isIntegerKind(k)) return emplaceInteger(dag, node, k);
  return emplaceDouble(dag, node, k);
}

// A comparison (node 2) of two children (nodes 0 and 1) whose values are
// set directly; `rightKind` and `rightExtra` shape the second child (a sum
// with a constant term widens the comparison scale).
struct ComparisonKernel {
  // The bounds lo and hi belong to the comparison: [1, 1] requires it to be true, [0, 0] requires
  // it to be false and [0, 1] leaves it free. The children have infinite bounds, so they add no
  // restriction. No handlers are emplaced for them, which is why valueAt has to write their values
  // itself.
  ComparisonKernel(NodeKind k, double lo, double hi, NodeKind rightKind = kind::kFloat, double rightExtra = 0)
      : kernel(makeKernel({{isIntegerKind(k) ? kind::kInteger : kind::kFloat, isIntegerKind(k) ? kInt : kFloat,
                            -kInf, kInf},
                           {rightKind, isIntegerKind(k) ? kInt : kFloat, -kInf, kInf, {}, rightExtra},
                           {k, kBool, lo, hi, {0, 1}}})),
        dag(kernel) {
    handler = &emplaceComparison(dag, 2, k);
  }
  // Sets the children's values and initialises the comparison.
  double valueAt(double a, double b) {
    // Committed and tentative values start out equal, so after init both views of the comparison
    // describe the same operands until a test changes a tValue.
    dag.values(0) = ValuePair{a, a};
    dag.values(1) = ValuePair{b, b};
    handler->init(dag, 2);
    return dag.value(2);
  }

  // Members are initialised in declaration order and dag is built from kernel, so kernel has to
  // stay declared before dag.
  KernelDag kernel;
  Dag dag;
  // Set in the constructor body because it points to a handler that lives in dag. It stays null
  // until then.
  Node* handler = nullptr;
};

// 17 significant digits are enough to tell any two different doubles apart, so a failure message
// shows gaps such as 1e-7 that the default precision of 6 would hide.
std::string show(double x) {
  std::ostringstream os;
  os.precision(17);
  os << x;
  return os.str();
}

// NaN compares unequal to itself, so EXPECT_EQ would fail even when both sides are undefined as
// expected. That case has to be tested with isnan.
void expectSameValue(double got, double expected, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
  } else {
    EXPECT_EQ(got, expected) << what;
  }
}

// Integer comparisons convert their operands first. 2.7 and 2.2 both truncate to 2 and are equal,
// and 1e19 exceeds the largest long long, about 9.22e18, so it saturates to the same number as
// +inf. A NaN child is not converted: it makes the result NaN, even for neq.
TEST(NodeComparisonTest, Values) {
  // Strict double comparisons need a gap larger than their window, 2e-6 times the larger of 1 and
  // the operands' magnitudes. For 2 against 2 + 1e-7 the window is about 4e-6, so lt is false; for
  // 2 against 2.01 the gap of 0.01 exceeds it and lt is true. The non-strict forms accept a small
  // miss in the wrong direction, so 2 + 1e-7 still counts as leq 2.
  const struct {
    const char* what;
    NodeKind kind;
    double a, b;
    double expected;
    NodeKind rightKind = kind::kFloat;
    // Constant term of the right child when that is a sum. With 100 here, eq and leq accept 0.5
    // against 0.50001, yet neq and gt ignore the wider scale and are true as well. So neq is not
    // the plain negation of eq, nor gt that of leq, and neither should be derived from the other.
    double rightExtra = 0;
  } cases[] = {
      {"lt 5 < 3", kind::kLt, 5, 3, 0},
      {"lt 2 < 3", kind::kLt, 2, 3, 1},
      {"eq truncates 2.7 and 2.2", kind::kEq, 2.7, 2.2, 1},
      {"neq 2.7, 2.2", kind::kNeq, 2.7, 2.2, 0},
      {"geq +inf, 1e300", kind::kGeq, kInf, 1e300, 1},
      {"eq 1e19 and +inf saturate alike", kind::kEq, 1e19, kInf, 1},
      {"leq -inf, -1e19", kind::kLeq, -kInf, -1e19, 1},
      {"gt 4 > 4", kind::kGt, 4, 4, 0},
      {"eq NaN child", kind::kEq, kNaN, 1, kNaN},
      {"neq NaN child", kind::kNeq, 1, kNaN, kNaN},
      {"double_eq 100, 100.0001", kind::kDoubleEq, 100, 100.0001, 1},
      {"double_neq 100, 100.0001", kind::kDoubleNeq, 100, 100.0001, 0},
      {"double_lt 2, 2 + 1e-7", kind::kDoubleLt, 2, 2 + 1e-7, 0},
      {"double_lt 2, 2.01", kind::kDoubleLt, 2, 2.01, 1},
      {"double_gt 2 + 1e-7, 2", kind::kDoubleGt, 2 + 1e-7, 2, 0},
      {"double_leq 2 + 1e-7, 2", kind::kDoubleLeq, 2 + 1e-7, 2, 1},
      {"double_geq 2 - 1e-7, 2", kind::kDoubleGeq, 2 - 1e-7, 2, 1},
      {"double_eq 0.5, 0.50001", kind::kDoubleEq, 0.5, 0.50001, 0},
      {"double_eq 0.5, 0.50001, sum + 100", kind::kDoubleEq, 0.5, 0.50001, 1, kind::kSum, 100},
      {"double_neq 0.5, 0.50001, sum + 100", kind::kDoubleNeq, 0.5, 0.50001, 1, kind::kSum, 100},
      {"double_leq 0.50001, 0.5, sum + 100", kind::kDoubleLeq, 0.50001, 0.5, 1, kind::kSum, 100},
      {"double_gt 0.50001, 0.5, sum + 100", kind::kDoubleGt, 0.50001, 0.5, 1, kind::kSum, 100},
      {"double_lt +inf, +inf", kind::kDoubleLt, kInf, kInf, 0},
      {"double_geq NaN child", kind::kDoubleGeq, kNaN, 0, kNaN},
  };
  for (const auto& c : cases) {
    ComparisonKernel t(c.kind, 0, 1, c.rightKind, c.rightExtra);
    expectSameValue(t.valueAt(c.a, c.b), c.expected, c.what);
  }
}

// For integers, a failed ordering misses by the distance to the nearest satisfying gap: 5 < 3
// needs the difference to drop from 2 to -1, which gives 3. An eq that must hold, or a neq that
// must not, costs the absolute difference, so 2 and 7 give 5. Equal operands that ought to differ
// cost 1. Free bounds cost nothing unless a child is NaN, which costs 1 whatever the bounds.
TEST(NodeComparisonTest, ViolationOfAConstrainedComparison) {
  const struct {
    const char* what;
    NodeKind kind;
    double lo, hi;
    double a, b;
    double expected;
    bool failable = false;
  } cases[] = {
      {"lt required true, 5 < 3", kind::kLt, 1, 1, 5, 3, 3},
      {"lt required true, 4 < 4", kind::kLt, 1, 1, 4, 4, 1},
      {"lt required true, 2 < 3", kind::kLt, 1, 1, 2, 3, 0},
      {"leq required false, 4 <= 4", kind::kLeq, 0, 0, 4, 4, 1},
      {"gt required true, 1 > 3", kind::kGt, 1, 1, 1, 3, 3},
      {"geq required false, 5 >= 3", kind::kGeq, 0, 0, 5, 3, 3},
      {"eq required true, 2 == 7", kind::kEq, 1, 1, 2, 7, 5},
      {"eq required false, 2 == 2", kind::kEq, 0, 0, 2, 2, 1},
      {"neq required true, 2 != 2", kind::kNeq, 1, 1, 2, 2, 1},
      {"neq required false, 2 != 6", kind::kNeq, 0, 0, 2, 6, 4},
      {"lt free, 5 < 3", kind::kLt, 0, 1, 5, 3, 0},
      {"lt NaN child, free", kind::kLt, 0, 1, kNaN, 3, 1},
      {"eq NaN child, required true", kind::kEq, 1, 1, 1, kNaN, 1},
      {"eq NaN child, failable", kind::kEq, 0, 1, 1, kNaN, 1, true},
      // Violated with no distance between the operands: a violation of 1.
      {"lt required true, +inf < +inf", kind::kLt, 1, 1, kInf, kInf, 1},
      {"double_lt required true, +inf < +inf", kind::kDoubleLt, 1, 1, kInf, kInf, 1},
      {"double_gt required true, -inf > -inf", kind::kDoubleGt, 1, 1, -kInf, -kInf, 1},
      // A strict double comparison that fails, and a leq that must fail
      // but holds, miss by the gap plus their window, 2e-6 max(1, |a|,
      // |b|): never by nothing while the value is wrong.
      {"double_lt required true, 2 < 2", kind::kDoubleLt, 1, 1, 2, 2, 4e-6},
      {"double_leq required false, 2 <= 2", kind::kDoubleLeq, 0, 0, 2, 2, 4e-6},
      {"double_gt required true, 2 > 3", kind::kDoubleGt, 1, 1, 2, 3, 1 + 6e-6},
      {"double_geq required true, 1 >= 3.5", kind::kDoubleGeq, 1, 1, 1, 3.5, 2.5},
      {"double_eq required false, 3 == 3", kind::kDoubleEq, 0, 0, 3, 3, 1},
      {"double_neq NaN child", kind::kDoubleNeq, 0, 1, kNaN, kNaN, 1},
  };
  for (const auto& c : cases) {
    ComparisonKernel t(c.kind, c.lo, c.hi);
    // Marked before valueAt runs, so the flag is already in place when init and the violation
    // queries see the node.
    if (c.failable) t.kernel.failable.set(2);
    t.valueAt(c.a, c.b);
    const bool integer = isIntegerKind(c.kind);
    // An integer comparison reports through the int slots and a double one through the double
    // slots. The slot of the other type must return 0, so that adding both never counts a
    // violation twice.
    const double active = integer ? t.handler->intViolation(t.dag, 2) : t.handler->doubleViolation(t.dag, 2);
    const double other = integer ? t.handler->doubleViolation(t.dag, 2) : t.handler->intViolation(t.dag, 2);
    // Nothing has moved since init, so the tentative amount must equal the committed one exactly,
    // without any rounding allowance.
    const double tentative =
        integer ? t.handler->intTentativeViolation(t.dag, 2) : t.handler->doubleTentativeViolation(t.dag, 2);
    // The double amounts subtract the tolerance: equal up to rounding.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(active) && std::isnan(tentative)) << c.what;
    } else {
      EXPECT_NEAR(active, c.expected, 1e-15) << c.what;
      EXPECT_EQ(tentative, active) << c.what;
    }
    EXPECT_EQ(other, 0) << c.what;
  }
}

TEST(NodeComparisonTest, DoubleLtJustBelowTheToleranceIsViolatedByTheRest) {
  ComparisonKernel t(kind::kDoubleLt, 1, 1);
  EXPECT_EQ(t.valueAt(2, 2 + 1e-7), 0);
  // The window is 2e-6 * (2 + 1e-7), about 4e-6, and the operands already have 1e-7 of it, so
  // about 3.9e-6 is still missing.
  EXPECT_NEAR(t.handler->doubleViolation(t.dag, 2), 2e-6 * (2 + 1e-7) - 1e-7, 1e-15);
  // Past an absolute 1e-6 yet within the window: 99.9999076 < 100 fails
  // (the model refused a route loaded so) and is violated.
  EXPECT_EQ(t.valueAt(99.9999076, 100), 0);
  // The gap is 9.24e-5 and the window 2e-6 * 100 = 2e-4, so the comparison is false and roughly
  // 1.08e-4 remains. The violation has to use the same relative window as the value; an absolute
  // 1e-6 would report a false constraint with no violation.
  EXPECT_GT(t.handler->doubleViolation(t.dag, 2), 0);
}

TEST(NodeComparisonTest, TentativeViolationReadsTheTentativeValues) {
  ComparisonKernel t(kind::kLt, 1, 1);
  t.valueAt(2, 3);
  // Only the tentative value moves, as in a trial move. The committed pair stays at 2 < 3 with
  // violation 0, while the tentative pair 9 < 3 misses by 9 - 3 + 1 = 7.
  t.dag.values(0).tValue = 9;
  t.handler->evaluate(t.dag, 2);
  EXPECT_EQ(t.dag.tValue(2), 0);
  EXPECT_EQ(t.handler->intViolation(t.dag, 2), 0);
  EXPECT_EQ(t.handler->intTentativeViolation(t.dag, 2), 7);
  EXPECT_TRUE(t.handler->isViolatedTentative(t.dag, 2));
  EXPECT_FALSE(t.handler->isViolatedCommitted(t.dag, 2));
}

// A wrong number of children is reported as such, with one child as well as with three. After that
// the domains count: an integer comparison refuses a float child, and a double comparison refuses
// a list even though the list row carries the integer type. The messages are compared character by
// character, including the two spaces after "of".
TEST(NodeComparisonTest, ChildChecks) {
  const struct {
    KernelDag kernel;  // the comparison is the last node
    const char* message;
  } cases[] = {
      {makeKernel({{kind::kInteger, kInt, 0, 9}, {kind::kLt, kBool, 0, 1, {0}}}),
       "Node lt [bounds: 0, 1] must have exactly two children."},
      {makeKernel({{kind::kFloat, kFloat, 0, 1}, {kind::kDoubleEq, kBool, 0, 1, {0, 0, 0}}}),
       "Node double_eq [bounds: 0, 1] must have exactly two children."},
      {makeKernel({{kind::kInteger, kInt, 0, 9}, {kind::kFloat, kFloat, 0, 1}, {kind::kEq, kBool, 0, 1, {0, 1}}}),
       "Children of  eq [bounds: 0, 1] must have an integer domain."},
      {makeKernel({{kind::kFloat, kFloat, 0, 1}, {kind::kList, kInt, 0, 0}, {kind::kDoubleGeq, kBool, 0, 1, {0, 1}}}),
       "Children of  double_geq [bounds: 0, 1] must have an integer or a double domain."},
  };
  for (const auto& c : cases) {
    // No values are set and init is not called: checkChildren has to work from the structure of
    // the kernel alone.
    Dag dag(c.kernel);
    const NodeIndex node = c.kernel.nbNodes - 1;
    Node& h = emplaceComparison(dag, node, c.kernel.kind[node]);
    try {
      h.checkChildren(dag, node);
      // Reached only when checkChildren returned normally, so a missing exception counts as a
      // failure instead of passing unnoticed.
      ADD_FAILURE() << c.message << ": no error";
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A boolean child counts as an integer one here, so mixing the two must not throw.
TEST(NodeComparisonTest, BooleanAndIntegerChildrenPassTheIntegerCheck) {
  const KernelDag k = makeKernel(
      {{kind::kBoolean, kBool, 0, 1}, {kind::kInteger, kInt, 0, 9}, {kind::kNeq, kBool, 0, 1, {0, 1}}});
  Dag dag(k);
  EXPECT_NO_THROW(emplaceComparison(dag, 2, kind::kNeq).checkChildren(dag, 2));
}

// Records the class of each visited comparison.
struct ComparisonVisitor final : NodeVisitor {
  // Entries are kept in visiting order, as the kind name, a space and the node index. The names
  // must match kernelKindName, which the test uses to build its expectation.
  std::vector<std::string> calls;
  // The empty overrides record nothing. If accept were dispatched to one of them, an entry would
  // be missing from calls and the comparison of the two lists would fail.
  void visit(NodeFunArg&, NodeIndex) override {}
  void visit(NodePiecewise&, NodeIndex) override {}
  void visit(NodeTan&, NodeIndex) override {}
  void visit(NodeSqrt&, NodeIndex) override {}
  void visit(NodeCos&, NodeIndex) override {}
  void visit(NodeSin&, NodeIndex) override {}
  void visit(NodePow&, NodeIndex) override {}
  void visit(NodeLog&, NodeIndex) override {}
  void visit(NodeExp&, NodeIndex) override {}
  void visit(NodeConstant&, NodeIndex) override {}
  void visit(NodeValueVariable&, NodeIndex) override {}
  void visit(NodeBooleanVar&, NodeIndex) override {}
  void visit(NodeLeq<double>&, NodeIndex n) override { calls.push_back("double_leq " + std::to_string(n)); }
  void visit(NodeNeq<double>&, NodeIndex n) override { calls.push_back("double_neq " + std::to_string(n)); }
  void visit(NodeLt<double>&, NodeIndex n) override { calls.push_back("double_lt " + std::to_string(n)); }
  void visit(NodeGt<double>&, NodeIndex n) override { calls.push_back("double_gt " + std::to_string(n)); }
  void visit(NodeGeq<double>&, NodeIndex n) override { calls.push_back("double_geq " + std::to_string(n)); }
  void visit(NodeEq<double>&, NodeIndex n) override { calls.push_back("double_eq " + std::to_string(n)); }
  void visit(NodeLt<long long>&, NodeIndex n) override { calls.push_back("lt " + std::to_string(n)); }
  void visit(NodeLeq<long long>&, NodeIndex n) override { calls.push_back("leq " + std::to_string(n)); }
  void visit(NodeEq<long long>&, NodeIndex n) override { calls.push_back("eq " + std::to_string(n)); }
  void visit(NodeNeq<long long>&, NodeIndex n) override { calls.push_back("neq " + std::to_string(n)); }
  void visit(NodeGt<long long>&, NodeIndex n) override { calls.push_back("gt " + std::to_string(n)); }
  void visit(NodeGeq<long long>&, NodeIndex n) override { calls.push_back("geq " + std::to_string(n)); }
};

TEST(NodeComparisonTest, AcceptCallsTheVisitOfTheLeafClass) {
  const NodeKind kinds[] = {kind::kEq,       kind::kNeq,       kind::kLt,       kind::kLeq,
                            kind::kGt,       kind::kGeq,       kind::kDoubleEq, kind::kDoubleNeq,
                            kind::kDoubleLt, kind::kDoubleLeq, kind::kDoubleGt, kind::kDoubleGeq};
  // One visitor serves all kinds, so the final comparison checks the number and the order of the
  // calls as well as their targets.
  ComparisonVisitor visitor;
  std::vector<std::string> expected;
  for (NodeKind k : kinds) {
    ComparisonKernel t(k, 0, 1);
    t.handler->accept(visitor, 2);
    expected.push_back(std::string(kernelKindName(k)) + " 2");
  }
  EXPECT_EQ(visitor.calls, expected);
}

using test::Finder;
using test::ProbeChild;

// Children in [0, 9]: at 0 or 9 they sit at a bound, which decides the
// child to ask; otherwise the first step of the state 12345 draws the bit
// 0 (lowering c1 - c2 then asks c2 up, raising it asks c1 up).
TEST(NodeComparisonTest, FindersAskTheChildThatMovesTheValue) {
  // A finder gives up when the value already has the wanted state or is NaN, and then no child is
  // asked. For 5 < 9 an increasing move is pointless because the result is already 1. Changing
  // acts as increasing on a false comparison and as decreasing on a true one. For eq and neq the
  // useful direction depends on the operands: 3 and 7 close their gap by raising c1 - c2, 7 and 3
  // by lowering it.
  const struct {
    NodeKind kind;
    double a, b;
    Finder finder;
    const char* expected;  // "" when the finder returns false
  } cases[] = {
      {kind::kGeq, 5, 3, Finder::Increasing, ""},  // already true
      {kind::kGeq, 0, 5, Finder::Decreasing, ""},  // already false
      {kind::kLt, 5, 9, Finder::Increasing, ""},
      {kind::kLt, 5, 3, Finder::Decreasing, ""},
      {kind::kLt, kNaN, 3, Finder::Increasing, ""},
      {kind::kLt, kNaN, 3, Finder::Decreasing, ""},
      {kind::kEq, 4, 4, Finder::Increasing, ""},
      {kind::kNeq, 4, 4, Finder::Decreasing, ""},
      {kind::kGeq, 9, 9, Finder::Decreasing, "dec 0"},    // c2 at its upper bound: c1 down
      {kind::kGt, 0, 0, Finder::Increasing, "inc 0"},     // c2 at its lower bound: c1 up
      {kind::kLt, 9, 9, Finder::Increasing, "dec 0"},     // lower c1 - c2, c2 at its upper bound
      {kind::kLeq, 0, 0, Finder::Decreasing, "inc 0"},    // raise c1 - c2, c2 at its lower bound
      {kind::kLt, 9, 9, Finder::Changing, "dec 0"},       // false: as increasing
      {kind::kGt, 0, 0, Finder::Changing, "inc 0"},       // false: as increasing
      {kind::kLeq, 0, 0, Finder::Changing, "inc 0"},      // true: as decreasing
      {kind::kEq, 3, 7, Finder::Increasing, "inc 0"},     // close the gap by raising c1 - c2
      {kind::kEq, 7, 3, Finder::Changing, "inc 1"},       // false: close the gap by lowering it
      {kind::kNeq, 7, 3, Finder::Decreasing, "inc 1"},    // true: close the gap
      {kind::kNeq, 7, 3, Finder::Changing, "inc 1"},
      {kind::kDoubleLt, 7, 3, Finder::Increasing, "inc 1"},
      {kind::kDoubleGeq, 3, 7, Finder::Increasing, "inc 0"},
  };
  for (const auto& c : cases) {
    const bool integer = isIntegerKind(c.kind);
    // Double comparisons get integer children with the same bounds too, so one table covers both
    // families and the child choice depends on the values 0 and 9 alone.
    const KernelDag k = makeKernel({{kind::kInteger, kInt, 0, 9},
                                    {kind::kInteger, kInt, 0, 9},
                                    {c.kind, kBool, 0, 1, {0, 1}}});
    Dag dag(k);
    // Both probes write to this one string, so it shows which child was asked, in which direction,
    // and that no second child was tried.
    std::string log;
    dag.emplaceHandler<ProbeChild>(0, log);
    dag.emplaceHandler<ProbeChild>(1, log);
    // The two branches return references to different base classes. Casting one of them to Node&
    // gives the conditional expression a common type; without the cast it would not compile.
    Node& h = integer ? static_cast<Node&>(emplaceInteger(dag, 2, c.kind)) : emplaceDouble(dag, 2, c.kind);
    dag.values(0) = ValuePair{c.a, c.a};
    dag.values(1) = ValuePair{c.b, c.b};
    h.init(dag, 2);
    std::uint32_t state = 12345;
    NodeIndex decision = 99;
    bool found = false;
    switch (c.finder) {
      case Finder::Decreasing: found = h.findDecreasingDecision(dag, state, decision, 2); break;
      case Finder::Increasing: found = h.findIncreasingDecision(dag, state, decision, 2); break;
      case Finder::Changing: found = h.findChangingDecision(dag, state, decision, 2); break;
    }
    const std::string what = std::string(kernelKindName(c.kind)) + "(" + show(c.a) + ", " + show(c.b) + ")";
    EXPECT_EQ(log, c.expected) << what;
    EXPECT_EQ(found, *c.expected != 0) << what;
    if (found) {
      // The last character of a log entry is the digit of the probed node. This works because the
      // children are nodes 0 and 1; an index of two digits would break it.
      EXPECT_EQ(decision, static_cast<NodeIndex>(log.back() - '0')) << what;
    }
  }
}

// 5 and 3 lie strictly inside [0, 9], so no bound settles which child to ask and the random bit
// has to. Since 5 < 3 is false, an increasing move must always find a child, for either value of
// the bit.
TEST(NodeComparisonTest, FinderDrawsARandomBitWhenNoChildIsAtABound) {
  std::string seen;
  for (std::uint32_t seed : {1u, 12345u, 777777u, 1000u, 2000u, 4000u}) {
    const KernelDag k = makeKernel(
        {{kind::kInteger, kInt, 0, 9}, {kind::kInteger, kInt, 0, 9}, {kind::kLt, kBool, 0, 1, {0, 1}}});
    Dag dag(k);
    std::string log;
    dag.emplaceHandler<ProbeChild>(0, log);
    dag.emplaceHandler<ProbeChild>(1, log);
    Node& h = emplaceInteger(dag, 2, kind::kLt);
    dag.values(0) = ValuePair{5, 5};
    dag.values(1) = ValuePair{3, 3};
    h.init(dag, 2);
    std::uint32_t state = seed;
    NodeIndex decision = 0;
    ASSERT_TRUE(h.findIncreasingDecision(dag, state, decision, 2));
    // Exactly one step of the generator is expected, with unsigned wraparound modulo 2^32. Seed 1
    // gives 1015568748, which is below 2^31, so the top bit is clear and the log must read "inc
    // 1". A second draw, or a different constant, would change the state.
    std::uint32_t expectedState = seed * 1664525u + 1013904223u;
    EXPECT_EQ(state, expectedState);
    // Lowering c1 - c2: the top bit set asks c1 down, clear asks c2 up.
    EXPECT_EQ(log, (expectedState >> 31) ? "dec 0" : "inc 1") << seed;
    seen += log;
  }
  // The seeds have to cover both outcomes, otherwise a finder that favoured one child could pass.
  // Seeds 1 and 777777 already give one of each, which matters when the list is changed.
  EXPECT_NE(seen.find("dec 0"), std::string::npos);
  EXPECT_NE(seen.find("inc 1"), std::string::npos);
}

TEST(NodeComparisonTest, MoveSlotsAllocateNothing) {
  const NodeKind kinds[] = {kind::kEq,       kind::kNeq,       kind::kLt,       kind::kLeq,
                            kind::kGt,       kind::kGeq,       kind::kDoubleEq, kind::kDoubleNeq,
                            kind::kDoubleLt, kind::kDoubleLeq, kind::kDoubleGt, kind::kDoubleGeq};
  for (NodeKind k : kinds) {
    ComparisonKernel t(k, 1, 1, kind::kSum, 100);
    t.valueAt(5, 3);
    // Counted after construction and init, which may allocate. From here until the check, nothing
    // but the calls under test may touch the heap, so no strings or containers belong in between.
    const std::uint64_t before = testing_alloc::allocationCount();
    t.dag.values(0).tValue = 2;
    t.handler->evaluate(t.dag, 2);
    // Adding the four amounts makes each violation query run for each kind, including the slots of
    // the other type.
    const double v = t.handler->intTentativeViolation(t.dag, 2) + t.handler->doubleTentativeViolation(t.dag, 2) +
                     t.handler->intViolation(t.dag, 2) + t.handler->doubleViolation(t.dag, 2);
    t.handler->commit(t.dag, 2);
    EXPECT_EQ(testing_alloc::allocationCount(), before) << kernelKindName(k);
    EXPECT_FALSE(std::isnan(v)) << kernelKindName(k);
  }
}

// The model operator of a comparison kind.
std::uint8_t modelOperatorOf(NodeKind k) {
  switch (k) {
    case kind::kEq: case kind::kDoubleEq: return op::kEq;
    case kind::kNeq: case kind::kDoubleNeq: return op::kNeq;
    case kind::kLt: case kind::kDoubleLt: return op::kLt;
    case kind::kLeq: case kind::kDoubleLeq: return op::kLeq;
    case kind::kGt: case kind::kDoubleGt: return op::kGt;
    default: return op::kGeq;
  }
}

// Every comparison agrees with the model evaluator on the same operands:
// small integers, and doubles around each other within and beyond the
// tolerances, the second one either a constant or a sum with a large
// constant term (which widens eq, leq and geq in both).
TEST(NodeComparisonTest, AgreesWithTheModelEvaluator) {
  const NodeKind kinds[] = {kind::kEq,       kind::kNeq,       kind::kLt,       kind::kLeq,
                            kind::kGt,       kind::kGeq,       kind::kDoubleEq, kind::kDoubleNeq,
                            kind::kDoubleLt, kind::kDoubleLeq, kind::kDoubleGt, kind::kDoubleGeq};
  const double bases[] = {-2, -1, 0, 0.5, 1, 3, 1000};
  // Relative gaps, scaled below by max(1, |a|). For the base 1000, a gap of 1e-5 gives 1000.01, so
  // the same table lands on both sides of the tolerances at each magnitude.
  const double gaps[] = {0, 1e-7, -1e-7, 1e-6, -2e-6, 3e-6, 1e-5, -1e-4, 0.5};
  const double sumConstants[] = {0, 100, 1e5};
  // The fixed seed and the plain modulo in pick make the rounds repeat from run to run. Adding or
  // reordering a draw shifts the later cases.
  std::mt19937 rng(17);
  auto pick = [&rng](const auto& table) { return table[rng() % std::size(table)]; };
  for (int round = 0; round < 400; ++round) {
    const NodeKind k = pick(kinds);
    const bool integer = isIntegerKind(k);
    double a, b;
    double sumConstant = 0;
    if (integer) {
      // The remainder is cast to int before 3 is subtracted, since the unsigned result would wrap
      // around below zero. The range -3 to 3 is small enough for equal operands to come up often.
      a = static_cast<double>(static_cast<int>(rng() % 7) - 3);
      b = static_cast<double>(static_cast<int>(rng() % 7) - 3);
    } else {
      a = pick(bases);
      sumConstant = pick(sumConstants);
      b = a + pick(gaps) * std::max(1.0, std::fabs(a));
    }
    EvaluationTestModel m;
    std::uint32_t right;
    if (sumConstant != 0) {
      // The second term is what remains of b, so the sum evaluates to b up to rounding while its
      // constant term stays large.
      right = m.node(op::kSum, {m.real(sumConstant), m.real(b - sumConstant)});
    } else {
      right = integer ? m.integer(static_cast<std::int64_t>(b)) : m.real(b);
    }
    const std::uint32_t left = integer ? m.integer(static_cast<std::int64_t>(a)) : m.real(a);
    const std::uint32_t e = m.node(modelOperatorOf(k), {left, right});
    BSolution& s = m.close();
    // Adding the large constant back can change the last bits of b. The kernel must therefore
    // receive the value that the model computed, otherwise the two sides could disagree near a
    // tolerance merely because their operands differ.
    const double bModel = integer ? b : s.doubleValue(right);
    const std::int64_t expected = s.intValue(e);

    // The extra value is the constant term for a sum and the value itself for a constant. Passing
    // the same sum constant gives the kernel comparison the same scale as the model's.
    ComparisonKernel t(k, 0, 1, sumConstant != 0 ? kind::kSum : kind::kConstant, sumConstant != 0 ? sumConstant : b);
    const double got = t.valueAt(a, bModel);
    // The model marks an undefined integer result with kIntUndefined, whereas the kernel uses NaN,
    // so the marker is translated before the comparison.
    const double want = expected == kIntUndefined ? kNaN : static_cast<double>(expected);
    expectSameValue(got, want,
                    std::string(kernelKindName(k)) + "(" + show(a) + ", " + show(bModel) + "), sum constant " +
                        show(sumConstant));
  }
}

}  // namespace
}  // namespace vorlan
