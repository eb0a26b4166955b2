// Linear programs, those the presolve settles included, are answered at the
// simplex's optimal vertex, on any thread count: the values are those of the
// vertex (within the simplex's tolerances), never a point inside the
// feasible set that the interior point stops at, nor one just outside that
// the model's comparison tolerance lets look better. CLP, the simplex under
// CBC, solves the same LP file as the second method (the CBC command line
// prints only eight digits, so it is compared to those); the optimum is
// unique on these instances.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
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
// from the rows widened by their windows, sat a hair past the exact rows
// (y1 >= -2e-15), the simplex left the column there, past its row by twice
// the model's window, and the answer was a point on a row's window
// (-0.2499995), not the vertex (-0.25). Each row is a scaled copy of a row
// of small integers with a right-hand side in halves, so the exact rows'
// vertices are the small rows' ones, enumerated over every basis in exact
// integers (Cramer's rule); an instance is kept when its optimum is one
// vertex with a scaled row tight at it. The window-wide optimum, which the
// bound must cover, is the optimum with every row widened by 2e-6 max(1, |b|)
// in its own units (b its scaled right-hand side), points the model accepts
// (its window is 2e-6 max(1, s, |a|, |b|)), found by the same enumeration in
// long doubles.
namespace scaled_rows {

struct Row {
  std::vector<int> a;  // small integer coefficients, one per column
  int twiceRhs = 0;    // the right-hand side in halves
  bool atLeast = false;
  double scale = 1.0;
};

struct Instance {
  int n = 0;
  std::vector<int> lower;
  std::vector<int> upper;
  std::vector<int> twiceCost;  // the objective's coefficients in halves
  bool maximize = true;
  std::vector<Row> rows;
  std::string text;  // the LP file
};

// Every row and bound as c x <= d over small integers: the rows (doubled,
// so that d is an integer), then x_j <= u_j and -x_j <= -l_j.
struct Halfspace {
  std::vector<std::int64_t> c;
  std::int64_t d = 0;
  bool row = false;
};

std::vector<Halfspace> halfspacesOf(const Instance& instance) {
  std::vector<Halfspace> out;
  for (const Row& r : instance.rows) {
    Halfspace h;
    const int sign = r.atLeast ? -1 : 1;
    for (const int a : r.a) h.c.push_back(2 * sign * a);
    h.d = sign * r.twiceRhs;
    h.row = true;
    out.push_back(h);
  }
  for (int j = 0; j < instance.n; ++j) {
    Halfspace up;
    up.c.assign(static_cast<std::size_t>(instance.n), 0);
    up.c[static_cast<std::size_t>(j)] = 1;
    up.d = instance.upper[static_cast<std::size_t>(j)];
    out.push_back(up);
    Halfspace down = up;
    down.c[static_cast<std::size_t>(j)] = -1;
    down.d = -instance.lower[static_cast<std::size_t>(j)];
    out.push_back(down);
  }
  return out;
}

std::int64_t determinant(std::vector<std::vector<std::int64_t>> m) {
  const std::size_t n = m.size();
  if (n == 1) return m[0][0];
  if (n == 2) return m[0][0] * m[1][1] - m[0][1] * m[1][0];
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// A vertex x = numerator / denominator (denominator > 0), exact.
struct Vertex {
  std::vector<std::int64_t> numerator;
  std::int64_t denominator = 1;
  bool rowTight = false;
};

// The bases of n of the halfspaces, each subset in turn.
template <class Visit>
void forEachBasis(std::size_t count, int n, const Visit& visit) {
  std::vector<std::size_t> pick(static_cast<std::size_t>(n));
  const auto recurse = [&](const auto& self, std::size_t from, int depth) -> void {
    if (depth == n) {
      visit(pick);
      return;
    }
    for (std::size_t k = from; k < count; ++k) {
      pick[static_cast<std::size_t>(depth)] = k;
      self(self, k + 1, depth + 1);
    }
  };
  recurse(recurse, 0, 0);
}

// The feasible vertices of the exact rows.
std::vector<Vertex> exactVertices(const Instance& instance) {
  const std::vector<Halfspace> h = halfspacesOf(instance);
  const int n = instance.n;
  std::vector<Vertex> out;
  forEachBasis(h.size(), n, [&](const std::vector<std::size_t>& basis) {
    std::vector<std::vector<std::int64_t>> m;
    for (const std::size_t k : basis) m.push_back(h[k].c);
    const std::int64_t det = determinant(m);
    if (det == 0) return;
    Vertex v;
    for (int j = 0; j < n; ++j) {
      std::vector<std::vector<std::int64_t>> mj = m;
      for (std::size_t r = 0; r < basis.size(); ++r) mj[r][static_cast<std::size_t>(j)] = h[basis[r]].d;
      v.numerator.push_back(determinant(mj));
    }
    v.denominator = det;
    if (det < 0) {
      v.denominator = -det;
      for (auto& x : v.numerator) x = -x;
    }
    for (const Halfspace& side : h) {
      std::int64_t lhs = 0;
      for (int j = 0; j < n; ++j) lhs += side.c[static_cast<std::size_t>(j)] * v.numerator[static_cast<std::size_t>(j)];
      if (lhs > side.d * v.denominator) return;
      if (side.row && lhs == side.d * v.denominator) v.rowTight = true;
    }
    out.push_back(v);
  });
  return out;
}

// Twice the objective at v, times v's denominator over `scale`: compared by
// cross-multiplication.
std::int64_t twiceObjectiveNumerator(const Instance& instance, const Vertex& v) {
  std::int64_t sum = 0;
  for (int j = 0; j < instance.n; ++j) {
    sum += instance.twiceCost[static_cast<std::size_t>(j)] * v.numerator[static_cast<std::size_t>(j)];
  }
  return sum;
}

bool samePoint(const Vertex& a, const Vertex& b) {
  for (std::size_t j = 0; j < a.numerator.size(); ++j) {
    if (a.numerator[j] * b.denominator != b.numerator[j] * a.denominator) return false;
  }
  return true;
}

// The unique optimal vertex of the exact rows, none when the optimum is an
// edge or more.
std::optional<Vertex> uniqueOptimum(const Instance& instance) {
  const std::vector<Vertex> vertices = exactVertices(instance);
  if (vertices.empty()) return std::nullopt;
  const int sense = instance.maximize ? 1 : -1;
  // sense * objective(a) compared with sense * objective(b).
  const auto compare = [&](const Vertex& a, const Vertex& b) {
    const std::int64_t left = sense * twiceObjectiveNumerator(instance, a) * b.denominator;
    const std::int64_t right = sense * twiceObjectiveNumerator(instance, b) * a.denominator;
    return left < right ? -1 : (left > right ? 1 : 0);
  };
  const Vertex* best = &vertices[0];
  for (const Vertex& v : vertices) {
    if (compare(v, *best) > 0) best = &v;
  }
  for (const Vertex& v : vertices) {
    if (compare(v, *best) == 0 && !samePoint(v, *best)) return std::nullopt;
  }
  return *best;
}

// The optimum with every row widened by 2e-6 max(1, |b|) in its own units,
// over the vertices of the widened rows in long doubles.
long double windowWideOptimum(const Instance& instance) {
  const int n = instance.n;
  struct Side {
    std::vector<long double> c;
    long double d;
  };
  std::vector<Side> sides;
  for (const Row& r : instance.rows) {
    const long double sign = r.atLeast ? -1.0L : 1.0L;
    Side s;
    for (const int a : r.a) s.c.push_back(sign * a);
    const long double b = static_cast<long double>(r.scale) * r.twiceRhs / 2.0L;
    const long double widening = 2e-6L * std::max(1.0L, std::fabs(b)) / static_cast<long double>(r.scale);
    s.d = sign * r.twiceRhs / 2.0L + widening;
    sides.push_back(s);
  }
  for (int j = 0; j < n; ++j) {
    Side up{std::vector<long double>(static_cast<std::size_t>(n), 0.0L), static_cast<long double>(instance.upper[static_cast<std::size_t>(j)])};
    up.c[static_cast<std::size_t>(j)] = 1.0L;
    sides.push_back(up);
    Side down{std::vector<long double>(static_cast<std::size_t>(n), 0.0L),
              -static_cast<long double>(instance.lower[static_cast<std::size_t>(j)])};
    down.c[static_cast<std::size_t>(j)] = -1.0L;
    sides.push_back(down);
  }
  const long double sense = instance.maximize ? 1.0L : -1.0L;
  long double best = -std::numeric_limits<long double>::infinity();
  forEachBasis(sides.size(), n, [&](const std::vector<std::size_t>& basis) {
    // Gaussian elimination with partial pivoting on the n x n system.
    std::vector<std::vector<long double>> m;
    for (const std::size_t k : basis) {
      std::vector<long double> row = sides[k].c;
      row.push_back(sides[k].d);
      m.push_back(row);
    }
    const auto nn = static_cast<std::size_t>(n);
    for (std::size_t col = 0; col < nn; ++col) {
      std::size_t pivot = col;
      for (std::size_t r = col + 1; r < nn; ++r) {
        if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
      }
      if (std::fabs(m[pivot][col]) < 1e-12L) return;
      std::swap(m[col], m[pivot]);
      for (std::size_t r = 0; r < nn; ++r) {
        if (r == col) continue;
        const long double f = m[r][col] / m[col][col];
        for (std::size_t k = col; k <= nn; ++k) m[r][k] -= f * m[col][k];
      }
    }
    std::vector<long double> x(nn);
    for (std::size_t j = 0; j < nn; ++j) x[j] = m[j][nn] / m[j][j];
    for (const Side& s : sides) {
      long double lhs = 0.0L;
      for (std::size_t j = 0; j < nn; ++j) lhs += s.c[j] * x[j];
      if (lhs > s.d + 1e-15L * (1.0L + std::fabs(s.d))) return;
    }
    long double value = 0.0L;
    for (std::size_t j = 0; j < nn; ++j) value += instance.twiceCost[j] / 2.0L * x[j];
    best = std::max(best, sense * value);
  });
  return sense * best;
}

Instance draw(std::mt19937& random) {
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Instance instance;
  instance.n = pick(2, 3);
  instance.maximize = pick(0, 1) == 1;
  for (int j = 0; j < instance.n; ++j) {
    instance.lower.push_back(pick(-3, 0));
    instance.upper.push_back(pick(1, 5));
    int cost = 0;
    while (cost == 0) cost = pick(-6, 6);
    instance.twiceCost.push_back(cost);
  }
  const int m = pick(1, 4);
  for (int i = 0; i < m; ++i) {
    Row r;
    r.a.assign(static_cast<std::size_t>(instance.n), 0);
    const int first = pick(0, instance.n - 1);
    const int count = pick(1, std::min(2, instance.n));
    for (int k = 0; k < count; ++k) {
      int a = 0;
      while (a == 0) a = pick(-3, 3);
      r.a[static_cast<std::size_t>((first + k) % instance.n)] = a;
    }
    // Zero on a third of the rows, where the window is 2e-6 absolute.
    r.twiceRhs = pick(0, 2) == 0 ? 0 : pick(-6, 6);
    r.atLeast = pick(0, 2) == 0;
    r.scale = std::pow(10.0, pick(6, 14)) * pick(1, 3);
    instance.rows.push_back(r);
  }
  std::ostringstream out;
  out.precision(17);
  out << (instance.maximize ? "Maximize" : "Minimize") << "\n obj:";
  for (int j = 0; j < instance.n; ++j) {
    const int c = instance.twiceCost[static_cast<std::size_t>(j)];
    out << " " << (c > 0 ? "+ " : "- ") << std::abs(c) / 2.0 << " y" << j;
  }
  out << "\nSubject To\n";
  for (std::size_t i = 0; i < instance.rows.size(); ++i) {
    const Row& r = instance.rows[i];
    out << " r" << i << ":";
    for (int j = 0; j < instance.n; ++j) {
      const int a = r.a[static_cast<std::size_t>(j)];
      if (a != 0) out << " " << (a > 0 ? "+ " : "- ") << r.scale * std::abs(a) << " y" << j;
    }
    out << (r.atLeast ? " >= " : " <= ") << r.scale * r.twiceRhs / 2.0 << "\n";
  }
  out << "Bounds\n";
  for (int j = 0; j < instance.n; ++j) {
    out << " " << instance.lower[static_cast<std::size_t>(j)] << " <= y" << j
        << " <= " << instance.upper[static_cast<std::size_t>(j)] << "\n";
  }
  out << "End\n";
  instance.text = out.str();
  return instance;
}

// The instance of `seed`: the first draw whose optimum is one vertex with
// a scaled row tight at it.
std::pair<Instance, Vertex> instanceOf(unsigned seed) {
  std::mt19937 random(seed);
  for (;;) {
    Instance instance = draw(random);
    const std::optional<Vertex> optimum = uniqueOptimum(instance);
    if (optimum && optimum->rowTight) return {instance, *optimum};
  }
}

}  // namespace scaled_rows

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
  for (unsigned seed = 1; seed <= 80; ++seed) {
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

// The answer is the exact vertex, OPTIMAL, and the bound covers every point
// the rows' windows let the model accept.
TEST_P(ScaledRowVertexTest, TheExactVertexIsProvenOptimal) {
  const ScaledRun& run = GetParam();
  const auto [instance, vertex] = scaled_rows::instanceOf(run.seed);
  const std::string& text = instance.text;
  const std::filesystem::path model = folder_ / "model.lp";
  {
    std::ofstream out(model, std::ios::binary);
    out << text;
  }
  OptimizerPtr o = solveModelFile(model.string(), run.threads, kProofAllowance, run.localSearch);
  VnSolution* solution = vn_best_solution(o.get());
  ASSERT_NE(solution, nullptr);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << text;
  const auto exactValue = static_cast<double>(
      static_cast<long double>(scaled_rows::twiceObjectiveNumerator(instance, vertex)) / 2.0L / vertex.denominator);
  const double objective = vn_solution_double_value(solution, vn_objective(o.get(), 0));
  EXPECT_LE(relativeGap(objective, exactValue), 1e-9) << "objective " << objective << " against " << exactValue
                                                      << "\n" << text;
  const double bound = vn_solution_double_objective_bound(solution, 0);
  const long double wide = scaled_rows::windowWideOptimum(instance);
  const long double rounding = 1e-12L * std::max(1.0L, std::fabs(wide));
  EXPECT_TRUE(instance.maximize ? bound >= wide - rounding : bound <= wide + rounding)
      << "bound " << bound << " against the window-wide optimum " << static_cast<double>(wide) << "\n" << text;
  const int n = vn_nb_decisions(o.get());
  ASSERT_EQ(n, instance.n) << text;
  for (int i = 0; i < n; ++i) {
    const int decision = vn_decision(o.get(), i);
    char name[64] = {};
    vn_expr_name(o.get(), decision, name, static_cast<int>(sizeof name));
    const int j = std::atoi(name + 1);
    ASSERT_TRUE(name[0] == 'y' && j >= 0 && j < instance.n) << name;
    const auto expected = static_cast<double>(static_cast<long double>(vertex.numerator[static_cast<std::size_t>(j)]) /
                                              vertex.denominator);
    const double got = vn_solution_double_value(solution, decision);
    EXPECT_LE(relativeGap(got, expected), 1e-9) << name << " = " << got << " against " << expected << "\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(ScaledRows, ScaledRowVertexTest, ::testing::ValuesIn(scaledRuns()),
                         [](const ::testing::TestParamInfo<ScaledRun>& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Threads" +
                                  std::to_string(info.param.threads) + (info.param.localSearch ? "" : "NoLs");
                         });

// Rows whose window is wide beside the objective: `maximize x` over
// `x + 1000 <= 1001.5` (x in [0, 10]) accepts x up to 1.502, 0.13% above
// the vertex 1.5, and `minimize -y` over `2e13 y <= 4e13` (y in [-3, 3])
// accepts y past 2 by 4e-6. The vertex is the answer, OPTIMAL (its exact
// rows prove it), and the bound stays at or past the far end of the
// window, which the model accepts. With four threads and the local search
// the first solve ran to its time limit: the gap monitor, which knew no
// proof but the gap, never ended it.
struct WindowCase {
  const char* label;
  int threads;
  bool localSearch;
  bool scaled;
};

class WindowVertexTest : public ApiTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowVertexTest, TheVertexIsOptimalAndTheBoundCoversTheWindow) {
  const WindowCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnOptimizer* op = o.get();
  const auto constant = [op](double v) { return vn_create_double_constant(op, v); };
  const int x = vn_create_expression_2(op, VN_OPERATOR_FLOAT, constant(c.scaled ? -3.0 : 0.0),
                                       constant(c.scaled ? 3.0 : 10.0));
  // The far end of the window, a point the model accepts.
  double farEnd = 0.0;
  if (c.scaled) {
    const int row = vn_create_expression_2(op, VN_OPERATOR_PROD, x, constant(2e13));
    vn_add_constraint(op, vn_create_expression_2(op, VN_OPERATOR_LEQ, row, constant(4e13)));
    vn_add_objective(op, vn_create_expression_2(op, VN_OPERATOR_PROD, x, constant(-1.0)), VN_OBJECTIVE_MINIMIZE);
    farEnd = -(4e13 + 2e-6 * 4e13 * 0.999) / 2e13;
  } else {
    vn_add_constraint(op, vn_create_expression_2(op, VN_OPERATOR_LEQ,
                                                 vn_create_expression_2(op, VN_OPERATOR_SUM, x, constant(1000.0)),
                                                 constant(1001.5)));
    vn_add_objective(op, x, VN_OBJECTIVE_MAXIMIZE);
    farEnd = 1.502;
  }
  vn_close(op);
  if (!c.localSearch) vn_attrs_set_int(vn_params(op), "ls", 0);
  solveQuietly(op, c.threads, kProofAllowance);
  VnSolution* solution = vn_best_solution(op);
  ASSERT_NE(solution, nullptr);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
  const double vertex = c.scaled ? -2.0 : 1.5;
  const double value = vn_solution_double_value(solution, vn_objective(op, 0));
  const double bound = vn_solution_double_objective_bound(solution, 0);
  // The local search's point at the window's edge may close the gap on
  // the windows' bound first (1 run in 20 on a loaded machine): the vertex
  // is then polished from that point, and stays the answer over the
  // engine's own point at the edge, published again as its task ends.
  EXPECT_LE(relativeGap(value, vertex), 1e-9) << "value " << value;
  EXPECT_TRUE(c.scaled ? bound <= farEnd : bound >= farEnd) << "bound " << bound << " against " << farEnd;
}

const WindowCase kWindowCases[] = {
    {"Offset", 1, true, false},        {"Offset", 4, true, false},        {"OffsetNoLs", 1, false, false},
    {"OffsetNoLs", 4, false, false},   {"Scaled", 1, true, true},         {"Scaled", 4, true, true},
    {"ScaledNoLs", 1, false, true},    {"ScaledNoLs", 4, false, true},
};

INSTANTIATE_TEST_SUITE_P(Windows, WindowVertexTest, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           return std::string(info.param.label) + std::to_string(info.param.threads) + "Threads";
                         });

// Exact rows without a point, one unit in the last place apart, beside
// rows whose windows are wide next to the objective: over x in [0, 10], y in
// [0, 4 c], x + y <= c + 1.5 and y - x >= c - 1.5 have the vertex x = 1.5,
// y = c, and the windows accept x up to 1.5 + 2e-6 c (0.13% above it for c
// = 1000). A third row x + y >= c' or x + y == c', c' the double after c +
// 1.5, leaves the exact rows no point; the simplex's vertex meets them
// within its primal tolerance all the same. The exact rows' bound proves
// nothing there: the claim rests on the solve's bound, which covers the
// windows, and OPTIMAL stands only where the gap closes on it (the vertex,
// 1.5, was claimed optimal 0.13% below the optimum the windows allow). The
// rows without the third are the control: their vertex stays proven
// OPTIMAL. The local search may run on to the limit (a point better by the
// windows alone is not published over the vertex): the solves of rows
// without a point have a short one, which their check does not depend on.
struct NoPointCase {
  const char* label;
  double offset;  // c
  bool maximize;  // maximize x, or minimize -x
  int third;      // 0 none, 1 the inequality, 2 the equality
};

struct NoPointRun {
  NoPointCase model;
  int threads;
  bool localSearch;
};

class NoPointVertexTest : public ApiTest, public ::testing::WithParamInterface<NoPointRun> {};

TEST_P(NoPointVertexTest, OptimalRestsOnTheExactRowsOnlyWhereTheyHaveThePoint) {
  const NoPointRun& run = GetParam();
  const NoPointCase& c = run.model;
  OptimizerPtr o = createOptimizer();
  VnOptimizer* op = o.get();
  const auto constant = [op](double v) { return vn_create_double_constant(op, v); };
  const auto binary = [op](int code, int a, int b) { return vn_create_expression_2(op, code, a, b); };
  const int x = binary(VN_OPERATOR_FLOAT, constant(0.0), constant(10.0));
  const int y = binary(VN_OPERATOR_FLOAT, constant(0.0), constant(4.0 * c.offset));
  const double side = c.offset + 1.5;
  vn_add_constraint(op, binary(VN_OPERATOR_LEQ, binary(VN_OPERATOR_SUM, x, y), constant(side)));
  vn_add_constraint(op, binary(VN_OPERATOR_GEQ, binary(VN_OPERATOR_SUB, y, x), constant(c.offset - 1.5)));
  const double past = std::nextafter(side, std::numeric_limits<double>::infinity());
  if (c.third != 0) {
    vn_add_constraint(op, binary(c.third == 1 ? VN_OPERATOR_GEQ : VN_OPERATOR_EQ, binary(VN_OPERATOR_SUM, x, y),
                                 constant(past)));
  }
  if (c.maximize) {
    vn_add_objective(op, x, VN_OBJECTIVE_MAXIMIZE);
  } else {
    vn_add_objective(op, binary(VN_OPERATOR_PROD, x, constant(-1.0)), VN_OBJECTIVE_MINIMIZE);
  }
  vn_close(op);
  if (!run.localSearch) vn_attrs_set_int(vn_params(op), "ls", 0);
  solveQuietly(op, run.threads, c.third == 0 ? kProofAllowance : 3);
  VnSolution* solution = vn_best_solution(op);
  ASSERT_NE(solution, nullptr);
  const int status = vn_solution_status(solution);
  const double value = vn_solution_double_value(solution, vn_objective(op, 0));
  const double bound = vn_solution_double_objective_bound(solution, 0);
  const double vertex = c.maximize ? 1.5 : -1.5;
  const std::string seen = "status " + std::to_string(status) + ", value " + std::to_string(value) + ", bound " +
                           std::to_string(bound);
  // The bound covers the windows' optimum, which lies past the vertex.
  EXPECT_TRUE(c.maximize ? bound >= value : bound <= value) << seen;
  EXPECT_GT(relativeGap(bound, vertex), 1e-4) << seen;
  if (c.third == 0) {
    EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL) << seen;
    EXPECT_LE(relativeGap(value, vertex), 1e-9) << seen;
    return;
  }
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << seen;
  const double gapLimit = vn_attrs_get_double(vn_params(op), "gapLimit");
  if (status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_LE(relativeGap(value, bound), gapLimit) << seen;
  }
}

const NoPointCase kNoPointModels[] = {
    {"Control", 1000.0, true, 0},        {"Inequality", 1000.0, true, 1},        {"Equality", 1000.0, true, 2},
    {"MinimizedControl", 1e5, false, 0}, {"MinimizedInequality", 1e5, false, 1}, {"MinimizedEquality", 1e5, false, 2},
};

std::vector<NoPointRun> noPointRuns() {
  std::vector<NoPointRun> runs;
  for (const NoPointCase& model : kNoPointModels) {
    runs.push_back({model, 1, true});
    runs.push_back({model, 4, true});
    runs.push_back({model, 1, false});
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(NoPoint, NoPointVertexTest, ::testing::ValuesIn(noPointRuns()),
                         [](const ::testing::TestParamInfo<NoPointRun>& info) {
                           return std::string(info.param.model.label) + std::to_string(info.param.threads) +
                                  (info.param.localSearch ? "Threads" : "ThreadsNoLs");
                         });

}  // namespace lp_vertex_solve_test
}  // namespace vorlan::test
