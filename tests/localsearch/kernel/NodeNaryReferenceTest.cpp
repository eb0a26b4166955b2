/*
 * Exercises one handler that folds any number of children into a value for sum, scalar sum,
 * product, min, max, and, or. The kernels are grown row by row, children first and the n-ary node
 * last, and only that last node gets a handler. Coefficients are stored after the final row, since
 * their offset table is sized by the node count. The tests cover the value init computes, the
 * messages of checkChildren, the absence of allocations in evaluate and commit, and bitwise
 * agreement with the model evaluator on random operands.
 */
#include "localsearch/kernel/NodeNaryReference.h"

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
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/KernelFixture.h"
#include "model/EvaluationTestModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace {

using testing_kernel::makeKernel;
using testing_kernel::NodeRow;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// Gives every node an empty coefficient row except `node`, which gets
// `row`.
void setCoefficients(KernelDag& k, NodeIndex node, const std::vector<double>& row) {
  // The offsets have one entry more than there are nodes, and the row of node i runs from entry i
  // to entry i + 1. For three nodes, node 2 and a row of two coefficients, they become 0, 0, 0, 2.
  // Call this after the last row is appended, because a later row would leave the table too short.
  k.coefficients = row;
  k.coefficientStart.assign(k.nbNodes + 1, 0);
  for (NodeIndex i = node + 1; i <= k.nbNodes; ++i) k.coefficientStart[i] = static_cast<std::uint32_t>(row.size());
}

// The n-ary node (last) over children 0 .. n-1 holding `values`.
struct NaryKernel {
  NaryKernel(NodeKind k, std::uint8_t type, double constant, const std::vector<double>& values,
             const std::vector<double>& coefficients = {})
      : kernel(build(k, type, constant, values.size())), dag(kernel) {
    // Coefficients and child values must both be in place before init, which computes the value
    // that the tests read.
    setCoefficients(kernel, node(), coefficients);
    Node& h = dag.emplaceHandler<NodeNaryReference>(node());
    // The committed and tentative halves start equal, and the children need no handler because
    // their values are written directly.
    for (NodeIndex i = 0; i < values.size(); ++i) dag.values(i) = ValuePair{values[i], values[i]};
    h.init(dag, node());
  }
  static KernelDag build(NodeKind k, std::uint8_t type, double constant, std::size_t n) {
    KernelDag d = makeKernel({});
    // And and or get boolean children whatever type is asked for; the other operators get children
    // of the node's own type.
    const std::uint8_t childType = (k == kind::kAnd || k == kind::kOr) ? kBool : type;
    std::vector<NodeIndex> children;
    for (NodeIndex i = 0; i < n; ++i) {
      appendRow(d, {childType == kFloat ? kind::kFloat : childType == kBool ? kind::kBoolean : kind::kInteger,
                    childType, -kInf, kInf});
      // The kernel starts without rows, so the loop counter is also the node index of the child
      // just appended.
      children.push_back(i);
    }
    appendRow(d, {k, type, -kInf, kInf, children, constant});
    return d;
  }
  // Grows every per-node array by one entry in step, since they share the node index. Children
  // must already be in the kernel when a row names them.
  static void appendRow(KernelDag& d, const NodeRow& row) {
    d.kind.push_back(row.kind);
    d.valueType.push_back(row.valueType);
    d.valueClass.push_back(static_cast<std::uint8_t>(nodeValueTypeOf(row.kind)));
    d.minBound.push_back(row.lo);
    d.maxBound.push_back(row.hi);
    // The constant travels as its raw 64-bit pattern, because this array holds integers.
    d.extra.push_back(std::bit_cast<std::uint64_t>(row.constant));
    d.constraintIndex.push_back(-1);
    d.children.insert(d.children.end(), row.children.begin(), row.children.end());
    // Recorded after the insertion, so the entry marks the end of this node's children, which is
    // where the next node's begin.
    d.childStart.push_back(static_cast<std::uint32_t>(d.children.size()));
    // Incremented before the two calls below, which need the new node count.
    ++d.nbNodes;
    d.failable.resize(d.nbNodes);
    d.indexFormerDecisions();
  }
  NodeIndex node() const { return kernel.nbNodes - 1; }
  double value() const { return dag.value(node()); }

  // Declared before dag, which is constructed from it and must not outlive it.
  KernelDag kernel;
  Dag dag;
};

std::string show(double x) {
  std::ostringstream os;
  // Seventeen significant digits tell any two different doubles apart, so a mismatch in the last
  // bit shows in the message.
  os.precision(17);
  os << x;
  return os.str();
}

