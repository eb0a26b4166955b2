/*
 * Checks that a tracker listening to collection edits can tell, before anything is committed,
 * which collections hold a value and how often a family holds it. Each test assigns committed
 * contents, resets the tracker to make them the baseline, edits through the dag and then compares
 * the tracker's answers. The edits reach the tracker through the dag's listener list, where a
 * fixture keeps it registered for the length of a test. Since changes are counted against the
 * baseline, a reset has to follow each assignment or commit. The last test recounts the real
 * contents after random edits and uses them as the reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"

namespace vorlan::occurrence_tracker_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using testing_collections::tiedModel;

// A context, its record and a tracker registered with the context's
// collection listeners for the whole test.
struct Tracked {
  // The record is built from the context's kernel and the tracker from the record and the dag, so
  // the members have to be declared in the order m, record, tracker.
  explicit Tracked(CollectionModel model) : m(std::move(model)), record(m.kernel(), {}, {}), tracker(record, m.dag()) {
    m.dag().collectionListeners().push_back(&tracker);
    tracker.reset();
  }
  // The listener list holds a raw pointer to the tracker, so it is taken out here, while the
  // tracker and the dag both still exist. The erase needs the entry to be present, because erasing
  // at end() is undefined.
  ~Tracked() {
    auto& listeners = m.dag().collectionListeners();
    listeners.erase(std::find(listeners.begin(), listeners.end(), &tracker));
  }
  // A copy would hold a tracker that was never registered, and its destructor would look for an
  // address that is not in the list.
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

  // The cast is unchecked and relies on the handler of a family node being a NodeCollectionFamily.
  const NodeCollectionFamily& family(std::uint32_t f) {
    return static_cast<const NodeCollectionFamily&>(m.dag().handler(m.family(f)));
  }

  CollectionContext m;
  CollectionVarFixedFields record;
  OccurrenceTracker tracker;
};

// Adding a value and removing it again leaves both of its lists empty, and
// containsNow falls back to the collection's value, whether it held the
// value before or not.
TEST(OccurrenceTrackerTest, CancellingTogglesLeaveNothingBehind) {
  for (const bool heldBefore : {false, true}) {
    SCOPED_TRACE(heldBefore ? "held before" : "not held before");
    Tracked t(tiedModel(2, 5, Tie::Partition));
    t.m.assign({heldBefore ? std::vector<std::int64_t>{3} : std::vector<std::int64_t>{}, {}});
    // Without this reset the assignment itself could count as a change, and the lists checked
    // below would not start out empty.
    t.tracker.reset();
    const NodeIndex c = t.m.collection(0);
    if (heldBefore) {
      ASSERT_TRUE(t.m.dag().removeSetElement(c, 3));
      EXPECT_EQ(t.tracker.collectionChanges(3).removed, (std::vector<std::uint32_t>{c}));
      EXPECT_FALSE(t.tracker.containsNow(c, 3));
      ASSERT_TRUE(t.m.dag().addSetElement(c, 3));
    } else {
      ASSERT_TRUE(t.m.dag().addSetElement(c, 3));
      EXPECT_EQ(t.tracker.collectionChanges(3).added, (std::vector<std::uint32_t>{c}));
      EXPECT_TRUE(t.tracker.containsNow(c, 3));
      ASSERT_TRUE(t.m.dag().removeSetElement(c, 3));
    }
    // The second edit has to cancel the entry of the first, not add an opposite one: an addition
    // followed by a removal leaves neither list with an entry, for the collection as well as for
    // its family.
    EXPECT_TRUE(t.tracker.collectionChanges(3).added.empty());
    EXPECT_TRUE(t.tracker.collectionChanges(3).removed.empty());
    EXPECT_TRUE(t.tracker.familyChanges(3).added.empty());
    EXPECT_TRUE(t.tracker.familyChanges(3).removed.empty());
    EXPECT_EQ(t.tracker.containsNow(c, 3), heldBefore);
    t.m.dag().rollback();
  }
}

// A value added to two collections of one family raises the count by 2
// over the family's committed count; holdersNow lists them with the
// committed holder.
TEST(OccurrenceTrackerTest, TwoAdditionsInOneFamilyCountTwice) {
  Tracked t(tiedModel(4, 5, Tie::Partition));
  t.m.assign({{0, 1}, {2}, {3}, {4}});
  t.tracker.reset();
  const NodeIndex family = t.m.family(0);
  // Value 2 is committed in collection 1 alone, which gives the base count of 1 that the two
  // additions build on.
  ASSERT_EQ(t.family(0).committedCount(2), 1);
  EXPECT_EQ(t.tracker.occurrenceCount(family, 2), 1u);
  ASSERT_TRUE(t.m.dag().addSetElement(t.m.collection(0), 2));
  ASSERT_TRUE(t.m.dag().addSetElement(t.m.collection(3), 2));
  // The family is listed once per collection that gained the value, without merging, so the count
  // is 1 + 2 = 3.
  EXPECT_EQ(t.tracker.familyChanges(2).added, (std::vector<std::uint32_t>{family, family}));
  EXPECT_EQ(t.tracker.occurrenceCount(family, 2), 3u);
  std::vector<NodeIndex> holders = t.tracker.holdersNow(family, 2);
  // The holders are sorted so that the comparison doesn't depend on the order in which holdersNow
  // returns them.
  std::sort(holders.begin(), holders.end());
  EXPECT_EQ(holders, (std::vector<NodeIndex>{t.m.collection(0), t.m.collection(1), t.m.collection(3)}));
  // A computed count follows later toggles.
  ASSERT_TRUE(t.m.dag().removeSetElement(t.m.collection(1), 2));
  // The count was already asked for when it was 3, so an answer kept from that call has to drop to
  // 2 when the committed holder loses the value.
  EXPECT_EQ(t.tracker.occurrenceCount(family, 2), 2u);
  t.m.dag().rollback();
}

// A value no collection of the family holds has no holder.
TEST(OccurrenceTrackerTest, HoldersOfAnUnheldValueAreNone) {
  Tracked t(tiedModel(3, 5, Tie::Disjoint));
  t.m.assign({{0}, {1}, {}});
  t.tracker.reset();
  // This pending addition of 2 makes sure that changes to one value don't leak into the answers
  // for value 4. Once it is undone, 2 has no holder either, since it was never committed.
  ASSERT_TRUE(t.m.dag().addSetElement(t.m.collection(2), 2));
  EXPECT_EQ(t.tracker.occurrenceCount(t.m.family(0), 4), 0u);
  EXPECT_TRUE(t.tracker.holdersNow(t.m.family(0), 4).empty());
  ASSERT_TRUE(t.m.dag().removeSetElement(t.m.collection(2), 2));
  EXPECT_EQ(t.tracker.occurrenceCount(t.m.family(0), 2), 0u);
  EXPECT_TRUE(t.tracker.holdersNow(t.m.family(0), 2).empty());
  t.m.dag().rollback();
}

// After a commit and a reset the counts come from the family again.
TEST(OccurrenceTrackerTest, ResetRecomputesCountsFromTheFamily) {
  Tracked t(tiedModel(3, 4, Tie::Cover));
  t.m.assign({{0, 1}, {2}, {3}});
  t.tracker.reset();
  ASSERT_TRUE(t.m.dag().addSetElement(t.m.collection(1), 0));
  EXPECT_EQ(t.tracker.occurrenceCount(t.m.family(0), 0), 2u);
  // The pending edits are evaluated before they are committed, and the test stops here if the
  // evaluation fails.
  ASSERT_TRUE(t.m.dag().evaluateUpToLevel(EvaluationRequest{t.m.kernel().nbPriorities, false}));
  t.m.dag().commit();
  t.tracker.reset();
  EXPECT_TRUE(t.tracker.familyChanges(0).added.empty());
  // The family now has both holders committed. If the earlier addition were still pending in the
  // tracker, it would be counted twice and give 3.
  EXPECT_EQ(t.tracker.occurrenceCount(t.m.family(0), 0), 2u);
  ASSERT_TRUE(t.m.dag().addSetElement(t.m.collection(2), 0));
  EXPECT_EQ(t.tracker.occurrenceCount(t.m.family(0), 0), 3u);
  t.m.dag().rollback();
}

// Random edits of sets and lists, some collections in two families: after
// every edit the tracker's answers equal the recounted contents.
TEST(OccurrenceTrackerTest, AnswersEqualTheRecountUnderRandomEdits) {
  // The fixed seed gives the same models and edits on every run, so a failing round can be
  // repeated.
  std::mt19937 rng(7013);
  for (int round = 0; round < 40; ++round) {
    CollectionModel model;
    model.nbValues = 3 + rng() % 8;
    const std::uint32_t k = 2 + rng() % 6;
    model.collections.resize(k);
    for (auto& c : model.collections) c.list = rng() % 3 == 0;
    const Tie ties[] = {Tie::Partition, Tie::Disjoint, Tie::Cover, Tie::None};
    const std::uint32_t nbFamilies = 1 + rng() % 3;
    for (std::uint32_t f = 0; f < nbFamilies; ++f) {
      FamilySpec spec;
      spec.tie = ties[rng() % 4];
      for (std::uint32_t i = 0; i < k; ++i) {
        // Family 0 takes every collection, and each later family takes a random half or so.
        // Collections can therefore be in several families, and one edit then has to update the
        // counts of all of them.
        if (f == 0 || rng() % 2 == 0) spec.members.push_back(i);
      }
      if (spec.members.empty()) spec.members.push_back(0);
      model.families.push_back(spec);
    }
    // The model is passed by copy, because the loops below still read its sizes, list flags and
    // family members.
    Tracked t(model);
    SCOPED_TRACE(testing::Message() << "round " << round << "\n" << model);
    std::vector<std::vector<std::int64_t>> start(k);
    for (std::uint32_t v = 0; v < model.nbValues; ++v) {
      // A value starts in at most one collection and stays out of all of them about a quarter of
      // the time. The edits are what bring in values held several times.
      if (rng() % 4 != 0) start[rng() % k].push_back(v);
    }
    t.m.assign(start);
    for (int block = 0; block < 6; ++block) {
      t.tracker.reset();
      for (int edit = 0; edit < 8; ++edit) {
        const std::uint32_t i = rng() % k;
        const NodeIndex c = t.m.collection(i);
        const auto v = static_cast<std::uint32_t>(rng() % model.nbValues);
        if (model.collections[i].list) {
          // When the append returns false the value is removed instead, so that lists are toggled
          // in the same way as sets.
          if (!t.m.dag().appendListElement(c, v)) t.m.dag().removeListElement(c, v);
        } else {
          t.m.dag().flipSetElement(c, v);
        }
        const std::vector<std::vector<std::int64_t>> now = t.m.contents();
        for (std::uint32_t f = 0; f < model.families.size(); ++f) {
          for (std::uint32_t w = 0; w < model.nbValues; ++w) {
            // Members were added in ascending position, so this list can be compared directly with
            // the sorted holders, as long as node indexes rise with the position.
            std::vector<NodeIndex> expected;
            for (std::uint32_t member : model.families[f].members) {
              if (std::count(now[member].begin(), now[member].end(), w) != 0) expected.push_back(t.m.collection(member));
            }
            ASSERT_EQ(t.tracker.occurrenceCount(t.m.family(f), w), expected.size()) << "family " << f << " value " << w;
            std::vector<NodeIndex> holders = t.tracker.holdersNow(t.m.family(f), w);
            std::sort(holders.begin(), holders.end());
            ASSERT_EQ(holders, expected) << "family " << f << " value " << w;
          }
        }
        for (std::uint32_t j = 0; j < k; ++j) {
          for (std::uint32_t w = 0; w < model.nbValues; ++w) {
            const bool holds = std::count(now[j].begin(), now[j].end(), w) != 0;
            ASSERT_EQ(t.tracker.containsNow(t.m.collection(j), w), holds) << "collection " << j << " value " << w;
          }
        }
      }
      ASSERT_TRUE(t.m.dag().evaluateUpToLevel(EvaluationRequest{t.m.kernel().nbPriorities, false}));
      // Committing or rolling back at random makes the next block's reset start from either new or
      // restored contents.
      if (rng() % 2 == 0) {
        t.m.dag().commit();
      } else {
        t.m.dag().rollback();
      }
    }
  }
}

}  // namespace vorlan::occurrence_tracker_test
