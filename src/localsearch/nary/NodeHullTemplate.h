// The incremental handlers of the hull and of the intersection of many
// intervals (kinds hull and interval_intersection; an intersection of
// exactly two intervals is NodeBinaryIntervalIntersection).
//
// A child interval is read as one number per bound, its start view and its
// end view:
//   undefined (a NaN start or end)   NaN        NaN
//   absent                           +inf       -inf
//   present [s, e)                   s          e
// The hull's start is the minimum of the start views and its end the
// maximum of the end views, so absent children drop out and a hull without
// a present child is (+inf, -inf); the intersection takes the maximum of
// the starts and the minimum of the ends, so one absent child makes it
// (+inf, -inf). One undefined child makes both bounds NaN. The presence
// follows from the bounds alone: true with a NaN bound, else end >= start
// (touching children meet in a present interval of length 0).
//
// Each bound is kept by one ExtremumSupport record (hull: start decrease,
// end increase; intersection: start increase, end decrease), so a move
// costs constant time per changed child unless every support of a bound
// moved away and none of the changed children reached it. A record's
// improve candidates are the children whose domain lets them carry the
// bound further: for the hull's start, a child whose lowest start is below
// the start while the start is above the node's own lowest start; for the
// hull's end, the highest ends; for the intersection's start, the highest
// starts; for its end, the lowest ends. A node or child without interval
// domain stands for every start and end.
//
// Inside compiled function bodies the nodes register hullStep and
// intersectionStep, plain folds over the children in order: they stop at
// the first undefined child, and the intersection step also at the first
// absent one, so an absent child followed by an undefined one gives an
// absent intersection there, where the node (whose scans read every child)
// gives NaN bounds.
#pragma once

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <type_traits>
#include <vector>

#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/nary/ExtremumSupport.h"
#include "localsearch/nary/NaryFrame.h"

namespace vorlan {

// The start view and the end view of an interval (table above).
inline double startViewOf(const IntervalCell& c) noexcept {
  if (std::isnan(c.start) || std::isnan(c.end)) return std::numeric_limits<double>::quiet_NaN();
  return c.present ? c.start : std::numeric_limits<double>::infinity();
}
inline double endViewOf(const IntervalCell& c) noexcept {
  if (std::isnan(c.start) || std::isnan(c.end)) return std::numeric_limits<double>::quiet_NaN();
  return c.present ? c.end : -std::numeric_limits<double>::infinity();
}

// The plain folds of the compiled steps over `count` intervals.
IntervalCell plainHullOf(const IntervalCell* intervals, std::uint32_t count) noexcept;
IntervalCell plainIntersectionOf(const IntervalCell* intervals, std::uint32_t count) noexcept;

// The steps: one input slot per child in child order, then the node's
// interval cell.
void hullStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots);
void intersectionStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots);

// The queries both families answer on their committed records, positions
// being child positions; Node::kNoCandidate when the set drawn from is
// empty. A draw from a set of one member, or of none, leaves the state
// alone; otherwise it takes one generator step. n bounds the rank lookup.
class NodeIntervalExtremum : public NodeInterval {
public:
  virtual std::uint32_t startSupportCount() const = 0;
  virtual std::uint32_t endSupportCount() const = 0;
  virtual std::uint32_t randomStartSupport(std::uint32_t& randomState, std::uint32_t n) const = 0;
  virtual std::uint32_t randomEndSupport(std::uint32_t& randomState, std::uint32_t n) const = 0;
  // To move a bound against its record's direction a child at the bound
  // must move (a support is drawn); along it any improve candidate can.
  //                                hull                  intersection
  //   decrease start               start candidates      start supports
  //   decrease end                 end supports          end candidates
  //   increase start               start supports        start candidates
  //   increase end                 end candidates        end supports
  virtual std::uint32_t randomChildToDecreaseStart(const Dag& dag, std::uint32_t& randomState,
                                                   NodeIndex node) const = 0;
  virtual std::uint32_t randomChildToDecreaseEnd(const Dag& dag, std::uint32_t& randomState,
                                                 NodeIndex node) const = 0;
  virtual std::uint32_t randomChildToIncreaseStart(const Dag& dag, std::uint32_t& randomState,
                                                   NodeIndex node) const = 0;
  virtual std::uint32_t randomChildToIncreaseEnd(const Dag& dag, std::uint32_t& randomState,
                                                 NodeIndex node) const = 0;
};

// Every hull, whatever its representation.
class NodeHull : public NodeIntervalExtremum {
public:
  // Any number of children, each an interval.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // The hull step over every child.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
};

// Every intersection of other than two intervals.
class NodeIntervalIntersection : public NodeIntervalExtremum {
public:
  // At least one child, each an interval.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // The intersection step over every child.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
};

