// Job-shops with sequence-dependent setups, and the list-transition
// constraint's rate on a long list. A plain program printing two tables.
//
// 1. Generated job-shops of 10 x 5 and 15 x 10 (jobs x machines), three
//    seeds each: durations in [1, 99], a setup between two jobs that is the
//    distance of two points drawn in a 60 x 60 square, rounded up (so the
//    matrix keeps the triangle inequality), the same on every machine.
//    - vorlan: through vn_solve with the default engines on 4 threads for
//      10 s; one list per machine and the loop
//        and(range(0, count(L) - 1), i => end(A[L[i]]) + M[L[i]][L[i+1]]
//                                          <= start(A[L[i + 1]]))
//      that the condenser compiles (the detection log names the node: with
//      lists that hold every operation it is a disjunctive node carrying
//      the setup matrix). The best makespan, checked by an independent
//      schedule check, and the bound.
//    - gecode: MiniZinc on a disjunctive model whose setups are pairwise
//      disjunctions over order booleans (`minizinc --solver gecode`, 4
//      threads, 10 s), its best makespan.
//    - cbc: the CBC command line on a disjunctive big-M MIP written as an
//      LP file (`cbc file.lp threads 4 sec 10 solve`), its best makespan
//      and bound.
//    The peers run one after the other as child processes; their files go
//    to a temporary folder, printed first.
// 2. The list-transition constraint alone in the engine: 500 intervals
//    with metric setups (points in the plane) under one list, ranked
//    element by element in a random order after the close, each rank
//    propagated to the fix-point; the elements ranked per second and the
//    engine's propagation steps per second, also at a quarter and half of
//    the size to show how the time grows.
//
// Usage: setup_jobshop_bench [seconds per solve (10)] [list size (500)]
//        [--no-peers] [--rank-only]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "api/JobShopModels.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SListTransition.h"
#include "scheduling/constraints/disjunctive/SListTransitionCt.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "vorlan/vorlan.h"

namespace setup_jobshop_bench {

namespace js = vorlan::test::jobshop_models;

// Setups between n points drawn in a side x side square: the distance
// rounded up, which keeps the triangle inequality.
std::vector<std::vector<std::int64_t>> metricSetups(std::mt19937& random, std::size_t n, double side) {
  std::uniform_real_distribution<double> coordinate(0.0, side);
  std::vector<double> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = coordinate(random);
    y[i] = coordinate(random);
  }
  std::vector<std::vector<std::int64_t>> setup(n, std::vector<std::int64_t>(n, 0));
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      if (a != b) setup[a][b] = static_cast<std::int64_t>(std::ceil(std::hypot(x[a] - x[b], y[a] - y[b])));
    }
  }
  return setup;
}

js::Instance generate(int jobs, int machines, std::uint32_t seed) {
  js::Instance instance = js::randomInstance(seed, jobs, machines, 99);
  std::mt19937 random(seed * 7919U + 17U);
  instance.setup = metricSetups(random, static_cast<std::size_t>(jobs), 60.0);
  instance.name = std::to_string(jobs) + "x" + std::to_string(machines) + "-s" + std::to_string(seed);
  return instance;
}

// --- vorlan ---------------------------------------------------------------------

struct VorlanResult {
  std::int64_t makespan = -1;
  std::int64_t bound = -1;
  bool optimal = false;
  // The condenser's node for the machines' loops: "listTransition",
  // "disjoint" (the lists hold every operation: a disjunctive node with the
  // setup matrix) or "none".
  std::string node = "none";
  std::string note;
};

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

