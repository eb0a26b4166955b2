// Global optima of the mixed-integer nonlinear engine, through the C
// interface. The branch-and-bound search must end a small MINLP optimal at
// its global optimum within "gapLimit" and never publish a dual bound above
// it:
//   - a convex MIQP with a known optimum (8.93 at (2, 4, 0.5)), with the
//     default engines and without local search, on one and four threads,
//     every dual bound of the search's progress table read from the log;
//   - random convex MIQPs against enumeration of the integer points with the
//     continuous part solved exactly by active sets;
//   - random non-convex MINLPs (products, squares, exponentials) against a
//     brute force: every integer assignment, and for each one the interior,
//     the box edges and the constraint curves of the floats searched on fine
//     grids and refined;
//   - min x*y on x + y >= 1 (a saddle: the optimum -2 lies on the boundary);
//   - HS071, whose local optimum 17.0140173 is global;
//   - "nodeLimit" and "timeLimit" end the search without a proof, with sound
//     bounds.
// Every solve has a time limit so that a search that does not end cannot
// hang the run; every failure prints its model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "core/SanitizerSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_global_optimum_test {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Safety nets against a search that does not end, not measures: a small
// model is proven in a fraction of a second.
constexpr int kSolveSeconds = 20;
constexpr int kRandomModelSeconds = 10;
// The feasibility tolerance of the brute forces: their points satisfy the
// rows up to rounding only, so their values are those of feasible points.
constexpr double kOracleFeasibility = 1e-12;
// How far the engine's points may break a row (its feasibility tolerance
// is 1e-6).
constexpr double kSolutionFeasibility = 1e-5;

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// ---- Log of a solve and the dual bounds the search prints in it ----

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

bool isCount(const std::string& t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parseNumber(const std::string& t, double& v) {
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end != t.c_str() && *end == '\0';
}

// The dual bounds the branch and bound prints: the LB column of each row of
// its progress table (the column the header names "LB"; a row starts with
// the elapsed seconds such as "3s" and three counts) and the value after
// "dual bound =" of its summary lines. Channel tags ("<minlp> ") are
// skipped. NaN entries are left out.
std::vector<double> printedDualBounds(const std::string& log) {
  std::vector<double> bounds;
  std::istringstream lines(log);
  std::size_t lbColumn = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() >= 8 && line[0] == '<' && line[6] == '>') line = line.substr(8);
    const std::size_t summary = line.find("dual bound =");
    if (summary != std::string::npos && line.find("branch & bound") != std::string::npos) {
      const std::vector<std::string> after = tokens(line.substr(summary + 12));
      double v = 0;
      if (!after.empty() && parseNumber(after[0], v) && !std::isnan(v)) bounds.push_back(v);
      continue;
    }
    const std::vector<std::string> t = tokens(line);
    if (t.empty()) continue;
    if (t[0] == "time") {
      const auto lb = std::find(t.begin(), t.end(), "LB");
      if (lb != t.end() && std::find(t.begin(), t.end(), "UB") != t.end()) {
        lbColumn = static_cast<std::size_t>(lb - t.begin());
      }
      continue;
    }
    if (lbColumn == 0 || t.size() <= lbColumn || t[0].size() < 2 || t[0].back() != 's') continue;
    if (!isCount(t[0].substr(0, t[0].size() - 1)) || !isCount(t[1]) || !isCount(t[2]) || !isCount(t[3])) continue;
    double v = 0;
    if (parseNumber(t[lbColumn], v) && !std::isnan(v)) bounds.push_back(v);
  }
  return bounds;
}

// ---- Building models through the C interface ----

struct Builder {
  VnOptimizer* o;

  int constant(double v) const { return vn_create_double_constant(o, v); }
  int intIn(std::int64_t lower, std::int64_t upper) const {
    return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lower), vn_create_int_constant(o, upper));
  }
  int floatIn(double lower, double upper) const {
    return vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(lower), constant(upper));
  }
  int sum(const std::vector<int>& operands) const {
    return vn_create_expression_n(o, VN_OPERATOR_SUM, operands.data(), static_cast<int>(operands.size()));
  }
  int prod(const std::vector<int>& operands) const {
    return vn_create_expression_n(o, VN_OPERATOR_PROD, operands.data(), static_cast<int>(operands.size()));
  }
  int sub(int a, int b) const { return vn_create_expression_2(o, VN_OPERATOR_SUB, a, b); }
  int exp(int a) const { return vn_create_expression_1(o, VN_OPERATOR_EXP, a); }
  void constrain(int lhs, char sense, double rhs) const {
    const int op = sense == 'L' ? VN_OPERATOR_LEQ : sense == 'G' ? VN_OPERATOR_GEQ : VN_OPERATOR_EQ;
    vn_add_constraint(o, vn_create_expression_2(o, op, lhs, constant(rhs)));
  }
};

// A decision of a built model: its expression and whether it is an integer.
struct BuiltDecision {
  int expression;
  bool integer;
};

struct SolveSettings {
  int threads = 2;
  bool localSearch = true;
  int timeLimit = kSolveSeconds;
  int nodeLimit = 0;        // 0: the default
  // When set, the search's progress table is traced into it (the string
  // must outlive the optimizer).
  std::string* log = nullptr;
};

// What a solve ends with (the objective is a double).
struct Outcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  double value = kInfinity;
  double bound = -kInfinity;
  double gapLimit = 1e-4;
  std::vector<double> point;  // one value per decision, when feasible
  std::int64_t nodes = 0;     // "minlp.bb.nodes"
};

std::ostream& operator<<(std::ostream& os, const Outcome& r) {
  os << "status " << r.status << ", value " << number(r.value) << ", bound " << number(r.bound) << ", point (";
  for (std::size_t j = 0; j < r.point.size(); ++j) os << (j > 0 ? ", " : "") << number(r.point[j]);
  return os << "), search nodes " << r.nodes;
}

// Closes and solves the optimizer's model and reads the outcome.
Outcome solve(VnOptimizer* o, int objective, const std::vector<BuiltDecision>& decisions, const SolveSettings& settings) {
  Outcome r;
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "verbosity", 0);
  vn_attrs_set_int(p, "timeLimit", settings.timeLimit);
  vn_attrs_set_int(p, "nbThreads", settings.threads);
  if (!settings.localSearch) vn_attrs_set_int(p, "ls", 0);
  if (settings.nodeLimit > 0) vn_attrs_set_int(p, "nodeLimit", settings.nodeLimit);
  if (settings.log != nullptr) {
    // Rows of the table are traced from level 8 on; above 1 every iteration
    // prints one.
    vn_attrs_set_int(p, "minlpVerbosity", 8);
    vn_attrs_set_int(p, "minlpBbVerbosity", 8);
    vn_set_log_writer(o, appendToLog, settings.log, 0);
  }
  r.gapLimit = vn_attrs_get_double(p, "gapLimit");
  vn_close(o);
  vn_solve(o);
  expectNoError();
  VnSolution* s = vn_best_solution(o);
  EXPECT_NE(s, nullptr);
  if (s == nullptr) return r;
  r.status = vn_solution_status(s);
  r.bound = vn_solution_double_objective_bound(s, 0);
  if (r.status == VN_SOLUTION_STATUS_FEASIBLE || r.status == VN_SOLUTION_STATUS_OPTIMAL) {
    r.value = vn_solution_double_value(s, objective);
    for (const BuiltDecision& d : decisions) {
      r.point.push_back(d.integer ? static_cast<double>(vn_solution_int_value(s, d.expression))
                                  : vn_solution_double_value(s, d.expression));
    }
  }
  r.nodes = vn_attrs_get_llong(vn_stats(o), "minlp.bb.nodes");
  expectNoError();
  return r;
}

