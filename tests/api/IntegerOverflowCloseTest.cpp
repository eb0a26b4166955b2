// vn_close refuses integer arithmetic that can leave the finite 64-bit
// integers, as a host meets it through libvorlan.so: every sum, difference,
// product, scalar product and distance is bounded from the decisions'
// bounds and the constants, partial sums included, and the first one that
// can escape is named in the error; models whose bounds are merely large
// close as before, and a refused model stays in modeling.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace integer_overflow_close_test {

constexpr std::int64_t kTwo62 = std::int64_t{1} << 62;
constexpr std::int64_t kE18 = 1000000000000000000;

std::string tail(const std::string& reach) {
  return ") can overflow: by the bounds of its operands, its evaluation can reach " + reach +
         ", beyond the finite 64-bit integers [-9223372036854775806, 9223372036854775806]. Narrow the bounds of its "
         "operands, or compute it in floats.";
}

int constant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }
int intDecision(VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, constant(o, lo), constant(o, hi));
}
int boolDecision(VnOptimizer* o) { return vn_create_expression(o, VN_OPERATOR_BOOL); }
int times(VnOptimizer* o, std::int64_t c, int x) { return vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, c), x); }
int sumOf(VnOptimizer* o, const std::vector<int>& terms) {
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
}
std::vector<int> bools(VnOptimizer* o, int n) {
  std::vector<int> b;
  for (int i = 0; i < n; ++i) b.push_back(boolDecision(o));
  return b;
}
std::vector<int> weighted(VnOptimizer* o, std::int64_t w, const std::vector<int>& xs) {
  std::vector<int> terms;
  for (int x : xs) terms.push_back(times(o, w, x));
  return terms;
}

struct Case {
  const char* label;
  // Builds the expression that is maximized; the one expected to be named
  // gets the name "watched".
  std::function<int(VnOptimizer*)> build;
  const char* reach;  // null: the model closes
};

class IntegerOverflowCloseTest : public ApiTest {};

