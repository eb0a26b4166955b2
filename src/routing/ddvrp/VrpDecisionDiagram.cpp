/*
 * Ties the routing dynamic program to the generic diagram compiler and refiner, which share it
 * through raw pointers while this class owns it. Integral flows go to the program to become
 * routes, and routes go back to it to become labels.
 */
#include "routing/ddvrp/VrpDecisionDiagram.h"

#include <stdexcept>
#include <utility>

namespace vorlan {

namespace vrp_decision_diagram {

VrpDynamicProgram* checked(const std::unique_ptr<VrpDynamicProgram>& program) {
  if (!program) throw std::invalid_argument("routing decision diagram: no dynamic program");
  return program.get();
}

}  // namespace vrp_decision_diagram

// Base is a virtual base and so is built first: its null check runs before the other bases take
// the pointer, and ownership moves last.
VrpDecisionDiagram::VrpDecisionDiagram(std::unique_ptr<VrpDynamicProgram> program)
    : Base(vrp_decision_diagram::checked(program)),
      Compiler(program.get(), program.get()),
      Refiner(program.get()),
      program_(std::move(program)) {}

VrpDecisionDiagram::~VrpDecisionDiagram() = default;

bool VrpDecisionDiagram::extractSolution(const FlowSolution<VrpState, VrpLabel>& flow, DiagramSolution& solution) {
  if (flow.fractional) return false;
  if (solution.size() < program_->model().nbTruckTypes()) solution.resize(program_->model().nbTruckTypes());
  return program_->pathsToRoutes(flow.paths, solution);
}

void VrpDecisionDiagram::solutionLabels(const std::vector<std::int32_t>& route, unsigned t,
                                        std::vector<VrpLabel>& labels) const {
  program_->routeLabels(route, t, labels);
}

}  // namespace vorlan
