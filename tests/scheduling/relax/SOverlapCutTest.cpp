// The overlap cut of a cumulative resource: the documented cases, and its
// validity on small RCPSP instances, where every schedule found by
// enumeration satisfies the cut at every time point.
#include "scheduling/relax/SOverlapCut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/SError.h"

namespace vorlan::scheduling {
namespace soverlap_cut_test {

struct CutCase {
  const char* name;
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> heights;
  std::int64_t capacity;
  bool cut;
  std::vector<std::int64_t> coefficients;  // when cut
  std::uint64_t limit;                     // after the call
};

TEST(SOverlapCutTest, Cases) {
  const std::vector<std::int64_t> untouched{7, 7, 7};
  const CutCase cases[] = {
      {"no task", {}, {}, 5, false, {}, 99},
      {"one task", {3}, {9}, 5, false, {}, 99},
      {"two tasks that conflict", {1, 1}, {3, 4}, 6, true, {1, 1}, 1},
      {"two tasks that fit", {1, 1}, {3, 4}, 7, false, {}, 99},
      {"three pairwise conflicting", {2, 2, 2}, {5, 5, 5}, 9, true, {2, 2, 2}, 2},
      {"only the three tallest conflict", {1, 1, 1}, {5, 5, 4}, 12, true, {0, 0, 1}, 2},
      {"three that fit together", {1, 1, 1}, {3, 3, 3}, 9, false, {}, 2},
      {"a tie between splits keeps the first", {1, 1, 1, 1, 1}, {10, 9, 4, 4, 4}, 12, true, {2, 2, 2, 0, 0}, 2},
      {"a negative height frees capacity", {1, 1, 1}, {5, 5, -10}, 9, false, {}, 99},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> coefficients = untouched;
    std::uint64_t limit = 99;
    EXPECT_EQ(buildOverlapCut(c.lengths, c.heights, c.capacity, coefficients, limit), c.cut);
    EXPECT_EQ(coefficients, c.cut ? c.coefficients : untouched);
    EXPECT_EQ(limit, c.limit);
  }
}

TEST(SOverlapCutTest, CoefficientsFollowTheInputPositions) {
  // Heights 3, 6, 3, 6 on capacity 9: the two 6s conflict with each other
  // only, so they are the big tasks wherever they stand in the input.
  std::vector<std::int64_t> coefficients;
  std::uint64_t limit = 0;
  ASSERT_TRUE(buildOverlapCut({1, 1, 2, 2}, {3, 6, 3, 6}, 9, coefficients, limit));
  EXPECT_EQ(coefficients, (std::vector<std::int64_t>{0, 2, 0, 2}));
  EXPECT_EQ(limit, 2U);
}

TEST(SOverlapCutTest, MismatchedInputIsAnError) {
  std::vector<std::int64_t> coefficients;
  std::uint64_t limit = 0;
  EXPECT_THROW(buildOverlapCut({1, 2, 3}, {1, 2}, 4, coefficients, limit), SError);
}

TEST(SOverlapCutTest, HugeHeightsDoNotWrap) {
  const std::int64_t big = INT64_MAX / 2 + 1;
  std::vector<std::int64_t> coefficients;
  std::uint64_t limit = 0;
  // Two of them exceed INT64_MAX: they conflict, the small task fits beside
  // each of them.
  ASSERT_TRUE(buildOverlapCut({INT64_MAX, INT64_MAX, 1}, {big, big, 1}, INT64_MAX, coefficients, limit));
  EXPECT_EQ(coefficients, (std::vector<std::int64_t>{2, 2, 0}));
}

struct Rcpsp {
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> heights;
  std::int64_t capacity = 0;
  std::vector<std::pair<int, int>> precedences;  // (i, j): i ends before j starts