bool feasibleOrOptimal(VnSolutionStatus s) { return s == VN_SOLUTION_STATUS_FEASIBLE || s == VN_SOLUTION_STATUS_OPTIMAL; }

// The relative gap the status is judged by.
double relativeGap(double value, double bound) {
  return std::fabs(value - bound) / std::max({1.0, std::fabs(value), std::fabs(bound)});
}

// An optimal end at `optimum` (a minimum): the value within the gap of the
// optimum and the bound between the optimum less the gap and the optimum
// itself. `slack` widens the value's side for the reference's own error.
void expectGlobalOptimum(const Outcome& r, double optimum, double slack = 0) {
  const double scale = std::max(1.0, std::fabs(optimum));
  const double gap = r.gapLimit * scale;
  EXPECT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << "relative gap " << relativeGap(r.value, r.bound);
  EXPECT_LE(r.value, optimum + gap + slack + 1e-9 * scale) << "the solution misses the optimum " << number(optimum);
  EXPECT_GE(r.value, optimum - gap - slack - 1e-9 * scale) << "the solution beats the optimum " << number(optimum);
  EXPECT_LE(r.bound, optimum + 1e-9 * scale + slack) << "the bound cuts off the optimum " << number(optimum);
  EXPECT_GE(r.bound, optimum - 2 * gap - slack) << "the bound is not within the gap of the optimum " << number(optimum);
}

// ---- Linear algebra of the active-set enumeration ----

// Solves M u = r (Gaussian elimination with partial pivoting); false when
// singular.
bool solveSystem(std::vector<std::vector<double>> m, std::vector<double> r, std::vector<double>& u) {
  const std::size_t n = r.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t i = c + 1; i < n; ++i) {
      if (std::fabs(m[i][c]) > std::fabs(m[pivot][c])) pivot = i;
    }
    if (std::fabs(m[pivot][c]) < 1e-12) return false;
    std::swap(m[c], m[pivot]);
    std::swap(r[c], r[pivot]);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == c) continue;
      const double f = m[i][c] / m[c][c];
      for (std::size_t j = c; j < n; ++j) m[i][j] -= f * m[c][j];
      r[i] -= f * r[c];
    }
  }
  u.resize(n);
  for (std::size_t i = 0; i < n; ++i) u[i] = r[i] / m[i][i];
  return true;
}

// Steps `x` through every point of the integer box; false after the last.
bool nextIntegerPoint(std::vector<double>& x, const std::vector<std::array<int, 2>>& boxes) {
  for (std::size_t j = 0; j < boxes.size(); ++j) {
    if (x[j] < boxes[j][1]) {
      x[j] += 1;
      return true;
    }
    x[j] = boxes[j][0];
  }
  return false;
}

// ---- Convex MIQPs ----

// a . w  sense  rhs, sense 'L' (<=) or 'G' (>=).
struct LinearRow {
  std::vector<double> a;
  char sense = 'L';
  double rhs = 0;
};

// minimise 0.5 w'Hw + g'w + constant over w = (integers, floats) in their
// boxes and the rows; H positive definite.
struct ConvexMiqp {
  std::vector<std::array<int, 2>> intBoxes;
  std::vector<std::array<double, 2>> floatBoxes;
  std::vector<std::vector<double>> h;
  std::vector<double> g;
  double constant = 0;
  std::vector<LinearRow> rows;

  std::size_t size() const { return intBoxes.size() + floatBoxes.size(); }

  double objective(const std::vector<double>& w) const {
    double v = constant;
    for (std::size_t i = 0; i < size(); ++i) {
      v += g[i] * w[i];
      for (std::size_t j = 0; j < size(); ++j) v += 0.5 * h[i][j] * w[i] * w[j];
    }
    return v;
  }

  bool satisfies(const std::vector<double>& w, double tolerance) const {
    for (const LinearRow& row : rows) {
      double a = 0;
      for (std::size_t j = 0; j < size(); ++j) a += row.a[j] * w[j];
      if (row.sense == 'L' ? a > row.rhs + tolerance : a < row.rhs - tolerance) return false;
    }
    for (std::size_t j = 0; j < floatBoxes.size(); ++j) {
      const double z = w[intBoxes.size() + j];
      if (z < floatBoxes[j][0] - tolerance || z > floatBoxes[j][1] + tolerance) return false;
    }
    return true;
  }
};

std::ostream& operator<<(std::ostream& os, const ConvexMiqp& m) {
  const std::size_t ni = m.intBoxes.size();
  os << "minimise 0.5 w'Hw + g'w + " << number(m.constant) << "\n H =";
  for (const auto& row : m.h) {
    os << " [";
    for (const double v : row) os << ' ' << v;
    os << " ]";
  }
  os << "\n g =";
  for (const double v : m.g) os << ' ' << v;
  os << '\n';
  for (const LinearRow& row : m.rows) {
    for (std::size_t j = 0; j < row.a.size(); ++j) {
      if (row.a[j] != 0) os << ' ' << row.a[j] << "*w" << j;
    }
    os << (row.sense == 'L' ? " <= " : " >= ") << number(row.rhs) << '\n';
  }
  for (std::size_t j = 0; j < ni; ++j) os << " w" << j << " int in [" << m.intBoxes[j][0] << ", " << m.intBoxes[j][1] << "]\n";
  for (std::size_t j = 0; j < m.floatBoxes.size(); ++j) {
    os << " w" << ni + j << " float in [" << m.floatBoxes[j][0] << ", " << m.floatBoxes[j][1] << "]\n";
  }
  return os;
}

// The exact optimum: for each integer point of the box, the continuous
// problem is a strictly convex QP over the floats, whose optimum is the best
// feasible stationary point of the problem with some of its rows (bounds
// included) held as equalities, over every set of at most as many rows as
// floats.
double convexMiqpOptimum(const ConvexMiqp& m) {
  const std::size_t ni = m.intBoxes.size();
  const std::size_t nf = m.floatBoxes.size();
  std::vector<double> w(m.size(), 0.0);
  for (std::size_t j = 0; j < ni; ++j) w[j] = m.intBoxes[j][0];
  // Rows q . z >= r over the floats; r gets the integers' part at each
  // point.
  struct FloatRow {
    std::vector<double> q;
    double rhs;
    const LinearRow* source;  // null for a bound
  };
  std::vector<FloatRow> floatRows;
  for (std::size_t k = 0; k < nf; ++k) {
    std::vector<double> unit(nf, 0.0);
    unit[k] = 1;
    floatRows.push_back({unit, m.floatBoxes[k][0], nullptr});
    unit[k] = -1;
    floatRows.push_back({unit, -m.floatBoxes[k][1], nullptr});
  }
  for (const LinearRow& row : m.rows) {
    const double sign = row.sense == 'G' ? 1.0 : -1.0;
    std::vector<double> q(nf);
    bool any = false;
    for (std::size_t k = 0; k < nf; ++k) {
      q[k] = sign * row.a[ni + k];
      any = any || q[k] != 0;
    }
    if (any) floatRows.push_back({q, 0.0, &row});
  }
  const std::size_t rowCount = floatRows.size();
  double best = kInfinity;
  do {
    for (FloatRow& fr : floatRows) {
      if (fr.source == nullptr) continue;
      const double sign = fr.source->sense == 'G' ? 1.0 : -1.0;
      double fixed = 0;
      for (std::size_t j = 0; j < ni; ++j) fixed += fr.source->a[j] * w[j];
      fr.rhs = sign * (fr.source->rhs - fixed);
    }
    // The linear term of the floats at this integer point.
    std::vector<double> c(nf);
    for (std::size_t k = 0; k < nf; ++k) {
      c[k] = m.g[ni + k];
      for (std::size_t j = 0; j < ni; ++j) c[k] += m.h[ni + k][j] * w[j];
    }
    for (std::uint32_t mask = 0; mask < (1u << rowCount); ++mask) {
      std::vector<std::size_t> active;
      for (std::size_t r = 0; r < rowCount; ++r) {
        if ((mask >> r & 1u) != 0) active.push_back(r);
      }
      if (active.size() > nf) continue;
      // KKT system: Hzz z - Q' mu = -c, Q z = r.
      const std::size_t size = nf + active.size();
      std::vector<std::vector<double>> kkt(size, std::vector<double>(size, 0.0));
      std::vector<double> rhs(size, 0.0);
      for (std::size_t i = 0; i < nf; ++i) {
        for (std::size_t j = 0; j < nf; ++j) kkt[i][j] = m.h[ni + i][ni + j];
        rhs[i] = -c[i];
      }
      for (std::size_t t = 0; t < active.size(); ++t) {
        const FloatRow& fr = floatRows[active[t]];
        for (std::size_t j = 0; j < nf; ++j) {
          kkt[nf + t][j] = fr.q[j];
          kkt[j][nf + t] = -fr.q[j];
        }
        rhs[nf + t] = fr.rhs;
      }
      std::vector<double> u;
      if (!solveSystem(kkt, rhs, u)) continue;
      for (std::size_t k = 0; k < nf; ++k) w[ni + k] = u[k];
      if (m.satisfies(w, kOracleFeasibility)) best = std::min(best, m.objective(w));
    }
    for (std::size_t k = 0; k < nf; ++k) w[ni + k] = 0;
  } while (nextIntegerPoint(w, m.intBoxes));
  return best;
}

