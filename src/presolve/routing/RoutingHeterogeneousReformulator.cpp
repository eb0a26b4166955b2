/*
 * Turns a routing problem whose trucks may have their own distances and times into explicit
 * variables and rows: a boolean x(i, j) per arc, a boolean y(c, t) per customer and truck, a rank
 * per customer, and further variables for time and load records. The main run creates these first,
 * because later steps look them up by index in the shared formulation and throw when one is
 * absent. Rows then tie them together, cost and lateness sums are rewritten in place, and leftover
 * list operators are translated to the new variables. In the arc table, index n (the customer
 * count) is the depot.
 */
#include "presolve/routing/RoutingHeterogeneousReformulator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PActionError.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/RoutingGraphOperations.h"
#include "presolve/linearization/ContainsReformulator.h"
#include "presolve/linearization/CountReformulator.h"
#include "presolve/linearization/FamilyContainsReformulator.h"
#include "presolve/linearization/FindReformulator.h"
#include "presolve/linearization/IndexOfReformulator.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {
namespace routing_heterogeneous_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Text for a failed key lookup. kMissingEntry serves for an index outside a vector, whatever that
// vector holds, so it can also appear for a truck or arc index.
constexpr const char* kMissingKey = "invalid map<K, T> key";
constexpr const char* kMissingEntry = "vector::_M_range_check: customer out of range";

// [lo, hi], or the empty interval [1, -1] when hi < lo (or either is NaN).
inline DoubleInterval range(double lo, double hi) {
  return lo <= hi ? DoubleInterval{lo, hi} : DoubleInterval::empty();
}

// Integer limits stand for infinity. Both the smallest value and its neighbour, the negated
// maximum, become -infinity, so a bound that was negated in integer form is still recognised as
// unbounded.
inline double toDouble(std::int64_t v) {
  if (v == std::numeric_limits<std::int64_t>::max()) return kInf;
  if (v <= -std::numeric_limits<std::int64_t>::max()) return -kInf;
  return static_cast<double>(v);
}

// Returns a reference into the map and throws PActionError on an absent key. Unlike operator[], it
// does not insert a default entry that would hide a missing variable or truck.
template <class Map, class Key>
auto& entryOf(Map& map, Key key) {
  const auto it = map.find(key);
  if (it == map.end()) throw PActionError(kMissingKey);
  return it->second;
}

// The index is a signed 64-bit value, so 32-bit indices of either sign widen without wrapping. The
// negative test has to come before the unsigned cast, which would turn -1 into a huge number.
template <class T>
const T& itemOf(const std::vector<T>& values, std::int64_t i) {
  if (i < 0 || static_cast<std::uint64_t>(i) >= values.size()) throw PActionError(kMissingEntry);
  return values[static_cast<std::size_t>(i)];
}

// A uniform table answers for any truck with its first entry, which must be stored under key 0;
// the requested truck is then ignored. Otherwise the truck key must be present. An empty uniform
// table throws like a missing key.
template <class T>
const T& truckEntry(const FleetData<T>& table, std::uint32_t truck) {
  if (table.uniform) {
    if (table.entries.empty() || table.entries.begin()->first != 0) throw PActionError(kMissingKey);
    return table.entries.begin()->second;
  }
  return entryOf(table.entries, truck);
}

// The records' own readers throw std::out_of_range.
template <class Read>
double guarded(Read read) {
  try {
    return read();
  } catch (const std::out_of_range& e) {
    throw PActionError(e.what());
  }
}

inline double matrixEntry(const DoubleMatrix& m, std::uint32_t i, std::uint32_t j) { return itemOf(itemOf(m, i), j); }

// Nodes made here are marked as not failable straight away, so callers need not repeat it. Bounds
// and the node's own value are left for the caller to set.
PNode newNode(PDag& dag, NodeKind type, SubValueType subValueType) {
  const PNode node = dag.addNode(type, subValueType);
  node.setFailable(false);
  return node;
}

PNode newRow(PDag& dag) { return newNode(dag, kind::kScalarSum, subvalue::kFloat); }

// Operands and coefficients are two parallel lists matched by position. Appending both here keeps
// them the same length; adding an operand alone would shift the coefficients of later terms.
void addTerm(PNode row, PNode operand, double coefficient) {
  row.addOperand(operand);
  row.addCoefficient(coefficient);
}

// Forces an arc to 0 instead of deleting it, so the arc table stays a full square and later steps
// can index it without testing for gaps.
void fix(PNode arc) { arc.intersectBounds({0, 0}); }

// Bounds from the operands, then into the domain when the node has one.
void refreshBounds(PNode node) {
  node.refreshFloatBounds();
  if (PDomain* domain = node.domain()) propagateDomainBounds(node, *domain);
}

// Row i is where the arc starts and column j where it ends. Either may be n, the depot; anything
// above n throws.
inline PNode arc(const HeterogeneousFormulation& f, std::uint32_t i, std::uint32_t j) {
  return itemOf(itemOf(f.arcs, i), j).node;
}

// The row is a customer and the column a truck position, not a truck key. The depot has no row, so
// passing c = n throws.
inline PNode assignment(const HeterogeneousFormulation& f, std::uint32_t c, std::uint32_t t) {
  return itemOf(itemOf(f.assignments, c), t).node;
}

inline PNode customerNode(const std::vector<CustomerVariable>& variables, std::int64_t i) {
  return itemOf(variables, i).node;
}

// The truck key of truck t.
inline std::uint32_t truckKey(const RoutingProblemData& problem, std::uint32_t t) {
  // Per-truck data tables are read with this key, while the assignment table is indexed by t
  // itself. With keys {3, 7}, truck position 1 reads table entry 7 but assignment column 1.
  return static_cast<std::uint32_t>(itemOf(problem.listExpressionIndices, t));
}

