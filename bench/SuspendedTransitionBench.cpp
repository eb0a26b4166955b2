// A single machine whose setups pause over the breaks of a calendar
// (suspended transitions), solved by the scheduling engine alone through
// the C interface: the time to proof of 12 random machines of 6 jobs, and
// the same jobs with plain setups (end(T[L[i - 1]]) + S <= start(T[L[i]]))
// beside them. Each row gives the status, the makespan and bound reached,
// the enumerated optimum, the seconds taken and the engine's iterations.
//
// The model is the one of the suspended-transition solve test: the next
// job starts after the previous one ends, the calendar's work between the
// two covers the setup sum(range(end(T[L[i - 1]]), start(T[L[i]])), t =>
// C[t]) >= S[L[i - 1]][L[i]], both after their releases; in half the
// instances the jobs pause too (a job's length holds its processing time
// and some slack, the calendar's work over its span covers it). Calendars
// of 0/1 breaks and of rates 0 to 2, a horizon of 60.
//
// suspended_transition_bench [seconds] [threads] [jobs]   (20, 1 and 6 unless given)
// SUSPENDED_BENCH_LOG=1 prints each solve's log; SUSPENDED_BENCH_SEED=k
// solves seed k alone.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace suspended_transition_bench {

constexpr std::int64_t kHorizon = 60;

struct Machine {
  bool pausingJobs = false;
  std::vector<std::int64_t> lengths, work, releases;
  std::vector<std::vector<std::int64_t>> setups;
  std::vector<std::int64_t> calendar;

  std::int64_t workOver(std::int64_t a, std::int64_t b) const {
    std::int64_t w = 0;
    for (std::int64_t t = std::max<std::int64_t>(a, 0); t < b && t < kHorizon; ++t)
      w += calendar[static_cast<std::size_t>(t)];
    return w;
  }
  std::int64_t earliestEnd(std::int64_t t, std::int64_t w, bool suspended) const {
    if (!suspended) return t + w;
    std::int64_t e = t;
    while (e <= kHorizon && workOver(t, e) < w) ++e;
    return e;
  }
  std::int64_t earliestStart(std::size_t j, std::int64_t t) const {
    for (std::int64_t s = t; s + lengths[j] <= kHorizon; ++s)
      if (!pausingJobs || workOver(s, s + lengths[j]) >= work[j]) return s;
    return kHorizon + 1;
  }
};

// The least makespan over every order; -1 when none fits.
std::int64_t enumerate(const Machine& m, bool suspended) {
  const std::size_t n = m.work.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = -1;
  do {
    std::int64_t end = 0;
    for (std::size_t k = 0; k < n && end <= kHorizon; ++k) {
      const std::size_t j = order[k];
      std::int64_t start = m.releases[j];
      if (k > 0) start = std::max(start, m.earliestEnd(end, m.setups[order[k - 1]][j], suspended));
      start = m.earliestStart(j, start);
      end = start + m.lengths[j];
    }
    if (end <= kHorizon && (best < 0 || end < best)) best = end;
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

Machine randomMachine(std::mt19937& draw, std::size_t n, int round) {
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(draw);
  };
  Machine mc;
  mc.pausingJobs = round % 4 >= 2;
  const bool rates = round % 2 == 1;
  while (static_cast<std::int64_t>(mc.calendar.size()) < kHorizon) {
    for (std::int64_t k = pick(3, 8); k > 0; --k) mc.calendar.push_back(rates ? pick(1, 2) : 1);
    for (std::int64_t k = pick(1, 4); k > 0; --k) mc.calendar.push_back(0);
  }
  mc.calendar.resize(static_cast<std::size_t>(kHorizon));
  mc.setups.assign(n, std::vector<std::int64_t>(n, 0));
  for (std::size_t j = 0; j < n; ++j) {
    mc.work.push_back(pick(1, 4));
    mc.lengths.push_back(mc.work.back() + (mc.pausingJobs ? pick(0, 2) : 0));
    mc.releases.push_back(pick(0, 6));
    for (std::size_t k = 0; k < n; ++k)
      if (j != k) mc.setups[j][k] = pick(0, 5);
  }
  return mc;
}

void appendToLog(VnOptimizer*, const char* text, int length, void* user) {
  static_cast<std::string*>(user)->append(text, static_cast<std::size_t>(length));
}

struct Outcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t value = -1;
  std::int64_t bound = -1;
  double seconds = 0;
  long long iterations = -1;
};

