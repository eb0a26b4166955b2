#include "scheduling/search/SDecGraphBuilder.h"

#include <memory>

#include "scheduling/engine/SModel.h"
#include "scheduling/search/SDecGraph.h"

namespace vorlan::scheduling {

void SDecGraphBuilder::build(SModel&, SDecGraph& graph, const SDecGraphSwitches&) {
  // The final node holds the fix-soft decision and waits for every other node.
  graph.nodes.clear();
  graph.decisions.clear();
  auto fixSoft = std::make_unique<SFixSoftDec>();
  auto finalNode = std::make_unique<SDecNode>();
  fixSoft->node = finalNode.get();
  finalNode->decisions.push_back(fixSoft.get());
  finalNode->openCount = 1;
  graph.decisions.push_back(std::move(fixSoft));
  graph.nodes.push_back(std::move(finalNode));
}

}  // namespace vorlan::scheduling