inline std::uint32_t nbTrucks(const RoutingProblemData& problem) {
  return static_cast<std::uint32_t>(problem.lists.size());
}

// Appends x(i, j) * (least + sum over t of (v_t - least) y(c, t)) to `sum`.
void addPricedArc(PDag& dag, PNode sum, PNode arcNode, const HeterogeneousFormulation& f, std::uint32_t c,
                  const std::vector<double>& perTruck) {
  // With per-truck values {5, 8, 5}, least is 5 and the price becomes 5 + 3 y(c, 1). Since the
  // customer is on exactly one truck, the price equals that truck's value: 8 on truck 1, otherwise
  // 5. Taking out the least value leaves no term for the cheapest trucks, and a plain x(i, j) * 5
  // when all trucks agree.
  double least = kInf;
  for (const double v : perTruck) {
    if (v < least) least = v;
  }
  // Without trucks the loop leaves least at infinity, which would become the constant of the
  // price; 0 keeps it finite.
  if (perTruck.empty()) least = 0;
  const PNode price = newRow(dag);
  dag.setValue(price.index, least);
  for (std::uint32_t t = 0; t < perTruck.size(); ++t) {
    const double excess = perTruck[t] - least;
    // A NaN excess, such as infinity minus infinity when all values are infinite, is kept as a
    // term and not taken for zero.
    if (excess != 0 || std::isnan(excess)) addTerm(price, assignment(f, c, t), excess);
  }
  const PNode product = newNode(dag, kind::kProduct, subvalue::kFloat);
  dag.setValue(product.index, 1.0);
  product.addOperand(arcNode);
  product.addOperand(price);
  addTerm(sum, product, 1);
}

// Rewrites the sum `node` into a float scalar_sum without `terms`.
void dropTerms(PNode node, std::span<const PNode> terms) {
  // The type is read before the operands go, because the conversion needs to know what kind of sum
  // the node was.
  const NodeKind former = node.type();
  node.removeOperands(terms);
  convertToFloatScalarSum(node, former);
}

// Builds a step for a single call and hands back its list of nodes to remove. The caller has to
// mark them; nothing is added to the removal set here.
template <class Step>
std::vector<PNode> runStep(Preprocessor& preprocessor, PDag& dag, const RoutingProblemData& problem,
                           const HeterogeneousFormulation& formulation) {
  Step step(preprocessor, dag);
  return step.run(problem, formulation);
}

}  // namespace routing_heterogeneous_detail

// --- Per-truck tables ---

const double& truckValue(const FleetData<double>& table, std::uint32_t truck) {
  // The result refers into the table and is not a copy. Steps below keep pointers to such results,
  // so the problem data must stay alive and unmodified while they run.
  return routing_heterogeneous_detail::truckEntry(table, truck);
}
const std::vector<double>& truckValue(const FleetData<std::vector<double>>& table, std::uint32_t truck) {
  return routing_heterogeneous_detail::truckEntry(table, truck);
}
const DoubleMatrix& truckValue(const FleetData<DoubleMatrix>& table, std::uint32_t truck) {
  return routing_heterogeneous_detail::truckEntry(table, truck);
}
// Together with largestOverTrucks this gives the spread between trucks that the time rows use to
// size their constants. A bad index surfaces as PActionError.
double leastOverTrucks(const FleetData<std::vector<double>>& table, std::uint32_t i) {
  return routing_heterogeneous_detail::guarded([&] { return minOverRouteClasses(table, i); });
}
double largestOverTrucks(const FleetData<std::vector<double>>& table, std::uint32_t i) {
  return routing_heterogeneous_detail::guarded([&] { return maxOverRouteClasses(table, i); });
}
double leastOverTrucks(const FleetData<DoubleMatrix>& table, std::uint32_t i, std::uint32_t j) {
  return routing_heterogeneous_detail::guarded([&] { return minOverRouteClasses(table, i, j); });
}
double largestOverTrucks(const FleetData<DoubleMatrix>& table, std::uint32_t i, std::uint32_t j) {
  return routing_heterogeneous_detail::guarded([&] { return maxOverRouteClasses(table, i, j); });
}

// --- RoutingHeterogeneousReformulator ---

RoutingHeterogeneousReformulator::RoutingHeterogeneousReformulator(Preprocessor& preprocessor, PDag& dag,
                                                                   const RoutingProblemData& problem,
                                                                   PNodeRemovalSet& nodesToRemove,
                                                                   double countUnionLimit)
    : Reformulator(preprocessor, dag),
      nbCustomers_(problem.nbItems),
      nodesToRemove_(nodesToRemove),
      countUnionLimit_(countUnionLimit) {
  // Both containers are keyed by the list's node index. The map gives the truck position used as
  // assignment column, and the set answers whether a collection belongs to this problem. A list
  // with no recorded position makes construction throw.
  for (const PNode list : problem.lists) {
    truckOfListNode_[list.index] = routing_heterogeneous_detail::entryOf(problem.listPositions, list.index);
    listNodes_.insert(list.index);
  }
}

// The order matters. Variables must exist before any row refers to them, and the formulation is
// reset first so that a repeated run does not append ranks to old ones. The root is marked before
// the sub-steps because the last of them receives the removal set and the sweeps skip marked
// nodes. The lists go last, once the operators that read them have been translated.
void RoutingHeterogeneousReformulator::run(LinearizationState& state, const RoutingProblemData& problem) {
  formulation_ = HeterogeneousFormulation{};
  createDecisions(state, problem);
  createRecordVariables(problem);
  state.routingRecord().recordStructureLists(problem.id, problem.lists);
  {
    RoutingHeterogeneousFamilyReformulator family(preprocessor(), dag());
    family.run(problem, formulation_);
  }
  if (!problem.rootNode.isEmpty()) nodesToRemove_.insert(problem.rootNode);
  runSubReformulators(problem);
  sweepCollections();
  if (!problem.rootNode.isEmpty() && problem.rootNode.operandCount() > 0) sweepUnused(problem.rootNode.operand(0));
  for (const PNode list : problem.lists) sweepUnused(list);
}

