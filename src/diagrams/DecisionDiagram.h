#pragma once
// Decision diagrams: directed acyclic multigraphs whose nodes carry states of
// a dynamic program and whose arcs carry a label (the decision taken), a cost
// and a flow upper bound. Root-to-terminal paths stand for (possibly relaxed)
// solutions; flow solvers send flow through the diagram, refinement splits
// nodes until the best flow is feasible.
//
// AbstractDecisionDiagram is the interface flow solvers and the engine see.
// DecisionDiagramBase stores the graph and implements the low-level
// operations that compilation, refinement and the concrete diagrams build
// on. The compiler and the refiner derive from it virtually, so that a
// diagram deriving from both holds one base; the most derived class
// constructs it.
//
// Storage: the graph is a LEMON ListDigraph (ids of erased nodes and arcs are
// reused). Costs and capacities are LEMON arc maps; labels and per-arc
// constraint lists are vectors indexed by arc id (LEMON's maps of class
// types do not build under C++20); states live in a deque indexed by node id,
// so that references to stored states stay valid while nodes are added. The
// state index is a flat hash set of node ids, hashed and compared through
// the stored states, and holds exactly the live nodes: no two live nodes
// have equal states, whatever path led to them.

#include "diagrams/DiagramDot.h"
#include "diagrams/DiagramRecords.h"
#include "diagrams/DynamicProgram.h"
#include "diagrams/TinyVector.h"

#include <lemon/list_graph.h>
#include <tsl/hopscotch_set.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {

template <class State, class Label>
class AbstractDecisionDiagram;

// Routes per vehicle or contents per bin: for every index, a list of routes,
// each a sequence of element ids (customers, items).
using DiagramSolution = std::vector<std::vector<std::vector<int32_t>>>;

// The side constraints of a diagram and, per arc id, the indices of those the
// arc takes part in. A constraint's index is its position in constraints.
template <class State, class Label>
struct FlowConstraintTable {
  FlowConstraintTable(const AbstractDecisionDiagram<State, Label>* owner,
                      AbstractDynamicProgramFlow<State, Label>* flowProgram, const lemon::ListDigraph* graph)
      : owner(owner), flowProgram(flowProgram), graph(graph) {}

  // The constraint indices of a live arc.
  const TinyVector<unsigned, 2>& constraintsOf(int32_t arc) const { return arcConstraints[static_cast<size_t>(arc)]; }

  const AbstractDecisionDiagram<State, Label>* owner;
  AbstractDynamicProgramFlow<State, Label>* flowProgram;  // not owned, may be null
  const lemon::ListDigraph* graph;
  std::vector<std::unique_ptr<FlowConstraint<State, Label>>> constraints;
  std::vector<TinyVector<unsigned, 2>> arcConstraints;  // indexed by arc id
};

template <class State, class Label>
class AbstractDecisionDiagram {
 public:
  using Listener = VrpColElimCallback<State, Label>;
  using Path = DiagramPath<State, Label>;

  AbstractDecisionDiagram() = default;
  AbstractDecisionDiagram(const AbstractDecisionDiagram&) = delete;
  AbstractDecisionDiagram& operator=(const AbstractDecisionDiagram&) = delete;
  virtual ~AbstractDecisionDiagram() = default;

  // Refines the diagram with the paths of a flow solution (which it may
  // rewrite); true when the diagram changed. Diagrams without refinement
  // return false.
  virtual bool refine(std::vector<Path>& paths) = 0;
  // Turns the path decomposition of an integral flow (its paths and their
  // flows) into one solution; true when that solution is feasible.
  virtual bool extractSolution(const FlowSolution<State, Label>& flow, DiagramSolution& solution) = 0;
  // Appends the label sequence that a route of vehicle or bin index takes
  // through the diagram.
  virtual void solutionLabels(const std::vector<int32_t>& route, unsigned index, std::vector<Label>& labels) const = 0;
  virtual FlowConstraintTable<State, Label>& flowConstraints() = 0;
  virtual const FlowConstraintTable<State, Label>& flowConstraints() const = 0;
  virtual const lemon::ListDigraph& graph() const = 0;
  virtual int32_t root() const = 0;      // -1 before compilation
  virtual int32_t terminal() const = 0;  // -1 until a terminal node is reached
  virtual unsigned nbNodes() const = 0;  // live nodes
  virtual unsigned nbArcs() const = 0;   // live arcs
  // The state of a live node; stays valid while nodes are added.
  virtual const State& state(int32_t node) const = 0;
  virtual Label label(int32_t arc) const = 0;
  virtual double cost(int32_t arc) const = 0;
  virtual int capacity(int32_t arc) const = 0;  // the arc's flow upper bound
  virtual const lemon::ListDigraph::ArcMap<int>& capacityMap() const = 0;
  virtual void addListener(Listener* listener) = 0;
  // Asks a running compile to end; may be called from another thread.
  virtual void stop() = 0;
  // Builds the diagram: 1 completed, 2 stopped, 3 size limit exceeded, 4
  // infeasible (diagrams that detect it). The caller stores it in status.
  virtual int compile() = 0;

