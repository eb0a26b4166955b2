// The propagator of an interval-valued node tested by many contains(I, t)
// nodes with a constant t, or intersected with many constant ranges by
// interval_intersection(I, range(c1, c2)) nodes.
//
// contains(I, t) changes only for the t that enter or leave [start, end),
// and an intersection with a constant range only when the range meets the
// interval before or after the move. The propagator keeps the contains
// parents in an ordered map from t, and the intersection parents in an
// interval map from every point to the set of parents whose range holds
// it (disjoint segments; neighbours with equal sets joined, empty sets
// never stored). A move of [s1, e1) to [s2, e2) then costs a logarithmic
// search plus the parents marked: for the contains parents the t of the
// symmetric difference of both intervals, for the intersection parents
// those of the segments met by either interval and the segment just
// before it (a range ending where the interval starts, which the empty
// intersection [s, s) still touches). Either side undefined (a NaN bound)
// while the other is defined changes every parent: all are marked.
//
// Parents it cannot place stay generic: a second contains of the same t, a
// contains of NaN (no place in an ordered map), an intersection with a
// range that is empty or has a NaN bound (it lies in no segment, yet its
// value turns undefined and defined again with the interval's).
//
// The interval is read through the node's view; a view that does not hold
// bounds (no range representation) makes every move mark every tracked
// parent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "localsearch/kernel/propagation/NodePropagator.h"

namespace vorlan {

class IntervalPropagator final : public NodePropagator {
public:
  explicit IntervalPropagator(std::uint32_t node);
  ~IntervalPropagator() override;

  // One segment of the intersection map: the parents whose range holds
  // every point of it, ascending.
  struct Segment {
    double lower = 0;
    double upper = 0;
    bool lowerClosed = true;
    bool upperClosed = false;
    std::vector<std::uint32_t> parents;
  };

  // The node's contains parents of a number t, in acceptance order (those
  // refused as second of their t included).
  const std::vector<std::uint32_t>& containsParents() const noexcept { return allContains_; }
  // The tracked contains parent of each t.
  const std::map<double, std::uint32_t>& containsMap() const noexcept { return contains_; }
  // The segments of the intersection map, in increasing order.
  std::vector<Segment> intersectionSegments() const;

  // The bounds of a range node of two constants [c1, c2) with c1 < c2:
  // true and c1, c2 set.
  static bool constantRangeOf(const KernelDag& kernel, std::uint32_t range, double& c1, double& c2) noexcept;

  // Under their switches, the first contains(I, t) parent of each number
  // t, and every intersection with a non-empty constant range.
  bool acceptParent(const KernelDag& kernel, const PropagatorSettings& settings, std::uint32_t k,
                    std::uint32_t parent) override;
  bool hasChanges(const Dag&) const override { return true; }
  // The contains parents, then the intersection parents, the move
  // affects.
  bool markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last) override;

private:
  struct IntersectionMap;
  struct Side {
    double start;
    double end;
    bool present;
    bool undefined() const noexcept;
  };
  struct Marking {
    Dag& dag;
    CommitEngine& engine;
    std::uint32_t first;
    std::uint32_t last;
    bool pending = false;
    void mark(std::uint32_t parent) { markParent(dag, engine, parent, first, last, pending); }
  };

  bool acceptIntersection(const KernelDag& kernel, std::uint32_t parent);
  void markContains(Marking& m, const Side& committed, const Side& tentative) const;
  // The contains parents of a <= t < b, in increasing t.
  void markContainsInRange(Marking& m, double a, double b) const;
  void markIntersections(Marking& m, const Side& committed, const Side& tentative) const;
  // The parents of the segments from the one before the first segment
  // ending after a, while their lower end is <= b.
  void markIntersectionsInRange(Marking& m, double a, double b) const;
  void markAllIntersections(Marking& m) const;

  std::vector<std::uint32_t> allContains_;
  std::map<double, std::uint32_t> contains_;
  std::unique_ptr<IntersectionMap> intersections_;
};

}  // namespace vorlan
