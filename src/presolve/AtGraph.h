// Difference graph over presolve nodes, built to prove a < b from the
// difference constraints known about the model; its main question is
// whether the index of an array access stays below the array's size.
//
// The graph is a simple temporal network over doubles whose nodes stand for
// presolve nodes stripped of additive constants (x + 3 is the graph node of
// x with offset 3; the count or length of a collection or interval stands
// for that collection or interval) and whose arcs are difference
// constraints. It is filled once, committed, and then used by many checks:
// a check adds the constraints of its context, propagates, asks, and
// restores the committed state from the trails of bounds and lengths and
// from the network's own save point.
//
// A graph that proved itself inconsistent (a positive cycle, crossing
// bounds) answers "not proven" to every question until a restore returns it
// to a sound committed state. The longest-path search of isLess has its own
// positive-cycle test as well: propagation from infinite bounds cannot see
// a positive cycle among unbounded nodes, and such a cycle must neither hang
// the search nor prove anything.
//
// A graph is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/Stn.h"

namespace vorlan {

class PDag;
class RelationGraph;

class AtGraph {
public:
  static constexpr std::uint32_t kNoGraphNode = 0xFFFFFFFFu;

  // A presolve node (without its additive constant) with bounds.
  class Node final : public Stn<double>::Node {
  public:
    Node(AtGraph& owner, std::uint32_t number, DoubleInterval bounds, PNode pnode)
        : number_(number), lower_(bounds.lo), upper_(bounds.hi), pnode_(pnode), owner_(owner) {}

    double lowerBound() const override { return lower_; }
    double upperBound() const override { return upper_; }
    // A positive cycle is never absorbed.
    bool onInconsistent() override { return false; }
    // lower = max(lower, v), NaN when either is NaN; counted in the owner's
    // updateCount and trailed once the owner committed. False when the
    // bounds cross (or are NaN).
    bool setLowerBound(double v) override;
    bool setUpperBound(double v) override;
    // number " : [" lower " ; " upper "] " and the presolve node's text.
    std::string toString() const override;

    std::uint32_t number() const noexcept { return number_; }
    PNode pnode() const noexcept { return pnode_; }

  private:
    friend class AtGraph;
    std::uint32_t number_;
    double lower_;
    double upper_;
    PNode pnode_;
    AtGraph& owner_;
  };

  // The constraint to >= from + length.
  class Arc final : public Stn<double>::Arc {
  public:
    Arc(std::uint32_t number, std::uint32_t from, std::uint32_t to, double length)
        : number_(number), from_(from), to_(to), length_(length) {}

    double length() const override { return length_; }
    // "from " from " to " to " : " length.
    std::string toString() const override;

    std::uint32_t number() const noexcept { return number_; }
    std::uint32_t from() const noexcept { return from_; }
    std::uint32_t to() const noexcept { return to_; }

  private:
    friend class AtGraph;
    std::uint32_t number_;
    std::uint32_t from_;
    std::uint32_t to_;
    double length_;
  };

  // A presolve node as base + offset; an empty base means the constant
  // `offset`.
  struct Resolved {
    PNode base;
    double offset = 0.0;
  };

  // p >= q + x.
  struct DifferenceConstraint {
    double x = 0.0;
    PNode p;
    PNode q;
  };
  // p >= v (lower bounds) or p <= v (upper bounds).
  struct BoundConstraint {
    double v = 0.0;
    PNode p;
  };
  // The constraints of one context, gathered elsewhere.
  struct ConstraintList {
    std::vector<DifferenceConstraint> inequalities;  // p >= q + x
    std::vector<DifferenceConstraint> equalities;    // p == q + x
    std::vector<BoundConstraint> lowerBounds;        // p >= v
    std::vector<BoundConstraint> upperBounds;        // p <= v
  };

  // An empty graph over `dag`: no node, no arc, no trail, counters 0.
  explicit AtGraph(const PDag& dag);
  ~AtGraph();
  AtGraph(const AtGraph&) = delete;
  AtGraph& operator=(const AtGraph&) = delete;

  // Strips constants: a one-operand sum, a one-operand scalar_sum with
  // coefficient exactly 1 and the constant part of a sum or scalar_sum
  // without operands go into the offset; count and length stand for their
  // first operand; a constant gives an empty base.
  static Resolved resolve(PNode n);