// The handler of both families over the representation S: Hull selects
// the hull, else the intersection.
template <typename S, bool Hull>
class NodeIntervalExtremumTemplate final
    : public std::conditional_t<Hull, NodeHull, NodeIntervalIntersection> {
public:
  static constexpr SupportDirection kStartDirection = Hull ? SupportDirection::decrease : SupportDirection::increase;
  static constexpr SupportDirection kEndDirection = Hull ? SupportDirection::increase : SupportDirection::decrease;

  // Both records sized for n positions, empty, at their neutral values.
  explicit NodeIntervalExtremumTemplate(std::uint32_t n);

  // Both bounds from the records, then the presence.
  void evaluate(Dag& dag, NodeIndex node) override;
  // Feeds the child to the start record, then to the end record; each acts
  // only when its own view of the child changed.
  void childModified(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  // Both records, then the interval.
  void commit(Dag& dag, NodeIndex node) override;
  void childCommitted(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // The start record's check, then the end record's.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  // The start record's lines, then the end record's.
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;
  // Finds the children's views, computes both bounds by full scans,
  // initialises the records, commits, then binds the view.
  void init(Dag& dag, NodeIndex node) override;

  std::uint32_t startSupportCount() const override { return startSupport_.supports.size(); }
  std::uint32_t endSupportCount() const override { return endSupport_.supports.size(); }
  std::uint32_t randomStartSupport(std::uint32_t& randomState, std::uint32_t n) const override;
  std::uint32_t randomEndSupport(std::uint32_t& randomState, std::uint32_t n) const override;
  std::uint32_t randomChildToDecreaseStart(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override {
    return randomChildToMove<kStartDirection>(startSupport_, false, dag, randomState, node);
  }
  std::uint32_t randomChildToDecreaseEnd(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override {
    return randomChildToMove<kEndDirection>(endSupport_, false, dag, randomState, node);
  }
  std::uint32_t randomChildToIncreaseStart(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override {
    return randomChildToMove<kStartDirection>(startSupport_, true, dag, randomState, node);
  }
  std::uint32_t randomChildToIncreaseEnd(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override {
    return randomChildToMove<kEndDirection>(endSupport_, true, dag, randomState, node);
  }

  // The records, for the tests.
  const ExtremumSupport<S>& startSupport() const { return startSupport_; }
  const ExtremumSupport<S>& endSupport() const { return endSupport_; }

  // The views of one record (Start: the start record) over this node.
  template <bool Start>
  class Views {
  public:
    Views(const Dag& dag, NodeIndex node, const std::vector<const CollectionDataBase*>& children);
    std::uint32_t size() const { return static_cast<std::uint32_t>(children_.size()); }
    double committedView(std::uint32_t p) const;
    double tentativeView(std::uint32_t p) const;
    double fullScan() const;
    double nodeBound() const;
    double childBound(std::uint32_t p) const;

  private:
    static double rangeBound(const KernelDag& kernel, NodeIndex x);

    const KernelDag& kernel_;
    NodeIndex node_;
    const std::vector<const CollectionDataBase*>& children_;
  };

private:
  Views<true> startViews(const Dag& dag, NodeIndex node) const { return Views<true>(dag, node, children_); }
  Views<false> endViews(const Dag& dag, NodeIndex node) const { return Views<false>(dag, node, children_); }
  // A random position through which the bound `support` keeps (in
  // direction D) can move up (`up`) or down: an improve candidate when the
  // move goes D's way, a support otherwise.
  template <SupportDirection D>
  std::uint32_t randomChildToMove(const ExtremumSupport<S>& support, bool up, const Dag& dag,
                                  std::uint32_t& randomState, NodeIndex node) const {
    const S& set = (D == SupportDirection::increase) == up ? support.improveCandidates : support.supports;
    return drawCandidate(set, randomState, dag.kernel().nbChildren(node));
  }

  std::vector<const CollectionDataBase*> children_;  // the children's views, found at init
  ExtremumSupport<S> startSupport_;
  ExtremumSupport<S> endSupport_;
};

template <typename S>
using NodeHullTemplate = NodeIntervalExtremumTemplate<S, true>;
template <typename S>
using NodeIntervalIntersectionTemplate = NodeIntervalExtremumTemplate<S, false>;

// The factory's builders over the representation the child count selects.
Node& createHullTemplate(Dag& dag, NodeIndex node);
Node& createIntervalIntersectionTemplate(Dag& dag, NodeIndex node);

// The explicit instances over one representation S: DECLARE is extern
// here and empty where they are made.
#define VORLAN_INTERVAL_EXTREMUM_TEMPLATES(DECLARE, S)          \
  DECLARE template class NodeIntervalExtremumTemplate<S, true>; \
  DECLARE template class NodeIntervalExtremumTemplate<S, false>;
#define VORLAN_INTERVAL_EXTREMUM_INSTANCES(S) VORLAN_INTERVAL_EXTREMUM_TEMPLATES(extern, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_INTERVAL_EXTREMUM_INSTANCES)
#undef VORLAN_INTERVAL_EXTREMUM_INSTANCES

}  // namespace vorlan
