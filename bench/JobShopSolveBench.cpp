// Job-shops solved through the C interface beside two peers, printing one
// table: for ft06, la01 to la05 and ft10, the makespan after 1 s and after
// 10 s (and its ratio to the known optimum) and the time to the first
// solution.
//
// - vorlan: the scheduling engine alone (local search and mixed-integer
//   search off), two threads, on the list formulation (a list per machine
//   and its sequence loop) and on the pairwise disjunctions. The 1 s and
//   10 s figures are two solves with those time limits; the time to the
//   first solution is a third solve limited to one search iteration (its
//   first dive, without the move search), timed from the close.
// - gecode: Gecode through MiniZinc (`minizinc --solver gecode`, the model
//   bench/jobshop.mzn), one 10 s run printing every solution with its time.
// - cbc: the CBC command line on a disjunctive big-M MIP written as an LP
//   file, one 10 s run; its log lines give each integer solution's time.
// Both peers run on one thread; their times count from their own start
// (MiniZinc's includes the flattening).
//
// The peers run as child processes with fixed argument vectors; their files
// go to a temporary folder, printed first. Usage:
//   jobshop_solve_bench [data folder [instance...]]
// (default: the tests' copies, every instance of the table).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api/JobShopModels.h"
#include "vorlan/vorlan.h"

extern char** environ;

namespace jobshop_solve_bench {

namespace js = vorlan::test::jobshop_models;

struct Known {
  const char* name;
  std::int64_t optimum;
};

constexpr Known kInstances[] = {{"ft06", 55},  {"la01", 666}, {"la02", 655}, {"la03", 597},
                                {"la04", 590}, {"la05", 593}, {"ft10", 930}};

// A makespan of -1 means none found.
struct Row {
  std::string solver;
  std::int64_t at1 = -1;
  std::int64_t at10 = -1;
  double firstSeconds = -1;
  std::string note;
};

// --- vorlan ---------------------------------------------------------------------

struct VorlanRun {
  std::int64_t makespan = -1;
  bool optimal = false;
  bool schedulingRan = false;
  double seconds = 0;
  double firstSeconds = -1;
};

// With `firstOnly` the solve stops after one search iteration (the first
// dive, which gives the first solution) and the time is measured from the
// close, which includes the presolve and the translation.
VorlanRun solveVorlan(const js::Instance& instance, js::Formulation formulation, int timeLimit, bool firstOnly) {
  VorlanRun run;
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  js::useSchedulingEngineOnly(params, timeLimit);
  vn_attrs_set_int(params, "verbosity", 0);
  if (firstOnly) {
    // The first dive gives the first solution; the move search that
    // follows it within the same iteration is left out of this measure.
    vn_attrs_set_llong(params, "iterationLimit", 1);
    vn_attrs_set_bool(params, "schedulingSkipLS", true);
  }
  const js::Built built = js::build(o, instance, formulation);
  const auto closing = std::chrono::steady_clock::now();
  vn_close(o);
  const auto begin = std::chrono::steady_clock::now();
  vn_solve(o);
  const auto end = std::chrono::steady_clock::now();
  run.seconds = std::chrono::duration<double>(end - begin).count();
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    const std::vector<std::string> failures =
        js::checkSchedule(instance, js::read(solution, built), vn_solution_int_value(solution, built.objective));
    if (failures.empty()) {
      run.makespan = vn_solution_int_value(solution, built.objective);
    } else {
      std::cerr << instance.name << ": an invalid schedule: " << failures.front() << "\n";
    }
    run.optimal = status == VN_SOLUTION_STATUS_OPTIMAL;
    if (firstOnly) run.firstSeconds = std::chrono::duration<double>(end - closing).count();
  }
  run.schedulingRan = vn_attrs_is_defined(vn_stats(o), "scheduling0.solver.nbIterations");
  vn_delete_optimizer(o);
  return run;
}

Row vorlanRow(const js::Instance& instance, js::Formulation formulation) {
  Row row;
  row.solver = std::string("vorlan ") + js::toString(formulation);
  const VorlanRun one = solveVorlan(instance, formulation, 1, false);
  const VorlanRun ten = solveVorlan(instance, formulation, 10, false);
  const VorlanRun first = solveVorlan(instance, formulation, 10, true);
  row.at1 = one.makespan;
  row.at10 = ten.makespan;
  row.firstSeconds = first.firstSeconds;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f s", ten.seconds);
  if (ten.optimal) {
    row.note = std::string("optimal in ") + seconds;
  } else if (ten.seconds < 9.5) {
    row.note = std::string("search ended after ") + seconds + ", unproven";
  }
  if (!ten.schedulingRan) row.note = "scheduling engine did not run";
  return row;
}

