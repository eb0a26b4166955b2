// Tests of the timeline and the theta-lambda tree: fixed cases for the
// documented corner behaviour, and oracles that recompute every answer
// naively from the task list on random task sets (fixed seeds; the
// instance is printed on failure).
#include "scheduling/engine/structures/STimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "scheduling/engine/structures/SThetaLambdaTree.h"

namespace vorlan {

using STimelineTasks = std::vector<SIntervalSnapshotEntry>;

// The default flags make a task present, so cases that need another state pass a fourth argument.
// Arguments go est, lct, p, which is the order the cases below list their numbers in.
static SIntervalSnapshotEntry stlTask(std::int64_t est, std::int64_t lct, std::int64_t p,
                                      std::uint8_t flags = SIntervalSnapshotEntry::kPresent) {
  SIntervalSnapshotEntry t;
  t.flags = flags;
  t.est = est;
  t.lct = lct;
  t.p = p;
  return t;
}

// Prints the three sentinels by name, so that a failing instance shows which bounds were infinite
// instead of huge integers.
static std::string stlNumber(std::int64_t v) {
  if (v == kIntPlusInfinity) return "+oo";
  if (v == kIntMinusInfinity) return "-oo";
  if (v == kIntUndefined) return "undef";
  return std::to_string(v);
}

static std::string stlDescribe(const STimelineTasks& tasks) {
  std::ostringstream out;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const auto& t = tasks[i];
    out << "task " << i << ": flags " << int(t.flags) << " est " << stlNumber(t.est) << " lct "
        << stlNumber(t.lct) << " p " << stlNumber(t.p) << "\n";
  }
  return out.str();
}

// The value-space sum the structures use: minus infinity (nothing there)
// absorbs, otherwise infinities absorb and finite sums saturate.
static std::int64_t stlAdd(std::int64_t a, std::int64_t b) {
  // Minus infinity is tested before plus infinity, which decides the mixed case: -oo plus +oo
  // gives -oo.
  if (a == kIntMinusInfinity || b == kIntMinusInfinity) return kIntMinusInfinity;
  if (a == kIntPlusInfinity || b == kIntPlusInfinity) return kIntPlusInfinity;
  // Two finite 64-bit values can leave the 64-bit range, for example 2^62 + 2^62 = 2^63, so the
  // sum is formed in 128 bits and clamped afterwards. A sum that lands exactly on a sentinel
  // counts as that infinity.
  const __int128 s = static_cast<__int128>(a) + b;
  if (s >= kIntPlusInfinity) return kIntPlusInfinity;
  if (s <= kIntMinusInfinity) return kIntMinusInfinity;
  return static_cast<std::int64_t>(s);
}

// Saturating product that goes with stlAdd. Zero wins over infinity, so 0 times -oo is 0. The
// model relies on this when the scale C - c is 0 and est is infinite.
static std::int64_t stlTimes(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  const bool negative = (a < 0) != (b < 0);
  // An infinite factor yields an infinity whose sign follows the usual rule, so -1 times -oo is
  // +oo. It must be caught before the multiplication, which would treat the sentinel as an
  // ordinary number.
  if (a == kIntPlusInfinity || a == kIntMinusInfinity || b == kIntPlusInfinity || b == kIntMinusInfinity) return negative ? kIntMinusInfinity : kIntPlusInfinity;
  const __int128 s = static_cast<__int128>(a) * b;
  if (s >= kIntPlusInfinity) return kIntPlusInfinity;
  if (s <= kIntMinusInfinity) return kIntMinusInfinity;
  return static_cast<std::int64_t>(s);
}

// ---------------------------------------------------------------- timeline

TEST(STimelineCases, SameEstGivesTwoTimePoints) {
  STimelineTasks tasks(3, stlTask(4, 20, 3));
  STimeline line(tasks);
  // The final point is the largest lct plus all durations, 20 + 3 * 3 = 29, and the single bucket
  // holds 29 - 4 = 25 units.
  EXPECT_EQ(line.timePoints, (std::vector<std::int64_t>{4, 29}));
  EXPECT_EQ(line.capacity, (std::vector<std::int64_t>{25}));
  EXPECT_EQ(line.lastBucket, -1);
  EXPECT_EQ(line.earliestCompletionTime(), kIntMinusInfinity);
  line.scheduleTask(0);
  line.scheduleTask(2);
  EXPECT_EQ(line.lastBucket, 0);
  // Completion is read back from the end of the last bucket: two tasks leave 25 - 6 = 19 units,
  // and 29 - 19 = 10, which equals 4 + 3 + 3.
  EXPECT_EQ(line.earliestCompletionTime(), 10);
}

TEST(STimelineCases, PointsSkipTasksWithoutPresentBit) {
  STimelineTasks tasks = {stlTask(7, 30, 2), stlTask(1, 9, 4, 0), stlTask(3, 12, 5, SIntervalSnapshotEntry::kAbsent),
                          stlTask(5, 10, 1)};
  STimeline line(tasks);
  // The order covers all four tasks by est, whatever their flags, while time points come from
  // tasks 3 and 0 alone. The final point is 30 + 2 + 1 = 33, without the durations of tasks 1 and
  // 2.
  EXPECT_EQ(line.order, (std::vector<std::uint32_t>{1, 2, 3, 0}));
  EXPECT_EQ(line.timePoints, (std::vector<std::int64_t>{5, 7, 33}));
  EXPECT_EQ(line.bucketOf[0], 1U);
  EXPECT_EQ(line.bucketOf[3], 0U);
  EXPECT_EQ(line.bucketOf[1], STimeline::kNoBucket);
  // A task that built no time point has no bucket and is not scheduled.
  line.scheduleTask(1);
  EXPECT_EQ(line.lastBucket, -1);
}

