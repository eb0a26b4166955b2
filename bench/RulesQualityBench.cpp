// Search quality on three small integer models that a local search finds
// hard without rules restoring the relations between its decisions, solved
// through the C interface beside the CBC command line on the same model
// written as an LP file. A plain program that prints one table:
//
//   (a) production planning with setups: 50 products, each with a quantity
//       x_i in [0, u_i] and a setup boolean y_i, x_i <= u_i * y_i, four
//       capacity rows sum_i a_ri x_i <= C_r, maximize sum_i p_i x_i minus
//       the fixed cost f_i of every setup;
//   (b) maximize b subject to b == i, b boolean, i integer in [0, 3];
//   (c) set covering: 500 sets of costs in [1, 100] over 400 elements,
//       every element covered through a sum of its sets' booleans >= 1,
//       minimize the total cost.
//
// Every model's data is drawn from a fixed seed. Each is solved with 1 and
// 4 threads and a time limit (10 s by default), and CBC runs on the LP file
// with the same time limit. The table gives, per solve, the objective, the
// bound, the gap to the optimum CBC proved (in percent of it), the status
// and the wall time; for the searches also the number of rules detected and
// propagated by the first task.
//
// Usage: rules_quality [seconds [a|b|c [folder]]]. The LP files and CBC's
// logs are written to `folder` (by default a fresh folder under the
// temporary directory, printed first). CBC is run as `cbc` from the path;
// without it the CBC rows say so.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace rules_quality_bench {

using Clock = std::chrono::steady_clock;

// A linear integer model, from which both the C-interface model and the LP
// text are built, so that both solvers see the same rows.
struct Variable {
  std::string name;
  bool boolean = false;
  std::int64_t lower = 0;
  std::int64_t upper = 1;
};

struct Term {
  int variable = 0;
  std::int64_t coefficient = 1;
};

enum class Sense { kLeq, kGeq, kEq };

struct Row {
  std::vector<Term> terms;
  Sense sense = Sense::kLeq;
  std::int64_t rhs = 0;
};

struct LinearModel {
  std::string name;
  std::vector<Variable> variables;
  std::vector<Row> rows;
  std::vector<Term> objective;
  bool maximize = false;
};

// Draws in [lo, hi] by reduction of the 32-bit generator: the same numbers
// under every standard library.
struct Draw {
  std::mt19937 random;
  explicit Draw(std::uint32_t seed) : random(seed) {}
  std::int64_t operator()(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(hi - lo + 1));
  }
};

LinearModel productionPlanning() {
  constexpr int kProducts = 50;
  constexpr int kResources = 5;
  Draw draw(5819);
  LinearModel m;
  m.name = "production";
  m.maximize = true;
  std::vector<std::int64_t> upper(kProducts);
  for (int i = 0; i < kProducts; ++i) {
    upper[i] = draw(20, 80);
    m.variables.push_back({"x" + std::to_string(i), false, 0, upper[i]});
  }
  for (int i = 0; i < kProducts; ++i) m.variables.push_back({"y" + std::to_string(i), true, 0, 1});
  for (int i = 0; i < kProducts; ++i) {
    m.rows.push_back({{{i, 1}, {kProducts + i, -upper[i]}}, Sense::kLeq, 0});
  }
  for (int r = 0; r < kResources; ++r) {
    Row row;
    row.sense = Sense::kLeq;
    std::int64_t full = 0;
    for (int i = 0; i < kProducts; ++i) {
      const std::int64_t a = draw(1, 9);
      row.terms.push_back({i, a});
      full += a * upper[i];
    }
    row.rhs = full * 3 / 10;
    m.rows.push_back(row);
  }
  for (int i = 0; i < kProducts; ++i) m.objective.push_back({i, draw(12, 42)});
  for (int i = 0; i < kProducts; ++i) m.objective.push_back({kProducts + i, -draw(300, 1500)});
  return m;
}

LinearModel boolEqualsInt() {
  LinearModel m;
  m.name = "booleq";
  m.maximize = true;
  m.variables.push_back({"b", true, 0, 1});
  m.variables.push_back({"i", false, 0, 3});
  m.rows.push_back({{{0, 1}, {1, -1}}, Sense::kEq, 0});
  m.objective.push_back({0, 1});
  return m;
}

