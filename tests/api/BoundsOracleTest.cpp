// Soundness of what vn_close proves, against brute force. Random small
// models (2 to 4 decisions over a handful of integer values, random
// constraints and a random integer objective, from a fixed seed) are closed,
// then every point of their decision space is evaluated by the model's own
// evaluator through the best solution. Whatever the presolve concluded must
// hold for every point: a model with a feasible point is never INCONSISTENT,
// and no feasible objective value lies beyond the objective bound. Each
// failure prints the model and the point that refutes the claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace bounds_oracle_test {

constexpr std::uint32_t kSeed = 20261217;
constexpr int kModels = 600;

// One expression of a generated model and its text.
struct Built {
  int expr;
  std::string text;
};

struct Decision {
  int expr;
  std::int64_t lo;
  std::int64_t hi;
};

// Builds one random model into an optimizer and keeps its text. Integer
// expressions draw from sums, differences, products, min and max, abs and
// dist, modulo, floored division, if, element of a constant array and
// booleans read as integers; boolean ones from the six comparisons, not,
// and, or and xor. Modulo, division and the array element may be
// undefined, which makes the point infeasible.
class ModelGenerator {
public:
  ModelGenerator(VnOptimizer* o, std::uint32_t seed) : o_(o), random_(seed) {}

