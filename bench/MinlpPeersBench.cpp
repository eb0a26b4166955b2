// The mixed-integer engine beside peers, through the C interface, in four
// tables. A plain program; every generator has a fixed seed.
//
// First table: generated integer models, each solved for the same time on
// the same number of threads (default 10 s, 1 thread) by
// - vorlan: the C interface with the default engines;
// - cbc: the CBC command line;
// - glpk: glpsol;
// - symphony: the SYMPHONY command line;
// the peers on one MPS file per model that this program writes (fixed
// format, integral data, explicit bounds on every column), every solver
// with the same relative gap limit (1e-4; SYMPHONY takes it in percent).
// The models:
// - mknap: a multi-dimensional knapsack of 250 items and 5 rows, weights 1
//   to 100, each capacity half the row's total, values correlated with the
//   weights (maximised);
// - gap: a generalized assignment of 60 jobs to 10 agents of the hard
//   family (costs falling as weights grow, capacities 80% of an even
//   share), minimised;
// - lotsizing: a capacitated lot sizing of 3 items over 12 periods with
//   setup costs and times, holding costs and a per-period capacity that
//   producing everything on time with every setup fits (minimised);
// - setcover: 500 sets over 200 elements, each set holding an element with
//   probability 3% and every element in at least two sets, costs 1 to 100.
// Per model and solver: the status (opt when proven within the gap limit),
// the best value and bound, the gap |best - bound| / max(1, |best|) and
// the seconds (the time to proof when proven).
//
// Second table: generated MIQCQPs of 10, 20 and 40 decisions, half integers
// in [-4, 4] and half floats in [-4, 4], with linear rows and quadratic
// rows that a random point of the box satisfies: per size two convex ones
// (a positive definite objective, ball constraints) and two non-convex ones
// (indefinite objective, bilinear constraints). Each is solved through the
// C interface (1 thread, "gapLimit" 1e-6, the time limit) with the nodes
// of the engine's branch and bound ("minlp.bb.nodes"), the seconds and the
// largest violation of a bound, an integrality or a row at its best point,
// and the convex ones also by Bonmin's B-BB (linked into this program only)
// with its nodes and seconds. B-BB is exact on convex problems only, so it
// does not run on the others.
//
// Third table: the convex Hock-Schittkowski problems beside Ipopt with the
// primal heuristics of the mixed-integer engine at their default and off,
// and HS071 to its proven optimum (see hockSchittkowskiTable).
//
// Fourth table: the time to the first feasible solution and to one within
// 1% of the optimum on convex MIQCQPs, the engine's primal heuristics at
// each level beside Bonmin's B-BB and B-Hyb (see firstFeasibleTable).
//
// The peers run as child processes with fixed argument vectors; their
// files go to a temporary folder, printed first. Usage:
//   ./build/bench/minlp_peers_bench [--time S] [--threads T] [--table 1|2|3|4]
//       [--only NAME] [--solvers vorlan,cbc,glpk,symphony] [--repeat R]
// (--repeat: runs of each configuration of the third table, default 3.)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "DffVnExport.h"
#include "HsBoundedProblems.h"
#include "PeerProcess.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/oracles/BonminOracle.h"
#include "nonlinear/oracles/HockSchittkowski.h"
#include "nonlinear/oracles/IpoptDffOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::minlp_peers_bench {

using peer_process::onPath;
using peer_process::readText;
using peer_process::runChild;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kMipGap = 1e-4;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- integer models ------------------------------------------------------------------

struct Column {
  double lower = 0.0;
  double upper = 1.0;
  bool integer = true;
  double cost = 0.0;
};

struct LinearRow {
  std::vector<std::pair<int, double>> terms;
  char sense = 'L';  // 'L' (<=), 'G' (>=), 'E' (=)
  double rhs = 0.0;
};

struct LinearModel {
  std::string name;
  bool maximize = false;
  std::vector<Column> columns;
  std::vector<LinearRow> rows;

  int add(Column c) {
    columns.push_back(c);
    return static_cast<int>(columns.size()) - 1;
  }
};

LinearModel multiKnapsack(int items, int rows, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> weight(1, 100);
  LinearModel m;
  m.name = "mknap";
  m.maximize = true;
  std::vector<std::vector<int>> w(rows, std::vector<int>(items));
  for (auto& row : w) {
    for (int& v : row) v = weight(rng);
  }
  for (int i = 0; i < items; ++i) {
    int total = 0;
    for (int k = 0; k < rows; ++k) total += w[k][i];
    m.add({0, 1, true, static_cast<double>(total / rows + std::uniform_int_distribution<int>(1, 20)(rng))});
  }
  for (int k = 0; k < rows; ++k) {
    LinearRow r;
    double total = 0;
    for (int i = 0; i < items; ++i) {
      r.terms.emplace_back(i, w[k][i]);
      total += w[k][i];
    }
    r.rhs = std::floor(total / 2);
    m.rows.push_back(r);
  }
  return m;
}

LinearModel generalizedAssignment(int agents, int jobs, std::uint32_t seed) {
  std::mt19937 rng(seed);
  LinearModel m;
  m.name = "gap";
  std::vector<std::vector<int>> w(agents, std::vector<int>(jobs));
  std::vector<std::vector<int>> x(agents, std::vector<int>(jobs));
  for (int i = 0; i < agents; ++i) {
    for (int j = 0; j < jobs; ++j) {
      w[i][j] = std::uniform_int_distribution<int>(1, 100)(rng);
      const int cost = 111 - w[i][j] + std::uniform_int_distribution<int>(-10, 10)(rng);
      x[i][j] = m.add({0, 1, true, static_cast<double>(cost)});
    }
  }
  for (int j = 0; j < jobs; ++j) {
    LinearRow r;
    r.sense = 'E';
    r.rhs = 1;
    for (int i = 0; i < agents; ++i) r.terms.emplace_back(x[i][j], 1);
    m.rows.push_back(r);
  }
  for (int i = 0; i < agents; ++i) {
    LinearRow r;
    double total = 0;
    for (int j = 0; j < jobs; ++j) {
      r.terms.emplace_back(x[i][j], w[i][j]);
      total += w[i][j];
    }
    r.rhs = std::floor(0.8 * total / agents);
    m.rows.push_back(r);
  }
  return m;
}

