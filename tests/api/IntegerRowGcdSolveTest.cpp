// Rows of integer columns whose integral coefficients share a factor g,
// read from LP files through the C interface: an equality whose constant g
// does not divide holds at no integer point, and the solve proves it
// INCONSISTENT over free columns as well as over bounded ones (2 x + 4 y -
// 2 z = 7 over free integers ended with no solution and no claim, where
// CBC answers at once). A table of rows (g dividing the constant or not,
// negative coefficients and constants, one-term rows, rows beside a float
// column, inequalities) is solved on bounded copies, [-4, 4] per column,
// against the enumeration of the box, and on free copies, on 1 and 4
// threads, at the defaults and with "ls" 0. Over free columns only the
// power of two in g decides in doubles: 3 x + 3 y + 3 z = 7 holds in the
// model's arithmetic at x = (2^53 + 7) / 3, y = -(2^53 + 4) / 3, z = 1,
// where 3 x rounds up by one, and no run may claim it inconsistent; over
// int decisions, whose arithmetic is exact until it saturates, every
// equality the gcd refutes is INCONSISTENT.
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace integer_row_gcd_solve_test {

enum class Sense { Equal, AtMost, AtLeast };

// sum(a[i] x[i]) (+ w, a float column in [0, wUpper], when `withFloat`)
// sense rhs; the objective minimizes sum(cost[i] x[i]) (+ w).
struct Row {
  std::vector<std::int64_t> a;
  Sense sense = Sense::Equal;
  std::int64_t rhs = 0;
  bool withFloat = false;
  double wUpper = 0;
  std::vector<std::int64_t> cost;
};

std::string text(const Row& r) {
  std::ostringstream out;
  for (std::size_t i = 0; i < r.a.size(); ++i) out << (r.a[i] < 0 ? " - " : " + ") << std::llabs(r.a[i]) << " x" << i;
  if (r.withFloat) out << " + w (w in [0, " << r.wUpper << "])";
  out << (r.sense == Sense::Equal ? " = " : r.sense == Sense::AtMost ? " <= " : " >= ") << r.rhs << ", costs";
  for (const std::int64_t c : r.cost) out << " " << c;
  return out.str();
}

// The LP file of the row, its columns in [-bound, bound], or free when
// bound is 0.
std::string lpText(const Row& r, int bound) {
  std::ostringstream out;
  out << "Minimize\n obj:";
  for (std::size_t i = 0; i < r.a.size(); ++i) out << " + " << r.cost[i] << " x" << i;
  if (r.withFloat) out << " + w";
  out << "\nSubject To\n c1:";
  for (std::size_t i = 0; i < r.a.size(); ++i) out << " " << (r.a[i] < 0 ? "- " : "+ ") << std::llabs(r.a[i]) << " x" << i;
  if (r.withFloat) out << " + w";
  out << (r.sense == Sense::Equal ? " = " : r.sense == Sense::AtMost ? " <= " : " >= ") << r.rhs << "\nBounds\n";
  for (std::size_t i = 0; i < r.a.size(); ++i) {
    if (bound == 0) {
      out << " x" << i << " free\n";
    } else {
      out << " -" << bound << " <= x" << i << " <= " << bound << "\n";
    }
  }
  if (r.withFloat) out << " 0 <= w <= " << r.wUpper << "\n";
  out << "General\n";
  for (std::size_t i = 0; i < r.a.size(); ++i) out << " x" << i;
  out << "\nEnd\n";
  return out.str();
}

bool holds(Sense s, double lhs, double rhs) {
  switch (s) {
    case Sense::Equal: return lhs == rhs;
    case Sense::AtMost: return lhs <= rhs;
    case Sense::AtLeast: return lhs >= rhs;
  }
  return false;
}

// The least objective over the box [-bound, bound]^n in exact integers
// (the float column at its best value the row allows: w is the last term
// of the objective with weight 1, so the least w that holds); NaN when no
// point holds.
double enumerate(const Row& r, int bound) {
  const std::size_t n = r.a.size();
  std::vector<std::int64_t> x(n, -bound);
  double best = std::numeric_limits<double>::quiet_NaN();
  while (true) {
    std::int64_t activity = 0;
    std::int64_t cost = 0;
    for (std::size_t i = 0; i < n; ++i) {
      activity += r.a[i] * x[i];
      cost += r.cost[i] * x[i];
    }
    double value = std::numeric_limits<double>::quiet_NaN();
    if (!r.withFloat) {
      if (holds(r.sense, static_cast<double>(activity), static_cast<double>(r.rhs))) value = static_cast<double>(cost);
    } else {
      // activity + w sense rhs, w in [0, wUpper]: the least w that holds.
      const double need = static_cast<double>(r.rhs - activity);
      double w = std::numeric_limits<double>::quiet_NaN();
      if (r.sense == Sense::Equal && need >= 0 && need <= r.wUpper) w = need;
      if (r.sense == Sense::AtMost && need >= 0) w = 0;
      if (r.sense == Sense::AtLeast && need <= r.wUpper) w = std::max(0.0, need);
      if (!std::isnan(w)) value = static_cast<double>(cost) + w;
    }
    if (!std::isnan(value) && (std::isnan(best) || value < best)) best = value;
    std::size_t i = 0;
    while (i < n && x[i] == bound) x[i++] = -bound;
    if (i == n) break;
    ++x[i];
  }
  return best;
}

// Whether no integer point of Z^n holds the equality (the float column
// aside): the gcd of the coefficients does not divide the constant.
bool gcdRefutes(const Row& r) {
  if (r.sense != Sense::Equal || r.withFloat) return false;
  std::int64_t g = 0;
  for (const std::int64_t a : r.a) g = std::gcd(g, a);
  return g != 0 && r.rhs % g != 0;
}

// Whether the power of two in the gcd alone does not divide the constant:
// then no point holds in the model's doubles either.
bool powerOfTwoRefutes(const Row& r) {
  if (!gcdRefutes(r)) return false;
  std::int64_t g = 0;
  for (const std::int64_t a : r.a) g = std::gcd(g, a);
  g = g < 0 ? -g : g;
  return r.rhs % (g & -g) != 0;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table{
      {{2, 4, -2}, Sense::Equal, 7, false, 0, {1, 2, 3}},     // the row
      {{2, 4, -2}, Sense::Equal, 6, false, 0, {1, 2, 3}},     // g divides: x + 2y - z = 3
      {{-6, 4}, Sense::Equal, -9, false, 0, {1, -1}},         // negative signs, g = 2
      {{4, 8, 12}, Sense::Equal, 6, false, 0, {1, 1, 1}},     // g = 4 beside 6, of gcd 2 with it
      {{4, 8, 12}, Sense::Equal, -8, false, 0, {3, -1, 1}},   // g = 4 divides
      {{2}, Sense::Equal, 7, false, 0, {1}},                  // one term
      {{-4}, Sense::Equal, 8, false, 0, {1}},                 // one term, divides
      {{3, 3, 3}, Sense::Equal, 7, false, 0, {1, 2, 3}},      // odd g: the doubles hold a point when free
      {{6, 9}, Sense::Equal, 4, false, 0, {1, 1}},            // g = 3
      {{2, 4}, Sense::Equal, 7, true, 1, {1, 1}},             // a float column: w = 1 holds
      {{2, 4}, Sense::Equal, 7, true, 0.5, {1, 1}},           // a float column of too short a range
      {{2, 4}, Sense::AtMost, 7, false, 0, {-1, -1}},         // x + 2y <= 3
      {{-2, 6}, Sense::AtLeast, -5, false, 0, {1, 1}},        // -x + 3y >= -2
  };
  return table;
}

struct Outcome {
  int status = -1;
  double value = 0;
  double bound = 0;
};

Outcome solve(const std::string& path, int threads, bool localSearch, int timeLimit) {
  OptimizerPtr o = solveModelFile(path, threads, timeLimit, localSearch);
  VnSolution* solution = vn_best_solution(o.get());
  Outcome out;
  out.status = vn_solution_status(solution);
  const int objective = vn_objective(o.get(), 0);
  if (vn_expr_type(o.get(), objective) == VN_TYPE_DOUBLE) {
    out.value = vn_solution_double_value(solution, objective);
    out.bound = vn_solution_double_objective_bound(solution, 0);
  } else {
    out.value = static_cast<double>(vn_solution_int_value(solution, objective));
    out.bound = static_cast<double>(vn_solution_int_objective_bound(solution, 0));
  }
  return out;
}

class IntegerRowGcdSolveTest : public ScratchFolderApiTest {};

// Bounded copies end at the enumeration of their box: INCONSISTENT where
// no point holds, else OPTIMAL at the least objective, the bound at it.
TEST_F(IntegerRowGcdSolveTest, BoundedRowsEndAtTheEnumerationOfTheirBox) {
  constexpr int kBound = 4;
  for (const Row& r : rows()) {
    const double optimum = enumerate(r, kBound);
    SCOPED_TRACE(text(r) + ", columns in [-4, 4], optimum " + (std::isnan(optimum) ? "none" : std::to_string(optimum)));
    const std::string path = writeFile("bounded.lp", lpText(r, kBound)).string();
    for (const int threads : {1, 4}) {
      for (const bool ls : {true, false}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, ls " + (ls ? "on" : "0"));
        const Outcome out = solve(path, threads, ls, kProofAllowance);
        if (std::isnan(optimum)) {
          EXPECT_EQ(out.status, VN_SOLUTION_STATUS_INCONSISTENT);
          continue;
        }
        ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL);
        EXPECT_NEAR(out.value, optimum, 1e-6);
        EXPECT_LE(out.bound, optimum + 1e-6);
      }
    }
  }
}

