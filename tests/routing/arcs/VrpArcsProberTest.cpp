// Probing of the arc bounder: the branches of the edge cases (pairs no
// truck carries together, the symmetric root, the depot), and root probing
// of depth one, whose fixings must keep the optimal route sets and whose
// bound must stay below the optimum.
#include "routing/arcs/VrpArcsProber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "routing/arcs/ArcLpTestSupport.h"
#include "routing/arcs/VrpArcsBounderEngine.h"
#include "routing/arcs/VrpArcsLpSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_arcs_prober_test {

using namespace arc_lp_test_support;
using Pair = std::pair<double, double>;

std::vector<Pair> values(const VrpArcBranchSet& set) {
  std::vector<Pair> out;
  for (const auto& b : set.branches) out.emplace_back(b.forward, b.backward);
  return out;
}

std::string text(const std::vector<Pair>& pairs) {
  std::string s;
  for (const auto& [f, b] : pairs) s += "(" + std::to_string(int(f)) + "," + std::to_string(int(b)) + ") ";
  return s;
}

// Symmetric costs over 5 customers; customers 0 and 1 demand more than a
// truck carries together.
std::unique_ptr<TableModel> edgeCaseModel(bool symmetric) {
  std::mt19937 rng(3);
  const std::uint32_t n = 5;
  return std::make_unique<TableModel>(n, randomCosts(n, symmetric, rng), std::vector<double>{6, 6, 2, 2, 2}, 10, 3);
}