TEST_F(IntegerOverflowCloseTest, TheFirstExpressionThatCanEscapeIsNamed) {
  const Case cases[] = {
      {"three items of weight 2^62", [](VnOptimizer* o) { return sumOf(o, weighted(o, kTwo62, bools(o, 3))); },
       "9223372036854775808"},
      {"two items of weight 2^62 reach 2^63", [](VnOptimizer* o) { return sumOf(o, weighted(o, kTwo62, bools(o, 2))); },
       "9223372036854775808"},
      {"two items of weight 2^62 - 1 reach the largest finite integer",
       [](VnOptimizer* o) { return sumOf(o, weighted(o, kTwo62 - 1, bools(o, 2))); }, nullptr},
      {"large bounds with a small coefficient", [](VnOptimizer* o) { return times(o, 3, intDecision(o, -kE18, kE18)); },
       nullptr},
      {"large bounds with a coefficient of ten",
       [](VnOptimizer* o) { return times(o, 10, intDecision(o, -kE18, kE18)); }, "10000000000000000000"},
      {"nine large decisions summed",
       [](VnOptimizer* o) {
         std::vector<int> xs;
         for (int i = 0; i < 9; ++i) xs.push_back(intDecision(o, -kE18, kE18));
         return sumOf(o, xs);
       },
       nullptr},
      {"ten large decisions summed",
       [](VnOptimizer* o) {
         std::vector<int> xs;
         for (int i = 0; i < 10; ++i) xs.push_back(intDecision(o, -kE18, kE18));
         return sumOf(o, xs);
       },
       "10000000000000000000"},
      // The total is 2^62, but the evaluator adds in order and the first two
      // terms already make 2^63.
      {"a partial sum escapes while the total fits",
       [](VnOptimizer* o) {
         return sumOf(o, {intDecision(o, kTwo62, kTwo62), intDecision(o, kTwo62, kTwo62),
                          intDecision(o, -kTwo62, -kTwo62)});
       },
       "9223372036854775808"},
      {"a difference",
       [](VnOptimizer* o) {
         return vn_create_expression_2(o, VN_OPERATOR_SUB, intDecision(o, 0, 5 * kE18), intDecision(o, -5 * kE18, 0));
       },
       "10000000000000000000"},
      {"a distance",
       [](VnOptimizer* o) {
         return vn_create_expression_2(o, VN_OPERATOR_DIST, intDecision(o, -5 * kE18, 0), intDecision(o, 0, 5 * kE18));
       },
       "-10000000000000000000"},
      {"a scalar product",
       [](VnOptimizer* o) {
         const std::int64_t weights[] = {kTwo62, kTwo62};
         const std::vector<int> xs = bools(o, 2);
         return vn_create_expression_2(o, VN_OPERATOR_SCALAR, vn_create_int_const_array(o, weights, 2),
                                       vn_create_expression_n(o, VN_OPERATOR_ARRAY, xs.data(), 2));
       },
       "9223372036854775808"},
      {"a sum over a range with a lambda",
       [](VnOptimizer* o) {
         const std::vector<int> xs = bools(o, 3);
         const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, xs.data(), 3);
         const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
         const int body = times(o, kTwo62, vn_create_expression_2(o, VN_OPERATOR_AT, array, i));
         const int range = vn_create_expression_2(o, VN_OPERATOR_RANGE, constant(o, 0), constant(o, 3));
         return vn_create_expression_2(o, VN_OPERATOR_SUM, range,
                                       vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, body));
       },
       "13835058055282163712"},
      {"through max",
       [](VnOptimizer* o) {
         const std::vector<int> xs = bools(o, 3);
         const int larger = vn_create_expression_2(o, VN_OPERATOR_MAX, times(o, kTwo62, xs[0]), times(o, kTwo62, xs[1]));
         return sumOf(o, {larger, times(o, kTwo62, xs[2])});
       },
       "9223372036854775808"},
      {"through iif",
       [](VnOptimizer* o) {
         const int b = boolDecision(o);
         const int chosen = vn_create_expression_3(o, VN_OPERATOR_IF, b, constant(o, kTwo62), constant(o, -1));
         return sumOf(o, {chosen, times(o, kTwo62, boolDecision(o))});
       },
       "9223372036854775808"},
      {"through at",
       [](VnOptimizer* o) {
         const std::int64_t table[] = {-3, kTwo62};
         const int element =
             vn_create_expression_2(o, VN_OPERATOR_AT, vn_create_int_const_array(o, table, 2), intDecision(o, 0, 1));
         return sumOf(o, {element, element});
       },
       "9223372036854775808"},
      {"through min and abs",
       [](VnOptimizer* o) {
         const int x = intDecision(o, -kTwo62, kTwo62);
         const int smaller = vn_create_expression_2(o, VN_OPERATOR_MIN, x, constant(o, 0));
         return sumOf(o, {vn_create_expression_1(o, VN_OPERATOR_ABS, smaller), x});
       },
       "9223372036854775808"},
      // x * x would saturate from x = 3037000500 on.
      {"a square",
       [](VnOptimizer* o) {
         const int x = intDecision(o, 3037000499, 3037000501);
         return vn_create_expression_2(o, VN_OPERATOR_PROD, x, x);
       },
       "9223372043074251001"},
      {"a deliberate infinity is no overflow",
       [](VnOptimizer* o) {
         return sumOf(o, {intDecision(o, 0, 10), constant(o, std::numeric_limits<std::int64_t>::max())});
       },
       nullptr},
      {"floats are not bounded here",
       [](VnOptimizer* o) {
         const int lo = vn_create_double_constant(o, -1e300);
         const int hi = vn_create_double_constant(o, 1e300);
         return sumOf(o, {vn_create_expression_2(o, VN_OPERATOR_FLOAT, lo, hi),
                          vn_create_expression_2(o, VN_OPERATOR_FLOAT, lo, hi)});
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    const int watched = c.build(o.get());
    vn_expr_set_name(o.get(), watched, "watched");
    vn_add_objective(o.get(), watched, VN_OBJECTIVE_MAXIMIZE);
    expectNoError();
    vn_close(o.get());
    if (c.reach == nullptr) {
      expectNoError();
      EXPECT_TRUE(vn_is_closed(o.get()));
      continue;
    }
    const TakenError e = takeLastError();
    ASSERT_TRUE(e.pending);
    EXPECT_EQ(e.code, VN_ERROR_MODEL);
    EXPECT_EQ(e.function, "vn_close");
    EXPECT_EQ(e.message.rfind("watched (", 0), 0u) << e.message;
    const std::string expectedTail = tail(c.reach);
    EXPECT_TRUE(e.message.size() > expectedTail.size() &&
                e.message.compare(e.message.size() - expectedTail.size(), expectedTail.size(), expectedTail) == 0)
        << e.message;
    EXPECT_FALSE(vn_is_closed(o.get()));
    EXPECT_EQ(vn_state(o.get()), VN_STATE_MODELING);
  }
}