  // 0 until compiled, then what compile returned (stored by the caller).
  int32_t status = 0;
  // In registration order, not owned.
  std::vector<Listener*> listeners;
};

template <class State, class Hash, class Equal, class Label>
class DecisionDiagramBase : public virtual AbstractDecisionDiagram<State, Label> {
 public:
  using Path = DiagramPath<State, Label>;
  using Listener = VrpColElimCallback<State, Label>;
  using Graph = lemon::ListDigraph;
  using ArcIdSet = tsl::hopscotch_set<int32_t>;

  // flowProgram (not owned, may be null) gives every arc its capacity and
  // constraint indices and creates the constraints, here, once. Without it
  // every arc has capacity 1 and no constraints.
  explicit DecisionDiagramBase(AbstractDynamicProgramFlow<State, Label>* flowProgram)
      : flowConstraints_(this, flowProgram, &graph_),
        flowProgram_(flowProgram),
        stateIndex_(0, StateIndexHash{&states_}, StateIndexEqual{&states_}),
        costs_(graph_),
        capacities_(graph_) {
    if (flowProgram_ != nullptr) {
      flowProgram_->createConstraints([this](std::unique_ptr<FlowConstraint<State, Label>> constraint) {
        flowConstraints_.constraints.push_back(std::move(constraint));
        return static_cast<unsigned>(flowConstraints_.constraints.size() - 1);
      });
    }
  }

  FlowConstraintTable<State, Label>& flowConstraints() override { return flowConstraints_; }
  const FlowConstraintTable<State, Label>& flowConstraints() const override { return flowConstraints_; }
  const Graph& graph() const override { return graph_; }
  int32_t root() const override { return rootNode_; }
  int32_t terminal() const override { return terminalNode_; }
  unsigned nbNodes() const override { return nodeCount_; }
  unsigned nbArcs() const override { return arcCount_; }
  const State& state(int32_t node) const override { return states_[static_cast<size_t>(node)]; }
  Label label(int32_t arc) const override { return labels_[static_cast<size_t>(arc)]; }
  double cost(int32_t arc) const override { return costs_[graph_.arcFromId(arc)]; }
  int capacity(int32_t arc) const override { return capacities_[graph_.arcFromId(arc)]; }
  const Graph::ArcMap<int>& capacityMap() const override { return capacities_; }
  void addListener(Listener* listener) override { this->listeners.push_back(listener); }
  // Raises the stop flag; diagrams owning sub-diagrams extend it.
  void stop() override { stopRequested_.store(true, std::memory_order_relaxed); }
  bool stopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
  AbstractDynamicProgramFlow<State, Label>* flowProgram() const { return flowProgram_; }

  // The node of this state: the existing node with an equal state (created
  // false; state is discarded) or a new node storing it (created true).
  int32_t findOrCreateNode(State state, bool& created) {
    auto found = stateIndex_.find(state);
    if (found != stateIndex_.end()) {
      created = false;
      return *found;
    }
    const int32_t node = graph_.id(graph_.addNode());
    const size_t slot = static_cast<size_t>(node);
    if (slot < states_.size()) {
      states_[slot] = std::move(state);
    } else if (slot == states_.size()) {
      states_.push_back(std::move(state));
    } else {
      throw std::logic_error("decision diagram: node ids are not dense");
    }
    stateIndex_.insert(node);
    ++nodeCount_;
    created = true;
    return node;
  }

  // The node of a state, or -1; creates nothing.
  int32_t findNode(const State& state) const {
    auto found = stateIndex_.find(state);
    return found == stateIndex_.end() ? -1 : *found;
  }

  // Adds an arc; its capacity and constraint indices come from the flow
  // program (capacity 1 and none without one).
  int32_t addArc(int32_t from, int32_t to, Label label, double cost) {
    const Graph::Arc arc = graph_.addArc(graph_.nodeFromId(from), graph_.nodeFromId(to));
    const int32_t id = graph_.id(arc);
    const size_t slot = static_cast<size_t>(id);
    if (slot >= labels_.size()) labels_.resize(slot + 1);
    if (slot >= flowConstraints_.arcConstraints.size()) flowConstraints_.arcConstraints.resize(slot + 1);
    costs_[arc] = cost;
    const State& fromState = state(from);
    const State& toState = state(to);
    capacities_[arc] = flowProgram_ != nullptr ? flowProgram_->arcCapacity(fromState, label, toState) : 1;
    TinyVector<unsigned, 2>& constraints = flowConstraints_.arcConstraints[slot];
    constraints.clear();
    if (flowConstraints_.flowProgram != nullptr) {
      flowConstraints_.flowProgram->arcConstraints(fromState, label, toState,
                                                   [&constraints](unsigned index) { constraints.push_back(index); });
    }
    labels_[slot] = std::move(label);
    ++arcCount_;
    return id;
  }

