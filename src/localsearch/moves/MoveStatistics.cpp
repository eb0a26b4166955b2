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

// The closing sequence works as a sequence lock over atomic counters: the
// odd step is an exchange whose acquire half keeps the counter writes after
// it, the even step a release store that keeps them before it; a reader
// reads the word again with a read-modify-write of 0 whose release half
// keeps its counter reads before it. A reader that finds the same even
// value on both sides saw no closing.
void MoveStatistics::resetPeriod() noexcept {
  const std::uint64_t sequence = closing.load(std::memory_order_relaxed);
  closing.exchange(sequence + 1, std::memory_order_acq_rel);
  total.add(period);
  period = MoveCounters{};
  closing.store(sequence + 2, std::memory_order_release);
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
    const std::uint64_t before = closing.load(std::memory_order_acquire);
    const std::uint64_t sum = (total.*field).load() + (period.*field).load();
    const std::uint64_t after = closing.fetch_add(0, std::memory_order_release);
    if ((before & 1) == 0 && after == before) return sum;
  }
}

}  // namespace vorlan