TEST(STimelineCases, NoPresentTaskGivesOnlyTheFinalPoint) {
  STimelineTasks tasks = {stlTask(3, 8, 2, 0)};
  STimeline line(tasks);
  // One point bounds no bucket, hence the empty capacity. With no present task there is no largest
  // lct either, so the final point is minus infinity.
  EXPECT_EQ(line.timePoints, (std::vector<std::int64_t>{kIntMinusInfinity}));
  EXPECT_TRUE(line.capacity.empty());
}

TEST(STimelineCases, ExactlyFilledBucketJoinsTheNext) {
  // Buckets [0, 5) and [5, 20): A fills the first one exactly.
  STimelineTasks tasks = {stlTask(0, 10, 5), stlTask(5, 10, 3), stlTask(0, 10, 2)};
  STimeline line(tasks);
  // The final point is 10 + (5 + 3 + 2) = 20, so the capacities start at 5 and 15.
  ASSERT_EQ(line.timePoints, (std::vector<std::int64_t>{0, 5, 20}));
  line.scheduleTask(0);
  EXPECT_EQ(line.capacity[0], 0);
  // A full bucket is merged with its successor, so a later lookup from bucket 0 lands on bucket 1,
  // the latest of the joined set.
  EXPECT_EQ(line.sets.find(0), line.sets.find(1));
  EXPECT_EQ(line.latest[line.sets.find(0)], 1U);
  EXPECT_EQ(line.lastBucket, 1);  // it reached the start of the next bucket
  EXPECT_EQ(line.earliestCompletionTime(), 5);
  // The next task of the first bucket starts in the following one.
  line.scheduleTask(2);
  // Task 2 has est 0 but takes its 2 units from bucket 1, whose capacity drops from 15 to 13.
  // Completion is then 20 - 13 = 7.
  EXPECT_EQ(line.capacity[1], 13);
  EXPECT_EQ(line.lastBucket, 1);
  EXPECT_EQ(line.earliestCompletionTime(), 7);
  line.scheduleTask(1);
  EXPECT_EQ(line.earliestCompletionTime(), 10);
  EXPECT_EQ(line.timePoints[2] - line.capacity[1], 10);
}

TEST(STimelineCases, FillingTheLastBucketStaysOnIt) {
  STimelineTasks tasks = {stlTask(0, 4, 4)};
  STimeline line(tasks);
  // The final point is 4 + 4 = 8, beyond the lct, so the 4 units leave the bucket with capacity 4.
  // It is therefore not merged with anything, and completion is 8 - 4 = 4.
  ASSERT_EQ(line.timePoints, (std::vector<std::int64_t>{0, 8}));
  line.scheduleTask(0);
  EXPECT_EQ(line.lastBucket, 0);
  EXPECT_EQ(line.earliestCompletionTime(), 4);
}

TEST(STimelineCases, InfiniteBoundsTakePartUnwrapped) {
  struct Case {
    const char* name;
    STimelineTasks tasks;
    std::int64_t finalPoint;
    std::int64_t ect;  // after scheduling every task in index order
  };
  const std::int64_t big = std::int64_t{1} << 62;
  // Each row holds the final point and the completion after all tasks. In "large but finite" the
  // final point saturates, yet completion stays finite: -2^62 + 2^62 + (2^62 - 1) = 2^62 - 1. In
  // the row with one task at est -oo and one finite task, the former adds nothing and the latter
  // gives 2 + 4 = 6, while both durations still count in 9 + 3 + 4 = 16.
  const std::vector<Case> cases = {
      {"lct +oo", {stlTask(3, kIntPlusInfinity, 4), stlTask(5, 9, 2)}, kIntPlusInfinity, 9},
      {"durations overflow", {stlTask(0, 10, big), stlTask(1, 10, big)}, kIntPlusInfinity, kIntPlusInfinity},
      {"large but finite", {stlTask(-big, big, big), stlTask(0, big, big - 1)}, kIntPlusInfinity, big - 1},
      {"duration +oo", {stlTask(2, kIntPlusInfinity, kIntPlusInfinity), stlTask(4, 9, 1)}, kIntPlusInfinity,
       kIntPlusInfinity},
      {"est -oo alone", {stlTask(kIntMinusInfinity, 5, 3)}, 8, kIntMinusInfinity},
      {"est -oo and a finite task", {stlTask(kIntMinusInfinity, 5, 3), stlTask(2, 9, 4)}, 16, 6},
      {"est +oo", {stlTask(1, 6, 2), stlTask(kIntPlusInfinity, kIntPlusInfinity, 1)}, kIntPlusInfinity,
       kIntPlusInfinity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "\n" + stlDescribe(c.tasks));
    STimeline line(c.tasks);
    EXPECT_EQ(line.timePoints.back(), c.finalPoint);
    for (std::uint32_t i = 0; i < c.tasks.size(); ++i) line.scheduleTask(i);
    EXPECT_EQ(line.earliestCompletionTime(), c.ect);
    // Capacities stay at zero or above even when a duration or a time point is infinite; a
    // negative one would show that a sentinel had entered ordinary arithmetic.
    for (const std::int64_t cap : line.capacity) EXPECT_GE(cap, 0);
  }
}

