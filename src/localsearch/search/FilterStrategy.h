// Periodic re-weighting of the move pool.
//
// The loop draws moves from the pool's draw list, where each element occurs
// as often as its rate. Every `period` iterations this strategy lets an
// adaptive selector recompute the rates from what the moves achieved since
// the last time, and rebuild the list: moves that stopped paying off are
// drawn less often or filtered out, and with exploration on a filtered-out
// move gets a new chance now and then. A new selector is built at every
// run, on the heuristic's generator.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "localsearch/moves/AdaptiveSelector.h"
#include "localsearch/search/HeuristicStrategy.h"

namespace vorlan {

class Heuristic;
class Pool;

class FilterStrategy final : public HeuristicStrategy {
public:
  // Both must outlive the strategy. A negative period counts as 0 (filter
  // at every iteration).
  FilterStrategy(Heuristic& heuristic, Pool& pool, std::int32_t period, bool exploration);

  void startRun() override;
  // Filters once the heuristic's iteration count reaches the last filtering
  // iteration plus the period.
  void startIteration() override;
  bool decidePriorityChange(std::uint32_t, std::uint32_t, PriorityAnswer& answer) override {
    return standardPriorityAnswer(answer);
  }
  // "filtering period: <n>", then, once a run has started, "move filter
  // exploration enabled: yes|no", one line each.
  void print(std::ostream& os) override;

  std::int32_t period() const noexcept { return period_; }
  std::uint64_t lastFilterIteration() const noexcept { return lastFilterIteration_; }
  // Null before the first run.
  const AdaptiveSelector* selector() const noexcept { return selector_.get(); }

private:
  Heuristic& heuristic_;
  Pool& pool_;
  std::int32_t period_;  // >= 0
  std::uint64_t lastFilterIteration_ = 0;
  bool exploration_;
  std::unique_ptr<AdaptiveSelector> selector_;
};

}  // namespace vorlan
