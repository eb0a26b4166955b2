#include "localsearch/moves/MoveStatistics.h"

namespace vorlan {

void MoveCounters::add(const MoveCounters& other) noexcept {
  attempts += other.attempts;
  accepted += other.accepted;
  improved += other.improved;
  rejected += other.rejected;
  infeasible += other.infeasible;
}

void MoveCounters::record(MoveOutcome outcome) noexcept {
  ++attempts;
  switch (outcome) {
    case MoveOutcome::Rejected:
      ++rejected;
      break;
    case MoveOutcome::Infeasible:
      ++infeasible;
      break;
    case MoveOutcome::Accepted:
      ++accepted;
      break;
    case MoveOutcome::Improved:
      ++improved;
      ++accepted;
      break;
  }
}

void MoveStatistics::record(MoveOutcome outcome) noexcept {
  period.record(outcome);
  window.record(outcome);
  if (outcome == MoveOutcome::Improved) lastImprovementAttempt = period.attempts;
  if (outcome == MoveOutcome::Accepted || outcome == MoveOutcome::Improved) lastAcceptanceAttempt = period.attempts;
}

// The closing sequence works as a sequence lock over relaxed atomics: the
// fences order the counter writes between its two steps, so that a reader
// seeing the same even value before and after its reads saw no closing.
void MoveStatistics::resetPeriod() noexcept {
  const std::uint64_t sequence = closing.load();
  closing.store(sequence + 1);
  std::atomic_thread_fence(std::memory_order_release);
  total.add(period);
  period = MoveCounters{};
  std::atomic_thread_fence(std::memory_order_release);
  closing.store(sequence + 2);
  window = MoveCounters{};
  rate = initialRate;
  lastImprovementAttempt = 0;
  lastAcceptanceAttempt = 0;
  disabled = false;
  suspended = false;
  score = 0;
  reward = 0;
}

std::uint64_t MoveStatistics::sinceStart(RelaxedCounter MoveCounters::*field) const noexcept {
  for (;;) {
    const std::uint64_t before = closing.load();
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t sum = (total.*field).load() + (period.*field).load();
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && closing.load() == before) return sum;
  }
}

}  // namespace vorlan