// 2 to 4 integers in boxes around 0 within [-3, 3], 1 or 2 floats in boxes
// within [-2, 2]; H = L L' + I/4 with L lower triangular of integers in
// [-2, 2]; g of integers in [-6, 6]; 1 or 2 rows of integer coefficients in
// [-3, 3] that a random point of the box satisfies with a slack of 0 to 2.
ConvexMiqp randomConvexMiqp(std::mt19937& random) {
  const auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  ConvexMiqp m;
  const int ni = uniform(2, 4);
  const int nf = uniform(1, 2);
  for (int j = 0; j < ni; ++j) m.intBoxes.push_back({uniform(-3, -1), uniform(1, 3)});
  for (int j = 0; j < nf; ++j) m.floatBoxes.push_back({-0.5 * uniform(2, 4), 0.5 * uniform(2, 4)});
  const std::size_t n = m.size();
  std::vector<double> point;
  for (const auto& b : m.intBoxes) point.push_back(uniform(b[0], b[1]));
  for (const auto& b : m.floatBoxes) point.push_back(0.25 * uniform(static_cast<int>(4 * b[0]), static_cast<int>(4 * b[1])));
  std::vector<std::vector<double>> l(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) l[i][j] = uniform(-2, 2);
  }
  m.h.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t k = 0; k < n; ++k) m.h[i][j] += l[i][k] * l[j][k];
    }
    m.h[i][i] += 0.25;
  }
  for (std::size_t i = 0; i < n; ++i) m.g.push_back(uniform(-6, 6));
  const int rows = uniform(1, 2);
  for (int r = 0; r < rows; ++r) {
    LinearRow row;
    int terms = 0;
    while (terms < 2) {
      row.a.assign(n, 0.0);
      terms = 0;
      for (double& a : row.a) {
        if (uniform(0, 9) < 7) a = uniform(-3, 3);
        terms += a != 0 ? 1 : 0;
      }
    }
    row.sense = uniform(0, 1) == 0 ? 'L' : 'G';
    double activity = 0;
    for (std::size_t j = 0; j < n; ++j) activity += row.a[j] * point[j];
    const double slack = 0.5 * uniform(0, 4);
    row.rhs = row.sense == 'L' ? activity + slack : activity - slack;
    m.rows.push_back(row);
  }
  return m;
}

struct BuiltModel {
  std::vector<BuiltDecision> decisions;
  int objective = -1;
};

BuiltModel buildConvexMiqp(VnOptimizer* o, const ConvexMiqp& m) {
  const Builder b{o};
  BuiltModel built;
  for (const auto& box : m.intBoxes) built.decisions.push_back({b.intIn(box[0], box[1]), true});
  for (const auto& box : m.floatBoxes) built.decisions.push_back({b.floatIn(box[0], box[1]), false});
  const auto w = [&built](std::size_t j) { return built.decisions[j].expression; };
  for (const LinearRow& row : m.rows) {
    std::vector<int> terms;
    for (std::size_t j = 0; j < row.a.size(); ++j) {
      if (row.a[j] != 0) terms.push_back(b.prod({b.constant(row.a[j]), w(j)}));
    }
    b.constrain(b.sum(terms), row.sense, row.rhs);
  }
  std::vector<int> terms;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m.g[i] != 0) terms.push_back(b.prod({b.constant(m.g[i]), w(i)}));
    if (m.h[i][i] != 0) terms.push_back(b.prod({b.constant(0.5 * m.h[i][i]), w(i), w(i)}));
    for (std::size_t j = i + 1; j < m.size(); ++j) {
      if (m.h[i][j] != 0) terms.push_back(b.prod({b.constant(m.h[i][j]), w(i), w(j)}));
    }
  }
  if (m.constant != 0) terms.push_back(b.constant(m.constant));
  built.objective = b.sum(terms);
  vn_add_objective(o, built.objective, VN_OBJECTIVE_MINIMIZE);
  return built;
}

// ---- The convex MIQP of known optimum ----
//   x, y int in [0, 10], z float in [0, 10], x + y + z >= 6.5, 2x + y <= 12,
//   minimise (x - 2.3)^2 + (y - 3.7)^2 + xy + 3z^2; optimum 8.93 at
//   (2, 4, 0.5).

constexpr double kKnownOptimum = 8.93;

ConvexMiqp knownMiqp() {
  ConvexMiqp m;
  m.intBoxes = {{0, 10}, {0, 10}};
  m.floatBoxes = {{0.0, 10.0}};
  m.h = {{2, 1, 0}, {1, 2, 0}, {0, 0, 6}};
  m.g = {-4.6, -7.4, 0};
  m.constant = 2.3 * 2.3 + 3.7 * 3.7;
  m.rows = {{{1, 1, 1}, 'G', 6.5}, {{2, 1, 0}, 'L', 12}};
  return m;
}

// The model as a user writes it, squares of differences included.
BuiltModel buildKnownMiqp(VnOptimizer* o) {
  const Builder b{o};
  BuiltModel built;
  const int x = b.intIn(0, 10);
  const int y = b.intIn(0, 10);
  const int z = b.floatIn(0, 10);
  built.decisions = {{x, true}, {y, true}, {z, false}};
  b.constrain(b.sum({x, y, z}), 'G', 6.5);
  b.constrain(b.sum({b.prod({b.constant(2), x}), y}), 'L', 12);
  const int dx = b.sub(x, b.constant(2.3));
  const int dy = b.sub(y, b.constant(3.7));
  built.objective = b.sum({b.prod({dx, dx}), b.prod({dy, dy}), b.prod({x, y}), b.prod({b.constant(3), z, z})});
  vn_add_objective(o, built.objective, VN_OBJECTIVE_MINIMIZE);
  return built;
}

// ---- Non-convex MINLPs ----

