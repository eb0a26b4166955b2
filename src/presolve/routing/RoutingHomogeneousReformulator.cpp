/*
 * Replaces the lists of a routing problem by booleans over the arcs between n customers and a
 * depot at index n, and gathers the old nodes that can go. RoutingHomogeneousReformulator::run
 * creates the arcs, ranks, loads, levels and times, then passes them to the sub-reformulators,
 * which look them up under the keys they were filed with. These add rows or rewrite existing sums,
 * and runRoutingRemovalPass finds what is no longer read. The results land in the shared set
 * nodesToRemove_, which the position step and sweepLists consult, so these two come last. A row
 * holds its constraint in its bounds, and big-M coefficients make it bind when its arc is 1.
 */
#include "presolve/routing/RoutingHomogeneousReformulator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PActionError.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/RoutingGraphOperations.h"
#include "presolve/ranges/DomainTightening.h"
#include "presolve/routing/RoutingHomogeneity.h"

namespace vorlan {
namespace routing_homogeneous_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const char* kMissingKey = "invalid map<K, T> key";
constexpr const char* kMissingEntry = "vector::_M_range_check: customer out of range";

// [lo, hi], or the empty interval [1, -1] when hi < lo (or either is NaN).
inline DoubleInterval range(double lo, double hi) {
  return lo <= hi ? DoubleInterval{lo, hi} : DoubleInterval::empty();
}

// The extreme integers stand for an absent bound: the largest becomes +infinity, and both its
// negative and the smallest integer become -infinity.
inline double toDouble(std::int64_t v) {
  if (v == std::numeric_limits<std::int64_t>::max()) return kInf;
  if (v <= -std::numeric_limits<std::int64_t>::max()) return -kInf;
  return static_cast<double>(v);
}

// A lookup that does not insert: a missing key throws PActionError, and the reference returned
// points into the map.
template <class Map>
auto& entryOf(Map& map, std::uint32_t key) {
  const auto it = map.find(key);
  if (it == map.end()) throw PActionError(kMissingKey);
  return it->second;
}

// The index is signed so that a negative customer number is caught by the first test instead of
// wrapping to a large unsigned one.
template <class T>
const T& itemOf(const std::vector<T>& values, std::int64_t i) {
  if (i < 0 || static_cast<std::uint64_t>(i) >= values.size()) throw PActionError(kMissingEntry);
  return values[static_cast<std::size_t>(i)];
}

// A uniform table keeps its value under key 0. A table without that key throws, even if it has
// entries under other keys.
template <class T>
const T& tableEntry(const FleetData<T>& table) {
  const auto it = table.entries.find(0);
  if (it == table.entries.end()) throw PActionError(kMissingKey);
  return it->second;
}

double matrixEntry(const DoubleMatrix& m, std::uint32_t i, std::uint32_t j) { return itemOf(itemOf(m, i), j); }

PNode newNode(PDag& dag, NodeKind type, SubValueType subValueType) {
  const PNode node = dag.addNode(type, subValueType);
  node.setFailable(false);
  return node;
}

PNode newRow(PDag& dag) { return newNode(dag, kind::kScalarSum, subvalue::kFloat); }

// Operand and coefficient are appended together because the scalar sum pairs them by position;
// adding one without the other would shift the weights of later terms.
void addTerm(PNode row, PNode operand, double coefficient) {
  row.addOperand(operand);
  row.addCoefficient(coefficient);
}

// Excludes the arc by narrowing its bounds to 0. The boolean stays in the matrix and in rows that
// already hold it, and fixing the same arc twice changes nothing.
void fix(PNode arc) { arc.intersectBounds({0, 0}); }

// Bounds from the operands, then into the domain when the node has one.
void refreshBounds(PNode node) {
  node.refreshFloatBounds();
  if (PDomain* domain = node.domain()) propagateDomainBounds(node, *domain);
}

// The arc decision x(i, j).
inline PNode arc(const HomogeneousFormulation& f, std::uint32_t i, std::uint32_t j) {
  return itemOf(itemOf(f.arcs, i), j).node;
}

inline PNode customerNode(const std::vector<CustomerVariable>& variables, std::int64_t i) {
  return itemOf(variables, i).node;
}

// The sums the presolve derives from the partition, count(L1) + ... +
// count(Lk) (each list of the fleet once, in any order) with bounds that
// hold n plus their constant: they say nothing the arcs do not, and go
// with the partition once nothing reads them.
std::vector<PNode> countSumsOfTheFleet(const RoutingProblemData& problem) {
  std::vector<PNode> sums;
  const std::size_t k = problem.lists.size();
  if (k == 0) return sums;
  std::set<std::uint32_t> lists;
  for (const PNode list : problem.lists) lists.insert(list.index);
  for (const PNode list : problem.lists) {
    for (const PNode count : list.parents()) {
      if (count.type() != kind::kCount || count.operandCount() != 1) continue;
      for (const PNode sum : count.parents()) {
        if (sum.type() != kind::kSum || sum.operandCount() != k || sum.parentCount() != 0 || sum.isObjective()) continue;
        // A sum over several lists is reached again through each of its counts, so repeats are
        // dropped here.
        if (std::find(sums.begin(), sums.end(), sum) != sums.end()) continue;
        std::set<std::uint32_t> counted;
        for (const PNode o : sum.operands()) {
          if (o.type() == kind::kCount && o.operandCount() == 1 && lists.contains(o.operand(0).index)) {
            counted.insert(o.operand(0).index);
          }
        }
        // With k operands and k distinct lists counted, each list occurs exactly once and the
        // counts add up to n. For 8 customers and a constant of 0, bounds of [8, 8] or [0, 10]
        // hold that total, while [0, 7] would be a real restriction and the sum is kept.
        const double total = static_cast<double>(problem.nbItems) + sum.value();
        if (counted.size() == k && sum.lower() <= total && total <= sum.upper()) sums.push_back(sum);
      }
    }
  }
  return sums;
}

// Rewrites the sum `node` into a float scalar_sum without `terms`.
void dropTerms(PNode node, std::span<const PNode> terms) {
  // The node becomes a scalar sum so that arcs can be appended with weights. Operands outside
  // `terms` stay in it.
  const NodeKind former = node.type();
  node.removeOperands(terms);
  convertToFloatScalarSum(node, former);
}

// Constructs a sub-reformulator in place, runs it and hands back its nodes.
template <class Step, class... Args>
std::vector<PNode> runStep(Preprocessor& preprocessor, PDag& dag, const RoutingProblemData& problem,
                           const HomogeneousFormulation& formulation, Args&... args) {
  Step step(preprocessor, dag);
  return step.run(problem, formulation, args...);
}

}  // namespace routing_homogeneous_detail

