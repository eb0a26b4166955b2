// The heterogeneous-fleet formulation at its default size limit
// ("maxHeterogeneousRoutingReformulationSize" 100000 = n·n·k): 100
// customers over 10 distinct trucks, each with its own capacity, its own
// distance matrix and depot legs (the base data scaled per truck), the
// legs minimised; a second case adds soft time windows with a return
// deadline and per-truck travel times. Reports the seconds of one
// formulation run, the arc and assignment variables it files, the rows it
// creates (parentless sums and scalar sums that are neither objectives nor
// variables) and the product terms. A plain program printing one table;
// the repetitions are the first command-line argument (default 3).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/routing/RoutingHeterogeneousReformulator.h"

namespace vorlan {
namespace heterogeneous_fleet_linearization_bench {

constexpr std::uint32_t kCustomers = 100;
constexpr std::uint32_t kTrucks = 10;

PNode node(PDag& dag, NodeKind k, const std::vector<PNode>& operands) {
  const PNode n = dag.addNode(k, subvalue::kInt);
  for (const PNode o : operands) n.addOperand(o);
  n.setFailable(false);
  dag.setRestrictionMarks(n.index, 0);
  return n;
}

// A stand-in per truck for what the model reads of its list.
std::vector<PNode> routeTerms(PDag& dag, const std::vector<PNode>& lists) {
  std::vector<PNode> terms;
  for (const PNode l : lists) terms.push_back(node(dag, kind::kCount, {l}));
  return terms;
}

// Keys each value by the truck's list expression index, not by its place in the vector, so
// p.listExpressionIndices must be filled before the call and be at least as long as values.
template <class T>
FleetData<T> perTruck(const std::vector<T>& values, const RoutingProblemData& p) {
  FleetData<T> data;
  for (std::uint32_t t = 0; t < values.size(); ++t) {
    data.entries.emplace(static_cast<std::uint32_t>(p.listExpressionIndices[t]), values[t]);
  }
  return data;
}

// Fills the problem data by hand and adds matching nodes to the graph. The lists come first, since
// the load sums, the route terms and perTruck all depend on them.
RoutingProblemData buildFleet(PDag& dag, bool windows) {
  RoutingProblemData p;
  const PNode family = addCollectionFamily(dag, kCustomers);
  for (std::uint32_t t = 0; t < kTrucks; ++t) {
    const PNode list = addCollectionDecision(dag, kind::kList, kCustomers);
    list.setFailable(false);
    // The same t serves as model index, expression index and position, so the three ways of
    // finding a truck agree.
    dag.setModelIndex(list.index, t);
    family.addOperand(list);
    p.lists.push_back(list);
    p.listExpressionIndices.push_back(static_cast<std::int32_t>(t));
    p.listPositions[list.index] = t;
  }
  family.setFailable(false);
  const PNode partition = node(dag, kind::kPartition, {family});
  dag.addConstraint(partition);
  p.rootNode = partition;
  p.nbItems = kCustomers;
  p.nbRoutes = kTrucks;
  p.countRange = {0, kCustomers};
  p.positionIntervals.assign(kCustomers, Int64Interval{0, kCustomers - 1});

  std::vector<double> demands, ready, due, service;
  // Fixed formulas instead of random numbers, so each repetition builds the same problem. Customer
  // 3 gets demand 12, ready time 87 and due time 443. The demands are 1 to 100 once each, 5050 in
  // total, against 8500 of fleet capacity; ready times stay below 300 and due times start at 350,
  // so no window is empty.
  for (std::uint32_t i = 0; i < kCustomers; ++i) {
    demands.push_back(1 + (i * 37) % 100);
    ready.push_back((i * 29) % 300);
    due.push_back(350 + (i * 31) % 400);
    service.push_back(10);
  }
  std::vector<DoubleMatrix> distance;
  std::vector<std::vector<double>> out, back;
  std::vector<double> capacity;
  for (std::uint32_t t = 0; t < kTrucks; ++t) {
    // Runs from 1.0 to 1.9, so no two trucks share a matrix.
    const double scale = 1.0 + 0.1 * t;
    DoubleMatrix d(kCustomers, std::vector<double>(kCustomers, 0));
    std::vector<double> o, b;
    for (std::uint32_t i = 0; i < kCustomers; ++i) {
      o.push_back(scale * (5 + (i * 13) % 40));
      b.push_back(scale * (5 + (i * 17) % 40));
      for (std::uint32_t j = 0; j < kCustomers; ++j) {
        // Not symmetric: for truck 0, d[0][1] is 12 and d[1][0] is 38. The diagonal stays 0.
        if (i != j) d[i][j] = scale * (1 + (i * 37 + j * 11) % 97);
      }
    }
    distance.push_back(d);
    out.push_back(o);
    back.push_back(b);
    capacity.push_back(400 + 100 * t);
  }
  ItemSumDescriptor loads;
  const PNode weights = addConstArray(dag, subvalue::kInt, demands);
  for (std::uint32_t t = 0; t < kTrucks; ++t) {
    const PNode s = node(dag, kind::kFunSum, {p.lists[t], weights});
    // The capacity is stated twice, as bounds of the sum node and in loads.upperBounds below; the
    // two must agree.
    s.setBounds({0, capacity[t]});
    loads.sumNodes.push_back(s);
    loads.routeKeys.push_back(t);
  }
  loads.arrayIndex = weights.index;
  loads.itemValues = demands;
  loads.upperBounds = perTruck(capacity, p);
  loads.lowerBounds = perTruck(std::vector<double>(kTrucks, 0.0), p);
  p.itemSums.push_back(loads);

  std::vector<PNode> objective;
  ArcDistanceDescriptor legs;
  legs.terms = routeTerms(dag, p.lists);
  legs.sumNode = node(dag, kind::kSum, legs.terms);
  legs.distances = perTruck(distance, p);
  p.arcDistances.push_back(legs);
  objective.push_back(legs.sumNode);
  DepotDistanceDescriptor depot;
  depot.terms = routeTerms(dag, p.lists);
  depot.sumNode = node(dag, kind::kSum, depot.terms);
  depot.fromDepot = perTruck(out, p);
  depot.toDepot = perTruck(back, p);
  p.depotDistances.push_back(depot);
  objective.push_back(depot.sumNode);
  if (windows) {
    TimeWindowDescriptor w;
    w.latenessTerms = routeTerms(dag, p.lists);
    w.returnTerms = routeTerms(dag, p.lists);
    std::vector<PNode> terms = w.latenessTerms;
    terms.insert(terms.end(), w.returnTerms.begin(), w.returnTerms.end());
    w.sumNode = node(dag, kind::kSum, terms);
    w.readyTimes = ready;
    w.dueTimes = due;
    w.serviceTimes = service;
    // Travel times are the distances again, so a truck's scale raises both its cost and its time.
    w.travelTimes = perTruck(distance, p);
    w.fromDepotTimes = perTruck(out, p);
    w.toDepotTimes = perTruck(back, p);
    w.depotDueTime = 1000;
    w.hasLateness = w.hasDepotDue = true;
    // Computed from w, so it comes after the times and flags are set.
    w.latestStarts = latestStartTimes(w, kCustomers);
    p.timeWindows.push_back(w);
    objective.push_back(w.sumNode);
  }
  dag.addObjective(node(dag, kind::kSum, objective), 0);
  return p;
}

struct Run {
  double seconds = 0;
  std::uint64_t arcs = 0;
  std::uint64_t assignments = 0;
  std::uint64_t rows = 0;
  std::uint64_t products = 0;
};

// Starts from a new model each time, because the formulation adds nodes to the graph and a second
// run over it would not start from the same input.
Run runOnce(bool windows) {
  BModel model;
  Preprocessor preprocessor(model);
  PDag& dag = preprocessor.pdag();
  const RoutingProblemData problem = buildFleet(dag, windows);
  // Nodes from this index on were added by the formulation; those of buildFleet, its own sums
  // included, lie below and stay out of the counts.
  const std::uint32_t first = dag.nodeCount();
  Run run;
  {
    LinearizationState state(dag);
    PNodeRemovalSet removal;
    const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    // The clock covers the construction of the reformulator and its run; the fleet, the state and
    // the rounding guard are set up before it starts.
    const auto start = std::chrono::steady_clock::now();
    RoutingHeterogeneousReformulator reformulator(preprocessor, dag, problem, removal, 500000.0);
    reformulator.run(state, problem);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read before the block ends, as the record is reached through state.
    run.arcs = state.routingRecord().listener().arcVars().size();
    run.assignments = state.routingRecord().listener().assignmentVars().size();
  }
  for (std::uint32_t i = first; i < dag.nodeCount(); ++i) {
    const PNode x = dag.node(i);
    const NodeKind k = x.type();
    // A sum used inside another expression has a parent and is not a row; products are counted
    // whether or not they have one.
    if ((k == kind::kSum || k == kind::kScalarSum) && x.parentCount() == 0 && !x.isObjective()) ++run.rows;
    if (k == kind::kProduct) ++run.products;
  }
  return run;
}

}  // namespace heterogeneous_fleet_linearization_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  using namespace vorlan::heterogeneous_fleet_linearization_bench;
  // Text that is no number gives 0 from atoi, which max lifts to 1, as it does a negative count.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::printf("%-46s %10s %10s %10s %12s %10s %10s\n", "case", "median s", "best s", "arc vars", "assignments",
              "rows", "products");
  for (const bool windows : {false, true}) {
    std::vector<double> seconds;
    Run last;
    for (int r = 0; r < repetitions; ++r) {
      last = runOnce(windows);
      seconds.push_back(last.seconds);
    }
    // After sorting, the front is the best time and index size/2 the median: index 1 of 3, and for
    // an even number the upper of the two middle ones.
    std::sort(seconds.begin(), seconds.end());
    const std::string name =
        windows ? "100 customers, 10 trucks, loads, windows" : "100 customers, 10 trucks, loads";
    // The four counts come from the last repetition. The casts match %llu, as std::uint64_t may be
    // another type of the same width.
    std::printf("%-46s %10.3f %10.3f %10llu %12llu %10llu %10llu\n", name.c_str(), seconds[seconds.size() / 2],
                seconds.front(), static_cast<unsigned long long>(last.arcs),
                static_cast<unsigned long long>(last.assignments), static_cast<unsigned long long>(last.rows),
                static_cast<unsigned long long>(last.products));
  }
  return 0;
}
