/*
 * Times the resets of an AdaptiveSelector by the heuristic's iteration counter.
 */
#include "localsearch/search/FilterStrategy.h"

#include <algorithm>
#include <ostream>

#include "localsearch/search/Heuristic.h"

namespace vorlan {

FilterStrategy::FilterStrategy(Heuristic& heuristic, Pool& pool, std::int32_t period, bool exploration)
    : heuristic_(heuristic), pool_(pool), period_(std::max(period, std::int32_t{0})), exploration_(exploration) {}

// Must run before startIteration(), which uses the selector without a null check.
void FilterStrategy::startRun() {
  lastFilterIteration_ = 0;
  selector_ = std::make_unique<AdaptiveSelector>(pool_, heuristic_.random(), exploration_);
}

void FilterStrategy::startIteration() {
  const std::uint64_t iterations = heuristic_.nbIterations();
  // With period 100 and the last filtering at 250, the next happens at 350 or later. The sum is
  // 64-bit, so a large period does not wrap.
  if (iterations < static_cast<std::uint64_t>(period_) + lastFilterIteration_) return;
  selector_->reset();
  lastFilterIteration_ = iterations;
}

void FilterStrategy::print(std::ostream& os) {
  os << "filtering period: " << period_ << '\n';
  if (selector_ != nullptr) os << "move filter exploration enabled: " << (exploration_ ? "yes" : "no") << '\n';
}

}  // namespace vorlan