// The reference points into the table and is valid only as long as that entry is.
const double& homogeneousValue(const FleetData<double>& table) {
  return routing_homogeneous_detail::tableEntry(table);
}
const std::vector<double>& homogeneousValue(const FleetData<std::vector<double>>& table) {
  return routing_homogeneous_detail::tableEntry(table);
}
const DoubleMatrix& homogeneousValue(const FleetData<DoubleMatrix>& table) {
  return routing_homogeneous_detail::tableEntry(table);
}

// Lists the nodes that lose their last reader once the seeds go, readers before their operands;
// the graph itself is left as it is. The walk starts from seeds without parents, and each removed
// node takes one reader off its operands. A seed that is still read at the start is queued later
// if its last reader is removed.
std::vector<PNode> runRoutingRemovalPass(PDag& dag, std::span<const PNode> seeds, const RoutingProblemData& problem,
                                         const PNodeRemovalSet* listed) {
  const std::uint32_t count = dag.nodeCount();
  std::vector<std::uint64_t> remaining(count);
  for (std::uint32_t i = 0; i < count; ++i) remaining[i] = dag.node(i).parentCount();
  std::vector<bool> seed(count, false);
  std::vector<PNode> queue;
  for (const PNode s : seeds) {
    if (s.isEmpty() || s.index >= count || seed[s.index]) continue;
    seed[s.index] = true;
    if (remaining[s.index] == 0) queue.push_back(dag.node(s.index));
  }
  std::vector<PNode> removed;
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const PNode v = queue[q];
    // A failable node whose readers all went can no longer fail anything
    // (the reads of a list under a guard its rewrite dropped); an
    // inconsistent one still says the model has no solution.
    if (v.isObjective() || v.isInconsistent() || v.isTagged()) continue;
    // A constraint may go when both bounds are 1, that is when it must hold and its content has
    // moved to the rows. With other bounds it stays, even as a seed.
    if (v.isConstraint() && !(v.lower() == 1 && v.upper() == 1)) continue;
    // Without `listed` the seeds skip the routing test, because their step has replaced them. With
    // it just the listed nodes skip it, and other seeds must be implied by the routing like an
    // operand.
    const bool exempt = listed != nullptr ? listed->contains(v) : seed[v.index];
    if (!exempt && !isImpliedByRouting(v, problem)) continue;
    removed.push_back(v);
    for (std::uint32_t s = 0; s < v.operandCount(); ++s) {
      const std::uint32_t o = v.operand(s).index;
      // A node read twice goes 2, 1, 0 and is queued when its last reader is removed. The test for
      // zero keeps the unsigned count from wrapping.
      if (remaining[o] > 0 && --remaining[o] == 0) queue.push_back(dag.node(o));
    }
  }
  return removed;
}

// --- RoutingHomogeneousReformulator ---

void RoutingHomogeneousReformulator::run(LinearizationState& state, const RoutingProblemData& problem) {
  formulation_ = HomogeneousFormulation{};
  // The arcs come first because the label rows use them, and the variables must exist before a
  // sub-reformulator looks them up.
  createArcs(state, problem);
  createRanks(problem);
  createRecordVariables(problem);
  // Labels bring 2n + n(n - 1) rows, 110 for n = 10, so they are built only for problems with
  // same-route or precedence pairs.
  if (!problem.sameRoutePairs.empty() || !problem.precedencePairs.empty()) createRouteLabels(problem);
  state.routingRecord().recordStructureLists(problem.id, problem.lists);
  runSubReformulators(problem);
  sweepLists(problem);
}

PNode RoutingHomogeneousReformulator::newVariable(NodeKind type, SubValueType subValueType, DoubleInterval bounds) {
  const PNode variable = routing_homogeneous_detail::newNode(dag(), type, subValueType);
  variable.intersectBounds(bounds);
  return variable;
}

void RoutingHomogeneousReformulator::createArcs(LinearizationState& state, const RoutingProblemData& problem) {
  const std::uint32_t n = problem.nbItems;
  // The matrix has n + 1 rows and columns with the depot last, so n = 3 gives 16 booleans, 4 of
  // them on the diagonal and fixed to 0. Keeping the diagonal lets later loops address x(i, j)
  // directly, even where i equals j.
  formulation_.arcs.assign(std::size_t{n} + 1, {});
  for (std::uint32_t i = 0; i <= n; ++i) {
    auto& row = formulation_.arcs[i];
    row.reserve(std::size_t{n} + 1);
    for (std::uint32_t j = 0; j <= n; ++j) {
      const PNode x = newVariable(kind::kBoolean, subvalue::kBool, {0, 1});
      if (i == j) routing_homogeneous_detail::fix(x);
      row.push_back({i, j, x});
      (void)state.routingRecord().addArcVar(x, problem.id, static_cast<std::int32_t>(i),
                                            static_cast<std::int32_t>(j));
    }
  }
}

