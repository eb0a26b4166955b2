// Whether values can still be added to one collection decision (a set or a
// list) while a caller builds or edits its content. The checker mirrors what
// its caller says it adds; it never changes the solution.
//
// The limits checked are the collection's size bounds: at most the upper
// bound of its count node and at most its value count. Packing weights,
// type limits and overlap windows are not detected by this engine, so no
// weight, type or window limit is checked, and the checker does not look at
// fixed values either (callers test exclusions themselves).
#pragma once

#include <cstdint>
#include <span>

#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;

class CollectionPackingChecker {
public:
  // Starts from the collection's tentative size.
  void reset(const CollectionVarMoveStructure& structure, NodeIndex collection);
  bool canAddAll(std::span<const std::uint32_t> values) const noexcept {
    return size_ + values.size() <= capacity_;
  }
  void add(std::uint32_t /*value*/) noexcept { ++size_; }
  bool isFull() const noexcept { return size_ >= capacity_; }

  std::uint64_t size() const noexcept { return size_; }
  std::uint64_t capacity() const noexcept { return capacity_; }

private:
  std::uint64_t size_ = 0;
  std::uint64_t capacity_ = 0;
};

// Whether a checker of the collection would have a limit of its own to
// check beyond the value count: the collection's descriptor marks its size
// as limited. (Weight, type and window limits are not detected.)
bool hasPackingConstraints(NodeIndex collection, const CollectionVarFixedFields& fields) noexcept;

}  // namespace vorlan