LinearModel setCovering() {
  constexpr int kSets = 500;
  constexpr int kElements = 400;
  Draw draw(7351);
  LinearModel m;
  m.name = "setcover";
  m.maximize = false;
  for (int j = 0; j < kSets; ++j) m.variables.push_back({"s" + std::to_string(j), true, 0, 1});
  std::vector<Row> rows(kElements);
  for (Row& row : rows) {
    row.sense = Sense::kGeq;
    row.rhs = 1;
  }
  // Each set covers each element with probability 1/25; an element covered
  // by fewer than two sets takes more at random.
  for (int j = 0; j < kSets; ++j) {
    for (int e = 0; e < kElements; ++e) {
      if (draw(0, 24) == 0) rows[e].terms.push_back({j, 1});
    }
  }
  for (Row& row : rows) {
    while (row.terms.size() < 2) {
      const int j = static_cast<int>(draw(0, kSets - 1));
      bool present = false;
      for (const Term& t : row.terms) present = present || t.variable == j;
      if (!present) row.terms.push_back({j, 1});
    }
  }
  m.rows = std::move(rows);
  for (int j = 0; j < kSets; ++j) m.objective.push_back({j, draw(1, 100)});
  return m;
}

// ---------------------------------------------------------------------------
// The model through the C interface. A row is written with its positive
// terms on the left and its negative ones on the right, so that
// x - u*y <= 0 reads x <= u * y and b - i == 0 reads b == i.

struct VnModel {
  VnOptimizer* optimizer = nullptr;
  int objective = -1;
};

int termExpression(VnOptimizer* o, const std::vector<int>& decisions, const Term& t, std::int64_t sign) {
  const std::int64_t c = sign * t.coefficient;
  if (c == 1) return decisions[t.variable];
  return vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, c), decisions[t.variable]);
}

// The sum of the terms times `sign` plus `constant`; a lone term is itself.
int sideExpression(VnOptimizer* o, const std::vector<int>& decisions, const std::vector<Term>& terms,
                   std::int64_t sign, std::int64_t constant) {
  std::vector<int> operands;
  for (const Term& t : terms) operands.push_back(termExpression(o, decisions, t, sign));
  if (constant != 0 || operands.empty()) operands.push_back(vn_create_int_constant(o, constant));
  if (operands.size() == 1) return operands.front();
  return vn_create_expression_n(o, VN_OPERATOR_SUM, operands.data(), static_cast<int>(operands.size()));
}

VnModel buildVn(const LinearModel& m) {
  VnModel v;
  VnOptimizer* o = vn_create_optimizer();
  v.optimizer = o;
  std::vector<int> decisions;
  for (const Variable& x : m.variables) {
    if (x.boolean) {
      decisions.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
    } else {
      decisions.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, x.lower),
                                                 vn_create_int_constant(o, x.upper)));
    }
    vn_expr_set_name(o, decisions.back(), x.name.c_str());
  }
  for (const Row& row : m.rows) {
    std::vector<Term> left;
    std::vector<Term> right;
    for (const Term& t : row.terms) (t.coefficient > 0 ? left : right).push_back(t);
    const int l = sideExpression(o, decisions, left, 1, 0);
    const int r = sideExpression(o, decisions, right, -1, row.rhs);
    const int op = row.sense == Sense::kLeq ? VN_OPERATOR_LEQ : row.sense == Sense::kGeq ? VN_OPERATOR_GEQ
                                                                                       : VN_OPERATOR_EQ;
    vn_add_constraint(o, vn_create_expression_2(o, op, l, r));
  }
  v.objective = sideExpression(o, decisions, m.objective, 1, 0);
  vn_add_objective(o, v.objective, m.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  return v;
}

// ---------------------------------------------------------------------------
// The LP file.

void writeTerms(std::ostream& out, const LinearModel& m, const std::vector<Term>& terms) {
  int onLine = 0;
  for (const Term& t : terms) {
    out << (t.coefficient < 0 ? " - " : " + ") << std::llabs(t.coefficient) << ' ' << m.variables[t.variable].name;
    if (++onLine % 8 == 0) out << "\n   ";
  }
}

