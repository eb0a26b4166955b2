// Random interval models (fixed and variable lengths, always present,
// always absent and optional intervals, sums of presences as alternatives)
// under random presence moves, evaluated, then committed or rolled back.
// The oracle recomputes what the moves and the families must keep: windows
// untouched and within their bounds, fixed presences untouched, the flips
// each move promises, the alternative of a flip kept within the bound it
// moves towards,
// every family partition equal to the committed presences, and a rollback
// restoring every interval.
#include "localsearch/intervals/IntervalPresenceMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/intervals/IntervalMoveModels.h"

namespace vorlan {
namespace interval_presence_moves_oracle_test {

using interval_move_models::Context;
using interval_move_models::describe;
using interval_move_models::Domain;
using interval_move_models::ModelSpec;
using interval_move_models::SumSpec;

// Builds one model from g alone: 3 to 8 intervals, then up to three sums over them. The order of
// the draws is part of the result, since one more or one less draw changes every later model and
// every step of the test that shares g.
ModelSpec randomModel(RandomGenerator& g) {
  ModelSpec spec;
  const std::uint32_t n = 3 + g.below(6);
  for (std::uint32_t i = 0; i < n; ++i) {
    Domain d;
    const double a = static_cast<double>(g.below(5));
    const double b = a + g.below(8);
    if (g.below(3) != 0) {
      const double length = 1 + g.below(4);
      d.length = {length, length};
    } else {
      // The upper length lies at least 1 above the lower one, so this branch never yields a fixed
      // length. With shortest = 2 and a draw of 4 the range is [2, 7]; with shortest = 0 a length
      // of zero is allowed.
      const double shortest = g.below(3);
      d.length = {shortest, shortest + 1 + g.below(5)};
    }
    d.start = {a, b};
    // The end range follows from the start range and the lengths, so each extreme start has a
    // matching end. For a = 2, b = 5 and lengths [1, 3] the start lies in [2, 5] and the end in
    // [3, 8].
    d.end = {a + d.length.lo, b + d.length.hi};
    // One value in eight gives an always-present interval, one an always-absent one, and the other
    // six an optional one, so most intervals can flip while the fixed modes still turn up.
    const std::uint32_t mode = g.below(8);
    d.presenceMode = mode == 0   ? IntervalDecisionBounds::kAlwaysPresent
                     : mode == 1 ? IntervalDecisionBounds::kAlwaysAbsent
                                 : IntervalDecisionBounds::kOptional;
    spec.intervals.push_back(d);
  }
  for (std::uint32_t s = 0, count = g.below(4); s < count; ++s) {
    std::vector<std::uint32_t> all(n);
    for (std::uint32_t i = 0; i < n; ++i) all[i] = i;
    g.shuffle(all);
    SumSpec sum;
    // A prefix of the shuffled indices gives distinct members. Its size runs from 2 to min(n, 5):
    // for n = 3 the draw is below 2, so 2 or 3 members. Since n is at least 3, the argument of
    // below stays positive.
    sum.members.assign(all.begin(), all.begin() + 2 + g.below(std::min(n, 5u) - 1));
    // The starting state (optional intervals absent) lies within the
    // bounds: lower bound 0, upper bound at least the always-present members.
    double alwaysPresent = 0;
    for (const std::uint32_t m : sum.members) {
      alwaysPresent += spec.intervals[m].presenceMode == IntervalDecisionBounds::kAlwaysPresent ? 1 : 0;
    }
    sum.lo = 0;
    // The drawn bound lies between 1 and the number of members, and is raised when the fixed
    // members alone exceed it: with two always-present members and a draw of 1, hi becomes 2.
    sum.hi = std::max(alwaysPresent, 1.0 + g.below(static_cast<std::uint32_t>(sum.members.size())));
    spec.sums.push_back(sum);
  }
  return spec;
}

// Proposes a uniform interval decision of the model (nodes 0 .. n - 1),
// optional or not, from a generator of its own.
class RandomIntervalProposals final : public TargetingOptimModule {
public:
  // Having its own generator keeps the number of targeting requests from shifting the draws the
  // test makes for models, steps and outcomes.
  RandomIntervalProposals(std::uint32_t n, std::uint32_t seed) : n_(n), rng_(seed) {}
  bool targetValue(NodeIndex&, double*) override { return false; }
  bool targetDecision(NodeIndex&) override { return false; }
  bool targetCollectionValue(NodeIndex&, std::int64_t&) override { return false; }
  bool targetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) override {
    // The node index doubles as the interval index, which holds as long as the intervals are the
    // first n nodes. The draw may name an interval whose presence is fixed, so targeted moves also
    // meet targets they cannot flip.
    decision = rng_.below(n_);
    value = 0;
    part = IntervalPart::Start;
    return true;
  }
  std::uint32_t weight() const override { return 1; }

private:
  std::uint32_t n_;
  RandomGenerator rng_;
};

// The values index the success counters of the test, so a new kind needs a larger vector there as
// well as a case in the switch.
enum class Kind { FlipPresence, TargetedFlipPresence, SwapAlternative, FlipAlternative };

struct MoveEntry {
  std::unique_ptr<Move> move;
  Kind kind;
  // Number of intervals a flip changes; a swap changes this many on each side, 2 * k in all.
  std::uint32_t k;
};

struct Cell {
  double start;
  double end;
  bool present;
};

// Takes a snapshot of the tentative state. Read before a move, when nothing is pending, it is the
// baseline that the move and its rollback are compared with.
std::vector<Cell> tentativeCells(Context& c, std::uint32_t n) {
  std::vector<Cell> cells;
  for (NodeIndex i = 0; i < n; ++i) {
    const NodeInterval& v = c.interval(i);
    cells.push_back({v.tentativeStart(), v.tentativeEnd(), v.tentativePresent()});
  }
  return cells;
}

::testing::AssertionResult partitionMatches(Context& c, const IntervalFamily& family) {
  std::uint32_t present = 0;
  for (std::uint32_t p = 0; p < family.size(); ++p) {
    // Going from p to its position and back must give p for every p. That proves the two arrays
    // are inverse to each other, so no member is lost or held twice.
    if (family.partition().item(family.partition().position(p)) != p) {
      return ::testing::AssertionFailure() << "broken permutation at position " << p;
    }
    const NodeIndex d = family.decisionAt(c.kernel(), p);
    // The sides are compared with the committed presence, not the tentative one, so this check
    // belongs after an outcome, not between apply and onOutcome.
    const bool committed = c.interval(d).committedPresent();
    present += committed ? 1 : 0;
    if (family.isOnPresentSide(p) != committed) {
      return ::testing::AssertionFailure() << "interval " << d << " is on the wrong side";
    }
  }
  // The count is checked apart from the sides, so a stale boundary is reported even if every
  // single member answered correctly.
  if (present != family.presentCount()) return ::testing::AssertionFailure() << "present count";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult allPartitionsMatch(Context& c) {
  ::testing::AssertionResult all = partitionMatches(c, c.structure().allIntervals());
  if (!all) return all << " (all intervals)";
  for (std::uint32_t f = 0; f < c.structure().nbAlternativeFamilies(); ++f) {
    ::testing::AssertionResult one = partitionMatches(c, c.structure().alternativeFamily(f));
    if (!one) return one << " (alternative family " << f << ")";
  }
  return ::testing::AssertionSuccess();
}

// Some alternative family holds every flipped interval, all flipped the
// same way, and its alternative's count of present members stays within
// the bound on the side it moved to.
bool flipFitsAnAlternative(Context& c, const std::vector<NodeIndex>& flipped) {
  // A move does not tell which family it chose, and families may share members, so one family that
  // explains the flips is enough. The list must not be empty because its front gives the
  // direction; the caller first asserts that it has k entries.
  const KernelDag& kernel = c.kernel();
  for (std::uint32_t f = 0; f < c.structure().nbAlternativeFamilies(); ++f) {
    const AlternativeIntervalFamily& family = c.structure().alternativeFamily(f);
    const auto& members = family.members();
    const bool holdsAll = std::all_of(flipped.begin(), flipped.end(), [&](NodeIndex d) {
      return std::find(members.begin(), members.end(), d) != members.end();
    });
    if (!holdsAll) continue;
    const bool direction = c.interval(flipped.front()).tentativePresent();
    const bool sameWay = std::all_of(flipped.begin(), flipped.end(),
                                     [&](NodeIndex d) { return c.interval(d).tentativePresent() == direction; });
    // From a committed state outside the bounds (other moves commit any
    // change here) a flip only has to keep the side it moves towards.
    const double count = c.presentAmong(members);
    // Only the bound ahead is compared. With bounds [0, 2] and four members present, a removal
    // down to 3 passes although 3 is still above 2, while an addition up to 3 would not.
    const bool fits = direction ? count <= kernel.maxBound[family.alternative()]
                                : count >= kernel.minBound[family.alternative()];
    if (sameWay && fits) return true;
  }
  return false;
}

// Runs 40 models with 250 steps each. A step takes a snapshot, applies one random move, checks the
// tentative state, evaluates, commits or rolls back at random, and then checks the committed
// state. Commits carry over, so later steps start from presences that earlier moves left behind.
TEST(IntervalPresenceMovesOracleTest, RandomMovesKeepWindowsBoundsAndPartitions) {
  RandomGenerator g(20261230);
  std::uint32_t applications = 0;
  std::vector<std::uint32_t> successes(4, 0);
  for (std::uint32_t model = 0; model < 40; ++model) {
    const ModelSpec spec = randomModel(g);
    const auto n = static_cast<std::uint32_t>(spec.intervals.size());
    SCOPED_TRACE("model " + std::to_string(model) + ":\n" + describe(spec));
    std::unique_ptr<Context> context;
    ASSERT_NO_THROW(context = std::make_unique<Context>(spec, 1000 + model));
    Context& c = *context;
    c.targeting().addOptimModule(std::make_unique<RandomIntervalProposals>(n, 77 + model));
    std::vector<IntervalDecisionBounds> bounds;
    for (NodeIndex i = 0; i < n; ++i) bounds.push_back(intervalDecisionBounds(c.kernel(), i));

    // Declared after the context, so the moves, which were built from its structure, are destroyed
    // before it at the end of each round.
    std::vector<MoveEntry> moves;
    for (std::uint32_t k = 1; k <= 3; ++k) {
      moves.push_back({std::make_unique<MoveIntervalKFlipPresence>(k, 5, 0, c.structure()), Kind::FlipPresence, k});
    }
    // The targeted flips get entries and a kind of their own because a target can coincide with a
    // random draw, which calls for a looser check on the number of flips.
    for (std::uint32_t k = 1; k <= 2; ++k) {
      moves.push_back(
          {std::make_unique<MoveIntervalKFlipPresence>(k, 5, 50, c.structure()), Kind::TargetedFlipPresence, k});
      moves.push_back(
          {std::make_unique<MoveIntervalKSwapAlternative>(k, 5, c.structure()), Kind::SwapAlternative, k});
      moves.push_back(
          {std::make_unique<MoveIntervalKFlipAlternative>(k, 5, c.structure()), Kind::FlipAlternative, k});
    }

    const std::vector<Cell> start = tentativeCells(c, n);
    // An always-absent interval keeps the window of its default, which
    // spans its whole domain; every other one starts within its bounds.
    const auto checked = [&](NodeIndex i) { return bounds[i].presenceMode != IntervalDecisionBounds::kAlwaysAbsent; };
    for (NodeIndex i = 0; i < n; ++i) {
      if (!checked(i)) continue;
      ASSERT_TRUE(bounds[i].windowWithin(start[i].start, start[i].end)) << "interval " << i << " starts outside";
    }
    ASSERT_TRUE(allPartitionsMatch(c));

    for (std::uint32_t step = 0; step < 250; ++step) {
      MoveEntry& entry = moves[g.below(static_cast<std::uint32_t>(moves.size()))];
      SCOPED_TRACE("step " + std::to_string(step) + ", " + entry.move->name());
      const std::vector<Cell> before = tentativeCells(c, n);
      const bool applied = entry.move->apply(nullptr);
      ++applications;
      // The return value must agree with the engine: true with at least one modified decision,
      // false with none. A move that gives up halfway and leaves a write behind fails here.
      ASSERT_EQ(applied, !c.dag().commitEngine().modifiedDecisions().empty());

      std::vector<NodeIndex> flipped;
      for (NodeIndex i = 0; i < n; ++i) {
        const NodeInterval& v = c.interval(i);
        // Exact comparison of doubles is meant: a presence move has no reason to rewrite a window,
        // so not even a rounding difference is accepted.
        ASSERT_EQ(v.tentativeStart(), before[i].start) << "interval " << i;
        ASSERT_EQ(v.tentativeEnd(), before[i].end) << "interval " << i;
        if (checked(i)) {
          ASSERT_TRUE(bounds[i].windowWithin(v.tentativeStart(), v.tentativeEnd())) << "interval " << i;
        }
        if (v.tentativePresent() != before[i].present) {
          ASSERT_EQ(bounds[i].presenceMode, IntervalDecisionBounds::kOptional) << "interval " << i;
          flipped.push_back(i);
        }
      }
      if (applied) {
        ++successes[static_cast<int>(entry.kind)];
        switch (entry.kind) {
          case Kind::FlipPresence: ASSERT_EQ(flipped.size(), entry.k); break;
          case Kind::TargetedFlipPresence:
            // Allows k - 1 or k flips. For k = 2 the random draw may name the target again and is
            // then skipped, which leaves one flip.
            ASSERT_GE(flipped.size() + 1, entry.k);
            ASSERT_LE(flipped.size(), entry.k);
            break;
          case Kind::SwapAlternative: {
            ASSERT_EQ(flipped.size(), 2 * entry.k);
            const auto nowPresent = std::count_if(flipped.begin(), flipped.end(),
                                                  [&](NodeIndex d) { return c.interval(d).tentativePresent(); });
            // With 2 * k flips of which k are now present, the other k are now absent, so the
            // total number of present intervals is unchanged.
            ASSERT_EQ(static_cast<std::uint32_t>(nowPresent), entry.k);
            break;
          }
          case Kind::FlipAlternative:
            ASSERT_EQ(flipped.size(), entry.k);
            ASSERT_TRUE(flipFitsAnAlternative(c, flipped));
            break;
        }
      }

      // Evaluation comes before the outcome so that a commit takes over sums that already reflect
      // the flips; the recount below compares them.
      c.evaluate();
      const bool keep = g.below(2) == 0;
      // The outcome is reported after a failed apply too, so both outcomes are also exercised with
      // nothing modified.
      entry.move->onOutcome(keep ? MoveOutcome::Accepted : MoveOutcome::Rejected, false);
      ASSERT_TRUE(allPartitionsMatch(c)) << (keep ? "after a commit" : "after a rollback");
      for (std::size_t s = 0; s < spec.sums.size(); ++s) {
        std::vector<NodeIndex> members(spec.sums[s].members.begin(), spec.sums[s].members.end());
        std::uint32_t committed = 0;
        for (const NodeIndex d : members) committed += c.interval(d).committedPresent() ? 1 : 0;
        // The sum is recounted from the committed presences after either outcome: a commit must
        // have moved it, a rollback must have brought it back.
        ASSERT_EQ(c.dag().value(c.sum(s)), committed) << "sum " << s;
      }
      if (!keep) {
        const std::vector<Cell> after = tentativeCells(c, n);
        for (NodeIndex i = 0; i < n; ++i) {
          ASSERT_EQ(after[i].present, before[i].present) << "interval " << i << " after a rollback";
          // Tentative and committed presence must both be back at the snapshot; checking one alone
          // would miss a state where the two differ.
          ASSERT_EQ(c.interval(i).committedPresent(), before[i].present) << "interval " << i;
        }
      }
    }
  }
  // 40 models times 250 steps; changing either loop bound means changing this number.
  EXPECT_EQ(applications, 10000u);
  // Every kind of move does something on these models.
  for (std::size_t kind = 0; kind < successes.size(); ++kind) EXPECT_GT(successes[kind], 100u) << "kind " << kind;
}

}  // namespace interval_presence_moves_oracle_test
}  // namespace vorlan
