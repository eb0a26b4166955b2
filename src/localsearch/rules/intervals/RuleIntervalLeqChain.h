// Precedences between the intervals of neighbouring elements of a list:
// term t of a chain keeps
//   X_prevType(A) - X_nextType(B) <= rhs(t)
// with A the interval of the element at position indicesPrev[t] of the
// list and B that of the element at indicesNext[t]; rhs(t) is the setup
// plus the term's offset (element constant and setup-time matrix entry)
// when useOffsets is set, 0 otherwise. The usual chain says that the next
// element starts after the previous one ends, plus a setup time.
//
// Three chains:
// - RuleIntervalLeqChain: the precedence alone.
// - RuleIntervalLeqOrEqChain: the precedence, or both elements run as one
//   batch: identical intervals, both present, equal batch keys. A broken
//   term may also be repaired by giving one interval the placement of the
//   other.
// - RuleIntervalLeqSuspendedChain: the precedence, and a delay counted on
//   a step function (the time that is not suspended): the sum of the
//   step function between the end of A and the start of B plus the setup
//   and the term's offset is at least 0.
//
// A broken term is repaired as the interval leq rule repairs a precedence
// (RuleIntervalLeqBase::repair), possibly after exchanging the two
// elements in the list. The chain watches its list statically and the
// interval of an element only while the element is in the list (the
// network attaches it through the list's elements); every interval a
// repair writes is reported with no source, so the chain is scheduled
// again for it like any other watcher.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/scalar/RuleChainRule.h"
#include "localsearch/rules/intervals/RuleIntervalLeq.h"

namespace vorlan {

class RuleIntervalLeqChain : public RuleChainRule<RuleIntervalLeqBase> {
public:
  using TermsByPosition = RuleChainBase::TermsByPosition;
  using ElementsByNode = RuleChainBase::ElementsByNode;

  // Precondition: decisions has at least fields.domainSize entries, the
  // position vectors one entry per term, each accessor is kind "start" or
  // "end".
  RuleIntervalLeqChain(std::vector<NodeIndex> decisions, std::vector<std::uint32_t> indicesPrev,
                       std::vector<std::uint32_t> indicesNext, std::uint8_t prevType, std::uint8_t nextType,
                       RuleChainFields fields, double setup, bool useOffsets);

  // The list alone is watched; the scope is the decisions, then the list.
  std::int32_t nbNodes() const override { return 1; }
  NodeIndex node(std::int32_t) const override { return listId_; }
  std::int32_t nbScopeNodes() const override { return static_cast<std::int32_t>(decisions_.size()) + 1; }
  NodeIndex scopeNode(std::int32_t i) const override;
  std::int32_t nbAttachingCollections() const override { return 1; }
  NodeIndex attachingCollection(std::int32_t) const override { return listId_; }
  // The interval of the element.
  void attachedNodes(const RulesNetwork& network, NodeIndex collection, std::int64_t element,
                     std::vector<NodeIndex>& out) const override;
  std::string toString() const override;

  bool watchesNode(RuleChainStructure& structure, NodeIndex node) const override;
  TermRange rangeForListChange(RuleChainStructure& structure) const override;
  TermRange rangeForNodeChange(RuleChainStructure& structure, NodeIndex node) const override;
  std::uint32_t swappedPosition(std::uint32_t term, std::uint32_t position) const override;
  bool isTermSatisfied(const RulesNetwork& network, std::uint32_t term) const override;
  bool isTermSatisfiedIfSwapped(const RulesNetwork& network, std::uint32_t term) const override;
  bool isTermRepairableIfSwapped(const RulesNetwork& network, std::uint32_t term) const override;
  bool isTermRepairable(const RulesNetwork& network, std::uint32_t term) const override;
  // Exchanges the term's two elements (nothing when the order is no list
  // decision) and re-walks the terms reading their intervals.
  void swapTerm(RulesNetwork& network, std::uint32_t term) const override;
  bool repairTerm(RulesNetwork& network, std::uint32_t term) const override;

  // The intervals of term t on the current order (A, B), and with its two
  // elements exchanged (A', B').
  NodeIndex prevIntervalOf(const RulesNetwork& network, std::uint32_t term) const;
  NodeIndex nextIntervalOf(const RulesNetwork& network, std::uint32_t term) const;
  NodeIndex swappedPrevIntervalOf(const RulesNetwork& network, std::uint32_t term) const;
  NodeIndex swappedNextIntervalOf(const RulesNetwork& network, std::uint32_t term) const;
  // rhs(t) of the end-point relation, as the elements stand or exchanged.
  double termRightHandSide(const RulesNetwork& network, std::uint32_t term) const;
  double swappedTermRightHandSide(const RulesNetwork& network, std::uint32_t term) const;

  const std::vector<NodeIndex>& decisions() const noexcept { return decisions_; }
  const std::vector<std::uint32_t>& indicesPrev() const noexcept { return indicesPrev_; }
  const std::vector<std::uint32_t>& indicesNext() const noexcept { return indicesNext_; }
  const std::vector<std::uint32_t>& indicesData2D0() const noexcept { return indicesData2D0_; }
  const std::vector<std::uint32_t>& indicesData2D1() const noexcept { return indicesData2D1_; }
  std::uint8_t prevType() const noexcept { return prevType_; }
  std::uint8_t nextType() const noexcept { return nextType_; }
  bool useOffsets() const noexcept { return useOffsets_; }
  // Term i reads positions i and i + 1 (the last term is not examined),
  // and every offset position vector repeats the previous or the next one.
  bool hasTrivialIndices() const noexcept { return hasTrivialIndices_; }
  const ElementsByNode& elementsByDecision() const noexcept { return elementsByDecision_; }

protected:
  RuleIntervalLeqChain(RuleType type, std::vector<NodeIndex> decisions, std::vector<std::uint32_t> indicesPrev,
                       std::vector<std::uint32_t> indicesNext, std::uint8_t prevType, std::uint8_t nextType,
                       RuleChainFields fields, double setup, bool useOffsets);


private:
  bool computeTrivialIndices() const noexcept;

