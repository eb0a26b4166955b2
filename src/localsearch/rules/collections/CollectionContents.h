// Read access to the contents of the collection decisions of a Dag: the
// committed content and the tentative content of the move under
// evaluation, as sets of 64-bit integer elements.
#pragma once

#include <cstdint>
#include <functional>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionContents {
public:
  virtual ~CollectionContents() = default;
  // Whether `element` belongs to the committed (tentative) content of
  // `collection`.
  virtual bool committedContains(NodeIndex collection, std::int64_t element) const = 0;
  virtual bool tentativeContains(NodeIndex collection, std::int64_t element) const = 0;
  // Calls `f` once per element of the tentative content of `collection`.
  virtual void forEachTentative(NodeIndex collection, const std::function<void(std::int64_t)>& f) const = 0;
};

}  // namespace vorlan
