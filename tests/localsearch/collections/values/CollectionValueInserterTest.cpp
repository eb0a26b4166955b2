/*
 * Checks that values can be tested, counted and then written into several sets and lists at once,
 * within the tentative solution. A test describes its nodes as rows, commits starting contents,
 * adds value groups or forbidden values where it needs them, and then calls start(), which builds
 * what the inserter and the checkers work on. Candidates go through canInsertInAll, then
 * reserveInAll so that the next answer counts them, and last insertAll. Results are read back as
 * tentative contents and compared with fixed tables or a brute-force model.
 */
#include "localsearch/collections/values/CollectionValueInserter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/patterns/IntersectionFixedFields.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/IntersectionModel.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"

namespace vorlan {
namespace collection_value_inserter_test {

using testing_intersection::IntersectionContext;
using testing_intersection::kBool;
using testing_intersection::kInt;
using testing_intersection::Row;
using Values = std::vector<std::int64_t>;

// The node passed in must be the position the row will have in the vector, because rows refer to
// each other by that position.
Row collectionRow(bool list, NodeIndex node, std::uint32_t n) {
  if (list) return {kind::kList, kInt, 0, static_cast<double>(n) - 1, {}, {}, testing_at::listDomain(node, n)};
  return {kind::kSet, kInt, 0, static_cast<double>(n) - 1, {}, {}, testing_intersection::setDomain(node, n)};
}

// The context, the collection structure and the move structure over it.
struct Search {
  explicit Search(std::vector<Row> rows) : m(std::move(rows)), fields(*m.kernel, {}, {}) {}
  // Called once the contents, fixed values and groups are in place, and before checkersOf or an
  // inserter, since both dereference the pointer set here. The tracker comes first because the
  // move structure is built on it.
  void start() {
    tracker = std::make_unique<OccurrenceTracker>(fields, *m.dag);
    moves = std::make_unique<CollectionVarMoveStructure>(*m.dag, fields, *tracker, nullptr, random);
  }
  // The tentative content of a collection: a list in order, a set ascending.
  Values content(NodeIndex c) const {
    Values out;
    if (m.kernel->isList(c)) {
      const auto& list = static_cast<const NodeListVar&>(m.dag->handler(c));
      for (std::uint32_t p = 0; p < list.tentativeLength(); ++p) {
        out.push_back(static_cast<std::int64_t>(list.tentativeElementAt(p)));
      }
    } else {
      const auto& set = static_cast<const NodeSetVar&>(m.dag->handler(c));
      // Walking the values in increasing order is what makes set contents ascending, whatever
      // order they were committed in.
      for (std::uint32_t v = 0; v < fields.valueCount(c); ++v) {
        if (set.isTentativeMember(v)) out.push_back(v);
      }
    }
    return out;
  }
  void commitContent(NodeIndex c, const Values& values) {
    if (m.kernel->isList(c)) {
      m.commitList(c, values);
    } else {
      m.commitSet(c, values);
    }
  }
  std::vector<CollectionPackingChecker> checkersOf(const IntersectionFixedFields& x) const {
    std::vector<CollectionPackingChecker> checkers(x.collections.size());
    for (std::size_t i = 0; i < checkers.size(); ++i) checkers[i].reset(*moves, x.collections[i]);
    return checkers;
  }

