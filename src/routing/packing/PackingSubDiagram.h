// The second stage of the packing diagrams: the step-3 diagram rebuilt with
// the loads that actually reach each node. The step-3 nodes hold canonical
// lower representatives of their partial bins; here every node instead gets,
// per capacity constraint, the largest load of a path from the root (the
// root's loads plus the weights taken on the path), and step-3 nodes that end
// up with equal loads and colours share one node. Arcs, labels and colours
// are the step-3 diagram's; arcs have capacity 1 and cost 0, and no terminal
// is set (the packing diagram closes the bins itself).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "diagrams/DecisionDiagram.h"
#include "routing/packing/PackingDynamicProgram.h"
#include "routing/packing/PackingModel.h"
#include "routing/packing/PackingStep3Diagram.h"

namespace vorlan {

// Passes the progress ticks of an inner packing diagram on to its owner: tick
// calls the function (std::bad_function_call when it is empty); the other
// notifications are ignored.
class PackingIntermediateCallback final : public VrpColElimCallback<PackingCompressedState, unsigned> {
public:
  explicit PackingIntermediateCallback(std::function<void()>&& function) : function_(std::move(function)) {
    function = nullptr;  // a moved-from std::function is only "valid but unspecified"
  }
  void tick() override { function_(); }
  void newBound(std::pair<double, double> /*bound*/) override {}
  void synchronize() override {}
  void incumbentFlow(std::optional<FlowSolution<PackingCompressedState, unsigned>>& /*solution*/) override {}

private:
  std::function<void()> function_;
};

class PackingSubDecisionDiagram final : public PackingCompressedDiagram {
public:
  // Model and item order are not owned and must outlive the diagram.
  PackingSubDecisionDiagram(const PackingModel& model, const PackingItemOrder& order);
  ~PackingSubDecisionDiagram() override;

  // Also stops the step-3 diagram, which may be compiling.
  void stop() override;
  // 1 completed; 2 stopped, here or in the step-3 diagram, or the step-3
  // diagram over its recursion limits. After a stop the nodes and arcs made
  // so far remain.
  int compile() override;

  // The embedded step-3 diagram, compiled by compile.
  const PackingStep3DecisionDiagram& step3() const { return step3_; }

private:
  void notifyListeners();

  const PackingModel* model_;
  const PackingItemOrder* order_;
  PackingStep3DecisionDiagram step3_;
  // By step-3 node id (the step-3 diagram never erases nodes): the largest
  // loads reaching the node, with its colours.
  std::vector<PackingCompressedState> maxLoads_;
  PackingIntermediateCallback forward_;
};

}  // namespace vorlan