LinearModel lotSizing(int periods, int items, std::uint32_t seed) {
  std::mt19937 rng(seed);
  LinearModel m;
  m.name = "lotsizing";
  std::vector<std::vector<int>> demand(items, std::vector<int>(periods));
  std::vector<int> setupCost(items), setupTime(items), holding(items);
  for (int i = 0; i < items; ++i) {
    setupCost[i] = std::uniform_int_distribution<int>(200, 800)(rng);
    setupTime[i] = std::uniform_int_distribution<int>(10, 30)(rng);
    holding[i] = std::uniform_int_distribution<int>(1, 5)(rng);
    for (int& d : demand[i]) d = std::uniform_int_distribution<int>(0, 4)(rng) == 0 ? 0 : std::uniform_int_distribution<int>(20, 100)(rng);
  }
  // A capacity under which producing every period's demand in its period
  // with every setup fits on the whole horizon's average and in every
  // prefix of it: a solution exists, and the capacity binds.
  double capacity = 0;
  double cumulative = 0;
  for (int t = 0; t < periods; ++t) {
    for (int i = 0; i < items; ++i) cumulative += demand[i][t] + setupTime[i];
    capacity = std::max(capacity, std::ceil(cumulative / (t + 1)));
  }
  std::vector<std::vector<int>> produce(items, std::vector<int>(periods)), stock(items, std::vector<int>(periods)),
      setup(items, std::vector<int>(periods));
  for (int i = 0; i < items; ++i) {
    double remaining = 0;
    for (int t = 0; t < periods; ++t) remaining += demand[i][t];
    for (int t = 0; t < periods; ++t) {
      const double upper = std::min(remaining, capacity);
      produce[i][t] = m.add({0, upper, false, 0});
      stock[i][t] = m.add({0, remaining, false, static_cast<double>(holding[i])});
      setup[i][t] = m.add({0, 1, true, static_cast<double>(setupCost[i])});
      remaining -= demand[i][t];
    }
  }
  for (int i = 0; i < items; ++i) {
    double remaining = 0;
    for (int t = 0; t < periods; ++t) remaining += demand[i][t];
    for (int t = 0; t < periods; ++t) {
      // stock(t-1) + produce(t) - stock(t) = demand(t)
      LinearRow balance;
      balance.sense = 'E';
      balance.rhs = demand[i][t];
      if (t > 0) balance.terms.emplace_back(stock[i][t - 1], 1);
      balance.terms.emplace_back(produce[i][t], 1);
      balance.terms.emplace_back(stock[i][t], -1);
      m.rows.push_back(balance);
      // produce(t) <= M setup(t)
      LinearRow link;
      link.terms = {{produce[i][t], 1}, {setup[i][t], -std::min(remaining, capacity)}};
      m.rows.push_back(link);
      remaining -= demand[i][t];
    }
  }
  for (int t = 0; t < periods; ++t) {
    LinearRow r;
    r.rhs = capacity;
    for (int i = 0; i < items; ++i) {
      r.terms.emplace_back(produce[i][t], 1);
      r.terms.emplace_back(setup[i][t], setupTime[i]);
    }
    m.rows.push_back(r);
  }
  return m;
}

LinearModel setCover(int sets, int elements, std::uint32_t seed) {
  std::mt19937 rng(seed);
  LinearModel m;
  m.name = "setcover";
  for (int s = 0; s < sets; ++s) m.add({0, 1, true, static_cast<double>(std::uniform_int_distribution<int>(1, 100)(rng))});
  std::bernoulli_distribution holds(0.03);
  std::uniform_int_distribution<int> anySet(0, sets - 1);
  for (int e = 0; e < elements; ++e) {
    LinearRow r;
    r.sense = 'G';
    r.rhs = 1;
    std::vector<bool> in(sets, false);
    for (int s = 0; s < sets; ++s) in[s] = holds(rng);
    while (std::count(in.begin(), in.end(), true) < 2) in[anySet(rng)] = true;
    for (int s = 0; s < sets; ++s) {
      if (in[s]) r.terms.emplace_back(s, 1);
    }
    m.rows.push_back(r);
  }
  return m;
}

// --- the MPS file --------------------------------------------------------------------

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

std::string padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

// Fixed format: fields from columns 2, 5, 15, 25, 40 and 50; names of at
// most 8 characters. The objective is written minimised (a maximised one
// negated), so every reader takes the same sense.
void writeMps(const LinearModel& m, const std::filesystem::path& path) {
  std::ofstream out(path);
  const auto col = [](int j) { return "X" + std::to_string(j); };
  const auto row = [](int r) { return "R" + std::to_string(r); };
  out << "NAME          " << m.name.substr(0, 8) << "\nROWS\n N  OBJ\n";
  for (std::size_t r = 0; r < m.rows.size(); ++r) out << " " << m.rows[r].sense << "  " << row(static_cast<int>(r)) << "\n";
  std::vector<std::vector<std::pair<int, double>>> byColumn(m.columns.size());
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    for (const auto& [j, a] : m.rows[r].terms) {
      if (a != 0) byColumn[j].emplace_back(static_cast<int>(r), a);
    }
  }
  out << "COLUMNS\n";
  bool inInteger = false;
  int markers = 0;
  const auto marker = [&](const char* kind) {
    out << "    " << padded("M" + std::to_string(markers++), 10) << padded("'MARKER'", 25) << kind << "\n";
  };
  for (std::size_t j = 0; j < m.columns.size(); ++j) {
    const Column& c = m.columns[j];
    if (c.integer != inInteger) {
      marker(c.integer ? "'INTORG'" : "'INTEND'");
      inInteger = c.integer;
    }
    const std::string name = padded(col(static_cast<int>(j)), 10);
    const double cost = m.maximize ? -c.cost : c.cost;
    if (cost != 0 || byColumn[j].empty()) out << "    " << name << padded("OBJ", 10) << number(cost) << "\n";
    for (const auto& [r, a] : byColumn[j]) out << "    " << name << padded(row(r), 10) << number(a) << "\n";
  }
  if (inInteger) marker("'INTEND'");
  out << "RHS\n";
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    if (m.rows[r].rhs != 0) out << "    RHS       " << padded(row(static_cast<int>(r)), 10) << number(m.rows[r].rhs) << "\n";
  }
  out << "BOUNDS\n";
  for (std::size_t j = 0; j < m.columns.size(); ++j) {
    const std::string name = padded(col(static_cast<int>(j)), 10);
    if (m.columns[j].lower != 0) out << " LO BND       " << name << number(m.columns[j].lower) << "\n";
    out << " UP BND       " << name << number(m.columns[j].upper) << "\n";
  }
  out << "ENDATA\n";
}

// --- the solvers ---------------------------------------------------------------------

struct Outcome {
  bool ran = false;
  bool proven = false;
  double value = kInfinity;   // in the model's own sense; infinite when none
  double bound = -kInfinity;  // likewise
  double seconds = 0.0;
  long long nodes = -1;
  double violation = std::nan("");  // MIQCQPs: the largest violation at the best point
  std::string note;
};

double gapOf(const Outcome& o) {
  if (!std::isfinite(o.value) || !std::isfinite(o.bound)) return kInfinity;
  return std::fabs(o.value - o.bound) / std::max(1.0, std::fabs(o.value));
}

struct Settings {
  int seconds = 10;
  int threads = 1;
};

int constantFor(VnOptimizer* o, double v) {
  if (v == std::round(v) && std::fabs(v) < 1e15) return vn_create_int_constant(o, static_cast<std::int64_t>(v));
  return vn_create_double_constant(o, v);
}

