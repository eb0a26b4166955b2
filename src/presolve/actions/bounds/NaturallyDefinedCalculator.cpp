/*
 * One pass in index order writes each node's marks: zero for function kinds and for nodes with a
 * free lambda argument, `restrictionFlags()` for the rest. The argument map is built once before
 * the loop, which writes nothing but marks.
 */
#include "presolve/actions/bounds/NaturallyDefinedCalculator.h"

#include <cstdint>

#include "core/RoundingModeGuard.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeArgumentMap.h"

namespace vorlan {

namespace {

bool isLambdaKind(NodeKind type) noexcept {
  return type == kind::kFunction || type == kind::kArrayFunction || type == kind::kIntervalFunction;
}

}  // namespace

void NaturallyDefinedCalculator::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  PDag& dag = *dag_;
  const PNodeArgumentMap arguments(dag);
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode node = dag.node(i);
    const PNodeArgumentMap::ArgumentSet* free = arguments.freeArguments(i);
    // A null set counts as no free arguments.
    const bool insideLambda = isLambdaKind(node.type()) || (free != nullptr && !free->empty());
    dag.setRestrictionMarks(i, insideLambda ? std::uint8_t{0} : node.restrictionFlags());
  }
}

}  // namespace vorlan