VorlanResult solveVorlan(const js::Instance& instance, int seconds, const std::filesystem::path& folder) {
  VorlanResult result;
  std::string log;
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "nbThreads", 4);
  vn_attrs_set_int(params, "seed", 1);
  vn_attrs_set_int(params, "schedulingDetectionVerbosity", 3);
  vn_set_log_writer(o, appendToLog, &log, 0);
  const auto constant = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  const int horizon = constant(instance.horizon());
  js::Built built;
  std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(instance.machines));
  std::vector<std::vector<int>> jobsOnMachine(static_cast<std::size_t>(instance.machines));
  for (int j = 0; j < instance.jobCount(); ++j) {
    std::vector<int> ops;
    for (const js::Operation& op : instance.jobs[static_cast<std::size_t>(j)]) {
      const int t = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, constant(0), horizon);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_LENGTH, t),
                                                  constant(op.duration)));
      onMachine[static_cast<std::size_t>(op.machine)].push_back(t);
      jobsOnMachine[static_cast<std::size_t>(op.machine)].push_back(j);
      ops.push_back(t);
    }
    for (std::size_t k = 1; k < ops.size(); ++k) {
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_END, ops[k - 1]),
                                                  vn_create_expression_1(o, VN_OPERATOR_START, ops[k])));
    }
    built.operations.push_back(std::move(ops));
  }
  for (std::size_t m = 0; m < onMachine.size(); ++m) {
    const std::vector<int>& ops = onMachine[m];
    const int n = static_cast<int>(ops.size());
    const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, ops.data(), n);
    std::vector<int> rows;
    for (const int a : jobsOnMachine[m]) {
      std::vector<std::int64_t> row;
      for (const int b : jobsOnMachine[m]) row.push_back(instance.setupBetween(a, b));
      rows.push_back(vn_create_int_const_array(o, row.data(), n));
    }
    const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
    const int list = vn_create_expression_1(o, VN_OPERATOR_LIST, constant(n));
    const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, list);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, count, constant(n)));
    const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int current = vn_create_expression_2(o, VN_OPERATOR_AT, list, i);
    const int next = vn_create_expression_2(o, VN_OPERATOR_AT, list, vn_create_expression_2(o, VN_OPERATOR_SUM, i, constant(1)));
    const int ready = vn_create_expression_2(
        o, VN_OPERATOR_SUM, vn_create_expression_1(o, VN_OPERATOR_END, vn_create_expression_2(o, VN_OPERATOR_AT, array, current)),
        vn_create_expression_3(o, VN_OPERATOR_AT, matrix, current, next));
    const int body = vn_create_expression_2(
        o, VN_OPERATOR_LEQ, ready, vn_create_expression_1(o, VN_OPERATOR_START, vn_create_expression_2(o, VN_OPERATOR_AT, array, next)));
    const int range = vn_create_expression_2(o, VN_OPERATOR_RANGE, constant(0),
                                             vn_create_expression_2(o, VN_OPERATOR_SUM, count, constant(-1)));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_AND, range,
                                                vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
    built.lists.push_back(list);
  }
  std::vector<int> lastEnds;
  for (const auto& ops : built.operations) lastEnds.push_back(vn_create_expression_1(o, VN_OPERATOR_END, ops.back()));
  built.objective = vn_create_expression_n(o, VN_OPERATOR_MAX, lastEnds.data(), static_cast<int>(lastEnds.size()));
  vn_add_objective(o, built.objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  vn_solve(o);
  if (log.find("[ listTransition ]") != std::string::npos) {
    result.node = "listTransition";
  } else if (log.find("[ disjoint ]") != std::string::npos && log.find("constantMatrix(") != std::string::npos) {
    result.node = "disjoint";
  }
  std::ofstream(folder / (instance.name + ".vorlan.log")) << log;
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    const std::int64_t makespan = vn_solution_int_value(solution, built.objective);
    const std::vector<std::string> failures = js::checkSchedule(instance, js::read(solution, built), makespan);
    if (failures.empty()) {
      result.makespan = makespan;
      result.bound = vn_solution_int_objective_bound(solution, 0);
      result.optimal = status == VN_SOLUTION_STATUS_OPTIMAL;
    } else {
      result.note = "invalid schedule: " + failures.front();
    }
  } else {
    result.note = "no solution";
  }
  vn_delete_optimizer(o);
  return result;
}

// --- gecode through minizinc -------------------------------------------------------

