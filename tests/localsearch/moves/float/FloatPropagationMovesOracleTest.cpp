// Random float models under the propagation and tight moves, with random
// commits and rollbacks: every applied attempt keeps the decisions inside
// their bounds; the propagation moves also keep every float comparison that
// held before the attempt; failed attempts write nothing; after every
// outcome the propagator is empty and the committed state equals a
// from-scratch evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/moves/FloatModels.h"
#include "localsearch/moves/float/FloatPropagationMoves.h"

namespace vorlan {
namespace float_propagation_oracle_test {

using namespace testing_floatmodels;

// The values of the model's decisions, constants and linear sums, read from
// the committed or the tentative decision values.
std::vector<double> linearValues(const FloatModel& m, const Dag& dag, bool tentative) {
  // Indexed by node. Rows of any other kind, the comparisons among them, keep 0.0, so only
  // decisions, constants and sums may be read from the result.
  std::vector<double> values(m.rows.size(), 0.0);
  // One pass in index order: a sum is computed from the entries filled so far, so its operands
  // need smaller indices than its own.
  for (NodeIndex i = 0; i < m.rows.size(); ++i) {
    const ModelRow& row = m.rows[i];
    if (m.isDecision(i)) {
      values[i] = tentative ? dag.tValue(i) : dag.value(i);
    } else if (row.kind == kind::kConstant) {
      values[i] = row.constant;
    } else if (row.kind == kind::kSum || row.kind == kind::kScalarSum) {
      values[i] = float_model_detail::linearValue(m.rows, values, i);
    }
  }
  return values;
}

// Whether comparison c holds at the given values, within a relative
// tolerance.
bool holds(const FloatModel& m, const std::vector<double>& values, NodeIndex c, double tolerance) {
  const ModelRow& row = m.rows[c];
  const double a = values[row.children[0]];
  const double b = values[row.children[1]];
  // The floor of 1.0 keeps the slack from vanishing near zero. With tolerance 1e-6, sides 2000 and
  // 3 give a slack of 0.002, and sides 0.1 and 0.2 give 1e-6.
  const double slack = tolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
  if (row.kind == kind::kDoubleLeq) return a - b <= slack;
  if (row.kind == kind::kDoubleGeq) return a - b >= -slack;
  // Any kind other than the two inequalities is treated as an equality.
  return std::fabs(a - b) <= slack;
}

struct Attempt {
  std::unique_ptr<Move> move;
  // False for the tight moves, whose applied attempts are checked against the bounds only.
  bool keepsComparisons;
};

TEST(FloatPropagationOracleTest, AppliedAttemptsKeepBoundsAndTheComparisonsThatHeld) {
  RandomGenerator g(20261228);
  std::uint32_t applied = 0;
  std::uint32_t appliedWithComparisons = 0;
  for (std::uint32_t instance = 0; instance < 150; ++instance) {
    FloatModelOptions options;
    // Every third instance (0, 3, 6, ...) drops the feasible option, which makes 50 of the 150.
    options.feasible = instance % 3 != 0;
    options.maxComparisons = 4;
    const FloatModel model = randomFloatModel(g, options);
    FloatModelContext context(model, 100 + instance);
    MoveContext& c = context.context();
    // The four propagation moves share this propagator, so anything one attempt left in it would
    // leak into the next. Declared before the moves, it also outlives them.
    FloatDeltaPropagator propagator(c.structure(), c.targeting());
    std::vector<Attempt> moves;
    for (const bool strict : {false, true}) {
      moves.push_back({std::make_unique<MoveFloatPropagation>(1, propagator, instance % 2 == 0 ? 0 : 30, strict), true});
      moves.push_back({std::make_unique<MoveFloatPropagation2>(1, propagator, 0, strict), true});
    }
    moves.push_back({std::make_unique<MoveFloatTight>(1, 0, c.structure(), c.targeting()), false});
    moves.push_back({std::make_unique<MoveFloatTight>(1, 100, c.structure(), c.targeting()), false});

    for (std::uint32_t step = 0; step < 60; ++step) {
      Attempt& attempt = moves[g.below(static_cast<std::uint32_t>(moves.size()))];
      const std::vector<double> before = linearValues(model, context.dag(), false);
      const bool ok = attempt.move->apply(nullptr);
      // Built after the attempt but before its outcome, so the dump in a failure message shows the
      // state the attempt left.
      const std::string where = "instance " + std::to_string(instance) + " step " + std::to_string(step) + " " +
                                attempt.move->name() + "\n" + context.dump();
      if (ok) {
        ++applied;
        // The attempt is not committed yet, so its result is visible only through the tentative
        // values.
        const std::vector<double> after = linearValues(model, context.dag(), true);
        for (NodeIndex d = 0; d < model.nbDecisions; ++d) {
          const double x = context.dag().tValue(d);
          // The bounds are checked exactly, without the tolerance the comparisons get.
          ASSERT_GE(x, model.rows[d].lo) << "n" << d << " " << where;
          ASSERT_LE(x, model.rows[d].hi) << "n" << d << " " << where;
        }
        if (attempt.keepsComparisons) {
          // Counts only models that have comparisons, so the final threshold shows that the loop
          // below had something to check.
          if (!model.comparisons.empty()) ++appliedWithComparisons;
          for (const NodeIndex comparison : model.comparisons) {
            // The test before is stricter than the one after. With sides near 1, a comparison
            // already violated by 1e-7 is skipped, while one that held may drift by 1e-7 without
            // failing.
            if (!holds(model, before, comparison, 1e-9)) continue;
            ASSERT_TRUE(holds(model, after, comparison, 1e-6)) << "n" << comparison << " " << where;
          }
        }
      } else {
        // Checked before the outcome is reported, because a rollback could hide a stray write.
        ASSERT_TRUE(context.dag().commitEngine().modifiedDecisions().empty())
            << where;
      }
      // A failed attempt is never kept and, by short-circuit, draws no random number. Applied ones
      // are kept about half the time.
      const bool keep = ok && g.below(2) == 0;
      attempt.move->onOutcome(keep ? MoveOutcome::Accepted : MoveOutcome::Rejected, false);
      // These checks must follow onOutcome, which clears the propagator. They also run after the
      // tight moves, which do not use it.
      ASSERT_EQ(propagator.directionSet().top(), 0u) << where;
      ASSERT_EQ(propagator.trialSet().top(), 0u) << where;
      ASSERT_EQ(propagator.violated().top(), 0u) << where;
      ASSERT_TRUE(propagator.touched().empty()) << where;
      ASSERT_TRUE(propagator.startSet().empty()) << where;
      // Only an accepted attempt changes the committed values, so the full evaluation is compared
      // just then.
      if (keep) {
        const std::string mismatch = context.checkFromScratch();
        ASSERT_TRUE(mismatch.empty()) << mismatch << "\n" << where;
      }
    }
  }
  // Guards against a vacuous pass: of the 150 * 60 = 9000 attempts, more than 500 must have
  // applied.
  EXPECT_GT(applied, 500u);
  EXPECT_GT(appliedWithComparisons, 100u);
}

}  // namespace float_propagation_oracle_test
}  // namespace vorlan
