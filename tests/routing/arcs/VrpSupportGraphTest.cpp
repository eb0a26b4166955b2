/*
 * Tests the support graph of an arc LP point and the figures kept for a node set on it: inflow,
 * demand and lower bounds on vehicles by capacity and by time. Random models are held against two
 * independent references, a recomputation from scratch after each change of the set and a
 * brute-force search for the fewest routes; the other cases are worked out by hand. Nodes 0 to n -
 * 1 are customers and node n is the depot. An evaluation registers itself as observer of its set
 * and follows later changes, so the set must outlive it.
 */
#include "routing/arcs/VrpSupportGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "routing/arcs/ArcLpTestSupport.h"
#include "routing/arcs/VrpArcsLpSolver.h"
#include "routing/arcs/VrpCuts.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_support_graph_test {

using namespace arc_lp_test_support;

class QuietHost final : public VrpArcsLpHost {
public:
  // Constant false, so the host never cuts a solve short and the first test can insist on Solved.
  bool isStopped() const override { return false; }
  void tick() override {}
  void newSolution(const VrpSolution&) override {}
};

// A model with time windows over a travel table (depot last) and one
// capacity dimension; owns its tables.
struct WindowModel {
  // The parameters travel and demands hide the members of the same name and are moved from in the
  // initializer list, so the body has to go through this-> to read the data.
  WindowModel(std::uint32_t customers, std::vector<double> travel, std::vector<TimeWindow> windows,
              std::vector<double> demands, double capacity)
      : n(customers), travel(std::move(travel)), demands(std::move(demands)) {
    // Must precede the loop over the windows below, which writes timeWindows[i] without resizing.
    model.setNbCustomers(n);
    model.truckTypes.push_back(tableTruckType(n, this->travel, matrix, out, in, n));
    addCapacity(model, this->demands, capacity, n);
    model.nbTrucks_ = n;
    model.hasTimeWindows_ = true;
    // The model keeps raw pointers into these vectors, so they must not be resized or reassigned
    // from here on.
    model.travelMatrix = matrix.data();
    model.depotTravelTimes = out.data();
    model.returnTravelTimes = in.data();
    model.horizon = 1e6;
    for (std::uint32_t i = 0; i < n; ++i) model.timeWindows[i] = windows[i];
    model.finalize();
  }
  // A copied model would still point into the tables of its source, hence no copies.
  WindowModel(const WindowModel&) = delete;
  WindowModel& operator=(const WindowModel&) = delete;

  // Describes the instance for failure messages. Each customer's row ends with its travel time to
  // the depot; the depot's own row is not printed.
  std::string text() const {
    std::ostringstream os;
    os << "n=" << n << "\n";
    for (std::uint32_t i = 0; i < n; ++i) {
      const TimeWindow& w = model.timeWindows[i];
      os << " c" << i << " d=" << demands[i] << " tw=[" << w.readyTime << "," << w.dueTime << "] s=" << w.serviceTime
         << " travel:";
      for (std::uint32_t j = 0; j <= n; ++j) os << ' ' << travel[i * (n + 1) + j];
      os << "\n";
    }
    return os.str();
  }

  std::uint32_t n;
  std::vector<double> travel, demands;
  std::vector<double> matrix, out, in;
  VrpModel model;
};

