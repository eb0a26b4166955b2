// Random interval models made of disjoint chains of optional occurrences
// (variable lengths, one shared fixed length, or differing fixed lengths;
// delays between occurrences; now and then an always-present first or an
// always-absent last occurrence; half of the models with a constraint that
// is always violated; an absent interval leaves the objective undefined,
// which counts as a violation too, so the chain precheck is mostly in
// force, and the chains a length rotation leaves out of order are refused
// by it) under random
// applications of every presence-chain move, each attempt evaluated and
// then committed or rolled back at random. After each attempt every
// interval written lies within its start, end and length bounds and keeps
// its presence mode, and every other interval is untouched; a move that
// returns true has changed something, and every chain that was consistent
// before it still has its presences a prefix and, unless the move rotates
// lengths, its windows ordered with their delays. A rollback restores every
// window; a commit keeps the tentative ones, and the family of all
// intervals then holds exactly the committed-present intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/intervals/PresenceChainMovesHarness.h"

namespace vorlan {
namespace presence_chain_moves_oracle_test {

using interval_move_harness::sameWindow;
using interval_move_harness::text;
using presence_chain_moves_harness::ChainHarness;
using presence_chain_moves_harness::ChainSpec;
using presence_chain_moves_harness::chainOf;
using presence_chain_moves_harness::Domain;
using presence_chain_moves_harness::IntervalModelSpec;
using presence_chain_moves_harness::IntervalSpec;
using presence_chain_moves_harness::kAbsent;
using presence_chain_moves_harness::kOptional;
using presence_chain_moves_harness::kPresent;
using presence_chain_moves_harness::Window;

constexpr int kModels = 50;
constexpr int kAttemptsPerModel = 200;

struct GeneratedModel {
  IntervalModelSpec spec;
  std::vector<ChainSpec> chains;
};

double draw(RandomGenerator& rng, int lo, int hi) { return static_cast<double>(rng.inRange(lo, hi)); }

// Appends one chain's intervals to the model with a consistent initial
// state: a prefix of present windows, each as early as its predecessor
// and delay allow, the others absent over a valid window.
void addChain(RandomGenerator& rng, GeneratedModel& g, bool variable) {
  ChainSpec chain;
  const std::uint32_t kind = variable ? 0 : rng.below(6);  // four in six variable-length
  chain.variableLength = kind < 4;
  chain.equalFixedLengths = kind == 4;
  const std::uint32_t size = 2 + rng.below(7);
  const double sharedLength = draw(rng, 1, 4);
  // Half of the variable-length chains give all their occurrences one
  // length range, as the occurrences of one activity have.
  const bool sharedRange = rng.below(2) == 0;
  const double chainLengthMin = draw(rng, 0, 2);
  const double chainLengthMax = chainLengthMin + draw(rng, 2, 8);
  // Mostly long present prefixes, now and then an empty or full chain.
  const std::uint32_t wanted = rng.below(4) == 0 ? rng.below(size + 1) : size / 2 + rng.below(size / 2 + 1);
  double previousEnd = 0;
  bool placing = true;
  for (std::uint32_t i = 0; i < size; ++i) {
    double lengthMin = sharedLength;
    double lengthMax = sharedLength;
    if (chain.variableLength && sharedRange) {
      lengthMin = chainLengthMin;
      lengthMax = chainLengthMax;
    } else if (chain.variableLength) {
      lengthMin = draw(rng, 0, 2);
      lengthMax = lengthMin + draw(rng, 1, 8);
    } else if (kind == 3) {
      lengthMin = lengthMax = sharedLength + (i % 2);
    }
    const double startMin = draw(rng, 0, 10);
    const double startMax = startMin + draw(rng, 30, 70);
    const double endMin = std::max(0.0, startMin + lengthMin - draw(rng, 0, 2));
    const double endMax = startMax + lengthMax - draw(rng, 0, 2);
    std::int32_t mode = kOptional;
    if (i == 0 && rng.below(8) == 0) mode = kPresent;
    if (i + 1 == size && i > 0 && rng.below(8) == 0) mode = kAbsent;
    const Domain d{{startMin, startMax}, {endMin, endMax}, {lengthMin, lengthMax}, mode};
    const double delay = i + 1 < size ? draw(rng, 0, 2) : 0;
    Window w{startMin, startMin + lengthMin, false};
    if (placing && mode != kAbsent && (i < wanted || mode == kPresent)) {
      const double start = (i == 0 ? startMin : std::max(startMin, previousEnd)) + draw(rng, 0, 3);
      // Lengths in the lower part of their range, so that windows can grow.
      const double end = start + lengthMin + draw(rng, 0, static_cast<int>(lengthMax - lengthMin) / 2);
      if (start <= startMax && end >= endMin && end <= endMax) {
        w = Window{start, end, true};
        previousEnd = end + delay;
      } else {
        placing = false;
      }
    } else {
      placing = false;
    }
    chain.intervals.push_back(static_cast<std::uint32_t>(g.spec.intervals.size()));
    chain.delays.push_back(delay);
    g.spec.intervals.push_back(IntervalSpec{d, w});
  }
  g.chains.push_back(chain);
}

GeneratedModel randomModel(RandomGenerator& rng) {
  GeneratedModel g;
  // Mostly two variable-length chains or more, for the moves across chains.
  const std::uint32_t nbChains = 1 + rng.below(4);
  for (std::uint32_t c = 0; c < nbChains; ++c) addChain(rng, g, c < 2 && rng.below(4) != 0);
  g.spec.violated = rng.below(2) == 0;
  return g;
}

using interval_move_harness::committedPresent;
using interval_move_harness::presentSide;

std::string windowsText(ChainHarness& h, const std::vector<Window>& before) {
  std::string out = "windows before:";
  for (std::size_t i = 0; i < before.size(); ++i) out += " " + std::to_string(i) + text(before[i]);
  out += "\nwindows after:";
  for (NodeIndex i = 0; i < h.nbIntervals(); ++i) out += " " + std::to_string(i) + text(h.tentative(i));
  return out + "\n";
}

TEST(PresenceChainMovesOracleTest, WrittenWindowsKeepBoundsChainsStayOrderedAndOutcomesRestoreOrKeepThem) {
  RandomGenerator rng(20261230);
  std::map<std::string, int> successes;
  for (int model = 0; model < kModels; ++model) {
    const GeneratedModel generated = randomModel(rng);
    ChainHarness h(generated.spec, generated.chains, 7000 + static_cast<std::uint32_t>(model));
    std::vector<PresenceChain> chains;
    for (const ChainSpec& c : generated.chains) chains.push_back(chainOf(c));
    for (const PresenceChain& chain : chains) ASSERT_TRUE(chain.isConsistent(h.dag())) << h.describe();
    const std::vector<std::unique_ptr<Move>> moves = presence_chain_moves_harness::allPresenceChainMoves(h.structure());
    for (const std::unique_ptr<Move>& move : moves) successes.try_emplace(move->name(), 0);

    for (int attempt = 0; attempt < kAttemptsPerModel; ++attempt) {
      Move& move = *moves[rng.below(static_cast<std::uint32_t>(moves.size()))];
      const std::vector<Window> before = h.tentativeWindows();
      std::vector<std::int32_t> lastBefore;
      std::vector<bool> consistentBefore;
      for (const PresenceChain& chain : chains) {
        consistentBefore.push_back(chain.isConsistent(h.dag()));
        lastBefore.push_back(chain.lastPresent(h.dag()));
      }
      const std::string where = "model " + std::to_string(model) + ", attempt " + std::to_string(attempt) + ", " +
                                move.name() + (h.dag().isFeasible() ? " (feasible)" : " (infeasible)") + "\n" +
                                h.describe();

      const bool result = move.apply(nullptr);
      const std::vector<NodeIndex> modified = h.modified();
      const std::string state = where + windowsText(h, before);
      if (result) {
        ++successes[move.name()];
        ASSERT_FALSE(modified.empty()) << state;
      }
      for (NodeIndex i = 0; i < h.nbIntervals(); ++i) {
        const Window w = h.tentative(i);
        if (std::find(modified.begin(), modified.end(), i) == modified.end()) {
          ASSERT_TRUE(sameWindow(w, before[i])) << state << "untouched interval " << i;
          continue;
        }
        const IntervalDecisionBounds b = intervalDecisionBounds(h.kernel(), i);
        ASSERT_TRUE(b.windowWithin(w.start, w.end)) << state << "interval " << i << " written " << text(w);
        if (w.present) {
          ASSERT_NE(b.presenceMode, kAbsent) << state << "interval " << i;
        } else {
          ASSERT_NE(b.presenceMode, kPresent) << state << "interval " << i;
        }
      }
      if (result) {
        const bool rotatesLengths = move.name().ends_with("SwapDuration");
        for (std::size_t c = 0; c < chains.size(); ++c) {
          if (!consistentBefore[c]) continue;
          const std::int32_t last = chains[c].lastPresent(h.dag());
          ASSERT_TRUE(chains[c].hasPresencePrefix(h.dag(), last)) << state << "chain " << c << " lost its prefix";
          if (!rotatesLengths) {
            ASSERT_TRUE(chains[c].isConsistent(h.dag())) << state << "chain " << c << " is out of order";
          } else {
            ASSERT_EQ(last, lastBefore[c]) << state << "chain " << c;
          }
        }
      }

      h.evaluate();
      const bool keep = rng.below(2) == 0;
      move.onOutcome(keep ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
      for (NodeIndex i = 0; i < h.nbIntervals(); ++i) {
        if (keep) {
          ASSERT_TRUE(sameWindow(h.committed(i), h.tentative(i))) << state << "interval " << i;
        } else {
          ASSERT_TRUE(sameWindow(h.tentative(i), before[i])) << state << "rolled back interval " << i << " is "
                                                             << text(h.tentative(i));
          ASSERT_TRUE(sameWindow(h.committed(i), before[i])) << state << "interval " << i;
        }
      }
      ASSERT_EQ(presentSide(h), committedPresent(h)) << state;
    }
  }
  // Every move succeeded somewhere, so the checks above saw its writes.
  for (const auto& [name, count] : successes) EXPECT_GT(count, 0) << name;
}

}  // namespace presence_chain_moves_oracle_test
}  // namespace vorlan
