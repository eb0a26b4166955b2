// The relaxed decision diagram of a routing model: compiled top down from
// the routing dynamic program, refined along the conflicting paths of each
// flow, its integral flows read back as routes. It owns its program.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "diagrams/DecisionDiagramCompiler.h"
#include "diagrams/DecisionDiagramRefiner.h"
#include "routing/ddvrp/VrpDynamicProgram.h"

namespace vorlan {

class VrpDecisionDiagram final
    : public DecisionDiagramCompiler<VrpState, VrpStateHash, VrpStateEqual, VrpLabel>,
      public DecisionDiagramRefiner<VrpState, VrpStateHash, VrpStateEqual, VrpLabel, VrpConflictType> {
public:
  using Base = DecisionDiagramBase<VrpState, VrpStateHash, VrpStateEqual, VrpLabel>;
  using Compiler = DecisionDiagramCompiler<VrpState, VrpStateHash, VrpStateEqual, VrpLabel>;
  using Refiner = DecisionDiagramRefiner<VrpState, VrpStateHash, VrpStateEqual, VrpLabel, VrpConflictType>;

  // Takes over the program (not null), which creates the diagram's flow
  // constraints here.
  explicit VrpDecisionDiagram(std::unique_ptr<VrpDynamicProgram> program);
  ~VrpDecisionDiagram() override;

  // The routes of an integral flow, one list per truck type; false for a
  // fractional flow or one whose paths do not form a set of routes that
  // covers the customers once (VrpDynamicProgram::pathsToRoutes).
  bool extractSolution(const FlowSolution<VrpState, VrpLabel>& flow, DiagramSolution& solution) override;
  // The labels of a route of truck type t.
  void solutionLabels(const std::vector<std::int32_t>& route, unsigned t, std::vector<VrpLabel>& labels) const override;

  const VrpDynamicProgram& program() const { return *program_; }

private:
  std::unique_ptr<VrpDynamicProgram> program_;
};

}  // namespace vorlan
