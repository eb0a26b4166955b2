// Soundness of the failability verdicts of vn_close, against brute force.
// Random small models (2 to 4 decisions over a handful of integer values, an
// objective and at times a constraint built from operators that can be
// undefined: modulo, division, element of a constant array, square root and
// logarithm of integers, if) are closed with the warnings pass on. When that
// pass counts no failable constraint or objective, the objective may not
// evaluate to the undefined value at any point of the decision space that
// satisfies the constraint, as the model's own evaluator reads it through the
// best solution. Each failure prints the
// model and the point that refutes the verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace failability_oracle_test {

constexpr std::uint32_t kSeed = 20261217;
constexpr int kModels = 1500;

struct Built {
  int expr;
  std::string text;
  bool mayFail;  // holds an operator that can be undefined
};

struct Decision {
  int expr;
  std::int64_t lo;
  std::int64_t hi;
};

// Builds one random model into an optimizer and keeps its text. Operands are
// drawn before the call that takes them, so that the model drawn from a seed
// does not depend on the compiler's argument order.
class ModelGenerator {
public:
  ModelGenerator(VnOptimizer* o, std::uint32_t seed) : o_(o), random_(seed) {}

  void build() {
    const int n = draw(2, 4);
    for (int i = 0; i < n; ++i) addDecision(i);
    if (draw(0, 2) == 0) {
      const Built c = boolExpr(2);
      vn_add_constraint(o_, c.expr);
      expressions_.push_back(c);
      text_ << "constraint " << c.text << "\n";
    }
    const Built objective = draw(0, 2) == 0 ? doubleExpr(2) : intExpr(3);
    vn_add_objective(o_, objective.expr, VN_OBJECTIVE_MINIMIZE);
    expressions_.push_back(objective);
    text_ << "minimize " << objective.text << "\n";
  }

  const std::vector<Decision>& decisions() const { return decisions_; }
  // The constraint if any, then the objective.
  const std::vector<Built>& expressions() const { return expressions_; }
  std::string text() const { return text_.str(); }

private:
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  int constant(std::int64_t v) { return vn_create_int_constant(o_, v); }

  void addDecision(int i) {
    const std::string name = "x" + std::to_string(i);
    const int lo = draw(-3, 2);
    const int hi = lo + draw(0, 4);
    decisions_.push_back({vn_create_expression_2(o_, VN_OPERATOR_INT, constant(lo), constant(hi)), lo, hi});
    names_.push_back(name);
    text_ << name << " = int(" << lo << ", " << hi << ")\n";
  }

  Built leaf() {
    if (draw(0, 3) == 0) {
      const int v = draw(-2, 4);
      return {constant(v), std::to_string(v), false};
    }
    const auto i = static_cast<std::size_t>(draw(0, static_cast<int>(decisions_.size()) - 1));
    return {decisions_[i].expr, names_[i], false};
  }

  Built unary(int op, const char* name, const Built& a, bool fails = false) {
    return {vn_create_expression_1(o_, op, a.expr), std::string(name) + "(" + a.text + ")", fails || a.mayFail};
  }

  Built binary(int op, const char* name, const Built& a, const Built& b, bool fails = false) {
    return {vn_create_expression_2(o_, op, a.expr, b.expr), std::string(name) + "(" + a.text + ", " + b.text + ")",
            fails || a.mayFail || b.mayFail};
  }

  Built ifOf(const Built& c, const Built& a, const Built& b) {
    return {vn_create_expression_3(o_, VN_OPERATOR_IF, c.expr, a.expr, b.expr),
            "if(" + c.text + ", " + a.text + ", " + b.text + ")", c.mayFail || a.mayFail || b.mayFail};
  }

  // Failing operators are drawn about half of the time, so that their
  // operands are often both guarded and unguarded.
  Built intExpr(int depth) {
    if (depth == 0 || draw(0, 9) < 3) return leaf();
    const int d = depth - 1;
    switch (draw(0, 11)) {
      case 0: {
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return binary(VN_OPERATOR_SUM, "sum", a, b);
      }
      case 1: {
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return binary(VN_OPERATOR_SUB, "sub", a, b);
      }
      case 2: {
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        if (draw(0, 1) == 0) return binary(VN_OPERATOR_MIN, "min", a, b);
        return binary(VN_OPERATOR_MAX, "max", a, b);
      }
      case 3: return unary(VN_OPERATOR_ABS, "abs", intExpr(d));
      case 4:
      case 5: {
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return binary(VN_OPERATOR_MOD, "mod", a, b, true);
      }
      case 6: {
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return unary(VN_OPERATOR_FLOOR, "floor", binary(VN_OPERATOR_DIV, "div", a, b, true), true);
      }
      case 7:
      case 8: return element(d);
      case 9: {
        static constexpr std::pair<int, const char*> kRounding[] = {
            {VN_OPERATOR_FLOOR, "floor"}, {VN_OPERATOR_CEIL, "ceil"}, {VN_OPERATOR_ROUND, "round"}};
        const auto& [op, name] = kRounding[draw(0, 2)];
        return unary(op, name, doubleExpr(d), true);
      }
      case 10: {
        const Built c = boolExpr(d);
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return ifOf(c, a, b);
      }
      default: {
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return binary(VN_OPERATOR_PROD, "prod", a, b);
      }
    }
  }

