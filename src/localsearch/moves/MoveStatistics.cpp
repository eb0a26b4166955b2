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

void MoveStatistics::resetPeriod() noexcept {
  total.add(period);
  period = MoveCounters{};
  window = MoveCounters{};
  rate = initialRate;
  lastImprovementAttempt = 0;
  lastAcceptanceAttempt = 0;
  disabled = false;
  suspended = false;
  score = 0;
  reward = 0;
}

}  // namespace vorlan
