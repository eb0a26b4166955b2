// The repair of a point the model rejects, on a graph that is not linear:
// its integers and comparisons become constants of a copy of the graph,
// each comparison's side kept by a row, and the copy's vertex goes to the
// model's check. The copy once cleared a fixed node's operand count alone,
// leaving its links in the graph's list; the created copy counted them as
// parents, and a node got a rank past the last one: the xor of twelve or
// more comparisons of x in [-1, 1] under x mod at(array(x, x, x),
// call(lambda(a, b): a a 3, x, intinf >= 3)), solved by the mixed-integer
// engine alone, wrote outside the copy's order and crashed.
//
// Each run is checked against the enumeration of x here: no error, a
// solution only at a feasible x with its value, OPTIMAL only at the
// optimum, no bound above it, INCONSISTENT only without a feasible x.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace fixed_graph_repair_solve_test {

// x compared with a constant: the crash's comparisons in their order.
struct Comparison {
  int op;
  std::int64_t constant;
};

const std::vector<Comparison>& comparisons() {
  static const std::vector<Comparison> list = {
      {VN_OPERATOR_EQ, -3},  {VN_OPERATOR_GEQ, 3},  {VN_OPERATOR_NEQ, 3},  {VN_OPERATOR_NEQ, -3},
      {VN_OPERATOR_GEQ, 0},  {VN_OPERATOR_LEQ, 0},  {VN_OPERATOR_EQ, 3},   {VN_OPERATOR_GEQ, 3},
      {VN_OPERATOR_NEQ, -2}, {VN_OPERATOR_LEQ, -2}, {VN_OPERATOR_NEQ, -1}, {VN_OPERATOR_LEQ, -1},
      {VN_OPERATOR_EQ, 1},   {VN_OPERATOR_NEQ, 0},  {VN_OPERATOR_EQ, -2},  {VN_OPERATOR_LEQ, -1},
      {VN_OPERATOR_EQ, -1},  {VN_OPERATOR_GEQ, 2},  {VN_OPERATOR_GEQ, 1},  {VN_OPERATOR_EQ, -1},
      {VN_OPERATOR_GEQ, -2}, {VN_OPERATOR_LEQ, -2}, {VN_OPERATOR_EQ, 2},   {VN_OPERATOR_GEQ, -3},
      {VN_OPERATOR_EQ, 3},   {VN_OPERATOR_LEQ, -1}, {VN_OPERATOR_LEQ, 1},  {VN_OPERATOR_GEQ, -1},
      {VN_OPERATOR_EQ, 0},   {VN_OPERATOR_EQ, -1},  {VN_OPERATOR_EQ, 3},   {VN_OPERATOR_GEQ, 1}};
  return list;
}

bool holds(const Comparison& c, std::int64_t x) {
  switch (c.op) {
    case VN_OPERATOR_EQ: return x == c.constant;
    case VN_OPERATOR_NEQ: return x != c.constant;
    case VN_OPERATOR_GEQ: return x >= c.constant;
    default: return x <= c.constant;
  }
}

// The model of `count` comparisons over an array of `cells` cells: x, x, x,
// then 2 when it has four.
struct Form {
  int count;
  int cells;
};

std::string text(const Form& f) {
  std::ostringstream out;
  out << "xor of " << f.count << " comparisons of x, minimize x mod at(array(x, x, x" << (f.cells == 4 ? ", 2" : "")
      << "), call(lambda(a, b): a a 3, x, intinf >= 3))";
  return out.str();
}

// The objective at x, none where the model leaves it undefined (a cell past
// the array, a remainder by 0); the remainder has the sign of x.
std::optional<std::int64_t> objectiveAt(const Form& f, std::int64_t x) {
  const std::int64_t index = 3 * x * x;
  if (index < 0 || index >= f.cells) return std::nullopt;
  const std::int64_t divisor = index < 3 ? x : 2;
  if (divisor == 0) return std::nullopt;
  return x % divisor;
}

bool feasibleAt(const Form& f, std::int64_t x) {
  bool odd = false;
  for (int k = 0; k < f.count; ++k) odd = odd != holds(comparisons()[static_cast<std::size_t>(k)], x);
  return odd && objectiveAt(f, x).has_value();
}

// The least objective over the feasible x, none without one.
std::optional<std::int64_t> optimum(const Form& f) {
  std::optional<std::int64_t> best;
  for (std::int64_t x = -1; x <= 1; ++x) {
    if (feasibleAt(f, x) && (!best || *objectiveAt(f, x) < *best)) best = objectiveAt(f, x);
  }
  return best;
}

struct Model {
  int x = -1;
  int objective = -1;
};

