/*
 * Replaces every set decision of the graph by one 0/1 literal per element and rewrites the
 * expressions over sets in terms of these literals. The literal rows are built first, because the
 * later steps read them through containsLiteral and nbElements. Each step then rewrites one family
 * of nodes in place or adds the nodes it made useless to a shared removal set, which later steps
 * consult to skip them. Nothing is deleted until the last step, so node indices stay valid during
 * the whole rewrite; the kept literals are then moved to their new indices.
 */
#include "presolve/linearization/SetReformulator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PActionError.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeListener.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/BinPackingConstraintRefiner.h"
#include "presolve/linearization/ContainsReformulator.h"
#include "presolve/linearization/CountReformulator.h"
#include "presolve/linearization/FamilyContainsReformulator.h"
#include "presolve/linearization/FamilyReformulator.h"
#include "presolve/linearization/FindReformulator.h"
#include "presolve/linearization/FunctionEvaluator.h"
#include "presolve/linearization/FunctionPurity.h"
#include "presolve/linearization/VariadicFunOrAggregateReformulator.h"

namespace vorlan {

namespace {

// The element states of one set decision.
struct SetElementCounts {
  std::int64_t universe = 0;  // n
  std::int64_t fixed = 0;     // required + excluded
  // With a universe of 5 elements, 2 required and 1 excluded, fixed is 3 and 2 elements are free;
  // only those need a decision.
  std::int64_t free() const noexcept { return universe - fixed; }
};

// The size recorded in the node's data set wins over the one of its domain. A node with neither
// counts as a set over no element, which later gives it an empty literal row.
std::int64_t setUniverseSize(const PDag& dag, std::uint32_t set) {
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(dag.dataSet(set));
  if (data != nullptr) return data->domainSize;
  const auto* domain = dynamic_cast<const DecisionCollectionDomain*>(dag.domain(set));
  return domain != nullptr ? domain->domainSize() : 0;
}

SetElementCounts setElementCounts(const PDag& dag, std::uint32_t set) {
  SetElementCounts counts;
  counts.universe = setUniverseSize(dag, set);
  // Without a collection domain no element is known to be in or out, so fixed stays 0 and the
  // whole universe counts as free.
  if (const auto* domain = dynamic_cast<const DecisionCollectionDomain*>(dag.domain(set))) {
    counts.fixed = static_cast<std::int64_t>(domain->nbIn()) + static_cast<std::int64_t>(domain->nbOut());
  }
  return counts;
}

bool isVariadicFunctionKind(NodeKind type) noexcept {
  switch (type) {
    case kind::kFunSum:
    case kind::kFunProduct:
    case kind::kFunMin:
    case kind::kFunMax:
    case kind::kFunAnd:
    case kind::kFunOr:
    case kind::kFunXor:
      return true;
    default:
      return false;
  }
}

bool isSetDecision(PNode node) { return !node.isEmpty() && node.type() == kind::kSet; }

// Compares as doubles, so the test holds for a constant node of any numeric subtype whose value
// equals x exactly.
bool isIntegerConstant(PNode node, double x) {
  return node.type() == kind::kConstant && node.value() == x;
}

// The set decision S of count(S), -1 for any other node.
std::int32_t countedSet(PNode node) {
  if (node.type() != kind::kCount || node.operandCount() == 0) return -1;
  const PNode set = node.operand(0);
  return isSetDecision(set) ? static_cast<std::int32_t>(set.index) : -1;
}

// count(S) != 0, count(S) > 0, count(S) >= 1 and their mirrored forms:
// the set S, -1 when the comparison is none of them.
std::int32_t matchNonEmptiness(PNode node) {
  if (node.operandCount() != 2) return -1;
  const PNode a = node.operand(0);
  const PNode b = node.operand(1);
  switch (node.type()) {
    // Inequality is symmetric, so the zero is looked for on both sides. The ordered comparisons
    // below accept the constant on one side only: count(S) > 0 matches, while 0 > count(S) does
    // not.
    case kind::kNeq:
    case kind::kDoubleNeq:
      if (isIntegerConstant(b, 0)) return countedSet(a);
      if (isIntegerConstant(a, 0)) return countedSet(b);
      return -1;
    case kind::kGt:
    case kind::kDoubleGt:
      return isIntegerConstant(b, 0) ? countedSet(a) : -1;
    case kind::kLt:
    case kind::kDoubleLt:
      return isIntegerConstant(a, 0) ? countedSet(b) : -1;
    // The bound here is 1, not 0: count(S) >= 0 holds for an empty set as well and says nothing
    // about emptiness.
    case kind::kGeq:
    case kind::kDoubleGeq:
      return isIntegerConstant(b, 1) ? countedSet(a) : -1;
    case kind::kLeq:
    case kind::kDoubleLeq:
      return isIntegerConstant(a, 1) ? countedSet(b) : -1;
    default:
      return -1;
  }
}

// count(S) == 0 either way round: the set S, else -1.
std::int32_t matchEmptiness(PNode node) {
  const NodeKind type = node.type();
  if ((type != kind::kEq && type != kind::kDoubleEq && type != kind::kIntervalEq) || node.operandCount() < 2) return -1;
  const PNode a = node.operand(0);
  const PNode b = node.operand(1);
  if (isIntegerConstant(b, 0)) return countedSet(a);
  if (isIntegerConstant(a, 0)) return countedSet(b);
  return -1;
}

// fun_min(S, F) or fun_max(S, F) over the set `set`.
bool isExtremumOver(PNode node, NodeKind type, std::int32_t set) {
  return node.type() == type && node.operandCount() == 2 && node.operand(0).index == static_cast<std::uint32_t>(set) &&
         node.operand(1).type() == kind::kFunction;
}

// The new node has no operand yet, so its bounds mean nothing until the caller has added the
// operands and called refreshFloatBounds.
PNode addBuildingBlock(PDag& dag, NodeKind type, SubValueType subValueType) {
  const PNode node = dag.addNode(type, subValueType);
  node.setFailable(false);
  return node;
}

// Hears the renumbering of the final removal, so that the literals the
// reformulator keeps can follow their nodes.
class RenumberingRecorder final : public NodeListener {
public:
  void added(PNode) override {}
  void removed(PNode) override {}
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override {}
  // Copies the table, since the reformulator reads it after the removal has returned. It stays
  // empty when no renumbering was announced.
  void renumbered(const std::vector<std::uint32_t>& renumbering) override { map = renumbering; }

