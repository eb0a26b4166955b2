/*
 * Checks how SuperGroupFixedFields turns relations and links between (collection, value)
 * memberships into super groups and implications. Each test builds a model of three sets, fills a
 * CollectionValueRelations and constructs the groups from it; the constructor does all the
 * detection, and the test then queries the result. Memberships that imply each other share a
 * group, while one-way links stay as arcs between groups. The constructor also writes to the
 * fixture's CollectionVarFixedFields, so value states have to be read after it has run.
 */
#include "localsearch/collections/groups/SuperGroups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"

namespace vorlan::super_groups_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;

// Three sets A, B, C over the values 0 .. 9, a family over A and B; A may
// carry needed and forbidden values.
CollectionModel threeSets(std::vector<std::int64_t> neededInA = {}, std::vector<std::int64_t> forbiddenInA = {},
                          std::vector<std::int64_t> neededInB = {}) {
  CollectionModel m;
  m.nbValues = 10;
  m.collections.resize(3);
  m.collections[0].needed = std::move(neededInA);
  m.collections[0].forbidden = std::move(forbiddenInA);
  m.collections[1].needed = std::move(neededInB);
  // C stays outside the family, so an effect on the family's children can be told from an effect
  // on all collections.
  m.families.push_back(FamilySpec{{0, 1}, Tie::None});
  return m;
}

// Initialisers run in the order of declaration, so the context has to come first: the fields take
// its kernel and the node indices are read from it. The fields are not const because building the
// groups may fix values in them.
struct Fixture {
  CollectionContext context;
  CollectionVarFixedFields fields;
  NodeIndex a;
  NodeIndex b;
  NodeIndex c;
  NodeIndex family;

  explicit Fixture(CollectionModel model)
      : context(std::move(model)),
        fields(context.kernel(), {}, {}),
        a(context.collection(0)),
        b(context.collection(1)),
        c(context.collection(2)),
        family(context.family(0)) {}

  // Takes each collection next to its value, then reorders them for the aggregate, which wants
  // both values, the type and then both nodes.
  MembershipLink link(NodeIndex from, std::int64_t x, NodeIndex to, std::int64_t y, std::uint32_t type) const {
    return MembershipLink{x, y, type, from, to};
  }
};

// Keeps the stored order of the members, so comparing this text also checks the order in which
// they were found.
std::string membersText(const SuperGroup& g) {
  std::ostringstream os;
  for (const SuperGroupMember& m : g.members) os << "<" << m.collectionId << ", " << m.value << ">";
  return os.str();
}

TEST(SuperGroupsTest, NoRelationGivesNoSuperGroup) {
  Fixture f(threeSets());
  CollectionValueRelations relations;
  const SuperGroupFixedFields groups(f.context.kernel(), f.fields, relations);
  EXPECT_EQ(groups.superGroupCount(), 0u);
  // With no group the report ends after the count, even at level 6, which otherwise lists the
  // groups.
  EXPECT_EQ(groups.report(6), "\n[SuperGroupFixedFields]\n- Number of super groups detected: 0\n");
  // Runs from -1 to 10, one value beyond each end of 0 .. 9, so values out of range must give 0
  // too.
  for (std::int64_t v = -1; v < 11; ++v) EXPECT_EQ(groups.superGroupCount(v, f.a), 0u);
  EXPECT_TRUE(groups.freeCollectionsByValue().empty());
}

TEST(SuperGroupsTest, FamilyRelationsAloneExitEarly) {
  Fixture f(threeSets());
  CollectionValueRelations relations;
  // The same relation does yield a group in AFamilyMembershipStandsForEveryChild, where a link
  // comes with it. With no link at all, nothing is built.
  relations.relations.push_back(ValueRelation{4, 9, 2, 0, f.family});
  const SuperGroupFixedFields groups(f.context.kernel(), f.fields, relations);
  EXPECT_EQ(groups.superGroupCount(), 0u);
}

TEST(SuperGroupsTest, LinksMakeImplicationsOrMergeGroups) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> types;  // links between (A, 1) and (B, 2)
    std::uint32_t groups;
    std::uint32_t implications;
  };
  // Type 0 goes from (A, 1) to (B, 2), type 1 goes back, and type 2 does both. Types 0 and 1
  // together close a cycle, so the memberships merge and no implication is left. A repeated link
  // counts twice, and type 7 makes the two groups without an arc.
  for (const Case& c : {Case{"one implication", {0}, 2, 1}, Case{"both directions", {0, 1}, 1, 0},
                        Case{"an equivalence", {2}, 1, 0}, Case{"twice the same", {0, 0}, 2, 2},
                        Case{"an unknown type", {7}, 2, 0}}) {
    SCOPED_TRACE(c.name);
    Fixture f(threeSets());
    CollectionValueRelations relations;
    for (const std::uint32_t t : c.types) relations.links.push_back(f.link(f.a, 1, f.b, 2, t));
    const SuperGroupFixedFields groups(f.context.kernel(), f.fields, relations);
    ASSERT_EQ(groups.superGroupCount(), c.groups);
    EXPECT_EQ(groups.implicationCount(), c.implications);
    EXPECT_EQ(groups.superGroupCount(1, f.a), 1u);
    EXPECT_EQ(groups.superGroupCount(2, f.b), 1u);
    EXPECT_EQ(groups.superGroupCount(2, f.a), 0u);
    EXPECT_EQ(groups.superGroupCount(1, f.c), 0u);
    if (c.groups == 2 && c.implications > 0) {
      // (B, 2) completes first: it is reached from (A, 1).
      const SuperGroup& from = groups.superGroupAt(1, f.a, 0);
      const SuperGroup& to = groups.superGroupAt(2, f.b, 0);
      EXPECT_EQ(to.index, 0u);
      // Parentheses build `implications` copies of one index, where braces would list two numbers.
      // For the repeated link the expected successors are {0, 0}: parallel arcs are kept.
      EXPECT_EQ(groups.graph().successors(from.index), std::vector<std::uint32_t>(c.implications, to.index));
      EXPECT_EQ(groups.graph().predecessors(to.index), std::vector<std::uint32_t>(c.implications, from.index));
    }
  }
}

