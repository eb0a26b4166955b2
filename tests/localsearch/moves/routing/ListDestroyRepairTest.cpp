#include "localsearch/moves/routing/ListDestroyRepairMove.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/PackingFixture.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_destroy_repair_test {

// Records that v was removed from `list`, as a destroyer does.
void recordRemoval(RemovalSet& removal, NodeIndex list, std::int64_t v) {
  removal.recordsByValue[static_cast<std::size_t>(v)].push_back(removal.recordCount());
  removal.recordLists.push_back(list);
  removal.recordValues.push_back(v);
}

using testing_distances::MatrixDistance;
using testing_distances::planarDistance;
using testing_packing::BinPackingModel;
using testing_packing::PackingContext;

using Route = std::vector<std::int64_t>;
using Routes = std::vector<Route>;

std::string text(const Routes& routes) {
  std::ostringstream os;
  for (const Route& r : routes) {
    os << "[";
    for (std::size_t i = 0; i < r.size(); ++i) os << (i > 0 ? " " : "") << r[i];
    os << "]";
  }
  return os.str();
}

// A capacitated routing model: the routes are list decisions under one
// partition of the customers, each route's load (a packing weight sum) is
// bounded by its capacity; a planar distance serves every route (or, with
// `mapLists` false, is registered for none, which the test maps), with
// complete neighbour lists; the destroy-and-repair structure over it.
struct CvrpHarness {
  CvrpHarness(BinPackingModel model, std::unique_ptr<MatrixDistance> matrix, std::uint32_t seed,
              BlinkSettings blinks = {}, bool mapLists = true)
      : context(prepare(std::move(model)), seed),
        ends(context.kernel().nbListDecisions()),
        routing(attach(context.record(), ends)),
        lists(routing, context.moveStructure()),
        distance(matrix.get()),
        candidates(*matrix) {
    distanceId = routing.distances().addDistance(std::move(matrix));
    for (std::uint32_t b = 0; mapLists && b < context.nbBins(); ++b) {
      routing.distances().mapListToDistance(context.bin(b), distanceId);
    }
    testing_lists::buildAllPairCandidates(candidates, context.dag(), *distance, seed);
    structure = std::make_unique<RoutingDestroyRepairStructure>(lists, blinks);
  }

  static BinPackingModel prepare(BinPackingModel model) {
    model.lists = true;
    return model;
  }
  static const CollectionVarFixedFields& attach(CollectionVarFixedFields& fields, ListFixedEnds& ends) {
    fields.listFixedEnds = &ends;
    return fields;
  }

  const NodeListVar& list(std::uint32_t b) {
    return static_cast<const NodeListVar&>(context.dag().handler(context.bin(b)));
  }
  Route route(std::uint32_t b) {
    Route out;
    const NodeListVar& l = list(b);
    for (std::uint32_t p = 0; p < l.tentativeLength(); ++p) out.push_back(static_cast<std::int64_t>(l.tentativeElementAt(p)));
    return out;
  }
  Routes routes() {
    Routes out;
    for (std::uint32_t b = 0; b < context.nbBins(); ++b) out.push_back(route(b));
    return out;
  }
  void setRoutes(const Routes& routes) {
    Dag& dag = context.dag();
    for (std::uint32_t b = 0; b < routes.size(); ++b) {
      dag.clearList(context.bin(b));
      for (const std::int64_t v : routes[b]) dag.appendListElement(context.bin(b), static_cast<double>(v));
    }
    context.commit();
  }
  double load(const Route& r) const {
    double total = 0.0;
    for (const std::int64_t v : r) total += context.weight(static_cast<std::uint32_t>(v));
    return total;
  }
  std::unique_ptr<MoveListDestroyRepair> move(std::uint32_t destroyer, std::uint32_t repairer,
                                              std::uint32_t maxSize = 80) {
    DestroyRepairDescriptor d{"MoveListDR_test", &structure->destroyer(destroyer), &structure->repairer(repairer),
                              maxSize, 0.031};
    return std::make_unique<MoveListDestroyRepair>(d, lists, 1, 0);
  }

  PackingContext context;
  ListFixedEnds ends;
  RoutingStructure routing;
  ListMoveStructure lists;
  MatrixDistance* distance;
  std::uint32_t distanceId = 0;
  CandidateLists candidates;
  std::unique_ptr<RoutingDestroyRepairStructure> structure;
};

BinPackingModel cvrp(std::vector<double> weights, std::vector<double> capacities) {
  BinPackingModel m;
  m.weights = std::move(weights);
  m.capacities = std::move(capacities);
  return m;
}

Route iota(std::uint32_t from, std::uint32_t to) {
  Route r;
  for (std::uint32_t v = from; v < to; ++v) r.push_back(v);
  return r;
}

// ---------------------------------------------------------------------------
// Destroyers

// Route 0 holds the five customers, route 1 nothing: the target is route 0.
TEST(RoutingDestroyersTest, WholeRouteOfSizeCountGoesWithSingleRouteOnly) {
  std::mt19937 rng(5);
  const struct {
    std::uint32_t destroyer;
    std::uint32_t count;
    std::uint32_t removed;
  } cases[] = {{1, 5, 5}, {1, 4, 0}, {1, 9, 5}, {2, 5, 0}, {2, 6, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE("destroyer " + std::to_string(c.destroyer) + " count " + std::to_string(c.count));
    CvrpHarness h(cvrp({1, 1, 1, 1, 1}, {10, 10}), planarDistance(rng, 5), 3);
    h.setRoutes({iota(0, 5), {}});
    RoutingDestroyer& d = h.structure->destroyer(c.destroyer);
    ASSERT_TRUE(d.selectTarget(0));
    ASSERT_EQ(d.selectedRoute(), h.context.bin(0));
    RemovalSet removal;
    ASSERT_TRUE(d.destroy(nullptr, *h.distance, h.candidates, removal, c.count));
    EXPECT_EQ(removal.recordCount(), c.removed);
    EXPECT_EQ(h.route(0).size(), 5u - c.removed);
    h.context.rollback();
  }
}

// A route dimension whose cost is `full` on a content of at least five
// values and `partial` on a shorter one.
struct SizeCostDimension final : DimensionFixedFields {
  SizeCostDimension(double full, double partial) : full(full), partial(partial) {}
  bool equals(const DimensionElementFixedFields& /*other*/) const override { return false; }
  void mergeInto(DimensionElementFixedFields& /*existing*/) const override {}
  int kind() const noexcept override { return kLateness; }
  void accept(DimensionElementVisitor& /*visitor*/, const DimensionListsOf& /*listsOf*/) const override {}
  DimensionValue evaluate(Dag& /*dag*/, NodeIndex /*list*/, std::span<const std::int64_t> content,
                          const RoutingDimensions& /*registry*/) const override {
    return DimensionValue{content.size() >= 5 ? full : partial, 0, 0};
  }
  DimensionValue evaluateCurrent(Dag& dag, NodeIndex list, const RoutingDimensions& registry) const override {
    const auto& l = static_cast<const NodeListVar&>(dag.handler(list));
    std::vector<std::int64_t> content;
    for (std::uint32_t p = 0; p < l.tentativeLength(); ++p) content.push_back(static_cast<std::int64_t>(l.tentativeElementAt(p)));
    return evaluate(dag, list, content, registry);
  }
  bool isDirectlyEvaluated() const noexcept override { return true; }
  bool allOutputsAreConstraints(const KernelDag& /*kernel*/) const override { return false; }
  bool isOutput(NodeIndex /*node*/) const noexcept override { return false; }
  bool adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/, NodeIndex /*list*/,
                            const RoutingDimensions& /*registry*/) override {
    return false;
  }
  double full;
  double partial;
};

