/*
 * Tests NativeDataSet with integer and with double bounds, on random instances and on fixed cases.
 * NativeTraits draws and alters the fields and recomputes equality and hash, and
 * checkDataSetsAgainstOracle compares these with the class's own results. The fixed cases cover
 * texts, empty and NaN bounds, zeros of either sign and the manager's copies. One rule recurs:
 * empty bounds hash alike whatever their ends, yet equality still compares the ends.
 */
#include "presolve/datasets/NativeDataSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "presolve/datasets/DataSetOracle.h"
#include "presolve/datasets/HashOracle.h"

namespace vorlan {
namespace native_data_set_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Addresses the data set only keeps and compares; never dereferenced.
const BFunctionData* fakeFunction(std::uintptr_t address) { return reinterpret_cast<const BFunctionData*>(address); }

// A field added to the data set has to enter generate, mutate, equals, hash and describe together,
// or the random comparison misses it or reports false differences.
template <class T>
struct NativeTraits {
  using DataSet = NativeDataSet<T>;
  static T randomEnd(RandomFields& pick) {
    if constexpr (std::is_same_v<T, double>) {
      return pick.real();
    } else {
      // The repeated 3 makes equal ends more frequent; since both ends are drawn independently,
      // reversed bounds such as 3..-1 occur as well.
      constexpr std::int64_t pool[] = {-1, 0, 3, 3, kIntPlusInfinity, kIntMinusInfinity};
      return pool[pick.below(std::size(pool))];
    }
  }
  static const BFunctionData* randomFunction(RandomFields& pick) {
    // Null half the time, otherwise 0x1000 or 0x2000, few enough values for equal pairs to recur.
    return pick.flag() ? nullptr : fakeFunction(0x1000 * (1 + pick.below(2)));
  }
  static DataSet generate(RandomFields& pick) {
    DataSet d;
    d.function = randomFunction(pick);
    d.bounds = {randomEnd(pick), randomEnd(pick)};
    d.failable = pick.flag();
    return d;
  }
  // A redraw may return the old value, so a mutated copy can still be equal.
  static void mutate(DataSet& d, RandomFields& pick) {
    switch (pick.below(4)) {
      case 0: d.function = randomFunction(pick); break;
      case 1: d.bounds.lo = randomEnd(pick); break;
      case 2: d.bounds.hi = randomEnd(pick); break;
      default: d.failable = pick.flag(); break;
    }
  }
  static bool equals(const DataSet& a, const DataSet& b) {
    return a.function == b.function && a.bounds.lo == b.bounds.lo && a.bounds.hi == b.bounds.hi &&
           a.failable == b.failable;
  }
  static std::uint64_t hash(const DataSet& d) {
    OracleHash h;
    const auto p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(d.function));
    // A null function gives the word 0; 0x1000 gives 0x1000 + 0x200 = 0x1200.
    h.word(p + (p >> 3));
    // Written as a negated <= because comparisons with NaN are false: a NaN end counts as empty,
    // which lo > hi would miss.
    const bool empty = !(d.bounds.lo <= d.bounds.hi);
    h.add(empty);
    // The ends stay out of the hash when the bounds are empty, so 1..-1 and 5..2 give the same
    // words.
    if (!empty) {
      h.add(d.bounds.lo);
      h.add(d.bounds.hi);
    }
    h.add(d.failable);
    return h.value();
  }
  static std::string describe(const DataSet& d) {
    return "function " + std::to_string(reinterpret_cast<std::uintptr_t>(d.function)) + " bounds [" +
           describeValue(d.bounds.lo) + ", " + describeValue(d.bounds.hi) + "] failable " + describeValue(d.failable);
  }
  template <class F>
  static void mapDoubles(DataSet& d, F f) {
    // Integers have no signed zero, so for them d stays unchanged.
    if constexpr (std::is_same_v<T, double>) {
      d.bounds.lo = f(d.bounds.lo);
      d.bounds.hi = f(d.bounds.hi);
    }
  }
};

