// The support graph of an arc-LP point and the node-set evaluation.
//
// The evaluation keeps the members' own demand and derives the demand of a
// set holding the depot as total minus that figure when asked, rather than
// flipping one running value at every depot change: the result is the same,
// but a set that gains and loses the depot many times does not accumulate
// rounding in a figure that is rounded up into a vehicle count.
#include "routing/arcs/VrpSupportGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/UnionFind.h"
#include "routing/arcs/VrpArcsLpSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace vrp_support_graph {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A quotient this close to an integer is that integer: demands summed in
// floating point must not buy an extra vehicle.
constexpr double kCeilTolerance = 1e-9;

bool byNode(const VrpSupportPair& a, const VrpSupportPair& b) noexcept { return a.node < b.node; }

// The tolerance grows with the quotient. For demand 30.000000001 and capacity 10 the quotient
// 3.0000000001 lies within 3e-9 of 3, so the result is 3, where a plain ceil would give 4.
std::uint32_t vehiclesFor(double demand, double capacity) noexcept {
  const double ratio = demand / capacity;
  // Zero demand over zero capacity is NaN and needs no vehicle. Positive demand over zero capacity
  // is infinite and ends at the clamp below.
  if (std::isnan(ratio) || ratio <= 0) return 0;
  const double rounded = std::round(ratio);
  const double needed =
      std::fabs(ratio - rounded) <= kCeilTolerance * std::max(1.0, rounded) ? rounded : std::ceil(ratio);
  // Converting a double beyond the range of the integer type is undefined behaviour, so the figure
  // is clamped before the cast.
  if (needed >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(needed);
}

}  // namespace vrp_support_graph

// ---------------------------------------------------------------------------
// The support graph.

VrpSupportGraph::VrpSupportGraph(std::uint32_t depot) { reset(depot); }

// Drops every arc and leaves depot + 1 empty lists, so that the depot has an index of its own.
// Widening before the addition keeps the count from wrapping in 32 bits.
void VrpSupportGraph::reset(std::uint32_t depot) {
  depot_ = depot;
  incoming_.assign(static_cast<std::size_t>(depot) + 1, {});
  outgoing_.assign(static_cast<std::size_t>(depot) + 1, {});
}

// Enters the arc in both directions, which keeps the two families of lists mirror images. The ends
// are not checked here and must lie in 0 .. depot; the lists stay unsorted until sortLists runs.
void VrpSupportGraph::append(VrpArc arc, double value) {
  incoming_[arc.head].push_back(VrpSupportPair{arc.tail, value});
  outgoing_[arc.tail].push_back(VrpSupportPair{arc.head, value});
}

void VrpSupportGraph::sortLists() {
  using namespace vrp_support_graph;
  for (auto& list : incoming_) std::sort(list.begin(), list.end(), byNode);
  for (auto& list : outgoing_) std::sort(list.begin(), list.end(), byNode);
}

void VrpSupportGraph::build(const VrpArcsLpSolver& lp) {
  // The reset comes before the optimality test, so a failed solve also discards the arcs of the
  // previous point.
  reset(lp.depot());
  if (!lp.isOptimal()) return;
  for (std::int32_t c = 0; c < lp.columnCount(); ++c) {
    const double x = lp.columnValue(c);
    // Written as a negation so that a NaN value is dropped as well.
    if (!(x >= kMinValue)) continue;
    const VrpArcEntry& arc = lp.arcs()[lp.columnArc(c)];
    append(VrpArc{arc.tail, arc.head}, x);
  }
  sortLists();
}

void VrpSupportGraph::build(std::uint32_t depot, const std::vector<std::pair<VrpArc, double>>& arcs) {
  // All arcs are checked before the reset, so an exception here leaves the previous graph
  // untouched.
  for (const auto& [arc, value] : arcs) {
    if (arc.tail > depot || arc.head > depot || arc.tail == arc.head)
      throw std::invalid_argument("(" + std::to_string(arc.tail) + ", " + std::to_string(arc.head) +
                                  ") is not an arc of a support graph of depot " + std::to_string(depot) + ".");
  }
  reset(depot);
  for (const auto& [arc, value] : arcs)
    if (value >= kMinValue) append(arc, value);
  sortLists();
  // After sorting, equal heads are neighbours. Scanning the outgoing lists is enough, because
  // append puts a repeated arc into both families.
  for (const auto& list : outgoing_) {
    const auto twice = std::adjacent_find(list.begin(), list.end(),
                                          [](const VrpSupportPair& a, const VrpSupportPair& b) { return a.node == b.node; });
    if (twice != list.end()) {
      // The graph is already overwritten at this point, so it is emptied rather than left with a
      // repeated arc.
      reset(depot);
      throw std::invalid_argument("A support graph takes every arc once; an arc into node " +
                                  std::to_string(twice->node) + " was given twice.");
    }
  }
}

