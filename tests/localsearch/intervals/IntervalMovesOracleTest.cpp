// Random interval models (fixed and variable lengths, optional and
// always-absent intervals, end-before-start chains with delays, a bounded
// sum of lengths) under random applications of every interval k-, swap and
// share move, with the search's own targeting modules answering, each
// attempt evaluated and then committed or rolled back at random. After
// each attempt every interval the move wrote lies within its start, end
// and length bounds and was not an always-absent one, and every other
// interval is untouched; after a rollback every window is what it was
// before the attempt; after a commit the committed windows are the
// tentative ones and the present side of the family of all intervals is
// exactly the set of committed-present intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/intervals/IntervalKMoves.h"
#include "localsearch/intervals/IntervalMoveHarness.h"
#include "localsearch/intervals/IntervalSwapShareMoves.h"

namespace vorlan {
namespace interval_moves_oracle_test {

using interval_move_harness::describe;
using interval_move_harness::Domain;
using interval_move_harness::Harness;
using interval_move_harness::IntervalModelSpec;
using interval_move_harness::IntervalSpec;
using interval_move_harness::kAbsent;
using interval_move_harness::kOptional;
using interval_move_harness::kPresent;
using interval_move_harness::LengthSum;
using interval_move_harness::Link;
using interval_move_harness::sameWindow;
using interval_move_harness::text;
using interval_move_harness::Window;

constexpr int kModels = 50;
constexpr int kAttemptsPerModel = 200;

double draw(RandomGenerator& rng, int lo, int hi) { return static_cast<double>(rng.inRange(lo, hi)); }

IntervalModelSpec randomModel(RandomGenerator& rng) {
  IntervalModelSpec m;
  const std::uint32_t n = 3 + rng.below(5);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double startMin = draw(rng, 0, 20);
    const double startMax = startMin + draw(rng, 0, 40);
    const double lengthMin = draw(rng, 0, 3);
    const bool fixedLength = rng.below(2) == 0;
    const double lengthMax = fixedLength ? lengthMin : lengthMin + draw(rng, 1, 6);
    const double endMin = std::max(0.0, startMin + lengthMin - draw(rng, 0, 3));
    const double endMax = startMax + lengthMax - draw(rng, 0, 4) + draw(rng, 0, 4);
    const std::uint32_t r = rng.below(10);
    const std::int32_t mode = r < 5 ? kPresent : (r < 9 ? kOptional : kAbsent);
    const bool present = mode == kPresent || (mode == kOptional && rng.below(3) != 0);
    // A valid initial window: the earliest start, a drawn length that the
    // end bounds allow.
    double length = lengthMin + draw(rng, 0, static_cast<int>(lengthMax - lengthMin));
    if (startMin + length > endMax) length = lengthMin;
    Domain d{{startMin, startMax}, {endMin, std::max(endMax, startMin + lengthMin)}, {lengthMin, lengthMax}, mode};
    m.intervals.push_back(IntervalSpec{d, Window{startMin, startMin + length, present}});
  }
  // One chain over a random order of some intervals.
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  rng.shuffle(order);
  const std::uint32_t chainLength = 2 + rng.below(n - 1);
  for (std::uint32_t i = 0; i + 1 < chainLength; ++i) m.links.push_back(Link{order[i], order[i + 1], draw(rng, 0, 3)});
  LengthSum sum{{}, draw(rng, 5, 30)};
  for (std::uint32_t i = 0; i < n; ++i) {
    if (rng.below(3) != 0) sum.members.push_back(i);
  }
  if (sum.members.size() >= 2) m.lengthSums.push_back(sum);
  return m;
}

std::vector<std::unique_ptr<IntervalMoveBase>> allMoves(IntervalMoveStructure& s) {
  std::vector<std::unique_ptr<IntervalMoveBase>> moves;
  constexpr std::int32_t kRate = 30;
  for (std::uint32_t k = 1; k <= 3; ++k) {
    moves.push_back(std::make_unique<MoveIntervalKFlip>(k, 0, 8, kRate, s));
    moves.push_back(std::make_unique<MoveIntervalKFlip>(k, 1, 8, kRate, s));
  }
  for (std::uint32_t k = 1; k <= 2; ++k) {
    moves.push_back(std::make_unique<MoveIntervalKSlide>(k, 1, 1, 10, kRate, s));
    moves.push_back(std::make_unique<MoveIntervalKSlide>(k, 1, 0, 10, kRate, s));
  }
  moves.push_back(std::make_unique<MoveIntervalKFlipToBound>(1, 1, 8, 100, s));
  moves.push_back(std::make_unique<MoveIntervalKFlipToBound>(1, 0, 8, 100, s));
  for (std::int32_t mode = 0; mode < 4; ++mode) moves.push_back(std::make_unique<MoveIntervalKStretch>(1, mode, 8, kRate, s));
  moves.push_back(std::make_unique<MoveIntervalSwap>(8, kRate, s));
  for (std::int32_t choice = 0; choice < 3; ++choice) {
    for (std::int32_t type = 0; type < 4; ++type) {
      moves.push_back(std::make_unique<MoveIntervalShare>(8, kRate, s, type, choice));
    }
  }
  return moves;
}

using interval_move_harness::committedPresent;
using interval_move_harness::presentSide;

TEST(IntervalMovesOracleTest, WrittenWindowsKeepTheirBoundsAndOutcomesRestoreOrKeepThem) {
  RandomGenerator rng(20261230);
  int written = 0;
  for (int model = 0; model < kModels; ++model) {
    const IntervalModelSpec spec = randomModel(rng);
    Harness h(spec, 1000 + static_cast<std::uint32_t>(model));
    h.targeting().addSolutionModules([] { return 0u; });
    const std::vector<std::unique_ptr<IntervalMoveBase>> moves = allMoves(h.structure());
    for (int attempt = 0; attempt < kAttemptsPerModel; ++attempt) {
      IntervalMoveBase& move = *moves[rng.below(static_cast<std::uint32_t>(moves.size()))];
      const std::vector<Window> before = h.tentativeWindows();
      const std::string where = "model " + std::to_string(model) + ", attempt " + std::to_string(attempt) + ", " +
                                move.name() + "\n" + describe(spec);
      const bool changed = move.apply(nullptr);
      const std::vector<NodeIndex> modified = h.modified();
      ASSERT_EQ(changed, !modified.empty()) << where;
      for (NodeIndex i = 0; i < h.nbIntervals(); ++i) {
        const Window w = h.tentative(i);
        if (std::find(modified.begin(), modified.end(), i) == modified.end()) {
          ASSERT_TRUE(sameWindow(w, before[i])) << where << "untouched interval " << i << " is " << text(w);
          continue;
        }
        ++written;
        const IntervalDecisionBounds b = intervalDecisionBounds(h.kernel(), i);
        ASSERT_NE(b.presenceMode, kAbsent) << where << "interval " << i;
        ASSERT_TRUE(b.windowWithin(w.start, w.end)) << where << "interval " << i << " written " << text(w);
        if (b.presenceMode == kPresent) {
          ASSERT_TRUE(w.present) << where << "interval " << i;
        }
      }
      h.evaluate();
      const bool keep = rng.below(2) == 0;
      move.onOutcome(keep ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
      for (NodeIndex i = 0; i < h.nbIntervals(); ++i) {
        if (keep) {
          ASSERT_TRUE(sameWindow(h.committed(i), h.tentative(i))) << where << "interval " << i;
        } else {
          ASSERT_TRUE(sameWindow(h.tentative(i), before[i])) << where << "rolled back interval " << i << " is "
                                                             << text(h.tentative(i));
          ASSERT_TRUE(sameWindow(h.committed(i), before[i])) << where << "interval " << i;
        }
      }
      ASSERT_EQ(presentSide(h), committedPresent(h)) << where;
    }
  }
  // The moves did write: the bounds checks above saw real windows.
  EXPECT_GT(written, kModels * kAttemptsPerModel / 10);
}

}  // namespace interval_moves_oracle_test
}  // namespace vorlan
