// Items batched on resources through a partition of collections, solved
// by the scheduling engine alone through the C interface. Resource r runs
// one batch, the interval A[r]; the sets S_r say which items it holds, and
// the interval of item c is written at(A, find(F, c)) over the family F of
// the sets. Items are released at given dates, last at least their
// duration and may be due by a date; a resource may be free only from a
// date of its own, read at(avail, find(F, c)) per item; the first resource
// may have to finish before the second starts. The weighted sum of the
// item ends, plus the cost of every batch used when the batches are
// optional, is minimised.
//
// An enumeration of the assignments of items to resources, each with its
// batches as early as they may run (the least end of every item at once),
// gives the optimum. The engine never claims a better objective, never
// proves a model with a solution infeasible, and proves the optimum of
// every model of present batches, dates per resource included (their split
// per member is tied to the sets' memberships).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace coupling_solve_test {

constexpr std::int64_t kHorizon = 60;

struct Instance {
  int resources = 2;
  bool optionalBatches = false;
  bool chain = false;  // end(A[0]) <= start(A[1])
  bool availability = false;
  std::vector<std::int64_t> release;
  std::vector<std::int64_t> duration;
  std::vector<std::int64_t> due;  // kHorizon: none
  std::vector<std::int64_t> weight;
  std::vector<std::int64_t> avail;  // per resource
  std::vector<std::int64_t> cost;   // per resource, optional batches only

  int items() const { return static_cast<int>(release.size()); }

  std::string text() const {
    std::ostringstream out;
    out << resources << " resources" << (optionalBatches ? ", optional batches" : "") << (chain ? ", chain" : "")
        << (availability ? ", availability" : "") << "\n";
    for (int c = 0; c < items(); ++c) {
      const auto k = static_cast<std::size_t>(c);
      out << "item " << c << ": release " << release[k] << ", duration " << duration[k] << ", due " << due[k]
          << ", weight " << weight[k] << "\n";
    }
    for (int r = 0; r < resources; ++r) {
      const auto k = static_cast<std::size_t>(r);
      out << "resource " << r << ": avail " << avail[k] << ", cost " << cost[k] << "\n";
    }
    return out.str();
  }
};

constexpr std::int64_t kNone = -1;

// The least objective over the assignments, kNone when none is feasible.
// For a fixed assignment every batch starts as early as its items, its
// availability and the chain allow and lasts its longest item: that
// schedule gives every item its least end at once.
std::int64_t enumerate(const Instance& inst) {
  const int n = inst.items();
  const int m = inst.resources;
  std::int64_t assignments = 1;
  for (int c = 0; c < n; ++c) assignments *= m;
  std::int64_t best = kNone;
  for (std::int64_t code = 0; code < assignments; ++code) {
    std::vector<int> on(static_cast<std::size_t>(n));
    std::int64_t rest = code;
    for (int c = 0; c < n; ++c) {
      on[static_cast<std::size_t>(c)] = static_cast<int>(rest % m);
      rest /= m;
    }
    std::vector<std::int64_t> start(static_cast<std::size_t>(m), 0);
    std::vector<std::int64_t> length(static_cast<std::size_t>(m), 0);
    std::vector<bool> used(static_cast<std::size_t>(m), false);
    for (int r = 0; r < m; ++r) {
      if (inst.availability) start[static_cast<std::size_t>(r)] = inst.avail[static_cast<std::size_t>(r)];
    }
    for (int c = 0; c < n; ++c) {
      const auto r = static_cast<std::size_t>(on[static_cast<std::size_t>(c)]);
      used[r] = true;
      start[r] = std::max(start[r], inst.release[static_cast<std::size_t>(c)]);
      length[r] = std::max(length[r], inst.duration[static_cast<std::size_t>(c)]);
    }
    if (inst.chain && (!inst.optionalBatches || (used[0] && used[1]))) start[1] = std::max(start[1], start[0] + length[0]);
    bool feasible = true;
    for (int r = 0; r < m; ++r) {
      if (start[static_cast<std::size_t>(r)] + length[static_cast<std::size_t>(r)] > kHorizon) feasible = false;
    }
    std::int64_t objective = 0;
    for (int c = 0; c < n && feasible; ++c) {
      const auto k = static_cast<std::size_t>(c);
      const auto r = static_cast<std::size_t>(on[k]);
      const std::int64_t end = start[r] + length[r];
      if (end > inst.due[k]) feasible = false;
      objective += inst.weight[k] * end;
    }
    if (!feasible) continue;
    if (inst.optionalBatches) {
      for (int r = 0; r < m; ++r) {
        if (used[static_cast<std::size_t>(r)]) objective += inst.cost[static_cast<std::size_t>(r)];
      }
    }
    if (best == kNone || objective < best) best = objective;
  }
  return best;
}

