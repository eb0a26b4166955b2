// Multi-skill scheduling under resource calendars and daily energy limits,
// through the C interface beside two peers: the best makespan after 10 s
// (and the bound each solver publishes) on generated instances of 30 and
// 100 tasks.
//
// An instance: 3 disjunctive resources, each with a calendar over the
// horizon (days of K = 8 time units; each resource closed on its own days
// of the week and now and then at the first or last unit of a day), and
// tasks with a length (1 to 6), a height (1 to 3), a release date and the
// resources they may run on (one to three). A task runs on one of its
// resources, only while that resource's calendar is open, and per day the
// sum over the tasks of height x overlap(task, day) stays within the day's
// energy limit. The makespan is minimised.
//
// - vorlan: the tasks are intervals, each resource a list decision over
//   the tasks, the lists a partition; a list's tasks run one after the
//   other, a task off a resource's skills is kept out of its list, a
//   task's calendar is iif(contains(L_r, i), and(T_i, t => C_r[t]), 1),
//   and each day's energy is the sum of h_i * count(intersection(range(a,
//   b), T_i)) at most the limit. Default settings, 4 threads, 10 s; the
//   trace tells whether the scheduling engine took the model and how many
//   nodes it lifted.
// - gecode: a MiniZinc decomposition (`minizinc --solver gecode`): a start
//   and a resource per task, the calendars as the allowed starts per task
//   and resource, a disjunctive per resource over durations zeroed off it,
//   and per day an explicit sum of overlaps; one thread.
// - cbc: a time-indexed MIP in LP format (`cbc <file> sec 10 solve`): a
//   binary per task, resource and allowed start, one per task, per
//   resource and time at most one task running, per day the energy of the
//   starts within the limit, and the makespan above every end.
// The peers run as child processes with fixed argument vectors on files
// the bench writes in a temporary folder (printed first).
//
// calendar_scheduling_bench [seconds]   (10 unless given)
// CALENDAR_BENCH_ONLY=n solves two instances of n tasks instead;
// CALENDAR_BENCH_TRACE=level prints vorlan's scheduling trace at that level
// and its statistics.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "vorlan/vorlan.h"

namespace calendar_scheduling_bench {

constexpr int kResources = 3;
constexpr std::int64_t kDay = 8;

struct Task {
  std::int64_t length = 1;
  std::int64_t height = 1;
  std::int64_t release = 0;
  std::vector<bool> skills;  // per resource
};

struct Instance {
  std::string name;
  std::int64_t days = 0;
  std::int64_t horizon = 0;
  std::vector<Task> tasks;
  std::vector<std::vector<std::int64_t>> open;  // per resource, per time: 1 open, 0 closed
  std::vector<std::int64_t> limits;             // per day

