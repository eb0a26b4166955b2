// Checks a data-set class against a reference on random instances: hash and
// equality are recomputed field by field by a traits class, the hash words
// combined by Boost (HashOracle.h). The random fields come from small pools,
// so that equal values, both zeros, NaN and infinities recur.
//
// A traits class provides, for its data-set class DataSet:
//   static DataSet generate(RandomFields&);
//   static void mutate(DataSet&, RandomFields&);    redraws one field
//   static bool equals(const DataSet&, const DataSet&);
//   static std::uint64_t hash(const DataSet&);
//   static std::string describe(const DataSet&);
//   static void mapDoubles(DataSet&, F);             applies F to every double
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/datasets/HashOracle.h"
#include "presolve/datasets/PDataSet.h"

namespace vorlan {

class RandomFields {
public:
  explicit RandomFields(std::uint64_t seed) : random_(seed) {}

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  bool flag() { return below(2) == 1; }
  // NaN comes one time in twelve, so that many instances are equal to
  // themselves.
  double real() {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double pool[] = {0.0, -0.0, 0.0, 1.5, 1.5, -2.0, -2.0, 1e300, kInf, -kInf, 3.25,
                               std::numeric_limits<double>::quiet_NaN()};
    return pool[below(std::size(pool))];
  }
  std::int64_t integer() { return static_cast<std::int64_t>(below(4)) - 1; }
  // Up to two elements drawn by f.
  template <class F>
  auto vectorOf(F f) {
    std::vector<decltype(f())> values;
    const std::size_t n = below(3);
    for (std::size_t i = 0; i < n; ++i) values.push_back(f());
    return values;
  }

private:
  std::mt19937_64 random_;
};

inline std::string describeValue(double x) {
  std::ostringstream text;
  text << (x == 0 && std::signbit(x) ? "-" : "") << x;
  return text.str();
}
inline std::string describeValue(std::int64_t x) { return std::to_string(x); }
inline std::string describeValue(std::int32_t x) { return std::to_string(x); }
inline std::string describeValue(std::uint8_t x) { return std::to_string(x); }
inline std::string describeValue(bool x) { return x ? "true" : "false"; }
template <class T>
std::string describeValue(const std::vector<T>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + describeValue(static_cast<T>(values[i]));
  return text + "]";
}
template <class T>
std::string describeValue(const std::optional<T>& x) {
  return x ? describeValue(*x) : std::string("absent");
}

// Element-wise ==, so a NaN makes two vectors differ.
template <class T>
bool sameElements(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

template <class F>
void mapDoubleVector(std::vector<double>& values, F f) {
  for (double& x : values) x = f(x);
}

template <class Traits>
void checkDataSetsAgainstOracle(std::uint64_t seed, int instances) {
  using DataSet = typename Traits::DataSet;
  TypedDataSetManager<DataSet> manager;
  RandomFields pick(seed);
  int equalPairs = 0;
  for (int i = 0; i < instances; ++i) {
    const DataSet a = Traits::generate(pick);
    DataSet b = a;
    for (std::size_t m = pick.below(3); m > 0; --m) Traits::mutate(b, pick);
    const std::string instance = "a: " + Traits::describe(a) + "\nb: " + Traits::describe(b);
    const bool expected = Traits::equals(a, b);
    ASSERT_EQ(a.equals(b), expected) << instance;
    ASSERT_EQ(b.equals(a), expected) << instance;
    ASSERT_EQ(a.hash(), Traits::hash(a)) << instance;
    ASSERT_EQ(b.hash(), Traits::hash(b)) << instance;
    if (expected) {
      ++equalPairs;
      ASSERT_EQ(a.hash(), b.hash()) << instance;
    }

    // Copies hash alike and are equal unless a NaN makes a differ from itself.
    const bool selfEqual = Traits::equals(a, a);
    const std::unique_ptr<PDataSet> copy = manager.clone(a);
    ASSERT_EQ(copy->hash(), a.hash()) << instance;
    ASSERT_EQ(copy->equals(a), selfEqual) << instance;
    const std::unique_ptr<PDataSet> target = manager.create();
    PDataSet* const identity = target.get();
    manager.assign(a, *target);
    ASSERT_EQ(target.get(), identity);
    ASSERT_EQ(target->hash(), a.hash()) << instance;
    ASSERT_EQ(target->equals(a), selfEqual) << instance;

    // The sign of a zero changes neither hash nor equality.
    DataSet flipped = a;
    Traits::mapDoubles(flipped, [](double x) { return x == 0 ? -x : x; });
    ASSERT_EQ(flipped.hash(), a.hash()) << instance;
    ASSERT_EQ(flipped.equals(a), selfEqual) << instance;
  }
  // Both outcomes must be well represented for the comparison to mean much.
  EXPECT_GT(equalPairs, instances / 10);
  EXPECT_LT(equalPairs, instances - instances / 10);
}

}  // namespace vorlan