void RoutingHomogeneousReformulator::createRanks(const RoutingProblemData& problem) {
  namespace d = routing_homogeneous_detail;
  for (std::uint32_t i = 0; i < problem.nbItems; ++i) {
    const Int64Interval positions = d::itemOf(problem.positionIntervals, i);
    const DoubleInterval bounds =
        positions.isEmpty() ? DoubleInterval::empty() : d::range(d::toDouble(positions.lo), d::toDouble(positions.hi));
    // Ranks begin as floats. RoutingIndexOfOnFindReformulator turns a rank into an integer when it
    // puts the rank in place of a position node.
    formulation_.ranks.push_back({i, newVariable(kind::kFloat, subvalue::kFloat, bounds)});
  }
}

void RoutingHomogeneousReformulator::createRecordVariables(const RoutingProblemData& problem) {
  namespace d = routing_homogeneous_detail;
  const std::uint32_t n = problem.nbItems;
  for (const ItemSumDescriptor& sums : problem.itemSums) {
    const double q = d::tableEntry(sums.upperBounds);
    RecordVariables loads{sums.arrayIndex, {}};
    for (std::uint32_t i = 0; i < n; ++i) {
      // The load once i is served is at least i's own demand and at most the capacity. A demand
      // above the capacity gives an empty range, so no load is feasible.
      loads.variables.push_back({i, newVariable(kind::kFloat, subvalue::kFloat, d::range(d::itemOf(sums.itemValues, i), q))});
    }
    formulation_.capacityLoads[sums.arrayIndex] = std::move(loads);
  }
  for (const IncrementalCapacityRecord& capacity : problem.incrementalCapacities) {
    RecordVariables levels{capacity.demandsIndex, {}};
    for (std::uint32_t i = 0; i < n; ++i) {
      // Left unbounded for now: RoutingIncrementalCapacityReformulator narrows the level from the
      // load limits and the customer's change.
      levels.variables.push_back({i, newVariable(kind::kFloat, subvalue::kFloat, {-d::kInf, d::kInf})});
    }
    formulation_.incrementalLoads[capacity.demandsIndex] = std::move(levels);
  }
  for (const TimeWindowDescriptor& window : problem.timeWindows) {
    TimeWindowVariables times;
    times.index = window.sumNode.index;
    // Entry n of latestStarts belongs to the depot. With 100 there and a depot due time of 90 a
    // return can be 10 late, so the lateness variables get [0, 10]; a negative difference is cut
    // to 0 to keep the range from being empty.
    const double lateReturn = window.hasDepotDue ? d::itemOf(window.latestStarts, n) - window.depotDueTime : 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const DoubleInterval starts = d::range(d::itemOf(window.readyTimes, i), d::itemOf(window.latestStarts, i));
      times.startTimes.push_back({i, newVariable(kind::kFloat, subvalue::kFloat, starts)});
      if (window.hasDepotDue) {
        times.returnLateness.push_back(
            {i, newVariable(kind::kFloat, subvalue::kFloat, {0, std::max(0.0, lateReturn)})});
      }
    }
    formulation_.timeVariables[window.sumNode.index] = std::move(times);
  }
}

// Gives the customers of a route a common label, the number of the customer that opens it. Labels
// spread along the arcs and two routes have different first customers, so equal labels mean the
// same route. RoutingPairReformulator relies on this.
void RoutingHomogeneousReformulator::createRouteLabels(const RoutingProblemData& problem) {
  namespace d = routing_homogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  const double last = static_cast<double>(n) - 1;
  const auto& x = formulation_;
  for (std::uint32_t i = 0; i < n; ++i) {
    formulation_.routeLabels.push_back({i, newVariable(kind::kFloat, subvalue::kFloat, d::range(0, last))});
  }
  const auto label = [&](std::uint32_t i) { return formulation_.routeLabels[i].node; };
  // A customer that opens a route carries its own number.
  for (std::uint32_t i = 0; i < n; ++i) {
    // For n = 5 and i = 2 the two rows read label - 2x >= 0 and label + 2x - 4 <= 0. With the arc
    // from the depot at 1 they give label = 2, and with it at 0 they leave the full range [0, 4].
    const PNode low = d::newRow(graph);
    d::addTerm(low, d::arc(x, n, i), -static_cast<double>(i));
    d::addTerm(low, label(i), 1);
    low.intersectBounds({0, d::kInf});
    const PNode high = d::newRow(graph);
    d::addTerm(high, label(i), 1);
    d::addTerm(high, d::arc(x, n, i), last - i);
    graph.setValue(high.index, -last);
    high.intersectBounds({-d::kInf, 0});
  }
  // Neighbours share their label.
  for (std::uint32_t b = 0; b < n; ++b) {
    for (std::uint32_t c = 0; c < n; ++c) {
      if (b == c) continue;
      // With either arc between b and c in use this row gives label(c) <= label(b), and the row of
      // the swapped pair gives the reverse. With neither in use the difference is at most n - 1
      // anyway and the row is slack.
      const PNode row = d::newRow(graph);
      d::addTerm(row, label(c), 1);
      d::addTerm(row, label(b), -1);
      d::addTerm(row, d::arc(x, b, c), last);
      d::addTerm(row, d::arc(x, c, b), last);
      row.intersectBounds({-d::kInf, last});
    }
  }
}