Instance randomInstance(std::mt19937& draw, int resources, bool optionalBatches) {
  Instance inst;
  inst.resources = resources;
  inst.optionalBatches = optionalBatches;
  inst.chain = std::bernoulli_distribution(0.5)(draw);
  inst.availability = std::bernoulli_distribution(0.5)(draw);
  // Resources sharing a date: a bound read per resource holds per group.
  const bool shared = std::bernoulli_distribution(0.5)(draw);
  const int n = std::uniform_int_distribution<int>(3, 5)(draw);
  for (int c = 0; c < n; ++c) {
    inst.release.push_back(std::uniform_int_distribution<std::int64_t>(0, 8)(draw));
    inst.duration.push_back(std::uniform_int_distribution<std::int64_t>(1, 6)(draw));
    const bool due = std::bernoulli_distribution(0.3)(draw);
    inst.due.push_back(due ? std::uniform_int_distribution<std::int64_t>(6, 20)(draw) : kHorizon);
    inst.weight.push_back(std::uniform_int_distribution<std::int64_t>(1, 3)(draw));
  }
  for (int r = 0; r < resources; ++r) {
    inst.avail.push_back(std::uniform_int_distribution<std::int64_t>(0, 6)(draw));
    inst.cost.push_back(std::uniform_int_distribution<std::int64_t>(0, 10)(draw));
  }
  if (shared) inst.avail[1] = inst.avail[0];
  return inst;
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

struct Built {
  std::vector<int> batches;
  std::vector<int> sets;
  std::vector<int> items;
  int objective = -1;
};

Built buildModel(VnOptimizer* m, const Instance& inst) {
  Built b;
  const int n = inst.items();
  for (int r = 0; r < inst.resources; ++r) {
    b.batches.push_back(vn_create_expression_2(
        m, inst.optionalBatches ? VN_OPERATOR_OPTIONAL_INTERVAL : VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, kHorizon)));
    b.sets.push_back(vn_create_expression_1(m, VN_OPERATOR_SET, constant(m, n)));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, b.sets.data(), inst.resources));
  const int batches = vn_create_expression_n(m, VN_OPERATOR_ARRAY, b.batches.data(), inst.resources);
  const int family = vn_create_expression_n(m, VN_OPERATOR_ARRAY, b.sets.data(), inst.resources);
  const int avail = vn_create_int_const_array(m, inst.avail.data(), inst.resources);
  std::vector<int> terms;
  for (int c = 0; c < n; ++c) {
    const auto k = static_cast<std::size_t>(c);
    const int find = vn_create_expression_2(m, VN_OPERATOR_FIND, family, constant(m, c));
    const int item = vn_create_expression_2(m, VN_OPERATOR_AT, batches, find);
    b.items.push_back(item);
    const int start = vn_create_expression_1(m, VN_OPERATOR_START, item);
    const int end = vn_create_expression_1(m, VN_OPERATOR_END, item);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, start, constant(m, inst.release[k])));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, item),
                                                constant(m, inst.duration[k])));
    if (inst.due[k] < kHorizon) vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, end, constant(m, inst.due[k])));
    if (inst.availability) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, start, vn_create_expression_2(m, VN_OPERATOR_AT, avail, find)));
    }
    terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, constant(m, inst.weight[k]), end));
  }
  if (inst.chain) {
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, b.batches[0]),
                                                vn_create_expression_1(m, VN_OPERATOR_START, b.batches[1])));
  }
  if (inst.optionalBatches) {
    for (int r = 0; r < inst.resources; ++r) {
      const auto k = static_cast<std::size_t>(r);
      const int used = vn_create_expression_2(m, VN_OPERATOR_GT, vn_create_expression_1(m, VN_OPERATOR_COUNT, b.sets[k]),
                                              constant(m, 0));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_PRESENCE, b.batches[k]),
                                                  used));
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, constant(m, inst.cost[k]),
                                             vn_create_expression_1(m, VN_OPERATOR_PRESENCE, b.batches[k])));
    }
  }
  b.objective = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(m, b.objective, VN_OBJECTIVE_MINIMIZE);
  return b;
}

