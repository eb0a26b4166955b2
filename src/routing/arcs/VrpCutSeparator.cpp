/*
 * Turns one LP point into cuts in the host's pool. The point comes as an LP or as a support graph;
 * the cheap searches read the graph directly, and only when they add nothing is it folded into the
 * undirected edge list that the capacity-cut package and the comb search share. Each search puts
 * its cuts in the pool itself and returns its family's counter, which separate() has to clear
 * first. The store of earlier capacity cuts, the timers and the note flag live on from call to
 * call. The stop flags are read between steps, so a call may end with some families left out.
 */
#include "routing/arcs/VrpCutSeparator.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <utility>

#include "core/TraceContext.h"
#include "core/UnionFind.h"
#include "routing/arcs/VrpArcCutPool.h"
#include "routing/arcs/VrpArcsLpSolver.h"
#include "routing/arcs/VrpCuts.h"
#include "routing/arcs/VrpReachability.h"
#include "routing/arcs/VrpTimeWindowCuts.h"
#include "routing/arcs/VrpSupportGraph.h"
#include "routing/capcuts/CapacityCutSeparation.h"
#include "routing/capcuts/CombSeparation.h"
#include "routing/capcuts/CutPool.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace vrp_cut_separator {

constexpr double kCoverThreshold = 1.1;       // x_ij + x_ji above one unit, with a margin
constexpr double kCapacityViolation = 1e-6;   // inflow below the vehicles needed by more
constexpr std::int32_t kPackageMaxCuts = 100;
constexpr double kPackageTolerance = 1e-6;
constexpr std::int32_t kStoreRoom = 100;

// Milliseconds of a steady clock, as the timers count them (times 1000).
std::uint64_t nowMilliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Adds the elapsed time of a scope to a timer.
class ScopedTimer {
public:
  explicit ScopedTimer(std::uint64_t& timer) : timer_(timer), start_(nowMilliseconds()) {}
  // Whole milliseconds become microseconds: 3 ms adds 3000, and a scope that ends within the same
  // millisecond adds 0.
  ~ScopedTimer() { timer_ += (nowMilliseconds() - start_) * 1000; }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
  std::uint64_t& timer_;
  std::uint64_t start_;
};

// The LP value of arc (i, j) in the incoming list of j; 0 when absent.
double arcValue(const VrpSupportGraph& graph, std::uint32_t i, std::uint32_t j) {
  const std::vector<VrpSupportPair>& in = graph.incoming(j);
  // The binary search needs the incoming list in ascending node order; in an unsorted list it
  // could miss an arc that is present and return 0.
  const auto it = std::lower_bound(in.begin(), in.end(), i,
                                   [](const VrpSupportPair& p, std::uint32_t node) { return p.node < node; });
  return it != in.end() && it->node == i ? it->value : 0.0;
}

}  // namespace vrp_cut_separator

// Folds both directions of a pair into one edge. With 3 customers the depot is node 3, so arc (0,
// 3) of 0.4 and arc (3, 0) of 0.6 become the single edge (1, 4) of 1.0.
void edgeListFromSupportGraph(VrpEdgeList& edges, const VrpSupportGraph& graph) {
  // The package counts from 1, so position 0 of each array is a filler and the first edge lands at
  // position 1. The three arrays must keep equal lengths.
  edges.tails.assign(1, 0);
  edges.heads.assign(1, 0);
  edges.values.assign(1, 0.0);
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> position;
  for (std::uint32_t v = 0; v < graph.nodeCount(); ++v) {
    for (const VrpSupportPair& p : graph.outgoing(v)) {
      const std::pair<std::uint32_t, std::uint32_t> key{std::min(v, p.node), std::max(v, p.node)};
      // The size before the push is the position the new edge will take. When the pair is met
      // again, the stored position tells which value to add to.
      const auto [it, inserted] = position.emplace(key, edges.tails.size());
      if (!inserted) {
        edges.values[it->second] += p.value;
        continue;
      }
      edges.tails.push_back(static_cast<std::int32_t>(key.first + 1));
      edges.heads.push_back(static_cast<std::int32_t>(key.second + 1));
      edges.values.push_back(p.value);
    }
  }
}

VrpCutSeparator::VrpCutSeparator(VrpCutSeparatorHost& host, const VrpModel& model)
    : host_(host),
      model_(model),
      exactTwCapacity_(std::make_unique<VrpFindExactTwCapacityCuts>(host, model)),
      impossibleSequences_(std::make_unique<VrpFindImpossibleSequenceCuts>(host, model)),
      approximateTwCapacity_(std::make_unique<VrpFindApproximateTwCapacityCuts>(host, model)),
      reachability_(std::make_unique<VrpFindReachabilityCuts>(host, model)) {
  // Created last, after the members that may throw: the destructor does not run for a half-built
  // object and so could not free the pool.
  CUTPOOL_Create(&oldCapacityCuts_, vrp_cut_separator::kStoreRoom);
}