// Start S[j, m] of job j on machine m; a job visits its machines in the
// order given; per machine and two jobs a < b an order boolean: true, a
// and its setup to b come before b; false, the reverse.
constexpr const char* kSetupModel = R"(int: jobs;
int: machines;
array[1..jobs, 1..machines] of int: order;
array[1..jobs, 1..machines] of int: duration;
array[1..jobs, 1..jobs] of int: setup;
int: horizon;
array[1..jobs, 1..machines] of var 0..horizon: S;
array[1..machines, 1..jobs, 1..jobs] of var bool: before;
var 0..horizon: makespan;
constraint forall(j in 1..jobs, k in 1..machines - 1)(
  S[j, order[j, k]] + duration[j, order[j, k]] <= S[j, order[j, k + 1]]);
constraint forall(j in 1..jobs)(S[j, order[j, machines]] + duration[j, order[j, machines]] <= makespan);
constraint forall(m in 1..machines, a in 1..jobs, b in a + 1..jobs)(
  (before[m, a, b] -> S[a, m] + duration[a, m] + setup[a, b] <= S[b, m]) /\
  (not before[m, a, b] -> S[b, m] + duration[b, m] + setup[b, a] <= S[a, m]));
solve :: int_search([S[j, m] | j in 1..jobs, m in 1..machines], smallest, indomain_min) minimize makespan;
output ["makespan = \(makespan)\n"];
)";

struct PeerResult {
  std::int64_t makespan = -1;
  std::int64_t bound = -1;
  bool optimal = false;
  std::string note;
};

using vorlan::peer_process::readText;
using vorlan::peer_process::runChild;

PeerResult gecodeRun(const js::Instance& instance, const std::filesystem::path& folder, int seconds) {
  PeerResult result;
  const std::filesystem::path model = folder / "setup_jobshop.mzn";
  if (!std::filesystem::exists(model)) std::ofstream(model) << kSetupModel;
  const std::filesystem::path data = folder / (instance.name + ".dzn");
  {
    std::ofstream out(data);
    const auto m = static_cast<std::size_t>(instance.machines);
    out << "jobs = " << instance.jobCount() << ";\nmachines = " << m << ";\nhorizon = " << instance.horizon() << ";\n";
    out << "order = [|";
    for (const auto& job : instance.jobs) {
      for (std::size_t k = 0; k < m; ++k) out << (k ? ", " : " ") << job[k].machine + 1;
      out << " |";
    }
    out << "];\nduration = [|";
    for (const auto& job : instance.jobs) {
      std::vector<std::int64_t> onMachine(m, 0);
      for (const js::Operation& op : job) onMachine[static_cast<std::size_t>(op.machine)] = op.duration;
      for (std::size_t k = 0; k < m; ++k) out << (k ? ", " : " ") << onMachine[k];
      out << " |";
    }
    out << "];\nsetup = [|";
    for (const auto& row : instance.setup) {
      for (std::size_t k = 0; k < row.size(); ++k) out << (k ? ", " : " ") << row[k];
      out << " |";
    }
    out << "];\n";
  }
  const std::filesystem::path log = folder / (instance.name + ".gecode.log");
  if (!runChild({"minizinc", "--solver", "gecode", "-p", "4", "--time-limit", std::to_string(seconds * 1000),
                 "--all-solutions", model.string(), data.string()},
                log)) {
    result.note = "minizinc did not run";
    return result;
  }
  const std::string text = readText(log);
  const std::regex solution(R"(makespan = (\d+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), solution); it != std::sregex_iterator(); ++it) {
    const std::int64_t v = std::stoll((*it)[1]);
    if (result.makespan < 0 || v < result.makespan) result.makespan = v;
  }
  result.optimal = text.find("==========") != std::string::npos;
  if (result.makespan < 0) result.note = "no solution (see " + log.string() + ")";
  return result;
}

// --- cbc on a big-M MIP -----------------------------------------------------------

