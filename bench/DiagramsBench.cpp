// The decision-diagram layer on three workloads, a plain program printing
// its figures (fixed seeds throughout):
//  1. a capacitated single-vehicle prize-collecting route over 50 customers,
//     compiled with a forgetful relaxed state (a node knows its depth and
//     last customer only) and driven through the column-elimination loop
//     with the network-simplex flow: per iteration the seconds of the step
//     (flow solve and refinement), the diagram's nodes and arcs and the
//     flow value;
//  2. the first-stage packing diagram of 120-item bin-packing instances
//     (weights 20..100 in bins of 150, and 100..800 in bins of 1000):
//     seconds, nodes, arcs;
//  3. one network-simplex flow on a layered diagram of about 10^6 arcs.
// Usage: diagrams_bench [iterations of the loop, default 200]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "diagrams/ColumnElimination.h"
#include "diagrams/DecisionDiagramCompiler.h"
#include "diagrams/DecisionDiagramRefiner.h"
#include "diagrams/DiagramTestPrograms.h"
#include "diagrams/FlowNetworkSimplex.h"
#include "routing/packing/PackingDynamicProgram.h"
#include "routing/packing/PackingModel.h"
#include "routing/packing/PackingStep3Diagram.h"

namespace diagrams_bench {

using vorlan::diagram_test::RouteLabel;
using vorlan::diagram_test::RouteLabelKind;

// Runs three separate workloads one after the other and prints their timings, which are taken with
// a steady clock around the measured calls only. For routing and for the layered flow, a dynamic
// program supplies states, labels, costs and flow constraints, and a diagram compiles them into
// nodes and arcs. The routing diagram then goes through a loop that solves a flow and refines the
// diagram on the conflicts the program reports; the layered one is solved once. Packing stops
// after compilation. Random draws come from seeded generators or a seeded hash, so their order is
// part of each instance.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- 1. forgetful capacitated routing -----------------------------------------

enum class RouteRule : uint32_t { Repeat = 0, Capacity = 1 };

// What a node knows about every partial route reaching it: the customers
// all of them visited and a lower bound on their load. Compiled nodes know
// only the depth and the last customer, so compiled routes may revisit
// customers and overload the vehicle; refinement adds what a conflict needs.
struct ForgetfulState {
  // Set only in the terminal state, whose other fields stay 0 so that all routes end in one equal
  // state.
  bool atEnd = false;
  // Number of customers visited so far, repeats included.
  int layer = 0;
  // Also the row of the distance matrix to leave from; 0 is the depot, where the root starts.
  int last = 0;
  uint64_t remembered = 0;  // bit c: customer c (1..63)
  int load = 0;
  bool operator==(const ForgetfulState&) const = default;
};
// Every field compared by operator== enters the hash, and nothing else does, so equal states hash
// alike. A field added to the state would belong here too, or states differing only in it would
// collide.
struct ForgetfulStateHash {
  size_t operator()(const ForgetfulState& s) const {
    size_t h = static_cast<size_t>(s.remembered * 0x9E3779B97F4A7C15ull);
    h ^= (static_cast<size_t>(s.load) * 131u + static_cast<size_t>(s.layer)) * 0xBF58476D1CE4E5B9ull;
    h ^= static_cast<size_t>(s.last) * 2u + (s.atEnd ? 1u : 0u);
    return h;
  }
};
struct ForgetfulStateEqual {
  bool operator()(const ForgetfulState& a, const ForgetfulState& b) const { return a == b; }
};
using RoutePath = vorlan::DiagramPath<ForgetfulState, RouteLabel>;
using RouteConflict = vorlan::Conflict<RouteLabel, RouteRule>;

// Customers 1..n with demands and prizes; a customer's arc costs the
// distance minus its prize, so a single vehicle gains by collecting
// customers up to its capacity, and a relaxed path gains by revisiting.
class ForgetfulRouting : public vorlan::AbstractDynamicProgram<ForgetfulState, RouteLabel>,
                         public vorlan::AbstractDynamicProgramFlow<ForgetfulState, RouteLabel>,
                         public vorlan::AbstractDynamicProgramRefiner<ForgetfulState, RouteLabel, RouteRule> {
 public:
  int customers() const { return static_cast<int>(demands.size()); }
  // Customers are numbered from 1 but stored from 0, hence the shift by one; a depot arc carries
  // no demand.
  int demand(const RouteLabel& l) const { return l.kind == RouteLabelKind::Customer ? demands[static_cast<size_t>(l.value - 1)] : 0; }

  ForgetfulState rootState() override { return {}; }
  bool isTerminal(const ForgetfulState& s) override { return s.atEnd; }
  // The root offers no depot arc, so a route serves at least one customer, and at full depth the
  // depot is the only way on. Excluding s.last forbids an immediate revisit even where nothing is
  // remembered: 3, 3 is impossible, while 3, 5, 3 stays until refinement. The terminal state has
  // layer 0 and is not tested here, so callers have to check isTerminal first.
  void forEachLabel(const ForgetfulState& s, const std::function<void(RouteLabel)>& visit, unsigned) override {
    if (s.layer < customers()) {
      for (int c = 1; c <= customers(); ++c) {
        const RouteLabel l{RouteLabelKind::Customer, c};
        if (c != s.last && !breaks(s, l, false, RouteRule::Repeat)) visit(l);
      }
    }
    if (s.layer >= 1) visit({RouteLabelKind::ToDepot, 0});
  }
  // Visited customers and load are dropped on purpose: routes of equal length with the same last
  // customer reach equal states. With 50 customers that leaves at most 50 * 50 inner states, plus
  // root and terminal.
  ForgetfulState transition(const ForgetfulState& s, RouteLabel l) override {
    if (l.kind == RouteLabelKind::ToDepot) return ForgetfulState{true, 0, 0, 0, 0};
    return ForgetfulState{false, s.layer + 1, l.value, 0, 0};
  }
  // Prizes are earned on entering a customer: at distance 12 and prize 40 the arc costs -28. The
  // way back to the depot costs its plain distance.
  double cost(const ForgetfulState& from, RouteLabel l, const ForgetfulState&) override {
    if (l.kind == RouteLabelKind::ToDepot) return distance[static_cast<size_t>(from.last)][0];
    return distance[static_cast<size_t>(from.last)][static_cast<size_t>(l.value)] - prizes[static_cast<size_t>(l.value - 1)];
  }
  // Counts the arcs of the longest route: one per customer and the return, so 51 for 50 customers.
  unsigned nbLayers() override { return static_cast<unsigned>(customers() + 1); }

  int arcCapacity(const ForgetfulState&, RouteLabel, const ForgetfulState&) override { return 1; }
  // Customer c reports constraint c - 1, which ties every arc entering c, at whatever depth, to
  // the same constraint; depot arcs belong to none.
  void arcConstraints(const ForgetfulState&, RouteLabel l, const ForgetfulState&,
                      const std::function<void(unsigned)>& add) override {
    if (l.kind == RouteLabelKind::Customer) add(static_cast<unsigned>(l.value - 1));
  }
  unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<vorlan::FlowConstraint<ForgetfulState, RouteLabel>>)>& registerConstraint)
      override {
    // The numbers returned by registerConstraint are dropped, so arcConstraints relies on this
    // registration order, counted from 0.
    for (int c = 0; c < customers(); ++c) {
      registerConstraint(std::make_unique<vorlan::diagram_test::UnitConstraint<ForgetfulState, RouteLabel>>(1));
    }
    return static_cast<unsigned>(customers());
  }

  // Reports the first broken rule, a repeat before an overload, judged by what the state s knows
  // and not by replaying the path. A restricted filter limits the test to its own rule. The path
  // serves only to locate the earlier visit.
  RouteConflict checkTransition(const ForgetfulState& s, RouteLabel l, const RoutePath& path,
                                const vorlan::ConflictFilter<RouteRule>& filter) override {
    RouteConflict c;
    for (RouteRule rule : {RouteRule::Repeat, RouteRule::Capacity}) {
      if (filter.restricted && filter.type != rule) continue;
      if (!breaks(s, l, true, rule)) continue;
      c.found = true;
      c.type = rule;
      // A revisit is refined from the earlier visit, an overload from the root.
      if (rule == RouteRule::Repeat) {
        // Stops at the first match: with 4, 7, 9 on the path and 7 as the next label, first
        // becomes 1.
        for (size_t i = 0; i < path.size(); ++i) {
          if (path[i].label == l) {
            c.first = static_cast<uint32_t>(i);
            break;
          }
        }
      }
      return c;
    }
    return c;
  }

  // Without a conflict, the new state adds to what `from` knows everything the arc tells. With
  // one, it starts from `to` and learns only the fact that the conflict turns on, so that nodes
  // split no further than needed.
  ForgetfulState refinedTransition(const ForgetfulState& from, RouteLabel l, const ForgetfulState& to,
                                   const RouteConflict& c) override {
    if (!c.found) {
      if (l.kind == RouteLabelKind::ToDepot) return ForgetfulState{true, 0, 0, 0, 0};
      return ForgetfulState{false, from.layer + 1, l.value, from.remembered | (uint64_t{1} << l.value),
                            from.load + demand(l)};
    }
    // The terminal never takes on knowledge, which keeps it a single state.
    if (to.atEnd) return to;
    ForgetfulState s = to;
    if (c.type == RouteRule::Repeat) {
      const uint64_t bit = uint64_t{1} << c.label.value;
      // The bit holds if this arc visits the customer or if all routes into `from` already have.
      // It is thus handed down arc by arc from the earlier visit until breaks sees it at the
      // second one.
      if (l == c.label || (from.remembered & bit) != 0) s.remembered |= bit;
    } else {
      // Both values are lower bounds for a route using this arc, so the larger one holds: to.load
      // 15, from.load 12 and demand 7 give 19.
      s.load = std::max(to.load, from.load + demand(l));
    }
    return s;
  }

  // demands and prizes are indexed by customer minus 1, whereas distance has an extra row and
  // column 0 for the depot and is indexed by the customer itself.
  std::vector<int> demands;
  std::vector<double> prizes;
  int capacity = 0;
  std::vector<std::vector<double>> distance;

 private:
  // With onlyRule false the last argument is ignored and either rule counts; with true only `rule`
  // does. The load may equal the capacity: at capacity 30, load 24 plus demand 6 passes and 25
  // plus 6 does not. Since load is a lower bound, an overload seen here holds for every route into
  // the node.
  bool breaks(const ForgetfulState& s, const RouteLabel& l, bool onlyRule, RouteRule rule) const {
    if (l.kind != RouteLabelKind::Customer) return false;
    const bool repeat = (s.remembered >> l.value & 1u) != 0;
    const bool overload = s.load + demand(l) > capacity;
    if (!onlyRule) return repeat || overload;
    return rule == RouteRule::Repeat ? repeat : overload;
  }
};

