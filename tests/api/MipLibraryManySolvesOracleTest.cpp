// Many small solves through the mixed-integer engine in one process, the
// engine's LP/MIP library among them at every solve: none may end the
// process (an internal check of the library that fails ends the engine's
// task alone), and every claim holds against brute force. Three families,
// drawn from fixed seeds:
//  - LP-file mixed-integer programs: 2 to 4 integers and 2 floats in small
//    boxes under 2 to 5 rows of coefficients in halves, at least one of them
//    an equality over floats (the rows the model's comparison windows widen
//    by a few millionths), the right-hand sides drawn around a point so
//    that the model is feasible; half of them dense (nearly every column
//    in every row), the shape of the models on which the library's
//    heuristics once failed their checks. The optimum enumerates the
//    integers and, at each, the vertices of the floats' polygon.
//  - expression models: 3 integers of ranges inside [-3, 3] and 2 booleans
//    under comparisons (strict and not, both ways round) of abs, max, min,
//    dist and affine terms (in half the models some weights halves), some
//    in an `or`, and an objective of such terms; every point enumerated.
//  - small cumulative models: 3 or 4 tasks with integer starts, durations
//    and heights, a capacity at every time of a short horizon written over
//    the pulses (start <= t && t < start + d, or as differences
//    t - start >= 0 && start + d - t > 0), precedences now and then, the
//    makespan or a weighted sum of ends minimised; every schedule
//    enumerated.
// Each model is solved with the default engines, with "ls" 0 and with the
// mixed-integer engine alone, on 1 to 4 threads. Checked: no INCONSISTENT
// on a feasible model; no bound past the optimum; an OPTIMAL value is the
// optimum (within the gap limit and, for the LP files, what the rows'
// windows allow); a returned point of the expression and cumulative models
// satisfies the model by this test's own evaluation, its objective the
// value the solve reports and never better than the optimum. The solves a
// failed check of the library ended early are counted from the solve's log
// and printed. VORLAN_ORACLE_MODELS sets the number of models per family.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace mip_library_many_solves_oracle_test {

constexpr std::uint32_t kSeed = 20270415;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr long long kModels = 12;  // per family
#else
constexpr long long kModels = 100;  // per family
#endif
constexpr int kShownModels = 3;

// The engine sets of the solves, cycled over the models.
enum class Engines { Defaults, NoLocalSearch, MixedIntegerAlone };

const char* nameOf(Engines e) {
  switch (e) {
    case Engines::Defaults:
      return "defaults";
    case Engines::NoLocalSearch:
      return "\"ls\" 0";
    case Engines::MixedIntegerAlone:
      return "the mixed-integer engine alone";
  }
  return "?";
}

// VORLAN_ORACLE_MODELS when set, else kModels.
long long modelCount() {
  const char* text = std::getenv("VORLAN_ORACLE_MODELS");
  if (text == nullptr || *text == '\0') return kModels;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return *end == '\0' && value >= 0 ? value : kModels;
}

std::string number(double x) {
  std::ostringstream text;
  text.precision(17);
  text << x;
  return text.str();
}

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// Sets the engines, threads and limits of a solve of `o`, its log kept in
// `log`: a generous time limit as a guard, and an iteration limit that ends
// the local search where no proof ends the solve first.
void configure(VnOptimizer* o, Engines engines, int threads, std::string& log) {
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "verbosity", 1);
  vn_attrs_set_int(p, "nbThreads", threads);
  vn_attrs_set_int(p, "timeLimit", 60);
  vn_attrs_set_llong(p, "iterationLimit", 20000);
  if (engines == Engines::NoLocalSearch) vn_attrs_set_int(p, "ls", 0);
  if (engines == Engines::MixedIntegerAlone) {
    for (const char* other : {"ls", "nlp", "bb", "vrp", "scheduling"}) vn_attrs_set_int(p, other, 0);
  }
  vn_set_log_writer(o, appendToLog, &log, 0);
}

// Whether the log tells of a task the LP/MIP library's failed check ended.
bool libraryFailed(const std::string& log) {
  return log.find("The LP/MIP library failed an internal check") != std::string::npos;
}

struct Tally {
  long long solves = 0;
  long long optimal = 0;
  long long libraryFailures = 0;
  int refuting = 0;
};

void report(const char* family, const Tally& t) {
  std::cout << family << ": " << t.solves << " solves, " << t.optimal << " optimal, " << t.libraryFailures
            << " ended early by a failed check of the LP/MIP library\n";
}

// ---- LP-file mixed-integer programs ----------------------------------

constexpr int kFloats = 2;

