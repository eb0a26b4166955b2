// The shared structures of the local-search tasks keep the detected flow.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/flow/FlowModels.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace flow_shared_structures_test {

using namespace testing_flow;

// x + y = 5 with x <= 10 open; minimise x + 2 y + 3 open.
KernelDag openedSum(bool withBoolean) {
  FlowModelBuilder b;
  const NodeIndex x = b.floatVar(0, 10);
  const NodeIndex y = b.floatVar(0, 10);
  b.sum({x, y}, 5, 5, true);
  // Without the boolean the linking constraint goes too, so the model is just x + y = 5 with
  // objective x + 2 y.
  if (!withBoolean) return b.build(b.scalarSum({x, y}, {1, 2}));
  const NodeIndex open = b.boolVar();
  // Ties x to the boolean: open = 0 forces x <= 0, open = 1 allows x up to 10.
  b.compare(kind::kDoubleLeq, x, b.product(open, 10, 0, 10));
  return b.build(b.scalarSum({x, y, open}, {1, 2, 3}));
}

TEST(FlowSharedStructuresTest, FlowIsKeptWhenEnabledAndTheModelHasABoolean) {
  struct Case {
    bool enabled;
    bool withBoolean;
    bool kept;
  };
  // Each refused case drops one condition from the accepted one, so a failure shows which
  // condition was ignored.
  for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
    SCOPED_TRACE(std::string(c.enabled ? "enabled" : "disabled") + (c.withBoolean ? ", a boolean" : ", no boolean"));
    BParameters parameters(nullptr);
    parameters.registerParameters();
    parameters.setBool("flowMovesEnabled", c.enabled);
    RulesNetworkParameters rulesParameters;
    StructureDetection detection;
    LsSharedStructures shared;
    KernelDag kernel = openedSum(c.withBoolean);
    buildSharedStructures(shared, kernel, parameters, rulesParameters, detection);
    // Has to be a fatal check, because the lines below dereference the flow.
    ASSERT_EQ(shared.flow() != nullptr, c.kept);
    if (!c.kept) continue;
    // The arcs are x and y. The single boolean carries the objective coefficient 3 of `open` and
    // controls arc 0 alone, since y has no link to it.
    EXPECT_EQ(shared.flow()->nbArcs(), 2u);
    EXPECT_EQ(shared.flow()->boolCost, (std::vector<double>{3}));
    EXPECT_EQ(shared.flow()->boolArcs, (std::vector<std::set<std::int32_t>>{{0}}));
  }
}

}  // namespace flow_shared_structures_test
}  // namespace vorlan