// ---------------------------------------------------------------------------
// The node-set evaluation.

VrpNodeSetEvaluation::VrpNodeSetEvaluation(VrpNodeSet& set, const VrpSupportGraph& graph, const VrpModel& model,
                                           bool useTimeWindows)
    : set_(set), graph_(graph), model_(model), useTimeWindows_(useTimeWindows) {
  // Customers are 0 .. n - 1 and the depot is n. The three objects index each other's nodes, so
  // they must agree on n.
  const std::uint32_t n = model.nbCustomers();
  if (set.depotNumber() != n || graph.depot() != n)
    throw std::invalid_argument("A node-set evaluation needs the set, the support graph and the model over one graph: "
                                "depots " + std::to_string(set.depotNumber()) + ", " + std::to_string(graph.depot()) +
                                " and " + std::to_string(n) + " customers.");
  memberDemand_.assign(model.capacityConstraints.size(), 0.0);
  for (const std::uint32_t c : set.members())
    for (std::size_t d = 0; d < memberDemand_.size(); ++d) memberDemand_[d] += model.capacityConstraints[d].demands[c];
  // Adds the arcs into v whose tail lies outside S. Summed over all nodes of S, this gives the
  // inflow.
  const auto entering = [&](std::uint32_t v) {
    for (const VrpSupportPair& p : graph.incoming(v))
      if (!set.contains(p.node)) inflow_ += p.value;
  };
  for (const std::uint32_t c : set.members()) entering(c);
  if (set.hasDepot()) entering(n);
  if (useTimeWindows) {
    // Starting from the empty range lets the first member set both ends.
    earliestReady_ = vrp_support_graph::kInfinity;
    latestDue_ = -vrp_support_graph::kInfinity;
    for (const std::uint32_t c : set.members()) addTimeWindowMember(c);
  }
  // Registered last, once the figures match the set; an exception above leaves the set's observer
  // as it was.
  set.setObserver(this);
}

VrpNodeSetEvaluation::~VrpNodeSetEvaluation() {
  // Another evaluation may have taken over the set in the meantime, and its registration must
  // survive.
  if (set_.observer() == this) set_.setObserver(nullptr);
}

// Updates the inflow from the new node's arcs alone. With S = {1}, arcs 2->1 of 0.6 and 3->2 of
// 0.5, adding 2 gives 0.6 + 0.5 - 0.6 = 0.5: 3->2 now enters S, while 2->1 has become internal.
void VrpNodeSetEvaluation::onNodeAdded(std::uint32_t node) {
  const std::uint32_t n = model_.nbCustomers();
  if (node < n)
    for (std::size_t d = 0; d < memberDemand_.size(); ++d) memberDemand_[d] += model_.capacityConstraints[d].demands[node];
  for (const VrpSupportPair& p : graph_.incoming(node))
    if (!set_.contains(p.node)) inflow_ += p.value;
  for (const VrpSupportPair& p : graph_.outgoing(node))
    if (set_.contains(p.node)) inflow_ -= p.value;
  if (useTimeWindows_ && node < n) addTimeWindowMember(node);
}

// The reverse of adding the depot. The demand needs no update, as demand() looks at the depot when
// asked, and the time-window data never include the depot.
void VrpNodeSetEvaluation::onDepotRemoved() {
  const std::uint32_t n = model_.nbCustomers();
  for (const VrpSupportPair& p : graph_.incoming(n))
    if (!set_.contains(p.node)) inflow_ -= p.value;
  for (const VrpSupportPair& p : graph_.outgoing(n))
    if (set_.contains(p.node)) inflow_ += p.value;
}

double VrpNodeSetEvaluation::demand(std::size_t d) const {
  if (d >= memberDemand_.size())
    throw std::invalid_argument("Capacity dimension " + std::to_string(d) + " is beyond the model's " +
                                std::to_string(memberDemand_.size()) + ".");
  // With a total of 100 and members asking for 30, the set is served with 30 without the depot and
  // with 70 with it.
  return set_.hasDepot() ? model_.capacityConstraints[d].totalDemand - memberDemand_[d] : memberDemand_[d];
}