// Bounds are intersected with whatever the new node already allows. An empty interval is passed on
// as it is, so contradictory input shows up in the variable's bounds.
PNode RoutingHeterogeneousReformulator::newVariable(NodeKind type, SubValueType subValueType, DoubleInterval bounds) {
  const PNode variable = routing_heterogeneous_detail::newNode(dag(), type, subValueType);
  variable.intersectBounds(bounds);
  return variable;
}

void RoutingHeterogeneousReformulator::createDecisions(LinearizationState& state, const RoutingProblemData& problem) {
  namespace d = routing_heterogeneous_detail;
  const std::uint32_t n = problem.nbItems;
  const std::uint32_t k = d::nbTrucks(problem);
  const auto structure = static_cast<std::int32_t>(problem.id);
  // The table has n + 1 rows and columns, the last one for the depot. With 3 customers that is 16
  // arcs: x(3, 0) leaves the depot for customer 0 and x(0, 3) returns to it.
  formulation_.arcs.assign(std::size_t{n} + 1, {});
  for (std::uint32_t i = 0; i <= n; ++i) {
    auto& row = formulation_.arcs[i];
    row.reserve(std::size_t{n} + 1);
    for (std::uint32_t j = 0; j <= n; ++j) {
      const PNode x = newVariable(kind::kBoolean, subvalue::kBool, {0, 1});
      // Nothing may follow itself. This also fixes x(n, n), so an unused truck is not shown as a
      // depot loop but simply by the absence of a route.
      if (i == j) d::fix(x);
      row.push_back({i, j, x});
      (void)state.routingRecord().addArcVar(x, structure, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
    }
  }
  formulation_.assignments.assign(n, {});
  for (std::uint32_t c = 0; c < n; ++c) {
    auto& row = formulation_.assignments[c];
    row.reserve(k);
    for (std::uint32_t t = 0; t < k; ++t) {
      // The key is stored beside the variable and recorded with it, but the column stays t.
      // Lookups by truck must therefore go through the position.
      const std::int32_t key = d::itemOf(problem.listExpressionIndices, t);
      const PNode y = newVariable(kind::kBoolean, subvalue::kBool, {0, 1});
      row.push_back({key, c, y});
      (void)state.routingRecord().addAssignmentVar(y, structure, key, static_cast<std::int32_t>(c));
    }
  }
  for (std::uint32_t c = 0; c < n; ++c) {
    const Int64Interval positions = d::itemOf(problem.positionIntervals, c);
    // An empty position interval is passed on as an empty bound without reading its limits, and
    // unlimited ends become infinities.
    const DoubleInterval bounds =
        positions.isEmpty() ? DoubleInterval::empty() : d::range(d::toDouble(positions.lo), d::toDouble(positions.hi));
    formulation_.ranks.push_back({c, newVariable(kind::kFloat, subvalue::kFloat, bounds)});
  }
}

void RoutingHeterogeneousReformulator::createRecordVariables(const RoutingProblemData& problem) {
  namespace d = routing_heterogeneous_detail;
  const std::uint32_t n = problem.nbItems;
  for (const TimeWindowDescriptor& window : problem.timeWindows) {
    TimeWindowVariables times;
    times.index = window.sumNode.index;
    // Entry n of the latest starts belongs to the depot and gives the latest return. With a latest
    // return of 120 and a due time of 100, lateness can reach 20. A negative difference is raised
    // to 0 below, so the variable's interval is not reversed. Without a depot due time, entry n is
    // not read.
    const double lateReturn = window.hasDepotDue ? d::itemOf(window.latestStarts, n) - window.depotDueTime : 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const DoubleInterval starts = d::range(d::itemOf(window.readyTimes, i), d::itemOf(window.latestStarts, i));
      times.startTimes.push_back({i, newVariable(kind::kFloat, subvalue::kFloat, starts)});
      if (window.hasDepotDue) {
        times.returnLateness.push_back({i, newVariable(kind::kFloat, subvalue::kFloat, {0, std::max(0.0, lateReturn)})});
      }
    }
    // Stored under the index of the sum node, which is the key the time window step uses to find
    // it again. Customers were added in index order, so position i in both vectors is customer i.
    formulation_.timeVariables[window.sumNode.index] = std::move(times);
  }
  // The variables start without bounds; limits have to come from rows. They are stored by
  // demandsIndex, so a later record with the same index replaces the earlier one.
  for (const IncrementalCapacityRecord& capacity : problem.incrementalCapacities) {
    RecordVariables levels{capacity.demandsIndex, {}};
    for (std::uint32_t i = 0; i < n; ++i) {
      levels.variables.push_back({i, newVariable(kind::kFloat, subvalue::kFloat, {-d::kInf, d::kInf})});
    }
    formulation_.incrementalLoads[capacity.demandsIndex] = std::move(levels);
  }
}