  // The member order matters: the fields are built from the kernel in m, and on destruction the
  // move structure goes before the tracker, the fields and the dag.
  IntersectionContext m;
  CollectionVarFixedFields fields;
  RandomGenerator random{7};
  std::unique_ptr<OccurrenceTracker> tracker;
  std::unique_ptr<CollectionVarMoveStructure> moves;
};

// Sets or lists A (0) and B (1) of a family (3) under a partition (4), C
// (2) outside it, over 5 values; A holds {1, 2}, B {3}.
struct FamilyCase {
  const char* name;
  bool lists;
  std::vector<NodeIndex> targets;
  Values values;
  Values a, b, c;  // after the insertion
};

TEST(CollectionValueInserterTest, InsertingIntoAPartitionMemberTakesTheValueFromItsHolder) {
  // In the list case the targets are B and C: 4 has no holder and is simply appended, 2 and 1 are
  // taken from A, and B's {3} becomes {3, 4, 2, 1}, while C gets its own copies. In the third case
  // B already holds 3, so only 1 moves and 3 keeps its place.
  const std::vector<FamilyCase> cases = {
      {"sets: 1 moves from A to B, C takes it", false, {1, 2}, {1}, {2}, {1, 3}, {1}},
      {"lists: appended at the ends in order", true, {1, 2}, {4, 2, 1}, {}, {3, 4, 2, 1}, {4, 2, 1}},
      {"a value the target holds is left alone", true, {1}, {3, 1}, {2}, {3, 1}, {}},
      {"a collection outside the family takes a copy", false, {2}, {1, 3}, {1, 2}, {3}, {1, 3}},
  };
  for (const FamilyCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    auto family = []() -> std::unique_ptr<NodeStructure> {
      auto s = std::make_unique<NodeCollectionFamilyStructure>();
      s->node = 3;
      s->nbValues = 5;
      // Each value is to lie in exactly one of A and B, which is why giving it to one member must
      // take it from the other. Values 0 and 4 start in neither.
      s->globalOccurrence = DoubleInterval{1, 1};
      return s;
    };
    Search s({collectionRow(fc.lists, 0, 5), collectionRow(fc.lists, 1, 5), collectionRow(fc.lists, 2, 5),
              {kind::kCollectionFamily, kInt, 0, 4, {0, 1}, {}, family},
              {kind::kPartition, kBool, 0, 1, {3}, {}, {}, true}});
    s.commitContent(0, {1, 2});
    s.commitContent(1, {3});
    s.start();
    const CollectionValueInserter inserter(*s.m.dag, *s.moves);
    inserter.insertAll(fc.targets, std::vector<std::uint32_t>(fc.values.begin(), fc.values.end()));
    EXPECT_EQ(s.content(0), fc.a);
    EXPECT_EQ(s.content(1), fc.b);
    EXPECT_EQ(s.content(2), fc.c);
    s.m.dag->rollback();
    EXPECT_EQ(s.content(0), (Values{1, 2}));
    EXPECT_EQ(s.content(1), (Values{3}));
  }
}

// Value 2 is in both collections, so an empty checker list is enough. Value 0 is in the list but
// not in the set, so the answer depends on the set's checker, which has room: one of four values
// is held.
TEST(CollectionValueInserterTest, AValueEveryCollectionHoldsIsAcceptedWithoutAChecker) {
  Search s({collectionRow(false, 0, 4), collectionRow(true, 1, 4)});
  s.commitContent(0, {2});
  s.commitContent(1, {2, 0});
  s.start();
  const IntersectionFixedFields x(9, *s.m.kernel, {0, 1}, {}, {0, 4});
  const CollectionValueInserter inserter(*s.m.dag, *s.moves);
  EXPECT_TRUE(inserter.canInsertInAll(x, 2, {}));
  EXPECT_FALSE(inserter.canInsertInAll(x, 0, {}));  // the set lacks 0 and no checker answers for it
  EXPECT_TRUE(inserter.canInsertInAll(x, 0, s.checkersOf(x)));
}

// A (0) and B (1) over 6 values, 1 and 3 together in A only; A's size is
// at most `cap` (its count node); A holds `held` at the start.
struct GroupCase {
  const char* name;
  bool lists;
  double cap;
  Values held;
  std::uint32_t value;
  bool accepted;
  Values a, b;  // after the insertion, when accepted
  std::int64_t reservedInA;  // the values the reservation counts in A's checker
};

TEST(CollectionValueInserterTest, AValueOfAGroupBringsTheMembersTheCollectionLacks) {
  // Inserting 3 into the list {5} appends the whole group, 1 then 3, while B receives just 3. With
  // a cap of 1 the group needs two places and is refused, although 1 alone would fit. With a cap
  // of 2 and 3 already held, only 1 is missing, so it fits exactly.
  const std::vector<GroupCase> cases = {
      {"sets: the group enters A, the value alone B", false, 6, {}, 1, true, {1, 3}, {1}, 2},
      {"lists: the group in its order at the end", true, 6, {5}, 3, true, {5, 1, 3}, {3}, 2},
      {"a group that does not fit is refused", false, 1, {}, 1, false, {}, {}, 0},
      {"a member already held is not counted again", false, 2, {3}, 1, true, {1, 3}, {1}, 1},
      {"a value outside the group is alone", true, 1, {}, 2, true, {2}, {2}, 1},
  };
  for (const GroupCase& gc : cases) {
    SCOPED_TRACE(gc.name);
    Search s({collectionRow(gc.lists, 0, 6), collectionRow(gc.lists, 1, 6), {kind::kCount, kInt, 0, gc.cap, {0}}});
    s.commitContent(0, gc.held);
    CollectionValueRelations relations;
    // Read as low value 1, high value 3, together (type 2), within one collection (scope 1), on
    // node 0.
    relations.relations.push_back(ValueRelation{1, 3, 2, 1, 0});
    s.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    ASSERT_NE(s.fields.valueGroupOf(1, 0), nullptr);
    ASSERT_EQ(s.fields.valueGroupOf(1, 1), nullptr);
    s.start();
    const IntersectionFixedFields x(9, *s.m.kernel, {0, 1}, {}, {0, 6});
    const CollectionValueInserter inserter(*s.m.dag, *s.moves);
    std::vector<CollectionPackingChecker> checkers = s.checkersOf(x);
    ASSERT_EQ(inserter.canInsertInAll(x, gc.value, checkers), gc.accepted);
    if (!gc.accepted) continue;
    inserter.reserveInAll(x, gc.value, checkers);
    // The reservation counted the expanded values on top of the content.
    std::int64_t room = 0;
    while (checkers[0].canAddAll(std::vector<std::uint32_t>(static_cast<std::size_t>(room + 1), 4))) ++room;
    // The probe above asks for more and more copies of 4, a value neither held nor grouped here,
    // until the checker refuses, so room is what the cap still leaves. With cap 6, A = {5} and the
    // group {1, 3} reserved, room is 3 and 6 - 3 = 1 + 2.
    EXPECT_EQ(static_cast<std::int64_t>(gc.cap) - room, static_cast<std::int64_t>(gc.held.size()) + gc.reservedInA);
    inserter.insertAll(std::vector<NodeIndex>{0, 1}, std::vector<std::uint32_t>{gc.value});
    EXPECT_EQ(s.content(0), gc.a);
    EXPECT_EQ(s.content(1), gc.b);
  }
}

// Random sets and lists with size limits (count nodes), forbidden values
// and value groups, one intersection over some of them and an intersection node
// over the first two: the candidates are accepted exactly when every
// collection holds them or has room for one more counted value (each
// accepted value counted in every collection) and allows them; after the
// insertion every collection of the intersection holds every accepted
// value, lists at their ends in order, and nothing else changed; the
// intersection node equals the brute-force intersection of the two
// contents after the evaluation and after a commit or rollback.
TEST(CollectionValueInserterTest, RandomInsertionsHoldInEveryCollectionAndMatchABruteForce) {
  std::mt19937 random(90210);
  // Both ends are included. The engine's seed is fixed, but the standard leaves the algorithms of
  // distributions and std::shuffle to the library, so another library may give other rounds.
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int accepted = 0, refused = 0, grouped = 0;
  for (int round = 0; round < 300; ++round) {
    std::ostringstream text;
    const int k = draw(2, 4);
    std::vector<Row> rows;
    std::vector<std::uint32_t> domains;
    std::vector<std::int64_t> caps;
    for (int c = 0; c < k; ++c) {
      const bool list = draw(0, 1) == 1;
      domains.push_back(static_cast<std::uint32_t>(draw(2, 7)));
      rows.push_back(collectionRow(list, static_cast<NodeIndex>(c), domains.back()));
      text << "collection " << c << (list ? " list" : " set") << " over " << domains.back();
    }
    text << "\n";
    for (int c = 0; c < k; ++c) {
      // The cap can be 0 and can lie below the content drawn later, in which case the collection
      // has no room and accepts only values it already holds.
      caps.push_back(draw(0, static_cast<int>(domains[static_cast<std::size_t>(c)])));
      rows.push_back({kind::kCount, kInt, 0, static_cast<double>(caps.back()), {static_cast<NodeIndex>(c)}});
      text << "count of " << c << " at most " << caps.back() << "\n";
    }
    const auto interNode = static_cast<NodeIndex>(rows.size());
    rows.push_back({kind::kIntersection, kInt, 0, 9, {0, 1}});
    Search s(rows);
    std::vector<Values> before;
    for (int c = 0; c < k; ++c) {
      Values v;
      for (std::uint32_t x = 0; x < domains[static_cast<std::size_t>(c)]; ++x) {
        if (draw(0, 2) == 0) v.push_back(x);
      }
      std::shuffle(v.begin(), v.end(), random);
      s.commitContent(static_cast<NodeIndex>(c), v);
      // Read back instead of copying v, because a set returns its values ascending while v is
      // shuffled.
      before.push_back(s.content(static_cast<NodeIndex>(c)));
      text << "content " << c << ":";
      for (std::int64_t x : before.back()) text << " " << x;
      text << "\n";
    }
    for (int e = draw(0, 3); e > 0; --e) {
      const int c = draw(0, k - 1);
      const auto v = static_cast<std::uint32_t>(draw(0, static_cast<int>(domains[static_cast<std::size_t>(c)]) - 1));
      // This may forbid a value the collection already holds; the expectation below passes over
      // such a collection without asking whether the value is allowed.
      s.fields.fixValue(static_cast<NodeIndex>(c), v, false);
      text << "forbid " << v << " in " << c << "\n";
    }
    // Values kept together in one collection: groups there.
    CollectionValueRelations relations;
    for (int e = draw(0, 2); e > 0; --e) {
      const int c = draw(0, k - 1);
      const int d = static_cast<int>(domains[static_cast<std::size_t>(c)]);
      const int low = draw(0, d - 1), high = draw(0, d - 1);
      if (low == high) continue;
      relations.relations.push_back(ValueRelation{low, high, 2, 1, static_cast<NodeIndex>(c)});
      text << low << " and " << high << " together in " << c << "\n";
    }
    s.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    grouped += relations.relations.empty() ? 0 : 1;
    s.start();
    // The values as collection c receives them: a group's members c lacks
    // (each group once), another value alone.
    auto expand = [&](NodeIndex c, const std::vector<std::uint32_t>& values) {
      std::vector<std::uint32_t> out;
      std::vector<const ValueGroup*> met;
      for (std::uint32_t v : values) {
        const ValueGroup* g = s.fields.valueGroupOf(v, c);
        if (g == nullptr) {
          out.push_back(v);
        } else if (std::find(met.begin(), met.end(), g) == met.end()) {
          met.push_back(g);
          for (std::uint32_t m : g->values) {
            // Lacking is judged by the starting content, not by what was reserved since. Two calls
            // for two values of one group therefore return the same members twice.
            if (std::find(before[c].begin(), before[c].end(), m) == before[c].end()) out.push_back(m);
          }
        }
      }
      return out;
    };
    std::vector<NodeIndex> members;
    for (int c = 0; c < k; ++c) {
      if (c < 2 || draw(0, 1) == 1) members.push_back(static_cast<NodeIndex>(c));
    }
    // Dropping the first member leaves an intersection without collection 0, while the
    // intersection node keeps 0 and 1 as operands. At least two members remain.
    if (members.size() > 2 && draw(0, 2) == 0) members.erase(members.begin());
    std::uint32_t n = 99;
    for (NodeIndex c : members) n = std::min(n, domains[c]);
    text << "intersection of";
    for (NodeIndex c : members) text << " " << c;
    text << "\n";
    SCOPED_TRACE(text.str());
    IntersectionFixedFields x(interNode, *s.m.kernel, members, {}, {0, 9});
    x.computePossibleValues(s.fields);
    const CollectionValueInserter inserter(*s.m.dag, *s.moves);
    std::vector<CollectionPackingChecker> checkers = s.checkersOf(x);
    // The model of the checkers: counted[i] is the number of places taken in members[i], starting
    // from its content and growing with each accepted value.
    std::vector<std::int64_t> counted;
    for (NodeIndex c : members) counted.push_back(static_cast<std::int64_t>(before[c].size()));
    std::vector<std::uint32_t> chosen;
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t v = 0; v < n; ++v) candidates.push_back(v);
    std::shuffle(candidates.begin(), candidates.end(), random);
    for (std::uint32_t v : candidates) {
      bool expected = true;
      for (std::size_t i = 0; i < members.size(); ++i) {
        const NodeIndex c = members[i];
        const bool held = std::find(before[c].begin(), before[c].end(), v) != before[c].end();
        const std::int64_t room = std::min<std::int64_t>(caps[c], domains[c]);
        // A collection that holds v asks for nothing, even when v belongs to a group whose other
        // members it lacks.
        if (held) continue;
        const std::vector<std::uint32_t> e = expand(c, {v});
        bool allowed = true;
        for (std::uint32_t y : e) allowed = allowed && s.fields.valueNotForced(y, c);
        // The missing members of a group must fit together. With 2 counted, a room of 3 and a
        // group lacking two values, 2 + 2 > 3 refuses the candidate.
        expected = expected && counted[i] + static_cast<std::int64_t>(e.size()) <= room && allowed;
      }
      ASSERT_EQ(inserter.canInsertInAll(x, v, checkers), expected) << "value " << v;
      if (!expected) {
        ++refused;
        continue;
      }
      inserter.reserveInAll(x, v, checkers);
      for (std::size_t i = 0; i < members.size(); ++i) {
        // The count also grows in a collection that already holds v, because expand returns an
        // ungrouped value whether held or not. A collection holding {2} with a cap of 2 is thus
        // full for other values once 2 is accepted. The checkers must count the same way, or later
        // candidates would differ.
        counted[i] += static_cast<std::int64_t>(expand(members[i], {v}).size());
      }
      chosen.push_back(v);
      ++accepted;
    }
    inserter.insertAll(members, chosen);
    for (int c = 0; c < k; ++c) {
      const auto node = static_cast<NodeIndex>(c);
      Values want = before[c];
      if (std::find(members.begin(), members.end(), node) != members.end()) {
        for (std::uint32_t v : expand(node, chosen)) {
          // Duplicates have to go here: expand returns held ungrouped values too, and the content
          // must not list them twice.
          if (std::find(want.begin(), want.end(), v) == want.end()) want.push_back(v);
        }
        if (!s.m.kernel->isList(node)) std::sort(want.begin(), want.end());
        // Without groups the checkers keep every collection within its
        // size (a held value of a group may still bring its partners).
        if (relations.relations.empty()) {
          // The larger of cap and starting size, because a collection may begin above its cap and
          // must then not grow.
          ASSERT_LE(static_cast<std::int64_t>(want.size()),
                    std::max<std::int64_t>(caps[c], static_cast<std::int64_t>(before[c].size())));
        }
      }
      ASSERT_EQ(s.content(node), want) << "collection " << c;
    }
    s.m.evaluate();
    auto common = [&]() {
      Values a = s.content(0), b = s.content(1), out;
      for (std::int64_t v : a) {
        if (std::find(b.begin(), b.end(), v) != b.end()) out.push_back(v);
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    auto nodeValue = [&]() {
      Values out;
      s.m.intersection(interNode).view().forEachTentative([&](double v) { out.push_back(static_cast<std::int64_t>(v)); });
      std::sort(out.begin(), out.end());
      return out;
    };
    const Values both = common();
    ASSERT_EQ(nodeValue(), both);
    // Collections 0 and 1 both in the intersection: the node holds every
    // inserted value.
    if (members[0] == 0) {
      for (std::uint32_t v : chosen) ASSERT_TRUE(std::binary_search(both.begin(), both.end(), v)) << v;
    }
    if (draw(0, 1) == 0) {
      s.m.dag->commit();
    } else {
      s.m.dag->rollback();
      for (int c = 0; c < k; ++c) ASSERT_EQ(s.content(static_cast<NodeIndex>(c)), before[c]);
    }
    // Must hold after either branch without a further evaluation: a commit keeps the tentative
    // values, and a rollback restores the contents and the node together.
    ASSERT_EQ(nodeValue(), common());
  }
  // These floors keep the test meaningful: if nearly all candidates were accepted, or hardly any
  // round had a relation, the comparisons above would pass without exercising the rules.
  EXPECT_GT(accepted, 300);
  EXPECT_GT(refused, 300);
  EXPECT_GT(grouped, 100);
}

}  // namespace collection_value_inserter_test
}  // namespace vorlan
