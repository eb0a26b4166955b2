/*
 * Checks the timeline's merged time points and completion time on a small hand-computed case, and
 * the node count of the theta-lambda tree around a power of two.
 */
#include "scheduling/engine/STimeline.h"

#include <gtest/gtest.h>

#include "scheduling/engine/SThetaLambdaTree.h"

namespace vorlan {

TEST(STimelineBasics, SameEstGivesTwoPoints) {
  std::vector<SIntervalSnapshotEntry> list(3);
  for (auto& t : list) {
    t.flags = SIntervalSnapshotEntry::kPresent;
    t.est = 4;
    t.lct = 20;
    t.p = 3;
  }
  STimeline line(list);
  // Three equal starts leave one point at 4; the closing 29 equals 20 + 3 * 3.
  ASSERT_EQ(line.timePoints, (std::vector<std::int64_t>{4, 29}));
  line.scheduleTask(0);
  line.scheduleTask(1);
  // Two of the three tasks are placed: 4 + 3 + 3 = 10.
  EXPECT_EQ(line.earliestCompletionTime(), 10);
}

TEST(SThetaLambdaTreeBasics, NodeCounts) {
  for (const auto& [n, count] : std::vector<std::pair<std::size_t, std::uint32_t>>{{1, 3}, {4, 7}, {5, 15}}) {
    std::vector<SIntervalSnapshotEntry> list(n);
    SThetaLambdaTree tree(list, 1);
    EXPECT_EQ(tree.nodeCount(), count) << "n = " << n;
  }
}

}  // namespace vorlan