// coefficient * w_i (linear), coefficient * w_i * w_j (product; a square
// when i == j) or coefficient * exp(a w_i + b w_j) (exponential).
struct Term {
  enum class Kind { kLinear, kProduct, kExp };
  Kind kind = Kind::kLinear;
  double coefficient = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  double a = 0;
  double b = 0;
};

double value(const std::vector<Term>& terms, const std::vector<double>& w) {
  double v = 0;
  for (const Term& t : terms) {
    switch (t.kind) {
      case Term::Kind::kLinear: v += t.coefficient * w[t.i]; break;
      case Term::Kind::kProduct: v += t.coefficient * w[t.i] * w[t.j]; break;
      case Term::Kind::kExp: v += t.coefficient * std::exp(t.a * w[t.i] + t.b * w[t.j]); break;
    }
  }
  return v;
}

void print(std::ostream& os, const std::vector<Term>& terms) {
  for (const Term& t : terms) {
    os << ' ' << (t.coefficient >= 0 ? "+" : "") << t.coefficient;
    switch (t.kind) {
      case Term::Kind::kLinear: os << "*w" << t.i; break;
      case Term::Kind::kProduct: os << "*w" << t.i << "*w" << t.j; break;
      case Term::Kind::kExp: os << "*exp(" << t.a << "*w" << t.i << " + " << t.b << "*w" << t.j << ")"; break;
    }
  }
}

struct NonlinearRow {
  std::vector<Term> terms;
  char sense = 'L';
  double rhs = 0;
};

// minimise objective over w = (integers, floats) in their boxes and the
// rows. With two floats the last one appears in each row as one linear
// term only, so that the row's boundary is a curve w_last = phi(w_other).
struct NonconvexMinlp {
  std::vector<std::array<int, 2>> intBoxes;
  std::vector<std::array<double, 2>> floatBoxes;
  std::vector<Term> objective;
  std::vector<NonlinearRow> rows;

  std::size_t size() const { return intBoxes.size() + floatBoxes.size(); }

  bool inFloatBoxes(const std::vector<double>& w, double tolerance) const {
    for (std::size_t k = 0; k < floatBoxes.size(); ++k) {
      const double z = w[intBoxes.size() + k];
      if (!(z >= floatBoxes[k][0] - tolerance && z <= floatBoxes[k][1] + tolerance)) return false;
    }
    return true;
  }

  // The largest violation of a row, relative to max(1, |rhs|).
  double violation(const std::vector<double>& w) const {
    double worst = 0;
    for (const NonlinearRow& row : rows) {
      const double lhs = value(row.terms, w);
      const double over = row.sense == 'L' ? lhs - row.rhs : row.rhs - lhs;
      worst = std::max(worst, over / std::max(1.0, std::fabs(row.rhs)));
    }
    return worst;
  }

  bool feasible(const std::vector<double>& w) const {
    return inFloatBoxes(w, kOracleFeasibility) && violation(w) <= kOracleFeasibility;
  }
};

std::ostream& operator<<(std::ostream& os, const NonconvexMinlp& m) {
  const std::size_t ni = m.intBoxes.size();
  os << "minimise";
  print(os, m.objective);
  os << '\n';
  for (const NonlinearRow& row : m.rows) {
    print(os, row.terms);
    os << (row.sense == 'L' ? " <= " : " >= ") << number(row.rhs) << '\n';
  }
  for (std::size_t j = 0; j < ni; ++j) os << " w" << j << " int in [" << m.intBoxes[j][0] << ", " << m.intBoxes[j][1] << "]\n";
  for (std::size_t j = 0; j < m.floatBoxes.size(); ++j) {
    os << " w" << ni + j << " float in [" << m.floatBoxes[j][0] << ", " << m.floatBoxes[j][1] << "]\n";
  }
  return os;
}

// The least finite value of f on [lo, hi] by golden-section search
// (f is +inf where infeasible).
double goldenSection(const std::function<double(double)>& f, double lo, double hi) {
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double best = std::min(f(lo), f(hi));
  double c = hi - ratio * (hi - lo);
  double d = lo + ratio * (hi - lo);
  double fc = f(c);
  double fd = f(d);
  for (int step = 0; step < 80 && hi - lo > 1e-13; ++step) {
    best = std::min({best, fc, fd});
    if (fc <= fd) {
      hi = d;
      d = c;
      fd = fc;
      c = hi - ratio * (hi - lo);
      fc = f(c);
    } else {
      lo = c;
      c = d;
      fc = fd;
      d = lo + ratio * (hi - lo);
      fd = f(d);
    }
  }
  return std::min({best, fc, fd});
}

// The least value of f on [lo, hi] (+inf where infeasible): samples, the
// ends of the feasible stretches found by bisection between a feasible and
// an infeasible sample, and each local minimum among the samples refined by
// golden section between its feasible neighbours.
double minimizeOnSegment(const std::function<double(double)>& f, double lo, double hi, int intervals) {
  std::vector<double> t(static_cast<std::size_t>(intervals) + 1);
  std::vector<double> v(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = i + 1 == t.size() ? hi : lo + (hi - lo) * static_cast<double>(i) / intervals;
    v[i] = f(t[i]);
  }
  double best = *std::min_element(v.begin(), v.end());
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (std::isfinite(v[i]) == std::isfinite(v[i + 1])) continue;
    double in = std::isfinite(v[i]) ? t[i] : t[i + 1];
    double out = std::isfinite(v[i]) ? t[i + 1] : t[i];
    for (int step = 0; step < 60; ++step) {
      const double mid = 0.5 * (in + out);
      (std::isfinite(f(mid)) ? in : out) = mid;
    }
    best = std::min(best, f(in));
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!std::isfinite(v[i])) continue;
    const bool belowLeft = i == 0 || v[i] < v[i - 1];
    const bool belowRight = i + 1 == t.size() || v[i] <= v[i + 1];
    if (!belowLeft || !belowRight) continue;
    const double left = i > 0 && std::isfinite(v[i - 1]) ? t[i - 1] : t[i];
    const double right = i + 1 < t.size() && std::isfinite(v[i + 1]) ? t[i + 1] : t[i];
    if (right > left) best = std::min(best, goldenSection(f, left, right));
  }
  return best;
}

// Coordinate search from a feasible point of two floats (indices k0, k1 of
// w), moving only to feasible points, halving its step until 1e-10.
double coordinateSearch(const NonconvexMinlp& m, std::vector<double> w, std::size_t k0, std::size_t k1, double step) {
  double fw = value(m.objective, w);
  for (int evaluations = 0; step > 1e-10 && evaluations < 20000;) {
    bool moved = false;
    for (const std::size_t k : {k0, k1}) {
      for (const double sign : {1.0, -1.0}) {
        std::vector<double> c = w;
        c[k] += sign * step;
        ++evaluations;
        if (!m.feasible(c)) continue;
        const double fc = value(m.objective, c);
        if (fc < fw) {
          w = c;
          fw = fc;
          moved = true;
        }
      }
    }
    if (!moved) step /= 2;
  }
  return fw;
}

