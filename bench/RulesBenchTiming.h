// The timed part of the rules benches: blocks of moves until the time is
// up, and the best of a few such runs.
#pragma once

#include <chrono>
#include <cstdint>

namespace vorlan::rules_bench_timing {

using Clock = std::chrono::steady_clock;

// How many moves a timed run made, and in how many seconds.
struct TimedMoves {
  std::uint64_t moves = 0;
  double seconds = 0;
};

// Makes moves by blocks of 16 until `seconds` have passed; `move` makes,
// evaluates and rolls back one move.
template <class Move>
TimedMoves timeMoves(double seconds, Move move) {
  std::uint64_t moves = 0;
  const Clock::time_point begin = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    for (int i = 0; i < 16; ++i) move();
    moves += 16;
    elapsed = Clock::now() - begin;
  } while (elapsed.count() < seconds);
  return {moves, elapsed.count()};
}

// The best of `runs` runs, `better(a, b)` telling whether run a beats b.
template <class Run, class Better>
auto bestOfRuns(int runs, Run run, Better better) {
  auto best = run();
  for (int i = 1; i < runs; ++i) {
    auto r = run();
    if (better(r, best)) best = r;
  }
  return best;
}

}  // namespace vorlan::rules_bench_timing