struct LpRow {
  std::vector<double> a;  // one coefficient per column, integers first
  char sense;             // 'L', 'G' or 'E'
  double rhs;
};

struct LpMilp {
  int integers = 0;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> cost;
  bool maximise = false;
  std::vector<LpRow> rows;
  std::string text;
};

std::string columnName(const LpMilp& m, int j) {
  return j < m.integers ? "x" + std::to_string(j) : "y" + std::to_string(j - m.integers);
}

// Coefficients in halves from -3 to 3; integer boxes of 1 to 4 values
// inside [-2, 4], float boxes of eighths; a point in the boxes (floats on
// eighths) whose activity gives the right-hand sides: an equality at it,
// an inequality 0 to 6 quarters away. Row 0 is an equality over both
// floats.
LpMilp drawLpMilp(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto draw = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  LpMilp m;
  m.integers = draw(2, 4);
  const int n = m.integers + kFloats;
  const bool dense = draw(0, 1) == 0;
  std::vector<double> point(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    const double lower = draw(-2, 1);
    const double upper = j < m.integers ? lower + draw(1, 3) : lower + draw(4, 24) / 8.0;
    m.lower.push_back(lower);
    m.upper.push_back(upper);
    point[j] = j < m.integers ? lower + draw(0, static_cast<int>(upper - lower))
                              : lower + draw(0, static_cast<int>(8 * (upper - lower))) / 8.0;
    m.cost.push_back(draw(-6, 6) / 2.0);
  }
  m.maximise = draw(0, 1) == 0;
  const int rows = draw(2, 5);
  for (int i = 0; i < rows; ++i) {
    LpRow row;
    row.a.assign(static_cast<std::size_t>(n), 0.0);
    bool any = false;
    for (int j = 0; j < n; ++j) {
      const bool present = (i == 0 && j >= m.integers) || draw(0, 9) < (dense ? 9 : 5);
      if (!present) continue;
      int half = 0;
      while (half == 0) half = draw(-6, 6);
      row.a[j] = half / 2.0;
      any = true;
    }
    if (!any) row.a[static_cast<std::size_t>(i % n)] = 1.5;
    double activity = 0.0;
    for (int j = 0; j < n; ++j) activity += row.a[j] * point[j];
    const int sense = draw(0, 9);
    row.sense = i == 0 || sense < 2 ? 'E' : sense < 6 ? 'L' : 'G';
    const double slack = row.sense == 'E' ? 0.0 : draw(0, 6) / 4.0;
    row.rhs = activity + (row.sense == 'L' ? slack : -slack);
    m.rows.push_back(row);
  }
  std::ostringstream text;
  text.precision(17);
  text << (m.maximise ? "Maximize" : "Minimize") << "\n obj:";
  for (int j = 0; j < n; ++j) text << " + " << m.cost[j] << " " << columnName(m, j);
  text << "\nSubject To\n";
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    text << " r" << i << ":";
    for (int j = 0; j < n; ++j) {
      if (m.rows[i].a[j] != 0.0) text << " + " << m.rows[i].a[j] << " " << columnName(m, j);
    }
    text << (m.rows[i].sense == 'E' ? " = " : m.rows[i].sense == 'L' ? " <= " : " >= ") << m.rows[i].rhs << "\n";
  }
  text << "Bounds\n";
  for (int j = 0; j < n; ++j) text << " " << m.lower[j] << " <= " << columnName(m, j) << " <= " << m.upper[j] << "\n";
  text << "General\n";
  for (int j = 0; j < m.integers; ++j) text << " " << columnName(m, j) << "\n";
  text << "End\n";
  m.text = text.str();
  return m;
}