// The floats' optimum at one integer assignment (in w). One float: a
// segment. Two floats: the interior by a grid and coordinate search from
// each of its local minima; the four box edges and each row's boundary
// curve as segments. A continuous problem over a box attains its minimum
// at an interior stationary point, on one active boundary piece or at a
// vertex where two meet; the first are refined, the pieces searched and
// the vertices are the ends of the pieces' feasible stretches.
double floatOptimum(const NonconvexMinlp& m, std::vector<double> w) {
  const std::size_t ni = m.intBoxes.size();
  const auto at = [&m, &w](std::size_t k, double zk) {
    w[k] = zk;
    return m.feasible(w) ? value(m.objective, w) : kInfinity;
  };
  if (m.floatBoxes.size() == 1) {
    return minimizeOnSegment([&](double t) { return at(ni, t); }, m.floatBoxes[0][0], m.floatBoxes[0][1], 800);
  }
  const std::size_t k0 = ni;
  const std::size_t k1 = ni + 1;
  const auto& b0 = m.floatBoxes[0];
  const auto& b1 = m.floatBoxes[1];
  double best = kInfinity;
  // The box edges.
  for (const double edge : {b0[0], b0[1]}) {
    best = std::min(best, minimizeOnSegment([&](double t) { w[k0] = edge; return at(k1, t); }, b1[0], b1[1], 800));
  }
  for (const double edge : {b1[0], b1[1]}) {
    best = std::min(best, minimizeOnSegment([&](double t) { w[k1] = edge; return at(k0, t); }, b0[0], b0[1], 800));
  }
  // The rows' curves: each row is rest(w without its last float) + beta *
  // w_last.
  for (const NonlinearRow& row : m.rows) {
    double beta = 0;
    for (const Term& t : row.terms) {
      if (t.kind == Term::Kind::kLinear && t.i == k1) beta += t.coefficient;
    }
    if (beta == 0) continue;
    best = std::min(best, minimizeOnSegment(
                              [&](double t) {
                                w[k0] = t;
                                w[k1] = 0;
                                const double rest = value(row.terms, w);
                                return at(k1, (row.rhs - rest) / beta);
                              },
                              b0[0], b0[1], 800));
  }
  // The interior: the grid's local minima among feasible neighbours.
  constexpr int kSteps = 80;
  std::vector<double> grid((kSteps + 1) * (kSteps + 1));
  const auto coordinate = [](const std::array<double, 2>& b, int i) {
    return i == kSteps ? b[1] : b[0] + (b[1] - b[0]) * i / kSteps;
  };
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      w[k0] = coordinate(b0, i);
      grid[static_cast<std::size_t>(i * (kSteps + 1) + j)] = at(k1, coordinate(b1, j));
    }
  }
  const auto g = [&grid](int i, int j) {
    if (i < 0 || j < 0 || i > kSteps || j > kSteps) return kInfinity;
    return grid[static_cast<std::size_t>(i * (kSteps + 1) + j)];
  };
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      const double v = g(i, j);
      if (!std::isfinite(v)) continue;
      best = std::min(best, v);
      bool localMinimum = true;
      for (int di = -1; di <= 1 && localMinimum; ++di) {
        for (int dj = -1; dj <= 1; ++dj) {
          if (di == 0 && dj == 0) continue;
          const double n = g(i + di, j + dj);
          // Strict towards the earlier neighbours: one point per plateau.
          const bool earlier = di < 0 || (di == 0 && dj < 0);
          if (earlier ? n <= v : n < v) {
            localMinimum = false;
            break;
          }
        }
      }
      if (!localMinimum) continue;
      w[k0] = coordinate(b0, i);
      w[k1] = coordinate(b1, j);
      best = std::min(best, coordinateSearch(m, w, k0, k1, (b0[1] - b0[0]) / kSteps));
    }
  }
  return best;
}

double nonconvexOptimum(const NonconvexMinlp& m) {
  std::vector<double> w(m.size(), 0.0);
  for (std::size_t j = 0; j < m.intBoxes.size(); ++j) w[j] = m.intBoxes[j][0];
  double best = kInfinity;
  do {
    best = std::min(best, floatOptimum(m, w));
  } while (nextIntegerPoint(w, m.intBoxes));
  return best;
}

// Random terms over the variables `over`: `products` products of two
// distinct ones, `squares` squares and `exps` exponentials of a small
// linear term, with coefficients in [-3, 3] (not 0), and a linear term on
// each with a coefficient in [-4, 4] (left out when 0).
struct TermCounts {
  int products = 0;
  int squares = 0;
  int exps = 0;
};

std::vector<Term> randomTerms(std::mt19937& random, const std::vector<std::size_t>& over, const TermCounts& counts) {
  const auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const auto pick = [&]() { return over[static_cast<std::size_t>(uniform(0, static_cast<int>(over.size()) - 1))]; };
  const auto coefficient = [&]() {
    const int c = uniform(1, 3);
    return uniform(0, 1) == 0 ? -c : c;
  };
  std::vector<Term> terms;
  for (const std::size_t v : over) {
    const int c = uniform(-4, 4);
    if (c != 0) terms.push_back({Term::Kind::kLinear, static_cast<double>(c), v, v, 0, 0});
  }
  for (int p = 0; p < counts.products; ++p) {
    const std::size_t i = pick();
    std::size_t j = pick();
    while (j == i) j = pick();
    terms.push_back({Term::Kind::kProduct, static_cast<double>(coefficient()), std::min(i, j), std::max(i, j), 0, 0});
  }
  for (int s = 0; s < counts.squares; ++s) {
    const std::size_t i = pick();
    terms.push_back({Term::Kind::kProduct, static_cast<double>(coefficient()), i, i, 0, 0});
  }
  constexpr double kRates[] = {-0.5, -0.25, 0.25, 0.5};
  for (int e = 0; e < counts.exps; ++e) {
    const std::size_t i = pick();
    std::size_t j = pick();
    while (j == i) j = pick();
    terms.push_back({Term::Kind::kExp, static_cast<double>(coefficient()), i, j, kRates[uniform(0, 3)], kRates[uniform(0, 3)]});
  }
  return terms;
}

// Rows that `point` satisfies with a slack of 0 to 1.5.
NonlinearRow rowThrough(std::mt19937& random, std::vector<Term> terms, const std::vector<double>& point) {
  NonlinearRow row;
  row.terms = std::move(terms);
  row.sense = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? 'L' : 'G';
  const double slack = 0.25 * std::uniform_int_distribution<int>(0, 6)(random);
  const double lhs = value(row.terms, point);
  row.rhs = row.sense == 'L' ? lhs + slack : lhs - slack;
  return row;
}

// A random point of the model's boxes (floats on quarters).
std::vector<double> randomPoint(std::mt19937& random, const NonconvexMinlp& m) {
  std::vector<double> p;
  for (const auto& b : m.intBoxes) p.push_back(std::uniform_int_distribution<int>(b[0], b[1])(random));
  for (const auto& b : m.floatBoxes) {
    p.push_back(0.25 * std::uniform_int_distribution<int>(static_cast<int>(std::ceil(4 * b[0])),
                                                          static_cast<int>(std::floor(4 * b[1])))(random));
  }
  return p;
}

