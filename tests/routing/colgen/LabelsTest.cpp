/*
 * Checks label extension, dominance and joining against exhaustive route enumeration on small
 * random instances with random reduced costs and cuts. One suite runs a small bidirectional search
 * with dominance and compares its best join with the cheapest enumerated route. A second extends
 * forward labels without dominance and expects the same routes and costs as the enumeration. The
 * third builds the labels of both directions and tests the dominance claim on the pairs it holds
 * for. Labels reach the graph, costs, cuts and neighbourhoods through a shared RcspLabelOwner,
 * which is therefore filled before the root labels are made.
 */
#include "routing/colgen/Labels.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "routing/colgen/BucketGraph.h"
#include "routing/colgen/PricingTestData.h"

namespace vorlan {
namespace labels_test {

using pricing_test_data::kInf;

// A bucket-free bidirectional labeling: forward labels up to the midpoint
// and backward labels from the sink, each vertex keeping the labels no
// other label of it dominates, then the best join over all pairs. Exact
// when extension, dominance and join are.
struct BidirDriver {
  // bestCost in here is the search's incumbent: canJoin refuses a pair that does not beat it.
  // Labels hold this object's address, so a driver must not be copied or moved once run() has
  // started.
  RcspLabelOwner owner;
  // A deque, because push_back leaves the addresses of stored elements valid; parent links, the
  // queue and `alive` all point into it.
  std::deque<RcspBidirLabel> storage;
  std::vector<std::vector<RcspBidirLabel*>> alive[2];  // [forward][vertex]
  std::uint64_t dominatedCount = 0;