void RoutingHomogeneousReformulator::runSubReformulators(const RoutingProblemData& problem) {
  namespace d = routing_homogeneous_detail;
  Preprocessor& owner = preprocessor();
  PDag& graph = dag();
  const HomogeneousFormulation& f = formulation_;
  // The family step runs whatever the problem holds, since its rows are what make the arcs form
  // routes.
  markForRemoval(d::runStep<RoutingFamilyReformulator>(owner, graph, problem, f));
  if (!problem.itemSums.empty()) markForRemoval(d::runStep<RoutingCapacityReformulator>(owner, graph, problem, f));
  if (!problem.incrementalCapacities.empty()) {
    markForRemoval(d::runStep<RoutingIncrementalCapacityReformulator>(owner, graph, problem, f));
  }
  if (problem.hasUsedRouteTerm) markForRemoval(d::runStep<RoutingNbTrucksUsedReformulator>(owner, graph, problem, f));
  if (!problem.arcDistances.empty()) {
    markForRemoval(d::runStep<RoutingCustomerDistanceReformulator>(owner, graph, problem, f));
  }
  if (!problem.depotDistances.empty()) markForRemoval(d::runStep<RoutingDepotDistanceReformulator>(owner, graph, problem, f));
  if (!problem.timeWindows.empty()) markForRemoval(d::runStep<RoutingTimeWindowReformulator>(owner, graph, problem, f));
  if (!problem.sameRoutePairs.empty()) {
    {
      RoutingPairReformulator pairs(owner, graph);
      pairs.run(problem, f);
    }
    // The pair step adds equalities and returns nothing, so the old same-route constraints are
    // swept here.
    markForRemoval(runRoutingRemovalPass(graph, problem.sameRouteConstraints, problem));
  }
  if (!problem.precedencePairs.empty()) markForRemoval(d::runStep<RoutingPrecedenceReformulator>(owner, graph, problem, f));
  // Must follow the other steps: it skips positions they have already put into nodesToRemove_.
  markForRemoval(d::runStep<RoutingIndexOfOnFindReformulator>(owner, graph, problem, f, nodesToRemove_));
}

void RoutingHomogeneousReformulator::sweepLists(const RoutingProblemData& problem) {
  for (const PNode list : problem.lists) {
    if (nodesToRemove_.contains(list)) continue;
    // parents() rebuilds the stale parent lists first.
    for (const PNode parent : list.parents()) {
      // A parent with a restriction or keep mark of any kind is left out, whereas
      // isImpliedByRouting looks at two bits of these marks.
      if (nodesToRemove_.contains(parent) || parent.restrictionMarks() != 0 || parent.keepMarks() != 0) continue;
      nodesToRemove_.insert(parent);
    }
    nodesToRemove_.insert(list);
  }
}

void RoutingHomogeneousReformulator::markForRemoval(const std::vector<PNode>& nodes) {
  nodesToRemove_.insert(nodes.begin(), nodes.end());
}

// --- Route rows ---

std::vector<PNode> RoutingFamilyReformulator::run(const RoutingProblemData& problem,
                                                  const HomogeneousFormulation& f) {
  namespace d = routing_homogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  const auto k = static_cast<double>(problem.lists.size());
  // The fewest customers a route may have. It decides below whether every truck must leave and how
  // early a route may close.
  const std::int64_t m = problem.countRange.lo;

  // One successor and one predecessor per customer.
  for (std::uint32_t i = 0; i < n; ++i) {
    // Row i and column i of the matrix each add up to 1, with the depot allowed as successor or
    // predecessor. x(i, i) is in both sums but fixed to 0.
    const PNode out = d::newNode(graph, kind::kSum, subvalue::kInt);
    const PNode in = d::newNode(graph, kind::kSum, subvalue::kInt);
    out.intersectBoundsTyped({1, 1});
    in.intersectBoundsTyped({1, 1});
    for (std::uint32_t j = 0; j <= n; ++j) {
      out.addOperand(d::arc(f, i, j));
      in.addOperand(d::arc(f, j, i));
    }
  }

  // Routes back to the depot: all k when no list may be empty; as many
  // leave as come back.
  const PNode used = d::newNode(graph, kind::kSum, subvalue::kInt);
  const PNode balance = d::newNode(graph, kind::kScalarSum, subvalue::kInt);
  used.intersectBoundsTyped(d::range(m > 0 ? k : 0, k));
  for (std::uint32_t i = 0; i < n; ++i) {
    used.addOperand(d::arc(f, i, n));
    d::addTerm(balance, d::arc(f, i, n), 1);
    d::addTerm(balance, d::arc(f, n, i), -1);
  }
  balance.intersectBoundsTyped({0, 0});

  // Ranks: one more along each arc, 0 at a route's start.
  for (std::uint32_t i = 0; i < n; ++i) {
    const Int64Interval pi = d::itemOf(problem.positionIntervals, i);
    const PNode ri = d::customerNode(f.ranks, i);
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const Int64Interval pj = d::itemOf(problem.positionIntervals, j);
      // For positions [0, 4] on both sides M is 4 and the row is rank(i) - rank(j) + 5 x(i, j) + 3
      // x(j, i) <= 4. Going from i to j gives a difference of at most -1, going from j to i at
      // most 1, and with neither arc the ranges already hold it. With the row of the swapped pair
      // the rank rises by exactly one along an arc, which also rules out cycles that miss the
      // depot.
      const std::int64_t bigM = pi.hi - pj.lo;
      const bool canPrecede = pi.hi + 1 >= pj.lo && pi.lo + 1 <= pj.hi;
      if (!canPrecede) {
        d::fix(d::arc(f, i, j));
        // Here j ends too early even to come right before i, so neither arc is possible and no row
        // is needed. Otherwise the row is still added, since the arc from j to i may be open.
        if (pj.hi + 1 < pi.lo) continue;
      }
      const PNode row = d::newRow(graph);
      d::addTerm(row, d::customerNode(f.ranks, j), -1);
      d::addTerm(row, ri, 1);
      d::addTerm(row, d::arc(f, i, j), static_cast<double>(bigM + 1));
      // With M at most 1 the position ranges alone give rank(i) - rank(j) <= 1, so the reverse
      // term would add nothing.
      if (bigM - 1 > 0) d::addTerm(row, d::arc(f, j, i), static_cast<double>(bigM - 1));
      row.intersectBounds({-d::kInf, static_cast<double>(bigM)});
    }
    // Opening a route needs position 0. When the range admits it, the row forces rank(i) to 0 or
    // less once the arc from the depot is used; otherwise that arc is excluded.
    if (pi.lo <= 0) {
      const PNode start = d::newRow(graph);
      d::addTerm(start, ri, 1);
      d::addTerm(start, d::arc(f, n, i), static_cast<double>(pi.hi));
      start.intersectBounds({-d::kInf, static_cast<double>(pi.hi)});
    } else {
      d::fix(d::arc(f, n, i));
    }
  }

  // A route closes at rank m - 1 or later.
  const auto md = static_cast<double>(m);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Int64Interval pi = d::itemOf(problem.positionIntervals, i);
    // With m = 3 and positions [0, 5] the row below is rank - 2x >= 0, so returning to the depot
    // needs rank 2 or more. A customer whose last position is under m - 1 cannot close a route at
    // all, and one whose first position is already m - 1 or later needs no row.
    if (md > static_cast<double>(pi.hi) + 1) {
      d::fix(d::arc(f, i, n));
    } else if (md > static_cast<double>(pi.lo) + 1) {
      const PNode row = d::newRow(graph);
      d::addTerm(row, d::customerNode(f.ranks, i), 1);
      d::addTerm(row, d::arc(f, i, n), -(md - 1 - static_cast<double>(pi.lo)));
      row.intersectBounds({static_cast<double>(pi.lo), d::kInf});
    }
  }

  std::vector<PNode> seeds = d::countSumsOfTheFleet(problem);
  if (!problem.rootNode.isEmpty()) seeds.insert(seeds.begin(), problem.rootNode);
  return runRoutingRemovalPass(graph, seeds, problem);
}

