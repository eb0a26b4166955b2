// Random float models under every float move, with random commits and
// rollbacks: applied attempts keep every decision inside its bounds (and
// booleans and integers on whole values), the sum-keeping moves keep the
// sum they work on, failed attempts write nothing, and after every outcome
// the committed state equals a from-scratch evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/moves/FloatModels.h"
#include "localsearch/moves/float/FloatMoves.h"
#include "localsearch/moves/float/FloatSumDirection.h"

namespace vorlan {
namespace float_moves_oracle_test {

using namespace testing_floatmodels;

// Drives a whole list of moves over a series of seeded random models and checks each attempt in
// two stages. While an attempt is pending, its tentative values are compared with the bounds and
// with the committed values. Then a random outcome ends it, and the dag must be consistent again
// before the next move starts from that state. One tally runs through the whole series, so the
// closing expectations can tell that the checks were really exercised.
enum class Keeps : std::uint8_t { Nothing, ItsSum };

struct NamedMove {
  std::unique_ptr<Move> move;
  Keeps keeps;
};

std::vector<NamedMove> allMoves(MoveContext& c, FloatSumDirection& direction, std::uint32_t rate) {
  BasicMoveStructure& s = c.structure();
  TargetingManager& t = c.targeting();
  std::vector<NamedMove> moves;
  for (std::uint32_t k = 1; k <= 3; ++k) {
    for (const double x : {1.0, 0.1, 0.0001}) {
      moves.push_back({std::make_unique<MoveFloatSimpleKFlip>(k, 1, rate, s, t, x), Keeps::Nothing});
      // The normal flip takes k as its second argument, the simple flip as its first: (1, 2, ...)
      // with x = 0.1 is the move named 2-0.1-FloatNormalFlip.
      moves.push_back({std::make_unique<MoveFloatNormalKFlip>(1, k, rate, s, t, x), Keeps::Nothing});
    }
  }
  moves.push_back({std::make_unique<MoveFloatBalance>(rate, s, t), Keeps::ItsSum});
  moves.push_back({std::make_unique<MoveFloatIncreaseInSum>(rate, s, t), Keeps::ItsSum});
  for (const bool strict : {false, true}) {
    moves.push_back({std::make_unique<MoveFloatMortage>(direction, rate, strict), Keeps::Nothing});
    // A clique shifts several terms of one sum by the same amount, so that sum changes and the
    // kept-sum check would not fit.
    moves.push_back({std::make_unique<MoveFloatClique>(direction, rate, strict), Keeps::Nothing});
  }
  return moves;
}

// Adds up the row from its operands' values instead of reading the value stored for the sum node,
// so the result does not depend on that node being evaluated. With coefficients 2 and 1 and values
// 3 and 5 a scalar sum gives 11, another kind of row 8.
double termsOf(const ModelRow& row, const Dag& dag, bool tentative) {
  double total = 0;
  for (std::size_t j = 0; j < row.children.size(); ++j) {
    const double c = row.kind == kind::kScalarSum ? row.coefficients[j] : 1.0;
    total += c * (tentative ? dag.tValue(row.children[j]) : dag.value(row.children[j]));
  }
  return total;
}

// The tolerance is absolute up to magnitude 1 and relative beyond: 1e-9 around 0, 5e-6 around
// 5000. A NaN on either side counts as not kept.
bool keptWithin(double before, double after) {
  return std::fabs(after - before) <= 1e-9 * std::max(1.0, std::fabs(before));
}

// A sum-keeping move changes the operands of one float sum only: some
// linear sum holding every modified decision keeps its value. Every
// equality sum over exactly the modified decisions' sum keeps it too.
std::string checkKeptSum(const FloatModel& m, const Dag& dag, const std::vector<NodeIndex>& modified) {
  if (modified.empty()) return {};
  std::vector<NodeIndex> candidates = m.sums;
  candidates.push_back(m.cost);
  for (const NodeIndex s : candidates) {
    const ModelRow& row = m.rows[s];
    const bool holdsAll = std::all_of(modified.begin(), modified.end(), [&](NodeIndex d) {
      return std::find(row.children.begin(), row.children.end(), d) != row.children.end();
    });
    // One match is enough, since the move does not tell which sum it used. If x0 gains 1 and x1
    // loses 1, x0 + x1 passes although x0 + 2 x1 drops by 1.
    if (holdsAll && keptWithin(termsOf(row, dag, false), termsOf(row, dag, true))) return {};
  }
  std::string text = "no sum over the modified decisions kept its value:";
  for (const NodeIndex d : modified) text += " n" + std::to_string(d);
  return text + "\n";
}

std::string checkWithinBounds(const FloatModel& m, const KernelDag& kernel, const Dag& dag) {
  for (NodeIndex d = 0; d < m.nbDecisions; ++d) {
    const double v = dag.tValue(d);
    // Written as a negation so that a NaN, which fails both comparisons, is reported too. The
    // bounds are exact, with no tolerance.
    if (!(v >= kernel.minBound[d] && v <= kernel.maxBound[d])) {
      return "n" + std::to_string(d) + " left its bounds: " + std::to_string(v) + "\n";
    }
    if (kernel.valueType[d] != kFloatType && v != std::round(v)) {
      return "n" + std::to_string(d) + " is not whole: " + std::to_string(v) + "\n";
    }
  }
  return {};
}

struct Tally {
  std::map<std::string, std::uint32_t> applied;
  std::uint32_t equalitiesChecked = 0;
};

void runModel(FloatModelContext& f, std::uint32_t rate, bool disjoint, RandomGenerator& outcomes, Tally& tally) {
  MoveContext& c = f.context();
  if (rate != 0) c.targeting().addSolutionModules([] { return 0u; });
  // Shared by the Mortage and Clique moves, and declared before the list so that it outlives them.
  FloatSumDirection direction(c.structure(), c.targeting());
  std::vector<NamedMove> moves = allMoves(c, direction, rate);
  const KernelDag& kernel = f.kernel();
  Dag& dag = f.dag();
  for (std::uint32_t round = 0; round < 6; ++round) {
    for (NamedMove& named : moves) {
      Move& move = *named.move;
      const std::string before = f.dump();
      const bool applied = move.apply(nullptr);
      const std::vector<NodeIndex> modified = dag.commitEngine().modifiedDecisions();
      if (!applied) {
        ASSERT_TRUE(modified.empty()) << move.name() << " wrote on a failed attempt\n" << before;
      } else {
        ++tally.applied[move.name()];
        // These checks must come before onOutcome: afterwards tentative and committed values are
        // equal, and a before/after comparison would pass trivially.
        const std::string bounds = checkWithinBounds(f.model(), kernel, dag);
        ASSERT_EQ(bounds, "") << move.name() << "\n" << before;
        if (named.keeps == Keeps::ItsSum) {
          ASSERT_EQ(checkKeptSum(f.model(), dag, modified), "") << move.name() << "\n" << before;
          // With disjoint sums a decision lies in one sum of decisions at
          // most, so every equality sum the move touches is the one it
          // works on.
          if (disjoint) {
            for (const NodeIndex s : f.model().equalitySums) {
              const ModelRow& row = f.model().rows[s];
              const bool touched = std::any_of(modified.begin(), modified.end(), [&](NodeIndex d) {
                return std::find(row.children.begin(), row.children.end(), d) != row.children.end();
              });
              if (!touched) continue;
              ++tally.equalitiesChecked;
              ASSERT_TRUE(keptWithin(termsOf(row, dag, false), termsOf(row, dag, true)))
                  << move.name() << " moved equality n" << s << "\n" << before;
            }
          }
        }
      }
      // Drawn after failed attempts as well, so accepting an attempt that wrote nothing is covered
      // too.
      const bool keep = outcomes.below(2) == 1;
      move.onOutcome(keep ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
      ASSERT_TRUE(dag.commitEngine().modifiedDecisions().empty()) << move.name();
      for (NodeIndex d = 0; d < f.model().nbDecisions; ++d) {
        ASSERT_EQ(dag.tValue(d), dag.value(d)) << move.name() << " n" << d << " after the outcome\n" << before;
      }
      ASSERT_EQ(f.checkFromScratch(), "") << move.name() << (keep ? " committed" : " rolled back") << "\n"
                                         << before;
      // The next move reuses this record, so leftovers would leak into its direction.
      ASSERT_TRUE(direction.deltas().empty() && direction.changed().top() == 0 && direction.blocked().top() == 0)
          << move.name() << " left the direction record filled";
    }
  }
}

TEST(FloatMovesOracleTest, RandomModelsStayInBoundsAndMatchFromScratch) {
  RandomGenerator g(20261228);
  // A generator of its own, so that the number of outcomes drawn never changes which models are
  // built.
  RandomGenerator outcomes(77);
  Tally tally;
  for (std::uint32_t trial = 0; trial < 400; ++trial) {
    FloatModelOptions options;
    options.feasible = trial % 4 != 3;
    options.intPercent = trial % 5 == 0 ? 15 : 0;
    options.maxDecisions = trial % 10 == 0 ? 30 : 12;
    // Odd trials are disjoint. The residues overlap: trials without the feasible option (3, 7,
    // 11...) are all disjoint, and those with 30 decisions (0, 10, 20...) never are.
    const bool disjoint = trial % 2 == 1;
    if (disjoint) {
      options.maxSumsPerDecision = 1;
      // A cost directly over decisions would be a second sum holding them, which the equality
      // check in runModel rules out.
      options.costOverSums = true;
    }
    FloatModelContext f(randomFloatModel(g, options), 1000 + trial);
    SCOPED_TRACE("trial " + std::to_string(trial));
    runModel(f, trial % 3 == 0 ? 30 : 0, disjoint, outcomes, tally);
    // A fatal assertion only leaves runModel, so the loop has to stop here itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The oracle says nothing unless every move acts.
  for (const char* name : {"1-1-FloatSimpleFlip", "3-0.0001-FloatSimpleFlip", "1-1-FloatNormalFlip",
                           "2-0.1-FloatNormalFlip", "FloatBalance", "FloatIncreaseInSum", "MoveFloatMortage",
                           "MoveFloatClique"}) {
    // A move that never applied has no entry; the lookup then creates a 0, which fails the
    // expectation.
    EXPECT_GT(tally.applied[name], 20u) << name;
  }
  EXPECT_GT(tally.equalitiesChecked, 100u);
}

}  // namespace float_moves_oracle_test
}  // namespace vorlan