bool VrpCutSeparator::timeWindowCutsApply() {
  // The cheap refusals come first and stay silent; the note below is only for a host that asked
  // for these cuts on a model that has time windows.
  if (!host_.latenessCutsEnabled() || !model_.hasTimeWindows()) return false;
  if (model_.noLatenessMode) return true;
  // With soft windows a late route is allowed, and the time-window cuts,
  // which exclude late routes, would cut feasible route sets.
  if (!timeWindowNoteWritten_) {
    // Set before the channel is asked for, so the note is tried once per separator, even when
    // tracing is off at that moment.
    timeWindowNoteWritten_ = true;
    if (auto* os = trace(TraceChannel::Vrp, 2))
      *os << "Cut separation: no time-window cuts outside the no-lateness mode" << std::endl;
  }
  return false;
}

VrpCutSeparator::~VrpCutSeparator() { CUTPOOL_Free(&oldCapacityCuts_); }

// The support graph lives for this call only, so nothing of the LP point is carried into the next
// one.
std::uint32_t VrpCutSeparator::separate(const VrpArcsLpSolver& lp, std::uint32_t expensiveLimit) {
  VrpSupportGraph graph(model_.nbCustomers());
  graph.build(lp);
  return separate(graph, expensiveLimit);
}

std::uint32_t VrpCutSeparator::separate(const VrpSupportGraph& graph, std::uint32_t expensiveLimit) {
  using vrp_cut_separator::ScopedTimer;
  // The find methods add to these counters and return them, so without the reset a call would
  // report earlier cuts again. It also leaves the package and comb counts at 0 when the call
  // returns early.
  coverCuts_ = connexityCuts_ = packageCuts_ = combCuts_ = 0;
  std::uint32_t count = findCoverCuts(graph);
  {
    // The block ends the timer with its step. The tick lies inside, so time the host spends there
    // is charged to this family.
    ScopedTimer t(timers_[kConnexityCapacity]);
    count += findConnexityCapacityCuts(graph);
    host_.tick();
  }
  // Cover and component cuts are enough for one round: the caller gets them without the edge list
  // being built, and expensiveLimit plays no part.
  if (count != 0) return count;

  VrpEdgeList edges;
  edgeListFromSupportGraph(edges, graph);
  {
    ScopedTimer t(timers_[kPackageCapacity]);
    count = findPackageCapacityCuts(edges);
    host_.tick();
  }
  // Asked once and kept, so that the reachability step below follows the same answer as the three
  // separators here.
  const bool timeCuts = timeWindowCutsApply();
  if (timeCuts) {
    {
      ScopedTimer t(timers_[kExactTwCapacity]);
      count += exactTwCapacity_->separate(graph);
    }
    {
      ScopedTimer t(timers_[kImpossibleSequences]);
      count += impossibleSequences_->separate(graph);
    }
    {
      ScopedTimer t(timers_[kApproximateTwCapacity]);
      count += approximateTwCapacity_->separate(graph);
    }
  }
  // The count holds the package and time-window cuts of this call. With a limit of 10, 9 cuts
  // still let the comb search run and 10 do not; a limit of 0 switches off both steps.
  if (count < expensiveLimit) {
    {
      ScopedTimer t(timers_[kComb]);
      count += findCombCuts(edges);
      host_.tick();
    }
    if (timeCuts) {
      ScopedTimer t(timers_[kReachability]);
      count += reachability_->separate(graph);
    }
  }
  return count;
}

std::uint32_t VrpCutSeparator::findCoverCuts(const VrpSupportGraph& graph) {
  const std::uint32_t n = model_.nbCustomers();
  for (std::uint32_t i = 0; i < n; ++i) {
    for (const VrpSupportPair& p : graph.incoming(i)) {
      const std::uint32_t j = p.node;
      // Arcs from the depot are passed over: only pairs of customers can form the 2-cycle looked
      // for here.
      if (j == n) continue;
      // p.value is the flow from j to i, and the lookup adds the flow from i to j. Flows of 0.7
      // and 0.6 sum to 1.3 and give a cut; 0.5 and 0.55 sum to 1.05 and stay below the threshold.
      const double v = p.value + vrp_cut_separator::arcValue(graph, i, j);
      if (v <= vrp_cut_separator::kCoverThreshold) continue;
      // Met once from each end: the pool then holds the cut twice, which the
      // LP carries as two equal rows.
      host_.cutPool().add(std::make_unique<VrpCoverCut>(VrpCutOrigin::Integrity, std::vector<VrpArc>{{i, j}, {j, i}}));
      ++coverCuts_;
    }
  }
  return coverCuts_;
}

