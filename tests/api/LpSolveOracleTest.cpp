// Linear models with float decisions, built through the exports and solved
// by the continuous engine alone, against the CBC command line on the same
// model written as an MPS file: random feasible LPs reach CBC's optimum
// with status optimal under each solver of linear models, and random LPs
// whose rows cannot all hold, which CBC finds infeasible, end without a
// solution: inconsistent when presolve proves it, infeasible when the
// engine's solver finds no point.
//
// The instances use small integer and dyadic coefficients, so that the MPS
// text and the doubles given to the exports denote the same model exactly.
// Every decision is boxed: each LP is bounded.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace lp_solve_oracle_test {

constexpr const char* kCbc = "/usr/bin/cbc";

struct Term {
  int column;
  double coefficient;
};

// A row `terms` <= rhs ('L'), >= rhs ('G') or = rhs ('E').
struct Row {
  std::vector<Term> terms;
  char sense;
  double rhs;
};

struct Lp {
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> cost;
  std::vector<Row> rows;
  bool maximise = false;
};

std::string number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", x);
  return text;
}

std::ostream& operator<<(std::ostream& os, const Lp& lp) {
  os << (lp.maximise ? "maximise" : "minimise");
  for (std::size_t j = 0; j < lp.cost.size(); ++j) os << ' ' << number(lp.cost[j]) << "*x" << j;
  os << '\n';
  for (const Row& row : lp.rows) {
    for (const Term& t : row.terms) os << ' ' << number(t.coefficient) << "*x" << t.column;
    os << ' ' << (row.sense == 'L' ? "<=" : row.sense == 'G' ? ">=" : "=") << ' ' << number(row.rhs) << '\n';
  }
  for (std::size_t j = 0; j < lp.lower.size(); ++j) {
    os << " x" << j << " in [" << number(lp.lower[j]) << ", " << number(lp.upper[j]) << "]\n";
  }
  return os;
}

double activity(const Row& row, const std::vector<double>& x) {
  double a = 0;
  for (const Term& t : row.terms) a += t.coefficient * x[t.column];
  return a;
}

// A random LP of `rowCount` rows that the point `x0` satisfies: boxes of
// integer bounds, x0 on a grid of quarters, rows of integer coefficients
// whose right-hand sides leave x0 a slack of 0 to 5 (none on equalities).
Lp randomFeasibleLp(std::mt19937& random, int rowCount, std::vector<double>& x0) {
  std::uniform_int_distribution<int> columnsPerRow(rowCount / 2, 2 * rowCount);
  const int columnCount = std::max(5, columnsPerRow(random));
  std::uniform_int_distribution<int> lowerOf(-5, 3);
  std::uniform_int_distribution<int> widthOf(1, 10);
  std::uniform_int_distribution<int> costOf(-40, 40);
  Lp lp;
  lp.maximise = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  x0.clear();
  for (int j = 0; j < columnCount; ++j) {
    const double lower = lowerOf(random);
    const double upper = lower + widthOf(random);
    lp.lower.push_back(lower);
    lp.upper.push_back(upper);
    lp.cost.push_back(costOf(random) / 8.0);
    const int quarters = static_cast<int>(4 * (upper - lower));
    x0.push_back(lower + std::uniform_int_distribution<int>(0, quarters)(random) / 4.0);
  }
  std::uniform_int_distribution<int> lengthOf(2, std::min(8, columnCount));
  std::uniform_int_distribution<int> columnOf(0, columnCount - 1);
  std::uniform_int_distribution<int> coefficientOf(-9, 9);
  std::uniform_int_distribution<int> senseOf(0, 9);
  std::uniform_int_distribution<int> slackOf(0, 5);
  for (int i = 0; i < rowCount; ++i) {
    Row row;
    const int length = lengthOf(random);
    std::vector<int> columns;
    while (static_cast<int>(columns.size()) < length) {
      const int j = columnOf(random);
      if (std::find(columns.begin(), columns.end(), j) == columns.end()) columns.push_back(j);
    }
    for (const int j : columns) {
      int a = 0;
      while (a == 0) a = coefficientOf(random);
      row.terms.push_back(Term{j, static_cast<double>(a)});
    }
    const int sense = senseOf(random);
    row.sense = sense < 4 ? 'L' : sense < 8 ? 'G' : 'E';
    const double slack = row.sense == 'E' ? 0.0 : slackOf(random);
    row.rhs = activity(row, x0) + (row.sense == 'L' ? slack : -slack);
    lp.rows.push_back(row);
  }
  return lp;
}

