/*
 * Checks the n-ary handler from several sides: the value it folds, the errors it raises for
 * ill-formed children, its heap use, and the child it picks when asked to move its value. Two
 * fixtures build a small kernel row by row, children first and the node under test last, then
 * store coefficients and child values and call init. NaryKernel serves the value tests;
 * ProbedKernel has children that log the requests they get and serves the search tests. Values are
 * compared by their bits, so the sign of zero counts. Search tests also compare the random state,
 * which tells how many draws were made.
 */
#include "localsearch/kernel/scalar/NodeNaryReference.h"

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
namespace node_nary_reference_test {

using testing_kernel::makeKernel;
using testing_kernel::NodeRow;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// These three kinds take boolean children whatever type the node itself is given; both fixtures
// choose their child rows by this test.
bool isLogic(NodeKind k) { return k == kind::kAnd || k == kind::kOr || k == kind::kXor; }

// Gives every node an empty coefficient row except `node`, which gets
// `row`.
void setCoefficients(KernelDag& k, NodeIndex node, const std::vector<double>& row) {
  // Row i of the coefficients lies between coefficientStart[i] and coefficientStart[i + 1].
  // Offsets stay 0 up to and including `node` and equal row.size() after it, which leaves just
  // that row non-empty: 3 nodes, node 2 and 2 coefficients give 0, 0, 0, 2. The table is sized
  // from nbNodes, so call this after the last row has been appended.
  k.coefficients = row;
  k.coefficientStart.assign(k.nbNodes + 1, 0);
  for (NodeIndex i = node + 1; i <= k.nbNodes; ++i) k.coefficientStart[i] = static_cast<std::uint32_t>(row.size());
}

// The n-ary node (last) over children 0 .. n-1 holding `values`.
struct NaryKernel {
  // Coefficients and child values have to be in place before init, because init computes the
  // node's value from them and the tests read it straight afterwards. Committed and tentative
  // child values are set equal, so the node starts without a pending change.
  NaryKernel(NodeKind k, std::uint8_t type, double constant, const std::vector<double>& values,
             const std::vector<double>& coefficients = {})
      : kernel(build(k, type, constant, values.size())), dag(kernel) {
    setCoefficients(kernel, node(), coefficients);
    Node& h = dag.emplaceHandler<NodeNaryReference>(node());
    for (NodeIndex i = 0; i < values.size(); ++i) dag.values(i) = ValuePair{values[i], values[i]};
    h.init(dag, node());
  }
  // Returns a kernel of n leaf rows followed by the node row. With n = 2 the children are 0 and 1
  // and the node is 2. Bounds are infinite throughout, so they never restrict a value here.
  static KernelDag build(NodeKind k, std::uint8_t type, double constant, std::size_t n) {
    KernelDag d = makeKernel({});
    const std::uint8_t childType = isLogic(k) ? kBool : type;
    std::vector<NodeIndex> children;
    for (NodeIndex i = 0; i < n; ++i) {
      appendRow(d, {childType == kFloat ? kind::kFloat : childType == kBool ? kind::kBoolean : kind::kInteger,
                    childType, -kInf, kInf});
      children.push_back(i);
    }
    // The node goes last: its child indices then refer to rows that already exist, and node() can
    // find it as the last row.
    appendRow(d, {k, type, -kInf, kInf, children, constant});
    return d;
  }
  // Appends one node by pushing to the parallel arrays, which must all grow together, since a
  // node's index is its position in each of them. Children have to be appended before a node that
  // names them. The other tests reuse this to build kernels of their own.
  static void appendRow(KernelDag& d, const NodeRow& row) {
    d.kind.push_back(row.kind);
    d.valueType.push_back(row.valueType);
    d.valueClass.push_back(static_cast<std::uint8_t>(nodeValueTypeOf(row.kind)));
    d.minBound.push_back(row.lo);
    d.maxBound.push_back(row.hi);
    // The extra slot is an integer, so the constant travels as its bit pattern; infinities, NaN
    // and -0 survive this unchanged, where a numeric cast would lose them.
    d.extra.push_back(std::bit_cast<std::uint64_t>(row.constant));
    d.constraintIndex.push_back(-1);
    d.children.insert(d.children.end(), row.children.begin(), row.children.end());
    // Stores the end offset of this row's children, so the insert above must come first. Two
    // leaves and a node over both push 0, 0 and 2.
    d.childStart.push_back(static_cast<std::uint32_t>(d.children.size()));
    ++d.nbNodes;
    // Sized from the count just incremented; the new entry is value-initialized, so the node is
    // not failable.
    d.failable.resize(d.nbNodes);
    d.indexFormerDecisions();
  }
  NodeIndex node() const { return kernel.nbNodes - 1; }
  double value() const { return dag.value(node()); }

