#pragma once
// Dynamic programs and a concrete diagram for the decision-diagram tests: a
// layered 0/1 knapsack (one layer per item, label 1 takes the item), a
// capacitated single-vehicle routing program (elementary routes from the
// depot through customers whose demands fit the vehicle) and a scripted
// program whose labels and transitions the test spells out.

#include "diagrams/DecisionDiagramCompiler.h"
#include "diagrams/DiagramDot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vorlan::diagram_test {

// ---- a concrete diagram over any program ------------------------------------

template <class State, class Hash, class Equal, class Label>
class TestDiagram : public DecisionDiagramCompiler<State, Hash, Equal, Label> {
  using Base = DecisionDiagramBase<State, Hash, Equal, Label>;
  using Compiler = DecisionDiagramCompiler<State, Hash, Equal, Label>;

 public:
  using Path = DiagramPath<State, Label>;

  TestDiagram(AbstractDynamicProgram<State, Label>* program, AbstractDynamicProgramFlow<State, Label>* flow)
      : Base(flow), Compiler(program, flow) {}

  bool refine(std::vector<Path>&) override { return false; }
  bool extractSolution(const FlowSolution<State, Label>&, DiagramSolution&) override { return false; }
  void solutionLabels(const std::vector<int32_t>& route, unsigned index, std::vector<Label>& labels) const override {
    if (labelsOfRoute) labelsOfRoute(route, index, labels);
  }

  // Lets the tests place nodes and arcs directly.
  using Base::addArc;
  using Base::findOrCreateNode;
  void setRoot(int32_t node) { this->rootNode_ = node; }

  std::function<void(const std::vector<int32_t>&, unsigned, std::vector<Label>&)> labelsOfRoute;
};

// Counts ticks; optionally stops a diagram at a given tick.
template <class State, class Label>
class CountingListener : public VrpColElimCallback<State, Label> {
 public:
  void tick() override {
    ++ticks;
    if (stopAt > 0 && ticks == stopAt && toStop != nullptr) toStop->stop();
  }
  void newBound(std::pair<double, double>) override {}
  void synchronize() override {}
  void incumbentFlow(std::optional<FlowSolution<State, Label>>&) override {}

  int ticks = 0;
  int stopAt = 0;
  AbstractDecisionDiagram<State, Label>* toStop = nullptr;
};

// A side constraint whose arcs count 1 and whose bound is given.
template <class State, class Label>
class UnitConstraint : public FlowConstraint<State, Label> {
 public:
  explicit UnitConstraint(int32_t k) : FlowConstraint<State, Label>(FlowConstraintKind::LessEqual, 0.0), k(k) {}
  int32_t coefficient(const State&, int32_t, const Label&, const State&) const override { return 1; }
  int32_t bound() const override { return k; }
  int32_t k;
};

// ---- an integer-state program -----------------------------------------------

struct IntState {
  int value = 0;
  bool operator==(const IntState&) const = default;
};
struct IntStateHash {
  size_t operator()(const IntState& s) const { return std::hash<int>{}(s.value); }
};
struct IntStateEqual {
  bool operator()(const IntState& a, const IntState& b) const { return a.value == b.value; }
};
inline void writeDotLabel(std::ostream& out, const IntState& s) { out << "v|" << s.value; }

// Labels are ints; the test lists, per state value, the admissible labels as
// (label, successor value, cost). Terminal values are listed too.
class ScriptedProgram : public AbstractDynamicProgram<IntState, int>, public AbstractDynamicProgramFlow<IntState, int> {
 public:
  struct Move {
    int label;
    int to;
    double cost;
  };

  IntState rootState() override { return IntState{root}; }
  bool isTerminal(const IntState& s) override { return terminals.count(s.value) != 0; }
  void forEachLabel(const IntState& s, const std::function<void(int)>& visit, unsigned depth) override {
    ++expansions;
    depths.push_back(depth);
    auto it = moves.find(s.value);
    if (it == moves.end()) return;
    for (const Move& m : it->second) visit(m.label);
  }
  IntState transition(const IntState& s, int label) override { return IntState{find(s, label).to}; }
  double cost(const IntState& s, int label, const IntState&) override { return find(s, label).cost; }
  unsigned nbLayers() override { return layers; }