// The objective's value and bound of the best solution, read by the
// objective's type; and the branch and bound's nodes when published.
void readSolution(VnOptimizer* o, int objective, bool maximize, Outcome& r) {
  VnSolution* s = vn_best_solution(o);
  if (s == nullptr) {
    r.note = "no solution object";
    return;
  }
  const int status = vn_solution_status(s);
  const bool isDouble = vn_expr_type(o, objective) == VN_TYPE_DOUBLE;
  const double bound = isDouble ? vn_solution_double_objective_bound(s, 0)
                                : static_cast<double>(vn_solution_int_objective_bound(s, 0));
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    r.value = isDouble ? vn_solution_double_value(s, objective) : static_cast<double>(vn_solution_int_value(s, objective));
  } else {
    r.value = maximize ? -kInfinity : kInfinity;
  }
  r.bound = bound;
  r.proven = status == VN_SOLUTION_STATUS_OPTIMAL;
  VnAttributes* stats = vn_stats(o);
  if (stats != nullptr && vn_attrs_is_defined(stats, "minlp.bb.nodes")) r.nodes = vn_attrs_get_llong(stats, "minlp.bb.nodes");
  VnLastError error{};
  if (vn_check_last_error(&error)) r.note = error.message != nullptr ? error.message : "error";
}

Outcome solveVorlan(const LinearModel& m, const Settings& settings) {
  Outcome r;
  VnOptimizer* o = vn_create_optimizer();
  std::vector<int> x;
  for (const Column& c : m.columns) {
    if (c.integer && c.lower == 0 && c.upper == 1) {
      x.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
    } else if (c.integer) {
      x.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, constantFor(o, c.lower), constantFor(o, c.upper)));
    } else {
      x.push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, c.lower),
                                         vn_create_double_constant(o, c.upper)));
    }
  }
  const auto weighted = [&](const std::vector<std::pair<int, double>>& terms) {
    std::vector<int> operands;
    for (const auto& [j, a] : terms) {
      if (a == 0) continue;
      operands.push_back(a == 1 ? x[j] : vn_create_expression_2(o, VN_OPERATOR_PROD, constantFor(o, a), x[j]));
    }
    return vn_create_expression_n(o, VN_OPERATOR_SUM, operands.data(), static_cast<int>(operands.size()));
  };
  for (const LinearRow& row : m.rows) {
    const int op = row.sense == 'L' ? VN_OPERATOR_LEQ : row.sense == 'G' ? VN_OPERATOR_GEQ : VN_OPERATOR_EQ;
    vn_add_constraint(o, vn_create_expression_2(o, op, weighted(row.terms), constantFor(o, row.rhs)));
  }
  std::vector<std::pair<int, double>> objectiveTerms;
  for (std::size_t j = 0; j < m.columns.size(); ++j) objectiveTerms.emplace_back(static_cast<int>(j), m.columns[j].cost);
  const int objective = weighted(objectiveTerms);
  vn_add_objective(o, objective, m.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "verbosity", 0);
  vn_attrs_set_int(p, "timeLimit", settings.seconds);
  vn_attrs_set_int(p, "nbThreads", settings.threads);
  vn_attrs_set_double(p, "gapLimit", kMipGap);
  vn_close(o);
  const auto start = std::chrono::steady_clock::now();
  vn_solve(o);
  r.seconds = secondsSince(start);
  r.ran = true;
  readSolution(o, objective, m.maximize, r);
  vn_delete_optimizer(o);
  return r;
}

// A peer's result in the minimised sense of the file, turned back into the
// model's sense.
Outcome inModelSense(Outcome r, bool maximize) {
  if (maximize) {
    r.value = -r.value;
    r.bound = -r.bound;
  }
  if (r.proven && std::isfinite(r.value) && !std::isfinite(r.bound)) r.bound = r.value;
  return r;
}

// The last match of `pattern`'s first group in text, as a number (or NaN).
double lastNumber(const std::string& text, const std::regex& pattern) {
  double v = std::nan("");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    char* end = nullptr;
    const std::string s = (*it)[1].str();
    const double parsed = std::strtod(s.c_str(), &end);
    if (end != s.c_str()) v = parsed;
  }
  return v;
}

// The least number `pattern`'s first group matches in text (infinity when none).
double smallestNumber(const std::string& text, const std::regex& pattern) {
  double v = kInfinity;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    char* end = nullptr;
    const std::string s = (*it)[1].str();
    const double parsed = std::strtod(s.c_str(), &end);
    if (end != s.c_str() && !std::isnan(parsed)) v = std::min(v, parsed);
  }
  return v;
}

Outcome runPeer(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  Outcome r;
  const auto start = std::chrono::steady_clock::now();
  r.ran = runChild(argv, log);
  r.seconds = secondsSince(start);
  if (!r.ran) r.note = argv.front() + " did not run";
  return r;
}

Outcome solveCbc(const LinearModel& m, const std::filesystem::path& mps, const std::filesystem::path& folder,
                 const Settings& s) {
  const std::filesystem::path log = folder / (m.name + ".cbc.log");
  Outcome r = runPeer({"cbc", mps.string(), "timeMode", "elapsed", "threads", std::to_string(s.threads), "sec",
                       std::to_string(s.seconds), "ratioGap", number(kMipGap), "solve"},
                      log);
  if (!r.ran) return r;
  const std::string text = readText(log);
  r.proven = text.find("Result - Optimal solution found") != std::string::npos;
  if (text.find("No feasible solution found") == std::string::npos) {
    const double value = lastNumber(text, std::regex(R"(Objective value:\s+(\S+))"));
    if (!std::isnan(value)) r.value = value;
  }
  const double bound = lastNumber(text, std::regex(R"(Lower bound:\s+(\S+))"));
  if (!std::isnan(bound)) r.bound = bound;
  if (!std::isfinite(r.value)) r.note = "see " + log.string();
  return inModelSense(r, m.maximize);
}

Outcome solveGlpk(const LinearModel& m, const std::filesystem::path& mps, const std::filesystem::path& folder,
                  const Settings& s) {
  const std::filesystem::path log = folder / (m.name + ".glpk.log");
  Outcome r = runPeer({"glpsol", "--mps", mps.string(), "--tmlim", std::to_string(s.seconds), "--mipgap", number(kMipGap)},
                      log);
  if (!r.ran) return r;
  const std::string text = readText(log);
  r.proven = text.find("INTEGER OPTIMAL SOLUTION FOUND") != std::string::npos ||
             text.find("RELATIVE MIP GAP TOLERANCE REACHED") != std::string::npos;
  // Progress lines "+ N: mip = <best> >= <bound> gap (...)" (the best
  // "not found yet" before the first solution, the bound "tree is empty"
  // at the end), "+ N: >>>>> <best> >= ..." at each new solution, and
  // "Solution found by heuristic: <best>", which may come after the last
  // progress line: the best is the least of them all.
  const double value = std::min(smallestNumber(text, std::regex(R"((?:mip =|>>>>>)\s+(\S+) >=)")),
                                smallestNumber(text, std::regex(R"(Solution found by heuristic: (\S+))")));
  if (std::isfinite(value)) r.value = value;
  const double bound = lastNumber(text, std::regex(R"((?:mip =|>>>>>)\s+\S+(?: found yet)? >=\s+(\S+))"));
  if (!std::isnan(bound)) r.bound = bound;
  // An emptied tree proves the best solution optimal: its bound is the best.
  if (text.find(">=     tree is empty") != std::string::npos && std::isfinite(r.value)) r.bound = r.value;
  if (!std::isfinite(r.value)) r.note = "see " + log.string();
  return inModelSense(r, m.maximize);
}

