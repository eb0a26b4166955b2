#include "localsearch/collections/groups/SuperGroupImplications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"

namespace vorlan::super_group_implications_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::FamilySpec;
using testing_collections::Tie;

// Selects which family questions FakeCollections answers with yes. With None, groupOf also reports
// no group for the family and its children.
enum class FamilyTie { None, Disjoint, Cover };

// Four sets A, B, C, D over 0 .. 9; a family F over B, C, D.
CollectionModel fourSets() {
  CollectionModel m;
  m.nbValues = 10;
  m.collections.resize(4);
  // The model's own family carries no tie. The tie the engine sees comes from FakeCollections, so
  // each test picks it through build.
  m.families.push_back(FamilySpec{{1, 2, 3}, Tie::None});
  return m;
}

// The tentative solution as the engine sees it: committed and current
// contents, a move's own changes, masked collections; every change
// enforces the super groups of the membership it changes.
class FakeCollections final : public SuperGroupCollections {
public:
  FakeCollections(const SuperGroupFixedFields& groups, std::uint32_t family, std::vector<std::uint32_t> children,
                  FamilyTie tie)
      : groups_(&groups), family_(family), children_(std::move(children)), tie_(tie) {}

  // Set after construction, because the engine is itself built from this object. insertValue and
  // removeValue may dereference it, so it has to be in place before the engine runs.
  SuperGroupImplications* engine = nullptr;
  std::map<std::uint32_t, std::set<std::int64_t>> committed;
  std::map<std::uint32_t, std::set<std::int64_t>> current;
  std::set<std::uint32_t> masked;
  // Records changes made through insertValue and removeValue. Edits that a test writes straight
  // into current do not appear here.
  std::vector<std::string> log;

  // Commits a state: both contents equal.
  void start(std::map<std::uint32_t, std::set<std::int64_t>> contents) {
    // Copy first, then move: the argument is consumed by the second assignment.
    committed = contents;
    current = std::move(contents);
  }

  bool isFamily(std::uint32_t node) const override { return node == family_; }
  std::span<const std::uint32_t> childrenOf(std::uint32_t) const override { return children_; }
  bool committedMembership(std::int64_t v, std::uint32_t c) const override { return holds(committed, v, c); }
  bool currentMembership(std::int64_t v, std::uint32_t c) const override { return holds(current, v, c); }
  // The family's node index doubles as the group id, shared by the family and its children. Other
  // collections, such as A, get kNone.
  std::int64_t groupOf(std::uint32_t c) const override {
    if (tie_ == FamilyTie::None) return PendingPlacement::kNone;
    return c == family_ || std::count(children_.begin(), children_.end(), c) ? std::int64_t{family_}
                                                                             : PendingPlacement::kNone;
  }
  bool belongsTo(std::uint32_t c, std::uint32_t f) const override {
    return f == family_ && (c == family_ || std::count(children_.begin(), children_.end(), c) != 0);
  }
  bool underCover(std::uint32_t) const override { return tie_ == FamilyTie::Cover; }
  bool underPartitionOrDisjoint(std::uint32_t) const override { return tie_ == FamilyTie::Disjoint; }
  bool underCoverOrPartition(std::uint32_t) const override { return tie_ == FamilyTie::Cover; }
  // Reads the committed contents and returns the first holder in child order, whereas
  // childrenHolding reads the current contents and returns them all.
  std::int64_t committedChildOf(std::uint32_t, std::int64_t v) const override {
    for (const std::uint32_t c : children_) {
      if (committed.count(c) && committed.at(c).count(v)) return c;
    }
    return PendingPlacement::kNone;
  }
  std::vector<std::uint32_t> childrenHolding(std::uint32_t, std::int64_t v) const override {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t c : children_) {
      if (current.count(c) && current.at(c).count(v)) out.push_back(c);
    }
    return out;
  }

  // Gives one of three results. An absent value is kNotPresent and changes nothing; a value that
  // is current but not committed was added during this move, so taking it out again is kFailed;
  // otherwise it is erased, and kRemoved still depends on its super groups accepting absence.
  int removeValue(std::int64_t v, std::uint32_t c) override {
    if (!currentMembership(v, c)) return kNotPresent;
    if (!committedMembership(v, c)) return kFailed;  // the move put it there
    current[c].erase(v);
    log.push_back("-" + std::to_string(v) + "@" + std::to_string(c));
    return enforceAll(v, c, SuperGroupImplications::kAbsent) ? kRemoved : kFailed;
  }
  bool insertValue(std::int64_t v, std::uint32_t c) override {
    // Returning early for a value already there ends the round trip between fake and engine
    // without a second log entry.
    if (currentMembership(v, c)) return true;
    // A value committed here but no longer current was taken out by this move, so putting it back
    // is refused, just as for a masked collection.
    if (committedMembership(v, c) || masked.count(c)) return false;
    current[c].insert(v);
    log.push_back("+" + std::to_string(v) + "@" + std::to_string(c));
    return enforceAll(v, c, SuperGroupImplications::kPresent);
  }
  // Takes the first child in the order B, C, D that can receive the value, which keeps the
  // outcomes predictable.
  std::int64_t chooseCollection(const PendingPlacement& p, std::int64_t) override {
    for (const std::uint32_t c : children_) {
      if (canReceive(p, c)) return c;
    }
    return PendingPlacement::kNone;
  }
  bool canReceive(const PendingPlacement& p, std::uint32_t c) override {
    return !masked.count(c) && std::count(p.forbiddenCollections.begin(), p.forbiddenCollections.end(), c) == 0;
  }

