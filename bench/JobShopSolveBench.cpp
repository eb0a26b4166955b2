// Job-shops solved through the C interface beside two peers, printing two
// tables for ft06, la01 to la05 and ft10.
//
// The first gives the makespan after 1 s and after 10 s (with its ratio to
// the known optimum), the time to the first solution and, for vorlan, the
// iterations per second of the large-neighbourhood task. The second gives
// the time to reach the optimum and the time to prove it, within 30 s
// (60 s for ft10, whose makespan after 60 s it also gives).
//
// - vorlan: the scheduling engine alone (local search and mixed-integer
//   search off), on the list formulation (a list per machine and its
//   sequence loop) and on the pairwise disjunctions. Two threads: a base
//   task and a large-neighbourhood task. The 1 s, 10 s and 60 s figures are
//   solves with those time limits; the time to the first solution is a
//   solve limited to one run of each task's search (its first dive),
//   timed from the close. The time to the optimum is a solve that
//   stops at the known optimum (the objective threshold); the time to the
//   proof is a solve on three threads whose third task runs the complete
//   search, timed until it ends with a proven optimum.
// - gecode: Gecode through MiniZinc (`minizinc --solver gecode`, the model
//   bench/jobshop.mzn), printing every solution with its time.
// - cbc: the CBC command line on a disjunctive big-M MIP written as an LP
//   file; its log lines give each integer solution's time.
// Both peers run on one thread; their times count from their own start
// (MiniZinc's includes the flattening). A peer's time to proof is the wall
// time of its run when it reports a proven optimum.
//
// The peers run as child processes with fixed argument vectors; their files
// go to a temporary folder, printed first. Usage:
//   jobshop_solve_bench [data folder [instance...]]
// (default: the tests' copies, every instance of the table).
//
// With `--proofs` first, it prints instead one table of the time to prove
// the optimum of la01 to la20 (and ft10 when named) within 30 s (60 s for
// ft10): vorlan with its default settings on 1 and on 4 threads (seed 1),
// and Gecode on one thread; each figure also gives the makespan and the
// bound at the end of the run:
//   jobshop_solve_bench --proofs [data folder [instance...]]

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
#include "PeerProcess.h"
#include "vorlan/vorlan.h"

namespace jobshop_solve_bench {

namespace js = vorlan::test::jobshop_models;

struct Known {
  const char* name;
  std::int64_t optimum;
};

constexpr Known kInstances[] = {{"ft06", 55},  {"la01", 666}, {"la02", 655}, {"la03", 597},
                                {"la04", 590}, {"la05", 593}, {"ft10", 930}};

// The proof table's instances: the known optima of la01 to la20 and ft10.
constexpr Known kProofInstances[] = {
    {"la01", 666},  {"la02", 655},  {"la03", 597},  {"la04", 590},  {"la05", 593},  {"la06", 926},  {"la07", 890},
    {"la08", 863},  {"la09", 951},  {"la10", 958},  {"la11", 1222}, {"la12", 1039}, {"la13", 1150}, {"la14", 1292},
    {"la15", 1207}, {"la16", 945},  {"la17", 784},  {"la18", 848},  {"la19", 842},  {"la20", 902},  {"ft10", 930}};

// A makespan of -1 means none found, a time of -1 none measured.
struct Row {
  std::string solver;
  std::int64_t at1 = -1;
  std::int64_t at10 = -1;
  double firstSeconds = -1;
  double lnsRate = -1;
  std::string note;
};

struct ProofRow {
  std::string solver;
  std::int64_t atLimit = -1;
  double optimumSeconds = -1;
  double proofSeconds = -1;
  std::string note;
};

// --- vorlan ---------------------------------------------------------------------

// How a solve runs: to its time limit; for one search iteration; until the
// known optimum (the objective threshold); with the complete search on a
// third task.
enum class Mode { plain, firstOnly, toOptimum, proof };

struct VorlanRun {
  std::int64_t makespan = -1;
  bool optimal = false;
  bool schedulingRan = false;
  double seconds = 0;
  double firstSeconds = -1;
  // Iterations per second of the large-neighbourhood task (task 1).
  double lnsRate = -1;
};

// In the first-only mode the time is measured from the close, which
// includes the presolve and the translation; otherwise it is the solve's.
VorlanRun solveVorlan(const js::Instance& instance, js::Formulation formulation, int timeLimit, Mode mode,
                      std::int64_t optimum) {
  VorlanRun run;
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  js::useSchedulingEngineOnly(params, timeLimit);
  vn_attrs_set_int(params, "verbosity", 0);
  if (mode == Mode::firstOnly) {
    // One run of each task's search master: its first dive gives the
    // first solution.
    vn_attrs_set_llong(params, "schedulingIterationLimit", 1);
  }
  if (mode == Mode::proof) {
    vn_attrs_set_int(params, "nbThreads", 3);
    vn_attrs_set_int(params, "schedulingCompleteSearch", 3);
  }
  const js::Built built = js::build(o, instance, formulation);
  const auto closing = std::chrono::steady_clock::now();
  vn_close(o);
  // The threshold belongs to the closed model's objectives.
  if (mode == Mode::toOptimum) vn_set_int_objective_threshold(o, 0, optimum);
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
    if (mode == Mode::firstOnly) run.firstSeconds = std::chrono::duration<double>(end - closing).count();
  }
  VnAttributes* stats = vn_stats(o);
  run.schedulingRan = vn_attrs_is_defined(stats, "scheduling0.solver.nbIterations");
  if (vn_attrs_is_defined(stats, "scheduling1.solver.nbIterations") && run.seconds > 0) {
    run.lnsRate = static_cast<double>(vn_attrs_get_llong(stats, "scheduling1.solver.nbIterations")) / run.seconds;
  }
  vn_delete_optimizer(o);
  return run;
}