// The optimum in the model's own sense: at each integer point, the best
// vertex of the floats' polygon, each vertex where two of its sides (rows
// or bounds) meet. The numbers are halves and eighths: a vertex is exact up
// to the rounding of one 2x2 solve.
double bruteForceOptimum(const LpMilp& m) {
  constexpr double kSlack = 1e-9;
  const double sense = m.maximise ? 1.0 : -1.0;  // maximises sense * cost
  double best = -std::numeric_limits<double>::infinity();
  std::vector<double> x(m.lower.size());
  std::function<void(int)> enumerate = [&](int j) {
    if (j < m.integers) {
      for (double v = m.lower[j]; v <= m.upper[j]; ++v) {
        x[j] = v;
        enumerate(j + 1);
      }
      return;
    }
    const int y0 = m.integers;
    const int y1 = m.integers + 1;
    // p y0 + q y1 <= r.
    std::vector<std::array<double, 3>> sides;
    for (const LpRow& row : m.rows) {
      double rest = 0.0;
      for (int k = 0; k < m.integers; ++k) rest += row.a[k] * x[k];
      if (row.sense != 'G') sides.push_back({row.a[y0], row.a[y1], row.rhs - rest});
      if (row.sense != 'L') sides.push_back({-row.a[y0], -row.a[y1], rest - row.rhs});
    }
    sides.push_back({1, 0, m.upper[y0]});
    sides.push_back({-1, 0, -m.lower[y0]});
    sides.push_back({0, 1, m.upper[y1]});
    sides.push_back({0, -1, -m.lower[y1]});
    double fixedPart = 0.0;
    for (int k = 0; k < m.integers; ++k) fixedPart += m.cost[k] * x[k];
    for (std::size_t a = 0; a < sides.size(); ++a) {
      for (std::size_t b = a + 1; b < sides.size(); ++b) {
        const auto& [p1, q1, r1] = sides[a];
        const auto& [p2, q2, r2] = sides[b];
        const double det = p1 * q2 - p2 * q1;
        if (det == 0.0) continue;
        const double v0 = (r1 * q2 - r2 * q1) / det;
        const double v1 = (p1 * r2 - p2 * r1) / det;
        bool feasible = true;
        for (const auto& [p, q, r] : sides) feasible = feasible && p * v0 + q * v1 <= r + kSlack;
        if (!feasible) continue;
        best = std::max(best, sense * (fixedPart + m.cost[y0] * v0 + m.cost[y1] * v1));
      }
    }
  };
  enumerate(0);
  return sense * best;
}

// ---- Integer models written through the C interface ---------------------

// An expression node of a model over integer decisions whose constants are
// integers or halves: every value is a small multiple of a power of two,
// exact in a double, so the evaluation is exact and no comparison falls
// within the model's tolerance of its edge.
struct Node {
  int op = 0;  // a VnOperator, or -1 for a constant
  double value = 0;
  std::vector<int> operands;  // node indices
  int expr = -1;
};

class IntModel {
public:
  struct Decision {
    std::int64_t lower;
    std::int64_t upper;
    int node;
  };

  int constant(double v) {
    Node n;
    n.op = -1;
    n.value = v;
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }
  int decision(std::int64_t lower, std::int64_t upper, bool boolean) {
    Node n;
    n.op = boolean ? VN_OPERATOR_BOOL : VN_OPERATOR_INT;
    nodes_.push_back(n);
    const int node = static_cast<int>(nodes_.size()) - 1;
    decisions_.push_back({lower, upper, node});
    return node;
  }
  int apply(int op, std::vector<int> operands) {
    Node n;
    n.op = op;
    n.operands = std::move(operands);
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }
  void constrain(int node) { constraints_.push_back(node); }
  void objective(int node, bool maximise) {
    objective_ = node;
    maximise_ = maximise;
  }

  const std::vector<Decision>& decisions() const { return decisions_; }
  bool maximise() const { return maximise_; }

  // The value of `node` at the decisions' values `x`.
  double evaluate(int node, const std::vector<std::int64_t>& x) const {
    const Node& n = nodes_[static_cast<std::size_t>(node)];
    if (n.op == -1) return n.value;
    if (n.op == VN_OPERATOR_INT || n.op == VN_OPERATOR_BOOL) {
      for (std::size_t k = 0; k < decisions_.size(); ++k) {
        if (decisions_[k].node == node) return static_cast<double>(x[k]);
      }
    }
    std::vector<double> v;
    for (const int o : n.operands) v.push_back(evaluate(o, x));
    switch (n.op) {
      case VN_OPERATOR_SUM: {
        double s = 0;
        for (const double a : v) s += a;
        return s;
      }
      case VN_OPERATOR_PROD: {
        double s = 1;
        for (const double a : v) s *= a;
        return s;
      }
      case VN_OPERATOR_MAX:
        return *std::max_element(v.begin(), v.end());
      case VN_OPERATOR_MIN:
        return *std::min_element(v.begin(), v.end());
      case VN_OPERATOR_ABS:
        return v[0] < 0 ? -v[0] : v[0];
      case VN_OPERATOR_DIST:
        return v[0] < v[1] ? v[1] - v[0] : v[0] - v[1];
      case VN_OPERATOR_LEQ:
        return v[0] <= v[1];
      case VN_OPERATOR_LT:
        return v[0] < v[1];
      case VN_OPERATOR_GEQ:
        return v[0] >= v[1];
      case VN_OPERATOR_GT:
        return v[0] > v[1];
      case VN_OPERATOR_EQ:
        return v[0] == v[1];
      case VN_OPERATOR_NEQ:
        return v[0] != v[1];
      case VN_OPERATOR_AND:
        return std::all_of(v.begin(), v.end(), [](double a) { return a != 0; });
      case VN_OPERATOR_OR:
        return std::any_of(v.begin(), v.end(), [](double a) { return a != 0; });
      default:
        ADD_FAILURE() << "no evaluation of operator " << n.op;
        return 0;
    }
  }