private:
  static bool holds(const std::map<std::uint32_t, std::set<std::int64_t>>& s, std::int64_t v, std::uint32_t c) {
    return s.count(c) != 0 && s.at(c).count(v) != 0;
  }
  // One membership can lie in several super groups, and each must accept the target. The first
  // refusal ends the loop, and earlier demands are not undone here.
  bool enforceAll(std::int64_t v, std::uint32_t c, std::uint32_t target) {
    for (std::uint32_t i = 0; i < groups_->superGroupCount(v, c); ++i) {
      if (!engine->enforce(groups_->superGroupAt(v, c, i), target)) return false;
    }
    return true;
  }

  const SuperGroupFixedFields* groups_;
  std::uint32_t family_;
  std::vector<std::uint32_t> children_;
  FamilyTie tie_;
};

struct Fixture {
  // Members are initialised in declaration order, so context must stay ahead of fields and the
  // node indices that read from it.
  CollectionContext context{fourSets()};
  CollectionVarFixedFields fields{context.kernel(), {}, {}};
  std::uint32_t a = context.collection(0);
  std::uint32_t b = context.collection(1);
  std::uint32_t c = context.collection(2);
  std::uint32_t d = context.collection(3);
  std::uint32_t f = context.family(0);
  CollectionValueRelations relations;
  std::unique_ptr<SuperGroupFixedFields> groups;
  std::unique_ptr<FakeCollections> collections;
  std::unique_ptr<SuperGroupImplications> engine;

  void link(std::uint32_t x, std::int64_t u, std::uint32_t y, std::int64_t w, std::uint32_t type) {
    // With type 2 both memberships land in one super group and follow each other both ways. With
    // type 0 they form two super groups, the first implying the second.
    relations.links.push_back(MembershipLink{u, w, type, x, y});
  }
  void build(FamilyTie tie = FamilyTie::None) {
    // The order matters: the fake points to groups, the engine refers to both, and the fake gets
    // its engine pointer last.
    groups = std::make_unique<SuperGroupFixedFields>(context.kernel(), fields, relations);
    collections = std::make_unique<FakeCollections>(*groups, f, std::vector<std::uint32_t>{b, c, d}, tie);
    engine = std::make_unique<SuperGroupImplications>(*groups, *collections);
    collections->engine = engine.get();
  }
  // The move's own change, then the repair.
  bool move(std::uint32_t collection, std::int64_t v, bool insert, bool feasible = true) {
    // Writes to current directly, bypassing insertValue and removeValue, so nothing is logged or
    // enforced until propagate reads the change list. The committed contents keep the state before
    // the move.
    DecisionChange change{collection, {}, {}};
    if (insert) {
      collections->current[collection].insert(v);
      change.added.push_back(v);
    } else {
      collections->current[collection].erase(v);
      change.removed.push_back(v);
    }
    const std::vector<DecisionChange> changes{change};
    return engine->propagate(changes, feasible);
  }
  bool holds(std::uint32_t collection, std::int64_t v) const { return collections->current[collection].count(v) != 0; }
};