// Three items of 2^62 against the capacity 2^63 - 1: the weight sum of all
// three would saturate to the infinity the capacity is, and pass. The close
// names the weight sum; with weights of 2^61 and a capacity of 2^62 the
// host's model closes and the search takes two items.
TEST_F(IntegerOverflowCloseTest, TheKnapsackIsRefusedAndItsNarrowedFormSolves) {
  for (const bool narrowed : {false, true}) {
    SCOPED_TRACE(narrowed ? "weights 2^61, capacity 2^62" : "weights 2^62, capacity 2^63 - 1");
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    vn_attrs_set_int(vn_params(m), "verbosity", 0);
    vn_attrs_set_int(vn_params(m), "nbThreads", 1);
    // No engine proves this optimum (the MIP facade refuses coefficients of
    // 2^61): the search runs on an iteration budget and keeps its best point.
    vn_attrs_set_llong(vn_params(m), "iterationLimit", 2000);
    const std::vector<int> xs = bools(m, 3);
    const int load = sumOf(m, weighted(m, narrowed ? kTwo62 / 2 : kTwo62, xs));
    const std::int64_t capacity = narrowed ? kTwo62 : std::numeric_limits<std::int64_t>::max();
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, load, constant(m, capacity)));
    const int taken = sumOf(m, xs);
    vn_add_objective(m, taken, VN_OBJECTIVE_MAXIMIZE);
    vn_close(m);
    if (!narrowed) {
      expectError(VN_ERROR_MODEL,
                  "sum#7 (sum(prod(4611686018427387904, bool#0()), prod(4611686018427387904, bool#1()), "
                  "prod(4611686018427387904, bool#2()))" +
                      tail("9223372036854775808"),
                  "vn_close");
      EXPECT_FALSE(vn_is_closed(m));
      continue;
    }
    expectNoError();
    vn_solve(m);
    expectNoError();
    VnSolution* solution = vn_best_solution(m);
    ASSERT_NE(solution, nullptr);
    const VnSolutionStatus status = vn_solution_status(solution);
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << status;
    EXPECT_EQ(vn_solution_int_value(solution, taken), 2);
    EXPECT_EQ(vn_solution_int_value(solution, load), kTwo62);
  }
}

// The oracle: random expression trees whose leaves are constants and
// decisions of three values each, used once, so that every bound the close
// computes is met at some point. Each point is evaluated exactly in the
// evaluator's order (partial sums and products, only the branch iif
// selects); the close must refuse the model exactly when some point takes
// a value beyond the finite integers.
class OverflowOracle {
  using Wide = __int128;

public:
  explicit OverflowOracle(std::uint32_t seed) : rng_(seed) {}

  struct Node {
    int op = -1;  // -1 constant, -2 int decision, -3 bool decision
    Wide value = 0;  // constant, or the decision's lower bound
    std::vector<int> children;
    int expr = -1;
  };