  // Whether task i may run on resource r over [s, s + length).
  bool allowed(std::size_t i, int r, std::int64_t s) const {
    const Task& t = tasks[i];
    if (!t.skills[static_cast<std::size_t>(r)] || s < t.release || s + t.length > horizon) return false;
    for (std::int64_t u = s; u < s + t.length; ++u) {
      if (open[static_cast<std::size_t>(r)][static_cast<std::size_t>(u)] == 0) return false;
    }
    return true;
  }
};

Instance generate(int n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  Instance inst;
  inst.name = std::to_string(n) + "-tasks-" + std::to_string(seed);
  std::int64_t work = 0;
  for (int i = 0; i < n; ++i) {
    Task t;
    t.length = pick(1, 6);
    t.height = pick(1, 3);
    t.skills.assign(kResources, false);
    for (int k = static_cast<int>(pick(1, 3)); k > 0; --k) t.skills[static_cast<std::size_t>(pick(0, kResources - 1))] = true;
    work += t.length;
    inst.tasks.push_back(t);
  }
  // Room for the work at about half of the open capacity, and a week's
  // closures.
  inst.days = (2 * work + kResources * kDay - 1) / (kResources * kDay) + 3;
  inst.horizon = inst.days * kDay;
  for (Task& t : inst.tasks) t.release = pick(0, inst.horizon / 3);
  const int weekend[kResources][2] = {{5, 6}, {6, 0}, {2, 2}};
  for (int r = 0; r < kResources; ++r) {
    std::vector<std::int64_t> calendar(static_cast<std::size_t>(inst.horizon), 1);
    for (std::int64_t d = 0; d < inst.days; ++d) {
      const bool closedDay = d % 7 == weekend[r][0] || d % 7 == weekend[r][1];
      for (std::int64_t u = 0; u < kDay; ++u) {
        if (closedDay) calendar[static_cast<std::size_t>(d * kDay + u)] = 0;
      }
      if (!closedDay && pick(0, 3) == 0) calendar[static_cast<std::size_t>(d * kDay + (pick(0, 1) == 0 ? 0 : kDay - 1))] = 0;
    }
    inst.open.push_back(calendar);
  }
  for (std::int64_t d = 0; d < inst.days; ++d) inst.limits.push_back(pick(kResources * kDay, kResources * kDay * 3 / 2));
  return inst;
}

// --- vorlan ---------------------------------------------------------------------

struct Result {
  bool ran = false;
  bool hasSolution = false;
  std::int64_t best = 0;
  bool hasBound = false;
  std::int64_t bound = 0;
  bool optimal = false;
  std::string note;
};

void appendLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

Result solveVorlan(const Instance& inst, int seconds) {
  Result result;
  result.ran = true;
  VnOptimizer* m = vn_create_optimizer();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "nbThreads", 4);
  vn_attrs_set_int(params, "seed", 1);
  // Level 2 names every lifted node.
  vn_attrs_set_int(params, "schedulingVerbosity", 2);
  // CALENDAR_BENCH_TRACE=level prints the scheduling engine's trace at
  // that level (4: detection, lifted nodes and rejected solutions; 10:
  // every engine solution) and the statistics.
  const bool trace = std::getenv("CALENDAR_BENCH_TRACE") != nullptr;
  if (trace) {
    vn_attrs_set_int(params, "schedulingVerbosity", std::atoi(std::getenv("CALENDAR_BENCH_TRACE")));
    vn_attrs_set_int(params, "schedulingDetectionVerbosity", 3);
  }
  std::string log;
  vn_set_log_writer(m, appendLog, &log, 0);
  const auto c = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  const auto n = static_cast<int>(inst.tasks.size());
  std::vector<int> tasks;
  for (const Task& t : inst.tasks) {
    const int a = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, c(0), c(inst.horizon));
    tasks.push_back(a);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, a), c(t.length)));
    if (t.release > 0) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, c(t.release), vn_create_expression_1(m, VN_OPERATOR_START, a)));
    }
  }
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, tasks.data(), n);
  std::vector<int> lists;
  for (int r = 0; r < kResources; ++r) {
    const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, c(n));
    lists.push_back(list);
    const int k = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int previous = vn_create_expression_2(m, VN_OPERATOR_AT, list, vn_create_expression_2(m, VN_OPERATOR_SUM, k, c(-1)));
    const int next = vn_create_expression_2(m, VN_OPERATOR_AT, list, k);
    const int body = vn_create_expression_2(
        m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, vn_create_expression_2(m, VN_OPERATOR_AT, array, previous)),
        vn_create_expression_1(m, VN_OPERATOR_START, vn_create_expression_2(m, VN_OPERATOR_AT, array, next)));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND,
                                                vn_create_expression_2(m, VN_OPERATOR_RANGE, c(1), vn_create_expression_1(m, VN_OPERATOR_COUNT, list)),
                                                vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, k, body)));
    const std::vector<std::int64_t>& open = inst.open[static_cast<std::size_t>(r)];
    const int calendar = vn_create_int_const_array(m, open.data(), static_cast<int>(open.size()));
    for (int i = 0; i < n; ++i) {
      const int holds = vn_create_expression_2(m, VN_OPERATOR_CONTAINS, list, c(i));
      if (!inst.tasks[static_cast<std::size_t>(i)].skills[static_cast<std::size_t>(r)]) {
        vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_NOT, holds));
        continue;
      }
      const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
      const int f = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, vn_create_expression_2(m, VN_OPERATOR_AT, calendar, t));
      const int within = vn_create_expression_2(m, VN_OPERATOR_AND, tasks[static_cast<std::size_t>(i)], f);
      vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, holds, within, c(1)));
    }
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, lists.data(), kResources));
  for (std::int64_t d = 0; d < inst.days; ++d) {
    const int window = vn_create_expression_2(m, VN_OPERATOR_RANGE, c(d * kDay), c((d + 1) * kDay));
    std::vector<int> terms;
    for (int i = 0; i < n; ++i) {
      const int overlap = vn_create_expression_1(
          m, VN_OPERATOR_COUNT, vn_create_expression_2(m, VN_OPERATOR_INTERSECTION, window, tasks[static_cast<std::size_t>(i)]));
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, c(inst.tasks[static_cast<std::size_t>(i)].height), overlap));
    }
    const int energy = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), n);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, energy, c(inst.limits[static_cast<std::size_t>(d)])));
  }
  std::vector<int> ends;
  for (const int a : tasks) ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, a));
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), n);
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  result.hasSolution = status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL;
  result.optimal = status == VN_SOLUTION_STATUS_OPTIMAL;
  if (result.hasSolution) result.best = vn_solution_int_value(solution, makespan);
  result.hasBound = true;
  result.bound = vn_solution_int_objective_bound(solution, 0);
  VnAttributes* stats = vn_stats(m);
  if (trace) {
    std::vector<char> buffer(1 << 20);
    vn_attrs_to_string(stats, buffer.data(), static_cast<int>(buffer.size()));
    std::cerr << log << "\n" << buffer.data() << "\n";
  }
  const auto statistic = [stats](const char* name) {
    return vn_attrs_is_defined(stats, name) ? std::to_string(vn_attrs_get_llong(stats, name)) : std::string("-");
  };
  const bool detected = log.find("Scheduling model detected") != std::string::npos;
  result.note = std::string(detected ? "scheduling model" : "no scheduling model") + " (lifted " +
                statistic("scheduling0.model.liftedNodes") + ", buckets " + statistic("scheduling0.model.buckets") +
                ", couplings " + statistic("scheduling0.model.couplings") + ")";
  if (status == VN_SOLUTION_STATUS_INCONSISTENT) result.note += ", inconsistent";
  vn_delete_optimizer(m);
  return result;
}

