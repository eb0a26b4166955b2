/*
 * Linearizes one list that holds each of its n values once, by creating arc, position, time, load
 * and return-arc variables and handing them to a fixed series of sub-reformulators that write the
 * rows. The variables all sit in one shared structure, so they have to be created before the first
 * sub-reformulator reads them. The index_of and contains nodes are rewritten next, with this
 * object answering the questions their reformulators ask about the list. Nodes made obsolete on
 * the way gather in a removal set owned by the caller, and the list itself joins it last.
 */
#include "presolve/routing/PermutationReformulator.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/ContainsReformulator.h"
#include "presolve/linearization/IndexOfReformulator.h"
#include "presolve/routing/PermutationArcCostReformulators.h"
#include "presolve/routing/PermutationIncrementalCapacityReformulator.h"
#include "presolve/routing/PermutationTimeWindowsReformulator.h"
#include "presolve/routing/SimplePermutationReformulator.h"

namespace vorlan {
namespace permutation_reformulator_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The lower end lies above the upper end, so no value fits in this interval.
constexpr DoubleInterval kEmpty{1, -1};

// [lo, hi], or the empty interval when hi < lo.
inline DoubleInterval rangeOrEmpty(double lo, double hi) { return hi < lo ? kEmpty : DoubleInterval{lo, hi}; }

// A vector that is too short or empty yields `missing`, so a time window without some of its data
// simply gets no bound on that side.
inline double entryOr(const std::vector<double>& values, std::size_t i, double missing) {
  return i < values.size() ? values[i] : missing;
}

// Runs one sub-reformulator built on the stack and hands back what it
// made obsolete.
template <class SubReformulator>
std::vector<PNode> runStep(Preprocessor& preprocessor, PDag& dag, const PermutationMatch& match,
                           const PermutationVariables& variables) {
  std::vector<PNode> out;
  SubReformulator step(preprocessor, dag);
  step.run(out, match, variables);
  return out;
}

}  // namespace permutation_reformulator_detail

PermutationReformulator::PermutationReformulator(Preprocessor& preprocessor, PDag& dag, std::uint32_t listIndex,
                                                 std::uint32_t n, PNodeRemovalSet& nodesToRemove)
    : Reformulator(preprocessor, dag), listIndex_(listIndex), n_(n), nodesToRemove_(nodesToRemove) {}

// The index_of step comes after the sub-reformulators: it turns positions into integers in place,
// so the rows already written over them keep pointing at the same nodes.
void PermutationReformulator::run(LinearizationState& state, const PermutationMatch& match) {
  // The creation loops run to n_ while the sub-reformulators read sizes and data from the match,
  // so the two must agree before any node is added.
  if (match.n != n_ || match.list.index != listIndex_) {
    throw std::invalid_argument("The permutation match is not the one of the reformulated list");
  }
  createArcVariables(state, match.list);
  createPositionVariables();
  createTimeVariables(match);
  createLoadVariables(match);
  createReturnArcVariables(match);
  runSubReformulators(match);
  reformulateIndexOf();
  reformulateContains();
  markListForRemoval();
}

std::uint32_t PermutationReformulator::nbElements(std::int32_t collection) const {
  return isReformulated(collection) ? n_ : 0;
}

bool PermutationReformulator::isReformulated(std::int32_t collection) const {
  // The sign is tested before the cast, since -1 would wrap to 4294967295 and be compared as a
  // real index.
  return collection >= 0 && static_cast<std::uint32_t>(collection) == listIndex_;
}

PNode PermutationReformulator::indexOfNode(std::int32_t list, std::int32_t element) {
  // Before run has created the positions the vector is empty, so every element gets the constant
  // -1. With n = 3, elements 0 to 2 have a position and element 3 does not.
  if (!isReformulated(list) || element < 0 || static_cast<std::uint32_t>(element) >= variables_.positions.size()) {
    return dag().addIntConstant(-1);
  }
  const PNode position = variables_.positions[static_cast<std::size_t>(element)];
  // Asked again, the node is already an integer decision: nothing changes.
  resetNodeContent(position, kind::kInteger, subvalue::kInt, kResetDropOperands | kResetDropValue);
  return position;
}

