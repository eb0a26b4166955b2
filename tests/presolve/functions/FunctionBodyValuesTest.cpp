/*
 * Checks the arithmetic that gives a lambda body its value for a concrete argument. `values` holds
 * results by position and `slots` maps a node's index to its position, so a node can be evaluated
 * only once its operands have their values in place. Some tests fill these by hand for a single
 * node, others run a collected body through `tabulate`, which goes backwards through the order.
 * NaN stands for an undefined value. Random bodies are compared with a separate recursive
 * evaluation.
 */
#include "presolve/functions/FunctionBodyValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/functions/FunctionBody.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace function_body_values_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// This is -2^63, the lowest 64-bit integer, which a double holds exactly. The rounding kinds are
// expected to give it for NaN, for infinity and for 2^63, which is one above the largest such
// integer.
constexpr double kUndefinedInt = -9223372036854775808.0;

PNode add(PDag& dag, NodeKind type, std::initializer_list<PNode> operands = {}) {
  const PNode n = dag.addNode(type, subvalue::kInt);
  for (PNode o : operands) n.addOperand(o);
  return n;
}

PNode constArray(PDag& dag, std::initializer_list<double> xs) {
  const PNode a = dag.addNode(kind::kConstArray, subvalue::kInt);
  for (double x : xs) a.addCoefficient(x);
  return a;
}

