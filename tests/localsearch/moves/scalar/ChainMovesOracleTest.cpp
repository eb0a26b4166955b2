/*
 * Applies chain moves to random linear models and recomputes the touched sums from the decision
 * values, independently of the totals the DAG stores. `randomModel` makes a model whose starting
 * point satisfies its own constraints, `addShapes` builds the moves, and `runOracle` checks each
 * applied attempt while it is still tentative, then commits it or rolls it back. The counts per
 * shape are shared by the trials, so the test can show at the end that the chains really acted.
 * Two smaller tests cover a transport problem worked by hand, and the names, bonuses and rate
 * limit.
 */
#include "localsearch/moves/scalar/ChainMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/moves/IntegerMoveFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace chain_moves_oracle_test {

using namespace testing_intmoves;

constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// A random linear model: n decisions of [0, 10] (integers, floats or a mix),
// each in two or three scalar sums of small coefficients; the sums are
// equalities at their starting value, inequalities below a limit, or free;
// the last row is the minimized total cost. Decisions come first, then the
// sums; the starting values are returned beside the rows.
struct RandomModel {
  // Row index equals node index, so the first `nbDecisions` rows are also the nodes that `start`
  // describes.
  std::vector<ModelRow> rows;
  std::vector<double> start;
  std::uint32_t nbDecisions = 0;
  // Readable form of the sums and starting values, printed when an assertion fails.
  std::string text;
};

// `mix` selects the decisions: 0 gives integers, 1 floats, and 2 draws the type of each decision.
RandomModel randomModel(RandomGenerator& g, std::uint32_t n, std::uint32_t mix) {
  RandomModel m;
  m.nbDecisions = n;
  for (std::uint32_t i = 0; i < n; ++i) {
    const bool isFloat = mix == 1 || (mix == 2 && g.below(2) == 1);
    m.rows.push_back({isFloat ? kind::kFloat : kind::kInteger, isFloat ? kFloat : kInt, 0, 10});
    m.start.push_back(isFloat ? g.below(1000) / 100.0 : g.below(11));
  }
  // Between n / 2 and 2 * (n / 2) sums, but at least two: n = 40 gives 20 to 40, and n = 2 gives
  // 2.
  const std::uint32_t nbSums = std::max<std::uint32_t>(2, n / 2 + g.below(n / 2 + 1));
  std::vector<std::vector<NodeIndex>> members(nbSums);
  for (NodeIndex i = 0; i < n; ++i) {
    const std::uint32_t times = 2 + g.below(2);
    for (std::uint32_t t = 0; t < times; ++t) {
      std::vector<NodeIndex>& list = members[g.below(nbSums)];
      // Drawing the same sum twice adds no second term, so a decision may end up in fewer sums
      // than `times`.
      if (std::find(list.begin(), list.end(), i) == list.end()) list.push_back(i);
    }
  }
  std::ostringstream text;
  for (std::vector<NodeIndex>& list : members) {
    std::sort(list.begin(), list.end());
    // A sum of fewer than two terms is left out, as it has no second decision to compensate a
    // change.
    if (list.size() < 2) continue;
    ModelRow sum{kind::kScalarSum, kInt, -kInf, kInf, list};
    double value = 0;
    for (NodeIndex d : list) {
      const double coefficients[] = {1, 1, -1, -1, 2, -2, 3};
      // Float coefficients run from 0.5 to 2.25 in steps of 0.25, with either sign.
      const double c = m.rows[d].valueType == kFloat ? (g.below(2) == 1 ? 1 : -1) * (0.5 + g.below(8) / 4.0)
                                                     : coefficients[g.below(7)];
      sum.coefficients.push_back(c);
      value += c * m.start[d];
      // One float child is enough to make the whole sum a float.
      if (m.rows[d].valueType == kFloat) sum.valueType = kFloat;
    }
    const std::uint32_t form = g.below(3);  // 0 equality, 1 inequality, 2 free
    // The limits derive from the starting value, so the start is feasible: a value of 12 becomes
    // 12 = 12 for an equality, or an upper limit of 12 to 15 for an inequality.
    if (form == 0) sum.lo = sum.hi = value;
    if (form == 1) sum.hi = value + g.below(4);
    sum.constraint = form != 2;
    text << "sum" << m.rows.size() << (form == 0 ? " = " : form == 1 ? " <= " : " free ") << sum.hi << ":";
    for (std::size_t j = 0; j < list.size(); ++j) text << " " << sum.coefficients[j] << "*x" << list[j];
    text << "\n";
    m.rows.push_back(sum);
  }
  ModelRow cost{kind::kScalarSum, kFloat, -kInf, kInf};
  for (NodeIndex d = 0; d < n; ++d) {
    cost.children.push_back(d);
    cost.coefficients.push_back(1.0 + g.below(9));
  }
  // The cost must stay the last row, because the caller takes the final index as the objective.
  m.rows.push_back(cost);
  for (NodeIndex d = 0; d < n; ++d) {
    text << "x" << d << (m.rows[d].valueType == kFloat ? " float " : " int ") << m.start[d] << "\n";
  }
  m.text = text.str();
  return m;
}

