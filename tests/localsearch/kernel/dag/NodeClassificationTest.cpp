/*
 * Checks how NodeClassification divides nodes among categories that are each declared by a
 * predicate or by a list. Closing the classification gives a node to the first category that
 * claims it and orders the members by level, and the tests read the category handles only after
 * that. AgregatedCategory then presents several such categories as one sequence. Small hand-worked
 * cases cover each rule, and a random test compares the whole result with a direct computation.
 */
#include "localsearch/kernel/dag/NodeClassification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"

namespace vorlan {
namespace node_classification_test {

// Passed as a level, it asks for the count over the whole category.
constexpr std::uint32_t kTop = Category::kTopLevel;

// The last used level is derived from the data and may be lower than top, the highest level that
// can be asked for. An empty vector is handled apart because max_element would return its end,
// which must not be dereferenced.
NodeLevels levelsOf(const std::vector<std::uint32_t>& levels, std::uint32_t top) {
  const std::uint32_t last = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
  return NodeLevels{levels, top, last};
}

// Walks the positions from 0 to count - 1, so comparing the result checks the order too.
std::vector<NodeIndex> members(const Category& category) {
  std::vector<NodeIndex> out;
  for (std::uint32_t i = 0; i < category.count(); ++i) out.push_back(category.at(i));
  return out;
}

TEST(NodeClassificationTest, ANodeBelongsToTheFirstCategoryThatClaimsIt) {
  const std::vector<std::uint32_t> levels(8, 0);
  NodeClassification classification;
  const NodeCategory first = classification.createCategory([](NodeIndex n) { return n == 5 || n == 1; });
  // Node 5 satisfies both predicates. It goes to the category created first, so creation order is
  // part of the meaning, and node 7 ends up at position 1 here instead of 2.
  const NodeCategory second = classification.createCategory([](NodeIndex n) { return n >= 5; });
  classification.close(levelsOf(levels, 0));
  EXPECT_EQ(members(first), (std::vector<NodeIndex>{1, 5}));
  EXPECT_EQ(members(second), (std::vector<NodeIndex>{6, 7}));
  EXPECT_FALSE(second.containsNode(5));
  EXPECT_EQ(second.indexOf(7), 1u);
}

TEST(NodeClassificationTest, MembersAreOrderedByLevelWithCumulativeCounts) {
  // Levels 0, 0, 2 among the members; level 1 holds only a non-member.
  const std::vector<std::uint32_t> levels = {2, 1, 0, 0};
  NodeClassification classification;
  const NodeCategory category = classification.createCategory([](NodeIndex n) { return n != 1; });
  classification.close(levelsOf(levels, 2));
  // Counts are cumulative. Nodes 2 and 3 are at level 0, level 1 adds no member, so its count
  // stays 2, and node 0 at level 2 brings it to 3.
  EXPECT_EQ(category.countAt(0), 2u);
  EXPECT_EQ(category.countAt(1), 2u);
  EXPECT_EQ(category.countAt(2), 3u);
  EXPECT_EQ(category.countAt(kTop), 3u);
  EXPECT_EQ(category.count(), 3u);
  EXPECT_EQ(members(category), (std::vector<NodeIndex>{2, 3, 0}));
}

TEST(NodeClassificationTest, LevelsAboveTheLastUsedOneRepeatTheCount) {
  const std::vector<std::uint32_t> levels = {1, 0, 1};
  NodeClassification classification;
  const NodeCategory category = classification.createCategory([](NodeIndex) { return true; });
  // The highest level in use is 1, but counts can be asked for up to 4. Those upper levels must
  // repeat the total of 3 rather than be left unset.
  classification.close(levelsOf(levels, 4));
  EXPECT_EQ((std::vector<std::uint32_t>{category.countAt(0), category.countAt(1), category.countAt(2),
                                        category.countAt(3), category.countAt(4)}),
            (std::vector<std::uint32_t>{1, 3, 3, 3, 3}));
}

TEST(NodeClassificationTest, ListCategoriesKeepListOrderWithinALevel) {
  const std::vector<std::uint32_t> levels = {0, 1, 0, 0, 1};
  // Node 0 is already taken by the first category and the second 3 is a repeat, which leaves 4, 3,
  // 1. Level 0 holds only node 3, and 4 stays ahead of 1 at level 1 because the list says so, not
  // the index.
  const std::vector<NodeIndex> list = {4, 3, 1, 0, 3};
  NodeClassification classification;
  const NodeCategory taken = classification.createCategory([](NodeIndex n) { return n == 0; });
  const NodeCategory listed = classification.createCategoryFromList(&list);
  classification.close(levelsOf(levels, 1));
  EXPECT_EQ(members(taken), (std::vector<NodeIndex>{0}));
  EXPECT_EQ(members(listed), (std::vector<NodeIndex>{3, 4, 1}));
  EXPECT_EQ(listed.countAt(0), 1u);
}

TEST(NodeClassificationTest, ANodeInNoCategoryIsNeverContained) {
  const std::vector<std::uint32_t> levels(4, 0);
  NodeClassification classification;
  const NodeCategory category = classification.createCategory([](NodeIndex n) { return n < 2; });
  classification.close(levelsOf(levels, 0));
  EXPECT_FALSE(category.containsNode(3));
  // A node that nobody claims has the none marker as its position, and looking it up through an
  // aggregate gives the same marker.
  EXPECT_EQ(classification.positionOf(3), Category::kNone);
  EXPECT_EQ(AgregatedCategory({&category}).indexOf(3), Category::kNone);
}

TEST(NodeClassificationTest, ACategoryCannotBeCreatedOnceClosed) {
  const std::vector<std::uint32_t> levels(2, 0);
  const std::vector<NodeIndex> list = {0};
  NodeClassification classification;
  const NodeCategory category = classification.createCategory([](NodeIndex) { return true; });
  classification.close(levelsOf(levels, 0));
  try {
    (void)classification.createCategory([](NodeIndex) { return true; });
    // Reached only if the late creation is accepted.
    FAIL() << "no error";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "NodeClassification is closed.");
  }
  EXPECT_THROW((void)classification.createCategoryFromList(&list), KernelError);
  // The two refused calls leave the category that was already closed as it was.
  EXPECT_EQ(category.count(), 2u);
}

TEST(AgregatedCategoryTest, ConcatenatesItsParts) {
  const std::vector<std::uint32_t> levels = {0, 1, 0, 1, 0, 0};
  NodeClassification classification;
  const NodeCategory three = classification.createCategory([](NodeIndex n) { return n < 3; });  // 0 2 1
  const NodeCategory two = classification.createCategory([](NodeIndex n) { return n == 3 || n == 4; });  // 4 3
  classification.close(levelsOf(levels, 1));
  // The parts are joined in the order given here, so the sequence is 0, 2, 1, 4, 3: levels are
  // ascending within a part but not over the whole.
  const AgregatedCategory joined({&three, &two});
  EXPECT_EQ(joined.count(), 5u);
  // The counts of the parts add up: nodes 0 and 2 from the first and node 4 from the second.
  EXPECT_EQ(joined.countAt(0), 3u);
  EXPECT_EQ(joined.at(4), 3u);  // member 1 of the second part
  // Five members occupy the positions 0 to 4, so the first position past the end gives the none
  // marker.
  EXPECT_EQ(joined.at(5), Category::kNone);
  EXPECT_EQ(joined.indexOf(4), 3u);  // member 0 of the second part
  EXPECT_TRUE(joined.containsNode(1));
  EXPECT_FALSE(joined.containsNode(5));
  // At level 0 the parts contribute 0 2 | 4.
  EXPECT_EQ((std::vector<NodeIndex>{joined.atPriority(0, 0), joined.atPriority(1, 0), joined.atPriority(2, 0),
                                    joined.atPriority(3, 0)}),
            (std::vector<NodeIndex>{0, 2, 4, Category::kNone}));
}

// Brute force: each node goes to the first category claiming it, and a
// category lists its members by (level, rank), the rank being the node index
// or the first place in the list.
TEST(NodeClassificationTest, MatchesABruteForcePartitionOnRandomInstances) {
  // The fixed seed makes every run draw the same instances, so a failure can be repeated.
  RandomGenerator rng(1217u);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 1 + rng.below(12);
    const std::uint32_t top = rng.below(4);
    std::vector<std::uint32_t> levels(n);
    // Levels are drawn from 0 to top, and top itself may stay unused, which covers counts above
    // the last used level again.
    for (auto& level : levels) level = rng.below(top + 1);
    const std::uint32_t categories = 1 + rng.below(4);
    std::vector<std::set<NodeIndex>> accepted(categories);
    std::vector<std::vector<NodeIndex>> lists(categories);
    std::vector<bool> isList(categories);
    // Collects a readable copy of the instance, which the assertions print when they fail.
    std::ostringstream instance;
    instance << "levels (top " << top << "):";
    for (auto level : levels) instance << ' ' << level;
    NodeClassification classification;
    std::vector<NodeCategory> handles;
    for (std::uint32_t c = 0; c < categories; ++c) {
      isList[c] = rng.below(2) == 0;
      instance << "\ncategory " << c << (isList[c] ? " list:" : " predicate:");
      if (isList[c]) {
        // The length can reach n + 2, more than there are nodes, so repeated entries occur as well
        // as empty lists.
        for (std::uint32_t k = rng.below(n + 3); k > 0; --k) lists[c].push_back(rng.below(n));
        for (auto node : lists[c]) instance << ' ' << node;
        handles.push_back(classification.createCategoryFromList(&lists[c]));
      } else {
        for (NodeIndex node = 0; node < n; ++node) {
          if (rng.below(3) == 0) accepted[c].insert(node);
        }
        for (auto node : accepted[c]) instance << ' ' << node;
        // The predicate captures this pointer by value. accepted got its full size before the loop
        // and is not resized, so the pointer stays valid while the classification may call the
        // predicate.
        const std::set<NodeIndex>* set = &accepted[c];
        handles.push_back(classification.createCategory([set](NodeIndex node) { return set->count(node) == 1; }));
      }
    }
    classification.close(levelsOf(levels, top));

    // The reference result is built one category at a time in creation order. A node that already
    // has an owner is skipped, which gives the first claim priority.
    std::vector<std::uint32_t> owner(n, Category::kNone);
    std::vector<std::vector<std::tuple<std::uint32_t, std::size_t, NodeIndex>>> expected(categories);
    for (std::uint32_t c = 0; c < categories; ++c) {
      for (NodeIndex node = 0; node < n; ++node) {
        if (owner[node] != Category::kNone) continue;
        std::size_t rank = node;
        if (isList[c]) {
          // find stops at the first occurrence, so a repeated entry ranks at its earliest place.
          // For the list 4, 3, 3 node 3 has rank 1.
          const auto it = std::find(lists[c].begin(), lists[c].end(), node);
          if (it == lists[c].end()) continue;
          rank = static_cast<std::size_t>(it - lists[c].begin());
        } else if (!accepted[c].count(node)) {
          continue;
        }
        owner[node] = c;
        expected[c].emplace_back(levels[node], rank, node);
      }
      // Tuples compare field by field, so this sorts by level first and by rank within a level.
      std::sort(expected[c].begin(), expected[c].end());
    }
    for (std::uint32_t c = 0; c < categories; ++c) {
      std::vector<NodeIndex> want;
      for (const auto& entry : expected[c]) want.push_back(std::get<2>(entry));
      ASSERT_EQ(members(handles[c]), want) << instance.str() << "\ncategory " << c;
      for (std::uint32_t level = 0; level <= top; ++level) {
        // Counts the members at this level or below, since countAt is cumulative.
        const auto atMost = std::count_if(expected[c].begin(), expected[c].end(),
                                          [level](const auto& e) { return std::get<0>(e) <= level; });
        ASSERT_EQ(handles[c].countAt(level), static_cast<std::uint32_t>(atMost))
            << instance.str() << "\ncategory " << c << " level " << level;
      }
    }
    for (NodeIndex node = 0; node < n; ++node) {
      for (std::uint32_t c = 0; c < categories; ++c) {
        // Asking every category about every node also shows that no node is in two categories. An
        // unclaimed node keeps the none marker as owner, which matches no category, so all of them
        // must deny it.
        ASSERT_EQ(handles[c].containsNode(node), owner[node] == c) << instance.str() << "\nnode " << node;
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