  std::vector<std::uint32_t> map;
};

}  // namespace

// The limits on the number of sets and on their free elements are read only when checkLimits is
// true; maxRange is handed to the variadic step and countUnionLimit to the count step.
SetReformulator::SetReformulator(Preprocessor& preprocessor, PDag& dag, bool checkLimits, std::int32_t maxRange,
                                 std::int32_t maxNbSets, std::int32_t maxSetDomainsSum, double countUnionLimit)
    : Reformulator(preprocessor, dag),
      checkLimits_(checkLimits),
      maxRange_(maxRange),
      maxNbSets_(maxNbSets),
      maxSetDomainsSum_(maxSetDomainsSum),
      countUnionLimit_(countUnionLimit) {}

std::uint32_t SetReformulator::nbElements(std::int32_t collection) const {
  return static_cast<std::uint32_t>(rows_[collection].size());
}

bool SetReformulator::isReformulated(std::int32_t collection) const { return rows_.count(collection) != 0; }

// Throws std::out_of_range when the collection has no row or the element lies outside its
// universe. The result may be one of the two shared constants instead of a boolean decision.
PNode SetReformulator::containsLiteral(std::int32_t collection, std::uint32_t element) {
  return rows_.at(collection).at(element);
}

// The lookup that tolerates an unknown collection: it gives null where containsLiteral would
// throw.
const std::vector<PNode>* SetReformulator::literalRow(std::int32_t collection) const {
  const auto it = rows_.find(collection);
  return it == rows_.end() ? nullptr : &it->second;
}

void SetReformulator::run(LinearizationState& state) {
  // A named local, so that downward rounding lasts until the end of the run and also covers the
  // coefficients computed by the min and max rewrites.
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  buildLiteralsAndCheckLimits(state);
  // This step and the next recognise comparisons on count(S), so they must come before the step
  // that linearizes the count nodes themselves.
  refineBinPackingSums();
  linearizeDefaultedMinMax();
  reformulateFinds();
  reformulateFamilyContains();
  reformulateFamilies();
  reformulateCounts();
  reformulateContains();
  reformulateVariadics();
  scheduleSetRemovals();
  removeScheduledNodes();
}

void SetReformulator::buildLiteralsAndCheckLimits(LinearizationState& state) {
  PDag& graph = dag();
  // Read once, before the loop: the literals created below are appended to the graph and must not
  // be walked as if they were part of the model.
  const std::uint32_t count = graph.nodeCount();
  std::uint32_t setsWithFreeElements = 0;
  std::uint32_t freeElements = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (graph.type(i) == kind::kSet) {
      buildSetLiterals(state, graph.node(i));
      const SetElementCounts counts = setElementCounts(graph, i);
      // A set whose elements are all decided yields only constants, so it does not use up the
      // allowance on the number of sets.
      if (counts.fixed != counts.universe) ++setsWithFreeElements;
      freeElements += static_cast<std::uint32_t>(counts.free());
    }
    if (!checkLimits_) continue;
    // The limits are compared as unsigned numbers, so a negative one turns into a huge bound: -1
    // becomes 4294967295 and is not exceeded in practice.
    if (setsWithFreeElements > static_cast<std::uint32_t>(maxNbSets_)) {
      throw PActionError("Too many sets are present in the model: it cannot be linearized.");
    }
    if (freeElements > static_cast<std::uint32_t>(maxSetDomainsSum_)) {
      throw PActionError("Sets are too big: it cannot be linearized.");
    }
  }
}

