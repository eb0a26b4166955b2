// The set-up steps of the collection structure record over the value
// relations: the super groups spread the required values through their
// members, the value groups are indexed per value and collection, the
// membership links become the record's membership relations, and the
// trace verbosity decides only whether the report is written. After the
// packing weight functions: the families packed under several weights or
// capacities.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/collections/WeightedSetModels.h"

namespace vorlan::collection_structure_set_up_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using testing_weighted::WeightedContext;
using testing_weighted::WeightedModel;
using testing_weighted::WeightedSum;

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

// Sets A, B and list L over 0 .. 5; family F over {A, B} (index 0) and
// family G over {L} (index 1), neither tied by a constraint.
CollectionModel setsAndList() {
  CollectionModel m;
  m.nbValues = 6;
  m.collections.resize(3);
  m.collections[2].list = true;
  m.families = {FamilySpec{{0, 1}, Tie::None}, FamilySpec{{2}, Tie::None}};
  return m;
}

TEST(CollectionStructureSetUpTest, MembershipLinksBecomeTheMembershipRelations) {
  constexpr std::uint32_t kA = 0, kB = 1, kL = 2, kF = 10, kG = 11, kObjective = 20;
  constexpr std::int64_t kUndefined = kUndefinedRelationValue;
  struct Link {
    std::int64_t low, high;
    std::uint32_t lowNode, highNode;  // collection index, or kF, kG, kObjective
  };
  struct Case {
    const char* name;
    std::vector<Link> links;
    std::vector<std::uint32_t> kept;  // indices of the links kept
    std::vector<std::uint32_t> sets, lists;
  };
  const std::vector<Case> cases = {
      {"no link", {}, {}, {}, {}},
      {"two sets", {{1, 2, kA, kB}}, {0}, {0}, {}},
      {"a set and a list", {{1, 2, kA, kL}}, {0}, {0}, {0}},
      {"a list with itself", {{3, 4, kL, kL}}, {0}, {}, {0}},
      {"families stand for their members", {{1, 2, kF, kG}, {1, 3, kG, kG}}, {0, 1}, {0}, {0, 1}},
      {"an undefined value is dropped", {{kUndefined, kUndefined, kA, kB}, {1, 2, kA, kB}}, {1}, {0}, {}},
      {"a node that is no collection is dropped", {{1, 2, kA, kObjective}}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectionContext m(setsAndList());
    const auto node = [&](std::uint32_t k) -> NodeIndex {
      if (k == kF) return m.family(0);
      if (k == kG) return m.family(1);
      if (k == kObjective) return m.objective();
      return m.collection(k);
    };
    CollectionValueRelations relations;
    for (const Link& l : c.links) relations.links.push_back(MembershipLink{l.low, l.high, 2, node(l.lowNode), node(l.highNode)});
    CollectionVarFixedFields fields(m.kernel(), {}, {});
    EXPECT_FALSE(fields.hasMembershipRelations());
    fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    EXPECT_EQ(fields.hasMembershipRelations(), !c.kept.empty());
    ASSERT_EQ(fields.membershipRelations().size(), c.kept.size());
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(fields.membershipRelations()[i], relations.links[c.kept[i]]) << "relation " << i;
    }
    const auto asVector = [](std::span<const std::uint32_t> s) { return std::vector<std::uint32_t>(s.begin(), s.end()); };
    EXPECT_EQ(asVector(fields.setMembershipRelations()), c.sets);
    EXPECT_EQ(asVector(fields.listMembershipRelations()), c.lists);
  }
}

TEST(CollectionStructureSetUpTest, MixedPackingFamiliesCarrySeveralWeightsOrCapacities) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint32_t>> partitions;
    std::vector<WeightedSum> sums;  // over the tables W0 (int), W1 (int), W2 (float)
    std::vector<std::uint32_t> mixed;  // partition indices
  };
  const std::vector<Case> cases = {
      {"no weight function", {{0, 1, 2}}, {}, {}},
      {"one function, one capacity", {{0, 1, 2}}, {{0, 0, 10}, {1, 0, 10}, {2, 0, 10}}, {}},
      {"one function, two capacities", {{0, 1, 2}}, {{0, 0, 10}, {1, 0, 10}, {2, 0, 12}}, {0}},
      {"two functions of equal weights are two functions", {{0, 1}}, {{0, 0, 10}, {1, 1, 10}}, {0}},
      {"an integer and a float function on one collection", {{0, 1}},
       {{0, 0, 10}, WeightedSum{0, 2, 10, true, true}}, {0}},
      {"only the family packed two ways", {{0, 1}, {2, 3}}, {{0, 0, 10}, {1, 0, 10}, {2, 0, 10}, {3, 0, 9}}, {1}},
      {"a collection without a sum does not mix", {{0, 1, 2}}, {{0, 0, 10}, {2, 0, 10}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WeightedModel model;
    model.nbValues = 5;
    model.nbCollections = 4;
    model.partitions = c.partitions;
    model.tables = {{{1, 2, 3, 4, 5}}, {{1, 2, 3, 4, 5}}, {{1.5, 2, 3, 4, 5}, true}};
    model.sums = c.sums;
    SCOPED_TRACE(testing::Message() << model);
    WeightedContext context(model);
    CollectionVarFixedFields fields(context.kernel(), {}, {});
    detectPackingWeightFunctions(fields, context.dag());
    fields.detectMixedPackingFamilies();
    std::vector<NodeIndex> expected;
    for (std::uint32_t p : c.mixed) expected.push_back(context.family(p));
    EXPECT_EQ(std::vector<NodeIndex>(fields.mixedPackingFamilies().begin(), fields.mixedPackingFamilies().end()),
              expected);
  }
}

}  // namespace vorlan::collection_structure_set_up_test