Outcome solveSymphony(const LinearModel& m, const std::filesystem::path& mps, const std::filesystem::path& folder,
                      const Settings& s) {
  const std::filesystem::path log = folder / (m.name + ".symphony.log");
  // SYMPHONY's gap limit is a percentage; -p counts threads beyond the first.
  Outcome r = runPeer({"symphony", "-F", mps.string(), "-t", std::to_string(s.seconds), "-g", number(100 * kMipGap),
                       "-p", std::to_string(s.threads - 1)},
                      log);
  if (!r.ran) return r;
  const std::string text = readText(log);
  r.proven = text.find("Optimal Solution Found") != std::string::npos;
  double value = lastNumber(text, std::regex(R"(Solution Cost:\s+(\S+))"));
  if (std::isnan(value)) value = lastNumber(text, std::regex(R"(Current Upper Bound:\s+(\S+))"));
  if (!std::isnan(value)) r.value = value;
  const double bound = lastNumber(text, std::regex(R"(Current Lower Bound:\s+(\S+))"));
  if (!std::isnan(bound)) r.bound = bound;
  if (!std::isfinite(r.value)) r.note = "see " + log.string();
  return inModelSense(r, m.maximize);
}

std::string cell(double v) {
  if (std::isnan(v)) return "-";
  if (!std::isfinite(v)) return v > 0 ? "inf" : "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// A gap in percent, or below 0.01% as a plain ratio (so that a gap of
// 1e-6 shows as such, not as 0.000%).
std::string percent(double gap) {
  if (!std::isfinite(gap)) return "-";
  char text[32];
  if (gap >= 1e-4 || gap == 0) {
    std::snprintf(text, sizeof text, "%.3f%%", 100 * gap);
  } else {
    std::snprintf(text, sizeof text, "%.1e", gap);
  }
  return text;
}

void printOutcome(const std::string& model, const std::string& solver, const Outcome& r) {
  std::printf("%-10s %-9s %-6s %14s %14s %9s %8.2f  %s\n", model.c_str(), solver.c_str(),
              !r.ran ? "-" : r.proven ? "opt" : std::isfinite(r.value) ? "limit" : "none", cell(r.value).c_str(),
              cell(r.bound).c_str(), percent(gapOf(r)).c_str(), r.seconds, r.note.c_str());
  std::fflush(stdout);
}

void integerTable(const Settings& settings, const std::vector<std::string>& solvers, const std::string& only,
                  const std::filesystem::path& folder) {
  const std::vector<LinearModel> models = {multiKnapsack(250, 5, 101), generalizedAssignment(10, 60, 202),
                                           lotSizing(12, 3, 303), setCover(500, 200, 404)};
  std::printf("== integer models: %d s, %d thread(s), relative gap limit %g ==\n", settings.seconds, settings.threads,
              kMipGap);
  std::printf("%-10s %-9s %-6s %14s %14s %9s %8s\n", "model", "solver", "status", "best", "bound", "gap", "seconds");
  struct Summary {
    std::string model;
    std::vector<std::string> cells;
  };
  std::vector<Summary> summary;
  for (const LinearModel& m : models) {
    if (!only.empty() && m.name != only) continue;
    const std::filesystem::path mps = folder / (m.name + ".mps");
    writeMps(m, mps);
    Summary line{m.name, {}};
    for (const std::string& solver : solvers) {
      Outcome r;
      if (solver == "vorlan") {
        r = solveVorlan(m, settings);
      } else {
        const char* program = solver == "glpk" ? "glpsol" : solver.c_str();
        if (!onPath(program)) {
          r.note = std::string(program) + " is not installed";
        } else if (solver == "cbc") {
          r = solveCbc(m, mps, folder, settings);
        } else if (solver == "glpk") {
          r = solveGlpk(m, mps, folder, settings);
        } else if (solver == "symphony") {
          r = solveSymphony(m, mps, folder, settings);
        }
      }
      printOutcome(m.name, solver, r);
      char text[64];
      if (!r.ran) {
        std::snprintf(text, sizeof text, "-");
      } else if (r.proven) {
        std::snprintf(text, sizeof text, "%.2f s", r.seconds);
      } else {
        std::snprintf(text, sizeof text, "gap %s", percent(gapOf(r)).c_str());
      }
      line.cells.push_back(text);
    }
    summary.push_back(line);
  }
  std::printf("\n-- time to proof, or the gap at the limit --\n%-10s", "model");
  for (const std::string& s : solvers) std::printf(" %14s", s.c_str());
  std::printf("\n");
  for (const Summary& line : summary) {
    std::printf("%-10s", line.model.c_str());
    for (const std::string& c : line.cells) std::printf(" %14s", c.c_str());
    std::printf("\n");
  }
  std::printf("\n");
}

// --- Hock-Schittkowski problems ------------------------------------------------------

// The graph through vn_* (see dff_vn_export::exportGraph); what it cannot
// write ends the program.
dff_vn_export::ExportedModel exportGraph(VnOptimizer* o, const LightDff& dff) {
  try {
    return dff_vn_export::exportGraph(o, dff);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::exit(1);
  }
}

// A problem of the collection with its infinite bounds at +-kFreeBound and
// its start inside them.
hock_schittkowski::HsProblem boundedProblem(const std::string& name) {
  hock_schittkowski::HsProblem problem = hock_schittkowski::makeProblem(name);
  hs_bounded_problems::boundVariables(problem);
  return problem;
}

// Which engines a run of vn_solve keeps.
enum class Engines {
  kAll,       // the defaults: local search, continuous and mixed-integer engines
  kMinlp,     // the mixed-integer engine alone ("ls" 0, "nlp" 0)
  kNlpAlone,  // the continuous engine alone, one local solve ("ls" 0, "minlp" 0, no multistart)
};

const char* engineName(Engines e) { return e == Engines::kAll ? "all" : e == Engines::kMinlp ? "minlp" : "nlp"; }

struct Run {
  std::string status = "-";
  double objective = std::nan("");
  double seconds = 0.0;
  long long nodes = -1;
};

std::string statusText(VnSolution* s) {
  switch (s == nullptr ? -1 : vn_solution_status(s)) {
    case VN_SOLUTION_STATUS_INCONSISTENT: return "inconsistent";
    case VN_SOLUTION_STATUS_INFEASIBLE: return "infeasible";
    case VN_SOLUTION_STATUS_FEASIBLE: return "feasible";
    case VN_SOLUTION_STATUS_OPTIMAL: return "optimal";
    default: return "?";
  }
}

// `heuristics`: "minlpPrimalHeuristics", or -1 for its default; `threads`:
// "nbThreads", or -1 for its default.
// `threshold`: an objective threshold set after the close (NaN: none).
struct RunOptions {
  Engines engines = Engines::kAll;
  int heuristics = -1;
  int threads = 1;
  int seconds = 10;
  double gapLimit = std::nan("");  // NaN: the parameter's default
  double threshold = std::nan("");
};

void setEngines(VnOptimizer* o, const RunOptions& options) {
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "verbosity", 0);
  vn_attrs_set_int(p, "timeLimit", options.seconds);
  if (options.threads >= 0) vn_attrs_set_int(p, "nbThreads", options.threads);
  if (!std::isnan(options.gapLimit)) vn_attrs_set_double(p, "gapLimit", options.gapLimit);
  if (options.heuristics >= 0) vn_attrs_set_int(p, "minlpPrimalHeuristics", options.heuristics);
  if (options.engines != Engines::kAll) vn_attrs_set_int(p, "ls", 0);
  if (options.engines == Engines::kMinlp) vn_attrs_set_int(p, "nlp", 0);
  if (options.engines == Engines::kNlpAlone) {
    vn_attrs_set_int(p, "minlp", 0);
    vn_attrs_set_bool(p, "nlpMultistart", false);
  }
}

