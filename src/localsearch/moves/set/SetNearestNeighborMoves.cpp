/*
 * Exchanges clusters of close values between two linked sets. apply draws the sets b and d and the
 * coordinate arrays they share, then neighbours turns the members of each set into points, builds
 * the tree and reads back the values nearest a random member. closeOverGroups and SetExchange cut
 * the two lists down to what may move, and only then are the sets edited, so both clusters come
 * from the unchanged solution. The tree is a member rebuilt for each query, and nearest answers
 * for the points of the last build.
 */
#include "localsearch/moves/set/SetNearestNeighborMoves.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ElementArrayRegistry.h"
#include "localsearch/collections/groups/SetExchange.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/set/SetMovePicks.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// NearestPointTree

template <std::uint32_t N>
void NearestPointTree<N>::build(const std::vector<Point>& points) {
  // The nodes sit in one array and refer to each other by index. Partitioning reorders that array,
  // so each node carries its original position for nearest to report. Points must be free of NaN,
  // which would break the ordering nth_element needs; neighbours filters such values out first.
  nodes_.resize(points.size());
  for (std::size_t p = 0; p < points.size(); ++p) {
    nodes_[p] = Node{static_cast<std::uint32_t>(p), points[p], -1, -1};
  }
  root_ = build(0, static_cast<std::uint32_t>(nodes_.size()), 0);
}

// Puts the median of [start, end) on the current axis at mid and makes it the root of that range,
// which keeps the depth logarithmic. For the range 0 to 5, mid is 2, the left subtree covers 0 and
// 1 and the right one 3 and 4. An empty range gives -1, the mark for no child.
template <std::uint32_t N>
std::int32_t NearestPointTree<N>::build(std::uint32_t start, std::uint32_t end, std::uint32_t axis) {
  if (start >= end) return -1;
  const std::uint32_t mid = start + (end - start) / 2;
  std::nth_element(nodes_.begin() + start, nodes_.begin() + mid, nodes_.begin() + end,
                   [axis](const Node& a, const Node& b) { return a.point[axis] < b.point[axis]; });
  const std::uint32_t next = nextAxis(axis);
  const std::int32_t left = build(start, mid, next);
  const std::int32_t right = build(mid + 1, end, next);
  // Child links are stored only after both recursive calls. Those calls reorder just their own
  // halves, so the node at mid no longer moves and its index stays valid.
  nodes_[mid].left = left;
  nodes_[mid].right = right;
  return static_cast<std::int32_t>(mid);
}

// Squared distance to query_, without the root: the order is the same, and search can compare it
// directly with a squared split difference. It reads the query state, so it is meaningful only
// once nearest has set query_.
template <std::uint32_t N>
double NearestPointTree<N>::distance(std::int32_t node) const {
  double sum = 0;
  for (std::uint32_t a = 0; a < N; ++a) {
    const double d = nodes_[static_cast<std::size_t>(node)].point[a] - query_[a];
    sum += d * d;
  }
  return sum;
}

// Restores the max-heap above i after an entry was placed there. The heap holds node indices, and
// distances are recomputed at each comparison. Equal distances stop the climb.
template <std::uint32_t N>
void NearestPointTree<N>::siftUp(std::size_t i) {
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (!(distance(heap_[i]) > distance(heap_[parent]))) break;
    std::swap(heap_[i], heap_[parent]);
    i = parent;
  }
}

// Removes the root by moving the farther child up into the hole until the hole reaches a leaf. The
// last entry then fills that leaf and may have to climb, since it can come from another branch.
// The heap must not be empty, because n - 1 would wrap.
template <std::uint32_t N>
void NearestPointTree<N>::popFarthest() {
  const std::size_t n = heap_.size();
  std::size_t hole = 0;
  for (;;) {
    const std::size_t left = 2 * hole + 1;
    const std::size_t right = left + 1;
    if (right < n) {
      const std::size_t child = distance(heap_[left]) > distance(heap_[right]) ? left : right;
      heap_[hole] = heap_[child];
      hole = child;
    } else {
      if (left < n) {
        heap_[hole] = heap_[left];
        hole = left;
      }
      break;
    }
  }
  // When the hole ended at the last slot there is nothing left to move, and dropping the slot is
  // enough.
  if (hole != n - 1) {
    heap_[hole] = heap_[n - 1];
    heap_.pop_back();
    siftUp(hole);
  } else {
    heap_.pop_back();
  }
}