// Jackson's preemptive schedule: the earliest completion of a set of tasks
// is the largest est(k) plus the durations of the set's tasks starting no
// earlier than k.
static std::int64_t stlNaiveEct(const STimelineTasks& tasks, const std::vector<std::uint32_t>& set) {
  // An empty set yields minus infinity, the same value the timeline reports before anything is
  // scheduled. For tasks (est 0, p 3) and (est 2, p 4) the candidates are 0 + 7 and 2 + 4, so the
  // answer is 7.
  std::int64_t best = kIntMinusInfinity;
  for (const std::uint32_t k : set) {
    std::int64_t work = 0;
    for (const std::uint32_t j : set)
      if (tasks[j].est >= tasks[k].est) work = stlAdd(work, tasks[j].p);
    best = std::max(best, stlAdd(tasks[k].est, work));
  }
  return best;
}

static std::int64_t stlRandomBound(std::mt19937_64& rng, bool infinities, std::int64_t finite,
                                   std::int64_t infinity) {
  // Draws from the generator just when infinities are enabled, and then replaces about one bound
  // in eight. Changing the condition shifts all later random values and so the instances a seed
  // produces.
  if (infinities && rng() % 8 == 0) return infinity;
  return finite;
}

TEST(STimelineOracle, CompletionMatchesJacksonOnRandomSets) {
  std::mt19937_64 rng(20261229);
  for (int round = 0; round < 3000; ++round) {
    const bool infinities = round % 3 == 2;
    const std::uint32_t n = 1 + static_cast<std::uint32_t>(rng() % 12);
    STimelineTasks tasks;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::int64_t est = static_cast<std::int64_t>(rng() % 30) - 10;
      // Zero durations are included: such a task adds no work but can still determine the
      // completion through its est.
      const std::int64_t p = static_cast<std::int64_t>(rng() % 8);
      // Mostly consistent windows; some lct values fall short of est + p.
      const std::int64_t lct = est + p + static_cast<std::int64_t>(rng() % 15) - (rng() % 5 == 0 ? 6 : 0);
      const std::uint8_t flags = rng() % 4 == 0 ? std::uint8_t(rng() % 3) : SIntervalSnapshotEntry::kPresent;
      tasks.push_back(stlTask(stlRandomBound(rng, infinities, est, kIntMinusInfinity),
                              stlRandomBound(rng, infinities, lct, kIntPlusInfinity),
                              stlRandomBound(rng, infinities, p, kIntPlusInfinity), flags));
    }
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + stlDescribe(tasks));

    STimeline line(tasks);
    // The time points: the distinct est values of the present tasks, then
    // the final point.
    std::vector<std::int64_t> points;
    // The reach includes est because an lct may lie before it. With est 5, p 1 and lct 0 the reach
    // is 5 and the final point 6, which keeps it from falling before the last start.
    std::int64_t reach = kIntMinusInfinity;
    std::int64_t total = 0;
    for (const auto& t : tasks) {
      if (!t.isPresent()) continue;
      points.push_back(t.est);
      reach = std::max({reach, t.lct, t.est});
      total = stlAdd(total, t.p);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    points.push_back(reach == kIntMinusInfinity ? kIntMinusInfinity : stlAdd(reach, total));
    ASSERT_EQ(line.timePoints, points);
    for (std::uint32_t i = 0; i < n; ++i)
      if (tasks[i].isPresent()) {
        // A present task's bucket index is also the index of the time point equal to its est, so
        // duplicates of one est share a bucket.
        ASSERT_EQ(line.timePoints[line.bucketOf[i]], tasks[i].est);
      }

    std::vector<std::uint32_t> present;
    for (std::uint32_t i = 0; i < n; ++i)
      if (tasks[i].isPresent()) present.push_back(i);
    // Completion may not depend on the order of scheduling, so the tasks go in at random and each
    // prefix is compared with the naive value.
    std::shuffle(present.begin(), present.end(), rng);
    std::vector<std::uint32_t> scheduled;
    for (const std::uint32_t i : present) {
      line.scheduleTask(i);
      scheduled.push_back(i);
      const std::int64_t ect = line.earliestCompletionTime();
      ASSERT_EQ(ect, stlNaiveEct(tasks, scheduled)) << "after scheduling task " << i;
      const auto k = static_cast<std::size_t>(line.lastBucket);
      // Bucket k ends at time point k + 1, so that point has to exist before it is read below.
      ASSERT_LT(k + 1, line.timePoints.size());
      // The subtraction is plain 64-bit arithmetic and means something for finite points and
      // capacities alone, so the rounds with infinities skip it.
      if (!infinities) {
        ASSERT_EQ(line.timePoints[k + 1] - line.capacity[k], ect);
      }
    }
  }
}

// ------------------------------------------------------- theta-lambda tree

