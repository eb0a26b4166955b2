// What a chain rule keeps during one propagation pass in one network: the
// term ranges still to walk, each with the term to skip in it, the term
// under repair, and a cache of the tentative positions of the elements in
// the chain's order node (a list decision, or a constant array of element
// numbers).
//
// The cache is filled lazily by positionOf, kept up to date by the chain's
// own exchanges (updatePositions) and wiped at the start of every pass. It
// is off when more than one rule watches the order node: another rule may
// then move elements without telling this structure.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class Dag;
template <class T>
class CollectionData;

class RuleChainStructure final : public RuleStructure {
public:
  static constexpr std::uint8_t kKind = 2;
  // A cache entry not filled since the last wipe.
  static constexpr std::int64_t kNoPosition = std::numeric_limits<std::int64_t>::min() + 1;
  // The skip term of a range scheduled by the network: skips nothing.
  static constexpr std::int64_t kNoSkip = -1;

  RuleChainStructure(const RulesNetwork& network, NodeIndex listId, std::int32_t level);

  // The tentative position of `element` in the order; -1 when it is not
  // there (or is no element of the order node).
  std::int64_t positionOf(std::int64_t element);
  // The elements at positions p and q of the order were just exchanged.
  void updatePositions(std::uint32_t p, std::uint32_t q);
  // Queues a term range (first in the low half, last in the high half)
  // with its skip term.
  void pushRange(std::uint64_t range, std::int64_t skipTerm) {
    pendingRanges.push_back(range);
    skipTerms.push_back(skipTerm);
  }

  // Empties both queues; wipes the cache when it was used.
  void resetForPass() override;

  NodeIndex listId() const noexcept { return listId_; }
  std::uint32_t domainSize() const noexcept { return domainSize_; }
  bool cacheOff() const noexcept { return cacheOff_; }
  bool cacheDirty() const noexcept { return cacheDirty_; }
  // The cached position of an element (kNoPosition when not filled).
  std::int64_t cachedPosition(std::uint32_t element) const noexcept { return positions_[element]; }
  // The order node's view (numbers).
  const CollectionData<double>& view() const noexcept { return *view_; }

  // Read and popped together by the chain rule, front first.
  std::deque<std::uint64_t> pendingRanges;
  std::deque<std::int64_t> skipTerms;
  // Written by the chain rule: the term it is repairing.
  std::int32_t currentTerm = -1;

private:
  std::int64_t lookUp(std::int64_t element) const noexcept;
  // The element at a position of the order's tentative value, -1 when
  // there is none.
  std::int64_t elementAtPosition(std::uint32_t p) const noexcept;

  const Dag* dag_;
  NodeIndex listId_;
  std::uint32_t domainSize_ = 0;
  std::vector<std::int64_t> positions_;
  bool cacheDirty_ = true;
  bool cacheOff_ = false;
  const CollectionData<double>* view_ = nullptr;
};

}  // namespace vorlan
