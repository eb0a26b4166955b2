// A precedence stated under an open membership, in flexible job-shops of
// two machines solved by the scheduling engine alone through the C
// interface: contains(L_k, x) => end(a) <= start(b), x an operation other
// than a and b that may run on either machine. The precedence holds on a
// copy of b that exists exactly when L_k holds x; the engine ties that copy
// to the membership, so it keeps the precedence (nothing is lifted) and
// reaches the optimum a brute force over assignments and machine orders
// gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace membership_precedence_solve_test {

constexpr int kJobs = 3;
constexpr int kSteps = 2;
constexpr int kOps = kJobs * kSteps;
constexpr int kMachines = 2;

struct Instance {
  // durations[op][machine] in [1, 9]: every operation may run on both
  // machines, so every membership is open; op j * kSteps + s is step s of
  // job j.
  std::array<std::array<std::int64_t, kMachines>, kOps> durations{};
  int k = 0;  // the machine of the condition
  int x = 0;  // the operation of the condition
  int a = 0;  // end(a) <= start(b) when L_k holds x
  int b = 0;
};

std::string toString(const Instance& inst) {
  std::ostringstream out;
  for (int i = 0; i < kOps; ++i) {
    out << "op " << i << ":";
    for (int k = 0; k < kMachines; ++k) out << " " << inst.durations[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
    out << "\n";
  }
  out << "contains(L_" << inst.k << ", " << inst.x << ") => end(op " << inst.a << ") <= start(op " << inst.b << ")\n";
  return out.str();
}

Instance randomInstance(std::mt19937& draw) {
  Instance inst;
  std::uniform_int_distribution<std::int64_t> duration(1, 9);
  for (auto& row : inst.durations) {
    for (auto& d : row) d = duration(draw);
  }
  std::array<int, kOps> ops{};
  std::iota(ops.begin(), ops.end(), 0);
  std::shuffle(ops.begin(), ops.end(), draw);
  inst.k = static_cast<int>(draw() % kMachines);
  inst.x = ops[0];
  inst.a = ops[1];
  inst.b = ops[2];
  return inst;
}

// The least makespan over every machine assignment and every order of the
// operations on each machine, starts as early as the job chains, the
// machine orders and the conditional precedence allow; the largest value
// when no assignment and order fits (a cycle).
std::int64_t bruteForceMakespan(const Instance& inst, bool conditional) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (int mask = 0; mask < (1 << kOps); ++mask) {
    std::array<std::vector<int>, kMachines> onMachine;
    for (int i = 0; i < kOps; ++i) onMachine[static_cast<std::size_t>((mask >> i) & 1)].push_back(i);
    const bool active = conditional && ((mask >> inst.x) & 1) == inst.k;
    std::sort(onMachine[0].begin(), onMachine[0].end());
    do {
      std::sort(onMachine[1].begin(), onMachine[1].end());
      do {
        // Arcs u -> v with delay d: start(v) >= start(u) + d.
        std::vector<std::array<std::int64_t, 3>> arcs;
        const auto length = [&](int op) {
          return inst.durations[static_cast<std::size_t>(op)][static_cast<std::size_t>((mask >> op) & 1)];
        };
        for (int j = 0; j < kJobs; ++j) {
          for (int s = 0; s + 1 < kSteps; ++s) arcs.push_back({j * kSteps + s, j * kSteps + s + 1, length(j * kSteps + s)});
        }
        for (const auto& seq : onMachine) {
          for (std::size_t p = 0; p + 1 < seq.size(); ++p) arcs.push_back({seq[p], seq[p + 1], length(seq[p])});
        }
        if (active) arcs.push_back({inst.a, inst.b, length(inst.a)});
        // Longest paths by relaxation; more than kOps rounds means a cycle.
        std::array<std::int64_t, kOps> start{};
        bool cycle = true;
        for (int round = 0; round <= kOps; ++round) {
          bool moved = false;
          for (const auto& arc : arcs) {
            const auto u = static_cast<std::size_t>(arc[0]);
            const auto v = static_cast<std::size_t>(arc[1]);
            if (start[u] + arc[2] > start[v]) {
              start[v] = start[u] + arc[2];
              moved = true;
            }
          }
          if (!moved) {
            cycle = false;
            break;
          }
        }
        if (cycle) continue;
        std::int64_t makespan = 0;
        for (int i = 0; i < kOps; ++i) makespan = std::max(makespan, start[static_cast<std::size_t>(i)] + length(i));
        best = std::min(best, makespan);
      } while (std::next_permutation(onMachine[1].begin(), onMachine[1].end()));
    } while (std::next_permutation(onMachine[0].begin(), onMachine[0].end()));
  }
  return best;
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

struct Built {
  std::vector<int> ops;
  std::vector<int> lists;
  int objective = -1;
};

// Machine lists in a partition, an operation lasting its duration on the
// machine whose list holds it, consecutive operations of a list apart, jobs
// in order, the makespan minimised; with `conditional`, the precedence under
// the membership.
Built buildModel(VnOptimizer* m, const Instance& inst, bool conditional) {
  std::int64_t horizon = 0;
  for (const auto& row : inst.durations) horizon += *std::max_element(row.begin(), row.end());
  Built b;
  for (int i = 0; i < kOps; ++i) {
    b.ops.push_back(vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, horizon)));
  }
  const int ops = vn_create_expression_n(m, VN_OPERATOR_ARRAY, b.ops.data(), kOps);
  for (int k = 0; k < kMachines; ++k) {
    const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, constant(m, kOps));
    b.lists.push_back(list);
    scheduling_solve::addListSequence(m, ops, list);
  }
  for (int i = 0; i < kOps; ++i) {
    for (int k = 0; k < kMachines; ++k) {
      scheduling_solve::addDurationOn(m, b.lists[static_cast<std::size_t>(k)], b.ops[static_cast<std::size_t>(i)], i,
                                      inst.durations[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]);
    }
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, b.lists.data(), kMachines));
  if (conditional) {
    const int holds =
        vn_create_expression_2(m, VN_OPERATOR_CONTAINS, b.lists[static_cast<std::size_t>(inst.k)], constant(m, inst.x));
    const int precedence =
        vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, b.ops[static_cast<std::size_t>(inst.a)]),
                               vn_create_expression_1(m, VN_OPERATOR_START, b.ops[static_cast<std::size_t>(inst.b)]));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, holds, precedence));
  }
  b.objective = scheduling_solve::addJobsAndMakespan(m, b.ops, kJobs, kSteps);
  return b;
}