// Draws an instance in which each customer alone makes a feasible route, so a fewest number of
// routes exists for every set of customers.
std::unique_ptr<WindowModel> randomWindowModel(std::uint32_t n, std::mt19937& rng) {
  const std::uint32_t N = n + 1;
  std::vector<double> travel(N * N, 0.0);
  std::uniform_int_distribution<int> time(1, 30);
  // Both directions of a pair are drawn separately and nothing enforces the triangle inequality,
  // so a detour may be quicker than the direct arc.
  for (std::uint32_t i = 0; i < N; ++i)
    for (std::uint32_t j = 0; j < N; ++j)
      if (i != j) travel[i * N + j] = time(rng);
  std::vector<TimeWindow> windows(n);
  std::uniform_int_distribution<int> ready(0, 60);
  std::uniform_int_distribution<int> width(5, 60);
  std::uniform_int_distribution<int> service(0, 8);
  for (TimeWindow& w : windows) {
    w.readyTime = ready(rng);
    w.serviceTime = service(rng);
    // The due time limits the end of service, not its start, so the service time is part of the
    // window. Ready 10, service 8 and width 5 give due 23, and a service begun at 10 ends at 18.
    w.dueTime = w.readyTime + w.serviceTime + width(rng);
  }
  std::vector<double> demands(n);
  std::uniform_int_distribution<int> demand(1, 9);
  for (double& d : demands) d = demand(rng);
  // Capacity 15 is above the largest demand of 9, so no single customer overloads a vehicle.
  return std::make_unique<WindowModel>(n, travel, windows, demands, 15);
}

// x over every arc of the graph of depot n, about half of them positive.
std::vector<std::pair<VrpArc, double>> randomPoint(std::uint32_t n, std::mt19937& rng) {
  // The values are not balanced into routes, which the sums under test do not need. About one
  // chosen arc in eight gets 1e-7, below the 1e-6 threshold, to show that such arcs are left out
  // of the inflow.
  std::vector<std::pair<VrpArc, double>> arcs;
  std::uniform_real_distribution<double> value(0.0, 1.0);
  for (std::uint32_t t = 0; t <= n; ++t)
    for (std::uint32_t h = 0; h <= n; ++h)
      if (t != h && rng() % 2 == 0) arcs.push_back({VrpArc{t, h}, rng() % 8 == 0 ? 1e-7 : value(rng)});
  return arcs;
}

// The fewest routes that serve exactly the members on time (service within
// every window, waiting allowed, the depot legs left out) and within the
// capacity; +infinity when none exists. By brute force over ordered
// partitions.
class FewestRoutes {
public:
  // The search runs to its end here. The members are held by value, the model by reference, so the
  // model must outlive the object.
  FewestRoutes(const VrpModel& model, std::vector<std::uint32_t> members) : m_(model), members_(std::move(members)) {
    walk(0);
  }
  double result() const { return best_; }

private:
  bool onTime(const VrpRoute& r) const {
    double end = -kInf;
    for (std::size_t k = 0; k < r.size(); ++k) {
      const TimeWindow& w = m_.timeWindows[r[k]];
      // The first customer is reached at its ready time, which is how the depot leg drops out.
      // With ready 10, service 2 and 5 units of travel, the second customer is reached at 17 and
      // waits if its window opens later.
      const double arrival = k == 0 ? w.readyTime : end + m_.travelTime(r[k - 1], r[k]);
      end = std::max(arrival, w.readyTime) + w.serviceTime;
      if (end > w.dueTime + 1e-9) return false;
    }
    return true;
  }
  // Places member k in each position of each open route with room for it, then in a route of its
  // own, and recurses. Routes and loads are restored after each call, so the next choice starts
  // from the same state.
  void walk(std::size_t k) {
    // A branch never loses routes, so one that already has as many as the best cannot improve on
    // it.
    if (static_cast<double>(routes_.size()) >= best_) return;
    if (k == members_.size()) {
      // Lateness is tested on complete routes only. Without the triangle inequality, inserting a
      // further customer can make a late partial route on time, so an earlier test could discard
      // valid answers.
      for (const VrpRoute& r : routes_)
        if (!onTime(r)) return;
      best_ = static_cast<double>(routes_.size());
      return;
    }
    const std::uint32_t c = members_[k];
    const double d = m_.capacityConstraints[0].demands[c];
    const double q = m_.capacityConstraints[0].truckCapacity;
    for (std::size_t r = 0; r < routes_.size(); ++r) {
      if (loads_[r] + d > q + 1e-9) continue;
      loads_[r] += d;
      for (std::size_t pos = 0; pos <= routes_[r].size(); ++pos) {
        routes_[r].insert(routes_[r].begin() + static_cast<std::ptrdiff_t>(pos), c);
        walk(k + 1);
        routes_[r].erase(routes_[r].begin() + static_cast<std::ptrdiff_t>(pos));
      }
      loads_[r] -= d;
    }
    // A new route goes to the back, so a grouping is not met again with its routes merely
    // renumbered.
    if (d <= q + 1e-9) {
      routes_.push_back({c});
      loads_.push_back(d);
      walk(k + 1);
      routes_.pop_back();
      loads_.pop_back();
    }
  }

