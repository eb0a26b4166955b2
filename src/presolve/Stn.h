// Simple temporal network: difference constraints v >= u + l between nodes
// that carry a lower and an upper bound.
//
// Propagation raises lower bounds along the arcs (longest paths) and lowers
// upper bounds against them, writes the tightened bounds into the nodes and
// detects positive cycles, which make the network inconsistent. It works
// component by component: the strongly connected components are numbered
// in topological order, so one pass over the components in that order (and
// one in the reverse order for upper bounds) reaches the fixed point, each
// component being worked off with a FIFO label-correcting queue. A node
// improved as many times in a row inside its component as the component
// has nodes lies on a positive cycle (the improving walk repeats a node and
// every round trip gains); that count is the cycle test of every mode.
//
// The network does not know what its nodes stand for: owners derive their
// node and arc classes from Stn<T>::Node and Stn<T>::Arc, answer the virtual
// questions, and own the objects; the network only refers to them.
//
// T is int64_t, in the saturating encoding of Int64Interval (INT64_MAX is
// +infinity, -INT64_MAX -infinity, INT64_MIN undefined; sums saturate and
// an undefined sum never improves a bound), or double (IEEE arithmetic; a
// NaN sum never improves a bound). Both are instantiated in Stn.cpp.
//
// A network is used by one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace vorlan {

template <typename T>
class Stn {
public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  class Arc;

  // A time point (or any quantity) with bounds.
  class Node {
  public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;

    // Whether arcs leaving (forward) or entering (backward) this node may
    // propagate; read by the owner's arc classes, never by the network.
    virtual bool isActive() const { return true; }
    // The node takes no part in propagation and keeps its bounds.
    virtual bool isIgnored() const { return false; }
    virtual T lowerBound() const = 0;
    virtual T upperBound() const = 0;
    // Makes an optional element present (for the owner; never called here).
    virtual bool setPresent() { return true; }
    // Called when the node's bounds cross or a positive cycle runs through
    // it: true when the node absorbs the contradiction (an optional element
    // becomes absent and ignored), false when the network is inconsistent.
    virtual bool onInconsistent() = 0;
    // Raise the lower bound to at least `value` (lower the upper bound to at
    // most `value`); false when the bounds became empty.
    virtual bool setLowerBound(T value) = 0;
    virtual bool setUpperBound(T value) = 0;
    // "index component lower upper".
    virtual std::string toString() const;

    std::uint32_t index() const noexcept { return index_; }
    // Number of the node's strongly connected component, valid after
    // orderComponents.
    std::uint32_t component() const noexcept { return component_; }
    // Arcs entering (leaving) the node, in insertion order; self-loops are
    // in neither list.
    const std::vector<Arc*>& inArcs() const noexcept { return inArcs_; }
    const std::vector<Arc*>& outArcs() const noexcept { return outArcs_; }

  private:
    friend class Stn;
    std::vector<Arc*> inArcs_;
    std::vector<Arc*> outArcs_;
    std::uint32_t index_ = 0;
    std::uint32_t component_ = 0;
    std::uint8_t marks_ = 0;  // kQueued | kNewSource | kNewTarget
    std::uint32_t savedInArcCount_ = kNone;   // list sizes at the last save,
    std::uint32_t savedOutArcCount_ = kNone;  // kNone when created after it
  };

  // The constraint target >= source + length.
  class Arc {
  public:
    Arc() = default;
    Arc(const Arc&) = delete;
    Arc& operator=(const Arc&) = delete;
    virtual ~Arc() = default;

    virtual T length() const = 0;
    // Whether the arc narrows its source's upper bound (its target's lower
    // bound).
    virtual bool isBackwardActive() const { return true; }
    virtual bool isForwardActive() const { return true; }
    // "index source target length".
    virtual std::string toString() const;

    std::uint32_t index() const noexcept { return index_; }
    Node* source() const noexcept { return source_; }
    Node* target() const noexcept { return target_; }

  private:
    friend class Stn;
    std::uint32_t index_ = 0;
    Node* source_ = nullptr;
    Node* target_ = nullptr;
  };

  Stn() = default;
  Stn(const Stn&) = delete;
  Stn& operator=(const Stn&) = delete;

  // Appends the node and returns its index. Crossing bounds make the
  // network inconsistent unless the node absorbs them.
  std::uint32_t addNode(Node* node);
  // Appends the arc from node i to node j and returns its index. A
  // self-loop is linked into no list; a positive one makes the network
  // inconsistent unless the node absorbs it.
  std::uint32_t addArc(std::uint32_t i, std::uint32_t j, Arc* arc);
  // To be called after an arc was added or its length grew: lists its ends
  // for the next incremental propagation.
  void noteArcChanged(std::uint32_t arcIndex);
  // To be called after node i's lower bound was raised (upper bound
  // lowered) from outside the network: lists it for the next incremental
  // propagation.
  void noteLowerBoundRaised(std::uint32_t index);
  void noteUpperBoundLowered(std::uint32_t index);

  // Numbers the strongly connected components in topological order (every
  // arc leads to the same or a higher-numbered component), unless they are
  // still valid. Iterative: no recursion, whatever the graph.
  void orderComponents();

  // Full propagation over distance arrays, bounds written at the end of
  // each direction. False when the network is inconsistent.
  bool propagate();
  // Full propagation writing into the nodes as it goes.
  bool propagateInPlace();
  // Propagation from the ends of the arcs added or lengthened since the
  // last propagation. Requires a network that was consistent and fully
  // propagated before. A positive cycle closed by the new arcs is detected
  // by the improvement count, wherever it runs.
  bool propagateIncremental();

