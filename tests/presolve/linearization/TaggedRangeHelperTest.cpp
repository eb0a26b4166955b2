/*
 * Checks that a TaggedRangeHelper keeps its records and its by-node index in step when a PDag
 * renumbers its nodes. Each table case adds records, sends a renumbering through the dag, which
 * reaches the helper by its registered listener, and compares records and index with the expected
 * values. Pointers in the index are first turned into creation positions, so that expectations can
 * be written as plain numbers. A second test covers indexing on insertion and the listener's
 * lifetime.
 */
#include "presolve/linearization/TaggedRangeHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"

namespace vorlan {
namespace tagged_range_helper_test {

constexpr std::uint32_t kGone = kNoNode;
using Index = std::map<std::uint32_t, std::vector<std::size_t>>;  // node -> record positions

// The index by node, the records named by their creation position.
Index indexOf(const TaggedRangeHelper& helper) {
  // A record with equal bounds appears twice under its node, and the order within a list counts in
  // comparisons. A pointer that matches no owned record gives ranges().size(), a position no
  // expected index holds, so the comparison fails.
  Index index;
  for (const auto& [node, records] : helper.rangesByNode()) {
    for (const TaggedRange* r : records) {
      const auto found = std::find_if(helper.ranges().begin(), helper.ranges().end(),
                                      [&](const auto& owned) { return owned.get() == r; });
      index[node].push_back(static_cast<std::size_t>(found - helper.ranges().begin()));
    }
  }
  return index;
}

std::vector<TaggedRange> recordsOf(const TaggedRangeHelper& helper) {
  std::vector<TaggedRange> out;
  for (const auto& r : helper.ranges()) out.push_back(*r);
  return out;
}

struct RenumberCase {
  const char* name;
  std::vector<TaggedRange> before;
  // Maps old index to new by position: with {kGone, 0, kGone, 1}, record (6, 1, 3) becomes (6, 0,
  // 1), and the list of node 3 moves to node 1.
  std::vector<std::uint32_t> renumbering;
  std::vector<TaggedRange> after;
  Index index;
  // False demands that the index keep the very same list objects; true leaves their identity
  // unchecked.
  bool rebuilt;
};

// The records (expression, lower, upper).
const std::vector<RenumberCase> kCases = {
    {"an identity renumbering", {{7, 0, 1}, {8, 2, 2}}, {0, 1, 2}, {{7, 0, 1}, {8, 2, 2}},
     {{0, {0}}, {1, {0}}, {2, {1, 1}}}, false},
    {"a shift", {{7, 2, 3}}, {kGone, 0, 1, 2}, {{7, 1, 2}}, {{1, {0}}, {2, {0}}}, true},
    {"a removed bound reads kNoNode", {{7, 0, 2}}, {0, 1, kGone}, {{7, 0, kGone}}, {{0, {0}}, {kGone, {0}}}, true},
    {"one node for both bounds, listed twice", {{5, 3, 3}, {6, 1, 3}}, {kGone, 0, kGone, 1},
     {{5, 1, 1}, {6, 0, 1}}, {{0, {1}}, {1, {0, 0, 1}}}, true},
    // Bound 1 takes the old index of bound 2 of the same record: each bound
    // moves once, from where it was.
    {"a bound takes the old index of the other", {{4, 1, 2}}, {0, 2, 1}, {{4, 2, 1}}, {{1, {0}}, {2, {0}}}, true},
    {"a chain of moves", {{4, 0, 1}, {5, 1, 2}}, {1, 2, 3}, {{4, 1, 2}, {5, 2, 3}},
     {{1, {0}}, {2, {0, 1}}, {3, {1}}}, true},
};

std::string describe(const RenumberCase& c) {
  std::ostringstream out;
  out << c.name << ":";
  for (const TaggedRange& r : c.before) out << " (" << r.expression << ", " << r.lower << ", " << r.upper << ")";
  return out.str();
}

TEST(TaggedRangeHelperTest, RenumberingMovesEachBoundOnce) {
  for (const RenumberCase& c : kCases) {
    SCOPED_TRACE(describe(c));
    PDag dag;
    TaggedRangeHelper helper(dag);
    for (const TaggedRange& r : c.before) helper.addRange(r.expression, r.lower, r.upper);
    // Addresses rather than contents, since a rebuilt index could hold equal lists.
    std::vector<const std::vector<TaggedRange*>*> lists;
    for (const auto& entry : helper.rangesByNode()) lists.push_back(&entry.second);
    dag.notifyRenumbered(c.renumbering);
    EXPECT_EQ(recordsOf(helper), c.after);
    EXPECT_EQ(indexOf(helper), c.index);
    if (!c.rebuilt) {
      std::vector<const std::vector<TaggedRange*>*> now;
      for (const auto& entry : helper.rangesByNode()) now.push_back(&entry.second);
      EXPECT_EQ(now, lists);
    }
  }
}

TEST(TaggedRangeHelperTest, RecordsAreIndexedUnderBothBoundsAndTheListenerLeavesWithTheHelper) {
  PDag dag;
  {
    TaggedRangeHelper helper(dag);
    ASSERT_EQ(dag.listeners().size(), 1u);
    EXPECT_EQ(dag.listeners()[0], &helper.listener());
    const TaggedRange& first = helper.addRange(3, 4, 9);
    helper.addRange(5, 9, 9);
    // Read after the second addRange, so the returned reference must survive a later insertion.
    EXPECT_EQ(first, (TaggedRange{3, 4, 9}));
    EXPECT_EQ(indexOf(helper), (Index{{4, {0}}, {9, {0, 1, 1}}}));
  }
  // The helper's scope has ended while the dag still lives, so its destruction must have
  // unregistered the listener.
  EXPECT_TRUE(dag.listeners().empty());
}

}  // namespace tagged_range_helper_test
}  // namespace vorlan
