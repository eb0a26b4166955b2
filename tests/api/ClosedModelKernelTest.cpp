// A model built through the checked operations the vn_* exports run, once
// closed, converted by the preprocessor and taken into the kernel model of
// the local search: its statistics and its nodes' values as a host of the
// kernel reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "api/CheckedOptimizers.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "solver/BSolver.h"
#include "vorlan/vorlan.h"

namespace vorlan {
namespace closed_model_kernel_test {

// Checks one small model all the way from the checked API to kernel evaluation. ApiModel builds
// and closes it and keeps the expression indices; the test converts the closed model to a graph,
// builds the kernel from that, and compares its statistics text. It then writes decision values
// into a Dag and evaluates twice, first from scratch and then after a move. Results are read back
// through the map from expression index to kernel node.
struct OptimizerDeleter {
  void operator()(BSolver* o) const { apiCheckedDeleteOptimizer(o); }
};

// x, y integers [0, 10], f float [0, 1]; s = x + y + 2, s <= 20;
// d = abs(x - y), d >= f; minimize s, maximize f.
struct ApiModel {
  ApiModel() : optimizer(apiCheckedCreateOptimizer()) {
    BSolver* o = optimizer.get();
    const std::int32_t zero = apiCheckedCreateIntConstant(o, 0);
    const std::int32_t ten = apiCheckedCreateIntConstant(o, 10);
    x = apiCheckedCreateExpression2(o, VN_OPERATOR_INT, zero, ten);
    y = apiCheckedCreateExpression2(o, VN_OPERATOR_INT, zero, ten);
    f = apiCheckedCreateExpression2(o, VN_OPERATOR_FLOAT, zero, apiCheckedCreateIntConstant(o, 1));
    s = apiCheckedCreateExpression3(o, VN_OPERATOR_SUM, x, y, apiCheckedCreateIntConstant(o, 2));
    leq = apiCheckedCreateExpression2(o, VN_OPERATOR_LEQ, s, apiCheckedCreateIntConstant(o, 20));
    // The difference x - y gets no field of its own, so the test sees it only through d and the
    // node counts.
    d = apiCheckedCreateExpression1(o, VN_OPERATOR_ABS, apiCheckedCreateExpression2(o, VN_OPERATOR_SUB, x, y));
    geq = apiCheckedCreateExpression2(o, VN_OPERATOR_GEQ, d, f);
    apiCheckedAddConstraint(o, leq);
    apiCheckedAddConstraint(o, geq);
    apiCheckedAddObjective(o, s, VN_OBJECTIVE_MINIMIZE);
    apiCheckedAddObjective(o, f, VN_OBJECTIVE_MAXIMIZE);
    // Closing comes last, once both constraints and both objectives are in place; the test asserts
    // the closed state before converting.
    apiCheckedClose(o);
  }

  // Owns the optimizer through the custom deleter; the indices below refer to expressions of this
  // optimizer.
  std::unique_ptr<BSolver, OptimizerDeleter> optimizer;
  std::int32_t x, y, f, s, leq, d, geq;
};

TEST(ClosedModelKernelTest, TheClosedModelBecomesAKernelModelWithValues) {
  ApiModel t;
  ASSERT_TRUE(apiCheckedIsClosed(t.optimizer.get()));
  testing_kernel::ConvertedModel converted(t.optimizer->model());
  const std::unique_ptr<KernelDag> kernel = buildKernelDag(converted.graph(), t.optimizer->parameters());
  std::ostringstream statistics;
  kernel->printStatistics(statistics);
  // The type counts add up to the nine nodes: three decisions, one constant and five operators.
  // Rank 3 is the longest chain: x, the difference, abs, then geq.
  EXPECT_EQ(statistics.str(),
            "Kernel dag statistics:\n"
            "  nodes = 9\n"
            "  variables = 3\n"
            "  constraints = 2\n"
            "  objectives = 2\n"
            "  maxRank = 3\n"
            "  nbOperands = 9\n"
            "  integer = 2\n"
            "  float = 1\n"
            "  abs = 1\n"
            "  constant = 1\n"
            "  leq = 1\n"
            "  scalar_sum = 1\n"
            "  sum = 1\n"
            "  double_geq = 1\n"
            "\n"
            "Nodes by priority: 9, 0, 0\n");

  // Kernel nodes are numbered apart from API expressions, so each lookup goes through nodeOf.
  const auto node = [&](std::int32_t e) { return converted.nodeOf[static_cast<std::uint32_t>(e)]; };
  Dag dag(*kernel);
  dag.values(node(t.x)).value = 7;
  dag.values(node(t.y)).value = 3;
  dag.values(node(t.f)).value = 0.5;
  // Only the three decisions were set by hand; this computes the rest, operands first. With 7, 3
  // and 0.5, s = 7 + 3 + 2 = 12 and d = 4, so both constraints hold.
  testing_kernel::initialiseInRankOrder(dag);
  EXPECT_EQ(dag.value(node(t.s)), 12.0);
  EXPECT_EQ(dag.value(node(t.leq)), 1.0);
  EXPECT_EQ(dag.value(node(t.d)), 4.0);
  EXPECT_EQ(dag.value(node(t.geq)), 1.0);
  // A move of every decision at once.
  dag.values(node(t.x)).tValue = 10;
  dag.values(node(t.y)).tValue = 10;
  dag.values(node(t.f)).tValue = 1;
  // The move was written to tValue and must be propagated before reading. Now s = 22 exceeds 20
  // and d = 0 is below f = 1, so both constraints evaluate to 0.
  testing_kernel::reevaluateInRankOrder(dag);
  EXPECT_EQ(dag.value(node(t.s)), 22.0);
  EXPECT_EQ(dag.value(node(t.leq)), 0.0);
  EXPECT_EQ(dag.value(node(t.d)), 0.0);
  EXPECT_EQ(dag.value(node(t.geq)), 0.0);
  // The description gives the bounds, not the value the move assigned.
  EXPECT_EQ(kernel->describeNode(node(t.x)), "integer [bounds: 0, 10]");
  EXPECT_EQ(kernel->describeNode(node(t.f)), "float [bounds: 0, 1]");
}

}  // namespace
}  // namespace vorlan