TEST(SThetaLambdaTreeCases, NodeCountsAndEmptyRoot) {
  struct Case {
    std::uint32_t tasks;
    std::uint32_t nodes;
  };
  // The leaf level is the smallest power of two that holds the tasks, but at least 2. Five tasks
  // need 8 leaves, hence 15 nodes, of which (15 - 1) / 2 = 7 are inner ones.
  for (const Case c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{3, 7}, Case{4, 7}, Case{5, 15}, Case{9, 31}}) {
    for (const std::int64_t capacity : {1, 3}) {
      STimelineTasks tasks(c.tasks, stlTask(0, 10, 2));
      SThetaLambdaTree tree(tasks, capacity);
      EXPECT_EQ(tree.nodeCount(), c.nodes) << c.tasks << " tasks";
      EXPECT_EQ(tree.innerCount, (c.nodes - 1) / 2);
      EXPECT_EQ(tree.root().energy, 0);
      EXPECT_EQ(tree.root().envelope, kIntMinusInfinity);
      // The empty gray energy depends on the capacity: 0 for capacity 1, minus infinity above it.
      // This is why both capacities are tried, and stlCheckRoot allows for the same difference.
      EXPECT_EQ(tree.root().grayEnergy, capacity == 1 ? 0 : kIntMinusInfinity);
      EXPECT_EQ(tree.root().grayEnvelope, kIntMinusInfinity);
      EXPECT_EQ(tree.root().grayEnergyTask, SThetaLambdaTree::kNoTask);
      EXPECT_EQ(tree.root().envelopeC, kIntMinusInfinity);
    }
  }
}

TEST(SThetaLambdaTreeCases, SecondInsertChangesNothing) {
  STimelineTasks tasks = {stlTask(0, 10, 3), stlTask(2, 10, 4)};
  SThetaLambdaTree tree(tasks, 1);
  tree.insert(0, 1, 0);
  tree.insertGray(1);
  const SThetaLambdaNode before = tree.root();
  // The tree reads durations from the caller's vector at insertion. If a second insertion were not
  // ignored, the new duration 9 would raise the envelope from 3 to 9.
  tasks[0].p = 9;
  tasks[1].p = 9;
  tree.insert(0, 1, 0);
  tree.insertGray(1);
  EXPECT_EQ(tree.root().energy, before.energy);
  EXPECT_EQ(tree.root().envelope, before.envelope);
  EXPECT_EQ(tree.root().grayEnergy, before.grayEnergy);
  EXPECT_EQ(tree.root().grayEnvelope, before.grayEnvelope);
  EXPECT_EQ(tree.root().grayEnvelopeTask, 1U);
  EXPECT_EQ(before.envelope, 3);
  // The gray task 1 joins the Theta task 0: 0 + 3 + 4 = 7 beats its own 2 + 4 = 6.
  EXPECT_EQ(before.grayEnvelope, 7);
}

TEST(SThetaLambdaTreeCases, GrayEnvelopeKeepsThetaBeyondTheGrayTask) {
  // Sorted: gray g, then Theta x, a, b; the leaves pair (g, x) and (a, b).
  // The envelope of Theta is b's own (10 + 5); adding g changes nothing
  // beyond it, so the gray envelope is that of Theta, with no responsible.
  STimelineTasks tasks = {stlTask(0, 20, 1), stlTask(0, 20, 1), stlTask(1, 20, 1), stlTask(10, 20, 5)};
  SThetaLambdaTree tree(tasks, 1);
  tree.reset();
  tree.insertGray(0);
  for (std::uint32_t i = 1; i <= 3; ++i) tree.insert(i, 1, 0);
  // The candidates are x with 0 + 1 + 1 + 5 = 7, a with 1 + 1 + 5 = 7 and b with 10 + 5 = 15. With
  // the gray task, g itself reaches just 0 + 8.
  EXPECT_EQ(tree.root().envelope, 15);
  EXPECT_EQ(tree.root().grayEnvelope, 15);
  EXPECT_EQ(tree.root().grayEnvelopeTask, SThetaLambdaTree::kNoTask);
  EXPECT_EQ(tree.root().grayEnergy, 8);
  EXPECT_EQ(tree.root().grayEnergyTask, 0U);
  // A longer gray task now pushes past it.
  tree.removeGray(0);
  // The duration is changed while the task is outside the tree, so that the next insertion picks
  // it up: 0 + 9 + 7 = 16 now exceeds 15.
  tasks[0].p = 9;
  tree.insertGray(0);
  EXPECT_EQ(tree.root().grayEnvelope, 16);
  EXPECT_EQ(tree.root().grayEnvelopeTask, 0U);
  // Without gray tasks the gray values are Theta's.
  tree.removeGray(0);
  // The gray energy falls back to Theta's 1 + 1 + 5 = 7 after the removal, not to minus infinity.
  EXPECT_EQ(tree.root().grayEnergy, 7);
  EXPECT_EQ(tree.root().grayEnvelope, 15);
  EXPECT_EQ(tree.root().grayEnergyTask, SThetaLambdaTree::kNoTask);
}

TEST(SThetaLambdaTreeCases, ResetKeepsPreviousOrderOnTies) {
  STimelineTasks tasks = {stlTask(5, 9, 1), stlTask(3, 9, 1), stlTask(5, 9, 1), stlTask(1, 9, 1)};
  SThetaLambdaTree tree(tasks, 1);
  tree.reset();
  EXPECT_EQ(tree.order, (std::vector<std::uint32_t>{3, 1, 0, 2}));
  // All equal now: the order of the previous reset stays.
  for (auto& t : tasks) t.est = 0;
  tree.reset();
  EXPECT_EQ(tree.order, (std::vector<std::uint32_t>{3, 1, 0, 2}));
  tasks[3].est = 4;
  tree.reset();
  // Task 3 moves behind the others with est 4, while 1, 0, 2 tie at 0 and keep the order of the
  // last reset, which differs from index order.
  EXPECT_EQ(tree.order, (std::vector<std::uint32_t>{1, 0, 2, 3}));
  // Position is the inverse of order and has to be rebuilt with it on each reset, or tasks would
  // map to the wrong leaves.
  for (std::uint32_t j = 0; j < 4; ++j) EXPECT_EQ(tree.position[tree.order[j]], j);
}

