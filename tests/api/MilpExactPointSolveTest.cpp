// Linear models with integers read from LP files are answered at an exact
// point: the vertex of the model's own rows for the integers of the
// optimum, never a point on the far edge of the model's comparison
// tolerance that looks better by what the tolerance allows (which the
// mixed-integer engine's widened rows and the local search both find).
// The production plan of the lpfile example (optimum 231, at 10 hours of
// overtime, which the assembly row binds) and random mixed-integer
// programs against the CBC command line, which solves the same files
// (its solution file prints eight decimals).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/CbcCommandLine.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace milp_exact_point_solve_test {

// examples/data/production.lp.
constexpr const char* kProductionLp =
    "Maximize\n"
    " profit: 12 chairs + 20 tables + 18 desks - 30 rent - 2.5 overtime\n"
    "Subject To\n"
    " assembly: 2 chairs + 4 tables + 3 desks - overtime <= 40\n"
    " finishing: 3 chairs + 2 tables + 4 desks - 20 rent <= 30\n"
    " wood: 4 chairs + 6 tables + 5 desks <= 80\n"
    "Bounds\n"
    " 0 <= overtime <= 10\n"
    " desks <= 6\n"
    "Binary\n"
    " rent\n"
    "General\n"
    " chairs tables desks\n"
    "End\n";

double relativeGap(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::max(std::fabs(a), std::fabs(b))); }

constexpr double kInf = std::numeric_limits<double>::infinity();

// A small mixed-integer program of the family whose optimum sits on rows
// the tolerance window lets a point cross: bounds below zero, halves and
// quarters in the coefficients, equality and ranged rows tight at a drawn
// point (so that the program is feasible), either direction.
struct EdgeMilp {
  struct Row {
    std::vector<double> a;
    double lower;
    double upper;
  };
  bool maximize = true;
  std::vector<double> cost, lower, upper;
  std::vector<bool> integer;
  std::vector<Row> rows;

  static EdgeMilp draw(std::mt19937& random) {
    EdgeMilp m;
    const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int n = pick(4, 7);
    m.maximize = pick(0, 1) == 1;
    std::vector<double> point(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      const double lo = pick(-2, 1);
      const double hi = lo + pick(1, 5);
      const bool integral = j == 0 || pick(0, 1) == 1;
      m.lower.push_back(lo);
      m.upper.push_back(hi);
      m.integer.push_back(integral);
      point[static_cast<std::size_t>(j)] = integral ? pick(static_cast<int>(lo), static_cast<int>(hi))
                                                    : lo + 0.25 * pick(0, static_cast<int>(4 * (hi - lo)));
      m.cost.push_back(0.5 * pick(-6, 6));
    }
    const int nbRows = pick(3, 5);
    for (int i = 0; i < nbRows; ++i) {
      Row row;
      double activity = 0.0;
      for (int j = 0; j < n; ++j) {
        const double a = pick(0, 2) == 0 ? 0.0 : 0.5 * pick(-6, 6);
        row.a.push_back(a);
        activity += a * point[static_cast<std::size_t>(j)];
      }
      const double slack = 0.25 * pick(0, 8);
      switch (pick(0, 3)) {
        case 0: row.lower = -kInf; row.upper = activity + slack; break;
        case 1: row.lower = activity - slack; row.upper = kInf; break;
        case 2: row.lower = activity; row.upper = activity; break;
        default: row.lower = activity - slack; row.upper = activity + 0.25 * pick(0, 4); break;
      }
      m.rows.push_back(row);
    }
    return m;
  }

  static void writeTerms(std::ostringstream& text, const std::vector<double>& a) {
    bool any = false;
    for (std::size_t j = 0; j < a.size(); ++j) {
      if (a[j] == 0.0) continue;
      text << (a[j] < 0 ? " - " : " + ") << std::fabs(a[j]) << " x" << j;
      any = true;
    }
    if (!any) text << " + 0 x0";
  }