// --- Capacity rows ---

std::vector<PNode> RoutingCapacityReformulator::run(const RoutingProblemData& problem,
                                                    const HomogeneousFormulation& f) {
  namespace d = routing_homogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  std::vector<PNode> seeds;
  for (const ItemSumDescriptor& sums : problem.itemSums) {
    seeds.insert(seeds.end(), sums.sumNodes.begin(), sums.sumNodes.end());
    const std::vector<CustomerVariable>& load = d::entryOf(f.capacityLoads, sums.arrayIndex).variables;
    const double bigQ = d::tableEntry(sums.upperBounds);
    const double bigP = d::tableEntry(sums.lowerBounds);
    const auto q = [&](std::uint32_t i) { return d::itemOf(sums.itemValues, i); };
    for (std::uint32_t i = 0; i < n; ++i) {
      const PNode li = d::customerNode(load, i);
      for (std::uint32_t j = 0; j < n; ++j) {
        if (j == i) continue;
        // Two customers whose demands together exceed the capacity cannot be neighbours. The test
        // is symmetric, so the reverse arc is excluded as well when the loops reach it.
        if (q(i) + q(j) > bigQ) {
          d::fix(d::arc(f, i, j));
          continue;
        }
        // For capacity 10 and demands 3 and 4 the row is load(i) - load(j) + 10 x(i, j) + 3 x(j,
        // i) <= 6. Going from i to j gives load(j) >= load(i) + 4, going from j to i gives load(i)
        // <= load(j) + 3, and with neither arc the ranges [3, 10] and [4, 10] already satisfy it.
        const PNode row = d::newRow(graph);
        d::addTerm(row, li, 1);
        d::addTerm(row, d::customerNode(load, j), -1);
        d::addTerm(row, d::arc(f, i, j), bigQ);
        d::addTerm(row, d::arc(f, j, i), bigQ - q(i) - q(j));
        row.intersectBounds({-d::kInf, bigQ - q(j)});
      }
      // This row and the next tighten the load through its neighbours: it covers i and its
      // predecessor, and it leaves room for the successor. The x(i, i) terms do no harm because
      // that arc is fixed to 0.
      const PNode fromPredecessor = d::newRow(graph);
      d::addTerm(fromPredecessor, li, 1);
      for (std::uint32_t c = 0; c < n; ++c) d::addTerm(fromPredecessor, d::arc(f, c, i), -q(c));
      fromPredecessor.intersectBounds({q(i), d::kInf});
      const PNode toSuccessor = d::newRow(graph);
      d::addTerm(toSuccessor, li, 1);
      for (std::uint32_t c = 0; c < n; ++c) d::addTerm(toSuccessor, d::arc(f, i, c), q(c));
      toSuccessor.intersectBounds({-d::kInf, bigQ});
      // The first customer of a route carries just its own demand: the row gives load(i) <= q(i)
      // when the depot arc is 1, and the variable's range gives the other side.
      const PNode start = d::newRow(graph);
      d::addTerm(start, li, 1);
      d::addTerm(start, d::arc(f, n, i), bigQ - q(i));
      start.intersectBounds({-d::kInf, bigQ});
      // A route that ends at i must have collected at least the lower bound; without that arc the
      // row falls back to load(i) >= q(i). If q(i) alone reaches the lower bound, the row would
      // say nothing new.
      if (bigP > q(i)) {
        const PNode least = d::newRow(graph);
        d::addTerm(least, li, 1);
        d::addTerm(least, d::arc(f, i, n), q(i) - bigP);
        least.intersectBounds({q(i), d::kInf});
      }
    }
    if (bigP > 0) {
      // An empty route would carry less than P: every truck leaves.
      const PNode starts = d::newNode(graph, kind::kSum, subvalue::kInt);
      for (std::uint32_t c = 0; c < n; ++c) starts.addOperand(d::arc(f, n, c));
      const auto k = static_cast<double>(problem.nbRoutes);
      starts.intersectBoundsTyped({k, k});
    }
  }
  return runRoutingRemovalPass(graph, seeds, problem);
}