void SetReformulator::buildSetLiterals(LinearizationState& state, PNode set) {
  PDag& graph = dag();
  const auto n = static_cast<std::uint32_t>(std::max<std::int64_t>(0, setUniverseSize(graph, set.index)));
  const auto* domain = dynamic_cast<const DecisionCollectionDomain*>(set.domain());
  // Without a domain the cardinality may be anything from 0 to n, so each element gets its own
  // decision.
  const DoubleInterval size = domain != nullptr ? domain->count() : DoubleInterval{0, static_cast<double>(n)};
  // An empty interval has no meaningful upper end, hence the first test. When the cardinality
  // cannot exceed 0, every element is absent, and this is tested before the certain members.
  const bool sizeAtMostZero = !size.isEmpty() && size.hi <= 0;
  const bool full = domain != nullptr && domain->certainlyContainsAll();
  const auto modelIndex = static_cast<std::int32_t>(set.modelIndex());
  std::vector<PNode> row;
  row.reserve(n);
  for (std::uint32_t e = 0; e < n; ++e) {
    if (sizeAtMostZero || (domain != nullptr && domain->isOut(e))) {
      row.push_back(zeroConstant());
    } else if (full || (domain != nullptr && domain->isIn(e))) {
      // A certain member has no decision that could carry it into the solution, so it is listed
      // under the set's model expression. Excluded elements are recorded nowhere.
      state.setData().requiredElements()[modelIndex].push_back(static_cast<std::int32_t>(e));
      row.push_back(oneConstant());
    } else {
      const PNode literal = addBuildingBlock(graph, kind::kBoolean, subvalue::kBool);
      // The literal takes over the model expression of the set, and the listener entry on the next
      // line tells which element it decides. Both are needed to read the set value back.
      graph.setModelIndex(literal.index, set.modelIndex());
      state.setData().addElementDecision(literal, e);
      row.push_back(literal);
    }
  }
  // Position e of the row is element e, whatever stands there. For a universe of 4 with 1 excluded
  // and 3 required, the row is literal, 0, literal, 1.
  rows_[static_cast<std::int32_t>(set.index)] = std::move(row);
  // Scheduled from the start, but the set node stays in the graph until the last step, so the
  // rewrites in between can still read its parents and its domain.
  removal_.insert(set.index);
}

PNode SetReformulator::zeroConstant() {
  // Created on first use and shared by all rows. The handle becomes empty again if the final
  // removal drops the node, and a later call would then make a new constant.
  if (zero_.isEmpty()) zero_ = dag().addIntConstant(0);
  return zero_;
}

PNode SetReformulator::oneConstant() {
  if (one_.isEmpty()) one_ = dag().addIntConstant(1);
  return one_;
}

void SetReformulator::schedule(const std::vector<PNode>& nodes) {
  for (const PNode node : nodes) removal_.insert(node.index);
}

