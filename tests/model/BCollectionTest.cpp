/*
 * Runs one shared set of expectations over four implementations of BCollection, then checks what
 * is particular to the dynamic, lazy and getter ones. The fixture's make() turns the test
 * parameter into an implementation, so each shared test runs once per kind on the same values.
 * Getter views only borrow their doubles, which the fixture keeps alive for the whole test. The
 * plain tests at the end build their collections directly, because they need the concrete types or
 * control over the source.
 */
#include "model/BCollection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {
namespace b_collection_test {

// Expected result for a double that has no 64-bit integer value: NaN, an infinity or a number out
// of range.
constexpr std::int64_t kUndef = std::numeric_limits<std::int64_t>::min();
// Pre-fills output buffers. No tested collection contains it, so a slot that still holds it was
// not written.
constexpr std::int64_t kUntouched = -77;

// A getter over a vector of doubles that stays owned by the test, as a view
// over a store it does not own.
struct VectorGetter {
  const std::vector<double>* source;
  // No range check: i must be below the vector's size. The result stays a double, so the
  // conversion to an integer is left to the view.
  double operator()(std::uint32_t i) const { return (*source)[i]; }
};

using GetterCollection = BGetterCollectionTemplate<VectorGetter>;

// Only count, get and clone: every other read goes through the interface's
// defaults.
class GetOnlyCollection final : public BCollection {
public:
  explicit GetOnlyCollection(std::vector<std::int64_t> values) : values_(std::move(values)) {}
  std::uint32_t count() const override { return static_cast<std::uint32_t>(values_.size()); }
  std::int64_t get(std::uint32_t i) const override { return values_[i]; }
  // The implicit copy constructor duplicates values_, so the clone does not depend on the
  // original.
  std::unique_ptr<BCollection> clone() const override { return std::make_unique<GetOnlyCollection>(*this); }

private:
  std::vector<std::int64_t> values_;
};

// Each implementation built over the same values; the doubles backing the
// getter views live in the fixture.
class BCollectionKindsTest : public ::testing::TestWithParam<const char*> {
protected:
  // Any parameter other than the three names tested here ends at GetOnlyCollection, so a new kind
  // needs its own branch.
  std::unique_ptr<BCollection> make(const std::vector<std::int64_t>& values) {
    const std::string kind = GetParam();
    if (kind == "dynamic") return std::make_unique<BDynamicCollection>(values);
    if (kind == "lazy") {
      // Captures the values by copy: the lambda runs at the first read, when the argument of
      // make() may already be gone.
      return std::make_unique<BLazyCollection>([values](std::vector<std::int64_t>& out) {
        out.insert(out.end(), values.begin(), values.end());
      });
    }
    if (kind == "getter") {
      // Each vector sits behind its own pointer because the getter keeps its address.
      // FirstCommonValue calls make() repeatedly, and growth of sources_ must not move the vectors
      // of earlier views.
      sources_.push_back(std::make_unique<std::vector<double>>(values.begin(), values.end()));
      return std::make_unique<GetterCollection>(VectorGetter{sources_.back().get()},
                                                static_cast<std::uint32_t>(values.size()));
    }
    return std::make_unique<GetOnlyCollection>(values);
  }

private:
  // Lives as long as the fixture, so it outlasts the collections that are local to a test body.
  std::vector<std::unique_ptr<std::vector<double>>> sources_;
};

// Uses only count() and get(), which keeps it independent of copy() and toString().
std::vector<std::int64_t> readAll(const BCollection& c) {
  std::vector<std::int64_t> out;
  for (std::uint32_t i = 0; i < c.count(); ++i) out.push_back(c.get(i));
  return out;
}

TEST_P(BCollectionKindsTest, ReadsValuesInOrder) {
  // The values are unsorted and include 0, so sorting them or treating 0 as absent would show up.
  const auto c = make({4, 0, 9});
  EXPECT_EQ(c->elementType(), PublicType::Int);
  EXPECT_EQ(c->count(), 3u);
  EXPECT_EQ(readAll(*c), (std::vector<std::int64_t>{4, 0, 9}));
  EXPECT_EQ(c->toString(), "{ 4, 0, 9 }");
  EXPECT_TRUE(c->contains(0));
  EXPECT_TRUE(c->contains(9));
  EXPECT_FALSE(c->contains(5));
}

TEST_P(BCollectionKindsTest, EmptyCollection) {
  const auto c = make({});
  EXPECT_EQ(c->count(), 0u);
  // Both braces bring their own space, hence two spaces with nothing between them.
  EXPECT_EQ(c->toString(), "{  }");
  EXPECT_FALSE(c->contains(0));
  EXPECT_FALSE(c->contains(-1));
  std::int64_t out = kUntouched;
  // Asks for four values with room for one, which is fine only because an empty collection writes
  // nothing.
  c->copy(&out, 0, 4);
  EXPECT_EQ(out, kUntouched);
}

TEST_P(BCollectionKindsTest, CopyWritesOnlyTheRangeInsideTheCollection) {
  struct Case {
    std::uint32_t start;
    std::uint32_t n;
    std::vector<std::int64_t> expected;  // the whole 4-slot buffer afterwards
  };
  // Values land at the front of the buffer whatever the start. With start 2 and the largest n, a
  // 32-bit start + n would wrap to 1, yet the one remaining value, 12, must be copied. With the
  // largest start and n 5 the sum would wrap to 4, yet nothing may be written.
  const Case cases[] = {
      {0, 4, {10, 11, 12, kUntouched}},
      {1, 1, {11, kUntouched, kUntouched, kUntouched}},
      {1, 0, {kUntouched, kUntouched, kUntouched, kUntouched}},
      {2, std::numeric_limits<std::uint32_t>::max(), {12, kUntouched, kUntouched, kUntouched}},
      {3, 2, {kUntouched, kUntouched, kUntouched, kUntouched}},
      {std::numeric_limits<std::uint32_t>::max(), 5, {kUntouched, kUntouched, kUntouched, kUntouched}},
  };
  const auto c = make({10, 11, 12});
  for (const Case& k : cases) {
    std::vector<std::int64_t> buffer(4, kUntouched);
    c->copy(buffer.data(), k.start, k.n);
    EXPECT_EQ(buffer, k.expected) << "start " << k.start << " n " << k.n;
  }
}

TEST_P(BCollectionKindsTest, CloneIsAnIndependentCollectionOfTheSameValues) {
  auto c = make({2, 7});
  const auto copy = c->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), c.get());
  // The original is destroyed before the clone is read, so a clone that pointed into it would fail
  // here.
  c.reset();
  EXPECT_EQ(readAll(*copy), (std::vector<std::int64_t>{2, 7}));
}

