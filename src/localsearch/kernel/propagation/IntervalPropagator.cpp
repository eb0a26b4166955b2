/*
 * Selects the contains and intersection parents that a move of an interval can affect. Set-up
 * places each accepted parent by its constant, in an ordered map or in an interval map. On a move,
 * markAffectedParents reads the committed and tentative bounds from the node's view and runs both
 * searches over them, with one Marking object carrying the level range and collecting the pending
 * flag.
 */
#include "localsearch/kernel/propagation/IntervalPropagator.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <boost/icl/interval_map.hpp>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "model/NodeKinds.h"

namespace vorlan {

// Continuous intervals of doubles with dynamic bounds, to sets of parents.
struct IntervalPropagator::IntersectionMap {
  using Map = boost::icl::interval_map<double, std::set<std::uint32_t>>;
  using Interval = Map::interval_type;
  Map map;
};

IntervalPropagator::IntervalPropagator(std::uint32_t node)
    : NodePropagator(node), intersections_(std::make_unique<IntersectionMap>()) {}

// Defined here because the unique_ptr member needs the complete IntersectionMap to destroy it, and
// the header only declares that type.
IntervalPropagator::~IntervalPropagator() = default;

bool IntervalPropagator::Side::undefined() const noexcept { return std::isnan(start) || std::isnan(end); }

bool IntervalPropagator::constantRangeOf(const KernelDag& kernel, std::uint32_t range, double& c1,
                                         double& c2) noexcept {
  if (kernel.kind[range] != kind::kRange || kernel.nbChildren(range) != 2) return false;
  const NodeIndex a = kernel.child(range, 0);
  const NodeIndex b = kernel.child(range, 1);
  if (kernel.kind[a] != kind::kConstant || kernel.kind[b] != kind::kConstant) return false;
  c1 = kernel.extraAsDouble(a);
  c2 = kernel.extraAsDouble(b);
  return c1 < c2;  // false with a NaN bound
}

bool IntervalPropagator::acceptParent(const KernelDag& kernel, const PropagatorSettings& settings, std::uint32_t,
                                      std::uint32_t parent) {
  const std::uint8_t k = kernel.kind[parent];
  if (settings.intervalContainsConstant && k == kind::kContains && kernel.nbChildren(parent) == 2 &&
      kernel.child(parent, 0) == node() && kernel.kind[kernel.child(parent, 1)] == kind::kConstant) {
    const double t = kernel.extraAsDouble(kernel.child(parent, 1));
    if (std::isnan(t)) return false;
    // Recorded before the duplicate test, so this vector can hold more parents than the map. The
    // map keeps the first parent of t, and emplace returning false sends a later one to the
    // generic parents.
    allContains_.push_back(parent);
    return contains_.emplace(t, parent).second;
  }
  return settings.intervalIntersectionConstantRange && k == kind::kIntervalIntersection &&
         acceptIntersection(kernel, parent);
}

bool IntervalPropagator::acceptIntersection(const KernelDag& kernel, std::uint32_t parent) {
  if (kernel.nbChildren(parent) != 2) return false;
  const NodeIndex a = kernel.child(parent, 0);
  const NodeIndex b = kernel.child(parent, 1);
  if (a != node() && b != node()) return false;
  double c1 = 0;
  double c2 = 0;
  if (!constantRangeOf(kernel, a == node() ? b : a, c1, c2)) return false;
  // Adding to the map splits segments where ranges overlap and unites their parent sets. [0, 10)
  // of parent 1 and [5, 15) of parent 2 give [0, 5) with {1}, [5, 10) with {1, 2} and [10, 15)
  // with {2}.
  intersections_->map += std::make_pair(IntersectionMap::Interval::right_open(c1, c2),
                                        std::set<std::uint32_t>{parent});
  return true;
}

std::vector<IntervalPropagator::Segment> IntervalPropagator::intersectionSegments() const {
  std::vector<Segment> out;
  for (const auto& [interval, parents] : intersections_->map) {
    Segment s;
    s.lower = interval.lower();
    s.upper = interval.upper();
    s.lowerClosed = boost::icl::is_left_closed(interval.bounds());
    s.upperClosed = boost::icl::is_right_closed(interval.bounds());
    s.parents.assign(parents.begin(), parents.end());
    out.push_back(std::move(s));
  }
  return out;
}

bool IntervalPropagator::markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first,
                                             std::uint32_t last) {
  Marking m{dag, engine, first, last};
  const CollectionDataBase* view = collectionViewOf(dag, node());
  if (view == nullptr || view->representation() != CollectionRepresentation::Range) {
    for (std::uint32_t parent : allContains_) m.mark(parent);
    markAllIntersections(m);
    return m.pending;
  }
  // The cast and the bounds are valid only for the Range representation, which the branch above
  // has established.
  const RangeFields& r = static_cast<const CollectionData<double>*>(view)->rangeFields();
  const Side committed{*r.committedStart, *r.committedEnd, *r.committedPresent};
  const Side tentative{*r.tentativeStart, *r.tentativeEnd, *r.tentativePresent};
  markContains(m, committed, tentative);
  markIntersections(m, committed, tentative);
  return m.pending;
}