// A solve with the default settings on `threads` threads, as a user
// meets it: the makespan, the published bound and whether it ended proven.
struct DefaultRun {
  std::int64_t makespan = -1;
  std::int64_t bound = -1;
  bool optimal = false;
  double seconds = 0;
};

DefaultRun solveDefault(const js::Instance& instance, int threads, int timeLimit) {
  DefaultRun run;
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "timeLimit", timeLimit);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "seed", 1);
  vn_attrs_set_int(params, "verbosity", 0);
  const js::Built built = js::build(o, instance, js::Formulation::Lists);
  vn_close(o);
  const auto begin = std::chrono::steady_clock::now();
  vn_solve(o);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    const std::int64_t makespan = vn_solution_int_value(solution, built.objective);
    const std::vector<std::string> failures = js::checkSchedule(instance, js::read(solution, built), makespan);
    if (failures.empty()) {
      run.makespan = makespan;
      run.optimal = status == VN_SOLUTION_STATUS_OPTIMAL;
    } else {
      std::cerr << instance.name << ": an invalid schedule: " << failures.front() << "\n";
    }
  }
  run.bound = vn_solution_int_objective_bound(solution, 0);
  vn_delete_optimizer(o);
  return run;
}

Row vorlanRow(const js::Instance& instance, js::Formulation formulation, std::int64_t optimum) {
  Row row;
  row.solver = std::string("vorlan ") + js::toString(formulation);
  const VorlanRun one = solveVorlan(instance, formulation, 1, Mode::plain, optimum);
  const VorlanRun ten = solveVorlan(instance, formulation, 10, Mode::plain, optimum);
  const VorlanRun first = solveVorlan(instance, formulation, 10, Mode::firstOnly, optimum);
  row.at1 = one.makespan;
  row.at10 = ten.makespan;
  row.firstSeconds = first.firstSeconds;
  row.lnsRate = ten.lnsRate;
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

ProofRow vorlanProofRow(const js::Instance& instance, js::Formulation formulation, std::int64_t optimum, int limit) {
  ProofRow row;
  row.solver = std::string("vorlan ") + js::toString(formulation);
  const VorlanRun reach = solveVorlan(instance, formulation, limit, Mode::toOptimum, optimum);
  if (reach.makespan == optimum) row.optimumSeconds = reach.seconds;
  const VorlanRun proof = solveVorlan(instance, formulation, limit, Mode::proof, optimum);
  row.atLimit = proof.makespan;
  if (proof.optimal) {
    row.proofSeconds = proof.seconds;
    if (proof.makespan != optimum) row.note = "proven optimum differs from the known one";
  }
  if (limit > 30) {
    // The makespan after the whole limit, without the complete search.
    row.atLimit = solveVorlan(instance, formulation, limit, Mode::plain, optimum).makespan;
  }
  return row;
}

// --- child processes -------------------------------------------------------------

using vorlan::peer_process::readText;
using vorlan::peer_process::runChild;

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

// What one run of a peer gave: the best makespan within 1 s, 10 s and the
// whole limit, the time of the first solution and of the first at the
// optimum, and the run's wall time when it proved optimality.
struct PeerRun {
  Row row;
  ProofRow proof;
};

PeerRun peerRun(const std::string& solver, const std::vector<std::string>& argv, const std::filesystem::path& log,
                const PeerOutput& output, std::int64_t optimum) {
  PeerRun run;
  run.row.solver = solver;
  run.proof.solver = solver;
  const auto begin = std::chrono::steady_clock::now();
  if (!runChild(argv, log)) {
    run.row.note = argv.front() + " did not run";
    run.proof.note = run.row.note;
    return run;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const std::string text = readText(log);
  bool any = false;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), output.solution); it != std::sregex_iterator(); ++it) {
    const double seconds = std::stod((*it)[output.secondsGroup]);
    const auto makespan = static_cast<std::int64_t>(std::stod((*it)[output.makespanGroup]) + 0.5);
    if (!any) run.row.firstSeconds = seconds;
    any = true;
    if (seconds <= 1.0 && (run.row.at1 < 0 || makespan < run.row.at1)) run.row.at1 = makespan;
    if (seconds <= 10.0 && (run.row.at10 < 0 || makespan < run.row.at10)) run.row.at10 = makespan;
    if (run.proof.atLimit < 0 || makespan < run.proof.atLimit) run.proof.atLimit = makespan;
    if (makespan == optimum && run.proof.optimumSeconds < 0) run.proof.optimumSeconds = seconds;
  }
  if (text.find(output.optimal) != std::string::npos) {
    run.row.note = "optimal";
    run.proof.proofSeconds = wall;
  }
  if (!any) {
    run.row.note = "no solution (see " + log.string() + ")";
    run.proof.note = run.row.note;
  }
  return run;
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