// Adds up the terms from the decision values, tentative or committed. It works for sums placed
// directly over decisions, as they are in this model.
double recomputed(const KernelDag& kernel, const Dag& dag, NodeIndex sum, bool tentative) {
  double total = 0;
  const auto coefficients = kernel.coefficientsOf(sum);
  for (std::uint32_t j = 0; j < kernel.nbChildren(sum); ++j) {
    const NodeIndex d = kernel.child(sum, j);
    total += coefficients[j] * (tentative ? dag.tValue(d) : dag.value(d));
  }
  return total;
}

// Ten moves per length, a path, a cycle and four shapes for each m, so 50 in total. The last
// number is the targeting rate, here 0.
template <class T>
void addShapes(std::vector<std::unique_ptr<ChainMoveBase<T>>>& moves, BasicMoveStructure& s, TargetingManager& t) {
  for (std::uint32_t k = 2; k <= 6; ++k) {
    moves.push_back(std::make_unique<MoveChainPath<T>>(k, 1, 0, s, t));
    moves.push_back(std::make_unique<MoveChainCycle<T>>(k, 1, 0, s, t));
    for (std::uint32_t m = 2; m <= 3; ++m) {
      moves.push_back(std::make_unique<MoveChainForkPath<T>>(k, m, 1, 0, s, t));
      moves.push_back(std::make_unique<MoveChainForkCycle<T>>(k, m, 1, 0, s, t));
      moves.push_back(std::make_unique<MoveChainBranchPath<T>>(k, m, 1, 0, s, t));
      moves.push_back(std::make_unique<MoveChainBranchCycle<T>>(k, m, 1, 0, s, t));
    }
  }
}

// Counts, per move name without its length, the applied attempts.
using AppliedCounts = std::map<std::string, std::uint32_t>;

// Cuts after the last dash, so "3-2-ChainForkPathInt" becomes "ChainForkPathInt" and the lengths
// of a shape share one counter.
std::string shapeOf(const std::string& name) { return name.substr(name.rfind('-') + 1); }