  void removeArc(int32_t arc) {
    flowConstraints_.arcConstraints[static_cast<size_t>(arc)].clear();
    graph_.erase(graph_.arcFromId(arc));
    --arcCount_;
  }

  // Makes arc enter node instead of its current target; its source, label,
  // cost, capacity and constraint indices stay as they are (refinement
  // redirects arcs into split nodes this way).
  void changeArcTarget(int32_t arc, int32_t node) { graph_.changeTarget(graph_.arcFromId(arc), graph_.nodeFromId(node)); }

  // Removes node and, transitively, every node left without outgoing arcs
  // (above it) or without incoming arcs (below it), breadth first.
  void removeNodeCascade(int32_t node) {
    std::deque<int32_t> queue{node};
    std::vector<Graph::Arc> arcs;
    while (!queue.empty()) {
      const Graph::Node m = graph_.nodeFromId(queue.front());
      queue.pop_front();
      if (!graph_.valid(m)) continue;  // reached twice, already removed
      arcs.clear();
      for (Graph::InArcIt a(graph_, m); a != lemon::INVALID; ++a) arcs.push_back(a);
      for (Graph::OutArcIt a(graph_, m); a != lemon::INVALID; ++a) arcs.push_back(a);
      for (const Graph::Arc& a : arcs) {
        const bool otherIsSource = graph_.source(a) != m;
        const Graph::Node other = otherIsSource ? graph_.source(a) : graph_.target(a);
        removeArc(graph_.id(a));
        const bool orphaned = otherIsSource ? Graph::OutArcIt(graph_, other) == lemon::INVALID
                                            : Graph::InArcIt(graph_, other) == lemon::INVALID;
        if (orphaned) queue.push_back(graph_.id(other));
      }
      stateIndex_.erase(graph_.id(m));
      graph_.erase(m);
      --nodeCount_;
    }
  }

  // Calls visit(arc id) on the node's outgoing arcs, most recently added
  // first, until it returns true.
  template <class Visit>
  void forEachOutArc(int32_t node, Visit&& visit) const {
    for (Graph::OutArcIt a(graph_, graph_.nodeFromId(node)); a != lemon::INVALID; ++a) {
      if (visit(graph_.id(a))) return;
    }
  }

  // The most recently added outgoing arc of the node with this label, or -1.
  int32_t findOutArcByLabel(int32_t node, const Label& label) const {
    int32_t found = -1;
    forEachOutArc(node, [&](int32_t arc) {
      if (labels_[static_cast<size_t>(arc)] == label) {
        found = arc;
        return true;
      }
      return false;
    });
    return found;
  }

  int32_t source(int32_t arc) const { return graph_.id(graph_.source(graph_.arcFromId(arc))); }
  int32_t target(int32_t arc) const { return graph_.id(graph_.target(graph_.arcFromId(arc))); }
  bool isLiveNode(int32_t node) const {
    return node >= 0 && node <= graph_.maxNodeId() && graph_.valid(graph_.nodeFromId(node));
  }
  bool isLiveArc(int32_t arc) const {
    return arc >= 0 && arc <= graph_.maxArcId() && graph_.valid(graph_.arcFromId(arc));
  }

  // The live nodes in a topological order of the graph (every arc goes from
  // an earlier to a later position): the order of LEMON's depth-first
  // topological sort (roots in node iteration order, arcs in out-arc order,
  // each node placed before all it reaches), computed here because LEMON's
  // own routine instantiates maps that do not build under C++20. Throws
  // std::logic_error on a cycle.
  std::vector<int32_t> topologicalOrder() const {
    const size_t ids = static_cast<size_t>(graph_.maxNodeId() + 1);
    enum : uint8_t { kUnseen, kOnStack, kDone };
    std::vector<uint8_t> mark(ids, kUnseen);
    std::vector<int32_t> order(nodeCount_);
    size_t next = order.size();
    std::vector<std::pair<Graph::Node, Graph::OutArcIt>> stack;
    for (Graph::NodeIt start(graph_); start != lemon::INVALID; ++start) {
      if (mark[static_cast<size_t>(graph_.id(start))] != kUnseen) continue;
      mark[static_cast<size_t>(graph_.id(start))] = kOnStack;
      stack.emplace_back(start, Graph::OutArcIt(graph_, start));
      while (!stack.empty()) {
        auto& [node, arc] = stack.back();
        if (arc == lemon::INVALID) {
          mark[static_cast<size_t>(graph_.id(node))] = kDone;
          order[--next] = graph_.id(node);
          stack.pop_back();
          continue;
        }
        const Graph::Node head = graph_.target(arc);
        ++arc;
        uint8_t& headMark = mark[static_cast<size_t>(graph_.id(head))];
        if (headMark == kOnStack) throw std::logic_error("decision diagram: the graph has a cycle");
        if (headMark == kUnseen) {
          headMark = kOnStack;
          stack.emplace_back(head, Graph::OutArcIt(graph_, head));
        }
      }
    }
    return order;
  }

