// Two interval moves on 10,000 interval decisions in 100 chains of 100,
// each link an end-before-start constraint with a delay, the sum of all
// ends minimised. A plain program that prints, for 1-IntervalKFlipStartEnd
// and IntervalSwap alone, from a committed start where every chain is laid
// out left to right: attempts per second (one attempt is apply, an
// evaluation up to the last level when the move changed something, and a
// rollback), and the share of attempts that changed something.
//
// Usage: ls_interval_moves_bench [seconds per move, default 3].

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "localsearch/intervals/IntervalKMoves.h"
#include "localsearch/intervals/IntervalMoveHarness.h"
#include "localsearch/intervals/IntervalSwapShareMoves.h"

namespace vorlan {
namespace interval_moves_bench {

using interval_move_harness::Domain;
using interval_move_harness::Harness;
using interval_move_harness::IntervalModelSpec;
using interval_move_harness::IntervalSpec;
using interval_move_harness::kPresent;
using interval_move_harness::Link;

constexpr std::uint32_t kChains = 100;
constexpr std::uint32_t kChainLength = 100;

IntervalModelSpec chainModel() {
  IntervalModelSpec m;
  for (std::uint32_t c = 0; c < kChains; ++c) {
    double at = 0;
    for (std::uint32_t j = 0; j < kChainLength; ++j) {
      const double length = 1 + (c * 7 + j * 3) % 10;
      const Domain d{{0, 5000}, {0, 5010}, {length, length}, kPresent};
      m.intervals.push_back(IntervalSpec{d, {at, at + length, true}});
      const double delay = (c + j) % 3;
      at += length + delay;
      if (j + 1 < kChainLength) {
        const std::uint32_t i = c * kChainLength + j;
        m.links.push_back(Link{i, i + 1, delay});
      }
    }
  }
  return m;
}

struct Measure {
  double attemptsPerSecond = 0;
  double changedShare = 0;
};

Measure run(Harness& h, Move& move, double seconds) {
  std::uint64_t attempts = 0;
  std::uint64_t changed = 0;
  const auto begin = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int i = 0; i < 1000; ++i) {
      if (move.apply(nullptr)) {
        ++changed;
        h.evaluate();
      }
      h.rollback();
      ++attempts;
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  return Measure{static_cast<double>(attempts) / elapsed, static_cast<double>(changed) / static_cast<double>(attempts)};
}

}  // namespace interval_moves_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  using namespace vorlan;
  using namespace vorlan::interval_moves_bench;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  Harness h(chainModel(), 12345);
  MoveIntervalKFlip flip(1, 0, 8, 0, h.structure());
  MoveIntervalSwap swap(8, 0, h.structure());
  std::printf("%-26s %16s %10s\n", "move", "attempts/s", "changed");
  for (Move* move : {static_cast<Move*>(&flip), static_cast<Move*>(&swap)}) {
    const Measure m = run(h, *move, seconds);
    std::printf("%-26s %16.0f %9.1f%%\n", move->name().c_str(), m.attemptsPerSecond, 100 * m.changedShare);
  }
  return 0;
}