  std::string describe() const {
    std::ostringstream out;
    out << "capacity " << capacity << ", tasks (length, height):";
    for (std::size_t i = 0; i < lengths.size(); ++i) out << " (" << lengths[i] << ", " << heights[i] << ")";
    out << ", precedences:";
    for (const auto& [i, j] : precedences) out << " " << i << "<" << j;
    return out.str();
  }
};

Rcpsp randomRcpsp(std::mt19937& rng) {
  Rcpsp r;
  const int n = std::uniform_int_distribution<int>(3, 5)(rng);
  r.capacity = std::uniform_int_distribution<int>(3, 8)(rng);
  std::uniform_int_distribution<int> length(1, 3);
  std::uniform_int_distribution<int> height(0, static_cast<int>(r.capacity));
  std::bernoulli_distribution arc(0.2);
  for (int i = 0; i < n; ++i) {
    r.lengths.push_back(length(rng));
    r.heights.push_back(height(rng));
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (arc(rng)) r.precedences.emplace_back(i, j);
    }
  }
  return r;
}

// Visits every schedule with starts in [0, horizon) that keeps the
// precedences and the capacity; returns the number visited and stops at
// the first time point where the cut fails (failure set).
struct Enumeration {
  const Rcpsp* r;
  const std::vector<std::int64_t>* coefficients;
  std::int64_t limit;
  std::int64_t horizon;
  std::vector<std::int64_t> start;
  long schedules = 0;
  std::string failure;

  bool running(std::size_t i, std::int64_t t) const { return start[i] <= t && t < start[i] + r->lengths[i]; }

  void check() {
    for (const auto& [i, j] : r->precedences) {
      if (start[static_cast<std::size_t>(i)] + r->lengths[static_cast<std::size_t>(i)] > start[static_cast<std::size_t>(j)]) return;
    }
    const std::int64_t end = horizon + 3;
    for (std::int64_t t = 0; t < end; ++t) {
      std::int64_t load = 0;
      for (std::size_t i = 0; i < start.size(); ++i) load += running(i, t) ? r->heights[i] : 0;
      if (load > r->capacity) return;
    }
    ++schedules;
    for (std::int64_t t = 0; t < end; ++t) {
      std::int64_t sum = 0;
      for (std::size_t i = 0; i < start.size(); ++i) sum += running(i, t) ? (*coefficients)[i] : 0;
      if (sum > limit && failure.empty()) {
        std::ostringstream out;
        out << "at time " << t << " the coefficients sum to " << sum << "; starts:";
        for (std::int64_t s : start) out << " " << s;
        failure = out.str();
      }
    }
  }

  void visit(std::size_t i) {
    if (!failure.empty()) return;
    if (i == start.size()) {
      check();
      return;
    }
    for (std::int64_t s = 0; s < horizon; ++s) {
      start[i] = s;
      visit(i + 1);
    }
  }
};

TEST(SOverlapCutTest, EveryScheduleOfRandomRcpspsSatisfiesTheCut) {
  std::mt19937 rng(20261231);
  int cuts = 0;
  int withBig = 0;
  int withMedium = 0;
  long schedules = 0;
  for (int round = 0; round < 300; ++round) {
    const Rcpsp r = randomRcpsp(rng);
    SCOPED_TRACE(r.describe());
    std::vector<std::int64_t> coefficients;
    std::uint64_t limit = 0;
    if (!buildOverlapCut(r.lengths, r.heights, r.capacity, coefficients, limit)) continue;
    ++cuts;
    ASSERT_EQ(coefficients.size(), r.lengths.size());
    ASSERT_TRUE(limit == 1 || limit == 2);
    for (std::int64_t c : coefficients) {
      ASSERT_TRUE(c >= 0 && c <= 2);
      withBig += c == 2 ? 1 : 0;
      withMedium += c == 1 ? 1 : 0;
    }
    Enumeration e{&r, &coefficients, static_cast<std::int64_t>(limit), 5,
                  std::vector<std::int64_t>(r.lengths.size(), 0), 0, ""};
    e.visit(0);
    ASSERT_TRUE(e.failure.empty()) << e.failure;
    schedules += e.schedules;
    // Without precedences every set of tasks that fits the capacity can
    // run at one time point: none may exceed the limit either.
    const std::size_t n = r.lengths.size();
    for (std::uint32_t set = 1; set < (1U << n); ++set) {
      std::int64_t load = 0;
      std::int64_t sum = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if ((set >> i) & 1U) {
          load += r.heights[i];
          sum += coefficients[i];
        }
      }
      if (load <= r.capacity) {
        ASSERT_LE(sum, static_cast<std::int64_t>(limit)) << "task set " << set;
      }
    }
  }
  // The instances do exercise big and medium tasks and many schedules.
  EXPECT_GT(cuts, 50);
  EXPECT_GT(withBig, 20);
  EXPECT_GT(withMedium, 20);
  EXPECT_GT(schedules, 1000);
}

}  // namespace soverlap_cut_test
}  // namespace vorlan::scheduling