// 2 to 4 integers in boxes around 0 within [-3, 3] (at most 3 beside two
// floats), 1 or 2 floats in boxes within [-2, 2]; an objective of 2 to 4
// products, 1 or 2 squares and one exponential, its first product and
// square on a float; 1 or 2 rows of one product, one square or
// exponential and linear terms, through a random point. With two floats
// the last one enters each row through a linear term only, with a
// coefficient of 1 or 2 in magnitude.
NonconvexMinlp randomNonconvexMinlp(std::mt19937& random) {
  const auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  NonconvexMinlp m;
  const int nf = uniform(1, 2);
  const int ni = uniform(2, nf == 1 ? 4 : 3);
  for (int j = 0; j < ni; ++j) m.intBoxes.push_back({uniform(-3, -1), uniform(1, 3)});
  for (int j = 0; j < nf; ++j) m.floatBoxes.push_back({-0.5 * uniform(2, 4), 0.5 * uniform(2, 4)});
  const std::size_t n = m.size();
  std::vector<std::size_t> all(n);
  for (std::size_t j = 0; j < n; ++j) all[j] = j;
  m.objective = randomTerms(random, all, {uniform(2, 4), uniform(1, 2), 1});
  // The first product and square of the objective on a float: the floats'
  // problem is non-convex.
  const std::size_t firstFloat = static_cast<std::size_t>(ni);
  const std::size_t someFloat = firstFloat + static_cast<std::size_t>(uniform(0, nf - 1));
  bool productSet = false;
  bool squareSet = false;
  for (Term& t : m.objective) {
    if (t.kind != Term::Kind::kProduct) continue;
    if (t.i != t.j && !productSet) {
      productSet = true;
      // Its first factor is the smaller index: an integer when both were.
      if (t.j < firstFloat) t.j = someFloat;
    } else if (t.i == t.j && !squareSet) {
      squareSet = true;
      t.i = t.j = someFloat;
    }
  }
  const std::vector<double> point = randomPoint(random, m);
  std::vector<std::size_t> rowVariables = all;
  if (nf == 2) rowVariables.pop_back();
  const int rows = uniform(1, 2);
  for (int r = 0; r < rows; ++r) {
    const bool square = uniform(0, 1) == 0;
    std::vector<Term> terms = randomTerms(random, rowVariables, {1, square ? 1 : 0, square ? 0 : 1});
    if (nf == 2) {
      const int beta = uniform(1, 2);
      terms.push_back({Term::Kind::kLinear, static_cast<double>(uniform(0, 1) == 0 ? -beta : beta), n - 1, n - 1, 0, 0});
    }
    m.rows.push_back(rowThrough(random, std::move(terms), point));
  }
  return m;
}

int buildTerms(const Builder& b, const std::vector<Term>& terms, const std::vector<BuiltDecision>& w) {
  std::vector<int> built;
  for (const Term& t : terms) {
    const int c = b.constant(t.coefficient);
    switch (t.kind) {
      case Term::Kind::kLinear: built.push_back(b.prod({c, w[t.i].expression})); break;
      case Term::Kind::kProduct: built.push_back(b.prod({c, w[t.i].expression, w[t.j].expression})); break;
      case Term::Kind::kExp: {
        const int argument = b.sum({b.prod({b.constant(t.a), w[t.i].expression}), b.prod({b.constant(t.b), w[t.j].expression})});
        built.push_back(b.prod({c, b.exp(argument)}));
        break;
      }
    }
  }
  if (built.empty()) built.push_back(b.constant(0));
  return b.sum(built);
}

BuiltModel buildNonconvexMinlp(VnOptimizer* o, const NonconvexMinlp& m) {
  const Builder b{o};
  BuiltModel built;
  for (const auto& box : m.intBoxes) built.decisions.push_back({b.intIn(box[0], box[1]), true});
  for (const auto& box : m.floatBoxes) built.decisions.push_back({b.floatIn(box[0], box[1]), false});
  for (const NonlinearRow& row : m.rows) b.constrain(buildTerms(b, row.terms, built.decisions), row.sense, row.rhs);
  built.objective = buildTerms(b, m.objective, built.decisions);
  vn_add_objective(o, built.objective, VN_OBJECTIVE_MINIMIZE);
  return built;
}

// A feasible or optimal solution lies in the boxes, satisfies the rows by
// the test's evaluation and reads back the objective the test computes.
void expectConsistentSolution(const NonconvexMinlp& m, const Outcome& r) {
  if (!feasibleOrOptimal(r.status)) return;
  ASSERT_EQ(r.point.size(), m.size());
  for (std::size_t j = 0; j < m.intBoxes.size(); ++j) {
    EXPECT_GE(r.point[j], m.intBoxes[j][0]) << "w" << j;
    EXPECT_LE(r.point[j], m.intBoxes[j][1]) << "w" << j;
  }
  EXPECT_TRUE(m.inFloatBoxes(r.point, 1e-9)) << "a float out of its box";
  EXPECT_LE(m.violation(r.point), kSolutionFeasibility) << "the solution breaks a row";
  const double objective = value(m.objective, r.point);
  EXPECT_NEAR(r.value, objective, 1e-9 * std::max(1.0, std::fabs(objective))) << "objective value read back";
}

// ---- Tests ----

class MinlpGlobalOptimumTest : public ApiTest {};

TEST_F(MinlpGlobalOptimumTest, TheEnumerationFindsTheKnownOptimumOfTheConvexMiqp) {
  EXPECT_NEAR(convexMiqpOptimum(knownMiqp()), kKnownOptimum, 1e-9);
  EXPECT_NEAR(knownMiqp().objective({2, 4, 0.5}), kKnownOptimum, 1e-12);
}

// Each run of the known MIQP: the engines and the threads.
struct KnownMiqpRun {
  const char* name;
  bool localSearch;
  int threads;
};
constexpr KnownMiqpRun kKnownMiqpRuns[] = {{"default engines, 1 thread", true, 1},
                                           {"default engines, 4 threads", true, 4},
                                           {"no local search, 1 thread", false, 1},
                                           {"no local search, 4 threads", false, 4}};

TEST_F(MinlpGlobalOptimumTest, TheConvexMiqpEndsOptimalAtItsKnownOptimum) {
  for (const KnownMiqpRun& run : kKnownMiqpRuns) {
    SCOPED_TRACE(run.name);
    std::string log;
    OptimizerPtr optimizer = createOptimizer();
    const BuiltModel built = buildKnownMiqp(optimizer.get());
    SolveSettings settings;
    settings.threads = run.threads;
    settings.localSearch = run.localSearch;
    settings.log = &log;
    const Outcome r = solve(optimizer.get(), built.objective, built.decisions, settings);
    SCOPED_TRACE(::testing::Message() << r);
    EXPECT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_LE(r.bound, kKnownOptimum + 1e-9);
    EXPECT_GE(r.bound, kKnownOptimum - r.gapLimit * kKnownOptimum);
    ASSERT_EQ(r.point.size(), 3u);
    EXPECT_EQ(r.point[0], 2);
    EXPECT_EQ(r.point[1], 4);
    // The search may stop at an incumbent whose float is not polished: the
    // value is held to the gap above the optimum (3z^2 grows by 3 per unit
    // of z at 0.5). Below it, a point may undercut x + y + z >= 6.5 as far
    // as the model's own comparison lets it: geq of doubles holds within
    // 2e-6 relative to max(1, |lhs|, |rhs|), about 1.3e-5 here.
    const double gap = r.gapLimit * kKnownOptimum;
    EXPECT_NEAR(r.point[2], 0.5, gap / 3 + kSolutionFeasibility);
    const double lhs = r.point[0] + r.point[1] + r.point[2];
    const double violation = std::max(0.0, 6.5 - lhs);
    EXPECT_LE(violation, 2e-6 * std::max({1.0, std::fabs(lhs), 6.5}));
    EXPECT_LE(r.value, kKnownOptimum + gap);
    EXPECT_GE(r.value, kKnownOptimum - 1e-6 - 3.01 * violation);
    EXPECT_NEAR(r.value, knownMiqp().objective(r.point), 1e-9) << "objective read back";
    const std::vector<double> printed = printedDualBounds(log);
    EXPECT_FALSE(printed.empty()) << "no row of the search's progress table in the log, which ends with:\n"
                                  << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    for (const double bound : printed) EXPECT_LE(bound, kKnownOptimum + 1e-9) << "a printed dual bound";
    // The row of the iteration that closed the gap shows the closing bound.
    if (!printed.empty()) {
      EXPECT_GE(*std::max_element(printed.begin(), printed.end()), kKnownOptimum - 2 * gap) << "best printed dual bound";
    }
  }
}

