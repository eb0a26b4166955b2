// Flexible job-shops through the C interface: the makespan after each time
// limit (10 s and 60 s unless given), as a ratio to the best known makespan
// of the Brandimarte instance read (mk01 40, mk02 26, mk03 204, mk04 60,
// mk05 172, mk06 58, mk07 139, mk08 523, mk09 307, mk10 197; mk01, mk03 and
// mk08 optimal) or to a lower bound for a generated one, beside Gecode
// through MiniZinc on the same instance (the `alternative` decomposition:
// an optional task per operation and eligible machine, an alternative per
// operation over its optional tasks and a disjunctive per machine), when
// minizinc is installed. Both run on the same number of threads (4 unless
// given). Beside vorlan's makespan the bound its solve published.
//
// flexible_jobshop_bench [--limits 10,60] [--threads 4] [--generated mk01,mk04,...] [--sizes 10x5,20x5]
//                        [file.fjs ...]
//
// A file is in Brandimarte's format: "jobs machines average" on the first
// line, then per job the operation count and, per operation, the number of
// eligible machines followed by (machine, duration) pairs, machines from 1.
// Without files the bench generates three instances with the parameters of
// mk01 (10 jobs, 6 machines, 5 to 7 operations, up to 3 machines, durations
// 1 to 6), mk03 (15 x 8, 10 operations, up to 5 machines, durations 1 to
// 20) and mk08 (20 x 10, 10 to 14 operations, up to 2 machines, durations 5
// to 20); --generated names the parameter sets to generate instead, among
// mk01 to mk10 (the table in generatedSet), each as "mkNN-like"; --sizes
// generates jobs x machines instances of five operations a job, each on two
// or three machines, compared with the load bound (lowerBound).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FlexibleJobShopInstances.h"
#include "vorlan/vorlan.h"

namespace flexible_jobshop_bench {

bool readFjs(const std::string& path, Instance& inst) {
  std::ifstream in(path);
  int jobs = 0;
  double average = 0;
  if (!(in >> jobs >> inst.machines >> average)) return false;
  inst.name = std::filesystem::path(path).stem().string();
  for (int j = 0; j < jobs; ++j) {
    int steps = 0;
    if (!(in >> steps)) return false;
    std::vector<std::vector<Option>> job(static_cast<std::size_t>(steps));
    for (auto& options : job) {
      int k = 0;
      in >> k;
      for (int e = 0; e < k; ++e) {
        Option o{};
        in >> o.machine >> o.duration;
        --o.machine;
        options.push_back(o);
      }
    }
    if (!in) return false;
    inst.jobs.push_back(job);
  }
  return true;
}

std::int64_t bestKnown(const std::string& name) {
  static const std::map<std::string, std::int64_t> known = {{"mk01", 40},  {"mk02", 26},  {"mk03", 204}, {"mk04", 60},
                                                            {"mk05", 172}, {"mk06", 58},  {"mk07", 139}, {"mk08", 523},
                                                            {"mk09", 307}, {"mk10", 197}};
  const auto it = known.find(name);
  return it == known.end() ? -1 : it->second;
}

// The operations in job order; a list per machine over the operations, the
// consecutive ones apart, the duration of the machine that holds an
// operation, and the partition of the lists.
// The best makespan (-1 without a schedule) and, in bound, the bound the
// solve published.
std::int64_t solveVorlan(const Instance& inst, int limit, int threads, std::string& status, std::int64_t& bound) {
  VnOptimizer* m = vn_create_optimizer();
  VnAttributes* p = vn_params(m);
  vn_attrs_set_int(p, "timeLimit", limit);
  vn_attrs_set_int(p, "nbThreads", threads);
  vn_attrs_set_int(p, "verbosity", 0);
  std::vector<int> ops;
  std::vector<const std::vector<Option>*> options;
  std::int64_t horizon = 0;
  for (const auto& job : inst.jobs) {
    for (const auto& o : job) {
      std::int64_t longest = 0;
      for (const Option& x : o) longest = std::max(longest, x.duration);
      horizon += longest;
      options.push_back(&o);
    }
  }
  const auto c = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  for (std::size_t i = 0; i < options.size(); ++i) ops.push_back(vn_create_expression_2(m, VN_OPERATOR_INTERVAL, c(0), c(horizon)));
  const int n = static_cast<int>(ops.size());
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, ops.data(), n);
  std::vector<int> lists;
  for (int k = 0; k < inst.machines; ++k) {
    const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, c(n));
    lists.push_back(list);
    const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, list);
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int prev = vn_create_expression_2(m, VN_OPERATOR_AT, list, vn_create_expression_2(m, VN_OPERATOR_SUM, i, c(-1)));
    const int next = vn_create_expression_2(m, VN_OPERATOR_AT, list, i);
    const int body = vn_create_expression_2(
        m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, vn_create_expression_2(m, VN_OPERATOR_AT, array, prev)),
        vn_create_expression_1(m, VN_OPERATOR_START, vn_create_expression_2(m, VN_OPERATOR_AT, array, next)));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_RANGE, c(1), count),
                                                vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  }
  for (int i = 0; i < n; ++i) {
    std::vector<std::int64_t> duration(static_cast<std::size_t>(inst.machines), 0);
    for (const Option& o : *options[static_cast<std::size_t>(i)]) duration[static_cast<std::size_t>(o.machine)] = o.duration;
    for (int k = 0; k < inst.machines; ++k) {
      const int holds = vn_create_expression_2(m, VN_OPERATOR_CONTAINS, lists[static_cast<std::size_t>(k)], c(i));
      const std::int64_t d = duration[static_cast<std::size_t>(k)];
      if (d == 0) {
        vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_NOT, holds));
      } else {
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, holds,
                                                    vn_create_expression_2(m, VN_OPERATOR_EQ,
                                                                           vn_create_expression_1(m, VN_OPERATOR_LENGTH, ops[static_cast<std::size_t>(i)]),
                                                                           c(d))));
      }
    }
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, lists.data(), inst.machines));
  std::vector<int> ends;
  int first = 0;
  for (const auto& job : inst.jobs) {
    for (std::size_t s = 0; s + 1 < job.size(); ++s) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ,
                                                  vn_create_expression_1(m, VN_OPERATOR_END, ops[static_cast<std::size_t>(first) + s]),
                                                  vn_create_expression_1(m, VN_OPERATOR_START, ops[static_cast<std::size_t>(first) + s + 1])));
    }
    first += static_cast<int>(job.size());
    ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, ops[static_cast<std::size_t>(first - 1)]));
  }
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  VnSolution* s = vn_best_solution(m);
  const VnSolutionStatus st = vn_solution_status(s);
  std::int64_t value = -1;
  bound = -1;
  if (st == VN_SOLUTION_STATUS_FEASIBLE || st == VN_SOLUTION_STATUS_OPTIMAL) {
    value = vn_solution_int_value(s, makespan);
    bound = vn_solution_int_objective_bound(s, 0);
  }
  status = st == VN_SOLUTION_STATUS_OPTIMAL ? "optimal" : (value >= 0 ? "feasible" : "none");
  vn_delete_optimizer(m);
  return value;
}