TEST(SuperGroupsTest, ComponentsComeOutInCompletionOrder) {
  // (A, 1) <-> (A, 2) together, (A, 2) -> (B, 3), (B, 3) <-> (C, 4).
  Fixture f(threeSets());
  CollectionValueRelations relations;
  // Joins two values of the same set; with the two links this gives the groups {(A, 1), (A, 2)}
  // and {(B, 3), (C, 4)} and one arc from the first to the second.
  relations.relations.push_back(ValueRelation{1, 2, 2, 1, f.a});
  relations.links.push_back(f.link(f.a, 2, f.b, 3, 0));
  relations.links.push_back(f.link(f.b, 3, f.c, 4, 2));
  const SuperGroupFixedFields groups(f.context.kernel(), f.fields, relations);
  ASSERT_EQ(groups.superGroupCount(), 2u);
  const std::string bc = "<" + std::to_string(f.c) + ", 4><" + std::to_string(f.b) + ", 3>";
  // The group that is reached from the other completes first and gets index 0; inside a group, the
  // membership reached last is listed first.
  EXPECT_EQ(membersText(groups.superGroup(0)), bc);
  EXPECT_EQ(membersText(groups.superGroup(1)),
            "<" + std::to_string(f.a) + ", 2><" + std::to_string(f.a) + ", 1>");
  EXPECT_EQ(groups.implicationCount(), 1u);
  // Both groups have two members, and the cardinality line shows that size once.
  EXPECT_EQ(groups.report(2), "\n[SuperGroupFixedFields]\n- Number of super groups detected: 2\n"
                              "- Number of implications: 1\n- Super groups cardinality: [ 2 ]\n");
  const std::string listed = "<" + std::to_string(f.c) + ", 4>, <" + std::to_string(f.b) + ", 3>";
  EXPECT_EQ(groups.report(6), groups.report(2) + "\nSuper Groups detected ({<collectionId, value>}):\n  " + listed +
                                  "\n  <" + std::to_string(f.a) + ", 2>, <" + std::to_string(f.a) + ", 1>\n\n");
}