constexpr std::uint32_t kSeed = 20261231;
constexpr int kRandomModels = 15;

class MinlpGlobalOptimumRandomTest : public ApiTest, public ::testing::WithParamInterface<int> {};

TEST_P(MinlpGlobalOptimumRandomTest, ConvexMiqpEndsOptimalAtTheEnumeratedOptimum) {
  std::mt19937 random(kSeed + static_cast<std::uint32_t>(GetParam()));
  const ConvexMiqp m = randomConvexMiqp(random);
  const double optimum = convexMiqpOptimum(m);
  ASSERT_TRUE(std::isfinite(optimum)) << m;
  SCOPED_TRACE(::testing::Message() << "optimum " << number(optimum) << "\n" << m);
  OptimizerPtr optimizer = createOptimizer();
  const BuiltModel built = buildConvexMiqp(optimizer.get(), m);
  SolveSettings settings;
  settings.timeLimit = kRandomModelSeconds;
  const Outcome r = solve(optimizer.get(), built.objective, built.decisions, settings);
  SCOPED_TRACE(::testing::Message() << r);
  expectGlobalOptimum(r, optimum);
  if (feasibleOrOptimal(r.status)) {
    ASSERT_EQ(r.point.size(), m.size());
    EXPECT_TRUE(m.satisfies(r.point, kSolutionFeasibility)) << "the solution breaks a row";
    EXPECT_NEAR(r.value, m.objective(r.point), 1e-9 * std::max(1.0, std::fabs(r.value))) << "objective read back";
  }
}