class CouplingSolveTest : public ApiTest {
 protected:
  struct Outcome {
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
    std::int64_t objective = kNone;
    std::int64_t couplings = -1;
    std::string log;
  };

  Outcome solve(const Instance& inst) {
    Outcome out;
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    scheduling_solve::SchedulingOnly settings;
    settings.timeLimit = 5;
    settings.debugVariable = "COUPLING_DEBUG";
    scheduling_solve::setSchedulingOnly(m, out.log, settings);
    const Built b = buildModel(m, inst);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    VnSolution* solution = vn_best_solution(m);
    out.status = vn_solution_status(solution);
    // The statistics exist once a scheduling model was detected.
    if (out.log.find("Scheduling model detected") != std::string::npos) {
      out.couplings = vn_attrs_get_llong(vn_stats(m), "scheduling0.model.couplings");
    }
    if (out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL) {
      out.objective = vn_solution_int_value(solution, b.objective);
    }
    return out;
  }
};

// Three items on two resources, each item written at(A, find(F, c)) over
// the partition F of the two sets: the engine model holds one coupling and
// the translation lifts none of the item intervals, their attributes or
// the partition.
TEST_F(CouplingSolveTest, APartitionFamilyReachesTheEngineAsOneCoupling) {
  Instance inst;
  inst.release = {0, 3, 1};
  inst.duration = {4, 2, 3};
  inst.due = {kHorizon, kHorizon, 9};
  inst.weight = {1, 2, 1};
  inst.avail = {0, 2};
  inst.cost = {0, 0};
  inst.chain = true;
  const Outcome out = solve(inst);
  EXPECT_NE(out.log.find("Scheduling model detected"), std::string::npos) << out.log;
  EXPECT_EQ(out.couplings, 1) << out.log;
  for (const char* word : {"at_interval", "partition", "start[", "end[", "length["}) {
    for (std::size_t p = out.log.find("Lifting node"); p != std::string::npos; p = out.log.find("Lifting node", p + 1)) {
      const std::string line = out.log.substr(p, out.log.find('\n', p) - p);
      EXPECT_EQ(line.find(word), std::string::npos) << line;
    }
  }
  ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
  EXPECT_EQ(out.objective, enumerate(inst)) << out.log;
}

// Random models of 3 to 5 items: two resources with present or optional
// batches, or three resources whose first two may form a chain (two groups
// of resources then). Never a better objective than the enumerated optimum,
// that optimum whenever the engine proves its answer, no model with a
// solution proved infeasible, and no solution claimed for one without.
TEST_F(CouplingSolveTest, RandomModelsAgreeWithEnumeration) {
  struct Variant {
    int resources;
    bool optionalBatches;
  };
  std::mt19937 draw(90210u);
  int exact = 0;
  for (const Variant v : {Variant{2, false}, Variant{2, true}, Variant{3, false}}) {
    for (int run = 0; run < 12; ++run) {
      const Instance inst = randomInstance(draw, v.resources, v.optionalBatches);
      SCOPED_TRACE(inst.text());
      const std::int64_t best = enumerate(inst);
      const Outcome out = solve(inst);
      if (best == kNone) {
        EXPECT_NE(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
        EXPECT_NE(out.status, VN_SOLUTION_STATUS_FEASIBLE) << out.log;
        continue;
      }
      EXPECT_NE(out.status, VN_SOLUTION_STATUS_INCONSISTENT) << out.log;
      if (out.status == VN_SOLUTION_STATUS_OPTIMAL || out.status == VN_SOLUTION_STATUS_FEASIBLE) {
        EXPECT_GE(out.objective, best) << out.log;
      }
      if (out.status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(out.objective, best) << out.log;
      }
      // Present batches are coupled; the dates read per resource stay on
      // the items' membership copies, each tied to its set's membership, so
      // nothing is relaxed and the engine proves every optimum.
      if (!v.optionalBatches) {
        EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
        ++exact;
      }
    }
  }
  EXPECT_GE(exact, 6);
}

}  // namespace coupling_solve_test
}  // namespace vorlan::test