// The model in fixed MPS: names of at most 8 characters, numbers of at most
// 12, every column boxed. A maximisation is written as the minimisation of
// the opposite costs.
std::string toMps(const Lp& lp) {
  std::ostringstream out;
  char line[128];
  out << "NAME          RANDLP\nROWS\n N  COST\n";
  for (std::size_t i = 0; i < lp.rows.size(); ++i) out << ' ' << lp.rows[i].sense << "  R" << i << '\n';
  std::vector<std::vector<std::pair<std::size_t, double>>> columns(lp.cost.size());
  for (std::size_t i = 0; i < lp.rows.size(); ++i) {
    for (const Term& t : lp.rows[i].terms) columns[t.column].emplace_back(i, t.coefficient);
  }
  out << "COLUMNS\n";
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const std::string name = "X" + std::to_string(j);
    const double cost = lp.maximise ? -lp.cost[j] : lp.cost[j];
    std::snprintf(line, sizeof line, "    %-8s  %-8s  %s\n", name.c_str(), "COST", number(cost).c_str());
    out << line;
    for (const auto& [i, a] : columns[j]) {
      const std::string row = "R" + std::to_string(i);
      std::snprintf(line, sizeof line, "    %-8s  %-8s  %s\n", name.c_str(), row.c_str(), number(a).c_str());
      out << line;
    }
  }
  out << "RHS\n";
  for (std::size_t i = 0; i < lp.rows.size(); ++i) {
    const std::string row = "R" + std::to_string(i);
    std::snprintf(line, sizeof line, "    %-8s  %-8s  %s\n", "RHS", row.c_str(), number(lp.rows[i].rhs).c_str());
    out << line;
  }
  out << "BOUNDS\n";
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const std::string name = "X" + std::to_string(j);
    std::snprintf(line, sizeof line, " LO BND       %-8s  %s\n", name.c_str(), number(lp.lower[j]).c_str());
    out << line;
    std::snprintf(line, sizeof line, " UP BND       %-8s  %s\n", name.c_str(), number(lp.upper[j]).c_str());
    out << line;
  }
  out << "ENDATA\n";
  return out.str();
}

struct CbcAnswer {
  std::string status;  // first word of the solution file: "Optimal", "Infeasible", ...
  double objective = std::nan("");
  std::string output;  // what the command wrote, for failure messages
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `cbc model.mps solve solu solution.txt` in `folder` with a fixed
// argument list, its output going to a file there, and reads the status
// and objective of the solution file. The objective of a maximisation is
// given back with its own sign.
CbcAnswer runCbc(const std::filesystem::path& folder, const Lp& lp) {
  const std::filesystem::path model = folder / "model.mps";
  const std::filesystem::path solution = folder / "solution.txt";
  const std::filesystem::path log = folder / "cbc.out";
  std::filesystem::remove(solution);
  {
    std::ofstream out(model, std::ios::binary);
    out << toMps(lp);
  }
  std::vector<std::string> arguments{kCbc, model.string(), "solve", "solu", solution.string()};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(folder.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  CbcAnswer answer;
  int waitStatus = 0;
  if (pid < 0 || waitpid(pid, &waitStatus, 0) != pid) return answer;
  answer.output = readFile(log);
  if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0) return answer;
  std::istringstream first(readFile(solution));
  std::string line;
  std::getline(first, line);
  answer.status = line.substr(0, line.find(' '));
  const std::string marker = "objective value ";
  const std::size_t at = line.find(marker);
  if (at != std::string::npos) {
    answer.objective = std::strtod(line.c_str() + at + marker.size(), nullptr);
    if (lp.maximise) answer.objective = -answer.objective;
  }
  return answer;
}

// The LP through the exports: one float decision per column, each row a
// constraint over a sum of products, the objective a sum of products. Only
// the continuous engine runs.
struct BuiltLp {
  std::vector<int> decisions;
  int objective = -1;
};

BuiltLp build(VnOptimizer* o, const Lp& lp) {
  BuiltLp built;
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  for (std::size_t j = 0; j < lp.cost.size(); ++j) {
    built.decisions.push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, c(lp.lower[j]), c(lp.upper[j])));
  }
  const auto linear = [&](const std::vector<Term>& terms) {
    std::vector<int> products;
    for (const Term& t : terms) {
      products.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, c(t.coefficient), built.decisions[t.column]));
    }
    return vn_create_expression_n(o, VN_OPERATOR_SUM, products.data(), static_cast<int>(products.size()));
  };
  for (const Row& row : lp.rows) {
    const VnOperator op = row.sense == 'L' ? VN_OPERATOR_LEQ : row.sense == 'G' ? VN_OPERATOR_GEQ : VN_OPERATOR_EQ;
    vn_add_constraint(o, vn_create_expression_2(o, op, linear(row.terms), c(row.rhs)));
  }
  std::vector<Term> costs;
  for (std::size_t j = 0; j < lp.cost.size(); ++j) {
    if (lp.cost[j] != 0) costs.push_back(Term{static_cast<int>(j), lp.cost[j]});
  }
  built.objective = linear(costs);
  vn_add_objective(o, built.objective, lp.maximise ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "ls", 0);
  vn_attrs_set_int(p, "minlp", 0);
  vn_attrs_set_int(p, "nbThreads", 2);
  vn_attrs_set_int(p, "verbosity", 0);
  vn_attrs_set_int(p, "timeLimit", 60);
  return built;
}