void RoutingHeterogeneousReformulator::runSubReformulators(const RoutingProblemData& problem) {
  namespace d = routing_heterogeneous_detail;
  Preprocessor& owner = preprocessor();
  PDag& graph = dag();
  const HeterogeneousFormulation& f = formulation_;
  // Steps run only when the problem holds their kind of record, and the nodes they return are
  // marked at once. Later steps and sweeps thus see the removal set as it stands after the earlier
  // ones.
  if (!problem.itemSums.empty()) markForRemoval(d::runStep<RoutingHeterogeneousCapacityReformulator>(owner, graph, problem, f));
  if (!problem.incrementalCapacities.empty()) {
    markForRemoval(d::runStep<RoutingHeterogeneousIncrementalCapacityReformulator>(owner, graph, problem, f));
  }
  if (problem.hasUsedRouteTerm) {
    markForRemoval(d::runStep<RoutingHeterogeneousNbTrucksUsedReformulator>(owner, graph, problem, f));
  }
  if (!problem.arcDistances.empty()) {
    markForRemoval(d::runStep<RoutingHeterogeneousCustomerDistanceReformulator>(owner, graph, problem, f));
  }
  if (!problem.depotDistances.empty()) {
    markForRemoval(d::runStep<RoutingHeterogeneousDepotDistanceReformulator>(owner, graph, problem, f));
  }
  if (!problem.timeWindows.empty()) {
    markForRemoval(d::runStep<RoutingHeterogeneousTimeWindowReformulator>(owner, graph, problem, f));
  }
  // This step runs for any problem, after the others, and is given the removal set itself besides
  // returning nodes to mark.
  RoutingIndexOfOnFindReformulator positions(owner, graph);
  markForRemoval(positions.run(problem, f, nodesToRemove_));
}

// Each sweep visits the nodes that exist at its start, in index order;
// what a sweep creates is left to the next ones.
void RoutingHeterogeneousReformulator::sweepCollections() {
  PDag& graph = dag();
  const auto eachNode = [&](NodeKind type, const auto& visit) {
    // The count is taken once per sweep, so nodes appended by a visit do not extend the loop.
    // Nodes are addressed by index, and the handle is rebuilt for each one.
    const std::uint32_t count = graph.nodeCount();
    for (std::uint32_t v = 0; v < count; ++v) {
      const PNode node{&graph, v};
      // Membership is tested at each visit, so a node marked earlier in the same sweep is skipped
      // as well.
      if (node.type() != type || nodesToRemove_.contains(node)) continue;
      visit(node);
    }
  };
  eachNode(kind::kFind, [&](PNode node) {
    FindReformulator step(preprocessor(), graph);
    step.run(node);
  });
  eachNode(kind::kFamilyContains, [&](PNode node) {
    FamilyContainsReformulator step(preprocessor(), graph);
    step.run(node);
  });
  eachNode(kind::kCount, [&](PNode node) {
    CountReformulator step(preprocessor(), graph, countUnionLimit_);
    // This object is passed as the source of the replacement variables, so the step can work on
    // the problem's lists without knowing the formulation's layout. The same holds for the
    // contains and indexOf sweeps.
    markForRemoval(step.linearize(node, static_cast<ContainsReformulation&>(*this)));
  });
  eachNode(kind::kContains, [&](PNode node) {
    ContainsReformulator step(preprocessor(), graph);
    markForRemoval(step.linearize(node, static_cast<ContainsReformulation&>(*this)));
  });
  eachNode(kind::kIndexOf, [&](PNode node) {
    // An indexOf node is rewritten only if it searches one of this problem's lists for a constant
    // boolean or integer. With a variable element there is no single y(c, t) and rank to link to,
    // so the node is left alone.
    if (node.operandCount() < 2) return;
    const PNode collection = node.operand(0);
    const PNode searched = node.operand(1);
    if (!isReformulated(static_cast<std::int32_t>(collection.index))) return;
    if (collection.type() != kind::kList && collection.type() != kind::kSet) return;
    if (searched.type() != kind::kConstant) return;
    if (searched.subValueType() != subvalue::kBool && searched.subValueType() != subvalue::kInt) return;
    IndexOfReformulator step(preprocessor(), graph);
    markForRemoval(step.run(node, static_cast<IndexOfReformulation&>(*this)));
  });
}

// The node goes with every parent nothing else holds.
void RoutingHeterogeneousReformulator::sweepUnused(PNode node) {
  if (nodesToRemove_.contains(node)) return;
  // parents() rebuilds the stale parent lists first.
  for (const PNode parent : node.parents()) {
    // Parents with restriction or keep marks are still needed elsewhere and stay out of the set.
    // Only direct parents are looked at; their own parents are not followed.
    if (nodesToRemove_.contains(parent) || parent.restrictionMarks() != 0 || parent.keepMarks() != 0) continue;
    nodesToRemove_.insert(parent);
  }
  nodesToRemove_.insert(node);
}

void RoutingHeterogeneousReformulator::markForRemoval(const std::vector<PNode>& nodes) {
  nodesToRemove_.insert(nodes.begin(), nodes.end());
}

std::uint32_t RoutingHeterogeneousReformulator::truckOf(std::int32_t list) const {
  // Tested before the cast, which would turn a negative index into a large key. An unknown list
  // throws as well, so callers should ask isReformulated first.
  if (list < 0) throw PActionError(routing_heterogeneous_detail::kMissingKey);
  return routing_heterogeneous_detail::entryOf(truckOfListNode_, static_cast<std::uint32_t>(list));
}

// Any customer may be on any truck, so the answer is the customer count whichever collection is
// asked about.
std::uint32_t RoutingHeterogeneousReformulator::nbElements(std::int32_t) const { return nbCustomers_; }

bool RoutingHeterogeneousReformulator::isReformulated(std::int32_t collection) const {
  return collection >= 0 && listNodes_.contains(static_cast<std::uint32_t>(collection));
}

// Returns the existing y(c, t) and creates nothing, so repeated requests for the same pair share
// one variable. An element outside the customers throws.
PNode RoutingHeterogeneousReformulator::containsLiteral(std::int32_t collection, std::uint32_t element) {
  return routing_heterogeneous_detail::assignment(formulation_, element, truckOf(collection));
}