TEST_P(BCollectionKindsTest, FirstCommonValue) {
  struct Case {
    std::vector<std::int64_t> collection;
    std::vector<std::int64_t> given;
    std::uint32_t domainSize;
    std::int64_t expected;
  };
  // A value repeated in the given list counts as common even if the collection lacks it: {3, 5, 3}
  // yields 3 against {1, 6, 4}. The result is -1 if nothing matches.
  const Case cases[] = {
      {{1, 6, 4}, {3, 5, 3}, 10, 3},  // a repeated given value wins
      {{3, 5}, {3, 5, 3}, 10, 3},
      {{1, 6, 4}, {4, 6}, 10, 6},     // the collection's order decides
      {{1, 2}, {7}, 10, -1},
      {{}, {}, 0, -1},
      {{}, {0, 0}, 1, 0},
      {{12, 2}, {2}, 10, 2},          // a value beyond the domain is skipped
      {{12, 2}, {2, 12}, 10, 12},     // a given value beyond it is still found
      {{5}, {15, 15}, 10, 15},
  };
  for (const Case& k : cases) {
    const auto c = make(k.collection);
    EXPECT_EQ(c->firstCommonValue(k.given.data(), static_cast<std::uint32_t>(k.given.size()), k.domainSize),
              k.expected)
        << c->toString() << " over " << k.given.size() << " values";
  }
}

// The lambda names each instance after its kind, so a failure shows "lazy" rather than an index.
// GoogleTest needs these names to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Kinds, BCollectionKindsTest, ::testing::Values("dynamic", "lazy", "getter", "getOnly"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(BCollectionTest, DynamicCollectionGrowsByAppending) {
  BDynamicCollection c;
  c.reserve(2);
  c.add(3);
  c.add(1);
  EXPECT_EQ(c.values(), (std::vector<std::int64_t>{3, 1}));
  // Cloned between two appends: the 8 added afterwards must reach the original only.
  const auto copy = c.clone();
  c.add(8);
  EXPECT_EQ(copy->toString(), "{ 3, 1 }");
  EXPECT_EQ(c.toString(), "{ 3, 1, 8 }");
}