TEST(SThetaLambdaTreeCases, EnergiesSaturate) {
  const std::int64_t big = std::int64_t{1} << 62;
  STimelineTasks tasks = {stlTask(5, kIntPlusInfinity, big), stlTask(6, kIntPlusInfinity, big),
                          stlTask(kIntMinusInfinity, 9, 2)};
  SThetaLambdaTree tree(tasks, 2);
  tree.reset();
  tree.insert(0, 1, 0);
  tree.insert(1, 1, 0);
  // The inner node saturates here, since each leaf holds a finite 2^62 and their sum is 2^63.
  // Below, height 3 makes the leaf itself saturate at 3 * 2^62.
  EXPECT_EQ(tree.root().energy, kIntPlusInfinity);
  EXPECT_EQ(tree.root().envelope, kIntPlusInfinity);
  tree.removeTheta(1);
  tree.insert(1, 3, 1);
  EXPECT_EQ(tree.root().energy, kIntPlusInfinity);
  EXPECT_EQ(tree.nodes[tree.leafOf(1)].envelopeC, kIntPlusInfinity);
  // A task starting at minus infinity has an envelope of minus infinity.
  tree.insert(2, 1, 0);
  EXPECT_EQ(tree.nodes[tree.leafOf(2)].envelope, kIntMinusInfinity);
  EXPECT_EQ(tree.nodes[tree.leafOf(2)].energy, 2);
}

TEST(SThetaLambdaTreeCases, EnvelopeBoundOfAnEmptyThetaIsMinusInfinity) {
  // Sizes 1 to 9 cover full leaf levels as well as levels with unused leaves at the end.
  for (std::uint32_t n = 1; n <= 9; ++n) {
    for (const std::int64_t capacity : {1, 4}) {
      STimelineTasks tasks;
      for (std::uint32_t i = 0; i < n; ++i) tasks.push_back(stlTask(i, 20, 2));
      SThetaLambdaTree tree(tasks, capacity);
      tree.reset();
      // The one task in the tree is gray. The bound looks at Theta alone, so it must stay minus
      // infinity for each task and c.
      tree.insertGray(0);
      for (std::uint32_t i = 0; i < n; ++i)
        for (std::int64_t c = 0; c <= capacity; ++c)
          EXPECT_EQ(tree.envelopeBound(i, c), kIntMinusInfinity) << n << " tasks, C " << capacity;
    }
  }
}

// The naive model of a tree: the tasks in the tree's order, each one
// outside, in Theta (with its height and c) or in Lambda.
struct STLTreeModel {
  // The enumerator values index the string "-TG" in stlDescribeModel, so their order and that
  // string have to change together.
  enum State { kOut, kTheta, kGray };
  std::vector<State> state;
  // Heights and c values count while the state is kTheta. They are left in place when a task is
  // removed and overwritten at its next insertion.
  std::vector<std::int64_t> height;
  std::vector<std::int64_t> cHeight;
  std::vector<std::uint32_t> order;
};

static std::string stlDescribeModel(const STLTreeModel& model) {
  std::ostringstream out;
  out << "order";
  for (const std::uint32_t t : model.order) out << " " << t;
  out << "\nstates";
  for (std::size_t t = 0; t < model.state.size(); ++t) {
    out << " " << t << ":" << "-TG"[model.state[t]];
    if (model.state[t] == STLTreeModel::kTheta) out << "(h " << model.height[t] << " c " << model.cHeight[t] << ")";
  }
  return out.str() + "\n";
}

// Largest v(k) + sum of e(j) over the members j after k, the members in
// order; minus infinity for no member.
static std::int64_t stlEnvelope(const std::vector<std::pair<std::int64_t, std::int64_t>>& members) {
  std::int64_t best = kIntMinusInfinity;
  for (std::size_t k = 0; k < members.size(); ++k) {
    std::int64_t v = members[k].first;
    // The sum starts after k because v(k) already contains the energy of k. Members (3, 3) and (6,
    // 4) give 3 + 4 = 7 and 6, so the envelope is 7.
    for (std::size_t j = k + 1; j < members.size(); ++j) v = stlAdd(v, members[j].second);
    best = std::max(best, v);
  }
  return best;
}

