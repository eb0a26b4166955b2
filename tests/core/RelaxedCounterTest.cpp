#include "core/RelaxedCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <thread>
#include <type_traits>
#include <vector>

namespace vorlan {
namespace relaxed_counter_test {

static_assert(std::is_copy_constructible_v<RelaxedCounter> && std::is_copy_assignable_v<RelaxedCounter>);

enum class Op { Increment, Add, Assign, CopyFrom };

struct Step {
  Op op;
  std::uint64_t amount;
};

// The counter reads like the integer it replaces after every operation.
TEST(RelaxedCounterTest, CountsLikeAPlainInteger) {
  const std::vector<Step> steps = {
      {Op::Increment, 0}, {Op::Increment, 0}, {Op::Add, 40},       {Op::Assign, 7},
      {Op::Increment, 0}, {Op::CopyFrom, 99}, {Op::Add, 1ull << 40}, {Op::Assign, ~std::uint64_t{0}},
      {Op::Increment, 0},  // wraps like the unsigned integer
  };
  std::uint64_t plain = 0;
  RelaxedCounter counter;
  EXPECT_EQ(counter.load(), 0u);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    switch (s.op) {
      case Op::Increment:
        ++plain;
        ++counter;
        break;
      case Op::Add:
        plain += s.amount;
        counter += s.amount;
        break;
      case Op::Assign:
        plain = s.amount;
        counter = s.amount;
        break;
      case Op::CopyFrom: {
        const RelaxedCounter source = s.amount;
        plain = s.amount;
        counter = source;
        break;
      }
    }
    EXPECT_EQ(counter.load(), plain) << "step " << i;
    EXPECT_EQ(static_cast<std::uint64_t>(counter), plain) << "step " << i;
  }
}

TEST(RelaxedCounterTest, CopiesAreIndependentValues) {
  RelaxedCounter original = 5;
  RelaxedCounter copy = original;
  ++original;
  EXPECT_EQ(copy.load(), 5u);
  EXPECT_EQ(original.load(), 6u);
  copy = original;
  original += 10;
  EXPECT_EQ(copy.load(), 6u);
}

// Records holding counters keep aggregate initialisation and mixed
// arithmetic with plain integers.
TEST(RelaxedCounterTest, ReadsAsAnIntegerInExpressionsAndStreams) {
  struct Counts {
    RelaxedCounter a = 0;
    RelaxedCounter b = 0;
  };
  Counts counts{3, 4};
  const std::uint64_t sum = counts.a + counts.b;
  EXPECT_EQ(sum, 7u);
  EXPECT_TRUE(counts.a < counts.b);
  EXPECT_EQ(static_cast<double>(counts.b) / static_cast<double>(counts.a), 4.0 / 3.0);
  std::ostringstream os;
  os << counts.b;
  EXPECT_EQ(os.str(), "4");
  counts = Counts{};
  EXPECT_EQ(counts.a + counts.b, 0u);
}

// One thread counts while another reads: every read is a value the writer
// stored, the reads never go back, and the last one after the join is exact.
TEST(RelaxedCounterTest, ReaderOnAnotherThreadSeesNonDecreasingValues) {
  constexpr std::uint64_t kCount = 200000;
  RelaxedCounter counter;
  std::thread writer([&counter] {
    for (std::uint64_t i = 0; i < kCount; ++i) ++counter;
  });
  std::uint64_t last = 0;
  bool monotone = true;
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t seen = counter.load();
    if (seen < last || seen > kCount) monotone = false;
    last = seen;
  }
  writer.join();
  EXPECT_TRUE(monotone);
  EXPECT_EQ(counter.load(), kCount);
}

}  // namespace
}  // namespace vorlan