  const VrpModel& m_;
  std::vector<std::uint32_t> members_;
  std::vector<VrpRoute> routes_;
  std::vector<double> loads_;
  double best_ = kInf;
};

// The figures of a set computed from scratch.
struct Direct {
  double inflow = 0;
  double demand = 0;
  std::uint32_t byCapacity = 0;
  std::uint32_t byTime = 0;
};

// Recomputes the figures from the arcs and the model without calling the evaluation, so both sides
// do not share a mistake.
Direct direct(const VrpModel& model, const std::vector<std::pair<VrpArc, double>>& arcs, const VrpNodeSet& set) {
  const std::uint32_t n = model.nbCustomers();
  Direct r;
  for (const auto& [a, x] : arcs)
    if (x >= 1e-6 && !set.contains(a.tail) && set.contains(a.head)) r.inflow += x;
  const CapacityConstraint& cc = model.capacityConstraints[0];
  // The inequality acts as a switch: without the depot the members are summed, with it the
  // customers outside the set.
  for (std::uint32_t c = 0; c < n; ++c)
    if (set.contains(c) != set.hasDepot()) r.demand += cc.demands[c];
  const std::vector<std::uint32_t>& m = set.members();
  // Without customers both vehicle counts stay 0, while inflow and demand are already filled in.
  if (m.empty()) return r;
  // The 1e-9 keeps rounding in the division from adding a vehicle to an exactly full load. A
  // demand of 30 at capacity 15 gives 2, a demand of 31 gives 3, and a demand of 0 still gives 1.
  r.byCapacity = std::max(1u, static_cast<std::uint32_t>(std::ceil(r.demand / cc.truckCapacity - 1e-9)));
  // Cheapest forests by repeated cheapest joining edge over component labels.
  const std::size_t k = m.size();
  std::vector<std::size_t> label(k);
  for (std::size_t i = 0; i < k; ++i) label[i] = i;
  std::vector<double> prefix;
  double total = 0;
  for (std::size_t joins = 0; joins + 1 < k; ++joins) {
    double best = kInf;
    std::size_t bi = 0, bj = 1;
    // Needed because the cheapest join may itself be +infinity: t < best would then never hold,
    // and bi and bj would keep their starting values even if these two are already joined.
    bool found = false;
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = 0; j < k; ++j) {
        if (i == j || label[i] == label[j]) continue;
        // Ordered pairs are scanned, so a join costs the cheaper of its two directions; a
        // forbidden direction counts as +infinity.
        const double t = model.isArcForbidden(0, m[i], m[j], 1) ? kInf : model.travelTime(m[i], m[j]);
        if (!found || t < best) {
          best = t;
          bi = i;
          bj = j;
          found = true;
        }
      }
    total += best;
    // Entry i is the cost of the cheapest forest with i + 1 edges.
    prefix.push_back(total);
    const std::size_t from = label[bj];
    for (std::size_t& l : label)
      if (l == from) l = label[bi];
  }
  double ready = kInf, due = -kInf, service = 0;
  for (const std::uint32_t c : m) {
    ready = std::min(ready, model.timeWindows[c].readyTime);
    due = std::max(due, model.timeWindows[c].dueTime);
    service += model.timeWindows[c].serviceTime;
  }
  const std::size_t joins = prefix.size();
  // With v vehicles, k members need at least k - v travel legs, whose cost is bounded by
  // prefix[joins - v]; for k = 3, one vehicle reads prefix[1] and two read prefix[0]. Service plus
  // travel must fit into v spans from the earliest ready to the latest due time. At v = k no leg
  // is left and the loop ends.
  std::uint32_t vehicles = 1;
  while (vehicles <= joins && service + prefix[joins - vehicles] > vehicles * (due - ready)) ++vehicles;
  r.byTime = vehicles;
  return r;
}

