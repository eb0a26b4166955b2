// The preprocessing the mixed-integer engine runs on its private copy of
// the presolve graph: the simplifications for the DFF and the
// linearization of list, set and interval sub-models into boolean and
// integer decisions.
//
// appendMinlpLinearizationActions appends the engine's action list, in this
// order (a step under a switch only when it holds):
//   PivotDetector ("minlpPresolvePivotPatterns"; level "pivotingLevel"),
//   IndicatorFinder ("indicatorFinderEnabled"), LightDffSimplifier three
//   times, ListAdjSumExtractor, ListAdjSumFinder, then for a graph with an
//   interval decision IntervalConverter, RangeParentsSimplifier,
//   CumulativeFinder; NodeRemover, NaturallyDefinedCalculator,
//   DomainConverter (set decisions keep their contains facts unless
//   "minlpConvertContains"), RangeParentsSimplifier, DuplicatesRemover
//   ("nbThreads" threads), Reorderer when the graph holds a set, list or
//   interval decision, the group "Linearization", VariableTypeSimplifier
//   ("preprocessBoolToInt"), Constraintifier, and Reorderer last when the
//   graph holds none of those decisions.
//
// The group "Linearization" runs over one LinearizationState its members
// share: OrphanTaggedRangeReformulator, SchedulingReformulator
// ("maxSchedulingReformulationSize", "maxLinearizeCountUnionSumDomainSize"),
// RoutingReformulator ("maxRoutingReformulationSize",
// "maxHeterogeneousRoutingReformulationSize", the count-union limit),
// SetReformulator ("minlp" below 2, "variadicOperatorUnrollerMaxRange",
// "maxSetReformulationNbSet", "maxSetReformulationSetDomainsSum", the
// count-union limit) and ExprLinksReporter, their arguments read when the
// list is built (the count-union limit, an integer, handed over as a
// double). The reporter closes the group: a node that still stands for a
// list, set or interval decision was linearized by no reformulator, so the
// reporter marks the state failed before it fills the links record; the
// environment then refuses the model.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class BModel;
class BParameters;
class PDag;
class Preprocessor;

// One entry of a reformulation's link tables: the key it is filed under
// and the nodes of the linearized graph it links.
struct LinearizationLinkEntry {
  std::uint32_t key = 0;
  std::vector<std::uint32_t> nodes;
  bool operator==(const LinearizationLinkEntry&) const = default;
};

// Node lists by key.
using LinearizationNodeTable = std::map<std::uint32_t, std::vector<std::uint32_t>>;
// Link entries by key.
using LinearizationLinkTable = std::map<std::uint32_t, std::vector<LinearizationLinkEntry>>;
// The (key, second, third) triples by key.
using LinearizationTripleTable = std::map<std::uint32_t, LinearizationState::Triple>;

// What one MINLP preprocessing learns of its linearization: filled by the
// group's reporter, read by the environment once the run is over.
struct LinearizationExprLinks {
  explicit LinearizationExprLinks(const BModel& m) noexcept : model(&m) {}

