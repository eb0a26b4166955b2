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
  // Start modes of reset: counting nothing, or the collection's current
  // content.
  static constexpr int kStartEmpty = 0;
  static constexpr int kStartFromContent = 2;

  // Starts from the collection's tentative size.
  void reset(const CollectionVarMoveStructure& structure, NodeIndex collection);
  // The same with a start mode: kStartEmpty counts nothing (for a content
  // built from scratch), any other mode the tentative size.
  void reset(const CollectionVarMoveStructure& structure, NodeIndex collection, int mode);
  bool canAdd(std::uint32_t /*value*/) const noexcept { return size_ < capacity_; }
  bool canAddAll(std::span<const std::uint32_t> values) const noexcept {
    return size_ + values.size() <= capacity_;
  }
  void add(std::uint32_t /*value*/) noexcept { ++size_; }
  // Uncounts a value counted before.
  void remove(std::uint32_t /*value*/) noexcept { --size_; }
  // Whether the counted content already breaks a limit.
  bool isViolated() const noexcept { return size_ > capacity_; }
  // Whether this collection can absorb the other one (counted by `other`,
  // holding `values`): both counts together stay within this capacity.
  bool canMerge(const CollectionPackingChecker& other, std::span<const std::uint32_t> /*values*/) const noexcept {
    return size_ + other.size_ <= capacity_;
  }
  // Takes in the other collection's count.
  void merge(const CollectionPackingChecker& other, std::span<const std::uint32_t> /*values*/) noexcept {
    size_ += other.size_;
  }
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
