/*
 * Checks how DirectionTracker merges lock codes and which variables it queues when a code changes.
 * Each test takes the tracker owned by a FactoredModel, adds the variables first, calls reset(),
 * writes the starting codes directly and then runs one operation. The expected results tie three
 * pieces of state together: the codes, the ordered queue, and the queued flags that keep a
 * variable from entering twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"

namespace vorlan {
namespace direction_tracker_links_test {

enum class Link { Same, Opposite };

struct Case {
  Link link;
  std::uint16_t ci, cj;            // codes of i = 0 and j = 1 before
  std::uint16_t ci2, cj2;          // after
  // Holds just the variables whose code the link changes.
  std::deque<std::uint64_t> queue;  // variables queued, in order
};

std::string text(const Case& c) {
  return std::string(c.link == Link::Same ? "linkSame" : "linkOpposite") + " (" + std::to_string(c.ci) + ", " +
         std::to_string(c.cj) + ")";
}

// Same merges the two codes as they stand, Opposite swaps up and down first. For example,
// linkOpposite on (2, 0) turns the down lock of j into an up lock of i, giving (1, 0), and queues
// i alone.
TEST(DirectionTrackerLinksTest, LinkingCarriesCodesBetweenTwoVariables) {
  // 0 locked down, 1 locked up, 2 no lock, 3 both.
  const std::vector<Case> cases = {
      {Link::Same, 0, 1, 3, 3, {1, 0}},  // conflict: j first, then i
      {Link::Same, 2, 1, 1, 1, {0}},
      {Link::Same, 1, 2, 1, 1, {1}},
      {Link::Same, 1, 1, 1, 1, {}},
      {Link::Same, 2, 2, 2, 2, {}},
      {Link::Same, 3, 0, 3, 3, {1}},
      {Link::Same, 3, 3, 3, 3, {}},
      {Link::Same, 1, 3, 3, 3, {0}},
      {Link::Opposite, 2, 0, 1, 0, {0}},
      {Link::Opposite, 0, 1, 0, 1, {}},
      {Link::Opposite, 0, 2, 0, 1, {1}},
      {Link::Opposite, 1, 1, 3, 3, {0, 1}},  // conflict: i first, then j
      {Link::Opposite, 2, 3, 3, 3, {0}},
      {Link::Opposite, 3, 2, 3, 3, {1}},
      {Link::Opposite, 2, 2, 2, 2, {}},
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addFloatVariable(0, 1);
  model.addFloatVariable(0, 1);
  for (const Case& c : cases) {
    DirectionTracker& tracker = *model.directionTracker;
    // One model serves all cases, so reset() has to clear the queue and flags of the case before.
    tracker.reset();
    tracker.codes = {c.ci, c.cj};
    if (c.link == Link::Same) {
      tracker.linkSame(0, 1);
    } else {
      tracker.linkOpposite(0, 1);
    }
    EXPECT_EQ(tracker.codes[0], c.ci2) << text(c);
    EXPECT_EQ(tracker.codes[1], c.cj2) << text(c);
    // Deque equality compares order too, which pins who is queued first in a conflict.
    EXPECT_EQ(tracker.queue, c.queue) << text(c);
    for (std::uint64_t v = 0; v < 2; ++v) {
      const bool inQueue = std::find(c.queue.begin(), c.queue.end(), v) != c.queue.end();
      EXPECT_EQ(tracker.queued[v], inQueue) << text(c) << ", variable " << v;
    }
  }
}

TEST(DirectionTrackerLinksTest, EnqueueAndMarkBothQueueOnce) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 3; ++v) model.addFloatVariable(0, 1);
  DirectionTracker& tracker = *model.directionTracker;
  tracker.reset();
  tracker.enqueue(2);
  tracker.enqueue(2);
  tracker.markBoth(0);
  tracker.markBoth(0);
  tracker.codes[1] = DirectionTracker::kLockedBoth;
  tracker.markBoth(1);  // already locked both ways: not queued
  EXPECT_EQ(tracker.queue, (std::deque<std::uint64_t>{2, 0}));
  // Variable 2 keeps code 2 because enqueue() queues without locking; the 3 of variable 1 was
  // written by hand.
  EXPECT_EQ(tracker.codes, (std::vector<std::uint16_t>{3, 3, 2}));
  EXPECT_EQ(tracker.queued, (std::vector<bool>{true, false, true}));
}

// A direction joins the lock already there: up on a down lock gives 3, up on no lock gives 1.
// Directions 2 and 7 change nothing, and the variable is queued exactly when its code changes.
TEST(DirectionTrackerLinksTest, ImposeAddsOneDirection) {
  struct ImposeCase {
    std::uint16_t before, direction, after;
    bool queued;
  };
  // Every code against every direction, and a direction that is no code.
  const std::vector<ImposeCase> cases = {
      {0, 1, 3, true},  {1, 1, 1, false}, {2, 1, 1, true}, {3, 1, 3, false},
      {0, 0, 0, false}, {1, 0, 3, true},  {2, 0, 0, true}, {3, 0, 3, false},
      {0, 3, 3, true},  {1, 3, 3, true},  {2, 3, 3, true}, {3, 3, 3, false},
      {0, 2, 0, false}, {2, 2, 2, false}, {1, 7, 1, false},
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addFloatVariable(0, 1);
  model.addFloatVariable(0, 1);
  for (const ImposeCase& c : cases) {
    const std::string name = "impose " + std::to_string(c.direction) + " on code " + std::to_string(c.before);
    DirectionTracker& tracker = *model.directionTracker;
    tracker.reset();
    // Variable 0 is a bystander whose code must stay 2.
    tracker.codes = {2, c.before};
    tracker.impose(1, c.direction);
    EXPECT_EQ(tracker.codes[1], c.after) << name;
    EXPECT_EQ(tracker.codes[0], 2u) << name;
    EXPECT_EQ(tracker.queue, c.queued ? std::deque<std::uint64_t>{1} : std::deque<std::uint64_t>{}) << name;
    EXPECT_EQ(tracker.queued[1], c.queued) << name;
    // A variable already queued is not queued twice.
    tracker.reset();
    tracker.codes = {2, c.before};
    // With variable 1 queued beforehand, the queue must end as {1} whether or not impose() changes
    // the code.
    tracker.enqueue(1);
    tracker.impose(1, c.direction);
    EXPECT_EQ(tracker.queue, std::deque<std::uint64_t>{1}) << name;
  }
}

}  // namespace direction_tracker_links_test
}  // namespace vorlan
