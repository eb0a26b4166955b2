// Flexible job-shops through the C interface written two ways, each solved
// for a time limit (10 s unless given) with the same instance and the same
// solver seeds:
// - element: operation i has a machine decision m(i) and lasts
//   at(d(i), m(i)), d(i) its constant array of durations per machine (0 on
//   an ineligible machine, which m(i) may not take); list k holds i exactly
//   when m(i) = k, the lists are a partition of the operations and the
//   consecutive operations of a list are apart;
// - alternatives: an optional interval per operation and eligible machine,
//   equal to the operation and lasting the machine's duration when present,
//   one of them present, those of a machine pairwise apart.
// It prints the best makespan of each form, its status, the bound the solve
// published, the ratio of the makespan to the instance's lower bound and
// the nodes the scheduling engine's translation lifted.
// The instances are generated with the sizes of Brandimarte's mk01, mk04
// and mk05 (FlexibleJobShopInstances.h) unless named.
//
// element_jobshop_bench [--limit 10] [--threads 4] [--seeds 1,2] [--generated mk01,mk04,...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "FlexibleJobShopInstances.h"
#include "vorlan/vorlan.h"

namespace element_jobshop_bench {

using Instance = flexible_jobshop_bench::Instance;
using Option = flexible_jobshop_bench::Option;

struct Result {
  std::int64_t makespan = -1;
  std::int64_t bound = -1;
  std::string status;
  // The nodes the first scheduling task left out of its engine model, -1
  // when it published none.
  long long lifted = -1;
};

// The operations in job order, with their durations per machine.
struct Flat {
  std::vector<std::vector<std::int64_t>> durations;  // by operation, by machine; 0 where not eligible
  std::vector<int> jobSizes;
  std::int64_t horizon = 0;
};

Flat flatten(const Instance& inst) {
  Flat f;
  for (const auto& job : inst.jobs) {
    f.jobSizes.push_back(static_cast<int>(job.size()));
    for (const auto& options : job) {
      std::vector<std::int64_t> row(static_cast<std::size_t>(inst.machines), 0);
      std::int64_t longest = 0;
      for (const Option& o : options) {
        row[static_cast<std::size_t>(o.machine)] = o.duration;
        longest = std::max(longest, o.duration);
      }
      f.horizon += longest;
      f.durations.push_back(row);
    }
  }
  return f;
}

class Writer {
 public:
  explicit Writer(VnOptimizer* m) : m_(m) {}
  int c(std::int64_t v) const { return vn_create_int_constant(m_, v); }
  int e1(VnOperator o, int a) const { return vn_create_expression_1(m_, o, a); }
  int e2(VnOperator o, int a, int b) const { return vn_create_expression_2(m_, o, a, b); }
  int iif(int condition, int then) const { return vn_create_expression_3(m_, VN_OPERATOR_IF, condition, then, c(1)); }
  void post(int constraint) const { vn_add_constraint(m_, constraint); }
  // end(a) <= start(b) or end(b) <= start(a).
  int apart(int a, int b) const {
    return e2(VN_OPERATOR_OR, e2(VN_OPERATOR_LEQ, e1(VN_OPERATOR_END, a), e1(VN_OPERATOR_START, b)),
              e2(VN_OPERATOR_LEQ, e1(VN_OPERATOR_END, b), e1(VN_OPERATOR_START, a)));
  }
  // Consecutive items of `list` apart: and(range(1, count(L)), i => end(A[L[i-1]]) <= start(A[L[i]])).
  void sequence(int items, int list) const {
    const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int previous = e2(VN_OPERATOR_AT, list, e2(VN_OPERATOR_SUM, i, c(-1)));
    const int next = e2(VN_OPERATOR_AT, list, i);
    const int body = e2(VN_OPERATOR_LEQ, e1(VN_OPERATOR_END, e2(VN_OPERATOR_AT, items, previous)),
                        e1(VN_OPERATOR_START, e2(VN_OPERATOR_AT, items, next)));
    post(e2(VN_OPERATOR_AND, e2(VN_OPERATOR_RANGE, c(1), e1(VN_OPERATOR_COUNT, list)),
            e2(VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  }
  // The job chains; the makespan, the max of the jobs' last ends, minimised.
  int jobsAndMakespan(const std::vector<int>& ops, const std::vector<int>& jobSizes) const {
    std::vector<int> ends;
    std::size_t first = 0;
    for (const int size : jobSizes) {
      for (std::size_t s = 0; s + 1 < static_cast<std::size_t>(size); ++s) {
        post(e2(VN_OPERATOR_LEQ, e1(VN_OPERATOR_END, ops[first + s]), e1(VN_OPERATOR_START, ops[first + s + 1])));
      }
      first += static_cast<std::size_t>(size);
      ends.push_back(e1(VN_OPERATOR_END, ops[first - 1]));
    }
    const int makespan = vn_create_expression_n(m_, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
    vn_add_objective(m_, makespan, VN_OBJECTIVE_MINIMIZE);
    return makespan;
  }

 private:
  VnOptimizer* m_;
};

int writeElement(VnOptimizer* m, const Flat& f, int machines) {
  const Writer w(m);
  const int n = static_cast<int>(f.durations.size());
  std::vector<int> ops;
  for (int i = 0; i < n; ++i) ops.push_back(w.e2(VN_OPERATOR_INTERVAL, w.c(0), w.c(f.horizon)));
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, ops.data(), n);
  std::vector<int> lists;
  for (int k = 0; k < machines; ++k) {
    lists.push_back(w.e1(VN_OPERATOR_LIST, w.c(n)));
    w.sequence(array, lists.back());
  }
  w.post(vn_create_expression_n(m, VN_OPERATOR_PARTITION, lists.data(), machines));
  for (int i = 0; i < n; ++i) {
    const std::vector<std::int64_t>& row = f.durations[static_cast<std::size_t>(i)];
    const int machine = w.e2(VN_OPERATOR_INT, w.c(0), w.c(machines - 1));
    const int durations = vn_create_int_const_array(m, row.data(), machines);
    w.post(w.e2(VN_OPERATOR_EQ, w.e1(VN_OPERATOR_LENGTH, ops[static_cast<std::size_t>(i)]),
                w.e2(VN_OPERATOR_AT, durations, machine)));
    for (int k = 0; k < machines; ++k) {
      const int on = w.e2(VN_OPERATOR_EQ, machine, w.c(k));
      if (row[static_cast<std::size_t>(k)] == 0) w.post(w.e1(VN_OPERATOR_NOT, on));
      w.post(w.e2(VN_OPERATOR_EQ, w.e2(VN_OPERATOR_CONTAINS, lists[static_cast<std::size_t>(k)], w.c(i)), on));
    }
  }
  return w.jobsAndMakespan(ops, f.jobSizes);
}

int writeAlternatives(VnOptimizer* m, const Flat& f, int machines) {
  const Writer w(m);
  const int n = static_cast<int>(f.durations.size());
  std::vector<int> ops;
  std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(machines));
  for (int i = 0; i < n; ++i) {
    const int op = w.e2(VN_OPERATOR_INTERVAL, w.c(0), w.c(f.horizon));
    ops.push_back(op);
    std::vector<int> presences;
    for (int k = 0; k < machines; ++k) {
      const std::int64_t d = f.durations[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
      if (d == 0) continue;
      const int y = w.e2(VN_OPERATOR_OPTIONAL_INTERVAL, w.c(0), w.c(f.horizon));
      const int present = w.e1(VN_OPERATOR_PRESENCE, y);
      w.post(w.iif(present, w.e2(VN_OPERATOR_EQ, y, op)));
      w.post(w.iif(present, w.e2(VN_OPERATOR_EQ, w.e1(VN_OPERATOR_LENGTH, y), w.c(d))));
      presences.push_back(present);
      onMachine[static_cast<std::size_t>(k)].push_back(y);
    }
    w.post(w.e2(VN_OPERATOR_EQ, vn_create_expression_n(m, VN_OPERATOR_SUM, presences.data(), static_cast<int>(presences.size())),
                w.c(1)));
  }
  for (const std::vector<int>& ys : onMachine) {
    for (std::size_t p = 0; p < ys.size(); ++p) {
      for (std::size_t q = p + 1; q < ys.size(); ++q) {
        const int both = w.e2(VN_OPERATOR_AND, w.e1(VN_OPERATOR_PRESENCE, ys[p]), w.e1(VN_OPERATOR_PRESENCE, ys[q]));
        w.post(w.iif(both, w.apart(ys[p], ys[q])));
      }
    }
  }
  return w.jobsAndMakespan(ops, f.jobSizes);
}

Result solve(const Instance& inst, bool element, int limit, int threads, int seed) {
  VnOptimizer* m = vn_create_optimizer();
  VnAttributes* p = vn_params(m);
  vn_attrs_set_int(p, "timeLimit", limit);
  vn_attrs_set_int(p, "nbThreads", threads);
  vn_attrs_set_int(p, "seed", seed);
  vn_attrs_set_int(p, "verbosity", 0);
  vn_attrs_set_bool(p, "advancedStatsEnabled", true);
  const Flat f = flatten(inst);
  const int makespan = element ? writeElement(m, f, inst.machines) : writeAlternatives(m, f, inst.machines);
  vn_close(m);
  vn_solve(m);
  VnSolution* s = vn_best_solution(m);
  const VnSolutionStatus st = vn_solution_status(s);
  Result r;
  if (st == VN_SOLUTION_STATUS_FEASIBLE || st == VN_SOLUTION_STATUS_OPTIMAL) {
    r.makespan = vn_solution_int_value(s, makespan);
    r.bound = vn_solution_int_objective_bound(s, 0);
  }
  r.status = st == VN_SOLUTION_STATUS_OPTIMAL ? "optimal" : (r.makespan >= 0 ? "feasible" : "none");
  VnAttributes* stats = vn_stats(m);
  const char* const lifted = "scheduling0.model.liftedNodes";
  if (stats != nullptr && vn_attrs_is_defined(stats, lifted)) r.lifted = vn_attrs_get_llong(stats, lifted);
  vn_delete_optimizer(m);
  return r;
}

std::vector<int> numbers(const char* text) {
  std::vector<int> out;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) out.push_back(std::stoi(item));
  return out;
}

}  // namespace element_jobshop_bench

int main(int argc, char** argv) {
  int limit = 10;
  int threads = 4;
  std::vector<int> seeds = {1, 2};
  std::vector<std::string> names = {"mk01", "mk04", "mk05"};
  for (int a = 1; a + 1 < argc; a += 2) {
    const std::string arg = argv[a];
    if (arg == "--limit") {
      limit = std::stoi(argv[a + 1]);
    } else if (arg == "--threads") {
      threads = std::stoi(argv[a + 1]);
    } else if (arg == "--seeds") {
      seeds = element_jobshop_bench::numbers(argv[a + 1]);
    } else if (arg == "--generated") {
      names.clear();
      std::stringstream list(argv[a + 1]);
      for (std::string item; std::getline(list, item, ',');) names.push_back(item);
    } else {
      std::cerr << "unknown argument " << arg << "\n";
      return 1;
    }
  }
  std::printf("%-12s %5s %5s  %-13s %9s %-9s %7s %7s %7s\n", "instance", "limit", "seed", "form", "makespan", "status",
              "bound", "ratio", "lifted");
  for (const std::string& name : names) {
    element_jobshop_bench::Instance inst;
    if (!flexible_jobshop_bench::generatedSet(name, inst)) {
      std::cerr << "no parameters for " << name << "\n";
      return 1;
    }
    const std::int64_t reference = flexible_jobshop_bench::lowerBound(inst);
    for (const int seed : seeds) {
      for (const bool element : {true, false}) {
        const element_jobshop_bench::Result r = element_jobshop_bench::solve(inst, element, limit, threads, seed);
        std::printf("%-12s %5d %5d  %-13s %9lld %-9s %7lld %7.3f %7lld  (lower bound %lld)\n", inst.name.c_str(), limit,
                    seed, element ? "element" : "alternatives", static_cast<long long>(r.makespan), r.status.c_str(),
                    static_cast<long long>(r.bound),
                    r.makespan > 0 ? static_cast<double>(r.makespan) / static_cast<double>(reference) : 0.0, r.lifted,
                    static_cast<long long>(reference));
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