  // Writes the diagram as a Graphviz DOT file: one record per live node, one
  // edge per live arc with its label, cost and capacity. Arcs of solution are
  // drawn thick and green, arcs of redArcs thick and red instead, arcs of
  // capacity 0 dashed. A file that cannot be opened is skipped silently.
  void writeDot(const std::string& fileName, const FlowSolution<State, Label>* solution,
                const ArcIdSet* redArcs = nullptr) const {
    std::ofstream out(fileName, std::ios::out | std::ios::trunc);
    if (!out) return;
    out.imbue(std::locale::classic());
    writeDot(out, solution, redArcs);
  }

  void writeDot(std::ostream& out, const FlowSolution<State, Label>* solution,
                const ArcIdSet* redArcs = nullptr) const {
    out << "digraph {\n\tranksep=" << 2 << ";nodesep=" << 1.5 << ";\n\tnode [shape=Mrecord,penwidth=" << 2
        << "];\n\tedge [penwidth=" << 2 << "];";
    for (int32_t id = 0; id <= graph_.maxNodeId(); ++id) {
      if (!graph_.valid(graph_.nodeFromId(id))) continue;
      out << "\n\t" << id << " [label=\"";
      writeDotNodeLabel(out, id);
      out << "\"];";
    }
    for (int32_t id = 0; id <= graph_.maxArcId(); ++id) {
      const Graph::Arc arc = graph_.arcFromId(id);
      if (!graph_.valid(arc)) continue;
      out << "\n\t" << graph_.id(graph_.source(arc)) << " -> " << graph_.id(graph_.target(arc)) << " [label=\"";
      writeDotLabelOf(out, labels_[static_cast<size_t>(id)]);
      out << "\\nc:" << costs_[arc] << " up:" << capacities_[arc] << '"';
      if (redArcs != nullptr && redArcs->count(id) != 0) {
        out << " penwidth=" << 4 << " color=red";
      } else if (solution != nullptr && solution->usedArcs.count(id) != 0) {
        out << " penwidth=" << 4 << " color=darkgreen";
      }
      if (capacities_[arc] == 0) out << " style=dashed";
      out << "];";
    }
    out << "\n}";
  }

 protected:
  // The text of a node's record in the DOT file: by default the state's own
  // writeDotLabel (see DiagramDot.h). Diagrams that show more than the state
  // override it.
  virtual void writeDotNodeLabel(std::ostream& out, int32_t node) const { writeDotLabelOf(out, state(node)); }

  // Hashes and compares node ids through their stored states; accepts states
  // as keys too, so that a state is looked up without creating a node.
  struct StateIndexHash {
    using is_transparent = void;
    const std::deque<State>* states;
    size_t operator()(int32_t node) const { return Hash{}((*states)[static_cast<size_t>(node)]); }
    size_t operator()(const State& state) const { return Hash{}(state); }
  };
  struct StateIndexEqual {
    using is_transparent = void;
    const std::deque<State>* states;
    const State& of(int32_t node) const { return (*states)[static_cast<size_t>(node)]; }
    bool operator()(int32_t a, int32_t b) const { return a == b || Equal{}(of(a), of(b)); }
    bool operator()(int32_t a, const State& b) const { return Equal{}(of(a), b); }
    bool operator()(const State& a, int32_t b) const { return Equal{}(a, of(b)); }
  };

  Graph graph_;
  FlowConstraintTable<State, Label> flowConstraints_;
  std::atomic<bool> stopRequested_{false};
  AbstractDynamicProgramFlow<State, Label>* flowProgram_;  // not owned, may be null
  std::deque<State> states_;  // by node id; an erased node's slot keeps its state until reused
  tsl::hopscotch_set<int32_t, StateIndexHash, StateIndexEqual> stateIndex_;  // exactly the live nodes
  std::vector<Label> labels_;  // by arc id
  Graph::ArcMap<double> costs_;
  Graph::ArcMap<int> capacities_;
  int32_t rootNode_ = -1;
  int32_t terminalNode_ = -1;
  unsigned nodeCount_ = 0;
  unsigned arcCount_ = 0;
};

}  // namespace vorlan