// Applies every move many times, checking each applied attempt; keeps about
// half of the applied changes so that the state wanders.
template <class T>
void runOracle(MoveContext& c, const RandomModel& model, AppliedCounts& applied) {
  std::vector<std::unique_ptr<ChainMoveBase<T>>> moves;
  addShapes<T>(moves, c.structure(), c.targeting());
  const KernelDag& kernel = c.kernel();
  Dag& dag = c.dag();
  // A generator of its own, so the choice to keep or drop a change takes no draws from the
  // context's generator.
  RandomGenerator keep(91);
  std::vector<NodeIndex> sums;
  for (std::uint32_t round = 0; round < 40; ++round) {
    for (auto& move : moves) {
      if (!move->apply(nullptr)) {
        // A refused attempt must leave nothing pending, otherwise its leftovers would be mixed
        // into the next move's change.
        ASSERT_TRUE(dag.commitEngine().modifiedDecisions().empty()) << move->name() << " wrote on failure";
        continue;
      }
      ++applied[shapeOf(move->name())];
      for (NodeIndex d = 0; d < model.nbDecisions; ++d) {
        ASSERT_GE(dag.tValue(d), kernel.minBound[d]) << move->name() << " x" << d << "\n" << model.text;
        ASSERT_LE(dag.tValue(d), kernel.maxBound[d]) << move->name() << " x" << d << "\n" << model.text;
        if (kernel.valueType[d] != kFloat) {
          ASSERT_EQ(dag.tValue(d), std::round(dag.tValue(d)));
        }
      }
      sums.clear();
      move->equalityLinkSums(sums);
      for (NodeIndex s : sums) {
        // Before the commit, the committed values still hold the old state and the tentative ones
        // the new, so both totals can be read side by side.
        const double before = recomputed(kernel, dag, s, false);
        const double after = recomputed(kernel, dag, s, true);
        // The tolerance grows with the total: 1e-7 up to a magnitude of 1, then relative, so a
        // total of 50 allows 5e-6.
        ASSERT_NEAR(after, before, 1e-7 * std::max(1.0, std::fabs(before)))
            << move->name() << " sum" << s << "\n" << model.text;
      }
      // Either way the tentative state is cleared, which the check for refused attempts relies on
      // in the next pass.
      if (keep.below(2) == 1) dag.commit();
      else dag.rollback();
    }
  }
}

