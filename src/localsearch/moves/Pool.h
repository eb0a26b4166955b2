// The pool of moves and sequences among which a search loop chooses.
//
// Every element stands `rate` times in the draw list, so that a uniform
// draw of an entry picks an element with probability proportional to its
// rate. Users draw an index in [0, drawList().size()) from their own
// generator (RandomGenerator::below) and take the element at that entry; an
// empty pool ends the search loop. The rates are adapted by an
// AdaptiveSelector.
//
// Invariant after rebuildDrawList: the draw list holds each element with a
// non-zero rate `rate` times, consecutively, in element order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/moves/Modifier.h"

namespace vorlan {

class BFunctionalAttributes;

class Pool {
public:
  Pool() = default;
  virtual ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Appends an element and empties the draw list: the owner calls
  // rebuildDrawList once the pool is complete.
  void add(std::unique_ptr<PoolElement> element);
  // The element at `index`; throws KernelError "The asked element (idx
  // <index>) is not in the pool" for an index not below size().
  PoolElement& at(std::size_t index) const;
  std::size_t size() const noexcept { return elements_.size(); }
  bool empty() const noexcept { return elements_.empty(); }

  const std::vector<PoolElement*>& drawList() const noexcept { return drawList_; }
  void rebuildDrawList();
  // Closes the statistics period of every element (which restores the
  // initial rates), then rebuilds the draw list.
  void resetPeriods();

  // The "Move stats" table: one row per element with its period counts,
  // ratio, bonus, score (in percent) and rate.
  void printStatistics(std::ostream& os) const;

  // Each sums, over the elements, the closed periods and the current one.
  std::uint64_t totalAttempts() const;
  std::uint64_t totalAccepted() const;
  std::uint64_t totalImproved() const;
  std::uint64_t totalRejected() const;
  std::uint64_t totalInfeasible() const;

private:
  std::vector<std::unique_ptr<PoolElement>> elements_;  // insertion order
  std::vector<PoolElement*> drawList_;                  // non-owning
};

// Publishes ten read-only statistics per element of `pool`, category
// "moves", keyed "<prefix>.moves.<poolName>.<element name>.<statistic>":
// nbAttempted, nbAccepted, nbRejected, nbImprovements, nbInfeasibles (the
// closed periods plus the current one), lastAttemptedImproved and
// lastAttemptedAccepted (the period's attempt count after the last
// improvement, after the last acceptance), nbPoints (the selector's reward
// in the period), utilRate (the current draw rate) and score. The names are
// taken now and the getters hold the elements' records, so the pool must
// outlive `statistics`' reads; elements added later get no statistics and
// two elements of one name share keys, the later one's winning.
void registerMoveStatistics(BFunctionalAttributes& statistics, const std::string& prefix, const Pool& pool,
                            const std::string& poolName);

}  // namespace vorlan
