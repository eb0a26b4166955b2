// The node remover as a host sees it through libvorlan.so: it announces
// itself in the presolve trace of vn_close, twice in the common list's one
// pass, and the graph after the common list is smaller than before on a
// model whose close leaves nodes that nothing needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace dead_node_removal_close_test {

class DeadNodeRemovalCloseTest : public PresolveTraceTest {
protected:
  // Closes, with the given switch of the node remover, the model x, y int
  // in [0, 10]; x + y >= 15; x <= 20; minimise x; with an integer decision
  // z that nothing reads. After the bounds are propagated, x <= 20 and its
  // constant say nothing, and z neither. Returns the trace lines of the
  // common list.
  std::vector<std::string> close(int nodeRemoverEnabled) {
    OptimizerPtr o = optimizer(2);
    VnOptimizer* opt = o.get();
    vn_attrs_set_int(vn_params(opt), "nodeRemoverEnabled", nodeRemoverEnabled);
    const int x = intDecision(opt, 0, 10);
    const int y = intDecision(opt, 0, 10);
    intDecision(opt, 0, 10);
    const int sum = vn_create_expression_2(opt, VN_OPERATOR_SUM, x, y);
    vn_add_constraint(opt, vn_create_expression_2(opt, VN_OPERATOR_GEQ, sum, vn_create_int_constant(opt, 15)));
    vn_add_constraint(opt, vn_create_expression_2(opt, VN_OPERATOR_LEQ, x, vn_create_int_constant(opt, 20)));
    vn_add_objective(opt, x, VN_OBJECTIVE_MINIMIZE);
    vn_close(opt);
    expectNoError();
    EXPECT_EQ(vn_solution_int_objective_bound(vn_best_solution(opt), 0), 5);
    vn_solve(opt);
    expectNoError();
    EXPECT_EQ(vn_solution_int_value(vn_best_solution(opt), x), 5) << log_;
    return presolveLines(commonPreprocessingLog(log_));
  }
};

TEST_F(DeadNodeRemovalCloseTest, TheRemoverAnnouncesItselfAndShrinksTheGraph) {
  const std::vector<std::string> lines = close(1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "--- Executing NodeRemover ---"), 2) << log_;
  const long before = nodesAfter(lines, "--- Before preprocessing ---");
  ASSERT_GT(before, 0) << log_;
  EXPECT_LT(nodesAfter(lines, "--- After preprocessing ---"), before) << log_;
}

TEST_F(DeadNodeRemovalCloseTest, WithoutTheRemoverTheGraphKeepsItsNodes) {
  const std::vector<std::string> lines = close(0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "--- Executing NodeRemover ---"), 0) << log_;
  const long before = nodesAfter(lines, "--- Before preprocessing ---");
  ASSERT_GT(before, 0) << log_;
  EXPECT_EQ(nodesAfter(lines, "--- After preprocessing ---"), before) << log_;
}

}  // namespace dead_node_removal_close_test
}  // namespace vorlan::test
