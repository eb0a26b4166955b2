// Accessors of the current value of a collection view.
//
// The current value is the tentative state where the representation keeps
// one. Moves, handlers and the API views read sizes, undefinedness,
// elements by position and all elements at once through these functions,
// without knowing the owner's class. Views of numbers are read with size,
// doubleAt and collectAll; views of node identifiers are measured with
// collectionSize and read with indexRange.
//
// Out-of-range positions give NaN, kIntUndefined or kNoNodeId, never an
// error. Every accessor except isUndefined requires an alias's tentative
// target to exist (callers test isUndefined first).
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/CollectionData.h"

namespace vorlan {

// Throws KernelError "This collection implementation does not support this
// cvtype."
[[noreturn]] void raiseUnsupportedCvType();

struct ValueSource {
  ValueSource() = delete;

  // The number of current elements (CollectionData::size).
  static std::int64_t size(const CollectionData<double>& view);
  // The current value is undefined (views of any element type).
  static bool isUndefined(const CollectionDataBase& view) noexcept;
  // The current element at i; NaN when there is none.
  static double doubleAt(const CollectionData<double>& view, std::uint32_t i) noexcept;
  // The current integer of a list at i: kIntUndefined outside [0, length).
  static std::int64_t intAt(const ListDecisionFields& list, std::int64_t i) noexcept;
  // intAt with the reserved codes mapped to NaN and the infinities.
  static double doubleAtInt(const ListDecisionFields& list, std::int64_t i) noexcept;
  // Appends every current element as a 64-bit integer.
  static void collectAll(const CollectionData<double>& view, std::vector<std::int64_t>& out);
  // The size of a view of node identifiers or vectors; raises for the
  // representations that hold neither.
  static std::int64_t collectionSize(const CollectionDataBase& view);
  // The node identifier at i of a view of node identifiers; kNoNodeId when
  // there is none; raises for the representations that hold none.
  static NodeId indexRange(const CollectionDataBase& view, std::int64_t i);
  // indexRange at a position given as a double: NaN gives kNoNodeId.
  static NodeId indexRangeAtDouble(const CollectionDataBase& view, double p);
};

}  // namespace vorlan
