/*
 * Checks a move structure over collection variables (sets and lists) against answers recomputed
 * the slow way from the model and the collection contents. Most tests build a Structure, assign
 * contents, edit through the dag or through the move structure, and compare the result with a
 * plain recount. The first tests cover the candidate slots, which change on commit and on a
 * priority change but must stay as they were after a rollback. The later ones cover the packing
 * window, listener registration, closed collections, the value samplers, group picking with its
 * subset-sum search, and the value edits. Random tests use fixed seeds, so a failing round can be
 * run again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/evaluation/ChangedPriorityListener.h"
#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/NodeClassification.h"

namespace vorlan::collection_move_structure_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::randomPartitionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;

using Contents = std::vector<std::vector<std::int64_t>>;

// A context, its record, tracker and generator, and the move structure
// over them.
struct Structure {
  // Members are built in declaration order, whatever the order of this list: tracker needs m and
  // record, and ms needs all four others, so it is made last in the body. Destruction runs
  // backwards, so ms goes first, while the dag whose listener lists it must leave still exists.
  // Moving ms above the others would break both directions.
  explicit Structure(CollectionModel model, std::uint32_t seed = 17)
      : m(std::move(model)), record(m.kernel(), {}, {}), tracker(record, m.dag()), rng(seed) {
    ms = std::make_unique<CollectionVarMoveStructure>(m.dag(), record, tracker, nullptr, rng);
  }

  void evaluateAndCommit() {
    m.dag().evaluateUpToLevel(EvaluationRequest{m.kernel().nbPriorities, false});
    m.dag().commit();
  }

  CollectionContext m;
  CollectionVarFixedFields record;
  OccurrenceTracker tracker;
  RandomGenerator rng;
  std::unique_ptr<CollectionVarMoveStructure> ms;
};

// There are nine slots per kind, numbered 3 * link + size. Link is 0 for either, 1 for linked and
// 2 for standalone; size is 0 for either, 1 for variable and 2 for fixed. Slot 5 = 3 * 1 + 2 thus
// holds the linked, fixed-size collections, and slot 0 holds them all.
const CandidateSlot& slotOf(const CollectionVarMoveStructure& ms, bool sets, std::uint32_t i) {
  return sets ? ms.setSlot(i) : ms.listSlot(i);
}

// The slot is a sparse set whose active prefix is exactly the positions of
// its category's members with a non-empty committed value.
void expectSlotMatchesRecount(const Dag& dag, const CandidateSlot& slot) {
  ASSERT_NE(slot.category, nullptr);
  // The category size is read at the current optimized priority, so it can be lower than the
  // slot's memberCount. Positions at or above this count must not be in the active prefix, because
  // the expected set below is filled from positions under it only.
  const std::uint32_t count = slot.category->countAt(dag.optimizedPriority());
  ASSERT_GE(slot.memberCount, count);
  // members and memberPositions must be inverse permutations over the whole slot, not just over
  // the active prefix. Removing a position by swapping relies on this for the inactive part too.
  for (std::uint32_t i = 0; i < slot.memberCount; ++i) ASSERT_EQ(slot.memberPositions[slot.members[i]], i);
  std::set<std::uint32_t> expected;
  for (std::uint32_t p = 0; p < count; ++p) {
    if (committedCollectionSize(dag, slot.category->at(p)) > 0) expected.insert(p);
  }
  const std::set<std::uint32_t> prefix(slot.members.begin(), slot.members.begin() + slot.nonEmptyCount);
  // A std::set drops duplicates, so equal sizes prove that no position occurs twice in the prefix.
  // Without this check a prefix such as {2, 2} would pass as {2}.
  ASSERT_EQ(slot.nonEmptyCount, prefix.size());
  EXPECT_EQ(prefix, expected);
}

void expectAllSlotsMatch(const Structure& s) {
  for (const bool sets : {true, false}) {
    for (std::uint32_t i = 0; i < 9; ++i) {
      SCOPED_TRACE(testing::Message() << (sets ? "set" : "list") << " slot " << i);
      ASSERT_NO_FATAL_FAILURE(expectSlotMatchesRecount(s.m.dag(), slotOf(*s.ms, sets, i)));
    }
  }
}

// The classes of a collection from the model: linked when a tied family
// holds it, fixed when its count's bounds are equal.
std::pair<std::uint32_t, std::uint32_t> classesOf(const CollectionModel& model, std::uint32_t i) {
  bool linked = false;
  for (const FamilySpec& f : model.families) {
    if (f.tie != Tie::None && std::count(f.members.begin(), f.members.end(), i) != 0) linked = true;
  }
  const auto& count = model.collections[i].count;
  const bool fixed = count && count->second <= count->first;
  return {linked ? 1u : 2u, fixed ? 2u : 1u};
}

// Every slot ranges over the collections of its class.
void expectSlotCategoriesFollowTheClasses(const Structure& s) {
  const CollectionModel& model = s.m.model();
  for (std::uint32_t c = 0; c < model.nbCollections(); ++c) {
    const auto [link, size] = classesOf(model, c);
    const bool isSet = !model.collections[c].list;
    for (const bool sets : {true, false}) {
      for (std::uint32_t i = 0; i < 9; ++i) {
        // Index part 0 accepts both classes, so a collection belongs to four of the nine slots of
        // its own kind. A linked, fixed one has classes (1, 2) and must appear in slots 0, 2, 3
        // and 5. The comparison below is an equality, so a collection in a slot where it does not
        // belong fails as surely as a missing one.
        const bool linkMatches = i / 3 == 0 || i / 3 == link;
        const bool sizeMatches = i % 3 == 0 || i % 3 == size;
        EXPECT_EQ(slotOf(*s.ms, sets, i).category->containsNode(s.m.collection(c)),
                  sets == isSet && linkMatches && sizeMatches)
            << "collection " << c << (sets ? " set" : " list") << " slot " << i;
      }
    }
  }
}

// Copies the full member order and the active count of all 18 slots. Comparing two copies is
// stricter than a recount: it also catches a reordering that leaves the active prefix the same as
// a set.
std::vector<std::pair<std::vector<std::uint32_t>, std::uint32_t>> slotState(const CollectionVarMoveStructure& ms) {
  std::vector<std::pair<std::vector<std::uint32_t>, std::uint32_t>> state;
  for (const bool sets : {true, false}) {
    for (std::uint32_t i = 0; i < 9; ++i) state.emplace_back(slotOf(ms, sets, i).members, slotOf(ms, sets, i).nonEmptyCount);
  }
  return state;
}

// c0 linked variable, c1 linked fixed, c2 standalone variable, c3
// standalone fixed, c4 linked variable; c0, c1, c4 under a partition.
CollectionModel fourClassModel() {
  CollectionModel model;
  model.nbValues = 6;
  model.collections.resize(5);
  model.collections[1].count = std::make_pair(1.0, 1.0);
  model.collections[3].count = std::make_pair(1.0, 1.0);
  model.families.push_back(FamilySpec{{0, 1, 4}, Tie::Partition});
  return model;
}

// A collection going from one value to empty in a committed move leaves the
// active prefix of its four slots; the same move rolled back changes no
// slot.
TEST(CollectionVarMoveStructureTest, EmptiedCollectionLeavesItsFourSlots) {
  for (std::uint32_t which = 0; which < 4; ++which) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(testing::Message() << "collection " << which << (commit ? " committed" : " rolled back"));
      Structure s(fourClassModel());
      Contents start = {{1}, {2}, {3}, {4}, {5}};
      // The collection under test holds only value 0, which no other collection has, so one
      // removal empties it. The others keep one value each and stay active.
      start[which] = {0};
      s.m.assign(start);
      ASSERT_NO_FATAL_FAILURE(expectAllSlotsMatch(s));
      const auto [link, size] = classesOf(s.m.model(), which);
      // With classes (link, size) the four slots are 0, size, 3 * link and 3 * link + size. For
      // c3, standalone and fixed, that gives 0, 2, 6 and 8.
      const std::array<std::uint32_t, 4> four = {0, size, 3 * link, 3 * link + size};
      const NodeIndex c = s.m.collection(which);
      for (const std::uint32_t i : four) {
        const CandidateSlot& slot = s.ms->setSlot(i);
        ASSERT_TRUE(slot.isActive(slot.category->indexOf(c))) << "slot " << i;
      }
      const auto before = slotState(*s.ms);
      ASSERT_TRUE(s.m.dag().removeSetElement(c, 0));
      // A linked collection hands value 0 to c4, so the partition family still holds that value
      // once. c4 already has value 5, so it is non-empty before and after and its own slots do not
      // change.
      if (link == 1) {
        ASSERT_TRUE(s.m.dag().addSetElement(s.m.collection(4), 0));
      }
      // Evaluation runs before the branch, so the rollback case covers an evaluated move and not
      // merely a pending edit. The slots must not react until the commit.
      s.m.dag().evaluateUpToLevel(EvaluationRequest{s.m.kernel().nbPriorities, false});
      if (!commit) {
        s.m.dag().rollback();
        EXPECT_EQ(slotState(*s.ms), before);
        continue;
      }
      s.m.dag().commit();
      for (const std::uint32_t i : four) {
        const CandidateSlot& slot = s.ms->setSlot(i);
        EXPECT_FALSE(slot.isActive(slot.category->indexOf(c))) << "slot " << i;
      }
      ASSERT_NO_FATAL_FAILURE(expectAllSlotsMatch(s));
    }
  }
}

// The slots follow sets and lists of every class under random edits,
// commits, rollbacks and priority changes: after each commit the active
// prefixes equal the recount, after each rollback nothing moved.
TEST(CollectionVarMoveStructureTest, SlotsEqualTheRecountUnderRandomMoves) {
  std::mt19937 rng(99173);
  for (int round = 0; round < 30; ++round) {
    // The random partition model supplies linked collections. The extra ones below add standalone
    // collections and a second kind of tie, so that slots of several classes have members.
    CollectionModel model = randomPartitionModel(rng);
    const std::uint32_t extra = 1 + rng() % 4;
    FamilySpec disjoint{{}, Tie::Disjoint};
    for (std::uint32_t e = 0; e < extra; ++e) {
      CollectionSpec c;
      c.list = rng() % 2 == 0;
      // Kind 0 leaves the count out, kind 1 fixes it at 2, and kind 2 gives the range 0 to
      // nbValues. Kinds 0 and 2 both fall in the variable-size class, the second with an explicit
      // count.
      const std::uint32_t sizeKind = rng() % 3;
      if (sizeKind == 1) c.count = std::make_pair(2.0, 2.0);
      if (sizeKind == 2) c.count = std::make_pair(0.0, double(model.nbValues));
      // nbCollections() is read before the push_back below, so it equals the index this collection
      // is about to get. Swapping the two steps would link the wrong one.
      if (rng() % 2 == 0) disjoint.members.push_back(model.nbCollections());
      model.collections.push_back(c);
    }
    if (!disjoint.members.empty()) model.families.push_back(disjoint);
    Structure s(model, 5 + round);
    SCOPED_TRACE(testing::Message() << "round " << round << "\n" << model);
    ASSERT_NO_FATAL_FAILURE(expectSlotCategoriesFollowTheClasses(s));
    s.m.assign(model.feasible);
    ASSERT_NO_FATAL_FAILURE(expectAllSlotsMatch(s));
    const std::uint32_t n = model.nbValues;
    for (int move = 0; move < 330; ++move) {
      const std::uint32_t edits = 1 + rng() % 4;
      for (std::uint32_t e = 0; e < edits; ++e) {
        const std::uint32_t i = rng() % model.nbCollections();
        const NodeIndex c = s.m.collection(i);
        const auto v = static_cast<double>(rng() % n);
        const std::uint32_t what = rng() % 10;
        if (model.collections[i].list) {
          if (what == 0) {
            s.m.dag().clearList(c);
          } else if (!s.m.dag().appendListElement(c, v)) {
            s.m.dag().removeListElement(c, v);
          }
        } else if (what == 0) {
          s.m.dag().clearSet(c);
        } else {
          s.m.dag().flipSetElement(c, v);
        }
      }
      s.m.dag().evaluateUpToLevel(EvaluationRequest{s.m.kernel().nbPriorities, false});
      // About one move in three is rolled back. The state is copied after the evaluation and
      // before the rollback, so a slot that changed on the rollback itself would be seen.
      if (rng() % 3 == 0) {
        const auto before = slotState(*s.ms);
        s.m.dag().rollback();
        ASSERT_EQ(slotState(*s.ms), before) << "move " << move;
      } else {
        s.m.dag().commit();
        ASSERT_NO_FATAL_FAILURE(expectAllSlotsMatch(s)) << "move " << move;
      }
      // Happens about eight times in the 330 moves, and only between moves, when no edit is
      // pending. The category counts depend on the optimized priority, so the slots must be
      // rebuilt or trimmed both on the way down to level 0 and on the way back. The old level is
      // restored so that later moves run as before.
      if (rng() % 40 == 0) {
        const std::uint32_t top = s.m.dag().optimizedPriority();
        s.m.dag().setOptimizedPriority(0);
        ASSERT_NO_FATAL_FAILURE(expectAllSlotsMatch(s)) << "move " << move << " at level 0";
        s.m.dag().setOptimizedPriority(top);
        ASSERT_NO_FATAL_FAILURE(expectAllSlotsMatch(s)) << "move " << move << " back at the top level";
      }
    }
  }
}

// The sets are laid out with the variable-size ones first and the fixed ones after them, so index
// variableSets is the first fixed set. A row with askFamily false therefore needs at least one
// fixed set.
struct WindowCase {
  const char* name;
  std::uint32_t variableSets;
  std::uint32_t fixedSets;
  std::uint32_t nonEmptyVariable;  // the first ones hold one value each
  std::uint32_t minWindow;
  bool askFamily;  // the family (k children), else the first fixed set's count node (one child)
  std::uint32_t expected;
};

// The window of a node over the variable-size set slot: the active count
// scaled by children / slot size when they differ, over 50, at least
// minWindow; minWindow when the slot holds no position.
TEST(CollectionVarMoveStructureTest, PackingWindowScalesTheActiveVariableSets) {
  // The division rounds down: 249 / 50 is 4, which minWindow lifts to 5, while 250 / 50 is exactly
  // 5 and 300 / 50 is 6. With 600 children over 300 variable sets the active count doubles, and
  // 300 * 600 / 300 / 50 is 12. With one child, 300 * 1 / 300 is 1, which falls to 0 after the
  // division and so gives the minimum.
  const WindowCase cases[] = {
      {"few non-empty, child count equals the slot size", 10, 0, 7, 5, true, 5},
      {"249 non-empty of 300", 300, 0, 249, 5, true, 5},
      {"250 non-empty of 300", 300, 0, 250, 5, true, 5},
      {"300 non-empty of 300", 300, 0, 300, 5, true, 6},
      {"twice as many children as variable sets", 300, 300, 300, 5, true, 12},
      {"fewer children than variable sets", 300, 300, 300, 5, false, 5},
      {"no variable-size set", 0, 4, 0, 5, true, 5},
      {"no variable-size set, larger minimum", 0, 4, 0, 9, true, 9},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t k = c.variableSets + c.fixedSets;
    CollectionModel model = tiedModel(k, k, Tie::Disjoint);
    for (std::uint32_t i = c.variableSets; i < k; ++i) model.collections[i].count = std::make_pair(1.0, 1.0);
    Contents contents(k);
    // Set i holds just value i, so the sets are disjoint, and the fixed sets filled by the next
    // loop meet their count of 1. Variable sets from nonEmptyVariable on stay empty and must not
    // count as active.
    for (std::uint32_t i = 0; i < c.nonEmptyVariable; ++i) contents[i] = {i};
    for (std::uint32_t i = c.variableSets; i < k; ++i) contents[i] = {i};
    Structure s(model);
    s.m.assign(contents);
    s.ms->minWindow = c.minWindow;
    // Slot 1 is the variable-size class with either link. Checking its two counts first separates
    // a wrong slot from a wrong window formula.
    ASSERT_EQ(s.ms->setSlot(1).memberCount, c.variableSets);
    ASSERT_EQ(s.ms->setSlot(1).nonEmptyCount, c.nonEmptyVariable);
    // The family has k children; a count node has one.
    const NodeIndex node = c.askFamily ? s.m.family(0) : static_cast<NodeIndex>(s.m.count(c.variableSets));
    EXPECT_EQ(s.ms->packingWindow(node), c.expected);
    EXPECT_EQ(s.ms->familyRadius(node), c.expected);
  }
}

// The callbacks are empty because only the object's address matters here: the test compares the
// pointers in the listener lists.
struct RecordingCommitListener final : CommitListener {
  void beforeCommit(Dag&) override {}
  void afterCommit(Dag&) override {}
};
struct RecordingPriorityListener final : ChangedPriorityListener {
  void priorityChanged(std::uint32_t) override {}
};

// The structure joins both listener lists at the end and leaves them
// without disturbing the others' order.
TEST(CollectionVarMoveStructureTest, RegistersAndErasesItselfKeepingOrder) {
  CollectionContext m(tiedModel(3, 4, Tie::Partition));
  CollectionVarFixedFields record(m.kernel(), {}, {});
  OccurrenceTracker tracker(record, m.dag());
  RandomGenerator rng(3);
  RecordingCommitListener before;
  RecordingCommitListener after;
  RecordingPriorityListener priorityBefore;
  RecordingPriorityListener priorityAfter;
  // These are references to the live lists, so they show later changes, while the two copies below
  // freeze the contents from before the test registers anything.
  auto& commits = m.dag().commitEngine().commitListeners();
  auto& priorities = m.dag().priorityListeners();
  const std::vector<CommitListener*> initialCommits = commits;
  const std::vector<ChangedPriorityListener*> initialPriorities = priorities;
  m.dag().addCommitListener(&before);
  priorities.push_back(&priorityBefore);
  auto ms = std::make_unique<CollectionVarMoveStructure>(m.dag(), record, tracker, nullptr, rng);
  // The cast to the base matters: the structure is registered under two listener bases, whose
  // subobjects can have different addresses from the object itself.
  ASSERT_EQ(commits.back(), static_cast<CommitListener*>(ms.get()));
  ASSERT_EQ(priorities.back(), static_cast<ChangedPriorityListener*>(ms.get()));
  // Putting a listener behind the structure means that its destructor has to erase from the middle
  // of the list. Popping the last entry, or swapping with it, would then show up in the
  // comparisons below.
  m.dag().addCommitListener(&after);
  priorities.push_back(&priorityAfter);
  ms.reset();
  std::vector<CommitListener*> expectedCommits = initialCommits;
  expectedCommits.push_back(&before);
  expectedCommits.push_back(&after);
  EXPECT_EQ(commits, expectedCommits);
  std::vector<ChangedPriorityListener*> expectedPriorities = initialPriorities;
  expectedPriorities.push_back(&priorityBefore);
  expectedPriorities.push_back(&priorityAfter);
  EXPECT_EQ(priorities, expectedPriorities);
}

// Closed collections are counted once each; the open candidates are the
// focus node's children that are not closed, in child order.
TEST(CollectionVarMoveStructureTest, ClosedCollectionsAndOpenCandidates) {
  Structure s(tiedModel(5, 6, Tie::Partition));
  const auto c = [&](std::uint32_t i) { return s.m.collection(i); };
  // c(3) is listed twice on purpose, so the closed count must be 2 and not 3.
  const std::vector<NodeIndex> closed = {c(3), c(1), c(3)};
  s.ms->setClosedCollections(closed);
  EXPECT_EQ(s.ms->closedCount(), 2u);
  EXPECT_TRUE(s.ms->openCandidates().empty());  // no focus yet
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s.ms->isClosedCollection(c(i)), i == 1 || i == 3) << i;
    // The same question is asked by node above and by the record's position here; both forms must
    // agree.
    EXPECT_EQ(s.ms->isClosed(s.record.positionOf(c(i))), i == 1 || i == 3) << i;
  }
  // The objective is not a collection, and the query must answer false for it instead of failing.
  EXPECT_FALSE(s.ms->isClosedCollection(s.m.objective()));
  // Writing focusNode alone does not rebuild the candidate list, so the refresh has to follow it.
  // Changing the closed collections later needs no explicit refresh, as the last check shows.
  s.ms->focusNode = s.m.family(0);
  s.ms->refreshOpenCandidates();
  EXPECT_EQ(s.ms->openCandidates(), (std::vector<NodeIndex>{c(0), c(2), c(4)}));
  s.ms->setClosedCollections({});
  EXPECT_EQ(s.ms->closedCount(), 0u);
  EXPECT_EQ(s.ms->openCandidates(), (std::vector<NodeIndex>{c(0), c(1), c(2), c(3), c(4)}));
}

// The random sample test casts a number from 0 to 3 to this type, so the values must stay
// consecutive from 0, and a new one needs its own case in the switches as well as a wider draw.
enum class Sampler { Addable, Removable, Transferable, Probe };

struct NoDrawCase {
  const char* name;
  Sampler sampler;
  std::vector<std::int64_t> content;
  std::uint32_t k;
};

// A sample that cannot be filled for lack of values fails before any draw.
TEST(CollectionVarMoveStructureTest, TooFewValuesFailWithoutDrawing) {
  // The universe has five values. In the first row 5 - 3 = 2 values are free for a request of 3,
  // and in the probe row 5 - 4 = 1 is free for a request of 2. The size alone settles each row,
  // with no need to look at needed or forbidden values.
  const NoDrawCase cases[] = {
      {"addable, n - size < k", Sampler::Addable, {0, 1, 2}, 3},
      {"addable, full set", Sampler::Addable, {0, 1, 2, 3, 4}, 1},
      {"probe, n - size < k", Sampler::Probe, {1, 2, 3, 4}, 2},
      {"removable, size < k", Sampler::Removable, {0, 1}, 3},
      {"removable, empty set", Sampler::Removable, {}, 1},
      {"transferable, size < k", Sampler::Transferable, {4}, 2},
  };
  for (const NoDrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    Structure s(tiedModel(2, 5, Tie::None));
    s.m.assign({c.content, {}});
    // Read after the assignment, so the comparison covers the sampler call only. An unchanged
    // state matters because one extra draw would shift every later random choice made with the
    // shared generator.
    const std::uint32_t state = s.rng.state();
    // 77 lies outside the universe 0 to 4, so a write to the output before the failure would be
    // visible.
    std::vector<std::uint32_t> out(c.k, 77);
    const NodeIndex set = s.m.collection(0);
    bool ok = true;
    switch (c.sampler) {
      case Sampler::Addable: ok = s.ms->sampleAddableValues(set, out); break;
      case Sampler::Removable: ok = s.ms->sampleRemovableMembers(set, out); break;
      case Sampler::Transferable: ok = s.ms->sampleTransferableMembers(set, s.m.collection(1), out); break;
      case Sampler::Probe: ok = s.ms->sampleAddableValuesProbe(set, out); break;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.rng.state(), state);
    EXPECT_EQ(out, std::vector<std::uint32_t>(c.k, 77));
  }
}

struct SingleValueCase {
  const char* name;
  std::vector<std::int64_t> content;
  std::vector<std::int64_t> needed;
  std::vector<std::int64_t> forbidden;
  bool addable;
  bool removable;
  std::int64_t removableMember;
};

// With a universe of one value the distinct sampler gives 0 and the walk
// starts there.
TEST(CollectionVarMoveStructureTest, UniverseOfOneValue) {
  // The row "empty, forbidden" passes the size test, since one value is not held, and must fail on
  // the forbidden value instead. In "held, needed" the only value can be neither added nor
  // removed, and -1 is the answer for no removable member.
  const SingleValueCase cases[] = {
      {"empty, free", {}, {}, {}, true, false, -1},
      {"empty, forbidden", {}, {}, {0}, false, false, -1},
      {"held, free", {0}, {}, {}, false, true, 0},
      {"held, needed", {0}, {0}, {}, false, false, -1},
  };
  for (const SingleValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    CollectionModel model = tiedModel(1, 1, Tie::None);
    model.collections[0].needed = c.needed;
    model.collections[0].forbidden = c.forbidden;
    Structure s(model);
    s.m.assign({c.content});
    const NodeIndex set = s.m.collection(0);
    std::vector<std::uint32_t> out(1, 9);
    EXPECT_EQ(s.ms->sampleAddableValues(set, out), c.addable);
    if (c.addable) {
      EXPECT_EQ(out[0], 0u);
    }
    // The buffer is reset to 9, which is outside the universe, before each sampler. Otherwise a 0
    // left by the previous call could pass for a fresh result.
    out.assign(1, 9);
    EXPECT_EQ(s.ms->sampleAddableValuesProbe(set, out), c.addable);
    if (c.addable) {
      EXPECT_EQ(out[0], 0u);
    }
    out.assign(1, 9);
    EXPECT_EQ(s.ms->sampleRemovableMembers(set, out), c.removable);
    if (c.removable) {
      EXPECT_EQ(out[0], 0u);
    }
    EXPECT_EQ(s.ms->pickRemovableMember(set), c.removableMember);
  }
}

// The values a sampler may return, recounted from the tentative contents
// and the descriptors' needed and forbidden values.
std::vector<std::uint32_t> acceptable(const CollectionModel& model, const Contents& now, std::uint32_t c,
                                      std::uint32_t target, Sampler sampler) {
  const auto has = [](const std::vector<std::int64_t>& values, std::uint32_t v) {
    return std::count(values.begin(), values.end(), static_cast<std::int64_t>(v)) != 0;
  };
  std::vector<std::uint32_t> out;
  for (std::uint32_t v = 0; v < model.nbValues; ++v) {
    const bool member = has(now[c], v);
    bool ok = false;
    switch (sampler) {
      case Sampler::Addable:
      case Sampler::Probe: ok = !member && !has(model.collections[c].forbidden, v); break;
      case Sampler::Removable: ok = member && !has(model.collections[c].needed, v); break;
      case Sampler::Transferable:
        ok = member && !has(model.collections[c].needed, v) && !has(model.collections[target].forbidden, v);
        break;
    }
    if (ok) out.push_back(v);
  }
  return out;
}

// Random sets and lists with needed and forbidden values, part of each
// move applied tentatively: every sample holds distinct acceptable values
// and the walks fail only when fewer than k values are acceptable; the
// probe never returns a wrong value; no sampler changes a collection.
TEST(CollectionVarMoveStructureTest, SamplesAreDistinctAcceptableValues) {
  std::mt19937 rng(5150);
  for (int round = 0; round < 60; ++round) {
    CollectionModel model;
    model.nbValues = 1 + rng() % 24;
    // At least two collections are needed: the target draw below takes a remainder by k - 1, which
    // would be zero for k = 1.
    const std::uint32_t k = 2 + rng() % 3;
    for (std::uint32_t i = 0; i < k; ++i) {
      CollectionSpec c;
      c.list = rng() % 3 == 0;
      for (std::uint32_t v = 0; v < model.nbValues; ++v) {
        // One draw decides both lists, so a value is needed, forbidden or neither, but never
        // needed and forbidden in the same collection.
        const std::uint32_t r = rng() % 8;
        if (r == 0) c.needed.push_back(v);
        if (r == 1) c.forbidden.push_back(v);
      }
      model.collections.push_back(c);
    }
    model.families.push_back(FamilySpec{{0}, Tie::None});
    Structure s(model, 100 + round);
    SCOPED_TRACE(testing::Message() << "round " << round << "\n" << model);
    for (int block = 0; block < 10; ++block) {
      Contents start(k);
      for (std::uint32_t i = 0; i < k; ++i) {
        for (std::uint32_t v = 0; v < model.nbValues; ++v) {
          // Contents are drawn without regard to needed and forbidden values. A collection may
          // hold a forbidden value or lack a needed one, and the samplers must cope with both.
          if (rng() % 2 == 0) start[i].push_back(v);
        }
        if (model.collections[i].list) std::shuffle(start[i].begin(), start[i].end(), rng);
      }
      s.m.assign(start);
      // These edits are neither evaluated nor committed, so the samplers have to read the current
      // contents and not the committed ones.
      for (int e = 0; e < 3; ++e) {  // a move in progress
        const std::uint32_t i = rng() % k;
        const auto v = static_cast<double>(rng() % model.nbValues);
        if (model.collections[i].list) {
          if (!s.m.dag().appendListElement(s.m.collection(i), v)) s.m.dag().removeListElement(s.m.collection(i), v);
        } else {
          s.m.dag().flipSetElement(s.m.collection(i), v);
        }
      }
      const Contents now = s.m.contents();
      for (int ask = 0; ask < 12; ++ask) {
        const std::uint32_t c = rng() % k;
        // Adding 1 to k - 1 before the remainder reaches every collection but c itself. For k = 3
        // and c = 2 the sum is 3 or 4, which gives target 0 or 1.
        const std::uint32_t target = (c + 1 + rng() % (k - 1)) % k;
        const auto sampler = static_cast<Sampler>(rng() % 4);
        // The request runs from 0 to nbValues + 1. Zero must succeed with an empty sample, except
        // that the probe is not held to it, and nbValues + 1 can never be met.
        const std::uint32_t want = rng() % (model.nbValues + 2);
        const std::vector<std::uint32_t> allowed = acceptable(model, now, c, target, sampler);
        std::vector<std::uint32_t> out(want);
        const NodeIndex node = s.m.collection(c);
        bool ok = false;
        switch (sampler) {
          case Sampler::Addable: ok = s.ms->sampleAddableValues(node, out); break;
          case Sampler::Removable: ok = s.ms->sampleRemovableMembers(node, out); break;
          case Sampler::Transferable: ok = s.ms->sampleTransferableMembers(node, s.m.collection(target), out); break;
          case Sampler::Probe: ok = s.ms->sampleAddableValuesProbe(node, out); break;
        }
        SCOPED_TRACE(testing::Message() << "block " << block << " collection " << c << " target " << target
                                        << " sampler " << static_cast<int>(sampler) << " k " << want << " contents "
                                        << testing::PrintToString(now));
        // The probe may give up although enough values exist, so only one direction is checked for
        // it. The other samplers must succeed exactly when enough values are acceptable.
        if (sampler == Sampler::Probe) {
          if (allowed.size() < want) {
            EXPECT_FALSE(ok);
          }
        } else {
          EXPECT_EQ(ok, allowed.size() >= want);
        }
        if (ok) {
          ASSERT_EQ(out.size(), want);
          std::vector<std::uint32_t> sorted = out;
          std::sort(sorted.begin(), sorted.end());
          EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "repeated value";
          for (const std::uint32_t v : out) {
            EXPECT_TRUE(std::binary_search(allowed.begin(), allowed.end(), v)) << "value " << v;
          }
        }
        const std::int64_t member = s.ms->pickRemovableMember(node);
        const std::vector<std::uint32_t> removable = acceptable(model, now, c, target, Sampler::Removable);
        if (removable.empty()) {
          EXPECT_EQ(member, -1);
        } else {
          // If the call wrongly returned -1, the cast would turn it into the largest 32-bit value,
          // which is not in the list, so the check fails as intended.
          EXPECT_TRUE(std::binary_search(removable.begin(), removable.end(), static_cast<std::uint32_t>(member)))
              << "member " << member;
        }
        // Without detected groups every removable member is a block of
        // weight 1.
        const std::uint32_t size = rng() % (model.nbValues + 1);
        const std::uint32_t maxGroups = rng() % (model.nbValues + 2);
        std::vector<std::uint32_t> groups;
        const bool picked = s.ms->pickGroupsOfSize(node, size, maxGroups, groups);
        const bool enough = now[c].size() >= size;
        const auto reachable =
            static_cast<std::uint32_t>(std::min<std::size_t>(removable.size(), maxGroups));
        // With 5 removable members, size 3 and maxGroups 2, only 2 blocks can be taken, so the
        // result is false yet groups keeps those 2. A caller must not read a non-empty output as
        // success. Only a collection smaller than the size leaves the output empty in every case.
        EXPECT_EQ(picked, enough && reachable >= size) << "size " << size << " max groups " << maxGroups;
        EXPECT_EQ(groups.size(), enough ? std::min(size, reachable) : 0u);
        std::vector<std::uint32_t> sortedGroups = groups;
        std::sort(sortedGroups.begin(), sortedGroups.end());
        EXPECT_TRUE(std::adjacent_find(sortedGroups.begin(), sortedGroups.end()) == sortedGroups.end());
        for (const std::uint32_t v : groups) EXPECT_TRUE(std::binary_search(removable.begin(), removable.end(), v));
      }
      EXPECT_EQ(s.m.contents(), now);
      // Drops the pending edits, so that the next block's assignment does not start in the middle
      // of a move.
      s.m.dag().rollback();
    }
  }
}

// The bounded subset-sum search: a block heavier than the target is never
// taken; with at most six blocks it finds the largest total within the
// target (brute force), and beyond it stays within the target.
TEST(CollectionVarMoveStructureTest, SubsetSumSearchReachesTheBestTotalOnSmallInstances) {
  // Several rows defeat a plain heaviest-first choice. For {4, 3, 3} and target 6, taking 4 leaves
  // room for nothing, while 3 + 3 reaches 6. For {2, 2, 3} and target 4, taking 3 stops at 3,
  // while 2 + 2 reaches 4. When the weights sum to less than the target, as 1 + 1 + 1 against 5,
  // all are taken.
  const struct {
    std::vector<std::uint32_t> weights;
    std::uint64_t target;
    std::uint64_t total;
  } cases[] = {
      {{3}, 2, 0}, {{}, 4, 0}, {{2, 2, 3}, 4, 4}, {{5, 1, 1}, 6, 6}, {{4, 3, 3}, 6, 6}, {{1, 1, 1}, 5, 3},
  };
  for (const auto& c : cases) {
    const SubsetSumChoice choice = searchSubsetSum(c.weights, c.target, 5);
    EXPECT_EQ(choice.total, c.total) << testing::PrintToString(c.weights) << " target " << c.target;
  }
  std::mt19937 rng(321);
  for (int round = 0; round < 3000; ++round) {
    const std::uint32_t m = rng() % 12;
    std::vector<std::uint32_t> weights(m);
    for (std::uint32_t& w : weights) w = 1 + rng() % 9;
    const std::uint64_t target = rng() % 30;
    const SubsetSumChoice choice = searchSubsetSum(weights, target, 5);
    SCOPED_TRACE(testing::Message() << testing::PrintToString(weights) << " target " << target);
    std::vector<std::uint32_t> indices = choice.indices;
    std::sort(indices.begin(), indices.end());
    // The search must return each index at most once. A repeated index would count one block twice
    // and could still add up to a plausible total.
    ASSERT_TRUE(std::adjacent_find(indices.begin(), indices.end()) == indices.end());
    std::uint64_t sum = 0;
    for (const std::uint32_t i : indices) {
      ASSERT_LT(i, m);
      sum += weights[i];
    }
    EXPECT_EQ(sum, choice.total);
    EXPECT_LE(choice.total, target);
    // Bit i of the mask says whether block i is taken, so six blocks mean at most 64 subsets. The
    // empty subset has total 0, which keeps best valid for no blocks or a target of 0.
    if (m <= 6) {
      std::uint64_t best = 0;
      for (std::uint32_t mask = 0; mask < (1u << m); ++mask) {
        std::uint64_t total = 0;
        for (std::uint32_t i = 0; i < m; ++i) {
          if ((mask >> i) & 1u) total += weights[i];
        }
        if (total <= target) best = std::max(best, total);
      }
      EXPECT_EQ(choice.total, best);
    }
  }
}

// Without detected groups or exclusions: a value is its own group,
// nothing is excluded, filtering keeps every value and exclusions never
// apply; the filter mode follows the feasibility of the solution.
TEST(CollectionVarMoveStructureTest, WithoutDetectedGroupsOrExclusions) {
  Structure s(tiedModel(2, 6, Tie::Partition));
  s.m.assign({{0, 2, 4}, {1, 3, 5}});
  const NodeIndex c = s.m.collection(0);
  std::vector<std::uint32_t> out = {9};
  s.ms->appendGroupMembers(c, 3, out);
  s.ms->expandPresentGroups(c, std::vector<std::uint32_t>{4, 1}, out);
  s.ms->expandAbsentGroups(c, std::vector<std::uint32_t>{5}, out);
  // The three calls append to the same vector, so the 9 put there first must survive. Values 3 and
  // 1 are not in the collection but are still passed through, so these calls do not filter by
  // membership.
  EXPECT_EQ(out, (std::vector<std::uint32_t>{9, 3, 4, 1, 5}));
  std::vector<std::uint32_t> excluded = {7};
  s.ms->collectExcludedMembers(c, std::vector<std::uint32_t>{0, 2, 4}, excluded);
  EXPECT_EQ(excluded, (std::vector<std::uint32_t>{7}));
  for (const int mode : {0, 1, 2}) {
    std::vector<std::uint32_t> values = {4, 0, 2};
    s.ms->filterCompatible(c, values, mode);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{4, 0, 2})) << "mode " << mode;
  }
  EXPECT_FALSE(s.ms->exclusionsApply());
  ASSERT_TRUE(s.m.dag().isFeasible());
  EXPECT_EQ(s.ms->exclusionFilterMode(), 0);
  // Value 2 is now in both sets and value 1 in neither, which breaks the partition. The filter
  // mode is expected to go from 0 to 2, while exclusionsApply stays false because there is still
  // nothing to exclude.
  s.m.assign({{0, 2, 4}, {2, 3, 5}});
  ASSERT_FALSE(s.m.dag().isFeasible());
  EXPECT_EQ(s.ms->exclusionFilterMode(), 2);
  EXPECT_FALSE(s.ms->exclusionsApply());
}

// pickGroupsOfSize on plain values: fails at once (no draw) when the
// collection is smaller than the size, skips needed values, and takes at
// most maxGroups blocks.
TEST(CollectionVarMoveStructureTest, GroupsOfSizeOverPlainValues) {
  const struct {
    const char* name;
    std::vector<std::int64_t> content;
    std::vector<std::int64_t> needed;
    std::uint32_t size;
    std::uint32_t maxGroups;
    bool result;
    std::size_t taken;
  } cases[] = {
      {"two of four", {1, 3, 5, 7}, {}, 2, 10, true, 2},
      {"all of four", {1, 3, 5, 7}, {}, 4, 4, true, 4},
      {"larger than the set", {1, 3, 5, 7}, {}, 5, 10, false, 0},
      {"needed values are no blocks", {1, 3, 5}, {1, 3}, 2, 10, false, 1},
      {"too few groups allowed", {1, 3, 5, 7}, {}, 2, 1, false, 1},
      {"size 0", {1, 3}, {}, 0, 3, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CollectionModel model = tiedModel(1, 8, Tie::None);
    model.collections[0].needed = c.needed;
    Structure s(model);
    s.m.assign({c.content});
    const std::uint32_t state = s.rng.state();
    std::vector<std::uint32_t> out;
    EXPECT_EQ(s.ms->pickGroupsOfSize(s.m.collection(0), c.size, c.maxGroups, out), c.result);
    EXPECT_EQ(out.size(), c.taken);
    for (const std::uint32_t v : out) {
      EXPECT_TRUE(std::count(c.content.begin(), c.content.end(), v) != 0 &&
                  std::count(c.needed.begin(), c.needed.end(), v) == 0)
          << v;
    }
    // Holds for the row "larger than the set" only, with 4 values against size 5. The row with
    // needed values also fails, but its 3 values pass the size test, so draws are allowed there.
    if (c.content.size() < c.size) {
      EXPECT_EQ(s.rng.state(), state);
    }
  }
}

struct CountingListener final : CollectionModificationListener {
  void elementAdded(NodeIndex, std::int64_t) override { ++added; }
  void elementRemoved(NodeIndex, std::int64_t) override { ++removed; }
  int added = 0;
  int removed = 0;
};

// Adding a value already held or removing one not held returns false,
// marks nothing and tells no listener; the real edits do all three.
TEST(CollectionVarMoveStructureTest, ValueEditsChangeOnlyWhatTheySay) {
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "list" : "set");
    Structure s(tiedModel(1, 5, Tie::None, std::nullopt, list));
    s.m.assign({{1, 3}});
    // Created and registered after the assignment, so the edits that set up {1, 3} are not
    // counted.
    CountingListener listener;
    s.m.dag().collectionListeners().push_back(&listener);
    const NodeIndex c = s.m.collection(0);
    EXPECT_FALSE(s.ms->removeValue(c, 2));
    EXPECT_FALSE(s.ms->addValue(c, 3));
    // The two refused edits must leave no trace: the decision is not listed as modified and not
    // dirty, so a later evaluation has nothing to redo for it.
    EXPECT_TRUE(s.m.dag().commitEngine().modifiedDecisions().empty());
    EXPECT_FALSE(s.m.dag().isDirty(c));
    EXPECT_EQ(listener.added + listener.removed, 0);
    EXPECT_TRUE(s.ms->holds(c, 3));
    EXPECT_FALSE(s.ms->holds(c, 2));
    EXPECT_TRUE(s.ms->addValue(c, 2));
    EXPECT_TRUE(s.ms->removeValue(c, 1));
    EXPECT_EQ(listener.added, 1);
    EXPECT_EQ(listener.removed, 1);
    EXPECT_TRUE(s.ms->holds(c, 2));
    EXPECT_FALSE(s.ms->holds(c, 1));
    EXPECT_TRUE(s.m.dag().isDirty(c));
    // The listener is declared after s and is destroyed before it, so its pointer must leave the
    // dag's list first. Removing it ahead of the rollback also keeps it from being called while
    // the edits are undone.
    s.m.dag().collectionListeners().pop_back();
    s.m.dag().rollback();
  }
}

}  // namespace vorlan::collection_move_structure_test