std::string lpText(const LinearModel& m) {
  std::ostringstream out;
  out << "\\ " << m.name << "\n" << (m.maximize ? "Maximize" : "Minimize") << "\n obj:";
  writeTerms(out, m, m.objective);
  out << "\nSubject To\n";
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    const Row& row = m.rows[r];
    out << " r" << r << ':';
    writeTerms(out, m, row.terms);
    out << (row.sense == Sense::kLeq ? " <= " : row.sense == Sense::kGeq ? " >= " : " = ") << row.rhs << '\n';
  }
  out << "Bounds\n";
  for (const Variable& x : m.variables) {
    if (!x.boolean) out << ' ' << x.lower << " <= " << x.name << " <= " << x.upper << '\n';
  }
  out << "General\n";
  for (const Variable& x : m.variables) {
    if (!x.boolean) out << ' ' << x.name << '\n';
  }
  out << "Binary\n";
  for (const Variable& x : m.variables) {
    if (x.boolean) out << ' ' << x.name << '\n';
  }
  out << "End\n";
  return out.str();
}

// ---------------------------------------------------------------------------
// One solve's line of the table.

struct Result {
  std::string solver;
  int threads = 1;
  std::string objective = "-";
  std::string bound = "-";
  std::string status = "-";
  double seconds = 0;
  std::string rules;
};

const char* statusName(VnSolutionStatus s) {
  switch (s) {
    case VN_SOLUTION_STATUS_INCONSISTENT:
      return "inconsistent";
    case VN_SOLUTION_STATUS_INFEASIBLE:
      return "infeasible";
    case VN_SOLUTION_STATUS_FEASIBLE:
      return "feasible";
    case VN_SOLUTION_STATUS_OPTIMAL:
      return "optimal";
  }
  return "?";
}

std::string statistic(VnAttributes* stats, const std::string& key) {
  if (!vn_attrs_is_defined(stats, key.c_str())) return "-";
  if (vn_attrs_type(stats, key.c_str()) == VN_ATTRIBUTE_INT) return std::to_string(vn_attrs_get_int(stats, key.c_str()));
  return std::to_string(vn_attrs_get_llong(stats, key.c_str()));
}

Result solveVn(const LinearModel& m, int threads, int seconds) {
  VnModel v = buildVn(m);
  VnOptimizer* o = v.optimizer;
  vn_attrs_set_int(vn_params(o), "verbosity", 0);
  vn_attrs_set_int(vn_params(o), "nbThreads", threads);
  vn_attrs_set_int(vn_params(o), "timeLimit", seconds);
  vn_attrs_set_int(vn_params(o), "seed", 1);
  vn_close(o);
  (void)vn_check_last_error(nullptr);  // only the solve's own failure counts below
  const Clock::time_point start = Clock::now();
  vn_solve(o);
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  Result r;
  r.solver = "vn_solve";
  r.threads = threads;
  r.seconds = elapsed.count();
  VnLastError error{};
  if (vn_check_last_error(&error)) {
    r.status = "failed";
    r.rules = error.message != nullptr ? error.message : "";
    vn_delete_optimizer(o);
    return r;
  }
  VnSolution* s = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(s);
  r.status = statusName(status);
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    r.objective = std::to_string(vn_solution_int_value(s, v.objective));
  }
  r.bound = std::to_string(vn_solution_int_objective_bound(s, 0));
  VnAttributes* stats = vn_stats(o);
  r.rules = statistic(stats, "ls0.rules.nbRules") + " / " + statistic(stats, "ls0.rules.totalNbPropagatedRules");
  vn_delete_optimizer(o);
  return r;
}