// Keeps the m_ closest nodes seen so far with the farthest at heap_[0]. With m_ = 2 and squared
// distances 1 and 9 kept, a node at 4 replaces the 9, while another node at 9 is turned away
// because a tie does not displace.
template <std::uint32_t N>
void NearestPointTree<N>::offer(std::int32_t node) {
  if (heap_.size() < m_) {
    heap_.push_back(node);
    siftUp(heap_.size() - 1);
  } else if (distance(heap_[0]) > distance(node)) {
    popFarthest();
    heap_.push_back(node);
    siftUp(heap_.size() - 1);
  }
}

template <std::uint32_t N>
void NearestPointTree<N>::search(std::int32_t t, std::uint32_t axis) {
  while (t >= 0) {
    // The node is offered before any pruning test, so heap_[0] exists whenever it is read below.
    offer(t);
    const Node& node = nodes_[static_cast<std::size_t>(t)];
    const double diff = node.point[axis] - query_[axis];
    // A query equal to the split coordinate goes right, although the partition may leave equal
    // coordinates on the left as well. The difference is then 0, the pruning test cannot hold, and
    // the left side is visited too.
    const std::int32_t nearChild = diff > 0 ? node.left : node.right;
    const std::int32_t farChild = diff > 0 ? node.right : node.left;
    const std::uint32_t next = nextAxis(axis);
    if (nearChild >= 0) search(nearChild, next);
    if (diff * diff > distance(heap_[0])) return;
    // The far side continues in this loop instead of a further recursive call, with the axis
    // advanced as for the near side.
    t = farChild;
    axis = next;
  }
}

template <std::uint32_t N>
void NearestPointTree<N>::nearest(const Point& q, std::uint32_t m, std::vector<std::uint32_t>& out) {
  out.clear();
  heap_.clear();
  // Returning here on m = 0 or an empty tree is what lets offer and search read heap_[0] without
  // checking.
  if (m == 0 || root_ < 0) return;
  query_ = q;
  m_ = m;
  search(root_, 0);
  for (const std::int32_t node : heap_) out.push_back(nodes_[static_cast<std::size_t>(node)].position);
}

// ---------------------------------------------------------------------------
// MoveSetNearestNeighbors

template <std::uint32_t N>
MoveSetNearestNeighbors<N>::MoveSetNearestNeighbors(std::string name, int weight, std::uint32_t targetingRate,
                                                    CollectionVarMoveStructure& structure, bool swap,
                                                    std::int32_t minClusterSize, std::int32_t maxClusterSize)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      structure_(&structure),
      swap_(swap),
      minClusterSize_(std::max(minClusterSize, 0)),
      maxClusterSize_(std::max(maxClusterSize, std::max(minClusterSize, 0))) {
  // The initializers clamp the bounds so that 0 <= min <= max, as the random draws in apply expect
  // a proper range. A minimum of 3 with a maximum of 1 becomes 3 and 3, and -2 with -5 becomes 0
  // and 0.
  name_ = std::move(name);
}

template <std::uint32_t N>
bool MoveSetNearestNeighbors<N>::isApplicable(const CollectionVarMoveStructure& structure) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const KernelDag& kernel = fields.kernel();
  return fields.elementArrays != nullptr && fields.elementArrays->arrays().size() >= N &&
         fields.linkedSets.count() > 1 && kernel.aggregate(KernelAggregate::CollectionConstraints).count() > 0 &&
         kernel.category(KernelCategory::SetDecisions).count() > 1;
}

template <std::uint32_t N>
void MoveSetNearestNeighbors<N>::neighbours(NodeIndex set, const std::vector<std::uint32_t>& dimensions,
                                            std::uint32_t m, std::vector<std::uint32_t>& out) {
  out.clear();
  if (m == 0) return;
  std::vector<std::uint32_t> values;
  forEachCollectionMember(dag(), set, [&values](std::uint32_t v) { values.push_back(v); });
  if (values.empty()) return;
  // The drawn value stays among the points at distance 0, so it counts towards m.
  const std::uint32_t x = values[random().below(static_cast<std::uint32_t>(values.size()))];
  const std::vector<ElementArray>& arrays = structure_->fixedFields().elementArrays->arrays();
  std::vector<typename NearestPointTree<N>::Point> points;
  std::vector<std::uint32_t> kept;
  points.reserve(values.size());
  kept.reserve(values.size());
  typename NearestPointTree<N>::Point q{};
  bool placed = false;
  for (const std::uint32_t v : values) {
    typename NearestPointTree<N>::Point p{};
    bool defined = true;
    for (std::uint32_t a = 0; a < N; ++a) {
      p[a] = arrays[dimensions[a]].at(v);
      defined = defined && !std::isnan(p[a]);
    }
    if (v == x) {
      if (!defined) return;
      q = p;
      placed = true;
    }
    // A value without a point has no distance to anything.
    if (!defined) continue;
    points.push_back(p);
    // kept runs parallel to points, because skipped values shift the positions. If 7 has no point
    // among the values 4, 7 and 9, position 1 of the tree means 9.
    kept.push_back(v);
  }
  if (!placed) return;
  tree_.build(points);
  std::vector<std::uint32_t> positions;
  tree_.nearest(q, m, positions);
  for (const std::uint32_t p : positions) out.push_back(kept[p]);
}