  std::vector<NodeIndex> decisions_;
  std::vector<std::uint32_t> indicesPrev_;
  std::vector<std::uint32_t> indicesNext_;
  std::uint8_t prevType_;
  std::uint8_t nextType_;
  TermsByPosition termsByPrevPosition_;
  TermsByPosition termsByNextPosition_;
  ElementsByNode elementsByDecision_;
  bool useOffsets_;
  bool hasTrivialIndices_ = false;
};

// The chain whose term also holds when both elements run as one batch.
// Batch keys are indexed by element and compared at the elements the
// matrix positions of the term select (a chain with keys has them).
class RuleIntervalLeqOrEqChain final : public RuleIntervalLeqChain {
public:
  RuleIntervalLeqOrEqChain(std::vector<NodeIndex> decisions, std::vector<std::uint32_t> indicesPrev,
                           std::vector<std::uint32_t> indicesNext, std::uint8_t prevType, std::uint8_t nextType,
                           RuleChainFields fields, double setup, std::optional<std::vector<std::uint32_t>> batchData);

  // Every active term holds its precedence or runs as one batch.
  bool isSatisfied(const RulesNetwork& network) const override;
  // Nothing to do when inactive, satisfied or one batch; otherwise, drawn
  // at random, one interval takes the other's placement (when one may), or
  // the precedence is repaired as the elements stand or exchanged.
  bool processTerm(RulesNetwork& network, std::uint32_t term) const override;

  // Interval I may take J's start and end: each end point of I may move
  // that way, and J's placement lies within I's bounds.
  static bool canTakePlacement(const RulesNetwork& network, NodeIndex i, NodeIndex j);
  // The batch keys of the term's two elements are equal (true without
  // keys).
  bool batchesMatch(const RulesNetwork& network, std::uint32_t term) const;
  // A and B are identical, both present, with matching batch keys.
  bool equalNow(const RulesNetwork& network, std::uint32_t term) const;
  bool canMakeEqual(const RulesNetwork& network, std::uint32_t term) const;
  // One of A and B takes the placement of the other (drawn when both
  // may); false with nothing moved when neither may or one is absent.
  bool makeEqual(RulesNetwork& network, std::uint32_t term) const;

  const std::optional<std::vector<std::uint32_t>>& batchData() const noexcept { return batchData_; }

private:
  std::optional<std::vector<std::uint32_t>> batchData_;
};

// The chain whose term also asks for a delay on a step function: with S
// the sum of the step function over [a, b) (0 when a >= b), A and B
// present and S(end(A), start(B)) + w(t) >= 0, w(t) = setup + termOffset(t)
// whatever useOffsets says (useOffsets governs the precedence only). The
// step function is the compact-array sum aggregate `compactArray`, read at
// its first array.
class RuleIntervalLeqSuspendedChain final : public RuleIntervalLeqChain {
public:
  RuleIntervalLeqSuspendedChain(std::vector<NodeIndex> decisions, std::vector<std::uint32_t> indicesPrev,
                                std::vector<std::uint32_t> indicesNext, std::uint8_t prevType,
                                std::uint8_t nextType, RuleChainFields fields, double setup, NodeIndex compactArray,
                                bool useOffsets);

  // Every active term holds its precedence and its delay.
  bool isSatisfied(const RulesNetwork& network) const override;
  bool processTerm(RulesNetwork& network, std::uint32_t term) const override;
  bool isTermSatisfiedIfSwapped(const RulesNetwork& network, std::uint32_t term) const override;
  bool isTermRepairableIfSwapped(const RulesNetwork& network, std::uint32_t term) const override;
  bool isTermRepairable(const RulesNetwork& network, std::uint32_t term) const override;

  // The step-function sum over [a, b): 0 when a >= b, NaN for a window
  // leaving the array.
  double stepSum(const RulesNetwork& network, double a, double b) const;
  // The first integer time t >= a at which the sum over [a, t) reaches w
  // (+inf when it never does), and the last integer time t <= b from which
  // the sum over [t, b) reaches w (-inf when none); NaN when the step
  // function cannot be read.
  double stepForward(const RulesNetwork& network, double a, double w) const;
  double stepBackward(const RulesNetwork& network, double b, double w) const;
  // The delay relation and its gap: -S(end(A), start(B)) - w when A ends
  // before B starts, S(start(B), end(A)) - w otherwise; positive when
  // violated.
  bool suspendedHolds(const RulesNetwork& network, NodeIndex a, NodeIndex b, double w) const;
  double suspendedGap(const RulesNetwork& network, NodeIndex a, NodeIndex b, double w) const;
  // The gap is at most 0, or A and B differ and the step-function amounts
  // over A's room to shift left and B's room to shift right reach it.
  bool suspendedCanRepair(const RulesNetwork& network, NodeIndex a, NodeIndex b, double w) const;
  // Shifts A earlier and B later, as far along the step function as the
  // delay needs; true when it holds on return. False with nothing moved
  // when an interval is absent, A is B, the amounts fall short of the gap,
  // or the step function leads a shift out of an interval's room.
  bool suspendedRepair(RulesNetwork& network, NodeIndex a, NodeIndex b, double w) const;

  NodeIndex compactArray() const noexcept { return compactArray_; }

private:
  double delayOf(const RulesNetwork& network, std::uint32_t term) const;
  double swappedDelayOf(const RulesNetwork& network, std::uint32_t term) const;

  NodeIndex compactArray_;
};

}  // namespace vorlan