TEST(SuperGroupsTest, AFamilyMembershipStandsForEveryChild) {
  Fixture f(threeSets());
  CollectionValueRelations relations;
  // Makes two groups on C alone and, being a link, also lets the family relation be taken into
  // account.
  relations.links.push_back(f.link(f.c, 0, f.c, 1, 0));
  relations.relations.push_back(ValueRelation{4, 9, 2, 0, f.family});
  const SuperGroupFixedFields groups(f.context.kernel(), f.fields, relations);
  ASSERT_EQ(groups.superGroupCount(), 3u);
  for (const NodeIndex child : {f.a, f.b}) {
    for (const std::int64_t v : {4, 9}) {
      ASSERT_EQ(groups.superGroupCount(v, child), 1u);
      // One group serves both children, so it has two members, one per value, and not four.
      EXPECT_EQ(groups.superGroupAt(v, child, 0).members.size(), 2u);
    }
  }
  EXPECT_EQ(groups.superGroupCount(4, f.c), 0u);
  // Value 4 is taken in A and B, free in C only; value 0 is taken in C.
  ASSERT_EQ(groups.freeCollectionsByValue().size(), 10u);
  // Entries are positions of collections, 0 to 2, and not node indices.
  EXPECT_EQ(groups.freeCollectionsByValue()[4], std::vector<std::uint32_t>{2});
  EXPECT_EQ(groups.freeCollectionsByValue()[0], (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(groups.freeCollectionsByValue()[5], (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(SuperGroupsTest, RequirementsSpreadThroughSuperGroups) {
  struct Case {
    const char* name;
    CollectionModel model;
    CollectionVarFixedFields::ValueState expectedInB;
  };
  // The link ties value 4 of A to value 6 of B, so A's state for 4 should show up in B for 6. In
  // the last case B already needs 6, and the exclusion coming from A does not overwrite it.
  const std::vector<Case> cases{
      {"required", threeSets({4}), CollectionVarFixedFields::ValueState::Required},
      {"forbidden", threeSets({}, {4}), CollectionVarFixedFields::ValueState::Excluded},
      {"a fixed value keeps its state", threeSets({}, {4}, {6}), CollectionVarFixedFields::ValueState::Required},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.model);
    CollectionValueRelations relations;
    relations.links.push_back(f.link(f.a, 4, f.b, 6, 2));
    const SuperGroupFixedFields groups(f.context.kernel(), f.fields, relations);
    ASSERT_EQ(groups.superGroupCount(), 1u);
    const std::span<const CollectionVarFixedFields::ValueState> states = f.fields.valueStates(f.b);
    ASSERT_GT(states.size(), 6u);
    EXPECT_EQ(states[6], c.expectedInB);
  }
}

TEST(SuperGroupsTest, AForbiddingCollectionIsNoFreeCollection) {
  Fixture f(threeSets({}, {7}));
  CollectionValueRelations relations;
  relations.links.push_back(f.link(f.b, 1, f.c, 2, 0));
  const SuperGroupFixedFields groups(f.context.kernel(), f.fields, relations);
  ASSERT_EQ(groups.freeCollectionsByValue().size(), 10u);
  // The comparison depends on order: {0, 1, 2} without 0 is expected as {2, 1}, as when the last
  // entry takes the place of the one removed.
  EXPECT_EQ(groups.freeCollectionsByValue()[7], (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(groups.freeCollectionsByValue()[1], (std::vector<std::uint32_t>{0, 2}));
  // 10 values x 3 collections reach a limit of 30: no table.
  Fixture g(threeSets());
  const SuperGroupFixedFields limited(g.context.kernel(), g.fields, relations, 30);
  // The limit concerns only the table; the groups are detected all the same.
  EXPECT_EQ(limited.superGroupCount(), 2u);
  EXPECT_TRUE(limited.freeCollectionsByValue().empty());
  const SuperGroupFixedFields roomy(g.context.kernel(), g.fields, relations, 31);
  EXPECT_EQ(roomy.freeCollectionsByValue().size(), 10u);
}

TEST(SuperGroupsTest, RelationsNamingNoMemberAreSkipped) {
  Fixture f(threeSets());
  CollectionValueRelations relations;
  const std::int64_t undefined = kUndefinedRelationValue;
  relations.links.push_back(f.link(f.a, undefined, f.b, undefined, 2));
  relations.links.push_back(f.link(f.a, -1, f.b, 2, 0));
  relations.links.push_back(f.link(f.a, 3, f.b, 10, 0));
  // Cut to 32 bits this value would be 0, a valid one, so the range has to be tested on the full
  // 64 bits.
  relations.links.push_back(f.link(f.a, 3, f.b, std::int64_t{1} << 32, 0));
  // The objective is a node of the kernel but not a collection, so it has no membership to name.
  relations.links.push_back(f.link(f.a, 3, f.context.objective(), 4, 0));
  relations.links.push_back(f.link(kUnsetRelationNode, 3, f.b, 4, 0));
  relations.relations.push_back(ValueRelation{undefined, undefined, 2, 1, f.a});
  relations.relations.push_back(ValueRelation{5, 12, 2, 1, f.a});
  relations.relations.push_back(ValueRelation{5, 6, 2, 1, f.context.objective()});
  const SuperGroupFixedFields groups(f.context.kernel(), f.fields, relations);
  EXPECT_EQ(groups.superGroupCount(), 0u);
  EXPECT_EQ(groups.rowCount(), 0u);
  // Value 9 is the last one in range, so this link counts where the one naming 10 did not. The
  // skipped entries are still in the list and add nothing to the two groups.
  relations.links.push_back(f.link(f.a, 3, f.b, 9, 0));
  const SuperGroupFixedFields one(f.context.kernel(), f.fields, relations);
  EXPECT_EQ(one.superGroupCount(), 2u);
  EXPECT_EQ(one.rowCount(), 10u);
}

class TextHandler final : public TraceHandler {
public:
  // The parameter hides the member of the same name, hence `this->`. The length is passed on, so
  // the text need not end with a zero.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

TEST(SuperGroupsTest, TheReportGoesToTheLsTraceFromVerbosityTwo) {
  for (const std::int32_t verbosity : {1, 2, 5}) {
    SCOPED_TRACE(verbosity);
    Fixture f(threeSets());
    CollectionValueRelations relations;
    relations.links.push_back(f.link(f.a, 1, f.b, 2, 0));
    TextHandler handler;
    TraceContext trace;
    trace.channel(TraceChannel::Ls) = {verbosity, &handler};
    {
      ScopedTraceContext installed(&trace);
      // No report is asked for here: the constructor itself writes to the installed trace. The
      // inner scope ends the installation before the text is examined.
      const SuperGroupFixedFields groups(f.context.kernel(), f.fields, relations);
    }
    EXPECT_EQ(handler.text.find("[SuperGroupFixedFields]") != std::string::npos, verbosity >= 2) << handler.text;
    EXPECT_EQ(handler.text.find("- Number of implications: 1") != std::string::npos, verbosity >= 2) << handler.text;
  }
}

}  // namespace vorlan::super_groups_test
