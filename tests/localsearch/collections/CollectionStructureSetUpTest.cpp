// The set-up steps of the collection structure record over the value
// relations: the super groups spread the required values through their
// members, the value groups are indexed per value and collection, and the
// trace verbosity decides only whether the report is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/CollectionValueRelations.h"
#include "localsearch/collections/CollectionVarFixedFields.h"
#include "localsearch/collections/SuperGroups.h"

namespace vorlan::collection_structure_set_up_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::FamilySpec;
using testing_collections::Tie;

// Two sets A and B over 0 .. 5; 1 is needed in A when `needed`. The
// relations: (A, 1) and (B, 2) equivalent, 1 and 3 together in A, and 4
// before 5 together in B.
CollectionModel twoSets(bool needed) {
  CollectionModel m;
  m.nbValues = 6;
  m.collections.resize(2);
  if (needed) m.collections[0].needed = {1};
  return m;
}

CollectionValueRelations relationsOf(const CollectionContext& c) {
  CollectionValueRelations r;
  r.links.push_back(MembershipLink{1, 2, 2, c.collection(0), c.collection(1)});
  r.relations.push_back(ValueRelation{1, 3, 2, 1, c.collection(0)});
  r.relations.push_back(ValueRelation{4, 5, 3, 1, c.collection(1)});
  return r;
}

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// What the set-up leaves in the record, as text.
std::string recordText(const CollectionContext& c, const CollectionVarFixedFields& fields) {
  std::string out = "super groups " + std::to_string(fields.nbSuperGroups()) + ", groups " +
                    std::to_string(fields.nbGroups()) + ", required " + std::to_string(fields.requiredCount()) + ":";
  for (std::uint32_t i = 0; i < 2; ++i) {
    for (std::uint32_t v = 0; v < 6; ++v) {
      if (!fields.valueAllowed(v, c.collection(i))) out += " " + std::to_string(i) + "/" + std::to_string(v);
      const ValueGroup* g = fields.valueGroupOf(v, c.collection(i));
      if (g != nullptr) out += " g" + std::to_string(i) + "/" + std::to_string(v) + (g->ordered ? "o" : "u");
    }
  }
  return out;
}

TEST(CollectionStructureSetUpTest, VerbosityDecidesOnlyWhetherTheReportIsWritten) {
  std::string reference;
  for (const std::int32_t verbosity : {0, 1, 2, 5}) {
    SCOPED_TRACE(verbosity);
    CollectionContext c(twoSets(true));
    CollectionVarFixedFields fields(c.kernel(), {}, {});
    TextHandler handler;
    TraceContext trace;
    trace.channel(TraceChannel::Ls) = {verbosity, &handler};
    {
      ScopedTraceContext installed(&trace);
      fields.detectStructures(relationsOf(c), SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    }
    EXPECT_EQ(handler.text.find("[SuperGroupFixedFields]") != std::string::npos, verbosity >= 2) << handler.text;
    const std::string text = recordText(c, fields);
    if (reference.empty()) reference = text;
    EXPECT_EQ(text, reference);
  }
  // Super groups {(A, 1), (A, 3), (B, 2)} and {(B, 4), (B, 5)}: 1 needed
  // in A makes 3 needed in A and 2 in B. 1 and 3 are a group in A only, 4
  // and 5 an ordered group in B only.
  EXPECT_EQ(reference, "super groups 2, groups 2, required 3: 0/1 g0/1u 0/3 g0/3u 1/2 g1/4o g1/5o");
}

TEST(CollectionStructureSetUpTest, GroupQueriesFollowTheGroupKinds) {
  CollectionContext c(twoSets(false));
  CollectionVarFixedFields fields(c.kernel(), {}, {});
  EXPECT_EQ(fields.superGroups(), nullptr);
  EXPECT_FALSE(fields.hasUnorderedGroups());
  fields.detectStructures(relationsOf(c), SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
  ASSERT_NE(fields.superGroups(), nullptr);
  EXPECT_TRUE(fields.hasUnorderedGroups());
  EXPECT_EQ(fields.nbOrderedGroups(), 1u);
  const NodeIndex a = c.collection(0);
  const NodeIndex b = c.collection(1);
  ASSERT_NE(fields.unorderedGroupOf(3, a), nullptr);
  EXPECT_EQ(fields.unorderedGroupOf(3, a)->values, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(fields.orderedGroupOf(3, a), nullptr);
  ASSERT_NE(fields.orderedGroupOf(5, b), nullptr);
  EXPECT_EQ(fields.orderedGroupOf(5, b)->values, (std::vector<std::uint32_t>{4, 5}));
  EXPECT_EQ(fields.unorderedGroupOf(5, b), nullptr);
  // Beyond every group's values, and for a node that is no collection.
  EXPECT_EQ(fields.valueGroupOf(100, a), nullptr);
  EXPECT_EQ(fields.valueGroupOf(1, c.objective()), nullptr);
  // Without a super group no requirement spreads.
  EXPECT_EQ(fields.requiredCount(), 0);
}

}  // namespace vorlan::collection_structure_set_up_test