  // Declared before `dag` because members are initialized in declaration order and dag is
  // constructed from the finished kernel. Swapping the two would hand Dag an unbuilt one.
  KernelDag kernel;
  Dag dag;
};

// Prints 17 significant digits, enough to tell any two different finite doubles apart, so a
// failure in the last bit is visible in the message.
std::string show(double x) {
  std::ostringstream os;
  os.precision(17);
  os << x;
  return os.str();
}

// Stricter than == for zeros, since -0 and +0 differ here, and looser for NaN, since two NaNs
// match whatever their payload or sign.
bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Runs each kind once through init and checks the folded value. In the compensated sum, 1e16 + 1
// rounds back to 1e16, so plain left-to-right addition would end at 0 instead of 1. The integer
// product 4e18 * 3 = 1.2e19 is beyond the 64-bit integer range and becomes infinity. NaN wins over
// a deciding operand: 0 times NaN and false and NaN both give NaN, so the fold may not stop early.
TEST(NodeNaryReferenceTest, Values) {
  const struct {
    const char* what;
    NodeKind kind;
    std::uint8_t type;
    // Takes part in the fold as one more operand of sums, products, extremes and xor: 10 + 3 + 5 +
    // 7 = 25, and xor of constant 1 with a false child is 1. Infinity is neutral for min,
    // -infinity for max.
    double constant;
    std::vector<double> values;
    // Empty means unweighted, also for scalar_min. With {-2, 1} over {3, 1} the products are -6
    // and 1, so the weighted minimum is -6.
    std::vector<double> coefficients;
    double expected;
  } cases[] = {
      {"int sum with constant", kind::kSum, kInt, 10, {3, 5, 7}, {}, 25},
      {"int sum, NaN child", kind::kSum, kInt, 0, {3, kNaN}, {}, kNaN},
      {"double sum is compensated", kind::kSum, kFloat, 0, {1e16, 1, -1e16}, {}, 1},
      {"double sum of opposite infinities", kind::kSum, kFloat, 0, {kInf, -kInf}, {}, kNaN},
      {"int scalar_sum", kind::kScalarSum, kInt, 1, {3, 5}, {2, -1}, 2},
      {"double scalar_sum, 0 * inf", kind::kScalarSum, kFloat, 0, {kInf, 1}, {0, 1}, kNaN},
      {"int product saturates", kind::kProduct, kInt, 1, {4e18, 3}, {}, kInf},
      {"int product, NaN child", kind::kProduct, kInt, 1, {0, kNaN}, {}, kNaN},
      {"double product, 0 * inf", kind::kProduct, kFloat, 1, {0, kInf}, {}, kNaN},
      {"double product with constant", kind::kProduct, kFloat, 2, {1.5, -2}, {}, -6},
      {"min over -0 and +0", kind::kMin, kFloat, kInf, {0.0, -0.0}, {}, -0.0},
      {"max over -0 and +0", kind::kMax, kFloat, -kInf, {-0.0, 0.0}, {}, 0.0},
      {"min with constant", kind::kMin, kInt, 2, {3, 5}, {}, 2},
      {"max, NaN child", kind::kMax, kInt, -kInf, {3, kNaN}, {}, kNaN},
      {"and", kind::kAnd, kBool, 0, {1, 0, 1}, {}, 0},
      {"and, NaN after a false child", kind::kAnd, kBool, 0, {0, kNaN}, {}, kNaN},
      {"or", kind::kOr, kBool, 0, {0, 1}, {}, 1},
      {"or of falses", kind::kOr, kBool, 0, {0, 0}, {}, 0},
      {"xor of two trues", kind::kXor, kBool, 0, {1, 0, 1}, {}, 0},
      {"xor, the constant counts", kind::kXor, kBool, 1, {0}, {}, 1},
      {"xor, odd", kind::kXor, kBool, 0, {1, 1, 1}, {}, 1},
      {"xor, NaN child", kind::kXor, kBool, 0, {1, kNaN}, {}, kNaN},
      {"xor, NaN constant", kind::kXor, kBool, kNaN, {1}, {}, kNaN},
      {"scalar_min weighs its children", kind::kScalarMin, kInt, kInf, {3, 1}, {-2, 1}, -6},
      {"scalar_min with a constant below", kind::kScalarMin, kFloat, -7.5, {3, 1}, {-2, 1}, -7.5},
      {"scalar_min without coefficients", kind::kScalarMin, kInt, kInf, {3, 1}, {}, 1},
      {"scalar_min, NaN child", kind::kScalarMin, kInt, kInf, {kNaN, 1}, {1, 1}, kNaN},
      {"scalar_max weighs its children", kind::kScalarMax, kInt, -kInf, {3, 1}, {-2, 4}, 4},
      {"scalar_max, fractional coefficients", kind::kScalarMax, kFloat, -kInf, {3, 1}, {0.5, 0.25}, 1.5},
      {"scalar_max with a constant above", kind::kScalarMax, kInt, 5, {1, 1}, {2, 3}, 5},
      {"scalar_max, 0 * inf", kind::kScalarMax, kFloat, -kInf, {kInf, 1}, {0, 1}, kNaN},
      {"scalar_max, -1 * +0 is -0", kind::kScalarMax, kFloat, -kInf, {0.0}, {-1}, -0.0},
      {"scalar_max over -0 and +0", kind::kScalarMax, kFloat, -kInf, {0.0, 0.0}, {-1, 1}, 0.0},
      {"scalar_min over -0 and +0", kind::kScalarMin, kFloat, kInf, {0.0, 0.0}, {1, -1}, -0.0},
  };
  for (const auto& c : cases) {
    NaryKernel t(c.kind, c.type, c.constant, c.values, c.coefficients);
    EXPECT_TRUE(sameBits(t.value(), c.expected)) << c.what << ": " << show(t.value());
  }
}

// Calls checkChildren directly, without init, and compares the whole message. Child numbers start
// at 0, and a child is reported after those before it have passed: an integer sum over an integer
// and a float names child #1. Some texts differ between the integer and the double node of the
// same kind, which is why kinds appear with both types.
TEST(NodeNaryReferenceTest, ChildChecks) {
  const struct {
    NodeKind kind;
    std::uint8_t type;
    std::vector<NodeRow> children;
    std::vector<double> coefficients;
    const char* message;
  } cases[] = {
      {kind::kSum, kInt, {}, {}, "Node sum [bounds: -inf, inf] must contain at least one child."},
      {kind::kScalarSum, kInt, {{kind::kInteger, kInt, 0, 1}}, {1, 2},
       "Node scalar_sum [bounds: -inf, inf] must have the same number of children and coefficients"},
      {kind::kScalarSum, kFloat, {{kind::kFloat, kFloat, 0, 1}}, {1, 2},
       "Node scalar_sum [bounds: -inf, inf] must have the same number of children and coefficients plus a "
       "constant"},
      {kind::kSum, kInt, {{kind::kInteger, kInt, 0, 1}, {kind::kFloat, kFloat, 0, 1}}, {},
       "Child #1 of sum [bounds: -inf, inf] must have an integer domain."},
      {kind::kSum, kFloat, {{kind::kList, kInt, 0, 0}}, {},
       "Child #0 of sum [bounds: -inf, inf] must have an integer or a double domain."},
      {kind::kMax, kFloat, {{kind::kFloat, kFloat, 0, 1}, {kind::kList, kInt, 0, 0}}, {},
       "Child #1 of max [bounds: -inf, inf] must have an integer or double domain."},
      {kind::kAnd, kBool, {{kind::kInteger, kInt, 0, 1}}, {},
       "Child #0 of and [bounds: -inf, inf] must have a boolean domain."},
      {kind::kProduct, kInt, {{kind::kFloat, kFloat, 0, 1}}, {},
       "Child #0 of product [bounds: -inf, inf] must have an integer domain."},
      {kind::kProduct, kFloat, {{kind::kList, kInt, 0, 0}}, {},
       "Child #0 of product [bounds: -inf, inf] must have an integer or double domain."},
      {kind::kXor, kBool, {{kind::kBoolean, kBool, 0, 1}, {kind::kInteger, kInt, 0, 1}}, {},
       "Child #1 of xor [bounds: -inf, inf] must have a boolean domain."},
      {kind::kXor, kBool, {}, {}, "Node xor [bounds: -inf, inf] must contain at least one child."},
      {kind::kScalarMin, kFloat, {{kind::kFloat, kFloat, 0, 1}}, {1, 2},
       "Node scalar_min [bounds: -inf, inf] must have the same number of children and coefficients"},
      {kind::kScalarMax, kInt, {{kind::kInteger, kInt, 0, 1}, {kind::kList, kInt, 0, 0}}, {1, 2},
       "Child #1 of scalar_max [bounds: -inf, inf] must have an integer or double domain."},
      {kind::kMin, kInt, {{kind::kInteger, kInt, 0, 1}}, {1, 2},
       "Node min [bounds: -inf, inf] must have the same number of children and coefficients"},
      {kind::kSum, kFloat, {{kind::kFloat, kFloat, 0, 1}}, {1, 2},
       "Node sum [bounds: -inf, inf] must have the same number of children and coefficients plus a constant"},
  };
  for (const auto& c : cases) {
    KernelDag k = makeKernel({});
    std::vector<NodeIndex> children;
    for (const NodeRow& row : c.children) {
      // The row about to be appended gets the current node count as its index, so this has to run
      // before appendRow.
      children.push_back(k.nbNodes);
      NaryKernel::appendRow(k, row);
    }
    // Infinite bounds here are what the expected texts show as [bounds: -inf, inf].
    NaryKernel::appendRow(k, {c.kind, c.type, -kInf, kInf, children});
    const NodeIndex node = k.nbNodes - 1;
    setCoefficients(k, node, c.coefficients);
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeNaryReference>(node);
    try {
      h.checkChildren(dag, node);
      // Reached when checkChildren accepts the children. The failure is recorded and the loop goes
      // on to the next case.
      ADD_FAILURE() << c.message << ": no error";
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Counts heap allocations over one evaluate and commit for the ten kinds, under an integer and a
// float type. For and, or, xor the type applies to the node row while the children stay boolean.
TEST(NodeNaryReferenceTest, EvaluationAllocatesNothing) {
  for (NodeKind k : {kind::kSum, kind::kScalarSum, kind::kProduct, kind::kMin, kind::kMax, kind::kScalarMin,
                     kind::kScalarMax, kind::kAnd, kind::kOr, kind::kXor}) {
    for (std::uint8_t type : {kInt, kFloat}) {
      const bool weighted = k == kind::kScalarSum || k == kind::kScalarMin || k == kind::kScalarMax;
      // Two coefficients match the two children below; the unweighted kinds get an empty row.
      const std::vector<double> coefficients = weighted ? std::vector<double>{2, 3} : std::vector<double>{};
      NaryKernel t(k, type, 1, {1, 0}, coefficients);
      Node& h = t.dag.handler(t.node());
      // Read after the fixture is built, so allocations made by setup and init do not count.
      const std::uint64_t before = testing_alloc::allocationCount();
      // Changes the second child's tentative value from 0 to 1 and leaves its committed value at
      // 0, so evaluate has a real change to work on.
      t.dag.values(1).tValue = 1;
      h.evaluate(t.dag, t.node());
      h.commit(t.dag, t.node());
      EXPECT_EQ(testing_alloc::allocationCount(), before) << kernelKindName(k);
    }
  }
}

// Each fold equals the model evaluator's over the same operands, bit for
// bit: random operand counts and values, fixed seed.
TEST(NodeNaryReferenceTest, AgreesWithTheModelEvaluator) {
  const struct {
    NodeKind kind;
    // The model's operator code for the same function; the two enumerations are separate, so each
    // row pairs them by hand.
    std::uint8_t modelOp;
    std::uint8_t type;
    double constant;  // the neutral constant: the model has none
  } ops[] = {
      {kind::kSum, op::kSum, kInt, 0},          {kind::kSum, op::kSum, kFloat, 0},
      {kind::kProduct, op::kProd, kInt, 1},     {kind::kProduct, op::kProd, kFloat, 1},
      {kind::kMin, op::kMin, kInt, kInf},       {kind::kMin, op::kMin, kFloat, kInf},
      {kind::kMax, op::kMax, kInt, -kInf},      {kind::kMax, op::kMax, kFloat, -kInf},
      {kind::kAnd, op::kAnd, kBool, 0},         {kind::kOr, op::kOr, kBool, 0},
      {kind::kXor, op::kXor, kBool, 0},
  };
  // Chosen so that rounding and order matter: 0.1, 0.2 and 0.3 have no exact binary form, and 1e16
  // with -1e16 cancels and can swallow small terms.
  const double doubles[] = {-3.5, -0.0, 0.0, 0.1, 0.2, 0.3, 1e16, -1e16, 2.5, 7};
  std::mt19937 rng(18);
  for (int round = 0; round < 500; ++round) {
    const auto& c = ops[rng() % std::size(ops)];
    // Between 1 and 5 operands; none would be rejected as a node without children.
    const std::size_t n = 1 + rng() % 5;
    std::vector<double> values;
    EvaluationTestModel m;
    std::vector<std::uint32_t> operands;
    for (std::size_t i = 0; i < n; ++i) {
      if (c.type == kFloat) {
        double v = doubles[rng() % std::size(doubles)];
        // Between -0 and +0 the evaluator's min and max keep the first
        // operand, the kernel's order -0 below +0 (its own table above):
        // the extremes draw no negative zero.
        if ((c.kind == kind::kMin || c.kind == kind::kMax) && v == 0) v = 0.0;
        values.push_back(v);
        operands.push_back(m.real(values.back()));
      } else {
        // Booleans are 0 or 1 and integers run from -5 to 5. The cast to a signed type comes
        // before the subtraction, since 3 - 5 on the generator's unsigned result would wrap to a
        // huge number.
        const std::int64_t v = c.type == kBool ? static_cast<std::int64_t>(rng() % 2)
                                               : static_cast<std::int64_t>(rng() % 11) - 5;
        // The kernel holds integers and booleans as doubles too, so the same operand goes in here
        // as a double and into the model as an integer.
        values.push_back(static_cast<double>(v));
        operands.push_back(m.integer(v));
      }
    }
    const std::uint32_t e = m.node(c.modelOp, operands);
    BSolution& s = m.close();
    // The type the model derived for the expression picks the getter, rather than c.type; an
    // integer result is converted to be comparable with the kernel's double.
    const double expected = m.model.type(e) == ExprType::Double ? s.doubleValue(e) : int64ToDouble(s.intValue(e));
    NaryKernel t(c.kind, c.type, c.constant, values);
    // Spells out the operands for the failure message; the closing parenthesis is added where it
    // is printed.
    std::string instance = std::string(kernelKindName(c.kind)) + (c.type == kFloat ? " double(" : "(");
    for (std::size_t i = 0; i < n; ++i) instance += (i ? ", " : "") + show(values[i]);
    EXPECT_TRUE(sameBits(t.value(), expected))
        << instance << "): kernel " << show(t.value()) << ", model " << show(expected);
  }
}

// The n-ary node (last) over probe children 0 .. n-1: integer children in
// [lo, hi] (booleans in [0, 1] under and, or, xor) whose committed values
// are `values`; the node has the bounds [nodeLo, nodeHi].
struct ProbeSpec {
  NodeKind kind;
  // Type of the node alone. The children stay integer (or boolean), so a double sum here folds
  // integer children.
  std::uint8_t type;
  double constant;
  std::vector<double> values;
  std::vector<double> coefficients = {};
  // Child bounds decide who can move: with the defaults 0 and 9, a child at 9 cannot rise and one
  // at 0 cannot fall. They are ignored under and, or, xor.
  double lo = 0;
  double hi = 9;
  double nodeLo = -kInf;
  double nodeHi = kInf;
};

// Like NaryKernel, but the children are probes sharing one log, so a test can read which child was
// asked and in which direction.
struct ProbedKernel {
  explicit ProbedKernel(const ProbeSpec& spec) : kernel(build(spec)), dag(kernel) {
    setCoefficients(kernel, node(), spec.coefficients);
    for (NodeIndex i = 0; i < spec.values.size(); ++i) {
      // Probes and their values must exist before the node's init, which reads the values to set
      // up its own state.
      dag.emplaceHandler<test::ProbeChild>(i, log);
      dag.values(i) = ValuePair{spec.values[i], spec.values[i]};
    }
    handler = &dag.emplaceHandler<NodeNaryReference>(node());
    handler->init(dag, node());
  }
  static KernelDag build(const ProbeSpec& spec) {
    KernelDag d = makeKernel({});
    const bool logic = isLogic(spec.kind);
    std::vector<NodeIndex> children;
    for (NodeIndex i = 0; i < spec.values.size(); ++i) {
      NaryKernel::appendRow(d, {logic ? kind::kBoolean : kind::kInteger, logic ? kBool : kInt, logic ? 0 : spec.lo,
                                logic ? 1 : spec.hi});
      children.push_back(i);
    }
    NaryKernel::appendRow(d, {spec.kind, spec.type, spec.nodeLo, spec.nodeHi, children, spec.constant});
    return d;
  }
  NodeIndex node() const { return kernel.nbNodes - 1; }

  // Declared first and so destroyed last: the probes inside `dag` are given this string and must
  // not outlive it.
  std::string log;
  KernelDag kernel;
  Dag dag;
  Node* handler = nullptr;
};

std::string describe(const ProbeSpec& spec) {
  std::string text = std::string(kernelKindName(spec.kind)) + "(";
  for (std::size_t i = 0; i < spec.values.size(); ++i) text += (i ? ", " : "") + show(spec.values[i]);
  return text + ")";
}

// Random states: from 12345 one step gives 87628868 and a second 71072467
// (both draw rank 0 among 2 or 3 and the direction bit 0); from 1000 one
// step gives 2678429223 (rank 1 among 2 or 3).
constexpr std::uint32_t kSeed = 12345;
// The states serve to count draws: ending at kSeed means none, at kOneStep one, at kTwoSteps two.
constexpr std::uint32_t kOneStep = 87628868;
constexpr std::uint32_t kTwoSteps = 71072467;
constexpr std::uint32_t kHighSeed = 1000;
constexpr std::uint32_t kHighOneStep = 2678429223u;

// Asks the node for a decision that raises, lowers or changes its value and checks the child
// asked, the direction and the draws. In a sum over {3, 9, 0} with upper bound 9, children 0 and 2
// can rise, so rank 1 asks child 2. In scalar_max over {1, 3} with coefficients {-2, 1} and bounds
// [-5, 3], child 1 is at its top, while child 0 lowered to -5 would give 10, above the current 3;
// it is the sole candidate and is asked without a draw.
TEST(NodeNaryReferenceTest, FindersAskTheChildThatMovesTheValue) {
  using test::Finder;
  const struct {
    const char* what;
    ProbeSpec spec;
    Finder finder;
    std::uint32_t seed;
    const char* expected;  // "" when the finder returns false
    // A change through a random child costs two draws, one for the child and one for the
    // direction. A lone candidate costs none, and a refusal leaves the state as it was.
    std::uint32_t expectedState;
  } cases[] = {
      {"sum: a child below its upper bound", {kind::kSum, kInt, 0, {3, 9, 0}}, Finder::Increasing, kSeed, "inc 0",
       kOneStep},
      {"sum: the second candidate", {kind::kSum, kInt, 0, {3, 9, 0}}, Finder::Increasing, kHighSeed, "inc 2",
       kHighOneStep},
      {"sum: one candidate, no draw", {kind::kSum, kInt, 0, {9, 9, 3}}, Finder::Increasing, kSeed, "inc 2", kSeed},
      {"sum: every child at its upper bound", {kind::kSum, kInt, 0, {9, 9}}, Finder::Increasing, kSeed, "", kSeed},
      {"sum: NaN value", {kind::kSum, kInt, 0, {kNaN, 1}}, Finder::Decreasing, kSeed, "", kSeed},
      {"scalar_sum: a negative coefficient lowers its child",
       {kind::kScalarSum, kInt, 0, {1, 4}, {2, -3}}, Finder::Increasing, kHighSeed, "dec 1", kHighOneStep},
      {"scalar_sum: a zero coefficient is no candidate",
       {kind::kScalarSum, kInt, 0, {3, 9}, {0, 1}}, Finder::Increasing, kSeed, "", kSeed},
      {"scalar_sum: the only candidate", {kind::kScalarSum, kInt, 0, {3, 9}, {0, 1}}, Finder::Decreasing, kSeed,
       "dec 1", kSeed},
      {"sum: change through a random child", {kind::kSum, kInt, 0, {3, 4}}, Finder::Changing, kSeed, "inc 0",
       kTwoSteps},
      {"double sum: a candidate child", {kind::kSum, kFloat, 0, {3, 0}}, Finder::Decreasing, kSeed, "dec 0", kSeed},
      {"and: raise its false child", {kind::kAnd, kBool, 0, {1, 0, 1}}, Finder::Increasing, kSeed, "inc 1", kSeed},
      {"and: already 0", {kind::kAnd, kBool, 0, {1, 0, 1}}, Finder::Decreasing, kSeed, "", kSeed},
      {"and: lower a random child", {kind::kAnd, kBool, 0, {1, 1, 1}}, Finder::Decreasing, kHighSeed, "dec 1",
       kHighOneStep},
      {"and: already 1", {kind::kAnd, kBool, 0, {1, 1, 1}}, Finder::Increasing, kSeed, "", kSeed},
      {"or at 1: change lowers a true child", {kind::kOr, kBool, 0, {1, 0, 1}}, Finder::Changing, kHighSeed, "dec 2",
       kHighOneStep},
      {"or at 0: change raises a child", {kind::kOr, kBool, 0, {0, 0}}, Finder::Changing, kSeed, "inc 0", kOneStep},
      {"or at NaN: change through a random child", {kind::kOr, kBool, 0, {0, kNaN}}, Finder::Changing, kSeed,
       "inc 0", kTwoSteps},
      {"or at NaN", {kind::kOr, kBool, 0, {0, kNaN}}, Finder::Increasing, kSeed, "", kSeed},
      {"xor at 1: a random child, lowered at its bound", {kind::kXor, kBool, 0, {1, 0}}, Finder::Decreasing, kSeed,
       "dec 0", kTwoSteps},
      {"xor already 1", {kind::kXor, kBool, 0, {1, 0}}, Finder::Increasing, kSeed, "", kSeed},
      {"xor already 0", {kind::kXor, kBool, 0, {1, 1}}, Finder::Decreasing, kSeed, "", kSeed},
      {"product: a random child", {kind::kProduct, kInt, 1, {2, 3}}, Finder::Increasing, kSeed, "inc 0", kTwoSteps},
      {"product at NaN", {kind::kProduct, kInt, 1, {kNaN, 3}}, Finder::Decreasing, kSeed, "", kSeed},
      {"product at NaN: change still asks a child", {kind::kProduct, kInt, 1, {kNaN, 3}}, Finder::Changing, kSeed,
       "inc 0", kTwoSteps},
      {"min: raise a support", {kind::kMin, kInt, kInf, {3, 1, 1}}, Finder::Increasing, kSeed, "inc 1", kOneStep},
      {"min: lower an improvement candidate", {kind::kMin, kInt, kInf, {3, 1, 1}}, Finder::Decreasing, kHighSeed,
       "dec 1", kHighOneStep},
      {"min attained by its constant has no support", {kind::kMin, kInt, 0, {3, 1}}, Finder::Increasing, kSeed, "",
       kSeed},
      {"min at its lower bound cannot fall", {kind::kMin, kInt, kInf, {3, 1}, {}, 0, 9, 1, 9}, Finder::Decreasing,
       kSeed, "", kSeed},
      {"min at its lower bound: coin, then rise", {kind::kMin, kInt, kInf, {3, 1}, {}, 0, 9, 1, 9}, Finder::Changing,
       kSeed, "inc 1", kOneStep},
      {"max at its upper bound: coin, then fall", {kind::kMax, kInt, -kInf, {5, 2}, {}, 0, 9, 0, 5},
       Finder::Changing, kSeed, "dec 0", kOneStep},
      {"max inside its bounds", {kind::kMax, kInt, -kInf, {5, 2}}, Finder::Changing, kSeed, "", kSeed},
      {"min with fixed bounds", {kind::kMin, kInt, kInf, {2}, {}, 0, 9, 2, 2}, Finder::Changing, kSeed, "", kSeed},
      {"min at NaN", {kind::kMin, kInt, kInf, {kNaN, 2}}, Finder::Changing, kSeed, "", kSeed},
      {"float min close to its upper bound", {kind::kMin, kFloat, kInf, {1.0000001}, {}, 0, 9, -kInf, 1.0000005},
       Finder::Changing, kSeed, "dec 0", kOneStep},
      {"scalar_max: a negative coefficient lowers its child",
       {kind::kScalarMax, kInt, -kInf, {1, 3}, {-2, 1}, -5, 3}, Finder::Increasing, kSeed, "dec 0", kSeed},
      {"scalar_min: a zero coefficient keeps the direction",
       {kind::kScalarMin, kInt, kInf, {4, 3}, {0, 1}, -5, 9}, Finder::Increasing, kSeed, "inc 0", kSeed},
  };
  for (const auto& c : cases) {
    ProbedKernel t(c.spec);
    std::uint32_t state = c.seed;
    // An index that no child has, so a finder that reports success without setting the decision
    // fails the check below.
    NodeIndex decision = 99;
    bool found = false;
    switch (c.finder) {
      case Finder::Decreasing: found = t.handler->findDecreasingDecision(t.dag, state, decision, t.node()); break;
      case Finder::Increasing: found = t.handler->findIncreasingDecision(t.dag, state, decision, t.node()); break;
      case Finder::Changing: found = t.handler->findChangingDecision(t.dag, state, decision, t.node()); break;
    }
    const std::string what = std::string(c.what) + ": " + describe(c.spec);
    EXPECT_EQ(t.log, c.expected) << what;
    // The expected text is empty exactly when the finder should return false, so its first
    // character decides the expected result.
    EXPECT_EQ(found, *c.expected != 0) << what;
    EXPECT_EQ(state, c.expectedState) << what;
    if (found) {
      // The log ends with the index of the child asked. Reading one character works because the
      // specs have fewer than ten children.
      EXPECT_EQ(decision, static_cast<NodeIndex>(t.log.back() - '0')) << what;
    }
  }
}

// The candidate sets as the counts and, for the sums, the membership and
// rank queries report them.
TEST(NodeNaryReferenceTest, CandidateSets) {
  const struct {
    const char* what;
    ProbeSpec spec;
    // The members in position order; only their count for the kinds
    // without membership queries, whose entries are 9 placeholders.
    std::vector<std::uint32_t> increase;
    std::vector<std::uint32_t> decrease;
  } cases[] = {
      {"scalar_sum judges by the sign", {kind::kScalarSum, kInt, 7, {1, 4}, {2, -3}, 0, 5}, {0, 1}, {0, 1}},
      {"sum: children at their bounds", {kind::kSum, kInt, 0, {5, 0}, {}, 0, 5}, {1}, {0}},
      {"integer sum: a NaN child is no candidate", {kind::kSum, kInt, 0, {kNaN, 2}, {}, 0, 5}, {1}, {1}},
      {"double sum: a NaN child is both", {kind::kSum, kFloat, 0, {kNaN, 2}, {}, 0, 5}, {0, 1}, {0, 1}},
      {"scalar_sum: a zero coefficient is neither", {kind::kScalarSum, kInt, 0, {3, 1}, {0, 1}, 0, 5}, {1}, {1}},
      {"and: false children up, all down", {kind::kAnd, kBool, 0, {1, 0, 1}}, {9}, {9, 9, 9}},
      {"or: all up, true children down", {kind::kOr, kBool, 0, {1, 0, 1}}, {9, 9, 9}, {9, 9}},
      {"min: supports up, improvers down", {kind::kMin, kInt, kInf, {3, 1, 1}, {}, 0, 5}, {9, 9}, {9, 9, 9}},
      {"max: improvers up, supports down", {kind::kMax, kInt, -kInf, {3, 1, 5}, {}, 0, 5}, {}, {9}},
      {"min at its lower bound has no improvers", {kind::kMin, kInt, kInf, {3, 0}, {}, 0, 5, 0, 5}, {9}, {}},
      {"scalar_max: weighted improvers", {kind::kScalarMax, kInt, -kInf, {1, 3}, {-2, 1}, -5, 3}, {9}, {9}},
      {"xor has none", {kind::kXor, kBool, 0, {1, 0}}, {}, {}},
      {"product has none", {kind::kProduct, kInt, 1, {1, 2}}, {}, {}},
  };
  for (const auto& c : cases) {
    ProbedKernel t(c.spec);
    const std::string what = std::string(c.what) + ": " + describe(c.spec);
    const Node& h = *t.handler;
    EXPECT_EQ(h.nbIncreaseCandidates(t.dag, t.node()), c.increase.size()) << what;
    EXPECT_EQ(h.nbDecreaseCandidates(t.dag, t.node()), c.decrease.size()) << what;
    // The other kinds report counts alone, so their placeholder entries must not reach the
    // comparisons below.
    if (c.spec.kind != kind::kSum && c.spec.kind != kind::kScalarSum) continue;
    std::vector<std::uint32_t> up, down, upByRank, downByRank;
    for (std::uint32_t i = 0; i < c.spec.values.size(); ++i) {
      if (h.isIncreaseCandidate(t.dag, t.node(), i)) up.push_back(i);
      if (h.isDecreaseCandidate(t.dag, t.node(), i)) down.push_back(i);
    }
    // Ranks stay below the expected count. Comparing with the same list as the membership scan
    // requires rank k to be the k-th member in position order.
    for (std::uint32_t k = 0; k < c.increase.size(); ++k) {
      upByRank.push_back(h.increaseCandidateAt(t.dag, t.node(), k));
    }
    for (std::uint32_t k = 0; k < c.decrease.size(); ++k) {
      downByRank.push_back(h.decreaseCandidateAt(t.dag, t.node(), k));
    }
    EXPECT_EQ(up, c.increase) << what;
    EXPECT_EQ(down, c.decrease) << what;
    EXPECT_EQ(upByRank, c.increase) << what;
    EXPECT_EQ(downByRank, c.decrease) << what;
  }
}

// Checks the pick without asking a child to move. For max over {4, 1, 4} the supports are children
// 0 and 2, and rank 1 yields 2: the result is a child position, not a rank.
TEST(NodeNaryReferenceTest, RandomCandidatesDrawOnlyAmongSeveral) {
  const struct {
    const char* what;
    ProbeSpec spec;
    bool increase;
    std::uint32_t seed;
    // The child's position, or Node::kNoCandidate when the set is empty or the kind keeps none, as
    // for product.
    std::uint32_t expected;
    std::uint32_t expectedState;
  } cases[] = {
      // One step from 0 is 1013904223, rank 1 among 5.
      {"five supports", {kind::kMin, kInt, kInf, {1, 1, 1, 1, 1}}, true, 0, 1, 1013904223u},
      {"one candidate", {kind::kSum, kInt, 0, {9, 9, 3}}, true, kSeed, 2, kSeed},
      {"no candidate", {kind::kSum, kInt, 0, {9, 9}}, true, kSeed, Node::kNoCandidate, kSeed},
      {"and without false children", {kind::kAnd, kBool, 0, {1, 1, 1}}, true, kSeed, Node::kNoCandidate, kSeed},
      {"and: any child lowers it", {kind::kAnd, kBool, 0, {1, 1, 1}}, false, kHighSeed, 1, kHighOneStep},
      {"or with one child", {kind::kOr, kBool, 0, {0}}, true, kSeed, 0, kSeed},
      {"max: a random support", {kind::kMax, kInt, -kInf, {4, 1, 4}}, false, kHighSeed, 2, kHighOneStep},
      {"product offers none", {kind::kProduct, kInt, 1, {2, 3}}, true, kSeed, Node::kNoCandidate, kSeed},
  };
  for (const auto& c : cases) {
    ProbedKernel t(c.spec);
    std::uint32_t state = c.seed;
    // Taken after the fixture is built, so the count covers the pick alone, which must not
    // allocate.
    const std::uint64_t before = testing_alloc::allocationCount();
    const std::uint32_t got = c.increase ? t.handler->randomIncreaseCandidate(t.dag, state, t.node())
                                         : t.handler->randomDecreaseCandidate(t.dag, state, t.node());
    EXPECT_EQ(testing_alloc::allocationCount(), before) << c.what;
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(state, c.expectedState) << c.what;
  }
}

}  // namespace
}  // namespace vorlan