// --- gecode through minizinc -------------------------------------------------------

void writeMzn(const Instance& inst, const std::filesystem::path& path) {
  std::ofstream out(path);
  const std::size_t n = inst.tasks.size();
  out << "include \"disjunctive.mzn\";\n";
  out << "int: n = " << n << ";\nint: R = " << kResources << ";\nint: H = " << inst.horizon << ";\nint: K = " << kDay
      << ";\nint: D = " << inst.days << ";\n";
  const auto row = [&out](const char* name, auto value) {
    out << "array[1..n] of int: " << name << " = [";
    for (std::size_t i = 0; i < value.size(); ++i) out << (i ? ", " : "") << value[i];
    out << "];\n";
  };
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> heights;
  std::vector<std::int64_t> releases;
  for (const Task& t : inst.tasks) {
    lengths.push_back(t.length);
    heights.push_back(t.height);
    releases.push_back(t.release);
  }
  row("p", lengths);
  row("h", heights);
  row("rel", releases);
  out << "array[1..D] of int: lim = [";
  for (std::size_t d = 0; d < inst.limits.size(); ++d) out << (d ? ", " : "") << inst.limits[d];
  out << "];\n";
  // The calendars as the starts each task may take on each resource.
  out << "array[1..n, 1..R] of set of int: S = [|";
  for (std::size_t i = 0; i < n; ++i) {
    for (int r = 0; r < kResources; ++r) {
      out << (r ? ", {" : " {");
      bool first = true;
      for (std::int64_t s = 0; s <= inst.horizon; ++s) {
        if (!inst.allowed(i, r, s)) continue;
        out << (first ? "" : ",") << s;
        first = false;
      }
      out << "}";
    }
    out << (i + 1 < n ? "\n |" : " |];\n");
  }
  out << "array[1..n] of var 0..H: s;\n"
         "array[1..n] of var 1..R: res;\n"
         "var 0..H: makespan;\n"
         "constraint forall(i in 1..n, r in 1..R) (res[i] = r -> s[i] in S[i, r]);\n"
         "constraint forall(r in 1..R) (disjunctive(s, [p[i] * bool2int(res[i] = r) | i in 1..n]));\n"
         "constraint forall(d in 1..D) (sum(i in 1..n) (h[i] * max(0, min(s[i] + p[i], d * K) - max(s[i], (d - 1) * K)))"
         " <= lim[d]);\n"
         "constraint forall(i in 1..n) (s[i] + p[i] <= makespan);\n"
         "solve minimize makespan;\n"
         "output [\"makespan = \\(makespan)\\n\"];\n";
}