TEST(BCollectionTest, LazyCollectionFillsOnceOnFirstRead) {
  int calls = 0;
  std::vector<std::int64_t> source{2, 7};
  // Captures source by reference, so each fill sees the contents at that moment; this is how the
  // test tells an old fill from a new one.
  BLazyCollection lazy([&](std::vector<std::int64_t>& out) {
    ++calls;
    EXPECT_TRUE(out.empty());
    out.insert(out.end(), source.begin(), source.end());
  });
  EXPECT_FALSE(lazy.filled());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(lazy.count(), 2u);
  EXPECT_TRUE(lazy.filled());
  source = {5};  // the value stays the one of the first read
  EXPECT_EQ(lazy.toString(), "{ 2, 7 }");
  EXPECT_TRUE(lazy.contains(7));
  EXPECT_EQ(calls, 1);

  // A clone takes over the filling function, not the values already read. It starts unfilled, and
  // its own first read makes the second call and sees {5}.
  const auto copy = lazy.clone();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(static_cast<const BLazyCollection&>(*copy).filled());
  EXPECT_EQ(copy->toString(), "{ 5 }");
  EXPECT_EQ(calls, 2);
}

TEST(BCollectionTest, EachFirstReadFillsALazyCollection) {
  // Every entry makes a single kind of read on a fresh collection, so count(), get() and copy()
  // must each trigger the fill by themselves.
  const std::vector<std::function<void(const BLazyCollection&)>> firstReads = {
      [](const BLazyCollection& c) { EXPECT_EQ(c.count(), 2u); },
      [](const BLazyCollection& c) { EXPECT_EQ(c.get(1), 7); },
      [](const BLazyCollection& c) {
        std::int64_t out[2] = {0, 0};
        c.copy(out, 0, 2);
        EXPECT_EQ(out[1], 7);
      },
  };
  for (std::size_t k = 0; k < firstReads.size(); ++k) {
    int calls = 0;
    BLazyCollection lazy([&calls](std::vector<std::int64_t>& out) {
      ++calls;
      out = {2, 7};
    });
    firstReads[k](lazy);
    EXPECT_TRUE(lazy.filled()) << k;
    EXPECT_EQ(calls, 1) << k;
  }
  // Without a filling function the collection reads as empty.
  BLazyCollection none(nullptr);
  EXPECT_EQ(none.toString(), "{  }");
}

TEST(BCollectionTest, GetterViewTruncatesDoubles) {
  // Conversion drops the fraction toward zero, so -2.9 gives -2. 9223372036854775808.0 is 2^63,
  // one above the largest 64-bit integer, and becomes undefined. -2^63 does fit, but it is the
  // same number as kUndef.
  const std::vector<double> source = {2.9,
                                      -2.9,
                                      std::nan(""),
                                      1e19,
                                      -1e19,
                                      9223372036854775808.0,
                                      -9223372036854775808.0,
                                      std::numeric_limits<double>::infinity(),
                                      1e18};
  const std::vector<std::int64_t> expected = {2, -2, kUndef, kUndef, kUndef, kUndef, kUndef, kUndef,
                                              1000000000000000000};
  const GetterCollection view(VectorGetter{&source}, static_cast<std::uint32_t>(source.size()));
  EXPECT_EQ(readAll(view), expected);
}

TEST(BCollectionTest, GetterViewAndItsCloneReadTheSameSource) {
  std::vector<double> source = {1, 4, 6};
  const GetterCollection view(VectorGetter{&source}, 2);  // the count is fixed at creation
  const auto copy = view.clone();
  source[1] = 5;
  EXPECT_EQ(view.toString(), "{ 1, 5 }");
  EXPECT_EQ(copy->toString(), "{ 1, 5 }");
  // Compares addresses: the clone shares the source instead of copying it, which is why both views
  // saw the change to 5.
  EXPECT_EQ(static_cast<const GetterCollection&>(*copy).getter().source, &source);
}

}  // namespace
}  // namespace vorlan