// An optional task per (operation, eligible machine), listed in opt*; the
// operation spans the one that occurs. Gecode's library replaces the
// standard disjunctive.mzn by one without optional tasks, hence the
// standard disjunctive_opt.mzn. Gecode's own search: on mk01-like it finds
// better schedules in 5 s than a search on the starts, on the occurrences,
// or on both in either order.
const char* kModel = R"(include "alternative.mzn"; include "disjunctive_opt.mzn";
int: n; int: machines; int: horizon; int: options;
array[1..options] of int: optOp;
array[1..options] of int: optMachine;
array[1..options] of int: optDuration;
array[1..n] of int: next;                   % the job's next operation, 0 at the end
array[1..n] of var 0..horizon: start;
array[1..n] of var 0..horizon: length;
array[1..options] of var opt 0..horizon: optStart;
var 0..horizon: makespan;
constraint forall(i in 1..n)(alternative(start[i], length[i], [optStart[o] | o in 1..options where optOp[o] = i],
                                         [optDuration[o] | o in 1..options where optOp[o] = i]));
constraint forall(k in 1..machines)(disjunctive([optStart[o] | o in 1..options where optMachine[o] = k],
                                                [optDuration[o] | o in 1..options where optMachine[o] = k]));
constraint forall(i in 1..n)(start[i] + length[i] <= makespan);
constraint forall(i in 1..n where next[i] > 0)(start[i] + length[i] <= start[next[i]]);
solve minimize makespan;
output ["makespan = \(makespan)\n"];
)";