std::uint32_t VrpCutSeparator::findConnexityCapacityCuts(const VrpSupportGraph& graph) {
  if (host_.isStopped()) return 0;
  const std::uint32_t n = model_.nbCustomers();
  // Arcs at the depot are left out of the unions. Otherwise customers on separate routes would all
  // be joined through the depot and the components would say nothing.
  UnionFind components(n);
  for (std::uint32_t i = 0; i < n; ++i)
    for (const VrpSupportPair& p : graph.incoming(i))
      if (p.node != n) components.unite(i, p.node);

  std::vector<std::int64_t> setOf(n, -1);
  std::vector<VrpNodeSet> sets;
  for (std::uint32_t c = 0; c < n; ++c) {
    const std::uint32_t root = components.find(c);
    // setOf maps a component's root to its place in sets, with -1 for a root not met yet. Every
    // customer gets a set, an isolated one a set of its own.
    if (setOf[root] < 0) {
      setOf[root] = static_cast<std::int64_t>(sets.size());
      sets.emplace_back(n);
    }
    sets[static_cast<std::size_t>(setOf[root])].add(c);
  }
  // A component that sends flow to the depot takes the depot in. Several of its customers may do
  // so, hence the check before adding.
  for (const VrpSupportPair& p : graph.incoming(n)) {
    if (p.node == n) continue;
    VrpNodeSet& s = sets[static_cast<std::size_t>(setOf[components.find(p.node)])];
    if (!s.hasDepot()) s.add(n);
  }

  host_.tick();
  // The tick may have raised the stop flags, so they are read again before the evaluations start.
  if (host_.isStopped()) return 0;
  const auto test = [&](VrpNodeSet& s, const VrpNodeSetEvaluation& evaluation) {
    const double k = evaluation.vehiclesNeeded();
    // An inflow of 1.4 where 2 vehicles are needed gives a cut with bound 2. The margin keeps
    // rounding from making cuts: 1.9999999 against 2 passes as satisfied.
    if (evaluation.inflow() + vrp_cut_separator::kCapacityViolation < k) {
      host_.cutPool().add(std::make_unique<VrpCapacityCut>(model_, VrpCutOrigin::Capacity, VrpNodeSet(s), k));
      ++connexityCuts_;
    }
  };
  for (VrpNodeSet& s : sets) {
    VrpNodeSetEvaluation evaluation(s, graph, model_, false);
    test(s, evaluation);
    // Both forms are tested because they count different arcs: with the depot inside, arcs from
    // the depot no longer enter the set, but those that other customers send to the depot do.
    if (s.hasDepot()) {
      s.removeDepot();  // tells the evaluation
      test(s, evaluation);
    }
  }
  return connexityCuts_;
}

std::vector<double> VrpCutSeparator::packageDemands(std::size_t d) const {
  const std::uint32_t n = model_.nbCustomers();
  std::vector<double> demands(n + 1, 0.0);
  const std::vector<double>& given = model_.capacityConstraints[d].demands;
  // A demand list shorter than the customer count leaves zeros, and surplus entries are ignored.
  // For 3 customers, {4, 7} becomes {0, 4, 7, 0}.
  for (std::uint32_t c = 0; c < n && c < given.size(); ++c) demands[c + 1] = given[c];
  return demands;
}

std::uint32_t VrpCutSeparator::findPackageCapacityCuts(const VrpEdgeList& edges) {
  using namespace vrp_cut_separator;
  if (edges.edgeCount() == 0) return 0;
  const auto n = static_cast<std::int32_t>(model_.nbCustomers());
  for (std::size_t d = 0; d < model_.capacityConstraints.size(); ++d) {
    if (host_.isStopped()) break;
    const std::vector<double> demands = packageDemands(d);
    // A fresh pool per dimension, so the loop below reads only what this call returned. The cuts
    // to remember are moved out of it one by one.
    TransientCutPool newCuts(kStoreRoom);
    unsigned char integralAndFeasible = 0;
    double largestViolation = 0;
    RCC_Separate(n, demands.data(), model_.capacityConstraints[d].truckCapacity, edges.edgeCount(),
                 edges.tails.data(), edges.heads.data(), edges.values.data(), oldCapacityCuts_, kPackageMaxCuts,
                 kPackageTolerance, kPackageTolerance, &integralAndFeasible, &largestViolation, newCuts.pool);
    // Ends only this dimension; the point may still break the capacity of the next one.
    if (integralAndFeasible != 0) continue;
    for (std::int32_t j = 0; j < newCuts.pool->size; ++j) {
      const CutRecord* record = newCuts.pool->slots[j];
      if (record == nullptr) continue;
      std::vector<std::uint32_t> members;
      for (std::int32_t q = 1; q <= record->nodeListSize; ++q)
        members.push_back(static_cast<std::uint32_t>(record->nodeList[q] - 1));
      // The record bounds the flow inside the set from above, the cut bounds the flow into it from
      // below. Each customer is entered once, so the two add up to the set's size: 5 customers
      // with a right-hand side of 3 need an inflow of at least 2.
      const double lowerBound = static_cast<double>(record->nodeListSize) - record->rightHandSide;
      host_.cutPool().add(std::make_unique<VrpCapacityCut>(model_, VrpCutOrigin::Capacity, members, lowerBound));
      ++packageCuts_;
      // Comes last, once the record has been read, because the move takes it out of newCuts.
      CUTPOOL_Move(newCuts.pool, oldCapacityCuts_, j, 0);
    }
  }
  return packageCuts_;
}