void SetReformulator::refineBinPackingSums() {
  PDag& graph = dag();
  const std::uint32_t count = graph.nodeCount();
  std::vector<PNode> loads;
  std::unordered_map<std::uint32_t, PNode> conditions;
  for (std::uint32_t i = 0; i < count; ++i) {
    const PNode condition = graph.node(i);
    // Only sums over a set with an explicit non-emptiness test in the graph, such as count(S) > 0,
    // are collected; the test becomes the condition of the sum.
    const std::int32_t set = matchNonEmptiness(condition);
    if (set < 0) continue;
    for (const PNode parent : graph.node(static_cast<std::uint32_t>(set)).parents()) {
      if (parent.type() != kind::kFunSum) continue;
      // A later match for the same sum replaces the condition, not the
      // sum's place in the list.
      if (conditions.count(parent.index) == 0) loads.push_back(parent);
      conditions[parent.index] = condition;
    }
  }
  // Refining starts only after the walk is over, so the graph is not edited while its nodes and
  // parent lists are being iterated.
  BinPackingConstraintRefiner refiner(preprocessor(), graph);
  for (const PNode load : loads) {
    // The sums were found as parents of a set, which does not tell at which position they hold it;
    // the refiner is given only those that have a set as first operand.
    if (load.operandCount() > 0 && isSetDecision(load.operand(0))) refiner.refine(load, conditions.at(load.index));
  }
}

void SetReformulator::linearizeDefaultedMinMax() {
  PDag& graph = dag();
  const std::uint32_t count = graph.nodeCount();
  std::vector<DefaultedMinMaxMatch> maxima;
  std::vector<DefaultedMinMaxMatch> minima;
  for (std::uint32_t i = 0; i < count; ++i) {
    const PNode node = graph.node(i);
    if (node.type() != kind::kIf || node.operandCount() != 3) continue;
    const PNode condition = node.operand(0);
    DefaultedMinMaxMatch match;
    match.ifNode = node;
    PNode extremum;
    bool conditionIsNonEmpty = false;
    // A non-emptiness test puts the extremum in the "then" branch and the default in the "else"
    // branch; an emptiness test swaps them. So count(S) > 0 ? max : 5 and count(S) == 0 ? 5 : max
    // give the same match.
    if (const std::int32_t set = matchNonEmptiness(condition); set >= 0) {
      match.set = set;
      extremum = node.operand(1);
      match.defaultConstant = node.operand(2);
      conditionIsNonEmpty = true;
    } else if (const std::int32_t empty = matchEmptiness(condition); empty >= 0) {
      match.set = empty;
      match.defaultConstant = node.operand(1);
      extremum = node.operand(2);
    } else {
      continue;
    }
    if (match.defaultConstant.type() != kind::kConstant) continue;
    std::vector<DefaultedMinMaxMatch>* list = nullptr;
    // The extremum must range over the very set that the condition counts. Otherwise the condition
    // would not tell when the extremum has no element, and the rewrite would not be equivalent.
    if (isExtremumOver(extremum, kind::kFunMax, match.set)) {
      list = &maxima;
    } else if (isExtremumOver(extremum, kind::kFunMin, match.set)) {
      list = &minima;
    } else {
      continue;
    }
    match.function = extremum.operand(1);
    // The negation is made by the rewrite, only when it needs it.
    (conditionIsNonEmpty ? match.nonEmpty : match.empty) = condition;
    // Exactly one of nonEmpty and empty is filled in; the rewrites test the handle to know which
    // form the model already has.
    list->push_back(match);
  }
  for (const DefaultedMinMaxMatch& match : maxima) linearizeDefaultedMax(match);
  for (const DefaultedMinMaxMatch& match : minima) linearizeDefaultedMin(match);
}

