/*
 * Checks how progress climbs a chain of ActionProgress records. runActionCallbacks walks from the
 * given record towards the root, writing each parent's fraction from its child's completion before
 * it runs that parent's callbacks. A completion is (done + fraction) / total, or the fraction
 * alone while total is 0. The walk leaves total and done as they are; stepDone is what advances
 * done.
 */
#include "core/ActionProgress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorlan {
namespace action_progress_test {

TEST(ActionProgressTest, CompletionPropagatesUpTheChain) {
  ActionProgress root;
  std::vector<double> seen;
  root.callbacks.push_back([&](ActionProgress& r) { seen.push_back(r.fraction); });
  root.total = 2;
  ActionProgress step(&root);
  step.total = 4;
  step.done = 1;
  ActionProgress sub(&step);
  sub.fraction = 0.5;  // total 0: its fraction passes unchanged
  runActionCallbacks(sub);
  EXPECT_DOUBLE_EQ(step.fraction, 0.5);
  EXPECT_DOUBLE_EQ(root.fraction, (1 + 0.5) / 4);  // 0.375 of the first root step
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_DOUBLE_EQ(seen[0], 0.375);

  // stepDone raises done, resets the fraction and notifies up the chain, so the root now gets (2 +
  // 0) / 4 = 0.5.
  step.stepDone();
  EXPECT_EQ(step.done, 2u);
  EXPECT_DOUBLE_EQ(step.fraction, 0.0);
  EXPECT_DOUBLE_EQ(root.fraction, 0.5);
  root.stepDone();
  EXPECT_EQ(root.done, 1u);
  // This is (1 + 0) / 2, which shows that stepDone cleared the root's fraction; with the old 0.5
  // left in place it would be 0.75.
  EXPECT_DOUBLE_EQ(root.completion(), 0.5);
  // One call comes from runActionCallbacks and one from each of the two stepDone calls.
  EXPECT_EQ(seen.size(), 3u);
}

TEST(ActionProgressTest, LonelyRecordAndEmptyCallback) {
  ActionProgress lonely;
  // With no parent and no callbacks there is nothing to update or run.
  EXPECT_NO_THROW(runActionCallbacks(lonely));

  ActionProgress root;
  root.callbacks.emplace_back();  // empty
  ActionProgress child(&root);
  child.total = 2;
  child.done = 1;
  EXPECT_THROW(runActionCallbacks(child), std::bad_function_call);
  EXPECT_DOUBLE_EQ(root.fraction, 0.5);  // updated before the failing call
}

struct CompletionCase {
  std::uint64_t total;
  std::uint64_t done;
  double fraction;
  double parentFraction;
};

TEST(ActionProgressTest, ParentReceivesTheCompletionOfItsChild) {
  const std::vector<CompletionCase> cases = {
      {4, 1, 0.5, 0.375},  // second of four sub-steps half done
      {0, 0, 0.25, 0.25},  // nothing announced: the fraction passes unchanged
      {0, 3, 0.75, 0.75},  // done is ignored while total is 0
      {4, 0, 0.0, 0.0},
      {4, 4, 0.0, 1.0},
      {3, 2, 0.5, 2.5 / 3},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "total " << c.total << " done " << c.done << " fraction " << c.fraction);
    // The parent's counts differ from those of every case, so copying the child's total or done
    // upwards would show.
    ActionProgress parent;
    parent.total = 7;
    parent.done = 2;
    parent.fraction = 0.9;  // overwritten by the propagation
    ActionProgress child(&parent);
    child.total = c.total;
    child.done = c.done;
    child.fraction = c.fraction;
    runActionCallbacks(child);
    EXPECT_DOUBLE_EQ(parent.fraction, c.parentFraction);
    EXPECT_EQ(parent.total, 7u);
    EXPECT_EQ(parent.done, 2u);
    EXPECT_EQ(child.total, c.total);
    EXPECT_EQ(child.done, c.done);
    EXPECT_DOUBLE_EQ(child.fraction, c.fraction);
  }
}

TEST(ActionProgressTest, CallbacksRunInOrderFromTheRecordToTheRoot) {
  std::vector<std::string> calls;
  ActionProgress root;
  // std::to_string prints six decimals, which fixes the expected strings. The leaf's 2 / 4 gives
  // middle 0.5, and (0 + 0.5) / 2 gives the root 0.25.
  root.callbacks.push_back([&](ActionProgress& r) { calls.push_back("root " + std::to_string(r.fraction)); });
  ActionProgress middle(&root);
  middle.total = 2;
  middle.callbacks.push_back([&](ActionProgress& r) { calls.push_back("middle a " + std::to_string(r.fraction)); });
  middle.callbacks.push_back([&](ActionProgress&) { calls.push_back("middle b"); });
  ActionProgress leaf(&middle);
  leaf.total = 4;
  leaf.done = 2;
  runActionCallbacks(leaf);
  const std::vector<std::string> expected = {"middle a 0.500000", "middle b", "root 0.250000"};
  EXPECT_EQ(calls, expected);
}

TEST(ActionProgressTest, EmptyCallbackStopsThePropagationAtItsRecord) {
  bool laterCallbackRan = false;
  bool rootReached = false;
  ActionProgress root;
  // A marker value: had the walk gone past middle, it would have become (3 + 0.5) / 8 = 0.4375.
  root.fraction = 0.125;
  root.callbacks.push_back([&](ActionProgress&) { rootReached = true; });
  ActionProgress middle(&root);
  middle.total = 8;
  middle.done = 3;
  middle.callbacks.emplace_back();  // empty
  middle.callbacks.push_back([&](ActionProgress&) { laterCallbackRan = true; });
  ActionProgress leaf(&middle);
  leaf.total = 2;
  leaf.done = 1;
  EXPECT_THROW(runActionCallbacks(leaf), std::bad_function_call);
  EXPECT_DOUBLE_EQ(middle.fraction, 0.5);  // set before its callbacks ran
  EXPECT_FALSE(laterCallbackRan);
  EXPECT_FALSE(rootReached);
  EXPECT_DOUBLE_EQ(root.fraction, 0.125);  // never reached
}

}  // namespace
}  // namespace vorlan
