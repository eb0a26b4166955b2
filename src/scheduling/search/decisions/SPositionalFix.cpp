// Release and fix of the positional network: what a fragment frees, and the
// kept part posted into the precedence network and the decision graph.
#include <cstdint>
#include <memory>

#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan::scheduling {

namespace positional_fix {

// The point a positional arc leaves or enters.
SPrecNetNode* sourcePoint(const SPosNode& node, const SPosArc& arc) {
  return (arc.flags & SPosArc::kSourceAtStart) != 0 ? node.startSide() : node.endSide();
}
SPrecNetNode* targetPoint(const SPosArc& arc) {
  return (arc.flags & SPosArc::kTargetAtEnd) != 0 ? arc.target->endSide() : arc.target->startSide();
}
SDecNode* sourceDecision(const SPosNode& node, const SPosArc& arc) {
  return (arc.flags & SPosArc::kSourceAtStart) != 0 ? node.startDecision() : node.endDecision();
}
SDecNode* targetDecision(const SPosArc& arc) {
  return (arc.flags & SPosArc::kTargetAtEnd) != 0 ? arc.target->endDecision() : arc.target->startDecision();
}

}  // namespace positional_fix

void SPosNetwork::release(SPosNodeIntervalVar& node) {
  // Group constraints would spread the release to their masters and
  // members here; groupsByInterval is empty without them.
  const auto found = memberships.find(&node);
  if (found == memberships.end()) return;
  for (SPosNodeSynchro* synchro : found->second) --synchro->count;
}

void SPosNetwork::fix() {
  for (const auto& node : intervalNodes) {
    if (node->released == 0) node->applyPresence();
  }

  SPrecNet* net = model->precNet;
  if (net != nullptr) {
    const auto giveEmptyNode = [net](SPosNode& node) {
      auto point = std::make_unique<SPrecNetEmptyNode>(kSMinusInf, kSPlusInf);
      SPrecNetEmptyNode* raw = point.get();
      net->nodes.push_back(std::move(point));
      net->network.addNode(raw);
      node.emptyNode = raw;
    };
    for (const auto& node : intervalNodes) {
      if (node->needsEmptyNode()) giveEmptyNode(*node);
    }
    for (const auto& synchro : synchros) giveEmptyNode(*synchro);

    // An arc that touches a free interval, or a synchro all of whose
    // members are free, keeps only the order: its delay belonged to the
    // incumbent's placement of the freed intervals.
    const auto postArcs = [net](const SPosNode& node) {
      for (const SPosArc& arc : node.arcs) {
        const std::int64_t d = node.isReleased() || arc.target->isReleased() ? 0 : arc.delay;
        std::unique_ptr<SPrecNetArc> made;
        if (d == 0) {
          made = std::make_unique<SPrecNetPosArc>();
        } else {
          made = std::make_unique<SPrecNetPosCstArc>(d);
        }
        SPrecNetArc* raw = net->adoptArc(std::move(made));
        const std::uint32_t index = net->network.addArc(positional_fix::sourcePoint(node, arc)->index(),
                                                        positional_fix::targetPoint(arc)->index(), raw);
        if (net->active != 0) raw->attach();
        // Its ends seed the network's next incremental propagation.
        net->network.noteArcChanged(index);
      }
    };
    for (const auto& node : intervalNodes) postArcs(*node);
    for (const auto& synchro : synchros) postArcs(*synchro);
  }

  SDecGraph* graph = model->decGraph;
  if (graph == nullptr) return;
  for (const auto& node : intervalNodes) {
    if (node->needsEmptyNode()) node->decisionNode = graph->addNode();
  }
  for (const auto& synchro : synchros) synchro->decisionNode = graph->addNode();
  const auto postEdges = [graph](const SPosNode& node) {
    for (const SPosArc& arc : node.arcs) {
      SDecNode* from = positional_fix::sourceDecision(node, arc);
      SDecNode* to = positional_fix::targetDecision(arc);
      if (from != nullptr && to != nullptr) graph->addEdge(from, to);
    }
  };
  for (const auto& node : intervalNodes) postEdges(*node);
  for (const auto& synchro : synchros) postEdges(*synchro);
}

}  // namespace vorlan::scheduling
