/*
 * Sorts the sum and comparison nodes of a kernel model into categories, then turns the sum
 * categories into tables read from the side of a decision. Predicates on node kinds, bounds and
 * parents feed the classification, whose closed categories drive one pass that fills a record per
 * scalar decision. The decision lists, the movability flags and the flat boolean links are derived
 * from those records, while the slacks come straight from the categories and the objective
 * coefficients straight from the kernel. The constructor runs these steps in sequence, and the
 * object only answers queries afterwards.
 */
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"

#include <cassert>
#include <span>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Used only on float lower bounds in isAtLeastOneSum; the fixed and unit tests compare bounds
// exactly.
constexpr double kTolerance = 1e-6;

bool isSumKind(std::uint8_t k) { return k == kind::kSum || k == kind::kScalarSum; }

bool isComparisonKind(std::uint8_t k) {
  switch (k) {
    case kind::kEq:
    case kind::kGeq:
    case kind::kGt:
    case kind::kLeq:
    case kind::kLt:
    case kind::kNeq:
    case kind::kDoubleEq:
    case kind::kDoubleGeq:
    case kind::kDoubleGt:
    case kind::kDoubleLeq:
    case kind::kDoubleLt:
    case kind::kDoubleNeq: return true;
    default: return false;
  }
}

bool isEqualityKind(std::uint8_t k) { return k == kind::kEq || k == kind::kDoubleEq; }

bool isDecisionKind(std::uint8_t k) {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList || k == kind::kSet ||
         k == kind::kInterval;
}

bool isScalar(const KernelDag& kernel, NodeIndex node) {
  return kernel.valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Scalar);
}

// The other operand of a two-operand node that has `node` as an operand.
NodeIndex otherOperand(const KernelDag& kernel, NodeIndex parent, NodeIndex node) {
  // When node fills both places, child 1 is returned and is node itself, a case asksPositive has
  // to rule out.
  return kernel.child(parent, 0) == node ? kernel.child(parent, 1) : kernel.child(parent, 0);
}

}  // namespace

// The order is partly binding: the categories must exist before the records and the slacks, and
// the records before the lists, the flags and the boolean links. The objective coefficients depend
// on the kernel alone.
BasicMoveFixedFields::BasicMoveFixedFields(const KernelDag& kernel) : kernel_(&kernel) {
  createCategories();
  buildDecisionRecords();
  buildDecisionLists();
  buildSlacks();
  buildFlags();
  buildObjectiveCoefficients();
  buildBoolSumLinks();
}

// ---------------------------------------------------------------------------
// Predicates

bool BasicMoveFixedFields::isSumOfDecisions(NodeIndex node, std::uint8_t widestKind) const {
  const KernelDag& k = *kernel_;
  if (!isSumKind(k.kind[node]) || k.nbChildren(node) < 2) return false;
  // The widest kind must really occur, which keeps the boolean, integer and float sums disjoint.
  // With boolean 0 and integer 1, children of kinds 0, 1, 0 make an integer sum, while 0, 0 pass
  // the width test for integer but leave widestSeen false.
  bool widestSeen = false;
  for (NodeIndex c : k.childrenOf(node)) {
    if (k.kind[c] > widestKind) return false;  // decision kinds are 0, 1, 2 by width
    widestSeen = widestSeen || k.kind[c] == widestKind;
  }
  return widestSeen;
}

bool BasicMoveFixedFields::isBoolSum(NodeIndex node) const { return isSumOfDecisions(node, kind::kBoolean); }
bool BasicMoveFixedFields::isIntSum(NodeIndex node) const { return isSumOfDecisions(node, kind::kInteger); }
bool BasicMoveFixedFields::isFloatSum(NodeIndex node) const { return isSumOfDecisions(node, kind::kFloat); }

bool BasicMoveFixedFields::isFixedSum(NodeIndex node) const {
  const KernelDag& k = *kernel_;
  if (isConstraintNode(k, node) && isScalar(k, node) && k.minBound[node] == k.maxBound[node]) return true;
  for (NodeIndex p : k.parentsOf(node)) {
    // The other side of the equality is not looked at, so x + y == z counts as fixed just as x + y
    // == 3 does.
    if (isUserConstraint(p) && isEqualityKind(k.kind[p])) return true;
  }
  return false;
}