namespace {

// f(k) at every element index k of the set, or nothing when f is impure or
// one of its values is not a finite number.
std::optional<std::vector<double>> evaluateAtElements(PDag& dag, PNode function, std::uint32_t nbElements) {
  FunctionPurityContext context(dag);
  const FunctionPurity purity = analyzeFunctionPurity(context, function);
  // The values become fixed coefficients, which is only right for a function whose result depends
  // on the element alone. A refusal leaves the if node as it was.
  if (!purity.pure) return std::nullopt;
  FunctionEvaluator evaluator(purity);
  std::vector<double> values;
  values.reserve(nbElements);
  for (std::uint32_t k = 0; k < nbElements; ++k) {
    const double v = evaluator.evaluate(static_cast<double>(k));
    if (!std::isfinite(v)) return std::nullopt;
    values.push_back(v);
  }
  // For a universe of 0 elements this is an empty list, not a missing one, so the callers can tell
  // that case from a refusal.
  return values;
}

// The negation of a matched condition, as a building block.
PNode negationOf(PDag& dag, PNode condition) {
  const PNode negation = addBuildingBlock(dag, kind::kNot, subvalue::kBool);
  negation.addOperand(condition);
  negation.refreshFloatBounds();
  return negation;
}

// A set that can hold no element: its if node takes the default.
void resetToDefault(PNode ifNode, PNode defaultConstant) {
  resetNodeWith(ifNode, kind::kScalarSum, subvalue::kFloat, [&] {
    // The sum 1·c keeps the if node itself in place, so that its parents go on reading the same
    // node.
    ifNode.addOperand(defaultConstant);
    ifNode.addCoefficient(1);
  });
  ifNode.refreshFailableAndArrayDomain();
}

}  // namespace

void SetReformulator::linearizeDefaultedMax(const DefaultedMinMaxMatch& match) {
  const double c = match.defaultConstant.value();
  if (!std::isfinite(c)) return;
  const std::uint32_t m = nbElements(match.set);
  const std::optional<std::vector<double>> values = evaluateAtElements(dag(), match.function, m);
  if (!values) return;
  const PNode ifNode = match.ifNode;
  if (m == 0) {
    resetToDefault(ifNode, match.defaultConstant);
    return;
  }
  const double lo = *std::min_element(values->begin(), values->end());
  // The shift d makes every coefficient d + f(k) - c at least 0, so the 0 of an absent element
  // never beats a present one. With c = 5 and values 3 and 8, d is 2 and the coefficients are 0
  // and 5. The set {0} gives 0 + 5 - 2 = 3, both elements give 5 + 5 - 2 = 8, and the empty set
  // gives 0 + 5 = 5.
  const double d = std::max(0.0, c - lo);
  PDag& graph = dag();
  const PNode extremum = addBuildingBlock(graph, kind::kMax, subvalue::kFloat);
  // Minus infinity is the neutral value of a maximum, so it does not take part in the result.
  graph.setValue(extremum.index, -std::numeric_limits<double>::infinity());
  for (std::uint32_t k = 0; k < m; ++k) {
    const PNode term = addBuildingBlock(graph, kind::kScalarSum, subvalue::kFloat);
    term.addOperand(containsLiteral(match.set, k));
    term.addCoefficient(d + (*values)[k] - c);
    term.refreshFloatBounds();
    extremum.addOperand(term);
  }
  extremum.refreshFloatBounds();
  resetNodeWith(ifNode, kind::kScalarSum, subvalue::kFloat, [&] {
    ifNode.addOperand(extremum);
    ifNode.addCoefficient(1);
    ifNode.addOperand(match.defaultConstant);
    ifNode.addCoefficient(1);
    // The shift is taken back only when the set is non-empty, since the terms of an empty set are
    // all 0 and contain no shift. With d = 0 the condition is not needed, and no negation is
    // created.
    if (d > 0) {
      ifNode.addOperand(match.nonEmpty.isEmpty() ? negationOf(graph, match.empty) : match.nonEmpty);
      ifNode.addCoefficient(-d);
    }
  });
  ifNode.refreshFailableAndArrayDomain();
}

