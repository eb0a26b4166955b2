/*
 * Works out whether a constant array rises, falls or turns once, and where it turns. The
 * constructor goes through the category of constant arrays, feeds the values or runs of an array
 * to a ShapeWalk, stores the shape at the array's position in the category, and last of all points
 * the model at the new record. shapeOf leads back from a node to its position and stored shape.
 * Apart from the shapes, resolveIndexedArray descends nested arrays along an at node's leading
 * indices, combining tentative index values with committed array contents.
 */
#include "localsearch/moves/targeting/ConstArrayShapes.h"

#include <cmath>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace const_array_shapes_detail {

// Follows the strict moves of a sequence of elements: the first one's
// direction, how often the direction turned, where it last turned and
// which directions occurred.
class ShapeWalk {
public:
  // The element x, the last position holding the element before it.
  void step(double x, std::int64_t previousEnd) noexcept {
    // Leaves the state untouched, so the next defined element is compared with the last defined
    // one.
    if (std::isnan(x)) return;
    if (!started_) {
      started_ = true;
      last_ = x;
      return;
    }
    const int move = x > last_ ? 1 : x < last_ ? -1 : 0;
    last_ = x;
    if (move == 0) return;
    // The first strict move only fixes first_; a turn needs an earlier direction to differ from.
    // For 5, 3, 3, 8 the fall sets first_ to -1, the equal pair returns early, and 8 arrives with
    // previousEnd 2: one turn, at position 2.
    if (direction_ == 0) {
      first_ = move;
    } else if (move != direction_) {
      ++turns_;
      turn_ = previousEnd;
    }
    direction_ = move;
    rises_ = rises_ || move > 0;
    falls_ = falls_ || move < 0;
  }

  ConstArrayShape shape() const noexcept {
    ConstArrayShape s;
    s.nonDecreasing = rises_ && !falls_;
    s.nonIncreasing = falls_ && !rises_;
    // A turn implies both directions occurred, so a valley or peak excludes the two flags. After a
    // second turn neither line applies and the shape stays empty.
    if (turns_ == 1 && first_ < 0) s.valley = turn_;
    if (turns_ == 1 && first_ > 0) s.peak = turn_;
    return s;
  }

private:
  // Needed because last_ starts at 0, which is also a legitimate element.
  bool started_ = false;
  double last_ = 0;
  int direction_ = 0;
  int first_ = 0;
  int turns_ = 0;
  std::int64_t turn_ = -1;
  bool rises_ = false;
  bool falls_ = false;
};

}  // namespace const_array_shapes_detail

ConstArrayShape shapeOfValues(std::span<const double> values) noexcept {
  const_array_shapes_detail::ShapeWalk walk;
  for (std::size_t i = 0; i < values.size(); ++i) walk.step(values[i], static_cast<std::int64_t>(i) - 1);
  return walk.shape();
}

ConstArrayShape shapeOfRuns(std::span<const NodeCompactArrayStructure::Run> runs) noexcept {
  // Up to three entries (at most two runs and the closing entry) are too
  // few to steer an index by: such an array gets no shape.
  if (runs.size() <= 3) return {};
  const_array_shapes_detail::ShapeWalk walk;
  // The last entry only closes the array.
  for (std::size_t r = 0; r + 1 < runs.size(); ++r) walk.step(runs[r].value, runs[r].start - 1);
  return walk.shape();
}

ConstArrayShapes::ConstArrayShapes(KernelDag& kernel) : kernel_(&kernel) {
  const NodeCategory& arrays = kernel.category(KernelCategory::ConstArrays);
  // Default shapes first: an array that takes neither branch below keeps the empty one.
  shapes_.resize(arrays.count());
  for (std::uint32_t p = 0; p < arrays.count(); ++p) {
    const NodeIndex node = arrays.at(p);
    if (kernel.kind[node] == kind::kConstArray) {
      shapes_[p] = shapeOfValues(kernel.coefficientsOf(node));
    } else if (const auto* s = dynamic_cast<const NodeCompactArrayStructure*>(kernel.structure(node))) {
      shapes_[p] = shapeOfRuns(s->runs);
    }
  }
  kernel.constArrayShapes = this;
}

const ConstArrayShape* ConstArrayShapes::shapeOf(NodeIndex node) const noexcept {
  const NodeCategory& arrays = kernel_->category(KernelCategory::ConstArrays);
  if (node >= kernel_->nbNodes || !arrays.containsNode(node)) return nullptr;
  const std::uint32_t p = arrays.indexOf(node);
  return p < shapes_.size() ? &shapes_[p] : nullptr;
}

namespace const_array_shapes_detail {

// The committed node identifier at i of a view of node identifiers.
NodeIndex committedNodeAt(const CollectionDataBase* view, std::int64_t i) {
  for (;;) {
    if (view == nullptr || view->elementType() != CollectionElementType::NodeIds) raiseUnsupportedCvType();
    const auto& nodes = static_cast<const CollectionData<NodeId>&>(*view);
    switch (view->representation()) {
      case CollectionRepresentation::Alias:
        // An alias holds no elements, so the loop restarts on its target with the same i. A null
        // target means no node, whereas a null view passed in by the caller raises.
        view = *nodes.aliasFields().committedTarget;
        if (view == nullptr) return kNoIndexedArray;
        continue;
      case CollectionRepresentation::VectorPair: {
        const std::vector<NodeId>& read = *nodes.vectorPairFields().committed;
        return i >= 0 && static_cast<std::uint64_t>(i) < read.size() ? read[static_cast<std::size_t>(i)]
                                                                      : kNoIndexedArray;
      }
      case CollectionRepresentation::ConstArray: {
        const ConstArrayFields<NodeId>& a = nodes.constArrayFields();
        return i >= 0 && i < a.count ? a.first[i] : kNoIndexedArray;
      }
      default: raiseUnsupportedCvType();
    }
  }
}

}  // namespace const_array_shapes_detail

NodeIndex resolveIndexedArray(const Dag& dag, NodeIndex atNode) {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t count = kernel.nbChildren(atNode);
  NodeIndex b = kernel.child(atNode, 0);
  // Stops before the last child. With children array, i, j only i is followed; with a single index
  // the loop does not run and child 0 is returned.
  for (std::uint32_t j = 1; j + 1 < count; ++j) {
    const double x = dag.tValue(kernel.child(atNode, j));
    // Tested before the conversion to an integer, which could not carry NaN as a position.
    if (std::isnan(x)) return kNoIndexedArray;
    b = const_array_shapes_detail::committedNodeAt(collectionViewOf(dag, b), toInt64Saturated(x));
    if (b == kNoIndexedArray) return kNoIndexedArray;
  }
  return b;
}

}  // namespace vorlan
