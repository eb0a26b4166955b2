#pragma once
// A hand-built diagram for the flow solver tests: integer node states (the
// node's number in the instance), arc labels equal to the arc's number in
// the instance, capacities and constraint memberships read from the
// instance through a flow program. Also random layered DAGs and their
// independent solution by LEMON's own network simplex.

#include "diagrams/DecisionDiagram.h"
#include "diagrams/DiagramPath.h"
#include "diagrams/FlowSolver.h"

// GCC sees LEMON's default-constructed graph records as maybe uninitialized
// where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan {
namespace flow_test {

// A node's state: its number in the instance.
struct TestState {
  int id = 0;
  friend bool operator==(const TestState&, const TestState&) = default;
};
struct TestStateHash {
  size_t operator()(const TestState& state) const { return std::hash<int>{}(state.id); }
};

struct ConstraintSpec {
  FlowConstraintKind kind = FlowConstraintKind::Exactly;
  int32_t k = 1;
  double initialMultiplier = 0;
};

struct Instance {
  struct ArcData {
    int from;
    int to;
    double cost;
    int capacity;
    std::vector<unsigned> constraints;
  };
  int nodes = 0;
  int root = 0;
  int terminal = 0;
  std::vector<ArcData> arcs;
  std::vector<ConstraintSpec> constraints;

  std::string describe() const {
    std::ostringstream out;
    out << nodes << " nodes, root " << root << ", terminal " << terminal << "\narcs (from to cost capacity {constraints}):";
    for (const ArcData& a : arcs) {
      out << "\n  " << a.from << ' ' << a.to << ' ' << a.cost << ' ' << a.capacity << " {";
      for (unsigned c : a.constraints) out << ' ' << c;
      out << " }";
    }
    out << "\nconstraints (kind k initial):";
    for (const ConstraintSpec& c : constraints) {
      out << "\n  " << static_cast<int>(c.kind) << ' ' << c.k << ' ' << c.initialMultiplier;
    }
    return out.str();
  }
};

// A constraint of any kind with a fixed bound; coefficients 1.
class TableConstraint : public FlowConstraint<TestState, int> {
 public:
  explicit TableConstraint(const ConstraintSpec& spec)
      : FlowConstraint<TestState, int>(spec.kind, spec.initialMultiplier), k_(spec.k) {}
  int32_t coefficient(const TestState&, int32_t, const int&, const TestState&) const override { return 1; }
  int32_t bound() const override { return k_; }

 private:
  int32_t k_;
};

class TableProgram : public AbstractDynamicProgramFlow<TestState, int> {
 public:
  explicit TableProgram(const Instance& instance) : instance_(instance) {}
  int arcCapacity(const TestState&, int label, const TestState&) override {
    return instance_.arcs[static_cast<size_t>(label)].capacity;
  }
  void arcConstraints(const TestState&, int label, const TestState&, const std::function<void(unsigned)>& add) override {
    for (unsigned c : instance_.arcs[static_cast<size_t>(label)].constraints) add(c);
  }
  unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<FlowConstraint<TestState, int>>)>& registerConstraint) override {
    for (const ConstraintSpec& spec : instance_.constraints) registerConstraint(std::make_unique<TableConstraint>(spec));
    return static_cast<unsigned>(instance_.constraints.size());
  }

 private:
  const Instance& instance_;
};

class TestDiagram : public DecisionDiagramBase<TestState, TestStateHash, std::equal_to<TestState>, int> {
  using Base = DecisionDiagramBase<TestState, TestStateHash, std::equal_to<TestState>, int>;

 public:
  // Nodes are created in instance order, so node i has id i and state i;
  // arc j has label j (its id may differ).
  TestDiagram(const Instance& instance, TableProgram& program) : Base(&program) {
    for (int i = 0; i < instance.nodes; ++i) {
      bool created = false;
      findOrCreateNode(TestState{i}, created);
    }
    for (size_t j = 0; j < instance.arcs.size(); ++j) {
      const Instance::ArcData& a = instance.arcs[j];
      arcIds.push_back(addArc(a.from, a.to, static_cast<int>(j), a.cost));
    }
    rootNode_ = instance.root;
    terminalNode_ = instance.terminal;
  }
  bool refine(std::vector<Path>&) override { return false; }
  bool extractSolution(const FlowSolution<TestState, int>&, DiagramSolution&) override { return false; }
  void solutionLabels(const std::vector<int32_t>&, unsigned, std::vector<int>&) const override {}
  int compile() override { return 1; }

  std::vector<int32_t> arcIds;  // by instance arc number
};

