#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/PackingFixture.h"

namespace vorlan::collection_packing_checks_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;

TEST(CollectionPackingChecksTest, ShareFamily) {
  // Sets 0 to 4: a partition over 0, 1, 2, a family over 2, 3 without
  // constraint, set 4 in no family.
  CollectionModel model;
  model.nbValues = 6;
  model.collections.assign(5, CollectionSpec{});
  model.families.push_back(FamilySpec{{0, 1, 2}, Tie::Partition});
  model.families.push_back(FamilySpec{{2, 3}, Tie::None});
  CollectionContext m(model);
  const CollectionVarFixedFields record(m.kernel(), {}, {});
  struct Case {
    std::uint32_t a;
    std::uint32_t b;
    bool shared;
  };
  const Case cases[] = {{0, 1, true},  {1, 0, true},  {0, 2, true},  {2, 3, true},  {3, 2, true},
                        {0, 3, false}, {1, 3, false}, {0, 0, true},  {4, 4, false}, {4, 0, false},
                        {0, 4, false}, {3, 3, true},  {2, 2, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(record.shareFamily(m.collection(c.a), m.collection(c.b)), c.shared) << c.a << ", " << c.b;
  }
}

TEST(CollectionPackingChecksTest, ChecksOfOneBinPackingFunction) {
  // One integer function over the bins of one partition: a single utility
  // in the set range, so neither targeting nor a covering group (both need
  // two), while splitting and sharing hold with two or more bins (all of
  // variable size) and nothing holds with one bin.
  struct Case {
    std::uint32_t bins;
    bool split;
    bool share11;
    bool share01;
  };
  const Case cases[] = {{1, false, false, false}, {2, true, true, true}, {4, true, true, true}};
  for (const Case& c : cases) {
    testing_packing::PackingContext p(testing_packing::uniformBinPacking({3, 4, 5, 6}, c.bins, 10));
    const CollectionPackingStructure& s = p.packing();
    EXPECT_EQ(s.levelZeroSetRange().size(), 1u) << c.bins;
    EXPECT_FALSE(s.canTarget()) << c.bins;
    EXPECT_FALSE(s.hasCoveringGroup()) << c.bins;
    EXPECT_FALSE(s.hasCoveringGroupFor(1, 2)) << c.bins;
    EXPECT_EQ(s.canSplit(), c.split) << c.bins;
    EXPECT_EQ(s.canShare(1, 1), c.share11) << c.bins;
    EXPECT_EQ(s.canShare(0, 1), c.share01) << c.bins;
  }
}

TEST(CollectionPackingChecksTest, ListBinsLeaveTheSetRangeEmpty) {
  // The packing moves of these checks work on set bins: a weight function
  // over list bins sits in the list buckets, so no check holds.
  testing_packing::BinPackingModel m = testing_packing::uniformBinPacking({3, 4, 5, 6}, 3, 10);
  m.lists = true;
  testing_packing::PackingContext p(m);
  const CollectionPackingStructure& s = p.packing();
  ASSERT_EQ(s.byOrdinal().size(), 1u);
  EXPECT_EQ(s.byOrdinal().front()->collectionsAreLists(), 1u);
  EXPECT_TRUE(s.levelZeroSetRange().empty());
  EXPECT_FALSE(s.canTarget());
  EXPECT_FALSE(s.hasCoveringGroup());
  EXPECT_FALSE(s.canSplit());
  EXPECT_FALSE(s.canShare(1, 1));
  EXPECT_FALSE(s.canShare(0, 1));
}

TEST(CollectionPackingChecksTest, UnevenSharingNeedsTwoVariableSizeBins) {
  // Bins of fixed size 2: an even exchange keeps every size, an uneven one
  // or a split changes two sizes and needs two linked variable-size sets.
  testing_packing::BinPackingModel m = testing_packing::uniformBinPacking({3, 4, 5, 6}, 2, 10);
  m.fixedSize = 2;
  testing_packing::PackingContext p(m);
  const CollectionPackingStructure& s = p.packing();
  EXPECT_EQ(p.record().linkedVariableSets.count(), 0u);
  EXPECT_EQ(p.record().linkedFixedSets.count(), 2u);
  EXPECT_TRUE(s.canShare(1, 1));
  EXPECT_TRUE(s.canShare(2, 2));
  EXPECT_FALSE(s.canShare(0, 1));
  EXPECT_FALSE(s.canShare(1, 2));
  EXPECT_FALSE(s.canSplit());
}

}  // namespace vorlan::collection_packing_checks_test