  const BModel* model;  // not owned
  // Objectives of the presolved graph, set by the environment after the run.
  std::uint32_t nbObjectives = 0;
  // Per model expression the node standing for it at report time, -1
  // (kNoNode) for none.
  std::vector<std::uint32_t> nodeMap;
  // By model expression of a list or set decision, the node of each value
  // of its domain, -1 (kNoNode) where none stands for it.
  LinearizationNodeTable elementNodes;
  // The state's own table, and under the model expression of a set
  // decision the elements it certainly contains (the set linearization gave
  // them no node: they are the constant 1), in increasing order after the
  // state's own entries of that key.
  LinearizationNodeTable stateLinks;
  // The entries of the scheduling, routing and permutation reformulations.
  // The scheduling entries are its literals under the model expression of
  // the list they speak of, in node order: {list, {value, literal}} for a
  // literal that is 1 when the value is in the list, {list, {before, after,
  // literal}} for one that is 1 when `before` precedes `after`. A
  // permutation's entries, under its list's model expression, are its
  // arcs {list, {origin, destination, variable}}: the variable is 1 when
  // destination follows origin, the list's domain size n standing for the
  // node that closes the tour (n -> j: j first, i -> n: i last). A fleet's
  // arcs are filed alike under each of its lists, n being the depot.
  LinearizationLinkTable schedulingLinks;
  LinearizationLinkTable routingLinks;
  LinearizationLinkTable permutationLinks;
  // The assignments of a fleet of distinct trucks, under the model
  // expression of each list: {list, {customer, variable}}, the variable 1
  // when the list's truck serves the customer.
  LinearizationLinkTable vehicleAssignmentLinks;
  // The scheduling entries and records of nodes standing for list or set
  // decisions, under the model expression: an entry {value, literal} says
  // the value is in the collection when the literal is 1, a record
  // {before, after, literal} that `before` precedes `after` when it is 1.
  LinearizationLinkTable collectionDecisionLinks;
  LinearizationLinkTable schedulingRecords;
  // By model expression, (key, lower-bound node, upper-bound node) of a
  // range the linearization replaced by its two bound nodes (kNoNode for a
  // bound the graph dropped), and the state's own triples.
  LinearizationTripleTable triples;
  // Set when the linearization gave up; the environment reads only the
  // first flag.
  bool failed = false;
  bool failureDetail = false;
  LinearizedRoutingCounts routingCounts;
};

// The last member of the group "Linearization": marks the state failed
// when a node still stands for a list, set or interval decision that no
// reformulator linearized (one that gave up, or a decision of a kind none
// of them takes), or when the range of an interval decision went to bound
// nodes of which the graph dropped one (its value could not be read back),
// then reports into `links` (reportLinearizationLinks).
class ExprLinksReporter final : public PAction<LinearizationState> {
public:
  // `preprocessor` and `links` are not owned and outlive the action.
  ExprLinksReporter(PDag& dag, Preprocessor& preprocessor, LinearizationExprLinks& links) noexcept
      : dag_(&dag), preprocessor_(&preprocessor), links_(&links) {}

  void run(LinearizationState& state) override;
  std::string name() const override { return "ExprLinksReporter"; }

private:
  PDag* dag_;
  Preprocessor* preprocessor_;
  LinearizationExprLinks* links_;
};

// Copies the state's failure flags into `links` when the state failed,
// exports the preprocessor's current node map into it, then walks the
// graph's nodes in index order: every scheduling literal goes to
// schedulingLinks under its list; a node standing for a list or set decision
// of the model files its scheduling literal link in
// collectionDecisionLinks, its order link in schedulingRecords and, when
// the set linearization gave it element k, its index into slot k of the
// expression's elementNodes vector (one slot per value of the domain,
// -1 where none; a k beyond the domain grows the vector). Last, copies the
// state's own link table with the set data's required elements, the arcs
// of its routing record's permutations (in permutationLinks, entries whose
// variable is no node of the graph left out), its routing counts, its
// triples and then one triple (model expression, lower-bound
// node, upper-bound node) per tagged range, each under its key (a later
// triple of the same key replaces an earlier one).
void reportLinearizationLinks(LinearizationExprLinks& links, const Preprocessor& preprocessor,
                              const LinearizationState& state);

// The interval decisions of `model` read back from the two bound nodes
// their range went to: by model expression, the (start, end) nodes of each
// triple of `triples` keyed by an interval decision whose bounds are both
// nodes.
std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> linearizedIntervalBounds(
    const LinearizationTripleTable& triples, const BModel& model);

// Whether a node of `dag` not marked for removal is a list, set or interval
// decision or stands for one of `model` (an interval decision turned into
// a range keeps its model expression). With a state, the literals its set
// and scheduling data link to such a decision are its linearized form and
// do not count.
bool holdsUnlinearizedDecision(const PDag& dag, const BModel& model, const LinearizationState* state = nullptr);

// Appends the action list above to `preprocessor`'s top-level group, the
// reporter bound to `links`. Returns whether the graph holds a set, list or
// interval decision node.
bool appendMinlpLinearizationActions(Preprocessor& preprocessor, const BParameters& parameters,
                                     LinearizationExprLinks& links);

}  // namespace vorlan
