/*
 * Exercises the NodeValueVariable handler on kernels of one or two nodes. Each test builds a
 * KernelDag, a Dag over it and the handler for one node, and three of them write the node's value
 * pair by hand before calling the handler. The first half of that pair is what value() reads, the
 * second what tValue() reads.
 */
#include "localsearch/kernel/scalar/NodeValueVariable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/KernelFixture.h"

namespace vorlan {
namespace node_value_variable_test {

using testing_kernel::makeKernel;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NodeValueVariableTest, InitClampsTheLoadedValueIntoTheBounds) {
  struct Case {
    double loaded, expected;
  };
  // With the bounds [2, 5], 7 is cut to 5, 1 is raised to 2, 3 stays, and NaN passes through the
  // clamp.
  const Case cases[] = {{7, 5}, {1, 2}, {3, 3}, {kNaN, kNaN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "loaded " << c.loaded);
    const KernelDag k = makeKernel({{kind::kInteger, 1, 2, 5}});
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeValueVariable>(0);
    // The tentative half is 0, so the checks below also show that init writes both halves.
    dag.values(0) = {c.loaded, 0};
    h.init(dag, 0);
    // NaN is unequal to itself, so EXPECT_EQ would fail on that case.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(dag.value(0)) && std::isnan(dag.tValue(0)));
    } else {
      EXPECT_EQ(dag.value(0), c.expected);
      EXPECT_EQ(dag.tValue(0), c.expected);
    }
  }
}

TEST(NodeValueVariableTest, EvaluateKeepsTheValueAMoveSet) {
  const KernelDag k = makeKernel({{kind::kFloat, 2, 0, 1}});
  Dag dag(k);
  Node& h = dag.emplaceHandler<NodeValueVariable>(0);
  dag.values(0) = {0.25, -0.0};
  h.evaluate(dag, 0);
  // -0.0 == 0.0 holds, so only the signbit check shows that the tentative -0.0 survived and 0.25
  // was not copied over it.
  EXPECT_EQ(dag.tValue(0), 0.0);
  EXPECT_TRUE(std::signbit(dag.tValue(0)));
}

TEST(NodeValueVariableTest, AcceptsAnyChildrenRow) {
  const KernelDag k = makeKernel({{kind::kInteger, 1, 0, 1}, {kind::kFloat, 2, 0, 1, {0}}});
  Dag dag(k);
  EXPECT_NO_THROW(dag.emplaceHandler<NodeValueVariable>(1).checkChildren(dag, 1));
}

TEST(NodeValueVariableTest, CorrectlyCommittedAllowsTheBoundTolerance) {
  struct Case {
    double value;
    bool correct;
  };
  // A value 1e-7 outside [2, 5] passes and one 0.1 outside fails, on both sides.
  const Case cases[] = {{5 + 1e-7, true}, {5.1, false}, {2 - 1e-7, true}, {1.9, false}, {3.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "value " << c.value);
    const KernelDag k = makeKernel({{kind::kFloat, 2, 2, 5}});
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeValueVariable>(0);
    dag.values(0) = {c.value, c.value};
    EXPECT_EQ(h.isCorrectlyCommitted(dag, 0), c.correct);
  }
}

}  // namespace
}  // namespace vorlan