// Compares the lists with the LP in both directions: each listed pair has the LP's value, and the
// number of pairs equals the number of positive columns.
TEST(VrpSupportGraphTest, ListsHoldTheLpArcsOfPositiveValueSortedByNode) {
  std::mt19937 rng(4);
  const std::uint32_t n = 7;
  TableModel m(n, randomCosts(n, false, rng), std::vector<double>(n, 1.0), 3, 3);
  QuietHost host;
  VrpArcsLpSolver lp(host, m.model);
  VrpSupportGraph graph;
  graph.build(lp);  // never solved: no point, no arcs
  for (std::uint32_t v = 0; v <= n; ++v) EXPECT_TRUE(graph.incoming(v).empty() && graph.outgoing(v).empty());
  ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
  graph.build(lp);
  ASSERT_EQ(graph.nodeCount(), n + 1);
  // Counted over the incoming lists only, because an arc appears in one incoming and one outgoing
  // list and would otherwise count twice.
  std::size_t listed = 0;
  for (std::uint32_t v = 0; v <= n; ++v) {
    for (const auto* list : {&graph.incoming(v), &graph.outgoing(v)}) {
      EXPECT_TRUE(std::is_sorted(list->begin(), list->end(),
                                 [](const VrpSupportPair& a, const VrpSupportPair& b) { return a.node < b.node; }));
    }
    for (const VrpSupportPair& p : graph.incoming(v)) {
      EXPECT_DOUBLE_EQ(p.value, lp.arcValue(lp.arcIndex(p.node, v)));
      EXPECT_GE(p.value, 1e-6);
      ++listed;
    }
    for (const VrpSupportPair& p : graph.outgoing(v)) EXPECT_DOUBLE_EQ(p.value, lp.arcValue(lp.arcIndex(v, p.node)));
  }
  std::size_t positive = 0;
  for (std::int32_t c = 0; c < lp.columnCount(); ++c) positive += lp.columnValue(c) >= 1e-6 ? 1 : 0;
  EXPECT_EQ(listed, positive);
}

TEST(VrpSupportGraphTest, GivenArcsAreCheckedAndSmallValuesDropped) {
  VrpSupportGraph graph;
  // Node 3 is the depot here. The arc 2 -> 1 falls below the threshold, so it is missing from both
  // the incoming list of 1 and the outgoing list of 2.
  graph.build(3, {{{0, 1}, 0.5}, {{3, 1}, 0.25}, {{2, 1}, 1e-7}, {{1, 3}, 1.0}});
  EXPECT_EQ(graph.incoming(1), (std::vector<VrpSupportPair>{{0, 0.5}, {3, 0.25}}));
  EXPECT_EQ(graph.outgoing(1), (std::vector<VrpSupportPair>{{3, 1.0}}));
  EXPECT_TRUE(graph.outgoing(2).empty());
  // The three rejected inputs are a head beyond the depot, an arc from a node to itself and the
  // same arc given twice.
  EXPECT_THROW(graph.build(3, {{{0, 4}, 0.5}}), std::invalid_argument);
  EXPECT_THROW(graph.build(3, {{{2, 2}, 0.5}}), std::invalid_argument);
  EXPECT_THROW(graph.build(3, {{{0, 1}, 0.5}, {{0, 1}, 0.5}}), std::invalid_argument);
}

