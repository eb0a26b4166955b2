/*
 * Exercises the boolean decision handler on tiny kernels: its start value, its three move finders
 * and its check of a committed value. Each table row builds a fresh KernelDag and Dag, emplaces
 * the handler at the node under test, writes a committed/tentative pair straight into the dag and
 * then calls the handler. Rows share no state, so their order does not matter.
 */
#include "localsearch/kernel/scalar/NodeBooleanVar.h"

#include <gtest/gtest.h>

#include <limits>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/KernelFixture.h"

namespace vorlan {
namespace node_boolean_var_test {

using testing_kernel::makeKernel;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal bounds win over the loaded value: [1, 1] with 0 loaded starts at 1. With bounds [0, 1] the
// loaded value stays.
TEST(NodeBooleanVarTest, InitTakesTheFixedBoundOrKeepsTheLoadedValue) {
  struct Case {
    double lo, hi, loaded, expected;
  };
  const Case cases[] = {{1, 1, 0, 1}, {0, 0, 1, 0}, {0, 1, 1, 1}, {0, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.lo << ", " << c.hi << "] loaded " << c.loaded);
    const KernelDag k = makeKernel({{kind::kBoolean, 0, c.lo, c.hi}});
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeBooleanVar>(0);
    // The tentative 0.5 matches no expected value, so the tValue check fails unless init
    // overwrites it.
    dag.values(0) = {c.loaded, 0.5};
    h.init(dag, 0);
    EXPECT_EQ(dag.value(0), c.expected);
    EXPECT_EQ(dag.tValue(0), c.expected);
    h.evaluate(dag, 0);  // a decision's tentative value is its own
    EXPECT_EQ(dag.tValue(0), c.expected);
  }
}

// A NaN value may move either way, while a dirty node is turned down by all three finders.
TEST(NodeBooleanVarTest, FindersOfferTheDecisionWhenItCanMoveThatWay) {
  enum class Finder { Decreasing, Increasing, Changing };
  struct Case {
    Finder finder;
    double value;
    bool dirty;
    bool found;
  };
  const Case cases[] = {
      {Finder::Increasing, 1, false, false}, {Finder::Increasing, 0, false, true},
      {Finder::Increasing, 0, true, false},  {Finder::Increasing, kNaN, false, true},
      {Finder::Decreasing, 0, false, false}, {Finder::Decreasing, 1, false, true},
      {Finder::Decreasing, 1, true, false},  {Finder::Decreasing, kNaN, false, true},
      {Finder::Changing, 0, false, true},    {Finder::Changing, 1, false, true},
      {Finder::Changing, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "finder " << static_cast<int>(c.finder) << ", value " << c.value
                                      << (c.dirty ? ", dirty" : ""));
    const KernelDag k = makeKernel({{kind::kInteger, 1, 0, 1}, {kind::kBoolean, 0, 0, 1}});
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeBooleanVar>(1);
    dag.values(1) = {c.value, 1 - c.value};  // the finders read the committed value
    if (c.dirty) dag.markDirty(1);
    std::uint32_t state = 12345;
    // The kernel has nodes 0 and 1, so 77 shows whether a failing finder left the decision
    // untouched. The unchanged state shows that no random number was drawn.
    NodeIndex decision = 77;
    bool found = false;
    switch (c.finder) {
      case Finder::Decreasing: found = h.findDecreasingDecision(dag, state, decision, 1); break;
      case Finder::Increasing: found = h.findIncreasingDecision(dag, state, decision, 1); break;
      case Finder::Changing: found = h.findChangingDecision(dag, state, decision, 1); break;
    }
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(decision, c.found ? 1u : 77u);
    EXPECT_EQ(state, 12345u);
  }
}

// Being inside the bounds is not enough: 0.5 lies in [0, 1] and is rejected, and so is the pair
// 1/0, whose committed and tentative values differ.
TEST(NodeBooleanVarTest, CorrectlyCommittedNeedsABooleanWithinTheBounds) {
  struct Case {
    double lo, hi, value, tValue;
    bool correct;
  };
  const Case cases[] = {
      {0, 1, 1, 1, true},  {0, 1, 0, 0, true},     {0, 0, 1, 1, false},
      {0, 1, 2, 2, false}, {0, 1, 0.5, 0.5, false}, {0, 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.lo << ", " << c.hi << "] at " << c.value << "/" << c.tValue);
    const KernelDag k = makeKernel({{kind::kBoolean, 0, c.lo, c.hi}});
    Dag dag(k);
    Node& h = dag.emplaceHandler<NodeBooleanVar>(0);
    dag.values(0) = {c.value, c.tValue};
    EXPECT_EQ(h.isCorrectlyCommitted(dag, 0), c.correct);
  }
}

}  // namespace
}  // namespace vorlan