class RouteDiagram
    : public vorlan::DecisionDiagramCompiler<ForgetfulState, ForgetfulStateHash, ForgetfulStateEqual, RouteLabel>,
      public vorlan::DecisionDiagramRefiner<ForgetfulState, ForgetfulStateHash, ForgetfulStateEqual, RouteLabel, RouteRule> {
  using Base = vorlan::DecisionDiagramBase<ForgetfulState, ForgetfulStateHash, ForgetfulStateEqual, RouteLabel>;
  using Compiler = vorlan::DecisionDiagramCompiler<ForgetfulState, ForgetfulStateHash, ForgetfulStateEqual, RouteLabel>;
  using Refiner =
      vorlan::DecisionDiagramRefiner<ForgetfulState, ForgetfulStateHash, ForgetfulStateEqual, RouteLabel, RouteRule>;

 public:
  // Base is a virtual base shared by compiler and refiner, so this most derived class has to
  // construct it. The one program plays three parts: dynamic program, flow description and
  // refiner.
  explicit RouteDiagram(ForgetfulRouting* program) : Base(program), Compiler(program, program), Refiner(program) {}
  // Always declines, so no flow is turned into a route here; the run is about bounds and diagram
  // size.
  bool extractSolution(const vorlan::FlowSolution<ForgetfulState, RouteLabel>&, vorlan::DiagramSolution&) override { return false; }
  void solutionLabels(const std::vector<int32_t>&, unsigned, std::vector<RouteLabel>&) const override {}
};

