// The temporal-network bounds as a host sees them through libvorlan.so: the
// objective bound of an interval model and the status of a contradictory
// one right after vn_close, with the network switched on and off, and the
// presolve trace of a model the network has nothing to say about.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace stn_bounds_test {

class StnBoundsTest : public ApiTest {
protected:
  OptimizerPtr optimizer(int preprocessingVerbosity, int stnBounds) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "preprocessingVerbosity", preprocessingVerbosity);
    vn_attrs_set_int(params, "stnBoundsEnabled", stnBounds);
    vn_set_log_writer(o.get(), appendToStringLog, &log_, 0);
    return o;
  }

  static int constant(VnOptimizer* o, int v) { return vn_create_int_constant(o, v); }

  // a, b intervals in [0, 100) of length at least 3, a before b (a < b);
  // minimize length(hull(a, b)).
  static void buildOrderedPair(VnOptimizer* o) {
    int intervals[2];
    for (int& x : intervals) {
      x = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, constant(o, 0), constant(o, 100));
      const int length = vn_create_expression_1(o, VN_OPERATOR_LENGTH, x);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, length, constant(o, 3)));
    }
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LT, intervals[0], intervals[1]));
    const int hull = vn_create_expression_2(o, VN_OPERATOR_HULL, intervals[0], intervals[1]);
    vn_add_objective(o, vn_create_expression_1(o, VN_OPERATOR_LENGTH, hull), VN_OBJECTIVE_MINIMIZE);
  }

  std::string log_;
};

// The hull spans both intervals one after the other: 3 + 3. Without the
// network only one interval's length bounds it.
TEST_F(StnBoundsTest, TheHullOfTwoOrderedIntervalsIsBoundedByTheSumOfTheirLengths) {
  struct Case {
    int stnBounds;
    std::int64_t bound;
  };
  for (const Case c : {Case{1, 6}, Case{0, 3}}) {
    log_.clear();
    OptimizerPtr o = optimizer(0, c.stnBounds);
    buildOrderedPair(o.get());
    vn_close(o.get());
    expectNoError();
    VnSolution* best = vn_best_solution(o.get());
    EXPECT_EQ(vn_solution_int_objective_bound(best, 0), c.bound) << "stnBoundsEnabled " << c.stnBounds;
    EXPECT_NE(vn_solution_status(best), VN_SOLUTION_STATUS_INCONSISTENT);
    expectNoError();
  }
}

// x < y and y <= x over [0, 10^9]: the network finds the positive cycle at
// once and the close reports the model inconsistent; the fix point alone
// would need 10^9 rounds and stops at its credit.
TEST_F(StnBoundsTest, ACycleOfOrderingsIsProvenInconsistentByTheNetwork) {
  for (const int stnBounds : {1, 0}) {
    OptimizerPtr o = optimizer(0, stnBounds);
    VnOptimizer* p = o.get();
    const int x = vn_create_expression_2(p, VN_OPERATOR_INT, constant(p, 0), constant(p, 1000000000));
    const int y = vn_create_expression_2(p, VN_OPERATOR_INT, constant(p, 0), constant(p, 1000000000));
    vn_add_constraint(p, vn_create_expression_2(p, VN_OPERATOR_LT, x, y));
    vn_add_constraint(p, vn_create_expression_2(p, VN_OPERATOR_LEQ, y, x));
    vn_add_objective(p, x, VN_OBJECTIVE_MINIMIZE);
    vn_close(p);
    expectNoError();
    EXPECT_EQ(vn_solution_status(vn_best_solution(p)) == VN_SOLUTION_STATUS_INCONSISTENT, stnBounds == 1)
        << "stnBoundsEnabled " << stnBounds;
    expectNoError();
  }
}

TEST_F(StnBoundsTest, AModelOfFloatDecisionsOnlyGivesTheNetworkNothingToStartFrom) {
  OptimizerPtr o = optimizer(4, 1);
  VnOptimizer* p = o.get();
  const int zero = vn_create_double_constant(p, 0);
  const int ten = vn_create_double_constant(p, 10);
  const int x = vn_create_expression_2(p, VN_OPERATOR_FLOAT, zero, ten);
  const int y = vn_create_expression_2(p, VN_OPERATOR_FLOAT, zero, ten);
  vn_add_constraint(p, vn_create_expression_2(p, VN_OPERATOR_LEQ, x, y));
  vn_add_objective(p, vn_create_expression_2(p, VN_OPERATOR_SUM, x, y), VN_OBJECTIVE_MINIMIZE);
  vn_close(p);
  expectNoError();
  EXPECT_NE(log_.find("<pp...> Fast detection for STN failed.\n"), std::string::npos) << log_;
  EXPECT_EQ(log_.find("Stn graph has "), std::string::npos) << log_;
}

}  // namespace
}  // namespace vorlan::test