PeerRun gecodeRun(const js::Instance& instance, const std::filesystem::path& folder, std::int64_t optimum,
                  int limit) {
  const std::filesystem::path data = folder / (instance.name + ".dzn");
  writeDzn(instance, data);
  const std::string model = std::string(VORLAN_BENCH_DIR) + "/jobshop.mzn";
  // Each solution prints "makespan = M" then "% time elapsed: T s".
  return peerRun("gecode (minizinc)",
                 {"minizinc", "--solver", "gecode", "--time-limit", std::to_string(limit * 1000), "--all-solutions",
                  "--output-time", model, data.string()},
                 folder / (instance.name + ".gecode.log"),
                 {std::regex(R"(makespan = (\d+)\s*\n% time elapsed: ([0-9.]+) s)"), 1, 2, "=========="}, optimum);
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

PeerRun cbcRun(const js::Instance& instance, const std::filesystem::path& folder, std::int64_t optimum, int limit) {
  const std::filesystem::path lp = folder / (instance.name + ".lp");
  writeLp(instance, lp);
  // "Integer solution of V found ... (T seconds)".
  return peerRun("cbc (big-M MIP)",
                 {"cbc", lp.string(), "timeMode", "elapsed", "threads", "1", "sec", std::to_string(limit), "solve"},
                 folder / (instance.name + ".cbc.log"),
                 {std::regex(R"(Integer solution of ([0-9.eE+-]+) [^\n]*\(([0-9.]+) seconds\))"), 1, 2,
                  "Optimal solution found"},
                 optimum);
}

// --- the table -------------------------------------------------------------------

std::string makespanText(std::int64_t makespan, std::int64_t optimum) {
  if (makespan < 0) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "%lld (%.3f)", static_cast<long long>(makespan),
                static_cast<double>(makespan) / static_cast<double>(optimum));
  return text;
}

