#include "localsearch/collections/CollectionPackingChecker.h"

#include <cmath>
#include <cstdint>

#include "localsearch/collections/CollectionVarFixedFields.h"
#include "localsearch/collections/CollectionVarMoveStructure.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/NodeListVar.h"
#include "localsearch/kernel/NodeSetVar.h"
#include "localsearch/kernel/NodeStructures.h"

namespace vorlan {

void CollectionPackingChecker::reset(const CollectionVarMoveStructure& structure, NodeIndex collection) {
  const Dag& dag = structure.dag();
  const KernelDag& kernel = dag.kernel();
  const CollectionVarFixedFields& fixed = structure.fixedFields();
  if (kernel.isSet(collection)) {
    size_ = static_cast<std::uint64_t>(static_cast<const NodeSetVar&>(dag.handler(collection)).tentativeCount());
  } else {
    size_ = static_cast<const NodeListVar&>(dag.handler(collection)).tentativeLength();
  }
  capacity_ = fixed.valueCount(collection);
  const std::int32_t count = fixed.countNode(collection);
  if (count >= 0) {
    const double upper = std::floor(kernel.maxBound[static_cast<NodeIndex>(count)]);
    if (!(upper >= 0)) {
      capacity_ = 0;
    } else if (upper < static_cast<double>(capacity_)) {
      capacity_ = static_cast<std::uint64_t>(upper);
    }
  }
}

void CollectionPackingChecker::reset(const CollectionVarMoveStructure& structure, NodeIndex collection, int mode) {
  reset(structure, collection);
  if (mode == kStartEmpty) size_ = 0;
}

bool hasPackingConstraints(NodeIndex collection, const CollectionVarFixedFields& fields) noexcept {
  const auto* descriptor = dynamic_cast<const NodeCollectionStructure*>(fields.kernel().structure(collection));
  return descriptor != nullptr && descriptor->sizeLimited != 0;
}

}  // namespace vorlan
