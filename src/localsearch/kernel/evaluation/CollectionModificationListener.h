// Observer of the elements added to or removed from the list and set
// decisions of an evaluation context. Elements travel as 64-bit integers
// (the stored double truncated toward zero). Held, not owned, by the
// context.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionModificationListener {
public:
  virtual ~CollectionModificationListener() = default;
  virtual void elementAdded(NodeIndex decision, std::int64_t element) = 0;
  virtual void elementRemoved(NodeIndex decision, std::int64_t element) = 0;
};

}  // namespace vorlan
