// The queries on value alternatives against the tentative solution.
#include "localsearch/collections/values/CollectionValueHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/NodeModelBuilder.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/values/ValueAlternatives.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListTestStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::collection_value_helper_test {

using testing_nodes::NodeModelBuilder;

// A list L and a set S over 0 .. 7: at most one of 1, 2, 3 in L, at most
// one of 1, 2 in S. `indexCap` 0 leaves the alternatives' value index
// unbuilt.
struct Model {
  Model(std::int64_t indexCap, const std::vector<std::uint32_t>& list, const std::vector<std::uint32_t>& set,
        std::uint32_t seed = 5)
      : random(seed * 2654435761u) {
    l = b.list(8);
    s = b.set(8);
    b.constraint(b.compare(kind::kLeq, b.sum({in(l, 1), in(l, 2), in(l, 3)}), b.constant(1)));
    b.constraint(b.compare(kind::kLeq, b.sum({in(s, 1), in(s, 2)}), b.constant(1)));
    b.objective(b.constant(0));
    kernel = b.build();
    dag = std::make_unique<Dag>(*kernel, nullptr, DagSettings{});
    fields = std::make_unique<CollectionVarFixedFields>(*kernel, std::vector<std::vector<std::uint32_t>>{},
                                                        std::vector<std::vector<std::uint32_t>>{});
    fields->detectStructures(CollectionValueRelations{}, 1000, indexCap);
    tracker = std::make_unique<OccurrenceTracker>(*fields, *dag);
    structure = std::make_unique<CollectionVarMoveStructure>(*dag, *fields, *tracker, nullptr, random);
    for (const std::uint32_t v : list) dag->appendListElement(l, v);
    for (const std::uint32_t v : set) dag->addSetElement(s, v);
    dag->evaluateUpToLevel(EvaluationRequest{kernel->nbPriorities, false});
    dag->commit();
    helper = std::make_unique<CollectionValueHelper>(*structure);
  }
  NodeIndex in(NodeIndex c, double v) { return b.contains(c, b.constant(v)); }

  NodeModelBuilder b;
  NodeIndex l = 0;
  NodeIndex s = 0;
  RandomGenerator random;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
  std::unique_ptr<CollectionVarFixedFields> fields;
  std::unique_ptr<OccurrenceTracker> tracker;
  std::unique_ptr<CollectionVarMoveStructure> structure;
  std::unique_ptr<CollectionValueHelper> helper;
};

TEST(CollectionValueHelperTest, CanAddValueReadsTheRecordsOnlyThroughTheValueIndex) {
  // S holds 1: its record {1, 2} is full.
  Model without(0, {}, {1});
  ASSERT_NE(without.fields->alternatives(), nullptr);
  ASSERT_FALSE(without.fields->alternatives()->hasValueIndex());
  for (std::uint32_t v = 0; v < 8; ++v) EXPECT_TRUE(without.helper->canAddValue(without.s, v)) << v;

  Model with(1000, {}, {1});
  ASSERT_TRUE(with.fields->alternatives()->hasValueIndex());
  EXPECT_FALSE(with.helper->canAddValue(with.s, 2));
  EXPECT_TRUE(with.helper->canAddValue(with.s, 5));
  EXPECT_TRUE(with.helper->canAddValue(with.l, 2));
  const AlternativeSet* record = with.fields->alternatives()->find(with.s, {1, 2});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(with.helper->presentCount(*record), 1u);
  EXPECT_TRUE(with.helper->isWithinBounds(*record));
  std::vector<std::uint32_t> present;
  std::vector<std::uint32_t> absent;
  with.helper->splitByMembership(*record, present, absent);
  EXPECT_EQ(present, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(absent, (std::vector<std::uint32_t>{2}));
}

TEST(CollectionValueHelperTest, SegmentProposalsNeverRepeatAValue) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> target;        // content of S
    std::set<std::int64_t> firstPosition;     // what position 0 may propose
  };
  const Case cases[] = {
      {"S empty: 2 or 3 for 1", {}, {2, 3}},
      {"S holds 2: 3 or the current 1", {2}, {1, 3}},
      {"S holds 2 and 3: every candidate refused", {2, 3}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      // L = [1, 5, 0, 2]: only 1 and 2 are named by a record (and 2 breaks
      // it along with 1).
      Model m(1000, {1, 5, 0, 2}, c.target, seed);
      std::vector<std::int64_t> out;
      m.helper->proposeSegmentValues(ValueSegment{m.l, 0, 4}, -1, out, m.s);
      ASSERT_EQ(out.size(), 4u);
      EXPECT_EQ(std::set<std::int64_t>(out.begin(), out.end()).size(), 4u) << testing::PrintToString(out);
      EXPECT_TRUE(c.firstPosition.count(out[0]) > 0) << out[0];
      EXPECT_EQ(out[1], 5);
      EXPECT_EQ(out[2], 0);
      m.helper->proposeSegmentValues(ValueSegment{m.l, 1, 0}, -1, out, m.s);
      EXPECT_TRUE(out.empty());
    }
  }
}