// The removal goes on only when the touched route costs nothing in its
// dimensions before and after it.
TEST(RoutingDestroyersTest, TouchedRoutesMustCostNothingInTheirDimensions) {
  const struct {
    double full;
    double partial;
    bool accepted;
  } cases[] = {{0.0, 0.0, true}, {5.0, 0.0, false}, {0.0, 3.0, false}, {5.0, 5.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("cost " + std::to_string(c.full) + " then " + std::to_string(c.partial));
    std::mt19937 rng(25);
    CvrpHarness h(cvrp({1, 1, 1, 1, 1}, {10, 10}), planarDistance(rng, 5), 26);
    auto* dimension = static_cast<DimensionFixedFields*>(
        h.routing.dimensions().addOrMerge(std::make_unique<SizeCostDimension>(c.full, c.partial)));
    h.routing.dimensions().attach(h.context.bin(0), *dimension);
    // A list with route dimensions: no packing repair.
    EXPECT_FALSE(h.structure->repairer(0).isApplicable());
    h.setRoutes({iota(0, 5), {}});
    RoutingDestroyer& d = h.structure->destroyer(1);
    ASSERT_TRUE(d.selectTarget(0));
    RemovalSet removal;
    EXPECT_EQ(d.destroy(nullptr, *h.distance, h.candidates, removal, 5), c.accepted);
    EXPECT_EQ(removal.recordCount(), 5u);
    h.context.rollback();
  }
}

TEST(RoutingDestroyersTest, IntervalRemovesNothingWhenTheFreeZoneIsShorterThanTheCount) {
  std::mt19937 rng(6);
  const struct {
    std::uint32_t prefix;
    std::uint32_t suffix;
    std::uint32_t count;
    std::uint32_t removed;
  } cases[] = {{2, 2, 3, 0}, {2, 2, 1, 1}, {0, 0, 3, 3}, {1, 0, 4, 4}, {1, 0, 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("prefix " + std::to_string(c.prefix) + " suffix " + std::to_string(c.suffix) + " count " +
                 std::to_string(c.count));
    CvrpHarness h(cvrp({1, 1, 1, 1, 1}, {10, 10}), planarDistance(rng, 5), 4);
    h.setRoutes({iota(0, 5), {}});
    std::vector<std::uint32_t> head;
    std::vector<std::uint32_t> tail;
    for (std::uint32_t k = 0; k < c.prefix; ++k) head.push_back(k);
    for (std::uint32_t k = 0; k < c.suffix; ++k) tail.push_back(4 - k);
    h.ends.assign(0, head, tail);
    RoutingDestroyer& d = h.structure->destroyer(0);
    ASSERT_TRUE(d.selectTarget(0));
    RemovalSet removal;
    ASSERT_TRUE(d.destroy(nullptr, *h.distance, h.candidates, removal, c.count));
    EXPECT_EQ(removal.recordCount(), c.removed);
    // The fixed ends stay.
    const Route after = h.route(0);
    for (std::uint32_t k = 0; k < c.prefix; ++k) EXPECT_EQ(after[k], k);
    h.context.rollback();
  }
}

TEST(RoutingDestroyersTest, LongArcsOnAOneValueRouteRemovesNothing) {
  std::mt19937 rng(7);
  CvrpHarness h(cvrp({1, 1, 1}, {10, 10}), planarDistance(rng, 3), 4);
  h.setRoutes({{1}, {}});
  h.context.dag().appendListElement(h.context.bin(1), 0);
  h.context.dag().appendListElement(h.context.bin(1), 2);
  h.context.commit();
  RoutingDestroyer& d = h.structure->destroyer(7);
  for (int attempt = 0; attempt < 20; ++attempt) {
    ASSERT_TRUE(d.selectTarget(0));
    RemovalSet removal;
    ASSERT_TRUE(d.destroy(nullptr, *h.distance, h.candidates, removal, 3));
    if (d.selectedRoute() == h.context.bin(0)) {
      EXPECT_EQ(removal.recordCount(), 0u);
    }
    h.context.rollback();
  }
}

TEST(RoutingDestroyersTest, NearIntervalsOnEmptyRoutesHasNoLengthAndNoRemovals) {
  std::mt19937 rng(8);
  CvrpHarness h(cvrp({1, 1, 1, 1}, {10, 10}), planarDistance(rng, 4), 4);
  h.setRoutes({{}, {}});
  auto& d = static_cast<NearIntervalsDestroyer&>(h.structure->destroyer(6));
  EXPECT_TRUE(std::isnan(d.averageRouteSize()));
  EXPECT_EQ(d.maxRemovals(), 0u);
  EXPECT_EQ(d.drawStringCount(std::numeric_limits<double>::quiet_NaN()), 0);
  // No target: every route is empty.
  EXPECT_FALSE(d.selectTarget(0));
}

TEST(RoutingDestroyersTest, StringCountRangeFollowsTheStringLength) {
  std::mt19937 rng(9);
  CvrpHarness h(cvrp({1, 1, 1, 1}, {10, 10}), planarDistance(rng, 4), 4);
  auto& d = static_cast<NearIntervalsDestroyer&>(h.structure->destroyer(6));
  const struct {
    double length;
    std::int32_t low;
    std::int32_t high;
  } cases[] = {{15.0, 1, 2}, {3.0, 1, 10}, {39.0, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("L " + std::to_string(c.length));
    std::set<std::int32_t> seen;
    for (int i = 0; i < 4000; ++i) {
      const std::int32_t s = d.drawStringCount(c.length);
      ASSERT_GE(s, c.low);
      ASSERT_LE(s, c.high);
      seen.insert(s);
    }
    // The top of the range needs a draw within 1e-6 of 1: every value below
    // it comes up.
    for (std::int32_t v = c.low; v < c.high; ++v) EXPECT_EQ(seen.count(v), 1u) << v;
  }
  // Two routes of size 2: L = 2, at most trunc(2 (40 / 3 - 1)) = 24.
  h.setRoutes({{0, 1}, {2}});
  h.context.dag().appendListElement(h.context.bin(1), 3);
  h.context.commit();
  EXPECT_DOUBLE_EQ(d.averageRouteSize(), 2.0);
  EXPECT_EQ(d.maxRemovals(), static_cast<std::uint32_t>(std::trunc(2.0 * (40.0 / 3.0 - 1.0))));
}

// Values kept together: each chain of values is linked pairwise on every
// route, which makes it one group.
void linkGroups(CvrpHarness& h, const std::vector<std::vector<std::uint32_t>>& groups) {
  CollectionValueRelations relations;
  for (std::uint32_t b = 0; b < h.context.nbBins(); ++b) {
    for (const auto& g : groups) {
      for (std::size_t i = 0; i + 1 < g.size(); ++i) {
        relations.relations.push_back(ValueRelation{g[i], g[i + 1], 2, 1, h.context.bin(b)});
      }
    }
  }
  h.context.record().detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
}

// Removing one member of a group takes the other members out of their
// routes too.
TEST(RoutingDestroyersTest, GroupMatesLeaveWithTheRemovedValue) {
  std::mt19937 rng(27);
  CvrpHarness h(cvrp(std::vector<double>(8, 1.0), {20, 20, 20}), planarDistance(rng, 8), 28);
  linkGroups(h, {{0, 1, 2}});
  ASSERT_NE(h.context.record().valueGroupOf(0, h.context.bin(0)), nullptr);
  const Routes start{{0, 3, 4}, {1, 2, 5}, {6, 7}};
  h.setRoutes(start);
  RoutingDestroyer& d = h.structure->destroyer(0);
  int withGroup = 0;
  for (int attempt = 0; attempt < 60; ++attempt) {
    ASSERT_TRUE(d.selectTarget(0));
    RemovalSet removal;
    ASSERT_TRUE(d.destroy(nullptr, *h.distance, h.candidates, removal, 1));
    std::set<std::int64_t> removed(removal.recordValues.begin(), removal.recordValues.end());
    const bool touched = removed.count(0) + removed.count(1) + removed.count(2) > 0;
    if (touched) {
      ++withGroup;
      EXPECT_EQ(removed.count(0) + removed.count(1) + removed.count(2), 3u);
      for (const Route& r : h.routes()) {
        for (const std::int64_t v : r) EXPECT_GT(v, 2) << text(h.routes());
      }
    } else {
      EXPECT_EQ(removed.size(), 1u);
    }
    h.context.rollback();
  }
  EXPECT_GT(withGroup, 0);
}

// Groups that share values: "together" relations make the unordered
// groups, "together and before" ones the ordered groups, and an unordered
// group takes in the ordered groups of its values, so a value of an
// ordered group only can have a mate whose own group is larger. Removing
// that value removes its mates, their mates in turn, and so on: the whole
// chain of groups leaves the routes.
TEST(RoutingDestroyersTest, GroupMatesOfGroupMatesLeaveToo) {
  const struct {
    const char* name;
    std::vector<ValueRelation> relations;  // node filled per route
    std::vector<std::int64_t> chain;       // every value of the chained groups
    std::int64_t far;                      // a value whose own group misses some of the chain
    Routes start;
  } cases[] = {
      // {0, 1} together, 1 before 2: 2's group {1, 2}, 1's group {0, 1, 2}.
      {"two groups", {{0, 1, 2, 1, 0}, {1, 2, 3, 1, 0}}, {0, 1, 2}, 2, {{0, 3, 4}, {1, 5}, {2, 6, 7}}},
      // {0, 1} and {2, 3} together, 1 before 2, 3 before 4: 4's group
      // {3, 4}, 3's group {1, 2, 3, 4}, 1's group {0, 1, 2}.
      {"three groups",
       {{0, 1, 2, 1, 0}, {2, 3, 2, 1, 0}, {1, 2, 3, 1, 0}, {3, 4, 3, 1, 0}},
       {0, 1, 2, 3, 4},
       4,
       {{0, 5}, {1, 2, 6}, {3, 4, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(31);
    CvrpHarness h(cvrp(std::vector<double>(8, 1.0), {20, 20, 20}), planarDistance(rng, 8), 32);
    CollectionValueRelations relations;
    for (std::uint32_t b = 0; b < h.context.nbBins(); ++b) {
      for (ValueRelation r : c.relations) {
        r.node = h.context.bin(b);
        relations.relations.push_back(r);
      }
    }
    h.context.record().detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    const std::set<std::int64_t> chain(c.chain.begin(), c.chain.end());
    // The far value's own group does not hold the whole chain.
    const ValueGroup* own = h.context.record().valueGroupOf(static_cast<std::uint32_t>(c.far), h.context.bin(0));
    ASSERT_NE(own, nullptr);
    ASSERT_LT(own->values.size(), chain.size());
    h.setRoutes(c.start);
    RoutingDestroyer& d = h.structure->destroyer(0);
    int fromFar = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
      ASSERT_TRUE(d.selectTarget(0));
      RemovalSet removal;
      ASSERT_TRUE(d.destroy(nullptr, *h.distance, h.candidates, removal, 1));
      ASSERT_FALSE(removal.recordValues.empty());
      const std::set<std::int64_t> removed(removal.recordValues.begin(), removal.recordValues.end());
      std::size_t inChain = 0;
      for (const std::int64_t v : chain) inChain += removed.count(v);
      if (inChain > 0) {
        // The first record is the destroyer's own pick, the others its mates.
        if (removal.recordValues.front() == c.far) ++fromFar;
        EXPECT_EQ(inChain, chain.size()) << text(h.routes());
        EXPECT_EQ(removed.size(), chain.size()) << text(h.routes());
        for (const Route& r : h.routes()) {
          for (const std::int64_t v : r) EXPECT_EQ(chain.count(v), 0u) << text(h.routes());
        }
      } else {
        EXPECT_EQ(removed.size(), 1u);
      }
      h.context.rollback();
      ASSERT_EQ(h.routes(), c.start);
    }
    EXPECT_GT(fromFar, 0);
  }
}

// ---------------------------------------------------------------------------
// Repairers

TEST(BppFitAlgorithmTest, FitRulesOnSmallCases) {
  using Fit = BppFitAlgorithm<long long>;
  const struct {
    const char* name;
    std::vector<long long> capacities;
    std::vector<long long> weights;
    std::uint32_t rule;
    std::uint32_t status;
    std::vector<std::vector<std::uint32_t>> bins;  // elements per bin
  } cases[] = {
      // The item fills bin 0 exactly: worst fit opens bin 1 for it.
      {"worst fit exact fill", {5, 8}, {3, 2}, Fit::kWorstFit, 0, {{0}, {1}}},
      {"first fit exact fill", {5, 8}, {3, 2}, Fit::kFirstFit, 0, {{0, 1}}},
      {"best fit exact fill", {5, 8}, {3, 2}, Fit::kBestFit, 0, {{0, 1}}},
      // Heavier than every capacity: a new bin takes it anyway.
      {"heavy item", {5, 5}, {9}, Fit::kFirstFit, 0, {{0}}},
      {"no bin left", {5}, {4, 4}, Fit::kFirstFit, 1, {{0}}},
      {"best fit tightest", {10, 10, 10}, {6, 5, 4, 3}, Fit::kBestFit, 0, {{0, 2}, {1, 3}}},
      {"worst fit loosest", {10, 10}, {2, 3, 7}, Fit::kWorstFit, 0, {{0, 1}, {2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Fit::Item> items;
    for (std::uint32_t i = 0; i < c.weights.size(); ++i) items.push_back(Fit::Item{i, c.weights[i]});
    Fit fit;
    EXPECT_EQ(fit.run(c.capacities, items, c.rule), c.status);
    ASSERT_EQ(fit.bins().size(), c.bins.size());
    for (std::size_t b = 0; b < c.bins.size(); ++b) {
      std::vector<std::uint32_t> elements;
      for (const auto& item : fit.bins()[b].items) elements.push_back(item.element);
      EXPECT_EQ(elements, c.bins[b]) << "bin " << b;
    }
  }
}

// Packing repair straight after a destroy of chosen routes.
struct PackingCase {
  const char* name;
  std::vector<double> weights;
  std::vector<double> capacities;
  Routes routes;
  bool succeeds;
};

TEST(PackingRepairerTest, SucceedsOnlyIntoFewerListsThanTouched) {
  const PackingCase cases[] = {
      // One touched list: no packing opens fewer bins.
      {"one list", {1, 1, 1}, {10, 10}, {{0, 1, 2}, {}}, false},
      // W = 6 = S - m with S = 12, m = 6: attempted and packed into one.
      {"weight equals S - m", {3, 3}, {6, 6}, {{0}, {1}}, true},
      {"weight above S - m", {3, 3, 1}, {6, 6}, {{0, 2}, {1}}, false},
  };
  for (const PackingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(11);
    const auto n = static_cast<std::uint32_t>(c.weights.size());
    CvrpHarness h(cvrp(c.weights, c.capacities), planarDistance(rng, n), 12);
    const Routes& start = c.routes;
    h.setRoutes(start);
    ASSERT_TRUE(h.structure->repairer(0).isApplicable());
    // Touch every non-empty route, record their values, remove them.
    CollectionCandidatePicker& picker = h.lists.context().picker();
    picker.reset();
    RemovalSet removal;
    removal.reset(n);
    std::uint32_t touched = 0;
    for (std::uint32_t b = 0; b < h.context.nbBins(); ++b) {
      if (start[b].empty()) continue;
      picker.activate(h.context.bin(b));
      ++touched;
      for (const std::int64_t v : start[b]) {
        recordRemoval(removal, h.context.bin(b), v);
      }
      h.context.dag().clearList(h.context.bin(b));
    }
    RoutingRepairer& repairer = h.structure->repairer(0);
    repairer.setAttempt(-1, h.distance, &h.candidates, nullptr, &removal);
    const bool ok = repairer.repair(*h.distance, h.candidates);
    EXPECT_EQ(ok, c.succeeds);
    if (ok) {
      std::uint32_t nonEmpty = 0;
      std::multiset<std::int64_t> all;
      for (const Route& r : h.routes()) {
        if (!r.empty()) ++nonEmpty;
        EXPECT_LE(h.load(r), c.capacities[0]);
        all.insert(r.begin(), r.end());
      }
      EXPECT_LT(nonEmpty, touched);
      EXPECT_EQ(all.size(), n);
    }
    h.context.rollback();
  }
}

// The packing repair tries the touched lists as bins in the order the
// destroyer touched them, and shuffles that order only when their
// capacities differ. Six unit items fill two bins of capacity 4 under
// every fit rule, so with equal capacities the two lists touched first
// take them and the third stays empty, whatever the draws; with unequal
// capacities some draw puts them elsewhere.
TEST(PackingRepairerTest, EqualCapacitiesKeepTheTouchedOrder) {
  const struct {
    const char* name;
    std::vector<double> capacities;
    std::vector<std::uint32_t> touchOrder;  // bins, in the order touched
    bool shuffled;
  } cases[] = {
      {"equal, in bin order", {4, 4, 4}, {0, 1, 2}, false},
      {"equal, bins touched 2 0 1", {4, 4, 4}, {2, 0, 1}, false},
      {"equal, bins touched 1 2 0", {4, 4, 4}, {1, 2, 0}, false},
      {"unequal", {4, 5, 6}, {0, 1, 2}, true},
      {"unequal, bins touched 2 0 1", {6, 4, 5}, {2, 0, 1}, true},
  };
  const Routes start{{0, 1}, {2, 3}, {4, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t notTheFirstTouched = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      std::mt19937 rng(seed);
      CvrpHarness h(cvrp(std::vector<double>(6, 1.0), c.capacities), planarDistance(rng, 6), seed);
      h.setRoutes(start);
      RoutingRepairer& repairer = h.structure->repairer(0);
      ASSERT_TRUE(repairer.isApplicable());
      for (int draw = 0; draw < 5; ++draw) {
        CollectionCandidatePicker& picker = h.lists.context().picker();
        picker.reset();
        RemovalSet removal;
        removal.reset(6);
        for (const std::uint32_t b : c.touchOrder) {
          picker.activate(h.context.bin(b));
          for (const std::int64_t v : start[b]) {
            recordRemoval(removal, h.context.bin(b), v);
          }
          h.context.dag().clearList(h.context.bin(b));
        }
        repairer.setAttempt(-1, h.distance, &h.candidates, nullptr, &removal);
        ASSERT_TRUE(repairer.repair(*h.distance, h.candidates));
        const Routes after = h.routes();
        // The filled lists are the first ones touched.
        std::uint32_t filled = 0;
        while (filled < c.touchOrder.size() && !after[c.touchOrder[filled]].empty()) ++filled;
        bool prefix = filled > 0;
        for (std::size_t k = filled; k < c.touchOrder.size(); ++k) prefix = prefix && after[c.touchOrder[k]].empty();
        if (!c.shuffled) {
          EXPECT_TRUE(prefix) << text(after);
          EXPECT_EQ(filled, 2u) << text(after);
        }
        if (!prefix || filled != 2) ++notTheFirstTouched;
        std::multiset<std::int64_t> all;
        for (std::uint32_t b = 0; b < after.size(); ++b) {
          EXPECT_LE(h.load(after[b]), c.capacities[b]) << text(after);
          all.insert(after[b].begin(), after[b].end());
        }
        EXPECT_EQ(all, (std::multiset<std::int64_t>{0, 1, 2, 3, 4, 5}));
        h.context.rollback();
      }
    }
    if (c.shuffled) {
      EXPECT_GT(notTheFirstTouched, 0u);
    }
  }
}

TEST(GreedyInsertWithBlinksRepairerTest, RatesBelowOneCountAsOne) {
  std::mt19937 rng(13);
  BlinkSettings blinks;
  blinks.costComputationRate = 0;
  blinks.dimensionComputationRate = 0;
  CvrpHarness h(cvrp({1, 1, 1, 1, 1, 1}, {10, 10}), planarDistance(rng, 6), 14, blinks);
  auto& repairer = static_cast<GreedyInsertWithBlinksRepairer&>(h.structure->repairer(1));
  EXPECT_EQ(repairer.settings().costComputationRate, 1u);
  EXPECT_EQ(repairer.settings().dimensionComputationRate, 1u);
  h.setRoutes({iota(0, 3), iota(3, 6)});
  const auto move = h.move(3, 1);
  int applied = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (move->apply(nullptr)) ++applied;
    h.context.rollback();
  }
  EXPECT_GT(applied, 0);
}

// With a cost budget of 0 no route is scanned: each item opens an empty
// list of the family, or the repair fails when there is none.
// The item orders: keys sorted in the asked direction, ties by index in
// that direction, unknown (NaN) keys after every known one by increasing
// index, whatever their places (a key that compares with nothing must not
// break the sort: 40 items are past the insertion-sort cut-off).
TEST(GreedyInsertWithBlinksRepairerTest, ItemOrdersPutUnknownKeysLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937 rng(41);
  for (int instance = 0; instance < 200; ++instance) {
    const std::size_t n = 1 + rng() % 40;
    std::vector<double> keys(n);
    for (double& k : keys) k = rng() % 4 == 0 ? nan : static_cast<double>(rng() % 7);
    for (const bool decreasing : {false, true}) {
      std::ostringstream trace;
      for (const double k : keys) trace << k << " ";
      SCOPED_TRACE(trace.str() + (decreasing ? "decreasing" : "increasing"));
      std::vector<std::uint32_t> order(n);
      std::iota(order.begin(), order.end(), 0u);
      std::shuffle(order.begin(), order.end(), rng);
      sortRepairOrder(order, keys, decreasing);
      std::vector<std::uint32_t> known;
      std::vector<std::uint32_t> unknown;
      for (std::uint32_t i = 0; i < n; ++i) (std::isnan(keys[i]) ? unknown : known).push_back(i);
      std::stable_sort(known.begin(), known.end(), [&](std::uint32_t a, std::uint32_t b) {
        return decreasing ? keys[a] > keys[b] : keys[a] < keys[b];
      });
      if (decreasing) {
        // Equal keys by decreasing index.
        for (std::size_t i = 0; i < known.size();) {
          std::size_t j = i;
          while (j < known.size() && keys[known[j]] == keys[known[i]]) ++j;
          std::reverse(known.begin() + static_cast<std::ptrdiff_t>(i), known.begin() + static_cast<std::ptrdiff_t>(j));
          i = j;
        }
      }
      known.insert(known.end(), unknown.begin(), unknown.end());
      ASSERT_EQ(order, known);
    }
  }
}

TEST(GreedyInsertWithBlinksRepairerTest, ZeroCostLimitSendsItemsToEmptyLists) {
  std::mt19937 rng(15);
  BlinkSettings blinks;
  blinks.costLimit = 0;
  const struct {
    Routes start;
    bool someEmpty;
  } cases[] = {{{iota(0, 4), iota(4, 8), {}, {}, {}, {}, {}, {}, {}, {}}, true}, {{iota(0, 4), iota(4, 8)}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.someEmpty ? "empty lists" : "no empty list");
    std::vector<double> capacities(c.start.size(), 100.0);
    CvrpHarness h(cvrp(std::vector<double>(8, 1.0), capacities), planarDistance(rng, 8), 16, blinks);
    h.setRoutes(c.start);
    const auto move = h.move(3, 1, 1);
    for (int attempt = 0; attempt < 30; ++attempt) {
      const Routes before = h.routes();
      const bool ok = move->apply(nullptr);
      if (!c.someEmpty) {
        EXPECT_FALSE(ok);
      } else if (ok) {
        // The removed value now sits alone in a list that was empty.
        std::uint32_t singletons = 0;
        const Routes after = h.routes();
        for (std::size_t b = 0; b < after.size(); ++b) {
          if (before[b].empty() && after[b].size() == 1) ++singletons;
        }
        EXPECT_EQ(singletons, 1u) << text(before) << " -> " << text(after);
      }
      h.context.rollback();
    }
  }
}

// A list longer than the route size limit is never a candidate: with
// limit 2 the other route of three values is never entered; the value
// goes back into its own list or into the empty one.
TEST(GreedyInsertWithBlinksRepairerTest, ListsBeyondTheSizeLimitAreNoCandidates) {
  std::mt19937 rng(23);
  BlinkSettings blinks;
  blinks.routeSizeLimit = 2;
  CvrpHarness h(cvrp(std::vector<double>(6, 1.0), {100, 100, 100}), planarDistance(rng, 6), 24, blinks);
  const Routes start{iota(0, 3), iota(3, 6), {}};
  h.setRoutes(start);
  const auto move = h.move(3, 1, 1);
  auto& repairer = static_cast<GreedyInsertWithBlinksRepairer&>(h.structure->repairer(1));
  int applied = 0;
  for (int attempt = 0; attempt < 60; ++attempt) {
    if (move->apply(nullptr)) {
      ++applied;
      const Routes after = h.routes();
      // One route lost a value; the other kept all of its three.
      const std::uint32_t source = after[0] != start[0] ? 0 : 1;
      EXPECT_EQ(after[1 - source], start[1 - source]) << text(after);
      for (const auto& route : repairer.routes()) EXPECT_NE(route.list, h.context.bin(1 - source));
    }
    h.context.rollback();
  }
  EXPECT_GT(applied, 0);
}

// A touched list left empty by the destroyer is never a candidate route:
// the single-route destroyer takes out the whole route it draws, so alone
// it leaves the repair without any route, no empty list is opened and the
// repair fails; beside another route, that route is the only candidate and
// takes every removed value.
TEST(GreedyInsertWithBlinksRepairerTest, AnEmptiedTouchedListIsNoCandidate) {
  const struct {
    const char* name;
    Routes start;
    bool repaired;
  } cases[] = {
      {"the only route emptied", {iota(0, 3), {}, {}}, false},
      {"another route beside it", {iota(0, 3), iota(3, 6), {}}, true},
  };
  std::mt19937 rng(37);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t n = 0;
    for (const Route& r : c.start) n += static_cast<std::uint32_t>(r.size());
    CvrpHarness h(cvrp(std::vector<double>(n, 1.0), {100, 100, 100}), planarDistance(rng, n), 38);
    h.setRoutes(c.start);
    RoutingDestroyer& destroyer = h.structure->destroyer(1);
    auto& repairer = static_cast<GreedyInsertWithBlinksRepairer&>(h.structure->repairer(1));
    for (int attempt = 0; attempt < 20; ++attempt) {
      ASSERT_TRUE(destroyer.selectTarget(0));
      const NodeIndex emptied = destroyer.selectedRoute();
      RemovalSet removal;
      ASSERT_TRUE(destroyer.destroy(nullptr, *h.distance, h.candidates, removal, 3));
      ASSERT_EQ(removal.recordCount(), 3u);
      repairer.setAttempt(destroyer.familyNode(), h.distance, &h.candidates, nullptr, &removal);
      EXPECT_EQ(repairer.repair(*h.distance, h.candidates), c.repaired);
      std::vector<NodeIndex> candidates;
      for (const auto& route : repairer.routes()) candidates.push_back(route.list);
      if (c.repaired) {
        const std::uint32_t other = emptied == h.context.bin(0) ? 1 : 0;
        EXPECT_EQ(candidates, std::vector<NodeIndex>{h.context.bin(other)});
        EXPECT_EQ(h.route(other).size(), n) << text(h.routes());
      } else {
        EXPECT_TRUE(candidates.empty());
      }
      h.context.rollback();
      ASSERT_EQ(h.routes(), c.start);
    }
  }
}

// A group of three values is placed by the exhaustive search, a group of
// four value by value.
TEST(GreedyInsertWithBlinksRepairerTest, GroupsOfThreeAreExhaustiveAndOfFourSequential) {
  std::mt19937 rng(29);
  CvrpHarness h(cvrp(std::vector<double>(9, 1.0), {50, 50, 50, 50}), planarDistance(rng, 9), 30);
  linkGroups(h, {{0, 1, 2}, {3, 4, 5, 6}});
  const Routes start{{0, 1, 2}, {3, 4, 5, 6}, {7, 8}, {}};
  h.setRoutes(start);
  auto& repairer = static_cast<GreedyInsertWithBlinksRepairer&>(h.structure->repairer(1));
  const auto move = h.move(1, 1, 160);
  int three = 0;
  int four = 0;
  for (int attempt = 0; attempt < 80; ++attempt) {
    const std::uint32_t exhaustive = repairer.exhaustivePlacements();
    const std::uint32_t sequential = repairer.sequentialPlacements();
    const bool ok = move->apply(nullptr);
    const Routes after = h.routes();
    h.context.rollback();
    if (!ok) continue;
    bool groupOfFour = false;
    for (const auto& item : repairer.items()) groupOfFour = groupOfFour || item.size() == 4;
    if (groupOfFour) {
      ++four;
      EXPECT_EQ(repairer.exhaustivePlacements(), exhaustive);
    } else if (repairer.items().size() == 1 && repairer.items().front().size() == 3) {
      ++three;
      EXPECT_EQ(repairer.sequentialPlacements(), sequential);
    }
    // The groups stay together.
    for (const Route& r : after) {
      const auto has = [&r](std::int64_t v) { return std::find(r.begin(), r.end(), v) != r.end(); };
      EXPECT_EQ(has(0), has(2)) << text(after);
      EXPECT_EQ(has(3), has(6)) << text(after);
    }
  }
  EXPECT_GT(three, 0);
  EXPECT_GT(four, 0);
  EXPECT_GT(repairer.sequentialPlacements(), 0u);
  EXPECT_GT(repairer.exhaustivePlacements(), 0u);
}

// The least length of `r` with the values of `item` put back one after
// the other at any positions (every placement of the item tried).
double cheapestWith(const MatrixDistance& d, const Route& r, const std::vector<std::int64_t>& item,
                    std::size_t k = 0) {
  if (k == item.size()) return d.routeLength(r);
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t p = 0; p <= r.size(); ++p) {
    Route with = r;
    with.insert(with.begin() + static_cast<std::ptrdiff_t>(p), item[k]);
    best = std::min(best, cheapestWith(d, with, item, k + 1));
  }
  return best;
}

// One long route, one item taken out (a single value, or a group of two or
// three values that the exhaustive placement puts back together): the
// repair puts it back at a cheapest placement, found against a brute force
// over every placement. A position skipped by a blink can hide the
// cheapest one, so a few draws may land above it, never below it. The
// route's arcs are read from the repairer's copy of the route, which the
// placements of a group change as they go.
TEST(GreedyInsertWithBlinksRepairerTest, AnItemGoesBackAtACheapestPlacementOfALongRoute) {
  struct Case {
    std::uint32_t n;
    std::uint32_t itemSize;
  };
  const Case cases[] = {{12, 1}, {40, 1}, {12, 2}, {25, 2}, {9, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", item of " << c.itemSize);
    std::mt19937 rng(700 + c.n + c.itemSize);
    CvrpHarness h(cvrp(std::vector<double>(c.n, 1.0), {1000}), planarDistance(rng, c.n), 31 + c.n);
    const MatrixDistance& reference = *h.distance;
    std::vector<std::int64_t> item;
    for (std::uint32_t v = 0; v < c.itemSize; ++v) item.push_back(v);
    if (c.itemSize > 1) {
      std::vector<std::uint32_t> group(item.begin(), item.end());
      linkGroups(h, {group});
    }
    auto& repairer = static_cast<GreedyInsertWithBlinksRepairer&>(h.structure->repairer(1));
    int cheapest = 0;
    const int draws = 60;
    for (int draw = 0; draw < draws; ++draw) {
      Route tour = iota(0, c.n);
      std::shuffle(tour.begin(), tour.end(), rng);
      h.setRoutes({tour});
      Route rest;
      for (const std::int64_t v : tour) {
        if (std::find(item.begin(), item.end(), v) == item.end()) rest.push_back(v);
      }
      CollectionCandidatePicker& picker = h.lists.context().picker();
      picker.reset();
      picker.activate(h.context.bin(0));
      RemovalSet removal;
      removal.reset(c.n);
      for (const std::int64_t v : item) {
        recordRemoval(removal, h.context.bin(0), v);
      }
      Dag& dag = h.context.dag();
      dag.clearList(h.context.bin(0));
      for (const std::int64_t v : rest) dag.appendListElement(h.context.bin(0), static_cast<double>(v));
      repairer.setAttempt(-1, h.distance, &h.candidates, nullptr, &removal);
      ASSERT_TRUE(repairer.repair(*h.distance, h.candidates));
      const Route after = h.route(0);
      std::multiset<std::int64_t> values(after.begin(), after.end());
      ASSERT_EQ(values, std::multiset<std::int64_t>(tour.begin(), tour.end())) << text({after});
      const double best = cheapestWith(reference, rest, item);
      const double length = reference.routeLength(after);
      EXPECT_GE(length, best - 1e-9) << text({after});
      if (std::fabs(length - best) < 1e-9) ++cheapest;
      h.context.rollback();
    }
    EXPECT_GE(cheapest, draws * 9 / 10);
  }
}

// The greedy repair of single values into one route written out plainly,
// drawing from its own copy of the generator: the ordering drawn among
// `orderings` (random, far first, close first, by packing weight), a
// shuffle of the one route, then for each value the cyclic scan of every
// position from a random start, each position drawn for a blink (the
// uniform draw below 0.01), the cost d(prev, x) + d(x, next) - d(prev, next)
// of every other one counted against the budget, the first position and
// then each one clearly cheaper kept, three dimension evaluations counted
// for each kept position. Empty when a value fits nowhere (no empty list).
std::optional<Route> plainRepair(RandomGenerator& rng, const MatrixDistance& d, Dag& dag, Route route,
                                 const std::vector<std::int64_t>& values, const std::vector<double>& weights,
                                 const BlinkSettings& settings, std::uint32_t orderings) {
  std::vector<std::uint32_t> order(values.size());
  std::iota(order.begin(), order.end(), 0u);
  const std::uint32_t ordering = rng.below(orderings);
  std::vector<double> keys;
  for (const std::int64_t v : values) {
    keys.push_back(ordering == 3 ? weights[static_cast<std::size_t>(v)] : d.distance(dag, kRouteEnd, v));
  }
  if (ordering == 0) rng.shuffle(order);
  if (ordering != 0) sortRepairOrder(order, keys, ordering != 2);
  std::vector<std::uint32_t> routes{0};
  for (const std::uint32_t index : order) {
    const std::int64_t x = values[index];
    std::uint32_t costs = 0;
    std::uint32_t dimensions = 0;
    const auto spent = [&] { return costs >= settings.costLimit || dimensions >= settings.latenessLimit; };
    rng.shuffle(routes);
    bool found = false;
    double best = 0.0;
    std::uint32_t bestPosition = 0;
    const auto n = static_cast<std::uint32_t>(route.size());
    if (!spent() && n > 0) {
      const std::uint32_t start = n > 0 ? rng.below(n + 1) : 0;
      for (std::uint32_t i = 0; i <= n && !spent(); ++i) {
        const std::uint32_t p = (start + i) % (n + 1);
        const double u = static_cast<double>((std::uint64_t{rng.next()} * 2147483647u) >> 32) / 2147483647.0;
        if (u < 0.01) continue;
        ++costs;
        const std::int64_t prev = p > 0 ? route[p - 1] : kRouteEnd;
        const std::int64_t next = p < n ? route[p] : kRouteEnd;
        const double cost = d.distance(dag, prev, x) + d.distance(dag, x, next) - d.distance(dag, prev, next);
        if (found && (!(cost < best) || approxEqual(cost, best, 1e-6))) continue;
        dimensions += 3;
        found = true;
        best = cost;
        bestPosition = p;
      }
    }
    if (!found) return std::nullopt;
    route.insert(route.begin() + bestPosition, x);
  }
  return route;
}

TEST(GreedyInsertWithBlinksRepairerOracleTest, SingleValuesGoWhereThePlainScanPutsThem) {
  std::mt19937 rng(20270102);
  int failures = 0;
  int budgetStops = 0;
  for (int instance = 0; instance < 150; ++instance) {
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(rng() % 40);
    const std::uint32_t removed = 1 + static_cast<std::uint32_t>(rng() % std::min<std::uint32_t>(n - 1, 12));
    BlinkSettings settings;
    // Small budgets stop some scans, in cost or in dimension evaluations.
    const std::uint32_t budget = rng() % 4;
    if (budget == 0) settings.costLimit = static_cast<std::uint32_t>(rng() % 12);
    if (budget == 1) settings.latenessLimit = static_cast<std::uint32_t>(rng() % 10);
    std::vector<double> weights(n);
    for (double& w : weights) w = static_cast<double>(1 + rng() % 9);
    const std::uint32_t seed = static_cast<std::uint32_t>(rng());
    CvrpHarness h(cvrp(weights, {1000}), planarDistance(rng, n), seed, settings);
    Route tour = iota(0, n);
    std::shuffle(tour.begin(), tour.end(), rng);
    std::vector<std::int64_t> values(tour.begin(), tour.end());
    std::shuffle(values.begin(), values.end(), rng);
    values.resize(removed);
    Route rest;
    for (const std::int64_t v : tour) {
      if (std::find(values.begin(), values.end(), v) == values.end()) rest.push_back(v);
    }
    SCOPED_TRACE(testing::Message() << "instance " << instance << ", seed " << seed << ", cost limit "
                                    << settings.costLimit << ", lateness limit " << settings.latenessLimit
                                    << ", tour " << text({tour}) << ", removed " << text({values}));
    h.setRoutes({tour});
    CollectionCandidatePicker& picker = h.lists.context().picker();
    picker.reset();
    picker.activate(h.context.bin(0));
    RemovalSet removal;
    removal.reset(n);
    for (const std::int64_t v : values) {
      recordRemoval(removal, h.context.bin(0), v);
    }
    Dag& dag = h.context.dag();
    dag.clearList(h.context.bin(0));
    for (const std::int64_t v : rest) dag.appendListElement(h.context.bin(0), static_cast<double>(v));
    auto& repairer = static_cast<GreedyInsertWithBlinksRepairer&>(h.structure->repairer(1));
    RandomGenerator copy(h.lists.random().state());
    repairer.setAttempt(-1, h.distance, &h.candidates, nullptr, &removal);
    const bool repaired = repairer.repair(*h.distance, h.candidates);
    const std::optional<Route> expected =
        plainRepair(copy, *h.distance, dag, rest, values, weights, settings, repairer.orderingCount());
    ASSERT_EQ(repaired, expected.has_value());
    if (repaired) {
      ASSERT_EQ(h.route(0), *expected);
      // Every draw was made, and no other.
      ASSERT_EQ(h.lists.random().state(), copy.state());
    } else {
      ++failures;
    }
    if (settings.costLimit < 1000 || settings.latenessLimit < 150) ++budgetStops;
    h.context.rollback();
  }
  // Both outcomes and the small budgets were met.
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, 150);
  EXPECT_GT(budgetStops, 20);
}

TEST(GreedyInsertWithBlinksRepairerTest, ABlinkIsAUniformDrawBelowTheRate) {
  const auto plain = [](std::uint32_t state) {
    return static_cast<double>((std::uint64_t{state} * 2147483647u) >> 32) / 2147483647.0 < 0.01;
  };
  // The states around the edge of the rate, then states spread over the range.
  const std::uint32_t edge = 42949673u;  // about 0.01 * 2^32
  for (std::uint32_t state = edge - 5000; state < edge + 5000; ++state) {
    ASSERT_EQ(GreedyInsertWithBlinksRepairer::blinks(state), plain(state)) << "state " << state;
  }
  RandomGenerator rng(7);
  std::uint32_t skipped = 0;
  for (int k = 0; k < 200000; ++k) {
    const std::uint32_t state = rng.next();
    ASSERT_EQ(GreedyInsertWithBlinksRepairer::blinks(state), plain(state)) << "state " << state;
    skipped += plain(state) ? 1 : 0;
  }
  EXPECT_GT(skipped, 1500u);
  EXPECT_LT(skipped, 2500u);
  EXPECT_TRUE(GreedyInsertWithBlinksRepairer::blinks(0));
  EXPECT_FALSE(GreedyInsertWithBlinksRepairer::blinks(4294967295u));
}

// ---------------------------------------------------------------------------
// The move

TEST(MoveListDestroyRepairTest, RemovalCountStaysWithinTheLimit) {
  const struct {
    double u;
    std::uint32_t limit;
    std::uint32_t k;
  } cases[] = {{0.0, 80, 0}, {1.0, 80, 80}, {0.5, 0, 0}, {0.01, 80, 1}, {0.5, 7, 4}, {1.0, 4294967294u, 4294967294u}};
  for (const auto& c : cases) {
    EXPECT_LE(MoveListDestroyRepair::removalCount(c.u, c.limit), c.limit);
    if (c.limit < 1000) {
      EXPECT_EQ(MoveListDestroyRepair::removalCount(c.u, c.limit), c.k) << c.u << " " << c.limit;
    }
  }
}

TEST(MoveListDestroyRepairTest, ViolatedSolutionIsRefusedBeforeTheDestroyer) {
  std::mt19937 rng(17);
  // Capacity 2 with loads 3 and 3: both capacity constraints are violated.
  CvrpHarness h(cvrp({1, 1, 1, 1, 1, 1}, {2, 2}), planarDistance(rng, 6), 18);
  h.setRoutes({iota(0, 3), iota(3, 6)});
  ASSERT_FALSE(h.context.dag().isFeasible());
  for (std::uint32_t d = 0; d < RoutingDestroyRepairStructure::kNbDestroyers; ++d) {
    const auto move = h.move(d, 1);
    for (int attempt = 0; attempt < 10; ++attempt) {
      ASSERT_FALSE(move->apply(nullptr));
      EXPECT_EQ(move->lastCount(), 0u);
      EXPECT_EQ(h.routes(), (Routes{iota(0, 3), iota(3, 6)}));
      h.context.rollback();
    }
  }
}

TEST(MoveListDestroyRepairTest, ZeroDestroySizeRemovesNothing) {
  std::mt19937 rng(19);
  CvrpHarness h(cvrp(std::vector<double>(8, 1.0), {10, 10, 10}), planarDistance(rng, 8), 20);
  h.setRoutes({iota(0, 3), iota(3, 8), {}});
  for (std::uint32_t d = 0; d < RoutingDestroyRepairStructure::kNbDestroyers; ++d) {
    SCOPED_TRACE("destroyer " + std::to_string(d));
    const auto move = h.move(d, 1, 0);
    for (int attempt = 0; attempt < 20; ++attempt) {
      ASSERT_FALSE(move->apply(nullptr));
      EXPECT_EQ(h.routes(), (Routes{iota(0, 3), iota(3, 8), {}}));
      h.context.rollback();
    }
  }
}

// Two customers on one route: a removed customer goes back before or
// after the other at the same cost, so some repairs rebuild the route as
// it was. Such an attempt is no move; a true apply always changed it.
TEST(MoveListDestroyRepairTest, AnAttemptThatPutsEveryValueBackIsNoMove) {
  std::mt19937 rng(23);
  CvrpHarness h(cvrp({1, 1}, {5}), planarDistance(rng, 2), 24);
  const Routes start = {{0, 1}};
  h.setRoutes(start);
  std::uint32_t restored = 0;
  std::uint32_t changed = 0;
  for (std::uint32_t d = 0; d < RoutingDestroyRepairStructure::kNbDestroyers; ++d) {
    SCOPED_TRACE("destroyer " + std::to_string(d));
    const auto move = h.move(d, 1, 1);
    for (int attempt = 0; attempt < 40; ++attempt) {
      const bool ok = move->apply(nullptr);
      const Routes now = h.routes();
      if (ok) {
        ASSERT_NE(now, start);
        ++changed;
      } else if (move->lastCount() == 1 && move->removal().recordCount() == 1 && now == start) {
        // The customer went out and came back where it was.
        ++restored;
      }
      h.context.rollback();
      ASSERT_EQ(h.routes(), start);
    }
  }
  EXPECT_GT(restored, 0u);
  EXPECT_GT(changed, 0u);
}

std::vector<std::string> poolNames(const Pool& pool) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < pool.size(); ++i) out.push_back(pool.at(i).name());
  return out;
}

TEST(MoveListDestroyRepairTest, FactoryRowsFollowTheRepairerSwitches) {
  std::mt19937 rng(21);
  CvrpHarness h(cvrp(std::vector<double>(8, 1.0), {10, 10, 10}), planarDistance(rng, 8), 22);
  h.setRoutes({iota(0, 3), iota(3, 8), {}});
  const std::vector<std::string> all = {"MoveListDR_NR_Packing",   "MoveListDR_SR_Blinks",   "MoveListDR_Interval_Blinks",
                                        "MoveListDR_RN_Blinks",    "MoveListDR_Worst_Blinks", "MoveListDR_Random_Blinks",
                                        "MoveListDR_NI_Blinks",    "MoveListDR_LA_Blinks"};
  const struct {
    const char* name;
    bool packing;
    bool blinks;
    bool enabled;
    std::vector<std::string> expected;
  } cases[] = {
      {"defaults", true, true, true, all},
      {"no packing", false, true, true, std::vector<std::string>(all.begin() + 1, all.end())},
      {"no blinks", true, false, true, {all.front()}},
      {"disabled", true, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BParameters parameters{nullptr};
    parameters.registerParameters();
    parameters.setBool("packingRepairerEnabled", c.packing);
    parameters.setBool("blinksRepairerEnabled", c.blinks);
    parameters.setBool("moveListDestroyRepairEnabled", c.enabled);
    parameters.setDouble("moveListDestroyRepairRatio", 0.25);
    Pool pool;
    addDestroyRepairMoves(pool, parameters, *h.structure, 50);
    EXPECT_EQ(poolNames(pool), c.expected);
    for (std::size_t i = 0; i < pool.size(); ++i) {
      auto& m = static_cast<MoveListDestroyRepair&>(pool.at(i));
      EXPECT_DOUBLE_EQ(m.ratio(), 0.25);
      EXPECT_EQ(m.targeting(), 50);
      EXPECT_EQ(m.maxDestroySize(), i == 0 && c.packing ? 200u : (m.name() == "MoveListDR_SR_Blinks" ? 160u : 80u));
    }
  }
  // A negative size reads as 0.
  BParameters parameters{nullptr};
  parameters.registerParameters();
  parameters.setInt("drMaxDestroySize", -5);
  Pool pool;
  addDestroyRepairMoves(pool, parameters, *h.structure, 50);
  ASSERT_EQ(pool.size(), all.size());
  EXPECT_EQ(static_cast<MoveListDestroyRepair&>(pool.at(2)).maxDestroySize(), 0u);
}

// The attempt stops before the destroyer, with nothing changed, when the
// target route it drew has no distance, or has one without neighbour
// lists. Two routes: route 1 always has the distance, route 0 has it only
// in the first and last rows.
TEST(MoveListDestroyRepairTest, TargetWithoutADistanceOrNeighbourListsStopsTheAttempt) {
  const struct {
    const char* name;
    bool targetMapped;
    bool neighbourLists;
  } cases[] = {
      {"distance with neighbour lists", true, true},
      {"route 0 without a distance", false, true},
      {"distance without neighbour lists", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(33);
    CvrpHarness h(cvrp(std::vector<double>(6, 1.0), {10, 10}), planarDistance(rng, 6), 34, {}, false);
    if (c.targetMapped) h.routing.distances().mapListToDistance(h.context.bin(0), h.distanceId);
    h.routing.distances().mapListToDistance(h.context.bin(1), h.distanceId);
    if (!c.neighbourLists) h.distance->setCandidateLists(nullptr);
    const Routes start{iota(0, 3), iota(3, 6)};
    h.setRoutes(start);
    ASSERT_TRUE(MoveListDestroyRepair::isApplicable(h.context.dag(), h.routing));
    const auto move = h.move(5, 1, 2);
    const CollectionCandidatePicker& picker = h.lists.context().picker();
    std::uint32_t targets[2] = {0, 0};
    for (int attempt = 0; attempt < 60; ++attempt) {
      const bool ok = move->apply(nullptr);
      ASSERT_FALSE(picker.picked.empty());
      const NodeIndex target = picker.picked.front();
      ASSERT_TRUE(target == h.context.bin(0) || target == h.context.bin(1));
      const std::uint32_t b = target == h.context.bin(0) ? 0 : 1;
      ++targets[b];
      const bool reachesTheDestroyer = c.neighbourLists && (b == 1 || c.targetMapped);
      if (reachesTheDestroyer) {
        EXPECT_GT(move->lastCount(), 0u);
      } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(move->lastCount(), 0u);
        EXPECT_EQ(h.routes(), start);
      }
      h.context.rollback();
      ASSERT_EQ(h.routes(), start);
    }
    EXPECT_GT(targets[0], 0u);
    EXPECT_GT(targets[1], 0u);
  }
}

TEST(MoveListDestroyRepairTest, NoDistanceNoMove) {
  testing_packing::PackingContext context([] {
    BinPackingModel m = cvrp({1, 1, 1}, {5, 5});
    m.lists = true;
    return m;
  }());
  ListFixedEnds ends(context.kernel().nbListDecisions());
  context.record().listFixedEnds = &ends;
  RoutingStructure routing(context.record());
  ASSERT_TRUE(routing.distances().distances().empty());
  EXPECT_FALSE(MoveListDestroyRepair::isApplicable(context.dag(), routing));
}

// ---------------------------------------------------------------------------
// Oracle: random capacitated instances under 10^3 attempts of every
// destroy-and-repair pairing. Each attempt that succeeds leaves every
// customer in exactly one route and every route within its capacity.
TEST(MoveListDestroyRepairOracleTest, SuccessfulAttemptsKeepAPartitionWithinCapacity) {
  std::mt19937 rng(20270101);
  std::uint32_t successes = 0;
  for (int instance = 0; instance < 8; ++instance) {
    const std::uint32_t n = 8 + rng() % 13;
    const std::uint32_t k = 3 + rng() % 4;
    std::vector<double> weights(n);
    double total = 0.0;
    for (double& w : weights) {
      w = static_cast<double>(1 + rng() % 10);
      total += w;
    }
    const double capacity = std::max(10.0, std::ceil(1.6 * total / k));
    // First fit gives a feasible start.
    Routes start(k);
    std::vector<double> loads(k, 0.0);
    for (std::uint32_t v = 0; v < n; ++v) {
      std::uint32_t b = 0;
      while (b + 1 < k && loads[b] + weights[v] > capacity) ++b;
      start[b].push_back(v);
      loads[b] += weights[v];
    }
    BinPackingModel model = cvrp(weights, std::vector<double>(k, capacity));
    SCOPED_TRACE(model.describe() + "\n  start " + text(start));
    CvrpHarness h(model, planarDistance(rng, n), static_cast<std::uint32_t>(rng()));
    h.setRoutes(start);
    ASSERT_TRUE(h.context.dag().isFeasible());
    std::vector<std::unique_ptr<MoveListDestroyRepair>> moves;
    moves.push_back(h.move(2, 0, 200));
    for (std::uint32_t d = 0; d < RoutingDestroyRepairStructure::kNbDestroyers; ++d) moves.push_back(h.move(d, 1));
    for (int attempt = 0; attempt < 125; ++attempt) {
      MoveListDestroyRepair& move = *moves[static_cast<std::size_t>(attempt) % moves.size()];
      const Routes before = h.routes();
      if (!move.apply(nullptr)) {
        h.context.rollback();
        ASSERT_EQ(h.routes(), before);
        continue;
      }
      ++successes;
      const Routes after = h.routes();
      ASSERT_NE(after, before) << move.name() << " reported a change of " << text(before);
      std::vector<int> seen(n, 0);
      for (const Route& r : after) {
        for (const std::int64_t v : r) ++seen[static_cast<std::size_t>(v)];
        ASSERT_LE(h.load(r), capacity) << move.name() << ": " << text(before) << " -> " << text(after);
      }
      for (std::uint32_t v = 0; v < n; ++v) {
        ASSERT_EQ(seen[v], 1) << move.name() << " customer " << v << ": " << text(before) << " -> " << text(after);
      }
      // Accept half of the successful attempts.
      if (rng() % 2 == 0) {
        h.context.commit();
      } else {
        h.context.rollback();
        ASSERT_EQ(h.routes(), before);
      }
    }
  }
  EXPECT_GT(successes, 100u);
}

}  // namespace vorlan::list_destroy_repair_test