TEST(ChainMovesOracleTest, AppliedChainsKeepTheirEqualitySumsAndBounds) {
  RandomGenerator g(20240611);
  AppliedCounts applied;
  for (std::uint32_t trial = 0; trial < 36; ++trial) {
    const std::uint32_t n = 2 + g.below(39);
    const std::uint32_t mix = trial % 3;  // integers, floats, both
    const RandomModel model = randomModel(g, n, mix);
    MoveContext c(model.rows, {{static_cast<NodeIndex>(model.rows.size() - 1), 0}}, 1, 100 + trial);
    std::vector<std::pair<NodeIndex, double>> values;
    for (NodeIndex d = 0; d < n; ++d) values.emplace_back(d, model.start[d]);
    // The equalities were built around these values, so they must be committed before the first
    // move runs.
    c.commitValues(values);
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Mixed models run both instantiations on the same context, the float moves continuing from
    // the state the integer moves left.
    if (mix != 1) runOracle<long long>(c, model, applied);
    if (mix != 0) runOracle<double>(c, model, applied);
    // An ASSERT inside `runOracle` returns from that function alone; this check stops the
    // remaining trials.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The oracle says nothing unless the chains act.
  for (const char* shape : {"ChainPath", "ChainCycle", "ChainForkPath", "ChainForkCycle", "ChainBranchPath",
                            "ChainBranchCycle"}) {
    // Looking up a shape that was not counted inserts 0, so it fails the check here.
    for (const char* type : {"Int", "Float"}) EXPECT_GT(applied[std::string(shape) + type], 0u) << shape << type;
  }
}

// Supplies 5 and 7, demands 4, 4 and 4, all equalities, x_ij at node
// 3i + j: a 4-cycle keeps every row and column total.
TEST(ChainMovesOracleTest, TransportCycleKeepsSuppliesAndDemands) {
  std::vector<ModelRow> rows(6, ModelRow{kind::kInteger, kInt, 0, 7});
  const double supplies[] = {5, 7};
  const double demands[] = {4, 4, 4};
  for (NodeIndex i = 0; i < 2; ++i) {
    // Nodes 6 and 7 are the row totals, 8 to 10 the column totals, and 11 the cost.
    rows.push_back({kind::kSum, kInt, supplies[i], supplies[i], {3 * i, 3 * i + 1, 3 * i + 2}, {}, 0, true});
  }
  for (NodeIndex j = 0; j < 3; ++j) rows.push_back({kind::kSum, kInt, demands[j], demands[j], {j, 3 + j}, {}, 0, true});
  rows.push_back({kind::kScalarSum, kInt, -kInf, kInf, {0, 1, 2, 3, 4, 5}, {4, 6, 9, 5, 3, 8}});
  MoveContext c(rows, {{11, 0}}, 1, 8);
  // The start meets the totals: rows 4 + 1 + 0 = 5 and 0 + 3 + 4 = 7, columns 4, 4 and 4. One
  // possible cycle lowers x1 and x5 by 1 and raises x2 and x4 by 1, which leaves these totals
  // unchanged.
  c.commitValues({{0, 4}, {1, 1}, {2, 0}, {3, 0}, {4, 3}, {5, 4}});
  MoveChainCycle<long long> cycle(4, 1, 0, c.structure(), c.targeting());
  EXPECT_EQ(cycle.name(), "4-ChainCycleInt");
  std::uint32_t applied = 0;
  for (std::uint32_t attempt = 0; attempt < 400; ++attempt) {
    if (!cycle.apply(nullptr)) continue;
    ++applied;
    for (NodeIndex s = 6; s < 11; ++s) {
      double total = 0;
      for (NodeIndex d : c.kernel().childrenOf(s)) total += c.dag().tValue(d);
      // Both bounds of an equality are the same, so the lower one serves as the target; the
      // integer totals are compared exactly.
      EXPECT_EQ(total, c.kernel().minBound[s]) << "sum " << s;
    }
    c.dag().commit();
  }
  EXPECT_GT(applied, 0u);
}

TEST(ChainMovesOracleTest, NamesBonusesAndRateCheck) {
  std::vector<ModelRow> rows(3, ModelRow{kind::kInteger, kInt, 0, 5});
  rows.push_back({kind::kSum, kInt, -kInf, kInf, {0, 1, 2}});
  MoveContext c(rows, {{3, 0}}, 1, 1);
  BasicMoveStructure& s = c.structure();
  TargetingManager& t = c.targeting();
  struct Case {
    std::unique_ptr<Move> move;
    const char* name;
    double bonus;
  };
  // In these cases the bonus follows the length: 4 for k = 2, 2 for k = 3, and 1 for k = 4 and 5.
  // The second number of forks and branches does not change it.
  Case cases[] = {
      {std::make_unique<MoveChainPath<long long>>(3, 1, 50, s, t), "3-ChainPathInt", 2.0},
      {std::make_unique<MoveChainPath<bool>>(5, 1, 50, s, t), "5-ChainPathBool", 1.0},
      {std::make_unique<MoveChainCycle<double>>(2, 1, 50, s, t), "2-ChainCycleFloat", 4.0},
      {std::make_unique<MoveChainForkPath<long long>>(3, 2, 1, 50, s, t), "3-2-ChainForkPathInt", 2.0},
      {std::make_unique<MoveChainForkCycle<bool>>(2, 3, 1, 50, s, t), "2-3-ChainForkCycleBool", 4.0},
      {std::make_unique<MoveChainBranchPath<double>>(4, 2, 1, 50, s, t), "4-2-ChainBranchPathFloat", 1.0},
      {std::make_unique<MoveChainBranchCycle<long long>>(3, 3, 1, 50, s, t), "3-3-ChainBranchCycleInt", 2.0},
  };
  // By reference, since the cases own their moves through unique_ptr and cannot be copied.
  for (const Case& x : cases) {
    EXPECT_EQ(x.move->name(), x.name);
    EXPECT_EQ(x.move->bonus(), x.bonus) << x.name;
  }
  try {
    // The constructor itself has to throw; reaching the next line is the failure.
    MoveChainPath<long long> tooHigh(3, 1, 101, s, t);
    FAIL() << "a rate above 100 is refused";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "Targeting rate must be smaller than 100.");
  }
}

}  // namespace chain_moves_oracle_test
}  // namespace vorlan