// (value, energy) of the Theta tasks at positions [from, to), with the
// gray task g (if any) added, as the tree's leaves define them. which: 0
// envelope, 1 c-envelope.
static std::vector<std::pair<std::int64_t, std::int64_t>> stlMembers(const STimelineTasks& tasks,
                                                                     const STLTreeModel& model, std::int64_t C,
                                                                     std::size_t from, std::size_t to, int which,
                                                                     std::uint32_t g = SThetaLambdaTree::kNoTask) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  // The range is clamped to the number of tasks, so unused leaf positions yield no members.
  for (std::size_t j = from; j < to && j < model.order.size(); ++j) {
    const std::uint32_t t = model.order[j];
    const auto& task = tasks[t];
    // The gray task enters with height 1 and an est that is not multiplied by C, unlike the Theta
    // tasks below.
    if (t == g) {
      out.emplace_back(stlAdd(task.est, task.p), task.p);
    } else if (model.state[t] == STLTreeModel::kTheta) {
      const std::int64_t e = stlTimes(model.height[t], task.p);
      // With C 3, est 4, p 2, height 2 and c 1, the energy is 4, the envelope value 3 * 4 + 4 = 16
      // and the c-envelope value 2 * 4 + 4 = 12.
      const std::int64_t scale = which == 0 ? C : C - model.cHeight[t];
      const std::int64_t v = stlAdd(stlTimes(scale, task.est), e);
      // Dropping this member changes no sum or maximum, but it makes inTheta in stlNaiveBound see
      // the position as empty. The c-envelope keeps it, because with c equal to C the scale is 0
      // and the value is 0, not minus infinity.
      if (e == 0 && v == kIntMinusInfinity && which == 0) continue;  // reads as an empty leaf
      out.emplace_back(v, e);
    }
  }
  return out;
}

static std::int64_t stlEnergy(const std::vector<std::pair<std::int64_t, std::int64_t>>& members) {
  std::int64_t e = 0;
  for (const auto& m : members) e = stlAdd(e, m.second);
  return e;
}

// envelopeBound recomputed from its definition: the split d is the last
// position from which the c-envelope of the Theta tasks exceeds the bound
// (0 when there is none); from the first Theta task at or after d, over
// the run of equal est values, to the last Theta task of that run.
static std::int64_t stlNaiveBound(const STimelineTasks& tasks, const STLTreeModel& model, std::int64_t C,
                                  std::uint32_t leaves, std::uint32_t i, std::int64_t c, std::uint32_t* split) {
  const auto& task = tasks[i];
  // A task that is neither present nor absent has its lct ignored. Its bound is then plus
  // infinity, which nothing exceeds, so the split falls to 0; with c equal to C the bound is 0
  // instead.
  const std::int64_t bound = stlTimes(C - c, task.isPresent() || task.isAbsent() ? task.lct : kIntPlusInfinity);
  const auto n = model.order.size();
  std::size_t d = 0;
  // Scanning from the right makes the first hit the last such position. Unused leaves have an
  // envelope of minus infinity and cannot exceed the bound.
  for (std::size_t j = leaves; j-- > 0;) {
    if (stlEnvelope(stlMembers(tasks, model, C, j, n, 1)) > bound) {
      d = j;
      break;
    }
  }
  *split = static_cast<std::uint32_t>(d);
  auto inTheta = [&](std::size_t j) {
    return j < n && !stlMembers(tasks, model, C, j, j + 1, 0).empty();
  };
  while (d < n && !inTheta(d)) ++d;
  // No Theta task from the split onwards means there is nothing to bound, and minus infinity is
  // returned.
  if (d >= n) return kIntMinusInfinity;
  for (std::size_t j = d + 1; j < n && tasks[model.order[j]].est == tasks[model.order[j - 1]].est; ++j)
    if (inTheta(j)) d = j;
  // Theta tasks after d add their energy, and those up to d their envelope. For C 1, c 0 and tasks
  // (est 0, p 3), (est 10, p 1), lct 5 gives split 1 and max(4, 11) = 11. With lct 20 nothing
  // exceeds the bound, so d is 0 and the result is 3 + 1 = 4.
  const std::int64_t after = stlEnergy(stlMembers(tasks, model, C, d + 1, n, 0));
  const std::int64_t upTo = stlEnvelope(stlMembers(tasks, model, C, 0, d + 1, 0));
  // The envelope up to d is minus infinity when all Theta tasks there start at minus infinity. It
  // then counts as 0, so that the energy after d is not absorbed.
  return stlAdd(after, upTo == kIntMinusInfinity ? 0 : upTo);
}

