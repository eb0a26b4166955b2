// Job-shops proven optimal through the C interface by the complete-search
// task of the scheduling engine: with "schedulingCompleteSearch" 3 the third
// task runs the nogood search, whose exhausted search space proves the best
// schedule optimal. The solve then reports the optimal status with a bound
// equal to the objective, and that objective is the exact optimum found by
// enumerating the machine orders.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace jobshop_proof_test {

namespace js = jobshop_models;

void appendToProofLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

struct ProofOutcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t makespan = -1;
  std::int64_t bound = -1;
  std::vector<std::string> failures;
  // The solve's log, shown when a check fails.
  std::string log;
};

class JobShopProofTest : public ApiTest {
protected:
  // The scheduling engine alone with three tasks, the third one running the
  // complete search; the time limit only guards against a search that never
  // ends.
  ProofOutcome prove(const js::Instance& instance, js::Formulation formulation, int timeLimit) {
    ProofOutcome out;
    OptimizerPtr o = createOptimizer();
    vn_set_log_writer(o.get(), appendToProofLog, &out.log, 0);
    VnAttributes* params = vn_params(o.get());
    js::useSchedulingEngineOnly(params, timeLimit);
    vn_attrs_set_int(params, "nbThreads", 3);
    vn_attrs_set_int(params, "schedulingCompleteSearch", 3);
    const js::Built built = js::build(o.get(), instance, formulation);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    out.status = vn_solution_status(solution);
    out.bound = vn_solution_int_objective_bound(solution, 0);
    if (out.status != VN_SOLUTION_STATUS_FEASIBLE && out.status != VN_SOLUTION_STATUS_OPTIMAL) return out;
    out.makespan = vn_solution_int_value(solution, built.objective);
    out.failures = js::checkSchedule(instance, js::read(solution, built), out.makespan);
    return out;
  }
};

TEST_F(JobShopProofTest, RandomJobShopsAreProvenAtTheirExactOptimum) {
  struct Case {
    std::uint32_t seed;
    int jobs;
    int machines;
  };
  const Case cases[] = {{5, 4, 4}, {17, 4, 4}, {29, 4, 4}, {43, 4, 4}, {61, 5, 4}, {73, 5, 5}};
  for (const Case& c : cases) {
    const js::Instance instance = js::randomInstance(c.seed, c.jobs, c.machines, 9);
    const std::int64_t optimum = js::exactMakespan(instance);
    for (const js::Formulation f : {js::Formulation::Lists, js::Formulation::Pairs}) {
      const ProofOutcome out = prove(instance, f, 20);
      const std::string text = js::toString(instance) + "formulation " + js::toString(f) + ", status " +
                               std::to_string(out.status) + ", makespan " + std::to_string(out.makespan) +
                               ", bound " + std::to_string(out.bound) + "\n" + out.log;
      EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << text;
      EXPECT_EQ(out.makespan, optimum) << text;
      EXPECT_EQ(out.bound, out.makespan) << text;
      EXPECT_TRUE(out.failures.empty()) << text;
    }
  }
}

// ft06 (the list formulation, one disjunctive constraint per machine): the
// proof of 55 takes the complete search some seconds; the limit is generous.
TEST_F(JobShopProofTest, Ft06IsProvenAt55) {
  const js::Instance ft06 = js::parseOrLibrary(js::kFt06, "ft06");
  const ProofOutcome out = prove(ft06, js::Formulation::Lists, 60);
  EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
  EXPECT_EQ(out.makespan, 55) << out.log;
  EXPECT_EQ(out.bound, 55) << out.log;
  EXPECT_TRUE(out.failures.empty()) << out.log;
}

}  // namespace jobshop_proof_test
}  // namespace vorlan::test