TEST(VrpSupportGraphTest, IncrementalFiguresMatchDirectComputationOnRandomSets) {
  std::mt19937 rng(19);
  for (int trial = 0; trial < 40; ++trial) {
    const std::uint32_t n = 3 + static_cast<std::uint32_t>(rng() % 6);
    const auto wm = randomWindowModel(n, rng);
    const auto arcs = randomPoint(n, rng);
    VrpSupportGraph graph;
    graph.build(n, arcs);
    VrpNodeSet set(n);
    const std::uint32_t first = static_cast<std::uint32_t>(rng() % 3);
    // Up to two nodes are in the set before the evaluation exists, so its constructor has to count
    // what is already there.
    for (std::uint32_t k = 0; k < first; ++k) set.add(static_cast<std::uint32_t>(rng() % (n + 1)));
    VrpNodeSetEvaluation eval(set, graph, wm->model, true);
    std::ostringstream history;
    for (int step = 0; step < 12; ++step) {
      const Direct expected = direct(wm->model, arcs, set);
      const std::string context = wm->text() + " steps:" + history.str();
      EXPECT_NEAR(eval.inflow(), expected.inflow, 1e-9) << context;
      EXPECT_NEAR(eval.demand(0), expected.demand, 1e-9) << context;
      EXPECT_EQ(eval.vehiclesByCapacity(), expected.byCapacity) << context;
      EXPECT_EQ(eval.vehiclesByTimeWindows(), set.members().empty() ? 0u : expected.byTime) << context;
      // With the depot and all customers inside, no demand is left outside and no vehicle is
      // needed, although each separate count is still at least 1.
      const bool everything = set.hasDepot() && set.members().size() == n;
      EXPECT_EQ(eval.vehiclesNeeded(),
                set.members().empty() || everything ? 0u : std::max(expected.byCapacity, expected.byTime))
          << context;
      if (set.hasDepot() && rng() % 3 == 0) {
        set.removeDepot();
        history << " -depot";
      } else {
        // The node may already be a member or be the depot, so repeated additions are covered too.
        const auto v = static_cast<std::uint32_t>(rng() % (n + 1));
        set.add(v);
        history << " +" << v;
      }
    }
  }
}

// The bound is used as a number of vehicles a set requires, so a value above the true minimum
// would cut off feasible solutions.
TEST(VrpSupportGraphTest, VehiclesNeededNeverExceedTheFewestFeasibleRoutes) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 60; ++trial) {
    const std::uint32_t n = 7;
    const auto wm = randomWindowModel(n, rng);
    // The graph has no arcs: the vehicle counts depend on the model and the set, not on the LP
    // point.
    VrpSupportGraph graph(n);
    VrpNodeSet set(n);
    const std::uint32_t size = 1 + static_cast<std::uint32_t>(rng() % 5);
    while (set.members().size() < size) set.add(static_cast<std::uint32_t>(rng() % n));
    const VrpNodeSetEvaluation eval(set, graph, wm->model, true);
    const double fewest = FewestRoutes(wm->model, set.members()).result();
    EXPECT_LE(static_cast<double>(eval.vehiclesNeeded()), fewest) << wm->text();
  }
}

// Three customers of demand `d` each, depot last, windows and travel times
// given per case.
struct EdgeCase {
  const char* what;
  std::vector<std::uint32_t> nodes;  // added in order; 3 is the depot
  TimeWindow window;
  double travel;
  std::uint32_t byTime;
  std::uint32_t byCapacity;
  std::uint32_t needed;
};

// Demand 7 at capacity 5 gives 2, 3 and 5 vehicles for one, two and three customers, from 7, 14
// and 21 divided by 5 and rounded up.
TEST(VrpSupportGraphTest, EdgeCases) {
  const std::vector<EdgeCase> cases{
      // One customer joins no tree: one vehicle by time; demand 7 of 5 needs 2.
      {"single customer", {1}, {0, 100, 1}, 4, 1, 2, 2},
      // Each direction is too late for the other's window: +infinity joins them.
      {"pair times both infinite", {0, 2}, {0, 5, 1}, 10, 2, 3, 3},
      // Service 3 + forest 8 > 10 for one vehicle, 3 + 4 <= 20 for two.
      {"three customers on tight windows", {0, 1, 2}, {0, 10, 1}, 4, 2, 5, 5},
      // Holding every node: nothing is left outside to serve.
      {"every node", {0, 1, 2, 3}, {0, 100, 1}, 4, 1, 1, 0},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> travel(16, c.travel);
    for (std::uint32_t i = 0; i < 4; ++i) travel[i * 4 + i] = 0;
    const WindowModel wm(3, travel, std::vector<TimeWindow>(3, c.window), {7, 7, 7}, 5);
    const VrpSupportGraph graph(3);
    VrpNodeSet set(3);
    // Created on the empty set, so the figures below come entirely from the additions that follow.
    VrpNodeSetEvaluation eval(set, graph, wm.model, true);
    for (const std::uint32_t v : c.nodes) set.add(v);
    EXPECT_EQ(eval.vehiclesByTimeWindows(), c.byTime);
    EXPECT_EQ(eval.vehiclesByCapacity(), c.byCapacity);
    EXPECT_EQ(eval.vehiclesNeeded(), c.needed);
  }
}