// Both arguments are ignored, and each call adds a fresh node instead of reusing an earlier
// literal.
PNode PermutationReformulator::containsLiteral(std::int32_t, std::uint32_t) {
  const PNode literal = newVariable(kind::kBoolean, subvalue::kBool);
  literal.setIntBounds(1, 1);
  return literal;
}

PNode PermutationReformulator::newVariable(NodeKind type, SubValueType subValueType) {
  const PNode variable = dag().addNode(type, subValueType);
  variable.setFailable(false);
  return variable;
}

void PermutationReformulator::createArcVariables(LinearizationState& state, PNode list) {
  const std::uint32_t model = list.modelIndex();
  const std::int32_t listExpression = model == kNoNode ? -1 : static_cast<std::int32_t>(model);
  // Index n is the depot, hence n + 1 rows and columns. For n = 3 that makes 16 arcs, of which the
  // 4 on the diagonal are fixed to 0 and 12 stay free.
  variables_.arcs.assign(std::size_t{n_} + 1, {});
  for (std::uint32_t i = 0; i <= n_; ++i) {
    auto& row = variables_.arcs[i];
    row.reserve(std::size_t{n_} + 1);
    for (std::uint32_t j = 0; j <= n_; ++j) {
      const PNode x = newVariable(kind::kBoolean, subvalue::kBool);
      if (i == j) x.intersectBounds({0, 0});
      row.push_back(x);
      (void)state.routingRecord().addPermutationArcVar(x, listExpression, static_cast<std::int32_t>(i),
                                                       static_cast<std::int32_t>(j));
    }
  }
}

void PermutationReformulator::createPositionVariables() {
  namespace d = permutation_reformulator_detail;
  variables_.positions.clear();
  variables_.positions.reserve(n_);
  // The cast comes before the subtraction, because n_ - 1 in unsigned arithmetic would wrap for n
  // = 0. For n = 4 the range is [0, 3].
  const DoubleInterval range = d::rangeOrEmpty(0, static_cast<double>(n_) - 1);
  for (std::uint32_t i = 0; i < n_; ++i) {
    const PNode p = newVariable(kind::kFloat, subvalue::kFloat);
    p.intersectBounds(range);
    variables_.positions.push_back(p);
  }
}

void PermutationReformulator::createTimeVariables(const PermutationMatch& match) {
  namespace d = permutation_reformulator_detail;
  for (const TimeWindowRecord& window : match.timeWindows) {
    std::vector<PNode> times;
    times.reserve(std::size_t{n_} + (window.hasReturn ? 1 : 0));
    for (std::uint32_t i = 0; i < n_; ++i) {
      const PNode t = newVariable(kind::kFloat, subvalue::kFloat);
      // A value whose latest start is below its earliest, say 5 against 8, gets the empty interval
      // instead of inverted bounds.
      t.intersectBounds(d::rangeOrEmpty(d::entryOr(window.earliest, i, -d::kInf), d::entryOr(window.latest, i, d::kInf)));
      times.push_back(t);
    }
    if (window.hasReturn) {
      const PNode back = newVariable(kind::kFloat, subvalue::kFloat);
      // Entry n of the latest starts, just after the n values, belongs to the return.
      const double latestReturn = d::entryOr(window.latest, n_, d::kInf);
      // The lower bound is the due time, so the variable minus depotDue cannot be negative. With
      // depotDue 100, a latest return of 80 gives [100, 100] and one of 130 gives [100, 130].
      back.intersectBounds({window.depotDue, std::max(window.depotDue, latestReturn)});
      times.push_back(back);
    }
    // The return time, when there is one, is the last entry, at index n.
    variables_.timeVariables[window.id] = std::move(times);
  }
}

void PermutationReformulator::createLoadVariables(const PermutationMatch& match) {
  for (const CapacityRecord& capacity : match.capacities) {
    std::vector<PNode> loads;
    loads.reserve(n_);
    // The capacity step bounds these loads later from the record's limits and demands, and finds
    // them by the record id stored here.
    for (std::uint32_t i = 0; i < n_; ++i) loads.push_back(newVariable(kind::kFloat, subvalue::kFloat));
    variables_.loadVariables[capacity.id] = std::move(loads);
  }
}

