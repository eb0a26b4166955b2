/*
 * Converts solver vectors into model decisions and back. On the way out, presolved values are
 * written first, the remaining decisions are decoded from the vector in model order, and the model
 * evaluates the result; the caller gets a CheckedDecode that withholds rejected decisions. On the
 * way in, a solution passes a few cheap refusals, is spread over the variable nodes, and replaces
 * the held vector after the bound checks succeed. Collections take the most work, since sets,
 * sequences, tours and fleet routes are read from different tables. The evaluator and rejection
 * counter are kept between decodes, so decodes on one mapping must not overlap.
 */
#include "nonlinear/MinlpSolutionMapping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "nonlinear/DffEnvironment.h"
#include "nonlinear/MinlpEnvironment.h"
#include "nonlinear/dff/LightDff.h"

namespace vorlan {

namespace {

// The unsigned form of -1, which the node map and the element tables store for "no node". It has
// to be tested before the number is used as an index.
constexpr std::uint32_t kUnmappedExpression = std::numeric_limits<std::uint32_t>::max();

// How a decision is carried by the solver: one node, a pair of bound nodes, or table entries.
// Decoding and encoding switch on the same classes, so a new kind of decision needs a case in
// both.
enum class DecisionClass : std::uint8_t { Number, Interval, Collection, Other };

DecisionClass classOf(const BModel& model, std::uint32_t expression) {
  switch (model.type(expression)) {
    case ExprType::Bool:
    case ExprType::Int:
    case ExprType::Double:
      return DecisionClass::Number;
    case ExprType::Interval:
      return DecisionClass::Interval;
    case ExprType::UnorderedCollection:
    case ExprType::OrderedCollection:
      return DecisionClass::Collection;
    default:
      return DecisionClass::Other;
  }
}

// An interval bound held by a solver variable: the nearest integer (the
// solver meets integrality only within its tolerance), NaN undefined,
// values beyond the 64-bit range the infinities.
std::int64_t intervalBoundOf(double x) {
  // NaN is tested first because it has no integer value to round to.
  if (std::isnan(x)) return kIntUndefined;
  // Halves go up: 2.9999997 and 2.5 both give 3, while -2.5 gives -2.
  return toInt64Saturated(std::floor(x + 0.5));
}

// A solver value says "in the collection" above one half.
bool isSelected(double x) { return x > 0.5; }

// A null table and a missing key both give null, so callers need a single test for the optional
// tables. The result points into the table and is valid only as long as that entry is.
const std::vector<std::uint32_t>* entryOf(const LinearizationNodeTable* table, std::uint32_t expression) {
  if (table == nullptr) return nullptr;
  const auto entry = table->find(expression);
  return entry == table->end() ? nullptr : &entry->second;
}

// The values a tour visits: from the closing node n (the largest arc end),
// the destination of each selected arc in turn until the walk is back at
// n. A value visited twice or a missing arc ends the walk.
std::vector<std::int64_t> decodeTour(const std::vector<LinearizationLinkEntry>& arcs,
                                     const std::vector<double>& values) {
  // The domain size is not passed in; it is the largest arc end, since the closing node is
  // numbered after the values. Entries without exactly three nodes are skipped throughout.
  std::uint32_t n = 0;
  for (const LinearizationLinkEntry& arc : arcs) {
    if (arc.nodes.size() == 3) n = std::max({n, arc.nodes[0], arc.nodes[1]});
  }
  // One slot more than the values, because the closing node needs a successor too: the walk starts
  // there. -1 marks a node no selected arc leaves.
  std::vector<std::int64_t> successor(static_cast<std::size_t>(n) + 1, -1);
  for (const LinearizationLinkEntry& arc : arcs) {
    if (arc.nodes.size() != 3) continue;
    const std::uint32_t variable = arc.nodes[2];
    // When two selected arcs leave the same node, the later one in arc order wins.
    if (variable < values.size() && isSelected(values[variable])) successor[arc.nodes[0]] = arc.nodes[1];
  }
  std::vector<std::int64_t> tour;
  std::vector<bool> visited(n, false);
  // With n = 3 and selected arcs 3 to 1, 1 to 0 and 0 to 3, the walk starts at successor[3] = 1,
  // goes on to 0, then reaches 3 and stops, giving {1, 0}. With no arcs, n is 0 and the tour is
  // empty.
  for (std::int64_t v = successor[n]; v >= 0 && v < static_cast<std::int64_t>(n); v = successor[v]) {
    // Without this stop, selected arcs forming a cycle that misses the closing node would loop
    // forever.
    if (visited[static_cast<std::size_t>(v)]) break;
    visited[static_cast<std::size_t>(v)] = true;
    tour.push_back(v);
  }
  return tour;
}

// The values of a list linearized with presence and order literals: the
// values whose literal is selected, in increasing value order, sorted by
// their number of predecessors (a record whose two values are selected
// counts one for `after` when its literal is selected, else one for
// `before`); the stable sort keeps ties in value order.
std::vector<std::int64_t> decodeOrderedValues(const std::vector<LinearizationLinkEntry>& positions,
                                              const std::vector<LinearizationLinkEntry>* orders,
                                              const std::vector<double>& values) {
  std::vector<std::int64_t> selected;
  for (const LinearizationLinkEntry& entry : positions) {
    if (entry.nodes.size() != 2) continue;
    const std::uint32_t variable = entry.nodes[1];
    if (variable < values.size() && isSelected(values[variable])) selected.push_back(entry.nodes[0]);
  }
  std::sort(selected.begin(), selected.end());
  // A value may have several selected entries; the list must hold it once. The removal works on
  // neighbours, hence the sort before it, which also sets the order ties fall back to.
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  // Zero or one value needs no ordering, so the order table is required only from two values on.
  if (selected.size() < 2) return selected;
  if (orders == nullptr) throw std::out_of_range("invalid unordered_map<K, T> key");
  std::map<std::int64_t, std::int64_t> predecessors;
  for (const std::int64_t v : selected) predecessors[v] = 0;
  for (const LinearizationLinkEntry& record : *orders) {
    if (record.nodes.size() != 3) continue;
    const auto before = predecessors.find(record.nodes[0]);
    const auto after = predecessors.find(record.nodes[1]);
    // A record says something about the order only when both its values are in the list.
    if (before == predecessors.end() || after == predecessors.end()) continue;
    const std::uint32_t variable = record.nodes[2];
    const bool precedes = variable < values.size() && isSelected(values[variable]);
    // Each usable record adds one to exactly one side. For selected values 2, 5 and 7 with records
    // (2,5) selected, (2,7) and (5,7) not, the counts are 1 for value 2, 2 for value 5 and 0 for
    // value 7, so the list is {7, 2, 5}.
    ++(precedes ? after : before)->second;
  }
  // The lookups cannot fail: each selected value was given a count of zero above.
  std::stable_sort(selected.begin(), selected.end(),
                   [&](std::int64_t a, std::int64_t b) { return predecessors.at(a) < predecessors.at(b); });
  return selected;
}

// The route of one list of a fleet: from the last selected arc out of the
// depot n that no earlier list took (now taken), the destination of each
// selected arc in turn until the depot or a customer without successor.
// No free start arc gives the empty route; a customer met twice ends it.
// With `served` (a fleet of distinct trucks), only the arcs from or to a
// customer the list's truck serves count.
std::vector<std::int64_t> decodeRoute(const std::vector<LinearizationLinkEntry>& arcs, const std::vector<double>& values,
                                      std::vector<std::uint32_t>& usedStartArcs,
                                      const std::vector<bool>* served = nullptr) {
  std::uint32_t n = 0;
  for (const LinearizationLinkEntry& arc : arcs) {
    if (arc.nodes.size() == 3) n = std::max({n, arc.nodes[0], arc.nodes[1]});
  }
  // The depot has no slot here, unlike in decodeTour: several selected arcs may leave it, one per
  // route, so its arcs are handled through `start`.
  std::vector<std::int64_t> successor(n, -1);
  const LinearizationLinkEntry* start = nullptr;
  for (const LinearizationLinkEntry& arc : arcs) {
    if (arc.nodes.size() != 3) continue;
    const std::uint32_t variable = arc.nodes[2];
    if (variable >= values.size() || !isSelected(values[variable])) continue;
    if (served != nullptr) {
      // Customers beyond the end of the vector count as not served, so the caller may size it by
      // the largest assigned customer.
      const auto serves = [served](std::uint32_t v) { return v < served->size() && (*served)[v]; };
      if (!serves(arc.nodes[0]) && !serves(arc.nodes[1])) continue;
    }
    if (arc.nodes[0] == n) {
      // Later free arcs overwrite earlier ones. With depot 4 and selected arcs 4 to 0 and then 4
      // to 2, the first list decoded starts at 2 and the next one at 0.
      if (std::find(usedStartArcs.begin(), usedStartArcs.end(), variable) == usedStartArcs.end()) start = &arc;
    } else {
      // The index is below n, because n is the largest arc end and the origin differs from it.
      successor[arc.nodes[0]] = arc.nodes[1];
    }
  }
  std::vector<std::int64_t> route;
  if (start == nullptr) return route;
  // The variable identifies the arc across lists, since the lists of a fleet hold the same arcs.
  // It is recorded even when the arc leads straight back to the depot and the route is empty.
  usedStartArcs.push_back(start->nodes[2]);
  std::vector<bool> visited(n, false);
  for (std::int64_t v = start->nodes[1]; v >= 0 && v < static_cast<std::int64_t>(n); v = successor[v]) {
    if (visited[static_cast<std::size_t>(v)]) break;
    visited[static_cast<std::size_t>(v)] = true;
    route.push_back(v);
  }
  return route;
}

// The value of its bounds nearest to 0; NaN when a bound is NaN.
double nearestToZero(double lo, double up) {
  // Comparisons with NaN are false, so the min and max below could return an ordinary number and
  // hide the undefined bound.
  if (std::isnan(lo) || std::isnan(up)) return std::numeric_limits<double>::quiet_NaN();
  // [2, 5] gives 2, [-5, -2] gives -2 and [-1, 3] gives 0.
  return std::max(lo, std::min(up, 0.0));
}

}  // namespace

// Stores addresses and copies nothing, so `environment` and `links` must outlive the result; a
// temporary must not be passed for `links`. The optional tables stay null, and collections then
// decode to empty unless presolve fixed them.
MinlpMappingSources mappingSourcesOf(const DffEnvironment& environment, const MinlpDecisionLinks& links) {
  MinlpMappingSources sources;
  sources.model = &environment.model();
  sources.dff = environment.dff();
  sources.nodeMap = &environment.nodeMap();
  sources.fixedScalarValues = &environment.fixedScalarValues();
  sources.removedCollections = &environment.removedCollections();
  sources.fixedIntervalValues = &environment.fixedIntervalValues();
  sources.links = &links;
  return sources;
}

MinlpMappingSources mappingSourcesOf(const MinlpEnvironment& environment, const MinlpDecisionLinks& links) {
  // The cast selects the overload for the base environment; without it this function would call
  // itself without end.
  MinlpMappingSources sources = mappingSourcesOf(static_cast<const DffEnvironment&>(environment), links);
  sources.setElementVariables = &environment.elementNodes();
  sources.fixedCollectionElements = &environment.stateLinks();
  sources.cycleArcs = &environment.permutationLinks();
  sources.routingArcs = &environment.routingLinks();
  sources.vehicleAssignment = &environment.vehicleAssignmentLinks();
  sources.permutationPositions = &environment.collectionDecisionLinks();
  sources.permutationOrderArcs = &environment.schedulingRecords();
  return sources;
}

// The ordinals are positions in the model's decision list, not expression numbers, so they index
// `decisions` and `buffer` alike. Decisions without a record are left untouched.
void applyFixedDecisions(const BModel& model, const std::vector<FixedScalarValue>& fixedScalarValues,
                         const std::vector<std::uint32_t>& removedCollections,
                         const std::vector<FixedIntervalValue>& fixedIntervalValues, BDecisions& buffer) {
  const std::vector<std::uint32_t>& decisions = model.decisions();
  for (const FixedScalarValue& fixed : fixedScalarValues) {
    // The decision's type selects which reading of the record is used; booleans take the integer
    // path.
    if (model.type(decisions[fixed.ordinal]) == ExprType::Double) {
      buffer.setDoubleClamped(fixed.ordinal, fixed.doubleValue());
    } else {
      buffer.setIntClamped(fixed.ordinal, fixed.intValue());
    }
  }
  for (const std::uint32_t ordinal : removedCollections) {
    // The buffer takes ownership of its collection, so a new one is made for each ordinal.
    buffer.setCollectionClamped(ordinal, std::make_unique<BDynamicCollection>());
  }
  for (const FixedIntervalValue& fixed : fixedIntervalValues) {
    IntervalPair value{fixed.start, fixed.end};
    buffer.setIntervalClamped(fixed.ordinal, value);
  }
}

void applyFixedDecisions(const DffEnvironment& environment, BDecisions& buffer) {
  applyFixedDecisions(environment.model(), environment.fixedScalarValues(), environment.removedCollections(),
                      environment.fixedIntervalValues(), buffer);
}

// The gate through which decoded values leave the class, which is why judging can store the
// decisions before the verdict is known.
const BDecisions& CheckedDecode::decisions() const {
  if (!accepted()) throw std::logic_error("A rejected solution cannot be published");
  return decisions_;
}

// Goes through decisions() rather than the field, so a rejected decode throws before `out` is
// changed.
void CheckedDecode::writeTo(BDecisions& out) const { out = decisions(); }

MinlpSolutionMapping::MinlpSolutionMapping(const MinlpMappingSources& sources) : sources_(sources) {
  // These seven are read without further null tests. The linearization tables are optional and are
  // tested where they are used.
  if (sources_.model == nullptr || sources_.dff == nullptr || sources_.nodeMap == nullptr ||
      sources_.fixedScalarValues == nullptr || sources_.removedCollections == nullptr ||
      sources_.fixedIntervalValues == nullptr || sources_.links == nullptr) {
    throw std::logic_error("A solution mapping needs every record of its environment");
  }
  // True means decodeInto must not replace the value applyFixedDecisions wrote.
  fixedOrdinal_.assign(sources_.model->decisions().size(), false);
  for (const FixedScalarValue& fixed : *sources_.fixedScalarValues) fixedOrdinal_[fixed.ordinal] = true;
  for (const std::uint32_t ordinal : *sources_.removedCollections) fixedOrdinal_[ordinal] = true;
  // An interval decision whose range went to two bound variables left the
  // graph and is exported with the values presolve had for it; its
  // variables decide it.
  const std::vector<std::uint32_t>& decisions = sources_.model->decisions();
  for (const FixedIntervalValue& fixed : *sources_.fixedIntervalValues) {
    if (!sources_.links->intervalVariables.contains(decisions[fixed.ordinal])) fixedOrdinal_[fixed.ordinal] = true;
  }
}

// Defined here because the header only declares BSolution, and destroying the unique_ptr that owns
// one needs the complete type.
MinlpSolutionMapping::~MinlpSolutionMapping() = default;

void MinlpSolutionMapping::applyFixedDecisions(BDecisions& buffer) const {
  // The qualification is needed: inside the class, the member of the same name hides the free
  // functions.
  vorlan::applyFixedDecisions(*sources_.model, *sources_.fixedScalarValues, *sources_.removedCollections,
                              *sources_.fixedIntervalValues, buffer);
}

// Fills `buffer` without judging it. A number or interval whose node is missing or lies beyond
// `values` keeps what the buffer already held, either the caller's base or a recorded value.
void MinlpSolutionMapping::decodeInto(const std::vector<double>& values, BDecisions& buffer) const {
  const BModel& model = *sources_.model;
  const std::vector<std::uint32_t>& nodeMap = *sources_.nodeMap;
  const std::vector<std::uint32_t>& decisions = model.decisions();
  // Must come before the loop. An interval that has variables is written here with its recorded
  // pair, then overwritten from the vector, and keeps the recorded pair if its variables lie
  // outside the vector.
  applyFixedDecisions(buffer);
  // Shared by the collections of this decode, so that two lists of a fleet do not start with the
  // same arc. It starts empty for each vector, and the order of decisions determines which list
  // gets which route.
  std::vector<std::uint32_t> usedStartArcs;
  for (std::uint32_t i = 0; i < decisions.size() && i < buffer.count(); ++i) {
    if (fixedOrdinal_[i]) continue;
    const std::uint32_t expression = decisions[i];
    switch (classOf(model, expression)) {
      case DecisionClass::Collection:
        // Unlike a number or an interval, a collection does not fall back on the base value: one
        // that no table holds becomes empty.
        buffer.setCollectionClamped(i, decodeCollection(expression, values, usedStartArcs));
        break;
      case DecisionClass::Interval: {
        const auto link = sources_.links->intervalVariables.find(expression);
        if (link == sources_.links->intervalVariables.end()) break;
        const auto [start, end] = link->second;
        if (start >= values.size() || end >= values.size()) break;
        IntervalPair value{intervalBoundOf(values[start]), intervalBoundOf(values[end])};
        buffer.setIntervalClamped(i, value);
        break;
      }
      case DecisionClass::Number: {
        if (expression >= nodeMap.size()) break;
        const std::uint32_t node = nodeMap[expression];
        if (node == kUnmappedExpression || node >= values.size()) break;
        buffer.setNumber(i, values[node]);
        break;
      }
      case DecisionClass::Other:
        break;
    }
  }
}

// Tries the sources in turn, moving to the next one while `elements` is still empty. A source that
// holds the expression but selects nothing therefore does not end the search.
std::unique_ptr<BDynamicCollection> MinlpSolutionMapping::decodeCollection(
    std::uint32_t expression, const std::vector<double>& values, std::vector<std::uint32_t>& usedStartArcs) const {
  std::vector<std::int64_t> elements;
  // Fixed elements and element variables may describe the same set (the
  // elements it certainly holds have no variable): both count, each element
  // once.
  std::vector<bool> taken;
  // Appends an element at its first appearance and ignores negative ones. The marks grow on
  // demand, since the universe size is not known here.
  const auto take = [&](std::int64_t element) {
    if (element < 0) return;
    const auto slot = static_cast<std::size_t>(element);
    if (slot >= taken.size()) taken.resize(slot + 1, false);
    if (taken[slot]) return;
    taken[slot] = true;
    elements.push_back(element);
  };
  // Fixed elements go first and keep their stored order. With fixed {3} and selected variables for
  // elements 1 and 3, the result is {3, 1}.
  if (const std::vector<std::uint32_t>* fixed = entryOf(sources_.fixedCollectionElements, expression)) {
    for (const std::uint32_t element : *fixed) take(element);
  }
  // The position in the entry is the element itself, and its content is the node of the element's
  // variable.
  if (const std::vector<std::uint32_t>* variables = entryOf(sources_.setElementVariables, expression)) {
    for (std::size_t j = 0; j < variables->size(); ++j) {
      const std::uint32_t variable = (*variables)[j];
      if (variable != kUnmappedExpression && variable < values.size() && isSelected(values[variable])) {
        take(static_cast<std::int64_t>(j));
      }
    }
  }
  if (elements.empty() && sources_.permutationPositions != nullptr) {
    const auto positions = sources_.permutationPositions->find(expression);
    if (positions != sources_.permutationPositions->end()) {
      // Stays null when no order records exist, which decodeOrderedValues accepts for lists of
      // fewer than two values.
      const std::vector<LinearizationLinkEntry>* orders = nullptr;
      if (sources_.permutationOrderArcs != nullptr) {
        const auto it = sources_.permutationOrderArcs->find(expression);
        if (it != sources_.permutationOrderArcs->end()) orders = &it->second;
      }
      elements = decodeOrderedValues(positions->second, orders, values);
    }
  }
  if (elements.empty() && sources_.cycleArcs != nullptr) {
    const auto tour = sources_.cycleArcs->find(expression);
    if (tour != sources_.cycleArcs->end()) elements = decodeTour(tour->second, values);
  }
  if (elements.empty() && sources_.routingArcs != nullptr) {
    const auto route = sources_.routingArcs->find(expression);
    if (route != sources_.routingArcs->end()) {
      // Null means the trucks are not distinguished, and decodeRoute then considers all the arcs.
      const std::vector<LinearizationLinkEntry>* assigned = nullptr;
      if (sources_.vehicleAssignment != nullptr) {
        const auto it = sources_.vehicleAssignment->find(expression);
        if (it != sources_.vehicleAssignment->end()) assigned = &it->second;
      }
      if (assigned == nullptr) {
        elements = decodeRoute(route->second, values, usedStartArcs);
      } else {
        // Not the same as passing null: when no assignment is selected this stays empty, no arc
        // passes the filter, and the route is empty.
        std::vector<bool> served;
        for (const LinearizationLinkEntry& entry : *assigned) {
          if (entry.nodes.size() != 2) continue;
          const std::uint32_t customer = entry.nodes[0];
          const std::uint32_t variable = entry.nodes[1];
          if (variable >= values.size() || !isSelected(values[variable])) continue;
          if (customer >= served.size()) served.resize(std::size_t{customer} + 1, false);
          served[customer] = true;
        }
        elements = decodeRoute(route->second, values, usedStartArcs, &served);
      }
    }
  }
  return std::make_unique<BDynamicCollection>(std::move(elements));
}

CheckedDecode MinlpSolutionMapping::decodeSolution(const std::vector<double>& values, const BDecisions& base) {
  // Works on a copy, so `base` can be reused for the next vector.
  BDecisions decisions(base);
  decodeInto(values, decisions);
  // The dereference is sound because judge returns empty only when an `abandon` function was
  // given.
  return *judge(std::move(decisions), nullptr);
}

CheckedDecode MinlpSolutionMapping::decodeSolution(const std::vector<double>& values) {
  return decodeSolution(values, BDecisions(*sources_.model));
}

std::optional<CheckedDecode> MinlpSolutionMapping::decodeSolution(const std::vector<double>& values,
                                                                  const std::function<bool()>& abandon) {
  BDecisions decisions(*sources_.model);
  decodeInto(values, decisions);
  return judge(std::move(decisions), &abandon);
}

// Evaluates the decisions on the model and wraps them with the resulting bounds. Both outcomes
// return a CheckedDecode; only an abandoned evaluation returns empty.
std::optional<CheckedDecode> MinlpSolutionMapping::judge(BDecisions decisions, const std::function<bool()>* abandon) {
  BModel& model = *sources_.model;
  // The evaluator is built once and reused, with the decisions imported anew for each judgement.
  if (!check_) check_ = std::make_unique<BSolution>(model);
  check_->importDecisions(decisions);
  if (abandon == nullptr) {
    check_->computeInfeasibility();
  } else if (!check_->computeInfeasibility(*abandon)) {
    // Returns before the counter: an unfinished evaluation says nothing about feasibility.
    return std::nullopt;
  }
  BPrimalBounds bounds(model);
  check_->fillObjectiveBounds(bounds, bounds.objectiveCount());
  // The decisions are moved in before the verdict is read, because the verdict is the
  // infeasibility count inside `bounds`.
  CheckedDecode checked(std::move(decisions), bounds);
  if (!checked.accepted()) {
    ++rejected_;
    // The channel gives null when there is nothing to write to; the rejection is counted either
    // way.
    if (auto* os = trace(TraceChannel::Minlp)) {
      *os << "Decoded solution rejected by the model (" << bounds.toString() << ")" << std::endl;
    }
  }
  return checked;
}

// Used to compare the held vector with an incoming solution, so infeasibility is set to 0 rather
// than computed.
BPrimalBounds MinlpSolutionMapping::boundsOfVector(const std::vector<double>& x) const {
  const LightDff& dff = *sources_.dff;
  BPrimalBounds bounds(*sources_.model);
  bounds.resetToInfinity();
  bounds.setInfeasibility(0);
  // The graph and the model may count objectives differently. Those beyond the shorter count keep
  // the value given by the reset.
  const std::uint64_t n = std::min<std::uint64_t>(dff.nbObjectives, bounds.objectiveCount());
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t node = dff.objectives[i];
    // An objective whose node lies outside the vector is reported as undefined instead of being
    // read out of range.
    bounds.setDouble(i, node < x.size() ? x[node] : std::numeric_limits<double>::quiet_NaN());
  }
  return bounds;
}