  // Call once per driver, after the owner is filled: `alive` is reset here, but storage, bestCost
  // and bestRoute would carry over into a second run.
  void run() {
    const RcspBucketGraph& g = *owner.graph;
    const std::uint32_t nv = g.vertexCount();
    for (int side = 0; side < 2; ++side) {
      const bool forward = side == 1;
      alive[side].assign(nv, {});
      std::deque<RcspBidirLabel*> queue;
      storage.emplace_back(&owner, nullptr, forward ? g.source() : g.sink(), forward);
      queue.push_back(&storage.back());
      alive[side][storage.back().vertex].push_back(&storage.back());
      while (!queue.empty()) {
        RcspBidirLabel* l = queue.front();
        queue.pop_front();
        auto& here = alive[side][l->vertex];
        // A label can be erased from its vertex while it waits in the queue. It stays in storage,
        // since labels extended from it earlier still refer to it as their parent.
        if (std::find(here.begin(), here.end(), l) == here.end()) continue;  // dominated since
        // Customers start at vertex 2. Neither side is extended into the source or the sink; the
        // two roots stand there and the joins below close the routes.
        for (std::uint32_t w = 2; w < nv; ++w) {
          if (l->ngMemory.test(w)) continue;
          // A backward label grows towards the source, so w comes before its vertex and the arc
          // read is w -> vertex.
          const double arc = forward ? owner.rc[l->vertex][w] : owner.rc[w][l->vertex];
          if (std::isinf(arc)) continue;
          const RcspLabelType type = l->type;
          // The type applies the midpoint rule. With capacity 10 and midpoint 5, a forward label
          // at load 3 cannot take a demand of 4 (7 > 5), while a backward label at 6 may still
          // take a demand of 3 and drop to 3.
          if (!g.canExtend(type, l->vertex, w, l->resources)) continue;
          RcspBidirLabel m(&owner, l, w, forward);
          auto& there = alive[side][w];
          bool dominated = false;
          // Tested before the erase below: equal labels dominate each other, so in a tie the
          // newcomer is dropped and the older label stays.
          for (const RcspBidirLabel* k : there)
            if (m.isDominatedBy(*k, forward)) dominated = true;
          if (dominated) {
            ++dominatedCount;
            continue;
          }
          std::erase_if(there, [&](const RcspBidirLabel* k) { return m.dominates(*k, forward); });
          storage.push_back(m);
          there.push_back(&storage.back());
          queue.push_back(&storage.back());
        }
      }
    }
    // Each accepted join lowers bestCost, which tightens canJoin for the remaining pairs, so
    // bestRoute ends as the cheapest join and the first one found wins a tie.
    for (const auto& fs : alive[1])
      for (const RcspBidirLabel* f : fs)
        for (const auto& bs : alive[0])
          for (const RcspBidirLabel* b : bs)
            if (canJoin(*f, *b)) {
              owner.bestCost = joinedCost(*f, b);
              bestRoute = joinedRoute(*f, *b);
            }
  }
  std::vector<std::int32_t> bestRoute;
};

struct OracleCase {
  std::uint32_t customers;
  bool timeWindows;
  bool elementary;
  std::uint32_t ngSize;
  std::uint32_t rankOneCuts;
  std::uint32_t subsetRowCuts;
};

class LabelsBidirOracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(LabelsBidirOracleTest, BestJoinEqualsEnumeratedRoutes) {
  const OracleCase oc = GetParam();
  // Seeded from the case parameters, so a failing case repeats exactly.
  std::mt19937 rng(7919u * oc.customers + 31u * oc.ngSize + oc.rankOneCuts + (oc.timeWindows ? 5u : 0u));
  std::uint64_t dominated = 0;
  for (int round = 0; round < 12; ++round) {
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = oc.customers;
    o.timeWindows = oc.timeWindows;
    const auto inst = vrp_instances::makeVrpInstance(o, rng);
    const VrpModel& model = inst->model;
    double total = 0;
    for (const double d : model.capacityConstraints[0].demands) total += d;
    // Non-elementary cases get the tighter capacity, as revisits add further routes to enumerate:
    // a total demand of 100 gives 55 for elementary cases and 40 for the others.
    const double capacity = std::floor(total * (oc.elementary ? 0.55 : 0.4));
    const std::uint32_t nv = oc.customers + 2;
    RcspBucketGraph graph(nv, 25, pricing_test_data::modelProfile(model, capacity, oc.timeWindows));
    const std::vector<double> rcData = pricing_test_data::randomReducedCosts(model, rng);
    const RcspCostMatrix rc(rcData);
    const auto cuts = pricing_test_data::randomCuts(oc.customers, oc.rankOneCuts, oc.subsetRowCuts, rng);
    const PricingCutTables tables = pricing_test_data::tablesOf(cuts, nv);
    const auto ng = pricing_test_data::randomNg(oc.customers, oc.ngSize, oc.elementary, rng);

    BidirDriver driver;
    driver.owner.graph = &graph;
    driver.owner.rc = rc;
    driver.owner.cuts = &tables;
    driver.owner.ngNeighbourhoods = &ng;
    driver.run();
    dominated += driver.dominatedCount;

    // The two zeros are the lateness budget and the lateness weight: no lateness is allowed here.
    const auto expected =
        pricing_test_data::enumerateRoutes(model, capacity, oc.timeWindows, 0.0, rc, tables, 0.0, ng);
    const std::string context = inst->text() + cuts.text() + pricing_test_data::matrixText(rc);
    // An infinite best would mean that no route is feasible and there is nothing to compare.
    ASSERT_FALSE(std::isinf(expected.best)) << context;
    // A higher cost means that extension, dominance or join lost the best route; a lower one means
    // that an infeasible or wrongly priced route was accepted.
    ASSERT_NEAR(driver.owner.bestCost, expected.best, 1e-9) << "round " << round << "\n" << context;
    // The best join's route is one of the enumerated routes, at its cost.
    ASSERT_GE(driver.bestRoute.size(), 3u);
    EXPECT_EQ(driver.bestRoute.front(), 0);
    EXPECT_EQ(driver.bestRoute.back(), 1);
    std::vector<std::uint32_t> customers;
    // Drops both depots and turns vertices into customer indices: 0 3 2 1 becomes {1, 0}.
    for (std::size_t i = 1; i + 1 < driver.bestRoute.size(); ++i)
      customers.push_back(static_cast<std::uint32_t>(driver.bestRoute[i] - 2));
    const auto it = expected.costs.find(customers);
    ASSERT_NE(it, expected.costs.end()) << context;
    EXPECT_NEAR(it->second, expected.best, 1e-9);
  }
  // Dominance took part in the search; otherwise the case checks only the
  // extension.
  EXPECT_GT(dominated, 0u);
}

// Each case must see at least one dominated label over its 12 rounds, so a new case should not be
// too small for that.
INSTANTIATE_TEST_SUITE_P(Cases, LabelsBidirOracleTest,
                         ::testing::Values(OracleCase{9, false, true, 0, 0, 0}, OracleCase{9, false, true, 0, 6, 6},
                                           OracleCase{7, false, false, 2, 0, 0}, OracleCase{7, false, false, 3, 6, 6},
                                           OracleCase{9, true, true, 0, 6, 6}, OracleCase{8, true, false, 2, 2, 2}));

// Every elementary extension of the one-directional labels, without any
// dominance, reaches exactly the enumerated routes at their reduced costs,
// with and without a lateness budget.
struct ForwardCase {
  std::uint32_t customers;
  bool timeWindows;
  double budget;
  // Zero or negative; lateness adds -weight per unit to the cost, so 10 late at -1.5 adds 15.
  double weight;
};

class LabelsForwardOracleTest : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(LabelsForwardOracleTest, ExtensionsReachEveryEnumeratedRoute) {
  const ForwardCase fc = GetParam();
  // The two cases with 7 customers and no budget share a seed, 104736.
  std::mt19937 rng(104729u + fc.customers + static_cast<std::uint32_t>(fc.budget));
  for (int round = 0; round < 4; ++round) {
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = fc.customers;
    o.timeWindows = fc.timeWindows;
    const auto inst = vrp_instances::makeVrpInstance(o, rng);
    const VrpModel& model = inst->model;
    double total = 0;
    for (const double d : model.capacityConstraints[0].demands) total += d;
    const double capacity = std::floor(total * 0.6);
    const std::uint32_t nv = fc.customers + 2;
    RcspBucketGraph graph(nv, 25, pricing_test_data::modelProfile(model, capacity, fc.timeWindows));
    const std::vector<double> rcData = pricing_test_data::randomReducedCosts(model, rng);
    const RcspCostMatrix rc(rcData);
    const auto cuts = pricing_test_data::randomCuts(fc.customers, 2, 2, rng);
    const PricingCutTables tables = pricing_test_data::tablesOf(cuts, nv);
    // Used by the enumeration only. The one-directional labels refuse revisits through their own
    // visited set, so the owner gets no neighbourhoods.
    const auto full = pricing_test_data::randomNg(fc.customers, 0, true, rng);

    RcspLabelOwner owner;
    owner.graph = &graph;
    owner.rc = rc;
    owner.cuts = &tables;
    owner.maxLateness = fc.budget;
    owner.latenessWeight = fc.weight;
    std::deque<RcspLabel> storage;
    storage.emplace_back(&owner, nullptr, 0);
    std::map<std::vector<std::uint32_t>, double> found;
    std::vector<double> values;
    // The storage grows inside the loop and serves as the work list, hence the index and the size
    // read again on each pass. The reference `l` survives emplace_back on a deque, whereas
    // iterators would not.
    for (std::size_t i = 0; i < storage.size(); ++i) {
      const RcspLabel& l = storage[i];
      if (l.vertex == 1) {
        const std::vector<std::int32_t> r = route(l);
        std::vector<std::uint32_t> customers;
        for (std::size_t k = 1; k + 1 < r.size(); ++k) customers.push_back(static_cast<std::uint32_t>(r[k] - 2));
        found[customers] = l.cost;
        EXPECT_LE(l.lateness, fc.budget + 1e-9);
        if (fc.timeWindows) {
          EXPECT_NEAR(l.lateness, routeLateness(customers, model), 1e-9);
        }
        continue;
      }
      // Starts at 1, unlike the bidirectional search: a forward label must reach the sink itself
      // to become a route.
      for (std::uint32_t w = 1; w < nv; ++w)
        if (canExtendTo(l, w, values)) {
          storage.emplace_back(&owner, &l, w);
          // Extension yields an empty resource vector when it is infeasible, so a full one shows
          // that the constructor agrees with canExtendTo.
          EXPECT_EQ(storage.back().resources.size(), graph.resourceCount());
        }
    }
    const auto expected = pricing_test_data::enumerateRoutes(model, capacity, fc.timeWindows, fc.budget, rc, tables,
                                                             fc.weight, full);
    const std::string context = inst->text() + cuts.text();
    // Equal sizes, together with finding every expected route below, make the two sets of routes
    // identical.
    ASSERT_EQ(found.size(), expected.costs.size()) << context;
    for (const auto& [customers, cost] : expected.costs) {
      const auto it = found.find(customers);
      ASSERT_NE(it, found.end()) << context;
      EXPECT_NEAR(it->second, cost, 1e-9) << context;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelsForwardOracleTest,
                         ::testing::Values(ForwardCase{7, false, 0.0, 0.0}, ForwardCase{7, true, 0.0, 0.0},
                                           ForwardCase{7, true, 40.0, -1.5}, ForwardCase{6, true, 400.0, -0.25}));

// Every label of both directions, without dominance: when K dominates M at
// the same vertex, every backward label that M joins K joins too, at a
// joined cost no higher.
class LabelsDominanceOracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(LabelsDominanceOracleTest, DominatingLabelCompletesEveryRouteNoDearer) {
  const OracleCase oc = GetParam();
  std::mt19937 rng(15485863u + oc.customers * 13u + oc.ngSize);
  // Counts the compared joins, so that the test cannot pass without having compared any.
  std::uint64_t checked = 0;
  for (int round = 0; round < 5; ++round) {
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = oc.customers;
    o.timeWindows = oc.timeWindows;
    const auto inst = vrp_instances::makeVrpInstance(o, rng);
    const VrpModel& model = inst->model;
    double total = 0;
    for (const double d : model.capacityConstraints[0].demands) total += d;
    const std::uint32_t nv = oc.customers + 2;
    RcspBucketGraph graph(nv, 25, pricing_test_data::modelProfile(model, std::floor(total * 0.6), oc.timeWindows));
    const std::vector<double> rcData = pricing_test_data::randomReducedCosts(model, rng);
    const RcspCostMatrix rc(rcData);
    const auto cuts = pricing_test_data::randomCuts(oc.customers, oc.rankOneCuts, oc.subsetRowCuts, rng);
    const PricingCutTables tables = pricing_test_data::tablesOf(cuts, nv);
    const auto ng = pricing_test_data::randomNg(oc.customers, oc.ngSize, oc.elementary, rng);
    RcspLabelOwner owner;
    owner.graph = &graph;
    owner.rc = rc;
    owner.cuts = &tables;
    owner.ngNeighbourhoods = &ng;
    std::deque<RcspBidirLabel> labels[2];
    for (int side = 0; side < 2; ++side) {
      const bool forward = side == 1;
      labels[side].emplace_back(&owner, nullptr, forward ? 0u : 1u, forward);
      for (std::size_t i = 0; i < labels[side].size(); ++i) {
        const RcspBidirLabel& l = labels[side][i];
        for (std::uint32_t w = 2; w < nv; ++w) {
          const double arc = forward ? rc[l.vertex][w] : rc[w][l.vertex];
          // The same conditions as in BidirDriver::run, but every label is kept, dominated or not.
          if (l.ngMemory.test(w) || std::isinf(arc) || !graph.canExtend(l.type, l.vertex, w, l.resources)) continue;
          labels[side].emplace_back(&owner, &l, w, forward);
        }
      }
    }
    const std::string context = inst->text() + cuts.text();
    for (int side = 0; side < 2; ++side) {
      const bool forward = side == 1;
      for (const RcspBidirLabel& k : labels[side]) {
        for (const RcspBidirLabel& m : labels[side]) {
          // Equal labels dominate each other, so such a pair is checked in both orders.
          if (&k == &m || k.vertex != m.vertex || !k.dominates(m, forward)) continue;
          EXPECT_TRUE(m.isDominatedBy(k, forward));
          for (const RcspBidirLabel& other : labels[1 - side]) {
            // canJoin and joinedCost take the forward label first, so the roles swap with the
            // side.
            const RcspBidirLabel& mf = forward ? m : other;
            const RcspBidirLabel& mb = forward ? other : m;
            // owner.bestCost is never updated in this test. Lowering it after a join would make
            // canJoin refuse K for its cost and fail the assertion below.
            if (!canJoin(mf, mb)) continue;
            const RcspBidirLabel& kf = forward ? k : other;
            const RcspBidirLabel& kb = forward ? other : k;
            ASSERT_TRUE(canJoin(kf, kb)) << context;
            // Cuts make this more than a comparison of label costs: K may be cheaper than M yet
            // one visit closer to paying a subset-row cut, and dominance has to allow for that
            // payment.
            ASSERT_LE(joinedCost(kf, &kb), joinedCost(mf, &mb) + 1e-9) << context;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelsDominanceOracleTest,
                         ::testing::Values(OracleCase{7, false, true, 0, 6, 6}, OracleCase{6, false, false, 2, 6, 6},
                                           OracleCase{7, true, false, 3, 6, 6}));

}  // namespace labels_test
}  // namespace vorlan