TEST_P(MinlpGlobalOptimumRandomTest, NonconvexMinlpEndsOptimalAtTheBruteForceOptimum) {
  std::mt19937 random(kSeed + 1000 + static_cast<std::uint32_t>(GetParam()));
  const NonconvexMinlp m = randomNonconvexMinlp(random);
  const double optimum = nonconvexOptimum(m);
  ASSERT_TRUE(std::isfinite(optimum)) << m;
  SCOPED_TRACE(::testing::Message() << "brute-force optimum " << number(optimum) << "\n" << m);
  OptimizerPtr optimizer = createOptimizer();
  const BuiltModel built = buildNonconvexMinlp(optimizer.get(), m);
  SolveSettings settings;
  settings.timeLimit = kRandomModelSeconds;
  const Outcome r = solve(optimizer.get(), built.objective, built.decisions, settings);
  SCOPED_TRACE(::testing::Message() << r);
  // The brute force is exact up to its refinements (1e-9) and the engine's
  // points may break a row by its feasibility tolerance.
  expectGlobalOptimum(r, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
  expectConsistentSolution(m, r);
}

INSTANTIATE_TEST_SUITE_P(Seeded, MinlpGlobalOptimumRandomTest, ::testing::Range(0, kRandomModels));

TEST_F(MinlpGlobalOptimumTest, TheBruteForceFindsTheOptimaOfSmallWorkedCases) {
  // min x*y on x + y >= 1 in [-2, 2]^2 (no integer): -2 at (-1, 2) and
  // (2, -1), on the boundary.
  NonconvexMinlp saddle;
  saddle.floatBoxes = {{-2, 2}, {-2, 2}};
  saddle.objective = {{Term::Kind::kProduct, 1, 0, 1, 0, 0}};
  saddle.rows = {{{{Term::Kind::kLinear, 1, 0, 0, 0, 0}, {Term::Kind::kLinear, 1, 1, 1, 0, 0}}, 'G', 1}};
  EXPECT_NEAR(nonconvexOptimum(saddle), -2, 1e-9);
  // min z^2 - 0.6 z - x z with x int in [-1, 1], z in [-1, 1]: at x = 1,
  // z^2 - 1.6 z is least at z = 0.8.
  NonconvexMinlp mixed;
  mixed.intBoxes = {{-1, 1}};
  mixed.floatBoxes = {{-1, 1}};
  mixed.objective = {{Term::Kind::kProduct, 1, 1, 1, 0, 0}, {Term::Kind::kLinear, -0.6, 1, 1, 0, 0},
                     {Term::Kind::kProduct, -1, 0, 1, 0, 0}};
  EXPECT_NEAR(nonconvexOptimum(mixed), 0.8 * 0.8 - 1.6 * 0.8, 1e-9);
  // min z0 + z1 on z0^2 - z1 <= 1, a curved boundary where the objective's
  // gradient is oblique to every axis: -5/4 at z0 = -1/2, z1 = -3/4.
  NonconvexMinlp parabola;
  parabola.floatBoxes = {{-2, 2}, {-2, 2}};
  parabola.objective = {{Term::Kind::kLinear, 1, 0, 0, 0, 0}, {Term::Kind::kLinear, 1, 1, 1, 0, 0}};
  parabola.rows = {{{{Term::Kind::kProduct, 1, 0, 0, 0, 0}, {Term::Kind::kLinear, -1, 1, 1, 0, 0}}, 'L', 1}};
  EXPECT_NEAR(nonconvexOptimum(parabola), -1.25, 1e-9);
}

TEST_F(MinlpGlobalOptimumTest, TheBilinearSaddleEndsOptimalAtMinusTwo) {
  OptimizerPtr optimizer = createOptimizer();
  const Builder b{optimizer.get()};
  const int x = b.floatIn(-2, 2);
  const int y = b.floatIn(-2, 2);
  b.constrain(b.sum({x, y}), 'G', 1);
  const int objective = b.prod({x, y});
  vn_add_objective(optimizer.get(), objective, VN_OBJECTIVE_MINIMIZE);
  const Outcome r = solve(optimizer.get(), objective, {{x, false}, {y, false}}, SolveSettings{});
  SCOPED_TRACE(::testing::Message() << r);
  expectGlobalOptimum(r, -2);
  if (r.point.size() == 2) {
    EXPECT_GE(r.point[0] + r.point[1], 1 - kSolutionFeasibility);
    EXPECT_NEAR(r.value, r.point[0] * r.point[1], 1e-9);
  }
}

TEST_F(MinlpGlobalOptimumTest, Hs071EndsOptimalAtItsGlobalOptimum) {
  constexpr double kOptimum = 17.0140173;
  OptimizerPtr optimizer = createOptimizer();
  const Builder b{optimizer.get()};
  std::vector<BuiltDecision> x;
  for (int i = 0; i < 4; ++i) x.push_back({b.floatIn(1, 5), false});
  const auto v = [&x](int i) { return x[static_cast<std::size_t>(i)].expression; };
  b.constrain(b.prod({v(0), v(1), v(2), v(3)}), 'G', 25);
  b.constrain(b.sum({b.prod({v(0), v(0)}), b.prod({v(1), v(1)}), b.prod({v(2), v(2)}), b.prod({v(3), v(3)})}), 'E', 40);
  const int objective = b.sum({b.prod({v(0), v(3), b.sum({v(0), v(1), v(2)})}), v(2)});
  vn_add_objective(optimizer.get(), objective, VN_OBJECTIVE_MINIMIZE);
  SolveSettings settings;
  // Some 500 nodes, which the sanitizer build processes ten times slower.
  if (kUnderAddressSanitizer) settings.timeLimit = 120;
  const Outcome r = solve(optimizer.get(), objective, x, settings);
  SCOPED_TRACE(::testing::Message() << r);
  EXPECT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << "relative gap " << relativeGap(r.value, r.bound);
  // The interior point reaches the optimum to 1e-6; the local search may
  // publish a point the model's feasibility tolerance accepts a little
  // below it (x1 = 1.0000004 gives 17.013993), never more than the gap.
  EXPECT_LE(r.value, kOptimum + 1e-6);
  EXPECT_GE(r.value, kOptimum - r.gapLimit * kOptimum);
  EXPECT_LE(r.bound, kOptimum + 1e-6);
  EXPECT_GE(r.bound, kOptimum - 2 * r.gapLimit * kOptimum);
}

// An integer QP of 6 decisions in [-4, 4] whose objective has a product of
// every pair (coefficients of either sign up to 5) and a concave square: a
// search needs far more than 10 nodes to prove it. Exact enumeration gives
// the optimum.
struct IntegerQp {
  std::array<std::array<int, 6>, 6> q{};  // upper triangle, diagonal included
  std::array<int, 6> c{};
  std::array<int, 6> row{};
  int rhs = 0;

  double objective(const std::array<int, 6>& x) const {
    double v = 0;
    for (std::size_t i = 0; i < 6; ++i) {
      v += c[i] * x[i];
      for (std::size_t j = i; j < 6; ++j) v += q[i][j] * x[i] * x[j];
    }
    return v;
  }
};

std::ostream& operator<<(std::ostream& os, const IntegerQp& m) {
  os << "minimise";
  for (std::size_t i = 0; i < 6; ++i) {
    os << ' ' << m.c[i] << "*x" << i;
    for (std::size_t j = i; j < 6; ++j) os << ' ' << m.q[i][j] << "*x" << i << "*x" << j;
  }
  os << "\n";
  for (std::size_t i = 0; i < 6; ++i) os << ' ' << m.row[i] << "*x" << i;
  return os << " <= " << m.rhs << ", x int in [-4, 4]\n";
}

IntegerQp randomIntegerQp(std::mt19937& random) {
  const auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  IntegerQp m;
  for (std::size_t i = 0; i < 6; ++i) {
    m.c[i] = uniform(-5, 5);
    m.row[i] = uniform(-3, 3);
    for (std::size_t j = i + 1; j < 6; ++j) m.q[i][j] = (uniform(0, 1) == 0 ? -1 : 1) * uniform(1, 5);
  }
  m.q[0][0] = -uniform(1, 3);
  m.rhs = uniform(0, 6);
  return m;
}

double integerQpOptimum(const IntegerQp& m) {
  double best = kInfinity;
  std::array<int, 6> x{};
  for (int code = 0; code < 531441; ++code) {  // 9^6
    int rest = code;
    int activity = 0;
    for (std::size_t j = 0; j < 6; ++j) {
      x[j] = rest % 9 - 4;
      rest /= 9;
      activity += m.row[j] * x[j];
    }
    if (activity <= m.rhs) best = std::min(best, m.objective(x));
  }
  return best;
}

// The presolve can settle some of these models at the root (a proof within
// the limit is then the optimum itself); over several draws the limit must
// cut some search short, and every end stays sound.
TEST_F(MinlpGlobalOptimumTest, ANodeLimitEndsTheSearchWithoutAProofAndWithASoundBound) {
  std::mt19937 random(kSeed);
  int unproven = 0;
  for (int draw = 0; draw < 6; ++draw) {
    const IntegerQp m = randomIntegerQp(random);
    const double optimum = integerQpOptimum(m);
    SCOPED_TRACE(::testing::Message() << "draw " << draw << ", optimum " << optimum << "\n" << m);
    OptimizerPtr optimizer = createOptimizer();
    const Builder b{optimizer.get()};
    std::vector<BuiltDecision> x;
    for (int i = 0; i < 6; ++i) x.push_back({b.intIn(-4, 4), true});
    std::vector<int> rowTerms;
    std::vector<int> terms;
    for (std::size_t i = 0; i < 6; ++i) {
      rowTerms.push_back(b.prod({vn_create_int_constant(b.o, m.row[i]), x[i].expression}));
      terms.push_back(b.prod({b.constant(m.c[i]), x[i].expression}));
      for (std::size_t j = i; j < 6; ++j) {
        if (m.q[i][j] != 0) terms.push_back(b.prod({b.constant(m.q[i][j]), x[i].expression, x[j].expression}));
      }
    }
    vn_add_constraint(b.o, vn_create_expression_2(b.o, VN_OPERATOR_LEQ, b.sum(rowTerms), vn_create_int_constant(b.o, m.rhs)));
    const int objective = b.sum(terms);
    vn_add_objective(b.o, objective, VN_OBJECTIVE_MINIMIZE);
    SolveSettings settings;
    settings.localSearch = false;  // the search alone: the solve ends with it
    settings.nodeLimit = 10;
    const Outcome r = solve(b.o, objective, x, settings);
    SCOPED_TRACE(::testing::Message() << r);
    if (r.status != VN_SOLUTION_STATUS_OPTIMAL) ++unproven;
    EXPECT_NE(r.status, VN_SOLUTION_STATUS_INCONSISTENT) << "the model has solutions";
    EXPECT_LE(r.bound, optimum + 1e-9 * std::max(1.0, std::fabs(optimum)));
    // Each branching adds its children before the limit is tested again.
    EXPECT_LE(r.nodes, 30) << "the node limit was not applied";
    if (feasibleOrOptimal(r.status)) {
      std::array<int, 6> point{};
      int activity = 0;
      for (std::size_t j = 0; j < 6; ++j) {
        point[j] = static_cast<int>(r.point[j]);
        activity += m.row[j] * point[j];
      }
      EXPECT_LE(activity, m.rhs);
      EXPECT_EQ(r.value, m.objective(point));
      EXPECT_GE(r.value, optimum);
      if (r.status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(r.value, optimum) << "a proof within the limit";
      }
    }
  }
  EXPECT_GT(unproven, 0) << "the node limit never cut a search short";
}

TEST_F(MinlpGlobalOptimumTest, ATimeLimitEndsTheSearchOfALargerModelWithASoundBound) {
  std::mt19937 random(kSeed + 7);
  NonconvexMinlp m;
  for (int j = 0; j < 8; ++j) m.intBoxes.push_back({-3, 3});
  for (int j = 0; j < 12; ++j) m.floatBoxes.push_back({-2, 2});
  std::vector<std::size_t> all(m.size());
  for (std::size_t j = 0; j < all.size(); ++j) all[j] = j;
  m.objective = randomTerms(random, all, {30, 6, 4});
  const std::vector<double> point = randomPoint(random, m);
  for (int r = 0; r < 6; ++r) m.rows.push_back(rowThrough(random, randomTerms(random, all, {3, 1, 1}), point));
  const double atPoint = value(m.objective, point);
  SCOPED_TRACE(::testing::Message() << "objective " << number(atPoint) << " at a feasible point\n" << m);
  OptimizerPtr optimizer = createOptimizer();
  const BuiltModel built = buildNonconvexMinlp(optimizer.get(), m);
  SolveSettings settings;
  settings.timeLimit = 1;
  const auto start = std::chrono::steady_clock::now();
  const Outcome r = solve(optimizer.get(), built.objective, built.decisions, settings);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("solve_seconds", std::to_string(seconds));
  SCOPED_TRACE(::testing::Message() << r << ", " << seconds << " s");
  EXPECT_TRUE(feasibleOrOptimal(r.status)) << "status " << r.status;
  EXPECT_LE(r.bound, atPoint + 1e-9 * std::max(1.0, std::fabs(atPoint))) << "the bound cuts off a feasible point";
  EXPECT_LE(r.bound, r.value + 1e-9 * std::max(1.0, std::fabs(r.value)));
  expectConsistentSolution(m, r);
}

}  // namespace minlp_global_optimum_test
}  // namespace vorlan::test