  // The LP file: ranged rows as `lo <= terms <= hi` for the engine under
  // test, split into two rows for CBC, whose reader does not take them.
  std::string lp(bool ranged) const {
    std::ostringstream text;
    text << (maximize ? "Maximize" : "Minimize") << "\n obj:";
    writeTerms(text, cost);
    text << "\nSubject To\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      const auto line = [&](const char* suffix, const char* sense, double rhs) {
        text << " r" << i << suffix << ":";
        writeTerms(text, row.a);
        text << " " << sense << " " << rhs << "\n";
      };
      if (row.lower == row.upper) {
        line("", "=", row.upper);
      } else if (row.lower == -kInf) {
        line("", "<=", row.upper);
      } else if (row.upper == kInf) {
        line("", ">=", row.lower);
      } else if (ranged) {
        text << " r" << i << ": " << row.lower << " <=";
        writeTerms(text, row.a);
        text << " <= " << row.upper << "\n";
      } else {
        line("a", ">=", row.lower);
        line("b", "<=", row.upper);
      }
    }
    text << "Bounds\n";
    for (std::size_t j = 0; j < cost.size(); ++j) text << " " << lower[j] << " <= x" << j << " <= " << upper[j] << "\n";
    text << "General\n";
    for (std::size_t j = 0; j < cost.size(); ++j) {
      if (integer[j]) text << " x" << j << "\n";
    }
    text << "End\n";
    return text.str();
  }

  // The largest violation of a row, a bound or an integrality by `x`.
  double violation(const std::vector<double>& x) const {
    double worst = 0.0;
    for (const Row& row : rows) {
      double activity = 0.0;
      for (std::size_t j = 0; j < x.size(); ++j) activity += row.a[j] * x[j];
      worst = std::max({worst, row.lower - activity, activity - row.upper});
    }
    for (std::size_t j = 0; j < x.size(); ++j) {
      worst = std::max({worst, lower[j] - x[j], x[j] - upper[j]});
      if (integer[j]) worst = std::max(worst, std::fabs(x[j] - std::round(x[j])));
    }
    return worst;
  }

  double objective(const std::vector<double>& x) const {
    double value = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j) value += cost[j] * x[j];
    return value;
  }
};

// The value of every decision named x0, x1, ... of a solved LP file, in
// column order (NaN for a missing one).
std::vector<double> columnValues(VnOptimizer* o, VnSolution* solution, std::size_t count) {
  std::vector<double> x(count, std::nan(""));
  for (int i = 0; i < vn_nb_decisions(o); ++i) {
    const int decision = vn_decision(o, i);
    char text[64] = {};
    vn_expr_name(o, decision, text, static_cast<int>(sizeof text));
    if (text[0] != 'x') continue;
    const auto j = static_cast<std::size_t>(std::strtoul(text + 1, nullptr, 10));
    if (j >= count) continue;
    const bool integral = (vn_expr_type(o, decision) & VN_TYPE_DOUBLE) == 0;
    x[j] = integral ? static_cast<double>(vn_solution_int_value(solution, decision))
                    : vn_solution_double_value(solution, decision);
  }
  return x;
}

class MilpExactPointSolveTest : public ScratchFolderApiTest {
protected:
  // Solves the LP file on `threads` threads; the objective, and the value
  // of the decision `name` when one is given (NaN otherwise).
  static std::pair<double, double> solve(const std::filesystem::path& model, int threads, const char* name) {
    OptimizerPtr o = solveModelFile(model.string(), threads, 30);
    VnSolution* solution = vn_best_solution(o.get());
    if (solution == nullptr) {
      ADD_FAILURE() << "no solution";
      return {std::nan(""), std::nan("")};
    }
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    const double objective = vn_solution_double_value(solution, vn_objective(o.get(), 0));
    double value = std::nan("");
    for (int i = 0; name != nullptr && i < vn_nb_decisions(o.get()); ++i) {
      const int decision = vn_decision(o.get(), i);
      char text[64] = {};
      vn_expr_name(o.get(), decision, text, static_cast<int>(sizeof text));
      if (std::string(text) == name) value = vn_solution_double_value(solution, decision);
    }
    return {objective, value};
  }
};