PNode RoutingHeterogeneousReformulator::indexOfNode(std::int32_t list, std::int32_t element) {
  namespace d = routing_heterogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t t = truckOf(list);
  // A negative element would wrap in the cast below, so it is refused here; one beyond the last
  // customer is refused by the assignment lookup. Each successful call creates a new integer and
  // three rows, as results are not cached.
  if (element < 0) throw PActionError(d::kMissingEntry);
  const auto c = static_cast<std::uint32_t>(element);
  const PNode y = d::assignment(formulation_, c, t);
  const PNode rank = d::customerNode(formulation_.ranks, c);
  const auto n = static_cast<double>(nbCustomers_);
  const PNode r = d::newNode(graph, kind::kInteger, subvalue::kInt);
  // The subtraction is done in 64 bits, so a count of 0 would give -1 and not wrap around.
  const std::int64_t last = static_cast<std::int64_t>(nbCustomers_) - 1;
  r.intersectBoundsTyped({-1, static_cast<double>(std::max<std::int64_t>(-1, last))});
  // -1 off the truck.
  const PNode off = d::newRow(graph);
  d::addTerm(off, r, 1);
  d::addTerm(off, y, -n);
  off.intersectBounds({-d::kInf, -1});
  // Never above the rank.
  const PNode below = d::newRow(graph);
  d::addTerm(below, r, 1);
  d::addTerm(below, rank, -1);
  below.intersectBounds({-d::kInf, 0});
  // The rank on the truck.
  const PNode on = d::newRow(graph);
  d::addTerm(on, r, 1);
  d::addTerm(on, rank, -1);
  d::addTerm(on, y, -n);
  on.intersectBounds({-n, d::kInf});
  return r;
}

// --- Route rows ---

void RoutingHeterogeneousFamilyReformulator::run(const RoutingProblemData& problem,
                                                 const HeterogeneousFormulation& f) {
  namespace d = routing_heterogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  const std::uint32_t k = d::nbTrucks(problem);

  // One successor and one predecessor per customer.
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode out = d::newNode(graph, kind::kSum, subvalue::kInt);
    const PNode in = d::newNode(graph, kind::kSum, subvalue::kInt);
    in.intersectBoundsTyped({1, 1});
    out.intersectBoundsTyped({1, 1});
    // The loop includes the depot, so a route's first and last customers meet the rule through
    // x(n, i) and x(i, n). The self arc is included too but is fixed at 0. The depot gets no such
    // sum, as several routes may use it.
    for (std::uint32_t j = 0; j <= n; ++j) {
      out.addOperand(d::arc(f, i, j));
      in.addOperand(d::arc(f, j, i));
    }
  }

  // At most k routes back to the depot, as many as leave it.
  const PNode used = d::newNode(graph, kind::kSum, subvalue::kInt);
  const PNode balance = d::newNode(graph, kind::kScalarSum, subvalue::kInt);
  used.intersectBoundsTyped({0, static_cast<double>(k)});
  for (std::uint32_t c = 0; c < n; ++c) {
    used.addOperand(d::arc(f, c, n));
    d::addTerm(balance, d::arc(f, c, n), 1);
    d::addTerm(balance, d::arc(f, n, c), -1);
  }
  balance.intersectBoundsTyped({0, 0});

  // Ranks: one more along each arc, 0 at a route's start.
  for (std::uint32_t i = 0; i < n; ++i) {
    const Int64Interval pi = d::itemOf(problem.positionIntervals, i);
    const PNode ri = d::customerNode(f.ranks, i);
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const Int64Interval pj = d::itemOf(problem.positionIntervals, j);
      // The row built below is r_i - r_j + (M + 1) x(i, j) + (M - 1) x(j, i) <= M. With both
      // intervals [0, 4], M is 4. Using x(i, j) gives r_i - r_j <= -1, so j ranks at least one
      // later. Using x(j, i) gives r_i - r_j <= 1, which together with the row of the swapped pair
      // makes the step exactly one. With neither arc, 4 is the widest possible gap and nothing is
      // cut off.
      const std::int64_t bigM = pi.hi - pj.lo;
      // True when some rank of i plus one lies in j's interval. For i in [3, 4] and j in [0, 2]
      // the successor ranks are 4 to 5, so the arc is fixed at 0.
      const bool canPrecede = pi.hi + 1 >= pj.lo && pi.lo + 1 <= pj.hi;
      if (!canPrecede) {
        d::fix(d::arc(f, i, j));
        // If j cannot directly precede i either, the pair needs no row. In the example 2 + 1 < 3
        // is false, so j may precede i and the row is still written.
        if (pj.hi + 1 < pi.lo) continue;
      }
      const PNode row = d::newRow(graph);
      d::addTerm(row, d::customerNode(f.ranks, j), -1);
      d::addTerm(row, ri, 1);
      d::addTerm(row, d::arc(f, i, j), static_cast<double>(bigM + 1));
      // For M <= 1 the bound M already implies r_i - r_j <= 1. A negative coefficient would loosen
      // the row, so the term is left out.
      if (bigM - 1 > 0) d::addTerm(row, d::arc(f, j, i), static_cast<double>(bigM - 1));
      row.intersectBounds({-d::kInf, static_cast<double>(bigM)});
    }
    // A customer whose lowest rank is at least 1 cannot open a route, so its arc from the depot is
    // fixed at 0. Otherwise the row gives r_i <= 0 when the arc is used, and r_i <= hi, its own
    // bound, when it is not.
    if (pi.lo < 1) {
      const PNode start = d::newRow(graph);
      d::addTerm(start, ri, 1);
      d::addTerm(start, d::arc(f, n, i), static_cast<double>(pi.hi));
      start.intersectBounds({-d::kInf, static_cast<double>(pi.hi)});
    } else {
      d::fix(d::arc(f, n, i));
    }
  }

  // Each customer on exactly one truck.
  for (std::uint32_t c = 0; c < n; ++c) {
    // Many rows below rely on this sum being exactly 1: a weighted sum of y(c, t) over the trucks
    // then picks out the value of the customer's own truck.
    const PNode one = d::newNode(graph, kind::kSum, subvalue::kInt);
    for (std::uint32_t t = 0; t < k; ++t) one.addOperand(d::assignment(f, c, t));
    one.intersectBoundsTyped({1, 1});
  }

  // Neighbours share their truck.
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      for (std::uint32_t t = 0; t < k; ++t) {
        // When either arc between i and j is used, the row gives y(i, t) <= y(j, t), and the row
        // of the swapped pair gives the reverse, so the two are equal for each truck. When neither
        // is used it holds by itself. It also forbids using both arcs at once, since equal
        // assignments leave x(i, j) + x(j, i) <= 1.
        const PNode row = d::newRow(graph);
        d::addTerm(row, d::assignment(f, i, t), 1);
        d::addTerm(row, d::assignment(f, j, t), -1);
        d::addTerm(row, d::arc(f, i, j), 1);
        d::addTerm(row, d::arc(f, j, i), 1);
        row.intersectBounds({-d::kInf, 1});
      }
    }
  }

  // A truck opens at most one route.
  for (std::uint32_t t = 0; t < k; ++t) {
    const PNode row = d::newRow(graph);
    for (std::uint32_t c = 0; c < n; ++c) {
      // An arc from the depot does not say which truck takes it, so the product with y(c, t) does.
      // If customers 2 and 5 both opened a route on truck 0, the sum would be 2 and break the
      // limit of 1.
      const PNode both = d::newNode(graph, kind::kProduct, subvalue::kFloat);
      graph.setValue(both.index, 1.0);
      both.addOperand(d::assignment(f, c, t));
      both.addOperand(d::arc(f, n, c));
      d::addTerm(row, both, 1);
    }
    row.intersectBounds({-d::kInf, 1});
  }
}