// Random partitions of 0 .. n - 1 over k lists: a segment of list 0 is to
// take new values (in reverse order), each either the position's own value
// or one of another list. Once the displaced values are put back and the
// segment written, the lists partition the values again, every displaced
// value sits where its replacement was, the lists giving a value up are
// active in the picker and the others are untouched.
TEST(CollectionValueHelperTest, RestoredDisplacedValuesKeepThePartition) {
  using Items = std::vector<std::int64_t>;
  using Contents = std::vector<Items>;
  std::mt19937 rng(2027);
  int restored = 0;
  for (int instance = 0; instance < 200; ++instance) {
    const std::uint32_t k = 2 + rng() % 3;
    const std::uint32_t n = 3 + rng() % 10;
    testing_lists::ListStructures h(
        testing_collections::tiedModel(k, n, testing_collections::Tie::Partition, std::nullopt, true),
        static_cast<std::uint32_t>(rng()));
    Contents start(k);
    for (std::uint32_t v = 0; v < n; ++v) start[rng() % k].push_back(v);
    if (start[0].empty()) continue;
    h.setLists(start);
    const auto size = static_cast<std::uint32_t>(start[0].size());
    const std::uint32_t first = rng() % size;
    const std::uint32_t length = 1 + rng() % (size - first);
    // The new value of each segment position: its own, or one of another
    // list not taken yet.
    Items others;
    for (std::uint32_t i = 1; i < k; ++i) others.insert(others.end(), start[i].begin(), start[i].end());
    std::shuffle(others.begin(), others.end(), rng);
    Items newAt(length);
    for (std::uint32_t p = 0; p < length; ++p) {
      newAt[p] = start[0][first + p];
      if (!others.empty() && rng() % 3 != 0) {
        newAt[p] = others.back();
        others.pop_back();
      }
    }
    const Items values(newAt.rbegin(), newAt.rend());
    std::ostringstream where;
    where << "instance " << instance << ":";
    for (const Items& l : start) where << " " << testing_collections::CollectionModel::listText(l);
    where << " segment " << first << "+" << length << " new " << testing_collections::CollectionModel::listText(newAt);
    SCOPED_TRACE(where.str());

    CollectionValueHelper helper(h.structure);
    h.structure.picker().reset();
    helper.restoreDisplacedValues(h.ctx.family(0), ValueSegment{h.ctx.collection(0), first, length}, values,
                                  h.lists.editor());
    // The segment takes its new values.
    Contents expected = start;
    Contents now = h.ctx.contents();
    ASSERT_EQ(now[0], start[0]);
    std::set<std::uint32_t> givers;
    for (std::uint32_t p = 0; p < length; ++p) {
      const std::int64_t b = start[0][first + p];
      const std::int64_t c = newAt[p];
      expected[0][first + p] = c;
      if (b == c) continue;
      for (std::uint32_t i = 1; i < k; ++i) {
        auto at = std::find(expected[i].begin(), expected[i].end(), c);
        if (at == expected[i].end()) continue;
        *at = b;
        givers.insert(i);
        ++restored;
      }
    }
    for (std::uint32_t i = 1; i < k; ++i) EXPECT_EQ(now[i], expected[i]) << "list " << i;
    for (std::uint32_t i = 1; i < k; ++i) {
      EXPECT_EQ(h.structure.picker().isFree(h.ctx.collection(i)), givers.count(i) == 0) << "list " << i;
    }
    now[0] = expected[0];
    std::vector<int> seen(n, 0);
    for (const Items& l : now) {
      for (const std::int64_t v : l) ++seen[static_cast<std::size_t>(v)];
    }
    for (std::uint32_t v = 0; v < n; ++v) EXPECT_EQ(seen[v], 1) << "value " << v;
    h.ctx.dag().rollback();
    ASSERT_EQ(h.ctx.contents(), start);
  }
  EXPECT_GT(restored, 100);
}

}  // namespace vorlan::collection_value_helper_test
