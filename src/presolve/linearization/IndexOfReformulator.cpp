#include "presolve/linearization/IndexOfReformulator.h"

#include <cstdint>

#include "core/NumericHelpers.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

std::vector<PNode> IndexOfReformulator::run(PNode indexOf, IndexOfReformulation& source) {
  const PNode list = indexOf.operand(0);
  const auto id = static_cast<std::int32_t>(list.index);
  // NaN and the values at or below -2^63 come out negative, those at or
  // above 2^63 as the largest integer: neither names an element.
  const std::int64_t p = toInt64Saturated(indexOf.operand(1).value());
  const PNode result = p >= 0 && p < static_cast<std::int64_t>(source.nbElements(id))
                           ? source.indexOfNode(id, static_cast<std::int32_t>(p))
                           : dag().addIntConstant(-1);
  (void)replaceNode(indexOf, result, kReplaceMerge);
  return {indexOf};
}

}  // namespace vorlan