// Equal as values: NaN matches NaN, and a zero matches only the zero of
// the same sign.
::testing::AssertionResult sameValue(double got, double expected) {
  if (std::isnan(got) && std::isnan(expected)) return ::testing::AssertionSuccess();
  // `==` treats -0.0 and 0.0 as equal, so the sign bit has to be compared separately.
  if (got == expected && std::signbit(got) == std::signbit(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", expected " << expected;
}

// The driver: evaluates `order` from the argument up to the result for each
// x, reusing the storage, and returns the result's values.
std::vector<double> tabulate(FunctionBodyValues& v, const std::vector<double>& xs) {
  std::vector<double> out;
  for (double x : xs) {
    // The index is unsigned, so it is tested before it is decremented: the body runs from count -
    // 1 down to 0 and the loop ends without wrapping. Users stand before operands in `order`, so
    // going backwards computes operands first.
    for (std::uint64_t i = v.count; i-- > 0;) {
      const PNode node = v.order[i];
      // Records where the node's value lives, so that users evaluated later in this pass can find
      // it. Nothing is cleared between arguments, and a wrong order would therefore read the
      // previous argument's value without any error.
      v.slots[node.index] = i;
      v.values[i] = v.evaluateNode(node, x);
    }
    // The result is the first node of the order, so its value is at position 0 and is computed
    // last. The order must not be empty.
    out.push_back(v.values[0]);
  }
  return out;
}

// One node over operands whose values are placed in the slots directly.
struct NodeCase {
  const char* name;
  NodeKind type;
  std::vector<double> operands;
  // One factor per operand for the scalar kinds, empty for the others.
  std::vector<double> coefficients;
  // Becomes the node's own value. Max and min cases mostly pass -inf and +inf, which leave the
  // result to the operands.
  double constant;
  double expected;
};

TEST(FunctionBodyValuesTest, EachKindFollowsTheOperatorsMeaning) {
  // Scalar kinds multiply first: scalar_max of 3 and 10 with factors 2 and -1 compares 6 with -10
  // and gives 6. An undefined operand wins even where another would decide, as in `and` with a 0.
  // The integer kinds truncate, so 1.5 equals 1.9, and modulo takes the dividend's sign, so -7 by
  // 3 is -1. The double kinds have a tolerance: 1 and 1 + 1e-7 are equal, and 2.4999995 rounds to
  // 3.
  const NodeCase cases[] = {
      {"sum adds the constant part last", kind::kSum, {1, 2}, {}, 3, 6},
      {"scalar_sum", kind::kScalarSum, {1, 1}, {2, 3}, 1, 6},
      {"product", kind::kProduct, {2, 3}, {}, 2, 12},
      {"max with constant part -inf", kind::kMax, {2, 5}, {}, -kInf, 5},
      {"max with an undefined operand", kind::kMax, {2, kNaN}, {}, -kInf, kNaN},
      {"min", kind::kMin, {2, 5}, {}, kInf, 2},
      {"min with an undefined constant part", kind::kMin, {2, 5}, {}, kNaN, kNaN},
      {"scalar_max", kind::kScalarMax, {3, 10}, {2, -1}, -kInf, 6},
      {"scalar_min", kind::kScalarMin, {3, 10}, {2, -1}, kInf, -10},
      {"scalar_max of 0 * inf", kind::kScalarMax, {kInf}, {0}, -kInf, kNaN},
      {"abs of -0 is +0", kind::kAbs, {-0.0}, {}, 0, 0},
      {"abs", kind::kAbs, {-3}, {}, 0, 3},
      {"abs of NaN", kind::kAbs, {kNaN}, {}, 0, kNaN},
      {"not", kind::kNot, {1}, {}, 0, 0},
      {"not of NaN", kind::kNot, {kNaN}, {}, 0, kNaN},
      {"and with NaN before 0", kind::kAnd, {1, kNaN, 0}, {}, 0, kNaN},
      {"and with a 0", kind::kAnd, {0, 1}, {}, 0, 0},
      {"and of ones", kind::kAnd, {1, 1}, {}, 0, 1},
      {"or counts only exactly 1", kind::kOr, {0, 0.5}, {}, 0, 0},
      {"or with a 1", kind::kOr, {0, 1}, {}, 0, 1},
      {"or with NaN", kind::kOr, {1, kNaN}, {}, 0, kNaN},
      {"if selects then only on exactly 1", kind::kIf, {0.5, 10, 20}, {}, 0, 20},
      {"if then", kind::kIf, {1, 10, 20}, {}, 0, 10},
      {"if undefined", kind::kIf, {kNaN, 10, 20}, {}, 0, kNaN},
      {"modulo 7 by -3", kind::kModulo, {7, -3}, {}, 0, 1},
      {"modulo -7 by 3", kind::kModulo, {-7, 3}, {}, 0, -1},
      {"modulo truncates", kind::kModulo, {7.9, 3.2}, {}, 0, 1},
      {"modulo by 0", kind::kModulo, {7, 0}, {}, 0, kNaN},
      {"modulo of +inf", kind::kModulo, {kInf, 3}, {}, 0, 1},  // 2^63 - 1 = 1 (mod 3)
      {"modulo of NaN", kind::kModulo, {kNaN, 3}, {}, 0, kNaN},
      {"modulo by NaN", kind::kModulo, {7, kNaN}, {}, 0, kNaN},
      {"double_divide by 0", kind::kDoubleDivide, {1, 0}, {}, 0, kInf},
      {"double_divide", kind::kDoubleDivide, {1, 4}, {}, 0, 0.25},
      {"double_pow", kind::kDoublePow, {2, 10}, {}, 0, 1024},
      {"double_round within tolerance", kind::kDoubleRound, {2.4999995}, {}, 0, 3},
      {"double_round", kind::kDoubleRound, {2.4}, {}, 0, 2},
      {"double_round of NaN", kind::kDoubleRound, {kNaN}, {}, 0, kUndefinedInt},
      {"double_ceil within tolerance", kind::kDoubleCeil, {2.0000005}, {}, 0, 2},
      {"double_ceil", kind::kDoubleCeil, {-2.5}, {}, 0, -2},
      {"double_floor within tolerance", kind::kDoubleFloor, {2.9999995}, {}, 0, 3},
      {"double_floor of +inf", kind::kDoubleFloor, {kInf}, {}, 0, kUndefinedInt},
      {"double_floor at 2^63", kind::kDoubleFloor, {9223372036854775808.0}, {}, 0, kUndefinedInt},
      {"eq truncates", kind::kEq, {1.5, 1.9}, {}, 0, 1},
      {"neq", kind::kNeq, {1, 2}, {}, 0, 1},
      {"leq", kind::kLeq, {2, 2}, {}, 0, 1},
      {"lt", kind::kLt, {2, 2}, {}, 0, 0},
      {"geq", kind::kGeq, {1, 2}, {}, 0, 0},
      {"gt", kind::kGt, {3, 2}, {}, 0, 1},
      {"lt with NaN", kind::kLt, {kNaN, 2}, {}, 0, kNaN},
      {"double_eq within tolerance", kind::kDoubleEq, {1, 1 + 1e-7}, {}, 0, 1},
      {"double_neq within tolerance", kind::kDoubleNeq, {1, 1 + 1e-7}, {}, 0, 0},
      {"double_lt within tolerance", kind::kDoubleLt, {1, 1 + 1e-7}, {}, 0, 0},
      {"double_leq", kind::kDoubleLeq, {1, 2}, {}, 0, 1},
      {"double_gt", kind::kDoubleGt, {3, 2}, {}, 0, 1},
      {"double_geq", kind::kDoubleGeq, {1, 2}, {}, 0, 0},
      {"double_eq with NaN", kind::kDoubleEq, {kNaN, kNaN}, {}, 0, kNaN},
      {"double_sqrt is not evaluated", kind::kDoubleSqrt, {4}, {}, 0, kNaN},
      {"xor is not evaluated", kind::kXor, {1, 0}, {}, 0, kNaN},
      {"distance is not evaluated", kind::kDistance, {1, 0}, {}, 0, kNaN},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode node = dag.addNode(c.type, subvalue::kFloat);
    // The body stays empty: only one node is evaluated, and its operands get their slots in the
    // loop below.
    FunctionBody body;
    FunctionBodyValues v(body);
    for (double x : c.operands) {
      const PNode operand = dag.addFloatConstant(0);  // its value comes from its slot
      node.addOperand(operand);
      // Takes the size before the push, which is the position the value is about to get.
      v.slots[operand.index] = v.values.size();
      v.values.push_back(x);
    }
    for (double a : c.coefficients) node.addCoefficient(a);
    dag.setValue(node.index, c.constant);
    // No expected value is 99, so a kind that wrongly used the argument would show up.
    EXPECT_TRUE(sameValue(v.evaluateNode(node, 99), c.expected));
  }
}

TEST(FunctionBodyValuesTest, LeavesAreTheirConstantAndTheArgument) {
  PDag dag;
  FunctionBody body;
  const FunctionBodyValues v(body);
  // A leaf reads no slot, so an empty body is enough. The argument 7 differs from the constant
  // 2.5, so mixing up the two would be noticed.
  EXPECT_TRUE(sameValue(v.evaluateNode(dag.addFloatConstant(2.5), 7), 2.5));
  EXPECT_TRUE(sameValue(v.evaluateNode(add(dag, kind::kFunArg), 7), 7));
}

TEST(FunctionBodyValuesTest, AtReadsConstantArrays) {
  PDag dag;
  const PNode three = constArray(dag, {10, 20, 30});
  const PNode compact = dag.addNode(kind::kCompactArray, subvalue::kInt);
  // The values are stored as 64-bit integers because the node was created with the integer type.
  // The cast gives null for any other data set, and the assertion then ends the test before it is
  // used.
  auto* data = dynamic_cast<CompactArrayDataSet<std::int64_t>*>(compact.dataSet());
  ASSERT_NE(data, nullptr);
  data->array.appendStep(2, 5);
  data->array.appendStep(1, 9);  // 5, 5, 9
  const PNode nested = add(dag, kind::kArrayOfArrays, {constArray(dag, {1}), constArray(dag, {2, 3})});
  // Its element is an operand node rather than stored data, so reading it must give NaN even
  // though that node is a constant.
  const PNode variable = add(dag, kind::kArray, {dag.addIntConstant(4)});
  const PNode list = add(dag, kind::kList);

  struct Case {
    const char* name;
    PNode array;
    std::vector<double> indices;
    double expected;
  };
  // Indices truncate first, so 2.7 reads position 2 and gives 30. In the nested array, {1, 1}
  // picks the second inner array, 2 and 3, and then its second value, 3. A single index there
  // leaves an array rather than a number, which counts as undefined.
  const Case cases[] = {
      {"last position", three, {2}, 30},
      {"past the end", three, {3}, kNaN},
      {"a fractional index truncates", three, {2.7}, 30},
      {"negative index", three, {-1}, kNaN},
      {"undefined index", three, {kNaN}, kNaN},
      {"huge index", three, {1e30}, kNaN},
      {"infinite index", three, {kInf}, kNaN},
      {"compact array", compact, {2}, 9},
      {"compact array past the end", compact, {3}, kNaN},
      {"nested", nested, {1, 1}, 3},
      {"nested past the outer end", nested, {2, 0}, kNaN},
      {"nested past the inner end", nested, {0, 1}, kNaN},
      {"nested read as a number", nested, {1}, kNaN},
      {"an array of expressions", variable, {0}, kNaN},
      {"not an array", list, {0}, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PNode at = add(dag, kind::kAt, {c.array});
    FunctionBody body;
    // The array is looked up by the index of the `at` node, so the entry is made before the
    // evaluation. The loop then appends one index operand for each dimension.
    body.atArrays[at.index] = c.array;
    FunctionBodyValues v(body);
    for (double x : c.indices) {
      const PNode index = dag.addFloatConstant(0);
      at.addOperand(index);
      v.slots[index.index] = v.values.size();
      v.values.push_back(x);
    }
    EXPECT_TRUE(sameValue(v.evaluateNode(at, 0), c.expected));
  }
}

TEST(FunctionBodyValuesTest, AnAtWithoutItsArrayEntryThrows) {
  PDag dag;
  const PNode at = add(dag, kind::kAt, {constArray(dag, {1}), dag.addIntConstant(0)});
  FunctionBody body;
  const FunctionBodyValues v(body);
  // Having the array as operand 0 is not enough: without the entry in `atArrays` the lookup throws
  // instead of returning NaN.
  EXPECT_THROW((void)v.evaluateNode(at, 0), std::out_of_range);
}

// s = y + p, y = |z|, z = x - 5, p = q + 1, q = 2y: the walk meets y again
// after ranking z. Evaluated in rank order, y would read z's slot before z
// is computed for the current x.
TEST(FunctionBodyValuesTest, ADiamondTabulatesCorrectlyWithReusedStorage) {
  PDag dag;
  const PNode x = add(dag, kind::kFunArg);
  const PNode z = add(dag, kind::kSum, {x});
  dag.setValue(z.index, -5);
  const PNode y = add(dag, kind::kAbs, {z});
  const PNode q = add(dag, kind::kProduct, {y});
  dag.setValue(q.index, 2);
  const PNode p = add(dag, kind::kSum, {q});
  dag.setValue(p.index, 1);
  const PNode s = add(dag, kind::kSum, {y, p});
  ArraySubDagCache cache(dag);
  FunctionBody body;
  collectFunctionBody(cache, body, add(dag, kind::kFunction, {x, s}));
  ASSERT_TRUE(body.closed);
  FunctionBodyValues v(body);
  const std::vector<double> xs{0, 3, 5, 9, 2};
  std::vector<double> expected;
  // s = y + 2y + 1 with y = |x - 5|. At x = 3, z is -2, y is 2, q is 4, p is 5 and s is 7. A z
  // left over from x = 0 would make y 5 and s 16. Small whole numbers are exact in a double, so
  // the lists can be compared with plain equality.
  for (double a : xs) expected.push_back(3 * std::fabs(a - 5) + 1);
  EXPECT_EQ(tabulate(v, xs), expected);
}

// Random closed bodies over shared nodes, checked against a recursive
// evaluation written from the operators' meaning.
class ClosedBody {
public:
  // The pool starts with the argument and two constants and grows only by nodes built from it, so
  // there are no cycles. No decision or foreign argument is ever added and the table is constant,
  // so each body must come out closed.
  explicit ClosedBody(std::mt19937& rng) : rng_(rng) {
    argument = add(dag, kind::kFunArg);
    table_ = constArray(dag, {4, -2, 7});
    pool_ = {argument, dag.addIntConstant(pick(-3, 3)), dag.addIntConstant(pick(-3, 3))};
    const int n = pick(1, 12);
    for (int i = 0; i < n; ++i) pool_.push_back(makeNode());
    root = pool_.back();
    function = add(dag, kind::kFunction, {argument, root});
  }

  // The body's value at x, each node evaluated recursively from its
  // operands (memoised per x).
  double valueAt(double x) {
    // The stored values belong to one x, so they have to go before the next. Within one x they
    // keep shared nodes from being evaluated again along each path.
    memo_.clear();
    return eval(root, x);
  }

  PDag dag;
  PNode argument;
  PNode root;
  PNode function;

private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  PNode any() {
    const int n = static_cast<int>(pool_.size());
    return pool_[static_cast<std::size_t>(pick(0, 1) == 0 ? pick(std::max(0, n - 3), n - 1) : pick(0, n - 1))];
  }
  // Sets the node's constant part in the graph and hands the node back, so it can wrap a call to
  // `add`.
  PNode withConstant(PNode n, double k) {
    dag.setValue(n.index, k);
    return n;
  }
  PNode makeNode() {
    switch (pick(0, 7)) {
      case 0:
        return add(dag, kind::kAbs, {any()});
      case 1:
        return withConstant(add(dag, kind::kSum, {any(), any()}), pick(-2, 2));
      case 2:
        // A constant factor keeps the values small.
        return withConstant(add(dag, kind::kProduct, {any(), dag.addIntConstant(pick(-2, 2))}), pick(-1, 1));
      case 3:
        return withConstant(add(dag, kind::kMax, {any(), any()}), -kInf);
      case 4:
        // The comparison made here does not join the pool, so it serves only as this node's
        // condition.
        return add(dag, kind::kIf, {add(dag, kind::kLt, {any(), any()}), any(), any()});
      case 5:
        // The divisor is 1, 2 or 3, so the undefined modulo by zero does not occur here.
        return add(dag, kind::kModulo, {any(), dag.addIntConstant(pick(1, 3))});
      case 6:
        return add(dag, kind::kAt, {table_, any()});
      default:
        return withConstant(add(dag, kind::kMin, {any(), any(), any()}), kInf);
    }
  }

  double eval(PNode n, double x) {
    if (const auto it = memo_.find(n.index); it != memo_.end()) return it->second;
    const double k = n.value();
    auto op = [&](std::uint32_t i) { return eval(n.operand(i), x); };
    double r = kNaN;
    switch (n.type()) {
      case kind::kConstant:
        r = k;
        break;
      case kind::kFunArg:
        r = x;
        break;
      case kind::kAbs:
        r = std::fabs(op(0));
        break;
      case kind::kSum:
        r = op(0) + op(1) + k;
        break;
      case kind::kProduct:
        r = op(0) * op(1) * k;
        break;
      case kind::kMax:
      case kind::kMin: {
        double best = k;
        for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
          const double a = op(i);
          // Needed because `std::max(best, a)` and `std::min(best, a)` return `best` when `a` is
          // NaN, which would silently drop the undefined operand.
          if (std::isnan(a)) return memo_[n.index] = kNaN;
          best = n.type() == kind::kMax ? std::max(best, a) : std::min(best, a);
        }
        r = best;
        break;
      }
      case kind::kLt: {
        const double a = op(0), b = op(1);
        // Compares whole parts, so 2 < 2.5 is false here: both truncate to 2.
        r = std::isnan(a) || std::isnan(b) ? kNaN : (std::trunc(a) < std::trunc(b) ? 1 : 0);
        break;
      }
      case kind::kIf: {
        const double c = op(0);
        // Evaluates only the chosen branch, so an undefined value in the other one cannot affect
        // the result. `tabulate` computes both branches and must still agree.
        r = std::isnan(c) ? kNaN : (c == 1 ? op(1) : op(2));
        break;
      }
      case kind::kModulo: {
        const double a = op(0);
        // `std::fmod` keeps the dividend's sign. The divisor is a whole constant and needs no
        // truncation.
        r = std::isnan(a) ? kNaN : std::fmod(std::trunc(a), op(1));
        break;
      }
      case kind::kAt: {
        const double i = op(1);
        // Repeats the values that the constructor gives `table_`; the two have to change together.
        const std::vector<double> table{4, -2, 7};
        // NaN fails both comparisons and so gives NaN. The cast drops the fraction, so 2.5 reads
        // position 2 and gives 7.
        r = i >= 0 && i < 3 ? table[static_cast<std::size_t>(i)] : kNaN;
        break;
      }
      default:
        // A kind added to `makeNode` without a case here fails the test instead of passing as
        // undefined.
        ADD_FAILURE() << "no oracle for " << n.refText();
    }
    return memo_[n.index] = r;
  }

  std::mt19937& rng_;
  PNode table_;
  std::vector<PNode> pool_;
  std::unordered_map<std::uint32_t, double> memo_;
};

TEST(FunctionBodyValuesTest, RandomClosedBodiesTabulateAsARecursiveEvaluation) {
  std::mt19937 rng(1217);
  // The 2.5 is there for the kinds that truncate; whole arguments alone would not tell truncation
  // from plain arithmetic.
  const std::vector<double> xs{-4, -3, -2, -1, 0, 1, 2, 3, 4, 2.5};
  for (int round = 0; round < 400; ++round) {
    ClosedBody g(rng);
    ArraySubDagCache cache(g.dag);
    FunctionBody body;
    collectFunctionBody(cache, body, g.function);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + toString(g.dag));
    ASSERT_TRUE(body.closed);
    // Built after the body has been collected, then used for all arguments of the round, so stale
    // values would show up as differences.
    FunctionBodyValues v(body);
    const std::vector<double> got = tabulate(v, xs);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      // Adding 0.0 turns -0.0 into +0.0 and leaves other values alone. Without it, `sameValue`
      // would reject zeros that differ only in sign, for instance -0.0 from `std::fmod` of -3 by
      // 3.
      EXPECT_TRUE(sameValue(got[i] + 0.0, g.valueAt(xs[i]) + 0.0)) << "x = " << xs[i];
    }
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace vorlan
