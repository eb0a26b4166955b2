// The common simplifiers as a host meets them through libvorlan.so: a
// required couple of inequalities becomes one equality, whose decisions the
// twin finder then merges in the same close.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace simplifiers_close_test {

class SimplifiersCloseTest : public PresolveTraceTest {
protected:
  // The text from the first occurrence of `from` to the first of `to` after
  // it (to the end when absent).
  std::string section(const std::string& from, const std::string& to) const {
    const std::size_t a = log_.find(from);
    if (a == std::string::npos) return {};
    const std::size_t b = log_.find(to, a + from.size());
    return log_.substr(a, b == std::string::npos ? std::string::npos : b - a);
  }
};

// x, y int in [0, 10] with x <= y, y >= x and x >= y; minimize x + 2y with
// x + y >= 7: the three comparisons give one equality, the twin finder
// merges x and y, and the solve still reads a value for each.
TEST_F(SimplifiersCloseTest, AnInequalityCoupleBecomesTwins) {
  OptimizerPtr o = optimizer(7);
  VnOptimizer* h = o.get();
  const int x = intDecision(h, 0, 10);
  const int y = intDecision(h, 0, 10);
  vn_add_constraint(h, vn_create_expression_2(h, VN_OPERATOR_LEQ, x, y));
  vn_add_constraint(h, vn_create_expression_2(h, VN_OPERATOR_GEQ, y, x));
  vn_add_constraint(h, vn_create_expression_2(h, VN_OPERATOR_GEQ, x, y));
  vn_add_constraint(h, vn_create_expression_2(h, VN_OPERATOR_GEQ, vn_create_expression_2(h, VN_OPERATOR_SUM, x, y),
                                              vn_create_int_constant(h, 7)));
  const int twiceY = vn_create_expression_2(h, VN_OPERATOR_PROD, vn_create_int_constant(h, 2), y);
  vn_add_objective(h, vn_create_expression_2(h, VN_OPERATOR_SUM, x, twiceY), VN_OBJECTIVE_MINIMIZE);
  vn_close(h);
  expectNoError();
  const std::string couple =
      section("--- Executing InequalityCoupleSimplifier ---", "--- Executing AtCollectionFamilySimplifier ---");
  ASSERT_FALSE(couple.empty()) << log_;
  const std::string twins = section("--- Executing TwinFinder ---", "--- Executing ");
  ASSERT_FALSE(twins.empty()) << log_;
  EXPECT_NE(twins.find("Found twin in "), std::string::npos) << twins;
  EXPECT_NE(twins.find(" eq[ true ]( #1 integer, #2 integer )"), std::string::npos) << twins;
  const std::string after = section("--- After preprocessing ---", "\n\n");
  ASSERT_FALSE(after.empty()) << log_;
  EXPECT_EQ(after.find(" leq "), std::string::npos) << after;
  EXPECT_EQ(after.find(" geq ("), std::string::npos) << after;
  vn_solve(h);
  expectNoError();
  VnSolution* best = vn_best_solution(h);
  const VnSolutionStatus status = vn_solution_status(best);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
  EXPECT_EQ(vn_solution_int_value(best, x), vn_solution_int_value(best, y));
  EXPECT_GE(vn_solution_int_value(best, x) + vn_solution_int_value(best, y), 7);
  expectNoError();
}

}  // namespace simplifiers_close_test
}  // namespace vorlan::test