Result runGecode(const Instance& inst, const std::filesystem::path& folder, int seconds) {
  Result result;
  const std::filesystem::path model = folder / (inst.name + ".mzn");
  const std::filesystem::path log = folder / (inst.name + ".gecode.log");
  writeMzn(inst, model);
  if (!vorlan::peer_process::onPath("minizinc")) {
    result.note = "minizinc not found";
    return result;
  }
  result.ran = vorlan::peer_process::runChild(
      {"minizinc", "--solver", "gecode", "--time-limit", std::to_string(seconds * 1000), "--intermediate", model.string()},
      log);
  const std::string text = vorlan::peer_process::readText(log);
  const std::regex solution(R"(makespan = (\d+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), solution); it != std::sregex_iterator(); ++it) {
    const std::int64_t v = std::stoll((*it)[1]);
    if (!result.hasSolution || v < result.best) result.best = v;
    result.hasSolution = true;
  }
  result.optimal = text.find("==========") != std::string::npos;
  if (result.optimal) {
    result.hasBound = true;
    result.bound = result.best;
  }
  if (text.find("=====UNSATISFIABLE=====") != std::string::npos) result.note = "unsatisfiable";
  if (!result.hasSolution && result.note.empty()) result.note = "no solution (see " + log.string() + ")";
  return result;
}

// --- cbc on a time-indexed MIP -----------------------------------------------------

void writeLp(const Instance& inst, const std::filesystem::path& path) {
  std::ofstream out(path);
  const std::size_t n = inst.tasks.size();
  struct Start {
    std::size_t task;
    int resource;
    std::int64_t at;
    std::string name;
  };
  std::vector<Start> starts;
  for (std::size_t i = 0; i < n; ++i) {
    for (int r = 0; r < kResources; ++r) {
      for (std::int64_t s = 0; s + inst.tasks[i].length <= inst.horizon; ++s) {
        if (!inst.allowed(i, r, s)) continue;
        starts.push_back({i, r, s, "x_" + std::to_string(i) + "_" + std::to_string(r) + "_" + std::to_string(s)});
      }
    }
  }
  out << "Minimize\n obj: C\nSubject To\n";
  // Rows are written term by term; a row of no term is skipped.
  const auto writeRow = [&out](const std::string& name, const std::vector<std::pair<std::int64_t, std::string>>& terms,
                               const char* sense, std::int64_t rhs) {
    if (terms.empty()) return;
    out << " " << name << ":";
    for (std::size_t k = 0; k < terms.size(); ++k) {
      out << (terms[k].first < 0 ? " - " : " + ") << std::llabs(terms[k].first) << " " << terms[k].second;
      if (k % 8 == 7) out << "\n  ";
    }
    out << " " << sense << " " << rhs << "\n";
  };
  std::vector<std::vector<std::pair<std::int64_t, std::string>>> assign(n);
  std::vector<std::vector<std::pair<std::int64_t, std::string>>> ends(n);
  std::vector<std::vector<std::pair<std::int64_t, std::string>>> busy(
      static_cast<std::size_t>(kResources * inst.horizon));
  std::vector<std::vector<std::pair<std::int64_t, std::string>>> energy(static_cast<std::size_t>(inst.days));
  for (const Start& x : starts) {
    const Task& t = inst.tasks[x.task];
    assign[x.task].emplace_back(1, x.name);
    ends[x.task].emplace_back(-(x.at + t.length), x.name);
    for (std::int64_t u = x.at; u < x.at + t.length; ++u) {
      busy[static_cast<std::size_t>(x.resource * inst.horizon + u)].emplace_back(1, x.name);
    }
    for (std::int64_t d = x.at / kDay; d * kDay < x.at + t.length; ++d) {
      const std::int64_t overlap = std::min(x.at + t.length, (d + 1) * kDay) - std::max(x.at, d * kDay);
      energy[static_cast<std::size_t>(d)].emplace_back(t.height * overlap, x.name);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (assign[i].empty()) {
      out << " none_" << i << ": C >= " << inst.horizon + 1 << "\n";  // no start fits: infeasible
      continue;
    }
    writeRow("a_" + std::to_string(i), assign[i], "=", 1);
    std::vector<std::pair<std::int64_t, std::string>> row = ends[i];
    row.emplace_back(1, "C");
    writeRow("e_" + std::to_string(i), row, ">=", 0);
  }
  for (std::size_t k = 0; k < busy.size(); ++k) {
    if (busy[k].size() > 1) writeRow("b_" + std::to_string(k), busy[k], "<=", 1);
  }
  for (std::size_t d = 0; d < energy.size(); ++d) writeRow("d_" + std::to_string(d), energy[d], "<=", inst.limits[d]);
  out << "Bounds\n 0 <= C <= " << inst.horizon << "\nBinaries\n";
  for (const Start& x : starts) out << " " << x.name << "\n";
  out << "End\n";
}

Result runCbc(const Instance& inst, const std::filesystem::path& folder, int seconds) {
  Result result;
  const std::filesystem::path lp = folder / (inst.name + ".lp");
  const std::filesystem::path log = folder / (inst.name + ".cbc.log");
  writeLp(inst, lp);
  if (!vorlan::peer_process::onPath("cbc")) {
    result.note = "cbc not found";
    return result;
  }
  result.ran = vorlan::peer_process::runChild({"cbc", lp.string(), "sec", std::to_string(seconds), "solve"}, log);
  const std::string text = "\n" + vorlan::peer_process::readText(log);
  std::smatch match;
  result.optimal = text.find("Result - Optimal solution found") != std::string::npos;
  if (std::regex_search(text, match, std::regex(R"(\nObjective value:\s+(-?[0-9.eE+-]+))"))) {
    const double v = std::stod(match[1]);
    result.hasSolution = v < 1e49 && text.find("No feasible solution found") == std::string::npos &&
                         text.find("Problem proven infeasible") == std::string::npos;
    result.best = static_cast<std::int64_t>(v + 0.5);
  }
  if (std::regex_search(text, match, std::regex(R"(\nLower bound:\s+(-?[0-9.eE+-]+))"))) {
    result.hasBound = true;
    // The makespan is integral: a fractional bound rounds up.
    result.bound = static_cast<std::int64_t>(std::stod(match[1]) - 1e-6) + 1;
    if (std::stod(match[1]) <= 0) result.bound = 0;
  } else if (result.optimal && result.hasSolution) {
    result.hasBound = true;
    result.bound = result.best;
  }
  if (text.find("Problem proven infeasible") != std::string::npos) result.note = "infeasible";
  if (!result.hasSolution && result.note.empty()) result.note = "no solution (see " + log.string() + ")";
  return result;
}

std::string text(const Result& r, bool withBound) {
  std::string s = r.hasSolution ? std::to_string(r.best) : std::string("-");
  if (withBound) s += " / " + (r.hasBound ? std::to_string(r.bound) : std::string("-"));
  if (r.optimal) s += " (opt)";
  return s;
}

}  // namespace calendar_scheduling_bench

