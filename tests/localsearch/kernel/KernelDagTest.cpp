/*
 * Checks two queries on kernels built from literal rows: the text that describes a node, and the
 * membership test for former decisions. Each test builds its own kernel, so they share no state
 * and can run in any order.
 */
#include "localsearch/kernel/KernelDag.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "localsearch/kernel/KernelFixture.h"

namespace vorlan {
namespace {

using testing_kernel::makeKernel;

TEST(KernelDagTest, DescribeNodeNamesConstraintKindAndScalarBounds) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const KernelDag k = makeKernel({
      {kind::kInteger, 1, 0, 10},
      {kind::kLeq, 0, 1, 1, {0}, 0, false, true},
      {kind::kList, 1, 0, 0},
      {kind::kFloat, 2, -kInf, 0.125},
      {kind::kScalarSum, 2, 1e-7, 1234567},
  });
  EXPECT_EQ(k.describeNode(0), "integer [bounds: 0, 10]");
  EXPECT_EQ(k.describeNode(1), "Constraint:leq [bounds: 1, 1]");
  EXPECT_EQ(k.describeNode(2), "list");
  EXPECT_EQ(k.describeNode(3), "float [bounds: -inf, 0.125]");
  // Bounds print with six significant digits, so 1234567 becomes 1.23457e+06 and the text does not
  // give back the exact bound.
  EXPECT_EQ(k.describeNode(4), "scalar_sum [bounds: 1e-07, 1.23457e+06]");
}

TEST(KernelDagTest, FormerDecisionsAreIndexedForMembership) {
  // The indices 2 and 0 are passed out of order, so membership must not rely on a sorted list.
  const KernelDag k = makeKernel({{kind::kFloat, 2, 0, 1}, {kind::kFloat, 2, 0, 1}, {kind::kInteger, 1, 0, 1}}, {2, 0});
  EXPECT_TRUE(k.isFormerDecision(0));
  EXPECT_FALSE(k.isFormerDecision(1));
  EXPECT_TRUE(k.isFormerDecision(2));
}

}  // namespace
}  // namespace vorlan