TEST(SuperGroupImplicationsTest, WithoutSuperGroupsEveryMoveStands) {
  Fixture t;
  t.build();
  t.collections->start({});
  EXPECT_TRUE(t.move(t.a, 4, true));
  // An empty log shows that the engine asked for no change of its own.
  EXPECT_TRUE(t.collections->log.empty());
}

TEST(SuperGroupImplicationsTest, AnAddedValueBringsItsSuperGroup) {
  for (const bool maskB : {false, true}) {
    SCOPED_TRACE(maskB);
    Fixture t;
    t.link(t.a, 4, t.b, 7, 2);
    t.build();
    t.collections->start({});
    if (maskB) t.collections->masked.insert(t.b);
    EXPECT_TRUE(t.move(t.a, 4, true));
    // A collection that cannot receive the value is passed over.
    EXPECT_EQ(t.holds(t.b, 7), !maskB);
  }
}

TEST(SuperGroupImplicationsTest, ARemovedValueTakesItsSuperGroupAlong) {
  Fixture t;
  t.link(t.a, 4, t.b, 7, 2);
  t.build();
  // 7 is committed in B, so removeValue may take it out.
  t.collections->start({{t.a, {4}}, {t.b, {7}}});
  EXPECT_TRUE(t.move(t.a, 4, false));
  EXPECT_FALSE(t.holds(t.b, 7));
}

TEST(SuperGroupImplicationsTest, AMoveThatInsertedTheMemberToRemoveFails) {
  for (const bool feasible : {true, false}) {
    SCOPED_TRACE(feasible);
    Fixture t;
    t.link(t.a, 4, t.b, 7, 2);
    t.build();
    t.collections->start({{t.a, {4}}});
    t.collections->current[t.b].insert(7);  // the move inserted 7 into B ...
    // Two collections change at once, so the list is written by hand instead of through
    // Fixture::move. As 7 is current but not committed in B, removeValue answers kFailed when the
    // engine asks for it back.
    const std::vector<DecisionChange> changes{{t.a, {}, {4}}, {t.b, {7}, {}}};
    t.collections->current[t.a].erase(4);  // ... and removed 4 from A
    // Infeasible already: the failure is tolerated and the placements
    // (none left here) apply.
    EXPECT_EQ(t.engine->propagate(changes, feasible), !feasible);
  }
}

TEST(SuperGroupImplicationsTest, ImplicationsAreFollowedForwardWhenPresentAndBackwardWhenAbsent) {
  // S = {(A, 1)} implies T = {(B, 2)}.
  Fixture t;
  t.link(t.a, 1, t.b, 2, 0);
  t.build();
  // The one-way link keeps its two memberships in separate super groups, so either can be demanded
  // on its own.
  ASSERT_EQ(t.groups->superGroupCount(), 2u);
  const SuperGroup& s = t.groups->superGroupAt(1, t.a, 0);
  const SuperGroup& target = t.groups->superGroupAt(2, t.b, 0);
  t.collections->start({});
  const std::vector<const SuperGroup*> present{&s};
  EXPECT_TRUE(t.engine->run(present, SuperGroupImplications::kPresent));
  EXPECT_TRUE(t.holds(t.a, 1));
  EXPECT_TRUE(t.holds(t.b, 2));

  // The absence of T forces S out as well, since S present would imply T.
  t.collections->start({{t.a, {1}}, {t.b, {2}}});
  const std::vector<const SuperGroup*> absentT{&target};
  EXPECT_TRUE(t.engine->run(absentT, SuperGroupImplications::kAbsent));
  EXPECT_FALSE(t.holds(t.a, 1));
  EXPECT_FALSE(t.holds(t.b, 2));

  // The absence of S says nothing about T, so 2 stays in B.
  t.collections->start({{t.a, {1}}, {t.b, {2}}});
  const std::vector<const SuperGroup*> absentS{&s};
  EXPECT_TRUE(t.engine->run(absentS, SuperGroupImplications::kAbsent));
  EXPECT_FALSE(t.holds(t.a, 1));
  EXPECT_TRUE(t.holds(t.b, 2));
}

