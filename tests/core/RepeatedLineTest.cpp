#include "core/RepeatedLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "FakeClock.h"

namespace vorlan {
namespace repeated_line_test {

using std::chrono::milliseconds;

// Occurrences at the given times (ms) through a gate of a one-second
// period: what admit answers at each.
TEST(RepeatedLineTest, TheLineIsWrittenAtMostOncePerPeriodWithItsCount) {
  struct Case {
    const char* label;
    std::vector<std::int64_t> at;
    std::vector<std::uint64_t> answers;
  };
  const Case cases[] = {
      {"once", {0}, {1}},
      {"a burst", {0, 1, 2, 3, 999}, {1, 0, 0, 0, 0}},
      {"a burst then a second later", {0, 10, 20, 1000, 1001}, {1, 0, 0, 3, 0}},
      {"each a period apart", {0, 1000, 2000}, {1, 1, 1}},
      {"a long silence", {0, 5, 60000}, {1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::FakeClock clock;
    RepeatedLine gate(milliseconds(1000), clock.source());
    std::vector<std::uint64_t> answers;
    for (const std::int64_t t : c.at) {
      clock.set(milliseconds(t));
      answers.push_back(gate.admit());
    }
    EXPECT_EQ(answers, c.answers);
  }
}

// A loop writing its line 100,000 times within 10 s of fake time: 10 lines,
// whose counts add up to every occurrence.
TEST(RepeatedLineTest, AFloodKeepsItsTotal) {
  test::FakeClock clock;
  RepeatedLine gate(milliseconds(1000), clock.source());
  std::uint64_t written = 0;
  std::uint64_t total = 0;
  for (int k = 0; k < 100000; ++k) {
    clock.set(std::chrono::microseconds(k * 100));
    if (const std::uint64_t n = gate.admit()) {
      ++written;
      total += n;
    }
  }
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(total + gate.heldBack(), 100000u);
}

TEST(RepeatedLineTest, TheSuffixShowsACountAboveOne) {
  EXPECT_EQ(RepeatedLine::suffix(0), "");
  EXPECT_EQ(RepeatedLine::suffix(1), "");
  EXPECT_EQ(RepeatedLine::suffix(2), " (repeated 2 times)");
  EXPECT_EQ(RepeatedLine::suffix(106909), " (repeated 106909 times)");
}

}  // namespace repeated_line_test
}  // namespace vorlan