// The value after `label` on the first line of `log` that holds it.
std::string afterLabel(const std::string& log, const std::string& label) {
  const std::size_t at = log.find(label);
  if (at == std::string::npos) return "-";
  std::istringstream rest(log.substr(at + label.size()));
  std::string word;
  rest >> word;
  return word;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool cbcPresent() { return std::system("command -v cbc >/dev/null 2>&1") == 0; }

// A number of CBC's log rounded to an integer when it is one within 1e-6.
std::string integral(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return text;
  const double rounded = std::round(value);
  if (std::fabs(value - rounded) <= 1e-6) return std::to_string(static_cast<long long>(rounded));
  return text;
}

Result solveCbc(const LinearModel& m, int threads, int seconds, const std::filesystem::path& folder) {
  Result r;
  r.solver = "cbc";
  r.threads = threads;
  const std::filesystem::path lp = folder / (m.name + ".lp");
  const std::filesystem::path log = folder / (m.name + ".cbc" + std::to_string(threads) + ".log");
  if (!cbcPresent()) {
    r.status = "no cbc on the path";
    return r;
  }
  std::string command = "cbc '" + lp.string() + "' timeMode elapsed sec " + std::to_string(seconds);
  if (threads > 1) command += " threads " + std::to_string(threads);
  command += " solve > '" + log.string() + "' 2>&1";
  const Clock::time_point start = Clock::now();
  const int code = std::system(command.c_str());
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  r.seconds = elapsed.count();
  const std::string text = readFile(log);
  if (code == -1 || !WIFEXITED(code)) {
    r.status = "cbc did not run";
    return r;
  }
  const std::size_t result = text.find("Result - ");
  if (result != std::string::npos) {
    const std::size_t end = text.find('\n', result);
    r.status = text.substr(result + 9, end == std::string::npos ? std::string::npos : end - result - 9);
  }
  r.objective = integral(afterLabel(text, "Objective value:"));
  if (r.status == "Optimal solution found") {
    r.bound = r.objective;
    return r;
  }
  // CBC names the bound after the direction of the objective.
  const std::string bound = afterLabel(text, m.maximize ? "Upper bound:" : "Lower bound:");
  r.bound = integral(bound);
  return r;
}

// The best objective of the CBC rows that proved optimality, "-" without
// one: the reference of the gap column.
std::string bestObjective(const LinearModel& m, const std::vector<Result>& results) {
  std::string best = "-";
  for (const Result& r : results) {
    if (r.solver != "cbc" || r.status != "Optimal solution found" || r.objective == "-") continue;
    const double value = std::strtod(r.objective.c_str(), nullptr);
    if (best == "-" || (m.maximize ? value > std::strtod(best.c_str(), nullptr)
                                   : value < std::strtod(best.c_str(), nullptr))) {
      best = r.objective;
    }
  }
  return best;
}

// How far `objective` is from the proven optimum, in percent of it.
std::string gapText(const LinearModel& m, const std::string& objective, const std::string& optimum) {
  if (objective == "-" || optimum == "-") return "-";
  const double value = std::strtod(objective.c_str(), nullptr);
  const double best = std::strtod(optimum.c_str(), nullptr);
  if (best == 0) return value == 0 ? "0.0%" : "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * (m.maximize ? best - value : value - best) / std::fabs(best));
  return text;
}

void printHeader() {
  std::printf("%-11s %-9s %7s %12s %12s %8s %9s  %-30s %s\n", "model", "solver", "threads", "objective", "bound",
              "gap", "seconds", "status", "rules detected / propagated");
}

void printResult(const LinearModel& m, const Result& r, const std::string& optimum) {
  std::printf("%-11s %-9s %7d %12s %12s %8s %9.2f  %-30s %s\n", m.name.c_str(), r.solver.c_str(), r.threads,
              r.objective.c_str(), r.bound.c_str(), gapText(m, r.objective, optimum).c_str(), r.seconds,
              r.status.c_str(), r.rules.c_str());
  std::fflush(stdout);
}

std::filesystem::path makeFolder(int argc, char** argv) {
  if (argc > 3) {
    std::filesystem::create_directories(argv[3]);
    return argv[3];
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "rules_quality.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "Cannot create a folder under the temporary directory.\n");
    std::exit(2);
  }
  return pattern;
}

}  // namespace rules_quality_bench

using namespace rules_quality_bench;

int main(int argc, char** argv) {
  int seconds = 10;
  if (argc > 1) {
    seconds = std::atoi(argv[1]);
    if (seconds <= 0) {
      std::fprintf(stderr, "The time limit must be a positive number of seconds: %s\n", argv[1]);
      return 2;
    }
  }
  const std::string only = argc > 2 ? argv[2] : "";
  if (!only.empty() && only != "a" && only != "b" && only != "c") {
    std::fprintf(stderr, "The model must be a, b or c: %s\n", argv[2]);
    return 2;
  }
  const std::filesystem::path folder = makeFolder(argc, argv);
  std::printf("LP files and CBC logs in %s; time limit %d s\n\n", folder.string().c_str(), seconds);
  std::vector<LinearModel> models;
  if (only.empty() || only == "a") models.push_back(productionPlanning());
  if (only.empty() || only == "b") models.push_back(boolEqualsInt());
  if (only.empty() || only == "c") models.push_back(setCovering());
  printHeader();
  for (const LinearModel& m : models) {
    std::ofstream(folder / (m.name + ".lp")) << lpText(m);
    std::vector<Result> results;
    for (const int threads : {1, 4}) results.push_back(solveVn(m, threads, seconds));
    for (const int threads : {1, 4}) results.push_back(solveCbc(m, threads, seconds, folder));
    const std::string reference = bestObjective(m, results);
    for (const Result& r : results) printResult(m, r, reference);
  }
  return 0;
}