// Each way to be a unit sum also satisfies isFixedSum, so unit sums are a subset of the fixed ones
// and createCategories has to separate the two explicitly.
bool BasicMoveFixedFields::isUnitSum(NodeIndex node) const {
  const KernelDag& k = *kernel_;
  if (isConstraintNode(k, node) && isScalar(k, node) && k.minBound[node] == 1 && k.maxBound[node] == 1) return true;
  for (NodeIndex p : k.parentsOf(node)) {
    if (!isUserConstraint(p) || !isEqualityKind(k.kind[p]) || k.nbChildren(p) != 2) continue;
    const NodeIndex other = otherOperand(k, p, node);
    // Unlike isFixedSum, this needs the constant itself: x + y == 1 is a unit sum, x + y == 2 is
    // merely fixed.
    if (k.kind[other] == kind::kConstant && k.extraAsDouble(other) == 1) return true;
  }
  return false;
}

// The comparison holds only when `node` is positive, read on the table of
// the comparison with a constant 0 or 1 on the other side.
bool BasicMoveFixedFields::asksPositive(NodeIndex node, NodeIndex comparison) const {
  const KernelDag& k = *kernel_;
  if (!isComparisonKind(k.kind[comparison]) || k.nbChildren(comparison) != 2) return false;
  const bool nodeFirst = k.child(comparison, 0) == node;
  const NodeIndex other = otherOperand(k, comparison, node);
  // Comparing a node with itself says nothing about its sign, and the value read below is
  // meaningful only for a constant.
  if (other == node || k.kind[other] != kind::kConstant) return false;
  const double c = k.extraAsDouble(other);
  const std::uint8_t cmp = k.kind[comparison];
  // The type of the constant selects the table. Over integers, sum > 0 and sum >= 1 say the same,
  // so both are accepted, as are the mirrored 0 < sum and 1 <= sum, where nodeFirst is false.
  if (k.valueType[other] != KernelDag::kFloatType) {
    switch (cmp) {
      case kind::kEq:
      case kind::kNeq: return c == 0;
      case kind::kGt: return nodeFirst && c == 0;
      case kind::kGeq: return nodeFirst && c == 1;
      case kind::kLt: return !nodeFirst && c == 0;
      case kind::kLeq: return !nodeFirst && c == 1;
      default: return false;
    }
  }
  // Between 0 and 1 a float has other positive values, so a threshold of 1 is not equivalent to
  // being positive and only 0 is kept.
  if (c != 0) return false;
  switch (cmp) {
    case kind::kDoubleNeq: return true;
    case kind::kDoubleGt: return nodeFirst;
    case kind::kDoubleLt: return !nodeFirst;
    default: return false;
  }
}

bool BasicMoveFixedFields::isAtLeastOneSum(NodeIndex node) const {
  const KernelDag& k = *kernel_;
  if (k.kind[node] == kind::kConstant) return false;
  if (isScalar(k, node)) {
    // A sum whose lower bound is already positive has nothing left to ask. For floats, a bound
    // that approxEqual takes for 0 within the tolerance still counts as not positive.
    const double lo = k.minBound[node];
    if (k.valueType[node] == KernelDag::kFloatType) {
      if (lo > 0 && !approxEqual(lo, 0, kTolerance)) return false;
    } else if (lo > 0) {
      return false;
    }
  }
  if (isFixedSum(node)) return false;
  for (NodeIndex p : k.parentsOf(node)) {
    // Only comparisons outside the constraint list count here, those whose result the model does
    // not directly impose.
    if (!isUserConstraint(p) && asksPositive(node, p)) return true;
  }
  return false;
}