// The local search and the mixed-integer engine both reach 231.0002 with
// 9.99992 hours of overtime (the assembly row at 40.00008); the answer is
// the vertex, in every run and on every thread count.
TEST_F(MilpExactPointSolveTest, TheProductionPlanIsAnsweredAtItsVertex) {
  const std::filesystem::path model = writeFile("production.lp", kProductionLp);
  for (const int threads : {1, 2, 4}) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(::testing::Message() << threads << " thread(s), run " << run);
      const auto [objective, overtime] = solve(model, threads, "overtime");
      EXPECT_LE(relativeGap(objective, 231.0), 1e-12) << objective;
      EXPECT_LE(std::fabs(overtime - 10.0), 1e-9) << overtime;
    }
  }
}

TEST_F(MilpExactPointSolveTest, RandomMilpsAreAnsweredAtCbcsOptimum) {
  if (!cbc_command_line::installed()) GTEST_SKIP() << "the CBC command line is not installed";
  for (unsigned seed = 0; seed < 4; ++seed) {
    const std::string text = cbc_command_line::randomBoxedLp(20270102u + seed, 8, 12, true);
    const std::filesystem::path model = writeFile("milp" + std::to_string(seed) + ".lp", text);
    const cbc_command_line::Answer cbc = cbc_command_line::solve(folder_, model);
    ASSERT_FALSE(std::isnan(cbc.objective)) << text << cbc.output;
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << threads << " thread(s)");
      const double objective = solve(model, threads, nullptr).first;
      // CBC's eight decimals; a point on the tolerance's edge is about
      // 1e-6 relative above the optimum.
      EXPECT_LE(relativeGap(objective, cbc.objective), 1e-8) << text << "\nCBC: " << cbc.objective;
    }
  }
}

// Random programs of the family, solved with every engine on at one to four
// threads, several runs each: the published point satisfies the model's own
// rows, bounds and integralities within 1e-9 (a point on the far edge of
// the tolerance window does not), its published value is its objective, and
// that value is CBC's optimum (eight decimals), so never better than the
// optimum beyond what 1e-9 on the rows allows.
TEST_F(MilpExactPointSolveTest, RandomEdgeMilpsAreAnsweredAtAVertexOfTheirOwnRows) {
  if (!cbc_command_line::installed()) GTEST_SKIP() << "the CBC command line is not installed";
  std::mt19937 random(20270102u);
  int solved = 0;
  for (int instance = 0; instance < 24 && solved < 12; ++instance) {
    const EdgeMilp m = EdgeMilp::draw(random);
    const std::string text = m.lp(true);
    const std::filesystem::path model = writeFile("edge.lp", text);
    const cbc_command_line::Answer cbc = cbc_command_line::solve(folder_, writeFile("edge_cbc.lp", m.lp(false)));
    // A drawn program has a solution, but an unbounded column direction is
    // not excluded by the box; CBC's answer decides.
    ASSERT_FALSE(std::isnan(cbc.objective)) << text << cbc.output;
    ++solved;
    for (const int threads : {1, 2, 3, 4}) {
      for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(::testing::Message() << "instance " << instance << ", " << threads << " thread(s), run " << run
                                          << "\n" << text << "CBC: " << cbc.objective);
        OptimizerPtr o = solveModelFile(model.string(), threads, 30);
        VnSolution* solution = vn_best_solution(o.get());
        ASSERT_NE(solution, nullptr);
        EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
        const double published = vn_solution_double_value(solution, vn_objective(o.get(), 0));
        const std::vector<double> x = columnValues(o.get(), solution, m.cost.size());
        EXPECT_LE(m.violation(x), 1e-9) << published;
        EXPECT_LE(relativeGap(published, m.objective(x)), 1e-9) << published;
        EXPECT_LE(relativeGap(published, cbc.objective), 1e-8) << published;
      }
    }
  }
  EXPECT_EQ(solved, 12);
}