// Closes, sets the threshold and the start (when not empty), solves and
// reads the status, the objective and the branch and bound's nodes. The
// clock covers vn_solve only.
Run closeAndSolve(VnOptimizer* o, int objective, const std::vector<int>& variables, const std::vector<double>& start,
                  const RunOptions& options) {
  Run run;
  setEngines(o, options);
  vn_close(o);
  if (!std::isnan(options.threshold)) vn_set_double_objective_threshold(o, 0, options.threshold);
  if (!start.empty()) {
    VnSolution* initial = vn_best_solution(o);
    for (std::size_t j = 0; j < start.size(); ++j) vn_solution_set_double_value(initial, variables[j], start[j]);
  }
  const auto clock = std::chrono::steady_clock::now();
  vn_solve(o);
  run.seconds = secondsSince(clock);
  VnLastError error{};
  if (vn_check_last_error(&error)) {
    run.status = error.message != nullptr ? error.message : "error";
    return run;
  }
  VnSolution* s = vn_best_solution(o);
  run.status = statusText(s);
  if (s != nullptr && vn_solution_status(s) >= VN_SOLUTION_STATUS_FEASIBLE) run.objective = vn_solution_double_value(s, objective);
  VnAttributes* stats = vn_stats(o);
  if (stats != nullptr && vn_attrs_is_defined(stats, "minlp.bb.nodes")) run.nodes = vn_attrs_get_llong(stats, "minlp.bb.nodes");
  return run;
}

Run solveHs(const hock_schittkowski::HsProblem& problem, bool fromStart, const RunOptions& options) {
  VnOptimizer* o = vn_create_optimizer();
  const dff_vn_export::ExportedModel graph = exportGraph(o, *problem.dff);
  const Run run = closeAndSolve(o, graph.objective, graph.variables, fromStart ? problem.start : std::vector<double>{},
                                options);
  vn_delete_optimizer(o);
  return run;
}

// HS071 as the nonlinear example writes it (examples/nonlinear.vnm):
//   minimize x1 x4 (x1 + x2 + x3) + x3
//   subject to x1 x2 x3 x4 >= 25, x1^2 + x2^2 + x3^2 + x4^2 = 40,
//   1 <= x1, x2, x3, x4 <= 5;
// no start.
Run solveHs071(const RunOptions& options) {
  VnOptimizer* o = vn_create_optimizer();
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  std::vector<int> x;
  for (int i = 0; i < 4; ++i) x.push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, c(1), c(5)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, vn_create_expression_n(o, VN_OPERATOR_PROD, x.data(), 4),
                                              c(25)));
  std::vector<int> squares;
  for (const int v : x) squares.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, v, v));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_n(o, VN_OPERATOR_SUM, squares.data(), 4),
                                              c(40)));
  const int firstThree = vn_create_expression_n(o, VN_OPERATOR_SUM, x.data(), 3);
  const int factors[] = {x[0], x[3], firstThree};
  const int objective = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_n(o, VN_OPERATOR_PROD, factors, 3), x[2]);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  const Run run = closeAndSolve(o, objective, x, {}, options);
  vn_delete_optimizer(o);
  return run;
}

struct Spread {
  double low = 0.0, median = 0.0, high = 0.0;
};

Spread spreadOf(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

// `repeats` runs of one configuration: the statuses seen, the objective of
// the last run and the spread of the seconds.
struct Repeated {
  std::string statuses;
  double objective = std::nan("");
  Spread seconds;
};

template <class Solve>
Repeated repeated(int repeats, Solve solve) {
  Repeated r;
  std::vector<double> seconds;
  for (int k = 0; k < repeats; ++k) {
    const Run run = solve();
    if (r.statuses.find(run.status) == std::string::npos) r.statuses += (r.statuses.empty() ? "" : "/") + run.status;
    r.objective = run.objective;
    seconds.push_back(run.seconds);
  }
  r.seconds = spreadOf(seconds);
  return r;
}

// The convex problems of the collection (a convex objective over linear
// rows: HS035, HS076, HS118) from the collection's start, each solved
// `repeats` times by vn_solve with every engine (primal heuristics at their
// default and off), by the continuous engine alone, and by Ipopt (exact
// Hessian, adaptive barrier, tolerance 1e-8, on the same graph); the ratio
// is Ipopt's median seconds over ours. Then HS071 (non-convex) as the
// nonlinear example writes it, without a start, under a 10 s limit, with
// every engine and with the mixed-integer engine alone, on the threads
// given and on the default "nbThreads": the time to the status "optimal"
// at 17.0140173.
void hockSchittkowskiTable(const Settings& settings, int repeats) {
  std::printf("== Hock-Schittkowski: %d thread(s), %d run(s) each, seconds min / median / max ==\n", settings.threads,
              repeats);
  std::printf("%-7s %-36s %-10s %16s %26s %6s\n", "problem", "solver", "status", "objective", "seconds", "ratio");
  const auto line = [](const std::string& problem, const std::string& solver, const Repeated& r, double ipoptMedian) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.4f / %.4f / %.4f", r.seconds.low, r.seconds.median, r.seconds.high);
    char ratio[32] = "-";
    if (ipoptMedian > 0 && r.seconds.median > 0) std::snprintf(ratio, sizeof ratio, "%.1f", ipoptMedian / r.seconds.median);
    std::printf("%-7s %-36s %-10s %16.10g %26s %6s\n", problem.c_str(), solver.c_str(), r.statuses.c_str(), r.objective,
                seconds, ratio);
    std::fflush(stdout);
  };
  for (const char* name : {"HS035", "HS076", "HS118"}) {
    const hock_schittkowski::HsProblem problem = boundedProblem(name);
    const Repeated ipopt = repeated(repeats, [&] {
      ipopt_dff_oracle::IpoptDffOptions options;
      options.tolerance = 1e-8;
      const auto clock = std::chrono::steady_clock::now();
      const ipopt_dff_oracle::IpoptDffResult result = ipopt_dff_oracle::solveWithIpopt(*problem.dff, problem.start, options);
      Run run;
      run.seconds = secondsSince(clock);
      run.status = ipopt_dff_oracle::ipoptDffStatusName(result.status);
      run.objective = result.objective;
      return run;
    });
    line(name, "ipopt", ipopt, 0.0);
    for (const int heuristics : {-1, 0}) {
      RunOptions options;
      options.threads = settings.threads;
      options.seconds = settings.seconds;
      options.heuristics = heuristics;
      line(name, heuristics < 0 ? "vorlan all" : "vorlan all, heur. off",
           repeated(repeats, [&] { return solveHs(problem, true, options); }), ipopt.seconds.median);
    }
    RunOptions alone;
    alone.engines = Engines::kNlpAlone;
    alone.threads = settings.threads;
    alone.seconds = settings.seconds;
    line(name, "vorlan nlp alone", repeated(repeats, [&] { return solveHs(problem, true, alone); }), ipopt.seconds.median);
  }
  for (const bool defaultThreads : {false, true}) {
    for (const Engines engines : {Engines::kAll, Engines::kMinlp}) {
      for (const int heuristics : {-1, 0}) {
        RunOptions options;
        options.engines = engines;
        options.heuristics = heuristics;
        options.threads = defaultThreads ? -1 : settings.threads;
        options.seconds = 10;
        const std::string solver = std::string("vorlan ") + engineName(engines) + (heuristics < 0 ? "" : ", heur. off") +
                                   (defaultThreads ? ", nbThreads 0" : "");
        line("HS071", solver, repeated(repeats, [&] { return solveHs071(options); }), 0.0);
      }
    }
  }
  std::printf("\n");
}

