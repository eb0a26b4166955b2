/*
 * Checks that a constant node writes its constant to its slot on init and rewrites the tentative
 * value on evaluation, with the sign of zero kept.
 */
#include "localsearch/kernel/scalar/NodeConstant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/KernelFixture.h"

namespace vorlan {
namespace node_constant_test {

using testing_kernel::makeKernel;

TEST(NodeConstantTest, ValueIsTheExtraWordAsADouble) {
  for (const double constant : {2.5, -0.0, 0.0, -7.0}) {
    SCOPED_TRACE(::testing::Message() << constant << (std::signbit(constant) ? " (negative)" : ""));
    const KernelDag k = makeKernel({{kind::kConstant, 2, constant, constant, {}, constant}});
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeConstant>(0);
    dag.values(0) = {99, 99};
    h.init(dag, 0);
    EXPECT_EQ(dag.value(0), constant);
    // EXPECT_EQ holds for -0.0 against 0.0, so only the sign bit tells whether the sign survived.
    EXPECT_EQ(std::signbit(dag.value(0)), std::signbit(constant));
    EXPECT_EQ(std::signbit(dag.tValue(0)), std::signbit(constant));
    dag.values(0).tValue = 1;
    h.evaluate(dag, 0);
    EXPECT_EQ(dag.tValue(0), constant);
    EXPECT_TRUE(h.isCorrectlyCommitted(dag, 0));
  }
}

}  // namespace
}  // namespace vorlan
