// The part every chain rule shares. A chain keeps one relation between
// neighbouring elements of an ordered collection, the order node: a list
// decision, or a constant array of element numbers. Term t relates the
// element at position prev(t) of the order with the element at position
// next(t), with an additive offset: a constant per element (data, read at
// the element at position indicesData[t]) plus an entry of an integer
// matrix of the fixed fields' matrix store (row and column selected by the
// elements at indicesData2D0[t] and indicesData2D1[t]).
//
// Term t is active when every position it reads lies within the current
// order (maxIndices[t] below its tentative size); an inactive term counts
// as satisfied. A changed decision reaches the terms that read its
// element's position through the element and position maps of the
// concrete class, and only the terms between the first and the last
// touched one are walked. A term is repaired by exchanging its two elements
// in the order or by moving their decisions.
//
// A concrete chain derives from a rule class (which supplies the relation
// of one term) and from RuleChainBase; it keeps the decisions, the
// previous and next positions of each term and the maps built from them,
// and implements the virtual operations below. Everything that changes
// during the search lives in the chain's RuleChainStructure, one per
// network.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/scalar/RuleChainStructure.h"

namespace vorlan {

class RulesNetwork;

// Terms first .. last, both inclusive; empty when last < first.
struct TermRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;

  bool isEmpty() const noexcept { return last < first; }
  // The smallest range holding both.
  TermRange unionWith(const TermRange& other) const noexcept {
    return {first < other.first ? first : other.first, last > other.last ? last : other.last};
  }
  // As a word of the structure's queue: first in the low half.
  std::uint64_t word() const noexcept { return std::uint64_t{first} | (std::uint64_t{last} << 32); }
  static TermRange ofWord(std::uint64_t word) noexcept {
    return {static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32)};
  }
};

class RuleChainBase {
public:
  // Position -> the terms reading it there, in increasing term order.
  using TermsByPosition = std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>;
  // Decision node -> the elements owning it, in increasing element order.
  using ElementsByNode = std::unordered_map<NodeIndex, std::vector<std::uint32_t>>;
  static constexpr std::uint32_t kNoMatrix = ~std::uint32_t{0};

  virtual ~RuleChainBase() = default;

  // --- Supplied by the concrete chain.

  // The node is the order node, or the decision of an element sitting at a
  // position some active term reads.
  virtual bool watchesNode(RuleChainStructure& structure, NodeIndex node) const = 0;
  // The terms touched by the changes the move made to the order.
  virtual TermRange rangeForListChange(RuleChainStructure& structure) const = 0;
  // The terms touched by a change of one decision.
  virtual TermRange rangeForNodeChange(RuleChainStructure& structure, NodeIndex node) const = 0;
  // The position after exchanging the term's two elements.
  virtual std::uint32_t swappedPosition(std::uint32_t term, std::uint32_t position) const = 0;
  // Examines and repairs one term; false when it cannot be repaired. The
  // base form: nothing to do when inactive or satisfied; an exchange alone
  // when it satisfies the term; else, when moving the decisions can
  // repair the term in one arrangement or the other, one of them (drawn
  // at random when both can) and the repair.
  virtual bool processTerm(RulesNetwork& network, std::uint32_t term) const;
  // The relation of the term holds on tentative values, with its offset.
  virtual bool isTermSatisfied(const RulesNetwork& network, std::uint32_t term) const = 0;
  // It would hold with the term's two elements exchanged.
  virtual bool isTermSatisfiedIfSwapped(const RulesNetwork& network, std::uint32_t term) const = 0;
  // After such an exchange, moving the two decisions could restore it.
  virtual bool isTermRepairableIfSwapped(const RulesNetwork& network, std::uint32_t term) const = 0;
  // Moving the two decisions could restore it as the elements stand.
  virtual bool isTermRepairable(const RulesNetwork& network, std::uint32_t term) const = 0;
  // Exchanges the term's two elements in the order node.
  virtual void swapTerm(RulesNetwork& network, std::uint32_t term) const = 0;
  // Moves the decisions so that the relation holds; false when it cannot.
  virtual bool repairTerm(RulesNetwork& network, std::uint32_t term) const = 0;
  // The chain as a rule (the concrete class itself).
  virtual const Rule& chainRule() const noexcept = 0;

  // --- Shared operations.

  NodeIndex listId() const noexcept { return listId_; }
  std::uint32_t domainSize() const noexcept { return domainSize_; }
  std::uint32_t nbTerms() const noexcept { return static_cast<std::uint32_t>(maxIndices_.size()); }
  std::uint32_t maxIndex(std::uint32_t term) const noexcept { return maxIndices_[term]; }
  // The offset fields as the chain was detected: the per-element
  // constants, the matrix id (kNoMatrix: none) and, per term, the position
  // whose element selects the constant.
  const std::vector<double>& elementData() const noexcept { return data_; }
  std::uint32_t matrixId() const noexcept { return data2DId_; }
  const std::vector<std::uint32_t>& dataPositions() const noexcept { return indicesData_; }
  // The empty range: its first lies beyond every term, so that a union
  // with it gives the other range.
  static constexpr TermRange emptyRange() noexcept { return {~std::uint32_t{0}, 0}; }

