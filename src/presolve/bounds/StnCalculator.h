// The temporal-network bound calculator: reads the difference constraints
// hidden in the presolve graph (orderings and containment of intervals,
// hulls and intersections, starts and ends used as integers, lengths, and
// difference relations between integer expressions), loads them into a
// simple temporal network over 64-bit integers and propagates it. Network
// nodes write their tightened bounds straight back into the graph: the
// bounds of integer nodes and the IntervalDomain of interval nodes. After a
// consistent propagation the minimum length of every hull becomes at least
// the longest path from its start to its end.
//
// Only the part of the graph connected to an integer or interval decision
// through these relations is loaded: the decisions seed a node group, the
// relations grow it, and a relation whose first term lies outside is
// dropped.
//
// The calculator is built for one run; each run starts from an empty
// network. An inconsistent network is no error: the run ends after the
// propagation, the nodes tightened so far keep their bounds, and the node
// that met the contradiction has empty bounds (or an empty interval
// domain). An interval that may be void absorbs a contradiction by becoming
// void.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/Stn.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class BoundsCalculatorState;
class IntervalDomain;
class PDag;
struct DifferenceRelation;

class StnCalculator final : public PAction<BoundsCalculatorState> {
public:
  using Network = Stn<std::int64_t>;

  // A network node standing for one quantity of a presolve node. Bounds
  // are read from the graph each time: a double converts as NaN to
  // undefined, values at or beyond +-2^63 to the infinities, others
  // truncated; empty bounds read as [1, -1].
  class StnNode : public Network::Node {
  public:
    explicit StnNode(PNode node) noexcept : node_(node) {}
    PNode node() const noexcept { return node_; }

  protected:
    PNode node_;
  };

  // The value of an integer (or boolean) node.
  class StnIntNode final : public StnNode {
  public:
    using StnNode::StnNode;
    std::int64_t lowerBound() const override;
    std::int64_t upperBound() const override;
    // Empties the node's bounds ([1, -1]); false: an integer cannot absorb
    // a contradiction.
    bool onInconsistent() override;
    // Intersect the bounds with [v, +inf) (resp. (-inf, v]), rounded to
    // integers; false when they became empty. An undefined v empties them.
    bool setLowerBound(std::int64_t v) override;
    bool setUpperBound(std::int64_t v) override;
  };

  // The start or end of an interval node, over the node's IntervalDomain
  // (owned by the graph). Active while the interval is certainly present,
  // ignored once it is certainly void.
  class StnIntervalNode : public StnNode {
  public:
    StnIntervalNode(PNode node, IntervalDomain& domain) noexcept : StnNode(node), domain_(&domain) {}
    bool isActive() const override;
    bool isIgnored() const override;
    // Requires the interval present; false when the domain became empty.
    bool setPresent() override;
    // Requires the interval void; false when the domain became empty (it
    // had to be present).
    bool onInconsistent() override;
    IntervalDomain& domain() const noexcept { return *domain_; }

  protected:
    IntervalDomain* domain_;
  };

  // The start of an interval; the setters narrow the start range.
  class StnIntervalSNode final : public StnIntervalNode {
  public:
    using StnIntervalNode::StnIntervalNode;
    std::int64_t lowerBound() const override;
    std::int64_t upperBound() const override;
    bool setLowerBound(std::int64_t v) override;
    bool setUpperBound(std::int64_t v) override;
  };

  // The end of an interval; the setters narrow the end range.
  class StnIntervalENode final : public StnIntervalNode {
  public:
    using StnIntervalNode::StnIntervalNode;
    std::int64_t lowerBound() const override;
    std::int64_t upperBound() const override;
    bool setLowerBound(std::int64_t v) override;
    bool setUpperBound(std::int64_t v) override;
  };

  // target >= source + length, propagated forward only from an active
  // source and backward only into an active target.
  class StnArc final : public Network::Arc {
  public:
    StnArc(std::uint32_t number, StnNode& source, std::uint32_t sourceNumber, StnNode& target,
           std::uint32_t targetNumber, std::int64_t length) noexcept
        : number_(number), source_(&source), target_(&target), sourceNumber_(sourceNumber),
          targetNumber_(targetNumber), length_(length) {}
    std::int64_t length() const override { return length_; }
    bool isForwardActive() const override { return source_->isActive(); }
    bool isBackwardActive() const override { return target_->isActive(); }