// --- Capacities and used trucks ---

std::vector<PNode> RoutingHeterogeneousCapacityReformulator::run(const RoutingProblemData& problem,
                                                                 const HeterogeneousFormulation& f) {
  namespace d = routing_heterogeneous_detail;
  const std::uint32_t n = problem.nbItems;
  std::map<std::int32_t, std::uint32_t> truckOfKey;
  // Loads name their truck by the list's model index, so this map leads from that key back to the
  // assignment column.
  for (std::uint32_t t = 0; t < problem.listExpressionIndices.size(); ++t) truckOfKey[problem.listExpressionIndices[t]] = t;
  std::vector<PNode> seeds;
  for (const ItemSumDescriptor& sums : problem.itemSums) {
    for (const PNode load : sums.sumNodes) {
      // Both operands must be read before the load is reset below, which replaces them. The second
      // is kept as a seed for the removal pass; the first tells which truck the load belongs to.
      if (load.operandCount() >= 2) seeds.push_back(load.operand(1));
      const std::int32_t key = load.operandCount() >= 1 ? static_cast<std::int32_t>(load.operand(0).modelIndex()) : -1;
      const std::uint32_t t = d::entryOf(truckOfKey, key);
      // Demands are copied before the node is reset, so a missing demand throws while this load
      // still has its old operands.
      std::vector<double> demands(n);
      for (std::uint32_t c = 0; c < n; ++c) demands[c] = d::itemOf(sums.itemValues, c);
      // The load keeps its bounds and the marks that make them a
      // constraint.
      resetNodeWith(load, kind::kScalarSum, subvalue::kFloat, [&] {
        for (std::uint32_t c = 0; c < n; ++c) d::addTerm(load, d::assignment(f, c, t), demands[c]);
      });
      // The operands are new, so bounds are recomputed once all the terms are in place.
      d::refreshBounds(load);
    }
  }
  return runRoutingRemovalPass(dag(), seeds, problem);
}

// No truck-specific rows are added here: the shared step does the work on the same graph and
// formulation, and its removal list is returned unchanged. The step for used trucks below does the
// same.
std::vector<PNode> RoutingHeterogeneousIncrementalCapacityReformulator::run(const RoutingProblemData& problem,
                                                                            const HeterogeneousFormulation& f) {
  RoutingIncrementalCapacityReformulator shared(preprocessor(), dag());
  return shared.run(problem, f);
}

std::vector<PNode> RoutingHeterogeneousNbTrucksUsedReformulator::run(const RoutingProblemData& problem,
                                                                     const HeterogeneousFormulation& f) {
  RoutingNbTrucksUsedReformulator shared(preprocessor(), dag());
  return shared.run(problem, f);
}

// --- Distances ---

std::vector<PNode> RoutingHeterogeneousCustomerDistanceReformulator::run(const RoutingProblemData& problem,
                                                                         const HeterogeneousFormulation& f) {
  namespace d = routing_heterogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  const std::uint32_t k = d::nbTrucks(problem);
  std::vector<PNode> seeds;
  for (const ArcDistanceDescriptor& distance : problem.arcDistances) {
    // The old terms are saved as seeds, then detached from the sum. The sum node itself survives,
    // so whatever refers to it now sees the new arc terms.
    seeds.insert(seeds.end(), distance.terms.begin(), distance.terms.end());
    d::dropTerms(distance.sumNode, distance.terms);
    std::vector<const DoubleMatrix*> matrices;
    // Looking up the matrices once per truck avoids a key search for each arc. Position t matches
    // assignment column t, which addPricedArc relies on.
    for (std::uint32_t t = 0; t < k; ++t) matrices.push_back(&truckValue(distance.distances, d::truckKey(problem, t)));
    std::vector<double> perTruck(k);
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = 0; j < n; ++j) {
        if (i == j) continue;
        for (std::uint32_t t = 0; t < k; ++t) perTruck[t] = d::matrixEntry(*matrices[t], i, j);
        // The price follows the truck of customer i. The truck of j would do equally well, because
        // the family rows give both ends of a used arc the same truck. Arcs touching the depot are
        // handled by the depot step.
        d::addPricedArc(graph, distance.sumNode, d::arc(f, i, j), f, i, perTruck);
      }
    }
  }
  return runRoutingRemovalPass(graph, seeds, problem);
}