  // The chain's structure in the network.
  RuleChainStructure& structureIn(const RulesNetwork& network) const;
  // The element at a position of the order's tentative value; 0 beyond it
  // or for a value that is no element.
  std::uint32_t elementAt(const RulesNetwork& network, std::uint32_t position) const noexcept;
  // The tentative size of the order.
  std::int64_t orderSize(const RulesNetwork& network) const;
  bool isTermActive(std::uint32_t term, std::int64_t size) const noexcept {
    return size > 0 && std::uint64_t{maxIndices_[term]} < static_cast<std::uint64_t>(size);
  }
  bool isTermActive(const RulesNetwork& network, std::uint32_t term) const {
    return isTermActive(term, orderSize(network));
  }
  // The term's additive offset on the current order, and the same with its
  // two elements exchanged.
  double termOffset(const RulesNetwork& network, std::uint32_t term) const;
  double swappedTermOffset(const RulesNetwork& network, std::uint32_t term) const;

  // The first and last active terms reading `position` in the map.
  TermRange termRangeAt(const RuleChainStructure& structure, const TermsByPosition& positionMap,
                        std::uint32_t position) const;
  // The position of an element of `node` that some term of the map reads
  // (active or not); -1 when none.
  std::int64_t findWatchedPosition(RuleChainStructure& structure, NodeIndex node, const ElementsByNode& elementMap,
                                   const TermsByPosition& positionMap) const;
  // Some element of `node` sits at a position an active term of the map
  // reads.
  bool isNodeInActiveTerm(RuleChainStructure& structure, NodeIndex node, const ElementsByNode& elementMap,
                          const TermsByPosition& positionMap) const;
  bool hasActiveTermAt(const RuleChainStructure& structure, std::uint32_t position,
                       const TermsByPosition& positionMap) const;

  // The usual forms of the watch and range operations, for chains with the
  // same element map on both sides (a Duo chain passes its previous-side
  // map and its next-side map).
  bool watchesNodeThrough(RuleChainStructure& structure, NodeIndex node, const ElementsByNode& prevElements,
                          const ElementsByNode& nextElements, const TermsByPosition& byPrev,
                          const TermsByPosition& byNext) const;
  TermRange rangeForNodeChangeThrough(RuleChainStructure& structure, NodeIndex node,
                                      const ElementsByNode& prevElements, const ElementsByNode& nextElements,
                                      const TermsByPosition& byPrev, const TermsByPosition& byNext) const;
  // Over every position of the order the move changed.
  TermRange rangeForListChangeThrough(RuleChainStructure& structure, const TermsByPosition& byPrev,
                                      const TermsByPosition& byNext) const;

  // Queues the chain for the terms a change of `node` touches, skipping
  // `skipTerm` (RuleChainStructure::kNoSkip: none); nothing when the chain
  // does not watch the node or no term is touched. The chain's
  // Rule::schedule calls it with kNoSkip.
  void scheduleChain(RulesNetwork& network, NodeIndex node, std::int64_t skipTerm) const;
  // Walks the front range of the structure, last term first.
  RuleStatus propagateChain(RulesNetwork& network) const;
  // Every term of the front range holds; with no range queued, every
  // active term.
  bool isChainSatisfied(const RulesNetwork& network) const;
  // A repair changed decision `node`: the other watchers are told, and the
  // chain re-examines its terms reading it, except the term under repair.
  void reportChange(RulesNetwork& network, NodeIndex node) const;
  // Exchanges the elements at positions p and q (a list order), keeps the
  // structure's cache and reschedules the chain for each of `noted`
  // (decisions the exchange affected) with `term` skipped.
  void exchangeElements(RulesNetwork& network, std::uint32_t term, std::uint32_t p, std::uint32_t q,
                        std::span<const NodeIndex> noted) const;

  // Builders of the maps.
  static TermsByPosition termsByPosition(const std::vector<std::uint32_t>& positions);
  static ElementsByNode elementsByNode(const std::vector<NodeIndex>& decisions);

protected:
  // Copies the shared fields; `nbTerms` sizes maxIndices, which
  // initMaxIndices fills once the concrete class has its positions.
  RuleChainBase(NodeIndex listId, std::uint32_t domainSize, std::vector<double> data, std::uint32_t data2DId,
                std::vector<std::uint32_t> indicesData, std::vector<std::uint32_t> indicesData2D0,
                std::vector<std::uint32_t> indicesData2D1);
  // maxIndices[t]: the largest position term t reads, over the given
  // position vectors (one entry per term each) and the offset positions.
  void initMaxIndices(std::initializer_list<const std::vector<std::uint32_t>*> positionVectors);

  bool hasMatrix() const noexcept { return data2DId_ != kNoMatrix; }
  // The order can be rearranged: only a list decision is.
  bool canExchange(const RulesNetwork& network) const noexcept;
  // `position` after exchanging the elements at positions prev and next.
  static std::uint32_t exchangedPosition(std::uint32_t prev, std::uint32_t next, std::uint32_t position) noexcept {
    if (position == prev) return next;
    if (position == next) return prev;
    return position;
  }
  // The offset with every position first mapped through `map`.
  template <class Map>
  double offsetThrough(const RulesNetwork& network, std::uint32_t term, Map map) const;

  NodeIndex listId_;
  std::uint32_t domainSize_;
  std::vector<double> data_;
  std::uint32_t data2DId_;
  std::vector<std::uint32_t> indicesData_;
  std::vector<std::uint32_t> indicesData2D0_;
  std::vector<std::uint32_t> indicesData2D1_;
  std::vector<std::uint32_t> maxIndices_;
};

}  // namespace vorlan