// --- MIQCQPs -------------------------------------------------------------------------

using bonmin_oracle::Problem;
using bonmin_oracle::Term;

double quarter(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(4 * lo, 4 * hi)(rng) / 4.0; }

Problem miqcqp(int n, bool convex, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Problem p;
  std::vector<double> point;
  for (int i = 0; i < n; ++i) {
    const bool integer = i < n / 2;
    p.variables.push_back({-4, 4, integer});
    point.push_back(integer ? std::uniform_int_distribution<int>(-4, 4)(rng) : std::uniform_real_distribution<double>(-4, 4)(rng));
  }
  std::uniform_int_distribution<int> anyIndex(0, n - 1);
  // The objective: a sum of n squared sparse forms (a . x)^2 of three
  // decisions each, all positive in a convex model (with 0.1 x_i^2 added,
  // positive definite), of random signs otherwise (with random bilinear
  // terms), and a linear part.
  for (int k = 0; k < n; ++k) {
    std::vector<std::pair<int, double>> form;
    for (int t = 0; t < 3; ++t) form.emplace_back(anyIndex(rng), quarter(rng, -1, 1));
    const double sign = convex || std::bernoulli_distribution(0.5)(rng) ? 1.0 : -1.0;
    // (sum a_t x_t)^2 term by term: a pair of distinct decisions once with
    // twice the product, a decision listed twice in the form once per order.
    for (const auto& [i, a] : form) {
      for (const auto& [j, b] : form) {
        if (i <= j && a * b != 0) p.objective.terms.push_back(Term::product(sign * (i == j ? a * b : 2 * a * b), i, j));
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    if (convex) p.objective.terms.push_back(Term::square(0.1, i));
    p.objective.terms.push_back(Term::linear(quarter(rng, -3, 3), i));
  }
  if (!convex) {
    for (int k = 0; k < n; ++k) p.objective.terms.push_back(Term::product(quarter(rng, -2, 2), anyIndex(rng), anyIndex(rng)));
  }
  const int linearRows = std::max(1, n / 4);
  for (int r = 0; r < linearRows; ++r) {
    bonmin_oracle::Row row;
    double at = 0;
    for (int t = 0; t < 4; ++t) {
      const int i = anyIndex(rng);
      const double a = quarter(rng, -2, 2);
      row.function.terms.push_back(Term::linear(a, i));
      at += a * point[i];
    }
    row.lower = -kInfinity;
    row.upper = std::ceil(at + quarter(rng, 0, 2));
    p.rows.push_back(row);
  }
  const int quadraticRows = std::max(1, n / 10);
  for (int r = 0; r < quadraticRows; ++r) {
    bonmin_oracle::Row row;
    row.lower = -kInfinity;
    if (convex) {
      // A ball over four decisions around a random centre: sum (x_i - c_i)^2 <= radius^2.
      for (int t = 0; t < 4; ++t) {
        const int i = anyIndex(rng);
        const double c = quarter(rng, -3, 3);
        row.function.terms.push_back(Term::square(1, i));
        row.function.terms.push_back(Term::linear(-2 * c, i));
        row.function.constant += c * c;
      }
      row.upper = std::ceil(row.function.value(point) + 1);
    } else {
      // Two bilinear terms and a linear one.
      for (int t = 0; t < 2; ++t) row.function.terms.push_back(Term::product(quarter(rng, -2, 2), anyIndex(rng), anyIndex(rng)));
      row.function.terms.push_back(Term::linear(quarter(rng, -2, 2), anyIndex(rng)));
      row.upper = std::ceil(row.function.value(point) + 1);
    }
    p.rows.push_back(row);
  }
  return p;
}

int buildFunction(VnOptimizer* o, const bonmin_oracle::Function& f, const std::vector<int>& x) {
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  std::vector<int> terms{c(f.constant)};
  for (const Term& t : f.terms) {
    if (t.kind == Term::Kind::kLinear) {
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, c(t.coefficient), x[t.i]));
    } else if (t.kind == Term::Kind::kProduct) {
      const int factors[] = {c(t.coefficient), x[t.i], x[t.j]};
      terms.push_back(vn_create_expression_n(o, VN_OPERATOR_PROD, factors, 3));
    } else {
      std::vector<int> exponent{c(t.offset)};
      for (const auto& [i, w] : t.exponent) exponent.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, c(w), x[i]));
      const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, exponent.data(), static_cast<int>(exponent.size()));
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, c(t.coefficient), vn_create_expression_1(o, VN_OPERATOR_EXP, sum)));
    }
  }
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
}

// The model of a problem through vn_*: its decisions in `x`, its rows, and
// its minimised objective, returned.
int buildProblem(VnOptimizer* o, const Problem& p, std::vector<int>& x) {
  x.clear();
  for (const bonmin_oracle::Variable& v : p.variables) {
    if (v.integer) {
      x.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, static_cast<std::int64_t>(v.lower)),
                                         vn_create_int_constant(o, static_cast<std::int64_t>(v.upper))));
    } else {
      x.push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, v.lower),
                                         vn_create_double_constant(o, v.upper)));
    }
  }
  for (const bonmin_oracle::Row& row : p.rows) {
    const int f = buildFunction(o, row.function, x);
    if (std::isfinite(row.upper)) vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, f, vn_create_double_constant(o, row.upper)));
    if (std::isfinite(row.lower)) vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, f, vn_create_double_constant(o, row.lower)));
  }
  const int objective = buildFunction(o, p.objective, x);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  return objective;
}