  // The graph node of `base` (a resolved base), created with `bounds` or
  // narrowed to them (bounds that cross make the graph inconsistent).
  // Nothing for an empty base or an empty (or NaN) interval.
  std::optional<std::uint32_t> nodeFor(PNode base, DoubleInterval bounds);
  // Bounds `p` (resolved: the bounds of x + 3 are those of x shifted by
  // -3) to the interval through nodeFor; whether that gave a node.
  bool addBounds(PNode p, DoubleInterval bounds);
  // Records to >= from + length: a new arc, or a longer length for the arc
  // already there (a shorter one changes nothing). A NaN length records
  // nothing; so does a loop, which, positive, makes the graph inconsistent.
  void addArc(std::uint32_t from, std::uint32_t to, double length);
  // Records a + x <= b; false when nothing was recorded (both sides
  // constant, the same base on both sides, a NaN bound or length).
  bool addDifference(PNode a, PNode b, double x);
  void addConstraintList(const ConstraintList& list);
  // Fills the graph from a normalised relation graph, terms taken through
  // their nodes: equalities (both directions), inequalities, fixed values
  // (the upper bound first, the lower one when that gave a node), lower
  // bounds, upper bounds.
  void addRelations(const RelationGraph& relations);

  // Propagates, saves the network and the sizes, and enables the trails.
  // The state reached is the one every restore comes back to.
  void commit();
  // Returns the network and the graph to the last commit: bounds and
  // lengths from the trails, newer arcs and nodes removed. Does nothing
  // before the first commit.
  void restore();
  // Propagates what was added since the last propagation: in place when the
  // network asks for a full propagation, else incrementally. False (and
  // remembered until restore) when the graph is inconsistent.
  [[nodiscard]] bool propagate();

  // Whether a < b is proven from the graph: by the offsets alone when both
  // sides share their base, by a node's bound against a constant, else by
  // the longest path between the two graph nodes or by their bounds. False
  // while the graph is inconsistent.
  bool isLess(PNode a, PNode b);

  // The graph node of presolve node `pnode` (its index), kNoGraphNode when
  // it has none.
  std::uint32_t graphNodeOf(PNode pnode) const noexcept;
  const Node& node(std::uint32_t number) const { return *nodes_[number]; }
  const Arc& arc(std::uint32_t number) const { return *arcs_[number]; }
  // The arc from -> to, kNoGraphNode when there is none.
  std::uint32_t arcBetween(std::uint32_t from, std::uint32_t to) const;

  std::uint32_t nodeCount() const noexcept { return static_cast<std::uint32_t>(nodes_.size()); }
  std::uint32_t arcCount() const noexcept { return static_cast<std::uint32_t>(arcs_.size()); }
  bool isCommitted() const noexcept { return trailEnabled_; }
  // Whether an inconsistency was found since the last restore (or, for a
  // committed state found inconsistent, at all).
  bool isInconsistent() const noexcept { return failed_; }
  // Nodes plus arcs at the last commit.
  std::int64_t committedSize() const noexcept { return committedSize_; }
  // Bound updates of nodes so far; grows monotonically.
  std::int64_t updateCount() const noexcept { return updateCount_; }
  void addToUpdateCount(std::int64_t n) noexcept { updateCount_ += n; }

  Stn<double>& network() noexcept { return network_; }
  const Stn<double>& network() const noexcept { return network_; }

private:
  struct BoundTrailEntry {
    std::uint32_t node;
    double lower;
    double upper;
  };
  struct LengthTrailEntry {
    std::uint32_t arc;
    double length;
  };

  Node* graphNode(PNode base);
  // Nothing changed since the commit.
  bool isAtCommit() const noexcept;
  // The longest path from u to v inside the network (-inf without one);
  // nullopt when a positive cycle is met on the way.
  std::optional<double> longestPath(std::uint32_t u, std::uint32_t v);

  // arcMaps_[i]: target node number -> number of the arc from i there.
  std::vector<std::unordered_map<std::uint32_t, std::uint32_t>> arcMaps_;
  Stn<double> network_;
  std::uint32_t savedNodeCount_ = 0;
  std::uint32_t savedArcCount_ = 0;
  std::vector<std::unique_ptr<Arc>> arcs_;       // by number
  std::vector<std::uint32_t> nodeOfPNode_;       // by presolve node index
  std::vector<std::unique_ptr<Node>> nodes_;     // by number
  bool trailEnabled_ = false;                    // set by the first commit
  std::vector<BoundTrailEntry> boundTrail_;
  std::vector<LengthTrailEntry> lengthTrail_;
  std::int64_t committedSize_ = 0;
  std::int64_t updateCount_ = 0;
  // An inconsistency was found; committedFailed_ when the committed state
  // itself is inconsistent (restore then keeps failed_ set).
  bool failed_ = false;
  bool committedFailed_ = false;
  std::vector<double> distances_;        // longest-path labels, by node index
  std::vector<std::int32_t> pathEdges_;  // arcs inside the component on the best path
  std::vector<char> queued_;
};

}  // namespace vorlan
