// The packing detector on models written as users write them: which
// structures become candidates, what each pass records into them, and the
// near misses that give nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "routing/detect/PackingModels.h"

namespace vorlan {
namespace packing_detector_test {

using namespace packing_models;

// Each case is a pair run around one detection: write fills a fresh ModelWriter, then check reads
// the result. The ASSERT macros used inside check return from that lambda only, so a failed case
// does not stop the ones after it.
struct DetectionCase {
  const char* name;
  std::function<void(ModelWriter&)> write;
  std::function<void(PackingDetection&)> check;
};

// Every bin of the first candidate.
std::vector<PNode> binsOf(const PackingCandidate& c) { return {c.bins.begin(), c.bins.end()}; }

// The capacity values of dimension `j`, in bin order.
std::vector<double> capacityValues(const PackingCandidate& c, std::size_t j) {
  // The values follow the order of c.bins, which need not be the order the model wrote its sets
  // in, so cases with unequal capacities sort before comparing. The index j must be below
  // c.capacities.size(), and callers assert that size first.
  std::vector<double> values;
  for (const PNode bin : c.bins) {
    const PackingCapacity::BinLimit* limit = c.capacities[j].bins.find(bin);
    // A bin without a limit in this dimension gives -1, which cannot be mistaken for one of the
    // positive capacities used in these models.
    values.push_back(limit == nullptr ? -1.0 : limit->capacity.value());
  }
  return values;
}

// Indices are collected in rising order, so the result can be compared with a literal list without
// sorting.
std::vector<std::uint32_t> unconstrained(const PackingCandidate& c) {
  std::vector<std::uint32_t> items;
  for (std::uint32_t i = 0; i < c.nbItems; ++i) {
    if (c.unconstrainedItems.test(i)) items.push_back(i);
  }
  return items;
}

// The only cost-term group of the candidate.
const PackingCostTerms& onlyGroup(const PackingCandidate& c) {
  // EXPECT rather than ASSERT, because a function that returns a value cannot use the ASSERT
  // macros. The line after it needs at least one group to be present.
  EXPECT_EQ(c.costTerms.size(), 1u);
  return c.costTerms.front().second;
}

const std::vector<DetectionCase>& detectionCases() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for the whole loop over it.
  static const std::vector<DetectionCase> cases = {
      {"partition bin packing",
       [](ModelWriter& w) { writeBinPacking(w, {4, 3, 3, 2}, 3, 6); },
       [](PackingDetection& d) {
         // The size is asserted, not merely expected, because front() on an empty list is
         // undefined and the lambda has to stop before it.
         ASSERT_EQ(d.candidates().size(), 1u);
         const PackingCandidate& c = d.candidates().front();
         EXPECT_EQ(c.nbItems, 4u);
         EXPECT_EQ(c.optionalItems, 0u);
         EXPECT_EQ(c.bins.size(), 3u);
         EXPECT_EQ(c.family.type(), kind::kCollectionFamily);
         ASSERT_EQ(c.capacities.size(), 1u);
         // The total is taken over all items: 4 + 3 + 3 + 2 = 12. It exceeds the capacity of 6, so
         // the constraint can bind and the dimension is kept.
         EXPECT_DOUBLE_EQ(c.capacities[0].totalWeight, 12.0);
         EXPECT_EQ(capacityValues(c, 0), (std::vector<double>{6, 6, 6}));
         // Every item has a positive weight in a capacity that can bind, so none is free to go
         // anywhere.
         EXPECT_TRUE(unconstrained(c).empty());
         EXPECT_TRUE(c.maxCounts.empty());
         ASSERT_FALSE(c.usedBins.isEmpty());
         EXPECT_TRUE(c.minimizesUsedBins);
         EXPECT_EQ(c.binExpressions.size(), 3u);
       }},
      {"disjoint sets over the items",
       [](ModelWriter& w) {
         // Disjoint sets may leave items out, which gives this objective something to decide.
         // Under a partition the two counts would always add up to 5 and maximizing them would be
         // pointless.
         const Bins bins = writeBins(w, 5, 2, Tie::Disjoint);
         const Expr weights = w.constArray({1, 2, 3, 4, 5});
         for (const Expr s : bins.sets) w.model.addConstraint(w.expr(op::kLeq, {w.load(s, weights), w.constant(7)}));
         w.model.addObjective(w.expr(op::kSum, {w.expr(op::kCount, {bins.sets[0]}), w.expr(op::kCount, {bins.sets[1]})}),
                              ObjectiveDirection::Maximize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         const PackingCandidate& c = d.candidates().front();
         // Five items may each stay outside both sets, yet the expected value is 1, so this field
         // does not count items. The partition in the first case gives 0.
         EXPECT_EQ(c.optionalItems, 1u);
         EXPECT_EQ(c.nbItems, 5u);
         ASSERT_EQ(c.capacities.size(), 1u);
         EXPECT_DOUBLE_EQ(c.capacities[0].totalWeight, 15.0);
         // The objective adds up the sizes of the sets, not whether they are used, so it is
         // recorded as one count term per set and leaves usedBins empty.
         EXPECT_TRUE(c.usedBins.isEmpty());
         const PackingCostTerms& terms = onlyGroup(c);
         EXPECT_EQ(terms.countTerms.size(), 2u);
       }},
      {"no tie between the sets",
       [](ModelWriter& w) {
         // Nothing stops an item from being in several of these sets, so there is no packing
         // structure even though the objective counts used bins.
         const Bins bins = writeBins(w, 4, 3, Tie::None);
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) { EXPECT_TRUE(d.candidates().empty()); }},
      {"a partition of one set",
       [](ModelWriter& w) {
         // With a single set the partition forces every item into it, so there is no choice left
         // to pack and no candidate is expected.
         const Bins bins = writeBins(w, 4, 1);
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) { EXPECT_TRUE(d.candidates().empty()); }},
      {"two partitions over two families",
       [](ModelWriter& w) {
         // The larger structure is written first and is expected last, so the order of the
         // candidates comes from their size and not from the order in the model.
         const Bins a = writeBins(w, 6, 2);
         const Bins b = writeBins(w, 3, 2);
         w.model.addObjective(w.expr(op::kSum, {usedBinCount(w, a), usedBinCount(w, b)}), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         // Same objective: the smaller structure first.
         ASSERT_EQ(d.candidates().size(), 2u);
         EXPECT_EQ(d.candidates()[0].nbItems, 3u);
         EXPECT_EQ(d.candidates()[1].nbItems, 6u);
       }},
      {"a capacity that can never bind",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 3, 2);
         // The weights add up to 3 + 3 + 4 = 10, exactly the capacity: a bin that holds everything
         // still fits. This is the boundary case, since a capacity of 9 could bind.
         const Expr weights = w.constArray({3, 3, 4});
         for (const Expr s : bins.sets) w.model.addConstraint(w.expr(op::kLeq, {w.load(s, weights), w.constant(10)}));
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         const PackingCandidate& c = d.candidates().front();
         EXPECT_TRUE(c.capacities.empty());
       }},
      {"zero weights leave their items unconstrained",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 4, 3);
         // The total of 9 is above the capacity of 6, so the dimension is kept. Items 0 and 1 add
         // nothing to any load, hence they are the ones reported as unconstrained.
         const Expr weights = w.constArray({0, 0, 5, 4});
         for (const Expr s : bins.sets) w.model.addConstraint(w.expr(op::kLeq, {w.load(s, weights), w.constant(6)}));
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         const PackingCandidate& c = d.candidates().front();
         ASSERT_EQ(c.capacities.size(), 1u);
         EXPECT_EQ(unconstrained(c), (std::vector<std::uint32_t>{0, 1}));
       }},
      {"the smaller of two capacities on one bin and one array",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 4, 2);
         const Expr weights = w.constArray({3, 4, 5, 6});
         // The first set gets two limits over the same array, 12 and 9, and only 9 matters. All
         // three limits are below the total of 18, so none is dropped for being too loose.
         w.model.addConstraint(w.expr(op::kLeq, {w.load(bins.sets[0], weights), w.constant(12)}));
         w.model.addConstraint(w.expr(op::kLeq, {w.load(bins.sets[0], weights), w.constant(9)}));
         w.model.addConstraint(w.expr(op::kLeq, {w.load(bins.sets[1], weights), w.constant(11)}));
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         const PackingCandidate& c = d.candidates().front();
         // The limits share one weight array and therefore one dimension; a second dimension here
         // would mean that the duplicate limit had not been merged.
         ASSERT_EQ(c.capacities.size(), 1u);
         std::vector<double> values = capacityValues(c, 0);
         std::sort(values.begin(), values.end());
         EXPECT_EQ(values, (std::vector<double>{9, 11}));
       }},
      {"two weight arrays give two dimensions",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 3, 2);
         const Expr weights = w.constArray({3, 4, 5});
         const Expr volumes = w.constArray({2, 2, 1});
         for (const Expr s : bins.sets) {
           // Both limits can bind: the weights total 12 against 8, and the volumes total 5 against
           // 3.
           w.model.addConstraint(w.expr(op::kLeq, {w.load(s, weights), w.constant(8)}));
           w.model.addConstraint(w.expr(op::kLeq, {w.load(s, volumes), w.constant(3)}));
         }
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         const PackingCandidate& c = d.candidates().front();
         ASSERT_EQ(c.capacities.size(), 2u);
         // Adding the two totals, 12 + 5 = 17, checks both dimensions without relying on which of
         // them comes first.
         EXPECT_DOUBLE_EQ(c.capacities[0].totalWeight + c.capacities[1].totalWeight, 17.0);
       }},
      {"a capacity over a non-item expression",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 4, 2);
         // sum(bin, i => 2 * i): no weight array.
         for (const Expr s : bins.sets) {
           // Each lambda gets an argument of its own. The load it builds is twice the item index,
           // so all four items together weigh 0 + 2 + 4 + 6 = 12, above the limit of 5: the
           // capacity is left out for its form, not because it is loose.
           const Expr v = w.model.createExpression(op::kArgument);
           const Expr load = w.expr(op::kSum, {s, w.expr(op::kLambdaFunction, {v, w.expr(op::kProd, {w.constant(2), v})})});
           w.model.addConstraint(w.expr(op::kLeq, {load, w.constant(5)}));
         }
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         EXPECT_TRUE(d.candidates().front().capacities.empty());
         // With no capacity and no count limit recorded, nothing restricts an item, so all four
         // remain unconstrained.
         EXPECT_EQ(unconstrained(d.candidates().front()).size(), 4u);
       }},
      {"a negative weight",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 3, 2);
         // The total of 8 is above the limit of 5, so only the sign of the second weight can keep
         // this from becoming a capacity. One negative entry rejects the whole array, while the
         // candidate itself stays.
         const Expr weights = w.constArray({4, -1, 5});
         for (const Expr s : bins.sets) w.model.addConstraint(w.expr(op::kLeq, {w.load(s, weights), w.constant(5)}));
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         EXPECT_TRUE(d.candidates().front().capacities.empty());
       }},
      {"a weight array shorter than the items",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 4, 2);
         // Three weights for four items: item 3 has no entry. The three known weights already
         // total 14 against 6, so looseness is not what removes the capacity.
         const Expr weights = w.constArray({4, 5, 5});
         for (const Expr s : bins.sets) w.model.addConstraint(w.expr(op::kLeq, {w.load(s, weights), w.constant(6)}));
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         EXPECT_TRUE(d.candidates().front().capacities.empty());
       }},
      {"a lower bound on the load is no capacity",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 3, 2);
         const Expr weights = w.constArray({4, 5, 6});
         // The constant stands on the left, so the constraint reads 2 <= load. The operator is the
         // same as for a capacity and only the order of the operands tells the two apart.
         for (const Expr s : bins.sets) w.model.addConstraint(w.expr(op::kLeq, {w.constant(2), w.load(s, weights)}));
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         EXPECT_TRUE(d.candidates().front().capacities.empty());
       }},
      {"cardinality bounds below the number of items",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 5, 3);
         w.model.addConstraint(w.expr(op::kLeq, {w.expr(op::kCount, {bins.sets[0]}), w.constant(3)}));
         w.model.addConstraint(w.expr(op::kLeq, {w.expr(op::kCount, {bins.sets[1]}), w.constant(2)}));
         // A limit of 7 on five items can never bind, so this set gets no entry in maxCounts and
         // only the limits 3 and 2 are expected.
         w.model.addConstraint(w.expr(op::kLeq, {w.expr(op::kCount, {bins.sets[2]}), w.constant(7)}));
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         const PackingCandidate& c = d.candidates().front();
         EXPECT_EQ(c.maxCounts.size(), 2u);
         std::vector<std::int32_t> limits;
         for (const auto& [bin, u] : c.maxCounts) limits.push_back(u);
         std::sort(limits.begin(), limits.end());
         EXPECT_EQ(limits, (std::vector<std::int32_t>{2, 3}));
         // A limit on the number of items concerns every item whatever its weight, so none is left
         // unconstrained.
         EXPECT_TRUE(unconstrained(c).empty());
       }},
      {"the used bins as second objective",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 4, 3);
         // Objectives are ranked in the order they are added, so the load of one bin comes before
         // the number of used bins, and minimizesUsedBins is expected to be false although the
         // count itself is found.
         w.model.addObjective(w.load(bins.sets[0], w.constArray({5, 6, 7, 8})), ObjectiveDirection::Minimize);
         w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         const PackingCandidate& c = d.candidates().front();
         EXPECT_FALSE(c.usedBins.isEmpty());
         EXPECT_FALSE(c.minimizesUsedBins);
         // The first objective, the load of one bin, was wrapped into a sum
         // and priced as an allocation cost of that bin.
         const PNode first(&d.dag(), d.dag().objectives().front());
         EXPECT_EQ(first.type(), kind::kScalarSum);
         ASSERT_EQ(first.operandCount(), 1u);
         EXPECT_EQ(first.operand(0).type(), kind::kFunSum);
         // The group is looked up by the wrapped objective node; this assertion has to come before
         // the lookup below, whose result is dereferenced.
         ASSERT_TRUE(c.costTerms.contains(first));
         const PackingCostTerms& terms = *c.costTerms.find(first);
         ASSERT_EQ(terms.allocationTerms.size(), 1u);
         EXPECT_EQ(terms.allocationTerms.front().second.term, first.operand(0));
         EXPECT_EQ(c.objectivePosition, 0u);
       }},
      {"used bins counted in mixed forms",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 4, 3);
         // The sum is created empty and filled one operand at a time. A count is a whole number
         // and never negative, so count >= 1, count != 0 and count > 0 all say that the bin is
         // used, and the three forms together must be read as one count of used bins.
         const Expr used = w.model.createExpression(op::kSum);
         w.model.addOperand(used, w.expr(op::kGeq, {w.expr(op::kCount, {bins.sets[0]}), w.constant(1)}));
         w.model.addOperand(used, w.expr(op::kNeq, {w.expr(op::kCount, {bins.sets[1]}), w.constant(0)}));
         w.model.addOperand(used, w.expr(op::kGt, {w.expr(op::kCount, {bins.sets[2]}), w.constant(0)}));
         w.model.addObjective(used, ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         EXPECT_FALSE(d.candidates().front().usedBins.isEmpty());
         EXPECT_TRUE(d.candidates().front().minimizesUsedBins);
       }},
      {"used bins of only some bins",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 4, 4);
         const Expr used = w.model.createExpression(op::kSum);
         // Only two of the four sets enter the sum. It is then not the number of used bins, so
         // usedBins must stay empty, while the candidate is still kept.
         for (int b = 0; b < 2; ++b) {
           w.model.addOperand(used, w.expr(op::kGt, {w.expr(op::kCount, {bins.sets[b]}), w.constant(0)}));
         }
         w.model.addObjective(used, ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         EXPECT_TRUE(d.candidates().front().usedBins.isEmpty());
       }},
      {"opening costs",
       [](ModelWriter& w) {
         const Bins bins = writeBins(w, 4, 2);
         const Expr weights = w.constArray({3, 4, 5, 6});
         // The weights total 18, so the limit of 10 can bind on both bins.
         for (const Expr s : bins.sets) w.model.addConstraint(w.expr(op::kLeq, {w.load(s, weights), w.constant(10)}));
         w.model.addObjective(
             w.expr(op::kSum, {w.expr(op::kProd, {w.constant(10), w.expr(op::kGt, {w.expr(op::kCount, {bins.sets[0]}), w.constant(0)})}),
                               w.expr(op::kProd, {w.constant(12), w.expr(op::kGt, {w.expr(op::kCount, {bins.sets[1]}), w.constant(0)})})}),
             ObjectiveDirection::Minimize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         const PackingCandidate& c = d.candidates().front();
         const PackingCostTerms& terms = onlyGroup(c);
         // Opening a bin costs 10 for one and 12 for the other, so the objective is a weighted sum
         // with one term per bin and not a plain count.
         ASSERT_EQ(terms.openingTerms.size(), 2u);
         std::vector<double> weights;
         for (const auto& [bin, term] : terms.openingTerms) {
           EXPECT_TRUE(c.bins.contains(bin));
           // The key of the entry and the bin stored inside the term have to name the same set.
           EXPECT_EQ(term.bin, bin);
           weights.push_back(term.coefficient);
         }
         // Their weights in the minimized objective.
         std::sort(weights.begin(), weights.end());
         EXPECT_EQ(weights, (std::vector<double>{10, 12}));
       }},
      {"count costs",
       [](ModelWriter& w) {
         // The sets are disjoint and not a partition for a reason: in a partition the counts would
         // add up to 4 and the objective would be 3 * 4 = 12 for every solution.
         const Bins bins = writeBins(w, 4, 2, Tie::Disjoint);
         w.model.addObjective(w.expr(op::kSum, {w.expr(op::kProd, {w.constant(3), w.expr(op::kCount, {bins.sets[0]})}),
                                                w.expr(op::kProd, {w.constant(3), w.expr(op::kCount, {bins.sets[1]})})}),
                              ObjectiveDirection::Maximize);
       },
       [](PackingDetection& d) {
         ASSERT_EQ(d.candidates().size(), 1u);
         const PackingCostTerms& terms = onlyGroup(d.candidates().front());
         ASSERT_EQ(terms.countTerms.size(), 2u);
         // Maximized: the terms weigh -3 in the node to minimize.
         for (const auto& [bin, term] : terms.countTerms) EXPECT_EQ(term.coefficient, -3.0);
       }},
  };
  return cases;
}