  bool feasible(const std::vector<std::int64_t>& x) const {
    for (const int c : constraints_) {
      if (evaluate(c, x) != 1) return false;
    }
    return true;
  }
  double objectiveAt(const std::vector<std::int64_t>& x) const { return evaluate(objective_, x); }

  // The best objective over every point (in the model's sense), or nothing
  // when no point is feasible.
  std::optional<double> bruteForce() const {
    std::optional<double> best;
    std::vector<std::int64_t> x(decisions_.size());
    std::function<void(std::size_t)> visit = [&](std::size_t k) {
      if (k == decisions_.size()) {
        if (!feasible(x)) return;
        const double v = objectiveAt(x);
        if (!best || (maximise_ ? v > *best : v < *best)) best = v;
        return;
      }
      for (std::int64_t v = decisions_[k].lower; v <= decisions_[k].upper; ++v) {
        x[k] = v;
        visit(k + 1);
      }
    };
    visit(0);
    return best;
  }

  // Builds the model into `o`.
  void build(VnOptimizer* o) {
    for (std::size_t k = 0; k < nodes_.size(); ++k) {
      Node& n = nodes_[k];
      if (n.op == -1) {
        n.expr = n.value == std::round(n.value) ? vn_create_int_constant(o, static_cast<std::int64_t>(n.value))
                                                : vn_create_double_constant(o, n.value);
      } else if (n.op == VN_OPERATOR_BOOL) {
        n.expr = vn_create_expression(o, VN_OPERATOR_BOOL);
      } else if (n.op == VN_OPERATOR_INT) {
        const Decision& d = *std::find_if(decisions_.begin(), decisions_.end(),
                                          [&](const Decision& e) { return e.node == static_cast<int>(k); });
        n.expr = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, d.lower),
                                        vn_create_int_constant(o, d.upper));
      } else {
        std::vector<int> operands;
        for (const int op : n.operands) operands.push_back(nodes_[static_cast<std::size_t>(op)].expr);
        n.expr = vn_create_expression_n(o, n.op, operands.data(), static_cast<int>(operands.size()));
      }
    }
    for (const int c : constraints_) vn_add_constraint(o, nodes_[static_cast<std::size_t>(c)].expr);
    vn_add_objective(o, nodes_[static_cast<std::size_t>(objective_)].expr,
                     maximise_ ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  }

  std::vector<std::int64_t> read(VnSolution* solution) const {
    std::vector<std::int64_t> x;
    for (const Decision& d : decisions_) x.push_back(vn_solution_int_value(solution, nodes_[d.node].expr));
    return x;
  }
  int objectiveExpr() const { return nodes_[static_cast<std::size_t>(objective_)].expr; }
  // The objective's value as the solution reports it.
  double claimedObjective(VnOptimizer* o, VnSolution* solution) const {
    return vn_expr_type(o, objectiveExpr()) == VN_TYPE_DOUBLE ? vn_solution_double_value(solution, objectiveExpr())
                                                              : static_cast<double>(vn_solution_int_value(solution, objectiveExpr()));
  }

  std::string toString() const {
    std::ostringstream os;
    for (std::size_t k = 0; k < decisions_.size(); ++k) {
      os << "x" << k << " in [" << decisions_[k].lower << ", " << decisions_[k].upper << "]\n";
    }
    for (const int c : constraints_) os << "constraint " << text(c) << "\n";
    os << (maximise_ ? "maximize " : "minimize ") << text(objective_) << "\n";
    return os.str();
  }

