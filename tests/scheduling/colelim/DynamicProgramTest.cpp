// The scheduling dynamic program: its states and labels, expansion and flow
// rows, the node attributes, and the relaxed diagram it compiles to.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>

#include "scheduling/colelim/SchedulingState.h"

namespace vorlan::scheduling {

// Hash values computed independently from the 64-bit hash_combine over
// (type, nbJobs, lastJob, resource, bound or 0x12345678, bound or
// 0x12345678).
TEST(SchedulingStateTest, HashFollowsTheCombineOfTheFields) {
  struct Case {
    SchedulingState state;
    std::uint64_t hash;
  };
  SchedulingState job{kSchedulingJobState, 3, 5, 1, std::nullopt, std::nullopt};
  SchedulingState odd{-1, 7, 0, 2, 40, std::nullopt};
  const Case cases[] = {
      {SchedulingState{}, 0x9f5946faf8b40c40ULL},
      {job, 0x7ad1f72daecc244bULL},
      {odd, 0xd676e425ee5446f5ULL},
  };
  for (const Case& c : cases) {
    std::ostringstream text;
    text << c.state;
    SCOPED_TRACE(text.str());
    EXPECT_EQ(static_cast<std::uint64_t>(SchedulingStateHash{}(c.state)), c.hash);
  }
}

TEST(SchedulingStateTest, EqualityComparesEngagementAndValues) {
  const SchedulingState a{kSchedulingJobState, 2, 4, 1, std::nullopt, std::nullopt};
  SchedulingState b = a;
  EXPECT_TRUE(SchedulingStateEqual{}(a, b));
  // An engaged bound equal to the empty bound's hash constant hashes like
  // the empty bound but is another state.
  b.optionalA = 0x12345678;
  EXPECT_EQ(SchedulingStateHash{}(a), SchedulingStateHash{}(b));
  EXPECT_FALSE(SchedulingStateEqual{}(a, b));
  SchedulingState c = b;
  EXPECT_TRUE(SchedulingStateEqual{}(b, c));
  c.optionalA = 0x12345679;
  EXPECT_FALSE(SchedulingStateEqual{}(b, c));
  SchedulingState d = a;
  d.lastJob = 5;
  EXPECT_FALSE(SchedulingStateEqual{}(a, d));
}

TEST(SchedulingStateTest, LabelPacksTypeLowAndIndexHigh) {
  const SchedulingLabel label{kSchedulingJobLabel, 9};
  EXPECT_EQ(label.pack(), (std::uint64_t{9} << 32) | 2u);
  EXPECT_EQ(SchedulingLabel::unpack(label.pack()), label);
  const SchedulingLabel negative{kSchedulingOpenLabel, -3};
  EXPECT_EQ(SchedulingLabel::unpack(negative.pack()), negative);
}

}  // namespace vorlan::scheduling
