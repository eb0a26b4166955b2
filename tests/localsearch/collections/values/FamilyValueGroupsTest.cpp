// The family value groups: together relations on collection families
// linked into classes per family, cut into groups of values sharing their
// families, and built by the set-up of the collection structure record.
#include "localsearch/collections/values/FamilyValueGroups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/NodeModelBuilder.h"

namespace vorlan::family_value_groups_test {

using testing_nodes::NodeModelBuilder;

// Three families over four sets of 0 .. 9; links name a family by its
// position.
struct Families {
  // The order of the members matters: sets and families are added through b while they are
  // initialised, and build() runs last so that the kernel contains all of them.
  NodeModelBuilder b;
  std::vector<NodeIndex> sets{b.set(10), b.set(10), b.set(10), b.set(10)};
  // Neighbouring families share a set: sets[1] is in the first two and sets[2] in the last two.
  std::vector<NodeIndex> families{b.family({sets[0], sets[1]}, 10, kind::kPartition),
                                  b.family({sets[1], sets[2]}, 10, kind::kCollectionFamily),
                                  b.family({sets[2], sets[3]}, 10, kind::kDisjoint)};
  std::unique_ptr<KernelDag> kernel = b.build();
};

struct Link {
  std::int64_t a, b;
  std::vector<std::uint32_t> on;  // family positions
};

// Each link gives one relation per family it names, so {1, 2, {0, 2}} becomes two relations
// between 1 and 2. A position is looked up in the kernel's own list of collection families, not in
// f.families.
std::vector<ValueRelation> relationsOf(const Families& f, const std::vector<Link>& links) {
  std::vector<ValueRelation> out;
  for (const Link& l : links) {
    for (const std::uint32_t p : l.on) {
      out.push_back(ValueRelation{l.a, l.b, 2, 0, f.kernel->category(KernelCategory::CollectionFamilies).at(p)});
    }
  }
  return out;
}

// Families are printed as the group stores them, which the expected groups give as positions such
// as 0 and 2, not as node indexes.
std::string text(const std::vector<FamilyValueGroup>& groups) {
  std::ostringstream os;
  for (const FamilyValueGroup& g : groups) {
    os << "[";
    for (std::size_t i = 0; i < g.values.size(); ++i) os << (i ? " " : "") << g.values[i];
    os << "] on [";
    for (std::size_t i = 0; i < g.families.size(); ++i) os << (i ? " " : "") << g.families[i];
    os << "] ";
  }
  return os.str();
}

TEST(FamilyValueGroupsTest, ClassesPerFamilyCutByTheirFamilies) {
  struct Case {
    const char* name;
    std::vector<Link> links;
    std::vector<FamilyValueGroup> expected;
  };
  // An empty family list in an expected group stands for all three families. In the longer chain,
  // family 0 links 1, 2 and 3 while families 1 and 2 link just 1 and 2. This gives [1 2 3] on [0]
  // and [1 2] on [1 2], and family 0 is not repeated in the second group because its class is the
  // larger one. With two separate classes, the group of 1 and 7 comes first although its link is
  // given last.
  const std::vector<Case> cases{
      {"a chain on every family", {{1, 2, {0, 1, 2}}, {2, 3, {0, 1, 2}}}, {{{1, 2, 3}, {}}}},
      {"a chain on two families", {{1, 2, {0, 2}}, {2, 3, {0, 2}}}, {{{1, 2, 3}, {0, 2}}}},
      {"a link inside one class changes nothing", {{1, 2, {0}}, {2, 3, {0}}, {1, 3, {0}}}, {{{1, 2, 3}, {0}}}},
      {"a class of one value", {{4, 4, {0}}}, {}},
      {"two classes joined", {{1, 2, {1}}, {3, 4, {1}}, {2, 3, {1}}}, {{{1, 2, 3, 4}, {1}}}},
      {"a longer chain on one family",
       {{1, 2, {0, 1, 2}}, {2, 3, {0}}},
       {{{1, 2, 3}, {0}}, {{1, 2}, {1, 2}}}},
      {"two separate classes", {{5, 6, {2}}, {1, 7, {0}}}, {{{1, 7}, {0}}, {{5, 6}, {2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Families f;
    std::vector<FamilyValueGroup> groups;
    buildFamilyValueGroups(relationsOf(f, c.links), *f.kernel, groups);
    // Comparing the text makes the order of groups, values and families part of the expectation.
    EXPECT_EQ(text(groups), text(c.expected));
  }
}

TEST(FamilyValueGroupsTest, RelationsOfOtherKindsAreSkipped) {
  Families f;
  // An accepted relation has two non-negative values, 2 and 0 as its third and fourth fields, and
  // a family as its target. Each entry breaks at least one of these conditions, and one that
  // slipped through would show up as a group.
  const std::vector<ValueRelation> relations{
      {1, 2, 3, 0, f.families[0]},                     // ordered
      {1, 2, 2, 1, f.sets[0]},                         // on a collection
      {-1, 2, 2, 0, f.families[0]},                    // negative value
      {kUndefinedRelationValue, 2, 2, 0, f.families[0]},
      {1, 2, 2, 0, f.sets[1]},                         // no family
      {1, 2, 2, 0, 1000},                              // no node
  };
  std::vector<FamilyValueGroup> groups;
  buildFamilyValueGroups(relations, *f.kernel, groups);
  EXPECT_TRUE(groups.empty()) << text(groups);
}

// The set-up builds them and counts them per family.
TEST(FamilyValueGroupsTest, TheRecordBuildsAndIndexesThem) {
  Families f;
  CollectionValueRelations relations;
  // These are the links of the longer chain above, so the record has to arrive at the same two
  // groups as a direct call of buildFamilyValueGroups.
  relations.relations = relationsOf(f, {{1, 2, {0, 1, 2}}, {2, 3, {0}}});
  CollectionVarFixedFields fields(*f.kernel, {}, {});
  fields.detectStructures(relations, 1000);
  const std::vector<FamilyValueGroup> groups(fields.familyGroups().begin(), fields.familyGroups().end());
  EXPECT_EQ(text(groups), "[1 2 3] on [0] [1 2] on [1 2] ");
  EXPECT_EQ(fields.groupIndexes().familyGroupCount(), 2);
  const std::span<const std::int32_t> perFamily = fields.groupIndexes().familyGroupsPerFamily();
  // The first group counts for family 0 and the second for families 1 and 2, so each family has
  // exactly one.
  EXPECT_EQ(std::vector<std::int32_t>(perFamily.begin(), perFamily.end()), (std::vector<std::int32_t>{1, 1, 1}));
  EXPECT_EQ(fields.nbGroups(), 0u);  // no group of the collections
}

}  // namespace vorlan::family_value_groups_test