// A capacitated facility location: facility i opens at cost f[i] (y[i],
// a boolean) with capacity s[i]; customer j's demand d[j] flows from the
// open facilities (x[i][j], a float in [0, d[j]]) at c[i][j] per unit.
struct FacilityLocation {
  std::vector<double> f, s, d;
  std::vector<std::vector<double>> c;

  static FacilityLocation draw(std::mt19937& random, int facilities, int customers) {
    const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    FacilityLocation m;
    for (int i = 0; i < facilities; ++i) {
      m.f.push_back(pick(300, 700));
      m.s.push_back(pick(100, 210));
      m.c.emplace_back();
      for (int j = 0; j < customers; ++j) m.c.back().push_back(0.1 * pick(5, 90));
    }
    for (int j = 0; j < customers; ++j) m.d.push_back(pick(5, 35));
    return m;
  }

  // Eight facilities and twenty customers: CBC proves 2104.3, and with the
  // local search off the solve used to end with no solution.
  static FacilityLocation eightByTwenty() {
    FacilityLocation m;
    m.f = {656, 479, 590, 524, 581, 645, 345, 578};
    m.s = {141, 175, 149, 142, 208, 118, 151, 190};
    m.d = {18, 17, 15, 8, 34, 32, 15, 5, 13, 33, 7, 28, 22, 18, 27, 6, 28, 14, 31, 6};
    m.c = {
        {6, 2.8, 3.9, 1.6, 2.8, 4, 2.6, 5.5, 3.5, 5.3, 6.7, 3, 2, 2.9, 1.6, 2.3, 5.6, 1, 1.3, 1.7},
        {5.1, 2.5, 4.8, 0.7, 2.3, 4.1, 2.2, 5.2, 3.7, 5, 5.7, 2.1, 1.1, 3.2, 2.1, 1.9, 4.9, 0.7, 1.5, 1.9},
        {8, 4.2, 5.5, 6.7, 8.6, 2.2, 8.4, 3.1, 2.6, 3, 9.2, 6, 6.7, 3.3, 7.6, 4.8, 6.2, 5.6, 4.9, 4.5},
        {4.3, 3.6, 6.5, 1.1, 1.4, 5.6, 1.3, 6.1, 5.2, 5.9, 4.6, 2.2, 1, 4.9, 2.8, 3, 4.8, 2.4, 3.1, 3.5},
        {4.1, 3.6, 8.2, 5.7, 7.4, 4.1, 7.4, 1.7, 4.4, 1.8, 5.3, 4, 5.4, 5, 7.7, 4, 2.1, 5.3, 5.1, 5.1},
        {5.2, 4.7, 6.8, 2, 0.5, 6.6, 0.6, 7.2, 6.2, 7, 5.3, 3.4, 2.1, 5.7, 2.7, 4.1, 5.9, 3.2, 4, 4.4},
        {2.3, 3.4, 7.6, 2.4, 3.4, 5.4, 3.3, 5, 5.3, 4.9, 2.8, 1.5, 2, 5.2, 4.7, 2.9, 2.9, 3.3, 3.8, 4.1},
        {3.7, 5.3, 8.7, 3.3, 2.7, 7.4, 2.8, 7.3, 7.2, 7.2, 3.4, 3.5, 3, 6.9, 4.8, 4.7, 5, 4.5, 5.2, 5.6},
    };
    return m;
  }