private:
  std::string text(int node) const {
    const Node& n = nodes_[static_cast<std::size_t>(node)];
    if (n.op == -1) {
      std::ostringstream number;
      number << n.value;
      return number.str();
    }
    if (n.op == VN_OPERATOR_INT || n.op == VN_OPERATOR_BOOL) {
      for (std::size_t k = 0; k < decisions_.size(); ++k) {
        if (decisions_[k].node == node) return "x" + std::to_string(k);
      }
    }
    static const std::pair<int, const char*> kNames[] = {
        {VN_OPERATOR_SUM, "sum"}, {VN_OPERATOR_PROD, "prod"}, {VN_OPERATOR_MAX, "max"}, {VN_OPERATOR_MIN, "min"},
        {VN_OPERATOR_ABS, "abs"}, {VN_OPERATOR_DIST, "dist"}, {VN_OPERATOR_LEQ, "leq"}, {VN_OPERATOR_LT, "lt"},
        {VN_OPERATOR_GEQ, "geq"}, {VN_OPERATOR_GT, "gt"},     {VN_OPERATOR_EQ, "eq"},   {VN_OPERATOR_NEQ, "neq"},
        {VN_OPERATOR_AND, "and"}, {VN_OPERATOR_OR, "or"}};
    std::string name = "?";
    for (const auto& [op, label] : kNames) {
      if (op == n.op) name = label;
    }
    std::string out = name + "(";
    for (std::size_t k = 0; k < n.operands.size(); ++k) out += (k ? ", " : "") + text(n.operands[k]);
    return out + ")";
  }

  std::vector<Node> nodes_;
  std::vector<Decision> decisions_;
  std::vector<int> constraints_;
  int objective_ = -1;
  bool maximise_ = false;
};

