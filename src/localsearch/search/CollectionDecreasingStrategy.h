// The collection decreasing strategy: models that pay for every collection
// in use (bins, vehicles, machines) rarely see a move empty one. Once the
// best solution is feasible and the objectives before the collection count
// are at their bounds, the strategy picks a number of collections to keep
// empty (one more than the best solution has), closes them in the
// collection move structure so that no move fills them, empties them and
// lets the search repair the solution. A window of iterations that ends
// without reaching the target is retried with another random choice, the
// window growing after maxFailures failed windows in a row.
//
// The collections worked on are those of the detected used-collections
// objective; without one, at level 2 and above, every set and list
// decision. Otherwise the strategy stays unregistered and never acts.
//
// The strategy listens to the commits of the context to keep the number of
// empty collections of the committed solution; it erases itself from the
// listeners when destroyed. It decides nothing but priority changes.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "localsearch/search/HeuristicStrategy.h"

namespace vorlan {

class CollectionVarMoveStructure;
class Dag;
class Heuristic;

class CollectionDecreasingStrategy final : public HeuristicStrategy, public CommitListener {
public:
  static constexpr std::uint32_t kMaxFailures = 2;
  static constexpr std::uint32_t kBaseWindow = 5000;
  static constexpr std::uint32_t kWindowIncrement = 10000;

  // The heuristic, its context and the move structure must outlive the
  // strategy. `level` is the task's "collectionDecreasingLevel".
  CollectionDecreasingStrategy(Heuristic& heuristic, CollectionVarMoveStructure& moveStructure, std::int32_t level);
  ~CollectionDecreasingStrategy() override;
  CollectionDecreasingStrategy(const CollectionDecreasingStrategy&) = delete;
  CollectionDecreasingStrategy& operator=(const CollectionDecreasingStrategy&) = delete;

  bool registered() const noexcept { return registered_; }
  bool enabled() const noexcept { return enabled_; }
  const std::vector<NodeIndex>& collections() const noexcept { return collections_; }
  std::int32_t emptyNow() const noexcept { return emptyNow_; }
  std::int32_t bestEmpty() const noexcept { return bestEmpty_; }
  std::uint32_t maxTarget() const noexcept { return maxTarget_; }
  std::uint32_t objectiveChecks() const noexcept { return objectiveChecks_; }
  std::uint32_t target() const noexcept { return target_; }
  std::uint32_t window() const noexcept { return window_; }
  std::uint32_t failures() const noexcept { return failures_; }
  std::uint32_t restartCount() const noexcept { return restartCount_; }
  std::uint64_t lastRestartIteration() const noexcept { return lastRestartIteration_; }
  void setBaseWindow(std::uint32_t window) noexcept { baseWindow_ = window; }
  void setWindowIncrement(std::uint32_t increment) noexcept { windowIncrement_ = increment; }
  void setMaxFailures(std::uint32_t failures) noexcept { maxFailures_ = failures; }

  // Commit hook: follows the emptiness of every modified collection.
  void beforeCommit(Dag& dag) override;
  void afterCommit(Dag& /*dag*/) override {}

  // Records a better current solution, enables or disables the decreasing
  // and restarts with a new choice of closed collections when it is time.
  void beforeMove(Move& move) override;
  // While enabled: a change downwards is kept off, any other reloads the
  // best solution. Unhandled while disabled.
  bool decidePriorityChange(std::uint32_t current, std::uint32_t next, PriorityAnswer& answer) override;
  void offerSolution(LoadableSolution& solution) override;
  // While enabled, refuses a solution with fewer empty collections than
  // the target.
  bool acceptSolution(LoadableSolution& solution) override;

  // The empty collections of the list in a solution (a list of length 0,
  // a set without member).
  std::int32_t countEmpty(const LoadableSolution& solution) const;

private:
  bool objectivesAtBounds() const;
  void setEnabled(bool flag);
  void restart();

  Heuristic& heuristic_;
  Dag& dag_;
  CollectionVarMoveStructure& moveStructure_;
  bool enabled_ = false;
  std::int32_t level_;
  bool registered_ = false;
  std::vector<NodeIndex> collections_;
  std::int32_t emptyNow_ = 0;
  KernelBitset isCollection_;
  std::uint32_t maxTarget_ = 0;
  std::uint32_t objectiveChecks_ = 0;
  std::uint32_t maxFailures_ = kMaxFailures;
  std::uint32_t baseWindow_ = kBaseWindow;
  std::uint32_t windowIncrement_ = kWindowIncrement;
  bool firstTime_ = true;
  std::uint32_t window_ = kBaseWindow;
  std::uint64_t lastRestartIteration_ = 0;
  std::uint32_t failures_ = 0;
  std::uint32_t restartCount_ = 0;
  std::uint32_t seedBase_;
  std::uint32_t target_ = 0;
  StateSnapshot bestSnapshot_;
  std::int32_t bestEmpty_ = 0;
};

}  // namespace vorlan