TEST(NativeDataSetTest, HashAndEqualityFollowTheFields) {
  checkDataSetsAgainstOracle<NativeTraits<std::int64_t>>(515, 3000);
  checkDataSetsAgainstOracle<NativeTraits<double>>(516, 3000);
}

TEST(NativeDataSetTest, Texts) {
  NativeDataSet<std::int64_t> point;
  point.bounds = {3, 3};
  point.failable = false;
  NativeDataSet<std::int64_t> infinite;
  infinite.bounds = {kIntMinusInfinity, kIntPlusInfinity};
  NativeDataSet<double> reals;
  reals.bounds = {-0.7, 1e20};
  NativeDataSet<double> nan;
  nan.bounds = {kNaN, kNaN};
  NativeDataSet<double> unbounded;
  unbounded.bounds = {-kInf, kInf};
  struct Case {
    // Pointers to the base let integer and double data sets share one table.
    const PDataSet* data;
    const char* expected;
  };
  const NativeDataSet<std::int64_t> defaultInt;
  const NativeDataSet<double> defaultDouble;
  const Case cases[] = {
      {&defaultInt, "{ failable = true, bounds = 1..-1 }"},
      {&defaultDouble, "{ failable = true, bounds = 1..-1 }"},
      {&point, "{ failable = false, bounds = 3 }"},
      {&infinite, "{ failable = true, bounds = -9223372036854775807..9223372036854775807 }"},
      {&reals, "{ failable = true, bounds = -0.7..1e+20 }"},
      {&nan, "{ failable = true, bounds = nan..nan }"},
      {&unbounded, "{ failable = true, bounds = -inf..inf }"},
  };
  // The texts must not depend on the rounding mode the presolve runs under.
  for (const std::uint32_t mode : {RoundingModeGuard::kToNearest, RoundingModeGuard::kDownward}) {
    const RoundingModeGuard guard(mode);
    for (const Case& c : cases) EXPECT_EQ(c.data->toString(), c.expected) << "mode " << mode;
  }
}

TEST(NativeDataSetTest, EmptyBoundsHashAlikeButCompareByTheirEnds) {
  NativeDataSet<std::int64_t> a, b;
  b.bounds = {5, 2};
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a.equals(b));
  NativeDataSet<double> nan, reversed;
  nan.bounds = {kNaN, 0};
  reversed.bounds = {1, -1};
  EXPECT_EQ(nan.hash(), reversed.hash());  // NaN bounds count as empty
  // The same object stands on both sides, so a shortcut for equal addresses would fail here.
  EXPECT_FALSE(nan.equals(nan));
  NativeDataSet<double> zero, minusZero;
  zero.bounds = {0.0, 0.0};
  minusZero.bounds = {-0.0, 0.0};
  EXPECT_TRUE(zero.equals(minusZero));
  EXPECT_EQ(zero.hash(), minusZero.hash());
  minusZero.function = fakeFunction(0x2000);
  EXPECT_FALSE(zero.equals(minusZero));
}

TEST(NativeDataSetTest, ManagersCopyAllThreeFields) {
  NativeDataSetManager<double> manager;
  NativeDataSet<double> source;
  source.function = fakeFunction(0x3000);
  source.bounds = {-1.5, 2};
  source.failable = false;
  const std::unique_ptr<PDataSet> copy = manager.clone(source);
  const auto& typed = static_cast<const NativeDataSet<double>&>(*copy);
  EXPECT_EQ(typed.function, source.function);
  EXPECT_EQ(typed.bounds, source.bounds);
  EXPECT_FALSE(typed.failable);
  const std::unique_ptr<PDataSet> fresh = manager.create();
  EXPECT_EQ(fresh->toString(), "{ failable = true, bounds = 1..-1 }");
  // Overwrites the defaults just checked, so the equality below has to come from the assignment.
  manager.assign(source, *fresh);
  EXPECT_TRUE(fresh->equals(source));
}

}  // namespace
}  // namespace vorlan