static void stlCheckRoot(const STimelineTasks& tasks, const STLTreeModel& model, std::int64_t C,
                         const SThetaLambdaTree& tree) {
  // The assertions return from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well.
  const auto n = model.order.size();
  const auto theta = stlMembers(tasks, model, C, 0, n, 0);
  const std::int64_t energy = stlEnergy(theta);
  const std::int64_t envelope = stlEnvelope(theta);
  const SThetaLambdaNode& root = tree.root();
  ASSERT_EQ(root.energy, energy);
  ASSERT_EQ(root.envelope, envelope);
  ASSERT_EQ(root.envelopeC, stlEnvelope(stlMembers(tasks, model, C, 0, n, 1)));

  std::int64_t grayEnergy = kIntMinusInfinity;
  std::int64_t grayEnvelope = kIntMinusInfinity;
  for (const std::uint32_t g : model.order) {
    if (model.state[g] != STLTreeModel::kGray) continue;
    // Each gray task is tried alone on top of Theta, since the gray values allow one gray task at
    // a time.
    const auto with = stlMembers(tasks, model, C, 0, n, 0, g);
    grayEnergy = std::max(grayEnergy, stlEnergy(with));
    grayEnvelope = std::max(grayEnvelope, stlEnvelope(with));
  }
  if (grayEnergy == kIntMinusInfinity) {
    // No gray task: the gray values are those of Theta, or still the empty
    // node's (minus infinity with C > 1) when nothing was put into the tree
    // since its reset.
    ASSERT_EQ(root.grayEnergyTask, SThetaLambdaTree::kNoTask);
    ASSERT_EQ(root.grayEnvelopeTask, SThetaLambdaTree::kNoTask);
    ASSERT_EQ(root.grayEnvelope, envelope);
    if (C == 1 || root.grayEnergy != kIntMinusInfinity) {
      ASSERT_EQ(root.grayEnergy, energy);
    } else {
      ASSERT_EQ(energy, 0);
    }
    return;
  }
  grayEnvelope = std::max(grayEnvelope, envelope);  // at most one gray task
  ASSERT_EQ(root.grayEnergy, grayEnergy);
  ASSERT_EQ(root.grayEnvelope, grayEnvelope);
  // Several gray tasks may tie for the maximum, so no particular one is demanded: the named task
  // must be gray and must attain the value.
  for (const std::uint32_t t : {root.grayEnergyTask, root.grayEnvelopeTask})
    if (t != SThetaLambdaTree::kNoTask) {
      ASSERT_EQ(model.state[t], STLTreeModel::kGray) << "responsible " << t;
    }
  // The responsible task attains the value; none only when no gray task
  // adds anything to Theta.
  if (root.grayEnergyTask == SThetaLambdaTree::kNoTask)
    ASSERT_EQ(grayEnergy, energy);
  else
    ASSERT_EQ(stlEnergy(stlMembers(tasks, model, C, 0, n, 0, root.grayEnergyTask)), grayEnergy);
  if (root.grayEnvelopeTask == SThetaLambdaTree::kNoTask)
    ASSERT_EQ(grayEnvelope, envelope);
  else
    ASSERT_EQ(stlEnvelope(stlMembers(tasks, model, C, 0, n, 0, root.grayEnvelopeTask)), grayEnvelope);
}

TEST(SThetaLambdaTreeOracle, RootAndEnvelopeBoundOnRandomSequences) {
  std::mt19937_64 rng(7150321);
  for (int round = 0; round < 600; ++round) {
    const bool infinities = round % 4 == 3;
    // Even rounds use capacity 1, and odd rounds draw 1 to 4. The sizes up to 40 come in every
    // tenth round, which is even, so those larger trees run with capacity 1.
    const std::int64_t C = round % 2 == 0 ? 1 : 1 + static_cast<std::int64_t>(rng() % 4);
    const std::uint32_t n = 1 + static_cast<std::uint32_t>(rng() % (round % 10 == 0 ? 40 : 12));
    STimelineTasks tasks;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::int64_t est = static_cast<std::int64_t>(rng() % 12);  // many ties
      const std::int64_t p = static_cast<std::int64_t>(rng() % 6);
      tasks.push_back(stlTask(stlRandomBound(rng, infinities, est, kIntMinusInfinity),
                              stlRandomBound(rng, infinities, est + p + static_cast<std::int64_t>(rng() % 10),
                                             kIntPlusInfinity),
                              stlRandomBound(rng, infinities, p, kIntPlusInfinity), std::uint8_t(rng() % 3)));
    }
    SThetaLambdaTree tree(tasks, C);
    // The initial order is taken from the tree. From then on the model sorts its own copy, and the
    // two are compared after each step.
    STLTreeModel model{std::vector<STLTreeModel::State>(n, STLTreeModel::kOut), std::vector<std::int64_t>(n, 1),
                       std::vector<std::int64_t>(n, 0), tree.order};
    const std::uint32_t leaves = tree.innerCount + 1;
    for (int step = 0; step < 60; ++step) {
      const std::uint32_t t = static_cast<std::uint32_t>(rng() % n);
      // Of ten values, 0 resets, 1 to 4 insert into Theta, 5 to 7 make a task gray, and 8 and 9
      // remove it.
      const auto op = rng() % 10;
      std::string what;
      if (op == 0) {
        // New est values for some tasks, then a reset.
        for (auto& task : tasks)
          if (rng() % 3 == 0 && task.est != kIntMinusInfinity) task.est = static_cast<std::int64_t>(rng() % 12);
        tree.reset();
        // The est values change together with a reset because leaf positions depend on them. A
        // stable sort of the model's previous order reproduces the tree's rule for ties.
        std::stable_sort(model.order.begin(), model.order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return tasks[a].est < tasks[b].est; });
        std::fill(model.state.begin(), model.state.end(), STLTreeModel::kOut);
        what = "reset";
      } else if (op <= 4) {
        // A task is in Theta or in Lambda, not both, so it leaves one set before it enters the
        // other. The gray branch below does the same in reverse.
        if (model.state[t] == STLTreeModel::kGray) tree.removeGray(t);
        const std::int64_t h = C == 1 ? 1 : 1 + static_cast<std::int64_t>(rng() % C);
        const std::int64_t c = C == 1 ? 0 : static_cast<std::int64_t>(rng() % (C + 1));
        tree.insert(t, h, c);
        // A leaf reads as empty for Theta when its energy is 0 and its
        // envelope minus infinity; it then takes the new insertion.
        const bool readsEmpty = stlTimes(model.height[t], tasks[t].p) == 0 &&
                                stlTimes(C, tasks[t].est) == kIntMinusInfinity;
        // Inserting a task that is already in Theta is ignored by the tree, so the model must keep
        // the height and c of the first insertion.
        if (model.state[t] != STLTreeModel::kTheta || readsEmpty) {
          model.state[t] = STLTreeModel::kTheta;
          model.height[t] = h;
          model.cHeight[t] = c;
        }
        what = "insert " + std::to_string(t) + " h " + std::to_string(h) + " c " + std::to_string(c);
      } else if (op <= 7) {
        if (model.state[t] == STLTreeModel::kTheta) tree.removeTheta(t);
        tree.insertGray(t);
        model.state[t] = STLTreeModel::kGray;
        what = "gray " + std::to_string(t);
      } else {
        if (model.state[t] == STLTreeModel::kTheta) tree.removeTheta(t);
        if (model.state[t] == STLTreeModel::kGray) tree.removeGray(t);
        model.state[t] = STLTreeModel::kOut;
        what = "remove " + std::to_string(t);
      }
      // The trace is built after the model is updated, so on a failure it shows the state that the
      // checks expected.
      SCOPED_TRACE("round " + std::to_string(round) + " C " + std::to_string(C) + " step " +
                   std::to_string(step) + " (" + what + ")\n" + stlDescribe(tasks) + stlDescribeModel(model));
      ASSERT_EQ(tree.order, model.order);
      ASSERT_NO_FATAL_FAILURE(stlCheckRoot(tasks, model, C, tree));
      // The bound is queried for every task, in the tree or not, because it depends on the task's
      // lct and flags and not on its membership.
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::int64_t c = C == 1 ? 0 : static_cast<std::int64_t>(rng() % (C + 1));
        std::uint32_t split = 0;
        ASSERT_EQ(tree.envelopeBound(i, c), stlNaiveBound(tasks, model, C, leaves, i, c, &split))
            << "task " << i << " c " << c;
      }
    }
  }
}

