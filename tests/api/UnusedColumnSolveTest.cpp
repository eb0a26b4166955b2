// Linear programs with columns that no row reads, in the objective at weight
// 0 or nowhere: free, bounded on one side only (above or below, at an end of
// either sign), fixed or boxed, float or integer. The presolve removes such
// a column, and the value it keeps must be a finite one of its bounds: the
// LP file
//   min 12 x2 - 12 x5 + 24 x6 + 0 x1  s.t.  3 x2 - 2 x5 + 6 x6 = 11,
//   x1 <= 5, x2 >= -16, x5 <= 11, 0 <= x6 <= 8
// kept x1 = -inf, the model's objective 0 * -inf was undefined, every vertex
// was rejected and the solve ended INFEASIBLE. Each model is solved from an
// LP file, from an MPS file and as built through the C interface, on 1 and 4
// threads, with and without the local search; the optimum is the best vertex
// of the rows and the bounds of the other columns, found by enumerating
// every choice of as many tight rows and bounds as there are columns.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace unused_column_solve_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();

enum class Side : std::uint8_t { Free, BelowOnly, AboveOnly, Fixed, Boxed };

// A column no row reads.
struct Unused {
  Side side;
  bool integer;
  bool inObjective;  // at weight 0
  double lo;
  double hi;
};

struct Row {
  std::vector<double> a;
  char sense;  // '=', '<' (<=) or '>' (>=)
  double rhs;
};

// The columns the rows read are x0, x1, ... (each bounded on one side at
// least, so that the rows and bounds have vertices, and the objective
// bounded in its direction); the unused ones u0, u1, ...
struct Instance {
  bool maximize = false;
  std::vector<double> lo, hi, cost;
  std::vector<Row> rows;
  std::vector<Unused> unused;
};

std::string number(double x) {
  std::ostringstream out;
  out.precision(17);
  out << x;
  return out.str();
}

// " + 3 x0" or " - 3 x0": an LP file's term.
std::string term(double coefficient, const std::string& column) {
  return (coefficient < 0 ? " - " : " + ") + number(std::fabs(coefficient)) + " " + column;
}

std::string describe(const Instance& m) {
  std::ostringstream out;
  out << (m.maximize ? "max" : "min");
  for (std::size_t j = 0; j < m.cost.size(); ++j) out << " " << m.cost[j] << " x" << j;
  for (const Row& r : m.rows) {
    out << "; ";
    for (std::size_t j = 0; j < r.a.size(); ++j) out << r.a[j] << " x" << j << " ";
    out << r.sense << " " << r.rhs;
  }
  for (std::size_t j = 0; j < m.lo.size(); ++j) out << "; x" << j << " in [" << m.lo[j] << ", " << m.hi[j] << "]";
  for (std::size_t k = 0; k < m.unused.size(); ++k) {
    const Unused& u = m.unused[k];
    out << "; u" << k << (u.integer ? " int" : " float") << " in [" << u.lo << ", " << u.hi << "]"
        << (u.inObjective ? " + 0 u" + std::to_string(k) : "");
  }
  return out.str();
}

