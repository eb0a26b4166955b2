// Linear programs, those the presolve settles included, are answered at the
// simplex's optimal vertex, on any thread count: the values are those of the
// vertex (within the simplex's tolerances), never a point inside the
// feasible set that the interior point stops at, nor one just outside that
// the model's comparison tolerance lets look better. CLP, the simplex under
// CBC, solves the same LP file as the second method (the CBC command line
// prints only eight digits, so it is compared to those); the optimum is
// unique on these instances.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <ClpSimplex.hpp>
#include <CoinLpIO.hpp>
#include <CoinMessageHandler.hpp>
#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/CbcCommandLine.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace lp_vertex_solve_test {

// The LP of the report: maximise x + 2y subject to x + y <= 3, both in [0, 10].
std::string twoVariableLp() {
  return "Maximize\n obj: x + 2 y\nSubject To\n c1: x + y <= 3\nBounds\n 0 <= x <= 10\n 0 <= y <= 10\nEnd\n";
}

using CbcAnswer = cbc_command_line::Answer;

// The same LP file (a maximisation) read and solved by CLP: the optimum and
// every column's value by name, at full precision; NaN when CLP found no
// optimum.
CbcAnswer runClp(const std::filesystem::path& model) {
  CbcAnswer answer;
  CoinLpIO reader;
  reader.messageHandler()->setLogLevel(0);
  reader.readLp(model.c_str());
  ClpSimplex simplex;
  simplex.setLogLevel(0);
  // The reader turns a maximisation into the minimisation of the negated
  // objective.
  simplex.loadProblem(*reader.getMatrixByRow(), reader.getColLower(), reader.getColUpper(), reader.getObjCoefficients(),
                      reader.getRowLower(), reader.getRowUpper());
  simplex.primal();
  if (!simplex.isProvenOptimal()) return answer;
  answer.objective = -simplex.getObjValue();
  const double* values = simplex.getColSolution();
  for (int j = 0; j < simplex.getNumCols(); ++j) answer.values[reader.columnName(j)] = values[j];
  return answer;
}

double relativeGap(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::max(std::fabs(a), std::fabs(b))); }

// Minimise x - 9y subject to x + y <= 4 and x - y <= 4: the presolve's bound
// (-36) is the optimum already, so another engine's point close to it meets
// the gap limit before the simplex has run; the vertex (0, 4) is still the
// answer.
std::string tightBoundLp() {
  return "Minimize\n obj: x - 9 y\nSubject To\n c1: x + y <= 4\n c2: x - y <= 4\nBounds\n 0 <= x <= 10\n"
         " 0 <= y <= 10\nEnd\n";
}

enum class Instance { TwoVariables, TightBound, Random };

struct VertexCase {
  const char* label;
  int threads;
  Instance instance;
};

void PrintTo(const VertexCase& c, std::ostream* os) { *os << c.label; }

class LpVertexSolveTest : public ApiTest, public ::testing::WithParamInterface<VertexCase> {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("vorlan-lp-vertex-" + std::to_string(getpid()) + "-" + GetParam().label);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    ApiTest::TearDown();
  }
  std::filesystem::path folder_;
};