bool sameBits(double a, double b) {
  // Two NaNs match whatever their payload. Everything else is compared by bits, so -0.0 and 0.0
  // differ although == calls them equal.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(NodeNaryReferenceTest, Values) {
  // The constant takes part in the fold: 10 + 3 + 5 + 7 is 25, and 1 + 2 * 3 - 1 * 5 is 2. A NaN
  // child wins even where the other operands seem to settle the result, as in 0 * NaN or false and
  // NaN. Plain addition would lose the 1 next to 1e16 and return 0, so the expected 1 needs
  // compensation. 4e18 * 3 is 1.2e19, beyond the 64-bit integer range, hence infinity.
  const struct {
    const char* what;
    NodeKind kind;
    std::uint8_t type;
    double constant;
    std::vector<double> values;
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
  };
  for (const auto& c : cases) {
    NaryKernel t(c.kind, c.type, c.constant, c.values, c.coefficients);
    EXPECT_TRUE(sameBits(t.value(), c.expected)) << c.what << ": " << show(t.value());
  }
}

TEST(NodeNaryReferenceTest, ChildChecks) {
  // Messages are matched in full, including small differences in wording between operators, and
  // children are numbered from 0. A list row has the integer value type and is still refused, so
  // the value type alone does not decide the check.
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
  };
  for (const auto& c : cases) {
    KernelDag k = makeKernel({});
    std::vector<NodeIndex> children;
    for (const NodeRow& row : c.children) {
      // Read before the append, when the node count is the index the next row will get.
      children.push_back(k.nbNodes);
      NaryKernel::appendRow(k, row);
    }
    NaryKernel::appendRow(k, {c.kind, c.type, -kInf, kInf, children});
    const NodeIndex node = k.nbNodes - 1;
    setCoefficients(k, node, c.coefficients);
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeNaryReference>(node);
    try {
      // The handler is checked without init, so an ill-formed node is never evaluated.
      h.checkChildren(dag, node);
      ADD_FAILURE() << c.message << ": no error";
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(NodeNaryReferenceTest, EvaluationAllocatesNothing) {
  for (NodeKind k : {kind::kSum, kind::kScalarSum, kind::kProduct, kind::kMin, kind::kMax, kind::kAnd, kind::kOr}) {
    for (std::uint8_t type : {kInt, kFloat}) {
      // One coefficient for each of the two children; the other operators use none.
      const std::vector<double> coefficients = k == kind::kScalarSum ? std::vector<double>{2, 3} : std::vector<double>{};
      NaryKernel t(k, type, 1, {1, 0}, coefficients);
      Node& h = t.dag.handler(t.node());
      // Counted after the setup, which allocates itself; only the steps below are measured.
      const std::uint64_t before = testing_alloc::allocationCount();
      // Moves the second child from 0 to 1 on the tentative side, so evaluate sees a real change:
      // the sum goes from 2 to 3 with its constant 1.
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
  // For and, the 0 has no part in the fold: operands that are all true must still give 1.
  const struct {
    NodeKind kind;
    std::uint8_t modelOp;
    std::uint8_t type;
    double constant;  // the neutral constant: the model has none
  } ops[] = {
      {kind::kSum, op::kSum, kInt, 0},          {kind::kSum, op::kSum, kFloat, 0},
      {kind::kProduct, op::kProd, kInt, 1},     {kind::kProduct, op::kProd, kFloat, 1},
      {kind::kMin, op::kMin, kInt, kInf},       {kind::kMin, op::kMin, kFloat, kInf},
      {kind::kMax, op::kMax, kInt, -kInf},      {kind::kMax, op::kMax, kFloat, -kInf},
      {kind::kAnd, op::kAnd, kBool, 0},         {kind::kOr, op::kOr, kBool, 0},
  };
  // Signed zeros, fractions that binary cannot hold exactly and the pair of 1e16 make the result
  // sensitive to rounding and to the order of the fold.
  const double doubles[] = {-3.5, -0.0, 0.0, 0.1, 0.2, 0.3, 1e16, -1e16, 2.5, 7};
  // The generator's sequence is set by the standard and reduced with %, so the same instances are
  // drawn on each platform.
  std::mt19937 rng(18);
  for (int round = 0; round < 500; ++round) {
    const auto& c = ops[rng() % std::size(ops)];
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
        // Integers lie between -5 and 5. With at most five operands a product stays within 3125,
        // so saturation plays no part here.
        const std::int64_t v = c.type == kBool ? static_cast<std::int64_t>(rng() % 2)
                                               : static_cast<std::int64_t>(rng() % 11) - 5;
        values.push_back(static_cast<double>(v));
        operands.push_back(m.integer(v));
      }
    }
    const std::uint32_t e = m.node(c.modelOp, operands);
    BSolution& s = m.close();
    // The model's own result type decides which accessor is valid; integer results are converted
    // so that both sides compare as doubles.
    const double expected = m.model.type(e) == ExprType::Double ? s.doubleValue(e) : int64ToDouble(s.intValue(e));
    NaryKernel t(c.kind, c.type, c.constant, values);
    std::string instance = std::string(kernelKindName(c.kind)) + (c.type == kFloat ? " double(" : "(");
    for (std::size_t i = 0; i < n; ++i) instance += (i ? ", " : "") + show(values[i]);
    EXPECT_TRUE(sameBits(t.value(), expected))
        << instance << "): kernel " << show(t.value()) << ", model " << show(expected);
  }
}

}  // namespace
}  // namespace vorlan