// The optimum over the vertices of the rows and the bounds of the x
// columns: every choice of n tight rows and finite bounds (an equality row
// always tight) solved by Gaussian elimination, kept when it meets every row
// and bound.
double vertexOptimum(const Instance& m) {
  const std::size_t n = m.cost.size();
  std::vector<std::vector<double>> planes;  // n coefficients, then the side
  std::vector<bool> mandatory;
  for (const Row& r : m.rows) {
    std::vector<double> p = r.a;
    p.push_back(r.rhs);
    planes.push_back(p);
    mandatory.push_back(r.sense == '=');
  }
  for (std::size_t j = 0; j < n; ++j) {
    for (const double end : {m.lo[j], m.hi[j]}) {
      if (!std::isfinite(end)) continue;
      std::vector<double> p(n + 1, 0.0);
      p[j] = 1.0;
      p[n] = end;
      planes.push_back(p);
      mandatory.push_back(false);
    }
  }
  std::optional<double> best;
  const std::size_t count = planes.size();
  for (std::uint32_t mask = 0; mask < (1u << count); ++mask) {
    if (static_cast<std::size_t>(__builtin_popcount(mask)) != n) continue;
    bool skip = false;
    std::vector<std::vector<double>> system;
    for (std::size_t i = 0; i < count; ++i) {
      if (mask & (1u << i)) system.push_back(planes[i]);
      else if (mandatory[i]) skip = true;
    }
    if (skip) continue;
    bool singular = false;
    for (std::size_t col = 0; col < n && !singular; ++col) {
      std::size_t pivot = col;
      for (std::size_t r = col + 1; r < n; ++r) {
        if (std::fabs(system[r][col]) > std::fabs(system[pivot][col])) pivot = r;
      }
      if (std::fabs(system[pivot][col]) < 1e-12) {
        singular = true;
        break;
      }
      std::swap(system[pivot], system[col]);
      for (std::size_t r = 0; r < n; ++r) {
        if (r == col) continue;
        const double f = system[r][col] / system[col][col];
        for (std::size_t c = col; c <= n; ++c) system[r][c] -= f * system[col][c];
      }
    }
    if (singular) continue;
    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j) x[j] = system[j][n] / system[j][j];
    bool feasible = true;
    for (std::size_t j = 0; j < n; ++j) feasible = feasible && x[j] >= m.lo[j] - 1e-9 && x[j] <= m.hi[j] + 1e-9;
    for (const Row& r : m.rows) {
      double lhs = 0.0;
      for (std::size_t j = 0; j < n; ++j) lhs += r.a[j] * x[j];
      const double slack = 1e-9 * (1.0 + std::fabs(r.rhs));
      if (r.sense == '=') feasible = feasible && std::fabs(lhs - r.rhs) <= slack;
      if (r.sense == '<') feasible = feasible && lhs <= r.rhs + slack;
      if (r.sense == '>') feasible = feasible && lhs >= r.rhs - slack;
    }
    if (!feasible) continue;
    double value = 0.0;
    for (std::size_t j = 0; j < n; ++j) value += m.cost[j] * x[j];
    if (!best || (m.maximize ? value > *best : value < *best)) best = value;
  }
  return best.value_or(std::numeric_limits<double>::quiet_NaN());
}

std::string lpText(const Instance& m) {
  std::ostringstream out;
  out.precision(17);
  out << (m.maximize ? "Maximize" : "Minimize") << "\n obj:";
  for (std::size_t j = 0; j < m.cost.size(); ++j) out << term(m.cost[j], "x" + std::to_string(j));
  for (std::size_t k = 0; k < m.unused.size(); ++k) {
    if (m.unused[k].inObjective) out << term(0, "u" + std::to_string(k));
  }
  out << "\nSubject To\n";
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    const Row& r = m.rows[i];
    out << " r" << i << ":";
    for (std::size_t j = 0; j < r.a.size(); ++j) out << term(r.a[j], "x" + std::to_string(j));
    out << (r.sense == '=' ? " = " : r.sense == '<' ? " <= " : " >= ") << r.rhs << "\n";
  }
  out << "Bounds\n";
  for (std::size_t j = 0; j < m.lo.size(); ++j) {
    if (!std::isfinite(m.hi[j])) out << " x" << j << " >= " << number(m.lo[j]) << "\n";
    else if (!std::isfinite(m.lo[j])) out << " -inf <= x" << j << " <= " << number(m.hi[j]) << "\n";
    else out << " " << number(m.lo[j]) << " <= x" << j << " <= " << number(m.hi[j]) << "\n";
  }
  for (std::size_t k = 0; k < m.unused.size(); ++k) {
    const Unused& u = m.unused[k];
    switch (u.side) {
      case Side::Free: out << " u" << k << " free\n"; break;
      case Side::BelowOnly: out << " u" << k << " >= " << u.lo << "\n"; break;
      case Side::AboveOnly: out << " -inf <= u" << k << " <= " << u.hi << "\n"; break;
      case Side::Fixed: out << " u" << k << " = " << u.lo << "\n"; break;
      case Side::Boxed: out << " " << u.lo << " <= u" << k << " <= " << u.hi << "\n"; break;
    }
  }
  bool general = false;
  for (std::size_t k = 0; k < m.unused.size(); ++k) {
    if (!m.unused[k].integer) continue;
    if (!general) out << "General\n";
    general = true;
    out << " u" << k << "\n";
  }
  out << "End\n";
  return out.str();
}

