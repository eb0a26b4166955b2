#include "core/ActionProgress.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vorlan {
namespace {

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

  step.stepDone();
  EXPECT_EQ(step.done, 2u);
  EXPECT_DOUBLE_EQ(step.fraction, 0.0);
  EXPECT_DOUBLE_EQ(root.fraction, 0.5);
  root.stepDone();
  EXPECT_EQ(root.done, 1u);
  EXPECT_DOUBLE_EQ(root.completion(), 0.5);
  EXPECT_EQ(seen.size(), 3u);
}

TEST(ActionProgressTest, LonelyRecordAndEmptyCallback) {
  ActionProgress lonely;
  EXPECT_NO_THROW(runActionCallbacks(lonely));

  ActionProgress root;
  root.callbacks.emplace_back();  // empty
  ActionProgress child(&root);
  child.total = 2;
  child.done = 1;
  EXPECT_THROW(runActionCallbacks(child), std::bad_function_call);
  EXPECT_DOUBLE_EQ(root.fraction, 0.5);  // updated before the failing call
}

}  // namespace
}  // namespace vorlan
