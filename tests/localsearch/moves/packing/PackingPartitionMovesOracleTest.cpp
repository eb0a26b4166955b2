/*
 * Checks packing moves against values recomputed independently on random models. The first half
 * applies the float knapsack and bin-packing moves and recomputes the affected sums from their
 * terms; the second half runs ejection and bin-packing chains on boolean models and compares the
 * trackers' violated constraints with those read from the dag. In both, each apply is closed by
 * one onOutcome call before the next apply, and a mix of accepted and rejected moves makes later
 * rounds start from changed solutions. Tallies at the end require that enough moves were really
 * applied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/FloatModels.h"
#include "localsearch/moves/packing/PackingPartitionMoves.h"
#include "localsearch/tracking/TrackingFixture.h"

namespace vorlan {
namespace packing_partition_moves_oracle_test {

using namespace testing_floatmodels;

// The value of a linear sum of the model over the committed or the
// tentative values of its decisions, recomputed from its terms.
double recomputed(const FloatModel& m, const Dag& dag, NodeIndex sum, bool tentative) {
  // Only the decision entries are filled; the other rows stay at zero. The sum is then worked out
  // from the model's rows, so a wrong value held by the dag for the sum itself cannot hide an
  // error.
  std::vector<double> values(m.rows.size(), 0.0);
  for (NodeIndex d = 0; d < m.nbDecisions; ++d) values[d] = tentative ? dag.tValue(d) : dag.value(d);
  return testing_floatmodels::float_model_detail::linearValue(m.rows, values, sum);
}

bool isEquality(const FloatModel& m, NodeIndex sum) {
  return std::find(m.equalitySums.begin(), m.equalitySums.end(), sum) != m.equalitySums.end();
}

// The first decision outside its bounds after an attempt; empty when none.
std::string boundsViolation(FloatModelContext& f) {
  const KernelDag& kernel = f.kernel();
  for (NodeIndex d = 0; d < f.model().nbDecisions; ++d) {
    const double x = f.dag().tValue(d);
    // Written as a negated conjunction so that NaN is reported too: both comparisons are false for
    // NaN, whereas testing x < min or x > max would let it through.
    if (!(x >= kernel.minBound[d] && x <= kernel.maxBound[d])) {
      return "n" + std::to_string(d) + " = " + std::to_string(x) + " outside its bounds";
    }
  }
  return {};
}

// Applied moves summed over all trials. The last count is a subset of binPacking: draws of an
// equality sum that held before the move.
struct Tally {
  std::uint32_t knapsack = 0;
  std::uint32_t binPacking = 0;
  std::uint32_t binPackingOnEquality = 0;
};

// Runs four moves, two kinds with two limits each, for 25 rounds on one model. Its assertions end
// only this function, so the caller has to test for a fatal failure itself.
void runModel(FloatModelContext& f, std::uint32_t trial, Tally& tally) {
  const FloatModel& m = f.model();
  BasicMoveStructure& structure = f.context().structure();
  std::vector<std::unique_ptr<Move>> moves;
  for (const std::uint32_t limit : {50u, 2u}) {
    moves.push_back(std::make_unique<MoveFloatKnapsack>(1, structure, limit));
    moves.push_back(std::make_unique<MoveFloatBinPacking>(1, structure, static_cast<std::int32_t>(limit)));
  }
  // The verdicts come from their own generator, so drawing them does not disturb the one that
  // builds the models.
  RandomGenerator keep(trial + 7);
  for (std::uint32_t round = 0; round < 25; ++round) {
    for (auto& move : moves) {
      if (!move->apply(nullptr)) {
        // A refused move is closed as well, because it may have changed decisions before giving
        // up.
        move->onOutcome(MoveOutcome::Infeasible, true);
        continue;
      }
      const std::string bounds = boundsViolation(f);
      ASSERT_TRUE(bounds.empty()) << move->name() << " trial " << trial << ": " << bounds << "\n" << f.dump();
      Dag& dag = f.dag();
      // The list holds just these two move types, which is what makes the static cast in the other
      // branch valid.
      if (auto* knapsack = dynamic_cast<MoveFloatKnapsack*>(move.get())) {
        // The drawn equality sum lands on its bound, its fixed value.
        const NodeIndex s = knapsack->lastSum();
        ++tally.knapsack;
        // The target is the bound, not the committed value: a sum that starts off its fixed value
        // must be brought onto it.
        ASSERT_TRUE(closeEnough(recomputed(m, dag, s, true), f.kernel().maxBound[s], 1e-9))
            << move->name() << " trial " << trial << " sum n" << s << " at " << recomputed(m, dag, s, true) << "\n"
            << f.dump();
      } else {
        const NodeIndex s = static_cast<MoveFloatBinPacking&>(*move).lastSum();
        ++tally.binPacking;
        // Here the reference is the committed value, since the move shifts an amount between two
        // terms. A sum that was off its bound stays off by the same amount.
        ASSERT_TRUE(closeEnough(recomputed(m, dag, s, true), recomputed(m, dag, s, false), 1e-9))
            << move->name() << " trial " << trial << " sum n" << s << "\n"
            << f.dump();
        // Over an equality sum that holds, a term that lies in another
        // equality sum has no room (the drawn sum has no slack): every
        // equality sum keeps its value.
        const bool holds = std::fabs(dag.value(s) - f.kernel().maxBound[s]) <= 1e-7;
        if (isEquality(m, s) && holds) {
          ++tally.binPackingOnEquality;
          for (const NodeIndex e : m.equalitySums) {
            ASSERT_TRUE(closeEnough(recomputed(m, dag, e, true), recomputed(m, dag, e, false), 1e-9))
                << move->name() << " trial " << trial << " drawn n" << s << " moved n" << e << "\n"
                << f.dump();
          }
        }
      }
      move->onOutcome(keep.below(2) == 1 ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
      // Runs after either verdict, so both the commit and the undo are compared with a full
      // recomputation.
      const std::string scratch = f.checkFromScratch();
      ASSERT_TRUE(scratch.empty()) << move->name() << " trial " << trial << ": " << scratch << "\n" << f.dump();
    }
  }
}

TEST(PackingPartitionMovesOracleTest, FilledAndRebalancedFloatSumsKeepTheirValuesAndDecisionsTheirBounds) {
  RandomGenerator g(20261228);
  Tally tally;
  for (std::uint32_t trial = 0; trial < 400; ++trial) {
    FloatModelOptions options;
    // Three trials in four ask for a feasible model; the fourth lets the moves meet sums that do
    // not hold.
    options.feasible = trial % 4 != 3;
    options.plainSumPercent = 30;
    FloatModel model = randomFloatModel(g, options);
    // Maximizing the positive cost gives every decision a negative cost:
    // the knapsack then has candidates.
    if (trial % 2 == 0) model.objectives[0].direction = 1;
    FloatModelContext f(std::move(model), 1000 + trial);
    runModel(f, trial, tally);
    // Without this the loop would carry on with the next trial after a failed assertion in
    // runModel.
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.knapsack, 100u);
  EXPECT_GT(tally.binPacking, 100u);
  EXPECT_GT(tally.binPackingOnEquality, 20u);
}

// ---------------------------------------------------------------------------
// The tracked chain moves under a search-like loop

using testing_tracking::TrackingFixture;

// A random boolean model: n booleans, then constraints over random subsets:
// weighted sums at most a capacity, sums equal to one and sums at least one
// (each a sum node, a constant and a comparison), then the minimized
// weighted count. `text` lists it.
struct ChainModel {
  // The constraints field holds the comparison nodes, not the sums below them, and start pairs
  // each boolean with its initial value.
  testing_moves::KernelSpec spec;
  std::vector<NodeIndex> constraints;
  std::vector<std::pair<NodeIndex, double>> start;
  std::string text;
};

// Booleans take rows 0 to n - 1, with n from 6 to 14, so a boolean's number is also its node
// index. The start is drawn freely and may violate constraints, which gives the chains something
// to repair.
ChainModel randomChainModel(RandomGenerator& g) {
  using testing_moves::Row;
  ChainModel m;
  const std::uint32_t n = 6 + g.below(9);
  for (std::uint32_t i = 0; i < n; ++i) {
    m.spec.rows.push_back({kind::kBoolean, KernelDag::kBooleanType, 0, 1});
    m.start.emplace_back(i, g.below(2));
  }
  std::ostringstream text;
  const std::uint32_t nbConstraints = 2 + g.below(5);
  for (std::uint32_t c = 0; c < nbConstraints; ++c) {
    std::vector<NodeIndex> members;
    for (NodeIndex i = 0; i < n; ++i) {
      if (g.below(3) == 0) members.push_back(i);
    }
    // Drawing one member from each half guarantees two distinct ones. With n = 7 the first comes
    // from 0 to 2 and the second from 3 to 6.
    if (members.size() < 2) members = {g.below(n / 2), n / 2 + g.below(n - n / 2)};
    const std::uint32_t form = g.below(3);  // 0 capacity, 1 exactly one, 2 at least one
    Row sum{form == 0 ? kind::kScalarSum : kind::kSum, KernelDag::kIntegerType, 0, 0, members};
    double top = 0;
    for (std::size_t j = 0; j < members.size(); ++j) {
      const double w = form == 0 ? 1.0 + g.below(4) : 1.0;
      if (form == 0) sum.coefficients.push_back(w);
      top += w;
    }
    // The bound is the value with all members at one. It must be set before the row is pushed,
    // because push_back stores a copy.
    sum.hi = top;
    const NodeIndex sumNode = static_cast<NodeIndex>(m.spec.rows.size());
    m.spec.rows.push_back(sum);
    // Weights 4 and 1 give top 5 and capacity 2, so the member of weight 4 can never be at one
    // without violating the constraint.
    const double bound = form == 0 ? std::floor(top / 2) : 1.0;
    m.spec.rows.push_back(testing_tracking::constantRow(bound));
    const NodeKind comparison = form == 0 ? kind::kLeq : form == 1 ? kind::kEq : kind::kGeq;
    const NodeIndex node = static_cast<NodeIndex>(m.spec.rows.size());
    // Relies on the push order: the constant sits directly after its sum, at sumNode + 1.
    m.spec.rows.push_back(testing_tracking::comparisonRow(comparison, sumNode, sumNode + 1));
    m.constraints.push_back(node);
    text << "n" << node << (form == 0 ? ": capacity " : form == 1 ? ": exactly one " : ": at least one ") << bound
         << " over";
    for (std::size_t j = 0; j < members.size(); ++j) {
      text << " ";
      if (form == 0) text << sum.coefficients[j] << "*";
      text << "x" << members[j];
    }
    text << "\n";
  }
  testing_moves::Row cost{kind::kScalarSum, KernelDag::kIntegerType, 0, 0};
  for (NodeIndex i = 0; i < n; ++i) {
    cost.children.push_back(i);
    cost.coefficients.push_back(1.0 + g.below(5));
    cost.hi += cost.coefficients.back();
  }
  m.spec.rows.push_back(cost);
  m.spec.constraints = m.constraints;
  // The objective is taken as the last row, so no row may be added after the cost.
  m.spec.objectives = {static_cast<NodeIndex>(m.spec.rows.size() - 1)};
  m.spec.directions = {0};
  text << "start:";
  for (const auto& [d, x] : m.start) text << " x" << d << "=" << x;
  text << "\n";
  m.text = text.str();
  return m;
}

// The constraints whose committed value is false.
std::set<NodeIndex> committedViolations(const ChainModel& m, const Dag& dag) {
  std::set<NodeIndex> violated;
  for (const NodeIndex c : m.constraints) {
    if (dag.value(c) == 0) violated.insert(c);
  }
  return violated;
}

// Translates tracker indices into constraint nodes, so that the result can be compared directly
// with committedViolations.
std::set<NodeIndex> trackedViolations(const TrackingFixture& f) {
  std::set<NodeIndex> nodes;
  for (const std::uint32_t index : f.violated()) nodes.insert(f.structure.tracker(index).staticNode().node());
  return nodes;
}

TEST(PackingPartitionMovesOracleTest, AnAppliedTrackedChainNeverLeavesMoreViolatedConstraintsOnceCommitted) {
  RandomGenerator g(7281226);
  std::uint32_t applied = 0;
  std::uint32_t repaired = 0;
  for (std::uint32_t trial = 0; trial < 150; ++trial) {
    const ChainModel model = randomChainModel(g);
    TrackingFixture f(model.spec);
    // An untracked constraint would make the two violation sets differ for reasons unrelated to
    // the moves.
    ASSERT_EQ(f.structure.trackedConstraints().size(), model.constraints.size()) << model.text;
    f.commitValues(model.start);
    f.random.setState(trial * 2654435761u + 1);
    f.targeting.addSolutionModules({});
    std::vector<std::unique_ptr<TrackedChainMove>> moves;
    for (const auto& [k, slack] : {std::pair{2u, 1u}, std::pair{3u, 1u}, std::pair{4u, 2u}}) {
      const std::uint32_t rate = trial % 2 == 0 ? 0 : 50;
      // k is passed twice, as the step limit and as the flip limit, with a link delay of 1 and a
      // failure limit of 10.
      moves.push_back(std::make_unique<MoveEjectionChain>(1, f.structure, rate, k, 1, k, slack, 10));
      moves.push_back(std::make_unique<MoveBinPacking>(1, f.structure, rate, k, 1, k, slack, 10));
    }
    RandomGenerator keep(trial);
    for (std::uint32_t round = 0; round < 30; ++round) {
      for (auto& move : moves) {
        const std::set<NodeIndex> before = committedViolations(model, f.dag);
        ASSERT_EQ(trackedViolations(f), before) << move->name() << " trial " << trial << "\n" << model.text;
        const bool ok = move->apply(nullptr);
        if (!ok) {
          move->onOutcome(MoveOutcome::Infeasible, true);
        } else {
          ++applied;
          // The move is still tentative here: the trackers already reflect its flips, while before
          // was read from committed values.
          ASSERT_LE(f.violated().size(), before.size()) << move->name() << " trial " << trial << "\n" << model.text;
          move->onOutcome(keep.below(3) == 0 ? MoveOutcome::Rejected : MoveOutcome::Accepted, true);
        }
        ASSERT_TRUE(f.flipped().empty()) << move->name() << " trial " << trial;
        const std::set<NodeIndex> after = committedViolations(model, f.dag);
        // Holds for a rejected or refused move too, where the two sets should be equal.
        ASSERT_LE(after.size(), before.size()) << move->name() << " trial " << trial << "\n" << model.text;
        // Only a committed improvement counts, so a repair that was then rejected adds nothing.
        if (after.size() < before.size()) ++repaired;
        ASSERT_EQ(trackedViolations(f), after) << move->name() << " trial " << trial << "\n" << model.text;
        for (std::uint32_t i = 0; i < f.structure.nbTrackers(); ++i) {
          ASSERT_NO_THROW(f.structure.tracker(i).check()) << move->name() << " trial " << trial;
        }
        // Covers sums and comparisons as well as booleans, so no node may keep a tentative value
        // once the outcome is given.
        for (NodeIndex d = 0; d < f.kernel.nbNodes; ++d) ASSERT_EQ(f.dag.tValue(d), f.dag.value(d)) << d;
      }
    }
  }
  // Out of 150 x 30 x 6 = 27000 attempts, these floors ensure that chains were applied and that
  // some lowered the number of violations.
  EXPECT_GT(applied, 500u);
  EXPECT_GT(repaired, 50u);
}

}  // namespace packing_partition_moves_oracle_test
}  // namespace vorlan