Model write(VnOptimizer* o, const Form& f) {
  const auto constant = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  Model m;
  m.x = vn_create_expression_2(o, VN_OPERATOR_INT, constant(-1), constant(1));
  std::vector<int> terms;
  for (int k = 0; k < f.count; ++k) {
    const Comparison& c = comparisons()[static_cast<std::size_t>(k)];
    terms.push_back(vn_create_expression_2(o, c.op, m.x, constant(c.constant)));
  }
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_XOR, terms.data(), static_cast<int>(terms.size())));
  std::vector<int> cells = {m.x, m.x, m.x};
  if (f.cells == 4) cells.push_back(constant(2));
  const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, cells.data(), static_cast<int>(cells.size()));
  const int a = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int b = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int body = vn_create_expression_3(o, VN_OPERATOR_PROD, a, a, constant(3));
  const int lambda = vn_create_expression_3(o, VN_OPERATOR_LAMBDA_FUNCTION, a, b, body);
  const int flag =
      vn_create_expression_2(o, VN_OPERATOR_GEQ, constant(std::numeric_limits<std::int64_t>::max()), constant(3));
  const int index = vn_create_expression_3(o, VN_OPERATOR_CALL, lambda, m.x, flag);
  m.objective = vn_create_expression_2(o, VN_OPERATOR_MOD, m.x, vn_create_expression_2(o, VN_OPERATOR_AT, array, index));
  vn_add_objective(o, m.objective, VN_OBJECTIVE_MINIMIZE);
  return m;
}

// A setting: the mixed-integer engine alone within an iteration budget, as the
// crash was found, or every engine (without the local search unless
// `localSearch`) within the proof allowance. Every engine beside the local
// search proves the optimum; without it no engine reaches a point of the
// call's form (no wrong claim either), as before the repair.
struct Setting {
  int threads;
  bool engineAlone;
  bool localSearch;
  bool provesOptimum() const { return !engineAlone && localSearch; }
};

std::string text(const Setting& r) {
  std::ostringstream out;
  out << r.threads << " threads, " << (r.engineAlone ? "the mixed-integer engine alone" : "every engine")
      << (r.localSearch ? "" : ", no local search");
  return out.str();
}

class FixedGraphRepairSolveTest : public ApiTest {};

TEST_F(FixedGraphRepairSolveTest, TheXorOfComparisonsUnderAModuloOfACellEndsWithinItsClaims) {
  const std::vector<Form> forms = {{12, 3}, {16, 3}, {32, 3}, {12, 4}, {16, 4}, {32, 4}};
  const std::vector<Setting> settings = {{1, true, false}, {4, true, false}, {1, false, true},
                                 {4, false, true}, {1, false, false}, {4, false, false}};
  for (const Form& f : forms) {
    const std::optional<std::int64_t> best = optimum(f);
    for (const Setting& r : settings) {
      // Every engine runs to the proof allowance where there is no
      // solution: that model is left to the engine alone's budget.
      if (!r.engineAlone && !best) continue;
      SCOPED_TRACE(text(f) + ", " + text(r) +
                   (best ? ", optimum " + std::to_string(*best) : std::string(", no solution")));
      OptimizerPtr o = createOptimizer();
      const Model m = write(o.get(), f);
      VnAttributes* params = vn_params(o.get());
      if (r.engineAlone) {
        for (const char* other : {"ls", "nlp", "bb", "vrp", "scheduling"}) vn_attrs_set_int(params, other, 0);
        vn_attrs_set_llong(params, "iterationLimit", 300);
      } else if (!r.localSearch) {
        vn_attrs_set_int(params, "ls", 0);
      }
      vn_close(o.get());
      expectNoError();
      solveQuietly(o.get(), r.threads, kProofAllowance);
      VnSolution* solution = vn_best_solution(o.get());
      const int status = vn_solution_status(solution);
      const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
      if (best) {
        EXPECT_LE(bound, *best);
      }
      if (status == VN_SOLUTION_STATUS_INCONSISTENT) {
        EXPECT_FALSE(best.has_value()) << "a feasible x exists";
        continue;
      }
      if (status == VN_SOLUTION_STATUS_INFEASIBLE) {
        // No solution found, none claimed.
        EXPECT_TRUE(!r.provesOptimum() || !best) << "no solution returned";
        continue;
      }
      const std::int64_t x = vn_solution_int_value(solution, m.x);
      ASSERT_TRUE(feasibleAt(f, x)) << "x = " << x << " is not feasible";
      EXPECT_EQ(vn_solution_int_value(solution, m.objective), *objectiveAt(f, x)) << "x = " << x;
      EXPECT_GE(*objectiveAt(f, x), *best) << "x = " << x;
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(*objectiveAt(f, x), *best) << "x = " << x;
      }
      if (r.provesOptimum()) {
        EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL) << "x = " << x;
      }
    }
  }
}

}  // namespace fixed_graph_repair_solve_test
}  // namespace vorlan::test