std::uint32_t VrpCutSeparator::findCombCuts(const VrpEdgeList& edges) {
  using namespace vrp_cut_separator;
  if (edges.edgeCount() == 0) return 0;
  const std::uint32_t n = model_.nbCustomers();
  const double trucks = model_.nbTrucks();
  for (std::size_t d = 0; d < model_.capacityConstraints.size(); ++d) {
    if (host_.isStopped()) break;
    const std::vector<double> demands = packageDemands(d);
    const double capacity = model_.capacityConstraints[d].truckCapacity;
    double total = 0;
    for (std::uint32_t c = 1; c <= n; ++c) total += demands[c];
    // What the last truck must carry when all others are full: a total of 50 with 3 trucks of
    // capacity 20 leaves 50 - 40 = 10. With less than one truck the whole total is used.
    const double minimumRouteLoad = trucks >= 1 ? total - (trucks - 1) * capacity : total;
    TransientCutPool combs(kStoreRoom);
    double largestViolation = 0;
    COMB_Separate(static_cast<std::int32_t>(n), demands.data(), capacity, minimumRouteLoad, edges.edgeCount(),
                  edges.tails.data(), edges.heads.data(), edges.values.data(), kPackageMaxCuts, kPackageTolerance,
                  &largestViolation, combs.pool);
    for (std::int32_t j = 0; j < combs.pool->size; ++j) {
      const CutRecord* record = combs.pool->slots[j];
      // Empty slots and records of another type are skipped, since the tooth layout read below
      // holds for combs only.
      if (record == nullptr || record->typeCode != kCutComb) continue;
      std::vector<VrpNodeSet> sets;
      sets.emplace_back(n);
      // The node list is the handle, which must stay first in sets. Package node n + 1 becomes n
      // here, and add() takes that as the depot.
      for (std::int32_t q = 1; q <= record->nodeListSize; ++q)
        sets.back().add(static_cast<std::uint32_t>(record->nodeList[q] - 1));
      const std::int32_t teeth = record->key;
      for (std::int32_t t = 1; t <= teeth; ++t) {
        // The first entries of the extension list, one per tooth, say where each tooth starts in
        // the same list; a tooth ends just before the next, the last at the list's end. With 3
        // teeth, starts 4, 6 and 9 and size 10, the teeth are 4-5, 6-8 and 9-10.
        const std::int32_t first = record->extensionList[t];
        const std::int32_t last = t < teeth ? record->extensionList[t + 1] - 1 : record->extensionListSize;
        sets.emplace_back(n);
        for (std::int32_t q = first; q <= last; ++q)
          sets.back().add(static_cast<std::uint32_t>(record->extensionList[q] - 1));
      }
      // The package counts edges crossing each set in both directions, the cut only arcs entering
      // it. Flow in equals flow out, so the bound is halved: 10 becomes 5.
      host_.cutPool().add(std::make_unique<VrpCombCut>(model_, std::move(sets), record->rightHandSide / 2));
      ++combCuts_;
    }
  }
  return combCuts_;
}

void VrpCutSeparator::printStats() const {
  auto* os = trace(TraceChannel::Vrp, 2);
  if (os == nullptr) return;
  // Indexed by Timer, so a change to the enum's order needs the same change here.
  static constexpr const char* kNames[kNbTimers] = {
      " timeInConnexityCapacityCuts: ", " timeInGreedyCapacityCuts: ", " timeInExactTwCapacityCuts: ",
      " timeInApproximateTwCapacityCuts: ", " timeInImpossibleSequenceCuts: ", " timeInReachabilityCuts: ",
      " timeInCvrpsepCapacityCuts: ", " timeInCombCuts: "};
  *os << "Cuts Stats: " << std::endl;
  // Microseconds to seconds: 1500000 prints as 1.5.
  for (std::uint32_t t = 0; t < kNbTimers; ++t)
    *os << kNames[t] << static_cast<double>(timers_[t]) / 1e6 << " ; " << std::endl;
}

}  // namespace vorlan