// --- child processes -------------------------------------------------------------

// Runs `argv` with its output and errors written to `output`; true when it
// ran and exited (any code).
bool runChild(const std::vector<std::string>& argv, const std::filesystem::path& output) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How a peer's output shows its solutions: `solution` matches one, with
// the makespan (possibly with decimals) in group `makespanGroup` and the
// seconds since the start in group `secondsGroup`; `optimal` is the text
// of a proven optimum.
struct PeerOutput {
  std::regex solution;
  int makespanGroup;
  int secondsGroup;
  const char* optimal;
};

// Runs the peer and reads its solutions: the best within 1 s and within
// 10 s, and the time of the first.
Row peerRow(const std::string& solver, const std::vector<std::string>& argv, const std::filesystem::path& log,
            const PeerOutput& output) {
  Row row;
  row.solver = solver;
  if (!runChild(argv, log)) {
    row.note = argv.front() + " did not run";
    return row;
  }
  const std::string text = readText(log);
  bool any = false;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), output.solution); it != std::sregex_iterator(); ++it) {
    const double seconds = std::stod((*it)[output.secondsGroup]);
    const auto makespan = static_cast<std::int64_t>(std::stod((*it)[output.makespanGroup]) + 0.5);
    if (!any) row.firstSeconds = seconds;
    any = true;
    if (seconds <= 1.0 && (row.at1 < 0 || makespan < row.at1)) row.at1 = makespan;
    if (seconds <= 10.0 && (row.at10 < 0 || makespan < row.at10)) row.at10 = makespan;
  }
  if (text.find(output.optimal) != std::string::npos) row.note = "optimal";
  if (!any) row.note = "no solution (see " + log.string() + ")";
  return row;
}

// --- gecode through minizinc -------------------------------------------------------

void writeDzn(const js::Instance& instance, const std::filesystem::path& path) {
  std::ofstream out(path);
  out << "jobs = " << instance.jobCount() << ";\nsteps = " << instance.machines << ";\n";
  for (const bool machines : {true, false}) {
    out << (machines ? "machine = [|" : "duration = [|");
    for (const auto& job : instance.jobs) {
      for (std::size_t k = 0; k < job.size(); ++k) {
        out << (k ? ", " : " ") << (machines ? job[k].machine : job[k].duration);
      }
      out << " |";
    }
    out << "];\n";
  }
}

Row gecodeRow(const js::Instance& instance, const std::filesystem::path& folder) {
  const std::filesystem::path data = folder / (instance.name + ".dzn");
  writeDzn(instance, data);
  const std::string model = std::string(VORLAN_BENCH_DIR) + "/jobshop.mzn";
  // Each solution prints "makespan = M" then "% time elapsed: T s".
  return peerRow("gecode (minizinc)",
                 {"minizinc", "--solver", "gecode", "--time-limit", "10000", "--all-solutions", "--output-time", model,
                  data.string()},
                 folder / (instance.name + ".gecode.log"),
                 {std::regex(R"(makespan = (\d+)\s*\n% time elapsed: ([0-9.]+) s)"), 1, 2, "=========="});
}

// --- cbc on a big-M MIP -----------------------------------------------------------