std::vector<PNode> RoutingIncrementalCapacityReformulator::run(const RoutingProblemData& problem,
                                                               const HomogeneousFormulation& f) {
  namespace d = routing_homogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  std::vector<PNode> seeds;
  for (const IncrementalCapacityRecord& capacity : problem.incrementalCapacities) {
    seeds.insert(seeds.end(), capacity.constraintNodes.begin(), capacity.constraintNodes.end());
    const std::vector<CustomerVariable>& level = d::entryOf(f.incrementalLoads, capacity.demandsIndex).variables;
    const double lo = capacity.minLoad;
    const double hi = capacity.maxLoad;
    // Filled for all customers before the row loop, because the row of i and j needs the range of
    // j too.
    std::vector<double> least(n), most(n), delta(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      delta[i] = d::itemOf(capacity.deltas, i);
      // The level must stay within the limits both before and after the visit. For limits [0, 10]
      // a change of 3 leaves [3, 10] after it, and a change of -4 leaves [0, 6].
      least[i] = lo + delta[i] > lo ? lo + delta[i] : lo;
      most[i] = hi + delta[i] < hi ? hi + delta[i] : hi;
      d::customerNode(level, i).intersectBounds(d::range(least[i], most[i]));
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const PNode li = d::customerNode(level, i);
      for (std::uint32_t j = 0; j < n; ++j) {
        if (j == i) continue;
        // The arc is excluded when the range of i, shifted by j's change, misses the range of j:
        // its least value lies above j's most, or its most lies below j's least.
        if (least[i] + delta[j] > most[j] || least[j] > most[i] + delta[j]) {
          d::fix(d::arc(f, i, j));
          continue;
        }
        // With the arc from i to j at 1 the row gives level(j) >= level(i) + delta(j); with the
        // reverse arc at 1 it gives level(i) <= level(j) + delta(i). The reverse term is left out
        // when the ranges alone imply that limit.
        const PNode row = d::newRow(graph);
        d::addTerm(row, li, 1);
        d::addTerm(row, d::customerNode(level, j), -1);
        d::addTerm(row, d::arc(f, i, j), most[i] - least[j] + delta[j]);
        const double back = most[i] - least[j] - delta[i];
        if (back > 0) d::addTerm(row, d::arc(f, j, i), back);
        row.intersectBounds({-d::kInf, most[i] - least[j]});
      }
      // The two start rows together set the level after a first customer to delta(i), so a truck
      // leaves the depot at level 0. With the depot arc at 0 they fall back to the customer's own
      // range.
      const PNode startLow = d::newRow(graph);
      d::addTerm(startLow, li, 1);
      d::addTerm(startLow, d::arc(f, n, i), least[i] - delta[i]);
      startLow.intersectBounds({least[i], d::kInf});
      const PNode startHigh = d::newRow(graph);
      d::addTerm(startHigh, li, 1);
      d::addTerm(startHigh, d::arc(f, n, i), most[i] - delta[i]);
      startHigh.intersectBounds({-d::kInf, most[i]});
    }
  }
  return runRoutingRemovalPass(graph, seeds, problem);
}

// --- Distance and used-truck terms ---

std::vector<PNode> RoutingNbTrucksUsedReformulator::run(const RoutingProblemData& problem,
                                                        const HomogeneousFormulation& f) {
  namespace d = routing_homogeneous_detail;
  const PNode sum = problem.usedRouteSum;
  const std::vector<PNode>& terms = problem.usedRouteIndicators;
  // Without a recorded sum there is nothing to rewrite, and no node is handed back.
  if (sum.isEmpty()) return {};
  d::dropTerms(sum, terms);
  const std::uint32_t n = problem.nbItems;
  // A used truck leaves the depot exactly once, so the weighted arcs out of the depot add up to
  // what the used-route indicators gave.
  for (std::uint32_t c = 0; c < n; ++c) d::addTerm(sum, d::arc(f, n, c), problem.usedRouteCoef);
  return runRoutingRemovalPass(dag(), terms, problem);
}

std::vector<PNode> RoutingCustomerDistanceReformulator::run(const RoutingProblemData& problem,
                                                            const HomogeneousFormulation& f) {
  namespace d = routing_homogeneous_detail;
  const std::uint32_t n = problem.nbItems;
  std::vector<PNode> seeds;
  for (const ArcDistanceDescriptor& distance : problem.arcDistances) {
    const DoubleMatrix& matrix = d::tableEntry(distance.distances);
    // The terms are kept as seeds and then cut from the sum, so that this sum no longer reads them
    // when the removal pass counts their parents. Zero distances add no term.
    seeds.insert(seeds.end(), distance.terms.begin(), distance.terms.end());
    d::dropTerms(distance.sumNode, distance.terms);
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = 0; j < n; ++j) {
        if (i == j) continue;
        const double w = d::matrixEntry(matrix, i, j);
        if (w != 0) d::addTerm(distance.sumNode, d::arc(f, i, j), w);
      }
    }
  }
  return runRoutingRemovalPass(dag(), seeds, problem);
}

std::vector<PNode> RoutingDepotDistanceReformulator::run(const RoutingProblemData& problem,
                                                         const HomogeneousFormulation& f) {
  namespace d = routing_homogeneous_detail;
  const std::uint32_t n = problem.nbItems;
  std::vector<PNode> seeds;
  for (const DepotDistanceDescriptor& legs : problem.depotDistances) {
    const std::vector<double>& out = d::tableEntry(legs.fromDepot);
    const std::vector<double>& back = d::tableEntry(legs.toDepot);
    seeds.insert(seeds.end(), legs.terms.begin(), legs.terms.end());
    d::dropTerms(legs.sumNode, legs.terms);
    // Return legs are priced on x(c, n) and outbound legs on x(n, c), each from its own table, so
    // the two directions may differ.
    for (std::uint32_t c = 0; c < n; ++c) {
      const double w = d::itemOf(back, c);
      if (w != 0) d::addTerm(legs.sumNode, d::arc(f, c, n), w);
    }
    for (std::uint32_t c = 0; c < n; ++c) {
      const double w = d::itemOf(out, c);
      if (w != 0) d::addTerm(legs.sumNode, d::arc(f, n, c), w);
    }
  }
  return runRoutingRemovalPass(dag(), seeds, problem);
}

// --- Time windows ---