TEST(SuperGroupImplicationsTest, OppositeDemandsOnOneSuperGroupConflict) {
  Fixture t;
  t.link(t.a, 1, t.b, 2, 2);
  t.build();
  const SuperGroup& s = t.groups->superGroup(0);
  t.collections->start({});
  // enforce is called here without propagate or run, so the test clears the engine's state itself
  // first.
  t.engine->reset();
  EXPECT_TRUE(t.engine->enforce(s, SuperGroupImplications::kPresent));
  EXPECT_TRUE(t.engine->enforce(s, SuperGroupImplications::kPresent));
  // The super group has two members, (A, 1) and (B, 2), and the repeated demand adds nothing to
  // the count.
  EXPECT_EQ(t.engine->pendingCount(), 2u);  // enforced once
  EXPECT_FALSE(t.engine->enforce(s, SuperGroupImplications::kAbsent));
  // A run without super groups succeeds even after the refused demand and leaves nothing pending.
  EXPECT_TRUE(t.engine->run({}, SuperGroupImplications::kPresent));
  EXPECT_EQ(t.engine->pendingCount(), 0u);
}

TEST(SuperGroupImplicationsTest, ADisjointFamilyGivesUpItsCommittedHolderFirst) {
  Fixture t;
  t.link(t.a, 4, t.b, 7, 2);
  t.build(FamilyTie::Disjoint);
  // 7 starts in C. Once 4 enters A, 7 is needed in B, and the disjoint family cannot hold it in
  // both, so C must lose it.
  t.collections->start({{t.c, {7}}});
  EXPECT_TRUE(t.move(t.a, 4, true));
  EXPECT_TRUE(t.holds(t.b, 7));
  EXPECT_FALSE(t.holds(t.c, 7));
}

TEST(SuperGroupImplicationsTest, ACoveredValueMovesToAnotherChild) {
  for (const bool room : {true, false}) {
    SCOPED_TRACE(room);
    Fixture t;
    t.link(t.a, 4, t.b, 7, 2);
    // 4 leaving A drives 7 out of B, but the cover still wants 7 in some child. chooseCollection
    // tries B first and reaches C only if the placement forbids B. With C and D masked no child is
    // left, and the move fails.
    t.build(FamilyTie::Cover);
    t.collections->start({{t.a, {4}}, {t.b, {7}}});
    if (!room) {
      t.collections->masked.insert(t.c);
      t.collections->masked.insert(t.d);
    }
    EXPECT_EQ(t.move(t.a, 4, false), room);
    if (room) {
      EXPECT_FALSE(t.holds(t.b, 7));
      EXPECT_TRUE(t.holds(t.c, 7));
    }
  }
}

TEST(SuperGroupImplicationsTest, StatesReadTheCommittedSolution) {
  Fixture t;
  t.link(t.a, 1, t.b, 2, 2);
  t.build();
  const SuperGroup& s = t.groups->superGroup(0);
  t.collections->start({{t.a, {1}}, {t.b, {2}}});
  // The state is 0 when both members are held, 2 when just one of them is, and 1 when neither is.
  EXPECT_EQ(t.engine->superGroupState(s), 0u);
  t.collections->start({{t.a, {1}}});
  EXPECT_EQ(t.engine->superGroupState(s), 2u);
  t.collections->start({});
  EXPECT_EQ(t.engine->superGroupState(s), 1u);
}

}  // namespace vorlan::super_group_implications_test