// An integer column is declared between markers, so it has a COLUMNS entry
// (its weight 0 in the objective) even when the LP file leaves it out of
// the objective; a float column out of the objective is named in BOUNDS
// only.
std::string mpsText(const Instance& m) {
  std::ostringstream out;
  out.precision(17);
  out << "NAME UNUSED\n";
  if (m.maximize) out << "OBJSENSE\n    MAX\n";
  out << "ROWS\n N obj\n";
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    const char sense = m.rows[i].sense;
    out << " " << (sense == '=' ? 'E' : sense == '<' ? 'L' : 'G') << " r" << i << "\n";
  }
  out << "COLUMNS\n";
  for (std::size_t j = 0; j < m.cost.size(); ++j) {
    out << " x" << j << " obj " << m.cost[j] << "\n";
    for (std::size_t i = 0; i < m.rows.size(); ++i) out << " x" << j << " r" << i << " " << m.rows[i].a[j] << "\n";
  }
  for (std::size_t k = 0; k < m.unused.size(); ++k) {
    const Unused& u = m.unused[k];
    if (u.integer) out << " M" << k << " 'MARKER' 'INTORG'\n";
    if (u.integer || u.inObjective) out << " u" << k << " obj 0\n";
    if (u.integer) out << " M" << k << "e 'MARKER' 'INTEND'\n";
  }
  out << "RHS\n";
  for (std::size_t i = 0; i < m.rows.size(); ++i) out << " RHS r" << i << " " << m.rows[i].rhs << "\n";
  out << "BOUNDS\n";
  const auto bound = [&](const char* type, const std::string& column, std::optional<double> value) {
    out << " " << type << " BND " << column;
    if (value) out << " " << number(*value);
    out << "\n";
  };
  for (std::size_t j = 0; j < m.lo.size(); ++j) {
    const std::string x = "x" + std::to_string(j);
    if (std::isfinite(m.lo[j])) bound("LO", x, m.lo[j]);
    else bound("MI", x, std::nullopt);
    if (std::isfinite(m.hi[j])) bound("UP", x, m.hi[j]);
    else bound("PL", x, std::nullopt);
  }
  for (std::size_t k = 0; k < m.unused.size(); ++k) {
    const Unused& u = m.unused[k];
    const std::string x = "u" + std::to_string(k);
    switch (u.side) {
      case Side::Free: bound("FR", x, std::nullopt); break;
      case Side::BelowOnly: bound("LO", x, u.lo); bound("PL", x, std::nullopt); break;
      case Side::AboveOnly: bound("MI", x, std::nullopt); bound("UP", x, u.hi); break;
      case Side::Fixed: bound("FX", x, u.lo); break;
      case Side::Boxed: bound("LO", x, u.lo); bound("UP", x, u.hi); break;
    }
  }
  out << "ENDATA\n";
  return out.str();
}

// The same model built through the C interface, which refuses infinite
// constants: an unused float's infinite end is the largest double, an
// unused integer's the integer infinity, and a read column's (the report's
// x0 <= inf and x1 >= -inf, which bind at no vertex) 10^6. An unused column
// in the objective is the term 0 * u of its sum.
std::vector<int> build(VnOptimizer* o, const Instance& m, std::vector<int>& unusedDecisions) {
  const auto floatEnd = [&](double end, double infinity) {
    return vn_create_double_constant(o, std::isfinite(end) ? end : std::copysign(infinity, end));
  };
  std::vector<int> x;
  for (std::size_t j = 0; j < m.cost.size(); ++j) {
    x.push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, floatEnd(m.lo[j], 1e6), floatEnd(m.hi[j], 1e6)));
  }
  const auto intEnd = [&](double end) {
    const std::int64_t v = end == -kInf  ? -std::numeric_limits<std::int64_t>::max()
                           : end == kInf ? std::numeric_limits<std::int64_t>::max()
                                         : std::llround(end);
    return vn_create_int_constant(o, v);
  };
  for (const Unused& u : m.unused) {
    unusedDecisions.push_back(u.integer ? vn_create_expression_2(o, VN_OPERATOR_INT, intEnd(u.lo), intEnd(u.hi))
                                        : vn_create_expression_2(o, VN_OPERATOR_FLOAT, floatEnd(u.lo, kLargest),
                                                                 floatEnd(u.hi, kLargest)));
  }
  for (const Row& r : m.rows) {
    std::vector<int> terms;
    for (std::size_t j = 0; j < r.a.size(); ++j) {
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, r.a[j]), x[j]));
    }
    const int lhs = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    const int op = r.sense == '=' ? VN_OPERATOR_EQ : r.sense == '<' ? VN_OPERATOR_LEQ : VN_OPERATOR_GEQ;
    vn_add_constraint(o, vn_create_expression_2(o, op, lhs, vn_create_double_constant(o, r.rhs)));
  }
  std::vector<int> terms;
  for (std::size_t j = 0; j < m.cost.size(); ++j) {
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, m.cost[j]), x[j]));
  }
  for (std::size_t k = 0; k < m.unused.size(); ++k) {
    if (!m.unused[k].inObjective) continue;
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, 0.0), unusedDecisions[k]));
  }
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size())),
                   m.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  return x;
}

