// The export of packing candidates into packing models: the group weights
// of every capacity dimension, the bin types, the group precedences, the
// models the hand-off builds and the environment that appends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "routing/RoutingEnvironmentSupport.h"
#include "routing/VrpHandOff.h"
#include "routing/detect/PackingModels.h"
#include "routing/packing/PackingModel.h"

namespace vorlan {
namespace packing_export_test {

using namespace packing_models;

// Sets the groups of the candidate, replacing those the detector formed.
void setGroups(PackingCandidate& c, const std::vector<std::vector<std::uint32_t>>& groups) {
  // The three containers describe one grouping and must be replaced together, with the old entries
  // cleared first so that no item keeps a stale group. The groups {0, 2}, {1, 4}, {3} map items 0
  // to 4 to groups 0, 1, 0, 2, 1.
  c.itemGroups = groups;
  c.groupOfItem.clear();
  c.itemsOfGroup.clear();
  for (std::uint32_t g = 0; g < groups.size(); ++g) {
    c.itemsOfGroup[g] = groups[g];
    for (const std::uint32_t i : groups[g]) c.groupOfItem[i] = g;
  }
}

// weights[dimension][group] as the export hands them out, checking the
// order of the calls.
std::vector<std::vector<double>> groupWeights(const PackingDetector& detector, std::uint32_t candidate) {
  std::vector<std::vector<double>> weights;
  // A row opens when the dimension equals the number of rows so far. The two checks then require
  // dimensions in rising order without gaps and, inside each one, the groups 0, 1, 2 and so on,
  // each reported once even if it weighs 0.
  detector.forEachGroupWeight(candidate, [&weights](std::uint32_t g, std::uint32_t d, double w) {
    if (d == weights.size()) weights.emplace_back();
    EXPECT_EQ(d + 1, weights.size());
    EXPECT_EQ(g, weights.back().size());
    weights.back().push_back(w);
  });
  return weights;
}

// Five items of weights 1..5 in four bins of capacity 7 holding at most
// two items each.
std::unique_ptr<PackingDetection> limitedBins() {
  ModelWriter w;
  const Bins bins = writeBins(w, 5, 4);
  const Expr weights = w.constArray({1, 2, 3, 4, 5});
  for (const Expr s : bins.sets) {
    // Capacity and count limit are separate constraints on each bin: items 2 and 3 fill a bin
    // exactly with 3 + 4 = 7, while items 0, 1 and 2 weigh only 6 but break the limit of two
    // items.
    w.model.addConstraint(w.expr(op::kLeq, {w.load(s, weights), w.constant(7)}));
    w.model.addConstraint(w.expr(op::kLeq, {w.expr(op::kCount, {s}), w.constant(2)}));
  }
  w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
  return detectPacking(w.model);
}

TEST(PackingExportTest, GroupsWeighTheSumOfTheirItemsInEveryDimension) {
  auto d = limitedBins();
  ASSERT_EQ(d->candidates().size(), 1u);
  // A mutable reference into the detector's own candidate, so the edits below are what its export
  // functions see on the next call.
  PackingCandidate& c = d->detector->candidates().front();
  ASSERT_EQ(c.capacities.size(), 1u);
  // One count limit is recorded per bin, yet the four of them share a single dimension in the
  // export, which is why two dimensions are expected below and not five.
  ASSERT_EQ(c.maxCounts.size(), 4u);
  setGroups(c, {{0, 2}, {1, 4}, {3}});
  // Capacity, then count limits.
  EXPECT_EQ(d->detector->dimensionCount(0), 2u);
  // Items {0, 2} weigh 1 + 3 = 4, items {1, 4} weigh 2 + 5 = 7 and item 3 weighs 4. In the count
  // dimension a group weighs its number of items: 2, 2, 1.
  EXPECT_EQ(groupWeights(*d->detector, 0), (std::vector<std::vector<double>>{{4, 7, 4}, {2, 2, 1}}));

  // A conflict entry of item 4 with items 1 and 2 adds a dimension where
  // item 4 weighs 2 and its two partners 1.
  c.conflicts[4] = {1, 2};
  // Only item 4 has an entry, without the mirrored ones for items 1 and 2, so exactly one
  // dimension is added.
  EXPECT_EQ(d->detector->dimensionCount(0), 3u);
  // Group 0 holds partner 2 and weighs 1, group 1 holds partner 1 and item 4 itself and weighs 1 +
  // 2 = 3, and group 2 holds none of them.
  EXPECT_EQ(groupWeights(*d->detector, 0).back(), (std::vector<double>{1, 3, 0}));

  // Items left unconstrained weigh 1 in a dimension of their own, placed
  // before the conflicts; a shared colour under an all-different rule
  // comes last.
  c.unconstrainedItems.set(3);
  AllDifferentColors rule;
  rule.itemsOfColor[7] = {0, 3};
  // Colour 8 belongs to a single item, which can clash with nothing, so it gets no dimension. The
  // total is capacity, count, unconstrained, conflict and the two shared colours 7 and 9, that is
  // six.
  rule.itemsOfColor[8] = {1};
  rule.itemsOfColor[9] = {2, 4};
  c.allDifferentColors.push_back(rule);
  const auto weights = groupWeights(*d->detector, 0);
  ASSERT_EQ(weights.size(), 6u);
  EXPECT_EQ(weights[2], (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(weights[3], (std::vector<double>{1, 3, 0}));
  EXPECT_EQ(weights[4], (std::vector<double>{1, 0, 1}));  // colour 7: items 0 and 3
  EXPECT_EQ(weights[5], (std::vector<double>{1, 1, 0}));  // colour 9: items 2 and 4
}

TEST(PackingExportTest, ColoursOfTheItemsOfEveryGroup) {
  auto d = limitedBins();
  ASSERT_EQ(d->candidates().size(), 1u);
  PackingCandidate& c = d->detector->candidates().front();
  setGroups(c, {{0, 2}, {1, 4}, {3}});
  MaxColorsLimit limit;
  // Indexed by item, not by group: items 0 and 2 share colour 0, items 1 and 4 share colour 1, and
  // item 3 has colour 2.
  limit.colorOfItem = {0, 1, 0, 2, 1};
  limit.nbColors = 3;
  // The same limit twice, so the two rules can be told apart only by the rule index in the calls.
  c.maxColorsLimits = {limit, limit};
  std::vector<std::vector<std::uint32_t>> calls;
  d->detector->forEachItemColor(0, [&calls](std::uint32_t g, std::uint32_t r, std::uint32_t k, std::uint32_t x) {
    calls.push_back({g, r, k, x});
  });
  // Each row is group, rule, number of colours, colour. The rules form the outer loop, and a
  // colour is reported once per item, so a group with two items of one colour appears twice: five
  // items under two rules make ten calls.
  const std::vector<std::vector<std::uint32_t>> expected = {{0, 0, 3, 0}, {0, 0, 3, 0}, {1, 0, 3, 1}, {1, 0, 3, 1},
                                                            {2, 0, 3, 2}, {0, 1, 3, 0}, {0, 1, 3, 0}, {1, 1, 3, 1},
                                                            {1, 1, 3, 1}, {2, 1, 3, 2}};
  EXPECT_EQ(calls, expected);
}

TEST(PackingExportTest, BinTypesPriceGroupsAsTheirItems) {
  auto d = limitedBins();
  ASSERT_EQ(d->candidates().size(), 1u);
  PackingCandidate& c = d->detector->candidates().front();
  setGroups(c, {{0, 2}, {1, 4}, {3}});
  // The weight array also serves as a cost array here, which gives item i the cost i + 1 without
  // writing another expression into the model.
  const PNode costs = c.capacities.front().weights;  // 1, 2, 3, 4, 5
  const std::vector<PNode> bins(c.bins.begin(), c.bins.end());
  struct Case {
    const char* name;
    PackingBinType type;
    bool noCostTerms;
    PackingModel::BinType expected;
  };
  PackingBinType plain;
  plain.capacities = {7, 2};
  plain.openingCost = 5;
  PackingBinType allocated = plain;
  allocated.allocationCosts = costs;
  allocated.allocationWeight = 2;
  PackingBinType factored = allocated;
  // With factors, each item contributes cost times factor before the group is summed: 1·1 + 3·3 =
  // 10, 2·2 + 5·5 = 29 and 4·4 = 16. Multiplying the group sums instead would give 16 and 49 for
  // the first two.
  factored.allocationFactors = costs;
  PackingBinType perItem = plain;
  perItem.itemCost = 3;
  perItem.forbiddenGroups = {1};
  perItem.wasteCosts = {0.5};
  auto expected = [&](std::vector<double> base, double factor, double offset, double opening) {
    PackingModel::BinType t;
    t.capacities = {7, 2};
    t.allocationCostBase = std::move(base);
    t.allocationCostFactor = factor;
    t.allocationCostOffset = offset;
    t.openingCost = opening;
    return t;
  };
  // The cost per item goes into the base, 3 for each item of the group, and the factor is then 1.
  // Forbidden groups come out as forbidden items, because a group of the candidate is one item of
  // the packing model.
  PackingModel::BinType perItemExpected = expected({6, 6, 3}, 1, 0, 5);
  perItemExpected.forbiddenItems = {1};
  perItemExpected.wasteCosts = {0.5};
  const std::vector<Case> cases = {
      {"no allocation term", plain, false, expected({0, 0, 0}, 0, 0, 5)},
      {"the number of used bins as cost", plain, true, expected({0, 0, 0}, 0, 0, 1)},
      {"one allocation array", allocated, false, expected({4, 7, 4}, 2, 0, 5)},
      {"an allocation array and its factors", factored, false, expected({10, 29, 16}, 2, 0, 5)},
      // Each of the two items of a group pays the cost per item.
      {"a cost per item", perItem, false, perItemExpected},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Set anew in every case since all of them share one candidate. When it is true the opening
    // cost of 5 is replaced by 1, so that the cost is the number of used bins.
    c.noCostTerms = k.noCostTerms;
    // Bins 0 and 2 are not neighbours, so the ids must be taken from this list and cannot be
    // counted up from the first bin.
    c.binTypes = {{k.type, {bins[0], bins[2]}}};
    PackingModel::BinType out;
    d->detector->fillBinType(0, 0, out);
    EXPECT_EQ(out.capacities, k.expected.capacities);
    EXPECT_EQ(out.forbiddenItems, k.expected.forbiddenItems);
    EXPECT_EQ(out.allocationCostBase, k.expected.allocationCostBase);
    EXPECT_EQ(out.allocationCostFactor, k.expected.allocationCostFactor);
    EXPECT_EQ(out.allocationCostOffset, k.expected.allocationCostOffset);
    EXPECT_EQ(out.openingCost, k.expected.openingCost);
    EXPECT_EQ(out.wasteCosts, k.expected.wasteCosts);
    EXPECT_EQ(out.nbBins, 2u);
    EXPECT_EQ(out.binIds, (std::vector<std::uint32_t>{bins[0].modelIndex(), bins[2].modelIndex()}));
  }
}

TEST(PackingExportTest, PrecedencesBetweenGroups) {
  auto d = limitedBins();
  ASSERT_EQ(d->candidates().size(), 1u);
  PackingCandidate& c = d->detector->candidates().front();
  setGroups(c, {{0, 2}, {1, 4}, {3}});
  c.precedences = {{2, 0}, {4, 3}, {1, 2}, {4, 3}};
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // Item pairs are translated in order: (2, 0) lies inside group 0 and is dropped, (4, 3) becomes
  // (1, 2), (1, 2) becomes (1, 0), and the repeated (4, 3) stays as a second (1, 2).
  EXPECT_EQ(d->detector->groupPrecedences(0), (Pairs{{1, 2}, {1, 0}, {1, 2}}));
  // Item 9 is in no group, so its lookup must throw rather than yield some default group.
  c.precedences.emplace_back(9, 0);
  try {
    d->detector->groupPrecedences(0);
    ADD_FAILURE() << "an item without a group was accepted";
  } catch (const std::out_of_range& e) {
    // The message is compared in full, so a lookup that throws the same type with another text
    // fails as well.
    EXPECT_EQ(std::string(e.what()), "invalid unordered_map<K, T> key");
  }
}

// One row of the hand-off table: `write` fills an empty model, and `check` receives the resulting
// packing model together with the entry that carries it and its objective nodes.
struct HandOffCase {
  const char* name;
  std::function<void(ModelWriter&)> write;
  std::function<void(const PackingModel&, const DetectedModel&)> check;
};

TEST(PackingExportTest, HandOffTable) {
  const std::vector<HandOffCase> cases = {
      {"bin packing",
       [](ModelWriter& w) { writeBinPacking(w, {4, 3, 3, 2}, 3, 6); },
       [](const PackingModel& m, const DetectedModel& entry) {
         EXPECT_EQ(m.nbItems, 4u);
         EXPECT_EQ(m.nbBins, 3u);
         EXPECT_EQ(m.itemsOptional, 0u);
         EXPECT_TRUE(m.fewerBinsFirst);
         EXPECT_TRUE(m.countsBins);
         ASSERT_EQ(m.capacityConstraints.size(), 1u);
         EXPECT_EQ(m.capacityConstraints[0].weights, (std::vector<double>{4, 3, 3, 2}));
         EXPECT_EQ(m.capacityConstraints[0].totalWeight, 12.0);
         EXPECT_EQ(m.capacityConstraints[0].capacity, 6.0);
         ASSERT_EQ(m.binTypes.size(), 1u);
         EXPECT_EQ(m.binTypes[0].nbBins, 3u);
         EXPECT_EQ(m.binTypes[0].openingCost, 1.0);
         // A total weight of 12 over a capacity of 6 needs at least two bins.
         EXPECT_EQ(m.minNbBins, 2u);
         EXPECT_EQ(m.binTypeOfBin.size(), 3u);
         EXPECT_EQ(m.packingMaxSize, 10000u);
         EXPECT_EQ(m.cmaMaxSize, 120000u);
         EXPECT_TRUE(entry.usedCountNode.has_value());
         EXPECT_FALSE(entry.costNode.has_value());
         EXPECT_FALSE(entry.latenessNode.has_value());
       }},
      {"optional items",
       [](ModelWriter& w) {
         // Disjoint sets need not cover all items, which is what makes the items optional in the
         // exported model.
         const Bins bins = writeBins(w, 4, 3, Tie::Disjoint);
         const Expr weights = w.constArray({4, 3, 3, 2});
         for (const Expr s : bins.sets) w.model.addConstraint(w.expr(op::kLeq, {w.load(s, weights), w.constant(6)}));
         // The objective counts packed items, not used bins, so it is bound as the cost node and
         // the used-count node stays empty.
         const Expr packed = w.model.createExpression(op::kSum);
         for (const Expr s : bins.sets) w.model.addOperand(packed, w.expr(op::kCount, {s}));
         w.model.addObjective(packed, ObjectiveDirection::Maximize);
       },
       [](const PackingModel& m, const DetectedModel& entry) {
         EXPECT_EQ(m.itemsOptional, 1u);
         // With optional items all bins may stay empty, so no positive lower bound holds.
         EXPECT_EQ(m.minNbBins, 0u);
         EXPECT_FALSE(m.countsBins);
         EXPECT_FALSE(entry.usedCountNode.has_value());
         EXPECT_TRUE(entry.costNode.has_value());
       }},
      {"no capacity",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 4, 3);
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](const PackingModel& m, const DetectedModel&) {
         // Every item unconstrained: one dimension that one bin holds.
         ASSERT_EQ(m.capacityConstraints.size(), 1u);
         EXPECT_EQ(m.capacityConstraints[0].weights, (std::vector<double>{1, 1, 1, 1}));
         EXPECT_EQ(m.capacityConstraints[0].capacity, 4.0);
         // The four unit weights fit exactly into the capacity of 4, but the items must all be
         // packed, so one bin is still needed.
         EXPECT_EQ(m.minNbBins, 1u);
       }},
  };
  for (const HandOffCase& k : cases) {
    SCOPED_TRACE(k.name);
    ModelWriter w;
    k.write(w);
    auto d = detectPacking(w.model);
    SCOPED_TRACE(d->graphText());
    ASSERT_EQ(d->candidates().size(), 1u);
    std::vector<PNode> boundNodes;
    std::vector<DetectedModel> models;
    handOffPackingCandidates(*d->detector, boundNodes, models);
    ASSERT_EQ(models.size(), 1u);
    // The cast on the next line is unchecked, so the kind has to be asserted first.
    ASSERT_EQ(models[0].model->kind(), 1);
    k.check(static_cast<const PackingModel&>(*models[0].model), models[0]);
  }
}

TEST(PackingExportTest, TheEnvironmentAppendsThePackingModel) {
  using routing_environment_support::ClosedRouting;
  ClosedRouting closed([](BModel& m) { writeBinPacking(m, {4, 3, 3, 2}, 3, 6); });
  // Detection results are read from the environment only after this call.
  closed.preprocess();
  ASSERT_EQ(closed.environment->detectionStatus(), VrpEnvironment::kStructureFound);
  ASSERT_EQ(closed.environment->models().size(), 1u);
  const DetectedModel& entry = closed.environment->models().front();
  ASSERT_EQ(entry.model->kind(), 1);
  // Through the general interface the items are counted as customers and the bins as trucks; the
  // minimum of 2 is the same bin bound as in the hand-off table.
  EXPECT_EQ(entry.model->nbCustomers(), 4u);
  EXPECT_EQ(entry.model->nbTrucks(), 3u);
  EXPECT_EQ(entry.model->minNbTrucks(), 2);
  ASSERT_TRUE(entry.usedCountNode.has_value());
  EXPECT_NE(closed.environment->boundGraph(), nullptr);
  EXPECT_TRUE(closed.environment->isApplicable());
  EXPECT_EQ(closed.createTasks().size(), 1u);
}

// The fewest bins of capacity `capacity` holding items of `sizes`, with
// one packing that reaches it (bins of item indices).
std::vector<std::vector<std::uint32_t>> fewestBins(const std::vector<std::int64_t>& sizes, std::int64_t capacity) {
  std::vector<std::vector<std::uint32_t>> best, bins;
  std::vector<std::int64_t> loads;
  // One more than the worst case of a bin per item, so the first complete packing is always
  // accepted.
  std::size_t bestCount = sizes.size() + 1;
  const std::function<void(std::uint32_t)> place = [&](std::uint32_t i) {
    // Cuts every branch that can no longer beat the best count. As it comes before the test for a
    // complete packing, only a strictly better one replaces `best`.
    if (bins.size() >= bestCount) return;
    if (i == sizes.size()) {
      bestCount = bins.size();
      best = bins;
      return;
    }
    // Each item tries the bins already open and then one new bin at the end. Bins are thus ordered
    // by their first item, and the same packing is not visited again with its bins permuted.
    for (std::size_t b = 0; b < bins.size(); ++b) {
      if (loads[b] + sizes[i] > capacity) continue;
      bins[b].push_back(i);
      loads[b] += sizes[i];
      place(i + 1);
      // Undoes the placement so that the next bin is tried from the same state; the bin is indexed
      // again because the recursion may have reallocated the vectors.
      loads[b] -= sizes[i];
      bins[b].pop_back();
    }
    // A new bin is opened without a capacity check, so no single size may exceed the capacity.
    bins.push_back({i});
    loads.push_back(sizes[i]);
    place(i + 1);
    bins.pop_back();
    loads.pop_back();
  };
  place(0);
  return best;
}

// On random bin packings written through the model, the packing model the
// environment builds holds the instance's weights, capacity and bins; its
// bin-count bound never exceeds the brute-force optimum, and it accepts an
// optimal packing and refuses one bin holding everything.
TEST(PackingExportTest, RandomBinPackingsAgainstBruteForce) {
  // The fixed seed makes the rounds repeatable, and the trace below prints the instance of a
  // failing one.
  std::mt19937 rng(20270101);
  for (int round = 0; round < 30; ++round) {
    std::uniform_int_distribution<int> nbItems(3, 8), size(1, 9), slack(0, 6);
    std::vector<std::int64_t> sizes(static_cast<std::size_t>(nbItems(rng)));
    std::int64_t largest = 0, total = 0;
    for (std::int64_t& x : sizes) {
      x = size(rng);
      largest = std::max(largest, x);
      total += x;
    }
    // Keeps the capacity between the largest size and one less than the total, so every item fits
    // alone but all together never do. With at least three positive sizes the total minus one is
    // never below the largest. Sizes 2, 3, 4 and slack 6 give min(10, 8) = 8.
    const std::int64_t capacity = std::min(largest + slack(rng), total - 1);
    std::string text = "capacity " + std::to_string(capacity) + ", sizes";
    for (const std::int64_t x : sizes) text += " " + std::to_string(x);
    SCOPED_TRACE(text);
    // One bin per item, so a packing always exists.
    const int nbBins = static_cast<int>(sizes.size());
    routing_environment_support::ClosedRouting closed(
        [&](BModel& m) { writeBinPacking(m, sizes, nbBins, capacity); });
    closed.preprocess();
    ASSERT_EQ(closed.environment->models().size(), 1u);
    ASSERT_EQ(closed.environment->models().front().model->kind(), 1);
    const auto& m = static_cast<const PackingModel&>(*closed.environment->models().front().model);
    ASSERT_EQ(m.nbItems, sizes.size());
    EXPECT_EQ(m.nbBins, sizes.size());
    ASSERT_EQ(m.capacityConstraints.size(), 1u);
    EXPECT_EQ(m.capacityConstraints[0].capacity, static_cast<double>(capacity));
    // Comparing index by index also shows that items keep their numbers, which the routes below
    // depend on when they use indices from `sizes`.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(m.capacityConstraints[0].weights[i], static_cast<double>(sizes[i]));
    }
    EXPECT_TRUE(m.fewerBinsFirst);
    EXPECT_TRUE(m.countsBins);

    const auto optimal = fewestBins(sizes, capacity);
    EXPECT_LE(m.minNbBins, optimal.size());
    VrpSolution packing;
    packing.nbTruckTypes = static_cast<std::uint32_t>(m.binTypes.size());
    // The routes are grouped by bin type and there is one list per type. With a single type,
    // asserted below, all bins of the optimal packing go under index 0.
    packing.routes.assign(m.binTypes.size(), {});
    packing.valid = true;
    ASSERT_EQ(m.binTypes.size(), 1u);
    packing.routes[0] = optimal;
    EXPECT_TRUE(m.isFeasible(packing));
    EXPECT_EQ(PackingModel::countNonEmptyBins(packing), optimal.size());
    VrpSolution crammed = packing;
    // One bin holding every item: its load is the total, which exceeds the capacity by at least 1.
    crammed.routes[0] = {{}};
    for (std::uint32_t i = 0; i < sizes.size(); ++i) crammed.routes[0][0].push_back(i);
    EXPECT_FALSE(m.isFeasible(crammed));
  }
}

}  // namespace packing_export_test
}  // namespace vorlan
