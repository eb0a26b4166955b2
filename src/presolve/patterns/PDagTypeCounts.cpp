// Two passes over the nodes: the first finds the largest index of each
// table and the two maxima, the second fills the tables sized by the first.
#include "presolve/patterns/PDagTypeCounts.h"

#include <algorithm>
#include <limits>

#include "presolve/graph/PDag.h"

namespace vorlan {

PDagTypeCounts::PDagTypeCounts(const PDag& dag) {
  const std::uint32_t n = dag.nodeCount();
  if (n == 0) return;
  unsigned maxType = 0, maxValueType = 0, maxSub = 0, maxKey = 0;
  std::uint64_t maxParents = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const NodeKind type = dag.type(i);
    maxType = std::max<unsigned>(maxType, type);
    maxValueType = std::max<unsigned>(maxValueType, static_cast<unsigned>(nodeValueTypeOf(type)));
    maxSub = std::max<unsigned>(maxSub, dag.subValueType(i));
    maxKey = std::max<unsigned>(maxKey, typeKeyOf(type, dag.subValueType(i)));
    maxOperandCount = std::max(maxOperandCount, dag.operands(i).size());
    maxParents = std::max(maxParents, dag.parentCount(i));
  }
  maxParentCount =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(maxParents, std::numeric_limits<std::uint32_t>::max()));
  perType.assign(maxType + 1, 0);
  perValueType.assign(maxValueType + 1, 0);
  perSubValueType.assign(maxSub + 1, 0);
  perTypeKey.assign(maxKey + 1, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    const NodeKind type = dag.type(i);
    ++perType[type];
    ++perValueType[static_cast<unsigned>(nodeValueTypeOf(type))];
    ++perSubValueType[dag.subValueType(i)];
    ++perTypeKey[typeKeyOf(type, dag.subValueType(i))];
  }
}

}  // namespace vorlan