// Every split position, the empty remainder included, on every Theta subset
// of trees of 1 to 9 tasks with finite values.
TEST(SThetaLambdaTreeOracle, EnvelopeBoundAtEverySplitPosition) {
  std::mt19937_64 rng(99173);
  for (std::uint32_t n = 1; n <= 9; ++n) {
    for (const std::int64_t C : {1, 3}) {
      STimelineTasks tasks;
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::int64_t est = static_cast<std::int64_t>(rng() % 8);
        // Durations of at least 1 and finite est values mean that no Theta leaf reads as empty, so
        // the model needs no special case here.
        const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % 4);
        tasks.push_back(stlTask(est, est + p + static_cast<std::int64_t>(rng() % 12), p,
                                i % 4 == 3 ? std::uint8_t(0) : SIntervalSnapshotEntry::kPresent));
      }
      SThetaLambdaTree tree(tasks, C);
      const std::uint32_t leaves = tree.innerCount + 1;
      std::vector<bool> hit(n, false);
      bool emptyRemainder = false;
      // Bit i of the subset puts task i into Theta. Subset 0 leaves Theta empty, and the reset
      // clears what the previous subset inserted.
      for (std::uint32_t subset = 0; subset < (1U << n); ++subset) {
        tree.reset();
        STLTreeModel model{std::vector<STLTreeModel::State>(n, STLTreeModel::kOut), std::vector<std::int64_t>(n, 1),
                           std::vector<std::int64_t>(n, 0), tree.order};
        for (std::uint32_t i = 0; i < n; ++i) {
          if ((subset >> i & 1U) == 0) continue;
          const std::int64_t h = 1 + static_cast<std::int64_t>(rng() % C);
          // Here c stays below C, so the factor C - c is at least 1 and a change of lct moves the
          // bound.
          const std::int64_t c = static_cast<std::int64_t>(rng() % C);
          tree.insert(i, h, c);
          model.state[i] = STLTreeModel::kTheta;
          model.height[i] = h;
          model.cHeight[i] = c;
        }
        // Task 0 is present and task 3 optional (its bound is then plus
        // infinity); the lct of task 0 sweeps the split over every position.
        for (const std::uint32_t i : {0U, 3U}) {
          if (i >= n) continue;
          const std::int64_t keep = tasks[i].lct;
          for (std::int64_t lct = -2; lct <= 40; lct += 3) {
            // The lct is read from the caller's vector at the query and is not part of a leaf's
            // values, so it can change without a reset or a new insertion.
            tasks[i].lct = lct;
            for (std::int64_t c = 0; c < C; ++c) {
              std::uint32_t split = 0;
              const std::int64_t expected = stlNaiveBound(tasks, model, C, leaves, i, c, &split);
              ASSERT_EQ(tree.envelopeBound(i, c), expected)
                  << n << " tasks, C " << C << ", subset " << subset << ", task " << i << ", c " << c << "\n"
                  << stlDescribe(tasks);
              if (split < n) hit[split] = true;
              // With these finite values the expected result is minus infinity exactly when Theta
              // is empty.
              emptyRemainder = emptyRemainder || expected == kIntMinusInfinity;
            }
          }
          // The original lct is put back so that the sweep for the next task and the next subset
          // start from the same instance.
          tasks[i].lct = keep;
        }
      }
      // Checks the test itself: if the range of lct values failed to reach some split, the
      // comparisons above would pass without having tried it.
      for (std::uint32_t j = 0; j < n; ++j) EXPECT_TRUE(hit[j]) << n << " tasks, C " << C << ": split " << j;
      EXPECT_TRUE(emptyRemainder);
    }
  }
}

}  // namespace vorlan
