// The fixed structure of a kernel model that the moves on scalar decisions
// read: the sums over scalar decisions grouped by what the model asks of
// them (at least one true, a fixed value, the value one, or nothing) and by
// the type of their terms, the non-strict comparisons grouped by numeric
// type, and for every scalar decision the sums holding it with its position
// in each.
//
// Built once per finalised kernel model and never changed afterwards. The
// categories point into the embedded classification, so the object neither
// moves nor copies.
//
// A node is "flagged as a constraint" when the kernel model checks it
// (non-zero changed bits or keep mark); it is a "user constraint" when it
// sits in the model's constraint list. When a node is claimed by several
// sum categories, the first one in creation order wins: atLeastOneBoolSums,
// freeBoolSums, fixedBoolSums, unitBoolSums, fixedFloatSums, freeFloatSums,
// fixedIntSums, freeIntSums, doubleComparisons, integerComparisons.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"

namespace vorlan {

// The sums that hold one scalar decision. In each list the sums that are
// not fixed come first: the first nbFree...Sums entries of boolSums are
// exactly the boolean sums holding the decision that are not fixed, and so
// for the integer and float lists. Positions match their sum entry by entry.
struct DecisionSumRecord {
  std::uint32_t node = 0;
  std::uint32_t index = 0;  // the decision's index among all decisions
  std::int32_t nbFreeBoolSums = 0;
  std::int32_t nbFreeIntSums = 0;
  std::int32_t nbFreeFloatSums = 0;
  std::uint32_t nbFixedBoolSums = 0;
  std::uint32_t nbFixedIntSums = 0;
  std::uint32_t nbFixedFloatSums = 0;
  std::vector<std::int32_t> boolSums;
  std::vector<std::int32_t> intSums;
  std::vector<std::int32_t> floatSums;
  std::vector<std::uint32_t> boolSumPositions;
  std::vector<std::uint32_t> intSumPositions;
  std::vector<std::uint32_t> floatSumPositions;
};

// A fixed sum and the child position of its only private decision.
using SumSlack = std::pair<std::uint32_t, std::uint32_t>;

// One boolean sum holding a decision and the decision's child position in
// it (an entry of boolSums and boolSumPositions).
struct BoolSumLink {
  std::uint32_t sum = 0;
  std::uint32_t position = 0;
};

// The boolean sums of one decision, packed for the moves that draw one of
// them at every attempt: `count` links from `first` in boolSumLinks(), in
// the order of the decision's record, the fixed sums last.
struct BoolSumLinks {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  bool inFixedSum = false;  // nbFixedBoolSums > 0
};

class BasicMoveFixedFields {
public:
  // Builds every field from a finalised kernel model, which must outlive
  // the object.
  explicit BasicMoveFixedFields(const KernelDag& kernel);
  BasicMoveFixedFields(const BasicMoveFixedFields&) = delete;
  BasicMoveFixedFields& operator=(const BasicMoveFixedFields&) = delete;

  // Node predicates.
  // A sum or scalar sum of at least two children, all boolean decisions.
  bool isBoolSum(NodeIndex node) const;
  // As isBoolSum over boolean and integer decisions, one at least integer.
  bool isIntSum(NodeIndex node) const;
  // As isBoolSum over scalar decisions, one at least float.
  bool isFloatSum(NodeIndex node) const;
  // Flagged as a constraint with a single-value range, or under a user
  // constraint eq or double eq.
  bool isFixedSum(NodeIndex node) const;
  // Flagged as a constraint with range [1, 1], or under a user constraint eq
  // or double eq against the constant 1.
  bool isUnitSum(NodeIndex node) const;
  // Not fixed, its lower bound not positive, and under a comparison (not a
  // user constraint) with a constant that asks it to be positive.
  bool isAtLeastOneSum(NodeIndex node) const;
  // eq, geq, leq or their double forms.
  bool isNonStrictComparison(NodeIndex node) const;

  const KernelDag& kernel() const noexcept { return *kernel_; }
  const NodeClassification& classification() const noexcept { return classification_; }

  const NodeCategory& atLeastOneBoolSums() const noexcept { return atLeastOneBoolSums_; }
  const NodeCategory& freeBoolSums() const noexcept { return freeBoolSums_; }
  const AgregatedCategory& notFixedBoolSums() const noexcept { return notFixedBoolSums_; }
  const NodeCategory& fixedBoolSums() const noexcept { return fixedBoolSums_; }
  const NodeCategory& unitBoolSums() const noexcept { return unitBoolSums_; }
  const AgregatedCategory& fixedOrUnitBoolSums() const noexcept { return fixedOrUnitBoolSums_; }
  // atLeastOneBoolSums, freeBoolSums, fixedBoolSums, unitBoolSums: the
  // "at least one" sums form its prefix.
  const AgregatedCategory& sumsOfBools() const noexcept { return sumsOfBools_; }
  const NodeCategory& freeIntSums() const noexcept { return freeIntSums_; }
  const NodeCategory& fixedIntSums() const noexcept { return fixedIntSums_; }
  const AgregatedCategory& intSums() const noexcept { return intSums_; }
  const NodeCategory& freeFloatSums() const noexcept { return freeFloatSums_; }
  const NodeCategory& fixedFloatSums() const noexcept { return fixedFloatSums_; }
  const AgregatedCategory& floatSums() const noexcept { return floatSums_; }
  const NodeCategory& doubleComparisons() const noexcept { return doubleComparisons_; }
  const NodeCategory& integerComparisons() const noexcept { return integerComparisons_; }