std::vector<PNode> RoutingHeterogeneousDepotDistanceReformulator::run(const RoutingProblemData& problem,
                                                                      const HeterogeneousFormulation& f) {
  namespace d = routing_heterogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  const std::uint32_t k = d::nbTrucks(problem);
  std::vector<PNode> seeds;
  for (const DepotDistanceDescriptor& legs : problem.depotDistances) {
    seeds.insert(seeds.end(), legs.terms.begin(), legs.terms.end());
    d::dropTerms(legs.sumNode, legs.terms);
    std::vector<const std::vector<double>*> out, back;
    for (std::uint32_t t = 0; t < k; ++t) {
      // Both directions are stored by truck position, as the tables may differ on the way out and
      // the way back.
      back.push_back(&truckValue(legs.toDepot, d::truckKey(problem, t)));
      out.push_back(&truckValue(legs.fromDepot, d::truckKey(problem, t)));
    }
    std::vector<double> perTruck(k);
    for (std::uint32_t c = 0; c < n; ++c) {
      for (std::uint32_t t = 0; t < k; ++t) perTruck[t] = d::itemOf(*back[t], c);
      // For both depot directions the assignment row is that of the customer, since the depot has
      // none. This loop prices the return x(c, n), the next one the departure x(n, c).
      d::addPricedArc(graph, legs.sumNode, d::arc(f, c, n), f, c, perTruck);
    }
    for (std::uint32_t c = 0; c < n; ++c) {
      for (std::uint32_t t = 0; t < k; ++t) perTruck[t] = d::itemOf(*out[t], c);
      d::addPricedArc(graph, legs.sumNode, d::arc(f, n, c), f, c, perTruck);
    }
  }
  return runRoutingRemovalPass(graph, seeds, problem);
}

// --- Time windows ---