Outcome solveVorlan(const Problem& p, const Settings& settings) {
  Outcome r;
  VnOptimizer* o = vn_create_optimizer();
  std::vector<int> x;
  const int objective = buildProblem(o, p, x);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "timeLimit", settings.seconds);
  vn_attrs_set_int(params, "nbThreads", settings.threads);
  vn_attrs_set_double(params, "gapLimit", 1e-6);
  vn_close(o);
  const auto start = std::chrono::steady_clock::now();
  vn_solve(o);
  r.seconds = secondsSince(start);
  r.ran = true;
  readSolution(o, objective, false, r);
  VnSolution* s = vn_best_solution(o);
  if (s != nullptr && std::isfinite(r.value)) {
    std::vector<double> point;
    for (std::size_t i = 0; i < x.size(); ++i) {
      point.push_back(p.variables[i].integer ? static_cast<double>(vn_solution_int_value(s, x[i]))
                                             : vn_solution_double_value(s, x[i]));
    }
    r.violation = bonmin_oracle::maxViolation(p, point);
  }
  vn_delete_optimizer(o);
  return r;
}

void miqcqpTable(const Settings& settings, bool withVorlan, bool withBonmin) {
  std::printf("== MIQCQPs: %d s, %d thread(s), relative gap limit 1e-6; Bonmin B-BB on the convex ones ==\n",
              settings.seconds, settings.threads);
  std::printf("%-8s %4s %-9s | %-6s %13s %13s %9s %8s %8s %8s | %-8s %13s %13s %8s %8s\n", "model", "n", "kind",
              "vorlan", "best", "bound", "gap", "viol", "nodes", "seconds", "bonmin", "best", "bound", "nodes", "seconds");
  for (const int n : {10, 20, 40}) {
    for (int k = 0; k < 4; ++k) {
      const bool convex = k < 2;
      const Problem p = miqcqp(n, convex, static_cast<std::uint32_t>(1000 * n + k));
      const std::string name = "q" + std::to_string(n) + (convex ? "c" : "n") + std::to_string(k % 2);
      Outcome v;
      if (withVorlan) v = solveVorlan(p, settings);
      char violation[32] = "-";
      if (!std::isnan(v.violation)) std::snprintf(violation, sizeof violation, "%.1e", v.violation);
      std::printf("%-8s %4d %-9s | %-6s %13s %13s %9s %8s %8lld %8.2f | ", name.c_str(), n,
                  convex ? "convex" : "nonconvex", !v.ran ? "-" : v.proven ? "opt" : std::isfinite(v.value) ? "limit" : "none",
                  cell(v.value).c_str(), cell(v.bound).c_str(), percent(gapOf(v)).c_str(), violation, v.nodes, v.seconds);
      if (convex && withBonmin) {
        bonmin_oracle::Options options;
        options.timeLimit = settings.seconds;
        options.relativeGap = 1e-6;
        options.absoluteGap = 1e-9;
        const bonmin_oracle::Result b = bonmin_oracle::solve(p, options);
        std::printf("%-8s %13s %13s %8d %8.2f %s\n", bonmin_oracle::statusName(b.status),
                    b.solution.empty() ? "-" : cell(b.value).c_str(), cell(b.bound).c_str(), b.nodes, b.seconds,
                    b.message.c_str());
      } else {
        std::printf("%-8s\n", "-");
      }
      if (!v.note.empty()) std::printf("    vorlan: %s\n", v.note.c_str());
      std::fflush(stdout);
    }
  }
}

// --- time to the first feasible solution on convex MIQCQPs -----------------------------

Run solveWithThreshold(const Problem& p, const RunOptions& options) {
  VnOptimizer* o = vn_create_optimizer();
  std::vector<int> x;
  const int objective = buildProblem(o, p, x);
  const Run run = closeAndSolve(o, objective, x, {}, options);
  vn_delete_optimizer(o);
  return run;
}

// A cell "seconds (nodes)" of a run that met its target; "at value" for
// one that ended on a solution short of it (with Bonmin's "opt" when it
// ended its search, "lim" at a limit); "-" otherwise.
std::string reachedCell(const Run& run, bool reached) {
  char text[48];
  if (!reached && !std::isnan(run.objective)) {
    std::snprintf(text, sizeof text, "at %.6g %s", run.objective, run.status == "-" ? "" : run.status.c_str());
    return text;
  }
  if (!reached) return "-";
  if (run.nodes >= 0) {
    std::snprintf(text, sizeof text, "%.3f (%lld)", run.seconds, run.nodes);
  } else {
    std::snprintf(text, sizeof text, "%.3f", run.seconds);
  }
  return text;
}

// Bonmin in a child process: the packaged Cbc aborts or crashes now and
// then under B-Hyb (assertions in its cut bookkeeping and its dynamic
// branching decision), which must not end this program. The child solves
// and writes what the table needs through a pipe; a child that dies leaves
// a result of status kError saying how.
bonmin_oracle::Result bonminInChild(const Problem& p, const bonmin_oracle::Options& options) {
  bonmin_oracle::Result result;
  int fds[2];
  if (::pipe(fds) != 0) {
    result.message = "no pipe";
    return result;
  }
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const bonmin_oracle::Result b = bonmin_oracle::solve(p, options);
    char text[256];
    const int length = std::snprintf(text, sizeof text, "%d %d %d %.17g %.17g %.17g", static_cast<int>(b.status),
                                     b.solution.empty() ? 0 : 1, b.nodes, b.value, b.bound, b.seconds);
    if (::write(fds[1], text, static_cast<std::size_t>(length)) != length) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    result.message = "no fork";
    return result;
  }
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.seconds = secondsSince(start);
  int code = 0, hasSolution = 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      std::sscanf(text.c_str(), "%d %d %d %lf %lf %lf", &code, &hasSolution, &result.nodes, &result.value,
                  &result.bound, &result.seconds) == 6) {
    result.status = static_cast<bonmin_oracle::Result::Status>(code);
    if (hasSolution != 0) result.solution.assign(p.variables.size(), 0.0);  // only its presence is read
  } else {
    result.status = bonmin_oracle::Result::Status::kError;
    result.message = WIFSIGNALED(status) ? "crashed (signal " + std::to_string(WTERMSIG(status)) + ")" : "failed";
  }
  return result;
}

// "crash" for a child that died, "error" for a failure Bonmin reported.
std::string failureCell(const bonmin_oracle::Result& b) {
  return b.message.rfind("crashed", 0) == 0 ? "crash" : "error";
}