  int arcCapacity(const IntState&, int label, const IntState&) override { return capacityOfLabel(label); }
  void arcConstraints(const IntState& from, int, const IntState& to, const std::function<void(unsigned)>& add) override {
    for (unsigned c = 0; c < constraintCount; ++c) {
      if ((from.value + to.value + static_cast<int>(c)) % 2 == 0) add(c);
    }
  }
  unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<FlowConstraint<IntState, int>>)>& registerConstraint) override {
    ++createCalls;
    for (unsigned c = 0; c < constraintCount; ++c) registerConstraint(std::make_unique<UnitConstraint<IntState, int>>(c + 1));
    return constraintCount;
  }

  int root = 0;
  unsigned layers = 1;
  std::map<int, std::vector<Move>> moves;
  std::map<int, bool> terminals;
  std::function<int(int)> capacityOfLabel = [](int label) { return label; };
  unsigned constraintCount = 0;
  int expansions = 0;
  int createCalls = 0;
  std::vector<unsigned> depths;

 private:
  const Move& find(const IntState& s, int label) const {
    for (const Move& m : moves.at(s.value)) {
      if (m.label == label) return m;
    }
    throw std::logic_error("scripted program: no such move");
  }
};

using IntDiagram = TestDiagram<IntState, IntStateHash, IntStateEqual, int>;

// ---- layered knapsack -------------------------------------------------------

struct KnapsackState {
  unsigned layer = 0;  // items decided so far
  int weight = 0;      // weight taken; 0 once every item is decided (one terminal)
  bool operator==(const KnapsackState&) const = default;
};
struct KnapsackStateHash {
  size_t operator()(const KnapsackState& s) const { return s.layer * 1000003u + static_cast<size_t>(s.weight); }
};
struct KnapsackStateEqual {
  bool operator()(const KnapsackState& a, const KnapsackState& b) const { return a == b; }
};
inline void writeDotLabel(std::ostream& out, const KnapsackState& s) { out << s.layer << '|' << s.weight; }

// Label 1 takes item `layer`, label 0 skips it; the cost of taking is minus
// the item's value. Every arc taking item i is in side constraint i.
class KnapsackProgram : public AbstractDynamicProgram<KnapsackState, unsigned>,
                        public AbstractDynamicProgramFlow<KnapsackState, unsigned> {
 public:
  KnapsackProgram(std::vector<int> weights, std::vector<int> values, int capacity)
      : weights(std::move(weights)), values(std::move(values)), capacity(capacity) {}

  KnapsackState rootState() override { return {}; }
  bool isTerminal(const KnapsackState& s) override { return s.layer == weights.size(); }
  void forEachLabel(const KnapsackState& s, const std::function<void(unsigned)>& visit, unsigned) override {
    visit(0u);
    if (s.weight + weights[s.layer] <= capacity) visit(1u);
  }
  KnapsackState transition(const KnapsackState& s, unsigned label) override {
    KnapsackState next{s.layer + 1, s.weight + (label == 1u ? weights[s.layer] : 0)};
    if (next.layer == weights.size()) next.weight = 0;
    return next;
  }
  double cost(const KnapsackState& from, unsigned label, const KnapsackState&) override {
    return label == 1u ? -values[from.layer] : 0.0;
  }
  unsigned nbLayers() override { return static_cast<unsigned>(weights.size()); }

  int arcCapacity(const KnapsackState&, unsigned, const KnapsackState&) override { return 1; }
  void arcConstraints(const KnapsackState& from, unsigned label, const KnapsackState&,
                      const std::function<void(unsigned)>& add) override {
    if (label == 1u) add(from.layer);
  }
  unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<FlowConstraint<KnapsackState, unsigned>>)>& registerConstraint)
      override {
    for (size_t i = 0; i < weights.size(); ++i) registerConstraint(std::make_unique<UnitConstraint<KnapsackState, unsigned>>(1));
    return static_cast<unsigned>(weights.size());
  }

  std::string describe() const {
    std::ostringstream out;
    out << "capacity " << capacity << " items (weight,value):";
    for (size_t i = 0; i < weights.size(); ++i) out << " (" << weights[i] << ',' << values[i] << ')';
    return out.str();
  }

  std::vector<int> weights;
  std::vector<int> values;
  int capacity;
};

using KnapsackDiagram = TestDiagram<KnapsackState, KnapsackStateHash, KnapsackStateEqual, unsigned>;

// ---- capacitated single-vehicle routing -------------------------------------

enum class RouteLabelKind : int { Customer = 2, ToDepot = 3 };
struct RouteLabel {
  RouteLabelKind kind = RouteLabelKind::Customer;
  int value = 0;  // the customer, or the depot
  bool operator==(const RouteLabel&) const = default;
};
inline void writeDotLabel(std::ostream& out, const RouteLabel& l) {
  out << (l.kind == RouteLabelKind::Customer ? "customer(" : "depot(") << l.value << ')';
}