Unused unusedOf(Side side, bool integer, bool inObjective, double a, double b) {
  switch (side) {
    case Side::Free: return {side, integer, inObjective, -kInf, kInf};
    case Side::BelowOnly: return {side, integer, inObjective, a, kInf};
    case Side::AboveOnly: return {side, integer, inObjective, -kInf, a};
    case Side::Fixed: return {side, integer, inObjective, a, a};
    case Side::Boxed: return {side, integer, inObjective, std::min(a, b), std::max(a, b)};
  }
  return {};
}

// The model of the report, with four unused columns of one side each: float
// and integer, at weight 0 in the objective and out of it.
Instance reportModel(Side side, double a, double b) {
  Instance m;
  m.cost = {12, -12, 24};
  m.lo = {-16, -kInf, 0};
  m.hi = {kInf, 11, 8};
  m.rows = {{{3, -2, 6}, '=', 11}};
  for (const bool integer : {false, true}) {
    for (const bool inObjective : {true, false}) m.unused.push_back(unusedOf(side, integer, inObjective, a, b));
  }
  return m;
}

// Two or three boxed columns read by one to three rows that a point of the
// box meets, and one to three unused columns of random sides, ends of
// either sign.
Instance randomModel(std::mt19937& rng) {
  const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance m;
  m.maximize = uniform(0, 1) == 1;
  const int n = uniform(2, 3);
  std::vector<double> point;
  for (int j = 0; j < n; ++j) {
    m.lo.push_back(uniform(-20, 0));
    m.hi.push_back(uniform(1, 20));
    m.cost.push_back(uniform(-12, 12));
    point.push_back(uniform(static_cast<int>(m.lo.back()), static_cast<int>(m.hi.back())));
  }
  const int rows = uniform(1, 3);
  for (int i = 0; i < rows; ++i) {
    Row r;
    double lhs = 0.0;
    for (int j = 0; j < n; ++j) {
      r.a.push_back(uniform(-6, 6));
      lhs += r.a.back() * point[static_cast<std::size_t>(j)];
    }
    const int sense = uniform(0, 2);
    r.sense = sense == 0 ? '=' : sense == 1 ? '<' : '>';
    r.rhs = lhs + (r.sense == '<' ? uniform(0, 5) : r.sense == '>' ? -uniform(0, 5) : 0);
    m.rows.push_back(r);
  }
  const int unused = uniform(1, 3);
  for (int k = 0; k < unused; ++k) {
    const Side side = static_cast<Side>(uniform(0, 4));
    m.unused.push_back(unusedOf(side, uniform(0, 1) == 1, uniform(0, 1) == 1, uniform(-30, 30), uniform(-30, 30)));
  }
  return m;
}

std::vector<Instance> instances() {
  std::vector<Instance> all = {reportModel(Side::AboveOnly, 5, 0),   reportModel(Side::AboveOnly, -7, 0),
                               reportModel(Side::BelowOnly, -4, 0),  reportModel(Side::BelowOnly, 3, 0),
                               reportModel(Side::Free, 0, 0),        reportModel(Side::Fixed, -6, 0),
                               reportModel(Side::Boxed, -4, 21)};
  std::mt19937 rng(20270114u);
  for (int i = 0; i < 8; ++i) all.push_back(randomModel(rng));
  return all;
}

enum class Format : std::uint8_t { LpFile, MpsFile, Interface };