  // One entry per decision (index among all decisions): its coefficient in
  // the first objective sum that gives it a non-zero one, negated for a
  // maximized objective; 0 when none does.
  const std::vector<double>& objectiveCoefficients() const noexcept { return objectiveCoefficients_; }
  // One record per scalar decision, indexed as among all decisions.
  const std::vector<DecisionSumRecord>& decisionRecords() const noexcept { return decisionRecords_; }
  const DecisionSumRecord& recordOf(NodeIndex decision) const;
  // The boolean sums of `decision` (a node), read from two flat tables
  // instead of the record: the search reads them at every swap.
  const BoolSumLinks& boolSumLinksOf(NodeIndex decision) const {
    assert(decision < boolSumLinksByNode_.size());
    return boolSumLinksByNode_[decision];
  }
  const std::vector<BoolSumLink>& boolSumLinks() const noexcept { return boolSumLinks_; }

  // Decisions of each type, in the order of their category: in no fixed sum
  // of their type, in exactly one, in more than one; and those in at least
  // one sum of their type and in at most one fixed one.
  const std::vector<NodeIndex>& freeBools() const noexcept { return freeBools_; }
  const std::vector<NodeIndex>& freeInts() const noexcept { return freeInts_; }
  const std::vector<NodeIndex>& freeFloats() const noexcept { return freeFloats_; }
  const std::vector<NodeIndex>& singleFixedBools() const noexcept { return singleFixedBools_; }
  const std::vector<NodeIndex>& singleFixedInts() const noexcept { return singleFixedInts_; }
  const std::vector<NodeIndex>& singleFixedFloats() const noexcept { return singleFixedFloats_; }
  const std::vector<NodeIndex>& multiFixedBools() const noexcept { return multiFixedBools_; }
  const std::vector<NodeIndex>& multiFixedInts() const noexcept { return multiFixedInts_; }
  const std::vector<NodeIndex>& multiFixedFloats() const noexcept { return multiFixedFloats_; }
  const std::vector<NodeIndex>& movableBools() const noexcept { return movableBools_; }
  const std::vector<NodeIndex>& movableInts() const noexcept { return movableInts_; }
  const std::vector<NodeIndex>& movableFloats() const noexcept { return movableFloats_; }

  // True when there is no fixed sum of the type, else when some decision of
  // the type lies in a free sum of its type and in at most one fixed one.
  bool hasMovableBools() const noexcept { return hasMovableBools_; }
  bool hasMovableInts() const noexcept { return hasMovableInts_; }
  bool hasMovableFloats() const noexcept { return hasMovableFloats_; }

  // Fixed sums (unit boolean, integer, float) with exactly one child of the
  // sum's decision type that has fewer than two parents at level 0.
  const std::vector<SumSlack>& unitSumSlacks() const noexcept { return unitSumSlacks_; }
  const std::vector<SumSlack>& fixedIntSumSlacks() const noexcept { return fixedIntSumSlacks_; }
  const std::vector<SumSlack>& fixedFloatSumSlacks() const noexcept { return fixedFloatSumSlacks_; }

private:
  bool isUserConstraint(NodeIndex node) const { return kernel_->constraintIndex[node] != -1; }
  bool isSumOfDecisions(NodeIndex node, std::uint8_t widestKind) const;
  bool asksPositive(NodeIndex node, NodeIndex comparison) const;
  void createCategories();
  void buildDecisionRecords();
  void buildDecisionLists();
  void buildSlacks();
  void buildFlags();
  void buildObjectiveCoefficients();
  void buildBoolSumLinks();

  const KernelDag* kernel_;
  NodeClassification classification_;
  NodeCategory atLeastOneBoolSums_;
  NodeCategory freeBoolSums_;
  AgregatedCategory notFixedBoolSums_;
  NodeCategory fixedBoolSums_;
  NodeCategory unitBoolSums_;
  AgregatedCategory fixedOrUnitBoolSums_;
  AgregatedCategory sumsOfBools_;
  NodeCategory freeIntSums_;
  NodeCategory fixedIntSums_;
  AgregatedCategory intSums_;
  NodeCategory freeFloatSums_;
  NodeCategory fixedFloatSums_;
  AgregatedCategory floatSums_;
  NodeCategory doubleComparisons_;
  NodeCategory integerComparisons_;
  std::vector<double> objectiveCoefficients_;
  std::vector<DecisionSumRecord> decisionRecords_;
  std::vector<BoolSumLinks> boolSumLinksByNode_;  // by node; empty for a node that is no decision
  std::vector<BoolSumLink> boolSumLinks_;
  std::vector<NodeIndex> freeBools_, freeInts_, freeFloats_;
  std::vector<NodeIndex> singleFixedBools_, singleFixedInts_, singleFixedFloats_;
  std::vector<NodeIndex> multiFixedBools_, multiFixedInts_, multiFixedFloats_;
  std::vector<NodeIndex> movableBools_, movableInts_, movableFloats_;
  bool hasMovableBools_ = false;
  bool hasMovableInts_ = false;
  bool hasMovableFloats_ = false;
  std::vector<SumSlack> unitSumSlacks_;
  std::vector<SumSlack> fixedIntSumSlacks_;
  std::vector<SumSlack> fixedFloatSumSlacks_;
};

}  // namespace vorlan