Outcome solve(const Machine& mc, bool suspended, int seconds, int threads) {
  const std::size_t n = mc.work.size();
  VnOptimizer* m = vn_create_optimizer();
  std::string log;
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "scheduling", 1);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "schedulingVerbosity", 1);
  vn_set_log_writer(m, appendToLog, &log, 0);
  const auto constant = [&](std::int64_t v) { return vn_create_int_constant(m, v); };
  const int calendar = vn_create_int_const_array(m, mc.calendar.data(), static_cast<int>(kHorizon));
  const auto workOver = [&](int from, int to) {
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    return vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_RANGE, from, to),
                                  vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t,
                                                         vn_create_expression_2(m, VN_OPERATOR_AT, calendar, t)));
  };
  std::vector<int> jobs, ends;
  for (std::size_t j = 0; j < n; ++j) {
    const int job = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(0), constant(kHorizon));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, job),
                                                constant(mc.lengths[j])));
    jobs.push_back(job);
    ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, job));
  }
  std::vector<int> rows;
  for (const auto& row : mc.setups) rows.push_back(vn_create_int_const_array(m, row.data(), static_cast<int>(row.size())));
  const int matrix = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(rows.size()));
  const int releases = vn_create_int_const_array(m, mc.releases.data(), static_cast<int>(n));
  const int work = vn_create_int_const_array(m, mc.work.data(), static_cast<int>(n));
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, jobs.data(), static_cast<int>(n));
  const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, constant(static_cast<std::int64_t>(n)));
  const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, list);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, count, constant(static_cast<std::int64_t>(n))));
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int previous =
      vn_create_expression_2(m, VN_OPERATOR_AT, list, vn_create_expression_2(m, VN_OPERATOR_SUM, i, constant(-1)));
  const int next = vn_create_expression_2(m, VN_OPERATOR_AT, list, i);
  const auto timeOf = [&](int op, int element) {
    return vn_create_expression_1(m, op, vn_create_expression_2(m, VN_OPERATOR_AT, array, element));
  };
  const auto released = [&](int element) {
    return vn_create_expression_2(m, VN_OPERATOR_GEQ, timeOf(VN_OPERATOR_START, element),
                                  vn_create_expression_2(m, VN_OPERATOR_AT, releases, element));
  };
  const auto processed = [&](int element) {
    return vn_create_expression_2(m, VN_OPERATOR_GEQ,
                                  workOver(timeOf(VN_OPERATOR_START, element), timeOf(VN_OPERATOR_END, element)),
                                  vn_create_expression_2(m, VN_OPERATOR_AT, work, element));
  };
  const int setup = vn_create_expression_3(m, VN_OPERATOR_AT, matrix, previous, next);
  std::vector<int> conditions{
      vn_create_expression_2(m, VN_OPERATOR_LEQ, timeOf(VN_OPERATOR_END, previous), timeOf(VN_OPERATOR_START, next)),
      suspended ? vn_create_expression_2(m, VN_OPERATOR_GEQ,
                                         workOver(timeOf(VN_OPERATOR_END, previous), timeOf(VN_OPERATOR_START, next)),
                                         setup)
                : vn_create_expression_2(m, VN_OPERATOR_LEQ,
                                         vn_create_expression_2(m, VN_OPERATOR_SUM, timeOf(VN_OPERATOR_END, previous), setup),
                                         timeOf(VN_OPERATOR_START, next)),
      released(previous), released(next)};
  if (mc.pausingJobs) {
    conditions.push_back(processed(previous));
    conditions.push_back(processed(next));
  }
  const int body = vn_create_expression_n(m, VN_OPERATOR_AND, conditions.data(), static_cast<int>(conditions.size()));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND,
                                              vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(1), count),
                                              vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(n));
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  const auto begin = std::chrono::steady_clock::now();
  vn_solve(m);
  Outcome out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  VnSolution* solution = vn_best_solution(m);
  out.status = vn_solution_status(solution);
  if (out.status == VN_SOLUTION_STATUS_OPTIMAL || out.status == VN_SOLUTION_STATUS_FEASIBLE) {
    out.value = vn_solution_int_value(solution, makespan);
  }
  out.bound = vn_solution_int_objective_bound(solution, 0);
  VnAttributes* stats = vn_stats(m);
  if (vn_attrs_is_defined(stats, "scheduling0.solver.nbIterations")) {
    out.iterations = vn_attrs_get_llong(stats, "scheduling0.solver.nbIterations");
  }
  if (std::getenv("SUSPENDED_BENCH_LOG") != nullptr) std::fputs(log.c_str(), stdout);
  vn_delete_optimizer(m);
  return out;
}