bool BasicMoveFixedFields::isNonStrictComparison(NodeIndex node) const {
  switch (kernel_->kind[node]) {
    case kind::kEq:
    case kind::kGeq:
    case kind::kLeq:
    case kind::kDoubleEq:
    case kind::kDoubleGeq:
    case kind::kDoubleLeq: return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Construction

void BasicMoveFixedFields::createCategories() {
  const KernelDag& k = *kernel_;
  // Numeric type is judged by the operands and not by the comparison's kind, so a kGeq node with
  // one float operand lands in doubleComparisons_.
  const auto hasDoubleOperand = [&k](NodeIndex node) {
    for (NodeIndex c : k.childrenOf(node)) {
      if (k.valueType[c] == KernelDag::kFloatType) return true;
    }
    return false;
  };
  NodeClassification& cl = classification_;
  // Must be created before freeBoolSums_: these sums also satisfy the free predicate, and the
  // first category to claim a node keeps it. Swapping the two would leave this one empty.
  atLeastOneBoolSums_ = cl.createCategory(
      [this](NodeIndex n) { return isAtLeastOneSum(n) && isBoolSum(n) && !isFixedSum(n); });
  freeBoolSums_ = cl.createCategory([this](NodeIndex n) { return isBoolSum(n) && !isFixedSum(n); });
  fixedBoolSums_ =
      cl.createCategory([this](NodeIndex n) { return isBoolSum(n) && isFixedSum(n) && !isUnitSum(n); });
  unitBoolSums_ = cl.createCategory([this](NodeIndex n) { return isBoolSum(n) && isUnitSum(n); });
  fixedFloatSums_ = cl.createCategory([this](NodeIndex n) { return isFloatSum(n) && isFixedSum(n); });
  freeFloatSums_ = cl.createCategory([this](NodeIndex n) { return isFloatSum(n) && !isFixedSum(n); });
  fixedIntSums_ = cl.createCategory([this](NodeIndex n) { return isIntSum(n) && isFixedSum(n); });
  freeIntSums_ = cl.createCategory([this](NodeIndex n) { return isIntSum(n) && !isFixedSum(n); });
  doubleComparisons_ = cl.createCategory(
      [this, hasDoubleOperand](NodeIndex n) { return isNonStrictComparison(n) && hasDoubleOperand(n); });
  integerComparisons_ = cl.createCategory(
      [this, hasDoubleOperand](NodeIndex n) { return isNonStrictComparison(n) && !hasDoubleOperand(n); });
  cl.close(NodeLevels{k.priority, k.nbPriorities, k.lastPriority});

  // Aggregates list their parts in the order given, and buildDecisionRecords walks them in that
  // order, so it also shapes the order of sums inside a record.
  notFixedBoolSums_ = AgregatedCategory({&atLeastOneBoolSums_, &freeBoolSums_});
  fixedOrUnitBoolSums_ = AgregatedCategory({&fixedBoolSums_, &unitBoolSums_});
  sumsOfBools_ = AgregatedCategory({&atLeastOneBoolSums_, &freeBoolSums_, &fixedBoolSums_, &unitBoolSums_});
  intSums_ = AgregatedCategory({&fixedIntSums_, &freeIntSums_});
  floatSums_ = AgregatedCategory({&fixedFloatSums_, &freeFloatSums_});
}

const DecisionSumRecord& BasicMoveFixedFields::recordOf(NodeIndex decision) const {
  // The index is taken among all decisions but the table covers only the scalar ones, so the
  // argument must be a scalar decision.
  const std::uint32_t i = kernel_->aggregate(KernelAggregate::Decisions).indexOf(decision);
  assert(i < decisionRecords_.size());
  return decisionRecords_[i];
}

// Lays the records' boolean lists end to end in one vector. If the first decision has 2 sums and
// the next has 3, their links start at 0 and 2 and the vector ends with 5 entries. Nodes without a
// record keep a count of 0.
void BasicMoveFixedFields::buildBoolSumLinks() {
  boolSumLinksByNode_.assign(kernel_->nbNodes, BoolSumLinks{});
  for (const DecisionSumRecord& r : decisionRecords_) {
    BoolSumLinks& links = boolSumLinksByNode_[r.node];
    // Read before this decision's links are appended, so it is the offset of the first of them.
    links.first = static_cast<std::uint32_t>(boolSumLinks_.size());
    links.count = static_cast<std::uint32_t>(r.boolSums.size());
    links.inFixedSum = r.nbFixedBoolSums > 0;
    for (std::size_t j = 0; j < r.boolSums.size(); ++j) {
      boolSumLinks_.push_back({static_cast<std::uint32_t>(r.boolSums[j]), r.boolSumPositions[j]});
    }
  }
}

void BasicMoveFixedFields::buildDecisionRecords() {
  const KernelDag& k = *kernel_;
  const AgregatedCategory& decisions = k.aggregate(KernelAggregate::Decisions);
  // Sized by the scalar decisions yet filled from the list of all decisions, which relies on the
  // scalar ones coming first there.
  decisionRecords_.resize(k.aggregate(KernelAggregate::ScalarDecisions).count());
  for (std::uint32_t i = 0; i < decisionRecords_.size(); ++i) {
    decisionRecords_[i].node = decisions.at(i);
    decisionRecords_[i].index = i;
  }
  using Record = DecisionSumRecord;
  using SumList = std::vector<std::int32_t> Record::*;
  using PositionList = std::vector<std::uint32_t> Record::*;
  // Walks from sums to children and appends to the child's record, so the sum and position lists
  // grow together. The counter's type is left open because the free counts are signed and the
  // fixed ones unsigned. An integer sum may hold booleans, and these then get entries in their
  // intSums.
  const auto addSums = [&](const Category& sums, auto counter, SumList list, PositionList positions) {
    for (std::uint32_t s = 0; s < sums.count(); ++s) {
      const NodeIndex sum = sums.at(s);
      for (std::uint32_t j = 0; j < k.nbChildren(sum); ++j) {
        Record& r = decisionRecords_[decisions.indexOf(k.child(sum, j))];
        r.*counter += 1;
        (r.*list).push_back(static_cast<std::int32_t>(sum));
        (r.*positions).push_back(j);
      }
    }
  };
  // The calls on free sums must all precede those on fixed sums, since that alone puts the free
  // entries first in each list. A boolean at position 2 of free sum 40 and position 0 of unit sum
  // 17 ends with boolSums 40, 17, positions 2, 0 and one free and one fixed sum.
  addSums(notFixedBoolSums_, &Record::nbFreeBoolSums, &Record::boolSums, &Record::boolSumPositions);
  addSums(freeIntSums_, &Record::nbFreeIntSums, &Record::intSums, &Record::intSumPositions);
  addSums(freeFloatSums_, &Record::nbFreeFloatSums, &Record::floatSums, &Record::floatSumPositions);
  addSums(fixedOrUnitBoolSums_, &Record::nbFixedBoolSums, &Record::boolSums, &Record::boolSumPositions);
  addSums(fixedIntSums_, &Record::nbFixedIntSums, &Record::intSums, &Record::intSumPositions);
  addSums(fixedFloatSums_, &Record::nbFixedFloatSums, &Record::floatSums, &Record::floatSumPositions);
}

void BasicMoveFixedFields::buildDecisionLists() {
  using Record = DecisionSumRecord;
  // One row per decision type, naming the counter and sum list to read and the four lists to fill.
  // Only sums of the decision's own type are consulted, so a boolean whose sole fixed sum is an
  // integer one is still filed under freeBools_.
  struct Lists {
    KernelCategory category;
    std::uint32_t Record::*nbFixed;
    std::vector<std::int32_t> Record::*sums;
    std::vector<NodeIndex>* free;
    std::vector<NodeIndex>* singleFixed;
    std::vector<NodeIndex>* multiFixed;
    std::vector<NodeIndex>* movable;
  };
  const Lists lists[] = {
      {KernelCategory::BooleanDecisions, &Record::nbFixedBoolSums, &Record::boolSums, &freeBools_, &singleFixedBools_,
       &multiFixedBools_, &movableBools_},
      {KernelCategory::IntegerDecisions, &Record::nbFixedIntSums, &Record::intSums, &freeInts_, &singleFixedInts_,
       &multiFixedInts_, &movableInts_},
      {KernelCategory::FloatDecisions, &Record::nbFixedFloatSums, &Record::floatSums, &freeFloats_,
       &singleFixedFloats_, &multiFixedFloats_, &movableFloats_},
  };
  for (const Lists& l : lists) {
    const NodeCategory& category = kernel_->category(l.category);
    for (std::uint32_t i = 0; i < category.count(); ++i) {
      const Record& r = recordOf(category.at(i));
      const std::uint32_t nbFixed = r.*l.nbFixed;
      if (nbFixed == 0) l.free->push_back(r.node);
      else if (nbFixed == 1) l.singleFixed->push_back(r.node);
      else l.multiFixed->push_back(r.node);
      // Independent of the three-way split above. A decision in one fixed sum goes to both
      // singleFixed and movable, one in no sum is free but not movable, and one in two fixed sums
      // is never movable.
      if (nbFixed < 2 && !(r.*l.sums).empty()) l.movable->push_back(r.node);
    }
  }
}

void BasicMoveFixedFields::buildSlacks() {
  const KernelDag& k = *kernel_;
  // parentLevelEnd holds a row of this many entries per node; the first entry of a row is the end
  // of level 0, hence the number of parents there.
  const std::size_t stride = k.nbPriorities + std::size_t{1};
  const auto addSlacks = [&](const Category& sums, std::uint8_t decisionKind, std::vector<SumSlack>& out) {
    for (std::uint32_t s = 0; s < sums.count(); ++s) {
      const NodeIndex sum = sums.at(s);
      std::uint32_t found = 0;
      std::uint32_t position = 0;
      // Stops at the second candidate, since two already disqualify the sum. Children of the right
      // kind with 3, 1 and 2 parents at level 0 give the slack (sum, 1); with 1 and 1 the sum is
      // dropped.
      for (std::uint32_t j = 0; j < k.nbChildren(sum) && found < 2; ++j) {
        const NodeIndex c = k.child(sum, j);
        if (k.kind[c] != decisionKind || k.parentLevelEnd[c * stride] >= 2) continue;
        ++found;
        position = j;
      }
      if (found == 1) out.emplace_back(sum, position);
    }
  };
  addSlacks(unitBoolSums_, kind::kBoolean, unitSumSlacks_);
  addSlacks(fixedIntSums_, kind::kInteger, fixedIntSumSlacks_);
  addSlacks(fixedFloatSums_, kind::kFloat, fixedFloatSumSlacks_);
}

void BasicMoveFixedFields::buildFlags() {
  using Record = DecisionSumRecord;
  const auto movable = [this](const Category& fixedSums, KernelCategory decisions, std::int32_t Record::*nbFree,
                              std::uint32_t Record::*nbFixed) {
    // Without fixed sums nothing restrains the type, so the answer is true even if the model has
    // no decision of that type.
    if (fixedSums.count() == 0) return true;
    const NodeCategory& category = kernel_->category(decisions);
    for (std::uint32_t i = 0; i < category.count(); ++i) {
      const Record& r = recordOf(category.at(i));
      // Stricter than the movable lists: a decision whose only sum is a fixed one appears in
      // movableBools_ but does not set the flag, because it also needs a free sum.
      if (r.*nbFree > 0 && r.*nbFixed < 2) return true;
    }
    return false;
  };
  hasMovableBools_ = movable(fixedOrUnitBoolSums_, KernelCategory::BooleanDecisions, &Record::nbFreeBoolSums,
                             &Record::nbFixedBoolSums);
  hasMovableInts_ =
      movable(fixedIntSums_, KernelCategory::IntegerDecisions, &Record::nbFreeIntSums, &Record::nbFixedIntSums);
  hasMovableFloats_ = movable(fixedFloatSums_, KernelCategory::FloatDecisions, &Record::nbFreeFloatSums,
                              &Record::nbFixedFloatSums);
}

void BasicMoveFixedFields::buildObjectiveCoefficients() {
  const KernelDag& k = *kernel_;
  const AgregatedCategory& decisions = k.aggregate(KernelAggregate::Decisions);
  objectiveCoefficients_.assign(decisions.count(), 0.0);
  for (std::size_t j = 0; j < k.objectives.size(); ++j) {
    const NodeIndex objective = k.objectives[j];
    // An objective that is a bare decision or another expression contributes nothing, and its
    // decisions may keep 0.
    if (!isSumKind(k.kind[objective])) continue;
    // Signs are aligned so that a lower contribution is better: a coefficient 3 under direction 1
    // is stored as -3. An objective without a direction entry is not negated.
    const double sign = j < k.objectiveDirections.size() && k.objectiveDirections[j] == 1 ? -1.0 : 1.0;
    const bool scaled = k.kind[objective] == kind::kScalarSum;
    const std::span<const double> coefficients = k.coefficientsOf(objective);
    for (std::uint32_t p = 0; p < k.nbChildren(objective); ++p) {
      const NodeIndex c = k.child(objective, p);
      // Terms that are expressions have no index among the decisions and must be skipped before
      // the lookup.
      if (!isDecisionKind(k.kind[c])) continue;
      double& entry = objectiveCoefficients_[decisions.indexOf(c)];
      // The first non-zero value stays, across objectives and within one. A stored 0, or the -0.0
      // a negated 0 gives, compares equal to 0 and so can still be replaced: 0 in the first
      // objective and 5 in the second gives 5.
      if (entry != 0) continue;
      // A coefficient row may stop short; a missing entry reads as 0.
      const double coefficient = scaled ? (p < coefficients.size() ? coefficients[p] : 0.0) : 1.0;
      entry = coefficient * sign;
    }
  }
}

}  // namespace vorlan