std::vector<PNode> RoutingTimeWindowReformulator::run(const RoutingProblemData& problem,
                                                      const HomogeneousFormulation& f) {
  std::vector<PNode> result;
  std::vector<PNode> seeds;
  for (const TimeWindowDescriptor& window : problem.timeWindows) {
    addRows(problem, f, window);
    if (window.hardDueTimes) {
      // With hard due times no lateness is left to price and the sum itself is given up. Otherwise
      // the node stays, keeps its other operands and receives the new lateness terms.
      result.push_back(window.sumNode);
    } else {
      // The buffer is a member shared by all windows; without the clear, the terms of the previous
      // window would be appended again.
      replacementTerms_.clear();
      buildReplacementTerms(problem, f, window);
      const PNode node = window.sumNode;
      convertToFloat(node, node.type());
      node.removeOperands(window.latenessTerms);
      node.removeOperands(window.returnTerms);
      appendOperands(node, replacementTerms_);
    }
    seeds.insert(seeds.end(), window.latenessTerms.begin(), window.latenessTerms.end());
    seeds.insert(seeds.end(), window.returnTerms.begin(), window.returnTerms.end());
  }
  seeds.insert(seeds.end(), result.begin(), result.end());
  // Only the sums given up above are exempt from the routing test; the lateness and return terms
  // are seeds but must pass it. The sums are already in the result, so the loop leaves them out.
  const PNodeRemovalSet listed(result.begin(), result.end());
  for (const PNode removed : runRoutingRemovalPass(dag(), seeds, problem, &listed)) {
    if (!listed.contains(removed)) result.push_back(removed);
  }
  return result;
}

void RoutingTimeWindowReformulator::addRows(const RoutingProblemData& problem, const HomogeneousFormulation& f,
                                            const TimeWindowDescriptor& w) {
  namespace d = routing_homogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  const TimeWindowVariables& times = d::entryOf(f.timeVariables, w.sumNode.index);
  const DoubleMatrix& t = d::tableEntry(w.travelTimes);
  const std::vector<double>* r = w.hasDepotDue ? &d::tableEntry(w.toDepotTimes) : nullptr;
  const std::vector<double>& from = d::tableEntry(w.fromDepotTimes);
  const auto a = [&](std::uint32_t i) { return d::itemOf(w.readyTimes, i); };
  const auto s = [&](std::uint32_t i) { return d::itemOf(w.serviceTimes, i); };
  const auto u = [&](std::uint32_t i) { return d::itemOf(w.latestStarts, i); };
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode si = d::customerNode(times.startTimes, i);
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const double tij = d::matrixEntry(t, i, j);
      // Even the earliest departure from i reaches j too late. Ready at 8 with service 1 and
      // travel 4 gives 13, which rules the arc out against a latest start of 12.
      if (a(i) + s(i) + tij > u(j)) {
        d::fix(d::arc(f, i, j));
        continue;
      }
      // If the latest departure from i still arrives by j's ready time, the order row could not
      // bind, because start(j) is at least that ready time.
      if (!(a(j) < u(i) + s(i) + tij)) continue;
      // With ready times 0 and 2, a latest start of 10 for i, services of 1 and travel of 3 both
      // ways, the row is start(i) - start(j) + 12 x(i, j) + 4 x(j, i) <= 8. Going from i to j then
      // gives start(j) >= start(i) + 4.
      const PNode row = d::newRow(graph);
      d::addTerm(row, si, 1);
      d::addTerm(row, d::customerNode(times.startTimes, j), -1);
      d::addTerm(row, d::arc(f, i, j), tij + s(i) + u(i) - a(j));
      // When j comes right before i, this caps start(i) at start(j) plus the larger of service and
      // travel from j and ready(i) - ready(j). Taking the looser of the two leaves i able to wait
      // for its ready time.
      const double back = std::min(a(j) - a(i), -d::matrixEntry(t, j, i) - s(j)) + u(i) - a(j);
      if (back > 0) d::addTerm(row, d::arc(f, j, i), back);
      row.intersectBounds({-d::kInf, u(i) - a(j)});
    }
    // A return that meets the depot due time even after the latest start needs no row. Otherwise,
    // once i is the last customer, the lateness is at least start plus service plus way back minus
    // the due time.
    if (w.hasDepotDue && w.depotDueTime < s(i) + u(i) + d::itemOf(*r, i)) {
      const PNode row = d::newRow(graph);
      d::addTerm(row, d::customerNode(times.returnLateness, i), -1);
      d::addTerm(row, si, 1);
      d::addTerm(row, d::arc(f, i, n), d::itemOf(*r, i) + s(i) + u(i) - w.depotDueTime);
      row.intersectBounds({-d::kInf, u(i)});
    }
    // Lifts the start of i by its predecessor: after m it is at least ready(m) + service(m) +
    // travel, where that exceeds ready(i). The degree rows let one arc enter i, so a single term
    // is active at a time.
    const PNode earliest = d::newRow(graph);
    d::addTerm(earliest, si, -1);
    for (std::uint32_t m = 0; m < n; ++m) {
      if (m == i) continue;
      d::addTerm(earliest, d::arc(f, m, i), std::max(0.0, a(m) - a(i) + d::matrixEntry(t, m, i) + s(m)));
    }
    d::addTerm(earliest, d::arc(f, n, i), std::max(0.0, w.startTime - a(i) + d::itemOf(from, i)));
    earliest.intersectBounds({-d::kInf, -a(i)});
  }
}

