// The attempt statistics that every pool element carries: what happened to
// its attempts since the search started (closed periods), since the last
// restart (current period) and since the last adaptation of the rates
// (current window), plus the draw rate and the adaptive selector's marks.
//
// A period ends with resetPeriod (at each restart of the search); a window
// ends when the adaptive selector clears the window counters.
//
// Threads: the search thread alone writes the statistics; the counters may
// be read from another thread while it searches (statistics of a running
// task) and read then some value the search stored, at worst a few attempts
// old. A reader that adds up the closed periods and the current one goes
// through sinceStart, which sees a closing period whole: counted once,
// either still in `period` or already in `total`. The values are exact
// whenever the search is parked or finished.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/RelaxedCounter.h"
#include "localsearch/moves/Modifier.h"

namespace vorlan {

// Outcome counters of one group of attempts. An improving attempt counts as
// accepted too, so accepted >= improved.
struct MoveCounters {
  RelaxedCounter attempts = 0;
  RelaxedCounter accepted = 0;
  RelaxedCounter improved = 0;
  RelaxedCounter rejected = 0;
  RelaxedCounter infeasible = 0;

  void add(const MoveCounters& other) noexcept;
  // One more attempt with this outcome; an outcome out of range counts only
  // the attempt.
  void record(MoveOutcome outcome) noexcept;
};

struct MoveStatistics {
  explicit MoveStatistics(std::uint32_t initialRate = 0) noexcept : initialRate(initialRate), rate(initialRate) {}

  // Counts one attempt in the period and the window. An accepting outcome
  // sets lastAcceptanceAttempt, an improving one both markers, to the
  // period's attempt count.
  void record(MoveOutcome outcome) noexcept;
  // Closes the period: period counts go to the totals, period and window
  // restart, the rate returns to the initial rate and the markers, the
  // selector flags, score and reward clear.
  void resetPeriod() noexcept;

  // The count of `field` (a member pointer of MoveCounters) over the closed
  // periods and the current one, read from any thread: a period closing
  // meanwhile is counted once.
  std::uint64_t sinceStart(RelaxedCounter MoveCounters::*field) const noexcept;

  MoveCounters total;   // closed periods
  MoveCounters period;  // since the last resetPeriod
  MoveCounters window;  // since the last adaptation
  std::uint64_t lastImprovementAttempt = 0;
  std::uint64_t lastAcceptanceAttempt = 0;
  std::uint32_t initialRate = 0;
  std::uint32_t rate = 0;  // entries of the element in its pool's draw list
  bool disabled = false;   // almost always infeasible: out until the next period
  bool suspended = false;  // never useful: out until exploration or the next period
  double score = 0;        // last selection score
  double reward = 0;       // accumulated reward
  // Odd while resetPeriod moves the period into the totals; raised by 2 per
  // closed period. Readers retry when it changed under them. Mutable: a
  // reader reads it with a read-modify-write that leaves it unchanged.
  mutable std::atomic<std::uint64_t> closing{0};
};

}  // namespace vorlan