// An infinite time places a forbidden pair last in the sorted list, so a forest uses it only when
// nothing else joins two trees.
double VrpNodeSetEvaluation::pairTime(std::uint32_t a, std::uint32_t b) const {
  using namespace vrp_support_graph;
  return model_.isArcForbidden(0, a, b, 1) ? kInfinity : model_.travelTime(a, b);
}

// The new member takes position p and brings 2p ordered pairs, both directions with each earlier
// member. Only these are sorted and then merged into the list, which avoids sorting all pairs at
// every addition.
void VrpNodeSetEvaluation::addTimeWindowMember(std::uint32_t customer) {
  const auto p = static_cast<std::uint32_t>(members_.size());
  std::vector<TimedPair> fresh;
  fresh.reserve(2 * static_cast<std::size_t>(p));
  for (std::uint32_t i = 0; i < p; ++i) {
    fresh.emplace_back(pairTime(customer, members_[i]), p, i);
    fresh.emplace_back(pairTime(members_[i], customer), i, p);
  }
  std::sort(fresh.begin(), fresh.end());
  // Kept as an offset because the insertion may reallocate and invalidate iterators.
  const auto middle = static_cast<std::ptrdiff_t>(pairs_.size());
  pairs_.insert(pairs_.end(), fresh.begin(), fresh.end());
  std::inplace_merge(pairs_.begin(), pairs_.begin() + middle, pairs_.end());
  members_.push_back(customer);
  const TimeWindow& w = model_.timeWindows[customer];
  totalService_ += w.serviceTime;
  earliestReady_ = std::min(earliestReady_, w.readyTime);
  latestDue_ = std::max(latestDue_, w.dueTime);
}

std::uint32_t VrpNodeSetEvaluation::vehiclesByCapacity() const {
  using namespace vrp_support_graph;
  if (set_.members().empty()) return 0;
  // A set with a customer needs one vehicle even when its demand is zero.
  std::uint32_t vehicles = 1;
  for (std::size_t d = 0; d < memberDemand_.size(); ++d)
    vehicles = std::max(vehicles, vehiclesFor(demand(d), model_.capacityConstraints[d].truckCapacity));
  return vehicles;
}

std::uint32_t VrpNodeSetEvaluation::vehiclesByTimeWindows() const {
  const auto m = static_cast<std::uint32_t>(members_.size());
  if (set_.members().empty()) return 0;
  if (!useTimeWindows_ || m == 0) return 1;
  // prefix[k] is the cheapest forest of k + 1 edges over the members.
  std::vector<double> prefix;
  // m is at least 1 here, so m - 1 cannot wrap.
  prefix.reserve(m - 1);
  UnionFind trees(m);
  double total = 0;
  // Kruskal's scan in ascending time. Of the two directions of a pair, the dearer one finds its
  // ends already joined and is skipped.
  for (const auto& [time, i, j] : pairs_) {
    if (prefix.size() + 1 >= m) break;
    const std::uint32_t a = trees.find(i);
    const std::uint32_t b = trees.find(j);
    if (a == b) continue;
    total += time;
    prefix.push_back(total);
    trees.unite(a, b);
  }
  const auto r = static_cast<std::uint32_t>(prefix.size());
  const double span = latestDue_ - earliestReady_;
  // A forest of k trees over m members has m - k edges, whose sum is prefix[r - k] with r = m - 1.
  // For service 6, prefix {4, 9} and span 10, k = 1 fails as 6 + 9 > 10 and k = 2 holds as 6 + 4
  // <= 20. The loop ends at k = m at the latest, where no travel is left.
  std::uint32_t k = 1;
  while (k <= r && totalService_ + prefix[r - k] > static_cast<double>(k) * span) ++k;
  return k;
}

std::uint32_t VrpNodeSetEvaluation::vehiclesNeeded() const {
  if (set_.members().empty()) return 0;
  // With every node inside, no arc can enter S and no customer is left outside.
  if (set_.hasDepot() && set_.members().size() == model_.nbCustomers()) return 0;
  const std::uint32_t byCapacity = vehiclesByCapacity();
  return useTimeWindows_ ? std::max(byCapacity, vehiclesByTimeWindows()) : byCapacity;
}

}  // namespace vorlan
