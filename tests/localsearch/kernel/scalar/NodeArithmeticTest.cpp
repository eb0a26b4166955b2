/*
 * Tests the scalar operator nodes of the kernel: their values, the checks on their children, the
 * move cycle without allocation, and the search for a decision that moves the value.
 * emplaceOperator, arityOf and valueTypeOf turn a kind into a handler and a matching row, and two
 * small fixtures build on them: OperatorKernel with children of the proper domains, ValueKernel
 * with children holding chosen values. Results are compared bit for bit, against tables and
 * against the model evaluator on random operands. The operator is node 3, or node 4 in the child
 * checks, and its children come before it.
 */
#include "localsearch/kernel/scalar/NodeArithmetic.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/AllocationCounter.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/KernelFixture.h"
#include "localsearch/kernel/ProbeChild.h"
#include "model/EvaluationTestModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace node_arithmetic_test {

using testing_kernel::makeKernel;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// Kinds without a case end up as NodeNot, so a newly tested operator needs a case here, and in
// arityOf and valueTypeOf unless their defaults fit it.
Node& emplaceOperator(Dag& dag, NodeIndex node, NodeKind k) {
  switch (k) {
    case kind::kIf: return dag.emplaceHandler<NodeIf>(node);
    case kind::kAbs: return dag.emplaceHandler<NodeAbs>(node);
    case kind::kDistance: return dag.emplaceHandler<NodeDistance>(node);
    case kind::kDoubleDivide: return dag.emplaceHandler<NodeDivide>(node);
    case kind::kDoubleRound: return dag.emplaceHandler<NodeRound>(node);
    case kind::kDoubleFloor: return dag.emplaceHandler<NodeFloor>(node);
    case kind::kDoubleCeil: return dag.emplaceHandler<NodeCeil>(node);
    case kind::kModulo: return dag.emplaceHandler<NodeModulo>(node);
    default: return dag.emplaceHandler<NodeNot>(node);
  }
}

std::uint32_t arityOf(NodeKind k) {
  switch (k) {
    case kind::kIf: return 3;
    case kind::kDistance: case kind::kDoubleDivide: case kind::kModulo: return 2;
    default: return 1;
  }
}

// The default covers rounding, floor, ceiling and modulo, whose results are integers even when the
// operand is a float.
std::uint8_t valueTypeOf(NodeKind k) {
  switch (k) {
    case kind::kIf: case kind::kAbs: case kind::kDistance: case kind::kDoubleDivide: return kFloat;
    case kind::kNot: return kBool;
    default: return kInt;
  }
}

// An operator (node 3) over the first children of nodes 0 (boolean), 1
// (integer) and 2 (float) as its kind takes them; the children's values
// are set directly.
struct OperatorKernel {
  explicit OperatorKernel(NodeKind k)
      : kernel(makeKernel({{kind::kBoolean, kBool, 0, 1},
                           {kind::kInteger, kInt, -kInf, kInf},
                           {kind::kFloat, kFloat, -kInf, kInf},
                           {k, valueTypeOf(k), -kInf, kInf, childrenOf(k)}})),
        dag(kernel),
        handler(&emplaceOperator(dag, 3, k)) {}

  // Two operands may be the same node, since only their number and domains matter to the check: if
  // takes {0, 2, 2}, a boolean and twice the float. Modulo and not take the integer node because
  // they refuse floats.
  static std::vector<NodeIndex> childrenOf(NodeKind k) {
    if (k == kind::kIf) return {0, 2, 2};
    if (k == kind::kModulo) return {1, 1};
    if (k == kind::kNot) return {1};
    return arityOf(k) == 2 ? std::vector<NodeIndex>{2, 2} : std::vector<NodeIndex>{2};
  }

  // The order of these members matters: dag is constructed from kernel, and handler comes from
  // dag, so each must be declared after the one it uses.
  KernelDag kernel;
  Dag dag;
  Node* handler;
};

