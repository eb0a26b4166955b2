// The positional network of the large-neighbourhood search: an incumbent
// solution of the engine model read as a partial order on the time points
// (starts and ends) of its interval variables.
//
// build reads the orders of the incumbent from the constraints that share a
// resource between intervals (the unconditional pairs of the disjunction
// network, disjoint and disjoint-group constraints, cumul functions and
// reservoirs): which interval comes first, which intervals share a layer,
// which pulse hands its resource to which. A fragment then releases the
// intervals the next dive may move freely, and fix posts the rest into the
// engine: the kept intervals keep their incumbent presence and their
// relative order, but not their dates. A released interval is replaced in
// the precedence network by a free point that carries its arcs, so that the
// intervals on both sides of it stay ordered while it is free. Everything
// fix adds to the engine goes at the model's next restore.
//
// Nodes stand for one interval (SPosNodeIntervalVar) or for a time point
// shared by a layer of intervals (SPosNodeSynchro, a synchro). An arc says
// that a point of its source precedes a point of its target by at least a
// delay.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vorlan {
class SConstraint;
class SDisjointBaseCt;
class SFunctionIntegerCumulExpr;
class SFunctionPositiveIntervalCumulExpr;
class SIntervalVar;
class SModel;
class SPrecNetEmptyNode;
class SPrecNetNode;
class SSolution;
}  // namespace vorlan

namespace vorlan::scheduling {

struct SDecNode;
class SPosNode;

// time(chosen source point) + delay <= time(chosen target point).
struct SPosArc {
  // Bit 0: the arc leaves the source's start (else its end).
  static constexpr std::uint8_t kSourceAtStart = 0x01;
  // Bit 1: the arc enters the target's end (else its start).
  static constexpr std::uint8_t kTargetAtEnd = 0x02;

  SPosNode* target = nullptr;
  std::int64_t delay = 0;
  std::uint8_t flags = 0;
};

class SPosNode {
 public:
  SPosNode() = default;
  SPosNode(const SPosNode&) = delete;
  SPosNode& operator=(const SPosNode&) = delete;
  virtual ~SPosNode() = default;

  // Forgets what the last iteration set on the node.
  virtual void reset() = 0;
  virtual bool isReleased() const = 0;
  // Whether fix gives the node a free point of its own.
  virtual bool needsEmptyNode() const = 0;
  // The precedence-network nodes that the node's arcs leave or enter.
  virtual SPrecNetNode* endSide() const = 0;
  virtual SPrecNetNode* startSide() const = 0;
  // The decision-graph nodes that the node's arcs order.
  virtual SDecNode* endDecision() const = 0;
  virtual SDecNode* startDecision() const = 0;

  void addArc(SPosNode* target, std::int64_t delay, bool sourceAtStart, bool targetAtEnd);

  // The free point standing for the node while it is released or when it is
  // a synchro; set by fix, owned by the precedence network.
  SPrecNetEmptyNode* emptyNode = nullptr;
  // The decision-graph node made for the node by fix; owned by the graph.
  SDecNode* decisionNode = nullptr;
  // Leaving arcs, in order of addition.
  std::vector<SPosArc> arcs;
};

// A node bound to a variable of the model.
class SPosNodeVar : public SPosNode {
 public:
  // Notes from the solution whether the variable is used.
  virtual void recordPresence(const SSolution& solution) = 0;
  // Gives the variable the noted presence.
  virtual void applyPresence() = 0;
  // Narrows the variable to its dates in the solution.
  virtual void fixToIncumbent(const SSolution& solution) = 0;
  virtual SIntervalVar* var() const = 0;
};

class SPosNodeIntervalVar final : public SPosNodeVar {
 public:
  explicit SPosNodeIntervalVar(SIntervalVar& interval) noexcept : intervalVar(&interval) {}

  void reset() override;
  bool isReleased() const override { return released != 0; }
  bool needsEmptyNode() const override { return released != 0; }
  SPrecNetNode* endSide() const override;
  SPrecNetNode* startSide() const override;
  SDecNode* endDecision() const override { return released != 0 ? decisionNode : endDecisionNode; }
  SDecNode* startDecision() const override { return released != 0 ? decisionNode : startDecisionNode; }
  // Each of these does nothing when the interval is not registered.
  void recordPresence(const SSolution& solution) override;
  void applyPresence() override;
  // Nothing either when the current domain is disjoint from the solution's.
  void fixToIncumbent(const SSolution& solution) override;
  SIntervalVar* var() const override { return intervalVar; }

  std::uint8_t presentInIncumbent = 0;
  std::uint8_t released = 0;
  SIntervalVar* intervalVar;
  // Nodes of the interval's start and end decisions, or null.
  SDecNode* startDecisionNode = nullptr;
  SDecNode* endDecisionNode = nullptr;
};

// A time point shared by a layer of intervals: the members start after the
// synchro before them and end before the synchro after them.
class SPosNodeSynchro final : public SPosNode {
 public:
  void reset() override;
  // Released once every membership was released.
  bool isReleased() const override { return count == 0; }
  bool needsEmptyNode() const override { return true; }
  SPrecNetNode* endSide() const override;
  SPrecNetNode* startSide() const override;
  SDecNode* endDecision() const override { return decisionNode; }
  SDecNode* startDecision() const override { return decisionNode; }

