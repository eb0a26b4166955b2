#include "presolve/datasets/CompactArrayDataSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presolve/datasets/DataSetOracle.h"
#include "presolve/datasets/HashOracle.h"

namespace vorlan {
namespace {

template <class T>
struct CompactArrayTraits {
  using DataSet = CompactArrayDataSet<T>;
  static T randomValue(RandomFields& pick) {
    if constexpr (std::is_same_v<T, double>) {
      return pick.real();
    } else {
      return pick.integer();
    }
  }
  static DataSet generate(RandomFields& pick) {
    DataSet d;
    for (std::size_t s = pick.below(4); s > 0; --s) {
      d.array.appendStep(static_cast<std::int64_t>(pick.below(3)), randomValue(pick));
    }
    return d;
  }
  static void mutate(DataSet& d, RandomFields& pick) {
    // Extending with the last value grows a run; anything else adds one.
    d.array.appendStep(static_cast<std::int64_t>(pick.below(2)), randomValue(pick));
  }
  static bool equals(const DataSet& a, const DataSet& b) {
    const auto& ra = a.array.runs();
    const auto& rb = b.array.runs();
    if (ra.size() != rb.size()) return false;
    for (std::size_t k = 0; k < ra.size(); ++k) {
      if (ra[k].start != rb[k].start || !(ra[k].value == rb[k].value)) return false;
    }
    return true;
  }
  static std::uint64_t hash(const DataSet& d) {
    const auto& runs = d.array.runs();
    OracleHash h;
    h.word(runs.size() - 1);
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
      h.add(runs[k].start);
      h.add(runs[k].value);
    }
    return h.value();
  }
  static std::string describe(const DataSet& d) {
    std::string text = "runs";
    for (const auto& r : d.array.runs()) text += " (" + describeValue(r.start) + ", " + describeValue(r.value) + ")";
    return text;
  }
  template <class F>
  static void mapDoubles(DataSet& d, F f) {
    if constexpr (std::is_same_v<T, double>) {
      // Rebuilt from its runs: the array has no setter for stored values.
      CompactArray<double> mapped;
      const auto& runs = d.array.runs();
      for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        mapped.appendStep(runs[k + 1].start - runs[k].start, f(runs[k].value));
      }
      d.array = mapped;
    }
  }
};

TEST(CompactArrayDataSetTest, HashAndEqualityFollowTheRuns) {
  checkDataSetsAgainstOracle<CompactArrayTraits<std::int64_t>>(31337, 3000);
  checkDataSetsAgainstOracle<CompactArrayTraits<double>>(31338, 3000);
}

TEST(CompactArrayDataSetTest, DefaultIsTheEmptyArrayAndPrintsNothing) {
  CompactArrayDataSetManager<double> manager;
  const std::unique_ptr<PDataSet> fresh = manager.create();
  const auto& typed = static_cast<const CompactArrayDataSet<double>&>(*fresh);
  EXPECT_EQ(typed.array.runs().size(), 1u);
  EXPECT_EQ(typed.array.length(), 0);
  EXPECT_EQ(typed.array.prefixSums(), (std::vector<double>{0}));
  EXPECT_TRUE(typed.array.bounds().isEmpty());
  EXPECT_EQ(fresh->toString(), "");
}

TEST(CompactArrayDataSetTest, CopiesAreDeepAndEqualRunsCompareEqual) {
  CompactArrayDataSetManager<double> manager;
  CompactArrayDataSet<double> stepwise;
  for (int i = 0; i < 10; ++i) stepwise.array.appendStep(1, 0.1);
  CompactArrayDataSet<double> atOnce;
  atOnce.array.appendStep(10, 0.1);
  ASSERT_NE(stepwise.array.prefixSums(), atOnce.array.prefixSums());
  EXPECT_TRUE(stepwise.equals(atOnce));
  EXPECT_EQ(stepwise.hash(), atOnce.hash());

  const std::unique_ptr<PDataSet> copy = manager.clone(stepwise);
  const std::vector<double> sums = stepwise.array.prefixSums();
  stepwise.array.appendStep(1, 2.0);  // the copy keeps its own vectors
  const auto& typed = static_cast<const CompactArrayDataSet<double>&>(*copy);
  EXPECT_EQ(typed.array.length(), 10);
  EXPECT_EQ(typed.array.prefixSums(), sums);
  EXPECT_FALSE(copy->equals(stepwise));
  manager.assign(stepwise, *copy);
  EXPECT_TRUE(copy->equals(stepwise));
  EXPECT_EQ(typed.array.bounds(), (DoubleInterval{0.1, 2.0}));
}

}  // namespace
}  // namespace vorlan