class Draw {
public:
  explicit Draw(std::uint32_t seed) : random_(seed) {}
  int operator()(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

private:
  std::mt19937 random_;
};

// 3 integers of 2 to 7 values inside [-3, 3] and 2 booleans; terms a x + b y
// + c (a, b and c integers, or in half the models now and then halves),
// their abs, max, min and dist; 1 to 3 comparisons of two terms (a third of
// them in an `or` with another); an objective summing two or three weighted
// terms.
IntModel drawExpressionModel(std::uint32_t seed) {
  Draw draw(seed);
  IntModel m;
  // Half the models weigh some terms by halves, so that their rows are not
  // integral and the model's comparison windows widen them.
  const bool halves = draw(0, 1) == 0;
  std::vector<int> x;
  for (int k = 0; k < 3; ++k) {
    const int lower = draw(-3, 1);
    x.push_back(m.decision(lower, std::min(3, lower + draw(1, 6)), false));
  }
  for (int k = 0; k < 2; ++k) x.push_back(m.decision(0, 1, true));
  const auto affine = [&]() {
    std::vector<int> terms;
    for (int k = 0; k < draw(1, 2); ++k) {
      const int v = x[static_cast<std::size_t>(draw(0, 4))];
      // An integer weight in [-2, 3], or (one time in four) a half.
      const int integer = draw(-2, 2);
      double a = integer == 0 ? 3 : integer;
      if (halves && draw(0, 3) == 0) a = draw(-6, 6) + 0.5;
      terms.push_back(a == 1 ? v : m.apply(VN_OPERATOR_PROD, {m.constant(a), v}));
    }
    terms.push_back(m.constant(halves && draw(0, 3) == 0 ? draw(-6, 6) / 2.0 : draw(-3, 3)));
    return m.apply(VN_OPERATOR_SUM, terms);
  };
  const auto term = [&]() {
    switch (draw(0, 4)) {
      case 0:
        return m.apply(VN_OPERATOR_ABS, {affine()});
      case 1:
        return m.apply(VN_OPERATOR_MAX, {affine(), affine()});
      case 2:
        return m.apply(VN_OPERATOR_MIN, {affine(), affine()});
      case 3:
        return m.apply(VN_OPERATOR_DIST, {x[static_cast<std::size_t>(draw(0, 4))], affine()});
      default:
        return affine();
    }
  };
  static const int kComparisons[] = {VN_OPERATOR_LEQ, VN_OPERATOR_LT, VN_OPERATOR_GEQ,
                                     VN_OPERATOR_GT,  VN_OPERATOR_EQ, VN_OPERATOR_NEQ};
  const auto comparison = [&]() {
    const int op = kComparisons[draw(0, 5)];
    return draw(0, 1) == 0 ? m.apply(op, {term(), m.constant(draw(-2, 4))}) : m.apply(op, {term(), term()});
  };
  for (int c = 0; c < draw(1, 3); ++c) {
    m.constrain(draw(0, 2) == 0 ? m.apply(VN_OPERATOR_OR, {comparison(), comparison()}) : comparison());
  }
  std::vector<int> objective;
  for (int k = 0; k < draw(2, 3); ++k) {
    objective.push_back(m.apply(VN_OPERATOR_PROD, {m.constant(halves && draw(0, 2) == 0 ? draw(1, 7) / 2.0 : draw(1, 4)), term()}));
  }
  m.objective(m.apply(VN_OPERATOR_SUM, objective), draw(0, 1) == 0);
  return m;
}

// 3 or 4 tasks of durations 1 to 3 and heights 1 to 3 starting at integers
// of [0, H - d] for a horizon H of 4 to 8; at every time t of [0, H) the
// heights of the tasks running at t sum to at most C, between the largest
// height and the total less one; a precedence now and then; the makespan
// or the weighted ends minimised.
IntModel drawCumulativeModel(std::uint32_t seed) {
  Draw draw(seed);
  IntModel m;
  const int n = draw(3, 4);
  const int horizon = draw(4, 8);
  std::vector<int> duration;
  std::vector<int> height;
  std::vector<int> start;
  int total = 0;
  int tallest = 0;
  for (int i = 0; i < n; ++i) {
    duration.push_back(std::min(draw(1, 3), horizon));
    height.push_back(draw(1, 3));
    start.push_back(m.decision(0, horizon - duration.back(), false));
    total += height.back();
    tallest = std::max(tallest, height.back());
  }
  const int capacity = draw(tallest, std::max(tallest, total - 1));
  const bool differences = draw(0, 1) == 0;
  for (int t = 0; t < horizon; ++t) {
    std::vector<int> load;
    for (int i = 0; i < n; ++i) {
      const int s = start[static_cast<std::size_t>(i)];
      const int d = duration[static_cast<std::size_t>(i)];
      int runs;
      if (differences) {
        // t - s >= 0 && s + d - t > 0
        const int sinceStart = m.apply(VN_OPERATOR_SUM, {m.constant(t), m.apply(VN_OPERATOR_PROD, {m.constant(-1), s})});
        const int untilEnd = m.apply(VN_OPERATOR_SUM, {s, m.constant(d - t)});
        runs = m.apply(VN_OPERATOR_AND, {m.apply(VN_OPERATOR_GEQ, {sinceStart, m.constant(0)}),
                                         m.apply(VN_OPERATOR_GT, {untilEnd, m.constant(0)})});
      } else {
        // s <= t && t < s + d
        runs = m.apply(VN_OPERATOR_AND, {m.apply(VN_OPERATOR_LEQ, {s, m.constant(t)}),
                                         m.apply(VN_OPERATOR_LT, {m.constant(t), m.apply(VN_OPERATOR_SUM, {s, m.constant(d)})})});
      }
      const int h = height[static_cast<std::size_t>(i)];
      load.push_back(h == 1 ? runs : m.apply(VN_OPERATOR_PROD, {m.constant(h), runs}));
    }
    m.constrain(m.apply(VN_OPERATOR_LEQ, {m.apply(VN_OPERATOR_SUM, load), m.constant(capacity)}));
  }
  if (draw(0, 1) == 0) {
    const int a = draw(0, n - 1);
    const int b = (a + draw(1, n - 1)) % n;
    m.constrain(m.apply(VN_OPERATOR_LEQ, {m.apply(VN_OPERATOR_SUM, {start[static_cast<std::size_t>(a)],
                                                                      m.constant(duration[static_cast<std::size_t>(a)])}),
                                          start[static_cast<std::size_t>(b)]}));
  }
  std::vector<int> ends;
  for (int i = 0; i < n; ++i) {
    const int end = m.apply(VN_OPERATOR_SUM, {start[static_cast<std::size_t>(i)], m.constant(duration[static_cast<std::size_t>(i)])});
    ends.push_back(draw(0, 1) == 0 ? end : m.apply(VN_OPERATOR_PROD, {m.constant(draw(1, 3)), end}));
  }
  m.objective(draw(0, 1) == 0 ? m.apply(VN_OPERATOR_MAX, ends) : m.apply(VN_OPERATOR_SUM, ends), false);
  return m;
}

class MipLibraryManySolvesOracleTest : public ScratchFolderApiTest {
protected:
  static Engines enginesOf(long long k) { return static_cast<Engines>(k % 3); }
  static int threadsOf(long long k) { return 1 + static_cast<int>((k / 3) % 4); }