void SetReformulator::linearizeDefaultedMin(const DefaultedMinMaxMatch& match) {
  const double c = match.defaultConstant.value();
  if (!std::isfinite(c)) return;
  const std::uint32_t m = nbElements(match.set);
  const std::optional<std::vector<double>> values = evaluateAtElements(dag(), match.function, m);
  if (!values) return;
  const PNode ifNode = match.ifNode;
  if (m == 0) {
    resetToDefault(ifNode, match.defaultConstant);
    return;
  }
  const double hi = *std::max_element(values->begin(), values->end());
  // An absent element contributes hi - c, which no present element exceeds, so no clamp at 0 is
  // needed here, unlike for the maximum. With c = 5 and values 3 and 8, d is 3. The set {0} gives
  // min(-2, 3) + 5 = 3, the set {1} gives min(3, 3) + 5 = 8, and the empty set gives 3 + 5 - 3 =
  // 5.
  const double d = hi - c;
  PDag& graph = dag();
  const PNode extremum = addBuildingBlock(graph, kind::kMin, subvalue::kFloat);
  graph.setValue(extremum.index, std::numeric_limits<double>::infinity());
  for (std::uint32_t k = 0; k < m; ++k) {
    const PNode literal = containsLiteral(match.set, k);
    // The term must be d, not 0, when the element is absent, hence a second operand that is 1
    // exactly when the literal is 0.
    const PNode negation = addBuildingBlock(graph, kind::kNot, subvalue::kBool);
    negation.addOperand(literal);
    negation.refreshFloatBounds();
    const PNode term = addBuildingBlock(graph, kind::kScalarSum, subvalue::kFloat);
    term.addOperand(literal);
    term.addCoefficient((*values)[k] - c);
    term.addOperand(negation);
    term.addCoefficient(d);
    term.refreshFloatBounds();
    extremum.addOperand(term);
  }
  extremum.refreshFloatBounds();
  resetNodeWith(ifNode, kind::kScalarSum, subvalue::kFloat, [&] {
    ifNode.addOperand(extremum);
    ifNode.addCoefficient(1);
    ifNode.addOperand(match.defaultConstant);
    ifNode.addCoefficient(1);
    // The correction applies to the empty set, the reverse of the maximum, so here it is a
    // non-emptiness condition that has to be negated.
    ifNode.addOperand(match.empty.isEmpty() ? negationOf(graph, match.nonEmpty) : match.empty);
    ifNode.addCoefficient(-d);
  });
  ifNode.refreshFailableAndArrayDomain();
}

namespace {

// Steps 4 to 9 each walk the nodes present when the step starts and hand
// every one of the wanted kinds that no earlier step scheduled for removal
// to `rewrite`.
template <class Wanted, class Rewrite>
void forEachUnscheduled(PDag& graph, const std::set<std::uint32_t>& removal, Wanted wanted, Rewrite rewrite) {
  const std::uint32_t count = graph.nodeCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    // The removal set is passed by reference and read again for each node, so a node scheduled by
    // an earlier rewrite of the same step is skipped too.
    if (wanted(i) && removal.count(i) == 0) rewrite(graph.node(i));
  }
}

}  // namespace

void SetReformulator::reformulateFinds() {
  PDag& graph = dag();
  FindReformulator reformulator(preprocessor(), graph);
  // The find step and the family_contains step schedule nothing here; the steps after them pass
  // the nodes returned by their reformulator to schedule.
  forEachUnscheduled(
      graph, removal_, [&](std::uint32_t i) { return graph.type(i) == kind::kFind; },
      [&](PNode node) { reformulator.run(node); });
}

void SetReformulator::reformulateFamilyContains() {
  PDag& graph = dag();
  FamilyContainsReformulator reformulator(preprocessor(), graph);
  forEachUnscheduled(
      graph, removal_, [&](std::uint32_t i) { return graph.type(i) == kind::kFamilyContains; },
      [&](PNode node) { reformulator.run(node); });
}

void SetReformulator::reformulateFamilies() {
  PDag& graph = dag();
  FamilyReformulator reformulator(preprocessor(), graph);
  forEachUnscheduled(
      graph, removal_,
      [&](std::uint32_t i) {
        const NodeKind type = graph.type(i);
        return type == kind::kPartition || type == kind::kDisjoint || type == kind::kCover;
      },
      [&](PNode node) { schedule(reformulator.run(node, *this)); });
}

void SetReformulator::reformulateCounts() {
  PDag& graph = dag();
  CountReformulator reformulator(preprocessor(), graph, countUnionLimit_);
  forEachUnscheduled(
      graph, removal_, [&](std::uint32_t i) { return graph.type(i) == kind::kCount; },
      [&](PNode node) { schedule(reformulator.linearize(node, *this)); });
}

void SetReformulator::reformulateContains() {
  PDag& graph = dag();
  ContainsReformulator reformulator(preprocessor(), graph);
  forEachUnscheduled(
      graph, removal_, [&](std::uint32_t i) { return graph.type(i) == kind::kContains; },
      [&](PNode node) { schedule(reformulator.linearize(node, *this)); });
}

void SetReformulator::reformulateVariadics() {
  PDag& graph = dag();
  VariadicFunOrAggregateReformulator reformulator(preprocessor(), graph, maxRange_);
  forEachUnscheduled(
      graph, removal_,
      [&](std::uint32_t i) {
        return VariadicFunOrAggregateReformulator::isRewrittenKind(graph.type(i)) &&
               !graph.testFlag(i, PNodeFlag::Failable);
      },
      [&](PNode node) { schedule(reformulator.linearize(node, *this)); });
}

