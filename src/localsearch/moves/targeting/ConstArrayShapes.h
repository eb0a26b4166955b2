// The monotone shapes of a kernel model's constant arrays, and the array an
// "at" node designates with all its indices but the last.
//
// The decision finders of nodes that read a constant array through an
// integer index (the piecewise function, "at") steer that index by the
// array's shape: towards higher positions on a non-decreasing array when
// the value should rise, towards the peak of an array that rises then
// falls, and so on. The shapes are worked out once per model, by the move
// framework after the kernel model is built; the model then points at them
// (KernelDag::constArrayShapes) without owning them, and every evaluation
// context over the model reads them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"

namespace vorlan {

class Dag;

// The shape of one constant array. Walking its consecutive pairs and
// ignoring equal ones (and undefined elements):
// - nonDecreasing: some pair rises and none falls; nonIncreasing: the
//   reverse;
// - valley: when the first strict move is a fall and the array turns to
//   rising exactly once, the position of the element at the turn (the
//   last one of the lowest plateau); else -1;
// - peak: the same for an array that rises, then falls once.
// An array of equal elements has neither flag and no valley or peak.
struct ConstArrayShape {
  bool nonDecreasing = false;
  bool nonIncreasing = false;
  std::int64_t valley = -1;
  std::int64_t peak = -1;

  friend bool operator==(const ConstArrayShape&, const ConstArrayShape&) = default;
};

// The shape of the elements in order.
ConstArrayShape shapeOfValues(std::span<const double> values) noexcept;
// The shape of a compact array's runs (closed by the entry whose start is
// the length); a turn sits at the last position of its run. Three entries
// or fewer (two runs at most) give the empty shape.
ConstArrayShape shapeOfRuns(std::span<const NodeCompactArrayStructure::Run> runs) noexcept;

class ConstArrayShapes {
public:
  // Works out the shape of every node of the category of constant arrays
  // (const_array and compact_array nodes) of a finalised model, and points
  // the model at the new record. The record must outlive the contexts
  // built over the model while it points at it; a compact array without
  // a run table gets the empty shape.
  explicit ConstArrayShapes(KernelDag& kernel);
  ConstArrayShapes(const ConstArrayShapes&) = delete;
  ConstArrayShapes& operator=(const ConstArrayShapes&) = delete;

  // The shape of the array at `position` in the category.
  const ConstArrayShape& at(std::uint32_t position) const noexcept { return shapes_[position]; }
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(shapes_.size()); }
  // The shape of a constant-array node; null for any other node.
  const ConstArrayShape* shapeOf(NodeIndex node) const noexcept;

private:
  const KernelDag* kernel_;
  std::vector<ConstArrayShape> shapes_;
};

// The node designated by every index of the at node `atNode` but the last,
// walking from its child 0 with the indices' tentative values; kNoNode
// (all ones) when an index is undefined or out of range. Each level reads
// the committed node identifier at the position in the current node's
// view: VectorPair (its committed vector), ConstArray, or an Alias (its
// committed target, followed). Any other representation, or a node
// without a view of node identifiers, throws KernelError "This
// collection implementation does not support this cvtype.".
NodeIndex resolveIndexedArray(const Dag& dag, NodeIndex atNode);

inline constexpr NodeIndex kNoIndexedArray = ~NodeIndex{0};

}  // namespace vorlan