// Bins of capacity `capacity` over items of weights 1, 2, 2, 3, 4 with a
// cost per bin written by `cost`, minimized.
struct CostCase {
  const char* name;
  // The items weigh 1 + 2 + 2 + 3 + 4 = 12 in total, so a capacity must stay below 12 to be
  // recorded. The cases use 8, 6 and 5, and the test relies on finding exactly one capacity.
  std::int64_t capacity;
  // Called once per bin. It receives the very load expression that the capacity constraint uses,
  // so a cost can be written on the constrained load itself.
  std::function<Expr(ModelWriter&, Expr bin, Expr load)> cost;
  // Runs only for a case whose candidate is kept; the others leave it empty.
  std::function<void(const PackingCandidate&)> check;
  // Without a cost term and without a used-bins count the candidate has
  // nothing to optimize and is dropped.
  bool kept = true;
};

const std::vector<CostCase>& costCases() {
  static const std::vector<CostCase> cases = {
      {"allocation costs of one array", 8,
       [](ModelWriter& w, Expr bin, Expr) { return w.load(bin, w.constArray({7, 1, 4, 2, 9})); },
       [](const PackingCandidate& c) {
         const PackingCostTerms& terms = onlyGroup(c);
         // One term for each of the three bins, all reading the same price array.
         ASSERT_EQ(terms.allocationTerms.size(), 3u);
         for (const auto& [bin, term] : terms.allocationTerms) {
           EXPECT_FALSE(term.firstArray.isEmpty());
           // A cost with one array fills only the first slot; the second is taken only when the
           // lambda multiplies two array reads.
           EXPECT_TRUE(term.secondArray.isEmpty());
           EXPECT_EQ(term.firstArray.nbValues(), 5u);
           EXPECT_EQ(term.coefficient, 1.0);
         }
       }},
      {"allocation costs shorter than the items", 8,
       [](ModelWriter& w, Expr bin, Expr) { return w.load(bin, w.constArray({7, 1, 4, 2})); },
       [](const PackingCandidate&) {}, false},
      {"allocation costs of two arrays", 8,
       [](ModelWriter& w, Expr bin, Expr) {
         const Expr price = w.constArray({7, 1, 4, 2, 9});
         const Expr quantity = w.constArray({1, 2, 1, 2, 1});
         const Expr v = w.model.createExpression(op::kArgument);
         // Both reads use the same argument v, so each item costs its price times its quantity:
         // item 1 costs 1 * 2 = 2.
         const Expr body = w.expr(op::kProd, {w.expr(op::kAt, {price, v}), w.expr(op::kAt, {quantity, v})});
         return w.expr(op::kSum, {bin, w.expr(op::kLambdaFunction, {v, body})});
       },
       [](const PackingCandidate& c) {
         const PackingCostTerms& terms = onlyGroup(c);
         ASSERT_EQ(terms.allocationTerms.size(), 3u);
         for (const auto& [bin, term] : terms.allocationTerms) EXPECT_FALSE(term.secondArray.isEmpty());
       }},
      {"allocation costs of two arrays with a factor", 8,
       [](ModelWriter& w, Expr bin, Expr) {
         const Expr price = w.constArray({7, 1, 4, 2, 9});
         const Expr quantity = w.constArray({1, 2, 1, 2, 1});
         const Expr v = w.model.createExpression(op::kArgument);
         // The constant makes this a product of three factors, which is not accepted as an
         // allocation cost. No cost term remains and the candidate is dropped.
         const Expr body =
             w.expr(op::kProd, {w.constant(2), w.expr(op::kAt, {price, v}), w.expr(op::kAt, {quantity, v})});
         return w.expr(op::kSum, {bin, w.expr(op::kLambdaFunction, {v, body})});
       },
       [](const PackingCandidate&) {}, false},
      {"waste of a used bin", 8,
       [](ModelWriter& w, Expr bin, Expr load) {
         const Expr used = w.expr(op::kGt, {w.expr(op::kCount, {bin}), w.constant(0)});
         // The constant 8 equals the capacity of the case. A bin holding the items of weight 4 and
         // 3 therefore costs 8 - 7 = 1, and an empty bin costs nothing instead of 8.
         return w.expr(op::kIf, {used, w.expr(op::kSub, {w.constant(8), load}), w.constant(0)});
       },
       [](const PackingCandidate& c) {
         const PackingCostTerms& terms = onlyGroup(c);
         ASSERT_EQ(terms.wasteTerms.size(), 3u);
         for (const auto& [bin, slots] : terms.wasteTerms) {
           ASSERT_EQ(slots.size(), 1u);
           EXPECT_EQ(slots[0].bin, bin);
           EXPECT_FALSE(slots[0].term.isEmpty());
           EXPECT_EQ(slots[0].coefficient, 1.0);
         }
       }},
      {"waste with another value for an empty bin", 8,
       [](ModelWriter& w, Expr bin, Expr load) {
         const Expr used = w.expr(op::kGt, {w.expr(op::kCount, {bin}), w.constant(0)});
         // An empty bin costs 7 here, and the expression still counts as waste: the value of the
         // else branch does not have to be 0.
         return w.expr(op::kIf, {used, w.expr(op::kSub, {w.constant(8), load}), w.constant(7)});
       },
       [](const PackingCandidate& c) { EXPECT_EQ(onlyGroup(c).wasteTerms.size(), 3u); }},
      {"waste measured from another capacity", 8,
       [](ModelWriter& w, Expr bin, Expr load) {
         const Expr used = w.expr(op::kGt, {w.expr(op::kCount, {bin}), w.constant(0)});
         // The difference starts from 9 while the capacity is 8, so it does not measure the room
         // left in the bin and must not be recorded as waste.
         return w.expr(op::kIf, {used, w.expr(op::kSub, {w.constant(9), load}), w.constant(0)});
       },
       [](const PackingCandidate& c) {
         // Only the load inside the difference is priced, as an allocation.
         for (const auto& [sum, terms] : c.costTerms) EXPECT_TRUE(terms.wasteTerms.empty());
       }},
      {"a load table measuring the distance to the next breakpoint", 5,
       [](ModelWriter& w, Expr, Expr load) { return w.expr(op::kAt, {w.constArray({3, 2, 1, 0, 1, 0}), load}); },
       [](const PackingCandidate& c) {
         const PackingCostTerms& terms = onlyGroup(c);
         // The table gives, for each load, the distance to the next load with a zero: load 0 gives
         // 3, load 4 gives 1. Its six entries cover every load from 0 to the capacity of 5.
         ASSERT_EQ(terms.loadTableTerms.size(), 3u);
         for (const auto& [bin, slots] : terms.loadTableTerms) {
           ASSERT_EQ(slots.size(), 1u);
           EXPECT_FALSE(slots[0].table.isEmpty());
           EXPECT_FALSE(slots[0].load.isEmpty());
         }
         // Three bins read the table, yet it is recorded once. Its breakpoints are the positions
         // that hold a zero, 3 and 5.
         ASSERT_EQ(c.wasteTables.size(), 1u);
         EXPECT_EQ(c.wasteTables.front().second, (std::set<std::int32_t>{3, 5}));
       }},
      {"a load table with a wrong distance", 5,
       [](ModelWriter& w, Expr, Expr load) { return w.expr(op::kAt, {w.constArray({3, 2, 1, 0, 2, 0}), load}); },
       [](const PackingCandidate&) {}, false},
      {"a load table shorter than the capacity", 6,
       [](ModelWriter& w, Expr, Expr load) { return w.expr(op::kAt, {w.constArray({3, 2, 1, 0, 1, 0}), load}); },
       [](const PackingCandidate&) {}, false},
  };
  // Two tables above are refused. In {3, 2, 1, 0, 2, 0} load 4 gives 2 although the next zero is
  // one step away. With a capacity of 6, a load of 6 such as 4 + 2 has no entry among positions 0
  // to 5.
  return cases;
}