class MembershipPrecedenceSolveTest : public ApiTest {
 protected:
  struct Outcome {
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
    std::int64_t makespan = -1;
    std::int64_t lifted = -1;
    bool holds = false;  // the solution's L_k holds x
    VnInterval a{}, b{};
    std::string log;
  };

  Outcome solve(const Instance& inst, bool conditional) {
    std::string log;
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    scheduling_solve::SchedulingOnly settings;
    settings.debugVariable = "MPS_DEBUG";
    scheduling_solve::setSchedulingOnly(m, log, settings);
    const Built b = buildModel(m, inst, conditional);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    Outcome out;
    VnSolution* solution = vn_best_solution(m);
    out.status = vn_solution_status(solution);
    out.lifted = vn_attrs_get_llong(vn_stats(m), "scheduling0.model.liftedNodes");
    if (out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL) {
      out.makespan = vn_solution_int_value(solution, b.objective);
      out.holds = vn_collection_contains(vn_solution_collection_value(solution, b.lists[static_cast<std::size_t>(inst.k)]), inst.x);
      out.a = vn_solution_interval_value(solution, b.ops[static_cast<std::size_t>(inst.a)]);
      out.b = vn_solution_interval_value(solution, b.ops[static_cast<std::size_t>(inst.b)]);
    }
    if (std::getenv("MPS_DEBUG") != nullptr) std::fputs(log.c_str(), stderr);
    out.log = std::move(log);
    return out;
  }
};

TEST_F(MembershipPrecedenceSolveTest, OpenMembershipKeepsTheCopysPrecedenceAndReachesTheBruteForceOptimum) {
  std::mt19937 draw(221143);
  int tightened = 0;
  for (int round = 0; round < 8; ++round) {
    const Instance inst = randomInstance(draw);
    SCOPED_TRACE(toString(inst));
    const Outcome plain = solve(inst, false);
    ASSERT_EQ(plain.status, VN_SOLUTION_STATUS_OPTIMAL) << plain.log;
    ASSERT_EQ(plain.makespan, bruteForceMakespan(inst, false)) << plain.log;
    const Outcome out = solve(inst, true);
    ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
    const std::int64_t expected = bruteForceMakespan(inst, true);
    EXPECT_EQ(out.makespan, expected) << out.log;
    // The precedence reaches the engine: nothing more is lifted than in the
    // model without it, and the solution obeys it.
    EXPECT_EQ(out.lifted, plain.lifted) << out.log;
    if (out.holds) {
      EXPECT_LE(out.a.end, out.b.start) << out.log;
    }
    if (expected > plain.makespan) ++tightened;
  }
  // The condition matters on some of the instances.
  EXPECT_GE(tightened, 1);
}

}  // namespace membership_precedence_solve_test
}  // namespace vorlan::test