// The convex MIQCQPs of the second table and more of each size (n of 10,
// 20, 30 and 40, three seeds each). The reference optimum is B-BB's at a
// 1e-6 gap (exact on convex problems), or the engine's best at that gap
// when B-BB ends without a proof. Per problem and solver, the seconds (and
// the engine's nodes) to
// - the first feasible solution: the engine with an objective threshold of
//   1e300, which any solution meets; Bonmin with "solution_limit" 1;
// - a solution within 1% of the reference: the engine with the threshold
//   at the reference plus 1% of max(1, |reference|); Bonmin with
//   "allowable_fraction_gap" 0.01, which ends on a proven 1% gap, so its
//   figure is the time to the proof (no later than the solution) when its
//   value is within 1%, "-" otherwise.
// The engine runs alone ("ls" 0, "nlp" 0) with "minlpPrimalHeuristics" 1
// (the default: root heuristics), 2 (root and tree) and 0 (none).
void firstFeasibleTable(const Settings& settings, bool withBonmin) {
  std::printf("== convex MIQCQPs: seconds (nodes) to the first feasible solution and to one within 1%% "
              "of the optimum; %d s limit, %d thread(s) ==\n",
              settings.seconds, settings.threads);
  const std::vector<std::string> solvers = {"heur 1", "heur 2", "heur 0", "B-BB", "B-Hyb"};
  std::printf("%-8s %13s |", "model", "optimum");
  for (const std::string& s : solvers) std::printf(" %-15s %-15s |", (s + " first").c_str(), (s + " 1%").c_str());
  std::printf("\n");
  struct Total {
    std::vector<double> first, within;
    int firstCount = 0, withinCount = 0;
  };
  std::vector<Total> totals(solvers.size());
  for (const int n : {10, 20, 30, 40}) {
    for (int k = 0; k < 3; ++k) {
      const Problem p = miqcqp(n, true, static_cast<std::uint32_t>(1000 * n + k));
      const std::string name = "q" + std::to_string(n) + "c" + std::to_string(k);
      double reference = kInfinity;
      if (withBonmin) {
        bonmin_oracle::Options options;
        options.timeLimit = settings.seconds;
        options.relativeGap = 1e-6;
        options.absoluteGap = 1e-9;
        const bonmin_oracle::Result b = bonmin_oracle::solve(p, options);
        if (b.status == bonmin_oracle::Result::Status::kOptimal && !b.solution.empty()) reference = b.value;
      }
      if (!std::isfinite(reference)) {
        RunOptions options;
        options.engines = Engines::kMinlp;
        options.threads = settings.threads;
        options.seconds = settings.seconds;
        options.gapLimit = 1e-6;
        const Run run = solveWithThreshold(p, options);
        if (!std::isnan(run.objective)) reference = run.objective;
      }
      const double target = reference + 0.01 * std::max(1.0, std::fabs(reference));
      std::printf("%-8s %13s |", name.c_str(), cell(reference).c_str());
      for (std::size_t s = 0; s < solvers.size(); ++s) {
        Run first, within;
        bool firstReached = false, withinReached = false;
        if (s < 3) {
          RunOptions options;
          options.engines = Engines::kMinlp;
          options.heuristics = s == 0 ? 1 : s == 1 ? 2 : 0;
          options.threads = settings.threads;
          options.seconds = settings.seconds;
          options.gapLimit = 1e-6;
          options.threshold = 1e300;
          first = solveWithThreshold(p, options);
          firstReached = !std::isnan(first.objective);
          if (std::isfinite(target)) {
            options.threshold = target;
            within = solveWithThreshold(p, options);
            withinReached = !std::isnan(within.objective) && within.objective <= target;
          }
        } else if (withBonmin) {
          bonmin_oracle::Options options;
          options.algorithm = solvers[s];
          options.timeLimit = settings.seconds;
          options.absoluteGap = 1e-9;
          options.relativeGap = 1e-6;
          options.solutionLimit = 1;
          const bonmin_oracle::Result b1 = bonminInChild(p, options);
          first.seconds = b1.seconds;
          first.nodes = b1.nodes;
          if (b1.status == bonmin_oracle::Result::Status::kError) first.status = failureCell(b1);
          firstReached = !b1.solution.empty();
          options.solutionLimit = 0;
          options.relativeGap = 0.01;
          const bonmin_oracle::Result b2 = bonminInChild(p, options);
          within.seconds = b2.seconds;
          within.nodes = b2.nodes;
          if (b2.status == bonmin_oracle::Result::Status::kError) within.status = failureCell(b2);
          withinReached = !b2.solution.empty() && b2.value <= target;
          if (!b2.solution.empty()) within.objective = b2.value;
          if (b2.status == bonmin_oracle::Result::Status::kOptimal) within.status = "opt";
          if (b2.status == bonmin_oracle::Result::Status::kFeasible) within.status = "lim";
        }
        const auto shown = [](const Run& run, bool reached) {
          return run.status == "crash" || run.status == "error" ? run.status : reachedCell(run, reached);
        };
        std::printf(" %-15s %-15s |", shown(first, firstReached).c_str(), shown(within, withinReached).c_str());
        if (firstReached) {
          totals[s].first.push_back(first.seconds);
          ++totals[s].firstCount;
        }
        if (withinReached) {
          totals[s].within.push_back(within.seconds);
          ++totals[s].withinCount;
        }
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  std::printf("-- per solver: problems reached and the median seconds --\n");
  for (std::size_t s = 0; s < solvers.size(); ++s) {
    std::printf("%-7s first %2d, median %.3f s; within 1%% %2d, median %.3f s\n", solvers[s].c_str(),
                totals[s].firstCount, spreadOf(totals[s].first).median, totals[s].withinCount,
                spreadOf(totals[s].within).median);
  }
  std::printf("\n");
}

std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace vorlan::minlp_peers_bench

int main(int argc, char** argv) {
  namespace b = vorlan::minlp_peers_bench;
  b::Settings settings;
  int table = 0;
  int repeats = 3;
  std::string only;
  std::vector<std::string> solvers{"vorlan", "cbc", "glpk", "symphony"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--time" && hasValue) {
      settings.seconds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--threads" && hasValue) {
      settings.threads = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--table" && hasValue) {
      table = std::atoi(argv[++i]);
    } else if (a == "--only" && hasValue) {
      only = argv[++i];
    } else if (a == "--solvers" && hasValue) {
      solvers = b::splitCommas(argv[++i]);
    } else if (a == "--repeat" && hasValue) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else {
      std::cerr << "usage: " << argv[0]
                << " [--time S] [--threads T] [--table 1|2|3|4] [--only NAME] [--solvers vorlan,cbc,glpk,symphony]"
                   " [--repeat R]\n";
      return 2;
    }
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "minlp-peers-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  const std::filesystem::path folder = pattern;
  std::printf("files in %s\n", folder.c_str());
  if (!vorlan::bonmin_oracle::available()) std::printf("Bonmin: %s\n", vorlan::bonmin_oracle::solve({}).message.c_str());
  if (table == 0 || table == 1) b::integerTable(settings, solvers, only, folder);
  const bool withVorlan = std::find(solvers.begin(), solvers.end(), "vorlan") != solvers.end();
  if (table == 0 || table == 2) b::miqcqpTable(settings, withVorlan, vorlan::bonmin_oracle::available());
  if (table == 0 || table == 3) b::hockSchittkowskiTable(settings, repeats);
  if (table == 0 || table == 4) b::firstFeasibleTable(settings, vorlan::bonmin_oracle::available());
  return 0;
}