  // Builds a tree in `o` and returns the index of its root node.
  int build(VnOptimizer* o, int depth) {
    const int pick = depth == 0 ? uniform(0, 2) : uniform(0, 11);
    Node n;
    if (pick <= 2) {
      n.value = base();
      if (pick == 0) {
        n.op = -1;
        n.expr = constant(o, static_cast<std::int64_t>(n.value));
      } else if (pick == 1) {
        n.op = -2;
        n.expr = intDecision(o, static_cast<std::int64_t>(n.value), static_cast<std::int64_t>(n.value + 2));
        decisions_.push_back(static_cast<int>(nodes_.size()));
      } else {
        n.op = -3;
        n.value = 0;
        n.expr = boolDecision(o);
        decisions_.push_back(static_cast<int>(nodes_.size()));
      }
      nodes_.push_back(n);
      return static_cast<int>(nodes_.size()) - 1;
    }
    static const int kOps[] = {VN_OPERATOR_SUM, VN_OPERATOR_SUM, VN_OPERATOR_SUB, VN_OPERATOR_PROD, VN_OPERATOR_PROD,
                               VN_OPERATOR_DIST, VN_OPERATOR_ABS, VN_OPERATOR_MIN, VN_OPERATOR_IF};
    n.op = kOps[pick - 3];
    const int arity = n.op == VN_OPERATOR_ABS ? 1 : n.op == VN_OPERATOR_SUM ? uniform(2, 3) : 2;
    if (n.op == VN_OPERATOR_IF) {
      Node condition;
      condition.op = -3;
      condition.expr = boolDecision(o);
      decisions_.push_back(static_cast<int>(nodes_.size()));
      nodes_.push_back(condition);
      n.children.push_back(static_cast<int>(nodes_.size()) - 1);
    }
    for (int k = 0; k < arity; ++k) n.children.push_back(build(o, depth - 1));
    std::vector<int> operands;
    for (int c : n.children) operands.push_back(nodes_[static_cast<std::size_t>(c)].expr);
    n.expr = vn_create_expression_n(o, n.op, operands.data(), static_cast<int>(operands.size()));
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }

  // Whether some point makes a value leave the finite integers.
  bool someOverflow() {
    std::vector<Wide> point(decisions_.size(), 0);
    for (;;) {
      for (std::size_t d = 0; d < decisions_.size(); ++d) {
        const Node& n = nodes_[static_cast<std::size_t>(decisions_[d])];
        values_[decisions_[d]] = n.value + point[d];
      }
      bool overflow = false;
      evaluate(static_cast<int>(nodes_.size()) - 1, overflow);
      if (overflow) return true;
      std::size_t d = 0;
      for (; d < decisions_.size(); ++d) {
        const Wide top = nodes_[static_cast<std::size_t>(decisions_[d])].op == -3 ? 1 : 2;
        if (++point[d] <= top) break;
        point[d] = 0;
      }
      if (d == decisions_.size()) return false;
    }
  }

  std::string describe(int root) const {
    const Node& n = nodes_[static_cast<std::size_t>(root)];
    if (n.op == -1) return wideText(n.value);
    if (n.op == -2) return "int(" + wideText(n.value) + ", " + wideText(n.value + 2) + ")";
    if (n.op == -3) return "bool()";
    std::string text = n.op == VN_OPERATOR_SUM    ? "sum("
                       : n.op == VN_OPERATOR_SUB  ? "sub("
                       : n.op == VN_OPERATOR_PROD ? "prod("
                       : n.op == VN_OPERATOR_DIST ? "dist("
                       : n.op == VN_OPERATOR_ABS  ? "abs("
                       : n.op == VN_OPERATOR_MIN  ? "min("
                                                  : "iif(";
    for (std::size_t k = 0; k < n.children.size(); ++k) text += (k ? ", " : "") + describe(n.children[k]);
    return text + ")";
  }