  // Solves `m` with the solve `k` of its model; returns the refuted claims.
  std::vector<std::string> solveIntModel(IntModel& m, long long k, Tally& tally) {
    const std::optional<double> optimum = m.bruteForce();
    OptimizerPtr o = createOptimizer();
    std::string log;
    configure(o.get(), enginesOf(k), threadsOf(k), log);
    m.build(o.get());
    vn_close(o.get());
    vn_solve(o.get());
    std::vector<std::string> failures;
    const TakenError error = takeLastError();
    if (error.pending) {
      failures.push_back("the solve failed: " + error.message);
      return failures;
    }
    ++tally.solves;
    tally.libraryFailures += libraryFailed(log) ? 1 : 0;
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    const std::string optimumText = optimum ? number(*optimum) : std::string("none feasible");
    // The values are exact: the gap limit is the only allowance.
    const double gap = optimum ? 1e-4 * std::max(1.0, std::fabs(*optimum)) : 0.0;
    if (status == VN_SOLUTION_STATUS_INCONSISTENT) {
      if (optimum) failures.push_back("said inconsistent, the optimum is " + optimumText);
      return failures;
    }
    if (optimum) {
      const double bound = vn_expr_type(o.get(), m.objectiveExpr()) == VN_TYPE_DOUBLE
                               ? vn_solution_double_objective_bound(solution, 0)
                               : static_cast<double>(vn_solution_int_objective_bound(solution, 0));
      const double slack = 1e-9 * std::max(1.0, std::fabs(*optimum));
      if (m.maximise() ? bound < *optimum - slack : bound > *optimum + slack) {
        failures.push_back("objective bound " + number(bound) + " past the optimum " + optimumText);
      }
    }
    if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) return failures;
    const std::vector<std::int64_t> x = m.read(solution);
    std::string at = " at";
    for (const std::int64_t v : x) at += " " + std::to_string(v);
    if (!m.feasible(x)) {
      failures.push_back("a point the model refuses is returned" + at);
      return failures;
    }
    const double own = m.objectiveAt(x);
    const double claimed = m.claimedObjective(o.get(), solution);
    if (std::fabs(own - claimed) > 1e-9 * std::max(1.0, std::fabs(own))) {
      failures.push_back("objective claimed " + number(claimed) + ", evaluated " + number(own) + at);
    }
    if (!optimum) {
      failures.push_back("a point is returned, but none is feasible" + at);
      return failures;
    }
    if (m.maximise() ? own > *optimum : own < *optimum) {
      failures.push_back("objective " + number(own) + " beyond the optimum " + optimumText + at);
    }
    if (status == VN_SOLUTION_STATUS_OPTIMAL) {
      ++tally.optimal;
      if (std::fabs(own - *optimum) > gap) failures.push_back("optimal with " + number(own) + ", the optimum is " + optimumText);
    }
    return failures;
  }

  // Runs the integer family `drawModel` over kModels seeds.
  void runIntFamily(const char* family, std::uint32_t salt, const std::function<IntModel(std::uint32_t)>& drawModel) {
    const long long models = modelCount();
    std::mt19937 seeds(kSeed ^ salt);
    Tally tally;
    for (long long k = 0; k < models; ++k) {
      const std::uint32_t seed = seeds();
      IntModel m = drawModel(seed);
      const std::vector<std::string> failures = solveIntModel(m, k, tally);
      if (failures.empty()) continue;
      if (++tally.refuting > kShownModels) continue;
      std::string text;
      for (const std::string& f : failures) text += "  " + f + "\n";
      ADD_FAILURE() << family << " model " << k << " (seed " << seed << "), " << nameOf(enginesOf(k)) << ", "
                    << threadsOf(k) << " thread(s):\n"
                    << m.toString() << text;
    }
    report(family, tally);
    EXPECT_EQ(tally.refuting, 0) << "models refuting a claim, of " << models;
    EXPECT_EQ(tally.solves, models);
    if (models >= kModels) {
      EXPECT_GT(tally.optimal, 0);
    }
  }
};