const char* statusName(VnSolutionStatus s) {
  switch (s) {
    case VN_SOLUTION_STATUS_OPTIMAL: return "optimal";
    case VN_SOLUTION_STATUS_FEASIBLE: return "feasible";
    case VN_SOLUTION_STATUS_INFEASIBLE: return "none";
    case VN_SOLUTION_STATUS_INCONSISTENT: return "inconsistent";
  }
  return "";
}

}  // namespace suspended_transition_bench

int main(int argc, char** argv) {
  using namespace suspended_transition_bench;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  const std::size_t jobs = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 6;
  std::printf("%zu jobs, %d s, %d threads\n", jobs, seconds, threads);
  std::printf("%-5s %-10s | %-9s %5s %5s %4s %8s %10s | %-9s %5s %5s %4s %8s\n", "seed", "kind", "suspended", "value",
              "bound", "opt", "seconds", "iterations", "plain", "value", "bound", "opt", "seconds");
  double total = 0;
  int proven = 0;
  const char* only = std::getenv("SUSPENDED_BENCH_SEED");
  for (int seed = 1; seed <= 12; ++seed) {
    if (only != nullptr && std::atoi(only) != seed) continue;
    std::mt19937 draw(static_cast<std::uint32_t>(32120 + seed));
    const Machine mc = randomMachine(draw, jobs, seed - 1);
    const std::int64_t optimum = enumerate(mc, true);
    const std::int64_t plainOptimum = enumerate(mc, false);
    const Outcome s = solve(mc, true, seconds, threads);
    const Outcome p = solve(mc, false, seconds, threads);
    total += s.seconds;
    if (s.status == VN_SOLUTION_STATUS_OPTIMAL) ++proven;
    const std::string kind = std::string(mc.pausingJobs ? "pause" : "run") + ((seed - 1) % 2 == 1 ? ",rates" : ",0/1");
    std::printf("%-5d %-10s | %-9s %5lld %5lld %4lld %8.2f %10lld | %-9s %5lld %5lld %4lld %8.2f\n", seed, kind.c_str(),
                statusName(s.status), static_cast<long long>(s.value), static_cast<long long>(s.bound),
                static_cast<long long>(optimum), s.seconds, s.iterations, statusName(p.status),
                static_cast<long long>(p.value), static_cast<long long>(p.bound), static_cast<long long>(plainOptimum),
                p.seconds);
    std::fflush(stdout);
  }
  std::printf("suspended: %d of 12 proven, %.2f s in all\n", proven, total);
  return 0;
}