// Undefined sides are settled before presence is looked at. When both are undefined the answers
// stay undefined, so nothing is marked.
void IntervalPropagator::markContains(Marking& m, const Side& c, const Side& t) const {
  if (c.undefined() && t.undefined()) return;
  if (c.undefined() || t.undefined()) {
    for (std::uint32_t parent : allContains_) m.mark(parent);
    return;
  }
  if (c.present && t.present) {
    // From [2, 8) to [5, 10) the walks cover [2, 5) and [8, 10), so t = 6, held by both, is not
    // marked. Intervals that are disjoint or merely touch, as [0, 3) and [3, 6), share no point,
    // and each is walked whole.
    if (std::max(c.start, t.start) < std::min(c.end, t.end)) {
      // Overlapping: what differs lies between the starts and between the
      // ends.
      markContainsInRange(m, std::min(c.start, t.start), std::max(c.start, t.start));
      markContainsInRange(m, std::min(c.end, t.end), std::max(c.end, t.end));
    } else {
      markContainsInRange(m, c.start, c.end);
      markContainsInRange(m, t.start, t.end);
    }
  } else if (c.present) {
    markContainsInRange(m, c.start, c.end);
  } else if (t.present) {
    markContainsInRange(m, t.start, t.end);
  }
}

void IntervalPropagator::markContainsInRange(Marking& m, double a, double b) const {
  // The upper bound is exclusive, like the interval's own end, so a == b marks nothing.
  for (auto it = contains_.lower_bound(a); it != contains_.end() && it->first < b; ++it) m.mark(it->second);
}

// A present side is walked even when empty: [s, s) meets the ranges that
// hold s or end there, and those intersections lose their presence when
// the interval does.
void IntervalPropagator::markIntersections(Marking& m, const Side& c, const Side& t) const {
  if (intersections_->map.empty() || (c.undefined() && t.undefined())) return;
  if (c.undefined() || t.undefined()) {
    markAllIntersections(m);
    return;
  }
  // Both sides are walked whole, not just their difference: a range holding the common part can
  // still see its result change. Against [0, 10), a move from [2, 8) to [2, 9) changes the
  // intersection's end. A parent met by both walks is marked twice.
  if (c.present) markIntersectionsInRange(m, c.start, c.end);
  if (t.present) markIntersectionsInRange(m, t.start, t.end);
}

void IntervalPropagator::markIntersectionsInRange(Marking& m, double a, double b) const {
  const IntersectionMap::Map& map = intersections_->map;
  // The first segment that does not lie wholly before the point a.
  auto it = map.lower_bound(IntersectionMap::Interval::closed(a, a));
  // Steps back to reach a segment ending exactly at a, and the <= below admits one starting
  // exactly at b. With segments [0, 5), [5, 9) and [9, 12), a = 5 and b = 9 visit all three. If
  // the search ran off the end, this step lands on the last segment.
  if (it != map.begin()) --it;
  for (; it != map.end() && it->first.lower() <= b; ++it) {
    for (std::uint32_t parent : it->second) m.mark(parent);
  }
}

// A parent whose range was split over several segments is reached once for each of them.
void IntervalPropagator::markAllIntersections(Marking& m) const {
  for (const auto& segment : intersections_->map) {
    for (std::uint32_t parent : segment.second) m.mark(parent);
  }
}

}  // namespace vorlan