std::string secondsText(double seconds) {
  if (seconds < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// "proof time (makespan/bound)", or "- (makespan/bound)" when unproven.
std::string proofText(bool proven, double seconds, std::int64_t makespan, std::int64_t bound) {
  char text[64];
  const std::string time = proven ? secondsText(seconds) : std::string("-");
  std::snprintf(text, sizeof text, "%s (%lld/%lld)", time.c_str(), static_cast<long long>(makespan),
                static_cast<long long>(bound));
  return text;
}

// Reads the instance `name` of dataDir into `instance`; false, with the
// reason on stderr, when it cannot be read.
bool readInstance(const std::string& dataDir, const char* name, js::Instance& instance) {
  try {
    instance = js::readOrLibraryFile(dataDir + "/" + name + ".txt", name);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return false;
  }
  return true;
}

int proofTable(const std::string& dataDir, const std::vector<std::string>& only, const std::filesystem::path& folder) {
  std::printf("%-6s %-6s %-4s %-24s %-24s %-24s %s\n", "inst", "opt", "s", "vorlan 1 thread", "vorlan 4 threads",
              "gecode", "note");
  for (const Known& known : kProofInstances) {
    const bool named = std::find(only.begin(), only.end(), known.name) != only.end();
    if (only.empty() ? std::string(known.name) == "ft10" : !named) continue;
    js::Instance instance;
    if (!readInstance(dataDir, known.name, instance)) return 1;
    const int limit = std::string(known.name) == "ft10" ? 60 : 30;
    const DefaultRun one = solveDefault(instance, 1, limit);
    const DefaultRun four = solveDefault(instance, 4, limit);
    const PeerRun gecode = gecodeRun(instance, folder, known.optimum, limit);
    std::string note;
    for (const DefaultRun* run : {&one, &four}) {
      if (run->optimal && run->makespan != known.optimum) note = "proven optimum differs from the known one";
      if (run->bound > known.optimum) note = "bound above the known optimum";
    }
    if (!gecode.proof.note.empty()) note += (note.empty() ? "" : "; ") + gecode.proof.note;
    // Gecode publishes no bound but its proof: the optimum when proven, 0
    // otherwise.
    const std::int64_t gecodeBound = gecode.proof.proofSeconds >= 0 ? gecode.proof.atLimit : 0;
    std::printf("%-6s %-6lld %-4d %-24s %-24s %-24s %s\n", known.name, static_cast<long long>(known.optimum), limit,
                proofText(one.optimal, one.seconds, one.makespan, one.bound).c_str(),
                proofText(four.optimal, four.seconds, four.makespan, four.bound).c_str(),
                proofText(gecode.proof.proofSeconds >= 0, gecode.proof.proofSeconds, gecode.proof.atLimit, gecodeBound)
                    .c_str(),
                note.c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace jobshop_solve_bench

int main(int argc, char** argv) {
  using namespace jobshop_solve_bench;
  const bool proofs = argc > 1 && std::string(argv[1]) == "--proofs";
  if (proofs) {
    --argc;
    ++argv;
  }
  const std::string dataDir = argc > 1 ? argv[1] : VORLAN_JOBSHOP_DATA_DIR;
  std::string pattern = (std::filesystem::temp_directory_path() / "jobshop-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  const std::filesystem::path folder = pattern;
  std::cout << "peer files in " << folder.string() << "\n\n";
  const std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
  if (proofs) return proofTable(dataDir, only, folder);
  std::vector<std::string> proofLines;
  std::printf("%-6s %-6s %-20s %-16s %-16s %-10s %-10s %s\n", "inst", "opt", "solver", "after 1 s", "after 10 s",
              "first (s)", "lns it/s", "note");
  for (const Known& known : kInstances) {
    if (!only.empty() && std::find(only.begin(), only.end(), known.name) == only.end()) continue;
    js::Instance instance;
    if (!readInstance(dataDir, known.name, instance)) return 1;
    const int limit = std::string(known.name) == "ft10" ? 60 : 30;
    std::vector<Row> rows;
    std::vector<ProofRow> proofs;
    for (const js::Formulation f : {js::Formulation::Lists, js::Formulation::Pairs}) {
      rows.push_back(vorlanRow(instance, f, known.optimum));
      proofs.push_back(vorlanProofRow(instance, f, known.optimum, limit));
    }
    for (const PeerRun& peer : {gecodeRun(instance, folder, known.optimum, limit),
                                cbcRun(instance, folder, known.optimum, limit)}) {
      rows.push_back(peer.row);
      proofs.push_back(peer.proof);
    }
    for (const Row& row : rows) {
      const std::string rate = row.lnsRate < 0 ? "-" : std::to_string(static_cast<long long>(row.lnsRate + 0.5));
      std::printf("%-6s %-6lld %-20s %-16s %-16s %-10s %-10s %s\n", known.name, static_cast<long long>(known.optimum),
                  row.solver.c_str(), makespanText(row.at1, known.optimum).c_str(),
                  makespanText(row.at10, known.optimum).c_str(), secondsText(row.firstSeconds).c_str(),
                  rate.c_str(), row.note.c_str());
      std::fflush(stdout);
    }
    for (const ProofRow& row : proofs) {
      char line[256];
      std::snprintf(line, sizeof line, "%-6s %-6lld %-4d %-20s %-16s %-12s %-12s %s", known.name,
                    static_cast<long long>(known.optimum), limit, row.solver.c_str(),
                    makespanText(row.atLimit, known.optimum).c_str(), secondsText(row.optimumSeconds).c_str(),
                    secondsText(row.proofSeconds).c_str(), row.note.c_str());
      proofLines.emplace_back(line);
    }
  }
  std::printf("\n%-6s %-6s %-4s %-20s %-16s %-12s %-12s %s\n", "inst", "opt", "s", "solver", "after limit",
              "optimum (s)", "proof (s)", "note");
  for (const std::string& line : proofLines) std::printf("%s\n", line.c_str());
  return 0;
}