// The largest value of the row `terms` over the LP's feasible set, by CBC.
double cbcMaximum(const std::filesystem::path& folder, Lp lp, const std::vector<Term>& terms) {
  std::fill(lp.cost.begin(), lp.cost.end(), 0.0);
  for (const Term& t : terms) lp.cost[t.column] += t.coefficient;
  lp.maximise = true;
  const CbcAnswer answer = runCbc(folder, lp);
  return answer.status == "Optimal" ? answer.objective : std::nan("");
}

// Row counts from 10 to 200, some of each size class, within a few seconds.
constexpr int kRowCounts[] = {10, 10, 15, 20, 25, 30, 40, 50, 60, 80, 100, 130, 160, 200};

// The solver of the linear models ("lpPrimalSolver"), whether CLP runs it
// (the facade's counter of runs moves) and the relative error of the
// objective it reaches: the library's simplex and barrier with crossover
// end on a vertex; the default, the interior point of the nonlinear
// engine, stops within its duality-gap tolerance, which "gapLimit" bounds
// when it claims the optimum.
struct SolverCase {
  int lpPrimalSolver;
  bool clp;
  double relativeError;
};

std::ostream& operator<<(std::ostream& os, const SolverCase& c) { return os << "lpPrimalSolver " << c.lpPrimalSolver; }

class LpSolveOracleTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<SolverCase> {
protected:
  void SetUp() override {
    if (::access(kCbc, X_OK) != 0) GTEST_SKIP() << "the CBC command line " << kCbc << " is not installed";
    ScratchFolderApiTest::SetUp();
  }
};

TEST_P(LpSolveOracleTest, RandomFeasibleLpsReachCbcsOptimumWithStatusOptimal) {
  const SolverCase& solver = GetParam();
  std::mt19937 random(20261220u);
  for (const int rowCount : kRowCounts) {
    std::vector<double> x0;
    const Lp lp = randomFeasibleLp(random, rowCount, x0);
    const CbcAnswer cbc = runCbc(folder_, lp);
    ASSERT_EQ(cbc.status, "Optimal") << cbc.output << lp;
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    const BuiltLp built = build(o, lp);
    vn_attrs_set_int(vn_params(o), "lpPrimalSolver", solver.lpPrimalSolver);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    VnSolution* s = vn_best_solution(o);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL) << lp;
    const double value = vn_solution_double_value(s, built.objective);
    // The bound that proves the optimum never cuts CBC's optimum off.
    const double bound = vn_solution_double_objective_bound(s, 0);
    const double slack = 1e-9 * std::fmax(1.0, std::fabs(cbc.objective));
    if (lp.maximise) {
      EXPECT_GE(bound, cbc.objective - slack) << lp;
    } else {
      EXPECT_LE(bound, cbc.objective + slack) << lp;
    }
    EXPECT_LE(std::fabs(value - cbc.objective), solver.relativeError * std::fmax(1.0, std::fabs(cbc.objective)))
        << "ours " << number(value) << ", CBC's " << number(cbc.objective) << '\n'
        << lp;
    // The point read back satisfies every row and box.
    std::vector<double> x;
    for (const int d : built.decisions) x.push_back(vn_solution_double_value(s, d));
    for (std::size_t j = 0; j < x.size(); ++j) {
      EXPECT_GE(x[j], lp.lower[j] - 1e-6) << "x" << j << '\n' << lp;
      EXPECT_LE(x[j], lp.upper[j] + 1e-6) << "x" << j << '\n' << lp;
    }
    for (std::size_t i = 0; i < lp.rows.size(); ++i) {
      const Row& row = lp.rows[i];
      const double a = activity(row, x);
      const double tolerance = 1e-6 * std::fmax(1.0, std::fabs(row.rhs));
      if (row.sense != 'G') {
        EXPECT_LE(a, row.rhs + tolerance) << "R" << i << '\n' << lp;
      }
      if (row.sense != 'L') {
        EXPECT_GE(a, row.rhs - tolerance) << "R" << i << '\n' << lp;
      }
    }
    const std::int64_t clpRuns = vn_attrs_get_llong(vn_stats(o), "minlp.mip.solves");
    if (solver.clp) {
      EXPECT_GE(clpRuns, 1) << lp;
      EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "minlp.mip.incons"), 0) << lp;
    } else {
      EXPECT_EQ(clpRuns, 0) << lp;
    }
    expectNoError();
  }
}