TEST(VrpSupportGraphTest, DepotSwitchesTheDemandToTheComplementAndBack) {
  const std::uint32_t n = 4;
  const std::vector<double> travel(25, 1.0);
  const WindowModel wm(n, travel, std::vector<TimeWindow>(n, {0, 100, 0}), {3, 4, 6, 7}, 10);
  // Arcs: depot -> 0 (0.5), 1 -> depot (0.5), 2 -> 0 (1).
  VrpSupportGraph graph;
  // With customers 0 and 1 inside, the arcs from the depot and from 2 enter the set, 0.5 + 1 =
  // 1.5. Once the depot is inside too, its arc to 0 no longer crosses the border.
  graph.build(n, {{{4, 0}, 0.5}, {{1, 4}, 0.5}, {{2, 0}, 1.0}});
  VrpNodeSet set(n);
  VrpNodeSetEvaluation eval(set, graph, wm.model, false);
  set.add(0);
  set.add(1);
  EXPECT_DOUBLE_EQ(eval.demand(0), 7);
  EXPECT_DOUBLE_EQ(eval.inflow(), 1.5);
  set.add(n);
  EXPECT_DOUBLE_EQ(eval.demand(0), 13);  // customers 2 and 3 are outside
  EXPECT_DOUBLE_EQ(eval.inflow(), 1.0);  // 2 -> 0 only
  EXPECT_EQ(eval.vehiclesByCapacity(), 2u);
  set.removeDepot();
  EXPECT_DOUBLE_EQ(eval.demand(0), 7);
  EXPECT_DOUBLE_EQ(eval.inflow(), 1.5);
  EXPECT_EQ(eval.vehiclesByCapacity(), 1u);
  // The model has a single capacity constraint, so index 1 is out of range.
  EXPECT_THROW(static_cast<void>(eval.demand(1)), std::invalid_argument);
}

// The constructor registers the evaluation with the set, and the destructor must unregister it, or
// the next change would call a destroyed object.
TEST(VrpSupportGraphTest, EvaluationObservesItsSetUntilDestroyed) {
  const std::vector<double> travel(16, 1.0);
  const WindowModel wm(3, travel, std::vector<TimeWindow>(3, {0, 100, 0}), {1, 1, 1}, 10);
  const VrpSupportGraph graph(3);
  VrpNodeSet set(3);
  {
    const VrpNodeSetEvaluation eval(set, graph, wm.model, false);
    EXPECT_EQ(set.observer(), &eval);
  }
  EXPECT_EQ(set.observer(), nullptr);
  set.add(1);  // no observer left to call

  class Other final : public VrpNodeSetObserver {
  public:
    void onNodeAdded(std::uint32_t) override {}
    void onDepotRemoved() override {}
  } other;
  {
    const VrpNodeSetEvaluation eval(set, graph, wm.model, false);
    // Replaces the evaluation while it is still alive; its destructor may clear the observer only
    // if it is still the registered one.
    set.setObserver(&other);
  }
  EXPECT_EQ(set.observer(), &other);  // a later observer is left in place

  // A set for 5 customers does not match a graph and model for 3 and is refused on construction.
  VrpNodeSet wrong(5);
  EXPECT_THROW(VrpNodeSetEvaluation(wrong, graph, wm.model, false), std::invalid_argument);
}

}  // namespace vrp_support_graph_test
}  // namespace vorlan