std::int64_t solveGecode(const Instance& inst, int limit, int threads, std::string& status) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vorlan_fjs_bench";
  std::filesystem::create_directories(dir);
  const std::filesystem::path model = dir / "fjs.mzn";
  const std::filesystem::path data = dir / (inst.name + ".dzn");
  const std::filesystem::path log = dir / (inst.name + ".log");
  std::ofstream(model) << kModel;
  std::ofstream out(data);
  int n = 0;
  std::int64_t horizon = 0;
  std::vector<int> next;
  for (const auto& job : inst.jobs) {
    for (std::size_t s = 0; s < job.size(); ++s) next.push_back(s + 1 < job.size() ? n + 2 : 0), ++n;
    for (const auto& o : job) {
      std::int64_t longest = 0;
      for (const Option& x : o) longest = std::max(longest, x.duration);
      horizon += longest;
    }
  }
  std::vector<int> optOp, optMachine;
  std::vector<std::int64_t> optDuration;
  int op = 0;
  for (const auto& job : inst.jobs) {
    for (const auto& o : job) {
      ++op;
      for (const Option& x : o) {
        optOp.push_back(op);
        optMachine.push_back(x.machine + 1);
        optDuration.push_back(x.duration);
      }
    }
  }
  const auto write = [&out](const char* name, const auto& values) {
    out << name << " = [";
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
    out << "];\n";
  };
  out << "n = " << n << ";\nmachines = " << inst.machines << ";\nhorizon = " << horizon << ";\noptions = " << optOp.size()
      << ";\n";
  write("optOp", optOp);
  write("optMachine", optMachine);
  write("optDuration", optDuration);
  write("next", next);
  out.close();
  const std::string command = "minizinc --solver gecode -p " + std::to_string(threads) + " --time-limit " +
                              std::to_string(limit * 1000) + " " +
                              model.string() + " " + data.string() + " > " + log.string() + " 2>&1";
  if (std::system(command.c_str()) != 0) {
    status = "did not run";
    return -1;
  }
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::int64_t best = -1;
  const std::regex line(R"(makespan = (\d+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    best = std::stoll((*it)[1]);
  }
  status = text.find("==========") != std::string::npos ? "optimal" : (best >= 0 ? "feasible" : "none");
  return best;
}

}  // namespace flexible_jobshop_bench

int main(int argc, char** argv) {
  using namespace flexible_jobshop_bench;
  std::vector<int> limits = {10, 60};
  int threads = 4;
  std::vector<Instance> instances;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--limits" && a + 1 < argc) {
      limits.clear();
      std::stringstream list(argv[++a]);
      for (std::string item; std::getline(list, item, ',');) limits.push_back(std::stoi(item));
      continue;
    }
    if (arg == "--threads" && a + 1 < argc) {
      threads = std::stoi(argv[++a]);
      continue;
    }
    if (arg == "--sizes" && a + 1 < argc) {
      // jobs x machines, five operations a job, two or three eligible
      // machines each, durations 1 to 20.
      std::stringstream list(argv[++a]);
      for (std::string item; std::getline(list, item, ',');) {
        const std::size_t x = item.find('x');
        if (x == std::string::npos) {
          std::cerr << "no size in " << item << "\n";
          return 1;
        }
        const int jobs = std::stoi(item.substr(0, x));
        const int machines = std::stoi(item.substr(x + 1));
        instances.push_back(generateEligible("fjs" + item, jobs, machines, 5, 2, 3, 1, 20,
                                             static_cast<unsigned>(jobs * 100 + machines)));
      }
      continue;
    }
    if (arg == "--generated" && a + 1 < argc) {
      std::stringstream list(argv[++a]);
      for (std::string item; std::getline(list, item, ',');) {
        Instance inst;
        if (!generatedSet(item, inst)) {
          std::cerr << "no parameters for " << item << "\n";
          return 1;
        }
        instances.push_back(inst);
      }
      continue;
    }
    Instance inst;
    if (!readFjs(arg, inst)) {
      std::cerr << "cannot read " << arg << "\n";
      return 1;
    }
    instances.push_back(inst);
  }
  if (instances.empty()) {
    for (const char* name : {"mk01", "mk03", "mk08"}) {
      Instance inst;
      generatedSet(name, inst);
      instances.push_back(inst);
    }
  }
  const bool gecode = std::system("minizinc --version > /dev/null 2>&1") == 0;
  std::printf("%-12s %5s %10s %8s %-9s %7s %10s %8s %-9s\n", "instance", "limit", "vorlan", "ratio", "status", "bound",
              "gecode", "ratio", "status");
  for (const Instance& inst : instances) {
    const std::int64_t known = bestKnown(inst.name);
    const std::int64_t reference = known > 0 ? known : lowerBound(inst);
    for (const int limit : limits) {
      std::string vs;
      std::int64_t bound = -1;
      const std::int64_t v = solveVorlan(inst, limit, threads, vs, bound);
      std::string gs = "absent";
      const std::int64_t g = gecode ? solveGecode(inst, limit, threads, gs) : -1;
      std::printf("%-12s %5d %10lld %8.3f %-9s %7lld %10lld %8.3f %-9s  (%s %lld)\n", inst.name.c_str(), limit,
                  static_cast<long long>(v), v > 0 ? static_cast<double>(v) / static_cast<double>(reference) : 0.0,
                  vs.c_str(), static_cast<long long>(bound), static_cast<long long>(g),
                  g > 0 ? static_cast<double>(g) / static_cast<double>(reference) : 0.0, gs.c_str(),
                  known > 0 ? "best known" : "lower bound", static_cast<long long>(reference));
      std::fflush(stdout);
    }
  }
  return 0;
}