// Each case prices the same partition of five items into three bins. The objective holds only the
// costs of the case, with no count of used bins, so a cost that is not recognized leaves no
// candidate at all, which is how the rejected cases show.
TEST(PackingDetectorTest, CostTable) {
  for (const CostCase& k : costCases()) {
    SCOPED_TRACE(k.name);
    ModelWriter w;
    const Bins bins = writeBins(w, 5, 3);
    const Expr weights = w.constArray({1, 2, 2, 3, 4});
    const Expr total = w.model.createExpression(op::kSum);
    for (const Expr bin : bins.sets) {
      // The load is built once and shared by the constraint and the cost, which lets the waste and
      // table cases refer to the same expression as the capacity.
      const Expr load = w.load(bin, weights);
      w.model.addConstraint(w.expr(op::kLeq, {load, w.constant(k.capacity)}));
      w.model.addOperand(total, k.cost(w, bin, load));
    }
    w.model.addObjective(total, ObjectiveDirection::Minimize);
    auto d = detectPacking(w.model);
    // Adds the graph to the message of a failure in this iteration, including one raised inside
    // check.
    SCOPED_TRACE(d->graphText());
    ASSERT_EQ(d->candidates().size(), k.kept ? 1u : 0u);
    // A dropped case has an empty candidate list, so the loop must move on before front() is
    // called.
    if (!k.kept) continue;
    ASSERT_EQ(d->candidates().front().capacities.size(), 1u);
    k.check(d->candidates().front());
  }
}