TEST(VrpArcsProberTest, BranchesOfTheEdgeCases) {
  struct Case {
    const char* what;
    bool symmetric;
    std::uint32_t i, j, depth;
    std::vector<Pair> expected;
  };
  const std::uint32_t depot = 5;
  const std::vector<Case> cases = {
      {"a pair needing two trucks", true, 0, 1, 0, {{0, 0}}},
      {"a pair needing two trucks, deeper", false, 1, 0, 2, {{0, 0}}},
      {"symmetric root, customers", true, 2, 3, 0, {{0, 0}, {1, 0}}},
      {"symmetric, below the root", true, 2, 3, 1, {{0, 0}, {1, 0}, {0, 1}}},
      {"asymmetric root, customers", false, 2, 3, 0, {{0, 0}, {1, 0}, {0, 1}}},
      {"symmetric root, depot", true, depot, 3, 0, {{0, 0}, {1, 0}, {1, 1}}},
      {"asymmetric root, depot", false, 4, depot, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = edgeCaseModel(c.symmetric);
    ASSERT_EQ(table->model.symmetricCosts, c.symmetric);
    VrpArcsBounderEngine engine(table->model, 5);
    engine.createParts();
    VrpArcsProber& prober = *engine.prober();
    const VrpArcBranchSet set = prober.arcBranchSet(c.i, c.j, c.depth);
    EXPECT_EQ(values(set), c.expected) << text(values(set));
    EXPECT_FALSE(set.reverseFixed);
    // The reverse arc is a column now.
    EXPECT_TRUE(engine.lp()->arc(c.j, c.i).inLp);
  }
}

TEST(VrpArcsProberTest, AFixedReverseArcLeavesOnlyTheBranchesThatAgreeWithIt) {
  auto table = edgeCaseModel(false);
  VrpArcsBounderEngine engine(table->model, 5);
  engine.createParts();
  VrpArcsLpSolver& lp = *engine.lp();
  lp.fixArc(3, 2, 1.0);
  EXPECT_EQ(values(engine.prober()->arcBranchSet(2, 3, 1)), (std::vector<Pair>{{0, 1}}));
  lp.fixArc(3, 2, 0.0);
  const VrpArcBranchSet set = engine.prober()->arcBranchSet(2, 3, 1);
  EXPECT_EQ(values(set), (std::vector<Pair>{{0, 0}, {1, 0}}));
  EXPECT_TRUE(set.reverseFixed);
  EXPECT_EQ(set.reverseValue, 0.0);
}

// Whether every arc of the route set is still allowed by the LP (not
// forbidden, not fixed to 0) and it uses every arc fixed to 1.
bool admits(VrpArcsLpSolver& lp, const RouteSet& routes, std::uint32_t n) {
  std::vector<bool> used(lp.arcs().size(), false);
  for (const Route& r : routes) {
    std::uint32_t previous = n;
    for (std::size_t k = 0; k <= r.size(); ++k) {
      const std::uint32_t next = k < r.size() ? r[k] : n;
      used[lp.arcIndex(previous, next)] = true;
      previous = next;
    }
  }
  for (std::size_t a = 0; a < used.size(); ++a) {
    if (used[a] && (lp.arcs()[a].forbidden || lp.isFixedTo(a, 0.0))) return false;
    if (!used[a] && lp.isFixedTo(a, 1.0)) return false;
  }
  return true;
}

// Probing of depth one at the root, told the optimum: its bound and every
// bound it reports stay below the optimum, its fixings keep every optimal
// route set on asymmetric costs (one on symmetric costs), and the fixed
// list counts exactly the fixings it made (not their follow-ups).
TEST(VrpArcsProberTest, DepthOneAtTheRootKeepsTheOptimum) {
  std::mt19937 rng(606);
  std::uint32_t fixed = 0;
  for (int k = 0; k < 30; ++k) {
    const std::uint32_t n = 5 + static_cast<std::uint32_t>(k % 3);
    const bool symmetric = k % 3 == 0;
    std::vector<double> demands(n);
    std::uniform_int_distribution<int> demand(1, 9);
    double total = 0;
    for (double& d : demands) total += d = demand(rng);
    const std::uint32_t trucks = 2 + static_cast<std::uint32_t>(k % 2);
    const double capacity = std::max(*std::max_element(demands.begin(), demands.end()), std::ceil(1.2 * total / trucks));
    TableModel t(n, randomCosts(n, symmetric, rng), demands, capacity, trucks);
    const RouteSetEnumeration all(t);
    if (all.optimum() == kInf) continue;
    SCOPED_TRACE(t.text());
    VrpArcsBounderEngine engine(t.model, static_cast<std::int64_t>(k));
    (void)engine.onExternalSolution(0, trucks, all.optimum());
    engine.createParts();
    const double root = engine.cutAndPrice(false);
    EXPECT_LE(root, all.optimum() + 1e-6);
    const double probed = engine.prober()->probeNode(0, 1);
    EXPECT_LE(probed, all.optimum() + 1e-6);
    EXPECT_LE(engine.bound(), all.optimum() + 1e-6);
    EXPECT_EQ(engine.prober()->fixedArcs().size(), engine.statistics().fixedArcs);
    fixed += engine.statistics().fixedArcs;
    std::size_t admitted = 0;
    for (const RouteSet& routes : all.optimalSets()) admitted += admits(*engine.lp(), routes, n) ? 1 : 0;
    if (symmetric)
      EXPECT_GE(admitted, 1u);
    else
      EXPECT_EQ(admitted, all.optimalSets().size());
  }
  EXPECT_GT(fixed, 0u);
}

// A branch whose LP the facade ends by its iteration limit proves
// nothing: on an instance where probing fixes arcs, the same probing with
// children that hit the limit fixes nothing and gains nothing over the
// root's own bound.
TEST(VrpArcsProberTest, BranchesEndedByALimitNeitherPruneNorFix) {
  std::mt19937 rng(707);
  for (int k = 0; k < 40; ++k) {
    const std::uint32_t n = 6;
    std::vector<double> demands(n);
    std::uniform_int_distribution<int> demand(1, 9);
    double total = 0;
    for (double& d : demands) total += d = demand(rng);
    const double capacity = std::max(*std::max_element(demands.begin(), demands.end()), std::ceil(1.2 * total / 2));
    TableModel t(n, randomCosts(n, false, rng), demands, capacity, 2);
    const RouteSetEnumeration all(t);
    if (all.optimum() == kInf) continue;
    const auto probe = [&](bool limited) {
      auto engine = std::make_unique<VrpArcsBounderEngine>(t.model, 9);
      (void)engine->onExternalSolution(0, 2, all.optimum());
      engine->createParts();
      (void)engine->cutAndPrice(false);
      // The root solves again from its optimal basis without an iteration;
      // every child needs some.
      if (limited) engine->lp()->lp().setIntParameter(mipsolver::kParamIterationLimit, 1);
      const double before = engine->bound();
      const double probed = engine->prober()->probeNode(0, 1);
      return std::make_tuple(std::move(engine), before, probed);
    };
    auto [free, freeBefore, freeProbed] = probe(false);
    if (free->statistics().fixedArcs == 0) continue;
    SCOPED_TRACE(t.text());
    EXPECT_LE(freeProbed, all.optimum() + 1e-6);
    auto [limited, before, probed] = probe(true);
    EXPECT_TRUE(limited->finished());
    EXPECT_EQ(limited->statistics().fixedArcs, 0u);
    EXPECT_EQ(limited->statistics().fixedCuts, 0u);
    EXPECT_TRUE(limited->lp()->pairRows().empty());
    EXPECT_EQ(limited->bound(), before);
    EXPECT_EQ(probed, before);
    return;
  }
  ADD_FAILURE() << "no instance where probing fixes an arc";
}

}  // namespace vrp_arcs_prober_test
}  // namespace vorlan
