#include "localsearch/KernelDagFromGraph.h"

#include <algorithm>
#include <utility>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"
#include "solver/BParameters.h"

namespace vorlan {

namespace {

constexpr std::uint8_t flagBit(PNodeFlag flag) noexcept { return static_cast<std::uint8_t>(flag); }

}  // namespace

KernelDagBuilder takeKernelColumns(PDag& graph, std::int32_t maxPriority) {
  PDag::ReleasedColumns columns = graph.releaseColumns();
  const auto n = static_cast<std::uint32_t>(columns.types.size());
  KernelDagBuilder builder;
  builder.failable.resize(n);
  for (NodeIndex i = 0; i < n; ++i) {
    const std::uint8_t flags = columns.flags[i];
    if (flags & flagBit(PNodeFlag::Failable)) builder.failable.set(i);
    if ((flags & flagBit(PNodeFlag::Tagged)) && nodeValueTypeOf(columns.types[i]) == NodeValueType::Scalar) {
      builder.formerDecisions.push_back(i);
    }
  }
  const auto levels = static_cast<std::uint32_t>(std::max<std::int32_t>(maxPriority, 0));
  builder.nbPriorities = std::min(levels, static_cast<std::uint32_t>(columns.objectives.size()));
  builder.kinds = std::move(columns.types);
  builder.valueTypes = std::move(columns.subValueTypes);
  builder.children = std::move(columns.operands);
  builder.coefficients = std::move(columns.coefficients);
  builder.constantValues = std::move(columns.values);
  builder.constraints = std::move(columns.constraints);
  builder.objectives = std::move(columns.objectives);
  builder.objectiveDirections = std::move(columns.objectiveDirections);
  builder.lowerBounds = std::move(columns.lower);
  builder.upperBounds = std::move(columns.upper);
  builder.changedBits = std::move(columns.restrictionMarks);
  builder.keepMarks = std::move(columns.keepMarks);
  return builder;
}

std::unique_ptr<KernelDag> buildKernelDag(PDag& graph, const BParameters& parameters) {
  return std::make_unique<KernelDag>(takeKernelColumns(graph, parameters.get(param::maxPriority)));
}

}  // namespace vorlan