void SetReformulator::scheduleSetRemovals() {
  PDag& graph = dag();
  for (const auto& [set, row] : rows_) {
    const auto index = static_cast<std::uint32_t>(set);
    if (index >= graph.nodeCount() || graph.type(index) != kind::kSet) continue;
    for (const std::uint32_t parent : graph.parents(index)) {
      // A parent that carries a restriction or keep mark is not scheduled, because something
      // besides its parents still needs it.
      if (scheduled(parent) || graph.restrictionMarks(parent) != 0 || graph.keepMarks(parent) != 0) continue;
      removal_.insert(parent);
    }
    removal_.insert(index);
  }
}

void SetReformulator::removeScheduledNodes() {
  PDag& graph = dag();
  std::vector<PNode> seeds;
  seeds.reserve(removal_.size());
  // The removal set is ordered, so the seeds are handed over by increasing node index.
  for (const std::uint32_t index : removal_) seeds.push_back(graph.node(index));
  PDagCleaner cleaner;
  // The cleaner decides which nodes can really go. What it accepts is removed even when the answer
  // is incomplete, and the error is raised only at the very end, once the handles are up to date.
  const bool complete = cleaner.collectRemovable(graph, seeds);
  // A linearized set stands for its model decision no more: its literals
  // do. Unbound, its removal does not tell the preprocessor that the
  // decision went away empty.
  for (const PNode node : cleaner.output()) {
    if (node.type() == kind::kSet && rows_.count(static_cast<std::int32_t>(node.index)) != 0) {
      graph.setModelIndex(node.index, kNoNode);
    }
  }
  RenumberingRecorder recorder;
  graph.addListener(&recorder);
  try {
    removeNodes(graph, cleaner.output());
  } catch (...) {
    // The recorder lives on this stack frame, so it must leave the graph's listeners on the error
    // path as well, or the graph would keep a dangling pointer.
    graph.removeListener(&recorder);
    throw;
  }
  graph.removeListener(&recorder);
  if (!recorder.map.empty()) {
    const auto follow = [&](PNode& node) {
      if (node.isEmpty()) return;
      // A handle whose node was dropped becomes the empty handle. The keys of the rows are not
      // translated: they remain the indices the sets had before the removal.
      const std::uint32_t moved = node.index < recorder.map.size() ? recorder.map[node.index] : kNoNode;
      node = moved == kNoNode ? PNode{} : graph.node(moved);
    };
    follow(zero_);
    follow(one_);
    for (auto& [set, row] : rows_) {
      for (PNode& literal : row) follow(literal);
    }
  }
  removal_.clear();
  if (!complete) throw PActionError("Some nodes could not be removed");
}

// Reads the graph without changing it, so it can be asked before a linearization is started.
// Unlike the run, it also bounds the free elements of each single set and the total size of the
// sets under variadic functions.
bool isSetLinearizationWithinLimits(const PDag& dag, std::int64_t maxFree, std::int64_t maxNbSets,
                                    std::int64_t maxSetDomainsSum, std::int64_t maxVariadicSum) {
  std::int64_t position = 1;
  std::int64_t freeTotal = 0;
  std::int64_t variadicTotal = 0;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const NodeKind type = dag.type(i);
    if (type == kind::kSet) {
      const SetElementCounts counts = setElementCounts(dag, i);
      const std::int64_t free = counts.free();
      // The position counts every set met, including those without free elements. With maxNbSets =
      // 2, a third set that has a free element is refused even if the first two are fully decided.
      if (free != 0 && position > maxNbSets) return false;
      if (free > maxFree) return false;
      freeTotal += free;
      ++position;
    } else if (isVariadicFunctionKind(type) && !dag.operands(i).empty()) {
      const std::uint32_t first = dag.operands(i)[0];
      // Counted per function node and over the whole universe: a set of 10 elements read by two
      // sums adds 20, however many of its elements are already fixed.
      if (dag.type(first) == kind::kSet) variadicTotal += setUniverseSize(dag, first);
    }
  }
  return freeTotal <= maxSetDomainsSum && variadicTotal <= maxVariadicSum;
}

}  // namespace vorlan