// Builds a complete candidate vector and stores it in the last step, so every refusal leaves the
// held solution as it was. The refusals that need no vector come first.
ReceivedSolution MinlpSolutionMapping::receiveSolution(const BDecisions& values, const BPrimalBounds& bounds) {
  const BModel& model = *sources_.model;
  const LightDff& dff = *sources_.dff;
  const std::vector<std::uint32_t>& nodeMap = *sources_.nodeMap;
  if (bounds.infeasibility() != 0) {
    return {ReceivedSolutionStatus::IgnoredInfeasible, "Solution ignored: its bounds are infeasible"};
  }
  if (dff.hasLiftedNodes != 0 && !dff.liftedNodesByObjective.empty() && dff.liftedNodesByObjective[0] != 0) {
    return {ReceivedSolutionStatus::IgnoredLiftedObjective, "Solution ignored: the first objective has lifted nodes"};
  }
  // A result of zero or less means not strictly better, so a tie keeps the held solution. Without
  // a held solution this test is skipped.
  if (external_ && bounds.compare(boundsOfVector(*external_)) <= 0) {
    return {ReceivedSolutionStatus::IgnoredNotBetter, "Solution ignored: not better than the external solution"};
  }

  // NaN stands for "no value yet"; the check over the variables below relies on it to find gaps.
  std::vector<double> x(dff.nbNodes, std::numeric_limits<double>::quiet_NaN());
  const std::vector<std::uint32_t>& decisions = model.decisions();
  for (std::uint32_t i = 0; i < decisions.size() && i < values.count(); ++i) {
    const std::uint32_t expression = decisions[i];
    switch (classOf(model, expression)) {
      case DecisionClass::Collection: {
        // Read before the table lookup, so that a value of the wrong kind is noticed even for a
        // decision without element variables.
        const BDynamicCollection& collection = values.collectionAt(i);
        const std::vector<std::uint32_t>* variables = entryOf(sources_.setElementVariables, expression);
        if (variables == nullptr) break;
        // Clears the whole universe first, then raises the members. With variables {10, none, 12,
        // 13} and incoming set {2, 1}, x[12] becomes 1, x[10] and x[13] become 0, and element 1 is
        // skipped because it has no variable.
        for (const std::uint32_t variable : *variables) {
          if (variable != kUnmappedExpression && variable < x.size()) x[variable] = 0.0;
        }
        for (std::uint32_t k = 0; k < collection.count(); ++k) {
          const std::int64_t element = collection.get(k);
          if (element < 0 || static_cast<std::uint64_t>(element) >= variables->size()) continue;
          const std::uint32_t variable = (*variables)[static_cast<std::size_t>(element)];
          if (variable != kUnmappedExpression && variable < x.size()) x[variable] = 1.0;
        }
        break;
      }
      case DecisionClass::Interval: {
        // As for collections, the kind is checked by this read even when the interval has no
        // variables.
        const IntervalPair& value = values.intervalAt(i);
        const auto link = sources_.links->intervalVariables.find(expression);
        if (link == sources_.links->intervalVariables.end()) break;
        const auto [start, end] = link->second;
        if (start < x.size()) x[start] = int64ToDouble(value.first);
        if (end < x.size()) x[end] = int64ToDouble(value.second);
        break;
      }
      case DecisionClass::Number: {
        if (expression >= nodeMap.size()) break;
        const std::uint32_t node = nodeMap[expression];
        // A node that is not a variable takes no value from the solution; it stays NaN, which the
        // check below does not look at.
        if (node == kUnmappedExpression || node >= dff.nbNodes || dff.variableOfNode[node] == kDffNone) break;
        x[node] = values.decisionValueAsDouble(i);
        break;
      }
      case DecisionClass::Other:
        break;
    }
  }

  // Only variables are checked, because the other nodes may stay without a value.
  for (const std::uint64_t node : dff.variables) {
    const double lo = dff.lower[node];
    const double up = dff.upper[node];
    // Comes before the missing-value test, since a lifted variable needs no incoming value; one
    // that was given is replaced.
    if (dff.isLifted[node]) {
      x[node] = nearestToZero(lo, up);
      continue;
    }
    // Has to precede the range test: both comparisons are false for NaN, so a missing value would
    // pass as within bounds.
    if (std::isnan(x[node])) {
      std::ostringstream message;
      message << "Solution dropped: variable node " << node << " has no value";
      return {ReceivedSolutionStatus::DroppedMissingValue, message.str()};
    }
    // The comparison is exact, with no tolerance: a value slightly past a bound drops the
    // solution.
    if (x[node] < lo || x[node] > up) {
      std::ostringstream message;
      message << "Solution dropped: variable node " << node << " has value " << x[node] << " outside [" << lo
              << ", " << up << "]";
      return {ReceivedSolutionStatus::DroppedOutOfBounds, message.str()};
    }
  }

  // Objective nodes take the incoming bounds, not values computed from the variables.
  // boundsOfVector reads them back when the next solution is compared. Written after the range
  // check, they are not tested against the node's bounds.
  const std::uint64_t n = std::min<std::uint64_t>(dff.nbObjectives, bounds.objectiveCount());
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t node = dff.objectives[i];
    if (node < x.size()) x[node] = bounds.getDouble(i);
  }
  external_ = std::move(x);
  // The default result means taken, with an empty message.
  return {};
}

}  // namespace vorlan