int main(int argc, char** argv) {
  using namespace calendar_scheduling_bench;
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::string pattern = (std::filesystem::temp_directory_path() / "calendar-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  const std::filesystem::path folder = pattern;
  std::printf("peer files in %s; %d s per solve\n\n", folder.c_str(), seconds);
  std::printf("%-16s %-7s %-22s %-14s %-20s %s\n", "instance", "horizon", "vorlan best / bound", "gecode best",
              "cbc best / bound", "notes");
  // CALENDAR_BENCH_ONLY=n solves instances of n tasks alone.
  const char* only = std::getenv("CALENDAR_BENCH_ONLY");
  std::vector<int> sizes = {30, 100};
  if (only != nullptr) sizes = {std::max(1, std::atoi(only))};
  for (const int n : sizes) {
    for (const std::uint32_t seed : {1u, 2u}) {
      const Instance inst = generate(n, seed);
      const Result vorlan = solveVorlan(inst, seconds);
      const Result gecode = runGecode(inst, folder, seconds);
      const Result cbc = runCbc(inst, folder, seconds);
      std::string notes = "vorlan: " + vorlan.note;
      if (!gecode.note.empty()) notes += "; gecode: " + gecode.note;
      if (!cbc.note.empty()) notes += "; cbc: " + cbc.note;
      std::printf("%-16s %-7lld %-22s %-14s %-20s %s\n", inst.name.c_str(), static_cast<long long>(inst.horizon),
                  text(vorlan, true).c_str(), text(gecode, false).c_str(), text(cbc, true).c_str(), notes.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
