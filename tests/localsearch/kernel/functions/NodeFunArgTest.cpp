/*
 * Checks that init and evaluate leave a function argument's value pair alone. Committed 3 and
 * tentative 4 differ on purpose and are written before init, so a handler copying one over the
 * other would be noticed.
 */
#include "localsearch/kernel/functions/NodeFunArg.h"

#include <gtest/gtest.h>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/KernelFixture.h"

namespace vorlan {
namespace node_fun_arg_test {

using testing_kernel::makeKernel;

TEST(NodeFunArgTest, TheBoundValuePairIsLeftAsTheBinderWroteIt) {
  const KernelDag k = makeKernel({{kind::kFunArg, 2, 0, 1}});
  Dag dag(k);
  Node& h = dag.emplaceHandler<NodeFunArg>(0);
  dag.values(0) = {3, 4};
  h.init(dag, 0);
  EXPECT_EQ(dag.value(0), 3);
  EXPECT_EQ(dag.tValue(0), 4);
  h.evaluate(dag, 0);
  EXPECT_EQ(dag.tValue(0), 4);
  // Nothing to recompute from, so the pair is always consistent.
  EXPECT_TRUE(h.isCorrectlyCommitted(dag, 0));
}

}  // namespace
}  // namespace vorlan