// Start s_j_k of each operation, the makespan c, and per two operations of
// a machine a binary y (1: the first of the pair, then its setup, before
// the second) with big-M the horizon.
void writeLp(const js::Instance& instance, const std::filesystem::path& path) {
  std::ofstream out(path);
  const std::int64_t big = instance.horizon();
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
    out << " e_" << j << ": c - " << s(j, job.size() - 1) << " >= " << job.back().duration << "\n";
  }
  for (std::size_t m = 0; m < onMachine.size(); ++m) {
    const auto& ops = onMachine[m];
    for (std::size_t a = 0; a < ops.size(); ++a) {
      for (std::size_t b = a + 1; b < ops.size(); ++b) {
        const std::string y = "y_" + std::to_string(m) + "_" + std::to_string(a) + "_" + std::to_string(b);
        binaries.push_back(y);
        const std::string sa = s(ops[a].job, ops[a].k);
        const std::string sb = s(ops[b].job, ops[b].k);
        const std::int64_t ab = ops[a].duration + instance.setupBetween(ops[a].job, ops[b].job);
        const std::int64_t ba = ops[b].duration + instance.setupBetween(ops[b].job, ops[a].job);
        out << " f" << y << ": " << sb << " - " << sa << " - " << big << " " << y << " >= " << ab - big << "\n";
        out << " g" << y << ": " << sa << " - " << sb << " + " << big << " " << y << " >= " << ba << "\n";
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

PeerResult cbcRun(const js::Instance& instance, const std::filesystem::path& folder, int seconds) {
  PeerResult result;
  const std::filesystem::path lp = folder / (instance.name + ".lp");
  writeLp(instance, lp);
  const std::filesystem::path log = folder / (instance.name + ".cbc.log");
  if (!runChild({"cbc", lp.string(), "timeMode", "elapsed", "threads", "4", "sec", std::to_string(seconds), "solve"},
                log)) {
    result.note = "cbc did not run";
    return result;
  }
  const std::string text = readText(log);
  std::smatch match;
  // The closing summary: "Objective value: V" and "Lower bound: B" (or the
  // optimum alone).
  if (std::regex_search(text, match, std::regex(R"(Objective value:\s+([0-9.eE+-]+))"))) {
    result.makespan = static_cast<std::int64_t>(std::llround(std::stod(match[1])));
  }
  result.optimal = text.find("Result - Optimal solution found") != std::string::npos;
  if (std::regex_search(text, match, std::regex(R"(Lower bound:\s+([0-9.eE+-]+))"))) {
    result.bound = static_cast<std::int64_t>(std::ceil(std::stod(match[1]) - 1e-6));
  } else if (result.optimal) {
    result.bound = result.makespan;
  }
  if (text.find("No feasible solution found") != std::string::npos || result.makespan < 0) {
    result.makespan = -1;
    result.note = "no solution (see " + log.string() + ")";
  }
  return result;
}

// --- the list-transition rate ------------------------------------------------------

struct RankRun {
  double seconds = 0;
  std::uint64_t steps = 0;
  bool conflict = false;
  std::int64_t lastEnd = 0;
};

// One list over n intervals, setups between points of a 100 x 100 square,
// lengths in [1, 10], every start free in [0, horizon]; the list is ranked
// in a random order, one element per fix-point.
RankRun rankList(std::size_t n, std::uint32_t seed) {
  using namespace vorlan;
  std::mt19937 random(seed);
  const std::vector<std::vector<std::int64_t>> setup = metricSetups(random, n, 100.0);
  std::vector<std::int64_t> length(n);
  for (auto& l : length) l = std::uniform_int_distribution<std::int64_t>(1, 10)(random);
  const std::int64_t horizon = static_cast<std::int64_t>(n) * (10 + 150);
  SModel model;
  std::vector<SIntervalVar*> jobs;
  for (std::size_t j = 0; j < n; ++j) {
    jobs.push_back(model.createIntervalVar(false, 0, horizon - length[j], length[j], horizon, length[j], length[j]));
  }
  SListVar* list = model.createListVar(static_cast<std::uint32_t>(n));
  auto* matrix = model.create<SConstantMatrix>(setup);
  SListTransition* rule = model.createListTransitionBinary(slisttransition::kEndPrev, slisttransition::kStartNext,
                                                           slisttransition::kGeq, {0, nullptr, nullptr, matrix});
  model.postListTransition(list, jobs, {}, rule);
  model.close();
  RankRun run;
  if (model.conflict != nullptr) {
    run.conflict = true;
    return run;
  }
  for (std::uint32_t e = 0; e < n; ++e) list->require(e);
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t e = 0; e < n; ++e) order[e] = e;
  std::shuffle(order.begin(), order.end(), random);
  const std::uint64_t stepsBefore = model.propagationSteps;
  const auto begin = std::chrono::steady_clock::now();
  for (const std::uint32_t e : order) {
    if (model.conflict != nullptr) break;
    // The last candidate may already have been ranked by the list itself.
    if (!list->domain.isRanked(e)) list->appendHead(e);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  run.steps = model.propagationSteps - stepsBefore;
  run.conflict = model.conflict != nullptr;
  run.lastEnd = jobs[order.back()]->domain.endMin;
  return run;
}

std::string value(std::int64_t v) { return v < 0 ? "-" : std::to_string(v); }

}  // namespace setup_jobshop_bench

int main(int argc, char** argv) {
  using namespace setup_jobshop_bench;
  int seconds = 10;
  std::size_t listSize = 500;
  bool peers = true;
  bool shops = true;
  int positional = 0;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--no-peers") == 0) {
      peers = false;
    } else if (std::strcmp(argv[a], "--rank-only") == 0) {
      shops = false;
    } else if (positional++ == 0) {
      seconds = std::max(1, std::atoi(argv[a]));
    } else {
      listSize = static_cast<std::size_t>(std::max(2, std::atoi(argv[a])));
    }
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "setup-jobshop-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  const std::filesystem::path folder = pattern;
  const bool gecode = peers && std::system("minizinc --version > /dev/null 2>&1") == 0;
  const bool cbc = peers && std::system("command -v cbc > /dev/null 2>&1") == 0;
  std::printf("peer files in %s; %d s per solve, 4 threads; gecode %s, cbc %s\n\n", folder.c_str(), seconds,
              gecode ? "found" : "not run", cbc ? "found" : "not run");
  std::printf("%-12s %-18s %-10s %-18s %s\n", "instance", "vorlan ms/bound", "gecode ms", "cbc ms/bound", "note");
  const int sizes[2][2] = {{10, 5}, {15, 10}};
  for (const auto& size : sizes) {
    if (!shops) break;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      const js::Instance instance = generate(size[0], size[1], seed);
      const VorlanResult v = solveVorlan(instance, seconds, folder);
      PeerResult g, c;
      if (gecode) g = gecodeRun(instance, folder, seconds);
      if (cbc) c = cbcRun(instance, folder, seconds);
      std::string note = "node " + v.node + "; ";
      if (v.optimal) note += "vorlan optimal; ";
      if (g.optimal) note += "gecode optimal; ";
      if (c.optimal) note += "cbc optimal; ";
      for (const std::string& n : {v.note, g.note, c.note}) {
        if (!n.empty()) note += n + "; ";
      }
      std::printf("%-12s %-18s %-10s %-18s %s\n", instance.name.c_str(),
                  (value(v.makespan) + " / " + value(v.bound)).c_str(), value(g.makespan).c_str(),
                  (value(c.makespan) + " / " + value(c.bound)).c_str(), note.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("\nranking a list one by one in a random order (metric setups)\n");
  std::printf("%-8s %-10s %-12s %-12s %-14s %s\n", "size", "seconds", "ranks/s", "steps", "steps/s", "last end");
  for (const std::size_t n : {listSize / 4, listSize / 2, listSize}) {
    const RankRun run = rankList(n, 1);
    if (run.conflict) {
      std::printf("%-8zu a conflict while ranking (every order is feasible)\n", n);
      continue;
    }
    std::printf("%-8zu %-10.3f %-12.1f %-12llu %-14.0f %lld\n", n, run.seconds, static_cast<double>(n) / run.seconds,
                static_cast<unsigned long long>(run.steps), static_cast<double>(run.steps) / run.seconds,
                static_cast<long long>(run.lastEnd));
    std::fflush(stdout);
  }
  return 0;
}