  // The LP file CBC solves.
  std::string lp() const {
    std::ostringstream text;
    text << "Minimize\n obj:";
    for (std::size_t i = 0; i < f.size(); ++i) {
      text << " + " << f[i] << " y" << i;
      for (std::size_t j = 0; j < d.size(); ++j) text << " + " << c[i][j] << " x" << i << "_" << j;
    }
    text << "\nSubject To\n";
    for (std::size_t j = 0; j < d.size(); ++j) {
      text << " demand" << j << ":";
      for (std::size_t i = 0; i < f.size(); ++i) text << " + x" << i << "_" << j;
      text << " = " << d[j] << "\n";
    }
    for (std::size_t i = 0; i < f.size(); ++i) {
      text << " capacity" << i << ":";
      for (std::size_t j = 0; j < d.size(); ++j) text << " + x" << i << "_" << j;
      text << " - " << s[i] << " y" << i << " <= 0\n";
      for (std::size_t j = 0; j < d.size(); ++j) {
        text << " link" << i << "_" << j << ": x" << i << "_" << j << " - " << d[j] << " y" << i << " <= 0\n";
      }
    }
    text << "Bounds\n";
    for (std::size_t i = 0; i < f.size(); ++i) {
      for (std::size_t j = 0; j < d.size(); ++j) text << " 0 <= x" << i << "_" << j << " <= " << d[j] << "\n";
    }
    text << "Binary\n";
    for (std::size_t i = 0; i < f.size(); ++i) text << " y" << i << "\n";
    text << "End\n";
    return text.str();
  }
};

// The facility location built through the C interface from booleans and
// floats, as a modeler writes it (`x[i][j] <= d[j] * y[i]`). The
// mixed-integer engine's points satisfy its rows widened by the tolerance
// windows: a facility at y = 1e-5 ships 3e-4 units, which the model
// rejects. Repaired by the LP of their integers, they are the answer, with
// the local search on or off, at one to four threads: CBC's optimum, every
// row of the model held within 1e-9.
TEST_F(MilpExactPointSolveTest, FacilityLocationsOfBooleansAndFloatsEndAtCbcsOptimum) {
  if (!cbc_command_line::installed()) GTEST_SKIP() << "the CBC command line is not installed";
  std::mt19937 random(20270103u);
  for (int instance = 0; instance < 3; ++instance) {
    const FacilityLocation m = instance == 0 ? FacilityLocation::eightByTwenty() : FacilityLocation::draw(random, 5, 12);
    const cbc_command_line::Answer cbc = cbc_command_line::solve(folder_, writeFile("facilities.lp", m.lp()));
    ASSERT_FALSE(std::isnan(cbc.objective)) << m.lp() << cbc.output;
    for (const int ls : {0, 1}) {
      for (const int threads : {1, 2, 3, 4}) {
        SCOPED_TRACE(::testing::Message() << "instance " << instance << ", ls " << ls << ", " << threads
                                          << " thread(s)\n" << m.lp() << "CBC: " << cbc.objective);
        OptimizerPtr owner = createOptimizer();
        VnOptimizer* o = owner.get();
        const auto constant = [o](double v) { return vn_create_double_constant(o, v); };
        std::vector<int> y;
        std::vector<std::vector<int>> x(m.f.size());
        std::vector<int> costs;
        for (std::size_t i = 0; i < m.f.size(); ++i) {
          y.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
          costs.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, constant(m.f[i]), y[i]));
          for (std::size_t j = 0; j < m.d.size(); ++j) {
            x[i].push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(0.0), constant(m.d[j])));
            costs.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, constant(m.c[i][j]), x[i][j]));
          }
        }
        for (std::size_t j = 0; j < m.d.size(); ++j) {
          std::vector<int> column;
          for (std::size_t i = 0; i < m.f.size(); ++i) column.push_back(x[i][j]);
          const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, column.data(), static_cast<int>(column.size()));
          vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, sum, constant(m.d[j])));
        }
        for (std::size_t i = 0; i < m.f.size(); ++i) {
          const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, x[i].data(), static_cast<int>(x[i].size()));
          const int capacity = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(m.s[i]), y[i]);
          vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, sum, capacity));
          for (std::size_t j = 0; j < m.d.size(); ++j) {
            const int open = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(m.d[j]), y[i]);
            vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, x[i][j], open));
          }
        }
        const int cost = vn_create_expression_n(o, VN_OPERATOR_SUM, costs.data(), static_cast<int>(costs.size()));
        vn_add_objective(o, cost, VN_OBJECTIVE_MINIMIZE);
        vn_close(o);
        if (ls == 0) vn_attrs_set_int(vn_params(o), "ls", 0);
        solveQuietly(o, threads, 60);
        VnSolution* solution = vn_best_solution(o);
        ASSERT_NE(solution, nullptr);
        ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
        EXPECT_LE(relativeGap(vn_solution_double_value(solution, cost), cbc.objective), 1e-8);
        double worst = 0.0;
        for (std::size_t i = 0; i < m.f.size(); ++i) {
          const double open = static_cast<double>(vn_solution_int_value(solution, y[i]));
          double shipped = 0.0;
          for (std::size_t j = 0; j < m.d.size(); ++j) {
            const double flow = vn_solution_double_value(solution, x[i][j]);
            shipped += flow;
            worst = std::max({worst, -flow, flow - m.d[j] * open});
          }
          worst = std::max(worst, shipped - m.s[i] * open);
        }
        for (std::size_t j = 0; j < m.d.size(); ++j) {
          double delivered = 0.0;
          for (std::size_t i = 0; i < m.f.size(); ++i) delivered += vn_solution_double_value(solution, x[i][j]);
          worst = std::max(worst, std::fabs(delivered - m.d[j]));
        }
        EXPECT_LE(worst, 1e-9);
      }
    }
  }
}