struct RouteState {
  bool atEnd = false;    // back at the depot: the terminal
  int last = 0;          // last customer, 0 at the depot
  uint32_t visited = 0;  // bit c: customer c visited
  int load = 0;
  bool operator==(const RouteState&) const = default;
};
struct RouteStateHash {
  size_t operator()(const RouteState& s) const {
    return (static_cast<size_t>(s.visited) * 31u + static_cast<size_t>(s.last)) * 2u + (s.atEnd ? 1u : 0u);
  }
};
struct RouteStateEqual {
  bool operator()(const RouteState& a, const RouteState& b) const { return a == b; }
};

// Customers 1..n with demands; the vehicle leaves the depot (0), visits
// distinct customers whose demands fit its capacity and returns. Returning
// needs at least one customer. Costs are the distances; every arc entering
// customer c is in side constraint c - 1.
class RoutingProgram : public AbstractDynamicProgram<RouteState, RouteLabel>,
                       public AbstractDynamicProgramFlow<RouteState, RouteLabel> {
 public:
  RoutingProgram(std::vector<int> demands, int capacity, std::vector<std::vector<double>> distance)
      : demands(std::move(demands)), capacity(capacity), distance(std::move(distance)) {}

  int customers() const { return static_cast<int>(demands.size()); }
  RouteState rootState() override { return {}; }
  bool isTerminal(const RouteState& s) override { return s.atEnd; }
  void forEachLabel(const RouteState& s, const std::function<void(RouteLabel)>& visit, unsigned) override {
    for (int c = 1; c <= customers(); ++c) {
      if ((s.visited >> c & 1u) == 0 && s.load + demands[c - 1] <= capacity) visit({RouteLabelKind::Customer, c});
    }
    if (s.visited != 0) visit({RouteLabelKind::ToDepot, 0});
  }
  RouteState transition(const RouteState& s, RouteLabel l) override {
    if (l.kind == RouteLabelKind::ToDepot) return RouteState{true, 0, 0, 0};
    return RouteState{false, l.value, s.visited | (1u << l.value), s.load + demands[l.value - 1]};
  }
  double cost(const RouteState& from, RouteLabel l, const RouteState&) override {
    return distance[from.last][l.kind == RouteLabelKind::ToDepot ? 0 : l.value];
  }
  unsigned nbLayers() override { return static_cast<unsigned>(customers() + 1); }

  int arcCapacity(const RouteState&, RouteLabel, const RouteState&) override { return 1; }
  void arcConstraints(const RouteState&, RouteLabel l, const RouteState&, const std::function<void(unsigned)>& add) override {
    if (l.kind == RouteLabelKind::Customer) add(static_cast<unsigned>(l.value - 1));
  }
  unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<FlowConstraint<RouteState, RouteLabel>>)>& registerConstraint)
      override {
    for (int c = 0; c < customers(); ++c) registerConstraint(std::make_unique<UnitConstraint<RouteState, RouteLabel>>(1));
    return static_cast<unsigned>(customers());
  }

  // The labels of a route: its customers, then back to the depot.
  static void routeLabels(const std::vector<int32_t>& route, unsigned, std::vector<RouteLabel>& labels) {
    for (int32_t c : route) labels.push_back({RouteLabelKind::Customer, c});
    labels.push_back({RouteLabelKind::ToDepot, 0});
  }

  std::vector<int> demands;
  int capacity;
  std::vector<std::vector<double>> distance;
};

using RoutingDiagram = TestDiagram<RouteState, RouteStateHash, RouteStateEqual, RouteLabel>;

// Every root-to-target label sequence of a diagram, with its cost (depth-first
// over the graph; only for small diagrams).
template <class Diagram, class Label>
void enumeratePaths(const Diagram& diagram, int32_t from, int32_t to, std::vector<Label>& prefix, double cost,
                    std::vector<std::pair<std::vector<Label>, double>>& out) {
  if (from == to) {
    out.emplace_back(prefix, cost);
    return;
  }
  diagram.forEachOutArc(from, [&](int32_t arc) {
    prefix.push_back(diagram.label(arc));
    enumeratePaths(diagram, diagram.target(arc), to, prefix, cost + diagram.cost(arc), out);
    prefix.pop_back();
    return false;
  });
}

}  // namespace vorlan::diagram_test