void RoutingTimeWindowReformulator::buildReplacementTerms(const RoutingProblemData& problem,
                                                          const HomogeneousFormulation& f, const TimeWindowDescriptor& w) {
  namespace d = routing_homogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  const TimeWindowVariables& times = d::entryOf(f.timeVariables, w.sumNode.index);
  if (w.hasLateness) {
    // The guard lasts to the end of this block, so the constant and the bounds refreshed from it
    // are computed in the same rounding mode.
    const RoundingModeGuard downward(RoundingModeGuard::kDownward);
    for (std::uint32_t i = 0; i < n; ++i) {
      const PNode end = d::newNode(graph, kind::kSum, subvalue::kFloat);
      end.addOperand(d::customerNode(times.startTimes, i));
      // `end` holds start + service - due, and `late` is the larger of that and 0. With service 5
      // and due time 40 the constant is -35, so a start at 38 is 3 late.
      graph.setValue(end.index, d::itemOf(w.serviceTimes, i) - d::itemOf(w.dueTimes, i));
      const PNode late = d::newNode(graph, kind::kMax, subvalue::kFloat);
      late.addOperand(end);
      graph.setValue(late.index, 0.0);
      replacementTerms_.push_back(late);
      // The maximum takes its bounds from `end`, so `end` is refreshed first, and both constants
      // must be set before either refresh.
      d::refreshBounds(end);
      d::refreshBounds(late);
    }
  }
  if (w.hasDepotDue) {
    // Return lateness is already a variable, pushed up by the rows of addRows, so it is appended
    // as it is.
    for (const CustomerVariable& late : times.returnLateness) replacementTerms_.push_back(late.node);
  }
}

// --- Pairs, precedences and positions ---

void RoutingPairReformulator::run(const RoutingProblemData& problem, const HomogeneousFormulation& f) {
  namespace d = routing_homogeneous_detail;
  for (const auto& [a, b] : problem.sameRoutePairs) {
    // The bounds [1, 1] make the equality a requirement. The labels it reads exist because
    // createRouteLabels runs whenever there are same-route pairs.
    const PNode same = d::newNode(dag(), kind::kDoubleEq, subvalue::kBool);
    same.addOperand(d::customerNode(f.routeLabels, a));
    same.addOperand(d::customerNode(f.routeLabels, b));
    same.intersectBounds({1, 1});
  }
}

std::vector<PNode> RoutingPrecedenceReformulator::run(const RoutingProblemData& problem,
                                                      const HomogeneousFormulation& f) {
  namespace d = routing_homogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  for (const auto& [a, b] : problem.precedencePairs) {
    const PNode row = d::newRow(graph);
    // One measure of order is enough: start times of the first window if there is one, else loads
    // of the first sum record, else ranks.
    if (!problem.timeWindows.empty()) {
      const TimeWindowDescriptor& window = problem.timeWindows.front();
      const TimeWindowVariables& times = d::entryOf(f.timeVariables, window.sumNode.index);
      d::addTerm(row, d::customerNode(times.startTimes, a), -1);
      d::addTerm(row, d::customerNode(times.startTimes, b), 1);
      row.intersectBounds({d::itemOf(window.serviceTimes, a), d::kInf});
    } else if (!problem.itemSums.empty()) {
      const ItemSumDescriptor& sums = problem.itemSums.front();
      const std::vector<CustomerVariable>& load = d::entryOf(f.capacityLoads, sums.arrayIndex).variables;
      d::addTerm(row, d::customerNode(load, a), -1);
      d::addTerm(row, d::customerNode(load, b), 1);
      // A later customer's load holds the earlier one's plus its own demand, so with a demand of 4
      // at b the row asks load(b) >= load(a) + 4.
      row.intersectBounds({d::itemOf(sums.itemValues, b), d::kInf});
    } else {
      d::addTerm(row, d::customerNode(f.ranks, a), -1);
      d::addTerm(row, d::customerNode(f.ranks, b), 1);
      row.intersectBounds({1, d::kInf});
    }
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    // With b still to come a cannot close a route, b cannot come right before a, and b cannot open
    // a route.
    d::fix(d::arc(f, ua, n));
    d::fix(d::arc(f, ub, ua));
    d::fix(d::arc(f, n, ub));
  }
  // Two pick-ups on board at once that overload the truck.
  for (const IncrementalCapacityRecord& capacity : problem.incrementalCapacities) {
    const double width = capacity.maxLoad - capacity.minLoad;
    for (const auto& [a1, b1] : problem.precedencePairs) {
      for (const auto& [a2, b2] : problem.precedencePairs) {
        if (a1 == a2 && b1 == b2) continue;
        // Limits [0, 10] and pick-ups of 6 and 5 give 11, more than the width of 10, so the two
        // are never on board together. Visiting b2 right after a1 or right after b1 would need
        // exactly that. The double loop meets the two pairs in both orders, which covers the
        // mirrored arcs.
        if (!(d::itemOf(capacity.deltas, a1) + d::itemOf(capacity.deltas, a2) <= width)) {
          d::fix(d::arc(f, static_cast<std::uint32_t>(a1), static_cast<std::uint32_t>(b2)));
          d::fix(d::arc(f, static_cast<std::uint32_t>(b1), static_cast<std::uint32_t>(b2)));
        }
      }
    }
  }
  return runRoutingRemovalPass(graph, problem.precedenceConstraints, problem);
}

std::vector<PNode> RoutingIndexOfOnFindReformulator::run(const RoutingProblemData& problem,
                                                         const HomogeneousFormulation& f,
                                                         const PNodeRemovalSet& nodesToRemove) {
  namespace d = routing_homogeneous_detail;
  std::vector<PNode> result;
  for (const PositionRecord& position : problem.positions) {
    if (nodesToRemove.contains(position.position)) continue;
    const PNode rank = d::customerNode(f.ranks, position.item);
    // Asked again, the node is already an integer decision: nothing changes.
    resetNodeContent(rank, kind::kInteger, subvalue::kInt, kResetDropOperands | kResetDropValue);
    (void)replaceNode(position.position, rank, kReplaceMerge);
    result.push_back(position.position);
  }
  if (result.empty()) return result;
  const std::vector<PNode> removed = runRoutingRemovalPass(dag(), result, problem);
  // The pass may list a position that is already in the result; the repeat vanishes when
  // markForRemoval inserts the nodes into the set.
  result.insert(result.end(), removed.begin(), removed.end());
  return result;
}

}  // namespace vorlan