// The instance, its flow program and its diagram, built together.
struct Built {
  explicit Built(Instance data) : instance(std::move(data)), program(instance), diagram(instance, program) {}
  Instance instance;
  TableProgram program;
  TestDiagram diagram;
};

// Layers of `width` nodes between a root and a terminal; every node of a
// layer links to a few of the next layer; costs in [-5, 20], capacities in
// [0, 3]. Constraints: `constraints` Exactly-1 or LessEqual-1 groups over the
// inner nodes (a group holds the arcs entering its nodes).
inline Instance randomLayered(std::mt19937& rng, int layers, int width, int constraintCount) {
  Instance instance;
  std::uniform_int_distribution<int> cost(-5, 20);
  std::uniform_int_distribution<int> capacity(0, 3);
  std::uniform_int_distribution<int> coin(0, 2);
  instance.root = 0;
  const int inner = layers * width;
  instance.nodes = inner + 2;
  instance.terminal = inner + 1;
  auto node = [width](int layer, int i) { return 1 + layer * width + i; };
  for (int c = 0; c < constraintCount; ++c) {
    instance.constraints.push_back({coin(rng) == 0 ? FlowConstraintKind::LessEqual : FlowConstraintKind::Exactly, 1,
                                    static_cast<double>(coin(rng))});
  }
  std::uniform_int_distribution<int> group(0, std::max(constraintCount, 1) * 2 - 1);
  std::vector<int> groupOf(static_cast<size_t>(instance.nodes), -1);
  for (int v = 1; v <= inner; ++v) {
    const int g = group(rng);
    groupOf[static_cast<size_t>(v)] = g < constraintCount ? g : -1;
  }
  auto add = [&](int from, int to) {
    Instance::ArcData arc{from, to, static_cast<double>(cost(rng)), capacity(rng), {}};
    if (groupOf[static_cast<size_t>(to)] >= 0) arc.constraints.push_back(static_cast<unsigned>(groupOf[static_cast<size_t>(to)]));
    instance.arcs.push_back(arc);
  };
  for (int i = 0; i < width; ++i) add(instance.root, node(0, i));
  for (int l = 0; l + 1 < layers; ++l) {
    for (int i = 0; i < width; ++i) {
      for (int j = 0; j < width; ++j) {
        if (coin(rng) != 0) add(node(l, i), node(l + 1, j));
      }
    }
  }
  for (int i = 0; i < width; ++i) add(node(layers - 1, i), instance.terminal);
  return instance;
}

// The minimum cost of sending `amount` units from root to terminal with arc
// costs `costs` (by instance arc number), by LEMON's own network simplex on
// a graph of its own; empty when infeasible.
inline std::optional<double> lemonMinCost(const Instance& instance, int amount, const std::vector<double>& costs) {
  lemon::SmartDigraph graph;
  std::vector<lemon::SmartDigraph::Node> nodes;
  for (int i = 0; i < instance.nodes; ++i) nodes.push_back(graph.addNode());
  lemon::SmartDigraph::ArcMap<int> upper(graph);
  lemon::SmartDigraph::ArcMap<double> cost(graph);
  for (size_t j = 0; j < instance.arcs.size(); ++j) {
    const auto arc = graph.addArc(nodes[static_cast<size_t>(instance.arcs[j].from)],
                                  nodes[static_cast<size_t>(instance.arcs[j].to)]);
    upper[arc] = instance.arcs[j].capacity;
    cost[arc] = costs[j];
  }
  lemon::NetworkSimplex<lemon::SmartDigraph, int, double> simplex(graph);
  simplex.upperMap(upper).costMap(cost).stSupply(nodes[static_cast<size_t>(instance.root)],
                                                 nodes[static_cast<size_t>(instance.terminal)], amount);
  if (simplex.run() != lemon::NetworkSimplex<lemon::SmartDigraph, int, double>::OPTIMAL) return std::nullopt;
  return simplex.totalCost<double>();
}

inline std::vector<double> instanceCosts(const Instance& instance) {
  std::vector<double> costs;
  for (const Instance::ArcData& a : instance.arcs) costs.push_back(a.cost);
  return costs;
}

// A listener that counts ticks and may stop a solver at a given tick.
class CountingListener : public VrpColElimCallback<TestState, int> {
 public:
  void tick() override {
    ++ticks;
    if (stopAt > 0 && ticks >= stopAt && solver != nullptr) solver->stop();
  }
  void newBound(std::pair<double, double>) override {}
  void synchronize() override {}
  void incumbentFlow(std::optional<FlowSolution<TestState, int>>&) override {}

  int ticks = 0;
  int stopAt = 0;  // 0: never
  AbstractFlowSolver<TestState, int>* solver = nullptr;
};

}  // namespace flow_test
}  // namespace vorlan