struct SolveCase {
  const char* label;
  Format format;
  int threads;
  bool localSearch;
};

void PrintTo(const SolveCase& c, std::ostream* os) { *os << c.label; }

class UnusedColumnSolveTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<SolveCase> {};

TEST_P(UnusedColumnSolveTest, TheOptimumIsReachedWithTheUnusedColumnsWithinTheirBounds) {
  const SolveCase& c = GetParam();
  for (const Instance& m : instances()) {
    const std::string text = describe(m);
    SCOPED_TRACE(text);
    const double optimum = vertexOptimum(m);
    ASSERT_FALSE(std::isnan(optimum));
    OptimizerPtr o;
    std::vector<int> unused;
    if (c.format == Format::Interface) {
      o = createOptimizer();
      build(o.get(), m, unused);
      expectNoError();
      if (!c.localSearch) vn_attrs_set_int(vn_params(o.get()), "ls", 0);
      solveQuietly(o.get(), c.threads, kProofAllowance);
    } else {
      const bool lp = c.format == Format::LpFile;
      const std::string path = writeFile(lp ? "model.lp" : "model.mps", lp ? lpText(m) : mpsText(m)).string();
      o = solveModelFile(path, c.threads, kProofAllowance, c.localSearch);
      std::map<std::string, int> byName;
      for (int i = 0; i < vn_nb_decisions(o.get()); ++i) {
        const int decision = vn_decision(o.get(), i);
        char name[64] = {};
        vn_expr_name(o.get(), decision, name, static_cast<int>(sizeof name));
        byName[name] = decision;
      }
      for (std::size_t k = 0; k < m.unused.size(); ++k) {
        const auto it = byName.find("u" + std::to_string(k));
        ASSERT_NE(it, byName.end()) << "u" << k;
        unused.push_back(it->second);
      }
    }
    VnSolution* solution = vn_best_solution(o.get());
    ASSERT_NE(solution, nullptr);
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    const double objective = vn_solution_double_value(solution, vn_objective(o.get(), 0));
    EXPECT_LE(std::fabs(objective - optimum), 1e-7 * std::max(1.0, std::fabs(optimum)))
        << "objective " << objective << " against " << optimum;
    for (std::size_t k = 0; k < m.unused.size(); ++k) {
      const Unused& u = m.unused[k];
      const bool integer = vn_expr_operator(o.get(), unused[k]) == VN_OPERATOR_INT;
      ASSERT_EQ(integer, u.integer) << "u" << k;
      const double value = integer ? static_cast<double>(vn_solution_int_value(solution, unused[k]))
                                   : vn_solution_double_value(solution, unused[k]);
      // An integer's infinite ends are the 64-bit extremes, out of reach.
      EXPECT_TRUE(std::isfinite(value) && std::fabs(value) < 1e15) << "u" << k << " = " << value;
      EXPECT_GE(value, u.lo) << "u" << k;
      EXPECT_LE(value, u.hi) << "u" << k;
    }
  }
}

const SolveCase kSolveCases[] = {
    {"LpFile1Thread", Format::LpFile, 1, true},
    {"LpFile1ThreadNoLocalSearch", Format::LpFile, 1, false},
    {"LpFile4Threads", Format::LpFile, 4, true},
    {"LpFile4ThreadsNoLocalSearch", Format::LpFile, 4, false},
    {"MpsFile1Thread", Format::MpsFile, 1, true},
    {"MpsFile1ThreadNoLocalSearch", Format::MpsFile, 1, false},
    {"MpsFile4Threads", Format::MpsFile, 4, true},
    {"MpsFile4ThreadsNoLocalSearch", Format::MpsFile, 4, false},
    {"Interface1Thread", Format::Interface, 1, true},
    {"Interface1ThreadNoLocalSearch", Format::Interface, 1, false},
    {"Interface4Threads", Format::Interface, 4, true},
    {"Interface4ThreadsNoLocalSearch", Format::Interface, 4, false},
};

INSTANTIATE_TEST_SUITE_P(Columns, UnusedColumnSolveTest, ::testing::ValuesIn(kSolveCases),
                         [](const ::testing::TestParamInfo<SolveCase>& info) { return info.param.label; });

}  // namespace unused_column_solve_test
}  // namespace vorlan::test