  // Square root, logarithm and division of integers.
  Built doubleExpr(int depth) {
    const int d = std::max(depth - 1, 0);
    switch (draw(0, 3)) {
      case 0: return unary(VN_OPERATOR_SQRT, "sqrt", intExpr(d), true);
      case 1: return unary(VN_OPERATOR_LOG, "log", intExpr(d), true);
      case 2: {
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return binary(VN_OPERATOR_DIV, "div", a, b, true);
      }
      default: {
        const Built c = boolExpr(d);
        const Built a = unary(VN_OPERATOR_SQRT, "sqrt", intExpr(d), true);
        const Built b = unary(VN_OPERATOR_LOG, "log", intExpr(d), true);
        return ifOf(c, a, b);
      }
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
    return {vn_create_expression_2(o_, VN_OPERATOR_AT, array, index.expr), "at(" + text + "], " + index.text + ")",
            true};
  }

  Built boolExpr(int depth) {
    static constexpr std::pair<int, const char*> kComparisons[] = {
        {VN_OPERATOR_EQ, "eq"},   {VN_OPERATOR_NEQ, "neq"}, {VN_OPERATOR_GEQ, "geq"},
        {VN_OPERATOR_LEQ, "leq"}, {VN_OPERATOR_GT, "gt"},   {VN_OPERATOR_LT, "lt"},
    };
    const int d = std::max(depth - 1, 0);
    const int pick = depth == 0 ? 0 : draw(0, 5);
    if (pick == 3) return unary(VN_OPERATOR_NOT, "not", boolExpr(d));
    if (pick <= 2) {
      const auto& [op, name] = kComparisons[draw(0, 5)];
      const Built a = intExpr(d);
      const Built b = intExpr(d);
      return binary(op, name, a, b);
    }
    static constexpr std::pair<int, const char*> kLogical[] = {{VN_OPERATOR_AND, "and"}, {VN_OPERATOR_OR, "or"}};
    const Built a = boolExpr(d);
    const Built b = boolExpr(d);
    return binary(kLogical[pick - 4].first, kLogical[pick - 4].second, a, b);
  }

  VnOptimizer* o_;
  std::mt19937 random_;
  std::vector<Decision> decisions_;
  std::vector<std::string> names_;
  std::vector<Built> expressions_;
  std::ostringstream text_;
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

class FailabilityOracleTest : public ApiTest {};

TEST_F(FailabilityOracleTest, WhatIsProvenSafeIsNeverUndefined) {
  std::mt19937 seeds(kSeed);
  int provenWithFailingOperators = 0;
  int undefinedSomewhere = 0;
  for (int m = 0; m < kModels; ++m) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "warningLevel", 2);
    ModelGenerator model(o.get(), seeds());
    model.build();
    SCOPED_TRACE("model " + std::to_string(m) + ":\n" + model.text());
    expectNoError();
    vn_close(o.get());
    expectNoError();
    ASSERT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
    const std::int64_t failable = vn_attrs_get_llong(vn_stats(o.get()), "nbFailableConstraintsAndObjectives");
    ASSERT_GE(failable, 0);
    ASSERT_LE(failable, static_cast<std::int64_t>(model.expressions().size()));

    VnSolution* best = vn_best_solution(o.get());
    bool undefined = false;
    forEachPoint(model.decisions(), [&](const std::vector<std::int64_t>& point) {
      if (undefined) return;
      for (std::size_t i = 0; i < point.size(); ++i) {
        vn_solution_set_int_value(best, model.decisions()[i].expr, point[i]);
      }
      // Only the points that satisfy the constraint count: the close narrows
      // the decisions to them, and a constraint that is undefined there is
      // violated.
      const std::vector<Built>& expressions = model.expressions();
      for (std::size_t k = 0; k + 1 < expressions.size(); ++k) {
        const int c = expressions[k].expr;
        if (vn_solution_is_undefined(best, c) || vn_solution_is_violated(best, c)) return;
      }
      const Built& objective = expressions.back();
      if (!vn_solution_is_undefined(best, objective.expr)) return;
      undefined = true;
      EXPECT_GT(failable, 0) << "proven never undefined, yet " << objective.text << " is undefined at "
                             << pointText(point);
    });
    expectNoError();
    if (HasFailure()) return;  // one refuted model is enough to read
    undefinedSomewhere += undefined ? 1 : 0;
    if (failable == 0 && model.expressions().back().mayFail) ++provenWithFailingOperators;
  }
  // The draw reaches both sides: objectives that are undefined at a feasible
  // point, and objectives with operators that can fail that are proven safe.
  EXPECT_GT(undefinedSomewhere, 0);
  EXPECT_GT(provenWithFailingOperators, 0);
}

}  // namespace
}  // namespace vorlan::test