ForgetfulRouting makeRouting(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coordinate(0.0, 100.0);
  std::uniform_int_distribution<int> demand(1, 10);
  std::uniform_int_distribution<int> prize(20, 60);
  ForgetfulRouting p;
  std::vector<std::pair<double, double>> points(static_cast<size_t>(n + 1));
  // Braces evaluate left to right, so x is drawn before y. Points come first, then demand and
  // prize in turn; another order would give another instance for the same seed. Point 0 is the
  // depot.
  for (auto& pt : points) pt = {coordinate(rng), coordinate(rng)};
  for (int c = 0; c < n; ++c) {
    p.demands.push_back(demand(rng));
    p.prizes.push_back(prize(rng));
  }
  p.capacity = 30;
  p.distance.assign(static_cast<size_t>(n + 1), std::vector<double>(static_cast<size_t>(n + 1), 0.0));
  for (size_t i = 0; i <= static_cast<size_t>(n); ++i) {
    for (size_t j = 0; j <= static_cast<size_t>(n); ++j) {
      // Rounded distances and whole prizes make every arc cost an integer.
      p.distance[i][j] = std::round(std::hypot(points[i].first - points[j].first, points[i].second - points[j].second));
    }
  }
  return p;
}

void runRouting(uint32_t iterations) {
  std::printf("== 1. column elimination: single-vehicle prize-collecting CVRP, 50 customers, capacity 30, seed 7\n");
  ForgetfulRouting program = makeRouting(50, 7);
  RouteDiagram diagram(&program);
  auto start = std::chrono::steady_clock::now();
  diagram.status = diagram.compile();
  std::printf("compile: %.4f s, %u nodes, %u arcs, status %d\n", secondsSince(start), diagram.nbNodes(),
              diagram.nbArcs(), diagram.status);

  vorlan::ColumnEliminationLoop<ForgetfulState, RouteLabel> loop(&diagram);
  // One unit of flow stands for the single vehicle.
  loop.flowAmount = 1;
  loop.traceChannel = -1;
  loop.flowSolverFactory = [](vorlan::ColumnEliminationLoop<ForgetfulState, RouteLabel>& l) {
    return std::make_unique<vorlan::LemonFlow<ForgetfulState, RouteLabel>>(*l.diagram, static_cast<int32_t>(l.flowAmount));
  };
  std::printf("%-5s %-10s %-9s %-9s %-12s %s\n", "iter", "seconds", "nodes", "arcs", "flow value", "state");
  double total = 0;
  // Ends on a final state or at the iteration limit, whichever comes first; with a limit of 0 only
  // the compilation is measured.
  while (!vorlan::isFinal(loop.state) && loop.iteration < iterations) {
    start = std::chrono::steady_clock::now();
    const vorlan::LoopState state = loop.step();
    const double seconds = secondsSince(start);
    total += seconds;
    // Node and arc counts are read after the step, so they include its refinement. Without a flow
    // solver the value prints as 0.
    std::printf("%-5u %-10.4f %-9u %-9u %-12.1f %s\n", loop.iteration, seconds, diagram.nbNodes(), diagram.nbArcs(),
                loop.flowSolver ? loop.flowSolver->objectiveValue() : 0.0, vorlan::loopStateName(state));
  }
  std::printf("loop: %u iterations, %.4f s, best bound %.1f, final state %s\n\n", loop.iteration, total, loop.bestBound,
              vorlan::loopStateName(loop.state));
}