// Free copies of the equalities no integer point holds: INCONSISTENT where
// the power of two in the gcd does not divide the constant; where only an
// odd factor does not, the model's doubles hold points past 2^53 and no run
// claims an inconsistency.
TEST_F(IntegerRowGcdSolveTest, FreeRowsProveOnlyWhatTheDoublesRefuse) {
  for (const Row& r : rows()) {
    if (!gcdRefutes(r)) continue;
    const bool proven = powerOfTwoRefutes(r);
    SCOPED_TRACE(text(r) + ", free columns, " + (proven ? "inconsistent" : "held past 2^53 in doubles"));
    const std::string path = writeFile("free.lp", lpText(r, 0)).string();
    for (const int threads : {1, 4}) {
      for (const bool ls : {true, false}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, ls " + (ls ? "on" : "0"));
        const Outcome out = solve(path, threads, ls, proven ? kProofAllowance : 2);
        if (proven) {
          EXPECT_EQ(out.status, VN_SOLUTION_STATUS_INCONSISTENT);
        } else {
          EXPECT_NE(out.status, VN_SOLUTION_STATUS_INCONSISTENT);
        }
      }
    }
  }
}

// The same equalities built through the C interface over int decisions of
// [-1e17, 1e17] (past 2^53, within what the model lets an int sum of
// these weights reach), the row a sum of products by int constants: the model's
// integer arithmetic is exact until it saturates to an infinity, which no
// constant equals, so that every equality the gcd refutes, of an odd gcd
// too, ends INCONSISTENT; one whose gcd divides its constant is held at
// a point, the row's value exactly its constant.
TEST_F(IntegerRowGcdSolveTest, WideIntDecisionsProveWhatTheGcdRefutes) {
  constexpr std::int64_t kReach = 100000000000000000;
  for (const Row& r : rows()) {
    if (r.withFloat || r.sense != Sense::Equal) continue;
    const bool refuted = gcdRefutes(r);
    SCOPED_TRACE(text(r) + ", int decisions of [-1e17, 1e17], " + (refuted ? "inconsistent" : "feasible"));
    for (const int threads : {1, 4}) {
      for (const bool ls : {true, false}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, ls " + (ls ? "on" : "0"));
        OptimizerPtr optimizer = createOptimizer();
        VnOptimizer* o = optimizer.get();
        std::vector<int> x, terms, costs;
        for (std::size_t i = 0; i < r.a.size(); ++i) {
          x.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, -kReach),
                                             vn_create_int_constant(o, kReach)));
          terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, r.a[i]), x.back()));
          costs.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, r.cost[i]), x.back()));
        }
        const int row = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, row, vn_create_int_constant(o, r.rhs)));
        vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, costs.data(), static_cast<int>(costs.size())),
                         VN_OBJECTIVE_MINIMIZE);
        vn_close(o);
        expectNoError();
        if (!ls) vn_attrs_set_int(vn_params(o), "ls", 0);
        solveQuietly(o, threads, refuted ? kProofAllowance : 2);
        VnSolution* solution = vn_best_solution(o);
        const int status = vn_solution_status(solution);
        if (refuted) {
          EXPECT_EQ(status, VN_SOLUTION_STATUS_INCONSISTENT);
          continue;
        }
        EXPECT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT);
        if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
          EXPECT_EQ(vn_solution_int_value(solution, row), r.rhs);
        }
      }
    }
  }
}

}  // namespace integer_row_gcd_solve_test
}  // namespace vorlan::test