TEST(PackingDetectorTest, DetectionTable) {
  for (const DetectionCase& c : detectionCases()) {
    SCOPED_TRACE(c.name);
    // A new writer for each case, so no set, constraint or objective carries over from the case
    // before.
    ModelWriter w;
    c.write(w);
    auto d = detectPacking(w.model);
    SCOPED_TRACE(d->graphText());
    c.check(*d);
  }
}

// Limits of 4 items ("packingMaxSize") and 6 items ("cmaMaxSize"): a
// structure above the first survives only with a bin-order precedence, one
// above the second is never created.
TEST(PackingDetectorTest, SizeLimits) {
  struct Case {
    std::int64_t nbItems;
    bool precedence;
    std::size_t expected;
  };
  // The sizes sit on both sides of each limit: 4 and 5 around the first, 6 and 7 around the
  // second. Size 5 appears with and without a precedence, which isolates its effect, and 7 is
  // refused even with one.
  for (const Case& k : std::vector<Case>{{4, false, 1}, {5, false, 0}, {5, true, 1}, {6, true, 1}, {7, true, 0}}) {
    SCOPED_TRACE(std::to_string(k.nbItems) + (k.precedence ? " items with a precedence" : " items"));
    ModelWriter w;
    const Bins bins = writeBins(w, k.nbItems, 3);
    // Counting the used bins gives every candidate something to optimize, so size and precedence
    // alone decide whether it survives.
    w.model.addObjective(usedBinCount(w, bins), ObjectiveDirection::Minimize);
    if (k.precedence) {
      const Expr family = w.model.createExpression(op::kArray);
      for (const Expr s : bins.sets) w.model.addOperand(family, s);
      // The find gives the position in the family of the set that holds the item. The constraint
      // below asks that item 0 sit in the same bin as item 1 or in an earlier one.
      const Expr first = w.expr(op::kFind, {family, w.constant(0)});
      const Expr second = w.expr(op::kFind, {family, w.constant(1)});
      w.model.addConstraint(w.expr(op::kLeq, {first, second}));
    }
    auto d = detectPacking(w.model, 4, 6);
    ASSERT_EQ(d->candidates().size(), k.expected);
    if (k.expected == 1) {
      // Precedences must be present exactly when the case wrote one, so a candidate of 4 items
      // without any has an empty list.
      EXPECT_EQ(d->candidates().front().precedences.empty(), !k.precedence);
    }
    // A second run starts from an empty list.
    d->detector->run();
    // If the second run appended to the first, a kept structure would now be listed twice.
    EXPECT_EQ(d->candidates().size(), k.expected);
  }
}

}  // namespace packing_detector_test
}  // namespace vorlan