  int root() const { return static_cast<int>(nodes_.size()) - 1; }
  int rootExpression() const { return nodes_.back().expr; }

private:
  static constexpr Wide kLargest = (Wide{1} << 63) - 2;

  static std::string wideText(Wide v) {
    if (v == 0) return "0";
    std::string digits;
    const bool negative = v < 0;
    for (Wide m = negative ? -v : v; m > 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + m % 10));
    return (negative ? "-" : "") + digits;
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Magnitudes from small to near 2^62, so that some trees overflow and
  // some come close.
  Wide base() {
    static const Wide kBases[] = {0, 1, 3, 1000, Wide{1} << 31, 3037000499, Wide{1} << 40, Wide{1} << 61,
                                  (Wide{1} << 62) - 1, Wide{1} << 62, 3 * (Wide{1} << 60)};
    const Wide b = kBases[uniform(0, 10)];
    return uniform(0, 1) ? -b : b;
  }

  // The node's exact value at the current point; `overflow` is set when it,
  // or a partial sum or product on the way, leaves the finite integers.
  Wide evaluate(int index, bool& overflow) {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    const auto check = [&](Wide v) {
      if (v > kLargest || v < -kLargest) overflow = true;
      return v;
    };
    const auto child = [&](std::size_t k) { return evaluate(n.children[k], overflow); };
    switch (n.op) {
      case -1:
        return n.value;
      case -2:
      case -3:
        return values_.at(index);
      case VN_OPERATOR_SUM: {
        Wide total = 0;
        for (std::size_t k = 0; k < n.children.size() && !overflow; ++k) {
          const Wide c = child(k);
          if (!overflow) total = check(total + c);
        }
        return total;
      }
      case VN_OPERATOR_PROD: {
        Wide total = 1;
        // An operand that left the finite integers is not multiplied in:
        // its value may be past what the wide product holds.
        for (std::size_t k = 0; k < n.children.size() && !overflow; ++k) {
          const Wide c = child(k);
          if (!overflow) total = check(total * c);
        }
        return total;
      }
      case VN_OPERATOR_SUB: {
        const Wide a = child(0);
        const Wide b = child(1);
        return overflow ? 0 : check(a - b);
      }
      case VN_OPERATOR_DIST: {
        const Wide a = child(0);
        const Wide b = child(1);
        return overflow ? 0 : check(a > b ? a - b : b - a);
      }
      case VN_OPERATOR_ABS: {
        const Wide a = child(0);
        return a < 0 ? -a : a;
      }
      case VN_OPERATOR_MIN: {
        const Wide a = child(0);
        const Wide b = child(1);
        return a < b ? a : b;
      }
      default:  // iif: only the selected branch
        return child(0) != 0 ? child(1) : child(2);
    }
  }

  std::mt19937 rng_;
  std::vector<Node> nodes_;
  std::vector<int> decisions_;
  std::map<int, Wide> values_;
};

TEST_F(IntegerOverflowCloseTest, TheCloseRefusesExactlyTheTreesSomePointOverflows) {
  int refused = 0;
  int accepted = 0;
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    OverflowOracle oracle(seed);
    oracle.build(o.get(), 3);
    vn_add_objective(o.get(), oracle.rootExpression(), VN_OBJECTIVE_MAXIMIZE);
    expectNoError();
    const bool overflows = oracle.someOverflow();
    vn_close(o.get());
    const TakenError e = takeLastError();
    EXPECT_EQ(e.pending, overflows) << "seed " << seed << ": " << oracle.describe(oracle.root()) << "\n"
                                    << e.message;
    if (e.pending) {
      EXPECT_EQ(e.code, VN_ERROR_MODEL) << e.message;
      EXPECT_NE(e.message.find(") can overflow: by the bounds of its operands"), std::string::npos) << e.message;
    }
    (e.pending ? refused : accepted) += 1;
  }
  // Both outcomes are well represented.
  EXPECT_GT(refused, 40);
  EXPECT_GT(accepted, 40);
}

}  // namespace integer_overflow_close_test
}  // namespace vorlan::test
