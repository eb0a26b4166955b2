/*
 * Checks that a set of rule pointers iterates in insertion order until an erase, which fills the
 * gap with the last rule instead of shifting the rest. Each test builds its rules first, inserts
 * their addresses and compares the whole iteration with an expected sequence, so a wrong order
 * fails as surely as a wrong member.
 */
#include "localsearch/rules/AttachedRuleSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "localsearch/rules/TestRule.h"

namespace vorlan {
namespace attached_rule_set_test {

using testing_rules::TestRule;

std::vector<const Rule*> contentOf(const AttachedRuleSet& set) { return {set.begin(), set.end()}; }

struct FourRules {
  FourRules() {
    // The rules have equal, empty node lists, so only their addresses tell them apart.
    for (int i = 0; i < 4; ++i) owned.push_back(std::make_unique<TestRule>(std::vector<NodeIndex>{}));
  }
  const Rule* operator[](int i) const { return owned[static_cast<std::size_t>(i)].get(); }
  std::vector<std::unique_ptr<TestRule>> owned;
};

TEST(AttachedRuleSetTest, IterationFollowsInsertionAndARepeatedInsertChangesNothing) {
  const FourRules r;
  AttachedRuleSet set;
  set.insert(r[2]);
  set.insert(r[0]);
  // Neither adds a second entry nor moves r[2] to the back: the order stays 2, 0, 1.
  set.insert(r[2]);
  set.insert(r[1]);
  EXPECT_EQ(contentOf(set), (std::vector<const Rule*>{r[2], r[0], r[1]}));
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(r[0]));
  EXPECT_FALSE(set.contains(r[3]));
}

TEST(AttachedRuleSetTest, EraseMovesTheLastRuleIntoTheHole) {
  struct Case {
    int erased;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {0, {3, 1, 2}},     // the last rule fills the first place
      {1, {0, 3, 2}},     // and a middle one
      {3, {0, 1, 2}},     // erasing the last rule keeps the others in place
      {-1, {0, 1, 2, 3}}, // an absent rule changes nothing
  };
  for (const Case& c : cases) {
    const FourRules r;
    const TestRule absent({});
    AttachedRuleSet set;
    for (int i = 0; i < 4; ++i) set.insert(r[i]);
    // A negative index selects a rule that was never inserted.
    set.erase(c.erased < 0 ? &absent : r[c.erased]);
    std::vector<const Rule*> expected;
    for (const int i : c.expected) expected.push_back(r[i]);
    EXPECT_EQ(contentOf(set), expected) << "erased " << c.erased;
    if (c.erased >= 0) {
      EXPECT_FALSE(set.contains(r[c.erased]));
    }
  }
}

TEST(AttachedRuleSetTest, TheMovedRuleKeepsItsNewPositionForLaterErases) {
  const FourRules r;
  AttachedRuleSet set;
  for (int i = 0; i < 4; ++i) set.insert(r[i]);
  set.erase(r[0]);  // 3 1 2
  // Rule 3 now sits at place 0, so an erase using its old place 3 would miss it.
  set.erase(r[3]);  // 2 1
  EXPECT_EQ(contentOf(set), (std::vector<const Rule*>{r[2], r[1]}));
  set.erase(r[1]);
  set.erase(r[2]);
  EXPECT_TRUE(set.empty());
  // An erased rule must be insertable again, not taken for a duplicate.
  set.insert(r[1]);
  EXPECT_EQ(contentOf(set), (std::vector<const Rule*>{r[1]}));
}

}  // namespace
}  // namespace vorlan