void PermutationReformulator::createReturnArcVariables(const PermutationMatch& match) {
  variables_.returnArcs.clear();
  // The matrix stays empty without return-arc terms, so it must not be indexed unless the match
  // has some. Unlike the arcs, it has no depot row or column.
  if (match.returnArcTerms.empty()) return;
  variables_.returnArcs.assign(n_, {});
  for (std::uint32_t i = 0; i < n_; ++i) {
    auto& row = variables_.returnArcs[i];
    row.reserve(n_);
    for (std::uint32_t j = 0; j < n_; ++j) {
      const PNode r = newVariable(kind::kBoolean, subvalue::kBool);
      if (i == j) r.intersectBounds({0, 0});
      row.push_back(r);
    }
  }
}

void PermutationReformulator::runSubReformulators(const PermutationMatch& match) {
  namespace d = permutation_reformulator_detail;
  Preprocessor& owner = preprocessor();
  PDag& graph = dag();
  // Each result is only marked, not deleted, so the node handles in the match stay usable for the
  // steps that follow.
  markForRemoval(d::runStep<SimplePermutationReformulator>(owner, graph, match, variables_));
  markForRemoval(d::runStep<PermutationReturnArcReformulator>(owner, graph, match, variables_));
  markForRemoval(d::runStep<PermutationTimeWindowsReformulator>(owner, graph, match, variables_));
  markForRemoval(d::runStep<PermutationDistanceReformulator>(owner, graph, match, variables_));
  markForRemoval(d::runStep<PermutationToDepotDistanceReformulator>(owner, graph, match, variables_));
  markForRemoval(d::runStep<PermutationFromDepotDistanceReformulator>(owner, graph, match, variables_));
  markForRemoval(d::runStep<PermutationIncrementalCapacityReformulator>(owner, graph, match, variables_));
}

void PermutationReformulator::reformulateIndexOf() {
  PDag& graph = dag();
  // The count is read once, so nodes added by the rewrites do not extend the scan.
  const std::uint32_t count = graph.nodeCount();
  for (std::uint32_t v = 0; v < count; ++v) {
    const PNode node{&graph, v};
    // The operand count is tested here because operands 0 and 1 are read just below.
    if (node.type() != kind::kIndexOf || nodesToRemove_.contains(node) || node.operandCount() < 2) continue;
    const PNode collection = node.operand(0);
    const PNode searched = node.operand(1);
    if (!isReformulated(static_cast<std::int32_t>(collection.index))) continue;
    if (collection.type() != kind::kList && collection.type() != kind::kSet) continue;
    // A position can be picked only for an element known now; an index_of whose element is
    // computed is left as it is.
    if (searched.type() != kind::kConstant) continue;
    if (searched.subValueType() != subvalue::kBool && searched.subValueType() != subvalue::kInt) continue;
    IndexOfReformulator step(preprocessor(), graph);
    markForRemoval(step.run(node, *this));
  }
}

void PermutationReformulator::reformulateContains() {
  PDag& graph = dag();
  const std::uint32_t count = graph.nodeCount();
  for (std::uint32_t v = 0; v < count; ++v) {
    const PNode node{&graph, v};
    if (node.type() != kind::kContains || nodesToRemove_.contains(node) || node.operandCount() < 2) continue;
    // The collection is not checked here; the reformulator receives this object and can ask it
    // through isReformulated.
    ContainsReformulator step(preprocessor(), graph);
    markForRemoval(step.linearize(node, *this));
  }
}

void PermutationReformulator::markListForRemoval() {
  const PNode list{&dag(), listIndex_};
  // When the list is already marked, its parents are not looked at either.
  if (nodesToRemove_.contains(list)) return;
  // parents() rebuilds the stale parent lists first.
  for (const PNode parent : list.parents()) {
    if (parent.restrictionMarks() != 0 || parent.keepMarks() != 0) continue;
    nodesToRemove_.insert(parent);
  }
  nodesToRemove_.insert(list);
}

void PermutationReformulator::markForRemoval(const std::vector<PNode>& nodes) {
  nodesToRemove_.insert(nodes.begin(), nodes.end());
}

}  // namespace vorlan