INSTANTIATE_TEST_SUITE_P(Solvers, LpSolveOracleTest,
                         ::testing::Values(SolverCase{2, true, 1e-7}, SolverCase{3, true, 1e-7},
                                           SolverCase{4, true, 1e-7}, SolverCase{0, false, 1e-4}));

// A feasible LP plus one row that asks a random combination of the
// decisions for more than its largest value over the other rows: every row
// holds somewhere, not all of them together. Presolve proves some of them
// inconsistent; the others reach the engine, whose solver finds no point
// (the engine publishes no proof of it): the solve ends infeasible, never
// feasible or optimal.
TEST_P(LpSolveOracleTest, RandomInfeasibleLpsEndWithoutSolution) {
  const SolverCase& solver = GetParam();
  std::mt19937 random(7031u);
  int solvedByEngine = 0;
  for (const int rowCount : {10, 15, 20, 30, 40, 60, 80, 120}) {
    std::vector<double> x0;
    Lp lp = randomFeasibleLp(random, rowCount, x0);
    Row cut;
    std::uniform_int_distribution<int> columnOf(0, static_cast<int>(lp.cost.size()) - 1);
    std::uniform_int_distribution<int> coefficientOf(1, 9);
    for (int k = 0; k < 6; ++k) {
      const int j = columnOf(random);
      const bool seen = std::any_of(cut.terms.begin(), cut.terms.end(), [j](const Term& t) { return t.column == j; });
      if (!seen) cut.terms.push_back(Term{j, static_cast<double>(coefficientOf(random))});
    }
    const double maximum = cbcMaximum(folder_, lp, cut.terms);
    ASSERT_FALSE(std::isnan(maximum)) << lp;
    cut.sense = 'G';
    cut.rhs = std::floor(maximum) + 1;
    lp.rows.push_back(cut);
    const CbcAnswer cbc = runCbc(folder_, lp);
    ASSERT_EQ(cbc.status, "Infeasible") << cbc.output << lp;
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    build(o, lp);
    vn_attrs_set_int(vn_params(o), "lpPrimalSolver", solver.lpPrimalSolver);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    VnSolution* s = vn_best_solution(o);
    ASSERT_NE(s, nullptr);
    VnAttributes* stats = vn_stats(o);
    // The engine's statistics exist when presolve left it a model.
    const bool reachedEngine = vn_attrs_is_defined(stats, "minlp.dff.nvar");
    if (reachedEngine) {
      ++solvedByEngine;
      EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_INFEASIBLE) << lp;
      // CLP's verdict is counted as an inconsistency of the LP solver.
      if (solver.clp) {
        EXPECT_GE(vn_attrs_get_llong(stats, "minlp.mip.solves"), 1) << lp;
        EXPECT_EQ(vn_attrs_get_llong(stats, "minlp.mip.incons"), 1) << lp;
      }
    } else {
      EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_INCONSISTENT) << lp;
    }
    expectNoError();
  }
  EXPECT_GE(solvedByEngine, 2) << "too few instances reach the engine";
}

}  // namespace lp_solve_oracle_test
}  // namespace vorlan::test
