/*
 * Checks the figures derived from the plain arcs of a family: levels, degrees, arc count and
 * attributed values. familyOf builds the input by hand, reset takes the families and works out the
 * derived fields, and the queries look a family up by its node, so reset comes before them. The
 * CMA parameters are independent of that and are set and read without a reset.
 */
#include "localsearch/collections/packing/PrecedencePackingFixedFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan::precedence_packing_fixed_fields_test {

// An arc {a, b} means a before b and goes into both lists, duplicates included. Both ends must be
// below n, since they index the lists unchecked. The derived fields are left for reset to fill.
PrecedencePackingFamily familyOf(std::int32_t node, std::uint32_t n,
                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& arcs,
                                 std::int32_t modelType, std::int32_t dummySet = -1,
                                 std::vector<double> costs = {}) {
  PrecedencePackingFamily f;
  f.familyNode = node;
  f.n = n;
  f.predecessors.assign(n, {});
  f.successors.assign(n, {});
  for (const auto& [a, b] : arcs) {
    f.predecessors[b].push_back(a);
    f.successors[a].push_back(b);
  }
  f.modelType = modelType;
  f.dummySet = dummySet;
  f.costs = std::move(costs);
  return f;
}

// A partition counts from the front: level is the longest path reaching a block and degree its
// number of successors. A disjoint family counts from the back, so the chain 0, 1, 2 has levels 2,
// 1, 0 and degrees count predecessors. In the last case block 3 gets level 3 by way of 1 and 2,
// despite its direct arc from 0. A cycle has no levels, yet degrees and arcs are still counted.
TEST(PrecedencePackingFixedFieldsTest, LevelsDegreesAndArcsFollowTheFamilyDirection) {
  struct Case {
    const char* name;
    std::uint32_t n;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs;
    std::int32_t modelType;
    bool acyclic;
    std::vector<double> level;
    std::vector<double> degree;
    std::uint32_t nbArcs;
  };
  const Case cases[] = {
      {"chain, partition", 3, {{0, 1}, {1, 2}}, 0, true, {0, 1, 2}, {1, 1, 0}, 2},
      {"chain, disjoint", 3, {{0, 1}, {1, 2}}, 1, true, {2, 1, 0}, {0, 1, 1}, 2},
      {"cycle", 2, {{0, 1}, {1, 0}}, 0, false, {}, {1, 1}, 2},
      {"no precedence", 3, {}, 0, true, {0, 0, 0}, {0, 0, 0}, 0},
      {"duplicate arc", 2, {{0, 1}, {0, 1}}, 0, true, {0, 1}, {2, 0}, 2},
      {"longest path", 4, {{0, 3}, {0, 1}, {1, 2}, {2, 3}}, 0, true, {0, 1, 2, 3}, {2, 1, 1, 0}, 4},
  };
  KernelDag kernel;
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    PrecedencePackingFixedFields fields;
    fields.reset(kernel, {familyOf(7, t.n, t.arcs, t.modelType)});
    const PrecedencePackingFamily& f = fields.family(7);
    EXPECT_EQ(f.acyclic, t.acyclic);
    EXPECT_EQ(f.level, t.level);
    EXPECT_EQ(f.degree, t.degree);
    EXPECT_EQ(f.nbArcs, t.nbArcs);
    EXPECT_TRUE(f.attributed.empty());
    EXPECT_FALSE(fields.hasAllocationCosts(7));
  }
}

TEST(PrecedencePackingFixedFieldsTest, AttributedValuesShareEachSuccessorCostAmongItsPredecessors) {
  KernelDag kernel;
  PrecedencePackingFixedFields fields;
  // In family 3 block 2 costs 9 and has two predecessors, which get 4.5 each. A block's own cost
  // does not enter its value, so block 2, without successors, gets 0.
  fields.reset(kernel, {familyOf(3, 3, {{0, 2}, {1, 2}}, 0, -1, {5, 7, 9}),
                        familyOf(4, 3, {{0, 2}, {0, 2}, {1, 2}}, 0, 2, {5, 7, 9})});
  EXPECT_EQ(fields.attributedValues(3), (std::vector<double>{4.5, 4.5, 0}));
  // The duplicated arc counts twice on both sides: 2 * 9 / 3 and 9 / 3.
  EXPECT_EQ(fields.attributedValues(4), (std::vector<double>{6, 3, 0}));
  EXPECT_TRUE(fields.hasAllocationCosts(3));
  EXPECT_TRUE(fields.isStrictPartition(3));
  // Both families are partitions; having a dummy set is what makes this one not strict.
  EXPECT_FALSE(fields.isStrictPartition(4));
}

TEST(PrecedencePackingFixedFieldsTest, AnUnknownFamilyIsAnOutOfRangeError) {
  KernelDag kernel;
  PrecedencePackingFixedFields fields;
  fields.reset(kernel, {familyOf(3, 2, {}, 0)});
  // The only key is 3, so 2 and 4 are its neighbours: a lookup has to match exactly.
  for (const std::uint32_t node : {0u, 2u, 4u}) {
    try {
      static_cast<void>(fields.family(node));
      ADD_FAILURE() << "no error for node " << node;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), "invalid map<K, T> key");
    }
    EXPECT_THROW(static_cast<void>(fields.hasAllocationCosts(node)), std::out_of_range);
    EXPECT_THROW(static_cast<void>(fields.isStrictPartition(node)), std::out_of_range);
    EXPECT_THROW(static_cast<void>(fields.attributedValues(node)), std::out_of_range);
  }
}

TEST(PrecedencePackingFixedFieldsTest, CmaParametersAreClampedToTheirMeaningfulValues) {
  struct Case {
    // Signed on input, so a negative limit can be cut to 0 before it is stored unsigned. Rules
    // outside 0 to 3 become 0.
    std::int64_t nbPrecsMax, rule;
    std::uint32_t storedMax;
    std::int32_t storedRule;
  };
  const Case cases[] = {{-5, 1, 0, 1}, {200000, 2, 200000, 2}, {7, 3, 7, 3}, {7, 4, 7, 0}, {7, -1, 7, 0}};
  for (const Case& t : cases) {
    PrecedencePackingFixedFields fields;
    fields.setCmaParameters(t.nbPrecsMax, t.rule);
    EXPECT_EQ(fields.cmaNbPrecsMax(), t.storedMax) << t.nbPrecsMax;
    EXPECT_EQ(fields.cmaRule(), t.storedRule) << t.rule;
  }
}

}  // namespace vorlan::precedence_packing_fixed_fields_test