// ---- 2. first-stage packing diagram ---------------------------------------------

void runPacking(int lightest, int heaviest, double capacity, uint32_t seed) {
  std::printf("== 2. packing step-3 diagram: 120 items, weights %d..%d, one bin type of capacity %.0f, seed %u\n",
              lightest, heaviest, capacity, seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> weight(lightest, heaviest);
  const uint32_t n = 120;
  vorlan::PackingModel model;
  model.nbItems = n;
  // One bin per item is enough, because in both calls the heaviest item fits a bin alone.
  model.nbBins = n;
  model.addCapacityConstraint();
  for (uint32_t i = 0; i < n; ++i) model.setWeight(i, 0, weight(rng));
  model.addBinType([capacity, count = n](vorlan::PackingModel::BinType& type) {
    type.capacities = {capacity};
    type.nbBins = count;
  });
  // Comes after the weights and the bin type, from which the bound printed at the end is derived.
  model.computeMinNbBins();
  auto start = std::chrono::steady_clock::now();
  vorlan::PackingDynamicProgram program(model);
  const double programSeconds = secondsSince(start);
  // The clock restarts here, so the compile figure also includes constructing the diagram, which
  // needs the items prepared by the program.
  start = std::chrono::steady_clock::now();
  vorlan::PackingStep3DecisionDiagram diagram(model, program.items);
  const int result = diagram.compile();
  std::printf("program: %.4f s; compile: %.4f s, %u nodes, %u arcs, memo %zu, status %d (L2 bound %u bins)\n\n",
              programSeconds, secondsSince(start), diagram.nbNodes(), diagram.nbArcs(), diagram.memoSize(), result,
              model.minNbBins);
}

// ---- 3. one flow on a large layered diagram -------------------------------------

struct LayerState {
  int layer = 0;  // 0 root, 1..layers inner, layers + 1 terminal
  int index = 0;
  bool operator==(const LayerState&) const = default;
};
struct LayerStateHash {
  // Distinct states get distinct values as long as index stays below the multiplier; here it is
  // under 100.
  size_t operator()(const LayerState& s) const { return static_cast<size_t>(s.layer) * 1000003u + static_cast<size_t>(s.index); }
};
struct LayerStateEqual {
  bool operator()(const LayerState& a, const LayerState& b) const { return a == b; }
};

// `layers` layers of `width` nodes, every node joined to every node of the
// next layer; the root feeds the first layer, the last layer the terminal.
// Costs and capacities are drawn from a hash of the arc (fixed seed).
class LayeredProgram : public vorlan::AbstractDynamicProgram<LayerState, int>,
                       public vorlan::AbstractDynamicProgramFlow<LayerState, int> {
 public:
  LayeredProgram(int layers, int width, uint64_t seed) : layers(layers), width(width), seed(seed) {}

  LayerState rootState() override { return {}; }
  bool isTerminal(const LayerState& s) override { return s.layer == layers + 1; }
  // A node of the last inner layer has a single arc, to the terminal; all others, the root
  // included, have `width`. With 101 layers of 100 nodes that makes 100 + 100 * 10000 + 100 =
  // 1000200 arcs.
  void forEachLabel(const LayerState& s, const std::function<void(int)>& visit, unsigned) override {
    if (s.layer == layers) {
      visit(0);
      return;
    }
    for (int j = 0; j < width; ++j) visit(j);
  }
  // The label is the index of the node reached, so arcs with equal labels from one layer meet in
  // the same state.
  LayerState transition(const LayerState& s, int label) override {
    if (s.layer == layers) return LayerState{layers + 1, 0};
    return LayerState{s.layer + 1, label};
  }
  // Costs are whole numbers from 0 to 999. They depend on the arc and the seed alone, so the order
  // of the calls does not matter.
  double cost(const LayerState& from, int label, const LayerState&) override {
    return static_cast<double>(mix(from, label) % 1000u);
  }
  unsigned nbLayers() override { return static_cast<unsigned>(layers + 1); }
  int arcCapacity(const LayerState& from, int label, const LayerState&) override {
    // Takes the same hash shifted by 20 bits, which gives capacities from 1 to 5.
    return 1 + static_cast<int>((mix(from, label) >> 20) % 5u);
  }
  void arcConstraints(const LayerState&, int, const LayerState&, const std::function<void(unsigned)>&) override {}
  unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<vorlan::FlowConstraint<LayerState, int>>)>&) override {
    return 0;
  }

 private:
  // Layer, index and label fill separate bit ranges while index and label stay below 2^20. The
  // xor-shifts and odd multiplications can each be undone, so distinct arcs get distinct hashes
  // before the callers reduce them.
  uint64_t mix(const LayerState& from, int label) const {
    uint64_t x = seed ^ (static_cast<uint64_t>(from.layer) << 40) ^ (static_cast<uint64_t>(from.index) << 20) ^
                 static_cast<uint64_t>(label);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
  }

  int layers;
  int width;
  uint64_t seed;
};