    std::uint32_t number() const noexcept { return number_; }
    StnNode& sourceNode() const noexcept { return *source_; }
    StnNode& targetNode() const noexcept { return *target_; }
    std::uint32_t sourceNumber() const noexcept { return sourceNumber_; }
    std::uint32_t targetNumber() const noexcept { return targetNumber_; }

  private:
    std::uint32_t number_;
    StnNode* source_;
    StnNode* target_;
    std::uint32_t sourceNumber_;  // creation numbers, which are the network indices
    std::uint32_t targetNumber_;
    std::int64_t length_;
  };

  // The network node numbers of one presolve node (kNone where it has
  // none): its value for a scalar node, its start and end for an interval.
  struct NodeRefs {
    std::uint32_t value = Network::kNone;
    std::uint32_t start = Network::kNone;
    std::uint32_t end = Network::kNone;
  };

  // What propagateOnly found: the number of network nodes (0 when there
  // was nothing to load) and whether the network is consistent.
  struct Propagation {
    std::size_t nbNodes = 0;
    bool consistent = true;
  };

  // `dag` is not owned and must outlive the calculator.
  explicit StnCalculator(PDag& dag);
  ~StnCalculator() override;
  StnCalculator(const StnCalculator&) = delete;
  StnCalculator& operator=(const StnCalculator&) = delete;

  // Builds and propagates the network and then bounds the hulls, every
  // change recorded in the state's queue.
  void run(BoundsCalculatorState& state) override;
  std::string name() const override { return "StnCalculator"; }

  // Builds and propagates the network, without hull lengths; changes reach
  // whatever listeners the graph and its domains have.
  Propagation propagateOnly();

  // The steps of a run. buildGraph starts from an empty network and creates
  // its nodes and arcs; false when there is nothing to load (no decision,
  // or no relation touching one). propagateNetwork loads them into the
  // network and propagates it: false when the network is inconsistent
  // (true when nothing was built). boundHulls raises the minimum length of
  // every hull to the longest path from its start to its end; it does
  // nothing unless the propagation was consistent.
  bool buildGraph();
  [[nodiscard]] bool propagateNetwork();
  void boundHulls();

  std::size_t networkNodeCount() const noexcept { return nodes_.size(); }
  std::size_t networkArcCount() const noexcept { return arcs_.size(); }
  const std::vector<std::unique_ptr<StnNode>>& nodes() const noexcept { return nodes_; }
  const std::deque<StnArc>& arcs() const noexcept { return arcs_; }
  const std::vector<PNode>& hulls() const noexcept { return hulls_; }
  // The network node numbers of presolve node `index`; all kNone when it
  // has none.
  NodeRefs refsOf(std::uint32_t index) const;
  const Network& network() const noexcept { return *network_; }

private:
  // The refs of `node`, its network nodes created on first use; null when
  // the node cannot have any (an interval without an interval domain).
  const NodeRefs* refsFor(PNode node);
  // The network node of one relation term, kNone when there is none.
  std::uint32_t termNode(std::int32_t kind, const NodeRefs& refs) const;
  // One arc per relation, first term to second, and one back when `both`
  // (equalities).
  void addArcs(const std::vector<DifferenceRelation>& relations, bool both);
  void boundHull(PNode hull);

  PDag* dag_;
  std::unordered_map<std::uint32_t, NodeRefs> nodeRefs_;
  std::vector<std::unique_ptr<StnNode>> nodes_;  // numbered in creation order
  std::deque<StnArc> arcs_;                      // by value, numbered in creation order
  std::vector<PNode> hulls_;
  std::unique_ptr<Network> network_;
  bool loaded_ = false;      // the nodes and arcs are in the network
  bool consistent_ = true;   // result of the last propagation
};

}  // namespace vorlan