TEST_P(LpVertexSolveTest, TheSolutionIsTheSimplexVertex) {
  const VertexCase& c = GetParam();
  const bool random = c.instance == Instance::Random;
  const std::string text = random ? cbc_command_line::randomBoxedLp(20261230u, 20, 30, false)
                           : c.instance == Instance::TightBound ? tightBoundLp()
                                                                : twoVariableLp();
  const std::filesystem::path model = folder_ / "model.lp";
  {
    std::ofstream out(model, std::ios::binary);
    out << text;
  }
  std::map<std::string, double> expected;
  double optimum = c.instance == Instance::TightBound ? -36.0 : 6.0;
  if (random) {
    const CbcAnswer clp = runClp(model);
    ASSERT_FALSE(std::isnan(clp.objective)) << text;
    optimum = clp.objective;
    expected = clp.values;
    if (cbc_command_line::installed()) {
      const CbcAnswer cbc = cbc_command_line::solve(folder_, model);
      ASSERT_FALSE(std::isnan(cbc.objective)) << text << cbc.output;
      EXPECT_LE(relativeGap(cbc.objective, optimum), 1e-7) << cbc.output;
      for (const auto& [name, value] : cbc.values) EXPECT_LE(relativeGap(value, expected[name]), 1e-7) << name;
    }
  } else if (c.instance == Instance::TightBound) {
    expected = {{"x", 0.0}, {"y", 4.0}};
  } else {
    expected = {{"x", 0.0}, {"y", 3.0}};
  }

  OptimizerPtr o = solveModelFile(model.string(), c.threads, 20);
  VnSolution* solution = vn_best_solution(o.get());
  ASSERT_NE(solution, nullptr);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << text;
  const double objective = vn_solution_double_value(solution, vn_objective(o.get(), 0));
  EXPECT_LE(relativeGap(objective, optimum), 1e-9) << "objective " << objective << " against " << optimum;
  const int n = vn_nb_decisions(o.get());
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i) {
    const int decision = vn_decision(o.get(), i);
    char name[64] = {};
    vn_expr_name(o.get(), decision, name, static_cast<int>(sizeof name));
    const auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << name;
    const double want = it->second;
    const double got = vn_solution_double_value(solution, decision);
    EXPECT_LE(relativeGap(got, want), 1e-9) << name << " = " << got << " against " << want;
  }
}

const VertexCase kCases[] = {
    {"TwoVariables1Thread", 1, Instance::TwoVariables}, {"TwoVariables2Threads", 2, Instance::TwoVariables},
    {"TwoVariables4Threads", 4, Instance::TwoVariables}, {"TightBound1Thread", 1, Instance::TightBound},
    {"TightBound2Threads", 2, Instance::TightBound},     {"Random1Thread", 1, Instance::Random},
    {"Random4Threads", 4, Instance::Random},
};

INSTANTIATE_TEST_SUITE_P(Lps, LpVertexSolveTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VertexCase>& info) { return info.param.label; });

// Models whose every constraint compares one decision with a constant: the
// presolve turns them into bounds and may settle the whole model. The
// answer is still the vertex, each decision exactly on the constant that
// binds it, never on the far edge of the comparison's tolerance.
struct BoundDecision {
  bool integer;
  double lower;
  double upper;
  double objectiveCoefficient;
  int comparison;  // VN_OPERATOR_LEQ or VN_OPERATOR_GEQ against `limit`
  double limit;
  double expected;
};

struct BoundsCase {
  const char* label;
  VnObjectiveDirection direction;
  std::vector<BoundDecision> decisions;
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.label; }

const BoundsCase kBoundsCases[] = {
    {"MaximizeBelow", VN_OBJECTIVE_MAXIMIZE, {{false, 0, 10, 1, VN_OPERATOR_LEQ, 2.5, 2.5}}},
    {"MinimizeAbove", VN_OBJECTIVE_MINIMIZE, {{false, 0, 10, 1, VN_OPERATOR_GEQ, 2.5, 2.5}}},
    {"MinimizeAboveATenth", VN_OBJECTIVE_MINIMIZE, {{false, 0, 10, 3, VN_OPERATOR_GEQ, 0.1, 0.1}}},
    {"TwoFloats",
     VN_OBJECTIVE_MINIMIZE,
     {{false, 0, 10, -1, VN_OPERATOR_LEQ, 2.5, 2.5}, {false, -3, 10, 1, VN_OPERATOR_GEQ, -1.5, -1.5}}},
    {"TwoFloatsMaximized",
     VN_OBJECTIVE_MAXIMIZE,
     {{false, 0, 10, 2, VN_OPERATOR_LEQ, 1.75, 1.75}, {false, -1, 1, 3, VN_OPERATOR_LEQ, 0.3, 0.3}}},
    {"Integer", VN_OBJECTIVE_MAXIMIZE, {{true, 0, 10, 1, VN_OPERATOR_LEQ, 3.5, 3}}},
    {"Integers",
     VN_OBJECTIVE_MINIMIZE,
     {{true, 0, 10, 1, VN_OPERATOR_GEQ, 2.5, 3}, {true, -5, 5, -2, VN_OPERATOR_LEQ, 1.5, 1}}},
};