  void build() {
    const int n = draw(2, 4);
    for (int i = 0; i < n; ++i) addDecision(i);
    const int constraints = draw(1, 2);
    for (int i = 0; i < constraints; ++i) {
      const Built c = boolExpr(2);
      vn_add_constraint(o_, c.expr);
      text_ << "constraint " << c.text << "\n";
    }
    objective_ = intExpr(2);
    maximize_ = draw(0, 1) == 1;
    vn_add_objective(o_, objective_.expr, maximize_ ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    text_ << (maximize_ ? "maximize " : "minimize ") << objective_.text << "\n";
  }

  const std::vector<Decision>& decisions() const { return decisions_; }
  int objective() const { return objective_.expr; }
  bool maximize() const { return maximize_; }
  std::string text() const { return text_.str(); }

private:
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  int constant(std::int64_t v) { return vn_create_int_constant(o_, v); }

  void addDecision(int i) {
    const std::string name = "x" + std::to_string(i);
    Decision d{};
    if (draw(0, 4) == 0) {
      d = {vn_create_expression(o_, VN_OPERATOR_BOOL), 0, 1};
      text_ << name << " = bool()\n";
    } else {
      const int lo = draw(-3, 2);
      const int hi = lo + draw(0, 4);
      d = {vn_create_expression_2(o_, VN_OPERATOR_INT, constant(lo), constant(hi)), lo, hi};
      text_ << name << " = int(" << lo << ", " << hi << ")\n";
    }
    decisions_.push_back(d);
    names_.push_back(name);
  }

  Built leaf() {
    if (draw(0, 3) == 0) {
      const int v = draw(-3, 4);
      return {constant(v), std::to_string(v)};
    }
    const int i = draw(0, static_cast<int>(decisions_.size()) - 1);
    return {decisions_[static_cast<std::size_t>(i)].expr, names_[static_cast<std::size_t>(i)]};
  }

  Built binary(int op, const char* name, const Built& a, const Built& b) {
    return {vn_create_expression_2(o_, op, a.expr, b.expr), std::string(name) + "(" + a.text + ", " + b.text + ")"};
  }

  Built unary(int op, const char* name, const Built& a) {
    return {vn_create_expression_1(o_, op, a.expr), std::string(name) + "(" + a.text + ")"};
  }

  // Operands are drawn before the call that takes them, so that the model
  // drawn from a seed does not depend on the compiler's argument order.
  Built intExpr(int depth) {
    if (depth == 0 || draw(0, 9) < 3) return leaf();
    const int d = depth - 1;
    static constexpr std::pair<int, const char*> kBinary[] = {
        {VN_OPERATOR_SUB, "sub"}, {VN_OPERATOR_PROD, "prod"}, {VN_OPERATOR_MIN, "min"},
        {VN_OPERATOR_MAX, "max"}, {VN_OPERATOR_DIST, "dist"}, {VN_OPERATOR_MOD, "mod"},
    };
    const int pick = draw(0, 11);
    if (pick < 6) {
      const Built a = intExpr(d);
      const Built b = intExpr(d);
      return binary(kBinary[pick].first, kBinary[pick].second, a, b);
    }
    switch (pick) {
      case 6: {
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        if (draw(0, 1) == 0) return binary(VN_OPERATOR_SUM, "sum", a, b);
        const Built c = intExpr(d);
        const int operands[] = {a.expr, b.expr, c.expr};
        return {vn_create_expression_n(o_, VN_OPERATOR_SUM, operands, 3),
                "sum(" + a.text + ", " + b.text + ", " + c.text + ")"};
      }
      case 7: return unary(VN_OPERATOR_ABS, "abs", intExpr(d));
      case 8: {
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return unary(VN_OPERATOR_FLOOR, "floor", binary(VN_OPERATOR_DIV, "div", a, b));
      }
      case 9: {
        const Built c = boolExpr(d);
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return {vn_create_expression_3(o_, VN_OPERATOR_IF, c.expr, a.expr, b.expr),
                "if(" + c.text + ", " + a.text + ", " + b.text + ")"};
      }
      case 10: return element(d);
      default: return boolExpr(d);
    }
  }

  // A constant array of 2 to 4 values indexed by an integer expression.
  Built element(int depth) {
    std::vector<std::int64_t> values(static_cast<std::size_t>(draw(2, 4)));
    std::string text = "[";
    for (std::int64_t& v : values) {
      v = draw(-3, 5);
      text += (text.size() > 1 ? ", " : "") + std::to_string(v);
    }
    const int array = vn_create_int_const_array(o_, values.data(), static_cast<int>(values.size()));
    const Built index = intExpr(depth);
    return {vn_create_expression_2(o_, VN_OPERATOR_AT, array, index.expr), "at(" + text + "], " + index.text + ")"};
  }

  Built boolExpr(int depth) {
    static constexpr std::pair<int, const char*> kComparisons[] = {
        {VN_OPERATOR_EQ, "eq"},   {VN_OPERATOR_NEQ, "neq"}, {VN_OPERATOR_GEQ, "geq"},
        {VN_OPERATOR_LEQ, "leq"}, {VN_OPERATOR_GT, "gt"},   {VN_OPERATOR_LT, "lt"},
    };
    const int d = std::max(depth - 1, 0);
    const int pick = depth == 0 ? 0 : draw(0, 6);
    if (pick == 3) return unary(VN_OPERATOR_NOT, "not", boolExpr(d));
    if (pick <= 2) {
      const auto& [op, name] = kComparisons[draw(0, 5)];
      const Built a = intExpr(d);
      const Built b = intExpr(d);
      return binary(op, name, a, b);
    }
    static constexpr std::pair<int, const char*> kLogical[] = {
        {VN_OPERATOR_AND, "and"}, {VN_OPERATOR_OR, "or"}, {VN_OPERATOR_XOR, "xor"}};
    const Built a = boolExpr(d);
    const Built b = boolExpr(d);
    return binary(kLogical[pick - 4].first, kLogical[pick - 4].second, a, b);
  }

  VnOptimizer* o_;
  std::mt19937 random_;
  std::vector<Decision> decisions_;
  std::vector<std::string> names_;
  std::ostringstream text_;
  Built objective_{-1, {}};
  bool maximize_ = false;
};

// Calls `visit` with every point of the decisions' product domain.
template <typename Visit>
void forEachPoint(const std::vector<Decision>& decisions, Visit visit) {
  std::vector<std::int64_t> point;
  for (const Decision& d : decisions) point.push_back(d.lo);
  for (;;) {
    visit(point);
    std::size_t i = 0;
    for (; i < point.size() && point[i] == decisions[i].hi; ++i) point[i] = decisions[i].lo;
    if (i == point.size()) return;
    ++point[i];
  }
}

std::string pointText(const std::vector<std::int64_t>& point) {
  std::string text;
  for (std::size_t i = 0; i < point.size(); ++i) {
    text += (i > 0 ? ", x" : "x") + std::to_string(i) + " = " + std::to_string(point[i]);
  }
  return text;
}

struct OracleCase {
  const char* label;
  std::vector<std::pair<const char*, int>> settings;
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.label; }

class BoundsOracleTest : public ApiTest, public ::testing::WithParamInterface<OracleCase> {};

// The bound read at a point is the proven bound, or the point's objective
// value when the point is feasible and that value is better: every reading
// must be reached or passed by every feasible value.
TEST_P(BoundsOracleTest, TheCloseNeverCutsOffAFeasiblePoint) {
  std::mt19937 seeds(kSeed);
  for (int m = 0; m < kModels; ++m) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    for (const auto& [name, value] : GetParam().settings) vn_attrs_set_int(params, name, value);
    ModelGenerator model(o.get(), seeds());
    model.build();
    SCOPED_TRACE("model " + std::to_string(m) + ":\n" + model.text());
    expectNoError();
    vn_close(o.get());
    expectNoError();
    ASSERT_EQ(vn_state(o.get()), VN_STATE_STOPPED);

    VnSolution* best = vn_best_solution(o.get());
    const bool inconsistent = vn_solution_status(best) == VN_SOLUTION_STATUS_INCONSISTENT;
    const bool maximize = model.maximize();
    // Tighter means lower for a maximization, higher for a minimization.
    const auto tighter = [maximize](std::int64_t a, std::int64_t b) {
      return maximize ? std::min(a, b) : std::max(a, b);
    };
    std::int64_t bound = vn_solution_int_objective_bound(best, 0);

    bool feasibleFound = false;
    std::int64_t bestValue = 0;
    std::vector<std::int64_t> bestPoint;
    forEachPoint(model.decisions(), [&](const std::vector<std::int64_t>& point) {
      for (std::size_t i = 0; i < point.size(); ++i) {
        vn_solution_set_int_value(best, model.decisions()[i].expr, point[i]);
      }
      bound = tighter(bound, vn_solution_int_objective_bound(best, 0));
      bool feasible = !vn_solution_is_violated(best, model.objective());
      for (int c = 0; feasible && c < vn_nb_constraints(o.get()); ++c) {
        feasible = !vn_solution_is_violated(best, vn_constraint(o.get(), c));
      }
      if (!feasible) return;
      const std::int64_t value = vn_solution_int_value(best, model.objective());
      if (!feasibleFound || (maximize ? value > bestValue : value < bestValue)) {
        bestValue = value;
        bestPoint = point;
      }
      feasibleFound = true;
    });
    expectNoError();
    if (!feasibleFound) continue;
    EXPECT_FALSE(inconsistent) << "proven INCONSISTENT, yet feasible at " << pointText(bestPoint);
    if (maximize) {
      EXPECT_LE(bestValue, bound) << "objective bound passed at " << pointText(bestPoint);
    } else {
      EXPECT_GE(bestValue, bound) << "objective bound passed at " << pointText(bestPoint);
    }
    if (HasFailure()) return;  // one refuted model is enough to read
  }
}

// Each calculator on its own, all together, and none.
INSTANTIATE_TEST_SUITE_P(
    Switches, BoundsOracleTest,
    ::testing::Values(OracleCase{"calculators", {}}, OracleCase{"refineOnly", {{"inferBoundsEnabled", 0}}},
                      OracleCase{"inferOnly", {{"refineBoundsEnabled", 0}}},
                      OracleCase{"noCalculators", {{"refineBoundsEnabled", 0}, {"inferBoundsEnabled", 0}}}),
    [](const ::testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vorlan::test