using LayeredDiagram = vorlan::diagram_test::TestDiagram<LayerState, LayerStateHash, LayerStateEqual, int>;

void runLargeFlow() {
  const int layers = 101;
  const int width = 100;
  // The 100 arcs leaving the root carry between 100 and 500 units in all, so whether 200 fit
  // depends on the drawn capacities; the printed status tells.
  const int32_t amount = 200;
  std::printf("== 3. network-simplex flow: %d layers of %d nodes, complete between layers, %d units, seed 13\n", layers,
              width, amount);
  LayeredProgram program(layers, width, 13);
  LayeredDiagram diagram(&program, &program);
  auto start = std::chrono::steady_clock::now();
  diagram.status = diagram.compile();
  std::printf("compile: %.4f s, %u nodes, %u arcs, status %d\n", secondsSince(start), diagram.nbNodes(),
              diagram.nbArcs(), diagram.status);
  vorlan::LemonFlow<LayerState, int> flow(diagram, amount);
  // Restarted after the flow object is built, so only solve is timed.
  start = std::chrono::steady_clock::now();
  const vorlan::FlowStatus status = flow.solve();
  std::printf("flow: %.4f s, status %d, value %.1f, %zu paths\n", secondsSince(start), static_cast<int>(status),
              flow.objectiveValue(), flow.solution().paths.size());
}

}  // namespace diagrams_bench

int main(int argc, char** argv) {
  // Text that is not a number parses as 0, which skips the loop but still runs all three
  // workloads.
  const uint32_t iterations = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 200u;
  diagrams_bench::runRouting(iterations);
  // The uniform class of Falkenauer's instances, then wider weights in a
  // larger bin (more distinct canonical partial bins).
  diagrams_bench::runPacking(20, 100, 150.0, 11);
  diagrams_bench::runPacking(100, 800, 1000.0, 12);
  diagrams_bench::runLargeFlow();
  return 0;
}