struct BoundsRun {
  BoundsCase model;
  int threads;
};

void PrintTo(const BoundsRun& r, std::ostream* os) { *os << r.model.label << " on " << r.threads << " threads"; }

std::vector<BoundsRun> boundsRuns() {
  std::vector<BoundsRun> runs;
  for (const BoundsCase& c : kBoundsCases) {
    for (const int threads : {1, 4}) runs.push_back({c, threads});
  }
  return runs;
}

class BoundsVertexSolveTest : public ApiTest, public ::testing::WithParamInterface<BoundsRun> {};

TEST_P(BoundsVertexSolveTest, EachDecisionIsOnTheConstantThatBindsIt) {
  const BoundsRun& run = GetParam();
  OptimizerPtr holder = createOptimizer();
  VnOptimizer* o = holder.get();
  std::vector<int> decisions;
  std::vector<int> terms;
  for (const BoundDecision& d : run.model.decisions) {
    const int x = d.integer ? vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, std::llround(d.lower)),
                                                     vn_create_int_constant(o, std::llround(d.upper)))
                            : vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, d.lower),
                                                     vn_create_double_constant(o, d.upper));
    vn_add_constraint(o, vn_create_expression_2(o, d.comparison, x, vn_create_double_constant(o, d.limit)));
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, d.objectiveCoefficient), x));
    decisions.push_back(x);
  }
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size())),
                   run.model.direction);
  vn_close(o);
  VnAttributes* parameters = vn_params(o);
  vn_attrs_set_int(parameters, "verbosity", 0);
  vn_attrs_set_int(parameters, "nbThreads", run.threads);
  vn_attrs_set_int(parameters, "timeLimit", 20);
  vn_solve(o);
  expectNoError();
  VnSolution* solution = vn_best_solution(o);
  ASSERT_NE(solution, nullptr);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    const BoundDecision& d = run.model.decisions[i];
    const double value = d.integer ? static_cast<double>(vn_solution_int_value(solution, decisions[i]))
                                   : vn_solution_double_value(solution, decisions[i]);
    EXPECT_EQ(value, d.expected) << "decision " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Bounds, BoundsVertexSolveTest, ::testing::ValuesIn(boundsRuns()),
                         [](const ::testing::TestParamInfo<BoundsRun>& info) {
                           return std::string(info.param.model.label) + std::to_string(info.param.threads) + "Threads";
                         });

// Pure LPs whose rows are scaled by 1e6 to 1e14, as `2e13 y0 <= -1e13` and
// `-2e9 y1 <= 0` beside `-3e11 y1 >= -1e11`: the presolve's bounds, drawn
// from the rows widened by their windows, sit a hair past the exact rows
// (y1 >= -2e-15), and the simplex left the column there, past its row by
// twice the model's window in the model's units; the answer was a point on
// a row's window (-0.2499995), not the vertex (-0.25). Drawn with a fixed
// seed: 2 to 4 columns in [-3, 5], each row a scaled copy of a row with
// small integer coefficients and right-hand side (zero on a third of them,
// so that the window is 2e-6 absolute), the objective's coefficients halves.
std::string scaledRowsLp(unsigned seed) {
  std::mt19937 random(seed);
  const auto draw = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const int n = draw(2, 4);
  const int m = draw(2, 5);
  std::ostringstream out;
  out.precision(17);
  out << "Maximize\n obj:";
  for (int j = 0; j < n; ++j) out << " " << (draw(0, 1) ? "+ " : "- ") << 0.5 * draw(1, 5) << " y" << j;
  out << "\nSubject To\n";
  for (int i = 0; i < m; ++i) {
    const double scale = std::pow(10.0, draw(6, 14)) * draw(1, 3);
    out << " r" << i << ":";
    const int first = draw(0, n - 1);
    const int count = draw(1, std::min(2, n));
    for (int k = 0; k < count; ++k) {
      const int j = (first + k) % n;
      const int a = draw(1, 3) * (draw(0, 1) ? 1 : -1);
      out << " " << (a > 0 ? "+ " : "- ") << scale * std::abs(a) << " y" << j;
    }
    const double rhs = draw(0, 2) == 0 ? 0.0 : scale * 0.5 * draw(-4, 4);
    out << " <= " << rhs << "\n";
  }
  out << "Bounds\n";
  for (int j = 0; j < n; ++j) out << " -3 <= y" << j << " <= 5\n";
  out << "End\n";
  return out.str();
}