// A market split with continuous slacks: row i asks the booleans x_j it
// picks (coefficients a_ij from 0 to 99) to sum to half the row's total,
// up to the slacks sp_i - sm_i, whose sum is minimised. Market splits of
// this size are hard for branch and cut: a solve ends at its limit or at a
// stop, not by a proof. With the booleans fixed every slack is an integer
// (the data are), so the vertex of an answer's integers has the integer
// value sum_i |d_i| (d_i the row's rest), which a point at the edge of the
// rows' tolerance windows beats by a fraction.
struct MarketSplit {
  std::vector<std::vector<int>> a;
  std::vector<int> rhs;

  static MarketSplit draw(std::mt19937& random, int rows, int columns) {
    std::uniform_int_distribution<int> coefficient(0, 99);
    MarketSplit m;
    for (int i = 0; i < rows; ++i) {
      m.a.emplace_back();
      int total = 0;
      for (int j = 0; j < columns; ++j) {
        m.a.back().push_back(coefficient(random));
        total += m.a.back().back();
      }
      m.rhs.push_back(total / 2);
    }
    return m;
  }

  std::string lp() const {
    std::ostringstream text;
    text << "Minimize\n obj:";
    for (std::size_t i = 0; i < a.size(); ++i) text << " + sp" << i << " + sm" << i;
    text << "\nSubject To\n";
    for (std::size_t i = 0; i < a.size(); ++i) {
      text << " r" << i << ":";
      for (std::size_t j = 0; j < a[i].size(); ++j) text << " + " << a[i][j] << " x" << j;
      text << " + sp" << i << " - sm" << i << " = " << rhs[i] << "\n";
    }
    text << "Bounds\n";
    for (std::size_t i = 0; i < a.size(); ++i) text << " 0 <= sp" << i << " <= 5000\n 0 <= sm" << i << " <= 5000\n";
    text << "Binary\n";
    for (std::size_t j = 0; j < a[0].size(); ++j) text << " x" << j << "\n";
    text << "End\n";
    return text.str();
  }
};

// The published answer of a market split: its booleans, its slacks, its
// objective.
struct SplitAnswer {
  std::vector<double> x, sp, sm;
  double objective = std::nan("");
  int status = -1;
};

