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
#include <memory>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"

namespace vorlan {

class BArray;
class BCollection;
class Dag;
struct EvaluationFrame;
struct ValueSlot;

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

  // --- Views of node values handed to external functions (defined in
  // ValueSourceViews.cpp). Each returns null when the value is undefined
  // or the node has no such view. Getter views read the node's storage at
  // every element query and copy nothing, so they must not outlive the
  // call they are made for; lazy views read it once, at their first query.

  // A set-valued node: a lazy collection; a list-valued node: a getter
  // collection; any other node: null.
  static std::unique_ptr<BCollection> makeCollectionView(const Dag& dag, NodeIndex node);
  static std::unique_ptr<BCollection> makeLazyCollection(const CollectionData<double>& view);
  static std::unique_ptr<BCollection> makeGetterCollection(const CollectionData<double>& view);
  // A getter array over the node's view: of doubles for a float node, of
  // integers otherwise.
  static std::unique_ptr<BArray> makeNumberArrayView(const Dag& dag, NodeIndex node);
  // The array view of an array-valued node of the Dag, by its kind.
  static std::unique_ptr<BArray> makeArrayView(const Dag& dag, NodeIndex node);
  // The same for a node read inside a compiled function: its value as the
  // frame sees it; `slot` is the node's frame slot when there is one.
  static std::unique_ptr<BArray> makeFrameArrayView(const EvaluationFrame& frame, NodeIndex node,
                                                    const ValueSlot* slot);
  // A lazy array holding the array view of each node of a view of node
  // identifiers (the Dag's, or the frame's when `frame` is given).
  static std::unique_ptr<BArray> makeArrayOfArraysView(const Dag& dag, const CollectionDataBase& view);
  static std::unique_ptr<BArray> makeFrameArrayOfArraysView(const EvaluationFrame& frame,
                                                            const CollectionDataBase& view);
  // A getter array of the intervals named by a view of node identifiers:
  // {start, end} when present, {0, -1} when absent. Inside a compiled
  // function (`frame` not null) each interval is read as the frame sees it.
  static std::unique_ptr<BArray> makeIntervalArrayView(const Dag& dag, const CollectionDataBase& view,
                                                       const EvaluationFrame* frame = nullptr);
  // A lazy array of arrays over a view of vectors: one integer (double)
  // array per vector, null for an undefined vector.
  static std::unique_ptr<BArray> makeVectorArrayView(const CollectionDataBase& view, bool integer);
};

}  // namespace vorlan