struct ScaledRun {
  unsigned seed;
  int threads;
  bool localSearch;
};

void PrintTo(const ScaledRun& r, std::ostream* os) {
  *os << "seed " << r.seed << " on " << r.threads << " threads" << (r.localSearch ? "" : ", ls 0");
}

std::vector<ScaledRun> scaledRuns() {
  std::vector<ScaledRun> runs;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    for (const int threads : {1, 4}) {
      for (const bool localSearch : {true, false}) runs.push_back({seed, threads, localSearch});
    }
  }
  return runs;
}

class ScaledRowVertexTest : public ApiTest, public ::testing::WithParamInterface<ScaledRun> {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("vorlan-scaled-vertex-" + std::to_string(getpid()) + "-" + std::to_string(GetParam().seed) + "-" +
               std::to_string(GetParam().threads) + (GetParam().localSearch ? "" : "-ls0"));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    ApiTest::TearDown();
  }
  std::filesystem::path folder_;
};

TEST_P(ScaledRowVertexTest, TheSolutionIsClpsVertex) {
  const ScaledRun& run = GetParam();
  const std::string text = scaledRowsLp(run.seed);
  const std::filesystem::path model = folder_ / "model.lp";
  {
    std::ofstream out(model, std::ios::binary);
    out << text;
  }
  const CbcAnswer clp = runClp(model);
  // An instance CLP finds infeasible or unbounded tells nothing of vertices.
  if (std::isnan(clp.objective)) GTEST_SKIP() << "no optimum for CLP:\n" << text;
  OptimizerPtr o = solveModelFile(model.string(), run.threads, 20, run.localSearch);
  VnSolution* solution = vn_best_solution(o.get());
  ASSERT_NE(solution, nullptr);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << text;
  const double objective = vn_solution_double_value(solution, vn_objective(o.get(), 0));
  EXPECT_LE(relativeGap(objective, clp.objective), 1e-9) << "objective " << objective << " against " << clp.objective
                                                         << "\n" << text;
  const int n = vn_nb_decisions(o.get());
  for (int i = 0; i < n; ++i) {
    const int decision = vn_decision(o.get(), i);
    char name[64] = {};
    vn_expr_name(o.get(), decision, name, static_cast<int>(sizeof name));
    const auto it = clp.values.find(name);
    ASSERT_NE(it, clp.values.end()) << name;
    const double got = vn_solution_double_value(solution, decision);
    EXPECT_LE(relativeGap(got, it->second), 1e-9) << name << " = " << got << " against " << it->second << "\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(ScaledRows, ScaledRowVertexTest, ::testing::ValuesIn(scaledRuns()),
                         [](const ::testing::TestParamInfo<ScaledRun>& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Threads" +
                                  std::to_string(info.param.threads) + (info.param.localSearch ? "" : "NoLs");
                         });

}  // namespace lp_vertex_solve_test
}  // namespace vorlan::test