template <std::uint32_t N>
void MoveSetNearestNeighbors<N>::closeOverGroups(NodeIndex from, NodeIndex to, std::vector<std::uint32_t>& list) const {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  std::vector<std::uint32_t> closed;
  std::vector<std::uint32_t> members;
  for (const std::uint32_t v : list) {
    // A value brought in earlier by its group is already settled, so it is not expanded again.
    if (std::find(closed.begin(), closed.end(), v) != closed.end()) continue;
    members.clear();
    const ValueGroup* group = fields.valueGroupOf(v, from);
    if (group == nullptr) {
      members.push_back(v);
    } else {
      for (const std::uint32_t g : group->values) {
        if (structure_->holds(from, g)) members.push_back(g);
      }
    }
    bool movable = true;
    // One member that fails either test holds back all the members gathered here.
    for (const std::uint32_t g : members) {
      movable = movable && fields.valueAllowed(g, from) && fields.valueNotForced(g, to);
    }
    if (!movable) continue;
    for (const std::uint32_t g : members) {
      if (std::find(closed.begin(), closed.end(), g) == closed.end()) closed.push_back(g);
    }
  }
  list = std::move(closed);
}

template <std::uint32_t N>
bool MoveSetNearestNeighbors<N>::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionVarMoveStructure& structure = *structure_;
  const ElementArrayRegistry* registry = structure.fixedFields().elementArrays;
  if (registry == nullptr) return false;
  CollectionCandidatePicker& picker = structure.picker();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, targetingRate_);
  if (!set_move_picks::pickFirstSetOfSlot(structure) || picker.picked.empty()) return false;
  const NodeIndex b = picker.picked.back();
  // The size of the returning cluster is drawn before the second set because the choice of
  // neighbour depends on it. For a relocation it is 0, which later makes neighbours return an
  // empty list for d.
  const auto swapSize = swap_ ? static_cast<std::uint32_t>(random().inRange(minClusterSize_, maxClusterSize_)) : 0u;
  if (!picker.pickSizedSetNeighbor(b, swapSize) || picker.picked.back() == b) return false;
  const NodeIndex d = picker.picked.back();
  registry->commonArrays(b, d, N, random(), dimensions_);
  if (dimensions_.size() < N) return false;
  const auto clusterSize = static_cast<std::uint32_t>(random().inRange(minClusterSize_, maxClusterSize_));
  std::vector<std::uint32_t> fromB;
  std::vector<std::uint32_t> fromD;
  neighbours(b, dimensions_, clusterSize, fromB);
  neighbours(d, dimensions_, swapSize, fromD);
  // Fixed values stay and groups move whole.
  closeOverGroups(b, d, fromB);
  closeOverGroups(d, b, fromD);
  SetExchange exchange(structure);
  // Each call looks at the exchange from one set, which loses the first list and gains the second,
  // so the lists swap places for d.
  exchange.fitSizes(b, fromB, fromD);
  exchange.fitSizes(d, fromD, fromB);
  exchange.fitCapacities(b, fromB, fromD);
  exchange.fitCapacities(d, fromD, fromB);
  for (const std::uint32_t v : fromB) {
    // The membership tests allow for values that both sets hold. If v is in both sets and in both
    // lists, the first loop takes it out of b and leaves it in d, and the second moves it from d
    // back to b.
    if (structure.holds(b, v)) structure.removeValue(b, v);
    if (!structure.holds(d, v)) structure.addValue(d, v);
  }
  for (const std::uint32_t v : fromD) {
    if (structure.holds(d, v)) structure.removeValue(d, v);
    if (!structure.holds(b, v)) structure.addValue(b, v);
  }
  return true;
}

// The member definitions are in this source file and the header declares these instantiations
// extern, so another N would need its own lines here as well as a wider nextAxis.
template class NearestPointTree<1>;
template class NearestPointTree<2>;
template class MoveSetNearestNeighbors<1>;
template class MoveSetNearestNeighbors<2>;

}  // namespace vorlan
