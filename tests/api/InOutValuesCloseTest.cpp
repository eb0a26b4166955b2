// The in/out value finder as a host meets it through libvorlan.so: a close
// turns constraints that test every element of a set against a constant
// table into values surely out or in, which bound a count objective.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace in_out_values_close_test {

class InOutValuesCloseTest : public ApiTest {
protected:
  OptimizerPtr optimizer(bool finderEnabled) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "preprocessingVerbosity", 2);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "inOutValueFinderEnabled", finderEnabled ? 1 : 0);
    vn_set_log_writer(o.get(), appendToStringLog, &log_, 0);
    return o;
  }

  // A set over 0 .. n - 1.
  static int set(VnOptimizer* o, int n) { return vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, n)); }

  // op(s, x => c[x]).
  static int overTable(VnOptimizer* o, VnOperator op, int s, const std::vector<std::int64_t>& c) {
    const int table = vn_create_int_const_array(o, c.data(), static_cast<int>(c.size()));
    const int x = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int lambda =
        vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, x, vn_create_expression_2(o, VN_OPERATOR_AT, table, x));
    return vn_create_expression_2(o, op, s, lambda);
  }

  // Closes with "maximize count(s)" and returns the objective bound.
  std::int64_t closeAndBoundCount(VnOptimizer* o, int s) {
    vn_add_objective(o, vn_create_expression_1(o, VN_OPERATOR_COUNT, s), VN_OBJECTIVE_MAXIMIZE);
    vn_close(o);
    expectNoError();
    return vn_solution_int_objective_bound(vn_best_solution(o), 0);
  }

  bool logged(const std::string& line) const { return log_.find(line) != std::string::npos; }

  std::string log_;
};

// and(s, x => c[x]) with c = [1, 0, 1, 1, 0]: values 1 and 4 are out, so
// s holds at most 3 values, and the constraint goes; without the finder
// nothing says so.
TEST_F(InOutValuesCloseTest, ATableFilterBoundsTheCount) {
  struct Case {
    bool enabled;
    std::int64_t bound;
  };
  for (const Case c : {Case{true, 3}, Case{false, 5}}) {
    log_.clear();
    OptimizerPtr o = optimizer(c.enabled);
    const int s = set(o.get(), 5);
    vn_add_constraint(o.get(), overTable(o.get(), VN_OPERATOR_AND, s, {1, 0, 1, 1, 0}));
    EXPECT_EQ(closeAndBoundCount(o.get(), s), c.bound) << "finder enabled: " << c.enabled << "\n" << log_;
    const std::size_t after = log_.find("--- After preprocessing ---");
    ASSERT_NE(after, std::string::npos) << log_;
    EXPECT_EQ(log_.find("fun_and = 1", after) == std::string::npos, c.enabled) << "the constraint goes\n" << log_;
    EXPECT_EQ(logged("--- Executing InOutValueFinder ---"), c.enabled) << log_;
    EXPECT_FALSE(logged("InOutValueFinder: not available")) << log_;
  }
}

// sum(s, x => c[x]) <= 5 with c = [4, 3, 7, 1]: value 2 is out (count at
// most 3) and the constraint stays, since 4 + 3 + 1 exceeds 5.
TEST_F(InOutValuesCloseTest, ASumBoundExcludesTheHeavyValue) {
  OptimizerPtr o = optimizer(true);
  const int s = set(o.get(), 4);
  const int sum = overTable(o.get(), VN_OPERATOR_SUM, s, {4, 3, 7, 1});
  vn_add_constraint(o.get(), vn_create_expression_2(o.get(), VN_OPERATOR_LEQ, sum, vn_create_int_constant(o.get(), 5)));
  EXPECT_EQ(closeAndBoundCount(o.get(), s), 3) << log_;
}

}  // namespace in_out_values_close_test
}  // namespace vorlan::test