// A kernel whose operator's children are distinct nodes holding x, y, z.
struct ValueKernel {
  // The children are floats for every kind, including those that accept only integers.
  // checkChildren is not called here, which lets NaN, infinities and fractions reach modulo and
  // not. For operators with fewer than three operands the last value nodes are simply not
  // children.
  ValueKernel(NodeKind k, double x, double y, double z)
      : kernel(makeKernel({{kind::kFloat, kFloat, -kInf, kInf},
                           {kind::kFloat, kFloat, -kInf, kInf},
                           {kind::kFloat, kFloat, -kInf, kInf},
                           {k, valueTypeOf(k), -kInf, kInf, prefix(arityOf(k))}})),
        dag(kernel) {
    Node& h = emplaceOperator(dag, 3, k);
    // Both halves of each pair are set, so no child looks changed. This has to precede init, which
    // computes the operator's value from them.
    dag.values(0) = ValuePair{x, x};
    dag.values(1) = ValuePair{y, y};
    dag.values(2) = ValuePair{z, z};
    h.init(dag, 3);
  }
  static std::vector<NodeIndex> prefix(std::uint32_t n) {
    std::vector<NodeIndex> v;
    for (NodeIndex i = 0; i < n; ++i) v.push_back(i);
    return v;
  }
  KernelDag kernel;
  Dag dag;
};

// Seventeen significant digits tell any two different finite doubles apart, so a failure message
// shows even a difference in the last bit.
std::string show(double x) {
  std::ostringstream os;
  os.precision(17);
  os << x;
  return os.str();
}

// Same bits, any NaN matching any NaN.
bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Comparing bits separates 0 from -0.0, which == would accept as equal.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(NodeArithmeticTest, Values) {
  // Rounding works with a small tolerance and sends halves upward: 2.5 and 2.4999995 give 3, -2.5
  // gives -2, the floor of 2.9999995 is 3 and the ceiling of 3.0000005 is 3. Results outside int64
  // become NaN. Modulo follows the sign of the dividend and saturates infinities: 2^63 - 1 leaves
  // 1 modulo 3, and its negative leaves -1. A NaN condition makes if undefined even when both
  // branches are equal. Zero results are +0, also for abs of -0.0 and rounding of -0.3.
  const struct {
    NodeKind kind;
    double x, y, z;
    double expected;
  } cases[] = {
      {kind::kDoubleRound, 2.5, 0, 0, 3},
      {kind::kDoubleRound, -2.5, 0, 0, -2},
      {kind::kDoubleRound, 2.4999995, 0, 0, 3},
      {kind::kDoubleRound, -0.3, 0, 0, 0},
      {kind::kDoubleRound, 1e19, 0, 0, kNaN},
      {kind::kDoubleRound, kInf, 0, 0, kNaN},
      {kind::kDoubleRound, kNaN, 0, 0, kNaN},
      {kind::kDoubleFloor, 2.9999995, 0, 0, 3},
      {kind::kDoubleFloor, -0.0000005, 0, 0, 0},
      {kind::kDoubleFloor, -kInf, 0, 0, kNaN},
      {kind::kDoubleCeil, 3.0000005, 0, 0, 3},
      {kind::kDoubleCeil, 0.0000005, 0, 0, 0},
      {kind::kModulo, 7, 3, 0, 1},
      {kind::kModulo, -7, 3, 0, -1},
      {kind::kModulo, 7, -3, 0, 1},
      {kind::kModulo, 5, 0, 0, kNaN},
      {kind::kModulo, kNaN, 3, 0, kNaN},
      {kind::kModulo, kInf, 3, 0, 1},
      {kind::kModulo, 5, kInf, 0, 5},
      {kind::kModulo, -kInf, 3, 0, -1},
      {kind::kAbs, -0.0, 0, 0, 0},
      {kind::kAbs, -kInf, 0, 0, kInf},
      {kind::kAbs, -2.5, 0, 0, 2.5},
      {kind::kDistance, 3, 3, 0, 0},
      {kind::kDistance, 5, 2, 0, 3},
      {kind::kDistance, kNaN, 1, 0, kNaN},
      {kind::kDoubleDivide, 1, 0, 0, kInf},
      {kind::kDoubleDivide, -1, 0, 0, -kInf},
      {kind::kDoubleDivide, 0, 0, 0, kNaN},
      {kind::kDoubleDivide, 7, 2, 0, 3.5},
      {kind::kIf, kNaN, 4, 4, kNaN},
      {kind::kIf, 1, kNaN, 4, kNaN},
      {kind::kIf, 1, 4, 5, 4},
      {kind::kIf, 0, 4, 5, 5},
      {kind::kIf, 0.5, 4, 5, 5},    // truncates to 0
      {kind::kIf, -kInf, 4, 5, 4},  // beyond the int64 range: non-zero
      {kind::kNot, 2, 0, 0, 0},
      {kind::kNot, -0.0, 0, 0, 1},
      {kind::kNot, kNaN, 0, 0, kNaN},
  };
  for (const auto& c : cases) {
    ValueKernel t(c.kind, c.x, c.y, c.z);
    const double got = t.dag.value(3);
    EXPECT_TRUE(sameBits(got, c.expected)) << kernelKindName(c.kind) << "(" << show(c.x) << ", " << show(c.y)
                                           << ", " << show(c.z) << ") = " << show(got) << ", expected "
                                           << show(c.expected);
  }
}