// Start s_j_k of each operation, the makespan c, and per two operations of
// a machine a binary y (1: the first of the pair before the second) with
// big-M the total duration.
void writeLp(const js::Instance& instance, const std::filesystem::path& path) {
  std::ofstream out(path);
  const std::int64_t big = instance.totalDuration();
  const auto s = [](int j, std::size_t k) { return "s_" + std::to_string(j) + "_" + std::to_string(k); };
  out << "Minimize\n obj: c\nSubject To\n";
  struct Op {
    int job;
    std::size_t k;
    std::int64_t duration;
  };
  std::vector<std::vector<Op>> onMachine(static_cast<std::size_t>(instance.machines));
  std::vector<std::string> binaries;
  for (int j = 0; j < instance.jobCount(); ++j) {
    const auto& job = instance.jobs[static_cast<std::size_t>(j)];
    for (std::size_t k = 0; k < job.size(); ++k) {
      onMachine[static_cast<std::size_t>(job[k].machine)].push_back({j, k, job[k].duration});
      if (k + 1 < job.size()) {
        out << " p_" << j << "_" << k << ": " << s(j, k + 1) << " - " << s(j, k) << " >= " << job[k].duration << "\n";
      }
    }
    if (!job.empty()) out << " e_" << j << ": c - " << s(j, job.size() - 1) << " >= " << job.back().duration << "\n";
  }
  for (std::size_t m = 0; m < onMachine.size(); ++m) {
    const auto& ops = onMachine[m];
    for (std::size_t a = 0; a < ops.size(); ++a) {
      for (std::size_t b = a + 1; b < ops.size(); ++b) {
        const std::string y = "y_" + std::to_string(m) + "_" + std::to_string(a) + "_" + std::to_string(b);
        binaries.push_back(y);
        const std::string sa = s(ops[a].job, ops[a].k);
        const std::string sb = s(ops[b].job, ops[b].k);
        out << " f" << y << ": " << sb << " - " << sa << " - " << big << " " << y << " >= " << ops[a].duration - big
            << "\n";
        out << " g" << y << ": " << sa << " - " << sb << " + " << big << " " << y << " >= " << ops[b].duration << "\n";
      }
    }
  }
  out << "Bounds\n";
  for (int j = 0; j < instance.jobCount(); ++j) {
    for (std::size_t k = 0; k < instance.jobs[static_cast<std::size_t>(j)].size(); ++k) {
      out << " 0 <= " << s(j, k) << " <= " << big << "\n";
    }
  }
  out << " 0 <= c <= " << big << "\nBinaries\n";
  for (const std::string& y : binaries) out << " " << y << "\n";
  out << "End\n";
}

Row cbcRow(const js::Instance& instance, const std::filesystem::path& folder) {
  const std::filesystem::path lp = folder / (instance.name + ".lp");
  writeLp(instance, lp);
  // "Integer solution of V found ... (T seconds)".
  return peerRow("cbc (big-M MIP)", {"cbc", lp.string(), "timeMode", "elapsed", "threads", "1", "sec", "10", "solve"},
                 folder / (instance.name + ".cbc.log"),
                 {std::regex(R"(Integer solution of ([0-9.eE+-]+) [^\n]*\(([0-9.]+) seconds\))"), 1, 2,
                  "Optimal solution found"});
}

// --- the table -------------------------------------------------------------------

std::string makespanText(std::int64_t makespan, std::int64_t optimum) {
  if (makespan < 0) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "%lld (%.3f)", static_cast<long long>(makespan),
                static_cast<double>(makespan) / static_cast<double>(optimum));
  return text;
}

}  // namespace jobshop_solve_bench

int main(int argc, char** argv) {
  using namespace jobshop_solve_bench;
  const std::string dataDir = argc > 1 ? argv[1] : VORLAN_JOBSHOP_DATA_DIR;
  std::string pattern = (std::filesystem::temp_directory_path() / "jobshop-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  const std::filesystem::path folder = pattern;
  std::cout << "peer files in " << folder.string() << "\n\n";
  std::printf("%-6s %-6s %-20s %-16s %-16s %-10s %s\n", "inst", "opt", "solver", "after 1 s", "after 10 s",
              "first (s)", "note");
  const std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
  for (const Known& known : kInstances) {
    if (!only.empty() && std::find(only.begin(), only.end(), known.name) == only.end()) continue;
    js::Instance instance;
    try {
      instance = js::readOrLibraryFile(dataDir + "/" + known.name + ".txt", known.name);
    } catch (const std::exception& error) {
      std::cerr << error.what() << "\n";
      return 1;
    }
    std::vector<Row> rows;
    rows.push_back(vorlanRow(instance, js::Formulation::Lists));
    rows.push_back(vorlanRow(instance, js::Formulation::Pairs));
    rows.push_back(gecodeRow(instance, folder));
    rows.push_back(cbcRow(instance, folder));
    for (const Row& row : rows) {
      char first[32] = "-";
      if (row.firstSeconds >= 0) std::snprintf(first, sizeof first, "%.3f", row.firstSeconds);
      std::printf("%-6s %-6lld %-20s %-16s %-16s %-10s %s\n", known.name, static_cast<long long>(known.optimum),
                  row.solver.c_str(), makespanText(row.at1, known.optimum).c_str(),
                  makespanText(row.at10, known.optimum).c_str(), first, row.note.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