  // Longest (shortest) paths inside component c from the given values;
  // no cycle test, for networks already found consistent.
  void propagateComponent(std::uint32_t c, std::vector<T>& distances);
  void propagateComponentBackward(std::uint32_t c, std::vector<T>& distances);

  // Dominance filters over a list of nodes with one offset each (parallel
  // vectors, filtered in place; a removed entry takes the last one's place,
  // its offset moving with it). keepPrecededNodes keeps the nodes that
  // another listed node strictly precedes once offsets are added: every
  // node starts at -infinity, listed node i at -offsets[i], longest paths
  // run forward along the active arcs component by component, and a node
  // stays when its label rose. keepFollowedNodes is the mirror: labels
  // start at +infinity, shortest paths run backward, and a node stays when
  // its label fell (another listed node strictly follows it).
  void keepPrecededNodes(std::vector<Node*>& list, std::vector<T>& offsets);
  void keepFollowedNodes(std::vector<Node*>& list, std::vector<T>& offsets);

  // One-step updates of node i from its neighbours (pull) or of its
  // neighbours from node i (push); the setters' answers are not used.
  void pullBounds(std::uint32_t index);
  void pushBounds(std::uint32_t index);

  // Save point for tentative additions of nodes and arcs; restore cuts the
  // node and arc vectors and every arc list back to it, and gives back the
  // consistency the network had there (a contradiction met by a tentative
  // node or arc goes with it).
  void save();
  void restore();
  void clearQueue();
  // Gives back the spare capacity of the node and arc vectors and of every
  // node's arc lists.
  void shrinkToFit();

  // For an owner that runs its own relaxations over the network: the nodes
  // listed for the next incremental propagation (ends of changed arcs and
  // nodes whose bound moved from outside), each listed once; emptying a
  // list clears its marks; endFullPropagation empties both and clears the
  // pending flag, as a full propagation of the network does.
  const std::vector<Node*>& forwardSeeds() const noexcept { return newArcSources_; }
  const std::vector<Node*>& backwardSeeds() const noexcept { return newArcTargets_; }
  void clearForwardSeeds() { clearNewArcs(newArcSources_, kNewSource); }
  void clearBackwardSeeds() { clearNewArcs(newArcTargets_, kNewTarget); }
  void endFullPropagation() { finishFullPropagation(); }
  bool componentsValid() const noexcept { return componentsValid_; }
  std::uint32_t savedNodeCount() const noexcept { return savedNodeCount_; }
  std::uint32_t savedArcCount() const noexcept { return savedArcCount_; }

  bool isConsistent() const noexcept { return consistent_; }
  bool fullPropagationPending() const noexcept { return fullPropagationPending_; }
  std::int32_t nbComponents() const noexcept { return nbComponents_; }
  // Node and arc visits made by propagateComponent(Backward).
  std::int64_t workDone() const noexcept { return workDone_; }

  const std::vector<Node*>& nodes() const noexcept { return nodes_; }
  const std::vector<Arc*>& arcs() const noexcept { return arcs_; }
  // The nodes of component c in index order (valid after orderComponents).
  std::span<Node* const> component(std::uint32_t c) const {
    return {componentNodes_.data() + componentStart_[c], componentNodes_.data() + componentStart_[c + 1]};
  }

private:
  static constexpr std::uint8_t kQueued = 1;
  static constexpr std::uint8_t kNewSource = 2;
  static constexpr std::uint8_t kNewTarget = 4;

  template <bool kForward>
  struct DistanceValues;
  template <bool kForward>
  struct BoundValues;

  void enqueue(Node* node);
  Node* dequeue();
  template <bool kForward, typename Values>
  bool relax(Values& values, std::uint32_t onlyComponent, const Node* origin);
  template <bool kForward, typename Values>
  bool runComponents(Values& values);
  template <bool kForward>
  bool propagateFromNewArcs();
  template <bool kForward>
  void propagateComponentIn(std::uint32_t c, std::vector<T>& distances);
  template <bool kForward>
  void keepDominatedNodes(std::vector<Node*>& list, std::vector<T>& offsets);
  void resetCounts();
  void clearNewArcs(std::vector<Node*>& list, std::uint8_t mark);
  void finishFullPropagation();
  void trimToSave(Node* node);
  std::int32_t componentSize(std::uint32_t c) const {
    return static_cast<std::int32_t>(componentStart_[c + 1] - componentStart_[c]);
  }

  std::vector<Node*> nodes_;
  std::vector<Arc*> arcs_;
  std::deque<Node*> queue_;
  std::vector<Node*> newArcSources_;  // each marked kNewSource, listed once
  std::vector<Node*> newArcTargets_;  // each marked kNewTarget, listed once
  // The components, each in node index order, one after the other:
  // component c is componentNodes_[componentStart_[c], componentStart_[c + 1]).
  std::vector<Node*> componentNodes_;
  std::vector<std::uint32_t> componentStart_;
  // Improvements in a row inside the node's component, by node index; all
  // zero between propagations (countedNodes_ lists the non-zero entries).
  std::vector<std::int32_t> counts_;
  std::vector<std::uint32_t> countedNodes_;
  std::int32_t nbComponents_ = 0;
  std::uint32_t savedNodeCount_ = kNone;
  std::uint32_t savedArcCount_ = kNone;
  bool savedConsistent_ = true;
  std::int64_t workDone_ = 0;
  bool fullPropagationPending_ = true;
  bool componentsValid_ = false;
  bool consistent_ = true;
};

extern template class Stn<std::int64_t>;
extern template class Stn<double>;

}  // namespace vorlan