SplitAnswer splitAnswerOf(VnOptimizer* o, const MarketSplit& m) {
  SplitAnswer answer;
  VnSolution* solution = vn_best_solution(o);
  if (solution == nullptr) return answer;
  answer.status = vn_solution_status(solution);
  const auto value = [&](const std::string& name) {
    const int e = vn_expression_with_name(o, name.c_str());
    return (vn_expr_type(o, e) & VN_TYPE_DOUBLE) != 0 ? vn_solution_double_value(solution, e)
                                                      : static_cast<double>(vn_solution_int_value(solution, e));
  };
  for (std::size_t j = 0; j < m.a[0].size(); ++j) answer.x.push_back(value("x" + std::to_string(j)));
  for (std::size_t i = 0; i < m.a.size(); ++i) {
    answer.sp.push_back(value("sp" + std::to_string(i)));
    answer.sm.push_back(value("sm" + std::to_string(i)));
  }
  answer.objective = vn_solution_double_value(solution, vn_objective(o, 0));
  return answer;
}

// Market splits that no solve finishes, ended by a short time limit or by
// a stop sent from another thread once the solve runs, with and without
// the local search, on one and four threads: whatever moment the end
// comes, the answer is the vertex of its own integers (every row held
// within 1e-9, the slacks at their least, the value the integer sum of
// the rows' rests), never a point on the rows' tolerance windows.
TEST_F(MilpExactPointSolveTest, MarketSplitsEndedByTheLimitOrAStopAreAnsweredAtTheVertexOfTheirIntegers) {
  std::mt19937 random(20270106u);
  for (const bool stop : {false, true}) {
    const MarketSplit m = MarketSplit::draw(random, 5, 40);
    const std::filesystem::path model = writeFile("split.lp", m.lp());
    for (const int ls : {1, 0}) {
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << (stop ? "stopped" : "at the limit") << ", ls " << ls << ", " << threads
                                          << " thread(s)\n" << m.lp());
        OptimizerPtr owner = createOptimizer();
        VnOptimizer* o = owner.get();
        VnAttributes* parameters = vn_params(o);
        vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
        vn_load_environment(o, model.string().c_str());
        expectNoError();
        if (ls == 0) vn_attrs_set_int(parameters, "ls", 0);
        vn_attrs_set_int(parameters, "verbosity", 0);
        vn_attrs_set_int(parameters, "nbThreads", threads);
        // At a stop the limit is only a hang guard.
        vn_attrs_set_int(parameters, "timeLimit", stop ? 120 : 1);
        std::atomic<bool> returned{false};
        std::thread stopper([&] {
          if (!stop) return;
          while (!returned && vn_state(o) != VN_STATE_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
          while (!returned && std::chrono::steady_clock::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          if (!returned) vn_stop(o);
        });
        vn_solve(o);
        returned = true;
        stopper.join();
        expectNoError();
        const SplitAnswer answer = splitAnswerOf(o, m);
        ASSERT_TRUE(answer.status == VN_SOLUTION_STATUS_FEASIBLE || answer.status == VN_SOLUTION_STATUS_OPTIMAL)
            << answer.status;
        double rests = 0.0;
        for (std::size_t i = 0; i < m.a.size(); ++i) {
          double activity = 0.0;
          for (std::size_t j = 0; j < answer.x.size(); ++j) activity += m.a[i][j] * answer.x[j];
          const double rest = m.rhs[i] - activity;
          rests += std::fabs(rest);
          EXPECT_LE(std::fabs(activity + answer.sp[i] - answer.sm[i] - m.rhs[i]), 1e-9) << "row " << i;
          EXPECT_LE(std::min(answer.sp[i], answer.sm[i]), 1e-9) << "row " << i;
        }
        EXPECT_LE(std::fabs(answer.objective - rests), 1e-9) << answer.objective << " where the vertex gives " << rests;
      }
    }
  }
}

}  // namespace milp_exact_point_solve_test
}  // namespace vorlan::test