  // Memberships of nodes in this synchro not released yet.
  std::int32_t count = 0;
};

// A time point of a resource flow: amount units taken or given at time by
// the start (isStart) or the end of node's interval; node may be null.
struct SPosFlowEvent {
  std::int64_t time = 0;
  std::int64_t amount = 0;
  SPosNode* node = nullptr;
  bool isStart = false;
};

class SPosNetwork {
 public:
  // Creates the nodes of the intervals not fixed now; the decision graph's
  // interval decisions give them their decision nodes.
  explicit SPosNetwork(SModel& model);
  ~SPosNetwork();
  SPosNetwork(const SPosNetwork&) = delete;
  SPosNetwork& operator=(const SPosNetwork&) = delete;

  // Rebuilds synchros and arcs from an incumbent in which every interval is
  // fixed; called on the model's root state.
  void build(const SSolution& solution);
  // The node's released flag was just set: updates the synchro counts.
  void release(SPosNodeIntervalVar& node);
  // Posts the kept part of the network into the precedence network and the
  // decision graph and gives the kept intervals their incumbent presence.
  // The new arcs are not propagated here: their ends seed the precedence
  // network's next propagation, which the caller schedules (as a delayed
  // constraint of the model's fix-point).
  void fix();

  // Resource flows. Every demander takes its amount from the earliest
  // suppliers still holding units (both lists by time, ties by larger
  // amount first, stable otherwise); each supplier that gives units gets an
  // arc from its point to the demander's point when both have nodes.
  static void matchFlows(std::vector<SPosFlowEvent> suppliers, std::vector<SPosFlowEvent> demanders);
  // The pulses of a cumul function of the given highest upper level: every
  // start takes its height from ends no later or from the initial capacity;
  // nothing when the capacity is unbounded.
  static void addPulseFlows(const std::vector<SPosFlowEvent>& starts, std::vector<SPosFlowEvent> ends,
                            std::int64_t capacity);
  // The events of a reservoir whose time points span [lo, ...], with its
  // lowest lower level and highest upper level when it has such bounds:
  // below, every consumption is supplied by earlier productions (or by the
  // credit of a negative lower level); above, every production needs room
  // freed by earlier consumptions (or by the upper level). An unbounded
  // level adds nothing.
  static void addReservoirFlows(const std::vector<SPosFlowEvent>& producers,
                                const std::vector<SPosFlowEvent>& consumers, std::int64_t lo, bool hasLowerLevel,
                                std::int64_t lowerLevel, bool hasUpperLevel, std::int64_t upperLevel);

  // Whether the model lists the interval among its interval variables.
  bool isRegistered(const SIntervalVar* interval) const noexcept;
  // The node of a registered interval, else null.
  SPosNodeIntervalVar* nodeOf(const SIntervalVar* interval) const noexcept;

  SModel* model;
  // One node per interval not fixed at construction, in the model's order.
  std::vector<std::unique_ptr<SPosNodeIntervalVar>> intervalNodes;
  // Emptied and refilled by every build.
  std::vector<std::unique_ptr<SPosNodeSynchro>> synchros;
  // By interval index; null for intervals without a node.
  std::vector<SPosNodeIntervalVar*> nodeByIndex;
  // By interval index: the group constraints naming the interval as master
  // or member. Empty while the model has no group constraint.
  std::vector<std::vector<SConstraint*>> groupsByInterval;
  // The synchros each node was made a member of, in order of addition.
  std::unordered_map<const SPosNode*, std::vector<SPosNodeSynchro*>> memberships;

 private:
  // One position of the incumbent order of a disjoint constraint.
  struct OrderItem {
    SIntervalVar* interval;
    std::int64_t key;
    std::uint32_t index;
  };

  void createNodes();
  SPosNodeSynchro* newSynchro();
  void addMember(SPosNodeSynchro* synchro, SPosNode* node);
  void placeBetween(SPosNodeSynchro* before, SIntervalVar* interval, SPosNodeSynchro* after);
  void addDisjunctionPairs(const SSolution& solution);
  void incumbentOrder(const SDisjointBaseCt& c, const SSolution& solution, std::vector<OrderItem>& out) const;
  void addDisjoint(const SDisjointBaseCt& c, const SSolution& solution);
  void addDisjointGroup(const SDisjointBaseCt& c, const SSolution& solution);
  // Layers of a state constraint: the intervals of its incumbent in start
  // order, a new layer whenever the state value changes, joined through a
  // delayed synchro when the transition between the two values is not 0.
  void addStates(const SSolution& solution);
  // The incumbent start order of each coupling's candidates: layers of
  // equal starts, each layer before the next through a synchro.
  void addCouplings(const SSolution& solution);
  // Each pair of consecutive elements of a list-transition constraint's
  // incumbent list: the first order between the previous element's
  // interval and the next one's that the incumbent satisfies (end before
  // start, start before start, end before end, start before end).
  void addListTransitions(const SSolution& solution);
  // The resource flow of a cumul function's pulses in the incumbent, under
  // the highest upper level over their span; nothing unless the function
  // is bounded from above.
  void addCumul(const SFunctionPositiveIntervalCumulExpr& c, const SSolution& solution);
  // The flows of a reservoir's steps in the incumbent, below its lowest
  // lower level and above its highest upper level over their span.
  void addReservoir(const SFunctionIntegerCumulExpr& r, const SSolution& solution);

  // Incumbent values of a registered interval (absent for any other).
  bool absentIn(const SSolution& solution, const SIntervalVar* interval) const noexcept;
  std::int64_t startIn(const SSolution& solution, const SIntervalVar* interval) const noexcept;
  std::int64_t endIn(const SSolution& solution, const SIntervalVar* interval) const noexcept;
};

}  // namespace vorlan::scheduling