TEST(NodeArithmeticTest, ChildChecks) {
  // Each row breaks one rule: a wrong number of children, or one child whose domain does not fit.
  // Messages are compared character by character, spacing included, and for distance they tell
  // which of the two children is wrong.
  const struct {
    NodeKind kind;
    std::vector<NodeIndex> children;  // of 0 boolean, 1 integer, 2 float, 3 list
    const char* message;
  } cases[] = {
      {kind::kIf, {0, 2}, "Node if [bounds: 0, 1] must have exactly three children."},
      {kind::kIf, {1, 2, 2}, "First child of if [bounds: 0, 1] must have a boolean domain"},
      {kind::kIf, {0, 2, 3}, "Children of  if [bounds: 0, 1] must have an double or integer domain."},
      {kind::kAbs, {2, 2}, "Node abs [bounds: 0, 1] must have exactly one child."},
      {kind::kAbs, {3}, "First child of abs [bounds: 0, 1] must have an integer domain or a double domain."},
      {kind::kDistance, {2}, "Node distance [bounds: 0, 1] must have exactly two children."},
      {kind::kDistance, {3, 2},
       "First child of distance [bounds: 0, 1] must have an integer domain or a double domain."},
      {kind::kDistance, {2, 3},
       "Second child of distance [bounds: 0, 1] must have an integer domain or a double domain."},
      {kind::kDoubleRound, {}, "Node double_round [bounds: 0, 1] must have exactly one child."},
      {kind::kDoubleFloor, {3}, "Child of double_floor [bounds: 0, 1] must have an integer or double domain."},
      {kind::kDoubleCeil, {3}, "Child of double_ceil [bounds: 0, 1] must have an integer or double domain."},
      {kind::kModulo, {1}, "Node modulo [bounds: 0, 1] must have exactly two children."},
      {kind::kModulo, {1, 2}, "Children of  modulo [bounds: 0, 1] must have an integer domain."},
      {kind::kDoubleDivide, {2, 3}, "Children of  double_divide [bounds: 0, 1] must have an integer domain."},
      {kind::kNot, {0, 0}, "Node not [bounds: 0, 1] must have exactly one child."},
      {kind::kNot, {2}, "Child of  not [bounds: 0, 1] must have an integer domain."},
  };
  for (const auto& c : cases) {
    // Nodes 0 to 3 offer one child of each domain and the operator is node 4. The text "[bounds:
    // 0, 1]" in the messages comes from the bounds of its row.
    const KernelDag k = makeKernel({{kind::kBoolean, kBool, 0, 1},
                                    {kind::kInteger, kInt, 0, 9},
                                    {kind::kFloat, kFloat, 0, 1},
                                    {kind::kList, kInt, 0, 0},
                                    {c.kind, kBool, 0, 1, c.children}});
    Dag dag(k);
    Node& h = emplaceOperator(dag, 4, c.kind);
    try {
      h.checkChildren(dag, 4);
      // Reached only if the check did not throw. The failure is not fatal, so the remaining rows
      // still run; an exception of a type other than KernelError is not caught here and fails the
      // test.
      ADD_FAILURE() << c.message << ": no error";
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(NodeArithmeticTest, WellFormedChildrenPass) {
  for (NodeKind k : {kind::kIf, kind::kAbs, kind::kDistance, kind::kDoubleDivide, kind::kDoubleRound,
                     kind::kDoubleFloor, kind::kDoubleCeil, kind::kModulo, kind::kNot}) {
    // The counterpart of the refusals above: each kind gets the children that childrenOf picks for
    // it.
    OperatorKernel t(k);
    EXPECT_NO_THROW(t.handler->checkChildren(t.dag, 3)) << kernelKindName(k);
  }
}

TEST(NodeArithmeticTest, MoveSlotsAllocateNothing) {
  for (NodeKind k : {kind::kIf, kind::kAbs, kind::kDistance, kind::kDoubleDivide, kind::kDoubleRound,
                     kind::kDoubleFloor, kind::kDoubleCeil, kind::kModulo, kind::kNot}) {
    ValueKernel t(k, 1, 7, 3);
    Node& h = t.dag.handler(3);
    // Read after the kernel, the Dag and the handler exist, so that only the calls of the move
    // itself are counted.
    const std::uint64_t before = testing_alloc::allocationCount();
    // Only the tentative half changes, from 7 to 5, as in the middle of a move. For operators with
    // one operand node 1 is not a child, and evaluate runs with nothing changed.
    t.dag.values(1).tValue = 5;
    h.evaluate(t.dag, 3);
    // The first evaluation is undone and the second committed, so both ways of ending a move are
    // covered within one count.
    h.rollback(t.dag, 3);
    h.evaluate(t.dag, 3);
    h.commit(t.dag, 3);
    // The violations are read inside the counted stretch but compared only after the count was
    // checked.
    const double v = h.intViolation(t.dag, 3) + h.doubleViolation(t.dag, 3);
    EXPECT_EQ(testing_alloc::allocationCount(), before) << kernelKindName(k);
    EXPECT_EQ(v, 0) << kernelKindName(k);
  }
}

// The model operator and operand kinds of each kernel kind.
struct OracleCase {
  NodeKind kind;
  std::uint8_t modelOp;
  bool integerOperands;  // integer constants (else doubles; if: a boolean condition)
};

// Every operator's value equals the model evaluator's on the same
// operands, bit for bit: random picks among edge values, fixed seed.
TEST(NodeArithmeticTest, AgreesWithTheModelEvaluator) {
  // Pairs each kernel kind with the model operator that must agree with it. The flag chooses
  // between integer and double constants for the operands.
  const OracleCase ops[] = {
      {kind::kAbs, op::kAbs, false},           {kind::kDistance, op::kDist, false},
      {kind::kDoubleDivide, op::kDiv, false},  {kind::kDoubleRound, op::kRound, false},
      {kind::kDoubleFloor, op::kFloor, false}, {kind::kDoubleCeil, op::kCeil, false},
      {kind::kModulo, op::kMod, true},         {kind::kNot, op::kNot, true},
      {kind::kIf, op::kIf, false},
  };
  // Values next to a rounding boundary sit beside plain ones, because the kernel and the model
  // must apply the same tolerance. Both zeros are present, so division by 0 and by -0.0 is
  // compared as well; the integers include 0 as a divisor for modulo.
  const double doubles[] = {-3.5, -2.5, -1, -0.0, 0, 0.0000005, 0.5, 2.4999995, 2.5, 2.9999995, 3.0000005, 7, 1e6};
  const std::int64_t integers[] = {-7, -3, -1, 0, 1, 2, 3, 5, 7};
  // The generator's sequence is fixed by the standard and the picks use a plain remainder, so the
  // same 600 instances come up on every platform.
  std::mt19937 rng(105);
  for (int round = 0; round < 600; ++round) {
    const OracleCase& c = ops[rng() % std::size(ops)];
    double v[3];
    EvaluationTestModel m;
    std::vector<std::uint32_t> operands;
    for (std::uint32_t i = 0; i < arityOf(c.kind); ++i) {
      // The operand of not and the condition of if are restricted to 0 and 1 and passed to the
      // model as integers, whatever the flag says.
      if (c.kind == kind::kNot || (c.kind == kind::kIf && i == 0)) {
        v[i] = static_cast<double>(rng() % 2);
        operands.push_back(m.integer(static_cast<std::int64_t>(v[i])));
      } else if (c.integerOperands) {
        const std::int64_t n = integers[rng() % std::size(integers)];
        v[i] = static_cast<double>(n);
        operands.push_back(m.integer(n));
      } else {
        v[i] = doubles[rng() % std::size(doubles)];
        operands.push_back(m.real(v[i]));
      }
    }
    const std::uint32_t e = m.node(c.modelOp, operands);
    BSolution& s = m.close();
    const bool doubleResult = m.model.type(e) == ExprType::Double;
    // The model keeps integer results as int64 while the kernel holds doubles, so an integer
    // result is converted before the bits are compared.
    const double expected = doubleResult ? s.doubleValue(e) : int64ToDouble(s.intValue(e));

    // Entries of v past the arity were never written, so 0 is passed for them instead of reading
    // them.
    ValueKernel t(c.kind, v[0], arityOf(c.kind) > 1 ? v[1] : 0, arityOf(c.kind) > 2 ? v[2] : 0);
    const double got = t.dag.value(3);
    std::string instance = std::string(kernelKindName(c.kind)) + "(";
    for (std::uint32_t i = 0; i < arityOf(c.kind); ++i) instance += (i ? ", " : "") + show(v[i]);
    EXPECT_TRUE(sameBits(got, expected)) << instance << "): kernel " << show(got) << ", model " << show(expected);
  }
}

using test::Finder;
using test::ProbeChild;

// Integer children in [0, 9] (child 0 boolean for if); from the state
// 12345 the first draw gives the bit 0 and the state 87628868.
TEST(NodeArithmeticTest, FindersAskTheChildThatMovesTheValue) {
  constexpr std::uint32_t kSeed = 12345;
  constexpr std::uint32_t kAfterOneDraw = 87628868;
  // A finder must ask for the move of a child that pushes the value the wanted way: abs of -3
  // decreases by raising the child, and a quotient with divisor -2 increases by lowering the
  // numerator. For if with 1, 4, 2, both lowering the branch and switching to 2 would help, so a
  // bit is drawn and 0 flips the condition. With 1, 4, 7, switching would raise the value, so only
  // the branch is asked and nothing is drawn.
  const struct {
    NodeKind kind;
    double x, y, z;
    Finder finder;
    const char* expected;  // "" when the finder returns false
    // Rows that leave this out require that no random number was drawn.
    std::uint32_t expectedState = kSeed;
  } cases[] = {
      {kind::kAbs, 0, 0, 0, Finder::Decreasing, ""},
      {kind::kAbs, 3, 0, 0, Finder::Decreasing, "dec 0"},
      {kind::kAbs, -3, 0, 0, Finder::Decreasing, "inc 0"},
      {kind::kAbs, -3, 0, 0, Finder::Increasing, "dec 0"},
      {kind::kNot, 0, 0, 0, Finder::Decreasing, "inc 0"},  // value 1: raise the child
      {kind::kNot, 0, 0, 0, Finder::Increasing, ""},
      {kind::kNot, 4, 0, 0, Finder::Changing, "chg 0"},
      {kind::kDoubleRound, 4, 0, 0, Finder::Increasing, "inc 0"},
      {kind::kDoubleFloor, 4, 0, 0, Finder::Changing, "chg 0"},
      {kind::kDoubleCeil, 4, 0, 0, Finder::Decreasing, "dec 0"},
      {kind::kDistance, 4, 4, 0, Finder::Decreasing, ""},
      {kind::kDistance, 4, 9, 0, Finder::Decreasing, "inc 0", kAfterOneDraw},  // close: raise c1 - c2
      {kind::kDistance, 2, 5, 0, Finder::Increasing, "inc 1", kAfterOneDraw},  // widen: lower c1 - c2
      {kind::kModulo, 0, 3, 0, Finder::Decreasing, "dec 0"},
      {kind::kModulo, 0, -3, 0, Finder::Decreasing, "inc 0"},
      {kind::kModulo, 0, 3, 0, Finder::Changing, "chg 0"},
      {kind::kModulo, kNaN, 3, 0, Finder::Increasing, ""},
      {kind::kDoubleDivide, 0, 2, 0, Finder::Increasing, "inc 0"},
      {kind::kDoubleDivide, 0, -2, 0, Finder::Increasing, "dec 0"},
      {kind::kDoubleDivide, 0, 0, 0, Finder::Changing, "chg 1"},  // NaN value, defined numerator
      {kind::kIf, 1, 4, 7, Finder::Decreasing, "dec 1"},          // switching would raise it
      {kind::kIf, 1, 0, 7, Finder::Decreasing, ""},               // selected branch at its bound
      {kind::kIf, 1, 4, 2, Finder::Decreasing, "dec 0", kAfterOneDraw},  // bit 0: flip the condition
      {kind::kIf, 1, 4, 7, Finder::Changing, "chg 0", kAfterOneDraw},
      {kind::kIf, kNaN, 4, 7, Finder::Changing, "chg 0"},
      {kind::kIf, kNaN, 4, 7, Finder::Increasing, ""},
  };
  for (const auto& c : cases) {
    const bool isIf = c.kind == kind::kIf;
    // The condition of if needs a boolean child with bounds 0 and 1. The bounds matter for the
    // branches too: in the row 1, 0, 7 the selected branch cannot go below 0.
    const KernelDag k = makeKernel({{isIf ? kind::kBoolean : kind::kInteger, isIf ? kBool : kInt, 0, isIf ? 1.0 : 9.0},
                                    {kind::kInteger, kInt, 0, 9},
                                    {kind::kInteger, kInt, 0, 9},
                                    {c.kind, valueTypeOf(c.kind), -kInf, kInf, ValueKernel::prefix(arityOf(c.kind))}});
    Dag dag(k);
    std::string log;
    // The three probes write to one log, so a second question, or one put to the wrong child,
    // shows in the text. The values set below can lie outside the bounds, as -3 does for abs.
    for (NodeIndex i = 0; i < 3; ++i) dag.emplaceHandler<ProbeChild>(i, log);
    Node& h = emplaceOperator(dag, 3, c.kind);
    dag.values(0) = ValuePair{c.x, c.x};
    dag.values(1) = ValuePair{c.y, c.y};
    dag.values(2) = ValuePair{c.z, c.z};
    h.init(dag, 3);
    std::uint32_t state = kSeed;
    // No node has index 99, so a finder that returns true without writing its decision is caught.
    NodeIndex decision = 99;
    bool found = false;
    switch (c.finder) {
      case Finder::Decreasing: found = h.findDecreasingDecision(dag, state, decision, 3); break;
      case Finder::Increasing: found = h.findIncreasingDecision(dag, state, decision, 3); break;
      case Finder::Changing: found = h.findChangingDecision(dag, state, decision, 3); break;
    }
    const std::string what =
        std::string(kernelKindName(c.kind)) + "(" + show(c.x) + ", " + show(c.y) + ", " + show(c.z) + ")";
    EXPECT_EQ(log, c.expected) << what;
    // The result must agree with the log: an empty log means that no child was asked and the
    // finder gave up with false.
    EXPECT_EQ(found, *c.expected != 0) << what;
    EXPECT_EQ(state, c.expectedState) << what;
    if (found) {
      // The log ends with the index of the child asked, which is a single digit here, and that
      // child must be the decision returned.
      EXPECT_EQ(decision, static_cast<NodeIndex>(log.back() - '0')) << what;
    }
  }
}

}  // namespace
}  // namespace vorlan