TEST_F(MipLibraryManySolvesOracleTest, LpFileMilpsNeverEndTheProcessAndEveryClaimHolds) {
  const long long models = modelCount();
  std::mt19937 seeds(kSeed);
  Tally tally;
  for (long long k = 0; k < models; ++k) {
    const std::uint32_t seed = seeds();
    const LpMilp m = drawLpMilp(seed);
    const double optimum = bruteForceOptimum(m);
    ASSERT_TRUE(std::isfinite(optimum)) << m.text;
    const std::filesystem::path file = writeFile("model.lp", m.text);
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_bool(vn_params(o.get()), "useAdvancedFormats", true);
    vn_load_environment(o.get(), file.string().c_str());
    ASSERT_FALSE(takeLastError().pending) << m.text;
    std::string log;
    configure(o.get(), enginesOf(k), threadsOf(k), log);
    vn_solve(o.get());
    const TakenError error = takeLastError();
    ASSERT_FALSE(error.pending) << error.message << "\n" << m.text;
    ++tally.solves;
    tally.libraryFailures += libraryFailed(log) ? 1 : 0;
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    const double value = vn_solution_double_value(solution, vn_objective(o.get(), 0));
    const double bound = vn_solution_double_objective_bound(solution, 0);
    // The sense in which a larger number is better.
    const double sense = m.maximise ? 1.0 : -1.0;
    // The model accepts rows within its windows (a few millionths of their
    // sides), which may move the optimum by as much times the duals; a
    // bound leaves room for them and never passes the exact optimum by
    // more than rounding.
    const double slack = 1e-6 * std::max(1.0, std::fabs(optimum));
    const double gap = 1e-4 * std::max(1.0, std::fabs(optimum));
    std::vector<std::string> failures;
    if (status == VN_SOLUTION_STATUS_INCONSISTENT) failures.push_back("said inconsistent, the model is feasible");
    if (sense * bound < sense * optimum - slack) failures.push_back("bound " + std::to_string(bound) + " past the optimum");
    if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
      if (sense * value > sense * optimum + 10 * gap) {
        failures.push_back("value " + std::to_string(value) + " beyond the optimum by more than the windows allow");
      }
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        ++tally.optimal;
        if (sense * value < sense * optimum - gap) failures.push_back("optimal at " + std::to_string(value));
      }
    }
    if (failures.empty()) continue;
    if (++tally.refuting > kShownModels) continue;
    std::string text;
    for (const std::string& f : failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << k << " (seed " << seed << "), " << nameOf(enginesOf(k)) << ", " << threadsOf(k)
                  << " thread(s), optimum " << optimum << ", status " << status << ", value " << value << ", bound "
                  << bound << ":\n"
                  << m.text << text;
  }
  report("LP-file programs", tally);
  EXPECT_EQ(tally.refuting, 0) << "models refuting a claim, of " << models;
  if (models >= kModels) {
    EXPECT_GT(tally.optimal, models / 2);
  }
}

// Three integers and two floats under four rows, one an equality over all
// five (optimum 0): CBC's heuristics failed CLP's bound check on the
// mixed-integer engine's program of it, which ended the process in every
// run. It solves to its optimum on 1 to 4 threads, with and without the
// local search.
TEST_F(MipLibraryManySolvesOracleTest, TheModelWhoseProgramFailedTheLibrarysCheckSolves) {
  const std::filesystem::path file = writeFile("model.lp",
                                               "Minimize\n"
                                               " obj: 1 x0 + 2 x1 + 3 x2 + 0.5 y0 + 3 y1\n"
                                               "Subject To\n"
                                               " r0: 0.5 x0 - 2 x1 + 1 x2 + 3 y0 >= 3\n"
                                               " r1: 2.5 x0 - 2 x1 - 3 y1 <= 8\n"
                                               " r2: - 2 x1 + 3 x2 - 1.5 y1 <= -4.75\n"
                                               " r3: 0.5 x0 + 2.5 x1 - 3 x2 - 1 y0 - 1 y1 = 0\n"
                                               "Bounds\n"
                                               " 1 <= x0 <= 2\n"
                                               " -1 <= x1 <= 1\n"
                                               " -2 <= x2 <= 1\n"
                                               " 0 <= y0 <= 2\n"
                                               " 0 <= y1 <= 2\n"
                                               "General\n"
                                               " x0\n"
                                               " x1\n"
                                               " x2\n"
                                               "End\n");
  for (const bool localSearch : {true, false}) {
    for (int threads = 1; threads <= 4; ++threads) {
      SCOPED_TRACE(std::string(localSearch ? "defaults, " : "\"ls\" 0, ") + std::to_string(threads) + " thread(s)");
      const OptimizerPtr o = solveModelFile(file.string(), threads, kProofAllowance, localSearch);
      VnSolution* solution = vn_best_solution(o.get());
      EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
      EXPECT_NEAR(vn_solution_double_value(solution, vn_objective(o.get(), 0)), 0.0, 1e-9);
      EXPECT_LE(vn_solution_double_objective_bound(solution, 0), 1e-9);
    }
  }
}

TEST_F(MipLibraryManySolvesOracleTest, ExpressionModelsNeverEndTheProcessAndEveryClaimHolds) {
  runIntFamily("expression models", 0x9e3779b9u, drawExpressionModel);
}

TEST_F(MipLibraryManySolvesOracleTest, CumulativeModelsNeverEndTheProcessAndEveryClaimHolds) {
  runIntFamily("cumulative models", 0x85ebca6bu, drawCumulativeModel);
}

}  // namespace mip_library_many_solves_oracle_test
}  // namespace vorlan::test
