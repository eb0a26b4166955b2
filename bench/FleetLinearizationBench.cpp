// The homogeneous-fleet formulation on a fleet of the size of X-n101-k25:
// 100 customers over 25 alike routes, the route loads bounded by one
// capacity (206, demands 1 to 100), the legs between customers and the
// depot legs minimised; a second case adds soft time windows with a
// return deadline. Reports the seconds of one formulation run, the arc
// variables it files and the rows it creates (parentless sums, scalar sums
// and equalities that are neither objectives nor variables). A plain
// program printing one table; the repetitions are the first command-line
// argument (default 3).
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
#include "presolve/routing/RoutingHomogeneousReformulator.h"

namespace vorlan {
namespace fleet_linearization_bench {

constexpr std::uint32_t kCustomers = 100;
constexpr std::uint32_t kRoutes = 25;

// Files one value under key 0 and marks the data uniform, so all 25 routes use a single entry. The
// value is taken by copy, which lets distance, out and back be passed again for the time windows.
template <class T>
FleetData<T> shared(T value) {
  FleetData<T> data;
  data.entries.emplace(0, std::move(value));
  data.uniform = true;
  return data;
}

// Appends the operands in the given order, then clears the failable flag and the restriction
// marks. Nodes created without this helper, such as the lists and their family, need
// setFailable(false) on their own.
PNode node(PDag& dag, NodeKind k, const std::vector<PNode>& operands) {
  const PNode n = dag.addNode(k, subvalue::kInt);
  for (const PNode o : operands) n.addOperand(o);
  n.setFailable(false);
  dag.setRestrictionMarks(n.index, 0);
  return n;
}

// A stand-in per route for what the model reads of its list.
std::vector<PNode> routeTerms(PDag& dag, const std::vector<PNode>& lists) {
  // Each call creates 25 new count nodes in route order, so the load, leg, depot and window
  // descriptors never share a term.
  std::vector<PNode> terms;
  for (const PNode l : lists) terms.push_back(node(dag, kind::kCount, {l}));
  return terms;
}

RoutingProblemData buildFleet(PDag& dag, bool windows) {
  RoutingProblemData p;
  const PNode family = addCollectionFamily(dag, kCustomers);
  for (std::uint32_t r = 0; r < kRoutes; ++r) {
    const PNode list = addCollectionDecision(dag, kind::kList, kCustomers);
    list.setFailable(false);
    // The family's operands and p.lists are filled in the same order, so route r has index r in
    // both.
    family.addOperand(list);
    p.lists.push_back(list);
  }
  family.setFailable(false);
  const PNode partition = node(dag, kind::kPartition, {family});
  dag.addConstraint(partition);
  p.rootNode = partition;
  p.nbItems = kCustomers;
  p.nbRoutes = kRoutes;
  p.countRange = {0, kCustomers};
  p.positionIntervals.assign(kCustomers, Int64Interval{0, kCustomers - 1});

  std::vector<double> demands, out, back, ready, due, service;
  DoubleMatrix distance(kCustomers, std::vector<double>(kCustomers, 0));
  for (std::uint32_t i = 0; i < kCustomers; ++i) {
    // 37 and 100 have no common factor, so the 100 customers take each demand from 1 to 100
    // exactly once. They total 5050 against a fleet capacity of 25 * 206 = 5150, so changing the
    // demands, the capacity or the route count can easily make the instance infeasible.
    demands.push_back(1 + (i * 37) % 100);
    out.push_back(5 + (i * 13) % 40);
    back.push_back(5 + (i * 17) % 40);
    ready.push_back((i * 29) % 300);
    // Due times start at 350 and ready times end at 299, so no window is empty: customer 1 gets 29
    // to 381.
    due.push_back(350 + (i * 31) % 400);
    service.push_back(10);
    for (std::uint32_t j = 0; j < kCustomers; ++j) {
      // The matrix is asymmetric: 0 to 1 costs 1 + 11 = 12, while 1 to 0 costs 1 + 37 = 38. The
      // diagonal stays 0.
      if (i != j) distance[i][j] = 1 + (i * 37 + j * 11) % 97;
    }
  }
  ItemSumDescriptor loads;
  for (const PNode t : routeTerms(dag, p.lists)) {
    const PNode s = node(dag, kind::kSum, {t});
    // Loads get one sum per route because each route is bounded separately, whereas the legs and
    // depot legs get one sum over all routes. These bounds repeat the descriptor's 0 and 206
    // below; change them together.
    s.setBounds({0, 206});
    loads.sumNodes.push_back(s);
  }
  loads.itemValues = demands;
  loads.upperBounds = shared(206.0);
  loads.lowerBounds = shared(0.0);
  p.itemSums.push_back(loads);

  std::vector<PNode> objective;
  ArcDistanceDescriptor legs;
  legs.terms = routeTerms(dag, p.lists);
  legs.sumNode = node(dag, kind::kSum, legs.terms);
  legs.distances = shared(distance);
  p.arcDistances.push_back(legs);
  objective.push_back(legs.sumNode);
  DepotDistanceDescriptor depot;
  depot.terms = routeTerms(dag, p.lists);
  depot.sumNode = node(dag, kind::kSum, depot.terms);
  depot.fromDepot = shared(out);
  depot.toDepot = shared(back);
  p.depotDistances.push_back(depot);
  objective.push_back(depot.sumNode);
  if (windows) {
    TimeWindowDescriptor w;
    w.latenessTerms = routeTerms(dag, p.lists);
    w.returnTerms = routeTerms(dag, p.lists);
    // The sum covers both groups, 25 lateness terms followed by 25 return terms.
    std::vector<PNode> terms = w.latenessTerms;
    terms.insert(terms.end(), w.returnTerms.begin(), w.returnTerms.end());
    w.sumNode = node(dag, kind::kSum, terms);
    w.readyTimes = ready;
    w.dueTimes = due;
    w.serviceTimes = service;
    w.travelTimes = shared(distance);
    w.fromDepotTimes = shared(out);
    w.toDepotTimes = shared(back);
    w.depotDueTime = 1000;
    w.hasLateness = w.hasDepotDue = true;
    // Computed from the descriptor itself, so it comes after the times, the depot deadline and the
    // flags are set.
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
  std::uint64_t rows = 0;
  std::uint64_t removed = 0;
};

// Builds a new graph for each repetition, so nothing created by an earlier run enters the counts.
// Only the reformulator's run is timed.
Run runOnce(bool windows) {
  BModel model;
  Preprocessor preprocessor(model);
  PDag& dag = preprocessor.pdag();
  const RoutingProblemData problem = buildFleet(dag, windows);
  // Taken after the input graph is complete: nodes from this index on are the ones the formulation
  // added, and only they are examined for rows.
  const std::uint32_t first = dag.nodeCount();
  Run run;
  {
    LinearizationState state(dag);
    PNodeRemovalSet removal;
    const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    RoutingHomogeneousReformulator reformulator(preprocessor, dag, removal);
    const auto start = std::chrono::steady_clock::now();
    reformulator.run(state, problem);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read inside the block, because the state and the removal set are destroyed at its end.
    run.arcs = state.routingRecord().listener().arcVars().size();
    run.removed = removal.size();
  }
  for (std::uint32_t i = first; i < dag.nodeCount(); ++i) {
    const PNode x = dag.node(i);
    const NodeKind k = x.type();
    // A sum used inside another expression has a parent and is not counted as a row.
    if ((k == kind::kSum || k == kind::kScalarSum || k == kind::kDoubleEq) && x.parentCount() == 0 && !x.isObjective()) {
      ++run.rows;
    }
  }
  return run;
}

}  // namespace fleet_linearization_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  using namespace vorlan::fleet_linearization_bench;
  // An argument that is not a number gives 0 from atoi and is raised to 1, so seconds is never
  // empty when it is indexed below.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::printf("%-44s %10s %10s %12s %12s %10s\n", "case", "median s", "best s", "arc vars", "rows", "removed");
  for (const bool windows : {false, true}) {
    std::vector<double> seconds;
    Run last;
    for (int r = 0; r < repetitions; ++r) {
      // The printed counts come from the last repetition, the times from all of them.
      last = runOnce(windows);
      seconds.push_back(last.seconds);
    }
    std::sort(seconds.begin(), seconds.end());
    const std::string name = windows ? "100 customers, 25 routes, loads, windows" : "100 customers, 25 routes, loads";
    // With an even number of repetitions this is the upper of the two middle times: for 4 runs,
    // index 2, the third fastest.
    std::printf("%-44s %10.3f %10.3f %12llu %12llu %10llu\n", name.c_str(), seconds[seconds.size() / 2],
                seconds.front(), static_cast<unsigned long long>(last.arcs),
                static_cast<unsigned long long>(last.rows), static_cast<unsigned long long>(last.removed));
  }
  return 0;
}