std::vector<PNode> RoutingHeterogeneousTimeWindowReformulator::run(const RoutingProblemData& problem,
                                                                   const HeterogeneousFormulation& f) {
  std::vector<PNode> result;
  std::vector<PNode> seeds;
  for (const TimeWindowDescriptor& window : problem.timeWindows) {
    // Timing rows are added whether due times are hard or not. With hard due times the sum node
    // itself is listed for removal; otherwise it is kept and its lateness terms are exchanged for
    // new ones.
    addRows(problem, f, window);
    if (window.hardDueTimes) {
      result.push_back(window.sumNode);
    } else {
      // The member vector is reused from window to window. Without clearing it, the terms of an
      // earlier window would be appended to this sum as well.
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
  // The sum nodes already in the result are given to the removal pass and then filtered from its
  // answer, so they are not listed twice.
  const PNodeRemovalSet listed(result.begin(), result.end());
  for (const PNode removed : runRoutingRemovalPass(dag(), seeds, problem, &listed)) {
    if (!listed.contains(removed)) result.push_back(removed);
  }
  return result;
}

void RoutingHeterogeneousTimeWindowReformulator::addRows(const RoutingProblemData& problem,
                                                         const HeterogeneousFormulation& f,
                                                         const TimeWindowDescriptor& w) {
  namespace d = routing_heterogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  const std::uint32_t k = d::nbTrucks(problem);
  const TimeWindowVariables& times = d::entryOf(f.timeVariables, w.sumNode.index);
  std::vector<const DoubleMatrix*> travel;
  std::vector<const std::vector<double>*> from, back;
  for (std::uint32_t t = 0; t < k; ++t) {
    travel.push_back(&truckValue(w.travelTimes, d::truckKey(problem, t)));
    from.push_back(&truckValue(w.fromDepotTimes, d::truckKey(problem, t)));
    // The return table is read only when there is a depot due time, so the vector stays empty
    // otherwise. The loop that uses it below sits under the same condition.
    if (w.hasDepotDue) back.push_back(&truckValue(w.toDepotTimes, d::truckKey(problem, t)));
  }
  const auto a = [&](std::uint32_t i) { return d::itemOf(w.readyTimes, i); };
  const auto s = [&](std::uint32_t i) { return d::itemOf(w.serviceTimes, i); };
  const auto u = [&](std::uint32_t i) { return d::itemOf(w.latestStarts, i); };
  const double h0 = w.startTime;
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode si = d::customerNode(times.startTimes, i);
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const double least = leastOverTrucks(w.travelTimes, i, j);
      const double most = largestOverTrucks(w.travelTimes, i, j);
      // Even the fastest truck, leaving i as early as possible, would reach j after its latest
      // start. The arc is fixed at 0 and needs no row.
      if (a(i) + s(i) + least > u(j)) {
        d::fix(d::arc(f, i, j));
        continue;
      }
      // Even the slowest truck, leaving i as late as possible, arrives by the time j is ready. The
      // bounds on the start of j then suffice.
      if (!(a(j) < u(i) + s(i) + most)) continue;
      const PNode row = d::newRow(graph);
      d::addTerm(row, si, 1);
      d::addTerm(row, d::customerNode(times.startTimes, j), -1);
      // Take a(i) = 0, u(i) = 10, s(i) = 2, a(j) = 5 and travel times 4 and 7. The coefficient is
      // 7 + 2 + 10 - 5 = 14 and the limit is 7 - 4 + 10 - 5 = 8. On the slower truck the
      // assignment term adds 3, so the used arc gives start j >= start i + 9, which is service
      // plus travel. On the faster one it gives start i + 6. With the arc unused, the start bounds
      // already satisfy the row.
      d::addTerm(row, d::arc(f, i, j), most + s(i) + u(i) - a(j));
      // If the opposite arc is used, this limits how long i may wait: its start exceeds that of j
      // by at most the larger of service plus slowest travel and a(i) - a(j), plus slack for a
      // faster truck. Starting as early as possible meets this. Inside this loop the name hides
      // the vector of return times.
      const double back = std::min(-largestOverTrucks(w.travelTimes, j, i) - s(j), a(j) - a(i)) + u(i) - a(j);
      if (back > 0) d::addTerm(row, d::arc(f, j, i), back);
      for (std::uint32_t t = 0; t < k; ++t) {
        d::addTerm(row, d::assignment(f, i, t), d::matrixEntry(*travel[t], i, j) - least);
      }
      row.intersectBounds({-d::kInf, most - least + u(i) - a(j)});
    }
    const double fromLeast = leastOverTrucks(w.fromDepotTimes, i);
    const double fromMost = largestOverTrucks(w.fromDepotTimes, i);
    // Needed only if the slowest truck could arrive after the ready time. With a(i) = 3, a start
    // of 0 and depot times 5 and 8, the used arc gives start >= 5 on the first truck and start >=
    // 8 on the second.
    if (a(i) < fromMost + h0) {
      const PNode row = d::newRow(graph);
      d::addTerm(row, si, -1);
      d::addTerm(row, d::arc(f, n, i), fromMost + h0 - a(i));
      for (std::uint32_t t = 0; t < k; ++t) d::addTerm(row, d::assignment(f, i, t), d::itemOf(*from[t], i) - fromLeast);
      row.intersectBounds({-d::kInf, fromMost - fromLeast - a(i)});
    }
    if (w.hasDepotDue) {
      const double backLeast = leastOverTrucks(w.toDepotTimes, i);
      const double backMost = largestOverTrucks(w.toDepotTimes, i);
      // Skipped when even the latest start on the slowest truck returns on time. Otherwise the
      // used arc gives lateness >= start + service + return time - due time, with the return time
      // of the customer's own truck. When the arc is unused, the row holds for any start up to
      // u(i).
      if (w.depotDueTime < backMost + s(i) + u(i)) {
        const PNode row = d::newRow(graph);
        d::addTerm(row, d::customerNode(times.returnLateness, i), -1);
        d::addTerm(row, si, 1);
        d::addTerm(row, d::arc(f, i, n), u(i) + s(i) + backMost - w.depotDueTime);
        for (std::uint32_t t = 0; t < k; ++t) {
          d::addTerm(row, d::assignment(f, i, t), d::itemOf(*back[t], i) - backLeast);
        }
        row.intersectBounds({-d::kInf, backMost - backLeast + u(i)});
      }
    }
    // This row lifts the start above a(i) by what the chosen predecessor requires, using the
    // fastest travel time so that it holds for any truck. With a(i) = 5, a(m) = 4, service 2 and
    // travel 3, the lift is 4 and the start is at least 9. A customer has a single predecessor, so
    // lifts do not add up; negative ones are cut to 0.
    const PNode earliest = d::newRow(graph);
    d::addTerm(earliest, si, -1);
    for (std::uint32_t m = 0; m < n; ++m) {
      if (m == i) continue;
      d::addTerm(earliest, d::arc(f, m, i), std::max(0.0, a(m) - a(i) + leastOverTrucks(w.travelTimes, m, i) + s(m)));
    }
    d::addTerm(earliest, d::arc(f, n, i), std::max(0.0, h0 - a(i) + fromLeast));
    earliest.intersectBounds({-d::kInf, -a(i)});
  }
}

void RoutingHeterogeneousTimeWindowReformulator::buildReplacementTerms(const RoutingProblemData& problem,
                                                                       const HeterogeneousFormulation& f,
                                                                       const TimeWindowDescriptor& w) {
  namespace d = routing_heterogeneous_detail;
  PDag& graph = dag();
  const std::uint32_t n = problem.nbItems;
  const TimeWindowVariables& times = d::entryOf(f.timeVariables, w.sumNode.index);
  if (w.hasLateness) {
    // Stays in force to the end of this block, covering both the service minus due constant and
    // the bounds refreshed in the loop.
    const RoundingModeGuard downward(RoundingModeGuard::kDownward);
    for (std::uint32_t i = 0; i < n; ++i) {
      const PNode end = d::newNode(graph, kind::kSum, subvalue::kFloat);
      end.addOperand(d::customerNode(times.startTimes, i));
      // The constant folds service and due time into one number. With service 2 and due time 10 it
      // is -8: a start of 11 gives 3 units of lateness, while a start of 6 gives -2, which the
      // maximum with 0 below turns into 0.
      graph.setValue(end.index, d::itemOf(w.serviceTimes, i) - d::itemOf(w.dueTimes, i));
      const PNode late = d::newNode(graph, kind::kMax, subvalue::kFloat);
      late.addOperand(end);
      graph.setValue(late.index, 0.0);
      replacementTerms_.push_back(late);
      // The order matters: the bounds of the maximum are derived from those of its operand, so the
      // operand is refreshed first.
      d::refreshBounds(end);
      d::refreshBounds(late);
    }
  }
  if (w.hasDepotDue) {
    // The return lateness variables serve directly as terms. Their lower bound of 0 and the rows
    // from addRows already play the part of the maximum.
    for (const CustomerVariable& late : times.returnLateness) replacementTerms_.push_back(late.node);
  }
}

}  // namespace vorlan
